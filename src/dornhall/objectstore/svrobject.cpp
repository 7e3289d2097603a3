#include "dornhall/objectstore/svrobject.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"
#include "dornhall/objectstore/svrstmtobjectpaths.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjcorev.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/runtime/fwservicectx.h"

#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

const char *const sourceFile = "src/dornhall/svrobject";

[[noreturn]] void refuseInput(int line, const std::string &message)
{
    throw IException(IEX_INTERNAL, sourceFile, line, "SvrObject::checkReadInput", message);
}

bool isAssocNode(const FwNode &node)
{
    return node.nodeType() == FW_NODE_ASSOCOBJECT || node.nodeType() == FW_NODE_ASSOCOBJECTV;
}

bool isCollection(const FwNode &node)
{
    return node.nodeType() == FW_NODE_CLASSOBJECTV || node.nodeType() == FW_NODE_ASSOCOBJECTV;
}

FwClass *nodeClass(const FwNode &node)
{
    if (node.nodeType() == FW_NODE_CLASSOBJECT)
        return static_cast<const FwClassObject &>(node).clazz();
    if (node.nodeType() == FW_NODE_CLASSOBJECTV)
        return static_cast<const FwClassObjectV &>(node).clazz();
    return nullptr;
}

/// Fetch offset and direction of a collection node.
std::pair<uint64_t, int> fetchOf(const FwNode &node)
{
    if (node.nodeType() == FW_NODE_CLASSOBJECTV) {
        const auto &v = static_cast<const FwClassObjectV &>(node);
        return {v.fetchOffset(), static_cast<int>(v.fetchDirection())};
    }
    const auto &v = static_cast<const FwAssocObjectV &>(node);
    return {v.fetchOffset(), static_cast<int>(v.fetchDirection())};
}

/// Moves a collection's fetch offset by one page of `limit` rows, forwards
/// or back; never below 0.
void movePage(FwNode &node, int limit)
{
    const auto [offset, direction] = fetchOf(node);
    const auto step = static_cast<uint64_t>(limit > 0 ? limit : 0);
    uint64_t moved = offset + step;
    if (direction == static_cast<int>(IFetchDirection::Backwards))
        moved = offset > step ? offset - step : 0;
    if (node.nodeType() == FW_NODE_CLASSOBJECTV)
        static_cast<FwClassObjectV &>(node).setFetchOffset(moved);
    else
        static_cast<FwAssocObjectV &>(node).setFetchOffset(moved);
}

/// The class item `item` reads its objects under: its own, else its
/// temporary end-class item (its objects are then only referred to); empty
/// when it has neither.
std::shared_ptr<FwScopeItem> classItemOf(const FwScopeItem &item)
{
    std::shared_ptr<FwScopeItem> classItem = item.getClassScopeItem();
    return classItem ? classItem : item.getTempEndClassScopeItem();
}

/// Whether a page limit holds for `item`'s reads: its own, per parent, or
/// its class item's, which the statement takes.
bool isPaged(const FwScopeItem &item, const FwScopeItem *classItem)
{
    return item.readLimit() > 0 || (classItem && classItem->readLimit() > 0);
}

/// The association and end of an association node.
std::pair<FwAssociation *, short> assocOf(const FwNode &node)
{
    if (node.nodeType() == FW_NODE_ASSOCOBJECT) {
        const auto &a = static_cast<const FwAssocObject &>(node);
        return {a.association(), a.toClassPos()};
    }
    const auto &v = static_cast<const FwAssocObjectV &>(node);
    return {v.association(), v.toClassPos()};
}

int64_t parentIdOf(const FwNode &node)
{
    if (node.nodeType() == FW_NODE_ASSOCOBJECT)
        return static_cast<const FwAssocObject &>(node).parentId();
    return static_cast<const FwAssocObjectV &>(node).parentId();
}

/// Every association item without a class item below it gets a temporary
/// end-class item, so that the objects it links can be referred to.
void prepareTempEndClassScopeItems(const std::shared_ptr<FwScopeItem> &root)
{
    std::deque<std::shared_ptr<FwScopeItem>> queue{root};
    while (!queue.empty()) {
        std::shared_ptr<FwScopeItem> item = queue.front();
        queue.pop_front();
        if (item->scopeItemType() == SIT_ASSOCOBJECT && !item->getClassScopeItem()) {
            auto *association = static_cast<FwAssociation *>(item->typeEx());
            FwTypeEx *end = association ? dynamic_cast<FwTypeEx *>(association->typeEx(item->toClassPos())) : nullptr;
            item->setTempEndClassScopeItem(
                std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, end, item->toClassPos(), nullptr));
        }
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
            queue.push_back(sub);
    }
}

