// Schedules edited on a real X server as a person edits them: the schedule
// dialog opened with "Set Schedule" on the platform page and with
// "Power On/Off..." from the device page's tool bar and from a device row's
// menu; events edited again from the dialog's table with other repeat rules,
// deleted, cut by the exception operation and tried in the test area; the
// event dialog's refusals, the locks another user holds and every Cancel.
// Each path clicks and types through the windows (each page shown in a main
// window with its tool bar, as the client shows it), answers the dialogs and
// boxes as they open, keeps a checked screenshot and ends by reading back
// what the server holds.
#include "devicefixture.h"
#include "journeys/person.h"
#include "platformfixture.h"
#include "playerwriter.h"
#include "xserver/xhost.h"
#include "xserver/xshot.h"

#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/platformcentral.h"
#include "devices/scheduledialog.h"
#include "devices/scheduletable.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/view/fwnodeview.h"
#include "testpaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTimeEdit>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using person::chooseInCombo;
using xhost::Host;

using person::Answers;
using person::click;
using person::on;
using person::queuedClick;

/// One event's stored fields.
struct Ev {
    IDate from;
    IDate to;
    ITime start;
    ITime end;
    int type = 1;
    int every = 1;
    int days = 0;
    bool operator==(const Ev &o) const
    {
        return from == o.from && to == o.to && start == o.start && end == o.end && type == o.type &&
               every == o.every && days == o.days;
    }
};

std::ostream &operator<<(std::ostream &out, const Ev &e)
{
    return out << e.from.toString("yyyy-MM-dd") << ".." << e.to.toString("yyyy-MM-dd") << " "
               << e.start.toString("hh:mm:ss") << "-" << e.end.toString("hh:mm:ss") << " type " << e.type
               << " every " << e.every << " days " << e.days;
}

Ev fieldsOf(const std::shared_ptr<Event> &event)
{
    return {event->getStartDate(),  event->getEndDate(),         event->getStartTime(), event->getEndTime(),
            event->getRepeatType(), event->getRepeatFrequency(), event->getWeekDays()};
}

/// The fields of `events`, by start date and start time.
std::vector<Ev> sortedFields(const std::shared_ptr<EventV> &events)
{
    std::vector<Ev> out;
    for (uint64_t i = 0; events && i < events->size(); ++i)
        out.push_back(fieldsOf(events->at(i)));
    std::sort(out.begin(), out.end(), [](const Ev &a, const Ev &b) {
        return a.from < b.from || (a.from == b.from && a.start < b.start);
    });
    return out;
}

std::shared_ptr<Event> makeEvent(const std::shared_ptr<IServiceCtx> &ctx, const Ev &e)
{
    auto event = Event::Create(ctx);
    event->setStartDate(e.from);
    event->setEndDate(e.to);
    event->setStartTime(e.start);
    event->setEndTime(e.end);
    event->setRepeatType(e.type);
    event->setRepeatFrequency(e.every);
    event->setWeekDays(e.days);
    return event;
}

/// A playlist of a stored platform and the events of its schedule (none:
/// no schedule at all).
struct ScheduledPlaylist {
    std::string name;
    std::vector<Ev> events;
};

/// Stores the platform `name` with `playlists`, each with a root text item;
/// returns its id.
int64_t storePlatform(platformfixture::Store &store, const std::string &name,
                      const std::vector<ScheduledPlaylist> &playlists)
{
    auto platform = Platform::Create(store.ctx());
    platform->setName(name);
    for (const ScheduledPlaylist &p : playlists) {
        auto link = platform->getPlaylistAssocV()->Attach(store.newPlaylist({p.name, true, -1}));
        if (p.events.empty())
            continue;
        auto schedule = Schedule::Create(store.ctx());
        for (const Ev &e : p.events)
            schedule->getEventV()->Add(makeEvent(store.ctx(), e));
        link->getScheduleAssoc()->Attach(schedule, nullptr);
    }
    store.writer.task.saveNodeAndCommit(store.writer.connection.session, platform);
    return platform->id();
}

/// What the server holds for the playlist `playlist` of the platform `id`.
struct StoredSchedule {
    bool found = false;       ///< the platform links the playlist
    bool hasSchedule = false; ///< the link holds a schedule
    std::vector<Ev> events;   ///< by start date and start time
};

StoredSchedule storedSchedule(platformfixture::Store &store, int64_t id, const std::string &playlist)
{
    StoredSchedule out;
    auto platform = store.platform(id);
    if (!platform)
        return out;
    auto links = platform->getPlaylistAssocV();
    for (uint64_t i = 0; i < links->size(); ++i) {
        auto link = links->at(i);
        auto list = link->getPlaylist();
        if (!list || list->isNull() || list->getName() != playlist)
            continue;
        out.found = true;
        auto schedule = link->getSchedule();
        out.hasSchedule = schedule && !schedule->isNull();
        if (out.hasSchedule)
            out.events = sortedFields(schedule->getEventV());
    }
    return out;
}

/// Clicks the row of `view` that shows the object named `name`.
template <typename View>
void clickNamedRow(View *view, const std::string &name)
{
    const QModelIndex index = platformfixture::Page::rowNamed(view, name);
    ASSERT_TRUE(index.isValid()) << "no row " << name;
    click(view->viewport(), view->visualRect(index).center());
}

/// The row of the event table that shows the event starting on `from` at
/// `start`; -1 when none does.
int eventRow(EventTable *table, const IDate &from, const ITime &start)
{
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        QModelIndex index = table->model()->index(row, 0);
        if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model()))
            index = proxy->mapToSource(index);
        FwNodeView *view = table->nodeViewModel()->nodeViewOf(index);
        auto event = view ? Event::fromFwNode(view->node()) : nullptr;
        if (event && event->getStartDate() == from && event->getStartTime() == start)
            return row;
    }
    return -1;
}

