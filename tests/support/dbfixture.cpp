/*
 * Gives each backend test a private database and removes it afterwards. SetUp takes the backend
 * from the test parameter and builds a TestDatabase, whose constructor creates the storage, for
 * the servers over a short-lived base connection, and derives the string that connect() opens
 * later. TearDown closes the test's own connection first; the destructor then reconnects through
 * the base string to drop what was made.
 */
#include "support/dbfixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

const char *envName(int dbType)
{
    return dbType == DB_POSTGRESQL ? "VK_TEST_PG" : "VK_TEST_MARIADB";
}

const char *skipName(int dbType)
{
    return dbType == DB_POSTGRESQL ? "VK_TEST_SKIP_PG" : "VK_TEST_SKIP_MARIADB";
}

/// A name no other test of any process uses at the same time.
std::string uniqueName()
{
    // The process id separates live processes and the counter separates calls within one, so
    // process 4711 yields vk_t4711_1, then vk_t4711_2. The counter has no lock, so calls must not
    // overlap.
    static int counter = 0;
    return "vk_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

LathweyPtr open(int dbType, const std::string &connectString)
{
    LathweyPtr db(LathweyFactory::instance()->getLathwey(dbType));
    db->connect("", "", connectString.c_str());
    return db;
}

} // namespace

std::vector<int> testBackends()
{
    return {DB_SQLITE, DB_POSTGRESQL, DB_MYSQL};
}

std::string backendName(const testing::TestParamInfo<int> &info)
{
    switch (info.param) {
    case DB_SQLITE:
        return "SQLite";
    case DB_POSTGRESQL:
        return "PostgreSQL";
    case DB_MYSQL:
        return "MySQL";
    default:
        return "Kind" + std::to_string(info.param);
    }
}

void execCommit(Lathwey *db, const std::string &sql)
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
    db->commit();
}

TestDatabase::TestDatabase(int dbType, const std::string &connectString)
    : m_dbType(dbType)
    , m_base(connectString)
    , m_name(uniqueName())
{
    switch (dbType) {
    case DB_SQLITE: {
        std::string dir = (std::filesystem::temp_directory_path() / "vk-lathwey-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so from here on dir holds the name of the
        // created directory.
        if (!mkdtemp(dir.data()))
            throw IException("cannot make a temporary directory");
        m_name = dir;
        m_connect = dir + "/test.db";
        break;
    }
    // A database of the name is left over from a process of the same id
    // that was killed: no live process uses it.
    case DB_POSTGRESQL: {
        LathweyPtr base = open(dbType, m_base);
        execCommit(base.get(), "DROP SCHEMA IF EXISTS " + m_name + " CASCADE");
        execCommit(base.get(), "CREATE SCHEMA " + m_name);
        // With search_path set for the whole session, unqualified table names resolve in the
        // private schema and tests need no prefix.
        m_connect = m_base + " options='-c search_path=" + m_name + "'";
        break;
    }
    case DB_MYSQL: {
        LathweyPtr base = open(dbType, m_base);
        execCommit(base.get(), "DROP DATABASE IF EXISTS " + m_name);
        execCommit(base.get(), "CREATE DATABASE " + m_name);
        m_connect = m_base + " dbname=" + m_name;
        break;
    }
    default:
        break;
    }
}

TestDatabase::~TestDatabase()
{
    try {
        if (m_dbType == DB_SQLITE)
            std::filesystem::remove_all(m_name);
        else if (m_dbType == DB_POSTGRESQL)
            execCommit(open(m_dbType, m_base).get(), "DROP SCHEMA " + m_name + " CASCADE");
        else if (m_dbType == DB_MYSQL)
            execCommit(open(m_dbType, m_base).get(), "DROP DATABASE " + m_name);
    } catch (const IException &e) {
        // An exception leaving a destructor would end the test program, so a failed drop is
        // recorded as a non-fatal test failure.
        ADD_FAILURE() << "cannot remove test database " << m_name << ": " << e.formatAll();
    }
}

LathweyPtr TestDatabase::connect() const
{
    return open(m_dbType, m_connect);
}

void DbTest::SetUp()
{
    const int dbType = GetParam();
    std::string connectString;
    if (dbType != DB_SQLITE) {
        const char *skip = std::getenv(skipName(dbType));
        // Only the exact value "1" skips; "0", "yes" or an empty value goes on to the connection
        // string check.
        if (skip && std::string(skip) == "1")
            GTEST_SKIP() << skipName(dbType) << "=1";
        const char *env = std::getenv(envName(dbType));
        ASSERT_TRUE(env && *env) << envName(dbType)
                                 << " is not set: run scripts/test, or set " << skipName(dbType)
                                 << "=1 to skip this database";
        connectString = env;
    }
    try {
        tdb = std::make_unique<TestDatabase>(dbType, connectString);
        db = tdb->connect();
    } catch (const IException &e) {
        FAIL() << e.formatAll();
    }
}

void DbTest::TearDown()
{
    // The connection must go before the database: an open transaction could hold locks that block
    // the DROP issued by the TestDatabase destructor. After a skip or a failed SetUp the pointers
    // may be null, which reset() accepts.
    db.reset();
    tdb.reset();
}

void DbTest::exec(const std::string &sql) const
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
}
