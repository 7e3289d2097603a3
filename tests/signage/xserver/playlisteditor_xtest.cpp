// The playlist editor in a real window on the X server. A playlist with a red
// picture on an image region and a text region: the window is grabbed and
// kept in the build tree, and the canvas shows the picture where the region
// lies and no red where the text region lies. A stored playlist with a web
// item, opened from the playlist page: a link typed into the web panel and
// saved with the editor's Save button is what the server holds afterwards,
// and the web panel's settings toggle shows an arrow that turns as it is
// clicked. A schedule item's active item picked from the popup of its
// panel's list and saved is the item the server holds as the one it makes
// active.
#include "journeys/person.h"
#include "playlistfixture.h"
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/itemtreex.h"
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

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>


namespace {

using namespace xshot;
using itemtreex::typeInto;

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

/// Calls `visit` with each child of the root item of the stored playlist
/// `name`, read through a session of its own with `childScope` (what of
/// each child to read besides its fields).
void visitStoredChildren(const std::string &name, const std::string &childScope,
                         const std::function<void(const std::shared_ptr<PlaylistItem> &)> &visit)
{
    struct Reader {
        rig::Connection connection = rig::signIn("admin");
        ~Reader() { rig::signOut(connection); }
    } reader;
    auto ctx = reader.connection.serviceCtx;
    auto playlists = PlaylistV::Create(ctx);
    IServerTask().readNode(reader.connection.session, playlists,
                           IScope::Create(ctx, "Playlist[Name==\"" + name + "\"]{PlaylistItem{NestedItem::ChildItem" +
                                                   childScope + "}}"));
    for (uint64_t p = 0; p < playlists->size(); ++p) {
        auto children = NestedItem(playlists->at(p)->getPlaylistItem()->getNode$()).getChildItemV();
        for (uint64_t c = 0; c < children->size(); ++c)
            visit(children->at(c));
    }
}

/// The link of the web item `itemId` of the stored playlist `name`;
/// "<none>" when the server holds no such item.
std::string storedLink(const std::string &name, int64_t itemId)
{
    std::string link = "<none>";
    visitStoredChildren(name, "", [&](const std::shared_ptr<PlaylistItem> &child) {
        if (child->id() == itemId)
            link = WebItem(child->getNode$()).getLink();
    });
    return link;
}

/// The id of the item the schedule item `scheduleId` of the stored playlist
/// `name` makes active (the item it ends with); 0 when it makes none
/// active, -1 when the server holds no such schedule item.
int64_t storedActiveItem(const std::string &name, int64_t scheduleId)
{
    int64_t active = -1;
    visitStoredChildren(name, "{EndSyncRef}", [&](const std::shared_ptr<PlaylistItem> &child) {
        if (child->id() != scheduleId)
            return;
        auto ref = child->getEndSyncRef();
        active = ref && !ref->isNull() ? ref->id() : 0;
    });
    return active;
}

/// Stores `root` as the playlist `name` of the signed-in user's group.
void storePlaylist(ClientContext *context, const std::string &name, const std::shared_ptr<PlaylistItem> &root)
{
    auto playlist = screentest::makePlaylist(context->serviceCtx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName(name);
    playlist->setGroupOwnerIdRecursive(context->ownerGroupId(), nullptr);
    context->saveNodeAndCommit(context->session, playlist);
}

/// Opens the stored playlist `name` as a person does (the playlist page
/// filtered by its typed name, its row double-clicked), lets `edit` work in
/// the editor and closes it with Cancel; fails on every box shown.
void editAndCancelFromThePlaylistPage(const std::string &name, const std::function<void(PlaylistDialog *)> &edit)
{
    screentest::AnsweringSpy boxes;
    itemtreex::editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        edit(editor);
        person::queuedClick(editor->findChild<QPushButton *>(QStringLiteral("cancelButton")));
    });
    for (const auto &box : boxes.boxes)
        ADD_FAILURE() << "box shown: " << box.title.toStdString() << ": " << box.text.toStdString();
}

/// Clicks the row of the editor's item tree that starts with `prefix`,
/// first opening its parent with the arrow where the tree shows it closed.
void clickTreeRow(PlaylistDialog *editor, const QString &prefix)
{
    PlaylistTree *tree = editor->playlistTree();
    const QModelIndex row = person::rowStarting(tree, prefix);
    ASSERT_TRUE(row.isValid()) << prefix.toStdString();
    const QModelIndex parent = row.parent();
    ASSERT_TRUE(parent.isValid());
    if (!tree->isExpanded(parent)) {
        const QRect parentRect = tree->visualRect(parent);
        person::click(tree->viewport(),
                      QPoint(parentRect.left() - tree->indentation() / 2, parentRect.center().y()));
    }
    ASSERT_FALSE(tree->visualRect(row).isEmpty()) << "the row " << prefix.toStdString() << " is not shown";
    person::click(tree->viewport(), tree->visualRect(row).center());
}

