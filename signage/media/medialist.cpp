/*
 * Shows media as tiles of one fixed size and reports, ahead of the normal press handling, whether
 * a press hit one.
 */
#include "media/medialist.h"

#include "shell/iconlistdelegate.h"

#include <QMouseEvent>

MediaList::MediaList(const std::shared_ptr<ISession> &session, QWidget *parent)
    : INodeViewList(parent, /*sortable=*/true)
{
    setObjectName(QStringLiteral("mediaList"));
    setSession(session);
    setViewMode(QListView::IconMode);
    // Leaves 20 pixels between the 150-pixel tiles.
    setGridSize(QSize(170, 170));
    setResizeMode(QListView::Adjust);
    setDelegate(new IconListDelegate(this));
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setStyleSheet(QStringLiteral("QListView::item{ width: 150; height: 150; }"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

MediaList::~MediaList() = default;

void MediaList::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Sent before the base class handles the press, so receivers hear of the hit before this press
    // changes the selection.
    emit clickedValid(index.isValid());
    INodeViewList::mousePressEvent(event);
}
