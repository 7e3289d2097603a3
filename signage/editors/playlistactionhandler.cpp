/*
 * Checks a playlist for gaps by walking its item tree with an explicit stack, stopping at the
 * first one found. The fault is shown in a critical box that names the playlist, and the caller
 * gets false; the tree itself is not changed.
 */
#include "editors/playlistactionhandler.h"

#include "pallwick/uiprompt.h"
#include "Media.h"
#include "MediaItem.h"
#include "NestedItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"

#include <vector>

PlaylistActionHandler::PlaylistActionHandler(QWidget *parent) : IActionHandler(parent) {}

PlaylistActionHandler::~PlaylistActionHandler() = default;

// The playlist must not be null, since its name is read before any check. A root wrapper that
// holds no object counts as a missing root.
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
            // With two faulty children A and B of one nested item, B is popped first and is the
            // one reported; A shows up at the next attempt. Items that are neither nested nor
            // media items pass without a check.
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
                             tr("Media ist not attached to a media item in playlist ") + name);
                return false;
            }
        }
    }
    return true;
}

// The operations below are filled in with the playlist library.
void PlaylistActionHandler::newObject(const std::shared_ptr<FwNode> &, int) {}
void PlaylistActionHandler::delObject(const std::shared_ptr<FwNode> &, size_t) {}
void PlaylistActionHandler::publish() {}
void PlaylistActionHandler::copyPlaylist() {}
void PlaylistActionHandler::newObjectSlot() { newObject({}, -1); }
