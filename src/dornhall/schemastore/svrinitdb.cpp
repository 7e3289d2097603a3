/*
 * Builds a service database from text: pieces of SQL held in static tables are joined with the
 * column types of the connection's kind, and the const text builders hand the results to execStmt,
 * which runs them one at a time. Rows go in between the statements, through the row classes or a
 * bound insert. initDB follows a fixed order, because foreign keys, views and rows refer to what
 * was made before them. TB_INFO is created last, and initializedDB looks for that table alone. The
 * drop and add pair for three foreign keys works later, on tables that initDB has already made.
 */
#include "dornhall/schemastore/svrinitdb.h"

#include "dornhall/schemastore/svrddl_p.h"

#include "sommbase/sqlschemarows.h"
#include "sommbase/sqlsystemrows.h"

#include "iexception.h"
#include "ivariant.h"
#include "lathwey/lathwey.h"

#include <cstring>

namespace {

const char *const sourceFile = "src/dornhall/svrinitdb";

/// One column of a meta table: its text before the type, the field type code
/// whose column type follows, and its text after the type.
struct Column {
    // The piece carries its own spaces, since metaTableStatements puts nothing between the name
    // and the type: " parent_id " with code 2 and ending "," becomes " parent_id ", the int type
    // text and a comma.
    const char *piece;
    // Must be a code that typeText knows; for any other the type text is empty and the column
    // would be written without a type.
    int code;
    // Ends in a comma even for the last column, because each table with columns here has at least
    // one constraint text after them.
    const char *ending;
};

/// A CREATE TABLE statement: opening, columns, constraint texts (appended in
/// order) and constraint texts left out on SQLite.
struct Table {
    // For a table this stops before the opening parenthesis, which metaTableStatements adds
    // together with the closing one.
    const char *opening;
    std::vector<Column> columns;
    // The texts are joined without a separator, so each brings its own commas and leading space.
    // One constraint may span two entries, as the foreign keys of tb_class do.
    std::vector<const char *> constraints;
    // Each text starts with a comma and the last entry of constraints ends without one, so the
    // statement stays valid whether these are appended or left out. They are the same three keys
    // that dropConstraintStatements names.
    std::vector<const char *> constraintsNotOnSqlite;
};

/// The meta tables and views in the order they are created; a view has no
/// columns and its whole text as opening.
const std::vector<Table> &metaTables()
{
    // Built once, on the first call. The order is part of the content: a table comes after the
    // tables its foreign keys name, and a view after the tables it joins, so tb_class follows
    // tb_package and tb_typeex, and tb_scopeitem follows tb_scope. A new entry has to keep to
    // this, or its CREATE fails on a database that checks references at once.
    static const std::vector<Table> tables = {
        {"CREATE TABLE tb_package ",
         {{"package_id ", 2, " NOT NULL,"}, {" name ", 9, " NOT NULL,"}, {" parent_id ", 2, ","}},
         {" CONSTRAINT pk_package PRIMARY KEY (package_id),",
          " CONSTRAINT fk_package FOREIGN KEY (parent_id) REFERENCES tb_package (package_id)"},
         {}},
        {"CREATE TABLE tb_typeex ",
         {{" typeex_id ", 2, " NOT NULL,"}, {" name ", 9, ","}, {" not_persistent ", 7, " NOT NULL,"}},
         {" CONSTRAINT pk_typeex PRIMARY KEY (typeex_id)"},
         {}},
        {"CREATE TABLE tb_class",
         {{" class_id ", 2, " NOT NULL,"},
          {" code ", 14, ","},
          {" module ", 7, " NOT NULL,"},
          {" package_id ", 2, ","}},
         {" CONSTRAINT pk_class PRIMARY KEY (class_id),", " CONSTRAINT fk_class FOREIGN KEY (class_id)",
          " REFERENCES tb_typeex (typeex_id),", " CONSTRAINT fk2_class FOREIGN KEY (package_id)",
          " REFERENCES tb_package (package_id)"},
         {}},
        {"CREATE VIEW vi_class AS SELECT b.class_id, a.name, a.not_persistent, b.code, b.module, "
         "b.package_id FROM tb_typeex a JOIN tb_class b ON a.typeex_id = b.class_id",
         {},
         {},
         {}},
        {"CREATE TABLE tb_association",
         {{" association_id ", 2, " NOT NULL,"},
          {" typeex1_id ", 2, " NOT NULL,"},
          {" role1 ", 9, " NOT NULL,"},
          {" multiplicity1_min ", 17, " NOT NULL,"},
          {" multiplicity1_max ", 17, " NOT NULL,"},
          {" on_delete_cascade1 ", 7, " NOT NULL,"},
          {" class2_id ", 2, " NOT NULL,"},
          {" role2 ", 9, " NOT NULL,"},
          {" multiplicity2_min ", 17, " NOT NULL,"},
          {" multiplicity2_max ", 17, " NOT NULL,"},
          {" on_delete_cascade2 ", 7, " NOT NULL,"},
          {" with_history ", 7, " NOT NULL,"}},
         {" CONSTRAINT pk_association PRIMARY KEY (association_id),",
          " CONSTRAINT fk_association FOREIGN KEY (association_id) REFERENCES tb_typeex (typeex_id),",
          " CONSTRAINT fk2_association FOREIGN KEY (typeex1_id) REFERENCES tb_typeex (typeex_id),",
          " CONSTRAINT fk3_association FOREIGN KEY (class2_id) REFERENCES tb_class (class_id)"},
         {}},
        {"CREATE VIEW vi_association AS SELECT b.association_id, a.name, a.not_persistent, b.typeex1_id, "
         "b.role1, b.multiplicity1_min, b.multiplicity1_max, b.on_delete_cascade1, b.class2_id, b.role2, "
         "b.multiplicity2_min, b.multiplicity2_max, b.on_delete_cascade2, b.with_history FROM tb_typeex a "
         "JOIN tb_association b ON a.typeex_id = b.association_id",
         {},
         {},
         {}},
        {"CREATE TABLE tb_generalization",
         {{" generalization_id ", 2, " NOT NULL,"},
          {" name ", 9, ","},
          {" parent_id ", 2, " NOT NULL,"},
          {" sub_id ", 2, " NOT NULL,"}},
         {" CONSTRAINT pk_generalization PRIMARY KEY (generalization_id),",
          " CONSTRAINT fk_generalization FOREIGN KEY (parent_id) REFERENCES tb_class (class_id),",
          " CONSTRAINT fk2_generalization FOREIGN KEY (sub_id) REFERENCES tb_typeex (typeex_id)"},
         {}},
        {"CREATE TABLE tb_field",
         {{" field_id ", 2, " NOT NULL,"},
          {" name ", 9, " NOT NULL,"},
          {" type ", 1, " NOT NULL,"},
          {" type_size ", 3, " NOT NULL,"},
          {" with_history ", 7, " NOT NULL,"},
          {" typeex_id ", 2, " NOT NULL,"}},
         {" CONSTRAINT pk_field PRIMARY KEY (field_id),",
          " CONSTRAINT fk_field FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)"},
         {}},
        {"CREATE TABLE tb_role",
         {{" role_id ", 2, " NOT NULL,"}, {" name ", 9, " NOT NULL,"}},
         {" CONSTRAINT pk_role PRIMARY KEY (role_id)"},
         {}},
        {"CREATE TABLE tb_group",
         {{" group_id ", 2, " NOT NULL,"}, {" owner_group_id ", 2, ","}},
         {" CONSTRAINT pk_group PRIMARY KEY (group_id),",
          " CONSTRAINT fk_group FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id)"},
         {}},
        {"CREATE VIEW vi_group AS SELECT a.role_id, a.name, b.owner_group_id FROM tb_role a JOIN tb_group b "
         "ON a.role_id = b.group_id",
         {},
         {},
         {}},
        {"CREATE TABLE tb_user",
         {{" user_id ", 2, " NOT NULL,"}, {" password ", 9, ","}, {" password_salt ", 9, ","}},
         {" CONSTRAINT pk_user PRIMARY KEY (user_id),",
          " CONSTRAINT fk_user FOREIGN KEY (user_id) REFERENCES tb_role (role_id)"},
         {}},
        {"CREATE VIEW vi_user AS SELECT a.role_id, a.name, b.password, b.password_salt FROM tb_role a JOIN "
         "tb_user b ON a.role_id = b.user_id",
         {},
         {},
         {}},
        {"CREATE TABLE tb_group_user",
         {{" group_user_id ", 2, " NOT NULL,"},
          {" name ", 9, ","},
          {" owner_group_id ", 2, " NOT NULL,"},
          {" sub_user_id ", 2, " NOT NULL,"}},
         {" CONSTRAINT pk_group_user PRIMARY KEY (group_user_id),",
          " CONSTRAINT uq_group_user UNIQUE (owner_group_id, sub_user_id),",
          " CONSTRAINT fk_group_user FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id),",
          " CONSTRAINT fk2_group_user FOREIGN KEY (sub_user_id) REFERENCES tb_user (user_id)"},
         {}},
        {"CREATE TABLE tb_group_group",
         {{" group_group_id ", 2, " NOT NULL,"},
          {" name ", 9, ","},
          {" owner_group_id ", 2, " NOT NULL,"},
          {" sub_group_id ", 2, " NOT NULL,"}},
         {" CONSTRAINT pk_group_group PRIMARY KEY (group_group_id),",
          " CONSTRAINT uq_group_group UNIQUE (owner_group_id, sub_group_id),",
          " CONSTRAINT fk_group_group FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id),",
          " CONSTRAINT fk2_group_group FOREIGN KEY (sub_group_id) REFERENCES tb_group (group_id)"},
         {}},
        {"CREATE TABLE tb_schedtask ",
         {{" schedtask_id ", 2, " NOT NULL,"},
          {" name ", 9, ","},
          {" method ", 9, " NOT NULL,"},
          {" method_lib ", 9, " NOT NULL,"},
          {" user_id ", 2, " NOT NULL,"},
          {" is_active ", 7, " NOT NULL,"},
          {" cron_str ", 9, " NOT NULL,"}},
         {" CONSTRAINT pk_schedtask PRIMARY KEY (schedtask_id),",
          " CONSTRAINT fk_schedtask FOREIGN KEY (user_id) REFERENCES tb_user (user_id)"},
         {}},
        {"CREATE TABLE tb_scope",
         {{" scope_id ", 2, " NOT NULL,"},
          {" name ", 9, ","},
          {" class_id ", 2, " NOT NULL,"},
          {" role_id ", 2, " NOT NULL,"},
          {" scope_type ", 7, ","},
          {" origin_perm_scope_id ", 2, ","}},
         {" CONSTRAINT pk_scope PRIMARY KEY (scope_id),",
          " CONSTRAINT fk_scope FOREIGN KEY (class_id) REFERENCES tb_class (class_id),",
          " CONSTRAINT fk2_scope FOREIGN KEY (role_id) REFERENCES tb_role (role_id),",
          " CONSTRAINT fk3_scope FOREIGN KEY (origin_perm_scope_id) REFERENCES tb_scope (scope_id)"},
         {}},
        {"CREATE TABLE tb_scopeitem",
         {{" scopeitem_id ", 2, " NOT NULL,"},
          {" scope_id ", 2, " NOT NULL,"},
          {" parent_scopeitem_id ", 2, ","},
          {" scopeitem_type ", 2, " NOT NULL,"},
          {" typeex_id ", 2, " NOT NULL,"},
          {" to_class_pos ", 1, ","},
          {" select_str ", 9, ","},
          {" order_by_str ", 9, ","},
          {" standard_term ", 2, ","},
          {" node_perm ", 2, ","},
          {" read_limit ", 2, ","},
          {" iterate ", 7, ","},
          {" is_active ", 7, ","},
          {" restricted_to_user_owner ", 7, " NOT NULL,"},
          {" restricted_to_group_owner ", 7, " NOT NULL,"}},
         {" CONSTRAINT pk_scopeitem PRIMARY KEY (scopeitem_id)",
          ", CONSTRAINT fk_scopeitem FOREIGN KEY (parent_scopeitem_id) REFERENCES tb_scopeitem (scopeitem_id)",
          ", CONSTRAINT fk2_scopeitem FOREIGN KEY (scope_id) REFERENCES tb_scope (scope_id)"},
         {", CONSTRAINT fk_typeex_scopeitem FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)"}},
        {"CREATE TABLE tb_scopeitem_attr",
         {{" scopeitem_attr_id ", 2, " NOT NULL,"},
          {" scopeitem_id ", 2, " NOT NULL,"},
          {" parent_scopeitem_attr_id ", 2, ","},
          {" typeex_id ", 2, " NOT NULL,"},
          {" where_str ", 9, ","},
          {" is_active ", 7, ","}},
         {" CONSTRAINT pk_scopeitem_attr PRIMARY KEY (scopeitem_attr_id)",
          ", CONSTRAINT fk_scopeitem_attr FOREIGN KEY (parent_scopeitem_attr_id) REFERENCES tb_scopeitem_attr "
          "(scopeitem_attr_id)",
          ", CONSTRAINT fk2_scopeitem_attr FOREIGN KEY (scopeitem_id) REFERENCES tb_scopeitem (scopeitem_id)"},
         {", CONSTRAINT fk_typeex_scopeitem_attr FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)"}},
        {"CREATE TABLE tb_field_perm",
         {{" scopeitem_attr_id ", 2, " NOT NULL,"},
          {" field_id ", 2, " NOT NULL,"},
          {" typeex_type ", 2, ","},
          {" field_perm ", 2, ","},
          {" read_history ", 7, ","}},
         {" CONSTRAINT fk_field_perm FOREIGN KEY (scopeitem_attr_id) REFERENCES tb_scopeitem_attr "
          "(scopeitem_attr_id),",
          " CONSTRAINT uq_field_perm UNIQUE (scopeitem_attr_id, field_id, typeex_type)"},
         {", CONSTRAINT fk_field_field_perm FOREIGN KEY (field_id) REFERENCES tb_field (field_id)"}},
        {"CREATE TABLE tb_syncentries",
         {{" syncentry_id ", 2, " NOT NULL,"},
          {" action ", 7, " NOT NULL,"},
          {" object_type ", 2, " NOT NULL,"},
          {" object_name ", 9, " NOT NULL,"},
          {" update_ts ", 12, " NOT NULL,"},
          {" new_schema ", 14, ","},
          {" old_schema ", 14, ","},
          {" system_schema_version ", 2, " NOT NULL,"}},
         {" CONSTRAINT pk_syncentries PRIMARY KEY (syncentry_id)"},
         {}},
        {"CREATE TABLE tb_sequence",
         {{" sequence_id ", 1, " NOT NULL,"}, {" sequence_str ", 9, " NOT NULL,"}, {" value ", 3, " NOT NULL,"}},
         {" CONSTRAINT pk_sequence PRIMARY KEY (sequence_id)"},
         {}},
    };
    return tables;
}

/// The fourteen id sequences.
struct Sequence {
    // Sixteen bits wide to match both the IV_SHORT binding in insertSequences and the short column
    // type (code 1) of sequence_id.
    int16_t id;
    const char *name;
};
// Ids and names are stored in tb_sequence as they stand here, so changing one affects only
// databases created afterwards and no longer agrees with those that exist.
const Sequence sequences[] = {
    {1, "SQ_PACKAGE"},   {2, "SQ_TYPEEX"},    {3, "SQ_GENERALIZATION"}, {4, "SQ_FIELD"},
    {5, "SQ_SCOPE"},     {6, "SQ_SCOPEITEM"}, {7, "SQ_SCOPEITEM_ATTR"}, {8, "SQ_ROLE"},
    {9, "SQ_GROUPUSER"}, {10, "SQ_GROUPGROUP"}, {11, "SQ_SCHEDTASK"},   {12, "SQ_PERMISSION"},
    {13, "SQ_OBJECT"},   {14, "SQ_SYNCENTRY"},
};

/// A built-in class row: no code, module 'N', directly under the root package.
void insertBuiltInClass(Lathwey *db, int32_t id, const char *name)
{
    // The null pointer and the 0 are placeholders for code and package_id; the two indicators set
    // below mark both columns as null.
    SqlClass row(db, id, name, 'N', nullptr, 'N', 0);
    row.code_ind = -1;
    // Without this the row would refer to package 0, for which initDB inserts no tb_package row,
    // and fk2_class would reject it.
    row.package_id_ind = -1;
    row.insert();
}

// The owner is the id of a class row, which has to be inserted first because tb_field.typeex_id is
// a foreign key to tb_typeex.
void insertBuiltInField(Lathwey *db, int32_t id, const char *name, int16_t type, uint64_t size, int32_t owner)
{
    SqlField(db, id, name, type, size, 'N', owner).insert();
}

// Both ends must exist already: parent is checked against tb_class, sub against tb_typeex. The ids
// are numbered apart from the class ids, so generalization -1 has parent -1 and sub -2.
void insertBuiltInGeneralization(Lathwey *db, int32_t id, const char *name, int32_t parent, int32_t sub)
{
    SqlGeneralization(db, id, name, parent, sub).insert();
}

} // namespace

