/*
 * Puts the media tree in a fixed dock and offers its two create commands through a "New" button on
 * a separate toolbar. The menu actions go straight to the tree's newMedia and newFolder slots. The
 * tree's selection signal comes back to itemSelectionChanged, which decides whether "New Media" is
 * shown and what it is called.
 */
#include "media/mediadockw.h"

#include "media/mediatree.h"
#include "media/mediatreeitem.h"

#include "Video.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

MediaDockW::MediaDockW(int mode, QWidget *parent)
    : QDockWidget(parent),
      m_tree(new MediaTree(mode, this)),
      m_toolBar(new QToolBar(this)),
      m_menu(new QMenu(this)),
      m_newMediaAction(new QAction(tr("New Media"), this)),
      m_newFolderAction(new QAction(tr("New Folder"), this)),
      m_newButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("mediaDock"));
    setWindowTitle(tr("Media"));
    // The dock can't be closed, moved or floated by the user.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setWidget(m_tree);

    m_toolBar->setObjectName(QStringLiteral("mediaToolBar"));
    m_toolBar->setMovable(false);
    // Nothing is selected yet, so this matches what itemSelectionChanged sets when there is no
    // media node.
    m_newMediaAction->setEnabled(false);
    m_newMediaAction->setVisible(false);
    m_newFolderAction->setEnabled(true);
    m_menu->addAction(m_newMediaAction);
    m_menu->addAction(m_newFolderAction);

    m_newButton->setObjectName(QStringLiteral("mediaNewButton"));
    m_newButton->setText(tr("New"));
    m_newButton->setArrowType(Qt::NoArrow);
    // One click opens the menu; the button has no action of its own.
    m_newButton->setPopupMode(QToolButton::InstantPopup);
    m_newButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image: none;}"));
    m_newButton->setMenu(m_menu);
    auto *buttonAction = new QWidgetAction(m_toolBar);
    buttonAction->setDefaultWidget(m_newButton);
    m_toolBar->addAction(buttonAction);

    connect(m_newMediaAction, &QAction::triggered, m_tree, &MediaTree::newMedia);
    connect(m_newFolderAction, &QAction::triggered, m_tree, &MediaTree::newFolder);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &MediaDockW::itemSelectionChanged);
}

MediaDockW::~MediaDockW() = default;

void MediaDockW::itemSelectionChanged()
{
    const MediaTreeItem *item = m_tree->selectedItem();
    if (item)
        m_newFolderAction->setEnabled(true);
    // Only a media node tells which kind to create, so the caption follows its kind. A folder, or
    // no selection, falls through to the neutral caption and hides the action.
    if (item && item->isMediaNode()) {
        m_newMediaAction->setText(item->kind() == Video::TYPE_ID ? tr("New Video") : tr("New Image"));
        m_newMediaAction->setEnabled(true);
        m_newMediaAction->setVisible(true);
        return;
    }
    m_newMediaAction->setText(tr("New Media"));
    m_newMediaAction->setEnabled(false);
    m_newMediaAction->setVisible(false);
}
