// UITreeWidgetItem: the tree item (type 1000) that carries a schema element
// and its scope-path step; the item class of the schema tree and of the user
// and group trees.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/scope/fwscopepathentry.h"

#include <QTreeWidgetItem>

#include <string>
#include <vector>

class FwClass;
class FwSchema;
class FwTypeEx;

/// Belongs to its tree; the element is a plain pointer into the role
/// context or schema, which outlives the item while the tree is current.
class PALLWICK_EXPORT UITreeWidgetItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType; ///< 1000

    /// An item below `parent` (none: a free item the caller inserts). The
    /// sort keys are taken from the element now; the saved check state
    /// starts at -1.
    UITreeWidgetItem(FwSchema *element, const FwScopePathEntry &entry, QTreeWidgetItem *parent = nullptr);

    FwSchema *fwSchema() const { return m_element; }
    void setFwSchema(FwSchema *element) { m_element = element; }
    ISchemaType fwType() const { return m_entry.schemaType; }
    const FwScopePathEntry &scopePathEntry() const { return m_entry; }
    FwScopePathEntry &scopePathEntry() { return m_entry; }
    void setScopePathEntry(const FwScopePathEntry &entry) { m_entry = entry; }
    /// The association end the item reaches (-1 when none).
    short toClassPos() const { return m_entry.toClassPos; }
    int savedCheckState() const { return m_savedCheckState; }
    void setSavedCheckState(int state) { m_savedCheckState = state; }
    /// Sets the column-0 check state and saves it, so that the tree reports
    /// no change for it.
    void setCheckState(Qt::CheckState state);
    /// The same for this item and every descendant, breadth first.
    void setCheckStateRecursive(Qt::CheckState state);
    /// Takes the name sort key from the element again (after a rename).
    void renewName();

    /// The element as a type for class and association items, else null.
    FwTypeEx *typeEx() const;
    /// The class the item reaches: a class item's class; an implicit
    /// association item's class at its end; a generalization item's sub
    /// class; null otherwise (explicit associations, a sub association).
    FwClass *toClass() const;
    /// The item itself when it is a class item, else the nearest class item
    /// above a field, association or generalization item; null otherwise.
    UITreeWidgetItem *getRootClassItem() const;
    /// True when this item or an item above it has a step that `entry`
    /// contains.
    bool hasPassed(const FwScopePathEntry &entry) const;
    /// The steps from the top of the unbroken run of class, association and
    /// generalization items above down to this item; empty for other kinds.
    std::vector<FwScopePathEntry> scopePath() const;
    /// The names of the class and association items from the top down, each
    /// followed by a blank (other items add a blank alone).
    std::string getPathString() const;

    /// Sibling order of the schema tree: packages by qualified name, classes
    /// (built-in first, modules last, then by name), generalizations by the
    /// reached class, fields by name, associations by the reached class.
    /// Role items keep the text order.
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    FwSchema *m_element;          // not owned
    FwScopePathEntry m_entry;     // the item's step
    int m_id = 0;                 // the element's id at construction
    std::string m_qualifiedName;  // packages: sort key
    std::string m_name;           // sort key of classes and fields
    std::string m_reachedName;    // sort key of associations and generalizations
    bool m_module = false;        // a module class
    int m_savedCheckState = -1;   // last check state seen by the tree
};
