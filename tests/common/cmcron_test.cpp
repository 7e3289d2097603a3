/*
 * Checks the times CmCron finds for cron expressions, which expressions it accepts, and the exact
 * texts of its errors, mostly through tables of cases. A start written as UTC text becomes a time
 * point through utc(), cron_next() searches from it, and text() turns the answer back into UTC
 * text, so a failed comparison prints readable times. Results follow the local wall clock, so the
 * tests run under a set time zone: the fixture holds UTC and the daylight saving test sets a zone
 * with clock changes. The last test compares random expressions with a plain search that uses
 * nothing of CmCron.
 */
#include "cmcron.h"

#include "idatetime.h"
#include "iexception.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using TimePoint = CmCron::TimePoint;
using std::chrono::milliseconds;
using std::chrono::seconds;

/// Seconds since the epoch of "yyyy-MM-dd hh:mm:ss" read as UTC.
long long utcSeconds(const std::string &text)
{
    struct tm tmv {};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A bad text marks the test as failed but does not stop here; the fields not read stay 0.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        ADD_FAILURE() << "bad time text " << text;
    // struct tm counts years from 1900 and months from 0, so 2025-03 is stored as 125 and 2.
    tmv.tm_year = y - 1900;
    tmv.tm_mon = mo - 1;
    tmv.tm_mday = d;
    tmv.tm_hour = h;
    tmv.tm_min = mi;
    tmv.tm_sec = s;
    // timegm reads the fields as UTC whatever zone is set. mktime would use the local zone and
    // shift the times of the daylight saving test.
    return timegm(&tmv);
}

/// "yyyy-MM-dd hh:mm:ss" UTC, with an optional ".mmm" fraction.
TimePoint utc(const std::string &text)
{
    // The digits after the dot are taken as a whole number of milliseconds, so three are needed:
    // ".500" is half a second, but ".5" would be 5 ms.
    long long ms = 0;
    const size_t dot = text.find('.');
    if (dot != std::string::npos)
        ms = std::stoll(text.substr(dot + 1));
    // Without a dot, substr(0, npos) is the whole text. The fraction is added toward the future
    // before 1970 as well: 1969-12-31 23:59:59.500 is -1 s + 500 ms = -500 ms.
    return TimePoint(seconds(utcSeconds(text.substr(0, dot)))) + milliseconds(ms);
}

// The reverse of utcSeconds(), independent of the set zone and valid for negative counts too.
std::string utcText(long long secs)
{
    const time_t t = static_cast<time_t>(secs);
    struct tm tmv {};
    gmtime_r(&t, &tmv);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

/// The UTC text of a result, "never" for none. Sub-second parts are shown,
/// so a result off the whole second is visible.
std::string text(const std::optional<TimePoint> &tp)
{
    if (!tp)
        return "never";
    const auto ns = tp->time_since_epoch();
    // floor rounds toward the past, so the rest is never negative: -500 ms splits into -1 s and
    // 500000000 ns. A plain duration cast would round to 0 and leave a negative rest.
    const auto whole = std::chrono::floor<seconds>(ns);
    std::string s = utcText(whole.count());
    if (ns != whole)
        s += " +" + std::to_string((ns - whole).count()) + "ns";
    return s;
}

// Fixes the zone to UTC, so that the wall clock the expressions are matched against equals the UTC
// texts in the tables.
class CmCronTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, since the framework makes a new fixture
    // object for every test.
    const vktest::ScopedTimeZone tz{"UTC"};
};

