/*
 * Keeps a service's scheduled tasks in one ordered list, applies change entries to it and carries
 * it to and from streams. The list mutex covers the vector alone. Work that walks all tasks at
 * length (prepare, sync entries, serialize) runs on a snapshot from schedTasks(), so the list is
 * free meanwhile and the tasks stay alive. clearUser and relinkUsers instead hold the list mutex
 * while they call accessors that lock a task, so code that holds a task's mutex must not call into
 * the list.
 */
#include "tessary/roles/fwtaskscheduler.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <climits>
#include <stdexcept>
#include <string>

FwTaskScheduler::FwTaskScheduler() = default;

FwTaskScheduler::~FwTaskScheduler() = default;

void FwTaskScheduler::addSchedTask(FwSchedTask *task)
{
    if (!task)
        return;
    // Empty for a task that no shared pointer holds yet. Wrapping a task that is already held in a
    // second, separate shared pointer would delete it twice.
    std::shared_ptr<FwSchedTask> shared = task->weak_from_this().lock();
    {
        // The mutex is not recursive, so this check has its own block and lets go of it before the
        // other overload locks it again.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &listed : m_tasks)
            if (listed.get() == task)
                return;
    }
    if (!shared)
        shared.reset(task);
    addSchedTask(std::move(shared));
}

void FwTaskScheduler::addSchedTask(std::shared_ptr<FwSchedTask> task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &listed : m_tasks)
        if (listed == task)
            return;
    m_tasks.push_back(std::move(task));
}

std::shared_ptr<FwSchedTask> FwTaskScheduler::removeSchedTask(FwSchedTask *task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
        if (it->get() == task) {
            // Moved out before the erase, so the list's reference passes to the caller and the
            // task cannot be destroyed under the mutex.
            std::shared_ptr<FwSchedTask> removed = std::move(*it);
            m_tasks.erase(it);
            return removed;
        }
    return nullptr;
}

FwSchedTask *FwTaskScheduler::findSchedTaskById(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &task : m_tasks)
        if (task->id() == id)
            return task.get();
    return nullptr;
}

FwSchedTask *FwTaskScheduler::schedTask(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_tasks.size())
        throw std::out_of_range("FwTaskScheduler::schedTask: index " + std::to_string(index) +
                                " outside 0 to " + std::to_string(m_tasks.size()));
    return m_tasks[static_cast<size_t>(index)].get();
}

int FwTaskScheduler::schedTasksCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_tasks.size());
}

std::vector<std::shared_ptr<FwSchedTask>> FwTaskScheduler::schedTasks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks;
}

void FwTaskScheduler::prepare()
{
    for (const auto &task : schedTasks())
        task->prepare();
}

void FwTaskScheduler::schedTaskToSyncEntries(FwSyncEntries &entries) const
{
    for (const auto &task : schedTasks()) {
        std::unique_ptr<FwSchedTask> copy(task->cloneLocal());
        // Each unique_ptr gives up its object only after the next holder has it: the copy once the
        // entry is built, the entry once add has returned. A throw before that point still frees
        // the object.
        auto entry = std::make_unique<FwSyncEntry>(nullptr, copy.get(), 'N', 1);
        copy.release();
        entries.add(entry.get());
        entry.release();
    }
}

FwSchedTask *FwTaskScheduler::synchronize(const FwSyncEntry *entry)
{
    if (!entry || entry->fwType() != IST_SCHEDTASK)
        return nullptr;
    auto *oldTask = dynamic_cast<FwSchedTask *>(entry->oldSchema());
    auto *newTask = dynamic_cast<FwSchedTask *>(entry->newSchema());

    switch (entry->action()) {
    case 'N': {
        if (!newTask)
            return nullptr;
        // A separate task is built from the new element's values instead of listing that element.
        // An expression that does not compile throws here, before the list is touched.
        auto task = std::make_shared<FwSchedTask>(
            newTask->serviceCtx(), newTask->id(), newTask->currentName(), newTask->method(),
            newTask->methodLib(), newTask->user(), newTask->isActive(), newTask->cronStr(), false);
        addSchedTask(task);
        return task.get();
    }
    case 'U': {
        if (!oldTask || !newTask)
            return nullptr;
        std::shared_ptr<FwSchedTask> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto &listed : m_tasks)
                if (listed->id() == oldTask->id()) {
                    // This reference keeps the task alive once the mutex is released, so
                    // assignFrom can compile the cron expression without holding up the list.
                    task = listed;
                    break;
                }
        }
        if (!task)
            return nullptr;
        task->assignFrom(*newTask);
        return task.get();
    }
    case 'D': {
        if (!oldTask)
            return nullptr;
        // Declared before the lock and therefore destroyed after it: if this was the last
        // reference, the task's destructor runs with the mutex already free.
        std::shared_ptr<FwSchedTask> removed;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
            if ((*it)->id() == oldTask->id()) {
                removed = std::move(*it);
                m_tasks.erase(it);
                break;
            }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void FwTaskScheduler::clearUser(const FwUser *user)
{
    if (!user)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &task : m_tasks)
        if (task->user() == user)
            task->setUser(nullptr);
}

// The id is read through the old user pointer, so the old users must still exist during this call.
// A user found again under the same pointer is set all the same, because setUser also renews the
// copied id and name.
void FwTaskScheduler::relinkUsers(const FwRoleContext *roles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &task : m_tasks)
        if (const FwUser *user = task->user())
            task->setUser(roles ? roles->findUserById(user->id()) : nullptr);
}

void FwTaskScheduler::serialize(IServerTask *task) const
{
    // The count and the records come from one snapshot, so they agree even if a task is added or
    // removed while the stream is written.
    const std::vector<std::shared_ptr<FwSchedTask>> tasks = schedTasks();
    IVariant(static_cast<int>(tasks.size())).serialize(task->p()->istream());
    for (const auto &schedTask : tasks)
        schedTask->serialize(task);
}

FwTaskScheduler *FwTaskScheduler::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    const int64_t count = IVariant::deserialize(stream).toInt64();
    // Checked before any task is read, so that a corrupt count does not drive the loop: with a
    // maxLength() of 100, a count of 101 is refused, as is -1.
    if (count < 0 || count > INT32_MAX || static_cast<uint64_t>(count) > stream->maxLength())
        throw IException(IEX_INTERNAL, "src/tessary/fwtaskscheduler", __LINE__,
                         "FwTaskScheduler::deserialize",
                         "Task count " + std::to_string(count) + " is out of range",
                         {IVariant(count)});
    auto scheduler = std::make_unique<FwTaskScheduler>();
    // The records carry no index; their order in the stream becomes the order of the list.
    for (int64_t i = 0; i < count; ++i)
        scheduler->addSchedTask(std::shared_ptr<FwSchedTask>(FwSchedTask::deserialize(task)));
    return scheduler.release();
}
