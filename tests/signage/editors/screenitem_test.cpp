// The canvas regions: clamped writers, relative geometry, display order,
// hover handles and the geometry a drag proposes, and the spin-box writers
// of the editor base that use them.
#include "../screenfixture.h"

#include "editors/screenitem.h"
#include "editors/templatedialog.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QSpinBox>

#include <cmath>
#include <random>

namespace {

using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

// Members are declared in order of dependence: signIn comes first because root and playlist are
// created through its context, and it is destroyed last, after both have let go of their objects.
// A test calls makeRoot before child, since child adds to whatever root currently holds.
class ScreenItemTest : public ::testing::Test {
protected:
    // The view scale is process-wide: an editor shown by an earlier test of
    // this process leaves its own.
    void SetUp() override
    {
        ScreenItem::setViewScale(1.0);
        BorderItem::setViewScale(1.0);
    }
    void TearDown() override
    {
        // Needed here as well as in SetUp, because a test of this class sets the scale to 2.0
        // itself and tests outside the class do not run SetUp.
        ScreenItem::setViewScale(1.0);
        BorderItem::setViewScale(1.0);
    }

    /// A 1920 x 1080 playlist with a parallel root item at `rootRect`.
    void makeRoot(QRect rootRect)
    {
        // Each call replaces both members, so a table-driven test calls it once per case and
        // starts with a root that has no children. The playlist's 1920 x 1080 is the limit the
        // root itself is clamped to.
        root = ParallelItem::Create(ctx());
        place(root, rootRect.x(), rootRect.y(), rootRect.width(), rootRect.height());
        playlist = makePlaylist(ctx(), 1920, 1080, root);
    }
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }
    // The rectangle is in screen coordinates, not relative to the root: a child at (100, 100) in a
    // root at (100, 100) sits in its top left corner. Children added without a position all share
    // position 0.
    std::shared_ptr<ImageItem> child(QRect r, short position = 0)
    {
        auto item = ImageItem::Create(ctx());
        place(item, r.x(), r.y(), r.width(), r.height());
        addChild(root, item, position);
        return item;
    }

    rig::ClientSignIn signIn{"admin"};
    std::shared_ptr<ParallelItem> root;
    std::shared_ptr<Playlist> playlist;
};

/// A region of a kind that paints nothing, for the base class's rules.
std::unique_ptr<TemplateScreenItem> region(const std::shared_ptr<PlaylistItem> &item, ScreenItem *parent = nullptr)
{
    // The caller owns the region. Tests that need a scene call release() on it, because
    // QGraphicsScene::addItem takes ownership and deletes the region together with the scene.
    return std::make_unique<TemplateScreenItem>(item, QPixmap(), int64_t(ImageItem::TYPE_ID), nullptr, parent);
}

