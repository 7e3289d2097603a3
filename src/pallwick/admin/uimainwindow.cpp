/*
 * Takes the administration window through sign-in, admin mode and user mode, with one mode built
 * at a time. The constructor loops on sign-in, creates the menus and actions that outlast a mode,
 * and then builds admin mode from the service context held by UIMain. A switch takes the old mode
 * down before the new one is built, because both share the menu bar and the "File" and "View"
 * menus. The enter functions throw, while the slots catch and show the error. When user mode fails
 * to build, the window closes the chosen session and returns to a newly built admin mode.
 */
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/admin/uitasktree.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/admin/uiadmincommands.h"
#include "pallwick/schemaedit/uicodeedit.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiresources.h"
#include "pallwick/admin/uisignin.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/admin/uiuserchooser.h"
#include "pallwick/admin/uiusermode.h"

#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/schema/ischema.h"

#include "iexception.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>

#ifndef VK_MAKER_URL
// A build can define this beforehand to change the link in the Info dialog. It has to be a plain
// string literal, because it is pasted into QStringLiteral.
#define VK_MAKER_URL "https://www.velkaris.example/"
#endif

namespace {

// The option mask of the schema tree in admin mode: every element kind.
constexpr int SCHEMA_TREE_OPTIONS = 6143;

const QString GEOMETRY_KEY = QStringLiteral("geometry");

// The program's settings store, where the window geometry is kept.
std::unique_ptr<QSettings> programSettings()
{
    // Each call makes a new store object. Its destructor writes pending changes out, so the
    // temporary in closeEvent has saved by the end of its statement. The two names select where
    // the settings live; with other names a stored geometry is no longer found.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                                       QStringLiteral("VELKARIS Basic"));
}

// Closes the refused session and disconnects its application, so the
// server keeps nothing of a try that did not become the program's.
void releaseRefused(const std::shared_ptr<ISession> &session)
{
    UIMain *ui = UIMain::instance();
    IServerTask task;
    task.p()->setServiceCtx(ui->serviceCtx().get());
    // The two calls have separate try blocks, so a session that fails to close does not keep the
    // application from being disconnected.
    try {
        if (session && session->isOpen())
            task.closeSession(session);
    } catch (const IException &) {
        // The session may already be gone on the server.
    }
    try {
        if (ui->application())
            task.disconnectApplication(ui->application());
    } catch (const IException &) {
    }
    // Cleared only after both server calls, which run through this context and name this
    // application. The next sign-in then starts without the handles of the refused one.
    ui->setServiceCtx(nullptr);
    ui->setApplication(nullptr);
}

} // namespace

UIDockWidget::UIDockWidget(const QString &title, QWidget *parent)
    : QDockWidget(title, parent)
{
}

void UIDockWidget::closeEvent(QCloseEvent *event)
{
    // This signal hides QDockWidget's own signal of the same name, which also reports false when
    // the dock goes behind another tab. This one reports false only on a real close, so a dock
    // that is merely covered stays ticked in the "View" menu.
    emit visibilityChanged(false);
    QDockWidget::closeEvent(event);
}

void UIDockWidget::showEvent(QShowEvent *event)
{
    emit visibilityChanged(true);
    QDockWidget::showEvent(event);
}

void UIDockWidget::setVisible(bool visible)
{
    QDockWidget::setVisible(visible);
    // In a tab group a shown dock can still lie behind its neighbour; raising it after it is
    // visible brings its tab to the front.
    if (visible)
        raise();
}

