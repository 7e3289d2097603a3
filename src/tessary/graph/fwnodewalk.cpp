// The whole-graph walks of FwNode that change a graph in place or visit it:
// owner groups, schema references, rollback, the visiting walk and the node
// permission question, with the INode facade forwards.
//
// Each walk takes nodes from one explicit work list (a queue where the walk
// is breadth first, a stack where it is depth first) and remembers the
// nodes it has handled: a core held strongly by two nodes hands out the
// same sub nodes twice, and graphs whose strong links form a cycle would
// otherwise never end. Weak references are not followed to the core they
// refer to; that core is handled at the node that owns it.

#include "tessary/graph/fwnode.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/scope/iscope.h"
#include "tessary/runtime/iservicectx.h"

#include "iexception.h"

#include <deque>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using NodeQueue = std::deque<std::shared_ptr<FwNode>>;

// The nodes a walk has handled. They are held until the walk ends, so that
// no node made meanwhile can take the address of one that went, and they
// are let go in the order they were handled, so that the events of nodes
// that go with them come in a fixed order.
class HandledNodes {
public:
    /// False when `node` was handled before.
    bool insert(const std::shared_ptr<FwNode> &node)
    {
        if (!m_seen.insert(node.get()).second)
            return false;
        m_held.push_back(node);
        return true;
    }

private:
    std::unordered_set<const FwNode *> m_seen;  // for the look-up
    std::vector<std::shared_ptr<FwNode>> m_held; // in the order handled
};

// The sub nodes of `core` in index order, appended to `queue`.
void pushSubNodes(const std::shared_ptr<FwObjCore> &core, NodeQueue &queue)
{
    if (!core)
        return;
    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i)
        if (std::shared_ptr<FwNode> node = core->subAssocNode(i))
            queue.push_back(std::move(node));
}

// Rolls one class object back. A core that was there or comes back from the
// backup has its attribute values rolled back, its sub nodes listed and the
// object's changed event raised.
void rollbackClassObject(FwClassObject *object, NodeQueue &queue)
{
    const std::shared_ptr<FwObjCore> core = object->objCore();
    const std::shared_ptr<FwObjCore> backup = object->backupObjCore();
    if (core && core->id() < 0)
        object->Delete();
    if (backup) {
        object->setObjCore(backup);
        object->setBackupObjCore(nullptr);
    }
    if (!core && !backup)
        return;
    if (const std::shared_ptr<FwObjCore> now = object->objCore()) {
        now->rollbackFields();
        pushSubNodes(now, queue);
    }
    FwMain::instance().notifyNodeChangedEvent(object);
}

// Rolls one association object back: a new link is cut, a cut or re-pointed
// stored link gets its link core and its former target back, and the link
// core's attribute values are rolled back. The linked class object is not
// rolled back itself; the sub nodes of its core are listed.
void rollbackAssocObject(FwAssocObject *link, NodeQueue &queue)
{
    const std::shared_ptr<FwClassObject> target = link->classObject();
    const std::shared_ptr<FwObjCore> backup = link->backupObjCore();
    const std::shared_ptr<FwObjCore> backupTarget = link->backupClassObjCore();
    const std::shared_ptr<FwObjCore> backupWeakTarget = link->backupWeakClassObjCore();

    if (const std::shared_ptr<FwObjCore> core = link->objCore(); core && core->id() < 0)
        link->Detach(true);

    if (backupTarget || backupWeakTarget) {
        if (backup) {
            link->setObjCore(backup);
            link->setBackupObjCore(nullptr);
        }
        // A re-pointed link still leads to its new target, which holds a
        // reverse association object for it; that goes before the former
        // target comes back.
        if (target->activeObjCore())
            link->removeInverseAssocObject();
        if (backupTarget) {
            target->setWeakObjCore(nullptr);
            target->setObjCore(backupTarget);
            link->setBackupClassObjCore(nullptr);
        } else {
            target->setObjCore(nullptr);
            target->setWeakObjCore(backupWeakTarget);
            link->setBackupWeakClassObjCore(nullptr);
        }
        target->setBackupObjCore(nullptr);
        // The link leads to its target as read again; only a changed owner
        // group, which rollback leaves, still counts as a change.
        if (const std::shared_ptr<FwObjCore> core = link->objCore())
            core->setBuiltInFieldsUpdated(core->groupOwnerId() != core->backupGroupOwnerId());
        link->addInverseAssocObject();
        FwMain::instance().notifyNodeAttachedEvent(link, target.get());
    }

    if (const std::shared_ptr<FwObjCore> core = link->objCore()) {
        core->rollbackFields();
        pushSubNodes(core, queue);
        FwMain::instance().notifyNodeChangedEvent(link);
    }
    pushSubNodes(target->objCore(), queue);
}

