// FwNode: the common base of the four node kinds of an object graph: class
// object (1), class-object collection (2), association object (3) and
// association-object collection (4).
//
// A node knows its service context, its kind, its type (a class for kinds 1
// and 2, an association for kinds 3 and 4) and the permission scope items
// that apply to it. The permission walks below pass those items down the
// graph whenever it grows (attaching, inserting) and take them away when it
// shrinks (detaching, deleting new objects).
//
// Graphs are small to medium (a read of one screen, a playlist with its
// items, up to some thousand nodes); walks are linear with an explicit work
// list, never recursive, so deep graphs cannot exhaust the stack.
#pragma once

#include "tessary/core/tessary_export.h"
#include "tessary/graph/fwscopeitemlist.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class FwObjCore;
class FwObjCoreV;
class FwVisitedNodes;
class FwScopeItem;
class FwTypeEx;
class IFileInfo;
class IIStream;
class IScope;
class IScopeItem;
class IServerTask;
class IServiceCtx;
enum INodePerm : int32_t;

/// Node kinds as nodeType() returns them.
enum FwNodeType : char {
    FW_NODE_CLASSOBJECT = 1,   ///< FwClassObject
    FW_NODE_CLASSOBJECTV = 2,  ///< FwClassObjectV
    FW_NODE_ASSOCOBJECT = 3,   ///< FwAssocObject
    FW_NODE_ASSOCOBJECTV = 4,  ///< FwAssocObjectV
};

/// Direction of paged reading of a collection; with the fetch offset the
/// paging state of class-object and association-object collections.
enum class IFetchDirection : int {
    Forward = 0,
    Backwards = 1,
};

/// A node of an object graph. Always made with std::make_shared and held by
/// shared pointers (graph operations use shared_from_this). Owner thread
/// only: a graph is used by one thread at a time.
///
/// The service context, the type and the permission scope items are plain
/// pointers to objects owned elsewhere (the service, its schema, the scopes
/// of the user's role); they must outlive the node's use of them.
class TESSARY_EXPORT FwNode : public std::enable_shared_from_this<FwNode> {
public:
    FwNode(IServiceCtx *serviceCtx, char nodeType, FwTypeEx *typeEx);
    /// Frees the list of permission scope items, not the items.
    virtual ~FwNode();

    FwNode(const FwNode &) = delete;
    FwNode &operator=(const FwNode &) = delete;

    /// The node kind (FwNodeType).
    char nodeType() const { return m_nodeType; }
    /// The class or association of the node; null when it has none.
    FwTypeEx *typeEx() const { return m_typeEx; }
    void setTypeEx(FwTypeEx *typeEx) { m_typeEx = typeEx; }

    /// The service context as a shared pointer, made from the context's own
    /// weak self-reference. Throws std::bad_weak_ptr when the context no
    /// longer lives (or is not held by a shared pointer); an empty pointer
    /// when the node has none.
    std::shared_ptr<IServiceCtx> serviceCtx() const;
    /// The service context as the plain pointer the node keeps; may be null.
    IServiceCtx *serviceCtxPtr() const { return m_serviceCtx; }
    void setServiceCtx(IServiceCtx *serviceCtx) { m_serviceCtx = serviceCtx; }

    /// The permission scope items that apply to this node, in the order they
    /// were added; callers edit the list in place. Two entries are the same
    /// when their scope item ids are equal.
    FwScopeItemList &permScopeItems() { return m_permScopeItems; }
    const FwScopeItemList &permScopeItems() const { return m_permScopeItems; }

    /// Node views keep count of the views that show this node, as their
    /// node or as the collection they leave out (+1 when a view takes it,
    /// -1 when it lets go). Thread-safe.
    void addShowingView(int delta) { m_showingViews.fetch_add(delta, std::memory_order_relaxed); }
    /// Whether some node view shows this node. Thread-safe.
    bool shownByViews() const { return m_showingViews.load(std::memory_order_relaxed) > 0; }

