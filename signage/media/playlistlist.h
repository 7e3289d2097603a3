// PlaylistList: the icon list of the playlist page. A stand-in with what the
// main window relies on: loading the playlists into the client context.
#pragma once

#include "pallwick/inodeviewlist.h"

/// The playlist list. GUI thread only; owned by its page.
class PlaylistList : public INodeViewList {
    Q_OBJECT
public:
    explicit PlaylistList(QWidget *parent = nullptr);

    /// Reads the playlists into ClientContext::playlistV and sets
    /// playlistNodeView. Throws the server's IException.
    void load();
};
