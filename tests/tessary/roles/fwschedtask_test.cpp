/*
 * Checks how scheduled tasks and their scheduler behave with cron strings, binary records, change
 * entries and run-as users. The helpers at the top build fixed UTC moments and turn time points
 * and tasks into text, so most checks compare whole strings. The task tests cover compiling, next
 * times, record bytes and cloning. The scheduler tests feed 'N', 'U' and 'D' entries to
 * synchronize() and look at the list afterwards. Tasks, users and role contexts are mostly created
 * with plain new and handed to the object that lists them. Two tests run a reader thread against a
 * changing thread, and these rely on declaration order to join the reader before the shared
 * objects go away.
 */
#include "tessary/roles/fwschedtask.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/isession.h"
#include "tessary/graph/ivariantex.h"
#include "support/schemafixture.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace schemafixture;

namespace {

using Clock = std::chrono::system_clock;

/// A moment of the calendar in UTC (the tests run with TZ=UTC, so it is
/// also the local wall-clock time the expressions speak of), plus
/// milliseconds.
Clock::time_point at(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    // Zeroing the whole struct matters, as the fields not set below would otherwise be
    // indeterminate. tm counts years from 1900 and months from 0, so March 2024 is stored as 124
    // and 2.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return Clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
}

/// "YYYY-MM-DD hh:mm:ss" in UTC, "max" for the largest time point, and a
/// remainder of 100-ns units after a '+' when the point is not on a whole
/// second.
std::string text(FwSchedTask::TimePoint point)
{
    // Tested before the division, since the largest point would otherwise be printed as an
    // ordinary date thousands of years ahead.
    if (point == FwSchedTask::TimePoint::max())
        return "max";
    // A time point counts 100-ns units, so 10000000 of them make a second. A point half a second
    // past 12:00:00 prints as "12:00:00+5000000", which lets an exact string comparison catch a
    // next time that is not on a whole second.
    const int64_t units = point.time_since_epoch().count();
    const std::time_t seconds = static_cast<std::time_t>(units / 10000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buffer;
    if (units % 10000000 != 0)
        out += "+" + std::to_string(units % 10000000);
    return out;
}

// Derives the method and library from the name, so task "a" has method "runa" and library "liba".
// The task is active and not a local copy. The caller gets a raw pointer and must pass it on to an
// owner such as a scheduler, a sync entry or a unique_ptr.
FwSchedTask *makeTask(int id, const std::string &name, FwUser *user, const std::string &cron,
                      IServiceCtx *ctx = nullptr)
{
    return new FwSchedTask(ctx, id, name, "run" + name, "lib" + name, user, true, cron, false);
}

/// Every value of a task that a change or a record carries, as one line.
std::string describe(const FwSchedTask *t)
{
    // The cron string and the compiled flag are printed separately because they can disagree: a
    // task read from a record has a string without an expression, and one set to blank has an
    // expression without a string. A task without a user prints "-".
    return "id=" + std::to_string(t->id()) + " name=" + t->currentName() + " method=" + t->method() +
           " lib=" + t->methodLib() + " user=" + (t->user() ? t->user()->name() : "-") +
           " active=" + std::to_string(t->isActive()) + " cron=" + t->cronStr() +
           " compiled=" + std::to_string(t->hasCompiledCron()) + " local=" + std::to_string(t->localCopy());
}

// Checks the kind and the reporting function, so an IException raised at another place does not
// pass. An exception of another type is not caught here and fails the test through the framework.
void expectIException(const std::function<void()> &call, IExceptionType kind, const std::string &function)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), kind);
        EXPECT_EQ(e.function(), function);
    }
}

/// A local-copy task read from a record that carries `cron` as it is,
/// as a peer may send it: the reader neither trims nor compiles.
FwSchedTask *taskWithRawCron(int id, const std::string &name, const std::string &cron)
{
    // The values must stand in the order the reader takes them: id, kind, local-copy flag, name,
    // type id, method, library, user, active flag, cron string. RecordBytesWithAndWithoutUser pins
    // the same order from the writing side. The int 0 in the user's place means no user, and the
    // caller owns the returned task.
    StreamTask s;
    for (const IVariant &value : {IVariant(id), IVariant(int(IST_SCHEDTASK)), IVariant(true), IVariant(name),
                                  IVariant(int64_t(0)), IVariant("m"), IVariant("l"), IVariant(0), IVariant(true),
                                  IVariant(cron)})
        value.serialize(s.stream);
    return FwSchedTask::deserialize(&s.task);
}

} // namespace

