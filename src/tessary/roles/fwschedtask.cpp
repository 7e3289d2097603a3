/*
 * Holds one scheduled task (the method to run, the user it runs as, an active flag and a cron
 * expression) and works out when it is next due. One mutex per task guards these fields, so
 * getters lock, copy and return by value. The expression is kept both as text and compiled, and
 * getNextTimePoint works from the compiled form alone. A serialized record carries only the text;
 * assignFrom compiles it when a task takes over the values of another.
 */
#include "tessary/roles/fwschedtask.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <optional>

namespace {

// Takes id and name by value, so runAsUser() can answer without touching the user object. A later
// rename of the user does not reach the copy until setUser is called again. Null gives no copy.
std::optional<FwSchedTask::RunAsUser> runAsCopy(const FwUser *user)
{
    if (!user)
        return std::nullopt;
    return FwSchedTask::RunAsUser{user->id(), user->name()};
}

} // namespace

FwSchedTask::FwSchedTask(IServiceCtx *serviceCtx, int id, const std::string &name,
                         const std::string &method, const std::string &methodLib, FwUser *user,
                         bool isActive, const std::string &cronStr, bool localCopy)
    : FwSchema(serviceCtx, id, IST_SCHEDTASK, name, localCopy),
      m_method(method),
      m_methodLib(methodLib),
      m_user(user),
      m_runAsUser(runAsCopy(user)),
      m_isActive(isActive)
{
    // Uses the setter so that the text is trimmed and compiled as in any later change; an
    // exception from makeCron ends the construction.
    setCronStr(cronStr);
}

FwSchedTask::~FwSchedTask() = default;

void FwSchedTask::setName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FwSchema::setName(name);
}

std::string FwSchedTask::currentName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // name() is also called by methods here that already hold m_mutex. Calling currentName() from
    // those would lock a non-recursive mutex twice.
    return name();
}

std::string FwSchedTask::method() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_method;
}

void FwSchedTask::setMethod(const std::string &method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_method = method;
}

std::string FwSchedTask::methodLib() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_methodLib;
}

void FwSchedTask::setMethodLib(const std::string &methodLib)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methodLib = methodLib;
}

FwUser *FwSchedTask::user() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock covers reading the pointer, not the lifetime of the user, which belongs to the role
    // context. runAsUser() returns values that outlive it.
    return m_user;
}

void FwSchedTask::setUser(FwUser *user)
{
    // Built before locking; pointer and copy are then replaced under one lock, so assignFrom and
    // cloneLocal, which read both in one locked section, get a matching pair.
    std::optional<RunAsUser> copy = runAsCopy(user);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user = user;
    m_runAsUser = std::move(copy);
}

std::optional<FwSchedTask::RunAsUser> FwSchedTask::runAsUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runAsUser;
}

bool FwSchedTask::isActive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isActive;
}

void FwSchedTask::setIsActive(bool isActive)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isActive = isActive;
}

std::string FwSchedTask::cronStr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cronStr;
}

void FwSchedTask::setCronStr(const std::string &cronStr)
{
    const std::string trimmed = trim(cronStr);
    if (trimmed.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cronStr.clear();
        return;
    }
    // Compiled before anything is stored: if makeCron throws, the task keeps its previous text and
    // schedule.
    CmCron compiled = CmCron::makeCron(trimmed);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cronStr = trimmed;
    m_cron = compiled;
}

bool FwSchedTask::hasCompiledCron() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cron.isValid();
}

FwSchedTask::MethodHandle FwSchedTask::methodHandle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_methodHandle;
}

void FwSchedTask::setMethodHandle(MethodHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methodHandle = handle;
}

void FwSchedTask::assignFrom(const FwSchedTask &other)
{
    if (&other == this)
        return;
    // The values pass through locals so that the two mutexes are never held together; two threads
    // assigning a pair of tasks to each other cannot deadlock.
    std::string name;
    std::string method;
    std::string methodLib;
    FwUser *user = nullptr;
    std::optional<RunAsUser> runAs;
    bool isActive = false;
    std::string cronStr;
    {
        std::lock_guard<std::mutex> lock(other.m_mutex);
        name = other.name();
        method = other.m_method;
        methodLib = other.m_methodLib;
        user = other.m_user;
        runAs = other.m_runAsUser;
        isActive = other.m_isActive;
        cronStr = trim(other.m_cronStr);
    }
    // Recompiled from the text, because a source built by deserialize has no compiled form. A
    // throw here comes before the first write, so this task stays unchanged.
    std::optional<CmCron> compiled;
    if (!cronStr.empty())
        compiled = CmCron::makeCron(cronStr);

    std::lock_guard<std::mutex> lock(m_mutex);
    // The base setter, because this class's setName would lock m_mutex again.
    FwSchema::setName(name);
    m_method = method;
    m_methodLib = methodLib;
    m_user = user;
    m_runAsUser = std::move(runAs);
    m_isActive = isActive;
    m_cronStr = cronStr;
    if (compiled)
        m_cron = *compiled;
}

