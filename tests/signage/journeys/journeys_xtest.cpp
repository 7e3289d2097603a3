// The signage client's core job walked as a person walks it, on a real X
// server and a service made and seeded as scripts/run makes it: the real
// windows driven only through their visible buttons, menus, context menus,
// Qt's own file dialog and the choosers as they open. Each step keeps a
// screenshot (printed directory) and checks it; each journey ends by reading
// back, through a fresh session, what the server stored.
#include "journeys/person.h"
#include "shellfixture.h"
#include "testmedia.h"
#include "xserver/groupchooserx.h"
#include "xserver/xshot.h"

#include "editors/playlistdialog.h"
#include "editors/screendialog.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "editors/playlisttree.h"
#include "editors/templatedialog.h"
#include "editors/texteditdialog.h"
#include "editors/textedit.h"
#include "editors/texteditrich.h"
#include "templates/formatchooserdialog.h"
#include "media/imagepreviewer.h"
#include "media/mediacentral.h"
#include "media/mediachooserdialog.h"
#include "media/mediadialog.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/playercontrols.h"
#include "media/playerdialog.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "templates/templatecentral.h"
#include "templates/templatechooserdialog.h"
#include "templates/templatelist.h"
#include "devices/apkdialog.h"
#include "devices/devicebrowse.h"
#include "devices/devicetable.h"
#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/scheduletable.h"
#include "devices/platformcentral.h"
#include "devices/platformtable.h"
#include "devices/scheduledialog.h"
#include "devices/webaddondialog.h"
#include "playlists/playlistchooserdialog.h"
#include "shell/aspectratiolabel.h"
#include "shell/clientcontext.h"
#include "shell/errortext.h"
#include "shell/groupdialog.h"

#include "qtmedialeaks.h"
#include "rig/rig.h"
#include "rig/rigusers.h"
#include "support/testtls.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/roleedit/iroletrees.h"
#include "signagemodel.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "testpaths.h"

#include "ibytebuffer.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QLayout>
#include <QHostAddress>
#include <QProcess>
#include <QTableView>
#include <QTcpServer>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTreeView>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <iostream>


namespace {

using namespace person;
using shelltest::ClientDriver;
using shelltest::ShellTest;

const char *const kAdminPassword = "Journey-Admin-1";
/// The password of "writer", whom journey 5 adds.
const char *const kWriterPassword = "Writer-Pass-1";

/// Keeps a watchdog for the whole run (made once the application exists).
class WatchdogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_watchdog = std::make_unique<Watchdog>(); }
    void TearDown() override { m_watchdog.reset(); }

private:
    std::unique_ptr<Watchdog> m_watchdog;
};
[[maybe_unused]] ::testing::Environment *const g_watchdog =
    ::testing::AddGlobalTestEnvironment(new WatchdogEnvironment);

bool isMagenta(QColor c) { return c.red() > 220 && c.green() < 40 && c.blue() > 220; }

/// The service all journeys share: the configuration scripts/run writes,
/// seeded by vkbseed, with a picture and a clip to add and a registered
/// player. Made once, on first use; its directory goes at exit.
struct Service {
    Service()
    {
        config = xshot::seededService(dir, kAdminPassword);
        pictures = dir.path() + "files/";
        QDir().mkpath(QString::fromStdString(pictures));
        QImage magenta(320, 180, QImage::Format_RGB32);
        magenta.fill(Qt::magenta);
        magenta.save(QString::fromStdString(pictures + "magenta.png"), "PNG");
        testmedia::writeClip(pictures + "clip.mp4", testmedia::twoSecondClip());
        // A player that registered with the server: no player program is
        // part of the system, so the row is stored as one would store it.
        rig::Connection admin = rig::signInTo(config, "admin", kAdminPassword);
        auto device = Device::Create(admin.serviceCtx);
        device->setKey("lobby-player-1");
        device->setName("Lobby screen");
        IServerTask().saveNodeAndCommit(admin.session, device);
        rig::signOut(admin);
        IApplication::cleanup();
        // Only this run's screenshots are kept.
        QDir(shotDir()).removeRecursively();
        std::cout << "journey screenshots: " << shotDir().toStdString() << std::endl;
    }

    vktest::TempDir dir{"vkjourney"};
    std::string config;
    std::string pictures; // where the picture and the clip lie, ending in '/'
};

Service &service()
{
    static Service made;
    return made;
}

/// A fresh session of `user` on the journeys' service, for reading back
/// what the client stored; signs out when destroyed.
class ReadBack {
public:
    explicit ReadBack(const std::string &user = "admin", const std::string &password = kAdminPassword)
    {
        IApplication::cleanup();
        connection = rig::signInTo(service().config, user, password);
    }
    ~ReadBack()
    {
        rig::signOut(connection);
        IApplication::cleanup();
    }
    /// The objects of the class scope `scope` (e.g. "Template{Playlist}").
    template <typename V>
    std::shared_ptr<V> read(const std::string &scope)
    {
        auto found = V::Create(connection.serviceCtx);
        IServerTask task;
        task.readNode(connection.session, found, IScope::Create(connection.serviceCtx, scope));
        return found;
    }
    rig::Connection connection;
};

/// Runs the client on `config`, signed in as the administrator, with
/// `onMainWindow`; the main window must show and no box may.
void runAsAdminWithoutBoxes(const std::string &config, const std::function<void(MainWindow &)> &onMainWindow,
                            const shelltest::PromptSpy &spy)
{
    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    driver.onMainWindow = onMainWindow;
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    for (const auto &p : spy.prompts)
        ADD_FAILURE() << "box " << p.title.toStdString() << ": " << p.text.toStdString();
}

/// Names of the rows of `view`, for failure messages.
std::string rowNames(QAbstractItemView *view)
{
    std::string names;
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int r = 0; r < view->model()->rowCount(parent); ++r) {
            const QModelIndex index = view->model()->index(r, 0, parent);
            names += std::string(depth * 2, ' ') + index.data().toString().toStdString() + "\n";
            walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return names;
}

/// Selects the node `kind` ("Images", "Videos") of the folder `folder` in
/// the media tree with a click.
void clickTreeNode(MediaTree *tree, const QString &folder, const QString &kind)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(folder, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << folder.toStdString();
    QTreeWidgetItem *node = nullptr;
    for (int i = 0; i < found.front()->childCount(); ++i)
        if (found.front()->child(i)->text(0) == kind)
            node = found.front()->child(i);
    ASSERT_NE(node, nullptr) << kind.toStdString();
    found.front()->setExpanded(true);
    tree->scrollToItem(node);
    click(tree->viewport(), tree->visualItemRect(node).center());
    ASSERT_TRUE(node->isSelected());
}

/// Imports `name` through the tree's context menu (`entry`), the
/// import dialog's Browse, Qt's file dialog and Ok.
void importMedia(MediaTree *tree, QTreeWidgetItem *at, const QString &entry, const QString &name)
{
    Answers answers;
    answers.then("the tree's menu", menuEntry(entry));
    answers.then("the import dialog", on<MediaDialog>([](MediaDialog *d) { queuedClick(d->browseButton()); }));
    answers.then("Qt's file dialog", typeFileName(QString::fromStdString(service().pictures), name));
    answers.then("the import dialog with the file",
                 on<MediaDialog>([](MediaDialog *d) { queuedClick(d->buttonBox()->button(QDialogButtonBox::Ok)); },
                                 [](MediaDialog *d) { return d->fileList()->model()->rowCount() == 1; }));
    rightClick(tree->viewport(), tree->visualItemRect(at).center());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
        << "import of " << name.toStdString() << " stuck at: " << answers.pending();
}

/// Journey 1: a folder, a picture and a clip imported, their thumbnails,
/// the previewer and the player.
void mediaJourney(MainWindow &window)
{
    SCOPED_TRACE("journey 1: media");
    MediaTree *tree = window.mediaDock()->mediaTree();
    MediaList *list = window.mediaPage()->mediaList();
    shoot(&window, QStringLiteral("01-signed-in"), {window.pageToolBar(), tree});

    // A folder (always a child of the root folder), named in the folder
    // dialog: the tree's menu offers it on empty space.
    const QPoint empty(tree->viewport()->width() / 2, tree->viewport()->height() - 10);
    {
        Answers answers;
        answers.then("the tree's menu", menuEntry(QStringLiteral("new Folder...")));
        answers.then("the folder dialog", [](QWidget *front) {
            auto *dialog = qobject_cast<QDialog *>(front);
            if (!dialog || dialog->objectName() != QLatin1String("folderNameDialog"))
                return false;
            auto *edit = dialog->findChild<QLineEdit *>();
            QTest::keyClicks(edit, QStringLiteral("Lobby"));
            shoot(dialog, QStringLiteral("02-folder-dialog"), {edit});
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        });
        rightClick(tree->viewport(), empty);
        ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
            << answers.pending();
    }
    ASSERT_EQ(tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1)
        << "no folder Lobby";

    const QList<QTreeWidgetItem *> lobby =
        tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive);
    auto nodeOf = [&](const QString &kind) -> QTreeWidgetItem * {
        for (int i = 0; i < lobby.front()->childCount(); ++i)
            if (lobby.front()->child(i)->text(0) == kind)
                return lobby.front()->child(i);
        return nullptr;
    };
    clickTreeNode(tree, QStringLiteral("Lobby"), QStringLiteral("Images"));
    importMedia(tree, nodeOf(QStringLiteral("Images")), QStringLiteral("New Image"), QStringLiteral("magenta.png"));
    ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
    // The thumbnail arrives in the background.
    QImage shot;
    const bool thumbnail = waitFor([&] {
        list->viewport()->update();
        QTest::qWait(50);
        shot = window.screen()->grabWindow(window.winId()).toImage();
        return xshot::countPixels(shot, xshot::placeIn(list, &window, shot.devicePixelRatio()), isMagenta) > 500;
    });
    EXPECT_TRUE(thumbnail) << "the picture's thumbnail does not show";
    shoot(&window, QStringLiteral("03-picture-imported"), {list, tree});

    // The previewer on a double click shows the picture.
    {
        Answers answers;
        answers.then("the previewer", on<ImagePreviewer>([](ImagePreviewer *previewer) {
                         const QImage seen = shoot(previewer, QStringLiteral("04-previewer"), {previewer->label()});
                         EXPECT_GT(xshot::countPixels(seen, seen.rect(), isMagenta), seen.width() * seen.height() / 8);
                         queuedClick(previewer->closeButton());
                     }));
        doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
            << answers.pending();
    }

    clickTreeNode(tree, QStringLiteral("Lobby"), QStringLiteral("Videos"));
    importMedia(tree, nodeOf(QStringLiteral("Videos")), QStringLiteral("New Video"), QStringLiteral("clip.mp4"));
    ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
    shoot(&window, QStringLiteral("05-clip-imported"), {list, tree});

    // The player plays the clip: its position advances or its media is
    // loaded, whatever the backend's pace.
    {
        const QtMediaLeaks qtMediaLeaks;
        bool played = false;
        Answers answers;
        answers.then("the player", on<PlayerDialog>([&](PlayerDialog *player) {
                         QMediaPlayer *media = player->playerWidget()->player();
                         played = waitFor(
                             [&] {
                                 return media->position() > 200 || media->mediaStatus() == QMediaPlayer::BufferedMedia ||
                                        media->mediaStatus() == QMediaPlayer::EndOfMedia;
                             },
                             15000);
                         EXPECT_EQ(media->error(), QMediaPlayer::NoError) << media->errorString().toStdString();
                         shoot(player, QStringLiteral("06-player"), {player->playerWidget()});
                         // Closed with Escape, once its exec() has control again.
                         QTimer::singleShot(0, player, [player] { QTest::keyClick(player, Qt::Key_Escape); });
                     }));
        doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
            << answers.pending();
        EXPECT_TRUE(played) << "the player does not play the clip";
    }
}

