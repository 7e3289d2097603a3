// The platform table's action handler: new, delete, copy and publish. Each
// server step is guarded: on failure the session and the objects the step
// changed are rolled back, so that the page matches the server, and the
// error is shown under "Error".
#include "devices/platformactionhandler.h"
#include "shell/errortext.h"

#include "devices/devicebrowse.h"
#include "devices/platformcentral.h"
#include "playlists/playlistactionhandler.h"
#include "shell/clientcontext.h"

#include "Device.h"
#include "Platform.h"
#include "Playlist.h"
#include "PlaylistItem.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QInputDialog>

#include <optional>
#include <vector>

namespace {

// What publish() reads for a playlist whose root item is not loaded yet, so that
// validatePlaylist() has the items, their media, web content, sync references, schedules and
// events, and the same parts of nested items to check.
const char *const kItemScope =
    "Playlist::PlaylistItemAssoc{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, "
    "BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, "
    "MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, ItemSchedule{Event}}}}";

/// Asks for a platform name, `text` proposed; empty when not accepted.
std::optional<QString> askName(const QString &text)
{
    QInputDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("platformNameDialog"));
    dialog.setFixedSize(400, 200);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(text);
    // QDialog::Accepted is 1. An accepted blank field comes back as an empty string, not as
    // nullopt, and the callers depend on the difference: blank is asked again, nullopt ends the
    // question.
    if (dialog.exec() != 1)
        return std::nullopt;
    return dialog.textValue();
}

/// The application-wide wait cursor for the life of the guard.
class OverrideCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The guard ties
    // the two together even when a server call throws, and it cannot be copied because a copy
    // would restore twice.
    OverrideCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;
};

// Whether a device's association end really holds an object. A missing end, an end without a node
// or class object, and one whose object is null all count as not linked, so publish() calls
// Detach() only where there is something to take off.
bool isLinked(const std::shared_ptr<IAssocObject> &link)
{
    if (!link || !link->getNode$() || !link->classObject())
        return false;
    auto object = IObject::fromFwNode(link->classObject());
    return object && !object->isNull();
}

} // namespace

// Shared by delObject() and copyPlatform(), so a change here alters both what a deletion removes
// and what a copy duplicates. The playlists must stay out of it because other platforms may link
// to them.
const char *const PlatformActionHandler::kPlatformScope = "Platform{PlaylistAssoc{Schedule{Event}}}";

PlatformActionHandler::PlatformActionHandler(QWidget *table) : IActionHandler(table)
{
    // The default chooser. A null result means cancelled, and publish() then leaves without having
    // touched a device.
    m_chooser = [] {
        DeviceBrowse browse(nullptr);
        if (browse.exec() != QDialog::Accepted)
            return std::shared_ptr<DeviceV>();
        return browse.selectedDevices();
    };
}

PlatformActionHandler::~PlatformActionHandler() = default;

// A null collection has no names, so the answer is false. The comparison is case-sensitive:
// "lobby" does not take "Lobby".
bool PlatformActionHandler::nameTaken(const std::shared_ptr<PlatformV> &platforms, const QString &name)
{
    const std::string wanted = name.toStdString();
    for (uint64_t i = 0; platforms && i < platforms->size(); ++i)
        if (platforms->at(i)->getName() == wanted)
            return true;
    return false;
}

QString PlatformActionHandler::freeName(const std::shared_ptr<PlatformV> &platforms, const QString &base)
{
    // Counting starts at 1 on each call, so gaps are filled: with "Platform1" and "Platform3"
    // present the result is "Platform2". The loop ends because a finite collection cannot hold
    // every number.
    for (uint64_t n = 1;; ++n) {
        QString candidate = base + QString::number(n);
        if (!nameTaken(platforms, candidate))
            return candidate;
    }
}

void PlatformActionHandler::newObjectSlot()
{
    newObject(nullptr, -1);
}

