// The schema and scope requests of SvrServiceDb: each picks the call
// connection of its session, hands the work to the schema or scope store and
// decides when it is committed.
#include "dornhall/service/svrservicedb.h"

#include "dornhall/schemastore/svrinitdb.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/schemastore/svrscopestore.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"

#include "iexception.h"
#include "ilogger.h"

#include <memory>

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

/// The user of the server's copy of the session.
FwUser *sessionUser(const SvrSession &record)
{
    return dynamic_cast<FwUser *>(record.session->user());
}

/// Logs a failed change of the schema, the roles or the tasks on one line.
void logChangeFailure(const IException &e)
{
    std::string text = e.formatAll();
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
        text.replace(at, 1, " - ");
    sysLog(ILOG_ERROR, text);
}

} // namespace

void SvrServiceDb::requireAdministrator(const SvrSession &record, const char *function) const
{
    const FwUser *user = sessionUser(record);
    if (!user || !user->isAdmin())
        throw IException(IEX_UNREADABLE, sourceFile, __LINE__, function, "Administrator session required");
}

void SvrServiceDb::readScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes)
{
    const SvrSession record = getSvrSession(session);
    SvrCallConnection call(*this, record);
    FwUser *user = sessionUser(record);
    SvrScopeStore store(this, call.db(), user);
    store.loadScopes(scopes.get(), user ? user->id() : 0, 'F');
}

void SvrServiceDb::saveScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes,
                              FwScopeIdMap &idMap)
{
    const SvrSession record = getSvrSession(session);
    SvrCallConnection call(*this, record);
    FwUser *user = sessionUser(record);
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
    const SvrSession record = getSvrSession(session);
    requireAdministrator(record, "SvrServiceDb::saveSchema");
    if (storeEntries)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::saveSchema",
                         "storing sync entries not available");
    SvrCallConnection call(*this, record);
    Lathwey *db = call.db();
    FwPackage *root = m_serviceCtx->fwRootPackage();
    try {
        // The store works on a copy of the tree, which it keeps in step with
        // the database; the service's own tree changes only after the commit.
        std::unique_ptr<FwPackage> changed(root->clone());
        SvrSchema schema(this, db, changed.get(), sessionUser(record));
        if (entries.hasDDL())
            schema.doDbTrainingDDL();
        SvrInitDb constraints(db);
        if (m_dbKind != DB_SQLITE)
            constraints.dropScopeItemTypeExConstraints();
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
        }
        SvrScopeStore(this, db).adaptScopesToSchema(changed.get());
        if (m_dbKind != DB_SQLITE)
            constraints.addScopeItemTypeExConstraints();
        db->commit();
        // Only now does the running service see the changed schema.
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            root->synchronize(entries.syncEntry(i));
        SvrSchema(this, db, root).reloadRoleScopes(m_serviceCtx->fwRoleContext());
    } catch (const IException &e) {
        db->rollback();
        logChangeFailure(e);
        throw;
    }
}
