/*
 * Runs SQL statements on a MySQL or MariaDB server and moves values between it and buffers the
 * caller owns. MariaDbLathwey holds the connection, its transaction and a count of nested
 * savepoints; MariaDbStmt holds one statement. Buffers are registered first with bindParam and
 * defineColumn, execute then reads the parameters from them, sends the statement and stores its
 * result, and fetch writes one row at a time into the column buffers. Numbers and fetched values
 * pass through Slot objects, whose addresses the binds keep. Errors leave as lathweyError, with
 * the client library's error code or 0.
 */
#include "lathwey/mariadb/mariadblathwey.h"

#include "lathwey/lwbuffer_p.h"
#include "lathwey/lwparams_p.h"

#include "ibytebuffer.h"

#include <mysql.h>

#include <cstdlib>
#include <vector>

#include <poll.h>

namespace {

constexpr const char *sourceFile = "src/lathwey/mariadb/mariadblathwey";
constexpr unsigned long initialTextCapacity = 256;

[[noreturn]] void failStmt(int line, const char *function, MYSQL_STMT *stmt, const std::string &what)
{
    lwThrow(sourceFile, line, function, static_cast<int>(mysql_stmt_errno(stmt)),
            std::string(mysql_stmt_error(stmt)) + lathweyDetailMarker + what);
}

/// The parts of a connection string: blank-separated key=value pairs, a value
/// optionally in single quotes (a backslash escapes the next character).
struct ConnectParams {
    std::string host, socket, dbname, user, password;
    unsigned int port = 0;
};

// Reads one pair per pass. The key is what stands before the next '=', so a blank between them
// becomes part of the key and is rejected as unknown. A key given twice keeps the last value. For
// "host=db1 password='a b'" the passes give host "db1" and password "a b".
ConnectParams parseConnectString(const std::string &text)
{
    static constexpr const char *function = "MariaDbLathwey::connect";
    ConnectParams p;
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size())
            break;
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            lwThrow(sourceFile, __LINE__, function, 0, "missing '=' in connection string after: " + text.substr(i));
        const std::string key = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                // The backslash is dropped and the next character taken as it is, so \' does not
                // end the value: 'it\'s' gives it's.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            if (i >= text.size())
                lwThrow(sourceFile, __LINE__, function, 0, "unterminated quote in connection string");
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                value += text[i++];
        }
        if (key == "host")
            p.host = value;
        else if (key == "port")
            p.port = static_cast<unsigned int>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "socket" || key == "unix_socket")
            p.socket = value;
        else if (key == "dbname" || key == "database")
            p.dbname = value;
        else if (key == "user")
            p.user = value;
        else if (key == "password")
            p.password = value;
        else
            lwThrow(sourceFile, __LINE__, function, 0, "unknown key '" + key + "' in connection string");
    }
    return p;
}

/// A statement of MariaDbLathwey, prepared at its first execute.
class MariaDbStmt final : public DbStmt {
public:
    // A null sql is taken as an empty text. The server is not called here, so a syntax error shows
    // up at the first execute.
    MariaDbStmt(MariaDbLathwey *db, const char *sql)
        : m_db(db)
        , m_text(lwRewriteParams(sql ? sql : "", LW_PARAM_QUESTION))
    {
    }

    ~MariaDbStmt() override
    {
        if (m_stmt)
            mysql_stmt_close(m_stmt);
    }

