/*
 * Implements the server interface by sending each call to a remote server. The methods ending in
 * _i pack their arguments into a body, which sendRequest runs over a TLS connection opened for
 * that one request; sessionCall puts the service name and the session in front of it. Both sides
 * rely on position alone, so values must be written and read in exactly the order the peer uses. A
 * typical body writes its arguments, checks the answer with readStatus, then reads the result into
 * the caller's objects. Failures reach the caller as IException, whether raised here or sent by
 * the server.
 */
#include "quillet/stubmain.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrole.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "cmtcpsocket.h"
#include "cmtext.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "ilogger.h"
#include "ivariant.h"

#include <charconv>
#include <chrono>
#include <mutex>

namespace {

const char *const sourceFile = "src/quillet/stubmain";

std::mutex g_instanceMutex;     // guards g_instance
StubMain *g_instance = nullptr; // the process's stub; null when none

IVariant readValue(IServerTask *task)
{
    return IVariant::deserialize(task->p()->istream());
}

void writeValue(IServerTask *task, const IVariant &value)
{
    // The task's input stream is the socket itself, which carries both directions, so requests are
    // written to it as well.
    value.serialize(task->p()->istream());
}

FwApplication *fwApplication(IApplication *application, const char *function)
{
    // A null pointer and an application of another class both give null here and end in the same
    // exception.
    auto *fw = dynamic_cast<FwApplication *>(application);
    if (!fw)
        throw IException(IEX_MISSING_ARGUMENT, sourceFile, __LINE__, function, "Object is null");
    return fw;
}

FwServiceCtx *taskServiceCtx(IServerTask *task, const char *function)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    if (!ctx)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "Service context is missing");
    return ctx;
}

// Takes the request's stream off the task and closes the connection when the
// call ends, whatever way it ends.
class ConnectionGuard {
public:
    // The guard shares ownership of the socket, while the task is a plain pointer and must outlive
    // the guard.
    ConnectionGuard(IServerTask *task, std::shared_ptr<CmTcpSocket> socket) : m_task(task), m_socket(std::move(socket))
    {
        m_task->p()->setIStream(m_socket);
    }
    ~ConnectionGuard()
    {
        // Cleared under the task's mutex first, so that an interrupt from
        // another thread never reaches a closed socket.
        m_task->p()->setIStream(nullptr);
        if (!m_keepBroken)
            m_socket->shutdown();
        m_socket->close();
    }
    /// A connection that failed at its own level is not shut down again.
    void connectionFailed() { m_keepBroken = true; }

private:
    IServerTask *m_task;
    std::shared_ptr<CmTcpSocket> m_socket;
    bool m_keepBroken = false;
};

} // namespace

StubMain::StubMain() = default;

StubMain *StubMain::instance()
{
    // The lock is held through the whole creation, so two threads calling for the first time get
    // the same stub and the socket library is started once for it.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance)
        return g_instance;
    CmTcpSocket::startup(/*server=*/false, /*tls=*/true);
    const std::string caFile = CmConfigFile::instance().value("", CmConfigFile::SSL_CAFILE);
    // The default context has to be in place before sendRequest creates its first socket. Without
    // a configured CA file the library's own default stays in force.
    if (!caFile.empty())
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", caFile, true}));
    g_instance = new StubMain();
    return g_instance;
}

StubMain::~StubMain()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Destroying a stub that is not the registered one leaves the pointer alone. After the
    // registered one is gone, the next call of instance builds a new stub and starts the socket
    // library again.
    if (g_instance == this)
        g_instance = nullptr;
    CmTcpSocket::cleanup(/*tls=*/true);
}

int StubMain::answerTimeoutSec()
{
    // The setting is read anew for each request, so a changed value applies from the next call on.
    const std::string value = CmConfigFile::instance().value("", CmConfigFile::CLIENT_TIMEOUT_SEC);
    if (value.empty())
        return 900;
    int seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole text must be a number from 1 to 86400, which is one day. "90" gives 90; "30s"
    // fails because the parser stops before the end, " 30" because from_chars skips no blanks, and
    // "0" because of the range.
    if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 86400)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "StubMain::answerTimeoutSec",
                         std::string(CmConfigFile::CLIENT_TIMEOUT_SEC) + " invalid value: " + value);
    return seconds;
}

