// The layout editor's item tree on the X server: a row clicked with real
// mouse events arranges the canvas for its item, and the window grabbed
// (kept in the build tree) shows the selected region's blue outline where
// geometry and scale put it, the checkerboard where nothing is shown, and
// the tree's rows beside the canvas.
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"
#include "editors/templatedialog.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>


namespace {

using namespace xshot;

/// The tree's index whose text ends with `text` (rows read "<kind>: <id>"),
/// searched below `parent`.
QModelIndex findRow(const QAbstractItemModel *model, const QString &text, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().endsWith(text))
            return index;
        if (QModelIndex below = findRow(model, text, index); below.isValid())
            return below;
    }
    return {};
}

TEST(ItemTreeXTest, AClickedRowArrangesTheCanvasForItsItem)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    auto left = ImageItem::Create(ctx);
    screentest::place(left, 100, 100, 600, 400);
    screentest::addChild(root, left, 0);
    auto right = TextItem::Create(ctx);
    screentest::place(right, 1000, 500, 500, 300);
    screentest::addChild(root, right, 1);
    auto playlist = Playlist::Create(ctx);
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->setFormat("Landscape");
    playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
    auto edited = Template::Create(ctx);
    edited->setName("tree on the X server");
    edited->getPlaylistAssoc()->Attach(playlist, nullptr);

    TemplateDialog dialog(edited, nullptr);
    dialog.resize(1600, 1000);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ScreenView *view = dialog.screenView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->fittedSize().width() > 0; }, 5000));

    PlaylistTree *tree = dialog.playlistTree();
    tree->expandAll();
    const QModelIndex row = findRow(tree->model(), ": " + QString::number(right->id()));
    ASSERT_TRUE(row.isValid()) << "rows: " << tree->model()->rowCount() << " first: "
                               << tree->model()->index(0, 0).data().toString().toStdString();
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.selectedRegion() == ScreenDialog::regionOf(right); }, 5000));
    EXPECT_FALSE(ScreenDialog::regionOf(left)->isSelectable());
    QTest::qWait(50);

    QScreen *screen = dialog.windowHandle()->screen();
    const QImage shot = screen->grabWindow(dialog.winId()).toImage();
    QDir().mkpath(testpaths::artifactDir());
    shot.save(testpaths::artifactDir() + QStringLiteral("/itemtree.png"));
    ASSERT_FALSE(shot.isNull());
    const double ratio = shot.width() / static_cast<double>(dialog.width());
    QWidget *viewport = view->viewport();
    auto at = [&](QPointF scenePoint) {
        const QPoint inDialog = viewport->mapTo(&dialog, view->mapFromScene(scenePoint));
        return QPoint(static_cast<int>(inDialog.x() * ratio), static_cast<int>(inDialog.y() * ratio));
    };
    const double s = ScreenItem::viewScale();
    // The selected text region: blue outline inside its left edge, away
    // from the handle at its middle.
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1000 + 1.5 * s, 580)), 2, [](QColor c) {
        return c.blue() > 200 && c.red() < 110 && c.green() < 110;
    }));
    // The checkerboard where no region lies.
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1800, 100)), 12, [](QColor c) { return c == QColor(204, 204, 204); }));
    // The tree shows rows: its area is not of one colour.
    const QRect treeArea(tree->viewport()->mapTo(&dialog, QPoint(0, 0)) * ratio, tree->viewport()->size() * ratio);
    const QImage treeShot = shot.copy(treeArea);
    bool varied = false;
    for (int y = 0; y < treeShot.height() && !varied; y += 2)
        for (int x = 0; x < treeShot.width() && !varied; x += 2)
            varied = treeShot.pixel(x, y) != treeShot.pixel(0, 0);
    EXPECT_TRUE(varied);
}

} // namespace
