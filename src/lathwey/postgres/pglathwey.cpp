#include "lathwey/postgres/pglathwey.h"

#include "lathwey/lwbuffer_p.h"
#include "lathwey/lwparams_p.h"

#include "ibytebuffer.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <poll.h>

namespace {

constexpr const char *sourceFile = "src/lathwey/postgres/pglathwey";
constexpr Oid byteaOid = 17;
constexpr Oid textOid = 25;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A statement of PgLathwey, prepared on the server at its first execute.
/// Each execute keeps its whole result on the client; fetch walks it.
class PgDbStmt final : public DbStmt {
public:
    PgDbStmt(PgLathwey *db, const char *sql)
        : m_db(db)
        , m_text(lwRewriteParams(sql ? sql : "", LW_PARAM_DOLLAR))
    {
        for (int n : m_text.order)
            m_paramCount = std::max(m_paramCount, n);
        const size_t count = static_cast<size_t>(m_paramCount);
        m_values.resize(count);
        m_valuePtrs.assign(count, nullptr);
        m_lengths.assign(count, 0);
        m_formats.assign(count, 0);
    }

    ~PgDbStmt() override
    {
        PQclear(m_result);
        if (!m_name.empty())
            m_db->giveBack(m_key, m_name, m_generation, m_usable);
    }

    void defineColumn(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_columns, lwMakeBuffer(buffer, type, size, pos, indicator, "column"), pos);
    }

    void bindParam(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_params, lwMakeBuffer(buffer, type, size, pos, indicator, "parameter"), pos);
    }

    void execute() override
    {
        static constexpr const char *function = "PgDbStmt::execute";
        PGconn *conn = m_db->handle(function);
        PQclear(m_result);
        m_result = nullptr;
        m_row = 0;
        m_matched = -1;
        for (int n : m_text.order) {
            if (n < 1 || static_cast<size_t>(n) > m_params.size() || !m_params[n - 1].bound())
                lwThrow(sourceFile, __LINE__, function, 0,
                        "parameter :" + std::to_string(n) + " not bound" + lathweyDetailMarker + m_text.sql);
        }
        m_db->beginIfNeeded();
        // A text run once (most statements of a connection are) goes as it
        // is. A text run a second time, by this statement object or by a
        // later one of the same text (the object store makes a new one for
        // every read), is prepared on the server and kept by the connection
        // for the next, which saves parsing and planning.
        PGresult *res;
        if (m_name.empty()) {
            const std::vector<Oid> types = paramTypes();
            m_key = m_text.sql;
            m_key.append(reinterpret_cast<const char *>(types.data()), types.size() * sizeof(Oid));
            if (m_executions == 0)
                m_name = m_db->takePrepared(m_key);
            if (m_name.empty() && (m_executions > 0 || m_db->seenBefore(m_key)))
                prepare(conn, types);
            m_generation = m_db->generation();
            if (m_name.empty()) {
                ++m_executions;
                fillValues();
                res = PQexecParams(conn, m_text.sql.c_str(), m_paramCount, types.data(), m_valuePtrs.data(),
                                   m_lengths.data(), m_formats.data(), 0);
                finish(res, function);
                return;
            }
        }
        ++m_executions;
        fillValues();
        res = PQexecPrepared(conn, m_name.c_str(), m_paramCount, m_valuePtrs.data(), m_lengths.data(),
                             m_formats.data(), 0);
        finish(res, function);
    }

    int64_t matchedRows() const override { return m_matched; }

    bool fetch() override
    {
        if (!m_result || m_row >= PQntuples(m_result))
            return false;
        // The row counts as read even when a value is refused, as on the
        // other databases: the next fetch moves on.
        const int row = m_row++;
        const int count = std::min<int>(static_cast<int>(m_columns.size()), PQnfields(m_result));
        for (int i = 0; i < count; ++i) {
            if (m_columns[i].bound())
                readColumn(row, i, m_columns[i]);
        }
        return true;
    }