/// Clicks the editor's Save button and waits for the toast that says the
/// playlist was saved.
void clickSave(PlaylistDialog *editor)
{
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isVisible());
    person::click(save);
    ASSERT_TRUE(person::waitFor([&] {
        auto *toast = editor->findChild<IToast *>(QStringLiteral("savedToast"));
        return toast && toast->isVisible();
    })) << "no toast after Save";
}

/// The face of `button` in a grab of its window: the part inside the
/// frame the style draws around it.
QImage buttonFace(QWidget *button)
{
    QWidget *window = button->window();
    // Painted as person::shoot paints before its grab: the layout may have
    // moved the button with the panel it opened or shut.
    window->repaint();
    QTest::qWait(30);
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const int frame = static_cast<int>(2 * shot.devicePixelRatio());
    return shot.copy(xshot::placeIn(button, window, shot.devicePixelRatio()).adjusted(frame, frame, -frame, -frame));
}

/// How many pixels of `face` are drawn in the button text's colour (the
/// glyph), not in the face's own lighter colours.
int glyphPixels(const QImage &face, const QColor &text)
{
    return xshot::countPixels(face, face.rect(), [&](QColor c) {
        return std::abs(c.lightness() - text.lightness()) < 80;
    });
}

/// The settings toggle of the web panel clicked open and shut, its face
/// grabbed each time: the arrow it shows is drawn (no blank face where no
/// installed font holds the character) and turns with the panel.
void checkTheWebToggleFaces(PlaylistDialog *editor)
{
    auto *toggle = editor->findChild<QPushButton *>(QStringLiteral("webToggle"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isVisible());
    auto *data = editor->findChild<QWidget *>(QStringLiteral("webDataPanel"));
    ASSERT_NE(data, nullptr);
    const QColor text = toggle->palette().color(QPalette::ButtonText);
    // Both faces grabbed after a click, with the focus and the pointer on
    // the button: they differ by the arrow alone.
    person::click(toggle);
    ASSERT_TRUE(person::waitFor([&] { return data->isVisible(); })) << "the toggle does not open the settings";
    const QImage open = buttonFace(toggle);
    person::click(toggle);
    ASSERT_TRUE(person::waitFor([&] { return !data->isVisible(); })) << "the toggle does not shut the settings";
    const QImage shut = buttonFace(toggle);
    QDir().mkpath(testpaths::artifactDir());
    shut.save(testpaths::artifactDir() + QStringLiteral("/playlisteditor-webtoggle-shut.png"));
    open.save(testpaths::artifactDir() + QStringLiteral("/playlisteditor-webtoggle-open.png"));
    EXPECT_GT(glyphPixels(shut, text), 3) << "the shut toggle's face is blank";
    EXPECT_GT(glyphPixels(open, text), 3) << "the open toggle's face is blank";
    EXPECT_NE(shut, open) << "the toggle shows the same face open and shut";
}

/// In the open editor: the web item's row clicked in the item tree, the
/// link field clicked, the tab order tried (Shift+Tab to the schedule
/// button before it and Tab back), `typed` typed over the stored link and
/// the Save button clicked; the window with the panel is kept and checked.
void typeLinkAndSave(PlaylistDialog *editor, const QString &stored, const QString &typed)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("linkEdit")), nullptr)
        << "the web panel is made before a web item is selected";
    clickTreeRow(editor, QStringLiteral("Web"));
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

    clickSave(editor);
    // The panel shows the item's link after the save refilled it.
    EXPECT_EQ(link->text().toStdString(), typed.toStdString());
    checkTheWebToggleFaces(editor);
    person::shoot(editor, QStringLiteral("playlisteditor-webpanel"),
                  {editor->playlistTree(), editor->screenView(), editor->webBox(), link,
                   editor->findChild<QWidget *>(QStringLiteral("webToggle")),
                   editor->findChild<QWidget *>(QStringLiteral("saveButton"))},
                  testpaths::artifactDir());
}

// Tests of one binary share the process: each starts on an unbound
// in-process server, so that the rig's configuration is the one it reads,
// and names its playlist for its run (the rig's copy keeps the playlists of
// the runs before in one process, --gtest_repeat).

