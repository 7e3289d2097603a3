/*
 * Lets the main window work on one user's data: the scopes read from the server decide which
 * collections are read, each collection read becomes a row under one root node view, and the tree
 * over that root drives a table, a form and a list. build() reads scopes before objects because
 * reloadData() walks the scope list, and clear() takes it all down. Change signals only switch the
 * save actions on; a reload or a successful save switches them off. Each server request uses a
 * fresh task bound to the shared user session, and a failed save is rolled back before its error
 * is shown.
 */
#include "pallwick/admin/uiusermode.h"

#include "pallwick/kit/iabstractitemview_p.h"
#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"
#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/inodeviewwidget_p.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"
#include "pallwick/uimain.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/kit/uinodekind_p.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/admin/uispreadsheetexport.h"

#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Wait cursor for the lifetime of the guard.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, one restore for each set. A copied guard would restore
    // twice for one set and could take away the cursor an outer guard still needs.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A request bound to the session's service context and application.
void bindRequest(IServerTask &task, const std::shared_ptr<ISession> &session)
{
    UIServerCalls::bindTask(task, session);
}

// Runs `body`; an exception becomes the "Error" box with `parent`.
template <typename F>
void guarded(QWidget *parent, F &&body)
{
    // After either handler control returns normally, so the caller goes on with the statement
    // after guarded() and must not count on the body having run to its end. The text of a standard
    // exception is read in the local 8-bit encoding.
    try {
        body();
    } catch (const IException &e) {
        showCritical(parent, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        showCritical(parent, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
}

// The icon of the resource `path`; none when the kit does not carry it, so
// that tool bars show the action's text instead of an empty button.
QIcon iconOrText(const char *path)
{
    // QFile understands ":/" resource paths, so this check looks into the compiled-in resources
    // and not on the disk.
    const QString name = QString::fromLatin1(path);
    return QFile::exists(name) ? QIcon(name) : QIcon();
}

} // namespace

QSize DummyWidget::sizeHint() const
{
    // With a layout installed the base hint is the layout's own, so the width still follows the
    // content and only the height is replaced: a hint of 260 x 400 becomes 260 x 2000.
    QSize size = QWidget::sizeHint();
    size.setHeight(2000);
    return size;
}

UIUserMode::UIUserMode(UIMainWindow *window)
    : QObject(window), m_window(window)
{
}

UIUserMode::~UIUserMode() = default;

void UIUserMode::build()
{
    UIMainWindow *w = m_window;
    // Kept as the one session for all reads and saves until clear() closes it.
    m_session = UIMain::instance()->userSession();

    // "Export to Excel", enabled while the tree's selection is a collection.
    m_exportExcel = new QAction(w->m_excelIcon, QStringLiteral("Export to Excel"), w);
    connect(m_exportExcel, &QAction::triggered, this, &UIUserMode::exportExcel);
    w->m_fileMenu->addAction(m_exportExcel);
    w->m_fileToolBar->addAction(m_exportExcel);

    // Scopes: the table over the user's data views.
    m_scopes = std::make_shared<FwScopeV>();
    m_scopesDock = new UIDockWidget(QStringLiteral("Scopes"), w);
    auto *scopesBox = new QWidget(m_scopesDock);
    auto *scopesLayout = new QVBoxLayout(scopesBox);
    m_scopesBar = new QToolBar(scopesBox);
    m_scopeTable = new IScopeTable(m_scopes, scopesBox);
    m_scopeTable->horizontalHeader()->setStretchLastSection(true);
    m_reloadScopes = new QAction(iconOrText(":/images/reload.png"), QStringLiteral("Reload"), w);
    m_saveScopes = new QAction(iconOrText(":/images/save.png"), QStringLiteral("Save"), w);
    // Nothing has been edited yet; setSaveScopesEnabled() switches this on at the first reported
    // change.
    m_saveScopes->setEnabled(false);
    m_scopesBar->addAction(m_scopeTable->newScopeAction());
    m_scopesBar->addSeparator();
    m_scopesBar->addAction(m_scopeTable->deleteScopeAction());
    m_scopesBar->addSeparator();
    m_scopesBar->addAction(m_scopeTable->editScopeAction());
    m_scopesBar->addSeparator();
    m_scopesBar->addAction(m_reloadScopes);
    m_scopesBar->addSeparator();
    m_scopesBar->addAction(m_saveScopes);
    scopesLayout->addWidget(m_scopesBar);
    scopesLayout->addWidget(m_scopeTable);
    m_scopesDock->setWidget(scopesBox);

    // The scopes must be read before reloadData() runs below, since that takes its root items from
    // m_scopes. The table's change signal is connected only further down, so filling it here
    // cannot enable the save action.
    reloadScopes();
    w->m_fileMenu->addSeparator();
    w->m_fileMenu->addAction(w->m_exitAction);

    // Objects: the tree and the three right-hand views over one root.
    m_rootNodeView = FwNodeView::Create(nullptr, nullptr);
    m_objectsDock = new UIDockWidget(QStringLiteral("Objects"), w);
    auto *objectsBox = new DummyWidget(m_objectsDock);
    auto *objectsLayout = new QVBoxLayout(objectsBox);
    m_objectsBar = new QToolBar(objectsBox);
    m_tree = new INodeViewTree(m_rootNodeView, objectsBox, /*sortable=*/true);
    // The table, the form and the list are created without a parent; addSubWindow() below wraps
    // each in a sub-window of the area, which then owns it.
    m_table = new INodeViewTable(m_rootNodeView, nullptr, /*sortable=*/true);
    m_table->showActionButton(true);
    m_widget = new INodeViewWidget(m_rootNodeView, nullptr);
    m_list = new INodeViewList(m_rootNodeView, nullptr, /*sortable=*/true);
    m_list->setViewMode(QListView::IconMode);
    m_list->setGridSize(QSize(80, 80));
    m_list->setIconSize(QSize(50, 50));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_tree->setSession(m_session);
    m_table->setSession(m_session);
    m_list->setSession(m_session);
    m_widget->setSession(m_session);

    m_reloadData = new QAction(iconOrText(":/images/reload.png"), QStringLiteral("Reload"), w);
    m_saveData = new QAction(iconOrText(":/images/save.png"), QStringLiteral("Save"), w);
    m_saveData->setEnabled(false);
    m_connect = new QAction(QStringLiteral("connected"), w);
    // Must agree with the selectionChanged connection made further down: connectViews() goes by
    // this flag alone when it decides whether to connect or disconnect.
    m_connected = true;
    m_objectsBar->addAction(m_reloadData);
    m_objectsBar->addSeparator();
    m_objectsBar->addAction(m_saveData);
    m_objectsBar->addSeparator();
    m_objectsBar->addAction(m_connect);

    m_area = new QMdiArea(w);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w->setCentralWidget(m_area);
    const QIcon mask = iconOrText(":/images/mask.png");
    m_widgetWindow = m_area->addSubWindow(m_widget);
    m_widgetWindow->setWindowTitle(QStringLiteral("Nodeview Widget"));
    m_widgetWindow->setWindowIcon(mask);
    QMdiSubWindow *tableWindow = m_area->addSubWindow(m_table);
    tableWindow->setWindowTitle(QStringLiteral("Nodeview Table"));
    tableWindow->setWindowIcon(mask);
    QMdiSubWindow *listWindow = m_area->addSubWindow(m_list);
    listWindow->setWindowTitle(QStringLiteral("Nodeview List"));
    m_area->tileSubWindows();
    // A new form layout may need more or less room, so its sub-window is fitted again; the table
    // and list windows are not touched.
    connect(m_widget->p(), &INodeViewWidgetPrivate::layoutChanged, this, &UIUserMode::adjustSubWSize);

    // Needs the three right-hand views, the export action and the save action to exist already,
    // because it empties the views through showInTableAndList() and disables saving at the end.
    reloadData();
    objectsLayout->addWidget(m_objectsBar);
    objectsLayout->addWidget(m_tree);
    m_objectsDock->setWidget(objectsBox);
    // No selection signal has been connected yet, so the slot is called by hand with empty
    // selections to put the right-hand views into their starting state.
    setRightWidget(QItemSelection(), QItemSelection());

    w->addDockWidget(Qt::LeftDockWidgetArea, m_scopesDock);
    w->addDockWidget(Qt::LeftDockWidgetArea, m_objectsDock);

    // Connected after the first load, so selection changes during building do not reach the
    // right-hand views.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &UIUserMode::setRightWidget);
    connect(m_reloadData, &QAction::triggered, this, &UIUserMode::reloadData);
    connect(m_saveData, &QAction::triggered, this, &UIUserMode::saveData);
    connect(m_connect, &QAction::triggered, this, &UIUserMode::connectViews);
    connect(m_reloadScopes, &QAction::triggered, this, &UIUserMode::reloadScopes);
    connect(m_saveScopes, &QAction::triggered, this, &UIUserMode::saveScopes);
    connect(m_scopeTable->p(), &IScopeTablePrivate::scopesUpdated, this, &UIUserMode::setSaveScopesEnabled);
    // The list names the common base type because the three pointers differ in type. The form is
    // no item view and has a private class of its own, so it is connected separately.
    for (IAbstractItemView *view : std::initializer_list<IAbstractItemView *>{m_tree, m_table, m_list})
        connect(view->itemViewPrivate(), &IAbstractItemViewPrivate::objectsUpdated, this,
                &UIUserMode::setSaveDataEnabled);
    connect(m_widget->p(), &INodeViewWidgetPrivate::objectsUpdated, this, &UIUserMode::setSaveDataEnabled);
    // "Export to Excel" follows what the table shows (setRightWidget).
    m_exportExcel->setEnabled(false);
    // This ties the slot to the handler the tree has now. A handler put in later with
    // setActionHandler() would need the same connection again, or new objects would no longer be
    // selected.
    if (IActionHandler *handler = m_tree->actionHandler())
        connect(handler->p(), &IActionHandlerPrivate::objectCreated, this, &UIUserMode::selectNodeView);

    // clear() empties the whole menu bar, so the window's own menus are added again on each build;
    // the order of these calls is their order in the bar.
    w->menuBar()->addMenu(w->m_fileMenu);
    w->menuBar()->addMenu(w->m_modeMenu);
    w->menuBar()->addMenu(w->m_viewMenu);
    // The menus reuse the action objects of the tool bars, so enabling or disabling an action
    // shows in both places.
    QMenu *scopeMenu = w->addDockMenu(m_scopesDock, tr("Scope"), QStringLiteral("Scope"));
    scopeMenu->addAction(m_scopeTable->newScopeAction());
    scopeMenu->addAction(m_scopeTable->deleteScopeAction());
    scopeMenu->addAction(m_scopeTable->editScopeAction());
    scopeMenu->addSeparator();
    scopeMenu->addAction(m_reloadScopes);
    scopeMenu->addAction(m_saveScopes);
    QMenu *objectMenu = w->addDockMenu(m_objectsDock, tr("Object"), QStringLiteral("Object"));
    objectMenu->addAction(m_reloadData);
    objectMenu->addAction(m_saveData);
    w->menuBar()->addMenu(w->m_helpMenu);
}

void UIUserMode::clear()
{
    UIMainWindow *w = m_window;
    // QMenu::clear() deletes only actions the menu itself owns, such as its separators. The export
    // action has the window as its parent and is deleted separately below.
    w->m_fileMenu->clear();
    w->m_viewMenu->clear();
    w->menuBar()->clear();

    // The session is closed whatever happens here; a failure is shown and
    // user mode still ends.
    if (m_session) {
        // Runs while m_session is still set, because both the request and the call need it. The
        // guard keeps an exception from skipping the cleanup that follows.
        guarded(w, [&] {
            IServerTask task;
            bindRequest(task, m_session);
            UIServerCalls::instance().closeSession(&task, m_session);
        });
    }

    // The views drop their node views before the root and the collections are released below, so
    // none keeps showing data that user mode has given up. The null tests skip these steps when
    // build() has not run or clear() has already reset the pointers.
    if (m_widget)
        m_widget->reset();
    if (m_table)
        m_table->setNodeView(nullptr);
    if (m_list)
        m_list->setNodeView(nullptr);
    if (m_tree)
        m_tree->setNodeView(nullptr);
    // takeCentralWidget() hands the area back without deleting it; it is queued for deletion with
    // the other widgets below.
    if (m_area)
        w->takeCentralWidget();
    for (UIDockWidget *dock : {m_scopesDock, m_objectsDock}) {
        if (dock)
            w->removeDockWidget(dock);
    }
    if (m_exportExcel) {
        // The tool bar belongs to the window and outlives user mode, so the action is taken out by
        // hand and its button goes at once, not only when the deferred deletion runs.
        w->m_fileToolBar->removeAction(m_exportExcel);
        m_exportExcel->deleteLater();
    }
    // deleteLater() waits for the event loop, so a widget whose signal led here is not destroyed
    // during its own call. Some entries are children of others; a child destroyed along with its
    // parent loses its pending deletion, so nothing is deleted twice.
    for (QObject *o : std::initializer_list<QObject *>{m_area, m_scopesDock, m_objectsDock, m_scopeTable, m_list,
                                                        m_widget, m_table, m_tree}) {
        if (o)
            o->deleteLater();
    }
    // These actions have the window as parent and do not go away with the docks. Without this loop
    // each stay in user mode would leave another set of them in the window.
    for (QAction *a : {m_reloadScopes, m_saveScopes, m_reloadData, m_saveData, m_connect}) {
        if (a)
            a->deleteLater();
    }
    // The objects live on until the event loop deletes them, but the null pointers already keep
    // commitEditors() and the enabling slots from using them.
    m_area = nullptr;
    m_scopesDock = m_objectsDock = nullptr;
    m_scopeTable = nullptr;
    m_tree = nullptr;
    m_table = nullptr;
    m_widget = nullptr;
    m_list = nullptr;
    m_exportExcel = m_reloadScopes = m_saveScopes = m_reloadData = m_saveData = m_connect = nullptr;

    m_rootCollections.clear();
    m_rootNodeView.reset();
    m_scopes.reset();
    m_session.reset();
    // build() takes its session from UIMain, so the closed one has to be cleared there too, or a
    // later build could pick it up again.
    guarded(w, [] { UIMain::instance()->setUserSession(nullptr); });
}

void UIUserMode::showError(const QString &text)
{
    showCritical(m_window, QStringLiteral("Error"), text);
}

// Called from the catch blocks of both save slots, where the failed request has already gone out
// of scope, so it binds a new one. Its own guard lets the caller still show the error that started
// it; if both fail, the rollback's box comes first.
void UIUserMode::rollback()
{
    guarded(m_window, [&] {
        IServerTask task;
        bindRequest(task, m_session);
        UIServerCalls::instance().rollbackSession(&task, m_session);
    });
}

void UIUserMode::reloadScopes()
{
    WaitCursor cursor;
    guarded(m_window, [&] {
        // The list is emptied before the read, so a failed read does not leave the former scopes
        // standing. This slot does not call reloadData(): changed scopes bring in their objects
        // only at the next reload of the data.
        m_scopes->clear();
        IServerTask task;
        bindRequest(task, m_session);
        UIServerCalls::instance().readScopes(&task, m_session, m_scopes);
        m_scopeTable->p()->setScopeV(m_scopes);
    });
    if (m_saveScopes)
        m_saveScopes->setEnabled(false);
}

void UIUserMode::saveScopes()
{
    WaitCursor cursor;
    try {
        IServerTask task;
        bindRequest(task, m_session);
        UIServerCalls::instance().saveScopes(&task, m_session, m_scopes);
        UIServerCalls::instance().commitSession(&task, m_session);
        // Reached only when both the save and the commit went through; an exception from either
        // skips it, so the user can try again.
        m_saveScopes->setEnabled(false);
    } catch (const IException &e) {
        rollback();
        showError(QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        rollback();
        showError(QString::fromLocal8Bit(e.what()));
    }
}

void UIUserMode::commitEditors()
{
    // Input in an open editor is not yet in the object, so a save would miss it. The form is not
    // an item view and cannot be in this list; it takes its turn right after the tree.
    for (IAbstractItemView *view : std::initializer_list<IAbstractItemView *>{m_table, m_tree, m_list}) {
        if (view && view->delegate())
            view->delegate()->p()->commitEditor();
        if (view == m_tree && m_widget)
            m_widget->p()->commitEditors();
    }
}

// reloadData() passes null to detach the table and the list. The columns are fitted only after the
// node view is set, since their widths come from its content.
void UIUserMode::showInTableAndList(const std::shared_ptr<INodeView> &nodeView)
{
    m_exportExcel->setEnabled(canExportToSpreadsheet(nodeView));
    m_widget->reset();
    m_table->setNodeView(nodeView);
    m_table->show();
    m_table->resizeColumnsToContents();
    m_list->setNodeView(nodeView);
    m_list->show();
}

void UIUserMode::reloadData()
{
    // Has a guard of its own and comes before the wait cursor: a failed commit is reported under
    // the normal cursor, and the reload then goes on.
    guarded(m_window, [&] { commitEditors(); });
    WaitCursor cursor;
    guarded(m_window, [&] {
        // The right-hand views let go of the node views before they go.
        showInTableAndList(nullptr);
        {
            std::lock_guard<std::recursive_mutex> lock(FwMain::instance().notifierMutex());
            // Counting down keeps the remaining positions valid and stops at zero without wrapping
            // the unsigned index: with three rows, positions 2, 1 and 0 are removed in that order.
            for (size_t i = m_rootNodeView->subNodeViewCount(); i > 0; --i)
                m_rootNodeView->remove(i - 1);
        }
        m_rootCollections.clear();
    });
    for (int i = 0; m_scopes && i < m_scopes->scopeCount(); ++i) {
        // The guard sits inside the loop and `return` leaves only the lambda, so a scope without a
        // root item, or one whose read fails, does not stop those after it.
        guarded(m_window, [&] {
            auto scope = std::dynamic_pointer_cast<FwScope>(m_scopes->scope(static_cast<size_t>(i)));
            std::shared_ptr<FwScopeItem> root = scope ? scope->fwRootScopeItem() : nullptr;
            if (!root)
                return;
            auto collection = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), root->clazz());
            // Stored before the read, so a collection whose read fails stays in this list without
            // a row in the tree. With three scopes and a failing second read there are three
            // collections but two rows, so positions in the two must not be matched.
            m_rootCollections.push_back(collection);
            IServerTask task;
            bindRequest(task, m_session);
            UIServerCalls::instance().readNode(&task, m_session, collection, scope);
            std::shared_ptr<FwNodeView> view = FwNodeView::Create(collection, scope);
            if (!view)
                return;
            // Taken only after the server read, so the notifier mutex is held for the insertion
            // and not while waiting for the server.
            std::lock_guard<std::recursive_mutex> lock(FwMain::instance().notifierMutex());
            m_rootNodeView->insert(m_rootNodeView->subNodeViewCount(), view);
        });
    }
    if (m_saveData)
        m_saveData->setEnabled(false);
}

void UIUserMode::saveData()
{
    guarded(m_window, [&] { commitEditors(); });
    WaitCursor cursor;
    try {
        IServerTask task;
        bindRequest(task, m_session);
        // One piece of work: a collection saved before a later one fails
        // keeps its changes pending when the rollback undoes them.
        std::vector<std::shared_ptr<INode>> collections;
        for (const std::shared_ptr<FwClassObjectV> &collection : m_rootCollections)
            collections.push_back(std::make_shared<IClassObjectV>(collection));
        UIServerCalls::instance().saveNodesAndCommit(&task, m_session, collections);
        m_saveData->setEnabled(false);
    } catch (const IException &e) {
        rollback();
        showError(QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        rollback();
        showError(QString::fromLocal8Bit(e.what()));
    }
}

void UIUserMode::setSaveScopesEnabled(bool enabled)
{
    if (enabled && m_saveScopes)
        m_saveScopes->setEnabled(true);
}

// False is ignored because four views report here: one of them having nothing to save says nothing
// about the other three.
void UIUserMode::setSaveDataEnabled(bool enabled)
{
    if (enabled && m_saveData)
        m_saveData->setEnabled(true);
}

// The label names the present state, not what a click will do. Coupling again does not refresh the
// right-hand views; they keep what they show until the next selection change.
void UIUserMode::connectViews()
{
    guarded(m_window, [&] {
        if (m_connected) {
            m_connect->setText(QStringLiteral("disconnected"));
            disconnect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       &UIUserMode::setRightWidget);
            m_connected = false;
        } else {
            m_connect->setText(QStringLiteral("connected"));
            // Made only when the flag says there is no connection; a second one would run the slot
            // twice for each selection change.
            connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &UIUserMode::setRightWidget);
            m_connected = true;
        }
    });
}