/// A core that holds only the identity and owners of `row`, for a user who
/// may not see every field.
std::shared_ptr<FwObjCore> ownersOnly(const FwObjCore &row, FwTypeEx *type)
{
    auto core = FwObjCore::makeShared(row.id(), type);
    core->setUserOwnerId(row.userOwnerId());
    core->setGroupOwnerId(row.groupOwnerId());
    core->setBackupGroupOwnerId(row.backupGroupOwnerId());
    core->setBuiltInFieldsUpdated(false);
    return core;
}

/// The first sub-association node of `core` for the association and end of
/// `item`; null when there is none. Every core of a type keeps the node of
/// one association end in the same slot, so the slot found last (`slot`, -1
/// for none yet) is tried first; it is the only one that can match.
const std::shared_ptr<FwNode> *subNodeFor(const FwObjCore &core, const FwScopeItem &item, int &slot)
{
    auto matches = [&core, &item](int i) {
        const std::shared_ptr<FwNode> &sub = core.subAssocNode(i);
        return sub && sub->typeEx() == item.typeEx() && FwNode::assocEnd(sub.get()) == item.toClassPos();
    };
    const int count = core.subAssocNodeCount();
    if (slot >= 0 && slot < count && matches(slot))
        return &core.subAssocNode(slot);
    for (int i = 0; i < count; ++i) {
        if (matches(i)) {
            slot = i;
            return &core.subAssocNode(i);
        }
    }
    return nullptr;
}

} // namespace

std::string ReadWalkEntry::pathOf(const std::string &parentPath, const FwNode &node)
{
    const std::string dot = parentPath.empty() ? std::string() : parentPath + ".";
    switch (node.nodeType()) {
    case FW_NODE_CLASSOBJECT: {
        const FwClass *c = static_cast<const FwClassObject &>(node).instanceClass();
        return dot + (c ? c->name() : std::string());
    }
    case FW_NODE_CLASSOBJECTV: {
        const FwClass *c = static_cast<const FwClassObjectV &>(node).clazz();
        return c ? c->name() : std::string();
    }
    case FW_NODE_ASSOCOBJECT: {
        const auto &a = static_cast<const FwAssocObject &>(node);
        return dot + (a.association() ? a.association()->role(a.toClassPos()) : std::string()) + "Assoc";
    }
    default:
        return parentPath;
    }
}

SvrObject::SvrObject(SvrServiceDb &serviceDb, Lathwey *db, FwUser *sessionUser, const IDateTime &validityPoint)
    : m_serviceDb(serviceDb),
      m_sessionUser(sessionUser),
      m_db(db),
      m_validityPoint(validityPoint),
      m_readCores(std::make_shared<FwObjCoreV>())
{
}

SvrObject::~SvrObject() = default;

void SvrObject::rethrowLogged(const IException &cause, int line, const char *function)
{
    std::string text = cause.formatAll();
    replaceAll(text, "\n", " - ");
    sysLog(ILOG_ERROR, text);
    IException wrapped(IEX_INTERNAL, sourceFile, line, function, std::string());
    wrapped.setOther(cause);
    throw wrapped;
}

bool SvrObject::isAdmin() const
{
    return m_sessionUser && m_sessionUser->isAdmin();
}

SvrStmtObjectPath *SvrObject::stmtObjectPath(FwTypeEx *typeEx)
{
    std::unique_ptr<SvrStmtObjectPath> &slot = m_pathStatements[typeEx];
    if (!slot)
        slot = std::make_unique<SvrStmtObjectPath>(m_serviceDb, *this, typeEx, m_sessionUser);
    return slot.get();
}

// --- Permission tests -----------------------------------------------------------

bool SvrObject::hasFieldPerm(IFieldPerm perm, const FwField *field, ISchemaType typeExType,
                             std::span<IScopeItem *const> items) const
{
    if (isAdmin())
        return true;
    for (IScopeItem *entry : items) {
        const FwScopeItem *item = FwNode::asFwScopeItem(entry);
        if (item && item->hasFieldPerm(perm, field, typeExType))
            return true;
    }
    return false;
}

bool SvrObject::mayReadFieldHistory(const FwField *field, ISchemaType typeExType,
                                    std::span<IScopeItem *const> items) const
{
    return isAdmin() || std::any_of(items.begin(), items.end(), [&](IScopeItem *entry) {
               const FwScopeItem *item = FwNode::asFwScopeItem(entry);
               return item && item->hasFieldPerm(IFP_READ, field, typeExType) && item->isReadFieldHistory(field);
           });
}

