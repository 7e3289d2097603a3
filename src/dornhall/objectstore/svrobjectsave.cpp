// The writing half of the engine: the row statement caches and the save of
// node graphs with its permission checks.
//
// A save walks the graph once breadth-first and sorts what it found into
// three lists: class objects (to delete, insert or update), links with a
// current core and detached links. It then writes in four passes, so that a
// link's ends have their stored ids before the link is written and every
// detached link is gone before the objects at its ends.
#include "dornhall/objectstore/svrobject.h"

#include "dornhall/objectstore/svrstmtobject.h"
#include "dornhall/objectstore/svrstmtobjectpath.h"
#include "dornhall/objectstore/svrstmtobjectpaths.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/fwscopeitem.h"

#include "lathwey/lathwey.h"

#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

const char *const sourceFile = "src/dornhall/svrobject";

/// The statement of `typeEx` in `cache`, made on first request.
SvrStmtObject *cachedStmt(std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> &cache, SvrServiceDb &serviceDb,
                          SvrObject &engine, FwTypeEx *typeEx)
{
    std::unique_ptr<SvrStmt> &slot = cache[typeEx];
    if (!slot)
        slot = std::make_unique<SvrStmtObject>(serviceDb, engine, typeEx);
    return static_cast<SvrStmtObject *>(slot.get());
}

FwObject *asObject(const std::shared_ptr<FwNode> &node)
{
    return static_cast<FwObject *>(node.get());
}

/// The id of the sequence of object ids.
constexpr int objectSequence = 13;

/// The ends (end 0, end 1) the save writes for the link `link`: the object
/// it hangs from as the graph holds it and the active core of its linked
/// class object (0 for none). Ids of objects the save has not written yet
/// are their temporary (negative) ones.
std::array<int64_t, 2> linkEndsAsSent(const FwAssocObject &link)
{
    const std::shared_ptr<FwClassObject> end = link.classObject();
    const std::shared_ptr<FwObjCore> endCore = end ? end->activeObjCore() : nullptr;
    const std::shared_ptr<FwObjCore> parent = link.parentObjCore();
    const int64_t parentId = parent ? parent->id() : link.parentId();
    const int64_t endId = endCore ? endCore->id() : 0;
    return link.toClassPos() == 1 ? std::array<int64_t, 2>{parentId, endId} : std::array<int64_t, 2>{endId, parentId};
}

/// Keeps PostgreSQL's statistics of the tables a save fills in step with the
/// rows it inserts. The checks run after each link (cardinality, validity)
/// are planned from those statistics; a table never analyzed, or analyzed
/// when it was a fraction of its size, gets a default guess of the rows per
/// linked id that, once the table holds thousands of rows, makes each check
/// scan the association's whole table, so a large save into fresh tables
/// grows quadratically until autovacuum catches up. A table is therefore
/// analyzed in the save's own transaction (which sees its own rows) when the
/// rows the save inserted into it reach the rows its statistics know, and
/// again each time they grow fourfold: a few analyzes per table, each
/// bounded by its sample size. Saves of fewer than `firstCheck` rows per
/// table cost nothing; other database kinds are left alone.
class TableGrowth {
public:
    explicit TableGrowth(Lathwey *db) : m_db(db->dbType == DB_POSTGRESQL ? db : nullptr) {}

    /// Counts one row inserted into each table of `path`'s chain; analyzes
    /// those whose count reached their next check.
    void inserted(const SvrStmtObjectPath &path)
    {
        if (!m_db)
            return;
        std::string due;
        for (const SvrStmtObject *item : path.items()) {
            Table &table = m_tables[item->tableName()];
            if (++table.inserted < table.nextCheck)
                continue;
            if (!table.sized) {
                // The first check: tables whose statistics already count
                // more rows than this save wrote wait until it doubled them.
                table.sized = true;
                const int64_t known = knownRows(item->tableName());
                if (known > table.inserted) {
                    table.nextCheck = known;
                    continue;
                }
            }
            table.nextCheck = table.inserted * 4;
            due += (due.empty() ? "" : ", ") + item->tableName();
        }
        if (due.empty())
            return;
        // SKIP_LOCKED: a table that another transaction analyzes is passed
        // over rather than waited for, so two saves never wait on each other
        // here. The names are the store's own table names.
        DbStmtPtr(m_db->createStmt(("ANALYZE (SKIP_LOCKED) " + due).c_str()))->execute();
    }

private:
    static constexpr int64_t firstCheck = 256;

    struct Table {
        int64_t inserted = 0;            // rows this save inserted
        int64_t nextCheck = firstCheck;  // count at which the table is looked at next
        bool sized = false;              // whether its known rows were read
    };

    /// The rows the statistics of `tableName` count; -1 when it was never
    /// analyzed.
    int64_t knownRows(const std::string &tableName) const
    {
        char name[64] = {};
        tableName.copy(name, sizeof name - 1);
        int64_t rows = -1;
        DbStmtPtr stmt(m_db->createStmt("SELECT CAST(reltuples AS BIGINT) FROM pg_class WHERE oid = to_regclass(:1)"));
        stmt->bindParam(name, IV_STRING, sizeof name, 1, nullptr);
        stmt->defineColumn(&rows, IV_INT64, sizeof rows, 1, nullptr);
        stmt->execute();
        while (stmt->fetch()) {
        }
        return rows;
    }

    Lathwey *m_db; // the save's connection; null on other kinds than PostgreSQL
    std::unordered_map<std::string, Table> m_tables;
};

} // namespace

/// One node found by the save walk and the dotted path that refusals name.
struct SvrObject::SaveEntry {
    std::shared_ptr<FwNode> node;
    std::string objectPath;
    bool forBackup = false; ///< in the class list for its backup core (a deletion)

    std::shared_ptr<FwObjCore> current() const { return asObject(node)->objCore(); }
    std::shared_ptr<FwObjCore> backup() const { return asObject(node)->backupObjCore(); }
};

