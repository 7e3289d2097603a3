// Tests of fwvector: positions, errors with their exact texts, ownership of
// shared and plain pointer elements, setCount, reserve, and a reference
// model run.
#include "tessary/core/fwvector"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using StringVector = fwvector<std::string, short>;

// Takes a snapshot from begin to end, so one comparison covers count, order and values. For an
// array without a block both ends are equal and the snapshot is empty.
template <class V>
std::vector<typename V::value_type> contents(const V &v)
{
    return std::vector<typename V::value_type>(v.begin(), v.end());
}

// Appends through insert at count and does not reserve, so the block grows step by step as the
// elements arrive.
StringVector makeStrings(const std::vector<std::string> &values)
{
    StringVector v;
    for (const std::string &s : values)
        v.insert(v.count(), s);
    return v;
}

// Runs `action`, which must throw the fwvector error `message` with the
// function text `function`.
template <class Action>
void expectError(Action action, const std::string &message, const std::string &function)
{
    // Catches IException alone. Another exception type leaves the helper and fails the test, which
    // matters where a std::bad_alloc has to arrive translated.
    try {
        action();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.file(), "src/fwvector");
        EXPECT_EQ(e.function(), function);
        EXPECT_TRUE(e.args().empty());
    }
}

// Sits behind shared pointers, where the tests compare pointers and use_count. Arrays of it have
// no function text of their own, so a failed setCount reports plain "fwvector::setCount".
struct Probe {
    explicit Probe(int v) : value(v) {}
    int value;
};

// Counts its destructions; used to prove that plain pointers are not owned.
struct Tracked {
    // The counter belongs to the caller and must outlive the object, because the destructor writes
    // to it.
    explicit Tracked(int *destroyed) : destroyed(destroyed) {}
    ~Tracked() { ++*destroyed; }
    int *destroyed;
};

} // namespace

// No memory is taken before the first element, so items is null, and begin and end must be equal
// even then.
TEST(FwVectorTest, NewArrayIsEmptyWithoutBlock)
{
    fwvector<std::shared_ptr<Probe>, uint64_t> v;
    EXPECT_EQ(v.count(), 0u);
    EXPECT_EQ(v.items(), nullptr);
    EXPECT_EQ(v.begin(), v.end());
}