/// Opens the context menu of `tree`'s row `row` and walks `entries`
/// through its menu and submenus.
void treeMenu(QTreeView *tree, const QModelIndex &row, const QStringList &entries)
{
    Answers answers;
    for (const QString &e : entries)
        answers.then("menu entry " + e.toStdString(), menuEntry(e));
    tree->scrollTo(row);
    rightClick(tree->viewport(), tree->visualRect(row).center());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activePopupWidget(); }, 10000))
        << answers.pending() << "\n" << rowNames(tree);
}

/// Journey 2: a landscape template with an image and a video region.
void templateJourney(MainWindow &window)
{
    SCOPED_TRACE("journey 2: template");
    QToolBar *pages = window.pageToolBar();
    clickAction(pages, pages->actions().at(1)); // "Templates"
    TemplateCentral *page = window.templatePage();
    ASSERT_EQ(window.stackedWidget()->currentWidget(), page);
    ASSERT_TRUE(page->newTemplateAction()->isEnabled());

    Answers answers;
    answers.then("the format chooser", on<FormatChooserDialog>([](FormatChooserDialog *chooser) {
                     FormatList *formats = chooser->formatList();
                     click(formats->viewport(), formats->visualRect(formats->model()->index(1, 0)).center());
                     shoot(chooser, QStringLiteral("07-format-chooser"), {formats});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the template editor", on<TemplateDialog>([](TemplateDialog *editor) {
                     QTreeView *tree = editor->playlistTree();
                     ASSERT_TRUE(waitFor([&] { return tree->model() && tree->model()->rowCount() > 0; }));
                     treeMenu(tree, tree->model()->index(0, 0), {"New", "Parallel"});
                     EXPECT_TRUE(waitFor([&] { return tree->model()->index(0, 0).data().toString().startsWith("Parallel"); }, 5000))
                         << rowNames(tree);
                     // The parallel root's row: its regions are made from its menu.
                     const QModelIndex parallel = tree->model()->index(0, 0);
                     treeMenu(tree, parallel, {"New", "Image"});
                     treeMenu(tree, parallel, {"New", "Video"});
                     shoot(editor, QStringLiteral("08-template-editor"), {tree, editor->screenView()});
                     queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
                 }));
    clickAction(page->toolBar(), page->newTemplateAction());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    // Listed with its thumbnail.
    TemplateList *list = page->list();
    ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
    shoot(&window, QStringLiteral("09-template-listed"), {list});
}

/// Clicks the row of `tree` starting with `prefix` until the editor's
/// panels show the item (`shown` holds).
void selectItem(QTreeView *tree, const QString &prefix, const std::function<bool()> &shown)
{
    EXPECT_TRUE(waitFor([&] {
        const QModelIndex row = rowStarting(tree, prefix);
        if (row.isValid() && !shown())
            click(tree->viewport(), tree->visualRect(row).center());
        QTest::qWait(50);
        return shown();
    }, 10000)) << "the " << prefix.toStdString() << " item's panel does not show\n" << rowNames(tree);
}

