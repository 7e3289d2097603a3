// Playlists stored on the rig's service for the playlist library, chooser
// and action tests: a signed-in admin as the client's context, a second
// session of another rig user (the one that holds locks against the client),
// small item trees built in code, and a recorder of the boxes shown.
#pragma once

#include "playlists/playlistactionhandler.h"
#include "playlists/playlistlist.h"
#include "playerwriter.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QColor>
#include <QImage>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// QString in gtest's messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace playlisttest {

/// One box shown through the kit's prompt handler.
struct Box {
    UIPromptKind kind;
    QString title;
    QString text;
    bool operator==(const Box &other) const
    {
        return kind == other.kind && title == other.title && text == other.text;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Box &box)
{
    return out << "{" << int(box.kind) << ", " << box.title.toStdString() << ", " << box.text.toStdString() << "}";
}

/// Records every box; questions get `answer`.
class BoxSpy : public UIPromptHandler {
public:
    BoxSpy() : m_previous(setPromptHandler(this)) {}
    ~BoxSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        boxes.push_back({kind, title, text});
        return kind != UIPromptKind::Question || answer;
    }
    std::vector<Box> boxes;
    bool answer = true;

private:
    UIPromptHandler *m_previous;
};

/// Replaces the handler's dialogs for one test and restores them after.
class DialogSeams {
public:
    DialogSeams()
    {
        m_editor = PlaylistActionHandler::setEditorRunner(
            [this](const std::shared_ptr<Playlist> &playlist, const std::shared_ptr<Playlist> &libraryCopy) {
                ++editorRuns;
                return editor ? editor(playlist, libraryCopy) : libraryCopy;
            });
        m_template = PlaylistActionHandler::setTemplateChooser([this] {
            ++templateChoices;
            return chosenTemplate;
        });
        m_devices = PlaylistActionHandler::setDeviceChooser([this] { return chosenDevices; });
    }
    ~DialogSeams()
    {
        PlaylistActionHandler::setEditorRunner(std::move(m_editor));
        PlaylistActionHandler::setTemplateChooser(std::move(m_template));
        PlaylistActionHandler::setDeviceChooser(std::move(m_devices));
    }
    PlaylistActionHandler::EditorRunner editor;   ///< the editor's stand-in; empty: closes at once
    std::shared_ptr<Template> chosenTemplate;     ///< the template chooser's answer
    std::shared_ptr<DeviceV> chosenDevices;       ///< the device chooser's answer
    int editorRuns = 0;
    int templateChoices = 0;

private:
    PlaylistActionHandler::EditorRunner m_editor;
    PlaylistActionHandler::TemplateChooser m_template;
    PlaylistActionHandler::DeviceChooser m_devices;
};

/// A PNG of one colour, as bytes in a file under `dir`.
inline std::string writePng(const std::filesystem::path &dir, const std::string &name, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = (dir / name).string();
    image.save(QString::fromStdString(path));
    return path;
}

/// A file info over `path` (named by its base name).
inline std::shared_ptr<IFileInfo> fileAt(const std::string &path)
{
    auto file = IFileInfo::Create();
    file->setFilePath(path, /*setName=*/true);
    return file;
}

/// Appends `child` to `parent`'s children.
inline void addChild(const std::shared_ptr<NestedItem> &parent, const std::shared_ptr<PlaylistItem> &child)
{
    auto links = parent->getChildItemAssocV();
    links->Attach(child);
    links->at(links->size() - 1)->setPosition(short(links->size() - 1));
}

