// FwLogExprSQL and its kinds: the conditions of the SQL statement model (the
// WHERE part of a statement and the ON condition of a join).
//
// Grammar, keywords without regard to case:
//   condition := primary (OR primary)*
//   primary   := [NOT] [EXISTS] ('(' condition ')' | relation) (AND primary)*
//                (an AND chain binds tighter than OR; the operands of an
//                AND chain carry no AND chain of their own)
//   relation  := term ('=' | '<' | '<=' | '<>' | '>' | '>=' | '!=') term
// A '(' that does not enclose a whole condition opens a term: "(a + b) = 3"
// is read by going back to the '(' and reading a relation.
#pragma once

#include "tessary/query/fwlogexpr.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <vector>

class FwSelStmtSQL;
class FwTermSQL;
class FwTokenizerPartSQL;
class IServiceCtx;

/// The kind of an SQL condition; stored as a signed 32-bit value.
enum T_LOGEXPRSQL : int32_t {
    T_CONN_EXPRSQL = 0,     ///< FwConnExprSQL
    T_RELATION_EXPRSQL = 1, ///< FwRelationSQL
    T_EXISTS_EXPRSQL = 2,   ///< FwExistsSQL
};

/// A node of an SQL condition. Abstract (constructed only through its
/// kinds).
///
/// Parse errors are IException kind 2 (parse), source
/// "src/tessary/fwlogexprsql", whose one argument is the tokenizer position
/// (unsigned int) at the failure. A failing parse deletes every node and
/// term it built.
///
/// Every node owns its children and terms. Not copyable. One thread at a
/// time.
class TESSARY_EXPORT FwLogExprSQL {
public:
    virtual ~FwLogExprSQL();
    FwLogExprSQL(const FwLogExprSQL &) = delete;
    FwLogExprSQL &operator=(const FwLogExprSQL &) = delete;

    /// Reads a condition through `part` (its tokenizer). Returns a new
    /// condition owned by the caller, or null when none stands there (an
    /// EXISTS before '('). Throws IException kind 2 "no left expression
    /// available", "no right expression available" and those of the
    /// primaries and relations; the term parser's IExceptions pass through.
    static FwLogExprSQL *parseLogExprSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);

    T_LOGEXPRSQL fwType() const { return m_fwType; }
    /// The node's value is inverted.
    bool negate() const { return m_negate; }
    void setNegate(bool negate) { m_negate = negate; }

protected:
    FwLogExprSQL(bool negate, T_LOGEXPRSQL fwType);

    /// One operand of OR: an optional NOT (which inverts the operand's flag)
    /// and EXISTS, a parenthesised condition or a relation, and, when
    /// `allowAnd` is set, the AND chain that follows. A primary that starts
    /// with EXISTS followed by '(' gives null and consumes nothing more.
    /// Throws IException kind 2 "no closing parentheses", "no left
    /// expression is available", "no right expression available".
    static FwLogExprSQL *parseLogPrimarySQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part, bool allowAnd);
    /// A relation: a term, a comparison operator and a term. Throws
    /// IException kind 2 "Valid term expected", "Equal character expected"
    /// ('!' without '='), "Invalid expression" (no operator), "right term
    /// fails".
    static FwLogExprSQL *parseAtomExprSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);

private:
    bool m_negate;
    T_LOGEXPRSQL m_fwType;
};

/// Two conditions joined by OR or AND.
class TESSARY_EXPORT FwConnExprSQL : public FwLogExprSQL {
public:
    /// Takes ownership of both children.
    FwConnExprSQL(bool negate, LOGICAL_OPERATOR logicalOperator, FwLogExprSQL *left, FwLogExprSQL *right);
    /// Deletes both children.
    ~FwConnExprSQL() override;

    FwLogExprSQL *left() const { return m_left; }
    FwLogExprSQL *right() const { return m_right; }
    LOGICAL_OPERATOR logicalOperator() const { return m_logicalOperator; }
    void setLogicalOperator(LOGICAL_OPERATOR logicalOperator) { m_logicalOperator = logicalOperator; }

private:
    LOGICAL_OPERATOR m_logicalOperator;
    FwLogExprSQL *m_left;  // owned
    FwLogExprSQL *m_right; // owned
};

/// A comparison of two terms. The grammar gives the codes 1 to 6, never 7.
class TESSARY_EXPORT FwRelationSQL : public FwLogExprSQL {
public:
    /// Takes ownership of both terms.
    FwRelationSQL(bool negate, FwTermSQL *left, FwTermSQL *right, COMPARE compare);
    /// Deletes both terms.
    ~FwRelationSQL() override;

    FwTermSQL *left() const { return m_left; }
    FwTermSQL *right() const { return m_right; }
    COMPARE compare() const { return m_compare; }
    /// Replace a term, taking ownership of the new one and deleting the one
    /// replaced (nothing happens when it is the same term).
    void setLeft(FwTermSQL *left);
    void setRight(FwTermSQL *right);
    void setCompare(COMPARE compare) { m_compare = compare; }

private:
    FwTermSQL *m_left;  // owned
    FwTermSQL *m_right; // owned
    COMPARE m_compare;
};

/// An EXISTS condition over a sub-select, with the terms it compares. The
/// kind exists; no parser builds it.
class TESSARY_EXPORT FwExistsSQL : public FwLogExprSQL {
public:
    /// Not negated, no statement, no terms.
    FwExistsSQL();
    /// Deletes the statement and the terms.
    ~FwExistsSQL() override;

    FwSelStmtSQL *selStmtSQL() const { return m_selStmt; }
    /// Takes ownership of `selStmt`, deleting the statement held before
    /// (nothing happens when it is the same).
    void setSelStmtSQL(FwSelStmtSQL *selStmt);
    /// The terms in order; owned.
    const std::vector<FwTermSQL *> &terms() const { return m_terms; }
    /// Appends `term` and takes ownership of it.
    void addTerm(FwTermSQL *term);

private:
    FwSelStmtSQL *m_selStmt = nullptr; // owned
    std::vector<FwTermSQL *> m_terms;  // owned
};
