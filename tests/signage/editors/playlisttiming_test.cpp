// The playlist editor's timing rules: what the timing panel writes, how
// sequences, parallels and schedule items derive their durations and climb
// the tree (also beyond 24 hours), checked against a plain 64-bit reference
// on random trees, and which items a schedule switches off in the preview.
#include "../playlistfixture.h"

#include "editors/playlisttiming.h"
#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"

#include <QCheckBox>
#include <QTimeEdit>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include <iostream>
#include <random>

namespace {

using playlisttest::item;
using playlisttest::ScriptedPlaylistDialog;
using screentest::addChild;
using screentest::AnsweringSpy;
using screentest::makePlaylist;

// GoogleTest constructs this fixture anew for each test, so signIn is initialised before a test
// body first asks ctx() for the service context. The helpers keep the tests to three steps: build
// a tree of items, open a dialog on it, then read durations and end references back from the same
// item objects.
class PlaylistTimingTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return ClientContext::instance()->serviceCtx; }

    std::shared_ptr<Playlist> playlistWith(const std::shared_ptr<PlaylistItem> &top)
    {
        auto playlist = makePlaylist(ctx(), 1920, 1080, top);
        playlist->setIsTemplatePlaylist(false);
        playlist->setName("timing");
        return playlist;
    }
    // Clearing first makes the target the sole selected region, so the panels show that item and
    // not a mixed selection. A null target leaves nothing selected. The dialog must already be
    // built, because regionOf has to find the region drawn for the item.
    static void select(PlaylistDialog &dialog, const std::shared_ptr<PlaylistItem> &target)
    {
        dialog.playlistScene()->clearSelection();
        if (target)
            ScreenDialog::regionOf(target)->setSelected(true);
    }
    // findChild matches both the widget type and the Qt object name and returns null when nothing
    // fits. Callers use the pointer directly, so the strings passed in have to stay equal to the
    // object names in the editor.
    template <class T>
    static T *child(PlaylistDialog &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }
    static std::shared_ptr<PlaylistItem> endRef(const std::shared_ptr<PlaylistItem> &i)
    {
        return playlisttiming::endReferenceOf(*i);
    }
    static ITime ms(int value) { return ITime::fromMsec(value); }

    rig::ClientSignIn signIn{"admin"};
};

// Both derivations walk the children in held order and differ in how they treat equal ends.
// Opening replaces the best end when a later one is greater, so child 1 keeps the tie at 35000 ms;
// an edit also replaces it when equal, so child 2 takes it.
TEST_F(PlaylistTimingTest, ParallelTiesGoToTheLaterChildOnEditsAndToTheEarlierOnOpening)
{
    auto parallel = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    parallel->setDurationMode(2);
    std::vector<std::shared_ptr<TextItem>> children;
    const int ends[] = {20000, 35000, 35000};
    for (int i = 0; i < 3; ++i) {
        // Each child begins at 5000 ms, so taking 5000 off the wanted end gives the duration:
        // 35000 - 5000 = 30000, which ends at 35000 again.
        children.push_back(item<TextItem>(ctx(), 0, 0, 10, 10, ms(ends[i] - 5000)));
        children.back()->setBegin(ms(5000));
        addChild(parallel, children.back(), static_cast<short>(i));
    }
    ScriptedPlaylistDialog dialog(playlistWith(parallel), nullptr);
    EXPECT_EQ(parallel->getDuration(), ms(35000));
    EXPECT_EQ(endRef(parallel)->id(), children[1]->id());
    // Nothing in the tree has changed since opening. The duration therefore stays the same and the
    // moved reference alone shows that the edit rule ran.
    dialog.updateDurationFromReference(parallel);
    EXPECT_EQ(parallel->getDuration(), ms(35000));
    EXPECT_EQ(endRef(parallel)->id(), children[2]->id());

    // An indefinite second child ends the walk there.
    children[1]->setRepeatCount(-1);
    dialog.updateDurationFromReference(parallel);
    // Without a finite end the parallel gets the null time, and the reference names the child that
    // caused it. Child 2 still ends at 35000 ms but is not reached, otherwise it would have taken
    // the reference back.
    EXPECT_FALSE(parallel->getDuration().isValid());
    EXPECT_EQ(endRef(parallel)->id(), children[1]->id());
}