// The platform is added to the shown collection before it is saved, so a failed save has to take
// it out again. The name is settled first, and cancelling at that point leaves nothing to undo.
void PlatformActionHandler::newObject(const std::shared_ptr<FwNode> &, int)
{
    ClientContext *context = ClientContext::instance();
    std::shared_ptr<Platform> platform;
    try {
        // The group first: a user in no group is told so before anything
        // is asked or changed.
        const int group = context->ownerGroupId();
        // Only a blank name goes round again; every other path returns or throws.
        for (;;) {
            const std::optional<QString> entered = askName(freeName(context->platformV, tr("Platform")));
            if (!entered)
                return;
            if (entered->isEmpty()) {
                showWarning(nullptr, tr("Warning"), tr("Please input valid Platform Name"));
                continue;
            }
            QString name = *entered;
            // A taken name is not asked again but numbered: "Lobby" becomes "Lobby1", and
            // "Platform1" becomes "Platform11", since the number is appended to the whole text.
            if (nameTaken(context->platformV, name))
                name = freeName(context->platformV, name);
            platform = Platform::fromFwNode(IClassObject::Create(context->serviceCtx, Platform::TYPE_ID));
            platform->setName(name.toStdString());
            platform->copyPermissionsFrom(context->platformV);
            platform->setGroupOwnerIdRecursive(group, nullptr);
            context->platformV->Add(platform);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, platform);
            return;
        }
    } catch (...) {
        const QString text = PlatformCentral::errorText();
        // Takes the new platform out of the collection and the table.
        PlatformCentral::rollbackQuietly({platform ? context->platformV : nullptr});
        showCritical(nullptr, tr("Error"), text);
    }
}

