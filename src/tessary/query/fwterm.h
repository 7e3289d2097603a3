// FwTerm and its kinds: the value expressions of the query language.
//
// A term is a literal, an arithmetic combination of numeric terms, a CASE
// selection, the function CONCAT, or a path over the object graph (FwPathTerm,
// in fwpathterm.h). Terms are the select and order-by terms of scope items,
// the operands of filter comparisons and the arguments of method steps. The
// parser checks the value types while it reads; a parsed term can be
// evaluated on one object in memory, printed and copied. The server's query
// translation walks the same trees through fwType, FwOperatorTerm::Operator,
// left and right.
//
// Texts are short (a select list, a where clause); trees have a handful of
// nodes. Every node owns the terms and filter expressions it points to.
//
// The term parser reads paths through FwPathTerm (fwpathterm.h), which derives
// from FwTerm with fwType T_PATH_TERM and provides:
//   static FwPathTerm *FwPathTerm::parsePathTerm(IServiceCtx *serviceCtx,
//       FwTokenizer &tokenizer, FwQToken &token, FwParseDomain *parseDomain);
//   bool FwPathTerm::setValue(const std::shared_ptr<FwObject> &object,
//       const IVariantEx &value) const;
//   std::shared_ptr<IAttrHistList> FwPathTerm::attrHistList(
//       const std::shared_ptr<FwObject> &object) const;
#pragma once

#include "tessary/query/iterm.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FwDecl;
class FwLogExpr;
class FwObject;
class FwParseDomain;
class FwQToken;
class FwTokenizer;
class IServiceCtx;

/// The kind of a term; stored as a signed 32-bit value.
enum T_TERM : int32_t {
    T_LITERAL_TERM = 0,  ///< FwLiteralTerm
    T_OPERATOR_TERM = 1, ///< FwOperatorTerm
    T_PATH_TERM = 2,     ///< FwPathTerm
    T_CASE_TERM = 3,     ///< FwCaseTerm
    T_FUNCTION_TERM = 4, ///< FwFunctionTerm
};

/// The arithmetic operator of an operator term; 0 and 1 are not used.
enum OPERATOR : int32_t {
    OP_PLUS = 2,   ///< "+"
    OP_MINUS = 3,  ///< "-"
    OP_MULT = 4,   ///< "*"
    OP_DIVIDE = 5, ///< "/"
};

/// A parsed term. Abstract; constructed only through its kinds.
///
/// Parse errors are IException kind 2 (parse), source "src/tessary/fwterm",
/// whose one argument is the tokenizer position (unsigned int) at the
/// failure; a failing parse deletes everything it built. Evaluation never
/// fails on missing data: null operands, division by zero and paths that
/// find nothing give the null value.
///
/// Not copyable; copies are made with clone(). Reentrant for reading: a term
/// may be evaluated from several threads while nobody changes it.
class TESSARY_EXPORT FwTerm : public ITerm {
public:
    ~FwTerm() override;
    FwTerm(const FwTerm &) = delete;
    FwTerm &operator=(const FwTerm &) = delete;

    // ITerm
    const std::string &name() const override { return m_name; }
    const std::string &alias() const override { return m_alias; }
    const std::string &displayName() const override;
    unsigned char type() const override = 0;
    /// False unless a kind says otherwise (paths ending in a field).
    bool changeable() const override;
    IFieldPerm termPerm() const override { return m_termPerm; }
    void setTermPerm(IFieldPerm termPerm) override { m_termPerm = termPerm; }

