// The schema, role, task and scope requests of SvrServiceDb: each picks the
// call connection of its session, hands the work to the schema or scope store
// and decides when it is committed.
#include "dornhall/service/svrservicedb.h"

#include "dornhall/schemastore/svrinitdb.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/schemastore/svrscopestore.h"
#include "dornhall/service/svrtaskscheduler.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrole.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"

#include "sommbase/sqlsystemrows.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

/// Logs a failed change of the schema, the roles or the tasks on one line.
void logChangeFailure(const IException &e)
{
    std::string text = e.formatAll();
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
        text.replace(at, 1, " - ");
    sysLog(ILOG_ERROR, text);
}

/// Empties the password digest and salt of every user element of `entries`:
/// digests never leave the server.
void clearPasswords(FwSyncEntries &entries)
{
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        for (FwSchema *element : {entry->oldSchema(), entry->newSchema()}) {
            if (auto *user = dynamic_cast<FwUser *>(element)) {
                user->setPassword(std::string());
                user->setPasswordSalt(std::string());
            }
        }
    }
}

/// The entries of `entries` that delete a stored element of `type`: the
/// element's id and the position of the first such entry. A name is free
/// for an entry at `at` when an entry before it deleted its holder.
std::map<int, int> deletions(const FwSyncEntries &entries, ISchemaType type)
{
    std::map<int, int> at;
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        if (entry->action() == 'D' && entry->fwType() == type && entry->oldSchema())
            at.emplace(entry->oldSchema()->id(), i);
    }
    return at;
}

/// Whether `deleted` (see deletions) holds `id` deleted before position `at`.
bool deletedBefore(const std::map<int, int> &deleted, int id, int at)
{
    const auto found = deleted.find(id);
    return found != deleted.end() && found->second < at;
}

/// Refuses a list that makes a user whose name a user of `roles` or an
/// earlier entry holds, or a group whose name a sub group of its owner or
/// an earlier entry under the same owner holds: a second "dan" would be
/// the user of no sign-in. A role deleted earlier in the list gives its name
/// up; changed roles are not looked at.
void refuseTakenRoleNames(const FwSyncEntries &entries, FwRoleContext *roles)
{
    std::set<std::string> users;
    std::map<int, std::set<std::string>> groups; // by the owner's id
    std::map<int, std::string> madeGroupNames;   // by temporary id
    const std::map<int, int> deletedUsers = deletions(entries, IST_USER);
    const std::map<int, int> deletedGroups = deletions(entries, IST_GROUP);
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        if (entry->action() != 'N')
            continue;
        if (const auto *user = dynamic_cast<const FwUser *>(entry->newSchema())) {
            const FwUser *holder = roles ? roles->findUserByName(user->name()) : nullptr;
            if ((holder && !deletedBefore(deletedUsers, holder->id(), i)) ||
                !users.insert(user->name()).second)
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::saveRoles",
                                 "User " + user->name() + " already exists");
        } else if (const auto *group = dynamic_cast<const FwGroup *>(entry->newSchema())) {
            const FwGroup *owner = group->ownerGroup();
            if (!owner)
                continue;
            const FwGroup *stored = nullptr;
            if (roles && owner->id() == roles->rootGroup()->id())
                stored = roles->rootGroup();
            else if (roles && owner->id() > 0)
                stored = roles->findGroupById(owner->id());
            bool taken = false;
            for (int g = 0; stored && g < stored->subGroupCount(); ++g) {
                const FwGroup *sub = stored->subGroup(g);
                taken = taken || (sub->name() == group->name() && !deletedBefore(deletedGroups, sub->id(), i));
            }
            if (taken || !groups[owner->id()].insert(group->name()).second)
                // A reference carries no name: the owner's is the stored
                // one's or the one its entry made.
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::saveRoles",
                                 "Group " + group->name() + " already exists in group " +
                                     (stored ? stored->name() : madeGroupNames[owner->id()]));
            madeGroupNames[group->id()] = group->name();
        }
    }
}

