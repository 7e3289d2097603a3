// PlaylistChooserDialog: the modal "Choose Playlist" dialog over the
// playlist library's shared node view, in the page's filter and order.
#pragma once

#include "tessary/scope/iscopeitem.h"

#include <QDialog>

#include <memory>

class Playlist;
class PlaylistList;
class QDialogButtonBox;

/// Picks one stored playlist. GUI thread only; lives for one exec of its
/// caller. While it lives, the shared node view offers neither New nor
/// Delete (on the playlist page too); accepting, rejecting or destroying it
/// gives both back.
class PlaylistChooserDialog : public QDialog {
    Q_OBJECT
public:
    /// Shows ClientContext::playlistNodeView; loads the playlists first when
    /// no page built it yet. Throws nothing: a failed load is shown and the
    /// list stays empty.
    explicit PlaylistChooserDialog(QWidget *parent = nullptr);
    ~PlaylistChooserDialog() override;

    /// After an accepted run the chosen playlist, otherwise an empty
    /// reference (a null playlist).
    std::shared_ptr<Playlist> selectedPlaylist() const { return m_selected; }

    PlaylistList *list() const { return m_list; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Takes the first selected playlist and closes; without a selection
    /// shows "Please choose a playlist" and stays open.
    void accept() override;
    void reject() override;
    /// Ok is enabled while the last press hit a tile.
    void listClickedValid(bool b_valid);

private:
    /// Gives the shared scope item its saved node actions back, once.
    void restoreNodeActions();

    std::shared_ptr<Playlist> m_selected;
    PlaylistList *m_list;
    QDialogButtonBox *m_buttons;
    INodeAction m_savedNodeActions = INA_NONE; // the shared scope item's actions before the dialog
    bool m_actionsHidden = false;               // the dialog changed them and has not restored them
};
