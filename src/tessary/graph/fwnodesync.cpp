// Synchronization of object graphs: merging a fresh read of a graph into
// the graph on screen (FwNode::synchronize, with FwObjCore::
// synchronizeFields), and taking over what the server stored after a save
// (FwNode::synchronizeWithDB, with FwObjCore::synchronizeFieldsWithDB); and
// the INode facade forward.
//
// Both walks pair a node of this graph with its counterpart in the other
// graph and go breadth first with queues taken together. A pair met again
// (two nodes over one core hand out the same sub nodes) is handled once, so
// the walks end on every graph. Weak references stand for cores owned
// elsewhere in the graph and are handled where those cores are owned.

#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodesync_p.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/iservicectx.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using fwnodesync_p::HandledPairs;

namespace {

const char *const kNodeSource = "src/tessary/fwnode";
const char *const kCoreSource = "src/tessary/fwobjcore";
const char *const kIncompatible = "Nodes are not compatible for synchronization";

using NodeQueue = std::deque<std::shared_ptr<FwNode>>;
using ItemQueue = std::deque<std::shared_ptr<IScopeItem>>;

// Callers pass their own __LINE__, so the exception points at the failed check and not at this
// helper. It is marked noreturn because callers go on as if the check had held.
[[noreturn]] void refuse(int line, const char *message)
{
    throw IException(IEX_INTERNAL, kNodeSource, line, "FwNode::synchronize", message);
}

// Whether `type` is the scope-proxy class or a specialization of it.
bool isScopeProxyType(const IClass *scopeProxyClass, const FwTypeEx *type)
{
    // A null class or type gives false, so callers may pass the result of a failed class look-up
    // straight in.
    return scopeProxyClass && type && scopeProxyClass->parentFrom(type) >= 0;
}

// A new, empty core with that id and type; a scope-proxy core for the
// scope-proxy class and its specializations, as every such object has.
std::shared_ptr<FwObjCore> makeCore(IServiceCtx *serviceCtx, int64_t id, FwTypeEx *type)
{
    // Without a service context or root package the scope-proxy class cannot be looked up, and a
    // plain core is made. The new core gets id and type only; field values are left to the caller
    // or to a later step of the walk.
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    if (root && isScopeProxyType(root->findClassById(-4), type))
        return std::make_shared<FwObjScopeProxy>(id, type);
    return FwObjCore::makeShared(id, type);
}

// The byte buffer behind a value of type 14, else empty.
std::shared_ptr<IByteBuffer> bufferOf(const IVariantEx &value)
{
    return value.type() == IV_BYTEBUFFER ? value.toByteBuffer() : nullptr;
}

// The class item of a scope item; empty without a scope item.
std::shared_ptr<FwScopeItem> classItemOf(const std::shared_ptr<IScopeItem> &item)
{
    // The static cast relies on the scope items handed to the walk being FwScopeItem objects. An
    // item can also be present and yield no class item; handleClassObject tells that case apart
    // from having no item.
    return item ? static_cast<const FwScopeItem *>(item.get())->getClassScopeItem() : nullptr;
}

// A node of the other graph in the queues; it is only read.
std::shared_ptr<FwNode> readOnly(const std::shared_ptr<const FwNode> &node)
{
    return std::const_pointer_cast<FwNode>(node);
}

// Checks that `fresh` can be merged into `node`; throws before any change.
void checkCompatible(const FwNode &node, const FwNode &fresh)
{
    // Node types are compared first because the casts below depend on both nodes being of the same
    // kind. Types are compared by pointer, so both graphs must use the same type objects; two
    // equal descriptions loaded separately would be refused.
    if (node.nodeType() != fresh.nodeType())
        refuse(__LINE__, kIncompatible);
    switch (node.nodeType()) {
    case FW_NODE_CLASSOBJECT:
        if (node.typeEx() != fresh.typeEx())
            refuse(__LINE__, kIncompatible);
        break;
    case FW_NODE_CLASSOBJECTV:
        // A collection that belongs to an association list is refused on either side, since the
        // links, not this cache, decide which objects are in it.
        if (static_cast<const FwClassObjectV &>(node).parentAssocV() ||
            static_cast<const FwClassObjectV &>(fresh).parentAssocV())
            refuse(__LINE__, "ClassObjectV is a cache for FwAssocObjectV. Please start synchronizing from "
                             "parentAssocV()");
        if (node.typeEx() != fresh.typeEx())
            refuse(__LINE__, kIncompatible);
        break;
    case FW_NODE_ASSOCOBJECT:
        // For links the far class position must agree as well as the type: one association type
        // can be seen from different ends, and merging opposite ends would pair the wrong far
        // objects.
        if (node.typeEx() != fresh.typeEx() ||
            static_cast<const FwAssocObject &>(node).toClassPos() !=
                static_cast<const FwAssocObject &>(fresh).toClassPos())
            refuse(__LINE__, kIncompatible);
        break;
    case FW_NODE_ASSOCOBJECTV:
        if (node.typeEx() != fresh.typeEx() ||
            static_cast<const FwAssocObjectV &>(node).toClassPos() !=
                static_cast<const FwAssocObjectV &>(fresh).toClassPos())
            refuse(__LINE__, kIncompatible);
        break;
    default:
        break;
    }
}

// The merge of a fresh graph into this one.
class SyncWalk {
public:
    SyncWalk(std::shared_ptr<FwNode> root, std::shared_ptr<IServiceCtx> serviceCtx)
        : m_root(std::move(root)), m_serviceCtx(std::move(serviceCtx))
    {
    }