/// Refuses a list that makes a scheduled task whose name a task of `tasks`
/// or an earlier entry holds. A task deleted earlier in the list gives its
/// name up; changed tasks are not looked at.
void refuseTakenTaskNames(const FwSyncEntries &entries, const FwTaskScheduler *tasks)
{
    std::set<std::string> made;
    const std::map<int, int> deleted = deletions(entries, IST_SCHEDTASK);
    std::multimap<std::string, int> stored; // the service's task ids by name
    for (int t = 0; tasks && t < tasks->schedTasksCount(); ++t)
        stored.emplace(tasks->schedTask(t)->currentName(), tasks->schedTask(t)->id());
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        const auto *task = dynamic_cast<const FwSchedTask *>(entry->newSchema());
        if (entry->action() != 'N' || !task)
            continue;
        const auto [first, last] = stored.equal_range(task->currentName());
        const bool taken =
            std::any_of(first, last, [&](const auto &held) { return !deletedBefore(deleted, held.second, i); });
        if (taken || !made.insert(task->currentName()).second)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::saveSchedTasks",
                             "Scheduled task " + task->currentName() + " already exists");
    }
}

/// Runs one statement on `db`.
void execute(Lathwey *db, const std::string &sql)
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
}

/// Bounds, while it lives, how long the statements of a schema change on
/// `db` wait for a lock another session holds. A session's open work holds
/// locks on the tables it wrote until it commits, and its commit needs the
/// context lock the change holds: unbounded, the two would wait for each
/// other and every call of the service behind them. PostgreSQL ends the bound
/// with the transaction; MariaDB's is given back by the destructor.
class SchemaLockWait {
public:
    SchemaLockWait(Lathwey *db, int dbKind)
    {
        const std::string seconds = std::to_string(SvrServiceDb::SCHEMA_LOCK_WAIT_SEC);
        if (dbKind == DB_POSTGRESQL) {
            execute(db, "SET LOCAL lock_timeout = '" + seconds + "s'");
        } else if (dbKind == DB_MYSQL) {
            execute(db, "SET SESSION lock_wait_timeout = " + seconds + ", innodb_lock_wait_timeout = " + seconds);
            m_mariaDb = db;
        }
    }
    ~SchemaLockWait()
    {
        if (!m_mariaDb)
            return;
        try {
            execute(m_mariaDb, "SET SESSION lock_wait_timeout = DEFAULT, innodb_lock_wait_timeout = DEFAULT");
        } catch (const IException &e) {
            logChangeFailure(e);
        }
    }
    SchemaLockWait(const SchemaLockWait &) = delete;
    SchemaLockWait &operator=(const SchemaLockWait &) = delete;

    /// True when `e`, or an error it wraps, is the database's refusal to
    /// wait longer for a lock.
    static bool timedOut(const IException &e, int dbKind)
    {
        for (const IException *cause = &e; cause; cause = cause->other()) {
            if (cause->type() != lathweyError)
                continue;
            const int code = lathweyErrorCode(*cause);
            if ((dbKind == DB_POSTGRESQL && code == sqlStateCode("55P03")) || (dbKind == DB_MYSQL && code == 1205))
                return true;
        }
        return false;
    }

private:
    Lathwey *m_mariaDb = nullptr;
};

/// The most bytes of an element name a stored sync entry keeps.
constexpr size_t MAX_SYNC_ENTRY_NAME = 511;

/// `name` cut to MAX_SYNC_ENTRY_NAME bytes, never inside a UTF-8 sequence.
std::string storedObjectName(std::string name)
{
    if (name.size() <= MAX_SYNC_ENTRY_NAME)
        return name;
    size_t end = MAX_SYNC_ENTRY_NAME;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

/// A request object of `ctx` whose stream is `stream`, for writing and
/// reading element records.
std::unique_ptr<IServerTask> recordTask(FwServiceCtx *ctx, FwPackage *root, std::shared_ptr<IIStream> stream)
{
    auto task = std::make_unique<IServerTask>();
    task->p()->setServiceCtx(ctx);
    task->p()->setRootPackage(root);
    task->p()->setIStream(std::move(stream));
    return task;
}

/// After a failed schema change on a database that commits each DDL
/// statement at once: the scope-item keys dropped for the change are added
/// again, and the service's tree is replaced by the schema the database now
/// holds, with the role scopes read against it. A failure here is logged;
/// the next change drops and adds the keys again in any case.
void reloadAfterHalfStoredChange(SvrServiceDb *serviceDb, FwServiceCtx *ctx, Lathwey *db)
{
    try {
        SvrInitDb(db).addScopeItemTypeExConstraints();
        db->commit();
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
    }
    try {
        std::unique_ptr<FwPackage> stored(new FwPackage(ctx, -1, "/", nullptr, false));
        SvrSchema(serviceDb, db, stored.get()).loadSchema(stored.get());
        ctx->setRootPackage(stored.release());
        // The built-in methods of the built-in classes.
        ctx->init();
        SvrSchema(serviceDb, db, ctx->fwRootPackage()).reloadRoleScopes(ctx->fwRoleContext());
        db->rollback();
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
    }
}

} // namespace

