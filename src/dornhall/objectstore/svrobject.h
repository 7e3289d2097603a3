// The object store's engine for one server call: it reads, saves or deletes
// one node graph (or a list of them) on one connection under the rights of
// the session user. The service makes one engine per readNode, readNodes,
// saveNode, saveNodes or deleteNode call, calls one operation and destroys
// it; statements and object cores are cached for the length of the call.
//
// Reading walks the scope breadth-first: one query per scope item, concrete
// type and node read, except that the nodes of one scope item reached
// through an association are read together, a few hundred parents per
// query; each row is turned into an object core (one core per object id for
// the whole call) that carries only the fields the user may read. Graphs
// read at once range from a screen of objects to whole libraries of
// thousands.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/objectstore/svridmap.h"
#include "dornhall/objectstore/svrstmt.h"

#include "tessary/runtime/ilocktype.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/schema/ischema.h"

#include "idatetime.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class FwAssocObject;
class FwAssociation;
class FwClass;
class FwClassObject;
class FwField;
class FwNode;
class FwNodeV;
class FwObjCore;
class FwObjCoreV;
class FwScope;
class FwScopeItem;
class FwScopeItemAttr;
class FwScopeV;
class FwSession;
class FwTypeEx;
class FwUser;
class IException;
class IServiceCtx;
class Lathwey;
class SvrServiceDb;
class SvrStmtObject;
class SvrStmtObjectPath;
class SvrStmtObjectPaths;

/// One element of the read queue: a scope item and the node it is read
/// into. (A read refuses nothing by path, so its queue carries none.)
struct DORNHALL_EXPORT ReadWalkEntry {
    std::shared_ptr<FwScopeItem> scopeItem;
    std::shared_ptr<FwNode> node;

    /// The dotted path of `node`, which the save's refusals name, below a
    /// node with path `parentPath` (empty for the root): a class object appends its instance class name, an
    /// association object the role at its target end and "Assoc" (both
    /// after a "." when the parent path is not empty); a class collection
    /// is its class name alone; an association collection keeps the
    /// parent's path.
    static std::string pathOf(const std::string &parentPath, const FwNode &node);
};

/// One call's engine. Owner thread only (the thread serving the call); its
/// caches are not locked. Not copyable.
class DORNHALL_EXPORT SvrObject {
public:
    /// An engine on `db` (not owned) for `sessionUser` (not owned; an
    /// administrator when FwUser::isAdmin answers true). `validityPoint` is
    /// the scope's date-time for reads and the start of the call for saves and
    /// deletes.
    SvrObject(SvrServiceDb &serviceDb, Lathwey *db, FwUser *sessionUser, const IDateTime &validityPoint);
    ~SvrObject();
    SvrObject(const SvrObject &) = delete;
    SvrObject &operator=(const SvrObject &) = delete;

    SvrServiceDb &serviceDb() const { return m_serviceDb; }
    Lathwey *db() const { return m_db; }
    FwUser *sessionUser() const { return m_sessionUser; }
    const IDateTime &validityPoint() const { return m_validityPoint; }
    /// True when the session user is an administrator (passes every check).
    bool isAdmin() const;

    /// The server-side session of the call (not owned), set right after
    /// construction; the row statements register the files they store under
    /// it so that they are committed or rolled back with the transaction.
    void setSession(FwSession *session) { m_session = session; }
    FwSession *session() const { return m_session; }

    /// The object cores read during this call, at most one per object id.
    const std::shared_ptr<FwObjCoreV> &readCores() const { return m_readCores; }

    // ---- Writing ------------------------------------------------------------------

    /// The row statements of the class (`classStmtObject`) or association
    /// (`assocStmtObject`) `typeEx` (not null) for this call: made on the
    /// first request, owned by the engine and kept until it goes. Throws as
    /// the SvrStmtObject constructor.
    SvrStmtObject *classStmtObject(FwTypeEx *typeEx);
    SvrStmtObject *assocStmtObject(FwTypeEx *typeEx);