private:
    /// Parameter types for the server: inferred from the text, bytea for byte
    /// buffers (sent binary), text for numbers the text does not use.
    std::vector<Oid> paramTypes() const
    {
        std::vector<Oid> types(static_cast<size_t>(m_paramCount), textOid);
        for (int n : m_text.order)
            types[n - 1] = m_params[n - 1].type == IV_BYTEBUFFER ? byteaOid : 0;
        return types;
    }

    /// Keeps the result of an execute, or throws for a failed one; a kept
    /// statement that failed goes with its object rather than back to the
    /// connection.
    void finish(PGresult *res, const char *function)
    {
        const ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            m_usable = false;
            m_db->failResult(__LINE__, function, res, m_text.sql);
        }
        m_result = res;
        // "UPDATE n" and the like; nothing for a select.
        const char *count = status == PGRES_COMMAND_OK ? PQcmdTuples(res) : "";
        m_matched = *count ? std::strtoll(count, nullptr, 10) : -1;
    }

    void prepare(PGconn *conn, const std::vector<Oid> &types)
    {
        const std::string name = m_db->nextStatementName();
        PGresult *res = PQprepare(conn, name.c_str(), m_text.sql.c_str(), m_paramCount, types.data());
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            m_db->failResult(__LINE__, "PgDbStmt::execute", res, m_text.sql);
        PQclear(res);
        m_name = name;
    }

    /// Converts every bound buffer into the text (or bytes) sent to the
    /// server; values without storage of their own are written into
    /// m_values, whose capacity is reused from row to row.
    void fillValues()
    {
        static constexpr const char *function = "PgDbStmt::execute";
        for (int n = 1; n <= m_paramCount; ++n) {
            const size_t i = static_cast<size_t>(n - 1);
            m_formats[i] = 0;
            m_lengths[i] = 0;
            if (i >= m_params.size() || !m_params[i].bound() || m_params[i].isNull()) {
                m_valuePtrs[i] = nullptr;
                continue;
            }
            const LwBuffer &b = m_params[i];
            std::string &v = m_values[i];
            switch (b.kind) {
            case LW_INT: {
                char digits[24];
                const auto r = b.type == IV_UINT ? std::to_chars(digits, digits + sizeof digits, lwGetUInt(b))
                                                 : std::to_chars(digits, digits + sizeof digits, lwGetInt(b));
                v.assign(digits, r.ptr);
                break;
            }
            case LW_REAL: {
                char digits[40];
                const auto r = b.type == IV_FLOAT
                    ? std::to_chars(digits, digits + sizeof digits, *static_cast<const float *>(b.data))
                    : std::to_chars(digits, digits + sizeof digits, *static_cast<const double *>(b.data));
                v.assign(digits, r.ptr);
                break;
            }
            case LW_TEXT: {
                const std::string_view text = lwGetText(b);
                if (memchr(text.data(), '\0', text.size()))
                    lwThrow(sourceFile, __LINE__, function, 0,
                            "text of parameter :" + std::to_string(n) + " holds a zero byte");
                if (b.size == 0 && b.type != IV_BOOL && b.type != IV_CHAR) {
                    m_valuePtrs[i] = static_cast<const std::string *>(b.data)->c_str();
                    continue;
                }
                v.assign(text);
                break;
            }
            case LW_DATE:
                v = lwDateText(*static_cast<const IDate *>(b.data));
                break;
            case LW_TIME:
                v = lwTimeText(*static_cast<const ITime *>(b.data));
                break;
            case LW_DATETIME:
                v = lwDateTimeText(*static_cast<const IDateTime *>(b.data));
                break;
            case LW_BLOB: {
                const auto &buf = *static_cast<const std::shared_ptr<IByteBuffer> *>(b.data);
                if (!buf) {
                    m_valuePtrs[i] = nullptr;
                    continue;
                }
                m_formats[i] = 1;
                m_lengths[i] = static_cast<int>(buf->size());
                m_valuePtrs[i] = buf->size() ? reinterpret_cast<const char *>(buf->data()) : "";
                continue;
            }
            }
            // Invalid dates and times have no text: they go as NULL.
            const bool isDate = b.type == IV_DATE || b.type == IV_TIME || b.type == IV_DATETIME;
            m_valuePtrs[i] = isDate && v.empty() ? nullptr : v.c_str();
        }
    }

    void readColumn(int row, int i, const LwBuffer &b)
    {
        if (PQgetisnull(m_result, row, i)) {
            lwSetNull(b);
            return;
        }
        const int pos = i + 1;
        const char *text = PQgetvalue(m_result, row, i);
        const std::string_view view(text, static_cast<size_t>(PQgetlength(m_result, row, i)));
        switch (b.kind) {
        case LW_INT: {
            bool ok;
            if (b.type == IV_UINT) {
                uint64_t v = 0;
                const auto r = std::from_chars(view.data(), view.data() + view.size(), v);
                ok = r.ec == std::errc() && r.ptr == view.data() + view.size();
                if (ok)
                    lwSetUInt(b, v, pos);
            } else {
                int64_t v = 0;
                const auto r = std::from_chars(view.data(), view.data() + view.size(), v);
                ok = r.ec == std::errc() && r.ptr == view.data() + view.size();
                if (ok)
                    lwSetInt(b, v, pos);
            }
            if (!ok)
                badValue(view, pos);
            break;
        }
        case LW_REAL: {
            double v = 0;
            const auto r = std::from_chars(view.data(), view.data() + view.size(), v);
            if (r.ec != std::errc() || r.ptr != view.data() + view.size())
                badValue(view, pos);
            lwSetReal(b, v);
            break;
        }
        case LW_TEXT:
            lwSetText(b, view, pos);
            break;
        case LW_DATE:
            *static_cast<IDate *>(b.data) = lwParseDate(view);
            break;
        case LW_TIME:
            *static_cast<ITime *>(b.data) = lwParseTime(view);
            break;
        case LW_DATETIME:
            *static_cast<IDateTime *>(b.data) = m_dateTimes.parse(i, view);
            break;
        case LW_BLOB:
            *static_cast<std::shared_ptr<IByteBuffer> *>(b.data) = decodeBytea(view, pos);
            break;
        }
        lwSetPresent(b);
    }

    /// Bytes of a bytea column in the hex output form "\x0a1b...".
    std::shared_ptr<IByteBuffer> decodeBytea(std::string_view text, int pos) const
    {
        if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
            badValue(text.substr(0, 16), pos);
        std::vector<uint8_t> bytes((text.size() - 2) / 2);
        for (size_t k = 0; k < bytes.size(); ++k) {
            const int hi = hexValue(text[2 + 2 * k]);
            const int lo = hexValue(text[3 + 2 * k]);
            if (hi < 0 || lo < 0)
                badValue(text.substr(0, 16), pos);
            bytes[k] = static_cast<uint8_t>(hi << 4 | lo);
        }
        return IByteBuffer::Create(bytes.data(), bytes.size());
    }

    [[noreturn]] void badValue(std::string_view text, int pos) const
    {
        lwThrow(sourceFile, __LINE__, "PgDbStmt::fetch", 0,
                "value '" + std::string(text) + "' of column " + std::to_string(pos) + " does not suit its buffer");
    }

    PgLathwey *m_db; ///< the connection; outlives the statement
    LwParamText m_text;
    int m_paramCount = 0; ///< highest parameter number in the text
    std::string m_name;   ///< name of the prepared statement; empty until prepared
    std::string m_key;    ///< text and parameter types: what a kept statement is found by
    unsigned long m_generation = 0; ///< the connection's generation when prepared
    bool m_usable = true; ///< false after a failed execute: not kept for others
    int m_executions = 0; ///< executes so far
    std::vector<LwBuffer> m_params;
    std::vector<LwBuffer> m_columns;
    LwDateTimeColumns m_dateTimes; ///< the columns' last date-time texts
    std::vector<std::string> m_values; ///< converted parameter texts
    std::vector<const char *> m_valuePtrs;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
    PGresult *m_result = nullptr; ///< result of the last execute
    int64_t m_matched = -1;       ///< rows the last write matched
    int m_row = 0;                ///< next row to fetch
};

} // namespace

