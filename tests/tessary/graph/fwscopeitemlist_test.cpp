// FwScopeItemList against a std::vector driven by the same random program of
// appends, erases, clears, copies, moves and assignments.
#include "tessary/graph/fwscopeitemlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Distinct fake entries: the list never follows its pointers.
IScopeItem *entry(uintptr_t n)
{
    // Adding one keeps entry(0) from being a null pointer, and the factor 16 gives distinct,
    // aligned addresses: entry(0) is 16 and entry(49) is 800.
    return reinterpret_cast<IScopeItem *>((n + 1) * 16);
}

void expectSame(const FwScopeItemList &list, const std::vector<IScopeItem *> &model)
{
    // Leaves this helper on a size mismatch, since the loop below could otherwise index list past
    // its end.
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_GE(list.capacity(), list.size());
    for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(list[i], model[i]) << "at " << i;
    EXPECT_EQ(std::vector<IScopeItem *>(list.begin(), list.end()), model);
}

TEST(FwScopeItemListTest, FollowsAVectorThroughARandomProgram)
{
    const unsigned seed = 61;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    FwScopeItemList list, other;
    std::vector<IScopeItem *> model, otherModel;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 9) {
        case 0:
        case 1:
        case 2:
            // With just fifty possible values duplicates are common, so erase has to work by
            // position, not by value.
            model.push_back(entry(random() % 50));
            list.push_back(model.back());
            break;
        case 3:
            if (!model.empty()) {
                const size_t at = random() % model.size();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                // erase returns the position after the removed entry, which is the same index
                // again, or end() if the last entry went.
                const auto next = list.erase(list.begin() + at);
                EXPECT_EQ(next, list.begin() + at);
            }
            break;
        case 4:
            // Clears come in about one step of 72, which lets the list grow in between.
            if (random() % 8 == 0) {
                model.clear();
                list.clear();
                EXPECT_EQ(list.capacity(), 0u);
            }
            break;
        case 5: // copy both ways
            otherModel = model;
            other = list;
            expectSame(other, otherModel);
            break;
        case 6: // swap by moves
            std::swap(model, otherModel);
            {
                // Three moves exchange the lists as std::swap did the vectors: moved takes list,
                // list takes other, other takes moved.
                FwScopeItemList moved(std::move(list));
                EXPECT_TRUE(list.empty());
                list = std::move(other);
                other = std::move(moved);
            }
            expectSame(other, otherModel);
            break;
        case 7: // assign from a vector's entries
            model = otherModel;
            list = std::span<IScopeItem *const>(otherModel);
            break;
        case 8:
            EXPECT_EQ(list == other, model == otherModel);
            break;
        }
        expectSame(list, model);
    }
}

TEST(FwScopeItemListTest, EmptyListHasNoBlockAndSelfAssignmentKeepsEntries)
{
    FwScopeItemList list;
    EXPECT_EQ(list.capacity(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(list == FwScopeItemList());
    list = {entry(1), entry(2), entry(3)};
    const FwScopeItemList &same = list;
    // same refers to list itself, so an assignment that freed its block before copying would lose
    // the three entries.
    list = same;
    expectSame(list, {entry(1), entry(2), entry(3)});
    // An empty span gives up the block too, as clear does, rather than keeping room for three.
    list = std::span<IScopeItem *const>();
    EXPECT_EQ(list.capacity(), 0u);
}

} // namespace
