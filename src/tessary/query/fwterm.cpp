/*
 * Turns the text of an expression into a tree of terms and evaluates that tree on an object.
 * FwTerm::parseTerm reads sums and FwTerm::parsePrimary reads signs, products and single operands,
 * handing each operand to the case, literal, path or function parser; nested expressions come back
 * through parseTerm. All parsers share one tokenizer, whose position moves forward as they read,
 * and a null result means that no such term stood there. A finished term owns its operands, and
 * evaluation passes the object down the tree and combines the results on the way back, with
 * missing operands giving the null value in arithmetic.
 */
#include "tessary/query/fwterm.h"
#include "tessary/core/fwparselimits_p.h"

#include "tessary/schema/fwdecl.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/graph/ifileinfo.h"

#include "cmcsvalidate.h"
#include "cmtext.h"
#include "idatetime.h"
#include "iexception.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Source name carried by every exception thrown here; path terms report the same one.
const char *const SRC = "src/tessary/fwterm";

// Builds the exception but leaves the throw to the caller. The recorded line is that of this
// helper, so the function name and the message are what tell one failure from another.
IException parseError(const FwTokenizer &tokenizer, const char *function, const std::string &message)
{
    // The one argument is the position the tokenizer has reached, which may lie behind the text
    // that caused the error.
    return IException(IEX_PARSE, SRC, __LINE__, function, message, {IVariant(tokenizer.pos())});
}

// Relies on the numbering of the type codes: whatever lies between IV_SHORT and IV_INT64 is
// calculated in 64-bit integers.
bool isIntegerType(uint8_t type)
{
    return type >= IV_SHORT && type <= IV_INT64;
}

// Shortest plain decimal text that reads back to `value`, with a decimal
// point; independent of the locale.
template <class Float>
std::string floatLiteralText(Float value)
{
    // std::to_chars would also write these values, but the ".0" added below would then spoil the
    // text.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Large enough for any double in fixed notation: the largest has 309 digits before the point,
    // and the smallest needs well under 400 characters in its shortest form.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::to_string(value);
    // A whole number comes out of std::to_chars without a point. The added ".0" keeps 5.0 from
    // printing as "5", which would be read back as an integer literal.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// The UTF-8 text of the first character of `text` (one to four bytes); a
// byte that does not start a well-formed sequence stands for itself.
std::string firstUtf8Char(const std::string &text)
{
    if (text.empty())
        return text;
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    // The lead byte gives the length of the sequence: 0xC3 announces two bytes, 0xE2 three and
    // 0xF0 four. 0xC0 and 0xC1 occur only in overlong forms and keep the length 1.
    if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    else if (lead >= 0xe0)
        length = 3;
    else if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    // A sequence cut off by the end of the text counts as malformed, so only its lead byte is
    // returned.
    if (length > text.size())
        return text.substr(0, 1);
    for (size_t i = 1; i < length; ++i) {
        // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 must leave 0x80.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80)
            return text.substr(0, 1);
    }
    return text.substr(0, length);
}

// Signed overflow is undefined in C++, so the sum is formed on unsigned values and wraps: the
// largest int64 plus 1 gives the smallest.
int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Gives null for a value outside the four operators; toStringLoc turns that into an exception.
const char *operatorText(OPERATOR op)
{
    switch (op) {
    case OP_PLUS:
        return "+";
    case OP_MINUS:
        return "-";
    case OP_MULT:
        return "*";
    case OP_DIVIDE:
        return "/";
    }
    return nullptr;
}

bool isAdditive(OPERATOR op)
{
    return op == OP_PLUS || op == OP_MINUS;
}

bool isMultiplicative(OPERATOR op)
{
    return op == OP_MULT || op == OP_DIVIDE;
}

// A new operator term over the two operands; they pass to it only once it
// exists, so that a failed allocation leaves them with their owners.
std::unique_ptr<FwTerm> makeOperator(OPERATOR op, std::unique_ptr<FwTerm> &left,
                                     std::unique_ptr<FwTerm> &right)
{
    // The constructor only borrows the pointers through get(). The callers assign the result to
    // the very pointer they passed as `left` or `right`, which works because the release below has
    // emptied it by then; otherwise the assignment would delete an operand of the new term.
    auto term = std::make_unique<FwOperatorTerm>(op, left.get(), right.get());
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return term;
}

} // namespace