void StubMain::readStatus(IServerTask *task, const std::shared_ptr<FwSession> &session)
{
    // A status of 1 means success and the result follows. With any other value the next item in
    // the stream is the server's exception, which is read and thrown, so the caller's code after
    // this line runs only on success.
    if (readValue(task).toInt() != 1)
        readRemoteException(task->p()->istream(), session);
}

void StubMain::readRemoteException(const std::shared_ptr<IIStream> &stream, const std::shared_ptr<FwSession> &session)
{
    IException e = IException::deserialize(stream);
    CM_LOG(ILOG_DEBUG, "Exception " << e.format());
    // The server no longer accepts this session, so the local object is marked closed before the
    // exception goes on. Calls without a session pass null and skip this.
    if (e.type() == IEX_SESSION && session)
        session->setIsOpen(false);
    throw e;
}

void StubMain::sendRequest(IServerTask *task, int callType, FwApplication *application, const Body &body)
{
    IServerTaskPrivate *p = task->p();
    // A body may switch this flag on while it serializes. If it throws in between, the flag stays
    // set on the task, so each request starts by clearing it.
    p->setTransferUserPassword(false);
    // Read before the socket is created, so an invalid setting fails the call without any
    // connection being opened.
    const int timeoutSec = answerTimeoutSec();
    try {
        const std::shared_ptr<CmTcpSocket> socket = CmTcpSocket::Create(/*tls=*/true);
        socket->setTimeout(std::chrono::seconds(timeoutSec));
        // The guard lives outside the inner try block, so the handler there can still reach it,
        // but inside the outer one. When the outer handler runs, the connection is therefore
        // already closed and off the task.
        ConnectionGuard guard(task, socket);
        try {
            // The versions go onto the task before the first object is serialized, because they
            // belong to the peer this stream leads to.
            p->setRemoteSystemSchemaVersion(application->remoteSystemSchemaVersion());
            p->setRemoteObjectSchemaVersion(application->remoteObjectSchemaVersion());
            socket->connect(application->hostname(), application->port());
            // The call type comes first and tells the server how to read the rest, followed by the
            // application and then whatever the body writes.
            writeValue(task, IVariant(callType));
            application->serialize(task, /*digest=*/true);
            body(task);
        } catch (const IException &e) {
            if (e.type() == IEX_CONNECTION)
                guard.connectionFailed();
            // Any failure other than a timeout goes on unchanged.
            if (!socket->timedOut())
                throw;
            // Whatever reader met the silence, the caller learns that the
            // server is silent, as a failure of the connection.
            IException silent(e.type() == IEX_CONNECT ? IEX_CONNECT : IEX_CONNECTION, sourceFile, __LINE__,
                              "StubMain::sendRequest",
                              "The server did not answer within " + std::to_string(timeoutSec) + " s");
            // The original exception is attached, so the place where the read or write stopped is
            // not lost. A timeout during connecting keeps its type IEX_CONNECT, which the outer
            // handler below depends on.
            silent.setOther(e);
            throw silent;
        }
        // Reached only when the body returned normally, so a failed call does not count as contact
        // with the server.
        application->setLastCallTS(IDateTime::now());
    } catch (const IException &e) {
        // When no connection can be made, the application's sessions are given up and its
        // keep-alive thread is stopped. Type 14 is the request of keepApplicationAlive_i; its
        // failure changes none of this state here and is simply passed on.
        if (e.type() == IEX_CONNECT && callType != 14) {
            application->setIsConnected(false);
            application->closeSessions();
            application->stopKeepAliveThread();
        }
        throw;
    }
}

void StubMain::sessionCall(IServerTask *task, int callType, const std::shared_ptr<FwSession> &session,
                           const Body &more)
{
    // Both objects are checked before a socket is opened. The lambda may capture locals by
    // reference because sendRequest runs it before returning.
    FwApplication *application = fwApplication(task->p()->application(), "StubMain::sendRequest");
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::sendRequest");
    sendRequest(task, callType, application, [&](IServerTask *t) {
        // Requests built here share this prefix: call type, application, service name, session.
        // saveRoles_i and saveSchedTasks_i put their entries before the session and so call
        // sendRequest themselves.
        writeValue(t, IVariant(ctx->serviceName()));
        session->serialize(t);
        more(t);
    });
}