TEST(PlaylistEditorXTest, ALinkTypedIntoTheWebPanelAndSavedIsTheStoredLink)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext *context = ClientContext::instance();
    auto ctx = context->serviceCtx;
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
    storePlaylist(context, name, root);
    ASSERT_EQ(storedLink(name, web->id()), stored.toStdString());

    editAndCancelFromThePlaylistPage(name, [&](PlaylistDialog *editor) { typeLinkAndSave(editor, stored, typed); });

    EXPECT_EQ(storedLink(name, web->id()), typed.toStdString());
}

/// In the open editor: the schedule item's row clicked in the item tree,
/// the active-item list (showing `shown`) opened with a click and the entry
/// `entry` (an item that lasts `lasts`) clicked in its popup, and the Save
/// button clicked; the window with the panel is kept and checked.
void pickActiveItemAndSave(PlaylistDialog *editor, const QString &shown, const QString &entry, const QString &lasts)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    EXPECT_EQ(editor->findChild<QComboBox *>(QStringLiteral("activeItemList")), nullptr)
        << "the schedule item panel is made before a schedule item is selected";
    clickTreeRow(editor, QStringLiteral("Schedule"));
    ASSERT_TRUE(person::waitFor([&] { return editor->scheduleItemBox()->isVisible(); }, 10000))
        << "the schedule item panel does not show for the clicked schedule item";
    auto *active = editor->findChild<QComboBox *>(QStringLiteral("activeItemList"));
    ASSERT_NE(active, nullptr);
    ASSERT_TRUE(active->isVisible());
    EXPECT_EQ(active->currentText().toStdString(), shown.toStdString());

    person::click(active);
    ASSERT_TRUE(person::waitFor([&] { return QApplication::activePopupWidget() && active->view()->isVisible(); }))
        << "the active-item list does not open";
    QAbstractItemView *popup = active->view();
    const QModelIndex row = person::rowStarting(popup, entry);
    ASSERT_TRUE(row.isValid()) << "no entry " << entry.toStdString();
    person::click(popup->viewport(), popup->visualRect(row).center());
    ASSERT_TRUE(person::waitFor([&] { return !QApplication::activePopupWidget(); }))
        << "the active-item list stays open";
    EXPECT_EQ(active->currentText().toStdString(), entry.toStdString());
    // The schedule item now lasts as long as the picked item.
    auto *endsAfter = editor->findChild<QLabel *>(QStringLiteral("scheduleEndsAfter"));
    ASSERT_NE(endsAfter, nullptr);
    EXPECT_EQ(endsAfter->text().toStdString(), lasts.toStdString());

    clickSave(editor);
    person::shoot(editor, QStringLiteral("playlisteditor-schedulepanel"),
                  {editor->playlistTree(), editor->screenView(), editor->scheduleItemBox(), active, endsAfter,
                   editor->findChild<QWidget *>(QStringLiteral("saveButton"))},
                  testpaths::artifactDir());
    EXPECT_EQ(active->currentText().toStdString(), entry.toStdString()) << "the save refilled another choice";
}

TEST(PlaylistEditorXTest, AnActiveItemPickedFromTheScheduleItemsListAndSavedIsTheStoredOne)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext *context = ClientContext::instance();
    auto ctx = context->serviceCtx;
    static int run = 0;
    const std::string name = "Schedule item on the X server, run " + std::to_string(++run);

    // A schedule item beside a text item; it holds a text item and a web
    // item and makes the text item active.
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto beside = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080);
    auto schedule = playlisttest::item<ScheduleItem>(ctx, 960, 0, 960, 1080);
    schedule->setDurationMode(4);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080);
    auto second = playlisttest::item<WebItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 25, 0));
    second->setLink("https://signage.example.org/");
    screentest::addChild(schedule, first, 0);
    screentest::addChild(schedule, second, 1);
    schedule->getEndSyncRefAssoc()->Attach(first, nullptr);
    screentest::addChild(root, beside, 0);
    screentest::addChild(root, schedule, 1);
    storePlaylist(context, name, root);
    ASSERT_EQ(storedActiveItem(name, schedule->id()), first->id());

    const QString shown = QStringLiteral("Text ") + QString::number(first->id());
    const QString picked = QStringLiteral("Web ") + QString::number(second->id());
    editAndCancelFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        pickActiveItemAndSave(editor, shown, picked, QStringLiteral("00:00:25:000"));
    });

    EXPECT_EQ(storedActiveItem(name, schedule->id()), second->id());
}

} // namespace
