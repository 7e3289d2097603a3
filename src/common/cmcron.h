// CmCron: compiled cron expressions and the next moment at which one fires.
//
// A scheduler compiles an expression once, when a task's cron text is set,
// and asks it for the next firing moment after each run. Expressions are
// short (five or six fields), so compiling is cheap; the next-time search
// walks the calendar day by day over the matching months and only looks at
// times of day on days that match, so even an expression that never fires is
// answered after at most a few thousand day checks.
//
// Grammar
// -------
// Fields are separated by runs of blanks or tabs; blanks before and after the
// expression are ignored. The number of fields decides the layout:
//
//   5 fields:  minute hour day-of-month month day-of-week
//   6 fields:  second minute hour day-of-month month day-of-week
//
// Five fields fire at second 0 of each matching minute. Every other count is
// an error (there is no year field).
//
//   field          values
//   second         0-59
//   minute         0-59
//   hour           0-23
//   day-of-month   1-31
//   month          1-12 or JAN-DEC
//   day-of-week    0-7 or SUN-SAT; 0 and 7 are both Sunday
//
// Names are matched without regard to case and may appear wherever a number
// may. Each field is a comma-separated list of items; an item is one of
//
//   *          every value of the field
//   ?          the same as *, allowed only in day-of-month and day-of-week
//   a          the value a
//   a-b        a up to b inclusive; a reversed range (a > b) is an error,
//              except that a day-of-week range may end on Sunday written as
//              0 or SUN ("FRI-SUN" is Friday, Saturday, Sunday)
//   */n        every n-th value from the field's lowest value
//   a-b/n      every n-th value from a up to b
//   a/n        every n-th value from a up to the field's highest value
//
// A step n lies between 1 and the number of values of the field (60 for
// minutes, 7 for weekdays).
//
// The macros @yearly (@annually), @monthly, @weekly, @daily (@midnight) and
// @hourly stand for "0 0 1 1 *", "0 0 1 * *", "0 0 * * 0", "0 0 * * *" and
// "0 * * * *".
//
// Day rule: a day-of-month or day-of-week field written exactly as "*" or "?"
// does not restrict the day. When both day fields restrict, a day matches
// when either field matches it ("0 0 13 * FRI" fires on every 13th and on
// every Friday); when only one restricts, that one alone decides. Note that
// "*/2" is a restriction, not "*".
//
// Time
// ----
// Fields are wall-clock times of the machine's local time zone (TZ). The
// search follows wall-clock time forward from the local time just after the
// starting moment:
//   - A local time that does not exist, because clocks move forward across
//     it, is not a match; the search goes on to the next matching time that
//     exists ("30 2 * * *" skips the day on which 02:30 is jumped over).
//   - When clocks move back, the repeated wall-clock times are not visited a
//     second time: an expression firing at 01:30 fires once, at the first
//     01:30. Only when the starting moment itself lies in the repeated
//     stretch is a time in that stretch returned, and then the occurrence
//     after the starting moment.
#pragma once

#include "common_export.h"

#include <bitset>
#include <chrono>
#include <optional>
#include <string>

class IDateTime;

/// A compiled cron expression.
///
/// Regular value type. The default value is empty: isValid() is false and it
/// never fires. Reentrant; a const object may be used by several threads at
/// once (the search reads the time zone through localtime_r). Changing TZ
/// with setenv while another thread searches is not safe.
class COMMON_EXPORT CmCron {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    /// The empty expression.
    CmCron() = default;

    /// Compiles `expr` (grammar in the file comment). The field count decides
    /// whether the expression has a seconds field.
    /// Throws IException kind IEX_INTERNAL when the text cannot be compiled:
    /// empty or blank text, a field count other than 5 or 6, an unknown macro
    /// or name, a value or step out of range, a reversed range, an empty list
    /// item or stray characters. The message quotes the expression and, for
    /// a bad field, the field's name and text and the offending part;
    /// argument 0 is the expression.
    static CmCron makeCron(const std::string &expr);

    /// True when makeCron would accept `expr`. Never throws.
    static bool isValidExpression(const std::string &expr) noexcept;

    /// False for the empty expression.
    bool isValid() const { return m_valid; }
    /// True when the expression was written with a seconds field (six fields);
    /// false for five fields, macros and the empty expression.
    bool hasSeconds() const { return m_hasSeconds; }

    /// The first matching whole second strictly after `after`, in local time
    /// (see the file comment for daylight-saving changes). std::nullopt when
    /// there is none: the expression is empty, it can never fire (such as
    /// "0 0 30 2 *"), or the result is beyond what TimePoint can hold. The
    /// search covers 28 years, several times what any expression that fires
    /// at all needs.
    std::optional<TimePoint> cron_next(TimePoint after) const;

    /// The same on IDateTime: the next firing moment strictly after `after`,
    /// or an invalid IDateTime when `after` is invalid or there is none.
    IDateTime cron_next(const IDateTime &after) const;

    friend bool operator==(const CmCron &, const CmCron &) = default;

private:
    // The first matching second (seconds since the epoch) at or after
    // `startSec`, searched in local time.
    std::optional<long long> firstAtOrAfter(long long startSec) const;

    std::bitset<60> m_seconds;   // bit s: second s matches (0-59)
    std::bitset<60> m_minutes;   // bit m: minute m matches (0-59)
    std::bitset<24> m_hours;     // bit h: hour h matches (0-23)
    std::bitset<32> m_days;      // bit d: day of month d matches (1-31; bit 0 unused)
    std::bitset<13> m_months;    // bit m: month m matches (1-12; bit 0 unused)
    std::bitset<7> m_weekdays;   // bit w: weekday w matches (0 Sunday to 6 Saturday)
    bool m_daysStar = true;      // day-of-month written as "*" or "?"
    bool m_weekdaysStar = true;  // day-of-week written as "*" or "?"
    bool m_hasSeconds = false;   // written with six fields
    bool m_valid = false;        // compiled; false for the empty expression
};
