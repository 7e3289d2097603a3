// The statement object of one class or association of the object store: it
// writes the filters and order-by terms of scopes as SQL over the per-type
// views "VI_OBJECT<id>", so that a read selects exactly the rows a scope item
// admits. On SQLite the rows of the type read and of its link
// come from a SELECT of the type's tables that hold columns instead of its
// view (same columns under the same names): the view looks up every table of
// the chain for every row, most of which hold nothing but the id.
//
// Filters are small trees (a handful of relations, rarely more than two
// association steps); the text is built once per query and node read, so the
// writer favours plain string appends over any caching.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/objectstore/svrstmt.h"
#include "dornhall/service/svrschematexts.h"

#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwterm.h"

#include "lathwey/lathwey.h"

#include "idatetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FwConnExpr;
class FwObjCore;
class SvrObject;
class SvrServiceDb;
class SvrStmtObject;
class FwScopeItem;
class FwUser;
class FwFunctionTerm;
class FwOperatorTerm;
class FwPathTerm;
class FwTypeEx;
class IVariantEx;

/// The output of the filter writer: the text so far and how columns are
/// named at the current query level. Plain value type.
struct DORNHALL_EXPORT SqlExprContext {
    int32_t level = 1;        ///< alias number of the current query level: 1 for MAIN and the
                              ///< scope CTEs, one more per nested association step
    std::string sql;          ///< text written so far; the writers only append
    FwTypeEx *typeEx = nullptr; ///< class or association whose alias (C_<level> or
                                ///< A_<level>) names the columns at `level`
    bool orderByMode = false; ///< columns are named by their names in MAIN
    int32_t compare = 0;      ///< comparison code while a right operand is written, else 0
};

/// The SQL writer of one type's reads. Owner thread only (one call of the
/// server); not copyable.
///
/// Every writer appends to a SqlExprContext and throws IException kind 0
/// (source "svrstmtobjectpath") naming the function for a tree it cannot
/// write. Literals reach the text escaped for the database kind: quotes
/// doubled, NUL refused (the backends run PostgreSQL with
/// standard_conforming_strings and MariaDB with NO_BACKSLASH_ESCAPES, so a
/// backslash is an ordinary character inside a literal).
class DORNHALL_EXPORT SvrStmtObjectPath : public SvrStmt {
public:
    /// A writer for the database kind `dbType` (DB_TYPE: 0 Oracle, 1 SQLite,
    /// 2 MySQL, 3 PostgreSQL). `validityPoint` with msec 0 means no point in
    /// valid time; otherwise every view read is restricted to the rows valid
    /// at parameter ":1".
    SvrStmtObjectPath(int dbType, const IDateTime &validityPoint, FwTypeEx *typeEx);
    /// The statement object of `typeEx` in the engine `engine` (connection,
    /// validity point and row statements come from it) for `sessionUser`:
    /// its row statements run from the root type "IObject" down to `typeEx`
    /// along the generalization chain (the engine's class statements for a
    /// class, its association statements otherwise).
    SvrStmtObjectPath(SvrServiceDb &serviceDb, SvrObject &engine, FwTypeEx *typeEx, FwUser *sessionUser);
    ~SvrStmtObjectPath() override;

    /// Resets every row statement of `items`.
    void reset() override;

    FwTypeEx *typeEx() const { return m_typeEx; }
    int dbType() const { return m_dbType; }
    bool hasValidityPoint() const { return m_validityPoint.msec() != 0; }