bool SvrObject::hasNodePerm(const FwTypeEx *typeEx, INodePerm perm, std::span<IScopeItem *const> items) const
{
    if (isAdmin())
        return true;
    for (IScopeItem *entry : items) {
        const FwScopeItem *item = FwNode::asFwScopeItem(entry);
        if (item && item->hasNodePerm(typeEx, perm))
            return true;
    }
    return false;
}

void SvrObject::initNodePermScopeItems(FwNode &node)
{
    node.permScopeItems().clear();
    if (!m_sessionUser)
        return;
    std::vector<FwScopeItem *> roots;
    m_sessionUser->collectPermScopeItems(roots);
    if (!isAssocNode(node)) {
        const FwClass *clazz = nodeClass(node);
        if (!clazz)
            return;
        for (FwScopeItem *item : roots) {
            const FwTypeEx *type = item ? item->typeEx() : nullptr;
            if (type && type->parentFrom(clazz) >= 0)
                node.permScopeItems().push_back(item);
        }
        return;
    }
    // An association node: every item of the user's permission scope trees
    // that reaches objects through the node's association and end.
    const auto [association, end] = assocOf(node);
    const int64_t parentId = parentIdOf(node);
    for (FwScopeItem *item : permScopeItemsWhere([&, association = association, end = end](const FwScopeItem &item) {
             return (item.scopeItemType() == SIT_ASSOCOBJECT || item.scopeItemType() == SIT_ASSOCEND) &&
                    item.typeEx() == association && item.toClassPos() == end;
         }))
        if (SelectionWalk walk; isAdmin() || parentOnItemPath(*item, parentId, walk))
            FwNode::appendScopeItemUnique(node.permScopeItems(), item);
}

bool SvrObject::holdsPermScopeItems() const
{
    if (!m_sessionUser)
        return false;
    std::vector<FwScopeItem *> roots;
    m_sessionUser->collectPermScopeItems(roots);
    return std::any_of(roots.begin(), roots.end(), [](const FwScopeItem *item) { return item != nullptr; });
}

std::vector<FwScopeItem *> SvrObject::permScopeItemsWhere(const std::function<bool(const FwScopeItem &)> &test) const
{
    std::vector<FwScopeItem *> found;
    if (!m_sessionUser)
        return found;
    std::vector<FwScopeItem *> roots;
    m_sessionUser->collectPermScopeItems(roots);
    for (FwScopeItem *root : roots) {
        std::deque<FwScopeItem *> queue{root};
        while (!queue.empty()) {
            FwScopeItem *item = queue.front();
            queue.pop_front();
            if (!item)
                continue;
            if (test(*item))
                found.push_back(item);
            for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
                queue.push_back(sub.get());
        }
    }
    return found;
}

void SvrObject::copyReadableFields(FwObjCore &target, ISchemaType typeExType, std::span<IScopeItem *const> items,
                                   const FwObjCore &row) const
{
    const FwTypeEx *type = target.typeEx();
    for (int i = 0; i < type->fieldAllCount(); ++i) {
        const auto *field = static_cast<const FwField *>(type->fieldAll(i));
        if (!hasFieldPerm(IFP_READ, field, typeExType, items))
            continue;
        FwAttribute *to = target.attribute(i);
        if (to->value().type() != IV_EMPTY)
            continue;
        const FwAttribute *from = row.attribute(i);
        to->setValue(from->value());
        // Past values are the user's only where a permission item lets him
        // read the field's history, whatever the read's own scope asks for.
        if (from->attrHistList() && mayReadFieldHistory(field, typeExType, items))
            to->setAttrHistList(from->attrHistList());
        to->setAction(' ');
    }
}

// --- Reading ----------------------------------------------------------------------

