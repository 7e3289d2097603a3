// The row list of a node view: inserts, removals, room and release, checked
// step by step against a plain vector, and its errors.

#include "support/nodeviewfixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace nodeviewfixture;

namespace {

/// Views to put into lists: the rows of a list of `count` media.
struct Rows : Gallery {
    std::vector<std::shared_ptr<FwNodeView>> views;
    std::shared_ptr<FwNodeView> root;

    // Lists `count` media named m0, m1 and so on, then takes a share of each row view from the
    // root, so a test can hand the same views to a list of its own.
    explicit Rows(int count)
    {
        auto list = makeList("all");
        for (int i = 0; i < count; ++i)
            list->Add(makeMedia(media, "m" + std::to_string(i)));
        root = FwNodeView::Create(list, scope("Gallery::Media"));
        for (size_t i = 0; i < root->subNodeViewCount(); ++i)
            views.push_back(root->fwSubNodeView(i));
    }
};

// The count is compared first, so the indexed loop stays inside both lists. A failed ASSERT leaves
// only this helper, not the calling test.
void expectSame(const FwNodeViewRows &rows, const std::vector<std::shared_ptr<FwNodeView>> &expected)
{
    ASSERT_EQ(rows.count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(rows[i], expected[i]) << "row " << i;
    // Walks again through begin() and end(), which the indexed loop above does not touch.
    size_t walked = 0;
    for (const std::shared_ptr<FwNodeView> &row : rows)
        ASSERT_EQ(row, expected[walked++]);
    EXPECT_EQ(walked, expected.size());
}

} // namespace

TEST(FwNodeViewRowsTest, KeepsTheRowsAPlainVectorWouldKeep)
{
    // A fixed seed and plain modulo give the same steps on each run, so a reported step number can
    // be replayed.
    const unsigned seed = 20261215;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Rows g(8);
    // Owners of each view before the list takes any; the loop binds by reference so as not to add
    // one.
    std::vector<long> baseline;
    for (const auto &view : g.views)
        baseline.push_back(view.use_count());

    FwNodeViewRows rows;
    std::vector<std::shared_ptr<FwNodeView>> expected;
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const size_t count = expected.size();
        switch (random() % 7) {
        case 0:
        case 1:
        case 2: { // insert anywhere, the end included
            // With 3 rows this gives 0 to 3, where 3 appends. A view may be inserted repeatedly,
            // and each row then needs its own share.
            const size_t at = random() % (count + 1);
            const auto &view = g.views[random() % g.views.size()];
            rows.insert(at, view);
            expected.insert(expected.begin() + static_cast<long>(at), view);
            break;
        }
        case 3: { // a row of the list itself, also when the block grows
            if (count == 0)
                break;
            const size_t from = random() % count;
            const size_t at = random() % (count + 1);
            // The vector gets its own share, while the list is handed its own row directly and
            // must cope with shifting it during the insert.
            const std::shared_ptr<FwNodeView> copy = expected[from];
            rows.insert(at, rows[from]);
            expected.insert(expected.begin() + static_cast<long>(at), copy);
            break;
        }
        case 4:
        case 5: { // remove, sometimes beyond the rows
            // With 3 rows this gives 0 to 4; 3 and 4 name no row and must change nothing.
            const size_t at = random() % (count + 2);
            rows.remove(at);
            if (at < count)
                expected.erase(expected.begin() + static_cast<long>(at));
            break;
        }
        default:
            if (random() % 8 == 0) {
                rows.clear();
                expected.clear();
            } else if (random() % 2) {
                rows.reserve(count + random() % 5);
            } else {
                // Moves the rows out and back. The vector stays as it is, so the rows must survive
                // both moves and the end of `moved`.
                FwNodeViewRows moved = std::move(rows);
                rows = std::move(moved);
            }
            break;
        }
        expectSame(rows, expected);
    }

    // Every share the list took is given back.
    rows.clear();
    // The vector holds shares too, so it must be emptied before the owners are counted.
    expected.clear();
    EXPECT_EQ(rows.count(), 0u);
    EXPECT_EQ(rows.begin(), rows.end());
    for (size_t i = 0; i < g.views.size(); ++i)
        EXPECT_EQ(g.views[i].use_count(), baseline[i]) << "view " << i;
}

TEST(FwNodeViewRowsTest, InsertAboveTheCountThrowsAndChangesNothing)
{
    Rows g(3);
    FwNodeViewRows rows;
    for (int i = 0; i < 3; ++i)
        rows.insert(static_cast<uint64_t>(i), g.views[i]);
    // Index 3 would still append, so 4 is the first bad one; the largest value would wrap to 0 if
    // one were added.
    for (const uint64_t at : {uint64_t{4}, uint64_t{100}, ~uint64_t{0}}) {
        SCOPED_TRACE(at);
        const IException e = graphfixture::thrown([&] { rows.insert(at, g.views[0]); });
        EXPECT_EQ(e.message(), "bad index");
        expectSame(rows, {g.views[0], g.views[1], g.views[2]});
    }
}
