/*
 * Builds the event editor's widgets, fills them from the shared event and carries the values back
 * when the user confirms. The constructor connects the signals before it fills the widgets, so the
 * order of the fill matters. On OK, accept takes a plain snapshot of the widgets with input, lets
 * check judge it, and hands the same snapshot to writeEvent, so what is stored is what was
 * checked. Times are edited in whole minutes, and the end is stored with 59 seconds added. In
 * dates-only mode the time and repeat widgets are not created and their pointers stay null.
 */
#include "devices/eventdialog.h"
#include "shell/errortext.h"

#include "shell/sectionselect.h"

#include "pallwick/kit/uiprompt.h"

#include "Event.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

constexpr int kSmallButtonWidth = 35;

// An invalid stored date becomes a null QDate, which a QDateEdit ignores: the edit then keeps the
// date it already shows.
QDate toQDate(const IDate &d)
{
    return d.isValid() ? QDate(d.year(), d.month(), d.day()) : QDate();
}

IDate toIDate(const QDate &d)
{
    return IDate(d.year(), d.month(), d.day());
}

} // namespace

std::pair<QString, QString> EventInput::check() const
{
    // Equal dates pass, so an event may last a single day.
    if (startDate > endDate)
        return {EventDialog::tr("Time validity"), EventDialog::tr("Start date > end date")};
    if (datesOnly)
        return {};
    // The stored end is hh:mm:59, so equal minutes pass.
    if (startTime.secsTo(endTime.addSecs(59)) < 1)
        return {EventDialog::tr("Time validity"), EventDialog::tr("Start time > end time")};
    // Seven day bits count here; a weekly rule without one of them would name no day. Other repeat
    // types pass with an empty mask.
    if (repeatType == 2 && (weekDays & 0x7f) == 0)
        return {EventDialog::tr("Week day"), EventDialog::tr("At least one week day should be checked")};
    return {};
}

