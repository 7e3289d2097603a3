// UIPackageTree: a schema as a tree of packages, classes, modules, fields,
// specializations and, filled in when an item is expanded, the associations
// that lead away from a class or association. Every item carries its
// element and one scope-path step, so a path of items addresses the same
// node as a scope item's path.
//
// Three settings, chosen by the constructor: the administrator's editable
// schema tree (context menu with the editor dialogs, deletes sent at once as
// a cascade of sync entries, every stored change applied back with
// synchronize), the read-only package and class choosers, and the scope
// editor's read-only trees with check boxes and an explicit/implicit switch
// for association items.
//
// Workload: schemas of tens to a few hundred classes. Associations are only
// built for expanded items, so a reload costs one item per package, class,
// field and specialization; the searches walk the items that exist.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/scope/fwscopepathentry.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class FwAssociation;
class FwClass;
class FwField;
class FwGeneralization;
class FwPackage;
class FwSchema;
class FwSyncEntries;
class FwSyncEntry;
class FwTypeEx;
class QAction;
class UITreeWidgetItem;

/// Content bits of a UIPackageTree.
enum UIPackageTreeOption : int {
    UIPT_PACKAGES = 1,          ///< the root package and its package tree
    UIPT_FLAT = 2,              ///< every package directly below the root item, by qualified name
    UIPT_CLASSES = 4,           ///< stored classes (id above 0), modules included
    UIPT_MODULES = 8,           ///< modules
    UIPT_IOBJECT = 16,          ///< the built-in class -1
    UIPT_ICLASSOBJECT = 32,     ///< the built-in class -2
    UIPT_IASSOCOBJECT = 64,     ///< the built-in class -3
    UIPT_ISCOPEPROXY = 128,     ///< the built-in class -4
    UIPT_ASSOCIATIONS = 256,    ///< associations, filled in on expansion
    UIPT_SPECIALIZATIONS = 512, ///< one generalization item per direct sub type, nested
    UIPT_FIELDS = 1024,         ///< fields below classes and associations
    UIPT_INHERITED = 2048,      ///< associations of ancestors and sub classes too
    UIPT_EXPLICIT = 4096,       ///< associations explicit; the switch never enabled
};

/// The schema tree. GUI thread only. Items belong to the tree; elements are
/// plain pointers into the schema, which must outlive the tree or be
/// followed with reload/synchronize.
class PALLWICK_EXPORT UIPackageTree : public QTreeWidget {
    Q_OBJECT
public:
    /// Builds the tree from `root` (a package, class or association; null
    /// gives an empty tree) and selects the first top-level item.
    UIPackageTree(FwSchema *root, int options, bool readOnly, bool checkable, QWidget *parent = nullptr);
    ~UIPackageTree() override;

    int options() const { return m_options; }
    bool readOnly() const { return m_readOnly; }
    FwSchema *rootSchemaObj() const { return m_root; }
    /// Sets the root element; shown after reload().
    void setRootSchemaObj(FwSchema *root) { m_root = root; }
    /// The root item: the invisible root in a read-only tree, else the item
    /// "Velkaris".
    QTreeWidgetItem *rootItem() const { return m_rootItem; }

    void setExplicitImplicitEnabled(bool enabled) { m_switchEnabled = enabled; }
    bool explicitImplicitEnabled() const { return m_switchEnabled; }
    /// "New Package...", "New Class...", "New Module...", "New Field...",
    /// "New Association...", "New Specialization...", "Edit...", "Delete...".
    QList<QAction *> userActions() const;
    QAction *explicitImplicitAction() const { return m_switchAction; }
    QAction *newPackageAction() const { return m_newPackage; }
    QAction *newClassAction() const { return m_newClass; }
    QAction *newModuleAction() const { return m_newModule; }
    QAction *newFieldAction() const { return m_newField; }
    QAction *newAssociationAction() const { return m_newAssociation; }
    QAction *newSpecializationAction() const { return m_newSpecialization; }
    QAction *editAction() const { return m_edit; }
    QAction *deleteAction() const { return m_delete; }