// The result is strictly later than the start and lies on a whole second. "30 15 10 * * *" started
// at 10:15:30 therefore gives the next day, while a start one second earlier gives 10:15:30
// itself.
TEST_F(CmCronTest, NextTimes)
{
    struct Case {
        const char *expr;
        const char *after;
        // "never" stands for an empty result: either no calendar has the date, as with 30
        // February, or the next match is past the range of a time point. From April 2262 the next
        // 1 January is in 2263, which no longer fits.
        const char *expected;
    };
    const Case cases[] = {
        // every minute; strictly after a start that matches itself
        {"* * * * *", "2025-01-01 00:00:00", "2025-01-01 00:01:00"},
        {"* * * * *", "2025-01-01 00:00:30", "2025-01-01 00:01:00"},
        {"* * * * *", "2025-01-01 00:00:59.999", "2025-01-01 00:01:00"},
        // seconds field
        {"* * * * * *", "2025-01-01 00:00:00.500", "2025-01-01 00:00:01"},
        {"*/15 * * * * *", "2025-01-01 00:00:00", "2025-01-01 00:00:15"},
        {"*/15 * * * * *", "2025-01-01 00:00:44", "2025-01-01 00:00:45"},
        {"*/15 * * * * *", "2025-01-01 00:00:45", "2025-01-01 00:01:00"},
        {"30 15 10 * * *", "2025-01-01 10:15:30", "2025-01-02 10:15:30"},
        {"30 15 10 * * *", "2025-01-01 10:15:29", "2025-01-01 10:15:30"},
        // ranges, lists and steps
        {"0 9-17/2 * * *", "2025-06-10 09:00:00", "2025-06-10 11:00:00"},
        {"0 9-17/2 * * *", "2025-06-10 16:59:59", "2025-06-10 17:00:00"},
        {"0 9-17/2 * * *", "2025-06-10 17:00:00", "2025-06-11 09:00:00"},
        {"5,10,50 * * * *", "2025-06-10 12:10:00", "2025-06-10 12:50:00"},
        {"5,10,50 * * * *", "2025-06-10 12:50:00", "2025-06-10 13:05:00"},
        {"5/20 * * * *", "2025-06-10 12:00:00", "2025-06-10 12:05:00"},
        {"5/20 * * * *", "2025-06-10 12:05:00", "2025-06-10 12:25:00"},
        {"5/20 * * * *", "2025-06-10 12:45:00", "2025-06-10 13:05:00"},
        {"0 0 1 */3 *", "2025-02-01 00:00:00", "2025-04-01 00:00:00"},
        {"0 0 1 */3 *", "2025-10-01 00:00:00", "2026-01-01 00:00:00"},
        {"0 22-23,0-1 * * *", "2025-06-10 01:00:00", "2025-06-10 22:00:00"},
        // month and weekday names, any case
        {"0 0 1 jan,Jul *", "2025-02-01 00:00:00", "2025-07-01 00:00:00"},
        {"0 0 1 JAN,JUL *", "2025-07-01 00:00:00", "2026-01-01 00:00:00"},
        {"0 0 1 MAR-may *", "2025-06-01 00:00:00", "2026-03-01 00:00:00"},
        {"0 8 * * MON-FRI", "2025-06-13 08:00:00", "2025-06-16 08:00:00"},
        {"0 8 * * mon-fri", "2025-06-14 12:00:00", "2025-06-16 08:00:00"},
        // Sunday as 0, 7 and SUN; ranges ending on Sunday
        {"0 0 * * 0", "2025-06-10 00:00:00", "2025-06-15 00:00:00"},
        {"0 0 * * 7", "2025-06-10 00:00:00", "2025-06-15 00:00:00"},
        {"0 0 * * sun", "2025-06-10 00:00:00", "2025-06-15 00:00:00"},
        {"0 0 * * 5-7", "2025-06-14 00:00:00", "2025-06-15 00:00:00"},
        {"0 0 * * FRI-SUN", "2025-06-15 00:00:00", "2025-06-20 00:00:00"},
        {"0 0 * * 6-0", "2025-06-14 00:00:00", "2025-06-15 00:00:00"},
        {"0 0 * * */2", "2025-06-10 00:00:00", "2025-06-12 00:00:00"},
        {"0 0 * * 7/3", "2025-06-10 00:00:00", "2025-06-15 00:00:00"},
        // day rule: both restricted = either; one "*" or "?" = the other alone
        {"0 0 13 * FRI", "2025-06-01 00:00:00", "2025-06-06 00:00:00"},
        {"0 0 13 * FRI", "2025-06-06 00:00:00", "2025-06-13 00:00:00"},
        {"0 0 13 * FRI", "2025-06-13 00:00:00", "2025-06-20 00:00:00"},
        {"0 0 13 * FRI", "2025-07-11 00:00:00", "2025-07-13 00:00:00"},
        {"0 0 13 * *", "2025-06-01 00:00:00", "2025-06-13 00:00:00"},
        {"0 0 13 * ?", "2025-06-14 00:00:00", "2025-07-13 00:00:00"},
        {"0 0 * * FRI", "2025-06-07 00:00:00", "2025-06-13 00:00:00"},
        {"0 0 ? * FRI", "2025-06-07 00:00:00", "2025-06-13 00:00:00"},
        {"0 0 */10 * MON", "2025-06-01 00:00:00", "2025-06-02 00:00:00"},
        {"0 0 */10 * MON", "2025-06-09 00:00:00", "2025-06-11 00:00:00"},
        {"0 0 1-31 * MON", "2025-06-09 00:00:00", "2025-06-10 00:00:00"},
        // month ends and leap days
        {"0 0 31 * *", "2025-01-31 00:00:00", "2025-03-31 00:00:00"},
        {"0 0 31 * *", "2025-04-01 00:00:00", "2025-05-31 00:00:00"},
        {"0 0 * * *", "2025-02-28 00:00:00", "2025-03-01 00:00:00"},
        {"0 0 * * *", "2024-02-28 00:00:00", "2024-02-29 00:00:00"},
        {"0 0 29 2 *", "2025-01-01 00:00:00", "2028-02-29 00:00:00"},
        {"0 0 29 2 *", "2096-03-01 00:00:00", "2104-02-29 00:00:00"},
        {"0 0 29 2 *", "2000-01-01 00:00:00", "2000-02-29 00:00:00"},
        // year rollover
        {"* * * * *", "2025-12-31 23:59:00", "2026-01-01 00:00:00"},
        {"59 23 31 12 *", "2025-12-31 23:59:00", "2026-12-31 23:59:00"},
        {"0 0 1 1 *", "2025-01-01 00:00:00", "2026-01-01 00:00:00"},
        // before 1970: floors toward the past
        {"* * * * * *", "1969-12-31 23:59:59.500", "1970-01-01 00:00:00"},
        {"0 0 1 1 *", "1969-06-01 00:00:00", "1970-01-01 00:00:00"},
        // macros
        {"@hourly", "2025-06-10 12:00:00", "2025-06-10 13:00:00"},
        {"@daily", "2025-06-10 12:00:00", "2025-06-11 00:00:00"},
        {"@MIDNIGHT", "2025-06-10 12:00:00", "2025-06-11 00:00:00"},
        {"@weekly", "2025-06-10 12:00:00", "2025-06-15 00:00:00"},
        {"@monthly", "2025-06-10 12:00:00", "2025-07-01 00:00:00"},
        {"@yearly", "2025-06-10 12:00:00", "2026-01-01 00:00:00"},
        {"@annually", "2025-06-10 12:00:00", "2026-01-01 00:00:00"},
        // blanks around and between fields
        {"  0\t12  * *  *  ", "2025-06-10 12:00:00", "2025-06-11 12:00:00"},
        // never fires
        {"0 0 30 2 *", "2025-01-01 00:00:00", "never"},
        {"0 0 31 4 *", "2025-01-01 00:00:00", "never"},
        {"0 0 31 2,4,6,9,11 *", "2025-01-01 00:00:00", "never"},
        {"0 0 30 2 ?", "2025-01-01 00:00:00", "never"},
        // the end of what a time point can hold (2262-04-11 23:47:16 UTC)
        {"0 0 11 4 *", "2262-04-01 00:00:00", "2262-04-11 00:00:00"},
        {"0 0 1 1 *", "2262-04-01 00:00:00", "never"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " after " + c.after);
        const CmCron cron = CmCron::makeCron(c.expr);
        EXPECT_EQ(text(cron.cron_next(utc(c.after))), c.expected);
    }
}

