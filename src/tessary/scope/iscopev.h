// IScopeV: the exported interface of an ordered list of scopes that keeps
// the stored scopes removed from it, so that their deletion can be saved.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstddef>
#include <memory>

class IScope;

/// A scope list. Implemented by FwScopeV; held by shared pointers. Owner
/// thread only.
class TESSARY_EXPORT IScopeV {
public:
    virtual ~IScopeV();

    /// The number of scopes, removed ones not counted.
    virtual int scopeCount() const = 0;
    /// The scope at `index`. Throws IException kind 5 with an empty message
    /// when `index` is not below scopeCount.
    virtual std::shared_ptr<IScope> scope(size_t index) const = 0;
    /// Appends `scope` (the same object, not a copy).
    virtual void addScope(const std::shared_ptr<IScope> &scope) = 0;
    /// Appends every scope of `scopes` (the same objects, not copies); a
    /// null list appends nothing.
    virtual void addScopes(const std::shared_ptr<IScopeV> &scopes) = 0;
    /// Deletes the scope at `index` (IScope::Delete) and takes it out of the
    /// list; a stored scope moves to the removed scopes, a new one is
    /// dropped. Throws IException kind 5 with an empty message when `index`
    /// is not below scopeCount; the list is then unchanged.
    virtual void Delete(size_t index) = 0;
    /// Empties the list and its removed scopes; no action changes.
    virtual void clear() = 0;
    /// A new, independent list holding a clone of every scope and of every
    /// removed scope, in the same order.
    virtual std::shared_ptr<IScopeV> clone() const = 0;

    /// A new empty list.
    static std::shared_ptr<IScopeV> Create();

protected:
    IScopeV() = default;
    IScopeV(const IScopeV &) = default;
    IScopeV &operator=(const IScopeV &) = default;
};
