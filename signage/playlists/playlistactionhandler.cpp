#include "playlists/playlistactionhandler.h"
#include "shell/errortext.h"

#include "devices/devicebrowse.h"
#include "editors/playlistdialog.h"
#include "playlists/playlistlockguard.h"
#include "templates/templatechooserdialog.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include "Device.h"
#include "Device_Platform.h"
#include "Device_Playlist.h"
#include "Media.h"
#include "MediaItem.h"
#include "NestedItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"
#include "Template.h"
#include "Template_Playlist.h"

#include "idatetime.h"
#include "iexception.h"

#include <QApplication>
#include <QInputDialog>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// The objects a copy makes new: the playlist, its items at every depth with
// their child links, media links, scaled copies, web add-on links, the
// synchronisation items they follow and their schedules with events.
constexpr const char *kCopyScope =
    "Playlist{PlaylistItem{MediaItem::MediaAssoc, MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRef, "
    "EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::MediaAssoc, "
    "WebItem::WebAddOnAssoc, MediaItem::MediaScaled, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
    "ItemSchedule{Event}}}}";
// What a deletion takes away: the playlist, its items at every depth with
// their child links, their links to media and web add-ons, scaled copies,
// synchronisation links and schedules; the media and web add-ons stay. The
// media links go with their items, which the database's foreign keys
// require.
constexpr const char *kDeleteScope =
    "Playlist{PlaylistItem{MediaItem::MediaAssoc, MediaItem::MediaScaled, WebItem::WebAddOnAssoc, "
    "BeginSyncRefAssoc, EndSyncRefAssoc, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{"
    "MediaItem::MediaAssoc, MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRefAssoc, EndSyncRefAssoc, "
    "Schedule{Event}}, ItemSchedule{Event}}}}";
// A template's layout playlist with its item tree.
constexpr const char *kTemplateLayoutScope =
    "Template::PlaylistAssoc{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, Schedule{Event}, "
    "NestedItem::ChildItem*{BeginSyncRef, EndSyncRef, Schedule{Event}}}}}";

PlaylistActionHandler::EditorRunner s_editorRunner;
PlaylistActionHandler::TemplateChooser s_templateChooser;
PlaylistActionHandler::DeviceChooser s_deviceChooser;

/// Rolls the client's session back, dropping any failure: the caller is
/// already handling one.
void rollbackQuietly(ClientContext &context)
{
    try {
        context.rollbackSession(context.session);
    } catch (const IException &) {
        // The session is gone or the connection lost; the server drops the
        // work with it.
    }
}

/// Holds the application-wide wait cursor for its life.
class AppWaitCursor {
public:
    AppWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~AppWaitCursor() { QApplication::restoreOverrideCursor(); }
    AppWaitCursor(const AppWaitCursor &) = delete;
    AppWaitCursor &operator=(const AppWaitCursor &) = delete;
};

/// Shows a failure of the exception being handled: the fixed text for a
/// lost connection, else the whole chain. Only inside a catch block.
void showFailure()
{
    try {
        throw;
    } catch (const IException &e) {
        showCritical(nullptr, PlaylistActionHandler::tr("Error"), QString::fromStdString(e.whatAll()));
    } catch (...) {
        showCurrentError(nullptr);
    }
}

/// Whether the device's link points at an object.
bool linksObject(const std::shared_ptr<IAssocObject> &assoc)
{
    if (!assoc)
        return false;
    std::shared_ptr<IObject> object = IObject::fromFwNode(assoc->classObject());
    return object && !object->isNull();
}

/// Whether the playlist `id` is still stored; true when that cannot be
/// told (the server is not reachable), so that nothing is dropped then.
bool storedOnServer(ClientContext &context, int64_t id)
{
    try {
        const std::shared_ptr<Playlist> stored = Playlist::CreateRef(context.serviceCtx);
        context.readNode(context.session, stored,
                         IScope::Create(context.serviceCtx, "Playlist[ID==" + std::to_string(id) + "]"));
        return !stored->isNull();
    } catch (const IException &) {
        return true;
    }
}

/// The name the user gives a copy of `name`; empty when cancelled.
std::optional<QString> askCopyName(const QString &proposed)
{
    QInputDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("copyPlaylistName"));
    dialog.setWindowTitle(PlaylistActionHandler::tr("Copy Playlist"));
    dialog.setLabelText(PlaylistActionHandler::tr("Name:"));
    dialog.setTextValue(proposed);
    dialog.setFixedSize(400, 200);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace

PlaylistActionHandler::PlaylistActionHandler(QWidget *parent) : IActionHandler(parent) {}

PlaylistActionHandler::~PlaylistActionHandler() = default;

PlaylistActionHandler::EditorRunner PlaylistActionHandler::setEditorRunner(EditorRunner runner)
{
    return std::exchange(s_editorRunner, std::move(runner));
}

PlaylistActionHandler::TemplateChooser PlaylistActionHandler::setTemplateChooser(TemplateChooser chooser)
{
    return std::exchange(s_templateChooser, std::move(chooser));
}