    /// Every item below the root item whose step `entry` contains, depth
    /// first (the last child of an item visited first).
    void readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &items, const FwScopePathEntry &entry) const;
    /// The first item, breadth first from the top-level items, whose scope
    /// path equals `path`; the first top-level item for an empty path; null
    /// when no existing item matches.
    UITreeWidgetItem *findItemByScopePath(const std::vector<FwScopePathEntry> &path) const;
    /// Every checked item, the invisible root included, in pre-order.
    void readCheckedItems(std::vector<QTreeWidgetItem *> &items) const;

    /// Shows an implicit association item explicit (kind 3) and fills it;
    /// no signals.
    void changeAssocToExplicit(UITreeWidgetItem *item);
    /// Shows an explicit association item implicit (kind 4); no signals.
    void changeAssocToImplicit(UITreeWidgetItem *item);

    /// Applies one stored sync entry to the items (see the class comment of
    /// the delete cascade below); entries of kinds the tree does not show,
    /// 'M' entries and entries whose item cannot be found change nothing.
    void synchronize(FwSyncEntry *entry);

    /// Delete cascades: each appends 'D' entries (local copies, system
    /// schema version 1) to `entries` in the order the server must apply
    /// them. A generalization deleted with `reparent` set and a class as sub
    /// type is followed by an 'N' making the sub class a direct sub class of
    /// the built-in class -2. A class's direct sub classes that are not in
    /// `deletedTogether` (compared by id) are re-parented so.
    void fillDelSyncField(FwSyncEntries &entries, FwField *field) const;
    void fillDelSyncGeneralization(FwSyncEntries &entries, FwGeneralization *generalization, bool reparent) const;
    void fillDelSyncAssociation(FwSyncEntries &entries, FwAssociation *association) const;
    void fillDelSyncClass(FwSyncEntries &entries, FwClass *clazz, const std::vector<FwClass *> &deletedTogether) const;
    void fillDelSyncPackage(FwSyncEntries &entries, FwPackage *package) const;

signals:
    void assocItemAboutToBeExplicit(UITreeWidgetItem *item);
    void assocItemAboutToBeImplicit(UITreeWidgetItem *item);
    void assocItemChangedToExplicit(UITreeWidgetItem *item);
    void assocItemChangedToImplicit(UITreeWidgetItem *item);
    /// A click changed the item's check state from its saved one.
    void itemCheckStateChanged(UITreeWidgetItem *item, Qt::CheckState state);

public slots:
    /// Clears and rebuilds the tree from the root element.
    void reload();
    void newPackage();
    /// Run the class editor for a new class or module of the current
    /// package, or the association editor for a new association from the
    /// current item's type, and apply the stored entries.
    void newClass();
    void newModule();
    void newAssociation();
    void newField();
    void newGeneralization();
    /// Opens the editor of the current item (packages, classes and modules,
    /// fields, associations and generalizations).
    void openSpecification();
    /// Asks, builds the cascade of the current item, stores it and applies it.
    void deleteItem();
    void itemDoubleClick(QTreeWidgetItem *item, int column);
    void showExplicitImplicit();
    void setEnabledActions();

    /// The base hint, 400 pixels wide.
    QSize sizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    /// A press on empty space clears the current item first, so that new
    /// packages and classes go to the root package.
    void mousePressEvent(QMouseEvent *event) override;
    /// The space bar toggles the current item's check box (Qt's item
    /// delegate does that); the change is reported as a click on the box
    /// reports it, so that what the box shows is what the host records.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void addSuccessors(QTreeWidgetItem *item);
    void removeSuccessors(QTreeWidgetItem *item);
    void checkItemState(QTreeWidgetItem *item, int column);
    void updateColumnWidth();