// --- Sessions -------------------------------------------------------------------------

void StubMain::openSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    FwApplication *application = fwApplication(task->p()->application(), "StubMain::openSession_i");
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::openSession_i");
    sendRequest(task, 3, application, [&](IServerTask *t) {
        // The password is allowed into the stream for this one serialization only, and the flag is
        // cleared again before the answer is read.
        t->p()->setTransferUserPassword(true);
        writeValue(t, IVariant(ctx->serviceName()));
        session->serialize(t);
        t->p()->setTransferUserPassword(false);
        readStatus(t, session);
        // The answer holds the session id, a role context and the opening time, in that order. The
        // role context has to be read even if it turns out not to be needed, or the time would be
        // read from the wrong place.
        session->setSessionId(readValue(t).toInt());
        std::unique_ptr<FwRoleContext> received(FwRoleContext::deserialize(t));
        // The received role context is destroyed at the end of this body, so the task must not
        // keep a pointer to it.
        t->p()->setRoleContext(nullptr);
        FwRoleContext *roles = ctx->fwRoleContext();
        FwUser *user = roles ? roles->findUserByName(session->username()) : nullptr;
        // A user already known locally is used as it is, and the received roles are dropped.
        // Otherwise the changes are taken over and the name is looked up once more; if that fails
        // too, the session gets a null user.
        if (!user && roles) {
            roles->takeChanges(received.get());
            user = roles->findUserByName(session->username());
        }
        session->setUser(user);
        session->setOpenTS(readValue(t).toDateTime());
        // The session is registered last, after the full answer has been read, so a failed sign-in
        // leaves no half-open session with the application.
        application->addSession(session);
    });
}

void StubMain::commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    // The answer is the bare status. A refused commit comes back as the server's exception out of
    // readStatus, and nothing else changes locally.
    sessionCall(task, 4, session, [&](IServerTask *t) { readStatus(t, session); });
}

void StubMain::rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    sessionCall(task, 5, session, [&](IServerTask *t) { readStatus(t, session); });
}

void StubMain::closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    sessionCall(task, 6, session, [&](IServerTask *t) { readStatus(t, session); });
    // Local state follows the server: if the request throws, this point is not reached and the
    // application still lists the session.
    session->setIsOpen(false);
    if (auto *application = dynamic_cast<FwApplication *>(task->p()->application()))
        application->removeSession(session);
}

void StubMain::setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit)
{
    sessionCall(task, 7, session, [&](IServerTask *t) {
        // The flag travels as the integer 1 or 0, unlike storeEntries in saveSchema_i, which is
        // passed as a bool. Each must stay as the peer reads it.
        writeValue(t, IVariant(autoCommit ? 1 : 0));
        readStatus(t, session);
    });
}

// --- Applications ---------------------------------------------------------------------

void StubMain::connectApplication_i(IServerTask *task, IApplication *application)
{
    FwApplication *app = fwApplication(application, "StubMain::connectApplication_i");
    sendRequest(task, 9, app, [&](IServerTask *t) {
        // There is no session at this stage, so a session error from the server has nothing to
        // mark as closed.
        readStatus(t, nullptr);
        std::unique_ptr<FwApplication> received(FwApplication::deserialize(t));
        // A different id means that the server has registered the application anew. Its data is
        // taken over and the old sessions are dropped, as they belonged to the former
        // registration. With the same id the sessions stay valid and only the time of the last
        // call is renewed.
        if (received->applicationID() != app->applicationID()) {
            app->setApplicationID(received->applicationID());
            app->setConnectTS(received->connectTS());
            app->setApplicationTimeoutSec(received->applicationTimeoutSec());
            app->setRemoteSystemSchemaVersion(received->remoteSystemSchemaVersion());
            app->setRemoteObjectSchemaVersion(received->remoteObjectSchemaVersion());
            app->clearSessions();
            // sendRequest sets this time as well, but only after the body has returned; the
            // keep-alive thread starts before that and needs a current value.
            app->setLastCallTS(IDateTime::now());
            app->startKeepAliveThread();
        } else {
            app->setLastCallTS(IDateTime::now());
            // An application that is still connected is not given another start of its keep-alive
            // thread.
            if (!app->isConnected())
                app->startKeepAliveThread();
        }
    });
}

