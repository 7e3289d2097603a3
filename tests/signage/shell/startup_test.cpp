// The signage client's start-up and sign-in, run whole through clientMain on
// a copy of the seeded service: exit codes, the boxes shown, the dialog
// passes, the user settings written, and what the main window offers the
// signed-in user.
#include "../shellfixture.h"

#include "../rig/rig.h"
#include "support/faultsvr/faultsvr.h"
#include "shell/checkinhandler.h"
#include "shell/clientcontext.h"

#include "dornhall/server/svrmain.h"
#include "support/testtls.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/runtime/istartupcallback.h"

#include "cmfile.h"
#include "cmtcpsocket.h"
#include "iexception.h"

#include <QMenuBar>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using shelltest::ClientDriver;
using shelltest::LoginAnswer;
using shelltest::ShellTest;

// Adds nothing to ShellTest; it only gives the suite its name. The settings directory, the prompt
// spy and the user settings used below come from the base.
class StartUpTest : public ShellTest {};

TEST_F(StartUpTest, MissingConfigurationFileEndsWithOneAndCancelEndsWithZero)
{
    // Nothing creates the directory "nowhere", so the path cannot exist.
    const std::string missing = settingsDir / "nowhere/vkb.ini";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        size_t loginDialogs;
        // Title and text of each box, in the order shown.
        std::vector<std::pair<QString, QString>> boxes;
    };
    const Case cases[] = {
        {"missing configuration file", {missing}, 1, 0,
         {{"Config file", QString::fromStdString("File doesn't exist: " + missing)}}},
        {"sign-in cancelled", {rig::configFile()}, 0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The spy belongs to the fixture and outlives a case, so boxes of the previous case would
        // be counted again.
        spy.prompts.clear();
        // The driver is given no answers, so a sign-in dialog that appears is cancelled.
        ClientDriver driver;
        EXPECT_EQ(driver.run(c.args), c.exitCode);
        EXPECT_EQ(static_cast<size_t>(driver.loginDialogsShown), c.loginDialogs);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same counter.
        ASSERT_EQ(spy.prompts.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(spy.prompts[i].kind, UIPromptKind::Critical);
            EXPECT_EQ(spy.prompts[i].title, c.boxes[i].first);
            EXPECT_EQ(spy.prompts[i].text, c.boxes[i].second);
        }
        EXPECT_FALSE(driver.mainWindowSeen);
    }
}

TEST_F(StartUpTest, WrongPasswordShowsTheServersTextAndTheDialogAgainWithHistoriesUnchanged)
{
    ClientDriver driver;
    // One answer for two dialogs: the first sign-in fails, the second dialog finds no answer left
    // and is cancelled, which gives exit code 0.
    driver.answers = {{"admin", "wrong", ""}};
    EXPECT_EQ(driver.run({rig::configFile()}), 0);
    EXPECT_EQ(driver.loginDialogsShown, 2);
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_TRUE(spy.prompts[0].text.startsWith("User password not valid")) << spy.prompts[0].text.toStdString();
    // A failed sign-in must not leave its user name in the history; the settings hold no key at
    // all.
    EXPECT_TRUE(userSettings()->allKeys().isEmpty());
}

TEST_F(StartUpTest, SignedInUserSeesAddOnsOnlyAsAdministratorAndHistoriesAreWritten)
{
    // The two users differ only in whether the add-ons menu is expected; both sign in with the
    // rig's password.
    struct Case {
        const char *user;
        bool addOns;
    };
    for (const Case c : {Case{"admin", true}, Case{"editor", false}}) {
        SCOPED_TRACE(c.user);
        ClientDriver driver;
        driver.answers = {{c.user, rig::kPassword, ""}};
        // Starts as the opposite of what is expected, so the check after the run fails if the main
        // window callback is never called.
        bool inMenuBar = !c.addOns;
        QStringList menus;
        // Called from within driver.run, so capturing the locals by reference is fine; the checks
        // on them follow after the run.
        driver.onMainWindow = [&](MainWindow &window) {
            for (QAction *action : window.menuBar()->actions())
                if (action->isVisible())
                    menus << action->text();
            // Asked separately from the visible titles: an action that is merely hidden would
            // still be contained, so for the editor the menu has to be out of the bar altogether.
            inMenuBar = window.menuBar()->actions().contains(window.addOnsMenu()->menuAction());
        };
        EXPECT_EQ(driver.run({rig::configFile()}), 0);
        EXPECT_TRUE(driver.mainWindowSeen);
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
        EXPECT_EQ(inMenuBar, c.addOns);
        const QStringList expected = c.addOns ? QStringList{"File", "Language", "AddOns"}
                                              : QStringList{"File", "Language"};
        EXPECT_EQ(menus, expected);
        // The name just used stands in the first place of the history.
        EXPECT_EQ(userSettings()->value("Username1").toString(), c.user);
    }
}

