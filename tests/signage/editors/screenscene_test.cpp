// The canvas scenes: the selected region, deletion asked for by key and
// menu, the menus' targets and entries, the grab of a pressed handle, and
// media attached to and detached from playlist regions.
#include "../screenfixture.h"

#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/templatedialog.h"
#include "media/mediachooserdialog.h"
#include "media/mediadockw.h"
#include "media/mediatree.h"

#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"

#include "tessary/graph/ifileinfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGraphicsSceneContextMenuEvent>
#include <QPushButton>
#include <QTimer>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>

namespace {

using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

// The sign-in is held by pointer so that a test can replace the user. It must do so before
// build(), because the items are created with the service context of the current sign-in.
class ScreenSceneTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn->connection.serviceCtx; }

    /// A 1920 x 1080 playlist: a parallel root with an image child at
    /// (100, 100, 400, 300) and a text child above it at (300, 200, 400, 300).
    void build()
    {
        root = ParallelItem::Create(ctx());
        place(root, 0, 0, 1920, 1080);
        playlist = makePlaylist(ctx(), 1920, 1080, root);
        image = ImageItem::Create(ctx());
        place(image, 100, 100, 400, 300);
        // The child index gives the order in the root, image first and text after it. The two
        // rectangles overlap from (300, 200) to (500, 400); the tests take their points in that
        // area from there.
        addChild(root, image, 0);
        text = TextItem::Create(ctx());
        place(text, 300, 200, 400, 300);
        addChild(root, text, 1);
    }

    // The scene takes ownership of the region, so the returned pointer is valid as long as the
    // scene lives. The z value is passed in because the menu and mouse tests depend on which
    // region is on top, and selectable is set because setSelected() has no effect without it.
    template <class Scene, class Region = PlaylistScreenItem>
    Region *addRegion(Scene &scene, const std::shared_ptr<PlaylistItem> &item, int64_t kind, double z)
    {
        auto *region = new Region(item, QPixmap(), kind, nullptr, nullptr);
        region->setSelectable(true);
        region->setZValue(z);
        scene.addItem(region);
        return region;
    }

    std::unique_ptr<rig::ClientSignIn> signIn = std::make_unique<rig::ClientSignIn>("admin");
    std::shared_ptr<ParallelItem> root;
    std::shared_ptr<Playlist> playlist;
    std::shared_ptr<ImageItem> image;
    std::shared_ptr<TextItem> text;
};

void pressKey(QGraphicsScene &scene, int key)
{
    // sendEvent() delivers at once, so the event can live on the stack and its effects are there
    // when the function returns.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene, &event);
}

TEST_F(ScreenSceneTest, DeleteAsksAndOnlyYesEmitsTheItem)
{
    build();
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No or closed");
        // A new scene for each answer starts without a selection and with signal counts at zero;
        // the image item itself is shared by both rounds.
        TemplateScene scene;
        auto *region = addRegion<TemplateScene, TemplateScreenItem>(scene, image, ImageItem::TYPE_ID, 1);
        QSignalSpy deleted(&scene, &ScreenScene::deleteItem);
        AnsweringSpy spy(yes);
        pressKey(scene, Qt::Key_Delete); // nothing selected: no question
        EXPECT_TRUE(spy.boxes.empty());
        region->setSelected(true);
        // Another key with a region selected must not ask either. The single box expected below is
        // therefore the one from the Delete key that follows.
        pressKey(scene, Qt::Key_A);
        pressKey(scene, Qt::Key_Delete);
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Question);
        EXPECT_EQ(spy.boxes[0].title, "Delete item");
        EXPECT_EQ(spy.boxes[0].text, "Do you really want to delete this item?");
        ASSERT_EQ(deleted.size(), yes ? 1 : 0);
        if (yes) {
            // The signal carries the playlist item, not the region, and the item is recognised by
            // its id.
            EXPECT_EQ(deleted[0][0].value<std::shared_ptr<PlaylistItem>>()->id(), image->id());
        }
        EXPECT_EQ(region->scene(), &scene); // the region stays until the tree removes it
    }
}

