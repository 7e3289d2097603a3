// UIScopeWidget: the scope editor. It edits the scopes of one scope list as
// a tree of checked schema items: checking a class or association creates
// the scope items along its path, unchecking removes them. For the selected
// scope item it shows its select and order-by terms, object permissions,
// iteration, owner restrictions and read limit; for the selected class of
// the item (its attribute) the where string, the field permissions and the
// fields whose history may be read.
//
// Every edit changes the scope objects of the list at once; saving is the
// business of whoever owns the list (the scope dialog edits a copy and
// merges it back on OK). Scope lists hold a handful of scopes with a few
// dozen items; the trees are built only as far as they are expanded.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/scope/fwscopepathentry.h"

#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

class FwScope;
class FwScopeItem;
class FwScopeItemAttr;
class FwScopeV;
class IScopeV;
class PermFieldTable;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTextEdit;
class QTreeWidgetItem;
class UIFieldPermWidget;
class UIPackageTree;
class UITreeWidgetItem;

/// Emits focusIn() and focusOut() for the focus events of the widget it is
/// installed on (its parent); consumes nothing. GUI thread only.
class PALLWICK_EXPORT UIFocusWatcher : public QObject {
    Q_OBJECT
public:
    /// A child of `widget`, installed as its event filter.
    explicit UIFocusWatcher(QWidget *widget);

signals:
    void focusIn();
    void focusOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

/// The scope editor. GUI thread only. Shares the edited list with its
/// creator; tree items, scope items and attributes are plain pointers into
/// the trees and the list, which outlive the editor.
///
/// Editing mode (the list held a scope at construction): scope 0 is edited
/// in place and the list's length never changes. Otherwise every top-level
/// chain of checked classes becomes a new scope of the list, and a scope
/// whose root item is unchecked leaves it.
///
/// Slots catch every exception: parse errors of terms and where strings go
/// to the red error label, anything else to an "Error" box.
class PALLWICK_EXPORT UIScopeWidget : public QWidget {
    Q_OBJECT
public:
    /// Builds the editor over `scopes` (an FwScopeV; null gives the editor
    /// an empty list of its own). The class
    /// tree shows scope 0's class when the list holds a scope, else the
    /// signed-in service's root package; scope 0's root item is then
    /// checked and selected.
    explicit UIScopeWidget(const std::shared_ptr<IScopeV> &scopes, QWidget *parent = nullptr);
    ~UIScopeWidget() override;

    /// 'F' (data views: "User Mode: Data Views") or 'P' (permission scopes:
    /// "Admin Mode: User Permissions"); set once, right after construction.
    /// Applies the enabled states that depend on the type to what is shown.
    void setScopeType(char scopeType);
    char scopeType() const { return m_scopeType; }
    bool editing() const { return m_editing; }

    /// The scope item of the list at `path` (first scope that has one); null
    /// when none.
    FwScopeItem *findScopeItem(const std::vector<FwScopePathEntry> &path) const;

