// The device page on a real X server with three simulated players (their
// device rows written by the test as a second application): grabbed into
// the build tree and checked at the cells: green for the player that
// reported after its publish, yellow for the one that has not, a 40 % bar
// for the one downloading and red details for status 5.
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"

#include "devicefixture.h"
#include "playerwriter.h"
#include "rig/clientsignin.h"

#include "pallwick/kit/uiprompt.h"
#include "testpaths.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>


namespace {

struct Boxes : UIPromptHandler {
    Boxes() : previous(setPromptHandler(this)) {}
    ~Boxes() override { setPromptHandler(previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &, const QString &text) override
    {
        texts.push_back(text.toStdString());
        return true;
    }
    UIPromptHandler *previous;
    std::vector<std::string> texts;
};

// How many pixels of `rect` satisfy `test`.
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

TEST(DevicePageX, ThreePlayersShowTheirStateInTheirCells)
{
    const IDateTime publish = IDateTime::fromMsec(1'700'000'000'000);
    playerwriter::Writer players;
    devicefixture::addPlayers(
        players, {{.name = "x-reported", .playlist = "Lobby", .status = 5, .details = "XXXXXXXXXXXX storage full",
                   .published = publish, .reported = IDateTime::fromMsec(1'700'000'100'000)},
                  {.name = "x-waiting", .platform = "Hall", .status = 1, .progress = 40, .published = publish,
                   .reported = IDateTime::fromMsec(1'699'999'000'000)},
                  {.name = "x-idle", .status = 2, .details = "idle"}});
    rig::ClientSignIn admin("admin");
    Boxes boxes;
    {
        DeviceTable table;
        table.load();
        table.poller()->setPeriod(std::chrono::hours(1));
        table.resize(1800, 400);
        table.show();
        QElapsedTimer waited;
        waited.start();
        while (!(table.windowHandle() && table.windowHandle()->isExposed()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        table.selectionModel()->clearSelection();
        table.repaint();
        QCoreApplication::processEvents();
        ASSERT_NE(table.screen(), nullptr);
        const QImage shot = table.screen()->grabWindow(table.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath(testpaths::artifactDir());
        EXPECT_TRUE(shot.save(testpaths::artifactDir() + QStringLiteral("/velkaristq-devicepage.png")));
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();

        const qreal ratio = shot.devicePixelRatio();
        const QPoint offset = table.viewport()->mapTo(&table, QPoint(0, 0));
        // The cell of the device `name` (column 4 holds the name) in `column`.
        const auto cell = [&](const std::string &name, int column) {
            for (int r = 0; r < table.model()->rowCount(); ++r)
                if (table.model()->index(r, 4).data().toString().toStdString() == name) {
                    const QRect rect = table.visualRect(table.model()->index(r, column)).translated(offset);
                    return QRect(rect.topLeft() * ratio, rect.size() * ratio);
                }
            return QRect();
        };
        const auto is = [](QColor want) { return [want](const QColor &c) { return c == want; }; };
        const int published = DeviceDelegate::publishedColumn;
        const QRect reported = cell("x-reported", published), waiting = cell("x-waiting", published);
        ASSERT_TRUE(reported.isValid() && waiting.isValid());
        EXPECT_GT(count(shot, reported, is(Qt::green)), reported.width() * reported.height() / 2);
        EXPECT_GT(count(shot, waiting, is(Qt::yellow)), waiting.width() * waiting.height() / 2);
        EXPECT_EQ(count(shot, cell("x-idle", published), is(Qt::yellow)), 0);

        // The bar: the chunk colour covers about 40 % of the cell's width.
        const QRect bar = cell("x-waiting", DeviceDelegate::statusColumn);
        ASSERT_TRUE(bar.isValid());
        const int y = bar.bottom() - 4; // below the centred text
        const QColor left = shot.pixelColor(bar.left() + bar.width() / 10, y);
        const QColor right = shot.pixelColor(bar.left() + bar.width() * 9 / 10, y);
        EXPECT_NE(left, right);
        EXPECT_EQ(shot.pixelColor(bar.left() + bar.width() * 3 / 10, y), left);
        EXPECT_EQ(shot.pixelColor(bar.left() + bar.width() * 6 / 10, y), right);

        const auto red = [](const QColor &c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
        EXPECT_GT(count(shot, cell("x-reported", DeviceDelegate::detailsColumn), red), 10);
        EXPECT_EQ(count(shot, cell("x-idle", DeviceDelegate::detailsColumn), red), 0);
        table.hide();
    }
}

} // namespace