// The pointer is dereferenced at once, so it must not be null, and the connection has to outlive
// this object. The kind is read here and kept; the statement builders use only the copy and the
// type table, never the connection.
SvrInitDb::SvrInitDb(Lathwey *db)
    : m_db(db)
    , m_dbType(db->dbType)
    , m_types(db->dbType)
{
}

SvrInitDb::~SvrInitDb() = default;

// Returns a reference into m_types, valid as long as this object lives.
const std::string &SvrInitDb::typeText(int code) const
{
    // Static, so that the reference returned for an unknown code stays valid after the call.
    static const std::string none;
    switch (code) {
    case 1:
        return m_types.shortType;
    case 2:
        return m_types.intType;
    case 3:
        return m_types.longType;
    case 7:
        return m_types.charType;
    case 9:
        return m_types.stringType;
    case 10:
        return m_types.dateType;
    case 11:
        return m_types.timeType;
    case 12:
        return m_types.dateTimeType;
    case 14:
        return m_types.blobType;
    case 17:
        return m_types.unsignedType;
    default:
        return none;
    }
}

// Joins opening, columns and constraints in the order of metaTables. The entry for tb_role, for
// instance, becomes "CREATE TABLE tb_role(", then " role_id " with the int type and " NOT NULL,",
// then " name " with the string type and " NOT NULL,", then " CONSTRAINT pk_role PRIMARY KEY
// (role_id)" and the closing parenthesis.
std::vector<std::string> SvrInitDb::metaTableStatements() const
{
    std::vector<std::string> statements;
    for (const Table &table : metaTables()) {
        std::string sql = table.opening;
        // An entry without columns is a view whose opening is already the complete statement;
        // parentheses added to it would break it.
        if (!table.columns.empty()) {
            sql += "(";
            for (const Column &column : table.columns) {
                // "iterate" is a reserved word of MySQL, quoted there as the
                // row classes quote it.
                const bool quoted = m_dbType == DB_MYSQL && std::strcmp(column.piece, " iterate ") == 0;
                // The comparison above includes the blanks on both sides of the word, so the piece
                // in metaTables must keep exactly that spelling for the quoting to apply.
                sql += (quoted ? " `iterate` " : column.piece) + typeText(column.code) + column.ending;
            }
            for (const char *constraint : table.constraints)
                sql += constraint;
            // SQLite cannot drop a foreign key from a table by name as the other kinds do, so it
            // gets the tables without the keys that a schema change takes off and puts back.
            if (m_dbType != DB_SQLITE) {
                for (const char *constraint : table.constraintsNotOnSqlite)
                    sql += constraint;
            }
            sql += ")";
        }
        statements.push_back(std::move(sql));
    }
    return statements;
}