// Both ends of the range, where stepping to the next second or rounding down could overflow the
// nanosecond count.
TEST_F(CmCronTest, NeverFiresFromTheLastTimePoint)
{
    const CmCron cron = CmCron::makeCron("* * * * * *");
    EXPECT_EQ(text(cron.cron_next(TimePoint::max())), "never");
    // The minimum is not a whole second, so its floor lies below what nanoseconds can hold. The
    // floor is kept in seconds, where it fits, and adding one second brings it back into range
    // before text() takes it as a TimePoint.
    EXPECT_EQ(text(cron.cron_next(TimePoint::min())), text(std::chrono::floor<seconds>(TimePoint::min()) + seconds(1)));
}

// A default constructed object holds no schedule. Both overloads must report that in their own
// way, with an empty optional or an invalid date-time.
TEST_F(CmCronTest, EmptyExpressionNeverFires)
{
    const CmCron cron;
    EXPECT_FALSE(cron.isValid());
    EXPECT_FALSE(cron.hasSeconds());
    EXPECT_EQ(text(cron.cron_next(utc("2025-01-01 00:00:00"))), "never");
    EXPECT_FALSE(cron.cron_next(IDateTime::fromMsec(0)).isValid());
}

TEST_F(CmCronTest, SecondsFlagFollowsFieldCount)
{
    struct Case {
        const char *expr;
        bool seconds;
    };
    // The flag tells how the expression was written, not when it fires: "0 * * * * *" fires at the
    // same times as "* * * * *" and still has seconds.
    const Case cases[] = {
        {"* * * * *", false},
        {"0 * * * * *", true},
        {"@hourly", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        const CmCron cron = CmCron::makeCron(c.expr);
        EXPECT_TRUE(cron.isValid());
        EXPECT_EQ(cron.hasSeconds(), c.seconds);
    }
}

// Equality compares the compiled form, so names, lists, steps and macros that select the same
// values are equal whatever their text.
TEST_F(CmCronTest, EquivalentSpellingsCompileAlike)
{
    struct Case {
        const char *a;
        const char *b;
        bool equal;
    };
    // The last row must differ although 1-31 covers every day: with both day fields restricted
    // either may match, so it fires daily, while the "*" form fires on Mondays only.
    const Case cases[] = {
        {"0 0 * * 0", "0 0 * * 7", true},
        {"0 0 * * 0", "0 0 * * sun", true},
        {"0 0 * * 0", "@weekly", true},
        {"0 0 * * *", "0 0 ? * ?", true},
        {"0 0 1 1-3 *", "0 0 1 Jan,FEB,mar *", true},
        {"*/20 * * * *", "0,20,40 * * * *", true},
        {"0 * * * *", "0 0 * * * *", false},       // seconds flag differs
        {"0 0 * * MON", "0 0 1-31 * MON", false},  // "1-31" restricts the day
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CmCron::makeCron(c.a) == CmCron::makeCron(c.b), c.equal);
    }
}

