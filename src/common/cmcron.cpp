/*
 * Compiles cron expressions into one bit set per field and finds the next moment that matches them
 * in local time. A field parser turns list items, ranges, steps and names into bits, and any error
 * in them is thrown before a cron object is returned. The search runs on wall-clock dates and
 * times, field by field from the year down to the second, and each candidate is then converted to
 * a real moment through the local offset. Candidates without a usable moment are skipped and the
 * search resumes one second later. Both public lookups share this search and start it at the whole
 * second after the given time.
 */
#include "cmcron.h"

#include "idatetime.h"
#include "iexception.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Calendar arithmetic on the proleptic Gregorian calendar, independent of the
// time zone. "Civil seconds" count a wall-clock date and time as if it were
// UTC; the difference to a real time_t is the local offset.

struct Civil {
    long long year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0; // 0-59
    int second = 0; // 0-59
};

constexpr long long SECS_PER_DAY = 86400;

// Rounds toward minus infinity where C++ division rounds toward zero. For the second before 1970,
// floorDiv(-1, 86400) is -1, not 0, so it falls on day -1 with a remainder of 86399, which is
// 23:59:59.
long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01, negative before it. The year is counted from March, which puts the leap
// day at its end and lets one formula give the start of every month. For 1970-01-01: y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
long long daysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    const long long era = floorDiv(y, 400);
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil; sets the date members of c and leaves its time of day alone. Day 0
// gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and, with one year
// added back for January, 1970.
void civilFromDays(long long z, Civil &c)
{
    z += 719468;
    const long long era = floorDiv(z, 146097);
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
}

long long civilSeconds(const Civil &c)
{
    return daysFromCivil(c.year, c.month, c.day) * SECS_PER_DAY + c.hour * 3600LL + c.minute * 60LL
        + c.second;
}

