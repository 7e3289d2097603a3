#include "lathwey/sqlite/sqlitelathwey.h"

#include "lathwey/lwbuffer_p.h"

#include "ibytebuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// Prepared statements that no statement object uses, the most recent
/// first: the object store runs the same statements again and again with
/// other parameters, and preparing is a large part of a short read. Each
/// keeps the parameter number (":n") at each of its parameter places.
///
/// One open of the playlist editor runs about 70 statements, most of them
/// the deep read's, of some 25 KB each: the cache holds that many, so that a
/// sequence of that length run again finds its statements, and is bounded
/// by their memory too, as a scope's statement can be large.
struct SqlitePreparedCache {
    struct Prepared {
        sqlite3_stmt *stmt = nullptr;
        std::vector<int> numbers; ///< 0: another name
        size_t bytes = 0;         ///< the statement's memory; 0 until first kept
    };
    static constexpr size_t kKept = 256;
    static constexpr size_t kKeptBytes = size_t(4) << 20;

    sqlite3 *db = nullptr; ///< the open handle; null while disconnected
    std::deque<std::pair<std::string, Prepared>> kept;
    size_t keptBytes = 0; ///< the memory of the kept statements

    /// A statement of exactly `sql`, taken out; false when none is kept.
    bool take(const std::string &sql, Prepared &out)
    {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->first == sql) {
                out = std::move(it->second);
                keptBytes -= out.bytes;
                kept.erase(it);
                return true;
            }
        }
        return false;
    }

    /// Keeps `prepared` reset and without bindings, the oldest going while
    /// kKept are kept or the memory would pass kKeptBytes; finalizes it
    /// instead when it belongs to another handle than the open one or is
    /// larger than kKeptBytes alone. Never throws.
    void give(std::string &sql, Prepared &prepared) noexcept
    {
        sqlite3_reset(prepared.stmt);
        if (!db || sqlite3_db_handle(prepared.stmt) != db) {
            sqlite3_finalize(prepared.stmt);
            return;
        }
        if (prepared.bytes == 0) {
            const int used = sqlite3_stmt_status(prepared.stmt, SQLITE_STMTSTATUS_MEMUSED, 0);
            prepared.bytes = static_cast<size_t>(std::max(1, used));
        }
        if (prepared.bytes > kKeptBytes) {
            sqlite3_finalize(prepared.stmt);
            return;
        }
        sqlite3_clear_bindings(prepared.stmt);
        try {
            while (!kept.empty() && (kept.size() >= kKept || keptBytes + prepared.bytes > kKeptBytes)) {
                sqlite3_finalize(kept.back().second.stmt);
                keptBytes -= kept.back().second.bytes;
                kept.pop_back();
            }
            kept.emplace_front(std::move(sql), std::move(prepared));
            keptBytes += kept.front().second.bytes;
        } catch (...) {
            sqlite3_finalize(prepared.stmt);
        }
    }

    void finalizeAll()
    {
        for (auto &entry : kept)
            sqlite3_finalize(entry.second.stmt);
        kept.clear();
        keptBytes = 0;
    }
};

namespace {

constexpr const char *sourceFile = "src/lathwey/sqlite/sqlitelathwey";

/// A statement of SqliteLathwey. The sqlite3 statement is prepared at the
/// first execute and reset at every later one; ":n" parameters are found with
/// sqlite3_bind_parameter_index, so one number may stand several times.
class SqliteDbStmt final : public DbStmt {
public:
    SqliteDbStmt(SqliteLathwey *db, const char *sql)
        : m_db(db)
        , m_cache(db->preparedCache())
        , m_sql(sql ? sql : "")
    {
    }

    ~SqliteDbStmt() override
    {
        if (m_stmt) {
            SqlitePreparedCache::Prepared prepared{m_stmt, std::move(m_numbers), m_bytes};
            m_cache->give(m_sql, prepared);
        }
    }

    void defineColumn(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_columns, lwMakeBuffer(buffer, type, size, pos, indicator, "column"), pos);
    }

