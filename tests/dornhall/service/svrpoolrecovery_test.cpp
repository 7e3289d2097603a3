// The service database across a restart of its database server, on a private
// PostgreSQL and MariaDB server of the test: pooled connections cut by the
// restart are dropped and replaced, a connection handed out meanwhile is not
// taken back, and a session whose own connection was cut gets a clear error
// until its rollback, after which it goes on.
#include "dornhall/service/servicefixture.h"

#include "support/privatedbserver.h"

using servicefixture::selectNumber;
using vktest::thrown;

namespace {

class PoolRecoveryTest : public servicefixture::ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server = std::make_unique<vktest::PrivateDbServer>(GetParam());
        ASSERT_FALSE(server->connectString().empty());
        SvrServiceConfig c;
        c.dbType = GetParam() == DB_POSTGRESQL ? "postgresql" : "mysql";
        c.dbString = server->connectString();
        start(c);
    }
    void TearDown() override
    {
        serviceDb.reset();
        server.reset();
        ServiceDbTest::TearDown();
    }

    /// Whether a read on a pooled connection works.
    bool pooledReadWorks()
    {
        Lathwey *db = serviceDb->acquireConnection();
        bool works = true;
        try {
            DbStmtPtr stmt(db->createStmt("SELECT COUNT(*) FROM TB_SEQUENCE"));
            int64_t count = 0;
            stmt->defineColumn(&count, IV_INT64, sizeof count, 1, nullptr);
            stmt->execute();
            works = stmt->fetch() && count > 0;
        } catch (const IException &) {
            works = false;
        }
        serviceDb->releaseConnection(db);
        return works;
    }

    std::unique_ptr<vktest::PrivateDbServer> server;
};

TEST_P(PoolRecoveryTest, PooledConnectionsAreReplacedAfterARestart)
{
    ASSERT_TRUE(pooledReadWorks());
    ASSERT_GE(serviceDb->idleConnectionCount(), 2u);
    // One connection is handed out, inside a transaction, when the server
    // goes down.
    Lathwey *held = serviceDb->acquireConnection();
    selectNumber(held, "SELECT COUNT(*) FROM TB_SEQUENCE");

    ASSERT_TRUE(server->restart());

    EXPECT_TRUE(held->connectionLost());
    EXPECT_EQ(thrown([&] { held->rollback(); }).type(), lathweyError);
    serviceDb->releaseConnection(held);

    // Every idle connection was cut: none of them fails a request.
    int failed = 0;
    for (int i = 0; i < 30; ++i)
        failed += pooledReadWorks() ? 0 : 1;
    EXPECT_EQ(failed, 0);
    EXPECT_LE(serviceDb->idleConnectionCount(), SvrServiceDb::MAX_IDLE_CONNECTIONS);
    EXPECT_GE(serviceDb->idleConnectionCount(), 1u);
}

TEST_P(PoolRecoveryTest, SessionGoesOnAfterTheRollbackOfItsLostConnection)
{
    auto session = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    const SvrSession record = serviceDb->getSvrSession(session);
    {
        SvrCallConnection call(*serviceDb, record);
        selectNumber(call.db(), "SELECT COUNT(*) FROM TB_SEQUENCE");
    }
    ASSERT_TRUE(server->restart());

    // The session's work is lost: a clear error on every call, the commit
    // included, until the session rolls back.
    const char *lost = "database connection of the session lost: roll the session back to go on";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const IException e = thrown([&] { SvrCallConnection call(*serviceDb, record); });
        EXPECT_EQ(e.type(), IEX_DATABASE);
        EXPECT_EQ(e.message(), lost);
    }
    EXPECT_EQ(thrown([&] { serviceDb->commitSession(session); }).message(), lost);

    serviceDb->rollbackSession(session);
    {
        SvrCallConnection call(*serviceDb, record);
        EXPECT_GT(selectNumber(call.db(), "SELECT COUNT(*) FROM TB_SEQUENCE"), 0);
    }
    serviceDb->commitSession(session);
    serviceDb->rollbackSession(session);
    // Other sessions never saw the lost connection.
    EXPECT_TRUE(pooledReadWorks());
}

INSTANTIATE_TEST_SUITE_P(Backends, PoolRecoveryTest, testing::Values(DB_POSTGRESQL, DB_MYSQL), backendName);

} // namespace
