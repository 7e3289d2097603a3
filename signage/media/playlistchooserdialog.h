// PlaylistChooserDialog: the modal "Choose Playlist" dialog over the
// playlist library's shared node view.
#pragma once

#include <QDialog>

#include <memory>

class Playlist;

/// Picks one stored playlist. GUI thread only.
class PlaylistChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit PlaylistChooserDialog(QWidget *parent = nullptr);
    ~PlaylistChooserDialog() override;

    /// After an accepted run the chosen playlist, otherwise an empty
    /// reference (a null playlist).
    std::shared_ptr<Playlist> selectedPlaylist() const { return m_selected; }

private:
    std::shared_ptr<Playlist> m_selected;
};
