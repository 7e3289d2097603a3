#include "tessary/graph/fwassocobject.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"

#include "iexception.h"

namespace {

const char *const kSource = "src/tessary/fwassocobject";

// A loaded graph holds several association objects per object: on 64-bit
// targets one with the control block of std::make_shared asks for 152
// bytes, which malloc serves from a 160-byte chunk (8 bytes more take the
// next size, 176).
static_assert(sizeof(void *) != 8 || sizeof(FwAssocObject) <= 136,
              "an association object outgrows its heap block size");

// Attribute position of "updateTS" in every object core.
constexpr int kUpdateTsPos = 2;

// Every attach asks for the end class: a plain cast, since the schema's
// classes are all FwClass (FwAssociation::clazz gives one or null).
FwClass *endClass(FwAssociation *association, short end)
{
    return association ? static_cast<FwClass *>(association->clazz(end)) : nullptr;
}

// Whether the link core is stored and its update time untouched, the case in
// which the former target of the link is kept for rollback.
bool storedWithUnchangedUpdateTs(const FwObjCore *linkCore)
{
    return linkCore && linkCore->id() > 0 && linkCore->attrCount() > kUpdateTsPos &&
           linkCore->attribute(kUpdateTsPos)->action() == ' ';
}

} // namespace

FwAssocObject::FwAssocObject(IServiceCtx *serviceCtx, FwAssociation *association, short toClassPos)
    : FwObject(serviceCtx, FW_NODE_ASSOCOBJECT, association)
{
    setAssocEnd(toClassPos);
}

FwAssocObject::~FwAssocObject()
{
    // The linked class object may outlive this node in other hands.
    if (m_classObject)
        m_classObject->setParentAssoc(nullptr);
    // The target's backups go before the linked class object, the node's own
    // cores after it (FwObject).
    if (backups()) {
        Backups &kept = backupsForWriting();
        kept.weakClassObjCore.reset();
        kept.classObjCore.reset();
    }
}

std::shared_ptr<FwAssocObject> FwAssocObject::makeShared(IServiceCtx *serviceCtx,
                                                         FwAssociation *association, short toClassPos)
{
    return std::make_shared<FwAssocObject>(serviceCtx, association, toClassPos);
}

void FwAssocObject::makeClassObject() const
{
    auto linked = std::make_shared<FwClassObject>(serviceCtxPtr(), endClass(association(), toClassPos()));
    // The linked class object's parent association is this node, which
    // stays constant for it: only the node's own state changes through it.
    linked->setParentAssoc(const_cast<FwAssocObject *>(this));
    m_classObject = std::move(linked);
}

std::shared_ptr<FwObjCore> FwAssocObject::linkedActiveObjCore() const
{
    return m_classObject ? m_classObject->activeObjCore() : nullptr;
}

FwAssociation *FwAssocObject::association() const
{
    return static_cast<FwAssociation *>(typeEx());
}

void FwAssocObject::keepClassObjCoreBackup(const FwObjCore *linkCore)
{
    // Only the first change of the link keeps its target: the target as
    // read is what rollback brings back.
    const Backups *kept = backups();
    const bool targetKept = kept && (kept->classObjCore || !kept->weakClassObjCore.expired());
    if (targetKept || !storedWithUnchangedUpdateTs(linkCore))
        return;
    const FwClassObject &linked = *classObject();
    setBackupClassObjCore(linked.objCore());
    setBackupWeakClassObjCore(linked.weakObjCore());
}

void FwAssocObject::setBackupClassObjCore(const std::shared_ptr<FwObjCore> &core)
{
    if (core) {
        backupsForWriting().classObjCore = core;
    } else if (backups()) {
        backupsForWriting().classObjCore.reset();
        dropEmptyBackups();
    }
}

void FwAssocObject::setBackupWeakClassObjCore(const std::shared_ptr<FwObjCore> &core)
{
    if (core) {
        backupsForWriting().weakClassObjCore = core;
    } else if (backups()) {
        backupsForWriting().weakClassObjCore.reset();
        dropEmptyBackups();
    }
}

std::shared_ptr<FwAssocObject> FwAssocObject::Attach(const std::shared_ptr<FwClassObject> &classObject,
                                                     const std::shared_ptr<FwObjCore> &linkCore)
{
    if (!classObject)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Attach", "Object is null");
    auto self = std::static_pointer_cast<FwAssocObject>(shared_from_this());
    attach(classObject, linkCore);
    return self;
}

void FwAssocObject::attach(const std::shared_ptr<FwClassObject> &classObject,
                           const std::shared_ptr<FwObjCore> &linkCore)
{
    if (!classObject)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Attach", "Object is null");
    if (classObject == m_classObject)
        return;
    if (classObject->serviceCtxPtr() != serviceCtxPtr())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Attach",
                         "Nodes must have same service contexts");
    if (isWeakRef())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Attach",
                         "This is a weak association reference that doesn't support changing "
                         "operations.");
    const std::shared_ptr<FwObjCore> target = classObject->activeObjCore();
    if (target) {
        FwClass *end = endClass(association(), toClassPos());
        if (!end || end->parentFrom(classObject->clazz()) == -1)
            throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Attach",
                             "attaching Object must have the same type or a sub type of this Object");
    }

    FwClassObject &linked = *this->classObject();
    const std::shared_ptr<FwObjCore> current = objCore();
    const bool repoint = current && linkCore == current;
    if (current) {
        if (repoint) {
            removeInverseAssocObject();
            linked.removePermissionsFromSubNodes();
            keepClassObjCoreBackup(current.get());
            linked.setObjCore(nullptr);
            linked.setWeakObjCore(nullptr);
            FwMain::instance().notifyNodeDetachedEvent(this, &linked);
        } else {
            Detach(true);
        }
    }

    // The core owning this link: the climb below starts there (the linked
    // class object's parent association is this node) and the reverse link
    // points back to it.
    const std::shared_ptr<FwObjCore> parentCore = parentObjCore();
    if (target) {
        if (linked.hasParentAssoc() && FwClassObject::isObjCoreAtOrAbove(parentCore.get(), target.get()))
            linked.setWeakObjCore(target);
        else
            linked.setObjCore(target);
    }

    if (repoint)
        current->setBuiltInFieldsUpdated(true);
    else if (linkCore)
        setObjCore(linkCore);
    else
        setObjCore(FwObjCore::makeShared(FwObjCore::newId(), association()));

    // The linked class object's active core is `target` now.
    addInverseAssocObject(parentCore, target);
    // This node is held by a shared pointer (the caller's).
    forwardPermissionsBelow();
    FwMain::instance().notifyNodeAttachedEvent(this, &linked);
}

