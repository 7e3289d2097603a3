// The service database: database kinds, the first start of an empty database,
// the id sequences and the connection pool.
#include "servicefixture.h"

#include "sommbase/sqlrolerows.h"
#include "sommbase/sqlsystemrows.h"

#include "cmfile.h"

#include <atomic>
#include <set>
#include <thread>

using namespace servicefixture;
using vktest::thrown;

namespace {

class ServiceDbStartTest : public ServiceDbTest {};
class ServiceDbSequenceTest : public ServiceDbTest {};
class ServiceDbPoolTest : public ServiceDbTest {};
/// What holds for one database kind only.
class ServiceDbSqliteTest : public ServiceDbTest {};
class ServiceDbPostgresTest : public ServiceDbTest {};

// --- Database kinds ------------------------------------------------------------------

TEST_P(ServiceDbSqliteTest, ReadsTheDatabaseKindInAnyLetterCase)
{
    struct Case {
        const char *dbType;
        const char *error; // the whole message; null: the kind is accepted
    };
    const Case cases[] = {
        {"sqlite3", "unknown dbtype: sqlite3"},
        {"", "unknown dbtype: "},
        {"postgres", "unknown dbtype: postgres"},
        // Accepted kinds without a server here fail only when connecting.
        {"ORACLE", nullptr},
        {"Oracle", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dbType);
        SvrServiceConfig cfg = config();
        cfg.dbType = c.dbType;
        const IException e = thrown([&] { SvrServiceDb(cfg, ctx.get(), &callback); });
        if (c.error) {
            EXPECT_EQ(vktest::exceptionText(e),
                      std::string("0|") + c.error + "|SvrServiceDb::SvrServiceDb|src/dornhall/svrservicedb|");
        } else {
            EXPECT_EQ(e.type(), lathweyError) << e.formatAll();
        }
    }
    EXPECT_EQ(callback.calls, 0);
}

TEST_P(ServiceDbSqliteTest, DatabaseLiesInTheDataDirectory)
{
    SvrServiceConfig cfg = config();
    cfg.dbType = "SQLITE";
    cfg.dbString = "data.db";
    start(cfg);
    EXPECT_TRUE(fileExists(ctx->dataDir() + "data.db"));
    EXPECT_TRUE(dirExists(ctx->dataDir() + "files/"));
    EXPECT_EQ(serviceDb->filesDir(), ctx->dataDir() + "files/");
    EXPECT_EQ(serviceDb->idleConnectionCount(), 1u);
}

// --- First start ----------------------------------------------------------------------

TEST_P(ServiceDbStartTest, FirstStartStoresAdministratorWithTheCallbacksPassword)
{
    start();
    EXPECT_EQ(callback.calls, 1);
    ASSERT_NE(serviceDb->sqlInfo(), nullptr);
    EXPECT_EQ(serviceDb->sqlInfo()->user_schema_version, 1);

    LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
    std::vector<SqlUser> users;
    SqlUser(db.get()).selectAll(users);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].user_id, 1);
    EXPECT_EQ(users[0].name, "admin");
    EXPECT_EQ(users[0].password_salt.size(), 24u);
    EXPECT_EQ(users[0].password, sha256_base64("Secret-1" + users[0].password_salt));
    std::vector<SqlGroup> groups;
    SqlGroup(db.get()).selectAll(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].group_id, 2);
    EXPECT_EQ(groups[0].name, "adminGroup");
    EXPECT_EQ(groups[0].owner_group_id_ind, -1);
    db.reset();

    // A second start on the same database asks nothing and changes nothing.
    serviceDb.reset();
    PasswordCallback second("other");
    serviceDb = std::make_unique<SvrServiceDb>(config(), ctx.get(), &second);
    EXPECT_EQ(second.calls, 0);
    db = serviceDb->createConnection("", "", config().dbString.c_str());
    users.clear();
    SqlUser(db.get()).selectAll(users);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].password, sha256_base64("Secret-1" + users[0].password_salt));
}