// The tables share one object id: a scope proxy with id 70 has a row 70 in the tables of -1, -2
// and -4, each holding only the columns its class adds. Only the statement is built here; initDB
// decides when it runs.
std::string SvrInitDb::builtInTableStatement(int classId) const
{
    const std::string table = dbObjectName(classId, "TB_OBJECT");
    const std::string pk = dbObjectName(classId, "pk_object");
    const std::string fk = dbObjectName(classId, "fk_object");
    const std::string fk2 = dbObjectName(classId, "fk2_object");
    // The root and class object names are needed whatever classId is, as targets of the foreign
    // keys of -3 and -4. Those two tables must therefore exist before the later ones are created.
    const std::string root = dbObjectName(-1, "TB_OBJECT");
    const std::string classObjects = dbObjectName(-2, "TB_OBJECT");
    // Object ids use the long type and references to schema rows the int type, the same codes that
    // metaTables gives typeex_id and scope_id. Keep them equal, because MySQL refuses a foreign
    // key between integer columns of different size.
    const std::string &longType = typeText(3);
    const std::string &intType = typeText(2);
    const std::string &dateTimeType = typeText(12);
    switch (classId) {
    case -1:
        // Holds the columns common to all objects. GROUP_OWNER_ID is the only one that may be
        // null.
        return "CREATE TABLE " + table + "(" + " ID " + longType + " NOT NULL," + " TYPEEX_ID " + intType +
               " NOT NULL," + " USER_OWNER_ID " + intType + " NOT NULL," + " GROUP_OWNER_ID " + intType + "," +
               " VALID_FROM " + dateTimeType + " NOT NULL," + " VALID_UNTIL " + dateTimeType + " NOT NULL," +
               " UPDATE_TS " + dateTimeType + " NOT NULL," + " CONSTRAINT " + pk + " PRIMARY KEY(ID), " +
               " CONSTRAINT " + fk + " FOREIGN KEY (TYPEEX_ID) REFERENCES tb_typeex(typeex_id)" + ")";
    case -2:
        // Has just the id. It marks which objects are class objects, and gives the keys of -3 and
        // -4 a target that link rows cannot satisfy by their root row alone.
        return "CREATE TABLE " + table + "(" + " ID " + longType + " NOT NULL," + " CONSTRAINT " + pk +
               " PRIMARY KEY (ID)" + ")";
    case -3:
        // The two ends differ: ID1 may be any object of the root table, ID2 has to be a class
        // object. This matches tb_association, where the first end refers to tb_typeex and the
        // second to tb_class.
        return "CREATE TABLE " + table + "(" + " ID " + longType + " NOT NULL," + " ID1 " + longType +
               " NOT NULL," + " ID2 " + longType + " NOT NULL," + " CONSTRAINT " + pk + " PRIMARY KEY (ID)," +
               " CONSTRAINT " + fk + " FOREIGN KEY (ID1) REFERENCES " + root + "(ID)," + " CONSTRAINT " + fk2 +
               " FOREIGN KEY (ID2) REFERENCES " + classObjects + "(ID)" + ")";
    case -4:
        // The ID is checked against the class objects, so the row there has to be written before
        // the row here. SCOPE_ID may be null.
        return "CREATE TABLE " + table + "(" + " ID " + longType + " NOT NULL," + " SCOPE_ID " + intType + "," +
               " CONSTRAINT " + pk + " PRIMARY KEY (ID)," + " CONSTRAINT " + fk + " FOREIGN KEY (ID) REFERENCES " +
               classObjects + "(ID)," + " CONSTRAINT " + fk2 +
               " FOREIGN KEY (SCOPE_ID) REFERENCES tb_scope(SCOPE_ID)" + ")";
    default:
        return std::string();
    }
}