TEST_F(ScreenItemTest, ClampedWritersKeepTheRegionInsideItsBounds)
{
    struct Case {
        const char *name;
        bool onChild;      // the child at (x, 100, 300, 200) in a parent at (100, 100, 800, 600), else the root
        int x;             // x before the write
        char field;        // 'x' moveToX, 'w' resizeToWidth, 'y' moveToY, 'h' resizeToHeight
        int value;
        int expected;
    };
    // The child's parent spans x 100 to 900 and y 100 to 700. A move keeps the size, so x ends at
    // 900 - 300 = 600 and y at 700 - 200 = 500. A resize keeps the origin, so at x 600 a width of
    // 500 is cut to 900 - 600 = 300, and at y 100 a height of 700 is cut to 600.
    const Case cases[] = {
        {"root filling the screen moved right stays at 0", false, 0, 'x', 100, 0},
        {"root moved left of the screen", false, 0, 'x', -30, 0},
        {"child past the parent's right edge", true, 100, 'x', 700, 600},
        {"child left of the parent", true, 300, 'x', 50, 100},
        {"child inside", true, 100, 'x', 250, 250},
        {"child width past the parent's right edge", true, 600, 'w', 500, 300},
        {"child width negative", true, 600, 'w', -4, 0},
        {"child y past the parent's bottom", true, 100, 'y', 600, 500},
        {"child height past the parent's bottom", true, 100, 'h', 700, 600},
        {"root width past the screen", false, 0, 'w', 2500, 1920},
        {"root height past the screen", false, 0, 'h', 2000, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeRoot(c.onChild ? QRect(100, 100, 800, 600) : QRect(0, 0, 1920, 1080));
        std::shared_ptr<PlaylistItem> item = root;
        if (c.onChild)
            item = child(QRect(c.x, 100, 300, 200));
        // The region gets no parent region here, yet the child cases expect the parent's limits,
        // so these must come from the item's own parent.
        auto r = region(item);
        switch (c.field) {
        case 'x': r->moveToX(c.value); EXPECT_EQ(item->getX(), c.expected); break;
        case 'y': r->moveToY(c.value); EXPECT_EQ(item->getY(), c.expected); break;
        case 'w': r->resizeToWidth(c.value); EXPECT_EQ(item->getWidth(), c.expected); break;
        case 'h': r->resizeToHeight(c.value); EXPECT_EQ(item->getHeight(), c.expected); break;
        }
    }
}

TEST_F(ScreenItemTest, RelativeGeometryIsZeroAgainstAnEmptyParent)
{
    // The parent has width 0 and height 400, so x and width have nothing to be divided by and must
    // come out as 0, while y still gives (150 - 50) / 400 = 0.25.
    makeRoot(QRect(100, 50, 0, 400));
    auto item = child(QRect(150, 150, 10, 100));
    auto r = region(item);
    EXPECT_EQ(r->relativePos(), QPointF(0, 0.25));
    // The pair holds the height first: 100 / 400 = 0.25, then the width as 0.
    EXPECT_EQ(r->relativeSize(), qMakePair(0.25, 0.0));
    auto rootRegion = region(root);
    // A root item has no parent to measure against, so it reports the fixed values (0, 0) and
    // (100, 100) whatever its own rectangle is.
    EXPECT_EQ(rootRegion->relativePos(), QPointF(0, 0));
    EXPECT_EQ(rootRegion->relativeSize(), qMakePair(100.0, 100.0));
}

/// The display order as the placement passes define it, for comparison.
std::vector<int> placementPasses(const std::vector<int> &positions)
{
    // Traced for {1, 0, 1}: the first pass skips index 0, places index 1 for position 0, then
    // places index 2 because position 1 is now expected. Index 0 is never placed, as the expected
    // position has moved past it, so the result is {1, 2}.
    std::vector<int> result;
    std::vector<bool> placed(positions.size(), false);
    // Repeated and negative positions are never placed, so the size test alone might not end the
    // loop; the bound of 9999 does.
    for (int expected = 0; expected <= 9999 && result.size() < positions.size();) {
        bool appended = false;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (!placed[i] && positions[i] == expected) {
                placed[i] = true;
                result.push_back(static_cast<int>(i));
                // Raised within the pass, so a later index can match the next position at once,
                // and a second item with the position just placed no longer matches.
                ++expected;
                appended = true;
            }
        }
        // A pass that places nothing means a gap. Without this step the loop would wait for the
        // missing position forever; for {0, 1, 3} it moves the expected position from 2 to 3.
        if (!appended)
            ++expected;
    }
    return result;
}