// A child contributes begin + duration * (repeat count + 1), as the repeat count holds the extra
// plays. Here that is 2000 + 10000 = 12000 for the first and 5000 * 3 = 15000 for the second,
// 27000 ms together.
TEST_F(PlaylistTimingTest, SequencesSumTheirChildrenAndReferToTheLastDisplayed)
{
    auto sequence = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
    sequence->setDurationMode(2);
    auto first = item<TextItem>(ctx(), 0, 0, 10, 10, ms(10000));
    first->setBegin(ms(2000));
    auto second = item<TextItem>(ctx(), 0, 0, 10, 10, ms(5000));
    second->setRepeatCount(2);
    addChild(sequence, first, 1); // held first, displayed last
    addChild(sequence, second, 0);
    ScriptedPlaylistDialog dialog(playlistWith(sequence), nullptr);
    EXPECT_EQ(sequence->getDuration(), ms(27000));
    EXPECT_EQ(endRef(sequence)->id(), first->id());

    // One child of unknown length makes the whole sum unknown, so the sequence becomes null.
    // Unlike in a parallel, the reference does not name the indefinite child as such: it stays
    // with the child displayed last, which here happens to be the same one.
    first->setDuration(ITime());
    dialog.checkParentsDuration(first);
    EXPECT_FALSE(sequence->getDuration().isValid());
    EXPECT_EQ(endRef(sequence)->id(), first->id());
}

// A child deleted from the item tree of the editor: the sequence that held
// it lasts as long as the children left, and so does the parallel above it.
TEST_F(PlaylistTimingTest, DeletingAChildOfASequenceShortensItAndWhatHoldsIt)
{
    auto parallel = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    parallel->setDurationMode(2);
    auto sequence = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
    sequence->setDurationMode(2);
    addChild(parallel, sequence, 0);
    std::vector<std::shared_ptr<TextItem>> children;
    for (int i = 0; i < 3; ++i) {
        // The children last 5000, 10000 and 15000 ms, 30000 in all. Removing the middle one must
        // leave 20000, a sum that no other single removal gives.
        children.push_back(item<TextItem>(ctx(), 0, 0, 10, 10, ms(5000 * (i + 1))));
        addChild(sequence, children.back(), static_cast<short>(i));
    }
    ScriptedPlaylistDialog dialog(playlistWith(parallel), nullptr);
    ASSERT_EQ(sequence->getDuration(), ms(30000));
    ASSERT_EQ(parallel->getDuration(), ms(30000));
    // The spy has to exist before the removal so that it can record message boxes raised by it.
    // The empty list checked afterwards shows that the deletion went through without asking.
    AnsweringSpy spy;
    dialog.playlistTree()->treeActionHandler()->removeItemFromTree(children[1]);
    EXPECT_TRUE(spy.boxes.empty());
    ASSERT_EQ(sequence->getChildItemV()->size(), 2u);
    EXPECT_EQ(sequence->getDuration(), ms(20000));
    EXPECT_EQ(parallel->getDuration(), ms(20000));
}