TEST_P(ServiceDbStartTest, EmptyDatabaseWithoutCallbackFailsTheStart)
{
    // Nobody could give the administrator a password: the start is refused
    // before anything is stored, and a later start with a callback is still
    // the first one.
    const IException e = thrown([&] { SvrServiceDb(config(), ctx.get(), nullptr); });
    EXPECT_EQ(vktest::exceptionText(e),
              "3|The database of service \"" + ctx->serviceName() +
                  "\" is not initialised; its first start needs a start-up callback that sets the administrator's "
                  "password|SvrServiceDb::initDatabase|src/dornhall/svrservicedb|")
        << e.formatAll();
    start();
    EXPECT_EQ(callback.calls, 1);
}

// --- Sequences -------------------------------------------------------------------------

TEST_P(ServiceDbSequenceTest, DrawsOneThenTwoAndGoesOnAfterAFailedDraw)
{
    start();
    Lathwey *db = serviceDb->acquireConnection();
    EXPECT_EQ(serviceDb->getNextSequenceId(db, 13), 1);
    EXPECT_EQ(serviceDb->getNextSequenceId(db, 13), 2);
    EXPECT_EQ(serviceDb->getNextSequenceId(db, 8), 3); // after admin 1 and adminGroup 2

    const IException missing = thrown([&] { serviceDb->getNextSequenceId(db, 15); });
    EXPECT_EQ(vktest::exceptionText(missing), "3||SvrServiceDb::getNextSequenceId|src/dornhall/svrservicedb|");
    ASSERT_NE(missing.other(), nullptr);
    EXPECT_EQ(missing.other()->message(), "sequence not exists");
    db->commit();
    serviceDb->releaseConnection(db);

    // A draw the database refuses: the table is gone for a moment.
    LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
    execCommit(outside.get(), "ALTER TABLE tb_sequence RENAME TO tb_sequence_away");
    db = serviceDb->acquireConnection();
    const IException refused = thrown([&] { serviceDb->getNextSequenceId(db, 13); });
    EXPECT_EQ(refused.type(), IEX_DATABASE);
    ASSERT_NE(refused.other(), nullptr);
    EXPECT_EQ(refused.other()->type(), lathweyError);
    serviceDb->releaseConnection(db);
    execCommit(outside.get(), "ALTER TABLE tb_sequence_away RENAME TO tb_sequence");

    // Every pooled connection, the one of the failed draw included, draws on.
    for (int64_t expected = 3; expected <= 14; ++expected) {
        db = serviceDb->acquireConnection();
        EXPECT_EQ(serviceDb->getNextSequenceId(db, 13), expected);
        db->commit();
        serviceDb->releaseConnection(db);
    }
}

TEST_P(ServiceDbSequenceTest, DrawsBlocksOfConsecutiveIds)
{
    start();
    struct Case {
        int64_t count;
        int64_t first; // the first id of the block
    };
    // Drawn one after the other: every block starts behind the one before.
    const Case cases[] = {{1, 1}, {5, 2}, {1, 7}, {1000, 8}, {2, 1008}};
    Lathwey *db = serviceDb->acquireConnection();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(serviceDb->getNextSequenceId(db, 13, c.count), c.first);
    }
    db->commit();
    serviceDb->releaseConnection(db);
    LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
    EXPECT_EQ(selectNumber(outside.get(), "SELECT value FROM tb_sequence WHERE sequence_id = 13"), 1009);
}

TEST_P(ServiceDbSequenceTest, DrawOutsideSqliteIsCommittedWhateverTheCallerDoes)
{
    start();
    Lathwey *db = serviceDb->acquireConnection();
    EXPECT_EQ(serviceDb->getNextSequenceId(db, 5), 1);
    db->rollback();
    serviceDb->releaseConnection(db);
    LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
    EXPECT_EQ(selectNumber(outside.get(), "SELECT value FROM tb_sequence WHERE sequence_id = 5"),
              isSqlite() ? 0 : 1);
}

// --- Pool -----------------------------------------------------------------------------------

