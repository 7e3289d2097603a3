#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/objectstore/svrstmtfield.h"
#include "dornhall/objectstore/svrstmtobject.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/query/fwterm.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwuser.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/ivariantex.h"
#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

const char *const sourceFile = "svrstmtobjectpath";

[[noreturn]] void fail(const char *function, const std::string &message)
{
    throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, message);
}

std::string viewName(const FwTypeEx *typeEx)
{
    return dbObjectName(typeEx->id(), "VI_OBJECT");
}

std::string aliasOf(const FwTypeEx *typeEx, int32_t level)
{
    return dbTypeExAlias(typeEx->fwType(), level);
}

/// ":first, :first+1, ..." for `count` parameters.
std::string parameterList(int first, size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; ++i)
        list += (i ? ", :" : ":") + std::to_string(first + static_cast<int>(i));
    return list;
}

// The parent ids as one PostgreSQL array literal, "{1,2,3}".
std::string idArray(const std::vector<int64_t> &ids)
{
    std::string text = "{";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "}";
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string out;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

bool isNullLiteral(const FwTerm *term)
{
    return term->fwType() == T_LITERAL_TERM && static_cast<const FwLiteralTerm *>(term)->value().type() == 0;
}

// The name in MAIN of a built-in field (-1 to -4) under `prefix`
// ("CLASSOBJECT" or "ASSOCOBJECT"); the column name for every other field.
std::string mainColumnName(int32_t fieldId, const char *prefix)
{
    if (fieldId >= -4 && fieldId <= -1)
        return std::string(prefix) + "_" + dbColumnName(fieldId);
    return dbColumnName(fieldId);
}

// A context that writes a nested piece on its own, to be placed into the
// enclosing text later.
SqlExprContext nested(int32_t level, FwTypeEx *typeEx)
{
    SqlExprContext ctx;
    ctx.level = level;
    ctx.typeEx = typeEx;
    return ctx;
}

} // namespace

SvrStmtObjectPath::SvrStmtObjectPath(int dbType, const IDateTime &validityPoint, FwTypeEx *typeEx)
    : m_dbType(dbType), m_validityPoint(validityPoint), m_typeEx(typeEx)
{
}

SvrStmtObjectPath::SvrStmtObjectPath(SvrServiceDb &serviceDb, SvrObject &engine, FwTypeEx *typeEx,
                                     FwUser *sessionUser)
    : m_serviceDb(&serviceDb),
      m_engine(&engine),
      m_db(engine.db()),
      m_dbType(engine.db() ? engine.db()->dbType : DB_SQLITE),
      m_validityPoint(engine.validityPoint()),
      m_typeEx(typeEx),
      m_user(sessionUser)
{
    const bool isClass = typeEx->fwType() == IST_CLASS;
    for (FwTypeEx *type = typeEx; type;) {
        addObjStmtEntry(isClass ? engine.classStmtObject(type) : engine.assocStmtObject(type));
        FwTypeEx *parent = type->id() == -1 ? nullptr : type->parentTypeEx();
        type = parent == type ? nullptr : parent;
    }
    std::reverse(m_items.begin(), m_items.end());
}

SvrStmtObjectPath::~SvrStmtObjectPath() = default;

void SvrStmtObjectPath::reset()
{
    for (SvrStmtObject *item : m_items)
        item->reset();
}

void SvrStmtObjectPath::addObjStmtEntry(SvrStmtObject *stmt)
{
    try {
        m_items.push_back(stmt);
    } catch (const std::bad_alloc &) {
        fail("SvrStmtObjectPath::addObjStmtEntry", "realloc()");
    }
}

void SvrStmtObjectPath::defineRowColumns(DbStmt &stmt, int &pos, bool linkedIds)
{
    stmt.defineColumn(&m_objectId, IV_INT64, sizeof m_objectId, pos++, nullptr);
    stmt.defineColumn(&m_userOwnerId, IV_INT, sizeof m_userOwnerId, pos++, nullptr);
    stmt.defineColumn(&m_groupOwnerId, IV_INT, sizeof m_groupOwnerId, pos++, &m_groupOwnerIndicator);
    if (linkedIds && !m_items.empty()) {
        SvrStmtObject *last = m_items.back();
        stmt.defineColumn(last->id1Buffer(), IV_INT64, sizeof(int64_t), pos++, nullptr);
        stmt.defineColumn(last->id2Buffer(), IV_INT64, sizeof(int64_t), pos++, nullptr);
    }
    for (SvrStmtObject *item : m_items) {
        for (int i = 0; i < item->fieldCount(); ++i)
            item->field(i)->defineColumn(stmt, pos++);
    }
}

void SvrStmtObjectPath::buildScopeQuery(const std::vector<FwScopeItem *> &permissions, uint64_t onlyObjectId,
                                        const std::vector<bool> &pageScopes)
{
    if (!m_db)
        fail("SvrStmtObjectPath::buildScopeQuery", "no connection");
    std::string sql = scopeQueryText(permissions, onlyObjectId, pageScopes);
    const bool batch = m_assocPath && !m_parentIds.empty();
    const size_t slots = batch && !parentsAsArray() ? parentSlotCount(m_parentIds.size()) : 0;
    // A read with the text of one prepared before binds the same buffers
    // (parameters and columns are bound by address, the scope and parent
    // slots are the entry's own): the prepared statement runs again with
    // the new parent ids. Several scope items of one call read through this
    // path in turn (a medium reached through two associations), so the last
    // few reads are kept, the most recent first.
    auto found = std::find_if(m_reads.begin(), m_reads.end(), [&](const std::unique_ptr<PreparedRead> &read) {
        return read->text == sql && read->assocPath == m_assocPath &&
               read->scopeValues.size() == permissions.size() && read->parentSlots.size() == slots;
    });
    if (found != m_reads.end()) {
        std::rotate(m_reads.begin(), found, found + 1);
        m_read = m_reads.front().get();
        std::fill(m_read->scopeValues.begin(), m_read->scopeValues.end(), 0);
        std::fill(m_read->scopeIndicators.begin(), m_read->scopeIndicators.end(), 0);
    } else {
        m_read = nullptr;
        if (m_reads.size() >= kPreparedReads)
            m_reads.pop_back();
        auto read = std::make_unique<PreparedRead>();
        read->stmt.reset(m_db->createStmt(sql.c_str()));
        DbStmt &stmt = *read->stmt;
        int pos = 1;
        defineRowColumns(stmt, pos, false);
        if (m_assocPath)
            m_assocPath->defineRowColumns(stmt, pos, true);
        read->scopeValues.assign(permissions.size(), 0);
        read->scopeIndicators.assign(permissions.size(), 0);
        if (!(m_user && m_user->isAdmin())) {
            for (size_t i = 0; i < permissions.size(); ++i)
                stmt.defineColumn(&read->scopeValues[i], IV_INT, sizeof(int32_t), pos++, &read->scopeIndicators[i]);
        }
        int param = 1;
        if (hasValidityPoint())
            stmt.bindParam(&m_validityPoint, IV_DATETIME, 0, param++, nullptr);
        if (m_assocPath && m_parentIds.empty())
            stmt.bindParam(&m_parentId, IV_INT64, sizeof m_parentId, param, nullptr);
        read->parentSlots.assign(slots, 0);
        for (size_t i = 0; i < slots; ++i)
            stmt.bindParam(&read->parentSlots[i], IV_INT64, sizeof(int64_t), param++, nullptr);
        if (batch && parentsAsArray())
            stmt.bindParam(&read->parentArray, IV_STRING, 0, param++, nullptr);
        read->text = std::move(sql);
        read->assocPath = m_assocPath;
        m_reads.insert(m_reads.begin(), std::move(read));
        m_read = m_reads.front().get();
    }
    for (size_t i = 0; i < slots; ++i)
        m_read->parentSlots[i] = m_parentIds[std::min(i, m_parentIds.size() - 1)];
    if (batch && parentsAsArray())
        m_read->parentArray = idArray(m_parentIds);
}