PgLathwey::PgLathwey()
    : Lathwey(DB_POSTGRESQL)
{
}

PgLathwey::~PgLathwey()
{
    PgLathwey::disconnect();
}

void PgLathwey::connect(const char *user, const char *password, const char *connectString)
{
    static constexpr const char *function = "PgLathwey::connect";
    if (m_conn)
        lwThrow(sourceFile, __LINE__, function, 0, "already connected");
    // Later keywords override what the connection string (expanded from
    // dbname) says.
    const char *keys[4] = {"dbname", nullptr, nullptr, nullptr};
    const char *values[4] = {connectString ? connectString : "", nullptr, nullptr, nullptr};
    int n = 1;
    if (user && *user) {
        keys[n] = "user";
        values[n++] = user;
    }
    if (password && *password) {
        keys[n] = "password";
        values[n++] = password;
    }
    m_conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        PQfinish(m_conn);
        m_conn = nullptr;
        lwThrow(sourceFile, __LINE__, function, 0, "cannot connect to PostgreSQL" + (lathweyDetailMarker + message));
    }
    // libpq prints the server's notices (a DROP ... CASCADE lists every
    // object it removes) on stderr; a server keeps its stderr clean.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    try {
        exec("SET standard_conforming_strings = on; SET datestyle = 'ISO, YMD'; "
             "SET client_encoding = 'UTF8'; SET bytea_output = 'hex'",
             function);
    } catch (const IException &) {
        disconnect();
        throw;
    }
}