// ---- FwTerm -------------------------------------------------------------

FwTerm::FwTerm(T_TERM fwType) : m_fwType(fwType) {}

FwTerm::~FwTerm() = default;

// The alias takes precedence, and the name is used only while no alias is set. The reference stays
// tied to this term's members.
const std::string &FwTerm::displayName() const
{
    return m_alias.empty() ? m_name : m_alias;
}

// Default for terms that calculate their value; a path that ends in a writable field overrides it.
bool FwTerm::changeable() const
{
    return false;
}

FwDecl *FwTerm::decl() const
{
    return nullptr;
}

// Rates how well this term fits a parameter by the distance between the type codes: 0 is an exact
// match and a larger number a looser one. A declared code of 5 with an own code of 3 gives 2, the
// reverse gives -1, which means no fit. The order of the type codes therefore decides which
// arguments a method accepts.
int FwTerm::compWith(const FwDecl *decl) const
{
    if (!decl)
        return -1;
    const int declared = decl->type();
    const int own = type();
    return declared < own ? -1 : declared - own;
}

// A file value is converted to its text and comes back as a string; values of other types are
// returned unchanged.
IVariantEx FwTerm::valueToUpper(const std::shared_ptr<FwObject> &object) const
{
    IVariantEx result = value(object);
    if (result.type() == IV_STRING || result.type() == IV_FILEINFO)
        return IVariantEx(toUpper(result.toString()));
    return result;
}

// Reads a sum from left to right: "a - b - c" becomes (a - b) - c, because each new operator takes
// the tree built so far as its left operand. Products are already complete when parsePrimary
// returns, which gives them precedence. The result is null when no term is found and no operator
// follows, and callers turn that into their own message.
FwTerm *FwTerm::parseTerm(IServiceCtx *serviceCtx, FwTokenizer &tokenizer, FwParseDomain *parseDomain)
{
    static const char *const FUNCTION = "FwTerm::parseTerm";
    // Held for the whole call, since parentheses, CASE branches and function parameters all
    // re-enter here and deepen the recursion.
    const fwparselimits::NestingGuard nesting(tokenizer, SRC, FUNCTION);
    std::unique_ptr<FwTerm> left(parsePrimary(serviceCtx, tokenizer, parseDomain, /*products=*/true));
    for (char c = tokenizer.nextChar(); c == '+' || c == '-'; c = tokenizer.nextChar()) {
        // A missing left operand is an error only once an operator follows; without one, null is a
        // regular result.
        if (!left)
            throw parseError(tokenizer, FUNCTION, "Left term expected");
        tokenizer.incrPos();
        std::unique_ptr<FwTerm> right(parsePrimary(serviceCtx, tokenizer, parseDomain, /*products=*/true));
        if (!right)
            throw parseError(tokenizer, FUNCTION, "Right term expected");
        if (!left->isNumeric() || !right->isNumeric())
            throw parseError(tokenizer, FUNCTION, "Term types must be numeric");
        fwparselimits::countOperator(tokenizer, SRC, FUNCTION);
        left = makeOperator(c == '+' ? OP_PLUS : OP_MINUS, left, right);
    }
    return left.release();
}