void SvrStmtObjectPath::executeQuery()
{
    if (!m_read)
        fail("SvrStmtObjectPath::executeQuery", "no read statement");
    m_read->stmt->execute();
}

bool SvrStmtObjectPath::fetch()
{
    reset();
    // A NULL group owner leaves the buffer as it was: start every row from
    // 0, so that no owner of an earlier row is taken for this one's backup.
    m_groupOwnerId = 0;
    if (m_assocPath)
        m_assocPath->m_groupOwnerId = 0;
    return m_read && m_read->stmt->fetch();
}

bool SvrStmtObjectPath::holdsRows()
{
    if (!m_db)
        fail("SvrStmtObjectPath::holdsRows", "no connection");
    if (m_dbType == DB_ORACLE || m_items.empty())
        return true;
    // The type's own table holds a row for every object of the type and of
    // the types below it.
    DbStmtPtr stmt(m_db->createStmt(("SELECT ID FROM " + m_items.back()->tableName() + " LIMIT 1").c_str()));
    int64_t id = 0;
    stmt->defineColumn(&id, IV_INT64, sizeof id, 1, nullptr);
    stmt->execute();
    return stmt->fetch();
}

bool SvrStmtObjectPath::holdsOwnRows()
{
    if (!m_db)
        fail("SvrStmtObjectPath::holdsOwnRows", "no connection");
    if (m_dbType == DB_ORACLE || m_items.empty())
        return true;
    if (m_typeEx->specializations().empty())
        return holdsRows();
    // A count walks the pages of each table, so its cost grows with the
    // type's objects: the reader asks this once per read, and only of a
    // read of several batches.
    std::string sql = "SELECT (SELECT COUNT(*) FROM " + m_items.back()->tableName() + ")";
    for (const FwGeneralization *specialization : m_typeEx->specializations())
        if (const FwTypeEx *sub = specialization->subTypeEx())
            sql += " - (SELECT COUNT(*) FROM " + dbObjectName(sub->id(), "TB_OBJECT") + ")";
    DbStmtPtr stmt(m_db->createStmt(sql.c_str()));
    int64_t own = 0;
    stmt->defineColumn(&own, IV_INT64, sizeof own, 1, nullptr);
    stmt->execute();
    return stmt->fetch() && own > 0;
}

std::vector<int32_t> SvrStmtObjectPath::linkedTypeIds(const std::vector<int64_t> &parentIds)
{
    static constexpr const char *function = "SvrStmtObjectPath::linkedTypeIds";
    if (!m_db)
        fail(function, "no connection");
    if (!m_assocPath || m_assocPath->m_items.empty() || !m_scopeItem || parentIds.empty())
        fail(function, "no association path or no parents");
    const bool parentAtId1 = m_scopeItem->toClassPos() == 1;
    // The parents bound as the batched read binds them (one array, or as
    // many parameters as its IN list has), so that batches share the text.
    const size_t slots = parentsAsArray() ? 0 : parentSlotCount(parentIds.size());
    const std::string text = std::string("SELECT DISTINCT O.TYPEEX_ID FROM TB_OBJECT_3 L JOIN ") +
                             m_assocPath->m_items.back()->tableName() +
                             " A ON A.ID = L.ID JOIN TB_OBJECT_1 O ON O.ID = L." + (parentAtId1 ? "ID2" : "ID1") +
                             " WHERE L." + (parentAtId1 ? "ID1" : "ID2") +
                             (parentsAsArray() ? " = ANY(:1)" : " IN (" + parameterList(1, slots) + ")");
    DbStmtPtr stmt(m_db->createStmt(text.c_str()));
    std::vector<int64_t> bound(slots);
    for (size_t i = 0; i < slots; ++i) {
        bound[i] = parentIds[std::min(i, parentIds.size() - 1)];
        stmt->bindParam(&bound[i], IV_INT64, sizeof(int64_t), static_cast<int>(i + 1), nullptr);
    }
    std::string array;
    if (parentsAsArray()) {
        array = idArray(parentIds);
        stmt->bindParam(&array, IV_STRING, 0, 1, nullptr);
    }
    int64_t type = 0;
    stmt->defineColumn(&type, IV_INT64, sizeof type, 1, nullptr);
    stmt->execute();
    std::vector<int32_t> types;
    while (stmt->fetch())
        types.push_back(static_cast<int32_t>(type));
    return types;
}

int64_t SvrStmtObjectPath::rowParentId() const
{
    if (!m_assocPath || m_assocPath->m_items.empty() || !m_scopeItem)
        fail("SvrStmtObjectPath::rowParentId", "no association path");
    SvrStmtObject *link = m_assocPath->m_items.back();
    return *(m_scopeItem->toClassPos() == 1 ? link->id1Buffer() : link->id2Buffer());
}

bool SvrStmtObjectPath::rowInScope(size_t index) const
{
    return m_read && index < m_read->scopeIndicators.size() && !(m_user && m_user->isAdmin()) &&
           m_read->scopeIndicators[index] != -1;
}