    // Takes one entry from the front of all three queues per round, so they must keep equal
    // length; push is the place in this class that appends to them, and pushScopedSubAssocNodes
    // gets all three for the same reason. A null node on either side drops the pair. Handling a
    // pair may append further pairs, and the walk ends when none are left.
    bool run(const std::shared_ptr<FwNode> &fresh, const std::shared_ptr<IScopeItem> &rootItem)
    {
        push(m_root, fresh, rootItem);
        while (!m_nodes.empty()) {
            std::shared_ptr<FwNode> node = std::move(m_nodes.front());
            std::shared_ptr<FwNode> other = std::move(m_fresh.front());
            const std::shared_ptr<IScopeItem> item = std::move(m_items.front());
            m_nodes.pop_front();
            m_fresh.pop_front();
            m_items.pop_front();
            if (!node || !other || !m_visited.insert(node.get(), other.get()))
                continue;
            handle(node, other, item);
            // The visited pairs are entered by raw address, so both nodes are handed to the set to
            // be kept alive. A node dropped from the graph during the walk could otherwise be
            // freed, and a new node at the same address be taken for one already handled. The move
            // has to come after handle, which still uses both pointers.
            m_visited.hold(std::move(node), std::move(other));
        }
        return m_changed;
    }

private:
    void push(std::shared_ptr<FwNode> node, std::shared_ptr<FwNode> fresh, std::shared_ptr<IScopeItem> item)
    {
        m_nodes.push_back(std::move(node));
        m_fresh.push_back(std::move(fresh));
        m_items.push_back(std::move(item));
    }

    // Pairs two linked class objects unless one of them is a weak reference
    // (its core is merged where it is owned).
    void pushLinked(const std::shared_ptr<FwClassObject> &object, const std::shared_ptr<FwClassObject> &fresh,
                    const std::shared_ptr<IScopeItem> &item)
    {
        // handleClassObject reads an empty fresh core as a deletion, so a link end without a core
        // must not get into the queue; it would delete the object on this side.
        if (!object->activeObjCore() || !fresh->activeObjCore() || object->isWeakRef() || fresh->isWeakRef())
            return;
        push(object, fresh, item);
    }

    std::shared_ptr<FwObjCore> findCore(int64_t id) const
    {
        // The search starts at the root and not at the node being merged, so a core that sits in
        // another branch, or was added earlier in this walk, is found and shared.
        return findObjCoreById(std::shared_ptr<const FwNode>(m_root), id);
    }

    // The core of this graph with `fresh`'s id, or a new one of its id and
    // type.
    std::shared_ptr<FwObjCore> coreLike(const std::shared_ptr<FwObjCore> &fresh) const
    {
        if (std::shared_ptr<FwObjCore> found = findCore(fresh->id()))
            return found;
        return makeCore(m_serviceCtx.get(), fresh->id(), fresh->typeEx());
    }

    // A class object that carries `core` into Attach; it refers to the core
    // weakly, so that the core's main referencer stays the node that owns it.
    std::shared_ptr<FwClassObject> carrier(const std::shared_ptr<FwObjCore> &core) const
    {
        auto object = FwClassObject::CreateRef(m_serviceCtx, dynamic_cast<FwClass *>(core->typeEx()));
        object->setWeakObjCore(core);
        return object;
    }

    void handle(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwNode> &fresh,
                const std::shared_ptr<IScopeItem> &item)
    {
        // A reverse association object on either side leaves this side's
        // node as it is.
        if (node->nodeType() == FW_NODE_ASSOCOBJECT &&
            (static_cast<const FwAssocObject &>(*node).isWeakRef() ||
             static_cast<const FwAssocObject &>(*fresh).isWeakRef()))
            return;
        // Replaced as a whole, whatever the scope item covers, and not counted as a change. It
        // comes after the test for reverse links, which keep their own entries.
        node->permScopeItems() = fresh->permScopeItems();
        // The casts of fresh rely on both nodes being of the same node type. checkCompatible
        // ensures this for the roots, and the handlers below pair like with like: objects with
        // objects, links with links.
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            handleClassObject(static_cast<FwClassObject &>(*node), static_cast<const FwClassObject &>(*fresh), item);
            break;
        case FW_NODE_CLASSOBJECTV:
            handleClassObjectV(static_cast<FwClassObjectV &>(*node), static_cast<const FwClassObjectV &>(*fresh),
                               item);
            break;
        case FW_NODE_ASSOCOBJECT:
            handleAssocObject(static_cast<FwAssocObject &>(*node), static_cast<const FwAssocObject &>(*fresh), item);
            break;
        case FW_NODE_ASSOCOBJECTV:
            handleAssocObjectV(static_cast<FwAssocObjectV &>(*node), static_cast<const FwAssocObjectV &>(*fresh),
                               item);
            break;
        default:
            break;
        }
    }

