/*
 * Turns the text of a SELECT into a statement object, binds its select terms to the FROM items and
 * shares statements through a reference count. Parsing moves one tokenizer forward through the
 * select list, the FROM list and the condition; a part object for each stretch records the keyword
 * that ended it, and that keyword decides what is read next. Binding is a separate step on the
 * finished statement, because select terms stand in the text before the FROM items they refer to.
 * The handles take a statement that starts at count 0, and the last one to let go deletes it.
 */
#include "tessary/sql/fwstmtsql.h"

#include "tessary/sql/fwdbobjectsql.h"
#include "tessary/sql/fwlogexprsql.h"
#include "tessary/sql/fwtermsql.h"
#include "tessary/core/fwparselimits_p.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/sql/fwtokenizerpartsql.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmtext.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

const char *const SOURCE = "src/tessary/fwstmtsql";

// `line` is the caller's `__LINE__`, so the exception names the check that failed and not this
// helper.
[[noreturn]] void parseError(const FwTokenizer &tokenizer, int line, const char *function,
                             const std::string &message)
{
    throw IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(tokenizer.pos())});
}

/// '_', 'F' and two decimal digits: the alias format the framework keeps for
/// the select terms it names itself.
bool isReservedTermAlias(const std::string &alias)
{
    // "_F07" is reserved, while "_F7", "_F100" and "_f07" are not. The length test comes first and
    // keeps the four index reads inside the string.
    return alias.size() == 4 && alias[0] == '_' && alias[1] == 'F' && alias[2] >= '0' && alias[2] <= '9' &&
           alias[3] >= '0' && alias[3] <= '9';
}

/// The text of `tokenizer`'s input from position `from` up to (not
/// including) `to`, read through a copy so that the tokenizer's own cache,
/// which a nested statement uses for its select list, stays untouched.
std::string sourceText(const FwTokenizer &tokenizer, unsigned int from, unsigned int to)
{
    FwTokenizer reader(tokenizer);
    reader.setPos(from);
    // Caching starts only after the jump to `from`, so nothing before that position is collected.
    reader.startCaching();
    while (reader.pos() < to && !reader.atEnd())
        reader.incrPos();
    return reader.cache();
}

} // namespace

// ---------------------------------------------------------------- FwStmtSQL

FwStmtSQL::FwStmtSQL() = default;

FwStmtSQL::~FwStmtSQL() = default;

FwStmtSQL *FwStmtSQL::parseStmtSQL(IServiceCtx *serviceCtx, const std::string &text)
{
    FwTokenizer tokenizer(text.c_str());
    // SELECT is consumed here because parseSelStmtSQL starts right behind it; parsePrimarySQL does
    // the same before it reads a sub-select.
    if (strcmp_insensitive(tokenizer.nextToken(), "SELECT") != 0)
        return nullptr;
    return FwSelStmtSQL::parseSelStmtSQL(serviceCtx, tokenizer);
}

void FwStmtSQL::incrRefCount()
{
    // Tested before the increment: an `int16_t` has no value above 32767, and a wrapped count
    // would make the handles' test for 0 meaningless.
    if (m_refCount == std::numeric_limits<int16_t>::max())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwStmtSQL::incrRefCount",
                         "Reference count " + std::to_string(m_refCount) + " exceeds limit 32767");
    ++m_refCount;
}

short FwStmtSQL::decrRefCount()
{
    return --m_refCount;
}

void FwStmtSQL::serialize(IServerTask *) const {}

FwStmtSQL *FwStmtSQL::deserialize(IServerTask *)
{
    return new FwStmtSQL();
}

// ------------------------------------------------------------- FwSelStmtSQL

FwSelStmtSQL::FwSelStmtSQL() = default;

FwSelStmtSQL::~FwSelStmtSQL()
{
    for (FwTermSQL *term : m_selectTerms)
        delete term;
    for (FwDBObjectSQL *item : m_dbObjects)
        delete item;
    delete m_whereExpr;
    // Star terms only point at the field terms they expanded to, so this list is what frees them.
    // An entry held twice would be deleted twice, which adoptStarFieldTerms prevents.
    for (FwFieldTermSQL *term : m_starFieldTerms)
        delete term;
}

