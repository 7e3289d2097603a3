// Background thumbnail loads against the rig's service: the image reaches the
// file information on the GUI thread only, a closed session is reopened
// first, failures end quietly (in a batch, for the failing file alone), and
// 200 files loaded in batches and their 200 copies loaded one by one run on
// the global pool while the GUI thread reads the images as a painting view
// does (this file also runs under ThreadSanitizer).
#include "shell/clientcontext.h"
#include "shell/transferfilerunnable.h"

#include "../rig/clientsignin.h"
#include "signagemodel.h"

#include "support/sanitizers.h"
#include "support/testsupport.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"

#include "ibytebuffer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if VK_TSAN
// Qt is not built with ThreadSanitizer: the detector does not see the
// synchronisation inside Qt's thread pool and event queue (futexes), and
// reports the memory and the wait conditions those move between threads.
// The same holds for Qt's GUI library, whose worker threads free what the
// GUI thread made. Memory calls from Qt's core and GUI libraries are left
// out of the reports (this function serves the whole test program); races
// between the client's own accesses stay reported (the runnable passes its hand-overs
// through std::mutex for that). The pool's threads are detached and end at
// exit; glibc hands the thread-local block of an ended thread to a later
// one, which the detector cannot order either.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\nrace:_dl_deallocate_tls\n";
}
#endif

namespace {

std::string bytesOf(const std::shared_ptr<IByteBuffer> &buffer)
{
    return buffer ? std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size()) : std::string();
}

/// Processes GUI events until `done` holds or 60 seconds have passed;
/// returns `done()`.
bool processEventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

/// The administrator signed in as the client's context, and stored media
/// whose icons the tests load.
class TransferFileRunnableTest : public ::testing::Test {
protected:
    rig::ClientSignIn signedIn;
    rig::Connection &admin = signedIn.connection;

    /// Stores `count` images whose icons are PNGs of distinct colours and
    /// returns them as a fresh read brings them (icons not in memory);
    /// `icons` gets the stored bytes.
    std::vector<std::shared_ptr<Media>> storeMedia(int count)
    {
        auto root = Folder::CreateRef(admin.serviceCtx);
        task.readNode(admin.session, root, IScope::Create(admin.serviceCtx, kRootScope));
        std::vector<int64_t> ids;
        std::vector<std::shared_ptr<Image>> made;
        for (int i = 0; i < count; ++i) {
            const std::string path = dir.path() + "icon" + std::to_string(i) + ".png";
            QImage picture(15, 15, QImage::Format_RGB32);
            picture.fill(QColor(10 * i, 200, 30));
            EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
            std::ostringstream bytes;
            bytes << std::ifstream(path, std::ios::binary).rdbuf();
            icons.push_back(bytes.str());
            auto image = Image::Create(admin.serviceCtx);
            std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
            icon->setFilePath(path, /*setName=*/true);
            image->setIcon(icon);
            root->getMediaAssocV()->Attach(image);
            made.push_back(image);
        }
        task.saveNode(admin.session, root);
        task.commitSession(admin.session);

        auto again = Folder::CreateRef(admin.serviceCtx);
        task.readNode(admin.session, again, IScope::Create(admin.serviceCtx, kRootScope));
        std::vector<std::shared_ptr<Media>> stored;
        for (const auto &image : made)
            for (size_t i = 0; i < again->getMediaV()->size(); ++i)
                if (again->getMediaV()->at(i)->id() == image->id())
                    stored.push_back(again->getMediaV()->at(i));
        EXPECT_EQ(stored.size(), made.size());
        reads.push_back(again);
        return stored;
    }

    static constexpr const char *kRootScope = "Folder[name==\"root\"]{Media}";
    IServerTask task;
    vktest::TempDir dir;
    std::vector<std::string> icons;
    std::vector<std::shared_ptr<Folder>> reads; // keeps the read graphs alive
};

TEST_F(TransferFileRunnableTest, TheImageReachesTheFileOnTheGuiThreadOnly)
{
    const auto media = storeMedia(1);
    ASSERT_EQ(media.size(), 1u);
    const std::shared_ptr<IFileInfo> icon = media[0]->getIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->memCache(), nullptr);

    // Run on another thread, as the pool does: when run() returns, the file
    // the GUI's graph holds is still untouched.
    TransferFileRunnable runnable(icon);
    std::thread worker([&] { runnable.run(); });
    worker.join();
    EXPECT_EQ(icon->memCache(), nullptr);

    // The GUI thread takes the image over with its next events.
    ASSERT_TRUE(processEventsUntil([&] { return icon->memCache() != nullptr; }));
    EXPECT_EQ(bytesOf(icon->memCache()), icons[0]);
}