TEST_F(CmCronTest, RejectsBadExpressions)
{
    struct Case {
        const char *expr;
        const char *message;
    };
    // A message quotes the whole expression, then the field by name and text, then the reason. A
    // macro must stand alone, so "@daily *" is counted as 2 fields. "5-" and "-5" both report an
    // empty value, the missing side of the range. The eleven digit number does not fit 32 bits and
    // must be quoted in full, not wrapped. SAT-FRI is reversed, whereas FRI-SUN is valid because
    // Sunday may end a range as 7.
    const Case cases[] = {
        {"", "cron expression \"\": empty expression"},
        {"  \t ", "cron expression \"  \t \": empty expression"},
        {"* * * *", "cron expression \"* * * *\": 4 fields, expected 5 or 6"},
        {"* * * * * * *", "cron expression \"* * * * * * *\": 7 fields, expected 5 or 6"},
        {"@reboot", "cron expression \"@reboot\": unknown macro \"@reboot\""},
        {"@daily *", "cron expression \"@daily *\": 2 fields, expected 5 or 6"},
        {"60 * * * *", "cron expression \"60 * * * *\": minute field \"60\": value 60 outside 0-59"},
        {"60 * * * * *",
         "cron expression \"60 * * * * *\": second field \"60\": value 60 outside 0-59"},
        {"0 24 * * *", "cron expression \"0 24 * * *\": hour field \"24\": value 24 outside 0-23"},
        {"0 0 0 * *",
         "cron expression \"0 0 0 * *\": day-of-month field \"0\": value 0 outside 1-31"},
        {"0 0 1-32 * *",
         "cron expression \"0 0 1-32 * *\": day-of-month field \"1-32\": value 32 outside 1-31"},
        {"0 0 * 13 *", "cron expression \"0 0 * 13 *\": month field \"13\": value 13 outside 1-12"},
        {"0 0 * * 8",
         "cron expression \"0 0 * * 8\": day-of-week field \"8\": value 8 outside 0-7"},
        {"99999999999 * * * *", "cron expression \"99999999999 * * * *\": minute field "
                                "\"99999999999\": value 99999999999 outside 0-59"},
        {"*/0 * * * *", "cron expression \"*/0 * * * *\": minute field \"*/0\": step 0 outside 1-60"},
        {"*/61 * * * *",
         "cron expression \"*/61 * * * *\": minute field \"*/61\": step 61 outside 1-60"},
        {"0 0 * * */8",
         "cron expression \"0 0 * * */8\": day-of-week field \"*/8\": step 8 outside 1-7"},
        {"*/x * * * *", "cron expression \"*/x * * * *\": minute field \"*/x\": bad step \"x\""},
        {"0 0 * * MON/", "cron expression \"0 0 * * MON/\": day-of-week field \"MON/\": bad step \"\""},
        {"1/2/3 * * * *",
         "cron expression \"1/2/3 * * * *\": minute field \"1/2/3\": bad step in \"1/2/3\""},
        {"0 17-9 * * *",
         "cron expression \"0 17-9 * * *\": hour field \"17-9\": range \"17-9\" is reversed"},
        {"0 0 * DEC-JAN *",
         "cron expression \"0 0 * DEC-JAN *\": month field \"DEC-JAN\": range \"DEC-JAN\" is reversed"},
        {"0 0 * * SAT-FRI",
         "cron expression \"0 0 * * SAT-FRI\": day-of-week field \"SAT-FRI\": range \"SAT-FRI\" is reversed"},
        {"0 0 * FOO *", "cron expression \"0 0 * FOO *\": month field \"FOO\": unknown name \"FOO\""},
        {"0 0 * JAN-XYZ *",
         "cron expression \"0 0 * JAN-XYZ *\": month field \"JAN-XYZ\": unknown name \"XYZ\""},
        {"0 0 * * MONDAY",
         "cron expression \"0 0 * * MONDAY\": day-of-week field \"MONDAY\": unknown name \"MONDAY\""},
        {"0 0 * * JAN",
         "cron expression \"0 0 * * JAN\": day-of-week field \"JAN\": unknown name \"JAN\""},
        {"0 0 MON * *",
         "cron expression \"0 0 MON * *\": day-of-month field \"MON\": bad value \"MON\""},
        {"1x * * * *", "cron expression \"1x * * * *\": minute field \"1x\": bad value \"1x\""},
        {"5- * * * *", "cron expression \"5- * * * *\": minute field \"5-\": bad value \"\""},
        {"-5 * * * *", "cron expression \"-5 * * * *\": minute field \"-5\": bad value \"\""},
        {"*-5 * * * *", "cron expression \"*-5 * * * *\": minute field \"*-5\": bad value \"*\""},
        {"1,,2 * * * *", "cron expression \"1,,2 * * * *\": minute field \"1,,2\": empty list item"},
        {"1, * * * *", "cron expression \"1, * * * *\": minute field \"1,\": empty list item"},
        {"? * * * *",
         "cron expression \"? * * * *\": minute field \"?\": \"?\" is allowed only in day fields"},
        {"0 0 L * *", "cron expression \"0 0 L * *\": day-of-month field \"L\": bad value \"L\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        // The check must answer false without throwing for the same texts that make makeCron()
        // throw.
        EXPECT_FALSE(CmCron::isValidExpression(c.expr));
        try {
            // The result is dropped, as only the exception matters. One of another type passes the
            // handler and is reported by the test framework.
            CmCron::makeCron(c.expr);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.file(), "src/common/cmcron");
            EXPECT_EQ(e.function(), "CmCron::makeCron");
            ASSERT_EQ(e.args().size(), 1u);
            // The argument is the expression as passed in, outer blanks included.
            EXPECT_EQ(e.args()[0].toString(), c.expr);
        }
    }
}

