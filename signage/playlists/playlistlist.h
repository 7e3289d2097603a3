// PlaylistList: the icon list of the playlist library. It shows every
// playlist that is not a template's layout as a thumbnail, offers the
// playlist actions in its context menu and opens a playlist for editing on a
// double click: read afresh, locked on the server for the editor's life, with
// only the media files fetched that are not already at hand.
//
// One list serves the playlist page, another the playlist chooser; both show
// the client context's shared node view, which the first load builds.
#pragma once

#include "pallwick/kit/inodeviewlist.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IFileInfo;
class IScope;
class Playlist;
class PlaylistActionHandler;

/// The playlist list. GUI thread only; owned by its page or chooser. Its
/// event handlers and load catch what they call and show failures in boxes.
class PlaylistList : public INodeViewList {
    Q_OBJECT
public:
    explicit PlaylistList(QWidget *parent = nullptr);
    ~PlaylistList() override;

    /// Reads the non-template playlists with their item trees into
    /// ClientContext::playlistV, builds ClientContext::playlistNodeView over
    /// them and shows it; starts the thumbnail loads in the background. A
    /// reload first reads one playlist alone and then releases the shown
    /// graph, so that two graphs never take memory at once. Throws nothing:
    /// a failure is shown ("Connection to server was lost, please try
    /// again." for a lost connection); when it comes before the shown graph
    /// is released the list keeps what it showed, else the list is empty
    /// (an empty ClientContext::playlistV, no node view).
    void load();

    /// A chooser's list: a double click opens nothing.
    void setChooserMode(bool chooserMode) { m_chooserMode = chooserMode; }
    bool chooserMode() const { return m_chooserMode; }
    PlaylistActionHandler *playlistActionHandler() const { return m_handler; }
    /// The scope of the last successful load; null before.
    std::shared_ptr<IScope> scope() const { return m_scope; }

    /// Opens the first selected playlist for editing (what a double click
    /// does outside chooser mode).
    void openSelected();

    /// The files the editor needs of `playlist`: each image's (or other
    /// media item's) media file and each video item's full-size preview
    /// frame, walking the item tree depth first from the root with the last
    /// child of each nested item first. Empty without root item.
    static std::vector<std::shared_ptr<IFileInfo>> collectMediaFiles(const std::shared_ptr<Playlist> &playlist);

    /// Gives each file `fresh` needs the local copy `listCopy` holds of it
    /// when that copy is still there with the same signature, and fetches
    /// the others (a progress dialog with Cancel shows while there are any).
    /// True when every file is present, false when the user cancelled.
    /// Throws the transfer's IException otherwise.
    bool fetchMediaFiles(const std::shared_ptr<Playlist> &listCopy, const std::shared_ptr<Playlist> &fresh);

signals:
    /// Emitted by every press: true when it hit a tile, false on empty space.
    void clickedValid(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    /// The digest of a local file as taken, with what stat told of the file
    /// then: while the file keeps them it keeps its content.
    struct LocalDigest {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0; // last change of the content
        int64_t changedNs = 0;  // last change of the inode (a rename or touch sets it too)
        std::string signature;  // Base64 SHA-256 of the content
    };

    /// Whether the local file of `have` may stand for `wanted`: it still
    /// lies at its path and has the content `wanted` records. Its bytes are
    /// digested the first time and again only when stat tells of a change.
    bool reusable(const std::shared_ptr<IFileInfo> &have, const std::shared_ptr<IFileInfo> &wanted);

    PlaylistActionHandler *m_handler;
    std::shared_ptr<IScope> m_scope;
    bool m_chooserMode = false;
    std::unordered_map<std::string, LocalDigest> m_localDigests; // by local path, of the files opened for editing
};