/// Gives "admin" a password when a service database is created.
class FirstStartPassword : public IStartupCallback {
public:
    // The password is handed back through the reference; the test then signs in with the same
    // value.
    void newAdminPassword(std::string &password) override { password = "First-1"; }
};

// Both cases get past the dialog and fail on the content of the database, which ends the client
// with 1 instead of offering the dialog again.
TEST_F(StartUpTest, UnpreparedServiceEndsWithTheVkbseedHint)
{
    struct Case {
        const char *name;
        bool firstStart; // a server's first start stored the administrator, no signage schema
    };
    for (const Case c : {Case{"empty database", false}, Case{"no signage schema", true}}) {
        SCOPED_TRACE(c.name);
        spy.prompts.clear();
        // Each case has a directory of its own, "empty/" or "first/", so the database made for one
        // is not found by the other.
        const std::string dir = std::string(c.firstStart ? "first" : "empty") + "/";
        const std::string config = settingsDir.write(
            dir + "vkb.ini", "USE_SSL = no\nDATAROOT = " + settingsDir / (dir + "data") +
                                 "\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = signage.db\n");
        // Signing in once through the rig, with the callback supplying the password, creates the
        // database and its administrator. It is signed out and cleaned up before the client runs,
        // so that the client starts by itself on what was stored.
        if (c.firstStart) {
            FirstStartPassword callback;
            rig::Connection admin = rig::signInTo(config, "admin", "First-1", &callback);
            rig::signOut(admin);
            IApplication::cleanup();
        }
        ClientDriver driver;
        driver.answers = {{"admin", "First-1", ""}};
        EXPECT_EQ(driver.run({config}), 1);
        // One dialog only, in contrast to a wrong password, where the user may try again.
        EXPECT_EQ(driver.loginDialogsShown, 1);
        EXPECT_FALSE(driver.mainWindowSeen);
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        EXPECT_TRUE(spy.prompts[0].text.startsWith("The service \"VelkarisTQ\" holds no signage data. Prepare it "
                                                   "with vkbseed"))
            << spy.prompts[0].text.toStdString();
    }
}

