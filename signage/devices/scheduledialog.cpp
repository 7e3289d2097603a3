/*
 * Edits the events of one schedule, tells for a chosen moment whether the schedule is on or off,
 * and offers a small second dialog that asks for a date and time. The buttons change the schedule
 * passed in at once, and nothing here takes the changes back on Cancel, so the caller must pass a
 * schedule it can discard. The slots act on the selected event, which nodeViewSelected() sets from
 * the table's signal or from selectEvent(). After a change the rows are sorted again, a remaining
 * event is selected again, and the test controls are updated when the number of events may have
 * changed.
 */
#include "devices/scheduledialog.h"
#include "shell/errortext.h"

#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/scheduleevaluator.h"
#include "devices/schedulerules.h"
#include "shell/sectionselect.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

#include "Event.h"
#include "Schedule.h"

#include "tessary/view/inodeview.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Combined with the dialog's own flags, so that the window stays a dialog but can also be
// minimized and maximized.
constexpr Qt::WindowFlags kExtraFlags =
    Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

QDateEdit *newDateEdit(QWidget *parent)
{
    auto *edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The same last day that newEvent() uses as an open end and resultText() treats as the end of
    // time.
    edit->setMaximumDate(QDate(9999, 12, 31));
    selectSectionOnClick(edit);
    return edit;
}

QTimeEdit *newTimeEdit(QWidget *parent)
{
    auto *edit = new QTimeEdit(QTime::currentTime(), parent);
    edit->setDisplayFormat(QStringLiteral("hh:mm"));
    selectSectionOnClick(edit);
    return edit;
}

// Milliseconds are set to zero. Seconds are taken over from the time value, although the edits
// display only hours and minutes.
IDateTime momentOf(const QDate &date, const QTime &time)
{
    return IDateTime(IDate(date.year(), date.month(), date.day()),
                     ITime(time.hour(), time.minute(), time.second(), 0));
}

} // namespace

ScheduleDialog::ScheduleDialog(std::shared_ptr<Schedule> schedule, QWidget *parent)
    : QDialog(parent), m_schedule(std::move(schedule)), m_evaluator(std::make_unique<ScheduleEvaluator>())
{
    setWindowFlags(windowFlags() | kExtraFlags);
    setWindowTitle(tr("Schedule Dialog"));

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    m_newButton = new QPushButton(tr("New"), this);
    m_editButton = new QPushButton(tr("Edit"), this);
    m_deleteButton = new QPushButton(tr("Delete"), this);
    m_exceptionButton = new QPushButton(tr("Exception"), this);
    for (QPushButton *button : {m_newButton, m_editButton, m_deleteButton, m_exceptionButton})
        buttonRow->addWidget(button);
    connect(m_newButton, &QPushButton::clicked, this, &ScheduleDialog::newEvent);
    connect(m_editButton, &QPushButton::clicked, this, &ScheduleDialog::editEvent);
    connect(m_deleteButton, &QPushButton::clicked, this, &ScheduleDialog::deleteEvent);
    connect(m_exceptionButton, &QPushButton::clicked, this, &ScheduleDialog::exceptionEvent);
    m_editButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_exceptionButton->setEnabled(false);

    auto *testRow = new QHBoxLayout;
    testRow->addWidget(new QLabel(tr("Calculate On/Off time regarding to the following point in time:"), this));
    m_testDate = newDateEdit(this);
    m_testTime = newTimeEdit(this);
    m_testButton = new QPushButton(tr("Test start end"), this);
    testRow->addWidget(m_testDate);
    testRow->addWidget(m_testTime);
    testRow->addWidget(m_testButton);
    connect(m_testButton, &QPushButton::clicked, this, &ScheduleDialog::testStartEndTime);

    m_table = new EventTable(this);
    // The table gets the schedule's own event list, not a list built for the dialog. The signal is
    // connected after the fill, so the dialog starts with no selected event and the three buttons
    // disabled.
    m_table->setEvents(m_schedule->getEventV());
    connect(m_table, &EventTable::nodeViewSelected, this, &ScheduleDialog::nodeViewSelected);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Save)->setText(tr("Save"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ScheduleDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ScheduleDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttonRow);
    layout->addLayout(testRow);
    layout->addWidget(m_table);
    layout->addWidget(m_buttons);
    updateTestControls();
    m_evaluator->setSchedule(m_schedule);
    resize(700, 500);
}

ScheduleDialog::~ScheduleDialog() = default;

