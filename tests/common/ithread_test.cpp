// Tests of IThread: stop and wake-up ending waits, restart, thread names and
// exceptions escaping run().
#include "ithread.h"

#include "iexception.h"
#include "ilogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Far longer than a test run should take, so a wait that misses its stop or wake-up shows up and
// is not mistaken for one that elapsed.
constexpr auto forever = std::chrono::hours(1);

// A thread whose body is given by the test; it records the results of its
// waits so that the test can follow it without sleeping.
class ScriptThread : public IThread {
public:
    explicit ScriptThread(std::function<void(ScriptThread &)> body) : m_body(std::move(body)) {}
    ~ScriptThread() override
    {
        // Stop comes before join, since a body still waiting would otherwise keep join() blocked.
        // Both belong in this destructor, because the running body uses members that are gone
        // before the base destructor starts.
        stop();
        join();
    }

    void run() override { m_body(*this); }

    void record(bool result)
    {
        {
            // The inner block releases the mutex before the notification, so a woken test thread
            // does not run straight into a held lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.push_back(result);
        }
        m_changed.notify_all();
    }

    // Blocks until `count` results were recorded; returns them.
    std::vector<bool> awaitResults(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked under the lock, so results recorded before the call count and
        // spurious wake-ups do no harm. There is no time limit: a result that never comes blocks
        // the test.
        m_changed.wait(lock, [&] { return m_results.size() >= count; });
        return m_results;
    }

