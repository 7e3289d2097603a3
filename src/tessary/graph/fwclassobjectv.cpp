/*
 * Keeps an ordered list of class object nodes, and beside it the removed nodes that still carry a
 * backup core. The list works in two ways: on its own, or tied to a parent association collection,
 * in which case inserting, deleting and clearing are handed to that collection. The lower-case
 * list operations, apart from clear and swap, touch only this list or its backups and raise no
 * event. Nodes are compared by the core they are bound to, not by their own address.
 */
#include "tessary/graph/fwclassobjectv.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"

#include <utility>

namespace {

const char *const kSource = "src/tessary/fwclassobjectv";

} // namespace

FwClassObjectV::FwClassObjectV(IServiceCtx *serviceCtx, FwClass *clazz)
    : FwNode(serviceCtx, FW_NODE_CLASSOBJECTV, clazz)
{
}

// The items go first, so a listener to the cleared event finds the list already empty.
FwClassObjectV::~FwClassObjectV()
{
    m_items.clear();
    FwMain::instance().notifyNodeClearedEvent(this);
}

std::shared_ptr<FwClassObjectV> FwClassObjectV::Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                       FwClass *clazz)
{
    return std::make_shared<FwClassObjectV>(serviceCtx.get(), clazz);
}

std::shared_ptr<FwClassObjectV> FwClassObjectV::Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                       int64_t typeId)
{
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    // A missing service, a missing root package, an unknown id and a result that is not an FwClass
    // all end as null here and share one error.
    auto *clazz = root ? dynamic_cast<FwClass *>(root->findClassByTypeId(typeId)) : nullptr;
    if (!clazz)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwClassObjectV::Create",
                         "Class with type id " + LongToStringF(typeId, false) + " was not found",
                         {IVariant(static_cast<long long>(typeId))});
    return Create(serviceCtx, clazz);
}

FwClass *FwClassObjectV::clazz() const
{
    return static_cast<FwClass *>(typeEx());
}

void FwClassObjectV::setClass(FwClass *clazz)
{
    setTypeEx(clazz);
}

// An empty list refuses even index 0, so this check does not suit an insert position, where index
// == count is valid. The caller passes its own line and function for the exception.
void FwClassObjectV::checkIndex(uint64_t index, uint64_t count, const char *function, int line)
{
    if (index >= count)
        throw IException(IEX_BAD_INDEX, kSource, line, function, std::string());
}

std::shared_ptr<FwClassObject> FwClassObjectV::Add(const std::shared_ptr<FwClassObject> &classObject)
{
    return Insert(size(), classObject);
}

// The node passed in is not itself put in the list: a new node of the list's class is bound to the
// same core, so both then show one object. The object's class must be the list's class or derive
// from it.
std::shared_ptr<FwClassObject> FwClassObjectV::Insert(uint64_t index,
                                                      const std::shared_ptr<FwClassObject> &classObject)
{
    if (!classObject)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwClassObjectV::Insert", "Object is null");
    FwClass *own = clazz();
    FwClass *other = classObject->clazz();
    if (!own || !other || own->parentFrom(other) == -1)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwClassObjectV::Insert",
                         (own ? own->name() : std::string()) + " must be at least a parent class of " +
                             (other ? other->name() : std::string()));
    // The index is checked before anything is bound, attached or raised, so
    // that a refused insert leaves the graph as it was. The error is the one
    // of the list that would refuse it: the association collection's for a
    // cache.
    const std::shared_ptr<FwAssocObjectV> assocV = parentAssocV();
    // With three items, index 3 appends and index 4 throws.
    if (index > size())
        throw IException(IEX_INTERNAL, "src/fwvector", __LINE__,
                         assocV ? fwvector_traits<std::shared_ptr<FwAssocObject>, uint64_t>::insertName()
                                : fwvector_traits<std::shared_ptr<FwClassObject>, uint64_t>::insertName(),
                         "bad index");

    auto node = std::make_shared<FwClassObject>(serviceCtxPtr(), own);
    node->setObjCore(classObject->objCore());

    if (assocV)
        return assocV->AttachAt(index, node, nullptr)->classObject();

    m_items.insert(index, node);
    FwMain::instance().notifyNodeInsertedEvent(this, node.get());
    // The new node takes over the list's permission items before forwarding, since it passes on
    // what it holds itself.
    node->permScopeItems() = permScopeItems();
    node->forwardPermissionsToSubNodes();
    return node;
}

