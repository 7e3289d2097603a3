// FwRole: the part that users and groups share: the permission scope list
// that says what the role may read and do, and the role part of the user and
// group stream records.
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <memory>
#include <string>
#include <vector>

class FwScopeItem;
class FwScopeV;
class IScopeV;
class IServerTask;

/// Base of FwUser and FwGroup. Abstract: the derived classes prepare, copy
/// and decide administrator rights.
///
/// The permission scope list is held by a shared pointer and is never empty;
/// copies made for minimal contexts share it, local copies get a deep copy.
/// Owner thread only, like every role element.
class TESSARY_EXPORT FwRole : public FwSchema, public virtual IRole {
public:
    FwRole(const FwRole &) = delete;
    FwRole &operator=(const FwRole &) = delete;
    ~FwRole() override;

    // IRole
    std::shared_ptr<IScopeV> permScopes() const override;

    /// The permission scope list as the framework class; never null.
    const std::shared_ptr<FwScopeV> &fwPermScopes() const { return m_permScopes; }
    /// Replaces the list (shared, not copied); null gives a new empty list.
    void setPermScopes(std::shared_ptr<FwScopeV> permScopes);
    /// A deep copy of the list (every scope cloned); never null.
    std::shared_ptr<FwScopeV> clonePermScopes() const;

    /// Appends the root scope item of each permission scope that has one, in
    /// list order. The vector is not cleared first. Users add their direct
    /// groups' items (FwUser).
    virtual void collectPermScopeItems(std::vector<FwScopeItem *> &items) const;
    /// The scope item with that id in any of the role's own permission
    /// scopes, searched in list order; null when none.
    FwScopeItem *findScopeItemByScopeItemId(int id) const;

protected:
    /// The FwSchema part with kind 6 and a new empty permission scope list.
    FwRole(IServiceCtx *serviceCtx, int id, const std::string &name, bool localCopy);

    /// The role part of a record: the common frame, then the scope list
    /// record of the permission scopes. Stream failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads the role part into this role: the frame, then a new permission
    /// scope list. Throws IException kind 0 when the frame carries another
    /// kind than this role's; stream failures pass through.
    void deserialize(IServerTask *task);

private:
    std::shared_ptr<FwScopeV> m_permScopes; // never null; may be shared
};
