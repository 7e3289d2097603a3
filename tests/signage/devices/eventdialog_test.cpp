// The event dialog: what it refuses and under which title, what it writes
// into the event (times with 0 and 59 seconds, the week-day mask, a repeat
// type it does not offer kept), dates-only mode, and Cancel.
#include "devices/eventdialog.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"

#include "Event.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>

using shelltest::PromptSpy;

namespace {

// Gives each test a signed-in admin and a prompt spy. The admin's service context is what events
// are created from, so it is declared first and outlives the spy. The tests fill the dialog
// through its widgets, press a button and compare the event with the values makeEvent() gave it.
class EventDialogTest : public ::testing::Test {
protected:
    // The end time carries 59 seconds because that is the form in which the dialog writes an end.
    // The week-day mask 0b0000101 has bits 0 and 2 set, which are Monday and Wednesday. The
    // default repeat type 1 is Day.
    std::shared_ptr<Event> makeEvent(int repeatType = 1)
    {
        auto event = Event::Create(admin.context().serviceCtx);
        event->setStartDate(IDate(2025, 3, 1));
        event->setEndDate(IDate(2025, 3, 31));
        event->setStartTime(ITime(8, 0));
        event->setEndTime(ITime(17, 30, 59));
        event->setRepeatType(repeatType);
        event->setRepeatFrequency(2);
        event->setWeekDays(0b0000101);
        return event;
    }

    // Clicks the real button, so the dialog's own checks run before click() returns. No event loop
    // is needed, and the outcome can be read from result() straight away.
    static void pressOk(EventDialog &dialog) { dialog.buttonBox()->button(QDialogButtonBox::Ok)->click(); }

    rig::ClientSignIn admin{"admin"};
    PromptSpy spy;
};

} // namespace

TEST_F(EventDialogTest, OpensWithTheEventsValues)
{
    auto event = makeEvent(2);
    EventDialog dialog(event, false);
    EXPECT_EQ(dialog.startDateEdit()->date(), QDate(2025, 3, 1));
    EXPECT_EQ(dialog.endDateEdit()->date(), QDate(2025, 3, 31));
    EXPECT_EQ(dialog.startTimeEdit()->time(), QTime(8, 0));
    // The edit shows minutes only: the stored 17:30:59 comes back as 17:30, without its seconds.
    EXPECT_EQ(dialog.endTimeEdit()->time(), QTime(17, 30));
    EXPECT_EQ(dialog.repeatTypeCombo()->currentData().toInt(), 2);
    EXPECT_EQ(dialog.repeatEverySpin()->value(), 2);
    EXPECT_EQ(dialog.repeatEverySpin()->minimum(), 1);
    EXPECT_EQ(dialog.repeatEverySpin()->maximum(), 1000);
    // Box i stands for bit i of the mask, so 0b0000101 checks boxes 0 and 2 and leaves the other
    // five clear.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(dialog.weekDayBox(i)->isChecked(), i == 0 || i == 2) << i;
    // The dialog is never shown in this test, so isVisible() would be false for each child.
    // isHidden() tells whether the group itself was hidden.
    EXPECT_FALSE(dialog.weekDaysGroup()->isHidden());
    // Day hides the week days, Week shows them again.
    dialog.repeatTypeCombo()->setCurrentIndex(dialog.repeatTypeCombo()->findData(1));
    EXPECT_TRUE(dialog.weekDaysGroup()->isHidden());
    dialog.repeatTypeCombo()->setCurrentIndex(dialog.repeatTypeCombo()->findData(2));
    EXPECT_FALSE(dialog.weekDaysGroup()->isHidden());
}

TEST_F(EventDialogTest, RefusesInputUnderItsTitleAndKeepsTheEvent)
{
    // Each input starts from a fresh dialog holding makeEvent()'s values and breaks one rule.
    struct Case {
        const char *name;
        std::function<void(EventDialog &)> input;
        const char *title;
        const char *text;
    };
    const Case cases[] = {
        {"start date after end date",
         [](EventDialog &d) {
             d.startDateEdit()->setDate(QDate(2025, 3, 5));
             d.endDateEdit()->setDate(QDate(2025, 3, 4));
         },
         "Time validity", "Start date > end date"},
        {"end time a minute before the start",
         [](EventDialog &d) {
             // This is the smallest reversal in whole minutes. Even with its 59 seconds the end,
             // 9:59:59, lies before 10:00:00.
             d.startTimeEdit()->setTime(QTime(10, 0));
             d.endTimeEdit()->setTime(QTime(9, 59));
         },
         "Time validity", "Start time > end time"},
        {"week without a day",
         [](EventDialog &d) {
             // makeEvent() gives type Day, for which an empty mask is accepted, so the case has to
             // switch to Week first.
             d.repeatTypeCombo()->setCurrentIndex(d.repeatTypeCombo()->findData(2));
             for (int i = 0; i < 7; ++i)
                 d.weekDayBox(i)->setChecked(false);
         },
         "Week day", "At least one week day should be checked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The spy lives as long as the test. Without clearing it, the second case would find two
        // prompts instead of one.
        spy.prompts.clear();
        auto event = makeEvent();
        EventDialog dialog(event, false);
        c.input(dialog);
        pressOk(dialog);
        // Fatal, because the next checks index the first prompt.
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Warning);
        EXPECT_EQ(spy.prompts[0].title.toStdString(), c.title);
        EXPECT_EQ(spy.prompts[0].text.toStdString(), c.text);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // These three fields cover the three cases: the first enters another start date, the
        // second another end time and the third an empty mask. A dialog that wrote before checking
        // would fail in each of them.
        EXPECT_EQ(event->getStartDate(), IDate(2025, 3, 1));
        EXPECT_EQ(event->getEndTime(), ITime(17, 30, 59));
        EXPECT_EQ(event->getWeekDays(), 0b0000101);
    }
}

