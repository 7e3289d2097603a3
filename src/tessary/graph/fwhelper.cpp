/*
 * Supports walking object graphs: it checks that a node fits a scope item, queues the
 * sub-association nodes a scope selects, and searches a graph for the core with a given id.
 * Scoping works by association type and end, compared against the scope item's own values. The
 * scope functions cast their item to FwScopeItem unchecked, so no other implementation of
 * IScopeItem may be passed in. The search follows own cores, backups and linked class objects with
 * a stack of its own instead of recursion, so deep graphs do not use up the call stack.
 */
#include "tessary/graph/fwhelper.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"

#include "iexception.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The role at `end`, or the empty text for an association that is missing
// or an end other than 0 and 1.
std::string roleAt(const FwTypeEx *type, short end)
{
    const auto *association = dynamic_cast<const FwAssociation *>(type);
    if (!association || (end != 0 && end != 1))
        return std::string();
    return association->role(end);
}

// The caller passes `__LINE__`, so the exception carries the line of the check that failed. The
// method name in it is fixed, so other functions cannot use this helper without misreporting their
// origin.
[[noreturn]] void refuse(int line, const std::string &message)
{
    throw IException(IEX_INTERNAL, "src/tessary/fwhelper", line, "checkNodeScopeCompatibility", message);
}

} // namespace

// Returns quietly when the node may be walked under the scope item and throws IException
// otherwise. Without a scope item the node is not touched and may be null; with one it must not be
// null.
void checkNodeScopeCompatibility(const std::shared_ptr<FwNode> &node, const std::shared_ptr<IScopeItem> &scopeItem)
{
    if (!scopeItem)
        return;
    const auto *item = static_cast<const FwScopeItem *>(scopeItem.get());
    const FwTypeEx *scopeType = item->typeEx();
    const FwTypeEx *nodeType = node->typeEx();

    switch (node->nodeType()) {
    case FW_NODE_CLASSOBJECT:
    case FW_NODE_CLASSOBJECTV:
        if (!scopeType || scopeType->fwType() != IST_CLASS)
            refuse(__LINE__, "Scope doesn't represent a class");
        // The question is asked from the scope's side: a scope on a base class admits nodes of
        // derived classes, while a scope on a derived class refuses a node of its base.
        if (scopeType->parentFrom(nodeType) == -1)
            refuse(__LINE__, "Scope class must be equal to or a parent of the node class. scope class: " +
                                 scopeType->name() + " node class: " + (nodeType ? nodeType->name() : std::string()));
        return;
    case FW_NODE_ASSOCOBJECT:
    case FW_NODE_ASSOCOBJECTV: {
        if (!scopeType || scopeType->fwType() != IST_ASSOCIATION)
            refuse(__LINE__, "Scope doesn't represent an association");
        const short nodeEnd = FwNode::assocEnd(node.get());
        // Associations get no inheritance rule: the type must be the same object in memory, and
        // the end must match too. A scope towards end 1 refuses a node at end 0 of the same
        // association.
        if (scopeType != nodeType || item->toClassPos() != nodeEnd)
            refuse(__LINE__, "Scope association and direction must be equal to that of node. scope association : " +
                                 roleAt(scopeType, item->toClassPos()) +
                                 " node association: " + roleAt(nodeType, nodeEnd));
        return;
    }
    // Nodes of other kinds pass with whatever scope they are given.
    default:
        return;
    }
}

// Appends to the three deques in step, so entries at equal positions belong together: one target
// node, one source node and the scope item for going on below them. Existing entries stay in
// front. A caller must pop from all three together.
void pushScopedSubAssocNodes(const std::shared_ptr<FwObjCore> &target, const std::shared_ptr<FwObjCore> &source,
                             const std::shared_ptr<IScopeItem> &scopeItem,
                             std::deque<std::shared_ptr<FwNode>> &targetNodes,
                             std::deque<std::shared_ptr<FwNode>> &sourceNodes,
                             std::deque<std::shared_ptr<IScopeItem>> &scopeItems)
{
    if (!source)
        return;
    const int count = source->subAssocNodeCount();

    if (!scopeItem) {
        // Without a scope every present sub-node is taken, and the null scope item pushed with it
        // leaves the next level unrestricted as well.
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<FwNode> sourceNode = source->subAssocNode(i);
            if (!sourceNode)
                continue;
            // Target and source are paired by index alone. A missing target still gets a null
            // entry, because skipping it would shift every later pair.
            targetNodes.push_back(target ? target->subAssocNode(i) : nullptr);
            sourceNodes.push_back(std::move(sourceNode));
            scopeItems.push_back(nullptr);
        }
        return;
    }

    const auto *item = static_cast<const FwScopeItem *>(scopeItem.get());
    std::vector<std::shared_ptr<FwScopeItem>> candidates;
    // An iterating scope item is put before its sub-items, so the recursion wins when both match
    // the same association and end. An end-class item borrows this from its iterating parent.
    if (item->iterate()) {
        candidates.push_back(std::static_pointer_cast<FwScopeItem>(scopeItem));
    } else if (item->scopeItemType() == SIT_ENDCLASS && item->parent() && item->parent()->iterate()) {
        // The parent's own weak self-reference; std::bad_weak_ptr when the
        // parent is not held by a shared pointer any more.
        candidates.push_back(item->parent()->shared_from_this());
    }
    for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
        candidates.push_back(sub);

    // Sub-nodes that match no candidate are left out. With nodes A/end 1, B/end 0, A/end 0 and a
    // single candidate A/end 1, only the first is queued.
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<FwNode> sourceNode = source->subAssocNode(i);
        if (!sourceNode)
            continue;
        const FwTypeEx *association = sourceNode->typeEx();
        const short end = FwNode::assocEnd(sourceNode.get());
        for (const std::shared_ptr<FwScopeItem> &candidate : candidates) {
            if (candidate->typeEx() == association && candidate->toClassPos() == end) {
                targetNodes.push_back(target ? target->subAssocNode(i) : nullptr);
                sourceNodes.push_back(std::move(sourceNode));
                scopeItems.push_back(candidate);
                // Stopping at the first match keeps each node to one entry; `sourceNode` has also
                // been moved from and is empty by now.
                break;
            }
        }
    }
}

