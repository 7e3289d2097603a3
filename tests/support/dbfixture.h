// Database fixtures of the lathwey and sommbase tests: one suite runs on every
// backend, each test in a private database of its own.
//
// SQLite needs nothing. PostgreSQL and MySQL are reached through connection
// strings in the environment, which scripts/test sets from the throwaway
// servers of scripts/dbservers:
//   VK_TEST_PG       a libpq connection string
//   VK_TEST_MARIADB  "socket=... user=... dbname=..." (see MariaDbLathwey)
// A backend whose variable is missing makes its tests fail, unless
// VK_TEST_SKIP_PG=1 or VK_TEST_SKIP_MARIADB=1 skips it explicitly.
#pragma once

#include "lathwey/lathwey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/// The database kinds every suite runs on: SQLite, PostgreSQL, MySQL.
std::vector<int> testBackends();
/// The test name suffix of a kind: "SQLite", "PostgreSQL", "MySQL".
std::string backendName(const testing::TestParamInfo<int> &info);

/// A private database for one test: a file in a temporary directory for
/// SQLite, a schema on PostgreSQL, a database on MySQL. Removed with the
/// object.
class TestDatabase {
public:
    /// Throws IException when the server cannot be reached.
    TestDatabase(int dbType, const std::string &connectString);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    /// A new connection to the private database.
    LathweyPtr connect() const;
    /// The connection string of the private database (SQLite: the file's path).
    const std::string &connectString() const { return m_connect; }

private:
    int m_dbType;
    std::string m_base;    ///< the environment's connection string
    std::string m_name;    ///< schema or database name; SQLite: directory
    std::string m_connect; ///< connection string of the private database
};

/// Runs one statement and commits.
void execCommit(Lathwey *db, const std::string &sql);

/// The base fixture of suites that run on every backend: skips or fails as the
/// environment says, then gives a private database and one open connection.
class DbTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs one statement on `db` without committing.
    void exec(const std::string &sql) const;

    std::unique_ptr<TestDatabase> tdb;
    LathweyPtr db;
};
