// IServerTask: the request object of the client API and of the server.
//
// As the client API, each operation takes the session (or application) it
// works for, records in the private part which application and service
// context the call belongs to, and calls the matching SvrInterface operation
// of that service context (or application) with itself as the first
// argument. No operation here writes to a stream: the client stub writes the
// request through the stream it sets in the task.
//
// Every stream record is written to and read from the stream the request
// object carries; the request also carries the application and service
// context of the call under way, the root package and role context that
// readers resolve references in, the peer's schema versions and a progress
// value with three overridable hooks.
#pragma once

#include "tessary/core/tessary_export.h"

#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/ilocktype.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FwSession;
class IApplication;
class IFileInfo;
class INode;
class IScope;
class IScopeV;
class IServerTaskPrivate;
class IServiceCtx;
class ISession;

/// One request context. Used by one thread at a time, except interrupt(),
/// which any thread may call while the owner waits in a remote call.
/// Reusable: each operation overwrites what it needs.
class TESSARY_EXPORT IServerTask {
public:
    IServerTask();
    /// Takes over the private part of `other`, which may then only be
    /// destroyed.
    IServerTask(IServerTask &&other) noexcept;
    IServerTask(const IServerTask &) = delete;
    IServerTask &operator=(const IServerTask &) = delete;
    virtual ~IServerTask();

    /// Progress hooks; the base class does nothing.
    virtual void startProgress(uint64_t total);
    virtual void progressChanged(uint64_t value);
    virtual void endProgress();

    IServerTaskPrivate *p() const { return m_p; }

    /// Shuts the connection of a remote call under way down, so that its
    /// blocked read or write fails. Nothing happens without a call under way.
    void interrupt();

    // ---- Client API ---------------------------------------------------------
    // Operations on a session first bind it: an empty session throws
    // IException kind 6 "Object is null" (function "getNoNullFwSession");
    // otherwise the task's service context becomes the session's and the
    // task's application that context's application, and the call goes to
    // the context's server interface. Operations on an application bind it
    // and use its server interface; an empty application throws the same
    // exception (function "getNoNullFwApplication"), one without server
    // interface kind 0; so does a session whose service context has no
    // server interface or application. Exceptions of the
    // server interface reach the caller unchanged, and the steps after the
    // call then do not run; the task keeps the application and service
    // context it was bound to.

    /// Connects the application; marks it connected after the call.
    void connectApplication(const std::shared_ptr<IApplication> &application);
    /// Disconnects a connected application and forgets its cached service
    /// contexts; without a call for an application that is not connected.
    void disconnectApplication(const std::shared_ptr<IApplication> &application);
    /// The application's context of the service `serviceName`: the cached
    /// one, else the server's, which is given the application's server
    /// interface and cached under the name. The context also gets the
    /// application unless it is an in-process application and the context
    /// already has one (the server's own contexts keep the server's
    /// application).
    std::shared_ptr<IServiceCtx> getServiceCtx(const std::shared_ptr<IApplication> &application,
                                               const std::string &serviceName);
    /// Appends to `applications`, in order, the other applications the
    /// server knows, each owned by its shared pointer; keeps what was there.
    void readOtherApplications(const std::shared_ptr<IApplication> &application,
                               std::vector<std::shared_ptr<IApplication>> &applications);
    /// Sends the application's user class objects per service.
    void registerApplicationUserClassObjects(const std::shared_ptr<IApplication> &application);

    /// Sets the session's auto-commit flag and application id, opens it and
    /// marks it open. The flag and id stay when the call fails.
    void openSession(const std::shared_ptr<ISession> &session, bool autoCommit);
    /// Nothing for an open session. Otherwise connects the application
    /// first when it is not connected (marking it connected and giving the
    /// session its id), then opens the session with its own auto-commit
    /// flag and marks it open.
    void reopenSession(const std::shared_ptr<ISession> &session);
    /// Closes the session; its id becomes 0.
    void closeSession(const std::shared_ptr<ISession> &session);
    void commitSession(const std::shared_ptr<ISession> &session);
    void rollbackSession(const std::shared_ptr<ISession> &session);
    /// Sets the session's auto-commit mode on the server and then locally;
    /// no call when the session already has that mode.
    void setSessionAutoCommit(const std::shared_ptr<ISession> &session, bool autoCommit);

    /// Fills `scopes` with the stored scopes of the session's user.
    void readScopes(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScopeV> &scopes);
    /// Stores the scopes; they then take over their stored ids.
    void saveScopes(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScopeV> &scopes);
    /// saveScopes with a list holding only `scope`.
    void saveScope(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScope> &scope);

