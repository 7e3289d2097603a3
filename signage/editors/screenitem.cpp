/*
 * Draws the regions of a layout on a graphics scene and turns mouse drags on them into proposed
 * rectangles. Position, size, locks and colour are read from the playlist item whenever they are
 * needed, in scene coordinates. Hovering picks a resize handle, the following drag moves or
 * resizes accordingly, and the result leaves through mouseEventFinished; its receiver must store
 * it in the item, because the next drag step starts from the item's values. A paint pass can mark
 * regions hidden below opaque ones, and a separate frame item draws the selected region's outline
 * and handles. Shared scale factors convert view pixels to scene units.
 */
#include "editors/screenitem.h"

#include "shell/clientcontext.h"

#include "Media.h"
#include "MediaItem.h"
#include "NestedItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/schema/ischema.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Lengths meant in view pixels are multiplied by this, so that they look the same at each zoom: at
// 4.0 a handle of 10 view pixels covers 40 scene units. Shared by the regions, and also used by
// handleRect when the frame item draws the handles.
double s_regionScale = 1.0; // scene units per view pixel, regions
double s_borderScale = 1.0; // the same for the frame item

/// A scene coordinate rounded half away from zero.
int roundPos(double v)
{
    return static_cast<int>(std::lround(v));
}

// QTime accepts hours 0 to 23, so the hour wraps: 25:30:00 becomes 01:30:00. An invalid time
// becomes midnight, which is a valid QTime, unlike a default-constructed one.
QTime toQTime(const ITime &t)
{
    if (!t.isValid())
        return QTime(0, 0);
    return QTime(t.hour() % 24, t.minute(), t.second(), t.millisecond());
}

} // namespace

ScreenItem::ScreenItem(std::shared_ptr<PlaylistItem> item, const QPixmap &kindIcon, int64_t kindTypeId,
                       QGraphicsItem *parent, ScreenItem *parentRegion)
    : QGraphicsObject(parent), m_kindIcon(kindIcon), m_kindTypeId(kindTypeId), m_item(std::move(item)),
      m_parentRegion(parentRegion)
{
    // Needs m_item and its parent, so it runs after the initialiser list has taken the item over.
    updateRelativeGeometry();
    setAcceptHoverEvents(true);
}

ScreenItem::~ScreenItem() = default;

// Built from the item at each call and not cached, so a change written to the item shows here at
// once. The rectangle carries the item's x and y itself, which is why mouse code compares it
// directly with scene positions.
QRectF ScreenItem::boundingRect() const
{
    if (!m_item)
        return QRectF();
    return QRectF(m_item->getX(), m_item->getY(), m_item->getWidth(), m_item->getHeight());
}

// Without an item the getters answer with zeros, so geometry and painting code can call them
// unchecked.
int ScreenItem::itemX() const { return m_item ? m_item->getX() : 0; }
int ScreenItem::itemY() const { return m_item ? m_item->getY() : 0; }
int ScreenItem::itemWidth() const { return m_item ? m_item->getWidth() : 0; }
int ScreenItem::itemHeight() const { return m_item ? m_item->getHeight() : 0; }
QTime ScreenItem::begin() const { return m_item ? toQTime(m_item->getBegin()) : QTime(0, 0); }
QTime ScreenItem::duration() const { return m_item ? toQTime(m_item->getDuration()) : QTime(0, 0); }
float ScreenItem::aspectRatio() const { return m_item ? m_item->getAspectRatio() : 0.0f; }
int ScreenItem::lockBits() const { return m_item ? m_item->getLockFlags() : 0; }
bool ScreenItem::isPositionLocked() const { return lockBits() & PositionLock; }
bool ScreenItem::isSizeLocked() const { return lockBits() & SizeLock; }
bool ScreenItem::isFormatLocked() const { return lockBits() & FormatLock; }

// The format lock alone is not enough: resizeRect divides by the ratio, so a ratio of 0 (stored by
// updateAspectRatio for a height of 0), a negative or a non-finite one counts as no lock.
bool ScreenItem::keepsAspectRatio() const
{
    const double r = aspectRatio();
    return isFormatLocked() && std::isfinite(r) && r > 0;
}

void ScreenItem::setSelectable(bool selectable)
{
    // Kept besides Qt's flag because mouseMoveEvent refuses drags by it and drawFrame chooses the
    // outline colour by it.
    m_selectable = selectable;
    setFlag(ItemIsSelectable, selectable);
}

void ScreenItem::removeChildItem(ScreenItem *child)
{
    // Takes the child off the list without deleting it.
    m_children.removeOne(child);
}

ScreenItem *ScreenItem::childScreenItem(int index) const
{
    if (index < 0 || index >= m_children.size())
        return nullptr;
    return m_children.at(index);
}