    /// What the reader sets before each query of a node read: the session
    /// user (null reads as a user without groups who is no administrator),
    /// the scope item read for, the path of the association through which
    /// the objects are reached (null for none) and the paging of the
    /// collection being filled (`direction` 1 reads the page before).
    void setUser(FwUser *user) { m_user = user; }
    void setScopeItem(FwScopeItem *scopeItem) { m_scopeItem = scopeItem; }
    void setAssocPath(SvrStmtObjectPath *assocPath) { m_assocPath = assocPath; }
    void setFetch(uint64_t offset, int32_t direction)
    {
        m_fetchOffset = offset;
        m_fetchDirection = direction;
    }
    uint64_t fetchOffset() const { return m_fetchOffset; }
    /// The id of the object at the other end of the association read
    /// through (bound as the last parameter of a read with an association
    /// path).
    void setParentId(int64_t parentId) { m_parentId = parentId; }
    /// Reads through the association path for all of `parentIds` in one
    /// statement: the parent condition becomes an IN list of parameters
    /// (after the validity point's), as many as the next power of two from
    /// the number of ids, the last id repeated in the rest, so that the
    /// batches of a read share one prepared statement (each row is one
    /// link, so its scope columns are those of its link). Empty (the
    /// default) for the read of the one parent of setParentId.
    void setParentIds(std::vector<int64_t> parentIds) { m_parentIds = std::move(parentIds); }
    /// Whether the read of several parents (setParentIds) leaves its rows
    /// unsorted: without order-by terms and a page the object id alone
    /// orders each parent's rows, and sorting the few rows of each parent
    /// costs the reader far less than the database's sort of the whole
    /// batch. The reader then orders each parent's rows by object id.
    bool batchSortedByReader() const;
    /// The id of the object at the parent end of the current row's link
    /// (the path was read through an association path).
    int64_t rowParentId() const;
    SvrStmtObjectPath *assocPath() const { return m_assocPath; }
    FwScopeItem *scopeItem() const { return m_scopeItem; }

    // --- Reading rows (a path made with an engine) -----------------------------

    /// The row statements, root type first.
    const std::vector<SvrStmtObject *> &items() const { return m_items; }
    /// Appends a row statement to `items`. Throws IException kind 0
    /// "realloc()" when the list cannot grow.
    void addObjStmtEntry(SvrStmtObject *stmt);
    /// Prepares scopeQueryText(`permissions`, `onlyObjectId`) as the read
    /// statement (replacing the previous one, so the rows of a read must be
    /// taken before the next read of this path; the last few are kept and
    /// one is run again when its text and bindings are the same) and binds its
    /// columns: id, owners, the field buffers of every row statement, with an
    /// association path its id, owners, linked ids and field buffers, then
    /// one scope column per permission scope item for a user who is no
    /// administrator; and its parameters: the validity point, then the parent
    /// id. `pageScopes` as for scopeQueryText. Throws what the text writers
    /// and the connection throw.
    void buildScopeQuery(const std::vector<FwScopeItem *> &permissions, uint64_t onlyObjectId,
                         const std::vector<bool> &pageScopes = {});
    /// Runs the prepared read. Throws the connection's IException.
    void executeQuery();
    /// The next row into the buffers; false when the read has no more.
    bool fetch();
    /// Writes the current row into `core`: id, owners (a NULL group owner as
    /// 0, the backup group owner as read), every field value (unchanged,
    /// files bound to the core) and, where the scope item lets the history
    /// of a field be read, its history before the validity point (or before
    /// the core's start without one).
    void readRow(const std::shared_ptr<FwObjCore> &core);
    /// Whether the table of this path's type holds any row (of the type or
    /// a type below it): a read through the path finds nothing without one.
    /// Asks the connection each time; true on Oracle, which is not asked.
    bool holdsRows();
    /// Whether an object of exactly this path's type is stored (the read
    /// reads no other): the type's table holds more rows than the tables of
    /// its direct sub types together, each of which holds a row for every
    /// object of its type and the types below it; holdsRows for a type
    /// without sub types. Asks the connection each time; true on Oracle.
    bool holdsOwnRows();
    /// The exact types of the objects that stored links of the association
    /// path reach from the parents `parentIds` (not empty), whatever the
    /// links' validity and the reader's permissions: every type a read of
    /// these parents can give is among them. Needs an association path.
    std::vector<int32_t> linkedTypeIds(const std::vector<int64_t> &parentIds);
    /// The id of the current row.
    int64_t rowObjectId() const { return m_objectId; }
    /// Whether the current row lies in the scope of the permission scope
    /// item at `index` of the last buildScopeQuery (its scope column is
    /// not NULL). An administrator's read has no such columns: false.
    bool rowInScope(size_t index) const;

    /// The SELECT that reads the objects of exactly this type admitted by
    /// the scope item: a CTE "MAIN" over the type's view (joined with the
    /// association path's view when there is one), for a user who is no
    /// administrator with one column per item of `permissions` in their
    /// order (the item's id when the row lies in its scope, else NULL) and
    /// the condition that the row lies in the scope of one of the items
    /// that `pageScopes` marks true (every item when it is empty), so that
    /// a page holds only rows the user may read; then ORDER BY (left out when
    /// `onlyObjectId` is 1 or more, which reads that object alone), LIMIT
    /// and OFFSET (on Oracle " OFFSET n ROWS FETCH NEXT m ROWS ONLY").
    /// Input parameters: ":1" the validity point when there is one, then
    /// the parent id. Reading backwards moves the stored offset back by two
    /// pages, never below 0. Throws what the filter writers throw. Requires
    /// a scope item.
    std::string scopeQueryText(const std::vector<FwScopeItem *> &permissions, uint64_t onlyObjectId,
                               const std::vector<bool> &pageScopes = {});

