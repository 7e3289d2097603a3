// PlaylistDialog: the playlist editor, a layout editor over one playlist.
#pragma once

#include "editors/screendialog.h"

#include <memory>

class Playlist;

/// The playlist editor. GUI thread only; run modally by its opener.
class PlaylistDialog : public ScreenDialog {
    Q_OBJECT
public:
    /// Edits `playlist`; `libraryCopy` is the library's copy of it, brought
    /// up to date by each save, empty for a new playlist.
    PlaylistDialog(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy,
                   QWidget *parent = nullptr);
    ~PlaylistDialog() override;

    /// The library's copy: for a new playlist empty until the first
    /// successful save, then a clone of the stored one.
    std::shared_ptr<Playlist> libraryCopy() const { return m_libraryCopy; }

public slots:
    void addItemToScene(std::shared_ptr<PlaylistItem> item) override;
    bool save() override;
    void createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive) override;
    void quick_save() override;

private:
    std::shared_ptr<Playlist> m_libraryCopy;
};
