// The per-type DDL of the schema store: object tables, value columns, history
// tables, parent keys, type views and named views, their texts and the
// members of SvrSchema that run them; and the training DDL.

#include "dornhall/schemastore/svrschema.h"

#include "dornhall/schemastore/svrddl_p.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/schema/fwtypeex.h"

#include "idatetime.h"
#include "iexception.h"
#include "ilogger.h"
#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include <deque>
#include <unistd.h>

namespace {

// Passed with __LINE__ into the exceptions thrown here, as their source location.
const char *const sourceFile = "src/dornhall/svrpackage";

// The name comes from the id, not from the type's name, so a renamed type keeps its table. Id -1
// gives the table of the root type.
std::string objectTable(int typeId)
{
    return dbObjectName(typeId, "TB_OBJECT");
}

// Keyed by field id, so each field with history has a table of its own, apart from the object
// table of its owner.
std::string historyTable(int fieldId)
{
    return dbObjectName(fieldId, "TB_FIELD");
}

// The result goes straight into objectTable. A field without an owner yields 0, so the DDL texts
// need a field that is attached to its type.
int ownerIdOf(const FwField *field)
{
    const ITypeEx *owner = field->ownerTypeEx();
    return owner ? owner->id() : 0;
}

/// The generalization chain of `type`: its ancestors from the top (normally
/// IObject) down to the type itself. A type without generalization ends the
/// walk upwards.
std::vector<const ITypeEx *> generalizationChain(const ITypeEx *type)
{
    // The walk goes upwards, and push_front turns it round: the top of the chain ends up first, so
    // joins can follow from ancestor to descendant.
    std::deque<const ITypeEx *> chain;
    for (const ITypeEx *current = type; current;) {
        chain.push_front(current);
        // The root type ends the walk after it was added, whatever generalization it may carry.
        if (current->id() == -1)
            break;
        const IGeneralization *generalization = current->generalization();
        current = generalization ? generalization->parent() : nullptr;
    }
    return {chain.begin(), chain.end()};
}

/// The field columns of a type view or named view: per field of fieldAll the
/// two history columns (fields with history) and the value column.
std::string fieldSelectList(const ITypeEx *type, const std::string &root)
{
    std::string sql;
    for (int i = 0; i < type->fieldAllCount(); ++i) {
        const IField *field = type->fieldAll(i);
        if (field->withHistory()) {
            // Every history table has columns VALID_FROM and VALID_UNTIL, so they are qualified
            // with the table and renamed by field id. Without that, two fields with history would
            // clash in one view.
            const std::string history = historyTable(field->id());
            sql += ", " + history + ".VALID_FROM " + dbObjectName(field->id(), "VALID_FROM_FIELD") + ", " + history +
                   ".VALID_UNTIL " + dbObjectName(field->id(), "VALID_UNTIL_FIELD");
        }
        const ITypeEx *owner = field->ownerTypeEx();
        const bool ofRoot = owner && owner->id() == -1;
        // Only columns of the root type are qualified. The others have names made from the field
        // id and are found in whichever joined table holds them, the owner's or the history table.
        sql += ", " + (ofRoot ? root + "." : std::string()) + dbColumnName(field->id());
    }
    return sql;
}

/// The joins of the chain below IObject, each followed by the history tables
/// of its own fields with history; `columnsOnly` leaves out the tables that
/// hold nothing but the id.
std::string chainJoins(const ITypeEx *type, const std::string &root, bool columnsOnly = false)
{
    std::string sql;
    for (const ITypeEx *link : generalizationChain(type)) {
        // The root table is the one the caller's FROM names, so joining it again would be wrong.
        if (link->id() == -1)
            continue;
        // IAssocObject's table holds the linked ids.
        if (columnsOnly && link->fieldCount() == 0 && link->id() != -3)
            continue;
        const std::string table = objectTable(link->id());
        // Inner joins: an object without a row in a joined table drops out of the result. With
        // history tables an object appears once per combination of versions, so two versions of
        // one field and three of another give six rows.
        sql += " JOIN " + table + " ON " + root + ".ID = " + table + ".ID";
        for (int i = 0; i < link->fieldCount(); ++i) {
            const IField *field = link->field(i);
            if (!field->withHistory())
                continue;
            const std::string history = historyTable(field->id());
            sql += " JOIN " + history + " ON " + table + ".ID = " + history + ".ID";
        }
    }
    return sql;
}

// Tells when two association rows A and B exclude each other. A maximum of 1 at end 0 allows each
// ID2 once, so equal ID2 is a conflict; at end 1 the same holds for ID1. If neither maximum is 1,
// only a repeated pair conflicts: (4,7) and (4,8) go together, (4,7) twice does not.
std::string conditionOfMaxima(uint32_t max0, uint32_t max1)
{
    if (max0 == 1 && max1 == 1)
        return "(A.ID1 = B.ID1 OR A.ID2 = B.ID2)";
    if (max0 == 1)
        return "(A.ID2 = B.ID2)";
    if (max1 == 1)
        return "(A.ID1 = B.ID1)";
    return "(A.ID1 = B.ID1 AND A.ID2 = B.ID2)";
}

// A maximum of 1 is already covered by conditionOfMaxima and an unbounded end needs no check, so
// only the other values, such as 5, lead to a counting query.
bool isBounded(uint32_t max)
{
    return max != 1 && max != FwMultiplicity::UNBOUNDED;
}

} // namespace

