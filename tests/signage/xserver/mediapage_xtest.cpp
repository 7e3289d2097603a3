// The main window's media page on a real X server: a folder made through
// the media tree, a solid magenta image stored into it in code, the library
// loaded again so that the thumbnail arrives in the background, and a
// screenshot kept in the build tree whose tile area shows the magenta. Then
// as a person works: a picture and a clip imported through the tree's
// action and Qt's file dialog, and a double click on the clip's tile that
// opens the player, which plays.
#include "modaldriver.h"
#include "shellfixture.h"
#include "testmedia.h"
#include "xserver/xshot.h"

#include "media/mediacentral.h"
#include "media/playercontrols.h"
#include "media/playerdialog.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"

#include "signagemodel.h"

#include "support/testsupport.h"

#include "tessary/graph/ifileinfo.h"
#include "qtmedialeaks.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMediaPlayer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QWindow>


namespace {

using namespace xshot;

using shelltest::ClientDriver;
using shelltest::ShellTest;

const char *const kAdminPassword = "Xvfb-Media-1";

/// The number of pixels of `rect` in `image` that are magenta, give or take
/// a little for scaling at the tile's edges.
int magentaPixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 235 && c.green() < 20 && c.blue() > 235 ? 1 : 0;
        }
    return count;
}

TEST_F(ShellTest, TheMediaPageShowsAStoredImagesThumbnail)
{
    vktest::TempDir dir{"vkxmedia"};
    const std::string config = seededService(dir, kAdminPassword);
    QImage magenta(120, 80, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    const std::string picture = dir.path() + "magenta.png";
    ASSERT_TRUE(magenta.save(QString::fromStdString(picture), "PNG"));

    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    QImage shot;
    QRect tiles;
    int tileRows = -1;
    bool thumbnailArrived = false;
    driver.onMainWindow = [&](MainWindow &window) {
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        ClientContext *context = ClientContext::instance();
        MediaTree *tree = window.mediaDock()->mediaTree();

        // A new folder through the tree, then an image stored into it.
        MediaTreeItem *made = tree->createFolder(QStringLiteral("Xvfb folder"));
        ASSERT_NE(made, nullptr);
        const std::shared_ptr<Folder> folder = made->folder();
        auto image = Image::Create(context->serviceCtx);
        std::shared_ptr<IFileInfo> file = IFileInfo::Create();
        file->setFilePath(picture, /*setName=*/true);
        image->setMediaFile(file);
        std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
        icon->setFilePath(picture, /*setName=*/true);
        image->setIcon(icon);
        image->setWidth(120);
        image->setHeight(80);
        image->setGroupOwnerId(context->ownerGroupId());
        auto link = folder->getMediaAssocV()->Attach(image);
        link->setGroupOwnerId(context->ownerGroupId());
        context->saveNodeAndCommit(context->session, folder->getMediaAssocV());

        // Loaded again: the thumbnail comes from the server in the
        // background.
        tree->load();
        QList<QTreeWidgetItem *> found = tree->findItems(QStringLiteral("Xvfb folder"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        auto *folderItem = dynamic_cast<MediaTreeItem *>(found.front());
        ASSERT_NE(folderItem, nullptr);
        tree->clearSelection();
        folderItem->child(1)->setSelected(true);
        const std::shared_ptr<MediaV> media = folderItem->folder()->getMediaV();
        ASSERT_EQ(media->size(), 1u);
        thumbnailArrived = waitFor([&] { return media->at(0)->getIcon()->memCache() != nullptr; });

        MediaList *list = window.mediaPage()->mediaList();
        tileRows = list->model() ? list->model()->rowCount() : -1;
        window.repaint();
        QCoreApplication::processEvents();
        QScreen *screen = window.screen();
        ASSERT_NE(screen, nullptr);
        shot = screen->grabWindow(window.winId()).toImage();
        if (tileRows > 0) {
            const QRect tile = list->visualRect(list->model()->index(0, 0));
            tiles = QRect(list->viewport()->mapTo(&window, tile.topLeft()), tile.size());
            tiles = QRect(tiles.topLeft() * shot.devicePixelRatio(), tiles.size() * shot.devicePixelRatio());
        }
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    ASSERT_FALSE(shot.isNull());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-media-page.png");
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    EXPECT_TRUE(thumbnailArrived);
    EXPECT_EQ(tileRows, 1);
    ASSERT_FALSE(tiles.isEmpty());
    // The thumbnail fills a good part of its tile; elsewhere no magenta.
    EXPECT_GT(magentaPixels(shot, tiles), tiles.width() * tiles.height() / 4);
    EXPECT_EQ(magentaPixels(shot, shot.rect()), magentaPixels(shot, tiles));
}

/// Selects the node of `folder` that shows `kind` ("Videos" or "Images").
MediaTreeItem *selectNode(MediaTree *tree, const QString &folder, const QString &kind)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(folder, Qt::MatchExactly);
    if (found.size() != 1)
        return nullptr;
    for (int i = 0; i < found.front()->childCount(); ++i)
        if (found.front()->child(i)->text(0) == kind) {
            tree->clearSelection();
            found.front()->child(i)->setSelected(true);
            return dynamic_cast<MediaTreeItem *>(found.front()->child(i));
        }
    return nullptr;
}

/// Imports `name` of `dir` through the tree's "new Media..." action: Browse,
/// the name typed into Qt's file dialog, then Ok once the file is listed.
void importThroughTheTree(MediaTree *tree, const std::string &dir, const QString &name)
{
    using namespace modaltest;
    ModalDriver driver;
    driver.steps.push_back(onMediaDialog([](MediaDialog *dialog) { queuedClick(dialog->browseButton()); }));
    driver.steps.push_back(chooseFiles(dir, {name}));
    driver.steps.push_back(
        onMediaDialog([](MediaDialog *dialog) { queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok)); },
                      [](MediaDialog *dialog) { return dialog->fileList()->model()->rowCount() == 1; }));
    tree->newMediaAction()->trigger();
    EXPECT_TRUE(driver.steps.empty()) << "the import of " << name.toStdString() << " did not finish";
}

TEST_F(ShellTest, ImportedMediaShowAndTheClipPlaysOnADoubleClick)
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    vktest::TempDir dir{"vkximport"};
    const std::string config = seededService(dir, kAdminPassword);
    QImage magenta(160, 90, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    ASSERT_TRUE(magenta.save(QString::fromStdString(dir.path() + "magenta.png"), "PNG"));
    testmedia::writeClip(dir / "clip.mp4", testmedia::twoSecondClip());

    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    QImage pageShot, playerShot;
    QRect tile;
    bool playerOpened = false, playing = false;
    driver.onMainWindow = [&](MainWindow &window) {
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        ASSERT_NE(tree->createFolder(QStringLiteral("Imports")), nullptr);

        ASSERT_NE(selectNode(tree, QStringLiteral("Imports"), QStringLiteral("Images")), nullptr);
        importThroughTheTree(tree, dir.path(), QStringLiteral("magenta.png"));
        ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));
        window.repaint();
        QCoreApplication::processEvents();
        pageShot = window.screen()->grabWindow(window.winId()).toImage();
        const QRect visual = list->visualRect(list->model()->index(0, 0));
        tile = QRect(list->viewport()->mapTo(&window, visual.topLeft()) * pageShot.devicePixelRatio(),
                     visual.size() * pageShot.devicePixelRatio());

        ASSERT_NE(selectNode(tree, QStringLiteral("Imports"), QStringLiteral("Videos")), nullptr);
        importThroughTheTree(tree, dir.path(), QStringLiteral("clip.mp4"));
        ASSERT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));

        // The player is modal: a timer watches it play, grabs it and closes
        // it, or closes it after 30 s.
        const QDeadlineTimer deadline(30000);
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *player = qobject_cast<PlayerDialog *>(QApplication::activeModalWidget());
            if (!player)
                return;
            playerOpened = true;
            QMediaPlayer *media = player->playerWidget()->player();
            if (media->playbackState() == QMediaPlayer::PlayingState && media->position() > 300) {
                playing = true;
                media->pause();
                playerShot = player->screen()->grabWindow(player->winId()).toImage();
                watch.stop();
                QMetaObject::invokeMethod(player, "reject", Qt::QueuedConnection);
            } else if (media->error() != QMediaPlayer::NoError || deadline.hasExpired()) {
                watch.stop();
                QMetaObject::invokeMethod(player, "reject", Qt::QueuedConnection);
            } else if (media->mediaStatus() == QMediaPlayer::EndOfMedia) {
                // The two seconds ran out before a tick saw them: the player
                // starts as the dialog is made, and a busy machine can take
                // that long to show it. Played again, as a person would.
                media->setPosition(0);
                media->play();
            }
        });
        watch.start();
        const QPoint centre = list->visualRect(list->model()->index(0, 0)).center();
        // Through the window, as the window system delivers a double click
        // (press, release, double click, release).
        const QtMediaLeaks qtMediaLeaks; // the player runs inside this call
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           list->viewport()->mapTo(&window, centre));
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    ASSERT_FALSE(pageShot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(pageShot.save(testpaths::artifactDir() + QStringLiteral("/velkaristq-media-import.png")));
    ASSERT_FALSE(tile.isEmpty());
    EXPECT_GT(magentaPixels(pageShot, tile), tile.width() * tile.height() / 4);
    EXPECT_TRUE(playerOpened);
    EXPECT_TRUE(playing);
    if (!playerShot.isNull()) {
        EXPECT_TRUE(playerShot.save(testpaths::artifactDir() + QStringLiteral("/velkaristq-media-player.png")));
    }
}

} // namespace
