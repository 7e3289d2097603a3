// The playlist editor: the panels it fills for each item kind and right,
// the pictures of its regions, saving with thumbnail and scaled copies
// through the save-and-commit call (also when the server fails), the quick
// save's lock, schedules and web add-ons of items, and the preview.
#include "../playlistfixture.h"

#include "editors/playlistdialog.h"
#include "editors/playlistitemlist.h"
#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"

#include "pallwick/kit/itoast.h"
#include "support/faultsvr/faultsvr.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <chrono>
#include <filesystem>

namespace {

using playlisttest::item;
using playlisttest::Pictures;
using playlisttest::ScriptedPlaylistDialog;
using screentest::addChild;
using screentest::AnsweringSpy;
using screentest::makePlaylist;

// Base for the tests below. A test builds its playlist with playlistWithRoot, hangs children under
// `root`, and only then constructs a ScriptedPlaylistDialog on it, because the dialog's regions
// and panels are checked right after construction. The derived fixtures add the signed-in user.
class PlaylistEditorTest : public ::testing::Test {
protected:
    // Armed faults and call counts outlive the FaultControl object that set them, as these
    // temporaries show. Resetting before and after a test keeps a fault that was armed but not
    // used up from hitting the next one, even when an ASSERT ended the test early.
    void SetUp() override { faultsvr::FaultControl().reset(); }
    void TearDown() override { faultsvr::FaultControl().reset(); }

    // Looked up on each call: the signIn members of the derived fixtures are constructed after
    // this base, so a value stored while the base is built would predate the sign-in.
    std::shared_ptr<IServiceCtx> ctx() const { return ClientContext::instance()->serviceCtx; }

    /// A named 1920 x 1080 playlist with a parallel root filling it.
    std::shared_ptr<Playlist> playlistWithRoot(const std::string &name)
    {
        // Replaces the fixture's `root`, so in tests that loop over cases the member belongs to
        // the playlist made last. Call this before addChild(root, ...), or the child lands in the
        // previous case's playlist.
        root = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
        root->setDurationMode(2);
        auto playlist = makePlaylist(ctx(), 1920, 1080, root);
        playlist->setIsTemplatePlaylist(false);
        playlist->setName(name);
        // At this point the playlist holds nothing but its root. Children added later are not
        // reached by this call. The group set here is what schedules and scaled copies are
        // compared with further down.
        playlist->setGroupOwnerIdRecursive(ClientContext::instance()->ownerGroupId(), nullptr);
        return playlist;
    }

    /// Makes `target`'s region the only selected one.
    static void select(PlaylistDialog &dialog, const std::shared_ptr<PlaylistItem> &target)
    {
        // Clearing first drops whatever was selected before, and passing null leaves the selection
        // empty. Tests use the null form to make the panels reload when the same item is selected
        // again. The target must already have a region in an open dialog.
        dialog.playlistScene()->clearSelection();
        if (target)
            ScreenDialog::regionOf(target)->setSelected(true);
    }

    template <class T>
    static T *child(PlaylistDialog &dialog, const char *name)
    {
        // Matches by type and object name, so a widget of another type counts as missing. ASSERT
        // macros need a void function, so a miss is recorded with EXPECT and null is returned.
        // Tests that expect a widget to be absent call findChild directly, since this helper would
        // report a failure.
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    /// The stored playlists named `name` with their items and copies.
    std::shared_ptr<PlaylistV> stored(const std::string &name)
    {
        // Fills a fresh PlaylistV by a read through the session, so the assertions look at what
        // was stored and not at the objects the editor holds. The scope reaches from the playlist
        // through its root and children to their scaled media. The name goes into the quoted
        // condition as it stands and therefore must not contain a double quote.
        auto playlists = PlaylistV::Create(ctx());
        ClientContext::instance()->readNode(
            ClientContext::instance()->session, playlists,
            IScope::Create(ctx(), "Playlist[Name==\"" + name +
                                      "\"]{PlaylistItem{NestedItem::ChildItem{MediaItem::MediaScaled}}}"));
        return playlists;
    }

    // Root of the playlist made last by playlistWithRoot, and null until that has been called.
    std::shared_ptr<ParallelItem> root;
    Pictures pictures;
};

class PlaylistEditorAdminTest : public PlaylistEditorTest {
protected:
    // As a fixture member this is built before SetUp and destroyed after TearDown, so both fault
    // resets run while it exists.
    rig::ClientSignIn signIn{"admin"};
};

class PlaylistEditorViewerTest : public PlaylistEditorTest {
protected:
    rig::ClientSignIn signIn{"viewer"};
};

// ------------------------------------------------------------------ panels

TEST_F(PlaylistEditorViewerTest, WithoutTimingRightsNoTimingControlIsOfferedForAnyKind)
{
    auto playlist = playlistWithRoot("viewer");
    // One item of each kind that shares the common panels. A ScheduleItem is not in the list; its
    // own panel is covered by the tests that sign in as admin.
    std::vector<std::shared_ptr<PlaylistItem>> kinds = {
        item<ImageItem>(ctx(), 0, 0, 100, 100),    item<VideoItem>(ctx(), 0, 0, 100, 100),
        item<TextItem>(ctx(), 0, 0, 100, 100),     item<WebItem>(ctx(), 0, 0, 100, 100),
        item<SequenceItem>(ctx(), 0, 0, 100, 100), item<ParallelItem>(ctx(), 0, 0, 100, 100),
    };
    for (size_t i = 0; i < kinds.size(); ++i)
        addChild(root, kinds[i], static_cast<short>(i));
    // The rights an administrator's editor left behind: the window is made
    // before its playlist's rights are read, and must not keep them.
    ClientContext *context = ClientContext::instance();
    context->layoutEditable = context->timingEditable = context->structureEditable = true;
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    // Shows that constructing the dialog recomputed the flag set to true just above. Without this
    // the checks below could pass or fail for the wrong reason.
    ASSERT_FALSE(context->timingEditable);
    // The separator must not exist at all, whereas the controls in `absent` must exist and be
    // hidden: child() reports a failure for a name it cannot find.
    EXPECT_TRUE(dialog.findChildren<QWidget *>("timingSeparator").empty());
    EXPECT_FALSE(dialog.itemList()->dragEnabled());
    // Both levels of the tree, the root item and the items nested in it, must offer no node
    // actions.
    for (const char *path : {"Playlist->PlaylistItem", "Playlist->PlaylistItem->NestedItem::ChildItem"})
        EXPECT_EQ(dialog.playlistTree()->scope()->findScopeItemByPath(path)->visibleNodeActions(), INA_NONE) << path;
    const char *const absent[] = {"beginsAfterLabel", "beginEdit",     "repeatLabel",        "repeatBox",
                                  "fixedDurationRadio", "syncDurationRadio", "endsWithLabel", "endChoice",
                                  "displayIndefinitely"};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        select(dialog, kinds[i]);
        // Confirms that the selection took effect. Otherwise the loop below would examine the
        // panels of the previous item, or of no item, and still pass.
        ASSERT_EQ(dialog.selectedRegion(), ScreenDialog::regionOf(kinds[i]));
        // isHidden reads the widget's own flag. The dialog is never shown here, so isVisible would
        // be false for every widget and prove nothing.
        for (const char *name : absent)
            EXPECT_TRUE(child<QWidget>(dialog, name)->isHidden()) << name;
    }
}

TEST_F(PlaylistEditorAdminTest, PanelsFollowTheSelectedItem)
{
    auto playlist = playlistWithRoot("panels");
    auto schedule = item<ScheduleItem>(ctx(), 0, 0, 960, 540);
    schedule->setDurationMode(4);
    addChild(root, schedule, 0);
    auto inSchedule = item<ImageItem>(ctx(), 0, 0, 100, 100);
    addChild(schedule, inSchedule, 0);
    auto video = item<VideoItem>(ctx(), 960, 0, 960, 540);
    // A count of -1 is the stored form of endless repetition, which the checks on the video's
    // panel rely on.
    video->setRepeatCount(-1);
    addChild(root, video, 1);
    auto image = item<ImageItem>(ctx(), 0, 540, 960, 540);
    addChild(root, image, 2);
    // The schedule item ends with an item that is not one of its children.
    schedule->getEndSyncRefAssoc()->Attach(image, nullptr);
    ScriptedPlaylistDialog dialog(playlist, nullptr);

    select(dialog, schedule);
    auto *active = child<QComboBox>(dialog, "activeItemList");
    // The end reference points at `image`, which is not a child of the schedule item, so the list
    // falls back to "Inactive". Its two entries are that one and the single child; the foreign
    // item must not be added as a third.
    EXPECT_EQ(active->currentText(), "Inactive");
    EXPECT_EQ(active->count(), 2);
    EXPECT_EQ(active->itemText(1), "Image " + QString::number(inSchedule->id()));
    // For a schedule item the timing panel gives way to the schedule item's own panel.
    EXPECT_TRUE(dialog.timingBox()->isHidden());
    EXPECT_FALSE(dialog.scheduleItemBox()->isHidden());

    select(dialog, inSchedule);
    // The move buttons depend on the parent: a child of a schedule item has none, while `image`, a
    // child of the parallel root, gets them.
    EXPECT_TRUE(child<QPushButton>(dialog, "moveUpButton")->isHidden());
    EXPECT_TRUE(child<QPushButton>(dialog, "moveDownButton")->isHidden());
    select(dialog, image);
    EXPECT_FALSE(child<QPushButton>(dialog, "moveUpButton")->isHidden());
    EXPECT_FALSE(child<QPushButton>(dialog, "moveDownButton")->isHidden());

    select(dialog, video);
    // With -1 the check box carries the state and the number field disappears, as there is no
    // count to show.
    EXPECT_TRUE(child<QCheckBox>(dialog, "repeatIndefinitely")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "repeatIndefinitely")->isHidden());
    EXPECT_TRUE(child<QSpinBox>(dialog, "repeatBox")->isHidden());
    EXPECT_TRUE(child<QRadioButton>(dialog, "cropRadio")->isHidden());
    // Filling the panel must not write back to the item. A change signal from the spin box during
    // loading could replace -1 with some valid count.
    EXPECT_EQ(video->getRepeatCount(), -1);