PlaylistActionHandler::DeviceChooser PlaylistActionHandler::setDeviceChooser(DeviceChooser chooser)
{
    return std::exchange(s_deviceChooser, std::move(chooser));
}

std::shared_ptr<Playlist> PlaylistActionHandler::runEditor(const std::shared_ptr<Playlist> &playlist,
                                                           const std::shared_ptr<Playlist> &libraryCopy,
                                                           std::unique_ptr<PlaylistDialog> prepared)
{
    if (s_editorRunner)
        return s_editorRunner(playlist, libraryCopy);
    std::unique_ptr<PlaylistDialog> dialog = prepared ? std::move(prepared) : prepareEditor();
    dialog->openPlaylist(playlist, libraryCopy);
    dialog->exec();
    return dialog->libraryCopy();
}

std::unique_ptr<PlaylistDialog> PlaylistActionHandler::prepareEditor()
{
    return s_editorRunner ? nullptr : std::make_unique<PlaylistDialog>(nullptr);
}

namespace {

std::shared_ptr<Template> chooseTemplate()
{
    if (s_templateChooser)
        return s_templateChooser();
    TemplateChooserDialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return dialog.selectedTemplate();
}

std::shared_ptr<DeviceV> chooseDevices()
{
    if (s_deviceChooser)
        return s_deviceChooser();
    DeviceBrowse dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return dialog.selectedDevices();
}

} // namespace

std::string PlaylistActionHandler::nextPlaylistName(const std::shared_ptr<PlaylistV> &playlists)
{
    std::set<std::string> taken;
    for (uint64_t i = 0; playlists && i < playlists->size(); ++i)
        taken.insert(playlists->at(i)->getName());
    for (uint64_t n = 1;; ++n) {
        std::string name = (tr("Playlist") + QString::number(n)).toStdString();
        if (!taken.count(name))
            return name;
    }
}

bool PlaylistActionHandler::validatePlaylist(const std::shared_ptr<Playlist> &playlist)
{
    const QString name = QString::fromStdString(playlist->getName());
    auto root = playlist->getPlaylistItem<PlaylistItem>();
    if (!root || root->isNull()) {
        showCritical(nullptr, tr("Empty playlist"), tr("Empty playlist ") + name);
        return false;
    }
    // Depth first; children are pushed in collection order, so the last
    // child of each nested item is examined first.
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = std::move(stack.back());
        stack.pop_back();
        if (item->IClassObject::instanceOf(NestedItem::TYPE_ID)) {
            auto children = NestedItem(item->getNode$()).getChildItemV();
            if (children->size() == 0) {
                showCritical(nullptr, tr("Missing sub items"),
                             tr("Nested item doesn't contain sub items in playlist ") + name);
                return false;
            }
            for (size_t i = 0; i < children->size(); ++i)
                stack.push_back(children->at(i));
        } else if (item->IClassObject::instanceOf(MediaItem::TYPE_ID)) {
            auto media = MediaItem(item->getNode$()).getMedia();
            if (!media || media->isNull()) {
                showCritical(nullptr, tr("Missing media"),
                             tr("Media is not attached to a media item in playlist ") + name);
                return false;
            }
        }
    }
    return true;
}

void PlaylistActionHandler::newObject(const std::shared_ptr<FwNode> &, int)
{
    ClientContext &context = *ClientContext::instance();
    try {
        // Before anything is made: a user in no group stops here.
        const int groupId = context.ownerGroupId();
        const std::shared_ptr<Template> chosen = chooseTemplate();
        if (!chosen || chosen->isNull())
            return;
        std::shared_ptr<Playlist> layout = chosen->getPlaylist();
        if (!layout || layout->isNull()) {
            AppWaitCursor wait;
            context.ensureSessionOpen(context);
            context.readNode(context.session, chosen->getPlaylistAssoc(),
                             IScope::Create(context.serviceCtx, kTemplateLayoutScope));
            layout = chosen->getPlaylist();
        }
        if (!layout || layout->isNull())
            return;
        std::shared_ptr<Playlist> playlist = layout->clone<Playlist>(nullptr);
        playlist->setGroupOwnerIdRecursive(groupId, nullptr);
        playlist->setIsTemplatePlaylist(false);
        playlist->ReCreate(nullptr);
        playlist->copyPermissionsFrom(context.playlistV);
        playlist->setName(nextPlaylistName(context.playlistV));

        const std::shared_ptr<Playlist> saved = runEditor(playlist, nullptr);
        if (!saved || saved->isNull())
            return;
        context.playlistV->Add(saved);
        try {
            context.ensureSessionOpen(context);
            context.unlockObject(context.session, saved->id());
        } catch (const IException &e) {
            showCritical(nullptr, tr("Error"), QString::fromStdString(e.whatAll()));
        }
    } catch (...) {
        showFailure();
    }
}

void PlaylistActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    ClientContext &context = *ClientContext::instance();
    try {
        if (!askYesNo(nullptr, tr("Delete item"), tr("Do you really want to delete this item?")))
            return;
        const std::shared_ptr<PlaylistV> playlists = PlaylistV::fromFwNode(node);
        if (!playlists || index >= playlists->size())
            return;
        const std::shared_ptr<Playlist> playlist = playlists->at(index);
        const int64_t id = playlist->id();
        // Deleted by another client meanwhile: the server refuses a lock on
        // a missing object, naming no cause. What the user asked for is
        // done, so the row goes without a box.
        const auto takeAwayIfGone = [&] {
            if (storedOnServer(context, id))
                return false;
            IActionHandler::delObject(node, index);
            playlists->clearBackup();
            return true;
        };
        context.ensureSessionOpen(context);
        bool locked = false;
        try {
            locked = context.lockObject(context.session, id, LockWrite);
        } catch (const IException &) {
            if (takeAwayIfGone())
                return;
            throw;
        }
        if (!locked) {
            if (takeAwayIfGone())
                return;
            showWarning(nullptr, tr("Warning"), tr("Playlist is currently being edited by a different user."));
            return;
        }
        PlaylistLockGuard lock(context, id);
        try {
            context.deleteNode(context.session, playlist, IScope::Create(context.serviceCtx, kDeleteScope));
            context.commitSession(context.session);
        } catch (...) {
            rollbackQuietly(context);
            // Where a write call commits by itself the deletion may be
            // stored although a later step failed: the list follows the
            // server.
            if (!storedOnServer(context, id)) {
                IActionHandler::delObject(node, index);
                playlists->clearBackup();
            }
            throw;
        }
        IActionHandler::delObject(node, index);
        playlists->clearBackup();
    } catch (...) {
        showFailure();
    }
}

void PlaylistActionHandler::copyPlaylist()
{
    ClientContext &context = *ClientContext::instance();
    try {
        const std::shared_ptr<IScope> scope = IScope::Create(context.serviceCtx, kCopyScope);
        const std::shared_ptr<PlaylistV> copies = PlaylistV::Create(context.serviceCtx);
        for (const std::shared_ptr<INodeView> &view : nodeViews()) {
            const std::shared_ptr<Playlist> playlist = view ? Playlist::fromFwNode(view->node()) : nullptr;
            if (!playlist || playlist->isNull())
                continue;
            const QString proposed = QString::fromStdString(playlist->getName()) + tr(" - Copy");
            for (;;) {
                const std::optional<QString> name = askCopyName(proposed);
                if (!name)
                    break;
                if (name->isEmpty()) {
                    showWarning(nullptr, tr("Warning"), tr("Please input valid Playlist Name"));
                    continue;
                }
                // Everything loaded for it: the library holds each playlist
                // with its whole item tree. The objects of the copy scope
                // become new; a new file that names its source's stored file
                // is copied by the server, so the copy keeps files of its
                // own.
                std::shared_ptr<Playlist> copy = playlist->clone<Playlist>(nullptr);
                copy->setName(name->toStdString());
                copy->ReCreate(scope);
                copies->Add(copy);
                break;
            }
        }
        if (copies->size() == 0)
            return;
        try {
            context.ensureSessionOpen(context);
            context.saveNodeAndCommit(context.session, copies);
        } catch (...) {
            rollbackQuietly(context);
            throw;
        }
        for (uint64_t i = 0; i < copies->size(); ++i)
            context.playlistV->Add(copies->at(i));
    } catch (...) {
        showFailure();
    }
}

void PlaylistActionHandler::publish()
{
    ClientContext &context = *ClientContext::instance();
    std::shared_ptr<DeviceV> devices;
    try {
        const std::vector<std::shared_ptr<INodeView>> views = nodeViews();
        const std::shared_ptr<Playlist> playlist =
            views.size() == 1 && views.front() ? Playlist::fromFwNode(views.front()->node()) : nullptr;
        if (!playlist || playlist->isNull()) {
            showWarning(nullptr, tr("Warning"), tr("Please select one playlist"));
            return;
        }
        if (!validatePlaylist(playlist))
            return;
        const std::shared_ptr<Playlist> copy = playlist->clone<Playlist>(IScope::Create(context.serviceCtx, "Playlist"));
        devices = chooseDevices();
        const IDateTime published = IDateTime::now();
        if (!devices)
            return;
        for (uint64_t i = 0; i < devices->size(); ++i) {
            const std::shared_ptr<Device> device = devices->at(i);
            if (const auto platform = device->getPlatformAssoc(); linksObject(platform))
                platform->Detach();
            const std::shared_ptr<Device_Playlist_F> link = device->getPlaylistAssoc();
            if (linksObject(link))
                link->Detach();
            link->Attach(copy, nullptr);
            link->setGroupOwnerId(playlist->groupOwnerId());
            device->setPlaylistTS(published);
        }
        context.ensureSessionOpen(context);
        context.saveNodeAndCommit(context.session, devices);
    } catch (...) {
        if (devices) {
            rollbackQuietly(context);
            try {
                devices->rollback();
            } catch (...) {
                logCurrentException("PlaylistActionHandler::publish");
            }
        }
        showFailure();
    }
}

void PlaylistActionHandler::newObjectSlot()
{
    newObject({}, -1);
}