// Reads one operand with its optional sign and, when `products` is true, the chain of "*" and "/"
// behind it. The right operand of a product is read with `products` false, so the chain stays in
// the caller's loop and groups from the left: 8 / 4 * 2 gives 4, where a recursive chain would
// give 1.
FwTerm *FwTerm::parsePrimary(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                             FwParseDomain *parseDomain, bool products)
{
    static const char *const FUNCTION = "FwTerm::parsePrimary";
    // At most one "+" and then one "-" are taken, so "+-5" is read but "-+5" is not.
    if (tokenizer.nextChar() == '+')
        tokenizer.incrPos();
    bool negated = false;
    if (tokenizer.nextChar() == '-') {
        tokenizer.incrPos();
        negated = true;
    }

    // Empty when a symbol such as "(" comes next; the check below uses that to tell a
    // parenthesised term from a function call.
    FwQToken token = tokenizer.nextQToken();
    std::unique_ptr<FwTerm> term;
    // A name followed by "(" is always taken as a function here, so a path cannot begin with a
    // method call. Both branches leave the ")" to the common check below.
    if (tokenizer.nextChar() == '(') {
        tokenizer.incrPos();
        if (token.isEmpty()) {
            term.reset(parseTerm(serviceCtx, tokenizer, parseDomain));
            if (!term)
                throw parseError(tokenizer, FUNCTION, "Left term not found");
        } else {
            term.reset(FwFunctionTerm::parseFunctionTerm(serviceCtx, parseDomain, tokenizer, token));
        }
        if (tokenizer.nextChar() != ')')
            throw parseError(tokenizer, FUNCTION, "Closing parentheses expected");
        tokenizer.incrPos();
    } else {
        // The order matters: each parser returns null for a token it does not recognise, and the
        // path parser comes last because it throws on a name it cannot resolve. The words for
        // null, true and false are thus literals even if a role has the same name.
        term.reset(FwCaseTerm::parseCaseTerm(serviceCtx, parseDomain, tokenizer, token));
        if (!term)
            term.reset(FwLiteralTerm::parseLiteralTerm(tokenizer, token));
        if (!term && !token.isEmpty())
            term.reset(FwPathTerm::parsePathTerm(serviceCtx, tokenizer, token, parseDomain));
    }

    // The sign binds to the operand before any product is formed: "-a * b" is (-1 * a) * b.
    if (term && negated) {
        if (!term->isNumeric())
            throw parseError(tokenizer, FUNCTION, "Term types must be numeric");
        // A literal is changed in place, so "-5" stays a single literal. Other terms are
        // multiplied by -1, and that operator counts like a written one.
        if (term->fwType() == T_LITERAL_TERM) {
            static_cast<FwLiteralTerm *>(term.get())->negate();
        } else {
            fwparselimits::countOperator(tokenizer, SRC, FUNCTION);
            std::unique_ptr<FwTerm> minusOne = std::make_unique<FwLiteralTerm>(IVariantEx(-1));
            term = makeOperator(OP_MULT, minusOne, term);
        }
    }

    if (!products)
        return term.release();
    for (char c = tokenizer.nextChar(); c == '*' || c == '/'; c = tokenizer.nextChar()) {
        if (!term)
            throw parseError(tokenizer, FUNCTION, "Left term expected");
        tokenizer.incrPos();
        std::unique_ptr<FwTerm> right(parsePrimary(serviceCtx, tokenizer, parseDomain, /*products=*/false));
        if (!right)
            throw parseError(tokenizer, FUNCTION, "Right term expected");
        if (!term->isNumeric() || !right->isNumeric())
            throw parseError(tokenizer, FUNCTION, "Term types must be numeric");
        fwparselimits::countOperator(tokenizer, SRC, FUNCTION);
        term = makeOperator(c == '*' ? OP_MULT : OP_DIVIDE, term, right);
    }
    return term.release();
}

// ---- FwLiteralTerm ------------------------------------------------------

FwLiteralTerm::FwLiteralTerm(const IVariantEx &value) : FwTerm(T_LITERAL_TERM), m_value(value) {}

FwLiteralTerm::~FwLiteralTerm() = default;

// A list reports the type of its first element, so that it can be compared with the type of a
// single value. Only an empty list, which has no element to ask, reports the list type itself.
unsigned char FwLiteralTerm::type() const
{
    if (m_value.type() != IV_LIST)
        return m_value.type();
    const auto list = m_value.toVariantV();
    if (!list || list->empty())
        return IV_LIST;
    return list->front().type();
}

IVariantEx FwLiteralTerm::value(const std::shared_ptr<FwObject> &) const
{
    return m_value;
}

FwTerm *FwLiteralTerm::clone() const
{
    return new FwLiteralTerm(m_value);
}

// Floating-point values bypass the variant's own text so that the literal keeps its decimal point.
std::string FwLiteralTerm::toString() const
{
    switch (m_value.type()) {
    case IV_FLOAT:
        return floatLiteralText(m_value.toFloat());
    case IV_DOUBLE:
        return floatLiteralText(m_value.toDouble());
    default:
        return m_value.toString();
    }
}