// Both scenes hold regions for the same two items with the same stacking, so a different answer
// for the same point comes from the scene class.
TEST_F(ScreenSceneTest, MenuTargetsFollowTheSelectionAndTheStack)
{
    build();
    TemplateScene templateScene;
    auto *lowT = addRegion<TemplateScene, TemplateScreenItem>(templateScene, image, ImageItem::TYPE_ID, 1);
    auto *highT = addRegion<TemplateScene, TemplateScreenItem>(templateScene, text, TextItem::TYPE_ID, 2);
    PlaylistScene playlistScene;
    auto *lowP = addRegion(playlistScene, image, ImageItem::TYPE_ID, 1);
    auto *highP = addRegion(playlistScene, text, TextItem::TYPE_ID, 2);
    const QPointF empty(1500, 900), overlap(400, 300);

    EXPECT_EQ(templateScene.menuTarget(empty), nullptr);
    EXPECT_EQ(playlistScene.menuTarget(empty), nullptr);
    EXPECT_EQ(templateScene.menuTarget(overlap), highT); // the topmost
    EXPECT_EQ(playlistScene.menuTarget(overlap), lowP);  // the lowest-stacked
    // Switches off the region that each scene chose before. The template scene then has no target,
    // although a selectable region lies below, while the playlist scene moves on to the next
    // region it can select.
    highT->setSelectable(false);
    lowP->setSelectable(false);
    EXPECT_EQ(templateScene.menuTarget(overlap), nullptr);
    EXPECT_EQ(playlistScene.menuTarget(overlap), highP);
    // The point (1500, 900) lies outside both regions, so the target can come only from the
    // selection.
    lowT->setSelected(true);
    EXPECT_EQ(templateScene.menuTarget(empty), lowT); // anywhere while selected

    // No target: a right click opens no menu and selects nothing.
    templateScene.clearSelection();
    // The selection had to be cleared before this click, since lowT would otherwise be the target
    // at any point.
    QGraphicsSceneContextMenuEvent click(QEvent::GraphicsSceneContextMenu);
    click.setScenePos(empty);
    QCoreApplication::sendEvent(&templateScene, &click);
    EXPECT_TRUE(templateScene.selectedItems().isEmpty());
}

/// The visible entries of a menu with their enabled state.
QStringList entries(QMenu *menu)
{
    QStringList result;
    for (QAction *action : menu->actions()) {
        // Hidden actions are left out, so the expected lists treat a hidden entry and one that was
        // never added alike, while a disabled entry stays and is marked.
        if (action->isVisible())
            result.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
    }
    return result;
}

TEST_F(ScreenSceneTest, PlaylistMenuEntriesFollowTheKindTheMediaAndTheLayoutRight)
{
    build();
    PlaylistScene scene;
    auto *imageRegion = addRegion(scene, image, ImageItem::TYPE_ID, 1);
    auto *textRegion = addRegion(scene, text, TextItem::TYPE_ID, 2);
    // The flag lives in the client context that the whole program shares, not in the scene. The
    // menu is created anew after each change because its entries are compared as they were at
    // creation.
    ClientContext::instance()->layoutEditable = true;
    // The caller owns the menu that createMenu() returns; each reset() below deletes the one
    // before.
    std::unique_ptr<QMenu> menu(scene.createMenu(imageRegion));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Attach Media", "Detach Media (disabled)", "Delete"}));
    menu.reset(scene.createMenu(textRegion));
    // A text region takes no media, so the two media entries are absent rather than disabled.
    EXPECT_EQ(entries(menu.get()), QStringList{"Delete"});
    ClientContext::instance()->layoutEditable = false;
    menu.reset(scene.createMenu(imageRegion));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Attach Media", "Detach Media (disabled)"}));
}

