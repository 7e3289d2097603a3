// The main window on a signed-in context: page switching keeps one dock and
// one page toolbar, the dock's share of the width, the language choice; and
// the client context's owner-group helper.
#include "../shellfixture.h"

#include "../rig/rig.h"
#include "support/faultsvr/faultsvr.h"
#include "shell/clientcontext.h"
#include "devices/logcentral.h"
#include "media/mediadockw.h"
#include "media/imagepreviewer.h"
#include "media/mediatree.h"
#include "media/playerdialog.h"
#include "playlists/playlistcentral.h"
#include "templates/templatecentral.h"

#include "signagemodel.h"

#include "pallwick/kit/inodeviewlist.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"

#include "iexception.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolBar>

namespace {

using shelltest::ClientDriver;
using shelltest::LoginAnswer;
using shelltest::ShellTest;

/// `user` signed in and handed to the client context, as the program entry
/// does. The main window's destruction ends the connection.
class SignedInTest : public ShellTest {
protected:
    // Copies the connection's three handles into the context singleton and returns it. The pointer
    // holds until TearDown() deletes the instance; a later call fills the instance that exists
    // then.
    ClientContext *signIn(const std::string &user)
    {
        rig::Connection c = rig::signIn(user);
        ClientContext *context = ClientContext::instance();
        context->application = c.application;
        context->serviceCtx = c.serviceCtx;
        context->session = c.session;
        return context;
    }
    // Also called by hand in the middle of a test, so it has to cope with more than one run. An
    // empty session means the connection has already ended and only the context is left to delete.
    void TearDown() override
    {
        // A test without a main window ends the connection itself.
        if (ClientContext *context = ClientContext::instance(); context->session) {
            // The connection is put together again from the context, because the one signIn()
            // received was local to it. This comes before deleteInstance(), which takes the
            // handles away.
            rig::Connection c{context->application, context->serviceCtx, context->session};
            rig::signOut(c);
        }
        ClientContext::deleteInstance();
    }
};

TEST_F(SignedInTest, PageSwitchingKeepsOneDockAndOnePageToolBar)
{
    signIn("admin");
    MainWindow window;
    window.loadData();
    window.show();
    enum Page { Media, Templates, Playlists, Platforms, Devices, Protocol };
    struct Step {
        Page page;
        bool dockShown;
        // Plain function pointers, called with the window only after the page switch, so each step
        // compares against the bar and page the window has at that moment.
        QToolBar *(*toolBar)(MainWindow &);
        QWidget *(*shown)(MainWindow &);
    };
    auto mediaBar = [](MainWindow &w) { return w.mediaDock()->toolBar(); };
    auto templateBar = [](MainWindow &w) { return w.templatePage()->toolBar(); };
    auto playlistBar = [](MainWindow &w) { return w.playlistPage()->toolBar(); };
    auto logBar = [](MainWindow &w) { return w.logPage()->toolBar(); };
    // The return type is spelled out because a lambda converts to a function pointer only if its
    // return type matches exactly; a deduced pointer to the page's own class would not fit QWidget
    // *(*)(MainWindow &).
    auto mediaPage = [](MainWindow &w) -> QWidget * { return w.mediaPage(); };
    auto templatePage = [](MainWindow &w) -> QWidget * { return w.templatePage(); };
    auto playlistPage = [](MainWindow &w) -> QWidget * { return w.playlistPage(); };
    auto logPage = [](MainWindow &w) -> QWidget * { return w.logPage(); };
    // Media twice in a row covers showing the current page again. The later steps leave Media,
    // return to Templates for a second visit and end on Media, so the dock has to come back after
    // having been taken out.
    const Step steps[] = {
        {Media, true, mediaBar, mediaPage},          {Media, true, mediaBar, mediaPage},
        {Templates, false, templateBar, templatePage}, {Playlists, false, playlistBar, playlistPage},
        {Templates, false, templateBar, templatePage}, {Protocol, false, logBar, logPage},
        {Media, true, mediaBar, mediaPage},
    };
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(index++);
        switch (step.page) {
        case Media: window.showMedia(); break;
        case Templates: window.showTemplates(); break;
        case Playlists: window.showPlaylists(); break;
        case Platforms: window.showPlatforms(); break;
        case Devices: window.showDevices(); break;
        case Protocol: window.showLogs(); break;
        }
        QCoreApplication::processEvents();
        QDockWidget *dock = window.mediaDock();
        EXPECT_EQ(dock->isVisible(), step.dockShown);
        // Qt reports NoDockWidgetArea for a dock that is not in the window's layout, so this tells
        // a removed dock from one that is merely hidden.
        EXPECT_EQ(window.dockWidgetArea(dock), step.dockShown ? Qt::LeftDockWidgetArea : Qt::NoDockWidgetArea);
        EXPECT_EQ(window.currentDock(), step.dockShown ? dock : nullptr);
        int docksInWindow = 0;
        // findChildren() also returns docks that are still children of the window but out of its
        // layout, hence the filter by area. A second dock added by a repeated switch would raise
        // the count to 2.
        for (QDockWidget *d : window.findChildren<QDockWidget *>())
            docksInWindow += window.dockWidgetArea(d) != Qt::NoDockWidgetArea ? 1 : 0;
        EXPECT_EQ(docksInWindow, step.dockShown ? 1 : 0);
        QList<QToolBar *> topBars;
        for (QToolBar *bar : window.findChildren<QToolBar *>())
            if (bar->isVisible() && window.toolBarArea(bar) == Qt::TopToolBarArea)
                topBars << bar;
        // Comparing the whole list fails both when the page's bar is missing and when the previous
        // page's bar is still visible. The window's own page tool bar sits on the left and so does
        // not enter the list.
        EXPECT_EQ(topBars, QList<QToolBar *>{step.toolBar(window)});
        EXPECT_EQ(window.stackedWidget()->currentWidget(), step.shown(window));
        EXPECT_EQ(window.toolBarArea(window.pageToolBar()), Qt::LeftToolBarArea);
    }
    // The streamed part is evaluated only when the check fails, that is when there is a prompt, so
    // front() is not called on an empty list.
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    // The administrator may create templates: the action stays enabled.
    EXPECT_TRUE(window.templatePage()->loaded());
    EXPECT_TRUE(window.templatePage()->newTemplateAction()->isEnabled());
}