    void handleClassObject(FwClassObject &object, const FwClassObject &fresh, const std::shared_ptr<IScopeItem> &item)
    {
        const std::shared_ptr<FwObjCore> core = object.objCore();
        const std::shared_ptr<FwObjCore> freshCore = fresh.objCore();
        // The fresh read has no object here, so this side loses its own. The backup is dropped
        // after Delete because the removal comes from the fresh data and must not be undone by a
        // rollback.
        if (!freshCore) {
            if (core) {
                object.Delete();
                object.setBackupObjCore(nullptr);
                m_changed = true;
            }
            return;
        }
        const std::shared_ptr<FwScopeItem> classItem = classItemOf(item);
        // No scope item at all means no restriction, and the whole object is merged. A scope item
        // without a class item means the scope does not cover this object's contents: its identity
        // is still merged, while an existing core's fields and the sub nodes are left alone.
        const bool covered = !item || classItem;
        // With equal ids the core is merged in place, so other nodes that share it see the new
        // values. Otherwise the object changes its core: if it holds 12 and the fresh one holds
        // 15, the graph is searched for 15, and a new core 15 is made and filled if none is found.
        // Reusing a found core avoids two cores for one id.
        if (core && core->id() == freshCore->id()) {
            if (covered && core->synchronizeFields(freshCore))
                m_changed = true;
        } else {
            std::shared_ptr<FwObjCore> found = findCore(freshCore->id());
            if (!found) {
                found = makeCore(m_serviceCtx.get(), freshCore->id(), freshCore->typeEx());
                found->synchronizeFields(freshCore);
            }
            object.setObjCore(found);
            m_changed = true;
        }
        // The core is read again from the object, since the branch above may have replaced it; the
        // local variable would still name the former one.
        if (covered)
            pushScopedSubAssocNodes(object.objCore(), freshCore, classItem, m_nodes, m_fresh, m_items);
        // Raised for an object with a fresh core even when no value changed. Listeners must not
        // take it as proof of a difference; the return value of run tells that.
        FwMain::instance().notifyNodeChangedEvent(&object);
    }

    void handleClassObjectV(FwClassObjectV &objects, const FwClassObjectV &fresh,
                            const std::shared_ptr<IScopeItem> &item)
    {
        // The first object of a collection with each id: objects are paired
        // by id, the first of several with one id taking the pairing.
        using ById = std::unordered_map<int64_t, std::shared_ptr<FwClassObject>>;
        auto indexById = [](const FwClassObjectV::Items &items) {
            ById byId;
            byId.reserve(items.count());
            // Objects without a core are left out, and try_emplace leaves an id that is already
            // present untouched, which gives the first object the pairing.
            for (const auto &candidate : items)
                if (const FwObjCore *core = candidate->objCore().get())
                    byId.try_emplace(core->id(), candidate);
            return byId;
        };
        auto partnerIn = [](const ById &byId, int64_t id) -> std::shared_ptr<FwClassObject> {
            const auto found = byId.find(id);
            return found == byId.end() ? nullptr : found->second;
        };

        const ById freshById = indexById(fresh.items());
        // Runs from the end so that removing an item does not shift those still to be visited. The
        // test happens before the decrement, which suits the unsigned index: size 3 gives 2, 1, 0,
        // and size 0 skips the body.
        for (uint64_t index = objects.size(); index-- > 0;) {
            const std::shared_ptr<FwClassObject> object = objects.at(index);
            const std::shared_ptr<FwObjCore> core = object->objCore();
            if (!core)
                continue;
            const std::shared_ptr<FwClassObject> partner = partnerIn(freshById, core->id());
            if (!partner) {
                // An object whose id the fresh collection lacks is removed; this includes a new,
                // unsaved object with a negative id that is not in the fresh data. Clearing the
                // backup keeps rollback from restoring it.
                objects.Delete(index);
                objects.clearBackup();
                m_changed = true;
                continue;
            }
            object->permScopeItems() = partner->permScopeItems();
            // Only queued here; fields and sub nodes are merged when handleClassObject gets the
            // pair.
            push(object, partner, item);
        }

        // Built after the removals, so that only objects that stay can be partners. Example: with
        // 1, 2, 3 here and 2, 3, 4, 4 in the fresh collection, the first loop queues 3 and 2 and
        // removes 1. This loop finds 2 and 3, makes one object for 4, and the second 4 finds that
        // one.
        ById objectsById = indexById(objects.items());
        for (const auto &freshObject : fresh.items()) {
            const std::shared_ptr<FwObjCore> freshCore = freshObject->objCore();
            if (!freshCore)
                continue;
            if (const std::shared_ptr<FwClassObject> partner = partnerIn(objectsById, freshCore->id())) {
                partner->permScopeItems() = freshObject->permScopeItems();
                continue;
            }
            auto made = std::make_shared<FwClassObject>(m_serviceCtx.get(), objects.clazz());
            // The core starts with the fresh id and type but no values. When the queued pair is
            // handled, the ids match and handleClassObject fills the core in place.
            made->setObjCore(makeCore(m_serviceCtx.get(), freshCore->id(), freshCore->typeEx()));
            const std::shared_ptr<FwClassObject> added = objects.Add(made);
            // Entered at once so that a later fresh object with the same id finds this one and
            // does not add a second.
            objectsById.try_emplace(freshCore->id(), added);
            push(added, freshObject, item);
            m_changed = true;
        }
    }

