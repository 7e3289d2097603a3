/*
 * Parses table references of an SQL text (classes or associations, derived tables in parentheses,
 * and joins) into a tree of FwDBObjectSQL nodes, and later matches field terms against that tree.
 * The parser works with one word of read-ahead: the atom parser reads an object and its alias,
 * then hands the next word back in `token`, from which the join loop decides whether to go on.
 * Syntax errors leave as parse exceptions, and partly built nodes are held by unique_ptr until
 * their parent has them. On the finished tree, joins pass alias lookups and term requests down to
 * their two sides, while tables and sub-selects answer them.
 */
#include "tessary/sql/fwdbobjectsql.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/sql/fwlogexprsql.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/sql/fwstmtsql.h"
#include "tessary/sql/fwtermsql.h"
#include "tessary/core/fwparselimits_p.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/sql/fwtokenizerpartsql.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"

#include <memory>

namespace {

const char *const SOURCE = "src/tessary/fwdbobjectsql";

// The line is a parameter because __LINE__ has to expand at the place of the check. The reported
// position is where the tokenizer stands at the throw, which for a word already read is not the
// start of that word.
[[noreturn]] void parseError(const FwTokenizer &tokenizer, int line, const char *function,
                             const std::string &message)
{
    throw IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(tokenizer.pos())});
}

bool equalsNoCase(const std::string &a, const char *b)
{
    return strcmp_insensitive(a, b) == 0;
}

/// '_', 'T' and two decimal digits: the alias format the framework keeps for
/// the tables it names itself.
bool isReservedTableAlias(const std::string &alias)
{
    // "_T07" matches, while "_T7" and "_T100" already fail on the length, which also keeps the
    // index accesses within the string.
    return alias.size() == 4 && alias[0] == '_' && alias[1] == 'T' && alias[2] >= '0' && alias[2] <= '9' &&
           alias[3] >= '0' && alias[3] <= '9';
}

/// `name` without one double quote at its start and one at its end, where
/// present.
std::string withoutEnclosingQuotes(const std::string &name)
{
    size_t begin = 0;
    size_t end = name.size();
    if (end > begin && name[begin] == '"')
        ++begin;
    // Comparing with `begin` again matters for a name that is a single quote: `begin` is then 1
    // and equals `end`, so the quote is not taken off twice and the result is empty.
    if (end > begin && name[end - 1] == '"')
        --end;
    return name.substr(begin, end - begin);
}

/// Appends a new field term to `fieldTerms`, which takes it over; returns it.
FwFieldTermSQL *appendFieldTerm(std::vector<FwFieldTermSQL *> &fieldTerms, const std::string &qualifier,
                                const std::string &name)
{
    // The unique_ptr owns the term while push_back may still throw; it lets go only once the list
    // holds the pointer.
    std::unique_ptr<FwFieldTermSQL> term(new FwFieldTermSQL(qualifier, name));
    fieldTerms.push_back(term.get());
    return term.release();
}

} // namespace

// ------------------------------------------------------------ FwDBObjectSQL

const std::vector<std::string> FwDBObjectSQL::join_keywords = {"INNER", "OUTER", "FULL", "LEFT",
                                                               "RIGHT", "JOIN",  "ON"};

FwDBObjectSQL::FwDBObjectSQL(T_DBOBJECTSQL fwType) : m_fwType(fwType) {}

FwDBObjectSQL::~FwDBObjectSQL() = default;

// These words end a table reference instead of naming its alias: in "A LEFT JOIN B ON ..." the
// word LEFT must not become the alias of A, nor ON that of B.
bool FwDBObjectSQL::isJoinKeyword(const std::string &word)
{
    for (const std::string &keyword : join_keywords)
        if (strcmp_insensitive(keyword, word) == 0)
            return true;
    return false;
}

FwDBObjectSQL *FwDBObjectSQL::parseDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part)
{
    return parseDBObjectSQL(serviceCtx, part, nullptr);
}