    using ITerm::value;
    /// The term's value on `object` (may be null: no object). Missing data
    /// gives the null value; IExceptions raised by the evaluation of a
    /// filter inside the term propagate.
    virtual IVariantEx value(const std::shared_ptr<FwObject> &object) const = 0;
    /// The same value as value(object), without a copy where the value is
    /// stored in the term or in `object` (a literal, a field of the object
    /// itself); otherwise the value is stored in `scratch` and that is
    /// returned. Valid while the term, the object and `scratch` are unchanged.
    virtual const IVariantEx &valueRef(const std::shared_ptr<FwObject> &object, IVariantEx &scratch) const
    {
        scratch = value(object);
        return scratch;
    }
    /// A new term of the same kind and structure, owned by the caller. Name,
    /// alias and term permission of the copy are empty or 0.
    virtual FwTerm *clone() const = 0;
    /// The printed form (see each kind).
    virtual std::string toString() const = 0;
    /// The declaration the term's values follow; null for literal, operator,
    /// case and function terms.
    virtual FwDecl *decl() const;

    T_TERM fwType() const { return m_fwType; }
    void setName(const std::string &name) { m_name = name; }
    void setAlias(const std::string &alias) { m_alias = alias; }
    /// True when type() is numeric (1 short to 5 double).
    bool isNumeric() const { return isNumericType(type()); }
    /// True for the numeric type codes 1 to 5.
    static bool isNumericType(unsigned char type) { return type >= 1 && type <= 5; }

    /// How well the term fits the declared method parameter `decl`: -1 when
    /// it does not (the declared value type is narrower than type(), or
    /// `decl` is null), otherwise the declared type minus type() (0 for the
    /// same type).
    int compWith(const FwDecl *decl) const;

    /// value(), with texts in upper case: a string or file-info value
    /// becomes a string value holding the upper-case (ASCII) form of its
    /// text; any other value is returned as it is. For case-insensitive
    /// sorting. IExceptions of the evaluation propagate.
    IVariantEx valueToUpper(const std::shared_ptr<FwObject> &object) const;

    /// Reads a whole term (sums and differences of products) at the
    /// tokenizer's position and returns it, owned by the caller; null when
    /// the text holds no term there (nothing is consumed then but white
    /// space and a token that turned out to be nothing). Stops at the first
    /// character that cannot continue the term. `serviceCtx` is handed on to
    /// the path and filter parsers; `parseDomain` resolves the names of paths
    /// and must be given whenever the text may contain a path.
    ///
    /// Throws IException kind 2 "Left term expected", "Right term expected",
    /// "Term types must be numeric" ("FwTerm::parseTerm"), the errors of
    /// parsePrimary and of the kinds' parsers, and the errors of the
    /// tokenizer, path parser and filter parser unchanged. Also kind 2
    /// "Expression nested too deeply" beyond 200 nested parentheses, CASE
    /// terms, calls and filters, and "Expression has too many operators"
    /// beyond 10000 operators and connections in one parse, so that no
    /// later pass over the tree can exhaust the stack.
    static FwTerm *parseTerm(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                             FwParseDomain *parseDomain);

protected:
    explicit FwTerm(T_TERM fwType);

    /// Reads one operand: an optional "+", an optional "-", then a
    /// parenthesised term, a function call, a CASE term, a literal or a path;
    /// with `products` set also the "*" and "/" products that follow it.
    /// Null when there is no operand. Throws IException kind 2 "Left term
    /// not found", "Closing parentheses expected", "Term types must be
    /// numeric", "Left term expected", "Right term expected"
    /// ("FwTerm::parsePrimary").
    static FwTerm *parsePrimary(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                FwParseDomain *parseDomain, bool products);

private:
    T_TERM m_fwType;             // the kind, fixed at construction
    std::string m_name;          // set by the owner; empty at first
    std::string m_alias;         // set by the owner; empty at first
    IFieldPerm m_termPerm = IFP_NONE; // computed by the owner; 0 at first
};

/// A literal: null, true, false, a number, a character, a string, a date,
/// time or date-time, or a file name.
class TESSARY_EXPORT FwLiteralTerm : public FwTerm {
public:
    /// A literal holding a copy of `value`.
    explicit FwLiteralTerm(const IVariantEx &value);
    ~FwLiteralTerm() override;

