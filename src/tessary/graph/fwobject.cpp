/*
 * Binds a graph node to the core that holds its object's data and passes reads and writes on to
 * that core. The own core comes first, then the weak one while it lives; accessors that need a
 * core get it from requireCore, which throws when there is neither. Binding a core also ties the
 * graph together: the core's sub-association nodes take its id as parent id, and the node becomes
 * its main referencer. Permission scope items travel one level down, from this node to the
 * sub-association nodes, and are taken back by walking the same candidates. Backup cores sit in a
 * separate block that exists only while one is kept.
 */
#include "tessary/graph/fwobject.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/schema/fwfield.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"

#include "cmtext.h"
#include "iexception.h"

namespace {

const char *const kSource = "src/tessary/fwobject";

// The scope items a permission entry passes down one level: the entry when
// it iterates, its parent when it is an end-class item whose parent
// iterates, then its sub items in order.
std::vector<FwScopeItem *> passedDownCandidates(IScopeItem *entry)
{
    std::vector<FwScopeItem *> candidates;
    FwScopeItem *item = FwNode::asFwScopeItem(entry);
    if (!item)
        return candidates;
    if (item->iterate())
        candidates.push_back(item);
    // Offering the iterating parent again lets the same association be followed one more level
    // down, instead of ending at the end-class item's own sub items.
    if (item->scopeItemType() == SIT_ENDCLASS) {
        FwScopeItem *parent = item->parent();
        if (parent && parent->iterate())
            candidates.push_back(parent);
    }
    const int count = item->subScopeItemCount();
    for (int i = 0; i < count; ++i)
        if (FwScopeItem *sub = FwNode::asFwScopeItem(item->subScopeItem(i).get()))
            candidates.push_back(sub);
    return candidates;
}

// The type alone is not enough: an association that joins a class to itself has the same type in
// both directions, and only the end tells its two sub nodes apart.
bool coversNode(const FwScopeItem *candidate, const FwNode *node)
{
    return candidate->typeEx() == node->typeEx() && candidate->toClassPos() == FwNode::assocEnd(node);
}

} // namespace

FwObject::FwObject(IServiceCtx *serviceCtx, char nodeType, FwTypeEx *typeEx)
    : FwNode(serviceCtx, nodeType, typeEx)
{
}

FwObject::~FwObject()
{
    if (m_backups)
        m_backups->objCore.reset();
    m_weakObjCore.reset();
    m_objCore.reset();
}

std::shared_ptr<FwObjCore> FwObject::activeObjCore() const
{
    if (m_objCore)
        return m_objCore;
    return m_weakObjCore.lock();
}

// Both counters are shared by the objects of all graphs, so a change in one graph also makes
// caches of another look stale. That costs them a rebuild, not a wrong answer.
std::atomic<uint64_t> FwObject::s_shownBindingStamp{1};
std::atomic<uint64_t> FwObject::s_listedWeakStamp{1};

void FwObject::setObjCore(const std::shared_ptr<FwObjCore> &core)
{
    // The stamp moves even when the same core is bound again or the core is cleared, since it only
    // says that a look-up may be out of date.
    noteBindingChange();
    m_objCore = core;
    if (!core)
        return;
    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i)
        FwNode::setNodeParentId(core->subAssocNode(i).get(), core->id());
    // A weak reference to this node, without taking a share of it; a node
    // no shared pointer holds has none.
    std::weak_ptr<FwNode> self = weak_from_this();
    // In a constructor the weak self reference is still expired, so binding a core has to wait
    // until a shared pointer owns the node. When this throws, the core is bound and the parent ids
    // are set, but its main referencer is unchanged.
    if (self.expired())
        throw std::bad_weak_ptr();
    core->setMainReferencer(std::move(self));
}

void FwObject::setWeakObjCore(const std::shared_ptr<FwObjCore> &core)
{
    // The own core stays as it is and keeps hiding the weak one in activeObjCore until it is
    // unbound. The weak core's main referencer is left alone too, because that remains the node
    // that owns it.
    noteBindingChange();
    if (listed())
        s_listedWeakStamp.fetch_add(1, std::memory_order_relaxed);
    m_weakObjCore = core;
}

void FwObject::setBackupObjCore(const std::shared_ptr<FwObjCore> &core)
{
    // Clearing does not go through backupsForWriting, which would allocate the block only to empty
    // it. No stamp moves here, as a backup is not part of the active core.
    if (core) {
        backupsForWriting().objCore = core;
    } else if (m_backups) {
        m_backups->objCore.reset();
        dropEmptyBackups();
    }
    if (!core)
        return;
    // Sub nodes of the backup point to the backup's id, which can differ from the id of the core
    // now bound.
    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i)
        FwNode::setNodeParentId(core->subAssocNode(i).get(), core->id());
}

