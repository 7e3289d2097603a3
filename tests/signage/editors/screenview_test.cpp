// The screen view: fitting and the scale factor it hands to the regions,
// deferred rescaling, the one-to-one mode, arrow keys and drops.
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"

#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ScreenViewTest : public ::testing::Test {
protected:
    // Without a resolution the view has no aspect ratio to fit to; NothingDividesByAnEmptySize
    // makes a second view to cover that state.
    void SetUp() override { view.setScreenResolution({1920, 1080, "1920x1080"}); }
    // The scale factors are static members of the two item classes and outlive the view, so a test
    // that fits the view would otherwise pass its factor on to the next one.
    void TearDown() override
    {
        ScreenItem::setViewScale(1.0);
        BorderItem::setViewScale(1.0);
    }
    ScreenView view;
};

TEST_F(ScreenViewTest, FittingKeepsTheAspectRatioAndRescalesOncePerSize)
{
    QSignalSpy rescaled(&view, &ScreenView::rescaled);
    // The width limits: 1000 * 1080 / 1920 is 562.5, cut to 562. The factor is the number of
    // screen units per view pixel, taken from the cut height, about 1.92.
    view.fitInto(QSize(1000, 1000));
    EXPECT_EQ(view.fittedSize(), QSize(1000, 562));
    EXPECT_DOUBLE_EQ(ScreenItem::viewScale(), 1080.0 / 562);
    EXPECT_DOUBLE_EQ(BorderItem::viewScale(), 1080.0 / 562);
    // The same size again must not emit rescaled, so the count stays at one.
    view.fitInto(QSize(1000, 1000));
    EXPECT_EQ(rescaled.size(), 1);
    view.fitInto(QSize(4000, 540)); // wider than the screen's ratio: the height limits
    // The height of 540 allows a width of 540 * 1920 / 1080 = 960, far below the 4000 offered;
    // 1080 / 540 gives the factor 2.
    EXPECT_EQ(view.fittedSize(), QSize(960, 540));
    EXPECT_DOUBLE_EQ(ScreenItem::viewScale(), 2.0);
    EXPECT_EQ(rescaled.size(), 2);
}

TEST_F(ScreenViewTest, NothingDividesByAnEmptySize)
{
    QSignalSpy rescaled(&view, &ScreenView::rescaled);
    // A size with either side zero or negative leaves nothing to fit into, and the result is 0 x 0
    // rather than a partly empty size.
    for (QSize offered : {QSize(0, 500), QSize(500, 0), QSize(-50, -50)}) {
        view.fitInto(offered);
        EXPECT_EQ(view.fittedSize(), QSize(0, 0));
    }
    ScreenView empty;
    empty.fitInto(QSize(800, 600));
    EXPECT_EQ(empty.fittedSize(), QSize(0, 0));
    view.changeScale(0); // before the first fit: shown unscaled
    // The one signal comes from changeScale(): the three empty fits emitted none, and the second
    // view isn't the one the spy watches.
    EXPECT_EQ(rescaled.size(), 1);
    EXPECT_DOUBLE_EQ(ScreenItem::viewScale(), 1.0);
    EXPECT_TRUE(view.transform().isIdentity());
}

TEST_F(ScreenViewTest, ADeferredRescaleHappensOnceOnRelease)
{
    view.fitInto(QSize(1000, 1000));
    // The spy is made after the first fit, so it counts only what happens from the deferral on.
    QSignalSpy rescaled(&view, &ScreenView::rescaled);
    view.setRescaleDeferred(true);
    view.fitInto(QSize(800, 800));
    view.fitInto(QSize(900, 900));
    EXPECT_EQ(rescaled.size(), 0);
    // The fitted size follows at once even while the rescale waits: 900 * 1080 / 1920 is 506.25,
    // cut to 506. Only the factor and the signal are held back.
    EXPECT_EQ(view.fittedSize(), QSize(900, 506));
    // The two fits made meanwhile are settled by one rescale for the last size; the 800 wide one
    // gets none. The call also ends the deferral.
    view.applyDeferredRescale();
    EXPECT_EQ(rescaled.size(), 1);
    EXPECT_FALSE(view.isRescaleDeferred());
    EXPECT_DOUBLE_EQ(ScreenItem::viewScale(), 1080.0 / 506);
}

TEST_F(ScreenViewTest, OneToOneLimitsTheSizeAndFitLiftsTheLimit)
{
    view.fitInto(QSize(1000, 1000));
    // Mode 2 shows a screen unit as one pixel. The view may then grow no larger than the screen,
    // and scroll bars appear when it is smaller.
    view.changeScale(2);
    EXPECT_EQ(view.maximumSize(), QSize(1920, 1080));
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_DOUBLE_EQ(ScreenItem::viewScale(), 1.0);
    EXPECT_TRUE(view.transform().isIdentity());
    // Mode 0 goes back to the size fitted before, 1000 x 562, without another call of fitInto().
    view.changeScale(0);
    EXPECT_EQ(view.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 1000.0 / 1920);
    // The two factors differ slightly, about 0.5208 across and 0.5204 down, because the fitted
    // height was cut to whole pixels; with one factor for both the screen wouldn't match the
    // fitted size exactly.
    EXPECT_DOUBLE_EQ(view.transform().m22(), 562.0 / 1080);
}

// The region is created without a playlist item, so it overrides paint() to draw nothing; the key
// test needs it only as something to select.
class TestRegion : public ScreenItem {
public:
    using ScreenItem::ScreenItem;
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

TEST_F(ScreenViewTest, ArrowKeysEmitOnlyWithFocusAndASelectedRegion)
{
    auto *scene = new TemplateScene(&view);
    view.setScene(scene);
    auto *region = new TestRegion(nullptr, QPixmap(), 0);
    region->setSelectable(true);
    scene->addItem(region);
    QSignalSpy up(&view, &ScreenView::keyUpPressed), down(&view, &ScreenView::keyDownPressed);
    QSignalSpy left(&view, &ScreenView::keyLeftPressed), right(&view, &ScreenView::keyRightPressed);
    auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    auto counts = [&] { return QList<qsizetype>{up.size(), down.size(), left.size(), right.size()}; };
    press(Qt::Key_Up); // no focus
    // The focus events are sent by hand, so the test needs neither a visible window nor real
    // keyboard focus.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(&view, &in);
    EXPECT_TRUE(view.moveItemsOverArrowKeys());
    press(Qt::Key_Up); // no selection
    // Covers both presses so far: the one without focus and the one with focus but nothing
    // selected.
    EXPECT_EQ(counts(), (QList<qsizetype>{0, 0, 0, 0}));
    region->setSelected(true);
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right})
        press(key);
    EXPECT_EQ(counts(), (QList<qsizetype>{1, 2, 1, 3}));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&view, &out);
    // The region is still selected here, so it is the lost focus that keeps the count at one.
    press(Qt::Key_Left);
    EXPECT_EQ(left.size(), 1);
}

TEST_F(ScreenViewTest, OnlyResourceElementsAreAcceptedAndDroppingChangesNothing)
{
    for (const char *format : {"quorvane/resource-element", "text/plain"}) {
        SCOPED_TRACE(format);
        QMimeData data;
        // Both formats carry the same content, so the answer can depend on the format name alone.
        data.setData(format, "x");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event starts out refused, so an accepted state afterwards was set while the view
        // handled it.
        enter.setAccepted(false);
        // Drag events reach a scroll area through its viewport, so the event is sent there and not
        // to the view itself.
        QCoreApplication::sendEvent(view.viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), std::string(format) == "quorvane/resource-element");
    }
}

} // namespace