void UIUserMode::setRightWidget(const QItemSelection &current, const QItemSelection &)
{
    guarded(m_window, [&] {
        std::shared_ptr<INodeView> nodeView;
        // The signal passes only the newly selected items, so a change that merely deselects
        // arrives empty and leads to a null node view.
        const QModelIndexList indexes = current.indexes();
        if (!indexes.isEmpty()) {
            // The tree's selection holds proxy indexes when a proxy is set, while nodeViewOf()
            // belongs to the model beneath it, so the index is mapped first.
            QModelIndex index = indexes.front();
            if (UIProxyNodeViewModel *proxy = m_tree->proxyModel())
                index = proxy->mapToSource(index);
            if (FwNodeView *view = index.isValid() ? m_tree->nodeViewModel()->nodeViewOf(index) : nullptr)
                nodeView = view->shared_from_this();
        }
        std::shared_ptr<FwNode> node = nodeView ? nodeView->node() : nullptr;
        if (isObjectNode(node.get())) {
            m_exportExcel->setEnabled(false);
            m_widget->setNodeView(nodeView);
            m_widget->show();
            m_table->setNodeView(nodeView);
            m_list->setNodeView(nodeView);
            return;
        }
        showInTableAndList(nodeView);
    });
}

void UIUserMode::adjustSubWSize()
{
    if (m_widgetWindow)
        m_widgetWindow->adjustSize();
}

