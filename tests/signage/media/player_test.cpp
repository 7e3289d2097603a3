// The video player: time texts, rate and volume controls, the position
// slider's jump, and real playback of a clip encoded at test time with Qt
// Multimedia's FFmpeg backend (no sound card: checked by state and signals).
#include "media/mediabackend.h"
#include "media/playercontrols.h"
#include "media/playerdialog.h"

#include "../shellfixture.h"
#include "../testmedia.h"

#include "support/testsupport.h"
#include "../qtmedialeaks.h"

#include <QAudio>
#include <QAudioOutput>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

/// Processes events until `done` holds or 20 s pass; returns `done()`.
bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    // The condition is tested before any event is processed, so one that already holds costs no
    // wait. Each round handles events for at most 20 ms and then looks again.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met in the last round still counts; after a timeout this
    // returns false.
    return done();
}

TEST(PlayerWidgetTest, ShowsPositionAgainstDuration)
{
    struct Case {
        const char *name;
        qint64 position; // seconds
        qint64 duration; // seconds
        QString text;
    };
    // The duration picks the format for both halves: at 3599 s there are no hours, while from 3600
    // s even position 0 reads 00:00:00. Hours do not wrap into days: 90000 / 3600 = 25. The text
    // is empty only when both values are 0.
    const Case cases[] = {
        {"under an hour", 61, 3599, "01:01 / 59:59"},
        {"an hour", 0, 3600, "00:00:00 / 01:00:00"},
        {"more than a day", 3601, 90000, "01:00:01 / 25:00:00"},
        {"nothing known", 0, 0, ""},
        {"position without duration", 5, 0, "00:05 / 00:00"},
    };
    PlayerWidget widget;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The widget takes milliseconds, the table holds seconds. One widget serves all rows, so
        // each row must also replace what the one before left behind.
        widget.durationChanged(c.duration * 1000);
        widget.positionChanged(c.position * 1000);
        EXPECT_EQ(widget.timeLabel()->text(), c.text);
        EXPECT_EQ(widget.slider()->maximum(), c.duration * 1000);
    }
}

TEST(PlayerControlsTest, RateEntries)
{
    PlayerControls controls;
    QComboBox *rates = controls.rateBox();
    controls.setPlaybackRate(1.5f);
    ASSERT_EQ(rates->count(), 4);
    EXPECT_EQ(rates->itemText(3), "1.5x");
    EXPECT_EQ(rates->currentIndex(), 3);
    // 2.0 becomes the current entry without the list growing to a fifth.
    controls.setPlaybackRate(2.0f);
    EXPECT_EQ(rates->count(), 4);
    EXPECT_EQ(rates->currentText(), "2.0x");
    std::vector<double> emitted;
    QObject::connect(&controls, &PlayerControls::changeRate, [&](double rate) { emitted.push_back(rate); });
    rates->setCurrentIndex(0);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so the signal
    // is sent by hand. Exactly one 0.5 is expected, so changing the index alone must not request a
    // rate.
    emit rates->activated(0);
    EXPECT_EQ(emitted, std::vector<double>{0.5});
}

TEST(PlayerControlsTest, VolumeFollowsTheOutputBothWays)
{
    PlayerWidget widget;
    QSlider *volume = widget.controls()->volumeSlider();
    widget.audioOutput()->setVolume(0.5f);
    // The output's volume is linear and the slider's logarithmic, from 0 to 100. Linear 0.5 is
    // about 0.9 on the logarithmic scale, so the slider shows 90, not 50.
    const int shown = static_cast<int>(std::lround(
        QAudio::convertVolume(0.5, QAudio::LinearVolumeScale, QAudio::LogarithmicVolumeScale) * 100));
    EXPECT_EQ(volume->value(), shown);

    std::vector<float> requested;
    // Connected after the output was changed above, so only requests made by moving the slider are
    // recorded.
    QObject::connect(widget.controls(), &PlayerControls::changeVolume,
                     [&](float value) { requested.push_back(value); });
    volume->setValue(30);
    // The way back: slider 30 is 0.3 logarithmic, which is about 0.077 linear.
    const float expected =
        static_cast<float>(QAudio::convertVolume(0.3f, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale));
    ASSERT_FALSE(requested.empty());
    EXPECT_FLOAT_EQ(requested.front(), expected);
    // The widget hands the request on to its output itself; the test's own connection only
    // listens.
    EXPECT_FLOAT_EQ(widget.audioOutput()->volume(), expected);
}