TEST_F(ScreenItemTest, ChildrenComeInDisplayOrder)
{
    struct Case {
        const char *name;
        std::vector<int> positions;
        std::vector<int> expected;
    };
    // Both the region code and placementPasses are held to these hand-written lists, which backs
    // the use of placementPasses as the reference in the random test.
    const Case cases[] = {
        {"a gap is skipped", {0, 1, 3}, {0, 1, 2}},
        {"a repeated position places the first only", {0, 0}, {0}},
        {"reversed", {2, 1, 0}, {2, 1, 0}},
        {"negative left out", {-1, 0}, {1}},
        {"the repeat after its predecessor in the same pass wins", {1, 0, 1}, {1, 2}},
        {"no children", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeRoot(QRect(0, 0, 1920, 1080));
        for (int p : c.positions)
            child(QRect(0, 0, 10, 10), static_cast<short>(p));
        EXPECT_EQ(ScreenItem::orderedChildIndices(root), c.expected);
        EXPECT_EQ(placementPasses(c.positions), c.expected);
    }
    // An image item is not a container like the root, and the call must answer with an empty list
    // for it.
    auto image = ImageItem::Create(ctx());
    EXPECT_TRUE(ScreenItem::orderedChildIndices(image).empty());
}

TEST_F(ScreenItemTest, DisplayOrderMatchesThePlacementPassesOnRandomPositions)
{
    // The fixed seed repeats the same rounds on every run with a given standard library, so a
    // failing round number can be reproduced.
    std::mt19937 random(20261214);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        makeRoot(QRect(0, 0, 1920, 1080));
        // Up to nine children drawn from only ten positions, two of them negative, make repeats,
        // gaps and left-out items frequent. A count of 0 covers the empty root.
        std::uniform_int_distribution<int> count(0, 9), position(-2, 7);
        std::vector<int> positions(static_cast<size_t>(count(random)));
        for (int &p : positions) {
            p = position(random);
            child(QRect(0, 0, 10, 10), static_cast<short>(p));
        }
        EXPECT_EQ(ScreenItem::orderedChildIndices(root), placementPasses(positions));
    }
}

/// Sends a mouse move from `from` to `to` to `region`'s scene.
void drag(QGraphicsScene &scene, ScreenItem *region, QPointF from, QPointF to)
{
    // A single move with the left button held, with no press before it and no release after it, so
    // a proposal has to come out of the move itself. The distance is carried by the last and the
    // current scene position.
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setLastScenePos(from);
    move.setScenePos(to);
    move.setButtons(Qt::LeftButton);
    scene.sendEvent(region, &move);
}

// Chooses the handle that a following drag uses, so it has to come before a drag meant to resize.
// The same point serves as scene and item position, which presumes that the two coordinate systems
// coincide.
void hover(QGraphicsScene &scene, ScreenItem *region, QPointF at)
{
    QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
    event.setScenePos(at);
    event.setPos(at);
    scene.sendEvent(region, &event);
}

/// The last geometry proposed.
QList<int> proposed(const QSignalSpy &spy)
{
    // An empty list stands for no signal, which lets a table entry of {} mean that nothing was
    // proposed. Otherwise the order is x, y, width, height.
    if (spy.isEmpty())
        return {};
    QList<int> values;
    for (const QVariant &v : spy.last())
        values.append(v.toInt());
    return values;
}

