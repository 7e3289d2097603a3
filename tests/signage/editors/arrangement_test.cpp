// The canvas arrangement of the layout editor: which regions are visible and
// selectable for a selected item under the four scene settings, their
// stacking order, and the rebuild after a deletion.
#include "../screenfixture.h"

#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/templatedialog.h"

#include <QComboBox>
#include <QCheckBox>

#include <map>

namespace {

using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

/// A root parallel R with a parallel A (A1, A2), an image B and a sequence Q
/// (Q1, Q2), in that display order, opened in the template editor.
class ArrangementTest : public ::testing::Test {
protected:
    // Builds the tree before the dialog opens on it. A fills the upper left quarter, split at x =
    // 480 between A1 and A2; B is the upper right quarter; Q is the lower half, and Q1 and Q2
    // share its whole rectangle. The last argument of addChild() is the position among the
    // siblings.
    void SetUp() override
    {
        auto ctx = signIn.connection.serviceCtx;
        R = ParallelItem::Create(ctx);
        place(R, 0, 0, 1920, 1080);
        A = ParallelItem::Create(ctx);
        place(A, 0, 0, 960, 540);
        A1 = ImageItem::Create(ctx);
        place(A1, 0, 0, 480, 540);
        A2 = ImageItem::Create(ctx);
        place(A2, 480, 0, 480, 540);
        B = ImageItem::Create(ctx);
        place(B, 960, 0, 960, 540);
        Q = SequenceItem::Create(ctx);
        place(Q, 0, 540, 1920, 540);
        Q1 = TextItem::Create(ctx);
        place(Q1, 0, 540, 1920, 540);
        Q2 = TextItem::Create(ctx);
        place(Q2, 0, 540, 1920, 540);
        addChild(R, A, 0);
        addChild(R, B, 1);
        addChild(R, Q, 2);
        addChild(A, A1, 0);
        addChild(A, A2, 1);
        addChild(Q, Q1, 0);
        addChild(Q, Q2, 1);
        auto edited = Template::Create(ctx);
        edited->setName("arrangement");
        edited->getPlaylistAssoc()->Attach(makePlaylist(ctx, 1920, 1080, R), nullptr);
        dialog = std::make_unique<TemplateDialog>(edited, nullptr);
    }

    /// "v" visible, "s" selectable, "-" neither, per region in the order
    /// R A A1 A2 B Q Q1 Q2.
    std::string states() const
    {
        // Writes one token per region, separated by spaces. A region that is selectable but hidden
        // gives "s", so a selectable flag left on a hidden region is not lost in "-".
        std::string out;
        for (const auto &item : all()) {
            ScreenItem *r = ScreenDialog::regionOf(item);
            if (!out.empty())
                out += ' ';
            out += r->isVisible() ? (r->isSelectable() ? "vs" : "v") : (r->isSelectable() ? "s" : "-");
        }
        return out;
    }
    // The order of this list fixes which token in the expected strings belongs to which item;
    // changing it means rewriting them all.
    std::vector<std::shared_ptr<PlaylistItem>> all() const { return {R, A, A1, A2, B, Q, Q1, Q2}; }
    // findChild() returns null for an unknown object name and the callers use the result directly,
    // so the names must match those of the dialog's widgets.
    QComboBox *combo(const char *name) const { return dialog->findChild<QComboBox *>(QLatin1String(name)); }
    QCheckBox *check(const char *name) const { return dialog->findChild<QCheckBox *>(QLatin1String(name)); }