// Makes the table with nothing but its key. Value columns come later through addFieldSql, one
// statement per field.
std::string objectTableSql(int dbType, int typeId)
{
    return "CREATE TABLE " + objectTable(typeId) + " (ID " + sqlTypeName(IV_INT64, dbType) + ", CONSTRAINT " +
           dbObjectName(typeId, "PK_OBJECT") + " PRIMARY KEY (ID))";
}

// The column is added without NOT NULL or a default, so rows already in the table hold NULL in it.
std::string addFieldSql(int dbType, const FwField *field)
{
    return "ALTER TABLE " + objectTable(ownerIdOf(field)) + " ADD " + dbColumnName(field->id()) + " " +
           sqlTypeName(field->type(), dbType);
}

// One row is one version of the value. The value itself may be NULL, while its period and object
// may not. Deleting the owner's row removes the versions by cascade, and an object can have only
// one version starting at a given time. The owner's table must exist first because of the foreign
// key.
std::string historyTableSql(int dbType, const FwField *field)
{
    const std::string dateTime = sqlTypeName(IV_DATETIME, dbType);
    return "CREATE TABLE " + historyTable(field->id()) + "(" + dbColumnName(field->id()) + " " +
           sqlTypeName(field->type(), dbType) + ", VALID_FROM " + dateTime + " NOT NULL" + ", VALID_UNTIL " +
           dateTime + " NOT NULL" + ", ID " + sqlTypeName(IV_INT64, dbType) + " NOT NULL" + ", CONSTRAINT " +
           dbObjectName(field->id(), "FK_FIELD") + " FOREIGN KEY (ID) REFERENCES " +
           objectTable(ownerIdOf(field)) + "(ID) ON DELETE CASCADE" + ", CONSTRAINT " +
           dbObjectName(field->id(), "UQ_FIELD") + " UNIQUE (ID, VALID_FROM)" + ")";
}

// Each row of the sub type needs a row with the same ID in the parent table, so the parent row is
// inserted first and, as there is no cascade, deleted last. The constraint is named after the sub
// type alone, so a type holds one such key at a time.
std::string addParentKeySql(int subTypeId, int parentTypeId)
{
    return "ALTER TABLE " + objectTable(subTypeId) + " ADD CONSTRAINT " + dbObjectName(subTypeId, "FK_OBJECT") +
           " FOREIGN KEY (ID) REFERENCES " + objectTable(parentTypeId) + " (ID)";
}

// Needs no parent id, since addParentKeySql builds the constraint name from the sub type only.
std::string dropParentKeySql(int subTypeId)
{
    return "ALTER TABLE " + objectTable(subTypeId) + " DROP CONSTRAINT " + dbObjectName(subTypeId, "FK_OBJECT");
}

