#include "media/mediadockw.h"

#include "media/mediatree.h"

#include <QToolBar>

MediaDockW::MediaDockW(int mode, QWidget *parent)
    : QDockWidget(parent), m_tree(new MediaTree(mode, this)), m_toolBar(new QToolBar(this))
{
    setObjectName(QStringLiteral("mediaDock"));
    setWindowTitle(tr("Media"));
    setWidget(m_tree);
    m_toolBar->setObjectName(QStringLiteral("mediaToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(tr("New"));
}