    // Declared first and therefore destroyed last: the items and the dialog below are built on its
    // service context.
    rig::ClientSignIn signIn{"admin"};
    std::shared_ptr<ParallelItem> R, A;
    std::shared_ptr<ImageItem> A1, A2, B;
    std::shared_ptr<SequenceItem> Q;
    std::shared_ptr<TextItem> Q1, Q2;
    std::unique_ptr<TemplateDialog> dialog;
};

TEST_F(ArrangementTest, TheSettingsDecideWhatIsShownAndPickable)
{
    struct Case {
        const char *name;
        int up, down;          // combo indexes; up -1 keeps the initial "all levels"
        bool siblings, children;
        std::shared_ptr<PlaylistItem> ArrangementTest::*selected;
        const char *expected; // R A A1 A2 B Q Q1 Q2
    };
    // In the first row only A1 can be picked, and Q2 is hidden because a sequence shows one child
    // at a time. Selectable siblings add A2 but not B, which has another parent. With only the
    // parent level, R and its other children B and Q vanish.
    const Case cases[] = {
        {"initial, A1", -1, 0, false, false, nullptr, "v v vs v v v v -"},
        {"siblings selectable, A1", -1, 0, true, false, nullptr, "v v vs vs v v v -"},
        {"only parent, A1", 0, 0, false, false, nullptr, "- v vs v - - - -"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one dialog, so -1 means "all levels" only while no earlier case has set
        // this combo. Rows with -1 must come before those that set it.
        if (c.up >= 0)
            combo("upCombo")->setCurrentIndex(c.up);
        combo("downCombo")->setCurrentIndex(c.down);
        check("siblingsCheck")->setChecked(c.siblings);
        check("childrenCheck")->setChecked(c.children);
        dialog->arrangeFor(A1);
        EXPECT_EQ(states(), c.expected);
        EXPECT_EQ(dialog->selectedRegion(), ScreenDialog::regionOf(A1));
    }
}

TEST_F(ArrangementTest, SequencesShowOneChildAndTheDepthsLimitTheLevels)
{
    struct Case {
        const char *name;
        int down;
        std::shared_ptr<PlaylistItem> item;
        const char *expected; // R A A1 A2 B Q Q1 Q2
    };
    // The depth counts from the selected item's level but cuts the whole tree. With R at level 0,
    // Q is at level 1: none below hides A1 and A2 as well as Q1 and Q2, and one below brings level
    // 2 back, with Q showing its first child. For R, one below ends at A, B and Q.
    const Case cases[] = {
        {"Q2 selected", 0, nullptr, "v v v v v v - vs"},
        {"Q selected, none below", 0, nullptr, "v v - - v vs - -"},
        {"Q selected, one below", 1, nullptr, "v v v v v vs v -"},
        {"R selected, one below", 1, nullptr, "vs v - - v v - -"},
    };
    // Entry i is the item selected for case i, so both arrays need the same order and length.
    const std::shared_ptr<PlaylistItem> items[] = {Q2, Q, Q, R};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        combo("downCombo")->setCurrentIndex(c.down);
        dialog->arrangeFor(items[i]);
        EXPECT_EQ(states(), c.expected);
    }
}

TEST_F(ArrangementTest, ZValuesAreDenseInPreOrderWithTheFrameOnTop)
{
    for (const auto &item : {A1, std::shared_ptr<ImageItem>(B)}) {
        // A different item is selected first in each round, so the order seen after Q2 cannot
        // depend on what was arranged before.
        dialog->arrangeFor(item);
        dialog->arrangeFor(Q2);
        std::map<double, std::string> byZ;
        const char *names[] = {"R", "A", "A1", "A2", "B", "Q", "Q1", "Q2"};
        const auto items = all();
        // Two regions with the same z value would overwrite each other in the map, and a name
        // would be missing from the order. Q1 is hidden while Q2 is selected but still takes its
        // place.
        for (size_t i = 0; i < items.size(); ++i)
            byZ[ScreenDialog::regionOf(items[i])->zValue()] = names[i];
        std::string order;
        for (const auto &[z, name] : byZ)
            order += name + std::string(" ");
        EXPECT_EQ(order, "R A A1 A2 B Q Q1 Q2 ");
        EXPECT_EQ(byZ.begin()->first, 0);
        EXPECT_EQ(byZ.rbegin()->first, 7);
        // Eight regions use 0 to 7, so the frame takes the next value.
        EXPECT_EQ(dialog->borderItem()->zValue(), 8);
        EXPECT_TRUE(dialog->borderItem()->isVisible());
    }
}

TEST_F(ArrangementTest, ThePlaylistRowHidesEverything)
{
    // Arranging for A1 first gives the null selection something to hide.
    dialog->arrangeFor(A1);
    dialog->arrangeFor(nullptr);
    EXPECT_EQ(states(), "- - - - - - - -");
    EXPECT_FALSE(dialog->borderItem()->isVisible());
    EXPECT_EQ(dialog->selectedRegion(), nullptr);
}

TEST_F(ArrangementTest, ARepeatedPositionLeavesTheChildOutOfTheOrderButNotOutOfTheArrangement)
{
    // B repeats A's position: the display order has A and Q only.
    R->getChildItemAssocV()->at(1)->setPosition(0);
    // The positions are now 0, 0 and 2, and only the first child with a given position enters the
    // order.
    EXPECT_EQ(ScreenItem::orderedChildIndices(R).size(), 2u);
    dialog->arrangeFor(B);
    EXPECT_TRUE(ScreenDialog::regionOf(B)->isVisible());
    EXPECT_TRUE(ScreenDialog::regionOf(B)->isSelectable());
    // R 0, A 1, A1 2, A2 3, Q 4, Q1 5 and Q2 6 come first, which leaves 7 for B.
    EXPECT_EQ(ScreenDialog::regionOf(B)->zValue(), 7); // visited after the ordered ones
}

TEST_F(ArrangementTest, TheDeletedRegionLeavesTheSceneOnRebuild)
{
    dialog->arrangeFor(B);
    // Taken before the deletion and afterwards only compared as an address, because the region may
    // no longer exist.
    ScreenItem *deleted = ScreenDialog::regionOf(A1);
    QGraphicsScene *scene = dialog->templateScene();
    const qsizetype before = scene->items().size();
    AnsweringSpy spy;
    dialog->playlistTree()->treeActionHandler()->removeItemFromTree(A1);
    EXPECT_TRUE(spy.boxes.empty());
    // Exactly one item fewer: the rebuild keeps the other regions and the frame in the same scene.
    EXPECT_EQ(scene->items().size(), before - 1);
    EXPECT_FALSE(scene->items().contains(deleted));
    EXPECT_TRUE(A->getChildItemV()->size() == 1);
    EXPECT_EQ(ScreenDialog::regionOf(A2)->scene(), scene);
    EXPECT_EQ(dialog->borderItem()->scene(), scene);
}

TEST_F(ArrangementTest, TheSceneDeletesThroughTheTree)
{
    dialog->arrangeFor(B);
    AnsweringSpy spy(true);
    dialog->templateScene()->deleteScreenItem(ScreenDialog::regionOf(B));
    EXPECT_EQ(R->getChildItemV()->size(), 2u);
    std::vector<short> positions;
    for (size_t i = 0; i < R->getChildItemAssocV()->size(); ++i)
        positions.push_back(R->getChildItemAssocV()->at(i)->getPosition());
    // Taking B out of 0, 1, 2 leaves 0 and 2; the expected 0 and 1 show that the deletion also
    // closes the gap.
    EXPECT_EQ(positions, (std::vector<short>{0, 1}));
}

} // namespace