// The type with the type id of `type` in `root`; null when there is none.
FwTypeEx *findType(IPackage *root, const FwTypeEx *type)
{
    if (!root || !type)
        return nullptr;
    return dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(type->typeId()));
}

// Re-points a core's type and the fields of the file infos it holds; false
// when the new schema lacks one of them.
bool relinkCore(FwObjCore *core, IPackage *root)
{
    FwTypeEx *type = findType(root, core->typeEx());
    if (!type)
        return false;
    core->setTypeEx(type);
    const int count = core->attrCount();
    for (int pos = 0; pos < count; ++pos) {
        const IVariantEx &value = core->value(pos);
        if (value.type() != IV_FILEINFO)
            continue;
        const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo();
        if (!fileInfo || !fileInfo->field())
            continue;
        auto *field = dynamic_cast<FwField *>(root->findFieldByTypeId(fileInfo->field()->typeId()));
        if (!field)
            return false;
        fileInfo->setField(field);
    }
    return true;
}

std::shared_ptr<FwNode> requireNode(const std::shared_ptr<FwNode> &node, const char *function)
{
    if (!node)
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, function, "Object is null");
    return node;
}

} // namespace

void FwNode::setGroupOwnerIdRecursive(int groupOwnerId, const std::shared_ptr<IScope> &scope)
{
    const std::shared_ptr<FwNode> self = shared_from_this();
    const std::shared_ptr<FwScopeItem> rootItem =
        scope ? std::dynamic_pointer_cast<FwScopeItem>(scope->rootScopeItem()) : nullptr;
    if (rootItem)
        checkNodeScopeCompatibility(self, rootItem);

    NodeQueue nodes{self};
    std::deque<std::shared_ptr<FwScopeItem>> items{rootItem};
    HandledNodes visited;
    while (!nodes.empty()) {
        const std::shared_ptr<FwNode> node = std::move(nodes.front());
        const std::shared_ptr<FwScopeItem> item = std::move(items.front());
        nodes.pop_front();
        items.pop_front();
        if (!visited.insert(node))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            const std::shared_ptr<FwObjCore> core = static_cast<FwClassObject *>(node.get())->objCore();
            const std::shared_ptr<FwScopeItem> classItem = item ? item->getClassScopeItem() : nullptr;
            if (!core || (item && !classItem))
                break;
            core->setGroupOwnerId(groupOwnerId);
            expandSubNodes(core, classItem, nodes, items);
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            for (const auto &object : static_cast<FwClassObjectV *>(node.get())->items()) {
                nodes.push_back(object);
                items.push_back(item);
            }
            break;
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node.get());
            if (const std::shared_ptr<FwObjCore> core = link->objCore()) {
                core->setGroupOwnerId(groupOwnerId);
                expandSubNodes(core, item, nodes, items);
            }
            nodes.push_back(link->classObject());
            items.push_back(item);
            break;
        }
        case FW_NODE_ASSOCOBJECTV:
            for (const auto &link : static_cast<FwAssocObjectV *>(node.get())->items()) {
                nodes.push_back(link);
                items.push_back(item);
            }
            break;
        default:
            break;
        }
    }
}

