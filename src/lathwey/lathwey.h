// Database access: one connection (Lathwey), its statements (DbStmt) and the
// factory that makes a connection for a database kind.
//
// The server sends every statement as SQL text with positional parameters
// ":1", ":2" and so on, binds them to its own buffers and defines result
// columns on its own buffers. A statement is prepared once and executed many
// times: each execute reads every bound buffer anew, so a caller refills the
// buffers between executions (one prepared INSERT per table, thousands of
// rows). Result sets are small to medium (meta tables, object reads).
//
// Buffers, by field type code (IVariantType), with the size the caller passes:
//
//   code         buffer                         size
//   1, 2, 3      signed integer                 its width: 1, 2, 4 or 8
//   17           unsigned integer               its width: 1, 2, 4 or 8
//   4            float                          4
//   5            double                         8
//   6            bool, stored as 'Y' or 'N'     1
//   7            char, stored as one character  1
//   8, 9, 13     text (UTF-8): a char array of  the array's size in bytes, or
//                `size` bytes ending in a zero,  0 for a std::string, which
//                or a std::string               grows to any length
//   10           IDate                          0
//   11           ITime                          0
//   12           IDateTime                      0
//   14           std::shared_ptr<IByteBuffer>   0 (a null pointer binds NULL;
//                                               each fetch makes a new buffer)
//
// A fetched value that does not fit the caller's buffer (text longer than its
// char array, a number wider than its integer) is refused with an error,
// never cut or written past the buffer.
//
// Null indicators are 16-bit: -1 stands for NULL, 0 for a value, on the way
// in and after a fetch. A null indicator pointer means "never NULL" for a
// parameter; a NULL fetched into a column without indicator leaves the value
// zero, empty or invalid.
//
// Dates, times and date-times are stored so that they compare with the
// literals the server's filters write: on SQLite as the texts
// "yyyy-MM-dd", "hh:mm:ss.SSS" and "yyyy-MM-dd hh:mm:ss.SSS" (UTC); on
// PostgreSQL in DATE, TIME and TIMESTAMP columns written from those texts; on
// MySQL as the Julian day number, the milliseconds of the day and the
// milliseconds since the epoch (IDateTime::msec).
//
// Transactions: the first statement after connect, commit or rollback begins
// one; commit and rollback end it. Nothing is committed automatically.
//
// Errors: every failure throws IException of kind 2 (lathweyError) whose
// first argument is the database's native error code as an int: the SQLite
// result code (1 for a missing table), the MySQL error number (1146 for a
// missing table) or the PostgreSQL SQLSTATE as a base-36 number
// (sqlStateCode; a missing table gives sqlStateCode("42P01")). Failures found
// by this library itself (a value too long for a buffer, a parameter never
// bound, use without connection) carry the code 0. The message holds the
// database's own text: first its reason, then, where there is one, after
// lathweyDetailMarker the statement's SQL text or the connection detail of
// the database server (its host or socket path) and the database's further
// lines. lathweyReason gives the reason alone.
#pragma once

#include "lathwey/lathwey_export.h"

#include "iexception.h"

#include <cstddef>
#include <cstdint>
#include <memory>

/// Database kinds.
enum DB_TYPE : int {
    DB_ORACLE = 0,
    DB_SQLITE = 1,
    DB_MYSQL = 2,
    DB_POSTGRESQL = 3,
};

/// The exception kind of every failure of this library.
inline constexpr IExceptionType lathweyError = static_cast<IExceptionType>(2);

/// The native error code of a lathweyError: its first argument, or 0.
LATHWEY_EXPORT int lathweyErrorCode(const IException &e);

/// What separates the reason of a failure of this library from its detail
/// (SQL text, connection detail) in the message.
inline constexpr const char *lathweyDetailMarker = " in: ";

/// The message of `e` without detail: for an exception this library raised
/// (its source under "src/lathwey/"), the text before the first
/// lathweyDetailMarker, that is the database's reason without SQL text or
/// where the database server lies; the message of any other exception
/// unchanged. What the server's peers may read of a database failure.
LATHWEY_EXPORT std::string lathweyReason(const IException &e);