    /// Writes the graph `node` that a client changed: deletes detached links
    /// (last found first) and deleted class objects, inserts new class
    /// objects (ids from sequence 13, in creation order) before stored ones
    /// are updated, then inserts and updates links, each under the session
    /// user's node and field permissions, computed from that user for every
    /// kind of root whatever the node carried (initSavePermissions). A class
    /// object reached twice is written once; weak references and nodes below
    /// them are not written. The node is changed in place (ids, user owners
    /// as stored or, for new objects, the session user, validity defaults,
    /// update stamps).
    /// Refusals are IException kind 8 (empty message; arguments: node
    /// permission, field permission, object path, text). Every failure of
    /// the writes is logged (level 2) and thrown as kind 0 (function
    /// "SvrObject::saveNode") with the cause attached and the message " ID "
    /// and the id of the object being written when it has a stored id.
    /// Writes done before a failure stay in the open transaction.
    void saveNode(const std::shared_ptr<FwNode> &node);
    /// saveNode for each node of `nodes` in order, on this engine.
    void saveNodes(const std::shared_ptr<FwNodeV> &nodes);
    /// Every node of the graph below `root` (any of the four kinds) loses
    /// the permission scope items it carried, the root gets the session
    /// user's (initNodePermScopeItems) and passes them down
    /// (FwNode::forwardPermissionsToSubNodes). Nothing a peer put into the
    /// graph is kept.
    void initSavePermissions(FwNode &root);
    /// Refuses (kind 8, arguments 0, 2, `objectPath`, the field's name) a
    /// changed field ('U') of `core` that none of `items` lets the user
    /// write; `kind` is the schema kind of the core's type.
    void checkWriteFieldPermissions(const FwObjCore &core, ISchemaType kind, std::span<IScopeItem *const> items,
                                    const std::string &objectPath) const;
    /// The same for the fields of a new core holding a value or past values
    /// (a history list with entries, which the insert stores as history
    /// rows), with the initial-write permission (arguments 0, 4,
    /// `objectPath`, name).
    void checkInitWriteFieldPermissions(const FwObjCore &core, ISchemaType kind,
                                        std::span<IScopeItem *const> items, const std::string &objectPath) const;
    /// Refuses (kind 0, naming the field and the entry) past values of a
    /// new core that are no history: for a user who is not an
    /// administrator, every entry of a history field's list must have a
    /// valid span that ends before the core's value starts (its validFrom,
    /// or the validity point for IDateTime::min_datetime) and overlaps no
    /// other entry. The core's validFrom must be set.
    void checkPastValues(const FwObjCore &core) const;
    /// Whether the session user may give `core` its group owner: the user
    /// owns the object as stored (the row's USER_OWNER_ID, whatever the core
    /// carries), or belongs to (an owner group of) the new group owner.
    /// saveNode asks only when the group owner differs from the row's
    /// GROUP_OWNER_ID.
    bool mayWriteGroupOwner(const FwObjCore &core);


    /// Restricts the files a save may take attached content from to the
    /// paths given to addUploadPath: the server registers the files its
    /// record reader received in this call. Unrestricted by default, for an
    /// in-process caller whose paths are its own local files.
    void restrictUploadPaths() { m_uploadPathsRestricted = true; }
    void addUploadPath(const std::string &path) { m_uploadPaths.insert(path); }
    bool acceptsUploadPath(const std::string &path) const
    {
        return !m_uploadPathsRestricted || m_uploadPaths.count(path) != 0;
    }
    /// True for a peer's save: attached content only from its uploads, and a
    /// named file without content is refused.
    bool uploadPathsRestricted() const { return m_uploadPathsRestricted; }

    // --- Reading -------------------------------------------------------------

    /// At most this many parent objects are read through one association in
    /// one statement (1 reads every node alone).
    void setReadBatchLimit(size_t parents) { m_readBatchLimit = parents > 0 ? parents : 1; }
    size_t readBatchLimit() const { return m_readBatchLimit; }

