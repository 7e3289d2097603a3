// The playlist page on a real X server: three playlists stored in code with
// solid red, green and blue thumbnails on the rig's service, the page shown
// as a window and loaded so that the thumbnails arrive in the background,
// and a screenshot kept in the build tree whose list shows each colour.
#include "rig/clientsignin.h"
#include "xserver/xshot.h"

#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "shell/clientcontext.h"

#include "signagemodel.h"

#include "pallwick/kit/uiprompt.h"
#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>


namespace {

using namespace xshot;

/// Records the texts of the boxes shown.
class TextSpy : public UIPromptHandler {
public:
    TextSpy() : m_previous(setPromptHandler(this)) {}
    ~TextSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &, const QString &text) override
    {
        texts << text;
        return true;
    }
    QStringList texts;

private:
    UIPromptHandler *m_previous;
};

TEST(PlaylistPageXTest, ThePlaylistPageShowsEachPlaylistsThumbnail)
{
    vktest::TempDir dir{"vkxplaylists"};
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
    // Tests of one binary share the process: start on an unbound in-process
    // server, so that the rig's configuration is the one it reads.
    IApplication::cleanup();
    TextSpy spy;
    rig::ClientSignIn signin("admin");
    ClientContext *context = ClientContext::instance();
    auto playlists = PlaylistV::Create(context->serviceCtx);
    for (const Shade &s : shades) {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(s.colour);
        const std::string path = dir.path() + "xvfb-" + s.name + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        auto playlist = Playlist::Create(context->serviceCtx);
        playlist->setName(std::string("Xvfb ") + s.name);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->setIsTemplatePlaylist(false);
        playlist->setGroupOwnerId(context->ownerGroupId());
        std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        playlist->setIcon(icon);
        playlists->Add(playlist);
    }
    context->saveNodeAndCommit(context->session, playlists);

    QImage shot;
    QRect listArea;
    int rows = -1;
    {
        PlaylistCentral page;
        page.setWindowTitle(QStringLiteral("Playlists"));
        page.resize(1200, 700);
        page.show();
        ASSERT_TRUE(waitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
        PlaylistList *list = page.list();
        list->load();
        page.nameEdit()->setText(QStringLiteral("Xvfb*"));
        page.filter();
        const bool arrived = waitFor([&] {
            for (uint64_t i = 0; i < playlists->size(); ++i) {
                bool found = false;
                const auto &shown = context->playlistV;
                for (uint64_t j = 0; shown && j < shown->size(); ++j)
                    if (shown->at(j)->id() == playlists->at(i)->id())
                        found = shown->at(j)->getIcon() && shown->at(j)->getIcon()->memCache();
                if (!found)
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(arrived);
        rows = list->model() ? list->model()->rowCount() : -1;
        page.repaint();
        QCoreApplication::processEvents();
        QScreen *screen = page.screen();
        ASSERT_NE(screen, nullptr);
        shot = screen->grabWindow(page.winId()).toImage();
        listArea = placeIn(list->viewport(), &page, shot.devicePixelRatio());
    }
    EXPECT_TRUE(spy.texts.isEmpty()) << spy.texts.join('\n').toStdString();
    ASSERT_FALSE(shot.isNull());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-playlist-page.png");
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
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