    std::vector<bool> results()
    {
        // Returns a copy made under the lock, because the thread may still be adding results.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

private:
    std::function<void(ScriptThread &)> m_body;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_results;
};

// Waits with each kind of wait until one returns false, recording every result.
void waitUntilStopped(ScriptThread &self, const std::function<bool(ScriptThread &)> &wait)
{
    for (;;) {
        const bool result = wait(self);
        // Recorded before the check, so the false that ends the loop is also in the list.
        self.record(result);
        if (!result)
            return;
    }
}

struct WaitKind {
    const char *name;
    std::function<bool(IThread &)> wait;
};

const std::vector<WaitKind> &waitKinds()
{
    // The list is static and constant, so the references to its entries held by the thread bodies
    // stay valid. It covers relative waits, deadlines on both clocks and the wait without a limit.
    static const std::vector<WaitKind> kinds = {
        {"wait_for", [](IThread &t) { return t.wait_for(forever); }},
        {"wait_until steady", [](IThread &t) { return t.wait_until(IThread::Clock::now() + forever); }},
        {"wait_until system",
         [](IThread &t) { return t.wait_until(std::chrono::system_clock::now() + forever); }},
        {"wait", [](IThread &t) { return t.wait(); }},
    };
    return kinds;
}

TEST(IThreadTest, StopEndsALongWaitWithFalse)
{
    for (const WaitKind &kind : waitKinds()) {
        SCOPED_TRACE(kind.name);
        ScriptThread thread([&kind](ScriptThread &self) {
            // Returns after the first false, so the list ends up with two entries: that one and
            // the one from the extra wait below.
            waitUntilStopped(self, [&kind](ScriptThread &t) { return kind.wait(t); });
            // Once told to stop, every further wait ends at once.
            self.record(kind.wait(self));
        });
        thread.start();
        // Reliable directly after start(), because the body cannot end before it is told to stop.
        EXPECT_TRUE(thread.isRunning());
        const auto begin = std::chrono::steady_clock::now();
        thread.stop();
        thread.join();
        // The 60 seconds leave room for a slow machine but are far below the hour a missed stop
        // would take.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
        EXPECT_FALSE(thread.isRunning());
        // The stop request outlives the thread; only a new start() clears it.
        EXPECT_TRUE(thread.stopRequested());
        EXPECT_EQ(thread.results(), (std::vector<bool>{false, false}));
    }
}

TEST(IThreadTest, WakeUpEndsAWaitWithTrueAndIsRememberedUntilTheNextWait)
{
    for (const WaitKind &kind : waitKinds()) {
        SCOPED_TRACE(kind.name);
        ScriptThread thread([&kind](ScriptThread &self) {
            waitUntilStopped(self, [&kind](ScriptThread &t) { return kind.wait(t); });
        });
        // Woken before the thread even waits: the first wait must still end.
        thread.wakeUp();
        // start() must keep the pending wake-up, although it clears an old stop request.
        thread.start();
        // Awaiting the first result before waking again keeps the two wake-ups apart; sent too
        // close together, they could end a single wait.
        EXPECT_EQ(thread.awaitResults(1), (std::vector<bool>{true}));
        thread.wakeUp();
        EXPECT_EQ(thread.awaitResults(2), (std::vector<bool>{true, true}));
        thread.stop();
        thread.join();
        EXPECT_EQ(thread.results(), (std::vector<bool>{true, true, false}));
    }
}

TEST(IThreadTest, ElapsedWaitsReturnTrueUnlessStopped)
{
    // Never started: the waits below run on the test's own thread and use only the object's state.
    ScriptThread thread([](ScriptThread &) {});
    EXPECT_TRUE(thread.wait_for(0ms));
    EXPECT_TRUE(thread.wait_for(-5ms));
    EXPECT_TRUE(thread.wait_for(1ms));
    EXPECT_TRUE(thread.wait_until(IThread::Clock::now() - 1s));
    EXPECT_TRUE(thread.wait_until(std::chrono::system_clock::time_point{}));
    // The smallest millisecond value overflows when converted to nanoseconds or added to the
    // current time, so it has to be treated as already elapsed.
    EXPECT_TRUE(thread.wait_for(std::chrono::milliseconds::min()));

    thread.stop();
    // Stop wins over an elapsed time: the same call returned true before stop().
    EXPECT_FALSE(thread.wait_for(0ms));
    EXPECT_FALSE(thread.wait_until(IThread::Clock::now() - 1s));
    // Has no time limit, so only the stop request lets it return.
    EXPECT_FALSE(thread.wait());
}

TEST(IThreadTest, StartWhileRunningThrowsAndRestartAfterStopRunsAgain)
{
    std::mutex mutex;
    int runs = 0;
    ScriptThread thread([&](ScriptThread &self) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++runs;
        }
        // One wait for each run, so each run adds exactly one result.
        self.record(self.wait());
    });
    thread.start();
    try {
        // The first run is still waiting for its stop, so this call is certain to meet a running
        // thread.
        thread.start();
        FAIL() << "second start did not throw";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.function(), "IThread::start");
        EXPECT_EQ(e.message(), "thread is running already");
    }
    thread.stop();
    thread.join();
    // The id remains readable after the thread was joined.
    EXPECT_NE(thread.threadId(), 0);

    // start() clears the stop request: the new run waits until told again.
    thread.start();
    thread.wakeUp();
    // The false comes from the stopped first run, the true from the wake-up in the second. A stop
    // request left over from the first run would have given a second false.
    EXPECT_EQ(thread.awaitResults(2), (std::vector<bool>{false, true}));
    EXPECT_FALSE(thread.stopRequested());
    thread.stop();
    thread.join();
    EXPECT_EQ(thread.results(), (std::vector<bool>{false, true}));
    // Read without the mutex, which is fine because join() has ended the only thread that writes
    // it.
    EXPECT_EQ(runs, 2);
}

TEST(IThreadTest, JoinAndDestroyWithoutStartOrAfterTheThreadEnded)
{
    ScriptThread never([](ScriptThread &) {});
    EXPECT_FALSE(never.isRunning());
    EXPECT_EQ(never.threadId(), 0);
    // Must return at once, as there is no thread to wait for.
    never.join();

    // Ended by itself and never joined: the destructor must collect it.
    auto ended = std::make_unique<ScriptThread>([](ScriptThread &self) { self.record(true); });
    ended->start();
    // Makes sure that the body has run before the object is destroyed.
    ended->awaitResults(1);
    ended.reset();
}

// Signals, once the thread that made it ends, that nothing of the thread's
// entry runs any more: thread-local objects are destroyed after it returned.
struct ThreadExitSignal {
    // Stays null until run() sets it, and then the destructor does nothing.
    std::promise<void> *ended = nullptr;
    ~ThreadExitSignal()
    {
        if (ended)
            ended->set_value();
    }
};