void PgLathwey::disconnect()
{
    if (!m_conn)
        return;
    PQfinish(m_conn); // the server rolls back what is open
    m_conn = nullptr;
    m_savepoints = 0;
    m_pendingDeallocations.clear();
    // The server's prepared statements went with the session.
    m_kept.clear();
    m_seen.clear();
    ++m_generation;
}

DbStmt *PgLathwey::createStmt(const char *sql)
{
    handle("PgLathwey::createStmt");
    return new PgDbStmt(this, sql);
}

void PgLathwey::commit()
{
    static constexpr const char *function = "PgLathwey::commit";
    PGconn *conn = handle(function);
    m_savepoints = 0;
    const PGTransactionStatusType status = PQtransactionStatus(conn);
    if (status == PQTRANS_IDLE)
        return;
    if (status == PQTRANS_INERROR) {
        // COMMIT would roll back and report success.
        rollback();
        lwThrow(sourceFile, __LINE__, function, 0,
                "transaction rolled back: a statement in it had failed");
    }
    exec("COMMIT", function);
    flushDeallocations();
}

void PgLathwey::rollback()
{
    m_savepoints = 0;
    if (!m_conn)
        return;
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        // Nothing to roll back on a lost link, but the caller must learn that
        // the connection is gone rather than take it for usable.
        std::string message = PQerrorMessage(m_conn);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        lwThrow(sourceFile, __LINE__, "PgLathwey::rollback", sqlStateCode("08006"),
                "connection to PostgreSQL lost" + (lathweyDetailMarker + message));
    }
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)
        exec("ROLLBACK", "PgLathwey::rollback");
    flushDeallocations();
}

bool PgLathwey::connectionLost()
{
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        return true;
    if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE)
        return false; // a result is under way: not ours to read
    // Between statements the server sends nothing unasked but its notice
    // that it shuts down, followed by the end of the stream. Taking in what
    // arrived (libpq's socket does not block) finds the end of the stream;
    // a peer that hung up shows as such on the socket.
    for (int round = 0; round < 4; ++round) {
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD)
            return true;
        pollfd probe{PQsocket(m_conn), POLLIN | POLLRDHUP, 0};
        if (::poll(&probe, 1, 0) <= 0)
            return false;
        if (probe.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            return true;
        if (!(probe.revents & POLLIN))
            return false;
    }
    return false;
}