/// A point inside `row` of the event table's viewport.
QPoint rowPoint(EventTable *table, int row)
{
    return table->visualRect(table->model()->index(row, 1)).center();
}

/// Clicks the row of the event starting on `from` at `start`.
void clickEvent(ScheduleDialog *dialog, const IDate &from, const ITime &start)
{
    EventTable *table = dialog->eventTable();
    const int row = eventRow(table, from, start);
    ASSERT_GE(row, 0) << "no row for " << from.toString("yyyy-MM-dd");
    click(table->viewport(), rowPoint(table, row));
    ASSERT_TRUE(dialog->selectedEvent()) << "a click on the row selects no event";
}

/// Types the date `ddMMyyyy` into `edit`: the day section clicked, the
/// digits typed (each full section moves on to the next), Tab.
void typeDate(QDateEdit *edit, const QString &digits)
{
    click(edit, QPoint(6, edit->height() / 2));
    QTest::keyClicks(edit, digits);
    QTest::keyClick(edit, Qt::Key_Tab);
}

/// Types `hhmm` into `edit`.
void typeTime(QTimeEdit *edit, const QString &digits)
{
    click(edit, QPoint(6, edit->height() / 2));
    QTest::keyClicks(edit, digits);
    QTest::keyClick(edit, Qt::Key_Tab);
}

/// Types `value` over the spin box's number.
void typeNumber(QSpinBox *spin, int value)
{
    click(spin, QPoint(6, spin->height() / 2));
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
    EXPECT_EQ(spin->value(), value);
}

/// Clicks the week-day boxes whose state differs from `mask`.
void tickWeekDays(EventDialog *dialog, int mask)
{
    for (int day = 0; day < 7; ++day) {
        QCheckBox *box = dialog->weekDayBox(day);
        if (box->isChecked() != bool(mask & (1 << day)))
            click(box, QPoint(8, box->height() / 2));
        EXPECT_EQ(box->isChecked(), bool(mask & (1 << day))) << day;
    }
}

/// The button `which` of a dialog's button box.
QPushButton *button(QDialogButtonBox *box, QDialogButtonBox::StandardButton which)
{
    return box->button(which);
}

/// A step that reads the message box in front into `title` and `text`,
/// keeps a checked screenshot `shot` and clicks its Ok.
Answers::Step readBox(QString *title, QString *text, const QString &shot)
{
    return on<QMessageBox>([=](QMessageBox *box) {
        *title = box->windowTitle();
        *text = box->text();
        person::shoot(box, shot, {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))},
                      testpaths::artifactDir());
        queuedClick(box->button(QMessageBox::Ok));
    });
}


/// `user`, once the in-process server is unbound: each test then binds it
/// on the rig's configuration.
const char *onFreshServer(const char *user)
{
    IApplication::cleanup();
    return user;
}

/// The signed-in admin's platform page over what `seed` stored, shown in a
/// main window with its tool bar.
struct ShownPage {
    explicit ShownPage(const std::function<void(platformfixture::Store &)> &seed)
        : page(onFreshServer("admin"), seed), host(page.page.get(), page.page->toolBar())
    {
    }
    PlatformCentral *central() const { return page.page.get(); }

    /// Clicks the platform `platform`, its playlist `playlist` and "Set
    /// Schedule"; `edit` works in the schedule dialog as it opens and
    /// closes it. Returns when the dialog and all it opened are closed.
    void editSchedule(const std::string &platform, const std::string &playlist,
                      const std::function<void(ScheduleDialog *, Answers &)> &edit)
    {
        clickNamedRow(central()->platformTable(), platform);
        clickNamedRow(central()->playlistList(), playlist);
        ASSERT_TRUE(person::waitFor([&] { return central()->scheduleAction()->isEnabled(); }, 5000));
        Answers answers;
        answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *dialog) { edit(dialog, answers); },
                                                                [](ScheduleDialog *dialog) {
                                                                    return dialog->windowHandle() &&
                                                                           dialog->windowHandle()->isExposed();
                                                                }));
        person::clickAction(central()->toolBar(), central()->scheduleAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }

    platformfixture::Page page;
    Host host;
};

/// Runs `work` on the event dialog that `open` (a click in the schedule
/// dialog) opens, and waits until it and what it opened are closed.
void onEventDialog(ScheduleDialog *schedule, Answers &answers, const std::function<void()> &open,
                   const std::function<void(EventDialog *)> &work)
{
    answers.then("the event dialog", on<EventDialog>([=](EventDialog *dialog) { work(dialog); },
                                                     [](EventDialog *dialog) {
                                                         return dialog->windowHandle() &&
                                                                dialog->windowHandle()->isExposed();
                                                     }));
    open();
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == schedule; }))
        << answers.pending();
}

const ITime k0800(8, 0);
const ITime k1700(17, 0, 59);

