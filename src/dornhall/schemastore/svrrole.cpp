// The roles and scheduled tasks of a service in its meta tables: loading
// them into the role context and the task list at start-up, writing their
// change records, and reloading the roles' permission scopes after a schema
// change.

#include "dornhall/schemastore/svrschema.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/schemastore/svrscopestore.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"

#include "sommbase/sqlrolerows.h"
#include "sommbase/sqlsystemrows.h"

#include "cmcron.h"
#include "iexception.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const sourceFile = "src/dornhall/svrrole";

/// Sequences of the role elements and tasks.
constexpr int sequenceRole = 8;
constexpr int sequenceGroupUser = 9;
constexpr int sequenceGroupGroup = 10;
constexpr int sequenceSchedTask = 11;

/// The administrator user and group, which no change may delete.
constexpr int adminUserId = 1;
constexpr int adminGroupId = 2;

using svrddl::flag;
using svrddl::isSet;
using svrddl::nullIf;

// resolveRole passes 0 for a null reference, which has no type id to report.
IException roleNotFound(const char *function, int64_t typeId)
{
    return IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                      "User Group with type id " + std::to_string(typeId) + " was not found");
}

IException cannotDelete(const char *function, const std::string &role)
{
    return IException(IEX_UNREADABLE, sourceFile, __LINE__, function, std::string(),
                      {IVariant(0), IVariant(0), IVariant(role), IVariant(std::string("cannot be deleted"))});
}

/// The group or user stored under `id` (see svrddl::lookUp).
template <class T>
T *lookUp(const std::map<int, T *> &elements, int id, const std::string &row)
{
    return svrddl::lookUp(elements, id, row, sourceFile, "SvrSchema::loadRoles");
}