bool FwObject::isNull() const
{
    // Tests the pointers without taking a share of the core.
    return !m_objCore && m_weakObjCore.expired();
}

// Looks at the weak reference alone, so it can be true for a node that also owns a core, although
// activeObjCore then gives the own one.
bool FwObject::isWeakRef() const
{
    return !m_weakObjCore.expired();
}

FwObjCore *FwObject::requireCore(const char *function) const
{
    if (m_objCore)
        return m_objCore.get();
    // The weak core lives at least as long as the owner that holds it; the
    // graph is used by one thread, so the plain pointer stays valid for the
    // call.
    if (auto weak = m_weakObjCore.lock())
        return weak.get();
    throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Object is null");
}

std::shared_ptr<FwNode> FwObject::mainReferencer() const
{
    return requireCore("FwObject::mainReferencer")->mainReferencer();
}

int64_t FwObject::id() const
{
    return requireCore("FwObject::id")->id();
}

int FwObject::userOwnerId() const
{
    return requireCore("FwObject::userOwnerId")->userOwnerId();
}

int FwObject::groupOwnerId() const
{
    return requireCore("FwObject::groupOwnerId")->groupOwnerId();
}

void FwObject::setGroupOwnerId(int groupOwnerId)
{
    requireCore("FwObject::setGroupOwnerId")->setGroupOwnerId(groupOwnerId);
}

IVariantEx FwObject::userData() const
{
    return requireCore("FwObject::userData")->userData();
}

void FwObject::setUserData(const IVariantEx &userData, std::shared_ptr<void> owner)
{
    requireCore("FwObject::setUserData")->setUserData(userData, std::move(owner));
}

IDateTime FwObject::validFrom() const
{
    return requireCore("FwObject::validFrom")->validFrom();
}

IDateTime FwObject::validUntil() const
{
    return requireCore("FwObject::validUntil")->validUntil();
}

IDateTime FwObject::updateTS() const
{
    return requireCore("FwObject::updateTS")->updateTS();
}

bool FwObject::setValidFrom(IDateTime validFrom)
{
    return requireCore("FwObject::setValidFrom")->setValidFrom(validFrom);
}

bool FwObject::setValidUntil(IDateTime validUntil)
{
    return requireCore("FwObject::setValidUntil")->setValidUntil(validUntil);
}

const IVariantEx &FwObject::valueByPos(int pos) const
{
    return requireCore("FwObject::valueByPos")->value(pos);
}

bool FwObject::setValueByPos(int pos, const IVariantEx &value)
{
    return requireCore("FwObject::setValueByPos")->setValue(pos, value);
}

namespace {

// Turns a type id into an attribute position of the core. A core without a type fails just like an
// unknown type id, and the caller hands in its name and line so that the exception points to the
// accessor.
int fieldPosition(const FwObjCore *core, int64_t typeId, const char *function, int line)
{
    IField *field = core->typeEx() ? core->typeEx()->findFieldByTypeId(typeId) : nullptr;
    if (!field)
        throw IException(IEX_INTERNAL, kSource, line, function,
                         "Field with type id " + LongToStringF(typeId, false) + " was not found",
                         {IVariant(static_cast<long long>(typeId))});
    // Positions count inherited fields as well, which matches the numbering of the core's
    // attributes.
    return field->positionAll();
}

} // namespace

const IVariantEx &FwObject::valueByTypeId(int64_t typeId) const
{
    const FwObjCore *core = requireCore("FwObject::valueByTypeId");
    return core->value(fieldPosition(core, typeId, "FwObject::valueByTypeId", __LINE__));
}

bool FwObject::setValueByTypeId(int64_t typeId, const IVariantEx &value)
{
    FwObjCore *core = requireCore("FwObject::setValueByTypeId");
    return core->setValue(fieldPosition(core, typeId, "FwObject::setValueByTypeId", __LINE__), value);
}

std::shared_ptr<IAttrHistList> FwObject::attrHistList(int pos) const
{
    return requireCore("FwObject::attrHistList")->attribute(pos)->attrHistList();
}

int FwObject::subAssocNodeCount() const
{
    return requireCore("FwObject::subAssocNodeCount")->subAssocNodeCount();
}

std::shared_ptr<FwNode> FwObject::subAssocNodeByPos(int index) const
{
    return requireCore("FwObject::subAssocNodeByPos")->subAssocNode(index);
}

std::shared_ptr<FwNode> FwObject::subAssocNodeByTypeId(int64_t typeId, short end) const
{
    const FwObjCore *core = requireCore("FwObject::subAssocNodeByTypeId");
    IAssociation *association = core->typeEx() ? core->typeEx()->findAssociationByTypeId(typeId) : nullptr;
    if (!association || (end != 0 && end != 1))
        return {};
    const int slot = association->positionAll(end);
    // Checking the slot here turns an association that the type does not take part in into an
    // empty pointer, where subAssocNode would throw for the bad index.
    if (slot < 0 || slot >= core->subAssocNodeCount())
        return {};
    return core->subAssocNode(slot);
}

