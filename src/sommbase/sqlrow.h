// SqlRow: the base of the meta-table row classes. A row class names its
// tables and columns once (tables()); the statements that insert, update,
// delete and select its rows are built from that description.
#pragma once

#include "sommbase/sommbase_export.h"

#include "idatetime.h"
#include "lathwey/lathwey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IByteBuffer;

/// One column of a row class: its SQL name and its member as a lathwey buffer.
struct SqlColumn {
    const char *name;  ///< column name as in the table
    int type;          ///< field type code of the buffer
    void *buffer;      ///< the member
    int size;          ///< buffer size as lathwey expects it
    int16_t *ind;      ///< null indicator member, or null for NOT NULL columns
};

/// The columns of one table of a row class, key columns first.
struct SqlTable {
    const char *name;
    std::vector<SqlColumn> columns;
};

/// Buffers of the member types the row classes use.
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, int16_t &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, int32_t &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, uint32_t &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, uint64_t &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, char &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, std::string &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, std::shared_ptr<IByteBuffer> &member, int16_t *ind = nullptr);
SOMMBASE_EXPORT SqlColumn sqlColumn(const char *name, IDateTime &member, int16_t *ind = nullptr);

/// The base of the row classes: one row of one or two meta tables (a class
/// row spans tb_typeex and tb_class, sharing the id).
///
/// Every operation runs one statement per table on `db` inside the caller's
/// transaction and frees it on every path; failures are lathwey's
/// IException of kind 2. Row objects are regular values, copied into the
/// vectors that selections fill; one thread at a time.
class SOMMBASE_EXPORT SqlRow {
public:
    /// The connection the row works on; not owned.
    Lathwey *db;

    virtual ~SqlRow();

protected:
    explicit SqlRow(Lathwey *connection) : db(connection) {}
    SqlRow(const SqlRow &) = default;
    SqlRow &operator=(const SqlRow &) = default;

    /// The tables of the row in insert order and their columns on this
    /// object's members. In a second table the key column is the first
    /// table's key member again.
    virtual std::vector<SqlTable> tables() = 0;

    /// INSERT into every table in order.
    void insertRow();
    /// UPDATE every table: all columns but the first `keys`, matched on them.
    void updateRow(size_t keys = 1);
    /// DELETE from every table in reverse order, matched on the first `keys`
    /// columns.
    void deleteRow(size_t keys = 1);
    /// Runs one statement with `params` bound to :1, :2, ... in order.
    void runStatement(const std::string &sql, const std::vector<SqlColumn> &params);
    /// Selects the rows that meet `where` (over the alias "a" of the first
    /// table; empty for all) into `target`'s members, ordered by `orderBy`
    /// (default: the key), and calls `onRow` after each fetch. `params` are
    /// bound to :1, :2, ... in order.
    void runSelect(SqlRow &target, const std::string &where, const std::vector<SqlColumn> &params,
                   const std::function<void()> &onRow, const std::string &orderBy = {});
    /// The SELECT text of runSelect, also for statements handed to callers.
    std::string selectSql(const std::string &where, const std::string &orderBy);
    /// Defines every selected column of this object on `stmt`.
    void defineColumns(DbStmt &stmt);

    /// runSelect into a vector of the row's own class.
    template <class Row>
    void selectInto(std::vector<Row> &rows, const std::string &where, const std::vector<SqlColumn> &params,
                    const std::string &orderBy = {})
    {
        Row row(db);
        runSelect(row, where, params, [&] { rows.push_back(row); }, orderBy);
    }
};
