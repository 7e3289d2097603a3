// SvrInitDb: the layout a new, empty service database receives on its first
// start (the meta tables with their views, the fourteen id sequences, the
// built-in classes with their object tables and views, the schema versions),
// the test that tells an empty database from a prepared one, and the three
// foreign keys to the schema that a schema change drops and re-adds.
//
// The layout is a stored format: the schema store, the role and scope stores
// and the object store read and write exactly these tables and columns.
// Every statement is built as text from the column types of the connection's
// database kind, so the texts for a kind can be produced (and checked)
// without a connection to such a database.
#pragma once

#include "dornhall/dornhall_export.h"

#include "lathwey/sqlnames.h"

#include <string>
#include <vector>

class Lathwey;

/// The creator of the meta tables on one connection. Lives for one task; one
/// thread. Does not own the connection.
class DORNHALL_EXPORT SvrInitDb {
public:
    /// Reads the database kind of `db` (not owned) and fills the type table.
    explicit SvrInitDb(Lathwey *db);
    ~SvrInitDb();
    SvrInitDb(const SvrInitDb &) = delete;
    SvrInitDb &operator=(const SvrInitDb &) = delete;

    /// Creates the whole layout and commits: the 22 meta tables and views,
    /// the 14 sequences at 0, the built-in classes -1 to -4 with their
    /// fields, generalizations, object tables and views, and TB_INFO with one
    /// row (1, 1, 1). Stops at the first failure without removing what was
    /// made before: a failed statement throws as execStmt, a failed sequence
    /// row IException kind 3 "SvrInitDb::initDB" (after a rollback), a failed
    /// built-in row the row class's exception.
    void initDB();
    /// True when the database holds TB_INFO, false when the probe fails with
    /// the kind's missing-table code (Oracle 942, SQLite 1, MySQL 1146,
    /// PostgreSQL undefined table). Any other failure throws IException
    /// kind 3 "SvrInitDb::initializedDB" with the cause attached. The probe
    /// leaves an open transaction usable.
    bool initializedDB();
    /// Runs one statement. On failure rolls the connection back and throws
    /// IException kind 3 "SvrInitDb::execStmt" with the database's error
    /// attached.
    void execStmt(const std::string &sql);
    /// Drop and re-add the foreign keys from tb_scopeitem, tb_scopeitem_attr
    /// and tb_field_perm to the schema tables, which SQLite never receives.
    /// Both may be repeated: a key that is missing is not dropped, and one
    /// that exists is dropped before it is added (a database that commits
    /// DDL at once keeps what a failed schema change did). Throw as execStmt.
    void dropScopeItemTypeExConstraints();
    void addScopeItemTypeExConstraints();

    /// The texts initDB runs, in order, for this connection's kind.
    /// The CREATE statements of the 22 meta tables and views.
    std::vector<std::string> metaTableStatements() const;
    /// CREATE TABLE and CREATE VIEW of the object table of built-in class
    /// `classId` (-1 to -4); empty for any other id.
    std::string builtInTableStatement(int classId) const;
    std::string builtInViewStatement(int classId) const;
    /// CREATE INDEX of the two ends ID1 and ID2 of TB_OBJECT_3: links are
    /// looked up by either end (the links of an object read, the checks
    /// after a save, the keys to TB_OBJECT_1 and TB_OBJECT_2 when an object
    /// row goes). Each index holds the other end too, so that a read of the
    /// links of its parents finds their far ends without a seek of every
    /// link's row (most of which belong to other associations).
    std::vector<std::string> linkEndIndexStatements() const;
    /// CREATE TABLE of TB_INFO.
    std::string infoTableStatement() const;
    /// The statements of dropScopeItemTypeExConstraints and
    /// addScopeItemTypeExConstraints.
    std::vector<std::string> dropConstraintStatements() const;
    std::vector<std::string> addConstraintStatements() const;

private:
    /// The column type text of field type `code` for the kind.
    const std::string &typeText(int code) const;
    void insertSequences();

    Lathwey *m_db;        // not owned
    int m_dbType;         // DB_TYPE of m_db
    SqlTypeTable m_types; // column types of the meta tables on this kind
};
