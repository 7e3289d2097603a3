/*
 * Turns the text of a condition into a tree of nodes by recursive descent. parseLogExprSQL reads
 * operands separated by OR, parseLogPrimarySQL reads one operand with its AND chain and calls back
 * for parentheses, and parseAtomExprSQL reads a comparison through the term parser. They share one
 * tokenizer and go on from the position the previous call left, so the order of reads matters.
 * Finished parts sit in unique_ptr until a node takes them over, so an exception on the way frees
 * them; from then on the node's destructor deletes them.
 */
#include "tessary/sql/fwlogexprsql.h"

#include "tessary/sql/fwstmtsql.h"
#include "tessary/sql/fwtermsql.h"
#include "tessary/core/fwparselimits_p.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/sql/fwtokenizerpartsql.h"

#include "cmtext.h"
#include "iexception.h"

#include <memory>

namespace {

const char *const SOURCE = "src/tessary/fwlogexprsql";

[[noreturn]] void parseError(const FwTokenizer &tokenizer, int line, const char *function,
                             const std::string &message)
{
    // The position is taken at the moment of the throw, so it tells how far reading had got, not
    // where the failing condition began.
    throw IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(tokenizer.pos())});
}

/// True when the next token is `keyword` (without regard to case); reads
/// nothing.
bool nextIs(FwTokenizer &tokenizer, const char *keyword)
{
    return strcmp_insensitive(tokenizer.tryNextToken(), keyword) == 0;
}

/// Replaces `left` by a connection of it and `right`; the children stay
/// owned by their holders until the new node has been allocated.
void connect(LOGICAL_OPERATOR op, std::unique_ptr<FwLogExprSQL> &left, std::unique_ptr<FwLogExprSQL> &right)
{
    auto *node = new FwConnExprSQL(false, op, left.get(), right.get());
    left.release();
    right.release();
    left.reset(node);
}

} // namespace

// ------------------------------------------------------------- FwLogExprSQL

FwLogExprSQL::FwLogExprSQL(bool negate, T_LOGEXPRSQL fwType) : m_negate(negate), m_fwType(fwType) {}

FwLogExprSQL::~FwLogExprSQL() = default;

FwLogExprSQL *FwLogExprSQL::parseLogExprSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    FwTokenizer &tokenizer = part.tokenizer();
    // Parentheses recurse through this function, so the guard is held for the whole call, one per
    // level.
    const fwparselimits::NestingGuard nesting(tokenizer, SOURCE, "FwLogExprSQL::parseLogExprSQL");
    std::unique_ptr<FwLogExprSQL> left(parseLogPrimarySQL(serviceCtx, part, true));
    while (nextIs(tokenizer, "OR")) {
        tokenizer.nextToken();
        if (!left)
            parseError(tokenizer, __LINE__, "FwLogExprSQL::parseLogExprSQL", "no left expression available");
        // The right operand takes its own AND chain before OR connects it: "a = 1 OR b = 2 AND c =
        // 3" gives OR(a = 1, AND(b = 2, c = 3)).
        std::unique_ptr<FwLogExprSQL> right(parseLogPrimarySQL(serviceCtx, part, true));
        if (!right)
            parseError(tokenizer, __LINE__, "FwLogExprSQL::parseLogExprSQL", "no right expression available");
        // A chain adds no parse nesting, yet each OR makes the tree one level deeper on the left,
        // and the destructors recurse down it. Operators are therefore counted apart from the
        // nesting guard.
        fwparselimits::countOperator(tokenizer, SOURCE, "FwLogExprSQL::parseLogExprSQL");
        connect(LOP_OR, left, right);
    }
    return left.release();
}

FwLogExprSQL *FwLogExprSQL::parseLogPrimarySQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part, bool allowAnd)
{
    FwTokenizer &tokenizer = part.tokenizer();
    bool negate = false;
    if (nextIs(tokenizer, "NOT")) {
        tokenizer.nextToken();
        negate = true;
    }
    bool exists = false;
    if (nextIs(tokenizer, "EXISTS")) {
        tokenizer.nextToken();
        exists = true;
    }

    std::unique_ptr<FwLogExprSQL> expr;
    if (tokenizer.nextChar() == '(') {
        // EXISTS over a sub-select builds no condition.
        if (exists)
            return nullptr;
        // Remembered before the '(' is stepped over, because the text may have to be read a second
        // time from here.
        const unsigned int open = tokenizer.pos();
        tokenizer.incrPos();
        // Not a condition in parentheses when this fails: the '(' opens a term.
        std::unique_ptr<FwLogExprSQL> inner;
        const fwparselimits::Attempt attempt{open, &part, nullptr, nullptr, 0, 0};
        if (!fwparselimits::tryAttempt(attempt, [&] { inner.reset(parseLogExprSQL(serviceCtx, part)); }))
            inner.reset();
        if (inner) {
            // This check stands outside the attempt: once a whole condition has been read, a
            // missing ')' is reported and not retried as a term.
            if (tokenizer.nextChar() != ')')
                parseError(tokenizer, __LINE__, "FwLogExprSQL::parseLogPrimarySQL", "no closing parentheses");
            tokenizer.incrPos();
            expr = std::move(inner);
        } else {
            // For "(a + b) = 3" the attempt reads a + b, finds ')' where an operator must stand
            // and fails. Going back to the '(' itself lets the term parser see the parentheses as
            // part of the left term. A null inner condition takes this path too.
            tokenizer.setPos(open);
            expr.reset(parseAtomExprSQL(serviceCtx, part));
        }
    } else {
        expr.reset(parseAtomExprSQL(serviceCtx, part));
    }
    // Runs before the AND chain, so NOT covers one operand: "NOT a = 1 AND b = 2" negates a = 1
    // alone. Flipping the flag instead of setting it makes "NOT (NOT a = 1)" come out as not
    // negated.
    if (expr && negate)
        expr->setNegate(!expr->negate());

    if (allowAnd) {
        while (nextIs(tokenizer, "AND")) {
            tokenizer.nextToken();
            if (!expr)
                parseError(tokenizer, __LINE__, "FwLogExprSQL::parseLogPrimarySQL", "no left expression is available");
            // Passing false leaves further ANDs to this loop, so "a AND b AND c", with a, b and c
            // as relations, groups as (a AND b) AND c.
            std::unique_ptr<FwLogExprSQL> right(parseLogPrimarySQL(serviceCtx, part, false));
            if (!right)
                parseError(tokenizer, __LINE__, "FwLogExprSQL::parseLogPrimarySQL", "no right expression available");
            fwparselimits::countOperator(tokenizer, SOURCE, "FwLogExprSQL::parseLogPrimarySQL");
            connect(LOP_AND, expr, right);
        }
    }
    return expr.release();
}