// Valid indexes run from 0 to count. The new element takes the given place and those from there on
// move up by one, so x at 1 in a, b, c gives a, x, b, c.
TEST(FwVectorTest, InsertPutsElementAtIndex)
{
    struct Case {
        const char *name;
        std::vector<std::string> start;
        short index;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"into empty list", {}, 0, {"x"}},
        {"at count appends", {"a", "b", "c"}, 3, {"a", "b", "c", "x"}},
        {"at 0 shifts all three", {"a", "b", "c"}, 0, {"x", "a", "b", "c"}},
        {"in the middle", {"a", "b", "c"}, 1, {"a", "x", "b", "c"}},
        {"before the last", {"a", "b", "c"}, 2, {"a", "b", "x", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringVector v = makeStrings(c.start);
        v.insert(c.index, "x");
        EXPECT_EQ(contents(v), c.expected);
        EXPECT_EQ(v.count(), static_cast<short>(c.expected.size()));
    }
}

// The argument refers into the list being changed. Making room at 0 shifts the elements, after
// which place 2 holds b, and a new block would leave the reference dangling. The value must
// therefore be secured before anything moves.
TEST(FwVectorTest, InsertOfOwnElementCopiesIt)
{
    StringVector v = makeStrings({"a", "b", std::string(100, 'c')});
    v.insert(0, v[2]);
    // The long text now stands at 0 and 3, and the append adds it once more at 4.
    v.insert(v.count(), v[0]);
    const std::string longText(100, 'c');
    EXPECT_EQ(contents(v), (std::vector<std::string>{longText, "a", "b", longText, longText}));
}

// Whatever can throw has to happen before the list changes. Inserting within the room and
// inserting with a new block are both tried, since elements move differently in the two cases.
TEST(FwVectorTest, FailedCopyLeavesListUnchanged)
{
    // An element whose copy throws what `failure` names; moves never throw.
    struct Fragile {
        int value;
        const int *failure; // 0 none, 1 std::bad_alloc, 2 std::runtime_error
        Fragile(int v, const int *f) : value(v), failure(f) {}
        // Reads the mode through the pointer at the time of copying, so the test can switch
        // failures on after the list has been filled.
        Fragile(const Fragile &other) : value(other.value), failure(other.failure)
        {
            if (*failure == 1)
                throw std::bad_alloc();
            if (*failure == 2)
                throw std::runtime_error("copy refused");
        }
        // A move that cannot throw keeps the shifting of elements out of the question, so the copy
        // of the new element is what fails.
        Fragile(Fragile &&other) noexcept = default;
    };
    int failure = 0;
    // Three elements leave room for a fourth; four fill the block.
    for (int start : {3, 4}) {
        fwvector<Fragile, short> v;
        for (int i = 0; i < start; ++i)
            v.insert(v.count(), Fragile(i, &failure));
        const Fragile extra(9, &failure);
        // Front, inside and end. count is a valid index, so the error below comes from the copy
        // and not from the index check.
        for (short index : {short(0), short(1), v.count()}) {
            SCOPED_TRACE(testing::Message() << start << " elements, insert at " << index);
            failure = 1;
            // A std::bad_alloc thrown by the element's copy is reported like a lack of memory for
            // the block. The std::runtime_error below must pass through as it is.
            expectError([&] { v.insert(index, extra); }, "Cannot allocate memory", "fwvector::insert");
            failure = 2;
            EXPECT_THROW(v.insert(index, extra), std::runtime_error);
            // Copies have to work again before the list for the next start value is filled.
            failure = 0;
            ASSERT_EQ(v.count(), start);
            for (int i = 0; i < start; ++i)
                EXPECT_EQ(v[static_cast<short>(i)].value, i);
        }
    }
}

// Insert at count is allowed, so the nearest wrong index above the range is count + 1: 4 for three
// elements, 2 for one and 1 for none.
TEST(FwVectorTest, BadIndexLeavesListUnchanged)
{
    {
        SCOPED_TRACE("string list, short: -1 and count + 1");
        StringVector v = makeStrings({"a", "b", "c"});
        const std::string function =
            "fwvector<class std::basic_string<char,struct std::char_traits<char>,"
            "class std::allocator<char> >,short>::insert";
        expectError([&] { v.insert(-1, "x"); }, "bad index", function);
        expectError([&] { v.insert(4, "x"); }, "bad index", function);
        EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "b", "c"}));
    }
    {
        SCOPED_TRACE("group pointers, int: -1 and count + 1");
        fwvector<FwGroup *, int> v;
        // The address is made up and is not dereferenced here. It serves as a value to store and
        // compare.
        FwGroup *g = reinterpret_cast<FwGroup *>(uintptr_t{0x1000});
        v.insert(0, g);
        expectError([&] { v.insert(-1, nullptr); }, "bad index", "fwvector<class FwGroup *,int>::insert");
        expectError([&] { v.insert(2, nullptr); }, "bad index", "fwvector<class FwGroup *,int>::insert");
        EXPECT_EQ(contents(v), (std::vector<FwGroup *>{g}));
    }
    {
        SCOPED_TRACE("object cores, unsigned 64-bit: count + 1 and the largest index");
        fwvector<std::shared_ptr<FwObjCore>, uint64_t> v;
        const std::string function =
            "fwvector<class std::shared_ptr<class FwObjCore>,unsigned __int64>::insert";
        expectError([&] { v.insert(1, nullptr); }, "bad index", function);
        // Adding 1 to the largest index wraps to 0, so a range check that did so would accept it.
        expectError([&] { v.insert(std::numeric_limits<uint64_t>::max(), nullptr); }, "bad index",
                    function);
        EXPECT_EQ(v.count(), 0u);
        // A refused index must not leave a block behind.
        EXPECT_EQ(v.items(), nullptr);
    }
    {
        SCOPED_TRACE("instance without its own text");
        fwvector<char, short> v;
        expectError([&] { v.insert(-1, 'x'); }, "bad index", "fwvector::insert");
    }
}

// 32767 is the highest value of a short, so one more element could not be counted. The refusal
// must come before anything changes, which is why block and contents are compared afterwards.
TEST(FwVectorTest, ShortArrayIsFullAt32767)
{
    fwvector<char, short> v;
    std::string model;
    for (int i = 0; i < 32767; ++i) {
        // Neighbours get different letters, index 25 z and index 26 a, so a shift by one place
        // would show.
        const char c = static_cast<char>('a' + i % 26);
        v.insert(v.count(), c);
        model.push_back(c);
    }
    ASSERT_EQ(v.count(), 32767);
    const char *block = v.items();
    // The index equals count and is valid, so the complaint is about room and not about a bad
    // index.
    expectError([&] { v.insert(v.count(), 'z'); }, "Cannot allocate memory", "fwvector::insert");
    expectError([&] { v.insert(0, 'z'); }, "Cannot allocate memory", "fwvector::insert");
    EXPECT_EQ(v.count(), 32767);
    EXPECT_EQ(v.items(), block);
    EXPECT_EQ(std::string(v.begin(), v.end()), model);

    // The attribute list of an object core reports with its own text.
    fwvector<FwAttribute *, short> attributes;
    // Reaches the limit in one step, with empty entries instead of 32767 inserts.
    attributes.setCount(32767);
    expectError([&] { attributes.insert(0, nullptr); }, "Cannot allocate memory",
                "fwvector<class FwAttribute *,short>::insert");
    EXPECT_EQ(attributes.count(), 32767);
}

