/*
 * Checks how an attribute's value, backup value, action and history list change when values are
 * set, reset, copied or assigned, and how a history list and a block of attributes behave at their
 * edges. Many tests drive an attribute through its setters and compare its whole state as one
 * line, so that a side effect on a part the test did not aim at fails as well. The backup rule
 * runs through them: the first real change of an attribute with action ' ' stores the old value as
 * backup and turns the action to 'U', while an attribute with action 'N' gets no backup. The tests
 * share no state; the helpers build dates and histories anew on each call.
 */
#include "tessary/graph/fwattribute.h"

#include "support/testfileinfo.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using testfileinfo::fileInfo;

namespace {

// Midnight of the given day in January 2024, so that two dates in a test differ in their day
// alone.
IDateTime at(int day)
{
    return IDateTime(IDate(2024, 1, day), ITime(0, 0));
}

// The whole state of an attribute as one line.
std::string attrText(const FwAttribute &a)
{
    // A value is written as its type number, a colon and its text: the integer 2 gives "2:2", an
    // empty variant "0:". With the text alone, an empty variant and an empty string would look the
    // same.
    return "value=" + std::to_string(a.value().type()) + ":" + a.value().toString() +
           " backup=" + std::to_string(a.backupValue().type()) + ":" + a.backupValue().toString() +
           " action=" + std::string(1, a.action()) + " updated=" + std::to_string(a.updated());
}

// Every entry of a history list as "from..until=value", in order.
std::string histText(const IAttrHistList &list)
{
    std::string out;
    for (int i = 0; i < list.count(); ++i) {
        const auto entry = list.attrHist(i);
        // Only the day of each date is printed, which is enough for dates made by at(); dates that
        // differ in month, year or time would look alike here.
        out += std::to_string(entry->validFrom().date().day()) + ".." +
               std::to_string(entry->validUntil().date().day()) + "=" + entry->dhValue().toString() + ";";
    }
    return out;
}

// One entry per value, in order, each a day long and with a day between two entries: {"a", "b"}
// gives "1..2=a;3..4=b;". Two days go per entry, so January has room for 15 of them.
std::shared_ptr<FwAttrHistList> historyOf(const std::vector<std::string> &values)
{
    auto list = std::make_shared<FwAttrHistList>();
    int day = 1;
    for (const std::string &v : values) {
        list->addDataHist(new FwAttrHist(at(day), at(day + 1), IVariantEx(v)));
        day += 2;
    }
    return list;
}

// Runs the call and requires the bad-index exception with an empty message, no arguments and the
// given function name. A call that returns normally is reported as a failure. The checks are not
// fatal, so one run shows every field that differs.
void expectBadIndex(const std::function<void()> &call, const char *function)
{
    try {
        call();
        ADD_FAILURE() << "no exception from " << function;
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_BAD_INDEX);
        EXPECT_EQ(e.message(), "");
        EXPECT_EQ(e.function(), function);
        EXPECT_EQ(e.file(), "src/tessary/fwattribute");
        EXPECT_TRUE(e.args().empty());
    }
}

} // namespace

// Each case starts at value 1. With action ' ' and the changes 2, 3, 4, the first change stores 1
// as backup and sets 'U'; the next two find the attribute changed already and leave the backup,
// which ends in value 4 with backup 1. Going back to 1 is a change like the others: the action
// stays 'U' with value and backup both 1.
TEST(FwAttributeTest, BackupRuleOverSeveralChanges)
{
    struct Case {
        const char *name;
        char action;
        std::vector<int> changes;
        // What setValue has to return for each change, by the same index, so it needs an entry for
        // every change.
        std::vector<bool> results;
        std::string after;
    };
    const Case cases[] = {
        {"one change of an unchanged attribute", ' ', {2}, {true}, "value=2:2 backup=2:1 action=U updated=1"},
        {"three changes keep the first value", ' ', {2, 3, 4}, {true, true, true},
         "value=2:4 backup=2:1 action=U updated=1"},
        {"equal value changes nothing", ' ', {1}, {false}, "value=2:1 backup=0: action=  updated=0"},
        {"back to the first value stays updated", ' ', {2, 1}, {true, true},
         "value=2:1 backup=2:1 action=U updated=1"},
        {"new attribute never gets a backup", 'N', {2, 3}, {true, true}, "value=2:3 backup=0: action=N updated=0"},
        {"repeated equal value after a change", ' ', {2, 2}, {true, false},
         "value=2:2 backup=2:1 action=U updated=1"},
    };
    // Each case through the copying and through the moving setter.
    for (const bool moved : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (moved ? ", moved in" : ", copied in"));
            FwAttribute a(IVariantEx(1), c.action);
            for (size_t i = 0; i < c.changes.size(); ++i) {
                IVariantEx value(c.changes[i]);
                // std::as_const selects the setter that copies and std::move the one that takes
                // the value over; both must give the same result and the same state.
                const bool changed = moved ? a.setValue(std::move(value)) : a.setValue(std::as_const(value));
                EXPECT_EQ(changed, c.results[i]) << "change " << i;
            }
            EXPECT_EQ(attrText(a), c.after);
        }
    }
}

