/*
 * Builds the CREATE TABLE statements of the meta tables for the database type of the given
 * connection and runs them there. A table is described by a list of columns and a list of
 * constraint clauses, which createTable joins to one statement. The statements are collected
 * first, in an order that puts a referenced table before the tables that name it, and then
 * executed one by one in that order. SQLite gets three foreign keys fewer than the other
 * databases. One commit at the end makes the whole layout permanent.
 */
#include "metatables.h"

#include "lathwey/sqlnames.h"

#include <string>
#include <vector>

namespace {

// One column of a table description. The brace lists below fill it by position, so the order of
// the members must stay name, type, notNull.
struct Col {
    const char *name;
    // Type code that sqlTypeName turns into the type name of the database at hand. The codes used
    // below lie between 1 and 17, so the cast to uint8_t loses nothing.
    int type;
    // False leaves the column without a NULL clause, so it accepts NULL; the row classes reach
    // such a column through an indicator.
    bool notNull;
};

// Joins the parts to one statement without a closing semicolon. Columns a (NOT NULL) and b with
// constraints p and q give "CREATE TABLE t (a X NOT NULL, b Y, p, q)", where X and Y come from
// sqlTypeName. With no constraint the text ends in ", )", which createMetaTables has to repair
// before it executes it.
std::string createTable(int kind, const char *table, const std::vector<Col> &cols,
                        const std::vector<std::string> &constraints)
{
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (const Col &c : cols) {
        // "iterate" is a reserved word of MySQL.
        const std::string name = kind == DB_MYSQL && std::string(c.name) == "iterate" ? "`iterate`" : c.name;
        // A column always ends with a comma and a space, because normally a constraint follows
        // even the last one.
        sql += name + " " + sqlTypeName(static_cast<uint8_t>(c.type), kind) + (c.notNull ? " NOT NULL, " : ", ");
    }
    // Here the separator goes before each clause but the first, as the last column has already
    // written one.
    for (size_t i = 0; i < constraints.size(); ++i)
        sql += (i ? ", " : "") + constraints[i];
    return sql + ")";
}

} // namespace

