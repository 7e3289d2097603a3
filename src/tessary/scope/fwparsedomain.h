// FwParseDomain: the name-resolution context of the term parser.
//
// It tells the parser of terms, paths and filter expressions which class or
// association the names of a text refer to. Scope items and scope item
// attributes are parse domains.
#pragma once

#include "tessary/scope/iscopeitem.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>

class FwAssociation;
class FwClass;
class FwTypeEx;

/// Kind of a parse domain. Scope items and their attributes pass 0, the
/// only kind in use; no parser reads it.
enum T_PARSEDOMAIN : int32_t {
    T_PARSEDOMAIN_SCOPE = 0, ///< a scope item or scope item attribute
};

/// A parse domain. Abstract; implemented by FwScopeItem and FwScopeItemAttr.
/// Threading and ownership follow the implementing class.
class TESSARY_EXPORT FwParseDomain {
public:
    explicit FwParseDomain(T_PARSEDOMAIN kind) : m_kind(kind) {}
    virtual ~FwParseDomain() = default;

    /// The class whose objects the names refer to; null when there is none.
    virtual FwClass *clazz() const = 0;
    /// The association through which the domain's objects are reached, or
    /// null.
    virtual FwAssociation *association() const = 0;
    /// The class or association the domain stands for; null when none.
    virtual FwTypeEx *typeEx() const = 0;
    /// The end of `association` at which the domain's objects lie; -1 when
    /// there is none.
    virtual short toClassPos() const = 0;
    /// The scope item kind; 3 means the domain's objects are association
    /// objects of `association`.
    virtual T_SCOPEITEM_TYPE scopeItemType() const = 0;

    /// The kind given at construction.
    T_PARSEDOMAIN fwType() const { return m_kind; }

private:
    T_PARSEDOMAIN m_kind; // given by the implementing class
};