FwSchedTask::TimePoint FwSchedTask::getNextTimePoint(bool skip) const
{
    return getNextTimePoint(skip, std::chrono::system_clock::now());
}

FwSchedTask::TimePoint FwSchedTask::getNextTimePoint(bool skip,
                                                     std::chrono::system_clock::time_point now) const
{
    // Works on a copy so that the search for the next time runs without the lock.
    CmCron cron;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cron = m_cron;
    }
    std::chrono::system_clock::time_point from = now;
    // Moves the start past the current firing by one unit of the expression's resolution: at
    // 10:00:00 the search starts at 10:00:01 with a seconds field, otherwise at 10:01:00.
    if (skip)
        from += cron.hasSeconds() ? std::chrono::system_clock::duration(std::chrono::seconds(1))
                                  : std::chrono::system_clock::duration(std::chrono::minutes(1));

    const std::optional<CmCron::TimePoint> next = cron.cron_next(from);
    // A time equal to the start is accepted. Without a usable time the result is the largest time
    // point, which sorts after every real due time.
    if (!next || *next < from)
        return TimePoint::max();
    // The expression fires on whole seconds of local wall-clock time; the
    // moment it names is taken as whole seconds since 1970 (UTC).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(next->time_since_epoch());
    return TimePoint(seconds);
}

void FwSchedTask::prepare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setQualifiedName(name());
}

FwSchedTask *FwSchedTask::cloneLocal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Built with no user and an empty expression, then filled field by field, so the constructor
    // neither reads the user object nor compiles the text.
    auto *copy = new FwSchedTask(serviceCtx(), id(), name(), m_method, m_methodLib, nullptr,
                                 m_isActive, std::string(), true);
    copy->m_user = m_user;
    copy->m_runAsUser = m_runAsUser;
    copy->m_cronStr = m_cronStr;
    // Text that does not compile is still copied, just without a compiled form, instead of making
    // the clone fail.
    if (CmCron::isValidExpression(m_cronStr))
        copy->m_cron = CmCron::makeCron(m_cronStr);
    return copy;
}

void FwSchedTask::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    std::lock_guard<std::mutex> lock(m_mutex);
    writeFrame(stream);
    IVariant(m_method).serialize(stream);
    IVariant(m_methodLib).serialize(stream);
    // The user travels as its type id, with 0 for none. Field order here must match the reads in
    // deserialize.
    if (m_user)
        IVariant(m_user->typeId()).serialize(stream);
    else
        IVariant(0).serialize(stream);
    IVariant(m_isActive).serialize(stream);
    IVariant(m_cronStr).serialize(stream);
}

FwSchedTask *FwSchedTask::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    // The unique_ptr frees the half-read task if a read or the kind check throws; the caller owns
    // the result only after release().
    auto schedTask = std::make_unique<FwSchedTask>(p->serviceCtx(), 0, "", "", "", nullptr, false,
                                                   "", false);
    schedTask->readFrame(stream);
    if (schedTask->fwType() != IST_SCHEDTASK) {
        const int read = schedTask->fwType();
        throw IException(IEX_INTERNAL, "src/tessary/fwschedtask", __LINE__,
                         "FwSchedTask::deserialize",
                         "Scheduled task record carries element kind " + std::to_string(read),
                         {IVariant(read)});
    }
    schedTask->m_method = IVariant::deserialize(stream).toString();
    schedTask->m_methodLib = IVariant::deserialize(stream).toString();
    const int64_t userTypeId = IVariant::deserialize(stream).toInt64();
    // Users are looked up in the service's role context, so that must be in place before tasks are
    // read. Without one, or with an unknown type id, the task has no user.
    if (userTypeId != 0 && p->serviceCtx())
        if (auto *roles = dynamic_cast<FwRoleContext *>(p->serviceCtx()->roleContext()))
            schedTask->setUser(roles->findUserByTypeId(userTypeId));
    schedTask->m_isActive = IVariant::deserialize(stream).toBool();
    // Stored as read, neither trimmed nor compiled.
    schedTask->m_cronStr = IVariant::deserialize(stream).toString();
    return schedTask.release();
}
