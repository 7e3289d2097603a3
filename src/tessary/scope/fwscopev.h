// FwScopeV: an ordered list of scopes (a role's permission scopes, or the
// scopes of a user) that keeps the stored scopes removed from it, so that
// their deletion can be saved. Lists hold a handful of scopes.
#pragma once

#include "tessary/scope/iscopev.h"
#include "tessary/core/tessary_export.h"

#include <cstddef>
#include <memory>
#include <vector>

class FwScope;
class IScope;
class IServerTask;
struct FwScopeIdMap;

/// A scope list: scopes and removed (backup) scopes, both in insertion order
/// and held by shared pointers (a scope may be shared with other holders).
/// Every IScope held is an FwScope. Exceptions name the source
/// "src/tessary/fwscopev". Owner thread only.
class TESSARY_EXPORT FwScopeV : public IScopeV {
public:
    /// Both lists empty.
    FwScopeV();
    ~FwScopeV() override;
    FwScopeV(const FwScopeV &) = delete;
    FwScopeV &operator=(const FwScopeV &) = delete;

    // IScopeV
    int scopeCount() const override { return static_cast<int>(m_scopes.size()); }
    /// Throws IException kind 5, empty message, "FwScopeV::scope" when
    /// `index` is not below scopeCount.
    std::shared_ptr<IScope> scope(size_t index) const override;
    void addScope(const std::shared_ptr<IScope> &scope) override;
    void addScopes(const std::shared_ptr<IScopeV> &scopes) override;
    /// Throws IException kind 5, empty message, "FwScopeV::Delete" when
    /// `index` is not below scopeCount.
    void Delete(size_t index) override;
    void clear() override;
    std::shared_ptr<IScopeV> clone() const override;

    /// The scope at `index` as the framework class; see scope.
    FwScope *fwScope(size_t index) const;
    /// The number of removed scopes.
    int backupCount() const { return static_cast<int>(m_backups.size()); }
    /// The removed scope at `index`. Throws IException kind 5, empty
    /// message, "FwScopeV::backup" when `index` is not below backupCount.
    FwScope *backup(size_t index) const;
    /// True when the list holds removed scopes or any scope is updated.
    bool updated() const;

    /// Brings this list up to the state of `other`, another copy of it:
    /// every scope whose id `other` holds is merged with that scope
    /// (FwScope::synchronize), every other scope is deleted from the list
    /// (Delete); then a clone of every scope of `other` whose id this list
    /// does not hold is appended. A null `other` counts as empty.
    void synchronize(const std::shared_ptr<FwScopeV> &other);
    /// Every scope takes over its stored ids (FwScope::synchronizeWithDB);
    /// then the removed scopes are dropped.
    void synchronizeWithDB(const FwScopeIdMap &map);
    /// Forwards the edit of this list, a group's permission scopes (`old`
    /// holds them as they were before the edit), into `target`, the copy
    /// of one member's permission scopes. Per updated scope S, in order: a
    /// new S appends to `target` a clone of S with new ids (ReCreate) whose
    /// origin id is S's id and which has no origin scope; otherwise, when
    /// `target` holds a scope with S's id as origin and `old` one with S's
    /// id, S is forwarded into the first of those (FwScope::forward).
    /// Then per removed scope B, the first scope of `target` with B's id as
    /// origin is deleted from `target` (Delete). Null arguments do nothing.
    void forward(const std::shared_ptr<FwScopeV> &target, const std::shared_ptr<FwScopeV> &old) const;

    /// Writes the scope list record on the task's stream: the number of
    /// scopes (unsigned 64-bit), their scope records, the number of removed
    /// scopes (unsigned 64-bit) and their records. Throws what the stream
    /// and FwScope::serialize throw.
    void serialize(IServerTask *task) const;
    /// Reads a scope list record into a new list; a count of 0 or less
    /// reads nothing. Throws what the stream and FwScope::deserialize
    /// throw; nothing is returned then.
    static std::shared_ptr<FwScopeV> deserialize(IServerTask *task);

private:
    std::vector<std::shared_ptr<IScope>> m_scopes;  // in insertion order
    std::vector<std::shared_ptr<IScope>> m_backups; // removed stored scopes
};
