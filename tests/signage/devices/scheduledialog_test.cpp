// The schedule dialog: cutting a range of days out of an event, new, edit and
// delete through the event dialog as a person answers it, which controls are
// enabled, and the text of the test of a moment in three time zones.
#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/scheduledialog.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"
#include "support/testsupport.h"

#include "Event.h"
#include "Schedule.h"

#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using shelltest::PromptSpy;

namespace {

/// Answers the next event dialog that runs modally: `fill` sets its widgets,
/// then Ok (or Cancel) is pressed; a dialog that stays open is cancelled.
class EventDialogAnswer {
public:
    // Must exist before the click that opens the dialog: a modal dialog holds that click until it
    // closes, so only a timer running inside its event loop can answer it.
    EventDialogAnswer(std::function<void(EventDialog &)> fill, bool ok) : m_fill(std::move(fill)), m_ok(ok)
    {
        m_timer.setInterval(5);
        // The connection has m_timer as its sender and ends with it, so the captured `this` is not
        // used after the object is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<EventDialog *>(QApplication::activeModalWidget());
            // No event dialog is up yet, so the timer keeps polling every 5 ms.
            if (!dialog)
                return;
            // Stopped before `fill` and the click, which may run events themselves; one object
            // therefore answers one dialog, and a second dialog needs a second object.
            m_timer.stop();
            ++shown;
            if (m_fill)
                m_fill(*dialog);
            dialog->buttonBox()->button(m_ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            // Ok may be refused and leave the dialog open. Without this reject the click in the
            // test would not return and the test would hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        m_timer.start();
    }
    // Stays 0 if no dialog came up and is 1 once one was answered, so a test can tell a dialog
    // that was cancelled from one that did not open.
    int shown = 0;

private:
    std::function<void(EventDialog &)> m_fill;
    bool m_ok;
    QTimer m_timer;
};

/// One event as text: "dd.MM.-dd.MM. type/frequency".
std::string describe(const std::shared_ptr<Event> &e)
{
    // The year is left out, so two events that differ only in the year read the same. The repeat
    // type is the stored number: in the cases below 1 repeats by days, 2 by weeks and 3 by months.
    return e->getStartDate().toString("dd.MM.") + "-" + e->getEndDate().toString("dd.MM.") + " " +
           std::to_string(e->getRepeatType()) + "/" + std::to_string(e->getRepeatFrequency());
}

class ScheduleDialogTest : public ::testing::Test {
protected:
    // Without further arguments the event repeats every day. The week days matter to the weekly
    // type; the other cases pass 0.
    std::shared_ptr<Event> addEvent(IDate from, IDate to, int type = 1, int frequency = 1, int weekDays = 0)
    {
        auto event = Event::Create(admin.context().serviceCtx);
        event->setStartDate(from);
        event->setEndDate(to);
        event->setStartTime(ITime(8, 0));
        // The end is inclusive to the second, so 17:00:59 takes in the whole minute 17:00.
        event->setEndTime(ITime(17, 0, 59));
        event->setRepeatType(type);
        event->setRepeatFrequency(frequency);
        event->setWeekDays(weekDays);
        return schedule->getEventV()->Add(event);
    }

    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        auto list = schedule->getEventV();
        for (uint64_t i = 0; i < list->size(); ++i)
            out.push_back(describe(list->at(i)));
        return out;
    }

    void selectRow(ScheduleDialog &dialog, int row) { dialog.eventTable()->selectRow(row); }

    // Declared before `schedule`, whose initializer takes the service context from it; members are
    // built in this order.
    rig::ClientSignIn admin{"admin"};
    PromptSpy spy;
    std::shared_ptr<Schedule> schedule = Schedule::Create(admin.context().serviceCtx);
};

} // namespace

