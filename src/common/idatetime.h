// Calendar dates, times of day and points in time.
//
// IDate and ITime are plain calendar values. IDateTime is a point in time with
// millisecond precision, kept as milliseconds since the Unix epoch (UTC); its
// calendar views (date, time, toString, fromString) use the machine's local
// time zone, since they are what a person reads and types.
//
// Format strings understand the tokens yyyy, yy, MM, dd, hh (or HH), mm, ss
// and SSS (or zzz, milliseconds); every other character stands for itself.
#pragma once

#include "common_export.h"

#include <compare>
#include <cstdint>
#include <string>

/// A calendar date of the proleptic Gregorian calendar. Default: invalid.
class COMMON_EXPORT IDate {
public:
    IDate() = default;
    /// An invalid date when the parts do not name a real day (years 1 to 9999).
    IDate(int year, int month, int day);

    bool isValid() const { return m_year != 0; }
    int year() const { return m_year; }
    int month() const { return m_month; } ///< 1 to 12
    int day() const { return m_day; }     ///< 1 to 31

    /// Julian day number: grows by one per day. 0 for an invalid date.
    int64_t jd() const;
    static IDate fromJd(int64_t jd);
    /// 1 Monday up to 7 Sunday; 0 for an invalid date.
    int weekDay() const;
    /// Each returns an invalid date when this one is invalid. Month and year
    /// arithmetic clamps the day to the end of the target month.
    IDate addDays(int64_t days) const;
    IDate addMonths(int months) const;
    IDate addYears(int years) const;
    static int daysInMonth(int year, int month);
    static bool isLeapYear(int year);

    /// Today in local time.
    static IDate currentDate();

    /// Empty text for an invalid date.
    std::string toString(const std::string &format = "yyyy-MM-dd") const;
    /// Invalid date when the text does not match the format exactly.
    static IDate fromString(const std::string &text, const std::string &format = "yyyy-MM-dd");

    friend bool operator==(const IDate &, const IDate &) = default;
    friend COMMON_EXPORT std::strong_ordering operator<=>(const IDate &a, const IDate &b);

private:
    int16_t m_year = 0;
    int8_t m_month = 0;
    int8_t m_day = 0;
};

/// A time of day with milliseconds. Default: the null time (invalid,
/// msec() negative), which callers read as "indefinite".
class COMMON_EXPORT ITime {
public:
    ITime() = default;
    /// Invalid when a part is out of range.
    ITime(int hour, int minute, int second = 0, int millisecond = 0);

    bool isValid() const { return m_msec >= 0; }
    int hour() const { return isValid() ? m_msec / 3600000 : -1; }
    int minute() const { return isValid() ? (m_msec / 60000) % 60 : -1; }
    int second() const { return isValid() ? (m_msec / 1000) % 60 : -1; }
    int millisecond() const { return isValid() ? m_msec % 1000 : -1; }
    /// Milliseconds since 00:00:00.000; -1 for the null time.
    int msec() const { return m_msec; }
    static ITime fromMsec(int msec); ///< invalid outside one day

    /// A new time so many milliseconds later, wrapping around midnight.
    /// The null time stays null.
    ITime addMilliseconds(int64_t ms) const;
    ITime addSeconds(int64_t s) const { return addMilliseconds(s * 1000); }

    /// Local time of day now.
    static ITime currentTime();

    std::string toString(const std::string &format = "hh:mm:ss.SSS") const;
    /// Invalid time when the text does not match the format exactly.
    static ITime fromString(const std::string &text, const std::string &format = "hh:mm:ss.SSS");

    friend bool operator==(const ITime &, const ITime &) = default;
    friend std::strong_ordering operator<=>(const ITime &a, const ITime &b) { return a.m_msec <=> b.m_msec; }

private:
    int32_t m_msec = -1;
};

/// A point in time, milliseconds since 1970-01-01 UTC. Default: invalid,
/// which orders before every valid point.
class COMMON_EXPORT IDateTime {
public:
    /// The default format of toString and fromString.
    static constexpr const char *localFormat = "yyyy-MM-dd hh:mm:ss.SSS";

    IDateTime() = default;
    /// The local date and time of day; invalid when either is invalid.
    IDateTime(const IDate &date, const ITime &time);

    static IDateTime fromMsec(int64_t msecSinceEpoch);
    static IDateTime now();
    void setNow() { *this = now(); }
    /// 0001-01-01 00:00:00.000 UTC and 9999-12-31 23:59:59.999 UTC: the
    /// bounds that stand for "no such moment" and "open end".
    static IDateTime min_datetime();
    static IDateTime max_datetime();
    static IDateTime minDateTime() { return min_datetime(); }

    bool isValid() const { return m_valid; }
    /// Milliseconds since the epoch; 0 for an invalid point.
    int64_t msec() const { return m_valid ? m_msec : 0; }

    /// Local calendar date and time of day (invalid when this is invalid).
    IDate date() const;
    ITime time() const;
    /// Replace the local date or time of day, keeping the other part. On an
    /// invalid point the missing part is taken as 00:00 or today.
    void setDate(const IDate &date);
    void setTime(const ITime &time);

    /// Each returns an invalid point when this one is invalid.
    IDateTime addMilliseconds(int64_t ms) const;
    IDateTime addSeconds(int64_t s) const { return addMilliseconds(s * 1000); }
    IDateTime addMinutes(int64_t m) const { return addMilliseconds(m * 60000); }
    IDateTime addDays(int64_t d) const;

    /// Local time in the given format; empty text when invalid.
    std::string toString(const std::string &format = localFormat) const;
    /// The same in UTC.
    std::string toUtcString(const std::string &format = localFormat) const;
    /// Reads local time; invalid when the text does not match exactly.
    static IDateTime fromString(const std::string &text, const std::string &format = localFormat);

    friend bool operator==(const IDateTime &a, const IDateTime &b) {
        return a.m_valid == b.m_valid && (!a.m_valid || a.m_msec == b.m_msec);
    }
    friend COMMON_EXPORT std::strong_ordering operator<=>(const IDateTime &a, const IDateTime &b);

private:
    int64_t m_msec = 0;
    bool m_valid = false;
};