SvrStmtObject *SvrObject::classStmtObject(FwTypeEx *typeEx)
{
    return cachedStmt(m_classStatements, m_serviceDb, *this, typeEx);
}

SvrStmtObject *SvrObject::assocStmtObject(FwTypeEx *typeEx)
{
    return cachedStmt(m_assocStatements, m_serviceDb, *this, typeEx);
}

void SvrObject::refuse(int line, const char *function, int nodePerm, int fieldPerm, const std::string &objectPath,
                       const std::string &text)
{
    throw IException(static_cast<IExceptionType>(8), sourceFile, line, function, std::string(),
                     {IVariant(nodePerm), IVariant(fieldPerm), IVariant(objectPath), IVariant(text)});
}

// ---- Permissions ------------------------------------------------------------------

void SvrObject::initSavePermissions(FwNode &root)
{
    // Removed items included: what a caller left on them counts no more
    // than what it left on the rest (a peer's are dropped as they arrive),
    // and a detached link or a deleted object is judged by the items that
    // reach it from the root, as the items of its collection are.
    root.nodeIterator([](FwNode *node) { node->permScopeItems().clear(); }, /*withRemoved=*/true);
    initNodePermScopeItems(root);
    root.forwardPermissionsToSubNodes();
    root.forwardPermissionsToRemovedItems();
}

namespace {

/// Whether saving a stored row writes the field of `attribute`: what the
/// row update writes (FwAttribute::updated, which counts a file or buffer
/// changed in place) and a file whose content the save stores or removes.
/// The attribute's own flag is the peer's and cannot say "unchanged" for a
/// file the save replaces.
bool writesField(const FwAttribute &attribute)
{
    if (attribute.updated())
        return true;
    if (attribute.value().type() != IV_FILEINFO)
        return false;
    const std::shared_ptr<IFileInfo> info = attribute.value().toFileInfo();
    return info && (info->action() == 'N' || info->action() == 'D');
}

} // namespace

void SvrObject::checkWriteFieldPermissions(const FwObjCore &core, ISchemaType kind,
                                           std::span<IScopeItem *const> items,
                                           const std::string &objectPath) const
{
    if (isAdmin())
        return;
    const std::vector<FwField *> &fields = core.typeEx()->fieldsAll();
    for (size_t pos = 0; pos < fields.size(); ++pos)
        if (writesField(*core.attribute(static_cast<int>(pos))) && !hasFieldPerm(IFP_WRITE, fields[pos], kind, items))
            refuse(__LINE__, "SvrObject::checkWriteFieldPermissions", 0, IFP_WRITE, objectPath, fields[pos]->name());
}

void SvrObject::checkInitWriteFieldPermissions(const FwObjCore &core, ISchemaType kind,
                                               std::span<IScopeItem *const> items,
                                               const std::string &objectPath) const
{
    if (isAdmin())
        return;
    const std::vector<FwField *> &fields = core.typeEx()->fieldsAll();
    for (size_t pos = 0; pos < fields.size(); ++pos) {
        const FwAttribute *attribute = core.attribute(static_cast<int>(pos));
        const std::shared_ptr<FwAttrHistList> past = fields[pos]->withHistory() ? attribute->attrHistList() : nullptr;
        if ((!attribute->value().isEmpty() || (past && past->count() > 0)) &&
            !hasFieldPerm(IFP_INIT_WRITE, fields[pos], kind, items))
            refuse(__LINE__, "SvrObject::checkInitWriteFieldPermissions", 0, IFP_INIT_WRITE, objectPath,
                   fields[pos]->name());
    }
}

void SvrObject::checkPastValues(const FwObjCore &core) const
{
    if (isAdmin())
        return;
    // The insert stores the value from this point on and each entry as a
    // row of its own: rows that reached into it or into each other would
    // give the object two values at one time.
    const IDateTime start = core.validFrom() == IDateTime::min_datetime() ? m_validityPoint : core.validFrom();
    const std::vector<FwField *> &fields = core.typeEx()->fieldsAll();
    for (size_t pos = 0; pos < fields.size(); ++pos) {
        const std::shared_ptr<FwAttrHistList> past =
            fields[pos]->withHistory() ? core.attribute(static_cast<int>(pos))->attrHistList() : nullptr;
        for (int i = 0; past && i < past->count(); ++i) {
            const std::shared_ptr<IAttrHist> entry = past->attrHist(i);
            const IDateTime from = entry->validFrom();
            const IDateTime until = entry->validUntil();
            auto refusePast = [&](const std::string &why) {
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrObject::checkPastValues",
                                 "Past value " + std::to_string(i) + " of the field " + fields[pos]->name() +
                                     " (valid from " + from.toString() + " until " + until.toString() + ") " + why,
                                 {IVariant(fields[pos]->name()), IVariant(i)});
            };
            if (!from.isValid() || !until.isValid() || until < from)
                refusePast("has no span");
            if (!(until < start))
                refusePast("does not end before the value from " + start.toString());
            for (int k = 0; k < i; ++k) {
                const std::shared_ptr<IAttrHist> other = past->attrHist(k);
                if (!(until < other->validFrom() || other->validUntil() < from))
                    refusePast("overlaps past value " + std::to_string(k));
            }
        }
    }
}

void SvrObject::checkCopiedFiles(const FwObjCore &core, ISchemaType kind, std::span<IScopeItem *const> items,
                                 const std::string &objectPath)
{
    const std::vector<FwField *> &fields = core.typeEx()->fieldsAll();
    for (size_t pos = 0; pos < fields.size(); ++pos) {
        FwField *field = fields[pos];
        if (field->type() != IV_FILEINFO)
            continue;
        auto info = std::dynamic_pointer_cast<FwFileInfo>(core.attribute(static_cast<int>(pos))->value().toFileInfo());
        const int64_t source = info ? info->objCoreId() : 0;
        if (!info || info->action() != 'N' || !info->filePath().empty() || source <= 0 || source == core.id())
            continue;
        if (!hasFieldPerm(IFP_READ, field, kind, items))
            refuse(__LINE__, "SvrObject::saveNode", 0, IFP_READ, objectPath, field->name());
        // The source: the user may read its file, and its row holds a file
        // of the copy's name. Nothing of the source is looked at before the
        // first is known, and every refusal reads the same, so that a copy
        // tells nothing of files the user may not read.
        const std::shared_ptr<IFileInfo> stored =
            mayReadStoredFile(*field, source) ? classStmtObject(field->ownerType())->storedFile(field, source)
                                              : nullptr;
        if (!stored || stored->fileName() != info->fileName())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrObject::saveNode",
                             "No stored file to copy: " + info->fileName());
    }
}

