// The filter and order terms of a read, judged against the permission scope
// items the rows are read under: a term sees only what the user may read.
#include "dornhall/objectstore/svrobject.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/query/fwterm.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

#include <string>
#include <vector>

namespace {

/// A field a term names, and whether it is a field of the object read
/// (IST_CLASS) or of the link it was reached through (IST_ASSOCIATION).
struct NamedField {
    const FwField *field;
    ISchemaType kind;
};

/// Collects the fields the terms of a read name; `step` gets the name of the
/// first association step or method, which a term of a user who is no
/// administrator may not take.
struct TermFields {
    std::vector<NamedField> fields;
    std::string step;

    void path(const FwPathTerm &term)
    {
        const int count = term.count();
        const FwPathTermItem *last = count > 0 ? term.pathTermItem(count - 1) : nullptr;
        if (!last || last->fwType() != T_FIELD_PATHTERM_ITEM)
            return stepOf(term);
        const auto *field = static_cast<const FwFieldPathTermItem *>(last);
        if (!field->field())
            return stepOf(term);
        if (count == 1) {
            fields.push_back({field->field(), field->typeExType()});
            return;
        }
        // The link through which the object was reached: its columns sit
        // beside the object's own in the row.
        const FwPathTermItem *first = term.pathTermItem(0);
        if (count == 2 && first->fwType() == T_ASSOC_PATHTERM_ITEM) {
            const auto *link = static_cast<const FwAssocPathTermItem *>(first);
            if (link->isAssocAccess() && link->isParentAccess()) {
                fields.push_back({field->field(), IST_ASSOCIATION});
                return;
            }
        }
        stepOf(term);
    }

    void stepOf(const FwPathTerm &term)
    {
        if (!step.empty())
            return;
        for (int i = 0; i < term.count() && step.empty(); ++i) {
            const FwPathTermItem *item = term.pathTermItem(i);
            if (item->fwType() == T_ASSOC_PATHTERM_ITEM) {
                const auto *assoc = static_cast<const FwAssocPathTermItem *>(item);
                if (assoc->association() && (assoc->toClassPos() == 0 || assoc->toClassPos() == 1))
                    step = assoc->association()->role(assoc->toClassPos());
            } else if (item->fwType() == T_METHOD_PATHTERM_ITEM) {
                const auto *method = static_cast<const FwMethodPathTermItem *>(item);
                step = method->method() ? method->method()->name() : std::string("method");
            }
        }
        if (step.empty())
            step = "path";
    }

    void term(const FwTerm *t)
    {
        if (!t)
            return;
        switch (t->fwType()) {
        case T_PATH_TERM:
            path(*static_cast<const FwPathTerm *>(t));
            break;
        case T_OPERATOR_TERM:
            term(static_cast<const FwOperatorTerm *>(t)->left());
            term(static_cast<const FwOperatorTerm *>(t)->right());
            break;
        case T_FUNCTION_TERM: {
            const auto *function = static_cast<const FwFunctionTerm *>(t);
            for (int i = 0; i < function->count(); ++i)
                term(function->paramAt(i));
            break;
        }
        case T_CASE_TERM: {
            const auto *caseTerm = static_cast<const FwCaseTerm *>(t);
            for (int i = 0; i < caseTerm->count(); ++i) {
                expr(caseTerm->caseAt(i).condition);
                term(caseTerm->caseAt(i).result);
            }
            term(caseTerm->caseElse());
            break;
        }
        default:
            break;
        }
    }

    void expr(const FwLogExpr *e)
    {
        if (!e)
            return;
        switch (e->fwType()) {
        case T_CONN_EXPR:
            expr(static_cast<const FwConnExpr *>(e)->left());
            expr(static_cast<const FwConnExpr *>(e)->right());
            break;
        case T_RELATION_EXPR:
            term(static_cast<const FwRelation *>(e)->left());
            term(static_cast<const FwRelation *>(e)->right());
            break;
        case T_TERM_EXPR:
            term(static_cast<const FwTermExpr *>(e)->term());
            break;
        }
    }

    void orderBy(const FwScopeItem &item)
    {
        for (const FwScopeItem::OrderByItem &entry : item.orderByTerms())
            term(entry.term.get());
    }
};

} // namespace

std::vector<bool> SvrObject::pageScopes(const SvrStmtObjectPath &path,
                                        const std::vector<FwScopeItem *> &permissions) const
{
    if (isAdmin())
        return {};
    const FwScopeItem *item = path.scopeItem();
    FwTypeEx *type = path.typeEx();
    // What the read's SQL filters and orders by (SvrStmtObjectPath::
    // itemConditions and the ORDER BY of scopeQueryText).
    TermFields named;
    if (const FwScopeItemAttr *attr = item->findScopeItemAttrByTypeExId(type->id()))
        named.expr(attr->logExprAll());
    named.orderBy(*item);
    const FwScopeItem *above = item->scopeItemType() == SIT_ENDCLASS ? item->parent() : nullptr;
    if (path.assocPath() && above) {
        if (above->fwRootScopeItemAttr())
            named.expr(above->fwRootScopeItemAttr()->logExpr());
        named.orderBy(*above);
    }
    const std::string objectPath = type->name();
    if (!named.step.empty())
        refuse(__LINE__, "SvrObject::readNode", 0, IFP_READ, objectPath, named.step);

    // A row comes into the read only through an item that lets the user
    // read every field named: a row that only other items select is left
    // out whatever its hidden values, so they decide nothing.
    std::vector<bool> admitting(permissions.size(), true);
    for (const NamedField &entry : named.fields) {
        bool any = false;
        for (size_t k = 0; k < permissions.size(); ++k) {
            const FwScopeItem *permission = permissions[k];
            if (entry.kind == IST_ASSOCIATION && permission->scopeItemType() == SIT_ENDCLASS)
                permission = permission->parent();
            if (admitting[k] && !(permission && permission->hasFieldPerm(IFP_READ, entry.field, entry.kind)))
                admitting[k] = false;
            any = any || admitting[k];
        }
        if (!any)
            refuse(__LINE__, "SvrObject::readNode", 0, IFP_READ, objectPath, entry.field->name());
    }
    return admitting;
}
