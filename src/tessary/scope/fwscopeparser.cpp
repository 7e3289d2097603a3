// The scope-string grammar of FwScopeItem: scope strings, select strings and
// order-by strings.
//
// A scope string names the item a read starts from and, in braces, the items
// that follow from it, each with flags, a select part in parentheses, a where
// part in square brackets, subclass parts and its own sub items:
//
//   Folder[name=="root"]{Media, childFolder{Media}}
//   Device(Key,Name){Playlist, Platform}
//
// Strings are short (tens to a few hundred characters) and parsed once when
// a scope is made or received; the items are built while the text is read.
// The sub item lists are read with an explicit stack, so a deeply nested
// string cannot exhaust the stack.

#include "tessary/scope/fwscopeitem.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/scope/iscope.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"
#include "ivariant.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const char *const SOURCE = "src/tessary/fwscopeitem";

// The exception carries the tokenizer's position, which lies after what has been read so far, not
// at the start of the refused word.
IException parseError(const FwTokenizer &tokenizer, int line, const char *function, const std::string &message)
{
    return IException(IEX_PARSE, SOURCE, line, function, message, {IVariant(tokenizer.pos())});
}

bool endsWithAssoc(const std::string &name)
{
    static const std::string suffix = "Assoc";
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a name written in a scope string stands for.
struct ItemKind {
    // The kind decides what the other two members mean: SIT_CLASS and SIT_ENDCLASS carry a class
    // in `type`, SIT_ASSOCEND and SIT_ASSOCOBJECT an association.
    T_SCOPEITEM_TYPE kind = SIT_CLASS;
    FwTypeEx *type = nullptr;
    short toClassPos = -1;
};

// Looks `role` up from `lookup` as a role (an association-end item) or, when
// it ends with "Assoc", as a role followed by "Assoc" (an association-object
// item). False when neither is found.
bool findRole(const FwTypeEx *lookup, const std::string &role, ItemKind &result)
{
    short end = -1;
    // The unshortened name is tried first, so a role whose own name ends in "Assoc" is found as an
    // association end and keeps its suffix.
    if (auto *association = dynamic_cast<FwAssociation *>(lookup->rfindAssociationPosByRole(role, end))) {
        result = {SIT_ASSOCEND, association, end};
        return true;
    }
    if (!endsWithAssoc(role))
        return false;
    end = -1;
    // Cuts the five characters of "Assoc": "MediaAssoc" has ten, so the first five, "Media", are
    // looked up.
    const std::string bare = role.substr(0, role.size() - 5);
    if (auto *association = dynamic_cast<FwAssociation *>(lookup->rfindAssociationPosByRole(bare, end))) {
        result = {SIT_ASSOCOBJECT, association, end};
        return true;
    }
    return false;
}

// All fields of `type` including inherited ones, each as ", " + prefix +
// name.
std::string fieldList(const FwTypeEx *type, const std::string &prefix)
{
    std::string text;
    if (!type)
        return text;
    for (const FwField *field : type->fieldsAll())
        text += ", " + prefix + field->name();
    return text;
}

} // namespace

// ---- Select strings ---------------------------------------------------------------------

std::string FwScopeItem::starExpansion() const
{
    static const std::string builtIns = "ID, user_owner_id, group_owner_id";
    switch (m_scopeItemType) {
    case SIT_ASSOCEND:
        // Here m_typeEx is the association, so its fields come first behind parentAssoc, and those
        // of the class follow without a prefix. With an association field Position and a class
        // field Name the text ends in "parentAssoc.Position, ID, user_owner_id, group_owner_id,
        // Name".
        return "parentAssoc.ID, parentAssoc.user_owner_id, parentAssoc.group_owner_id" +
               fieldList(m_typeEx, "parentAssoc.") + ", " + builtIns + fieldList(clazz(), "");
    case SIT_CLASS:
    case SIT_ENDCLASS:
    case SIT_ASSOCOBJECT:
        break;
    }
    return builtIns + fieldList(m_typeEx, "");
}

// The new terms are parsed into a local list and moved in only when the whole text has been read.
// After a parse error the item therefore has no select terms, m_selectValid is false and the
// exception goes on to the caller.
void FwScopeItem::setSelectStr(const std::string &selectStr)
{
    std::string text = trim(selectStr);
    // An empty text selects the ID alone, so an item without a select part still has one term.
    if (text.empty())
        text = "ID";
    if (text == m_selectStr)
        return;
    m_selectStr = text;
    // This event is sent while the old terms still exist; the matching inserted event comes last
    // and is not sent when parsing fails.
    FwMain::instance().notifyScopeItemTermsAboutToBeRemovedEvent(this);
    m_selectTerms.clear();
    try {
        fwvector<std::shared_ptr<FwTerm>, short> terms;
        parseSelectTerms(terms, text == "*" ? starExpansion() : text);
        m_selectTerms = std::move(terms);
    } catch (const IException &) {
        m_selectValid = false;
        throw;
    }
    // The index may point past a shorter new list: 3 with two terms falls back to 0, the first
    // term.
    if (m_standardTerm >= m_selectTerms.count())
        m_standardTerm = 0;
    markUpdated();
    m_selectValid = true;
    FwMain::instance().notifyScopeItemTermsInsertedEvent(this);
}