// An event stored as a daily one is opened from the table with Edit and made
// weekly on Monday and Wednesday every two weeks with other hours; a monthly
// one keeps its month rule with a new frequency; an edit cancelled in the
// event dialog changes nothing. The platform stays locked while the dialog
// is open; Save stores what was typed, the schedule of the platform's other
// playlist stays as it was, and the page shows the saved events.
TEST(ScheduleEditX, EventsEditedFromTheTableTakeTheirNewRepeatRules)
{
    const Ev daily{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, k1700, 1, 1, 0};
    const Ev monthly{IDate(2030, 1, 10), IDate(9999, 12, 31), ITime(9, 0), ITime(9, 59, 59), 3, 1, 0};
    const Ev other{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, k1700, 1, 1, 0};
    int64_t id = 0;
    ShownPage shown([&](platformfixture::Store &store) {
        id = storePlatform(store, "Edit rules", {{"Cafe loop", {other}}, {"Lobby loop", {daily, monthly}}});
    });
    shown.editSchedule("Edit rules", "Lobby loop", [&](ScheduleDialog *schedule, Answers &answers) {
        EXPECT_FALSE(shown.page.store.lock(id)) << "another user could lock the platform";
        EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 2);
        EXPECT_FALSE(schedule->editButton()->isEnabled());

        // The daily event, made weekly.
        clickEvent(schedule, daily.from, daily.start);
        EXPECT_TRUE(schedule->editButton()->isEnabled());
        onEventDialog(schedule, answers, [&] { click(schedule->editButton()); }, [](EventDialog *event) {
            EXPECT_EQ(event->repeatTypeCombo()->currentText(), QStringLiteral("Day"));
            EXPECT_FALSE(event->weekDaysGroup()->isVisible());
            chooseInCombo(event->repeatTypeCombo(), QStringLiteral("Week"));
            EXPECT_TRUE(event->weekDaysGroup()->isVisible());
            tickWeekDays(event, 0b0000101);
            typeNumber(event->repeatEverySpin(), 2);
            typeTime(event->startTimeEdit(), QStringLiteral("0730"));
            typeTime(event->endTimeEdit(), QStringLiteral("1215"));
            person::shoot(event, QStringLiteral("scheduleedit-weekly"),
                          {event->weekDaysGroup(), event->startTimeEdit(), event->repeatEverySpin()},
                          testpaths::artifactDir());
            queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
        });

        // The monthly event keeps its rule, every third month now.
        clickEvent(schedule, monthly.from, monthly.start);
        onEventDialog(schedule, answers, [&] { click(schedule->editButton()); }, [](EventDialog *event) {
            EXPECT_EQ(event->repeatTypeCombo()->currentText(), QStringLiteral("Month"));
            EXPECT_FALSE(event->weekDaysGroup()->isVisible());
            typeNumber(event->repeatEverySpin(), 3);
            queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
        });

        // An edit of the weekly event cancelled: nothing changes.
        clickEvent(schedule, daily.from, ITime(7, 30));
        onEventDialog(schedule, answers, [&] { click(schedule->editButton()); }, [](EventDialog *event) {
            EXPECT_EQ(event->repeatTypeCombo()->currentText(), QStringLiteral("Week"));
            EXPECT_EQ(event->startTimeEdit()->time(), QTime(7, 30));
            EXPECT_EQ(event->endTimeEdit()->time(), QTime(12, 15));
            chooseInCombo(event->repeatTypeCombo(), QStringLiteral("Day"));
            typeTime(event->endTimeEdit(), QStringLiteral("2300"));
            queuedClick(button(event->buttonBox(), QDialogButtonBox::Cancel));
        });
        person::shoot(schedule, QStringLiteral("scheduleedit-edited"), {schedule->eventTable()},
                      testpaths::artifactDir());
        queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Save));
    });

    const StoredSchedule stored = storedSchedule(shown.page.store, id, "Lobby loop");
    ASSERT_TRUE(stored.hasSchedule);
    Ev weekly = daily;
    weekly.start = ITime(7, 30);
    weekly.end = ITime(12, 15, 59);
    weekly.type = 2;
    weekly.every = 2;
    weekly.days = 0b0000101;
    Ev everyThird = monthly;
    everyThird.every = 3;
    EXPECT_EQ(stored.events, (std::vector<Ev>{everyThird, weekly}));
    EXPECT_EQ(storedSchedule(shown.page.store, id, "Cafe loop").events, std::vector<Ev>{other});
    EXPECT_TRUE(shown.page.store.lock(id)) << "the platform stays locked";
    shown.page.store.unlock(id);

    // The page lists the saved events of both playlists and tints the two
    // of the playlist still selected; a click beside the playlists selects
    // none and takes the tint away.
    PlatformCentral *central = shown.central();
    ScheduleTable *events = central->scheduleTable();
    EXPECT_EQ(sortedFields(events->events()), (std::vector<Ev>{everyThird, weekly, other}));
    const auto tinted = [&](const QString &shot) {
        const QImage image = person::shoot(shown.host.window(), shot, {events, central->playlistList()},
                                           testpaths::artifactDir());
        const QRect area = xshot::placeIn(events->viewport(), shown.host.window(), image.devicePixelRatio());
        const int rows = xshot::countPixels(image, area, [](QColor c) { return c == ScheduleTable::selectedTint(); });
        return double(rows) / (events->rowHeight(0) * events->viewport()->width() * image.devicePixelRatio() *
                               image.devicePixelRatio());
    };
    const double rows = tinted(QStringLiteral("scheduleedit-page-tinted"));
    EXPECT_GT(rows, 1.5);
    EXPECT_LT(rows, 2.1);
    QWidget *list = central->playlistList()->viewport();
    click(list, QPoint(list->width() - 10, list->height() - 10));
    EXPECT_FALSE(central->scheduleAction()->isEnabled());
    EXPECT_EQ(tinted(QStringLiteral("scheduleedit-page-untinted")), 0.0);
}