// A time of day cannot hold 24 hours or more, so a longer sum has to stop at 23:59:59.999 and not
// start again at zero. With a at 12 hours, b at 12 hours less 2 ms gives 86399998 ms, which still
// fits; 2 ms more makes 86400000, which does not.
TEST_F(PlaylistTimingTest, DurationsOfADayOrMoreSaturateInsteadOfWrapping)
{
    struct Case {
        const char *name;
        int repeat;
        int durationMs;
        ITime expected;
    };
    const Case cases[] = {
        {"just below a day", 0, 12 * 3600 * 1000 - 2, ITime(23, 59, 59, 998)},
        {"exactly a day", 0, 12 * 3600 * 1000, ITime(23, 59, 59, 999)},
        {"product beyond 32 bits", 10000, 12 * 3600 * 1000, ITime(23, 59, 59, 999)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto top = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
        top->setDurationMode(2);
        auto sequence = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
        sequence->setDurationMode(2);
        addChild(top, sequence, 0);
        auto a = item<TextItem>(ctx(), 0, 0, 10, 10, ms(12 * 3600 * 1000));
        auto b = item<TextItem>(ctx(), 0, 0, 10, 10, ms(1000));
        addChild(sequence, a, 0);
        addChild(sequence, b, 1);
        ScriptedPlaylistDialog dialog(playlistWith(top), nullptr);
        // The dialog opens with a harmless 1 second child and the case values are set afterwards,
        // so the result comes from the climb started by checkParentsDuration and not from opening.
        // The parallel on top must receive the already limited value of the sequence.
        b->setRepeatCount(c.repeat);
        b->setDuration(ms(c.durationMs));
        dialog.checkParentsDuration(b);
        EXPECT_EQ(sequence->getDuration(), c.expected);
        EXPECT_EQ(top->getDuration(), c.expected);
    }
}

TEST_F(PlaylistTimingTest, TheTimingPanelWritesWhatItsControlsSay)
{
    auto top = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    top->setDurationMode(2);
    auto sequence = item<SequenceItem>(ctx(), 0, 0, 960, 540);
    sequence->setDurationMode(2);
    addChild(top, sequence, 0);
    auto image = item<ImageItem>(ctx(), 0, 0, 100, 100, ITime());
    addChild(sequence, image, 0);
    auto video = item<VideoItem>(ctx(), 960, 0, 960, 540, ms(7000));
    addChild(top, video, 1);
    ScriptedPlaylistDialog dialog(playlistWith(top), nullptr);
    EXPECT_FALSE(sequence->getDuration().isValid());

    select(dialog, image);
    auto *indefinitely = child<QCheckBox>(dialog, "displayIndefinitely");
    ASSERT_TRUE(indefinitely->isChecked());
    // Unchecking has to put a finite time in place of the null one, and the panel writes 15000 ms.
    // The change climbs two levels: the sequence takes 15000 from its one child, and the parallel
    // takes it too because the video ends earlier, at 7000.
    indefinitely->setChecked(false);
    EXPECT_EQ(image->getDuration(), ms(15000));
    EXPECT_EQ(sequence->getDuration(), ms(15000));
    EXPECT_EQ(top->getDuration(), ms(15000));

    select(dialog, sequence);
    // Switching to a fixed duration drops the end reference and writes 30000 ms instead of keeping
    // the derived 15000. Switching back derives again from the image, so the fixed value does not
    // survive.
    child<QRadioButton>(dialog, "fixedDurationRadio")->click();
    EXPECT_EQ(sequence->getDurationMode(), 0);
    EXPECT_EQ(endRef(sequence), nullptr);
    EXPECT_EQ(sequence->getDuration(), ms(30000));
    EXPECT_EQ(top->getDuration(), ms(30000));
    child<QRadioButton>(dialog, "syncDurationRadio")->click();
    EXPECT_EQ(sequence->getDurationMode(), 2);
    EXPECT_EQ(sequence->getDuration(), ms(15000));

    // A video without media cannot follow it: nothing changes and the
    // choice returns to "Fixed Duration".
    select(dialog, video);
    child<QRadioButton>(dialog, "syncDurationRadio")->click();
    EXPECT_EQ(video->getDuration(), ms(7000));
    EXPECT_EQ(endRef(video), nullptr);
    EXPECT_TRUE(child<QRadioButton>(dialog, "fixedDurationRadio")->isChecked());

    // The repeat controls write the count and the parents follow.
    child<QSpinBox>(dialog, "repeatBox")->setValue(3);
    EXPECT_EQ(video->getRepeatCount(), 3);
    // Three repeats mean four plays, 4 * 7000 = 28000 ms, which now outlasts the sequence's 15000
    // and decides the parallel's duration.
    EXPECT_EQ(top->getDuration(), ms(28000));
    child<QCheckBox>(dialog, "repeatIndefinitely")->setChecked(true);
    EXPECT_EQ(video->getRepeatCount(), -1);
    EXPECT_FALSE(top->getDuration().isValid());
}

TEST_F(PlaylistTimingTest, DisplayIndefinitelyHidesTheDurationFieldAndUncheckedShowsIt)
{
    auto top = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    top->setDurationMode(2);
    auto image = item<ImageItem>(ctx(), 0, 0, 100, 100, ms(4000));
    addChild(top, image, 0);
    auto text = item<TextItem>(ctx(), 100, 0, 100, 100, ITime());
    addChild(top, text, 1);
    ScriptedPlaylistDialog dialog(playlistWith(top), nullptr);
    auto *indefinitely = child<QCheckBox>(dialog, "displayIndefinitely");
    auto *duration = child<QTimeEdit>(dialog, "durationEdit");
    // The casts give both list entries the same pointer type, which the braced list needs. The two
    // items start from opposite states, so filling the panel and clicking the box are both
    // exercised.
    for (const auto &shown : {std::shared_ptr<PlaylistItem>(image), std::shared_ptr<PlaylistItem>(text)}) {
        SCOPED_TRACE(shown == image ? "timed image" : "indefinite text");
        select(dialog, shown);
        // For the timed image the first true is a real change. The indefinite text already has the
        // box checked when selected, so setChecked(true) emits no signal there and the field must
        // have been hidden by filling the panel.
        for (bool checked : {true, false, true}) {
            SCOPED_TRACE(checked ? "checked" : "unchecked");
            indefinitely->setChecked(checked);
            // isVisibleTo tells whether the field would appear if the dialog were shown, so the
            // check does not depend on the dialog being on screen.
            EXPECT_EQ(duration->isVisibleTo(&dialog), !checked);
            EXPECT_EQ(shown->getDuration().isValid(), !checked);
        }
    }
}

// The controls are shared between items, so selecting the second item of a pair flips a checkbox
// from checked to unchecked in code. If that were taken for a user's edit, the panel would write
// its replacement value over the stored one, for example 15000 ms over the image's 4000.
TEST_F(PlaylistTimingTest, FillingThePanelsWritesNothing)
{
    auto top = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
    top->setDurationMode(2);
    struct Pair {
        const char *name;
        std::shared_ptr<PlaylistItem> checkedFirst, uncheckedNext;
    };
    auto indefiniteVideo = item<VideoItem>(ctx(), 0, 0, 10, 10);
    indefiniteVideo->setRepeatCount(-1);
    auto repeatedVideo = item<VideoItem>(ctx(), 0, 0, 10, 10);
    repeatedVideo->setRepeatCount(3);
    auto indefiniteImage = item<ImageItem>(ctx(), 0, 0, 10, 10, ITime());
    auto timedImage = item<ImageItem>(ctx(), 0, 0, 10, 10, ms(4000));
    short position = 0;
    for (const auto &i : {indefiniteVideo, std::shared_ptr<VideoItem>(repeatedVideo)})
        addChild(top, i, position++);
    for (const auto &i : {indefiniteImage, timedImage})
        addChild(top, i, position++);
    ScriptedPlaylistDialog dialog(playlistWith(top), nullptr);
    const Pair pairs[] = {
        {"repeat indefinitely", indefiniteVideo, repeatedVideo},
        {"display indefinitely", indefiniteImage, timedImage},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        // The values are read before either item is selected, so a write caused by filling the
        // panel cannot slip into the expectation.
        const ITime duration = p.uncheckedNext->getDuration();
        const int repeat = p.uncheckedNext->getRepeatCount();
        select(dialog, p.checkedFirst);
        select(dialog, p.uncheckedNext);
        EXPECT_EQ(p.uncheckedNext->getDuration(), duration);
        EXPECT_EQ(p.uncheckedNext->getRepeatCount(), repeat);
    }
}

TEST_F(PlaylistTimingTest, TheActiveItemOfAScheduleItemSetsItsDuration)
{
    auto top = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
    top->setDurationMode(2);
    auto schedule = item<ScheduleItem>(ctx(), 0, 0, 960, 540, ms(0));
    schedule->setDurationMode(4);
    addChild(top, schedule, 0);
    auto a = item<TextItem>(ctx(), 0, 0, 10, 10, ms(4000));
    a->setBegin(ms(1000));
    a->setRepeatCount(1);
    addChild(schedule, a, 0);
    ScriptedPlaylistDialog dialog(playlistWith(top), nullptr);
    select(dialog, schedule);
    auto *active = child<QComboBox>(dialog, "activeItemList");
    // One entry stands for no active item and one for the single child, so index 0 clears the
    // choice and index 1 picks child a. Its end, 1000 + 4000 * 2 = 9000 ms, becomes the duration
    // of the schedule item and then of the sequence above.
    ASSERT_EQ(active->count(), 2);
    active->setCurrentIndex(1);
    EXPECT_EQ(endRef(schedule)->id(), a->id());
    EXPECT_EQ(schedule->getDuration(), ms(9000));
    EXPECT_EQ(top->getDuration(), ms(9000));

    // With one child, 1 is the highest valid value. A greater one must leave reference and
    // duration as they were, not clear them as 0 does.
    dialog.writeActiveItemID(2); // past the last child
    EXPECT_EQ(endRef(schedule)->id(), a->id());
    EXPECT_EQ(schedule->getDuration(), ms(9000));

    active->setCurrentIndex(0);
    EXPECT_EQ(endRef(schedule), nullptr);
    EXPECT_EQ(schedule->getDuration(), ms(0));
    EXPECT_EQ(top->getDuration(), ms(0));
}

// Both children last 3000 ms, so a move leaves every total unchanged and shows up in the end
// reference alone. The sequence refers to the child displayed last and must follow the move. The
// parallel gave its tie to the earlier child on opening; an edit derivation would settle ties for
// the later one, so an unmoved reference means none ran.
TEST_F(PlaylistTimingTest, MovingAChildRederivesOnlyADerivedSequence)
{
    struct Case {
        const char *name;
        bool sequence;
        int mode;
        bool followsMove;
    };
    const Case cases[] = {
        {"derived sequence", true, 2, true},
        {"fixed sequence", true, 0, false},
        {"derived parallel", false, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<PlaylistItem> parent;
        if (c.sequence)
            parent = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
        else
            parent = item<ParallelItem>(ctx(), 0, 0, 1920, 1080);
        parent->setDurationMode(c.mode);
        // parent is held as a plain PlaylistItem, which has no children to add to. The NestedItem
        // is a second wrapper around the same node, so children added through it belong to parent.
        auto nested = std::make_shared<NestedItem>(parent->getNode$());
        auto first = item<TextItem>(ctx(), 0, 0, 10, 10, ms(3000));
        auto second = item<TextItem>(ctx(), 0, 0, 10, 10, ms(3000));
        addChild(nested, first, 0);
        addChild(nested, second, 1);
        ScriptedPlaylistDialog dialog(playlistWith(parent), nullptr);
        auto before = endRef(parent);
        select(dialog, first);
        dialog.moveSelectedItemUp(); // first becomes the last displayed
        auto after = endRef(parent);
        if (c.followsMove) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->id(), first->id());
        } else {
            // A missing reference counts as id 0, so the comparison also holds for a parent that
            // has no reference before or after the move.
            EXPECT_EQ(after ? after->id() : 0, before ? before->id() : 0);
        }
    }
}

