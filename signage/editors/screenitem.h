// ScreenItem, PlaylistScreenItem and BorderItem: the regions of the layout
// editors' canvas and the frame drawn around the selected one.
//
// A view's paint leaves out the playlist regions that lie wholly under an
// opaque region (PlaylistScreenItem::beginPaintPass); regions share their
// decoded pictures through Qt's pixmap cache (PlaylistScreenItem::picture).
//
// A region draws one PlaylistItem from the item's x, y, width and height
// fields; it keeps no geometry of its own. Dragging proposes a new geometry
// through mouseEventFinished, which the editor writes into the item. Canvases
// hold a few hundred regions at most; every read goes to the item, nothing is
// cached.
#pragma once

#include <QGraphicsObject>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QTime>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PlaylistItem;

/// One region of the canvas, bound to one PlaylistItem. Abstract: the
/// subclasses paint. GUI thread only. The scene owns the region; the region
/// owns neither its parent region nor its child regions (plain pointers,
/// kept by the editor that builds and tears down the tree).
class ScreenItem : public QGraphicsObject {
    Q_OBJECT
public:
    /// Lock bits of the item's lock field.
    enum LockBit { PositionLock = 1, SizeLock = 2, FormatLock = 4 };

    /// Stores the fields and the relative geometry and turns on hover
    /// events. Adds itself neither to a scene nor to the parent's child list.
    ScreenItem(std::shared_ptr<PlaylistItem> item, const QPixmap &kindIcon, int64_t kindTypeId,
               QGraphicsItem *parent = nullptr, ScreenItem *parentRegion = nullptr);
    ~ScreenItem() override;

    /// The kind icon of the resource `path`, decoded once per process (Qt's
    /// pixmap cache): an editor makes a region per item.
    static QPixmap kindIcon(const char *path);

    /// (x, y, width, height) of the item, read at each call.
    QRectF boundingRect() const override;

    int itemX() const;
    int itemY() const;
    int itemWidth() const;
    int itemHeight() const;
    QTime begin() const;
    QTime duration() const;
    float aspectRatio() const;
    bool isPositionLocked() const;
    bool isSizeLocked() const;
    /// The format lock bit as stored.
    bool isFormatLocked() const;
    /// Whether the aspect ratio is kept while resizing: the format lock bit
    /// with a positive, finite aspect ratio. A lock with any other ratio
    /// acts as no lock, so no resize divides by it.
    bool keepsAspectRatio() const;

    bool isSelectable() const { return m_selectable; }
    /// Also sets Qt's ItemIsSelectable.
    void setSelectable(bool selectable);
    int64_t kindTypeId() const { return m_kindTypeId; }
    std::shared_ptr<PlaylistItem> playlistItem() const { return m_item; }
    void setPlaylistItem(std::shared_ptr<PlaylistItem> item) { m_item = std::move(item); }
    ScreenItem *parentScreenItem() const { return m_parentRegion; }
    int activeHandle() const { return m_activeHandle; }

    void addChildItem(ScreenItem *child) { m_children.append(child); }
    /// Removes the first entry equal to `child`; nothing when absent.
    void removeChildItem(ScreenItem *child);
    /// Null when `index` is negative or not below the count.
    ScreenItem *childScreenItem(int index) const;
    QList<ScreenItem *> childScreenItems() const { return m_children; }

    /// Clamped writers: move or resize inside the allowed area (moves) or
    /// the parent's rectangle, for the root region the screen (resizes).
    /// They apply no minimum size and do not tell the scene: the caller
    /// follows with prepareGeometryUpdate.
    void moveToX(int x);
    void moveToY(int y);
    void resizeToWidth(int width);
    void resizeToHeight(int height);

    /// Writes width / height (as doubles, stored as float); 0 when the
    /// height is 0.
    void updateAspectRatio();
    void setAspectRatio(double ratio);

    /// Relative geometry against the parent item; without a parent item
    /// 0, 0, 100, 100. A parent of width or height 0 gives 0 in that
    /// direction.
    void updateRelativeGeometry();
    QPointF relativePos() const { return {m_relX, m_relY}; }
    /// (relative height, relative width), in this order.
    QPair<double, double> relativeSize() const { return {m_relHeight, m_relWidth}; }

    /// Announces a change of the bounding rectangle.
    void prepareGeometryUpdate() { prepareGeometryChange(); }

    /// The parent item's rectangle; for the root item the playlist's
    /// (0, 0, Width, Height).
    QRectF allowedArea() const;
    /// The rectangle inset by 1.5·s, so that a frame line of 3·s lies inside.
    QRectF innerRect() const;
    /// Handle `handle` (0 top left, clockwise to 7 left middle) of `rect`,
    /// 10·s square.
    static QRectF handleRect(const QRectF &rect, int handle);
    /// The cursor shape of a handle.
    static Qt::CursorShape handleCursor(int handle);
    /// Indices into the item's child collection in display order: one
    /// stable sort by Position; a negative Position or one an earlier child
    /// already holds leaves that child out. Empty for an item that is not a
    /// nested item.
    static std::vector<int> orderedChildIndices(const std::shared_ptr<PlaylistItem> &item);

