// UIUserMode: the user mode of the administration program's main window.
// The administrator works with the service's data as the user chosen in
// the user chooser: the user's stored data views in a scope table, the
// root objects of every view in one object tree, and the object or
// collection chosen there in a node-view table, a form and a list. Scopes
// and objects are saved in that user's session, with that user's
// permissions; the collection in the table can be written to a spreadsheet.
//
// The main window creates one UIUserMode when user mode is entered and
// deletes it when user mode ends; everything user mode builds (docks,
// views, menus, the node-view area) is built anew each time.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QItemSelection>
#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

class FwClassObjectV;
class FwNodeView;
class FwScopeV;
class INodeView;
class INodeViewList;
class INodeViewTable;
class INodeViewTree;
class INodeViewWidget;
class IScopeTable;
class ISession;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class UIDockWidget;
class UIMainWindow;

/// A widget whose preferred height is 2000 pixels, so that the "Objects"
/// dock gives its content all the height it can.
class PALLWICK_EXPORT DummyWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize sizeHint() const override;
};

/// User mode of one UIMainWindow. GUI thread only. A Qt child of the window;
/// the widgets it builds belong to the window (docks, area) and are deleted
/// later when user mode ends. The views share the root node view, which
/// this object owns; the scope list is shared with the scope table.
///
/// Every slot catches every exception and shows it in the "Error" box.
class PALLWICK_EXPORT UIUserMode : public QObject {
    Q_OBJECT
public:
    explicit UIUserMode(UIMainWindow *window);
    ~UIUserMode() override;

    /// Builds user mode over UIMain's user session (already open): the
    /// "Export to Excel" action, the "Scopes" and "Objects" docks, the
    /// node-view area and the menus, then reads the user's scopes and
    /// objects. The window's former mode must already be cleared.
    void build();
    /// Leaves user mode: clears the "File" and "View" menus and the menu
    /// bar, closes the user session on the server (a failure shows "Error"
    /// and the rest goes on), deletes the widgets later, drops the node
    /// views and scopes, and clears UIMain's user session.
    void clear();

    std::shared_ptr<ISession> session() const { return m_session; }
    const std::shared_ptr<FwScopeV> &scopes() const { return m_scopes; }
    const std::shared_ptr<FwNodeView> &rootNodeView() const { return m_rootNodeView; }
    /// The root collections: one per scope with a root item, in scope order.
    const std::vector<std::shared_ptr<FwClassObjectV>> &rootCollections() const { return m_rootCollections; }
    bool viewsConnected() const { return m_connected; }

    UIDockWidget *scopesDock() const { return m_scopesDock; }
    UIDockWidget *objectsDock() const { return m_objectsDock; }
    IScopeTable *scopeTable() const { return m_scopeTable; }
    INodeViewTree *objectTree() const { return m_tree; }
    INodeViewTable *nodeViewTable() const { return m_table; }
    INodeViewWidget *nodeViewWidget() const { return m_widget; }
    INodeViewList *nodeViewList() const { return m_list; }
    QMdiArea *nodeViewArea() const { return m_area; }
    QAction *exportExcelAction() const { return m_exportExcel; }
    QAction *reloadScopesAction() const { return m_reloadScopes; }
    QAction *saveScopesAction() const { return m_saveScopes; }
    QAction *reloadDataAction() const { return m_reloadData; }
    QAction *saveDataAction() const { return m_saveData; }
    QAction *connectAction() const { return m_connect; }

public slots:
    /// Reads the user's stored scopes anew and shows them; the scopes "Save"
    /// is disabled in every case.
    void reloadScopes();
    /// Saves the scopes and commits; on failure rolls back (a failing
    /// rollback is shown too) and keeps "Save" enabled.
    void saveScopes();
    /// Commits pending edits, empties the views and the object tree, and
    /// reads each scope that has a root item into a new collection; a
    /// failing read is shown and the next scope is read. Disables "Save".
    void reloadData();
    /// Commits pending edits, saves every root collection and commits. The
    /// first failure stops: the session is rolled back (a failing rollback
    /// is shown as well), the failure is shown, "Save" stays enabled.
    void saveData();
    /// True enables the action; false leaves it as it is.
    void setSaveScopesEnabled(bool enabled);
    void setSaveDataEnabled(bool enabled);
    /// Uncouples the right-hand views from the tree's selection ("disconnected")
    /// or couples them again ("connected").
    void connectViews();
    /// Shows the first selected node view: an object in the form, table and
    /// list; a collection (or nothing) in the table and list, the form
    /// emptied. The views hold the node view by an owning pointer. "Export
    /// to Excel" is enabled exactly while the table shows a collection.
    void setRightWidget(const QItemSelection &current, const QItemSelection &previous);
    void adjustSubWSize();
    /// After the tree's action handler made an object: selects the last row
    /// of the selected collection, the new object.
    void selectNodeView();
    /// Writes the collection shown in the table to a new workbook (see
    /// exportNodeViewToSpreadsheet); nothing when the table shows no
    /// collection.
    void exportExcel();

private:
    /// Writes pending edits of the four views into the objects.
    void commitEditors();
    /// Shows `nodeView` in the table and list and empties the form, the
    /// views thereby letting go of what they showed.
    void showInTableAndList(const std::shared_ptr<INodeView> &nodeView);
    /// Rolls the user session back; a failure is shown in the "Error" box.
    void rollback();
    void showError(const QString &text);

    UIMainWindow *m_window; // the Qt parent
    std::shared_ptr<ISession> m_session;
    std::shared_ptr<FwScopeV> m_scopes;
    std::shared_ptr<FwNodeView> m_rootNodeView; // no node, no scope; rows: one per read scope
    std::vector<std::shared_ptr<FwClassObjectV>> m_rootCollections;
    bool m_connected = true;

    UIDockWidget *m_scopesDock = nullptr;
    UIDockWidget *m_objectsDock = nullptr;
    QToolBar *m_scopesBar = nullptr;
    QToolBar *m_objectsBar = nullptr;
    IScopeTable *m_scopeTable = nullptr;
    INodeViewTree *m_tree = nullptr;
    INodeViewTable *m_table = nullptr;
    INodeViewWidget *m_widget = nullptr;
    INodeViewList *m_list = nullptr;
    QMdiArea *m_area = nullptr;
    QMdiSubWindow *m_widgetWindow = nullptr;
    QAction *m_exportExcel = nullptr;
    QAction *m_reloadScopes = nullptr;
    QAction *m_saveScopes = nullptr;
    QAction *m_reloadData = nullptr;
    QAction *m_saveData = nullptr;
    QAction *m_connect = nullptr;
};