// Calls applyException directly, so no modal dialog runs and no EventDialogAnswer is needed. A cut
// inside a series leaves two events, a cut at one edge leaves one, and a cut over all occurrences
// leaves none.
TEST_F(ScheduleDialogTest, ExceptionsCutDaysOutOfASeries)
{
    const IDate mar1(2025, 3, 1), mar31(2025, 3, 31);
    struct Case {
        const char *name;
        IDate from, to;
        // Bit 0 of weekDays is Monday, so 0b101 is Monday and Wednesday.
        int type, frequency, weekDays;
        // The first and the last day to cut out, both inclusive; they may reach beyond the series
        // on either side.
        IDate first, last;
        std::vector<std::string> expected; // sorted by start
    };
    // The part after a cut starts on the next real occurrence, not simply on the next day, or the
    // rhythm would shift. Every 2 days from 1 March gives 1, 3, 5, 7: a cut up to the 5th restarts
    // on the 7th. On Mondays and Wednesdays, a cut up to Monday the 10th restarts on Wednesday the
    // 12th. On the 31st of each month, a cut up to 31 March restarts on 31 May, as April has no
    // 31st. The part before a cut just ends the day before it.
    const Case cases[] = {
        {"inside a daily series", mar1, mar31, 1, 1, 0, IDate(2025, 3, 10), IDate(2025, 3, 12),
         {"01.03.-09.03. 1/1", "13.03.-31.03. 1/1"}},
        {"inside, every 2 days", mar1, mar31, 1, 2, 0, IDate(2025, 3, 10), IDate(2025, 3, 12),
         {"01.03.-09.03. 1/2", "13.03.-31.03. 1/2"}},
        {"the beginning", mar1, mar31, 1, 1, 0, mar1, IDate(2025, 3, 5), {"06.03.-31.03. 1/1"}},
        {"the beginning, every 2 days: next occurrence", mar1, mar31, 1, 2, 0, mar1, IDate(2025, 3, 5),
         {"07.03.-31.03. 1/2"}},
        {"the beginning and before", mar1, mar31, 1, 2, 0, IDate(2025, 2, 20), IDate(2025, 3, 5),
         {"07.03.-31.03. 1/2"}},
        {"the end", mar1, mar31, 1, 1, 0, IDate(2025, 3, 20), IDate(2025, 4, 5), {"01.03.-19.03. 1/1"}},
        {"the whole series", mar1, mar31, 1, 1, 0, IDate(2025, 2, 1), IDate(2025, 4, 1), {}},
        {"before the series", mar1, mar31, 1, 1, 0, IDate(2025, 2, 1), IDate(2025, 2, 28),
         {"01.03.-31.03. 1/1"}},
        {"after the series", mar1, mar31, 1, 1, 0, IDate(2025, 4, 1), IDate(2025, 4, 1), {"01.03.-31.03. 1/1"}},
        // 03.03.2025 is a Monday; Monday and Wednesday every week.
        {"inside a weekly series", IDate(2025, 3, 3), mar31, 2, 1, 0b101, IDate(2025, 3, 5), IDate(2025, 3, 10),
         {"03.03.-04.03. 2/1", "12.03.-31.03. 2/1"}},
        {"inside a monthly series on the 31st", IDate(2025, 1, 31), IDate(2025, 12, 31), 3, 1, 0,
         IDate(2025, 3, 1), IDate(2025, 3, 31), {"31.01.-28.02. 3/1", "31.05.-31.12. 3/1"}},
        {"the beginning of a monthly series", IDate(2025, 1, 31), IDate(2025, 12, 31), 3, 2, 0,
         IDate(2025, 1, 1), IDate(2025, 2, 15), {"31.03.-31.12. 3/2"}},
        {"the only occurrences left", IDate(2025, 1, 10), IDate(2025, 3, 20), 3, 1, 0, IDate(2025, 1, 1),
         IDate(2025, 3, 10), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new schedule per case, so that events() lists only what this case left behind.
        schedule = Schedule::Create(admin.context().serviceCtx);
        auto event = addEvent(c.from, c.to, c.type, c.frequency, c.weekDays);
        ScheduleDialog dialog(schedule);
        dialog.applyException(event, c.first, c.last);
        EXPECT_EQ(events(), c.expected);
        // Every part keeps the times and the week days.
        auto list = schedule->getEventV();
        for (uint64_t i = 0; i < list->size(); ++i) {
            EXPECT_EQ(list->at(i)->getStartTime(), ITime(8, 0));
            EXPECT_EQ(list->at(i)->getEndTime(), ITime(17, 0, 59));
            EXPECT_EQ(list->at(i)->getWeekDays(), c.weekDays);
        }
    }
}

// The same cut as in the first daily case above, this time with the range entered in the dialog
// that the button opens.
TEST_F(ScheduleDialogTest, TheExceptionButtonAsksForTheRange)
{
    addEvent(IDate(2025, 3, 1), IDate(2025, 3, 31));
    ScheduleDialog dialog(schedule);
    selectRow(dialog, 0);
    ASSERT_TRUE(dialog.exceptionButton()->isEnabled());
    // Constructed before the click below, which returns only after the dialog has closed; `shown`
    // can then be checked at once.
    EventDialogAnswer answer(
        [](EventDialog &d) {
            EXPECT_EQ(d.startTimeEdit(), nullptr); // dates only
            d.startDateEdit()->setDate(QDate(2025, 3, 10));
            d.endDateEdit()->setDate(QDate(2025, 3, 12));
        },
        true);
    dialog.exceptionButton()->click();
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(events(), (std::vector<std::string>{"01.03.-09.03. 1/1", "13.03.-31.03. 1/1"}));

    // Cancelled: nothing changes.
    selectRow(dialog, 0);
    // The earlier `answer` is still in scope, but its timer stopped after its one dialog, so it
    // does not compete with this one.
    EventDialogAnswer cancel(nullptr, false);
    dialog.exceptionButton()->click();
    EXPECT_EQ(cancel.shown, 1);
    EXPECT_EQ(events(), (std::vector<std::string>{"01.03.-09.03. 1/1", "13.03.-31.03. 1/1"}));
}

// One dialog is used from start to end and each step builds on the events left by the one before,
// so the order of the blocks matters. The braces end each answer before the next begins.
TEST_F(ScheduleDialogTest, NewEditDeleteAndTheControlsTheyEnable)
{
    ScheduleDialog dialog(schedule);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Schedule Dialog");
    // With no event in the schedule there is nothing to test, and with no selection nothing to
    // edit, delete or cut.
    EXPECT_FALSE(dialog.testButton()->isEnabled());
    EXPECT_FALSE(dialog.testDateEdit()->isEnabled());
    EXPECT_FALSE(dialog.testTimeEdit()->isEnabled());
    EXPECT_FALSE(dialog.editButton()->isEnabled());
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
    EXPECT_FALSE(dialog.exceptionButton()->isEnabled());

    {
        // A new event that is cancelled is dropped.
        EventDialogAnswer cancel(nullptr, false);
        dialog.newButton()->click();
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_TRUE(events().empty());
        EXPECT_FALSE(dialog.testButton()->isEnabled());
    }
    {
        EventDialogAnswer answer(
            [](EventDialog &d) {
                // The defaults: every day, the whole day, until Max.
                EXPECT_EQ(d.endDateEdit()->date(), QDate(9999, 12, 31));
                EXPECT_EQ(d.startTimeEdit()->time(), QTime(0, 0));
                EXPECT_EQ(d.endTimeEdit()->time(), QTime(23, 59));
                EXPECT_EQ(d.repeatTypeCombo()->currentData().toInt(), 1);
                d.startDateEdit()->setDate(QDate(2025, 3, 5));
                d.endDateEdit()->setDate(QDate(2025, 3, 9));
            },
            true);
        dialog.newButton()->click();
        EXPECT_EQ(answer.shown, 1);
    }
    EXPECT_EQ(events(), std::vector<std::string>{"05.03.-09.03. 1/1"});
    EXPECT_TRUE(dialog.testButton()->isEnabled());
    // A confirmed new event becomes the selected one. This is an ASSERT because the steps further
    // down dereference the selection.
    ASSERT_TRUE(dialog.selectedEvent());
    EXPECT_TRUE(dialog.editButton()->isEnabled());

    // A second, earlier event sorts above the first.
    {
        EventDialogAnswer answer(
            [](EventDialog &d) {
                d.startDateEdit()->setDate(QDate(2025, 3, 1));
                d.endDateEdit()->setDate(QDate(2025, 3, 2));
            },
            true);
        dialog.newButton()->click();
    }
    // Checks the order of the table's own view, because row numbers refer to it: row 0 is now 1 to
    // 2 March and row 1 is 5 to 9 March.
    auto view = dialog.eventTable()->eventNodeView();
    ASSERT_EQ(view->subNodeViewCount(), 2u);
    EXPECT_EQ(Event::fromFwNode(view->subNodeView(0)->node())->getStartDate(), IDate(2025, 3, 1));

    // An edit that is cancelled leaves the event; one that is confirmed
    // copies every field.
    selectRow(dialog, 1);
    {
        EventDialogAnswer cancel([](EventDialog &d) { d.startTimeEdit()->setTime(QTime(6, 0)); }, false);
        dialog.editButton()->click();
    }
    // The 6:00 typed before Cancel did not reach the event, which still has the default start of
    // 0:00.
    EXPECT_EQ(dialog.selectedEvent()->getStartTime(), ITime(0, 0));
    {
        EventDialogAnswer answer(
            [](EventDialog &d) {
                d.startTimeEdit()->setTime(QTime(6, 0));
                d.repeatEverySpin()->setValue(3);
            },
            true);
        dialog.editButton()->click();
    }
    EXPECT_EQ(dialog.selectedEvent()->getStartTime(), ITime(6, 0));
    EXPECT_EQ(dialog.selectedEvent()->getRepeatFrequency(), 3);

    // Delete removes the selected event at once; no selection is left.
    selectRow(dialog, 0);
    dialog.deleteButton()->click();
    // Row 0, 1 to 2 March, is gone; the event left carries the frequency 3 from the confirmed
    // edit.
    EXPECT_EQ(events(), std::vector<std::string>{"05.03.-09.03. 1/3"});
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
    // The test controls depend on the schedule having events, not on a selection, so they stay
    // enabled here while Delete is not.
    EXPECT_TRUE(dialog.testButton()->isEnabled());
    selectRow(dialog, 0);
    EXPECT_TRUE(dialog.deleteButton()->isEnabled()) << dialog.eventTable()->model()->rowCount() << " rows";
    dialog.deleteButton()->click();
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(dialog.testButton()->isEnabled());
    EXPECT_FALSE(dialog.editButton()->isEnabled());
    // Covers the whole test: in particular, neither delete asked for confirmation.
    EXPECT_TRUE(spy.prompts.empty());
}

// Dates and times are wall-clock values, so the text must be the same in each zone. The zones
// reach from UTC+14 (Kiritimati) to UTC-12 (Etc/GMT+12, whose sign is inverted by convention), and
// Los Angeles changes to summer time on 9 March 2025, inside the series.
TEST_F(ScheduleDialogTest, TheTestOfAMomentHoldsInEveryTimeZone)
{
    struct Case {
        const char *name;
        IDate from, to;
        ITime start, end;
        QDate testDate;
        QTime testTime;
        std::string expected;
    };
    // "Never get Off" needs an on-period that runs to the last day, 9999-12-31. With 8:00 to
    // 17:00:59, 18:00 on 10 March is past the end, so the next start is 8:00 on the 11th.
    const Case cases[] = {
        {"whole day until Max", IDate(2025, 3, 1), IDate(9999, 12, 31), ITime(0, 0), ITime(23, 59, 59),
         QDate(2025, 3, 10), QTime(9, 0), "\nScheduled object is On and will never get Off"},
        {"nothing ahead", IDate(2025, 3, 1), IDate(2025, 3, 31), ITime(8, 0), ITime(17, 0, 59), QDate(2025, 4, 1),
         QTime(9, 0), "\nScheduled object is Off and will never get On"},
        {"on with an end", IDate(2025, 3, 1), IDate(2025, 3, 31), ITime(8, 0), ITime(17, 0, 59),
         QDate(2025, 3, 10), QTime(9, 0), "\nScheduled object is On, next power off time: 2025-03-10 17:00:59.000"},
        {"off with a next start", IDate(2025, 3, 1), IDate(2025, 3, 31), ITime(8, 0), ITime(17, 0, 59),
         QDate(2025, 3, 10), QTime(18, 0), "\nScheduled object is Off, next power On time: 2025-03-11 08:00:00.000"},
    };
    for (const char *zone : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles", "Etc/GMT+12"}) {
        // Lives for the whole loop body, so the events, the dialog and the evaluation all run in
        // the same zone.
        const vktest::ScopedTimeZone tz(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            schedule = Schedule::Create(admin.context().serviceCtx);
            auto event = addEvent(c.from, c.to);
            event->setStartTime(c.start);
            event->setEndTime(c.end);
            ScheduleDialog dialog(schedule);
            dialog.testDateEdit()->setDate(c.testDate);
            dialog.testTimeEdit()->setTime(c.testTime);
            // The spy belongs to the fixture and collects across cases; without clearing, the
            // count below would be 1 only for the first case.
            spy.prompts.clear();
            dialog.testButton()->click();
            ASSERT_EQ(spy.prompts.size(), 1u);
            EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Information);
            EXPECT_EQ(spy.prompts[0].title.toStdString(), "Result");
            EXPECT_EQ(spy.prompts[0].text.toStdString(), c.expected);
        }
    }
}

TEST(DateTimeDialogTest, GivesTheChosenMomentWithoutMilliseconds)
{
    DateTimeDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Date Time Dialog");
    EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text().toStdString(), "Play");
    dialog.dateEdit()->setDate(QDate(2025, 3, 10));
    dialog.timeEdit()->setTime(QTime(9, 41, 0));
    // Equality with a time built from hour and minute alone shows that no seconds or milliseconds
    // slip into the result.
    EXPECT_EQ(dialog.dateTime(), IDateTime(IDate(2025, 3, 10), ITime(9, 41)));
}
