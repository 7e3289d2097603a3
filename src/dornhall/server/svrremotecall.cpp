#include "dornhall/server/svrremotecall.h"

#include "dornhall/server/svrpeerform.h"
#include "dornhall/server/svrreplyspool.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/roles/fwrole.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"

#include "cmfile.h"
#include "cmhash.h"
#include "cmtcpsocket.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ithread.h"
#include "ivariant.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char *const sourceFile = "src/dornhall/svrremotecallhandler";

struct CallInfo {
    int type;
    const char *trace;
};

const CallInfo callTable[] = {
    {SVR_CALL_OPEN_SESSION, "openSession() : applicationId: "},
    {SVR_CALL_COMMIT_SESSION, "commitSession() : applicationId: "},
    {SVR_CALL_ROLLBACK_SESSION, "rollbackSession() : applicationId: "},
    {SVR_CALL_CLOSE_SESSION, "closeSession() : applicationId: "},
    {SVR_CALL_SET_AUTO_COMMIT, "switchSessionAutoCommit() : applicationId: "},
    {SVR_CALL_CONNECT_APPLICATION, "connectApplication()"},
    {SVR_CALL_DISCONNECT_APPLICATION, "disconnectApplication() : applicationId: "},
    {SVR_CALL_READ_OTHER_APPLICATIONS, "readOtherApplications() : applicationId: "},
    {SVR_CALL_REGISTER_USER_CLASS_OBJECTS, "registerUserObjectsForApplication() : applicationId: "},
    {SVR_CALL_KEEP_APPLICATION_ALIVE, "keepApplicationAlive() : applicationId: "},
    {SVR_CALL_GET_SERVICE_CTX, "getServiceCtx() : applicationId: "},
    {SVR_CALL_READ_SCOPES, "readScopeItem() : applicationId: "},
    {SVR_CALL_SAVE_SCOPES, "saveScopeItems() : applicationId: "},
    {SVR_CALL_READ_NODE, "readNodes() : applicationId: "},
    {SVR_CALL_SAVE_NODE, "saveNodes() : applicationId: "},
    {SVR_CALL_DELETE_NODE, "deleteNodes() : applicationId: "},
    {SVR_CALL_READ_NODES, "readNodeV() : applicationId: "},
    {SVR_CALL_SAVE_NODES, "saveNodes() : applicationId: "},
    {SVR_CALL_SAVE_SCHEMA, "saveSchema() : applicationId: "},
    {SVR_CALL_SAVE_ROLES, "saveRoles() : applicationId: "},
    {SVR_CALL_SAVE_SCHED_TASKS, "saveSchedTasks() : applicationId: "},
    {SVR_CALL_TRANSFER_FILE, "transferFile() : applicationId: "},
    {SVR_CALL_READ_SYNC_ENTRIES, "readSyncEntries() : applicationId: "},
    {SVR_CALL_READ_EXT_LIBS, "readExtLibs() : applicationId: "},
    {SVR_CALL_INVOKE_METHOD, "invokeMethod() : applicationId: "},
    {SVR_CALL_LOCK_OBJECT, "lockObject() : applicationId: "},
    {SVR_CALL_UNLOCK_OBJECT, "unlockObject() : applicationId: "},
};

IVariant readValue(IServerTask *task)
{
    return IVariant::deserialize(task->p()->istream());
}

void writeValue(IServerTask *task, const IVariant &value)
{
    value.serialize(task->p()->istream());
}

// A count announced by the peer, refused above the stream's limit.
int readCount(IServerTask *task, const char *what)
{
    const int n = readValue(task).toInt();
    if (n < 0)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                         std::string(what) + " " + std::to_string(n) + " is negative");
    task->p()->istream()->checkLength(static_cast<uint64_t>(n), what);
    return n;
}

// Removes the worker's temporary directory of the task's service, which a
// file transfer or a save with attached files fills.
void removeThreadTmpDir(IServerTask *task)
{
    IServiceCtx *ctx = task->p()->serviceCtx();
    if (!ctx)
        return;
    const std::string dir = ctx->tmpDir() + IThread::threadDirName() + "/";
    if (dirExists(dir))
        removeDirectoryRecursive(dir);
}