/// Chooses the only medium of Lobby's node `kind` in the media chooser the
/// editor's "Attach Media" button opens.
void attachThroughTheChooser(PlaylistDialog *editor, Answers &answers, const QString &kind, const QString &shot)
{
    auto *attach = editor->findChild<QPushButton *>(QStringLiteral("attachMediaButton"));
    ASSERT_NE(attach, nullptr);
    answers.then("the media chooser", on<MediaChooserDialog>([kind, shot](MediaChooserDialog *chooser) {
                     MediaTree *mediaTree = chooser->dock()->mediaTree();
                     clickTreeNode(mediaTree, QStringLiteral("Lobby"), kind);
                     MediaList *list = chooser->page()->mediaList();
                     ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
                     click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
                     shoot(chooser, shot, {mediaTree, list});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    click(attach);
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
        << answers.pending();
}

/// Types `digits` into the time edit `edit` after a click into its first
/// section, as a person overwrites the shown time.
void typeTime(QTimeEdit *edit, const QString &digits)
{
    click(edit, QPoint(4, edit->height() / 2));
    QTest::keyClicks(edit, digits);
    QTest::keyClick(edit, Qt::Key_Tab);
}

/// Clicks "Display indefinitely" until it is `checked`; the duration field
/// shows exactly while it is not.
void setIndefinitely(QCheckBox *box, QTimeEdit *duration, bool checked)
{
    if (box->isChecked() != checked)
        click(box, QPoint(8, box->height() / 2));
    EXPECT_EQ(box->isChecked(), checked);
    EXPECT_EQ(duration->isVisible(), !checked) << "\"Display indefinitely\" " << (checked ? "checked" : "unchecked")
                                               << " and the duration field " << (checked ? "shown" : "hidden");
}

/// Journey 3 in the playlist editor: the picture and the clip attached
/// through the chooser, a text written in the rich-text editor, durations
/// typed, "Display indefinitely" tried on the text.
void editPlaylist(PlaylistDialog *editor, Answers &answers)
{
    QTreeView *tree = editor->playlistTree();
    auto *duration = editor->findChild<QTimeEdit *>(QStringLiteral("durationEdit"));
    ASSERT_NE(duration, nullptr);
    auto media = [editor] { return editor->mediaBox()->isVisible(); };

    // The image item: the picture through the chooser, 20 s typed.
    selectItem(tree, QStringLiteral("Image"), media);
    // The media panel is made when an item is first selected.
    auto *attach = editor->findChild<QPushButton *>(QStringLiteral("attachMediaButton"));
    ASSERT_NE(attach, nullptr);
    attachThroughTheChooser(editor, answers, QStringLiteral("Images"), QStringLiteral("11-media-chooser-pictures"));
    const QImage shot = shoot(editor, QStringLiteral("12-picture-attached"), {tree, editor->screenView()});
    EXPECT_GT(xshot::countPixels(shot, xshot::placeIn(editor->screenView(), editor, shot.devicePixelRatio()), isMagenta),
              1000)
        << "the attached picture does not show in its region";
    // A picture shows indefinitely at first: a person unchecks that and
    // types the duration.
    auto *indefinitely = editor->findChild<QCheckBox *>(QStringLiteral("displayIndefinitely"));
    ASSERT_NE(indefinitely, nullptr);
    ASSERT_TRUE(indefinitely->isVisible());
    setIndefinitely(indefinitely, duration, false);
    typeTime(duration, QStringLiteral("000020000"));
    EXPECT_EQ(duration->time(), QTime(0, 0, 20)) << duration->text().toStdString();

    // The video item: the clip through the chooser; it lasts as long as
    // the clip.
    selectItem(tree, QStringLiteral("Video"), [&] {
        return media() && tree->selectionModel()->isSelected(rowStarting(tree, QStringLiteral("Video")));
    });
    attachThroughTheChooser(editor, answers, QStringLiteral("Videos"), QStringLiteral("13-media-chooser-clips"));
    EXPECT_TRUE(attach->isVisible());

    // A text item made from the parallel root's menu, written in the
    // rich-text editor.
    treeMenu(tree, rowStarting(tree, QStringLiteral("Parallel")), {"New", "Text"});
    auto *openText = editor->findChild<QPushButton *>(QStringLiteral("openTextEditor"));
    ASSERT_NE(openText, nullptr);
    selectItem(tree, QStringLiteral("Text"), [&] { return openText->isVisible() && openText->isEnabled(); });
    answers.then("the rich-text editor", on<TextEditDialog>([](TextEditDialog *text) {
                     QTextEdit *edit = text->editor()->textEdit();
                     click(edit->viewport());
                     QTest::keyClicks(edit, QStringLiteral("Welcome to the lobby"));
                     shoot(text, QStringLiteral("14-rich-text-editor"), {edit});
                     queuedClick(text->buttons()->buttons().front());
                 }));
    click(openText);
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
        << answers.pending();
    // "Display indefinitely" hides the duration both ways round; then the
    // text lasts a typed 30 s.
    setIndefinitely(indefinitely, duration, false);
    setIndefinitely(indefinitely, duration, true);
    shoot(editor, QStringLiteral("15-text-indefinitely"), {tree, editor->timingBox()});
    setIndefinitely(indefinitely, duration, false);
    typeTime(duration, QStringLiteral("000030000"));
    EXPECT_EQ(duration->time(), QTime(0, 0, 30)) << duration->text().toStdString();
    shoot(editor, QStringLiteral("16-playlist-edited"), {tree, editor->screenView(), editor->timingBox()});
}

/// Journey 3 (its media part): a playlist from the template, the picture
/// attached to the image item through "Attach Media" and the media chooser.
void playlistJourney(MainWindow &window)
{
    SCOPED_TRACE("journey 3: playlist");
    QToolBar *pages = window.pageToolBar();
    clickAction(pages, pages->actions().at(2)); // "Playlists"
    PlaylistCentral *page = window.playlistPage();
    ASSERT_EQ(window.stackedWidget()->currentWidget(), page);
    QAction *newPlaylist = nullptr;
    for (QAction *action : page->toolBar()->actions())
        if (action->text() == QLatin1String("new Playlist"))
            newPlaylist = action;
    ASSERT_NE(newPlaylist, nullptr);

    Answers answers;
    answers.then("the template chooser", on<TemplateChooserDialog>([](TemplateChooserDialog *chooser) {
                     TemplateList *list = chooser->list();
                     ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
                     click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
                     shoot(chooser, QStringLiteral("10-template-chooser"), {list});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the playlist editor", on<PlaylistDialog>([&answers](PlaylistDialog *editor) {
                     ASSERT_TRUE(waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
                     editPlaylist(editor, answers);
                     queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
                 }));
    clickAction(page->toolBar(), newPlaylist);
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    PlaylistList *list = page->list();
    ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
    shoot(&window, QStringLiteral("17-playlist-listed"), {list});

    // Opened again with a double click, its preview shows the picture where
    // the image region lies: the left half of the screen's upper half.
    answers.then("the playlist editor again", on<PlaylistDialog>([&answers](PlaylistDialog *editor) {
                     ASSERT_TRUE(waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
                     auto *play = editor->findChild<QPushButton *>(QStringLiteral("playButton"));
                     ASSERT_NE(play, nullptr);
                     answers.then("the preview", [](QWidget *front) {
                         auto *preview = qobject_cast<QDialog *>(front);
                         if (!preview || preview->objectName() != QLatin1String("previewWindow"))
                             return false;
                         QImage seen;
                         QRect screen;
                         const bool shown = waitFor([&] {
                             QTest::qWait(200);
                             seen = preview->screen()->grabWindow(preview->winId()).toImage();
                             screen = xshot::placeIn(preview->layout()->itemAt(0)->widget(), preview, seen.devicePixelRatio());
                             return xshot::countPixels(seen, screen, isMagenta) > 1000;
                         }, 15000);
                         seen.save(shotDir() + QStringLiteral("/19-preview.png"));
                         EXPECT_TRUE(shown) << "the preview shows no picture";
                         // The playlist is letter-boxed into the container: find the
                         // magenta's box and compare it with the screen's upper left.
                         QRect box;
                         for (int y = screen.top(); y <= screen.bottom(); ++y)
                             for (int x = screen.left(); x <= screen.right(); ++x)
                                 if (isMagenta(seen.pixelColor(x, y)))
                                     box |= QRect(x, y, 1, 1);
                         EXPECT_LT(box.center().x(), screen.center().x()) << "the picture is not in the left half";
                         EXPECT_LT(box.center().y(), screen.center().y()) << "the picture is not in the upper half";
                         EXPECT_FALSE(xshot::oneColour(seen, seen.rect()));
                         QTimer::singleShot(0, preview, [preview] { QTest::keyClick(preview, Qt::Key_Escape); });
                         return true;
                     });
                     shoot(editor, QStringLiteral("18-playlist-reopened"), {editor->playlistTree(), editor->screenView()});
                     EXPECT_FALSE(editor->hasChanges()) << "opening the editor changed the playlist";
                     // The preview plays the clip of the video item.
                     const QtMediaLeaks qtMediaLeaks;
                     click(play);
                     EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
                         << answers.pending();
                     // The preview made the picture's scaled copy: Ok keeps it.
                     queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
                 }));
    doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
}

/// The row of `table` holding `text` in some column; -1 for none.
int tableRow(QAbstractItemView *table, const QString &text)
{
    QAbstractItemModel *model = table->model();
    for (int r = 0; model && r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->index(r, c).data().toString() == text)
                return r;
    return -1;
}

/// Journey 4: a platform with the playlist and a schedule (weekdays 8 to
/// 18, typed), published to the device the server holds; the device page
/// shows it.
void platformJourney(MainWindow &window)
{
    SCOPED_TRACE("journey 4: platform");
    QToolBar *pages = window.pageToolBar();
    clickAction(pages, pages->actions().at(3)); // "Platforms"
    PlatformCentral *page = window.platformPage();
    ASSERT_EQ(window.stackedWidget()->currentWidget(), page);

    Answers answers;
    answers.then("the platform name", [](QWidget *front) {
        auto *dialog = qobject_cast<QInputDialog *>(front);
        if (!dialog)
            return false;
        auto *edit = dialog->findChild<QLineEdit *>();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("Lobby platform"));
        shoot(dialog, QStringLiteral("20-platform-name"), {edit});
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    clickAction(page->toolBar(), page->newAction());
    ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();

    QTableView *platforms = page->platformTable();
    ASSERT_TRUE(waitFor([&] { return tableRow(platforms, QStringLiteral("Lobby platform")) >= 0; }));
    click(platforms->viewport(),
          platforms->visualRect(platforms->model()->index(tableRow(platforms, QStringLiteral("Lobby platform")), 0)).center());
    ASSERT_TRUE(waitFor([&] { return page->addPlaylistAction()->isEnabled(); }, 5000));

    answers.then("the playlist chooser", on<PlaylistChooserDialog>([](PlaylistChooserDialog *chooser) {
                     PlaylistList *list = chooser->list();
                     ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
                     click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
                     shoot(chooser, QStringLiteral("21-playlist-chooser"), {list});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    clickAction(page->toolBar(), page->addPlaylistAction());
    ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();

    PlaylistList *playlists = page->playlistList();
    ASSERT_TRUE(waitFor([&] { return playlists->model() && playlists->model()->rowCount() == 1; }));
    click(playlists->viewport(), playlists->visualRect(playlists->model()->index(0, 0)).center());
    ASSERT_TRUE(waitFor([&] { return page->scheduleAction()->isEnabled(); }, 5000));

    answers.then("the schedule dialog", on<ScheduleDialog>([&answers](ScheduleDialog *schedule) {
                     answers.then("the event dialog", on<EventDialog>([](EventDialog *event) {
                                      chooseInCombo(event->repeatTypeCombo(), QStringLiteral("Week"));
                                      for (int day = 0; day < 5; ++day)
                                          click(event->weekDayBox(day), QPoint(8, event->weekDayBox(day)->height() / 2));
                                      typeTime(event->startTimeEdit(), QStringLiteral("0800"));
                                      typeTime(event->endTimeEdit(), QStringLiteral("1800"));
                                      EXPECT_EQ(event->startTimeEdit()->time(), QTime(8, 0));
                                      EXPECT_EQ(event->endTimeEdit()->time(), QTime(18, 0));
                                      shoot(event, QStringLiteral("22-event"),
                                            {event->weekDaysGroup(), event->startTimeEdit(), event->endTimeEdit()});
                                      queuedClick(event->buttonBox()->button(QDialogButtonBox::Ok));
                                  }));
                     click(schedule->newButton());
                     EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == schedule; }))
                         << answers.pending();
                     EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 1);
                     shoot(schedule, QStringLiteral("23-schedule"), {schedule->eventTable()});
                     queuedClick(schedule->buttonBox()->button(QDialogButtonBox::Save));
                 }));
    clickAction(page->toolBar(), page->scheduleAction());
    ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    shoot(&window, QStringLiteral("24-platform"), {platforms, playlists, page->scheduleTable()});

    answers.then("the device list", on<DeviceBrowse>([](DeviceBrowse *browse) {
                     QTableView *devices = browse->table();
                     ASSERT_TRUE(waitFor([&] { return tableRow(devices, QStringLiteral("Lobby screen")) >= 0; }));
                     const int row = tableRow(devices, QStringLiteral("Lobby screen"));
                     click(devices->viewport(), devices->visualRect(devices->model()->index(row, 0)).center());
                     shoot(browse, QStringLiteral("25-publish-to-device"), {devices});
                     queuedClick(browse->buttons()->button(QDialogButtonBox::Ok));
                 }));
    clickAction(page->toolBar(), page->publishAction());
    ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();

    // The device page shows the platform on the device's row once its
    // poller has read the device again.
    clickAction(pages, pages->actions().at(4)); // "Devices"
    DeviceTable *devices = window.devicePage();
    ASSERT_EQ(window.stackedWidget()->currentWidget(), devices);
    EXPECT_TRUE(waitFor([&] {
        const int row = tableRow(devices, QStringLiteral("Lobby screen"));
        return row >= 0 && tableRow(devices, QStringLiteral("Lobby platform")) == row;
    }, 15000)) << "the device page does not show the published platform";
    shoot(&window, QStringLiteral("26-device-page"), {devices});
}

TEST_F(ShellTest, AdminMakesMediaATemplateAPlaylistAndAPlatformAndPublishesIt)
{
    runAsAdminWithoutBoxes(service().config, [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        for (void (*journey)(MainWindow &) : {&mediaJourney, &templateJourney, &playlistJourney, &platformJourney}) {
            journey(window);
            if (closeLeftovers() || HasFatalFailure())
                return;
        }
    }, spy);

    // What the server holds, through a fresh session.
    ReadBack admin;
    auto folders = admin.read<FolderV>("Folder{Media}");
    bool lobbyFound = false;
    for (size_t i = 0; i < folders->size(); ++i)
        if (folders->at(i)->getName() == "Lobby") {
            lobbyFound = true;
            EXPECT_EQ(folders->at(i)->getMediaV()->size(), 2u);
        }
    EXPECT_TRUE(lobbyFound);
    auto templates = admin.read<TemplateV>("Template{Playlist}");
    ASSERT_EQ(templates->size(), 1u);
    EXPECT_EQ(templates->at(0)->getName(), "Template1");
    EXPECT_FALSE(templates->at(0)->getPlaylist()->isNull());
    // The playlist's image item holds the picture chosen in the chooser.
    auto playlists = admin.read<PlaylistV>(
        "Playlist{PlaylistItem{MediaItem::Media, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media}}}}");
    std::shared_ptr<Playlist> made; // the template's layout is a playlist too
    for (size_t i = 0; i < playlists->size(); ++i)
        if (!playlists->at(i)->getIsTemplatePlaylist())
            made = playlists->at(i);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(), "Playlist1");
    auto root = made->getPlaylistItem();
    ASSERT_TRUE(root && !root->isNull());
    // Each child by its kind: the file of its media, its duration, its text.
    std::map<int64_t, std::tuple<std::string, int, std::string>> stored;
    auto children = NestedItem::fromFwNode(root->getNode$())->getChildItemV();
    for (size_t i = 0; i < children->size(); ++i) {
        auto child = children->at(i);
        std::string file;
        if (child->IClassObject::instanceOf(MediaItem::TYPE_ID)) {
            auto media = MediaItem(child->getNode$()).getMedia();
            if (media && !media->isNull() && media->getMediaFile())
                file = media->getMediaFile()->fileName();
        }
        std::string text;
        if (child->IClassObject::instanceOf(TextItem::TYPE_ID))
            text = TextItem(child->getNode$()).getSourceText();
        const int64_t kind = child->IClassObject::instanceClass()->typeId();
        stored[kind] = {file, child->getDuration().isValid() ? child->getDuration().msec() : -1, text};
    }
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(std::get<0>(stored[int64_t{ImageItem::TYPE_ID}]), "magenta.png");
    EXPECT_EQ(std::get<1>(stored[int64_t{ImageItem::TYPE_ID}]), 20000);
    EXPECT_EQ(std::get<0>(stored[int64_t{VideoItem::TYPE_ID}]), "clip.mp4");
    // The clip's own length, about two seconds.
    EXPECT_NEAR(std::get<1>(stored[int64_t{VideoItem::TYPE_ID}]), 2000, 100);
    EXPECT_EQ(std::get<1>(stored[int64_t{TextItem::TYPE_ID}]), 30000);
    EXPECT_NE(std::get<2>(stored[int64_t{TextItem::TYPE_ID}]).find("Welcome to the lobby"), std::string::npos);

    // The platform holds the playlist under the schedule typed in; the
    // device runs the platform.
    auto platforms = admin.read<PlatformV>("Platform{PlaylistAssoc{Playlist, Schedule{Event}}}");
    ASSERT_EQ(platforms->size(), 1u);
    EXPECT_EQ(platforms->at(0)->getName(), "Lobby platform");
    auto links = platforms->at(0)->getPlaylistAssocV();
    ASSERT_EQ(links->size(), 1u);
    EXPECT_EQ(links->at(0)->getPlaylist()->getName(), "Playlist1");
    auto schedule = links->at(0)->getSchedule();
    ASSERT_TRUE(schedule && !schedule->isNull());
    auto events = schedule->getEventV();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->at(0)->getRepeatType(), 2);
    EXPECT_EQ(events->at(0)->getWeekDays(), 0b0011111);
    EXPECT_EQ(events->at(0)->getStartTime(), ITime(8, 0));
    EXPECT_EQ(events->at(0)->getEndTime(), ITime(18, 0, 59));
    auto devices = admin.read<DeviceV>("Device{Platform}");
    ASSERT_EQ(devices->size(), 1u);
    auto platform = devices->at(0)->getPlatform();
    ASSERT_TRUE(platform && !platform->isNull());
    EXPECT_EQ(platform->getName(), "Lobby platform");
}

/// Clicks the page `index` of the page toolbar and waits for `page`.
void showPage(MainWindow &window, int index, QWidget *page)
{
    QToolBar *pages = window.pageToolBar();
    clickAction(pages, pages->actions().at(index));
    EXPECT_EQ(window.stackedWidget()->currentWidget(), page);
}

// Journey 7: the client started again on the same service shows all that
// the first run made (the test before it, on the service they share).
TEST_F(ShellTest, RestartedTheClientShowsEverythingMade)
{
    runAsAdminWithoutBoxes(service().config, [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        MediaTree *tree = window.mediaDock()->mediaTree();
        EXPECT_EQ(tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
        MediaList *media = window.mediaPage()->mediaList();
        for (const QString &kind : {QStringLiteral("Videos"), QStringLiteral("Images")}) {
            clickTreeNode(tree, QStringLiteral("Lobby"), kind);
            EXPECT_TRUE(waitFor([&] { return media->model() && media->model()->rowCount() == 1; })) << kind.toStdString();
        }
        // The picture's thumbnail comes from the server, loaded in the
        // background when the media tree was read at the start.
        const bool thumbnail = waitFor([&] {
            media->viewport()->update();
            QTest::qWait(50);
            const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
            return xshot::countPixels(shot, xshot::placeIn(media, &window, shot.devicePixelRatio()), isMagenta) > 500;
        });
        EXPECT_TRUE(thumbnail) << "the picture's thumbnail does not show after the restart";
        shoot(&window, QStringLiteral("40-restart-media"), {tree, media});

        showPage(window, 1, window.templatePage());
        TemplateList *templates = window.templatePage()->list();
        EXPECT_TRUE(waitFor([&] { return templates->model() && templates->model()->rowCount() == 1; }));
        shoot(&window, QStringLiteral("41-restart-templates"), {templates});

        showPage(window, 2, window.playlistPage());
        PlaylistList *playlists = window.playlistPage()->list();
        EXPECT_TRUE(waitFor([&] { return playlists->model() && playlists->model()->rowCount() == 1; }));
        shoot(&window, QStringLiteral("42-restart-playlists"), {playlists});

        showPage(window, 3, window.platformPage());
        QTableView *platforms = window.platformPage()->platformTable();
        EXPECT_TRUE(waitFor([&] { return tableRow(platforms, QStringLiteral("Lobby platform")) >= 0; }));
        shoot(&window, QStringLiteral("43-restart-platforms"), {platforms});

        showPage(window, 4, window.devicePage());
        EXPECT_TRUE(waitFor([&] { return tableRow(window.devicePage(), QStringLiteral("Lobby platform")) >= 0; }));
        shoot(&window, QStringLiteral("44-restart-devices"), {window.devicePage()});
    }, spy);
}

// Journey 5: a user who may write playlists but not delete them is not
// offered Delete; a delete sent anyway is refused with a short message.
TEST_F(ShellTest, AWriterWithoutDeleteIsNotOfferedItAndIsRefused)
{
    const std::string config = service().config;
    const char *const password = kWriterPassword;
    {
        ReadBack admin;
        rig::addGroupWithUser(
            admin.connection, "writers",
            rig::permissionScopes(admin.connection.serviceCtx,
                                  static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE),
                                  [](const std::string &name) {
                                      const bool playlist = name == "Playlist" || name.rfind("Playlist{", 0) == 0;
                                      return static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DETACH |
                                                                    (playlist ? 0 : INP_DELETE));
                                  }),
            "writer", password);
    }
    ClientDriver driver;
    driver.answers = {{"writer", password, ""}};
    QString deleteOffered;
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        showPage(window, 2, window.playlistPage());
        PlaylistList *list = window.playlistPage()->list();
        ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
        const QPoint tile = list->visualRect(list->model()->index(0, 0)).center();
        click(list->viewport(), tile);
        Answers answers;
        answers.then("the playlist's menu", [&](QWidget *front) {
            auto *menu = qobject_cast<QMenu *>(front);
            if (!menu)
                return false;
            shoot(menu, QStringLiteral("50-writer-menu"));
            if (QAction *remove = entry(menu, QStringLiteral("Delete")))
                deleteOffered = remove->isEnabled() ? QStringLiteral("enabled") : QString();
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        });
        rightClick(list->viewport(), tile);
        EXPECT_TRUE(answers.settle([&] { return !QApplication::activePopupWidget(); })) << answers.pending();
        shoot(&window, QStringLiteral("51-writer-playlists"), {list});
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    EXPECT_TRUE(deleteOffered.isEmpty()) << "Delete is offered to a user who may not delete playlists";
    for (const auto &p : spy.prompts)
        ADD_FAILURE() << "box " << p.title.toStdString() << ": " << p.text.toStdString();

    // Sent anyway, over the wire of a fresh session: refused, and what a
    // person reads of it is the server's message without places.
    ReadBack writer("writer", password);
    auto playlists = writer.read<PlaylistV>("Playlist");
    ASSERT_EQ(playlists->size(), 2u); // the playlist and the template's layout
    std::shared_ptr<Playlist> made;
    for (size_t i = 0; i < playlists->size(); ++i)
        if (!playlists->at(i)->getIsTemplatePlaylist())
            made = playlists->at(i);
    ASSERT_NE(made, nullptr);
    try {
        IServerTask task;
        task.deleteNode(writer.connection.session, made, IScope::Create(writer.connection.serviceCtx, "Playlist"));
        task.commitSession(writer.connection.session);
        ADD_FAILURE() << "the server deleted the playlist";
    } catch (const IException &e) {
        // What the client's boxes show of the exception being handled.
        const std::string shown = currentErrorText().toStdString();
        std::cout << "refusal as shown: " << shown << "\n";
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.find("[Svr"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("src/"), std::string::npos) << shown;
    }
    EXPECT_EQ(writer.read<PlaylistV>("Playlist")->size(), 2u);
}

/// vkbserver serving the journeys' service over TLS on 127.0.0.1:`port`;
/// stopped by stop() or the destructor.
class RemoteServer {
public:
    explicit RemoteServer(std::string config) : m_config(std::move(config)) {}
    ~RemoteServer() { stop(); }
    /// Starts the program and waits for its "serving" line.
    bool start()
    {
        m_process.setProgram(testpaths::binDir() + QStringLiteral("/vkbserver"));
        m_process.setArguments({QString::fromStdString(m_config)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
            if (out.contains("vkbserver: serving on port "))
                return true;
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    std::string m_config;
    QProcess m_process;
};

/// A free TCP port on the loopback address.
int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

/// The configuration of the journeys' service served by vkbserver on
/// `port` of the loopback address, with a certificate of `ca`; the client
/// reads its CA from the same file.
std::string remoteConfig(vktest::TestCa &ca, int port)
{
    Service &s = service();
    const auto files = ca.issueServer("journeys", "IP:127.0.0.1");
    return s.dir.write("velkaristq/remote.ini",
                       "USE_SSL = yes\nLISTEN_ADDRESS = 127.0.0.1\nSERVERPORT = " + std::to_string(port) +
                           "\nSSL_CERTFILE = " + files.certFile + "\nSSL_KEYFILE = " + files.keyFile +
                           "\nSSL_CAFILE = " + ca.caFile() + "\nDATAROOT = " + s.dir.path() +
                           "velkaristq/data\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = signage.db\n");
}

/// The journeys' service served by vkbserver over TLS on a free port of the
/// loopback address, started when made; its configuration serves the client
/// too.
struct RemoteService {
    RemoteService() : port(freeLoopbackPort()), config(port > 0 ? remoteConfig(ca, port) : std::string()), server(config)
    {
        IApplication::cleanup();
        started = port > 0 && server.start();
    }
    /// What the sign-in dialog's server field takes.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

    vktest::TestCa ca;
    int port;
    std::string config;
    RemoteServer server;
    bool started = false;
};

// Journey 6: the remote server stops while the client is signed in; every
// page clicked meanwhile fails with a box; started again, every page loads
// again without restarting the client. The server serves the service the
// journeys before made (the test after them).
TEST_F(ShellTest, EveryPageLoadsAgainAfterTheRemoteServerCameBack)
{
    RemoteService remote;
    ASSERT_TRUE(remote.started);
    RemoteServer &server = remote.server;

    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, remote.address()}};
    size_t boxesWhileDown = 0;
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        shoot(&window, QStringLiteral("60-remote-signed-in"), {window.pageToolBar()});

        server.stop();
        const size_t before = spy.prompts.size();
        for (int page : {1, 2, 3, 4, 5, 0})
            clickAction(window.pageToolBar(), window.pageToolBar()->actions().at(page));
        boxesWhileDown = spy.prompts.size() - before;
        shoot(&window, QStringLiteral("61-remote-server-down"), {window.pageToolBar()});

        ASSERT_TRUE(server.start());
        showPage(window, 1, window.templatePage());
        TemplateList *templates = window.templatePage()->list();
        EXPECT_TRUE(waitFor([&] { return templates->model() && templates->model()->rowCount() == 1; }))
            << "the templates do not load again";
        EXPECT_TRUE(window.templatePage()->newTemplateAction()->isEnabled());
        shoot(&window, QStringLiteral("62-remote-templates-again"), {templates});
        showPage(window, 2, window.playlistPage());
        PlaylistList *playlists = window.playlistPage()->list();
        EXPECT_TRUE(waitFor([&] { return playlists->model() && playlists->model()->rowCount() == 1; }))
            << "the playlists do not load again";
        shoot(&window, QStringLiteral("63-remote-playlists-again"), {playlists});
        showPage(window, 3, window.platformPage());
        EXPECT_TRUE(waitFor([&] { return tableRow(window.platformPage()->platformTable(), QStringLiteral("Lobby platform")) >= 0; }));
        showPage(window, 4, window.devicePage());
        EXPECT_TRUE(waitFor([&] { return tableRow(window.devicePage(), QStringLiteral("Lobby screen")) >= 0; }, 15000));
        showPage(window, 5, window.logPage());
        showPage(window, 0, window.mediaPage());
        MediaTree *tree = window.mediaDock()->mediaTree();
        clickTreeNode(tree, QStringLiteral("Lobby"), QStringLiteral("Images"));
        MediaList *media = window.mediaPage()->mediaList();
        EXPECT_TRUE(waitFor([&] { return media->model() && media->model()->rowCount() == 1; }));
        shoot(&window, QStringLiteral("64-remote-media-again"), {tree, media});
    };
    EXPECT_EQ(driver.run({remote.config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    // While the server was down the pages that read said so.
    EXPECT_GE(boxesWhileDown, 1u);
    for (const auto &p : spy.prompts)
        std::cout << "box " << p.title.toStdString() << ": " << p.text.toStdString() << "\n";
}

// Journey 8: the medium and the folder a playlist uses cannot be deleted;
// the box that says so quotes no SQL, and both stay stored (on the service
// the journeys before made).
TEST_F(ShellTest, DeletingAMediumAPlaylistUsesShowsNoStatementAndKeepsIt)
{
    const std::string config = service().config;
    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    shelltest::Prompt mediumRefusal{UIPromptKind::Information, QString(), QString()};
    std::vector<shelltest::Prompt> folderBoxes;
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickTreeNode(tree, QStringLiteral("Lobby"), QStringLiteral("Images"));
        ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
        const QPoint tile = list->visualRect(list->model()->index(0, 0)).center();
        click(list->viewport(), tile);
        // The medium's boxes are the real ones, answered as a person answers
        // them: Yes to the question, then the refusal read and closed.
        UIPromptHandler *recorder = setPromptHandler(nullptr);
        // A box's button is pressed on the button itself (a click through
        // the window did not reach the question's Yes).
        const auto press = [](QAbstractButton *button) {
            QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        };
        const auto question = [](QMessageBox *box) { return box->icon() == QMessageBox::Question; };
        const auto critical = [](QMessageBox *box) { return box->icon() == QMessageBox::Critical; };
        const auto answerYes = [&](QMessageBox *box) {
            shoot(box, QStringLiteral("81-medium-question"));
            press(box->button(QMessageBox::Yes));
        };
        const auto readRefusal = [&](QMessageBox *box) {
            mediumRefusal = {UIPromptKind::Critical, box->windowTitle(), box->text()};
            // The box as the screen shows it, its text not blank.
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            EXPECT_NE(label, nullptr);
            shoot(box, QStringLiteral("81-medium-refusal"), {label});
            press(box->button(QMessageBox::Ok));
        };
        {
            Answers answers;
            answers.then("the medium's menu", [](QWidget *front) {
                auto *menu = qobject_cast<QMenu *>(front);
                if (!menu || !entry(menu, QStringLiteral("Delete")))
                    return false;
                shoot(menu, QStringLiteral("80-medium-menu"));
                return menuEntry(QStringLiteral("Delete"))(front);
            });
            answers.then("the question", on<QMessageBox>(answerYes, question));
            answers.then("the refusal", on<QMessageBox>(readRefusal, critical));
            rightClick(list->viewport(), tile);
            EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
                << answers.pending();
        }
        setPromptHandler(recorder);
        EXPECT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }))
            << "the medium left the list";
        shoot(&window, QStringLiteral("82-medium-kept"), {list, tree});

        // The folder that holds it, through the tree's menu.
        const QList<QTreeWidgetItem *> lobby =
            tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(lobby.size(), 1);
        const size_t before = spy.prompts.size();
        {
            Answers answers;
            answers.then("the folder's menu", menuEntry(QStringLiteral("delete Folder...")));
            rightClick(tree->viewport(), tree->visualItemRect(lobby.front()).center());
            EXPECT_TRUE(answers.settle([&] { return spy.prompts.size() >= before + 2; }))
                << answers.pending();
        }
        folderBoxes.assign(spy.prompts.begin() + static_cast<std::ptrdiff_t>(before), spy.prompts.end());
        EXPECT_EQ(tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1)
            << "the folder left the tree";
        shoot(&window, QStringLiteral("83-folder-kept"), {tree});
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    // The folder's boxes as the recorder saw them, the medium's as shown.
    ASSERT_EQ(folderBoxes.size(), 2u);
    EXPECT_EQ(folderBoxes[0].kind, UIPromptKind::Question);
    for (const auto &[what, refusal] : {std::pair{"medium", &mediumRefusal}, std::pair{"folder", &folderBoxes[1]}}) {
        SCOPED_TRACE(what);
        std::cout << what << " refusal as shown: " << refusal->text.toStdString() << "\n";
        EXPECT_EQ(refusal->kind, UIPromptKind::Critical);
        EXPECT_EQ(refusal->title, QStringLiteral("Error"));
        // The server's reason on a line of its own (the link that still
        // holds the object), not the statement that met it nor a word of
        // what led to it.
        static const QRegularExpression reason(
            QStringLiteral("^The object \\d+ is still linked through MediaItem_Media; nothing was deleted$"),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(reason.match(refusal->text).hasMatch()) << refusal->text.toStdString();
        for (const char *statement : {"DELETE", "INSERT", "UPDATE", "SELECT", "TB_OBJECT", " in: ", "src/", "[Svr"})
            EXPECT_FALSE(refusal->text.contains(QLatin1String(statement))) << refusal->text.toStdString();
    }
    // Both stay stored, the medium in its folder.
    ReadBack admin;
    auto folders = admin.read<FolderV>("Folder{MediaAssoc{Media}}");
    std::shared_ptr<Folder> lobby;
    for (size_t i = 0; i < folders->size(); ++i)
        if (folders->at(i)->getName() == "Lobby")
            lobby = folders->at(i);
    ASSERT_NE(lobby, nullptr) << "the folder is gone";
    std::set<std::string> files;
    auto media = lobby->getMediaAssocV()->getMediaV();
    for (size_t i = 0; i < media->size(); ++i)
        if (media->at(i)->getMediaFile())
            files.insert(media->at(i)->getMediaFile()->fileName());
    EXPECT_EQ(files, (std::set<std::string>{"clip.mp4", "magenta.png"}));
}

// Journey 9: a clip whose length is unknown (stored as 0, as the import
// stores a clip it cannot measure) attached to the video item through
// "Attach Media" and the chooser lasts the longest time an item holds, as
// a clip of a day or more does.
TEST_F(ShellTest, AVideoWithoutALengthAttachedInTheEditorLastsTheLongestTime)
{
    const std::string config = service().config;
    struct Case {
        const char *name;
        int64_t lengthUs; // the clip's stored length
    };
    for (const Case c : {Case{"no length", 0}, Case{"thirty hours", 30LL * 3600 * 1000000}}) {
        SCOPED_TRACE(c.name);
        {
            ReadBack admin;
            auto videos = admin.read<VideoV>("Video");
            ASSERT_EQ(videos->size(), 1u);
            videos->at(0)->setDuration(c.lengthUs);
            IServerTask().saveNodeAndCommit(admin.connection.session, videos->at(0));
        }
        ClientDriver driver;
        driver.answers = {{"admin", kAdminPassword, ""}};
        driver.onMainWindow = [&](MainWindow &window) {
            window.resize(1600, 1000);
            waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
            showPage(window, 2, window.playlistPage());
            PlaylistList *list = window.playlistPage()->list();
            ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
            Answers answers;
            answers.then("the playlist editor", on<PlaylistDialog>([&answers](PlaylistDialog *editor) {
                             ASSERT_TRUE(waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
                             QTreeView *tree = editor->playlistTree();
                             selectItem(tree, QStringLiteral("Video"), [&] {
                                 return editor->mediaBox()->isVisible() &&
                                        tree->selectionModel()->isSelected(rowStarting(tree, QStringLiteral("Video")));
                             });
                             attachThroughTheChooser(editor, answers, QStringLiteral("Videos"),
                                                     QStringLiteral("90-media-chooser-clip"));
                             // The person tries a fixed duration and goes back
                             // to the clip's own length ("Synchronized").
                             auto *fixed = editor->findChild<QRadioButton *>(QStringLiteral("fixedDurationRadio"));
                             auto *clip = editor->findChild<QRadioButton *>(QStringLiteral("syncDurationRadio"));
                             ASSERT_TRUE(fixed && clip);
                             ASSERT_TRUE(fixed->isVisible() && clip->isVisible());
                             click(fixed);
                             ASSERT_TRUE(waitFor([&] { return fixed->isChecked(); }));
                             click(clip);
                             ASSERT_TRUE(waitFor([&] { return clip->isChecked(); }));
                             shoot(editor, QStringLiteral("91-clip-without-length"), {tree, editor->timingBox()});
                             queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
                         }));
            doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
            EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); }))
                << answers.pending();
        };
        EXPECT_EQ(driver.run({config}), 0);
        EXPECT_TRUE(driver.mainWindowSeen);
        for (const auto &p : spy.prompts)
            ADD_FAILURE() << "box " << p.title.toStdString() << ": " << p.text.toStdString();
        spy.prompts.clear();
        // The playlist's video item (the template's layout has one too).
        ReadBack admin;
        auto playlists = admin.read<PlaylistV>("Playlist{PlaylistItem{NestedItem::ChildItemAssoc*{PlaylistItem}}}");
        std::vector<ITime> durations;
        for (size_t i = 0; i < playlists->size(); ++i) {
            if (playlists->at(i)->getIsTemplatePlaylist())
                continue;
            auto children = NestedItem::fromFwNode(playlists->at(i)->getPlaylistItem()->getNode$())->getChildItemV();
            for (size_t k = 0; k < children->size(); ++k)
                if (children->at(k)->IClassObject::instanceOf(VideoItem::TYPE_ID))
                    durations.push_back(children->at(k)->getDuration());
        }
        ASSERT_EQ(durations.size(), 1u);
        EXPECT_EQ(durations.front(), ITime(23, 59, 59, 999)) << durations.front().toString();
    }
}

