// ScheduleDialog: edits the events of one schedule and tries the schedule at
// a chosen moment. DateTimeDialog: asks for the moment at which the playlist
// preview simulates the playback.
#pragma once

#include <QDialog>

#include <memory>

class Event;
class EventTable;
class IDate;
class IDateTime;
class INodeView;
class QDateEdit;
class QDialogButtonBox;
class QPushButton;
class QTimeEdit;
class Schedule;
class ScheduleEvaluator;

/// The schedule dialog. GUI thread only; its owner (the device page, the
/// platform page, the playlist editor) locks and reads the graph that holds
/// the schedule, runs the dialog with exec and afterwards saves and commits
/// (Accepted) or rolls the graph back (Rejected) and releases its lock. The
/// dialog changes only the in-memory events, at once, and makes no server
/// call; Cancel does not undo the changes, the owner's rollback does. An
/// IException of the graph inside a slot is shown in a box titled "Error".
class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    ScheduleDialog(std::shared_ptr<Schedule> schedule, QWidget *parent = nullptr);
    ~ScheduleDialog() override;

    /// The text the test of a moment shows: off time minDateTime means off.
    /// " and will never get Off" when the off time is 31.12.9999
    /// 23:59:59.999 local time less 999 ms.
    static QString resultText(const IDateTime &offTime, const IDateTime &onTime);

    /// Cuts the days from `first` to `last` out of `event`, a member of the
    /// schedule's event list: nothing when they do not overlap the series;
    /// removes it when they cover it; else the series ends the day before
    /// `first`, and what comes after `last` restarts at its first occurrence
    /// after `last`, in its old rhythm (a new event when the cut lies inside,
    /// the same event when it covers the beginning; an event left without
    /// occurrences is removed).
    void applyException(const std::shared_ptr<Event> &event, const IDate &first, const IDate &last);

    std::shared_ptr<Event> selectedEvent() const { return m_selectedEvent; }
    EventTable *eventTable() const { return m_table; }
    QPushButton *newButton() const { return m_newButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *exceptionButton() const { return m_exceptionButton; }
    QPushButton *testButton() const { return m_testButton; }
    QDateEdit *testDateEdit() const { return m_testDate; }
    QTimeEdit *testTimeEdit() const { return m_testTime; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    void newEvent();
    void editEvent();
    void deleteEvent();
    void exceptionEvent();
    void testStartEndTime();
    void nodeViewSelected(std::shared_ptr<INodeView> nodeView);
    void updateTestControls();

private:
    void resort();
    void selectEvent(const std::shared_ptr<Event> &event);
    void removeEvent(const std::shared_ptr<Event> &event);

    std::shared_ptr<Schedule> m_schedule;
    std::shared_ptr<Event> m_selectedEvent;
    std::unique_ptr<ScheduleEvaluator> m_evaluator; // bound to the schedule
    QPushButton *m_newButton;
    QPushButton *m_editButton;
    QPushButton *m_deleteButton;
    QPushButton *m_exceptionButton;
    QDateEdit *m_testDate;
    QTimeEdit *m_testTime;
    QPushButton *m_testButton;
    EventTable *m_table;
    QDialogButtonBox *m_buttons;
};

/// Asks for a date and a time of day. GUI thread only.
class DateTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateTimeDialog(QWidget *parent = nullptr);
    ~DateTimeDialog() override;

    /// The chosen date with the chosen time (milliseconds 0).
    IDateTime dateTime() const;
    QDateEdit *dateEdit() const { return m_date; }
    QTimeEdit *timeEdit() const { return m_time; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

private:
    QDateEdit *m_date;
    QTimeEdit *m_time;
    QDialogButtonBox *m_buttons;
};