void SvrServiceDb::requireAdministrator(const FwUser *user, const char *function) const
{
    if (!user || !user->isAdmin())
        throw IException(IEX_UNREADABLE, sourceFile, __LINE__, function, "Administrator session required");
}

void SvrServiceDb::readScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes)
{
    const SvrSessionUse use(*this, session);
    SvrCallConnection call(*this, use.record(), SvrCallUse::Read);
    FwUser *user = use.user();
    SvrScopeStore store(this, call.db(), user);
    store.loadScopes(scopes.get(), user ? user->id() : 0, 'F');
}

void SvrServiceDb::saveScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes,
                              FwScopeIdMap &idMap)
{
    const SvrSessionUse use(*this, session);
    const SvrSession &record = use.record();
    SvrCallConnection call(*this, record);
    FwUser *user = use.user();
    const bool commitHere = record.autoCommit || m_dbKind == DB_SQLITE;
    try {
        SvrScopeStore store(this, call.db(), user);
        store.saveScopes(scopes.get(), idMap, user ? user->id() : 0);
        if (commitHere)
            call.db()->commit();
    } catch (const IException &) {
        // Partial writes never stay behind in a connection that is committed
        // later by someone else.
        if (commitHere)
            call.db()->rollback();
        throw;
    }
}

void SvrServiceDb::saveSchema(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries, bool storeEntries)
{
    // The whole change writes under the context lock, taken before the call
    // connection: calls that read the schema wait, and none of them holds
    // the connection meanwhile.
    SvrContextLock::Writer writer(m_contextLock);
    const SvrSessionUse use(*this, session);
    const SvrSession &record = use.record();
    requireAdministrator(use.user(), "SvrServiceDb::saveSchema");
    SvrSchema::checkEntryShapes(entries, {}, "SvrServiceDb::saveSchema");
    // A schema change applies no user; a user entry in the list is stored
    // and returned without its digest.
    clearPasswords(entries);
    SvrCallConnection call(*this, record);
    Lathwey *db = call.db();
    FwPackage *root = m_serviceCtx->fwRootPackage();
    // MariaDB commits every DDL statement at once: a change that fails after
    // its first one leaves part of it stored.
    const bool ddlCommits = m_dbKind == DB_MYSQL || m_dbKind == DB_ORACLE;
    bool ddlStarted = false;
    // Also over the repair after a failure, which takes the same locks.
    const SchemaLockWait lockWait(db, m_dbKind);
    try {
        // The store works on a copy of the tree, which it keeps in step with
        // the database; the service's own tree changes only after the commit.
        std::unique_ptr<FwPackage> changed(root->clone());
        SvrSchema schema(this, db, changed.get(), use.user());
        // Whatever can be known to fail is refused before the first DDL.
        schema.checkSchemaEntries(entries);
        ddlStarted = true;
        if (entries.hasDDL())
            schema.doDbTrainingDDL();
        SvrInitDb constraints(db);
        if (m_dbKind != DB_SQLITE)
            constraints.dropScopeItemTypeExConstraints();
        const IDateTime stamp = IDateTime::now();
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            FwSyncEntry *entry = entries.syncEntry(i);
            switch (entry->fwType()) {
            case IST_PACKAGE: schema.savePackage(entry); break;
            case IST_CLASS: schema.saveClass(entry); break;
            case IST_FIELD: schema.saveField(entry); break;
            case IST_ASSOCIATION: schema.saveAssociation(entry); break;
            case IST_GENERALIZATION: schema.saveGeneralization(entry); break;
            default: break;
            }
            if (storeEntries)
                storeSyncEntry(db, *entry, stamp, changed.get());
        }
        SvrScopeStore(this, db).adaptScopesToSchema(changed.get());
        if (m_dbKind != DB_SQLITE)
            constraints.addScopeItemTypeExConstraints();
        db->commit();
        call.workEnded(); // the session's earlier work went with it
        // Only now does the running service see the changed schema.
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            root->synchronize(entries.syncEntry(i));
        SvrSchema(this, db, root).reloadRoleScopes(m_serviceCtx->fwRoleContext());
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
        if (ddlStarted && ddlCommits)
            reloadAfterHalfStoredChange(this, m_serviceCtx, db);
        if (!SchemaLockWait::timedOut(e, m_dbKind))
            throw;
        IException busy(IEX_DATABASE, sourceFile, __LINE__, "SvrServiceDb::saveSchema",
                        "The schema change waited " + std::to_string(SCHEMA_LOCK_WAIT_SEC) +
                            " s for sessions whose changes are not committed yet and was not stored: try again");
        busy.setOther(e);
        throw busy;
    }
}

