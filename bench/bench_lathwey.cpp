// lathwey against the raw C API of each database: 10 000 rows inserted with
// one prepared statement in one transaction, then read back with one SELECT.
// SQLite always runs (a file in the temporary directory); PostgreSQL and
// MySQL run when VK_TEST_PG and VK_TEST_MARIADB name servers (as
// scripts/dbservers prints them). The target: lathwey within 1.2 times the
// raw API's time on each.
#include "benchdb.h"

#include "lathwey/lathwey.h"

#include "ivariant.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Times inserts and ordered reads of the same generated rows through two connections to each
// database, one held by lathwey and one by the native client library. setUp opens both
// connections, stores them in a Backend and registers four benchmarks for it; main then runs what
// is registered, and tearDown closes the connections and removes the table. The insert benchmarks
// rebuild the table before each pass, while the select benchmarks fill it once per call and read
// it repeatedly. Both sides share one table name and one row formula, so they handle equal data.
constexpr int rowCount = 10000;
// The process id, as in bench_lw_4321, keeps two runs on one server from dropping each other's
// table. The name is pasted into SQL unquoted, so it must stay a plain identifier.
const std::string table = "bench_lw_" + std::to_string(getpid());

/// The values of row i.
std::string rowName(int i)
{
    return "name of row " + std::to_string(i);
}

using benchdb::check;
using benchdb::pgExec;
using benchdb::sqliteExec;

// ----- through lathwey -------------------------------------------------------

void lathweyExec(Lathwey *db, const std::string &sql)
{
    // Commits after its one statement, so the raw connection to the same database can see a table
    // that was dropped or created here.
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
    db->commit();
}

void lathweyInsert(Lathwey *db)
{
    int64_t id = 0;
    std::string name;
    int32_t qty = 0;
    DbStmtPtr stmt(db->createStmt(("INSERT INTO " + table + " (id, name, qty) VALUES (:1, :2, :3)").c_str()));
    // The addresses are bound once, before the loop; each execute picks up what the variables hold
    // by then. They must therefore outlive the loop and stay in place, and the sizes 8 and 4 match
    // int64_t and int32_t.
    stmt->bindParam(&id, IV_INT64, 8, 1, nullptr);
    stmt->bindParam(&name, IV_STRING, 0, 2, nullptr);
    stmt->bindParam(&qty, IV_INT, 4, 3, nullptr);
    for (int i = 0; i < rowCount; ++i) {
        id = i;
        name = rowName(i);
        qty = i % 1000;
        stmt->execute();
    }
    db->commit();
}

int64_t lathweySelect(Lathwey *db)
{
    int64_t id = 0;
    std::string name;
    int32_t qty = 0;
    DbStmtPtr stmt(db->createStmt(("SELECT id, name, qty FROM " + table + " ORDER BY id").c_str()));
    // Fetch writes each row into these variables, so their values are good only until the next
    // fetch.
    stmt->defineColumn(&id, IV_INT64, 8, 1, nullptr);
    stmt->defineColumn(&name, IV_STRING, 0, 2, nullptr);
    stmt->defineColumn(&qty, IV_INT, 4, 3, nullptr);
    stmt->execute();
    // The sum makes the loop use every column. Row 1234 adds 1234 + 234 + 16, the last being the
    // length of "name of row 1234"; the full table gives 55148890, whichever select function reads
    // it.
    int64_t sum = 0;
    while (stmt->fetch())
        sum += id + qty + static_cast<int64_t>(name.size());
    db->commit();
    return sum;
}

// ----- raw SQLite -----------------------------------------------------------

