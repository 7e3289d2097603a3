/*
 * Ties the members of three row classes to table columns and leaves the SQL work to the SqlRow
 * base. A tables() override pairs column names with the object's own members, so the same members
 * supply the values of an insert and receive those of a select. The public methods are thin calls
 * on that base, except that stmtSelectAll hands out an open statement and SqlInfo::select treats
 * an empty table as an error.
 */
#include "sommbase/sqlsystemrows.h"

#include "ibytebuffer.h"

SqlSchedTask::SqlSchedTask(Lathwey *db, int32_t schedtask_id, const std::string &name, const std::string &method,
                           const std::string &method_lib, int32_t user_id, char is_active, const std::string &cron_str)
    : SqlRow(db)
    , schedtask_id(schedtask_id)
    , name(name)
    , method(method)
    , method_lib(method_lib)
    , user_id(user_id)
    , is_active(is_active)
    , cron_str(cron_str)
{
}

std::vector<SqlTable> SqlSchedTask::tables()
{
    return {{"tb_schedtask",
             {sqlColumn("schedtask_id", schedtask_id), sqlColumn("name", name, &name_ind),
              sqlColumn("method", method), sqlColumn("method_lib", method_lib), sqlColumn("user_id", user_id),
              sqlColumn("is_active", is_active), sqlColumn("cron_str", cron_str)}}};
}

void SqlSchedTask::insert() { insertRow(); }
void SqlSchedTask::updateById() { updateRow(); }
void SqlSchedTask::deleteById() { deleteRow(); }
// Both lists are empty, so no condition narrows the select.
void SqlSchedTask::selectAll(std::vector<SqlSchedTask> &rows) { selectInto(rows, {}, {}); }

SqlSyncEntry::SqlSyncEntry(Lathwey *db)
    : SqlRow(db)
{
}

std::vector<SqlTable> SqlSyncEntry::tables()
{
    return {{"tb_syncentries",
             {sqlColumn("syncentry_id", syncentry_id), sqlColumn("action", action),
              sqlColumn("object_type", object_type), sqlColumn("object_name", object_name),
              sqlColumn("update_ts", update_ts), sqlColumn("new_schema", new_schema, &new_schema_ind),
              sqlColumn("old_schema", old_schema, &old_schema_ind),
              sqlColumn("system_schema_version", system_schema_version)}}};
}

void SqlSyncEntry::insert() { insertRow(); }

DbStmt *SqlSyncEntry::stmtSelectAll()
{
    // DbStmtPtr owns the statement while its columns are defined, so an exception from
    // defineColumns does not leak it. After release() the caller is the owner.
    DbStmtPtr stmt(db->createStmt(selectSql({}, {}).c_str()));
    defineColumns(*stmt);
    return stmt.release();
}

SqlInfo::SqlInfo(Lathwey *db, int32_t system_schema_version, int32_t object_schema_version,
                 int32_t user_schema_version)
    : SqlRow(db)
    , system_schema_version(system_schema_version)
    , object_schema_version(object_schema_version)
    , user_schema_version(user_schema_version)
{
}

std::vector<SqlTable> SqlInfo::tables()
{
    return {{"TB_INFO",
             {sqlColumn("SYSTEM_SCHEMA_VERSION", system_schema_version),
              sqlColumn("OBJECT_SCHEMA_VERSION", object_schema_version),
              sqlColumn("USER_SCHEMA_VERSION", user_schema_version)}}};
}

void SqlInfo::insert() { insertRow(); }

void SqlInfo::select()
{
    // Passing *this makes the row land in this object's members; the callback only records that a
    // row came. Without that flag an empty table would leave the constructor's version numbers
    // looking like stored ones.
    bool found = false;
    runSelect(*this, {}, {}, [&] { found = true; });
    if (!found)
        throw IException(lathweyError, "src/sommbase/sqlsystemrows", __LINE__, "SqlInfo::select",
                         "TB_INFO holds no row", {IVariant(0)});
}