void SvrObject::checkReadInput(const FwNode &node, const FwScopeItem &rootScopeItem) const
{
    FwTypeEx *scopeType = rootScopeItem.typeEx();
    if (!isAssocNode(node)) {
        if (!scopeType || scopeType->fwType() != IST_CLASS)
            refuseInput(__LINE__, "Scope doesn't represent a class");
        const FwClass *clazz = nodeClass(node);
        if (!clazz || scopeType->subFrom(clazz) == -1)
            refuseInput(__LINE__, "Scope class must be equal to or a sub of the node class. scope class: " +
                                      scopeType->name() + " node class: " + (clazz ? clazz->name() : std::string()));
        return;
    }
    if (!scopeType || scopeType->fwType() != IST_ASSOCIATION)
        refuseInput(__LINE__, "Scope doesn't represent an association");
    const auto [association, end] = assocOf(node);
    if (scopeType != association || rootScopeItem.toClassPos() != end) {
        const auto *scopeAssociation = static_cast<const FwAssociation *>(scopeType);
        const short scopeEnd = rootScopeItem.toClassPos();
        refuseInput(__LINE__, "Scope association and direction must be equal to that of node. scope association : " +
                                  (scopeEnd == 0 || scopeEnd == 1 ? scopeAssociation->role(scopeEnd) : std::string()) +
                                  " node association: " +
                                  (association && (end == 0 || end == 1) ? association->role(end) : std::string()));
    }
}

void SvrObject::readNode(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope)
{
    try {
        readWalk(node, scope);
    } catch (const IException &e) {
        rethrowLogged(e, __LINE__, "SvrObject::readNode");
    }
}

void SvrObject::readNodes(const std::shared_ptr<FwNodeV> &nodes, const std::shared_ptr<FwScopeV> &scopes)
{
    for (int i = 0; i < scopes->scopeCount(); ++i) {
        auto scope = std::static_pointer_cast<FwScope>(scopes->scope(static_cast<size_t>(i)));
        std::shared_ptr<FwScopeItem> root = scope ? scope->fwRootScopeItem() : nullptr;
        FwTypeEx *type = root ? root->typeEx() : nullptr;
        auto *clazz = type && type->fwType() == IST_CLASS ? static_cast<FwClass *>(type) : nullptr;
        auto collection = FwClassObjectV::Create(m_serviceDb.serviceCtx()->shared_from_this(), clazz);
        nodes->addNode(collection);
        readNode(collection, scope);
    }
}

struct SvrObject::SubCandidate {
    std::shared_ptr<FwScopeItem> item;
    ReadItem *read = nullptr; // the state of `item`
    int slot = -1;            // where the cores met so far hold its node; -1 before the first
};

/// What a read keeps per scope item.
struct SvrObject::ReadItem {
    /// The item's entries in the queue, in queue order.
    std::deque<QueuedEntry *> pending;
    /// The ids of the objects whose end was queued for the item: an
    /// object's end is read once per scope item, so that items iterating
    /// over cyclic links end.
    SvrIdMap<char> visited;
    std::shared_ptr<FwScopeItem> classItem; // its class item or temporary end-class item, once read
    // Set at the item's first read that gets as far as its statements.
    std::unique_ptr<SvrStmtObjectPaths> paths;
    bool referenceOnly = false; // its objects are only referred to (a temporary end-class item)
    std::vector<SubCandidate> classCandidates; // the items read from each object: itself when it iterates,
                                               // then its class item's sub items
    std::vector<SubCandidate> assocCandidates; // the items read from each link: its sub items
    /// The types the links of the item's batches reached so far
    /// (SvrStmtObjectPath::linkedTypeIds), and the batches read.
    std::vector<int32_t> typesReached;
    size_t batches = 0;
    /// The item is unpaged and its association holds no link in this store
    /// (an administrator's read): no statement of its entries can find a
    /// row, and their reads would leave their nodes as they are, so they
    /// are neither queued nor read. Asked when the item gets its second
    /// entry, the first that would be read in a batch, which asks the same:
    /// a read that meets the item once asks nothing more.
    bool holdsNothing = false;
};

/// An element of the read queue, with the rows read ahead for it.
struct SvrObject::QueuedEntry {
    ReadWalkEntry entry;
    ReadItem *item = nullptr; // the state of entry.scopeItem
    bool prefetched = false;  // `rows` were read ahead
    Prefetched rows;
};

struct SvrObject::ReadState {
    /// The state of every scope item met (node-based: an item keeps its place).
    std::unordered_map<const FwScopeItem *, ReadItem> items;
    /// The queue, breadth-first. A deque keeps its elements in place as it
    /// grows at the back and shrinks at the front, so `pending` may point
    /// into it.
    std::deque<QueuedEntry> queue;
    /// Whether the table of a path's type holds rows, and whether objects of
    /// exactly its type are stored, asked once per read.
    std::unordered_map<SvrStmtObjectPath *, bool> holdsRows;
    std::unordered_map<SvrStmtObjectPath *, bool> holdsOwnRows;
    /// The parents of the batch being gathered.
    SvrIdMap<char> batchParents;