std::vector<IScopeItem *> SvrObject::nodePermItems(const FwTypeEx *typeEx, INodePerm perm,
                                                   std::span<IScopeItem *const> items) const
{
    std::vector<IScopeItem *> granting;
    for (IScopeItem *entry : items) {
        const FwScopeItem *item = FwNode::asFwScopeItem(entry);
        if (item && item->hasNodePerm(typeEx, perm))
            granting.push_back(entry);
    }
    return granting;
}

SvrObject::StoredOwners SvrObject::storedOwners(int64_t objectId) const
{
    StoredOwners owners;
    int32_t userOwner = 0;
    int32_t groupOwner = 0;
    int16_t userOwnerNull = 0;
    int16_t groupOwnerNull = 0;
    DbStmtPtr stmt(m_db->createStmt("SELECT USER_OWNER_ID, GROUP_OWNER_ID FROM TB_OBJECT_1 WHERE ID = :1"));
    stmt->defineColumn(&userOwner, IV_INT, 4, 1, &userOwnerNull);
    stmt->defineColumn(&groupOwner, IV_INT, 4, 2, &groupOwnerNull);
    stmt->bindParam(&objectId, IV_INT64, 8, 1, nullptr);
    stmt->execute();
    if (!stmt->fetch())
        return owners;
    owners.found = true;
    owners.userOwner = userOwnerNull == -1 ? 0 : userOwner;
    owners.groupOwner = groupOwnerNull == -1 ? 0 : groupOwner;
    return owners;
}

bool SvrObject::mayWriteGroupOwner(const FwObjCore &core)
{
    if (!m_sessionUser)
        return false;
    // The owner as stored, not as the client sent it.
    const StoredOwners stored = storedOwners(core.id());
    if (stored.found && stored.userOwner != 0 && stored.userOwner == m_sessionUser->id())
        return true;
    std::vector<FwGroup *> groups;
    m_sessionUser->collectOwnerGroups(groups);
    return std::any_of(groups.begin(), groups.end(),
                       [&](const FwGroup *group) { return group->id() == core.groupOwnerId(); });
}

bool SvrObject::storedRowGranted(const FwObjCore &core, std::span<IScopeItem *const> items, INodePerm perm)
{
    return !storedRowItems(core, items, perm, /*firstOnly=*/true).empty();
}

std::vector<IScopeItem *> SvrObject::storedRowItems(const FwObjCore &core, std::span<IScopeItem *const> items,
                                                    INodePerm perm, bool firstOnly)
{
    std::vector<IScopeItem *> selecting;
    SelectionWalk walk;
    for (IScopeItem *item : items) {
        FwScopeItem *scopeItem = FwNode::asFwScopeItem(item);
        if (!scopeItem || (perm != INP_NONE && !(scopeItem->nodePerm() & perm)) || !isOwnPermScopeItem(*scopeItem))
            continue;
        if (objectInItemSelection(*scopeItem, core.id(), walk)) {
            selecting.push_back(item);
            if (firstOnly)
                break;
        }
    }
    return selecting;
}

FwTypeEx *SvrObject::storedType(int64_t objectId) const
{
    int32_t typeId = 0;
    DbStmtPtr stored(m_db->createStmt("SELECT TYPEEX_ID FROM TB_OBJECT_1 WHERE ID = :1"));
    stored->defineColumn(&typeId, IV_INT, 4, 1, nullptr);
    stored->bindParam(&objectId, IV_INT64, 8, 1, nullptr);
    stored->execute();
    if (!stored->fetch())
        return nullptr;
    while (stored->fetch()) {
    }
    FwPackage *root = m_serviceDb.serviceCtx()->fwRootPackage();
    return root ? dynamic_cast<FwTypeEx *>(root->findTypeExById(typeId)) : nullptr;
}

bool SvrObject::storedLinkEnds(int64_t linkId, int32_t type, int64_t (&ends)[2]) const
{
    ends[0] = ends[1] = 0;
    DbStmtPtr stored(m_db->createStmt("SELECT ID1, ID2 FROM VI_OBJECT_3 WHERE ID = :1 AND TYPEEX_ID = :2"));
    stored->defineColumn(&ends[0], IV_INT64, 8, 1, nullptr);
    stored->defineColumn(&ends[1], IV_INT64, 8, 2, nullptr);
    stored->bindParam(&linkId, IV_INT64, 8, 1, nullptr);
    stored->bindParam(&type, IV_INT, 4, 2, nullptr);
    stored->execute();
    if (!stored->fetch())
        return false;
    while (stored->fetch()) {
    }
    return true;
}

bool SvrObject::objectInItemSelection(FwScopeItem &item, int64_t objectId, SelectionWalk &walk)
{
    if (m_reached.count({&item, objectId}))
        return true;
    if (objectId <= 0 || !walk.visited.insert({&item, objectId}).second)
        return false;
    const bool reached = objectReached(item, objectId, walk);
    if (reached)
        m_reached.insert({&item, objectId});
    return reached;
}

