/*
 * Turns keyboard, mouse and context menu input on the editor canvases into actions on regions. The
 * current selection is the shared state: the delete key, the handle grab and both context menus
 * look at it first, and the menus fall back to what lies under the pointer. Deleting only asks the
 * user and emits a signal carrying the item. Attaching and detaching media instead change the
 * item's associations here, then its duration for videos, then the region's picture, and finally
 * announce the change. Errors that escape an action are shown by the event handler that started
 * it.
 */
#include "editors/screenscene.h"
#include "shell/errortext.h"

#include "editors/playlisttiming.h"
#include "editors/screenitem.h"
#include "media/mediachooserdialog.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

#include "EndSync_EndSyncRef.h"
#include "Image.h"
#include "ImageItem.h"
#include "Media.h"
#include "MediaItem.h"
#include "MediaItem_Media.h"
#include "PlaylistItem.h"
#include "Video.h"
#include "VideoItem.h"

#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/isession.h"

#include <QDebug>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>

ScreenScene::ScreenScene(QObject *parent) : QGraphicsScene(parent) {}

// Looks only at the first entry of the selection, so the result is null when that entry is not a
// ScreenItem, whatever else is selected.
ScreenItem *ScreenScene::selectedScreenItem(QGraphicsScene *scene)
{
    if (!scene)
        return nullptr;
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    return selected.isEmpty() ? nullptr : dynamic_cast<ScreenItem *>(selected.first());
}

void ScreenScene::deleteScreenItem(ScreenItem *region)
{
    if (!region)
        return;
    if (!askYesNo(nullptr, tr("Delete item"), tr("Do you really want to delete this item?")))
        return;
    // The region stays in the scene here; removing it and its item is left to the receiver of the
    // signal.
    emit deleteItem(region->playlistItem());
}

void ScreenScene::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        if (ScreenItem *region = selectedScreenItem(this)) {
            // Exceptions must not travel through Qt's event dispatch, so they end here as a
            // message.
            try {
                deleteScreenItem(region);
            } catch (...) {
                showCurrentError(nullptr);
            }
        }
    }
    // Accepted for every key, and the base class is not called, so focused items in the scene get
    // no key presses from here.
    event->accept();
}

void ScreenScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (ScreenItem *region = selectedScreenItem(this)) {
        // The rectangle is in item coordinates but is tested against a scene position, which
        // relies on regions drawing at their item's x and y without an offset of their own.
        const QRectF rect = region->boundingRect();
        for (int handle = 0; handle < 8; ++handle) {
            if (ScreenItem::handleRect(rect, handle).contains(event->scenePos())) {
                // Grabbing has to come before the base class handles the press: Qt delivers a
                // press to an existing grabber first, so a handle still works where another region
                // lies above it.
                region->grabMouse();
                break;
            }
        }
    }
    QGraphicsScene::mousePressEvent(event);
}

ScreenItem *TemplateScene::menuTarget(QPointF scenePos) const
{
    if (ScreenItem *selected = selectedScreenItem(const_cast<TemplateScene *>(this)))
        return selected;
    // Only the topmost item at the point is considered; a selectable region beneath an
    // unselectable one is not found.
    auto *region = dynamic_cast<ScreenItem *>(itemAt(scenePos, QTransform()));
    return region && region->isSelectable() ? region : nullptr;
}

void TemplateScene::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    try {
        ScreenItem *target = menuTarget(event->scenePos());
        if (!target)
            return;
        clearSelection();
        target->setSelected(true);
        QMenu menu;
        QAction *remove = menu.addAction(tr("Delete"));
        if (menu.exec(event->screenPos()) == remove)
            deleteScreenItem(target);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

ScreenItem *PlaylistScene::menuTarget(QPointF scenePos) const
{
    if (ScreenItem *selected = selectedScreenItem(const_cast<PlaylistScene *>(this)))
        return selected;
    ScreenItem *target = nullptr;
    // The list runs from top to bottom and the loop does not stop at a match, so the lowest
    // selectable region wins: of three stacked selectable regions, the bottom one is returned.
    for (QGraphicsItem *item : items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform())) {
        auto *region = dynamic_cast<ScreenItem *>(item);
        if (region && region->isSelectable())
            target = region;
    }
    return target;
}

namespace {

bool isMediaRegion(const ScreenItem *region)
{
    return region->kindTypeId() == ImageItem::TYPE_ID || region->kindTypeId() == VideoItem::TYPE_ID;
}

std::shared_ptr<Media> mediaOf(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || !item->IClassObject::instanceOf(MediaItem::TYPE_ID))
        return nullptr;
    // An association without a medium may come back as a wrapper whose isNull is true; callers get
    // a plain null pointer for both cases.
    auto media = MediaItem(item->getNode$()).getMedia();
    return media && !media->isNull() ? media : nullptr;
}

} // namespace

// The caller owns the menu, which has no parent. Object names identify the actions for
// contextMenuEvent, so its comparison does not depend on the translated texts.
QMenu *PlaylistScene::createMenu(ScreenItem *target) const
{
    auto *menu = new QMenu;
    if (isMediaRegion(target)) {
        menu->addAction(tr("Attach Media"))->setObjectName(QStringLiteral("attachMedia"));
        QAction *detach = menu->addAction(tr("Detach Media"));
        detach->setObjectName(QStringLiteral("detachMedia"));
        detach->setEnabled(mediaOf(target->playlistItem()) != nullptr);
    }
    QAction *remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    const bool editable = ClientContext::instance()->layoutEditable;
    remove->setEnabled(editable);
    remove->setVisible(editable);
    return menu;
}