// While another user holds the platform, "Set Schedule" only warns. Then
// an event deleted from the table goes at once; Cancel stores nothing and
// releases the lock; deleted again and saved, the schedule holds the
// others and the server no longer holds the event.
TEST(ScheduleEditX, AnEventDeletedFromTheTableIsGoneOnceSaved)
{
    const Ev morning{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, ITime(11, 59, 59), 1, 1, 0};
    const Ev afternoon{IDate(2030, 3, 1), IDate(2030, 3, 31), ITime(12, 0), k1700, 1, 1, 0};
    const Ev weekend{IDate(2030, 4, 6), IDate(2030, 6, 30), ITime(10, 0), ITime(14, 0, 59), 2, 1, 0b1100000};
    int64_t id = 0;
    ShownPage shown([&](platformfixture::Store &store) {
        id = storePlatform(store, "Delete events", {{"Cafe loop", {weekend, afternoon, morning}}});
    });
    const size_t before = shown.page.store.count<EventV>("Event");

    ASSERT_TRUE(shown.page.store.lock(id));
    {
        QString title, text;
        Answers answers;
        answers.then("the warning", readBox(&title, &text, QStringLiteral("scheduleedit-platform-locked")));
        clickNamedRow(shown.central()->platformTable(), "Delete events");
        clickNamedRow(shown.central()->playlistList(), "Cafe loop");
        person::clickAction(shown.central()->toolBar(), shown.central()->scheduleAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
        EXPECT_EQ(title, QStringLiteral("Warning"));
        EXPECT_EQ(text, QStringLiteral("Platform schedule is currently being edited by a different user."));
    }
    shown.page.store.unlock(id);

    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        shown.editSchedule("Delete events", "Cafe loop", [&](ScheduleDialog *schedule, Answers &) {
            EventTable *table = schedule->eventTable();
            ASSERT_EQ(table->model()->rowCount(), 3);
            clickEvent(schedule, afternoon.from, afternoon.start);
            click(schedule->deleteButton());
            EXPECT_EQ(table->model()->rowCount(), 2);
            EXPECT_EQ(eventRow(table, afternoon.from, afternoon.start), -1);
            EXPECT_FALSE(schedule->selectedEvent());
            EXPECT_FALSE(schedule->deleteButton()->isEnabled());
            EXPECT_FALSE(schedule->editButton()->isEnabled());
            EXPECT_FALSE(schedule->exceptionButton()->isEnabled());
            EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
            person::shoot(schedule, QStringLiteral("scheduleedit-deleted"), {table, schedule->newButton()},
                          testpaths::artifactDir());
            queuedClick(button(schedule->buttonBox(), save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel));
        });
        const std::vector<Ev> kept =
            save ? std::vector<Ev>{morning, weekend} : std::vector<Ev>{morning, afternoon, weekend};
        EXPECT_EQ(storedSchedule(shown.page.store, id, "Cafe loop").events, kept);
        EXPECT_EQ(shown.page.store.count<EventV>("Event"), before - (save ? 1 : 0)) << "the deleted event is left";
        // The page lists what the server holds; the platform is free for
        // the next edit.
        EXPECT_EQ(sortedFields(shown.central()->scheduleTable()->events()), kept);
        EXPECT_TRUE(shown.page.store.lock(id));
        shown.page.store.unlock(id);
    }
}

/// Cuts the days typed as `first` and `last` (ddMMyyyy) out of the event
/// starting on `from` at `start` with the exception operation.
void cutOut(ScheduleDialog *schedule, Answers &answers, const Ev &event, const QString &first, const QString &last)
{
    clickEvent(schedule, event.from, event.start);
    onEventDialog(schedule, answers, [&] { click(schedule->exceptionButton()); }, [=](EventDialog *range) {
        typeDate(range->startDateEdit(), first);
        typeDate(range->endDateEdit(), last);
        queuedClick(button(range->buttonBox(), QDialogButtonBox::Ok));
    });
}