// An accepted dialog writes the start at second 0 and the end at second 59, so an event covers its
// last minute entirely.
TEST_F(EventDialogTest, WritesWholeMinutesAndTheWeekDayMask)
{
    struct Case {
        const char *name;
        std::function<void(EventDialog &)> input;
        IDate startDate, endDate;
        ITime startTime, endTime;
        int repeatType, weekDays;
    };
    const Case cases[] = {
        {"equal dates and equal minutes",
         [](EventDialog &d) {
             // Equal minutes are no reversal: 10:00 to 10:00 is written as 10:00:00 to 10:00:59,
             // an event of one minute.
             d.startDateEdit()->setDate(QDate(2025, 3, 4));
             d.endDateEdit()->setDate(QDate(2025, 3, 4));
             d.startTimeEdit()->setTime(QTime(10, 0));
             d.endTimeEdit()->setTime(QTime(10, 0));
         },
         IDate(2025, 3, 4), IDate(2025, 3, 4), ITime(10, 0, 0), ITime(10, 0, 59), 1, 0b0000101},
        {"day with no week day",
         [](EventDialog &d) {
             for (int i = 0; i < 7; ++i)
                 d.weekDayBox(i)->setChecked(false);
         },
         IDate(2025, 3, 1), IDate(2025, 3, 31), ITime(8, 0), ITime(17, 30, 59), 1, 0},
        {"Max buttons",
         [](EventDialog &d) {
             // The buttons are found by object name, so these names must stay as the dialog sets
             // them; findChild() returns null for an unknown name. The latest values are 31
             // December 9999 and 23:59, the latter written as 23:59:59.
             d.findChild<QPushButton *>("endDateMax")->click();
             d.findChild<QPushButton *>("endTimeMax")->click();
         },
         IDate(2025, 3, 1), IDate(9999, 12, 31), ITime(8, 0), ITime(23, 59, 59), 1, 0b0000101},
        {"week on Sunday",
         [](EventDialog &d) {
             // Box 6 adds bit 6 to the stored mask: 0b0000101 becomes 0b1000101, Monday, Wednesday
             // and Sunday.
             d.repeatTypeCombo()->setCurrentIndex(d.repeatTypeCombo()->findData(2));
             d.weekDayBox(6)->setChecked(true);
         },
         IDate(2025, 3, 1), IDate(2025, 3, 31), ITime(8, 0), ITime(17, 30, 59), 2, 0b1000101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto event = makeEvent();
        EventDialog dialog(event, false);
        c.input(dialog);
        pressOk(dialog);
        // The spy is not cleared between cases, so a prompt from one case would fail the later
        // ones too.
        EXPECT_TRUE(spy.prompts.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(event->getStartDate(), c.startDate);
        EXPECT_EQ(event->getEndDate(), c.endDate);
        EXPECT_EQ(event->getStartTime(), c.startTime);
        EXPECT_EQ(event->getEndTime(), c.endTime);
        EXPECT_EQ(event->getRepeatType(), c.repeatType);
        EXPECT_EQ(event->getRepeatFrequency(), 2);
        EXPECT_EQ(event->getWeekDays(), c.weekDays);
    }
}

TEST_F(EventDialogTest, KeepsAStoredRepeatTypeItDoesNotOffer)
{
    struct Case {
        int stored;
        const char *shown; // the combo box's text
    };
    // Types 3 and 4 are shown by name although the user cannot normally pick them. Type 7 has no
    // name, so the combo box shows an empty text.
    const Case cases[] = {{3, "Month"}, {4, "Year"}, {7, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        auto event = makeEvent(c.stored);
        EventDialog dialog(event, false);
        EXPECT_EQ(dialog.repeatTypeCombo()->currentText().toStdString(), c.shown);
        EXPECT_TRUE(dialog.weekDaysGroup()->isHidden());
        // Another field is changed so that OK has something to write. The stored type must come
        // through that write unchanged.
        dialog.endTimeEdit()->setTime(QTime(18, 0));
        pressOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(event->getRepeatType(), c.stored);
        EXPECT_EQ(event->getEndTime(), ITime(18, 0, 59));
    }
    // The offered types stay the two, in order.
    auto event = makeEvent(1);
    EventDialog dialog(event, false);
    // An event with an offered type gets no extra entry, so the count is exactly two.
    ASSERT_EQ(dialog.repeatTypeCombo()->count(), 2);
    EXPECT_EQ(dialog.repeatTypeCombo()->itemText(0).toStdString(), "Day");
    EXPECT_EQ(dialog.repeatTypeCombo()->itemText(1).toStdString(), "Week");
}

TEST_F(EventDialogTest, DatesOnlyModeMovesTheEndWithTheStartAndWritesOnlyDates)
{
    auto event = makeEvent();
    EventDialog dialog(event, true);
    // In dates-only mode the accessors of the time and week-day widgets return null, so callers
    // must not use them there.
    EXPECT_EQ(dialog.startTimeEdit(), nullptr);
    EXPECT_EQ(dialog.weekDaysGroup(), nullptr);
    dialog.startDateEdit()->setDate(QDate(2025, 3, 10));
    // Moving the start pulls the end along even though the old end, 31 March, was still later than
    // the new start. The end therefore has to be set after the start.
    EXPECT_EQ(dialog.endDateEdit()->date(), QDate(2025, 3, 10));
    dialog.endDateEdit()->setDate(QDate(2025, 3, 12));
    pressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(event->getStartDate(), IDate(2025, 3, 10));
    EXPECT_EQ(event->getEndDate(), IDate(2025, 3, 12));
    // The times and the frequency have no widgets to come from here and must keep what makeEvent()
    // stored.
    EXPECT_EQ(event->getStartTime(), ITime(8, 0));
    EXPECT_EQ(event->getEndTime(), ITime(17, 30, 59));
    EXPECT_EQ(event->getRepeatFrequency(), 2);

    // A reversed range is refused here too.
    auto other = makeEvent();
    EventDialog reversed(other, true);
    // The order matters: this call moves the end to 10 March, and only the next one puts it a day
    // before the start. The other way round, the end would be overwritten and nothing refused.
    reversed.startDateEdit()->setDate(QDate(2025, 3, 10));
    reversed.endDateEdit()->setDate(QDate(2025, 3, 9));
    pressOk(reversed);
    // The first dialog was accepted without a prompt, so the spy holds only this refusal.
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].text.toStdString(), "Start date > end date");
}

TEST_F(EventDialogTest, CancelLeavesTheEventUntouched)
{
    auto event = makeEvent();
    EventDialog dialog(event, false);
    dialog.startDateEdit()->setDate(QDate(2025, 3, 7));
    dialog.startTimeEdit()->setTime(QTime(9, 0));
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    // A QDialog that was never closed reports Rejected as well, so the checks on the event's start
    // carry the rest of the proof.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(event->getStartDate(), IDate(2025, 3, 1));
    EXPECT_EQ(event->getStartTime(), ITime(8, 0));
}

TEST_F(EventDialogTest, TypedTimesAndDatesAreTaken)
{
    auto event = makeEvent(2);
    EventDialog dialog(event, false);
    // Mouse and key events need a visible widget with a real size; the click position below is
    // computed from the edit's height.
    dialog.show();
    struct Case {
        const char *name;
        QDateTimeEdit *edit;
        QString digits;
        QString shown;
    };
    // The digits come without separators. The edit steps to its next section once one is full, so
    // 0815 reads 08:15 and 30042025 reads 30.04.2025, day first.
    const Case cases[] = {
        {"start time", dialog.startTimeEdit(), QStringLiteral("0815"), QStringLiteral("08:15")},
        {"end time", dialog.endTimeEdit(), QStringLiteral("1800"), QStringLiteral("18:00")},
        {"end date", dialog.endDateEdit(), QStringLiteral("30042025"), QStringLiteral("30.04.2025")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A click near the left edge puts the cursor into the first section, hours or day. Typing
        // would otherwise begin wherever the cursor happened to be.
        QTest::mouseClick(c.edit->findChild<QLineEdit *>(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, c.edit->height() / 2));
        QTest::keyClicks(c.edit, c.digits);
        EXPECT_EQ(c.edit->text(), c.shown);
    }
    pressOk(dialog);
    EXPECT_EQ(event->getStartTime(), ITime(8, 15));
    EXPECT_EQ(event->getEndTime(), ITime(18, 0, 59));
    EXPECT_EQ(event->getEndDate(), IDate(2025, 4, 30));
}