TEST_P(ServiceDbPostgresTest, ParallelRequestsOpenConnectionsAndTenStayIdle)
{
    SvrServiceConfig cfg = config();
    cfg.maxConnectionsInUse = 11;
    start(cfg);
    EXPECT_EQ(serviceDb->idleConnectionCount(), 10u);
    std::set<Lathwey *> inUse;
    for (int i = 0; i < 11; ++i)
        inUse.insert(serviceDb->acquireConnection());
    EXPECT_EQ(inUse.size(), 11u);
    EXPECT_EQ(serviceDb->idleConnectionCount(), 0u);

    const IException e = thrown([&] { serviceDb->acquireConnection(); });
    EXPECT_EQ(vktest::exceptionText(e),
              "0|too many database connections in use: 11|SvrServiceDb::acquireConnection|src/dornhall/svrservicedb|");

    for (Lathwey *db : inUse)
        serviceDb->releaseConnection(db);
    EXPECT_EQ(serviceDb->idleConnectionCount(), 10u);
    Lathwey *again = serviceDb->acquireConnection();
    EXPECT_EQ(inUse.count(again), 1u);
    serviceDb->releaseConnection(again);
}

TEST_P(ServiceDbPoolTest, ReturnedConnectionIsRolledBack)
{
    start();
    Lathwey *first = serviceDb->acquireConnection();
    execCommit(first, "UPDATE tb_sequence SET value = 0 WHERE sequence_id = 13");
    DbStmtPtr(first->createStmt("UPDATE tb_sequence SET value = 500 WHERE sequence_id = 13"))->execute();
    serviceDb->releaseConnection(first);

    // Take connections until the same one comes back, then look through it.
    std::vector<Lathwey *> taken;
    Lathwey *db = nullptr;
    while (db != first && taken.size() < 11) {
        db = serviceDb->acquireConnection();
        taken.push_back(db);
        if (isSqlite())
            break;
    }
    ASSERT_EQ(db, first);
    EXPECT_EQ(selectNumber(db, "SELECT value FROM tb_sequence WHERE sequence_id = 13"), 0);
    for (Lathwey *t : taken)
        serviceDb->releaseConnection(t);
}

TEST_P(ServiceDbSqliteTest, RequestWaitsForTheConnection)
{
    start();
    Lathwey *first = serviceDb->acquireConnection();
    std::atomic<bool> released{false};
    Lathwey *second = nullptr;
    bool releasedBefore = false;
    std::thread other([&] {
        second = serviceDb->acquireConnection();
        releasedBefore = released.load();
        serviceDb->releaseConnection(second);
    });
    released = true;
    serviceDb->releaseConnection(first);
    other.join();
    EXPECT_TRUE(releasedBefore);
    EXPECT_EQ(second, first);
}

// A call that only reads takes a reader connection of its own: it reads
// the last commit while the connection that writes holds uncommitted work,
// it cannot write, and no more readers are open than the limit, a further
// read waiting for one to come back. Without readers, reads take the
// connection that writes again.
TEST_P(ServiceDbSqliteTest, ReadsTakeReadOnlyReadersUpToTheLimit)
{
    start();
    const SvrSession record = serviceDb->getSvrSession(signIn("carol", "carol-pw"));
    const char *const value = "SELECT value FROM tb_sequence WHERE sequence_id = 13";
    SvrCallConnection write(*serviceDb, record);
    execCommit(write.db(), "UPDATE tb_sequence SET value = 7 WHERE sequence_id = 13");
    DbStmtPtr(write.db()->createStmt("UPDATE tb_sequence SET value = 500 WHERE sequence_id = 13"))->execute();
    EXPECT_FALSE(write.reader());
    Lathwey *const writer = write.db();

    std::vector<SvrCallConnection> reads;
    for (size_t i = 0; i < SvrServiceDb::DEFAULT_MAX_READERS; ++i) {
        reads.emplace_back(*serviceDb, record, SvrCallUse::Read);
        ASSERT_TRUE(reads.back().reader());
        EXPECT_NE(reads.back().db(), write.db());
        EXPECT_EQ(selectNumber(reads.back().db(), value), 7);
    }
    EXPECT_EQ(serviceDb->readerCount(), SvrServiceDb::DEFAULT_MAX_READERS);
    const IException refused = thrown([&] {
        DbStmtPtr(reads[0].db()->createStmt("UPDATE tb_sequence SET value = 9 WHERE sequence_id = 13"))->execute();
    });
    EXPECT_NE(refused.formatAll().find("readonly database"), std::string::npos) << refused.formatAll();

    // One more read waits until a reader comes back, and gets that one.
    std::atomic<bool> released{false};
    Lathwey *taken = nullptr;
    bool releasedBefore = false;
    std::thread other([&] {
        SvrCallConnection read(*serviceDb, record, SvrCallUse::Read);
        releasedBefore = released.load();
        taken = read.db();
    });
    Lathwey *const givenBack = reads.back().db();
    released = true;
    reads.back().release();
    other.join();
    EXPECT_TRUE(releasedBefore);
    EXPECT_EQ(taken, givenBack);
    EXPECT_EQ(serviceDb->readerCount(), SvrServiceDb::DEFAULT_MAX_READERS);

    // Idle readers are taken most recently used first (their page caches
    // hold what the last reads read), and keep the larger page cache.
    Lathwey *const lastBack = reads.front().db();
    reads[1].release();
    reads.front().release();
    {
        SvrCallConnection read(*serviceDb, record, SvrCallUse::Read);
        EXPECT_EQ(read.db(), lastBack);
        EXPECT_EQ(selectNumber(read.db(), "PRAGMA cache_size"),
                  -static_cast<int64_t>(SvrServiceDb::READER_CACHE_KIB));
    }

    write.db()->commit();
    reads.clear();
    write.release();
    serviceDb->setMaxReaders(0);
    EXPECT_EQ(serviceDb->readerCount(), 0u);
    SvrCallConnection read(*serviceDb, record, SvrCallUse::Read);
    EXPECT_FALSE(read.reader());
    EXPECT_EQ(read.db(), writer);
    EXPECT_EQ(selectNumber(read.db(), value), 500);
}

