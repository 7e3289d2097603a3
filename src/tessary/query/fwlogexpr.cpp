/*
 * Turns filter text into a tree of connection, relation and boolean-term nodes, and evaluates,
 * prints, copies and joins such trees. Parsing descends by precedence: parseLogExpr reads "||"
 * chains, parseLogPrimary reads "!", parentheses and "&&" chains, and parseAtomExpr reads the
 * terms and checks their types; an opening parenthesis leads back to parseLogExpr. The three share
 * one tokenizer, whose position is the parse state, and pass null upwards when no term is found.
 * Nodes under construction stay in unique_ptr until a parent node has taken them, so an exception
 * frees them. Evaluation, cloning and printing recurse from the root, and each node applies its
 * own negate flag last.
 */
#include "tessary/query/fwlogexpr.h"

#include "tessary/core/fwparselimits_p.h"
#include "tessary/query/fwterm.h"
#include "tessary/scope/fwparsedomain.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/graph/ivariantex.h"

#include "iexception.h"

namespace {

const char *const SRC = "src/tessary/fwlogexpr";

// Reads the tokenizer position at the moment of the throw, so the error points behind whatever was
// already consumed: for "a = b" it is the position just after the single "=".
IException parseError(const FwTokenizer &tokenizer, const char *function, const char *message)
{
    return IException(IEX_PARSE, SRC, __LINE__, function, message, {IVariant(tokenizer.pos())});
}

// Whether values of the two value types may be compared, as the base library
// decides it for values of those types.
bool comparableTypes(unsigned char left, unsigned char right)
{
    return IVariant(left, 0).comparable(IVariant(right, 0));
}

} // namespace

// ---- FwLogExpr ----------------------------------------------------------

FwLogExpr::FwLogExpr(bool negate, T_LOGEXPR fwType) : m_negate(negate), m_fwType(fwType) {}

FwLogExpr::~FwLogExpr() = default;

FwLogExpr *FwLogExpr::parseLogExpr(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                   FwTokenizer &tokenizer)
{
    static const char *const FUNCTION = "FwLogExpr::parseLogExpr";
    // Held until the function returns. Each parenthesis re-enters this function through
    // parseLogPrimary, so every open level has its own guard.
    const fwparselimits::NestingGuard nesting(tokenizer, SRC, FUNCTION);
    // With andChains set, a whole "&&" chain comes back as one operand, which makes "&&" bind
    // tighter than "||": "a || b && c" becomes OR(a, AND(b, c)).
    std::unique_ptr<FwLogExpr> left(parseLogPrimary(serviceCtx, parseDomain, tokenizer, /*andChains=*/true));
    while (tokenizer.nextChar() == '|') {
        tokenizer.incrPos();
        if (tokenizer.currChar() != '|')
            throw parseError(tokenizer, FUNCTION, "this is not an or expression");
        tokenizer.incrPos();
        // A null left operand is an error only once an operator follows it. Without one, null is
        // returned and means that no expression was found.
        if (!left)
            throw parseError(tokenizer, FUNCTION, "no left expression available");
        std::unique_ptr<FwLogExpr> right(parseLogPrimary(serviceCtx, parseDomain, tokenizer, /*andChains=*/true));
        if (!right)
            throw parseError(tokenizer, FUNCTION, "no right expression available");
        fwparselimits::countOperator(tokenizer, SRC, FUNCTION);
        // The connection gets plain pointers while the unique_ptrs still own the children; they
        // let go only after construction has succeeded. If the allocation throws, the children are
        // freed exactly once. The same order is used wherever a node is built here.
        auto connection = std::make_unique<FwConnExpr>(false, LOP_OR, left.get(), right.get());
        static_cast<void>(left.release());
        static_cast<void>(right.release());
        // The finished connection becomes the left operand of the next round, so chains group to
        // the left: "a || b || c" is OR(OR(a, b), c).
        left = std::move(connection);
    }
    return left.release();
}

