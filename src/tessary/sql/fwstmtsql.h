// The SQL statement model: SELECT statements written against the schema's
// class and association names, parsed into their select list, FROM list and
// WHERE condition and bound to the schema's fields; and the
// reference-counted handles that hold a statement.
//
// The model parses and binds only: it produces no SQL text and runs nothing.
// Statements are short texts; binding walks the select list once.
//
// Grammar, keywords without regard to case:
//   statement := SELECT select-list FROM from-list [WHERE condition]
//                [GROUP ... | ORDER ... | UNION ...]   (not read)
//   select-list := term [[AS] alias] (',' term [[AS] alias])*
//   from-list := item (',' item)*
// Terms and conditions are in fwtermsql.h and fwlogexprsql.h, FROM items in
// fwdbobjectsql.h.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwDBObjectSQL;
class FwDBTableSQL;
class FwFieldTermSQL;
class FwLogExprSQL;
class FwTermSQL;
class FwTokenizer;
class FwTokenizerPartSQL;
class IServerTask;
class IServiceCtx;

/// The base of every statement, with the reference count of the handles
/// (IStmtSQL, FwStmtSQLRef).
///
/// Created with a count of 0; a handle that takes the statement raises it
/// and the handle that brings it back to 0 deletes the statement. Not
/// copyable. The count is not synchronised: a statement and its handles are
/// used by one thread at a time.
class TESSARY_EXPORT FwStmtSQL {
public:
    FwStmtSQL();
    /// Virtual, so that a handle deletes every kind of statement whole.
    virtual ~FwStmtSQL();
    FwStmtSQL(const FwStmtSQL &) = delete;
    FwStmtSQL &operator=(const FwStmtSQL &) = delete;

    /// The statement `text` starts, owned by the caller, or null when its
    /// first token is not SELECT (without regard to case). Nothing checks for
    /// text after the statement. Throws what parseSelStmtSQL throws, and
    /// IException kind 2 from the tokenizer for an unclosed quote in the
    /// first token.
    static FwStmtSQL *parseStmtSQL(IServiceCtx *serviceCtx, const std::string &text);

    /// The number of handles holding the statement.
    short refCount() const { return m_refCount; }
    /// Raises the count by one. Throws IException kind 0 when it would pass
    /// 32767; the count is then unchanged.
    void incrRefCount();
    /// Lowers the count by one and returns the new count; the caller deletes
    /// the statement at 0.
    short decrRefCount();

    /// The statement's record: nothing (the contents never travel).
    void serialize(IServerTask *task) const;
    /// A new empty statement owned by the caller; reads nothing.
    static FwStmtSQL *deserialize(IServerTask *task);

private:
    int16_t m_refCount = 0; // number of handles holding the statement
};

/// One SELECT statement: select terms, FROM items and an optional WHERE
/// condition, all owned, together with the field terms that binding makes
/// for stars.
///
/// Parse errors are IException kind 2, source "src/tessary/fwstmtsql", whose
/// one argument is the tokenizer position (unsigned int) at the failure;
/// parseSelStmtSQL wraps every failure once (see there). Not copyable. One
/// thread at a time.
class TESSARY_EXPORT FwSelStmtSQL : public FwStmtSQL {
public:
    /// No terms, no FROM items, no condition.
    FwSelStmtSQL();
    /// Deletes the select terms, the FROM items, the condition and the field
    /// terms made for stars.
    ~FwSelStmtSQL() override;

    /// Reads a statement whose SELECT has been read: the select list up to
    /// FROM, the FROM list and, after WHERE, the condition; whatever follows
    /// GROUP, ORDER or UNION is not read. Returns a new statement owned by
    /// the caller. Every IException raised while reading (this statement's
    /// "FROM keyword expected", "No valid term found", "An alias expected",
    /// "Empty alias name", "This alias format is reserved by framework: " +
    /// alias, "A db object expected", "Table name occur twice: " + alias, and
    /// those of terms, conditions and FROM items) is passed on as a new
    /// IException kind 0 with an empty message, function
    /// "FwSelStmtSQL::parseSelStmtSQL", no argument values and the caught
    /// exception as its cause (other()); the statement is deleted first.
    /// Like the query-language parsers, a statement refuses more than 200
    /// nested parentheses, sub-selects, conditions and joins (kind 2
    /// "Expression nested too deeply") and more than 10000 operators,
    /// connections and joins ("Expression has too many operators"), so that
    /// no pass over the tree exhausts the stack.
    static FwSelStmtSQL *parseSelStmtSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer);

    /// The number of select terms.
    int selectTermsCount() const { return static_cast<int>(m_selectTerms.size()); }
    /// The select term at `index`. Throws std::out_of_range outside 0 to
    /// selectTermsCount() - 1.
    FwTermSQL *selectTerm(int index) const;
    /// The number of FROM items.
    int dbObjectsCount() const { return static_cast<int>(m_dbObjects.size()); }
    /// The FROM item at `index`. Throws std::out_of_range outside 0 to
    /// dbObjectsCount() - 1.
    FwDBObjectSQL *dbObject(int index) const;
    /// The WHERE condition; null without WHERE part.
    FwLogExprSQL *whereExpr() const { return m_whereExpr; }

    /// Binds the statement; `visible` holds the FROM items of the enclosing
    /// statements, outermost first (empty for a statement of its own). Each
    /// derived table of the FROM list first binds its own statement with an
    /// empty list and every FROM item is appended to `visible`; then each
    /// select term is bound (FwTermSQL::bindTerm). The WHERE and join
    /// conditions are not bound. The field terms that stars make become the
    /// statement's, also when binding fails half-way. Throws the
    /// IExceptions kind 2 of FwFieldTermSQL::bindTerm and
    /// FwStarTermSQL::bindTerm. Meant to be called once, after parsing.
    void bindTerms(std::vector<FwDBObjectSQL *> visible);

    /// Appends every table reachable from the FROM items: each item is
    /// walked with a last-in, first-out stack, a join pushing its left and
    /// then its right item (so the right one comes first); derived tables
    /// are not entered. `tables` is not cleared.
    void collectDBTableObjects(std::vector<FwDBTableSQL *> &tables) const;
    /// Appends every field term reachable from the select terms the same
    /// way, an operator term pushing its left and then its right operand;
    /// other kinds are not entered. `fieldTerms` is not cleared.
    void collectFieldTerms(std::vector<FwFieldTermSQL *> &fieldTerms) const;

