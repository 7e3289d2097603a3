// FwGroupUser: the membership of a user in a group, a schema element of its
// own (kind 9) so that memberships travel as change records.
#pragma once

#include "tessary/roles/fwgroup.h"
#include "tessary/schema/fwschema.h"
#include "tessary/roles/fwuser.h"
#include "tessary/core/tessary_export.h"

#include <string>

class IServerTask;

/// A group-user link. Listed by its owner group (which owns a real link) and
/// by its user. A local copy instead refers to reference copies of both ends
/// and owns them.
///
/// The link leaves both ends' lists when it is destroyed; a local copy then
/// destroys its reference copies. Owner thread only. Not copyable: copies
/// are made with cloneLocal.
class TESSARY_EXPORT FwGroupUser : public FwSchema, public IGroupUser {
public:
    /// Kind 9. Each end given is listed by it; with `localCopy` set, each end
    /// is first replaced by a new reference copy of it. Throws IException
    /// kind 0 "Cannot allocate memory" from the lists.
    FwGroupUser(IServiceCtx *serviceCtx, int id, const std::string &name, FwGroup *ownerGroup,
                FwUser *subUser, bool localCopy);
    ~FwGroupUser() override;
    FwGroupUser(const FwGroupUser &) = delete;
    FwGroupUser &operator=(const FwGroupUser &) = delete;

    // IGroupUser
    FwGroup *ownerGroup() const override { return m_ownerGroup; }
    FwUser *subUser() const override { return m_subUser; }

    /// Leaves the current owner group (a local copy destroys that reference
    /// copy and then owns `group`) and joins `group` (may be null). Giving a
    /// local copy the group it already has does nothing.
    void setOwnerGroup(FwGroup *group);
    /// The same on the user's side.
    void setSubUser(FwUser *user);

    /// Qualified name: the owner group's qualified name, "." when that is not
    /// empty, and the user's name; type id its hash. A missing end counts as
    /// an empty text.
    void prepare() override;
    /// A local copy with reference copies of both ends; the caller owns it.
    FwGroupUser *cloneLocal() const override;

    /// The link record: common frame, owner id (int) and type id (int64),
    /// user id (int) and type id (int64); 0 and 0 for a missing end. Stream
    /// failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a link record into a new link; the caller owns it. A local copy
    /// gets reference copies (empty names) of both ends; otherwise the ends
    /// are looked up by id in the task's role context and an end not found
    /// stays empty. Throws IException kind 0 when the record is not a
    /// group-user link; stream failures pass through.
    static FwGroupUser *deserialize(IServerTask *task);

private:
    friend class FwGroup;
    friend class FwUser;

    FwGroup *m_ownerGroup = nullptr; // not owned, except by a local copy
    FwUser *m_subUser = nullptr;     // not owned, except by a local copy
};
