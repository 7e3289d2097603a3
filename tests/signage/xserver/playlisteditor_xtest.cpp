// The playlist editor in a real window on the X server. A playlist with a red
// picture on an image region and a text region: the window is grabbed and
// kept in the build tree, and the canvas shows the picture where the region
// lies and no red where the text region lies. A stored playlist with a web
// item, opened from the playlist page: a link typed into the web panel and
// saved with the editor's Save button is what the server holds afterwards.
#include "journeys/person.h"
#include "playlistfixture.h"
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/itoast.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>


namespace {

using namespace xshot;

bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

TEST(PlaylistEditorXTest, TheCanvasShowsTheImageRegionsPicture)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    QTemporaryDir dir;
    const QString picturePath = dir.filePath("red.png");
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(picturePath));

    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    root->setBackgroundColor(0xff000000u);
    auto image = ImageItem::Create(ctx);
    screentest::place(image, 100, 100, 960, 540);
    image->setFillMode(2);
    image->setDuration(ITime(0, 0, 10, 0));
    screentest::addChild(root, image, 0);
    auto media = Image::Create(ctx);
    media->setWidth(1280);
    media->setHeight(720);
    media->setMediaFile(IFileInfo::Create("red.png", picturePath.toStdString()));
    image->getMediaAssoc()->Attach(media, nullptr);
    auto text = TextItem::Create(ctx);
    screentest::place(text, 1200, 700, 600, 300);
    text->setDuration(ITime(0, 0, 10, 0));
    text->setBackgroundColor(0xff2040a0u);
    screentest::addChild(root, text, 1);
    auto playlist = screentest::makePlaylist(ctx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName("on the X server");

    PlaylistDialog dialog(playlist, nullptr);
    ScreenView *view = dialog.screenView();
    dialog.resize(1600, 1000);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->fittedSize().width() > 0; }, 5000));
    QTest::qWait(50); // let the layout settle after the first fit

    QScreen *screen = dialog.windowHandle()->screen();
    const QImage shot = screen->grabWindow(dialog.winId()).toImage();
    QDir().mkpath(testpaths::artifactDir());
    shot.save(testpaths::artifactDir() + QStringLiteral("/playlisteditor.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    const double ratio = shot.width() / static_cast<double>(dialog.width());
    QWidget *viewport = view->viewport();
    auto at = [&](QPointF scenePoint) {
        const QPoint inDialog = viewport->mapTo(&dialog, view->mapFromScene(scenePoint));
        return QPoint(static_cast<int>(inDialog.x() * ratio), static_cast<int>(inDialog.y() * ratio));
    };
    // Red inside the stretched picture's region, away from the kind icon
    // in its centre and the frame along its edges.
    const QRect left(at(QPointF(150, 150)), at(QPointF(450, 600)));
    const int area = left.width() * left.height();
    ASSERT_GT(area, 0);
    EXPECT_GT(countPixels(shot, left, isRed), area * 19 / 20);
    // Black around the regions, where the root's background shows.
    EXPECT_TRUE(oneColour(shot, QRect(at(QPointF(1300, 150)), at(QPointF(1800, 550)))));
    EXPECT_EQ(countPixels(shot, QRect(at(QPointF(1300, 150)), at(QPointF(1800, 550))), isRed), 0);
    // The text region's colour, no red.
    const QRect textArea(at(QPointF(1300, 800)), at(QPointF(1700, 950)));
    EXPECT_EQ(countPixels(shot, textArea, isRed), 0);
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1500, 900)), 3,
                             [](QColor c) { return c.red() < 60 && c.green() < 90 && c.blue() > 130; }));
    dialog.hide();
}