TEST_F(TransferFileRunnableTest, AClosedSessionIsReopenedFirst)
{
    const auto media = storeMedia(1);
    const std::shared_ptr<IFileInfo> icon = media[0]->getIcon();
    task.closeSession(admin.session);
    ASSERT_FALSE(admin.session->isOpen());

    QThreadPool::globalInstance()->start(new TransferFileRunnable(icon));
    ASSERT_TRUE(processEventsUntil([&] { return icon->memCache() != nullptr; }));
    EXPECT_EQ(bytesOf(icon->memCache()), icons[0]);
    EXPECT_TRUE(admin.session->isOpen());
}

TEST_F(TransferFileRunnableTest, FailuresEndQuietlyWithoutImage)
{
    const auto media = storeMedia(1);
    struct Case {
        const char *name;
        std::function<std::shared_ptr<IFileInfo>()> file;
    };
    const Case cases[] = {
        {"a file the server does not hold", [&] {
             std::shared_ptr<IFileInfo> missing = media[0]->getIcon()->clone();
             missing->setFileName("gone.png");
             return missing;
         }},
        {"a file of no stored object", [] { return IFileInfo::Create("loose.png", std::string()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<IFileInfo> file = c.file();
        TransferFileRunnable runnable(file);
        EXPECT_NO_THROW(runnable.run());
        QCoreApplication::processEvents();
        EXPECT_EQ(file->memCache(), nullptr);
    }

    // The file's object went away while the image travelled: nobody gets it,
    // nothing breaks.
    auto runnable = std::make_unique<TransferFileRunnable>(media[0]->getIcon()->clone());
    runnable->run();
    QCoreApplication::processEvents();

    // In a batch, a file that fails costs only its own image.
    const std::shared_ptr<IFileInfo> missing = cases[0].file();
    const std::shared_ptr<IFileInfo> icon = media[0]->getIcon();
    TransferFileRunnable batch(std::vector<std::shared_ptr<IFileInfo>>{missing, nullptr, icon});
    batch.run();
    ASSERT_TRUE(processEventsUntil([&] { return icon->memCache() != nullptr; }));
    EXPECT_EQ(bytesOf(icon->memCache()), icons[0]);
    EXPECT_EQ(missing->memCache(), nullptr);
}

TEST_F(TransferFileRunnableTest, BatchedAndSingleLoadsOnTheGlobalPoolWhileTheGuiReads)
{
    constexpr int kMedia = 4;
    constexpr int kLoads = 200;
    const auto media = storeMedia(kMedia);
    ASSERT_EQ(media.size(), size_t(kMedia));
    // Each load has a file of its own, as each tile of a page has.
    std::vector<std::shared_ptr<IFileInfo>> files;
    for (int i = 0; i < kLoads; ++i)
        files.push_back(media[size_t(i % kMedia)]->getIcon()->clone());
    // Several loads find the session closed and reopen it at once.
    task.closeSession(admin.session);

    // A few batches of the files, and as many single loads of their copies.
    std::vector<std::shared_ptr<IFileInfo>> singles;
    for (const auto &file : files)
        singles.push_back(file->clone());
    EXPECT_EQ(TransferFileRunnable::startAll(files), int((kLoads + TransferFileRunnable::kBatch - 1) /
                                                         TransferFileRunnable::kBatch));
    for (const auto &file : singles)
        QThreadPool::globalInstance()->start(new TransferFileRunnable(file));
    files.insert(files.end(), singles.begin(), singles.end());
    // Meanwhile the GUI thread reads the images as a painting view does.
    size_t seen = 0;
    const bool all = processEventsUntil([&] {
        size_t loaded = 0;
        for (const auto &file : files)
            if (const std::shared_ptr<IByteBuffer> buffer = file->memCache())
                loaded += buffer->size() > 0 ? 1 : 0;
        seen = loaded;
        return loaded == files.size();
    });
    EXPECT_TRUE(all) << seen << " of " << files.size() << " loaded";
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(bytesOf(files[i]->memCache()), icons[i % kMedia]) << "load " << i;
    EXPECT_TRUE(admin.session->isOpen());
}

} // namespace
