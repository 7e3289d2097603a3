// FwRoleContext: all users, groups and memberships of one service: the user
// list and the group tree below the container group, with the group-user
// and group-group links hanging in that tree.
//
// The server keeps one per service context, builds it at start-up, applies
// every role change to it (synchronize), sends it whole to an administrator
// and a minimal context (createMinimalRoleContextForUser) to every other
// user. A client's context starts with the container alone and takes over
// what a sign-in returns (takeChanges). The administration program exports a
// context as change records (rolesToSyncEntries).
//
// Contexts are small: tens to a few thousand users, tens to a few hundred
// groups. Every walk is iterative with an explicit stack or queue; searches
// are linear.
#pragma once

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwuser.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwGroupGroup;
class FwGroupUser;
class FwRole;
class FwSchema;
class FwScopeItem;
class FwSyncEntries;
class FwSyncEntry;
class IServerTask;
class IServiceCtx;

/// A role context.
///
/// Ownership: the context owns its users and its root group, and through the
/// root every group and member link of the tree. Group-group links die with
/// either of their groups, so destroying the context destroys them too.
/// Elements handed out stay owned by the context.
///
/// When a change deletes a user, the scheduled tasks of the service context
/// that run as that user lose their user, so no task keeps a pointer to a
/// user that is gone.
///
/// Owner thread only: takes no locks. Not copyable.
class TESSARY_EXPORT FwRoleContext : public IRoleContext {
public:
    /// No users and a new container group (id -1, name "/", no owner) of
    /// `serviceCtx` (not owned, may be null).
    explicit FwRoleContext(IServiceCtx *serviceCtx);
    /// Destroys the root group (every group, member link and group-group
    /// link of the tree), then every user in list order.
    ~FwRoleContext() override;
    FwRoleContext(const FwRoleContext &) = delete;
    FwRoleContext &operator=(const FwRoleContext &) = delete;

    IServiceCtx *serviceCtx() const { return m_serviceCtx; }

    // IRoleContext
    int userCount() const override { return static_cast<int>(m_users.size()); }
    /// Throws IException kind 5, empty message, "FwRoleContext::user" for an
    /// index outside 0 to userCount() - 1.
    FwUser *user(int index) const override;
    FwGroup *rootGroup() const override { return m_rootGroup; }
    FwUser *findUserById(int id) const override;
    FwGroup *findGroupById(int id) const override;

    /// The users in the order they were added.
    const std::vector<FwUser *> &users() const { return m_users; }
    /// Appends `user` and takes it over; a user already listed is not
    /// tested for. Null is ignored.
    void addUser(FwUser *user);
    /// Destroys the current root group and takes over `group` (may be null).
    void setRootGroup(FwGroup *group);
    /// Prepares every user in list order, then the root group and every
    /// group below it. Links are not prepared.
    void prepare();

    /// Any group of the tree with that type id.
    FwGroup *findGroupByTypeId(int64_t typeId) const;
    /// The first user whose name equals `name` exactly (bytes and length).
    FwUser *findUserByName(const std::string &name) const;
    /// The first user with that type id.
    FwUser *findUserByTypeId(int64_t typeId) const;
    /// The first member link with that id, searched user by user in list
    /// order, each user's memberships in index order.
    FwGroupUser *findGroupUserById(int id) const;
    /// The first group-group link with that id, searched group by group
    /// (depth first from the root, the last sub group next), each group's
    /// links as owner in index order.
    FwGroupGroup *findGroupGroupById(int id) const;
    /// The first group or member user with that id, groups in the order of
    /// findGroupGroupById, each group before the users of its member links.
    /// Users that are members of no group are not found.
    FwRole *findRoleById(int id) const;
    /// The scope item with that id in a permission scope of a user (in list
    /// order) or else of a group of the tree.
    FwScopeItem *findScopeItemByScopeItemId(int id) const;

    /// Every group of the tree (depth first from the container, the last
    /// sub group next) and, right after the first group that has it as a
    /// member, each user once. The container comes first; users of no group
    /// are left out. Two calls on an unchanged context give the same order.
    std::vector<FwRole *> collectRoles() const;

    /// A new context (owned by the caller) with only what `user` (a user of
    /// this context) may see: a copy of the user without password and salt,
    /// the groups it is a direct member of, every group above them and every
    /// group reached through other owner links (with the groups above
    /// those), the user's own member links and the group-group links
    /// followed. Each group and link is created once, even when reached
    /// along several paths or around a cycle of links; owners are created
    /// before the groups below them. Scope lists are shared, not copied.
    /// Nothing is prepared (type ids 0).
    FwRoleContext *createMinimalRoleContextForUser(const FwUser *user) const;

    /// Adds what this context lacks of `other`, judged by id: users (with
    /// their type ids and shared scope lists), groups matched pairwise from
    /// the roots down, member links of those groups, and the group-group
    /// links of the groups added. Nothing is updated, removed or prepared.
    /// A member link whose user this context does not hold, and a
    /// group-group link with an end it does not hold, are left out.
    /// `other` is not changed.
    void takeChanges(const FwRoleContext *other);

    /// Appends one 'N' entry (version 1) per user, group and link to
    /// `entries`, except the administrator user (1), the administrator group
    /// (2, whose member links are exported) and the container: users in list
    /// order, then groups depth first from the container's sub groups, each
    /// followed by its member links, then the group-group links. Every
    /// exported role gets a new temporary id (references follow it) and
    /// every permission scope is re-created with new ids; group scopes that
    /// were forwarded from an exported scope point to its new id, others to
    /// 0.
    void rolesToSyncEntries(FwSyncEntries &entries) const;

    /// Applies one change of a user (kind 8), group (7), member link (9) or
    /// group-group link (10) and returns the element created or changed,
    /// prepared; null for every other case, for elements not found, and for
    /// 'N' links whose ends are not in the context. An 'N' group whose owner
    /// is not found is made without owner and the caller owns it. A 'U' of a
    /// user whose new password is empty keeps the stored password and salt.
    /// A 'D' of the container is ignored. Throws IException kind 0 when an
    /// 'M' would move a group below itself or its own descendant (nothing
    /// changes), and what the scope lists throw.
    FwSchema *synchronize(const FwSyncEntry *entry);

    /// "Users:" and one line per user name, then "Groups:" and the tree
    /// depth first in index order, 4 spaces per level, each group's member
    /// users under an "Attached Users:" line indented 2 more. Every line ends
    /// with "\n".
    std::string toString() const;

    /// The role context record: user count and user records (with empty
    /// passwords and salts when `withPasswords` is false), the root group's
    /// record, then the member links and the group-group links of the tree,
    /// each a count and the link records in breadth-first group order.
    /// Stream failures pass through.
    void serialize(IServerTask *task, bool withPasswords = true) const;
    /// Reads a role context record into a new context (owned by the caller)
    /// of the task's service context, and leaves the task's role context
    /// pointing at it (the links find their ends there). The read context is
    /// prepared. On failure the task's previous role context is restored and
    /// nothing is handed out. Throws IException kind 0 for counts out of
    /// range and malformed records; stream failures pass through.
    static FwRoleContext *deserialize(IServerTask *task);

private:
    IServiceCtx *m_serviceCtx;       // not owned; may be null
    std::vector<FwUser *> m_users;   // owned, in the order added
    FwGroup *m_rootGroup = nullptr;  // owned: the container and the tree below it
};