// The integer types keep their type and wrap, so the smallest int stays as it is. Whatever else is
// negated becomes a double.
void FwLiteralTerm::negate()
{
    if (m_value.type() == IV_INT)
        m_value = IVariantEx(static_cast<int>(0u - static_cast<unsigned int>(m_value.toInt())));
    else if (m_value.type() == IV_INT64)
        m_value = IVariantEx(static_cast<long long>(0ull - static_cast<unsigned long long>(m_value.toInt64())));
    else
        m_value = IVariantEx(m_value.toDouble() * -1.0);
}

// Takes the character set from the UTF-8 validator. Without a validator -1 is passed, and quoted
// strings and characters are then not recognised as literals.
FwTerm *FwLiteralTerm::parseLiteralTerm(FwTokenizer &tokenizer, FwQToken &token)
{
    const CmCSValidate *validator = CmCSValidate::instance(CmCSValidate::CS_UTF8);
    return parseLiteralTerm(tokenizer, token, validator ? validator->characterSet() : -1);
}

// Returns null when the token is no literal, so that the caller can try a path. It throws once the
// form is certain but the content is unusable, as with a number out of range.
FwTerm *FwLiteralTerm::parseLiteralTerm(FwTokenizer &tokenizer, FwQToken &token, int characterSet)
{
    static const char *const FUNCTION = "FwLiteralTerm::parseLiteralTerm";
    // The null literal is a real term holding an empty value, not to be confused with the null
    // pointer returned for "no literal". The word must match in exact case.
    if (token.isNull(/*caseInsensitive=*/false))
        return new FwLiteralTerm(IVariantEx());
    if (token.isTrue())
        return new FwLiteralTerm(IVariantEx(true));
    if (token.isFalse())
        return new FwLiteralTerm(IVariantEx(false));
    // A name with a qualifier, such as "Class::role", is never a literal.
    if (token.count() != 1)
        return nullptr;

    const std::string text = token.entry(0);
    if (text.empty())
        return nullptr;
    const char first = text[0];

    if (first >= '0' && first <= '9') {
        // The qualified-token reader has skipped the white space behind the
        // number; a fraction counts only when the point follows at once.
        bool pointFollows = false;
        // The look back is made on a copy, so the real position does not move. In "3.5" the
        // character before the point is "3" and the fraction is read; in "3 .5" it is a space, so
        // the literal ends at 3.
        if (tokenizer.currChar() == '.' && tokenizer.pos() > 0) {
            FwTokenizer before = tokenizer;
            before.setPos(tokenizer.pos() - 1);
            pointFollows = !FwTokenizer::isWhiteSpace(before.currChar());
        }
        if (pointFollows) {
            tokenizer.incrPos();
            const std::string number = text + "." + tokenizer.nextToken();
            if (NumberOutOfRange(number, /*floating=*/true))
                throw parseError(tokenizer, FUNCTION, "Number literal out of range: " + number);
            return new FwLiteralTerm(IVariantEx(StringToDouble(number)));
        }
        // The smallest of int and int64 that holds the number.
        if (NumberOutOfRange(text, /*floating=*/false))
            throw parseError(tokenizer, FUNCTION, "Number literal out of range: " + text);
        const int64_t number = StringToInt64(text);
        // The sign is not part of the text here: parsePrimary negates afterwards. "-2147483648" is
        // therefore read as 2147483648, which exceeds the int range, and ends as an int64.
        if (number >= INT32_MIN && number <= INT32_MAX)
            return new FwLiteralTerm(IVariantEx(static_cast<int>(number)));
        return new FwLiteralTerm(IVariantEx(static_cast<long long>(number)));
    }

    if (first == '\'') {
        const size_t length = text.size();
        // The token still has its quotes, so a length of 3 means exactly one byte between them.
        if (characterSet == CmCSValidate::CS_LATIN1 && length == 3)
            return new FwLiteralTerm(IVariantEx(text[1]));
        // One UTF-8 character takes one to four bytes, which with the two quotes makes 3 to 6.
        if (characterSet == CmCSValidate::CS_UTF8 && length >= 3 && length <= 6)
            return new FwLiteralTerm(IVariant::charString(firstUtf8Char(text.substr(1, length - 2))));
        if (length >= 3 && characterSet != CmCSValidate::CS_LATIN1 && characterSet != CmCSValidate::CS_UTF8)
            return nullptr;
        throw parseError(tokenizer, FUNCTION, "Single character expected: " + text);
    }

    if (first == '"') {
        if (characterSet != CmCSValidate::CS_LATIN1 && characterSet != CmCSValidate::CS_UTF8)
            return nullptr;
        // The tokenizer hands out a double-quoted token only with both quotes.
        return new FwLiteralTerm(IVariantEx(text.substr(1, text.size() >= 2 ? text.size() - 2 : 0)));
    }

    // "D" introduces a date or time only when a quote follows; otherwise the token falls through
    // and may still be a name in a path.
    if (first == 'D' && tokenizer.nextChar() == '"') {
        const std::string quoted = tokenizer.nextToken();
        const std::string inner = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
        // Tried in order: date, time, then date with time, the latter two also with milliseconds.
        // The first format that yields a valid value decides the type of the literal.
        const IDate date = IDate::fromString(inner, "yyyy-MM-dd");
        if (date.isValid())
            return new FwLiteralTerm(IVariantEx(date));
        for (const char *format : {"hh:mm:ss", "hh:mm:ss.SSS"}) {
            const ITime time = ITime::fromString(inner, format);
            if (time.isValid())
                return new FwLiteralTerm(IVariantEx(time));
        }
        for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.SSS"}) {
            const IDateTime dateTime = IDateTime::fromString(inner, format);
            if (dateTime.isValid())
                return new FwLiteralTerm(IVariantEx(dateTime));
        }
        throw parseError(tokenizer, FUNCTION, "Valid Date, Time or DateTime object expected: " + inner);
    }

    // "F" with a quoted text gives a file value that has just its file name set.
    if (first == 'F' && tokenizer.nextChar() == '"') {
        const std::string quoted = tokenizer.nextToken();
        if (quoted.size() < 2)
            throw parseError(tokenizer, FUNCTION, "This token is not a valid IFileInfo object: " + quoted);
        std::shared_ptr<IFileInfo> fileInfo = IFileInfo::Create();
        fileInfo->setFileName(quoted.substr(1, quoted.size() - 2));
        return new FwLiteralTerm(IVariantEx(fileInfo));
    }
    return nullptr;
}

