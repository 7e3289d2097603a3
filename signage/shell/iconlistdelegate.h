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
// each thumbnail is decoded once per buffer and the decoded pixmap is kept
// while that buffer is the file information's image.
#pragma once

#include "pallwick/idelegate.h"

#include <QPixmap>

#include <map>
#include <memory>

class IByteBuffer;

/// GUI thread only. Owned by its view (the Qt parent).
class IconListDelegate : public IDelegate {
    Q_OBJECT
public:
    explicit IconListDelegate(QObject *parent = nullptr);
    ~IconListDelegate() override;

    /// Draws the row's object as a tile; rows without a class object are
    /// drawn by the base delegate. Never throws: a failure of the graph
    /// leaves the tile as far as it was drawn and is logged.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    /// The decoded PNG of `buffer`; a null pixmap when the bytes do not
    /// decode. Decodes only when `buffer` is not the one last decoded for
    /// an entry still alive.
    QPixmap decoded(const std::shared_ptr<IByteBuffer> &buffer) const;

    // Decoded thumbnails by buffer identity. The weak key never keeps a
    // buffer alive; entries whose buffer is gone are dropped when the cache
    // grows past twice its size after the last sweep.
    mutable std::map<std::weak_ptr<IByteBuffer>, QPixmap, std::owner_less<std::weak_ptr<IByteBuffer>>> m_pixmaps;
    mutable size_t m_sweepAt = 64; // cache size at which expired entries are dropped
};
