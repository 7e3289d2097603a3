// Oracle: no client library exists on this platform. The connection type is
// there so that the database kind can be chosen and its SQL texts generated;
// connecting fails at once.
#pragma once

#include "lathwey/lathwey.h"

/// A connection that never connects: connect throws lathweyError saying that
/// Oracle is not available; the other operations fail as on a connection
/// that is not open (rollback and disconnect do nothing).
class OracleLathwey final : public Lathwey {
public:
    /// The message of every failure.
    static constexpr const char *unavailableMessage =
        "Oracle databases are not supported: no Oracle client library is available on this platform";

    OracleLathwey();
    ~OracleLathwey() override;

    void connect(const char *user, const char *password, const char *connectString) override;
    void disconnect() override;
    DbStmt *createStmt(const char *sql) override;
    void commit() override;
    void rollback() override;
    void savepoint() override;
    void rollbackToSavepoint() override;
    void releaseSavepoint() override;
};
