// SvrTaskScheduler: the scheduled server tasks of one service.
//
// A server task is a function exported by a library in the server's
// directory of task libraries. The scheduler keeps the active tasks of its
// service ordered by their next run time, loads their libraries, and hands
// each task that falls due to one of five task threads, which run the
// function under a session of the task's user. The same functions are called
// on demand through invokeMethod.
//
// Workload: a handful of tasks per service, due every few minutes at most;
// a library is loaded once however many tasks use it.
#pragma once

#include "dornhall/dornhall_export.h"

#include "tessary/graph/ivariantex.h"
#include "tessary/roles/fwschedtask.h"

#include "ithread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FwServiceCtx;
class FwSession;
class FwTaskScheduler;
class SvrServiceDb;
class SvrTaskScheduler;

/// One of the five threads that run due tasks. Owned by its scheduler.
class DORNHALL_EXPORT SvrSchedTaskThread : public IThread {
public:
    explicit SvrSchedTaskThread(SvrTaskScheduler *scheduler) : m_scheduler(scheduler) {}
    ~SvrSchedTaskThread() override;
    void run() override;

private:
    SvrTaskScheduler *m_scheduler; // back-pointer, not owned
};

/// The scheduler of one service.
///
/// Thread-safe: schedule, unscheduleTask, dispatchDueTasks and invokeMethod
/// may be called from any thread. The schedule, the loaded libraries and the
/// tasks' function handles are guarded by one mutex, the queue of due tasks
/// by another; the two are never held at once. start and stop belong to the
/// server's start-up and shut-down; stop must have run before destruction.
class DORNHALL_EXPORT SvrTaskScheduler : public IThread {
public:
    using TimePoint = FwSchedTask::TimePoint;
    /// The current time, as the scheduler sees it.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr int TASK_THREADS = 5;

    /// The scheduler of the service of `serviceDb` (not owned; outlives it).
    /// The five task threads are made, not started.
    explicit SvrTaskScheduler(SvrServiceDb *serviceDb);
    /// Unloads every library still loaded. The threads must have stopped.
    ~SvrTaskScheduler() override;

    /// Schedules every active task of the service, then starts the five task
    /// threads and the scheduler thread, which dispatches due tasks.
    void start() override;
    /// Stops and joins the scheduler thread, then ends and joins the task
    /// threads once they finished their present runs.
    void stop() override;
    void run() override;

    /// Loads the task's function and enters the task at its next due time
    /// from now. A task already scheduled is left alone. A library that
    /// cannot be loaded, a bad library name or a missing function is logged
    /// at level 2 ("Task ", name, " ", the error) and leaves the task out.
    void schedule(const std::shared_ptr<FwSchedTask> &task);
    /// Takes the task out of the schedule, clears its function and drops its
    /// hold on its library, which is unloaded once nothing uses it. A task
    /// that is not scheduled is left untouched.
    void unscheduleTask(FwSchedTask *task);
    /// Queues every scheduled task due at or before now that is not running
    /// (marking it running) and moves every due task to its next time from
    /// the next second (or minute, for a cron text without seconds).
    void dispatchDueTasks();

    /// Calls the function of the active task "library.function" with the
    /// service context, the server's record of the open `session` (its id,
    /// opening time, application and the user the server signed in, not the
    /// user `session` names) and `argument` on the calling thread and
    /// returns its result. The library stays loaded, and the role context
    /// read-locked, for the length of the call (a role or schema change from
    /// inside the function is refused); no database connection is held
    /// across it. Throws IException
    /// kind 0 "task name invalid " and the name unless it has exactly one
    /// '.', "Invalid or inactive task " and the name for an unknown or
    /// inactive task, "Method handle for <name> is null" for a task whose
    /// function is not loaded, kind 10 for a session that is not open, and
    /// whatever the function throws.
    IVariantEx invokeMethod(const std::shared_ptr<FwSession> &session, const std::string &name,
                            const IVariantEx &argument);

    /// The scheduled tasks with their due times, earliest first.
    std::vector<std::pair<TimePoint, FwSchedTask *>> scheduled() const;
    /// Number of loaded libraries.
    size_t loadedLibraryCount() const;
    /// Blocks until no task is queued or running (tests, shut-down checks).
    void waitIdle();
    /// Replaces the clock (tests); empty: the system clock. Call before start.
    void setClock(Clock clock);

    /// The directory task libraries are loaded from, for the whole server;
    /// ends in '/'. Empty until setExtLibDir.
    static std::string extLibDir();
    static void setExtLibDir(const std::string &dir);

private:
    friend class SvrSchedTaskThread;

    struct Library {
        void *handle = nullptr; // dlopen handle
        int count = 0;          // scheduled tasks and calls under way that use it
    };
    struct Due {
        std::shared_ptr<FwSchedTask> task; // null: the task thread ends
        std::string library;               // held for the run
    };

    std::chrono::system_clock::time_point now() const;
    /// Loads (or takes one more hold on) `library` and returns its handle.
    /// Caller holds m_scheduleMutex. Throws IException kind 0 for a name
    /// that is not a plain name or resolves outside the directory, kind 1
    /// when it cannot be loaded.
    void *holdLibrary(const std::string &library);
    /// Drops one hold; unloads at the last. Caller holds m_scheduleMutex.
    void releaseLibrary(const std::string &library);
    void enqueueTask(Due due);
    Due dequeueTask();
    /// Runs the task once under a session of its run-as user, with the
    /// service's context lock read for the length of the run.
    void callTaskMethod(FwSchedTask *task);
    /// Marks the end of one run. Caller holds nothing.
    void finishRun(const Due &due);

    FwServiceCtx *m_serviceCtx;   // not owned
    SvrServiceDb *m_serviceDb;    // not owned
    FwTaskScheduler *m_tasks;     // the service's task list, not owned
    std::multimap<TimePoint, std::shared_ptr<FwSchedTask>> m_schedule; // under m_scheduleMutex
    std::map<std::string, Library> m_libraries;                        // under m_scheduleMutex
    std::map<FwSchedTask *, std::string> m_heldLibrary; // library each scheduled task holds; under m_scheduleMutex
    mutable std::mutex m_scheduleMutex;
    std::deque<Due> m_dueTasks;                  // under m_dueMutex
    int m_running = 0;                           // runs under way; under m_dueMutex
    std::vector<std::unique_ptr<SvrSchedTaskThread>> m_taskThreads;
    std::condition_variable m_dueCondition;      // an entry was queued
    std::condition_variable m_idleCondition;     // a run ended
    std::mutex m_dueMutex;
    Clock m_clock;                               // empty: system clock
};
