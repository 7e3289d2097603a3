/*
 * Constructs the dialog on its Qt parent; the selection starts as a null reference.
 */
#include "media/playlistchooserdialog.h"

#include "Playlist.h"

PlaylistChooserDialog::PlaylistChooserDialog(QWidget *parent) : QDialog(parent) {}

PlaylistChooserDialog::~PlaylistChooserDialog() = default;