namespace {

// Looks at one core of an object node: true when it has the id; otherwise
// its sub-association nodes go onto the stack in index order. A core met
// before (shared, or on a cycle of links) is not looked at again.
bool visitCore(const std::shared_ptr<FwObjCore> &core, int64_t id,
               std::vector<std::shared_ptr<const FwNode>> &stack,
               std::unordered_set<const FwObjCore *> &seen)
{
    // Marking the core before its links are followed is what ends the search on cyclic graphs.
    // Skipping a known core loses nothing, since a match would already have ended the search.
    if (!core || !seen.insert(core.get()).second)
        return false;
    if (core->id() == id)
        return true;
    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i) {
        // Empty slots are dropped here because the search loop dereferences whatever it pops.
        if (std::shared_ptr<FwNode> sub = core->subAssocNode(i))
            stack.push_back(std::move(sub));
    }
    return false;
}

// An object node that holds its core only through a weak reference.
bool onlyWeakReference(const FwObject &object)
{
    return !object.objCore() && object.isWeakRef();
}

} // namespace

// Depth-first search; the node pushed last is looked at first, so when several cores share the id,
// the one returned depends on this order. Null when the node is null or nothing matches.
std::shared_ptr<FwObjCore> findObjCoreById(const std::shared_ptr<const FwNode> &node, int64_t id)
{
    std::vector<std::shared_ptr<const FwNode>> stack;
    std::unordered_set<const FwObjCore *> seen;
    if (node)
        stack.push_back(node);
    while (!stack.empty()) {
        const std::shared_ptr<const FwNode> current = std::move(stack.back());
        stack.pop_back();
        switch (current->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            const auto &object = static_cast<const FwClassObject &>(*current);
            // Such a node is passed over whole, its backup core included.
            if (onlyWeakReference(object))
                break;
            const std::shared_ptr<FwObjCore> own = object.objCore();
            if (visitCore(own, id, stack, seen))
                return own;
            // The backup is checked before the own core's sub-nodes, which are only waiting on the
            // stack so far.
            const std::shared_ptr<FwObjCore> backup = object.backupObjCore();
            if (visitCore(backup, id, stack, seen))
                return backup;
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            const auto &collection = static_cast<const FwClassObjectV &>(*current);
            for (const std::shared_ptr<FwClassObject> &item : collection.items())
                stack.push_back(item);
            for (uint64_t i = 0; i < collection.backupSize(); ++i)
                stack.push_back(collection.backupAt(i));
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            const auto &object = static_cast<const FwAssocObject &>(*current);
            if (onlyWeakReference(object))
                break;
            const std::shared_ptr<FwObjCore> own = object.objCore();
            if (visitCore(own, id, stack, seen))
                return own;
            const std::shared_ptr<FwObjCore> backup = object.backupObjCore();
            if (visitCore(backup, id, stack, seen))
                return backup;
            // The class object at the other end of the link is searched too, which lets the walk
            // leave the starting object and possibly come back to it.
            if (std::shared_ptr<FwClassObject> linked = object.classObject())
                stack.push_back(std::move(linked));
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            const auto &collection = static_cast<const FwAssocObjectV &>(*current);
            for (const std::shared_ptr<FwAssocObject> &item : collection.items())
                stack.push_back(item);
            for (uint64_t i = 0; i < collection.backupSize(); ++i)
                stack.push_back(collection.backupAt(i));
            break;
        }
        default:
            break;
        }
    }
    return nullptr;
}

// Searches node by node in index order and returns the first hit. Each node starts with a fresh
// record of seen cores, so parts shared between nodes are walked again.
std::shared_ptr<FwObjCore> findObjCoreById(const std::shared_ptr<const FwNodeV> &nodes, int64_t id)
{
    if (!nodes)
        return nullptr;
    for (uint64_t i = 0; i < nodes->size(); ++i) {
        if (std::shared_ptr<FwObjCore> core = findObjCoreById(std::shared_ptr<const FwNode>(nodes->at(i)), id))
            return core;
    }
    return nullptr;
}