protected:
    /// The select list up to FROM. Each term's cache becomes its text as
    /// written, without surrounding blanks; a field term without alias gets
    /// its name as alias. Throws "No valid term found".
    void parseSelectPart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);
    /// The FROM list. Throws "A db object expected" and "Table name occur
    /// twice: " + alias when an item already read has the new item's alias.
    void parseFromPart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);
    /// The condition after WHERE, then one token through `part`, which
    /// records a following end keyword.
    void parseWherePart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);
    /// The alias that `token` (read after a term) starts: for "AS" the
    /// tokenizer's next token, else `token`; trimmed. Throws "An alias
    /// expected", "Empty alias name" and "This alias format is reserved by
    /// framework: " + alias for '_', 'F' and two digits.
    static std::string parseTermAlias(FwTokenizer &tokenizer, const std::string &token);

private:
    /// Takes over the field terms that the stars of `term` (walking function
    /// arguments and operator operands) made and that are not yet owned.
    void adoptStarFieldTerms(FwTermSQL *term);

    std::vector<FwTermSQL *> m_selectTerms;          // owned, in text order
    std::vector<FwDBObjectSQL *> m_dbObjects;        // owned, in text order
    FwLogExprSQL *m_whereExpr = nullptr;             // owned; null without WHERE
    std::vector<FwFieldTermSQL *> m_starFieldTerms;  // owned, made by binding stars
};

/// A DELETE statement. The class exists; nothing builds it.
class TESSARY_EXPORT FwDelStmtSQL : public FwStmtSQL {
public:
    FwDelStmtSQL();
    ~FwDelStmtSQL() override;
};

/// An INSERT statement. The class exists; nothing builds it.
class TESSARY_EXPORT FwInsStmtSQL : public FwStmtSQL {
public:
    FwInsStmtSQL();
    ~FwInsStmtSQL() override;
};

/// An UPDATE statement. The class exists; nothing builds it.
class TESSARY_EXPORT FwUpdStmtSQL : public FwStmtSQL {
public:
    FwUpdStmtSQL();
    ~FwUpdStmtSQL() override;
};

/// A handle to a statement. Holding a statement raises its reference count;
/// letting it go lowers the count, and the handle that brings it to 0
/// deletes the statement. Copies share the statement.
///
/// Regular value type; the handles of one statement are used by one thread
/// at a time.
class TESSARY_EXPORT IStmtSQL {
public:
    /// An empty handle.
    IStmtSQL() = default;
    /// Holds `stmt` (may be null); throws as setStmtSQL.
    explicit IStmtSQL(FwStmtSQL *stmt);
    IStmtSQL(const IStmtSQL &other);
    IStmtSQL(IStmtSQL &&other) noexcept;
    IStmtSQL &operator=(const IStmtSQL &other);
    IStmtSQL &operator=(IStmtSQL &&other) noexcept;
    /// Lets go of the statement.
    ~IStmtSQL();

    /// Holds `stmt` (may be null) instead of the statement held so far.
    /// Nothing happens when it is the held one; otherwise the new statement's
    /// count is raised, then the old one is let go (and deleted at count 0).
    /// Throws IException kind 0 when the new count would pass 32767; the
    /// handle is then unchanged.
    void setStmtSQL(FwStmtSQL *stmt);
    /// The held statement, or null.
    FwStmtSQL *stmtSQL() const { return m_stmt; }

    bool operator==(const IStmtSQL &other) const { return m_stmt == other.m_stmt; }

private:
    FwStmtSQL *m_stmt = nullptr; // shared through the reference count
};

/// The framework's statement handle, with its stream record: one IVariant
/// int, 1 when a statement is held, else 0. The statement's contents never
/// travel: reading a 1 holds a new empty FwStmtSQL.
class TESSARY_EXPORT FwStmtSQLRef : public IStmtSQL {
public:
    using IStmtSQL::IStmtSQL;

    /// Writes the record on the task's stream. IExceptions of the stream
    /// pass through.
    void serialize(IServerTask *task) const;
    /// Reads the record from the task's stream: 1 holds a new empty
    /// statement, any other value none. IExceptions of the stream pass
    /// through.
    void deserialize(IServerTask *task);
};
