// FwSchedTask: one scheduled task of a service: the function a server-task
// library exports, the user it runs as, whether it is active, and the cron
// expression that says when it runs.
//
// The server's scheduler thread asks the active tasks for their next time
// points, sleeps until the earliest and runs the function through the task's
// method handle; request threads change tasks meanwhile (synchronize of the
// task scheduler). Tasks travel as change records of element kind 11.
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include "cmcron.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ratio>
#include <string>

class FwUser;
class IServerTask;
class IServiceCtx;
class ISession;
class IVariantEx;

/// A scheduled task (element kind 11; no interface class).
///
/// Threading: the fields that a change may touch (name, method, library,
/// user, active flag, cron string and compiled expression, method handle)
/// are guarded by the task's own mutex, so the scheduler thread may read
/// them while a request thread changes them. Use the copying accessors
/// (currentName, method, ...) from other threads; the FwSchema accessors
/// that return references (name) belong to the thread that changes tasks.
/// isRunning is atomic.
///
/// Ownership: a task in a scheduler is held by shared pointers, so that a
/// task deleted by a change lives on while the scheduler thread still holds
/// it. The user is not owned: it belongs to the service's role context,
/// which clears it from the tasks when it deletes that user.
class TESSARY_EXPORT FwSchedTask : public FwSchema,
                                   public std::enable_shared_from_this<FwSchedTask> {
public:
    /// 100-nanosecond units since 1970-01-01 00:00 UTC.
    using TimePoint = std::chrono::time_point<std::chrono::system_clock,
                                              std::chrono::duration<int64_t, std::ratio<1, 10000000>>>;
    /// The exported function of a server-task library.
    using MethodHandle = IVariantEx (*)(std::shared_ptr<IServiceCtx>, std::shared_ptr<ISession>,
                                        const IVariantEx &);

    /// Kind 11; stores the values and sets the cron string with setCronStr;
    /// no method handle, not running. A local copy keeps the same user
    /// pointer. Throws IException kind 0 from CmCron::makeCron when the cron
    /// string is not a valid expression.
    FwSchedTask(IServiceCtx *serviceCtx, int id, const std::string &name, const std::string &method,
                const std::string &methodLib, FwUser *user, bool isActive,
                const std::string &cronStr, bool localCopy);
    ~FwSchedTask() override;
    FwSchedTask(const FwSchedTask &) = delete;
    FwSchedTask &operator=(const FwSchedTask &) = delete;

    /// Stores the name under the task's mutex.
    void setName(const std::string &name) override;
    /// A copy of the name, taken under the task's mutex.
    std::string currentName() const;

    std::string method() const;
    void setMethod(const std::string &method);
    std::string methodLib() const;
    void setMethodLib(const std::string &methodLib);
    /// What a thread that runs the task needs of its run-as user.
    struct RunAsUser {
        int id = 0;       // the user's id
        std::string name; // the user's name
    };

    /// The user the task runs as; null when none. For the thread that
    /// changes roles and tasks only: the user belongs to the role context,
    /// which may delete it meanwhile. Other threads use runAsUser.
    FwUser *user() const;
    /// Sets the user and takes a copy of its id and name for runAsUser.
    void setUser(FwUser *user);
    /// The id and name of the run-as user as they were when the user was
    /// last set, copied under the task's mutex; std::nullopt without user.
    /// Thread-safe; follows no pointer, so it stays valid for a task that
    /// left the scheduler's list while its user was deleted.
    std::optional<RunAsUser> runAsUser() const;
    bool isActive() const;
    void setIsActive(bool isActive);
    /// The cron string, without leading and trailing blanks.
    std::string cronStr() const;
    /// Trims `cronStr`. A non-empty result is compiled first; only when it
    /// compiles are the string and the compiled expression replaced, so an
    /// invalid expression (IException kind 0 from CmCron::makeCron) changes
    /// nothing. An empty result stores the empty string and leaves the
    /// compiled expression in force.
    void setCronStr(const std::string &cronStr);
    /// True once a non-empty cron string has been compiled.
    bool hasCompiledCron() const;
    MethodHandle methodHandle() const;
    void setMethodHandle(MethodHandle handle);
    bool isRunning() const { return m_isRunning.load(); }
    void setIsRunning(bool running) { m_isRunning.store(running); }

    /// Takes name, method, library, user, active flag and cron string of
    /// `other` in one step, so the scheduler thread never sees half of a
    /// change. The cron string is handled as setCronStr does; when it does
    /// not compile, nothing changes and the IException passes on.
    void assignFrom(const FwSchedTask &other);

    /// The next time at which the task is due, searched from now (see the
    /// overload).
    TimePoint getNextTimePoint(bool skip) const;
    /// The next time at which the task is due, searched from `now` (moved
    /// one second on when `skip` is set and the expression has a seconds
    /// field, else one minute on): the compiled expression's next firing
    /// moment after that, as whole seconds. TimePoint::max() (2^63 - 1
    /// units) when the task has no compiled expression or the expression
    /// yields no later time. Thread-safe.
    TimePoint getNextTimePoint(bool skip, std::chrono::system_clock::time_point now) const;

    /// Qualified name = name; the type id stays.
    void prepare() override;
    /// A local copy with the same service context, id, name, method, library,
    /// user, active flag and cron string, compiled again when it is a valid
    /// expression; no method handle, not running. The caller owns it.
    FwSchedTask *cloneLocal() const override;

    /// The task record: common frame, method, library, the user's type id
    /// (int64; the int 0 without user), active flag, cron string. Stream
    /// failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a task record into a new task of the task's service context;
    /// the caller owns it. The user is looked up by type id in that service
    /// context's role context (none when 0 is read or no user has it). The
    /// cron string is stored as read and not compiled. Throws IException
    /// kind 0 when the record is not a task record; stream failures pass
    /// through.
    static FwSchedTask *deserialize(IServerTask *task);

private:
    mutable std::mutex m_mutex;             // guards everything below but m_isRunning
    std::string m_method;                   // exported function name
    std::string m_methodLib;                // library name
    FwUser *m_user = nullptr;               // run-as user, not owned; may be null
    std::optional<RunAsUser> m_runAsUser;   // id and name of m_user when it was set
    bool m_isActive = false;                // scheduled at all
    std::string m_cronStr;                  // trimmed cron expression
    CmCron m_cron;                          // compiled m_cronStr; empty until compiled
    MethodHandle m_methodHandle = nullptr;  // resolved by the server; null before
    std::atomic<bool> m_isRunning{false};   // set by the server while it runs
};
