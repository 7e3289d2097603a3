#include "tessary/graph/fwnode.h"

#include "tessary/core/fwpointermap.h"
#include "tessary/core/fwsmallvector.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/runtime/fwservicectx.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

/// Per association collection met by a walk of the scope: how many reverse
/// links at its head were given its entries, and with how many entries.
struct FwNode::GrowOnlyScope::Served {
    struct Head {
        std::weak_ptr<FwNode> collection; // expired once the collection is gone (its address may be reused)
        size_t entries = 0;               // the size of the collection's list when they were served
        uint64_t links = 0;               // reverse links served, from index 0
        const FwNode *last = nullptr;     // the last of them, to see the head still in place
    };
    std::unordered_map<const FwNode *, Head> heads;

    /// The reverse links at the head of `collection` that hold its present
    /// entries and pass nothing on: 0 when it was not met or has changed.
    uint64_t servedLinks(const FwAssocObjectV &collection) const;
    /// Notes that the first `links` items of `collection` are served with
    /// `entries` entries.
    void remember(FwAssocObjectV &collection, uint64_t links, size_t entries);
};

uint64_t FwNode::GrowOnlyScope::Served::servedLinks(const FwAssocObjectV &collection) const
{
    const auto found = heads.find(&collection);
    if (found == heads.end())
        return 0;
    const Head &head = found->second;
    const FwAssocObjectV::Items &items = collection.items();
    if (head.collection.expired() || head.entries != collection.permScopeItems().size() ||
        head.links > items.count() || items[head.links - 1].get() != head.last)
        return 0;
    return head.links;
}

void FwNode::GrowOnlyScope::Served::remember(FwAssocObjectV &collection, uint64_t links, size_t entries)
{
    if (links == 0) {
        heads.erase(&collection);
        return;
    }
    Head &head = heads[&collection];
    if (head.collection.expired())
        head.collection = collection.weak_from_this();
    head.entries = entries;
    head.links = links;
    head.last = collection.items()[links - 1].get();
}

namespace {

// The scope whose promise the walks of this thread may rely on, if any.
thread_local FwNode::GrowOnlyScope *t_growOnly = nullptr;

} // namespace

// The nodes a walk has met. Most walks (one attach) meet a handful, so the
// first ones are kept in place and scanned; a hash set takes over only for
// long walks.
class FwVisitedNodes {
public:
    /// Whether `node` was not met before; it counts as met from now on.
    bool insert(const FwNode *node)
    {
        if (m_many.size() == 0) {
            const auto end = m_few.begin() + static_cast<std::ptrdiff_t>(m_fewCount);
            if (std::find(m_few.begin(), end, node) != end)
                return false;
            if (m_fewCount < m_few.size()) {
                m_few[m_fewCount++] = node;
                return true;
            }
            for (const FwNode *met : m_few)
                m_many.insert(met);
        }
        return m_many.insert(node);
    }

private:
    std::array<const FwNode *, 16> m_few;  // the first nodes met (m_fewCount of them)
    size_t m_fewCount = 0;                 // entries of m_few in use
    FwPointerMap<FwNode, bool> m_many;     // every node met, once m_few is full
};

FwNode::FwNode(IServiceCtx *serviceCtx, char nodeType, FwTypeEx *typeEx)
    : m_serviceCtx(serviceCtx), m_nodeType(nodeType), m_typeEx(typeEx)
{
}

FwNode::~FwNode() = default;

std::shared_ptr<IServiceCtx> FwNode::serviceCtx() const
{
    if (!m_serviceCtx)
        return {};
    auto *context = dynamic_cast<FwServiceCtx *>(m_serviceCtx);
    if (!context)
        throw std::bad_weak_ptr();
    return context->shared_from_this();
}

short FwNode::assocEnd(const FwNode *node)
{
    return node ? node->m_assocEnd : -1;
}

void FwNode::setNodeParentId(FwNode *node, int64_t parentId)
{
    if (!node)
        return;
    if (node->nodeType() == FW_NODE_ASSOCOBJECT)
        static_cast<FwAssocObject *>(node)->setParentId(parentId);
    else if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
        static_cast<FwAssocObjectV *>(node)->setParentId(parentId);
}