// remove takes 0 to count - 1 and ignores other indexes without an error. Index 3 does nothing in
// a list of three, although insert would accept it.
TEST(FwVectorTest, RemoveOutsideRangeChangesNothing)
{
    struct Case {
        const char *name;
        short index;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"first", 0, {"b", "c"}},
        {"middle", 1, {"a", "c"}},
        {"last", 2, {"a", "b"}},
        {"index count", 3, {"a", "b", "c"}},
        {"negative index", -1, {"a", "b", "c"}},
        {"lowest short", std::numeric_limits<short>::min(), {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringVector v = makeStrings({"a", "b", "c"});
        v.remove(c.index);
        EXPECT_EQ(contents(v), c.expected);
        EXPECT_EQ(v.count(), static_cast<short>(c.expected.size()));
    }
}

// use_count shows who holds the object: p and the element make 2, and p alone makes 1 after the
// removal. Null items shows that the block went with the last element.
TEST(FwVectorTest, RemovingOnlyElementReleasesBlock)
{
    auto p = std::make_shared<Probe>(1);
    fwvector<std::shared_ptr<Probe>, short> v;
    v.insert(0, p);
    EXPECT_EQ(p.use_count(), 2);
    v.remove(0);
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.items(), nullptr);
    EXPECT_EQ(p.use_count(), 1);
}

// The counts stand for owners: objects and source make 2, and one further list makes 3.
TEST(FwVectorTest, CopyOfSharedPointersSharesObjects)
{
    std::vector<std::shared_ptr<Probe>> objects;
    fwvector<std::shared_ptr<Probe>, uint64_t> source;
    for (int i = 0; i < 3; ++i) {
        objects.push_back(std::make_shared<Probe>(i));
        source.insert(source.count(), objects.back());
    }
    for (const auto &o : objects)
        EXPECT_EQ(o.use_count(), 2);

    {
        fwvector<std::shared_ptr<Probe>, uint64_t> copy(source);
        EXPECT_EQ(contents(copy), objects);
        for (const auto &o : objects)
            EXPECT_EQ(o.use_count(), 3);

        // Clearing gives back the copy's references, so the counts fall to 2, and the elements of
        // source must not be touched.
        copy.clear();
        EXPECT_EQ(copy.count(), 0u);
        EXPECT_EQ(copy.items(), nullptr);
        EXPECT_EQ(contents(source), objects);
        for (const auto &o : objects)
            EXPECT_EQ(o.use_count(), 2);

        fwvector<std::shared_ptr<Probe>, uint64_t> assigned;
        // The target holds an element already, so the assignment has to replace it and not add
        // behind it.
        assigned.insert(0, std::make_shared<Probe>(99));
        assigned = source;
        EXPECT_EQ(contents(assigned), objects);
        for (const auto &o : objects)
            EXPECT_EQ(o.use_count(), 3);
    }
    for (const auto &o : objects)
        EXPECT_EQ(o.use_count(), 2);

    // Both sides are the same object. Dropping the old elements before copying would leave nothing
    // to copy.
    fwvector<std::shared_ptr<Probe>, uint64_t> &self = source;
    source = self;
    EXPECT_EQ(contents(source), objects);

    // A move hands the pointers over without making new owners, so the counts stay at 2, and
    // source is left with count 0 and no block.
    fwvector<std::shared_ptr<Probe>, uint64_t> moved(std::move(source));
    EXPECT_EQ(contents(moved), objects);
    EXPECT_EQ(source.count(), 0u);
    EXPECT_EQ(source.items(), nullptr);
    for (const auto &o : objects)
        EXPECT_EQ(o.use_count(), 2);
}