// The order of the columns matters: an index serves a search by its first column, so ix1 finds
// links by ID1 and ix2 by ID2.
std::vector<std::string> SvrInitDb::linkEndIndexStatements() const
{
    const std::string table = dbObjectName(-3, "TB_OBJECT");
    return {"CREATE INDEX " + dbObjectName(-3, "ix1_object") + " ON " + table + " (ID1, ID2)",
            "CREATE INDEX " + dbObjectName(-3, "ix2_object") + " ON " + table + " (ID2, ID1)"};
}

// Each view puts the object back together by inner joins on ID from the root table down, so an
// object shows up only when each joined table has its row. The tables must exist before the view
// is created.
std::string SvrInitDb::builtInViewStatement(int classId) const
{
    const std::string view = dbObjectName(classId, "VI_OBJECT");
    const std::string table = dbObjectName(classId, "TB_OBJECT");
    const std::string root = dbObjectName(-1, "TB_OBJECT");
    const std::string classObjects = dbObjectName(-2, "TB_OBJECT");
    // Names the view's columns explicitly and in the order of the SELECT list. Both have to change
    // together, since they are matched by position.
    const std::string rootColumns = "(ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS)";
    switch (classId) {
    case -1:
        return "CREATE VIEW " + view + rootColumns +
               " AS SELECT ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS FROM " +
               root;
    case -2:
        // Only ID carries a table name, because both joined tables have a column ID and the bare
        // name would be ambiguous. The other columns occur in one of the tables only.
        return "CREATE VIEW " + view + rootColumns + " AS SELECT " + root +
               ".ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS FROM " + root +
               " JOIN " + table + " ON " + root + ".ID = " + table + ".ID";
    case -3:
        // The two ends stand between the owners and the dates, not at the end, so the shared
        // column list above does not fit this view.
        return "CREATE VIEW " + view +
               "(ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, ID1, ID2, VALID_FROM, VALID_UNTIL, UPDATE_TS) AS "
               "SELECT " +
               root + ".ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, ID1, ID2, VALID_FROM, VALID_UNTIL, UPDATE_TS FROM " +
               root + " JOIN " + table + " ON " + root + ".ID = " + table + ".ID";
    case -4:
        // Joins three tables, as the class lies two steps below the root. Its own SCOPE_ID comes
        // after the shared columns.
        return "CREATE VIEW " + view +
               "(ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS, SCOPE_ID) AS "
               "SELECT " +
               root + ".ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS, SCOPE_ID FROM " +
               root + " JOIN " + classObjects + " ON " + root + ".ID = " + classObjects + ".ID JOIN " + table +
               " ON " + root + ".ID = " + table + ".ID";
    default:
        return std::string();
    }
}

