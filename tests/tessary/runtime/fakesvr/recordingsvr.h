// A server interface that records every call it receives, for tests of the
// request API, the server binding and the keep-alive thread. Built into the
// test program and into the fake server libraries that the binding loads.
#pragma once

#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"

#include "iexception.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vktest {

/// One recorded call: the operation, the request object and the first
/// argument after it (application or session, else null), and the further
/// arguments as text.
struct SvrCall {
    std::string op;
    IServerTask *task = nullptr;
    const void *subject = nullptr;
    std::string args;
};

/// Records calls; thread-safe. An operation listed in `failures` throws the
/// given exception instead of acting.
class RecordingSvr : public SvrInterface {
public:
    ~RecordingSvr() override
    {
        if (onDestroy)
            onDestroy(libraryName);
    }

    // Set by the fake library's svrInstance.
    std::string libraryName;   // library that made the object, empty for a test's own
    std::string configFile;    // path given to svrInstance
    IStartupCallback *startupCallback = nullptr;
    int instanceNumber = 0;    // count of svrInstance calls in the library so far

    /// Called with libraryName from the destructor.
    std::function<void(const std::string &)> onDestroy;
    /// The id connectApplication_i gives.
    std::string connectId = "0123456789abcdef0123456789abcdef";
    /// What getServiceCtx_i returns.
    std::shared_ptr<IServiceCtx> serviceCtx;
    /// What lockObject_i and unlockObject_i return.
    bool lockResult = true;
    /// The node and scope of the last node request (owner thread only).
    std::shared_ptr<FwNode> lastNode;
    std::shared_ptr<FwScope> lastScope;

    void failWith(const std::string &op, const IException &e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures[op] = e;
    }