UIMainWindow::UIMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    registerWidgetKitResources();
    m_icon = QIcon(QStringLiteral(":/images/logo_vkb.png"));
    setWindowIcon(m_icon);
    setWindowTitle(tr("VELKARIS Basic"));
    m_excelIcon = QIcon(QStringLiteral(":/images/excel_logo.png"));

    // endProcess finishes in std::_Exit and does not return, so the code below runs only with an
    // administrator's session stored in UIMain.
    if (!signInLoop(this))
        UIMain::instance()->endProcess(0);

    try {
        buildSharedMenus();
        m_mode = ModeNone;
        // Entered directly, so that a failure is shown once, below.
        enterAdminMode();
        connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
        // triggered is emitted when the user picks the action, not by setChecked. The setChecked
        // calls that mark the current mode therefore never start another switch.
        connect(m_adminModeAction, &QAction::triggered, this, &UIMainWindow::showAdmin);
        connect(m_userModeAction, &QAction::triggered, this, &UIMainWindow::showUser);
        connect(m_infoAction, &QAction::triggered, this, &UIMainWindow::showInfo);
    } catch (const IException &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
        UIMain::instance()->endProcess(1);
    } catch (const std::exception &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
        UIMain::instance()->endProcess(1);
    }

    // UIAdminCommands already received the address of this member while admin mode was being
    // built, so the value is assigned in place.
    m_lastDir = QDir::homePath();
    const QByteArray geometry = programSettings()->value(GEOMETRY_KEY).toByteArray();
    // restoreGeometry returns false for data it cannot read, which is then treated like a first
    // start. This comes after admin mode is built, so that the size hint used by fitToScreen takes
    // the docks and the central area into account.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        fitToScreen();
}

void UIMainWindow::fitToScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen there is nothing to measure against, and the window keeps Qt's default size
    // and place.
    if (!screen)
        return;
    // Nine tenths of the available area at most, which leaves room for the
    // window manager's frame; centred.
    const QRect available = screen->availableGeometry();
    // The upper bound is applied last, so it wins even over the minimum size hint. With 1920 x
    // 1040 available the bound is 1728 x 936, and a hint of 2000 x 600 becomes 1728 x 600.
    const QSize size = sizeHint().expandedTo(minimumSizeHint()).boundedTo(available.size() * 9 / 10);
    resize(size);
    // The centre is in desktop coordinates, so this also works on a second screen. In the example
    // above the centre is (959, 519), half the size is (864, 300), and the window's corner goes to
    // (95, 219).
    move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

UIMainWindow::~UIMainWindow() = default;

std::shared_ptr<ISession> UIMainWindow::signInLoop(QWidget *parent)
{
    for (;;) {
        auto dialog = std::make_unique<UISignIn>();
        dialog->setUserName(QString::fromLatin1(FwUser::ADMIN_USER_NAME));
        if (dialog->exec() != QDialog::Accepted)
            return nullptr;
        std::shared_ptr<ISession> session = dialog->session();
        // An accepted dialog with no session, or a session with no user, is handled like a user
        // who is not an administrator: release, message, new dialog.
        IUser *user = session ? session->user() : nullptr;
        if (user && user->isAdmin()) {
            UIMain::instance()->setAdminSession(session);
            return session;
        }
        // releaseRefused reads the service context and application from UIMain, so it must run
        // before another sign-in can replace them there.
        releaseRefused(session);
        dialog.reset();
        showCritical(parent, QStringLiteral("Error"),
                     QStringLiteral("You must be an administrator to open the data model"));
    }
}

void UIMainWindow::buildSharedMenus()
{
    m_fileMenu = new QMenu(tr("File"), this);
    m_modeMenu = new QMenu(tr("Mode"), this);
    m_viewMenu = new QMenu(tr("View"), this);
    m_helpMenu = new QMenu(tr("Help"), this);
    // The window is the parent of this action, so QMenu::clear takes it out of the "File" menu
    // without deleting it, and each build of admin mode can add it again.
    m_exitAction = new QAction(QStringLiteral("Exit"), this);
    m_adminModeAction = new QAction(QStringLiteral("Admin Mode"), this);
    m_userModeAction = new QAction(QStringLiteral("User Mode"), this);
    m_infoAction = new QAction(QStringLiteral("Info"), this);
    m_adminModeAction->setCheckable(true);
    m_userModeAction->setCheckable(true);
    m_modeGroup = new QActionGroup(this);
    // The exclusive group moves the tick as soon as the user clicks, before showAdmin or showUser
    // runs. A switch that is then cancelled has to put the tick back itself, as showUser does.
    m_modeGroup->setExclusive(true);
    m_modeGroup->addAction(m_adminModeAction);
    m_modeGroup->addAction(m_userModeAction);
    m_modeMenu->addAction(m_adminModeAction);
    m_modeMenu->addAction(m_userModeAction);
    m_helpMenu->addAction(m_infoAction);
    m_fileToolBar = addToolBar(tr("File"));
}