    FwScopeItem *currentScopeItem() const { return m_item; }
    FwScopeItemAttr *currentScopeItemAttr() const { return m_attr; }
    UIPackageTree *classTree() const { return m_classTree; }
    UIPackageTree *attrTree() const { return m_attrTree; }
    QTextEdit *selectEdit() const { return m_selectEdit; }
    QTextEdit *orderByEdit() const { return m_orderByEdit; }
    QTextEdit *whereEdit() const { return m_whereEdit; }
    QCheckBox *newBox() const { return m_newBox; }
    QCheckBox *deleteBox() const { return m_deleteBox; }
    QCheckBox *attachBox() const { return m_attachBox; }
    QCheckBox *detachBox() const { return m_detachBox; }
    QCheckBox *iterateBox() const { return m_iterateBox; }
    QCheckBox *userOwnerBox() const { return m_userOwnerBox; }
    QCheckBox *groupOwnerBox() const { return m_groupOwnerBox; }
    QLineEdit *readLimitEdit() const { return m_readLimitEdit; }
    PermFieldTable *permTable() const { return m_permTable; }
    /// The read (0), write (1) and initial-write (2) columns.
    UIFieldPermWidget *permColumn(int column) const { return m_columns[column]; }
    QListWidget *historyList() const { return m_historyList; }
    QLabel *errorLabel() const { return m_errorLabel; }

public slots:
    void scopeItemSelected();
    void scopeItemAttrSelected();
    void scopeItemChanged(UITreeWidgetItem *item, Qt::CheckState state);
    void scopeItemAttrChanged(UITreeWidgetItem *item, Qt::CheckState state);
    void handleIterate(bool b);
    void handleRestrictedToUserOwner(bool b);
    void handleRestrictedToGroupOwner(bool b);
    void handleReadLimit();
    void handleSelectStr();
    void handleOrderByStr();
    void handleNewPerm(bool b);
    void handleDelPerm(bool b);
    void handleAttPerm(bool b);
    void handleDetPerm(bool b);
    void handleWhereStr();
    void handleFieldHistory(QListWidgetItem *item);
    void assocItemAboutToBeExplicit(UITreeWidgetItem *item);
    void assocItemAboutToBeImplicit(UITreeWidgetItem *item);
    void assocItemChangedToExplicit(UITreeWidgetItem *item);
    void assocItemChangedToImplicit(UITreeWidgetItem *item);
    void itemExpanded(QTreeWidgetItem *tree_item);
    void itemCollapsed(QTreeWidgetItem *tree_item);

private:
    void checkItem(UITreeWidgetItem *item);
    void uncheckItem(UITreeWidgetItem *item);
    void selectClassItem(UITreeWidgetItem *item);
    void fillItemPanel(UITreeWidgetItem *treeItem);
    void fillAttrPanel(UITreeWidgetItem *treeItem);
    void applyTypeStates();
    void setNodePermBit(int bit, bool value);
    /// Grants (or withdraws) initial write on the fields of owner kind
    /// `typeExType` of the attribute shown after NEW or ATTACH changed.
    void followCreatePerm(int typeExType, bool value);
    FwScope *scope0() const;

    std::shared_ptr<FwScopeV> m_scopes;      // the edited list, shared with the creator
    char m_scopeType = 0;                    // 'F' or 'P' once set
    bool m_editing = false;                  // the list held a scope at construction
    FwScope *m_origin = nullptr;             // permission scope scope 0 was forwarded from
    FwScopeItem *m_item = nullptr;           // current scope item
    FwScopeItem *m_originItem = nullptr;     // its counterpart in m_origin
    FwScopeItemAttr *m_attr = nullptr;       // current attribute
    FwScopeItemAttr *m_originAttr = nullptr; // its counterpart in m_originItem
    bool m_attrTreeConnected = false;        // attribute tree's check signal connected

    UIPackageTree *m_classTree = nullptr;
    UIPackageTree *m_attrTree = nullptr;
    QTextEdit *m_selectEdit = nullptr;
    QTextEdit *m_orderByEdit = nullptr;
    QTextEdit *m_whereEdit = nullptr;
    QCheckBox *m_newBox = nullptr;
    QCheckBox *m_deleteBox = nullptr;
    QCheckBox *m_attachBox = nullptr;
    QCheckBox *m_detachBox = nullptr;
    QCheckBox *m_iterateBox = nullptr;
    QCheckBox *m_userOwnerBox = nullptr;
    QCheckBox *m_groupOwnerBox = nullptr;
    QLineEdit *m_readLimitEdit = nullptr;
    PermFieldTable *m_permTable = nullptr;
    UIFieldPermWidget *m_columns[3] = {nullptr, nullptr, nullptr};
    QListWidget *m_historyList = nullptr;
    QLabel *m_errorLabel = nullptr;
};