    /// The value's type code; for a list the type of its first element, 15
    /// for an empty list.
    unsigned char type() const override;
    using FwTerm::value;
    /// A copy of the literal's value, whatever the object.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const override;
    /// The literal's value.
    const IVariantEx &value() const { return m_value; }
    const IVariantEx &valueRef(const std::shared_ptr<FwObject> &, IVariantEx &) const override { return m_value; }
    FwTerm *clone() const override;
    /// The value's text. Floating numbers print locale-independently in the
    /// shortest plain decimal form that reads back to the same value, always
    /// with a decimal point ("2.5", "3.0", "-0.001"); strings, characters,
    /// dates and file names print their bare text without quotes or prefix.
    std::string toString() const override;

    /// Reads a literal from `token`, the qualified token parsePrimary has
    /// read, continuing on `tokenizer` for numbers with a fraction and for
    /// the D"..." and F"..." forms. Null when the token is no literal. Texts
    /// are read in the character set of the base library's configuration.
    /// An integer becomes an int when it fits, else an int64; a number with
    /// a fraction a double. Throws IException kind 2 "Number literal out of
    /// range: " + text for a number neither type holds (or a double too
    /// large or too small), "Single character expected: " + token,
    /// "Valid Date, Time or DateTime object expected: " + text, "This token
    /// is not a valid IFileInfo object: " + token
    /// ("FwLiteralTerm::parseLiteralTerm"), tokenizer errors, and
    /// IFileInfo::Create's kind 0 when no file-info implementation is
    /// installed.
    static FwTerm *parseLiteralTerm(FwTokenizer &tokenizer, FwQToken &token);

protected:
    /// parseLiteralTerm for the given character set (0 single-byte, 1
    /// UTF-8; any other value admits no character or string literal).
    static FwTerm *parseLiteralTerm(FwTokenizer &tokenizer, FwQToken &token, int characterSet);

private:
    friend class FwTerm;

    /// Negates a numeric literal in place: an int keeps its type, any other
    /// numeric value becomes the double of opposite sign.
    void negate();

    IVariantEx m_value; // the literal's value
};

/// An arithmetic operator applied to two numeric terms.
class TESSARY_EXPORT FwOperatorTerm : public FwTerm {
public:
    /// Takes ownership of `left` and `right` (both non-null); the result type
    /// is the larger of their type codes.
    FwOperatorTerm(OPERATOR op, FwTerm *left, FwTerm *right);
    ~FwOperatorTerm() override;

    /// The result type fixed at construction.
    unsigned char type() const override { return m_resultType; }
    using FwTerm::value;
    /// Null when either operand's value is null or a divisor is 0; integer
    /// values compute in 64-bit integer arithmetic (division truncates
    /// toward zero, overflow wraps), values with a float or double in double
    /// arithmetic; a value that is not numeric counts as 0. The result is
    /// converted to the result type.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const override;
    FwTerm *clone() const override;
    /// Left text, blank, operator, blank, right text, with the parentheses
    /// the precedence needs ("(1 + 2) * 3", "a - (b + c)", "a * (b / c)").
    /// Throws IException kind 0 "unknown Operator" for an operator outside 2
    /// to 5 ("FwOperatorTerm::toStringLoc").
    std::string toString() const override;

    OPERATOR Operator() const { return m_operator; }
    FwTerm *left() const { return m_left; }
    FwTerm *right() const { return m_right; }

    /// Appends to `terms` the operands of this term that are not operator
    /// terms themselves, descending through nested operator terms, in
    /// left-to-right order. The terms stay owned by this tree.
    void collectTermsOperatorCall(fwvector<FwTerm *, int64_t> &terms) const;

protected:
    /// The printed form with `parent` the enclosing operator term (null at
    /// the top).
    std::string toStringLoc(const FwOperatorTerm *parent) const;

private:
    OPERATOR m_operator;        // 2 to 5
    FwTerm *m_left;             // owned
    FwTerm *m_right;            // owned
    unsigned char m_resultType; // the larger of the operands' types
};