void SvrStmtObjectPath::readRow(const std::shared_ptr<FwObjCore> &core)
{
    core->setId(m_objectId);
    core->setUserOwnerId(m_userOwnerId);
    core->setGroupOwnerId(m_groupOwnerIndicator == -1 ? 0 : m_groupOwnerId);
    core->setBackupGroupOwnerId(m_groupOwnerId);
    core->setBuiltInFieldsUpdated(false);
    for (SvrStmtObject *item : m_items) {
        for (int i = 0; i < item->fieldCount(); ++i) {
            const SvrStmtField *stmtField = item->field(i);
            FwAttribute *attribute = core->attribute(stmtField->field()->positionAll());
            const IVariantEx value = stmtField->value();
            attribute->setValue(value);
            attribute->setAction(' ');
            if (value.type() == IV_FILEINFO) {
                if (std::shared_ptr<IFileInfo> file = value.toFileInfo()) {
                    file->setObjCore(core.get());
                    file->setObjCoreId(m_objectId); // names the stored file for a transfer
                    file->setAction(' ');
                }
            } else if (value.type() == IV_BYTEBUFFER) {
                if (std::shared_ptr<IByteBuffer> bytes = value.toByteBuffer())
                    bytes->setAction(' ');
            }
        }
    }
    // The history statements overwrite the value buffers: read them once the
    // row's values are taken.
    if (!m_scopeItem)
        return;
    for (SvrStmtObject *item : m_items) {
        for (int i = 0; i < item->fieldCount(); ++i) {
            SvrStmtField *stmtField = item->field(i);
            FwField *field = stmtField->field();
            if (!field->withHistory() || !m_scopeItem->isReadFieldHistory(field))
                continue;
            // The rows that ended before the value read: the one valid at
            // the point, or without a point the one valid at the end of the
            // object's validity (the rows cover the validity without gaps,
            // so none ends before its start).
            auto history = std::make_shared<FwAttrHistList>();
            stmtField->setObjectId(m_objectId);
            stmtField->setHistoryBound(hasValidityPoint() ? m_validityPoint : core->validUntil());
            stmtField->selectHistory(*history);
            core->attribute(field->positionAll())->setAttrHistList(history);
        }
    }
}

bool SvrStmtObjectPath::batchSortedByReader() const
{
    if (!m_assocPath || m_parentIds.empty() || !m_scopeItem || m_scopeItem->readLimit() > 0 ||
        !m_scopeItem->orderByTerms().empty())
        return false;
    // scopeQueryText orders by the parent item's terms first for an end class
    const FwScopeItem *parent = m_scopeItem->scopeItemType() == SIT_ENDCLASS ? m_scopeItem->parent() : nullptr;
    return !parent || parent->orderByTerms().empty();
}

std::string SvrStmtObjectPath::scopeQueryText(const std::vector<FwScopeItem *> &permissions, uint64_t onlyObjectId,
                                              const std::vector<bool> &pageScopes)
{
    const std::string alias = aliasOf(m_typeEx, 1);
    FwTypeEx *assocType = m_assocPath ? m_assocPath->typeEx() : nullptr;
    const std::string assocAlias = assocType ? aliasOf(assocType, 1) : std::string();
    const bool admin = m_user && m_user->isAdmin();

    std::string sql = "WITH MAIN AS (SELECT ";
    if (m_dbType == DB_MYSQL)
        sql += "STRAIGHT_JOIN ";
    sql += selectText(false);
    if (assocType)
        sql += ", " + m_assocPath->selectText(true);
    // A user who is no administrator reads only rows inside the scope of one
    // of his permission scope items: their conditions are part of the WHERE
    // that ORDER BY, LIMIT and OFFSET work on, so that a page holds readable
    // rows alone and no hidden row takes a place in it. Each item's column
    // tells whether the row lies in its scope (its id, else NULL); only the
    // items `pageScopes` marks let a row in.
    std::vector<std::string> page;
    bool pageOpen = false;
    if (!admin) {
        for (size_t k = 0; k < permissions.size(); ++k) {
            const FwScopeItem *permission = permissions[k];
            const std::string condition = joined(itemConditions(permission, alias, assocAlias), " AND ");
            const std::string id = std::to_string(permission->id());
            sql += ", " + (condition.empty() ? id : "CASE WHEN " + condition + " THEN " + id + " END") +
                   " IN_SCOPE" + std::to_string(k + 1);
            if (!pageScopes.empty() && (k >= pageScopes.size() || !pageScopes[k]))
                continue;
            if (condition.empty())
                pageOpen = true;
            page.push_back(condition);
        }
    }
    std::vector<std::string> conditions = commonConditions(alias, assocAlias, onlyObjectId);
    for (std::string &condition : itemConditions(m_scopeItem, alias, assocAlias))
        conditions.push_back(std::move(condition));
    if (!admin && !permissions.empty() && !pageOpen)
        conditions.push_back(page.empty()       ? std::string("(1=0)")
                             : page.size() == 1 ? "(" + page[0] + ")"
                                                : "((" + joined(page, ") OR (") + "))");
    sql += fromText();
    sql += " WHERE ";
    sql += joined(conditions, " AND ");
    sql += ") SELECT MAIN.* FROM MAIN";

    if (onlyObjectId == 0 && !batchSortedByReader()) {
        sql += " ORDER BY ";
        auto orderBy = [&](const FwScopeItem *item, FwTypeEx *type) {
            for (const FwScopeItem::OrderByItem &entry : item->orderByTerms()) {
                SqlExprContext ctx = nested(1, type);
                ctx.orderByMode = true;
                termToSql(ctx, entry.term.get(), nullptr);
                sql += ctx.sql + (entry.direction == 1 ? " DESC" : "") + ", ";
            }
        };
        if (assocType && m_scopeItem->scopeItemType() == SIT_ENDCLASS && m_scopeItem->parent())
            orderBy(m_scopeItem->parent(), assocType);
        orderBy(m_scopeItem, m_typeEx);
        sql += "MAIN.CLASSOBJECT_ID";
    }

    const int limit = m_scopeItem->readLimit();
    if (limit > 0) {
        const bool offsetGiven = m_fetchOffset != 0;
        // The page before the current one; a short first page starts at 0.
        if (offsetGiven && m_fetchDirection == 1) {
            const uint64_t back = 2 * static_cast<uint64_t>(limit);
            m_fetchOffset = m_fetchOffset > back ? m_fetchOffset - back : 0;
        }
        // Oracle has no LIMIT; its row-limiting clause names both numbers.
        if (m_dbType == DB_ORACLE)
            sql += " OFFSET " + std::to_string(m_fetchOffset) + " ROWS FETCH NEXT " + std::to_string(limit) +
                   " ROWS ONLY";
        else if (offsetGiven)
            sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(m_fetchOffset);
        else
            sql += " LIMIT " + std::to_string(limit);
    }
    return sql;
}