    void defineColumn(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_columns, lwMakeBuffer(buffer, type, size, pos, indicator, "column"), pos);
        // The binding depends on the column's kind, so the next execute has to make it again.
        m_resultBound = false;
    }

    // Keeps the address, not the value: fillParams reads the buffer during execute, so one binding
    // serves repeated executes with new values, and the buffer has to live as long.
    void bindParam(void *buffer, int type, int size, int pos, int16_t *indicator) override
    {
        lwStore(m_params, lwMakeBuffer(buffer, type, size, pos, indicator, "parameter"), pos);
    }

    void execute() override
    {
        static constexpr const char *function = "MariaDbStmt::execute";
        MYSQL *mysql = m_db->handle(function);
        // Cleared first, so that a failure below leaves neither rows of the previous run to fetch
        // nor its row count.
        m_hasResult = false;
        m_matched = -1;
        // fillParams indexes m_params with these numbers unchecked, so they are checked here,
        // before the server is involved. With buffers bound at 1 and 2, ":0" and ":3" both throw.
        for (int n : m_text.order) {
            if (n < 1 || static_cast<size_t>(n) > m_params.size() || !m_params[n - 1].bound())
                lwThrow(sourceFile, __LINE__, function, 0,
                        "parameter :" + std::to_string(n) + " not bound: " + m_text.sql);
        }
        // The prepared statement is kept for later executes; the rows stored by the previous one
        // are released before it runs again.
        if (!m_stmt)
            prepare(mysql);
        else
            mysql_stmt_free_result(m_stmt);
        fillParams();
        if (!m_paramBinds.empty() && mysql_stmt_bind_param(m_stmt, m_paramBinds.data()))
            failStmt(__LINE__, function, m_stmt, m_text.sql);
        if (mysql_stmt_execute(m_stmt))
            failStmt(__LINE__, function, m_stmt, m_text.sql);
        if (mysql_stmt_field_count(m_stmt) == 0) {
            // Rows found rather than changed: the connection asks for
            // CLIENT_FOUND_ROWS.
            m_matched = static_cast<int64_t>(mysql_stmt_affected_rows(m_stmt));
            return;
        }
        if (!m_resultBound)
            bindResult();
        if (mysql_stmt_store_result(m_stmt))
            failStmt(__LINE__, function, m_stmt, m_text.sql);
        m_hasResult = true;
    }

    int64_t matchedRows() const override { return m_matched; }

    bool fetch() override
    {
        static constexpr const char *function = "MariaDbStmt::fetch";
        if (!m_hasResult)
            return false;
        const int rc = mysql_stmt_fetch(m_stmt);
        if (rc == MYSQL_NO_DATA) {
            m_hasResult = false;
            return false;
        }
        // Truncation is expected: a text longer than its slot, or a column nobody defined.
        // columnBytes reads long texts again, and readColumn checks the error flag of integers.
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED)
            failStmt(__LINE__, function, m_stmt, m_text.sql);
        for (size_t i = 0; i < m_resultSlots.size(); ++i) {
            if (i < m_columns.size() && m_columns[i].bound())
                readColumn(static_cast<unsigned int>(i), m_columns[i]);
        }
        return true;
    }