void UIMainWindow::enterAdminMode()
{
    if (m_mode == ModeAdmin)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so each set needs one restore. The guard's destructor does
    // that on every way out, including an exception from the build.
    struct CursorGuard {
        ~CursorGuard() { QApplication::restoreOverrideCursor(); }
    } cursorGuard;
    if (m_mode == ModeUser)
        clearUserMode();
    buildAdminMode();
    m_mode = ModeAdmin;
    m_adminModeAction->setChecked(true);
}

void UIMainWindow::showAdmin()
{
    try {
        enterAdminMode();
    } catch (const IException &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
}

void UIMainWindow::buildAdminMode()
{
    UIMain *ui = UIMain::instance();
    // dynamic_cast gives null for a null pointer too, so a missing context and one of another type
    // both end in the throw below, before any dock has been created.
    auto *ctx = dynamic_cast<FwServiceCtx *>(ui->serviceCtx().get());
    if (!ctx)
        throw IException(IEX_INTERNAL, "src/pallwick/uimainwindow", __LINE__, "UIMainWindow::showAdmin",
                         "No service context is signed in");

    m_schemaDock = new UIDockWidget(tr("Schema"), this);
    m_schemaTree = new UIPackageTree(ctx->fwRootPackage(), SCHEMA_TREE_OPTIONS, /*readOnly=*/false,
                                     /*checkable=*/false, m_schemaDock);
    m_schemaTree->setColumnCount(1);
    m_schemaDock->setWidget(m_schemaTree);
    connect(m_schemaTree, &QTreeWidget::itemDoubleClicked, this, &UIMainWindow::editCode);

    m_rolesDock = new UIDockWidget(tr("Roles"), this);
    auto *roles = new QWidget(m_rolesDock);
    auto *rolesLayout = new QVBoxLayout(roles);
    m_userTree = new IUserTree(ui->adminSession(), ctx->roleContext(), IWIDGET_SHOW_MODE_EDIT, roles);
    m_groupTree = new IGroupTree(ui->adminSession(), ctx->roleContext(), IWIDGET_SHOW_MODE_EDIT, /*flat=*/false,
                                 roles);
    rolesLayout->addWidget(m_userTree);
    rolesLayout->addWidget(m_groupTree);
    m_rolesDock->setWidget(roles);
    // Connected in one direction only: a synchronize from the user tree makes the group tree
    // synchronize as well.
    connect(m_userTree->p(), &IUserTreePrivate::synchronizeSignal, m_groupTree->p(), &IGroupTreePrivate::synchronize);

    // The scheduled tasks of the service, edited in the administrator's
    // session.
    m_tasksDock = new UIDockWidget(tr("Tasks"), this);
    m_taskTree = new UITaskTree(UIMain::instance()->adminSession(), /*noContextMenu=*/false, m_tasksDock);
    m_tasksDock->setWidget(m_taskTree);

    m_codeArea = new QMdiArea(this);
    m_codeArea->setViewMode(QMdiArea::TabbedView);
    m_codeArea->setTabShape(QTabWidget::Triangular);
    m_codeArea->setTabsMovable(true);
    m_codeArea->setTabsClosable(true);
    // QMdiArea offers no accessor for its tab bar, so it is looked up among the children. It
    // exists only once the tabbed view has been set, which is why this follows setViewMode.
    if (QTabBar *tabBar = m_codeArea->findChild<QTabBar *>())
        tabBar->setExpanding(false);
    setCentralWidget(m_codeArea);

    addDockWidget(Qt::LeftDockWidgetArea, m_schemaDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_rolesDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_tasksDock);
    // Puts "Roles" in one tab group with "Schema", while "Tasks" keeps its own place in the left
    // area.
    tabifyDockWidget(m_schemaDock, m_rolesDock);
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::North);
    // tabifyDockWidget leaves "Roles" on top, so "Schema" is raised once the event loop runs and
    // the docks are laid out. With the dock as the context object, the call is dropped if the dock
    // is deleted first.
    QTimer::singleShot(0, m_schemaDock, &QWidget::raise);

    // Needs the trees created above. It also comes before the separator and "Exit" are added,
    // which keeps those two at the end of the "File" menu.
    addAdminCommands();
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exitAction);

    // The order of these calls is the order in the menu bar. addDockMenu appends to the bar
    // itself, so the three dock menus land between "View" and "Help". The shared menus are added
    // anew on each build, because clearAdminMode empties the bar.
    menuBar()->addMenu(m_fileMenu);
    menuBar()->addMenu(m_modeMenu);
    menuBar()->addMenu(m_viewMenu);
    QMenu *schemaMenu = addDockMenu(m_schemaDock, tr("Schema"), QStringLiteral("Schema"));
    schemaMenu->addActions(m_schemaTree->userActions());
    QMenu *rolesMenu = addDockMenu(m_rolesDock, tr("Roles"), QStringLiteral("Roles"));
    rolesMenu->addActions(m_userTree->p()->userActions());
    rolesMenu->addSeparator();
    rolesMenu->addActions(m_groupTree->p()->groupActions());
    QMenu *tasksMenu = addDockMenu(m_tasksDock, tr("Tasks"), QStringLiteral("Activities"));
    tasksMenu->addActions(m_taskTree->userActions());
    menuBar()->addMenu(m_helpMenu);
}

