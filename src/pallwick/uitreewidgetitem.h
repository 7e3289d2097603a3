// UITreeWidgetItem: the tree item (type 1000) that carries a schema element
// and its scope-path step; the item class of the user and group trees.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/scope/fwscopepathentry.h"

#include <QTreeWidgetItem>

class FwSchema;

/// Belongs to its tree; the element is a plain pointer into the role
/// context or schema, which outlives the item while the tree is current.
class PALLWICK_EXPORT UITreeWidgetItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType; ///< 1000

    /// An item below `parent` (none: a free item the caller inserts).
    UITreeWidgetItem(FwSchema *element, const FwScopePathEntry &entry, QTreeWidgetItem *parent = nullptr);

    FwSchema *fwSchema() const { return m_element; }
    void setFwSchema(FwSchema *element) { m_element = element; }
    ISchemaType fwType() const { return m_entry.schemaType; }
    const FwScopePathEntry &scopePathEntry() const { return m_entry; }
    void setScopePathEntry(const FwScopePathEntry &entry) { m_entry = entry; }

private:
    FwSchema *m_element;      // not owned
    FwScopePathEntry m_entry; // the item's step
};