    /// Whether the node or anything below it carries a change to save.
    virtual bool updated() const = 0;
    /// Bytes of attached file content the node accounts for.
    virtual uint64_t dataSize() const = 0;

    /// Passes this node's permission scope items down to every node below
    /// it, depth first: class objects and association objects hand their
    /// entries to the sub-association nodes of their own core; collections
    /// append theirs to each item (unless an entry with the same id is
    /// there); an association object also gives its linked class object the
    /// class scope item of each entry. Entries are never removed; backup
    /// items and backup cores are not visited. Throws std::bad_weak_ptr when
    /// the node is not held by a shared pointer.
    void forwardPermissionsToSubNodes();
    /// What forwardPermissionsToSubNodes leaves out, for a save that judges
    /// a removal by the items that reached what was removed: every removed
    /// item of a collection below this node (a detached link, an object
    /// taken out) gets the collection's entries and passes them down as
    /// forwardPermissionsToSubNodes does, and an object whose backup core is
    /// not its own core passes its entries to the sub nodes of the backup
    /// core, as to those of its own. Entries are never removed. Throws
    /// std::bad_weak_ptr when a node is not held by a shared pointer.
    void forwardPermissionsToRemovedItems();
    /// Undoes forwardPermissionsToSubNodes for this node's current entries:
    /// every node below loses the first entry with the id of an entry its
    /// parent passed down. The node's own list stays. Throws std::bad_weak_ptr
    /// when the node is not held by a shared pointer.
    void removePermissionsFromSubNodes();

    /// While one lives, the permission walks of its thread skip the reverse
    /// links (weak items without cores of their own) at the head of an
    /// association collection that an earlier walk of the same scope gave
    /// the collection's present entries: visiting them again would change
    /// nothing. Without it, a read that links many objects to one target
    /// walks every earlier reverse link of the target at each attach.
    ///
    /// The caller promises that, on this thread and for the scope's life,
    /// the permission lists of association collections, of the reverse
    /// links in them and of those links' class objects change only through
    /// the permission walks, that reverse links stay reverse links, and
    /// that association collections gain items only at their end. Taking
    /// items or entries out through the graph (FwAssocObject::Detach, which
    /// also removes the inverse link, and removePermissionsFromSubNodes) is
    /// allowed: the scope forgets what it knew. The object store's read
    /// keeps this promise. Scopes nest; an inner one makes the outer one
    /// forget. Owner thread only.
    ///
    /// `withoutEntries` promises more: no permission list of the graphs
    /// that the thread changes holds an entry or gains one while the scope
    /// lives (an administrator's read into a graph whose lists it cleared).
    /// A walk then has nothing to pass on, and the walks are skipped.
    class TESSARY_EXPORT GrowOnlyScope {
    public:
        explicit GrowOnlyScope(bool withoutEntries = false);
        ~GrowOnlyScope();
        GrowOnlyScope(const GrowOnlyScope &) = delete;
        GrowOnlyScope &operator=(const GrowOnlyScope &) = delete;

    private:
        friend class FwNode;
        struct Served;
        GrowOnlyScope *m_outer;            // the scope this one hides, or null
        bool m_withoutEntries;             // no list holds or gains an entry: walks are skipped
        std::unique_ptr<Served> m_served;  // what the walks of this scope gave
    };

    /// The association end (toClassPos) of an association object or
    /// association collection; -1 for other kinds and for a null node.
    static short assocEnd(const FwNode *node);
    /// Sets the parent id of an association object or association collection
    /// (kinds 3 and 4); other kinds and a null node are left alone.
    static void setNodeParentId(FwNode *node, int64_t parentId);

