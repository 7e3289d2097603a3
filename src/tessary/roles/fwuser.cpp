/*
 * Holds a user's password digest, salt and group memberships, and answers role questions by
 * walking those memberships. The membership list stores plain pointers to links, which FwGroupUser
 * adds and removes through the two upkeep methods at the end. Group queries go from link to group
 * and skip links without a group. Deleting a user deletes its links, so pointers to them must not
 * be kept beyond that.
 */
#include "tessary/roles/fwuser.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iistream.h"
#include "ivariant.h"

#include <memory>

FwUser::FwUser(IServiceCtx *serviceCtx, int id, const std::string &name, const std::string &password,
               const std::string &passwordSalt, bool localCopy)
    : FwRole(serviceCtx, id, name, localCopy), m_password(password), m_passwordSalt(passwordSalt)
{
    setFwType(IST_USER);
}

FwUser::~FwUser()
{
    // Each link is taken off this list first, so that its destructor only
    // leaves its group (and, for a local copy, destroys its reference copy).
    while (m_ownerGroupUsers.count() > 0) {
        const int last = m_ownerGroupUsers.count() - 1;
        FwGroupUser *link = m_ownerGroupUsers[last];
        m_ownerGroupUsers.remove(last);
        // A link may point to another user object, its own reference copy. That pointer stays,
        // because the link's destructor needs it to destroy the copy.
        if (link->m_subUser == this)
            link->m_subUser = nullptr;
        delete link;
    }
}

FwUser *FwUser::makeReferenceCopy(const FwUser *user)
{
    auto *copy = new FwUser(user->serviceCtx(), user->id(), user->name(), user->password(),
                            user->passwordSalt(), false);
    copy->setTypeId(user->typeId());
    return copy;
}

bool FwUser::isAdmin() const
{
    if (id() == 1)
        return true;
    for (const FwGroupUser *link : m_ownerGroupUsers)
        if (link->ownerGroup() && link->ownerGroup()->isAdmin())
            return true;
    return false;
}

IGroupUser *FwUser::ownerGroupUser(int index) const
{
    if (index < 0 || index >= m_ownerGroupUsers.count())
        return nullptr;
    return m_ownerGroupUsers[index];
}

// Null for an index out of range and also for a link that has no group. ownerGroupCount() counts
// links, so callers must check each result even inside the range.
IGroup *FwUser::ownerGroup(int index) const
{
    if (index < 0 || index >= m_ownerGroupUsers.count())
        return nullptr;
    return m_ownerGroupUsers[index]->ownerGroup();
}

void FwUser::collectOwnerGroups(std::vector<FwGroup *> &groups) const
{
    for (const FwGroupUser *link : m_ownerGroupUsers)
        if (link->ownerGroup())
            link->ownerGroup()->collectOwnerGroups(groups);
}

void FwUser::collectOwnerGroupsWithOther(std::vector<FwGroup *> &groups) const
{
    for (const FwGroupUser *link : m_ownerGroupUsers)
        if (link->ownerGroup())
            link->ownerGroup()->collectOwnerGroupsWithOther(groups);
}

void FwUser::collectPermScopeItems(std::vector<FwScopeItem *> &items) const
{
    FwRole::collectPermScopeItems(items);
    // The qualified call bypasses virtual dispatch, so each group adds only what the role part
    // collects, whatever FwGroup itself overrides.
    for (const FwGroupUser *link : m_ownerGroupUsers)
        if (link->ownerGroup())
            link->ownerGroup()->FwRole::collectPermScopeItems(items);
}

void FwUser::prepare()
{
    applyQualifiedName(name());
}

FwUser *FwUser::cloneLocal() const
{
    auto copy = std::make_unique<FwUser>(serviceCtx(), id(), name(), m_password, m_passwordSalt, true);
    copy->setPermScopes(clonePermScopes());
    return copy.release();
}

void FwUser::serialize(IServerTask *task, bool withPassword) const
{
    FwRole::serialize(task);
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    // Both texts are written even when withheld, because deserialize expects two values after the
    // role part.
    IVariant(withPassword ? m_password : std::string()).serialize(stream);
    IVariant(withPassword ? m_passwordSalt : std::string()).serialize(stream);
}

FwUser *FwUser::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    // The id 0 and the empty texts are placeholders that the reads below replace. The unique_ptr
    // frees the half-read user when a read throws.
    auto user = std::make_unique<FwUser>(p->serviceCtx(), 0, "", "", "", false);
    user->FwRole::deserialize(task);
    const std::shared_ptr<IIStream> stream = p->istream();
    user->m_password = IVariant::deserialize(stream).toString();
    user->m_passwordSalt = IVariant::deserialize(stream).toString();
    return user.release();
}

void FwUser::addOwnerGroupUser(FwGroupUser *link)
{
    for (const FwGroupUser *listed : m_ownerGroupUsers)
        if (listed == link)
            return;
    // Inserting at count() appends, which keeps the order of attachment that the index accessors
    // and collectors follow.
    m_ownerGroupUsers.insert(m_ownerGroupUsers.count(), link);
}

void FwUser::removeOwnerGroupUser(FwGroupUser *link)
{
    for (int i = 0; i < m_ownerGroupUsers.count(); ++i)
        if (m_ownerGroupUsers[i] == link) {
            // Stopping at the first match is enough, since addOwnerGroupUser lists no link twice.
            // The link itself is not deleted here.
            m_ownerGroupUsers.remove(i);
            return;
        }
}
