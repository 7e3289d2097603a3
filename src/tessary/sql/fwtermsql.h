// FwTermSQL and its kinds: the terms of the SQL statement model (select
// terms, operands of conditions, function arguments), their grammar and
// their binding to the FROM items of a statement.
//
// Statements are short texts typed against the schema's class and
// association names; a term tree has a handful of nodes. Parsing builds the
// tree; binding (once, after parsing) resolves field names to schema fields
// and expands stars into field terms.
//
// Grammar, read from an FwTokenizer:
//   term     := product (('+' | '-') product)*
//   product  := signed (('*' | '/') signed)*
//   signed   := ['+' | '-'] atom
//   atom     := '(' term ')' | '(' SELECT statement ')' | null | number
//             | 'quoted literal' | [qualifier '.'] name ['(' arguments ')']
//             | [qualifier '.'] '*'
// A qualifier and a name are qualified names ("Pkg::Class"); a number is
// an integer or, with a '.', a double; a single-quoted text that reads as a
// date, time or date-time is one, any other is a string.
#pragma once

#include "tessary/query/fwterm.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwDBObjectSQL;
class FwField;
class FwFieldTermSQL;
class FwQToken;
class FwSelStmtSQL;
class FwTokenizer;
class IServiceCtx;

/// The kind of an SQL term; stored as a signed 32-bit value.
enum T_TERMSQL : int32_t {
    T_FIELD_TERMSQL = 0,     ///< FwFieldTermSQL
    T_STAR_TERMSQL = 1,      ///< FwStarTermSQL
    T_FUNCTION_TERMSQL = 2,  ///< FwFunctionTermSQL
    T_CASEWHEN_TERMSQL = 3,  ///< FwCaseWhenTermSQL
    T_SUBSELECT_TERMSQL = 4, ///< FwSubSelectTermSQL
    T_LITERAL_TERMSQL = 5,   ///< FwLiteralTermSQL
    T_OPERATOR_TERMSQL = 6,  ///< FwOperatorTermSQL
};

/// A term of an SQL statement. Abstract.
///
/// Parse errors are IException kind 2 (parse), source "src/tessary/fwtermsql",
/// whose one argument is the tokenizer position (unsigned int) at the
/// failure; binding errors are kind 2 with the one argument 0 (int). A
/// failing parse deletes every term it built.
///
/// Every term owns the terms and statements it points to; the lists of field
/// terms (referencing field terms, the fields of a star) only point. Not
/// copyable. One thread at a time.
class TESSARY_EXPORT FwTermSQL {
public:
    virtual ~FwTermSQL();
    FwTermSQL(const FwTermSQL &) = delete;
    FwTermSQL &operator=(const FwTermSQL &) = delete;

    /// Binds the term to the FROM items. `visible` holds the FROM items of
    /// this and the enclosing statements, outermost first; `own` the
    /// statement's own FROM items. Throws IException kind 2 as each kind
    /// documents.
    virtual void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) = 0;

    /// Reads a term: primaries joined by '+' and '-' (operators 2 and 3, to
    /// the left). Returns a new term owned by the caller; where no term
    /// stands (a delimiter or the end of the text) the result is a field
    /// term with an empty name, so the result is never null. Throws
    /// IException kind 2 ("Left term expected", "Right term expected" and
    /// those of the primaries) and kind 0 "term is not available" from
    /// function arguments; a sub-select raises what
    /// FwSelStmtSQL::parseSelStmtSQL raises.
    static FwTermSQL *parseTermSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer);

    /// The alias; empty after construction.
    const std::string &alias() const { return m_alias; }
    void setAlias(const std::string &alias) { m_alias = alias; }
    /// The term's text as written (set for select terms); empty after
    /// construction.
    const std::string &cache() const { return m_cache; }
    void setCache(const std::string &cache) { m_cache = cache; }
    T_TERMSQL fwType() const { return m_fwType; }
    /// Field terms of an enclosing statement that stand for this term (made
    /// or bound through a derived table); not owned.
    const std::vector<FwFieldTermSQL *> &referencingFieldTerms() const { return m_referencingFieldTerms; }
    /// Appends `fieldTerm` to the referencing field terms.
    void registerFieldTermSQL(FwFieldTermSQL *fieldTerm);