bool SvrObject::objectReached(FwScopeItem &item, int64_t objectId, SelectionWalk &walk)
{
    // The association item whose links lead to the objects of `item`; none
    // for a class item, whose selection is its own filter.
    FwScopeItem *through = nullptr;
    switch (item.scopeItemType()) {
    case SIT_ASSOCEND:
        through = &item;
        break;
    case SIT_ENDCLASS:
        through = item.parent();
        if (!through || through->scopeItemType() != SIT_ASSOCOBJECT)
            return false;
        break;
    case SIT_CLASS:
        break;
    default:
        return false;
    }
    if (!through) {
        if (item.parent())
            return false;
        FwTypeEx *type = storedType(objectId);
        const FwClass *itemClass = item.clazz();
        if (!type || !itemClass || itemClass->parentFrom(type) < 0)
            return false;
        return inSelection(*stmtObjectPath(type), item, nullptr, 0, objectId, objectId);
    }
    FwAssociation *association = through->association();
    const short end = through->toClassPos();
    if (!association || (end != 0 && end != 1))
        return false;
    // The stored links that reach the object at the item's end; each is a
    // way in when it lies in the item's selection read from its other end
    // and that end lies on the path above.
    const std::string endColumn = end == 1 ? "ID2" : "ID1";
    int64_t linkId = 0;
    int64_t ends[2] = {0, 0};
    int32_t associationId = association->id();
    const std::string sql = "SELECT ID, ID1, ID2 FROM VI_OBJECT_3 WHERE TYPEEX_ID = :1 AND " + endColumn + " = :2";
    DbStmtPtr links(m_db->createStmt(sql.c_str()));
    links->defineColumn(&linkId, IV_INT64, 8, 1, nullptr);
    links->defineColumn(&ends[0], IV_INT64, 8, 2, nullptr);
    links->defineColumn(&ends[1], IV_INT64, 8, 3, nullptr);
    links->bindParam(&associationId, IV_INT, 4, 1, nullptr);
    links->bindParam(&objectId, IV_INT64, 8, 2, nullptr);
    links->execute();
    std::vector<std::pair<int64_t, std::array<int64_t, 2>>> found;
    while (links->fetch())
        found.push_back({linkId, {ends[0], ends[1]}});
    links.reset();
    for (const auto &[id, stored] : found) {
        const int64_t linkEnds[2] = {stored[0], stored[1]};
        if (linkOnItemPath(*through, id, linkEnds, walk))
            return true;
    }
    return false;
}

bool SvrObject::linkOnItemPath(FwScopeItem &item, int64_t linkId, const int64_t (&ends)[2], SelectionWalk &walk)
{
    return linkInSelection(item, linkId, ends) && parentOnItemPath(item, ends[item.toClassPos() == 1 ? 0 : 1], walk);
}

bool SvrObject::parentOnItemPath(FwScopeItem &item, int64_t parentId, SelectionWalk &walk)
{
    FwScopeItem *parent = item.parent();
    if (!parent)
        return true; // a root item: its selection has no parent end
    // An item that iterates reads again from the objects it reached.
    if (item.iterate())
        if (const std::shared_ptr<FwScopeItem> classItem = item.getClassScopeItem())
            if (objectInItemSelection(*classItem, parentId, walk))
                return true;
    if (parent->scopeItemType() != SIT_ASSOCOBJECT)
        return objectInItemSelection(*parent, parentId, walk);
    // An association on a link: the parent is a link of the parent item.
    FwAssociation *association = parent->association();
    int64_t ends[2] = {0, 0};
    if (!association || !walk.visited.insert({parent, parentId}).second ||
        !storedLinkEnds(parentId, association->id(), ends))
        return false;
    return linkOnItemPath(*parent, parentId, ends, walk);
}

bool SvrObject::inSelection(SvrStmtObjectPath &path, FwScopeItem &item, SvrStmtObjectPath *assocPath,
                            int64_t parentId, int64_t objectId, int64_t rowId)
{
    path.setUser(m_sessionUser);
    path.setScopeItem(&item);
    path.setAssocPath(assocPath);
    path.setParentId(parentId);
    path.setFetch(0, 0);
    path.buildScopeQuery({&item}, static_cast<uint64_t>(objectId));
    path.executeQuery();
    bool inScope = false;
    while (path.fetch())
        inScope = inScope || ((assocPath ? assocPath->rowObjectId() : path.rowObjectId()) == rowId &&
                              path.rowInScope(0));
    path.setAssocPath(nullptr);
    return inScope;
}

bool SvrObject::isOwnPermScopeItem(const FwScopeItem &item) const
{
    if (!m_sessionUser)
        return false;
    const FwScopeItem *root = &item;
    while (root->parent())
        root = root->parent();
    std::vector<FwScopeItem *> roots;
    m_sessionUser->collectPermScopeItems(roots);
    return std::find(roots.begin(), roots.end(), root) != roots.end();
}

bool SvrObject::storedLinkGranted(const FwAssocObject &link, const FwObjCore &core,
                                  std::span<IScopeItem *const> items, INodePerm perm)
{
    return !storedLinkItems(link.association(), core.id(), core.typeEx()->id(), items, perm, /*firstOnly=*/true)
                .empty();
}

bool SvrObject::storedLinkInSelection(FwAssociation *association, int64_t id, int32_t type,
                                      std::span<IScopeItem *const> items, INodePerm perm)
{
    return !storedLinkItems(association, id, type, items, perm, /*firstOnly=*/true).empty();
}

std::vector<IScopeItem *> SvrObject::storedLinkItems(FwAssociation *association, int64_t id, int32_t type,
                                                     std::span<IScopeItem *const> items, INodePerm perm,
                                                     bool firstOnly)
{
    std::vector<IScopeItem *> selecting;
    // The ends as stored, not as the client sent them.
    int64_t ends[2] = {0, 0};
    if (!association || !storedLinkEnds(id, type, ends))
        return selecting;
    for (IScopeItem *entry : items) {
        FwScopeItem *item = FwNode::asFwScopeItem(entry);
        if (!item || item->association() != association || (perm != INP_NONE && !(item->nodePerm() & perm)) ||
            !isOwnPermScopeItem(*item))
            continue;
        SelectionWalk walk;
        if (linkOnItemPath(*item, id, ends, walk)) {
            selecting.push_back(entry);
            if (firstOnly)
                break;
        }
    }
    return selecting;
}

