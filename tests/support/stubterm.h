// A query-language term for tests: a fixed type and a value given by the
// test, or a failure on evaluation; counts how often it is evaluated.
#pragma once

#include "tessary/query/fwterm.h"
#include "tessary/graph/ivariantex.h"

#include "iexception.h"

#include <memory>
#include <string>

class StubTerm : public FwTerm {
public:
    StubTerm(unsigned char type, IVariantEx value, bool throws = false)
        : FwTerm(T_FUNCTION_TERM), m_type(type), m_value(std::move(value)), m_throws(throws)
    {
    }
    unsigned char type() const override { return m_type; }
    using FwTerm::value;
    IVariantEx value(const std::shared_ptr<FwObject> &) const override
    {
        ++evaluations;
        if (m_throws)
            throw IException(IEX_INTERNAL, "tests/tessary/stubterm", __LINE__, "StubTerm::value", "stub failure");
        return m_value;
    }
    FwTerm *clone() const override { return new StubTerm(m_type, m_value, m_throws); }
    std::string toString() const override { return m_throws ? "failing" : m_value.toString(); }

    mutable int evaluations = 0;

private:
    unsigned char m_type;
    IVariantEx m_value;
    bool m_throws;
};