// Shares `event` with the caller and reads it here without a test, so it must not be null.
EventDialog::EventDialog(std::shared_ptr<Event> event, bool datesOnly, QWidget *parent)
    : QDialog(parent), m_event(std::move(event)), m_datesOnly(datesOnly)
{
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    auto *grid = new QGridLayout;
    // No widget stands in column 2 alone. Its minimum width leaves the start half the room that
    // the "Now" button in column 6 takes in the end half.
    grid->setColumnMinimumWidth(2, kSmallButtonWidth);
    auto smallButton = [this](const QString &text) {
        auto *button = new QPushButton(text, this);
        button->setFixedWidth(kSmallButtonWidth);
        return button;
    };

    m_startDate = new QDateEdit(this);
    selectSectionOnClick(m_startDate);
    m_startDate->setCalendarPopup(true);
    m_startDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_endDate = new QDateEdit(this);
    selectSectionOnClick(m_endDate);
    m_endDate->setCalendarPopup(true);
    m_endDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The edits reach the editor's "Max" day.
    m_startDate->setMaximumDate(QDate(9999, 12, 31));
    m_endDate->setMaximumDate(QDate(9999, 12, 31));
    grid->addWidget(new QLabel(tr("Start Date"), this), 0, 0);
    grid->addWidget(m_startDate, 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("End Date"), this), 0, 4);
    grid->addWidget(m_endDate, 0, 5, 1, 3);
    QPushButton *button = smallButton(tr("Now"));
    button->setObjectName(QStringLiteral("startDateNow"));
    connect(button, &QPushButton::clicked, this, &EventDialog::setStartDateNow);
    grid->addWidget(button, 1, 3);
    button = smallButton(tr("Now"));
    button->setObjectName(QStringLiteral("endDateNow"));
    connect(button, &QPushButton::clicked, this, &EventDialog::setEndDateNow);
    grid->addWidget(button, 1, 6);
    button = smallButton(tr("Max"));
    button->setObjectName(QStringLiteral("endDateMax"));
    connect(button, &QPushButton::clicked, this, &EventDialog::setEndDateMax);
    grid->addWidget(button, 1, 7);

    // Skipping this block leaves the time, repeat and week-day pointers null; the slots and the
    // layout code below test for that.
    if (!m_datesOnly) {
        m_startTime = new QTimeEdit(this);
        m_startTime->setDisplayFormat(QStringLiteral("hh:mm"));
        selectSectionOnClick(m_startTime);
        m_endTime = new QTimeEdit(this);
        m_endTime->setDisplayFormat(QStringLiteral("hh:mm"));
        selectSectionOnClick(m_endTime);
        grid->addWidget(new QLabel(tr("Start Time"), this), 2, 0);
        grid->addWidget(m_startTime, 2, 1, 1, 3);
        grid->addWidget(new QLabel(tr("End Time"), this), 2, 4);
        grid->addWidget(m_endTime, 2, 5, 1, 3);
        button = smallButton(tr("Now"));
        button->setObjectName(QStringLiteral("startTimeNow"));
        connect(button, &QPushButton::clicked, this, &EventDialog::setStartTimeNow);
        grid->addWidget(button, 3, 3);
        button = smallButton(tr("Now"));
        button->setObjectName(QStringLiteral("endTimeNow"));
        connect(button, &QPushButton::clicked, this, &EventDialog::setEndTimeNow);
        grid->addWidget(button, 3, 6);
        button = smallButton(tr("Max"));
        button->setObjectName(QStringLiteral("endTimeMax"));
        connect(button, &QPushButton::clicked, this, &EventDialog::setEndTimeMax);
        grid->addWidget(button, 3, 7);

        m_repeatEvery = new QSpinBox(this);
        m_repeatEvery->setRange(1, 1000);
        m_repeatType = new QComboBox(this);
        // The item data holds the stored repeat type, and the code goes by it instead of the
        // index: index 0 is type 1, index 1 is type 2.
        m_repeatType->addItem(tr("Day"), 1);
        m_repeatType->addItem(tr("Week"), 2);
        grid->addWidget(new QLabel(tr("Repeat Every"), this), 4, 0);
        grid->addWidget(m_repeatEvery, 4, 1, 1, 3);
        grid->addWidget(new QLabel(tr("Repeat Type"), this), 4, 4);
        grid->addWidget(m_repeatType, 4, 5, 1, 3);

        m_weekDaysGroup = new QGroupBox(tr("Week days"), this);
        auto *days = new QHBoxLayout(m_weekDaysGroup);
        const QString names[7] = {tr("Monday"), tr("Tuesday"), tr("Wednesday"), tr("Thursday"),
                                  tr("Friday"), tr("Saturday"), tr("Sunday")};
        for (int i = 0; i < 7; ++i) {
            m_weekDays[i] = new QCheckBox(names[i], m_weekDaysGroup);
            days->addWidget(m_weekDays[i]);
        }
        // The group keeps its place while hidden, so the dialog does not jump.
        QSizePolicy policy = m_weekDaysGroup->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_weekDaysGroup->setSizePolicy(policy);
    }

    // Connected before the fill below, so setting the start date there already runs setEndDate.
    connect(m_startDate, &QDateEdit::dateChanged, this, &EventDialog::setEndDate);
    if (m_repeatType)
        connect(m_repeatType, &QComboBox::currentIndexChanged, this, &EventDialog::showHideWeekdays);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &EventDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &EventDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    if (m_weekDaysGroup)
        layout->addWidget(m_weekDaysGroup);
    layout->addWidget(m_buttons);

    // Fill from the event.
    m_startDate->setDate(toQDate(m_event->getStartDate()));
    // Must follow the start date. In dates-only mode setting the start also moves the end, so with
    // the order reversed an exception from 1 to 5 March would open as 1 to 1 March.
    m_endDate->setDate(toQDate(m_event->getEndDate()));
    if (m_datesOnly)
        return;
    const ITime start = m_event->getStartTime();
    const ITime end = m_event->getEndTime();
    // A negative hour or minute is raised to 0, because QTime would be invalid with it and the
    // edit would ignore the value.
    m_startTime->setTime(QTime(std::max(start.hour(), 0), std::max(start.minute(), 0)));
    m_endTime->setTime(QTime(std::max(end.hour(), 0), std::max(end.minute(), 0)));
    // Remembered before the combo box is set: for a stored type such as 7, findData gives -1, no
    // entry is chosen, and input returns this 7 again.
    m_storedRepeatType = m_event->getRepeatType();
    if (m_storedRepeatType == 3)
        m_repeatType->addItem(tr("Month"), 3);
    else if (m_storedRepeatType == 4)
        m_repeatType->addItem(tr("Year"), 4);
    m_repeatType->setCurrentIndex(m_repeatType->findData(m_storedRepeatType));
    // The spin box clamps to its range of 1 to 1000, so a stored 0 shows as 1 and is written as 1
    // on OK.
    m_repeatEvery->setValue(m_event->getRepeatFrequency());
    const int mask = m_event->getWeekDays();
    // Bit i belongs to box i: a mask of 5 (binary 101) checks Monday and Wednesday.
    for (int i = 0; i < 7; ++i)
        m_weekDays[i]->setChecked(mask & (1 << i));
    // Called directly because setCurrentIndex emits nothing when the index stays the same. A daily
    // event keeps index 0, and without this call its week-day group would remain visible.
    showHideWeekdays(m_repeatType->currentIndex());
}

