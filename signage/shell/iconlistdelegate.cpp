/*
 * Paints the tiles of an icon list: a filled frame, a picture and a caption strip under it.
 * paint() finds the object behind the model index, tileOf() picks caption, icon file and fallback
 * by its class, and thumbnail() supplies the decoded picture. Decoded pictures and fallback icons
 * are kept in two caches of the delegate, so that a repaint need not decode or load them again.
 */
#include "shell/iconlistdelegate.h"

#include "ImageItem.h"
#include "Media.h"
#include "MediaItem.h"
#include "ParallelItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"
#include "ScheduleItem.h"
#include "SequenceItem.h"
#include "Template.h"
#include "TextItem.h"
#include "VideoItem.h"
#include "WebItem.h"

#include "tessary/graph/iclassobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/view/inodeview.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <QDebug>
#include <QIcon>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace {

/// What a tile shows of its object.
struct Tile {
    QString caption;                     // without the id of a playlist item
    std::shared_ptr<IFileInfo> thumbnail; // may be empty
    QString fallback;                    // resource path; empty for none
};

/// The icon file of the media a media item shows; empty when no media is
/// attached.
std::shared_ptr<IFileInfo> itemMediaIcon(const MediaItem &item)
{
    const std::shared_ptr<Media> media = item.getMedia();
    // A pointer alone does not mean that media is attached: the object may have no node or report
    // itself as null. The icon is read only past all three tests.
    if (!media || !media->getNode$() || media->isNull())
        return nullptr;
    return media->getIcon();
}

QString fileNameOf(const std::shared_ptr<IFileInfo> &file)
{
    return file ? QString::fromStdString(file->fileName()) : QString();
}

/// Caption, thumbnail and fallback icon of `object` by its class, first
/// matching row first.
Tile tileOf(const IClassObject &object)
{
    const std::shared_ptr<FwNode> node = object.getNode$();
    if (object.instanceOf(Media::TYPE_ID)) {
        const Media media(node);
        return {fileNameOf(media.getMediaFile()), media.getIcon(), QStringLiteral(":/images/not_available.png")};
    }
    if (object.instanceOf(Template::TYPE_ID)) {
        const Template templ(node);
        return {QString::fromStdString(templ.getName()), templ.getIcon(),
                QStringLiteral(":/images/not_available.png")};
    }
    if (object.instanceOf(Playlist::TYPE_ID)) {
        const Playlist playlist(node);
        return {QString::fromStdString(playlist.getName()), playlist.getIcon(),
                QStringLiteral(":/images/not_available.png")};
    }
    if (object.instanceOf(ParallelItem::TYPE_ID))
        return {QStringLiteral("Parallel: "), nullptr, QStringLiteral(":/images/parallel.png")};
    if (object.instanceOf(SequenceItem::TYPE_ID))
        return {QStringLiteral("Sequence: "), nullptr, QStringLiteral(":/images/sequence.png")};
    if (object.instanceOf(WebItem::TYPE_ID))
        return {QStringLiteral("Web: "), nullptr, QStringLiteral(":/images/web.png")};
    if (object.instanceOf(TextItem::TYPE_ID))
        return {QStringLiteral("Text: "), nullptr, QStringLiteral(":/images/text.png")};
    if (object.instanceOf(ScheduleItem::TYPE_ID))
        return {QStringLiteral("Schedule: "), nullptr, QStringLiteral(":/images/schedule.png")};
    // The video and image rows stand before the MediaItem row because the first match wins: an
    // object that matches both keeps its own caption and fallback icon.
    if (object.instanceOf(VideoItem::TYPE_ID))
        return {QStringLiteral("Video: "), itemMediaIcon(MediaItem(node)), QStringLiteral(":/images/video.png")};
    if (object.instanceOf(ImageItem::TYPE_ID))
        return {QStringLiteral("Image: "), itemMediaIcon(MediaItem(node)), QStringLiteral(":/images/image.png")};
    if (object.instanceOf(MediaItem::TYPE_ID)) {
        const MediaItem item(node);
        const std::shared_ptr<Media> media = item.getMedia();
        const bool attached = media && media->getNode$() && !media->isNull();
        return {attached ? fileNameOf(media->getMediaFile()) : QString(), itemMediaIcon(item), QString()};
    }
    // An object of another class gets an empty tile: paint() still draws the frame, and a playlist
    // item still gets its id as caption.
    return {};
}

} // namespace

IconListDelegate::IconListDelegate(QObject *parent, QSize tileSize) : IDelegate(parent), m_tileSize(tileSize) {}

IconListDelegate::~IconListDelegate() = default;