TEST_F(PlaylistTimingTest, SchedulesSwitchOffItemsAtAMoment)
{
    auto top = item<SequenceItem>(ctx(), 0, 0, 1920, 1080);
    auto scheduleItem = item<ScheduleItem>(ctx(), 0, 0, 100, 100);
    addChild(top, scheduleItem, 0);
    auto outside = item<TextItem>(ctx(), 0, 0, 10, 10);
    auto unscheduled = item<TextItem>(ctx(), 0, 0, 10, 10);
    addChild(scheduleItem, outside, 0);
    addChild(scheduleItem, unscheduled, 1);
    auto plain = item<TextItem>(ctx(), 0, 0, 10, 10);
    addChild(top, plain, 1);
    // Begin and repeat count start at non-zero values so that switching an item off, which sets
    // duration, begin and repeat count to zero, is visible in all three.
    for (const auto &i : {outside, unscheduled, plain}) {
        i->setBegin(ms(1000));
        i->setRepeatCount(2);
    }
    auto past = Schedule::Create(ctx());
    auto event = Event::Create(ctx());
    event->setStartDate(IDate(2001, 1, 1));
    event->setEndDate(IDate(2001, 1, 2));
    past->getEventAssocV()->Attach(event);
    // The schedule hangs on the association between the schedule item and its first child, not on
    // the child itself. Its event covers two days in 2001, so the moment tested below in 2030
    // falls outside it.
    scheduleItem->getChildItemAssocV()->at(0)->getItemScheduleAssoc()->Attach(past, nullptr);

    playlisttiming::applySchedulesAt(top, IDateTime(IDate(2030, 6, 1), ITime(12, 0)));
    struct Row {
        const char *name;
        std::shared_ptr<TextItem> target;
        bool on;
    };
    const Row rows[] = {
        {"child outside its item schedule", outside, false},
        {"child of a schedule item without item schedule", unscheduled, false},
        {"sequence child without schedule", plain, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.target->getDuration(), r.on ? ms(10000) : ms(0));
        EXPECT_EQ(r.target->getBegin(), r.on ? ms(1000) : ms(0));
        EXPECT_EQ(r.target->getRepeatCount(), r.on ? 2 : 0);
    }
}

