// Fixtures of the scope editor, scope table and field permission tests: the
// schema of support/schemafixture.h behind UIMain, scopes built in code over
// it, a text form of a scope's item tree for whole-tree comparisons, and a
// click on a tree item's check box as the tree reports it.
#pragma once

#include "schematree_fixture.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include <QTreeWidget>

#include <memory>
#include <string>

namespace scopeeditfixture {

/// A scope of `type` whose root item is a class item of `clazz`, stored
/// (ids above 0, no change pending).
inline std::shared_ptr<FwScope> classScope(FwClass *clazz, char type, int id = 500)
{
    auto scope = std::make_shared<FwScope>(id, clazz->name(), clazz, type);
    scope->setRootScopeItem(std::make_shared<FwScopeItem>(id + 1, SIT_CLASS, clazz, -1, scope.get()));
    return scope;
}

/// Appends an association-end item reaching end `end` of `association`
/// below `parent` and returns it.
inline FwScopeItem *addEnd(FwScopeItem *parent, FwAssociation *association, short end)
{
    auto item = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, association, end, parent->ownerScope());
    parent->insert(parent->subScopeItemCount(), item);
    return item.get();
}

/// "kind:name@end" per item, sub items in braces: "1:Folder{4:assets@1}".
inline std::string tree(const FwScopeItem *item)
{
    if (!item)
        return "-";
    std::string out = std::to_string(item->scopeItemType()) + ":" + (item->typeEx() ? item->typeEx()->name() : "?") +
                      "@" + std::to_string(item->toClassPos());
    if (item->subScopeItemCount() == 0)
        return out;
    std::string subs;
    for (const auto &sub : item->subScopeItems())
        subs += (subs.empty() ? "" : ",") + tree(sub.get());
    return out + "{" + subs + "}";
}

/// Every scope of the list: "name=tree" separated by "; ".
inline std::string scopes(const FwScopeV &list)
{
    std::string out;
    for (int i = 0; i < list.scopeCount(); ++i) {
        const FwScope *s = list.fwScope(static_cast<size_t>(i));
        out += (i ? "; " : "") + s->name() + "=" + tree(s->fwRootScopeItem().get());
    }
    return out;
}

/// Sets the box of `item` to `state` and reports the click as the tree's
/// mouse handling does.
inline void clickCheck(QTreeWidget *tree, QTreeWidgetItem *item, Qt::CheckState state)
{
    item->QTreeWidgetItem::setCheckState(0, state);
    emit tree->itemClicked(item, 0);
}

/// The child of `parent` whose text is `text`; null when none.
inline UITreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text && parent->child(i)->type() == UITreeWidgetItem::Type)
            return static_cast<UITreeWidgetItem *>(parent->child(i));
    }
    return nullptr;
}

} // namespace scopeeditfixture
