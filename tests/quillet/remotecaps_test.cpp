// The per-service caps of a real server reached through the stub, on SQLite
// and PostgreSQL: open sessions of one application (MAXAPPSESSIONS), own
// database connections of sessions without auto-commit (MAXOWNCONNECTIONS)
// and one user's shares of the caps every user shares (MAXUSEROWNCONNECTIONS,
// MAX_USER_APPLICATIONS) and one peer address's share of the applications
// (MAX_APPLICATIONS_PER_ADDRESS). A refusal reaches the client that asked, as the
// server's exception; the other clients and the asking client's open
// sessions go on working. Besides "admin" there is "bo", without any
// permission scope.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"

#include "dornhall/server/svrremotecall.h"

#include "cmhash.h"
#include "cmtcpsocket.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using vktest::thrown;

namespace {

class RemoteCapsTest : public remotefixture::RemoteFixture<DbTest> {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startServer(backendService() + "MAXAPPSESSIONS = 3\nMAXOWNCONNECTIONS = 3\nMAXUSEROWNCONNECTIONS = 2\n",
                    "MAX_USER_APPLICATIONS = 2\nMAX_APPLICATIONS_PER_ADDRESS = 4\n");
        if (HasFatalFailure())
            return;
        // "bo" is stored through the server in-process.
        IServerTask local;
        local.p()->setApplication(main->ownApplication());
        local.p()->setServiceCtx(main->getServiceCtxByServiceName("svc"));
        auto admin = std::make_shared<FwSession>(nullptr, -1, "admin", "Secret-1", false);
        admin->setAutoCommitLocally(true);
        main->openSession_i(&local, admin);
        const std::string salt = "c2FsdC1vZi1ibw==";
        auto *ctx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
        FwSyncEntries users;
        users.add(
            new FwSyncEntry(nullptr, new FwUser(ctx, -30, "bo", sha256_base64("bo-pw" + salt), salt, true), 'N', 1));
        main->saveRoles_i(&local, admin, users);
        main->closeSession_i(&local, admin);
    }

    /// A connected client: its application, request object and service.
    struct Client {
        std::shared_ptr<FwApplication> app;
        IServerTask task;
        std::shared_ptr<IServiceCtx> ctx;
    };
    std::unique_ptr<Client> connect()
    {
        auto client = std::make_unique<Client>();
        client->app = application();
        client->task.connectApplication(client->app);
        client->ctx = client->task.getServiceCtx(client->app, "svc");
        return client;
    }
    /// Opens a session of `user` ("admin" or "bo") for `client`.
    static std::shared_ptr<FwSession> open(Client &client, bool autoCommit, const std::string &user = "admin")
    {
        auto session = std::make_shared<FwSession>(client.ctx, -1, user, user == "admin" ? "Secret-1" : user + "-pw",
                                                   false);
        client.task.openSession(session, autoCommit);
        return session;
    }
    /// A call that works on the database through `session`.
    static void work(Client &client, const std::shared_ptr<FwSession> &session)
    {
        client.task.readScopes(session, std::make_shared<FwScopeV>());
        client.task.commitSession(session);
    }
};

TEST_P(RemoteCapsTest, SessionsOfOneApplicationStopAtTheCap)
{
    auto first = connect();
    auto second = connect();
    std::vector<std::shared_ptr<FwSession>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(open(*first, /*autoCommit=*/true));

    const IException refused = thrown([&] { open(*first, /*autoCommit=*/true); });
    EXPECT_EQ(refused.type(), IEX_INTERNAL);
    EXPECT_EQ(refused.message(), "too many sessions of the application: 3");
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 3u);

    // The other application and the sessions held go on.
    auto other = open(*second, /*autoCommit=*/true);
    work(*second, other);
    for (const auto &session : held)
        work(*first, session);
    // A closed session makes room again.
    first->task.closeSession(held.back());
    held.back() = open(*first, /*autoCommit=*/true);
    work(*first, held.back());
}

