// The playlist list's thumbnails: loaded on Qt's global pool while the GUI
// thread goes on, each handed to its playlist's file info on the GUI thread.
// Runs under ThreadSanitizer too.
#include "../playlistlibraryfixture.h"

#include "ibytebuffer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using namespace playlisttest;

class PlaylistThumbnailTest : public PlaylistFixture {};

TEST_F(PlaylistThumbnailTest, LoadBringsEachThumbnailInTheBackground)
{
    const std::pair<const char *, QColor> shades[] = {{"red", Qt::red}, {"green", Qt::green}, {"blue", Qt::blue}};
    for (const auto &[name, colour] : shades)
        storePlaylist(name, nullptr, colour);
    BoxSpy spy;
    PlaylistList list;
    // Twice: the second load's transfers run while the first's may still.
    list.load();
    list.load();
    auto arrived = [&] {
        for (const auto &[name, colour] : shades) {
            auto playlist = shown(name);
            if (!playlist || !playlist->getIcon() || !playlist->getIcon()->memCache())
                return false;
        }
        return true;
    };
    const QDeadlineTimer deadline(60000);
    while (!arrived() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(arrived());
    EXPECT_TRUE(spy.boxes.empty());
    for (const auto &[name, colour] : shades) {
        SCOPED_TRACE(name);
        const std::shared_ptr<IByteBuffer> bytes = shown(name)->getIcon()->memCache();
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar *>(bytes->data()), int(bytes->size())));
        EXPECT_EQ(image.pixelColor(0, 0), colour);
    }
}

} // namespace