std::string SvrInitDb::infoTableStatement() const
{
    const std::string &intType = typeText(2);
    // The second operand is made a std::string because two string literals cannot be joined with
    // +.
    return "CREATE TABLE TB_INFO(" + std::string("SYSTEM_SCHEMA_VERSION ") + intType + " NOT NULL," +
           "OBJECT_SCHEMA_VERSION " + intType + " NOT NULL," + "USER_SCHEMA_VERSION " + intType + " NOT NULL" + ")";
}

// The key names have to match those in metaTables and in addConstraintStatements; with IF EXISTS a
// misspelt name would pass without an error and leave the key in place.
std::vector<std::string> SvrInitDb::dropConstraintStatements() const
{
    // Oracle knows no IF EXISTS; PostgreSQL and MariaDB skip a missing key.
    const std::string ifExists = m_dbType == DB_ORACLE ? "" : "IF EXISTS ";
    return {"ALTER TABLE tb_scopeitem DROP CONSTRAINT " + ifExists + "fk_typeex_scopeitem",
            "ALTER TABLE tb_scopeitem_attr DROP CONSTRAINT " + ifExists + "fk_typeex_scopeitem_attr",
            "ALTER TABLE tb_field_perm DROP CONSTRAINT " + ifExists + "fk_field_field_perm"};
}