// Journey 10: a start that cannot reach the server names why, with what to
// do, for each cause the client can tell (a CA file that does not exist, a
// server that refuses), and the sign-in dialog comes again.
TEST_F(ShellTest, EveryStartUpFailureIsNamedWithItsHint)
{
    Service &s = service();
    const int port = freeLoopbackPort(); // nothing listens there
    ASSERT_GT(port, 0);
    const std::string missingCa = s.dir.path() + "velkaristq/no-such-ca.pem";
    const std::string server = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char *name;
        std::string settings; // the configuration's keys before its service
        QString shown;        // the start of the box's text
    };
    const Case cases[] = {
        {"a CA file that does not exist", "SSL_CAFILE = " + missingCa + "\n",
         QString::fromStdString("The CA certificates cannot be loaded from " + missingCa +
                                ".\nSet SSL_CAFILE in the configuration file to a readable file")},
        {"a server that refuses", "",
         QString::fromStdString("The server " + server +
                                " refused the connection: no server listens there.\nCheck the server name and port")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.prompts.clear();
        IApplication::cleanup();
        const std::string config = s.dir.write("velkaristq/failing.ini",
                                               "USE_SSL = yes\n" + c.settings + "DATAROOT = " + s.dir.path() +
                                                   "velkaristq/data\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = "
                                                   "signage.db\n");
        ClientDriver driver;
        driver.answers = {{"admin", kAdminPassword, QString::fromStdString(server)}};
        EXPECT_EQ(driver.run({config}), 0); // the second dialog is cancelled
        EXPECT_EQ(driver.loginDialogsShown, 2);
        EXPECT_FALSE(driver.mainWindowSeen);
        ASSERT_EQ(spy.prompts.size(), 1u);
        std::cout << c.name << ": " << spy.prompts[0].text.toStdString() << "\n";
        EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
        EXPECT_EQ(spy.prompts[0].title, QStringLiteral("Error"));
        EXPECT_TRUE(spy.prompts[0].text.startsWith(c.shown)) << spy.prompts[0].text.toStdString();
        EXPECT_FALSE(spy.prompts[0].text.contains(QLatin1String("internet connection")))
            << spy.prompts[0].text.toStdString();
    }
}