    // With nothing selected the timing panel stays in place but disabled, and the media field no
    // longer shows anything from an earlier item.
    select(dialog, nullptr);
    EXPECT_FALSE(dialog.timingBox()->isHidden());
    EXPECT_FALSE(dialog.timingBox()->isEnabled());
    EXPECT_EQ(child<QLineEdit>(dialog, "attachedMediaField")->text(), "None");
}

TEST_F(PlaylistEditorAdminTest, RegionPicturesAreScaledDownToTheScreenOnly)
{
    struct Case {
        const char *name;
        QSize picture;
        QSize expected;
    };
    // The first picture is halved in both directions, 3840 x 2160 to 1920 x 1080. The second
    // already fits and must keep its 1280 x 720 instead of being enlarged to the region.
    const Case cases[] = {
        {"larger than the screen", {3840, 2160}, {1920, 1080}},
        {"smaller than the screen", {1280, 720}, {1280, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto playlist = playlistWithRoot(c.name);
        auto image = item<ImageItem>(ctx(), 0, 0, 1920, 1080);
        addChild(root, image, 0);
        const std::string path = pictures.draw(c.picture.width(), c.picture.height(), Qt::red, "region.png");
        Pictures::attach(image, Pictures::media(ctx(), c.picture.width(), c.picture.height(), path, "region.png"));
        // Made before the dialog because pictures are loaded in the dialog's constructor, and a
        // message box raised there would otherwise go unrecorded.
        AnsweringSpy spy;
        ScriptedPlaylistDialog dialog(playlist, nullptr);
        auto *region = dynamic_cast<PlaylistScreenItem *>(ScreenDialog::regionOf(image));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->mediaPixmap().size(), c.expected);
        EXPECT_TRUE(spy.boxes.empty());
    }
}

// Lives outside the fixture because the hook is a free function. It keeps its value between tests,
// so the test that uses it sets it to zero first.
int g_contentPauses = 0;

void countContentPause(std::chrono::milliseconds)
{
    // Counts the call and ignores the duration, so no time is spent waiting.
    ++g_contentPauses;
}

TEST_F(PlaylistEditorAdminTest, OpeningAndQuittingNeverReadTheFilesAndStillSeeAChangedFile)
{
    // The editor tells a changed playlist from an unchanged one by its
    // graph; the files of the graph go in by their records, never by their
    // contents (each content costs the sender's pause and a copy).
    g_contentPauses = 0;
    FwFileInfo::setPauseFunction(&countContentPause);
    struct Restore {
        // Takes the hook out again even if an ASSERT leaves the test early. It is declared before
        // the dialog and is thus destroyed after it, so the hook stays in place for the dialog's
        // whole life.
        ~Restore() { FwFileInfo::setPauseFunction(nullptr); }
    } restore;
    auto playlist = playlistWithRoot("files at hand");
    std::vector<std::shared_ptr<Media>> media;
    // Three pictures with different names. The media objects are kept because the second one gets
    // another file later on.
    for (int i = 0; i < 3; ++i) {
        auto image = item<ImageItem>(ctx(), 0, 0, 1920, 1080);
        addChild(root, image, i);
        const std::string name = "at hand " + std::to_string(i) + ".png";
        media.push_back(Pictures::media(ctx(), 64, 36, pictures.draw(64, 36, Qt::blue, name), name));
        Pictures::attach(image, media.back());
    }
    AnsweringSpy spy(false);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    dialog.show();
    // Opening and showing the editor must not count as an edit, so leaving it asks nothing. The
    // dialog object stays alive and is rejected a second time below.
    dialog.reject();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(g_contentPauses, 0);

    // Another file of the same name for one picture is a change.
    auto other = IFileInfo::Create();
    other->setFilePath(pictures.draw(64, 36, Qt::green, "other.png"), false);
    // The new file keeps the old name and the same 64 x 36 size. A comparison by name alone would
    // miss the change.
    other->setFileName(media[1]->getMediaFile()->fileName());
    media[1]->setMediaFile(other);
    dialog.reject();
    // One box in total, since the first reject added none. The count of pauses must still be zero:
    // the change was noticed without reading either picture.
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Quit");
    EXPECT_EQ(g_contentPauses, 0);
    // The records go back as they were.
    for (const auto &m : media)
        EXPECT_TRUE(m->getMediaFile()->serializeWithFile());
}

TEST_F(PlaylistEditorAdminTest, AFailedPictureFetchIsShownAndTheEditorOpensWithoutIt)
{
    auto playlist = playlistWithRoot("fetch");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    addChild(root, image, 0);
    // The media has no local path, so the editor has to fetch the picture from the server to show
    // it.
    Pictures::attach(image, Pictures::media(ctx(), 640, 480, std::string(), "remote.png"));
    AnsweringSpy spy;
    // Has to be armed before the dialog is constructed, because the fetch takes place in the
    // constructor. The spy must exist by then for the same reason.
    faultsvr::FaultControl().set("transferFile_i", 1);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    ASSERT_GE(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    // The item keeps its region, only without a picture, and the root has one too: a failed fetch
    // must not stop the scene from being built.
    auto *region = dynamic_cast<PlaylistScreenItem *>(ScreenDialog::regionOf(image));
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->mediaPixmap().isNull());
    EXPECT_NE(ScreenDialog::regionOf(root), nullptr);
}

TEST_F(PlaylistEditorAdminTest, FillModeRadioShowsAndWritesTheStoredMode)
{
    auto playlist = playlistWithRoot("fill");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    addChild(root, image, 0);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    struct Case {
        short stored;
        const char *shown;
    };
    // Values without a radio button of their own, here 0 and 7, are shown as fit, although fit
    // itself is written as 1.
    for (const Case &c : {Case{0, "fitRadio"}, Case{2, "stretchRadio"}, Case{3, "cropRadio"}, Case{7, "fitRadio"}}) {
        SCOPED_TRACE(c.stored);
        image->setFillMode(c.stored);
        // Setting the mode on the item does not go through the panel. Deselecting first makes the
        // next selection load it again.
        select(dialog, nullptr);
        select(dialog, image);
        EXPECT_TRUE(child<QRadioButton>(dialog, c.shown)->isChecked());
    }
    // After the last case the item stores 7 and fitRadio is already checked. Clicking a checked
    // radio button emits clicked but not toggled, so the mode must be written on the click; the 7
    // then becomes a proper 1.
    child<QRadioButton>(dialog, "fitRadio")->click();
    EXPECT_EQ(image->getFillMode(), 1);
}

TEST_F(PlaylistEditorAdminTest, WebAddOnIsAttachedOnlyWhenChosenAndDetachedAgain)
{
    auto playlist = playlistWithRoot("web");
    auto web = item<WebItem>(ctx(), 0, 0, 960, 540);
    addChild(root, web, 0);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    select(dialog, web);
    auto *link = child<QLineEdit>(dialog, "linkEdit");
    auto *name = child<QLineEdit>(dialog, "addonName");

    // `addon` is what the scripted chooser hands back. Accepting with null must neither attach an
    // empty add-on nor lock the link field.
    dialog.addon = nullptr; // accepted with nothing chosen
    dialog.selectWebAddon();
    EXPECT_TRUE(web->getWebAddOn()->isNull());
    EXPECT_TRUE(link->isEnabled());

    auto addon = WebAddOn::Create(ctx());
    addon->setFile(IFileInfo::Create("clock.zip", std::string()));
    dialog.addon = addon;
    dialog.selectWebAddon();
    // A web item shows either a link or an add-on, so attaching one fills the name field and
    // disables the link field.
    ASSERT_FALSE(web->getWebAddOn()->isNull());
    EXPECT_EQ(name->text(), "clock.zip");
    EXPECT_FALSE(link->isEnabled());

    dialog.detachWebAddon();
    // Detaching has to undo all three effects: the association, the shown name and the locked link
    // field.
    EXPECT_TRUE(web->getWebAddOn()->isNull());
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(link->isEnabled());
}

TEST_F(PlaylistEditorAdminTest, WebPanelIsMadeWhenAWebItemIsFirstSelectedInItsPlaceInTheTabOrder)
{
    auto playlist = playlistWithRoot("web panel");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    auto web = item<WebItem>(ctx(), 960, 0, 960, 540);
    addChild(root, image, 0);
    addChild(root, web, 1);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    // Uses findChild directly because child() would record the expected absence as a failure.
    // Selecting an image afterwards must not create the web fields either.
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("linkEdit")), nullptr);
    select(dialog, image);
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("linkEdit")), nullptr);

    // Set while the panel does not exist yet, so the text checked below can only come from filling
    // the panel as it is created.
    web->setLink("https://example.org/");
    select(dialog, web);
    auto *link = child<QLineEdit>(dialog, "linkEdit");
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->isHidden());
    EXPECT_FALSE(dialog.webBox()->isHidden());
    EXPECT_EQ(link->text(), "https://example.org/");
    EXPECT_TRUE(child<QWidget>(dialog, "webDataPanel")->isHidden());

    // Tab goes from the schedule button through the web fields to Play, as
    // when the panel was made with the editor.
    auto nextTabStop = [](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        // Checks the focus policy alone, not visibility, so hidden fields are listed as well.
        // Coming back to the starting widget ends the walk if there is no other tab stop.
        while (next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    QWidget *stop = child<QPushButton>(dialog, "setScheduleButton");
    QStringList order;
    // Nine steps lead from the schedule button to playButton. dataEdit is among the stops although
    // its panel is hidden. The name qt_spinbox_lineedit belongs to the line edit that Qt itself
    // places inside a spin box.
    for (int i = 0; i < 9 && stop; ++i) {
        stop = nextTabStop(stop);
        order << stop->objectName();
    }
    EXPECT_EQ(order.join(' ').toStdString(), "linkEdit addonName selectAddonButton detachAddonButton scaleBox "
                                             "qt_spinbox_lineedit webToggle dataEdit playButton");
}

TEST_F(PlaylistEditorAdminTest, TheOpenedEditorShowsItsTimingPanelDisabledAndNoItemPanel)
{
    auto playlist = playlistWithRoot("timing at open");
    addChild(root, item<ImageItem>(ctx(), 0, 0, 960, 540), 0);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    // isVisible is true only if all parents are shown too, so the dialog must be shown before the
    // checks on it mean anything.
    dialog.show();
    EXPECT_TRUE(dialog.timingBox()->isVisible());
    EXPECT_FALSE(dialog.timingBox()->isEnabled());
    EXPECT_TRUE(dialog.scheduleBox()->isHidden());
    // The group boxes exist from the start, even where their contents are made later, so the
    // accessors can be used before any item is selected.
    for (QGroupBox *box : {dialog.mediaBox(), dialog.webBox(), dialog.textBox(), dialog.scheduleItemBox()})
        EXPECT_FALSE(box->isVisible()) << box->objectName().toStdString();
}

TEST_F(PlaylistEditorAdminTest, MediaAndScheduleItemPanelsAreMadeWhenFirstNeededInTheirPlaceInTheTabOrder)
{
    auto playlist = playlistWithRoot("lazy panels");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    // Set before the media panel exists. Seeing stretchRadio checked later proves that a newly
    // made panel takes over the item's mode and does not start with a default.
    image->setFillMode(2);
    addChild(root, image, 0);
    auto schedule = item<ScheduleItem>(ctx(), 960, 0, 960, 540);
    addChild(root, schedule, 1);
    auto inSchedule = item<TextItem>(ctx(), 0, 0, 100, 100);
    addChild(schedule, inSchedule, 0);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("attachedMediaField")), nullptr);
    EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("activeItemList")), nullptr);

    select(dialog, image);
    EXPECT_FALSE(dialog.mediaBox()->isHidden());
    EXPECT_FALSE(child<QLineEdit>(dialog, "attachedMediaField")->isHidden());
    EXPECT_EQ(child<QLineEdit>(dialog, "attachedMediaField")->text(), "None");
    EXPECT_TRUE(child<QRadioButton>(dialog, "stretchRadio")->isChecked());
    // Panels are made one by one: selecting an image makes the media fields and leaves the
    // active-item list unmade.
    EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("activeItemList")), nullptr);

    select(dialog, schedule);
    EXPECT_TRUE(dialog.mediaBox()->isHidden());
    EXPECT_FALSE(dialog.scheduleItemBox()->isHidden());
    auto *active = child<QComboBox>(dialog, "activeItemList");
    EXPECT_FALSE(active->isHidden());
    // "Inactive" and the one child, as the list is filled when it is made.
    EXPECT_EQ(active->count(), 2);
    EXPECT_FALSE(child<QLabel>(dialog, "scheduleEndsAfter")->text().isEmpty());

    // Tab goes from the dialog's buttons through the media fields, the
    // timing fields and the active-item list to the schedule button, as
    // when the panels were made with the editor.
    auto nextTabStop = [](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    QWidget *stop = child<QPushButton>(dialog, "okButton");
    QStringList order;
    // The expected walk takes 24 steps. The limit of 40 leaves room for additional stops and still
    // ends the loop if the schedule button has dropped out of the chain.
    for (int i = 0; i < 40 && stop && stop->objectName() != QLatin1String("setScheduleButton"); ++i) {
        stop = nextTabStop(stop);
        order << stop->objectName();
    }
    // Panels made late are appended to the end of Qt's focus chain unless they are moved, which is
    // what this list guards against. The three qt_spinbox_lineedit entries follow beginEdit,
    // durationEdit and repeatBox. Fields added to these panels have to be added here in tab order.
    EXPECT_EQ(order.join(' ').toStdString(),
              "cancelButton saveButton attachedMediaField attachMediaButton fitRadio stretchRadio cropRadio "
              "beginEdit qt_spinbox_lineedit fixedBeginRadio syncBeginRadio beginSelectButton durationEdit "
              "qt_spinbox_lineedit fixedDurationRadio syncDurationRadio endChoice endSelectButton repeatBox "
              "qt_spinbox_lineedit displayIndefinitely repeatIndefinitely activeItemList setScheduleButton");
}