// Each round puts its value in twice, first by copy over what the round before left, then by move
// over a text. The action is set again before each step, because a change would otherwise have
// turned ' ' into 'U' for the steps after it.
TEST(FwAttributeTest, ActionKeepsThroughEveryKindOfValue)
{
    // The action shares its word with the value: every change of kind, by
    // copy, by move and by reset, leaves it as it was set.
    const IVariantEx values[] = {IVariantEx(std::string(40, 's')), IVariantEx(7), IVariantEx(),
                                 IVariantEx(IByteBuffer::Create()), IVariantEx(2.5),
                                 IVariantEx(std::string("short")), IVariantEx(true)};
    for (const char action : {' ', 'N', 'U'}) {
        SCOPED_TRACE(std::string(1, action));
        FwAttribute a(IVariantEx(std::string(30, 'a')), action);
        // By the backup rule a change makes an unchanged attribute updated.
        auto expected = [action](bool changed) { return changed && action == ' ' ? 'U' : action; };
        for (const IVariantEx &value : values) {
            a.setAction(action);
            const bool copied = a.setValue(value);
            EXPECT_EQ(a.action(), expected(copied));
            a.setAction(action);
            // Without this step the moved value would equal the one just copied in, and the second
            // setter would refuse it as no change.
            a.setValue(IVariantEx(std::string(20, 'x')));
            a.setAction(action);
            IVariantEx moved = value;
            const bool taken = a.setValue(std::move(moved));
            EXPECT_EQ(a.action(), expected(taken));
            // Setting a backup by hand must neither count as a change nor disturb the value, so
            // both are compared after it.
            const char before = a.action();
            a.setBackupValue(value);
            EXPECT_EQ(a.action(), before);
            EXPECT_EQ(a.value(), value);
        }
        a.setAction(action);
        // The attribute holds the boolean by now, the last of the values. The reset must leave the
        // action as it was set, and the copy made next must take it along.
        a.reset();
        EXPECT_EQ(a.action(), action);
        FwAttribute copy(a);
        EXPECT_EQ(copy.action(), action);
        copy = FwAttribute(IVariantEx(std::string(50, 'c')), 'U');
        EXPECT_EQ(copy.action(), 'U');
        EXPECT_EQ(copy.value().toString(), std::string(50, 'c'));
    }
}

// A refused value must not be moved from. The two infos are different objects with the same name
// and path, so they compare as equal: setValue returns false, the attribute keeps its first info
// and the caller's variant still holds the second.
TEST(FwAttributeTest, MovedValueThatIsNoChangeStaysWithTheCaller)
{
    auto info = fileInfo("a.png", "/a.png");
    FwAttribute file(IVariantEx(std::shared_ptr<IFileInfo>(info)), 'N');
    auto same = fileInfo("a.png", "/a.png");
    IVariantEx value{std::shared_ptr<IFileInfo>(same)};
    EXPECT_FALSE(file.setValue(std::move(value)));
    EXPECT_EQ(value.toFileInfo().get(), same.get()); // NOLINT(bugprone-use-after-move): kept when refused
    EXPECT_EQ(file.value().toFileInfo().get(), info.get());
}

// Neither a different integer width nor a different pointer makes a change: a 64-bit 2 equals the
// int 2, and two file infos with the same name and path are equal. The attribute keeps the info
// object it had, and its action stays ' '.
TEST(FwAttributeTest, EqualValueByComparisonRulesIsNoChange)
{
    FwAttribute a(IVariantEx(2), ' ');
    EXPECT_FALSE(a.setValue(IVariantEx(int64_t(2))));
    auto info = fileInfo("a.png", "/a.png");
    FwAttribute file(IVariantEx(std::shared_ptr<IFileInfo>(info)), ' ');
    EXPECT_FALSE(file.setValue(IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("a.png", "/a.png")))));
    EXPECT_EQ(file.value().toFileInfo().get(), info.get());
    EXPECT_EQ(file.action(), ' ');
}