TEST(FwSchedTaskTest, SetCronStrTrimsCompilesFirstAndKeepsOnEmpty)
{
    FwSchedTask task(nullptr, 1, "t", "m", "l", nullptr, true, "  0 3 * * *\t", false);
    // The constructor trims as setCronStr() does: the leading blanks and the trailing tab are
    // gone.
    EXPECT_EQ(task.cronStr(), "0 3 * * *");
    const Clock::time_point now = at(2024, 3, 10, 12, 0, 0);
    // It is already past 03:00 on the 10th, so the next run falls on the 11th. The cases below use
    // this time to tell whether the first expression is still in force.
    EXPECT_EQ(text(task.getNextTimePoint(false, now)), "2024-03-11 03:00:00");

    struct Case {
        const char *name;
        const char *input;
        bool throws;
        const char *cronAfter;
        const char *nextAfter;
    };
    // The cases share one task and depend on their order. The invalid string must leave both
    // string and expression alone, the two blank ones clear only the string, and the last one
    // replaces both, moving the next run to 12:30 on the same day.
    const Case cases[] = {
        {"invalid expression changes nothing", "61 * * * *", true, "0 3 * * *", "2024-03-11 03:00:00"},
        {"blank keeps the compiled expression", "   ", false, "", "2024-03-11 03:00:00"},
        {"empty keeps it too", "", false, "", "2024-03-11 03:00:00"},
        {"a new expression replaces it", " 30 12 * * * ", false, "30 12 * * *", "2024-03-10 12:30:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws)
            expectIException([&] { task.setCronStr(c.input); }, IEX_INTERNAL, "CmCron::makeCron");
        else
            task.setCronStr(c.input);
        EXPECT_EQ(task.cronStr(), c.cronAfter);
        EXPECT_EQ(text(task.getNextTimePoint(false, now)), c.nextAfter);
    }
}

TEST(FwSchedTaskTest, NextTimePoints)
{
    // 12:34:49.500 on a Sunday.
    const Clock::time_point now = at(2024, 3, 10, 12, 34, 49, 500);
    struct Case {
        const char *cron;
        bool skip;
        const char *next;
    };
    const Case cases[] = {
        {"* * * * *", false, "2024-03-10 12:35:00"},
        // Without a seconds field, skip searches from one minute on.
        {"* * * * *", true, "2024-03-10 12:36:00"},
        {"*/10 * * * * *", false, "2024-03-10 12:34:50"},
        // With a seconds field, from one second on.
        {"*/10 * * * * *", true, "2024-03-10 12:35:00"},
        {"@hourly", true, "2024-03-10 13:00:00"},
        {"0 0 1 1 *", false, "2025-01-01 00:00:00"},
        {"0 9 * * MON", false, "2024-03-11 09:00:00"},
        {"0 0 29 2 *", false, "2028-02-29 00:00:00"},
        // Never fires: no next time.
        {"0 0 30 2 *", false, "max"},
        // Never compiled: no next time.
        {"", false, "max"},
        {"", true, "max"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cron) + (c.skip ? " skip" : ""));
        FwSchedTask task(nullptr, 1, "t", "m", "l", nullptr, true, c.cron, false);
        EXPECT_EQ(text(task.getNextTimePoint(c.skip, now)), c.next);
    }
    // Leaves out the moment to search from, and compares the raw count, so the check on "no next
    // time" does not depend on the text helper.
    FwSchedTask never(nullptr, 1, "t", "m", "l", nullptr, true, "", false);
    EXPECT_EQ(never.getNextTimePoint(false).time_since_epoch().count(), INT64_MAX);
}