void FwAssocObject::Detach(bool recursive)
{
    // Links and entries may leave the graph below (and this link its
    // collection, once this returns).
    forgetServedLinks();
    if (isWeakRef())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObject::Detach",
                         "This is a reverse association object that doesn't support changing "
                         "operations.");
    const std::shared_ptr<FwObjCore> linkCore = objCore();
    if (!linkCore)
        return;
    // Keeps this node alive while the graph around it changes.
    const std::shared_ptr<FwNode> self = shared_from_this();

    if (recursive) {
        const int count = linkCore->subAssocNodeCount();
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<FwNode> node = linkCore->subAssocNode(i);
            if (!node)
                continue;
            if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
                auto *link = static_cast<FwAssocObject *>(node.get());
                // A reverse association object belongs to the link that made
                // it; that link removes it.
                if (!link->isWeakRef())
                    link->Detach(true);
            } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
                auto *collection = static_cast<FwAssocObjectV *>(node.get());
                uint64_t index = 0;
                while (index < collection->size()) {
                    if (collection->at(index)->isWeakRef())
                        ++index;
                    else
                        collection->Detach(index);
                }
            }
        }
    }

    removeInverseAssocObject();

    if (linkCore->id() <= 0) {
        removePermissionsFromSubNodes();
    } else {
        setBackupObjCore(linkCore);
        keepClassObjCoreBackup(linkCore.get());
    }

    setObjCore(nullptr);
    FwClassObject &linked = *classObject();
    linked.setObjCore(nullptr);
    linked.setWeakObjCore(nullptr);
    FwMain::instance().notifyNodeDetachedEvent(this, &linked);
}

void FwAssocObject::addInverseAssocObject()
{
    addInverseAssocObject(parentObjCore(), linkedActiveObjCore());
}

void FwAssocObject::addInverseAssocObject(const std::shared_ptr<FwObjCore> &parentCore,
                                          const std::shared_ptr<FwObjCore> &target)
{
    if (!parentCore || !target)
        return;
    const std::shared_ptr<FwObjCore> linkCore = objCore();
    const std::shared_ptr<FwNode> node = target->findInverseAssocNode(association(), toClassPos());
    if (!node)
        return;
    if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
        auto *reverse = static_cast<FwAssocObject *>(node.get());
        // Whatever the node held before is replaced by the weak references.
        reverse->setObjCore(nullptr);
        reverse->setWeakObjCore(linkCore);
        FwClassObject &reverseLinked = *reverse->classObject();
        reverseLinked.setObjCore(nullptr);
        reverseLinked.setWeakObjCore(parentCore);
        FwMain::instance().notifyNodeAttachedEvent(reverse, &reverseLinked);
    } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
        auto *collection = static_cast<FwAssocObjectV *>(node.get());
        auto reverse = makeShared(serviceCtxPtr(), association(), collection->toClassPos());
        reverse->setWeakObjCore(linkCore);
        reverse->classObject()->setWeakObjCore(parentCore);
        collection->add(reverse);
        FwMain::instance().notifyNodeAttachedEvent(collection, reverse.get());
    }
}

void FwAssocObject::removeInverseAssocObject()
{
    forgetServedLinks();
    const std::shared_ptr<FwObjCore> target = linkedActiveObjCore();
    if (!target)
        return;
    const std::shared_ptr<FwNode> node = target->findInverseAssocNode(association(), toClassPos());
    if (!node)
        return;
    if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
        auto *reverse = static_cast<FwAssocObject *>(node.get());
        if (!reverse->isWeakRef())
            return;
        reverse->setWeakObjCore(nullptr);
        FwClassObject &reverseLinked = *reverse->classObject();
        reverseLinked.setWeakObjCore(nullptr);
        FwMain::instance().notifyNodeDetachedEvent(reverse, &reverseLinked);
    } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
        auto *collection = static_cast<FwAssocObjectV *>(node.get());
        const std::shared_ptr<FwObjCore> &linkCore = objCore();
        // A target linked from many parents holds many reverse links, and
        // each goes as its link does: the walk compares owners only.
        const FwAssocObjectV::Items &items = collection->items();
        const uint64_t count = items.count();
        for (uint64_t i = 0; i < count; ++i) {
            if (!items[i]->refersWeaklyTo(linkCore))
                continue;
            const std::shared_ptr<FwAssocObject> reverse = items[i];
            reverse->setWeakObjCore(nullptr);
            reverse->classObject()->setWeakObjCore(nullptr);
            collection->removeAt(static_cast<int>(i));
            FwMain::instance().notifyNodeDetachedEvent(collection, reverse.get());
            return;
        }
    }
}

uint64_t FwAssocObject::dataSize() const
{
    return FwObjCore::dataSizeBelow(this, nullptr);
}