TEST_F(SignedInTest, ResizingTheWindowGivesTheMediaTreeAFifthOfTheWidth)
{
    signIn("admin");
    MainWindow window;
    window.show();
    // The share is an integer division: 1000 and 1003 both give 200, and 640 gives 128. The width
    // 1003 shows that the remainder is dropped.
    for (const int width : {1000, 1003, 640}) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        QCoreApplication::processEvents();
        // The window system or a minimum size may refuse a width; the test stops here then, since
        // the expected fifth is computed from the requested width.
        ASSERT_EQ(window.width(), width);
        EXPECT_EQ(window.mediaDock()->mediaTree()->preferredSize().width(), width / 5);
        EXPECT_EQ(window.mediaDock()->mediaTree()->sizeHint().width(), width / 5);
    }
}

TEST_F(SignedInTest, ChoosingALanguageWritesItAndTellsToRestartWithoutChangingTexts)
{
    signIn("admin");
    MainWindow window;
    // Kept in a local because the window is given only the raw pointer.
    auto store = userSettings();
    window.setSettings(store.get());
    window.setLanguageChecked(true);
    struct Case {
        QAction *action;
        const char *stored;
    };
    for (const Case c : {Case{window.germanAction(), "de-DE"}, Case{window.englishAction(), "en-EN"}}) {
        SCOPED_TRACE(c.stored);
        // Cleared for each language, so that exactly one prompt belongs to the action triggered
        // next.
        spy.prompts.clear();
        c.action->trigger();
        EXPECT_TRUE(c.action->isChecked());
        EXPECT_EQ(userSettings()->value("Language").toString(), c.stored);
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Information);
        EXPECT_EQ(spy.prompts[0].title, "Language");
        EXPECT_EQ(spy.prompts[0].text, "Language settings were updated. Changes will be applied after restarting "
                                       "the software.");
        // Still "File" after German was chosen: the running window keeps its texts, and the stored
        // value takes effect at the next start.
        EXPECT_EQ(window.menuBar()->actions().first()->text(), "File");
    }
}

TEST_F(ShellTest, TheStoredLanguageChoosesTheTranslationAtStart)
{
    struct Case {
        const char *stored;
        bool german;
        const char *fileMenu;
    };
    for (const Case c : {Case{"de-DE", true, "Datei"}, Case{"en-EN", false, "File"}}) {
        SCOPED_TRACE(c.stored);
        userSettings()->setValue("Language", c.stored);
        ClientDriver driver;
        driver.answers = {{"admin", rig::kPassword, ""}};
        // Starts as the opposite of the expected value, and fileMenu starts empty, so the case
        // fails if the callback never runs.
        bool germanChecked = !c.german;
        QString fileMenu;
        // The values are copied out inside the callback, because the test has access to the window
        // only there; the checks follow once run() has returned.
        driver.onMainWindow = [&](MainWindow &window) {
            germanChecked = window.germanAction()->isChecked();
            fileMenu = window.menuBar()->actions().first()->text();
        };
        EXPECT_EQ(driver.run({rig::configFile()}), 0);
        EXPECT_EQ(germanChecked, c.german);
        EXPECT_EQ(fileMenu, c.fileMenu);
    }
}