    /// The sub-node expansion step of the scoped tree walks. For each
    /// sub-association node of `core` in index order: without `scopeItem`
    /// the node is appended to `nodes` with an empty entry in `items`; with
    /// one, the candidates are the item itself when it iterates, else its
    /// parent when the item is an end-class item (kind 2) and that parent
    /// iterates, then the item's sub items in order; the first candidate
    /// whose type is the node's association and whose end is the node's end
    /// is appended together with the node. A node that no candidate matches
    /// is not appended. A null core appends nothing. Throws std::bad_weak_ptr
    /// when a parent scope item no longer lives.
    static void expandSubNodes(const std::shared_ptr<FwObjCore> &core,
                               const std::shared_ptr<FwScopeItem> &scopeItem,
                               std::deque<std::shared_ptr<FwNode>> &nodes,
                               std::deque<std::shared_ptr<FwScopeItem>> &items);

    /// The scope item behind a list entry (null for a null entry).
    static FwScopeItem *asFwScopeItem(IScopeItem *item);
    /// Whether `list` holds an entry whose scope item id equals `id`.
    static bool containsScopeItemId(std::span<IScopeItem *const> list, int id);
    /// Appends `item` unless the list already holds an entry with its id;
    /// a null item is not appended.
    static void appendScopeItemUnique(FwScopeItemList &list, IScopeItem *item);
    /// Removes the first entry whose id equals `id`; nothing when none has.
    static void removeFirstScopeItemId(FwScopeItemList &list, int id);

    // Whole-graph walks: owners, schema references, rollback, visiting,
    // node permissions (fwnodewalk.cpp), cloning (fwnodeclone.cpp) and
    // synchronization (fwnodesync.cpp). Every walk keeps an explicit work
    // list and a visited set, so it ends on graphs whose strong links form
    // cycles; weak references are never followed to the core they refer to.

    /// Gives every object core and link core that `scope` covers below this
    /// node (an empty scope covers all) the owner group `groupOwnerId`,
    /// breadth first; backup cores, backup items and weak references keep
    /// theirs. A root scope item that does not fit this node throws
    /// checkNodeScopeCompatibility's IException kind 0 before anything
    /// changes; std::bad_weak_ptr when the node is not held by a shared
    /// pointer.
    void setGroupOwnerIdRecursive(int groupOwnerId, const std::shared_ptr<IScope> &scope);
    /// Re-points the graph below this node (nodes, cores, backup cores,
    /// backup items, file fields and permission scope items) at the schema
    /// of `serviceCtx`, looking every type and file field up by its type id
    /// while the old schema still lives. False at the first type or field
    /// the new schema lacks (what was re-pointed stays re-pointed); true
    /// when all are done. A null context returns false and changes nothing.
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// Undoes every change made since the graph was read, breadth first:
    /// new objects and links are deleted or detached, deleted and detached
    /// stored ones come back (their collections raise inserted and attached
    /// events), replaced cores and link targets are restored and updated
    /// attribute values return to their backups (changed events). An
    /// exception of a Delete or Detach on the way ends the walk; what was
    /// undone stays undone. std::bad_weak_ptr when the node is not held by
    /// a shared pointer.
    void rollback();
    /// Calls `operation` once for every node below this node, breadth
    /// first, each before its children are listed: the sub nodes of a
    /// class object's own core, the items of a collection, an association
    /// object's linked class object and then the sub nodes of its own core.
    /// Weakly referred cores are not visited, and backups only `withRemoved`:
    /// then also the removed items of each collection (after its items) and
    /// the sub nodes of an object's backup core (after those of its own). An
    /// empty operation throws std::bad_function_call at the first node; the
    /// operation's exceptions end the walk.
    void nodeIterator(const std::function<void(FwNode *)> &operation, bool withRemoved = false);
    /// Whether one of this node's permission scope items, in list order,
    /// grants `perm` for the type with `typeId` in the root package of the
    /// node's service context (asked without a type when none is found).
    /// False without permission scope items. Never throws.
    bool hasNodePerm(int64_t typeId, INodePerm perm) const;

