// PlatformCentral: the platform page of the signage client. Beside the table
// of platforms it shows the selected platform's playlists (an icon list with
// a name filter), the schedule events of all of them, and the item tree of
// the selected playlist as a read-only preview; its toolbar creates, renames
// and publishes platforms, adds and removes playlists and edits a playlist's
// schedule under the write lock on its platform.
//
// Workload: tens of platforms with a few playlists each; every server call
// is synchronous on the GUI thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class INode;
class INodeView;
class IServiceCtx;
class Platform;
class PlatformTable;
class Playlist;
class PlaylistList;
class PlaylistTree;
class QAction;
class QGroupBox;
class QLineEdit;
class QToolBar;
class ScheduleTable;

/// The platform page. GUI thread only; owned by the main window. It creates
/// no thread and takes no lock of its own; the icon downloads it starts run
/// on Qt's global thread pool.
class PlatformCentral : public QWidget {
    Q_OBJECT
public:
    /// Runs the playlist chooser; returns the chosen playlist, or null when
    /// the chooser was not accepted.
    using PlaylistChooser = std::function<std::shared_ptr<Playlist>()>;

    /// Builds the page; every toolbar action but "New Platform" is disabled.
    /// Needs the client context's service context.
    explicit PlatformCentral(QWidget *parent = nullptr);
    ~PlatformCentral() override;

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    /// Builds the platform query, scope and node view over the client
    /// context's PlatformV (ClientContext::platformNodeView) and reads every
    /// platform with its playlist links, playlists, schedules and events.
    /// Called once, after the sign-in. A failure is shown in an "Error" box
    /// (the fixed text for a lost connection); the table then stays empty.
    void load();
    /// The query text load() reads with; empty before load.
    const std::string &platformQuery() const { return m_platformQuery; }

    /// Starts a background download (TransferFileRunnable on the global
    /// pool) of each playlist icon of `platform` that holds a stored file
    /// not in memory yet; playlists without an icon and icons already
    /// fetched are skipped. Returns how many downloads were started; none
    /// for a null platform.
    static int downloadIcons(const std::shared_ptr<Platform> &platform);
    /// The playlist filter's query expression for `text` as typed: empty for
    /// an empty text, else "Name ~ " and the text as a quoted literal
    /// (backslash and double quote escaped).
    static std::string filterExpression(const QString &text);
    /// The fixed text for a lost connection (kind 9), else the exception's
    /// full text. Only inside a catch block.
    static QString errorText();
    /// Rolls the client session back, then each of `changed` (null entries
    /// skipped) to its stored state; failures are logged, never thrown.
    static void rollbackQuietly(std::initializer_list<std::shared_ptr<INode>> changed);
    /// Releases the client session's lock on the object `id`; a failure is
    /// logged, never thrown.
    static void unlockQuietly(int64_t id);
    /// Whether the platform `id` is no longer stored. The server refuses a
    /// lock on a deleted object as it refuses a forbidden one, with no
    /// cause named, so after a refused lock the page reads the platform to
    /// tell the person that it was deleted. False when the read fails.
    static bool platformGone(int64_t id);

    /// Replaces the playlist chooser that "Add Playlist" runs (the default
    /// shows PlaylistChooserDialog); tests pass their own choice.
    void setPlaylistChooser(PlaylistChooser chooser) { m_chooser = std::move(chooser); }

    PlatformTable *platformTable() const { return m_table; }
    PlaylistList *playlistList() const { return m_playlistList; }
    PlaylistTree *playlistTree() const { return m_playlistTree; }
    ScheduleTable *scheduleTable() const { return m_scheduleTable; }
    QLineEdit *nameFilter() const { return m_nameFilter; }
    std::shared_ptr<Platform> currentPlatform() const { return m_platform; }
    std::shared_ptr<Playlist> currentPlaylist() const { return m_playlist; }
    // The toolbar actions, in toolbar order.
    QAction *newAction() const { return m_newAction; }
    QAction *renameAction() const { return m_renameAction; }
    QAction *addPlaylistAction() const { return m_addAction; }
    QAction *removePlaylistAction() const { return m_removeAction; }
    QAction *publishAction() const { return m_publishAction; }
    QAction *scheduleAction() const { return m_scheduleAction; }

public slots:
    /// Filters the platform's playlists by the name filter (nothing is read
    /// from the server); a rejected expression is shown under "Error" and
    /// the list keeps its rows.
    void filter();
    /// Attaches a chosen playlist to the selected platform and saves the new
    /// link; a playlist already attached gets the "Notice" box. A failure
    /// rolls the link list back and shows "Error".
    void addPlaylist();
    /// Detaches the selected playlist from the platform, deleting its
    /// schedule and events, and saves. A failure rolls the platform's links
    /// back and shows "Error".
    void removePlaylist();
    /// Shows the selected platform's playlists and enables the platform
    /// actions; an empty view clears the page.
    void platformSelectionChanged(std::shared_ptr<INodeView> nodeView);
    /// Marks the selected playlist's events and enables the playlist actions.
    void playlistSelectionChanged(std::shared_ptr<INodeView> nodeView);
    /// Edits the selected playlist's schedule on a fresh copy of the
    /// platform under its write lock, which is always released; the
    /// accepted schedule is saved and merged into the shown platform.
    void setSchedule();

private:
    PlatformTable *m_table = nullptr;
    QGroupBox *m_filterBox = nullptr;
    QLineEdit *m_nameFilter = nullptr;
    PlaylistList *m_playlistList = nullptr;
    PlaylistTree *m_playlistTree = nullptr;
    ScheduleTable *m_scheduleTable = nullptr; // owned by the page's splitter
    std::shared_ptr<Platform> m_platform;     // the selected platform; empty while none
    std::shared_ptr<Playlist> m_playlist;     // the selected playlist; empty while none
    std::string m_platformQuery;              // the query load() built
    PlaylistChooser m_chooser;
    QToolBar *m_toolBar = nullptr;
    QAction *m_newAction = nullptr;
    QAction *m_renameAction = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    QAction *m_publishAction = nullptr;
    QAction *m_scheduleAction = nullptr;
};