    void handleAssocObject(FwAssocObject &link, const FwAssocObject &fresh, const std::shared_ptr<IScopeItem> &item)
    {
        const std::shared_ptr<FwObjCore> core = link.objCore();
        const std::shared_ptr<FwObjCore> freshCore = fresh.objCore();
        if (!freshCore) {
            if (core) {
                // The fresh side has no link, so this one is detached. The backups are cleared
                // afterwards, so that rollback cannot bring the link back.
                link.Detach(true);
                clearBackups(link);
                m_changed = true;
            }
            return;
        }
        const std::shared_ptr<FwObjCore> target = link.classObject()->activeObjCore();
        const std::shared_ptr<FwObjCore> freshTarget = fresh.classObject()->activeObjCore();
        // The link is the same when the link ids agree and the far objects are not known to
        // differ; a missing far object on either side does not count as a difference. Example:
        // link 7 to object 20 matches a fresh 7 to 20, but neither a fresh 7 to 21 nor a fresh 8
        // to 20.
        const bool sameLink =
            core && core->id() == freshCore->id() && !(target && freshTarget && target->id() != freshTarget->id());
        if (sameLink) {
            if (core->synchronizeFields(freshCore)) {
                m_changed = true;
                FwMain::instance().notifyNodeChangedEvent(core.get());
            }
        } else {
            // Without a far object on the fresh side there is nothing to
            // link to; the link stays as it is.
            if (!freshTarget)
                return;
            // The part that still fits is kept. For a fresh 7 to 21, link core 7 is reused and
            // core 21 is looked up or made; for a fresh 8 to 20, core 20 is reused and a link core
            // 8 is made.
            const std::shared_ptr<FwObjCore> targetCore =
                target && target->id() == freshTarget->id() ? target : coreLike(freshTarget);
            const std::shared_ptr<FwObjCore> linkCore = core && core->id() == freshCore->id()
                                                            ? core
                                                            : FwObjCore::makeShared(freshCore->id(), freshCore->typeEx());
            // The link core gets its values before Attach, so the link is complete once it is in
            // the graph. The result is not needed, as this branch reports a change in any case.
            linkCore->synchronizeFields(freshCore);
            link.Attach(carrier(targetCore), linkCore);
            clearBackups(link);
            m_changed = true;
        }
        // Runs for a kept link as well as for a replaced one. Both ends are read from the link
        // again, since Attach may have changed them.
        pushLinked(link.classObject(), fresh.classObject(), item);
        pushScopedSubAssocNodes(link.objCore(), freshCore, item, m_nodes, m_fresh, m_items);
    }