std::vector<std::string> SvrInitDb::addConstraintStatements() const
{
    std::vector<std::string> statements;
    // Gives six statements, three drops and then three adds, except on Oracle, where only the adds
    // are returned because a drop of a missing key would fail there.
    if (m_dbType != DB_ORACLE)
        statements = dropConstraintStatements();
    for (const char *sql :
         {"ALTER TABLE tb_scopeitem ADD CONSTRAINT fk_typeex_scopeitem FOREIGN KEY (typeex_id) REFERENCES "
          "tb_typeex (typeex_id)",
          "ALTER TABLE tb_scopeitem_attr ADD CONSTRAINT fk_typeex_scopeitem_attr FOREIGN KEY (typeex_id) "
          "REFERENCES tb_typeex (typeex_id)",
          "ALTER TABLE tb_field_perm ADD CONSTRAINT fk_field_field_perm FOREIGN KEY (field_id) REFERENCES "
          "tb_field (field_id)"})
        statements.emplace_back(sql);
    return statements;
}

// The rollback comes before the new exception is built, so the caller gets the connection back
// with no half-done transaction. Oracle and MySQL commit a CREATE or ALTER at once, so there the
// rollback does not undo statements that ran earlier.
void SvrInitDb::execStmt(const std::string &sql)
{
    try {
        svrddl::exec(m_db, sql);
    } catch (const IException &e) {
        m_db->rollback();
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrInitDb::execStmt", e);
    }
}

