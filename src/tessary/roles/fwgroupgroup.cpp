/*
 * Keeps a link between two groups registered in both groups' lists for as long as the link exists.
 * Constructor, setters and destructor follow one pattern: leave the old group's list, join the new
 * one's, and delete a group only when the link is a local copy, since those groups belong to it.
 * What serialize writes comes back through deserialize, which either builds bare groups for the
 * ends or looks them up in the role context, so for a real link the groups must be loaded before
 * it.
 */
#include "tessary/roles/fwgroupgroup.h"

#include "tessary/roles/irolecontext.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>

FwGroupGroup::FwGroupGroup(IServiceCtx *serviceCtx, int id, const std::string &name,
                           FwGroup *ownerGroup, FwGroup *subGroup, bool localCopy)
    : FwSchema(serviceCtx, id, IST_GROUPGROUP, name, localCopy)
{
    // Until both lists have taken the link these hold the new reference copies, so a throw from
    // either list call frees them. For a real link they stay null.
    std::unique_ptr<FwGroup> ownerReference;
    std::unique_ptr<FwGroup> subReference;
    if (localCopy) {
        if (ownerGroup) {
            ownerReference.reset(FwGroup::makeReferenceCopy(ownerGroup));
            ownerGroup = ownerReference.get();
        }
        if (subGroup) {
            subReference.reset(FwGroup::makeReferenceCopy(subGroup));
            subGroup = subReference.get();
        }
    }
    if (ownerGroup) {
        ownerGroup->addOtherSubGroupGroup(this);
        m_ownerGroup = ownerGroup;
    }
    if (subGroup) {
        // No destructor runs for an object whose constructor throws, so the owner's list has to be
        // left by hand; otherwise it would keep a pointer to a link that no longer exists.
        try {
            subGroup->addOtherOwnerGroupGroup(this);
        } catch (...) {
            if (m_ownerGroup)
                m_ownerGroup->removeOtherSubGroupGroup(this);
            m_ownerGroup = nullptr;
            throw;
        }
        m_subGroup = subGroup;
    }
    ownerReference.release();
    subReference.release();
}

FwGroupGroup::~FwGroupGroup()
{
    if (FwGroup *owner = m_ownerGroup) {
        m_ownerGroup = nullptr;
        // The list is left before the owner is deleted, because a group destroys the links it
        // still lists and this one is already being destroyed.
        owner->removeOtherSubGroupGroup(this);
        if (localCopy())
            delete owner;
    }
    if (FwGroup *sub = m_subGroup) {
        m_subGroup = nullptr;
        sub->removeOtherOwnerGroupGroup(this);
        if (localCopy())
            delete sub;
    }
}

void FwGroupGroup::setOwnerGroup(FwGroup *group)
{
    // Without this test a local copy would delete its group and then join the deleted one.
    if (localCopy() && group == m_ownerGroup)
        return;
    if (FwGroup *old = m_ownerGroup) {
        m_ownerGroup = nullptr;
        old->removeOtherSubGroupGroup(this);
        if (localCopy())
            delete old;
    }
    if (group)
        group->addOtherSubGroupGroup(this);
    m_ownerGroup = group;
}

void FwGroupGroup::setSubGroup(FwGroup *group)
{
    if (localCopy() && group == m_subGroup)
        return;
    if (FwGroup *old = m_subGroup) {
        m_subGroup = nullptr;
        old->removeOtherOwnerGroupGroup(this);
        if (localCopy())
            delete old;
    }
    if (group)
        group->addOtherOwnerGroupGroup(this);
    m_subGroup = group;
}

void FwGroupGroup::prepare()
{
    const std::string prefix = m_ownerGroup ? m_ownerGroup->qualifiedName() : std::string();
    const std::string subName = m_subGroup ? m_subGroup->name() : std::string();
    // Owner "a.b" and sub "c" give "a.b.c"; without an owner the result is "c", without a sub
    // group "a.b.".
    applyQualifiedName(prefix.empty() ? subName : prefix + "." + subName);
}

FwGroupGroup *FwGroupGroup::cloneLocal() const
{
    return new FwGroupGroup(serviceCtx(), id(), name(), m_ownerGroup, m_subGroup, true);
}

void FwGroupGroup::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeFrame(stream);
    IVariant(m_ownerGroup ? m_ownerGroup->id() : 0).serialize(stream);
    IVariant(m_ownerGroup ? m_ownerGroup->typeId() : int64_t(0)).serialize(stream);
    IVariant(m_subGroup ? m_subGroup->id() : 0).serialize(stream);
    IVariant(m_subGroup ? m_subGroup->typeId() : int64_t(0)).serialize(stream);
}

FwGroupGroup *FwGroupGroup::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    auto link = std::make_unique<FwGroupGroup>(p->serviceCtx(), 0, "", nullptr, nullptr, false);
    link->readFrame(stream);
    if (link->fwType() != IST_GROUPGROUP) {
        const int read = link->fwType();
        throw IException(IEX_INTERNAL, "src/tessary/fwgroupgroup", __LINE__,
                         "FwGroupGroup::deserialize",
                         "Group-group link record carries element kind " + std::to_string(read),
                         {IVariant(read)});
    }
    // The four values are read before the ends are chosen, so the stream stands behind the record
    // even when a lookup finds nothing or the task has no role context. The order has to match
    // serialize.
    const int ownerId = IVariant::deserialize(stream).toInt();
    const int64_t ownerTypeId = IVariant::deserialize(stream).toInt64();
    const int subId = IVariant::deserialize(stream).toInt();
    const int64_t subTypeId = IVariant::deserialize(stream).toInt64();

    // The frame just read decides this, not the false passed to the constructor above.
    if (link->localCopy()) {
        std::unique_ptr<FwGroup> owner(new FwGroup(p->serviceCtx(), ownerId, "", nullptr, false));
        owner->setTypeId(ownerTypeId);
        std::unique_ptr<FwGroup> sub(new FwGroup(p->serviceCtx(), subId, "", nullptr, false));
        sub->setTypeId(subTypeId);
        link->setOwnerGroup(owner.release());
        link->setSubGroup(sub.release());
    } else if (IRoleContext *roles = p->roleContext()) {
        link->setOwnerGroup(dynamic_cast<FwGroup *>(roles->findGroupById(ownerId)));
        link->setSubGroup(dynamic_cast<FwGroup *>(roles->findGroupById(subId)));
    }
    return link.release();
}