    void handleAssocObjectV(FwAssocObjectV &links, const FwAssocObjectV &fresh, const std::shared_ptr<IScopeItem> &item)
    {
        for (uint64_t index = links.size(); index-- > 0;) {
            const std::shared_ptr<FwAssocObject> link = links.at(index);
            const std::shared_ptr<FwObjCore> core = link->objCore();
            if (!core)
                continue;
            std::shared_ptr<FwAssocObject> partner;
            // This pass looks at link ids alone. A link here whose id does not occur on the fresh
            // side is detached, going from the end so that the indexes still to come stay valid.
            for (const auto &candidate : fresh.items())
                if (const std::shared_ptr<FwObjCore> c = candidate->objCore(); c && c->id() == core->id()) {
                    partner = candidate;
                    break;
                }
            if (!partner) {
                links.Detach(index);
                links.clearBackup();
                m_changed = true;
                continue;
            }
            link->permScopeItems() = partner->permScopeItems();
        }

        // Each item of this side pairs with one fresh item at most: the one
        // with its link id, else one that links the same far object.
        std::unordered_set<const FwAssocObject *> paired;
        auto findPartner = [&](const FwAssocObject &freshLink) -> std::shared_ptr<FwAssocObject> {
            const int64_t id = freshLink.objCore()->id();
            for (const auto &candidate : links.items()) {
                const std::shared_ptr<FwObjCore> core = candidate->objCore();
                // Items already paired are passed over, so of several links with one id each takes
                // a fresh link of its own.
                if (core && core->id() == id && !paired.count(candidate.get()))
                    return candidate;
            }
            const std::shared_ptr<FwObjCore> freshTarget = freshLink.classObject()->activeObjCore();
            if (!freshTarget)
                return nullptr;
            // A partner found by its far object has a different link id. When the pair is handled,
            // handleAssocObject sees that, keeps the far core and puts a link core with the fresh
            // id in place.
            for (const auto &candidate : links.items()) {
                if (!candidate->objCore() || paired.count(candidate.get()))
                    continue;
                const std::shared_ptr<FwObjCore> target = candidate->classObject()->activeObjCore();
                if (target && target->id() == freshTarget->id())
                    return candidate;
            }
            return nullptr;
        };

        for (const auto &freshLink : fresh.items()) {
            const std::shared_ptr<FwObjCore> freshCore = freshLink->objCore();
            if (!freshCore)
                continue;
            if (const std::shared_ptr<FwAssocObject> partner = findPartner(*freshLink)) {
                paired.insert(partner.get());
                partner->permScopeItems() = freshLink->permScopeItems();
                push(partner, freshLink, item);
                continue;
            }
            const std::shared_ptr<FwObjCore> freshTarget = freshLink->classObject()->activeObjCore();
            // A fresh link without a far object cannot be made here.
            if (!freshTarget)
                continue;
            const std::shared_ptr<FwObjCore> targetCore = coreLike(freshTarget);
            auto linkCore = FwObjCore::makeShared(freshCore->id(), freshCore->typeEx());
            linkCore->synchronizeFields(freshCore);
            const std::shared_ptr<FwAssocObject> added = links.Attach(carrier(targetCore), linkCore);
            // Keeps the new link from being matched again. Example: the fresh side has 8 to 20 and
            // 9 to 20, and this side has neither. Without this entry, the link just made for 8
            // would be found for 9 through far object 20 and be overwritten; with it, a second
            // link is made.
            paired.insert(added.get());
            added->permScopeItems() = freshLink->permScopeItems();
            // The link's own fields were merged above, so its sub nodes and far object are queued
            // directly and the pair itself is not.
            pushScopedSubAssocNodes(added->objCore(), freshCore, item, m_nodes, m_fresh, m_items);
            pushLinked(added->classObject(), freshLink->classObject(), item);
            m_changed = true;
        }
    }

    // A link merged anew keeps nothing for rollback.
    static void clearBackups(FwAssocObject &link)
    {
        link.setBackupObjCore(nullptr);
        link.setBackupClassObjCore(nullptr);
        link.setBackupWeakClassObjCore(nullptr);
    }

    std::shared_ptr<FwNode> m_root;               // this graph's root, for look-ups by id
    std::shared_ptr<IServiceCtx> m_serviceCtx;    // where new nodes are made
    NodeQueue m_nodes;                            // nodes of this graph still to merge
    NodeQueue m_fresh;                            // their fresh counterparts
    ItemQueue m_items;                            // their scope items
    HandledPairs m_visited;                       // pairs handled
    bool m_changed = false;                       // anything in this graph changed
};

// Steps 1 to 4 of taking over a stored core: time stamp, owner backup, the
// stored id and validity of a new core, the cleared field state.
void takeStored(FwObjCore &core, const std::shared_ptr<FwObjCore> &saved)
{
    // The time stamp is taken only if both cores have more than two attributes; with three here
    // and two in the saved core it stays as it is.
    if (core.attrCount() > 2 && saved->attrCount() > 2)
        core.setUpdateTS(saved->updateTS());
    // The present group owner becomes the base value, so that after the save the owner no longer
    // differs from its backup.
    core.setBackupGroupOwnerId(core.groupOwnerId());
    // A negative id marks a core that was new before the save. The stored id must be set before
    // synchronizeFieldsWithDB, which writes the core's id into its file infos. Example: core -5
    // saved as 812 becomes 812 here, and its file infos then refer to 812.
    if (core.id() < 0) {
        core.setId(saved->id());
        // Set through the attributes: taking over raises one changed event
        // for the node, not one per value.
        for (int pos = 0; pos < 2 && pos < core.attrCount() && pos < saved->attrCount(); ++pos)
            core.attribute(pos)->setValue(saved->value(pos));
    }
    core.synchronizeFieldsWithDB(saved);
}

} // namespace

// Both checks run before the walk, so a refused merge leaves the graph as it was. The result tells
// whether objects, links or field values changed; replaced perm scope items and owner ids alone do
// not make it true. The node must be owned by a shared_ptr, as the walk takes shared_from_this.
bool FwNode::synchronize(const std::shared_ptr<const FwNode> &fresh, const std::shared_ptr<IScope> &scope)
{
    if (!fresh)
        refuse(__LINE__, kIncompatible);
    checkCompatible(*this, *fresh);
    const std::shared_ptr<IScopeItem> rootItem = scope ? scope->rootScopeItem() : nullptr;
    checkNodeScopeCompatibility(readOnly(fresh), rootItem);

    SyncWalk walk(shared_from_this(), serviceCtx());
    return walk.run(readOnly(fresh), rootItem);
}