// The exception operation as a person uses it: a range typed the wrong way
// round is refused and the dialog stays; ranges inside a daily and an
// every-other-day series and a series on the 31st of each month split them,
// each rest starting on its first occurrence after the range; a range over
// a weekly series' first week moves its start; a range over a whole series removes it; a range beyond
// a series and a cancelled exception change nothing. Save stores the cut
// series.
TEST(ScheduleEditX, TheExceptionCutsDaysOutOfTheSelectedSeries)
{
    const Ev daily{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, k1700, 1, 1, 0};
    const Ev everyOther{IDate(2030, 5, 1), IDate(2030, 5, 31), ITime(9, 0), ITime(10, 0, 59), 1, 2, 0};
    const Ev weekly{IDate(2030, 7, 1), IDate(2030, 7, 31), ITime(10, 0), ITime(11, 0, 59), 2, 1, 0b0010001};
    const Ev shortOne{IDate(2030, 9, 2), IDate(2030, 9, 6), ITime(6, 0), ITime(6, 30, 59), 1, 1, 0};
    // On the 31st of each month that has one.
    const Ev monthEnd{IDate(2031, 1, 31), IDate(2031, 12, 31), ITime(18, 0), ITime(18, 30, 59), 3, 1, 0};
    int64_t id = 0;
    ShownPage shown([&](platformfixture::Store &store) {
        id = storePlatform(store, "Exceptions", {{"Hall loop", {daily, everyOther, weekly, shortOne, monthEnd}}});
    });
    shown.editSchedule("Exceptions", "Hall loop", [&](ScheduleDialog *schedule, Answers &answers) {
        // 12.03 to 10.03 is refused; the dialog stays for 10.03 to 12.03.
        clickEvent(schedule, daily.from, daily.start);
        QString title, text;
        answers.then("the range dialog", on<EventDialog>([](EventDialog *range) {
                         EXPECT_EQ(range->startTimeEdit(), nullptr);
                         EXPECT_EQ(range->repeatTypeCombo(), nullptr);
                         // The end follows the start typed.
                         typeDate(range->startDateEdit(), QStringLiteral("12032030"));
                         EXPECT_EQ(range->endDateEdit()->date(), QDate(2030, 3, 12));
                         typeDate(range->endDateEdit(), QStringLiteral("10032030"));
                         person::shoot(range, QStringLiteral("scheduleedit-range"),
                                       {range->startDateEdit(), range->endDateEdit()}, testpaths::artifactDir());
                         queuedClick(button(range->buttonBox(), QDialogButtonBox::Ok));
                     }));
        answers.then("the refusal", readBox(&title, &text, QStringLiteral("scheduleedit-range-refused")));
        answers.then("the range dialog again", on<EventDialog>([](EventDialog *range) {
                         EXPECT_EQ(range->startDateEdit()->date(), QDate(2030, 3, 12));
                         EXPECT_EQ(range->endDateEdit()->date(), QDate(2030, 3, 10));
                         typeDate(range->startDateEdit(), QStringLiteral("10032030"));
                         typeDate(range->endDateEdit(), QStringLiteral("12032030"));
                         queuedClick(button(range->buttonBox(), QDialogButtonBox::Ok));
                     }));
        click(schedule->exceptionButton());
        EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == schedule; }))
            << answers.pending();
        EXPECT_EQ(title, QStringLiteral("Time validity"));
        EXPECT_EQ(text, QStringLiteral("Start date > end date"));
        EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 6);

        cutOut(schedule, answers, everyOther, QStringLiteral("10052030"), QStringLiteral("12052030"));
        cutOut(schedule, answers, weekly, QStringLiteral("01072030"), QStringLiteral("07072030"));
        // February has no 31st: the rest starts on 31 March.
        cutOut(schedule, answers, monthEnd, QStringLiteral("01022031"), QStringLiteral("05022031"));
        cutOut(schedule, answers, shortOne, QStringLiteral("01092030"), QStringLiteral("30092030"));
        EXPECT_EQ(eventRow(schedule->eventTable(), shortOne.from, shortOne.start), -1);
        EXPECT_FALSE(schedule->selectedEvent());
        EXPECT_FALSE(schedule->editButton()->isEnabled());
        EXPECT_FALSE(schedule->deleteButton()->isEnabled());
        EXPECT_FALSE(schedule->exceptionButton()->isEnabled());
        // Beyond the series' end, and a cancelled exception: no change.
        Ev rest = daily;
        rest.from = IDate(2030, 3, 13);
        cutOut(schedule, answers, rest, QStringLiteral("01042030"), QStringLiteral("02042030"));
        clickEvent(schedule, rest.from, rest.start);
        onEventDialog(schedule, answers, [&] { click(schedule->exceptionButton()); }, [](EventDialog *range) {
            typeDate(range->startDateEdit(), QStringLiteral("14032030"));
            queuedClick(button(range->buttonBox(), QDialogButtonBox::Cancel));
        });
        EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 7);
        person::shoot(schedule, QStringLiteral("scheduleedit-cut"), {schedule->eventTable()},
                      testpaths::artifactDir());
        queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Save));
    });

    auto part = [](Ev e, IDate from, IDate to) {
        e.from = from;
        e.to = to;
        return e;
    };
    EXPECT_EQ(storedSchedule(shown.page.store, id, "Hall loop").events,
              (std::vector<Ev>{part(daily, IDate(2030, 3, 1), IDate(2030, 3, 9)),
                               part(daily, IDate(2030, 3, 13), IDate(2030, 3, 31)),
                               part(everyOther, IDate(2030, 5, 1), IDate(2030, 5, 9)),
                               part(everyOther, IDate(2030, 5, 13), IDate(2030, 5, 31)),
                               part(weekly, IDate(2030, 7, 8), IDate(2030, 7, 31)),
                               part(monthEnd, IDate(2031, 1, 31), IDate(2031, 1, 31)),
                               part(monthEnd, IDate(2031, 3, 31), IDate(2031, 12, 31))}));
}

/// Types the moment `ddMMyyyy` `hhmm` into the test area, clicks "Test start
/// end" and returns the text of the box that answers.
QString testMoment(ScheduleDialog *schedule, Answers &answers, const QString &date, const QString &time,
                   const QString &shot = QString())
{
    typeDate(schedule->testDateEdit(), date);
    typeTime(schedule->testTimeEdit(), time);
    QString title, text;
    answers.then("the result", on<QMessageBox>([&](QMessageBox *box) {
                     title = box->windowTitle();
                     text = box->text();
                     if (!shot.isEmpty())
                         person::shoot(box, shot, {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))},
                                       testpaths::artifactDir());
                     queuedClick(box->button(QMessageBox::Ok));
                 }));
    click(schedule->testButton());
    EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == schedule; }))
        << answers.pending();
    EXPECT_EQ(title, QStringLiteral("Result"));
    return text;
}