// ---- FwOperatorTerm -----------------------------------------------------

FwOperatorTerm::FwOperatorTerm(OPERATOR op, FwTerm *left, FwTerm *right)
    : FwTerm(T_OPERATOR_TERM), m_operator(op), m_left(left), m_right(right),
      m_resultType(std::max(left ? left->type() : 0, right ? right->type() : 0))
{
}

// Both operands belong to the term, whether they came from the parser or from clone().
FwOperatorTerm::~FwOperatorTerm()
{
    delete m_left;
    delete m_right;
}

// The calculation follows the types the operands have now, while the type of the result was fixed
// at construction as the larger of the two operand type codes. For this reason both branches fill
// an integer and a double result, and the last switch picks the one that suits the fixed type.
IVariantEx FwOperatorTerm::value(const std::shared_ptr<FwObject> &object) const
{
    const IVariantEx left = m_left->value(object);
    const IVariantEx right = m_right->value(object);
    // A missing operand makes the whole expression null; it does not count as 0.
    if (left.isEmpty() || right.isEmpty())
        return IVariantEx();

    const uint8_t leftType = left.type();
    const uint8_t rightType = right.type();
    int64_t integerResult = 0;
    double doubleResult = 0;
    if (isIntegerType(leftType) && isIntegerType(rightType)) {
        const int64_t a = left.toInt64();
        const int64_t b = right.toInt64();
        switch (m_operator) {
        case OP_PLUS:
            integerResult = wrapAdd(a, b);
            break;
        case OP_MINUS:
            integerResult = wrapSub(a, b);
            break;
        case OP_MULT:
            integerResult = wrapMul(a, b);
            break;
        case OP_DIVIDE:
            // Division by zero gives the null value, so one bad row does not end an evaluation.
            // Integer division drops the fraction: 7 / 2 gives 3.
            if (b == 0)
                return IVariantEx();
            // The one quotient that does not fit wraps like the others.
            integerResult = (b == -1) ? wrapSub(0, a) : a / b;
            break;
        }
        doubleResult = static_cast<double>(integerResult);
    } else if (isNumericType(leftType) && isNumericType(rightType)) {
        // Integers are widened through int64 when only one side is floating: 7 / 2.0 gives 3.5.
        const double a = isIntegerType(leftType) ? static_cast<double>(left.toInt64()) : left.toDouble();
        const double b = isIntegerType(rightType) ? static_cast<double>(right.toInt64()) : right.toDouble();
        switch (m_operator) {
        case OP_PLUS:
            doubleResult = a + b;
            break;
        case OP_MINUS:
            doubleResult = a - b;
            break;
        case OP_MULT:
            doubleResult = a * b;
            break;
        case OP_DIVIDE:
            // Tested here as well, so that the result is null and not infinity.
            if (b == 0.0)
                return IVariantEx();
            doubleResult = a / b;
            break;
        }
        // A plain cast of a double outside the int64 range is undefined in C++, hence the
        // saturating one.
        integerResult = IVariant::saturatingCast<int64_t>(doubleResult);
    }

    switch (m_resultType) {
    case IV_SHORT:
        return IVariantEx(static_cast<short>(integerResult));
    // The 64-bit result is cut to the fixed type: with two int operands, 2147483647 + 1 is
    // 2147483648 in 64 bits and comes out as -2147483648.
    case IV_INT:
        return IVariantEx(static_cast<int>(integerResult));
    case IV_INT64:
        return IVariantEx(static_cast<long long>(integerResult));
    case IV_FLOAT:
        return IVariantEx(static_cast<float>(doubleResult));
    case IV_DOUBLE:
        return IVariantEx(doubleResult);
    default:
        return IVariantEx();
    }
}