// Journey 11: the web add-ons an administrator manages from the AddOns menu:
// one loaded through Qt's file dialog, given another owner group in the
// group chooser, and its file replaced through the row's own menu.
TEST_F(ShellTest, AdminLoadsAWebAddOnGivesItAGroupAndReplacesItsFile)
{
    const std::string config = service().config;
    {
        ReadBack admin;
        rig::addGroupWithUser(admin.connection, "lobby staff",
                              rig::permissionScopes(admin.connection.serviceCtx, IFP_READ,
                                                    [](const std::string &) { return static_cast<INodePerm>(0); }),
                              "staff", "Staff-Pass-1");
    }
    const QString files = QString::fromStdString(service().pictures);
    std::ofstream((files + QStringLiteral("ticker.zip")).toStdString(), std::ios::binary) << "PK ticker";
    std::ofstream((files + QStringLiteral("ticker-2.zip")).toStdString(), std::ios::binary) << "PK ticker, second";

    int chosenGroup = -1;
    runAsAdminWithoutBoxes(config, [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        QMenuBar *bar = window.menuBar();
        QAction *addOns = nullptr;
        for (QAction *action : bar->actions())
            if (action->isVisible() && action->text().remove(QLatin1Char('&')) == QLatin1String("AddOns"))
                addOns = action;
        ASSERT_NE(addOns, nullptr) << "no AddOns menu for the administrator";

        // The add-on table's cell of `column` in the first row.
        auto cell = [](WebAddOnDialog *d, int column) {
            return d->table()->visualRect(d->table()->model()->index(0, column));
        };
        auto firstRow = [](WebAddOnDialog *d, int column) {
            QAbstractItemModel *model = d->table()->model();
            return model && model->rowCount() == 1 ? model->index(0, column).data().toString() : QString();
        };
        Answers answers;
        answers.then("the AddOns menu", menuEntry(QStringLiteral("Manage AddOns")));
        answers.then("the add-on dialog", on<WebAddOnDialog>([](WebAddOnDialog *d) {
                         shoot(d, QStringLiteral("100-addons"), {d->table(), d->loadButton()});
                         EXPECT_FALSE(d->groupOwnerButton()->isEnabled());
                         queuedClick(d->loadButton());
                     }));
        answers.then("Qt's file dialog", typeFileName(files, QStringLiteral("ticker.zip")));
        answers.then("the add-on dialog with the add-on",
                     on<WebAddOnDialog>(
                         [&](WebAddOnDialog *d) {
                             click(d->table()->viewport(), cell(d, 0).center());
                             EXPECT_TRUE(d->groupOwnerButton()->isEnabled());
                             queuedClick(d->groupOwnerButton());
                         },
                         [&](WebAddOnDialog *d) { return firstRow(d, 0).contains(QLatin1String("ticker.zip")); }));
        answers.then("the group chooser", on<GroupDialog>([&](GroupDialog *g) {
                         IGroup *group = groupchooserx::pickGroup(g, QStringLiteral("lobby staff"));
                         ASSERT_NE(group, nullptr);
                         chosenGroup = group->id();
                         shoot(g, QStringLiteral("101-group-chooser"), {g->groupTree()});
                         queuedClick(g->buttonBox()->button(QDialogButtonBox::Ok));
                     }));
        // The row's "..." button at the right of its last cell opens its menu.
        answers.then("the add-on dialog with the group",
                     on<WebAddOnDialog>(
                         [&](WebAddOnDialog *d) {
                             const QRect last = cell(d, 1);
                             click(d->table()->viewport(),
                                   QPoint(last.right() - 14, last.top() + std::min(15, last.height() / 2)));
                         },
                         [&](WebAddOnDialog *d) { return firstRow(d, 1) == QLatin1String("lobby staff"); }));
        answers.then("the row's menu", menuEntry(QStringLiteral("Update WebAddon...")));
        answers.then("Qt's file dialog", typeFileName(files, QStringLiteral("ticker-2.zip")));
        answers.then("the add-on dialog with the new file",
                     on<WebAddOnDialog>(
                         [](WebAddOnDialog *d) {
                             shoot(d, QStringLiteral("102-addon-replaced"), {d->table(), d->closeButton()});
                             queuedClick(d->closeButton());
                         },
                         [&](WebAddOnDialog *d) { return firstRow(d, 0).contains(QLatin1String("ticker-2.zip")); }));
        click(bar, bar->actionGeometry(addOns).center());
        EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }, spy);

    // One add-on, with the second file's name and content, owned by the
    // group chosen.
    ReadBack admin;
    auto addOns = admin.read<WebAddOnV>("WebAddOn(file, group_owner_id)");
    ASSERT_EQ(addOns->size(), 1u);
    std::shared_ptr<IFileInfo> file = addOns->at(0)->getFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName(), "ticker-2.zip");
    IServerTask().transferFile(admin.connection.session, file, std::string(), /*toMemory=*/true);
    ASSERT_NE(file->memCache(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(file->memCache()->data()), file->memCache()->size()),
              "PK ticker, second");
    EXPECT_NE(chosenGroup, -1);
    EXPECT_EQ(addOns->at(0)->groupOwnerId(), chosenGroup);
}