    void bindParam(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_params, lwMakeBuffer(buffer, type, size, pos, indicator, "parameter"), pos);
        m_indexesKnown = false;
    }

    void execute() override
    {
        static constexpr const char *function = "SqliteDbStmt::execute";
        sqlite3 *db = m_db->handle(function);
        m_state = State::Done;
        if (!m_stmt) {
            SqlitePreparedCache::Prepared kept;
            if (m_cache->take(m_sql, kept)) {
                m_stmt = kept.stmt;
                m_numbers = std::move(kept.numbers);
                m_bytes = kept.bytes;
            } else {
                const int rc =
                    sqlite3_prepare_v2(db, m_sql.c_str(), static_cast<int>(m_sql.size()), &m_stmt, nullptr);
                if (rc != SQLITE_OK)
                    m_db->fail(__LINE__, function, rc, m_sql.c_str());
                m_numbers.clear();
                m_bytes = 0;
            }
            m_indexesKnown = false;
        } else {
            sqlite3_reset(m_stmt);
        }
        if (!m_indexesKnown)
            mapParams(function);
        for (size_t i = 0; i < m_params.size(); ++i) {
            for (int index : m_indexes[i])
                bind(index, m_params[i], function);
        }
        m_db->beginIfNeeded();
        m_matched = -1;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            m_state = State::RowPending;
        } else if (rc == SQLITE_DONE) {
            if (!sqlite3_stmt_readonly(m_stmt))
                m_matched = sqlite3_changes64(db);
            sqlite3_reset(m_stmt); // ends its read of the database at once
        } else {
            m_db->fail(__LINE__, function, rc, m_sql.c_str());
        }
    }

    int64_t matchedRows() const override { return m_matched; }

    bool fetch() override
    {
        if (m_state == State::Done)
            return false;
        if (m_state == State::Stepped) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_DONE) {
                m_state = State::Done;
                sqlite3_reset(m_stmt);
                return false;
            }
            if (rc != SQLITE_ROW) {
                m_state = State::Done;
                m_db->fail(__LINE__, "SqliteDbStmt::fetch", rc, m_sql.c_str());
            }
        }
        m_state = State::Stepped;
        const int count = std::min<int>(static_cast<int>(m_columns.size()), sqlite3_column_count(m_stmt));
        for (int i = 0; i < count; ++i) {
            if (m_columns[i].bound())
                readColumn(i, m_columns[i]);
        }
        return true;
    }

