// A server library for tests that need a server failing at a chosen call:
// built as "libdornhall.so" into a directory of its own, which
// FwMain::setServerLibraryDir points at. Its "svrInstance" loads the real
// server library (VK_REAL_DORNHALL, an absolute path) and wraps the server
// interface it returns in FaultSvr, which forwards every slot, counts the
// calls of each operation and, on the armed call of an operation, waits
// and/or throws instead of forwarding.
//
// The C functions below are the test's controls (found with dlsym; see
// faultsvr.h). Calls come from any server or client thread; one mutex guards
// the counters and the armed faults.
#include "tessary/runtime/svrinterface.h"

#include "iexception.h"

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char *const SOURCE = "tests/faultsvr";

/// One armed fault: on the call `nth` calls from arming (1: the next one).
struct Fault {
    int remaining = 0; // calls of the operation still to pass, the faulty one included
    int kind = IEX_CONNECTION; // exception kind thrown; below 0: none
    int delayMs = 0;   // wait before throwing or forwarding
};

std::mutex g_mutex;
std::map<std::string, int> g_counts;   // calls per operation since the last reset
std::map<std::string, Fault> g_faults; // armed faults per operation

/// Counts a call of `operation` and, when it is the armed one, waits and
/// throws as armed. Called before forwarding.
void enter(const char *operation)
{
    Fault fired;
    bool fires = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_counts[operation];
        auto it = g_faults.find(operation);
        if (it != g_faults.end() && --it->second.remaining == 0) {
            fired = it->second;
            fires = true;
            g_faults.erase(it);
        }
    }
    if (!fires)
        return;
    if (fired.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fired.delayMs));
    if (fired.kind >= 0)
        throw IException(static_cast<IExceptionType>(fired.kind), SOURCE, __LINE__, operation,
                         std::string("injected failure of ") + operation);
}

/// The decorator: every slot counts, may fail, then forwards to the real
/// server, which it owns.
class FaultSvr : public SvrInterface {
public:
    explicit FaultSvr(SvrInterface *real) : m_real(real) {}
    ~FaultSvr() override { delete m_real; }