FwDBObjectSQL *FwDBObjectSQL::parseAtomDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                                   std::string &token)
{
    return parseAtomDBObjectSQL(serviceCtx, part, token, nullptr);
}

// Tells whether `token` starts a join and, if so, reads on through the word JOIN. For "LEFT OUTER
// JOIN" it gets LEFT, skips OUTER and checks JOIN. With false nothing has been read; once INNER,
// LEFT, RIGHT or FULL was seen, a missing JOIN is an error.
bool FwDBObjectSQL::readJoin(FwTokenizer &tokenizer, const std::string &token)
{
    if (equalsNoCase(token, "JOIN"))
        return true;
    std::string next;
    if (equalsNoCase(token, "INNER")) {
        next = tokenizer.nextToken();
    } else if (equalsNoCase(token, "LEFT") || equalsNoCase(token, "RIGHT") || equalsNoCase(token, "FULL")) {
        next = tokenizer.nextToken();
        if (equalsNoCase(next, "OUTER"))
            next = tokenizer.nextToken();
    } else {
        return false;
    }
    if (!equalsNoCase(next, "JOIN"))
        parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectSQL", "Keyword JOIN expected");
    return true;
}

// Builds joins from left to right: "A JOIN B ON x JOIN C ON y" becomes a join of (A JOIN B ON x)
// with C. `first` is the token a caller has already read while looking behind a parenthesis; null
// means that the first token is still to be read.
FwDBObjectSQL *FwDBObjectSQL::parseDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                               const FwQToken *first)
{
    FwTokenizer &tokenizer = part.tokenizer();
    // Has to live for the whole call, since a parenthesis leads from parseAtomDBObjectSQL back
    // into this method.
    const fwparselimits::NestingGuard nesting(tokenizer, SOURCE, "FwDBObjectSQL::parseDBObjectSQL");
    std::string token;
    std::unique_ptr<FwDBObjectSQL> left(parseAtomDBObjectSQL(serviceCtx, part, token, first));
    while (readJoin(tokenizer, token)) {
        std::string after;
        // The right side is one atom only, so a join there needs its own parentheses, as in "A
        // JOIN (B JOIN C ON x) ON y".
        std::unique_ptr<FwDBObjectSQL> right(parseAtomDBObjectSQL(serviceCtx, part, after, nullptr));
        if (!right)
            parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectSQL",
                       "No valid DB object on the right side of JOIN found");
        // `after` is the word behind the right object and its optional alias, so both "B ON" and
        // "B b ON" arrive here with ON.
        if (!equalsNoCase(after, "ON"))
            parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectSQL", "Keyword ON expected");
        std::unique_ptr<FwLogExprSQL> condition(FwLogExprSQL::parseLogExprSQL(serviceCtx, part));
        if (!condition)
            parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectSQL", "A logical expression was expected");
        // A chain of joins does not nest calls, so the guard above does not see it, yet each pass
        // makes the tree one level deeper for the recursive methods and destructors that walk it.
        fwparselimits::countOperator(tokenizer, SOURCE, "FwDBObjectSQL::parseDBObjectSQL");
        // The three parts are released only after the join exists, so a failing allocation still
        // frees them. `left` must be released before the reset below, which would otherwise delete
        // the join's own left child.
        auto *join = new FwDBJoinSQL(left.get(), right.get(), condition.get());
        left.release();
        right.release();
        condition.release();
        left.reset(join);
        token = part.nextToken();
    }
    return left.release();
}