// The database must not hold these tables yet, as the statements are plain CREATE TABLE without IF
// NOT EXISTS. To add a table, place it after those its foreign keys name and extend the matching
// row class test.
void createMetaTables(Lathwey *db)
{
    const int k = db->dbType;
    // SQLite is singled out only for the foreign keys added further down; the differences in
    // column types are left to sqlTypeName.
    const bool sqlite = k == DB_SQLITE;
    // The order matters: tb_class needs tb_package and tb_typeex, tb_user needs tb_role, and
    // tb_scope needs tb_class and tb_role. A database that checks references at creation would
    // refuse a table whose target is not there yet. References of a table to itself, as in
    // tb_package or tb_group, are no obstacle. The ids of tb_class and tb_association are foreign
    // keys to tb_typeex, so both kinds draw on one range of ids, and a class id cannot serve as an
    // association id as well.
    std::vector<std::string> ddl = {
        createTable(k, "tb_package", {{"package_id", 2, true}, {"name", 9, true}, {"parent_id", 2, false}},
                    {"CONSTRAINT pk_package PRIMARY KEY (package_id)",
                     "CONSTRAINT fk_package FOREIGN KEY (parent_id) REFERENCES tb_package (package_id)"}),
        createTable(k, "tb_typeex", {{"typeex_id", 2, true}, {"name", 9, false}, {"not_persistent", 7, true}},
                    {"CONSTRAINT pk_typeex PRIMARY KEY (typeex_id)"}),
        createTable(k, "tb_class",
                    {{"class_id", 2, true}, {"code", 14, false}, {"module", 7, true}, {"package_id", 2, false}},
                    {"CONSTRAINT pk_class PRIMARY KEY (class_id)",
                     "CONSTRAINT fk_class FOREIGN KEY (class_id) REFERENCES tb_typeex (typeex_id)",
                     "CONSTRAINT fk2_class FOREIGN KEY (package_id) REFERENCES tb_package (package_id)"}),
        createTable(k, "tb_association",
                    {{"association_id", 2, true}, {"typeex1_id", 2, true}, {"role1", 9, true},
                     {"multiplicity1_min", 17, true}, {"multiplicity1_max", 17, true}, {"on_delete_cascade1", 7, true},
                     {"class2_id", 2, true}, {"role2", 9, true}, {"multiplicity2_min", 17, true},
                     {"multiplicity2_max", 17, true}, {"on_delete_cascade2", 7, true}, {"with_history", 7, true}},
                    {"CONSTRAINT pk_association PRIMARY KEY (association_id)",
                     "CONSTRAINT fk_association FOREIGN KEY (association_id) REFERENCES tb_typeex (typeex_id)",
                     "CONSTRAINT fk2_association FOREIGN KEY (typeex1_id) REFERENCES tb_typeex (typeex_id)",
                     "CONSTRAINT fk3_association FOREIGN KEY (class2_id) REFERENCES tb_class (class_id)"}),
        createTable(k, "tb_generalization",
                    {{"generalization_id", 2, true}, {"name", 9, false}, {"parent_id", 2, true}, {"sub_id", 2, true}},
                    {"CONSTRAINT pk_generalization PRIMARY KEY (generalization_id)",
                     "CONSTRAINT fk_generalization FOREIGN KEY (parent_id) REFERENCES tb_class (class_id)",
                     "CONSTRAINT fk2_generalization FOREIGN KEY (sub_id) REFERENCES tb_typeex (typeex_id)"}),
        createTable(k, "tb_field",
                    {{"field_id", 2, true}, {"name", 9, true}, {"type", 1, true}, {"type_size", 3, true},
                     {"with_history", 7, true}, {"typeex_id", 2, true}},
                    {"CONSTRAINT pk_field PRIMARY KEY (field_id)",
                     "CONSTRAINT fk_field FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)"}),
        createTable(k, "tb_role", {{"role_id", 2, true}, {"name", 9, true}},
                    {"CONSTRAINT pk_role PRIMARY KEY (role_id)"}),
        createTable(k, "tb_group", {{"group_id", 2, true}, {"owner_group_id", 2, false}},
                    {"CONSTRAINT pk_group PRIMARY KEY (group_id)",
                     "CONSTRAINT fk_group FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id)"}),
        createTable(k, "tb_user", {{"user_id", 2, true}, {"password", 9, false}, {"password_salt", 9, false}},
                    {"CONSTRAINT pk_user PRIMARY KEY (user_id)",
                     "CONSTRAINT fk_user FOREIGN KEY (user_id) REFERENCES tb_role (role_id)"}),
        createTable(k, "tb_group_user",
                    {{"group_user_id", 2, true}, {"name", 9, false}, {"owner_group_id", 2, true},
                     {"sub_user_id", 2, true}},
                    {"CONSTRAINT pk_group_user PRIMARY KEY (group_user_id)",
                     "CONSTRAINT uq_group_user UNIQUE (owner_group_id, sub_user_id)",
                     "CONSTRAINT fk_group_user FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id)",
                     "CONSTRAINT fk2_group_user FOREIGN KEY (sub_user_id) REFERENCES tb_user (user_id)"}),
        createTable(k, "tb_group_group",
                    {{"group_group_id", 2, true}, {"name", 9, false}, {"owner_group_id", 2, true},
                     {"sub_group_id", 2, true}},
                    {"CONSTRAINT pk_group_group PRIMARY KEY (group_group_id)",
                     "CONSTRAINT uq_group_group UNIQUE (owner_group_id, sub_group_id)",
                     "CONSTRAINT fk_group_group FOREIGN KEY (owner_group_id) REFERENCES tb_group (group_id)",
                     "CONSTRAINT fk2_group_group FOREIGN KEY (sub_group_id) REFERENCES tb_group (group_id)"}),
        createTable(k, "tb_schedtask",
                    {{"schedtask_id", 2, true}, {"name", 9, false}, {"method", 9, true}, {"method_lib", 9, true},
                     {"user_id", 2, true}, {"is_active", 7, true}, {"cron_str", 9, true}},
                    {"CONSTRAINT pk_schedtask PRIMARY KEY (schedtask_id)",
                     "CONSTRAINT fk_schedtask FOREIGN KEY (user_id) REFERENCES tb_user (user_id)"}),
        createTable(k, "tb_scope",
                    {{"scope_id", 2, true}, {"name", 9, false}, {"class_id", 2, true}, {"role_id", 2, true},
                     {"scope_type", 7, false}, {"origin_perm_scope_id", 2, false}},
                    {"CONSTRAINT pk_scope PRIMARY KEY (scope_id)",
                     "CONSTRAINT fk_scope FOREIGN KEY (class_id) REFERENCES tb_class (class_id)",
                     "CONSTRAINT fk2_scope FOREIGN KEY (role_id) REFERENCES tb_role (role_id)",
                     "CONSTRAINT fk3_scope FOREIGN KEY (origin_perm_scope_id) REFERENCES tb_scope (scope_id)"}),
    };
    // The constraints of the next three tables are kept in variables because their number depends
    // on the database. They must be complete before createTable is called, since that call writes
    // them into the text at once.
    std::vector<std::string> item = {
        "CONSTRAINT pk_scopeitem PRIMARY KEY (scopeitem_id)",
        "CONSTRAINT fk_scopeitem FOREIGN KEY (parent_scopeitem_id) REFERENCES tb_scopeitem (scopeitem_id)",
        "CONSTRAINT fk2_scopeitem FOREIGN KEY (scope_id) REFERENCES tb_scope (scope_id)"};
    std::vector<std::string> attr = {
        "CONSTRAINT pk_scopeitem_attr PRIMARY KEY (scopeitem_attr_id)",
        "CONSTRAINT fk_scopeitem_attr FOREIGN KEY (parent_scopeitem_attr_id) REFERENCES tb_scopeitem_attr "
        "(scopeitem_attr_id)",
        "CONSTRAINT fk2_scopeitem_attr FOREIGN KEY (scopeitem_id) REFERENCES tb_scopeitem (scopeitem_id)"};
    // There is no primary key here: a permission is identified by its attribute, its field and the
    // typeex_type together.
    std::vector<std::string> perm = {
        "CONSTRAINT fk_field_perm FOREIGN KEY (scopeitem_attr_id) REFERENCES tb_scopeitem_attr (scopeitem_attr_id)",
        "CONSTRAINT uq_field_perm UNIQUE (scopeitem_attr_id, field_id, typeex_type)"};
    // On SQLite the columns typeex_id and field_id of these tables exist all the same, but nothing
    // checks that they name an existing row. A test that relies on such a check would therefore
    // behave differently there.
    if (!sqlite) {
        item.push_back("CONSTRAINT fk_typeex_scopeitem FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)");
        attr.push_back("CONSTRAINT fk_typeex_scopeitem_attr FOREIGN KEY (typeex_id) REFERENCES tb_typeex (typeex_id)");
        perm.push_back("CONSTRAINT fk_field_field_perm FOREIGN KEY (field_id) REFERENCES tb_field (field_id)");
    }
    // This table, tb_scopeitem_attr and tb_field_perm follow in this order because each refers to
    // the one before it.
    ddl.push_back(createTable(k, "tb_scopeitem",
                              {{"scopeitem_id", 2, true}, {"scope_id", 2, true}, {"parent_scopeitem_id", 2, false},
                               {"scopeitem_type", 2, true}, {"typeex_id", 2, true}, {"to_class_pos", 1, false},
                               {"select_str", 9, false}, {"order_by_str", 9, false}, {"standard_term", 2, false},
                               {"node_perm", 2, false}, {"read_limit", 2, false}, {"iterate", 7, false},
                               {"is_active", 7, false}, {"restricted_to_user_owner", 7, true},
                               {"restricted_to_group_owner", 7, true}},
                              item));
    ddl.push_back(createTable(k, "tb_scopeitem_attr",
                              {{"scopeitem_attr_id", 2, true}, {"scopeitem_id", 2, true},
                               {"parent_scopeitem_attr_id", 2, false}, {"typeex_id", 2, true},
                               {"where_str", 9, false}, {"is_active", 7, false}},
                              attr));
    ddl.push_back(createTable(k, "tb_field_perm",
                              {{"scopeitem_attr_id", 2, true}, {"field_id", 2, true}, {"typeex_type", 2, false},
                               {"field_perm", 2, false}, {"read_history", 7, false}},
                              perm));
    // No foreign key ties this table to the others, so an entry may name an object that has no
    // row.
    ddl.push_back(createTable(k, "tb_syncentries",
                              {{"syncentry_id", 2, true}, {"action", 7, true}, {"object_type", 2, true},
                               {"object_name", 9, true}, {"update_ts", 12, true}, {"new_schema", 14, false},
                               {"old_schema", 14, false}, {"system_schema_version", 2, true}},
                              {"CONSTRAINT pk_syncentries PRIMARY KEY (syncentry_id)"}));
    // The empty constraint list leaves a trailing comma in the text, which the loop below removes.
    ddl.push_back(createTable(k, "TB_INFO",
                              {{"SYSTEM_SCHEMA_VERSION", 2, true}, {"OBJECT_SCHEMA_VERSION", 2, true},
                               {"USER_SCHEMA_VERSION", 2, true}},
                              {}));
    for (const std::string &sql : ddl) {
        // The last table has no constraint: drop the ", " before ")".
        std::string text = sql;
        const size_t tail = text.rfind(", )");
        // The second condition accepts the match only at the very end of the text. The three
        // characters are then replaced by one: "INT NOT NULL, )" becomes "INT NOT NULL)".
        // Statements with constraints pass unchanged.
        if (tail != std::string::npos && tail + 3 == text.size())
            text.replace(tail, 3, ")");
        // Each table gets a statement of its own, so an error stops at the table concerned and the
        // later ones are not created.
        DbStmtPtr stmt(db->createStmt(text.c_str()));
        stmt->execute();
    }
    // Where CREATE TABLE is part of the transaction, as in SQLite, a later rollback would take the
    // tables away again. The tests do roll back and then go on reading from them.
    db->commit();
}