protected:
    explicit FwTermSQL(T_TERMSQL fwType);

    /// Reads a field, star or function term whose first qualified name `token`
    /// has been read: a '.' makes `token` the qualifier and reads the name;
    /// an empty name before '*' gives a star term, a name before '(' a
    /// function term, anything else a field term without field. Throws
    /// IException kind 2 "A valid qualifier was expected" (empty token before
    /// '.') and "Closing parentheses excepted )".
    static FwTermSQL *parsePathTermSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer, const FwQToken &token);

private:
    /// One operand with its sign and, when `allowMulDiv` is set, the
    /// products and quotients that follow it. Never null.
    static FwTermSQL *parsePrimarySQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer, bool allowMulDiv);

    std::string m_alias;
    std::string m_cache;
    std::vector<FwFieldTermSQL *> m_referencingFieldTerms; // not owned
    T_TERMSQL m_fwType;
};

/// A field named by a name, optionally behind a qualifier (a FROM alias);
/// bound to its schema field by bindTerm. A name may carry a cast prefix
/// ("Sub::field") that selects a descendant or ancestor class of the table.
class TESSARY_EXPORT FwFieldTermSQL : public FwTermSQL {
public:
    FwFieldTermSQL(const std::string &qualifier, const std::string &name);
    ~FwFieldTermSQL() override;

    /// With a qualifier: the first visible item, from the outermost, that
    /// has an item of that alias (FwDBObjectSQL::getDBObjectByAlias) binds
    /// the term through that item; none throws "Table " + qualifier +
    /// " not found". Without: every visible item in order is asked. Then no
    /// match throws "Field not found: " + name and more than one "Field found
    /// more than one: " + name. Each matching table registers the term.
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    const std::string &name() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    const std::string &qualifier() const { return m_qualifier; }
    void setQualifier(const std::string &qualifier) { m_qualifier = qualifier; }
    /// The bound field; null until bound (and for fields of derived tables
    /// and associations that have none of that name). Not owned.
    FwField *fwField() const { return m_fwField; }
    void setFwField(FwField *field) { m_fwField = field; }

private:
    std::string m_qualifier;
    std::string m_name;
    FwField *m_fwField = nullptr; // not owned
};

/// "*" or qualifier ".*": stands for every field of the FROM items.
class TESSARY_EXPORT FwStarTermSQL : public FwTermSQL {
public:
    explicit FwStarTermSQL(const std::string &qualifier);
    ~FwStarTermSQL() override;

    /// With a qualifier: the visible items are searched from the innermost
    /// (last) to the outermost for an item of that alias, which makes the
    /// field terms (FwDBObjectSQL::createTermsForDBObject); none throws
    /// "Table with Qualifier \"" + qualifier + "\"  not found ". Without:
    /// each of the statement's own FROM items in order makes field terms
    /// with an empty qualifier. The field terms are appended to fieldTerms().
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    const std::string &qualifier() const { return m_qualifier; }
    /// The field terms binding made, in order. Not owned by the star: the
    /// statement whose select list holds the star deletes them.
    const std::vector<FwFieldTermSQL *> &fieldTerms() const { return m_fieldTerms; }

private:
    std::string m_qualifier;
    std::vector<FwFieldTermSQL *> m_fieldTerms; // not owned
};

/// A function call: a name followed by its arguments in parentheses.
class TESSARY_EXPORT FwFunctionTermSQL : public FwTermSQL {
public:
    /// A call of `name` without arguments.
    explicit FwFunctionTermSQL(const std::string &name);
    /// Deletes the arguments.
    ~FwFunctionTermSQL() override;

