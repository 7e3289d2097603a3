/*
 * Parses the terms of a SELECT into a tree and binds the names in it to FROM items. parseTermSQL
 * joins operands with plus and minus; parsePrimarySQL reads one operand with its sign and any
 * products, and hands names, stars and function calls to parsePathTermSQL. Brackets and arguments
 * lead back to parseTermSQL, so the call depth follows the nesting of the text. Binding then runs
 * down the finished tree: operators and functions pass it on to their children, a field must match
 * exactly once, and a star expands into new field terms that the enclosing statement takes over.
 */
#include "tessary/sql/fwtermsql.h"

#include "tessary/sql/fwdbobjectsql.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/sql/fwstmtsql.h"
#include "tessary/core/fwparselimits_p.h"
#include "tessary/core/fwtokenizer.h"

#include "cmtext.h"
#include "idatetime.h"
#include "iexception.h"

#include <memory>

namespace {

const char *const SOURCE = "src/tessary/fwtermsql";

[[noreturn]] void parseError(const FwTokenizer &tokenizer, int line, const char *function,
                             const std::string &message)
{
    throw IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(tokenizer.pos())});
}

// Binding has no tokenizer at hand, so the argument that carries a position in parse errors is a
// plain 0 here.
[[noreturn]] void bindError(int line, const char *function, const std::string &message)
{
    throw IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(0)});
}

/// True for a field term that the parser made where no term stands.
bool isEmptyTerm(const FwTermSQL *term)
{
    // In "f()" the parser meets the closing bracket where a term could stand and returns a field
    // term with neither name nor qualifier. A star is a type of its own, so the argument of
    // "count(*)" is not taken for empty.
    if (!term)
        return true;
    if (term->fwType() != T_FIELD_TERMSQL)
        return false;
    auto *field = static_cast<const FwFieldTermSQL *>(term);
    return field->name().empty() && field->qualifier().empty();
}

/// `value` negated: an integer keeps its width, anything else becomes the
/// double of its value times -1.
IVariantEx negated(const IVariantEx &value)
{
    // The width was chosen from the digits before the sign was applied: "-2147483648" is read as
    // an int64 and stays one. The unsigned subtraction wraps where a signed negation of the lowest
    // value would overflow.
    switch (value.type()) {
    case IV_SHORT:
        return IVariantEx(static_cast<short>(-value.toShort()));
    case IV_INT:
        return IVariantEx(static_cast<int>(0u - static_cast<unsigned int>(value.toInt())));
    case IV_INT64:
        return IVariantEx(static_cast<long long>(0ull - static_cast<unsigned long long>(value.toInt64())));
    default:
        return IVariantEx(value.toDouble() * -1.0);
    }
}

/// Replaces `left` by an operator term over it and `right`; the operands
/// stay owned by their holders until the new term has been allocated.
void combine(OPERATOR op, std::unique_ptr<FwTermSQL> &left, std::unique_ptr<FwTermSQL> &right)
{
    auto *term = new FwOperatorTermSQL(op, left.get(), right.get());
    // Both pointers must let go before the reset below, which would otherwise delete the left
    // operand that the new term now owns.
    left.release();
    right.release();
    left.reset(term);
}

} // namespace

// ---------------------------------------------------------------- FwTermSQL

FwTermSQL::FwTermSQL(T_TERMSQL fwType) : m_fwType(fwType) {}

FwTermSQL::~FwTermSQL() = default;

void FwTermSQL::registerFieldTermSQL(FwFieldTermSQL *fieldTerm)
{
    // Only the pointer is noted, and a repeated call notes it again.
    m_referencingFieldTerms.push_back(fieldTerm);
}