/// The admin signed in as the client's context, the fault library reset, a
/// scratch directory, and helpers that store and find playlists.
class PlaylistFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        signin.emplace("admin");
        faultsvr::FaultControl().reset();
        static int tests = 0;
        prefix = "pl" + std::to_string(++tests) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    }
    void TearDown() override
    {
        faultsvr::FaultControl().reset();
        signin.reset();
    }

    ClientContext &context() const { return signin->context(); }
    const std::shared_ptr<IServiceCtx> &ctx() const { return signin->connection.serviceCtx; }

    /// A stored image with a PNG of `colour`.
    std::shared_ptr<Image> storeImage(const std::string &name, QColor colour = Qt::red)
    {
        auto image = Image::Create(ctx());
        image->setMediaFile(fileAt(writePng(dir.path(), prefix + name, colour)));
        context().saveNodeAndCommit(context().session, image);
        return image;
    }

    /// A new playlist named prefix + `name` with `root` (may be null), a
    /// thumbnail of `colour`; stored.
    std::shared_ptr<Playlist> storePlaylist(const std::string &name, const std::shared_ptr<PlaylistItem> &root,
                                            QColor colour = Qt::blue, int width = 1920, int height = 1080)
    {
        auto playlist = Playlist::Create(ctx());
        playlist->setName(prefix + name);
        playlist->setWidth(width);
        playlist->setHeight(height);
        playlist->setIsTemplatePlaylist(false);
        playlist->setGroupOwnerId(context().ownerGroupId());
        playlist->setIcon(fileAt(writePng(dir.path(), prefix + name + "-icon.png", colour)));
        if (root)
            playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        context().saveNodeAndCommit(context().session, playlist);
        return playlist;
    }

    /// The playlist named prefix + `name` in the client's library; null when
    /// it holds none.
    std::shared_ptr<Playlist> shown(const std::string &name) const
    {
        const auto &playlists = context().playlistV;
        for (uint64_t i = 0; playlists && i < playlists->size(); ++i)
            if (playlists->at(i)->getName() == prefix + name)
                return playlists->at(i);
        return nullptr;
    }

    /// The row of the playlist named prefix + `name`; null when none.
    std::shared_ptr<INodeView> rowOf(const std::string &name) const
    {
        const auto &view = context().playlistNodeView;
        for (size_t i = 0; view && i < view->subNodeViewCount(); ++i) {
            std::shared_ptr<INodeView> row = view->subNodeView(i);
            if (auto playlist = Playlist::fromFwNode(row->node()); playlist && playlist->getName() == prefix + name)
                return row;
        }
        return nullptr;
    }

    /// Selects the rows of `names` in `list`, clearing the selection first.
    void select(PlaylistList &list, const std::vector<std::string> &names) const
    {
        list.selectionModel()->clearSelection();
        for (const std::string &name : names) {
            std::shared_ptr<INodeView> row = rowOf(name);
            ASSERT_NE(row, nullptr) << name;
            list.selectNodeView(row, QItemSelectionModel::Select);
        }
    }

    /// Loads `list` and waits for its thumbnail transfers, then forgets the
    /// fault library's counts, so that a test counts only its own calls.
    static void loadList(PlaylistList &list)
    {
        list.load();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        faultsvr::FaultControl().reset();
    }

    /// The names (without prefix) of the test's playlists `list` shows, in
    /// row order (through its filter and sort proxy).
    std::vector<std::string> shownNames(const PlaylistList &list) const
    {
        std::vector<std::string> names;
        const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(list.model());
        for (int row = 0; proxy && row < proxy->rowCount(); ++row) {
            const FwNodeView *view = list.nodeViewModel()->nodeViewOf(proxy->mapToSource(proxy->index(row, 0)));
            const auto playlist = view ? Playlist::fromFwNode(view->node()) : nullptr;
            if (playlist && playlist->getName().rfind(prefix, 0) == 0)
                names.push_back(playlist->getName().substr(prefix.size()));
        }
        return names;
    }

    /// The names (without prefix) of the playlists stored with the prefix,
    /// as the server has them now (with `query` behind the class).
    std::vector<std::string> storedNames() const
    {
        auto playlists = PlaylistV::Create(ctx());
        context().readNode(context().session, playlists, IScope::Create(ctx(), "Playlist[Name ~ \"" + prefix + "*\"]"));
        std::vector<std::string> names;
        for (uint64_t i = 0; i < playlists->size(); ++i)
            names.push_back(playlists->at(i)->getName().substr(prefix.size()));
        std::sort(names.begin(), names.end());
        return names;
    }

    /// The playlist `id` as stored, with its item tree; null when gone.
    std::shared_ptr<Playlist> stored(int64_t id) const
    {
        auto playlists = PlaylistV::Create(ctx());
        context().readNode(context().session, playlists,
                           IScope::Create(ctx(), "Playlist[ID==" + std::to_string(id) +
                                                     "]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
                                                     "NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, "
                                                     "MediaItem::MediaScaled}}}}"));
        return playlists->size() == 1 ? playlists->at(0) : nullptr;
    }

    /// Deletes `playlist` with its items and their links on the server.
    void deleteStored(const std::shared_ptr<Playlist> &playlist) const
    {
        context().deleteNode(context().session, playlist,
                             IScope::Create(ctx(), "Playlist{PlaylistItem{MediaItem::MediaAssoc, MediaItem::MediaScaled, "
                                                   "NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::MediaAssoc, "
                                                   "MediaItem::MediaScaled}}}}"));
        context().commitSession(context().session);
    }

    std::optional<rig::ClientSignIn> signin;
    vktest::TempDir dir{"vkplaylists"};
    std::string prefix;
};

} // namespace playlisttest
