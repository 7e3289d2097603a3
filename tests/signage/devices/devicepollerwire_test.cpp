// The device page's poller against the stand-alone server on loopback over
// TLS: the server is stopped and started again while the page polls, and a
// second client adds a device.
//
// The server reuses the TLS material this test program already gives the
// rig's service (the listener environment of the progress-dialog tests):
// its CA is the one the process's client trusts.
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"

#include "../devicefixture.h"
#include "../rig/rig.h"
#include "shell/clientcontext.h"
#include "../shellfixture.h"
#include "support/testsupport.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"

#include <QApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()> &done, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::yield();
    }
    return true;
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

/// The value of `key` in the unnamed section of the configuration `text`.
std::string setting(const std::string &text, const std::string &key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[')
            break;
        if (line.rfind(key + " = ", 0) == 0)
            return line.substr(key.size() + 3);
    }
    return {};
}

/// vkbserver on 127.0.0.1:`port` over TLS, on its own copy of the seeded
/// service; stopped with SIGTERM by stop() or the destructor.
class Server {
public:
    Server(const std::string &config) : m_config(config) {}
    ~Server() { stop(); }

    /// Starts the program and waits for its "serving" line; false when it
    /// ended instead.
    bool start()
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const std::string program = VK_BIN_DIR "/vkbserver";
        std::vector<char *> argv{const_cast<char *>(program.c_str()), const_cast<char *>(m_config.c_str()), nullptr};
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            m_pid = -1;
            return false;
        }
        // The accept thread's own line may come first.
        bool serving = false;
        std::string line;
        for (char c; read(out[0], &c, 1) == 1;) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("vkbserver: serving on port ", 0) == 0) {
                serving = true;
                break;
            }
            line.clear();
        }
        m_out = out[0];
        return serving;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }

private:
    std::string m_config;
    pid_t m_pid = -1;
    int m_out = -1;
};

/// A remote connection to 127.0.0.1:`port` signed in as `user`.
rig::Connection connectRemote(int port, const std::string &user)
{
    IServerTask task;
    rig::Connection c;
    c.application = IApplication::Create("127.0.0.1", port);
    task.connectApplication(c.application);
    c.serviceCtx = task.getServiceCtx(c.application, "VelkarisTQ");
    c.session = ISession::Create(c.serviceCtx, user, rig::kPassword);
    task.openSession(c.session, /*autoCommit=*/false);
    return c;
}

TEST(DevicePollerWireTest, ServerDownThenUpToastsOnceEachAndShowsNewDevices)
{
    // The in-process server is bound first, so that the process reads the
    // rig's configuration with the TLS material in it.
    rig::Connection local = rig::signIn("admin");
    std::ostringstream rigText;
    rigText << std::ifstream(rig::configFile()).rdbuf();
    const std::string certFile = setting(rigText.str(), "SSL_CERTFILE");
    const std::string keyFile = setting(rigText.str(), "SSL_KEYFILE");
    const std::string caFile = setting(rigText.str(), "SSL_CAFILE");
    ASSERT_FALSE(caFile.empty()) << "the rig's configuration carries no TLS material";

    // The server's own copy of the seeded service.
    vktest::TempDir dir;
    const fs::path from = fs::path(VK_BIN_DIR) / ".." / "tests" / "signage" / "template";
    fs::copy(from / "data", fs::path(dir.path()) / "data", fs::copy_options::recursive);
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string config = dir.write(
        "vkb.ini", "USE_SSL = yes\nLISTEN_ADDRESS = 127.0.0.1\nSERVERPORT = " + std::to_string(port) +
                       "\nSSL_CERTFILE = " + certFile + "\nSSL_KEYFILE = " + keyFile + "\nSSL_CAFILE = " + caFile +
                       "\nDATAROOT = " + dir.path() + "data/\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = signage.db\n");
    Server server(config);
    ASSERT_TRUE(server.start());

    shelltest::PromptSpy spy;
    rig::Connection remote = connectRemote(port, "admin");
    ClientContext *context = ClientContext::instance();
    context->application = remote.application;
    context->serviceCtx = remote.serviceCtx;
    context->session = remote.session;
    context->createRoots();
    {
        DeviceTable table;
        table.load();
        table.poller()->setPeriod(std::chrono::milliseconds(100));
        QSignalSpy toasts(table.poller(), &DeviceSynchronizer::showNotification);
        table.show();
        ASSERT_TRUE(waitFor([&] { return table.poller()->cycleCount() > 0; }));

        // A second client's device shows within one cycle after it is
        // stored (the cycle under way at the write may have read before it).
        const auto addAndSee = [&](const std::string &name) {
            {
                rig::Connection second = connectRemote(port, "admin");
                auto devices = DeviceV::Create(second.serviceCtx);
                auto device = Device::Create(second.serviceCtx);
                device->setKey("key-" + name);
                device->setName(name);
                devices->Add(device);
                IServerTask task;
                task.saveNodeAndCommit(second.session, devices);
                devices.reset();
                device.reset();
                rig::signOut(second);
            }
            const uint64_t cyclesAtWrite = table.poller()->cycleCount();
            EXPECT_TRUE(waitFor([&] { return devicefixture::shownDevice(name) != nullptr; })) << name;
            EXPECT_LE(table.poller()->cycleCount(), cyclesAtWrite + 2) << name;
        };
        addAndSee("wire-before");

        // Down: one toast, however many cycles fail.
        server.stop();
        ASSERT_TRUE(waitFor([&] { return toasts.count() == 1; }));
        const uint64_t failedFrom = table.poller()->cycleCount();
        ASSERT_TRUE(waitFor([&] { return table.poller()->cycleCount() >= failedFrom + 3; }));
        ASSERT_EQ(toasts.count(), 1);
        EXPECT_EQ(toasts.at(0).at(0).toString(), ":/images/yellow_point.png");
        EXPECT_EQ(toasts.at(0).at(1).toString(), "Server is not available");
        EXPECT_NE(devicefixture::shownDevice("wire-before"), nullptr);

        // Up again: one toast, and the page follows the server again.
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitFor([&] { return toasts.count() == 2; }));
        const uint64_t upFrom = table.poller()->cycleCount();
        ASSERT_TRUE(waitFor([&] { return table.poller()->cycleCount() >= upFrom + 3; }));
        ASSERT_EQ(toasts.count(), 2);
        EXPECT_EQ(toasts.at(1).at(0).toString(), ":/images/green_point.png");
        EXPECT_EQ(toasts.at(1).at(1).toString(), "Server is available again");
        addAndSee("wire-after");
        EXPECT_NE(devicefixture::shownDevice("wire-before"), nullptr);

        table.hide();
        ASSERT_TRUE(table.poller()->wait(60000));
    }
    EXPECT_TRUE(spy.prompts.empty());
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    ClientContext::deleteInstance();
    rig::signOut(remote);
    server.stop();
    rig::signOut(local);
}

} // namespace