// The minimum date is a marker, not a moment: as off time it means that the schedule is off now,
// and as on time that no further start follows. Any other off time means that the schedule is on
// now.
QString ScheduleDialog::resultText(const IDateTime &offTime, const IDateTime &onTime)
{
    auto format = [](const IDateTime &t) { return QString::fromStdString(t.toString(IDateTime::localFormat)); };
    if (offTime == IDateTime::minDateTime()) {
        QString text = tr("\nScheduled object is Off");
        if (onTime == IDateTime::minDateTime())
            return text + tr(" and will never get On");
        return text + tr(", next power On time: ") + format(onTime);
    }
    QString text = tr("\nScheduled object is On");
    // The latest moment the event dialog offers, in local time, so that the
    // text holds in every time zone.
    const IDateTime latest(IDate(9999, 12, 31), ITime(23, 59, 59, 999));
    // Event end times carry no milliseconds, so 999 are added before comparing: an off time of
    // 31.12.9999 23:59:59.000 becomes 23:59:59.999 and counts as no end, while one a day earlier
    // is shown as a date.
    if (offTime.addMilliseconds(999) == latest)
        return text + tr(" and will never get Off");
    return text + tr(", next power off time: ") + format(offTime);
}

// Orders the rows by start date, then by start time. Rows can move while the selection stays where
// it was, so callers that keep an event selected must select it again afterwards.
void ScheduleDialog::resort()
{
    if (auto view = m_table->eventNodeView())
        view->sortByTerms("startDate, startTime");
}

void ScheduleDialog::selectEvent(const std::shared_ptr<Event> &event)
{
    if (!event)
        return;
    // Selecting in code clears the selection first, which the table reports
    // as no selection; the row chosen here is then told to the dialog.
    m_table->selectNode(event, QItemSelectionModel::Select);
    auto view = m_table->eventNodeView();
    nodeViewSelected(view ? view->findNodeViewByNode(event) : nullptr);
}

// The argument may be a reference to m_selectedEvent itself, as in deleteEvent(). It must
// therefore not be used after nodeViewSelected(nullptr), which empties that member, and
// m_selectedEvent is tested before the argument is dereferenced.
void ScheduleDialog::removeEvent(const std::shared_ptr<Event> &event)
{
    auto events = m_schedule->getEventV();
    const uint64_t index = events->indexOf(event);
    // UINT64_MAX is the index for an event that is not in the list; the list then stays as it is.
    if (index != UINT64_MAX)
        events->Delete(index);
    // The underlying nodes are compared rather than the pointers, so two Event objects for the
    // same node count as equal.
    if (m_selectedEvent && m_selectedEvent->getNode$() == event->getNode$()) {
        // No row stays selected, in the table as in the dialog.
        m_table->clearSelection();
        nodeViewSelected(nullptr);
    }
}