void StubMain::disconnectApplication_i(IServerTask *task, IApplication *application)
{
    FwApplication *app = fwApplication(application, "StubMain::disconnectApplication_i");
    sendRequest(task, 10, app, [&](IServerTask *t) { readStatus(t, nullptr); });
    // The state is cleared only after the server has confirmed. The empty id makes a later
    // connectApplication_i see the id it receives as new, and so take the branch that sets
    // everything up again.
    app->setIsConnected(false);
    app->setApplicationID(std::string());
    app->stopKeepAliveThread();
}

void StubMain::readOtherApplications_i(IServerTask *task, IApplication *application,
                                       std::vector<IApplication *> &applications)
{
    FwApplication *app = fwApplication(application, "StubMain::readOtherApplications_i");
    sendRequest(task, 12, app, [&](IServerTask *t) {
        readStatus(t, nullptr);
        // The answer is nested: a count of applications, and for each one the application, a count
        // of its services, and per service a name and a user object.
        const int n = readValue(t).toInt();
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<FwApplication> other(FwApplication::deserialize(t));
            const int m = readValue(t).toInt();
            for (int j = 0; j < m; ++j) {
                const std::string service = readValue(t).toString();
                // A context the application does not hold yet is fetched
                // on a connection and request object of its own.
                IServerTask lookup;
                // This may run a complete request while the outer answer is only partly read. That
                // works because each request has its own socket. The shared pointer keeps the
                // context alive while the reader below uses it as a plain pointer.
                std::shared_ptr<IServiceCtx> ctx = lookup.getServiceCtx(app->sharedFromThis(), service);
                IServerTask reader;
                reader.p()->setServiceCtx(ctx.get());
                reader.p()->setApplication(app);
                // The node is the next item of the outer answer, so the reader uses the same
                // stream and schema versions, but with the service context the node belongs to.
                // The outer task keeps its own context.
                reader.p()->setIStream(t->p()->istream());
                reader.p()->setRemoteSystemSchemaVersion(t->p()->remoteSystemSchemaVersion());
                reader.p()->setRemoteObjectSchemaVersion(t->p()->remoteObjectSchemaVersion());
                std::shared_ptr<FwNode> node = FwNode::deserialize(&reader, nullptr);
                // The reader only borrowed the stream; the outer guard still owns the connection
                // and closes it.
                reader.p()->setIStream(nullptr);
                other->addUserClassObjectByService(service, IClassObject::fromFwNode(node));
            }
            // Ownership passes to the caller through the plain pointer. If a later item fails, the
            // applications added so far stay in the vector, while the one being read is freed.
            applications.push_back(other.release());
        }
    });
}

void StubMain::registerApplicationUserClassObjects_i(
    IServerTask *task, IApplication *application,
    const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects)
{
    FwApplication *app = fwApplication(application, "StubMain::registerApplicationUserClassObjects_i");
    sendRequest(task, 13, app, [&](IServerTask *t) {
        // The count goes first, then one pair of service name and object per map entry, in the
        // map's order by name. The objects must not be null, as they are used without a check.
        writeValue(t, IVariant(static_cast<int>(userClassObjects.size())));
        for (const auto &[service, node] : userClassObjects) {
            writeValue(t, IVariant(service));
            node->serialize(t, nullptr);
        }
        readStatus(t, nullptr);
    });
}

void StubMain::keepApplicationAlive_i(IServerTask *task, IApplication *application)
{
    FwApplication *app = fwApplication(application, "StubMain::keepApplicationAlive_i");
    // This is call type 14, which sendRequest treats differently when no connection can be made.
    sendRequest(task, 14, app, [&](IServerTask *t) { readStatus(t, nullptr); });
}

std::shared_ptr<IServiceCtx> StubMain::getServiceCtx_i(IServerTask *task, IApplication *application,
                                                       const std::string &serviceName)
{
    FwApplication *app = fwApplication(application, "StubMain::getServiceCtx_i");
    std::shared_ptr<FwServiceCtx> result;
    sendRequest(task, 15, app, [&](IServerTask *t) {
        writeValue(t, IVariant(serviceName));
        readStatus(t, nullptr);
        // The reader makes the new context the task's; the task keeps its
        // own binding.
        IServiceCtx *before = t->p()->serviceCtx();
        try {
            result = FwServiceCtx::deserialize(t);
        } catch (...) {
            // The task's former context is put back on the failing path too; otherwise the task
            // would be left with whatever the reader had set.
            t->p()->setServiceCtx(before);
            throw;
        }
        t->p()->setServiceCtx(before);
        // Later requests take the application from the context, as UIServerCalls::bindTask does,
        // so it is set before the context is handed out.
        result->setApplication(app);
    });
    return result;
}