// The role context of the task's service, which every served service has.
FwRoleContext *roleContext(IServerTask *task)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    if (!ctx || !ctx->fwRoleContext())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                         "Service has no role context");
    return ctx->fwRoleContext();
}

// The context lock of the task's service; null for a service without a
// service database of this server.
SvrContextLock *contextLockOf(IServerTask *task)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    auto *serviceDb = ctx ? dynamic_cast<SvrServiceDb *>(ctx->serviceDbInterface()) : nullptr;
    return serviceDb ? &serviceDb->contextLock() : nullptr;
}

// Most bytes of a reply held in memory while it is built (the request limit
// when that is lower); a larger reply goes on to a file.
constexpr uint64_t SPOOL_MEMORY = 64ull << 20;

// The node a read fills and answers: a new one of the kind, type,
// association end, parent and page of `sent`, so that nothing a peer put in
// the node it sent (objects of its own making, backups, cores with their
// links) comes back in the reply. Null for a null `sent`.
std::shared_ptr<FwNode> readTarget(const std::shared_ptr<FwNode> &sent)
{
    if (!sent)
        return nullptr;
    const std::shared_ptr<IServiceCtx> ctx = sent->serviceCtx();
    switch (sent->nodeType()) {
    case FW_NODE_CLASSOBJECT:
        return std::make_shared<FwClassObject>(ctx.get(), static_cast<const FwClassObject &>(*sent).clazz());
    case FW_NODE_CLASSOBJECTV: {
        const auto &collection = static_cast<const FwClassObjectV &>(*sent);
        auto target = FwClassObjectV::Create(ctx, collection.clazz());
        target->setFetchOffset(collection.fetchOffset());
        target->setFetchDirection(collection.fetchDirection());
        return target;
    }
    case FW_NODE_ASSOCOBJECT: {
        const auto &link = static_cast<const FwAssocObject &>(*sent);
        auto target = FwAssocObject::makeShared(ctx.get(), link.association(), link.toClassPos());
        target->setParentId(link.parentId());
        return target;
    }
    case FW_NODE_ASSOCOBJECTV: {
        const auto &links = static_cast<const FwAssocObjectV &>(*sent);
        auto target = FwAssocObjectV::makeShared(ctx.get(), links.association(), links.toClassPos());
        target->setParentId(links.parentId());
        target->setFetchOffset(links.fetchOffset());
        target->setFetchDirection(links.fetchDirection());
        return target;
    }
    default:
        return sent;
    }
}

// Reads and drops the rest of a request that failed half way (up to 1 MiB,
// for half a second at most), so that closing does not reset the connection
// before the peer has read the error reply: a peer still writing its request
// would otherwise get a failed write instead of the server's reason. A pause
// of 50 ms ends the drain, so a silent peer, a peer that goes on sending or
// one that trickles holds the worker half a second at most.
void drainRequest(IIStream &stream)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kPause = std::chrono::milliseconds(50);
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    stream.setReadLimit(UINT64_MAX);
    auto *socket = dynamic_cast<CmTcpSocket *>(&stream);
    char buffer[4096];
    size_t total = 0;
    try {
        while (total < (1u << 20)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            if (socket)
                socket->setTimeout(std::min(kPause, left));
            const size_t n = stream.readSome(buffer, sizeof buffer);
            if (n == 0)
                break;
            total += n;
        }
    } catch (const IException &) {
        // The peer went away or paused: either ends the drain.
    }
}

// Deletes the files the record readers received in this call, with the
// call's receive directory and the part files of transfers that broke off
// in it. A save has copied what it keeps by now; whatever else a peer sent
// (content with a read, a refused or failed save, a broken upload) must not
// pile up, nor be continued by a later call.
void removeReceivedFiles(IServerTask *task)
{
    for (const std::string &path : task->p()->receivedFiles())
        if (fileExists(path) && !deleteFile(path))
            CM_LOG(ILOG_WARNING, "Received file " << path << " could not be deleted");
    const std::string dir = task->p()->receiveDir();
    task->p()->setReceiveDir(std::string());
    if (!dir.empty() && dirExists(dir) && !removeDirectoryRecursive(dir))
        CM_LOG(ILOG_WARNING, "Receive directory " << dir << " could not be deleted");
}

} // namespace

