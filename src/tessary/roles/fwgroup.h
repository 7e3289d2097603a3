// FwGroup: a group of users: one node of a service's group tree, with its
// sub groups, its member links (group-user links), the group-group links
// that make other groups its additional owners or it theirs, and the walks
// over that tree: administrator rule, owner chains, searches below a group,
// the list of all groups below it and qualified names.
//
// Group trees are small (tens to a few hundred groups). Every list is an
// fwvector; membership tests, removals and searches are linear
// scans, and every change of a sub group list rebuilds the list of all sub
// groups of the group and of each group above it. Every walk is iterative.
#pragma once

#include "tessary/roles/fwrole.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <cstdint>
#include <string>
#include <vector>

class FwGroupGroup;
class FwGroupUser;
class FwScopeItem;
class FwUser;
class IServerTask;

/// A group (element kind 7).
///
/// Ownership: a group owns its sub groups and its member links and destroys
/// them with itself. It also destroys every group-group link that touches
/// it, so that no group keeps a link to a group that is gone. A local copy
/// (made by cloneLocal, by the constructor with the flag set, or read from a
/// local-copy record) owns the reference copy that stands for its owner
/// group and destroys it when it lets it go.
///
/// The indexed accessors throw IException kind 5 with an empty message and
/// the function "FwGroup::<accessor>" for an index outside 0 to count - 1.
/// Look-ups return null when they find nothing.
///
/// Owner thread only. Not copyable: copies are made with cloneLocal.
class TESSARY_EXPORT FwGroup : public FwRole, public IGroup {
public:
    /// The name of the administrator group (id 2).
    static constexpr const char *ADMIN_GROUP_NAME = "adminGroup";

    /// Kind 7, no sub groups, no links. With `ownerGroup` given, the group is
    /// appended to its sub groups; with `localCopy` set, to a new reference
    /// copy of it instead, which this group owns. Then the first qualified
    /// name is computed (type id 0 until prepare). Throws IException kind 0
    /// "Cannot allocate memory" from the lists.
    FwGroup(IServiceCtx *serviceCtx, int id, const std::string &name, FwGroup *ownerGroup,
            bool localCopy);
    /// Leaves the owner (destroying it when this is a local copy), destroys
    /// the member links, every group below (iteratively) and every
    /// group-group link that touches this group.
    ~FwGroup() override;

    /// A new group with the service context, id and name of `group`, no
    /// owner, flag clear, an empty scope list and `group`'s type id. The
    /// caller owns it.
    static FwGroup *makeReferenceCopy(const FwGroup *group);

    // IRole
    /// True for the administrator group (id 2).
    bool isAdmin() const override;

    // IGroup
    bool isContainer() const override { return id() == -1; }
    FwGroup *ownerGroup() const override { return m_ownerGroup; }
    int subGroupCount() const override { return m_subGroups.count(); }
    FwGroup *subGroup(int index) const override;
    int subGroupAllCount() const override { return m_subGroupAll.count(); }
    FwGroup *subGroupAll(int index) const override;
    int subGroupUserCount() const override { return m_subGroupUsers.count(); }
    IGroupUser *subGroupUser(int index) const override;
    int subUserCount() const override { return m_subGroupUsers.count(); }
    IUser *subUser(int index) const override;
    int otherOwnerGroupGroupCount() const override { return m_otherOwnerGroupGroups.count(); }
    IGroupGroup *otherOwnerGroupGroup(int index) const override;
    int otherSubGroupGroupCount() const override { return m_otherSubGroupGroups.count(); }
    IGroupGroup *otherSubGroupGroup(int index) const override;
    int otherOwnerGroupCount() const override { return m_otherOwnerGroupGroups.count(); }
    FwGroup *otherOwnerGroup(int index) const override;
    int otherSubGroupCount() const override { return m_otherSubGroupGroups.count(); }
    FwGroup *otherSubGroup(int index) const override;
    /// This group or one below it (walked depth first with a stack, the last
    /// sub group next) with that id; null when none.
    FwGroup *findGroupById(int id) const override;

    /// The lists themselves, in index order.
    const fwvector<FwGroup *, int> &subGroups() const { return m_subGroups; }
    const fwvector<FwGroup *, int> &subGroupsAll() const { return m_subGroupAll; }
    const fwvector<FwGroupUser *, int> &subGroupUsers() const { return m_subGroupUsers; }
    const fwvector<FwGroupGroup *, int> &otherOwnerGroupGroups() const { return m_otherOwnerGroupGroups; }
    const fwvector<FwGroupGroup *, int> &otherSubGroupGroups() const { return m_otherSubGroupGroups; }