    /// Appends `expr` as a condition. `parent` is the connection `expr` is an
    /// operand of, or null.
    void logExprToSql(SqlExprContext &ctx, const FwLogExpr *expr, const FwConnExpr *parent) const;
    /// Appends "a AND b" or "a OR b"; an OR under an AND gets parentheses.
    /// Throws "Unknown logical operator" for another code.
    void connExprToSql(SqlExprContext &ctx, const FwConnExpr *expr, const FwConnExpr *parent) const;
    /// Appends the operator of comparison `compare`; `right` decides between
    /// "=" and " IS " (and "<>" and " IS NOT ") for the null literal. LIKE is
    /// " ILIKE " on PostgreSQL, so that ASCII letters match without regard to
    /// case as on SQLite. Throws "Unknown comparison" outside 1 to 7.
    void compareToSql(SqlExprContext &ctx, int32_t compare, const FwTerm *right) const;
    /// Appends `term`; `parent` is the operator term it is an operand of, or
    /// null. Throws "CASE WHEN term are not supported yet" for a CASE term.
    void termToSql(SqlExprContext &ctx, const FwTerm *term, const FwOperatorTerm *parent) const;
    /// Appends a CONCAT term in the database's own SQL: the parameters' texts
    /// joined, a null parameter counting as the empty text (SQLite: "||" over
    /// COALESCE(CAST(.. AS TEXT),''); PostgreSQL: CONCAT; MySQL and MariaDB:
    /// CONCAT_WS with an empty separator; Oracle: "||"). Throws "Unknown
    /// function code" for another function and "Unknown database type".
    void functionTermToSql(SqlExprContext &ctx, const FwFunctionTerm *term) const;
    /// SQL giving the text that a value of `type`, computed by `sql`, has
    /// in memory (IVariant::toString), for CONCAT; null stays null.
    std::string valueTextToSql(const std::string &sql, unsigned char type) const;
    /// Appends `value` as a literal of database kind `dbType`. Throws
    /// "Unknown database type" for a date, time or date-time on a kind
    /// outside 0 to 3, and refuses text with a NUL character.
    void literalTermToSql(SqlExprContext &ctx, const IVariantEx &value, int dbType) const;
    /// `value` (text, or the name of a file value) between single quotes
    /// with quotes doubled. With `compare` 7 the body is a LIKE pattern for
    /// " ESCAPE '\'": "%", "_" and "\" escaped, "*" turned into "%", and a
    /// file value's pattern prefixed with "%;%;" so that it matches the name
    /// part of the stored "signature;size;name". Refuses a NUL character.
    std::string quoteStringLiteral(const IVariantEx &value, int32_t compare) const;
    /// Appends an arithmetic term, in parentheses where SQL's precedence
    /// would otherwise regroup it. Throws "unknown Operator" outside 2 to 5.
    void operatorTermToSql(SqlExprContext &ctx, const FwOperatorTerm *term,
                           const FwOperatorTerm *parent) const;
    /// Appends a path term: a column at the context's level, or a correlated
    /// sub-select per association step (counting ones for quantity methods).
    void pathTermToSql(SqlExprContext &ctx, const FwPathTerm *term) const;

    /// Appends to `out` the condition that restricts the history columns of
    /// `typeEx`'s view (alias `alias`) to one row per field: the row valid at
    /// the validity point, or without one the row valid at the end of the
    /// object's validity. Appends nothing for a type without history fields.
    void validityClause(const FwTypeEx *typeEx, std::string &out, const std::string &alias) const;

    // ---- Writing (a path made with an engine) ----------------------------------------
    //
    // Each takes a core whose id is the stored id and writes it through the
    // row statements of `items`; the scope of a scope proxy goes through the
    // scope store. Failures are thrown as IException kind 3 with an empty
    // message, the function ("SvrStmtObjectPath::insert", "::update",
    // "::Delete") and the cause attached; rows written before stay in the
    // caller's transaction.