std::vector<IScopeItem *> SvrObject::linkParentItems(const FwAssocObject &link, int64_t parentId,
                                                     std::span<IScopeItem *const> items, INodePerm perm)
{
    std::vector<IScopeItem *> granting;
    for (IScopeItem *entry : items) {
        FwScopeItem *item = FwNode::asFwScopeItem(entry);
        if (!item || item->association() != link.association() || (perm != INP_NONE && !(item->nodePerm() & perm)) ||
            !isOwnPermScopeItem(*item))
            continue;
        SelectionWalk walk;
        if (parentOnItemPath(*item, parentId, walk))
            granting.push_back(entry);
    }
    return granting;
}

bool SvrObject::linkInSelection(FwScopeItem &item, int64_t linkId, const int64_t (&ends)[2])
{
    // The link is read as the item reads it: from the object at the item's
    // parent end, joined with the object at its own end.
    const std::shared_ptr<FwScopeItem> classItem = item.getClassScopeItem();
    if (!classItem || !item.association() || (item.toClassPos() != 0 && item.toClassPos() != 1))
        return false;
    const int64_t parentId = ends[item.toClassPos() == 1 ? 0 : 1];
    const int64_t endId = ends[item.toClassPos() == 1 ? 1 : 0];
    if (endId <= 0)
        return false;
    SvrStmtObjectPath *assocPath = stmtObjectPath(item.association());
    assocPath->setScopeItem(&item);
    SvrStmtObjectPaths paths(m_serviceDb, *this, classItem.get());
    for (SvrStmtObjectPath *path : paths.paths())
        if (inSelection(*path, *classItem, assocPath, parentId, endId, linkId))
            return true;
    return false;
}

bool SvrObject::mayReadStoredFile(const FwField &field, int64_t objectId)
{
    if (isAdmin())
        return true;
    if (!m_sessionUser || objectId <= 0 || !field.ownerType())
        return false;
    FwTypeEx *type = storedType(objectId);
    // The field belongs to the stored type or one of its ancestors.
    if (!type || field.ownerType()->parentFrom(type) < 0)
        return false;
    return storedObjectGranted(*type, objectId, [&](const FwScopeItem &item, ISchemaType kind) {
        try {
            return item.hasFieldPerm(IFP_READ, &field, kind);
        } catch (const IException &) {
            return false; // "Field not found": the item says nothing of the field
        }
    });
}

bool SvrObject::mayReadStoredObject(int64_t objectId)
{
    FwTypeEx *type = m_sessionUser && objectId > 0 ? storedType(objectId) : nullptr;
    return type && storedObjectGranted(*type, objectId, [](const FwScopeItem &, ISchemaType) { return true; });
}

bool SvrObject::mayLockStoredObject(int64_t objectId, ILockType lockType)
{
    // Only a stored object is locked, also by an administrator: a lock of
    // an id that names nothing would hold a place in the lock table for an
    // object that may never exist.
    FwTypeEx *type = m_sessionUser && objectId > 0 ? storedType(objectId) : nullptr;
    if (!type)
        return false;
    if (isAdmin())
        return true;
    return storedObjectGranted(*type, objectId, [&](const FwScopeItem &item, ISchemaType kind) {
        if (lockType != LockWrite)
            return true;
        if (item.nodePerm() & INP_DELETE)
            return true;
        for (const FwField *field : type->fieldsAll()) {
            try {
                if (item.hasFieldPerm(IFP_WRITE, field, kind))
                    return true;
            } catch (const IException &) {
                // "Field not found": the item says nothing of the field
            }
        }
        return false;
    });
}

bool SvrObject::storedObjectGranted(FwTypeEx &type, int64_t objectId,
                                    const std::function<bool(const FwScopeItem &, ISchemaType)> &grants)
{
    SelectionWalk walk;
    if (type.fwType() == IST_CLASS) {
        // Every item of the trees that selects class objects of the object's
        // class or an ancestor: root class items, end-class items and
        // association-end items.
        const std::vector<FwScopeItem *> items = permScopeItemsWhere([&](const FwScopeItem &item) {
            const T_SCOPEITEM_TYPE kind = item.scopeItemType();
            const FwClass *itemClass =
                kind == SIT_CLASS || kind == SIT_ENDCLASS || kind == SIT_ASSOCEND ? item.clazz() : nullptr;
            return itemClass && itemClass->parentFrom(&type) >= 0 && grants(item, IST_CLASS);
        });
        for (FwScopeItem *item : items)
            if (objectInItemSelection(*item, objectId, walk))
                return true;
        return false;
    }
    // A link: the selection of one of the user's items of its association.
    std::vector<IScopeItem *> items;
    for (FwScopeItem *item : permScopeItemsWhere(
             [&](const FwScopeItem &item) { return item.typeEx() == &type && grants(item, IST_ASSOCIATION); }))
        items.push_back(item);
    return storedLinkInSelection(static_cast<FwAssociation *>(&type), objectId, type.id(), items, INP_NONE);
}

// ---- Saving -----------------------------------------------------------------------

void SvrObject::saveNodes(const std::shared_ptr<FwNodeV> &nodes)
{
    for (uint64_t i = 0; i < nodes->size(); ++i)
        saveNode(nodes->at(i));
}