private:
    enum class State {
        Done,       ///< no row left (or none executed)
        RowPending, ///< execute stepped onto the first row, not yet fetched
        Stepped,    ///< the current row was fetched; the next fetch steps
    };

    /// Finds the places of every bound parameter; throws when a parameter of
    /// the text has no buffer.
    void mapParams(const char *function)
    {
        m_indexes.assign(m_params.size(), {});
        const int count = sqlite3_bind_parameter_count(m_stmt);
        if (m_numbers.size() != static_cast<size_t>(count)) {
            // The names once per prepared statement: SQLite looks each up
            // in a list, which for hundreds of parameters costs more than
            // running the statement.
            m_numbers.assign(static_cast<size_t>(count), 0);
            for (int index = 1; index <= count; ++index) {
                const char *name = sqlite3_bind_parameter_name(m_stmt, index);
                if (name && name[0] == ':')
                    m_numbers[static_cast<size_t>(index - 1)] = std::atoi(name + 1);
            }
        }
        for (int index = 1; index <= count; ++index) {
            const int n = m_numbers[static_cast<size_t>(index - 1)];
            if (n < 1 || static_cast<size_t>(n) > m_params.size() || !m_params[n - 1].bound()) {
                const char *name = sqlite3_bind_parameter_name(m_stmt, index);
                lwThrow(sourceFile, __LINE__, function, 0,
                        std::string("parameter ") + (name ? name : "?") + " not bound" + lathweyDetailMarker + m_sql);
            }
            m_indexes[n - 1].push_back(index);
        }
        m_indexesKnown = true;
    }

    void bind(int index, const LwBuffer &b, const char *function)
    {
        int rc;
        if (b.isNull()) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else {
            switch (b.kind) {
            case LW_INT:
                if (b.type == IV_UINT && b.size == 8 && lwGetUInt(b) > uint64_t(INT64_MAX))
                    lwThrow(sourceFile, __LINE__, function, 0, "unsigned value too large for SQLite");
                rc = sqlite3_bind_int64(m_stmt, index, lwGetInt(b));
                break;
            case LW_REAL:
                rc = sqlite3_bind_double(m_stmt, index, lwGetReal(b));
                break;
            case LW_TEXT: {
                const std::string_view text = lwGetText(b);
                rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
                break;
            }
            case LW_DATE:
                rc = bindOwnedText(index, lwDateText(*static_cast<const IDate *>(b.data)));
                break;
            case LW_TIME:
                rc = bindOwnedText(index, lwTimeText(*static_cast<const ITime *>(b.data)));
                break;
            case LW_DATETIME:
                rc = bindOwnedText(index, lwDateTimeText(*static_cast<const IDateTime *>(b.data)));
                break;
            case LW_BLOB: {
                const auto &buf = *static_cast<const std::shared_ptr<IByteBuffer> *>(b.data);
                if (!buf)
                    rc = sqlite3_bind_null(m_stmt, index);
                else
                    rc = sqlite3_bind_blob64(m_stmt, index, buf->size() ? buf->data() : reinterpret_cast<const uint8_t *>(""),
                                             buf->size(), SQLITE_STATIC);
                break;
            }
            default:
                rc = SQLITE_MISUSE;
            }
        }
        if (rc != SQLITE_OK)
            m_db->fail(__LINE__, function, rc, m_sql.c_str());
    }

    /// Dates and times are bound from texts made here, which SQLite copies;
    /// an invalid value binds NULL.
    int bindOwnedText(int index, const std::string &text)
    {
        if (text.empty())
            return sqlite3_bind_null(m_stmt, index);
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    /// Reads through the column's value object: one call into the statement
    /// per column. The value is read at once, before the next step, and the
    /// connection is opened without mutexes, so the unprotected value may be
    /// read with the sqlite3_value functions.
    void readColumn(int i, const LwBuffer &b)
    {
        sqlite3_value *value = sqlite3_column_value(m_stmt, i);
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            lwSetNull(b);
            return;
        }
        const int pos = i + 1;
        switch (b.kind) {
        case LW_INT:
            lwSetInt(b, sqlite3_value_int64(value), pos);
            break;
        case LW_REAL:
            lwSetReal(b, sqlite3_value_double(value));
            break;
        case LW_BLOB: {
            const void *data = sqlite3_value_blob(value);
            const int size = sqlite3_value_bytes(value);
            *static_cast<std::shared_ptr<IByteBuffer> *>(b.data) = IByteBuffer::Create(data, static_cast<size_t>(size));
            break;
        }
        default: {
            const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
            const std::string_view view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
            switch (b.kind) {
            case LW_DATE:
                *static_cast<IDate *>(b.data) = lwParseDate(view);
                break;
            case LW_TIME:
                *static_cast<ITime *>(b.data) = lwParseTime(view);
                break;
            case LW_DATETIME:
                *static_cast<IDateTime *>(b.data) = m_dateTimes.parse(i, view);
                break;
            default:
                lwSetText(b, view, pos);
            }
        }
        }
        lwSetPresent(b);
    }

    SqliteLathwey *m_db; ///< the connection; outlives the statement
    std::shared_ptr<SqlitePreparedCache> m_cache; ///< where the prepared statement goes back
    std::string m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<LwBuffer> m_params;          ///< by parameter number - 1
    std::vector<std::vector<int>> m_indexes; ///< sqlite3 indexes of each parameter
    std::vector<int> m_numbers;              ///< the ":n" number at each sqlite3 index - 1 (0: none)
    size_t m_bytes = 0;                      ///< the prepared statement's memory, once the cache measured it
    bool m_indexesKnown = false;
    std::vector<LwBuffer> m_columns; ///< by column number - 1
    LwDateTimeColumns m_dateTimes; ///< the columns' last date-time texts
    State m_state = State::Done;
    int64_t m_matched = -1; ///< rows the last write matched (sqlite3_changes64)
};

} // namespace