// --- Scopes and nodes ------------------------------------------------------------------

void StubMain::readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes)
{
    sessionCall(task, 16, session, [&](IServerTask *t) {
        readStatus(t, session);
        // The scopes read are added to those the caller's object already holds.
        scopes->addScopes(FwScopeV::deserialize(t));
    });
}

void StubMain::saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes,
                            FwScopeIdMap &idMap)
{
    sessionCall(task, 17, session, [&](IServerTask *t) {
        scopes->serialize(t);
        readStatus(t, session);
        // The caller's map is replaced by the one in the answer, not extended.
        idMap = FwScopeIdMap::deserialize(t);
    });
}

namespace {

// How a node of a reply is merged into the caller's node.
enum class Merge {
    Read,  // a read adds to what the caller held and brings permission scope items and paging
    Saved, // a save answers the caller's graph with ids and stamps: collections are replaced
};

void mergeClassObject(FwClassObject &mine, const FwClassObject &theirs, Merge how)
{
    // An object that was not read changes nothing.
    if (how == Merge::Read && !theirs.objCore())
        return;
    mine.setObjCore(theirs.objCore());
    // The backup is dropped with each merge, because the current values are now the server's and
    // there is nothing older to return to.
    mine.setBackupObjCore(nullptr);
}

void mergeAssocObject(FwAssocObject &mine, const FwAssocObject &theirs, Merge how)
{
    if (how == Merge::Read) {
        // A link that was not read changes nothing.
        if (!theirs.objCore())
            return;
        // After a read, the link takes over both the class object and the link data from the
        // answer.
        mine.Attach(theirs.classObject(), theirs.objCore());
    } else {
        // After a save, the caller's class object stays the same object and only receives new
        // data, so other holders of it see the stored state.
        if (mine.classObject() && theirs.classObject())
            mine.classObject()->setObjCore(theirs.classObject()->objCore());
        mine.setObjCore(theirs.objCore());
    }
    mine.setBackupObjCore(nullptr);
    if (mine.classObject())
        mine.classObject()->setBackupObjCore(nullptr);
}

// The walk over a collection of either kind; `addRead` adds one item read.
// The reply of a read holds only the items read, which go after the
// caller's own.
template <typename Collection, typename AddRead>
void mergeCollection(Collection &mine, const Collection &theirs, Merge how, AddRead addRead)
{
    // With three items held and two in the answer, a read ends with five items and a save with
    // two.
    if (how == Merge::Saved)
        mine.clear();
    for (uint64_t i = 0; i < theirs.size(); ++i) {
        const auto item = theirs.at(i);
        if (how == Merge::Saved) {
            mine.add(item);
            continue;
        }
        addRead(mine, item);
        // The item just added is the last one. It gets the permission scope items separately,
        // since addRead passes on only the object or link itself.
        mine.at(mine.size() - 1)->permScopeItems() = item->permScopeItems();
    }
    if (how == Merge::Read) {
        // The paging state comes from the answer, so that a following read continues from there. A
        // save leaves the caller's paging as it was.
        mine.setFetchOffset(theirs.fetchOffset());
        mine.setFetchDirection(theirs.fetchDirection());
    }
}

void mergeNode(FwNode &target, const FwNode &received, Merge how)
{
    // The static casts are valid only if target has the same node type as received. Nothing is
    // verified here; the request methods call checkSameKind first.
    switch (received.nodeType()) {
    case FW_NODE_CLASSOBJECT:
        mergeClassObject(static_cast<FwClassObject &>(target), static_cast<const FwClassObject &>(received), how);
        break;
    case FW_NODE_CLASSOBJECTV:
        mergeCollection(static_cast<FwClassObjectV &>(target), static_cast<const FwClassObjectV &>(received), how,
                        [](FwClassObjectV &v, const std::shared_ptr<FwClassObject> &item) { v.Add(item); });
        break;
    case FW_NODE_ASSOCOBJECT:
        mergeAssocObject(static_cast<FwAssocObject &>(target), static_cast<const FwAssocObject &>(received), how);
        break;
    case FW_NODE_ASSOCOBJECTV:
        mergeCollection(static_cast<FwAssocObjectV &>(target), static_cast<const FwAssocObjectV &>(received), how,
                        [](FwAssocObjectV &v, const std::shared_ptr<FwAssocObject> &item) {
                            v.Attach(item->classObject(), item->objCore());
                        });
        break;
    default:
        break;
    }
    // This also happens when the object itself was not read and the merge above returned early.
    if (how == Merge::Read)
        target.permScopeItems() = received.permScopeItems();
}

} // namespace