    /// Fills `node` with the objects `scope` selects and the user may see,
    /// breadth-first along the scope's items; see the file comment. The
    /// scope's association items without a class item get a temporary
    /// end-class item, which stays. The permission scope items the node and
    /// the graph below it carried are dropped; the root's are computed from
    /// the session user (initNodePermScopeItems), for every kind of node.
    /// A scope that selects nothing, or a user without applicable permission
    /// scope item, leaves the node empty.
    /// Every failure is logged (level 2) and thrown as IException kind 0
    /// with an empty message (function "SvrObject::readNode") and the cause
    /// attached; what the node received before stays in it.
    void readNode(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope);
    /// For each scope in order: a new class collection of its root item's
    /// class, appended to `nodes`, read with readNode. All scopes share this
    /// engine's cores. Throws as readNode.
    void readNodes(const std::shared_ptr<FwNodeV> &nodes, const std::shared_ptr<FwScopeV> &scopes);
    /// Refuses (IException kind 0) a root scope item that does not fit the
    /// node: a class node needs a class item of the node's class or a sub
    /// class ("Scope doesn't represent a class", "Scope class must be equal
    /// to or a sub of the node class. scope class: <name> node class:
    /// <name>"); an association node an item of its association and end
    /// ("Scope doesn't represent an association", "Scope association and
    /// direction must be equal to that of node. scope association : <role>
    /// node association: <role>").
    void checkReadInput(const FwNode &node, const FwScopeItem &rootScopeItem) const;

    // --- Deleting ------------------------------------------------------------

    /// Deletes the stored trees of the objects `node` names (a class object,
    /// class collection, association object or association collection) as
    /// far as `scope` reaches: per named object that is not null, the root
    /// attribute's where string becomes its id filter (addIdFilter, starting
    /// from the where string the scope came with), its tree is read into the
    /// node and marked deleted; then the node is saved (saveNode), so that
    /// DELETE and DETACH are checked on every object. Null objects are
    /// passed over. The root attribute keeps the last filter. Every failure
    /// is logged (level 2) and thrown as IException kind 0 with an empty
    /// message (function "SvrObject::deleteNode") and the cause attached.
    void deleteNode(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope);
    /// Sets the where string of `attr` to "ID == " and `objectId`, followed
    /// by " && (" `whereStr` ")" when `whereStr` is not empty. Throws the
    /// parse failure of FwScopeItemAttr::setWhereStr.
    static void addIdFilter(FwScopeItemAttr &attr, int64_t objectId, const std::string &whereStr);

    /// The statement object of `typeEx`, made with this engine on the first
    /// request and kept until the engine goes.
    SvrStmtObjectPath *stmtObjectPath(FwTypeEx *typeEx);

    // --- Permission tests (an administrator passes every one) ----------------

    /// Whether the session user may fetch the stored file of `field` of the
    /// stored object `objectId`: the object's stored type has the field and
    /// the object lies in the selection (see objectInItemSelection) of an
    /// item of the user's permission scopes that grants read on the field:
    /// for a class object an item that selects objects of its class or an
    /// ancestor (a root class item, an end-class item or an association-end
    /// item), for a link an item of its association. False for an object
    /// that is not stored. Database failures are thrown.
    bool mayReadStoredFile(const FwField &field, int64_t objectId);
    /// Whether the session user may lock the stored object or link
    /// `objectId` for `lockType`: never when no object or link of that id
    /// is stored; else always for an administrator, and for another user
    /// when it lies in the selection of one of the user's items (as for
    /// mayReadStoredFile) that, for a write lock, grants write on one of its
    /// fields or deletes it. Database failures are thrown.
    bool mayLockStoredObject(int64_t objectId, ILockType lockType);

    /// Which of `permissions` (the class scope items a read through `path`
    /// runs under, in their order) may let rows into the read of a user who
    /// is no administrator (SvrStmtObjectPath::scopeQueryText): those that
    /// let the user read every field the read's filter and order terms
    /// name; empty for an administrator. A term that steps through an
    /// association or calls a method, or that names a field none of them
    /// lets the user read, is refused (kind 8, arguments 0, IFP_READ, the
    /// type's name, the role, method or field name).
    std::vector<bool> pageScopes(const SvrStmtObjectPath &path, const std::vector<FwScopeItem *> &permissions) const;