// ------------------------------------------------------------------ reference

/// A plain model of one item for the reference: millisecond counts, -1 for
/// the null time.
struct RefItem {
    int kind = 0;         // 0 leaf, 1 sequence, 2 parallel
    int mode = 2;         // durationMode of a nesting item
    int64_t begin = 0;
    int64_t duration = 0;
    int repeat = 0;
    // Display position among the siblings, kept apart from the index in children, which is the
    // held order. A sequence finds its last child by position, a parallel walks by index.
    short position = 0;
    int endRef = -1;      // index of the child it ends with; -1 none
    std::vector<RefItem> children;
    // Filled in by materialize and null until then; compare dereferences it, so the model has to
    // be materialized first.
    std::shared_ptr<PlaylistItem> node;
};

constexpr int64_t kDay = 24LL * 3600 * 1000;

// Negative values all become -1, the null time, and the largest finite result is one millisecond
// short of a day, 86399999.
int64_t refSaturate(int64_t v)
{
    return v < 0 ? -1 : std::min(v, kDay - 1);
}

int64_t refEnd(const RefItem &i)
{
    if (i.repeat < 0 || i.duration < 0 || i.begin < 0)
        return -1;
    return i.begin + i.duration * (i.repeat + 1);
}

// A null begin is left out here although refEnd returns -1 for it. The random trees give each item
// a begin of zero or more, so in them the two functions agree on which items have no end.
bool refIndefinite(const RefItem &i)
{
    return i.repeat < 0 || i.duration < 0;
}

