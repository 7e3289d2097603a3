/*
 * Builds a tree item from its schema element and scope-path step.
 */
#include "pallwick/uitreewidgetitem.h"

UITreeWidgetItem::UITreeWidgetItem(FwSchema *element, const FwScopePathEntry &entry, QTreeWidgetItem *parent)
    : QTreeWidgetItem(parent, Type), m_element(element), m_entry(entry)
{
}