// Reads one table, derived table or parenthesized object with its alias. On return `token` holds
// the first word behind it that does not belong to it, or is empty when no word follows.
FwDBObjectSQL *FwDBObjectSQL::parseAtomDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                                   std::string &token, const FwQToken *first)
{
    FwTokenizer &tokenizer = part.tokenizer();
    const FwQToken name = first ? *first : part.nextQToken();

    // An opening parenthesis gives an empty name and stays unread, so it is checked as a
    // character. This also works with `first`: for "((A JOIN B ON x) JOIN C ON y)" the empty inner
    // token is passed down and the second parenthesis is found here.
    if (name.isEmpty() && tokenizer.nextChar() == '(') {
        tokenizer.incrPos();
        // One token decides between a derived table and a nested object. It cannot be read twice,
        // so the nested parse receives it as `first`, whereas the statement parser starts behind
        // the word SELECT.
        const FwQToken inner = part.nextQToken();
        std::unique_ptr<FwDBObjectSQL> item;
        if (inner.isSelect()) {
            std::unique_ptr<FwSelStmtSQL> stmt(FwSelStmtSQL::parseSelStmtSQL(serviceCtx, tokenizer));
            item.reset(new FwDBSubSelectSQL(stmt.get()));
            stmt.release();
        } else {
            item.reset(parseDBObjectSQL(serviceCtx, part, &inner));
        }
        if (tokenizer.nextChar() != ')')
            parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseAtomDBObjectSQL", "A closing paretheses expected");
        tokenizer.incrPos();

        std::string alias;
        token = part.nextToken();
        if (!token.empty()) {
            // An empty result means that the word is a join keyword; it then stays in `token` for
            // the caller's join loop.
            alias = parseDBObjectAlias(tokenizer, token);
            if (!alias.empty())
                token = part.nextToken();
        }
        switch (item->fwType()) {
        // A derived table has no class name to serve as a default, so without an alias
        // getDBObjectByAlias could not find it by name.
        case T_SUBSELECT_DBOBJECTSQL:
            if (alias.empty())
                parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseAtomDBObjectSQL",
                           "An alias after a derived table expected");
            break;
        // An alias on a join would have no effect, because FwDBJoinSQL::getDBObjectByAlias asks
        // only the two sides.
        case T_JOIN_DBOBJECTSQL:
            if (!alias.empty())
                parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseAtomDBObjectSQL", "No alias after a join allowed");
            break;
        case T_TABLE_DBOBJECTSQL:
            break;
        }
        item->setAlias(alias);
        return item.release();
    }

    const std::string qualifiedName = name.toString();
    FwTypeEx *type = nullptr;
    // A class takes precedence over an association of the same qualified name. Without a context
    // or root package `type` stays null and the name is reported as unknown.
    if (IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr) {
        if (IClass *found = root->findClassByQualifiedName(qualifiedName))
            type = dynamic_cast<FwTypeEx *>(found);
        else if (IAssociation *association = root->findAssociationByQualifiedName(qualifiedName))
            type = dynamic_cast<FwTypeEx *>(association);
    }
    if (!type)
        parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseAtomDBObjectSQL", "Unknown class or association object");

    std::unique_ptr<FwDBTableSQL> table(new FwDBTableSQL(type));
    // The qualified name serves as alias until an explicit one replaces it, so fields can be
    // addressed by the class name when no alias is written.
    table->setAlias(qualifiedName);
    token = part.nextToken();
    if (!token.empty()) {
        const std::string alias = parseDBObjectAlias(tokenizer, token);
        if (!alias.empty()) {
            table->setAlias(alias);
            token = part.nextToken();
        }
    }
    return table.release();
}

// Returns an empty string, reading nothing more, when `token` is a join keyword; otherwise returns
// the alias or throws. Both "A x" and "A AS x" give "x", the second by reading one more token.
std::string FwDBObjectSQL::parseDBObjectAlias(FwTokenizer &tokenizer, const std::string &token)
{
    if (isJoinKeyword(token))
        return std::string();
    std::string alias = token;
    if (equalsNoCase(token, "AS")) {
        alias = tokenizer.nextToken();
        if (alias.empty())
            parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectAlias", "An alias expected");
    }
    alias = trim(alias);
    if (alias.empty())
        parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectAlias", "Empty alias name");
    if (isReservedTableAlias(alias))
        parseError(tokenizer, __LINE__, "FwDBObjectSQL::parseDBObjectAlias",
                   "This alias format is reserved by framework: " + alias);
    return alias;
}