bool FwNode::relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    if (!serviceCtx)
        return false;
    IPackage *root = serviceCtx->rootPackage();
    std::vector<FwNode *> stack{this};
    std::unordered_set<const FwNode *> visited;
    std::unordered_set<const FwObjCore *> relinkedCores;
    std::unordered_set<const FwScopeItem *> relinkedItems;

    // Re-points a core once and lists its sub nodes.
    auto relinkCoreAndPush = [&](const std::shared_ptr<FwObjCore> &core) {
        if (!core)
            return true;
        if (relinkedCores.insert(core.get()).second && !relinkCore(core.get(), root))
            return false;
        const int count = core->subAssocNodeCount();
        for (int i = 0; i < count; ++i)
            if (const std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                stack.push_back(sub.get());
        return true;
    };

    while (!stack.empty()) {
        FwNode *node = stack.back();
        stack.pop_back();
        if (!visited.insert(node).second)
            continue;
        node->setServiceCtx(serviceCtx.get());
        FwTypeEx *type = findType(root, node->typeEx());
        if (!type)
            return false;
        node->setTypeEx(type);
        for (IScopeItem *entry : node->permScopeItems()) {
            FwScopeItem *item = asFwScopeItem(entry);
            if (item && relinkedItems.insert(item).second)
                item->relinkSchemaReferences(serviceCtx);
        }

        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node);
            if (!relinkCoreAndPush(object->objCore()) || !relinkCoreAndPush(object->backupObjCore()))
                return false;
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *collection = static_cast<FwClassObjectV *>(node);
            for (const auto &item : collection->items())
                stack.push_back(item.get());
            for (const auto &item : collection->backups())
                stack.push_back(item.get());
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node);
            auto *association = dynamic_cast<FwTypeEx *>(root->findAssociationByTypeId(type->typeId()));
            if (!association)
                return false;
            link->setTypeEx(association);
            // The former target of a cut or re-pointed link comes back on
            // rollback, so it follows the schema too.
            if (!relinkCoreAndPush(link->objCore()) || !relinkCoreAndPush(link->backupObjCore()) ||
                !relinkCoreAndPush(link->backupClassObjCore()))
                return false;
            stack.push_back(link->classObject().get());
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node);
            // A cache not made yet takes its class from the association
            // when it is made.
            if (FwClassObjectV *cache = collection->madeClassObjectV()) {
                FwTypeEx *cacheType = findType(root, cache->typeEx());
                if (!cacheType)
                    return false;
                cache->setTypeEx(cacheType);
                cache->setServiceCtx(serviceCtx.get());
            }
            for (const auto &item : collection->items())
                stack.push_back(item.get());
            for (const auto &item : collection->backups())
                stack.push_back(item.get());
            break;
        }
        default:
            break;
        }
    }
    return true;
}

void FwNode::rollback()
{
    NodeQueue queue{shared_from_this()};
    HandledNodes visited;
    while (!queue.empty()) {
        const std::shared_ptr<FwNode> node = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(node))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            rollbackClassObject(static_cast<FwClassObject *>(node.get()), queue);
            break;
        case FW_NODE_CLASSOBJECTV: {
            auto *collection = static_cast<FwClassObjectV *>(node.get());
            if (std::shared_ptr<FwAssocObjectV> links = collection->parentAssocV()) {
                queue.push_back(std::move(links));
                break;
            }
            uint64_t index = 0;
            while (index < collection->size()) {
                const std::shared_ptr<FwClassObject> item = collection->at(index);
                const std::shared_ptr<FwObjCore> core = item->objCore();
                if (core && core->id() < 0) {
                    collection->Delete(index);
                } else {
                    queue.push_back(item);
                    ++index;
                }
            }
            while (collection->backupSize() > 0) {
                const std::shared_ptr<FwClassObject> restored = collection->backupAt(0);
                rollbackClassObject(restored.get(), queue);
                collection->add(restored);
                FwMain::instance().notifyNodeInsertedEvent(collection, restored.get());
                collection->removeBackupAt(0);
            }
            break;
        }
        case FW_NODE_ASSOCOBJECT:
            rollbackAssocObject(static_cast<FwAssocObject *>(node.get()), queue);
            break;
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node.get());
            uint64_t index = 0;
            while (index < collection->size()) {
                const std::shared_ptr<FwAssocObject> item = collection->at(index);
                const std::shared_ptr<FwObjCore> core = item->objCore();
                if (core && core->id() < 0) {
                    collection->Detach(index);
                    if (index < collection->size() && collection->at(index) == item)
                        ++index;
                } else {
                    queue.push_back(item);
                    ++index;
                }
            }
            while (collection->backupSize() > 0) {
                const std::shared_ptr<FwAssocObject> restored = collection->backupAt(0);
                rollbackAssocObject(restored.get(), queue);
                collection->add(restored);
                FwMain::instance().notifyNodeAttachedEvent(collection, restored.get());
                collection->removeBackupAt(0);
            }
            break;
        }
        default:
            break;
        }
    }
}