    ReadItem &itemOf(const FwScopeItem *item) { return items[item]; }
    void push(ReadWalkEntry entry, ReadItem &item)
    {
        queue.push_back(QueuedEntry{std::move(entry), &item, false, {}});
        item.pending.push_back(&queue.back());
    }
};

void SvrObject::readWalk(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope)
{
    std::shared_ptr<FwScopeItem> root = scope ? scope->fwRootScopeItem() : nullptr;
    if (!root)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrObject::readNode", "RootScopeItem is null");
    prepareTempEndClassScopeItems(root);
    checkReadInput(*node, *root);
    // Whatever the node carried, the permissions are the session user's.
    node->nodeIterator([](FwNode *n) { n->permScopeItems().clear(); });
    initNodePermScopeItems(*node);
    // From here the read only adds to the graph, and the lists it sets
    // outright are those of the objects and links it attaches, never a
    // collection's or a reverse link's: an attach need not revisit the
    // reverse links of its target that earlier attaches served. An
    // administrator without permission scope items sets no list at all, and
    // the graph's lists were cleared above: no attach has entries to pass on.
    FwNode::GrowOnlyScope growOnly(isAdmin() && !holdsPermScopeItems());

    ReadState state;
    state.push(ReadWalkEntry{root, node}, state.itemOf(root.get()));
    while (!state.queue.empty()) {
        // The entry stays in the queue while it is read: the entries of its
        // item further down name it as it is read ahead with them.
        QueuedEntry &entry = state.queue.front();
        entry.item->pending.pop_front();
        readEntry(entry, state);
        state.queue.pop_front();
    }
}

void SvrObject::queueSubEntries(const FwObjCore &core, std::vector<SubCandidate> &candidates, ReadState &state)
{
    for (SubCandidate &candidate : candidates) {
        ReadItem &read = *candidate.read;
        if (read.holdsNothing)
            continue;
        const std::shared_ptr<FwNode> *sub = subNodeFor(core, *candidate.item, candidate.slot);
        if (!sub || !read.visited.insert(core.id()))
            continue;
        if (read.visited.size() == 2 && m_readBatchLimit > 1 && readsNothing(*candidate.item, **sub, state)) {
            read.holdsNothing = true;
            continue;
        }
        state.push(ReadWalkEntry{candidate.item, *sub}, read);
    }
}

bool SvrObject::holdsRows(SvrStmtObjectPath &path, bool own, ReadState &state)
{
    const auto [known, added] = (own ? state.holdsOwnRows : state.holdsRows).try_emplace(&path, false);
    if (added)
        known->second = own ? path.holdsOwnRows() : path.holdsRows();
    return known->second;
}

bool SvrObject::readsNothing(const FwScopeItem &item, const FwNode &node, ReadState &state)
{
    // A user's read refuses a filter or order on a field he may not read
    // before it asks whether the tables hold rows (pageScopes), and his
    // entries may carry different permissions: only an administrator's
    // entries, which no such check refuses, are passed over.
    if (!isAdmin() || !isAssocNode(node) || isPaged(item, classItemOf(item).get()))
        return false;
    // The association's own table holds a row for every link of it.
    return !holdsRows(*stmtObjectPath(assocOf(node).first), false, state);
}

std::vector<FwScopeItem *> SvrObject::readPermissions(const FwNode &node)
{
    std::vector<FwScopeItem *> permissions;
    for (IScopeItem *entryItem : node.permScopeItems()) {
        FwScopeItem *permission = FwNode::asFwScopeItem(entryItem);
        if (std::shared_ptr<FwScopeItem> permissionClass = permission ? permission->getClassScopeItem() : nullptr)
            permissions.push_back(permissionClass.get());
    }
    return permissions;
}

SvrStmtObjectPath *SvrObject::prepareRead(SvrStmtObjectPath &path, const ReadWalkEntry &entry,
                                          const std::shared_ptr<FwScopeItem> &classItem)
{
    const FwNode &node = *entry.node;
    // Paths are shared by every scope item of their type in this call.
    path.setScopeItem(classItem.get());
    if (isCollection(node)) {
        const auto [offset, direction] = fetchOf(node);
        path.setFetch(offset, direction);
    }
    SvrStmtObjectPath *assocPath = nullptr;
    if (isAssocNode(node)) {
        assocPath = stmtObjectPath(assocOf(node).first);
        assocPath->setScopeItem(entry.scopeItem.get());
    }
    path.setAssocPath(assocPath);
    return assocPath;
}