void SvrServiceDb::storeSyncEntry(Lathwey *db, const FwSyncEntry &entry, const IDateTime &stamp, FwPackage *root)
{
    SqlSyncEntry row(db);
    row.syncentry_id = static_cast<int32_t>(getNextSequenceId(db, 14));
    row.action = entry.action();
    row.object_type = static_cast<int32_t>(entry.fwType());
    row.object_name = storedObjectName(entry.objectName());
    row.update_ts = stamp;
    const auto record = [&](const FwSchema *element, std::shared_ptr<IByteBuffer> &column, int16_t &ind) {
        ind = element ? 0 : -1;
        if (!element)
            return;
        auto stream = IByteBufferStream::Create();
        element->serializeSchema(recordTask(m_serviceCtx, root, stream).get());
        column = stream->buffer();
    };
    record(entry.newSchema(), row.new_schema, row.new_schema_ind);
    record(entry.oldSchema(), row.old_schema, row.old_schema_ind);
    row.system_schema_version = 1;
    row.insert();
}

void SvrServiceDb::readSyncEntries(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries)
{
    const SvrSessionUse use(*this, session);
    requireAdministrator(use.user(), "SvrServiceDb::readSyncEntries");
    SvrCallConnection call(*this, use.record(), SvrCallUse::Read);
    SqlSyncEntry row(call.db());
    DbStmtPtr stmt(row.stmtSelectAll());
    stmt->execute();
    FwPackage *root = m_serviceCtx->fwRootPackage();
    const auto element = [&](const std::shared_ptr<IByteBuffer> &column, int16_t ind) -> FwSchema * {
        if (ind != 0 || !column)
            return nullptr;
        return FwSchema::deserializeSchema(recordTask(m_serviceCtx, root, IByteBufferStream::Create(column)).get());
    };
    while (stmt->fetch()) {
        std::unique_ptr<FwSchema> newer(element(row.new_schema, row.new_schema_ind));
        std::unique_ptr<FwSchema> older(element(row.old_schema, row.old_schema_ind));
        auto entry = std::make_unique<FwSyncEntry>(older.get(), newer.get(), row.action, 1);
        older.release();
        newer.release();
        entry->setSyncEntryID(row.syncentry_id);
        entry->setUpdateTS(row.update_ts);
        entry->setSystemSchemaVersion(row.system_schema_version);
        entries.add(entry.release());
    }
    clearPasswords(entries);
}

void SvrServiceDb::saveRoleScopes(Lathwey *db, FwSyncEntry &entry, FwScopeIdMap &idMap, FwUser *user)
{
    const char action = entry.action();
    auto *role = dynamic_cast<FwRole *>(action == 'N' || action == 'U' ? entry.newSchema() : entry.oldSchema());
    if (!role)
        return;
    SvrScopeStore(this, db, user).saveScopes(role->fwPermScopes().get(), idMap, role->id());
    role->fwPermScopes()->synchronizeWithDB(idMap);
}

