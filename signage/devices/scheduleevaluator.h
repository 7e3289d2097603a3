// ScheduleEvaluator: whether the object of a schedule is on at a moment, when
// it goes off and when it comes on next.
#pragma once

#include "devices/schedulerules.h"

#include "idatetime.h"

#include <memory>
#include <vector>

class Event;
class EventV;
class Schedule;

/// Answers, for one schedule and one moment: whether its object is on; if
/// so, when the joined on-period ends (offTime) and where its last stretch
/// began (onTime, the moment itself when no gap was crossed); if not, when it
/// next comes on (onTime, minDateTime when never; offTime minDateTime).
///
/// Moments are passed in; nothing here reads the clock. GUI thread only
/// (owner thread of the schedule's graph): evaluate sorts the schedule's
/// event list in memory by start date and start time, the one change it
/// makes. The evaluator shares the schedule; its owner (the schedule dialog,
/// the playlist preview) keeps it as long as it needs the answers.
class ScheduleEvaluator {
public:
    ScheduleEvaluator();
    ~ScheduleEvaluator();

    /// The schedule to evaluate (may be empty: then never on).
    void setSchedule(const std::shared_ptr<Schedule> &schedule);
    /// Computes offTime and onTime for `moment`. IExceptions of reading the
    /// events pass to the caller.
    void evaluate(const IDateTime &moment);
    /// evaluate, then whether the object is on at `moment`.
    bool isOn(const IDateTime &moment);
    IDateTime offTime() const { return m_offTime; }
    IDateTime onTime() const { return m_onTime; }

    /// The end of the joined on-period at `moment`; minDateTime when off.
    static IDateTime nextOffTime(const std::shared_ptr<EventV> &events, const IDateTime &moment);
    /// The first start strictly after `moment`; minDateTime when none comes.
    static IDateTime nextOnTime(const std::shared_ptr<EventV> &events, const IDateTime &moment);
    /// The first week day from `from` (1 to 7) on whose bit is set in the
    /// event's week days; 0 when none is.
    static int nextWeekDay(const std::shared_ptr<Event> &event, int from);

    /// The fields of one event, read once.
    static ScheduleRule ruleOf(const Event &event);
    /// The rules of every event of the list, in list order.
    static std::vector<ScheduleRule> rulesOf(const std::shared_ptr<EventV> &events);

private:
    std::shared_ptr<Schedule> m_schedule;
    IDateTime m_offTime;
    IDateTime m_onTime;
};
