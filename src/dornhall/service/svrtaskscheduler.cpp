/*
 * Runs the server tasks of one service when they fall due. The scheduler thread sleeps until the
 * earliest entry of m_schedule, and dispatchDueTasks then moves due tasks into m_dueTasks, from
 * which the task threads take them, call them and report back through finishRun. Library counts
 * tie the parts together: a scheduled task, a queued or running task and a direct call through
 * invokeMethod each hold their library, and the last release unloads it. At shut-down the
 * scheduler thread ends first, then the task threads drain the queue and end.
 */
#include "dornhall/service/svrtaskscheduler.h"

#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"

#include "cmfile.h"
#include "iexception.h"
#include "ilogger.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

const char *const sourceFile = "src/dornhall/svrtaskscheduler";

std::mutex g_extLibDirMutex;
std::string g_extLibDir; // ends in '/' or is empty; under g_extLibDirMutex

// Accepts ASCII letters, digits and '_' only, spelled out as ranges so that the locale has no say.
// An empty name fails, as does one with '/' or '.', so "../x" cannot lead out of the task
// directory.
bool isPlainName(const std::string &name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

/// The absolute, symlink-free form of `path`; empty when it does not exist.
std::string resolved(const std::string &path)
{
    // With a null buffer realpath allocates the result itself, so it must be freed here after the
    // copy.
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result(real);
    std::free(real);
    return result;
}

using InitModule = void (*)();

} // namespace

// --- Task threads ----------------------------------------------------------------

SvrSchedTaskThread::~SvrSchedTaskThread()
{
    // Blocks until run() has returned, which takes an empty Due from the queue; stop() supplies
    // it.
    join();
}

// Takes one entry at a time until an entry without a task arrives. finishRun must follow each
// call, because it undoes the running mark, the library hold and the m_running count that queueing
// set up.
void SvrSchedTaskThread::run()
{
    for (;;) {
        SvrTaskScheduler::Due due = m_scheduler->dequeueTask();
        if (!due.task)
            return;
        m_scheduler->callTaskMethod(due.task.get());
        m_scheduler->finishRun(due);
    }
}

// --- The scheduler -----------------------------------------------------------------

SvrTaskScheduler::SvrTaskScheduler(SvrServiceDb *serviceDb)
    : m_serviceCtx(serviceDb->serviceCtx())
    , m_serviceDb(serviceDb)
    , m_tasks(serviceDb->serviceCtx()->taskScheduler())
{
    for (int i = 0; i < TASK_THREADS; ++i)
        m_taskThreads.push_back(std::make_unique<SvrSchedTaskThread>(this));
}

SvrTaskScheduler::~SvrTaskScheduler()
{
    // Does no harm after an earlier stop(): no task thread is running then, so no end entries are
    // queued. With the threads gone, the libraries are closed whatever their counts, since tasks
    // still scheduled keep their holds.
    stop();
    for (auto &[name, library] : m_libraries)
        ::dlclose(library.handle);
}

std::string SvrTaskScheduler::extLibDir()
{
    std::lock_guard lock(g_extLibDirMutex);
    return g_extLibDir;
}