bool SvrStmtObjectPath::readsTables() const
{
    // The other backends keep the views: MySQL and Oracle may materialize a
    // derived table whole instead of merging it into the read, and
    // PostgreSQL read the playlist library more slowly from the tables than
    // through its per-link lookup over the views.
    return m_dbType == DB_SQLITE;
}

bool SvrStmtObjectPath::linkTypeAsked() const
{
    return m_assocPath && readsTables() && m_assocPath->typeEx()->specializations().empty();
}

std::string SvrStmtObjectPath::typeRows(const FwTypeEx *typeEx) const
{
    if (!readsTables())
        return viewName(typeEx);
    // The read asks TYPEEX_ID for its class, and for the link when no
    // association lies below its own; else the association's whole chain
    // tells that a link is of it or of one below.
    const bool exact = typeEx->fwType() == IST_CLASS || linkTypeAsked();
    return "(" + typeRowsSql(typeEx, exact) + ")";
}

const std::string &SvrStmtObjectPath::selectText(bool asAssoc)
{
    std::string &sql = m_selectTexts[asAssoc];
    if (sql.empty())
        sql = schemaText({m_typeEx, nullptr, asAssoc ? kAssocSelect : kClassSelect},
                         [&] { return selectList(asAssoc); });
    return sql;
}

std::string SvrStmtObjectPath::selectList(bool asAssoc) const
{
    const std::string a = aliasOf(m_typeEx, 1);
    const std::string prefix = asAssoc ? "ASSOCOBJECT" : "CLASSOBJECT";
    std::string sql = a + ".ID " + prefix + "_ID, " + a + ".USER_OWNER_ID " + prefix + "_USER_OWNER_ID, " + a +
                      ".GROUP_OWNER_ID " + prefix + "_GROUP_OWNER_ID";
    if (asAssoc)
        sql += ", " + a + ".ID1, " + a + ".ID2";
    for (int i = 0; i < m_typeEx->fieldAllCount(); ++i) {
        const int id = m_typeEx->fieldAll(i)->id();
        sql += ", " + a + "." + dbColumnName(id);
        if (id >= -4 && id <= -2)
            sql += " " + prefix + "_" + dbColumnName(id);
    }
    return sql;
}

const std::string &SvrStmtObjectPath::fromText()
{
    const FwTypeEx *assocType = m_assocPath ? m_assocPath->typeEx() : nullptr;
    // The FROM tells the ends apart only as end 1 (the link's ID2) or not
    // (ID1), and so does its key: the end number of a peer's scope record
    // makes no text of its own.
    const int end = m_assocPath && m_scopeItem->toClassPos() == 1 ? 1 : 0;
    for (const FromText &kept : m_fromTexts)
        if (kept.assocType == assocType && kept.end == end)
            return kept.text;
    const std::string assocAlias = assocType ? aliasOf(assocType, 1) : std::string();
    m_fromTexts.push_back({assocType, end, schemaText({m_typeEx, assocType, kFrom + end}, [&] {
                               return fromAndJoins(aliasOf(m_typeEx, 1), assocAlias);
                           })});
    return m_fromTexts.back().text;
}

std::string SvrStmtObjectPath::schemaText(const SvrSchemaTexts::Key &key,
                                          const std::function<std::string()> &make) const
{
    return m_serviceDb ? m_serviceDb->schemaTexts().text(key, make) : make();
}

std::string SvrStmtObjectPath::fromAndJoins(const std::string &alias, const std::string &assocAlias) const
{
    if (!m_assocPath) {
        // A root read starts from the type's own table, which holds only the
        // rows of the type and its subtypes. Without table statistics SQLite
        // would start from the view's first table instead, the table of all
        // objects, and test the type of every row there; CROSS JOIN keeps
        // the order as written (on SQLite only: elsewhere it takes no ON).
        const char *join = m_dbType == DB_SQLITE ? " CROSS JOIN " : " JOIN ";
        return " FROM " + dbObjectName(m_typeEx->id(), "TB_OBJECT") + " T_1" + join + typeRows(m_typeEx) + " " +
               alias + " ON " + alias + ".ID=T_1.ID";
    }
    const std::string linkEnd = assocAlias + (m_scopeItem->toClassPos() == 1 ? ".ID2" : ".ID1");
    if (m_dbType == DB_POSTGRESQL) {
        // From the links of the parents (their end's index) to each linked
        // object by its id. PostgreSQL takes the rows of a type's view for
        // far fewer than they are (the chain of tables correlates with the
        // type) and so started, for every batch, from every object of the
        // type, probing each for a link to one of the batch's parents. The
        // subquery with OFFSET 0 stays a lookup per link. A class's rows
        // come from its tables that hold columns: the read asks TYPEEX_ID
        // for the class itself, so the tables of nothing but the id (the
        // class object's, those of types without fields of their own) need
        // no look-up per link.
        const std::string rows = m_typeEx->fwType() == IST_CLASS
                                     ? "(" + typeRowsSql(m_typeEx, true) + ") R"
                                     : viewName(m_typeEx);
        return " FROM " + viewName(m_assocPath->typeEx()) + " " + assocAlias + " CROSS JOIN LATERAL (SELECT * FROM " +
               rows + " WHERE ID=" + linkEnd + " OFFSET 0) " + alias;
    }
    return " FROM " + typeRows(m_typeEx) + " " + alias + " JOIN " + typeRows(m_assocPath->typeEx()) + " " +
           assocAlias + " ON " + linkEnd + "=" + alias + ".ID";
}

std::string SvrStmtObjectPath::parentCondition() const
{
    const char *column = m_scopeItem->toClassPos() == 1 ? "ID1" : "ID2";
    const int first = hasValidityPoint() ? 2 : 1;
    if (m_parentIds.empty())
        return std::string(column) + " = :" + std::to_string(first);
    if (parentsAsArray())
        return std::string(column) + " = ANY(:" + std::to_string(first) + ")";
    return std::string(column) + " IN (" + parameterList(first, parentSlotCount(m_parentIds.size())) + ")";
}