// Journey 12: the device row's own menu: the device renamed in its dialog,
// and the platform journey 4 published to it detached after the question.
TEST_F(ShellTest, AdminRenamesADeviceAndDetachesItsPlatformFromItsRowsMenu)
{
    const std::string config = service().config;
    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        showPage(window, 4, window.devicePage());
        DeviceTable *devices = window.devicePage();
        ASSERT_TRUE(waitFor([&] { return tableRow(devices, QStringLiteral("Lobby screen")) >= 0; }));
        ASSERT_EQ(tableRow(devices, QStringLiteral("Lobby platform")), tableRow(devices, QStringLiteral("Lobby screen")))
            << "the device runs no platform: the journeys run in their order";
        auto rowCentre = [&](const QString &name) {
            return devices->visualRect(devices->model()->index(tableRow(devices, name), 0)).center();
        };
        click(devices->viewport(), rowCentre(QStringLiteral("Lobby screen")));

        Answers answers;
        answers.then("the device's menu", menuEntry(QStringLiteral("Rename device...")));
        answers.then("the rename dialog", [](QWidget *front) {
            auto *dialog = qobject_cast<QDialog *>(front);
            if (!dialog || dialog->objectName() != QLatin1String("renameDeviceDialog"))
                return false;
            auto *edit = dialog->findChild<QLineEdit *>();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QStringLiteral("Lobby screen east"));
            shoot(dialog, QStringLiteral("110-rename-device"), {edit});
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        });
        rightClick(devices->viewport(), rowCentre(QStringLiteral("Lobby screen")));
        ASSERT_TRUE(answers.settle([&] { return tableRow(devices, QStringLiteral("Lobby screen east")) >= 0; }))
            << answers.pending();

        answers.then("the device's menu", menuEntry(QStringLiteral("Detach platform")));
        rightClick(devices->viewport(), rowCentre(QStringLiteral("Lobby screen east")));
        ASSERT_TRUE(answers.settle([&] { return tableRow(devices, QStringLiteral("Lobby platform")) < 0; }))
            << answers.pending();
        shoot(&window, QStringLiteral("111-device-detached"), {devices});
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    // The one question asked: the detach's.
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].text, QStringLiteral("Do you really want to detach the Platform on selected devices?"));

    ReadBack admin;
    auto stored = admin.read<DeviceV>("Device{Platform}");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->at(0)->getName(), "Lobby screen east");
    auto platform = stored->at(0)->getPlatform();
    EXPECT_TRUE(!platform || platform->isNull());
}