// Each new operator takes everything read so far as its left side, so "a - b - c" becomes (a - b)
// - c. In "1 + 2 * 3" the right operand comes back from parsePrimarySQL already as 2 * 3, which
// gives products their precedence.
FwTermSQL *FwTermSQL::parseTermSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer)
{
    const fwparselimits::NestingGuard nesting(tokenizer, SOURCE, "FwTermSQL::parseTermSQL");
    std::unique_ptr<FwTermSQL> left(parsePrimarySQL(serviceCtx, tokenizer, true));
    for (;;) {
        const char c = tokenizer.nextChar();
        if (c != '+' && c != '-')
            break;
        if (!left)
            parseError(tokenizer, __LINE__, "FwTermSQL::parseTermSQL", "Left term expected");
        tokenizer.incrPos();
        std::unique_ptr<FwTermSQL> right(parsePrimarySQL(serviceCtx, tokenizer, true));
        if (!right)
            parseError(tokenizer, __LINE__, "FwTermSQL::parseTermSQL", "Right term expected");
        // A long chain without brackets still builds a tree as deep as its number of operators,
        // and deleting or binding it recurses that far, so operators are counted apart from
        // nesting. The count comes before combine, while both operands still have holders that
        // free them if it throws.
        fwparselimits::countOperator(tokenizer, SOURCE, "FwTermSQL::parseTermSQL");
        combine(c == '+' ? OP_PLUS : OP_MINUS, left, right);
    }
    return left.release();
}

// With `allowMulDiv` false the call stops after a single signed operand and leaves a following '*'
// or '/' to its caller.
FwTermSQL *FwTermSQL::parsePrimarySQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer, bool allowMulDiv)
{
    bool minus = false;
    const char sign = tokenizer.nextChar();
    if (sign == '+') {
        tokenizer.incrPos();
    } else if (sign == '-') {
        tokenizer.incrPos();
        minus = true;
    }

    const FwQToken token = tokenizer.nextQToken();
    std::unique_ptr<FwTermSQL> term;
    // A bracket opens a group only where no name stands before it; "f(" arrives with the token "f"
    // and goes on to parsePathTermSQL.
    if (token.isEmpty() && tokenizer.nextChar() == '(') {
        tokenizer.incrPos();
        // A look ahead only: an ordinary term must still find its first token unread, while the
        // sub-select branch consumes SELECT itself.
        if (strcmp_insensitive(tokenizer.tryNextToken(), "SELECT") != 0) {
            term.reset(parseTermSQL(serviceCtx, tokenizer));
            if (!term)
                parseError(tokenizer, __LINE__, "FwTermSQL::parsePrimarySQL", "Left term not found");
            if (tokenizer.nextChar() != ')')
                parseError(tokenizer, __LINE__, "FwTermSQL::parsePrimarySQL", "Closing parentheses expected");
            tokenizer.incrPos();
        } else {
            tokenizer.nextToken();
            std::unique_ptr<FwSelStmtSQL> stmt(FwSelStmtSQL::parseSelStmtSQL(serviceCtx, tokenizer));
            // The statement parser does not read ORDER, GROUP or UNION parts, so a sub-select that
            // has one fails here instead of at the keyword.
            if (tokenizer.nextChar() != ')')
                parseError(tokenizer, __LINE__, "FwTermSQL::parsePrimarySQL", "Closing parentheses expected");
            tokenizer.incrPos();
            term.reset(new FwSubSelectTermSQL(stmt.get()));
            // Released only once the new term holds the statement; if the allocation fails, `stmt`
            // still deletes it.
            stmt.release();
        }
    } else if (token.isNull(false)) {
        // Tested before the name cases, or NULL would become a field of that name.
        term.reset(new FwLiteralTermSQL(IVariantEx()));
    } else if (token.count() != 1) {
        term.reset(parsePathTermSQL(serviceCtx, tokenizer, token));
    } else {
        // The literal parser returns null before it moves the tokenizer, so the same token can
        // still be read as a name.
        term.reset(FwLiteralTermSQL::parseLiteralTermSQL(tokenizer, token));
        if (!term)
            term.reset(parsePathTermSQL(serviceCtx, tokenizer, token));
    }

    // The sign is applied before any product is read, so "-a * b" becomes (-1 * a) * b.
    if (minus && term) {
        if (term->fwType() == T_LITERAL_TERMSQL) {
            auto *literal = static_cast<FwLiteralTermSQL *>(term.get());
            // A literal takes the sign into its value, also through brackets: "-(-5)" reaches this
            // point as the literal -5 and becomes 5.
            literal->setValue(negated(literal->value()));
        } else {
            std::unique_ptr<FwTermSQL> minusOne(new FwLiteralTermSQL(IVariantEx(-1LL)));
            // After the swap `term` holds the -1 and `minusOne` the parsed operand, so combine
            // builds -1 * operand and leaves it in `term`.
            minusOne.swap(term);
            fwparselimits::countOperator(tokenizer, SOURCE, "FwTermSQL::parsePrimarySQL");
            combine(OP_MULT, term, minusOne);
        }
    }

    if (allowMulDiv) {
        for (;;) {
            const char c = tokenizer.nextChar();
            if (c != '*' && c != '/')
                break;
            if (!term)
                parseError(tokenizer, __LINE__, "FwTermSQL::parsePrimarySQL", "Left term expected");
            tokenizer.incrPos();
            // The right side may not read further products itself: "8 / 4 * 2" must become (8 / 4)
            // * 2 = 4, whereas a right side of 4 * 2 would give 1.
            std::unique_ptr<FwTermSQL> right(parsePrimarySQL(serviceCtx, tokenizer, false));
            if (!right)
                parseError(tokenizer, __LINE__, "FwTermSQL::parsePrimarySQL", "Right term expected");
            fwparselimits::countOperator(tokenizer, SOURCE, "FwTermSQL::parsePrimarySQL");
            combine(c == '*' ? OP_MULT : OP_DIVIDE, term, right);
        }
    }
    return term.release();
}