    /// Whether one of `items` grants `perm` on `field`, a field of a type of
    /// schema kind `typeExType` (2 class, 4 association).
    bool hasFieldPerm(IFieldPerm perm, const FwField *field, ISchemaType typeExType,
                      std::span<IScopeItem *const> items) const;
    /// Whether the user may read the past values of `field` (a field of a
    /// type of kind `typeExType`): an administrator always, else one of
    /// `items` grants the read of the field and of its history.
    bool mayReadFieldHistory(const FwField *field, ISchemaType typeExType, std::span<IScopeItem *const> items) const;
    /// Whether one of `items` grants `perm` on objects of `typeEx`.
    bool hasNodePerm(const FwTypeEx *typeEx, INodePerm perm, std::span<IScopeItem *const> items) const;
    /// Replaces the permission scope items of `node` by the session user's
    /// (its own and its groups', FwUser::collectPermScopeItems order): for a
    /// class object or class collection the root items whose type is the
    /// node's class or one of its ancestors; for an association object or
    /// association collection every item of those scope trees (breadth-first
    /// per tree) that reaches objects through the node's association and end.
    /// Without a session user, or for a class node without class, the node
    /// is left without items. An association node keeps, for a user who is
    /// no administrator, only the items whose parent end, the node's parent
    /// object, lies on the item path (parentOnItemPath): a sub item's
    /// selection is never entered below an object outside the selection
    /// above it.
    void initNodePermScopeItems(FwNode &node);
    /// Copies into `target` the values of `row` (a core of the same type)
    /// that the user may read through `items` (fields of a type of kind
    /// `typeExType`) and that `target` holds no value for yet, with their
    /// history lists; every copied attribute is unchanged (' ').
    void copyReadableFields(FwObjCore &target, ISchemaType typeExType, std::span<IScopeItem *const> items,
                            const FwObjCore &row) const;

private:
    /// Logs `cause` (level 2, one line) and throws IException kind 0 with an
    /// empty message, the place of `function` and `cause` attached.
    [[noreturn]] static void rethrowLogged(const IException &cause, int line, const char *function);

    /// One row of a read, taken out of the statement buffers: the class
    /// core (none for an end object that is only referred to), the link core
    /// when the read went through an association, the parent the link hangs
    /// from, and for a user who is no administrator whether the row lies in
    /// the scope of each permission scope item of the read.
    struct FetchedRow {
        std::shared_ptr<FwObjCore> row;
        std::shared_ptr<FwObjCore> assocRow;
        int64_t objectId = 0; // the stored id of the row's object
        int64_t parentId = 0;
        std::vector<char> inScope;
    };
    /// The rows of a queue entry read ahead with those of other entries of
    /// its scope item: per statement of the item's paths, in the order one
    /// read of the entry alone returns them, and the permission scope items
    /// they were read under.
    struct Prefetched {
        std::vector<FwScopeItem *> permissions;
        std::vector<std::vector<FetchedRow>> rowsByPath; // empty when no path gave a row
    };

    /// What one readNode keeps while it walks, the state of each scope item
    /// read and an element of its queue (svrobject.cpp).
    struct ReadState;
    struct ReadItem;
    struct QueuedEntry;
    /// A scope item below the objects of an item, with its place among the
    /// sub-association nodes of a core (see queueSubEntries).
    struct SubCandidate;

