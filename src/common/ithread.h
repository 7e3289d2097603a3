// IThread: the base of every long-running thread of the system.
//
// A subclass overrides run(); its loop waits with wait_for / wait_until / wait
// and ends when a wait returns false, which happens once the thread was told to
// stop. Other threads end it with stop() and then join(), or wake it early
// with wakeUp() when there is new work.
#pragma once

#include "common_export.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class IThreadPrivate;

/// A thread with a stop request and an interruptible wait.
///
/// Thread-safe: start, stop, wakeUp, join, isRunning and stopRequested may be
/// called from any thread; the waits are meant for the thread's own run().
///
/// Waiting: a wait blocks until its time has passed, wakeUp() was called or
/// stop() was called. A wakeUp() that finds no thread waiting is remembered and
/// ends the next wait at once, so that work announced just before a wait is
/// not missed; each wait consumes at most one such wake-up. A stop request is
/// never consumed: once stop() was called every wait returns false at once,
/// until start() runs the thread again.
///
/// Exceptions that escape run() end the thread; they are written to the main
/// log at level 2 (sysLog) and never reach the process.
///
/// Lifetime: a subclass whose run() uses its own members must stop and join
/// the thread in its own destructor; the base destructor does so too, but by
/// then the subclass's part is already gone. run() may destroy its own
/// object (the thread then detaches itself): the thread's state is shared
/// with the running thread and outlives the object. Non-copyable.
class COMMON_EXPORT IThread {
public:
    using Clock = std::chrono::steady_clock;

    IThread();
    virtual ~IThread();
    IThread(const IThread &) = delete;
    IThread &operator=(const IThread &) = delete;

    /// The thread's work; runs on the new thread started by start().
    virtual void run() = 0;

    /// Starts a new thread running run(). Clears an earlier stop request, so
    /// a thread that has ended may be started again (the ended thread is
    /// joined first); a remembered wake-up is kept for the first wait.
    /// Throws IException kind 0 when the thread is running already.
    virtual void start();

    /// Tells the thread to stop: sets the stop request and wakes a wait under
    /// way. Does not wait for the thread to end (see join). Harmless when the
    /// thread is not running.
    virtual void stop();

    /// Waits until the thread has ended. Returns at once when it was never
    /// started or has been joined already, or when called from the thread
    /// itself.
    void join();

    /// True from start() until run() has returned.
    bool isRunning() const;

    /// True once stop() was called (until the next start()).
    bool stopRequested() const;
    /// Same as stopRequested().
    bool onStopping() const { return stopRequested(); }

    /// Wakes the thread's current or next wait (see the class description).
    void wakeUp();

    /// Waits until `timeout` has passed or the thread is woken or told to stop.
    /// Returns false when the thread was told to stop (before or during the
    /// wait), true otherwise: the time passed or wakeUp() ended the wait.
    bool wait_for(std::chrono::milliseconds timeout);

    /// As wait_for, up to the given point of the steady clock.
    bool wait_until(Clock::time_point deadline);

    /// As wait_for, up to the given point of the system clock (for times taken
    /// from calendars, such as the next run of a scheduled task).
    bool wait_until(std::chrono::system_clock::time_point deadline);

    /// As wait_for, without a time limit: only wakeUp() or stop() end it.
    bool wait();

    /// The operating system's id of the running thread; 0 before the first
    /// start. Kept after the thread has ended.
    int64_t threadId() const;

    /// A name for the calling thread, unique among the threads of this process
    /// and the same for the thread's whole life: "thread_" followed by a
    /// number given on the thread's first call. Holds no path separators; used
    /// as the name of a thread's private directory. Any thread may call it.
    static std::string threadDirName();

private:
    static void entry(IThread *self, std::shared_ptr<IThreadPrivate> state);

    std::shared_ptr<IThreadPrivate> d; // shared with the running thread
};