    /// An independent deep copy of the graph below this node as far as
    /// `scope` reaches (empty: everything), breadth first: new nodes and
    /// cores filled by FwObjCore::copyFields (a core shared in the source is
    /// one core in the copy); schema references, the service context and
    /// permission scope items are shared. Weak association objects are
    /// left empty (as collection items left out); a weak class object
    /// refers to the copy's core of the same id when that was copied
    /// before. Empty when this node is a weak association object. A root
    /// scope item that does not fit throws IException kind 0;
    /// std::bad_weak_ptr when this node or its service context is not held
    /// by a shared pointer. The source does not change.
    std::shared_ptr<FwNode> clone(const std::shared_ptr<IScope> &scope) const;
    /// The copy sent for saving: as clone, but every active core of a class
    /// object is copied whatever the scope (with no scope item below it
    /// when the scope item has no class item), weak association objects
    /// stay weak references, no reverse links are made; then the copy's
    /// unchanged file contents and byte buffers, and all of those in backup
    /// cores, are dropped. Exceptions as clone.
    std::shared_ptr<FwNode> cloneForSave(const std::shared_ptr<IScope> &scope) const;
    /// Appends the file infos held by the own cores of the objects below
    /// this node, depth first (backups and weak references not looked at);
    /// a core reached twice is listed once. Never clears `fileInfos`.
    void collectFileInfos(std::vector<std::shared_ptr<IFileInfo>> &fileInfos) const;
    /// Replaces the permission scope items of every node below this one by
    /// those of `other` forwarded from this node down. `other` must be a
    /// node of the same schema kind: for classes this node's class is the
    /// other's or a specialization of it, for associations the very same
    /// association; otherwise IException kind 0 "Nodes are not compatible"
    /// and nothing changes. std::bad_weak_ptr when the node is not held by
    /// a shared pointer.
    void copyPermissionsFrom(const std::shared_ptr<FwNode> &other);
    /// The sum of the sizes on disk of the files attached to the own cores
    /// below this node (each core counted once; files without a path or
    /// missing count 0). Never throws.
    uint64_t dataVolume() const;

    /// Merges `fresh`, a new read of this graph, into this graph as far as
    /// `scope` reaches (empty: everything), breadth first: objects and links
    /// the fresh graph lacks are deleted or detached without backups, those
    /// only it has are added, changed links are attached anew, and every
    /// reached core takes the fresh values and owners (FwObjCore::
    /// synchronizeFields); nodes take the fresh permission scope items.
    /// Raises the node events of the operations it calls and a changed
    /// event per class object whose fresh counterpart has a core. True when
    /// anything in this graph changed. Throws IException kind 0 "Nodes are
    /// not compatible for synchronization" (and, for a class-object cache,
    /// "ClassObjectV is a cache for FwAssocObjectV. Please start
    /// synchronizing from parentAssocV()") and the scope check's exceptions,
    /// all before any change; std::bad_weak_ptr when this node or its
    /// service context is not held by a shared pointer.
    bool synchronize(const std::shared_ptr<const FwNode> &fresh, const std::shared_ptr<IScope> &scope);
    /// Takes over what the server stored for this graph from `saved`, the
    /// server's answer to the cloneForSave copy of it (same shape): stored
    /// ids, time stamps and owners' backups, cleared change actions and
    /// backups, the stored history fronts and scope ids; a core shared by
    /// several nodes is handled once. Raises a changed event per handled
    /// core's node and the history events. A new or changed file attachment
    /// whose signature differs from the saved one throws IException kind 0
    /// "File signature is invalid: <path>" (source "src/tessary/fwobjcore")
    /// half-way: what was taken over stays.
    void synchronizeWithDB(const std::shared_ptr<const FwNode> &saved);

    // Node-graph stream record and text dump.