void PgLathwey::savepoint()
{
    handle("PgLathwey::savepoint");
    beginIfNeeded();
    exec(("SAVEPOINT lw_sp" + std::to_string(m_savepoints + 1)).c_str(), "PgLathwey::savepoint");
    ++m_savepoints;
}

void PgLathwey::rollbackToSavepoint()
{
    static constexpr const char *function = "PgLathwey::rollbackToSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    --m_savepoints;
    exec(("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name).c_str(), function);
    flushDeallocations();
}

void PgLathwey::releaseSavepoint()
{
    static constexpr const char *function = "PgLathwey::releaseSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    --m_savepoints;
    exec(("RELEASE SAVEPOINT " + name).c_str(), function);
}

PGconn *PgLathwey::handle(const char *function) const
{
    if (!m_conn)
        lwThrow(sourceFile, __LINE__, function, 0, "not connected");
    return m_conn;
}

void PgLathwey::beginIfNeeded()
{
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_savepoints = 0;
        exec("BEGIN", "PgLathwey::begin");
    }
}

std::string PgLathwey::nextStatementName()
{
    return "lw_s" + std::to_string(++m_statements);
}

std::string PgLathwey::takePrepared(const std::string &key)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            std::string name = std::move(it->second);
            m_kept.erase(it);
            return name;
        }
    }
    return std::string();
}

bool PgLathwey::seenBefore(const std::string &key)
{
    const size_t hash = std::hash<std::string>{}(key);
    if (std::find(m_seen.begin(), m_seen.end(), hash) != m_seen.end())
        return true;
    if (m_seen.size() >= kSeen)
        m_seen.pop_back();
    m_seen.push_front(hash);
    return false;
}

void PgLathwey::giveBack(std::string &key, std::string &name, unsigned long generation, bool usable) noexcept
{
    if (generation != m_generation || !m_conn)
        return; // prepared on an earlier session of this connection: gone with it
    try {
        if (!usable) {
            deallocate(name);
            return;
        }
        if (m_kept.size() >= kKept) {
            deallocate(m_kept.back().second);
            m_kept.pop_back();
        }
        m_kept.emplace_front(std::move(key), std::move(name));
    } catch (...) {
        // Out of memory: the statement stays on the server until the
        // session ends, unused.
    }
}

void PgLathwey::deallocate(const std::string &name)
{
    if (!m_conn)
        return;
    if (PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        m_pendingDeallocations.push_back(name);
        return;
    }
    PQclear(PQexec(m_conn, ("DEALLOCATE " + name).c_str()));
}

void PgLathwey::flushDeallocations()
{
    if (PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        return;
    std::vector<std::string> names;
    names.swap(m_pendingDeallocations);
    for (const std::string &name : names)
        PQclear(PQexec(m_conn, ("DEALLOCATE " + name).c_str()));
}

void PgLathwey::failResult(int line, const char *function, PGresult *res, const std::string &what) const
{
    // The texts belong to the result: copy them before it is freed.
    const char *field = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = field ? field : "";
    std::string text = res ? PQresultErrorMessage(res) : "";
    if (text.empty())
        text = PQerrorMessage(m_conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // The first line is the reason; the lines after it (detail, hint, the
    // statement's line with the error's position) follow the statement.
    const size_t lineEnd = text.find('\n');
    std::string message = text.substr(0, lineEnd);
    if (!state.empty())
        message += " [SQLSTATE " + state + "]";
    std::string detail = what;
    if (lineEnd != std::string::npos)
        detail += (detail.empty() ? "" : "\n") + text.substr(lineEnd + 1);
    if (!detail.empty())
        message += lathweyDetailMarker + detail;
    PQclear(res);
    lwThrow(sourceFile, line, function, sqlStateCode(state.c_str()), message);
}

void PgLathwey::exec(const char *sql, const char *function)
{
    PGresult *res = PQexec(m_conn, sql);
    if (PQresultStatus(res) != PGRES_COMMAND_OK)
        failResult(__LINE__, function, res, sql);
    PQclear(res);
}