bool SvrStmtObjectPath::parentsAsArray() const
{
    return m_dbType == DB_POSTGRESQL;
}

size_t SvrStmtObjectPath::parentSlotCount(size_t count)
{
    size_t slots = 1;
    while (slots < count)
        slots *= 2;
    return slots;
}

std::vector<std::string> SvrStmtObjectPath::ownerConditions(const FwScopeItem *item, const std::string &alias) const
{
    std::vector<std::string> conditions;
    if (item->restrictedToUserOwner())
        conditions.push_back(alias + ".user_owner_id = " + std::to_string(m_user ? m_user->id() : 0));
    if (item->restrictedToGroupOwner()) {
        std::vector<FwGroup *> groups;
        if (m_user)
            m_user->collectOwnerGroupsWithOther(groups);
        std::vector<std::string> ids;
        for (const FwGroup *group : groups)
            ids.push_back(std::to_string(group->id()));
        // A user in no group owns through no group: the item admits no row
        // (without a condition it would admit every row).
        conditions.push_back(ids.empty() ? std::string("1=0")
                                         : alias + ".group_owner_id IN (" + joined(ids, ", ") + ")");
    }
    return conditions;
}

std::string SvrStmtObjectPath::filterText(const FwLogExpr *expr, FwTypeEx *typeEx) const
{
    if (!expr)
        return std::string();
    SqlExprContext ctx = nested(1, typeEx);
    logExprToSql(ctx, expr, nullptr);
    return "(" + ctx.sql + ")";
}

std::vector<std::string> SvrStmtObjectPath::commonConditions(const std::string &alias, const std::string &assocAlias,
                                                             uint64_t onlyObjectId) const
{
    std::vector<std::string> conditions;
    conditions.push_back(alias + ".TYPEEX_ID = " + std::to_string(m_typeEx->id()));
    if (linkTypeAsked())
        conditions.push_back(assocAlias + ".TYPEEX_ID = " + std::to_string(m_assocPath->typeEx()->id()));
    if (hasValidityPoint())
        conditions.push_back(":1 BETWEEN " + alias + ".VALID_FROM AND " + alias + ".VALID_UNTIL");
    std::string validity;
    validityClause(m_typeEx, validity, alias);
    conditions.push_back(validity);
    if (m_assocPath) {
        if (hasValidityPoint())
            conditions.push_back(":1 BETWEEN " + assocAlias + ".VALID_FROM AND " + assocAlias + ".VALID_UNTIL");
        conditions.push_back(parentCondition());
        std::string assocValidity;
        validityClause(m_assocPath->typeEx(), assocValidity, assocAlias);
        conditions.push_back(assocValidity);
    }
    if (onlyObjectId >= 1)
        conditions.push_back(alias + ".ID = " + std::to_string(onlyObjectId));
    return conditions;
}

std::vector<std::string> SvrStmtObjectPath::itemConditions(const FwScopeItem *item, const std::string &alias,
                                                           const std::string &assocAlias) const
{
    std::vector<std::string> conditions;
    const bool throughEndClass = item->scopeItemType() == SIT_ENDCLASS && item->parent();
    if (m_assocPath)
        conditions = ownerConditions(throughEndClass ? item->parent() : item, assocAlias);
    for (const std::string &owner : ownerConditions(item, alias))
        conditions.push_back(owner);
    if (const FwScopeItemAttr *attr = item->findScopeItemAttrByTypeExId(m_typeEx->id()))
        conditions.push_back(filterText(attr->logExprAll(), m_typeEx));
    if (m_assocPath && throughEndClass && item->parent()->fwRootScopeItemAttr())
        conditions.push_back(
            filterText(item->parent()->fwRootScopeItemAttr()->logExpr(), m_assocPath->typeEx()));
    conditions.erase(std::remove(conditions.begin(), conditions.end(), std::string()), conditions.end());
    return conditions;
}

void SvrStmtObjectPath::logExprToSql(SqlExprContext &ctx, const FwLogExpr *expr,
                                     const FwConnExpr *parent) const
{
    if (expr->negate())
        ctx.sql += "NOT (";
    switch (expr->fwType()) {
    case T_CONN_EXPR:
        connExprToSql(ctx, static_cast<const FwConnExpr *>(expr), parent);
        break;
    case T_RELATION_EXPR: {
        const auto *relation = static_cast<const FwRelation *>(expr);
        const FwTerm *first = relation->left();
        const FwTerm *second = relation->right();
        if (first->type() == 0)
            std::swap(first, second);
        termToSql(ctx, first, nullptr);
        compareToSql(ctx, relation->compare(), second);
        ctx.compare = relation->compare();
        termToSql(ctx, second, nullptr);
        ctx.compare = 0;
        if (relation->compare() == CMP_LIKE)
            ctx.sql += " ESCAPE '\\'";
        break;
    }
    case T_TERM_EXPR: {
        const FwTerm *term = static_cast<const FwTermExpr *>(expr)->term();
        if (term->fwType() == T_PATH_TERM) {
            const auto *path = static_cast<const FwPathTerm *>(term);
            pathTermToSql(ctx, path);
            if (!path->hasQuantityMethod())
                ctx.sql += "='Y'";
        } else if (term->fwType() == T_LITERAL_TERM) {
            // A constant condition: a condition that holds or one that never
            // does, valid on every backend.
            ctx.sql += static_cast<const FwLiteralTerm *>(term)->value().toBool() ? "(1=1)" : "(1=0)";
        }
        break;
    }
    }
    if (expr->negate())
        ctx.sql += ")";
}

void SvrStmtObjectPath::connExprToSql(SqlExprContext &ctx, const FwConnExpr *expr,
                                      const FwConnExpr *parent) const
{
    const LOGICAL_OPERATOR op = expr->logicalOperator();
    if (op != LOP_AND && op != LOP_OR)
        fail("SvrStmtObjectPath::connExprToSql", "Unknown logical operator");
    const bool wrap = op == LOP_OR && parent && parent->logicalOperator() == LOP_AND;
    if (wrap)
        ctx.sql += "(";
    logExprToSql(ctx, expr->left(), expr);
    ctx.sql += op == LOP_AND ? " AND " : " OR ";
    logExprToSql(ctx, expr->right(), expr);
    if (wrap)
        ctx.sql += ")";
}