// Of the idle readers, a read takes the one whose page cache holds the
// most, so that a deep read after a few small concurrent ones does not grow
// the cache of a reader that merely came back last.
TEST_P(ServiceDbSqliteTest, ReadsTakeTheIdleReaderWithTheLargestPageCache)
{
    start();
    const SvrSession record = serviceDb->getSvrSession(signIn("carol", "carol-pw"));
    {
        SvrCallConnection write(*serviceDb, record);
        execCommit(write.db(), "CREATE TABLE tb_pages (id INTEGER PRIMARY KEY, filler BLOB)");
        execCommit(write.db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                               "INSERT INTO tb_pages SELECT i, zeroblob(400) FROM n");
    }
    SvrCallConnection deep(*serviceDb, record, SvrCallUse::Read);
    SvrCallConnection small(*serviceDb, record, SvrCallUse::Read);
    ASSERT_TRUE(deep.reader() && small.reader());
    EXPECT_EQ(selectNumber(deep.db(), "SELECT SUM(LENGTH(filler)) FROM tb_pages"), 800000);
    EXPECT_EQ(selectNumber(small.db(), "SELECT value FROM tb_sequence WHERE sequence_id = 13"), 0);
    Lathwey *const deepDb = deep.db();
    ASSERT_GT(deepDb->pageCacheBytes(), small.db()->pageCacheBytes());
    deep.release();
    small.release(); // the most recently used, with the smaller cache

    SvrCallConnection next(*serviceDb, record, SvrCallUse::Read);
    EXPECT_EQ(next.db(), deepDb);
}

// A session that keeps its work open on a connection of its own reads on
// that connection: its reads see what it wrote and did not commit yet.
TEST_P(ServiceDbPostgresTest, ReadsOfASessionWithItsOwnTransactionSeeItsWork)
{
    start();
    const SvrSession record = serviceDb->getSvrSession(signIn("carol", "carol-pw", "app-1", /*autoCommit=*/false));
    {
        SvrCallConnection write(*serviceDb, record);
        DbStmtPtr(write.db()->createStmt("UPDATE tb_sequence SET value = 500 WHERE sequence_id = 13"))->execute();
    }
    SvrCallConnection read(*serviceDb, record, SvrCallUse::Read);
    EXPECT_FALSE(read.pooled());
    EXPECT_EQ(selectNumber(read.db(), "SELECT value FROM tb_sequence WHERE sequence_id = 13"), 500);
    read.db()->rollback();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceDbStartTest, serviceBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDbSequenceTest, serviceBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDbPoolTest, serviceBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDbSqliteTest, testing::Values(DB_SQLITE), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDbPostgresTest, testing::Values(DB_POSTGRESQL), backendName);

} // namespace