TEST_F(CmCronTest, AcceptsValidExpressions)
{
    // Holds limits that are still allowed: "0-59/59" selects 0 and 59, "1-31/30" selects 1 and 31,
    // weekdays run up to 7, and numbers may have a leading zero.
    for (const char *expr : {"* * * * *", "0 0 * * 7", "0-59/59 0-23 1-31/30 1-12 0-7", "00 07 * * *",
                             "@Daily", "59 59 23 31 12 SAT", "0 0 ? * ?"}) {
        SCOPED_TRACE(expr);
        EXPECT_TRUE(CmCron::isValidExpression(expr));
    }
}

TEST_F(CmCronTest, DateTimeOverload)
{
    const CmCron leap = CmCron::makeCron("0 0 29 2 *");
    // The extra 250 ms put the start off the whole second; the result must not carry them over.
    const IDateTime from = IDateTime::fromMsec(utcSeconds("2025-01-01 00:00:00") * 1000 + 250);
    const IDateTime next = leap.cron_next(from);
    ASSERT_TRUE(next.isValid());
    // The remainder is printed too, so milliseconds left in the result would show up.
    EXPECT_EQ(utcText(next.msec() / 1000) + " " + std::to_string(next.msec() % 1000), "2028-02-29 00:00:00 0");

    EXPECT_FALSE(CmCron::makeCron("0 0 30 2 *").cron_next(from).isValid());
    // An invalid start gives an invalid result even when the expression itself can fire.
    EXPECT_FALSE(leap.cron_next(IDateTime()).isValid());

    // Far outside what a nanosecond time point holds: year 1 to year 2.
    const IDateTime yearOne = IDateTime::fromMsec(utcSeconds("0001-01-01 00:00:00") * 1000);
    // A nanosecond time point reaches only about 292 years to either side of 1970, so this
    // overload cannot go through one and still pass.
    const IDateTime yearTwo = CmCron::makeCron("@yearly").cron_next(yearOne);
    ASSERT_TRUE(yearTwo.isValid());
    EXPECT_EQ(yearTwo.msec(), utcSeconds("0002-01-01 00:00:00") * 1000);
}