TEST_F(StartUpTest, DataDirectoryHeldByAnotherServerIsRefusedWithAClearMessage)
{
    // Another client (or vkbserver) on the same configuration holds the
    // service's data directory, as its in-process server does.
    auto other = std::make_unique<CmDirLock>(rig::dataRoot() + "VelkarisTQ/");
    ClientDriver refused;
    // An empty server name and "LOCAL" both lead to the in-process server, so both attempts meet
    // the held directory and each shows its box.
    refused.answers = {{"admin", rig::kPassword, ""}, {"admin", rig::kPassword, "LOCAL"}};
    EXPECT_EQ(refused.run({rig::configFile()}), 0); // the third dialog is cancelled
    EXPECT_EQ(refused.loginDialogsShown, 3);
    EXPECT_FALSE(refused.mainWindowSeen);
    // A refused start must not leave a half-made server behind, or the later sign-in would find
    // it.
    EXPECT_EQ(SvrMain::existingInstance(), nullptr);
    ASSERT_EQ(spy.prompts.size(), 2u);
    for (const auto &prompt : spy.prompts) {
        EXPECT_EQ(prompt.title, "Error");
        EXPECT_TRUE(prompt.text.startsWith("The service's data directory is in use by another program started "
                                           "with the same configuration file: VelkarisTQ, vkbserver, vkbadmin or "
                                           "vkbseed. Close that program first. Where it is a vkbserver"))
            << prompt.text.toStdString();
    }

    // Once the other one has ended, the same start signs in.
    other.reset();
    // The two refusals above would otherwise make the check for no boxes fail.
    spy.prompts.clear();
    ClientDriver signedIn;
    signedIn.answers = {{"admin", rig::kPassword, ""}};
    EXPECT_EQ(signedIn.run({rig::configFile()}), 0);
    EXPECT_TRUE(signedIn.mainWindowSeen);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

/// A TLS listener on 127.0.0.1 whose certificate comes from a CA of its
/// own: every client that does not trust that CA fails its handshake.
class UntrustedListener {
public:
    // The thread is started last: it uses m_listen at once, which must already have its TLS
    // context and be listening.
    UntrustedListener()
    {
        // Paired with the cleanup at the end of the destructor.
        CmTcpSocket::startup(/*server=*/true, /*tls=*/true);
        const auto files = m_ca.issueServer("untrusted", "IP:127.0.0.1");
        m_listen = CmTcpSocket::Create(true);
        m_listen->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", true}));
        // Port 0 lets the system choose a free port, which port() reads back afterwards.
        m_listen->listen(0, "127.0.0.1");
        m_thread = std::thread([this] {
            for (;;) {
                std::shared_ptr<CmTcpSocket> connection;
                try {
                    connection = m_listen->accept();
                } catch (const IException &) {
                    // accept() throws on a shutdown as well as on other errors; the flag tells
                    // them apart, and without a shutdown the loop goes on accepting.
                    if (m_stopping)
                        return; // shut down
                    continue;
                }
                // The first read runs the handshake, which the client ends.
                try {
                    // Bounds the wait for a peer that connects and sends nothing, since the
                    // destructor joins this thread.
                    connection->setTimeout(std::chrono::seconds(10));
                    // The value read is of no interest, and the exception from a broken handshake
                    // is the expected outcome, so it is dropped.
                    IVariant::deserialize(connection);
                } catch (const IException &) {
                }
                connection->close();
            }
        });
    }
    ~UntrustedListener()
    {
        // The order matters: the flag is set before the shutdown wakes accept(), so the thread
        // sees it and returns; the socket is closed only after the join, when the thread no longer
        // uses it.
        m_stopping = true;
        m_listen->shutdown();
        m_thread.join();
        m_listen->close();
        CmTcpSocket::cleanup(true);
    }
    // The thread holds a pointer to this object, so it must not be copied.
    UntrustedListener(const UntrustedListener &) = delete;
    UntrustedListener &operator=(const UntrustedListener &) = delete;

    int port() const { return m_listen->localPort(); }

private:
    vktest::TestCa m_ca{"Unknown CA"};
    std::shared_ptr<CmTcpSocket> m_listen;
    // Atomic because the destructor writes it while the accepting thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

TEST_F(StartUpTest, AServerCertificateTheClientCannotVerifyIsNamedWithTheHint)
{
    UntrustedListener server;
    // The client trusts the system's CA store only.
    const std::string config = settingsDir.write("tls/vkb.ini", "DATAROOT = " + settingsDir / "tls/data" + "\n");
    ClientDriver driver;
    driver.answers = {{"admin", rig::kPassword, QStringLiteral("127.0.0.1:%1").arg(server.port())}};
    EXPECT_EQ(driver.run({config}), 0); // the second dialog is cancelled
    EXPECT_EQ(driver.loginDialogsShown, 2);
    EXPECT_FALSE(driver.mainWindowSeen);
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_TRUE(spy.prompts[0].text.startsWith("The server's certificate is not trusted: unable to get local issuer "
                                               "certificate.\nSet SSL_CAFILE in the configuration file"))
        << spy.prompts[0].text.toStdString();
}

// Needs neither service nor dialog: the exceptions are built by hand and only their translation
// into text is checked.
TEST(CheckinHandlerTextTest, TellsCausesTheUserCanMendAndNothingElse)
{
    IException inUse(IEX_FILE, "src/common/cmfile", 1, "CmDirLock::CmDirLock",
                     "Directory in use by another process: /d/");
    // The outer error alone says nothing the user could act on; the text has to be found through
    // the attached cause. The cause is set before the case table copies the exception.
    IException wrapped(IEX_INTERNAL, "src/tessary/fwmain", 2, "FwMain::bind", "svrInstance failed");
    wrapped.setOther(inUse);
    struct Case {
        const char *name;
        IException error;
        QString text; // start of the text; empty: none of its own
    };
    const Case cases[] = {
        {"data directory held", inUse, "The service's data directory is in use by another program"},
        {"held, as a cause", wrapped, "The service's data directory is in use by another program"},
        {"unknown CA",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 3, "CmTcpSocket::connect",
                    "TLS connection to 127.0.0.1:49588 failed: certificate not trusted: unable to get local "
                    "issuer certificate (handshake failed: certificate verify failed)"),
         "The server's certificate is not trusted: unable to get local issuer certificate.\nSet SSL_CAFILE in "
         "the configuration file"},
        {"refused connection",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 4, "CmTcpSocket::connect",
                    "Cannot connect to 127.0.0.1:49588: Connection refused"),
         "The server 127.0.0.1:49588 refused the connection: no server listens there.\nCheck the server name "
         "and port, and that the server runs."},
        {"CA file unreadable",
         IException(IEX_INTERNAL, "src/common/cmtcpsocket", 6, "CmTlsContext::client",
                    "Cannot load CA certificates /etc/vk/ca.pem: No such file or directory"),
         "The CA certificates cannot be loaded from /etc/vk/ca.pem.\nSet SSL_CAFILE in the configuration file"},
        {"connection timed out",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 7, "CmTcpSocket::connect",
                    "Cannot connect to 10.0.0.9:49588: Connection timed out"),
         "The server 10.0.0.9:49588 did not answer.\nCheck the server name and port"},
        {"handshake timed out",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 8, "CmTcpSocket::connect",
                    "TLS connection to 10.0.0.9:49588 failed: timed out"),
         "The server 10.0.0.9:49588 did not answer.\nCheck the server name and port"},
        {"no answer within the stub's deadline",
         IException(IEX_CONNECTION, "src/quillet/stubmain", 9, "StubMain::sendRequest",
                    "The server did not answer within 30 s"),
         "The server did not answer within 30 s.\nCheck that the server runs"},
        {"unknown name",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 10, "CmTcpSocket::connect",
                    "Cannot resolve nosuchhost:49588: Name or service not known"),
         "The server name nosuchhost:49588 is not known.\nCheck the server name"},
        {"other handshake failure",
         IException(IEX_CONNECT, "src/common/cmtcpsocket", 5, "CmTcpSocket::connect",
                    "TLS connection to 127.0.0.1:49588 failed: wrong version number"),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = CheckinHandler::connectFailureText(c.error);
        // Empty is checked separately because every string starts with the empty string, so
        // startsWith would pass for any text.
        if (c.text.isEmpty())
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        else
            EXPECT_TRUE(text.startsWith(c.text)) << text.toStdString();
    }
}

