/*
 * Turns calendar fields into day or millisecond counts and back, and reads and writes both as
 * text. Text passes through parseParts into a Parts, and the IDate and ITime constructors then
 * decide whether the numbers name a real day and time. IDateTime stores one count and works out
 * its local fields on demand through localParts, while localToMsec goes the other way. UTC text
 * and day numbers use integer arithmetic alone, so the time zone has no effect on them. Failures
 * come back as invalid values or empty text.
 */
#include "idatetime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t MS_PER_DAY = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// algorithm), exact for every year of the supported range.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts the leap day at its very end. 1970-01-01 thus
    // becomes year 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468
    // gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first. Year -1 then
    // lands in era -1 with yoe 399, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March,
    // 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: it splits off the 400-year era, then the year, then the month, all
// still counted from March.
void civilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // 146096, they leave 145999 and so year 399, where a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = static_cast<int>(y + (month <= 2));
}

constexpr int64_t JD_OF_EPOCH = 2440588; // Julian day number of 1970-01-01

// Rounds toward minus infinity where the built-in division rounds toward zero: floorDiv(-1, 1000)
// is -1, not 0. Moments before 1970 depend on this to land in the right second and day. b must not
// be zero.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// a - floorDiv(a, b) * b for b > 0, without the product (which overflows
// for the smallest values).
int64_t floorMod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// The zero defaults matter when parsing: an unnamed hour, minute, second or millisecond is a valid
// 0, while a zero year, month or day makes the IDate constructor refuse the date.
struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};