/// A library name as the task scheduler resolves it: [A-Za-z0-9_]+.
bool isPlainName(const std::string &name)
{
    // Without this test an empty name would fall through the loop and count as plain.
    if (name.empty())
        return false;
    for (char c : name) {
        // Explicit ASCII ranges keep the answer independent of the locale. "jobs_2" passes, while
        // "jobs.so" and "../jobs" fail at the first dot.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

// --- Roles ---------------------------------------------------------------------------

void SvrSchema::loadRoles(FwRoleContext *roleContext)
{
    // The four tables are read before the first group or user is made, so a failed select leaves
    // roleContext as it was.
    std::vector<SqlGroup> groups;
    std::vector<SqlUser> users;
    std::vector<SqlGroupUser> groupUsers;
    std::vector<SqlGroupGroup> groupGroups;
    SqlGroup(m_db).selectAll(groups);
    SqlUser(m_db).selectAll(users);
    SqlGroupUser(m_db).selectAll(groupUsers);
    SqlGroupGroup(m_db).selectAll(groupGroups);

    IServiceCtx *ctx = m_serviceDb->serviceCtx();
    SvrScopeStore scopes(m_serviceDb, m_db);

    // Groups are held here until they hang below their owner.
    std::vector<std::unique_ptr<FwGroup>> unlinked;
    // Key -1 stands for the container, so a group without an owner goes through the same lookup as
    // the others.
    std::map<int, FwGroup *> groupMap{{-1, roleContext->rootGroup()}};
    // The first pass makes the groups without owners, because a row may name an owner that comes
    // later in the result. Linking has to wait until groupMap is complete.
    for (const SqlGroup &row : groups) {
        auto group = std::make_unique<FwGroup>(ctx, row.group_id, row.name, nullptr, false);
        scopes.loadScopes(group->fwPermScopes().get(), row.group_id, 'P');
        groupMap[row.group_id] = group.get();
        unlinked.push_back(std::move(group));
    }
    // unlinked was filled in row order, so index i means the same group in both vectors. Sorting
    // or skipping rows in the first pass would break this pairing.
    for (size_t i = 0; i < groups.size(); ++i) {
        const SqlGroup &row = groups[i];
        // An indicator of -1 means the column is null; owner_group_id then holds no usable value
        // and is replaced by the container's key.
        const int ownerId = row.owner_group_id_ind == -1 ? -1 : row.owner_group_id;
        unlinked[i]->setOwnerGroup(lookUp(groupMap, ownerId, "group " + std::to_string(row.group_id)));
        // Ownership is given up only after setOwnerGroup has returned. If lookUp throws for an
        // unknown owner, the unique_ptr still frees this group.
        unlinked[i].release();
    }

    std::map<int, FwUser *> userMap;
    for (const SqlUser &row : users) {
        auto user = std::make_unique<FwUser>(ctx, row.user_id, row.name, row.password, row.password_salt, false);
        scopes.loadScopes(user->fwPermScopes().get(), row.user_id, 'P');
        // userMap keeps a plain pointer for the membership links below; the role context takes the
        // user over in the next step.
        userMap[row.user_id] = user.get();
        roleContext->addUser(user.release());
    }
    // Links come last because both of their ends must already be in the maps. The text in what
    // names the link row in the exception if an end is unknown.
    for (const SqlGroupUser &row : groupUsers) {
        const std::string what = "group-user link " + std::to_string(row.group_user_id);
        new FwGroupUser(ctx, row.group_user_id, row.name, lookUp(groupMap, row.owner_group_id, what),
                        lookUp(userMap, row.sub_user_id, what), false);
    }
    for (const SqlGroupGroup &row : groupGroups) {
        const std::string what = "group-group link " + std::to_string(row.group_group_id);
        new FwGroupGroup(ctx, row.group_group_id, row.name, lookUp(groupMap, row.owner_group_id, what),
                         lookUp(groupMap, row.sub_group_id, what), false);
    }
}

// Sorts the reference by its id. Below -10 it is a temporary id, found in m_roleIds; above 0 it is
// a stored role, found by type id in the live role context; from -10 to 0 it passes unchanged, as
// the container's -1 does. With -12 recorded as 57, a reference with id -12 becomes 57.
int SvrSchema::resolveRole(FwSchema *reference, bool isUser, const char *function)
{
    if (!reference)
        throw roleNotFound(function, 0);
    int id = reference->id();
    if (id < -10) {
        // The map holds what this store has saved so far, so the entry that makes a role must be
        // saved before an entry that refers to it.
        auto found = m_roleIds.find(id);
        if (found == m_roleIds.end())
            throw roleNotFound(function, reference->typeId());
        id = found->second;
    } else if (id > 0) {
        // A service without a role context leaves stored null, which ends in the same exception as
        // an unknown role.
        const FwRoleContext *roles = m_serviceDb->serviceCtx()->fwRoleContext();
        const FwSchema *stored = nullptr;
        if (roles && isUser)
            stored = roles->findUserByTypeId(reference->typeId());
        else if (roles)
            stored = roles->findGroupByTypeId(reference->typeId());
        if (!stored)
            throw roleNotFound(function, reference->typeId());
        id = stored->id();
    }
    // Written back so that the entry's own reference carries the stored id after the call, not
    // just the row.
    reference->setId(id);
    return id;
}

// For 'N' and 'U' the entry's new element must be a group, and for 'D' the old element must be
// present; neither is tested here.
void SvrSchema::saveGroup(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveGroup";
    const char action = syncEntry->action();
    if (action == 'D') {
        const int32_t id = syncEntry->oldSchema()->id();
        // Tested before the statement is run, so the refusal leaves the table untouched.
        if (id == adminGroupId)
            throw cannotDelete(function, "group " + std::to_string(id));
        SqlGroup(m_db, id).deleteById();
    } else if (action == 'N') {
        auto *group = dynamic_cast<FwGroup *>(syncEntry->newSchema());
        // Users and groups draw from one sequence, so a user and a group made here never share an
        // id. The scope loads rely on that: they pass the id and 'P' without saying which kind of
        // role it is.
        const int32_t id = nextId(sequenceRole);
        // The temporary id must be recorded before setId overwrites it. If the group arrives as
        // -11 and the sequence gives 57, the map gets -11 to 57 and later entries naming -11
        // resolve to 57.
        m_roleIds[group->id()] = id;
        group->setId(id);
        FwGroup *owner = group->ownerGroup();
        const int32_t ownerId = owner ? resolveRole(owner, /*isUser=*/false, function) : 0;
        SqlGroup row(m_db, id, group->name(), ownerId);
        // Both a missing owner (0) and the container (-1) are stored as null, whatever number the
        // row carries. loadRoles turns the null back into the container.
        row.owner_group_id_ind = nullIf(!owner || owner->isContainer());
        row.insert();
    } else if (action == 'U') {
        const auto *group = dynamic_cast<const FwGroup *>(syncEntry->newSchema());
        const int32_t ownerId = group->ownerGroup() ? group->ownerGroup()->id() : 0;
        SqlGroup row(m_db, group->id(), group->name(), ownerId);
        // The same rule as for a new group, tested on the number: -1 is the container and 0 means
        // no owner.
        row.owner_group_id_ind = nullIf(ownerId == -1 || ownerId == 0);
        row.updateById();
    }
}

void SvrSchema::saveUser(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveUser";
    const char action = syncEntry->action();
    if (action == 'D') {
        const int32_t id = syncEntry->oldSchema()->id();
        // Only deletion is refused: the administrator's name and password can still be changed
        // through 'U'.
        if (id == adminUserId)
            throw cannotDelete(function, "user " + std::to_string(id));
        SqlUser(m_db, id).deleteById();
        return;
    }
    if (action != 'N' && action != 'U')
        return;
    auto *user = dynamic_cast<FwUser *>(syncEntry->newSchema());
    // For 'U' this is already the stored id; for 'N' it is temporary and replaced below.
    int32_t id = user->id();
    if (action == 'N') {
        id = nextId(sequenceRole);
        m_roleIds[user->id()] = id;
        user->setId(id);
    }
    SqlUser row(m_db, id, user->name(), user->password(), user->passwordSalt());
    // An empty digest or salt is stored as null, not as an empty string.
    row.password_ind = nullIf(row.password.empty());
    row.password_salt_ind = nullIf(row.password_salt.empty());
    // A change with an empty password takes the update that writes the name alone. updateById
    // would also write the nulls set above and so wipe the stored digest and salt.
    if (action == 'N')
        row.insert();
    else if (user->password().empty())
        row.updateNameById();
    else
        row.updateById();
}

void SvrSchema::saveGroupUser(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveGroupUser";
    const char action = syncEntry->action();
    if (action == 'D') {
        SqlGroupUser(m_db, syncEntry->oldSchema()->id()).deleteById();
    } else if (action == 'N') {
        auto *link = dynamic_cast<FwGroupUser *>(syncEntry->newSchema());
        const int32_t id = nextId(sequenceGroupUser);
        // Links share this map with users and groups, so a temporary id must be unique across all
        // of them; a repeated one would replace the earlier entry.
        m_roleIds[link->id()] = id;
        link->setId(id);
        // The owner is searched among the groups and the member among the users. If either is not
        // found, the exception comes before the insert, though the link already carries its new
        // id.
        const int32_t ownerId = resolveRole(link->ownerGroup(), /*isUser=*/false, function);
        const int32_t userId = resolveRole(link->subUser(), /*isUser=*/true, function);
        SqlGroupUser row(m_db, id, link->name(), ownerId, userId);
        row.name_ind = nullIf(row.name.empty());
        row.insert();
    }
}

void SvrSchema::saveGroupGroup(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveGroupGroup";
    const char action = syncEntry->action();
    if (action == 'D') {
        SqlGroupGroup(m_db, syncEntry->oldSchema()->id()).deleteById();
    } else if (action == 'N') {
        auto *link = dynamic_cast<FwGroupGroup *>(syncEntry->newSchema());
        const int32_t id = nextId(sequenceGroupGroup);
        m_roleIds[link->id()] = id;
        link->setId(id);
        // Both ends are groups, so both lookups pass isUser as false.
        const int32_t ownerId = resolveRole(link->ownerGroup(), /*isUser=*/false, function);
        const int32_t subId = resolveRole(link->subGroup(), /*isUser=*/false, function);
        SqlGroupGroup row(m_db, id, link->name(), ownerId, subId);
        row.name_ind = nullIf(row.name.empty());
        row.insert();
    }
}

void SvrSchema::reloadRoleScopes(FwRoleContext *roleContext)
{
    SvrScopeStore scopes(m_serviceDb, m_db);
    for (FwUser *user : roleContext->users()) {
        // Emptied first, so that a scope no longer stored does not survive the reload.
        user->fwPermScopes()->clear();
        scopes.loadScopes(user->fwPermScopes().get(), user->id(), 'P');
    }
    // The container stands for no stored role: its list stays empty (its id
    // -1 would read every role's scopes).
    std::vector<FwGroup *> stack{roleContext->rootGroup()};
    // Walks the group tree with an explicit stack, so deep nesting costs no call depth. The order
    // of the visits does not matter, since a group's scopes are read by its own id.
    while (!stack.empty()) {
        FwGroup *group = stack.back();
        stack.pop_back();
        group->fwPermScopes()->clear();
        if (!group->isContainer())
            scopes.loadScopes(group->fwPermScopes().get(), group->id(), 'P');
        // The container's sub groups are pushed too, although it loads nothing itself; they are
        // the way into the rest of the tree.
        for (FwGroup *sub : group->subGroups())
            stack.push_back(sub);
    }
}

// --- Scheduled tasks -----------------------------------------------------------------

void SvrSchema::loadSchedTasks(FwTaskScheduler *tasks)
{
    std::vector<SqlSchedTask> rows;
    SqlSchedTask(m_db).selectAll(rows);
    FwServiceCtx *ctx = m_serviceDb->serviceCtx();
    // The users are looked up in the service's role context, so the roles must be loaded before
    // the tasks.
    const FwRoleContext *roles = ctx->fwRoleContext();
    for (const SqlSchedTask &row : rows) {
        // Without a role context, or with an id it does not know, the task is still added, with a
        // null user.
        FwUser *user = roles ? roles->findUserById(row.user_id) : nullptr;
        tasks->addSchedTask(new FwSchedTask(ctx, row.schedtask_id, row.name, row.method, row.method_lib, user,
                                            isSet(row.is_active), row.cron_str, false));
    }
}

void SvrSchema::saveSchedTask(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveSchedTask";
    const char action = syncEntry->action();
    if (action == 'D') {
        SqlSchedTask(m_db, syncEntry->oldSchema()->id()).deleteById();
        return;
    }
    if (action != 'N' && action != 'U')
        return;
    auto *task = dynamic_cast<FwSchedTask *>(syncEntry->newSchema());
    const FwUser *user = task->user();
    // The three checks come before an id is drawn, so a refused task leaves the sequence,
    // m_taskIds and the entry unchanged.
    if (!user)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "Scheduled task \"" + task->name() + "\" has no user to run as");
    const std::string library = task->methodLib();
    if (!isPlainName(library))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "Library name of scheduled task \"" + task->name() + "\" is not a plain name: \"" +
                             library + "\"");
    const std::string cron = task->cronStr();
    // Called for its exception alone; the compiled result is dropped. An empty string skips the
    // check and is stored as it is.
    if (!cron.empty())
        CmCron::makeCron(cron);

    int32_t id = task->id();
    if (action == 'N') {
        id = nextId(sequenceSchedTask);
        // Recorded under the temporary id before setId replaces it, as for the roles.
        m_taskIds[task->id()] = id;
        task->setId(id);
    }
    SqlSchedTask row(m_db, id, task->name(), task->method(), library, user->id(), flag(task->isActive()), cron);
    row.name_ind = nullIf(row.name.empty());
    if (action == 'N')
        row.insert();
    else
        row.updateById();
}
