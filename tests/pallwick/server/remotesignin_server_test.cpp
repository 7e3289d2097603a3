// The administration program signed in to vkbserver, started as a child on
// a free loopback port with a certificate of a throwaway CA: the sign-in
// goes over TLS to "svc@127.0.0.1:<port>" and the main window shows the
// server's schema in its "Schema" dock.
#include "adminprogramfixture.h"

#include "pallwick/admin/uimainwindow.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include <QTreeWidgetItemIterator>

#include "tessary/runtime/iapplication.h"
#include "tessary/schema/fwschema.h"

#include "support/testtls.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Runs the server as a separate process and signs in to it from this one. ServerChild connects two
// pipes to the child, passes the password through one and reads the announced port from the other.
// The order matters: the configuration leaves the port open, so the address for the sign-in can
// only be put together after port() has returned, and the client's configuration must be set
// before the window's constructor signs in.
extern char **environ;

using namespace adminprogram;

namespace {

/// vkbserver run on `config`, given the administrator password on its
/// standard input; killed at the end.
class ServerChild {
public:
    explicit ServerChild(const std::string &config)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Run after the two dup2 actions, so the child keeps only its standard streams. If it kept
        // in[1], it would hold its own input open and never see the end of it.
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char *> argv{const_cast<char *>(VK_VKBSERVER), const_cast<char *>(config.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, VK_VKBSERVER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. With out[1] still open here, read() would not
        // report the end of output after the child has exited.
        close(in[0]);
        close(out[1]);
        const std::string password = "Secret-1\n";
        EXPECT_EQ(write(in[1], password.data(), password.size()), ssize_t(password.size()));
        close(in[1]);
        m_out = out[0];
    }
    ~ServerChild()
    {
        // Without the guard, a pid of -1 would make kill() signal every process this user may
        // signal. The waitpid() afterwards keeps the killed child from staying a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    /// The port the server announces; 0 when it ends without one.
    int port()
    {
        const std::string prefix = "vkbserver: serving on port ";
        // An empty line ends the loop only once the output is closed, so blank lines in between
        // are skipped. For "vkbserver: serving on port 41234" the result is 41234.
        for (std::string line = nextLine(); !line.empty() || m_open; line = nextLine()) {
            if (line.rfind(prefix, 0) == 0)
                return std::atoi(line.c_str() + prefix.size());
        }
        return 0;
    }

private:
    std::string nextLine()
    {
        std::string line;
        char c;
        for (;;) {
            // End of output and a read error are treated alike. Text before an unfinished last
            // line's end is still returned, and port() examines it.
            if (read(m_out, &c, 1) != 1) {
                m_open = false;
                return line;
            }
            if (c == '\n')
                return line;
            line += c;
        }
    }
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_open = true;
};

} // namespace

TEST_F(AdminProgramTest, SignsInToVkbserverOverTls)
{
    vktest::TestCa ca;
    const vktest::TestCa::ServerFiles files = ca.issueServer("server");
    // Port 0 lets the system pick a free port, which is why it has to be read from the server's
    // output.
    const std::string serverConfig =
        dir.write("server/vkb_server.ini", "DATAROOT = " + dir.path() + "server/data\nSERVERPORT = 0\n"
                                           "LISTEN_ADDRESS = 127.0.0.1\nUSE_SSL = yes\nSSL_CERTFILE = " +
                                               files.certFile + "\nSSL_KEYFILE = " + files.keyFile +
                                               "\n[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n");
    ServerChild server(serverConfig);
    const int port = server.port();
    ASSERT_GT(port, 0);
    // Names the throwaway CA as the one to check the server's certificate against, and gives the
    // client a data directory apart from the server's.
    UIMain::instance()->setConfigFile(
        dir.write("client.ini", "DATAROOT = " + dir.path() + "client\nSSL_CAFILE = " + ca.caFile() + "\n"));

    const std::string address = "svc@127.0.0.1:" + std::to_string(port);
    ModalScript script({signInStep(nullptr, "Secret-1", address.c_str())});
    UIMainWindow window;
    EXPECT_FALSE(script.stuck());
    ASSERT_NE(UIMain::instance()->application(), nullptr);
    EXPECT_EQ(UIMain::instance()->application()->hostname(), "127.0.0.1");
    EXPECT_EQ(UIMain::instance()->application()->port(), port);
    std::vector<std::string> names;
    for (QTreeWidgetItemIterator it(window.schemaTree()); *it; ++it) {
        // The type is checked before the cast, and items without an element are passed over.
        if ((*it)->type() == UITreeWidgetItem::Type && static_cast<UITreeWidgetItem *>(*it)->fwSchema())
            names.push_back(static_cast<UITreeWidgetItem *>(*it)->fwSchema()->name());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "IClassObject"), names.end());
    // The address is expected in the settings exactly as typed, port included.
    EXPECT_EQ(setting(QStringLiteral("service1")).toStdString(), address);
    window.close();
}
