// A client reaching a real server over verified TLS on loopback: the server
// singleton with one SQLite service and its accept thread in this process,
// the stub on the client side. Sign-in and calls, refused certificates,
// hostile peers, unknown call types, the lost application, and many clients
// at once. What the server decides itself: the application a session
// belongs to, the hold-back of guessed sign-ins, and the user class objects
// an application registers for the others to see.
#include "remotefixture.h"
#include "support/sanitizers.h"

#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/servicefixture.h"
#include "dornhall/service/svrservicedb.h"
#include "dornhall/service/svrsigninthrottle.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"

#include "iexception.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using vktest::thrown;

namespace {

class RemoteTest : public remotefixture::RemoteFixture<testing::Test> {
protected:
    void SetUp() override
    {
        startServer("[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n");
        if (HasFatalFailure())
            return;
        // The objects the calls lock.
        servicefixture::storeBareObjects(*main->serviceDb("svc"),
                                         {1, 3, 7, 42, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    }

    /// A raw TLS connection to the server that writes `callType` and the
    /// record of a local application with `id` in the clear, and returns the
    /// reply's status and exception text.
    std::pair<int, std::string> rawCall(int callType, const std::string &id = std::string()) const
    {
        auto socket = CmTcpSocket::Create(true);
        socket->connect("127.0.0.1", port);
        IServerTask t;
        t.p()->setIStream(socket);
        IVariant(callType).serialize(socket);
        FwApplication(id, "", 0).serialize(&t, false);
        const int status = IVariant::deserialize(socket).toInt();
        std::string text;
        if (status == 0)
            text = IException::deserialize(socket).message();
        t.p()->setIStream(nullptr);
        socket->close();
        return {status, text};
    }
};

TEST_F(RemoteTest, SignInAndCallsOverVerifiedTls)
{
    IServerTask task;
    auto app = application();
    std::shared_ptr<FwSession> session = signIn(task, app);
    EXPECT_EQ(app->applicationID().size(), 32u);
    EXPECT_TRUE(app->isConnected());
    EXPECT_TRUE(app->keepAlive().isRunning());
    EXPECT_GT(session->sessionId(), 0);
    EXPECT_TRUE(session->isOpen());
    ASSERT_NE(session->user(), nullptr);
    EXPECT_EQ(app->sessions().size(), 1u);

    EXPECT_TRUE(task.lockObject(session, 42, LockWrite));
    EXPECT_TRUE(task.unlockObject(session, 42));
    EXPECT_FALSE(task.unlockObject(session, 42));
    task.setSessionAutoCommit(session, false);
    task.commitSession(session);

    // The other applications (the server's own, with its empty id, and a
    // second client) are listed by digests that name them but pass no
    // identity check.
    IServerTask other;
    auto second = application();
    other.connectApplication(second);
    std::vector<std::shared_ptr<IApplication>> others;
    task.readOtherApplications(app, others);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<FwApplication>(others[0])->applicationID(), "");
    const std::string listed = std::static_pointer_cast<FwApplication>(others[1])->applicationID();
    EXPECT_EQ(listed.size(), 64u);
    EXPECT_NE(listed, second->applicationID());
    for (int64_t ts : {int64_t(0), IDateTime::now().msec()})
        EXPECT_NE(listed, FwApplication::identityDigest(second->applicationID(), ts));
    EXPECT_EQ(main->applicationCount(), 3u);

    task.closeSession(session);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(app->sessions().empty());
    task.disconnectApplication(app);
    other.disconnectApplication(second);
    EXPECT_FALSE(app->keepAlive().isRunning());
    EXPECT_EQ(main->applicationCount(), 1u);
}

TEST_F(RemoteTest, RefusedSignInAndServerErrorsArriveAsTheServersException)
{
    IServerTask task;
    auto app = application();
    IException e = thrown([&] { signIn(task, app, "wrong"); });
    EXPECT_NE(e.type(), IEX_CONNECT);
    EXPECT_TRUE(app->isConnected());
    EXPECT_EQ(task.p()->istream(), nullptr);

    std::shared_ptr<FwSession> session = signIn(task, app);
    EXPECT_EQ(thrown([&] { task.getServiceCtx(app, "nope"); }).message(), "No service context found for nope");
    EXPECT_TRUE(app->isConnected());
}

TEST_F(RemoteTest, ClientRefusesWrongCaAndWrongHostName)
{
    struct Case {
        const char *name;
        const char *host;
        bool ownCa;
    };
    vktest::TestCa otherCa("Another CA");
    const Case cases[] = {
        {"unknown CA", "127.0.0.1", false},
        {"name the certificate lacks", "localhost", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CmTcpSocket::setDefaultClientContext(
            CmTlsContext::client({"", "", c.ownCa ? ca.caFile() : otherCa.caFile(), true}));
        IServerTask task;
        auto app = application(c.host);
        IException e = thrown([&] { task.connectApplication(app); });
        EXPECT_EQ(e.type(), IEX_CONNECT);
        EXPECT_NE(e.message().find("TLS connection to"), std::string::npos) << e.message();
        EXPECT_FALSE(app->isConnected());
    }
    EXPECT_EQ(main->applicationCount(), 1u);
}

TEST_F(RemoteTest, UnknownCallTypesGetAnErrorReply)
{
    for (int type : {0, 1, 2, 8, 11, 28, 29, 34, -5}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(rawCall(type), std::make_pair(0, std::string("Unknown call type")));
    }
    // A known call of an unknown application is refused as such; so is a
    // record that claims the server's own application (empty id) or
    // presents itself as local.
    const auto notFound = std::make_pair(0, std::string("ApplicationID not found"));
    EXPECT_EQ(rawCall(SVR_CALL_KEEP_APPLICATION_ALIVE), notFound);
    IServerTask task;
    auto app = application();
    task.connectApplication(app);
    EXPECT_EQ(rawCall(SVR_CALL_KEEP_APPLICATION_ALIVE, app->applicationID()), notFound);
    EXPECT_NO_THROW(stub->keepApplicationAlive_i(&task, app.get()));
}

TEST_F(RemoteTest, PlainPeerAndTruncatedRequestDoNotDisturbOtherClients)
{
    // A plain TCP peer that speaks no TLS, one that says nothing, and a
    // TLS client that stops in the middle of its request.
    auto plain = CmTcpSocket::Create(false);
    plain->connect("127.0.0.1", port);
    plain->write("hello\r\n", 7);
    plain->flushData();
    auto silent = CmTcpSocket::Create(false);
    silent->connect("127.0.0.1", port);
    auto truncated = CmTcpSocket::Create(true);
    truncated->connect("127.0.0.1", port);
    IVariant(SVR_CALL_OPEN_SESSION).serialize(truncated);
    IVariant(std::string(1000, 'x')).serialize(truncated);
    truncated->flushData();
    truncated->close();

    IServerTask task;
    auto app = application();
    std::shared_ptr<FwSession> session = signIn(task, app);
    EXPECT_TRUE(task.lockObject(session, 7, LockRead));
    plain->close();
    silent->close();
}

TEST_F(RemoteTest, LostApplicationIsDisconnectedWithItsSessions)
{
    IServerTask task;
    auto app = application();
    std::shared_ptr<FwSession> session = signIn(task, app);
    ASSERT_TRUE(app->keepAlive().isRunning());

    // The server forgets the application, as after its time-out: an
    // in-process disconnect under the id the client holds.
    FwApplication same(app->applicationID(), "", -1);
    IServerTask local;
    main->disconnectApplication_i(&local, &same);

    IException e = thrown([&] { task.lockObject(session, 1, LockRead); });
    EXPECT_EQ(e.type(), IEX_CONNECT);
    EXPECT_EQ(e.message(), "ApplicationID not found");
    EXPECT_FALSE(app->isConnected());
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(app->keepAlive().isRunning());
}

TEST_F(RemoteTest, SessionServesOnlyTheApplicationThatOpenedIt)
{
    IServerTask task;
    auto app = application();
    std::shared_ptr<FwSession> session = signIn(task, app);
    SvrServiceDb *db = main->serviceDb("svc");
    ASSERT_EQ(db->sessionCount(), 1u);

    // A second application presents a copy of the session record, naming
    // either application: refused, and it cannot end the session.
    IServerTask otherTask;
    auto other = application();
    otherTask.connectApplication(other);
    std::shared_ptr<IServiceCtx> otherCtx = otherTask.getServiceCtx(other, "svc");
    for (const std::string &named : {app->applicationID(), other->applicationID()}) {
        SCOPED_TRACE(named);
        auto copy = std::make_shared<FwSession>(otherCtx, -1, "admin", "", false);
        copy->setSessionId(session->sessionId());
        copy->setOpenTS(session->openTS());
        copy->setApplicationID(named);
        copy->setIsOpen(true);
        IServerTask call;
        call.p()->setApplication(other.get());
        call.p()->setServiceCtx(otherCtx.get());
        EXPECT_EQ(thrown([&] { stub->lockObject_i(&call, copy, 3, LockRead); }).type(), IEX_SESSION);
        copy->setIsOpen(true);
        stub->closeSession_i(&call, copy);
        EXPECT_EQ(db->sessionCount(), 1u);
    }
    EXPECT_TRUE(task.lockObject(session, 3, LockRead));

    // The other application going keeps it; its own going ends it on the
    // server (the stub's call alone: the client closes nothing first).
    stub->disconnectApplication_i(&otherTask, other.get());
    EXPECT_EQ(db->sessionCount(), 1u);
    stub->disconnectApplication_i(&task, app.get());
    EXPECT_EQ(db->sessionCount(), 0u);
}

TEST_F(RemoteTest, GuessedSignInsAreHeldBackUntilTheDelayEnds)
{
    // The throttle's clock stands still unless the test moves it on.
    std::atomic<int64_t> elapsedMs{0};
    const auto start = std::chrono::steady_clock::now();
    main->serviceDb("svc")->signInThrottle().setClock(
        [&] { return start + std::chrono::milliseconds(elapsedMs.load()); });
    struct Client {
        IServerTask task;
        std::shared_ptr<FwApplication> app;
        std::shared_ptr<IServiceCtx> ctx;
    };
    Client clients[3];
    for (Client &c : clients) {
        c.app = application();
        c.task.connectApplication(c.app);
        c.ctx = c.task.getServiceCtx(c.app, "svc");
    }
    const std::string held = "Too many failed sign-ins, try again later";
    struct Step {
        const char *name;
        int client;
        std::string user;
        const char *password;
        std::string refusal; // empty: the session opens
        bool delayOver;      // the first delay passes before the attempt
    };
    std::vector<Step> steps;
    for (int i = 0; i < SvrSignInThrottle::FAILURES_BEFORE_DELAY; ++i)
        steps.push_back({"wrong password", 0, "admin", "guess", "User password not valid", false});
    steps.push_back({"right password, name held back", 0, "admin", "Secret-1", held, false});
    steps.push_back({"name held back on another application", 1, "admin", "Secret-1", held, false});
    steps.push_back({"after the delay", 0, "admin", "Secret-1", "", true});
    for (int i = 0; i < SvrSignInThrottle::FAILURES_BEFORE_DELAY; ++i)
        steps.push_back({"unknown name", 2, "nobody" + std::to_string(i), "guess", "User name not valid", false});
    steps.push_back({"application held back", 2, "admin", "Secret-1", held, false});
    steps.push_back({"name free on another application", 1, "admin", "Secret-1", "", false});

    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.delayOver)
            elapsedMs += std::chrono::milliseconds(SvrSignInThrottle::FIRST_DELAY).count();
        Client &c = clients[step.client];
        auto session = std::make_shared<FwSession>(c.ctx, -1, step.user, step.password, false);
        if (step.refusal.empty()) {
            c.task.openSession(session, true);
            EXPECT_TRUE(session->isOpen());
            c.task.closeSession(session);
            continue;
        }
        IException e = thrown([&] { c.task.openSession(session, true); });
        EXPECT_EQ(e.message(), step.refusal);
        EXPECT_NE(e.type(), IEX_CONNECT);
        EXPECT_FALSE(session->isOpen());
    }
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 0u);
}