// ------------------------------------------------------------------ schedules

TEST_F(PlaylistEditorAdminTest, SetScheduleEditsTheItemsOrTheChildLinksScheduleOnlyWhenAccepted)
{
    auto playlist = playlistWithRoot("schedules");
    auto schedule = item<ScheduleItem>(ctx(), 0, 0, 960, 540);
    schedule->setDurationMode(4);
    addChild(root, schedule, 0);
    auto inSchedule = item<TextItem>(ctx(), 0, 0, 100, 100);
    addChild(schedule, inSchedule, 0);
    ScriptedPlaylistDialog dialog(playlist, nullptr);

    // Treats a null pointer and an object that reports isNull alike, so the checks below need only
    // compare with nullptr.
    auto itemSchedule = [&](const std::shared_ptr<PlaylistItem> &target) {
        auto s = target->getSchedule();
        return s && !s->isNull() ? s : nullptr;
    };
    auto linkSchedule = [&] {
        // The schedule of a schedule item's child sits on the association between the two, not on
        // the child itself.
        auto s = schedule->getChildItemAssocV()->at(0)->getItemSchedule();
        return s && !s->isNull() ? s : nullptr;
    };

    // The schedule dialog is opened and declined. The counter proves that it really appeared; the
    // item must be left without even an empty schedule.
    dialog.scheduleAccepted = false;
    select(dialog, root);
    dialog.openScheduleDialog();
    EXPECT_EQ(dialog.scheduleDialogs, 1);
    EXPECT_EQ(itemSchedule(root), nullptr);

    dialog.scheduleAccepted = true;
    dialog.openScheduleDialog();
    ASSERT_NE(itemSchedule(root), nullptr);
    // The scripted dialog adds one event for each accepted edit. The new schedule must also take
    // over the playlist's group.
    EXPECT_EQ(itemSchedule(root)->getEventV()->size(), 1u);
    EXPECT_EQ(itemSchedule(root)->groupOwnerId(), playlist->groupOwnerId());

    select(dialog, inSchedule);
    dialog.openScheduleDialog();
    // The child's own schedule stays unset. Written there, the edit would bypass the link that the
    // schedule item uses to choose among its children.
    EXPECT_EQ(itemSchedule(inSchedule), nullptr);
    ASSERT_NE(linkSchedule(), nullptr);
    EXPECT_EQ(linkSchedule()->getEventV()->size(), 1u);

    // A second accepted edit works on a copy that replaces the first.
    dialog.openScheduleDialog();
    // Two events mean that the copy started from the stored schedule: one carried over and one
    // added. An edit that began with an empty schedule would give 1.
    EXPECT_EQ(linkSchedule()->getEventV()->size(), 2u);
}

