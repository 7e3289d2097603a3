// VideoFrameGrabber on clips encoded at test time: pictures, durations,
// refused inputs, the decoder drained at the end of input, and the random
// target.
#include "media/videoframegrabber.h"

#include "../testmedia.h"

#include "iexception.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class VideoFrameGrabberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<vktest::TempDir>("vkgrab");
        testmedia::writeClip(clip(), testmedia::twoSecondClip());
        testmedia::writeClip(*s_dir / "audio.mka", testmedia::audioOnly());
        testmedia::writeClip(*s_dir / "audiofirst.mkv", testmedia::audioFirst());
        testmedia::writeClip(*s_dir / "bframes.mp4", testmedia::withBFrames());
        s_dir->write("notes.txt", "these are not the pictures you are looking for\n");
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::string clip() { return *s_dir / "clip.mp4"; }
    static QString path(const std::string &name) { return QString::fromStdString(*s_dir / name); }

    static std::unique_ptr<vktest::TempDir> s_dir;
};

std::unique_ptr<vktest::TempDir> VideoFrameGrabberTest::s_dir;

TEST_F(VideoFrameGrabberTest, GrabsAFrameOfTheStreamSizeAndReadsTheDuration)
{
    VideoFrameGrabber grabber;
    grabber.open(QString::fromStdString(clip()));
    const QImage image = grabber.randomFrame();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // 50 frames at 25 per second; a container may count the last frame or not.
    EXPECT_NEAR(static_cast<double>(grabber.duration()), 2000000.0, 40000.0);
    grabber.close();
    EXPECT_THROW(grabber.randomFrame(), IException);
}

TEST_F(VideoFrameGrabberTest, RefusesInputsWithoutPictures)
{
    struct Case {
        const char *name;
        const char *file;
        std::vector<std::string> messages; // one of them
    };
    const Case cases[] = {
        {"audio only", "audio.mka", {"Didn't find video stream index"}},
        {"a text file", "notes.txt", {"avformat_open_input()", "avformat_find_stream_info()"}},
        {"missing file", "missing.mp4", {"avformat_open_input()"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrameGrabber grabber;
        std::string message;
        try {
            grabber.open(path(c.file));
            ADD_FAILURE() << "open succeeded";
        } catch (const IException &e) {
            message = e.message();
        }
        EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), message), c.messages.end()) << message;
        // What the failed open left behind is freed here; the sanitizer
        // build reports a leak otherwise.
        grabber.close();
        grabber.close();
    }
}

TEST_F(VideoFrameGrabberTest, SkipsPacketsOfOtherStreams)
{
    VideoFrameGrabber grabber;
    grabber.open(path("audiofirst.mkv"));
    grabber.setTargetHook([](int64_t, int64_t) { return int64_t{0}; });
    const QImage image = grabber.randomFrame();
    EXPECT_EQ(image.size(), QSize(320, 240));
}

TEST_F(VideoFrameGrabberTest, GivesAPictureForATargetAtTheEnd)
{
    // From the last key frame on, the decoder gets that picture and the
    // B-frames shown before it, which it drops without their earlier
    // reference; it holds the key frame back. Draining, then once more from
    // the start, still gives a picture.
    VideoFrameGrabber grabber;
    grabber.open(path("bframes.mp4"));
    grabber.setTargetHook([](int64_t duration, int64_t) { return duration; });
    const QImage image = grabber.randomFrame();
    EXPECT_EQ(image.size(), QSize(320, 240));
}

TEST_F(VideoFrameGrabberTest, EveryTargetLiesWithinTheDuration)
{
    VideoFrameGrabber grabber;
    grabber.open(QString::fromStdString(clip()));
    std::vector<int64_t> targets;
    int64_t length = -1;
    grabber.setTargetHook([&](int64_t duration, int64_t drawn) {
        length = duration;
        targets.push_back(drawn);
        return drawn;
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(grabber.randomFrame().isNull()) << "grab " << i;
    ASSERT_EQ(targets.size(), 50u);
    EXPECT_EQ(length, grabber.duration());
    bool differ = false;
    for (int64_t target : targets) {
        EXPECT_GE(target, 0);
        EXPECT_LE(target, length);
        differ = differ || target != targets.front();
    }
    EXPECT_TRUE(differ) << "every grab drew the same target";
}

} // namespace