    /// Writes the node-graph record of the graph below this node on the
    /// task's stream, depth first with an explicit stack. A class object's
    /// core is written in full the first time and as its id afterwards; a
    /// core whose id is 0 is written in full every time (0 announces a core
    /// record). `coreList` holds the cores written so far and takes the ones
    /// written here; an empty pointer means a new list for this call. Throws
    /// std::bad_weak_ptr when this node or its service context is not held
    /// by a shared pointer; IException kind 0 when a core that is written in
    /// full at every use (an association object's core, a core with id 0)
    /// lies on a cycle of strong links, which no record can hold; the
    /// stream's and the file transfer's exceptions pass on, leaving the
    /// record unfinished.
    void serialize(IServerTask *task, const std::shared_ptr<FwObjCoreV> &coreList) const;
    /// Reads one node-graph record from the task's stream and returns its
    /// root, made in the task's service context (which must be set). Cores
    /// read are added to `coreList` (empty: a new list for this call), and
    /// core references and weak references are resolved in it by id (a weak
    /// reference to a core whose record comes later in the same record once
    /// the whole record is read). Unknown
    /// classes, missing referenced cores and unknown scope items are left
    /// out; permission scope item ids read from a peer
    /// (IServerTaskPrivate::receivesFromPeer) are dropped, every node then
    /// has none. Throws IException kind 0 (source "src/tessary/fwnode") for a
    /// task without service context, a node kind its place does not allow,
    /// an association end other than 0 or 1, an association type id the
    /// schema lacks, a count above the stream's maxLength, and a core record
    /// whose type, attribute count or sub-node count does not match the
    /// schema; the stream's exceptions pass on. Nothing is returned then and
    /// the stream cannot be read on.
    static std::shared_ptr<FwNode> deserialize(IServerTask *task,
                                               const std::shared_ptr<FwObjCoreV> &coreList);
    /// Stream form: the object schema version (int 1), then the record with
    /// a new core list, through a request object made for the call.
    /// Exceptions as the task form.
    void serialize(const std::shared_ptr<IIStream> &stream) const;
    /// Stream form: reads the object schema version (kept in the request
    /// object made for the call), then the record with a new core list, in
    /// `serviceCtx`. Exceptions as the task form.
    static std::shared_ptr<FwNode> deserialize(const std::shared_ptr<IIStream> &stream,
                                               const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// The graph below this node as indented text for people, one line per
    /// node (the result begins with a line break): names, object ids,
    /// attribute values and permission scope item ids. A core met again
    /// below itself is shown without its sub nodes, so the text ends on
    /// every graph. Never throws except std::bad_alloc.
    std::string toString() const;

protected:
    /// forwardPermissionsToSubNodes without taking a share of this node;
    /// the caller keeps it alive. With `shared`, the nodes that walk has met
    /// (and so will not hand on again) are those of walks before it too.
    void forwardPermissionsBelow(FwVisitedNodes *shared = nullptr);
    /// Makes the GrowOnlyScope of this thread, if any, forget what its walks
    /// gave: called before items or entries are taken out of a graph.
    static void forgetServedLinks();

    /// The end set by an association node's constructor (0 or 1).
    void setAssocEnd(short end) { m_assocEnd = static_cast<signed char>(end); }
    /// The count of association collections listing an association object.
    short &listings() { return m_listings; }
    short listings() const { return m_listings; }

private:
    IServiceCtx *m_serviceCtx = nullptr;        // not owned
    char m_nodeType = 0;                        // FwNodeType
    // Two small fields of the association nodes, in the room the layout
    // leaves free before the view count, so that an association object (a
    // loaded graph holds several per object) takes a smaller heap block.
    signed char m_assocEnd = -1;                // end of the linked class objects; -1 on other nodes
    short m_listings = 0;                       // collections listing an association object
    std::atomic<int> m_showingViews{0};         // node views showing this node, 0 or more
    FwTypeEx *m_typeEx = nullptr;               // not owned
    FwScopeItemList m_permScopeItems;           // not owned, in the order added
};