    /// readNode without the wrapping of failures.
    void readWalk(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope);
    /// Reads the rows of one queue entry into its node; appends the entries
    /// below the objects read to the queue. An entry read through an
    /// association without a page limit is read together with the next
    /// entries of its scope item in the queue that have the same permission
    /// scope items (up to readBatchLimit parents in one statement per
    /// path); their rows wait in their entries until their own turn, so the
    /// graph, its order and its events are those of reading every entry alone.
    void readEntry(QueuedEntry &entry, ReadState &state);
    /// Reads the rows of the entries `batch` (association nodes of the
    /// entry's scope item, the entry's own first) for every path of the
    /// item with one statement each and files them in the entries.
    void prefetchEntries(const QueuedEntry &entry, const std::vector<QueuedEntry *> &batch,
                         const std::vector<FwScopeItem *> &permissions, ReadState &state);
    /// Sets `path` up for a read of `entry`'s node through `classItem` and
    /// returns the association path the read goes through (null for a class
    /// node); the parent id is left to the caller.
    SvrStmtObjectPath *prepareRead(SvrStmtObjectPath &path, const ReadWalkEntry &entry,
                                   const std::shared_ptr<FwScopeItem> &classItem);
    /// The next row of the read prepared on `path` that lies in the scope of
    /// one of the `permissionCount` permission scope items (every row for an
    /// administrator), taken out of the buffers; false at the end.
    bool fetchRow(SvrStmtObjectPath &path, SvrStmtObjectPath *assocPath, FwClass *clazz, FwTypeEx *assocType,
                  bool referenceOnly, size_t permissionCount, FetchedRow &out);
    /// Turns `fetched` into the objects of `entry`'s node: the class core
    /// (one per id for the call; none for an end object that is only
    /// referred to), the link core, their readable fields and permission
    /// scope items, and the entries below.
    void readRowInto(const QueuedEntry &entry, FetchedRow &fetched, FwClass *clazz,
                     const std::shared_ptr<IServiceCtx> &serviceCtx, const std::vector<IScopeItem *> &classPermissions,
                     const std::vector<IScopeItem *> &assocPermissions, ReadState &state);
    /// The class scope items of the permission scope items `node` carries.
    static std::vector<FwScopeItem *> readPermissions(const FwNode &node);
    /// Appends for each of `candidates` in order the entry of the first
    /// sub-association node of `core` with the candidate's association and
    /// end, unless that end of the object was queued for the candidate
    /// before or the candidate reads nothing (see ReadItem::holdsNothing).
    void queueSubEntries(const FwObjCore &core, std::vector<SubCandidate> &candidates, ReadState &state);
    /// Whether the table of `path`'s type holds rows (`own`: objects of
    /// exactly its type), asked of the store once per read.
    bool holdsRows(SvrStmtObjectPath &path, bool own, ReadState &state);
    /// Whether `item`, read by an administrator from the association node
    /// `node`, is unpaged and its association holds no link in the store.
    bool readsNothing(const FwScopeItem &item, const FwNode &node, ReadState &state);

    SvrServiceDb &m_serviceDb;
    FwUser *m_sessionUser;
    Lathwey *m_db;
    IDateTime m_validityPoint;
    FwSession *m_session = nullptr;
    std::shared_ptr<FwObjCoreV> m_readCores;
    SvrIdMap<std::shared_ptr<FwObjCore>> m_readCoreIds; // the cores of m_readCores by id
    size_t m_readBatchLimit = 500; // parents per statement of a read through an association