// Nodes are paired by position and not by id, because a new object still has a negative id here
// while its saved counterpart has the stored one. The saved graph must therefore keep the order of
// this one. Values stay as they are on this side; ids, time stamps, marks and histories are
// brought up to date. A null argument does nothing.
void FwNode::synchronizeWithDB(const std::shared_ptr<const FwNode> &saved)
{
    if (!saved)
        return;
    IPackage *root = m_serviceCtx ? m_serviceCtx->rootPackage() : nullptr;
    const IClass *scopeProxyClass = root ? root->findClassById(-4) : nullptr;

    std::deque<std::shared_ptr<FwNode>> nodes{shared_from_this()};
    std::deque<std::shared_ptr<FwNode>> savedNodes{readOnly(saved)};
    HandledPairs visited;
    // Several class objects can refer to one saved core; this set makes sure that such a core is
    // taken over, and its sub nodes queued, once.
    std::unordered_set<const FwObjCore *> handled; // saved cores, alive with `saved`

    // Both queues grow together or not at all, which the loop relies on when it takes the front of
    // each.
    auto pushPair = [&](std::shared_ptr<FwNode> node, std::shared_ptr<FwNode> savedNode) {
        if (!node || !savedNode)
            return;
        nodes.push_back(std::move(node));
        savedNodes.push_back(std::move(savedNode));
    };
    auto pushSubNodes = [&](const std::shared_ptr<FwObjCore> &core, const std::shared_ptr<FwObjCore> &savedCore) {
        if (!core || !savedCore)
            return;
        // Only positions present on both sides are paired: with 5 nodes here and 3 saved, the last
        // two are left untouched.
        const int count = std::min(core->subAssocNodeCount(), savedCore->subAssocNodeCount());
        for (int i = 0; i < count; ++i)
            pushPair(core->subAssocNode(i), savedCore->subAssocNode(i));
    };
    auto pushItems = [&](const auto &items, const auto &savedItems) {
        const uint64_t count = std::min(items.count(), savedItems.count());
        for (uint64_t i = 0; i < count; ++i)
            pushPair(items[i], savedItems[i]);
    };

    while (!nodes.empty()) {
        const std::shared_ptr<FwNode> node = std::move(nodes.front());
        const std::shared_ptr<FwNode> savedNode = std::move(savedNodes.front());
        nodes.pop_front();
        savedNodes.pop_front();
        if (!visited.insert(node.get(), savedNode.get()))
            continue;
        // The visited set is keyed by address, so the nodes are kept alive until the walk ends,
        // even when clearing the backups releases the graph's own references to them.
        visited.hold(node, savedNode);
        if (node->nodeType() != savedNode->nodeType())
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT &&
            (static_cast<const FwAssocObject &>(*node).isWeakRef() ||
             static_cast<const FwAssocObject &>(*savedNode).isWeakRef()))
            continue;
        node->permScopeItems() = savedNode->permScopeItems();

        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto &object = static_cast<FwClassObject &>(*node);
            const auto &savedObject = static_cast<const FwClassObject &>(*savedNode);
            // Remembered before the backup is cleared, since the sub nodes of the former core are
            // still paired with the saved backup further down.
            const std::shared_ptr<FwObjCore> formerBackup = object.backupObjCore();
            object.setBackupObjCore(nullptr);
            const std::shared_ptr<FwObjCore> savedCore = savedObject.activeObjCore();
            const FwTypeEx *type = object.typeEx();
            // Objects of a type that is not persistent have nothing stored to take over, so their
            // core keeps its id and marks.
            if (savedCore && type && !type->notPersistent()) {
                if (!handled.insert(savedCore.get()).second)
                    break;
                if (const std::shared_ptr<FwObjCore> core = object.activeObjCore()) {
                    takeStored(*core, savedCore);
                    if (isScopeProxyType(scopeProxyClass, core->typeEx()) &&
                        isScopeProxyType(scopeProxyClass, savedCore->typeEx())) {
                        // The core of every object of the scope-proxy class
                        // is a scope-proxy core.
                        auto *proxy = static_cast<FwObjScopeProxy *>(core.get());
                        const auto *savedProxy = static_cast<const FwObjScopeProxy *>(savedCore.get());
                        // A proxy may have no scope, or one of another class; the dynamic cast
                        // skips both. An FwScope gets the saved id map so that it can take over
                        // its stored ids as well.
                        if (auto scope = std::dynamic_pointer_cast<FwScope>(proxy->scope()))
                            scope->synchronizeWithDB(savedProxy->scopeIdMap());
                    }
                    // Raised after fields and scope are complete, so a listener sees the finished
                    // state.
                    FwMain::instance().notifyNodeChangedEvent(&object);
                    pushSubNodes(core, savedCore);
                }
            }
            // A removed object lives on only in the backup. Its core is not taken over itself, but
            // its sub nodes are queued so that their own backups and marks are cleared too.
            if (const std::shared_ptr<FwObjCore> savedBackup = savedObject.backupObjCore();
                savedBackup && handled.insert(savedBackup.get()).second)
                pushSubNodes(formerBackup, savedBackup);
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto &objects = static_cast<FwClassObjectV &>(*node);
            const auto &savedObjects = static_cast<const FwClassObjectV &>(*savedNode);
            objects.setFetchOffset(savedObjects.fetchOffset());
            pushItems(objects.items(), savedObjects.items());
            pushItems(objects.backups(), savedObjects.backups());
            // The backup list may be cleared only after its items are queued; the queue holds its
            // own references and keeps them alive until they are handled.
            objects.clearBackup();
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto &link = static_cast<FwAssocObject &>(*node);
            const auto &savedLink = static_cast<const FwAssocObject &>(*savedNode);
            // As with a class object, the former link core is kept aside, because its sub nodes
            // are queued after the backups are gone.
            const std::shared_ptr<FwObjCore> formerBackup = link.backupObjCore();
            link.setBackupObjCore(nullptr);
            link.setBackupClassObjCore(nullptr);
            link.setBackupWeakClassObjCore(nullptr);
            const std::shared_ptr<FwObjCore> savedCore = savedLink.objCore();
            const std::shared_ptr<FwObjCore> core = link.objCore();
            const FwTypeEx *type = link.typeEx();
            if (savedCore && core && type && !type->notPersistent()) {
                takeStored(*core, savedCore);
                FwMain::instance().notifyNodeChangedEvent(&link);
                pushSubNodes(core, savedCore);
            }
            pushSubNodes(formerBackup, savedLink.backupObjCore());
            // Queued even when the link itself has no core or is not persistent, since the far
            // object may have been saved on its own account.
            pushPair(link.classObject(), savedLink.classObject());
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto &links = static_cast<FwAssocObjectV &>(*node);
            const auto &savedLinks = static_cast<const FwAssocObjectV &>(*savedNode);
            links.setFetchOffset(savedLinks.fetchOffset());
            pushItems(links.items(), savedLinks.items());
            pushItems(links.backups(), savedLinks.backups());
            // Cleared last, after the removed links have been queued, for the same reason as in a
            // class object collection.
            links.clearBackup();
            break;
        }
        default:
            break;
        }
    }
}

