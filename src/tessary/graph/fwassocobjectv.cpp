#include "tessary/graph/fwassocobjectv.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"

#include "iexception.h"

#include <optional>
#include <string>
#include <utility>

namespace {

const char *const kSource = "src/tessary/fwassocobjectv";

// Most objects of a loaded graph hold a collection or two: on 64-bit targets
// one with the control block of std::make_shared asks for 192 bytes (a
// 208-byte malloc chunk, one size below the 224 of a looser layout).
static_assert(sizeof(void *) != 8 || sizeof(FwAssocObjectV) <= 176,
              "an association collection outgrows its heap block size");

// Every attach asks for the end class: a plain cast, since the schema's
// classes are all FwClass (FwAssociation::clazz gives one or null).
FwClass *endClass(FwAssociation *association, short end)
{
    return association ? static_cast<FwClass *>(association->clazz(end)) : nullptr;
}

} // namespace

FwAssocObjectV::FwAssocObjectV(IServiceCtx *serviceCtx, FwAssociation *association, short toClassPos)
    : FwNode(serviceCtx, FW_NODE_ASSOCOBJECTV, association)
{
    setAssocEnd(toClassPos);
}

FwAssocObjectV::~FwAssocObjectV()
{
    // Listeners hear of a cache not made yet as of a made one that goes with
    // this collection: cleared with the items, and cleared as it goes (the
    // stand-in's own destructor, at the point where the made cache's would
    // run). It is never shared, so it is made on the stack.
    std::optional<FwClassObjectV> standIn;
    FwClassObjectV *cache = m_classObjectV.get();
    if (!cache)
        cache = &standIn.emplace(serviceCtxPtr(), endClass(association(), toClassPos()));
    if (m_items.count() == 0)
        return;
    unlistAll();
    m_items.clear();
    cache->clearLocal();
    FwMain::instance().notifyNodeClearedEvent(this);
}

std::shared_ptr<FwAssocObjectV> FwAssocObjectV::makeShared(IServiceCtx *serviceCtx,
                                                           FwAssociation *association, short toClassPos)
{
    return std::make_shared<FwAssocObjectV>(serviceCtx, association, toClassPos);
}

void FwAssocObjectV::makeClassObjectV() const
{
    auto cache = std::make_shared<FwClassObjectV>(serviceCtxPtr(), endClass(association(), toClassPos()));
    std::vector<std::shared_ptr<FwClassObject>> linked;
    linked.reserve(m_items.count());
    for (const auto &item : m_items)
        linked.push_back(item->classObject());
    cache->addAll(linked, /*backups=*/false);
    // The cache's association collection is this node, which stays constant
    // for it: only the node's own state changes through it.
    if (const std::shared_ptr<const FwNode> self = weak_from_this().lock())
        cache->setParentAssocV(std::static_pointer_cast<FwAssocObjectV>(std::const_pointer_cast<FwNode>(self)));
    m_classObjectV = std::move(cache);
}

FwAssociation *FwAssocObjectV::association() const
{
    return static_cast<FwAssociation *>(typeEx());
}

void FwAssocObjectV::setAssociation(FwAssociation *association)
{
    setTypeEx(association);
}

void FwAssocObjectV::checkIndex(uint64_t index, uint64_t count, const char *function, int line)
{
    if (index >= count)
        throw IException(IEX_BAD_INDEX, kSource, line, function, std::string());
}

std::shared_ptr<FwAssocObject> FwAssocObjectV::Attach(const std::shared_ptr<FwClassObject> &classObject,
                                                      const std::shared_ptr<FwObjCore> &linkCore)
{
    return AttachAt(size(), classObject, linkCore);
}

std::shared_ptr<FwAssocObject> FwAssocObjectV::AttachAt(uint64_t index,
                                                        const std::shared_ptr<FwClassObject> &classObject,
                                                        const std::shared_ptr<FwObjCore> &linkCore)
{
    // The index is checked before anything is attached or raised, so that a
    // refused call leaves the graph and its views as they were.
    if (index > size())
        throw IException(IEX_INTERNAL, "src/fwvector", __LINE__,
                         fwvector_traits<std::shared_ptr<FwAssocObject>, uint64_t>::insertName(),
                         "bad index");
    if (!classObject)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObjectV::AttachAt", "Object is null");
    if (classObject->serviceCtxPtr() != serviceCtxPtr())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObjectV::AttachAt",
                         "IAssocObjectV and ICLassObject must have the same service context");
    if (const std::shared_ptr<FwObjCore> core = classObject->objCore()) {
        FwClass *end = endClass(association(), toClassPos());
        if (!end || end->parentFrom(core->typeEx()) == -1)
            throw IException(IEX_INTERNAL, kSource, __LINE__, "FwAssocObjectV::AttachAt",
                             "attached Object must have the same type or a sub type of the "
                             "IAssocObjectV");
    }

    auto link = FwAssocObject::makeShared(serviceCtxPtr(), association(), toClassPos());
    link->setParentId(m_parentId);
    link->m_parentObjCore = m_parentObjCore;
    link->permScopeItems() = permScopeItems();
    link->attach(classObject, linkCore);

    m_items.insert(index, link);
    listed(*link, +1);
    if (m_classObjectV)
        m_classObjectV->insert(index, link->classObject());
    FwMain::instance().notifyNodeAttachedEvent(this, link.get());
    return link;
}