// Daylight saving in a POSIX zone: 2025-03-09 02:00 EST becomes 03:00 EDT,
// 2025-11-02 02:00 EDT becomes 01:00 EST.
TEST(CmCronDstTest, FollowsWallClockAcrossChanges)
{
    // In POSIX zone texts a positive offset lies west, so EST5 is UTC-5 and EDT is UTC-4. The
    // rules name the second Sunday of March and the first of November, and the text needs no zone
    // database.
    const vktest::ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        const char *name;
        const char *expr;
        const char *after; // UTC
        const char *expected; // UTC
    };
    // On 9 March 02:30 does not exist, so the result is 02:30 EDT on the 10th, 06:30 UTC. On 2
    // November 01:30 comes at 05:30 and 06:30 UTC, and only the first counts. Quarter hours from
    // 05:45 UTC, 01:45 EDT, likewise jump over the second pass to 02:00 EST, 07:00 UTC. A start
    // already in the second pass, 06:10 UTC, does go on within it.
    const Case cases[] = {
        {"summer time offset", "0 12 * * *", "2025-07-01 00:00:00", "2025-07-01 16:00:00"},
        {"winter time offset", "0 12 * * *", "2025-01-10 00:00:00", "2025-01-10 17:00:00"},
        {"time in gap skipped to next day", "30 2 * * *", "2025-03-09 05:00:00", "2025-03-10 06:30:00"},
        {"first time after gap", "0 3 * * *", "2025-03-09 05:00:00", "2025-03-09 07:00:00"},
        {"steps across gap", "*/30 * * * *", "2025-03-09 06:30:00", "2025-03-09 07:00:00"},
        {"seconds across gap", "* * * * * *", "2025-03-09 06:59:59", "2025-03-09 07:00:00"},
        {"repeated time first pass", "30 1 * * *", "2025-11-02 04:00:00", "2025-11-02 05:30:00"},
        {"repeated time not again", "30 1 * * *", "2025-11-02 05:30:00", "2025-11-03 06:30:00"},
        {"repeated stretch not revisited", "*/15 * * * *", "2025-11-02 05:45:00", "2025-11-02 07:00:00"},
        {"start inside repeated stretch", "*/15 * * * *", "2025-11-02 06:10:00", "2025-11-02 06:15:00"},
        {"first pass within hour", "*/15 * * * *", "2025-11-02 05:10:00", "2025-11-02 05:15:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(CmCron::makeCron(c.expr).cron_next(utc(c.after))), c.expected);
    }
}