    /// Reads into `node` what `scope` selects. Before binding: an empty
    /// scope throws kind 6 "Scope is null", a scope without root item
    /// kind 6 "RootScopeItem is null", an empty node kind 6 "Object is
    /// null" (function "IServerTask::readNode"). A class or association
    /// object drops its core first; a class-object collection that belongs
    /// to an association collection throws kind 0; a collection is emptied
    /// first only when the root item has a read limit above 0 (paged
    /// reading), else the read merges into it.
    void readNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node,
                  const std::shared_ptr<IScope> &scope);
    /// Saves a copy of the graph (cloneForSave) and lets the graph take
    /// over the stored state, bracketed by the progress hooks. A
    /// class-object collection that belongs to an association collection
    /// throws kind 0 (without endProgress).
    void saveNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node);
    /// Saves a copy of the graph (cloneForSave) and ends the session's work,
    /// so that the graph takes over the stored state only once it is
    /// committed: when the server's saveNode_i returns for a write call that
    /// commits by itself (see writeCallCommits), else after commitSession_i.
    /// Bracketed by the progress hooks: startProgress, progressChanged(0),
    /// and endProgress also when the call fails.
    ///
    /// On failure the server's saveNode_i or commitSession_i threw: the
    /// session is rolled back (rollbackSession_i; a failing rollback is
    /// logged, its exception dropped) and the first exception reaches the
    /// caller. The graph then keeps its pending changes and temporary
    /// negative ids, so that calling again stores each object once. The
    /// rollback is sent also when the write call ended its work itself (the
    /// server then has nothing to undo). A failure of adopting the
    /// committed state (synchronizeWithDB) reaches the caller without
    /// rollback. A class-object collection that belongs to an association
    /// collection throws kind 0 before any hook or server call. When
    /// writeCallCommits does not know the database kind (a client of a
    /// remote server whose configuration does not describe the service),
    /// the work is committed explicitly after the save; on SQLite that
    /// commit has nothing left to do, and only a connection lost between
    /// the two calls would leave stored objects behind a pending graph.
    void saveNodeAndCommit(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node);
    /// saveNodeAndCommit for several graphs in one piece of work: each is
    /// saved in order (empty nodes throw kind 6 "Object is null", caches
    /// kind 0, before any hook or server call), and the session's work is
    /// committed once after the last. Each graph takes over its stored state
    /// once it is committed: all after commitSession_i, or each right after
    /// its saveNode_i when the write call commits by itself. On failure the
    /// session is rolled back and every graph not committed keeps its
    /// pending changes, so that calling again stores each object once.
    void saveNodesAndCommit(const std::shared_ptr<ISession> &session,
                            const std::vector<std::shared_ptr<INode>> &nodes);
    /// Whether a write call (saveNode_i, saveNodes_i, deleteNode_i) of the
    /// session commits by itself: true for a session in auto-commit mode and
    /// for a service on SQLite, whose server commits every write call;
    /// false for other sessions on other databases, which commit with
    /// commitSession. The database kind is the DBTYPE of the service's
    /// section in the process configuration: in-process that is the
    /// server's own configuration; a client of a remote server has it when
    /// its configuration describes the service as the server's does. Empty
    /// when the session is not in auto-commit mode and that DBTYPE is
    /// missing. Throws as the session binding does.
    std::optional<bool> writeCallCommits(const std::shared_ptr<ISession> &session);
    /// Sends the objects the root item of `scope` covers for deletion as far
    /// as `scope` reaches. An empty scope or one without root item throws
    /// kind 6 "IScopeItem is null" (function "IServerTask::deleteNode").
    void deleteNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node,
                    const std::shared_ptr<IScope> &scope);
    /// Fetches the stored file of `fileInfo` into `directory` or memory.
    void transferFile(const std::shared_ptr<ISession> &session, const std::shared_ptr<IFileInfo> &fileInfo,
                      const std::string &directory, bool toMemory);
    /// Runs the server method `method` ("library.function") and returns its
    /// result.
    IVariantEx invokeMethod(const std::shared_ptr<ISession> &session, const std::string &method,
                            const IVariantEx &argument);
    /// True when the lock on the object was granted.
    bool lockObject(const std::shared_ptr<ISession> &session, int64_t objectId, ILockType lockType);
    /// True when the lock on the object was released.
    bool unlockObject(const std::shared_ptr<ISession> &session, int64_t objectId);

    /// Starts the in-process server's accept thread, binding the in-process
    /// server if needed (binding failures reach the caller).
    static void startLocalServer();
    /// Stops the in-process server's accept thread.
    static void stopLocalServer();

private:
    /// Binds the session (see above) and returns it as FwSession.
    std::shared_ptr<FwSession> bindSession(const std::shared_ptr<ISession> &session);
    /// saveNodesAndCommit, naming `function` in its errors.
    void saveAndCommit(const std::shared_ptr<ISession> &session, const std::vector<std::shared_ptr<INode>> &nodes,
                       const char *function);

    IServerTaskPrivate *m_p;
};