/// Runs `hook` when the main window is first shown, before its first load.
class ShowHook : public QObject {
public:
    // Installed on the application object, the filter sees the events of all objects in the GUI
    // thread, hence the narrow condition in eventFilter.
    explicit ShowHook(std::function<void()> hook) : m_hook(std::move(hook)) { qApp->installEventFilter(this); }
    ~ShowHook() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<MainWindow *>(watched) && m_hook) {
            // The hook is moved out and the member cleared before the call, so it runs once, even
            // if the hook itself or a later step shows the window again. The explicit nullptr is
            // needed because a moved-from std::function has no specified state.
            auto hook = std::move(m_hook);
            m_hook = nullptr;
            hook();
        }
        // The event is only observed; returning true would keep the window from receiving it.
        return false;
    }

private:
    std::function<void()> m_hook;
};

TEST_F(StartUpTest, FailingFirstLoadShowsTheErrorAndEndsWithZero)
{
    // The session is lost before the first load and cannot be reopened.
    ShowHook hook([] {
        ClientContext *context = ClientContext::instance();
        // Replaces the open session by one that was never opened and whose password is wrong, so
        // opening it for the first load is rejected by the server.
        context->session = ISession::Create(context->serviceCtx, "admin", "no-longer-valid");
    });
    ClientDriver driver;
    driver.answers = {{"admin", rig::kPassword, ""}};
    // Zero although the load failed: the error is shown, then the client ends normally.
    EXPECT_EQ(driver.run({rig::configFile()}), 0);
    EXPECT_FALSE(driver.mainWindowSeen);
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_TRUE(spy.prompts[0].text.startsWith("User password not valid")) << spy.prompts[0].text.toStdString();
}

/// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool listening(int port)
{
    // A plain blocking connect is enough: on loopback a port without a listener refuses at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address must be in network byte order.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Both cases expect the same result after the exit: an error while closing the session must not
// skip the later teardown steps.
TEST_F(StartUpTest, LocalServesASecondClientOverTlsAndTheTeardownRunsEveryStep)
{
    // The seeded copy, served with the listener on loopback over TLS.
    vktest::TestCa ca;
    const auto server = ca.issueServer("server", "IP:127.0.0.1");
    // SERVERPORT = 0 has the system choose the port, so the test asks the running server for it.
    // SSL_CAFILE names the CA that issued the server's certificate, which lets it be verified.
    const std::string config = settingsDir.write(
        "local/vkb.ini", "DATAROOT = " + rig::dataRoot() + "\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                             "SSL_CERTFILE = " + server.certFile + "\nSSL_KEYFILE = " + server.keyFile +
                             "\nSSL_CAFILE = " + ca.caFile() +
                             "\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = signage.db\n");
    struct Case {
        const char *name;
        bool closeFails; // closing the session fails at the exit
    };
    for (const Case c : {Case{"normal exit", false}, Case{"closing the session fails", true}}) {
        SCOPED_TRACE(c.name);
        spy.prompts.clear();
        int port = 0;
        // Keeps the client's application object alive beyond the run, so that its connection state
        // can still be asked after the teardown.
        std::shared_ptr<IApplication> application;
        bool secondSignedIn = false;
        ClientDriver driver;
        // The blanks around the name are deliberate: it must be recognised as LOCAL all the same.
        driver.answers = {{"admin", rig::kPassword, "  LOCAL "}};
        driver.onMainWindow = [&](MainWindow &) {
            ClientContext *context = ClientContext::instance();
            EXPECT_TRUE(context->localServerStarted);
            application = context->application;
            // A failing ASSERT leaves only this lambda; secondSignedIn then stays false, and the
            // check after the run reports it too.
            ASSERT_NE(SvrMain::existingInstance(), nullptr);
            port = SvrMain::existingInstance()->listeningPort();
            ASSERT_GT(port, 0);
            IServerTask task;
            // Goes through the TCP listener instead of sharing the client's in-process connection,
            // and signs in as a different user.
            auto remote = IApplication::Create("127.0.0.1", port);
            task.connectApplication(remote);
            auto session = ISession::Create(task.getServiceCtx(remote, "VelkarisTQ"), "editor", rig::kPassword);
            task.openSession(session, /*autoCommit=*/false);
            secondSignedIn = session->isOpen();
            // The second client is closed completely before the fault is armed, so the fault hits
            // the closing of the main client's own session.
            task.closeSession(session);
            task.disconnectApplication(remote);
            if (c.closeFails)
                faultsvr::FaultControl().set("closeSession_i", 1);
        };
        EXPECT_EQ(driver.run({config}), 0);
        EXPECT_TRUE(driver.mainWindowSeen);
        // The failure while closing is not shown to the user either.
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
        EXPECT_TRUE(secondSignedIn);
        // Disconnected, listener stopped, server released.
        ASSERT_TRUE(application);
        EXPECT_FALSE(application->isConnected());
        // Tried from outside with a real connection, as the stopped server can no longer be asked.
        EXPECT_FALSE(listening(port));
        EXPECT_EQ(SvrMain::existingInstance(), nullptr);
        if (c.closeFails) { // the armed fault fired: closing did fail
            EXPECT_EQ(faultsvr::FaultControl().count("closeSession_i"), 1);
        }
        // Clears the fault and its count, so that neither reaches the tests that follow.
        faultsvr::FaultControl().reset();
    }
}

} // namespace