Civil civilFromSeconds(long long s)
{
    Civil c;
    const long long days = floorDiv(s, SECS_PER_DAY);
    // Lies in 0 to 86399 even for negative s, because days was rounded down; the time of day below
    // needs no sign handling.
    const long long rem = s - days * SECS_PER_DAY;
    civilFromDays(days, c);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

bool isLeapYear(long long y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(long long y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

/// 0 Sunday to 6 Saturday.
int weekDay(long long y, int m, int d)
{
    // 1970-01-01 was a Thursday.
    const long long wd = (daysFromCivil(y, m, d) + 4) % 7;
    // The remainder is negative for dates well before 1970: day -5, 1969-12-27, gives -1, which
    // becomes 6, a Saturday.
    return static_cast<int>(wd < 0 ? wd + 7 : wd);
}

/// The local wall-clock time of `t`; false when the C library cannot
/// represent it.
bool localCivil(long long t, Civil &c)
{
    // Matters where time_t is narrower than long long: the cast below would otherwise change the
    // value.
    if (t < std::numeric_limits<time_t>::min() || t > std::numeric_limits<time_t>::max())
        return false;
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    if (!localtime_r(&tt, &tmv))
        return false;
    c.year = tmv.tm_year + 1900LL;
    c.month = tmv.tm_mon + 1;
    c.day = tmv.tm_mday;
    c.hour = tmv.tm_hour;
    c.minute = tmv.tm_min;
    c.second = std::min(tmv.tm_sec, 59); // a leap second counts as :59
    return true;
}

/// The local offset (local civil seconds minus UTC seconds) in force at `t`.
std::optional<long long> localOffset(long long t)
{
    Civil c;
    if (!localCivil(t, c))
        return std::nullopt;
    // Reading the wall clock as if it were UTC and subtracting the true time leaves the offset;
    // one hour east of UTC gives 3600.
    return civilSeconds(c) - t;
}

/// The smallest moment at or after `startSec` whose local wall-clock time is
/// the civil time `t0`; nothing when that wall-clock time does not occur (a
/// gap) or occurs only before `startSec`. Offsets are sampled a day before
/// and after, which finds both readings of a repeated time.
std::optional<long long> resolveLocal(long long t0, long long startSec)
{
    std::optional<long long> best;
    // t0 is a wall-clock count, not a true time, so it only serves to look near the wanted moment.
    // A day either way reaches the offsets on both sides of a clock change.
    for (long long probe : {t0 - SECS_PER_DAY, t0, t0 + SECS_PER_DAY}) {
        const std::optional<long long> off = localOffset(probe);
        if (!off)
            continue;
        const long long t = t0 - *off;
        if (t < startSec || (best && t >= *best))
            continue;
        // The offset must also hold at the moment it leads to. If clocks go from +1h to +2h at
        // 02:00, 02:30 fails both ways: +1h leads to 01:30 UTC, where +2h is in force, and +2h
        // leads to 00:30 UTC, where +1h is. When clocks go back, both readings pass and the
        // earlier one not before startSec wins.
        const std::optional<long long> offAtT = localOffset(t);
        if (offAtT && *offAtT == *off)
            best = t;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Parsing.

struct FieldSpec {
    const char *name;           // field name in messages
    int min;                    // lowest value
    int max;                    // highest value (7 for weekdays: Sunday again)
    const char *const *names;   // three-letter names or null
    int firstNameValue;         // value of names[0]
    int nameCount;
    bool dayField;              // '?' allowed
    bool weekday;               // 7 folds onto 0; a range may end on Sunday as 0
};

const char *const MONTH_NAMES[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const WEEKDAY_NAMES[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

const FieldSpec SECOND_FIELD{"second", 0, 59, nullptr, 0, 0, false, false};
const FieldSpec MINUTE_FIELD{"minute", 0, 59, nullptr, 0, 0, false, false};
const FieldSpec HOUR_FIELD{"hour", 0, 23, nullptr, 0, 0, false, false};
const FieldSpec DAY_FIELD{"day-of-month", 1, 31, nullptr, 0, 0, true, false};
const FieldSpec MONTH_FIELD{"month", 1, 12, MONTH_NAMES, 1, 12, false, false};
const FieldSpec WEEKDAY_FIELD{"day-of-week", 0, 7, WEEKDAY_NAMES, 0, 7, true, true};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char toUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string toLower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Runs of blanks count as one separator and no empty part is returned, so makeCron may read the
// first character of a field unchecked.
std::vector<std::string> splitBlanks(const std::string &s)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !isBlank(s[i]))
            ++i;
        if (i > start)
            parts.push_back(s.substr(start, i - start));
    }
    return parts;
}

// Unlike splitBlanks this keeps empty parts: "1,,2" gives three parts and "" gives one. The parser
// relies on that to reject empty list items and a missing step such as "5/".
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        if (pos == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

/// Compiles the fields of one expression; every failure names the expression,
/// the field and the offending part.
class FieldParser {
public:
    // Keeps a reference, so the expression must outlive the parser.
    explicit FieldParser(const std::string &expr)
        : m_expr(expr)
    {
    }

    [[noreturn]] void fail(const std::string &message) const
    {
        throw IException(IEX_INTERNAL, "src/common/cmcron", __LINE__, "CmCron::makeCron",
                         "cron expression " + quoted(m_expr) + ": " + message, {IVariant(m_expr)});
    }

    /// Bit v set for each value v the field selects (weekday 7 folded onto 0).
    uint64_t parse(const FieldSpec &spec, const std::string &text) const
    {
        // List items are merged with OR, so overlaps and duplicates do no harm: "1-3,2" selects 1,
        // 2 and 3.
        uint64_t bits = 0;
        for (const std::string &item : split(text, ','))
            bits |= parseItem(spec, text, item);
        return bits;
    }

private:
    [[noreturn]] void failField(const FieldSpec &spec, const std::string &text,
                                const std::string &detail) const
    {
        fail(std::string(spec.name) + " field " + quoted(text) + ": " + detail);
    }

    std::string rangeText(const FieldSpec &spec) const
    {
        return std::to_string(spec.min) + "-" + std::to_string(spec.max);
    }

    // Accepts a plain number or, where the field has names, a three-letter name in either case;
    // "apr" in the month field is 1 + 3 = 4. Empty text, signs and mixed text end in the last
    // failure, which is how "-5" and "1-2-3" are rejected.
    int parseValue(const FieldSpec &spec, const std::string &field, const std::string &v) const
    {
        if (!v.empty() && std::all_of(v.begin(), v.end(), isDigit)) {
            // Long digit runs are out of range anyway; cap before converting.
            const size_t significant = v.find_first_not_of('0');
            // Leading zeros are dropped before the length test, so "007" counts as 7 and not as a
            // long number.
            const std::string digits = significant == std::string::npos ? "0" : v.substr(significant);
            const long value = digits.size() > 4 ? 99999 : std::stol(digits);
            if (value < spec.min || value > spec.max)
                failField(spec, field, "value " + v + " outside " + rangeText(spec));
            return static_cast<int>(value);
        }
        if (spec.names && !v.empty() && std::all_of(v.begin(), v.end(), isAlpha)) {
            if (v.size() == 3) {
                for (int i = 0; i < spec.nameCount; ++i) {
                    const char *name = spec.names[i];
                    if (toUpper(v[0]) == name[0] && toUpper(v[1]) == name[1] && toUpper(v[2]) == name[2])
                        return spec.firstNameValue + i;
                }
            }
            failField(spec, field, "unknown name " + quoted(v));
        }
        failField(spec, field, "bad value " + quoted(v));
    }

    // Turns one list item, a base with an optional step, into bits by walking from lo to hi. The
    // bounds come from the base: all values, a range, or a single value.
    uint64_t parseItem(const FieldSpec &spec, const std::string &field, const std::string &item) const
    {
        if (item.empty())
            failField(spec, field, "empty list item");

        const std::vector<std::string> slash = split(item, '/');
        if (slash.size() > 2)
            failField(spec, field, "bad step in " + quoted(item));
        const std::string &base = slash[0];

        int lo = 0;
        int hi = 0;
        if (base == "*" || base == "?") {
            if (base == "?" && !spec.dayField)
                failField(spec, field, "\"?\" is allowed only in day fields");
            lo = spec.min;
            // Weekdays stop at 6 because 7 is Sunday again, already covered by 0.
            hi = spec.weekday ? 6 : spec.max;
        } else if (const size_t dash = base.find('-'); dash != std::string::npos) {
            lo = parseValue(spec, field, base.substr(0, dash));
            hi = parseValue(spec, field, base.substr(dash + 1));
            // "FRI-SUN" arrives as 5 and 0; raising the end to 7 makes it run 5, 6, 7, and 7 is
            // stored as bit 0.
            if (spec.weekday && hi == 0 && lo > 0)
                hi = 7;
            if (lo > hi)
                failField(spec, field, "range " + quoted(base) + " is reversed");
        } else {
            lo = parseValue(spec, field, base);
            // A single value with a step runs on to the end of the field: "5/15" in minutes
            // selects 5, 20, 35 and 50. Ending weekdays at 6 keeps "1/2" at Monday, Wednesday and
            // Friday instead of adding Sunday as 7.
            hi = slash.size() == 2 ? (spec.weekday ? 6 : spec.max) : lo;
            if (hi < lo) // "7/n" on weekdays: Sunday alone
                hi = lo;
        }

        int step = 1;
        if (slash.size() == 2) {
            const std::string &s = slash[1];
            // The number of distinct values, so weekdays count 7 although their range is written
            // 0-7. A step as large as the span is allowed and selects just the first value.
            const int span = spec.weekday ? 7 : spec.max - spec.min + 1;
            if (s.empty() || !std::all_of(s.begin(), s.end(), isDigit))
                failField(spec, field, "bad step " + quoted(s));
            const size_t significant = s.find_first_not_of('0');
            const std::string digits = significant == std::string::npos ? "0" : s.substr(significant);
            const long value = digits.size() > 4 ? 99999 : std::stol(digits);
            // A zero step must be refused, since the loop below would not advance.
            if (value < 1 || value > span)
                failField(spec, field, "step " + s + " outside 1-" + std::to_string(span));
            step = static_cast<int>(value);
        }

        uint64_t bits = 0;
        // Values are at most 59, so the shift stays within 64 bits.
        for (int v = lo; v <= hi; v += step)
            bits |= uint64_t(1) << (spec.weekday && v == 7 ? 0 : v);
        return bits;
    }

    const std::string &m_expr;
};

// Returns the macro as five-field text, which then takes the same path as a written expression and
// fires at second 0. An unknown word does not return, as fail throws.
std::string expandMacro(const FieldParser &parser, const std::string &word)
{
    const std::string w = toLower(word);
    if (w == "@yearly" || w == "@annually")
        return "0 0 1 1 *";
    if (w == "@monthly")
        return "0 0 1 * *";
    if (w == "@weekly")
        return "0 0 * * 0";
    if (w == "@daily" || w == "@midnight")
        return "0 0 * * *";
    if (w == "@hourly")
        return "0 * * * *";
    parser.fail("unknown macro " + quoted(word));
}

bool isStar(const std::string &field)
{
    return field == "*" || field == "?";
}

} // namespace

CmCron CmCron::makeCron(const std::string &expr)
{
    const FieldParser parser(expr);
    std::vector<std::string> fields = splitBlanks(expr);
    if (fields.empty())
        parser.fail("empty expression");
    // A macro must stand alone: "@daily 5" is two fields and fails on the count.
    if (fields.size() == 1 && fields[0][0] == '@')
        fields = splitBlanks(expandMacro(parser, fields[0]));
    else if (fields.size() != 5 && fields.size() != 6)
        parser.fail(std::to_string(fields.size()) + " fields, expected 5 or 6");

    CmCron cron;
    cron.m_hasSeconds = fields.size() == 6;
    // Shifts the other indices past the seconds field: in "0 30 9 * * MON-FRI" the minutes are
    // fields[1], without seconds they are fields[0].
    const size_t o = cron.m_hasSeconds ? 1 : 0;
    // The value 1 sets bit 0, so a five-field expression fires once per matching minute, at its
    // start.
    cron.m_seconds = cron.m_hasSeconds ? std::bitset<60>(parser.parse(SECOND_FIELD, fields[0]))
                                       : std::bitset<60>(1);
    cron.m_minutes = std::bitset<60>(parser.parse(MINUTE_FIELD, fields[o]));
    cron.m_hours = std::bitset<24>(parser.parse(HOUR_FIELD, fields[o + 1]));
    // Days and months are indexed from 1, which is why these sets have one extra place; bit 0
    // stays clear.
    cron.m_days = std::bitset<32>(parser.parse(DAY_FIELD, fields[o + 2]));
    cron.m_months = std::bitset<13>(parser.parse(MONTH_FIELD, fields[o + 3]));
    cron.m_weekdays = std::bitset<7>(parser.parse(WEEKDAY_FIELD, fields[o + 4]));
    cron.m_daysStar = isStar(fields[o + 2]);
    cron.m_weekdaysStar = isStar(fields[o + 4]);
    cron.m_valid = true;
    return cron;
}

// Accepts exactly what makeCron can compile. Fields are not checked against each other, so "0 0 31
// 2 *" is valid although it has no date to fire on.
bool CmCron::isValidExpression(const std::string &expr) noexcept
{
    try {
        makeCron(expr);
        return true;
    } catch (const std::exception &) { // IException, or a failed allocation
        return false;
    }
}

// Searches wall-clock time first and resolves the hit to a real moment second. Returns nothing
// when the start cannot be expressed in local time or no match turns up within the search years.
std::optional<long long> CmCron::firstAtOrAfter(long long startSec) const
{
    // Wide enough for any expression that fires at all: a 29 February comes
    // at most eight years after the previous one.
    constexpr long long SEARCH_YEARS = 28;

    // With one day field open the other decides alone. With both restricted either is enough: "0 0
    // 13 * 5" fires on every 13th and also on every Friday. With both open the weekday set is
    // full, so each day matches.
    auto dayMatches = [this](long long y, int m, int d) {
        if (m_daysStar)
            return m_weekdays[weekDay(y, m, d)];
        if (m_weekdaysStar)
            return bool(m_days[d]);
        return m_days[d] || m_weekdays[weekDay(y, m, d)];
    };
    // The earliest matching time of day at or after h0:m0:s0.
    auto timeOfDay = [this](int h0, int m0, int s0, Civil &out) {
        for (int h = h0; h < 24; ++h) {
            if (!m_hours[h])
                continue;
            // The lower bounds hold only while the larger unit is still the starting one. From
            // 10:59:30 with minute 0 wanted, hour 10 offers nothing, and hour 11 is scanned from
            // minute 0, giving 11:00:00.
            for (int mi = h == h0 ? m0 : 0; mi < 60; ++mi) {
                if (!m_minutes[mi])
                    continue;
                for (int s = (h == h0 && mi == m0) ? s0 : 0; s < 60; ++s) {
                    if (m_seconds[s]) {
                        out.hour = h;
                        out.minute = mi;
                        out.second = s;
                        return true;
                    }
                }
            }
        }
        return false;
    };
    // The earliest civil time at or after `from` matching every field.
    auto nextCivil = [&](const Civil &from, long long lastYear) -> std::optional<Civil> {
        for (long long y = from.year; y <= lastYear; ++y) {
            const bool sameYear = y == from.year;
            for (int mo = sameYear ? from.month : 1; mo <= 12; ++mo) {
                if (!m_months[mo])
                    continue;
                const bool sameMonth = sameYear && mo == from.month;
                // Bounds the day loop by the real month length, so day 31 passes over shorter
                // months and 29 February is found in leap years alone.
                const int dim = daysInMonth(y, mo);
                for (int d = sameMonth ? from.day : 1; d <= dim; ++d) {
                    if (!dayMatches(y, mo, d))
                        continue;
                    const bool sameDay = sameMonth && d == from.day;
                    Civil c;
                    c.year = y;
                    c.month = mo;
                    c.day = d;
                    // On the starting day the remaining hours may hold no match; the loop then
                    // goes on to the next day with the time reset to 0:00:00.
                    if (timeOfDay(sameDay ? from.hour : 0, sameDay ? from.minute : 0,
                                  sameDay ? from.second : 0, c))
                        return c;
                }
            }
        }
        return std::nullopt;
    };

    Civil from;
    if (!localCivil(startSec, from))
        return std::nullopt;
    const long long lastYear = from.year + SEARCH_YEARS;
    // Each round either resolves a candidate or moves `from` past it, and
    // nextCivil stops at lastYear, so the loop ends. Candidates fail only
    // inside daylight-saving gaps and repeated stretches.
    for (;;) {
        const std::optional<Civil> candidate = nextCivil(from, lastYear);
        if (!candidate)
            return std::nullopt;
        const long long t0 = civilSeconds(*candidate);
        if (const std::optional<long long> t = resolveLocal(t0, startSec))
            return t;
        // One second past the failed candidate in wall-clock terms, so the same candidate cannot
        // come up again.
        from = civilFromSeconds(t0 + 1);
    }
}

// Strictly later than the given time: a moment that matches exactly yields the following one.
std::optional<CmCron::TimePoint> CmCron::cron_next(TimePoint after) const
{
    using namespace std::chrono;
    if (!m_valid)
        return std::nullopt;
    const long long maxSec = floor<seconds>(TimePoint::max()).time_since_epoch().count();
    // Rounding down keeps fractions right on both sides of 1970: from 10:00:00.5 the search starts
    // at 10:00:01, and a firing at that second is found.
    const long long afterSec = floor<seconds>(after).time_since_epoch().count();
    if (afterSec >= maxSec)
        return std::nullopt;
    const std::optional<long long> next = firstAtOrAfter(afterSec + 1);
    // The clock's own duration may have a finer tick and a smaller range than seconds; beyond
    // maxSec the conversion below would overflow.
    if (!next || *next > maxSec)
        return std::nullopt;
    return TimePoint(duration_cast<TimePoint::duration>(seconds(*next)));
}

// Same rule as the other overload, on milliseconds; a default-constructed IDateTime stands for no
// result.
IDateTime CmCron::cron_next(const IDateTime &after) const
{
    if (!m_valid || !after.isValid())
        return IDateTime();
    const long long afterSec = floorDiv(after.msec(), 1000);
    const std::optional<long long> next = firstAtOrAfter(afterSec + 1);
    // Tested before the multiplication by 1000, which could otherwise overflow.
    if (!next || *next > std::numeric_limits<int64_t>::max() / 1000)
        return IDateTime();
    return IDateTime::fromMsec(*next * 1000);
}
