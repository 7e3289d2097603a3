// The main window's playlist page on a real X server: three playlists
// stored in code with solid red, green and blue thumbnails, the page shown
// so that the library loads and the thumbnails arrive in the background,
// and a screenshot kept in the build tree whose list shows each colour.
#include "shellfixture.h"
#include "xserver/xshot.h"

#include "media/playlistcentral.h"
#include "media/playlistlist.h"
#include "shell/clientcontext.h"

#include "signagemodel.h"

#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>

#ifndef VK_ARTIFACT_DIR
#error "VK_ARTIFACT_DIR names where the screenshot is kept"
#endif

namespace {

using namespace xshot;

using shelltest::ClientDriver;
using shelltest::ShellTest;

const char *const kAdminPassword = "Xvfb-Playlists-1";

TEST_F(ShellTest, ThePlaylistPageShowsEachPlaylistsThumbnail)
{
    vktest::TempDir dir{"vkxplaylists"};
    const std::string config = seededService(dir, kAdminPassword);
    struct Shade {
        const char *name;
        QColor colour;
        std::function<bool(QColor)> match;
    };
    const Shade shades[] = {
        {"red", Qt::red, [](QColor c) { return c.red() > 235 && c.green() < 20 && c.blue() < 20; }},
        {"green", Qt::green, [](QColor c) { return c.red() < 20 && c.green() > 235 && c.blue() < 20; }},
        {"blue", Qt::blue, [](QColor c) { return c.red() < 20 && c.green() < 20 && c.blue() > 235; }},
    };
    for (const Shade &s : shades) {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(s.colour);
        ASSERT_TRUE(image.save(QString::fromStdString(dir.path() + s.name + ".png"), "PNG"));
    }

    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    QImage shot;
    QRect listArea;
    int rows = -1;
    bool thumbnailsArrived = false;
    driver.onMainWindow = [&](MainWindow &window) {
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        ClientContext *context = ClientContext::instance();
        auto playlists = PlaylistV::Create(context->serviceCtx);
        for (const Shade &s : shades) {
            auto playlist = Playlist::Create(context->serviceCtx);
            playlist->setName(std::string("Xvfb ") + s.name);
            playlist->setWidth(1920);
            playlist->setHeight(1080);
            playlist->setIsTemplatePlaylist(false);
            playlist->setGroupOwnerId(context->ownerGroupId());
            std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
            icon->setFilePath(dir.path() + s.name + ".png", /*setName=*/true);
            playlist->setIcon(icon);
            playlists->Add(playlist);
        }
        context->saveNodeAndCommit(context->session, playlists);

        window.showPlaylists();
        PlaylistList *list = window.playlistPage()->list();
        thumbnailsArrived = waitFor([&] {
            const auto &shown = context->playlistV;
            if (!shown || shown->size() != 3)
                return false;
            for (uint64_t i = 0; i < shown->size(); ++i)
                if (!shown->at(i)->getIcon() || !shown->at(i)->getIcon()->memCache())
                    return false;
            return true;
        });
        rows = list->model() ? list->model()->rowCount() : -1;
        window.repaint();
        QCoreApplication::processEvents();
        QScreen *screen = window.screen();
        ASSERT_NE(screen, nullptr);
        shot = screen->grabWindow(window.winId()).toImage();
        listArea = placeIn(list->viewport(), &window, shot.devicePixelRatio());
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    ASSERT_FALSE(shot.isNull());
    const QString file = QStringLiteral(VK_ARTIFACT_DIR "/velkaristq-playlist-page.png");
    QDir().mkpath(QStringLiteral(VK_ARTIFACT_DIR));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    EXPECT_TRUE(thumbnailsArrived);
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    ASSERT_FALSE(listArea.isEmpty());
    for (const Shade &s : shades) {
        SCOPED_TRACE(s.name);
        // Each thumbnail fills a good part of a tile, and only in the list.
        const int inList = countPixels(shot, listArea, s.match);
        EXPECT_GT(inList, 40 * 40);
        EXPECT_EQ(countPixels(shot, shot.rect(), s.match), inList);
    }
}

} // namespace