// Uses one prepared statement for all rows; the INSERT names no columns and relies on the order
// sequence_id, sequence_str, value in metaTables.
void SvrInitDb::insertSequences()
{
    try {
        // Both buffers are bound by address, so they are declared before the statement and outlive
        // it.
        int16_t id = 0;
        char name[64] = {};
        DbStmtPtr stmt(m_db->createStmt("INSERT INTO tb_sequence VALUES(:1, :2, 0)"));
        stmt->bindParam(&id, IV_SHORT, sizeof id, 1, nullptr);
        stmt->bindParam(name, IV_STRING, sizeof name, 2, nullptr);
        for (const Sequence &sequence : sequences) {
            id = sequence.id;
            // strncpy fills the rest of the range with zeros, so nothing of a longer name remains:
            // after "SQ_SCOPEITEM_ATTR" the buffer holds just "SQ_ROLE". The last byte is never
            // written and stays the terminating zero.
            std::strncpy(name, sequence.name, sizeof name - 1);
            // Sends what the buffers hold at this moment: on the second pass id is 2 and name
            // "SQ_TYPEEX", which gives the row (2, SQ_TYPEEX, 0).
            stmt->execute();
        }
    } catch (const IException &e) {
        m_db->rollback();
        // Reports the public method that was called, initDB, as the failed step.
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrInitDb::initDB", e);
    }
}