// Unlike the getters, these setters need an item. They write the model as given, without clamping
// or checking locks and rights; moveToX, resizeToWidth and their counterparts clamp first.
void ScreenItem::setItemX(int itemX) { m_item->setX(itemX); }
void ScreenItem::setItemY(int itemY) { m_item->setY(itemY); }
void ScreenItem::setWidth(int width) { m_item->setWidth(width); }
void ScreenItem::setHeight(int height) { m_item->setHeight(height); }

void ScreenItem::setDuration(QTime time)
{
    m_item->setDuration(ITime(time.hour(), time.minute(), time.second(), time.msec()));
    // Emitted after the write, so that a receiver reading the item finds the new time.
    emit timeChanged(m_item);
}

void ScreenItem::setBegin(QTime time)
{
    m_item->setBegin(ITime(time.hour(), time.minute(), time.second(), time.msec()));
    emit timeChanged(m_item);
}

// The rectangle a region must stay in, in scene coordinates: the parent nested item's, or for an
// item without one the whole playlist area from (0, 0). The facades can exist and still be null
// objects, hence the two checks on each.
QRectF ScreenItem::allowedArea() const
{
    if (!m_item)
        return QRectF();
    if (auto parent = m_item->getParentNestedItem(); parent && !parent->isNull())
        return QRectF(parent->getX(), parent->getY(), parent->getWidth(), parent->getHeight());
    if (auto playlist = m_item->getPlaylist(); playlist && !playlist->isNull())
        return QRectF(0, 0, playlist->getWidth(), playlist->getHeight());
    return QRectF();
}

// Keeps the width and shifts the region back inside the allowed area. With an area from 0 to 1920
// and a width of 400, x = 1700 would end at 2100, so 1520 is stored; x = -30 becomes 0.
void ScreenItem::moveToX(int x)
{
    const QRectF a = allowedArea();
    const int width = itemWidth();
    if (x + width > a.x() + a.width())
        x = static_cast<int>(a.x() + a.width()) - width;
    else if (x < a.x())
        x = static_cast<int>(a.x());
    setItemX(x);
}

void ScreenItem::moveToY(int y)
{
    const QRectF a = allowedArea();
    const int height = itemHeight();
    if (y + height > a.y() + a.height())
        y = static_cast<int>(a.y() + a.height()) - height;
    else if (y < a.y())
        y = static_cast<int>(a.y());
    setItemY(y);
}

void ScreenItem::resizeToWidth(int width)
{
    // The allowed area is the parent's rectangle or, for the root, the
    // screen at (0, 0): both cases of the rule in one.
    const QRectF a = allowedArea();
    // The left edge stays and the width gives way: with the right limit at 1920 and x at 1500, a
    // requested width of 600 becomes 420. Negative requests become 0.
    const int right = static_cast<int>(a.x() + a.width());
    if (right < width + itemX())
        width = right - itemX();
    else if (width < 0)
        width = 0;
    setWidth(width);
}

// The same rule as resizeToWidth, with the top edge fixed.
void ScreenItem::resizeToHeight(int height)
{
    const QRectF a = allowedArea();
    const int bottom = static_cast<int>(a.y() + a.height());
    if (bottom < height + itemY())
        height = bottom - itemY();
    else if (height < 0)
        height = 0;
    setHeight(height);
}

// Width divided by height, so 1920 x 1080 gives about 1.78. A height of 0 stores 0, which
// keepsAspectRatio takes as having no ratio to keep.
void ScreenItem::updateAspectRatio()
{
    const int h = itemHeight();
    setAspectRatio(h == 0 ? 0.0 : static_cast<double>(itemWidth()) / h);
}

void ScreenItem::setAspectRatio(double ratio)
{
    m_item->setAspectRatio(static_cast<float>(ratio));
}

// Records where the region lies in its parent as fractions, from which children can be placed
// again after the parent changed. It has to run while the item and its parent still hold matching
// geometry.
void ScreenItem::updateRelativeGeometry()
{
    std::shared_ptr<NestedItem> parent = m_item ? m_item->getParentNestedItem() : nullptr;
    if (!parent || parent->isNull()) {
        m_relX = m_relY = 0;
        m_relHeight = m_relWidth = 100;
        return;
    }
    // Held as double so that the divisions below keep their fractions: a child at x = 480 in a
    // parent at x = 0 that is 1920 wide gets 0.25. A parent side of 0 yields 0 instead of a
    // division by zero.
    const double pw = parent->getWidth();
    const double ph = parent->getHeight();
    m_relX = pw == 0 ? 0 : (itemX() - parent->getX()) / pw;
    m_relWidth = pw == 0 ? 0 : itemWidth() / pw;
    m_relY = ph == 0 ? 0 : (itemY() - parent->getY()) / ph;
    m_relHeight = ph == 0 ? 0 : itemHeight() / ph;
}