// An attribute counts as updated when its own action is 'U' or when the file info or buffer in its
// value says 'U'. So a new attribute with an updated file is updated, while a new plain one is
// not. A value of the file kind that holds no info has to give false instead of failing on the
// absent object.
TEST(FwAttributeTest, UpdatedLooksIntoFilesAndBuffers)
{
    auto buffer = [](char action) {
        auto b = IByteBuffer::Create("x", 1);
        // Set by hand, so that the case does not depend on the action a buffer has after Create.
        b->setAction(action);
        return IVariantEx(b);
    };
    auto file = [](char action) { return IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("f", "", action))); };
    struct Case {
        const char *name;
        IVariantEx value;
        char action;
        bool updated;
    };
    const Case cases[] = {
        {"unchanged file with updated info", file('U'), ' ', true},
        {"unchanged file with unchanged info", file(' '), ' ', false},
        {"new attribute, updated info", file('U'), 'N', true},
        {"updated attribute, unchanged info", file(' '), 'U', true},
        {"unchanged buffer with updated content", buffer('U'), ' ', true},
        {"unchanged buffer", buffer(' '), ' ', false},
        {"file kind without info", IVariantEx(IV_FILEINFO), ' ', false},
        {"plain updated", IVariantEx(3), 'U', true},
        {"plain new", IVariantEx(3), 'N', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FwAttribute(c.value, c.action).updated(), c.updated);
    }
}

// A text is replaced by an empty variant, while a file info or a buffer stays in the attribute as
// the same object and is emptied itself, so whoever else holds that object sees it empty too.
// Backup, action and history list stay as they were.
TEST(FwAttributeTest, ResetFreesDataWithoutMarkingAChange)
{
    FwAttribute text(IVariantEx("a"), ' ');
    text.setValue(IVariantEx("b"));
    text.setAttrHistList(historyOf({"x"}));
    const auto list = text.attrHistList();
    text.reset();
    // Backup "a" and action 'U' come from the earlier change to "b"; the reset added neither.
    EXPECT_EQ(attrText(text), "value=0: backup=9:a action=U updated=1");
    EXPECT_EQ(text.attrHistList(), list);

    auto info = fileInfo("a.png", "/d/a.png", ' ');
    FwAttribute file(IVariantEx(std::shared_ptr<IFileInfo>(info)), ' ');
    file.reset();
    EXPECT_EQ(file.value().toFileInfo().get(), info.get());
    EXPECT_EQ(info->fileName(), "");
    EXPECT_EQ(info->filePath(), "");
    EXPECT_EQ(file.action(), ' ');

    auto bytes = IByteBuffer::Create("abc", 3);
    FwAttribute buffer(IVariantEx(bytes), 'N');
    buffer.reset();
    EXPECT_EQ(buffer.value().toByteBuffer().get(), bytes.get());
    EXPECT_EQ(bytes->size(), 0u);
    EXPECT_EQ(buffer.action(), 'N');
}

// The copy constructor makes a new value object and a new history list but leaves the backup out.
// The source went from old.png to a.png and so has a backup and action 'U'; the copy takes the 'U'
// with an empty backup.
TEST(FwAttributeTest, CopyIsDeepWithoutBackupAndWithOwnHistory)
{
    auto info = fileInfo("a.png", "/a.png", ' ');
    FwAttribute source(IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("old.png"))), ' ');
    source.setValue(IVariantEx(std::shared_ptr<IFileInfo>(info)));
    source.setAttrHistList(historyOf({"h1", "h2"}));

    const FwAttribute copy(source);
    EXPECT_EQ(copy.action(), 'U');
    EXPECT_EQ(copy.backupValue().type(), IV_EMPTY);
    // Different pointers but equal values: the info was duplicated, not shared.
    EXPECT_NE(copy.value().toFileInfo().get(), info.get());
    EXPECT_EQ(copy.value(), source.value());
    ASSERT_TRUE(copy.attrHistList());
    EXPECT_NE(copy.attrHistList(), source.attrHistList());
    EXPECT_EQ(histText(*copy.attrHistList()), "1..2=h1;3..4=h2;");

    // Emptying the source's list would empty the copy's as well if the two shared it.
    source.attrHistList()->clear();
    EXPECT_EQ(histText(*copy.attrHistList()), "1..2=h1;3..4=h2;");

    const FwAttribute plain(FwAttribute(IVariantEx(7), 'N'));
    EXPECT_EQ(attrText(plain), "value=2:7 backup=0: action=N updated=0");
    EXPECT_FALSE(plain.attrHistList());
}