FwScopeItem *FwNode::asFwScopeItem(IScopeItem *item)
{
    return dynamic_cast<FwScopeItem *>(item);
}

bool FwNode::containsScopeItemId(std::span<IScopeItem *const> list, int id)
{
    return std::any_of(list.begin(), list.end(), [id](IScopeItem *entry) {
        const FwScopeItem *item = asFwScopeItem(entry);
        return item && item->id() == id;
    });
}

void FwNode::appendScopeItemUnique(FwScopeItemList &list, IScopeItem *item)
{
    const FwScopeItem *scopeItem = asFwScopeItem(item);
    if (!scopeItem || containsScopeItemId(list, scopeItem->id()))
        return;
    list.push_back(item);
}

void FwNode::removeFirstScopeItemId(FwScopeItemList &list, int id)
{
    auto it = std::find_if(list.begin(), list.end(), [id](IScopeItem *entry) {
        const FwScopeItem *item = asFwScopeItem(entry);
        return item && item->id() == id;
    });
    if (it != list.end())
        list.erase(it);
}

void FwNode::expandSubNodes(const std::shared_ptr<FwObjCore> &core,
                            const std::shared_ptr<FwScopeItem> &scopeItem,
                            std::deque<std::shared_ptr<FwNode>> &nodes,
                            std::deque<std::shared_ptr<FwScopeItem>> &items)
{
    if (!core)
        return;
    std::vector<std::shared_ptr<FwScopeItem>> candidates;
    if (scopeItem) {
        if (scopeItem->iterate()) {
            candidates.push_back(scopeItem);
        } else if (scopeItem->scopeItemType() == SIT_ENDCLASS) {
            FwScopeItem *parent = scopeItem->parent();
            if (parent && parent->iterate())
                candidates.push_back(parent->shared_from_this());
        }
        const int count = scopeItem->subScopeItemCount();
        for (int i = 0; i < count; ++i)
            if (auto sub = std::dynamic_pointer_cast<FwScopeItem>(scopeItem->subScopeItem(i)))
                candidates.push_back(std::move(sub));
    }

    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<FwNode> node = core->subAssocNode(i);
        if (!node)
            continue;
        if (!scopeItem) {
            nodes.push_back(std::move(node));
            items.emplace_back();
            continue;
        }
        const short end = assocEnd(node.get());
        for (const auto &candidate : candidates) {
            if (candidate->typeEx() == node->typeEx() && candidate->toClassPos() == end) {
                nodes.push_back(std::move(node));
                items.push_back(candidate);
                break;
            }
        }
    }
}

void FwNode::forwardPermissionsToSubNodes()
{
    // The walk changes only entry lists, never which nodes the graph holds,
    // so the nodes below this one (kept alive by it) are visited by plain
    // pointer; the share taken here also gives the documented
    // std::bad_weak_ptr for a node not held by a shared pointer.
    const std::shared_ptr<FwNode> self = shared_from_this();
    forwardPermissionsBelow();
}