bool SvrObject::fetchRow(SvrStmtObjectPath &path, SvrStmtObjectPath *assocPath, FwClass *clazz, FwTypeEx *assocType,
                         bool referenceOnly, size_t permissionCount, FetchedRow &out)
{
    const bool admin = isAdmin();
    while (path.fetch()) {
        out = FetchedRow();
        if (!admin) {
            out.inScope.resize(permissionCount);
            bool any = false;
            for (size_t k = 0; k < permissionCount; ++k) {
                out.inScope[k] = path.rowInScope(k) ? 1 : 0;
                any = any || out.inScope[k];
            }
            if (!any)
                continue;
        }
        out.objectId = path.rowObjectId();
        if (!referenceOnly) {
            // An administrator's object read before keeps its first core
            // whole, so the fields of this row would go unused.
            const std::shared_ptr<FwObjCore> *known = admin ? m_readCoreIds.find(out.objectId) : nullptr;
            if (known) {
                out.row = *known;
            } else {
                out.row = FwObjCore::makeShared(FwObjCore::newId(), clazz);
                path.readRow(out.row);
            }
        }
        if (assocPath) {
            out.assocRow = FwObjCore::makeShared(FwObjCore::newId(), assocType);
            assocPath->readRow(out.assocRow);
            out.parentId = path.rowParentId();
        }
        return true;
    }
    return false;
}

void SvrObject::prefetchEntries(const QueuedEntry &queued, const std::vector<QueuedEntry *> &batch,
                                const std::vector<FwScopeItem *> &permissions, ReadState &state)
{
    const ReadWalkEntry &entry = queued.entry;
    ReadItem &read = *queued.item;
    SvrStmtObjectPaths &paths = *read.paths;
    SvrIdMap<Prefetched *> byParent;
    std::vector<int64_t> parentIds;
    parentIds.reserve(batch.size());
    for (QueuedEntry *member : batch) {
        // The rows' lists are made when a row comes: most entries of a batch
        // get none from most paths.
        member->prefetched = true;
        member->rows.permissions = permissions;
        member->rows.rowsByPath.clear();
        const int64_t parentId = parentIdOf(*member->entry.node);
        bool added = false;
        byParent.at(parentId, added) = &member->rows;
        parentIds.push_back(parentId);
    }
    FwTypeEx *assocType = entry.node->typeEx();
    // An item of several types asks which of them the parents' links
    // reach: a statement per type looks up every link of every parent, and
    // most types find none there. The question costs about what the read
    // of one type does, so from its second batch on an item stops asking
    // once every type with objects of its own has been reached (a medium's
    // two types are in nearly every batch); a type whose table holds rows
    // but that was never reached is then asked whether it has objects of
    // its own (its sub types' do not count), which costs a count of its
    // tables' rows, more than a small read takes.
    auto reached = [&read](const SvrStmtObjectPath &typePath) {
        return std::find(read.typesReached.begin(), read.typesReached.end(), typePath.typeEx()->id()) !=
               read.typesReached.end();
    };
    auto settled = [&](SvrStmtObjectPath *typePath) { return reached(*typePath) || !holdsRows(*typePath, false, state); };
    // A type without sub types has objects of its own when its table holds
    // rows; the rows of the others are counted only when every type without
    // sub types is settled.
    const bool severalTypes = paths.paths().size() > 1;
    const bool everyTypeReached =
        severalTypes && read.batches > 0 &&
        std::all_of(paths.paths().begin(), paths.paths().end(),
                    [&](SvrStmtObjectPath *typePath) {
                        return settled(typePath) || !typePath->typeEx()->specializations().empty();
                    }) &&
        std::all_of(paths.paths().begin(), paths.paths().end(),
                    [&](SvrStmtObjectPath *typePath) { return settled(typePath) || !holdsRows(*typePath, true, state); });
    ++read.batches;
    std::optional<std::vector<int32_t>> linkedTypes;
    for (size_t p = 0; p < paths.paths().size(); ++p) {
        SvrStmtObjectPath &path = *paths.paths()[p];
        SvrStmtObjectPath *assocPath = prepareRead(path, entry, read.classItem);
        const std::vector<bool> page = pageScopes(path, permissions);
        // A type without a single stored object needs no statement per batch.
        if (!holdsRows(path, false, state) || (assocPath && !holdsRows(*assocPath, false, state)))
            continue;
        if (assocPath && everyTypeReached) {
            if (!reached(path))
                continue; // no object of its own
        } else if (assocPath && severalTypes) {
            if (!linkedTypes) {
                linkedTypes = path.linkedTypeIds(parentIds);
                for (int32_t type : *linkedTypes)
                    if (!std::count(read.typesReached.begin(), read.typesReached.end(), type))
                        read.typesReached.push_back(type);
            }
            if (std::find(linkedTypes->begin(), linkedTypes->end(), path.typeEx()->id()) == linkedTypes->end())
                continue;
        }
        // buildScopeQuery takes the ids into its bound parameters; a failure
        // there ends the read and this engine with it.
        path.setParentIds(parentIds);
        const bool sortHere = path.batchSortedByReader();
        path.buildScopeQuery(permissions, 0, page);
        path.setParentIds({});
        path.executeQuery();
        auto *clazz = static_cast<FwClass *>(path.typeEx());
        FetchedRow fetched;
        while (fetchRow(path, assocPath, clazz, assocType, read.referenceOnly, permissions.size(), fetched)) {
            Prefetched *const *slot = byParent.find(fetched.parentId);
            if (!slot)
                continue;
            std::vector<std::vector<FetchedRow>> &rows = (*slot)->rowsByPath;
            if (rows.size() <= p)
                rows.resize(paths.paths().size());
            rows[p].push_back(std::move(fetched));
        }
        if (!sortHere)
            continue;
        // In the order a read of each parent alone returns (ties, the same
        // object linked twice, keep the order the database gave).
        auto byObjectId = [](const FetchedRow &a, const FetchedRow &b) { return a.objectId < b.objectId; };
        for (QueuedEntry *member : batch) {
            std::vector<std::vector<FetchedRow>> &rows = member->rows.rowsByPath;
            if (p < rows.size() && !std::is_sorted(rows[p].begin(), rows[p].end(), byObjectId))
                std::stable_sort(rows[p].begin(), rows[p].end(), byObjectId);
        }
    }
}

