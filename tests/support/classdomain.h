// A parse domain in which names resolve in the objects of one class: what
// filters and terms are parsed against in tests, fuzz targets and benchmarks.
#pragma once

#include "tessary/schema/fwclass.h"
#include "tessary/scope/fwparsedomain.h"

namespace vktest {

class ClassDomain : public FwParseDomain {
public:
    explicit ClassDomain(FwClass *clazz) : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_class(clazz) {}
    FwClass *clazz() const override { return m_class; }
    FwAssociation *association() const override { return nullptr; }
    FwTypeEx *typeEx() const override { return m_class; }
    short toClassPos() const override { return -1; }
    T_SCOPEITEM_TYPE scopeItemType() const override { return SIT_CLASS; }

private:
    FwClass *m_class;
};

} // namespace vktest