// `token` has been read already and the character behind it decides. "t.name" gives a field, "t.*"
// and "*" a star, "f(x)" a function, and "p.f(x)" a function named "p.f".
FwTermSQL *FwTermSQL::parsePathTermSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer, const FwQToken &token)
{
    std::string qualifier;
    std::string name;
    if (tokenizer.nextChar() == '.') {
        qualifier = token.toString();
        if (qualifier.empty())
            parseError(tokenizer, __LINE__, "FwTermSQL::parsePathTermSQL", "A valid qualifier was expected");
        tokenizer.incrPos();
        name = tokenizer.nextQToken().toString();
    } else {
        name = token.toString();
    }

    const char next = tokenizer.nextChar();
    // The empty name tells a star from a product: in "a * b" the name is "a", so the '*' is left
    // for parsePrimarySQL.
    if (name.empty() && next == '*') {
        tokenizer.incrPos();
        return new FwStarTermSQL(qualifier);
    }
    if (next == '(') {
        tokenizer.incrPos();
        std::unique_ptr<FwFunctionTermSQL> function(
            new FwFunctionTermSQL(qualifier.empty() ? name : qualifier + "." + name));
        function->parseArguments(serviceCtx, tokenizer);
        if (tokenizer.nextChar() != ')')
            parseError(tokenizer, __LINE__, "FwTermSQL::parsePathTermSQL", "Closing parentheses excepted )");
        tokenizer.incrPos();
        return function.release();
    }
    // Also reached with an empty name and qualifier where no term stands, so the result is never
    // null; parseArguments relies on this to recognise an empty argument list.
    return new FwFieldTermSQL(qualifier, name);
}

// ----------------------------------------------------------- FwFieldTermSQL

FwFieldTermSQL::FwFieldTermSQL(const std::string &qualifier, const std::string &name)
    : FwTermSQL(T_FIELD_TERMSQL), m_qualifier(qualifier), m_name(name)
{
}

FwFieldTermSQL::~FwFieldTermSQL() = default;

void FwFieldTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &)
{
    // The lookups below add their matches to `counter`, and exactly one match is accepted.
    int counter = 0;
    if (!m_qualifier.empty()) {
        FwDBObjectSQL *found = nullptr;
        for (FwDBObjectSQL *item : visible)
            if ((found = item->getDBObjectByAlias(m_qualifier)))
                break;
        if (!found)
            bindError(__LINE__, "FwFieldTermSQL::bindTerm", "Table " + m_qualifier + " not found");
        // Only the item that the qualifier names is searched, so the same field name in other
        // items does not count as a second match.
        found->findAndRegisterTermsByAlias(this, counter);
    } else {
        // Items of enclosing statements count as well: a name that matches once in a sub-select's
        // own table and once in an outer one gives 2 and is refused.
        for (FwDBObjectSQL *item : visible)
            item->findAndRegisterTermsByAlias(this, counter);
    }
    if (counter == 0)
        bindError(__LINE__, "FwFieldTermSQL::bindTerm", "Field not found: " + m_name);
    if (counter > 1)
        bindError(__LINE__, "FwFieldTermSQL::bindTerm", "Field found more than one: " + m_name);
}