FwSelStmtSQL *FwSelStmtSQL::parseSelStmtSQL(IServiceCtx *serviceCtx, FwTokenizer &tokenizer)
{
    // Held for the whole call, so that statements inside statements add up. It stands before the
    // `try`: an exception from the guard leaves this level unwrapped, though an enclosing
    // statement still wraps it.
    const fwparselimits::NestingGuard nesting(tokenizer, SOURCE, "FwSelStmtSQL::parseSelStmtSQL");
    std::unique_ptr<FwSelStmtSQL> stmt(new FwSelStmtSQL());
    // The three parts share one tokenizer, each going on where the one before stopped. In "SELECT
    // a FROM T WHERE ..." the first ends at FROM and the second at WHERE.
    FwTokenizerPartSQL selectPart({"FROM"}, tokenizer);
    FwTokenizerPartSQL fromPart({"WHERE", "GROUP", "ORDER", "UNION"}, tokenizer);
    FwTokenizerPartSQL wherePart({"GROUP", "ORDER", "UNION"}, tokenizer);
    try {
        stmt->parseSelectPart(serviceCtx, selectPart);
        if (selectPart.endKeyword() != "FROM")
            parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseSelStmtSQL", "FROM keyword expected");
        stmt->parseFromPart(serviceCtx, fromPart);
        if (fromPart.endKeyword() == "WHERE")
            stmt->parseWherePart(serviceCtx, wherePart);
    } catch (const IException &caught) {
        // Each level wraps for itself: a failure inside a sub-select is wrapped there and again by
        // the outer statement, so its cause is two `other()` steps down.
        stmt.reset();
        IException wrapped(IEX_INTERNAL, SOURCE, __LINE__, "FwSelStmtSQL::parseSelStmtSQL", std::string());
        wrapped.setOther(caught);
        throw wrapped;
    }
    return stmt.release();
}

void FwSelStmtSQL::parseSelectPart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    FwTokenizer &tokenizer = part.tokenizer();
    for (;;) {
        const unsigned int start = tokenizer.pos();
        std::unique_ptr<FwTermSQL> term(FwTermSQL::parseTermSQL(serviceCtx, tokenizer));
        if (!term)
            parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseSelectPart", "No valid term found");
        // Taken before the alias is read, so "a + b AS total" stores "a + b".
        term->setCache(trim(sourceText(tokenizer, start, tokenizer.pos())));
        FwTermSQL *added = term.get();
        // The vector gets the pointer before `term` lets go of it; if push_back throws, the term
        // is still deleted.
        m_selectTerms.push_back(added);
        term.release();

        // At FROM the part gives an empty token and records the keyword, so "a FROM" has no alias,
        // while in "a b FROM" the token "b" is one.
        const std::string token = part.nextToken();
        if (!token.empty()) {
            added->setAlias(parseTermAlias(tokenizer, token));
            // The token behind the alias must also go through the part; otherwise a FROM there
            // would go unrecorded and be reported as missing.
            part.nextToken();
        } else if (added->fwType() == T_FIELD_TERMSQL) {
            added->setAlias(static_cast<FwFieldTermSQL *>(added)->name());
        }

        if (tokenizer.nextChar() != ',')
            break;
        tokenizer.incrPos();
    }
}

std::string FwSelStmtSQL::parseTermAlias(FwTokenizer &tokenizer, const std::string &token)
{
    std::string alias = token;
    if (strcmp_insensitive(token, "AS") == 0) {
        // Read from the tokenizer and not from the part, so the word behind AS is not tested for
        // being an end keyword.
        alias = tokenizer.nextToken();
        if (alias.empty())
            parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseTermAlias", "An alias expected");
    }
    alias = trim(alias);
    if (alias.empty())
        parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseTermAlias", "Empty alias name");
    if (isReservedTermAlias(alias))
        parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseTermAlias",
                   "This alias format is reserved by framework: " + alias);
    return alias;
}

