// FwUser: a user of a service: its name, the password digest and salt the
// server checks at sign-in, its permission scopes and its memberships
// (group-user links).
#pragma once

#include "tessary/roles/fwrole.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <string>
#include <vector>

class FwGroup;
class FwGroupUser;
class FwScopeItem;
class IServerTask;

/// A user (element kind 8).
///
/// Ownership: a real user belongs to its role context's user list. Its
/// memberships belong to their groups; the user lists them (in the order
/// they were attached) and, when it is destroyed, destroys every one of them
/// so that no group keeps a link to a user that is gone. A reference copy
/// (made for a local-copy link) has no links and an empty scope list.
///
/// The password is the Base64 text of the SHA-256 digest of the clear
/// password followed by the salt; this class stores and carries it and never
/// computes or checks it. An empty digest means the user has no password
/// yet: the server lets no one sign in as that user until an administrator
/// sets one.
///
/// Owner thread only. Not copyable: copies are made with cloneLocal.
class TESSARY_EXPORT FwUser : public FwRole, public IUser {
public:
    /// The name of the administrator user (id 1).
    static constexpr const char *ADMIN_USER_NAME = "admin";

    /// Kind 8, no links, an empty permission scope list.
    FwUser(IServiceCtx *serviceCtx, int id, const std::string &name, const std::string &password,
           const std::string &passwordSalt, bool localCopy);
    /// Destroys every membership link, last first; each leaves its group.
    ~FwUser() override;

    /// A new user with the service context, id, name, password and salt of
    /// `user`, no links, flag clear, an empty scope list and `user`'s type
    /// id. The caller owns it.
    static FwUser *makeReferenceCopy(const FwUser *user);

    const std::string &password() const { return m_password; }
    void setPassword(const std::string &password) { m_password = password; }
    const std::string &passwordSalt() const { return m_passwordSalt; }
    void setPasswordSalt(const std::string &salt) { m_passwordSalt = salt; }
    /// False while the stored digest is empty (no sign-in possible).
    bool hasPassword() const { return !m_password.empty(); }

    // IRole
    /// True for the user with id 1 and for a direct member of a group that
    /// is an administrator group (id 2); membership further down or through
    /// group-group links does not count.
    bool isAdmin() const override;

    // IUser
    int ownerGroupUserCount() const override { return m_ownerGroupUsers.count(); }
    IGroupUser *ownerGroupUser(int index) const override;
    int ownerGroupCount() const override { return m_ownerGroupUsers.count(); }
    IGroup *ownerGroup(int index) const override;

    /// The memberships, in the order they were attached.
    const fwvector<FwGroupUser *, int> &ownerGroupUsers() const { return m_ownerGroupUsers; }

    /// For each membership in order, the group's owner chain without the
    /// container (FwGroup::collectOwnerGroups); a group above two of the
    /// user's groups is appended once for each. Not cleared first.
    void collectOwnerGroups(std::vector<FwGroup *> &groups) const;
    /// For each membership in order, FwGroup::collectOwnerGroupsWithOther:
    /// owner chains and other owners, no group twice (including groups the
    /// vector held before). Not cleared first.
    void collectOwnerGroupsWithOther(std::vector<FwGroup *> &groups) const;
    /// The user's own root scope items, then those of the own scopes of each
    /// direct group in membership order. Duplicates stay. Not cleared first.
    void collectPermScopeItems(std::vector<FwScopeItem *> &items) const override;

    /// Qualified name = name; type id = its hash.
    void prepare() override;
    /// A local copy: same service context, id, name, password and salt, a
    /// deep copy of the scope list, no links, type id 0 until prepared. The
    /// caller owns it.
    FwUser *cloneLocal() const override;

    /// The user record: role part, password, salt. With `withPassword`
    /// false, both are written as empty texts (what a client receives).
    /// Stream failures pass through.
    void serialize(IServerTask *task, bool withPassword = true) const;
    /// Reads a user record into a new user of the task's service context;
    /// the caller owns it. Throws IException kind 0 when the record is not
    /// a user record; stream failures pass through.
    static FwUser *deserialize(IServerTask *task);

protected:
    /// Membership list upkeep for FwGroupUser: add appends unless listed,
    /// remove drops the pointer when listed.
    void addOwnerGroupUser(FwGroupUser *link);
    void removeOwnerGroupUser(FwGroupUser *link);

private:
    friend class FwGroupUser;

    std::string m_password;                        // digest text; empty: no password yet
    std::string m_passwordSalt;                    // salt that went into the digest
    fwvector<FwGroupUser *, int> m_ownerGroupUsers; // memberships, not owned
};
