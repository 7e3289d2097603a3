// The progress dialog as the request object of a server call: the bar's
// share, the dialog's visibility across one call, and Cancel pressed by a
// person during a transfer that runs through the real wire.
#include "shell/progresssynctask.h"

#include "../rig/rig.h"
#include "signagemodel.h"

#include "support/testsupport.h"
#include "support/testtls.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

/// A free TCP port on 127.0.0.1, as the kernel hands one out; 0 on failure.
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

/// Gives this process's copy of the rig's service a TLS listener on
/// 127.0.0.1 (certificates of a CA made here), before any test binds the
/// in-process server, so that a client of this process can reach it through
/// the stub as a second client on the network does. The listener runs only
/// while a test starts it.
class TlsListenerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        port = freeLoopbackPort();
        const auto files = ca.issueServer("server", "IP:127.0.0.1");
        std::ostringstream config;
        config << std::ifstream(rig::configFile()).rdbuf();
        std::string text = config.str();
        const std::string plain = "USE_SSL = no\n";
        if (const size_t at = text.find(plain); at != std::string::npos)
            text.erase(at, plain.size());
        // Settings of the server go before the first section.
        text = "USE_SSL = yes\nLISTEN_ADDRESS = 127.0.0.1\nSERVERPORT = " + std::to_string(port) +
               "\nSSL_CERTFILE = " + files.certFile + "\nSSL_KEYFILE = " + files.keyFile +
               "\nSSL_CAFILE = " + ca.caFile() + "\n" + text;
        std::ofstream(rig::configFile(), std::ios::trunc) << text;
    }

    vktest::TestCa ca;
    int port = 0;
};

TlsListenerEnvironment *const g_listener =
    static_cast<TlsListenerEnvironment *>(::testing::AddGlobalTestEnvironment(new TlsListenerEnvironment));

TEST(ProgressSyncTaskTest, BarShowsTruncatedShareOfTheTotal)
{
    struct Case {
        const char *name;
        bool start;     // startProgress(total) before the progress
        uint64_t total;
        uint64_t done;
        int bar;        // expected bar value, starting from 7
    };
    const Case cases[] = {
        {"a quarter", true, 200, 50, 25},
        {"truncated toward zero", true, 200, 199, 99},
        {"all", true, 200, 200, 100},
        {"nothing yet", true, 200, 0, 0},
        {"total 0 leaves the bar", true, 0, 50, 7},
        {"total 0 and nothing done leaves the bar", true, 0, 0, 7},
        {"no start leaves the bar", false, 0, 50, 7},
        {"total truncated to 32 bits: 2^32 counts as 0", true, uint64_t(1) << 32, 10, 7},
        {"past the total leaves the bar", true, 100, 150, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressSyncTask task(QStringLiteral("Saving media files..."));
        task.progressBar()->setValue(7);
        if (c.start)
            task.startProgress(c.total);
        task.progressChanged(c.done);
        EXPECT_EQ(task.progressBar()->value(), c.bar);
        task.endProgress();
    }
}

TEST(ProgressSyncTaskTest, ShownDuringTheCallAndHiddenAfterUnlessKeptOpen)
{
    ProgressSyncTask task(QStringLiteral("Loading"));
    EXPECT_FALSE(task.isVisible());
    task.startProgress(10);
    EXPECT_TRUE(task.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &task);
    task.endProgress();
    EXPECT_FALSE(task.isVisible());

    task.setKeepOpen(true);
    task.startProgress(10);
    task.endProgress();
    EXPECT_TRUE(task.isVisible());
    task.cancelTask();
    EXPECT_TRUE(task.isCancelled());
    // The next call starts a new count and forgets the Cancel.
    task.startProgress(10);
    EXPECT_FALSE(task.isCancelled());
    EXPECT_TRUE(task.isVisible());
    task.setKeepOpen(false);
    task.endProgress();
    EXPECT_FALSE(task.isVisible());
}

} // namespace

