// FwLogExpr and its kinds: the boolean filter expressions of the query
// language.
//
// A filter is a tree of connections ("&&", "||"), comparisons of two terms
// and boolean terms, each node with a negate flag. Filters come from the
// where strings of scope item attributes, from the square-bracket filters of
// path steps and from the WHEN conditions of CASE terms. The parser checks
// the operand types while it reads; a tree can be evaluated on one object in
// memory, printed, copied and combined with another. The server's query
// translation reads trees through fwType, negate, FwConnExpr::left, right,
// logicalOperator, FwRelation::left, right, compare and FwTermExpr::term.
//
// Texts are short; trees have a handful of nodes. Every node owns its
// children and terms; the holder of the root owns the tree.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwObject;
class FwParseDomain;
class FwTerm;
class FwTokenizer;
class IServiceCtx;

/// The kind of a filter node; stored as a signed 32-bit value.
enum T_LOGEXPR : int32_t {
    T_CONN_EXPR = 0,     ///< FwConnExpr
    T_RELATION_EXPR = 1, ///< FwRelation
    T_TERM_EXPR = 2,     ///< FwTermExpr
};

/// The operator of a connection.
enum LOGICAL_OPERATOR : int32_t {
    LOP_OR = 0,  ///< "||"
    LOP_AND = 1, ///< "&&"
};

/// The comparison of a relation, with its text in the filter language.
enum COMPARE : int32_t {
    CMP_EQUAL = 1,         ///< "=="
    CMP_LESS = 2,          ///< "<"
    CMP_LESS_EQUAL = 3,    ///< "<="
    CMP_GREATER = 4,       ///< ">"
    CMP_GREATER_EQUAL = 5, ///< ">="
    CMP_NOT_EQUAL = 6,     ///< "!="
    CMP_LIKE = 7,          ///< "~": '*' matches any run, ASCII letters ignore case
};

/// A node of a filter expression. Abstract.
///
/// Parse errors are IException kind 2 (parse), source "src/tessary/fwlogexpr",
/// whose one argument is the tokenizer position (unsigned int) at the
/// failure; a failing parse deletes every node and term it built.
///
/// Not copyable; copies are made with clone(). Reentrant for reading: a tree
/// may be evaluated from several threads while nobody changes it.
class TESSARY_EXPORT FwLogExpr {
public:
    virtual ~FwLogExpr();
    FwLogExpr(const FwLogExpr &) = delete;
    FwLogExpr &operator=(const FwLogExpr &) = delete;

    /// The node's value on `object` (may be null: no object), inverted when
    /// negate() is set. Connections evaluate the left child first and skip
    /// the right child when the left decides ("||" on true, "&&" on false).
    /// IExceptions raised while computing a relation's terms propagate; a
    /// boolean term whose evaluation raises one counts as false.
    virtual bool evaluate(const std::shared_ptr<FwObject> &object) const = 0;
    /// A deep copy with the same negate flags, operators and comparisons,
    /// owned by the caller.
    virtual FwLogExpr *clone() const = 0;
    /// The printed form: relations "left op right", boolean terms their
    /// term, connections their children joined by "  &&  " or "  ||  ", an
    /// or-connection inside an and-connection in parentheses. A negated node
    /// prints as "!" before its boolean term, or as "!(...)" around a
    /// relation or connection, the forms the parser reads back.
    virtual std::string toString() const = 0;

    T_LOGEXPR fwType() const { return m_fwType; }
    bool negate() const { return m_negate; }
    void setNegate(bool negate) { m_negate = negate; }

    /// Reads a filter expression at the tokenizer's position and returns its
    /// root, owned by the caller; null when the text holds no expression
    /// there (an empty or all-blank text). Stops at the first character that
    /// cannot continue the expression and leaves the tokenizer there; the
    /// caller checks for trailing text. `serviceCtx` and `parseDomain` are
    /// handed on to the term parser, which resolves paths in the domain.
    ///
    /// Throws IException kind 2 "this is not an or expression", "no left
    /// expression available", "no right expression available"
    /// ("FwLogExpr::parseLogExpr"), the errors of parseLogPrimary and
    /// parseAtomExpr, and the term parser's errors unchanged; the nesting
    /// and operator limits of FwTerm::parseTerm hold for filters as well.
    static FwLogExpr *parseLogExpr(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                   FwTokenizer &tokenizer);