FwLogExpr *FwLogExpr::parseLogPrimary(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                      FwTokenizer &tokenizer, bool andChains)
{
    static const char *const FUNCTION = "FwLogExpr::parseLogPrimary";
    bool negated = false;
    if (tokenizer.nextChar() == '!') {
        tokenizer.incrPos();
        negated = true;
    }

    std::unique_ptr<FwLogExpr> left;
    if (tokenizer.nextChar() == '(') {
        // Remembered because the text from here may have to be read twice, first as a filter and
        // then as a term.
        const unsigned int open = tokenizer.pos();
        tokenizer.incrPos();
        // Not a filter in parentheses when this fails: read it again below as
        // the start of an arithmetic term.
        std::unique_ptr<FwLogExpr> inner;
        // Describes the attempt by the parenthesis position and the current state of the parse
        // domain; without a domain, nulls and -1 fill those fields.
        const fwparselimits::Attempt attempt =
            parseDomain ? fwparselimits::Attempt{open, parseDomain->clazz(), parseDomain->association(),
                                                 parseDomain->typeEx(), parseDomain->toClassPos(),
                                                 parseDomain->scopeItemType()}
                        : fwparselimits::Attempt{open, nullptr, nullptr, nullptr, -1, -1};
        if (!fwparselimits::tryAttempt(attempt, [&] { inner.reset(parseLogExpr(serviceCtx, parseDomain, tokenizer)); }))
            inner.reset();
        if (inner) {
            // Checked outside the attempt: once a filter has been read, a missing ")" is a final
            // error and does not lead to the second reading as a term.
            if (tokenizer.nextChar() != ')')
                throw parseError(tokenizer, FUNCTION, "no closing parentheses");
            tokenizer.incrPos();
            left = std::move(inner);
        } else {
            // The failed attempt may have moved the tokenizer, so the position goes back to the
            // parenthesis. In "(a + 1) * 2 > 5" with a numeric a, the attempt reads "a + 1", meets
            // ")" and fails because the term is not boolean; the second reading then takes the
            // whole comparison.
            tokenizer.setPos(open);
            left.reset(parseAtomExpr(serviceCtx, parseDomain, tokenizer));
        }
        // Flips the flag instead of setting it, because the inner expression may already be
        // negated: "!(!a)" ends up as plain a. After the second reading, the "!" applies to the
        // whole comparison that was read, not just to its parenthesised term.
        if (left && negated)
            left->setNegate(!left->negate());
    } else {
        left.reset(parseAtomExpr(serviceCtx, parseDomain, tokenizer));
        if (negated) {
            // Without parentheses, "!" is accepted only before a lone boolean term. "!a == b"
            // would leave open whether a or the comparison is meant, so it is rejected.
            if (!left || left->fwType() != T_TERM_EXPR)
                throw parseError(tokenizer, FUNCTION, "missing '(' after '!'");
            left->setNegate(!left->negate());
        }
    }

    // The operand of an "&&" ends here and leaves any further "&&" to the loop of the caller.
    if (!andChains)
        return left.release();
    // Any "!" has already been applied to the first operand alone, so "!a && b" is AND(!a, b).
    while (tokenizer.nextChar() == '&') {
        tokenizer.incrPos();
        if (tokenizer.currChar() != '&')
            throw parseError(tokenizer, FUNCTION, "this is not an and expression");
        tokenizer.incrPos();
        if (!left)
            throw parseError(tokenizer, FUNCTION, "no left expression is available");
        // andChains is false so that this loop takes one operand at a time and groups to the left:
        // "a && b && c" is AND(AND(a, b), c). With true, the right operand would swallow the rest
        // of the chain.
        std::unique_ptr<FwLogExpr> right(parseLogPrimary(serviceCtx, parseDomain, tokenizer, /*andChains=*/false));
        if (!right)
            throw parseError(tokenizer, FUNCTION, "no right expression available");
        fwparselimits::countOperator(tokenizer, SRC, FUNCTION);
        auto connection = std::make_unique<FwConnExpr>(false, LOP_AND, left.get(), right.get());
        static_cast<void>(left.release());
        static_cast<void>(right.release());
        left = std::move(connection);
    }
    return left.release();
}

