// FwTaskScheduler: the scheduled tasks of one service, held by its service
// context.
//
// The server's scheduler thread takes snapshots of the task list and asks
// the tasks for their next time points while request threads apply task
// changes (synchronize). Task lists are short (a handful to a few dozen);
// look-ups are linear.
#pragma once

#include "tessary/core/tessary_export.h"

#include <memory>
#include <mutex>
#include <vector>

class FwRoleContext;
class FwSchedTask;
class FwSyncEntries;
class FwSyncEntry;
class FwUser;
class IServerTask;

/// The task list of a service.
///
/// Threading: thread-safe. One mutex guards the list; each task guards its
/// own fields. The scheduler thread should work on snapshots (schedTasks),
/// whose shared pointers keep a task alive after a change has deleted it
/// from the list. Plain task pointers handed out (schedTask,
/// findSchedTaskById, synchronize) stay valid only while no other thread
/// deletes that task.
///
/// Ownership: tasks are held by shared pointers; the list releases its
/// reference when a task is removed or deleted, and when the list is
/// destroyed.
class TESSARY_EXPORT FwTaskScheduler {
public:
    FwTaskScheduler();
    ~FwTaskScheduler();
    FwTaskScheduler(const FwTaskScheduler &) = delete;
    FwTaskScheduler &operator=(const FwTaskScheduler &) = delete;

    /// Appends `task` unless it is already listed and takes it over (a task
    /// already held by a shared pointer joins that ownership). Null is
    /// ignored.
    void addSchedTask(FwSchedTask *task);
    void addSchedTask(std::shared_ptr<FwSchedTask> task);
    /// Takes the task out of the list and hands the list's reference back
    /// (the task is destroyed when the caller drops it and no one else holds
    /// it); empty when the task is not listed.
    std::shared_ptr<FwSchedTask> removeSchedTask(FwSchedTask *task);
    /// The first listed task with that id; null when none.
    FwSchedTask *findSchedTaskById(int id) const;
    /// The task at `index`. Throws std::out_of_range outside 0 to count - 1.
    FwSchedTask *schedTask(int index) const;
    int schedTasksCount() const;
    /// A snapshot of the list, in order.
    std::vector<std::shared_ptr<FwSchedTask>> schedTasks() const;

    /// Prepares every task, in order.
    void prepare();
    /// Appends to `entries`, for every task in order, an 'N' entry (version
    /// 1) whose new element is the task's local copy; ids are kept.
    void schedTaskToSyncEntries(FwSyncEntries &entries) const;
    /// Applies one task change and returns the task created or changed, or
    /// null: 'N' makes and appends a task from the new element; 'U' gives the
    /// listed task with the old element's id the new element's name, method,
    /// library, user, active flag and cron string in one step; 'D' takes that
    /// task out of the list (it is destroyed once the scheduler thread lets
    /// it go). Other actions, entries of other kinds and ids not listed
    /// change nothing. Throws IException kind 0 from CmCron::makeCron when
    /// the new cron string does not compile; nothing changes then.
    FwSchedTask *synchronize(const FwSyncEntry *entry);

    /// Clears the run-as user of every task that runs as `user`.
    void clearUser(const FwUser *user);
    /// Points every task's user at the user of `roles` with the same id, or
    /// at none when `roles` is null or lacks it, and renews the tasks'
    /// copies of their users' ids and names. Used when the service's role
    /// context is replaced and when one of its users changes.
    void relinkUsers(const FwRoleContext *roles);

    /// The task list record: the count (int), then each task's record in
    /// order. Stream failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a task list record into a new list (owned by the caller).
    /// Throws IException kind 0 for a count out of range and what the task
    /// reader throws; nothing is handed out on failure.
    static FwTaskScheduler *deserialize(IServerTask *task);

private:
    mutable std::mutex m_mutex;                       // guards m_tasks
    std::vector<std::shared_ptr<FwSchedTask>> m_tasks; // in the order added
};
