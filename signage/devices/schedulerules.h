// Schedule rules: when the repeating events of a schedule are on, computed on
// plain values.
//
// A schedule is a list of events; each event is a daily time window that
// repeats by a rule (every N days, weeks on chosen week days, months or
// years) within a date range. The object the schedule belongs to is on at a
// moment when some event has an occurrence that covers the moment; on-periods
// that follow one another with a gap of less than 61 seconds count as one.
//
// Workload: a schedule holds a handful of events, rarely more than 50; the
// playlist preview asks once per item and simulated moment, the schedule
// dialog once per click. Events often run until 31.12.9999, so no answer may
// walk the calendar day by day: whole days that every-day events cover
// together (or day and week rules of a short common period) are crossed in
// one step, next starts are computed, not searched.
//
// Everything here works in local calendar time (dates and times of day as a
// person enters them); the conversion to and from points in time happens
// only at the edges (toLocalMsec, fromLocalMsec). The functions read no
// clock. Reentrant: no shared state.
#pragma once

#include "idatetime.h"

#include <cstdint>
#include <vector>

/// One event's fields as plain values. Events that break the invariants the
/// event dialog keeps are never on: a frequency below 1, a repeat type other
/// than 1 to 4, a weekly event without week days, an end time before the
/// start time, a missing date or time.
struct ScheduleRule {
    IDate startDate;         ///< first day of the series, inclusive; anchor of the repeat rule
    IDate endDate;           ///< last day of the series, inclusive
    ITime startTime;         ///< each occurrence begins at this time of day, inclusive
    ITime endTime;           ///< each occurrence ends at this time of day, inclusive
    int repeatType = 0;      ///< 1 day, 2 week, 3 month, 4 year
    int repeatFrequency = 0; ///< the rule repeats every N units
    int weekDays = 0;        ///< weekly: bit 0 Monday ... bit 6 Sunday
};

/// A moment in local calendar time: the Julian day number times 86 400 000
/// plus the milliseconds since local midnight.
using LocalMsec = int64_t;
/// Stands for "no such moment".
inline constexpr LocalMsec kNoMoment = INT64_MIN;
inline constexpr int64_t kMsecPerDay = 86400000;

/// The local moment of a point in time; kNoMoment for an invalid one.
LocalMsec toLocalMsec(const IDateTime &moment);
/// The point in time of a local moment (a time in a daylight-saving gap
/// moves forward by the gap); IDateTime::minDateTime for kNoMoment.
IDateTime fromLocalMsec(LocalMsec moment);

/// The answer for one moment.
struct ScheduleAnswer {
    /// On: the end of the joined on-period (inclusive). Off: kNoMoment.
    LocalMsec offTime = kNoMoment;
    /// Off: the next start strictly after the moment, kNoMoment when none
    /// comes. On: the start of the last stretch joined over a gap, or the
    /// moment asked about when no gap was crossed.
    LocalMsec onTime = kNoMoment;
};

/// Whether `rule` has an occurrence on the day with Julian day number `jd`
/// (the time of day is not looked at).
bool ruleOccursOnDay(const ScheduleRule &rule, int64_t jd);
/// Whether `rule` has an occurrence covering `moment`.
bool ruleIsOn(const ScheduleRule &rule, LocalMsec moment);

/// The first day from `fromJd` on on which `rule` occurs; -1 when none
/// comes (also for a rule that is never on).
int64_t nextOccurrenceDay(const ScheduleRule &rule, int64_t fromJd);

/// The first week day, from `from` (1 Monday to 7 Sunday) on, whose bit is
/// set in `weekDays`; 0 when none is (also when `from` is above 7).
int nextWeekDay(int weekDays, int from);

/// Evaluates `rules` at `at` (kNoMoment gives the empty answer). `steps`,
/// when given, is increased by the work done (one per rule test or calendar
/// step), so that callers can bound it without a clock: one call adds at
/// most scheduleStepBound(rules.size()).
ScheduleAnswer evaluateRules(const std::vector<ScheduleRule> &rules, LocalMsec at, uint64_t *steps = nullptr);

/// The first start of an occurrence strictly after `at`; kNoMoment when none
/// comes.
LocalMsec nextRuleStart(const std::vector<ScheduleRule> &rules, LocalMsec at, uint64_t *steps = nullptr);

/// Longer stretches of days joined into one on-period are crossed in one
/// step when the day and week rules active there cover every day together
/// (gaps and the turn of each day shorter than the joining gap) and repeat
/// with a common period of at most this many days.
inline constexpr int64_t kMaxCoverPeriod = 840;

/// The number of days an on-period that such coverage does not explain is
/// followed day by day. A joined period that goes on beyond (only when month
/// or year rules, or day and week rules of longer common periods, keep every
/// day covered for a century) ends there in the answer.
inline constexpr int kMaxWalkedDays = 36600;

/// The most work one evaluateRules or nextRuleStart call does on `ruleCount`
/// rules, in the unit of their `steps`.
constexpr uint64_t scheduleStepBound(uint64_t ruleCount)
{
    return (kMaxWalkedDays + 2 * ruleCount + 4) * 6 * ruleCount +
           (2 * ruleCount + 1) * (kMaxCoverPeriod + 2) * ruleCount + 1000 * ruleCount + 16;
}