void PlaylistScene::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    try {
        ScreenItem *target = menuTarget(event->scenePos());
        if (!target)
            return;
        // The target is determined before this, because menuTarget prefers the selection that is
        // cleared here.
        clearSelection();
        target->setSelected(true);
        // The chosen action belongs to the menu, so the menu has to live until the names have been
        // compared.
        std::unique_ptr<QMenu> menu(createMenu(target));
        QAction *chosen = menu->exec(event->screenPos());
        if (!chosen)
            return;
        if (chosen->objectName() == QLatin1String("attachMedia"))
            attachMedia(target);
        else if (chosen->objectName() == QLatin1String("detachMedia"))
            detachMedia(target);
        else if (chosen->objectName() == QLatin1String("delete"))
            deleteScreenItem(target);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

std::vector<std::shared_ptr<Media>> PlaylistScene::chooseMedia(int64_t mediaTypeId)
{
    MediaChooserDialog chooser(mediaTypeId);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.selectedMedia();
}

void PlaylistScene::attachMedia(ScreenItem *region)
{
    if (!region || !isMediaRegion(region))
        return;
    const bool video = region->kindTypeId() == VideoItem::TYPE_ID;
    attachChosenMedia(region, chooseMedia(video ? Video::TYPE_ID : Image::TYPE_ID));
}

// Uses only the first medium chosen; an empty list, as after a cancelled dialog, changes nothing.
void PlaylistScene::attachChosenMedia(ScreenItem *region, const std::vector<std::shared_ptr<Media>> &chosen)
{
    if (!region || chosen.empty() || !chosen.front())
        return;
    auto item = region->playlistItem();
    if (!item || !item->IClassObject::instanceOf(MediaItem::TYPE_ID))
        return;
    const bool video = region->kindTypeId() == VideoItem::TYPE_ID;
    const std::shared_ptr<Media> &medium = chosen.front();
    // A video is represented by its full-resolution icon, since the region draws a still picture.
    std::shared_ptr<IFileInfo> file = video ? medium->getIconFullRes() : medium->getMediaFile();
    if (!file)
        return;
    if (file->filePath().empty()) {
        qDebug() << "Read file";
        ClientContext *context = ClientContext::instance();
        try {
            // The session must be open before the transfer uses it. An IException is reported here
            // and the path check below then ends the attach.
            context->ensureSessionOpen(*context);
            context->transferFile(context->session, file, std::string(), false);
        } catch (const IException &e) {
            showCritical(nullptr, tr("Error"), tr("File couldn't be downloaded from the server. Please try again."));
            showCritical(nullptr, tr("Error"), QString::fromStdString(e.whatAll()));
        }
    }
    // Only a file with a local path replaces the old media: a failed fetch
    // leaves the item as it was.
    if (file->filePath().empty())
        return;
    MediaItem mediaItem(item->getNode$());
    if (mediaOf(item))
        mediaItem.getMediaAssoc()->Detach();
    auto link = mediaItem.getMediaAssoc();
    link->Attach(medium, nullptr);
    link->setGroupOwnerId(item->groupOwnerId());
    if (video) {
        // A video item becomes its own end-sync reference; detachMedia recognises that link by the
        // equal ids.
        auto endLink = item->getEndSyncRefAssoc();
        endLink->Attach(item, nullptr);
        endLink->setGroupOwnerId(item->groupOwnerId());
        // A video without a known length, or of a day or more, lasts the
        // longest time an item's duration holds.
        const ITime length = playlisttiming::timeOf(playlisttiming::videoItemMs(medium->getDuration()), item.get());
        region->setDuration(QTime::fromMSecsSinceStartOfDay(length.msec()));
    }
    if (auto *playlistRegion = dynamic_cast<PlaylistScreenItem *>(region)) {
        // The box is the scene's size, not the region's, so regions showing the same file share
        // one cached picture.
        const QRectF screen = sceneRect();
        playlistRegion->setMediaPixmap(PlaylistScreenItem::picture(
            file->filePath(), file->signature(),
            QSize(static_cast<int>(screen.width()), static_cast<int>(screen.height()))));
    }
    region->update();
    emit mediaCountChanged();
}

void PlaylistScene::detachMedia(ScreenItem *region)
{
    if (!region)
        return;
    auto item = region->playlistItem();
    if (!item || !item->IClassObject::instanceOf(MediaItem::TYPE_ID))
        return;
    if (mediaOf(item))
        MediaItem(item->getNode$()).getMediaAssoc()->Detach();
    if (region->kindTypeId() == VideoItem::TYPE_ID) {
        auto self = item->getEndSyncRef();
        // Only the link to the item itself is removed; an end-sync reference to another item
        // stays.
        if (self && !self->isNull() && self->id() == item->id())
            item->getEndSyncRefAssoc()->Detach();
        // Without a video to give the length, the item falls back to 15 seconds.
        region->setDuration(QTime(0, 0, 15, 0));
    }
    // This only schedules a repaint, so the picture cleared just below is already gone when
    // painting happens.
    region->update();
    if (auto *playlistRegion = dynamic_cast<PlaylistScreenItem *>(region))
        playlistRegion->clearMediaPixmap();
    emit mediaCountChanged();
}
