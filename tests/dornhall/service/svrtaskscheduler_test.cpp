// The task scheduler of a service, driven by a clock the test sets, with the
// task library built beside the tests (server/tasklib).
#include "dornhall/service/svrtaskscheduler.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"

#include "cmfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;
using servicefixture::ServiceDbTest;
using vktest::thrown;

namespace {

using SysTime = std::chrono::system_clock::time_point;

/// A whole minute (UTC and every whole-hour zone).
const SysTime minute0 = SysTime(std::chrono::seconds(1'800'000'000));

// The tests here set the time with setNow and then call dispatchDueTasks and waitIdle themselves,
// so a turn comes due only when a test moves the clock. What a task did is read from counters
// inside the test library, by name, through taskCount.
class TaskSchedulerTest : public ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here; otherwise the lines below would use a context that may not have been
        // set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        tasks = new FwTaskScheduler();
        ctx->setTaskScheduler(tasks);
        start();
        SvrTaskScheduler::setExtLibDir(VK_TASKLIB_DIR);
        // The fixture opens the library itself as well, apart from the scheduler, to reach the
        // counters and the release function by name.
        library = CM_LOADLIBRARY(VK_TASKLIB_DIR, "vktesttask");
        ASSERT_NE(library, nullptr);
        taskCount = reinterpret_cast<int (*)(const char *)>(CM_GETPROCADDRESS(library, "taskCount"));
        releaseHold = reinterpret_cast<void (*)()>(CM_GETPROCADDRESS(library, "releaseHold"));
        // The tests compare absolute counts, so this call comes before anything is scheduled.
        reinterpret_cast<void (*)()>(CM_GETPROCADDRESS(library, "taskReset"))();
        scheduler = std::make_unique<SvrTaskScheduler>(serviceDb.get());
        // The clock reads nowMsec on every call, so a later setNow takes effect without telling
        // the scheduler.
        scheduler->setClock([this] { return SysTime(std::chrono::milliseconds(nowMsec.load())); });
        // Half a minute past a whole minute: the first turn of an every-minute task is then
        // minute0 + 60s.
        setNow(minute0 + 30s);
    }
    void TearDown() override
    {
        // The pointer is null when SetUp returned early. The release comes before the scheduler
        // goes, because a test that stopped half-way may have left a held task running.
        if (releaseHold)
            releaseHold();
        // The scheduler was given a bare pointer to serviceDb, so it must be gone before the base
        // class tears the service down.
        scheduler.reset();
        ServiceDbTest::TearDown();
    }

    void setNow(SysTime t)
    {
        nowMsec = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    /// A task of the admin (user 1) in the service's list.
    std::shared_ptr<FwSchedTask> add(const std::string &method, const std::string &lib = "vktesttask",
                                     bool active = true, const std::string &cron = "* * * * *")
    {
        // Ids count from 1 in each test, as gtest makes a new fixture object per test.
        const int id = ++lastId;
        auto *task = new FwSchedTask(ctx.get(), id, "task" + std::to_string(id), method, lib,
                                     ctx->fwRoleContext()->findUserById(1), active, cron, false);
        tasks->addSchedTask(task);
        // Returns the list's own shared pointer to the task, which relies on addSchedTask
        // appending at the end.
        return tasks->schedTasks().back();
    }
    /// The due times of the schedule, earliest first.
    std::vector<SysTime> dueTimes() const
    {
        std::vector<SysTime> times;
        for (const auto &[time, task] : scheduler->scheduled())
            times.push_back(std::chrono::time_point_cast<SysTime::duration>(time));
        return times;
    }

    FwTaskScheduler *tasks = nullptr;
    void *library = nullptr;
    int (*taskCount)(const char *) = nullptr;
    void (*releaseHold)() = nullptr;
    std::unique_ptr<SvrTaskScheduler> scheduler;
    // Atomic because the clock may be read on a scheduler thread while the test thread sets it.
    std::atomic<int64_t> nowMsec{0};
    int lastId = 0;
};

TEST_P(TaskSchedulerTest, DueTaskRunsUnderAServerSessionOfItsUser)
{
    auto task = add("record");
    // Six fields, with the seconds in front: second 0 of every minute, the same turns as the
    // five-field default of the other task.
    auto failing = add("fail", "vktesttask", /*active=*/true, "0 * * * * *");
    scheduler->schedule(task);
    scheduler->schedule(failing);
    // Counted once per scheduled task, although both come from one library.
    EXPECT_EQ(taskCount("initModule"), 2);
    EXPECT_EQ(dueTimes(), (std::vector<SysTime>{minute0 + 60s, minute0 + 60s}));
    scheduler->start();

    scheduler->dispatchDueTasks(); // nothing due yet
    scheduler->waitIdle();
    EXPECT_EQ(taskCount("record"), 0);

    // Dispatched late, the next turn is still the next whole minute.
    setNow(minute0 + 119s + 500ms);
    // The turn of 60s is dispatched 59.5 seconds late. It runs once, and the schedule moves on to
    // 120s.
    scheduler->dispatchDueTasks();
    scheduler->waitIdle();
    EXPECT_EQ(taskCount("record"), 1);
    EXPECT_EQ(taskCount("openSession"), 1);
    EXPECT_EQ(taskCount("fail"), 1); // a failing run is logged; the threads go on
    EXPECT_EQ(serviceDb->sessionCount(), 0u);
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(dueTimes(), (std::vector<SysTime>{minute0 + 120s, minute0 + 120s}));

    // Exactly on the due time counts as due, and the next turn lies strictly after it: 180s, not
    // 120s again.
    setNow(minute0 + 120s);
    scheduler->dispatchDueTasks();
    scheduler->waitIdle();
    EXPECT_EQ(taskCount("record"), 2);
    EXPECT_EQ(taskCount("fail"), 2);
    EXPECT_EQ(dueTimes(), (std::vector<SysTime>{minute0 + 180s, minute0 + 180s}));
}

TEST_P(TaskSchedulerTest, RunningTaskIsSkippedButStaysScheduled)
{
    auto held = add("hold");
    scheduler->schedule(held);
    scheduler->start();

    setNow(minute0 + 60s);
    scheduler->dispatchDueTasks();
    // Checked without waiting, so the task must be marked as running before dispatchDueTasks
    // returns, not when a thread picks it up.
    EXPECT_TRUE(held->isRunning());
    setNow(minute0 + 120s);
    scheduler->dispatchDueTasks();
    // The turn of 120s found the task still running and was dropped, yet the due time moved on to
    // 180s.
    EXPECT_EQ(dueTimes(), std::vector<SysTime>{minute0 + 180s});

    releaseHold();
    scheduler->waitIdle();
    // One run for two due turns: the dropped one is not made up for after the release.
    EXPECT_EQ(taskCount("hold"), 1);
    EXPECT_FALSE(held->isRunning());
    EXPECT_EQ(serviceDb->sessionCount(), 0u);
}

TEST_P(TaskSchedulerTest, LibraryIsLoadedOnceAndUnloadedWithItsLastTask)
{
    auto first = add("record");
    auto second = add("hold");
    scheduler->schedule(first);
    scheduler->schedule(second);
    scheduler->schedule(first); // scheduled already: nothing changes
    EXPECT_EQ(scheduler->scheduled().size(), 2u);
    EXPECT_EQ(scheduler->loadedLibraryCount(), 1u);

    scheduler->unscheduleTask(first.get());
    // Unscheduling clears the handle of this task alone; the other still needs the library, which
    // therefore stays loaded.
    EXPECT_EQ(first->methodHandle(), nullptr);
    EXPECT_NE(second->methodHandle(), nullptr);
    EXPECT_EQ(scheduler->loadedLibraryCount(), 1u);
    scheduler->unscheduleTask(first.get()); // not scheduled: untouched
    EXPECT_EQ(scheduler->loadedLibraryCount(), 1u);
    scheduler->unscheduleTask(second.get());
    EXPECT_EQ(scheduler->loadedLibraryCount(), 0u);
    EXPECT_TRUE(scheduler->scheduled().empty());
}

TEST_P(TaskSchedulerTest, TaskThatCannotBeLoadedStaysOutOfTheSchedule)
{
    const struct {
        const char *method;
        const char *lib;
    } cases[] = {
        {"nosuch", "vktesttask"},              // function missing
        {"record", "missing"},                 // no such library
        {"record", "../tasklibs/vktesttask"},  // not a plain name
        {"record", "vktest task"},
        {"record", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lib) + "." + c.method);
        auto task = add(c.method, c.lib);
        scheduler->schedule(task);
        EXPECT_TRUE(scheduler->scheduled().empty());
        EXPECT_EQ(task->methodHandle(), nullptr);
        // In the first case the library itself exists and only the function is missing, so a load
        // made for the lookup has to be given back.
        EXPECT_EQ(scheduler->loadedLibraryCount(), 0u);
    }
}

TEST_P(TaskSchedulerTest, InvokeMethodCallsTheLoadedFunctionOfAnActiveTask)
{
    auto record = add("record");
    auto failing = add("fail");
    add("hold", "vktesttask", /*active=*/false);
    // Active but never scheduled, so it has no method handle; the case "other.record" below
    // depends on this.
    auto notLoaded = add("record", "other");
    (void)notLoaded;
    scheduler->schedule(record);
    scheduler->schedule(failing);
    auto session = signIn("admin", "admin-pw");

    // The name is split at its single dot into library and method. The task's own name ("task1")
    // plays no part.
    EXPECT_EQ(scheduler->invokeMethod(session, "vktesttask.record", IVariantEx("hello")).toString(), "hello");
    EXPECT_EQ(taskCount("openSession"), 1);

    const struct {
        const char *name;
        const char *error;
    } cases[] = {
        {"record", "task name invalid record"},
        {"vktesttask.record.x", "task name invalid vktesttask.record.x"},
        {"vktesttask.hold", "Invalid or inactive task vktesttask.hold"},
        {"vktesttask.nosuch", "Invalid or inactive task vktesttask.nosuch"},
        {"other.record", "Method handle for record is null"},
        {"vktesttask.fail", "task failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No dot or two dots fail on the form of the name; an inactive task and an unknown one
        // give the same message. An error thrown by the task itself reaches the caller with its
        // text unchanged.
        EXPECT_EQ(thrown([&] { scheduler->invokeMethod(session, c.name, IVariantEx()); }).message(), c.error);
    }
    EXPECT_EQ(scheduler->loadedLibraryCount(), 1u); // every call gave its hold back

    serviceDb->closeSession(session);
    // The task is the one that ran above, so only the closed session can make this call fail.
    EXPECT_EQ(thrown([&] { scheduler->invokeMethod(session, "vktesttask.record", IVariantEx()); }).type(),
              IEX_SESSION);
}

INSTANTIATE_TEST_SUITE_P(Backends, TaskSchedulerTest, testing::Values(DB_SQLITE), backendName);

} // namespace