TEST_F(ScreenSceneTest, AViewerWithoutWriteOnTheRootsXGetsNoDelete)
{
    // Ends the admin's sign-in before the viewer's begins. Assigning the new pointer alone would
    // construct the second sign-in while the first still existed.
    signIn.reset();
    signIn = std::make_unique<rig::ClientSignIn>("viewer");
    build();
    auto edited = Template::Create(ctx());
    edited->getPlaylistAssoc()->Attach(playlist, nullptr);
    AnsweringSpy spy;
    // The test doesn't set layoutEditable itself: it opens the template's dialog as the viewer,
    // without showing it, and reads the flag that results. The scene's menu below then has to
    // follow that flag.
    TemplateDialog dialog(edited, nullptr);
    EXPECT_FALSE(ClientContext::instance()->layoutEditable);
    PlaylistScene scene;
    auto *imageRegion = addRegion(scene, image, ImageItem::TYPE_ID, 1);
    std::unique_ptr<QMenu> menu(scene.createMenu(imageRegion));
    EXPECT_FALSE(entries(menu.get()).contains("Delete"));
}

TEST_F(ScreenSceneTest, APressOnTheSelectedRegionsHandleGrabsTheMouseUnderAnotherRegion)
{
    build();
    TemplateScene scene;
    auto *below = addRegion<TemplateScene, TemplateScreenItem>(scene, image, ImageItem::TYPE_ID, 1);
    addRegion<TemplateScene, TemplateScreenItem>(scene, text, TextItem::TYPE_ID, 2);
    // By stacking alone the press would go to the text region, which is higher and covers the
    // point. The selection is what gives the image region precedence at its handle.
    below->setSelected(true);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    // The image ends at (500, 400), so the point is 5 units inside its corner, and it lies within
    // the text, which spans (300, 200) to (700, 500).
    press.setScenePos(QPointF(495, 395)); // bottom-right handle of the image, under the text
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &press);
    EXPECT_EQ(scene.mouseGrabberItem(), below);
    // No button is set as still held, so the release ends the grab that the press began, and no
    // item may keep the mouse.
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(QPointF(495, 395));
    release.setButton(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &release);
    EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
}

/// A medium whose picture file lies at a local path (or has none).
template <class Kind>
std::shared_ptr<Kind> medium(const std::shared_ptr<IServiceCtx> &ctx, const std::string &path, QSize size)
{
    // With an empty path no picture is written and size isn't used; the file info then names no
    // local file, so attaching such a medium needs a download.
    auto m = Kind::Create(ctx);
    if (!path.empty()) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    }
    auto file = IFileInfo::Create("picture.png", path);
    // A video gets the picture as its full-resolution icon, since the picture isn't the clip
    // itself; for the other kinds the picture is the media file.
    if constexpr (std::is_same_v<Kind, Video>)
        m->setIconFullRes(file);
    else
        m->setMediaFile(file);
    return m;
}