void FwClassObjectV::Delete(uint64_t index)
{
    checkIndex(index, size(), "FwClassObjectV::Delete", __LINE__);
    const std::shared_ptr<FwClassObject> item = m_items[index];

    if (const std::shared_ptr<FwAssocObjectV> assocV = parentAssocV()) {
        // The core is fetched before the detach, and only a stored one (id above 0) is kept as the
        // item's backup.
        const std::shared_ptr<FwObjCore> core = item->objCore();
        assocV->Detach(index);
        if (core && core->id() > 0)
            item->setBackupObjCore(core);
        return;
    }

    // This has to come before the item's Delete, which unbinds the core and with it the negative
    // id that marks a new object.
    if (!item->isNull() && item->id() < 0) {
        item->removePermissionsFromSubNodes();
        item->permScopeItems().clear();
    }
    // This throws for an object that may not be deleted; the item then stays in the list and no
    // deleted event is raised.
    item->Delete();
    m_items.remove(index);
    FwMain::instance().notifyNodeDeletedEvent(this, item.get());
    // An object with id 17 leaves a backup core and is remembered here; a new one with id -3
    // leaves none and is dropped.
    if (item->backupObjCore())
        m_backups.insert(m_backups.count(), item);
}

void FwClassObjectV::DeleteTree(uint64_t index, const std::shared_ptr<IScope> &scope)
{
    checkIndex(index, size(), "FwClassObjectV::DeleteTree", __LINE__);
    if (scope)
        checkNodeScopeCompatibility(shared_from_this(),
                                    std::dynamic_pointer_cast<FwScopeItem>(scope->rootScopeItem()));
    const std::shared_ptr<FwClassObject> item = m_items[index];
    if (item->objCore())
        item->DeleteTree(scope);
    // Without a parent collection the item is already unbound by the tree walk, so its own Delete
    // does nothing more; what remains is the removal, the event and the backup entry.
    Delete(index);
}

void FwClassObjectV::add(const std::shared_ptr<FwClassObject> &classObject)
{
    m_items.insert(m_items.count(), classObject);
}

void FwClassObjectV::addBackup(const std::shared_ptr<FwClassObject> &classObject)
{
    m_backups.insert(m_backups.count(), classObject);
}

void FwClassObjectV::insert(uint64_t index, const std::shared_ptr<FwClassObject> &classObject)
{
    m_items.insert(index, classObject);
}

std::shared_ptr<FwClassObject> FwClassObjectV::at(uint64_t index) const
{
    checkIndex(index, size(), "FwClassObjectV::at", __LINE__);
    return m_items[index];
}

// Finds another node over the same object too, such as the one handed to Insert. The first match
// wins.
uint64_t FwClassObjectV::indexOf(const std::shared_ptr<FwClassObject> &classObject) const
{
    if (!classObject)
        return npos;
    const FwObjCore *core = classObject->activeObjCore().get();
    for (uint64_t i = 0; i < m_items.count(); ++i)
        if (m_items[i]->activeObjCore().get() == core)
            return i;
    return npos;
}

void FwClassObjectV::removeAt(uint64_t index)
{
    checkIndex(index, size(), "FwClassObjectV::removeAt", __LINE__);
    m_items.remove(index);
}

void FwClassObjectV::removeBackupAt(uint64_t index)
{
    checkIndex(index, backupSize(), "FwClassObjectV::removeBackupAt", __LINE__);
    m_backups.remove(index);
}

void FwClassObjectV::clear()
{
    if (const std::shared_ptr<FwAssocObjectV> assocV = parentAssocV()) {
        assocV->clear();
        return;
    }
    clearLocal();
}

// The backups stay, so a list that had stored objects deleted still counts as updated after
// clearing.
void FwClassObjectV::clearLocal()
{
    m_items.clear();
    FwMain::instance().notifyNodeClearedEvent(this);
}

// The caller keeps both positions below size(). With `both` false the exchange stays in this list;
// otherwise a parent collection is asked to follow.
void FwClassObjectV::swap(uint64_t first, uint64_t second, bool both)
{
    std::swap(m_items[first], m_items[second]);
    if (!both)
        return;
    if (const std::shared_ptr<FwAssocObjectV> assocV = parentAssocV())
        assocV->swap(first, second, false);
}

uint64_t FwClassObjectV::dataSize() const
{
    return FwObjCore::dataSizeBelow(this, nullptr);
}

bool FwClassObjectV::updated() const
{
    // A remembered deletion is a change even when no remaining item was touched.
    if (m_backups.count() > 0)
        return true;
    for (const auto &item : m_items)
        if (item->updated())
            return true;
    return false;
}
