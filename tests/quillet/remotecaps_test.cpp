// The per-service caps of a real server reached through the stub, on SQLite
// and PostgreSQL: open sessions of one application (MAXAPPSESSIONS) and own
// database connections of sessions without auto-commit (MAXOWNCONNECTIONS).
// A refusal reaches the client that asked, as the server's exception; the
// other clients and the asking client's open sessions go on working.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/scope/fwscopev.h"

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
        startServer(backendService() + "MAXAPPSESSIONS = 3\nMAXOWNCONNECTIONS = 2\n");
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
    /// Opens a session of "admin" for `client`.
    static std::shared_ptr<FwSession> open(Client &client, bool autoCommit)
    {
        auto session = std::make_shared<FwSession>(client.ctx, -1, "admin", "Secret-1", false);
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

    const IException refused = thrown([&] { open(*second, /*autoCommit=*/false); });
    EXPECT_EQ(refused.type(), IEX_INTERNAL);
    EXPECT_EQ(refused.message(), "too many own database connections in use: 2");

    // A session on pooled connections still opens and works; so do the
    // sessions that hold the own connections.
    auto pooled = open(*second, /*autoCommit=*/true);
    work(*second, pooled);
    for (const auto &session : held)
        work(*first, session);
    // A closed session gives its connection back.
    first->task.closeSession(held.back());
    auto own = open(*second, /*autoCommit=*/false);
    work(*second, own);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteCapsTest, servicefixture::serviceBackends(), backendName);

} // namespace
