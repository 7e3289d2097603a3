// The read's id tables against std::unordered_map, for the shapes of ids a
// store hands out and a few it never does (strides of powers of two that
// share their low bits, negative ids, the key that marks a free slot).
#include "dornhall/objectstore/svridmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<int64_t> idsOf(int64_t first, int64_t step, size_t count)
{
    std::vector<int64_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(first + static_cast<int64_t>(i) * step);
    return ids;
}

TEST(SvrIdMapTest, HoldsWhatAHashMapHoldsForEveryShapeOfIds)
{
    std::mt19937_64 random(7);
    std::vector<int64_t> scattered;
    for (int i = 0; i < 5000; ++i)
        scattered.push_back(static_cast<int64_t>(random()));
    struct Case {
        const char *name;
        std::vector<int64_t> ids;
    };
    const Case cases[] = {
        {"one after another", idsOf(1, 1, 20000)},
        {"every second (objects and their links)", idsOf(1000, 2, 20000)},
        {"strides of 4, 1024 and 2^32", [] {
             std::vector<int64_t> ids = idsOf(0, 4, 3000);
             for (int64_t id : idsOf(1, 1024, 3000))
                 ids.push_back(id);
             for (int64_t id : idsOf(3, int64_t(1) << 32, 3000))
                 ids.push_back(id);
             return ids;
         }()},
        {"negative and around zero", idsOf(-5000, 1, 10000)},
        {"scattered", scattered},
        {"the free slot's key among others",
         {std::numeric_limits<int64_t>::min(), 0, 1, std::numeric_limits<int64_t>::max(), -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvrIdMap<int64_t> map;
        std::unordered_map<int64_t, int64_t> expected;
        for (int round = 0; round < 2; ++round) {
            for (int64_t id : c.ids) {
                bool added = false;
                int64_t &value = map.at(id, added);
                ASSERT_EQ(added, !expected.count(id)) << id;
                value += id / 2 + 1;
                expected[id] += id / 2 + 1;
            }
            EXPECT_EQ(map.size(), expected.size());
            for (const auto &[id, value] : expected) {
                const int64_t *found = map.find(id);
                ASSERT_NE(found, nullptr) << id;
                EXPECT_EQ(*found, value) << id;
                EXPECT_FALSE(map.insert(id)) << id;
            }
            // Ids next to those held are missing.
            for (int64_t id : c.ids) {
                if (id < std::numeric_limits<int64_t>::max() && !expected.count(id + 1)) {
                    EXPECT_EQ(map.find(id + 1), nullptr) << id + 1;
                }
            }
            // Emptied, the map keeps its room and fills again from nothing.
            map.clear();
            expected.clear();
            EXPECT_EQ(map.size(), 0u);
            for (int64_t id : c.ids)
                EXPECT_EQ(map.find(id), nullptr) << id;
        }
    }
}

} // namespace