// The copied operands stay guarded until the new term exists, so an exception on the way leaks
// neither of them.
FwTerm *FwOperatorTerm::clone() const
{
    std::unique_ptr<FwTerm> left(m_left->clone());
    std::unique_ptr<FwTerm> right(m_right->clone());
    auto *copy = new FwOperatorTerm(m_operator, left.get(), right.get());
    left.release();
    right.release();
    return copy;
}

std::string FwOperatorTerm::toString() const
{
    return toStringLoc(nullptr);
}

// Prints the term with only the parentheses needed to read back the same tree. `parent` is the
// operator this term is an operand of, or null at the root, which never gets parentheses.
std::string FwOperatorTerm::toStringLoc(const FwOperatorTerm *parent) const
{
    const char *text = operatorText(m_operator);
    if (!text)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwOperatorTerm::toStringLoc", "unknown Operator");

    bool enclose = false;
    if (parent) {
        // The parser groups from the left, so a left operand needs parentheses only for a sum
        // inside a product: "(a + b) * c", but "a - b - c". A right operand also needs them at
        // equal precedence: "a - (b + c)" and "a / (b * c)" would change their value without them.
        if (parent->m_left == this)
            enclose = isAdditive(m_operator) && isMultiplicative(parent->m_operator);
        else
            enclose = isAdditive(m_operator)
                      || (isMultiplicative(m_operator) && isMultiplicative(parent->m_operator));
    }

    const auto operandText = [this](const FwTerm *operand) {
        if (operand->fwType() == T_OPERATOR_TERM)
            return static_cast<const FwOperatorTerm *>(operand)->toStringLoc(this);
        return operand->toString();
    };
    std::string result = operandText(m_left) + " " + text + " " + operandText(m_right);
    return enclose ? "(" + result + ")" : result;
}