TEST_F(ScreenSceneTest, AVideoEndsWithItselfWhileAttachedAndLastsFifteenSecondsAfter)
{
    build();
    vktest::TempDir dir("vkscene");
    auto video = VideoItem::Create(ctx());
    place(video, 0, 0, 640, 360);
    addChild(root, video, 2);
    PlaylistScene scene;
    // The scene rectangle stands for the screen and sets the limit for the picture: 3840 x 1080
    // halves to 1920 x 540 to fit into 1920 x 1080.
    scene.setSceneRect(0, 0, 1920, 1080);
    auto *region = addRegion(scene, video, VideoItem::TYPE_ID, 1);
    auto clip = medium<Video>(ctx(), dir.path() + "clip.png", QSize(3840, 1080));
    // The duration is in microseconds: 125,000,000 are 125 seconds, the 0:02:05 expected below.
    clip->setDuration(125000000);
    QSignalSpy count(&scene, &PlaylistScene::mediaCountChanged);
    QSignalSpy timing(region, &ScreenItem::timeChanged);

    scene.attachChosenMedia(region, {clip});
    ASSERT_NE(video->getMedia(), nullptr);
    EXPECT_FALSE(video->getMedia()->isNull());
    // The reference to the item itself is what makes the region end with its own medium instead of
    // after a set time.
    ASSERT_NE(video->getEndSyncRef(), nullptr);
    EXPECT_EQ(video->getEndSyncRef()->id(), video->id());
    EXPECT_EQ(region->duration(), QTime(0, 2, 5, 0));
    EXPECT_EQ(region->mediaPixmap().size(), QSize(1920, 540)); // scaled to fit the screen
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(timing.size(), 1);

    scene.detachMedia(region);
    auto media = video->getMedia();
    // A detached medium may come back as no pointer or as a null object; both count as none, and
    // the same goes for the end reference below.
    EXPECT_TRUE(!media || media->isNull());
    auto end = video->getEndSyncRef();
    EXPECT_TRUE(!end || end->isNull());
    EXPECT_EQ(region->duration(), QTime(0, 0, 15, 0));
    EXPECT_TRUE(region->mediaPixmap().isNull());
    // The spy counts from before the attach, so this is one signal for attaching and one for
    // detaching.
    EXPECT_EQ(count.size(), 2);
}

TEST_F(ScreenSceneTest, AnAttachedVideoOfADayOrMoreOrWithoutALengthLastsUntil235959999)
{
    build();
    vktest::TempDir dir("vkscene");
    // A QTime can't hold 24 hours or more. 86,399,999,000 microseconds are 86,399,999
    // milliseconds, which is 23:59:59.999 and still exact. One millisecond more is a full day and
    // stays at that limit, as do thirty hours, which would read 06:00 if they wrapped round. A
    // length of 0 means that none is known and gives the same limit.
    struct Case {
        const char *name;
        int64_t micros;
        QTime expected;
    };
    const Case cases[] = {
        {"two minutes five", 125000000, QTime(0, 2, 5, 0)},
        {"one millisecond short of a day", 86399999000LL, QTime(23, 59, 59, 999)},
        {"a day exactly", 86400000000LL, QTime(23, 59, 59, 999)},
        {"thirty hours", 108000000000LL, QTime(23, 59, 59, 999)},
        {"no length", 0, QTime(23, 59, 59, 999)},
    };
    auto video = VideoItem::Create(ctx());
    place(video, 0, 0, 640, 360);
    addChild(root, video, 2);
    PlaylistScene scene;
    scene.setSceneRect(0, 0, 1920, 1080);
    auto *region = addRegion(scene, video, VideoItem::TYPE_ID, 1);
    // The rounds share one region, so from the second on each clip replaces the one before, and a
    // duration left over from the earlier clip would show up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = medium<Video>(ctx(), dir.path() + "clip.png", QSize(320, 180));
        clip->setDuration(c.micros);
        scene.attachChosenMedia(region, {clip});
        EXPECT_TRUE(region->duration().isValid());
        EXPECT_EQ(region->duration(), c.expected);
        // The item itself is checked besides the region, since an invalid time there would be
        // hidden by a region that shows a valid one.
        EXPECT_TRUE(video->getDuration().isValid());
    }
}