EventDialog::~EventDialog() = default;

EventInput EventDialog::input() const
{
    EventInput in;
    in.startDate = m_startDate->date();
    in.endDate = m_endDate->date();
    in.datesOnly = m_datesOnly;
    if (m_datesOnly)
        return in;
    // Rebuilt from hour and minute because "Now" sets the current time with its seconds. An end of
    // 14:05:37 plus the 59 seconds in check would reach 14:06:36 and let a start of 14:06 pass.
    in.startTime = QTime(m_startTime->time().hour(), m_startTime->time().minute());
    in.endTime = QTime(m_endTime->time().hour(), m_endTime->time().minute());
    const int index = m_repeatType->currentIndex();
    in.repeatType = index >= 0 ? m_repeatType->itemData(index).toInt() : m_storedRepeatType;
    in.repeatFrequency = m_repeatEvery->value();
    // The boxes are read whatever the repeat type is. Hiding the group does not uncheck them, so a
    // daily event keeps its mask when saved.
    in.weekDays = 0;
    for (int i = 0; i < 7; ++i) {
        if (m_weekDays[i]->isChecked())
            in.weekDays |= 1 << i;
    }
    return in;
}

void EventDialog::setStartDateNow()
{
    m_startDate->setDate(QDate::currentDate());
}

void EventDialog::setEndDateNow()
{
    m_endDate->setDate(QDate::currentDate());
}

void EventDialog::setEndDateMax()
{
    m_endDate->setDate(QDate(9999, 12, 31));
}

void EventDialog::setStartTimeNow()
{
    if (m_startTime)
        m_startTime->setTime(QTime::currentTime());
}

void EventDialog::setEndTimeNow()
{
    if (m_endTime)
        m_endTime->setTime(QTime::currentTime());
}

void EventDialog::setEndTimeMax()
{
    // The latest minute the edit can show; writeEvent turns it into 23:59:59.
    if (m_endTime)
        m_endTime->setTime(QTime(23, 59));
}

void EventDialog::setEndDate(QDate date)
{
    // The link runs one way: the end can still be moved afterwards without changing the start,
    // until the start changes again.
    if (m_datesOnly)
        m_endDate->setDate(date);
}

void EventDialog::showHideWeekdays(int index)
{
    if (!m_weekDaysGroup)
        return;
    // Index -1 means no entry is chosen and hides the group too.
    m_weekDaysGroup->setVisible(index >= 0 && m_repeatType->itemData(index).toInt() == 2);
}

void EventDialog::accept()
{
    const EventInput in = input();
    const auto [title, text] = in.check();
    // An empty title is the sign that the input passed, so a new refusal in check needs a title as
    // well as a text.
    if (!title.isEmpty()) {
        showWarning(this, title, text);
        return;
    }
    // An exception from the event's setters is shown here and the dialog stays open with the input
    // in place; it closes after a complete write.
    try {
        writeEvent(in);
    } catch (...) {
        showCurrentError(this);
        return;
    }
    QDialog::accept();
}

void EventDialog::writeEvent(const EventInput &in)
{
    m_event->setStartDate(toIDate(in.startDate));
    m_event->setEndDate(toIDate(in.endDate));
    // For an exception's range of days the event's times, repeat rule and week days are left as
    // they are.
    if (in.datesOnly)
        return;
    m_event->setStartTime(ITime(in.startTime.hour(), in.startTime.minute(), 0, 0));
    // The end includes its last minute: 10:00 is stored as 10:00:59. The constructor reads back
    // hour and minute alone, so opening and saving again does not shift it.
    m_event->setEndTime(ITime(in.endTime.hour(), in.endTime.minute(), 59, 0));
    m_event->setRepeatType(in.repeatType);
    m_event->setRepeatFrequency(in.repeatFrequency);
    m_event->setWeekDays(in.weekDays);
}