void SvrTaskScheduler::setExtLibDir(const std::string &dir)
{
    std::lock_guard lock(g_extLibDirMutex);
    // Stores "/srv/tasks" as "/srv/tasks/", so that a file name can be appended directly; an empty
    // directory stays empty instead of becoming the root.
    g_extLibDir = dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

void SvrTaskScheduler::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

std::chrono::system_clock::time_point SvrTaskScheduler::now() const
{
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

void SvrTaskScheduler::start()
{
    // The stored active tasks are scheduled here, before any request can
    // change the task list; scheduled later by the thread, a task switched
    // off meanwhile could be put back into the schedule.
    for (const std::shared_ptr<FwSchedTask> &task : m_tasks->schedTasks()) {
        if (task->isActive())
            schedule(task);
    }
    for (auto &thread : m_taskThreads)
        thread->start();
    IThread::start();
}

void SvrTaskScheduler::stop()
{
    // The scheduler thread has to be gone before the end entries are queued; otherwise it could
    // queue a task behind them that no thread would take.
    IThread::stop();
    join();
    int running = 0;
    for (auto &thread : m_taskThreads)
        running += thread->isRunning() ? 1 : 0;
    // One end entry per running thread, as each thread consumes exactly one and returns. The queue
    // is first in, first out, so tasks queued earlier still run before the threads end.
    for (int i = 0; i < running; ++i)
        enqueueTask(Due{});
    for (auto &thread : m_taskThreads)
        thread->join();
    std::lock_guard lock(m_dueMutex);
    m_dueTasks.clear();
}

void SvrTaskScheduler::run()
{
    while (!onStopping()) {
        // -1 means nothing to wait for: the schedule is empty or its earliest entry is
        // TimePoint::max(), and the thread sleeps until it is woken.
        std::chrono::milliseconds pause(-1);
        {
            std::lock_guard lock(m_scheduleMutex);
            if (!m_schedule.empty() && m_schedule.begin()->first != TimePoint::max()) {
                const auto earliest = m_schedule.begin()->first.time_since_epoch();
                const auto current = std::chrono::duration_cast<TimePoint::duration>(now().time_since_epoch());
                const auto delta = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - current);
                // An overdue task gives 0, and the longest sleep is one hour. For a task due in
                // 150 minutes the thread wakes after 60, finds nothing due, sleeps 60 more and
                // then the remaining 30.
                pause = std::clamp(delta, std::chrono::milliseconds(0), std::chrono::milliseconds(3'600'000));
            }
        }
        if (!(pause.count() < 0 ? wait() : wait_for(pause)))
            return;
        dispatchDueTasks();
    }
}

void *SvrTaskScheduler::holdLibrary(const std::string &library)
{
    auto it = m_libraries.find(library);
    if (it != m_libraries.end()) {
        // Only names that passed the checks below get into m_libraries, so a further hold needs no
        // new check.
        ++it->second.count;
        return it->second.handle;
    }
    const std::string dir = extLibDir();
    // Task libraries are plain names resolved inside the task directory, so
    // that a stored task can never load code from elsewhere.
    const std::string realDir = resolved(dir);
    const std::string realFile = resolved(dir + "lib" + library + ".so");
    // The '/' added to realDir makes the prefix end at a directory border: with "/srv/tasks", a
    // file resolved to "/srv/tasks2/liba.so" is refused. A missing file resolves to an empty
    // string and is refused here too, as is every library while no directory is set.
    if (!isPlainName(library) || realDir.empty() || realFile.compare(0, realDir.size() + 1, realDir + "/") != 0)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrTaskScheduler::loadTaskLibrary",
                         "Library not in the task directory: " + library);
    std::string error;
    void *handle = CM_LOADLIBRARY(dir, library, &error);
    if (!handle)
        throw IException(IEX_FILE, sourceFile, __LINE__, "SvrTaskScheduler::loadTaskLibrary", error);
    // Entered only after a successful load, so a failed one leaves no entry behind.
    m_libraries[library] = Library{handle, 1};
    return handle;
}

// Two scheduled tasks and one run of the same library make a count of 3; the third release closes
// it and erases the entry, so that the next holdLibrary loads it afresh. An unknown name is
// ignored.
void SvrTaskScheduler::releaseLibrary(const std::string &library)
{
    auto it = m_libraries.find(library);
    if (it == m_libraries.end() || --it->second.count > 0)
        return;
    ::dlclose(it->second.handle);
    m_libraries.erase(it);
}

void SvrTaskScheduler::schedule(const std::shared_ptr<FwSchedTask> &task)
{
    {
        std::lock_guard lock(m_scheduleMutex);
        // The map is ordered by time, so finding a task means walking it; a second entry would
        // take a second hold and make the task run twice.
        for (const auto &[time, entry] : m_schedule) {
            if (entry == task)
                return;
        }
        const std::string library = task->methodLib();
        try {
            void *handle = holdLibrary(library);
            auto method = reinterpret_cast<FwSchedTask::MethodHandle>(CM_GETPROCADDRESS(handle, task->method().c_str()));
            if (!method) {
                // The hold just taken has no entry in m_heldLibrary yet, so nothing else would
                // release it.
                releaseLibrary(library);
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrTaskScheduler::loadTaskLibrary",
                                 "GetProcAddress");
            }
            task->setMethodHandle(method);
            // initModule is optional. It is called for each task scheduled, not once per load, and
            // runs under m_scheduleMutex, so it must not call back into methods that take that
            // mutex.
            if (auto init = reinterpret_cast<InitModule>(CM_GETPROCADDRESS(handle, "initModule")))
                init();
            m_schedule.emplace(task->getNextTimePoint(false, now()), task);
            m_heldLibrary[task.get()] = library;
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, "Task " + task->currentName() + " " + e.format());
            return;
        }
    }
    // The new entry may be earlier than the one the scheduler thread sleeps for. Woken after the
    // mutex is free, the thread works out its pause again.
    wakeUp();
}