void FwScopeItem::removeSelectTermsAfterFirst()
{
    while (m_selectTerms.count() > 1)
        m_selectTerms.remove(static_cast<short>(m_selectTerms.count() - 1));
}

// Terms are gathered in `read` and appended to `terms` at the end, so an error part way leaves the
// caller's list as it was. Error positions count within `text`, not within a surrounding scope
// string.
void FwScopeItem::parseSelectTerms(fwvector<std::shared_ptr<FwTerm>, short> &terms, const std::string &text)
{
    static const char *const FUNCTION = "FwScopeItem::parseSelectTerms";
    IServiceCtx *serviceCtx = m_typeEx ? m_typeEx->serviceCtx() : nullptr;
    FwTokenizer tokenizer(text.c_str());
    fwvector<std::shared_ptr<FwTerm>, short> read;
    for (;;) {
        // Caching covers just the characters parseTerm consumes, which become the term's name. It
        // has to end before the alias is read, or the alias would become part of the name.
        tokenizer.startCaching();
        std::shared_ptr<FwTerm> term(FwTerm::parseTerm(serviceCtx, tokenizer, this));
        tokenizer.endCaching();
        if (!term)
            throw parseError(tokenizer, __LINE__, FUNCTION, "No valid term specified");
        term->setName(trim(tokenizer.cache()));

        std::string alias = tokenizer.nextToken();
        if (alias.size() > 2 && alias.front() == '\'') {
            if (alias.back() != '\'')
                throw parseError(tokenizer, __LINE__, FUNCTION, "Invalid enclosed character");
            alias = alias.substr(1, alias.size() - 2);
        }
        term->setAlias(alias);
        read.insert(read.count(), term);

        const char next = tokenizer.nextChar();
        if (next == ',') {
            tokenizer.incrPos();
            continue;
        }
        if (next == 0)
            break;
        throw parseError(tokenizer, __LINE__, FUNCTION, std::string("Character not expected: ") + next);
    }
    for (const std::shared_ptr<FwTerm> &term : read)
        terms.insert(terms.count(), term);
}

// ---- Order-by strings -------------------------------------------------------------------

void FwScopeItem::setOrderByStr(const std::string &orderByStr)
{
    static const char *const FUNCTION = "FwScopeItem::setOrderByStr";
    const std::string text = trim(orderByStr);
    if (text == m_orderByStr)
        return;
    m_orderByStr = text;
    m_orderByTerms.clear();
    try {
        // Unlike a select string, an empty order-by string is valid and leaves the item without
        // order-by terms.
        if (!text.empty()) {
            IServiceCtx *serviceCtx = m_typeEx ? m_typeEx->serviceCtx() : nullptr;
            FwTokenizer tokenizer(text.c_str());
            for (;;) {
                std::unique_ptr<FwTerm> term(FwTerm::parseTerm(serviceCtx, tokenizer, this));
                if (!term)
                    throw parseError(tokenizer, __LINE__, FUNCTION, "No valid term specified");
                const std::string word = tokenizer.nextToken();
                const std::string upper = toUpper(word);
                // Direction 0 is ascending and 1 descending; the word is compared in upper case
                // and may be missing. "Name desc, ID" gives 1 for Name and 0 for ID.
                int32_t direction = 0;
                if (upper == "DESC")
                    direction = 1;
                else if (!word.empty() && upper != "ASC")
                    throw parseError(tokenizer, __LINE__, FUNCTION, "Expected ASC or DESC, found: " + word);
                m_orderByTerms.push_back(OrderByItem{std::move(term), direction});

                const char next = tokenizer.nextChar();
                if (next == ',') {
                    tokenizer.incrPos();
                    continue;
                }
                if (next == 0)
                    break;
                throw parseError(tokenizer, __LINE__, FUNCTION, std::string("Character not expected: ") + next);
            }
        }
        checkOrderByTerms();
    } catch (const IException &) {
        m_orderByTerms.clear();
        m_orderByValid = false;
        throw;
    }
    markUpdated();
    m_orderByValid = true;
}