TEST_F(ScreenItemTest, DraggingTheInsideProposesAClampedMove)
{
    struct Case {
        const char *name;
        bool onChild;   // a child of a parent at (100, 100, 800, 600)
        int lockBits;
        bool selectable;
        QPointF delta;
        QList<int> expected; // empty: nothing proposed
    };
    // The root is 100 x 80 at (10, 20), so its largest x is 1920 - 100 = 1820. A delta of (2.5,
    // -0.4) gives 12.5 and 19.6, rounded to 13 and 20. The child's parent ends at y 700, so its
    // largest y is 700 - 80 = 620.
    const Case cases[] = {
        {"past the screen's left edge", false, 0, true, {-50, 0}, {0, 20, 100, 80}},
        {"far right", false, 0, true, {5000, 0}, {1820, 20, 100, 80}},
        {"rounded half away from zero", false, 0, true, {2.5, -0.4}, {13, 20, 100, 80}},
        {"child stops at the parent's left", true, 0, true, {-500, 0}, {100, 120, 100, 80}},
        {"child stops at the parent's bottom", true, 0, true, {0, 900}, {110, 620, 100, 80}},
        {"size lock still moves", false, ScreenItem::SizeLock, true, {7, 3}, {17, 23, 100, 80}},
        {"position lock does not move", false, ScreenItem::PositionLock, true, {7, 3}, {}},
        {"not selectable ignores the drag", false, 0, false, {7, 3}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeRoot(c.onChild ? QRect(100, 100, 800, 600) : QRect(0, 0, 1920, 1080));
        std::shared_ptr<PlaylistItem> item = root;
        if (c.onChild)
            item = child(QRect(110, 120, 100, 80));
        else
            place(root, 10, 20, 100, 80);
        item->setLockFlags(c.lockBits);
        QGraphicsScene scene;
        auto *r = region(item).release();
        scene.addItem(r);
        r->setSelectable(c.selectable);
        QSignalSpy spy(r, &ScreenItem::mouseEventFinished);
        // No hover comes first, so no handle is picked and the drag counts as a move. The point
        // lies outside the child's rectangle, which does not matter: the event is sent straight to
        // the region and only the difference of the two points counts.
        const QPointF start(40, 40);
        drag(scene, r, start, start + c.delta);
        EXPECT_EQ(proposed(spy), c.expected);
    }
}

TEST_F(ScreenItemTest, HandlesFollowTheLocks)
{
    const QRectF rect(100, 100, 200, 100);
    // One point per handle, numbered clockwise from the top left corner: even numbers are corners,
    // odd ones edge middles. Each lies 2 units inside the border, for example 300 - 2 = 298 on the
    // right.
    const QPointF at[8] = {{102, 102}, {200, 102}, {298, 102}, {298, 150},
                           {298, 198}, {200, 198}, {102, 198}, {102, 150}};
    struct Case {
        const char *name;
        int locks;
        bool keepRatio;
        int expected[8];
    };
    // Under the position lock handles 0, 1 and 7 go, while 2 and 6 stay because each can still
    // change one side without moving the origin. With the ratio kept as well, both sides must
    // change together, and only the bottom right corner can do that with the top left corner
    // fixed.
    const Case cases[] = {
        {"free", 0, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"position lock", ScreenItem::PositionLock, false, {-1, -1, 2, 3, 4, 5, 6, -1}},
        {"size lock", ScreenItem::SizeLock, false, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"format lock: corners only", ScreenItem::FormatLock, true, {0, -1, 2, -1, 4, -1, 6, -1}},
        {"format and position lock", ScreenItem::FormatLock | ScreenItem::PositionLock, true,
         {-1, -1, -1, -1, 4, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int h = 0; h < 8; ++h)
            EXPECT_EQ(ScreenItem::hitHandle(rect, c.locks, c.keepRatio, at[h]), c.expected[h]) << "handle " << h;
    }
    EXPECT_EQ(ScreenItem::hitHandle(rect, 0, false, {200, 150}), -1);
    ScreenItem::setViewScale(2.0);
    // At scale 2 the square is 20 x 20 and lies inside the rectangle, flush with its corner: 300 -
    // 20 = 280 and 200 - 20 = 180. The point (282, 182) is therefore a hit.
    EXPECT_EQ(ScreenItem::handleRect(rect, 4), QRectF(280, 180, 20, 20));
    EXPECT_EQ(ScreenItem::hitHandle(rect, 0, false, {282, 182}), 4);
}

TEST_F(ScreenItemTest, HoverThenDragResizesUnderThePositionLock)
{
    makeRoot(QRect(0, 0, 1920, 1080));
    place(root, 100, 100, 200, 100);
    root->setLockFlags(ScreenItem::PositionLock);
    QGraphicsScene scene;
    auto *r = region(root).release();
    scene.addItem(r);
    r->setSelectable(true);
    // The region is made selectable and selected before the hover, which is expected to pick a
    // handle.
    r->setSelected(true);
    QSignalSpy spy(r, &ScreenItem::mouseEventFinished);
    hover(scene, r, {298, 102}); // top right
    ASSERT_EQ(r->activeHandle(), 2);
    drag(scene, r, {298, 102}, {350, 60});
    // The right edge follows to 350, giving a width of 350 - 100 = 250. Following y to 60 would
    // move the top edge and with it the locked position, so y and height stay.
    EXPECT_EQ(proposed(spy), (QList<int>{100, 100, 250, 100})); // width only
    hover(scene, r, {102, 198}); // bottom left
    ASSERT_EQ(r->activeHandle(), 6);
    drag(scene, r, {102, 198}, {20, 260});
    // The width is 200 again, not 250: a drag only proposes a geometry through the signal, and
    // nothing here writes it to the item. The height is 260 - 100 = 160.
    EXPECT_EQ(proposed(spy), (QList<int>{100, 100, 200, 160})); // height only
}

TEST_F(ScreenItemTest, FreeResizeStopsAtTheAllowedAreaAndTheMinimumSize)
{
    const QRectF rect(100, 100, 200, 100);
    const QRectF allowed(50, 50, 400, 300);
    struct Case {
        const char *name;
        int handle;
        QPointF to;
        QRectF expected;
    };
    // The allowed area spans x 50 to 450 and y 50 to 350. The side or corner opposite the handle
    // stays fixed, so handle 0 pulled beyond (300, 200) does not flip the rectangle but stops at
    // 300 - 10 = 290 and 200 - 10 = 190. Handle 3 stops at a width of 450 - 100 = 350.
    const Case cases[] = {
        {"top left past the area", 0, {0, 0}, QRectF(50, 50, 250, 150)},
        {"top left past the opposite corner", 0, {500, 500}, QRectF(290, 190, 10, 10)},
        {"right past the area", 3, {900, 150}, QRectF(100, 100, 350, 100)},
        {"bottom shrunk below the minimum", 5, {150, 90}, QRectF(100, 100, 200, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ratio keeping is off, so the ratio of 0 has no effect; the last argument is the smallest
        // side allowed.
        EXPECT_EQ(ScreenItem::resizeRect(c.handle, rect, allowed, c.to, false, false, 0, 10).rect, c.expected);
    }
}

TEST_F(ScreenItemTest, CornerDragsKeepTheRatioInsideTheAreaAndAboveTheMinimum)
{
    for (double scale : {1.0, 2.0}) {
        // The scale only enters through the minimum side, 10 or 20; the process-wide view scale is
        // left alone.
        const int m = static_cast<int>(10 * scale);
        const QRectF allowed(0, 0, 1000, 600);
        const QRectF rect(200, 150, 400, 200);
        // This is the start rectangle's own ratio, 400 / 200. The tolerance below becomes 1.5:
        // cutting the width to an integer shifts width / r by less than 0.5, and cutting the
        // height shifts it by less than 1.
        const double r = 2.0;
        for (int handle : {0, 2, 4, 6}) {
            // The targets run past all four borders of the area and across the fixed corner, so
            // each handle meets the area limit as well as the minimum size.
            for (int px = -100; px <= 1100; px += 37) {
                for (int py = -100; py <= 700; py += 41) {
                    const auto out = ScreenItem::resizeRect(handle, rect, allowed, QPointF(px, py), false, true, r, m);
                    SCOPED_TRACE(::testing::Message() << "s " << scale << " handle " << handle << " to " << px << ","
                                                      << py);
                    const QRectF &n = out.rect;
                    ASSERT_FALSE(out.handleReset);
                    ASSERT_TRUE(allowed.contains(n)) << n.x() << "," << n.y() << " " << n.width() << "x"
                                                     << n.height();
                    ASSERT_GE(n.width(), m);
                    ASSERT_GE(n.height(), m);
                    // Within integer truncation of both sides.
                    ASSERT_NEAR(n.width() / r, n.height(), 1.0 + 1.0 / r);
                    // The opposite corner stays.
                    const QPointF fixed = handle == 0 ? rect.bottomRight()
                                          : handle == 2 ? rect.bottomLeft()
                                          : handle == 4 ? rect.topLeft()
                                                        : rect.topRight();
                    const QPointF now = handle == 0 ? n.bottomRight()
                                        : handle == 2 ? n.bottomLeft()
                                        : handle == 4 ? n.topLeft()
                                                      : n.topRight();
                    ASSERT_EQ(now, fixed);
                }
            }
        }
    }
    // Handle 3 would change the width alone and break the ratio. The call returns the rectangle
    // unchanged and sets handleReset to report that the handle cannot be used.
    const auto edge = ScreenItem::resizeRect(3, QRectF(0, 0, 40, 20), QRectF(0, 0, 100, 100), {90, 10}, false, true, 2, 10);
    EXPECT_TRUE(edge.handleReset);
    EXPECT_EQ(edge.rect, QRectF(0, 0, 40, 20));
}

TEST_F(ScreenItemTest, AFormatLockWithoutAUsableRatioActsAsNone)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for ratio <= 0 would let it through.
    for (float ratio : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(ratio);
        makeRoot(QRect(0, 0, 400, 200));
        root->setLockFlags(ScreenItem::FormatLock);
        root->setAspectRatio(ratio);
        auto r = region(root);
        EXPECT_TRUE(r->isFormatLocked());
        EXPECT_FALSE(r->keepsAspectRatio());
        // The point hits the top middle handle of the 400 x 200 region. That handle is hidden
        // while a ratio is kept, so getting 1 shows that the lock flag alone does not restrict the
        // handles.
        EXPECT_EQ(ScreenItem::hitHandle(r->boundingRect(), ScreenItem::FormatLock, r->keepsAspectRatio(), {200, 2}),
                  1);
    }
}

/// The editor with one region selected, for the spin-box writers.
class GeometryPanelTest : public ScreenItemTest {
protected:
    // The playlist is attached before the dialog is built, so that the dialog finds a region for
    // the child. A failed ASSERT here only leaves this helper, not the calling test.
    void open(QRect rootRect, QRect childRect)
    {
        makeRoot(rootRect);
        item = child(childRect);
        auto edited = Template::Create(ctx());
        edited->setName("panel");
        edited->getPlaylistAssoc()->Attach(playlist, nullptr);
        dialog = std::make_unique<TemplateDialog>(edited, nullptr);
        ScreenItem *r = ScreenDialog::regionOf(item);
        ASSERT_NE(r, nullptr);
        r->setSelected(true);
        ASSERT_EQ(dialog->selectedRegion(), r);
    }
    // Looks the box up by its Qt object name; findChild returns null when no spin box in the
    // dialog has that name.
    QSpinBox *box(const char *name) const { return dialog->findChild<QSpinBox *>(QLatin1String(name)); }
    // Reads the item rather than the boxes, so a test can tell the written value from the
    // displayed one.
    QRect stored() const { return QRect(item->getX(), item->getY(), item->getWidth(), item->getHeight()); }

    std::shared_ptr<ImageItem> item;
    // Declared last and so destroyed first, while the item, the playlist and the sign-in it works
    // with still exist.
    std::unique_ptr<TemplateDialog> dialog;
};

TEST_F(GeometryPanelTest, SpinBoxesWriteClampedValuesUnderTheFormatLock)
{
    open(QRect(0, 0, 1000, 500), QRect(0, 0, 400, 200));
    item->setLockFlags(ScreenItem::FormatLock);
    item->setAspectRatio(2.0f);
    // Under the lock the other side follows: 150 * 2 = 300 for the width.
    box("heightBox")->setValue(150);
    EXPECT_EQ(stored(), QRect(0, 0, 300, 150));
    box("xBox")->setValue(400);
    // The order matters: at x 400 only 1000 - 400 = 600 is left for the width. The height follows
    // the clamped width, 600 / 2 = 300, not the typed 1000, and both boxes then show what was
    // stored.
    box("widthBox")->setValue(1000);
    EXPECT_EQ(stored(), QRect(400, 0, 600, 300));
    EXPECT_EQ(box("widthBox")->value(), 600);
    EXPECT_EQ(box("heightBox")->value(), 300);
}

TEST_F(GeometryPanelTest, AStoredRatioOfZeroLeavesTheOtherSideAlone)
{
    open(QRect(0, 0, 1000, 500), QRect(0, 0, 400, 200));
    item->setLockFlags(ScreenItem::FormatLock);
    item->setAspectRatio(0.0f);
    // With a ratio of 0 there is nothing to derive the other side from, so each box writes its own
    // side only, although the format lock is set.
    box("widthBox")->setValue(300);
    box("heightBox")->setValue(120);
    EXPECT_EQ(stored(), QRect(0, 0, 300, 120));
}

TEST_F(GeometryPanelTest, TypingIntoPosXClampsIntoTheParent)
{
    open(QRect(100, 100, 800, 600), QRect(100, 100, 300, 200));
    box("xBox")->setValue(700);
    // The parent's right edge is at 900 and the child is 300 wide, so x stops at 600. Below, 50 is
    // raised to the parent's left edge at 100, and the box is corrected along with the item.
    EXPECT_EQ(item->getX(), 600);
    box("xBox")->setValue(50);
    EXPECT_EQ(item->getX(), 100);
    EXPECT_EQ(box("xBox")->value(), 100);
}

TEST_F(GeometryPanelTest, ADragWritesTheGeometryAndRefitsTheChildren)
{
    open(QRect(0, 0, 1920, 1080), QRect(0, 0, 400, 200));
    ScreenItem *r = ScreenDialog::regionOf(item);
    // Emitted by hand in place of a real drag, to test only the dialog's side: it has to store the
    // proposed x, y, width and height and refresh the boxes.
    emit r->mouseEventFinished(100, 50, 200, 100);
    EXPECT_EQ(stored(), QRect(100, 50, 200, 100));
    EXPECT_EQ(box("xBox")->value(), 100);
    EXPECT_EQ(box("heightBox")->value(), 100);
}

} // namespace

namespace {

TEST(ScreenItemRightsTest, WithoutFieldRightsANonAdministratorMovesAndResizesNothing)
{
    for (const char *user : {"editor", "admin"}) {
        SCOPED_TRACE(user);
        rig::ClientSignIn signIn(user);
        // Objects made in memory carry no permission scope items: no field
        // grants a write, so only an administrator passes the write test.
        auto root = ParallelItem::Create(signIn.connection.serviceCtx);
        place(root, 10, 20, 100, 80);
        auto playlist = makePlaylist(signIn.connection.serviceCtx, 1920, 1080, root);
        // Holds for both users, so the difference in the signal count below comes from being an
        // administrator and not from a right on the field.
        ASSERT_FALSE(root->hasXPerm(IFP_WRITE));
        QGraphicsScene scene;
        auto *r = region(root).release();
        scene.addItem(r);
        r->setSelectable(true);
        r->setSelected(true);
        QSignalSpy spy(r, &ScreenItem::mouseEventFinished);
        drag(scene, r, {40, 40}, {45, 45});
        hover(scene, r, {108, 98}); // bottom right handle
        // The handle becomes active for both users; missing rights only show when the drag
        // proposes nothing. The region still spans (10, 20) to (110, 100), since the first drag
        // stored nothing.
        ASSERT_EQ(r->activeHandle(), 4);
        drag(scene, r, {108, 98}, {150, 150});
        const bool admin = std::string(user) == "admin";
        // One signal for the move and one for the resize; without rights both drags stay silent.
        EXPECT_EQ(spy.size(), admin ? 2 : 0);
    }
}

} // namespace