// ------------------------------------------------------------ FwStarTermSQL

FwStarTermSQL::FwStarTermSQL(const std::string &qualifier)
    : FwTermSQL(T_STAR_TERMSQL), m_qualifier(qualifier)
{
}

FwStarTermSQL::~FwStarTermSQL() = default;

void FwStarTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own)
{
    if (m_qualifier.empty()) {
        // A bare star covers this statement's own FROM items only, so in a sub-select it does not
        // bring in the outer tables.
        for (FwDBObjectSQL *item : own)
            item->createTermsForDBObject(m_fieldTerms, std::string());
        return;
    }
    // Searched from the back, where the innermost statement's items stand, so its alias wins over
    // an equal one further out. `m_fieldTerms` is appended to and not cleared, so a second binding
    // would add the fields again.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        if (FwDBObjectSQL *found = (*it)->getDBObjectByAlias(m_qualifier)) {
            found->createTermsForDBObject(m_fieldTerms, m_qualifier);
            return;
        }
    }
    bindError(__LINE__, "FwStarTermSQL::bindTerm",
              "Table with Qualifier \"" + m_qualifier + "\"  not found ");
}

// -------------------------------------------------------- FwFunctionTermSQL

FwFunctionTermSQL::FwFunctionTermSQL(const std::string &name)
    : FwTermSQL(T_FUNCTION_TERMSQL), m_name(name)
{
}

FwFunctionTermSQL::~FwFunctionTermSQL()
{
    for (FwTermSQL *argument : m_arguments)
        delete argument;
}

void FwFunctionTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own)
{
    for (FwTermSQL *argument : m_arguments)
        argument->bindTerm(visible, own);
}

void FwFunctionTermSQL::addArgument(FwTermSQL *argument)
{
    // Ownership passes at the call, even if push_back throws, which is why parseArguments can
    // release its pointer while passing it.
    std::unique_ptr<FwTermSQL> owned(argument);
    m_arguments.push_back(argument);
    owned.release();
}

// Starts behind the opening bracket and leaves the closing one to the caller. An empty first
// argument ends the list, so "f(,a)" fails in the caller at the comma, while "f(a,)" throws here.
void FwFunctionTermSQL::parseArguments(IServiceCtx *serviceCtx, FwTokenizer &tokenizer)
{
    std::unique_ptr<FwTermSQL> term(parseTermSQL(serviceCtx, tokenizer));
    if (isEmptyTerm(term.get()))
        return;
    addArgument(term.release());
    while (tokenizer.nextChar() == ',') {
        tokenizer.incrPos();
        term.reset(parseTermSQL(serviceCtx, tokenizer));
        if (isEmptyTerm(term.get()))
            throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwFunctionTermSQL::parseArguments",
                             "term is not available");
        addArgument(term.release());
    }
}

// -------------------------------------------------------- FwCaseWhenTermSQL

FwCaseWhenTermSQL::FwCaseWhenTermSQL() : FwTermSQL(T_CASEWHEN_TERMSQL) {}

FwCaseWhenTermSQL::~FwCaseWhenTermSQL() = default;

void FwCaseWhenTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &, std::vector<FwDBObjectSQL *> &) {}

// ------------------------------------------------------- FwSubSelectTermSQL

FwSubSelectTermSQL::FwSubSelectTermSQL(FwSelStmtSQL *selStmt)
    : FwTermSQL(T_SUBSELECT_TERMSQL), m_selStmt(selStmt)
{
}

FwSubSelectTermSQL::~FwSubSelectTermSQL()
{
    delete m_selStmt;
}

void FwSubSelectTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &)
{
    // The inner statement works on a copy of the list: it can refer to outer tables, but its own
    // tables do not become visible outside.
    if (m_selStmt)
        m_selStmt->bindTerms(visible);
}

// --------------------------------------------------------- FwLiteralTermSQL

FwLiteralTermSQL::FwLiteralTermSQL(const IVariantEx &value)
    : FwTermSQL(T_LITERAL_TERMSQL), m_value(value)
{
}

FwLiteralTermSQL::~FwLiteralTermSQL() = default;

void FwLiteralTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &, std::vector<FwDBObjectSQL *> &) {}

// Only a leading digit or quote makes a literal; for any other token the result is null.
FwLiteralTermSQL *FwLiteralTermSQL::parseLiteralTermSQL(FwTokenizer &tokenizer, const FwQToken &token)
{
    const std::string first = token.firstToken();
    if (first.empty())
        return nullptr;
    const char c = first[0];
    if (c >= '0' && c <= '9') {
        if (tokenizer.currChar() == '.') {
            tokenizer.incrPos();
            // The tokenizer splits at the point, so "12.5" is put together again from "12" and "5"
            // before it is converted to a double.
            const std::string text = first + "." + tokenizer.nextToken();
            if (NumberOutOfRange(text, /*floating=*/true))
                parseError(tokenizer, __LINE__, "FwLiteralTermSQL::parseLiteralTermSQL",
                           "Number literal out of range: " + text);
            return new FwLiteralTermSQL(IVariantEx(StringToDouble(text)));
        }
        // The smallest of int and int64 that holds the number.
        if (NumberOutOfRange(first, /*floating=*/false))
            parseError(tokenizer, __LINE__, "FwLiteralTermSQL::parseLiteralTermSQL",
                       "Number literal out of range: " + first);
        // The range test above comes first, so the conversion only sees numbers that fit.
        // 2147483647 becomes an int, 2147483648 an int64.
        const int64_t number = StringToInt64(first);
        if (number >= INT32_MIN && number <= INT32_MAX)
            return new FwLiteralTermSQL(IVariantEx(static_cast<int>(number)));
        return new FwLiteralTermSQL(IVariantEx(static_cast<long long>(number)));
    }
    if (c != '\'')
        return nullptr;

    // Cuts off the quotes: the 12 characters of '2024-01-31' leave 10. The length test keeps
    // `size() - 2` from wrapping below zero.
    const std::string text = first.size() >= 2 ? first.substr(1, first.size() - 2) : std::string();
    // The text alone decides the type, tried as date, time, then date with time; one that fits no
    // format, such as 'abc', stays a string.
    const IDate date = IDate::fromString(text, "yyyy-MM-dd");
    if (date.isValid())
        return new FwLiteralTermSQL(IVariantEx(date));
    for (const char *format : {"hh:mm:ss", "hh:mm:ss.SSS"}) {
        const ITime time = ITime::fromString(text, format);
        if (time.isValid())
            return new FwLiteralTermSQL(IVariantEx(time));
    }
    for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.SSS"}) {
        const IDateTime dateTime = IDateTime::fromString(text, format);
        if (dateTime.isValid())
            return new FwLiteralTermSQL(IVariantEx(dateTime));
    }
    return new FwLiteralTermSQL(IVariantEx(text));
}

// -------------------------------------------------------- FwOperatorTermSQL

FwOperatorTermSQL::FwOperatorTermSQL(OPERATOR op, FwTermSQL *left, FwTermSQL *right)
    : FwTermSQL(T_OPERATOR_TERMSQL), m_op(op), m_left(left), m_right(right)
{
}

FwOperatorTermSQL::~FwOperatorTermSQL()
{
    // Operands are deleted recursively, so the depth of this call follows the depth of the tree,
    // which the parser's operator limit bounds.
    delete m_left;
    delete m_right;
}

void FwOperatorTermSQL::bindTerm(std::vector<FwDBObjectSQL *> &visible, std::vector<FwDBObjectSQL *> &own)
{
    // Either operand may be null, since the constructor stores whatever it is given.
    if (m_left)
        m_left->bindTerm(visible, own);
    if (m_right)
        m_right->bindTerm(visible, own);
}
