// The small vector keeps its elements and their order across the move from
// its inline room to the heap, in both directions of use.
#include "tessary/core/fwsmallvector.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FwSmallVectorTest, KeepsOrderAcrossTheMoveToTheHeap)
{
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 9u}) {
        SCOPED_TRACE(count);
        FwSmallVector<int, 4> list;
        std::vector<int> expected;
        for (size_t i = 0; i < count; ++i) {
            list.push_back(static_cast<int>(i * 10));
            expected.push_back(static_cast<int>(i * 10));
        }
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(list[i], expected[i]);
        EXPECT_EQ(std::vector<int>(list.data(), list.data() + list.size()), expected);
        // Taken off last first, then filled again past the inline room.
        for (size_t i = count; i > 0; --i) {
            EXPECT_EQ(list.back(), expected[i - 1]);
            list.pop_back();
        }
        EXPECT_TRUE(list.empty());
        for (int i = 0; i < 6; ++i)
            list.push_back(i);
        for (int i = 5; i >= 0; --i) {
            EXPECT_EQ(list.back(), i);
            list.pop_back();
        }
    }
}