void UIMainWindow::addAdminCommands()
{
    // The commands object is created once and kept across mode switches, while the trees are new
    // on every build. setTrees must therefore run each time, or the commands would go on using
    // trees that have been deleted.
    if (!m_commands)
        m_commands = new UIAdminCommands(this, &m_lastDir);
    m_commands->setTrees(m_schemaTree, m_userTree, m_groupTree, m_taskTree);
    UIAdminCommands *c = m_commands;
    QMenu *generate = m_fileMenu->addMenu(QStringLiteral("Generate Classes"));
    connect(generate->addAction(QStringLiteral("C++ Classes...")), &QAction::triggered, c, &UIAdminCommands::exportCpp);
    connect(generate->addAction(QStringLiteral("Java Classes...")), &QAction::triggered, c,
            &UIAdminCommands::exportJava);
    QMenu *exportMenu = m_fileMenu->addMenu(QStringLiteral("Export"));
    QMenu *exportSchema = exportMenu->addMenu(QStringLiteral("Schema"));
    connect(exportSchema->addAction(QStringLiteral("All...")), &QAction::triggered, c,
            &UIAdminCommands::exportSchemaAll);
    connect(exportSchema->addAction(QStringLiteral("Selected...")), &QAction::triggered, c,
            &UIAdminCommands::exportSchemaSelected);
    connect(exportMenu->addAction(QStringLiteral("Roles...")), &QAction::triggered, c, &UIAdminCommands::exportRoles);
    connect(exportMenu->addAction(QStringLiteral("Scheduled tasks...")), &QAction::triggered, c,
            &UIAdminCommands::exportSchedTasks);
    QMenu *exportData = exportMenu->addMenu(QStringLiteral("Data"));
    connect(exportData->addAction(QStringLiteral("All...")), &QAction::triggered, c, &UIAdminCommands::exportDataAll);
    connect(exportData->addAction(QStringLiteral("Selected...")), &QAction::triggered, c,
            &UIAdminCommands::exportDataSelected);
    QMenu *importMenu = m_fileMenu->addMenu(QStringLiteral("Import"));
    connect(importMenu->addAction(QStringLiteral("Schema...")), &QAction::triggered, c, &UIAdminCommands::importSchema);
    connect(importMenu->addAction(QStringLiteral("Roles...")), &QAction::triggered, c, &UIAdminCommands::importRoles);
    connect(importMenu->addAction(QStringLiteral("Scheduled Tasks...")), &QAction::triggered, c,
            &UIAdminCommands::importSchedTasks);
    connect(importMenu->addAction(QStringLiteral("Data...")), &QAction::triggered, c, &UIAdminCommands::importData);
}