    void openSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override
    {
        enter("openSession_i");
        m_real->openSession_i(task, std::move(session));
    }
    void commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override
    {
        enter("commitSession_i");
        m_real->commitSession_i(task, std::move(session));
    }
    void rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override
    {
        enter("rollbackSession_i");
        m_real->rollbackSession_i(task, std::move(session));
    }
    void closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override
    {
        enter("closeSession_i");
        m_real->closeSession_i(task, std::move(session));
    }
    void setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit) override
    {
        enter("setAutoCommit_i");
        m_real->setAutoCommit_i(task, std::move(session), autoCommit);
    }
    void connectApplication_i(IServerTask *task, IApplication *application) override
    {
        enter("connectApplication_i");
        m_real->connectApplication_i(task, application);
    }
    void disconnectApplication_i(IServerTask *task, IApplication *application) override
    {
        enter("disconnectApplication_i");
        m_real->disconnectApplication_i(task, application);
    }
    void readOtherApplications_i(IServerTask *task, IApplication *application,
                                 std::vector<IApplication *> &applications) override
    {
        enter("readOtherApplications_i");
        m_real->readOtherApplications_i(task, application, applications);
    }
    void registerApplicationUserClassObjects_i(
        IServerTask *task, IApplication *application,
        const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects) override
    {
        enter("registerApplicationUserClassObjects_i");
        m_real->registerApplicationUserClassObjects_i(task, application, userClassObjects);
    }
    void keepApplicationAlive_i(IServerTask *task, IApplication *application) override
    {
        enter("keepApplicationAlive_i");
        m_real->keepApplicationAlive_i(task, application);
    }
    std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *task, IApplication *application,
                                                 const std::string &serviceName) override
    {
        enter("getServiceCtx_i");
        return m_real->getServiceCtx_i(task, application, serviceName);
    }
    void readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                      std::shared_ptr<FwScopeV> scopes) override
    {
        enter("readScopes_i");
        m_real->readScopes_i(task, std::move(session), std::move(scopes));
    }
    void saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes,
                      FwScopeIdMap &idMap) override
    {
        enter("saveScopes_i");
        m_real->saveScopes_i(task, std::move(session), std::move(scopes), idMap);
    }
    void readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                    std::shared_ptr<FwScope> scope) override
    {
        enter("readNode_i");
        m_real->readNode_i(task, std::move(session), std::move(node), std::move(scope));
    }
    void saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node) override
    {
        enter("saveNode_i");
        m_real->saveNode_i(task, std::move(session), std::move(node));
    }
    void deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                      std::shared_ptr<FwScope> scope) override
    {
        enter("deleteNode_i");
        m_real->deleteNode_i(task, std::move(session), std::move(node), std::move(scope));
    }
    void readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                     std::shared_ptr<FwScopeV> scopes) override
    {
        enter("readNodes_i");
        m_real->readNodes_i(task, std::move(session), std::move(nodes), std::move(scopes));
    }
    void saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes) override
    {
        enter("saveNodes_i");
        m_real->saveNodes_i(task, std::move(session), std::move(nodes));
    }
    void saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                      bool storeEntries) override
    {
        enter("saveSchema_i");
        m_real->saveSchema_i(task, std::move(session), entries, storeEntries);
    }
    void saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override
    {
        enter("saveRoles_i");
        m_real->saveRoles_i(task, std::move(session), entries);
    }
    void saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override
    {
        enter("saveSchedTasks_i");
        m_real->saveSchedTasks_i(task, std::move(session), entries);
    }
    void transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwFileInfo> fileInfo,
                        const std::string &directory, bool toMemory) override
    {
        enter("transferFile_i");
        m_real->transferFile_i(task, std::move(session), std::move(fileInfo), directory, toMemory);
    }
    void readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override
    {
        enter("readSyncEntries_i");
        m_real->readSyncEntries_i(task, std::move(session), entries);
    }
    void readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries) override
    {
        enter("readExtLibs_i");
        m_real->readExtLibs_i(task, libraries);
    }
    IVariantEx invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session, const std::string &method,
                              const IVariantEx &argument) override
    {
        enter("invokeMethod_i");
        return m_real->invokeMethod_i(task, std::move(session), method, argument);
    }
    bool lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                      ILockType lockType) override
    {
        enter("lockObject_i");
        return m_real->lockObject_i(task, std::move(session), objectId, lockType);
    }
    bool unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId) override
    {
        enter("unlockObject_i");
        return m_real->unlockObject_i(task, std::move(session), objectId);
    }
    void startServer() override
    {
        enter("startServer");
        m_real->startServer();
    }
    void stopServer() override
    {
        enter("stopServer");
        m_real->stopServer();
    }

private:
    SvrInterface *m_real; // owned
};

} // namespace

// "svrInstance" throws as the real one does, and kind 1 when the real
// library cannot be loaded; the controls throw nothing.
extern "C" __attribute__((visibility("default"))) SvrInterface *svrInstance(const char *configFile,
                                                                            IStartupCallback *startupCallback)
{
    // Loaded once and kept for the process, as the framework keeps its
    // server library.
    static void *real = dlopen(VK_REAL_DORNHALL, RTLD_NOW | RTLD_LOCAL);
    if (!real)
        throw IException(IEX_FILE, SOURCE, __LINE__, "svrInstance",
                         std::string("cannot load the real server: ") + dlerror());
    auto realInstance = reinterpret_cast<SvrInstanceFunction>(dlsym(real, "svrInstance"));
    if (!realInstance)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "svrInstance", "GetProcAddress(svrInstance)");
    return new FaultSvr(realInstance(configFile, startupCallback));
}

extern "C" __attribute__((visibility("default"))) void vkFaultSet(const char *operation, int nth, int kind,
                                                                    int delayMs)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (nth < 1) {
        g_faults.erase(operation);
        return;
    }
    g_faults[operation] = Fault{nth, kind, delayMs};
}

extern "C" __attribute__((visibility("default"))) int vkFaultCount(const char *operation)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_counts.find(operation);
    return it == g_counts.end() ? 0 : it->second;
}

extern "C" __attribute__((visibility("default"))) void vkFaultReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_counts.clear();
    g_faults.clear();
}
