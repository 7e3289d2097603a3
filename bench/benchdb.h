// The raw database side of the benchmarks that compare our layers with the C
// APIs underneath: failure checks and one-statement helpers for sqlite3 and
// libpq, and the PostgreSQL server the benchmarks may use. Benchmarks that
// include this link SQLite::SQLite3 and PostgreSQL::PostgreSQL.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace benchdb {

/// Throws std::runtime_error with `what` unless `ok`; a benchmark's set-up
/// and measured work stop at the first failure.
inline void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what);
}

/// Runs `sql` (no result rows) on `db`.
inline void sqliteExec(sqlite3 *db, const std::string &sql)
{
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
}

/// A statement prepared on `db`; finalize it with sqlite3_finalize.
inline sqlite3_stmt *sqlitePrepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db) + (": " + sql));
    return stmt;
}

/// Runs `sql` (a command without result rows) on `conn`.
inline void pgExec(PGconn *conn, const std::string &sql)
{
    PGresult *res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    check(ok, PQerrorMessage(conn));
}

/// Prepares `sql` with `params` text parameters as the statement `name`.
inline void pgPrepare(PGconn *conn, const std::string &name, const std::string &sql, int params)
{
    PGresult *res = PQprepare(conn, name.c_str(), sql.c_str(), params, nullptr);
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    check(ok, PQerrorMessage(conn) + (": " + sql));
}

/// The libpq connection string of the PostgreSQL server in VK_TEST_PG (as
/// scripts/dbservers prints it), or empty when none is named.
inline std::string pgServer()
{
    const char *pg = std::getenv("VK_TEST_PG");
    return pg ? pg : "";
}

} // namespace benchdb