TEST_F(SignedInTest, APageWhoseLoadFailedLoadsAgainOnTheNextVisit)
{
    ClientContext *context = signIn("admin");
    MainWindow window;
    window.loadData();
    struct Case {
        const char *name;
        void (MainWindow::*show)();
        // Both checks are functions so that they read the state after a visit and not while the
        // table is built.
        std::function<bool()> loaded;
        std::function<bool()> bound;
    };
    const Case cases[] = {
        {"templates", &MainWindow::showTemplates, [&] { return window.templatePage()->loaded(); },
         [&] { return context->templateNodeView != nullptr; }},
        {"playlists", &MainWindow::showPlaylists, [&] { return window.playlistPage()->loaded(); },
         [&] { return context->playlistNodeView != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.prompts.clear();
        // The fault is armed right before the first visit and reset right after it, so the second
        // visit reads from a working server.
        faultsvr::FaultControl().set("readNode_i", 1, /*kind=*/9);
        (window.*c.show)();
        faultsvr::FaultControl().reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, QStringLiteral("Error"));
        EXPECT_FALSE(c.loaded());
        // Leaves the page in between, so that the second call is a real page switch and not a
        // repeat on the current page.
        window.showMedia();
        (window.*c.show)();
        // The prompts were not cleared between the visits, so a count that is still 1 means the
        // second visit added none.
        EXPECT_EQ(spy.prompts.size(), 1u);
        EXPECT_TRUE(c.loaded());
        EXPECT_TRUE(c.bound());
    }
    // The administrator's "new Template" was not disabled by the failure.
    EXPECT_TRUE(window.templatePage()->newTemplateAction()->isEnabled());
    EXPECT_TRUE(context->templatesEditable);
}

TEST_F(SignedInTest, OwnerGroupIsTheUsersFirstGroupOrAnErrorWithoutOne)
{
    ClientContext *context = signIn("editor");
    IUser *editor = context->session->user();
    ASSERT_NE(editor, nullptr);
    // ownerGroup(0) below needs at least one group, so the test stops here without one.
    ASSERT_GT(editor->ownerGroupCount(), 0);
    EXPECT_EQ(editor->ownerGroup(0)->name(), "editors");
    EXPECT_EQ(context->ownerGroupId(), editor->ownerGroup(0)->id());
    EXPECT_GT(context->ownerGroupId(), 0);
    // Signs the editor out and deletes the context, so the next signIn() starts from a new one.
    // The old context and editor pointers must not be used after this; the framework's own
    // TearDown() later ends the second connection.
    TearDown();

    context = signIn("nogroup");
    try {
        context->ownerGroupId();
        // FAIL() returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "You are not a member of any user group. Please contact your administrator.");
    }
}


TEST_F(SignedInTest, DoubleClickOpensTheViewerOfADownloadedMediaWithoutAServerCall)
{
    ClientContext *context = signIn("admin");
    MainWindow window;
    // Two media whose files are already local, in the media page's list.
    auto media = MediaV::Create(context->serviceCtx);
    auto image = Image::Create(context->serviceCtx);
    image->setMediaFile(IFileInfo::Create("a.png", "/local/a.png"));
    auto video = Video::Create(context->serviceCtx);
    video->setMediaFile(IFileInfo::Create("b.mp4", "/local/b.mp4"));
    media->Add(image);
    media->Add(video);
    INodeViewList *list = window.mediaPage()->list();
    list->setNodeView(INodeView::Create(media, IScope::Create(context->serviceCtx, "Media")));
    // The session is gone: a server call would fail with a box.
    context->closeSession(context->session);
    // The empty pointer also tells TearDown() that there is no connection left to sign out.
    context->session.reset();

    struct Case {
        const char *name;
        std::shared_ptr<INode> selected;
        QString viewer; // class of the modal dialog expected, empty: none
        QString path;
    };
    const Case cases[] = {
        {"nothing selected", nullptr, "", ""},
        {"an image", image, "ImagePreviewer", "/local/a.png"},
        {"a video", video, "PlayerDialog", "/local/b.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's selection, so each case starts with nothing selected.
        list->clearSelection();
        if (c.selected)
            list->selectNode(c.selected, QItemSelectionModel::ClearAndSelect);
        QString opened, path;
        // The viewer is modal and holds up the double-click call until it closes. The timer fires
        // in the dialog's event loop meanwhile, notes which viewer is open and its path, and
        // rejects it so that the call returns.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // qobject_cast gives null for a null widget, so a tick that finds no modal dialog does
            // nothing and the next one tries again.
            if (auto *previewer = qobject_cast<ImagePreviewer *>(modal)) {
                opened = "ImagePreviewer";
                path = previewer->path();
                previewer->reject();
            } else if (auto *player = qobject_cast<PlayerDialog *>(modal)) {
                opened = "PlayerDialog";
                path = player->path();
                player->reject();
            }
        });
        closer.start();
        // The index is invalid in every case while the expected viewer differs, so the choice has
        // to come from the list's selection. With nothing selected, opened and path stay empty.
        window.mediaListDoubleClicked(QModelIndex());
        closer.stop();
        EXPECT_EQ(opened, c.viewer);
        EXPECT_EQ(path, c.path);
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    }
}

} // namespace