    /// Binds the arguments in order.
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    /// The name as written: the name, or qualifier "." name.
    const std::string &name() const { return m_name; }
    /// The arguments in order; owned.
    const std::vector<FwTermSQL *> &arguments() const { return m_arguments; }
    /// Appends `argument` and takes ownership of it.
    void addArgument(FwTermSQL *argument);

    /// Reads the arguments after the '(' (not the ')'): terms separated by
    /// ','. Nothing readable before the ')' (an empty field term) means no
    /// arguments; after a ',' it throws IException kind 0 "term is not
    /// available" without argument values. Other IExceptions of the term
    /// parser pass through. Arguments read so far stay with the function.
    void parseArguments(IServiceCtx *serviceCtx, FwTokenizer &tokenizer);

private:
    std::string m_name;
    std::vector<FwTermSQL *> m_arguments; // owned
};

/// A CASE WHEN term. The kind exists; no grammar builds it and binding does
/// nothing.
class TESSARY_EXPORT FwCaseWhenTermSQL : public FwTermSQL {
public:
    FwCaseWhenTermSQL();
    ~FwCaseWhenTermSQL() override;
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;
};

/// "(" SELECT ... ")": a statement used as a term.
class TESSARY_EXPORT FwSubSelectTermSQL : public FwTermSQL {
public:
    /// Takes ownership of `selStmt`.
    explicit FwSubSelectTermSQL(FwSelStmtSQL *selStmt);
    /// Deletes the statement.
    ~FwSubSelectTermSQL() override;

    /// Binds the statement with a copy of the visible items
    /// (FwSelStmtSQL::bindTerms).
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    FwSelStmtSQL *selStmtSQL() const { return m_selStmt; }

private:
    FwSelStmtSQL *m_selStmt; // owned
};

/// A constant: integer, double, date, time, date-time, string or null (the
/// empty value).
class TESSARY_EXPORT FwLiteralTermSQL : public FwTermSQL {
public:
    explicit FwLiteralTermSQL(const IVariantEx &value);
    ~FwLiteralTermSQL() override;

    /// Does nothing.
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    const IVariantEx &value() const { return m_value; }
    void setValue(const IVariantEx &value) { m_value = value; }

    /// The literal that the first name of `token` (already read) starts,
    /// or null when it starts none: a name beginning with a digit is an
    /// integer (an int when it fits, else an int64), or a double when a '.'
    /// follows directly (the '.' and the next token are then consumed); a
    /// name beginning with a single quote is, without its quotes, a date
    /// "yyyy-MM-dd", a time "hh:mm:ss" or "hh:mm:ss.SSS", a date-time
    /// "yyyy-MM-dd hh:mm:ss" or "yyyy-MM-dd hh:mm:ss.SSS" (local time), tried
    /// in this order, or else a string. Throws IException kind 2 "Number
    /// literal out of range: " + text for a number neither type holds;
    /// IExceptions of the tokenizer pass through.
    static FwLiteralTermSQL *parseLiteralTermSQL(FwTokenizer &tokenizer, const FwQToken &token);

private:
    IVariantEx m_value;
};

/// An arithmetic combination of two terms.
class TESSARY_EXPORT FwOperatorTermSQL : public FwTermSQL {
public:
    /// Takes ownership of both operands.
    FwOperatorTermSQL(OPERATOR op, FwTermSQL *left, FwTermSQL *right);
    /// Deletes both operands.
    ~FwOperatorTermSQL() override;

    /// Binds the left, then the right operand.
    void bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own) override;

    OPERATOR op() const { return m_op; }
    FwTermSQL *left() const { return m_left; }
    FwTermSQL *right() const { return m_right; }

private:
    OPERATOR m_op;
    FwTermSQL *m_left;  // owned
    FwTermSQL *m_right; // owned
};