void SvrObject::saveNode(const std::shared_ptr<FwNode> &node)
{
    auto pathOf = [](const std::string &parentPath, const FwNode &n) {
        return n.nodeType() == FW_NODE_CLASSOBJECTV ? std::string() : ReadWalkEntry::pathOf(parentPath, n);
    };
    std::deque<SaveEntry> queue;
    queue.push_back({node, pathOf(std::string(), *node)});
    initSavePermissions(*node);

    std::vector<SaveEntry> classList, assocList, detachedList;
    std::set<const FwNode *> visitedNodes;     // every node is looked at once, so cyclic graphs end
    std::set<const FwObjCore *> expandedBackups; // backup cores whose links are queued
    std::unordered_map<const FwObjCore *, size_t> currentEntries; // class-list entry of each current core
    auto queueLinks = [&](const SaveEntry &parent, const std::shared_ptr<FwObjCore> &core) {
        for (int i = 0; i < core->subAssocNodeCount(); ++i)
            if (std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                queue.push_back({sub, pathOf(parent.objectPath, *sub)});
    };
    // The items of a collection, then its removed items.
    auto queueItems = [&](const auto &collection, const SaveEntry &parent) {
        for (uint64_t i = 0; i < collection.size(); ++i)
            queue.push_back({collection.at(i), pathOf(parent.objectPath, *collection.at(i))});
        for (uint64_t i = 0; i < collection.backupSize(); ++i)
            queue.push_back({collection.backupAt(i), pathOf(parent.objectPath, *collection.backupAt(i))});
    };
    while (!queue.empty()) {
        const SaveEntry entry = queue.front();
        queue.pop_front();
        FwNode *n = entry.node.get();
        if (!n || !visitedNodes.insert(n).second)
            continue;
        switch (n->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(n);
            if (object->isWeakRef())
                break;
            if (const std::shared_ptr<FwObjCore> current = object->objCore()) {
                const auto [same, isNew] = currentEntries.try_emplace(current.get(), classList.size());
                if (!isNew) {
                    for (IScopeItem *item : n->permScopeItems())
                        FwNode::appendScopeItemUnique(classList[same->second].node->permScopeItems(), item);
                } else {
                    classList.push_back(entry);
                    queueLinks(entry, current);
                }
            }
            if (const std::shared_ptr<FwObjCore> backup = object->backupObjCore()) {
                classList.push_back({entry.node, entry.objectPath, true});
                if (expandedBackups.insert(backup.get()).second)
                    queueLinks(entry, backup);
            }
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            queueItems(*static_cast<FwClassObjectV *>(n), entry);
            break;
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(n);
            if (link->isWeakRef())
                break;
            const std::shared_ptr<FwObjCore> current = link->objCore();
            const std::shared_ptr<FwObjCore> backup = link->backupObjCore();
            if (current)
                assocList.push_back(entry);
            if (backup)
                detachedList.push_back(entry);
            if (current)
                queueLinks(entry, current);
            if (backup && expandedBackups.insert(backup.get()).second)
                queueLinks(entry, backup);
            if (std::shared_ptr<FwClassObject> end = link->classObject())
                queue.push_back({end, pathOf(entry.objectPath, *end)});
            break;
        }
        case FW_NODE_ASSOCOBJECTV:
            queueItems(*static_cast<FwAssocObjectV *>(n), entry);
            break;
        default:
            break;
        }
    }

    // New objects (negative ids) first in creation order (-1, -2, ...), then
    // stored ones by id; entries without a current core last. The sort is
    // stable, so equal keys keep the order of discovery.
    auto lessByObjectId = [](const SaveEntry &a, const SaveEntry &b) {
        const std::shared_ptr<FwObjCore> ca = a.current();
        const std::shared_ptr<FwObjCore> cb = b.current();
        if (!ca || !cb)
            return ca && !cb;
        if (ca->id() < 0 && cb->id() < 0)
            return ca->id() > cb->id();
        return ca->id() < cb->id();
    };
    std::stable_sort(classList.begin(), classList.end(), lessByObjectId);
    std::stable_sort(assocList.begin(), assocList.end(), lessByObjectId);
    std::reverse(detachedList.begin(), detachedList.end());

    const SaveEntry *current = nullptr;
    try {
        saveWrite(classList, assocList, detachedList, current);
    } catch (const IException &e) {
        std::string text = e.formatAll();
        replaceAll(text, "\n", " - ");
        sysLog(ILOG_ERROR, text);
        std::string message;
        if (current) {
            std::shared_ptr<FwObjCore> core = current->forBackup ? current->backup() : current->current();
            if (!core)
                core = current->backup();
            if (core && core->id() >= 1)
                message = " ID " + std::to_string(core->id());
        }
        IException wrapped(IEX_INTERNAL, sourceFile, __LINE__, "SvrObject::saveNode", message);
        wrapped.setOther(e);
        throw wrapped;
    }
}

