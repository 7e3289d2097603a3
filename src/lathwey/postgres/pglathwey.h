// PostgreSQL connection and statements over libpq.
#pragma once

#include "lathwey/lathwey.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

/// A connection to one PostgreSQL database. At connect it switches
/// standard_conforming_strings on (a backslash in a literal is an ordinary
/// character), the date style to ISO and the client encoding to UTF-8.
/// Statements have ":n" rewritten to "$n" and are executed with text
/// parameters (byte buffers binary); a text executed a second time on the
/// connection, by the same statement object or a later one, is prepared on
/// the server, and the connection keeps the last 64 such statements that no
/// object uses for the next object of the same text. A failed statement
/// leaves the transaction unusable until rollback or a rollback to a
/// savepoint; commit of such a transaction rolls it back and throws.
/// Threading and ownership as Lathwey.
class PgLathwey final : public Lathwey {
public:
    PgLathwey();
    ~PgLathwey() override;

    void connect(const char *user, const char *password, const char *connectString) override;
    void disconnect() override;
    DbStmt *createStmt(const char *sql) override;
    void commit() override;
    void rollback() override;
    bool connectionLost() override;
    void savepoint() override;
    void rollbackToSavepoint() override;
    void releaseSavepoint() override;

    /// The open connection; throws lathweyError when not connected.
    pg_conn *handle(const char *function) const;
    /// Begins a transaction when none is open.
    void beginIfNeeded();
    /// A name for a new prepared statement, unique on this connection.
    std::string nextStatementName();
    /// Drops a prepared statement now, or after the transaction ends when a
    /// failed statement has made it unusable. Never throws.
    void deallocate(const std::string &name);
    /// The name of a kept prepared statement of `key` (text and parameter
    /// types), taken out of the kept ones; empty when none is kept.
    std::string takePrepared(const std::string &key);
    /// Whether `key` was executed unprepared on this session before (of the
    /// last few hundred); notes it when not.
    bool seenBefore(const std::string &key);
    /// Takes back the prepared statement `name` of `key` when its object
    /// goes: kept for the next object of the same key when `usable` and
    /// prepared on this session (`generation`), the oldest kept one dropped
    /// past 64; dropped when not usable. Never throws.
    void giveBack(std::string &key, std::string &name, unsigned long generation, bool usable) noexcept;
    /// Counts the sessions: a statement prepared on an earlier one is gone.
    unsigned long generation() const { return m_generation; }
    /// Throws lathweyError for a failed result (which it frees) with its
    /// SQLSTATE as code; `what` is appended to the message.
    [[noreturn]] void failResult(int line, const char *function, pg_result *res, const std::string &what) const;

private:
    /// Runs a command without parameters; throws on failure.
    void exec(const char *sql, const char *function);
    void flushDeallocations();

    pg_conn *m_conn = nullptr;
    int m_savepoints = 0;          ///< savepoints open in the current transaction
    unsigned long m_statements = 0; ///< prepared statements made, for their names
    std::vector<std::string> m_pendingDeallocations; ///< to drop after the transaction
    /// Room for one open of the playlist editor (some 70 statements) and a
    /// page's read beside it: with less, the least recently used went just
    /// before it was run again, prepared once more and dropped on the
    /// server, two round trips each.
    static constexpr size_t kKept = 128;
    static constexpr size_t kSeen = 512;
    std::deque<std::pair<std::string, std::string>> m_kept; ///< key and name, the most recent first
    std::deque<size_t> m_seen;      ///< hashes of keys executed unprepared, the most recent first
    unsigned long m_generation = 0; ///< sessions ended so far
};