TEST(PlayerControlsTest, StateHighlightsOneButton)
{
    PlayerControls controls;
    controls.setState(QMediaPlayer::PlayingState);
    EXPECT_FALSE(controls.playButton()->styleSheet().isEmpty());
    EXPECT_TRUE(controls.stopButton()->styleSheet().isEmpty());
    EXPECT_TRUE(controls.pauseButton()->styleSheet().isEmpty());
    // The same state again changes nothing, even a cleared highlight.
    controls.playButton()->setStyleSheet(QString());
    controls.setState(QMediaPlayer::PlayingState);
    EXPECT_TRUE(controls.playButton()->styleSheet().isEmpty());
    // With force the early exit for an unchanged state is passed over and the highlight is set
    // anew.
    controls.setState(QMediaPlayer::PlayingState, /*force=*/true);
    EXPECT_FALSE(controls.playButton()->styleSheet().isEmpty());
}

TEST(MySliderTest, PressJumpsToThePlaceThenSlides)
{
    MySlider slider;
    slider.setRange(0, 1000);
    slider.resize(200, 20);
    std::vector<int> jumps;
    int actions = 0;
    QObject::connect(&slider, &MySlider::positionChanged, [&](int position) { jumps.push_back(position); });
    QObject::connect(&slider, &QSlider::actionTriggered, [&](int) { ++actions; });
    // x = 100 on a slider 200 wide is the middle of 0 to 1000, hence the jump to 500. The event is
    // delivered directly, so the slider need not be shown.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), slider.mapToGlobal(QPointF(100, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &press);
    EXPECT_EQ(jumps, std::vector<int>{500});
    // actionTriggered comes from QSlider's own code, so a count above 0 shows that the press was
    // also passed on to the base class after the jump.
    EXPECT_GT(actions, 0) << "the slider's own press handling did not run";

    // At x = 50 a jump would add 250; the right button must not cause one.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(50, 10), slider.mapToGlobal(QPointF(50, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &right);
    EXPECT_EQ(jumps.size(), 1u);
}

class PlayerPlaybackTest : public ::testing::Test {
protected:
    // Encoding the clip is done once for the whole suite. zeros.mp4 exists and can be read but
    // holds 4096 zero bytes, so it fails in another way than a missing file.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<vktest::TempDir>("vkplayer");
        testmedia::writeClip(*s_dir / "clip.mp4", testmedia::twoSecondClip());
        s_dir->write("zeros.mp4", std::string(4096, '\0'));
    }
    // Releases the directory when the suite ends and not as late as the destruction of static
    // objects.
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::unique_ptr<vktest::TempDir> s_dir;
};

std::unique_ptr<vktest::TempDir> PlayerPlaybackTest::s_dir;

TEST_F(PlayerPlaybackTest, PlaysTheClipToItsEnd)
{
    // Declared first so that it is destroyed last, after the dialog and its player.
    const QtMediaLeaks qtMediaLeaks;
    PlayerDialog dialog;
    QMediaPlayer *player = dialog.playerWidget()->player();
    // Both values are kept while the signals arrive, because at the end of the clip the player is
    // no longer in the playing state.
    bool playing = false;
    qint64 furthest = 0;
    QObject::connect(player, &QMediaPlayer::playbackStateChanged,
                     [&](QMediaPlayer::PlaybackState state) { playing = playing || state == QMediaPlayer::PlayingState; });
    QObject::connect(player, &QMediaPlayer::positionChanged, [&](qint64 position) { furthest = std::max(furthest, position); });
    dialog.show();
    dialog.play(QString::fromStdString(*s_dir / "clip.mp4"));
    // An error also ends the wait, NoError being 0, so a broken playback fails at once instead of
    // after 20 s. The next check tells the two outcomes apart.
    ASSERT_TRUE(waitFor([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia || player->error(); }))
        << "status " << player->mediaStatus();
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_TRUE(playing);
    // The clip has 50 frames at 25 per second. The margin of 80 ms is two frames, as containers
    // differ in how they count the last one.
    EXPECT_NEAR(static_cast<double>(player->duration()), 2000.0, 80.0);
    EXPECT_GT(furthest, 0);
    EXPECT_EQ(dialog.playerWidget()->slider()->maximum(), player->duration());
    EXPECT_EQ(dialog.playerWidget()->controls()->state(), player->playbackState());
}

