/*
 * Forwards the kit's server operations along two routes. Reading a node, saving roles, schema or
 * scheduled tasks, transferring files and listing task libraries go to the server interface found
 * in the request's service context; scope, node and session operations go to the request object
 * itself. Callers reach both through instance(), whose target is one pointer shared by the whole
 * process. A request has to carry a service context before the first route works, which is what
 * bindTask() gives it from a session.
 */
#include "pallwick/kit/uiservercalls.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"

#include "iexception.h"

namespace {

const char *const SOURCE = "src/pallwick/uiservercalls";

// The server interface bound to the request's service context (the
// in-process server, or the client stub of a remote one).
SvrInterface *server(IServerTask *task, const char *function)
{
    // The cast gives null for a missing context as well as for one of another class, so both cases
    // end in the same exception as a context without an interface. `function` names the calling
    // operation in that exception.
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    if (!ctx || !ctx->svrInterface())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function, "No server interface is bound to the service context");
    return ctx->svrInterface();
}

// The default calls: those of the request's server interface.
class ContextServerCalls : public UIServerCalls {
public:
    void readNode(IServerTask *task, const std::shared_ptr<ISession> &session, const std::shared_ptr<FwNode> &node,
                  const std::shared_ptr<FwScope> &scope) override
    {
        server(task, "UIServerCalls::readNode")->readNode_i(task, fwSession(session), node, scope);
    }
    void saveRoles(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        // The list is dereferenced here, so `entries` must not be null.
        server(task, "UIServerCalls::saveRoles")->saveRoles_i(task, fwSession(session), *entries);
    }
    void saveSchema(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        server(task, "UIServerCalls::saveSchema")->saveSchema_i(task, fwSession(session), *entries, true);
    }
    void transferFile(IServerTask *task, const std::shared_ptr<ISession> &session,
                      const std::shared_ptr<FwFileInfo> &fileInfo, const std::string &directory,
                      bool toMemory) override
    {
        server(task, "UIServerCalls::transferFile")
            ->transferFile_i(task, fwSession(session), fileInfo, directory, toMemory);
    }

private:
    static std::shared_ptr<FwSession> fwSession(const std::shared_ptr<ISession> &session)
    {
        // An empty session, or one that is no FwSession, turns into an empty pointer; the result
        // shares ownership with the session passed in.
        return std::dynamic_pointer_cast<FwSession>(session);
    }
};

ContextServerCalls g_contextCalls;
// Not null at any time: it starts at the default object and setInstance() replaces null by that
// object, so instance() can dereference it unchecked.
UIServerCalls *g_calls = &g_contextCalls;

} // namespace

UIServerCalls::~UIServerCalls() = default;

// Has a body in the base class, so a subclass that implements just the pure functions still
// reaches the bound server here and needs a bound task.
void UIServerCalls::saveSchedTasks(IServerTask *task, const std::shared_ptr<ISession> &session,
                                   FwSyncEntries *entries)
{
    server(task, "UIServerCalls::saveSchedTasks")
        ->saveSchedTasks_i(task, std::dynamic_pointer_cast<FwSession>(session), *entries);
}

void UIServerCalls::readExtLibs(IServerTask *task, std::vector<std::string> *libraries)
{
    server(task, "UIServerCalls::readExtLibs")->readExtLibs_i(task, *libraries);
}

void UIServerCalls::readScopes(IServerTask *task, const std::shared_ptr<ISession> &session,
                               const std::shared_ptr<IScopeV> &scopes)
{
    // Goes through the task and not through server(), so the check for a bound server interface is
    // not made on this route.
    task->readScopes(session, scopes);
}

void UIServerCalls::saveScopes(IServerTask *task, const std::shared_ptr<ISession> &session,
                               const std::shared_ptr<IScopeV> &scopes)
{
    task->saveScopes(session, scopes);
}

void UIServerCalls::saveNode(IServerTask *task, const std::shared_ptr<ISession> &session,
                             const std::shared_ptr<INode> &node)
{
    task->saveNode(session, node);
}

void UIServerCalls::saveNodesAndCommit(IServerTask *task, const std::shared_ptr<ISession> &session,
                                       const std::vector<std::shared_ptr<INode>> &nodes)
{
    task->saveNodesAndCommit(session, nodes);
}

void UIServerCalls::commitSession(IServerTask *task, const std::shared_ptr<ISession> &session)
{
    task->commitSession(session);
}

void UIServerCalls::rollbackSession(IServerTask *task, const std::shared_ptr<ISession> &session)
{
    task->rollbackSession(session);
}

void UIServerCalls::closeSession(IServerTask *task, const std::shared_ptr<ISession> &session)
{
    task->closeSession(session);
}

UIServerCalls &UIServerCalls::instance()
{
    return *g_calls;
}

// Only the plain pointer is kept: an installed object has to live until another one, or null, is
// installed.
void UIServerCalls::setInstance(UIServerCalls *calls)
{
    g_calls = calls ? calls : &g_contextCalls;
}

void UIServerCalls::bindTask(IServerTask &task, const std::shared_ptr<ISession> &session)
{
    auto fwSession = std::dynamic_pointer_cast<FwSession>(session);
    // Both checks come before the first setter, so a refused session leaves the task as it was.
    if (!fwSession)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "UIServerCalls::bindTask",
                         "Session object is null. Database cannot be accessed");
    auto *ctx = dynamic_cast<FwServiceCtx *>(fwSession->serviceCtx());
    if (!ctx)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "UIServerCalls::bindTask",
                         "Session has no service context");
    // All four values come from the same context, so the request sees an application, root package
    // and role context that belong together. server() later reads the context set here.
    task.p()->setServiceCtx(ctx);
    task.p()->setApplication(ctx->application());
    task.p()->setRootPackage(ctx->rootPackage());
    task.p()->setRoleContext(ctx->roleContext());
}
