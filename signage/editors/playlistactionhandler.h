// PlaylistActionHandler: the operations on whole playlists of the playlist
// library (new from a template, copy, delete, publish) and the check that
// refuses incomplete playlists before they reach devices.
#pragma once

#include "pallwick/iactionhandler.h"

#include <memory>

class Playlist;

/// The playlist library's action handler. GUI thread only; the list owns it.
class PlaylistActionHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit PlaylistActionHandler(QWidget *parent = nullptr);
    ~PlaylistActionHandler() override;

    /// True when `playlist` (its item tree in memory) has a root item, every
    /// nested item has a child and every media item its media; otherwise
    /// shows the first fault in a critical box and answers false.
    static bool validatePlaylist(const std::shared_ptr<Playlist> &playlist);

    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

public slots:
    void publish();
    void copyPlaylist();
    void newObjectSlot();
};