/// A PostgreSQL SQLSTATE (five characters 0-9, A-Z) read as a base-36 number,
/// so that callers compare codes as integers. 0 for a text that is no SQLSTATE.
constexpr int sqlStateCode(const char *state)
{
    int code = 0;
    int n = 0;
    for (; state[n] != '\0'; ++n) {
        const char c = state[n];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            return 0;
        if (n == 5)
            return 0;
        code = code * 36 + digit;
    }
    return n == 5 ? code : 0;
}

/// One prepared statement of a connection.
///
/// Made by Lathwey::createStmt and owned by the caller, who frees it with
/// deleteDbStmt (or holds it in a DbStmtPtr) before the connection is freed.
/// The SQL is sent to the database at the first execute, so a statement over a
/// table that does not exist yet can be made and fails only when executed.
/// One thread at a time, the thread that uses its connection.
class LATHWEY_EXPORT DbStmt {
public:
    DbStmt(const DbStmt &) = delete;
    DbStmt &operator=(const DbStmt &) = delete;

    /// Defines the 1-based column `pos` of the select list on `buffer` (see the
    /// table at the top of this file); after each successful fetch the buffer
    /// and `*indicator` hold that column of the row. Columns not defined are
    /// skipped. Throws lathweyError for an unknown type code or a size that
    /// does not suit it.
    virtual void defineColumn(void *buffer, int type, int size, int pos, int16_t *indicator) = 0;
    /// Binds the parameter ":pos" to `buffer`; the buffer and `*indicator` are
    /// read at every execute. A parameter may stand several times in the
    /// text; all its places take the one buffer. Throws as defineColumn.
    virtual void bindParam(void *buffer, int type, int size, int pos, int16_t *indicator) = 0;
    /// Runs the statement with the current contents of the bound buffers,
    /// beginning a transaction when none is open. A select's rows are then
    /// read with fetch. Throws lathweyError when the database refuses the
    /// statement or a parameter of the text was never bound.
    virtual void execute() = 0;
    /// Moves to the next row of the last execute and copies its columns into
    /// the defined buffers; false (buffers untouched) when there is none left.
    /// Throws lathweyError when a value does not fit its buffer; that row
    /// counts as read, and the next fetch moves on to the following one.
    virtual bool fetch() = 0;
    /// The rows the last execute of an INSERT, UPDATE or DELETE matched (on
    /// MySQL those its WHERE found, whether or not their values changed);
    /// -1 before any such execute, after a select, and where the backend
    /// does not tell.
    virtual int64_t matchedRows() const;

    /// Frees a statement; null is allowed.
    static void deleteDbStmt(DbStmt *stmt);

protected:
    DbStmt() = default;
    virtual ~DbStmt();
};

/// Frees a statement through DbStmt::deleteDbStmt.
struct DbStmtDeleter {
    void operator()(DbStmt *stmt) const { DbStmt::deleteDbStmt(stmt); }
};
/// The owning handle of a statement: frees it on every path.
using DbStmtPtr = std::unique_ptr<DbStmt, DbStmtDeleter>;

/// One database connection.
///
/// Made unconnected by LathweyFactory::getLathwey and owned by the caller,
/// who frees it with deleteLathwey (or holds it in a LathweyPtr) after its
/// statements. One thread at a time; a connection pool hands it from thread to
/// thread.
class LATHWEY_EXPORT Lathwey {
public:
    /// The kind this connection was made for.
    const int dbType;

    Lathwey(const Lathwey &) = delete;
    Lathwey &operator=(const Lathwey &) = delete;