// Appends the operands that are not operators themselves, from left to right. The pointers still
// belong to this tree and must not be deleted or outlive it. Case and function terms are added
// whole, without looking inside.
void FwOperatorTerm::collectTermsOperatorCall(fwvector<FwTerm *, int64_t> &terms) const
{
    // The right operand is pushed first so that the left one is popped first. For (a + b) * c the
    // stack holds c and a + b, then c, b and a, which yields a, b, c.
    std::vector<FwTerm *> pending{m_right, m_left}; // top of the stack is the next operand
    while (!pending.empty()) {
        FwTerm *term = pending.back();
        pending.pop_back();
        if (term->fwType() == T_OPERATOR_TERM) {
            const auto *op = static_cast<const FwOperatorTerm *>(term);
            pending.push_back(op->m_right);
            pending.push_back(op->m_left);
        } else {
            terms.insert(terms.count(), term);
        }
    }
}

// ---- FwCaseTerm ---------------------------------------------------------

FwCaseTerm::FwCaseTerm() : FwTerm(T_CASE_TERM) {}

FwCaseTerm::~FwCaseTerm()
{
    for (const Case &c : m_cases) {
        delete c.condition;
        delete c.result;
    }
    delete m_caseElse;
}

// The first branch speaks for all, since parseCaseTerm accepts only branches of equal type.
unsigned char FwCaseTerm::type() const
{
    return m_cases.empty() ? static_cast<unsigned char>(IV_EMPTY) : m_cases.front().result->type();
}

// Conditions are tested in the order written and the first true one wins; later branches are not
// evaluated. Without a match and without ELSE the value is null.
IVariantEx FwCaseTerm::value(const std::shared_ptr<FwObject> &object) const
{
    for (const Case &c : m_cases) {
        if (c.condition->evaluate(object))
            return c.result->value(object);
    }
    return m_caseElse ? m_caseElse->value(object) : IVariantEx();
}

FwTerm *FwCaseTerm::clone() const
{
    auto copy = std::make_unique<FwCaseTerm>();
    for (const Case &c : m_cases) {
        std::unique_ptr<FwLogExpr> condition(c.condition->clone());
        std::unique_ptr<FwTerm> result(c.result->clone());
        // The guards are released only after the pair is stored, because growing the list can
        // throw.
        copy->addCase(condition.get(), result.get());
        condition.release();
        result.release();
    }
    if (m_caseElse)
        copy->setCaseElse(m_caseElse->clone());
    return copy.release();
}

std::string FwCaseTerm::toString() const
{
    std::string text = "CASE";
    for (const Case &c : m_cases)
        text += " WHEN " + c.condition->toString() + " THEN " + c.result->toString();
    if (m_caseElse)
        text += " ELSE " + m_caseElse->toString();
    return text + " END";
}

void FwCaseTerm::addCase(FwLogExpr *condition, FwTerm *result)
{
    m_cases.push_back(Case{condition, result});
}

// Takes ownership and deletes the previous term. The comparison keeps a call with the current term
// from deleting the term it is about to keep.
void FwCaseTerm::setCaseElse(FwTerm *caseElse)
{
    if (caseElse == m_caseElse)
        return;
    delete m_caseElse;
    m_caseElse = caseElse;
}

// The caller has already read `token`; if it is not CASE, nothing more is read and null is
// returned. Reading then runs until END. The terms inside end by themselves at WHEN, ELSE or END,
// since a word is no operator that could continue them.
FwTerm *FwCaseTerm::parseCaseTerm(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                  FwTokenizer &tokenizer, FwQToken &token)
{
    static const char *const FUNCTION = "FwCaseTerm::parseCaseTerm";
    if (!token.isCase())
        return nullptr;

    auto term = std::make_unique<FwCaseTerm>();
    bool elseRead = false;
    for (;;) {
        const FwQToken keyword = tokenizer.nextQToken();
        // An empty token means that no further word follows, so END can no longer be found here.
        if (keyword.isEmpty())
            throw parseError(tokenizer, FUNCTION, "Missing END at case term");
        if (keyword.isWhen()) {
            if (elseRead)
                throw parseError(tokenizer, FUNCTION, "WHEN case was not expeced after ELSE case");
            std::unique_ptr<FwLogExpr> condition(FwLogExpr::parseLogExpr(serviceCtx, parseDomain, tokenizer));
            if (!condition)
                throw parseError(tokenizer, FUNCTION, "No valid case condition found");
            if (!tokenizer.nextQToken().isThen())
                throw parseError(tokenizer, FUNCTION, "Keyword THEN expected");
            std::unique_ptr<FwTerm> result(parseTerm(serviceCtx, tokenizer, parseDomain));
            if (!result)
                throw parseError(tokenizer, FUNCTION, "No valid case term found");
            term->addCase(condition.get(), result.get());
            condition.release();
            result.release();
        } else if (keyword.isElse()) {
            std::unique_ptr<FwTerm> caseElse(parseTerm(serviceCtx, tokenizer, parseDomain));
            if (!caseElse)
                throw parseError(tokenizer, FUNCTION, "No valid else term found");
            term->setCaseElse(caseElse.release());
            elseRead = true;
        } else if (keyword.isEnd()) {
            break;
        }
        // Any other word is passed over.
    }

    // An ELSE alone is not enough: the type of the term comes from its first WHEN branch.
    if (term->m_cases.empty())
        throw parseError(tokenizer, FUNCTION, "No cases found");
    const unsigned char caseType = term->m_cases.front().result->type();
    for (const Case &c : term->m_cases) {
        // The codes must be equal, with no widening: "THEN 1" beside "THEN 2.5" fails, because one
        // is an int and the other a double.
        if (c.result->type() != caseType)
            throw parseError(tokenizer, FUNCTION, "Case types do not match");
    }
    return term.release();
}