// Joins the full chain, so the view holds only objects that have a row in the table of every type
// on it. Objects of sub types are among them.
std::string typeViewSql(const FwTypeEx *type)
{
    return "CREATE VIEW " + dbObjectName(type->id(), "VI_OBJECT") + " AS " + typeRowsSql(type, false);
}

// With columnsOnly the tables without columns of their own are not joined. The columns stay the
// same, but the rows are no longer limited by those tables: for a type without fields, objects
// that have no row in its table can appear too.
std::string typeRowsSql(const FwTypeEx *type, bool columnsOnly)
{
    const std::string root = objectTable(-1);
    std::string sql = "SELECT " + root + ".ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID";
    if (type->fwType() == IST_ASSOCIATION)
        sql += ", ID1, ID2";
    sql += fieldSelectList(type, root);
    sql += " FROM " + root;
    sql += chainJoins(type, root, columnsOnly);
    return sql;
}

// The view's column list and the SELECT are matched by position. The loop here must therefore name
// the columns in the order in which fieldSelectList emits them: both history columns first, then
// the value, field by field.
std::string namedViewSql(const FwTypeEx *type)
{
    const std::string root = objectTable(-1);
    const bool association = type->fwType() == IST_ASSOCIATION;
    std::string sql = "CREATE VIEW " + type->name() + " (ID, TYPEEX_NAME, USER_OWNER_ID, GROUP_OWNER_ID";
    if (association)
        sql += ", ID1, ID2";
    for (int i = 0; i < type->fieldAllCount(); ++i) {
        const IField *field = type->fieldAll(i);
        if (field->withHistory())
            sql += ", VALID_FROM_" + field->name() + ", VALID_UNTIL_" + field->name();
        sql += ", " + field->name();
    }
    sql += ")";
    sql += " AS SELECT " + root + ".ID, tb_typeex.NAME, " + root + ".USER_OWNER_ID, " + root + ".GROUP_OWNER_ID";
    if (association)
        sql += ", ID1, ID2";
    sql += fieldSelectList(type, root);
    sql += " FROM " + root + " JOIN tb_typeex ON " + root + ".TYPEEX_ID = tb_typeex.TYPEEX_ID";
    sql += chainJoins(type, root);
    return sql;
}

// Builds queries that each count violations, so 0 from all of them means that the rows keep the
// multiplicities. They read the type view, which has to exist when they run. The first looks for
// conflicting pairs, the others for objects with too many links.
std::vector<std::string> assocCheckSql(const FwAssociation *association)
{
    const std::string view = dbObjectName(association->id(), "VI_OBJECT");
    const uint32_t max0 = association->multiplicity(0).maxAssoc();
    const uint32_t max1 = association->multiplicity(1).maxAssoc();
    // A.ID < B.ID keeps a row from matching itself and counts a pair once. If rows 10, 11 and 12
    // all conflict, 10 and 11 each find a later partner, so the count is 2.
    std::string pairs = "SELECT COUNT(*) FROM " + view + " A WHERE EXISTS (SELECT * FROM " + view +
                        " B WHERE A.ID < B.ID AND " + conditionOfMaxima(max0, max1);
    if (association->withHistory())
        pairs += " AND (A.VALID_FROM BETWEEN B.VALID_FROM AND B.VALID_UNTIL OR A.VALID_UNTIL BETWEEN B.VALID_FROM "
                 "AND B.VALID_UNTIL OR B.VALID_FROM BETWEEN A.VALID_FROM AND A.VALID_UNTIL)";
    pairs += ")";
    std::vector<std::string> checks{pairs};
    // The maximum of end 0 bounds the links of each end-1 object (ID2), that
    // of end 1 the links of each end-0 object (ID1).
    const struct {
        uint32_t max;
        const char *column;
    } bounds[] = {{max0, "ID2"}, {max1, "ID1"}};
    for (const auto &bound : bounds) {
        if (!isBounded(bound.max))
            continue;
        // Each group that is too large becomes one row of C. With a maximum of 3 at end 0, an ID2
        // found in four rows adds 1 to the count.
        checks.push_back("SELECT COUNT(*) FROM (SELECT " + std::string(bound.column) + " FROM " + view +
                         " GROUP BY " + bound.column + " HAVING COUNT(*) > " + std::to_string(bound.max) + ") C");
    }
    return checks;
}

