// IconListDelegate: the item delegate of the client's icon lists (media,
// templates, playlists and the child items of a nested playlist item). Each
// row is drawn as a tile: a background that shows hover and selection, a
// thumbnail or an icon of the object's kind, and a caption strip at the
// bottom.
//
// Thumbnails are PNG images in the memory buffers of file informations,
// filled in the background (TransferFileRunnable) and replaced, never
// changed in place, when a new image arrives. A list shows up to some
// thousand tiles of 150 by 150 pixels and repaints them on every scroll, so
// each thumbnail is decoded and scaled once per buffer, and the result is
// kept while that buffer is the file information's image. Smooth scaling of
// a thumbnail costs about as much as decoding it, and Qt's own pixmap cache
// is too small to keep a page of scaled thumbnails.
#pragma once

#include "pallwick/kit/idelegate.h"

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <map>
#include <memory>

class IByteBuffer;

/// GUI thread only. Owned by its view (the Qt parent).
class IconListDelegate : public IDelegate {
    Q_OBJECT
public:
    /// `tileSize`, when valid, is every row's size hint; otherwise the
    /// view's style gives it (a style sheet's item rule, say).
    explicit IconListDelegate(QObject *parent = nullptr, QSize tileSize = QSize());
    ~IconListDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /// Draws the row's object as a tile; rows without a class object are
    /// drawn by the base delegate. Never throws: a failure of the graph
    /// leaves the tile as far as it was drawn and is logged.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    /// One decoded thumbnail, scaled for one icon area.
    struct Thumbnail {
        QSize area;    // icon area it was scaled for
        qreal dpr = 1; // device pixel ratio it was scaled for
        QSize size;    // its size in the area as QIcon lays it out; empty when the bytes did not decode
        QPixmap pixmap; // what QIcon paints for that size
    };

    /// The thumbnail of `buffer` for the icon area `area` on a device of
    /// pixel ratio `dpr`: the bytes decoded as PNG and scaled exactly as
    /// QIcon::paint scales them into the area, so that drawing the pixmap
    /// centred gives the same pixels. Decodes only when the buffer (or the
    /// area) is not the one of a cached entry.
    const Thumbnail &thumbnail(const std::shared_ptr<IByteBuffer> &buffer, const QSize &area, qreal dpr) const;

    // Decoded thumbnails by buffer identity. The weak key never keeps a
    // buffer alive; entries whose buffer is gone are dropped when the cache
    // has grown to twice its size after the last sweep.
    mutable std::map<std::weak_ptr<IByteBuffer>, Thumbnail, std::owner_less<std::weak_ptr<IByteBuffer>>> m_thumbnails;
    mutable size_t m_sweepAt = 64; // cache size at which expired entries are dropped
    // The fallback icons by resource path, loaded once.
    mutable QHash<QString, QIcon> m_fallbacks;
    QSize m_tileSize; // every row's size hint when valid
};