// Moments typed into the test area answer what the events say: on within
// two daily windows joined over their one-second gap, off after them until
// the next morning, off in the off week of an every-other-week event, on
// for good under an everyday event until the last day, and never on again
// once that event is deleted. The deletion is cancelled: nothing stored
// changes. A schedule without events offers no test until it has one.
TEST(ScheduleEditX, TheTestAreaAnswersWhatTheEventsSay)
{
    const Ev morning{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, ITime(11, 59, 59), 1, 1, 0};
    const Ev afternoon{IDate(2030, 3, 1), IDate(2030, 3, 31), ITime(12, 0), k1700, 1, 1, 0};
    // From Wednesday 1 May 2030, Monday and Wednesday every other week.
    const Ev fortnightly{IDate(2030, 5, 1), IDate(2030, 5, 31), ITime(9, 0), ITime(10, 0, 59), 2, 2, 0b0000101};
    const Ev always{IDate(2031, 1, 1), IDate(9999, 12, 31), ITime(0, 0), ITime(23, 59, 59), 1, 1, 0};
    int64_t id = 0;
    ShownPage shown([&](platformfixture::Store &store) {
        id = storePlatform(store, "Tests", {{"Hall loop", {always, fortnightly, afternoon, morning}},
                                            {"Empty loop", {}}});
    });
    shown.editSchedule("Tests", "Hall loop", [&](ScheduleDialog *schedule, Answers &answers) {
        EXPECT_TRUE(schedule->testButton()->isEnabled());
        EXPECT_EQ(testMoment(schedule, answers, "10032030", "1000", "scheduleedit-test-on"),
                  "\nScheduled object is On, next power off time: 2030-03-10 17:00:59.000");
        EXPECT_EQ(testMoment(schedule, answers, "10032030", "1730"),
                  "\nScheduled object is Off, next power On time: 2030-03-11 08:00:00.000");
        EXPECT_EQ(testMoment(schedule, answers, "06052030", "0930"),
                  "\nScheduled object is Off, next power On time: 2030-05-13 09:00:00.000");
        EXPECT_EQ(testMoment(schedule, answers, "13052030", "0930"),
                  "\nScheduled object is On, next power off time: 2030-05-13 10:00:59.000");
        EXPECT_EQ(testMoment(schedule, answers, "01062031", "1200"),
                  "\nScheduled object is On and will never get Off");
        clickEvent(schedule, always.from, always.start);
        click(schedule->deleteButton());
        EXPECT_EQ(testMoment(schedule, answers, "01062031", "1200", "scheduleedit-test-never"),
                  "\nScheduled object is Off and will never get On");
        queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Cancel));
    });
    EXPECT_EQ(storedSchedule(shown.page.store, id, "Hall loop").events,
              (std::vector<Ev>{morning, afternoon, fortnightly, always}));

    // No events: no test, until one is added; none after it is deleted.
    shown.editSchedule("Tests", "Empty loop", [&](ScheduleDialog *schedule, Answers &answers) {
        const auto testable = [schedule](bool on) {
            EXPECT_EQ(schedule->testButton()->isEnabled(), on);
            EXPECT_EQ(schedule->testDateEdit()->isEnabled(), on);
            EXPECT_EQ(schedule->testTimeEdit()->isEnabled(), on);
        };
        testable(false);
        onEventDialog(schedule, answers, [&] { click(schedule->newButton()); }, [](EventDialog *event) {
            typeTime(event->startTimeEdit(), QStringLiteral("0900"));
            typeTime(event->endTimeEdit(), QStringLiteral("0900"));
            queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
        });
        testable(true);
        ASSERT_TRUE(schedule->selectedEvent()) << "the new event's row is not selected";
        EXPECT_EQ(schedule->selectedEvent()->getEndTime(), ITime(9, 0, 59));
        click(schedule->deleteButton());
        testable(false);
        person::shoot(schedule, QStringLiteral("scheduleedit-empty"), {schedule->eventTable()},
                      testpaths::artifactDir());
        queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Cancel));
    });
    const StoredSchedule empty = storedSchedule(shown.page.store, id, "Empty loop");
    EXPECT_TRUE(empty.found);
    EXPECT_FALSE(empty.hasSchedule) << "a cancelled dialog stored the schedule it was given";
}

/// The point of the device table's row that shows the device `name` (its
/// name column); a null point when none does.
QPoint deviceRowPoint(DeviceTable &table, const std::string &name)
{
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        const QModelIndex index = table.model()->index(row, 4);
        if (index.data().toString().toStdString() == name)
            return table.visualRect(index).center();
    }
    ADD_FAILURE() << "no row " << name;
    return QPoint();
}

/// Presses the right button at `at` in `widget`, which opens its menu; the
/// returned step lets the button go over the menu, as a person's hand does,
/// and clicks the entry `text`.
Answers::Step menuFromRightPress(QWidget *widget, QPoint at, const QString &text)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    const Answers::Step choose = person::menuEntry(text);
    QTimer::singleShot(0, widget, [window, inWindow] {
        QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, inWindow);
    });
    return [=](QWidget *front) {
        if (!qobject_cast<QMenu *>(front))
            return false;
        QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, inWindow);
        return choose(front);
    };
}

/// The power schedule the server holds for the device `id`.
struct StoredPower {
    bool found = false;
    bool hasSchedule = false;
    std::vector<Ev> events;
    IDateTime stamp;
    int64_t deviceGroup = 0;
    std::vector<int64_t> scheduleGroups; ///< of the schedule, then of each event
};

StoredPower storedPower(playerwriter::Writer &writer, int64_t id)
{
    StoredPower out;
    auto device = devicefixture::storedDevice(writer, id, "{PowerOnOff{Event}}");
    if (!device)
        return out;
    out.found = true;
    out.stamp = device->getPowerOnOffTS();
    out.deviceGroup = device->groupOwnerId();
    auto schedule = device->getPowerOnOff();
    out.hasSchedule = schedule && !schedule->isNull();
    if (!out.hasSchedule)
        return out;
    out.events = sortedFields(schedule->getEventV());
    out.scheduleGroups.push_back(schedule->groupOwnerId());
    for (uint64_t i = 0; i < schedule->getEventV()->size(); ++i)
        out.scheduleGroups.push_back(schedule->getEventV()->at(i)->groupOwnerId());
    return out;
}

