// SvrInterface: the one interface through which every request of a client
// reaches a server, and the signature of the "svrInstance" entry through
// which the framework core obtains it from a server library.
//
// Two libraries implement it: the server, which serves calls in the caller's
// process, and the client stub, which sends each call to a remote server.
// The order of the virtual slots is part of the contract: the slot number of
// an operation plus 2 is its call type on the wire, and slots 6, 9, 26 and
// 27 stay unassigned (the reserved virtuals below hold their places).
#pragma once

#include "tessary/core/tessary_export.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/iservertask.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FwClassObject;
class FwFileInfo;
class FwNode;
class FwNodeV;
class FwScope;
class FwScopeV;
class FwSession;
class FwSyncEntries;
class IApplication;
class IServiceCtx;
class IStartupCallback;
struct FwScopeIdMap;

/// The server interface. Operations 1 to 31 take the request object of the
/// call first; its private part carries the application, the service
/// context (for session-bound operations) and, in a remote call, the
/// stream. Failures are thrown as IException; no operation returns an error
/// code.
///
/// Threading: an implementation is a process singleton whose operations may
/// be called from any thread, several at once; each implementation guards
/// its own state. Owned by the framework core from "svrInstance" until
/// IApplication::cleanup, which deletes it through the virtual destructor.
class TESSARY_EXPORT SvrInterface {
public:
    /// Slot 0.
    virtual ~SvrInterface();

    /// Slot 1: opens the session; on return it carries its server-given id,
    /// its user and its opening time. A wrong user name or password fails.
    virtual void openSession_i(IServerTask *task, std::shared_ptr<FwSession> session) = 0;
    /// Slot 2: commits the session's transaction.
    virtual void commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session) = 0;
    /// Slot 3: rolls the session's transaction back.
    virtual void rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session) = 0;
    /// Slot 4: the session no longer exists on the server.
    virtual void closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session) = 0;
    /// Slot 5: sets the session's auto-commit mode on the server.
    virtual void setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit) = 0;
    /// Slot 6: unassigned.
    virtual void reserved6_i();
    /// Slot 7: gives the application its server-given id; a newly
    /// registered one also gets the server's time-out and its connect time.
    virtual void connectApplication_i(IServerTask *task, IApplication *application) = 0;
    /// Slot 8: the server forgets the application and closes its sessions;
    /// the application is marked not connected.
    virtual void disconnectApplication_i(IServerTask *task, IApplication *application) = 0;
    /// Slot 9: unassigned.
    virtual void reserved9_i();
    /// Slot 10: appends one new application per other application the
    /// server knows; the caller owns and deletes them.
    virtual void readOtherApplications_i(IServerTask *task, IApplication *application,
                                         std::vector<IApplication *> &applications) = 0;
    /// Slot 11: the server keeps, per service name, the class object that
    /// represents the application's user.
    virtual void registerApplicationUserClassObjects_i(
        IServerTask *task, IApplication *application,
        const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects) = 0;
    /// Slot 12: counts as activity of the application.
    virtual void keepApplicationAlive_i(IServerTask *task, IApplication *application) = 0;
    /// Slot 13: the named service's context; an unknown name fails.
    virtual std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *task, IApplication *application,
                                                         const std::string &serviceName) = 0;
    /// Slot 14: fills the list with the stored scopes of type 'F' of the
    /// session's user.
    virtual void readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                              std::shared_ptr<FwScopeV> scopes) = 0;
    /// Slot 15: stores the scopes under the session's user; `idMap`
    /// receives the stored ids of new scopes and their parts.
    virtual void saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                              std::shared_ptr<FwScopeV> scopes, FwScopeIdMap &idMap) = 0;
    /// Slot 16: fills the node with what the scope selects and the user may
    /// read.
    virtual void readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                            std::shared_ptr<FwScope> scope) = 0;
    /// Slot 17: stores the changes of the node graph, which then carries the
    /// stored state.
    virtual void saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session,
                            std::shared_ptr<FwNode> node) = 0;
    /// Slot 18: deletes the objects of the node as far as the scope reaches.
    virtual void deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                              std::shared_ptr<FwScope> scope) = 0;
    /// Slot 19: fills the node vector with, per scope of the list, what that
    /// scope selects.
    virtual void readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                             std::shared_ptr<FwScopeV> scopes) = 0;
    /// Slot 20: stores the changes of every graph of the vector.
    virtual void saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                             std::shared_ptr<FwNodeV> nodes) = 0;
    /// Slot 21: applies, stores and commits schema changes and returns them
    /// as applied; with `storeEntries` also stores each entry as a row.
    virtual void saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                              bool storeEntries) = 0;
    /// Slot 22: as saveSchema_i for users and groups; stores no entry rows.
    virtual void saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) = 0;
    /// Slot 23: as saveSchema_i for scheduled tasks; stores no entry rows.
    virtual void saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session,
                                  FwSyncEntries &entries) = 0;
    /// Slot 24: hands the stored file over: copied into `directory` (a
    /// temporary one of the service when empty) with the file info pointing
    /// at the copy, or with `toMemory` loaded into the file info.
    virtual void transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session,
                                std::shared_ptr<FwFileInfo> fileInfo, const std::string &directory,
                                bool toMemory) = 0;
    /// Slot 25: fills `entries` with the stored sync entries of the service.
    virtual void readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session,
                                   FwSyncEntries &entries) = 0;
    /// Slot 26: unassigned.
    virtual void reserved26_i();
    /// Slot 27: unassigned.
    virtual void reserved27_i();
    /// Slot 28: fills `libraries` with the names of the server-task
    /// libraries.
    virtual void readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries) = 0;
    /// Slot 29: runs the function of the active scheduled task named
    /// `method` (library, ".", function) with the caller's session and
    /// `argument` on the calling thread and returns its result.
    virtual IVariantEx invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session,
                                      const std::string &method, const IVariantEx &argument) = 0;
    /// Slot 30: true when the lock was granted.
    virtual bool lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                              ILockType lockType) = 0;
    /// Slot 31: true when the lock was released.
    virtual bool unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId) = 0;
    /// Slot 32: starts the in-process server's accept thread; does nothing
    /// here.
    virtual void startServer();
    /// Slot 33: stops the in-process server's accept thread and waits for
    /// it; does nothing here.
    virtual void stopServer();

protected:
    SvrInterface() = default;
    SvrInterface(const SvrInterface &) = delete;
    SvrInterface &operator=(const SvrInterface &) = delete;
};

/// The exported entry "svrInstance" of a server library: given the
/// configuration file path (empty for the default) and the start-up callback
/// (may be null), returns the library's SvrInterface singleton, owned by the
/// caller. The client stub ignores both arguments.
extern "C" {
typedef SvrInterface *(*SvrInstanceFunction)(const char *configFile, IStartupCallback *startupCallback);
}