/// One derivation by the rules; returns whether the duration changed.
bool refDerive(RefItem &n, bool onOpen)
{
    // Leaves, nesting items of another mode and childless ones keep the duration they were built
    // with, and the false return also ends a climb that reaches them.
    if (n.kind == 0 || n.mode != 2 || n.children.empty())
        return false;
    int index = -1;
    int64_t value = 0;
    if (n.kind == 2) {
        for (size_t k = 0; k < n.children.size(); ++k) {
            const RefItem &c = n.children[k];
            if (refIndefinite(c)) {
                value = -1;
                index = static_cast<int>(k);
                break;
            }
            const int64_t e = refEnd(c);
            // Starting from zero, the strict comparison on opening picks no child when all ends
            // are 0, so index stays -1 and the item is left as it was. After an edit the same
            // children do give a result: the last one is chosen and the duration becomes 0.
            if (e >= 0 && (onOpen ? e > value : e >= value)) {
                value = e;
                index = static_cast<int>(k);
            }
        }
    } else {
        bool stop = false;
        for (size_t k = 0; k < n.children.size(); ++k) {
            const RefItem &c = n.children[k];
            if (!stop) {
                if (refIndefinite(c)) {
                    value = -1;
                    // The flag freezes the sum at -1 but lets the loop run on, because the child
                    // displayed last may be held after the indefinite one and still has to be
                    // found.
                    stop = true;
                } else {
                    const int64_t e = refEnd(c);
                    value = e < 0 || value < 0 ? -1 : value + e;
                }
            }
            if (c.position + 1 == static_cast<int>(n.children.size()))
                index = static_cast<int>(k);
        }
    }
    if (index < 0)
        return false;
    // The reference is stored before the durations are compared, so it can move to another child
    // even when the function reports no change.
    n.endRef = index;
    const int64_t stored = refSaturate(value);
    if (stored == n.duration)
        return false;
    n.duration = stored;
    return true;
}

