// A throwaway database server of one test's own, for tests that restart or
// stop it: scripts/dbservers run under a temporary directory of the test, with
// only the asked kind started. The servers of the other tests are never
// touched. Starting takes seconds (MariaDB up to about twenty).
//
// The including file is compiled with VK_DBSERVERS, the path of
// scripts/dbservers.
#pragma once

#include "support/testsupport.h"

#include "lathwey/lathwey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vktest {

/// One PostgreSQL or MariaDB server under a scratch directory; stopped and
/// removed with the object. Owner thread only.
class PrivateDbServer {
public:
    /// Starts a server of `dbType` (DB_POSTGRESQL or DB_MYSQL). On failure
    /// connectString() stays empty and the failure is reported to the test.
    explicit PrivateDbServer(int dbType)
    {
        const bool pg = dbType == DB_POSTGRESQL;
        const std::string command = std::string("env -u VK_TEST_PG -u VK_TEST_MARIADB ") +
                                    (pg ? "VK_TEST_SKIP_MARIADB=1" : "VK_TEST_SKIP_PG=1") + " sh " + VK_DBSERVERS +
                                    " start " + m_dir.path() + "servers 2>&1";
        // The PostgreSQL server runs as its own user, which must reach the
        // directory.
        std::filesystem::create_directory(m_dir.path() + "servers");
        std::filesystem::permissions(m_dir.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
        std::string output;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            pclose(pipe);
        }
        const std::string key = pg ? "VK_TEST_PG='" : "VK_TEST_MARIADB='";
        const size_t begin = output.find(key);
        const size_t end = begin == std::string::npos ? begin : output.find('\'', begin + key.size());
        if (end == std::string::npos) {
            ADD_FAILURE() << "private database server did not start: " << output;
            return;
        }
        m_connect = output.substr(begin + key.size(), end - begin - key.size());
    }
    ~PrivateDbServer() { run("stop"); }
    PrivateDbServer(const PrivateDbServer &) = delete;
    PrivateDbServer &operator=(const PrivateDbServer &) = delete;

    /// The connection string of the server's database; empty when it did not
    /// start.
    const std::string &connectString() const { return m_connect; }
    /// Stops the server and starts it again on the same data: every open
    /// connection is cut. True when it answers again.
    bool restart() { return run("restart") == 0; }

private:
    int run(const std::string &action) const
    {
        return std::system(("sh " + std::string(VK_DBSERVERS) + " " + action + " " + m_dir.path() + "servers" +
                            " >/dev/null 2>&1")
                               .c_str());
    }

    TempDir m_dir;
    std::string m_connect;
};

} // namespace vktest