// Random expressions against a plain search over every second of the
// matching days, in UTC.
TEST_F(CmCronTest, AgreesWithExhaustiveSearch)
{
    // Fixed, so that a failing round comes back on the next run. The standard leaves the
    // distribution's algorithm open, so another library may draw other cases from the same seed.
    const unsigned seed = 20250611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    struct Field {
        int lo, hi;
    };
    // In expression order: second, minute, hour, day of month, month, weekday. The index is shared
    // with `sets` and `star`; weekdays end at 6 to match tm_wday.
    const Field fields[] = {{0, 59}, {0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};

    for (int round = 0; round < 300; ++round) {
        const bool withSeconds = pick(0, 1) == 1;
        std::string expr;
        std::set<int> sets[6];
        bool star[6];
        // Five-field expressions start at the minute; index 0 is then filled in after the loop.
        for (int f = withSeconds ? 0 : 1; f < 6; ++f) {
            // About a third of the fields become stars, so the day rule is met with both, one or
            // no day field restricted.
            star[f] = pick(0, 2) == 0;
            if (star[f]) {
                for (int v = fields[f].lo; v <= fields[f].hi; ++v)
                    sets[f].insert(v);
                expr += "* ";
                continue;
            }
            const int n = pick(1, 3);
            std::string item;
            for (int i = 0; i < n; ++i) {
                const int v = pick(fields[f].lo, fields[f].hi);
                // A value drawn twice appears twice in the expression but once in the set, so
                // repeated list items are tried as well.
                sets[f].insert(v);
                item += (i ? "," : "") + std::to_string(v);
            }
            expr += item + " ";
        }
        if (!withSeconds) {
            // Without a seconds field an expression fires at second 0 only.
            sets[0] = {0};
            star[0] = false;
        }
        // Any second from the start of 2024 to the end of 2026, as 3 * 365 days after 1 January
        // 2024 is 31 December 2026.
        const long long start = utcSeconds("2024-01-01 00:00:00") + pick(0, 3 * 365) * 86400LL
            + pick(0, 86399);
        SCOPED_TRACE(expr + "after " + utcText(start));

        // Exhaustive: every day for nine years, every second of a matching day.
        std::optional<long long> expected;
        // Midnight UTC of the start's day. That day is searched too, since a match may still
        // follow later in it.
        const long long firstDay = start - start % 86400;
        // Nine years are enough to call a miss "never": the rarest date, 29 February, comes in
        // 2028 for the latest starts, and the eight-year gap around 2100 is far off.
        for (long long day = firstDay; !expected && day < firstDay + 9 * 366 * 86400LL; day += 86400) {
            const time_t t = static_cast<time_t>(day);
            struct tm tmv {};
            gmtime_r(&t, &tmv);
            const bool dom = sets[3].count(tmv.tm_mday) > 0;
            const bool dow = sets[5].count(tmv.tm_wday) > 0;
            // The day rule written out: a star in one day field leaves the decision to the other,
            // and two restricted fields match if either does. With two stars the weekday set is
            // full, so each day passes.
            const bool dayOk = star[3] ? dow : star[5] ? dom : (dom || dow);
            if (!dayOk || !sets[4].count(tmv.tm_mon + 1))
                continue;
            // The sets iterate in ascending order, so the first time found after the start is the
            // earliest of the day, and `expected` is not overwritten afterwards. Adding seconds to
            // midnight is exact because UTC has no clock changes.
            for (int h : sets[2])
                for (int m : sets[1])
                    for (int s : sets[0]) {
                        const long long t = day + h * 3600 + m * 60 + s;
                        if (!expected && t > start)
                            expected = t;
                    }
        }
        const std::string want = expected ? utcText(*expected) : "never";
        // An empty search result must meet an empty optional, so expressions that cannot fire are
        // compared too.
        EXPECT_EQ(text(CmCron::makeCron(expr).cron_next(TimePoint(seconds(start)))), want);
    }
}

} // namespace