// ---- FwFunctionTerm -----------------------------------------------------

FwFunctionTerm::FwFunctionTerm() : FwTerm(T_FUNCTION_TERM) {}

FwFunctionTerm::~FwFunctionTerm()
{
    for (FwTerm *param : m_params)
        delete param;
}

unsigned char FwFunctionTerm::type() const
{
    return IV_STRING;
}

// Function code 0 is the concatenation and the only one evaluated in memory; other codes give the
// null value. Parameters of any type are joined by their text.
IVariantEx FwFunctionTerm::value(const std::shared_ptr<FwObject> &object) const
{
    if (m_functionCode != 0)
        return IVariantEx();
    std::string text;
    for (const FwTerm *param : m_params)
        text += param->value(object).toString();
    return IVariantEx(std::move(text));
}

FwTerm *FwFunctionTerm::clone() const
{
    auto copy = std::make_unique<FwFunctionTerm>();
    copy->m_functionCode = m_functionCode;
    for (const FwTerm *param : m_params) {
        std::unique_ptr<FwTerm> paramCopy(param->clone());
        // The parameter stays guarded until the list has taken it, as in parseFunctionTerm.
        copy->addParam(paramCopy.get());
        paramCopy.release();
    }
    return copy.release();
}

std::string FwFunctionTerm::toString() const
{
    std::string text;
    for (size_t i = 0; i < m_params.size(); ++i) {
        if (i > 0)
            text += " # ";
        text += m_params[i]->toString();
    }
    return text;
}

// Takes ownership once the pointer is stored; if the list cannot grow, the parameter is still the
// caller's.
void FwFunctionTerm::addParam(FwTerm *param)
{
    m_params.push_back(param);
}

// Begins behind the "(" that parsePrimary has consumed and stops before the ")", which
// parsePrimary checks. CONCAT is accepted in upper or lower case and needs at least one parameter,
// so "CONCAT()" is an error.
FwTerm *FwFunctionTerm::parseFunctionTerm(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                          FwTokenizer &tokenizer, FwQToken &token)
{
    static const char *const FUNCTION = "FwFunctionTerm::parseFunctionTerm";
    if (token.count() != 1 || strcmp_insensitive(token.entry(0), std::string("CONCAT")) != 0)
        throw parseError(tokenizer, FUNCTION, "Unknown function " + token.toString());

    auto function = std::make_unique<FwFunctionTerm>();
    for (;;) {
        // Each parameter is a full term, so sums and nested calls are allowed; a comma must be
        // followed by another one.
        std::unique_ptr<FwTerm> param(parseTerm(serviceCtx, tokenizer, parseDomain));
        if (!param)
            throw parseError(tokenizer, FUNCTION, "Function parameter expected");
        function->addParam(param.get());
        param.release();
        if (tokenizer.nextChar() != ',')
            break;
        tokenizer.incrPos();
    }
    return function.release();
}