// The power schedule of a device, reached from the device page: with two
// devices selected, or one that another user holds, the page only warns;
// from the tool bar a new weekday event is typed in, through each refusal
// of the event dialog, and saved with a fresh time stamp in the device's
// group; from the row's menu it is edited, a new event cancelled and the
// whole dialog cancelled, which stores nothing and frees the device; a
// device without a schedule keeps none when its dialog is cancelled.
TEST(ScheduleEditX, ADevicesPowerScheduleIsEditedFromTheDevicePage)
{
    IApplication::cleanup();
    static int run = 0;
    const std::string one = "power-" + std::to_string(++run) + "a";
    const std::string two = "power-" + std::to_string(run) + "b";
    // The devices belong to the editors' group; the admin edits them.
    playerwriter::Writer players;
    const int64_t editors = [] {
        rig::Connection editor = rig::signIn("editor");
        const int64_t group = editor.session->user()->ownerGroup(0)->id();
        rig::signOut(editor);
        return group;
    }();
    auto devices = DeviceV::Create(players.connection.serviceCtx);
    for (const std::string &name : {one, two}) {
        auto device = Device::Create(players.connection.serviceCtx);
        device->setKey("key-" + name);
        device->setName(name);
        device->setGroupOwnerId(editors);
        devices->Add(device);
    }
    players.task.saveNodeAndCommit(players.connection.session, devices);
    const int64_t id = devices->at(0)->id();
    rig::ClientSignIn admin("admin");
    DeviceTable table;
    table.load();
    table.poller()->setPeriod(std::chrono::hours(1));
    Host host(&table, table.toolBar());
    QWidget *window = host.window();

    // Two devices selected: a warning, nothing opened.
    click(table.viewport(), deviceRowPoint(table, one));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier,
                      table.viewport()->mapTo(window, deviceRowPoint(table, two)));
    ASSERT_EQ(table.selectedNodeViews().size(), 2u);
    {
        Answers answers;
        QString title, text;
        answers.then("the warning", readBox(&title, &text, QStringLiteral("scheduleedit-power-two")));
        person::clickAction(table.toolBar(), table.powerOnOffAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
        EXPECT_EQ(title, QStringLiteral("Warning"));
        EXPECT_EQ(text, QStringLiteral("Please select just one device"));
    }
    EXPECT_FALSE(storedPower(players, id).hasSchedule);

    // One device, held by another user: a warning, nothing opened.
    click(table.viewport(), deviceRowPoint(table, one));
    ASSERT_EQ(table.selectedNodeViews().size(), 1u);
    ASSERT_TRUE(players.task.lockObject(players.connection.session, id, LockWrite));
    {
        Answers answers;
        QString title, text;
        answers.then("the warning", readBox(&title, &text, QStringLiteral("scheduleedit-power-locked")));
        person::clickAction(table.toolBar(), table.powerOnOffAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
        EXPECT_EQ(title, QStringLiteral("Warning"));
        EXPECT_EQ(text, QStringLiteral("Power On Off is currently being edited by a different user."));
    }
    players.task.unlockObject(players.connection.session, id);

    // From the tool bar: a new event through the refusals.
    const IDateTime before = IDateTime::now();
    std::vector<std::pair<QString, QString>> refusals(3);
    {
        Answers answers;
        answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *schedule) {
            EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 0);
            EXPECT_FALSE(schedule->testButton()->isEnabled());
            answers.then("the new event", on<EventDialog>([](EventDialog *event) {
                chooseInCombo(event->repeatTypeCombo(), QStringLiteral("Week"));
                typeTime(event->startTimeEdit(), QStringLiteral("0600"));
                typeTime(event->endTimeEdit(), QStringLiteral("2159"));
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            }));
            answers.then("no week day", readBox(&refusals[0].first, &refusals[0].second,
                                                QStringLiteral("scheduleedit-refused-weekday")));
            answers.then("the new event again", on<EventDialog>([](EventDialog *event) {
                tickWeekDays(event, 0b0011111);
                typeTime(event->endTimeEdit(), QStringLiteral("0559"));
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            }));
            answers.then("the end before the start",
                         readBox(&refusals[1].first, &refusals[1].second, QStringLiteral("scheduleedit-refused-time")));
            answers.then("the new event once more", on<EventDialog>([](EventDialog *event) {
                typeTime(event->endTimeEdit(), QStringLiteral("2159"));
                typeDate(event->startDateEdit(), QStringLiteral("01022031"));
                click(event->findChild<QPushButton *>(QStringLiteral("endDateNow")));
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            }));
            answers.then("the end date before the start",
                         readBox(&refusals[2].first, &refusals[2].second, QStringLiteral("scheduleedit-refused-date")));
            answers.then("the new event at last", on<EventDialog>([](EventDialog *event) {
                click(event->findChild<QPushButton *>(QStringLiteral("endDateMax")));
                EXPECT_EQ(event->endDateEdit()->date(), QDate(9999, 12, 31));
                person::shoot(event, QStringLiteral("scheduleedit-power-event"),
                              {event->weekDaysGroup(), event->endDateEdit()}, testpaths::artifactDir());
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            }));
            click(schedule->newButton());
            EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == schedule; }))
                << answers.pending();
            EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 1);
            EXPECT_TRUE(schedule->testButton()->isEnabled());
            person::shoot(schedule, QStringLiteral("scheduleedit-power"), {schedule->eventTable()},
                          testpaths::artifactDir());
            queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Save));
        }));
        person::clickAction(table.toolBar(), table.powerOnOffAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }
    using Refusal = std::pair<QString, QString>;
    EXPECT_EQ(refusals, (std::vector<Refusal>{{"Week day", "At least one week day should be checked"},
                                              {"Time validity", "Start time > end time"},
                                              {"Time validity", "Start date > end date"}}));
    const Ev weekdays{IDate(2031, 2, 1), IDate(9999, 12, 31), ITime(6, 0), ITime(21, 59, 59), 2, 1, 0b0011111};
    StoredPower stored = storedPower(players, id);
    ASSERT_TRUE(stored.hasSchedule);
    EXPECT_EQ(stored.events, std::vector<Ev>{weekdays});
    EXPECT_TRUE(stored.stamp.isValid() && stored.stamp >= before.addSeconds(-1)) << stored.stamp.toString();
    // The schedule and its event belong to the device's group, not to the
    // editing user's.
    ASSERT_EQ(stored.deviceGroup, editors);
    ASSERT_NE(editors, admin.context().ownerGroupId());
    EXPECT_EQ(stored.scheduleGroups, std::vector<int64_t>(2, editors));

    // From the row's menu: an edit, a new event cancelled, the dialog
    // cancelled.
    {
        Answers answers;
        answers.then("the menu", menuFromRightPress(table.viewport(), deviceRowPoint(table, one),
                                                    QStringLiteral("Power On/Off...")));
        answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *schedule) {
            ASSERT_EQ(schedule->eventTable()->model()->rowCount(), 1);
            clickEvent(schedule, weekdays.from, weekdays.start);
            onEventDialog(schedule, answers, [&] { click(schedule->editButton()); }, [](EventDialog *event) {
                EXPECT_EQ(event->endTimeEdit()->time(), QTime(21, 59));
                typeTime(event->endTimeEdit(), QStringLiteral("2000"));
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            });
            EXPECT_EQ(schedule->selectedEvent()->getEndTime(), ITime(20, 0, 59));
            onEventDialog(schedule, answers, [&] { click(schedule->newButton()); }, [](EventDialog *event) {
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Cancel));
            });
            EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 1);
            queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Cancel));
        }));
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }
    const StoredPower after = storedPower(players, id);
    EXPECT_EQ(after.events, std::vector<Ev>{weekdays});
    EXPECT_EQ(after.stamp, stored.stamp);
    EXPECT_TRUE(players.task.lockObject(players.connection.session, id, LockWrite)) << "the device stays locked";
    players.task.unlockObject(players.connection.session, id);

    // A device without a power schedule: an event added, the dialog
    // cancelled; the schedule made for it is not stored.
    const int64_t otherId = devices->at(1)->id();
    click(table.viewport(), deviceRowPoint(table, two));
    {
        Answers answers;
        answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *schedule) {
            onEventDialog(schedule, answers, [&] { click(schedule->newButton()); }, [](EventDialog *event) {
                queuedClick(button(event->buttonBox(), QDialogButtonBox::Ok));
            });
            EXPECT_EQ(schedule->eventTable()->model()->rowCount(), 1);
            queuedClick(button(schedule->buttonBox(), QDialogButtonBox::Cancel));
        }));
        person::clickAction(table.toolBar(), table.powerOnOffAction());
        EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget(); })) << answers.pending();
    }
    const StoredPower untouched = storedPower(players, otherId);
    EXPECT_TRUE(untouched.found);
    EXPECT_FALSE(untouched.hasSchedule);
    EXPECT_FALSE(untouched.stamp.isValid()) << untouched.stamp.toString();
    EXPECT_TRUE(players.task.lockObject(players.connection.session, otherId, LockWrite)) << "the device stays locked";
    players.task.unlockObject(players.connection.session, otherId);
}

} // namespace