void SvrTaskScheduler::unscheduleTask(FwSchedTask *task)
{
    {
        std::lock_guard lock(m_scheduleMutex);
        auto it = std::find_if(m_schedule.begin(), m_schedule.end(),
                               [task](const auto &entry) { return entry.second.get() == task; });
        if (it == m_schedule.end())
            return;
        m_schedule.erase(it);
        // Uses the library name recorded when the task was scheduled, so the release matches the
        // hold taken then, whatever methodLib() returns now.
        releaseLibrary(m_heldLibrary.at(task));
        m_heldLibrary.erase(task);
        // A run still queued then finds a null handle and logs instead of calling, and
        // invokeMethod refuses the task. A call that has already copied the handle goes on,
        // protected by its own library hold.
        task->setMethodHandle(nullptr);
    }
    wakeUp();
}

void SvrTaskScheduler::dispatchDueTasks()
{
    std::vector<Due> due;
    {
        std::lock_guard lock(m_scheduleMutex);
        const auto current = now();
        const TimePoint limit = std::chrono::time_point_cast<TimePoint::duration>(current);
        // A due task's next turn is searched from the start of the next
        // second, that moment included (expressions without a seconds field
        // fire on whole minutes, so this is the next minute for them).
        const auto from = std::chrono::floor<std::chrono::seconds>(current) + std::chrono::seconds(1) -
                          std::chrono::milliseconds(1);
        // New times are collected first and inserted after the loop, so the pass cannot meet an
        // entry it has just moved.
        std::vector<std::pair<TimePoint, std::shared_ptr<FwSchedTask>>> next;
        auto it = m_schedule.begin();
        for (; it != m_schedule.end() && it->first <= limit; ++it) {
            const std::shared_ptr<FwSchedTask> &task = it->second;
            // A task whose last run is still queued or under way is not queued again, but still
            // moves to its next time: that turn is skipped, not made up later.
            if (!task->isRunning()) {
                task->setIsRunning(true);
                const std::string &library = m_heldLibrary.at(task.get());
                ++m_libraries.at(library).count; // the run holds the library too
                due.push_back(Due{task, library});
            }
            next.emplace_back(task->getNextTimePoint(false, from), task);
        }
        m_schedule.erase(m_schedule.begin(), it);
        for (auto &entry : next)
            m_schedule.insert(std::move(entry));
    }
    // Queued only after m_scheduleMutex is released, which keeps the two mutexes from being held
    // together.
    for (Due &entry : due)
        enqueueTask(std::move(entry));
}

void SvrTaskScheduler::enqueueTask(Due due)
{
    {
        std::lock_guard lock(m_dueMutex);
        // Counted when queued, not when started, so waitIdle also covers tasks no thread has taken
        // yet. End entries are not counted, as no finishRun follows them.
        if (due.task)
            ++m_running;
        m_dueTasks.push_back(std::move(due));
    }
    m_dueCondition.notify_one();
}

SvrTaskScheduler::Due SvrTaskScheduler::dequeueTask()
{
    std::unique_lock lock(m_dueMutex);
    m_dueCondition.wait(lock, [this] { return !m_dueTasks.empty(); });
    Due due = std::move(m_dueTasks.front());
    m_dueTasks.pop_front();
    return due;
}

// The count goes down last, so once waitIdle returns, the running marks and library holds of the
// finished runs are already gone.
void SvrTaskScheduler::finishRun(const Due &due)
{
    due.task->setIsRunning(false);
    {
        std::lock_guard lock(m_scheduleMutex);
        releaseLibrary(due.library);
    }
    {
        std::lock_guard lock(m_dueMutex);
        --m_running;
    }
    m_idleCondition.notify_all();
}

void SvrTaskScheduler::waitIdle()
{
    std::unique_lock lock(m_dueMutex);
    m_idleCondition.wait(lock, [this] { return m_running == 0; });
}