void SvrObject::readEntry(QueuedEntry &queued, ReadState &state)
{
    ReadItem &read = *queued.item;
    if (read.holdsNothing)
        return; // queued first, before the item's second entry showed it
    const ReadWalkEntry &entry = queued.entry;
    FwScopeItem &item = *entry.scopeItem;
    FwNode &node = *entry.node;
    if (!item.isActive())
        return;
    if (!read.classItem) {
        read.classItem = classItemOf(item);
        if (!read.classItem)
            return;
    }
    const std::shared_ptr<FwScopeItem> &classItem = read.classItem;
    const bool admin = isAdmin();
    const std::vector<FwScopeItem *> permissions = readPermissions(node);
    if (!admin && permissions.empty())
        return;
    // Rows read ahead for this entry are used only under the permission
    // scope items the node carries now (another link to its parent may
    // have added some since).
    bool prefetched = queued.prefetched && queued.rows.permissions == permissions;

    if (!read.paths) {
        read.paths = std::make_unique<SvrStmtObjectPaths>(m_serviceDb, *this, classItem.get());
        read.referenceOnly = item.getTempEndClassScopeItem() != nullptr;
        auto candidate = [&state](const std::shared_ptr<FwScopeItem> &sub) {
            return SubCandidate{sub, &state.itemOf(sub.get()), -1};
        };
        if (item.iterate())
            read.classCandidates.push_back(candidate(entry.scopeItem));
        for (const std::shared_ptr<FwScopeItem> &sub : classItem->subScopeItems())
            read.classCandidates.push_back(candidate(sub));
        for (const std::shared_ptr<FwScopeItem> &sub : item.subScopeItems())
            read.assocCandidates.push_back(candidate(sub));
    }
    SvrStmtObjectPaths &paths = *read.paths;

    const bool assocNode = isAssocNode(node);
    if (!prefetched && assocNode && !isPaged(item, classItem.get()) && m_readBatchLimit > 1) {
        // The entries of this scope item further down the queue, with the
        // same permissions and parents of their own. The look-ahead is
        // bounded, so that entries passed over (read ahead already, or under
        // other permissions) cost no more than a few batches' worth of steps.
        std::vector<QueuedEntry *> batch{&queued};
        SvrIdMap<char> &parents = state.batchParents;
        parents.clear();
        parents.insert(parentIdOf(node));
        size_t looked = 0;
        for (QueuedEntry *next : read.pending) {
            if (batch.size() >= m_readBatchLimit || ++looked > 4 * m_readBatchLimit)
                break;
            const FwNode &nextNode = *next->entry.node;
            // The same permission scope items give the same permissions.
            if (next->prefetched ||
                (nextNode.permScopeItems() != node.permScopeItems() && readPermissions(nextNode) != permissions) ||
                !parents.insert(parentIdOf(nextNode)))
                continue;
            batch.push_back(next);
        }
        if (batch.size() > 1) {
            prefetchEntries(queued, batch, permissions, state);
            prefetched = true;
        }
    }

    std::shared_ptr<IServiceCtx> serviceCtx = node.serviceCtx();
    for (size_t p = 0; p < paths.paths().size(); ++p) {
        SvrStmtObjectPath *path = paths.paths()[p];
        auto *clazz = static_cast<FwClass *>(path->typeEx());
        auto readFetched = [&](FetchedRow &fetched) {
            std::vector<IScopeItem *> classPermissions;
            std::vector<IScopeItem *> assocPermissions;
            if (!admin) {
                for (size_t k = 0; k < permissions.size(); ++k) {
                    if (!fetched.inScope[k])
                        continue;
                    classPermissions.push_back(permissions[k]);
                    if (assocNode)
                        assocPermissions.push_back(permissions[k]->scopeItemType() == SIT_ENDCLASS
                                                       ? permissions[k]->parent()
                                                       : permissions[k]);
                }
            }
            readRowInto(queued, fetched, clazz, serviceCtx, classPermissions, assocPermissions, state);
        };
        if (prefetched) {
            if (p < queued.rows.rowsByPath.size())
                for (FetchedRow &fetched : queued.rows.rowsByPath[p])
                    readFetched(fetched);
        } else {
            SvrStmtObjectPath *assocPath = prepareRead(*path, entry, classItem);
            if (assocPath)
                path->setParentId(parentIdOf(node));
            path->buildScopeQuery(permissions, 0, pageScopes(*path, permissions));
            path->executeQuery();
            FetchedRow fetched;
            while (fetchRow(*path, assocPath, clazz, node.typeEx(), read.referenceOnly, permissions.size(), fetched))
                readFetched(fetched);
        }
        if (isCollection(node))
            movePage(node, item.readLimit());
    }
}