    /// A new and-connection (conjunction) or or-connection (disjunction) of
    /// copies of `a` and `b`; a copy of the other when one is null; null
    /// when both are. The arguments are not changed.
    static FwLogExpr *conjunction(const FwLogExpr *a, const FwLogExpr *b);
    static FwLogExpr *disjunction(const FwLogExpr *a, const FwLogExpr *b);
    /// "(a) && (b)" or "(a) || (b)"; the other string when one is empty.
    static std::string conjunction(const std::string &a, const std::string &b);
    static std::string disjunction(const std::string &a, const std::string &b);

protected:
    FwLogExpr(bool negate, T_LOGEXPR fwType);

    /// Reads one primary: an optional "!", then a parenthesised expression
    /// (read again as an arithmetic term when it is none) or an atom; with
    /// `andChains` set also the "&&" chain that follows. Null when there is
    /// nothing. Throws IException kind 2 "no closing parentheses", "missing
    /// '(' after '!'", "this is not an and expression", "no left expression
    /// is available", "no right expression available"
    /// ("FwLogExpr::parseLogPrimary").
    static FwLogExpr *parseLogPrimary(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                      FwTokenizer &tokenizer, bool andChains);
    /// Reads a comparison of two terms, or a lone boolean term. Null when no
    /// term stands there. Throws IException kind 2 "Equal character
    /// expected", "Term is not a boolean term", "right term fails", "types
    /// are incompatible", "Comparing with null values is only permitted for
    /// equality", "Comparing file fields just via LIKE allowed"
    /// ("FwLogExpr::parseAtomExpr").
    static FwLogExpr *parseAtomExpr(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                    FwTokenizer &tokenizer);

private:
    bool m_negate;      // the node's value is inverted
    T_LOGEXPR m_fwType; // the kind, fixed at construction
};

/// Two filters joined by "||" or "&&".
class TESSARY_EXPORT FwConnExpr : public FwLogExpr {
public:
    /// Takes ownership of `left` and `right` (both non-null).
    FwConnExpr(bool negate, LOGICAL_OPERATOR op, FwLogExpr *left, FwLogExpr *right);
    ~FwConnExpr() override;

    bool evaluate(const std::shared_ptr<FwObject> &object) const override;
    FwLogExpr *clone() const override;
    /// toStringLoc(nullptr).
    std::string toString() const override;

    FwLogExpr *left() const { return m_left; }
    FwLogExpr *right() const { return m_right; }
    LOGICAL_OPERATOR logicalOperator() const { return m_operator; }

protected:
    /// The printed form with `parent` the enclosing connection (null at the
    /// root). Throws IException kind 0 "Unknown logical operator" for an
    /// operator other than 0 and 1.
    std::string toStringLoc(const FwConnExpr *parent) const;

private:
    LOGICAL_OPERATOR m_operator; // 0 or, 1 and
    FwLogExpr *m_left;           // owned
    FwLogExpr *m_right;          // owned
};

/// A comparison of two terms.
class TESSARY_EXPORT FwRelation : public FwLogExpr {
public:
    /// Takes ownership of `left` and `right` (both non-null).
    FwRelation(bool negate, FwTerm *left, FwTerm *right, COMPARE compare);
    ~FwRelation() override;

    /// The left and then the right term's value on `object`, compared with
    /// the value type's operators ("~" is IVariantEx::like with the right
    /// value as pattern); a comparison code outside 1 to 7 gives false.
    bool evaluate(const std::shared_ptr<FwObject> &object) const override;
    FwLogExpr *clone() const override;
    std::string toString() const override;

    FwTerm *left() const { return m_left; }
    FwTerm *right() const { return m_right; }
    COMPARE compare() const { return m_compare; }
    void setCompare(COMPARE compare) { m_compare = compare; }
    /// Deletes the current term and takes ownership of `left`.
    void setLeft(FwTerm *left);
    /// Deletes the current term and takes ownership of `right`.
    void setRight(FwTerm *right);

    /// The text of a comparison code ("==", "<", ...); empty outside 1 to 7.
    static const char *compareText(COMPARE compare);

private:
    FwTerm *m_left;     // owned
    FwTerm *m_right;    // owned
    COMPARE m_compare;  // 1 to 7
};

/// A boolean term used as a filter.
class TESSARY_EXPORT FwTermExpr : public FwLogExpr {
public:
    /// Takes ownership of `term` (non-null).
    FwTermExpr(bool negate, FwTerm *term);
    ~FwTermExpr() override;

    /// The term's value as a bool; false when its evaluation raises an
    /// IException.
    bool evaluate(const std::shared_ptr<FwObject> &object) const override;
    FwLogExpr *clone() const override;
    std::string toString() const override;

    FwTerm *term() const { return m_term; }

private:
    FwTerm *m_term; // owned
};