SqliteLathwey::SqliteLathwey()
    : Lathwey(DB_SQLITE)
    , m_prepared(std::make_shared<SqlitePreparedCache>())
{
}

SqliteLathwey::~SqliteLathwey()
{
    SqliteLathwey::disconnect();
}

void SqliteLathwey::connect(const char *, const char *, const char *connectString)
{
    static constexpr const char *function = "SqliteLathwey::connect";
    if (m_db)
        lwThrow(sourceFile, __LINE__, function, 0, "already connected");
    const char *path = connectString ? connectString : "";
    // One thread at a time uses a connection: SQLite's own per-call locking
    // of the connection is not needed (multi-thread mode).
    const int rc = sqlite3_open_v2(path, &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = std::string("cannot open ") + path + ": "
            + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        lwThrow(sourceFile, __LINE__, function, rc, message);
    }
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    m_prepared->db = m_db;
    try {
        exec("PRAGMA foreign_keys=ON", function);
        // Write-ahead logging: readers keep their snapshot while a writer
        // appends and commits, and neither waits for the other. FULL syncs
        // the log at every commit, so an acknowledged commit survives a
        // power loss (NORMAL would sync only at checkpoints).
        exec("PRAGMA journal_mode=WAL", function);
        exec("PRAGMA synchronous=FULL", function);
    } catch (const IException &) {
        disconnect();
        throw;
    }
}

void SqliteLathwey::disconnect()
{
    if (!m_db)
        return;
    m_prepared->finalizeAll();
    m_prepared->db = nullptr;
    // Statements still alive keep the database open until they are freed
    // (sqlite3_close_v2); the open transaction is rolled back here.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_savepoints = 0;
}

DbStmt *SqliteLathwey::createStmt(const char *sql)
{
    handle("SqliteLathwey::createStmt");
    return new SqliteDbStmt(this, sql);
}

void SqliteLathwey::commit()
{
    sqlite3 *db = handle("SqliteLathwey::commit");
    m_savepoints = 0;
    if (!sqlite3_get_autocommit(db))
        exec("COMMIT", "SqliteLathwey::commit");
}

void SqliteLathwey::rollback()
{
    m_savepoints = 0;
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec("ROLLBACK", "SqliteLathwey::rollback");
}

void SqliteLathwey::savepoint()
{
    handle("SqliteLathwey::savepoint");
    beginIfNeeded();
    exec(("SAVEPOINT lw_sp" + std::to_string(m_savepoints + 1)).c_str(), "SqliteLathwey::savepoint");
    ++m_savepoints;
}

void SqliteLathwey::rollbackToSavepoint()
{
    static constexpr const char *function = "SqliteLathwey::rollbackToSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    --m_savepoints;
    exec(("ROLLBACK TO " + name).c_str(), function);
    exec(("RELEASE " + name).c_str(), function);
}

void SqliteLathwey::releaseSavepoint()
{
    static constexpr const char *function = "SqliteLathwey::releaseSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    --m_savepoints;
    exec(("RELEASE " + name).c_str(), function);
}

size_t SqliteLathwey::pageCacheBytes()
{
    if (!m_db)
        return 0;
    int used = 0;
    int highest = 0;
    if (sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK)
        return 0;
    return static_cast<size_t>(used);
}

sqlite3 *SqliteLathwey::handle(const char *function) const
{
    if (!m_db)
        lwThrow(sourceFile, __LINE__, function, 0, "not connected");
    return m_db;
}

void SqliteLathwey::beginIfNeeded()
{
    if (sqlite3_get_autocommit(m_db)) {
        m_savepoints = 0;
        exec("BEGIN", "SqliteLathwey::begin");
    }
}

void SqliteLathwey::fail(int line, const char *function, int rc, const char *what) const
{
    const int code = m_db ? sqlite3_errcode(m_db) : rc;
    std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    if (what && *what)
        message += std::string(lathweyDetailMarker) + what;
    lwThrow(sourceFile, line, function, code != SQLITE_OK ? code : rc, message);
}

void SqliteLathwey::exec(const char *sql, const char *function)
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(__LINE__, function, rc, sql);
}
