// The playlist editor in a real window on the X server: a playlist with a red
// picture on an image region and a text region; the window is grabbed and
// kept in the build tree, and the canvas shows the picture where the region
// lies and no red where the text region lies.
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "editors/playlistdialog.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"

#include "tessary/graph/ifileinfo.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>


namespace {

using namespace xshot;

bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

TEST(PlaylistEditorXTest, TheCanvasShowsTheImageRegionsPicture)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    QTemporaryDir dir;
    const QString picturePath = dir.filePath("red.png");
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(picturePath));

    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    root->setBackgroundColor(0xff000000u);
    auto image = ImageItem::Create(ctx);
    screentest::place(image, 100, 100, 960, 540);
    image->setFillMode(2);
    image->setDuration(ITime(0, 0, 10, 0));
    screentest::addChild(root, image, 0);
    auto media = Image::Create(ctx);
    media->setWidth(1280);
    media->setHeight(720);
    media->setMediaFile(IFileInfo::Create("red.png", picturePath.toStdString()));
    image->getMediaAssoc()->Attach(media, nullptr);
    auto text = TextItem::Create(ctx);
    screentest::place(text, 1200, 700, 600, 300);
    text->setDuration(ITime(0, 0, 10, 0));
    text->setBackgroundColor(0xff2040a0u);
    screentest::addChild(root, text, 1);
    auto playlist = screentest::makePlaylist(ctx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName("on the X server");

    PlaylistDialog dialog(playlist, nullptr);
    ScreenView *view = dialog.screenView();
    dialog.resize(1600, 1000);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->fittedSize().width() > 0; }, 5000));
    QTest::qWait(50); // let the layout settle after the first fit

    QScreen *screen = dialog.windowHandle()->screen();
    const QImage shot = screen->grabWindow(dialog.winId()).toImage();
    QDir().mkpath(testpaths::artifactDir());
    shot.save(testpaths::artifactDir() + QStringLiteral("/playlisteditor.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    const double ratio = shot.width() / static_cast<double>(dialog.width());
    QWidget *viewport = view->viewport();
    auto at = [&](QPointF scenePoint) {
        const QPoint inDialog = viewport->mapTo(&dialog, view->mapFromScene(scenePoint));
        return QPoint(static_cast<int>(inDialog.x() * ratio), static_cast<int>(inDialog.y() * ratio));
    };
    // Red inside the stretched picture's region, away from the kind icon
    // in its centre and the frame along its edges.
    const QRect left(at(QPointF(150, 150)), at(QPointF(450, 600)));
    const int area = left.width() * left.height();
    ASSERT_GT(area, 0);
    EXPECT_GT(countPixels(shot, left, isRed), area * 19 / 20);
    // Black around the regions, where the root's background shows.
    EXPECT_TRUE(oneColour(shot, QRect(at(QPointF(1300, 150)), at(QPointF(1800, 550)))));
    EXPECT_EQ(countPixels(shot, QRect(at(QPointF(1300, 150)), at(QPointF(1800, 550))), isRed), 0);
    // The text region's colour, no red.
    const QRect textArea(at(QPointF(1300, 800)), at(QPointF(1700, 950)));
    EXPECT_EQ(countPixels(shot, textArea, isRed), 0);
    EXPECT_TRUE(anyPixelNear(shot, at(QPointF(1500, 900)), 3,
                             [](QColor c) { return c.red() < 60 && c.green() < 90 && c.blue() > 130; }));
    dialog.hide();
}

} // namespace