namespace {

/// Presses Cancel of the progress dialog that is the active modal window once
/// its bar has moved, as a person does; counts its presses.
class CancelSpy : public QObject {
public:
    CancelSpy()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<ProgressSyncTask *>(QApplication::activeModalWidget());
            if (!dialog || dialog->progressBar()->value() < 5 || presses > 0)
                return;
            ++presses;
            dialog->cancelButton()->click();
        });
        m_timer.start(0);
    }
    int presses = 0;

private:
    QTimer m_timer;
};

TEST(ProgressSyncTaskWireTest, CancelDuringATransferBreaksTheCall)
{
    ASSERT_GT(g_listener->port, 0);
    // A large stored file, uploaded in-process; the graph goes before the
    // server's listener stops.
    rig::Connection admin = rig::signIn("admin");
    vktest::TempDir dir;
    IServerTask task;
    int64_t imageId = 0;
    {
        std::string content(8 << 20, '\0');
        std::mt19937 random(7);
        for (char &c : content)
            c = static_cast<char>(random());
        const std::string path = dir.write("large.png", content);
        auto root = Folder::CreateRef(admin.serviceCtx);
        const auto rootScope = IScope::Create(admin.serviceCtx, "Folder[name==\"root\"]{Media}");
        task.readNode(admin.session, root, rootScope);
        auto image = Image::Create(admin.serviceCtx);
        std::shared_ptr<IFileInfo> upload = IFileInfo::Create();
        upload->setFilePath(path, /*setName=*/true);
        image->setMediaFile(upload);
        root->getMediaAssocV()->Attach(image);
        task.saveNode(admin.session, root);
        task.commitSession(admin.session);
        imageId = image->id();
    }
    ASSERT_GT(imageId, 0);

    // The listener, and a client that reaches it through the stub.
    IServerTask::startLocalServer();
    struct Stop {
        ~Stop() { IServerTask::stopLocalServer(); }
    } stop;
    rig::Connection remote;
    remote.application = IApplication::Create("127.0.0.1", g_listener->port);
    task.connectApplication(remote.application);
    remote.serviceCtx = task.getServiceCtx(remote.application, "VelkarisTQ");
    remote.session = ISession::Create(remote.serviceCtx, "admin", rig::kPassword);
    task.openSession(remote.session, /*autoCommit=*/false);
    auto remoteRoot = Folder::CreateRef(remote.serviceCtx);
    task.readNode(remote.session, remoteRoot, IScope::Create(remote.serviceCtx, "Folder[name==\"root\"]{Media}"));
    std::shared_ptr<IFileInfo> file;
    for (size_t i = 0; i < remoteRoot->getMediaV()->size(); ++i)
        if (remoteRoot->getMediaV()->at(i)->id() == imageId)
            file = remoteRoot->getMediaV()->at(i)->getMediaFile();
    ASSERT_NE(file, nullptr);

    // A full file travels in blocks, with progress, into a directory (as the
    // playlist's media do).
    vktest::TempDir target;
    ProgressSyncTask progress(QStringLiteral("Loading"));
    CancelSpy spy;
    EXPECT_THROW(progress.transferFile(remote.session, file, target.path(), /*toMemory=*/false), IException);
    EXPECT_EQ(spy.presses, 1);
    EXPECT_TRUE(progress.isCancelled());
    EXPECT_LT(progress.progressBar()->value(), 100);
    EXPECT_TRUE(file->filePath().empty()) << file->filePath();
    // The flag holds until the next call starts.
    EXPECT_TRUE(progress.isCancelled());
    progress.startProgress(1);
    EXPECT_FALSE(progress.isCancelled());
    progress.endProgress();

    // The remote graph refers to the remote service context: it goes first.
    file.reset();
    remoteRoot.reset();
    rig::signOut(remote);
    rig::signOut(admin);
}

} // namespace