// ------------------------------------------------------------- FwDBTableSQL

FwDBTableSQL::FwDBTableSQL(FwTypeEx *typeEx) : FwDBObjectSQL(T_TABLE_DBOBJECTSQL), m_typeEx(typeEx) {}

FwDBTableSQL::~FwDBTableSQL() = default;

void FwDBTableSQL::registerFieldTermSQL(FwFieldTermSQL *fieldTerm)
{
    m_registeredFieldTerms.push_back(fieldTerm);
}

FwDBObjectSQL *FwDBTableSQL::getDBObjectByAlias(const std::string &alias)
{
    return strcmp_insensitive(this->alias(), alias) == 0 ? this : nullptr;
}

void FwDBTableSQL::createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms, const std::string &qualifier)
{
    // An association adds no terms here, although findAndRegisterTermsByAlias does resolve its
    // fields by name.
    if (!m_typeEx || m_typeEx->fwType() != IST_CLASS)
        return;
    for (FwField *field : m_typeEx->fieldsAll()) {
        FwFieldTermSQL *term = appendFieldTerm(fieldTerms, qualifier, field->name());
        const FwTypeEx *owner = field->ownerType();
        // An inherited field gets its owner in the alias, which keeps it apart from a field of the
        // same name in another class: for a class Folder based on Item, Item's field `name` gets
        // "Item::name", Folder's own field just its name.
        if (owner && owner != m_typeEx)
            term->setAlias(owner->name() + "::" + field->name());
        else
            term->setAlias(field->name());
        registerFieldTermSQL(term);
    }
}

// Adds 1 to `counter` on a match and leaves it unchanged otherwise, so after a walk over the whole
// tree the caller can tell an unknown name from an ambiguous one.
void FwDBTableSQL::findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter)
{
    if (!m_typeEx)
        return;
    IField *found = nullptr;
    if (m_typeEx->fwType() == IST_CLASS) {
        // The name may carry a class in front: the prefix selects the class to search from, and
        // the last part is the field looked up there. A prefix that leads to no class counts as no
        // match.
        const FwQToken name = FwQToken::fromString(fieldTerm->name());
        const FwClass *casted = static_cast<FwClass *>(m_typeEx)->getCastedClass(name.prefix());
        if (!casted)
            return;
        found = casted->rfindFieldAllByName(name.lastToken(), true);
    } else {
        found = m_typeEx->findFieldByName(fieldTerm->name(), true);
    }
    auto *field = dynamic_cast<FwField *>(found);
    if (!field)
        return;
    fieldTerm->setFwField(field);
    registerFieldTermSQL(fieldTerm);
    ++counter;
}

// --------------------------------------------------------- FwDBSubSelectSQL

FwDBSubSelectSQL::FwDBSubSelectSQL(FwSelStmtSQL *selStmt)
    : FwDBObjectSQL(T_SUBSELECT_DBOBJECTSQL), m_selStmt(selStmt)
{
}

FwDBSubSelectSQL::~FwDBSubSelectSQL()
{
    delete m_selStmt;
}

FwDBObjectSQL *FwDBSubSelectSQL::getDBObjectByAlias(const std::string &alias)
{
    return strcmp_insensitive(this->alias(), alias) == 0 ? this : nullptr;
}