void FwNode::forwardPermissionsToRemovedItems()
{
    const std::shared_ptr<FwNode> self = shared_from_this();
    // The walks down from the removed items share what they have met, so
    // that removed items over one large graph (many detached links to one
    // object) cost one walk of it, not one each.
    FwVisitedNodes visited;
    // Breadth first, each node before what it lists: a removed item and the
    // sub nodes of a backup core have their entries by the time the walk
    // comes to them, and pass them on in turn.
    nodeIterator(
        [&visited](FwNode *node) {
            const FwScopeItemList &entries = node->permScopeItems();
            // Each removed item of a collection takes its entries.
            auto giveRemoved = [&entries, &visited](const auto &collection) {
                for (uint64_t i = 0; i < collection.backupSize(); ++i) {
                    FwNode &removed = *collection.backupAt(i);
                    for (IScopeItem *entry : entries)
                        appendScopeItemUnique(removed.permScopeItems(), entry);
                    removed.forwardPermissionsBelow(&visited);
                }
            };
            switch (node->nodeType()) {
            case FW_NODE_CLASSOBJECTV:
                giveRemoved(*static_cast<FwClassObjectV *>(node));
                break;
            case FW_NODE_ASSOCOBJECTV:
                giveRemoved(*static_cast<FwAssocObjectV *>(node));
                break;
            case FW_NODE_CLASSOBJECT:
            case FW_NODE_ASSOCOBJECT: {
                auto *object = static_cast<FwObject *>(node);
                const std::shared_ptr<FwObjCore> backup = object->backupObjCore();
                if (!backup || backup == object->objCore())
                    break;
                object->forwardPermissionsToSubNodesOf(*backup, entries);
                for (int i = 0; i < backup->subAssocNodeCount(); ++i)
                    if (const std::shared_ptr<FwNode> sub = backup->subAssocNode(i))
                        sub->forwardPermissionsBelow(&visited);
                break;
            }
            default:
                break;
            }
        },
        /*withRemoved=*/true);
}

void FwNode::forwardPermissionsBelow(FwVisitedNodes *shared)
{
    // Where no list holds an entry, the walk would visit every node below
    // this one to give nothing.
    if (t_growOnly && t_growOnly->m_withoutEntries)
        return;
    // Depth-first, last pushed first out; the short walk below a new link
    // that every attach makes allocates nothing.
    FwSmallVector<FwNode *, 32> stack;
    stack.push_back(this);
    // A node reached twice (two nodes over one core) is handled once, so the
    // walk ends even where links form a cycle.
    FwVisitedNodes own;
    FwVisitedNodes &visited = shared ? *shared : own;
    // A walk that an exception ends may leave reverse links it counted as
    // served unvisited: the grow-only scope then forgets what it knew.
    struct ForgetUnlessDone {
        bool done = false;
        ~ForgetUnlessDone()
        {
            if (!done)
                forgetServedLinks();
        }
    } walk;

    auto pushSubNodes = [&stack](const FwObjCore &core) {
        const int count = core.subAssocNodeCount();
        for (int i = 0; i < count; ++i)
            if (FwNode *node = core.subAssocNode(i).get())
                stack.push_back(node);
    };

    while (!stack.empty()) {
        FwNode *node = stack.back();
        stack.pop_back();
        if (!visited.insert(node))
            continue;
        const FwScopeItemList &entries = node->permScopeItems();
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node);
            if (const FwObjCore *core = object->objCore().get()) {
                object->forwardPermissionsToSubNodesLoc(entries);
                pushSubNodes(*core);
            }
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *collection = static_cast<FwClassObjectV *>(node);
            for (const auto &item : collection->items()) {
                for (IScopeItem *entry : entries)
                    appendScopeItemUnique(item->permScopeItems(), entry);
                stack.push_back(item.get());
            }
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *object = static_cast<FwAssocObject *>(node);
            if (const FwObjCore *core = object->objCore().get()) {
                object->forwardPermissionsToSubNodesLoc(entries);
                pushSubNodes(*core);
            }
            // A linked class object not made yet has no core: it is made
            // only when there is a class scope item to give it.
            FwClassObject *linked = object->madeClassObject();
            for (IScopeItem *entry : entries) {
                FwScopeItem *item = asFwScopeItem(entry);
                if (!item)
                    continue;
                // An entry without a class scope item has nothing to give
                // the linked object.
                if (auto classItem = item->getClassScopeItem()) {
                    if (!linked)
                        linked = object->classObject().get();
                    appendScopeItemUnique(linked->permScopeItems(), classItem.get());
                }
            }
            if (linked)
                stack.push_back(linked);
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node);
            const FwAssocObjectV::Items &items = collection->items();
            // A target linked from many objects holds one reverse link per
            // link, and every attach to it walks here. Under a grow-only
            // scope the reverse links at the head that an earlier walk gave
            // the same entries are passed over: they hold them still, and
            // what they pass on their class objects hold still.
            GrowOnlyScope::Served *served = t_growOnly && items.count() ? t_growOnly->m_served.get() : nullptr;
            const uint64_t first = served ? served->servedLinks(*collection) : 0;
            uint64_t head = first; // reverse links at the head served once this walk ends
            for (uint64_t i = first; i < items.count(); ++i) {
                FwAssocObject *item = items[i].get();
                for (IScopeItem *entry : entries)
                    appendScopeItemUnique(item->permScopeItems(), entry);
                // An item without cores of its own reaches nothing but its
                // class object; nothing else leads to either.
                const FwClassObject *linked = item->madeClassObject();
                const bool bare = !item->objCore() && (!linked || !linked->objCore());
                if (head == i && bare && item->isWeakRef())
                    ++head;
                // Without entries (a reverse link in a graph read without
                // permission scope items) it has nothing to pass on.
                if (bare && item->permScopeItems().empty())
                    continue;
                stack.push_back(item);
            }
            if (served && (head != first || first == 0))
                served->remember(*collection, head, entries.size());
            break;
        }
        default:
            break;
        }
    }
    walk.done = true;
}

