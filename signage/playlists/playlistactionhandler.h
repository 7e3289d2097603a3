// PlaylistActionHandler: the operations on whole playlists of the playlist
// library (new from a template, copy, delete, publish) and the check that
// refuses incomplete playlists before they reach devices.
//
// The three dialogs the operations open (the template chooser, the playlist
// editor and the device chooser) are reached through replaceable functions,
// so that tests choose a template, stand in for the editor and pick devices
// without a person.
#pragma once

#include "pallwick/kit/iactionhandler.h"

#include <functional>
#include <memory>
#include <string>

class DeviceV;
class Playlist;
class PlaylistDialog;
class PlaylistV;
class Template;

/// The playlist library's action handler. GUI thread only; the list owns it.
/// No exception leaves its operations: failures are shown in boxes.
class PlaylistActionHandler : public IActionHandler {
    Q_OBJECT
public:
    /// Runs the playlist editor modally on `playlist` with the library's
    /// copy `libraryCopy` (empty for a new playlist) and answers the
    /// editor's library copy once it closed: empty when a new playlist was
    /// never saved. May throw.
    using EditorRunner = std::function<std::shared_ptr<Playlist>(const std::shared_ptr<Playlist> &playlist,
                                                                 const std::shared_ptr<Playlist> &libraryCopy)>;
    /// Lets the user choose a template; empty when the choice was cancelled.
    using TemplateChooser = std::function<std::shared_ptr<Template>()>;
    /// Lets the user choose devices; empty when the choice was cancelled.
    using DeviceChooser = std::function<std::shared_ptr<DeviceV>()>;

    explicit PlaylistActionHandler(QWidget *parent = nullptr);
    ~PlaylistActionHandler() override;

    /// True when `playlist` (its item tree in memory) has a root item, every
    /// nested item has a child and every media item its media; otherwise
    /// shows the first fault in a critical box and answers false.
    static bool validatePlaylist(const std::shared_ptr<Playlist> &playlist);

    /// "Playlist" (in the user's language) followed by the smallest n from 1
    /// up that no playlist of `playlists` (may be empty) has as its name.
    static std::string nextPlaylistName(const std::shared_ptr<PlaylistV> &playlists);

    /// New playlist from a template: takes the user's owner group first (a
    /// user in none gets its "Error" box and nothing is made), lets the user
    /// choose a template, clones its layout under a free name and runs the
    /// editor; a playlist saved there joins the library and its edit lock is
    /// released. Both arguments are ignored.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    /// Asks, takes the write lock of element `index` of the playlist
    /// collection `node` (refused: a warning and nothing is deleted),
    /// deletes it with its items, links and schedules on the server, then
    /// from the collection, and releases the lock. After a failure the
    /// session is rolled back and the collection keeps the playlist exactly
    /// when the server still has it.
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

    /// The editor the library and newObject run; by default PlaylistDialog,
    /// in `prepared` when that holds one made by prepareEditor (else a new
    /// one).
    static std::shared_ptr<Playlist> runEditor(const std::shared_ptr<Playlist> &playlist,
                                               const std::shared_ptr<Playlist> &libraryCopy,
                                               std::unique_ptr<PlaylistDialog> prepared = nullptr);
    /// The editor's window made before its playlist is at hand
    /// (PlaylistDialog(QWidget *)), for runEditor; null while a runner
    /// stands in for the editor.
    static std::unique_ptr<PlaylistDialog> prepareEditor();
    /// Replace the dialogs; an empty function restores the real dialog.
    /// Each returns the one set before.
    static EditorRunner setEditorRunner(EditorRunner runner);
    static TemplateChooser setTemplateChooser(TemplateChooser chooser);
    static DeviceChooser setDeviceChooser(DeviceChooser chooser);

public slots:
    /// Publishes the one selected playlist, if it passes the check, to the
    /// devices the user chooses, with one common time stamp.
    void publish();
    /// Copies each selected playlist under a name the user gives.
    void copyPlaylist();
    void newObjectSlot();
};
