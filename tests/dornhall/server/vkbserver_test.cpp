// The stand-alone server program: its exit status and message when it cannot
// start, and its clean stop on SIGTERM.
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

/// vkbserver run with `args`, its three standard streams on pipes.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string> &args)
    {
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char *> argv{const_cast<char *>(VK_VKBSERVER)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, VK_VKBSERVER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ~ServerProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait();
        }
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0)
                close(fd);
    }

    /// Writes `text` to the program's standard input and closes it.
    void input(const std::string &text)
    {
        EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(m_in);
        m_in = -1;
    }
    /// The next line of standard output without its newline; empty at the end.
    std::string outputLine()
    {
        std::string line;
        char c;
        while (read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    /// Everything the program writes to standard error until it closes it.
    std::string errors()
    {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(m_err, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    /// Waits for the end; the exit status, or -1 when a signal ended it.
    int wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) { kill(m_pid, number); }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
};

class VkbServerTest : public testing::Test {
protected:
    /// A configuration with data below the test's directory and `rest`
    /// appended.
    std::string config(const std::string &rest) const
    {
        return dir.write("vkb_server.ini", "DATAROOT = " + dir.path() + "data\n" + rest);
    }
    static std::string sqliteService() { return "[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n"; }
    /// Plain TCP on the loopback address only, as tests listen.
    static std::string loopback() { return "USE_SSL = no\nLISTEN_ADDRESS = 127.0.0.1\n"; }

    vktest::TempDir dir;
};

TEST_F(VkbServerTest, StartFailuresEndWithStatusOneAndTheReason)
{
    struct Case {
        const char *name;
        std::string configText; // empty: the file does not exist
        const char *input;
        const char *reason;
    };
    const Case cases[] = {
        {"TLS value in capitals", "USE_SSL = YES\n", "", "USE_SSL unknown value: YES"},
        {"unknown service key", "[svc]\nDBTYPE = sqlite\nCOLOUR = blue\n", "",
         "vkb_server.ini: unknown service key: COLOUR"},
        {"missing file", "", "", "nowhere.ini"},
        {"new database without administrator password", sqliteService(), "",
         "no administrator password given for a new service database"},
        {"port above the range", "SERVERPORT = 70000\n", "", "SERVERPORT invalid value: 70000"},
        {"port not a number", "SERVERPORT = abc\n", "", "SERVERPORT invalid value: abc"},
        {"application cap in words", "MAX_APPLICATIONS = ten\n", "", "MAX_APPLICATIONS invalid value: ten"},
        {"time-out in words", "APPLICATION_TIMEOUT_SEC = sixty\n", "", "APPLICATION_TIMEOUT_SEC invalid value: sixty"},
        {"own connections in words", "[svc]\nDBTYPE = sqlite\nMAXOWNCONNECTIONS = all\n", "",
         "MAXOWNCONNECTIONS invalid value: all"},
        {"unknown server key", "SERVERPROT = 4000\n", "", "vkb_server.ini: unknown server key: SERVERPROT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.configText.empty() ? dir / "nowhere.ini" : config(c.configText);
        ServerProcess server({path});
        server.input(c.input);
        EXPECT_EQ(server.outputLine(), "");
        const std::string errors = server.errors();
        EXPECT_EQ(server.wait(), 1);
        EXPECT_EQ(errors.rfind("vkbserver: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        // A refused start leaves no database behind for the next one.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir / "data", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            EXPECT_FALSE(it->is_regular_file()) << it->path();
    }
}

TEST_F(VkbServerTest, WrongUsageEndsWithStatusTwo)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{"a.ini", "b.ini"}, {"--help"}}) {
        ServerProcess server(args);
        EXPECT_NE(server.errors().find("usage: vkbserver [CONFIGFILE]"), std::string::npos);
        EXPECT_EQ(server.wait(), 2);
    }
}

TEST_F(VkbServerTest, PortInUseIsAListenFailure)
{
    // A loopback socket holds the port the configuration names.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);

    ServerProcess server(
        {config("SERVERPORT = " + std::to_string(ntohs(address.sin_port)) + "\n" + loopback() + sqliteService())});
    server.input("Secret-1\n");
    EXPECT_EQ(server.outputLine(), "");
    const std::string errors = server.errors();
    EXPECT_EQ(server.wait(), 1);
    // The main log may report the failure first; the program's own line follows.
    EXPECT_NE(errors.find("vkbserver: Cannot listen on 127.0.0.1:"), std::string::npos) << errors;
    close(holder);
}

TEST_F(VkbServerTest, SigtermStopsAServingServerCleanly)
{
    ServerProcess server({config("SERVERPORT = 0\n" + loopback() + sqliteService())});
    server.input("Secret-1\n");
    // The accept thread announces itself on a line of its own, before or
    // after the program's line.
    std::string ready = server.outputLine();
    while (ready == "Server Ready...")
        ready = server.outputLine();
    if (ready.empty()) {
        const std::string errors = server.errors();
        FAIL() << "status " << server.wait() << ": " << errors;
    }
    ASSERT_EQ(ready.rfind("vkbserver: serving on port ", 0), 0u) << ready;
    // The line names the port the system chose, and the server takes
    // connections on it.
    const int port = std::atoi(ready.c_str() + std::strlen("vkbserver: serving on port "));
    ASSERT_GT(port, 0) << ready;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(client);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(VkbServerTest, SecondServerOnTheSameDataDirectoryIsRefused)
{
    const std::string path = config("SERVERPORT = 0\n" + loopback() + sqliteService());
    ServerProcess first({path});
    first.input("Secret-1\n");
    std::string ready = first.outputLine();
    while (ready == "Server Ready...")
        ready = first.outputLine();
    ASSERT_EQ(ready.rfind("vkbserver: serving on port ", 0), 0u) << ready << first.errors();

    // The second one asks for nothing and leaves the first one's files alone.
    ServerProcess second({path});
    second.input("");
    EXPECT_EQ(second.outputLine(), "");
    const std::string errors = second.errors();
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(errors, "vkbserver: the service's data directory " + dir.path() +
                          "data/svc/ is in use by another program started with the same configuration file "
                          "(VelkarisTQ, vkbserver, vkbadmin or vkbseed); close that program first, then start "
                          "vkbserver again\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "data/svc/svc.db"));

    // The first one still serves and ends cleanly; then the directory is free.
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    ServerProcess third({path});
    third.input("");
    ready = third.outputLine();
    while (ready == "Server Ready...")
        ready = third.outputLine();
    EXPECT_EQ(ready.rfind("vkbserver: serving on port ", 0), 0u) << ready;
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(), 0);
}

} // namespace