// Merges position by position, so both cores must have their attributes in the same order. The
// result reports changed values; the owner ids are taken over without counting. File infos and
// byte buffers are copied into objects of this core and not shared, so a later edit in one graph
// does not reach the other.
bool FwObjCore::synchronizeFields(const std::shared_ptr<const FwObjCore> &fresh)
{
    if (!fresh)
        return false;
    // The result is dropped. The call asks the fresh core for the last position needed before
    // anything is written here, because the loop below indexes its attributes directly.
    if (m_attributes.count() > 0)
        fresh->attributeAt(m_attributes.count() - 1, __LINE__);

    m_userOwnerId = fresh->m_userOwnerId;
    m_groupOwnerId = fresh->m_groupOwnerId;
    m_backupGroupOwnerId = fresh->m_backupGroupOwnerId;

    bool changed = false;
    for (short pos = 0; pos < m_attributes.count(); ++pos) {
        FwAttribute *attribute = &m_attributes[pos];
        const FwAttribute *from = &fresh->m_attributes[pos];
        const IVariantEx &fromValue = from->value();
        const std::shared_ptr<IFileInfo> fromFile = fromValue.type() == IV_FILEINFO ? fromValue.toFileInfo() : nullptr;
        const std::shared_ptr<IByteBuffer> fromBuffer = bufferOf(fromValue);
        if (fromFile) {
            std::shared_ptr<IFileInfo> fileInfo = attribute->value().toFileInfo();
            // Without a file info of its own this core gets a new one tied to it by field, core
            // and object id; the contents follow from the copy below, which also decides whether
            // this counts as a change.
            if (!fileInfo) {
                fileInfo = IFileInfo::Create();
                fileInfo->setField(dynamic_cast<FwField *>(fromFile->field()));
                fileInfo->setObjCore(this);
                fileInfo->setObjCoreId(fromFile->objectId());
                attribute->setValue(IVariantEx(fileInfo));
            }
            if (fileInfo->copy(fromFile))
                changed = true;
            // The value now comes from the fresh read, so a 'U' mark and its backup no longer
            // apply. The test has to follow the copy, to see the mark as it stands after the new
            // contents are in.
            if (fileInfo->action() == 'U') {
                fileInfo->setAction(' ');
                fileInfo->resetBackup();
            }
        } else if (fromBuffer) {
            std::shared_ptr<IByteBuffer> buffer = bufferOf(attribute->value());
            if (!buffer) {
                buffer = IByteBuffer::Create();
                attribute->setValue(IVariantEx(buffer));
            }
            if (buffer->copy(*fromBuffer))
                changed = true;
            if (buffer->action() == 'U') {
                buffer->setAction(' ');
                buffer->resetBackup();
            }
        } else if (attribute->setValue(fromValue)) {
            changed = true;
        }
        // Example: a value edited from A to B here, marked 'U' with backup A, meets a fresh C. It
        // ends as C with a blank mark and no backup. Any other mark is replaced by that of the
        // fresh attribute.
        if (attribute->action() == 'U') {
            attribute->setAction(' ');
            attribute->setBackupValue(IVariantEx());
        } else {
            attribute->setAction(from->action());
        }
    }
    return changed;
}

