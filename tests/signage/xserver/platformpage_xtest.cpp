// The platform page on a real X server with two platforms, the first with
// two playlists whose schedules hold events: grabbed into the build tree and
// checked: not one colour, both platform rows and the playlist icons drawn,
// and the selected playlist's events tinted in the schedule table.
#include "platformfixture.h"

#include "devices/scheduletable.h"
#include "editors/playlisttree.h"
#include "playlists/playlistlist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#ifndef VK_ARTIFACT_DIR
#error "VK_ARTIFACT_DIR names where the screenshot is kept"
#endif

namespace {

template <typename Test>
int count(const QImage &image, const QRect &rect, Test test)
{
    int n = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

QRect placeIn(const QWidget *widget, const QWidget *window, qreal ratio)
{
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(rect.topLeft() * ratio, rect.size() * ratio);
}

TEST(PlatformPageX, TwoPlatformsAndTheSelectedPlaylistsEvents)
{
    platformfixture::Page page("admin", [](platformfixture::Store &store) {
        store.addPlatform("Lobby", {{"Morning loop", true, 2}, {"Evening loop", true, 1}});
        store.addPlatform("Cafeteria", {{"Menu", true, 1}});
    });
    platformfixture::AnswerSpy boxes;
    PlatformCentral &central = *page.page;
    central.resize(1600, 700);
    central.show();
    QElapsedTimer waited;
    waited.start();
    while (!(central.windowHandle() && central.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    page.select({"Lobby"});
    page.selectPlaylist("Morning loop");
    QCoreApplication::processEvents();
    central.repaint();
    QCoreApplication::processEvents();

    ASSERT_NE(central.screen(), nullptr);
    const QImage shot = central.screen()->grabWindow(central.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(VK_ARTIFACT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(VK_ARTIFACT_DIR "/velkaristq-platformpage.png")));
    EXPECT_TRUE(boxes.prompts.empty()) << boxes.prompts.front().text.toStdString();

    const qreal ratio = shot.devicePixelRatio();
    const QRect whole = shot.rect();
    const QColor first = shot.pixelColor(0, 0);
    EXPECT_GT(count(shot, whole, [&first](const QColor &c) { return c != first; }), whole.width() * whole.height() / 50);

    // The parts are on screen and each shows more than its background.
    for (QWidget *part : std::initializer_list<QWidget *>{central.platformTable(), central.playlistList(),
                                                           central.scheduleTable(), central.playlistTree()}) {
        SCOPED_TRACE(part->metaObject()->className());
        EXPECT_TRUE(part->isVisible());
        EXPECT_GT(part->width(), 100);
    }
    EXPECT_EQ(platformfixture::shownNames(), (std::vector<std::string>{"Lobby", "Cafeteria"}));
    const QRect table = placeIn(central.platformTable()->viewport(), &central, ratio);
    const QColor tableBase = shot.pixelColor(table.bottomRight() - QPoint(2, 2));
    EXPECT_GT(count(shot, table, [&tableBase](const QColor &c) { return c != tableBase; }), 40);
    const QRect list = placeIn(central.playlistList()->viewport(), &central, ratio);
    const QColor listBase = shot.pixelColor(list.bottomRight() - QPoint(2, 2));
    EXPECT_GT(count(shot, list, [&listBase](const QColor &c) { return c != listBase; }), 40);

    // The two events of the selected playlist in the tint, the third not.
    ASSERT_EQ(central.scheduleTable()->events()->size(), 3u);
    const QRect events = placeIn(central.scheduleTable()->viewport(), &central, ratio);
    const QColor tint = ScheduleTable::selectedTint();
    const int tinted = count(shot, events, [&tint](const QColor &c) { return c == tint; });
    const int rowPixels = central.scheduleTable()->rowHeight(0) * central.scheduleTable()->viewport()->width();
    EXPECT_GT(tinted, rowPixels);
    EXPECT_LT(tinted, rowPixels * 3);
    central.hide();
}

} // namespace