TEST_F(RemoteTest, UserClassObjectReachesTheOtherApplications)
{
    IServerTask task;
    auto app = application();
    const std::shared_ptr<FwClassObject> mine = registerOwnObject(task, app);
    ASSERT_NE(mine, nullptr);

    // A second application sees it on the first, read from the server in
    // its own context.
    IServerTask otherTask;
    auto other = application();
    otherTask.connectApplication(other);
    std::vector<std::shared_ptr<IApplication>> others;
    otherTask.readOtherApplications(other, others);
    ASSERT_EQ(others.size(), 2u); // the server's own application first, then the first one
    EXPECT_EQ(others[0]->userClassObjectByService("svc"), nullptr);
    auto theirs = std::dynamic_pointer_cast<FwClassObject>(others[1]->userClassObjectByService("svc"));
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirs->id(), mine->id());
    ASSERT_NE(theirs->clazz(), nullptr);
    EXPECT_EQ(theirs->clazz()->id(), mine->clazz()->id());
    EXPECT_EQ(theirs->serviceCtx(), otherTask.getServiceCtx(other, "svc"));

    // Once gone, the application registers nothing.
    task.disconnectApplication(app);
    IException e = thrown([&] { task.registerApplicationUserClassObjects(app); });
    EXPECT_EQ(e.type(), IEX_CONNECT);
}