void sqliteInsert(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "INSERT INTO " + table + " (id, name, qty) VALUES (?1, ?2, ?3)";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    // Without an explicit transaction SQLite would commit every insert by itself, and the commits
    // would outweigh the work being measured.
    sqliteExec(db, "BEGIN");
    std::string name;
    for (int i = 0; i < rowCount; ++i) {
        name = rowName(i);
        // SQLite refuses new bindings on a statement that has been stepped until it is reset. On
        // the first pass the reset changes nothing.
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, i);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so name must
        // not change before the step below has finished.
        sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 3, i % 1000);
        check(sqlite3_step(stmt) == SQLITE_DONE, sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqliteExec(db, "COMMIT");
}

int64_t sqliteSelect(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "SELECT id, name, qty FROM " + table + " ORDER BY id";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    sqliteExec(db, "BEGIN");
    int64_t sum = 0;
    std::string name;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Result columns count from 0, while the bound parameters of the insert count from 1.
        const int64_t id = sqlite3_column_int64(stmt, 0);
        // Copied because SQLite's text pointer is valid only until the next step, and so that this
        // side also ends up with a std::string per row.
        name.assign(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)),
                    static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
        sum += id + sqlite3_column_int(stmt, 2) + static_cast<int64_t>(name.size());
    }
    sqlite3_finalize(stmt);
    sqliteExec(db, "COMMIT");
    return sum;
}

// ----- raw libpq ------------------------------------------------------------

void pgInsert(PGconn *conn)
{
    // A prepared statement belongs to the session and its name must be unique there, so each call
    // takes the next number: raw_insert1, raw_insert2 and so on.
    static int statements = 0;
    const std::string name = "raw_insert" + std::to_string(++statements);
    const std::string sql = "INSERT INTO " + table + " (id, name, qty) VALUES ($1, $2, $3)";
    // No parameter types are given; the server infers them from the columns of the insert.
    PGresult *res = PQprepare(conn, name.c_str(), sql.c_str(), 3, nullptr);
    check(PQresultStatus(res) == PGRES_COMMAND_OK, PQerrorMessage(conn));
    PQclear(res);
    pgExec(conn, "BEGIN");
    // std::to_chars writes no terminator, so the loop gives it one byte less than the buffer and
    // puts a zero at the end it returns. An int64_t needs at most 20 characters and an int 11, so
    // both fit.
    char idText[24];
    char qtyText[16];
    std::string text;
    for (int i = 0; i < rowCount; ++i) {
        *std::to_chars(idText, idText + sizeof idText - 1, int64_t(i)).ptr = '\0';
        *std::to_chars(qtyText, qtyText + sizeof qtyText - 1, i % 1000).ptr = '\0';
        text = rowName(i);
        // Built anew for each row because assigning text may move its characters. The values go as
        // zero-terminated strings, which is why no lengths or formats are passed.
        const char *values[3] = {idText, text.c_str(), qtyText};
        res = PQexecPrepared(conn, name.c_str(), 3, values, nullptr, nullptr, 0);
        check(PQresultStatus(res) == PGRES_COMMAND_OK, PQerrorMessage(conn));
        PQclear(res);
    }
    pgExec(conn, "COMMIT");
    // COMMIT does not remove a prepared statement, so it is dropped by name; otherwise each call
    // would leave one more in the session.
    pgExec(conn, "DEALLOCATE " + name);
}

int64_t pgSelect(PGconn *conn)
{
    pgExec(conn, "BEGIN");
    const std::string sql = "SELECT id, name, qty FROM " + table + " ORDER BY id";
    // The final 0 asks for text results, hence the number parsing below. The whole result is in
    // client memory before the loop starts.
    PGresult *res = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(conn));
    int64_t sum = 0;
    std::string name;
    for (int r = 0, n = PQntuples(res); r < n; ++r) {
        int64_t id = 0;
        int32_t qty = 0;
        const char *v = PQgetvalue(res, r, 0);
        std::from_chars(v, v + PQgetlength(res, r, 0), id);
        name.assign(PQgetvalue(res, r, 1), static_cast<size_t>(PQgetlength(res, r, 1)));
        v = PQgetvalue(res, r, 2);
        std::from_chars(v, v + PQgetlength(res, r, 2), qty);
        sum += id + qty + static_cast<int64_t>(name.size());
    }
    PQclear(res);
    pgExec(conn, "COMMIT");
    return sum;
}