// Children are derived before their parent because its sum or maximum reads their finished
// durations. An item that already has a reference is left alone, which is why opening derives just
// those without one.
void refOpen(RefItem &n)
{
    for (RefItem &c : n.children)
        refOpen(c);
    if (n.endRef < 0)
        refDerive(n, true);
}

void compare(const RefItem &n, const std::string &path)
{
    SCOPED_TRACE(path);
    // The model counts the null time as -1, so msOf has to return -1 for it as well for indefinite
    // items to match.
    EXPECT_EQ(playlisttiming::msOf(n.node->getDuration()), n.duration);
    if (n.kind != 0) {
        auto ref = playlisttiming::endReferenceOf(*n.node);
        if (n.endRef < 0)
            EXPECT_EQ(ref, nullptr);
        else {
            ASSERT_NE(ref, nullptr);
            EXPECT_EQ(ref->id(), n.children[static_cast<size_t>(n.endRef)].node->id());
        }
    }
    for (size_t k = 0; k < n.children.size(); ++k)
        compare(n.children[k], path + "/" + std::to_string(k));
}

TEST_F(PlaylistTimingTest, RandomTreesAndEditsMatchAPlain64BitReference)
{
    // The fixed seed repeats the same trees and edits on a given standard library. Each draw
    // shifts all that follow, so adding or removing a pick call changes every later case.
    const unsigned seed = 20261214;
    std::cout << "timing reference seed " << seed << std::endl;
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // One draw in ten is null, one is zero and one lies between 6 and 23 hours, so that a few
    // children are enough to pass a day. The rest stay just under 121 seconds.
    auto randomTime = [&]() -> int64_t {
        switch (pick(0, 9)) {
        case 0: return -1;
        case 1: return 0;
        case 2: return pick(6, 23) * 3600000LL; // hours: sums pass a day
        default: return pick(0, 120) * 1000LL + pick(0, 999);
        }
    };

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::function<RefItem(int)> build = [&](int depth) {
            RefItem n;
            // Items at depth 0 to 2 may nest and those at depth 3 are leaves, which ends the
            // recursion. The root is then forced to nest so that there is something to derive.
            n.kind = depth < 3 && pick(0, 2) == 0 ? pick(1, 2) : 0;
            if (depth == 0)
                n.kind = pick(1, 2);
            n.mode = n.kind == 0 ? 0 : (pick(0, 4) == 0 ? 0 : 2);
            n.begin = pick(0, 5) == 0 ? 0 : randomTime() < 0 ? 0 : pick(0, 10) * 1000LL;
            n.duration = randomTime();
            n.repeat = pick(0, 9) == 0 ? -1 : pick(0, 3);
            if (n.kind != 0) {
                const int count = pick(0, 4);
                std::vector<short> positions(static_cast<size_t>(count));
                for (int k = 0; k < count; ++k)
                    positions[static_cast<size_t>(k)] = static_cast<short>(k);
                // Shuffling separates display order from held order; without it, a sequence that
                // took the last held child for the last displayed one would still match.
                std::shuffle(positions.begin(), positions.end(), random);
                for (int k = 0; k < count; ++k) {
                    n.children.push_back(build(depth + 1));
                    n.children.back().position = positions[static_cast<size_t>(k)];
                }
            }
            return n;
        };
        RefItem top = build(0);
        std::function<void(RefItem &)> materialize = [&](RefItem &n) {
            if (n.kind == 1)
                n.node = item<SequenceItem>(ctx(), 0, 0, 100, 100);
            else if (n.kind == 2)
                n.node = item<ParallelItem>(ctx(), 0, 0, 100, 100);
            else
                n.node = item<TextItem>(ctx(), 0, 0, 10, 10);
            n.node->setDurationMode(n.mode);
            n.node->setBegin(ITime::fromMsec(static_cast<int>(n.begin)));
            n.node->setDuration(n.duration < 0 ? ITime() : ITime::fromMsec(static_cast<int>(n.duration)));
            n.node->setRepeatCount(n.repeat);
            for (RefItem &c : n.children) {
                // A child is built with its whole subtree before it is attached. The stored
                // durations are the raw random ones, so derived items start with values that
                // opening has to correct.
                materialize(c);
                addChild(std::make_shared<NestedItem>(n.node->getNode$()), c.node, c.position);
            }
        };
        materialize(top);
        // Building the dialog derives the real tree, and refOpen then does the same on the model.
        // Both must have run before the first comparison.
        ScriptedPlaylistDialog dialog(playlistWith(top.node), nullptr);
        refOpen(top);
        compare(top, "open");

        // Edits of random leaves, each followed by the climb the region's
        // timeChanged starts.
        for (int edit = 0; edit < 8; ++edit) {
            // The pointers lead into the children vectors of the model and stay valid because its
            // shape is fixed once built. The ancestor list is passed by value, so siblings do not
            // see each other's entries, and it runs from the root down to the parent.
            std::vector<std::pair<RefItem *, std::vector<RefItem *>>> leaves; // leaf and its ancestors
            std::function<void(RefItem &, std::vector<RefItem *>)> collect = [&](RefItem &n,
                                                                                std::vector<RefItem *> up) {
                if (n.kind == 0 && !up.empty())
                    leaves.push_back({&n, up});
                up.push_back(&n);
                for (RefItem &c : n.children)
                    collect(c, up);
            };
            collect(top, {});
            // A root without children, or with nothing but empty nesting items below it, offers no
            // leaf to edit.
            if (leaves.empty())
                break;
            auto &[leaf, ancestors] = leaves[static_cast<size_t>(pick(0, static_cast<int>(leaves.size()) - 1))];
            leaf->duration = randomTime();
            leaf->repeat = pick(0, 6) == 0 ? -1 : pick(0, 5);
            leaf->node->setDuration(leaf->duration < 0 ? ITime()
                                                       : ITime::fromMsec(static_cast<int>(leaf->duration)));
            leaf->node->setRepeatCount(leaf->repeat);
            dialog.checkParentsDuration(leaf->node);
            // Reverse order climbs from the parent to the root and stops at the first ancestor
            // whose duration stays the same. In a parallel with ends 20000 and 35000, raising the
            // first to 30000 changes nothing, so the levels above keep both duration and
            // reference. The editor has to stop at the same level.
            for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
                if (!refDerive(**it, false))
                    break;
            }
            // The whole tree is compared, not just the path climbed, so a stray write to an
            // unrelated branch shows up too.
            compare(top, "edit " + std::to_string(edit));
        }
    }
}

} // namespace
