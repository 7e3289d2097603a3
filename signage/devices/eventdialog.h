// EventDialog: edits one event of a schedule: its dates, its daily time
// window, its repeat rule and, for weekly events, its week days.
#pragma once

#include <QDate>
#include <QDialog>

#include <array>
#include <memory>

class Event;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QGroupBox;
class QSpinBox;
class QTimeEdit;

/// What the dialog's input asks to be written, and why it is refused.
/// Plain values, so the rules are testable without a window.
struct EventInput {
    QDate startDate;
    QDate endDate;
    QTime startTime; ///< hour and minute
    QTime endTime;   ///< hour and minute
    int repeatType = 1;
    int repeatFrequency = 1;
    int weekDays = 0; ///< bit 0 Monday ... bit 6 Sunday
    bool datesOnly = false;

    /// The first refusal as (title, text) in EventDialog's translation
    /// context; both empty when the input passes.
    std::pair<QString, QString> check() const;
};

/// The event dialog. GUI thread only; created on the stack by the schedule
/// dialog and run with exec. It shares the event and writes it only in
/// accept after the input passed the checks; Cancel leaves it untouched.
/// In dates-only mode (an exception's range of days) only the two dates are
/// shown, checked and written.
///
/// Repeat types offered: "Day" (1) and "Week" (2). An event stored with a
/// month (3) or year (4) rule gets its own entry, so that it keeps its rule
/// when saved; any other stored value opens with no entry chosen and is
/// then kept as it is.
class EventDialog : public QDialog {
    Q_OBJECT
public:
    EventDialog(std::shared_ptr<Event> event, bool datesOnly, QWidget *parent = nullptr);
    ~EventDialog() override;

    QDateEdit *startDateEdit() const { return m_startDate; }
    QDateEdit *endDateEdit() const { return m_endDate; }
    QTimeEdit *startTimeEdit() const { return m_startTime; }   ///< null in dates-only mode
    QTimeEdit *endTimeEdit() const { return m_endTime; }       ///< null in dates-only mode
    QSpinBox *repeatEverySpin() const { return m_repeatEvery; } ///< null in dates-only mode
    QComboBox *repeatTypeCombo() const { return m_repeatType; } ///< null in dates-only mode
    QGroupBox *weekDaysGroup() const { return m_weekDaysGroup; } ///< null in dates-only mode
    /// The check box of week day `index` (0 Monday ... 6 Sunday).
    QCheckBox *weekDayBox(int index) const { return m_weekDays[index]; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

    /// The input as the widgets hold it.
    EventInput input() const;

public slots:
    void setStartDateNow();
    void setEndDateNow();
    void setEndDateMax();
    void setStartTimeNow();
    void setEndTimeNow();
    void setEndTimeMax();
    /// In dates-only mode the end date follows the start date.
    void setEndDate(QDate date);
    /// Shows the week-day group exactly when the chosen repeat type is 2.
    void showHideWeekdays(int index);
    /// Checks the input; writes it and closes with Accepted when it passes,
    /// else shows the refusal and stays open.
    void accept() override;

private:
    void writeEvent(const EventInput &in);

    std::shared_ptr<Event> m_event;
    bool m_datesOnly;
    int m_storedRepeatType = 0; // kept when no offered entry is chosen
    QDateEdit *m_startDate = nullptr;
    QDateEdit *m_endDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    QTimeEdit *m_endTime = nullptr;
    QSpinBox *m_repeatEvery = nullptr;
    QComboBox *m_repeatType = nullptr;
    QGroupBox *m_weekDaysGroup = nullptr;
    std::array<QCheckBox *, 7> m_weekDays{};
    QDialogButtonBox *m_buttons = nullptr;
};