// The values of this core are not overwritten, as they are what was saved; this clears marks and
// backups, ties file infos to the core's id and brings the value histories in line with the stored
// ones.
void FwObjCore::synchronizeFieldsWithDB(const std::shared_ptr<const FwObjCore> &saved)
{
    if (!saved)
        return;
    if (m_attributes.count() > 0)
        saved->attributeAt(m_attributes.count() - 1, __LINE__);

    for (short pos = 0; pos < m_attributes.count(); ++pos) {
        FwAttribute *attribute = &m_attributes[pos];
        const FwAttribute *stored = &saved->m_attributes[pos];
        const IVariantEx &value = attribute->value();
        if (value.type() == IV_FILEINFO) {
            if (const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo()) {
                // For a file marked 'N' or 'U' the stored side must show the same signature before
                // the mark is cleared. A missing stored file info counts as a mismatch and throws
                // as well.
                if (fileInfo->action() == 'N' || fileInfo->action() == 'U') {
                    const std::shared_ptr<IFileInfo> storedFile = stored->value().toFileInfo();
                    if (!storedFile || storedFile->signature() != fileInfo->signature())
                        throw IException(IEX_INTERNAL, kCoreSource, __LINE__, "FwObjCore::synchronizeFieldsWithDB",
                                         "File signature is invalid: " + fileInfo->filePath(),
                                         {IVariant(fileInfo->filePath())});
                }
                fileInfo->setObjCore(this);
                // Uses the id as it stands now, which is why takeStored sets the id of a new core
                // before calling this method.
                fileInfo->setObjCoreId(m_id);
                fileInfo->setAction(' ');
                fileInfo->resetBackup();
            }
        } else if (const std::shared_ptr<IByteBuffer> buffer = bufferOf(value)) {
            buffer->setAction(' ');
            buffer->resetBackup();
        }

        const std::shared_ptr<FwAttrHistList> history = attribute->attrHistList();
        const std::shared_ptr<FwAttrHistList> storedHistory = stored->attrHistList();
        if (history && storedHistory) {
            // The common tail of older entries stays; the newer front is
            // replaced by the stored one.
            int mine = history->count() - 1;
            int theirs = storedHistory->count() - 1;
            while (mine >= 0 && theirs >= 0) {
                const std::shared_ptr<IAttrHist> a = history->attrHist(mine);
                const std::shared_ptr<IAttrHist> b = storedHistory->attrHist(theirs);
                if (a->validFrom() != b->validFrom() || a->validUntil() != b->validUntil())
                    break;
                --mine;
                --theirs;
            }
            // Deletes from the higher index down, so the positions still to be deleted stay valid.
            // In the example this removes C and leaves B, A.
            for (int index = mine; index >= 0; --index) {
                history->Delete(index);
                FwMain::instance().notifyAttrHistDeletedEvent(history.get(), index);
            }
            // Inserts in ascending order, so an entry lands at its stored position ahead of the
            // common tail: D at 0, then C2 at 1, giving D, C2, B, A. The value is copied deeply to
            // keep the two graphs apart.
            for (int index = 0; index <= theirs; ++index) {
                const std::shared_ptr<IAttrHist> entry = storedHistory->attrHist(index);
                history->insertDataHist(new FwAttrHist(entry->validFrom(), entry->validUntil(),
                                                       entry->dhValue().deepCopy()),
                                        index);
                FwMain::instance().notifyAttrHistInsertedEvent(history.get(), index);
            }
        }
        attribute->setAction(' ');
    }
    // Cleared last, once all attributes have been taken over; an exception from the signature
    // check leaves the flag as it was.
    m_builtInFieldsUpdated = false;
}

bool INode::synchronize(const std::shared_ptr<INode> &fresh, const std::shared_ptr<IScope> &scope)
{
    // A facade without a node, on either side, is an error here and not a quiet false, so callers
    // cannot mistake it for a merge without changes.
    if (!m_node || !fresh || !fresh->getNode$())
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, "INode::synchronize", "Object is null");
    // The local pointer keeps the node alive during the merge, even if a listener called from the
    // walk makes this facade let go of it.
    const std::shared_ptr<FwNode> node = m_node;
    return node->synchronize(fresh->getNode$(), scope);
}