TEST_P(RemoteCapsTest, OwnConnectionsOfTheServiceStopAtTheCap)
{
    if (GetParam() == DB_SQLITE)
        GTEST_SKIP() << "sessions on SQLite have no connection of their own";
    auto first = connect();
    auto second = connect();
    std::vector<std::shared_ptr<FwSession>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(open(*first, /*autoCommit=*/false));
    // One user holds two of the three at most, whichever application asks,
    // also by switching auto-commit off.
    for (Client *client : {first.get(), second.get()}) {
        const IException share = thrown([&] { open(*client, /*autoCommit=*/false); });
        EXPECT_EQ(share.type(), IEX_INTERNAL);
        EXPECT_EQ(share.message(), "too many own database connections of the user: 2");
    }
    auto switched = open(*second, /*autoCommit=*/true);
    EXPECT_EQ(thrown([&] { second->task.setSessionAutoCommit(switched, false); }).message(),
              "too many own database connections of the user: 2");
    second->task.closeSession(switched);

    // The last one goes to another user; then the service has none left.
    held.push_back(open(*second, /*autoCommit=*/false, "bo"));
    const IException refused = thrown([&] { open(*second, /*autoCommit=*/false, "bo"); });
    EXPECT_EQ(refused.type(), IEX_INTERNAL);
    EXPECT_EQ(refused.message(), "too many own database connections in use: 3");

    // A session on pooled connections still opens and works; so do the
    // sessions that hold the own connections.
    auto pooled = open(*second, /*autoCommit=*/true);
    work(*second, pooled);
    for (size_t i = 0; i < held.size(); ++i)
        work(i < 2 ? *first : *second, held[i]);
    // A closed session gives its connection back.
    first->task.closeSession(held.front());
    auto own = open(*second, /*autoCommit=*/false, "bo");
    work(*second, own);
}

TEST_P(RemoteCapsTest, OneUserHoldsItsShareOfTheApplications)
{
    // bo, without any right, signs in on two applications; a third is
    // refused, and the others' places stay free.
    std::vector<std::unique_ptr<Client>> bos;
    for (int i = 0; i < 3; ++i)
        bos.push_back(connect());
    auto first = open(*bos[0], /*autoCommit=*/true, "bo");
    auto again = open(*bos[0], /*autoCommit=*/true, "bo"); // the same application takes no more
    open(*bos[1], /*autoCommit=*/true, "bo");
    const IException refused = thrown([&] { open(*bos[2], /*autoCommit=*/true, "bo"); });
    EXPECT_EQ(refused.type(), IEX_INTERNAL);
    EXPECT_EQ(refused.message(), "too many applications of the user: 2");
    // Another user signs in on that application; a closed application of
    // bo's makes room for him again.
    auto admin = open(*bos[2], /*autoCommit=*/true);
    work(*bos[2], admin);
    bos[0]->task.closeSession(first);
    bos[0]->task.closeSession(again);
    work(*bos[2], open(*bos[2], /*autoCommit=*/true, "bo"));
}

TEST_P(RemoteCapsTest, OneAddressHoldsItsShareOfTheApplications)
{
    // Four applications of 127.0.0.1, signed in or not, fill its share.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(connect());
    work(*held[0], open(*held[0], /*autoCommit=*/true, "bo"));
    IServerTask fifthTask;
    auto fifth = application();
    const IException refused = thrown([&] { fifthTask.connectApplication(fifth); });
    EXPECT_EQ(refused.type(), IEX_INTERNAL);
    EXPECT_EQ(refused.message(), "Too many applications from 127.0.0.1");

    // Another address still connects.
    auto socket = CmTcpSocket::Create(true);
    socket->setLocalAddress("127.0.0.2");
    socket->connect("127.0.0.1", port);
    IServerTask raw;
    raw.p()->setIStream(socket);
    IVariant(static_cast<int>(SVR_CALL_CONNECT_APPLICATION)).serialize(socket);
    FwApplication("", "elsewhere", 0).serialize(&raw, /*digest=*/false);
    socket->flushData();
    EXPECT_EQ(IVariant::deserialize(socket).toInt(), 1);
    raw.p()->setIStream(nullptr);
    socket->close();

    // One going makes room.
    held.back()->task.disconnectApplication(held.back()->app);
    fifthTask.connectApplication(fifth);
    EXPECT_TRUE(fifth->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteCapsTest, servicefixture::serviceBackends(), backendName);

} // namespace