void FwNode::nodeIterator(const std::function<void(FwNode *)> &operation, bool withRemoved)
{
    std::deque<FwNode *> queue{this};
    std::unordered_set<const FwNode *> visited;
    auto pushCore = [&queue](const std::shared_ptr<FwObjCore> &core) {
        if (!core)
            return;
        const int count = core->subAssocNodeCount();
        for (int i = 0; i < count; ++i)
            if (const std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                queue.push_back(sub.get());
    };

    // The backup core of an object, when it is not its own core.
    auto pushBackupCore = [&](const FwObject &object) {
        const std::shared_ptr<FwObjCore> backup = object.backupObjCore();
        if (withRemoved && backup != object.objCore())
            pushCore(backup);
    };
    // The items of a collection, then its removed items.
    auto pushItems = [&](const auto &collection) {
        for (const auto &item : collection.items())
            queue.push_back(item.get());
        for (uint64_t i = 0; withRemoved && i < collection.backupSize(); ++i)
            queue.push_back(collection.backupAt(i).get());
    };

    while (!queue.empty()) {
        FwNode *node = queue.front();
        queue.pop_front();
        if (!visited.insert(node).second)
            continue;
        operation(node);
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node);
            pushCore(object->objCore());
            pushBackupCore(*object);
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            pushItems(*static_cast<FwClassObjectV *>(node));
            break;
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node);
            queue.push_back(link->classObject().get());
            pushCore(link->objCore());
            pushBackupCore(*link);
            break;
        }
        case FW_NODE_ASSOCOBJECTV:
            pushItems(*static_cast<FwAssocObjectV *>(node));
            break;
        default:
            break;
        }
    }
}

bool FwNode::hasNodePerm(int64_t typeId, INodePerm perm) const
{
    if (m_permScopeItems.empty())
        return false;
    IPackage *root = m_serviceCtx ? m_serviceCtx->rootPackage() : nullptr;
    const auto *type = root ? dynamic_cast<const FwTypeEx *>(root->findTypeExByTypeId(typeId)) : nullptr;
    for (IScopeItem *entry : m_permScopeItems) {
        const FwScopeItem *item = asFwScopeItem(entry);
        if (item && item->hasNodePerm(type, perm))
            return true;
    }
    return false;
}

bool INode::hasNodePerm(int64_t typeId, INodePerm perm) const
{
    return requireNode(m_node, "INode::hasNodePerm")->hasNodePerm(typeId, perm);
}

bool INode::relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    return requireNode(m_node, "INode::relinkSchemaReferences")->relinkSchemaReferences(serviceCtx);
}

void INode::rollback()
{
    requireNode(m_node, "INode::rollback")->rollback();
}

void INode::setGroupOwnerIdRecursive(int groupOwnerId, const std::shared_ptr<IScope> &scope)
{
    requireNode(m_node, "INode::setGroupOwnerIdRecursive")->setGroupOwnerIdRecursive(groupOwnerId, scope);
}