// Works in two stages: the server deletion is committed first, and only then does the base class
// remove the entry from the shown collection. A failed server step therefore returns with the row
// still in place.
void PlatformActionHandler::delObject(const std::shared_ptr<FwNode> &parent, size_t index)
{
    ClientContext *context = ClientContext::instance();
    try {
        // Only an explicit Yes deletes; No and a closed box keep it.
        if (!askYesNo(nullptr, tr("Delete item"), tr("Do you really want to delete this item?")))
            return;
        std::shared_ptr<PlatformV> platforms = PlatformV::fromFwNode(parent);
        if (!platforms || index >= platforms->size())
            return;
        std::shared_ptr<Platform> platform = platforms->at(index);
        std::shared_ptr<IScope> scope = IScope::Create(context->serviceCtx, kPlatformScope);
        context->ensureSessionOpen(*context);
        context->deleteNode(context->session, platform, scope);
        context->commitSession(context->session);
    } catch (...) {
        const QString text = currentErrorText();
        PlatformCentral::rollbackQuietly({});
        showCritical(nullptr, tr("Error"), text);
        return;
    }
    // The deletion is already committed here, so an error is only shown; there is no server step
    // left to roll back.
    try {
        IActionHandler::delObject(parent, index);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

// Collects all copies in a separate collection and saves them together, so either all of them are
// stored or none. The shown collection receives them only after the commit, which is why the
// failure path has no objects to restore.
void PlatformActionHandler::copyPlatform()
{
    ClientContext *context = ClientContext::instance();
    const std::vector<std::shared_ptr<INodeView>> selected = nodeViews();
    try {
        std::shared_ptr<PlatformV> copies = PlatformV::Create(context->serviceCtx);
        std::shared_ptr<IScope> scope = IScope::Create(context->serviceCtx, kPlatformScope);
        for (const std::shared_ptr<INodeView> &nodeView : selected) {
            std::shared_ptr<Platform> platform = nodeView ? Platform::fromFwNode(nodeView->node()) : nullptr;
            if (!platform || platform->isNull())
                continue;
            for (;;) {
                const std::optional<QString> entered =
                    askName(QString::fromStdString(platform->getName()) + tr(" - Copy"));
                // Cancelling skips this platform only. With three selected and the second
                // cancelled, two copies are saved.
                if (!entered)
                    break;
                if (entered->isEmpty()) {
                    showWarning(nullptr, tr("Warning"), tr("Please input valid Platform Name"));
                    continue;
                }
                std::shared_ptr<Platform> copy = Platform::fromFwNode(platform->INode::clone(nullptr));
                copy->setName(entered->toStdString());
                // The scope covers links, schedules and events, so the copy gets its own of these
                // while it still refers to the same playlists.
                copy->ReCreate(scope);
                copies->Add(copy);
                break;
            }
        }
        if (copies->size() == 0)
            return;
        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, copies);
        for (uint64_t i = 0; i < copies->size(); ++i)
            context->platformV->Add(copies->at(i));
    } catch (...) {
        const QString text = currentErrorText();
        PlatformCentral::rollbackQuietly({});
        showCritical(nullptr, tr("Error"), text);
    }
}

// Runs in two phases. The first only reads: it loads missing playlist contents and validates them,
// and an empty or invalid platform stops there. The second changes the chosen devices and saves
// them together, and its failure path must therefore roll the devices back as well as the session.
void PlatformActionHandler::publish()
{
    const std::vector<std::shared_ptr<INodeView>> selected = nodeViews();
    std::shared_ptr<Platform> platform;
    if (selected.size() == 1 && selected.front())
        platform = Platform::fromFwNode(selected.front()->node());
    if (!platform || platform->isNull()) {
        showWarning(nullptr, tr("Warning"), tr("Please select one platform"));
        return;
    }
    ClientContext *context = ClientContext::instance();
    std::shared_ptr<DeviceV> devices;
    try {
        std::shared_ptr<PlaylistV> playlists = platform->getPlaylistV();
        if (playlists->size() == 0) {
            showCritical(nullptr, tr("Empty platform"), tr("Empty platform ") + QString::fromStdString(platform->getName()));
            return;
        }
        for (uint64_t i = 0; i < playlists->size(); ++i) {
            std::shared_ptr<Playlist> playlist = playlists->at(i);
            auto root = playlist->getPlaylistItem();
            if (root && !root->isNull())
                continue;
            // The guard lives for one pass of the loop, so the wait cursor is gone before
            // validation shows its messages.
            OverrideCursor wait;
            context->ensureSessionOpen(*context);
            context->readNode(context->session, playlist->getPlaylistItemAssoc(),
                              IScope::Create(context->serviceCtx, kItemScope));
        }
        // Every playlist is checked, so that each failing one shows its own
        // message.
        bool valid = true;
        for (uint64_t i = 0; i < playlists->size(); ++i)
            valid = PlaylistActionHandler::validatePlaylist(playlists->at(i)) && valid;
        if (!valid)
            return;
    } catch (...) {
        // Only reads so far: the shown platform is unchanged.
        const QString text = PlatformCentral::errorText();
        PlatformCentral::rollbackQuietly({});
        showCritical(nullptr, tr("Error"), text);
        return;
    }

    try {
        // The devices are linked to a clone made with a scope of the platform alone. The shown
        // platform object, with its playlists and schedules, is not attached to them.
        std::shared_ptr<Platform> target = platform->clone(IScope::Create(context->serviceCtx, "Platform"));
        devices = m_chooser ? m_chooser() : nullptr;
        IDateTime publishedAt;
        // Taken once, after the chooser has closed, so all devices of one publishing carry the
        // same time.
        publishedAt.setNow();
        if (!devices)
            return;
        for (uint64_t i = 0; i < devices->size(); ++i) {
            std::shared_ptr<Device> device = devices->at(i);
            // A device may hold a platform or a directly assigned playlist from before. Both links
            // are taken off first, so that it ends up with the new platform as its only content.
            if (isLinked(device->getPlatformAssoc()))
                device->getPlatformAssoc()->Detach();
            if (isLinked(device->getPlaylistAssoc()))
                device->getPlaylistAssoc()->Detach();
            device->getPlatformAssoc()->Attach(target, nullptr);
            device->getPlatformAssoc()->setGroupOwnerId(platform->groupOwnerId());
            device->setPlaylistTS(publishedAt);
        }
        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, devices);
    } catch (...) {
        const QString text = currentErrorText();
        // The devices are still null when the clone or the chooser failed; rollbackQuietly() skips
        // null entries.
        PlatformCentral::rollbackQuietly({devices});
        showCritical(nullptr, tr("Error"), text);
    }
}