void SvrObject::readRowInto(const QueuedEntry &queued, FetchedRow &fetched, FwClass *clazz,
                            const std::shared_ptr<IServiceCtx> &serviceCtx,
                            const std::vector<IScopeItem *> &classPermissions,
                            const std::vector<IScopeItem *> &assocPermissions, ReadState &state)
{
    const ReadWalkEntry &entry = queued.entry;
    FwNode &node = *entry.node;
    const bool admin = isAdmin();
    std::shared_ptr<FwClassObject> object = FwClassObject::CreateRef(serviceCtx, clazz);
    // The row's cores go with this object (the rows read ahead are
    // dropped right after, without touching them again).
    const std::shared_ptr<FwObjCore> row = std::move(fetched.row);
    std::shared_ptr<FwObjCore> core;
    if (row) {
        bool added = false;
        std::shared_ptr<FwObjCore> &known = m_readCoreIds.at(row->id(), added);
        if (!known) {
            known = admin ? row : ownersOnly(*row, clazz);
            m_readCores->add(known);
        }
        core = known;
        object->setObjCore(core);
    }
    const std::shared_ptr<FwObjCore> assocRow = std::move(fetched.assocRow);
    std::shared_ptr<FwObjCore> assocCore;
    if (assocRow)
        assocCore = admin ? assocRow : ownersOnly(*assocRow, node.typeEx());

    std::shared_ptr<FwAssocObject> link;
    switch (node.nodeType()) {
    case FW_NODE_CLASSOBJECT: {
        auto &self = static_cast<FwClassObject &>(node);
        self.setObjCore(core);
        self.forwardPermissionsToSubNodes();
        object = std::static_pointer_cast<FwClassObject>(entry.node);
        break;
    }
    case FW_NODE_CLASSOBJECTV:
        object = static_cast<FwClassObjectV &>(node).Add(object);
        break;
    case FW_NODE_ASSOCOBJECT:
        link = static_cast<FwAssocObject &>(node).Attach(object, assocCore);
        object = link->classObject();
        break;
    default:
        link = static_cast<FwAssocObjectV &>(node).Attach(object, assocCore);
        object = link->classObject();
        break;
    }

    if (!admin) {
        object->permScopeItems() = classPermissions;
        if (link)
            link->permScopeItems() = assocPermissions;
        if (core)
            copyReadableFields(*core, IST_CLASS, object->permScopeItems(), *row);
        if (assocCore)
            copyReadableFields(*assocCore, IST_ASSOCIATION, link->permScopeItems(), *assocRow);
    }

    if (core)
        queueSubEntries(*core, queued.item->classCandidates, state);
    if (assocCore)
        queueSubEntries(*assocCore, queued.item->assocCandidates, state);
}