private:
    /// Storage of one parameter placeholder or result column.
    struct Slot {
        int64_t i = 0;
        double d = 0;
        my_bool isNull = 0;
        my_bool error = 0;
        unsigned long length = 0;
        std::vector<char> text; ///< result text or bytes (fixed capacity)
    };

    void prepare(MYSQL *mysql)
    {
        m_stmt = mysql_stmt_init(mysql);
        if (!m_stmt)
            lwThrow(sourceFile, __LINE__, "MariaDbStmt::execute", static_cast<int>(mysql_errno(mysql)),
                    mysql_error(mysql));
        if (mysql_stmt_prepare(m_stmt, m_text.sql.c_str(), m_text.sql.size())) {
            // Built before the close, because mysql_stmt_close frees the handle that the error
            // code and text are read from.
            const IException e(lathweyError, sourceFile, __LINE__, "MariaDbStmt::execute",
                               std::string(mysql_stmt_error(m_stmt)) + lathweyDetailMarker + m_text.sql,
                               {IVariant(static_cast<int>(mysql_stmt_errno(m_stmt)))});
            mysql_stmt_close(m_stmt);
            m_stmt = nullptr;
            throw e;
        }
        // One entry per placeholder, not per parameter: "a=:1 or b=:1" needs two, both filled from
        // m_params[0]. The size stays fixed from here on, so the slot addresses hold.
        m_paramBinds.assign(m_text.order.size(), MYSQL_BIND());
        m_paramSlots.assign(m_text.order.size(), Slot());
    }

    /// Points every placeholder at the current value of its buffer.
    void fillParams()
    {
        for (size_t k = 0; k < m_text.order.size(); ++k) {
            const LwBuffer &b = m_params[m_text.order[k] - 1];
            MYSQL_BIND &bind = m_paramBinds[k];
            Slot &slot = m_paramSlots[k];
            // Clears what the last execute left, such as the NULL type or an unsigned flag.
            bind = MYSQL_BIND();
            if (b.isNull()) {
                bind.buffer_type = MYSQL_TYPE_NULL;
                continue;
            }
            switch (b.kind) {
            case LW_INT:
                // The cast keeps the 64 bits; is_unsigned tells the server to read them as
                // unsigned.
                slot.i = b.type == IV_UINT ? static_cast<int64_t>(lwGetUInt(b)) : lwGetInt(b);
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &slot.i;
                bind.is_unsigned = b.type == IV_UINT;
                break;
            case LW_REAL:
                slot.d = lwGetReal(b);
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &slot.d;
                break;
            case LW_TEXT: {
                // The bind points at the text itself, without a copy in the slot; it is sent
                // within the same execute.
                const std::string_view text = lwGetText(b);
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = const_cast<char *>(text.data());
                bind.buffer_length = text.size();
                break;
            }
            // Dates, times and date-times are stored as integers, from jd() and msec(); readColumn
            // turns them back with fromJd and fromMsec. An invalid value goes out as NULL, and
            // lwSetNull makes it invalid again on the way back.
            case LW_DATE: {
                const IDate &d = *static_cast<const IDate *>(b.data);
                bindIntOrNull(bind, slot, d.isValid(), d.jd());
                break;
            }
            case LW_TIME: {
                const ITime &t = *static_cast<const ITime *>(b.data);
                bindIntOrNull(bind, slot, t.isValid(), t.msec());
                break;
            }
            case LW_DATETIME: {
                const IDateTime &dt = *static_cast<const IDateTime *>(b.data);
                bindIntOrNull(bind, slot, dt.isValid(), dt.msec());
                break;
            }
            case LW_BLOB: {
                const auto &buf = *static_cast<const std::shared_ptr<IByteBuffer> *>(b.data);
                if (!buf) {
                    bind.buffer_type = MYSQL_TYPE_NULL;
                    break;
                }
                bind.buffer_type = MYSQL_TYPE_BLOB;
                // A null address would read as NULL: an empty buffer points at
                // an empty literal.
                bind.buffer = buf->size() ? const_cast<uint8_t *>(buf->data())
                                          : reinterpret_cast<uint8_t *>(const_cast<char *>(""));
                bind.buffer_length = buf->size();
                break;
            }
            }
        }
    }

    static void bindIntOrNull(MYSQL_BIND &bind, Slot &slot, bool valid, int64_t value)
    {
        if (!valid) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            return;
        }
        slot.i = value;
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.i;
    }

    void bindResult()
    {
        const unsigned int count = mysql_stmt_field_count(m_stmt);
        m_resultSlots.assign(count, Slot());
        m_resultBinds.assign(count, MYSQL_BIND());
        for (unsigned int i = 0; i < count; ++i) {
            MYSQL_BIND &bind = m_resultBinds[i];
            Slot &slot = m_resultSlots[i];
            // The client library writes through these three pointers during a fetch, so
            // m_resultSlots must not be resized while the binding is in use.
            bind.is_null = &slot.isNull;
            bind.error = &slot.error;
            bind.length = &slot.length;
            const bool defined = i < m_columns.size() && m_columns[i].bound();
            // An undefined column counts as text, so the cases below that read m_columns[i] are
            // reached for defined columns alone.
            const LwKind kind = defined ? m_columns[i].kind : LW_TEXT;
            switch (kind) {
            case LW_INT:
            case LW_DATE:
            case LW_TIME:
            case LW_DATETIME:
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &slot.i;
                bind.is_unsigned = m_columns[i].type == IV_UINT;
                break;
            case LW_REAL:
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &slot.d;
                break;
            case LW_TEXT:
            case LW_BLOB:
                // Columns nobody defined get no room: their truncation is ignored.
                slot.text.resize(defined ? initialTextCapacity : 0);
                bind.buffer_type = kind == LW_BLOB ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                bind.buffer = slot.text.data();
                bind.buffer_length = slot.text.size();
                break;
            }
        }
        if (count && mysql_stmt_bind_result(m_stmt, m_resultBinds.data()))
            failStmt(__LINE__, "MariaDbStmt::execute", m_stmt, m_text.sql);
        m_resultBound = true;
    }

    /// The text or bytes of a column, fetched again in full when longer than
    /// the slot's room.
    std::string_view columnBytes(unsigned int i, Slot &slot)
    {
        // With 256 bytes of room, a text of 256 is returned from the slot; one of 300 goes on
        // below with length 300.
        if (slot.length <= slot.text.size())
            return std::string_view(slot.text.data(), slot.length);
        // m_long is shared by the columns, so a returned view holds until the next long value;
        // readColumn uses it up at once.
        m_long.resize(slot.length);
        MYSQL_BIND bind = MYSQL_BIND();
        unsigned long length = 0;
        // The same type as in the first binding, so the bytes are converted alike. Offset 0 in the
        // call below asks for the value from its start, not for the missing rest.
        bind.buffer_type = m_resultBinds[i].buffer_type;
        bind.buffer = m_long.data();
        bind.buffer_length = m_long.size();
        bind.length = &length;
        if (mysql_stmt_fetch_column(m_stmt, &bind, i, 0))
            failStmt(__LINE__, "MariaDbStmt::fetch", m_stmt, m_text.sql);
        return std::string_view(m_long.data(), std::min<size_t>(length, m_long.size()));
    }

    void readColumn(unsigned int i, const LwBuffer &b)
    {
        Slot &slot = m_resultSlots[i];
        if (slot.isNull) {
            lwSetNull(b);
            return;
        }
        const int pos = static_cast<int>(i) + 1;
        switch (b.kind) {
        case LW_INT:
            // Set when the conversion to a 64-bit integer lost something. A value that fits 64
            // bits but not the caller's width is refused by lwSetInt or lwSetUInt.
            if (slot.error)
                lwThrow(sourceFile, __LINE__, "MariaDbStmt::fetch", 0,
                        "value of column " + std::to_string(pos) + " is no integer");
            if (b.type == IV_UINT)
                lwSetUInt(b, static_cast<uint64_t>(slot.i), pos);
            else
                lwSetInt(b, slot.i, pos);
            break;
        case LW_REAL:
            lwSetReal(b, slot.d);
            break;
        case LW_TEXT:
            lwSetText(b, columnBytes(i, slot), pos);
            break;
        case LW_BLOB: {
            const std::string_view bytes = columnBytes(i, slot);
            *static_cast<std::shared_ptr<IByteBuffer> *>(b.data) = IByteBuffer::Create(bytes.data(), bytes.size());
            break;
        }
        case LW_DATE:
            *static_cast<IDate *>(b.data) = IDate::fromJd(slot.i);
            break;
        case LW_TIME:
            *static_cast<ITime *>(b.data) = ITime::fromMsec(static_cast<int>(slot.i));
            break;
        case LW_DATETIME:
            *static_cast<IDateTime *>(b.data) = IDateTime::fromMsec(slot.i);
            break;
        }
        // Comes last, so that a value refused above leaves the indicator as it was.
        lwSetPresent(b);
    }

    MariaDbLathwey *m_db; ///< the connection; outlives the statement
    LwParamText m_text;
    MYSQL_STMT *m_stmt = nullptr;
    std::vector<LwBuffer> m_params;
    std::vector<LwBuffer> m_columns;
    std::vector<MYSQL_BIND> m_paramBinds; ///< one per placeholder
    std::vector<Slot> m_paramSlots;
    std::vector<MYSQL_BIND> m_resultBinds; ///< one per result column
    std::vector<Slot> m_resultSlots;
    std::vector<char> m_long; ///< room for a value longer than its slot
    // True while m_resultBinds matches m_columns: bindResult sets it, defineColumn clears it.
    bool m_resultBound = false;
    bool m_hasResult = false;
    int64_t m_matched = -1; ///< rows the last write matched
};

} // namespace