QMenu *UIMainWindow::addDockMenu(UIDockWidget *dock, const QString &menuTitle, const QString &viewTitle)
{
    // The dock owns the menu, so deleting the dock also takes its menu away.
    auto *menu = new QMenu(menuTitle, dock);
    menuBar()->addMenu(menu);
    connect(menu, &QMenu::aboutToShow, dock, &QWidget::raise);
    QAction *view = m_viewMenu->addAction(viewTitle);
    view->setCheckable(true);
    // Ticked before the connection below exists, so this does not yet call setVisible on the dock.
    view->setChecked(true);
    // Hiding through setVisible(false) sends no close event and so no visibilityChanged, which is
    // why the menu is disabled here as well as in the handler below.
    connect(view, &QAction::toggled, dock, [dock, menu](bool on) {
        dock->setVisible(on);
        menu->setEnabled(on);
    });
    // The two handlers do not call each other endlessly: ticking the entry shows the dock, the
    // dock reports true, and setChecked(true) on a ticked entry emits nothing. The entry is the
    // context object because clearing the "View" menu deletes it while the dock still waits for
    // its deferred deletion; the connection ends with the entry.
    connect(dock, &UIDockWidget::visibilityChanged, view, [view, menu](bool on) {
        menu->setEnabled(on);
        view->setChecked(on);
    });
    return menu;
}

void UIMainWindow::clearAdminMode()
{
    // Each editor stores its change as it closes.
    if (m_codeArea)
        m_codeArea->closeAllSubWindows();
    // These clear calls delete the entries that the menus own. The "Mode" and "Help" menus are
    // only taken off the bar and keep their entries, which are filled in once by buildSharedMenus.
    m_fileMenu->clear();
    m_viewMenu->clear();
    menuBar()->clear();
    // Deletion is deferred because this can run inside a signal from a menu or widget of the mode
    // being left. Pointers may be null when admin mode was only partly built or is already
    // cleared. A tree deleted along with its dock takes its own queued deletion with it.
    for (QWidget *w : std::initializer_list<QWidget *>{m_schemaDock, m_rolesDock, m_tasksDock, m_userTree,
                                                        m_groupTree, m_taskTree, m_schemaTree, m_codeArea}) {
        if (w)
            w->deleteLater();
    }
    // takeCentralWidget detaches the area without deleting it; the deletion queued above still
    // does that.
    if (m_codeArea)
        takeCentralWidget();
    for (UIDockWidget *dock : {m_schemaDock, m_rolesDock, m_tasksDock}) {
        if (dock)
            removeDockWidget(dock);
    }
    // The null pointers make a repeated call skip the widgets. m_mode is left alone here:
    // enterUserMode and leaveFailedUserMode set it after their call.
    m_schemaDock = m_rolesDock = m_tasksDock = nullptr;
    m_schemaTree = nullptr;
    m_userTree = nullptr;
    m_groupTree = nullptr;
    m_taskTree = nullptr;
    m_codeArea = nullptr;
}

void UIMainWindow::clearUserMode()
{
    if (!m_userMode)
        return;
    // The member is emptied before clear() runs, so a second call arriving meanwhile returns at
    // once instead of clearing the same object twice.
    UIUserMode *userMode = m_userMode;
    m_userMode = nullptr;
    userMode->clear();
    userMode->deleteLater();
}

void UIMainWindow::showUser()
{
    try {
        if (m_mode == ModeUser)
            return;
        UIUserCb chooser;
        // An accepted chooser without a session counts as cancelled. The click has already ticked
        // "User Mode", so the tick goes back to admin mode.
        if (chooser.exec() != QDialog::Accepted || !chooser.session()) {
            if (m_mode == ModeAdmin)
                m_adminModeAction->setChecked(true);
            return;
        }
        // Stored before the build, because leaveFailedUserMode looks for the session in UIMain
        // when it has to close it.
        UIMain::instance()->setUserSession(chooser.session());
        try {
            enterUserMode();
        } catch (...) {
            // Shown after the window is back in admin mode.
            const std::exception_ptr failure = std::current_exception();
            // This rebuilds admin mode and can throw as well. In that case the newer exception
            // reaches the handlers below and the first one is not shown.
            leaveFailedUserMode();
            std::rethrow_exception(failure);
        }
    } catch (const IException &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
}

void UIMainWindow::enterUserMode()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorGuard {
        ~CursorGuard() { QApplication::restoreOverrideCursor(); }
    } cursorGuard;
    // Leaving admin mode closes the code editors, which store.
    if (m_mode == ModeAdmin)
        clearAdminMode();
    // The object and the mode are recorded before build(), so that after a throw from it
    // leaveFailedUserMode finds m_userMode set and clears whatever was built.
    m_userMode = new UIUserMode(this);
    m_mode = ModeUser;
    m_userModeAction->setChecked(true);
    m_userMode->build();
}