    /// Stores a new object: root row first; the validity must not be empty
    /// ("valid from >= valid until").
    void insert(const std::shared_ptr<FwObjCore> &core);
    /// Stores the changed rows of a stored object (histories fitted first
    /// when its validity changed).
    void update(const std::shared_ptr<FwObjCore> &core);
    /// Removes an object: the links that cascade from it (and their own),
    /// then its rows from the most derived up.
    void Delete(const std::shared_ptr<FwObjCore> &core);
    /// The row statement of "IAssocObject" in `items`; the saver sets the
    /// linked ids on it. Null for a class.
    SvrStmtObject *assocObjectStatement() const;
    /// The id of the object last written (the checks' parameter).
    int64_t objectId() const { return m_objectId; }

    // ---- Checks after a write ------------------------------------------------------
    //
    // Counting queries over the type views on the write's connection, made on
    // first use and kept for the life of the path. A count of 1 or more is a
    // violation, thrown as IException kind 0 (source "svrstmtobjectpath").

    /// The link just written (objectId, its ends from assocObjectStatement)
    /// must not exceed an upper bound 1 at either end: "Constraint violation
    /// on association: " and the association's name. Ends with other upper
    /// bounds than 1 and unbounded are not checked.
    void chkAssocCardinality();
    /// The validity of the link just written lies inside that of both its
    /// ends: "Validity violation on object with id: " and objectId.
    void chkAssocValidity();
    /// The validity of the object just written covers every link at it:
    /// "Validity violation on object with id: " and objectId.
    void chkObjectValidity();

    /// The query of chkObjectValidity: links at object ":1" that start
    /// before it or end after it.
    std::string objectValidityText() const;
    /// The query of chkAssocValidity (association paths): end objects of
    /// link ":1" whose validity does not cover the link's.
    std::string assocValidityText() const;
    /// The query of chkAssocCardinality for the upper bounds `max0` and
    /// `max1` of the association's ends (FwMultiplicity::UNBOUNDED for
    /// none): the other links (":1" is the link itself) that share a bounded
    /// end, or for two unbounded ends the same pair; with history only those
    /// whose validity overlaps the link's. Empty for a pair other than 1 and
    /// unbounded, which is not checked.
    std::string cardinalityText(uint32_t max0, uint32_t max1) const;

private:
    /// Whether reads name the rows of their types by their tables that hold
    /// columns (typeRowsSql; SQLite) rather than by the type
    /// views, which look up every table of the chain for every row.
    bool readsTables() const;
    /// Whether a read through the association path asks the link's
    /// TYPEEX_ID for the association (reading tables, and no association
    /// lies below it), so that its own table need not be looked up.
    bool linkTypeAsked() const;
    /// What the FROM of a read names the rows of `typeEx` by: a SELECT from
    /// its tables that hold columns, or its view (see readsTables).
    std::string typeRows(const FwTypeEx *typeEx) const;
    std::string fromAndJoins(const std::string &alias, const std::string &assocAlias) const;
    /// The SELECT list of this path's type, its columns named for the class
    /// read ("CLASSOBJECT_...") or with `asAssoc` for the link read beside
    /// it ("ASSOCOBJECT_...", and the link's ends), and the FROM of a read
    /// through the current association path. They follow from the types
    /// alone and every read of an open asks for them again: the service
    /// keeps them across calls (SvrSchemaTexts) and the path for its life.
    const std::string &selectText(bool asAssoc);
    const std::string &fromText();
    std::string selectList(bool asAssoc) const;
    /// The service's kept text of `key`, else (no service, a text-only
    /// writer) what `make` returns.
    std::string schemaText(const SvrSchemaTexts::Key &key, const std::function<std::string()> &make) const;
    /// The kinds of the kept texts: the SELECT lists, and the FROM (kFrom,
    /// plus 1 through end 1).
    static constexpr int kClassSelect = 0;
    static constexpr int kAssocSelect = 1;
    static constexpr int kFrom = 2;
    /// The condition on the association path's end at the parent: "ID1 = "
    /// or "ID2 = " and its parameter, or the IN list of setParentIds (on
    /// PostgreSQL "= ANY" of one array parameter, see parentsAsArray).
    std::string parentCondition() const;
    /// Whether a batch of parent ids is bound as one array parameter rather
    /// than an IN list of one parameter per id: on PostgreSQL. An IN list of
    /// hundreds of parameters is planned afresh at every execution (its
    /// generic plan is costed for that many ids), about a millisecond a
    /// batch, and its plan joins the association's table whole; an array
    /// parameter lets the server keep one generic plan, a lookup per parent,
    /// once a few executions have shown it no worse.
    bool parentsAsArray() const;
    /// The conditions every row of a read meets whatever the scope item:
    /// its type, validity, the parent of the association path and
    /// `onlyObjectId` (when 1 or more).
    std::vector<std::string> commonConditions(const std::string &alias, const std::string &assocAlias,
                                              uint64_t onlyObjectId) const;
    /// The conditions of `item`'s scope: its owner restrictions (on the link
    /// too, through the item above an end-class item), its filter for this
    /// path's type and, for an end-class item, the filter of the association
    /// item above it. Empty for an item that admits every row.
    std::vector<std::string> itemConditions(const FwScopeItem *item, const std::string &alias,
                                            const std::string &assocAlias) const;
    std::vector<std::string> ownerConditions(const FwScopeItem *item, const std::string &alias) const;
    std::string filterText(const FwLogExpr *expr, FwTypeEx *typeEx) const;