void FwDBSubSelectSQL::createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms,
                                              const std::string &qualifier)
{
    if (!m_selStmt)
        return;
    // Each select term of the inner statement yields one outer term with the same alias and cache.
    // Registering the new term with the inner one ties the outer column to its source. An
    // expression that is not a plain field has no name, so its outer term is known by the alias
    // alone.
    for (int i = 0; i < m_selStmt->selectTermsCount(); ++i) {
        FwTermSQL *selectTerm = m_selStmt->selectTerm(i);
        const std::string name = selectTerm->fwType() == T_FIELD_TERMSQL
                                     ? static_cast<FwFieldTermSQL *>(selectTerm)->name()
                                     : std::string();
        FwFieldTermSQL *term = appendFieldTerm(fieldTerms, qualifier, name);
        term->setAlias(selectTerm->alias());
        term->setCache(selectTerm->cache());
        selectTerm->registerFieldTermSQL(term);
    }
}

void FwDBSubSelectSQL::findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter)
{
    if (!m_selStmt)
        return;
    // Quotes are stripped on both sides and case is ignored, so a field written "Total" in double
    // quotes finds the alias total. The search does not stop at the first hit: two select terms
    // with the same alias count as 2.
    const std::string name = withoutEnclosingQuotes(fieldTerm->name());
    for (int i = 0; i < m_selStmt->selectTermsCount(); ++i) {
        FwTermSQL *selectTerm = m_selStmt->selectTerm(i);
        if (strcmp_insensitive(withoutEnclosingQuotes(selectTerm->alias()), name) == 0) {
            selectTerm->registerFieldTermSQL(fieldTerm);
            ++counter;
        }
    }
}

// -------------------------------------------------------------- FwDBJoinSQL

FwDBJoinSQL::FwDBJoinSQL(FwDBObjectSQL *left, FwDBObjectSQL *right, FwLogExprSQL *logExpr)
    : FwDBObjectSQL(T_JOIN_DBOBJECTSQL), m_left(left), m_right(right), m_logExpr(logExpr)
{
}

// The join owns both sides and its condition, so deleting the root of a tree frees the whole tree.
FwDBJoinSQL::~FwDBJoinSQL()
{
    delete m_left;
    delete m_right;
    delete m_logExpr;
}

FwDBObjectSQL *FwDBJoinSQL::getDBObjectByAlias(const std::string &alias)
{
    // The left side is asked first, so its object is returned when both sides use the same alias.
    if (m_left)
        if (FwDBObjectSQL *found = m_left->getDBObjectByAlias(alias))
            return found;
    return m_right ? m_right->getDBObjectByAlias(alias) : nullptr;
}

// Left before right keeps the terms in the order the tables were written: A, B, C for "A JOIN B ON
// x JOIN C ON y".
void FwDBJoinSQL::createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms, const std::string &qualifier)
{
    if (m_left)
        m_left->createTermsForDBObject(fieldTerms, qualifier);
    if (m_right)
        m_right->createTermsForDBObject(fieldTerms, qualifier);
}

// Both sides are searched with the same term and counter, even after a hit on the left. A field
// found in two joined tables therefore raises the counter by 2, and the term keeps the field set
// last, the one from the right.
void FwDBJoinSQL::findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter)
{
    if (m_left)
        m_left->findAndRegisterTermsByAlias(fieldTerm, counter);
    if (m_right)
        m_right->findAndRegisterTermsByAlias(fieldTerm, counter);
}

void FwDBJoinSQL::setLeft(FwDBObjectSQL *left)
{
    // Setting the current child again must do nothing, or the delete below would free the object
    // that is then stored. Any other pointer is taken over and the old child is destroyed, so
    // callers must not use the old one afterwards.
    if (left == m_left)
        return;
    delete m_left;
    m_left = left;
}

void FwDBJoinSQL::setRight(FwDBObjectSQL *right)
{
    if (right == m_right)
        return;
    delete m_right;
    m_right = right;
}

void FwDBJoinSQL::setLogExpr(FwLogExprSQL *logExpr)
{
    if (logExpr == m_logExpr)
        return;
    // Deleting a null condition is harmless, so this also works on a join that has none yet.
    delete m_logExpr;
    m_logExpr = logExpr;
}
