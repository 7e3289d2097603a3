// IScope: the exported interface of a scope, a named tree of scope items
// rooted at one class.
#pragma once

#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <memory>
#include <string>

class IClass;
class IScopeItem;
class IServiceCtx;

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
    /// Marks the scope deleted (' ' and 'U' become 'D', 'N' stays) and
    /// deletes the root item, which a stored scope keeps as its backup item
    /// until the next save.
    virtual void Delete() = 0;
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
    /// The item that a path of qualified names joined by "->" (for example
    /// "Folder->children->assets") addresses in this scope; null when the
    /// scope has no such item. Throws IException kind 2 "Expected '->'
    /// after token " and the name read last when a '-' is not directly
    /// followed by '>', kind 2 "Scopeitem path was not properly ended " and
    /// the character when text follows the last name (both with the
    /// tokenizer position as argument), and the scope-string parser's errors
    /// for a name that is no class or role (for example "Type not found: ").
    virtual std::shared_ptr<IScopeItem> findScopeItemByPath(const std::string &path) const = 0;

    /// A new scope of type 'F' with a new temporary id, action 'N' and an
    /// empty name, whose root item is the tree `scopeString` describes in
    /// the schema of `serviceCtx`; the class the string starts from becomes
    /// the scope's class. Throws the scope-string parser's IException (kind
    /// 2, for example "Type not found: " or "Scope string was not properly
    /// ended"); no scope is returned then.
    static std::shared_ptr<IScope> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                          const std::string &scopeString);

protected:
    IScope() = default;
    IScope(const IScope &) = default;
    IScope &operator=(const IScope &) = default;
};
