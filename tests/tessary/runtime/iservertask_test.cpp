/*
 * Exercises the server task first on its own and then through its client calls against a recording
 * server. The first group sets state on the task's private part and checks how interrupt, reset
 * and move treat it, using a stream that counts shutdowns. The second group builds a context, an
 * application and a session on one RecordingSvr, sends requests through a task and compares the
 * recorded calls, in order, with the state left in the session, application or node. Refused
 * requests are checked by the exception text and by the absence of a recorded call. Process-wide
 * objects such as FwMain and CmConfigFile are cleaned up by the tests that set them.
 */
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/iscopev.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwsession.h"

#include "recordingsvr.h"
#include "support/graphfixture.h"

#include "cmconfigfile.h"
#include "iexception.h"
#include "iistream.h"
#include "../buildpaths.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A stream that records shutdown calls; a read blocks until shutdown and then
// fails like a socket whose connection was shut down.
class ShutdownRecordingStream : public IIStream {
public:
    void write(const void *, size_t) override {}
    size_t readSome(void *, size_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate looks at the counter and not at the notification, so a shutdown that comes
        // before the read is not lost: with m_shutdowns already 1 the wait returns at once. It
        // also covers spurious wakeups.
        m_cv.wait(lock, [this] { return m_shutdowns > 0; });
        // Thrown with the mutex held; the unique_lock releases it while the stack unwinds, so
        // shutdowns() can still be called afterwards.
        throw IException(IEX_CONNECTION, "tests/tessary/iservertask_test", __LINE__,
                         "ShutdownRecordingStream::readSome", "connection shut down");
    }
    void shutdown() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The counter never goes back, so a read started after a shutdown fails too. A count,
        // unlike a flag, also lets the tests tell one shutdown from two.
        ++m_shutdowns;
        m_cv.notify_all();
    }
    int shutdowns() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shutdowns;
    }

private:
    // Mutable because the const getter shutdowns() has to lock it too; the counter is written and
    // read from different threads.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_shutdowns = 0;
};

// Stand-ins for the contexts a task points to; only their addresses matter.
template <class T>
T *fakePointer(uintptr_t value)
{
    // The result must never be dereferenced, as no object lives at that address. It suits setters
    // and getters that merely store and return the pointer.
    return reinterpret_cast<T *>(value);
}

} // namespace

TEST(IServerTaskTest, NewTaskHasEverythingEmpty)
{
    IServerTask task;
    IServerTaskPrivate *p = task.p();
    // An ASSERT and not an EXPECT, because the lines below dereference p and the test has to stop
    // if it is null.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->application(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->rootPackage(), nullptr);
    EXPECT_EQ(p->roleContext(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_EQ(p->remoteSystemSchemaVersion(), 0);
    EXPECT_EQ(p->remoteObjectSchemaVersion(), 0);
    EXPECT_FALSE(p->transferUserPassword());
}

TEST(IServerTaskTest, InterruptWithoutStreamDoesNothing)
{
    IServerTask task;
    task.interrupt();
    EXPECT_EQ(task.p()->istream(), nullptr);

    // A stream that was set and cleared again is not reached either.
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);
    // The local shared_ptr keeps the stream alive after the task lets go of it, so its counter can
    // still be read below.
    task.p()->setIStream(nullptr);
    task.interrupt();
    EXPECT_EQ(stream->shutdowns(), 0);
}

TEST(IServerTaskTest, InterruptShutsTheStreamDown)
{
    IServerTask task;
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);
    task.interrupt();
    EXPECT_EQ(stream->shutdowns(), 1);
    // The stream stays set; the call under way ends by its own failure.
    EXPECT_EQ(task.p()->istream(), stream);
}

TEST(IServerTaskTest, InterruptFromAnotherThreadBreaksABlockedRead)
{
    IServerTask task;
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);

    // Starts with a type other than the expected IEX_CONNECTION, so the final check cannot pass on
    // the initial value.
    IExceptionType failure = IEX_INTERNAL;
    bool failed = false;
    std::jthread caller([&] {
        char byte = 0;
        try {
            // The blocking read ends up in readSome of the recording stream, which waits there
            // until the other thread interrupts the task.
            task.p()->istream()->read(&byte, 1);
        } catch (const IException &e) {
            failed = true;
            failure = e.type();
        }
    });
    // There is no need to wait until the caller is really blocked. If the interrupt comes first,
    // the stream's counter is already 1 and the read fails at once; if it comes later, it wakes
    // the waiting read.
    task.interrupt();
    // The join has to come before the checks: it makes the thread's writes to failed and failure
    // visible here, so neither needs to be atomic. If interrupt did not reach the stream, the test
    // would hang at this point instead of reporting a failure.
    caller.join();
    EXPECT_TRUE(failed);
    EXPECT_EQ(failure, IEX_CONNECTION);
}