// Assignment differs from the copy constructor on both points: it takes the backup along and
// shares the history list, so a later change of the list shows in both attributes. The target
// starts as a new integer attribute to show that value and action are replaced too.
TEST(FwAttributeTest, AssignmentSharesHistoryAndCopiesBackup)
{
    FwAttribute source(IVariantEx("a"), ' ');
    source.setValue(IVariantEx("b"));
    source.setAttrHistList(historyOf({"h"}));
    FwAttribute target(IVariantEx(1), 'N');
    target = source;
    EXPECT_EQ(attrText(target), "value=9:b backup=9:a action=U updated=1");
    EXPECT_EQ(target.attrHistList(), source.attrHistList());
}

// Backup value and history list are kept together apart from the value;
// setting or clearing one must never touch the other, in any order.
TEST(FwAttributeTest, BackupAndHistoryAreIndependent)
{
    // One setter call: with set true it stores a backup or a list, with false it clears it by an
    // empty variant or a null pointer.
    struct Step { char what; bool set; }; // 'b' backup, 'h' history
    struct Case { const char *name; std::vector<Step> steps; bool backup; bool history; };
    const Case cases[] = {
        {"backup only", {{'b', true}}, true, false},
        {"history only", {{'h', true}}, false, true},
        {"both", {{'b', true}, {'h', true}}, true, true},
        {"backup cleared keeps history", {{'h', true}, {'b', true}, {'b', false}}, false, true},
        {"history cleared keeps backup", {{'b', true}, {'h', true}, {'h', false}}, true, false},
        {"both cleared", {{'b', true}, {'h', true}, {'h', false}, {'b', false}}, false, false},
        {"clearing nothing", {{'b', false}, {'h', false}}, false, false},
        {"set again after clearing", {{'b', true}, {'b', false}, {'h', true}, {'b', true}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwAttribute a(IVariantEx("now"), ' ');
        const auto list = historyOf({"h"});
        for (const Step &step : c.steps) {
            if (step.what == 'b')
                a.setBackupValue(step.set ? IVariantEx("before") : IVariantEx());
            else
                a.setAttrHistList(step.set ? list : nullptr);
        }
        // Action and updated are the same in all cases, since setting a backup or a history list
        // is not a change of the value.
        EXPECT_EQ(attrText(a), std::string("value=9:now backup=") + (c.backup ? "9:before" : "0:") +
                                   " action=  updated=0");
        EXPECT_EQ(a.attrHistList(), c.history ? list : nullptr);
    }
}

// The backup rule through a history list that is already there, and a
// rollback-like return to the backup.
TEST(FwAttributeTest, BackupRuleBesideAHistoryList)
{
    // The list is in place before the first change, so the backup has to be stored beside it. Of
    // the changes to 2 and 3 only the first sets the backup, to 1.
    FwAttribute a(IVariantEx(1), ' ');
    const auto list = historyOf({"h"});
    a.setAttrHistList(list);
    EXPECT_TRUE(a.setValue(IVariantEx(2)));
    EXPECT_TRUE(a.setValue(IVariantEx(3)));
    EXPECT_EQ(attrText(a), "value=2:3 backup=2:1 action=U updated=1");
    // The return takes three steps. The setter alone treats 1 as one more change and would leave
    // backup 1 and action 'U', so the backup is cleared and the action put back by hand.
    a.setValue(a.backupValue());
    a.setBackupValue(IVariantEx());
    a.setAction(' ');
    EXPECT_EQ(attrText(a), "value=2:1 backup=0: action=  updated=0");
    EXPECT_EQ(a.attrHistList(), list);
}

// A negative count gives an empty block just as zero does, and not an error.
TEST(FwAttributeBlockTest, AttributesStartEmptyAndNew)
{
    for (const short count : {short(-1), short(0), short(1), short(40)}) {
        SCOPED_TRACE(count);
        FwAttributeBlock block(count);
        ASSERT_EQ(block.count(), count > 0 ? count : 0);
        // The range must span exactly count() attributes, also for an empty block, where the loops
        // below then do nothing.
        EXPECT_EQ(block.end() - block.begin(), block.count());
        for (const FwAttribute &a : block) {
            EXPECT_EQ(attrText(a), "value=0: backup=0: action=N updated=0");
            EXPECT_FALSE(a.attrHistList());
        }
        // Values with their own memory are freed with the block (the
        // sanitizer build sees a leak otherwise).
        for (short pos = 0; pos < block.count(); ++pos) {
            block[pos].setValue(IVariantEx(std::string(100, 'x')));
            block[pos].setAttrHistList(historyOf({"h"}));
        }
        // Clearing must leave a valid empty range, also when the block was empty before.
        block.clear();
        EXPECT_EQ(block.count(), 0);
        EXPECT_EQ(block.begin(), block.end());
    }
}

// Covers edits at the front and at the end of the list and the first index beyond each limit.
TEST(FwAttrHistListTest, DeleteInsertAndBounds)
{
    auto list = historyOf({"a", "b", "c"});
    list->Delete(0);
    EXPECT_EQ(histText(*list), "3..4=b;5..6=c;");

    // An index equal to count() appends: two entries are left here, so index 2 puts the new one
    // last. Index 0 in the next call moves all the others up by one.
    list->insertDataHist(new FwAttrHist(at(20), at(21), IVariantEx("end")), list->count());
    list->insertDataHist(new FwAttrHist(at(10), at(11), IVariantEx("front")), 0);
    EXPECT_EQ(histText(*list), "10..11=front;3..4=b;5..6=c;20..21=end;");

    const std::string before = histText(*list);
    // The limits differ by one. With the four entries here, Delete and attrHist take 0 to 3, while
    // insertDataHist also takes 4 and refuses -1 and 5.
    expectBadIndex([&] { list->Delete(-1); }, "FwAttrHistList::Delete");
    expectBadIndex([&] { list->Delete(list->count()); }, "FwAttrHistList::Delete");
    expectBadIndex([&] { list->attrHist(-1); }, "FwAttrHistList::attrHist");
    expectBadIndex([&] { list->attrHist(list->count()); }, "FwAttrHistList::attrHist");
    expectBadIndex([&] { list->insertDataHist(new FwAttrHist(at(1), at(2), IVariantEx()), list->count() + 1); },
                   "FwAttrHistList::insertDataHist");
    expectBadIndex([&] { list->insertDataHist(new FwAttrHist(at(1), at(2), IVariantEx()), -1); },
                   "FwAttrHistList::insertDataHist");
    // A refused index must leave the list untouched, entries and order alike.
    EXPECT_EQ(histText(*list), before);

    list->clear();
    EXPECT_EQ(list->count(), 0);
}

TEST(FwAttrHistListTest, CopyMakesNewEntries)
{
    auto list = historyOf({"a"});
    FwAttrHistList copy(*list);
    EXPECT_NE(copy.attrHist(0), list->attrHist(0));
    // The cast reaches the setter on the very entry the list holds, so the change shows in the
    // list while the copy made before still reads "a".
    std::static_pointer_cast<FwAttrHist>(list->attrHist(0))->setDhValue(IVariantEx("changed"));
    EXPECT_EQ(histText(copy), "1..2=a;");
    EXPECT_EQ(histText(*list), "1..2=changed;");
}

// Each setter changes one member: setValidUntil leaves the start on day 1. A copied entry is
// independent and still holds 5 after the original has become "x".
TEST(FwAttrHistTest, ValueIsACopyAndSettersReplaceOneMember)
{
    FwAttrHist entry(at(1), at(2), IVariantEx(5));
    IVariantEx value = entry.dhValue();
    value = IVariantEx(6);
    EXPECT_EQ(entry.dhValue(), IVariantEx(5));
    entry.setValidUntil(at(9));
    EXPECT_EQ(entry.validFrom(), at(1));
    EXPECT_EQ(entry.validUntil(), at(9));
    FwAttrHist copy(entry);
    entry.setDhValue(IVariantEx("x"));
    EXPECT_EQ(copy.dhValue(), IVariantEx(5));
}
