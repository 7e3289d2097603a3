// The server on a full disk, through the stub on SQLite and PostgreSQL: the
// service's data directory lies on a small file system of its own (a tmpfs
// with a size limit, mounted by the test; skipped where it cannot mount one),
// which the test fills to the last byte. Stored files still download, an
// upload gets the server's reason and the session goes on, and a copy the
// server cannot write for an in-process caller leaves nothing behind.
//
//   Signage
//     Folder   name                                  <- IClassObject
//     Media    title, poster (file), duration         <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/inode.h"

#include "cmfile.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// <sys/mount.h> defines a macro of the name of FwFileInfo's block size.
#undef BLOCK_SIZE

using vktest::thrown;

namespace {

using remotefixture::Model;

void noPause(std::chrono::milliseconds) {}

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string("<missing>");
}

/// `size` bytes that differ from block to block.
std::string pattern(size_t size, int seed)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 8192 + static_cast<size_t>(seed)) % 26);
    return content;
}

class RemoteFullDiskTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        FwFileInfo::setPauseFunction(&noPause);
        const std::string data = dir.path() + "data";
        std::filesystem::create_directories(data);
        if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0)
            GTEST_SKIP() << "no size-limited file system for the full disk: mounting a tmpfs on " << data
                         << " failed (" << std::strerror(errno) << "; needs root)";
        m_mounted = data;
        SignageFixture::SetUp();
    }
    void TearDown() override
    {
        SignageFixture::TearDown();
        if (!m_mounted.empty())
            ::umount2(m_mounted.c_str(), MNT_DETACH);
        FwFileInfo::setPauseFunction(nullptr);
    }

    /// Fills the data directory's file system until not one byte more fits.
    void fillDisk()
    {
        m_filler = dir.path() + "data/filler";
        const int fd = ::open(m_filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(65536, 'f');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        const int err = errno;
        ::close(fd);
        ASSERT_EQ(err, ENOSPC) << std::strerror(err);
    }
    void freeDisk() { ASSERT_TRUE(deleteFile(m_filler)); }

    /// A new media of the client with a poster of `content` named `name`.
    std::shared_ptr<FwClassObject> mediaWithPoster(const std::string &title, const std::string &name,
                                                   const std::string &content)
    {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(m_sources.write(name, content), /*setName=*/true);
        return client->create(client->media, {{"title", IVariantEx(title)},
                                              {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
    }
    void saveRemotely(const std::shared_ptr<FwNode> &node) { task.saveNode(remote, INode::fromFwNode(node)); }
    /// The stored media with their posters, as the client reads them.
    std::map<std::string, std::shared_ptr<FwFileInfo>> storedPosters()
    {
        auto all = client->collection(client->media);
        task.readNode(remote, INode::fromFwNode(all), client->scope("Signage::Media"));
        std::map<std::string, std::shared_ptr<FwFileInfo>> posters;
        for (uint64_t i = 0; i < all->size(); ++i)
            posters[client->title(all->at(i))] = std::dynamic_pointer_cast<FwFileInfo>(
                all->at(i)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
        return posters;
    }

    vktest::TempDir m_sources; ///< the client's files, off the full disk
    std::string m_mounted;     ///< the mount point while mounted
    std::string m_filler;
};

TEST_P(RemoteFullDiskTest, StoredFilesDownloadWhileTheDiskIsFull)
{
    const std::map<std::string, std::string> contents = {
        {"tiny", "a poster of a few bytes"},
        {"blocks", pattern(2 * FwFileInfo::BLOCK_SIZE + 1000, 1)},
        {"large", pattern(3 << 20, 2)},
    };
    for (const auto &[title, content] : contents)
        saveRemotely(mediaWithPoster(title, title + ".png", content));
    const auto posters = storedPosters();
    ASSERT_EQ(posters.size(), contents.size());
    fillDisk();
    ASSERT_FALSE(HasFatalFailure());

    for (const auto &[title, content] : contents) {
        SCOPED_TRACE(title);
        for (const bool toMemory : {false, true}) {
            SCOPED_TRACE(toMemory ? "into memory" : "into a directory");
            vktest::TempDir target;
            auto wanted = std::static_pointer_cast<FwFileInfo>(posters.at(title)->clone());
            task.transferFile(remote, wanted, target.path(), toMemory);
            if (toMemory) {
                ASSERT_NE(wanted->memCache(), nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(wanted->memCache()->data()),
                                      wanted->memCache()->size()),
                          content);
            } else {
                EXPECT_EQ(wanted->filePath(), target.path() + wanted->toBackendFilename());
                EXPECT_EQ(contentOf(wanted->filePath()), content);
            }
        }
    }
}

TEST_P(RemoteFullDiskTest, UploadOntoAFullDiskGetsTheServersReasonAndTheSessionGoesOn)
{
    saveRemotely(mediaWithPoster("kept", "kept.png", "the stored poster"));
    fillDisk();
    ASSERT_FALSE(HasFatalFailure());

    // Far more than the server drains of a failed request on its own, so
    // that the stub still sends when the server's disk refuses the content.
    const std::string large = pattern(8 << 20, 3);
    const IException refused = thrown([&] { saveRemotely(mediaWithPoster("large", "large.mp4", large)); });
    EXPECT_EQ(refused.type(), IEX_FILE) << refused.formatAll();
    EXPECT_NE(refused.formatAll().find("No space left on device"), std::string::npos) << refused.formatAll();
    EXPECT_EQ(refused.formatAll().find(dir.path()), std::string::npos) << refused.formatAll();

    // The session goes on: it reads, downloads and, with room again, saves.
    auto posters = storedPosters();
    ASSERT_EQ(posters.size(), 1u);
    auto kept = std::static_pointer_cast<FwFileInfo>(posters.at("kept")->clone());
    vktest::TempDir target;
    task.transferFile(remote, kept, target.path(), /*toMemory=*/true);
    ASSERT_NE(kept->memCache(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(kept->memCache()->data()), kept->memCache()->size()),
              "the stored poster");
    freeDisk();
    ASSERT_FALSE(HasFatalFailure());
    saveRemotely(mediaWithPoster("large", "large.mp4", large));
    posters = storedPosters();
    ASSERT_EQ(posters.count("large"), 1u);
    auto stored = std::static_pointer_cast<FwFileInfo>(posters.at("large")->clone());
    task.transferFile(remote, stored, target.path(), /*toMemory=*/false);
    EXPECT_EQ(contentOf(stored->filePath()), large);
}

// An in-process caller gets a copy; one that the full disk cuts short is
// removed, and the caller learns why.
TEST_P(RemoteFullDiskTest, CopyTheDiskCannotHoldIsRemovedWithTheReason)
{
    saveRemotely(mediaWithPoster("large", "large.mp4", pattern(1 << 20, 4)));
    const auto posters = storedPosters();
    ASSERT_EQ(posters.size(), 1u);
    const std::string downloads = dir.path() + "data/downloads/";
    std::filesystem::create_directories(downloads);
    fillDisk();
    ASSERT_FALSE(HasFatalFailure());

    auto wanted = std::make_shared<FwFileInfo>(Model::field(server->media, "poster"), "large.mp4", "");
    wanted->setObjCoreId(posters.at("large")->objectId());
    const IException failed =
        thrown([&] { main->transferFile_i(localTask().get(), local, wanted, downloads, /*toMemory=*/false); });
    EXPECT_EQ(failed.type(), IEX_FILE) << failed.formatAll();
    EXPECT_NE(failed.message().find("No space left on device"), std::string::npos) << failed.formatAll();
    EXPECT_EQ(wanted->filePath(), "");
    EXPECT_TRUE(CmDirInfo(downloads).entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteFullDiskTest, servicefixture::serviceBackends(), backendName);

} // namespace
