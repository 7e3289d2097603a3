// SQLite connection and statements: the embedded database, one file.
#pragma once

#include "lathwey/lathwey.h"

#include <memory>

struct sqlite3;
struct SqlitePreparedCache;

/// A connection to one SQLite database file. Every connection switches foreign
/// keys on, puts the file in write-ahead-log mode (beside it the files
/// "-wal" and "-shm" while connections are open; the last one to close
/// folds the log back in and removes them) with every commit synced, and
/// waits up to busyTimeoutMs for a lock held by another connection.
/// Threading and ownership as Lathwey.
class LATHWEY_EXPORT SqliteLathwey final : public Lathwey {
public:
    /// How long a statement waits for another connection's lock.
    static constexpr int busyTimeoutMs = 10000;

    SqliteLathwey();
    ~SqliteLathwey() override;

    void connect(const char *user, const char *password, const char *connectString) override;
    void disconnect() override;
    DbStmt *createStmt(const char *sql) override;
    void commit() override;
    void rollback() override;
    void savepoint() override;
    void rollbackToSavepoint() override;
    void releaseSavepoint() override;
    size_t pageCacheBytes() override;

    /// The open handle; throws lathweyError when not connected.
    sqlite3 *handle(const char *function) const;
    /// Begins a transaction when none is open.
    void beginIfNeeded();
    /// Throws lathweyError with the connection's last error.
    [[noreturn]] void fail(int line, const char *function, int rc, const char *what) const;

    /// The statements this connection's statement objects gave back, for
    /// the next statement object of the same text. Shared with the
    /// statement objects, which may outlive the connection.
    const std::shared_ptr<SqlitePreparedCache> &preparedCache() const { return m_prepared; }

private:
    void exec(const char *sql, const char *function);

    sqlite3 *m_db = nullptr;
    int m_savepoints = 0; ///< savepoints open in the current transaction
    std::shared_ptr<SqlitePreparedCache> m_prepared;
};