// Walks each term tree with a stack instead of recursion: an operator term puts both operands on
// it, and a term that is neither operator nor path is accepted as it is. A path must end in a
// field and have at most two steps.
void FwScopeItem::checkOrderByTerms() const
{
    auto refuse = [] {
        return IException(IEX_PARSE, SOURCE, __LINE__, "FwScopeItem::checkOrderByTerms",
                          "field or parentAssoc.field terms are allowed as order by terms", {IVariant(0)});
    };
    for (const OrderByItem &item : m_orderByTerms) {
        std::vector<const FwTerm *> stack{item.term.get()};
        while (!stack.empty()) {
            const FwTerm *term = stack.back();
            stack.pop_back();
            if (term->fwType() == T_OPERATOR_TERM) {
                const auto *op = static_cast<const FwOperatorTerm *>(term);
                stack.push_back(op->left());
                stack.push_back(op->right());
                continue;
            }
            if (term->fwType() != T_PATH_TERM)
                continue;
            const auto *path = static_cast<const FwPathTerm *>(term);
            const int steps = path->count();
            if (steps < 1 || steps > 2 || path->pathTermItem(steps - 1)->fwType() != T_FIELD_PATHTERM_ITEM)
                throw refuse();
            if (steps == 2) {
                const FwPathTermItem *first = path->pathTermItem(0);
                const auto *assoc = first->fwType() == T_ASSOC_PATHTERM_ITEM
                                        ? static_cast<const FwAssocPathTermItem *>(first)
                                        : nullptr;
                // Two steps are accepted only on an association-end item, and only when the first
                // step is the access to its parent association, as in parentAssoc.Position.
                if (m_scopeItemType != SIT_ASSOCEND || !assoc || !assoc->isParentAccess() ||
                    !assoc->isAssocAccess())
                    throw refuse();
            }
        }
    }
}

// ---- Scope strings ----------------------------------------------------------------------

std::shared_ptr<FwScopeItem> FwScopeItem::parseScopeItem(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                                         IScope *scope)
{
    // One tokenizer is handed from part to part, so the order of the calls below is the order of
    // the grammar: flags, select, where, subclass parts, sub items.
    static const char *const FUNCTION = "FwScopeItem::parseScopeItem";
    auto *fwScope = dynamic_cast<FwScope *>(scope);
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;

    const FwQToken name = tokenizer.nextQToken();
    const std::string text = name.toString();
    ItemKind found;
    FwClass *scopeClass = nullptr;
    // A class with the full name wins. Otherwise the last token is a role and the tokens before it
    // name the class it starts from, so class Folder with role Media gives an association-end
    // item.
    if (auto *asClass = root ? dynamic_cast<FwClass *>(root->findClassByQualifiedName(text)) : nullptr) {
        found = {SIT_CLASS, asClass, -1};
        scopeClass = asClass;
    } else {
        const FwQToken prefix = name.prefix();
        scopeClass = root && !prefix.isEmpty()
                         ? dynamic_cast<FwClass *>(root->findClassByQualifiedName(prefix.toString()))
                         : nullptr;
        if (!scopeClass || !findRole(scopeClass, name.lastToken(), found))
            throw parseError(tokenizer, __LINE__, FUNCTION, "Type not found: " + text);
    }
    // For a start by role this is the class the role was looked up from, not the one it leads to.
    // A scope that is no FwScope is skipped, and the item then gets no owner scope.
    if (fwScope)
        fwScope->setClass(scopeClass);

    auto item = std::make_shared<FwScopeItem>(0, found.kind, found.type, found.toClassPos, fwScope);
    item->parseExtraFlags(tokenizer);
    item->parseSelectStr(tokenizer);
    item->m_rootScopeItemAttr->parseWhereStr(tokenizer);
    item->parseScopeItemAttrs(tokenizer);
    item->parseSubScopeItem(tokenizer);
    // parseSubScopeItem stops after the brace that closes its outermost list, so the second
    // closing brace of "Folder{Media}}" is still unread here and is refused.
    if (tokenizer.nextChar() != 0)
        throw parseError(tokenizer, __LINE__, FUNCTION, "Scope string was not properly ended");
    return item;
}

// Each kind takes only its own flags: '-' makes an item inactive, '*' makes it iterate. A flag
// that does not fit the kind is left unread for the next part.
void FwScopeItem::parseExtraFlags(FwTokenizer &tokenizer)
{
    switch (m_scopeItemType) {
    case SIT_CLASS:
    case SIT_ENDCLASS:
        if (tokenizer.nextChar() == '-') {
            tokenizer.incrPos();
            setIsActive(false);
        }
        break;
    case SIT_ASSOCOBJECT:
        if (tokenizer.nextChar() == '*') {
            tokenizer.incrPos();
            setIterate(true);
        }
        break;
    case SIT_ASSOCEND:
        // Two rounds let both flags appear in either order, "*-" or "-*"; a third flag character
        // is not consumed.
        for (int i = 0; i < 2; ++i) {
            const char flag = tokenizer.nextChar();
            if (flag == '*')
                setIterate(true);
            else if (flag == '-')
                setIsActive(false);
            else
                break;
            tokenizer.incrPos();
        }
        break;
    }
}

