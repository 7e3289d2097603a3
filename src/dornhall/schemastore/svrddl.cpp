/*
 * Runs single SQL statements for the schema store, each created, executed and freed within one
 * call, and wraps a caught database error as the cause of a new one.
 */
#include "dornhall/schemastore/svrddl_p.h"

#include "ivariant.h"
#include "lathwey/lathwey.h"

namespace svrddl {

void exec(Lathwey *db, const std::string &sql)
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
}

void execTolerated(Lathwey *db, const std::string &sql)
{
    if (db->dbType != DB_POSTGRESQL) {
        exec(db, sql);
        return;
    }
    // When exec throws, release is skipped and the savepoint rolls back as it goes out of scope.
    LathweySavepoint savepoint(db);
    exec(db, sql);
    savepoint.release();
}

int32_t selectCount(Lathwey *db, const std::string &sql)
{
    // Stays 0 when the statement yields no row.
    int32_t count = 0;
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->defineColumn(&count, IV_INT, sizeof count, 1, nullptr);
    stmt->execute();
    stmt->fetch();
    return count;
}

IException stepFailure(const char *file, int line, const char *function, const IException &cause)
{
    IException error(IEX_DATABASE, file, line, function, std::string());
    error.setOther(cause);
    return error;
}

} // namespace svrddl