TEST(IServerTaskTest, ResetEmptiesTheCallStateOnly)
{
    IServerTask task;
    IServerTaskPrivate *p = task.p();
    auto stream = std::make_shared<ShutdownRecordingStream>();
    p->setIStream(stream);
    // Four different non-null values, so a null read after the reset shows that the field was
    // cleared and not that it was never set.
    p->setApplication(fakePointer<IApplication>(0x10));
    p->setServiceCtx(fakePointer<IServiceCtx>(0x20));
    p->setRootPackage(fakePointer<IPackage>(0x30));
    p->setRoleContext(fakePointer<IRoleContext>(0x40));
    p->setProgressValue(1000);
    // The increment adds to the value set before: 1000 + 24 = 1024.
    p->incrProgressValue(24);
    EXPECT_EQ(p->progressValue(), 1024u);
    p->setRemoteSystemSchemaVersion(3);
    p->setRemoteObjectSchemaVersion(4);
    p->setTransferUserPassword(true);

    // Up to here the stream has two owners, the local variable and the task. The use count of 1 at
    // the end therefore shows that the reset dropped the task's share.
    p->reset();

    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->application(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->rootPackage(), nullptr);
    EXPECT_EQ(p->roleContext(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_EQ(p->remoteSystemSchemaVersion(), 0);
    // Not part of a call's state: the peer's object schema version and the
    // password transfer stay.
    EXPECT_EQ(p->remoteObjectSchemaVersion(), 4);
    EXPECT_TRUE(p->transferUserPassword());
    // The dropped stream is not shut down by the reset.
    EXPECT_EQ(stream->shutdowns(), 0);
    // The stream is released by the task.
    EXPECT_EQ(stream.use_count(), 1);
}

TEST(IServerTaskTest, MoveTakesOverThePrivatePart)
{
    IServerTask source;
    IServerTaskPrivate *p = source.p();
    auto stream = std::make_shared<ShutdownRecordingStream>();
    p->setIStream(stream);
    p->setProgressValue(7);

    IServerTask target(std::move(source));
    // The private object itself changes hands and keeps its address, so a raw pointer taken before
    // the move stays usable through the new owner. The source is left with a null p(), which must
    // not be dereferenced.
    EXPECT_EQ(target.p(), p);
    EXPECT_EQ(source.p(), nullptr);
    EXPECT_EQ(target.p()->progressValue(), 7u);

    // The moved-from task has no call under way to break.
    source.interrupt();
    EXPECT_EQ(stream->shutdowns(), 0);
    target.interrupt();
    EXPECT_EQ(stream->shutdowns(), 1);
}

TEST(IServerTaskTest, SyncPrivatePartStartsEmpty)
{
    // Held through the base type, as the checks of a new task's private part are; the synchronous
    // variant must start with the same empty values.
    std::unique_ptr<IServerTaskPrivate> p = std::make_unique<ISyncServerTaskPrivate>();
    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_FALSE(p->transferUserPassword());
}

// ---- Client API ------------------------------------------------------------------

namespace {

using vktest::RecordingSvr;
using vktest::SvrCall;

// A service context on a recording server, an application and a session of
// it, and the schema of graphfixture for node requests.
struct ApiFixture {
    // Members are destroyed in reverse order, so the task and the session go first, then the
    // fixture's hold on the application, and only after that the server whose address the
    // application was given.
    graphfixture::GraphSchema schema;
    RecordingSvr svr;
    std::shared_ptr<FwApplication> app = std::make_shared<FwApplication>("app-1", "", 0);
    std::shared_ptr<ISession> session;
    IServerTask task;

    ApiFixture()
    {
        // The application and the context are given plain addresses of members of this fixture, so
        // the fixture must stay in place while they are used. Both point to the same server, which
        // puts application and session calls into one record.
        app->setSvrInterface(&svr);
        schema.ctx->setSvrInterface(&svr);
        schema.ctx->setApplication(app.get());
        session = ISession::Create(schema.ctx, "user", "pw");
    }
    // An unchecked downcast, which relies on ISession::Create returning an FwSession. The tests
    // need it for state that they set or read directly, such as the session id.
    FwSession *fwSession() const { return static_cast<FwSession *>(session.get()); }

    /// A scope over Folder with a root class item of the given read limit.
    std::shared_ptr<FwScope> folderScope(int readLimit = 0) const
    {
        auto scope = std::make_shared<FwScope>(0, "folders", schema.folder, 'F');
        // The scope shares ownership of the item while the item is handed only a plain pointer
        // back to the scope, so the two do not keep each other alive.
        auto root = std::make_shared<FwScopeItem>(0, SIT_CLASS, schema.folder, -1, scope.get());
        root->setReadLimit(readLimit);
        scope->setRootScopeItem(root);
        return scope;
    }

    /// The one call recorded since `before` calls, checked to carry the task
    /// and `subject`, and the task to be bound to the session's context and
    /// application.
    SvrCall lastCall(size_t before, const void *subject) const
    {
        // Callers usually pass before++, so the old count is checked here and the counter then
        // stands at the new total. With before = 0 exactly one call must be on record; a second,
        // unexpected call fails the check as well.
        std::vector<SvrCall> calls = svr.calls();
        // The fatal ASSERT macros work only in functions returning void, so the count is checked
        // with EXPECT and tested again to leave early. Without that return, back() on an empty
        // vector would be undefined.
        EXPECT_EQ(calls.size(), before + 1);
        if (calls.size() != before + 1)
            return {};
        EXPECT_EQ(calls.back().task, &task);
        EXPECT_EQ(calls.back().subject, subject);
        EXPECT_EQ(task.p()->serviceCtx(), schema.ctx.get());
        EXPECT_EQ(task.p()->application(), app.get());
        return calls.back();
    }
};

} // namespace

TEST(IServerTaskApiTest, EmptySessionIsRefusedBeforeAnyCall)
{
    ApiFixture f;
    const std::shared_ptr<ISession> none;
    auto scope = f.folderScope();
    auto node = INode::fromFwNode(FwClassObjectV::Create(f.schema.ctx, f.schema.folder));
    // The remaining arguments are usable, which leaves the empty session as the reason for the
    // refusal. The lambdas postpone each request until the loop runs it inside thrown().
    const std::pair<const char *, std::function<void()>> operations[] = {
        {"openSession", [&] { f.task.openSession(none, true); }},
        {"reopenSession", [&] { f.task.reopenSession(none); }},
        {"closeSession", [&] { f.task.closeSession(none); }},
        {"commitSession", [&] { f.task.commitSession(none); }},
        {"rollbackSession", [&] { f.task.rollbackSession(none); }},
        {"setSessionAutoCommit", [&] { f.task.setSessionAutoCommit(none, true); }},
        {"readScopes", [&] { f.task.readScopes(none, IScopeV::Create()); }},
        {"saveScopes", [&] { f.task.saveScopes(none, IScopeV::Create()); }},
        {"saveScope", [&] { f.task.saveScope(none, scope); }},
        {"readNode", [&] { f.task.readNode(none, node, scope); }},
        {"saveNode", [&] { f.task.saveNode(none, node); }},
        {"deleteNode", [&] { f.task.deleteNode(none, node, scope); }},
        {"transferFile", [&] { f.task.transferFile(none, std::make_shared<FwFileInfo>(), "", true); }},
        {"invokeMethod", [&] { f.task.invokeMethod(none, "lib.fn", IVariantEx(1)); }},
        {"lockObject", [&] { f.task.lockObject(none, 5, LockWrite); }},
        {"unlockObject", [&] { f.task.unlockObject(none, 5); }},
    };
    for (const auto &[name, call] : operations) {
        SCOPED_TRACE(name);
        // One expected text serves the whole table: the error names getNoNullFwSession and not the
        // operation, so the operations must get their session through that one helper. The trace
        // tells which of them failed.
        EXPECT_EQ(vktest::exceptionText(vktest::thrown(call)), "6|Object is null|getNoNullFwSession|src/tessary/fwservertask|");
    }
    EXPECT_EQ(f.svr.ops(), "");
}

TEST(IServerTaskApiTest, ScopeErrorsOfNodeRequests)
{
    ApiFixture f;
    auto node = INode::fromFwNode(FwClassObjectV::Create(f.schema.ctx, f.schema.folder));
    // This scope never gets a root item, unlike those of folderScope(), which makes it non-null
    // but still unusable for node requests.
    auto rootless = std::make_shared<FwScope>(0, "empty", f.schema.folder, 'F');
    const std::shared_ptr<IScope> none;
    // readNode tells a missing scope from a missing root item by two messages, while deleteNode
    // reports both as a missing scope item.
    const std::pair<std::function<void()>, const char *> cases[] = {
        {[&] { f.task.readNode(f.session, node, none); }, "6|Scope is null|IServerTask::readNode|src/tessary/fwservertask|"},
        {[&] { f.task.readNode(f.session, node, rootless); }, "6|RootScopeItem is null|IServerTask::readNode|src/tessary/fwservertask|"},
        {[&] { f.task.deleteNode(f.session, node, none); }, "6|IScopeItem is null|IServerTask::deleteNode|src/tessary/fwservertask|"},
        {[&] { f.task.deleteNode(f.session, node, rootless); }, "6|IScopeItem is null|IServerTask::deleteNode|src/tessary/fwservertask|"},
    };
    // The cases share one task, so the bound context checked after the loop is what the four of
    // them together left behind.
    for (const auto &[call, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(vktest::exceptionText(vktest::thrown(call)), expected);
    }
    EXPECT_EQ(f.svr.ops(), "");
    // readNode checks its scope before it binds the session.
    EXPECT_EQ(f.task.p()->serviceCtx(), f.schema.ctx.get()) << "deleteNode bound the session first";
}

TEST(IServerTaskApiTest, SessionOperationsCallTheirSlotWithTheTaskFirst)
{
    ApiFixture f;
    FwSession *s = f.fwSession();
    // Number of calls recorded so far. Steps that must reach the server compare and advance it
    // through lastCall(before++, ...); steps that must not reach it compare the size with the
    // unchanged value.
    size_t before = 0;

    f.task.openSession(f.session, true);
    EXPECT_EQ(f.lastCall(before++, s).op, "openSession_i");
    EXPECT_TRUE(s->isOpen());
    EXPECT_TRUE(s->autoCommit());
    EXPECT_EQ(s->applicationID(), "app-1");

    f.task.setSessionAutoCommit(f.session, true); // same mode: no call
    EXPECT_EQ(f.svr.calls().size(), before);
    // The mode really changes here, since openSession left the session in auto-commit mode. The
    // local flag must follow the server call, otherwise the next request for the same mode would
    // be judged wrongly.
    f.task.setSessionAutoCommit(f.session, false);
    SvrCall call = f.lastCall(before++, s);
    EXPECT_EQ(call.op + "(" + call.args + ")", "setAutoCommit_i(false)");
    EXPECT_FALSE(s->autoCommit());

    f.task.commitSession(f.session);
    EXPECT_EQ(f.lastCall(before++, s).op, "commitSession_i");
    f.task.rollbackSession(f.session);
    EXPECT_EQ(f.lastCall(before++, s).op, "rollbackSession_i");

    // The server's answer is set to false for the lock and to true for the unlock, so the returned
    // values are seen to follow lockResult.
    f.svr.lockResult = false;
    EXPECT_FALSE(f.task.lockObject(f.session, 42, LockWrite));
    call = f.lastCall(before++, s);
    // The object id and the lock mode are passed on in that order; LockWrite shows up as 2 in the
    // record.
    EXPECT_EQ(call.op + "(" + call.args + ")", "lockObject_i(42,2)");
    f.svr.lockResult = true;
    EXPECT_TRUE(f.task.unlockObject(f.session, 42));
    call = f.lastCall(before++, s);
    EXPECT_EQ(call.op + "(" + call.args + ")", "unlockObject_i(42)");

    EXPECT_EQ(f.task.invokeMethod(f.session, "lib.fn", IVariantEx(7)).toString(), "lib.fn done");
    call = f.lastCall(before++, s);
    EXPECT_EQ(call.op + "(" + call.args + ")", "invokeMethod_i(lib.fn,7)");

    f.task.transferFile(f.session, std::make_shared<FwFileInfo>(), "/tmp/dir/", false);
    call = f.lastCall(before++, s);
    EXPECT_EQ(call.op + "(" + call.args + ")", "transferFile_i(/tmp/dir/,file)");

    f.task.readScopes(f.session, IScopeV::Create());
    EXPECT_EQ(f.lastCall(before++, s).op, "readScopes_i");
    // A single scope goes through the same server slot as a collection of scopes, which is why
    // saveScopes_i is expected again.
    f.task.saveScope(f.session, f.folderScope());
    EXPECT_EQ(f.lastCall(before++, s).op, "saveScopes_i");

    f.task.reopenSession(f.session); // open: no call
    EXPECT_EQ(f.svr.calls().size(), before);

    // A non-zero id is needed first, so that the 0 read after the close shows that closeSession
    // cleared it.
    s->setSessionId(17);
    f.task.closeSession(f.session);
    EXPECT_EQ(f.lastCall(before++, s).op, "closeSession_i");
    EXPECT_EQ(s->sessionId(), 0);
}

TEST(IServerTaskApiTest, FailedCallSkipsTheStepsAfterIt)
{
    ApiFixture f;
    FwSession *s = f.fwSession();
    // A throwing server call leaves what was done before it and skips what comes after. The
    // auto-commit mode is already set when openSession_i fails, whereas the session is marked open
    // only once the call has returned.
    f.svr.failWith("openSession_i", IException(IEX_INTERNAL, "t", 1, "f", "wrong password"));
    EXPECT_EQ(vktest::thrown([&] { f.task.openSession(f.session, true); }).message(), "wrong password");
    EXPECT_FALSE(s->isOpen());
    EXPECT_TRUE(s->autoCommit()) << "set before the call, kept";
    EXPECT_EQ(s->applicationID(), "app-1");

    f.svr.failWith("closeSession_i", IException(IEX_INTERNAL, "t", 1, "f", "gone"));
    // After a failed close the session keeps its id 9; clearing it belongs to the steps after a
    // successful call.
    s->setSessionId(9);
    EXPECT_EQ(vktest::thrown([&] { f.task.closeSession(f.session); }).message(), "gone");
    EXPECT_EQ(s->sessionId(), 9);
}

TEST(IServerTaskApiTest, ReopenConnectsADisconnectedApplicationFirst)
{
    ApiFixture f;
    FwSession *s = f.fwSession();
    // Sets the mode without a server call, so the record below holds only what reopenSession
    // sends. Reopening must use the mode the session already has, as it is given none.
    s->setAutoCommitLocally(true);
    // The id the server hands out on connecting replaces "app-1". The application has to be
    // connected before the session is opened, and the session reports the new id afterwards.
    f.svr.connectId = "fedcba9876543210fedcba9876543210";
    f.task.reopenSession(f.session);
    EXPECT_EQ(f.svr.ops(), "connectApplication_i,openSession_i");
    std::vector<SvrCall> calls = f.svr.calls();
    EXPECT_EQ(calls[0].subject, f.app.get());
    EXPECT_EQ(calls[1].subject, s);
    EXPECT_TRUE(f.app->isConnected());
    EXPECT_EQ(s->applicationID(), "fedcba9876543210fedcba9876543210");
    EXPECT_TRUE(s->isOpen());
    EXPECT_TRUE(s->autoCommit());

    // Closed locally while still connected: only the open.
    s->setIsOpen(false);
    f.task.reopenSession(f.session);
    EXPECT_EQ(f.svr.ops(), "connectApplication_i,openSession_i,openSession_i");
}

TEST(IServerTaskApiTest, ApplicationOperations)
{
    ApiFixture f;
    std::shared_ptr<IApplication> app = f.app;

    // Not connected: no call, cached contexts stay.
    f.app->addServiceCtx("cached", f.schema.ctx);
    f.task.disconnectApplication(app);
    EXPECT_EQ(f.svr.ops(), "");
    EXPECT_EQ(f.app->serviceCtxByName("cached"), f.schema.ctx);

    f.task.connectApplication(app);
    EXPECT_TRUE(f.app->isConnected());
    EXPECT_EQ(f.task.p()->application(), f.app.get());
    // No connectId is set in this test, so only the form of the id is checked: 32 lower-case
    // hexadecimal digits.
    const std::string id = f.app->applicationID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The list already holds the asking application. The request appends to it and keeps what is
    // there, so one entry plus the two from the server makes three.
    std::vector<std::shared_ptr<IApplication>> others{app};
    f.task.readOtherApplications(app, others);
    // Fatal, because the entries are indexed right below.
    ASSERT_EQ(others.size(), 3u);
    EXPECT_EQ(others[0], app);
    EXPECT_EQ(std::static_pointer_cast<FwApplication>(others[1])->applicationID(), "other1");
    EXPECT_EQ(std::static_pointer_cast<FwApplication>(others[2])->applicationID(), "other2");

    f.task.registerApplicationUserClassObjects(app);
    EXPECT_EQ(f.svr.calls().back().args, "0");

    f.task.disconnectApplication(app);
    EXPECT_EQ(f.svr.ops(), "connectApplication_i,readOtherApplications_i,registerApplicationUserClassObjects_i,"
                           "disconnectApplication_i");
    // A disconnect that reaches the server also drops the cached contexts, in contrast to the
    // skipped one at the start of the test, which left "cached" in place.
    EXPECT_EQ(f.app->serviceCtxByName("cached"), nullptr);
    for (const SvrCall &c : f.svr.calls()) {
        EXPECT_EQ(c.task, &f.task);
        EXPECT_EQ(c.subject, f.app.get());
    }
}

TEST(IServerTaskApiTest, GetServiceCtxCachesAndKeepsServerApplicationInProcess)
{
    struct Case {
        const char *name;
        bool remote;
        bool ctxHasApplication;
        bool takesClient; // the context ends with the client's application
    };
    // The client's application replaces the one in the context unless the call is in-process and
    // the context already has one. The remote case starts with an application too and still ends
    // with the client's.
    const Case cases[] = {
        {"in-process, server context", false, true, false},
        {"in-process, bare context", false, false, true},
        {"remote", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApiFixture f;
        FwApplication serverApp("", "", 0);
        auto client = std::make_shared<FwApplication>("client", c.remote ? "host" : "", 1);
        client->setIsRemote(c.remote);
        client->setSvrInterface(&f.svr);
        // Cleared so that the server interface found in the context later can only have been put
        // there by getServiceCtx.
        f.schema.ctx->setSvrInterface(nullptr);
        f.schema.ctx->setApplication(c.ctxHasApplication ? &serverApp : nullptr);
        f.svr.serviceCtx = f.schema.ctx;

        std::shared_ptr<IServiceCtx> ctx = f.task.getServiceCtx(client, "Svc");
        EXPECT_EQ(ctx, f.schema.ctx);
        // The same client and service name give the same context without a second getServiceCtx_i
        // on record.
        EXPECT_EQ(f.task.getServiceCtx(client, "Svc"), ctx);
        EXPECT_EQ(f.svr.ops(), "getServiceCtx_i") << "the second request is answered from the cache";
        EXPECT_EQ(f.svr.calls()[0].args, "Svc");
        EXPECT_EQ(f.schema.ctx->svrInterface(), &f.svr);
        EXPECT_EQ(f.schema.ctx->application(), c.takesClient ? static_cast<IApplication *>(client.get()) : &serverApp);
        // The context belongs to f, which was declared first and is destroyed last. Without this
        // line it would still point to serverApp or client after those are gone.
        f.schema.ctx->setApplication(nullptr);
    }
}

TEST(IServerTaskApiTest, ReadNodePreparesTheTargetByKind)
{
    ApiFixture f;
    struct Case {
        const char *name;
        int readLimit;
        size_t kept; // objects left in the collection when the server is called
    };
    // Each collection starts with two loaded objects. A limit of 0 leaves both in place for
    // merging; a limit of 10 empties the collection before the server is called, so a page does
    // not mix with earlier objects.
    const Case cases[] = {{"no limit merges", 0, 2}, {"paged read replaces", 10, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto folders = FwClassObjectV::Create(f.schema.ctx, f.schema.folder);
        folders->Add(f.schema.stored(f.schema.folder, 1));
        folders->Add(f.schema.stored(f.schema.folder, 2));
        f.task.readNode(f.session, INode::fromFwNode(folders), f.folderScope(c.readLimit));
        EXPECT_EQ(f.svr.calls().back().op, "readNode_i");
        // The recording server adds no objects, so the size after the request equals the size at
        // the time of the call.
        EXPECT_EQ(folders->size(), c.kept);
    }

    auto object = f.schema.stored(f.schema.folder, 3);
    f.task.readNode(f.session, INode::fromFwNode(object), f.folderScope());
    EXPECT_EQ(object->objCore(), nullptr) << "a single object is read into a fresh core";

    auto owner = f.schema.stored(f.schema.folder, 4);
    auto cache = f.schema.mediaOf(owner)->classObjectV();
    // The reads above are already on record, so the refusal is checked against the count taken
    // here and not against an empty record.
    const size_t calls = f.svr.calls().size();
    EXPECT_EQ(vktest::exceptionText(vktest::thrown([&] {
                  f.task.readNode(f.session, INode::fromFwNode(cache), f.folderScope());
              })),
              "0|This node is a cache that holds associated class objects. Reading into it can be done just via "
              "its parentAssocV()|IServerTask::readNode|src/tessary/fwservertask|");
    EXPECT_EQ(f.svr.calls().size(), calls);
}

TEST(IServerTaskApiTest, StartAndStopLocalServerUseTheInProcessServer)
{
    FwMain &main = FwMain::instance();
    // The directory has to be set before the start, because the in-process server library is
    // looked up there. FwMain is a singleton, so the setting is seen by the whole process.
    main.setServerLibraryDir(std::string(buildpaths::fakeServerDir()) + "/ok");
    IServerTask::startLocalServer();
    IServerTask::stopLocalServer();
    // The cast holds only because the library from the fake server directory supplies a
    // RecordingSvr. The record has to be read before cleanup(), after which the pointer must not
    // be relied on.
    auto *svr = static_cast<RecordingSvr *>(main.svrInterfaceInProc());
    EXPECT_EQ(svr->libraryName, "dornhall");
    EXPECT_EQ(svr->ops(), "startServer,stopServer");
    main.cleanup();
}

namespace {

// A request object that records its progress hooks.
class ProgressTask : public IServerTask {
public:
    // The hooks append to one string, so a comparison checks their order and number as well as
    // their values.
    void startProgress(uint64_t total) override { hooks += "start(" + std::to_string(total) + ")"; }
    void progressChanged(uint64_t value) override { hooks += "changed(" + std::to_string(value) + ")"; }
    void endProgress() override { hooks += "end"; }
    std::string hooks;
};

} // namespace

TEST(IServerTaskApiTest, SaveNodeSendsACopyBracketedByProgress)
{
    ApiFixture f;
    // The request runs on this task and not on f.task, so lastCall(), which compares with the
    // fixture's own task, is not used here.
    ProgressTask task;
    auto folders = FwClassObjectV::Create(f.schema.ctx, f.schema.folder);
    folders->Add(f.schema.create(f.schema.folder));
    task.saveNode(f.session, INode::fromFwNode(folders));
    EXPECT_EQ(f.svr.ops(), "saveNode_i");
    ASSERT_NE(f.svr.lastNode, nullptr);
    EXPECT_NE(f.svr.lastNode, folders) << "the server gets the save copy";
    EXPECT_EQ(f.svr.lastNode->nodeType(), FW_NODE_CLASSOBJECTV);
    // The total and the value are both 0 although one new object is saved. The hooks must come
    // exactly once each, with endProgress last.
    EXPECT_EQ(task.hooks, "start(0)changed(0)end");

    // A collection that caches an association collection's objects is
    // refused after startProgress, without a call and without endProgress.
    ProgressTask cacheTask;
    auto owner = f.schema.stored(f.schema.folder, 4);
    auto cache = f.schema.mediaOf(owner)->classObjectV();
    EXPECT_EQ(vktest::exceptionText(vktest::thrown([&] { cacheTask.saveNode(f.session, INode::fromFwNode(cache)); })),
              "0|This node is a cache that holds associated class objects. Saving can be done just on its "
              "parentAssocV()|IServerTask::saveNode|src/tessary/fwservertask|");
    EXPECT_EQ(cacheTask.hooks, "start(0)");
    EXPECT_EQ(f.svr.ops(), "saveNode_i");
}

TEST(IServerTaskApiTest, WriteCallCommitsFollowsModeAndTheServicesDatabaseKind)
{
    ApiFixture f;
    const std::string service = f.schema.ctx->serviceName();
    struct Case {
        const char *name;
        const char *config; // the service's section; the service's name is put in front
        bool autoCommit;
        // Three outcomes: true or false when the answer is known, and nullopt when neither the
        // mode nor the configuration decides it.
        std::optional<bool> expected;
    };
    // Auto-commit mode decides first and needs no database kind. Otherwise the DBTYPE of the
    // service counts: SQLite gives true, postgresql gives false, and a section without DBTYPE
    // gives nullopt.
    const Case cases[] = {
        {"SQLite commits each write call", "DBTYPE = SQLite\n", false, true},
        {"PostgreSQL waits for the commit", "DBTYPE = postgresql\n", false, false},
        {"auto-commit commits on any database", "DBTYPE = postgresql\n", true, true},
        {"no kind known", "DBSTRING = x\n", false, std::nullopt},
        {"no kind needed in auto-commit mode", "DBSTRING = x\n", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The [other] section is a decoy: if its sqlite were used for a service without DBTYPE,
        // the fourth case would yield true. That case also needs the postgresql loaded for the
        // case before it to be gone, or it would yield false.
        CmConfigFile::instance().loadConfigText("[" + service + "]\n" + c.config + "[other]\nDBTYPE = sqlite\n");
        f.fwSession()->setAutoCommitLocally(c.autoCommit);
        EXPECT_EQ(f.task.writeCallCommits(f.session), c.expected);
    }

    // Without a kind (a client of a remote server whose configuration does
    // not describe the service) the work is committed explicitly after the
    // save, which is right on every database.
    ProgressTask task;
    // The last case left auto-commit on and a section without DBTYPE. Switching the mode off makes
    // writeCallCommits return nullopt, the situation in which saveNodeAndCommit has to add its own
    // commitSession_i.
    f.fwSession()->setAutoCommitLocally(false);
    auto folders = FwClassObjectV::Create(f.schema.ctx, f.schema.folder);
    folders->Add(f.schema.create(f.schema.folder));
    task.saveNodeAndCommit(f.session, INode::fromFwNode(folders));
    EXPECT_EQ(f.svr.ops(), "saveNode_i,commitSession_i");
    // The configuration is a singleton, so what was loaded here would otherwise stay for tests
    // that run later in the same process.
    CmConfigFile::instance().clear();
}

TEST(IServerTaskApiTest, DeleteNodeSendsTheRootItemsObjectsWithTheCallersScope)
{
    ApiFixture f;
    auto folder = f.schema.stored(f.schema.folder, 8);
    auto scope = f.folderScope();
    f.task.deleteNode(f.session, INode::fromFwNode(folder), scope);
    EXPECT_EQ(f.lastCall(0, f.fwSession()).op, "deleteNode_i");
    EXPECT_EQ(f.svr.lastScope, scope) << "the server deletes as far as the caller's scope reaches";
    ASSERT_NE(f.svr.lastNode, nullptr);
    // The server gets a different object that carries the same id, 8, so the caller's node is not
    // the one handed over.
    EXPECT_NE(f.svr.lastNode, folder);
    EXPECT_EQ(f.svr.lastNode->nodeType(), FW_NODE_CLASSOBJECT);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(f.svr.lastNode)->objCore()->id(), 8);
}

TEST(IServerTaskApiTest, ApplicationOperationsRefuseEmptyOrUnboundApplication)
{
    IServerTask task;
    std::vector<std::shared_ptr<IApplication>> others;
    auto unbound = std::make_shared<FwApplication>("read", "", 0); // as read from a record
    struct Case {
        std::shared_ptr<IApplication> application;
        const char *expected;
    };
    // The helper checks for null before it asks for the server interface, so the two cases meet
    // different messages from the same function.
    const Case cases[] = {
        {nullptr, "6|Object is null|getNoNullFwApplication|src/tessary/fwservertask|"},
        {unbound, "0|Application has no server interface|getNoNullFwApplication|src/tessary/fwservertask|"},
    };
    for (const Case &c : cases) {
        // Built anew for each case because the lambdas refer to the current c. Two cases with five
        // operations make ten refusals, and the trace names both the operation and the expected
        // text.
        const std::pair<const char *, std::function<void()>> operations[] = {
            {"connectApplication", [&] { task.connectApplication(c.application); }},
            {"disconnectApplication", [&] { task.disconnectApplication(c.application); }},
            {"getServiceCtx", [&] { task.getServiceCtx(c.application, "Svc"); }},
            {"readOtherApplications", [&] { task.readOtherApplications(c.application, others); }},
            {"registerApplicationUserClassObjects", [&] { task.registerApplicationUserClassObjects(c.application); }},
        };
        for (const auto &[name, call] : operations) {
            SCOPED_TRACE(std::string(name) + " " + c.expected);
            EXPECT_EQ(vktest::exceptionText(vktest::thrown(call)), c.expected);
        }
    }
}