TEST(FwVectorTest, ClearingPlainPointersLeavesTargetsAlive)
{
    // Declared before owners, so it still exists when the objects are destroyed, even if the test
    // ends early.
    int destroyed = 0;
    std::vector<std::unique_ptr<Tracked>> owners;
    fwvector<Tracked *, int> v;
    for (int i = 0; i < 4; ++i) {
        owners.push_back(std::make_unique<Tracked>(&destroyed));
        v.insert(v.count(), owners.back().get());
    }
    // Takes out the second pointer, then the rest. Deleting a target here would make owners delete
    // it a second time.
    v.remove(1);
    v.clear();
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.items(), nullptr);
    EXPECT_EQ(destroyed, 0);
    owners.clear();
    EXPECT_EQ(destroyed, 4);
}

// The old elements are dropped even when the new count is higher: 7 after five elements gives
// seven null pointers, not five old and two new. A negative count changes nothing.
TEST(FwVectorTest, SetCountReplacesContentsByEmptyEntries)
{
    struct Case {
        const char *name;
        short n;
        short expectedCount;
        // Set for the negative count, where the five elements must remain and the checks for
        // released objects do not apply.
        bool keepsOld;
    };
    const Case cases[] = {
        {"three of five", 3, 3, false},
        {"negative", -1, 5, true},
        {"zero", 0, 0, false},
        {"more than held", 7, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Probe>> objects;
        fwvector<std::shared_ptr<Probe>, short> v;
        for (int i = 0; i < 5; ++i) {
            objects.push_back(std::make_shared<Probe>(i));
            v.insert(v.count(), objects.back());
        }
        v.setCount(c.n);
        EXPECT_EQ(v.count(), c.expectedCount);
        if (c.keepsOld) {
            EXPECT_EQ(contents(v), objects);
            continue;
        }
        // Before the call objects and v made 2 owners; now objects alone is left.
        for (const auto &o : objects)
            EXPECT_EQ(o.use_count(), 1);
        // A std::vector built from a count holds that many null pointers, which are the empty
        // entries expected here.
        EXPECT_EQ(contents(v), std::vector<std::shared_ptr<Probe>>(c.expectedCount));
        if (c.expectedCount == 0) {
            EXPECT_EQ(v.items(), nullptr);
        }
    }
}

// tooMany is 2^62 - 1. With shared pointers of 16 bytes, usual on 64-bit platforms, the block
// would need about 2^66 bytes, more than a 64-bit size can express. This must surface as an
// IException like other lack of memory.
TEST(FwVectorTest, SetCountFailureLeavesArrayEmpty)
{
    // A count whose byte size does not fit in memory at all.
    const uint64_t tooMany = std::numeric_limits<uint64_t>::max() / 4;
    {
        SCOPED_TRACE("node list with its own text");
        fwvector<std::shared_ptr<FwNode>, uint64_t> v;
        // Gives the failure something to drop: after a failed setCount the array is empty, whereas
        // a failed insert leaves it unchanged.
        v.setCount(2);
        expectError([&] { v.setCount(tooMany); }, "Cannot allocate memory",
                    "fwvector<class std::shared_ptr<class FwNode>,unsigned __int64>::setCount");
        EXPECT_EQ(v.count(), 0u);
        EXPECT_EQ(v.items(), nullptr);
    }
    {
        SCOPED_TRACE("instance without its own text releases its elements");
        auto p = std::make_shared<Probe>(1);
        fwvector<std::shared_ptr<Probe>, uint64_t> v;
        v.insert(0, p);
        expectError([&] { v.setCount(tooMany); }, "Cannot allocate memory", "fwvector::setCount");
        EXPECT_EQ(v.count(), 0u);
        // The old element is released although no new block could be made.
        EXPECT_EQ(p.use_count(), 1);
    }
    // The sub-association slot list names its setCount; it cannot fail at
    // short sizes, so only the text is checked here.
    EXPECT_STREQ((fwvector_traits<std::shared_ptr<FwNode>, short>::setCountName()),
                 "fwvector<class std::shared_ptr<class FwNode>,short>::setCount");
}

TEST(FwVectorTest, ElementDestructorSeesFinalShape)
{
    // A removed or cleared element is destroyed only after the array has its
    // new count, so code run by the destructor never sees a half-changed list.
    fwvector<std::shared_ptr<Probe>, short> v;
    // Destroyed before v, which is declared earlier, so no watched element may remain in v at the
    // end: its deleter would write to a vector that is gone. The clear below takes care of that.
    std::vector<short> seen;
    auto watched = [&](int value) {
        // The deleter runs inside remove or clear, so it records the count the array shows at that
        // very moment.
        return std::shared_ptr<Probe>(new Probe(value), [&](Probe *p) {
            seen.push_back(v.count());
            delete p;
        });
    };
    v.insert(0, watched(1));
    v.insert(1, watched(2));
    v.insert(2, watched(3));
    v.remove(1);
    // One of three is removed and the deleter sees 2, not 3. clear then shows 0 for both remaining
    // elements and does not count down through 1.
    EXPECT_EQ(seen, (std::vector<short>{2}));
    v.clear();
    EXPECT_EQ(seen, (std::vector<short>{2, 0, 0}));
}

TEST(FwVectorTest, ReserveMakesRoomOnceAndKeepsTheElements)
{
    // Texts beyond the small-string buffer: a move by bytes would corrupt them.
    const std::vector<std::string> first = {std::string(40, 'a'), std::string(40, 'b')};
    StringVector v = makeStrings(first);
    // The number is the total room and not an addition, so the two elements present leave space
    // for the four appends below.
    v.reserve(6);
    EXPECT_EQ(contents(v), first);
    const std::string *block = v.items();
    std::vector<std::string> model = first;
    for (int i = 0; i < 4; ++i) {
        model.push_back(std::string(30 + i, static_cast<char>('c' + i)));
        v.insert(v.count(), model.back());
        EXPECT_EQ(v.items(), block) << "append " << i << " within the room took another block";
    }
    EXPECT_EQ(contents(v), model);

    // Less room than there is, none at all, or a negative count: no new block.
    for (const short n : {short(0), short(3), short(6), short(-1)}) {
        // Six elements are held by now, so 3 must not cut the list and -1 must not be taken for a
        // large count.
        v.reserve(n);
        EXPECT_EQ(v.items(), block) << "reserve " << n;
        EXPECT_EQ(contents(v), model);
    }

    StringVector empty;
    empty.reserve(0);
    EXPECT_EQ(empty.items(), nullptr);
    // Makes room but no elements, so count stays 0 and 0 is still the index that appends.
    empty.reserve(3);
    EXPECT_EQ(empty.count(), 0);
    empty.insert(0, "x");
    EXPECT_EQ(contents(empty), std::vector<std::string>{"x"});
}

// Applies the same operations to v and to a std::vector and compares the two after each step.
// std::mt19937 gives the same sequence for the same seed, so a failing step can be repeated.
TEST(FwVectorTest, MatchesReferenceModelOverRandomOperations)
{
    // Strings both inside and beyond the small-string buffer, so that a
    // block move by bytes instead of by move construction would corrupt them.
    const unsigned seed = 20240607;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    StringVector v;
    std::vector<std::string> model;
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, 0 to 5 insert, 6 to 8 remove and 9 may reserve or copy. The list can gain
        // one element a step and so cannot pass 3000, which keeps the casts to short exact.
        const int op = static_cast<int>(random() % 10);
        const int size = static_cast<int>(model.size());
        if (op < 6) {
            // Mostly at the front, where every element moves.
            const int index = op < 3 ? 0 : static_cast<int>(random() % (size + 3)) - 1;
            const std::string value = std::to_string(step)
                + std::string(static_cast<size_t>(random() % 40), static_cast<char>('a' + step % 26));
            // The index runs from -1 to size + 1: with two elements, random() % 5 - 1 gives -1 to
            // 3, and both ends must throw. The model stays as it is, so the comparison below also
            // shows whether a refused insert changed v.
            if (index < 0 || index > size) {
                EXPECT_THROW(v.insert(static_cast<short>(index), value), IException);
            } else {
                v.insert(static_cast<short>(index), value);
                model.insert(model.begin() + index, value);
            }
        } else if (op < 9) {
            // Runs from -1 to size, one step outside the valid range on each side. remove ignores
            // those two, so the model skips them.
            const int index = static_cast<int>(random() % (size + 2)) - 1;
            v.remove(static_cast<short>(index));
            if (index >= 0 && index < size)
                model.erase(model.begin() + index);
        } else if (random() % 4 == 0) {
            // Asks for -1 to size + 6, both less and more than is held. The contents must stay the
            // same, so the model has no matching step.
            v.reserve(static_cast<short>(static_cast<int>(random() % (size + 8)) - 1));
        } else if (random() % 20 == 0) {
            // Comes up about 11 times, 3000 * 1/10 * 3/4 * 1/20. The copy must own its strings,
            // because v is cleared before they are assigned back.
            StringVector copy(v);
            v.clear();
            v = copy;
        }
        // Stops at the first difference, since later steps would start from two lists that no
        // longer agree.
        ASSERT_EQ(contents(v), model) << "step " << step;
    }
}