std::string peerDigest(const std::string &applicationID, int64_t ts)
{
    if (applicationID.empty())
        return std::string();
    std::string bytes = "peer:" + applicationID;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>(static_cast<uint64_t>(ts) >> (8 * i)));
    const auto digest = sha256(bytes.data(), bytes.size());
    auto buffer = IByteBuffer::Create();
    buffer->append(digest.data(), digest.size());
    return buffer->toHex();
}

SvrRemoteCall::SvrRemoteCall(SvrInterface *server, ServiceLookup lookup)
    : m_server(server), m_lookup(std::move(lookup))
{
}

const char *SvrRemoteCall::traceText(int callType)
{
    for (const CallInfo &info : callTable)
        if (info.type == callType)
            return info.trace;
    return nullptr;
}

void SvrRemoteCall::handle(IServerTask *task) const noexcept
{
    std::shared_ptr<IIStream> stream = task->p()->istream();
    if (!stream)
        return;
    std::unique_ptr<FwApplication> application;
    // Every record of this call comes from the peer; file content only
    // once the call's session has been checked.
    task->p()->setReceivesFromPeer(true);
    task->p()->setFileContentLimit(0);
    const uint64_t maxLength = stream->maxLength();
    // The reply of a call that held the context lock, built under it.
    std::shared_ptr<SvrReplySpool> spool;
    if (auto *socket = dynamic_cast<CmTcpSocket *>(stream.get()))
        socket->setWriteFloor(m_replyFloor, m_replyFloorWindow);
    try {
        // The call type and the application come first and are checked
        // before anything else of the request is read: a peer the server
        // does not know gets nothing but a few bytes read.
        stream->setReadLimit(HEADER_LIMIT);
        stream->setMaxLength(std::min<uint64_t>(maxLength, HEADER_LIMIT));
        uint8_t kind = 0;
        stream->read(&kind, 1);
        if (kind != IV_INT)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                             "Call type of value kind " + std::to_string(kind) + " is no 32-bit integer");
        const int callType = IVariant::deserializeAfterKind(stream, kind).toInt();
        if (!traceText(callType)) {
            CM_LOG(ILOG_ERROR, "Unknown call type: " << callType);
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                             "Unknown call type");
        }
        application.reset(FwApplication::deserialize(task));
        // Whatever the record claims, a caller on the wire is remote: it is
        // known only by the time-stamped digest of its id, never by an id
        // presented in the clear.
        application->setIsRemote(true);
        task->p()->setApplication(application.get());
        task->p()->setRemoteSystemSchemaVersion(application->remoteSystemSchemaVersion());
        task->p()->setRemoteObjectSchemaVersion(application->remoteObjectSchemaVersion());
        if (const char *trace = traceText(callType)) {
            // The record carries a time-stamped digest of the id, which is
            // not written to the log.
            if (callType == SVR_CALL_CONNECT_APPLICATION)
                CM_LOG(ILOG_TRACE, trace);
            else
                CM_LOG(ILOG_TRACE, trace << "(remote)");
        }
        if (m_check && callType != SVR_CALL_CONNECT_APPLICATION && callType != SVR_CALL_DISCONNECT_APPLICATION)
            m_check(application.get());
        stream->setMaxLength(maxLength);
        stream->setReadLimit(m_requestLimit);
        dispatch(task, callType, spool);
        // The context lock is let go by now: the reply built under it goes
        // out as slowly as the peer takes it, holding up nobody else (and
        // the task's stream is the connection again, which a stop breaks).
        task->p()->setIStream(stream);
        if (spool)
            spool->sendTo(*stream);
        stream->flushData();
        stream->shutdown();
        stream->close();
    } catch (const IException &e) {
        CM_LOG(ILOG_ERROR, e.formatAll());
        if (e.type() != IEX_CONNECTION) {
            try {
                IVariant(0).serialize(stream);
                svrPeerForm(e).serialize(stream);
                stream->flushData();
                drainRequest(*stream);
                stream->shutdown();
            } catch (const IException &again) {
                CM_LOG(ILOG_ERROR, again.formatAll());
            }
        }
        stream->close();
    } catch (const std::exception &e) {
        // A reader that failed outside the framework's own checks (memory,
        // a library's exception): the connection goes, the worker stays.
        CM_LOG(ILOG_ERROR, std::string("SvrRemoteCallHandler: ") + e.what());
        stream->shutdown();
        stream->close();
    }
    spool.reset();
    task->p()->setIStream(stream);
    stream->setMaxLength(maxLength);
    stream->setReadLimit(UINT64_MAX);
    removeReceivedFiles(task);
    task->p()->setApplication(nullptr);
    task->p()->setServiceCtx(nullptr);
}