// ------------------------------------------------------------------ saving

TEST_F(PlaylistEditorAdminTest, AnEmptyNameWritesNothingAndKeepsTheEditorOpen)
{
    auto playlist = playlistWithRoot("unnamed");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    addChild(root, image, 0);
    // Larger than the region, so a save that got as far as the scaled copies would leave one on
    // the item.
    const std::string path = pictures.draw(3840, 2160, Qt::red, "big.png");
    Pictures::attach(image, Pictures::media(ctx(), 3840, 2160, path, "big.png"));
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    dialog.nameEdit()->clear();
    AnsweringSpy spy;
    faultsvr::FaultControl faults;
    // Reset after the dialog was opened, so the counts cover the calls made by accept alone.
    faults.reset();
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.accept();
    // accept must return without closing the dialog, so the user can still enter a name.
    EXPECT_EQ(finished.size(), 0);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("Missing playlist name")) << spy.boxes[0].text.toStdString();
    EXPECT_EQ(faults.count("saveNode_i"), 0);
    EXPECT_EQ(faults.count("commitSession_i"), 0);
    // The failed attempt ends in a rollback even though nothing had been written.
    EXPECT_GE(faults.count("rollbackSession_i"), 1);
    // The playlist must come out as it went in: no scaled copy, no thumbnail and no icon from the
    // abandoned save.
    EXPECT_TRUE(image->getMediaScaled()->isNull());
    EXPECT_TRUE(dialog.thumbnailPath().isEmpty());
    EXPECT_EQ(playlist->getIcon(), nullptr);
    // A wait cursor set for the save has to be removed on the failure path too, or the application
    // would keep it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PlaylistEditorAdminTest, AFailedSaveIsShownAndASecondSaveStoresEverythingOnce)
{
    struct Case {
        const char *name;
        const char *operation;
        int kind;
        const char *message; // a part of the box's text
    };
    const Case cases[] = {
        {"save lost", "saveNode_i", 9, "Connection to server was lost, please try again."},
        {"save refused", "saveNode_i", 0, "saveNode_i"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own name, so stored(name) cannot pick up the playlist saved by the
        // case before.
        const std::string name = std::string("failing ") + c.name;
        auto playlist = playlistWithRoot(name);
        auto image = item<ImageItem>(ctx(), 0, 0, 1920, 1080);
        image->setFillMode(1);
        addChild(root, image, 0);
        const std::string path = pictures.draw(3840, 2160, Qt::red, "failing.png");
        Pictures::attach(image, Pictures::media(ctx(), 3840, 2160, path, "failing.png"));
        ScriptedPlaylistDialog dialog(playlist, nullptr);
        AnsweringSpy spy;
        faultsvr::FaultControl faults;
        // The fault is good for one call. The first save fails and the second, on the same dialog,
        // goes through without any reset.
        faults.set(c.operation, 1, c.kind);
        EXPECT_FALSE(dialog.save());
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        if (c.kind == 9) {
            EXPECT_EQ(spy.boxes[0].text, c.message);
        }
        // The library copy may appear only after a successful save; before that it would show
        // something that was never stored.
        EXPECT_EQ(dialog.libraryCopy(), nullptr);
        if (std::string(c.operation) == "saveNode_i") {
            EXPECT_EQ(stored(name)->size(), 0u);
        }

        // Drops the box of the failed save, so the next check speaks for the second save alone.
        spy.boxes.clear();
        ASSERT_TRUE(dialog.save());
        EXPECT_TRUE(spy.boxes.empty());
        auto back = stored(name);
        ASSERT_EQ(back->size(), 1u);
        ASSERT_NE(back->at(0)->getIcon(), nullptr);
        EXPECT_EQ(back->at(0)->getIcon()->fileName(), "Playlist.png");
        auto storedRoot = back->at(0)->getPlaylistItem();
        // Exactly one child: the retry must not add a second copy of anything the first attempt
        // had prepared. The items come back as their base type, so the node is wrapped in
        // NestedItem or MediaItem to reach the members of those types.
        ASSERT_EQ(NestedItem(storedRoot->getNode$()).getChildItemV()->size(), 1u);
        auto storedImage = NestedItem(storedRoot->getNode$()).getChildItemV()->at(0);
        auto copy = MediaItem(storedImage->getNode$()).getMediaScaled();
        ASSERT_FALSE(copy->isNull());
        // The picture of 3840 x 2160 is fitted into the region of 1920 x 1080, which shows that
        // the scaled copy was stored along with the playlist.
        EXPECT_EQ(QSize(copy->getWidth(), copy->getHeight()), QSize(1920, 1080));
        ASSERT_NE(dialog.libraryCopy(), nullptr);
        EXPECT_EQ(dialog.libraryCopy()->id(), playlist->id());
    }
}

TEST_F(PlaylistEditorAdminTest, TheFirstQuickSaveOfANewPlaylistTakesItsLockOnce)
{
    auto playlist = playlistWithRoot("quick");
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    AnsweringSpy spy;
    faultsvr::FaultControl faults;
    // Clears the counts once, before the loop and not in each round. The lock count of 1 in round
    // two therefore means that the second save took no further lock.
    faults.reset();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        dialog.quick_save();
        EXPECT_TRUE(spy.boxes.empty());
        EXPECT_EQ(faults.count("lockObject_i"), 1);
        // Every quick save shows the editor's one toast again.
        auto toasts = dialog.findChildren<IToast *>("savedToast");
        // Reusing one toast keeps repeated saves from piling up widgets under the dialog.
        ASSERT_EQ(toasts.size(), 1);
        const auto labels = toasts.back()->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [](QLabel *l) { return l->text() == "Playlist was saved successfully."; }));
    }
    // Two quick saves must update one stored playlist and not create a second.
    EXPECT_EQ(stored("quick")->size(), 1u);
}