// Inset by half of a pen 3 view pixels wide, because a pen is centred on the line it draws; the
// outline therefore stays inside boundingRect and leaves no traces outside it.
QRectF ScreenItem::innerRect() const
{
    const double s = s_regionScale;
    return QRectF(itemX() + 1.5 * s, itemY() + 1.5 * s, itemWidth() - 3 * s, itemHeight() - 3 * s);
}

// Handles are numbered clockwise from the top left corner, so even numbers are corners and odd
// ones edge middles; hitHandle, resizeRect and the frame item rely on that. They lie inside the
// rectangle. At scale 2, handle 4 of a 400 x 300 region at (100, 100) spans (480, 380) to (500,
// 400).
QRectF ScreenItem::handleRect(const QRectF &r, int handle)
{
    const double a = 10 * s_regionScale;
    const double b = 5 * s_regionScale;
    const double L = r.left(), T = r.top(), R = r.right(), B = r.bottom();
    const double cx = r.center().x(), cy = r.center().y();
    switch (handle) {
    case 0: return QRectF(QPointF(L, T), QPointF(L + a, T + a));
    case 1: return QRectF(QPointF(cx - b, T), QPointF(cx + b, T + a));
    case 2: return QRectF(QPointF(R - a, T), QPointF(R, T + a));
    case 3: return QRectF(QPointF(R - a, cy - b), QPointF(R, cy + b));
    case 4: return QRectF(QPointF(R - a, B - a), QPointF(R, B));
    case 5: return QRectF(QPointF(cx - b, B - a), QPointF(cx + b, B));
    case 6: return QRectF(QPointF(L, B - a), QPointF(L + a, B));
    case 7: return QRectF(QPointF(L, cy - b), QPointF(L + a, cy + b));
    default: return QRectF();
    }
}

Qt::CursorShape ScreenItem::handleCursor(int handle)
{
    switch (handle) {
    case 0: case 4: return Qt::SizeFDiagCursor;
    case 2: case 6: return Qt::SizeBDiagCursor;
    case 1: case 5: return Qt::SizeVerCursor;
    case 3: case 7: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
    }
}