// Expects an empty database: the CREATE statements have no IF NOT EXISTS, so a second run fails at
// tb_package.
void SvrInitDb::initDB()
{
    for (const std::string &sql : metaTableStatements())
        execStmt(sql);
    insertSequences();

    // The built-in ids are negative, which keeps them clear of numbers counted up from the
    // sequences' start at 0. Classes, fields and generalizations are numbered separately, so the
    // same id may occur in each.
    insertBuiltInClass(m_db, -1, "IObject");
    // These three fields describe VALID_FROM, VALID_UNTIL and UPDATE_TS of the root table. Its
    // other columns, the id, the type and the owners, get no field row.
    insertBuiltInField(m_db, -2, "validFrom", IV_DATETIME, 8, -1);
    insertBuiltInField(m_db, -3, "validUntil", IV_DATETIME, 8, -1);
    insertBuiltInField(m_db, -4, "updateTS", IV_DATETIME, 8, -1);
    execStmt(builtInTableStatement(-1));
    execStmt(builtInViewStatement(-1));
    insertBuiltInClass(m_db, -2, "IClassObject");
    execStmt(builtInTableStatement(-2));
    // Comes after the class row of -2, which its sub_id refers to; the same order holds for -3 and
    // -4 below.
    insertBuiltInGeneralization(m_db, -1, "IObject<-IClassObject", -1, -2);
    execStmt(builtInViewStatement(-2));
    insertBuiltInClass(m_db, -3, "IAssocObject");
    execStmt(builtInTableStatement(-3));
    for (const std::string &sql : linkEndIndexStatements())
        execStmt(sql);
    insertBuiltInGeneralization(m_db, -2, "IObject<-IAssocObject", -1, -3);
    execStmt(builtInViewStatement(-3));
    insertBuiltInClass(m_db, -4, "IScopeProxy");
    // Describes the SCOPE_ID column that the table of -4 adds; the owner is therefore -4, not the
    // parent class.
    insertBuiltInField(m_db, -5, "scopeID", IV_INT, 4, -4);
    insertBuiltInGeneralization(m_db, -3, "IClassObject<-IScopeProxy", -2, -4);
    execStmt(builtInTableStatement(-4));
    execStmt(builtInViewStatement(-4));

    // Kept to the end because initializedDB takes this table as the sign of a prepared database.
    // Created earlier, it would make a layout that failed halfway look complete.
    execStmt(infoTableStatement());
    SqlInfo(m_db, 1, 1, 1).insert();
    // Needed on each kind: the version row is inserted after the last CREATE, so no implicit
    // commit of a later statement would keep it.
    m_db->commit();
}

bool SvrInitDb::initializedDB()
{
    try {
        // Only success or failure counts; the rows are not looked at, so an empty TB_INFO also
        // answers true. The name is spelt as in infoTableStatement, since MySQL may treat table
        // names as case-sensitive.
        svrddl::execTolerated(m_db, "SELECT * FROM TB_INFO");
        return true;
    } catch (const IException &e) {
        // The error code is asked for only when the failure came from the database layer; other
        // exceptions go straight to the throw below.
        if (e.type() == lathweyError) {
            const int code = lathweyErrorCode(e);
            // Each code is tested together with its kind because the numbers overlap: 1 is
            // SQLite's general SQL error, which a missing table raises, but a violated unique
            // constraint on Oracle. PostgreSQL reports five-character states, so its text is
            // converted to a number first.
            const bool missing = (m_dbType == DB_ORACLE && code == 942) || (m_dbType == DB_SQLITE && code == 1) ||
                                 (m_dbType == DB_MYSQL && code == 1146) ||
                                 (m_dbType == DB_POSTGRESQL && code == sqlStateCode("42P01"));
            if (missing)
                return false;
        }
        // Anything else, such as a lost connection, must not be taken for an empty database.
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrInitDb::initializedDB", e);
    }
}

// Stops at the first statement that fails, so the keys after it are still in place when the
// exception leaves.
void SvrInitDb::dropScopeItemTypeExConstraints()
{
    for (const std::string &sql : dropConstraintStatements())
        execStmt(sql);
}

// The databases check existing rows when a foreign key is added, so scope items and field
// permissions that refer to removed types or fields have to be gone before this call.
void SvrInitDb::addScopeItemTypeExConstraints()
{
    for (const std::string &sql : addConstraintStatements())
        execStmt(sql);
}