void FwSelStmtSQL::parseFromPart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    FwTokenizer &tokenizer = part.tokenizer();
    for (;;) {
        std::unique_ptr<FwDBObjectSQL> item(FwDBObjectSQL::parseDBObjectSQL(serviceCtx, part));
        if (!item)
            parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseFromPart", "A db object expected");
        // This is the lookup that binding uses for qualifiers, so a second item under the same
        // alias could not be told apart from the first.
        for (FwDBObjectSQL *existing : m_dbObjects)
            if (existing->getDBObjectByAlias(item->alias()))
                parseError(tokenizer, __LINE__, "FwSelStmtSQL::parseFromPart",
                           "Table name occur twice: " + item->alias());
        m_dbObjects.push_back(item.get());
        item.release();

        if (tokenizer.nextChar() != ',')
            break;
        tokenizer.incrPos();
    }
}

void FwSelStmtSQL::parseWherePart(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    delete m_whereExpr;
    m_whereExpr = FwLogExprSQL::parseLogExprSQL(serviceCtx, part);
    part.nextToken();
}

FwTermSQL *FwSelStmtSQL::selectTerm(int index) const
{
    if (index < 0)
        throw std::out_of_range("FwSelStmtSQL::selectTerm");
    return m_selectTerms.at(static_cast<size_t>(index));
}

FwDBObjectSQL *FwSelStmtSQL::dbObject(int index) const
{
    if (index < 0)
        throw std::out_of_range("FwSelStmtSQL::dbObject");
    return m_dbObjects.at(static_cast<size_t>(index));
}

// `visible` is a copy, so items added here do not reach the caller. With an outer FROM list A, B
// and a sub-select over C, the sub-select's terms see A, B, C and the outer terms still see A, B.
void FwSelStmtSQL::bindTerms(std::vector<FwDBObjectSQL *> visible)
{
    for (FwDBObjectSQL *item : m_dbObjects) {
        if (item->fwType() == T_SUBSELECT_DBOBJECTSQL) {
            // The empty list keeps a derived table from seeing its neighbours in the FROM list or
            // the items of enclosing statements.
            if (FwSelStmtSQL *inner = static_cast<FwDBSubSelectSQL *>(item)->selStmt())
                inner->bindTerms(std::vector<FwDBObjectSQL *>());
        }
        visible.push_back(item);
    }
    for (FwTermSQL *term : m_selectTerms) {
        try {
            term->bindTerm(visible, m_dbObjects);
        } catch (...) {
            // A term can fail after one of its stars has expanded, as in "f(*, x)" with an unknown
            // x. The field terms made by then are taken over first, or nothing would free them.
            adoptStarFieldTerms(term);
            throw;
        }
        adoptStarFieldTerms(term);
    }
}

void FwSelStmtSQL::adoptStarFieldTerms(FwTermSQL *term)
{
    // Sub-select terms are not entered: their statement takes over its own star fields in its own
    // bindTerms.
    std::vector<FwTermSQL *> stack{term};
    while (!stack.empty()) {
        FwTermSQL *current = stack.back();
        stack.pop_back();
        switch (current->fwType()) {
        case T_STAR_TERMSQL:
            for (FwFieldTermSQL *made : static_cast<FwStarTermSQL *>(current)->fieldTerms())
                if (std::find(m_starFieldTerms.begin(), m_starFieldTerms.end(), made) == m_starFieldTerms.end())
                    m_starFieldTerms.push_back(made);
            break;
        case T_FUNCTION_TERMSQL:
            for (FwTermSQL *argument : static_cast<FwFunctionTermSQL *>(current)->arguments())
                stack.push_back(argument);
            break;
        case T_OPERATOR_TERMSQL: {
            auto *op = static_cast<FwOperatorTermSQL *>(current);
            if (op->left())
                stack.push_back(op->left());
            if (op->right())
                stack.push_back(op->right());
            break;
        }
        default:
            break;
        }
    }
}