private:
    UITreeWidgetItem *addPackage(FwPackage *package, QTreeWidgetItem *parent);
    UITreeWidgetItem *addPackageLocal(FwPackage *package, QTreeWidgetItem *parent);
    UITreeWidgetItem *addClass(FwClass *clazz, QTreeWidgetItem *parent, short endPosition);
    UITreeWidgetItem *addField(FwField *field, QTreeWidgetItem *parent);
    UITreeWidgetItem *addSpecialization(FwGeneralization *generalization, QTreeWidgetItem *parent);
    UITreeWidgetItem *addAssociation(FwAssociation *association, short end, QTreeWidgetItem *parent);
    void addAssociations(FwTypeEx *type, QTreeWidgetItem *item);
    bool classPasses(const FwClass *clazz) const;
    /// True when a class item for `clazz` below `parent` at `endPosition`
    /// gets the expansion indicator: associations lead away from the class
    /// that the way up has not passed.
    bool classHasSuccessors(FwClass *clazz, QTreeWidgetItem *parent, short endPosition) const;
    /// Gives every item that is not expanded the indicator a reload would
    /// give it, after associations came or went.
    void renewIndicators();
    /// True when `accept` holds for one of the associations that lead away
    /// from `type`: those of its own list with the type at end 0, or at end 1
    /// behind a class at end 0; with the inherited bit also those of every
    /// ancestor and, for a class, of every sub class. Stops at the first.
    bool anySuccessor(FwTypeEx *type, const std::function<bool(FwAssociation *)> &accept) const;
    /// True with the explicit bit, or when `clazz` has successor
    /// associations that `item` (below `parent`, where it is or will be
    /// inserted) has not passed.
    bool hasAssociationSuccessors(UITreeWidgetItem *item, FwClass *clazz, QTreeWidgetItem *parent) const;
    void setAssocItemText(UITreeWidgetItem *item);
    /// Renews the texts of the items that show `type`'s name without being
    /// its own items: generalization items of it as sub type and implicit
    /// association items reaching it.
    void renewItemsNaming(FwTypeEx *type);
    /// Moves an association item that synchronize added to a filled item to
    /// the place an expansion of that item gives it (null: nothing).
    void placeAsExpansion(UITreeWidgetItem *added);
    /// The nearest package element at or above the current item, else the
    /// root element when it is a package.
    FwPackage *currentPackage() const;
    UITreeWidgetItem *currentSchemaItem() const;
    /// The items of (id, type) in search order.
    std::vector<UITreeWidgetItem *> itemsOf(int id, ISchemaType type) const;
    /// Deletes the items, nested ones before their ancestors.
    void deleteItems(std::vector<UITreeWidgetItem *> items);
    void selectNewChild(QTreeWidgetItem *parent);
    void applyAll(FwSyncEntries &entries);
    /// Appends `item` (with its subtree) below `parent`; inside synchronize
    /// at its sorted place instead, its subtree sorted.
    void attach(QTreeWidgetItem *parent, UITreeWidgetItem *item);
    /// Moves a renamed item to its sorted place, keeping it expanded and
    /// current as it was.
    void resort(UITreeWidgetItem *item);
    FwPackage *rootPackage() const;

    FwSchema *m_root = nullptr;          // not owned
    int m_options = 0;
    bool m_readOnly = false;
    bool m_checkable = false;
    bool m_switchEnabled = true;
    bool m_insertSorted = false;         // inside synchronize: attach inserts at the sorted place
    QTreeWidgetItem *m_rootItem = nullptr;
    QIcon m_packageIcon;
    QIcon m_classIcon;
    QIcon m_moduleIcon;
    QIcon m_fieldIcon;
    QIcon m_assocIcon;
    QIcon m_generalIcon;
    QAction *m_newPackage = nullptr;
    QAction *m_newClass = nullptr;
    QAction *m_newModule = nullptr;
    QAction *m_newField = nullptr;
    QAction *m_newAssociation = nullptr;
    QAction *m_newSpecialization = nullptr;
    QAction *m_edit = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_switchAction = nullptr;
};
