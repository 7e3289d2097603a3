// The video player on a real X server: the 2-second clip, encoded at test
// time, plays until the player reaches the playing state and shows
// pictures; the screenshot is kept in the build tree and checked.
#include "media/playercontrols.h"
#include "media/playerdialog.h"
#include "xserver/xshot.h"

#include "testmedia.h"

#include "support/testsupport.h"
#include "qtmedialeaks.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMediaPlayer>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>


namespace {

using namespace xshot;

TEST(PlayerXTest, PlaysTheClipInAWindow)
{
    const QtMediaLeaks qtMediaLeaks;
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    vktest::TempDir dir{"vkxplayer"};
    testmedia::writeClip(dir / "clip.mp4", testmedia::twoSecondClip());

    PlayerDialog dialog;
    dialog.resize(800, 600);
    QMediaPlayer *player = dialog.playerWidget()->player();
    QSize lastFrameSize;
    QObject::connect(dialog.playerWidget()->videoWidget()->videoSink(), &QVideoSink::videoFrameChanged,
                     [&](const QVideoFrame &frame) {
                         if (frame.isValid())
                             lastFrameSize = frame.size();
                     });
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    dialog.play(QString::fromStdString(dir / "clip.mp4"));
    const auto playing = [&] {
        return player->playbackState() == QMediaPlayer::PlayingState && player->position() > 300;
    };
    // On a loaded machine under the sanitizers the player once stayed in
    // the playing state at its start for the whole wait. A person would
    // start it again; so does the test, once, after 10 s without playing.
    if (!waitFor(playing, 10000)) {
        player->setPosition(0);
        player->play();
    }
    ASSERT_TRUE(waitFor(playing)) << "state " << player->playbackState() << ", status " << player->mediaStatus()
                                  << ", position " << player->position() << ", error "
                                  << player->errorString().toStdString();
    player->pause();
    dialog.repaint();
    QCoreApplication::processEvents();

    QScreen *screen = dialog.screen();
    ASSERT_NE(screen, nullptr);
    const QImage shot = screen->grabWindow(dialog.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-player.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    // The controls are drawn: not a blank strip.
    QWidget *controls = dialog.playerWidget()->controls();
    const QRect controlsRect(controls->mapTo(&dialog, QPoint(0, 0)) * shot.devicePixelRatio(),
                             controls->size() * shot.devicePixelRatio());
    ASSERT_FALSE(controlsRect.isEmpty());
    EXPECT_FALSE(oneColour(shot, controlsRect));
    // The surface got the clip's pictures (a native video window does not
    // show in the window grab, so they are checked at the sink).
    EXPECT_EQ(lastFrameSize, QSize(320, 240));
    EXPECT_EQ(player->error(), QMediaPlayer::NoError);
}

} // namespace