// ----- raw MariaDB client ---------------------------------------------------

/// Reads "socket=... user=... dbname=..." as scripts/dbservers writes it.
MYSQL *mysqlConnect(const std::string &text)
{
    std::string host, socket, db, user, password;
    unsigned int port = 0;
    size_t i = 0;
    while (i < text.size()) {
        // The last pair has no space after it: find returns npos and the minimum turns that into
        // the text's length. In "user=bench port=3307" the pairs end at 10 and 20, and i then
        // becomes 21, which ends the loop.
        const size_t end = std::min(text.find(' ', i), text.size());
        const std::string pair = text.substr(i, end - i);
        const size_t eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        // A word without '=' becomes a key with an empty value, and unknown keys are ignored.
        // Values cannot contain spaces, and the port must be a number, since std::stoul throws
        // otherwise.
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (key == "host")
            host = value;
        else if (key == "port")
            port = static_cast<unsigned int>(std::stoul(value));
        else if (key == "socket")
            socket = value;
        else if (key == "dbname")
            db = value;
        else if (key == "user")
            user = value;
        else if (key == "password")
            password = value;
        i = end + 1;
    }
    MYSQL *mysql = mysql_init(nullptr);
    // Settings that were not given are passed as null pointers, for which the client library uses
    // its defaults; port 0 works the same way.
    auto orNull = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
    check(mysql_real_connect(mysql, orNull(host), orNull(user), orNull(password), orNull(db), port, orNull(socket), 0),
          mysql_error(mysql));
    // With autocommit off a transaction opens by itself, so the insert and select functions below
    // have no BEGIN and only commit at the end.
    mysql_autocommit(mysql, 0);
    return mysql;
}

void mysqlInsert(MYSQL *mysql)
{
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    const std::string sql = "INSERT INTO " + table + " (id, name, qty) VALUES (?, ?, ?)";
    check(mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) == 0, mysql_stmt_error(stmt));
    int64_t id = 0;
    int32_t qty = 0;
    std::string name;
    MYSQL_BIND binds[3] = {};
    for (int i = 0; i < rowCount; ++i) {
        id = i;
        qty = i % 1000;
        name = rowName(i);
        binds[0].buffer_type = MYSQL_TYPE_LONGLONG;
        binds[0].buffer = &id;
        binds[1].buffer_type = MYSQL_TYPE_STRING;
        // The binding is renewed for every row because both the address and the length of name can
        // change: "name of row 9" has 13 bytes, "name of row 1000" has 16.
        binds[1].buffer = name.data();
        binds[1].buffer_length = name.size();
        binds[2].buffer_type = MYSQL_TYPE_LONG;
        binds[2].buffer = &qty;
        check(mysql_stmt_bind_param(stmt, binds) == 0, mysql_stmt_error(stmt));
        check(mysql_stmt_execute(stmt) == 0, mysql_stmt_error(stmt));
    }
    mysql_stmt_close(stmt);
    check(mysql_commit(mysql) == 0, mysql_error(mysql));
}