    /// Searches of this group and the groups below it, in the order of
    /// findGroupById; groups reached only through group-group links are not
    /// searched. Null when nothing matches.
    FwGroup *findGroupByTypeId(int64_t typeId) const;
    /// The user of the first member link (in index order, group by group)
    /// whose user has that id.
    FwUser *findUserById(int id) const;
    /// The first scope item with that id in a permission scope of one of the
    /// groups.
    FwScopeItem *findScopeItemByScopeItemId(int id) const;

    /// The top of the tree: the group reached by following owners until one
    /// has none (this group when it has no owner).
    FwGroup *rootGroup() const;

    /// Moves the group below `ownerGroup` (null: out of any tree): it leaves
    /// its current owner (a local copy destroys that reference copy) and is
    /// appended to the new owner's sub groups; the lists of all sub groups
    /// above both places are rebuilt. Qualified names wait for the next
    /// prepare. Giving a local copy the owner it already has does nothing.
    /// Throws IException kind 0, with nothing changed, when `ownerGroup` is
    /// this group or lies below it.
    void setOwnerGroup(FwGroup *ownerGroup);

    /// Appends this group, its owner, that one's owner and so on, stopping
    /// before the container (never appended) or after a group without owner.
    /// Nothing for the container. Not cleared first; duplicates stay.
    void collectOwnerGroups(std::vector<FwGroup *> &groups) const;
    /// The owner chains of this group and of every group reached through
    /// other owner links: each taken group's whole chain first, then the
    /// other owners it pushed, the one pushed last first. A group the vector
    /// already holds (also from before the call) is skipped and not followed
    /// again, so the walk ends on cycles of links. Not cleared first.
    void collectOwnerGroupsWithOther(std::vector<FwGroup *> &groups) const;

    /// For this group and every group below it: the qualified name (owner
    /// names below the top, outermost first, and the own name, joined by
    /// ".") and its hash as the type id. Links are not prepared.
    void prepare() override;
    /// A local copy: same service context, id and name, a reference copy of
    /// the owner (when there is one), a deep copy of the scope list, no sub
    /// groups and no links. The caller owns it.
    FwGroup *cloneLocal() const override;

    /// The group record: this group and every group below it, breadth first,
    /// each entry its role part, for a local copy the owner's id (int) and
    /// type id (int64), and its sub group count. Throws IException kind 0,
    /// before writing anything, when a local copy has no owner group; stream
    /// failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a group record into a new group tree of the task's service
    /// context; the caller owns the top group. A first entry flagged as a
    /// local copy gets a reference copy owner that it owns. Throws IException
    /// kind 0 for an entry that is not a group or a later entry flagged as a
    /// local copy, and for a count out of range; stream failures pass
    /// through. Nothing is handed out on failure.
    static FwGroup *deserialize(IServerTask *task);

protected:
    /// List upkeep. Each add appends unless the pointer is listed; each
    /// remove drops a listed pointer and ignores others. addSubGroup and
    /// removeSubGroup then rebuild the lists of all sub groups.
    void addSubGroup(FwGroup *group);
    void removeSubGroup(FwGroup *group);
    void addSubGroupUser(FwGroupUser *link);
    void removeSubGroupUser(FwGroupUser *link);
    void addOtherOwnerGroupGroup(FwGroupGroup *link);
    void removeOtherOwnerGroupGroup(FwGroupGroup *link);
    void addOtherSubGroupGroup(FwGroupGroup *link);
    void removeOtherSubGroupGroup(FwGroupGroup *link);
    /// Rebuilds the list of all sub groups of this group and then of each
    /// group above it.
    void updateSubGroupAll();
    /// The qualified name from the owner chain; the type id is left alone.
    void assignQualifiedName();

private:
    friend class FwGroupGroup;
    friend class FwGroupUser;

    /// Rebuilds this group's list of all sub groups only.
    void rebuildSubGroupAll();

    FwGroup *m_ownerGroup = nullptr;                      // not owned, except by a local copy
    fwvector<FwGroup *, int> m_subGroups;                 // owned, in index order
    fwvector<FwGroup *, int> m_subGroupAll;               // every group below, pre-order
    fwvector<FwGroupUser *, int> m_subGroupUsers;         // member links, owned
    fwvector<FwGroupGroup *, int> m_otherOwnerGroupGroups; // links with this as sub group
    fwvector<FwGroupGroup *, int> m_otherSubGroupGroups;   // links with this as owner group
};
