// The display order of a nested item's children: the order itself, its
// rewriting after a drag in the child list, and the one-place moves of the
// geometry panel with their label.
#include "../screenfixture.h"

#include "editors/playlistitemlist.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/templatedialog.h"
#include "shell/clientcontext.h"

#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

class DisplayOrderTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// `count` image children of `parent` with the given Positions, in
    /// collection order.
    std::vector<std::shared_ptr<PlaylistItem>> fill(const std::shared_ptr<NestedItem> &parent,
                                                    const std::vector<short> &positions)
    {
        std::vector<std::shared_ptr<PlaylistItem>> items;
        for (short p : positions) {
            auto item = ImageItem::Create(ctx());
            place(item, 0, 0, 100, 100);
            addChild(parent, item, p);
            items.push_back(item);
        }
        return items;
    }

    static std::vector<short> positions(const std::shared_ptr<NestedItem> &parent)
    {
        std::vector<short> result;
        auto links = parent->getChildItemAssocV();
        for (size_t i = 0; i < links->size(); ++i)
            result.push_back(links->at(i)->getPosition());
        return result;
    }

    rig::ClientSignIn signIn{"admin"};
};

TEST_F(DisplayOrderTest, TheOrderLeavesOutRepeatsAndTheVisitStillReachesThem)
{
    struct Case {
        const char *name;
        std::vector<short> positions;
        std::vector<int> order;
        std::vector<int> visit;
    };
    const Case cases[] = {
        {"gap", {0, 1, 3}, {0, 1, 2}, {0, 1, 2}},
        {"repeat", {0, 0}, {0}, {0, 1}},
        {"reversed", {2, 1, 0}, {2, 1, 0}, {2, 1, 0}},
        {"negative", {-1, 0}, {1}, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = ParallelItem::Create(ctx());
        fill(parent, c.positions);
        EXPECT_EQ(ScreenItem::orderedChildIndices(parent), c.order);
        EXPECT_EQ(PlaylistItemListView::visitOrder(parent), c.visit);
    }
}

TEST_F(DisplayOrderTest, ADropRenumbersTheRowsAndSignalsTimingOnlyForASequencesLastChild)
{
    struct Case {
        const char *name;
        bool sequence;
        std::vector<short> before; // collection order is the new row order
        std::vector<short> after;
        int timing;
    };
    const Case cases[] = {
        // rows C, A, B, D: C to the front
        {"parallel, C to the front", false, {2, 0, 1, 3}, {0, 1, 2, 3}, 0},
        {"sequence, C to the front", true, {2, 0, 1, 3}, {0, 1, 2, 3}, 0},
        // rows D, A, B, C: C becomes last
        {"sequence, D to the front", true, {3, 0, 1, 2}, {0, 1, 2, 3}, 1},
        {"parallel, D to the front", false, {3, 0, 1, 2}, {0, 1, 2, 3}, 0},
    };
    auto scope = IScope::Create(ctx(), "PlaylistItem");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<NestedItem> parent;
        if (c.sequence)
            parent = SequenceItem::Create(ctx());
        else
            parent = ParallelItem::Create(ctx());
        auto items = fill(parent, c.before);
        PlaylistItemListView list;
        list.setNodeView(INodeView::Create(parent->getChildItemV(), scope));
        QSignalSpy reordered(&list, &PlaylistItemListView::itemlistReordered);
        QSignalSpy timing(&list, &PlaylistItemListView::updateTiming);
        list.applyRowOrder();
        EXPECT_EQ(positions(parent), c.after);
        ASSERT_EQ(reordered.size(), 1);
        EXPECT_EQ(reordered[0][0].toInt(), -1);
        EXPECT_EQ(timing.size(), c.timing);
        // The same rows again change nothing and say nothing.
        list.applyRowOrder();
        EXPECT_EQ(reordered.size(), 1);
    }
}

TEST_F(DisplayOrderTest, RowsWithoutAParentChangeNothing)
{
    auto root = ParallelItem::Create(ctx());
    const auto result = PlaylistItemListView::renumberRows({root});
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.sequence, nullptr);
}

/// A root parallel with children A, B, C, D in the template editor.
class MoveTest : public DisplayOrderTest {
protected:
    void open(const std::vector<short> &start)
    {
        root = ParallelItem::Create(ctx());
        place(root, 0, 0, 1920, 1080);
        items = fill(root, start);
        auto edited = Template::Create(ctx());
        edited->setName("moves");
        edited->getPlaylistAssoc()->Attach(makePlaylist(ctx(), 1920, 1080, root), nullptr);
        dialog = std::make_unique<TemplateDialog>(edited, nullptr);
    }
    void select(const std::shared_ptr<PlaylistItem> &item)
    {
        dialog->templateScene()->clearSelection();
        ScreenDialog::regionOf(item)->setSelected(true);
        ASSERT_EQ(dialog->selectedRegion(), ScreenDialog::regionOf(item));
    }
    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QLatin1String(name)); }

    std::shared_ptr<ParallelItem> root;
    std::vector<std::shared_ptr<PlaylistItem>> items;
    std::unique_ptr<TemplateDialog> dialog;
};

TEST_F(MoveTest, MovesSwapWithTheNeighbourAndUpdateTheLabel)
{
    struct Case {
        const char *name;
        std::vector<short> start;
        size_t moved;
        bool up;
        const char *labelBefore;
        std::vector<short> after;
        const char *labelAfter;
    };
    const Case cases[] = {
        {"B up", {0, 1, 2, 3}, 1, true, "2  of  4", {0, 2, 1, 3}, "3  of  4"},
        {"A down at the end", {0, 1, 2, 3}, 0, false, "1  of  4", {0, 1, 2, 3}, "1  of  4"},
        {"D up at the end", {0, 1, 2, 3}, 3, true, "4  of  4", {0, 1, 2, 3}, "4  of  4"},
        // Values that are not the places are renumbered first (A 0, B 1,
        // D 2, C 3); the label showed the stored value until then.
        {"far values, B up", {0, 5, 9, 7}, 1, true, "6  of  4", {0, 2, 3, 1}, "3  of  4"},
        // A repeated value: the left-out B follows the ordered ones (A 0,
        // C 1, D 2, B 3) and is then last.
        {"repeated value, B up", {0, 0, 1, 2}, 1, true, "1  of  4", {0, 3, 1, 2}, "1  of  4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.start);
        select(items[c.moved]);
        EXPECT_EQ(dialog->orderText(), c.labelBefore);
        EXPECT_TRUE(button("moveUpButton")->isEnabled());
        if (c.up)
            dialog->moveSelectedItemUp();
        else
            dialog->moveSelectedItemDown();
        EXPECT_EQ(positions(root), c.after);
        EXPECT_EQ(dialog->orderText(), c.labelAfter);
    }
}

TEST_F(MoveTest, TheRootItemIsTheOnlyOneOfItsOrder)
{
    open({0, 1});
    select(root);
    EXPECT_EQ(dialog->orderText(), "1  of  1");
    EXPECT_FALSE(button("moveUpButton")->isEnabled());
    EXPECT_FALSE(button("moveDownButton")->isEnabled());
    dialog->templateScene()->clearSelection();
    EXPECT_EQ(dialog->orderText(), "0  of  0");
}

} // namespace