void SvrServiceDb::saveRoles(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries)
{
    // The whole change writes under the context lock, taken before the call
    // connection (see saveSchema): no call uses a user while it changes or
    // goes.
    SvrContextLock::Writer writer(m_contextLock);
    const SvrSessionUse use(*this, session);
    requireAdministrator(use.user(), "SvrServiceDb::saveRoles");
    SvrSchema::checkEntryShapes(entries, {IST_GROUP, IST_USER, IST_GROUPUSER, IST_GROUPGROUP},
                                "SvrServiceDb::saveRoles");
    refuseTakenRoleNames(entries, m_serviceCtx->fwRoleContext());
    SvrCallConnection call(*this, use.record());
    Lathwey *db = call.db();
    FwUser *user = use.user();
    try {
        SvrSchema schema(this, db, m_serviceCtx->fwRootPackage(), user);
        FwScopeIdMap idMap;
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            FwSyncEntry *entry = entries.syncEntry(i);
            // A deleted role loses its scopes before its row goes; a new
            // one gets them once its row exists.
            const bool scopesFirst = entry->action() == 'D';
            switch (entry->fwType()) {
            case IST_GROUP:
            case IST_USER:
                if (scopesFirst)
                    saveRoleScopes(db, *entry, idMap, user);
                if (entry->fwType() == IST_GROUP)
                    schema.saveGroup(entry);
                else
                    schema.saveUser(entry);
                if (!scopesFirst)
                    saveRoleScopes(db, *entry, idMap, user);
                break;
            case IST_GROUPUSER: schema.saveGroupUser(entry); break;
            case IST_GROUPGROUP: schema.saveGroupGroup(entry); break;
            default: break;
            }
        }
        db->commit();
        call.workEnded(); // the session's earlier work went with it
        // Only committed changes reach the running service's roles.
        FwRoleContext *roles = m_serviceCtx->fwRoleContext();
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            const FwSyncEntry *entry = entries.syncEntry(i);
            // A deleted user's sessions end before the user goes; their
            // later calls are refused with kind 10.
            if (entry->fwType() == IST_USER && entry->action() == 'D' && entry->oldSchema())
                endSessionsOfUser(entry->oldSchema()->id());
            FwSchema *applied = roles->synchronize(entry);
            // A new group whose owner the context lacks is handed back
            // instead of joining the tree; nothing keeps it.
            auto *group = dynamic_cast<FwGroup *>(applied);
            if (group && entry->action() == 'N' && !group->ownerGroup())
                delete group;
        }
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
        throw;
    }
    clearPasswords(entries);
}

void SvrServiceDb::saveSchedTasks(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries)
{
    const SvrSessionUse use(*this, session);
    requireAdministrator(use.user(), "SvrServiceDb::saveSchedTasks");
    SvrSchema::checkEntryShapes(entries, {IST_SCHEDTASK}, "SvrServiceDb::saveSchedTasks");
    refuseTakenTaskNames(entries, m_serviceCtx->taskScheduler());
    SvrCallConnection call(*this, use.record());
    Lathwey *db = call.db();
    FwTaskScheduler *tasks = m_serviceCtx->taskScheduler();
    try {
        SvrSchema schema(this, db, m_serviceCtx->fwRootPackage(), use.user());
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            schema.saveSchedTask(entries.syncEntry(i));
        db->commit();
        call.workEnded(); // the session's earlier work went with it
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            const FwSyncEntry *entry = entries.syncEntry(i);
            const char action = entry->action();
            if (entry->fwType() != IST_SCHEDTASK || (action != 'N' && action != 'U' && action != 'D'))
                continue;
            // A changed or deleted task leaves the schedule first, so that it
            // never runs with a half-applied change; unscheduling a task that
            // is not scheduled does nothing.
            if (action != 'N' && entry->oldSchema() && m_taskScheduler) {
                if (FwSchedTask *listed = tasks->findSchedTaskById(entry->oldSchema()->id()))
                    m_taskScheduler->unscheduleTask(listed);
            }
            FwSchedTask *task = tasks->synchronize(entry);
            if (action != 'D' && task && task->isActive() && m_taskScheduler)
                m_taskScheduler->schedule(task->shared_from_this());
        }
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
        throw;
    }
}