void SvrObject::checkStoredRows(const std::vector<SaveEntry> &classList, const std::vector<SaveEntry> &assocList,
                                const std::vector<SaveEntry> &detachedList, const SaveEntry *&current,
                                std::unordered_map<const SaveEntry *, std::vector<IScopeItem *>> &linkItems,
                                std::unordered_set<const SaveEntry *> &movedLinks)
{
    static constexpr const char *function = "SvrObject::saveNode";
    for (const SaveEntry &entry : detachedList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> backup = entry.backup();
        if (backup && backup->id() >= 0 &&
            !storedLinkGranted(static_cast<FwAssocObject &>(*entry.node), *backup, entry.node->permScopeItems(),
                               INP_DETACH))
            refuse(__LINE__, function, INP_DETACH, 0, entry.objectPath, std::string());
    }
    for (const SaveEntry &entry : classList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> backup = entry.backup();
        if (entry.forBackup && backup && backup->id() >= 0 &&
            !storedRowGranted(*backup, entry.node->permScopeItems(), INP_DELETE))
            refuse(__LINE__, function, INP_DELETE, 0, entry.objectPath, std::string());
    }
    // Stored objects and links the save updates. A field is written only
    // where one and the same item selects the stored row and grants the
    // write of that field: the write right of an item never reaches rows
    // that only another item selects.
    auto checkUpdate = [&](const SaveEntry &entry, ISchemaType kind) {
        current = &entry;
        const std::shared_ptr<FwObjCore> core = entry.current();
        if (entry.forBackup || !core || core->id() < 0 || (!core->builtInFieldsUpdated() && !core->fieldsUpdated()))
            return;
        const FwScopeItemList &items = entry.node->permScopeItems();
        checkWriteFieldPermissions(*core, kind, items, entry.objectPath);
        std::vector<IScopeItem *> selecting =
            kind == IST_CLASS ? storedRowItems(*core, items, INP_NONE, /*firstOnly=*/false)
                              : storedLinkItems(static_cast<FwAssocObject &>(*entry.node).association(), core->id(),
                                                core->typeEx()->id(), items, INP_NONE, /*firstOnly=*/false);
        if (selecting.empty())
            refuse(__LINE__, function, 0, IFP_WRITE, entry.objectPath, std::string());
        checkWriteFieldPermissions(*core, kind, selecting, entry.objectPath);
        if (kind == IST_ASSOCIATION)
            linkItems[&entry] = std::move(selecting);
    };
    for (const SaveEntry &entry : classList)
        checkUpdate(entry, IST_CLASS);
    for (const SaveEntry &entry : assocList) {
        checkUpdate(entry, IST_ASSOCIATION);
        // A stored link written with other ends than it has leaves the
        // objects it linked and links others: it is detached as stored (an
        // item that selects it must grant the detach) and attached anew
        // (judged with the new links once every link is written).
        const std::shared_ptr<FwObjCore> core = entry.current();
        if (!core || core->id() < 0 || (!core->builtInFieldsUpdated() && !core->fieldsUpdated()))
            continue;
        const auto &link = static_cast<const FwAssocObject &>(*entry.node);
        int64_t stored[2] = {0, 0};
        if (!storedLinkEnds(core->id(), core->typeEx()->id(), stored))
            continue; // not a stored link of its type: refused above
        const std::array<int64_t, 2> sent = linkEndsAsSent(link);
        if (sent[0] == stored[0] && sent[1] == stored[1])
            continue;
        if (!storedLinkGranted(link, *core, entry.node->permScopeItems(), INP_DETACH))
            refuse(__LINE__, function, INP_DETACH, 0, entry.objectPath, std::string());
        movedLinks.insert(&entry);
    }
    current = nullptr;
}

