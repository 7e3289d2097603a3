/*
 * Holds the process's one access point for server calls and binds requests to a session. Until
 * setInstance supplies an implementation, the built-in object answers its calls with an exception,
 * so a caller notices that nothing was stored or read. A caller first prepares its task with
 * bindTask and then passes it to the object that instance returns.
 */
#include "pallwick/uiservercalls.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"

namespace {

// Until the server interface of the framework can be called from here, every
// call is refused with a clear error instead of doing nothing.
class UnboundServerCalls : public UIServerCalls {
public:
    void readNode(IServerTask *, const std::shared_ptr<ISession> &, const std::shared_ptr<FwNode> &,
                  const std::shared_ptr<FwScope> &) override
    {
        refuse("UIServerCalls::readNode");
    }
    void saveRoles(IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *) override
    {
        refuse("UIServerCalls::saveRoles");
    }
    void transferFile(IServerTask *, const std::shared_ptr<ISession> &, const std::shared_ptr<FwFileInfo> &,
                      const std::string &, bool) override
    {
        refuse("UIServerCalls::transferFile");
    }

private:
    [[noreturn]] static void refuse(const char *function)
    {
        throw IException(IEX_INTERNAL, "src/pallwick/uiservercalls", __LINE__, function,
                         "No server interface is bound to the service context");
    }
};

UnboundServerCalls g_unbound;
UIServerCalls *g_calls = &g_unbound;

} // namespace

UIServerCalls::~UIServerCalls() = default;

UIServerCalls &UIServerCalls::instance()
{
    return *g_calls;
}

void UIServerCalls::setInstance(UIServerCalls *calls)
{
    // Null goes back to the refusing object, so instance always has something to return. The
    // caller keeps ownership of what it sets.
    g_calls = calls ? calls : &g_unbound;
}

void UIServerCalls::bindTask(IServerTask &task, const std::shared_ptr<ISession> &session)
{
    auto fwSession = std::dynamic_pointer_cast<FwSession>(session);
    // The cast also fails for a session of another class, which gets the same message as a null
    // one.
    if (!fwSession)
        throw IException(IEX_INTERNAL, "src/pallwick/uiservercalls", __LINE__, "UIServerCalls::bindTask",
                         "Session object is null. Database cannot be accessed");
    auto *ctx = dynamic_cast<FwServiceCtx *>(fwSession->serviceCtx());
    if (!ctx)
        throw IException(IEX_INTERNAL, "src/pallwick/uiservercalls", __LINE__, "UIServerCalls::bindTask",
                         "Session has no service context");
    // Both checks are done by now, so a refused session leaves the task unchanged. The task gets
    // plain pointers taken from the session's context, which has to stay alive while the task is
    // used.
    task.p()->setServiceCtx(ctx);
    task.p()->setApplication(ctx->application());
    task.p()->setRootPackage(ctx->rootPackage());
    task.p()->setRoleContext(ctx->roleContext());
}