FwNode::GrowOnlyScope::GrowOnlyScope(bool withoutEntries)
    : m_outer(t_growOnly), m_withoutEntries(withoutEntries), m_served(std::make_unique<Served>())
{
    if (m_outer)
        m_outer->m_served->heads.clear();
    t_growOnly = this;
}

FwNode::GrowOnlyScope::~GrowOnlyScope()
{
    t_growOnly = m_outer;
}

void FwNode::forgetServedLinks()
{
    if (t_growOnly)
        t_growOnly->m_served->heads.clear();
}

void FwNode::removePermissionsFromSubNodes()
{
    forgetServedLinks();
    using Pending = std::pair<std::shared_ptr<FwNode>, FwScopeItemList>;
    std::vector<Pending> stack;
    stack.emplace_back(shared_from_this(), m_permScopeItems);
    FwVisitedNodes visited;

    auto pushSubNodes = [&stack](const std::shared_ptr<FwObjCore> &core) {
        const int count = core->subAssocNodeCount();
        for (int i = 0; i < count; ++i)
            if (auto node = core->subAssocNode(i)) {
                FwScopeItemList copy = node->permScopeItems();
                stack.emplace_back(std::move(node), std::move(copy));
            }
    };

    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        const std::shared_ptr<FwNode> &node = pending.first;
        const FwScopeItemList &taken = pending.second;
        if (!visited.insert(node.get()))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node.get());
            if (auto core = object->objCore()) {
                pushSubNodes(core);
                object->removePermissionsFromSubNodesLoc(taken);
            }
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *collection = static_cast<FwClassObjectV *>(node.get());
            for (const auto &item : collection->items()) {
                stack.emplace_back(item, item->permScopeItems());
                for (IScopeItem *entry : node->permScopeItems())
                    if (const FwScopeItem *scopeItem = asFwScopeItem(entry))
                        removeFirstScopeItemId(item->permScopeItems(), scopeItem->id());
            }
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *object = static_cast<FwAssocObject *>(node.get());
            if (auto core = object->objCore()) {
                pushSubNodes(core);
                object->removePermissionsFromSubNodesLoc(taken);
            }
            // A linked class object not made yet holds nothing to remove.
            if (!object->madeClassObject())
                break;
            const std::shared_ptr<FwClassObject> linked = object->classObject();
            for (IScopeItem *entry : node->permScopeItems()) {
                FwScopeItem *item = asFwScopeItem(entry);
                if (!item)
                    continue;
                if (auto classItem = item->getClassScopeItem())
                    removeFirstScopeItemId(linked->permScopeItems(), classItem->id());
            }
            stack.emplace_back(linked, linked->permScopeItems());
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node.get());
            for (const auto &item : collection->items()) {
                stack.emplace_back(item, item->permScopeItems());
                for (IScopeItem *entry : node->permScopeItems())
                    if (const FwScopeItem *scopeItem = asFwScopeItem(entry))
                        removeFirstScopeItemId(item->permScopeItems(), scopeItem->id());
            }
            break;
        }
        default:
            break;
        }
    }
}
