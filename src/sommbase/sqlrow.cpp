/*
 * Builds and runs the SQL of row objects from the list that tables() returns. sqlColumn turns a
 * member into a name, type code and address; the insert, update and delete helpers number the
 * placeholders and run one statement per table. For reading, selectSql and defineColumns walk the
 * same list in the same order, and runSelect brings them together. The addresses point into the
 * row object, so it must stay in place while a statement uses them.
 */
#include "sommbase/sqlrow.h"

#include "ibytebuffer.h"
#include "ivariant.h"

#include <string_view>

namespace {

std::string placeholder(size_t n)
{
    return ":" + std::to_string(n);
}

/// A column name as the database reads it: "iterate" is a reserved word of
/// MySQL and is quoted there.
std::string columnSql(const Lathwey *db, const char *name)
{
    // The string_view makes this compare characters; == on the bare pointers would compare
    // addresses.
    if (db->dbType == DB_MYSQL && std::string_view(name) == "iterate")
        return std::string("`") + name + "`";
    return name;
}

void bindAll(DbStmt &stmt, const std::vector<SqlColumn> &params)
{
    // Positions start at 1 to match :1, so the order of params alone decides which placeholder
    // gets which value.
    int pos = 1;
    for (const SqlColumn &c : params)
        stmt.bindParam(c.buffer, c.type, c.size, pos++, c.ind);
}

} // namespace

// The member's type picks the overload and so the type code. The reference is not const, so a
// member of an unlisted type fails to compile instead of binding a converted temporary.
SqlColumn sqlColumn(const char *name, int16_t &member, int16_t *ind)
{
    return {name, IV_SHORT, &member, sizeof member, ind};
}

SqlColumn sqlColumn(const char *name, int32_t &member, int16_t *ind)
{
    return {name, IV_INT, &member, sizeof member, ind};
}

SqlColumn sqlColumn(const char *name, uint32_t &member, int16_t *ind)
{
    return {name, IV_UINT, &member, sizeof member, ind};
}

// Shares IV_UINT with the 32-bit overload; the size, 8 against 4, tells them apart.
SqlColumn sqlColumn(const char *name, uint64_t &member, int16_t *ind)
{
    return {name, IV_UINT, &member, sizeof member, ind};
}

SqlColumn sqlColumn(const char *name, char &member, int16_t *ind)
{
    return {name, IV_CHAR, &member, sizeof member, ind};
}

// The buffer is the std::string object itself, not its characters, so no byte size is given.
SqlColumn sqlColumn(const char *name, std::string &member, int16_t *ind)
{
    return {name, IV_STRING, &member, 0, ind};
}

SqlColumn sqlColumn(const char *name, std::shared_ptr<IByteBuffer> &member, int16_t *ind)
{
    return {name, IV_BYTEBUFFER, &member, 0, ind};
}

SqlColumn sqlColumn(const char *name, IDateTime &member, int16_t *ind)
{
    return {name, IV_DATETIME, &member, 0, ind};
}

SqlRow::~SqlRow() = default;

void SqlRow::insertRow()
{
    for (const SqlTable &t : tables()) {
        std::string sql = std::string("INSERT INTO ") + t.name + " (";
        std::string values;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            sql += (i ? ", " : "") + columnSql(db, t.columns[i].name);
            values += (i ? ", " : "") + placeholder(i + 1);
        }
        runStatement(sql + ") VALUES (" + values + ")", t.columns);
    }
}

void SqlRow::updateRow(size_t keys)
{
    for (const SqlTable &t : tables()) {
        // A table with key columns alone would give an empty SET list.
        if (t.columns.size() <= keys)
            continue;
        std::string sql = std::string("UPDATE ") + t.name + " SET ";
        std::vector<SqlColumn> params(t.columns.begin() + static_cast<long>(keys), t.columns.end());
        for (size_t i = 0; i < params.size(); ++i)
            sql += (i ? ", " : "") + columnSql(db, params[i].name) + " = " + placeholder(i + 1);
        sql += " WHERE ";
        // Keys are bound after the SET values, and each is pushed first so that params.size() is
        // its number. For tb_user: SET password = :1, password_salt = :2 WHERE user_id = :3.
        for (size_t k = 0; k < keys; ++k) {
            params.push_back(t.columns[k]);
            sql += (k ? " AND " : "") + columnSql(db, t.columns[k].name) + " = " + placeholder(params.size());
        }
        runStatement(sql, params);
    }
}

void SqlRow::deleteRow(size_t keys)
{
    // Going backwards removes the second table's row before the first table's row with the same
    // id. Each table must list at least as many columns as keys, and keys must not be 0, or WHERE
    // would have no condition.
    const std::vector<SqlTable> all = tables();
    for (auto t = all.rbegin(); t != all.rend(); ++t) {
        std::string sql = std::string("DELETE FROM ") + t->name + " WHERE ";
        for (size_t k = 0; k < keys; ++k)
            sql += (k ? " AND " : "") + std::string(t->columns[k].name) + " = " + placeholder(k + 1);
        runStatement(sql, std::vector<SqlColumn>(t->columns.begin(), t->columns.begin() + static_cast<long>(keys)));
    }
}

void SqlRow::runStatement(const std::string &sql, const std::vector<SqlColumn> &params)
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    bindAll(*stmt, params);
    stmt->execute();
}

// For SqlUser without a filter this gives SELECT a.role_id, a.name, b.password, b.password_salt
// FROM tb_role a JOIN tb_user b ON a.role_id = b.user_id ORDER BY a.role_id.
std::string SqlRow::selectSql(const std::string &where, const std::string &orderBy)
{
    const std::vector<SqlTable> all = tables();
    std::string columns;
    std::string from;
    for (size_t t = 0; t < all.size(); ++t) {
        const std::string alias(1, static_cast<char>('a' + t));
        // A second table repeats the key; only the first table's is selected.
        for (size_t i = t == 0 ? 0 : 1; i < all[t].columns.size(); ++i)
            columns += (columns.empty() ? "" : ", ") + alias + "." + columnSql(db, all[t].columns[i].name);
        if (t == 0)
            from = std::string(all[t].name) + " a";
        else
            from += std::string(" JOIN ") + all[t].name + " " + alias + " ON a." + all[0].columns[0].name + " = "
                + alias + "." + all[t].columns[0].name;
    }
    std::string sql = "SELECT " + columns + " FROM " + from;
    if (!where.empty())
        sql += " WHERE " + where;
    return sql + " ORDER BY " + (orderBy.empty() ? "a." + std::string(all[0].columns[0].name) : orderBy);
}

void SqlRow::defineColumns(DbStmt &stmt)
{
    const std::vector<SqlTable> all = tables();
    int pos = 1;
    for (size_t t = 0; t < all.size(); ++t) {
        // Must skip the same columns as selectSql, or the later members would be tied to the wrong
        // positions.
        for (size_t i = t == 0 ? 0 : 1; i < all[t].columns.size(); ++i) {
            const SqlColumn &c = all[t].columns[i];
            stmt.defineColumn(c.buffer, c.type, c.size, pos++, c.ind);
        }
    }
}

void SqlRow::runSelect(SqlRow &target, const std::string &where, const std::vector<SqlColumn> &params,
                       const std::function<void()> &onRow, const std::string &orderBy)
{
    DbStmtPtr stmt(db->createStmt(selectSql(where, orderBy).c_str()));
    bindAll(*stmt, params);
    // Filter values come from params, results go to target. Its members are defined once and
    // refilled by each fetch, so onRow must copy what it wants to keep.
    target.defineColumns(*stmt);
    stmt->execute();
    while (stmt->fetch())
        onRow();
}
