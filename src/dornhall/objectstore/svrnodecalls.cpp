/*
 * Runs a session's node reads, node writes and permission checks, each on an SvrObject engine
 * built for that call alone. Null arguments are refused first; then a session use is opened, a
 * connection taken from it and the engine built on both. Writes share writeCall, which also
 * commits or rolls back; reads and checks ask for a read connection and have no such step. The
 * engine holds plain pointers into the session use and the connection, so both are declared before
 * it and outlive it.
 */
#include "dornhall/objectstore/svrnodecalls.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"
#include "ilogger.h"

namespace {

// Errors raised here name the service database as their source, matching the SvrServiceDb function
// names passed with them.
const char *const sourceFile = "src/dornhall/svrservicedb";

// Every refusal made here carries the same line number, that of the throw below, so only function
// and message tell the callers apart.
void require(bool present, const char *function, const char *message)
{
    if (!present)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, message);
}

/// The engine of one call of `use`'s session on `call`'s connection; lives
/// no longer than `use`, which keeps its user.
std::unique_ptr<SvrObject> makeEngine(SvrServiceDb &serviceDb, const SvrSessionUse &use,
                                      const SvrCallConnection &call, const IDateTime &validityPoint)
{
    // The engine stores the connection and user pointers as given, so it must not outlive call
    // either.
    auto engine = std::make_unique<SvrObject>(serviceDb, call.db(), use.user(), validityPoint);
    engine->setSession(use.record().session.get());
    return engine;
}

/// Runs `write` on an engine of one call of `session` at the time of the
/// call and ends the call's work when the session does not keep it (see
/// the header).
template <typename Write>
void writeCall(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
               const std::vector<std::string> *uploads, Write write)
{
    const SvrSessionUse use(serviceDb, session);
    const SvrSession &record = use.record();
    SvrCallConnection call(serviceDb, record);
    // Decided once, so the failure and success paths agree. With autoCommit false, SQLite still
    // gives true and the call ends its own work; another database gives false, and the changes
    // wait in the session's transaction.
    const bool endsWork = record.autoCommit || serviceDb.dbKind() == DB_SQLITE;
    try {
        std::unique_ptr<SvrObject> engine = makeEngine(serviceDb, use, call, IDateTime::now());
        // An empty list differs from null: the restriction is switched on and no path is added to
        // it.
        if (uploads) {
            engine->restrictUploadPaths();
            for (const std::string &path : *uploads)
                engine->addUploadPath(path);
        }
        write(*engine);
    } catch (const IException &) {
        // The engine was local to the try block, so it is already gone when the rollback starts.
        if (endsWork) {
            try {
                // The connection first, then the session's files.
                call.db()->rollback();
                serviceDb.endSessionWork(record.session.get(), call.db(), /*commit=*/false);
            } catch (const IException &rollback) {
                // A failing rollback is only logged, so that the rethrow below still delivers the
                // write's own exception.
                sysLog(ILOG_ERROR, "rollback after a failed write: " + rollback.formatAll());
            }
        }
        throw;
    }
    // Reached only after write returned normally and the engine was destroyed.
    if (endsWork)
        serviceDb.endSessionWork(record.session.get(), call.db(), /*commit=*/true);
}

} // namespace

void SvrNodeCalls::saveNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                            const std::shared_ptr<FwNode> &node, const std::vector<std::string> *uploads)
{
    require(node != nullptr, "SvrServiceDb::saveNode", "Node is null");
    // The lambda may capture by reference because writeCall runs it before returning.
    writeCall(serviceDb, session, uploads, [&](SvrObject &engine) { engine.saveNode(node); });
}

void SvrNodeCalls::saveNodes(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                             const std::shared_ptr<FwNodeV> &nodes, const std::vector<std::string> *uploads)
{
    require(nodes != nullptr, "SvrServiceDb::saveNodes", "Node is null");
    writeCall(serviceDb, session, uploads, [&](SvrObject &engine) { engine.saveNodes(nodes); });
}

void SvrNodeCalls::deleteNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                              const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope,
                              const std::vector<std::string> *uploads)
{
    // With both arguments null the caller gets "Scope is null", since the scope is tested first.
    require(scope != nullptr, "SvrServiceDb::deleteNode", "Scope is null");
    require(node != nullptr, "SvrServiceDb::deleteNode", "Node is null");
    writeCall(serviceDb, session, uploads, [&](SvrObject &engine) { engine.deleteNode(node, scope); });
}

void SvrNodeCalls::readNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                            const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope)
{
    require(scope != nullptr, "SvrServiceDb::readNode", "Scope is null");
    require(node != nullptr, "SvrServiceDb::readNode", "Node is null");
    const SvrSessionUse use(serviceDb, session);
    SvrCallConnection call(serviceDb, use.record(), SvrCallUse::Read);
    makeEngine(serviceDb, use, call, scope->dateTime())->readNode(node, scope);
}

void SvrNodeCalls::readNodes(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                             const std::shared_ptr<FwNodeV> &nodes, const std::shared_ptr<FwScopeV> &scopes)
{
    require(scopes != nullptr, "SvrServiceDb::readNodes", "Scope is null");
    require(nodes != nullptr, "SvrServiceDb::readNodes", "Node is null");
    const SvrSessionUse use(serviceDb, session);
    // Tested before a connection is taken, so an empty list costs none.
    if (scopes->scopeCount() == 0) {
        sysLog(ILOG_ERROR, "Scopes empty");
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::readNodes", "Scopes empty");
    }
    SvrCallConnection call(serviceDb, use.record(), SvrCallUse::Read);
    // One engine serves the whole list, so later scopes are read at the first scope's time too. A
    // null first scope gets time 0 merely to build the engine; the read itself then refuses it for
    // lacking a root scope item.
    const FwScope *first = scopes->fwScope(0);
    makeEngine(serviceDb, use, call, first ? first->dateTime() : IDateTime::fromMsec(0))->readNodes(nodes, scopes);
}

void SvrNodeCalls::checkFileRead(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                                 const FwFileInfo &fileInfo)
{
    const SvrSessionUse use(serviceDb, session);
    FwField *field = fileInfo.field();
    // Object id 0 counts as no object; returning here skips the connection and the engine.
    if (!field || fileInfo.objCoreId() == 0)
        return;
    SvrCallConnection call(serviceDb, use.record(), SvrCallUse::Read);
    if (makeEngine(serviceDb, use, call, IDateTime::now())->mayReadStoredFile(*field, fileInfo.objCoreId()))
        return;
    // Built as a named object so that the logged text and the thrown exception are the same error.
    IException error(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::transferFile",
                     "No read permission on field: " + field->name());
    sysLog(ILOG_ERROR, error.format());
    throw error;
}

void SvrNodeCalls::checkLock(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session, int64_t objectId,
                             ILockType lockType)
{
    const SvrSessionUse use(serviceDb, session);
    SvrCallConnection call(serviceDb, use.record(), SvrCallUse::Read);
    // A refusal is the fall-through case: returning normally is the only sign that the lock may be
    // taken, and no lock is set here.
    if (makeEngine(serviceDb, use, call, IDateTime::now())->mayLockStoredObject(objectId, lockType))
        return;
    IException error(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::lockObject",
                     "No permission to lock object: " + std::to_string(objectId));
    sysLog(ILOG_ERROR, error.format());
    throw error;
}