void StubMain::mergeReadNode(const std::shared_ptr<FwNode> &target, const std::shared_ptr<FwNode> &received)
{
    // Both pointers must be set and the node types equal, as for mergeSavedNode.
    mergeNode(*target, *received, Merge::Read);
}

void StubMain::mergeSavedNode(const std::shared_ptr<FwNode> &target, const std::shared_ptr<FwNode> &received)
{
    mergeNode(*target, *received, Merge::Saved);
}

namespace {

// The node kinds of the reply must be those of the request; a peer that
// answers another kind is refused before anything is merged.
void checkSameKind(const std::shared_ptr<FwNode> &mine, const std::shared_ptr<FwNode> &theirs,
                   const char *function)
{
    // A missing node is refused in the same way as one of another kind.
    if (!theirs || theirs->nodeType() != mine->nodeType())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "Reply node does not match the request");
}

} // namespace

void StubMain::readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                          std::shared_ptr<FwScope> scope)
{
    sessionCall(task, 18, session, [&](IServerTask *t) {
        // Node and scope are both written before the status is read, because the server answers
        // only after it has the full request.
        node->serialize(t, nullptr);
        scope->serialize(t);
        readStatus(t, session);
        // The value must still be taken from the stream, or the node reader would start at the
        // wrong item.
        readValue(t); // the data size, not needed here
        std::shared_ptr<FwNode> received = FwNode::deserialize(t, nullptr);
        checkSameKind(node, received, "StubMain::readNode_i");
        mergeReadNode(node, received);
    });
}

void StubMain::saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node)
{
    sessionCall(task, 19, session, [&](IServerTask *t) {
        node->serialize(t, nullptr);
        readStatus(t, session);
        std::shared_ptr<FwNode> received = FwNode::deserialize(t, nullptr);
        checkSameKind(node, received, "StubMain::saveNode_i");
        // The ids and stamps given by the server reach the caller's own node here, so it can be
        // saved again without being read first.
        mergeSavedNode(node, received);
    });
}

void StubMain::deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                            std::shared_ptr<FwScope> scope)
{
    sessionCall(task, 20, session, [&](IServerTask *t) {
        node->serialize(t, nullptr);
        scope->serialize(t);
        // Only the status comes back, and the caller's node keeps its content after the deletion.
        readStatus(t, session);
    });
}

void StubMain::readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                           std::shared_ptr<FwScopeV> scopes)
{
    sessionCall(task, 21, session, [&](IServerTask *t) {
        nodes->serialize(t);
        scopes->serialize(t);
        readStatus(t, session);
        // The reply holds the collections read, one per scope.
        std::shared_ptr<FwNodeV> received = FwNodeV::deserialize(t);
        // The collections are appended, not merged: a list that held one node before a read with
        // two scopes holds three afterwards, with the new ones at the end.
        for (uint64_t i = 0; i < received->size(); ++i)
            nodes->add(INode::fromFwNode(received->at(i)));
    });
}

void StubMain::saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes)
{
    sessionCall(task, 22, session, [&](IServerTask *t) {
        nodes->serialize(t);
        readStatus(t, session);
        std::shared_ptr<FwNodeV> received = FwNodeV::deserialize(t);
        // The answer is matched to the request by index alone, so both lists must have the same
        // length before any element is accessed.
        if (received->size() != nodes->size())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "StubMain::saveNodes_i",
                             "Reply node count does not match the request");
        // The kinds are checked in a loop of their own before the first merge. If the last node
        // did not match, a single loop would already have changed the ones before it.
        for (uint64_t i = 0; i < nodes->size(); ++i)
            checkSameKind(nodes->at(i), received->at(i), "StubMain::saveNodes_i");
        for (uint64_t i = 0; i < nodes->size(); ++i)
            mergeSavedNode(nodes->at(i), received->at(i));
    });
}