// A thread whose run() ends by destroying its own object.
class SelfDeletingThread : public IThread {
public:
    explicit SelfDeletingThread(std::promise<void> &ended) : m_ended(ended) {}
    void run() override
    {
        // Created when run() first passes here and destroyed when the thread exits, which is after
        // the object itself is gone.
        thread_local ThreadExitSignal signal;
        // Takes the address of the test's promise, not of the member, so it stays usable after the
        // deletion. It must be set before the object is destroyed.
        signal.ended = &m_ended;
        // The last statement, since no member may be touched afterwards. The base destructor runs
        // on the very thread it manages and so must not wait for that thread to end.
        delete this;
    }

private:
    std::promise<void> &m_ended;
};

TEST(IThreadTest, RunMayDestroyItsOwnObject)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    (new SelfDeletingThread(ended))->start();
    // The thread's state must outlive the object until the entry returns;
    // AddressSanitizer reports a write into the freed object otherwise.
    done.wait();
}

// Names must differ even if one thread has ended before the next one starts, so a name may not be
// given out again.
TEST(IThreadTest, ThreadDirNameIsStablePerThreadAndDistinctAcrossThreads)
{
    const std::string mine = IThread::threadDirName();
    EXPECT_EQ(IThread::threadDirName(), mine);

    constexpr int count = 4;
    // Sized in advance: thread i writes only to slots 2i and 2i + 1, so no lock is needed and
    // nothing moves.
    std::vector<std::string> names(count * 2);
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&names, i] {
            names[2 * i] = IThread::threadDirName();
            names[2 * i + 1] = IThread::threadDirName();
        });
    }
    for (auto &t : threads)
        t.join();

    std::set<std::string> distinct{mine};
    // Accepts the prefix followed by at least one digit and nothing else: "thread_12" passes,
    // "thread_" and "thread_1a" do not.
    const auto wellFormed = [](const std::string &name) {
        const std::string prefix = "thread_";
        return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
               name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    EXPECT_TRUE(wellFormed(mine)) << mine;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(names[2 * i], names[2 * i + 1]);
        EXPECT_TRUE(wellFormed(names[2 * i])) << names[2 * i];
        distinct.insert(names[2 * i]);
    }
    // Four threads and the test's own one make five different names.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count + 1));
}

// Sends the main log to a file in a new temporary directory for as long as the object lives.
class TempLog {
public:
    TempLog()
    {
        std::string pattern = (fs::temp_directory_path() / "ithread_test_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        initMainLogger("ERROR", file().string());
        // Fixed at the epoch, so a test can build the expected line with a default time point.
        getMainLogger()->setClock([] { return std::chrono::system_clock::time_point{}; });
    }
    ~TempLog()
    {
        // The logger is taken off the file before the directory is removed, so nothing is logged
        // there later.
        initMainLogger("ERROR", "");
        getMainLogger()->setClock({});
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path file() const { return m_dir / "main.log"; }
    std::string text() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    fs::path m_dir;
};

TEST(IThreadTest, ExceptionEscapingRunIsLoggedAndEndsOnlyTheThread)
{
    // Shared by the throwing case and its expected text, so both come from the same fields.
    const IException error(IEX_FILE, "src/common/ithread_test", 7, "Test::run", "boom");
    struct Case {
        const char *name;
        std::function<void()> raise;
        std::string logged; // text after "Exception in thread <name>"
    };
    const Case cases[] = {
        {"IException", [&error] { throw error; }, ": " + error.formatAll()},
        {"std::exception", [] { throw std::runtime_error("bad thing"); }, ": bad thing"},
        {"anything else", [] { throw 42; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the thread, so it is destroyed after it: the log stays in place until
        // the thread has been joined.
        TempLog log;
        std::string name;
        ScriptThread thread([&](ScriptThread &) {
            // Recorded before the exception is raised, as nothing after the throw is reached. The
            // test reads it only after join().
            name = IThread::threadDirName();
            c.raise();
        });
        thread.start();
        thread.join();
        EXPECT_FALSE(thread.isRunning());
        // An exception of unknown type offers no text, so the message changes its opening and ends
        // with the thread name.
        const std::string prefix = c.logged.empty() ? "Unknown exception in thread " : "Exception in thread ";
        // Compares the whole file, so exactly one line may be logged for each escaped exception.
        EXPECT_EQ(log.text(), ILogger::formatLine({}, ILOG_ERROR, prefix + name + c.logged));
    }
}

} // namespace
