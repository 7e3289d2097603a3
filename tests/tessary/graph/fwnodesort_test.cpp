// Sorting loaded collections by order-by terms (FwClassObjectV::sortByTerms,
// FwAssocObjectV::sortByTerms and their facades).

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobjectv.h"

#include "support/graphfixture.h"

#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iclassobjectv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Each test builds small collections whose order after sorting can be worked out by hand, and
// compares object ids. The recorder is there to show that sorting raises no events.
class FwNodeSortTest : public ::testing::Test {
protected:
    GraphSchema s;
    EventRecorder rec;

    /// A stored image with a title, a width (none when negative) and a
    /// valid-from day.
    std::shared_ptr<FwClassObject> image(int64_t id, const std::string &title, int width, int day = 0) const
    {
        auto core = FwObjCore::makeShared(id, s.image);
        core->attribute(s.title->positionAll())->setValue(IVariantEx(title));
        // A negative width leaves the attribute without a value, which is not the same as storing
        // a number and is what the test on missing values needs.
        if (width >= 0)
            core->attribute(s.width->positionAll())->setValue(IVariantEx(width));
        // Days are turned into milliseconds, so day 3 becomes 259200000. The day is widened to 64
        // bits before multiplying, because a 32-bit product would overflow from day 25 on.
        core->attribute(0)->setValue(IVariantEx(IDateTime::fromMsec(int64_t(day) * 86400000)));
        // Marks the values as stored, not edited; it has to follow the assignments, since setting
        // a value changes the action.
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        auto object = FwClassObject::CreateRef(s.ctx, s.image);
        object->setObjCore(core);
        return object;
    }
    std::shared_ptr<FwClassObjectV> images(const std::vector<std::shared_ptr<FwClassObject>> &items) const
    {
        auto list = FwClassObjectV::Create(s.ctx, s.image);
        for (const auto &item : items)
            list->add(item);
        return list;
    }
    static std::vector<int64_t> ids(const FwClassObjectV &list)
    {
        std::vector<int64_t> out;
        for (uint64_t i = 0; i < list.size(); ++i)
            out.push_back(list.at(i)->id());
        return out;
    }
};

// Terms are weighed from left to right, and a later one decides only between objects that all
// earlier ones left equal. Objects equal in every term keep their former order, also under DESC:
// with "title DESC" the two apples stay 2, 5 and are not turned into 5, 2.
TEST_F(FwNodeSortTest, TermsOrderTheCollectionStablyAndLexicographically)
{
    struct Case {
        const char *name;
        const char *orderBy;
        std::vector<int64_t> expected;
    };
    // id: title, width, valid-from day
    // 1: cherry 2 3 | 2: apple 1 9 | 3: Banana 2 1 | 4: banana 2 5 | 5: apple 1 9 | 6: cherry 2 1
    const Case cases[] = {
        {"text compared upper-cased, equal texts stay in order", "title", {2, 5, 3, 4, 1, 6}},
        {"text descending", "title DESC", {1, 6, 3, 4, 2, 5}},
        {"numbers descending, equal ones stay in order", "width desc", {1, 3, 4, 6, 2, 5}},
        // width 1: 2 and 5 (equal in every term, so in their order); width 2:
        // cherry before banana (descending), each by day.
        {"three terms", "width ASC, title DESC, validFrom", {2, 5, 6, 1, 3, 4}},
        {"a later term never reorders what an earlier one ordered", "validFrom, width, title",
         {3, 6, 1, 4, 2, 5}},
        {"an empty text moves nothing", "  ", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the sort works in place and stability is judged
        // against the starting order 1 to 6.
        auto list = images({image(1, "cherry", 2, 3), image(2, "apple", 1, 9), image(3, "Banana", 2, 1),
                            image(4, "banana", 2, 5), image(5, "apple", 1, 9), image(6, "cherry", 2, 1)});
        rec.clear();
        list->sortByTerms(c.orderBy);
        EXPECT_EQ(ids(*list), c.expected);
        EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
    }
}

// The text is parsed in full before anything moves. Sorting by title would give 2, 1, so the
// unchanged 1, 2 shows that not even the valid part of "title UP" was applied.
TEST_F(FwNodeSortTest, TextThatDoesNotParseMovesNothing)
{
    auto list = images({image(1, "b", 2), image(2, "a", 1)});
    const IException e = thrown([&] { list->sortByTerms("title UP"); });
    EXPECT_EQ(text(e), "2|Expected ASC or DESC, found: UP|FwScopeItem::setOrderByStr|src/tessary/fwscopeitem");
    EXPECT_EQ(ids(*list), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(thrown([&] { list->sortByTerms("nothing"); }).type(), IEX_PARSE);
    EXPECT_EQ(ids(*list), (std::vector<int64_t>{1, 2}));
}

// An object without a width and an object that is null altogether are treated alike and do not
// stop the sort.
TEST_F(FwNodeSortTest, MissingValuesTakeTheEmptyValue)
{
    // Object 3 is null: the term cannot be evaluated on it.
    auto list = images({image(1, "b", 7), image(2, "a", -1), image(4, "c", 3)});
    // The list is now 1, null, 2, 4 with the widths 7, none, none, 3. Descending order gives 1, 4
    // and then the two without a value, the null object still ahead of 2.
    list->insert(1, FwClassObject::CreateRef(s.ctx, s.image));
    list->sortByTerms("width DESC");
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(list->at(0)->id(), 1);
    EXPECT_EQ(list->at(1)->id(), 4);
    // The empty values come last, in their former order.
    EXPECT_TRUE(list->at(2)->isNull());
    EXPECT_EQ(list->at(3)->id(), 2);
}

// The links and the cache of their linked objects are two views of one order. Sorting either must
// move both, or the same index would lead to a link and an object that do not belong together.
TEST_F(FwNodeSortTest, AssociationCollectionAndItsCacheMoveTogether)
{
    auto folder = FwClassObject::CreateRef(s.ctx, s.folder);
    folder->setObjCore(GraphSchema::storedCore(s.folder, 1));
    auto links = s.mediaOf(folder);
    const int positions[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // Gives links to images 21, 22, 23 with the positions 3, 1, 2 and the titles m0, m1, m2,
        // so that each sort below yields a different order.
        auto link = links->Attach(image(21 + i, "m" + std::to_string(i), i), nullptr);
        link->setValueByPos(s.position->positionAll(), IVariantEx(positions[i]));
    }
    // Fetched once, before any sorting, so the checks also show that this same cache object is
    // rearranged and not replaced by a new one.
    auto cache = links->classObjectV();
    auto order = [&] {
        std::vector<int64_t> out;
        for (uint64_t i = 0; i < links->size(); ++i) {
            EXPECT_EQ(cache->at(i), links->at(i)->classObject()) << "the cache follows at " << i;
            out.push_back(links->at(i)->classObject()->id());
        }
        return out;
    };

    IAssocObjectV(links).sortByTerms("position");
    EXPECT_EQ(order(), (std::vector<int64_t>{22, 23, 21}));
    // Sorting starts from the linked objects here, yet the term reads a value on the link through
    // parentAssoc. Positions 3, 2, 1 give 21, 23, 22, and the links have to follow their objects.
    IClassObjectV(cache).sortByTerms("parentAssoc.position DESC");
    EXPECT_EQ(order(), (std::vector<int64_t>{21, 23, 22}));
    cache->sortByTerms("title");
    EXPECT_EQ(order(), (std::vector<int64_t>{21, 22, 23}));
}

} // namespace