/// CASE WHEN condition THEN term ... [ELSE term] END.
class TESSARY_EXPORT FwCaseTerm : public FwTerm {
public:
    /// One WHEN branch; both pointers owned by the case term.
    struct Case {
        FwLogExpr *condition; ///< the WHEN condition
        FwTerm *result;       ///< the THEN term
    };

    /// No cases, no ELSE term.
    FwCaseTerm();
    ~FwCaseTerm() override;

    /// The first case's result type; 0 without cases.
    unsigned char type() const override;
    using FwTerm::value;
    /// The result of the first case whose condition holds on `object`, else
    /// the ELSE term's value, else (no ELSE) the null value. IExceptions of
    /// the conditions' relations propagate.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const override;
    FwTerm *clone() const override;
    /// "CASE WHEN <condition> THEN <result> ... ELSE <else> END"; without an
    /// ELSE term the " ELSE ..." part is left out.
    std::string toString() const override;

    int count() const { return static_cast<int>(m_cases.size()); }
    /// The case at `index`, 0 to count() - 1.
    const Case &caseAt(int index) const { return m_cases[static_cast<size_t>(index)]; }
    /// The ELSE term; null when there is none.
    FwTerm *caseElse() const { return m_caseElse; }

    /// Appends a case; takes ownership of both (non-null) pointers.
    void addCase(FwLogExpr *condition, FwTerm *result);
    /// Replaces the ELSE term (deleting the previous one); takes ownership;
    /// null removes it.
    void setCaseElse(FwTerm *caseElse);

    /// Reads the rest of a CASE term when `token` is CASE (any letter case);
    /// null otherwise. Throws IException kind 2 "Missing END at case term",
    /// "WHEN case was not expeced after ELSE case", "No valid case condition
    /// found", "Keyword THEN expected", "No valid case term found", "No valid
    /// else term found", "No cases found", "Case types do not match"
    /// ("FwCaseTerm::parseCaseTerm"); errors of the term and filter parsers
    /// pass through.
    static FwTerm *parseCaseTerm(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                 FwTokenizer &tokenizer, FwQToken &token);

private:
    std::vector<Case> m_cases; // the WHEN branches in text order
    FwTerm *m_caseElse = nullptr; // owned; null without ELSE
};

/// A function call; CONCAT (code 0) is the only function.
class TESSARY_EXPORT FwFunctionTerm : public FwTerm {
public:
    /// No parameters, function code 0.
    FwFunctionTerm();
    ~FwFunctionTerm() override;

    /// 9 (string).
    unsigned char type() const override;
    using FwTerm::value;
    /// Code 0: the texts of the parameters' values concatenated, as a
    /// string; any other code: null.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const override;
    FwTerm *clone() const override;
    /// The parameters' texts joined with " # ".
    std::string toString() const override;

    int count() const { return static_cast<int>(m_params.size()); }
    /// The parameter at `index`, 0 to count() - 1.
    FwTerm *paramAt(int index) const { return m_params[static_cast<size_t>(index)]; }
    /// Appends a parameter; takes ownership.
    void addParam(FwTerm *param);
    int functionCode() const { return m_functionCode; }

    /// Reads the parameter list of a function call after its "(" (the ")"
    /// is left to the caller). Throws IException kind 2 "Unknown function "
    /// + token when `token` is not CONCAT (any letter case), and "Function
    /// parameter expected" when a parameter is empty
    /// ("FwFunctionTerm::parseFunctionTerm"); errors of the term parser pass
    /// through.
    static FwTerm *parseFunctionTerm(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                     FwTokenizer &tokenizer, FwQToken &token);

private:
    std::vector<FwTerm *> m_params; // owned, in order
    int m_functionCode = 0;          // 0: CONCAT
};