void UIUserMode::selectNodeView()
{
    guarded(m_window, [&] {
        const std::vector<std::shared_ptr<INodeView>> selected = m_tree->selectedNodeViews();
        if (selected.empty())
            return;
        const std::shared_ptr<INodeView> &view = selected.front();
        // The zero test also protects the subtraction below, where an unsigned count of 0 would
        // wrap. With four rows, the one at position 3 is selected.
        if (!isCollectionNode(view->node().get()) || view->subNodeViewCount() == 0)
            return;
        // The order matters while the views are coupled, since each call can run setRightWidget().
        // Deselecting first empties the views and selecting then shows the new object; the other
        // way round, the last signal would carry no new selection and leave them empty.
        m_tree->selectNodeView(view, QItemSelectionModel::Deselect);
        m_tree->selectNodeView(view->subNodeView(view->subNodeViewCount() - 1), QItemSelectionModel::Select);
    });
}

void UIUserMode::exportExcel()
{
    guarded(nullptr, [&] {
        // Takes what the table shows, not what the tree has selected; the two can differ while the
        // views are disconnected.
        UINodeViewModel *model = m_table ? m_table->nodeViewModel() : nullptr;
        exportNodeViewToSpreadsheet(model ? model->rootNodeView() : nullptr);
    });
}