FwLogExpr *FwLogExpr::parseAtomExpr(IServiceCtx *serviceCtx, FwParseDomain *parseDomain,
                                    FwTokenizer &tokenizer)
{
    static const char *const FUNCTION = "FwLogExpr::parseAtomExpr";
    std::unique_ptr<FwTerm> left(FwTerm::parseTerm(serviceCtx, tokenizer, parseDomain));
    if (!left)
        return nullptr;

    // Has no initial value: each operator case sets it, and the default case leaves the function
    // by return or throw.
    COMPARE compare;
    switch (tokenizer.nextChar()) {
    case '=':
        tokenizer.incrPos();
        if (tokenizer.currChar() != '=')
            throw parseError(tokenizer, FUNCTION, "Equal character expected");
        tokenizer.incrPos();
        compare = CMP_EQUAL;
        break;
    case '!':
        tokenizer.incrPos();
        if (tokenizer.currChar() != '=')
            throw parseError(tokenizer, FUNCTION, "Equal character expected");
        tokenizer.incrPos();
        compare = CMP_NOT_EQUAL;
        break;
    case '<':
        tokenizer.incrPos();
        compare = CMP_LESS;
        if (tokenizer.currChar() == '=') {
            tokenizer.incrPos();
            compare = CMP_LESS_EQUAL;
        }
        break;
    case '>':
        tokenizer.incrPos();
        compare = CMP_GREATER;
        if (tokenizer.currChar() == '=') {
            tokenizer.incrPos();
            compare = CMP_GREATER_EQUAL;
        }
        break;
    case '~':
        tokenizer.incrPos();
        compare = CMP_LIKE;
        break;
    // No comparison operator follows. The character is not consumed, so the callers still see a
    // ")", "&" or "|" here.
    default:
        if (left->type() != IV_BOOL)
            throw parseError(tokenizer, FUNCTION, "Term is not a boolean term");
        {
            auto expression = std::make_unique<FwTermExpr>(false, left.get());
            static_cast<void>(left.release());
            return expression.release();
        }
    }

    std::unique_ptr<FwTerm> right(FwTerm::parseTerm(serviceCtx, tokenizer, parseDomain));
    if (!right)
        throw parseError(tokenizer, FUNCTION, "right term fails");

    // The types are checked while parsing, so a mismatch is reported with a text position before
    // any object is evaluated.
    const unsigned char leftType = left->type();
    const unsigned char rightType = right->type();
    if (!comparableTypes(leftType, rightType))
        throw parseError(tokenizer, FUNCTION, "types are incompatible");
    // With an empty type on either side, only "==" and "!=" pass; the ordering operators and "~"
    // are refused.
    if ((leftType == IV_EMPTY || rightType == IV_EMPTY) && compare != CMP_EQUAL && compare != CMP_NOT_EQUAL)
        throw parseError(tokenizer, FUNCTION, "Comparing with null values is only permitted for equality");
    // Applies only when both sides are file fields; a file field against another comparable type
    // is not restricted here.
    if (leftType == IV_FILEINFO && rightType == IV_FILEINFO && compare != CMP_LIKE)
        throw parseError(tokenizer, FUNCTION, "Comparing file fields just via LIKE allowed");

    auto relation = std::make_unique<FwRelation>(false, left.get(), right.get(), compare);
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return relation.release();
}

FwLogExpr *FwLogExpr::conjunction(const FwLogExpr *a, const FwLogExpr *b)
{
    if (!a)
        return b ? b->clone() : nullptr;
    if (!b)
        return a->clone();
    // Both arguments are cloned, so the new tree shares no nodes with them and the caller still
    // owns the originals.
    std::unique_ptr<FwLogExpr> left(a->clone());
    std::unique_ptr<FwLogExpr> right(b->clone());
    auto connection = std::make_unique<FwConnExpr>(false, LOP_AND, left.get(), right.get());
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return connection.release();
}