MariaDbLathwey::MariaDbLathwey()
    : Lathwey(DB_MYSQL)
{
}

MariaDbLathwey::~MariaDbLathwey()
{
    MariaDbLathwey::disconnect();
}

void MariaDbLathwey::connect(const char *user, const char *password, const char *connectString)
{
    static constexpr const char *function = "MariaDbLathwey::connect";
    if (m_mysql)
        lwThrow(sourceFile, __LINE__, function, 0, "already connected");
    ConnectParams p = parseConnectString(connectString ? connectString : "");
    // Arguments that are neither null nor empty win over the connection string.
    if (user && *user)
        p.user = user;
    if (password && *password)
        p.password = password;
    m_mysql = mysql_init(nullptr);
    if (!m_mysql)
        lwThrow(sourceFile, __LINE__, function, 0, "out of memory");
    const my_bool on = 1;
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Truncation reports fill the error flags that readColumn relies on.
    mysql_options(m_mysql, MYSQL_REPORT_DATA_TRUNCATION, &on);
    // A null pointer lets the client library use its default, such as the local host.
    auto orNull = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
    if (!mysql_real_connect(m_mysql, orNull(p.host), orNull(p.user), orNull(p.password), orNull(p.dbname), p.port,
                            orNull(p.socket), CLIENT_FOUND_ROWS)) {
        // Code and text are copied first, as mysql_close frees the handle they come from. m_mysql
        // then returns to null, so connect may be tried again.
        const int code = static_cast<int>(mysql_errno(m_mysql));
        const std::string message = std::string("cannot connect to MySQL") + lathweyDetailMarker + mysql_error(m_mysql);
        mysql_close(m_mysql);
        m_mysql = nullptr;
        lwThrow(sourceFile, __LINE__, function, code, message);
    }
    // The connection is open here but not yet set up. On failure it is closed, so that no
    // statement runs with autocommit on or another SQL mode.
    try {
        if (mysql_autocommit(m_mysql, 0))
            lwThrow(sourceFile, __LINE__, function, static_cast<int>(mysql_errno(m_mysql)), mysql_error(m_mysql));
        // lwRewriteParams treats a backslash in a MySQL literal as an ordinary character;
        // NO_BACKSLASH_ESCAPES makes the server agree on where a literal such as 'a\' ends.
        exec("SET SESSION sql_mode = "
             "'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION,ERROR_FOR_DIVISION_BY_ZERO'",
             function);
    } catch (const IException &) {
        disconnect();
        throw;
    }
}

