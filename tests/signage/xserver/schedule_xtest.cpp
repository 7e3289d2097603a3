// The schedule dialog on a real X server: three events of an in-memory
// schedule, one row selected, a screenshot kept in the build tree and checked
// for the table's rows and the selection's colour.
#include "devices/eventtable.h"
#include "devices/scheduledialog.h"
#include "shell/clientcontext.h"
#include "xserver/xshot.h"

#include "Event.h"
#include "Schedule.h"
#include "signageschema.h"

#include "support/testsupport.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/view/inodeview.h"

#include "cmconfigfile.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>


namespace {

using xshot::waitFor;

/// How many pixels of `rect` in `image` are close to `colour`.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    int count = 0;
    // Clipping to the image keeps pixelColor within valid coordinates. QRect's bottom and right
    // are inclusive, hence the <= in both loops; a rectangle wholly outside the image leaves an
    // empty area and gives 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, alpha ignored: differences
            // of 8, 8 and 7 add up to 23 and count, 8, 8 and 8 add up to 24 and do not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    }
    return count;
}

TEST(ScheduleDialogXTest, ShowsTheEventsAndTheSelectedRow)
{
    vktest::TempDir dir{"vkxschedule"};
    CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, dir.path());
    auto ctx = std::make_shared<FwServiceCtx>("ScheduleXTest");
    ctx->init();
    signageschema::build(ctx->fwRootPackage());
    std::shared_ptr<IServiceCtx> serviceCtx = ctx;
    // The client context is a process-wide instance, so it is pointed at this test's service
    // context here and deleted again at the end.
    ClientContext::instance()->serviceCtx = serviceCtx;

    {
        auto schedule = Schedule::Create(serviceCtx);
        auto add = [&](IDate from, ITime start, ITime end, int type, int weekDays) {
            auto event = Event::Create(serviceCtx);
            event->setStartDate(from);
            event->setEndDate(IDate(9999, 12, 31));
            event->setStartTime(start);
            event->setEndTime(end);
            event->setRepeatType(type);
            event->setRepeatFrequency(1);
            event->setWeekDays(weekDays);
            schedule->getEventV()->Add(event);
        };
        // Added out of date order on purpose of the row checks: 3 March comes first here but must
        // land in row 1, after 1 March. The week days are a bit mask with Monday as bit 0, so 21 =
        // 1 + 4 + 16 reads as Monday, Wednesday and Friday.
        add(IDate(2025, 3, 3), ITime(8, 0), ITime(17, 0, 59), 2, 21);
        add(IDate(2025, 3, 1), ITime(0, 0), ITime(23, 59, 59), 1, 0);
        add(IDate(2025, 3, 10), ITime(9, 0), ITime(9, 59, 59), 3, 0);

        ScheduleDialog dialog(schedule);
        dialog.show();
        EventTable *table = dialog.eventTable();
        table->selectRow(1);
        waitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 10000);
        // The grab below reads the screen, so the selection has to be painted and pending events
        // handled first.
        dialog.repaint();
        QCoreApplication::processEvents();
        ASSERT_NE(dialog.screen(), nullptr);
        const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath(testpaths::artifactDir());
        const QString file = testpaths::artifactDir() + QStringLiteral("/schedule-dialog.png");
        EXPECT_TRUE(shot.save(file)) << file.toStdString();

        // The rows in start order, the week days as names, the buttons of a
        // selection enabled.
        ASSERT_EQ(table->model()->rowCount(), 3);
        EXPECT_TRUE(table->isVisible());
        EXPECT_TRUE(dialog.editButton()->isEnabled());
        EXPECT_TRUE(dialog.testButton()->isEnabled());
        ASSERT_TRUE(dialog.selectedEvent());
        EXPECT_EQ(dialog.selectedEvent()->getStartDate(), IDate(2025, 3, 3));
        // The week days stand in the last column.
        const int days = table->model()->columnCount() - 1;
        EXPECT_EQ(table->model()->index(1, days).data().toString().toStdString(), "Mon., Wed., Fri.");

        // On the screen: the selected row in the highlight colour, the others
        // not; the table not blank.
        const qreal ratio = shot.devicePixelRatio();
        // Gives a row's full width in screenshot pixels: the cell supplies only top and height,
        // the viewport the width. Widget geometry is in logical units, so position and size are
        // multiplied by the pixel ratio.
        auto rowRect = [&](int row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            const QPoint topLeft = table->viewport()->mapTo(&dialog, QPoint(0, cell.top()));
            return QRect(topLeft * ratio, QSize(table->viewport()->width(), cell.height()) * ratio);
        };
        const QColor highlight = table->palette().color(QPalette::Active, QPalette::Highlight);
        const QRect selected = rowRect(1);
        ASSERT_FALSE(selected.isEmpty());
        // Text covers part of the row, so a third is enough: of 600 x 30 = 18000 pixels more than
        // 6000 must match, while an unselected row must stay below 1800.
        EXPECT_GT(pixelsNear(shot, selected, highlight), selected.width() * selected.height() / 3);
        EXPECT_LT(pixelsNear(shot, rowRect(0), highlight), rowRect(0).width() * rowRect(0).height() / 10);
        const QColor background = shot.pixelColor(rowRect(2).center());
        const QRect header(table->horizontalHeader()->mapTo(&dialog, QPoint(0, 0)) * ratio,
                           table->horizontalHeader()->size() * ratio);
        // Fails only when every header pixel is close to the colour at the centre of row 2, as on
        // a blank table.
        EXPECT_LT(pixelsNear(shot, header, background), header.width() * header.height());
        dialog.close();
    }
    // Runs after the inner block, so the dialog and the schedule are already destroyed.
    ClientContext::deleteInstance();
}

} // namespace