// Gives every object one version that spans the validity of its root row. Without emptyValues the
// value is read from the owner's column, so this must run while that column still exists; with it,
// the column is not touched and the version holds NULL.
std::string fillToHistorySql(const FwField *field, bool emptyValues)
{
    const std::string column = dbColumnName(field->id());
    const std::string table = objectTable(ownerIdOf(field));
    const std::string root = objectTable(-1);
    return "INSERT INTO " + historyTable(field->id()) + "(" + column + ",VALID_FROM,VALID_UNTIL,ID)" + " SELECT " +
           (emptyValues ? std::string("NULL") : column) + ",VALID_FROM, VALID_UNTIL, " + table + ".ID" + " FROM " +
           table + " JOIN " + root + " ON " + table + ".ID = " + root + ".ID";
}

// Keeps only the value of the version that ends last: of versions ending at 5 and at 9, that of 9
// survives. An object without versions gets NULL. The inner SELECT must give at most one row per
// object, so only one version may hold the latest VALID_UNTIL.
std::string fillFromHistorySql(const FwField *field)
{
    const std::string column = dbColumnName(field->id());
    const std::string table = objectTable(ownerIdOf(field));
    const std::string history = historyTable(field->id());
    return "UPDATE " + table + " SET " + column + " = (SELECT " + column + " FROM " + history + " WHERE " + table +
           ".ID = ID AND VALID_UNTIL = (SELECT MAX(VALID_UNTIL) FROM " + history + " WHERE " + table + ".ID = ID))";
}