// A playlist picked on one platform is no choice on the next: the person
// picks "Shared loop" on "Lobby", then clicks "Cafe", which runs the same
// playlist on a schedule of its own. Nothing is picked in Cafe's list, so
// "Set Schedule" and "Remove Playlist" are off, and a click on "Remove
// Playlist" leaves Cafe's playlist and its schedule on the server.
TEST(ScheduleEditX, APlaylistPickedOnOnePlatformIsNotActedOnOnTheNext)
{
    const Ev daily{IDate(2030, 3, 1), IDate(2030, 3, 31), k0800, k1700, 1, 1, 0};
    const Ev weekly{IDate(2030, 3, 4), IDate(2030, 6, 30), ITime(9, 0), ITime(11, 0, 59), 2, 1, 0b0011111};
    int64_t cafe = 0;
    ShownPage shown([&](platformfixture::Store &store) {
        const int64_t lobby = storePlatform(store, "Lobby", {{"Shared loop", {daily}}});
        auto shared = store.platform(lobby)->getPlaylistAssocV()->at(0)->getPlaylist();
        auto platform = Platform::Create(store.ctx());
        platform->setName("Cafe");
        auto schedule = Schedule::Create(store.ctx());
        schedule->getEventV()->Add(makeEvent(store.ctx(), weekly));
        platform->getPlaylistAssocV()->Attach(shared)->getScheduleAssoc()->Attach(schedule, nullptr);
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, platform);
        cafe = platform->id();
    });
    PlatformCentral *central = shown.central();
    QAction *remove = central->removePlaylistAction();
    clickNamedRow(central->platformTable(), "Lobby");
    clickNamedRow(central->playlistList(), "Shared loop");
    ASSERT_TRUE(person::waitFor([&] { return remove->isEnabled(); }, 5000));
    clickNamedRow(central->platformTable(), "Cafe");
    ASSERT_TRUE(person::waitFor([&] { return central->playlistList()->model()->rowCount() == 1; }, 5000));
    EXPECT_TRUE(central->playlistList()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(remove->isEnabled()) << "Remove Playlist acts on a playlist picked on another platform";
    EXPECT_FALSE(central->scheduleAction()->isEnabled());
    person::shoot(shown.host.window(), QStringLiteral("scheduleedit-switched"),
                  {central->platformTable(), central->playlistList()}, testpaths::artifactDir());
    person::clickAction(central->toolBar(), remove);
    QCoreApplication::processEvents();
    const StoredSchedule stored = storedSchedule(shown.page.store, cafe, "Shared loop");
    EXPECT_TRUE(stored.found) << "the playlist was taken off Cafe";
    EXPECT_EQ(stored.events, std::vector<Ev>{weekly});
}