// Returns the picture for `buffer`, decoding it when no entry exists or the entry was made for
// another area or pixel ratio. The reference points into m_thumbnails and holds only until that
// entry is replaced or erased.
const IconListDelegate::Thumbnail &IconListDelegate::thumbnail(const std::shared_ptr<IByteBuffer> &buffer,
                                                               const QSize &area, qreal dpr) const
{
    // The weak key does not keep the buffer alive; once the buffer is gone, the entry shows as
    // expired and the sweep below can drop it.
    const std::weak_ptr<IByteBuffer> key(buffer);
    auto it = m_thumbnails.find(key);
    if (it != m_thumbnails.end() && it->second.area == area && it->second.dpr == dpr)
        return it->second;
    // Replacing an entry does not grow the map, so a sweep is considered only for a new key.
    // Erasing is harmless to `it`, which is the end iterator here and is not used again.
    if (it == m_thumbnails.end() && m_thumbnails.size() >= m_sweepAt) {
        std::erase_if(m_thumbnails, [](const auto &entry) { return entry.first.expired(); });
        // The next sweep waits until the map holds twice the survivors, but at least 64: 100 left
        // gives 200, 10 left gives 64. This spreads the cost of walking the map over many
        // insertions.
        m_sweepAt = std::max<size_t>(64, 2 * m_thumbnails.size());
    }
    // Data that does not decode is stored as well, with a null pixmap, so that the attempt is not
    // repeated at every repaint.
    Thumbnail entry{area, dpr, QSize(), QPixmap()};
    QPixmap decoded;
    if (decoded.loadFromData(buffer->data(), static_cast<uint>(buffer->size()), "PNG")) {
        // The icon's own layout and scaling: shrunk to fit, never enlarged.
        const QIcon icon(decoded);
        // The size is in logical pixels and the pixmap holds `dpr` times as many each way: a
        // 400x200 picture in a 100x100 area gives 100x50, and at a ratio of 2 a pixmap of 200x100
        // pixels.
        entry.size = icon.actualSize(area, QIcon::Normal, QIcon::On);
        entry.pixmap = icon.pixmap(entry.size, dpr, QIcon::Normal, QIcon::On);
    }
    return m_thumbnails.insert_or_assign(key, std::move(entry)).first->second;
}

QSize IconListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An invalid tile size leaves the decision to the base class.
    return m_tileSize.isValid() ? m_tileSize : IDelegate::sizeHint(option, index);
}

void IconListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    try {
        const std::shared_ptr<INodeView> nodeView = modelIndexToNodeView(index);
        const std::shared_ptr<IClassObject> object =
            nodeView ? IClassObject::fromFwNode(nodeView->node()) : nullptr;
        // Rows without an object behind them are left to the base class.
        if (!object) {
            IDelegate::paint(painter, option, index);
            return;
        }
        const Tile tile = tileOf(*object);
        QString caption = tile.caption;
        // Completes the type word from tileOf(): "Parallel: " with id 17 becomes "Parallel: 17".
        if (object->instanceOf(PlaylistItem::TYPE_ID))
            caption += QString::number(object->id());

        // Leaves 5 pixels at the top and sides and 25 at the bottom for the caption. In a 120x120
        // tile at the origin the area covers rows 5 to 94 and the caption strip rows 95 to 114, so
        // they do not overlap.
        const QRect iconArea = option.rect.adjusted(5, 5, -5, -25);
        // Without a buffer the fallback icon is used for this repaint; the question is asked anew
        // each time, so the thumbnail takes over once its buffer is there.
        const std::shared_ptr<IByteBuffer> buffer = tile.thumbnail ? tile.thumbnail->memCache() : nullptr;
        const Thumbnail *decoded = nullptr;
        QIcon icon;
        if (buffer) {
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            // Points into the cache, which is fine because thumbnail() is not called again before
            // the drawing below.
            decoded = &thumbnail(buffer, iconArea.size(), dpr);
        } else if (!tile.fallback.isEmpty()) {
            auto it = m_fallbacks.find(tile.fallback);
            if (it == m_fallbacks.end())
                it = m_fallbacks.insert(tile.fallback, QIcon(tile.fallback));
            icon = *it;
        }

        const bool hover = option.state & QStyle::State_MouseOver;
        const bool selected = option.state & QStyle::State_Selected;
        const bool active = option.state & QStyle::State_Active;
        const QColor selectedFill(204, 228, 247);
        const QPen outline(QBrush(QColor(138, 178, 200)), 1, Qt::SolidLine);
        QColor fill = Qt::white;
        QPen pen(Qt::NoPen);
        // A selected tile under the mouse looks the same in an active and an inactive window.
        // Without the mouse, an inactive selection turns grey and loses its outline.
        if (hover && selected) {
            fill = selectedFill;
            pen = outline;
        } else if (hover) {
            fill = QColor(221, 236, 247);
        } else if (selected && active) {
            fill = selectedFill;
            pen = outline;
        } else if (selected) {
            fill = QColor(217, 217, 217);
        }

        // The painter is shared with the other tiles of the view, so pen and brush are put back
        // after use.
        painter->save();
        painter->setPen(pen);
        painter->setBrush(fill);
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        painter->restore();

        const QRect strip = option.rect.adjusted(0, option.rect.height() - 25, 0, -5);
        painter->save();
        // A default pen is solid black, which keeps the caption's colour independent of the
        // selection and of what the view set before.
        painter->setPen(QPen());
        const QString shown = painter->fontMetrics().elidedText(caption, Qt::ElideRight, strip.width());
        painter->drawText(strip, Qt::AlignCenter, shown);
        painter->restore();

        // The icon centred in the area: the thumbnail as QIcon::paint would
        // place and scale it, or the fallback icon.
        if (decoded && !decoded->pixmap.isNull())
            painter->drawPixmap(QStyle::alignedRect(painter->layoutDirection(), Qt::AlignCenter, decoded->size, iconArea),
                                decoded->pixmap);
        else if (!icon.isNull())
            icon.paint(painter, iconArea, Qt::AlignCenter, QIcon::Normal, QIcon::On);
    } catch (const IException &e) {
        // Qt does not support exceptions leaving a paint event, so the failure goes to the log,
        // and a box here could come up again at every repaint.
        qWarning("IconListDelegate::paint: %s", e.formatAll().c_str());
    }
}