    // Writing.
    std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> m_classStatements; // row statements of classes
    std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> m_assocStatements; // row statements of associations
    struct SaveEntry;
    /// Refuses (kind 8) the save of a user who is no administrator when a
    /// stored row it detaches, deletes or updates does not lie in the
    /// selection of one of the items its node carries (storedLinkGranted,
    /// storedRowGranted, with the permission of the change), judged on the
    /// rows as stored before the save writes anything; the field write
    /// permissions of an update are checked first against every item of
    /// the node, then against the items that select the stored row, so
    /// that each written field is granted by an item that selects the row.
    /// `linkItems` gets, per stored link the save updates, the items that
    /// select it. A stored link the save writes with other ends than it
    /// has is detached as stored and attached anew: one of the items that
    /// select it must grant the detach (refused as a detach otherwise), and
    /// it goes into `movedLinks`, whose links are judged as new ones below
    /// their parents once written.
    void checkStoredRows(const std::vector<SaveEntry> &classList, const std::vector<SaveEntry> &assocList,
                         const std::vector<SaveEntry> &detachedList, const SaveEntry *&current,
                         std::unordered_map<const SaveEntry *, std::vector<IScopeItem *>> &linkItems,
                         std::unordered_set<const SaveEntry *> &movedLinks);
    /// Writes the lists of one saveNode (pass by pass).
    void saveWrite(std::vector<SaveEntry> &classList, std::vector<SaveEntry> &assocList,
                   std::vector<SaveEntry> &detachedList, const SaveEntry *&current);
    /// The owners of the stored object `objectId` as its base row holds them
    /// (0 for NULL); `found` false and both 0 when there is no row.
    struct StoredOwners {
        bool found = false;  ///< a row of the object exists
        int32_t userOwner = 0;  ///< USER_OWNER_ID
        int32_t groupOwner = 0; ///< GROUP_OWNER_ID, 0 for none
    };
    StoredOwners storedOwners(int64_t objectId) const;
    /// Whether the stored class object `core` lies in the selection
    /// (objectInItemSelection) of one of `items` that is an item of the
    /// session user's own permission scopes (isOwnPermScopeItem) and grants
    /// `perm` (INP_NONE: any of them). A user who is no administrator
    /// deletes and updates only such stored objects, whatever the client
    /// sent.
    bool storedRowGranted(const FwObjCore &core, std::span<IScopeItem *const> items, INodePerm perm);
    /// The items of storedRowGranted whose selection holds `core`, in the
    /// order of `items`; only the first with `firstOnly`.
    std::vector<IScopeItem *> storedRowItems(const FwObjCore &core, std::span<IScopeItem *const> items,
                                             INodePerm perm, bool firstOnly);
    /// The same for the stored link `core` of the association node `link`:
    /// its row, with its ends as stored, lies in the selection of one of
    /// `items` that is an item of the session user's own permission scopes,
    /// is an item of the link's association and grants `perm` (INP_NONE:
    /// any); the selection is the item's read from the object at its parent
    /// end, so it covers the conditions on the link and on the object at the
    /// item's end, and the object at that parent end must lie on the item
    /// path (linkOnItemPath). A stored link of another type, or none, is not
    /// granted.
    bool storedLinkGranted(const FwAssocObject &link, const FwObjCore &core, std::span<IScopeItem *const> items,
                           INodePerm perm);
    /// Whether the read of `item` through `path` (reaching the objects
    /// through `assocPath` from the object `parentId` when it is not null)
    /// restricted to the object `objectId` gives the row `rowId` (the link's
    /// id with an association path, else the object's) inside the item's
    /// selection. Leaves `path` without an association path.
    bool inSelection(SvrStmtObjectPath &path, FwScopeItem &item, SvrStmtObjectPath *assocPath, int64_t parentId,
                     int64_t objectId, int64_t rowId);
    /// The search of one permission question along the item paths: the
    /// (item, object id) pairs looked at, so that every search ends, also
    /// where items iterate over cyclic links.
    struct SelectionWalk {
        std::set<std::pair<const FwScopeItem *, int64_t>> visited;
    };
    /// Whether the stored class object `objectId` lies in the selection of
    /// `item`, a class item (root class, end-class or association-end item)
    /// of one of the session user's permission scope trees: for a root item
    /// the stored row of the object, of the item's class or a sub class,
    /// passes the item's filter; below the root, a stored link of the item's
    /// association reaches the object at the item's end and lies in the
    /// selection of its association item (linkOnItemPath). So an object is
    /// inside an item's selection only when it is reachable from the root
    /// item's selection along the item path, as a read from the root gives
    /// it. Pairs looked at before in `walk` answer false.
    /// Objects found inside an item's selection are remembered for the
    /// call, so that the objects below one parent ask for the path above it
    /// once.
    bool objectInItemSelection(FwScopeItem &item, int64_t objectId, SelectionWalk &walk);
    /// objectInItemSelection without the look-ups of the call and the walk.
    bool objectReached(FwScopeItem &item, int64_t objectId, SelectionWalk &walk);
    /// Whether the stored link `linkId` with the ends `ends` lies in the
    /// selection of the association item `item` read from the object at its
    /// parent end (linkInSelection), and that object lies on the item path
    /// (parentOnItemPath).
    bool linkOnItemPath(FwScopeItem &item, int64_t linkId, const int64_t (&ends)[2], SelectionWalk &walk);
    /// Whether the object `parentId` at the parent end of the association
    /// item `item` lies in the selection of the item above it (recursively
    /// up to the root), or, for an item that iterates, in the selection of
    /// the item's own class item. True for an association item without
    /// parent.
    bool parentOnItemPath(FwScopeItem &item, int64_t parentId, SelectionWalk &walk);
    /// The class or association of the stored object `objectId`; null when
    /// there is none.
    FwTypeEx *storedType(int64_t objectId) const;
    /// The ends (end 0, end 1) of the stored link `linkId` of type id
    /// `type`; false when there is no such link.
    bool storedLinkEnds(int64_t linkId, int32_t type, int64_t (&ends)[2]) const;
    /// Whether the stored object or link `objectId` lies in the selection of
    /// one of the session user's items (as for mayReadStoredFile, whatever
    /// the fields), so that a read under the user's permission scopes can
    /// return it. For users who are no administrators.
    bool mayReadStoredObject(int64_t objectId);
    /// Whether the stored object `objectId` of `type` lies in the selection
    /// of one of the session user's items that `grants` (an item and the
    /// schema kind its fields are asked for) accepts: see mayReadStoredFile.
    bool storedObjectGranted(FwTypeEx &type, int64_t objectId,
                             const std::function<bool(const FwScopeItem &, ISchemaType)> &grants);
    /// The items of `items` on whose path (parentOnItemPath) the object
    /// `parentId` that the link `link` is written below lies, that are items
    /// of the session user's own permission scopes, are items of the link's
    /// association and grant `perm` (INP_NONE: any).
    std::vector<IScopeItem *> linkParentItems(const FwAssocObject &link, int64_t parentId,
                                              std::span<IScopeItem *const> items, INodePerm perm);
    /// Whether the stored link `linkId` with the ends `ends` (end 0, end 1)
    /// lies, with the object at the end of the association item `item`, in
    /// the selection of `item` read from the object at its other end.
    bool linkInSelection(FwScopeItem &item, int64_t linkId, const int64_t (&ends)[2]);
    /// Whether the session user (or one of its groups) has a permission
    /// scope item.
    bool holdsPermScopeItems() const;
    /// The items of the session user's permission scope trees (its own and
    /// its groups', FwUser::collectPermScopeItems order, breadth-first from
    /// each root) that pass `test`; none without a session user.
    std::vector<FwScopeItem *> permScopeItemsWhere(const std::function<bool(const FwScopeItem &)> &test) const;
    /// storedLinkGranted for the stored link `id` of type id `type` of
    /// `association` (null: not granted).
    bool storedLinkInSelection(FwAssociation *association, int64_t id, int32_t type,
                               std::span<IScopeItem *const> items, INodePerm perm);
    /// The items of storedLinkInSelection whose selection holds the link, in
    /// the order of `items`; only the first with `firstOnly`.
    std::vector<IScopeItem *> storedLinkItems(FwAssociation *association, int64_t id, int32_t type,
                                              std::span<IScopeItem *const> items, INodePerm perm,
                                              bool firstOnly);
    /// Whether `item` belongs to one of the session user's permission scopes
    /// (its own or its groups'). Items a client names are looked up among
    /// every role's scopes.
    bool isOwnPermScopeItem(const FwScopeItem &item) const;
    /// Checks each file of `core` (new or updated) that copies another
    /// object's stored file: refused (kind 8, arguments 0, 1, `objectPath`,
    /// the field's name) when none of `items` lets the user read the field;
    /// refused with IException kind 0 "No stored file to copy: " and the
    /// copy's name when the user may not read the source object's file
    /// (mayReadStoredFile) or its row holds no file of that name. The first
    /// is asked before anything of the source is read, and the answer is the
    /// same whichever it was.
    void checkCopiedFiles(const FwObjCore &core, ISchemaType kind, std::span<IScopeItem *const> items,
                          const std::string &objectPath);
    /// The items of `items` that grant `perm` on objects of `typeEx`.
    std::vector<IScopeItem *> nodePermItems(const FwTypeEx *typeEx, INodePerm perm,
                                            std::span<IScopeItem *const> items) const;
    /// Throws the refusal of the save (kind 8) with its four arguments.
    [[noreturn]] static void refuse(int line, const char *function, int nodePerm, int fieldPerm,
                                    const std::string &objectPath, const std::string &text);
    bool m_uploadPathsRestricted = false; // content only from m_uploadPaths
    std::set<std::string> m_uploadPaths;  // files the record reader received in this call

    std::map<const FwTypeEx *, std::unique_ptr<SvrStmtObjectPath>> m_pathStatements; // made on first request
    std::set<std::pair<const FwScopeItem *, int64_t>> m_reached; // (item, object) inside the item's selection
};