TEST_F(PlaylistEditorAdminTest, TheLibraryCopyIsClonedOnTheFirstSaveThenSynchronized)
{
    auto playlist = playlistWithRoot("copy one");
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    AnsweringSpy spy;
    ASSERT_TRUE(dialog.save());
    auto copy = dialog.libraryCopy();
    ASSERT_NE(copy, nullptr);
    // A separate node: later edits in the editor must not show through in the copy before they are
    // saved.
    EXPECT_NE(copy->getNode$(), playlist->getNode$());
    dialog.nameEdit()->setText("copy two");
    ASSERT_TRUE(dialog.save());
    // The pointer stays the same and only the contents are brought up to date, so whoever holds
    // the copy from the first save sees the new name.
    EXPECT_EQ(dialog.libraryCopy(), copy);
    EXPECT_EQ(copy->getName(), "copy two");
}

// ------------------------------------------------------------------ scaled copies

class ScaledCopyTest : public PlaylistEditorAdminTest {
protected:
    /// An image item of the region size with a picture of the media size.
    std::shared_ptr<ImageItem> imageIn(const std::shared_ptr<Playlist> &, QSize region, QSize mediaSize, short fill,
                                       const std::string &name)
    {
        auto image = item<ImageItem>(ctx(), 0, 0, region.width(), region.height());
        image->setFillMode(fill);
        // The number of children so far serves as the position, which places each new item last.
        addChild(root, image, static_cast<short>(NestedItem(root->getNode$()).getChildItemV()->size()));
        // A media size of 0 x 0 is passed on to the media record, but the file itself needs at
        // least one pixel to be drawn.
        const int w = std::max(1, mediaSize.width()), h = std::max(1, mediaSize.height());
        const std::string path = pictures.draw(w, h, Qt::blue, name);
        Pictures::attach(image, Pictures::media(ctx(), mediaSize.width(), mediaSize.height(), path, name));
        return image;
    }
    static std::shared_ptr<Media> copyOf(const std::shared_ptr<ImageItem> &image)
    {
        // Returns nullptr both for a missing pointer and for an object that reports isNull.
        auto copy = image->getMediaScaled();
        return copy && !copy->isNull() ? copy : nullptr;
    }
};