void ScheduleDialog::newEvent()
{
    try {
        auto event = Event::Create(ClientContext::instance()->serviceCtx);
        // The proposal runs all day from today with an open end. The event joins the schedule only
        // after the dialog is accepted, so Cancel leaves the list unchanged.
        event->setStartDate(IDate::currentDate());
        event->setEndDate(IDate(9999, 12, 31));
        event->setStartTime(ITime(0, 0, 0, 0));
        event->setEndTime(ITime(23, 59, 59, 0));
        event->setRepeatType(1);
        event->setRepeatFrequency(1);
        EventDialog dialog(event, /*datesOnly=*/false, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        auto added = m_schedule->getEventV()->Add(event);
        selectEvent(added);
        resort();
        selectEvent(added);
        updateTestControls();
    } catch (...) {
        showCurrentError(this);
    }
}

void ScheduleDialog::editEvent()
{
    try {
        if (!m_selectedEvent)
            return;
        // The dialog edits a clone, and the values are copied back only on acceptance. A further
        // field that the event dialog can change must be added to this list, or its edit is lost.
        auto copy = m_selectedEvent->clone();
        EventDialog dialog(copy, /*datesOnly=*/false, this);
        if (dialog.exec() == QDialog::Accepted) {
            m_selectedEvent->setStartDate(copy->getStartDate());
            m_selectedEvent->setEndDate(copy->getEndDate());
            m_selectedEvent->setStartTime(copy->getStartTime());
            m_selectedEvent->setEndTime(copy->getEndTime());
            m_selectedEvent->setRepeatType(copy->getRepeatType());
            m_selectedEvent->setRepeatFrequency(copy->getRepeatFrequency());
            m_selectedEvent->setWeekDays(copy->getWeekDays());
        }
        // A pointer of its own is needed: selecting in code first reports an empty selection,
        // which resets m_selectedEvent while selectEvent() still needs the event.
        auto selected = m_selectedEvent;
        resort();
        selectEvent(selected);
    } catch (...) {
        showCurrentError(this);
    }
}

void ScheduleDialog::deleteEvent()
{
    try {
        if (!m_selectedEvent)
            return;
        removeEvent(m_selectedEvent);
        resort();
        updateTestControls();
    } catch (...) {
        showCurrentError(this);
    }
}

void ScheduleDialog::exceptionEvent()
{
    try {
        if (!m_selectedEvent)
            return;
        // The clone only carries the two dates into and out of the dialog, starting with today; it
        // never joins the schedule.
        auto range = m_selectedEvent->clone();
        range->setStartDate(IDate::currentDate());
        range->setEndDate(IDate::currentDate());
        EventDialog dialog(range, /*datesOnly=*/true, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Held separately because applyException() may remove the event and thereby empty
        // m_selectedEvent, which is then the sign that nothing is left to select.
        const std::shared_ptr<Event> cut = m_selectedEvent;
        applyException(cut, range->getStartDate(), range->getEndDate());
        // A cut of the first days moves the series down the re-sorted rows,
        // whose selection stays on the row: the series left (not removed)
        // is picked again on its new row, as after an edit.
        if (m_selectedEvent)
            selectEvent(cut);
    } catch (...) {
        showCurrentError(this);
    }
}

// Cuts the days first to last, both included, out of a series. For a series from 1 to 31 March, a
// cut of the whole month removes it, 20 to 31 March ends it on the 19th, 1 to 10 March moves its
// start to the 11th or later, and 10 to 12 March splits it into two events. A cut that misses the
// series changes nothing.
void ScheduleDialog::applyException(const std::shared_ptr<Event> &event, const IDate &first, const IDate &last)
{
    // The rule is read once before any change, so the restart day and the second part are derived
    // from the original series.
    const ScheduleRule rule = ScheduleEvaluator::ruleOf(*event);
    const IDate start = rule.startDate;
    const IDate end = rule.endDate;
    if (last < start || first > end)
        return;
    // The first day after the cut on which the series occurs in its old
    // rhythm; for a rule that is never on, simply the next day.
    auto restart = [&]() {
        // A series on every second day from 1 March, cut on 4 and 5 March, goes on from the 7th,
        // not the 6th. A negative day means that no occurrence follows; the invalid date returned
        // then tells the callers to drop the rest.
        const int64_t day = nextOccurrenceDay(rule, last.jd() + 1);
        if (day >= 0)
            return IDate::fromJd(day);
        const bool neverOn = nextOccurrenceDay(rule, start.jd()) < 0;
        return neverOn ? last.addDays(1) : IDate();
    };
    if (first <= start && last >= end) {
        removeEvent(event);
    } else if (start < first && end <= last) {
        event->setEndDate(first.addDays(-1));
    } else if (start >= first && end > last) {
        const IDate next = restart();
        // Days may remain after the cut without an occurrence on them; the event is then removed
        // instead of being kept without effect.
        if (next.isValid() && next <= end)
            event->setStartDate(next);
        else
            removeEvent(event);
    } else {
        const IDate next = restart();
        if (next.isValid() && next <= end) {
            // The later part is added before the original is shortened, so if creating or adding
            // it throws, the original keeps its full range.
            auto part = Event::Create(ClientContext::instance()->serviceCtx);
            part->setStartDate(next);
            part->setEndDate(end);
            part->setStartTime(rule.startTime);
            part->setEndTime(rule.endTime);
            part->setRepeatType(rule.repeatType);
            part->setRepeatFrequency(rule.repeatFrequency);
            part->setWeekDays(rule.weekDays);
            m_schedule->getEventV()->Add(part);
        }
        event->setEndDate(first.addDays(-1));
    }
    resort();
    updateTestControls();
}

void ScheduleDialog::testStartEndTime()
{
    try {
        // evaluate() must come first, since the off and on times shown next are its results.
        m_evaluator->evaluate(momentOf(m_testDate->date(), m_testTime->time()));
        showInformation(this, tr("Result"), resultText(m_evaluator->offTime(), m_evaluator->onTime()));
    } catch (...) {
        showCurrentError(this);
    }
}

// Keeps the selected event and the three buttons in step; a null view clears the one and disables
// the others.
void ScheduleDialog::nodeViewSelected(std::shared_ptr<INodeView> nodeView)
{
    m_selectedEvent = nodeView ? Event::fromFwNode(nodeView->node()) : nullptr;
    const bool selected = m_selectedEvent != nullptr;
    m_editButton->setEnabled(selected);
    m_deleteButton->setEnabled(selected);
    m_exceptionButton->setEnabled(selected);
}

// An empty schedule has nothing to test. Has to be called after events are added or removed, as
// the dialog does not watch the list.
void ScheduleDialog::updateTestControls()
{
    const bool any = m_schedule->getEventV()->size() > 0;
    m_testDate->setEnabled(any);
    m_testTime->setEnabled(any);
    m_testButton->setEnabled(any);
}

// Only asks for the moment: Play is the renamed Ok button and merely accepts the dialog, so the
// caller starts the playback.
DateTimeDialog::DateTimeDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | kExtraFlags);
    setWindowTitle(tr("Date Time Dialog"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Simulate the playlist playback regarding to the following point in time:"), this));
    m_date = newDateEdit(this);
    m_time = newTimeEdit(this);
    row->addWidget(m_date);
    row->addWidget(m_time);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Play"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DateTimeDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DateTimeDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_buttons);
    resize(300, 100);
}

DateTimeDialog::~DateTimeDialog() = default;

// Returns what the edits hold, even after Cancel, so the caller has to check the dialog's result
// first.
IDateTime DateTimeDialog::dateTime() const
{
    return momentOf(m_date->date(), m_time->time());
}
