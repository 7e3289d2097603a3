/*
 * Builds the client's main window, switches between its six pages and shuts the client down. A
 * button on the left toolbar calls a show method, which swaps the dock and the top toolbar and
 * then selects the page in the stack. Template and playlist node views are kept in the shared
 * ClientContext and loaded on the first visit; loadData fills the media tree, devices and
 * platforms. The slots catch every exception and report it, since none may pass through Qt's event
 * loop. The destructor releases widgets, session, application and context in that order.
 */
#include "shell/mainwindow.h"
#include "shell/errortext.h"

#include "shell/applicationfont.h"
#include "shell/clientcontext.h"
#include "media/mediaactionhandler.h"
#include "media/imagepreviewer.h"
#include "devices/logtable.h"
#include "media/mediatree.h"
#include "media/playerdialog.h"
#include "playlists/playlistlist.h"
#include "templates/templatelist.h"
#include "devices/webaddondialog.h"

#include "Image.h"
#include "Media.h"
#include "Video.h"

#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/view/inodeview.h"

#include "iexception.h"
#include "ilogger.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSettings>
#include <QDockWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolBar>

namespace {

/// The wait cursor on a widget for the life of the guard, restored on every
/// path.
class WaitCursor {
public:
    explicit WaitCursor(QWidget *widget) : m_widget(widget) { m_widget->setCursor(Qt::WaitCursor); }
    ~WaitCursor() { m_widget->unsetCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    QWidget *m_widget;
};

/// Runs one step of the teardown; a failure is logged and the next step
/// still runs.
template <typename Step> void teardownStep(const char *what, Step step)
{
    // The steps run inside the destructor, where an escaping exception would end the process.
    try {
        step();
    } catch (const IException &e) {
        sysLog(ILOG_WARNING, std::string("closing the client: ") + what + " failed: " + e.format());
    } catch (const std::exception &e) {
        sysLog(ILOG_WARNING, std::string("closing the client: ") + what + " failed: " + e.what());
    }
}

// Each caller gets its own object on the same per-user INI file, so restoreSettings reads what
// closeEvent wrote.
std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                                       QStringLiteral("VelkarisTQ"));
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ClientContext *context = ClientContext::instance();

    setWindowTitle(QStringLiteral("VELKARIS TQ ") + QStringLiteral("1.0"));
    statusBar()->show();
    // createMenus asks the context's session whether the user is an administrator, so the session
    // has to be set before the window is built.
    createMenus();
    createPageToolBar();
    // Suppresses QMainWindow's built-in menu, through which the user could hide the dock and the
    // toolbars.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Once per process: the font database keeps what was registered.
    static const int fontsRegistered = registerApplicationFonts();
    (void)fontsRegistered;
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::North);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    m_mediaDock = new MediaDockW(3, this);
    m_mediaPage = new MediaCentral(this);
    m_templatePage = new TemplateCentral(this);
    m_playlistPage = new PlaylistCentral(this);
    m_platformPage = new PlatformCentral(this);
    m_devicePage = new DeviceTable(this);
    m_logPage = new LogCentral(this);
    connect(m_mediaPage->list(), &QAbstractItemView::doubleClicked, this, &MainWindow::mediaListDoubleClicked);
    connect(m_mediaDock->mediaTree(), &QTreeWidget::itemSelectionChanged, this, &MainWindow::setMediaNodeView);
    // The tree works with the media page's action handler, so the page must be created before this
    // line.
    m_mediaDock->mediaTree()->setActionHandler(m_mediaPage->actionHandler());
    // The context holds only a plain pointer to the tree. closeEvent and the destructor reset it
    // before the tree is deleted.
    context->mediaTree = m_mediaDock->mediaTree();

    addDockWidget(Qt::LeftDockWidgetArea, m_mediaDock);
    // Recorded by hand, so that the setDock call in showMedia below finds the dock in place and
    // returns at once.
    m_currentDock = m_mediaDock;
    m_mediaDock->raise();

    // The stack becomes the parent of the pages added to it, so deleting the stack deletes them
    // too.
    m_stack = new QStackedWidget(this);
    for (QWidget *page : std::initializer_list<QWidget *>{m_mediaPage, m_templatePage, m_playlistPage,
                                                          m_platformPage, m_devicePage, m_logPage})
        m_stack->addWidget(page);
    setCentralWidget(m_stack);

    // Comes last because showMedia needs the dock, the page and the stack.
    showMedia();
}