// --- Schema, roles, tasks, sync entries -------------------------------------------------

void StubMain::saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                            bool storeEntries)
{
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::saveSchema_i");
    // The same vector serves for writing the ids and for assigning the answer. It is collected
    // once, before the request, so the order cannot change in between. Without a role context the
    // count sent is 0 and no scopes are read.
    std::vector<FwRole *> roles;
    if (ctx->fwRoleContext())
        roles = ctx->fwRoleContext()->collectRoles();
    sessionCall(task, 23, session, [&](IServerTask *t) {
        entries.serialize(t);
        writeValue(t, IVariant(storeEntries));
        writeValue(t, IVariant(static_cast<int>(roles.size())));
        for (FwRole *role : roles)
            writeValue(t, IVariant(role->id()));
        readStatus(t, session);
        std::unique_ptr<FwSyncEntries> received(FwSyncEntries::deserialize(t));
        entries = *received;
        // The caller's list now holds the stored elements, and each is applied to the local root
        // package. This comes before the role scopes are read, so the local schema is already up
        // to date at that point.
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            ctx->fwRootPackage()->synchronize(entries.syncEntry(i));
        // The scopes arrive without ids, one set per role in the order in which the ids were sent.
        // For roles 7 and 9 the first set belongs to 7 and the second to 9.
        for (FwRole *role : roles)
            role->setPermScopes(FwScopeV::deserialize(t));
    });
}

void StubMain::saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    FwApplication *application = fwApplication(task->p()->application(), "StubMain::saveRoles_i");
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::saveRoles_i");
    sendRequest(task, 24, application, [&](IServerTask *t) {
        // The password flag covers the entries, which may contain users, and the session written
        // after them. It is cleared before the answer is read.
        t->p()->setTransferUserPassword(true);
        writeValue(t, IVariant(ctx->serviceName()));
        entries.serialize(t);
        session->serialize(t);
        t->p()->setTransferUserPassword(false);
        readStatus(t, session);
        std::unique_ptr<FwSyncEntries> received(FwSyncEntries::deserialize(t));
        entries = *received;
        // Without a local role context the caller still gets the stored entries, and there is
        // nothing to bring up to date.
        if (ctx->fwRoleContext())
            for (int i = 0; i < entries.syncEntryCount(); ++i)
                ctx->fwRoleContext()->synchronize(entries.syncEntry(i));
    });
}

void StubMain::saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    FwApplication *application = fwApplication(task->p()->application(), "StubMain::saveSchedTasks_i");
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::saveSchedTasks_i");
    sendRequest(task, 25, application, [&](IServerTask *t) {
        writeValue(t, IVariant(ctx->serviceName()));
        // The entries go before the session, as in saveRoles_i, but without the password flag.
        entries.serialize(t);
        session->serialize(t);
        readStatus(t, session);
        std::unique_ptr<FwSyncEntries> received(FwSyncEntries::deserialize(t));
        entries = *received;
        // The stored tasks are applied to the local scheduler only when the context has one.
        if (ctx->taskScheduler())
            for (int i = 0; i < entries.syncEntryCount(); ++i)
                ctx->taskScheduler()->synchronize(entries.syncEntry(i));
    });
}

void StubMain::readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    sessionCall(task, 27, session, [&](IServerTask *t) {
        readStatus(t, session);
        std::unique_ptr<FwSyncEntries> received(FwSyncEntries::deserialize(t));
        // The entries read are appended, so the caller's earlier ones stay in front.
        entries.append(*received);
    });
}

// --- Files, libraries, methods, locks ---------------------------------------------------