    void clearFailures()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.clear();
    }

    std::vector<SvrCall> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    /// The names of the calls so far, joined by ",".
    std::string ops() const
    {
        std::string out;
        for (const SvrCall &c : calls())
            out += (out.empty() ? "" : ",") + c.op;
        return out;
    }
    /// Waits until at least `count` calls were recorded (or ten seconds
    /// passed, which the caller then sees as a shorter list).
    std::vector<SvrCall> waitForCalls(size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= count; });
        return m_calls;
    }

    void openSession_i(IServerTask *t, std::shared_ptr<FwSession> s) override { record("openSession_i", t, s.get()); }
    void commitSession_i(IServerTask *t, std::shared_ptr<FwSession> s) override { record("commitSession_i", t, s.get()); }
    void rollbackSession_i(IServerTask *t, std::shared_ptr<FwSession> s) override
    {
        record("rollbackSession_i", t, s.get());
    }
    void closeSession_i(IServerTask *t, std::shared_ptr<FwSession> s) override { record("closeSession_i", t, s.get()); }
    void setAutoCommit_i(IServerTask *t, std::shared_ptr<FwSession> s, bool on) override
    {
        record("setAutoCommit_i", t, s.get(), on ? "true" : "false");
    }
    void connectApplication_i(IServerTask *t, IApplication *a) override
    {
        record("connectApplication_i", t, a);
        static_cast<FwApplication *>(a)->setApplicationID(connectId);
    }
    void disconnectApplication_i(IServerTask *t, IApplication *a) override
    {
        record("disconnectApplication_i", t, a);
        static_cast<FwApplication *>(a)->setIsConnected(false);
    }
    void readOtherApplications_i(IServerTask *t, IApplication *a, std::vector<IApplication *> &apps) override
    {
        record("readOtherApplications_i", t, a);
        apps.push_back(new FwApplication("other1", "", 0));
        apps.push_back(new FwApplication("other2", "", 0));
    }
    void registerApplicationUserClassObjects_i(IServerTask *t, IApplication *a,
                                               const std::map<std::string, std::shared_ptr<FwClassObject>> &m) override
    {
        record("registerApplicationUserClassObjects_i", t, a, std::to_string(m.size()));
    }
    void keepApplicationAlive_i(IServerTask *t, IApplication *a) override { record("keepApplicationAlive_i", t, a); }
    std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *t, IApplication *a, const std::string &name) override
    {
        record("getServiceCtx_i", t, a, name);
        return serviceCtx;
    }
    void readScopes_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwScopeV>) override
    {
        record("readScopes_i", t, s.get());
    }
    void saveScopes_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwScopeV>, FwScopeIdMap &) override
    {
        record("saveScopes_i", t, s.get());
    }
    void readNode_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwNode> node,
                    std::shared_ptr<FwScope> scope) override
    {
        lastNode = node;
        lastScope = scope;
        record("readNode_i", t, s.get());
    }
    void saveNode_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwNode> node) override
    {
        lastNode = node;
        lastScope = nullptr;
        record("saveNode_i", t, s.get());
    }
    void deleteNode_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwNode> node,
                      std::shared_ptr<FwScope> scope) override
    {
        lastNode = node;
        lastScope = scope;
        record("deleteNode_i", t, s.get());
    }
    void readNodes_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwNodeV>,
                     std::shared_ptr<FwScopeV>) override
    {
        record("readNodes_i", t, s.get());
    }
    void saveNodes_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwNodeV>) override
    {
        record("saveNodes_i", t, s.get());
    }
    void saveSchema_i(IServerTask *t, std::shared_ptr<FwSession> s, FwSyncEntries &, bool) override
    {
        record("saveSchema_i", t, s.get());
    }
    void saveRoles_i(IServerTask *t, std::shared_ptr<FwSession> s, FwSyncEntries &) override
    {
        record("saveRoles_i", t, s.get());
    }
    void saveSchedTasks_i(IServerTask *t, std::shared_ptr<FwSession> s, FwSyncEntries &) override
    {
        record("saveSchedTasks_i", t, s.get());
    }
    void transferFile_i(IServerTask *t, std::shared_ptr<FwSession> s, std::shared_ptr<FwFileInfo>,
                        const std::string &dir, bool toMemory) override
    {
        record("transferFile_i", t, s.get(), dir + (toMemory ? ",memory" : ",file"));
    }
    void readSyncEntries_i(IServerTask *t, std::shared_ptr<FwSession> s, FwSyncEntries &) override
    {
        record("readSyncEntries_i", t, s.get());
    }
    void readExtLibs_i(IServerTask *t, std::vector<std::string> &) override { record("readExtLibs_i", t, nullptr); }
    IVariantEx invokeMethod_i(IServerTask *t, std::shared_ptr<FwSession> s, const std::string &method,
                              const IVariantEx &argument) override
    {
        record("invokeMethod_i", t, s.get(), method + "," + argument.toString());
        return IVariantEx(method + " done");
    }
    bool lockObject_i(IServerTask *t, std::shared_ptr<FwSession> s, int64_t id, ILockType type) override
    {
        record("lockObject_i", t, s.get(), std::to_string(id) + "," + std::to_string(int(type)));
        return lockResult;
    }
    bool unlockObject_i(IServerTask *t, std::shared_ptr<FwSession> s, int64_t id) override
    {
        record("unlockObject_i", t, s.get(), std::to_string(id));
        return lockResult;
    }
    void startServer() override { record("startServer", nullptr, nullptr); }
    void stopServer() override { record("stopServer", nullptr, nullptr); }

private:
    void record(const std::string &op, IServerTask *task, const void *subject, const std::string &args = "")
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back({op, task, subject, args});
        m_changed.notify_all();
        auto it = m_failures.find(op);
        if (it != m_failures.end()) {
            IException e = it->second;
            lock.unlock();
            throw e;
        }
    }

    mutable std::mutex m_mutex;                 // guards the members below
    mutable std::condition_variable m_changed;  // a call was recorded
    std::vector<SvrCall> m_calls;
    std::map<std::string, IException> m_failures;
};

} // namespace vktest