void SvrTaskScheduler::callTaskMethod(FwSchedTask *task)
{
    // The run-as user's name, copied when it was last set: the user itself
    // belongs to the role context, which another thread may change. A server
    // task needs no password.
    const std::optional<FwSchedTask::RunAsUser> user = task->runAsUser();
    // The service context is not owned here, so the shared_ptr gets a deleter that does nothing.
    auto session = std::make_shared<FwSession>(std::shared_ptr<IServiceCtx>(m_serviceCtx, [](IServiceCtx *) {}), -1,
                                               user ? user->name : std::string(), std::string(), true);
    // The session's user stays as it is while the function runs: role and
    // schema changes wait for the run.
    const SvrContextLock::Reader reader(m_serviceDb->contextLock());
    // Tells the end of the method whether there is a session to close: one that openSession
    // refused is not closed, one whose function threw an IException is.
    bool opened = false;
    try {
        m_serviceDb->openSession(session, SvrSessionOrigin::ServerTask);
        opened = true;
        FwSchedTask::MethodHandle method;
        {
            std::lock_guard lock(m_scheduleMutex);
            // The handle is copied under the mutex and called outside it, so a long run does not
            // block scheduling. The library hold in the Due keeps the code loaded.
            method = task->methodHandle();
        }
        if (method) {
            CM_LOG(ILOG_DEBUG, "Running method " << task->method());
            std::shared_ptr<IServiceCtx> ctx(m_serviceCtx, [](IServiceCtx *) {});
            method(ctx, session, IVariantEx());
        } else {
            sysLog(ILOG_ERROR, "Method handle for " + task->method() + " is null");
        }
    } catch (const IException &e) {
        sysLog(ILOG_INFO, "Error running task " + task->currentName() + ": " + e.format());
    }
    if (opened)
        m_serviceDb->closeSession(session);
}

IVariantEx SvrTaskScheduler::invokeMethod(const std::shared_ptr<FwSession> &session, const std::string &name,
                                          const IVariantEx &argument)
{
    const size_t dot = name.find('.');
    // "lib.func" passes; "lib" and "lib.func.x" are refused.
    if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::invokeMethod", "task name invalid " + name);
    const std::string library = name.substr(0, dot);
    const std::string function = name.substr(dot + 1);
    std::shared_ptr<FwSchedTask> task;
    for (const std::shared_ptr<FwSchedTask> &candidate : m_tasks->schedTasks()) {
        // The first active match is taken. The call neither marks the task as running nor counts
        // in m_running, so it may overlap a scheduled run and waitIdle does not wait for it.
        if (candidate->methodLib() == library && candidate->method() == function && candidate->isActive()) {
            task = candidate;
            break;
        }
    }
    if (!task)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::invokeMethod",
                         "Invalid or inactive task " + name);
    // The function gets the server's record of the session and its user,
    // never what the caller's record names; the user stays as it is until
    // the function has returned.
    const SvrSessionUse use(*m_serviceDb, session);
    const std::shared_ptr<FwSession> serverSession = use.sessionForCall();

    FwSchedTask::MethodHandle method;
    std::string held;
    {
        // Handle and hold are taken under one lock, so the library cannot be unloaded between the
        // two.
        std::lock_guard lock(m_scheduleMutex);
        method = task->methodHandle();
        auto it = m_heldLibrary.find(task.get());
        if (!method || it == m_heldLibrary.end())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::invokeMethod",
                             "Method handle for " + function + " is null");
        held = it->second;
        ++m_libraries.at(held).count;
    }
    // The hold keeps the library loaded until the function has returned, also
    // when the task is unscheduled meanwhile.
    struct Release {
        SvrTaskScheduler *self;
        // Refers to `held`, which is declared earlier and so destroyed later. The destructor runs
        // on return and on a throw alike.
        const std::string &library;
        ~Release()
        {
            std::lock_guard lock(self->m_scheduleMutex);
            self->releaseLibrary(library);
        }
    } release{this, held};
    std::shared_ptr<IServiceCtx> ctx(m_serviceCtx, [](IServiceCtx *) {});
    return method(ctx, serverSession, argument);
}

// The task pointers carry no ownership: they are good only while something else, such as the
// schedule, keeps the tasks alive.
std::vector<std::pair<SvrTaskScheduler::TimePoint, FwSchedTask *>> SvrTaskScheduler::scheduled() const
{
    std::lock_guard lock(m_scheduleMutex);
    std::vector<std::pair<TimePoint, FwSchedTask *>> result;
    for (const auto &[time, task] : m_schedule)
        result.emplace_back(time, task.get());
    return result;
}

size_t SvrTaskScheduler::loadedLibraryCount() const
{
    std::lock_guard lock(m_scheduleMutex);
    return m_libraries.size();
}
