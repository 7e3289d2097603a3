// A signed-in client context for the media library's tests: folders and
// images stored in code on the rig's service, a fresh read of what the
// server holds, and a bounded wait on a condition while events run.
//
// The tests of one process share the rig's service copy, so every test
// names its folders after itself and looks only at those.
#pragma once

#include "rig/clientsignin.h"
#include "shellfixture.h"

#include "signagemodel.h"

#include "support/testsupport.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace medialibtest {

/// The scope the media tree reads the library with.
inline constexpr const char *kLibraryScope = "Folder[name==\"root\"]{Media, childFolder{Media}}";

/// Processes events until `done` holds or 60 seconds have passed; returns
/// `done()`.
inline bool processEventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/// A test with a rig user signed in as the client context (admin unless the
/// test signs in another) and a prompt spy.
class MediaLibraryTest : public shelltest::ShellTest {
protected:
    void signIn(const std::string &user = "admin")
    {
        m_signIn.reset();
        m_signIn.emplace(user);
    }
    void SetUp() override
    {
        ShellTest::SetUp();
        signIn();
    }
    void TearDown() override { m_signIn.reset(); }

    ClientContext &context() const { return m_signIn->context(); }

    /// The library as the server holds it now.
    std::shared_ptr<Folder> readLibrary()
    {
        auto root = Folder::CreateRef(context().serviceCtx);
        m_task.readNode(context().session, root, IScope::Create(context().serviceCtx, kLibraryScope));
        return root;
    }

    /// The child folder named `name` in `root`, or null.
    static std::shared_ptr<Folder> childNamed(const std::shared_ptr<Folder> &root, const std::string &name)
    {
        const std::shared_ptr<FolderV> folders = root->getChildFolderV();
        for (size_t i = 0; i < folders->size(); ++i)
            if (folders->at(i)->getName() == name)
                return folders->at(i);
        return nullptr;
    }

    /// A PNG of `size` pixels in one colour, written below the scratch
    /// directory as `name`; returns its path.
    std::string writePng(const std::string &name, const QColor &colour, QSize size = QSize(12, 8))
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        const std::string path = m_dir.path() + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    /// Stores one folder per name below the root folder, each holding an
    /// image per file name (media file and icon a PNG of that name), and
    /// commits.
    void storeFolders(const std::vector<std::pair<std::string, std::vector<std::string>>> &folders)
    {
        const std::shared_ptr<Folder> root = readLibrary();
        ASSERT_FALSE(root->isNull());
        for (const auto &[name, files] : folders) {
            auto folder = Folder::Create(context().serviceCtx);
            folder->setName(name);
            root->getChildFolderAssocV()->Attach(folder);
            for (const std::string &file : files)
                folder->getMediaAssocV()->Attach(makeImage(file, QColor(200, 40, 90)));
        }
        m_task.saveNodeAndCommit(context().session, root);
    }

    /// A new image whose media file and icon are a fresh PNG named `file`.
    std::shared_ptr<Image> makeImage(const std::string &file, const QColor &colour)
    {
        const std::string path = writePng(std::to_string(m_files++) + "/" + file, colour);
        auto image = Image::Create(context().serviceCtx);
        std::shared_ptr<IFileInfo> media = IFileInfo::Create();
        media->setFilePath(path, /*setName=*/true);
        image->setMediaFile(media);
        std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        image->setIcon(icon);
        image->setWidth(12);
        image->setHeight(8);
        return image;
    }

    IServerTask m_task;
    vktest::TempDir m_dir{"vkmedialib"};

private:
    std::optional<rig::ClientSignIn> m_signIn;
    int m_files = 0;
};

} // namespace medialibtest