void FwScopeItem::parseSelectStr(FwTokenizer &tokenizer)
{
    // No parentheses means the default select string, while an empty pair is an error.
    if (tokenizer.nextChar() != '(') {
        setSelectStr(std::string());
        return;
    }
    tokenizer.cacheEnclosedStr('(', ')');
    const std::string text = trim(tokenizer.cache());
    if (text.empty())
        throw parseError(tokenizer, __LINE__, "FwScopeItem::parseSelectStr", "Select-string is empty");
    setSelectStr(text);
    tokenizer.incrPos();
}

void FwScopeItem::parseScopeItemAttrs(FwTokenizer &tokenizer)
{
    static const char *const FUNCTION = "FwScopeItem::parseScopeItemAttrs";
    // Subclass parts follow one another without a separator, so the loop runs until no further
    // name can be read, as at a comma, a brace or the end of the text.
    for (;;) {
        const FwQToken name = tokenizer.nextQToken();
        if (name.isEmpty())
            return;
        const FwClass *domainClass = clazz();
        const FwClass *subClass = domainClass ? domainClass->findSubClassByQualifiedName(name) : nullptr;
        if (!subClass)
            throw parseError(tokenizer, __LINE__, FUNCTION, "Class not found: " + name.toString());
        FwScopeItemAttr *attr = m_rootScopeItemAttr->findScopeItemAttrByTypeEx(subClass);
        if (!attr)
            throw parseError(tokenizer, __LINE__, FUNCTION,
                             "Subclass part on an association-object item: " + name.toString());
        if (tokenizer.nextChar() == '-') {
            tokenizer.incrPos();
            attr->setIsActive(false);
        }
        attr->parseWhereStr(tokenizer);
    }
}

void FwScopeItem::parseSubScopeItem(FwTokenizer &tokenizer)
{
    // For {Media, childFolder{Media}} below Folder, the stack grows from Folder to Folder,
    // childFolder at the inner brace. The first closing brace removes childFolder, the second
    // Folder, and the empty stack ends the loop.
    static const char *const FUNCTION = "FwScopeItem::parseSubScopeItem";
    if (tokenizer.nextChar() != '{')
        return;
    tokenizer.incrPos();
    // The items whose sub item lists are open, innermost last.
    std::vector<FwScopeItem *> open{this};
    while (!open.empty()) {
        FwScopeItem *parent = open.back();

        const FwQToken name = tokenizer.nextQToken();
        const std::string role = name.lastToken();
        ItemKind found;
        bool resolved = false;
        // Below an association-object item, the name of the class at its end gives an end-class
        // item with the parent's toClassPos. Any other name is tried as a role of the association
        // itself, so the class name wins over an equal role.
        if (parent->m_scopeItemType == SIT_ASSOCOBJECT) {
            FwClass *endClass = parent->clazz();
            if (endClass && role == endClass->name()) {
                found = {SIT_ENDCLASS, endClass, parent->m_toClassPos};
                resolved = true;
            } else if (parent->m_typeEx) {
                resolved = findRole(parent->m_typeEx, role, found);
            }
        } else {
            FwClass *base = parent->clazz();
            const FwClass *lookup = base ? base->getCastedClass(name.prefix()) : nullptr;
            resolved = lookup && findRole(lookup, role, found);
        }
        if (!resolved)
            throw parseError(tokenizer, __LINE__, FUNCTION, "Type not found: " + name.toString());

        auto item = std::make_shared<FwScopeItem>(0, found.kind, found.type, found.toClassPos, parent->m_ownerScope);
        item->parseExtraFlags(tokenizer);
        // The parent's list keeps the item alive from here on; the raw pointer pushed on `open`
        // relies on that once `item` goes out of scope.
        parent->insert(parent->m_subScopeItems.count(), item);
        item->parseSelectStr(tokenizer);
        item->m_rootScopeItemAttr->parseWhereStr(tokenizer);
        item->parseScopeItemAttrs(tokenizer);
        if (tokenizer.nextChar() == '{') {
            tokenizer.incrPos();
            open.push_back(item.get());
            continue;
        }
        // The item is complete; close every list that ends here.
        for (;;) {
            // A comma goes back to read a sibling in the innermost list still open. A closing
            // brace ends one list and the loop looks again, since several may end together; the
            // end of the text is an error here.
            const char next = tokenizer.nextChar();
            if (next == ',') {
                tokenizer.incrPos();
                break;
            }
            if (next != '}')
                throw parseError(tokenizer, __LINE__, FUNCTION, "Sub ScopeItem expression was not properly ended");
            tokenizer.incrPos();
            open.pop_back();
            if (open.empty())
                break;
        }
    }
}
