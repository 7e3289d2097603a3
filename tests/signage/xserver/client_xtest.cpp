// The signage client on a real X server: the entry on a service made as
// scripts/run makes it, "admin" signing in, a screenshot of the main window
// kept in the build tree, and a clean exit.
#include "shellfixture.h"
#include "xserver/xshot.h"

#include "support/testsupport.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QToolBar>
#include <QWindow>


namespace {

using namespace xshot;

using shelltest::ClientDriver;
using shelltest::ShellTest;

const char *const kAdminPassword = "Xvfb-Admin-1";

TEST_F(ShellTest, AdminSignsInAndTheMainWindowShowsItsPages)
{
    vktest::TempDir dir{"vkxclient"};
    const std::string config = seededService(dir, kAdminPassword);
    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    QImage shot;
    QRect toolBarRect;
    bool toolBarVisible = false;
    driver.onMainWindow = [&](MainWindow &window) {
        waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
        window.repaint();
        QCoreApplication::processEvents();
        QScreen *screen = window.screen();
        ASSERT_NE(screen, nullptr);
        shot = screen->grabWindow(window.winId()).toImage();
        QToolBar *pages = window.pageToolBar();
        toolBarVisible = pages->isVisible();
        toolBarRect = QRect(pages->mapTo(&window, QPoint(0, 0)), pages->size());
        toolBarRect = QRect(toolBarRect.topLeft() * shot.devicePixelRatio(),
                            toolBarRect.size() * shot.devicePixelRatio());
    };
    EXPECT_EQ(driver.run({config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    ASSERT_FALSE(shot.isNull());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-main-window.png");
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    EXPECT_TRUE(toolBarVisible);
    ASSERT_FALSE(toolBarRect.isEmpty());
    EXPECT_TRUE(shot.rect().contains(toolBarRect.center()));
    // The page toolbar's icons and captions: not a blank strip.
    EXPECT_FALSE(oneColour(shot, toolBarRect));
}

} // namespace