void StubMain::transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session,
                              std::shared_ptr<FwFileInfo> fileInfo, const std::string &directory, bool toMemory)
{
    FwServiceCtx *ctx = taskServiceCtx(task, "StubMain::transferFile_i");
    std::string dir = trim(directory);
    // An empty or blank directory selects a temporary one from the context. Otherwise a closing
    // slash is ensured, because a file name is joined to it: "/data/in" becomes "/data/in/".
    if (dir.empty())
        dir = ctx->createTmpThrdDir();
    else if (dir.back() != '/')
        dir += '/';
    const std::string target =
        IFileInfo::getNextFreeFilePath(nullptr, fileInfo->toBackendFilename(), dir);
    const std::string part = target + ".part";
    // A partial file from an interrupted transfer sets the starting point: with 4096 bytes present
    // the offset is 4096, without such a file it is 0. It must be set before fileInfo is
    // serialized, since that is how the server learns of it.
    fileInfo->setByteOffset(fileExists(part) ? static_cast<uint64_t>(getFileSize(part)) : 0);
    sessionCall(task, 26, session, [&](IServerTask *t) {
        fileInfo->serialize(t);
        writeValue(t, IVariant(toMemory ? 1 : 0));
        readStatus(t, session);
        t->startProgress(fileInfo->fileSize());
        t->p()->setProgressValue(0);
        std::shared_ptr<FwFileInfo> received = FwFileInfo::deserialize(t, directory);
        if (toMemory) {
            // The server streams the content as a file; the caller asked
            // for it in memory.
            std::shared_ptr<CmByteBuffer> memory = received->cmMemCache();
            // Content that already arrived in memory is used directly. Otherwise the received file
            // is loaded and then deleted, as it served only as a carrier.
            if (!memory && !received->filePath().empty()) {
                const std::shared_ptr<IByteBuffer> content = IByteBuffer::fromFile(received->filePath());
                // The loader returns the interface type. If the buffer behind it is of another
                // class, a CmByteBuffer is built from its data and size.
                memory = std::dynamic_pointer_cast<CmByteBuffer>(content);
                if (!memory)
                    memory = std::make_shared<CmByteBuffer>(content->data(), content->size());
                deleteFile(received->filePath());
            }
            fileInfo->setMemCache(memory);
        } else
            fileInfo->setFilePathIntern(received->filePath());
        t->endProgress();
    });
}

void StubMain::readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries)
{
    FwApplication *application = fwApplication(task->p()->application(), "StubMain::readExtLibs_i");
    // The library list is not tied to a service or a session, so the request carries neither.
    sendRequest(task, 30, application, [&](IServerTask *t) {
        readStatus(t, nullptr);
        const int n = readValue(t).toInt();
        // The names are appended to whatever the vector already holds.
        for (int i = 0; i < n; ++i)
            libraries.push_back(readValue(t).toString());
    });
}

IVariantEx StubMain::invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session, const std::string &method,
                                    const IVariantEx &argument)
{
    IVariantEx result;
    sessionCall(task, 31, session, [&](IServerTask *t) {
        writeValue(t, IVariant(method));
        argument.serialize(t);
        readStatus(t, session);
        // The result is read only after a good status; an exception thrown by the method on the
        // server leaves through readStatus instead.
        result = IVariantEx::deserialize(t);
    });
    return result;
}

bool StubMain::lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                            ILockType lockType)
{
    bool granted = false;
    sessionCall(task, 32, session, [&](IServerTask *t) {
        // The cast selects the long long constructor whatever type int64_t stands for on the
        // platform.
        writeValue(t, IVariant(static_cast<long long>(objectId)));
        writeValue(t, IVariant(static_cast<int>(lockType)));
        readStatus(t, session);
        // A false answer is a normal result meaning that the lock was not granted; errors arrive
        // as exceptions.
        granted = IVariantEx::deserialize(t).toBool();
    });
    return granted;
}

bool StubMain::unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId)
{
    bool released = false;
    sessionCall(task, 33, session, [&](IServerTask *t) {
        writeValue(t, IVariant(static_cast<long long>(objectId)));
        readStatus(t, session);
        // As with locking, false is an ordinary answer and not an error.
        released = IVariantEx::deserialize(t).toBool();
    });
    return released;
}

SvrInterface *svrInstance(const char *, IStartupCallback *)
{
    // Both arguments are ignored: each call returns the one stub of the process, created on the
    // first call. The caller sees only the server interface and need not know that the calls go
    // over the network.
    return StubMain::instance();
}
