// Row classes of scheduled tasks, schema change records and the schema
// versions. Conventions as in sqlschemarows.h.
#pragma once

#include "sommbase/sqlrow.h"

/// A row of tb_schedtask.
class SOMMBASE_EXPORT SqlSchedTask : public SqlRow {
public:
    explicit SqlSchedTask(Lathwey *db, int32_t schedtask_id = 0, const std::string &name = {},
                          const std::string &method = {}, const std::string &method_lib = {}, int32_t user_id = 0,
                          char is_active = 'N', const std::string &cron_str = {});

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlSchedTask> &rows);

    int32_t schedtask_id;
    std::string name;
    int16_t name_ind = 0;
    std::string method;
    std::string method_lib;
    int32_t user_id;
    char is_active;
    std::string cron_str;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_syncentries: one applied schema change. Built on the
/// connection alone; the caller sets the members.
class SOMMBASE_EXPORT SqlSyncEntry : public SqlRow {
public:
    explicit SqlSyncEntry(Lathwey *db);

    void insert();
    /// A new statement over all change records, ordered by id, whose columns
    /// are defined on this object's members: the caller executes it, fetches
    /// row by row (each fetch refills the members) and frees it
    /// (DbStmt::deleteDbStmt) before this object goes.
    DbStmt *stmtSelectAll();

    int32_t syncentry_id = 0;
    char action = ' ';       ///< 'N', 'U' or 'D'
    int32_t object_type = 0; ///< element kind
    std::string object_name;
    IDateTime update_ts;
    std::shared_ptr<IByteBuffer> new_schema; ///< element record after the change
    int16_t new_schema_ind = 0;
    std::shared_ptr<IByteBuffer> old_schema; ///< element record before the change
    int16_t old_schema_ind = 0;
    int32_t system_schema_version = 0;

protected:
    std::vector<SqlTable> tables() override;
};

/// The row of TB_INFO: the three schema versions.
class SOMMBASE_EXPORT SqlInfo : public SqlRow {
public:
    explicit SqlInfo(Lathwey *db, int32_t system_schema_version = 0, int32_t object_schema_version = 0,
                     int32_t user_schema_version = 0);

    void insert();
    /// Reads the row into this object. Throws lathweyError (code 0) when the
    /// table holds no row.
    void select();

    int32_t system_schema_version;
    int32_t object_schema_version;
    int32_t user_schema_version;

protected:
    std::vector<SqlTable> tables() override;
};
