// FwGroupGroup: a group as an additional ("other") owner of another group, a
// many-to-many overlay on the group tree and a schema element of its own
// (kind 10).
#pragma once

#include "tessary/roles/fwgroup.h"
#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <string>

class IServerTask;

/// A group-group link. Listed by its owner group among its other sub links
/// and by its sub group among its other owner links; neither owns it, but a
/// group destroys every such link when it is destroyed, and so does the role
/// context. A local copy instead refers to reference copies of both ends and
/// owns them.
///
/// Links may form cycles (A an other owner of B and B of A); the walks over
/// them keep visited sets. Owner thread only. Not copyable: copies are made
/// with cloneLocal.
class TESSARY_EXPORT FwGroupGroup : public FwSchema, public IGroupGroup {
public:
    /// Kind 10. Each end given is listed by it; with `localCopy` set, each
    /// end is first replaced by a new reference copy of it. Throws
    /// IException kind 0 "Cannot allocate memory" from the lists.
    FwGroupGroup(IServiceCtx *serviceCtx, int id, const std::string &name, FwGroup *ownerGroup,
                 FwGroup *subGroup, bool localCopy);
    ~FwGroupGroup() override;
    FwGroupGroup(const FwGroupGroup &) = delete;
    FwGroupGroup &operator=(const FwGroupGroup &) = delete;

    // IGroupGroup
    FwGroup *ownerGroup() const override { return m_ownerGroup; }
    FwGroup *subGroup() const override { return m_subGroup; }

    /// Leaves the current owner group (a local copy destroys that reference
    /// copy and then owns `group`) and joins `group` (may be null). Giving a
    /// local copy the group it already has does nothing.
    void setOwnerGroup(FwGroup *group);
    /// The same on the sub group's side.
    void setSubGroup(FwGroup *group);

    /// Qualified name: the owner group's qualified name, "." when that is not
    /// empty, and the sub group's name; type id its hash. A missing end
    /// counts as an empty text.
    void prepare() override;
    /// A local copy with reference copies of both ends; the caller owns it.
    FwGroupGroup *cloneLocal() const override;

    /// The link record: common frame, owner id (int) and type id (int64),
    /// sub group id (int) and type id (int64); 0 and 0 for a missing end.
    /// Stream failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a link record into a new link; the caller owns it. A local copy
    /// gets reference copies (empty names) of both ends; otherwise the ends
    /// are looked up by id in the task's role context and an end not found
    /// stays empty. Throws IException kind 0 when the record is not a
    /// group-group link; stream failures pass through.
    static FwGroupGroup *deserialize(IServerTask *task);

private:
    friend class FwGroup;

    FwGroup *m_ownerGroup = nullptr; // not owned, except by a local copy
    FwGroup *m_subGroup = nullptr;   // not owned, except by a local copy
};
