// The stub's deadline for a silent server: a stand-alone server stopped
// (SIGSTOP) while a client is signed in, and a server that takes a request
// and never answers. The client's call ends after the configured time with
// "The server did not answer within N s" instead of waiting for ever, and
// goes on once the server answers again.
#include "quillet/stubmain.h"

#include "support/testsupport.h"
#include "support/testtls.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"

#include "cmconfigfile.h"
#include "cmtcpsocket.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

extern char **environ;

using vktest::thrown;

namespace {

/// Whether every thread of process `pid` is stopped: kill() only queues
/// SIGSTOP, and a thread of the server that is running may still take a
/// connection before it stops.
bool allThreadsStopped(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return false;
    bool stopped = true;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ...": the state follows the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'T' && line[close + 2] != 't'))
            stopped = false;
    }
    closedir(dir);
    return stopped;
}

/// The stub with the process configuration `config` and the test CA's
/// client context; both are put back at the end.
class StubDeadlineTest : public testing::Test {
protected:
    void configure(const std::string &config)
    {
        CmConfigFile::instance().loadConfigText(config);
        stub = StubMain::instance();
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
    }
    void TearDown() override
    {
        CmTcpSocket::setDefaultClientContext(nullptr);
        CmConfigFile::instance().clear();
    }
    std::shared_ptr<FwApplication> application(int port) const
    {
        auto app = FwApplication::Create("127.0.0.1", port);
        app->setIsRemote(true);
        app->setSvrInterface(stub);
        return app;
    }

    vktest::TempDir dir;
    vktest::TestCa ca;
    StubMain *stub = nullptr;
};

/// vkbserver on 127.0.0.1 over TLS with one new SQLite service "svc"
/// (administrator password "Secret-1"); killed at the end.
class ServerProcess {
public:
    ServerProcess(const std::string &config)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        char *argv[] = {const_cast<char *>(VK_VKBSERVER), const_cast<char *>(config.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&pid, VK_VKBSERVER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        EXPECT_EQ(write(in[1], "Secret-1\n", 9), 9);
        close(in[1]);
        m_out = out[0];
    }
    ~ServerProcess()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(m_out);
    }
    /// The port of the line "vkbserver: serving on port N"; 0 when the
    /// program ended without it.
    int servingPort()
    {
        const std::string prefix = "vkbserver: serving on port ";
        std::string line;
        char c;
        while (read(m_out, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind(prefix, 0) == 0)
                return std::stoi(line.substr(prefix.size()));
            line.clear();
        }
        return 0;
    }

    pid_t pid = -1;

private:
    int m_out = -1;
};

TEST_F(StubDeadlineTest, AStoppedServerIsReportedAfterTheConfiguredTime)
{
    const auto files = ca.issueServer("server", "IP:127.0.0.1");
    ServerProcess server(dir.write("vkb_server.ini", "SSL_CERTFILE = " + files.certFile + "\nSSL_KEYFILE = " +
                                                         files.keyFile + "\nLISTEN_ADDRESS = 127.0.0.1\nSERVERPORT = 0\n"
                                                         "DATAROOT = " + dir.path() + "data\n\n[svc]\n"
                                                         "DBTYPE = sqlite\nDBSTRING = svc.db\n"));
    const int port = server.servingPort();
    ASSERT_GT(port, 0);
    configure("CLIENT_TIMEOUT_SEC = 1\n");

    IServerTask task;
    auto app = application(port);
    task.connectApplication(app);
    auto session = std::make_shared<FwSession>(task.getServiceCtx(app, "svc"), -1, "admin", "Secret-1", false);
    task.openSession(session, true);

    ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
    for (int i = 0; i < 1000 && !allThreadsStopped(server.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(allThreadsStopped(server.pid));
    // Each call opens a connection: the system takes it, the stopped
    // server never answers the TLS handshake.
    const IException silent = thrown([&] { task.commitSession(session); });
    EXPECT_EQ(silent.message(), "The server did not answer within 1 s") << silent.formatAll();
    EXPECT_EQ(silent.type(), IEX_CONNECT) << silent.formatAll();
    EXPECT_FALSE(app->isConnected());

    ASSERT_EQ(kill(server.pid, SIGCONT), 0);
    task.connectApplication(app);
    EXPECT_TRUE(app->isConnected());
}

TEST_F(StubDeadlineTest, AServerThatTakesTheRequestAndNeverAnswersIsReported)
{
    configure("CLIENT_TIMEOUT_SEC = 2\n");
    const auto files = ca.issueServer("server", "IP:127.0.0.1");
    CmTcpSocket::startup(/*server=*/true, /*tls=*/true);
    auto listener = CmTcpSocket::Create(/*tls=*/true);
    listener->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", false}));
    listener->listen(0, "127.0.0.1");
    // Reads the request and says nothing until the client goes away.
    std::thread silent([&] {
        try {
            std::unique_ptr<CmTcpSocket> peer = listener->accept();
            peer->setTimeout(std::chrono::seconds(60));
            char buffer[256];
            while (peer->readSome(buffer, sizeof buffer) > 0) {
            }
        } catch (const IException &) {
            // The client closed the connection.
        }
    });

    IServerTask task;
    auto app = application(listener->localPort());
    const IException late = thrown([&] { task.connectApplication(app); });
    EXPECT_EQ(late.message(), "The server did not answer within 2 s") << late.formatAll();
    EXPECT_EQ(late.type(), IEX_CONNECTION) << late.formatAll();
    ASSERT_NE(late.other(), nullptr);
    silent.join();
    listener->shutdown();
    listener->close();
    CmTcpSocket::cleanup(/*tls=*/true);
}

TEST_F(StubDeadlineTest, TheDeadlineIsConfiguredInSeconds)
{
    struct Case {
        const char *config;
        int seconds; // 0: refused
    };
    const Case cases[] = {
        {"", 900}, {"CLIENT_TIMEOUT_SEC = 5\n", 5}, {"CLIENT_TIMEOUT_SEC = 86400\n", 86400},
        {"CLIENT_TIMEOUT_SEC = 0\n", 0}, {"CLIENT_TIMEOUT_SEC = 86401\n", 0}, {"CLIENT_TIMEOUT_SEC = 5s\n", 0},
        {"CLIENT_TIMEOUT_SEC = -1\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        CmConfigFile::instance().loadConfigText(c.config);
        if (c.seconds > 0) {
            EXPECT_EQ(StubMain::answerTimeoutSec(), c.seconds);
            continue;
        }
        const IException refused = thrown([] { StubMain::answerTimeoutSec(); });
        EXPECT_EQ(refused.message().rfind("CLIENT_TIMEOUT_SEC invalid value: ", 0), 0u) << refused.message();
    }
}

} // namespace