void SvrStmtObjectPath::compareToSql(SqlExprContext &ctx, int32_t compare, const FwTerm *right) const
{
    const bool rightNull = right && isNullLiteral(right);
    switch (compare) {
    case CMP_EQUAL:
        ctx.sql += rightNull ? " IS " : "=";
        break;
    case CMP_LESS:
        ctx.sql += "<";
        break;
    case CMP_LESS_EQUAL:
        ctx.sql += "<=";
        break;
    case CMP_GREATER:
        ctx.sql += ">";
        break;
    case CMP_GREATER_EQUAL:
        ctx.sql += ">=";
        break;
    case CMP_NOT_EQUAL:
        ctx.sql += rightNull ? " IS NOT " : "<>";
        break;
    case CMP_LIKE:
        ctx.sql += m_dbType == DB_POSTGRESQL ? " ILIKE " : " LIKE ";
        break;
    default:
        fail("SvrStmtObjectPath::compareToSql", "Unknown comparison");
    }
}

void SvrStmtObjectPath::termToSql(SqlExprContext &ctx, const FwTerm *term, const FwOperatorTerm *parent) const
{
    switch (term->fwType()) {
    case T_LITERAL_TERM:
        literalTermToSql(ctx, static_cast<const FwLiteralTerm *>(term)->value(), m_dbType);
        break;
    case T_OPERATOR_TERM:
        operatorTermToSql(ctx, static_cast<const FwOperatorTerm *>(term), parent);
        break;
    case T_PATH_TERM:
        pathTermToSql(ctx, static_cast<const FwPathTerm *>(term));
        break;
    case T_CASE_TERM:
        fail("SvrStmtObjectPath::termToSql", "CASE WHEN term are not supported yet");
    case T_FUNCTION_TERM:
        functionTermToSql(ctx, static_cast<const FwFunctionTerm *>(term));
        break;
    }
}

void SvrStmtObjectPath::functionTermToSql(SqlExprContext &ctx, const FwFunctionTerm *term) const
{
    if (term->functionCode() != 0)
        fail("SvrStmtObjectPath::functionTermToSql", "Unknown function code " + std::to_string(term->functionCode()));
    if (term->count() == 0) {
        ctx.sql += "''";
        return;
    }
    // CONCAT joins the texts of its parameters, each the text its value has
    // in memory (IVariant::toString); a null parameter adds nothing, as its
    // value's text is empty. A literal's text is known here and goes in
    // as a string literal.
    std::vector<std::string> params;
    for (int i = 0; i < term->count(); ++i) {
        const FwTerm *paramTerm = term->paramAt(i);
        SqlExprContext param = ctx;
        param.sql.clear();
        if (paramTerm->fwType() == T_LITERAL_TERM) {
            const IVariantEx &value = static_cast<const FwLiteralTerm *>(paramTerm)->value();
            params.push_back(quoteStringLiteral(IVariantEx(value.toString()), CMP_EQUAL));
            continue;
        }
        termToSql(param, paramTerm, nullptr);
        params.push_back(valueTextToSql(param.sql, paramTerm->type()));
    }
    switch (m_dbType) {
    case DB_SQLITE: {
        std::string out;
        for (const std::string &param : params)
            out += (out.empty() ? "(" : "||") + ("COALESCE(CAST(" + param + " AS TEXT),'')");
        ctx.sql += out + ")";
        break;
    }
    case DB_POSTGRESQL:
        ctx.sql += "CONCAT(" + joined(params, ",") + ")";
        break;
    case DB_MYSQL:
        ctx.sql += "CONCAT_WS(''," + joined(params, ",") + ")";
        break;
    case DB_ORACLE:
        // Oracle's || takes a null as the empty text.
        ctx.sql += "(" + joined(params, "||") + ")";
        break;
    default:
        fail("SvrStmtObjectPath::functionTermToSql", "Unknown database type");
    }
}

std::string SvrStmtObjectPath::valueTextToSql(const std::string &sql, unsigned char type) const
{
    // The time of day of a number of milliseconds in [0, 86400000), as
    // hh:mm:ss.SSS (MySQL keeps times and date-times as such numbers).
    auto mysqlTimeOfDay = [](const std::string &ms) {
        return "CONCAT(LPAD(" + ms + " DIV 3600000,2,'0'),':',LPAD(" + ms + " DIV 60000 MOD 60,2,'0'),':',LPAD(" +
               ms + " DIV 1000 MOD 60,2,'0'),'.',LPAD(" + ms + " MOD 1000,3,'0'))";
    };
    // A MySQL date kept as its Julian day; FROM_DAYS counts from year 0.
    auto mysqlDate = [](const std::string &days) {
        return "DATE_FORMAT(FROM_DAYS(" + days + "),'%Y-%m-%d')";
    };
    switch (type) {
    case IV_BOOL:
        // Stored as 'Y' or 'N'; in memory "true" or "false".
        return "(CASE " + sql + " WHEN 'Y' THEN 'true' WHEN 'N' THEN 'false' END)";
    case IV_FLOAT:
    case IV_DOUBLE:
        // SQLite writes a whole number as 2.0, memory as 2.
        if (m_dbType == DB_SQLITE)
            return "(CASE WHEN " + sql + "=CAST(" + sql + " AS INTEGER) THEN CAST(CAST(" + sql +
                   " AS INTEGER) AS TEXT) ELSE CAST(" + sql + " AS TEXT) END)";
        return sql;
    case IV_DATE:
        switch (m_dbType) {
        case DB_POSTGRESQL:
        case DB_ORACLE:
            return "TO_CHAR(" + sql + ",'YYYY-MM-DD')";
        case DB_MYSQL:
            return mysqlDate("(" + sql + ")-1721060");
        default: // SQLite keeps yyyy-MM-dd
            return sql;
        }
    case IV_TIME:
        switch (m_dbType) {
        case DB_POSTGRESQL:
            return "TO_CHAR(" + sql + ",'HH24:MI:SS.MS')";
        case DB_ORACLE:
            return "TO_CHAR(" + sql + ",'HH24:MI:SS.FF3')";
        case DB_MYSQL:
            return mysqlTimeOfDay("(" + sql + ")");
        default: // SQLite keeps hh:mm:ss.SSS
            return sql;
        }
    case IV_DATETIME:
        // Stored in UTC; the text is the UTC one (memory writes local time,
        // the same where the reader's zone is UTC).
        switch (m_dbType) {
        case DB_POSTGRESQL:
            return "TO_CHAR(" + sql + ",'YYYY-MM-DD HH24:MI:SS.MS')";
        case DB_ORACLE:
            return "TO_CHAR(" + sql + ",'YYYY-MM-DD HH24:MI:SS.FF3')";
        case DB_MYSQL: {
            const std::string ms = "(" + sql + ")";
            return "CONCAT(" + mysqlDate("FLOOR(" + ms + "/86400000)+719528") + ",' '," +
                   mysqlTimeOfDay("((" + ms + " MOD 86400000)+86400000) MOD 86400000") + ")";
        }
        default: // SQLite keeps yyyy-MM-dd hh:mm:ss.SSS
            return sql;
        }
    case IV_BYTEBUFFER:
        switch (m_dbType) {
        case DB_POSTGRESQL:
            return "ENCODE(" + sql + ",'hex')";
        case DB_ORACLE:
            return "LOWER(RAWTOHEX(" + sql + "))";
        default:
            return "LOWER(HEX(" + sql + "))";
        }
    default:
        return sql;
    }
}