MainWindow::~MainWindow()
{
    // Background transfers use the session: drop the queued ones and let the
    // running ones end before it goes.
    QThreadPool::globalInstance()->clear();
    // Waits without a time limit: the destructor blocks until the last running transfer has
    // returned.
    QThreadPool::globalInstance()->waitForDone();

    // The pointer is reset only if it still refers to this window's tree; closeEvent may have
    // cleared it already.
    ClientContext *context = ClientContext::instance();
    if (context->mediaTree && m_mediaDock && context->mediaTree == m_mediaDock->mediaTree())
        context->mediaTree = nullptr;
    // The pages and docks hold graphs and node views of the context's
    // service, whose schema goes with the context: they go first.
    delete takeCentralWidget();
    // The pages still in the stack were deleted with it.
    m_stack = nullptr;
    // Docks taken out by setDock are still children of the window, so this search finds the hidden
    // ones as well.
    qDeleteAll(findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // The session is closed before its application is disconnected. Each step is guarded on its
    // own, so a failed close does not keep the connection open.
    teardownStep("closing the session", [context] { context->closeSession(context->session); });
    teardownStep("disconnecting", [context] { context->disconnectApplication(context->application); });
    if (context->localServerStarted)
        teardownStep("stopping the listener", [] { IServerTask::stopLocalServer(); });
    // The steps above read the context, so it is deleted after them; the local pointer must not be
    // used from here on.
    ClientContext::deleteInstance();
    teardownStep("releasing the server bindings", [] { IApplication::cleanup(); });
}

// Builds the File and Language menus for everyone and the AddOns menu for administrators. The
// AddOns menu and its action are created in either case, so their members are valid pointers for
// every user.
void MainWindow::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(tr("File"));
    QAction *exitAction = fileMenu->addAction(tr("Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *languageMenu = menuBar()->addMenu(tr("Language"));
    m_languageGroup = new QActionGroup(this);
    // Checking one language unchecks the other; setLanguageChecked relies on this.
    m_languageGroup->setExclusive(true);
    m_englishAction = languageMenu->addAction(tr("English"));
    m_germanAction = languageMenu->addAction(tr("German"));
    for (QAction *action : {m_englishAction, m_germanAction}) {
        action->setCheckable(true);
        m_languageGroup->addAction(action);
    }
    connect(m_englishAction, &QAction::triggered, this, &MainWindow::setLanguageEnglish);
    connect(m_germanAction, &QAction::triggered, this, &MainWindow::setLanguageGerman);

    m_addOnsMenu = new QMenu(tr("AddOns"), this);
    m_manageAddOnsAction = m_addOnsMenu->addAction(tr("Manage AddOns"));
    connect(m_manageAddOnsAction, &QAction::triggered, this, &MainWindow::openAddonDialog);
    const std::shared_ptr<ISession> &session = ClientContext::instance()->session;
    // Without a session there is no user, which counts as not being an administrator.
    IUser *user = session ? session->user() : nullptr;
    if (user && user->isAdmin()) {
        menuBar()->addMenu(m_addOnsMenu);
    } else {
        m_addOnsMenu->menuAction()->setVisible(false);
        m_manageAddOnsAction->setVisible(false);
    }
}

void MainWindow::createPageToolBar()
{
    m_pageToolBar = new QToolBar(this);
    // saveState and restoreState recognise a toolbar by its object name; changing the name loses
    // its stored position.
    m_pageToolBar->setObjectName(QStringLiteral("pageToolBar"));
    m_pageToolBar->setMovable(false);
    m_pageToolBar->setIconSize(QSize(45, 45));
    m_pageToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_pageToolBar->setStyleSheet(QStringLiteral("QToolButton { margin: 15px; }"));
    addToolBar(Qt::LeftToolBarArea, m_pageToolBar);

    // Each row holds the address of an action member, so the loop below sets m_mediaAction and the
    // others while it adds the buttons in row order. A further page needs a row here, a show
    // method and a place in the stack.
    const struct {
        QAction **action;
        QString text;
        const char *icon;
        void (MainWindow::*slot)();
    } pages[] = {
        {&m_mediaAction, tr("Media"), ":/images/media.png", &MainWindow::showMedia},
        {&m_templatesAction, tr("Templates"), ":/images/templates.png", &MainWindow::showTemplates},
        {&m_playlistsAction, tr("Playlists"), ":/images/playlists.png", &MainWindow::showPlaylists},
        {&m_platformsAction, tr("Platforms"), ":/images/platforms.png", &MainWindow::showPlatforms},
        {&m_devicesAction, tr("Devices"), ":/images/devices.png", &MainWindow::showDevices},
        {&m_protocolAction, tr("Protocol"), ":/images/log.png", &MainWindow::showLogs},
    };
    for (const auto &page : pages) {
        *page.action = m_pageToolBar->addAction(QIcon(QString::fromLatin1(page.icon)), page.text);
        connect(*page.action, &QAction::triggered, this, page.slot);
    }
}

// Makes `dock` the one dock at the left; null leaves the area empty. Going from media to templates
// removes and hides the media dock without deleting it, and going back adds the same object again.
void MainWindow::setDock(QDockWidget *dock)
{
    if (dock == m_currentDock)
        return;
    if (m_currentDock) {
        removeDockWidget(m_currentDock);
        m_currentDock->hide();
    }
    if (dock) {
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        // The dock was hidden when it was taken out, and adding it does not make it visible again.
        dock->show();
    }
    m_currentDock = dock;
}

// Replaces the toolbar at the top; null leaves none. There is no early return for the same
// toolbar: it is removed, added again and shown, so a repeated visit to a page ends in the same
// state.
void MainWindow::setPageToolBar(QToolBar *toolBar)
{
    if (m_currentToolBar) {
        removeToolBar(m_currentToolBar);
        m_currentToolBar->hide();
    }
    if (toolBar) {
        addToolBar(Qt::TopToolBarArea, toolBar);
        toolBar->show();
    }
    m_currentToolBar = toolBar;
}

// Only marks the menu entry. setChecked emits toggled but not triggered, so neither the setting
// nor the restart message is touched.
void MainWindow::setLanguageChecked(bool english)
{
    (english ? m_englishAction : m_germanAction)->setChecked(true);
}

void MainWindow::restoreSettings()
{
    std::unique_ptr<QSettings> store = openUserSettings();
    // Before the first save the keys do not exist, and the window keeps the layout from the
    // constructor.
    if (store->contains(QStringLiteral("geometry")))
        restoreGeometry(store->value(QStringLiteral("geometry")).toByteArray());
    // The version 0 must equal the one closeEvent passes to saveState, because restoreState
    // rejects a state with a different version.
    if (store->contains(QStringLiteral("windowState")))
        restoreState(store->value(QStringLiteral("windowState")).toByteArray(), 0);
}

// Creates the context's roots first and then loads the tree, the devices and the platforms.
// Nothing is caught here, so a failure reaches the caller and skips the remaining loads.
void MainWindow::loadData()
{
    ClientContext *context = ClientContext::instance();
    context->createRoots();
    m_mediaDock->mediaTree()->load();
    m_devicePage->load();
    m_platformPage->load();
}

void MainWindow::showMedia()
{
    try {
        if (!m_mediaDock || !m_mediaPage)
            return;
        setDock(m_mediaDock);
        setPageToolBar(m_mediaDock->toolBar());
        m_stack->setCurrentWidget(m_mediaPage);
    } catch (...) {
        showCurrentError(this);
    }
}

// Shows the template page, loading its node view if the context has none yet. After a failed load
// that raised an IException the user gets a message and the page is still shown; another exception
// goes to the outer handler before the page is switched.
void MainWindow::showTemplates()
{
    try {
        if (!m_templatePage)
            return;
        ClientContext *context = ClientContext::instance();
        setDock(nullptr);
        {
            // The inner block ends the wait cursor before the toolbar and the page are switched.
            WaitCursor wait(this);
            try {
                if (!context->templateNodeView)
                    m_templatePage->list()->load();
            } catch (const IException &e) {
                // The normal cursor must be back before the modal message opens; the guard's own
                // unsetCursor later does no harm.
                unsetCursor();
                showCritical(this, tr("Error"), QString::fromStdString(e.whatAll()));
            }
            // A failed load leaves the page unloaded and the "new Template"
            // button as it was: the next visit loads again.
            if (!m_templatePage->loaded() && context->templateNodeView) {
                // Read after the load and only on the first successful visit, since the enclosing
                // condition fails once the page is marked as loaded.
                if (!context->templatesEditable)
                    m_templatePage->disableNewTemplate();
                m_templatePage->setLoaded(true);
                m_templatePage->list()->setNodeView(context->templateNodeView);
            }
        }
        setPageToolBar(m_templatePage->toolBar());
        m_stack->setCurrentWidget(m_templatePage);
    } catch (...) {
        showCurrentError(this);
    }
}

// Follows the same steps as showTemplates, without the check for editing rights.
void MainWindow::showPlaylists()
{
    try {
        if (!m_playlistPage)
            return;
        ClientContext *context = ClientContext::instance();
        setDock(nullptr);
        {
            WaitCursor wait(this);
            try {
                // The node view belongs to the context, not to the page: if it is already there,
                // the load is skipped and the view is still handed to the list below.
                if (!context->playlistNodeView)
                    m_playlistPage->list()->load();
            } catch (const IException &e) {
                unsetCursor();
                showCritical(this, tr("Error"), QString::fromStdString(e.whatAll()));
            }
            // Lets the hand-over happen once; later visits keep the node view the list already
            // has.
            if (!m_playlistPage->loaded() && context->playlistNodeView) {
                m_playlistPage->setLoaded(true);
                m_playlistPage->list()->setNodeView(context->playlistNodeView);
            }
        }
        setPageToolBar(m_playlistPage->toolBar());
        m_stack->setCurrentWidget(m_playlistPage);
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::showPlatforms()
{
    try {
        if (!m_platformPage)
            return;
        setDock(nullptr);
        setPageToolBar(m_platformPage->toolBar());
        m_stack->setCurrentWidget(m_platformPage);
    } catch (...) {
        showCurrentError(this);
    }
}

// Only switches the view; the table's rows come from loadData.
void MainWindow::showDevices()
{
    try {
        if (!m_devicePage)
            return;
        setDock(nullptr);
        setPageToolBar(m_devicePage->toolBar());
        m_stack->setCurrentWidget(m_devicePage);
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::showLogs()
{
    try {
        if (!m_logPage)
            return;
        setDock(nullptr);
        // The first visit sets the page up. Both flags are set after the work, so an exception in
        // between leaves the page uninitialised and the next visit starts over.
        if (!m_logPage->isInitialized()) {
            WaitCursor wait(this);
            m_logPage->loadDeviceNames();
            m_logPage->logTable()->setup();
            m_logPage->setInitialized(true);
            m_logPage->logTable()->setInitialized(true);
        }
        setPageToolBar(m_logPage->toolBar());
        m_stack->setCurrentWidget(m_logPage);
    } catch (...) {
        showCurrentError(this);
    }
}

// Stores the language for the next start; the running window keeps its texts.
void MainWindow::setLanguage(const QString &language)
{
    // Declared outside the branch so that a store opened here lives until the function ends. An
    // existing m_settings is used instead and not deleted.
    std::unique_ptr<QSettings> ownStore;
    QSettings *store = m_settings;
    if (!store) {
        ownStore = openUserSettings();
        store = ownStore.get();
    }
    store->setValue(QStringLiteral("Language"), language);
    // Written out now, so the choice is on disk before the message asks for a restart.
    store->sync();
    showInformation(nullptr, tr("Language"),
                    tr("Language settings were updated. Changes will be applied after restarting the software."));
}

void MainWindow::setLanguageEnglish()
{
    try {
        setLanguage(QStringLiteral("en-EN"));
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::setLanguageGerman()
{
    try {
        setLanguage(QStringLiteral("de-DE"));
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::openAddonDialog()
{
    try {
        WebAddOnDialog dialog(this, 0);
        dialog.exec();
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::setMediaNodeView()
{
    try {
        if (m_mediaPage && m_mediaDock)
            m_mediaPage->setMediaTreeItem(m_mediaDock->mediaTree()->selectedItem());
    } catch (...) {
        showCurrentError(this);
    }
}

// Opens the first selected medium, whatever index was clicked. The path runs from node view to
// Media object to file; a file without a local path is transferred first, and then the player or
// the image preview opens.
void MainWindow::mediaListDoubleClicked(const QModelIndex &)
{
    try {
        if (!m_mediaPage)
            return;
        INodeViewList *list = m_mediaPage->list();
        const std::vector<std::shared_ptr<INodeView>> selected = list->selectedNodeViews();
        if (selected.empty() || !selected.front())
            return;
        const std::shared_ptr<Media> object = Media::fromFwNode(selected.front()->node());
        if (!object)
            return;
        const std::shared_ptr<IFileInfo> file = object->getMediaFile();
        if (file && file->filePath().empty()) {
            // The guard ends with this block, so the wait cursor is gone before a viewer opens.
            WaitCursor wait(this);
            try {
                ClientContext *context = ClientContext::instance();
                context->ensureSessionOpen(*context);
                // The list's own session comes first; the context's session, checked just above,
                // is the fallback. The file goes to disk, not into memory, because the viewers
                // below take a path.
                context->transferFile(list->session() ? list->session() : context->session, file, std::string(),
                                      /*toMemory=*/false);
            } catch (const IException &e) {
                unsetCursor();
                showCritical(this, tr("Error"), QString::fromStdString(e.whatAll()));
            }
        }
        // Read only now because the transfer can change it; without a file it is an empty string.
        const QString path = file ? QString::fromStdString(file->filePath()) : QString();
        // Objects that are neither Video nor Image open nothing. Both dialogs live on the stack,
        // and exec blocks until they are closed.
        if (object->instanceOf<Video>()) {
            PlayerDialog player(nullptr);
            player.play(path);
            player.exec();
        } else if (object->instanceOf<Image>()) {
            ImagePreviewer previewer(path, nullptr);
            previewer.exec();
        }
    } catch (...) {
        showCurrentError(this);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Saving comes first, while the docks and toolbars still exist. A failure is only logged, so
    // it cannot keep the window from closing.
    try {
        std::unique_ptr<QSettings> store = openUserSettings();
        store->setValue(QStringLiteral("geometry"), saveGeometry());
        store->setValue(QStringLiteral("windowState"), saveState(0));
        store->sync();
    } catch (...) {
        logCurrentException("MainWindow::closeEvent");
    }
    ClientContext::instance()->mediaTree = nullptr;
    // deleteLater waits for the event loop, so the widgets outlive the rest of this handler.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_mediaDock, m_mediaPage, m_templatePage,
                                                            m_playlistPage, m_platformPage, m_devicePage, m_logPage})
        if (widget)
            widget->deleteLater();
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    if (m_mediaDock) {
        MediaTree *tree = m_mediaDock->mediaTree();
        // The tree asks for a fifth of the window's width, 300 pixels in a window 1500 wide, and
        // keeps its height.
        tree->setPreferredSize(QSize(width() / 5, tree->height()));
        // Tells the layout that the preferred size has changed; otherwise it could go on using the
        // old one.
        tree->updateGeometry();
    }
    QMainWindow::resizeEvent(event);
}