FwLogExpr *FwLogExpr::disjunction(const FwLogExpr *a, const FwLogExpr *b)
{
    if (!a)
        return b ? b->clone() : nullptr;
    if (!b)
        return a->clone();
    std::unique_ptr<FwLogExpr> left(a->clone());
    std::unique_ptr<FwLogExpr> right(b->clone());
    auto connection = std::make_unique<FwConnExpr>(false, LOP_OR, left.get(), right.get());
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return connection.release();
}

std::string FwLogExpr::conjunction(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // The parentheses keep each operand whole: "a || b" and "c" give "(a || b) && (c)", whereas
    // plain joining would be read as a || (b && c).
    return "(" + a + ") && (" + b + ")";
}

std::string FwLogExpr::disjunction(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return "(" + a + ") || (" + b + ")";
}

// ---- FwConnExpr ---------------------------------------------------------

FwConnExpr::FwConnExpr(bool negate, LOGICAL_OPERATOR op, FwLogExpr *left, FwLogExpr *right)
    : FwLogExpr(negate, T_CONN_EXPR), m_operator(op), m_left(left), m_right(right)
{
}

FwConnExpr::~FwConnExpr()
{
    // Deleting a child deletes its own children in turn, so deleting the root frees the whole
    // tree.
    delete m_left;
    delete m_right;
}

bool FwConnExpr::evaluate(const std::shared_ptr<FwObject> &object) const
{
    bool result = m_left->evaluate(object);
    if (m_operator == LOP_OR) {
        if (!result)
            result = m_right->evaluate(object);
    } else {
        // Every operator other than LOP_OR is evaluated as an and.
        if (result)
            result = m_right->evaluate(object);
    }
    // The inversion comes after the short cut: for a negated "a && b" with a false, b is not
    // evaluated and the result is true.
    return negate() ? !result : result;
}

FwLogExpr *FwConnExpr::clone() const
{
    std::unique_ptr<FwLogExpr> left(m_left->clone());
    std::unique_ptr<FwLogExpr> right(m_right->clone());
    auto copy = std::make_unique<FwConnExpr>(negate(), m_operator, left.get(), right.get());
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return copy.release();
}

std::string FwConnExpr::toString() const
{
    return toStringLoc(nullptr);
}

std::string FwConnExpr::toStringLoc(const FwConnExpr *parent) const
{
    const char *separator = nullptr;
    if (m_operator == LOP_OR)
        separator = "  ||  ";
    else if (m_operator == LOP_AND)
        separator = "  &&  ";
    else
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwConnExpr::toStringLoc", "Unknown logical operator");

    // Child connections are printed through toStringLoc with this node as parent; their toString
    // would pass null and lose the parentheses around an or. The cast relies on the kind tag that
    // the FwConnExpr constructor sets.
    const auto childText = [this](const FwLogExpr *child) {
        if (child->fwType() == T_CONN_EXPR)
            return static_cast<const FwConnExpr *>(child)->toStringLoc(this);
        return child->toString();
    };
    const std::string text = childText(m_left) + separator + childText(m_right);
    // Tested first because "!(...)" already brings its own parentheses, so a negated or inside an
    // and gets no second pair.
    if (negate())
        return "!(" + text + ")";
    // An or under an and needs parentheses to be read back with the same grouping, as in "(a  ||
    // b)  &&  c". An and under an or needs none, since it binds tighter anyway.
    if (parent && parent->m_operator == LOP_AND && m_operator == LOP_OR)
        return "(" + text + ")";
    return text;
}

// ---- FwRelation ---------------------------------------------------------

FwRelation::FwRelation(bool negate, FwTerm *left, FwTerm *right, COMPARE compare)
    : FwLogExpr(negate, T_RELATION_EXPR), m_left(left), m_right(right), m_compare(compare)
{
}

FwRelation::~FwRelation()
{
    delete m_left;
    delete m_right;
}