void SvrStmtObjectPath::literalTermToSql(SqlExprContext &ctx, const IVariantEx &value, int dbType) const
{
    auto quoted = [](const std::string &text) {
        std::string out = "'";
        for (char ch : text) {
            if (ch == '\0')
                fail("SvrStmtObjectPath::literalTermToSql", "NUL character in a literal");
            if (ch == '\'')
                out += '\'';
            out += ch;
        }
        return out + "'";
    };
    // Oracle keeps no date literal form of its own here: it is written like
    // MySQL's numbers.
    auto numericTime = [&]() {
        if (dbType == DB_ORACLE || dbType == DB_MYSQL)
            return true;
        if (dbType == DB_SQLITE || dbType == DB_POSTGRESQL)
            return false;
        fail("SvrStmtObjectPath::literalTermToSql", "Unknown database type");
    };
    switch (value.type()) {
    case 1:
    case 2:
        ctx.sql += std::to_string(value.toInt());
        break;
    case 3:
        ctx.sql += std::to_string(value.toInt64());
        break;
    case 4:
    case 5:
        // Shortest text that reads back to the same value, with '.' whatever
        // the locale.
        ctx.sql += value.toString();
        break;
    case 6:
        ctx.sql += value.toBool() ? "'Y'" : "'N'";
        break;
    case 7:
        ctx.sql += quoted(std::string(1, value.toChar()));
        break;
    case 8:
        ctx.sql += quoted(value.toString());
        break;
    case 9:
    case 13:
        ctx.sql += quoteStringLiteral(value, ctx.compare);
        break;
    case 10:
        ctx.sql += numericTime() ? std::to_string(value.toDate().jd()) : "'" + value.toDate().toString("yyyy-MM-dd") + "'";
        break;
    case 11:
        ctx.sql += numericTime() ? std::to_string(value.toTime().msec())
                                 : "'" + value.toTime().toString("hh:mm:ss.SSS") + "'";
        break;
    case 12:
        // Date-times are stored in UTC.
        ctx.sql += numericTime() ? std::to_string(value.toDateTime().msec())
                                 : "'" + value.toDateTime().toUtcString("yyyy-MM-dd hh:mm:ss.SSS") + "'";
        break;
    default:
        ctx.sql += "NULL";
    }
}

std::string SvrStmtObjectPath::quoteStringLiteral(const IVariantEx &value, int32_t compare) const
{
    std::string text;
    if (value.type() == 13) {
        const std::shared_ptr<IFileInfo> info = value.toFileInfo();
        text = info ? info->fileName() : std::string();
    } else {
        text = value.toString();
    }
    std::string body;
    const bool like = compare == CMP_LIKE;
    if (like && value.type() == 13)
        body = "%;%;";
    for (char ch : text) {
        if (ch == '\0')
            fail("SvrStmtObjectPath::quoteStringLiteral", "NUL character in a literal");
        if (ch == '\'') {
            body += "''";
        } else if (like && (ch == '%' || ch == '_' || ch == '\\')) {
            body += '\\';
            body += ch;
        } else if (like && ch == '*') {
            body += '%';
        } else {
            body += ch;
        }
    }
    return "'" + body + "'";
}

void SvrStmtObjectPath::operatorTermToSql(SqlExprContext &ctx, const FwOperatorTerm *term,
                                          const FwOperatorTerm *parent) const
{
    const char *character = nullptr;
    switch (term->Operator()) {
    case OP_PLUS:
        character = "+";
        break;
    case OP_MINUS:
        character = "-";
        break;
    case OP_MULT:
        character = "*";
        break;
    case OP_DIVIDE:
        character = "/";
        break;
    default:
        fail("SvrStmtObjectPath::operatorTermToSql", "unknown Operator");
    }
    bool wrap = false;
    if (parent) {
        const bool additive = term->Operator() == OP_PLUS || term->Operator() == OP_MINUS;
        const bool parentMultiplicative = parent->Operator() == OP_MULT || parent->Operator() == OP_DIVIDE;
        if (parent->left() == term)
            wrap = additive && parentMultiplicative;
        else
            wrap = additive || (!additive && parentMultiplicative);
    }
    if (wrap)
        ctx.sql += "(";
    termToSql(ctx, term->left(), term);
    ctx.sql += character;
    termToSql(ctx, term->right(), term);
    if (wrap)
        ctx.sql += ")";
}