FwLogExprSQL *FwLogExprSQL::parseAtomExprSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    FwTokenizer &tokenizer = part.tokenizer();
    std::unique_ptr<FwTermSQL> left(FwTermSQL::parseTermSQL(serviceCtx, tokenizer));
    if (!left)
        parseError(tokenizer, __LINE__, "FwLogExprSQL::parseAtomExprSQL", "Valid term expected");

    // Stays unset until the switch; its default branch cannot return, so a value is present
    // afterwards.
    COMPARE compare;
    switch (tokenizer.nextChar()) {
    case '=':
        tokenizer.incrPos();
        compare = CMP_EQUAL;
        break;
    case '<':
        tokenizer.incrPos();
        // The second character has to be tested before settling for CMP_LESS, or the '=' of "<="
        // would be left for the right term to trip over.
        if (tokenizer.currChar() == '=') {
            tokenizer.incrPos();
            compare = CMP_LESS_EQUAL;
        } else if (tokenizer.currChar() == '>') {
            tokenizer.incrPos();
            compare = CMP_NOT_EQUAL;
        } else {
            compare = CMP_LESS;
        }
        break;
    case '>':
        tokenizer.incrPos();
        if (tokenizer.currChar() == '=') {
            tokenizer.incrPos();
            compare = CMP_GREATER_EQUAL;
        } else {
            compare = CMP_GREATER;
        }
        break;
    case '!':
        tokenizer.incrPos();
        if (tokenizer.currChar() != '=')
            parseError(tokenizer, __LINE__, "FwLogExprSQL::parseAtomExprSQL", "Equal character expected");
        tokenizer.incrPos();
        compare = CMP_NOT_EQUAL;
        break;
    default:
        parseError(tokenizer, __LINE__, "FwLogExprSQL::parseAtomExprSQL", "Invalid expression");
    }

    std::unique_ptr<FwTermSQL> right(FwTermSQL::parseTermSQL(serviceCtx, tokenizer));
    if (!right)
        parseError(tokenizer, __LINE__, "FwLogExprSQL::parseAtomExprSQL", "right term fails");
    // Both terms stay with their unique_ptr until the allocation has succeeded; releasing them
    // earlier would leak them if new threw.
    auto *relation = new FwRelationSQL(false, left.get(), right.get(), compare);
    left.release();
    right.release();
    return relation;
}

// ------------------------------------------------------------ FwConnExprSQL

FwConnExprSQL::FwConnExprSQL(bool negate, LOGICAL_OPERATOR logicalOperator, FwLogExprSQL *left,
                             FwLogExprSQL *right)
    : FwLogExprSQL(negate, T_CONN_EXPRSQL), m_logicalOperator(logicalOperator), m_left(left), m_right(right)
{
}

FwConnExprSQL::~FwConnExprSQL()
{
    delete m_left;
    delete m_right;
}

// ------------------------------------------------------------ FwRelationSQL

FwRelationSQL::FwRelationSQL(bool negate, FwTermSQL *left, FwTermSQL *right, COMPARE compare)
    : FwLogExprSQL(negate, T_RELATION_EXPRSQL), m_left(left), m_right(right), m_compare(compare)
{
}

FwRelationSQL::~FwRelationSQL()
{
    delete m_left;
    delete m_right;
}

void FwRelationSQL::setLeft(FwTermSQL *left)
{
    // Without this test, setting the term already held would delete it and keep a dangling
    // pointer. After a real replacement, pointers obtained earlier from left() are invalid.
    if (left == m_left)
        return;
    delete m_left;
    m_left = left;
}

void FwRelationSQL::setRight(FwTermSQL *right)
{
    if (right == m_right)
        return;
    delete m_right;
    m_right = right;
}

// -------------------------------------------------------------- FwExistsSQL

FwExistsSQL::FwExistsSQL() : FwLogExprSQL(false, T_EXISTS_EXPRSQL) {}

FwExistsSQL::~FwExistsSQL()
{
    delete m_selStmt;
    for (FwTermSQL *term : m_terms)
        delete term;
}

void FwExistsSQL::setSelStmtSQL(FwSelStmtSQL *selStmt)
{
    if (selStmt == m_selStmt)
        return;
    delete m_selStmt;
    m_selStmt = selStmt;
}

void FwExistsSQL::addTerm(FwTermSQL *term)
{
    // Holds the term while push_back may throw, then gives it up to the list. The destructor
    // deletes per entry, so a term must not be added twice.
    std::unique_ptr<FwTermSQL> owned(term);
    m_terms.push_back(term);
    owned.release();
}
