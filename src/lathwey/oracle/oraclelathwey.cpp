/*
 * Answers the Lathwey calls for Oracle without talking to a database. Connecting, creating a
 * statement, committing and the savepoint calls throw lathweyError with one shared message and
 * code 0, while disconnect and rollback do nothing, so cleanup code can call them without an
 * error.
 */
#include "lathwey/oracle/oraclelathwey.h"

#include "lathwey/lwbuffer_p.h"

namespace {

constexpr const char *sourceFile = "src/lathwey/oracle/oraclelathwey";

[[noreturn]] void unavailable(int line, const char *function)
{
    lwThrow(sourceFile, line, function, 0, OracleLathwey::unavailableMessage);
}

} // namespace

OracleLathwey::OracleLathwey()
    : Lathwey(DB_ORACLE)
{
}

OracleLathwey::~OracleLathwey() = default;

void OracleLathwey::connect(const char *, const char *, const char *)
{
    unavailable(__LINE__, "OracleLathwey::connect");
}

void OracleLathwey::disconnect()
{
}

DbStmt *OracleLathwey::createStmt(const char *)
{
    // unavailable is [[noreturn]], so no return statement has to follow.
    unavailable(__LINE__, "OracleLathwey::createStmt");
}

void OracleLathwey::commit()
{
    unavailable(__LINE__, "OracleLathwey::commit");
}

void OracleLathwey::rollback()
{
}

void OracleLathwey::savepoint()
{
    unavailable(__LINE__, "OracleLathwey::savepoint");
}

void OracleLathwey::rollbackToSavepoint()
{
    unavailable(__LINE__, "OracleLathwey::rollbackToSavepoint");
}

void OracleLathwey::releaseSavepoint()
{
    unavailable(__LINE__, "OracleLathwey::releaseSavepoint");
}