void FwSelStmtSQL::collectDBTableObjects(std::vector<FwDBTableSQL *> &tables) const
{
    for (FwDBObjectSQL *item : m_dbObjects) {
        // A fresh stack for each item keeps the FROM order between items. For "A join B, C" the
        // result is B, A, C.
        std::vector<FwDBObjectSQL *> stack{item};
        while (!stack.empty()) {
            FwDBObjectSQL *current = stack.back();
            stack.pop_back();
            if (!current)
                continue;
            if (current->fwType() == T_TABLE_DBOBJECTSQL) {
                tables.push_back(static_cast<FwDBTableSQL *>(current));
            } else if (current->fwType() == T_JOIN_DBOBJECTSQL) {
                auto *join = static_cast<FwDBJoinSQL *>(current);
                stack.push_back(join->left());
                stack.push_back(join->right());
            }
        }
    }
}

void FwSelStmtSQL::collectFieldTerms(std::vector<FwFieldTermSQL *> &fieldTerms) const
{
    for (FwTermSQL *term : m_selectTerms) {
        // Select terms keep their order, operands come out reversed: "a + b, c" gives b, a, c.
        // Fields inside function arguments are not collected.
        std::vector<FwTermSQL *> stack{term};
        while (!stack.empty()) {
            FwTermSQL *current = stack.back();
            stack.pop_back();
            if (!current)
                continue;
            if (current->fwType() == T_FIELD_TERMSQL) {
                fieldTerms.push_back(static_cast<FwFieldTermSQL *>(current));
            } else if (current->fwType() == T_OPERATOR_TERMSQL) {
                auto *op = static_cast<FwOperatorTermSQL *>(current);
                stack.push_back(op->left());
                stack.push_back(op->right());
            }
        }
    }
}

// ---------------------------------------------- FwDelStmtSQL, FwInsStmtSQL, FwUpdStmtSQL

FwDelStmtSQL::FwDelStmtSQL() = default;
FwDelStmtSQL::~FwDelStmtSQL() = default;
FwInsStmtSQL::FwInsStmtSQL() = default;
FwInsStmtSQL::~FwInsStmtSQL() = default;
FwUpdStmtSQL::FwUpdStmtSQL() = default;
FwUpdStmtSQL::~FwUpdStmtSQL() = default;

// ----------------------------------------------------------------- IStmtSQL

IStmtSQL::IStmtSQL(FwStmtSQL *stmt)
{
    // `m_stmt` is still null here, so there is nothing to let go. If the count is at its limit the
    // constructor throws and the statement is not taken.
    setStmtSQL(stmt);
}

IStmtSQL::IStmtSQL(const IStmtSQL &other)
{
    setStmtSQL(other.m_stmt);
}

// One handle takes the place of another, so the count stays as it is and nothing can throw.
IStmtSQL::IStmtSQL(IStmtSQL &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

IStmtSQL &IStmtSQL::operator=(const IStmtSQL &other)
{
    setStmtSQL(other.m_stmt);
    return *this;
}

IStmtSQL &IStmtSQL::operator=(IStmtSQL &&other) noexcept
{
    if (this != &other) {
        // `other` is emptied before the old statement is let go. If both handles hold the same
        // statement at count 2, it stays held here and the count correctly falls to 1.
        FwStmtSQL *old = std::exchange(m_stmt, std::exchange(other.m_stmt, nullptr));
        if (old && old->decrRefCount() == 0)
            delete old;
    }
    return *this;
}

IStmtSQL::~IStmtSQL()
{
    if (m_stmt && m_stmt->decrRefCount() == 0)
        delete m_stmt;
}

void IStmtSQL::setStmtSQL(FwStmtSQL *stmt)
{
    // This also covers a handle assigned to itself, which would otherwise throw at count 32767
    // although the number of handles does not change.
    if (stmt == m_stmt)
        return;
    // Raising can throw, so it comes before `m_stmt` changes.
    if (stmt)
        stmt->incrRefCount();
    FwStmtSQL *old = std::exchange(m_stmt, stmt);
    if (old && old->decrRefCount() == 0)
        delete old;
}

// ------------------------------------------------------------- FwStmtSQLRef

void FwStmtSQLRef::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(stmtSQL() ? 1 : 0).serialize(stream);
}

void FwStmtSQLRef::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    const int held = IVariant::deserialize(stream).toInt();
    // The new statement arrives with count 0 and setStmtSQL raises it to 1. A statement held
    // before the call is let go in either case.
    setStmtSQL(held == 1 ? FwStmtSQL::deserialize(task) : nullptr);
}