bool FwRelation::evaluate(const std::shared_ptr<FwObject> &object) const
{
    // One scratch value per side, both alive until the comparison is done: valueRef returns a
    // reference, and one that points into a scratch value must neither dangle nor be overwritten
    // by the other term.
    IVariantEx leftScratch;
    IVariantEx rightScratch;
    const IVariantEx &left = m_left->valueRef(object, leftScratch);
    const IVariantEx &right = m_right->valueRef(object, rightScratch);
    bool result = false;
    switch (m_compare) {
    case CMP_EQUAL:
        result = left == right;
        break;
    case CMP_LESS:
        result = left < right;
        break;
    case CMP_LESS_EQUAL:
        result = left <= right;
        break;
    case CMP_GREATER:
        result = left > right;
        break;
    case CMP_GREATER_EQUAL:
        result = left >= right;
        break;
    case CMP_NOT_EQUAL:
        result = left != right;
        break;
    case CMP_LIKE:
        result = left.like(right);
        break;
    }
    // A comparison code without a case leaves the result false, which a negated relation turns
    // into true.
    return negate() ? !result : result;
}

FwLogExpr *FwRelation::clone() const
{
    std::unique_ptr<FwTerm> left(m_left->clone());
    std::unique_ptr<FwTerm> right(m_right->clone());
    auto copy = std::make_unique<FwRelation>(negate(), left.get(), right.get(), m_compare);
    static_cast<void>(left.release());
    static_cast<void>(right.release());
    return copy.release();
}

std::string FwRelation::toString() const
{
    const std::string text = m_left->toString() + " " + compareText(m_compare) + " " + m_right->toString();
    // The parentheses are required, because parseLogPrimary rejects a bare "!" before a
    // comparison.
    return negate() ? "!(" + text + ")" : text;
}

void FwRelation::setLeft(FwTerm *left)
{
    // Setting the term already held must do nothing; otherwise it would be deleted and then stored
    // as a dangling pointer. After a real change, pointers obtained earlier from left() are
    // invalid.
    if (left == m_left)
        return;
    delete m_left;
    m_left = left;
}

void FwRelation::setRight(FwTerm *right)
{
    if (right == m_right)
        return;
    delete m_right;
    m_right = right;
}

// The texts match the operators parseAtomExpr reads, which lets a printed relation be parsed
// again.
const char *FwRelation::compareText(COMPARE compare)
{
    switch (compare) {
    case CMP_EQUAL:
        return "==";
    case CMP_LESS:
        return "<";
    case CMP_LESS_EQUAL:
        return "<=";
    case CMP_GREATER:
        return ">";
    case CMP_GREATER_EQUAL:
        return ">=";
    case CMP_NOT_EQUAL:
        return "!=";
    case CMP_LIKE:
        return "~";
    }
    return "";
}

// ---- FwTermExpr ---------------------------------------------------------

FwTermExpr::FwTermExpr(bool negate, FwTerm *term) : FwLogExpr(negate, T_TERM_EXPR), m_term(term) {}

FwTermExpr::~FwTermExpr()
{
    delete m_term;
}

bool FwTermExpr::evaluate(const std::shared_ptr<FwObject> &object) const
{
    bool result = false;
    try {
        result = m_term->value(object).toBool();
    } catch (const IException &) {
        // A boolean term that cannot be computed counts as false.
        result = false;
    }
    // Applied after the catch, so a negated term that cannot be computed counts as true.
    // Exceptions of types other than IException are not caught and reach the caller.
    return negate() ? !result : result;
}

FwLogExpr *FwTermExpr::clone() const
{
    std::unique_ptr<FwTerm> term(m_term->clone());
    auto copy = std::make_unique<FwTermExpr>(negate(), term.get());
    static_cast<void>(term.release());
    return copy.release();
}

std::string FwTermExpr::toString() const
{
    // No parentheses are added after "!", since the parser accepts it directly before a boolean
    // term.
    return negate() ? "!" + m_term->toString() : m_term->toString();
}