/// Types `text` key by key into `window`: each key goes where the window's
/// focus is, as the window system delivers it.
void typeInto(QWidget *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

/// The link of the web item `itemId` of the stored playlist `name`, read
/// through a session of its own; "<none>" when the server holds no such item.
std::string storedLink(const std::string &name, int64_t itemId)
{
    struct Reader {
        rig::Connection connection = rig::signIn("admin");
        ~Reader() { rig::signOut(connection); }
    } reader;
    auto ctx = reader.connection.serviceCtx;
    auto playlists = PlaylistV::Create(ctx);
    IServerTask().readNode(reader.connection.session, playlists,
                           IScope::Create(ctx, "Playlist[Name==\"" + name + "\"]{PlaylistItem{NestedItem::ChildItem}}"));
    for (uint64_t p = 0; p < playlists->size(); ++p) {
        auto children = NestedItem(playlists->at(p)->getPlaylistItem()->getNode$()).getChildItemV();
        for (uint64_t c = 0; c < children->size(); ++c)
            if (children->at(c)->id() == itemId)
                return WebItem(children->at(c)->getNode$()).getLink();
    }
    return "<none>";
}

/// In the open editor: the web item's row clicked in the item tree, the
/// link field clicked, the tab order tried (Shift+Tab to the schedule
/// button before it and Tab back), `typed` typed over the stored link and
/// the Save button clicked; the window with the panel is kept and checked.
void typeLinkAndSave(PlaylistDialog *editor, const QString &stored, const QString &typed)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    PlaylistTree *tree = editor->playlistTree();
    const QModelIndex row = person::rowStarting(tree, QStringLiteral("Web"));
    ASSERT_TRUE(row.isValid());
    // The tree opens collapsed: the root row's arrow shows its children.
    const QModelIndex parent = row.parent();
    ASSERT_TRUE(parent.isValid());
    if (!tree->isExpanded(parent)) {
        const QRect parentRect = tree->visualRect(parent);
        person::click(tree->viewport(),
                      QPoint(parentRect.left() - tree->indentation() / 2, parentRect.center().y()));
    }
    ASSERT_FALSE(tree->visualRect(row).isEmpty()) << "the web item's row is not shown";
    EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("linkEdit")), nullptr)
        << "the web panel is made before a web item is selected";
    person::click(tree->viewport(), tree->visualRect(row).center());
    ASSERT_TRUE(person::waitFor([&] { return editor->webBox()->isVisible(); }, 10000))
        << "the web panel does not show for the clicked web item";
    auto *link = editor->findChild<QLineEdit *>(QStringLiteral("linkEdit"));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->text().toStdString(), stored.toStdString());

    person::click(link);
    ASSERT_EQ(QApplication::focusWidget(), link);
    // The field's place in the tab order: after the schedule button.
    QTest::keyClick(editor->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "setScheduleButton");
    QTest::keyClick(editor->windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), link);
    // Tab selects the whole link: what is typed replaces it.
    EXPECT_EQ(link->selectedText().toStdString(), stored.toStdString());
    typeInto(editor, typed);
    EXPECT_EQ(link->text().toStdString(), typed.toStdString());

    auto *save = editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isVisible());
    person::click(save);
    ASSERT_TRUE(person::waitFor([&] {
        auto *toast = editor->findChild<IToast *>(QStringLiteral("savedToast"));
        return toast && toast->isVisible();
    })) << "no toast after Save";
    // The panel shows the item's link after the save refilled it.
    EXPECT_EQ(link->text().toStdString(), typed.toStdString());
    person::shoot(editor, QStringLiteral("playlisteditor-webpanel"),
                  {tree, editor->screenView(), editor->webBox(), link, save}, testpaths::artifactDir());
}

TEST(PlaylistEditorXTest, ALinkTypedIntoTheWebPanelAndSavedIsTheStoredLink)
{
    // Tests of one binary share the process: start on an unbound in-process
    // server, so that the rig's configuration is the one it reads.
    IApplication::cleanup();
    screentest::AnsweringSpy boxes;
    rig::ClientSignIn admin("admin");
    ClientContext *context = ClientContext::instance();
    auto ctx = context->serviceCtx;
    // A name of this run's own: the rig's copy keeps the playlists of the
    // runs before in one process (--gtest_repeat).
    static int run = 0;
    const std::string name = "Web panel on the X server, run " + std::to_string(++run);
    const QString stored = QStringLiteral("https://old.example.org/");
    const QString typed = QStringLiteral("https://signage.example.org/lobby?screen=2&zoom=1");

    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto text = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080);
    auto web = playlisttest::item<WebItem>(ctx, 960, 0, 960, 1080);
    web->setLink(stored.toStdString());
    screentest::addChild(root, text, 0);
    screentest::addChild(root, web, 1);
    auto playlist = screentest::makePlaylist(ctx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName(name);
    playlist->setGroupOwnerIdRecursive(context->ownerGroupId(), nullptr);
    context->saveNodeAndCommit(context->session, playlist);
    ASSERT_EQ(storedLink(name, web->id()), stored.toStdString());

    // The playlist page, filtered to the playlist by its typed name.
    PlaylistCentral page;
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    PlaylistList *list = page.list();
    list->load();
    person::click(page.nameEdit());
    typeInto(&page, QString::fromStdString(name));
    QTest::keyClick(page.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(person::waitFor([&] { return list->model() && list->model()->rowCount() == 1; }))
        << "rows: " << (list->model() ? list->model()->rowCount() : -1);

    // A double click opens the editor; it is closed with Cancel after the save.
    person::Answers answers;
    answers.then("the playlist editor", person::on<PlaylistDialog>([&](PlaylistDialog *editor) {
                     typeLinkAndSave(editor, stored, typed);
                     person::queuedClick(editor->findChild<QPushButton *>(QStringLiteral("cancelButton")));
                 }));
    person::doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    person::closeLeftovers();
    for (const auto &box : boxes.boxes)
        ADD_FAILURE() << "box shown: " << box.title.toStdString() << ": " << box.text.toStdString();

    EXPECT_EQ(storedLink(name, web->id()), typed.toStdString());
}

} // namespace
