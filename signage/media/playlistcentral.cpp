/*
 * Builds the playlist page: the list fills the layout, while the toolbar is merely parented to the
 * page and starts hidden, outside the layout.
 */
#include "media/playlistcentral.h"

#include "media/playlistlist.h"

#include <QToolBar>
#include <QVBoxLayout>

PlaylistCentral::PlaylistCentral(QWidget *parent)
    : QWidget(parent), m_toolBar(new QToolBar(this)), m_list(new PlaylistList(this))
{
    m_toolBar->setObjectName(QStringLiteral("playlistToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(tr("New Playlist"));
    m_toolBar->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
}