// Returns indices into the child collection in display order, one child per distinct Position.
// Children that share a Position with the chosen one are left out. An item that is not a nested
// item gives an empty list.
std::vector<int> ScreenItem::orderedChildIndices(const std::shared_ptr<PlaylistItem> &item)
{
    std::vector<int> result;
    if (!item || item->isNull() || !item->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return result;
    auto links = NestedItem(item->getNode$()).getChildItemAssocV();
    const size_t count = links->size();
    // (Position, index) of every child that can be placed; one stable sort
    // keeps equal Positions in collection order.
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(count);
    // The Positions come straight from the links' cores: the field's place
    // is looked up once per link type, and no facade is made per link. A
    // link without a core of its own goes the facade's way.
    const auto &collection = static_cast<const FwAssocObjectV &>(*links->getNode$());
    const FwTypeEx *placeType = nullptr;
    int place = -1;
    for (size_t i = 0; i < count; ++i) {
        const FwObjCore *core = collection.items()[i]->objCore().get();
        // Looks the field up again when the link type differs from the previous link's. A type
        // without the field leaves place at -1, which sends its links through the facade below.
        if (core && core->typeEx() != placeType) {
            placeType = core->typeEx();
            const IField *field = placeType ? placeType->findFieldByName("Position", true) : nullptr;
            place = field ? field->positionAll() : -1;
        }
        const int position = core && place >= 0 ? static_cast<short>(core->value(place))
                                                 : links->at(i)->getPosition();
        // Positions outside 0 to 9999 mean the child is not placed, so it does not appear in the
        // result.
        if (position >= 0 && position <= 9999)
            pairs.emplace_back(position, static_cast<int>(i));
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Placement passes over the collection: the child placed for Position p
    // is the first one after the child of p - 1 in the same pass, else
    // (a new pass, also after a gap) the first one of the collection.
    int lastPosition = -2;
    // Starting lastPosition at -2 means that the first group, even at Position 0, does not count
    // as following another and takes its first child.
    int lastIndex = -1;
    result.reserve(pairs.size());
    for (size_t g = 0; g < pairs.size();) {
        size_t end = g;
        while (end < pairs.size() && pairs[end].first == pairs[g].first)
            ++end;
        size_t chosen = g;
        // Example: children 0, 1 and 2 have Positions 1, 0 and 1. Position 0 picks child 1; for
        // Position 1 the first candidate after index 1 is child 2, so the result is 1, 2 and child
        // 0 is left out. If no candidate lies behind lastIndex, the first of the group stays
        // chosen.
        if (pairs[g].first == lastPosition + 1) {
            for (size_t k = g; k < end; ++k) {
                if (pairs[k].second > lastIndex) {
                    chosen = k;
                    break;
                }
            }
        }
        result.push_back(pairs[chosen].second);
        lastPosition = pairs[g].first;
        lastIndex = pairs[chosen].second;
        // Jumps over the whole group, so that its remaining children are not considered again.
        g = end;
    }
    return result;
}

// Returns the handle under pos that the locks permit, or -1. Borders count as hits, and where
// handles of a small region overlap, the lowest number wins.
int ScreenItem::hitHandle(const QRectF &rect, int locks, bool keepRatio, QPointF pos)
{
    if (locks & SizeLock)
        return -1;
    for (int handle = 0; handle < 8; ++handle) {
        // An edge handle changes one side alone, which cannot keep the ratio.
        if (keepRatio && handle % 2 == 1)
            continue;
        const QRectF h = handleRect(rect, handle);
        if (pos.x() < h.left() || pos.x() > h.right() || pos.y() < h.top() || pos.y() > h.bottom())
            continue;
        if (locks & PositionLock) {
            // These handles move the left or top edge and with it the position. With a kept ratio,
            // handles 2 and 6 do so too, since the other side has to follow; without one,
            // resizeRect leaves the locked edge in place for them. The search stops here, so an
            // overlapping later handle is not tried.
            if (handle == 0 || handle == 1 || handle == 7)
                return -1;
            if (keepRatio && (handle == 2 || handle == 6))
                return -1;
        }
        return handle;
    }
    return -1;
}

void ScreenItem::updateHandle(const QRectF &rect, int locks, bool keepRatio, QPointF pos)
{
    // The handle found while hovering is what mouseMoveEvent acts on: -1 makes a drag move the
    // region, 0 to 7 make it resize.
    m_activeHandle = hitHandle(rect, locks, keepRatio, pos);
    if (m_activeHandle < 0)
        unsetCursor();
    else
        setCursor(handleCursor(m_activeHandle));
}

void ScreenItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    const QPointF pos = event->scenePos();
    if (isSelected()) {
        event->accept();
        updateHandle(boundingRect(), lockBits(), keepsAspectRatio(), pos);
        return;
    }
    // The hovered region is not the selected one, but may lie on top of it. The selected region
    // still has to learn which of its handles is under the pointer, so the event is passed on to
    // it.
    QGraphicsScene *s = scene();
    const QList<QGraphicsItem *> selected = s ? s->selectedItems() : QList<QGraphicsItem *>();
    auto *region = selected.isEmpty() ? nullptr : dynamic_cast<ScreenItem *>(selected.first());
    if (!region || !region->boundingRect().contains(pos)) {
        unsetCursor();
        return;
    }
    // Does not loop: the receiver is selected and ends in the first branch. A non-null region also
    // implies a non-null scene, as it came from the scene's selection.
    s->sendEvent(region, event);
    event->accept();
    // This region is under the pointer, so it must show the cursor that belongs to the selected
    // region's handle.
    updateHandle(region->boundingRect(), region->lockBits(), region->keepsAspectRatio(), pos);
}

// Both field rights are needed; an administrator passes without them. With no session or user the
// answer is no.
bool ScreenItem::mayWrite(bool first, bool second) const
{
    if (first && second)
        return true;
    ClientContext *context = ClientContext::instance();
    return context->session && context->session->user() && context->session->user()->isAdmin();
}

// Computes the rectangle for a handle dragged to pos without changing the region. A is the allowed
// area, r is width divided by height and m the smallest side length. In the clamps m is applied
// last, so the minimum size wins over the area's limit.
ScreenItem::ResizeResult ScreenItem::resizeRect(int handle, const QRectF &rect, const QRectF &A, QPointF pos,
                                                bool positionLocked, bool keepRatio, double r, int m)
{
    const double px = roundPos(pos.x());
    const double py = roundPos(pos.y());
    double L = rect.left(), T = rect.top(), Rt = rect.left() + rect.width(), B = rect.top() + rect.height();
    const double Aleft = A.left(), Atop = A.top();
    const double Aright = A.left() + A.width(), Abottom = A.top() + A.height();
    auto trunc = [](double v) { return static_cast<double>(static_cast<int>(v)); };
    auto result = [&](bool reset) {
        return ResizeResult{QRectF(QPointF(L, T), QPointF(Rt, B)), reset};
    };

    if (!keepRatio) {
        // With the position locked, handle 6 still changes the bottom and handle 2 the right edge,
        // while left and top stay. Example: with the right edge at 500 and m = 10, a pointer at
        // 495 puts the left edge at 490.
        if (!positionLocked && (handle == 0 || handle == 6 || handle == 7))
            L = std::min(std::max(Aleft, px), Rt - m);
        if (!positionLocked && (handle == 0 || handle == 1 || handle == 2))
            T = std::min(std::max(Atop, py), B - m);
        if (handle == 2 || handle == 3 || handle == 4)
            Rt = std::max(L + m, std::min(px, Aright));
        if (handle == 4 || handle == 5 || handle == 6)
            B = std::max(T + m, std::min(py, Abottom));
        return result(false);
    }

    // Such a handle cannot be dragged under these locks. The rectangle comes back unchanged and
    // the flag tells the caller to drop the handle, which was chosen earlier, on hovering.
    if (handle % 2 == 1 || (positionLocked && (handle == 0 || handle == 2 || handle == 6)))
        return result(true);
    const double Lc = std::min(std::max(Aleft, px), Rt - m);
    const double Tc = std::min(std::max(Atop, py), B - m);
    const double Rc = std::max(L + m, std::min(px, Aright));
    const double Bc = std::max(T + m, std::min(py, Abottom));
    // How far the dragged corner's two edges may follow the pointer after clamping. The smaller
    // shift drives the resize and the other side follows from the ratio.
    const double dx = (handle == 0 || handle == 6) ? Lc - L : Rc - Rt;
    const double dy = (handle == 0 || handle == 2) ? Tc - T : Bc - B;
    switch (handle) {
    case 0: {
        // Growing means a negative shift on both axes here, so either one can be applied to the
        // top edge. With (100, 100) to (500, 300), r = 2 and the pointer at (80, 60), the shifts
        // are -20 and -40; the top becomes 80, the width 440 and the left edge 60.
        const double o = std::abs(dx) > std::abs(dy) ? dy : dx;
        double T2 = std::min(std::max(Atop, T + o), B - m);
        const double w = trunc(trunc(B - T2) * r);
        const double L2 = std::min(std::max(Aleft, Rt - w), Rt - m);
        // The area stopped the left edge, so the height is derived again from the width that fits.
        // Example: right 410, bottom 300, left limit 0 and a wanted width of 420 leave 410, and
        // with r = 2 the top becomes 95.
        if (w > Rt - L2)
            T2 = std::min(std::max(Atop, B - trunc((Rt - L2) / r)), B - m);
        L = L2;
        T = T2;
        break;
    }
    case 4: {
        // The top left corner stays fixed. From (100, 100) to (500, 300) with r = 2 and the
        // pointer at (540, 310), the smaller shift is 10: the bottom becomes 310, the width 420
        // and the right edge 520.
        const double o = std::abs(dx) > std::abs(dy) ? dy : dx;
        double B2 = std::max(T + m, std::min(B + o, Abottom));
        // Leaves the rectangle exactly as it was when the driving edge did not move; recomputing
        // the other side could otherwise shift it by rounding.
        if (B2 == B)
            break;
        const double w = trunc(trunc(B2 - T) * r);
        const double R2 = std::max(L + m, std::min(L + w, Aright));
        if (R2 == Rt)
            break;
        if (w > R2 - L)
            B2 = std::max(T + m, std::min(T + trunc((R2 - L) / r), Abottom));
        Rt = R2;
        B = B2;
        break;
    }
    case 2: {
        double R2 = Rt, T2 = T;
        // The bottom left corner stays fixed. Growing here means a positive dx but a negative dy,
        // so a shift cannot be carried over to the other axis as in cases 0 and 4; each branch
        // applies the smaller shift to its own edge and derives the other.
        if (std::abs(dx) > std::abs(dy)) {
            if (dy == 0)
                break;
            T2 = std::min(std::max(Atop, T + dy), B - m);
            const double w = trunc(trunc(B - T2) * r);
            R2 = std::max(L + m, std::min(L + w, Aright));
            if (w > R2 - L)
                T2 = std::min(std::max(Atop, B - trunc((R2 - L) / r)), B - m);
        } else {
            if (dx == 0)
                break;
            R2 = std::max(L + m, std::min(Rt + dx, Aright));
            const double h = trunc(trunc(R2 - L) / r);
            T2 = std::min(std::max(Atop, B - h), B - m);
            // The top edge hit its limit, so the width is reduced to match the height that fits.
            if (h > B - T2)
                R2 = std::max(L + m, std::min(L + trunc((B - T2) * r), Aright));
        }
        Rt = R2;
        T = T2;
        break;
    }
    case 6: {
        double L2 = L, B2 = B;
        // Mirror image of case 2 with the top right corner fixed: the smaller shift moves its own
        // edge, and the first derived side is corrected if the area cuts the second one short.
        if (std::abs(dy) > std::abs(dx)) {
            if (dx == 0)
                break;
            L2 = std::min(std::max(Aleft, L + dx), Rt - m);
            const double w = trunc(Rt - L2);
            const double h = trunc(w / r);
            B2 = std::max(T + m, std::min(T + h, Abottom));
            if (h > B2 - T)
                L2 = std::min(std::max(Aleft, Rt - trunc((B2 - T) * r)), Rt - m);
        } else {
            if (dy == 0)
                break;
            B2 = std::max(T + m, std::min(B + dy, Abottom));
            const double w = trunc(trunc(B2 - T) * r);
            L2 = std::min(std::max(Aleft, Rt - w), Rt - m);
            if (w > Rt - L2)
                B2 = std::max(T + m, std::min(T + trunc((Rt - L2) / r), Abottom));
        }
        L = L2;
        B = B2;
        break;
    }
    default:
        break;
    }
    return result(false);
}

void ScreenItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_selectable || !m_item)
        return;
    event->accept();
    const int locks = lockBits();
    if (m_activeHandle < 0) {
        if ((locks & PositionLock) || !mayWrite(m_item->hasXPerm(IFP_WRITE), m_item->hasYPerm(IFP_WRITE)))
            return;
        // Rounding both positions before subtracting makes the steps of a drag add up to the
        // rounded total, so slow movement is not lost: from 10.4 to 10.6 counts as 1.
        const int dx = roundPos(event->scenePos().x()) - roundPos(event->lastScenePos().x());
        const int dy = roundPos(event->scenePos().y()) - roundPos(event->lastScenePos().y());
        const int w = itemWidth(), h = itemHeight();
        int nx = itemX() + dx, ny = itemY() + dy;
        const QRectF a = allowedArea();
        const int ax = static_cast<int>(a.x()), ay = static_cast<int>(a.y());
        const int aw = static_cast<int>(a.width()), ah = static_cast<int>(a.height());
        if (nx < ax)
            nx = ax;
        else if (nx + w > ax + aw)
            nx = ax + aw - w;
        if (ny < ay)
            ny = ay;
        else if (ny + h > ay + ah)
            ny = ay + ah - h;
        // Proposes the geometry without writing it. The next event adds its step to itemX and
        // itemY, so the drag advances only as the receiver stores these values.
        emit mouseEventFinished(nx, ny, w, h);
        return;
    }
    // Checked again although hitHandle already looked at the size lock, because the handle stems
    // from an earlier hover and the lock may have changed since.
    if ((locks & SizeLock) || !mayWrite(m_item->hasHeightPerm(IFP_WRITE), m_item->hasWidthPerm(IFP_WRITE)))
        return;
    // The smallest side length is 10 view pixels, cut to whole scene units: 25 at a scale of 2.5.
    const int m = static_cast<int>(10 * s_regionScale);
    const bool keep = keepsAspectRatio();
    const ResizeResult r = resizeRect(m_activeHandle, boundingRect(), allowedArea(), event->scenePos(),
                                      locks & PositionLock, keep, keep ? aspectRatio() : 0.0, m);
    // With the handle gone, further events of the same drag take the move branch above.
    if (r.handleReset) {
        m_activeHandle = -1;
        unsetCursor();
    }
    const QRectF &n = r.rect;
    emit mouseEventFinished(static_cast<int>(n.left()), static_cast<int>(n.top()),
                            static_cast<int>(n.right() - n.left()), static_cast<int>(n.bottom() - n.top()));
}

void ScreenItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    ungrabMouse();
    QGraphicsObject::mouseReleaseEvent(event);
}

void ScreenItem::fillBackground(QPainter *painter, const QRectF &rect) const
{
    // The colour carries its alpha, so a partly transparent background lets regions below show
    // through; without an item the fill is fully transparent.
    painter->fillRect(rect, QBrush(QColor::fromRgba(m_item ? m_item->getBackgroundColor() : 0)));
}

void ScreenItem::drawFrame(QPainter *painter, const QRectF &rect) const
{
    painter->save();
    // Green marks a selectable region, red one that is not. A selected region sets no pen of its
    // own here; its blue outline comes from the frame item.
    if (!isSelected()) {
        QPen pen(m_selectable ? QColor(50, 255, 50, 255) : QColor(255, 50, 50, 255));
        // Below a scale of one third this becomes 0, which Qt draws as a line one device pixel
        // wide.
        pen.setWidth(static_cast<int>(3 * s_regionScale));
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter->setPen(pen);
    }
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    painter->restore();
}

QPixmap ScreenItem::kindIcon(const char *path)
{
    const QString key = QLatin1String(path);
    QPixmap icon;
    // A failed load is not cached: the caller gets a null pixmap, which drawKindIcon skips.
    if (!QPixmapCache::find(key, &icon) && icon.load(key))
        QPixmapCache::insert(key, icon);
    return icon;
}