int64_t mysqlSelect(MYSQL *mysql)
{
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    const std::string sql = "SELECT id, name, qty FROM " + table + " ORDER BY id";
    check(mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) == 0, mysql_stmt_error(stmt));
    check(mysql_stmt_execute(stmt) == 0, mysql_stmt_error(stmt));
    int64_t id = 0;
    int32_t qty = 0;
    // The longest generated name has 16 bytes, so no row is cut at this size.
    char text[256];
    unsigned long length = 0;
    MYSQL_BIND binds[3] = {};
    binds[0].buffer_type = MYSQL_TYPE_LONGLONG;
    binds[0].buffer = &id;
    binds[1].buffer_type = MYSQL_TYPE_STRING;
    binds[1].buffer = text;
    binds[1].buffer_length = sizeof text;
    binds[1].length = &length;
    binds[2].buffer_type = MYSQL_TYPE_LONG;
    binds[2].buffer = &qty;
    check(mysql_stmt_bind_result(stmt, binds) == 0, mysql_stmt_error(stmt));
    // Brings the whole result to the client, as libpq does, so the fetches below only copy from
    // memory into the bound variables.
    check(mysql_stmt_store_result(stmt) == 0, mysql_stmt_error(stmt));
    int64_t sum = 0;
    std::string name;
    while (mysql_stmt_fetch(stmt) == 0) {
        name.assign(text, std::min<size_t>(length, sizeof text));
        sum += id + qty + static_cast<int64_t>(name.size());
    }
    mysql_stmt_close(stmt);
    check(mysql_commit(mysql) == 0, mysql_error(mysql));
    return sum;
}

// ----- registration -----------------------------------------------------------

/// One backend: a lathwey connection and a raw one to the same database.
struct Backend {
    const char *name;
    int dbType;
    std::string connectString;
    LathweyPtr lw;
    // Exactly one of the three raw handles is set, and rawInsert and rawSelect choose by it, with
    // MySQL as the fallback. Backend does not close them; tearDown does.
    sqlite3 *sqlite = nullptr;
    PGconn *pg = nullptr;
    MYSQL *mysql = nullptr;

    void recreate()
    {
        // On the first call there is no table to drop, so a failure is expected here.
        try {
            lathweyExec(lw.get(), "DROP TABLE " + table);
        } catch (const IException &) {
            // PostgreSQL rejects further statements in a transaction after one has failed, so
            // without this rollback the CREATE TABLE below would fail too.
            lw->rollback();
        }
        const char *text = dbType == DB_SQLITE ? "TEXT" : dbType == DB_MYSQL ? "TEXT CHARACTER SET utf8mb4" : "TEXT";
        // The primary key means that rows 0 to 9999 can be inserted only once per table, so every
        // insert pass needs a recreate first.
        lathweyExec(lw.get(), "CREATE TABLE " + table + " (id BIGINT NOT NULL PRIMARY KEY, name " + text
                                  + " NOT NULL, qty INT NOT NULL)");
    }
    void rawInsert()
    {
        if (sqlite)
            sqliteInsert(sqlite);
        else if (pg)
            pgInsert(pg);
        else
            mysqlInsert(mysql);
    }
    int64_t rawSelect()
    {
        return sqlite ? sqliteSelect(sqlite) : pg ? pgSelect(pg) : mysqlSelect(mysql);
    }
};

// Owns the backends whose plain pointers the registered benchmarks hold. Through unique_ptr a
// Backend keeps its address when the vector grows.
std::vector<std::unique_ptr<Backend>> backends;
std::string sqliteDir;

void registerBackend(std::unique_ptr<Backend> b)
{
    // Taken before b is moved into the list at the end; the lambdas capture this pointer, so the
    // backend must live until the benchmarks have run.
    Backend *p = b.get();
    const std::string prefix = std::string(p->name) + "/";
    benchmark::RegisterBenchmark((prefix + "insert/lathwey").c_str(), [p](benchmark::State &state) {
        for (auto _ : state) {
            // Dropping and creating the table is left out of the measured time.
            state.PauseTiming();
            p->recreate();
            state.ResumeTiming();
            lathweyInsert(p->lw.get());
        }
        state.SetItemsProcessed(state.iterations() * rowCount);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "insert/raw").c_str(), [p](benchmark::State &state) {
        for (auto _ : state) {
            state.PauseTiming();
            p->recreate();
            state.ResumeTiming();
            p->rawInsert();
        }
        state.SetItemsProcessed(state.iterations() * rowCount);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "select/lathwey").c_str(), [p](benchmark::State &state) {
        // Runs outside the timed loop, and again whenever the library calls the function with
        // another iteration count. The raw select is also filled through lathwey, so both read
        // rows stored the same way.
        p->recreate();
        lathweyInsert(p->lw.get());
        for (auto _ : state)
            benchmark::DoNotOptimize(lathweySelect(p->lw.get()));
        state.SetItemsProcessed(state.iterations() * rowCount);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "select/raw").c_str(), [p](benchmark::State &state) {
        p->recreate();
        lathweyInsert(p->lw.get());
        for (auto _ : state)
            benchmark::DoNotOptimize(p->rawSelect());
        state.SetItemsProcessed(state.iterations() * rowCount);
    })->Unit(benchmark::kMillisecond);
    backends.push_back(std::move(b));
}

