// StubMain: the client stub, the server interface implemented by sending
// every operation as one request over a new TLS connection to the host and
// port of the caller's application, and turning the reply into results in
// the caller's objects or a rethrown IException.
//
// Workload: interactive clients, one call at a time per request object,
// plus the keep-alive thread of each application; every call opens its own
// connection and closes it after the reply.
#pragma once

#include "quillet/quillet_export.h"

#include "tessary/runtime/svrinterface.h"

#include <functional>
#include <memory>
#include <string>

class CmTcpSocket;
class IIStream;
class FwApplication;
class FwSession;

/// The stub. Holds no state of its own: any number of threads may call it
/// at once, each call with its own request object and connection. One
/// instance per process, made by svrInstance and deleted by the framework
/// core at clean-up.
class QUILLET_EXPORT StubMain : public SvrInterface {
public:
    /// The instance, made on first call (which starts the socket layer and
    /// takes the client's TLS settings from the loaded configuration:
    /// SSL_CAFILE of the unnamed section, else the system's CA store).
    static StubMain *instance();
    /// Empties the instance pointer and stops the socket layer.
    ~StubMain() override;

    /// The body of one call: writes the arguments after the application
    /// record and reads the reply (status first) from the task's stream.
    using Body = std::function<void(IServerTask *task)>;

    /// Sends one call: password transfer off, a new TLS connection as the
    /// task's stream, the peer's schema versions copied into the task,
    /// connect, call type, application record (with the identity digest),
    /// then `body`; on success the application's last-call time is stamped.
    /// The TCP connect, each wait of the TLS handshake and each wait for
    /// the server to take or send bytes are bounded by answerTimeoutSec();
    /// when one runs out, the call fails with IException "The server did
    /// not answer within N s" (N that limit; the socket's failure attached),
    /// kind 11 when it was the connect, else kind 9.
    /// The connection is shut down and closed and the task's stream cleared
    /// on every outcome. An IException of kind 11 (except in
    /// keepApplicationAlive_i) first marks the application disconnected,
    /// closes its sessions and stops its keep-alive thread.
    void sendRequest(IServerTask *task, int callType, FwApplication *application, const Body &body);
    /// Seconds the stub waits for a server each time (CLIENT_TIMEOUT_SEC of
    /// the unnamed section of the process configuration, 1 to 86400; 900
    /// when absent: longer than a server's own limit of a call, so that a
    /// long call ends with the server's answer rather than the client's).
    /// Read at every call. Throws IException kind 0 "CLIENT_TIMEOUT_SEC
    /// invalid value: " and the value for anything else.
    static int answerTimeoutSec();
    /// Reads the status of a reply; on 0 continues with readRemoteException.
    static void readStatus(IServerTask *task, const std::shared_ptr<FwSession> &session);
    /// Reads the exception of a failure reply and throws it; kind 10 with a
    /// session marks that session closed first.
    [[noreturn]] static void readRemoteException(const std::shared_ptr<IIStream> &stream,
                                                 const std::shared_ptr<FwSession> &session);

    void openSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit) override;
    void connectApplication_i(IServerTask *task, IApplication *application) override;
    void disconnectApplication_i(IServerTask *task, IApplication *application) override;
    void readOtherApplications_i(IServerTask *task, IApplication *application,
                                 std::vector<IApplication *> &applications) override;
    void registerApplicationUserClassObjects_i(
        IServerTask *task, IApplication *application,
        const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects) override;
    void keepApplicationAlive_i(IServerTask *task, IApplication *application) override;
    std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *task, IApplication *application,
                                                 const std::string &serviceName) override;
    void readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                      std::shared_ptr<FwScopeV> scopes) override;
    void saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes,
                      FwScopeIdMap &idMap) override;
    void readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                    std::shared_ptr<FwScope> scope) override;
    void saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node) override;
    void deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                      std::shared_ptr<FwScope> scope) override;
    /// Appends to `nodes` the nodes the server read (the reply holds only
    /// those), behind the ones it held.
    void readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                     std::shared_ptr<FwScopeV> scopes) override;
    /// Merges each saved node of the reply into the node sent, as
    /// saveNode_i does, so that new objects take their stored ids.
    void saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                     std::shared_ptr<FwNodeV> nodes) override;
    void saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                      bool storeEntries) override;
    void saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    void saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    /// Resumes from the ".part" file of the target path when there is one.
    void transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwFileInfo> fileInfo,
                        const std::string &directory, bool toMemory) override;
    void readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    void readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries) override;
    IVariantEx invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session, const std::string &method,
                              const IVariantEx &argument) override;
    bool lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                      ILockType lockType) override;
    bool unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId) override;

    /// Merges a node read by the server into the caller's node of the same
    /// kind: the reply holds only what was read, which a collection adds
    /// behind what it held; an object or link that was not read stays as it
    /// was.
    static void mergeReadNode(const std::shared_ptr<FwNode> &target, const std::shared_ptr<FwNode> &received);
    /// Merges a saved node into the caller's node (a collection's content
    /// is replaced).
    static void mergeSavedNode(const std::shared_ptr<FwNode> &target, const std::shared_ptr<FwNode> &received);

private:
    StubMain();
    /// Session-bound call: the task's application, the service name and the
    /// session written first, then `more`.
    void sessionCall(IServerTask *task, int callType, const std::shared_ptr<FwSession> &session,
                     const Body &more);
};

extern "C" {
/// The library's entry: the stub instance; both arguments are ignored.
QUILLET_EXPORT SvrInterface *svrInstance(const char *configFile, IStartupCallback *startupCallback);
}
