// The stand-alone server killed (SIGKILL) while a client saves a media with
// an attached file through the stub, and started again, on SQLite and
// PostgreSQL: the restart leaves no upload of the dead process's sessions
// beside the stored files and no temporary directory of the dead process,
// and keeps the stored files of committed saves.
//
// The service is set up by the in-process server of the fixture, which then
// stops; vkbserver runs on the same configuration as a child process.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/inode.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "iexception.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using remotefixture::Model;

void noPause(std::chrono::milliseconds) {}

bool waitFor(const std::function<bool()> &done, int seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/// vkbserver run on a configuration, its standard error appended to a log
/// file; killed when it goes.
class ServerProcess {
public:
    ServerProcess(const std::string &config, const std::string &log)
    {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<char *> argv{const_cast<char *>(VK_VKBSERVER), const_cast<char *>(config.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, VK_VKBSERVER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~ServerProcess()
    {
        kill();
        if (m_out >= 0)
            close(m_out);
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    /// The port of the program's "serving" line; 0 when it ended instead.
    int port()
    {
        const std::string prefix = "vkbserver: serving on port ";
        std::string line;
        for (char c; read(m_out, &c, 1) == 1;) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind(prefix, 0) == 0)
                return std::atoi(line.c_str() + prefix.size());
            line.clear();
        }
        return 0;
    }
    /// Ends the process at once, as a crash does.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

/// `size` bytes that differ from block to block.
std::string pattern(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 8192) % 26);
    return content;
}

class RemoteCrashTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        FwFileInfo::setPauseFunction(&noPause);
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The service is set up; from now on a child process serves it, and
        // this process is its client only (its own contexts keep the data
        // root of the same configuration).
        main->stopServer();
        delete SvrMain::existingInstance();
        main = nullptr;
        CmConfigFile::instance().loadConfigFile(dir / "vkb_server.ini");
    }
    void TearDown() override
    {
        SignageFixture::TearDown();
        CmConfigFile::instance().clear();
        FwFileInfo::setPauseFunction(nullptr);
    }

    /// The process directories below the service's temporary directory.
    std::set<std::string> instanceDirs() const
    {
        std::set<std::string> found;
        const CmDirInfo listing(dir.path() + "data/svc/tmp/");
        for (const CmDirEntry &entry : listing.entries())
            if (entry.isDir && entry.name.rfind("instance", 0) == 0)
                found.insert(dir.path() + "data/svc/tmp/" + entry.name);
        return found;
    }
    /// The files below the service's files directory whose name carries
    /// `tag` ("-tmp": uploads waiting for their session's commit).
    std::vector<std::string> storeFiles(const std::string &tag = std::string()) const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir.path() + "data/svc/files", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored) && it->path().filename().string().find(tag) != std::string::npos)
                found.push_back(it->path().string());
        }
        return found;
    }
    static std::string contentOf(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_P(RemoteCrashTest, RestartAfterAKillDuringASaveLeavesNoUploadsAndNoDeadDirectories)
{
    const std::string config = dir / "vkb_server.ini";
    const std::string log = dir / "vkbserver.log";
    const std::set<std::string> before = instanceDirs();
    ServerProcess first(config, log);
    port = first.port();
    ASSERT_GT(port, 0) << contentOf(log);
    std::set<std::string> dead;
    for (const std::string &d : instanceDirs())
        if (!before.count(d))
            dead.insert(d);
    ASSERT_EQ(dead.size(), 1u);

    IServerTask signer;
    auto application = this->application();
    std::shared_ptr<FwSession> session = signIn(signer, application);
    Model model(session->sharedServiceCtx());
    ASSERT_TRUE(model.complete());
    const auto media = [&](const std::string &title, const std::string &name, const std::string &content) {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(dir.write("client/" + name, content), /*setName=*/true);
        return model.create(model.media,
                            {{"title", IVariantEx(title)}, {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
    };
    signer.saveNode(session, INode::fromFwNode(media("kept", "kept.png", "the stored poster")));
    const std::vector<std::string> stored = storeFiles();
    ASSERT_EQ(stored.size(), 1u);

    // A second session of the client saves a large file and is not
    // committed (on PostgreSQL the upload then waits for the commit; on
    // SQLite each call commits, so the kill falls while the upload waits
    // for that commit).
    auto working = std::make_shared<FwSession>(session->sharedServiceCtx(), -1, "admin", "Secret-1", false);
    signer.openSession(working, /*autoCommit=*/false);
    std::thread saving([&] {
        IServerTask saver;
        try {
            saver.saveNode(working, INode::fromFwNode(media("large", "large.mp4", pattern(32 << 20))));
        } catch (const IException &) {
            // the server died under it
        }
    });
    const bool waiting = waitFor([&] { return !storeFiles("-tmp").empty(); });
    first.kill();
    saving.join();
    ASSERT_TRUE(waiting) << "no upload appeared beside the stored files";
    ASSERT_FALSE(storeFiles("-tmp").empty()) << "the kill came after the upload was settled";

    ServerProcess second(config, log);
    ASSERT_GT(second.port(), 0) << contentOf(log);
    EXPECT_EQ(storeFiles("-tmp"), std::vector<std::string>{});
    for (const std::string &d : dead)
        EXPECT_FALSE(dirExists(d)) << d;
    // The directory of this process's context (a client that runs) stays;
    // the stored file of the committed save stays as it was.
    EXPECT_TRUE(dirExists(model.ctx->tmpDir()));
    EXPECT_EQ(storeFiles(), stored);
    EXPECT_EQ(contentOf(stored[0]), "the stored poster");
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteCrashTest, servicefixture::serviceBackends(), backendName);

} // namespace
