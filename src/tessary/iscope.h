// IScope: the exported interface of a scope, a named tree of scope items
// rooted at one class.
#pragma once

#include "tessary_export.h"

#include "idatetime.h"

#include <memory>
#include <string>

class IClass;
class IScopeItem;

/// A scope as the signage client and the Java bridge see it. Implemented by
/// FwScope; held by shared pointers. Owner thread only.
class TESSARY_EXPORT IScope {
public:
    virtual ~IScope();

    /// The root item of the tree; may be empty.
    virtual std::shared_ptr<IScopeItem> rootScopeItem() const = 0;
    virtual const std::string &name() const = 0;
    /// The class the scope starts from; null when unset.
    virtual IClass *clazz() const = 0;
    /// A changed name turns the action ' ' into 'U'.
    virtual void setName(const std::string &name) = 0;
    /// A copy with the same id, name, class, type, origin and action and a
    /// deep copy of the root item; the backup item is not copied and the
    /// copy's date-time is zero.
    virtual std::shared_ptr<IScope> clone() const = 0;
    /// Turns the scope into a new one: action 'N', a new temporary scope id,
    /// and on every item of the root's tree (and its attributes and
    /// entries) new temporary ids and the action 'N'. Backups stay.
    virtual void ReCreate() = 0;
    /// A point in time carried with the scope; not part of any record.
    virtual IDateTime dateTime() const = 0;
    virtual void setDateTime(const IDateTime &dateTime) = 0;

protected:
    IScope() = default;
    IScope(const IScope &) = default;
    IScope &operator=(const IScope &) = default;
};