    /// The handle the pointer at (px, py) activates in `rect` under the lock
    /// bits `locks` (with the format lock effective or not); -1 for none.
    static int hitHandle(const QRectF &rect, int locks, bool keepRatio, QPointF pos);
    /// The outcome of a resize drag: the rectangle, and whether the handle
    /// had to be dropped (an aspect-kept drag on an unusable handle).
    struct ResizeResult {
        QRectF rect;
        bool handleReset = false;
    };
    /// The rectangle after dragging `handle` of `rect` to the scene point
    /// `pos` inside `allowed`, with minimum size `minSize`. `ratio` is used
    /// only when `keepRatio` is true and must then be positive and finite.
    static ResizeResult resizeRect(int handle, const QRectF &rect, const QRectF &allowed, QPointF pos,
                                   bool positionLocked, bool keepRatio, double ratio, int minSize);

    /// Scene units per view pixel, shared by every region.
    static void setViewScale(double scale);
    static double viewScale();

public slots:
    /// Plain writers: no clamping, no notification.
    void setItemX(int itemX);
    void setItemY(int itemY);
    void setWidth(int width);
    void setHeight(int height);
    /// Write the time and emit timeChanged.
    void setDuration(QTime time);
    void setBegin(QTime time);

signals:
    void timeChanged(std::shared_ptr<PlaylistItem> item);
    /// The geometry a mouse move or resize reached (x, y, width, height).
    void mouseEventFinished(int x, int y, int width, int height);

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

    void fillBackground(QPainter *painter, const QRectF &rect) const;
    void drawFrame(QPainter *painter, const QRectF &rect) const;
    void drawKindIcon(QPainter *painter, const QRectF &rect) const;

private:
    /// Whether the write test passes: both field permissions granted, or
    /// the signed-in user is an administrator.
    bool mayWrite(bool first, bool second) const;
    int lockBits() const;
    /// Chooses the active handle and the cursor from a rectangle and locks.
    void updateHandle(const QRectF &rect, int locks, bool keepRatio, QPointF pos);

    double m_relX = 0, m_relY = 0;          // position in the parent, fractions
    double m_relHeight = 0, m_relWidth = 0; // size in the parent, fractions
    QPixmap m_kindIcon;                     // the kind's icon
    int64_t m_kindTypeId;                   // the kind's class type id
    bool m_selectable = false;              // the user may select, move and resize it now
    int m_activeHandle = -1;                // 0..7 under the pointer, -1 none (moves)
    std::shared_ptr<PlaylistItem> m_item;   // the item drawn
    ScreenItem *m_parentRegion;             // the parent nested item's region; null for the root
    QList<ScreenItem *> m_children;         // child regions in the order added
};

/// The region of the playlist editor: draws the attached media's picture.
class PlaylistScreenItem : public ScreenItem {
    Q_OBJECT
public:
    using ScreenItem::ScreenItem;
    void setMediaPixmap(const QPixmap &pixmap) { m_mediaPixmap = pixmap; }
    void clearMediaPixmap() { m_mediaPixmap = QPixmap(); }
    QPixmap mediaPixmap() const { return m_mediaPixmap; }

    /// The picture in the file at `path` whose content has the digest
    /// `signature`, scaled down to fit `box` (keeping its aspect ratio,
    /// smoothly) when it is larger; null when the file cannot be read.
    /// Decoded once per path, signature and box (Qt's pixmap cache, which
    /// keeps what fits its limit): the regions of an editor and every later
    /// open share that copy. Without a signature it is decoded every time.
    static QPixmap picture(const std::string &path, const std::string &signature, const QSize &box);

    /// The region's rectangle when paint covers all of it with opaque
    /// pixels (an opaque background, or a picture without alpha that fills
    /// the region), else empty.
    QPainterPath opaqueArea() const override;
    /// Notes, for one paint of a view of `scene`, which regions of it lie
    /// wholly under a visible region above them whose opaque area is its
    /// whole rectangle: those draw nothing in that paint, as nothing of them
    /// would show (a sequence of full-screen items stacks as many full-screen
    /// regions). One pass from the top down; endPaintPass forgets the notes,
    /// so that any other paint (a rendered thumbnail) draws every region.
    static void beginPaintPass(QGraphicsScene *scene);
    static void endPaintPass(QGraphicsScene *scene);
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    /// Where the picture goes in the region's rectangle `r` and which part
    /// of it shows there, for the item's fill mode; false when nothing of it
    /// is drawn (no media, no picture, an empty place).
    bool picturePlace(const QRectF &r, QRectF *target, QRectF *source) const;

    QPixmap m_mediaPixmap; // the attached media's picture, loaded by the editor
    bool m_covered = false; // lies under an opaque region in the view's paint under way
};

/// The frame and handles of the selected region, above every region. GUI
/// thread only; owned by the scene; the target is not owned.
class BorderItem : public QGraphicsObject {
    Q_OBJECT
public:
    BorderItem();
    /// Frames `region` (null for none) and announces a geometry change.
    void setScreenItem(ScreenItem *region);
    ScreenItem *screenItem() const { return m_target; }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    static void setViewScale(double scale);
    static double viewScale();

private:
    ScreenItem *m_target = nullptr; // the framed region
};