// Journey 13: a player package given to a device from the device page: the
// package loaded in the package dialog through Qt's file dialog, chosen with
// "Yes" to deleting the playlists during the update.
TEST_F(ShellTest, AdminLoadsAPlayerPackageAndGivesItToADevice)
{
    const std::string config = service().config;
    const QString files = QString::fromStdString(service().pictures);
    std::ofstream((files + QStringLiteral("player-2.apk")).toStdString(), std::ios::binary) << "PK player two";
    runAsAdminWithoutBoxes(config, [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        showPage(window, 4, window.devicePage());
        DeviceTable *devices = window.devicePage();
        ASSERT_TRUE(waitFor([&] { return devices->model() && devices->model()->rowCount() == 1; }));
        click(devices->viewport(), devices->visualRect(devices->model()->index(0, 0)).center());

        auto packageRow = [](ApkDialog *d) { return tableRow(d->table(), QStringLiteral("player-2.apk")); };
        Answers answers;
        answers.then("the package dialog", on<ApkDialog>([](ApkDialog *d) {
                         EXPECT_FALSE(d->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
                         queuedClick(d->loadButton());
                     }));
        answers.then("Qt's file dialog", typeFileName(files, QStringLiteral("player-2.apk")));
        answers.then("the package dialog with the package",
                     on<ApkDialog>(
                         [&](ApkDialog *d) {
                             click(d->table()->viewport(),
                                   d->table()->visualRect(d->table()->model()->index(packageRow(d), 0)).center());
                             click(d->yesButton(), QPoint(8, d->yesButton()->height() / 2));
                             EXPECT_TRUE(d->yesButton()->isChecked());
                             shoot(d, QStringLiteral("120-package-dialog"), {d->table(), d->yesButton()});
                             queuedClick(d->buttons()->button(QDialogButtonBox::Ok));
                         },
                         [&](ApkDialog *d) { return packageRow(d) >= 0; }));
        clickAction(window.currentPageToolBar(), devices->updateApkAction());
        ASSERT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
        shoot(&window, QStringLiteral("121-device-package"), {devices});
    }, spy);

    ReadBack admin;
    auto stored = admin.read<DeviceV>("Device{ApkAssoc{Apk}}");
    ASSERT_EQ(stored->size(), 1u);
    auto package = stored->at(0)->getApk();
    ASSERT_TRUE(package && !package->isNull()) << "the device has no package";
    ASSERT_NE(package->getApkFile(), nullptr);
    EXPECT_EQ(package->getApkFile()->fileName(), "player-2.apk");
    EXPECT_TRUE(stored->at(0)->getApkAssoc()->getDeletePlaylists());
}

/// Opens the playlist of journey 3 as the administrator with a double click
/// on the playlist page, runs `edit` in its editor and closes the editor with
/// Ok; no box may show.
void editTheJourneysPlaylist(const std::function<void(PlaylistDialog *, Answers &)> &edit,
                             const shelltest::PromptSpy &spy)
{
    runAsAdminWithoutBoxes(service().config, [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        showPage(window, 2, window.playlistPage());
        PlaylistList *list = window.playlistPage()->list();
        ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }))
            << "no playlist: the journeys run in their order";
        Answers answers;
        answers.then("the playlist editor", on<PlaylistDialog>([&](PlaylistDialog *editor) {
                         ASSERT_TRUE(waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
                         edit(editor, answers);
                         queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
                     }));
        doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }, spy);
}

