// IScopeItemAttr: the exported interface of a scope item attribute, the
// per-class part of a scope item (active flag, field permissions).
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class ITypeEx;

/// Field permissions: a bit mask.
enum IFieldPerm : int32_t {
    IFP_NONE = 0,
    IFP_READ = 1,
    IFP_WRITE = 2,
    IFP_INIT_WRITE = 4, ///< may be written while the object is new
};

/// A scope item attribute as the signage client and the widget kit see it.
/// Implemented by FwScopeItemAttr; owned by its scope item (the root
/// attribute) or by its parent attribute. Owner thread only.
class TESSARY_EXPORT IScopeItemAttr {
public:
    virtual ~IScopeItemAttr();

    /// The type whose fields the attribute covers; null when none.
    virtual ITypeEx *typeEx() const = 0;
    virtual int subScopeItemAttrCount() const = 0;
    /// The sub attribute at `index`. Throws IException kind 5 with an empty
    /// message outside 0 to count - 1.
    virtual std::shared_ptr<IScopeItemAttr> subScopeItemAttr(int index) const = 0;
    /// The where string as stored, trimmed; empty when none.
    virtual const std::string &whereStr() const = 0;
    /// Stores the trimmed text as the where string and parses it as a
    /// filter expression over the attribute's class; the same text again
    /// does nothing. A changed text turns the action ' ' into 'U'. Throws
    /// IException kind 2 "Character not expected: " and the character when
    /// text follows the expression, and the filter parser's errors; the
    /// text then stays stored, marked invalid, without an expression.
    virtual void setWhereStr(const std::string &whereStr) = 0;
    /// The bits of the entry of the field named `fieldName`. Throws
    /// IException kind 0 "Field not found: " and the name when the type
    /// does not itself declare that field; in the root attribute of an
    /// association-end item "parentAssoc." names a field of the
    /// association, another prefix throws kind 2 "Unknown token ", more
    /// than one dot kind 2 "Invalid field name ".
    virtual IFieldPerm fieldPerm(const std::string &fieldName) const = 0;
    /// Sets the bits of the entry found as for fieldPerm; "*" sets every
    /// entry of this attribute (not of sub attributes or backups). Changed
    /// entries go from ' ' to 'U'. Throws as fieldPerm.
    virtual void setFieldPerm(const std::string &fieldName, IFieldPerm perm) = 0;
    virtual bool isActive() const = 0;
    /// A changed value turns the action ' ' into 'U'.
    virtual void setIsActive(bool isActive) = 0;
    /// A free name; not part of any record.
    virtual const std::string &name() const = 0;
    virtual void setName(const std::string &name) = 0;

protected:
    IScopeItemAttr() = default;
    IScopeItemAttr(const IScopeItemAttr &) = default;
    IScopeItemAttr &operator=(const IScopeItemAttr &) = default;
};
