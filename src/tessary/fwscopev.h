// FwScopeV: an ordered list of scopes (a role's permission scopes, or the
// scopes of a user) that keeps the stored scopes removed from it.
#pragma once

#include "iscopev.h"
#include "tessary_export.h"

#include <cstddef>
#include <memory>
#include <vector>

class FwScope;
class IScope;

/// A scope list: scopes and removed (backup) scopes, both in insertion order
/// and held by shared pointers (a scope may be shared with other holders).
/// Every IScope held is an FwScope. Owner thread only.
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
    std::shared_ptr<IScopeV> clone() const override;

    /// The number of removed scopes.
    int backupCount() const { return static_cast<int>(m_backups.size()); }
    /// The removed scope at `index`. Throws IException kind 5, empty
    /// message, "FwScopeV::backup" when `index` is not below backupCount.
    FwScope *backup(size_t index) const;

private:
    std::vector<std::shared_ptr<IScope>> m_scopes;  // in insertion order
    std::vector<std::shared_ptr<IScope>> m_backups; // removed stored scopes
};