TEST_F(ScreenSceneTest, AttachMediaOpensTheChooserOfTheRegionsKindAndCancelChangesNothing)
{
    build();
    vktest::TempDir dir("vkscene");
    auto video = VideoItem::Create(ctx());
    place(video, 0, 0, 640, 360);
    addChild(root, video, 2);
    PlaylistScene scene;
    scene.setSceneRect(0, 0, 1920, 1080);
    auto *imageRegion = addRegion(scene, image, ImageItem::TYPE_ID, 1);
    auto *videoRegion = addRegion(scene, video, VideoItem::TYPE_ID, 2);
    // The image region starts with a medium and the video region with none, so the test sees both
    // that a cancel keeps what is there and that it adds nothing.
    auto first = medium<Image>(ctx(), dir.path() + "first.png", QSize(320, 200));
    scene.attachChosenMedia(imageRegion, {first});
    ASSERT_NE(image->getMedia(), nullptr);
    struct Case {
        const char *name;
        ScreenItem *region;
        int treeMode; // the chooser's tree shows only the region's kind
    };
    const Case cases[] = {{"image region", imageRegion, MediaTree::ShowImages},
                          {"video region", videoRegion, MediaTree::ShowVideos}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays at -1 if the timer never meets a chooser, so the check below also notices that no
        // dialog opened.
        int shownMode = -1;
        // attachMedia() doesn't return while its modal dialog is open, so the dialog has to be
        // read and cancelled from a timer that runs in the dialog's own event loop. The timer must
        // be started before the call.
        QTimer cancel;
        cancel.setInterval(10);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            // The timer can fire before the chooser is the active modal widget; the cast then
            // gives null and the next tick, 10 ms later, tries again.
            if (auto *chooser = qobject_cast<MediaChooserDialog *>(QApplication::activeModalWidget())) {
                shownMode = chooser->dock()->mediaTree()->mode();
                chooser->buttonBox()->button(QDialogButtonBox::Cancel)->click();
            }
        });
        cancel.start();
        QSignalSpy count(&scene, &PlaylistScene::mediaCountChanged);
        scene.attachMedia(c.region);
        EXPECT_EQ(shownMode, c.treeMode);
        EXPECT_EQ(count.size(), 0);
    }
    ASSERT_NE(image->getMedia(), nullptr);
    EXPECT_EQ(image->getMedia()->id(), first->id());
    auto none = video->getMedia();
    EXPECT_TRUE(!none || none->isNull());
}

TEST_F(ScreenSceneTest, AFailedDownloadKeepsTheOldMedia)
{
    build();
    vktest::TempDir dir("vkscene");
    PlaylistScene scene;
    scene.setSceneRect(0, 0, 1920, 1080);
    auto *region = addRegion(scene, image, ImageItem::TYPE_ID, 1);
    // This medium is attached while the server works normally and is the state that the failed
    // attempt has to leave untouched.
    auto first = medium<Image>(ctx(), dir.path() + "small.png", QSize(320, 200));
    scene.attachChosenMedia(region, {first});
    ASSERT_EQ(region->mediaPixmap().size(), QSize(320, 200)); // smaller than the screen: unscaled

    // The empty path leaves the medium without a local file, so attaching it has to fetch the file
    // from the server.
    auto remote = medium<Image>(ctx(), std::string(), QSize());
    AnsweringSpy spy;
    // The fault is armed just before the attach and reset right after it, so neither the set-up
    // nor later transfers are affected.
    faultsvr::FaultControl().set("transferFile_i", 1);
    QSignalSpy count(&scene, &PlaylistScene::mediaCountChanged);
    scene.attachChosenMedia(region, {remote});
    faultsvr::FaultControl().reset();
    // One failure gives two messages: first the download's own, then a critical one. ASSERT is
    // used because the lines below index both boxes.
    ASSERT_EQ(spy.boxes.size(), 2u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_EQ(spy.boxes[0].text, "File couldn't be downloaded from the server. Please try again.");
    EXPECT_EQ(spy.boxes[1].title, "Error");
    EXPECT_EQ(spy.boxes[1].kind, UIPromptKind::Critical);
    ASSERT_NE(image->getMedia(), nullptr);
    // The failed attach must change nothing by halves: the item keeps the old medium, the region
    // keeps the old picture, and no count signal is sent.
    EXPECT_EQ(image->getMedia()->id(), first->id());
    EXPECT_EQ(region->mediaPixmap().size(), QSize(320, 200));
    EXPECT_EQ(count.size(), 0);
}

} // namespace