void MariaDbLathwey::disconnect()
{
    if (!m_mysql)
        return;
    mysql_close(m_mysql); // the server rolls back what is open
    m_mysql = nullptr;
    m_savepoints = 0;
}

DbStmt *MariaDbLathwey::createStmt(const char *sql)
{
    handle("MariaDbLathwey::createStmt");
    return new MariaDbStmt(this, sql);
}

void MariaDbLathwey::commit()
{
    MYSQL *mysql = handle("MariaDbLathwey::commit");
    // The end of the transaction removes its savepoints, so the names start again at lw_sp1.
    m_savepoints = 0;
    if (mysql_commit(mysql))
        lwThrow(sourceFile, __LINE__, "MariaDbLathwey::commit", static_cast<int>(mysql_errno(mysql)),
                mysql_error(mysql));
}

void MariaDbLathwey::rollback()
{
    m_savepoints = 0;
    // Without a connection there is nothing to roll back, so unlike commit this does not throw.
    if (m_mysql && mysql_rollback(m_mysql))
        lwThrow(sourceFile, __LINE__, "MariaDbLathwey::rollback", static_cast<int>(mysql_errno(m_mysql)),
                mysql_error(m_mysql));
}

bool MariaDbLathwey::connectionLost()
{
    if (!m_mysql)
        return true;
    // The client library closes the socket once it has found the link
    // broken; an open one that is readable between statements carries the
    // server's end of stream, since the server sends nothing unasked.
    const my_socket fd = mysql_get_socket(m_mysql);
    if (fd < 0)
        return true;
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    // The timeout of 0 makes poll return at once. No event, or a failed poll, counts as a live
    // connection.
    if (::poll(&probe, 1, 0) <= 0)
        return false;
    return (probe.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void MariaDbLathwey::savepoint()
{
    handle("MariaDbLathwey::savepoint");
    // The depth is part of the name: with one savepoint open the next is lw_sp2. It is counted
    // once the server has accepted it.
    exec("SAVEPOINT lw_sp" + std::to_string(m_savepoints + 1), "MariaDbLathwey::savepoint");
    ++m_savepoints;
}

void MariaDbLathwey::rollbackToSavepoint()
{
    static constexpr const char *function = "MariaDbLathwey::rollbackToSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    // Counted down before the statements run, so the count is one lower even when one of them
    // throws.
    --m_savepoints;
    exec("ROLLBACK TO SAVEPOINT " + name, function);
    // ROLLBACK TO undoes the work but keeps the savepoint itself; the release removes it, so that
    // the server's savepoints match the count.
    exec("RELEASE SAVEPOINT " + name, function);
}

void MariaDbLathwey::releaseSavepoint()
{
    static constexpr const char *function = "MariaDbLathwey::releaseSavepoint";
    handle(function);
    if (m_savepoints == 0)
        lwThrow(sourceFile, __LINE__, function, 0, "no savepoint");
    // Names the innermost savepoint. Releasing it keeps its changes in the transaction, still to
    // be committed or rolled back.
    const std::string name = "lw_sp" + std::to_string(m_savepoints);
    --m_savepoints;
    exec("RELEASE SAVEPOINT " + name, function);
}

MYSQL *MariaDbLathwey::handle(const char *function) const
{
    if (!m_mysql)
        lwThrow(sourceFile, __LINE__, function, 0, "not connected");
    return m_mysql;
}

// For statements without a result set, as none is read here. m_mysql is not checked, so callers go
// through handle first or, like connect, have just opened it.
void MariaDbLathwey::exec(const std::string &sql, const char *function)
{
    if (mysql_real_query(m_mysql, sql.c_str(), sql.size()))
        lwThrow(sourceFile, __LINE__, function, static_cast<int>(mysql_errno(m_mysql)),
                std::string(mysql_error(m_mysql)) + lathweyDetailMarker + sql);
}