/// Journey 14 in the playlist editor: a web item made from the tree's menu
/// with the add-on chosen in the add-on chooser and its viewport scale
/// typed, then the video region's clip detached through the canvas's menu.
void editWebItemAndClip(PlaylistDialog *editor, Answers &answers)
{
    QTreeView *tree = editor->playlistTree();
    treeMenu(tree, rowStarting(tree, QStringLiteral("Parallel")), {"New", "Web"});
    auto select = [editor] { return editor->findChild<QPushButton *>(QStringLiteral("selectAddonButton")); };
    selectItem(tree, QStringLiteral("Web"), [&] { return select() && select()->isVisible(); });
    const QString addOn = QStringLiteral("ticker-2.zip");
    answers.then("the add-on chooser", on<WebAddOnDialog>(
                                           [&](WebAddOnDialog *chooser) {
                                               QTableView *table = chooser->table();
                                               const int row = tableRow(table, addOn);
                                               click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
                                               shoot(chooser, QStringLiteral("130-addon-chooser"), {table});
                                               queuedClick(chooser->buttons()->button(QDialogButtonBox::Ok));
                                           },
                                           [&](WebAddOnDialog *chooser) { return tableRow(chooser->table(), addOn) >= 0; }));
    click(select());
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; })) << answers.pending();
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("addonName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), addOn);
    auto *scale = editor->findChild<QSpinBox *>(QStringLiteral("scaleBox"));
    ASSERT_NE(scale, nullptr);
    click(scale, QPoint(6, scale->height() / 2));
    QTest::keyClick(scale, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(scale, QStringLiteral("150"));
    QTest::keyClick(scale, Qt::Key_Tab);
    EXPECT_EQ(scale->value(), 150);
    shoot(editor, QStringLiteral("131-web-item"), {tree, name, scale});

    // The video region selected through the tree; its menu on the canvas
    // detaches the clip, and the media panel says so.
    selectItem(tree, QStringLiteral("Video"), [&] {
        return editor->selectedRegion() && tree->selectionModel()->isSelected(rowStarting(tree, QStringLiteral("Video")));
    });
    ScreenItem *video = editor->selectedRegion();
    ASSERT_NE(video, nullptr);
    auto *attached = editor->findChild<QLineEdit *>(QStringLiteral("attachedMediaField"));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->text(), QStringLiteral("clip.mp4"));
    ScreenView *canvas = editor->screenView();
    answers.then("the region's menu", menuEntry(QStringLiteral("Detach Media")));
    rightClick(canvas->viewport(), canvas->mapFromScene(video->sceneBoundingRect().center()));
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activePopupWidget(); })) << answers.pending();
    EXPECT_EQ(attached->text(), QStringLiteral("None")) << "the media panel still names the detached clip";
    shoot(editor, QStringLiteral("132-clip-detached"), {tree, canvas, attached});
}

// Journey 14: the playlist of journey 3 edited again: a web item with the
// add-on of journey 11, and the clip detached on the canvas.
TEST_F(ShellTest, AdminGivesAWebItemAnAddOnAndDetachesAClipOnTheCanvas)
{
    editTheJourneysPlaylist(editWebItemAndClip, spy);

    ReadBack admin;
    auto playlists = admin.read<PlaylistV>(
        "Playlist[IsTemplatePlaylist == false]{PlaylistItem{NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, "
        "WebItem::WebAddOn}}}}");
    ASSERT_EQ(playlists->size(), 1u);
    auto children = NestedItem::fromFwNode(playlists->at(0)->getPlaylistItem()->getNode$())->getChildItemV();
    int webItems = 0;
    int videoItems = 0;
    for (size_t i = 0; i < children->size(); ++i) {
        auto child = children->at(i);
        if (child->IClassObject::instanceOf(WebItem::TYPE_ID)) {
            ++webItems;
            WebItem web(child->getNode$());
            EXPECT_EQ(web.getScale(), 150);
            auto addOn = web.getWebAddOn();
            ASSERT_TRUE(addOn && !addOn->isNull()) << "the web item has no add-on";
            ASSERT_NE(addOn->getFile(), nullptr);
            EXPECT_EQ(addOn->getFile()->fileName(), "ticker-2.zip");
        } else if (child->IClassObject::instanceOf(VideoItem::TYPE_ID)) {
            ++videoItems;
            auto clip = MediaItem(child->getNode$()).getMedia();
            EXPECT_TRUE(!clip || clip->isNull()) << "the clip is still attached";
            EXPECT_EQ(child->getDuration().msec(), 15000);
        }
    }
    EXPECT_EQ(webItems, 1);
    EXPECT_EQ(videoItems, 1);
}
/// Journey 15 in the playlist editor: the text of journey 3 formatted in the
/// rich-text editor: italic, underlined and struck out, green picked in Qt's
/// colour dialog, on a transparent background from the background button's
/// menu.
void formatText(PlaylistDialog *editor, Answers &answers)
{
    QTreeView *tree = editor->playlistTree();
    // The text panel is made when a text item is first selected.
    auto openText = [editor] { return editor->findChild<QPushButton *>(QStringLiteral("openTextEditor")); };
    selectItem(tree, QStringLiteral("Text"), [&] { return openText() && openText()->isVisible() && openText()->isEnabled(); });
    ASSERT_NE(openText(), nullptr);
    answers.then("the rich-text editor", on<TextEditDialog>([&answers](TextEditDialog *text) {
                     MRichTextEdit *rich = text->editor();
                     QTextEdit *edit = rich->textEdit();
                     click(edit->viewport());
                     QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                     for (QToolButton *format : {rich->italicButton(), rich->underlineButton(), rich->strikeOutButton()}) {
                         click(format);
                         EXPECT_TRUE(format->isChecked());
                     }
                     auto toolButton = [rich](const QString &label) -> QToolButton * {
                         for (QToolButton *button : rich->findChildren<QToolButton *>())
                             if (button->text() == label)
                                 return button;
                         return nullptr;
                     };
                     QToolButton *foreground = toolButton(QStringLiteral("FG Color"));
                     QToolButton *background = toolButton(QStringLiteral("BG Color"));
                     ASSERT_TRUE(foreground && background);
                     answers.then("Qt's colour dialog", on<QColorDialog>([](QColorDialog *colours) {
                                      QLineEdit *html = nullptr;
                                      for (QLabel *label : colours->findChildren<QLabel *>())
                                          if (label->text().remove(QLatin1Char('&')) == QLatin1String("HTML:"))
                                              html = qobject_cast<QLineEdit *>(label->buddy());
                                      ASSERT_NE(html, nullptr) << "not Qt's own colour dialog";
                                      click(html);
                                      QTest::keyClick(html, Qt::Key_A, Qt::ControlModifier);
                                      QTest::keyClicks(html, QStringLiteral("#00c000"));
                                      QTest::keyClick(html, Qt::Key_Tab);
                                      shoot(colours, QStringLiteral("140-colour-dialog"), {html});
                                      auto *box = colours->findChild<QDialogButtonBox *>();
                                      ASSERT_NE(box, nullptr);
                                      queuedClick(box->button(QDialogButtonBox::Ok));
                                  }));
                     click(foreground);
                     EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == text; }))
                         << answers.pending();
                     // The arrow at the button's right opens its menu.
                     answers.then("the background menu", menuEntry(QStringLiteral("Transparent BG")));
                     click(background, QPoint(background->width() - 5, background->height() / 2));
                     EXPECT_TRUE(answers.settle([&] { return !QApplication::activePopupWidget(); })) << answers.pending();
                     shoot(text, QStringLiteral("141-text-formatted"), {edit});
                     queuedClick(text->buttons()->buttons().front());
                 }));
    click(openText());
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; })) << answers.pending();
}

// Journey 15: the text of the playlist of journey 3 formatted; the stored
// text carries the formats.
TEST_F(ShellTest, AdminFormatsATextInTheRichTextEditor)
{
    editTheJourneysPlaylist(formatText, spy);

    ReadBack admin;
    auto playlists = admin.read<PlaylistV>(
        "Playlist[IsTemplatePlaylist == false]{PlaylistItem{NestedItem::ChildItemAssoc*{PlaylistItem}}}");
    ASSERT_EQ(playlists->size(), 1u);
    auto children = NestedItem::fromFwNode(playlists->at(0)->getPlaylistItem()->getNode$())->getChildItemV();
    std::string stored;
    for (size_t i = 0; i < children->size(); ++i)
        if (children->at(i)->IClassObject::instanceOf(TextItem::TYPE_ID))
            stored = TextItem(children->at(i)->getNode$()).getSourceText();
    EXPECT_NE(stored.find("Welcome to the lobby"), std::string::npos) << stored;
    for (const char *format : {"font-style:italic", "underline", "line-through", "color:#00c000"})
        EXPECT_NE(stored.find(format), std::string::npos) << format << " is not in the stored text:\n" << stored;
}

// Journey 16: the writer of journey 5, signed in to the remote server, takes
// the playlist of journey 3 off the platform of journey 4 (its link, the
// schedule on the link and its events go in one save).
TEST_F(ShellTest, AWriterOnTheRemoteServerTakesThePlaylistOffThePlatform)
{
    RemoteService remote;
    ASSERT_TRUE(remote.started);

    ClientDriver driver;
    driver.answers = {{"writer", kWriterPassword, remote.address()}};
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1600, 1000);
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        showPage(window, 3, window.platformPage());
        PlatformCentral *page = window.platformPage();
        QTableView *platforms = page->platformTable();
        ASSERT_TRUE(waitFor([&] { return tableRow(platforms, QStringLiteral("Lobby platform")) >= 0; }))
            << "no platform: the journeys run in their order";
        click(platforms->viewport(),
              platforms->visualRect(platforms->model()->index(tableRow(platforms, QStringLiteral("Lobby platform")), 0))
                  .center());
        PlaylistList *playlists = page->playlistList();
        ASSERT_TRUE(waitFor([&] { return playlists->model() && playlists->model()->rowCount() == 1; }));
        click(playlists->viewport(), playlists->visualRect(playlists->model()->index(0, 0)).center());
        ASSERT_TRUE(waitFor([&] { return page->removePlaylistAction()->isEnabled(); }, 5000));
        clickAction(page->toolBar(), page->removePlaylistAction());
        EXPECT_TRUE(waitFor([&] { return playlists->model()->rowCount() == 0; }))
            << "the playlist is still on the platform";
        shoot(&window, QStringLiteral("65-remote-playlist-removed"), {platforms, playlists});
    };
    EXPECT_EQ(driver.run({remote.config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    for (const auto &p : spy.prompts)
        ADD_FAILURE() << "box " << p.title.toStdString() << ": " << p.text.toStdString();
    remote.server.stop();

    ReadBack admin;
    auto stored = admin.read<PlatformV>("Platform{PlaylistAssoc{Playlist, Schedule{Event}}}");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->at(0)->getPlaylistAssocV()->size(), 0u);
    EXPECT_EQ(admin.read<EventV>("Event")->size(), 0u) << "the schedule's events are left";
}

} // namespace
