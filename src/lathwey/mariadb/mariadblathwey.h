// MySQL connection and statements over the MariaDB client library.
#pragma once

#include "lathwey/lathwey.h"

#include <string>

struct st_mysql;

/// A connection to one MySQL or MariaDB database. At connect it switches
/// autocommit off (a transaction begins with the first statement), the
/// character set to utf8mb4 and the SQL mode to
/// "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION,
/// ERROR_FOR_DIVISION_BY_ZERO": values too long for a column fail instead of
/// being cut, and a backslash in a literal is an ordinary character, as on
/// the other databases, so a doubled quote is the only escape a literal needs.
/// The server's statements name tables in varying case, so the MySQL server
/// must run with lower_case_table_names=1. Statements are prepared with
/// ":n" rewritten to "?"; results are stored on the client at execute, so
/// other statements may run while a result is read. Threading and ownership
/// as Lathwey.
class MariaDbLathwey final : public Lathwey {
public:
    MariaDbLathwey();
    ~MariaDbLathwey() override;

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
    st_mysql *handle(const char *function) const;

private:
    void exec(const std::string &sql, const char *function);

    st_mysql *m_mysql = nullptr;
    int m_savepoints = 0; ///< savepoints open in the current transaction
};