void SvrRemoteCall::dispatch(IServerTask *task, int callType, std::shared_ptr<SvrReplySpool> &spool) const
{
    IServerTaskPrivate *p = task->p();
    IApplication *application = p->application();
    auto *fwApplication = static_cast<FwApplication *>(application);

    // Most calls open with the service name, which chooses the context the
    // records that follow are read in. The records name classes, fields and
    // users of that context: its lock is taken for reading before the first
    // of them is read and held until the reply is built, so that no schema
    // or role change runs meanwhile. It is taken only once the peer proved
    // that it signed in to the service (its session checked, or the
    // signed-in check), so that a peer that never signed in, sending as
    // slowly as it likes, holds up no change. The lock comes before every
    // other lock and connection the call takes.
    std::optional<SvrContextLock::Reader> reader;
    std::optional<SvrContextLock::Writer> writer;
    auto readService = [&] {
        const std::string name = readValue(task).toString();
        p->setServiceCtx(m_lookup(name));
    };
    auto lockService = [&] {
        if (SvrContextLock *lock = contextLockOf(task))
            reader.emplace(*lock);
    };
    // A schema or role change is read like any call, under the read lock, so
    // that a peer still sending one holds no more than a reader does. Then
    // the read lock goes and the write lock comes; a change that ran in
    // between could have freed what the records refer to, so the call is
    // refused then, and the peer may send it again.
    auto upgradeToWriter = [&] {
        SvrContextLock *lock = contextLockOf(task);
        if (!lock)
            return;
        const uint64_t changes = lock->changes();
        reader.reset();
        writer.emplace(*lock);
        if (lock->changes() != changes)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCall::dispatch",
                             "the schema or the roles changed while the request was read; send it again");
    };
    // The session record and what follows it up to the call's first record
    // of the service: read, then the lock.
    auto readSession = [&] { return FwSession::deserialize(task); };
    // The session of a call with records of the service after it: checked
    // before anything that follows it is read, so that no peer without a
    // valid session holds the lock or (`files`) puts a file on the disk.
    auto readCheckedSession = [&](bool files) {
        std::shared_ptr<FwSession> session = FwSession::deserialize(task);
        if (m_sessionCheck)
            m_sessionCheck(task, session);
        lockService();
        if (files)
            p->setFileContentLimit(m_fileLimit);
        return session;
    };
    // A call whose records of the service come before any session record.
    auto requireSignedIn = [&](bool administrator) {
        if (m_signedInCheck)
            m_signedInCheck(task, administrator);
        lockService();
    };
    // The reply begins. Under the context lock it is built in a spool,
    // which the caller sends once this function has let go of the lock: no
    // peer, however slowly it takes its reply, holds up a change.
    auto ok = [&] {
        if (reader || writer) {
            spool = std::make_shared<SvrReplySpool>(std::min(m_requestLimit, SPOOL_MEMORY),
                                                    p->serviceCtx()->tmpDir());
            p->setIStream(spool);
        }
        writeValue(task, IVariant(1));
    };

    switch (callType) {
    case SVR_CALL_OPEN_SESSION: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        lockService();
        // The user signed in stays as it is until its role context is
        // written: the call holds the context lock.
        if (!reader)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                             "Service has no service database");
        m_server->openSession_i(task, session);
        ok();
        writeValue(task, IVariant(session->sessionId()));
        FwRoleContext *roles = roleContext(task);
        auto *user = dynamic_cast<FwUser *>(session->user());
        // Password digests and salts never leave the server.
        if (user && user->isAdmin()) {
            roles->serialize(task, /*withPasswords=*/false);
        } else {
            std::unique_ptr<FwRoleContext> minimal(roles->createMinimalRoleContextForUser(user));
            minimal->serialize(task, /*withPasswords=*/false);
        }
        writeValue(task, IVariant(session->openTS()));
        return;
    }
    case SVR_CALL_COMMIT_SESSION:
    case SVR_CALL_ROLLBACK_SESSION:
    case SVR_CALL_CLOSE_SESSION: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        lockService();
        if (callType == SVR_CALL_COMMIT_SESSION)
            m_server->commitSession_i(task, session);
        else if (callType == SVR_CALL_ROLLBACK_SESSION)
            m_server->rollbackSession_i(task, session);
        else
            m_server->closeSession_i(task, session);
        ok();
        return;
    }
    case SVR_CALL_SET_AUTO_COMMIT: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        const bool on = readValue(task).toInt() == 1;
        lockService();
        m_server->setAutoCommit_i(task, session, on);
        ok();
        return;
    }
    case SVR_CALL_CONNECT_APPLICATION:
        m_server->connectApplication_i(task, application);
        ok();
        fwApplication->serialize(task, /*digest=*/false);
        return;
    case SVR_CALL_DISCONNECT_APPLICATION:
        m_server->disconnectApplication_i(task, application);
        ok();
        return;
    case SVR_CALL_READ_OTHER_APPLICATIONS: {
        std::vector<IApplication *> others;
        struct Owner {
            std::vector<IApplication *> &list;
            ~Owner()
            {
                for (IApplication *a : list)
                    delete a;
            }
        } owner{others};
        m_server->readOtherApplications_i(task, application, others);
        // The registered objects are objects of their services' schemas:
        // each is written under its service's context lock, so that no
        // schema change is seen half made, and so the whole reply is built
        // in a spool and sent once no lock is held. Beyond the memory it
        // may take, it goes on to the temporary directory of the first
        // service an object names (a reply without objects is a few
        // hundred bytes an application).
        std::string spillDir;
        for (IApplication *other : others)
            for (const auto &entry : static_cast<FwApplication *>(other)->userClassObjects())
                if (spillDir.empty())
                    if (IServiceCtx *ctx = m_lookup(entry.first))
                        spillDir = ctx->tmpDir();
        spool = std::make_shared<SvrReplySpool>(std::min(m_requestLimit, SPOOL_MEMORY), spillDir);
        p->setIStream(spool);
        ok();
        writeValue(task, IVariant(static_cast<unsigned long long>(others.size())));
        for (IApplication *other : others) {
            auto *fw = static_cast<FwApplication *>(other);
            // The client learns which applications exist, never anything
            // that would pass the identity check as one of them.
            fw->setApplicationID(peerDigest(fw->applicationID(), fwApplication->hashTS()));
            fw->serialize(task, /*digest=*/false);
            const auto &objects = fw->userClassObjects();
            writeValue(task, IVariant(static_cast<unsigned long long>(objects.size())));
            for (const auto &[service, node] : objects) {
                writeValue(task, IVariant(service));
                p->setServiceCtx(m_lookup(service));
                std::optional<SvrContextLock::Reader> serviceReader;
                if (SvrContextLock *lock = contextLockOf(task))
                    serviceReader.emplace(*lock);
                node->serialize(task, nullptr);
            }
        }
        return;
    }
    case SVR_CALL_REGISTER_USER_CLASS_OBJECTS: {
        p->istream()->setReadLimit(std::min(m_requestLimit, m_registrationLimit));
        const int n = readCount(task, "user class object count");
        std::map<std::string, std::shared_ptr<FwClassObject>> objects;
        for (int i = 0; i < n; ++i) {
            const std::string service = readValue(task).toString();
            p->setServiceCtx(m_lookup(service));
            // Only an application signed in to the service registers an
            // object of it. One service's lock at a time, while its object
            // is read.
            if (m_signedInCheck)
                m_signedInCheck(task, /*administrator=*/false);
            SvrContextLock *lock = contextLockOf(task);
            std::optional<SvrContextLock::Reader> serviceReader;
            if (lock)
                serviceReader.emplace(*lock);
            auto node = std::dynamic_pointer_cast<FwClassObject>(FwNode::deserialize(task, nullptr));
            if (node)
                objects.emplace(service, node);
        }
        m_server->registerApplicationUserClassObjects_i(task, application, objects);
        ok();
        return;
    }
    case SVR_CALL_KEEP_APPLICATION_ALIVE:
        m_server->keepApplicationAlive_i(task, application);
        ok();
        return;
    case SVR_CALL_GET_SERVICE_CTX: {
        const std::string name = readValue(task).toString();
        std::shared_ptr<IServiceCtx> ctx = m_server->getServiceCtx_i(task, application, name);
        auto fw = std::dynamic_pointer_cast<FwServiceCtx>(ctx);
        if (!fw)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                             "No service context found for " + name);
        // The schema is written under the context lock, so that no change
        // is seen half made. The request is read whole by now, and the
        // reply is spooled: a peer that never signed in holds the lock
        // only while the server builds the reply, never while it sends or
        // takes anything.
        p->setServiceCtx(fw.get());
        lockService();
        ok();
        fw->serialize(task);
        return;
    }
    case SVR_CALL_READ_SCOPES: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        lockService();
        auto scopes = std::make_shared<FwScopeV>();
        m_server->readScopes_i(task, session, scopes);
        ok();
        scopes->serialize(task);
        return;
    }
    case SVR_CALL_SAVE_SCOPES: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/false);
        std::shared_ptr<FwScopeV> scopes = FwScopeV::deserialize(task);
        FwScopeIdMap idMap;
        m_server->saveScopes_i(task, session, scopes, idMap);
        ok();
        idMap.serialize(task);
        return;
    }
    case SVR_CALL_READ_NODE:
    case SVR_CALL_DELETE_NODE: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        std::shared_ptr<FwNode> sent = FwNode::deserialize(task, nullptr);
        std::shared_ptr<FwScope> scope = FwScope::deserialize(task);
        if (callType == SVR_CALL_DELETE_NODE) {
            m_server->deleteNode_i(task, session, sent, scope);
            ok();
            return;
        }
        // The reply holds what the read added, not what the peer sent.
        std::shared_ptr<FwNode> node = readTarget(sent);
        sent.reset();
        m_server->readNode_i(task, session, node, scope);
        ok();
        writeValue(task, IVariant(static_cast<unsigned long long>(node->dataSize())));
        node->serialize(task, nullptr);
        return;
    }
    case SVR_CALL_SAVE_NODE: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        std::shared_ptr<FwNode> node = FwNode::deserialize(task, nullptr);
        m_server->saveNode_i(task, session, node);
        ok();
        node->serialize(task, nullptr);
        p->istream()->flushData();
        removeThreadTmpDir(task);
        return;
    }
    case SVR_CALL_READ_NODES: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        // The roots the peer sent are read and dropped: the reply holds the
        // collections the read adds, one per scope, and nothing else.
        FwNodeV::deserialize(task);
        std::shared_ptr<FwScopeV> scopes = FwScopeV::deserialize(task);
        auto nodes = std::make_shared<FwNodeV>();
        m_server->readNodes_i(task, session, nodes, scopes);
        ok();
        nodes->serialize(task);
        return;
    }
    case SVR_CALL_SAVE_NODES: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        std::shared_ptr<FwNodeV> nodes = FwNodeV::deserialize(task);
        m_server->saveNodes_i(task, session, nodes);
        ok();
        nodes->serialize(task);
        return;
    }
    case SVR_CALL_SAVE_SCHEMA: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/false);
        std::unique_ptr<FwSyncEntries> entries(FwSyncEntries::deserialize(task));
        const bool store = readValue(task).toBool();
        const int n = readCount(task, "role count");
        std::vector<int> roleIds;
        for (int i = 0; i < n; ++i)
            roleIds.push_back(readValue(task).toInt());
        upgradeToWriter();
        m_server->saveSchema_i(task, session, *entries, store);
        ok();
        entries->serialize(task);
        FwRoleContext *roles = roleContext(task);
        for (int id : roleIds) {
            // A role the server does not hold answers an empty list, which
            // keeps the reply in step with the request.
            FwRole *role = roles->findRoleById(id);
            if (role)
                role->fwPermScopes()->serialize(task);
            else
                FwScopeV().serialize(task);
        }
        return;
    }
    case SVR_CALL_SAVE_ROLES:
    case SVR_CALL_SAVE_SCHED_TASKS: {
        readService();
        // The entries come before the session: only an application that
        // holds an administrator's session of the service sends them.
        requireSignedIn(/*administrator=*/true);
        std::unique_ptr<FwSyncEntries> entries(FwSyncEntries::deserialize(task));
        std::shared_ptr<FwSession> session = readSession();
        if (callType == SVR_CALL_SAVE_ROLES) {
            upgradeToWriter();
            m_server->saveRoles_i(task, session, *entries);
        } else
            m_server->saveSchedTasks_i(task, session, *entries);
        ok();
        entries->serialize(task);
        return;
    }
    case SVR_CALL_TRANSFER_FILE: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        std::shared_ptr<FwFileInfo> fileInfo = FwFileInfo::deserialize(task, std::string());
        fileInfo->setFilePathIntern(std::string());
        fileInfo->setSerializeWithFile(true);
        // A transfer into the client's memory is served like a copy: the
        // reply streams the stored file from where it lies, so that no call
        // holds a whole stored file in the server's memory (sixteen workers
        // and large videos); the client takes it into memory.
        readValue(task); // the into-memory flag: the reply streams the file either way
        m_server->transferFile_i(task, session, fileInfo, std::string(), /*toMemory=*/false);
        // The content comes from the worker's own copy, which no change
        // touches, so the reply is sent straight after the lock is let go,
        // without a spool. It names no field (the peer knows which one it
        // asked for): a field belongs to the schema, which may change then.
        fileInfo->setField(nullptr);
        reader.reset();
        ok();
        fileInfo->serialize(task);
        p->istream()->flushData();
        removeThreadTmpDir(task);
        return;
    }
    case SVR_CALL_READ_SYNC_ENTRIES: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        lockService();
        FwSyncEntries entries;
        m_server->readSyncEntries_i(task, session, entries);
        ok();
        entries.serialize(task);
        return;
    }
    case SVR_CALL_READ_EXT_LIBS: {
        std::vector<std::string> libraries;
        m_server->readExtLibs_i(task, libraries);
        ok();
        writeValue(task, IVariant(static_cast<int>(libraries.size())));
        for (const std::string &name : libraries)
            writeValue(task, IVariant(name));
        return;
    }
    case SVR_CALL_INVOKE_METHOD: {
        readService();
        std::shared_ptr<FwSession> session = readCheckedSession(/*files=*/true);
        const std::string method = readValue(task).toString();
        const IVariantEx argument = IVariantEx::deserialize(task);
        const IVariantEx result = m_server->invokeMethod_i(task, session, method, argument);
        ok();
        result.serialize(task);
        return;
    }
    case SVR_CALL_LOCK_OBJECT:
    case SVR_CALL_UNLOCK_OBJECT: {
        readService();
        std::shared_ptr<FwSession> session = readSession();
        const int64_t objectId = readValue(task).toInt64();
        const auto lockType =
            static_cast<ILockType>(callType == SVR_CALL_LOCK_OBJECT ? readValue(task).toInt() : 0);
        lockService();
        bool granted;
        if (callType == SVR_CALL_LOCK_OBJECT)
            granted = m_server->lockObject_i(task, session, objectId, lockType);
        else
            granted = m_server->unlockObject_i(task, session, objectId);
        ok();
        writeValue(task, IVariant(granted));
        return;
    }
    default:
        CM_LOG(ILOG_ERROR, "Unknown call type: " << callType);
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrRemoteCallHandler::handleRequest",
                         "Unknown call type");
    }
}