TEST_F(RemoteTest, RegistrationsStopAtTheCap)
{
    std::vector<std::unique_ptr<FwApplication>> local;
    IServerTask task;
    for (int i = 0; i < 40; ++i) {
        local.push_back(std::make_unique<FwApplication>("", "", -1));
        main->connectApplication_i(&task, local.back().get());
    }
    FwApplication oneMore("", "", -1);
    EXPECT_EQ(thrown([&] { main->connectApplication_i(&task, &oneMore); }).message(),
              "Too many connected applications");
    // A registered one still reconnects under its id.
    const std::string id = local.front()->applicationID();
    main->connectApplication_i(&task, local.front().get());
    EXPECT_EQ(local.front()->applicationID(), id);
    for (auto &app : local)
        main->disconnectApplication_i(&task, app.get());
    EXPECT_EQ(main->applicationCount(), 1u);
}

TEST_F(RemoteTest, SeventeenthCallWaitsForAFreeWorker)
{
    IServerTask task;
    auto app = application();
    task.connectApplication(app);
    // Each holder's connect returns only once a worker runs its handshake,
    // and then keeps that worker waiting for a request.
    std::vector<std::shared_ptr<CmTcpSocket>> holders;
    for (int i = 0; i < SvrAcceptHandler::WORKER_COUNT; ++i) {
        holders.push_back(CmTcpSocket::Create(true));
        holders.back()->connect("127.0.0.1", port);
    }
    auto call = std::async(std::launch::async, [&] {
        IServerTask t;
        stub->keepApplicationAlive_i(&t, app.get());
    });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    holders.front()->close();
    EXPECT_NO_THROW(call.get()); // served by the worker the holder freed
    for (auto &holder : holders)
        holder->close();
}

TEST_F(RemoteTest, ManyClientsAtOnceLoseNoWorker)
{
#if VK_TSAN || VK_ASAN
    constexpr int threads = 8; // the sanitizers slow every handshake down
    constexpr int clientsPerThread = 4;
#else
    constexpr int threads = 20;
    constexpr int clientsPerThread = 10;
#endif
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            for (int j = 0; j < clientsPerThread; ++j) {
                try {
                    IServerTask task;
                    auto app = application();
                    std::shared_ptr<FwSession> session = signIn(task, app);
                    if (!task.lockObject(session, 1000 + j, LockRead))
                        ++failures;
                    task.closeSession(session);
                    task.disconnectApplication(app);
                } catch (const IException &e) {
                    ++failures;
                    ADD_FAILURE() << e.formatAll();
                }
            }
        });
    }
    for (auto &t : pool)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(main->applicationCount(), 1u);

    // The workers are all still there and serve the next client.
    IServerTask task;
    auto app = application();
    std::shared_ptr<FwSession> session = signIn(task, app);
    EXPECT_TRUE(task.lockObject(session, 1, LockRead));
}

} // namespace
