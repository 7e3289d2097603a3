#include "editors/playlistdialog.h"

#include "Playlist.h"

PlaylistDialog::PlaylistDialog(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy,
                               QWidget *parent)
    : ScreenDialog(1, std::move(playlist), parent), m_libraryCopy(std::move(libraryCopy))
{
}

PlaylistDialog::~PlaylistDialog() = default;

void PlaylistDialog::addItemToScene(std::shared_ptr<PlaylistItem>) {}
bool PlaylistDialog::save() { return false; }
void PlaylistDialog::createScreenItem(std::shared_ptr<PlaylistItem>, bool) {}
void PlaylistDialog::quick_save() {}