TEST(FwSchedTaskTest, RecordBytesWithAndWithoutUser)
{
    FwUser user(nullptr, 7, "bob", "", "", false);
    // A value with five different bytes makes the byte order visible: it is written lowest byte
    // first and filled with zeros to eight bytes.
    user.setTypeId(0x0102030405);
    struct Case {
        const char *name;
        FwUser *user;
        std::string userBytes;
    };
    // The leading type byte tells the two forms apart, 03 for the int64 and 02 for the int, so a
    // missing user differs from a type id in width as well as in value.
    const Case cases[] = {
        {"with user: its type id as int64", &user, "030504030201000000"},
        {"without user: int 0", nullptr, "0200000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The string is given with blanks around it, while the record below holds the trimmed nine
        // characters.
        FwSchedTask task(nullptr, 5, "t", "m", "l", c.user, true, " 0 0 * * * ", false);
        StreamTask s;
        task.serialize(&s.task);
        EXPECT_EQ(s.hex(), "0205000000"          // id 5
                           "020b000000"          // kind 11
                           "0600"                // not a local copy
                           "090100000074"        // name "t"
                           "030000000000000000"  // type id 0
                           "09010000006d"        // method "m"
                           "09010000006c" +      // library "l"
                               c.userBytes +     //
                               "0601"            // active
                               "0909000000302030202a202a202a"); // cron string
    }
}

TEST(FwSchedTaskTest, RecordRoundTripResolvesTheUserByTypeId)
{
    // Declared before the service context and therefore destroyed after it.
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    auto *roles = new FwRoleContext(ctx.get());
    auto *bob = new FwUser(ctx.get(), 7, "bob", "", "", false);
    roles->addUser(bob);
    // The roles and the stranger are prepared before any task is written, because a record names
    // its user by type id alone.
    roles->prepare();
    ctx->setRoleContext(roles);
    // Belongs to the same service but is never added to the role context, so the reader has a type
    // id it cannot resolve and leaves the task without a user instead of failing.
    FwUser stranger(ctx.get(), 8, "eve", "", "", false);
    stranger.prepare();

    struct Case {
        const char *name;
        FwUser *user;
        const char *expected;
    };
    const Case cases[] = {
        {"user of the role context", bob,
         "id=5 name=t method=runt lib=libt user=bob active=1 cron=0 0 * * * compiled=0 local=0"},
        {"user unknown there", &stranger,
         "id=5 name=t method=runt lib=libt user=- active=1 cron=0 0 * * * compiled=0 local=0"},
        {"no user", nullptr, "id=5 name=t method=runt lib=libt user=- active=1 cron=0 0 * * * compiled=0 local=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwSchedTask> task(makeTask(5, "t", c.user, "0 0 * * *", ctx.get()));
        StreamTask s(ctx.get());
        // Goes through the general schema functions, where the kind in the record decides which
        // class is built. The cast below confirms that this was a task.
        task->serializeSchema(&s.task);
        std::unique_ptr<FwSchema> read(FwSchema::deserializeSchema(&s.task));
        auto *readTask = dynamic_cast<FwSchedTask *>(read.get());
        ASSERT_NE(readTask, nullptr);
        EXPECT_EQ(describe(readTask), c.expected);
        EXPECT_EQ(readTask->serviceCtx(), ctx.get());
        // Read without compiling: no next time until the string is set.
        const Clock::time_point now = at(2024, 3, 10, 12, 0, 0);
        EXPECT_EQ(text(readTask->getNextTimePoint(false, now)), "max");
        readTask->setCronStr(readTask->cronStr());
        EXPECT_EQ(text(readTask->getNextTimePoint(false, now)), "2024-03-11 00:00:00");
    }
}

TEST(FwSchedTaskTest, LocalCopyKeepsTheUserButNotTheRuntimeState)
{
    FwUser user(nullptr, 7, "bob", "", "", false);
    FwSchedTask task(nullptr, 5, "t", "m", "l", &user, false, "*/5 * * * *", false);
    // The handle and the running flag are set on the original first; otherwise their absence in
    // the copy would show nothing.
    task.setMethodHandle(
        [](std::shared_ptr<IServiceCtx>, std::shared_ptr<ISession>, const IVariantEx &v) { return v; });
    task.setIsRunning(true);
    std::unique_ptr<FwSchedTask> copy(task.cloneLocal());
    EXPECT_EQ(describe(copy.get()), "id=5 name=t method=m lib=l user=bob active=0 cron=*/5 * * * * compiled=1 local=1");
    // The copy points to the same user object, not to a clone, so that user has to outlive both
    // tasks.
    EXPECT_EQ(copy->user(), &user);
    EXPECT_EQ(copy->methodHandle(), nullptr);
    EXPECT_FALSE(copy->isRunning());

    // A task read from a record may carry a string that does not compile:
    // its copy keeps the string and has no expression.
    std::unique_ptr<FwSchedTask> read(taskWithRawCron(6, "u", "61 * * * *"));
    std::unique_ptr<FwSchedTask> readCopy(read->cloneLocal());
    EXPECT_EQ(describe(readCopy.get()), "id=6 name=u method=m lib=l user=- active=1 cron=61 * * * * compiled=0 local=1");

    // Preparing works without a service context. The qualified name is then the plain name and the
    // type id stays 0.
    task.prepare();
    EXPECT_EQ(task.qualifiedName(), "t");
    EXPECT_EQ(task.typeId(), 0);
}

TEST(FwTaskSchedulerTest, ListOperations)
{
    FwTaskScheduler scheduler;
    FwSchedTask *a = makeTask(1, "a", nullptr, "");
    FwSchedTask *b = makeTask(2, "b", nullptr, "");
    scheduler.addSchedTask(a);
    scheduler.addSchedTask(b);
    // Adding a listed task again must neither append a second entry nor create a second owner for
    // the raw pointer.
    scheduler.addSchedTask(a); // listed already
    EXPECT_EQ(scheduler.schedTasksCount(), 2);
    EXPECT_EQ(scheduler.schedTask(1), b);
    EXPECT_EQ(scheduler.findSchedTaskById(2), b);
    EXPECT_EQ(scheduler.findSchedTaskById(3), nullptr);
    // Both ends are checked: a negative index, and the index equal to the count.
    EXPECT_THROW(scheduler.schedTask(-1), std::out_of_range);
    EXPECT_THROW(scheduler.schedTask(2), std::out_of_range);

    // Lives on the stack and was never listed, so removal must only report null and must not take
    // ownership of it.
    FwSchedTask outsider(nullptr, 9, "x", "", "", nullptr, false, "", false);
    EXPECT_EQ(scheduler.removeSchedTask(&outsider), nullptr);
    // The returned pointer keeps the task alive after it has left the list, which is why the raw
    // pointer a can still be used below.
    std::shared_ptr<FwSchedTask> removed = scheduler.removeSchedTask(a);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(scheduler.schedTasksCount(), 1);
    // Listing a task again that a shared pointer holds joins that ownership.
    scheduler.addSchedTask(a);
    removed.reset();
    // Had the second listing started an ownership of its own, the reset above would have destroyed
    // the task and this read would touch freed memory. The index is 1 because a listed task goes
    // to the end, behind "b".
    EXPECT_EQ(scheduler.schedTask(1)->currentName(), "a");
}

TEST(FwTaskSchedulerTest, ExportsTasksAsNewEntries)
{
    FwUser user(nullptr, 7, "bob", "", "", false);
    FwTaskScheduler scheduler;
    scheduler.addSchedTask(makeTask(1, "a", &user, "0 * * * *"));
    scheduler.addSchedTask(makeTask(2, "b", nullptr, ""));
    scheduler.prepare();
    EXPECT_EQ(scheduler.schedTask(0)->qualifiedName(), "a");
    FwSyncEntries entries;
    scheduler.schedTaskToSyncEntries(entries);
    ASSERT_EQ(entries.syncEntryCount(), 2);
    std::string lines;
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *e = entries.syncEntry(i);
        // An exported task is an addition, so there is no old state. The new state is a local copy
        // (local=1) that keeps the id and user, and the entries follow the order of the list.
        EXPECT_EQ(e->oldSchema(), nullptr);
        lines += std::string(1, e->action()) + " v" + std::to_string(e->systemSchemaVersion()) + " " +
                 describe(static_cast<FwSchedTask *>(e->newSchema())) + "\n";
    }
    EXPECT_EQ(lines, "N v1 id=1 name=a method=runa lib=liba user=bob active=1 cron=0 * * * * compiled=1 local=1\n"
                     "N v1 id=2 name=b method=runb lib=libb user=- active=1 cron= compiled=0 local=1\n");
}

TEST(FwTaskSchedulerTest, SynchronizeAppliesTaskChanges)
{
    FwUser bob(nullptr, 7, "bob", "", "", false);
    FwTaskScheduler scheduler;
    FwSchedTask *listed = makeTask(1, "a", nullptr, "0 * * * *");
    scheduler.addSchedTask(listed);
    // Builds the new state of a change as a local copy. It is inactive while makeTask() gives
    // active tasks, so active=0 in the results shows that the flag was carried over.
    auto local = [](int id, const std::string &name, FwUser *user, const std::string &cron) {
        return new FwSchedTask(nullptr, id, name, "m" + name, "l" + name, user, false, cron, true);
    };

    FwSyncEntry add(nullptr, local(2, "b", &bob, "*/5 * * * *"), 'N', 1);
    FwSchedTask *made = scheduler.synchronize(&add);
    ASSERT_NE(made, nullptr);
    // The scheduler lists a task with local=0, although the entry carried a local copy.
    EXPECT_EQ(describe(made), "id=2 name=b method=mb lib=lb user=bob active=0 cron=*/5 * * * * compiled=1 local=0");
    EXPECT_EQ(scheduler.schedTasksCount(), 2);

    FwSyncEntry update(listed->cloneLocal(), local(1, "a2", &bob, "30 * * * *"), 'U', 1);
    // An update is applied to the listed object itself and returns it, so pointers held elsewhere
    // stay valid and see the new values.
    EXPECT_EQ(scheduler.synchronize(&update), listed);
    EXPECT_EQ(describe(listed), "id=1 name=a2 method=ma2 lib=la2 user=bob active=0 cron=30 * * * * compiled=1 local=0");

    // A change whose cron string does not compile is refused whole.
    const std::string before = describe(listed);
    // Name, method and library differ from the listed task too, so the comparison below fails if
    // any of them is assigned before the cron string has compiled.
    FwSyncEntry badUpdate(listed->cloneLocal(), taskWithRawCron(1, "a3", "61 * * * *"), 'U', 1);
    expectIException([&] { scheduler.synchronize(&badUpdate); }, IEX_INTERNAL, "CmCron::makeCron");
    EXPECT_EQ(describe(listed), before);
    FwSyncEntry badAdd(nullptr, taskWithRawCron(3, "c", "61 * * * *"), 'N', 1);
    expectIException([&] { scheduler.synchronize(&badAdd); }, IEX_INTERNAL, "CmCron::makeCron");
    // The refused addition must not leave a half-built task in the list.
    EXPECT_EQ(scheduler.schedTasksCount(), 2);

    // An empty string in a change keeps the compiled expression.
    FwSyncEntry emptyCron(listed->cloneLocal(), local(1, "a2", &bob, ""), 'U', 1);
    scheduler.synchronize(&emptyCron);
    EXPECT_EQ(describe(listed), "id=1 name=a2 method=ma2 lib=la2 user=bob active=0 cron= compiled=1 local=0");

    // From here to the count check, the entries must change nothing: two name an id that is not
    // listed, one has the action 'M' and one carries a user instead of a task. Each returns null.
    FwSyncEntry unknown(makeTask(99, "z", nullptr, ""), nullptr, 'D', 1);
    EXPECT_EQ(scheduler.synchronize(&unknown), nullptr);
    FwSyncEntry unknownUpdate(makeTask(99, "z", nullptr, ""), local(99, "z", nullptr, ""), 'U', 1);
    EXPECT_EQ(scheduler.synchronize(&unknownUpdate), nullptr);
    FwSyncEntry move(listed->cloneLocal(), listed->cloneLocal(), 'M', 1);
    EXPECT_EQ(scheduler.synchronize(&move), nullptr);
    FwSyncEntry otherKind(nullptr, new FwUser(nullptr, 5, "u", "", "", true), 'N', 1);
    EXPECT_EQ(scheduler.synchronize(&otherKind), nullptr);
    EXPECT_EQ(scheduler.schedTasksCount(), 2);

    // A successful deletion returns null as well, so the result cannot tell it from an ignored
    // entry; the count and the lookup do. The test holds no share of the listed task, so its raw
    // pointer is not used after this.
    FwSyncEntry remove(listed->cloneLocal(), nullptr, 'D', 1);
    EXPECT_EQ(scheduler.synchronize(&remove), nullptr);
    EXPECT_EQ(scheduler.schedTasksCount(), 1);
    EXPECT_EQ(scheduler.findSchedTaskById(1), nullptr);
}

TEST(FwTaskSchedulerTest, DeletedTaskLivesWhileTheSchedulerHoldsIt)
{
    FwTaskScheduler scheduler;
    FwSchedTask *task = makeTask(1, "a", nullptr, "0 * * * *");
    scheduler.addSchedTask(task);
    // Taken before the deletion, as the scheduler thread would hold its tasks. These shared
    // pointers are what keeps the task alive once the list is empty.
    const std::vector<std::shared_ptr<FwSchedTask>> snapshot = scheduler.schedTasks();
    FwSyncEntry remove(task->cloneLocal(), nullptr, 'D', 1);
    scheduler.synchronize(&remove);
    EXPECT_EQ(scheduler.schedTasksCount(), 0);
    ASSERT_EQ(snapshot.size(), 1u);
    // Searching from exactly 12:00:00 gives 13:00:00, so a run due at the given moment itself is
    // not returned.
    EXPECT_EQ(text(snapshot[0]->getNextTimePoint(false, at(2024, 3, 10, 12, 0, 0))), "2024-03-10 13:00:00");
    EXPECT_EQ(snapshot[0]->method(), "runa");
}

TEST(FwTaskSchedulerTest, SchedulerThreadAndChangesRunTogether)
{
    // Declared before the thread, whose destructor requests a stop and joins. The scheduler
    // therefore outlives the reader even when an assertion leaves the test early.
    FwTaskScheduler scheduler;
    for (int id = 1; id <= 4; ++id)
        scheduler.addSchedTask(makeTask(id, "t" + std::to_string(id), nullptr, "* * * * *"));
    std::atomic<int> rounds{0};
    std::jthread schedulerThread([&](std::stop_token stop) {
        const Clock::time_point now = at(2024, 3, 10, 12, 0, 0);
        // At least one full round is made, even if all changes are over before this thread first
        // runs.
        while (!stop.stop_requested() || rounds.load() == 0) {
            for (const auto &task : scheduler.schedTasks()) {
                // Every cron string used in this test fires again and again, so the largest time
                // point could only mean that the expression was missing while a change was being
                // applied.
                if (task->isActive() && task->getNextTimePoint(true, now) == FwSchedTask::TimePoint::max())
                    ADD_FAILURE() << "an active task lost its expression";
                (void)task->method();
                (void)task->currentName();
            }
            rounds.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        const int id = 1 + i % 4;
        FwSchedTask *listed = scheduler.findSchedTaskById(id);
        ASSERT_NE(listed, nullptr);
        const std::string cron = i % 2 ? "*/2 * * * *" : "*/3 * * * *";
        FwSyncEntry update(listed->cloneLocal(),
                           new FwSchedTask(nullptr, id, "n" + std::to_string(i), "m", "l", nullptr, true, cron, true),
                           'U', 1);
        scheduler.synchronize(&update);
        // The deletion entry is made from a fresh lookup and holds a clone, so it does not depend
        // on the listed task that it removes.
        FwSyncEntry remove(scheduler.findSchedTaskById(id)->cloneLocal(), nullptr, 'D', 1);
        scheduler.synchronize(&remove);
        FwSyncEntry add(nullptr, new FwSchedTask(nullptr, id, "a", "m", "l", nullptr, true, cron, true), 'N', 1);
        scheduler.synchronize(&add);
    }
    schedulerThread.request_stop();
    schedulerThread.join();
    EXPECT_EQ(scheduler.schedTasksCount(), 4);
}

TEST(FwTaskSchedulerTest, ServiceContextRecordCarriesTheTasks)
{
    DataRootScope dataRoot;
    auto source = makeServiceCtx("Tasks");
    auto *roles = new FwRoleContext(source.get());
    auto *bob = new FwUser(source.get(), 7, "bob", "", "", false);
    roles->addUser(bob);
    roles->prepare();
    source->setRoleContext(roles);
    auto *scheduler = new FwTaskScheduler;
    scheduler->addSchedTask(makeTask(1, "a", bob, "0 * * * *", source.get()));
    scheduler->addSchedTask(makeTask(2, "b", nullptr, "", source.get()));
    source->setTaskScheduler(scheduler);

    auto stream = IByteBufferStream::Create();
    source->serialize(std::static_pointer_cast<IIStream>(stream));
    std::shared_ptr<IServiceCtx> read = IServiceCtx::deserialize(stream);
    auto *ctx = dynamic_cast<FwServiceCtx *>(read.get());
    ASSERT_NE(ctx, nullptr);
    // The reader must consume exactly what the writer produced; leftover bytes would mean that the
    // two disagree on the layout.
    EXPECT_EQ(stream->available(), 0u);
    // A new role context with the container only; the tasks' users are
    // looked up there and not found.
    ASSERT_NE(ctx->fwRoleContext(), nullptr);
    EXPECT_EQ(ctx->fwRoleContext()->toString(), "Users:\nGroups:\n/\n");
    ASSERT_NE(ctx->taskScheduler(), nullptr);
    ASSERT_EQ(ctx->taskScheduler()->schedTasksCount(), 2);
    EXPECT_EQ(describe(ctx->taskScheduler()->schedTask(0)),
              "id=1 name=a method=runa lib=liba user=- active=1 cron=0 * * * * compiled=0 local=0");
    EXPECT_EQ(describe(ctx->taskScheduler()->schedTask(1)),
              "id=2 name=b method=runb lib=libb user=- active=1 cron= compiled=0 local=0");
    // The tasks belong to the context that was read, not to the source they were written from.
    EXPECT_EQ(ctx->taskScheduler()->schedTask(0)->serviceCtx(), ctx);
}

TEST(FwTaskSchedulerTest, TasksFollowTheUsersOfTheRoleContext)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    auto *first = new FwRoleContext(ctx.get());
    auto *bob = new FwUser(ctx.get(), 7, "bob", "", "", false);
    first->addUser(bob);
    ctx->setRoleContext(first);
    auto *scheduler = new FwTaskScheduler;
    FwSchedTask *task = makeTask(1, "a", bob, "", ctx.get());
    scheduler->addSchedTask(task);
    ctx->setTaskScheduler(scheduler);

    // A replacing context with a user of the same id: the task follows.
    auto *second = new FwRoleContext(ctx.get());
    auto *bob2 = new FwUser(ctx.get(), 7, "bob", "", "", false);
    second->addUser(bob2);
    ctx->setRoleContext(second);
    // The two users have equal ids and names, so only the pointer comparison shows that the task
    // moved to the new object. The first user is not touched again after the replacement.
    EXPECT_EQ(task->user(), bob2);

    // A deletion of that user clears it.
    FwSyncEntry remove(bob2->cloneLocal(), nullptr, 'D', 1);
    EXPECT_EQ(second->synchronize(&remove), nullptr);
    EXPECT_EQ(task->user(), nullptr);

    // With no user set, a later role context that has a user with id 7 must not attach it to the
    // task.
    task->setUser(nullptr);
    auto *third = new FwRoleContext(ctx.get());
    third->addUser(new FwUser(ctx.get(), 7, "bob", "", "", false));
    ctx->setRoleContext(third);
    EXPECT_EQ(task->user(), nullptr);
    // Taking the role context away altogether is allowed and leaves none behind.
    ctx->setRoleContext(nullptr);
    EXPECT_EQ(ctx->roleContext(), nullptr);
}

namespace {

/// A service whose role context holds bob (7) and whose scheduler holds one
/// task running as bob.
struct TaskOfBob {
    // Members are initialized in this order and destroyed in reverse, so the data root outlives
    // the context, and the context exists before the roles and the user that take it. The raw
    // pointers are not deleted here, because the constructor hands the objects over to the
    // context.
    DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = makeServiceCtx();
    FwRoleContext *roles = new FwRoleContext(ctx.get());
    FwUser *bob = new FwUser(ctx.get(), 7, "bob", "", "", false);
    FwSchedTask *task = nullptr;

    TaskOfBob()
    {
        roles->addUser(bob);
        ctx->setRoleContext(roles);
        auto *scheduler = new FwTaskScheduler;
        task = makeTask(1, "a", bob, "", ctx.get());
        scheduler->addSchedTask(task);
        ctx->setTaskScheduler(scheduler);
    }
    /// Renames bob through a change of the role context.
    void rename(const std::string &name)
    {
        // Looked up by id each time, since remove() and addAgain() replace the user object and the
        // bob member then no longer names the current one.
        FwUser *current = roles->findUserById(7);
        FwSyncEntry update(current->cloneLocal(), new FwUser(ctx.get(), 7, name, "", "", true), 'U', 1);
        roles->synchronize(&update);
    }
    // Deletes through a change entry, the path that also clears the user of the task.
    void remove()
    {
        FwSyncEntry entry(roles->findUserById(7)->cloneLocal(), nullptr, 'D', 1);
        roles->synchronize(&entry);
    }
    // The task lost its user in remove(), so after the addition it is given the new object
    // explicitly.
    void addAgain()
    {
        FwSyncEntry entry(nullptr, new FwUser(ctx.get(), 7, "bob", "", "", true), 'N', 1);
        roles->synchronize(&entry);
        task->setUser(roles->findUserById(7));
    }
};

// Asks the task only once, so the id and the name in the text come from the same copy.
std::string runAs(const FwSchedTask &task)
{
    const std::optional<FwSchedTask::RunAsUser> user = task.runAsUser();
    return user ? std::to_string(user->id) + ":" + user->name : "-";
}

} // namespace

TEST(FwTaskSchedulerTest, RunAsUserIsACopyThatFollowsTheRoleContext)
{
    TaskOfBob s;
    EXPECT_EQ(runAs(*s.task), "7:bob");
    s.rename("robert");
    EXPECT_EQ(runAs(*s.task), "7:robert");
    s.remove();
    EXPECT_EQ(runAs(*s.task), "-");

    // A task handed to the scheduler thread keeps its copy even when the
    // user goes after the task left the list.
    s.addAgain();
    EXPECT_EQ(runAs(*s.task), "7:bob");
    // Once the task is dropped from the list, this pointer keeps it alive for the last check.
    const std::shared_ptr<FwSchedTask> held = s.ctx->taskScheduler()->schedTasks()[0];
    FwSyncEntry drop(held->cloneLocal(), nullptr, 'D', 1);
    s.ctx->taskScheduler()->synchronize(&drop);
    // The order counts: the user goes only after the task has left the list, so the task is no
    // longer updated. While it was still listed, the same removal gave "-" above.
    s.remove();
    EXPECT_EQ(runAs(*held), "7:bob");
}

TEST(FwTaskSchedulerTest, RunAsUserIsReadWhileTheRolesChange)
{
    TaskOfBob s;
    std::atomic<int> reads{0};
    // Declared last, so at the end of the test it is stopped and joined before the counter and the
    // service are destroyed; no explicit join is needed. The task stays listed throughout, so the
    // raw pointer remains valid for the reader.
    std::jthread schedulerThread([&](std::stop_token stop) {
        while (!stop.stop_requested() || reads.load() == 0) {
            const std::string seen = runAs(*s.task);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Valid readings are "-" and any name after the id, such as "7:bob12"; a torn or
            // stale copy would show as something else.
            if (seen != "-" && seen.rfind("7:", 0) != 0)
                ADD_FAILURE() << "run-as user " << seen;
            reads.fetch_add(1);
        }
    });
    // The last step of each round restores the user that the next rename has to find.
    for (int i = 0; i < 200; ++i) {
        s.rename("bob" + std::to_string(i));
        s.remove();
        s.addAgain();
    }
}