void ScreenItem::drawKindIcon(QPainter *painter, const QRectF &rect) const
{
    if (m_kindIcon.isNull())
        return;
    // A third of the region, drawn scaled by the painter as the region's
    // picture is: a scaled copy made on every paint had a third of the
    // region's size in scene pixels before the view shrank it again.
    const QSize icon = m_kindIcon.size().scaled(static_cast<int>(rect.width() / 3),
                                                static_cast<int>(rect.height() / 3), Qt::KeepAspectRatio);
    // A region less than 3 units wide or high leaves no room for an icon.
    if (icon.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Centred on the region: a 64 x 64 icon on a 1920 x 1080 region at the origin is fitted into
    // 640 x 360, so it is drawn 360 x 360 at (780, 360).
    painter->drawPixmap(QRectF(static_cast<int>(rect.left() + (rect.width() - icon.width()) / 2),
                               static_cast<int>(rect.top() + (rect.height() - icon.height()) / 2), icon.width(),
                               icon.height()),
                        m_kindIcon, QRectF(m_kindIcon.rect()));
    painter->restore();
}

// Changes the factor for the regions together; it does not repaint them.
void ScreenItem::setViewScale(double scale) { s_regionScale = scale; }
double ScreenItem::viewScale() { return s_regionScale; }

QPixmap PlaylistScreenItem::picture(const std::string &path, const std::string &signature, const QSize &box)
{
    // A file info's signature is the digest of the file its path was set to
    // (transferred, digested, or checked against the record), so that path
    // and signature name one content; without a signature nothing is kept.
    const QString key = signature.empty() ? QString()
                                          : QStringLiteral("region-picture:%1:%2:%3x%4")
                                                .arg(QString::fromStdString(signature), QString::fromStdString(path))
                                                .arg(box.width())
                                                .arg(box.height());
    QPixmap pixmap;
    // The box is part of the key, so each size of the same picture is a separate entry.
    if (!key.isEmpty() && QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image(QString::fromStdString(path));
    // Pictures are scaled down but not up: 4000 x 3000 in a 1920 x 1080 box becomes 1440 x 1080, a
    // smaller one stays as it is. An empty box leaves the full size.
    if (!image.isNull() && box.width() > 0 && box.height() > 0 &&
        (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap = QPixmap::fromImage(image);
    // An unreadable file gives a null pixmap and is not kept, so a later call tries to load it
    // again.
    if (!key.isEmpty() && !pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Works out where the picture goes: target in scene coordinates, source in pixels of the pixmap.
// On false nothing is to be drawn, and the two rectangles must not be relied on.
bool PlaylistScreenItem::picturePlace(const QRectF &r, QRectF *target, QRectF *source) const
{
    auto item = playlistItem();
    if (!item || !item->IClassObject::instanceOf(MediaItem::TYPE_ID) || m_mediaPixmap.isNull())
        return false;
    MediaItem mediaItem(item->getNode$());
    auto media = mediaItem.getMedia();
    if (!media || media->isNull())
        return false;
    const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
    const short fill = mediaItem.getFillMode();
    // Mode 2 stretches to the region, 3 fills it and crops the excess, and other values fit the
    // whole picture inside.
    const Qt::AspectRatioMode mode = fill == 2   ? Qt::IgnoreAspectRatio
                                     : fill == 3 ? Qt::KeepAspectRatioByExpanding
                                                 : Qt::KeepAspectRatio;
    // The painter scales the picture into its place as it draws: a scaled
    // copy made on every paint had the region's size in scene pixels
    // (1920 x 1080 for a full-screen item) before the view shrank it again.
    const QSize scaled = m_mediaPixmap.size().scaled(w, h, mode);
    QSize shown = scaled;
    *source = QRectF(m_mediaPixmap.rect());
    if (fill == 3 && (scaled.width() > w || scaled.height() > h)) {
        // Fill and crop: the middle of the enlarged picture.
        shown = scaled.boundedTo(QSize(w, h));
        // Converts the crop back to pixmap pixels. A 1000 x 1000 picture in a 1920 x 1080 region
        // is enlarged to 1920 x 1920, of which 420 are cut at the top; with a factor of 1000 /
        // 1920 the source starts at y = 218.75 and is 562.5 high.
        const double fx = static_cast<double>(m_mediaPixmap.width()) / scaled.width();
        const double fy = static_cast<double>(m_mediaPixmap.height()) / scaled.height();
        *source = QRectF((scaled.width() - shown.width()) / 2 * fx, (scaled.height() - shown.height()) / 2 * fy,
                         shown.width() * fx, shown.height() * fy);
    }
    if (shown.isEmpty())
        return false;
    *target = QRectF(static_cast<int>(r.left() + (r.width() - shown.width()) / 2),
                     static_cast<int>(r.top() + (r.height() - shown.height()) / 2), shown.width(), shown.height());
    return true;
}

// Either the whole rectangle or an empty path; beginPaintPass uses it to decide what a region
// hides.
QPainterPath PlaylistScreenItem::opaqueArea() const
{
    QPainterPath area;
    const QRectF r = boundingRect();
    if (r.isEmpty() || opacity() < 1.0)
        return area;
    QRectF target, source;
    const auto item = playlistItem();
    const bool opaqueBackground = item && qAlpha(static_cast<QRgb>(item->getBackgroundColor())) == 255;
    // Evaluated left to right, so target is filled before it is compared. A fitted picture with
    // free strips beside it does not contain the region and therefore does not count as opaque.
    if (opaqueBackground ||
        (!m_mediaPixmap.hasAlphaChannel() && picturePlace(r, &target, &source) && target.contains(r)))
        area.addRect(r);
    return area;
}

// Call it right before painting and endPaintPass afterwards. Walking from the top down, it marks a
// region as covered when one single opaque region above contains it; two that cover it only
// together do not count, so it is painted needlessly but correctly.
void PlaylistScreenItem::beginPaintPass(QGraphicsScene *scene)
{
    if (!scene)
        return;
    std::vector<QRectF> opaque; // scene rectangles of the opaque regions seen, from the top down
    for (QGraphicsItem *item : scene->items(Qt::DescendingOrder)) {
        auto *region = dynamic_cast<PlaylistScreenItem *>(item);
        if (!region || !region->isVisible())
            continue;
        const QRectF rect = region->sceneBoundingRect();
        region->m_covered = std::any_of(opaque.begin(), opaque.end(),
                                        [&rect](const QRectF &above) { return above.contains(rect); });
        // A covered region need not be added: whatever it contains is also contained by the one
        // covering it. The effective opacity includes that of parent items.
        if (!region->m_covered && region->effectiveOpacity() >= 1.0 && !region->opaqueArea().isEmpty())
            opaque.push_back(rect);
    }
}

// Clears the marks, since a region left marked would stay blank in a paint outside a pass, even
// after the region above it moved away.
void PlaylistScreenItem::endPaintPass(QGraphicsScene *scene)
{
    if (!scene)
        return;
    for (QGraphicsItem *item : scene->items())
        if (auto *region = dynamic_cast<PlaylistScreenItem *>(item))
            region->m_covered = false;
}

void PlaylistScreenItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_covered)
        return;
    const QRectF r = boundingRect();
    // Drawn from back to front: background, picture, outline, then the icon on top.
    fillBackground(painter, r);
    QRectF target, source;
    if (picturePlace(r, &target, &source)) {
        // Fast transformation, whatever the view's hints.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawPixmap(target, m_mediaPixmap, source);
        painter->restore();
    }
    drawFrame(painter, innerRect());
    drawKindIcon(painter, r);
}

BorderItem::BorderItem()
{
    // Keeps the frame, which lies over the selected region, from becoming selected in its place.
    setFlag(ItemIsSelectable, false);
    setFlag(ItemIsFocusable, false);
    setFlag(ItemSendsGeometryChanges, true);
    setZValue(1.0);
}

void BorderItem::setScreenItem(ScreenItem *region)
{
    // Must come before the new target is set: boundingRect depends on it, and the scene needs the
    // old area to erase the former frame.
    prepareGeometryChange();
    m_target = region;
}

QRectF BorderItem::boundingRect() const
{
    if (!m_target || !m_target->playlistItem())
        return QRectF(0, 0, 0, 0);
    return m_target->boundingRect();
}

void BorderItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_target || !m_target->playlistItem())
        return;
    const double s = s_borderScale;
    const QRectF r = m_target->boundingRect();
    const bool selected = m_target->isSelected();
    if (selected) {
        QPen pen(QColor(50, 50, 255, 255));
        pen.setWidthF(3 * s);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Moved inwards by half the pen width, so that the stroke stays within boundingRect.
        painter->drawRect(r.adjusted(1.5 * s, 1.5 * s, -1.5 * s, -1.5 * s));
    }
    if (m_target->isSizeLocked() || !selected)
        return;
    // Shows the handles hitHandle accepts under a kept ratio, the corners alone.
    const bool corners = m_target->keepsAspectRatio();
    for (int handle = 0; handle < 8; ++handle) {
        if (corners && handle % 2 == 1)
            continue;
        // handleRect sizes the handles by the regions' scale, while the outline above uses the
        // frame's, so what is drawn here matches the areas hitHandle tests.
        painter->fillRect(ScreenItem::handleRect(r, handle), QColor(30, 140, 255, 255));
    }
}

// Set it to the same value as the regions' scale, or outline and handles differ in proportion.
void BorderItem::setViewScale(double scale) { s_borderScale = scale; }
double BorderItem::viewScale() { return s_borderScale; }
