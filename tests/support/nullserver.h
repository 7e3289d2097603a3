// A server interface whose every operation succeeds and does nothing (the
// results are empty, false or null), as a base for test and fuzz servers
// that override the few operations they care about.
#pragma once

#include "tessary/runtime/svrinterface.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vktest {

// Answers server calls without touching a session, a node or any storage. The class adds no
// fields, so no call affects a later one and the calls need no order: a commit without an open
// session passes just like a matched pair. Arguments taken by reference come back exactly as the
// caller filled them. Because each method is marked override, a changed signature in SvrInterface
// stops the build here instead of leaving a method that is no longer called.
class NullServer : public SvrInterface {
public:
    void openSession_i(IServerTask *, std::shared_ptr<FwSession>) override {}
    void commitSession_i(IServerTask *, std::shared_ptr<FwSession>) override {}
    void rollbackSession_i(IServerTask *, std::shared_ptr<FwSession>) override {}
    void closeSession_i(IServerTask *, std::shared_ptr<FwSession>) override {}
    void setAutoCommit_i(IServerTask *, std::shared_ptr<FwSession>, bool) override {}
    void connectApplication_i(IServerTask *, IApplication *) override {}
    void disconnectApplication_i(IServerTask *, IApplication *) override {}
    // The vector is neither filled nor cleared, so entries the caller already had in it remain.
    void readOtherApplications_i(IServerTask *, IApplication *, std::vector<IApplication *> &) override {}
    void registerApplicationUserClassObjects_i(IServerTask *, IApplication *,
                                               const std::map<std::string, std::shared_ptr<FwClassObject>> &) override
    {
    }
    void keepApplicationAlive_i(IServerTask *, IApplication *) override {}
    std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *, IApplication *, const std::string &) override
    {
        // An empty pointer for every name, so a test that needs a context from the server has to
        // override this.
        return nullptr;
    }
    void readScopes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwScopeV>) override {}
    // The id map gets no entries, even when the scope collection holds new scopes.
    void saveScopes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwScopeV>, FwScopeIdMap &) override {}
    void readNode_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNode>,
                    std::shared_ptr<FwScope>) override
    {
    }
    // The node is left as passed in: its ids and attribute actions do not change as a result of
    // this call.
    void saveNode_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNode>) override {}
    void deleteNode_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNode>,
                      std::shared_ptr<FwScope>) override
    {
    }
    void readNodes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNodeV>,
                     std::shared_ptr<FwScopeV>) override
    {
    }
    void saveNodes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNodeV>) override {}
    void saveSchema_i(IServerTask *, std::shared_ptr<FwSession>, FwSyncEntries &, bool) override {}
    void saveRoles_i(IServerTask *, std::shared_ptr<FwSession>, FwSyncEntries &) override {}
    void saveSchedTasks_i(IServerTask *, std::shared_ptr<FwSession>, FwSyncEntries &) override {}
    void transferFile_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwFileInfo>, const std::string &,
                        bool) override
    {
    }
    void readSyncEntries_i(IServerTask *, std::shared_ptr<FwSession>, FwSyncEntries &) override {}
    void readExtLibs_i(IServerTask *, std::vector<std::string> &) override {}
    IVariantEx invokeMethod_i(IServerTask *, std::shared_ptr<FwSession>, const std::string &,
                              const IVariantEx &) override
    {
        // The method name is not looked at, so an unknown name gives the same default-constructed
        // value as a known one and raises no error.
        return IVariantEx();
    }
    // No lock is recorded: locking the same object twice gives false both times, and so does the
    // unlock after it.
    bool lockObject_i(IServerTask *, std::shared_ptr<FwSession>, int64_t, ILockType) override { return false; }
    bool unlockObject_i(IServerTask *, std::shared_ptr<FwSession>, int64_t) override { return false; }
};

} // namespace vktest