    /// Opens the connection. For SQLite the connection string is the path of
    /// the database file (created when missing); for PostgreSQL a libpq
    /// connection string; for MySQL blank-separated key=value pairs of
    /// host, port, socket, dbname, user and password. A non-empty `user` or
    /// `password` takes precedence over the connection string's. Null
    /// pointers count as empty. Throws lathweyError when the database cannot
    /// be reached or refuses the login; Oracle always fails here.
    virtual void connect(const char *user, const char *password, const char *connectString) = 0;
    /// Rolls back what is open and closes the connection; never throws.
    /// Calling it again, or before connect, does nothing.
    virtual void disconnect() = 0;
    /// A new statement over `sql` with parameters ":1", ":2" and so on.
    /// Throws lathweyError when the connection is not open.
    virtual DbStmt *createStmt(const char *sql) = 0;
    /// Commits the open transaction; nothing when none is open.
    virtual void commit() = 0;
    /// Rolls back the open transaction, also one that a failed statement left
    /// unusable; nothing when none is open or the connection is closed. A
    /// connection handed back to a pool is rolled back this way. Throws
    /// lathweyError when the link to the database server is lost (see
    /// connectionLost), so that a pool never takes such a connection back.
    virtual void rollback() = 0;
    /// True when the link to the database server is known to be gone: the
    /// server restarted or closed the connection, or a statement found the
    /// link broken. Every later statement, commit or rollback on it fails, so
    /// a pool drops it and makes a new one. Call it between statements only
    /// (no result being fetched): it takes in, without waiting, what the
    /// server sent meanwhile (its notice that it shuts down, the end of the
    /// stream). A connection that is not open counts as lost on PostgreSQL
    /// and MySQL; SQLite's and Oracle's are never lost (false).
    virtual bool connectionLost();
    /// The memory the connection's own cache of database pages holds now, in
    /// bytes; 0 where the connection keeps none (every backend but SQLite).
    virtual size_t pageCacheBytes();

    /// Marks a savepoint inside the transaction (beginning one when none is
    /// open). Savepoints nest. Use it around a statement whose failure the
    /// caller tolerates: on PostgreSQL a failed statement makes the whole
    /// transaction unusable until it is rolled back to the savepoint.
    virtual void savepoint() = 0;
    /// Undoes everything since the innermost savepoint and drops it.
    virtual void rollbackToSavepoint() = 0;
    /// Drops the innermost savepoint, keeping its work in the transaction.
    virtual void releaseSavepoint() = 0;

    /// Frees a connection, disconnecting it first when still open; null is
    /// allowed.
    static void deleteLathwey(Lathwey *db);

protected:
    explicit Lathwey(int type) : dbType(type) {}
    virtual ~Lathwey();
};

/// Frees a connection through Lathwey::deleteLathwey.
struct LathweyDeleter {
    void operator()(Lathwey *db) const { Lathwey::deleteLathwey(db); }
};
/// The owning handle of a connection.
using LathweyPtr = std::unique_ptr<Lathwey, LathweyDeleter>;

/// A savepoint that rolls back unless released: statements whose failure the
/// caller tolerates run inside one, so that the transaction goes on.
///
///   LathweySavepoint sp(db);
///   try { stmt->execute(); sp.release(); } catch (const IException &) { ... }
///
/// When the rollback in the destructor itself fails, the error is dropped and
/// the transaction stays unusable until the caller rolls it back.
class LATHWEY_EXPORT LathweySavepoint {
public:
    explicit LathweySavepoint(Lathwey *db);
    ~LathweySavepoint();
    LathweySavepoint(const LathweySavepoint &) = delete;
    LathweySavepoint &operator=(const LathweySavepoint &) = delete;

    /// Keeps the work since the savepoint; the destructor then does nothing.
    void release();

private:
    Lathwey *m_db; ///< not owned; null once released
};

/// The process-wide maker of connections. Thread-safe.
class LATHWEY_EXPORT LathweyFactory {
public:
    /// The factory, made on first use. Deleting it (at server shut-down) is
    /// allowed when no other thread uses it; a later call makes a new one.
    static LathweyFactory *instance();
    ~LathweyFactory();
    LathweyFactory(const LathweyFactory &) = delete;
    LathweyFactory &operator=(const LathweyFactory &) = delete;

    /// A new, unconnected connection for `dbType` (a DB_TYPE), owned by the
    /// caller. Throws lathweyError for a value outside 0 to 3.
    Lathwey *getLathwey(int dbType);

private:
    LathweyFactory() = default;
};
