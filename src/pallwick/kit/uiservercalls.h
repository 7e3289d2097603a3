// UIServerCalls: the server operations the widget kit calls directly, behind
// one replaceable object.
//
// The object chooser reads objects (readNode_i), the user and group trees
// store role changes (saveRoles_i) and the file editor fetches a stored file
// (transferFile_i) and the schema editors store schema changes
// (saveSchema_i); the task tree stores scheduled-task changes
// (saveSchedTasks_i) and lists the server's task libraries (readExtLibs_i). Each call runs on a fresh request object bound to the
// service context and the application of the session it is given (bindTask),
// never to those of a particular program. The calls go to the object
// installed with setInstance; tests install a fake.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>
#include <string>
#include <vector>

class FwFileInfo;
class FwNode;
class FwScope;
class FwSyncEntries;
class INode;
class IScopeV;
class IServerTask;
class ISession;

/// The server calls of the kit. GUI thread only; each call blocks until the
/// server answers and throws IException on failure.
class PALLWICK_EXPORT UIServerCalls {
public:
    virtual ~UIServerCalls();

    /// Reads the objects that `scope` selects into `node`.
    virtual void readNode(IServerTask *task, const std::shared_ptr<ISession> &session,
                          const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope) = 0;
    /// Stores the role changes; on return the entries hold the stored
    /// elements and the service's role context has every entry applied.
    virtual void saveRoles(IServerTask *task, const std::shared_ptr<ISession> &session,
                           FwSyncEntries *entries) = 0;
    /// Stores the schema changes and records each entry in the service's
    /// entry log; on return the entries hold the stored elements (ids above
    /// 0) and the service's root package has every entry applied.
    virtual void saveSchema(IServerTask *task, const std::shared_ptr<ISession> &session,
                            FwSyncEntries *entries) = 0;
    /// Fetches the stored file of `fileInfo` into `directory` (the request's
    /// per-thread temporary directory when empty); afterwards the file info's
    /// path names the file.
    virtual void transferFile(IServerTask *task, const std::shared_ptr<ISession> &session,
                              const std::shared_ptr<FwFileInfo> &fileInfo, const std::string &directory,
                              bool toMemory) = 0;
    /// Stores scheduled-task changes; on return the entries hold the stored
    /// tasks (a new one with its stored id) and the service's task scheduler
    /// has every entry applied. The server refuses a session that is no
    /// administrator's. Calls the request's server interface unless
    /// overridden.
    virtual void saveSchedTasks(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries);
    /// Appends the names of the task libraries the server offers. Calls the
    /// request's server interface unless overridden.
    virtual void readExtLibs(IServerTask *task, std::vector<std::string> *libraries);

    /// The session, scope and save calls of user mode. Each calls the
    /// request's own operation of the same name (IServerTask) unless
    /// overridden, and throws what it throws.
    virtual void readScopes(IServerTask *task, const std::shared_ptr<ISession> &session,
                            const std::shared_ptr<IScopeV> &scopes);
    virtual void saveScopes(IServerTask *task, const std::shared_ptr<ISession> &session,
                            const std::shared_ptr<IScopeV> &scopes);
    virtual void saveNode(IServerTask *task, const std::shared_ptr<ISession> &session,
                          const std::shared_ptr<INode> &node);
    virtual void commitSession(IServerTask *task, const std::shared_ptr<ISession> &session);
    /// Saves the graphs as one piece of work and commits it; each graph
    /// takes over its stored state only once that is committed
    /// (IServerTask::saveNodesAndCommit).
    virtual void saveNodesAndCommit(IServerTask *task, const std::shared_ptr<ISession> &session,
                                    const std::vector<std::shared_ptr<INode>> &nodes);
    virtual void rollbackSession(IServerTask *task, const std::shared_ptr<ISession> &session);
    virtual void closeSession(IServerTask *task, const std::shared_ptr<ISession> &session);

    /// The installed calls.
    static UIServerCalls &instance();
    /// Installs `calls` (not owned; null restores the default, which calls
    /// the server interface of the request's service context and refuses
    /// with IException kind 0 "No server interface is bound to the service
    /// context" when that has none).
    static void setInstance(UIServerCalls *calls);

    /// Binds `task` to the service context of `session` and to that context's
    /// application. Throws IException kind 0 "Session object is null.
    /// Database cannot be accessed" without a session, and "Session has no
    /// service context" when it has none.
    static void bindTask(IServerTask &task, const std::shared_ptr<ISession> &session);
};
