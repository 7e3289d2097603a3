#include "tessary/roles/fwgroupuser.h"

#include "tessary/roles/irolecontext.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>

FwGroupUser::FwGroupUser(IServiceCtx *serviceCtx, int id, const std::string &name,
                         FwGroup *ownerGroup, FwUser *subUser, bool localCopy)
    : FwSchema(serviceCtx, id, IST_GROUPUSER, name, localCopy)
{
    // Guards for the reference copies: they are released at the end of the constructor, when the
    // members have taken over and the destructor will delete the copies.
    std::unique_ptr<FwGroup> ownerReference;
    std::unique_ptr<FwUser> userReference;
    if (localCopy) {
        if (ownerGroup) {
            ownerReference.reset(FwGroup::makeReferenceCopy(ownerGroup));
            ownerGroup = ownerReference.get();
        }
        if (subUser) {
            userReference.reset(FwUser::makeReferenceCopy(subUser));
            subUser = userReference.get();
        }
    }
    if (ownerGroup) {
        ownerGroup->addSubGroupUser(this);
        m_ownerGroup = ownerGroup;
    }
    if (subUser) {
        // If the user cannot list the link, the group must forget it again before the exception
        // leaves, since the destructor will not run for a half-built link.
        try {
            subUser->addOwnerGroupUser(this);
        } catch (...) {
            if (m_ownerGroup)
                m_ownerGroup->removeSubGroupUser(this);
            m_ownerGroup = nullptr;
            throw;
        }
        m_subUser = subUser;
    }
    ownerReference.release();
    userReference.release();
}

FwGroupUser::~FwGroupUser()
{
    if (FwGroup *owner = m_ownerGroup) {
        m_ownerGroup = nullptr;
        // Removing the link first keeps the group's own destruction from finding it in the list
        // and destroying it a second time.
        owner->removeSubGroupUser(this);
        if (localCopy())
            delete owner;
    }
    if (FwUser *user = m_subUser) {
        m_subUser = nullptr;
        user->removeOwnerGroupUser(this);
        if (localCopy())
            delete user;
    }
}

void FwGroupUser::setOwnerGroup(FwGroup *group)
{
    // A real link given its current group passes this test, leaves the list and joins it again. A
    // local copy must stop here, as it would otherwise delete the group it is about to join.
    if (localCopy() && group == m_ownerGroup)
        return;
    if (FwGroup *old = m_ownerGroup) {
        m_ownerGroup = nullptr;
        old->removeSubGroupUser(this);
        if (localCopy())
            delete old;
    }
    if (group)
        group->addSubGroupUser(this);
    m_ownerGroup = group;
}

void FwGroupUser::setSubUser(FwUser *user)
{
    if (localCopy() && user == m_subUser)
        return;
    if (FwUser *old = m_subUser) {
        m_subUser = nullptr;
        old->removeOwnerGroupUser(this);
        if (localCopy())
            delete old;
    }
    if (user)
        user->addOwnerGroupUser(this);
    m_subUser = user;
}

void FwGroupUser::prepare()
{
    const std::string prefix = m_ownerGroup ? m_ownerGroup->qualifiedName() : std::string();
    const std::string userName = m_subUser ? m_subUser->name() : std::string();
    // A group with qualified name "a.b" and a user "u" give "a.b.u". The group's qualified name is
    // read as it stands, so it should be up to date before this runs.
    applyQualifiedName(prefix.empty() ? userName : prefix + "." + userName);
}

FwGroupUser *FwGroupUser::cloneLocal() const
{
    // The real ends are passed in; the constructor replaces them with reference copies because of
    // the last argument.
    return new FwGroupUser(serviceCtx(), id(), name(), m_ownerGroup, m_subUser, true);
}

void FwGroupUser::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeFrame(stream);
    IVariant(m_ownerGroup ? m_ownerGroup->id() : 0).serialize(stream);
    IVariant(m_ownerGroup ? m_ownerGroup->typeId() : int64_t(0)).serialize(stream);
    IVariant(m_subUser ? m_subUser->id() : 0).serialize(stream);
    IVariant(m_subUser ? m_subUser->typeId() : int64_t(0)).serialize(stream);
}

FwGroupUser *FwGroupUser::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    auto link = std::make_unique<FwGroupUser>(p->serviceCtx(), 0, "", nullptr, nullptr, false);
    link->readFrame(stream);
    if (link->fwType() != IST_GROUPUSER) {
        const int read = link->fwType();
        throw IException(IEX_INTERNAL, "src/tessary/fwgroupuser", __LINE__,
                         "FwGroupUser::deserialize",
                         "Group-user link record carries element kind " + std::to_string(read),
                         {IVariant(read)});
    }
    // Read in the order serialize writes them. The type ids matter just for a local copy; a real
    // link finds its ends by id alone.
    const int ownerId = IVariant::deserialize(stream).toInt();
    const int64_t ownerTypeId = IVariant::deserialize(stream).toInt64();
    const int userId = IVariant::deserialize(stream).toInt();
    const int64_t userTypeId = IVariant::deserialize(stream).toInt64();

    if (link->localCopy()) {
        std::unique_ptr<FwGroup> owner(new FwGroup(p->serviceCtx(), ownerId, "", nullptr, false));
        owner->setTypeId(ownerTypeId);
        std::unique_ptr<FwUser> user(new FwUser(p->serviceCtx(), userId, "", "", "", false));
        user->setTypeId(userTypeId);
        link->setOwnerGroup(owner.release());
        link->setSubUser(user.release());
    } else if (IRoleContext *roles = p->roleContext()) {
        link->setOwnerGroup(dynamic_cast<FwGroup *>(roles->findGroupById(ownerId)));
        link->setSubUser(dynamic_cast<FwUser *>(roles->findUserById(userId)));
    }
    return link.release();
}