void UIMainWindow::leaveFailedUserMode()
{
    UIMain *ui = UIMain::instance();
    // Tells how far enterUserMode got. If clearAdminMode threw, m_userMode is still null and
    // nothing else would close the chosen session, so the second branch closes it directly.
    if (m_userMode) {
        // Closes the chosen user's session, with what was built.
        clearUserMode();
    } else if (std::shared_ptr<ISession> session = ui->userSession()) {
        IServerTask task;
        task.p()->setServiceCtx(ui->serviceCtx().get());
        try {
            if (session->isOpen())
                task.closeSession(session);
        } catch (const IException &) {
            // The session may already be gone on the server.
        }
    }
    ui->setUserSession(nullptr);
    // Admin mode may be partly left; it is built anew.
    if (m_mode == ModeAdmin)
        clearAdminMode();
    // With ModeNone, enterAdminMode neither returns early as already in admin mode nor tries to
    // clear user mode, and so goes straight to the build.
    m_mode = ModeNone;
    enterAdminMode();
}

void UIMainWindow::editCode(QTreeWidgetItem *item, int)
{
    try {
        // The type check is what makes the static_cast below valid, since items of other classes
        // can also arrive here.
        if (!item || item->type() != UITreeWidgetItem::Type)
            return;
        FwSchema *schema = static_cast<UITreeWidgetItem *>(item)->fwSchema();
        // Only classes with a positive id get an editor; packages and other schema elements are
        // ignored.
        if (!schema || schema->id() <= 0 || schema->fwType() != IST_CLASS)
            return;
        auto *clazz = dynamic_cast<FwClass *>(schema);
        if (!clazz)
            return;
        const QList<QMdiSubWindow *> windows = m_codeArea->subWindowList();
        qDebug("list size %d", int(windows.size()));
        for (QMdiSubWindow *window : windows) {
            auto *editor = qobject_cast<UICodeEdit *>(window->widget());
            // Editors are matched by class pointer. A second double-click on a class that is
            // already open changes nothing.
            if (editor && editor->clazz() == clazz)
                return;
        }
        auto *window = new QMdiSubWindow;
        window->setWindowIcon(QIcon());
        window->setWidget(new UICodeEdit(clazz));
        // A closed editor is deleted and so leaves subWindowList, which lets the same class be
        // opened again later.
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_codeArea->addSubWindow(window);
        window->show();
    } catch (const IException &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
}

void UIMainWindow::showInfo()
{
    QDialog dialog;
    dialog.setWindowIcon(m_icon);
    dialog.setFixedSize(200, 150);
    auto *layout = new QVBoxLayout(&dialog);
    auto *name = new QLabel(QStringLiteral("VELKARIS Basic<br>Version 1.0<br>"), &dialog);
    // A single arg() call replaces both %1 marks, so the link's target and its visible text are
    // the same.
    auto *link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QStringLiteral(VK_MAKER_URL)), &dialog);
    link->setOpenExternalLinks(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    for (QWidget *w : std::initializer_list<QWidget *>{name, link, buttons})
        layout->addWidget(w, 0, Qt::AlignCenter);
    dialog.exec();
}

void UIMainWindow::closeEvent(QCloseEvent *event)
{
    try {
        // Taking the mode down here makes the open editors store, or closes the user's session,
        // while the window still exists. An error is shown but does not stop the window from
        // closing.
        if (m_mode == ModeAdmin)
            clearAdminMode();
        else if (m_mode == ModeUser)
            clearUserMode();
    } catch (const IException &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
    } catch (const std::exception &e) {
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
    // saveGeometry records the window's size, position and state, not the arrangement of its
    // docks, so the docks start in their built layout every time.
    programSettings()->setValue(GEOMETRY_KEY, saveGeometry());
    QMainWindow::closeEvent(event);
}