void SvrObject::saveWrite(std::vector<SaveEntry> &classList, std::vector<SaveEntry> &assocList,
                          std::vector<SaveEntry> &detachedList, const SaveEntry *&current)
{
    static constexpr const char *function = "SvrObject::saveNode";
    const bool admin = isAdmin();

    // Whether a stored row may be changed or removed is decided on the rows
    // as they are before this save writes anything: a detached link must not
    // take the way to an object away before that object's own check. The
    // items that select each stored link the save updates are kept for the
    // check of the parent it is written below.
    std::unordered_map<const SaveEntry *, std::vector<IScopeItem *>> storedLinkItems;
    std::unordered_set<const SaveEntry *> movedLinks; // stored links written with other ends
    if (!admin)
        checkStoredRows(classList, assocList, detachedList, current, storedLinkItems, movedLinks);

    // Detached links, last found first.
    for (const SaveEntry &entry : detachedList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> backup = entry.backup();
        if (!backup)
            continue;
        auto *association = static_cast<FwAssocObject *>(entry.node.get())->association();
        if (!hasNodePerm(association, INP_DETACH, entry.node->permScopeItems()))
            refuse(__LINE__, function, INP_DETACH, 0, entry.objectPath, std::string());
        stmtObjectPath(association)->Delete(backup);
    }

    // Deleted class objects.
    for (const SaveEntry &entry : classList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> backup = entry.backup();
        if (!entry.forBackup || !backup)
            continue;
        if (!admin && !hasNodePerm(backup->typeEx(), INP_DELETE, entry.node->permScopeItems()))
            refuse(__LINE__, function, INP_DELETE, 0, entry.objectPath, std::string());
        stmtObjectPath(backup->typeEx())->Delete(backup);
    }

    // The new objects take their ids from the object sequence in one block,
    // drawn when the first of them passes its permission test: the ids and
    // their order are those of one draw per object, at one round trip.
    int64_t idsLeft = 0; // new objects to write that have no id yet
    auto countNew = [&idsLeft](const std::shared_ptr<FwObjCore> &core) {
        if (core && core->id() < 0 && !core->typeEx()->notPersistent())
            ++idsLeft;
    };
    for (const SaveEntry &entry : classList)
        if (!entry.forBackup)
            countNew(entry.current());
    for (const SaveEntry &entry : assocList)
        countNew(entry.current());
    int64_t nextId = 0;
    int64_t blockEnd = 0;
    auto takeId = [&]() {
        if (nextId == blockEnd) {
            const int64_t wanted = std::max<int64_t>(idsLeft, 1);
            nextId = m_serviceDb.getNextSequenceId(m_db, objectSequence, wanted);
            blockEnd = nextId + wanted;
        }
        --idsLeft;
        return nextId++;
    };

    TableGrowth growth(m_db);
    std::unordered_set<int64_t> created; // ids of the objects this save inserted

    // Writes a new or changed core `core` of kind `kind` through `path`; the
    // permission test for a new object comes first.
    auto write = [&](const SaveEntry &entry, const std::shared_ptr<FwObjCore> &core, ISchemaType kind, INodePerm newPerm,
                     const std::function<void(SvrStmtObjectPath &)> &beforeWrite,
                     const std::function<void(SvrStmtObjectPath &)> &afterWrite, bool checkNew) {
        FwTypeEx *type = core->typeEx();
        const FwScopeItemList &items = entry.node->permScopeItems();
        if (core->id() < 0) {
            if (type->notPersistent())
                return;
            // The fields of a new object are set only where the item that
            // lets the user make it grants their initial write.
            const std::vector<IScopeItem *> granting = nodePermItems(type, newPerm, items);
            if (!admin && granting.empty())
                refuse(__LINE__, function, newPerm, 0, entry.objectPath, std::string());
            if (!core->validFrom().isValid())
                core->setValidFrom(m_validityPoint);
            if (!core->validUntil().isValid())
                core->setValidUntil(IDateTime::max_datetime());
            core->setUpdateTS(m_validityPoint);
            checkInitWriteFieldPermissions(*core, kind, granting, entry.objectPath);
            checkPastValues(*core);
            checkCopiedFiles(*core, kind, granting, entry.objectPath);
            core->setId(takeId());
            created.insert(core->id());
            core->setUserOwnerId(m_sessionUser ? m_sessionUser->id() : 0);
            SvrStmtObjectPath &path = *stmtObjectPath(type);
            beforeWrite(path);
            path.insert(core);
            growth.inserted(path);
            if (checkNew)
                afterWrite(path);
            return;
        }
        if (!core->builtInFieldsUpdated() && !core->fieldsUpdated())
            return;
        checkWriteFieldPermissions(*core, kind, items, entry.objectPath);
        checkCopiedFiles(*core, kind, items, entry.objectPath);
        if (!admin) {
            // A change of the group owner is decided against the row, not
            // against the "before" value the client sent; the user owner
            // stays the stored one.
            const StoredOwners stored = storedOwners(core->id());
            if (core->groupOwnerId() != stored.groupOwner && !mayWriteGroupOwner(*core))
                refuse(__LINE__, function, 0, IFP_WRITE, entry.objectPath,
                       "User writing group owner id must be the owner of the object or belong to a group that owns "
                       "the object");
            core->setUserOwnerId(stored.userOwner);
            // The update hands the stored history of a changed field back in
            // the list the peer sent with it: only to a user who may read it.
            const std::vector<FwField *> &fields = type->fieldsAll();
            for (size_t pos = 0; pos < fields.size(); ++pos) {
                FwAttribute *attribute = core->attribute(static_cast<int>(pos));
                if (attribute->attrHistList() && !mayReadFieldHistory(fields[pos], kind, items))
                    attribute->setAttrHistList(nullptr);
            }
        }
        core->setUpdateTS(m_validityPoint);
        SvrStmtObjectPath &path = *stmtObjectPath(type);
        beforeWrite(path);
        path.update(core);
        afterWrite(path);
    };

    // New class objects in creation order, then changed stored ones.
    for (const SaveEntry &entry : classList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> core = entry.current();
        if (entry.forBackup || !core)
            continue;
        write(entry, core, IST_CLASS, INP_NEW, [](SvrStmtObjectPath &) {},
              [](SvrStmtObjectPath &path) { path.chkObjectValidity(); }, /*checkNew=*/false);
    }

    // Links, now that their ends have stored ids.
    struct WrittenLink {
        const SaveEntry *entry;
        int64_t parentId;
        bool isNew;
        bool attached; // new, or stored and written with other ends
    };
    std::vector<WrittenLink> written; // the links this save wrote, for a user who is no administrator
    for (const SaveEntry &entry : assocList) {
        current = &entry;
        const std::shared_ptr<FwObjCore> core = entry.current();
        if (!core)
            continue;
        auto *link = static_cast<FwAssocObject *>(entry.node.get());
        const bool isNew = core->id() < 0;
        auto setEnds = [&](SvrStmtObjectPath &path) {
            const std::array<int64_t, 2> ends = linkEndsAsSent(*link);
            const int64_t parentId = ends[link->toClassPos() == 1 ? 0 : 1];
            const int64_t endId = ends[link->toClassPos() == 1 ? 1 : 0];
            // A stored end that another session deleted since the caller
            // read it: the database's keys would refuse the link with a
            // text that names neither. Only an administrator is told so: to
            // another user a missing object is one outside his scopes, and
            // his link to it is refused without naming it.
            if (admin && isNew)
                for (const int64_t stored : {parentId, endId})
                    if (stored > 0 && !created.count(stored) && !storedType(stored))
                        throw IException(IEX_DATABASE, sourceFile, __LINE__, function,
                                         "The object " + std::to_string(stored) + " to be linked through " +
                                             link->association()->qualifiedName() +
                                             " no longer exists: another user deleted it. Nothing was saved");
            if (!admin) {
                // A stored object is linked only by a user who may read it
                // (judged before the link exists): otherwise a link would
                // bring a foreign object into the user's selection.
                if (endId > 0 && !created.count(endId) && !mayReadStoredObject(endId))
                    refuse(__LINE__, function, INP_ATTACH, 0, entry.objectPath, std::string());
                written.push_back({&entry, parentId, isNew, isNew || movedLinks.count(&entry) != 0});
            }
            if (SvrStmtObject *statement = path.assocObjectStatement())
                statement->setLinkedIds(ends[0], ends[1]);
        };
        auto checks = [](SvrStmtObjectPath &path) {
            path.chkAssocValidity();
            path.chkObjectValidity();
            path.chkAssocCardinality();
        };
        write(entry, core, IST_ASSOCIATION, INP_ATTACH, setEnds, checks, /*checkNew=*/true);
    }

    // Each link written lies below its parent as the graph says: that parent
    // must lie, once every link of the save is written (a new folder's own
    // link may come after the links below it), on the path of an item that
    // lets the user attach there (a new link, or a stored one written with
    // other ends) and set the new link's fields, or, for a stored link, of
    // an item that selected it as stored.
    m_reached.clear(); // what was reached before the writes may be no longer
    for (const WrittenLink &link : written) {
        current = link.entry;
        const auto found = storedLinkItems.find(link.entry);
        const std::span<IScopeItem *const> candidates =
            link.attached                      ? std::span<IScopeItem *const>(link.entry->node->permScopeItems())
            : found != storedLinkItems.end() ? std::span<IScopeItem *const>(found->second)
                                             : std::span<IScopeItem *const>();
        const std::vector<IScopeItem *> granting =
            linkParentItems(static_cast<FwAssocObject &>(*link.entry->node), link.parentId, candidates,
                            link.attached ? INP_ATTACH : INP_NONE);
        if (granting.empty())
            refuse(__LINE__, function, link.attached ? INP_ATTACH : 0, link.attached ? 0 : IFP_WRITE,
                   link.entry->objectPath, std::string());
        if (link.isNew)
            checkInitWriteFieldPermissions(*link.entry->current(), IST_ASSOCIATION, granting, link.entry->objectPath);
    }
    current = nullptr;
}