    /// Defines the result columns of the read from `pos` on: id, owners
    /// and the field buffers of every row statement (with `linkedIds`
    /// ID1 and ID2 after the owners).
    void defineRowColumns(DbStmt &stmt, int &pos, bool linkedIds);

    SvrServiceDb *m_serviceDb = nullptr; // not owned; null for a text-only writer
    SvrObject *m_engine = nullptr;       // not owned; null for a text-only writer
    Lathwey *m_db = nullptr;             // not owned; the engine's connection
    std::vector<SvrStmtObject *> m_items; // owned by the engine; root type first
    /// A prepared read with the buffers only it binds.
    struct PreparedRead {
        std::string text;
        SvrStmtObjectPath *assocPath = nullptr; // the association path whose buffers it binds
        DbStmtPtr stmt;
        std::vector<int64_t> parentSlots;       // the bound parameters of the IN list of parent ids
        std::string parentArray;                // or the parent ids as one array ("{1,2}"; PostgreSQL)
        std::vector<int32_t> scopeValues;       // one scope column per permission scope item
        std::vector<int16_t> scopeIndicators;
    };
    static constexpr size_t kPreparedReads = 8;
    std::vector<std::unique_ptr<PreparedRead>> m_reads; // the last reads prepared, most recent first
    PreparedRead *m_read = nullptr;                     // the read of the last buildScopeQuery
    std::string m_selectTexts[2]; // selectText: as the class read, as the association
    struct FromText {
        const FwTypeEx *assocType; // null: a read from the root
        int end;                   // 1: through end 1, else 0
        std::string text;
    };
    std::vector<FromText> m_fromTexts; // fromText, one per association and end read through
    int64_t m_objectId = 0;              // row buffers shared by reads and writes
    int32_t m_userOwnerId = 0;
    int32_t m_groupOwnerId = 0;
    int16_t m_groupOwnerIndicator = 0;   // -1: NULL
    int64_t m_parentId = 0;              // object at the other end of the association path
    std::vector<int64_t> m_parentIds;    // several such objects read at once; empty: m_parentId
    /// The number of parameters of the IN list for `count` parent ids.
    static size_t parentSlotCount(size_t count);
    int m_dbType;              // DB_TYPE of the connection
    IDateTime m_validityPoint; // msec 0: no point in valid time
    FwTypeEx *m_typeEx;        // not owned; the type this path reads
    FwUser *m_user = nullptr;  // not owned; the session user
    FwScopeItem *m_scopeItem = nullptr;       // not owned; the scope item read for
    SvrStmtObjectPath *m_assocPath = nullptr; // not owned; path of the association read through
    uint64_t m_fetchOffset = 0;  // first row of the page
    int32_t m_fetchDirection = 0; // 1: backwards

    // Writing and checks.
    /// Runs the check `stmt` (prepared from `sql` on first use with objectId
    /// as ":1" and `second` and `third` as ":2" and ":3" where given); true
    /// when it counts a violation.
    bool violated(DbStmtPtr &stmt, const std::string &sql, int64_t *second, int64_t *third);
    DbStmtPtr m_chkObjectValidity;   // check statements, made on first use
    DbStmtPtr m_chkAssocValidity;
    DbStmtPtr m_chkCardinality[4];   // pairs of upper bounds 1-1, 1-n, n-1, n-n
    int32_t m_checkCount = 0;        // result of the last check
};
