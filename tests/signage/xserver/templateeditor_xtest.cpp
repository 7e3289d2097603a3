// The template editor in a real window on the X server: a region dragged
// with mouse events delivered through the window, the window grabbed and
// kept in the build tree, and the canvas's colours checked where geometry
// and scale put them: the checkerboard, the green frame of a selectable
// region, the red frame of an unselectable one, and the blue outline and
// eight handles of the selected one.
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "editors/templatedialog.h"
#include "testpaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>


namespace {

using namespace xshot;

bool isGreen(QColor c) { return c.green() > 200 && c.red() < 120 && c.blue() < 120; }
bool isRed(QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
bool isBlue(QColor c) { return c.blue() > 200 && c.red() < 110 && c.green() < 110; }
bool isHandle(QColor c)
{
    return std::abs(c.red() - 30) < 20 && std::abs(c.green() - 140) < 20 && std::abs(c.blue() - 255) < 20;
}

TEST(TemplateEditorXTest, ADraggedRegionIsFramedWithItsHandlesOverTheCheckerboard)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    auto moved = ImageItem::Create(ctx);
    screentest::place(moved, 100, 100, 600, 400);
    screentest::addChild(root, moved, 0);
    auto locked = TextItem::Create(ctx);
    screentest::place(locked, 1000, 500, 500, 300);
    screentest::addChild(root, locked, 1);
    auto playlist = Playlist::Create(ctx);
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->setFormat("Landscape");
    playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
    auto edited = Template::Create(ctx);
    edited->setName("on the X server");
    edited->getPlaylistAssoc()->Attach(playlist, nullptr);

    TemplateDialog dialog(edited, nullptr);
    ScreenView *view = dialog.screenView();
    ScreenItem *movedRegion = ScreenDialog::regionOf(moved);
    ScreenItem *lockedRegion = ScreenDialog::regionOf(locked);
    ASSERT_NE(movedRegion, nullptr);
    ASSERT_NE(lockedRegion, nullptr);
    lockedRegion->setSelectable(false);
    dialog.resize(1600, 1000);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->fittedSize().width() > 0; }, 5000));
    QTest::qWait(50); // let the layout settle after the first fit
    const double s = ScreenItem::viewScale();
    ASSERT_GT(s, 1.0); // the screen is fitted, scaled down

    // Drag the inside of the image region by (100, 50) scene units.
    QWidget *viewport = view->viewport();
    const QPoint start = view->mapFromScene(QPointF(400, 300));
    const QPoint end = view->mapFromScene(QPointF(500, 350));
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    ASSERT_TRUE(movedRegion->isSelected());
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(viewport, start + (end - start) * step / 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    QTest::qWait(50);
    const QRect placed(moved->getX(), moved->getY(), moved->getWidth(), moved->getHeight());
    EXPECT_NEAR(placed.x(), 200, 2);
    EXPECT_NEAR(placed.y(), 150, 2);
    EXPECT_EQ(placed.size(), QSize(600, 400));
    EXPECT_EQ(dialog.selectedRegion(), movedRegion);

    QScreen *screen = dialog.windowHandle()->screen();
    const QImage shot = screen->grabWindow(dialog.winId()).toImage();
    QDir().mkpath(testpaths::artifactDir());
    shot.save(testpaths::artifactDir() + QStringLiteral("/templateeditor.png"));
    ASSERT_FALSE(shot.isNull());
    const double ratio = shot.width() / static_cast<double>(dialog.width());
    auto at = [&](QPointF scenePoint) {
        const QPoint inDialog = viewport->mapTo(&dialog, view->mapFromScene(scenePoint));
        return QPoint(static_cast<int>(inDialog.x() * ratio), static_cast<int>(inDialog.y() * ratio));
    };

    // The checkerboard shows through the transparent root: both colours
    // within one square's reach.
    const QPoint board = at(QPointF(1650, 200));
    EXPECT_TRUE(anyPixelNear(shot, board, 12, [](QColor c) { return c == QColor(255, 255, 255); }));
    EXPECT_TRUE(anyPixelNear(shot, board, 12, [](QColor c) { return c == QColor(204, 204, 204); }));
    // The root is selectable and unselected: green frame at its left edge.
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1.5 * s, 700)), 2, isGreen));
    // The unselectable text region: red frame.
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1000 + 1.5 * s, 700)), 2, isRed));
    EXPECT_FALSE(anyPixelNear(shot, at(QPointF(1000 + 1.5 * s, 700)), 2, isGreen));
    // The selected image region: blue outline inside its edges.
    const QRectF r(placed);
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(r.left() + 1.5 * s, r.top() + r.height() / 4)), 2, isBlue));
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(r.left() + r.width() / 4, r.bottom() - 1.5 * s)), 2, isBlue));
    // Eight handles, 10 pixels square on screen.
    for (int handle = 0; handle < 8; ++handle) {
        SCOPED_TRACE(handle);
        const QPoint centre = at(ScreenItem::handleRect(r, handle).center());
        ASSERT_TRUE(isHandle(shot.pixelColor(centre)));
        int left = centre.x(), right = centre.x();
        while (left > 0 && isHandle(shot.pixelColor(left - 1, centre.y())))
            --left;
        while (right + 1 < shot.width() && isHandle(shot.pixelColor(right + 1, centre.y())))
            ++right;
        EXPECT_NEAR((right - left + 1) / ratio, 10, 1.5);
    }
    // Nothing but the eight: between two handles the outline is blue.
    EXPECT_FALSE(isHandle(shot.pixelColor(at(QPointF(r.left() + r.width() / 4, r.top() + 5 * s)))));
    dialog.hide();
}

} // namespace