void FwAssocObjectV::Detach(uint64_t index)
{
    checkIndex(index, size(), "FwAssocObjectV::Detach", __LINE__);
    const std::shared_ptr<FwAssocObject> link = m_items[index];
    if (link->isWeakRef())
        return;
    link->Detach(true);
    FwMain::instance().notifyNodeDetachedEvent(this, link.get());
    // The links detached on the way live below the link core, so the item
    // normally still stands at `index`; look it up again all the same.
    uint64_t at = index;
    if (at >= m_items.count() || m_items[at] != link) {
        at = 0;
        while (at < m_items.count() && m_items[at] != link)
            ++at;
    }
    if (at < m_items.count()) {
        listed(*link, -1);
        m_items.remove(at);
        if (m_classObjectV)
            m_classObjectV->m_items.remove(at);
    }
    if (link->backupObjCore())
        addBackup(link);
}

void FwAssocObjectV::add(const std::shared_ptr<FwAssocObject> &assocObject)
{
    m_items.insert(m_items.count(), assocObject);
    listed(*assocObject, +1);
    if (m_classObjectV)
        m_classObjectV->add(assocObject->classObject());
    assocObject->setParentId(m_parentId);
    assocObject->setParentObjCore(parentObjCore());
}

void FwAssocObjectV::addBackup(const std::shared_ptr<FwAssocObject> &assocObject)
{
    m_backups.insert(m_backups.count(), assocObject);
    assocObject->setParentId(m_parentId);
}

std::shared_ptr<FwAssocObject> FwAssocObjectV::at(uint64_t index) const
{
    checkIndex(index, size(), "FwAssocObjectV::at", __LINE__);
    return m_items[index];
}

uint64_t FwAssocObjectV::indexOf(const std::shared_ptr<FwAssocObject> &assocObject) const
{
    if (!assocObject)
        return npos;
    const FwObjCore *core = assocObject->activeObjCore().get();
    for (uint64_t i = 0; i < m_items.count(); ++i)
        if (m_items[i]->activeObjCore().get() == core)
            return i;
    return npos;
}

void FwAssocObjectV::removeAt(int index)
{
    if (index < 0)
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwAssocObjectV::removeAt", std::string());
    checkIndex(static_cast<uint64_t>(index), size(), "FwAssocObjectV::removeAt", __LINE__);
    // The removed item is kept until both lists have their new shape.
    const std::shared_ptr<FwAssocObject> removed = m_items[index];
    listed(*removed, -1);
    m_items.remove(index);
    if (m_classObjectV)
        m_classObjectV->m_items.remove(index);
}

void FwAssocObjectV::removeBackupAt(int index)
{
    if (index < 0)
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwAssocObjectV::removeBackupAt",
                         std::string());
    checkIndex(static_cast<uint64_t>(index), backupSize(), "FwAssocObjectV::removeBackupAt", __LINE__);
    m_backups.remove(index);
}

void FwAssocObjectV::clear()
{
    unlistAll();
    m_items.clear();
    // Listeners hear of the cache cleared whether it was made or not: one
    // not made yet is made here, empty.
    classObjectV()->clearLocal();
    FwMain::instance().notifyNodeClearedEvent(this);
}

void FwAssocObjectV::swap(uint64_t first, uint64_t second, bool both)
{
    std::swap(m_items[first], m_items[second]);
    if (both && m_classObjectV)
        m_classObjectV->swap(first, second, false);
}

void FwAssocObjectV::listed(FwAssocObject &item, int delta)
{
    item.addListing(delta);
    if (m_reverseStamp != FwObject::listedWeakStamp() || !item.isWeakRef())
        return;
    if (delta > 0)
        ++m_reverseItems;
    else if (m_reverseItems > 0)
        --m_reverseItems;
}

void FwAssocObjectV::unlistAll()
{
    for (const auto &item : m_items)
        item->addListing(-1);
    m_reverseItems = 0;
}

bool FwAssocObjectV::mayHoldReverseItems() const
{
    const uint64_t stamp = FwObject::listedWeakStamp();
    if (m_reverseStamp != stamp) {
        m_reverseItems = 0;
        for (const auto &item : m_items)
            if (item->isWeakRef())
                ++m_reverseItems;
        m_reverseStamp = stamp;
    }
    return m_reverseItems > 0;
}

bool FwAssocObjectV::mayHoldForwardItems() const
{
    mayHoldReverseItems(); // brings the count of reverse items up to date
    return m_items.count() > m_reverseItems;
}

void FwAssocObjectV::setParentId(int64_t parentId)
{
    // Items join with the collection's id (AttachAt, add); only a record's
    // items keep ids of their own (addAll), so only then are they walked
    // for an unchanged id.
    if (parentId == m_parentId && m_itemsCarryParentId)
        return;
    m_parentId = parentId;
    for (const auto &item : m_items)
        item->setParentId(parentId);
    m_itemsCarryParentId = true;
}

uint64_t FwAssocObjectV::dataSize() const
{
    return FwObjCore::dataSizeBelow(this, nullptr);
}

bool FwAssocObjectV::updated() const
{
    if (m_backups.count() > 0)
        return true;
    for (const auto &item : m_items)
        if (item->updated())
            return true;
    return false;
}