bool FwObject::hasFieldPerm(int64_t typeId, IFieldPerm perm) const
{
    if (permScopeItems().empty() || !typeEx())
        return false;
    const FwTypeEx *lookIn = typeEx();
    // The instance class can have fields that the node's declared class lacks, so the field is
    // looked up there. The kind handed to the scope items below still comes from the node's own
    // type.
    if (nodeType() == FW_NODE_CLASSOBJECT) {
        auto self = std::static_pointer_cast<const FwClassObject>(shared_from_this());
        lookIn = self->instanceClass();
    }
    if (!lookIn)
        return false;
    // A null look-up result stays null through the cast, so one test covers both an unknown type
    // id and a field of another kind.
    auto *field = dynamic_cast<FwField *>(lookIn->findFieldByTypeId(typeId));
    if (!field)
        return false;
    const ISchemaType kind = typeEx()->fwType();
    // Grants add up: the first item that allows the access decides, and no later item can withdraw
    // it.
    for (IScopeItem *entry : permScopeItems()) {
        FwScopeItem *item = asFwScopeItem(entry);
        if (item && item->hasFieldPerm(perm, field, kind))
            return true;
    }
    return false;
}

void FwObject::forwardPermissionsToSubNodesLoc(std::span<IScopeItem *const> items)
{
    if (items.empty())
        return;
    // The local shared pointer keeps the core alive while the lists of its sub nodes change.
    if (const std::shared_ptr<FwObjCore> core = activeObjCore())
        forwardPermissionsToSubNodesOf(*core, items);
}

void FwObject::forwardPermissionsToSubNodesOf(const FwObjCore &core, std::span<IScopeItem *const> items)
{
    if (items.empty())
        return;
    // The list may be one of the sub nodes' own lists; work on a copy.
    const std::vector<IScopeItem *> entries(items.begin(), items.end());
    const int count = core.subAssocNodeCount();
    // Entries are the outer loop, so a sub node receives its items in the order of the list. If
    // two entries lead to the same candidate, the second pass finds its id present and the node
    // keeps one copy.
    for (IScopeItem *entry : entries) {
        const std::vector<FwScopeItem *> candidates = passedDownCandidates(entry);
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<FwNode> node = core.subAssocNode(i);
            if (!node)
                continue;
            for (FwScopeItem *candidate : candidates)
                if (coversNode(candidate, node.get()))
                    appendScopeItemUnique(node->permScopeItems(), candidate);
        }
    }
}

void FwObject::removePermissionsFromSubNodesLoc(std::span<IScopeItem *const> items)
{
    const std::shared_ptr<FwObjCore> core = activeObjCore();
    if (!core)
        return;
    // Removing shifts the pointers inside a sub node's list, and the given items may be that very
    // list, hence the copy.
    const std::vector<IScopeItem *> entries(items.begin(), items.end());
    const int count = core->subAssocNodeCount();
    for (IScopeItem *entry : entries) {
        const std::vector<FwScopeItem *> candidates = passedDownCandidates(entry);
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (!node)
                continue;
            // There is no count of how many entries passed a candidate down. One removal takes it
            // away, even if an entry that remains on this node leads to it as well; forwarding
            // that entry again restores it.
            for (FwScopeItem *candidate : candidates)
                if (coversNode(candidate, node.get()))
                    removeFirstScopeItemId(node->permScopeItems(), candidate->id());
        }
    }
}

bool FwObject::updated() const
{
    // Only the own core is asked, because changes in a weak core count at its owner. A core with
    // id -7, for example, is new and counts as updated even if no field was set.
    if (m_objCore && (m_objCore->id() < 0 || m_objCore->fieldsUpdated()))
        return true;
    // The block may exist only for a link's target cores, so its presence alone does not make the
    // object updated.
    return m_backups && m_backups->objCore != nullptr;
}

// The reference holds only until dropEmptyBackups frees the block, so set a core through it before
// anything can clean up.
FwObject::Backups &FwObject::backupsForWriting()
{
    if (!m_backups)
        m_backups = std::make_unique<Backups>();
    return *m_backups;
}

void FwObject::dropEmptyBackups()
{
    // All three cores must be gone; clearing the object's backup therefore leaves a link's kept
    // target cores in place.
    if (m_backups && !m_backups->objCore && !m_backups->classObjCore && m_backups->weakClassObjCore.expired())
        m_backups.reset();
}

uint64_t FwObject::dataSize() const
{
    return m_objCore ? m_objCore->dataSize() : 0;
}