// Guards names that go unquoted into SQL. The explicit ranges admit ASCII only, whatever the
// locale: "Part2" passes, while "2Part", "A-B" and the empty name fail. Reserved words are not
// recognized.
bool isPlainIdentifier(const std::string &name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

void SvrSchema::execDDL(const std::string &sql, const char *function)
{
    try {
        svrddl::exec(m_db, sql);
    } catch (const IException &e) {
        // The line reported is this one for every caller, so the function name passed in is what
        // tells the failing steps apart.
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
}

void SvrSchema::addField(const FwField *field)
{
    execDDL(addFieldSql(m_db->dbType, field), "SvrSchema::addField");
}

void SvrSchema::addFieldWithHistory(const FwField *field)
{
    execDDL(historyTableSql(m_db->dbType, field), "SvrSchema::addFieldWithHistory");
}

// Works on the old schema of the entry, which still knows the field and its owner. An entry whose
// old schema is no field is passed over silently.
void SvrSchema::dropField(const FwSyncEntry *syncEntry)
{
    const auto *field = dynamic_cast<const FwField *>(syncEntry->oldSchema());
    if (!field)
        return;
    execDDL("ALTER TABLE " + objectTable(ownerIdOf(field)) + " DROP COLUMN " + dbColumnName(field->id()),
            "SvrSchema::dropField");
}

// The table holds both the values and their periods, so all versions of the field go with it.
void SvrSchema::dropFieldWithHistory(const FwField *field)
{
    execDDL("DROP TABLE " + historyTable(field->id()), "SvrSchema::dropFieldWithHistory");
}

void SvrSchema::createTypeExView(const FwTypeEx *type)
{
    execDDL(typeViewSql(type), "SvrSchema::createTypeExView");
    // Reached only if the view was made. After a failure the type keeps any mark it had, and
    // dropTypeExViews will not try to drop a view that is not there.
    m_viewlessTypes.erase(type->id());
}

// Visits the type and all its sub types breadth first, each parent before its sub types. An id not
// found in the root package, or one that is no FwTypeEx, does nothing.
template <class F>
void SvrSchema::walkTypes(int typeId, F &&operation)
{
    auto *start = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(typeId));
    if (!start)
        return;
    std::deque<FwTypeEx *> queue{start};
    while (!queue.empty()) {
        FwTypeEx *type = queue.front();
        queue.pop_front();
        operation(type);
        for (int i = 0; i < type->specializationCount(); ++i) {
            if (auto *sub = dynamic_cast<FwTypeEx *>(type->specialization(i)->sub()))
                queue.push_back(sub);
        }
    }
}

void SvrSchema::createTypeExViews(int typeId)
{
    walkTypes(typeId, [this](const FwTypeEx *type) { createTypeExView(type); });
}

void SvrSchema::dropTypeExViews(int typeId)
{
    // A class deleted with its sub classes loses its own generalization
    // and then theirs: each drop walks the sub types, so a view may already
    // be gone in this call.
    walkTypes(typeId, [this](const FwTypeEx *type) {
        // insert reports false if the type is already marked as having no view, and the DROP is
        // skipped. createTypeExView takes the mark away again.
        if (!m_viewlessTypes.insert(type->id()).second)
            return;
        execDDL("DROP VIEW " + dbObjectName(type->id(), "VI_OBJECT"), "SvrSchema::dropTypeExViews");
    });
}

// A named view is optional: an unsuitable name or a failed statement is logged and the caller goes
// on, unlike createTypeExView, where a failure is thrown.
void SvrSchema::createNamedView(const FwTypeEx *type)
{
    if (!isPlainIdentifier(type->name())) {
        CM_LOG(ILOG_WARNING, "SvrSchema::createNamedView: type " << type->id() << " gets no named view: \""
                                                                 << type->name() << "\" is no plain SQL name");
        return;
    }
    try {
        svrddl::execTolerated(m_db, namedViewSql(type));
    } catch (const IException &e) {
        CM_LOG(ILOG_DEBUG, "SvrSchema::createNamedView: no view " << type->name() << ": " << e.format());
    }
}

void SvrSchema::createNamedViews(int typeId)
{
    walkTypes(typeId, [this](const FwTypeEx *type) { createNamedView(type); });
}

void SvrSchema::dropNamedView(const FwTypeEx *type)
{
    // Such a name never got a view from createNamedView, which makes the same test. The view is
    // found by the type's present name, so this has to run with the name it was created under.
    if (!isPlainIdentifier(type->name()))
        return;
    try {
        svrddl::execTolerated(m_db, "DROP VIEW " + type->name());
    } catch (const IException &e) {
        CM_LOG(ILOG_DEBUG, "SvrSchema::dropNamedView: no view " << type->name() << ": " << e.format());
    }
}

void SvrSchema::dropNamedViews(int typeId)
{
    walkTypes(typeId, [this](const FwTypeEx *type) { dropNamedView(type); });
}

// Objects of sub types count as well, since each of them also has a row in the table of its parent
// type.
bool SvrSchema::typeExHasEntries(const FwTypeEx *type)
{
    try {
        return svrddl::selectCount(m_db, "SELECT COUNT(*) FROM " + objectTable(type->id())) > 0;
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrSchema::typeExHasEntries", e);
    }
}

// Finds out whether the database user may create tables and views by making one of each. A refusal
// becomes one readable error with the database's own error attached.
void SvrSchema::doDbTrainingDDL()
{
    // The time alone repeats within a second; the process id keeps two servers on one machine from
    // picking the same names.
    const std::string stamp = IDateTime::now().toString("yyyyMMddhhmmss") + "_" + std::to_string(getpid());
    const std::string table = "TB_TEST" + stamp;
    const std::string view = "VI_TEST" + stamp;
    auto cleanUp = [&] {
        // The view goes first because it depends on the table.
        for (const std::string &sql : {"DROP VIEW " + view, "DROP TABLE " + table}) {
            try {
                svrddl::execTolerated(m_db, sql);
            } catch (const IException &) {
                // Nothing of that name was made; the other object still goes.
            }
        }
    };
    try {
        svrddl::execTolerated(m_db, "CREATE TABLE " + table + "(ID INTEGER)");
        svrddl::execTolerated(m_db, "CREATE VIEW " + view + " AS SELECT ID FROM " + table);
    } catch (const IException &e) {
        // The table may already exist if only the view was refused.
        cleanUp();
        IException error(IEX_DATABASE, sourceFile, __LINE__, "SvrSchema::doDbTrainingDDL",
                         "It seems like the db user doesn't have permissions to change DB schema.");
        error.setOther(e);
        throw error;
    }
    cleanUp();
}