void setUp()
{
    {
        // mkdtemp replaces the six X characters in place, so dir holds the real name afterwards.
        std::string dir = (std::filesystem::temp_directory_path() / "vk-bench-XXXXXX").string();
        check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
        sqliteDir = dir;
        auto b = std::make_unique<Backend>();
        b->name = "SQLite";
        b->dbType = DB_SQLITE;
        b->connectString = dir + "/bench.db";
        b->lw.reset(LathweyFactory::instance()->getLathwey(DB_SQLITE));
        b->lw->connect("", "", b->connectString.c_str());
        // Opened as lathwey opens it: one thread at a time, no per-call locking.
        check(sqlite3_open_v2(b->connectString.c_str(), &b->sqlite,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
                  == SQLITE_OK,
              "sqlite3_open_v2");
        registerBackend(std::move(b));
    }
    // An empty variable counts as not set.
    if (const char *pg = std::getenv("VK_TEST_PG"); pg && *pg) {
        auto b = std::make_unique<Backend>();
        b->name = "PostgreSQL";
        b->dbType = DB_POSTGRESQL;
        b->connectString = pg;
        b->lw.reset(LathweyFactory::instance()->getLathwey(DB_POSTGRESQL));
        b->lw->connect("", "", pg);
        b->pg = PQconnectdb(pg);
        // PQconnectdb returns a connection object even when connecting fails, so the status has to
        // be asked for.
        check(PQstatus(b->pg) == CONNECTION_OK, PQerrorMessage(b->pg));
        registerBackend(std::move(b));
    } else {
        std::fprintf(stderr, "VK_TEST_PG not set: PostgreSQL left out\n");
    }
    if (const char *my = std::getenv("VK_TEST_MARIADB"); my && *my) {
        auto b = std::make_unique<Backend>();
        b->name = "MySQL";
        b->dbType = DB_MYSQL;
        b->connectString = my;
        b->lw.reset(LathweyFactory::instance()->getLathwey(DB_MYSQL));
        b->lw->connect("", "", my);
        b->mysql = mysqlConnect(my);
        registerBackend(std::move(b));
    } else {
        std::fprintf(stderr, "VK_TEST_MARIADB not set: MySQL left out\n");
    }
}

void tearDown()
{
    for (auto &b : backends) {
        // The table may not exist, for example when a filter selected none of this backend's
        // benchmarks, so a failed drop is ignored.
        try {
            lathweyExec(b->lw.get(), "DROP TABLE " + table);
        } catch (const IException &) {
        }
        b->lw.reset();
        // A backend has only one raw handle; sqlite3_close and PQfinish accept null and do
        // nothing.
        sqlite3_close(b->sqlite);
        PQfinish(b->pg);
        if (b->mysql)
            mysql_close(b->mysql);
    }
    backends.clear();
    // Comes after the connections are closed, so the database file is no longer open when its
    // directory goes.
    std::filesystem::remove_all(sqliteDir);
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the library's own options out of argv. Registration in setUp must come before the run,
    // since only registered benchmarks are run.
    benchmark::Initialize(&argc, argv);
    try {
        setUp();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "set-up failed: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