void SvrStmtObjectPath::pathTermToSql(SqlExprContext &ctx, const FwPathTerm *term) const
{
    const int count = term->count();
    if (count == 0)
        return;

    const FwPathTermItem *last = term->pathTermItem(count - 1);
    if (count == 1 && last->fwType() == T_FIELD_PATHTERM_ITEM) {
        const int32_t fieldId = static_cast<const FwFieldPathTermItem *>(last)->field()->id();
        ctx.sql += ctx.orderByMode ? mainColumnName(fieldId, "CLASSOBJECT")
                                   : aliasOf(ctx.typeEx, ctx.level) + "." + dbColumnName(fieldId);
        return;
    }
    if (count == 2 && last->fwType() == T_FIELD_PATHTERM_ITEM &&
        term->pathTermItem(0)->fwType() == T_ASSOC_PATHTERM_ITEM) {
        const auto *first = static_cast<const FwAssocPathTermItem *>(term->pathTermItem(0));
        if (first->isAssocAccess() && first->isParentAccess()) {
            // The association object through which the current object was
            // reached: its columns sit beside the object's own in the row.
            const int32_t fieldId = static_cast<const FwFieldPathTermItem *>(last)->field()->id();
            ctx.sql += ctx.orderByMode ? mainColumnName(fieldId, "ASSOCOBJECT")
                                       : dbTypeExAlias(IST_ASSOCIATION, ctx.level) + "." + dbColumnName(fieldId);
            return;
        }
    }

    std::string pendingColumn;
    std::string pendingPrefix;
    std::string pendingFilter;
    int32_t level = ctx.level;
    int closing = 0;
    for (int i = count - 1; i >= 0; --i) {
        const FwPathTermItem *item = term->pathTermItem(i);
        if (item->fwType() == T_FIELD_PATHTERM_ITEM) {
            pendingColumn = dbColumnName(static_cast<const FwFieldPathTermItem *>(item)->field()->id());
            continue;
        }
        if (item->fwType() == T_METHOD_PATHTERM_ITEM) {
            const auto *method = static_cast<const FwMethodPathTermItem *>(item);
            const int methodId = method->method() ? method->method()->id() : 0;
            std::string argument;
            if (methodId == -3 || methodId == -4 || methodId == -6) {
                SqlExprContext arg = nested(ctx.level, ctx.typeEx);
                arg.orderByMode = ctx.orderByMode;
                if (method->argumentCount() > 0)
                    termToSql(arg, method->argument(0), nullptr);
                argument = arg.sql;
            }
            switch (methodId) {
            case -7:
                pendingPrefix = "0 = (SELECT COUNT(*)";
                break;
            case -6:
                pendingPrefix = argument + "= (SELECT COUNT(*)";
                break;
            case -5:
                pendingPrefix = "NOT EXISTS (SELECT *";
                break;
            case -4:
                pendingPrefix = argument + ">= (SELECT COUNT(*)";
                break;
            case -3:
                pendingPrefix = argument + "<= (SELECT COUNT(*)";
                break;
            default:
                fail("SvrStmtObjectPath::pathTermToSql", "Unknown quantity method");
            }
            if (method->logExpr()) {
                SqlExprContext filter = nested(level + 1, method->typeEx());
                logExprToSql(filter, method->logExpr(), nullptr);
                pendingFilter = methodId == -5 ? "NOT (" + filter.sql + ")" : filter.sql;
            } else if (methodId == -5) {
                pendingFilter = "NOT 'Y'='Y'";
            }
            continue;
        }

        const auto *step = static_cast<const FwAssocPathTermItem *>(item);
        auto *association = step->association();
        const short end = step->toClassPos();
        auto *endClass = dynamic_cast<FwTypeEx *>(association->clazz(end));
        const int32_t k = ++level;
        const std::string assocAlias = aliasOf(association, k);
        const std::string classAlias = aliasOf(endClass, k);
        const bool endClassAccess = step->isAssocEndClassAccess();
        const bool assocAccess = step->isAssocAccess();

        std::string text;
        if (!pendingPrefix.empty()) {
            text = pendingPrefix;
            pendingPrefix.clear();
        } else {
            text = "(SELECT ";
            if (!pendingColumn.empty()) {
                text += (assocAccess ? assocAlias : classAlias) + "." + pendingColumn;
                pendingColumn.clear();
            } else if (endClassAccess) {
                text += classAlias + ".ID";
            } else if (assocAccess) {
                text += assocAlias + ".ID";
            } else {
                text += assocAlias + (end == 1 ? ".ID2" : ".ID1");
            }
        }
        text += " FROM ";
        if (endClassAccess) {
            text += viewName(endClass) + " " + classAlias;
        } else {
            text += viewName(association) + " " + assocAlias;
            if (!assocAccess)
                text += " JOIN " + viewName(endClass) + " " + classAlias + " ON " + assocAlias +
                        (end == 1 ? ".ID2 = " : ".ID1 = ") + classAlias + ".ID";
        }

        std::vector<std::string> conditions;
        auto validAt = [&](const std::string &alias) {
            if (hasValidityPoint())
                conditions.push_back(":1 BETWEEN " + alias + ".VALID_FROM AND " + alias + ".VALID_UNTIL");
        };
        auto validHistory = [&](const FwTypeEx *typeEx, const std::string &alias) {
            std::string clause;
            validityClause(typeEx, clause, alias);
            conditions.push_back(clause);
        };
        if (endClassAccess) {
            validAt(classAlias);
            validHistory(endClass, classAlias);
        } else {
            validAt(assocAlias);
            if (!assocAccess)
                validAt(classAlias);
            validHistory(association, assocAlias);
            if (!assocAccess)
                validHistory(endClass, classAlias);
        }
        if (!pendingFilter.empty()) {
            conditions.push_back("(" + pendingFilter + ")");
            pendingFilter.clear();
        }
        if (step->logExpr()) {
            SqlExprContext filter = nested(k, assocAccess ? static_cast<FwTypeEx *>(association) : endClass);
            logExprToSql(filter, step->logExpr(), nullptr);
            conditions.push_back("(" + filter.sql + ")");
        }
        const std::string where = joined(conditions, " AND ");
        text += " WHERE " + where + (where.empty() ? "" : " AND ");
        if (endClassAccess)
            text += classAlias + ".ID = ";
        else
            text += assocAlias + (end == 1 ? ".ID1 = " : ".ID2 = ");
        if (i == 0) {
            // The ordering query runs over MAIN, where the object's id is
            // named CLASSOBJECT_ID.
            text += ctx.orderByMode ? std::string("MAIN.CLASSOBJECT_ID") : aliasOf(ctx.typeEx, ctx.level) + ".ID";
        }
        ctx.sql += text;
        ++closing;
    }
    ctx.sql.append(static_cast<size_t>(closing), ')');
}

void SvrStmtObjectPath::validityClause(const FwTypeEx *typeEx, std::string &out, const std::string &alias) const
{
    auto condition = [&](const IField *field) {
        const std::string from = alias + "." + dbObjectName(field->id(), "VALID_FROM_FIELD");
        const std::string until = alias + "." + dbObjectName(field->id(), "VALID_UNTIL_FIELD");
        return (hasValidityPoint() ? std::string(":1") : alias + ".VALID_UNTIL") + " BETWEEN " + from + " AND " +
               until;
    };
    std::vector<std::string> conditions;
    if (typeEx->fwType() == IST_CLASS) {
        for (int i = 0; i < typeEx->fieldAllCount(); ++i) {
            const IField *field = typeEx->fieldAll(i);
            if (field->withHistory())
                conditions.push_back(condition(field));
        }
    } else if (typeEx->fwType() == IST_ASSOCIATION) {
        if (typeEx->fieldCount() > 0 && typeEx->field(0)->withHistory())
            conditions.push_back(condition(typeEx->field(0)));
    }
    out += joined(conditions, " AND ");
}