TEST_F(PlayerPlaybackTest, ShowsAnErrorOnTheDialogTitle)
{
    for (const char *file : {"missing.mp4", "zeros.mp4"}) {
        SCOPED_TRACE(file);
        PlayerDialog dialog;
        QMediaPlayer *player = dialog.playerWidget()->player();
        dialog.play(QString::fromStdString(*s_dir / file));
        // Leaving the loading state is enough to stop, since a backend may turn the file down
        // without setting an error.
        waitFor([&] { return player->error() != QMediaPlayer::NoError
                             || player->mediaStatus() != QMediaPlayer::LoadingMedia; });
        // Qt 6.4's FFmpeg backend reports an unreadable file by its status
        // alone (loading or invalid media), without an error.
        if (player->error() == QMediaPlayer::NoError)
            GTEST_SKIP() << "the media backend reports no error for an unreadable file (status "
                         << player->mediaStatus() << ")";
        EXPECT_FALSE(player->errorString().isEmpty());
        EXPECT_EQ(dialog.windowTitle(), player->errorString());
        // A file that cannot be played leaves the controls usable, unlike a missing backend, which
        // disables them.
        EXPECT_TRUE(dialog.playerWidget()->controls()->isEnabled());
    }
}

TEST(PlayerBackendTest, WithoutAWorkingBackendThePlayerWarnsInsteadOfEndingTheProcess)
{
    EXPECT_TRUE(mediaBackendLoads(QStringLiteral("ffmpeg")));
    EXPECT_FALSE(mediaBackendLoads(QStringLiteral("no-such-backend")));
    // The client plays with FFmpeg unless the user named a backend.
    const QByteArray chosen = qgetenv("QT_MEDIA_BACKEND");
    for (const char *named : {"", "gstreamer"}) {
        qputenv("QT_MEDIA_BACKEND", named);
        selectMediaBackend();
        // An empty value counts as no choice and becomes "ffmpeg"; a named backend is left as it
        // is, even if it could not be loaded.
        EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), *named ? QByteArray(named) : QByteArray("ffmpeg"));
    }

    // A fresh process whose Qt Multimedia finds no backend: Qt aborts in
    // QMediaPlayer's constructor, so the dialog must not make one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set after the loop above and before the child starts: in the threadsafe style the child is a
    // new run of the program that goes through this test again up to the EXPECT_EXIT, and it must
    // arrive there with this value.
    qputenv("QT_MEDIA_BACKEND", "no-such-backend");
    // The child sets up this program's test environments, which make
    // temporary directories, and ends without unwinding: it makes them here.
    const vktest::ChildTmpDir childTmp;
    // The child reports through its exit code: 0 if there was exactly one warning, the controls
    // and the full-screen button are off and no player exists, 3 otherwise. An abort inside Qt
    // ends it by a signal, which ExitedWithCode(0) does not accept. The empty pattern accepts
    // whatever the child prints.
    EXPECT_EXIT(
        {
            shelltest::PromptSpy spy;
            PlayerDialog dialog;
            dialog.play(QStringLiteral("/nowhere/clip.mp4"));
            const PlayerWidget *widget = dialog.playerWidget();
            const bool warned = spy.prompts.size() == 1 && spy.prompts[0].kind == UIPromptKind::Warning &&
                                spy.prompts[0].title == QStringLiteral("Service not available");
            const bool disabled = !widget->controls()->isEnabled() && !widget->fullScreenButton()->isEnabled();
            std::_Exit(warned && disabled && !widget->player() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    // If the variable was not set before, it is now set but empty, which selectMediaBackend()
    // treats as no choice.
    qputenv("QT_MEDIA_BACKEND", chosen);
}

} // namespace
