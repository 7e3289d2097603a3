// IAttrHist and IAttrHistList: the public interfaces of a field's value
// history, through which user interfaces show the historic values of an
// attribute.
#pragma once

#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <memory>

/// One historic value and the span of time in which it was valid. Held by
/// shared pointer; owned by its history list. One thread at a time.
class TESSARY_EXPORT IAttrHist {
public:
    virtual ~IAttrHist();
    /// Start of the span in which the value was valid.
    virtual IDateTime validFrom() const = 0;
    /// End of that span.
    virtual IDateTime validUntil() const = 0;
    /// A copy of the historic value.
    virtual IVariantEx dhValue() const = 0;

protected:
    IAttrHist() = default;
    IAttrHist(const IAttrHist &) = default;
    IAttrHist &operator=(const IAttrHist &) = default;
};

/// An ordered list of historic values. Held by shared pointer. One thread at
/// a time.
class TESSARY_EXPORT IAttrHistList {
public:
    virtual ~IAttrHistList();
    /// The number of entries.
    virtual int count() const = 0;
    /// The entry at `index`. An index outside 0 to count() - 1 throws
    /// IException kind 5 with an empty message.
    virtual std::shared_ptr<IAttrHist> attrHist(int index) const = 0;

protected:
    IAttrHistList() = default;
    IAttrHistList(const IAttrHistList &) = default;
    IAttrHistList &operator=(const IAttrHistList &) = default;
};