// Writes the parts with the tokens yyyy, yy, MM, dd, hh/HH, mm, ss, SSS/zzz.
std::string formatParts(const Parts &p, const std::string &format)
{
    std::string out;
    char buf[16];
    // compare shortens the range at the end of the format, so a token that would run past the end
    // simply does not match.
    auto at = [&](size_t i, const char *token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
    for (size_t i = 0; i < format.size();) {
        // Longer tokens are tested first; with yy ahead of it, yyyy would print the two-digit year
        // twice. Case matters too: MM is the month and mm the minute.
        if (at(i, "yyyy")) {
            std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
            i += 4;
        } else if (at(i, "yy")) {
            std::snprintf(buf, sizeof buf, "%02d", p.year % 100);
            out += buf;
            i += 2;
        } else if (at(i, "SSS") || at(i, "zzz")) {
            std::snprintf(buf, sizeof buf, "%03d", p.msec);
            out += buf;
            i += 3;
        } else if (at(i, "MM") || at(i, "dd") || at(i, "hh") || at(i, "HH") || at(i, "mm") || at(i, "ss")) {
            const char c = format[i];
            const int v = c == 'M' ? p.month : c == 'd' ? p.day : (c == 'h' || c == 'H') ? p.hour : c == 'm' ? p.minute : p.second;
            std::snprintf(buf, sizeof buf, "%02d", v);
            out += buf;
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

// Reads text that must match the format exactly. Parts the format does not
// name keep their values in `p`. False on any mismatch.
bool parseParts(const std::string &text, const std::string &format, Parts &p)
{
    // t walks the text while i walks the format; the two drift apart because yy takes two
    // characters and a year token may sit beside literals of its own.
    size_t t = 0;
    auto at = [&](size_t i, const char *token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
    // Takes exactly n digits, with no sign or blank allowed. The output and the position change
    // only on success, but parts read earlier stay in p, so callers drop p when parsing fails.
    auto digits = [&](size_t n, int &out) {
        if (t + n > text.size())
            return false;
        int v = 0;
        for (size_t k = 0; k < n; ++k) {
            const char c = text[t + k];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        t += n;
        return true;
    };
    for (size_t i = 0; i < format.size();) {
        bool ok;
        if (at(i, "yyyy")) {
            ok = digits(4, p.year);
            i += 4;
        } else if (at(i, "yy")) {
            ok = digits(2, p.year);
            // Two-digit years all fall in 2000 to 2099, so 99 reads as 2099.
            p.year += 2000;
            i += 2;
        } else if (at(i, "SSS") || at(i, "zzz")) {
            ok = digits(3, p.msec);
            i += 3;
        } else if (at(i, "MM")) {
            ok = digits(2, p.month);
            i += 2;
        } else if (at(i, "dd")) {
            ok = digits(2, p.day);
            i += 2;
        } else if (at(i, "hh") || at(i, "HH")) {
            ok = digits(2, p.hour);
            i += 2;
        } else if (at(i, "mm")) {
            ok = digits(2, p.minute);
            i += 2;
        } else if (at(i, "ss")) {
            ok = digits(2, p.second);
            i += 2;
        } else {
            ok = t < text.size() && text[t] == format[i];
            ++t;
            ++i;
        }
        if (!ok)
            return false;
    }
    // Text left over after the format is used up counts as a mismatch.
    return t == text.size();
}

// False when localtime_r cannot express the moment. Seconds and milliseconds are both rounded
// down, so -1 ms becomes second -1 plus 999 ms instead of a negative millisecond.
bool localParts(int64_t msecSinceEpoch, Parts &p)
{
    const int64_t secs = floorDiv(msecSinceEpoch, 1000);
    const time_t tt = static_cast<time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&tt, &tm))
        return false;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    p.msec = static_cast<int>(floorMod(msecSinceEpoch, 1000));
    return true;
}

// Needs no library call and so cannot fail. For -1 ms, days is -1 and rest is 86399999, which
// gives 1969-12-31 23:59:59.999.
void utcParts(int64_t msecSinceEpoch, Parts &p)
{
    const int64_t days = floorDiv(msecSinceEpoch, MS_PER_DAY);
    const int64_t rest = floorMod(msecSinceEpoch, MS_PER_DAY);
    civilFromDays(days, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
}

// Milliseconds since the epoch of a local date and time; a time that does
// not exist locally (a DST gap) moves forward by the gap, as mktime does.
int64_t localToMsec(const IDate &d, const ITime &t)
{
    std::tm tm{};
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    tm.tm_sec = t.second();
    // A negative flag makes mktime work out for itself whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    const time_t secs = mktime(&tm);
    return static_cast<int64_t>(secs) * 1000 + t.millisecond();
}

} // namespace

// ---------------------------------------------------------------- IDate

IDate::IDate(int year, int month, int day)
{
    // A refused date keeps the zero fields, and year 0 is what isValid tests for. The month is
    // checked before daysInMonth is asked, and 2023-02-29 fails because that call returns 28.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return;
    m_year = static_cast<int16_t>(year);
    m_month = static_cast<int8_t>(month);
    m_day = static_cast<int8_t>(day);
}

bool IDate::isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int IDate::daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The 0 for an invalid date cannot be mistaken for a real one, since the earliest valid date,
// 0001-01-01, has day number 1721426.
int64_t IDate::jd() const
{
    return isValid() ? daysFromCivil(m_year, m_month, m_day) + JD_OF_EPOCH : 0;
}

// The constructor checks the range again, so the day after 9999-12-31 comes back as an invalid
// date. addDays relies on this.
IDate IDate::fromJd(int64_t jd)
{
    int y, m, d;
    civilFromDays(jd - JD_OF_EPOCH, y, m, d);
    return IDate(y, m, d);
}

// Valid day numbers are positive, so the remainder is 0 to 6. For 1970-01-01, 2440588 % 7 is 3 and
// the result 4, a Thursday.
int IDate::weekDay() const
{
    if (!isValid())
        return 0;
    // Julian day 0 was a Monday.
    return static_cast<int>(jd() % 7) + 1;
}

IDate IDate::addDays(int64_t days) const
{
    return isValid() ? fromJd(jd() + days) : IDate();
}

IDate IDate::addMonths(int months) const
{
    if (!isValid())
        return IDate();
    // Counting months from year 0 turns carrying and borrowing into one division. 2024-01-31 plus
    // 1 month gives 24289, hence year 2024, month 2, and the day is cut to 29. Going back one
    // month then yields January 29, not 31.
    const int64_t total = static_cast<int64_t>(m_year) * 12 + (m_month - 1) + months;
    const int year = static_cast<int>(floorDiv(total, 12));
    const int month = static_cast<int>(total - static_cast<int64_t>(year) * 12) + 1;
    const int day = std::min<int>(m_day, daysInMonth(year, month));
    return IDate(year, month, day);
}

IDate IDate::addYears(int years) const
{
    // Going through addMonths brings its clamping along: 2024-02-29 plus one year is 2025-02-28.
    return addMonths(years * 12);
}

// Reads the clock anew, as currentTime does. Code that needs a matching date and time should take
// both from one IDateTime::now(), or midnight may fall between the two calls.
IDate IDate::currentDate()
{
    return IDateTime::now().date();
}

std::string IDate::toString(const std::string &format) const
{
    if (!isValid())
        return std::string();
    Parts p;
    p.year = m_year;
    p.month = m_month;
    p.day = m_day;
    return formatParts(p, format);
}

// Matching the format is not enough: 2023-02-30 parses but the constructor rejects it, as it does
// when the format names no year, month or day.
IDate IDate::fromString(const std::string &text, const std::string &format)
{
    Parts p;
    if (!parseParts(text, format, p))
        return IDate();
    return IDate(p.year, p.month, p.day);
}

// Invalid dates hold zeros in all fields and therefore sort before valid ones.
std::strong_ordering operator<=>(const IDate &a, const IDate &b)
{
    if (auto c = a.m_year <=> b.m_year; c != 0)
        return c;
    if (auto c = a.m_month <=> b.m_month; c != 0)
        return c;
    return a.m_day <=> b.m_day;
}

// ---------------------------------------------------------------- ITime

ITime::ITime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return;
    // The largest result is 86399999, well within 32 bits.
    m_msec = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
}

ITime ITime::fromMsec(int msec)
{
    ITime t;
    if (msec >= 0 && msec < MS_PER_DAY)
        t.m_msec = msec;
    return t;
}

ITime ITime::addMilliseconds(int64_t ms) const
{
    if (!isValid())
        return ITime();
    // The remainder keeps the sign of the sum, so a step back past midnight needs a day added:
    // 00:00 minus 1 ms gives -1, then 86399999, which is 23:59:59.999.
    int64_t v = (m_msec + ms) % MS_PER_DAY;
    if (v < 0)
        v += MS_PER_DAY;
    return fromMsec(static_cast<int>(v));
}

ITime ITime::currentTime()
{
    return IDateTime::now().time();
}

std::string ITime::toString(const std::string &format) const
{
    if (!isValid())
        return std::string();
    Parts p;
    p.hour = hour();
    p.minute = minute();
    p.second = second();
    p.msec = millisecond();
    return formatParts(p, format);
}

// Parts the format leaves out are 0, so 12:30 read with hh:mm is 12:30:00.000.
ITime ITime::fromString(const std::string &text, const std::string &format)
{
    Parts p;
    if (!parseParts(text, format, p))
        return ITime();
    return ITime(p.hour, p.minute, p.second, p.msec);
}

// ---------------------------------------------------------------- IDateTime

IDateTime::IDateTime(const IDate &date, const ITime &time)
{
    if (!date.isValid() || !time.isValid())
        return;
    // Validity needs its own flag because a count of 0 is a real moment, the epoch itself.
    m_msec = localToMsec(date, time);
    m_valid = true;
}

IDateTime IDateTime::fromMsec(int64_t msecSinceEpoch)
{
    IDateTime dt;
    dt.m_msec = msecSinceEpoch;
    dt.m_valid = true;
    return dt;
}

IDateTime IDateTime::now()
{
    using namespace std::chrono;
    return fromMsec(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Both bounds are fixed in UTC, so their local view can leave the years 1 to 9999. West of UTC
// this moment falls in year 0, and date() then returns an invalid date.
IDateTime IDateTime::min_datetime()
{
    return fromMsec(daysFromCivil(1, 1, 1) * MS_PER_DAY);
}

IDateTime IDateTime::max_datetime()
{
    return fromMsec(daysFromCivil(9999, 12, 31) * MS_PER_DAY + MS_PER_DAY - 1);
}

IDate IDateTime::date() const
{
    Parts p;
    if (!m_valid || !localParts(m_msec, p))
        return IDate();
    return IDate(p.year, p.month, p.day);
}

ITime IDateTime::time() const
{
    Parts p;
    if (!m_valid || !localParts(m_msec, p))
        return ITime();
    return ITime(p.hour, p.minute, p.second, p.msec);
}

void IDateTime::setDate(const IDate &date)
{
    // The old time of day is read before the object is overwritten. The rebuilt point gets the UTC
    // offset of the new date, and an invalid date makes the whole point invalid.
    const ITime t = m_valid ? time() : ITime(0, 0);
    *this = IDateTime(date, t);
}

void IDateTime::setTime(const ITime &time)
{
    const IDate d = m_valid ? date() : IDate::currentDate();
    *this = IDateTime(d, time);
}

IDateTime IDateTime::addMilliseconds(int64_t ms) const
{
    // Adds elapsed time, so across a DST change 24 hours added here and one day added by addDays
    // give different local times.
    return m_valid ? fromMsec(m_msec + ms) : IDateTime();
}

IDateTime IDateTime::addDays(int64_t d) const
{
    if (!m_valid)
        return IDateTime();
    // Calendar days in local time: the time of day stays across DST changes.
    return IDateTime(date().addDays(d), time());
}

std::string IDateTime::toString(const std::string &format) const
{
    Parts p;
    if (!m_valid || !localParts(m_msec, p))
        return std::string();
    return formatParts(p, format);
}

std::string IDateTime::toUtcString(const std::string &format) const
{
    if (!m_valid)
        return std::string();
    Parts p;
    utcParts(m_msec, p);
    return formatParts(p, format);
}

IDateTime IDateTime::fromString(const std::string &text, const std::string &format)
{
    Parts p;
    if (!parseParts(text, format, p))
        return IDateTime();
    return IDateTime(IDate(p.year, p.month, p.day), ITime(p.hour, p.minute, p.second, p.msec));
}

// All invalid points are equal whatever count they hold, which agrees with operator==.
std::strong_ordering operator<=>(const IDateTime &a, const IDateTime &b)
{
    if (a.m_valid != b.m_valid)
        return a.m_valid ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.m_valid)
        return std::strong_ordering::equal;
    return a.m_msec <=> b.m_msec;
}
