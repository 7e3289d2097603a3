/*
 * Keeps a schema element together with its path step and derives from the two which class an item
 * reaches, the path that leads to it and its place among its siblings. Names, id and module flag
 * are copied into the item, so sorting compares the copies and a rename shows in the order only
 * after renewName(). Walks up or down the tree test type() before each static cast, because a tree
 * may also hold plain QTreeWidgetItems.
 */
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include <deque>

UITreeWidgetItem::UITreeWidgetItem(FwSchema *element, const FwScopePathEntry &entry, QTreeWidgetItem *parent)
    : QTreeWidgetItem(parent, Type), m_element(element), m_entry(entry)
{
    // Without an element the sort keys keep their defaults: id 0, empty names and no module.
    if (!element)
        return;
    m_id = element->id();
    m_name = element->name();
    if (element->fwType() == IST_PACKAGE)
        m_qualifiedName = element->qualifiedName();
    if (auto *c = dynamic_cast<FwClass *>(element))
        m_module = c->isModule();
    // toClass() reads m_element and m_entry, which the initialiser list has already set.
    if (FwClass *reached = toClass())
        m_reachedName = reached->name();
}

// Hides the base class's two-argument version, which is not virtual: a call through a
// QTreeWidgetItem pointer changes the state without saving it.
void UITreeWidgetItem::setCheckState(Qt::CheckState state)
{
    QTreeWidgetItem::setCheckState(0, state);
    m_savedCheckState = state;
}

void UITreeWidgetItem::setCheckStateRecursive(Qt::CheckState state)
{
    // A queue gives level order: for A with children B and C, and D below B, the order is A, B, C,
    // D. Plain items get the state too but have no saved state to update.
    std::deque<QTreeWidgetItem *> queue{this};
    while (!queue.empty()) {
        QTreeWidgetItem *item = queue.front();
        queue.pop_front();
        if (item->type() == Type)
            static_cast<UITreeWidgetItem *>(item)->setCheckState(state);
        else
            item->setCheckState(0, state);
        for (int i = 0; i < item->childCount(); ++i)
            queue.push_back(item->child(i));
    }
}

void UITreeWidgetItem::renewName()
{
    if (!m_element)
        return;
    m_name = m_element->name();
    if (m_element->fwType() == IST_PACKAGE)
        m_qualifiedName = m_element->qualifiedName();
    // When no class is reached any more, the former name stays as the key. Id and module flag are
    // not taken again either.
    if (FwClass *reached = toClass())
        m_reachedName = reached->name();
}

FwTypeEx *UITreeWidgetItem::typeEx() const
{
    // The kind of the step decides, whatever class the element has.
    if (m_entry.schemaType != IST_CLASS && m_entry.schemaType != IST_ASSOCIATION)
        return nullptr;
    return dynamic_cast<FwTypeEx *>(m_element);
}

FwClass *UITreeWidgetItem::toClass() const
{
    switch (m_entry.schemaType) {
    case IST_CLASS:
        return dynamic_cast<FwClass *>(m_element);
    case IST_ASSOCIATION: {
        auto *a = dynamic_cast<FwAssociation *>(m_element);
        // A negative position names no end, so it must not reach endTypeEx().
        if (!a || m_entry.scopeItemType == 3 || m_entry.toClassPos < 0)
            return nullptr;
        return dynamic_cast<FwClass *>(a->endTypeEx(m_entry.toClassPos));
    }
    case IST_GENERALIZATION: {
        auto *g = dynamic_cast<FwGeneralization *>(m_element);
        return g ? dynamic_cast<FwClass *>(g->subTypeEx()) : nullptr;
    }
    default:
        return nullptr;
    }
}

UITreeWidgetItem *UITreeWidgetItem::getRootClassItem() const
{
    switch (m_entry.schemaType) {
    case IST_CLASS:
        return const_cast<UITreeWidgetItem *>(this);
    case IST_FIELD:
    case IST_ASSOCIATION:
    case IST_GENERALIZATION:
        for (QTreeWidgetItem *p = parent(); p; p = p->parent()) {
            // Items of other kinds, plain ones included, are passed over on the way up, whereas
            // hasPassed() and scopePath() stop at a plain item.
            if (p->type() == Type && static_cast<UITreeWidgetItem *>(p)->fwType() == IST_CLASS)
                return static_cast<UITreeWidgetItem *>(p);
        }
        return nullptr;
    default:
        return nullptr;
    }
}

bool UITreeWidgetItem::hasPassed(const FwScopePathEntry &entry) const
{
    for (const QTreeWidgetItem *i = this; i && i->type() == Type; i = i->parent()) {
        if (entry.contains(static_cast<const UITreeWidgetItem *>(i)->m_entry))
            return true;
    }
    return false;
}

std::vector<FwScopePathEntry> UITreeWidgetItem::scopePath() const
{
    auto onPath = [](const QTreeWidgetItem *i) {
        if (!i || i->type() != Type)
            return false;
        const ISchemaType t = static_cast<const UITreeWidgetItem *>(i)->fwType();
        return t == IST_CLASS || t == IST_ASSOCIATION || t == IST_GENERALIZATION;
    };
    std::vector<FwScopePathEntry> path;
    // Each step goes in at the front, so the result runs top down. With package P, class A,
    // association x and field f nested in that order, x gives A, x; f gives an empty path because
    // the loop ends at once.
    for (const QTreeWidgetItem *i = this; onPath(i); i = i->parent())
        path.insert(path.begin(), static_cast<const UITreeWidgetItem *>(i)->m_entry);
    return path;
}

std::string UITreeWidgetItem::getPathString() const
{
    std::string text;
    for (const QTreeWidgetItem *i = this; i && i->type() == Type; i = i->parent()) {
        const auto *item = static_cast<const UITreeWidgetItem *>(i);
        std::string part = " ";
        if ((item->fwType() == IST_CLASS || item->fwType() == IST_ASSOCIATION) && item->m_element)
            part = item->m_element->name() + " ";
        // For an association "lines" below class "Order" below a package, the text grows from
        // "lines " to "Order lines " to " Order lines ".
        text.insert(0, part);
    }
    return text;
}

namespace {

// Rank of an item kind among siblings; role items have none.
int kindRank(ISchemaType t)
{
    switch (t) {
    case IST_PACKAGE: return 0;
    case IST_CLASS: return 1;
    case IST_GENERALIZATION: return 2;
    case IST_FIELD: return 3;
    case IST_ASSOCIATION: return 4;
    default: return -1;
    }
}

} // namespace

bool UITreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    if (other.type() != Type)
        return QTreeWidgetItem::operator<(other);
    const auto &o = static_cast<const UITreeWidgetItem &>(other);
    const int a = kindRank(fwType());
    const int b = kindRank(o.fwType());
    // A kind without a rank on either side falls back to the base class's comparison of the texts.
    if (a < 0 || b < 0)
        return QTreeWidgetItem::operator<(other);
    if (a != b)
        return a < b;
    switch (fwType()) {
    case IST_PACKAGE:
        return m_qualifiedName < o.m_qualifiedName;
    case IST_CLASS:
        // The sign of the id is compared before the name: "Zeta" with id -3 sorts ahead of "Alpha"
        // with id 12.
        if ((m_id < 0) != (o.m_id < 0))
            return m_id < 0;
        if (m_module != o.m_module)
            return !m_module;
        return m_name < o.m_name;
    case IST_FIELD:
        return m_name < o.m_name;
    // Only generalizations and associations get here: unranked kinds and pairs of different kinds
    // have returned above.
    default:
        return m_reachedName < o.m_reachedName;
    }
}