TEST_F(ScaledCopyTest, CopiesAreScaledIntoTheirRegionsOrReferToTheMediasFile)
{
    struct Case {
        const char *name;
        QSize region, media;
        short fill;
        QSize copy;
        bool ownFile; // the copy refers to the media's own file
    };
    // For 4000 x 3000 in 1920 x 1080 the factors are 0.48 for the width and 0.36 for the height.
    // Fit takes the smaller, giving 1440 x 1080; crop takes the larger, giving 1920 x 1440 with
    // 360 rows beyond the region. In the last three cases there is nothing to shrink or no usable
    // size, so the copy keeps the media's size and file.
    const Case cases[] = {
        {"fit, same aspect", {1920, 1080}, {3840, 2160}, 1, {1920, 1080}, false},
        {"fit, taller picture", {1920, 1080}, {4000, 3000}, 1, {1440, 1080}, false},
        {"crop covers the region", {1920, 1080}, {4000, 3000}, 3, {1920, 1440}, false},
        {"not larger", {1920, 1080}, {800, 600}, 1, {800, 600}, true},
        {"media without size", {1920, 1080}, {0, 0}, 1, {0, 0}, true},
        {"region without height", {1920, 0}, {3840, 2160}, 1, {3840, 2160}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto playlist = playlistWithRoot(c.name);
        auto image = imageIn(playlist, c.region, c.media, c.fill, "picture.png");
        AnsweringSpy spy;
        ScriptedPlaylistDialog dialog(playlist, nullptr);
        // Called directly, so the copies are tested without a save.
        dialog.updateScaledCopies();
        auto copy = copyOf(image);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(QSize(copy->getWidth(), copy->getHeight()), c.copy);
        // The name ends in .jpg in every case, even where the copy refers to the original PNG.
        // Which file is used can be told from the path alone.
        EXPECT_EQ(copy->getMediaFile()->fileName(), "picture.jpg");
        const std::string source = image->getMedia()->getMediaFile()->filePath();
        const std::string written = copy->getMediaFile()->filePath();
        if (c.ownFile) {
            EXPECT_EQ(written, source);
        } else {
            EXPECT_NE(written, source);
            // Loads the written file to check its real pixel size; the width and height compared
            // above are only what the record claims.
            const QImage back(QString::fromStdString(written));
            EXPECT_EQ(back.size(), c.copy);
        }
        EXPECT_EQ(copy->groupOwnerId(), playlist->groupOwnerId());
    }
}

TEST_F(ScaledCopyTest, AnUndecodablePictureGivesACopyOfTheMediasOwnFile)
{
    auto playlist = playlistWithRoot("undecodable");
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    addChild(root, image, 0);
    const std::string path = pictures.dir() + "broken.png";
    {
        // The inner block closes the file, so its contents are on disk before the dialog reads it.
        QFile broken(QString::fromStdString(path));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    // The record claims 3840 x 2160, which is larger than the region, so scaling is attempted and
    // fails only when the picture is decoded.
    Pictures::attach(image, Pictures::media(ctx(), 3840, 2160, path, "broken.png"));
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    dialog.updateScaledCopies();
    auto copy = copyOf(image);
    ASSERT_NE(copy, nullptr);
    // The fallback takes the media's path and full size together. Recording the scaled size here
    // would describe a file that was never written.
    EXPECT_EQ(copy->getMediaFile()->filePath(), path);
    EXPECT_EQ(QSize(copy->getWidth(), copy->getHeight()), QSize(3840, 2160));
    // The failed attempt must not leave an output file behind in the temporary directory.
    EXPECT_FALSE(std::filesystem::exists(ctx()->tmpDir() + "broken.jpg"));
}

TEST_F(ScaledCopyTest, CurrentCopiesAreKeptAndStaleOnesRebuiltInPlace)
{
    auto playlist = playlistWithRoot("current");
    // A region less wide than the picture's aspect: the copy's width is
    // compared.
    auto image = imageIn(playlist, {1920, 1200}, {3840, 2160}, 1, "current.png");
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    dialog.updateScaledCopies();
    auto copy = copyOf(image);
    ASSERT_NE(copy, nullptr);
    const std::string first = copy->getMediaFile()->filePath();

    struct Step {
        const char *name;
        std::function<void()> change;
        bool rebuilt;
    };
    // The steps build on each other, as every change stays in effect. At width 1600 the existing
    // copy of 1920 is more than enough. 1921 lies within the tolerance of one pixel, 1922 does
    // not. In the last step the region stays at 1922 and the new picture has the old size, so
    // nothing but the exchanged media can cause the rebuild.
    const Step steps[] = {
        {"unchanged", [] {}, false},
        {"region narrowed", [&] { image->setWidth(1600); }, false},
        {"widened by 1 px over the copy", [&] { image->setWidth(1921); }, false},
        {"widened by 2 px over the copy", [&] { image->setWidth(1922); }, true},
        {"media replaced",
         [&] {
             // The old media is detached first, so that the item refers to just one when the new
             // one is attached.
             image->getMediaAssoc()->Detach();
             const std::string path = pictures.draw(3840, 2160, Qt::green, "other.png");
             Pictures::attach(image, Pictures::media(ctx(), 3840, 2160, path, "other.png"));
         },
         true},
    };
    std::string before = first;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        dialog.updateScaledCopies();
        auto now = copyOf(image);
        ASSERT_NE(now, nullptr);
        // Nodes are compared because the wrapper returned by the getter need not be the same
        // object. Updating in place keeps the stored copy's identity.
        EXPECT_EQ(now->getNode$(), copy->getNode$()); // the same Image object
        const std::string after = now->getMediaFile()->filePath();
        // A rebuild is recognized by its new path, which requires that a rebuilt copy is never
        // written over the file of the one it replaces.
        EXPECT_EQ(after != before, s.rebuilt) << before << " -> " << after;
        before = after;
    }

    // Without media there is nothing to copy, so the scaled copy must go as well.
    image->getMediaAssoc()->Detach();
    dialog.updateScaledCopies();
    EXPECT_EQ(copyOf(image), nullptr);
}

TEST_F(ScaledCopyTest, AStoredPlaylistSavedTwiceRebuildsItsCopiesOnce)
{
    auto playlist = playlistWithRoot("reopened");
    auto image = imageIn(playlist, {1920, 1080}, {3840, 2160}, 1, "reopened.png");
    AnsweringSpy spy;
    {
        // This first editor is destroyed at the end of the block, so the second one starts with
        // nothing remembered in a dialog.
        ScriptedPlaylistDialog dialog(playlist, nullptr);
        ASSERT_TRUE(dialog.save());
    }
    // What a reopened playlist holds: the stored copy, without the memory
    // of which media it was made from.
    auto copy = copyOf(image);
    ASSERT_NE(copy, nullptr);
    // The copy's user data holds that memory. Emptying it leaves a copy of the right size whose
    // origin cannot be confirmed.
    copy->setUserData(IVariantEx());
    const std::string stored = copy->getMediaFile()->filePath();
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    ASSERT_TRUE(dialog.save());
    const std::string rebuilt = copyOf(image)->getMediaFile()->filePath();
    // An unknown origin forces one rebuild, which also records the media again. The second save
    // can therefore keep the file.
    EXPECT_NE(rebuilt, stored);
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(copyOf(image)->getMediaFile()->filePath(), rebuilt);
    EXPECT_TRUE(spy.boxes.empty());
}

// ------------------------------------------------------------------ preview

class PlaylistPreviewTest : public PlaylistEditorAdminTest {
protected:
    void SetUp() override
    {
        // The base version resets the faults and has to be called explicitly, since this override
        // replaces it.
        PlaylistEditorAdminTest::SetUp();
        // Removes what an earlier preview wrote, so files found afterwards come from the test
        // itself. Removing a file that does not exist is not an error.
        for (const char *component : PlaylistDialog::kComponents)
            std::filesystem::remove(ctx()->tmpDir() + component);
        std::filesystem::remove(ctx()->tmpDir() + "Playlist.qml");
    }
    /// A schedule with `events` events.
    std::shared_ptr<Schedule> scheduleWith(int events)
    {
        auto schedule = Schedule::Create(ctx());
        for (int i = 0; i < events; ++i)
            schedule->getEventAssocV()->Attach(Event::Create(ctx()));
        return schedule;
    }
};

TEST_F(PlaylistPreviewTest, AMomentIsAskedOnlyForPlaylistsThatUseSchedules)
{
    struct Case {
        const char *name;
        // Receives the text item already placed under the root. The lambdas are created before any
        // playlist exists, but they capture `this` and so read `root` when they are called, after
        // playlistWithRoot has set it.
        std::function<void(const std::shared_ptr<PlaylistItem> &)> build;
        bool scheduled;
    };
    const Case cases[] = {
        {"no schedules", [](const std::shared_ptr<PlaylistItem> &) {}, false},
        {"schedule without events",
         [this](const std::shared_ptr<PlaylistItem> &child) {
             // A schedule without events restricts nothing, so it must not make the preview ask
             // for a moment.
             child->getScheduleAssoc()->Attach(scheduleWith(0), nullptr);
         },
         false},
        {"schedule with an event",
         [this](const std::shared_ptr<PlaylistItem> &child) {
             child->getScheduleAssoc()->Attach(scheduleWith(1), nullptr);
         },
         true},
        {"child of a schedule item",
         [this](const std::shared_ptr<PlaylistItem> &) {
             // No Schedule object is involved here. Being the child of a schedule item is enough,
             // as what plays then depends on the time.
             auto schedule = item<ScheduleItem>(ctx(), 0, 0, 100, 100);
             schedule->setDurationMode(4);
             addChild(root, schedule, 1);
             addChild(schedule, item<TextItem>(ctx(), 0, 0, 10, 10), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto playlist = playlistWithRoot(c.name);
        auto text = item<TextItem>(ctx(), 0, 0, 960, 540);
        addChild(root, text, 0);
        c.build(text);
        EXPECT_EQ(PlaylistDialog::usesSchedules(playlist), c.scheduled);
        ScriptedPlaylistDialog dialog(playlist, nullptr);
        AnsweringSpy spy;
        // The answer the scripted prompt will give. It is set in every case, so an unneeded
        // question shows up in momentsAsked and not as a failure of play.
        dialog.moment = IDateTime::now();
        dialog.play();
        EXPECT_TRUE(spy.boxes.empty());
        EXPECT_EQ(dialog.momentsAsked, c.scheduled ? 1 : 0);
        EXPECT_EQ(dialog.previews, 1);
        // The path is reported with forward slashes, whereas the temporary directory may use the
        // platform's own separators.
        EXPECT_EQ(dialog.getPlaylistPath(),
                  QDir::fromNativeSeparators(QString::fromStdString(ctx()->tmpDir() + "Playlist.qml")));
        // The QML side reads the path as a property by this name, so it must agree with the C++
        // getter.
        EXPECT_EQ(dialog.property("playlistPath").toString(), dialog.getPlaylistPath());
    }
}

TEST_F(PlaylistPreviewTest, CancellingTheMomentOpensNoWindowButRefreshesTheCopies)
{
    auto playlist = playlistWithRoot("cancelled");
    auto schedule = item<ScheduleItem>(ctx(), 0, 0, 1920, 1080);
    schedule->setDurationMode(4);
    addChild(root, schedule, 0);
    auto image = item<ImageItem>(ctx(), 0, 0, 1920, 1080);
    image->setFillMode(1);
    addChild(schedule, image, 0);
    const std::string path = pictures.draw(3840, 2160, Qt::red, "cancel.png");
    Pictures::attach(image, Pictures::media(ctx(), 3840, 2160, path, "cancel.png"));
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    // Stands for the user cancelling the question about the moment.
    dialog.momentChosen = false;
    AnsweringSpy spy;
    dialog.play();
    EXPECT_EQ(dialog.momentsAsked, 1);
    EXPECT_EQ(dialog.previews, 0);
    // No document path is set, because play stops before it writes the preview document.
    EXPECT_TRUE(dialog.getPlaylistPath().isEmpty());
    // The copy exists although no preview was opened, so the copies are brought up to date before
    // the question is asked.
    EXPECT_FALSE(image->getMediaScaled()->isNull());
    // Leaving early must still restore the normal cursor on the dialog.
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PlaylistPreviewTest, ComponentsAlwaysReplaceWhatStandsInTheDirectory)
{
    auto playlist = playlistWithRoot("components");
    const std::string planted = ctx()->tmpDir() + "ImageItem.qml";
    {
        QFile file(QString::fromStdString(planted));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Valid QML that would quit the application when loaded. An export that skips files
        // already present would leave it in place.
        file.write("import QtQuick\nItem { Component.onCompleted: Qt.quit() }\n");
    }
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    AnsweringSpy spy;
    dialog.play();
    QFile resource(QStringLiteral(":/src/qml/ImageItem.qml"));
    QFile written(QString::fromStdString(planted));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared byte for byte with the built-in resource, so a partly overwritten file fails as
    // well.
    EXPECT_EQ(written.readAll(), resource.readAll());
}

// The window "Play..." opens shows the document the preview wrote: the root
// scene finds it through the editor's playlistPath and loads it without a
// QML error, with the playlist's element as its child.
TEST_F(PlaylistPreviewTest, ThePreviewSceneLoadsTheWrittenDocument)
{
    class LoadingDialog : public ScriptedPlaylistDialog {
    public:
        using ScriptedPlaylistDialog::ScriptedPlaylistDialog;
        // The starting values tell "no view was found" apart from a result: the status stays Null
        // and the child count stays at -1, not 0.
        QQuickView::Status status = QQuickView::Null;
        QStringList errors;
        int loadedChildren = -1;

    protected:
        void runPreview(QDialog *window) override
        {
            // The inherited version has to run first, as it also counts the preview. The view is
            // then examined here, while the preview window still exists, and the findings are kept
            // in members for the test to read after play returns.
            ScriptedPlaylistDialog::runPreview(window);
            // A QQuickView is a QWindow and not a widget, so it is looked up in the application's
            // list of windows and not among the dialog's children.
            for (QWindow *candidate : QGuiApplication::allWindows()) {
                auto *view = qobject_cast<QQuickView *>(candidate);
                if (!view)
                    continue;
                status = view->status();
                for (const QQmlError &error : view->errors())
                    errors << error.toString();
                // There is no root object if loading failed; loadedChildren then keeps its -1.
                if (QQuickItem *root = view->rootObject())
                    loadedChildren = static_cast<int>(root->childItems().size());
            }
        }
    };
    auto playlist = playlistWithRoot("scene");
    addChild(root, item<TextItem>(ctx(), 0, 0, 960, 540), 0);
    LoadingDialog dialog(playlist, nullptr);
    AnsweringSpy spy;
    dialog.play();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(dialog.previews, 1);
    EXPECT_EQ(dialog.status, QQuickView::Ready);
    EXPECT_TRUE(dialog.errors.isEmpty()) << dialog.errors.join('\n').toStdString();
    // A root scene that loads but finds no document would also be Ready and free of errors. The
    // single child proves that the playlist's element was really loaded into it.
    EXPECT_EQ(dialog.loadedChildren, 1) << "the playlist's element below the root scene";
}

TEST_F(PlaylistPreviewTest, ThePreviewWindowKeepsThePlaylistsAspectLessTheTitleBar)
{
    struct Case {
        const char *name;
        int width, height;
        QSize expected;
    };
    const int bar = 20;
    // 918 is 85 percent of the 1080 passed in and becomes the longer side. The shorter follows
    // from the aspect: 918 * 1080 / 1920 = 516.375, cut to 516. The bar is then taken off the
    // longer side, giving 898 x 516 or 516 x 898. A square is treated like landscape and loses the
    // bar from its width.
    const Case cases[] = {
        {"landscape", 1920, 1080, {918 - bar, 516}},
        {"portrait", 1080, 1920, {516, 918 - bar}},
        {"square", 1000, 1000, {918 - bar, 918}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A static calculation, so no dialog has to be opened for it.
        EXPECT_EQ(PlaylistDialog::previewSize(1080, c.width, c.height, bar), c.expected);
    }
}

TEST_F(PlaylistPreviewTest, APreviewAtAMomentSwitchesOffTheCloneOnly)
{
    auto playlist = playlistWithRoot("moment");
    auto sequence = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
    sequence->setDurationMode(2);
    addChild(root, sequence, 0);
    auto shown = item<TextItem>(ctx(), 0, 0, 100, 100);
    addChild(sequence, shown, 0);
    auto hidden = item<TextItem>(ctx(), 0, 0, 100, 100);
    addChild(sequence, hidden, 1);
    // An event far in the past: the moment of the preview is outside it.
    auto schedule = scheduleWith(1);
    auto event = schedule->getEventV()->at(0);
    event->setStartDate(IDate(2001, 1, 1));
    event->setEndDate(IDate(2001, 1, 2));
    // Only the second text item gets the schedule. The first has none and plays at any moment.
    hidden->getScheduleAssoc()->Attach(schedule, nullptr);
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    // Two children of 10 seconds each, one after the other. This is the value the original must
    // still have at the end.
    EXPECT_EQ(sequence->getDuration(), ITime(0, 0, 20, 0));
    // Decades after the event's end, so the hidden item is outside its schedule at this moment.
    dialog.moment = IDateTime(IDate(2030, 6, 1), ITime(12, 0));
    AnsweringSpy spy;
    dialog.play();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(dialog.momentsAsked, 1);
    EXPECT_EQ(dialog.previews, 1);
    // play works on a clone. If it switched items off in the edited playlist, this duration would
    // have become zero and a later save would store it.
    EXPECT_EQ(hidden->getDuration(), ITime(0, 0, 10, 0));
    EXPECT_EQ(sequence->getDuration(), ITime(0, 0, 20, 0));

    // On a copy the sequence lasts as long as what still plays, and so does
    // the root above it.
    auto copy = playlist->clone();
    auto copyRoot = copy->getPlaylistItem();
    // Applied directly to a clone so the result can be examined, since the one used by play is not
    // accessible from here.
    dialog.simulateAt(copyRoot, dialog.moment);
    auto copySequence = NestedItem(copyRoot->getNode$()).getChildItemV()->at(0);
    auto copyHidden = NestedItem(copySequence->getNode$()).getChildItemV()->at(1);
    // The item outside its schedule drops to 0, the sequence adds up 10 + 0 = 10 seconds, and the
    // parallel root takes the 10 seconds of its only child. The durations have to be worked out
    // from the children upwards for the root to be right.
    EXPECT_EQ(copyHidden->getDuration(), ITime(0, 0, 0, 0));
    EXPECT_EQ(copySequence->getDuration(), ITime(0, 0, 10, 0));
    EXPECT_EQ(copyRoot->getDuration(), ITime(0, 0, 10, 0));
    // Checked once more after the direct call, to show that the clone shares no items with the
    // edited playlist.
    EXPECT_EQ(sequence->getDuration(), ITime(0, 0, 20, 0));
}

} // namespace
