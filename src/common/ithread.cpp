#include "ithread.h"

#include "iexception.h"
#include "ilogger.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

class IThreadPrivate {
public:
    std::mutex mutex;                  // guards the flags below and the wait
    std::condition_variable condition; // signalled by wakeUp and stop
    bool stopRequested = false;
    bool wakeUpPending = false;
    std::atomic<bool> running{false};
    std::atomic<int64_t> threadId{0};
    std::mutex threadMutex; // guards `thread` (start, join)
    std::thread thread;

    // One wait of IThread: `waitOnce(lock, done)` blocks on `condition` until
    // `done` holds or its time passes and returns whether `done` held. Returns
    // the result IThread documents for its waits.
    template <typename WaitFn>
    bool waitWith(WaitFn waitOnce)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (stopRequested)
            return false;
        if (wakeUpPending) {
            wakeUpPending = false;
            return true;
        }
        const bool woken = waitOnce(lock, [this] { return stopRequested || wakeUpPending; });
        if (stopRequested)
            return false;
        if (woken)
            wakeUpPending = false;
        return true;
    }
};

IThread::IThread() : d(std::make_shared<IThreadPrivate>()) {}

IThread::~IThread()
{
    IThread::stop();
    std::lock_guard<std::mutex> threadLock(d->threadMutex);
    if (!d->thread.joinable())
        return;
    try {
        if (d->thread.get_id() == std::this_thread::get_id())
            d->thread.detach(); // run() destroys its own object: it cannot wait for itself
        else
            d->thread.join();
    } catch (const std::system_error &e) {
        sysLog(ILOG_ERROR, std::string("IThread::~IThread: ") + e.what());
        d->thread.detach();
    }
}

void IThread::start()
{
    std::lock_guard<std::mutex> threadLock(d->threadMutex);
    if (d->running.load())
        throw IException(IEX_INTERNAL, "src/common/ithread", __LINE__, "IThread::start",
                         "thread is running already");
    // A thread that ended by itself is still joinable: collect it first.
    if (d->thread.joinable())
        d->thread.join();
    {
        // A remembered wake-up stays: a spurious one costs a loop turn, a lost
        // one would leave work waiting.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopRequested = false;
    }
    d->running.store(true);
    try {
        d->thread = std::thread(&IThread::entry, this, d);
    } catch (const std::system_error &e) {
        d->running.store(false);
        throw IException(IEX_INTERNAL, "src/common/ithread", __LINE__, "IThread::start",
                         std::string("cannot create thread: ") + e.what());
    }
}

void IThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopRequested = true;
    }
    d->condition.notify_all();
}

void IThread::join()
{
    std::lock_guard<std::mutex> threadLock(d->threadMutex);
    if (!d->thread.joinable())
        return;
    if (d->thread.get_id() == std::this_thread::get_id())
        return; // a thread cannot wait for itself
    d->thread.join();
}

bool IThread::isRunning() const { return d->running.load(); }

bool IThread::stopRequested() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->stopRequested;
}

void IThread::wakeUp()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->wakeUpPending = true;
    }
    d->condition.notify_all();
}

bool IThread::wait_for(std::chrono::milliseconds timeout)
{
    // Far-off deadlines would overflow the clock's range; a century is forever.
    constexpr auto longest = std::chrono::hours(24 * 365 * 100);
    if (timeout > longest)
        timeout = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    if (timeout < std::chrono::milliseconds::zero())
        timeout = std::chrono::milliseconds::zero();
    return wait_until(Clock::now() + timeout);
}

bool IThread::wait_until(Clock::time_point deadline)
{
    return d->waitWith([this, deadline](std::unique_lock<std::mutex> &lock, auto done) {
        return d->condition.wait_until(lock, deadline, done);
    });
}

bool IThread::wait_until(std::chrono::system_clock::time_point deadline)
{
    return d->waitWith([this, deadline](std::unique_lock<std::mutex> &lock, auto done) {
        return d->condition.wait_until(lock, deadline, done);
    });
}

bool IThread::wait()
{
    return d->waitWith([this](std::unique_lock<std::mutex> &lock, auto done) {
        d->condition.wait(lock, done);
        return true;
    });
}

int64_t IThread::threadId() const { return d->threadId.load(); }

std::string IThread::threadDirName()
{
    static std::atomic<uint64_t> nextNumber{1};
    thread_local const std::string name = "thread_" + std::to_string(nextNumber.fetch_add(1));
    return name;
}

void IThread::entry(IThread *self, std::shared_ptr<IThreadPrivate> state)
{
    state->threadId.store(static_cast<int64_t>(::syscall(SYS_gettid)));
    // The thread entry is the boundary: nothing thrown by run() may end the process.
    try {
        self->run();
    } catch (const IException &e) {
        sysLog(ILOG_ERROR, "Exception in thread " + threadDirName() + ": " + e.formatAll());
    } catch (const std::exception &e) {
        sysLog(ILOG_ERROR, "Exception in thread " + threadDirName() + ": " + e.what());
    } catch (...) {
        sysLog(ILOG_ERROR, "Unknown exception in thread " + threadDirName());
    }
    // run() may have destroyed the object; the state this thread shares
    // lives on until here.
    state->running.store(false);
}
