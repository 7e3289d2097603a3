// The editors' slots when the graph they change fails: a listener of the
// hub throws on every change, attach and detach while armed, so that each
// write of a slot fails half-way. The failure must end in the "Error" box,
// never leave the slot, and the editor must stay usable.
#include "../playlistfixture.h"

#include "editors/playlistdialog.h"
#include "editors/playlistitemlist.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"

#include "common/iexception.h"
#include "tessary/runtime/fwmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <functional>
#include <string>

namespace {

using playlisttest::item;
using playlisttest::ScriptedPlaylistDialog;
using screentest::addChild;
using screentest::AnsweringSpy;
using screentest::makePlaylist;

/// Throws from the hub's change events while armed.
class FailingView : public FwNodeViewListener {
public:
    // The hub gets the address of this object, so the destructor has to take it out again, and
    // copying is deleted because a copy would not be registered.
    FailingView() { FwMain::instance().registerNodeView(this); }
    ~FailingView() override { FwMain::instance().UnregisterNodeView(this); }
    FailingView(const FailingView &) = delete;
    FailingView &operator=(const FailingView &) = delete;

    // Starts as false, so that building the graph, opening the dialog and selecting regions run
    // without failures; a test arms it just around the step under test.
    bool armed = false;

    void nodeAttachedEvent(FwAssocObject *, FwClassObject *) override { fail(); }
    void nodeAttachedEvent(FwAssocObjectV *, FwAssocObject *) override { fail(); }
    void nodeDetachedEvent(FwAssocObject *, FwClassObject *) override { fail(); }
    void nodeDetachedEvent(FwAssocObjectV *, FwAssocObject *) override { fail(); }
    void nodeChangedEvent(FwNode *) override { fail(); }
    void nodeChangedEvent(FwObjCore *) override { fail(); }

private:
    void fail() const
    {
        // Throwing from inside the notification interrupts the slot in the middle of its write,
        // after the change has been announced and before the slot can go on.
        if (armed)
            throw IException(IEX_INTERNAL, "tests/signage/editorguards", __LINE__, "FailingView",
                             "injected failure of a view");
    }
};

class EditorGuardTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return ClientContext::instance()->serviceCtx; }

    // A missing widget is recorded as a failure with its name, since the null result alone would
    // not say which lookup went wrong.
    template <class T>
    static T *child(PlaylistDialog &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Clears first, so the new region is the single selected one. A null target just leaves
    // nothing selected.
    static void select(PlaylistDialog &dialog, const std::shared_ptr<PlaylistItem> &target)
    {
        dialog.playlistScene()->clearSelection();
        if (target)
            ScreenDialog::regionOf(target)->setSelected(true);
    }

    rig::ClientSignIn signIn{"admin"};
};

TEST_F(EditorGuardTest, AFailingWriteOfASlotIsShownAndLeavesTheEditorUsable)
{
    // The starting values are chosen so that each action below is a real change: a click that
    // stored the value already there might write nothing, and then the view would have nothing to
    // fail on.
    auto root = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    image->setFillMode(2);
    addChild(root, image, 0);
    auto sequence = item<SequenceItem>(ctx(), 960, 0, 960, 540);
    sequence->setDurationMode(2);
    addChild(root, sequence, 5); // a gap in the positions: a renumbering writes
    addChild(sequence, item<TextItem>(ctx(), 960, 0, 100, 100), 0);
    auto schedule = item<ScheduleItem>(ctx(), 0, 540, 960, 540);
    schedule->setDurationMode(4);
    addChild(root, schedule, 7);
    // The schedule item needs a child, so that its list of active items has an entry to switch to.
    addChild(schedule, item<ImageItem>(ctx(), 0, 540, 100, 100), 0);
    auto playlist = makePlaylist(ctx(), 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName("guards");
    playlist->setGroupOwnerIdRecursive(ClientContext::instance()->ownerGroupId(), nullptr);
    ScriptedPlaylistDialog dialog(playlist, nullptr);

    struct Case {
        const char *name;
        std::shared_ptr<PlaylistItem> selected;
        // Stored as a function and not run while the table is built, so the widget lookup and the
        // click happen later, with the region selected and the view armed.
        std::function<void()> act; // as the user does it
    };
    const Case cases[] = {
        {"fill mode", image, [&] { child<QRadioButton>(dialog, "fitRadio")->click(); }},
        {"position lock", image, [&] { child<QCheckBox>(dialog, "positionLock")->click(); }},
        {"size lock", image, [&] { child<QCheckBox>(dialog, "sizeLock")->click(); }},
        {"format lock", image, [&] { child<QCheckBox>(dialog, "formatLock")->click(); }},
        {"fixed duration", sequence, [&] { child<QRadioButton>(dialog, "fixedDurationRadio")->click(); }},
        {"active item", schedule, [&] { child<QComboBox>(dialog, "activeItemList")->setCurrentIndex(1); }},
        {"row order", root, [&] { dialog.itemList()->applyRowOrder(); }},
    };
    // Declared after the dialog, so it is destroyed and unregistered before the dialog is taken
    // down.
    FailingView view;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(dialog, c.selected);
        // Checked while the view is still unarmed: if the selection had failed, the slot would
        // have no item to write to and the case would prove nothing.
        ASSERT_EQ(dialog.selectedRegion(), ScreenDialog::regionOf(c.selected));
        // A new spy for each case, so that a box left from an earlier failure cannot satisfy this
        // one.
        AnsweringSpy spy;
        view.armed = true;
        // An exception that did escape is caught by the macro, so the disarming on the next line
        // still runs.
        EXPECT_NO_THROW(c.act());
        view.armed = false;
        // One action may lead to several failing writes and so to several boxes; at least one is
        // required, and the first must carry the injected message.
        ASSERT_GE(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        EXPECT_TRUE(spy.boxes[0].text.contains("injected failure of a view")) << spy.boxes[0].text.toStdString();
    }

    // Still usable: a selection fills the panels again.
    AnsweringSpy spy;
    // After seven failed slots an ordinary selection has to work again without a box, which shows
    // that the editor did not stay stuck in a half-finished state.
    select(dialog, image);
    EXPECT_EQ(dialog.selectedRegion(), ScreenDialog::regionOf(image));
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(EditorGuardTest, ARegionWhoseItemCannotBeReadSelectsNothing)
{
    auto root = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    auto image = item<ImageItem>(ctx(), 0, 0, 960, 540);
    addChild(root, image, 0);
    auto playlist = makePlaylist(ctx(), 1920, 1080, root);
    playlist->setName("unreadable");
    ScriptedPlaylistDialog dialog(playlist, nullptr);
    ScreenItem *region = ScreenDialog::regionOf(image);
    ASSERT_NE(region, nullptr);
    // The region now stands for an object that holds nothing.
    region->setPlaylistItem(ImageItem::CreateRef(ctx()));
    AnsweringSpy spy;
    // The selection makes the editor read the item, which fails. The error has to be shown once,
    // and the region must not count as selected, or later slots would write to an unreadable item.
    EXPECT_NO_THROW(region->setSelected(true));
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_EQ(dialog.selectedRegion(), nullptr);
    // Gives the region its real item back, so the dialog is destroyed with a graph that can be
    // read.
    region->setPlaylistItem(image);
}

} // namespace
