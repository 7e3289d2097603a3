// Tests of calendar dates, times of day and points in time.
#include "idatetime.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IDateTest, ValidityAndCalendarArithmetic)
{
    // A default date is invalid, and years start at 1. The rows for 1900 and 2000 check the
    // century rule: a year divisible by 100 is a leap year only if 400 divides it too.
    EXPECT_FALSE(IDate().isValid());
    EXPECT_FALSE(IDate(2025, 2, 29).isValid());
    EXPECT_TRUE(IDate(2024, 2, 29).isValid());
    EXPECT_FALSE(IDate(1900, 2, 29).isValid());
    EXPECT_TRUE(IDate(2000, 2, 29).isValid());
    EXPECT_FALSE(IDate(2025, 13, 1).isValid());
    EXPECT_FALSE(IDate(0, 1, 1).isValid());

    struct Case {
        const char *name;
        IDate from;
        IDate got;
        IDate expected;
    };
    const IDate jan31(2025, 1, 31);
    // Month steps keep the day and clamp it to the length of the new month, so 31 January plus one
    // month is 28 February, or 29 in 2024. Fifteen months back from March 2025 cross two year ends
    // and reach December 2023.
    const Case cases[] = {
        {"day over month end", jan31, jan31.addDays(1), IDate(2025, 2, 1)},
        {"day back over year", IDate(2025, 1, 1), IDate(2025, 1, 1).addDays(-1), IDate(2024, 12, 31)},
        {"month clamps to short month", jan31, jan31.addMonths(1), IDate(2025, 2, 28)},
        {"month clamps in leap year", IDate(2024, 1, 31), IDate(2024, 1, 31).addMonths(1), IDate(2024, 2, 29)},
        {"negative months over year", IDate(2025, 3, 15), IDate(2025, 3, 15).addMonths(-15), IDate(2023, 12, 15)},
        {"leap day plus a year", IDate(2024, 2, 29), IDate(2024, 2, 29).addYears(1), IDate(2025, 2, 28)},
        {"invalid stays invalid", IDate(), IDate().addDays(3), IDate()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(IDateTest, JulianDayAndWeekDay)
{
    // Day numbers are consecutive, which makes differences plain day counts: 2451545 - 2440588 is
    // 10957 days, or 30 years with 7 leap days.
    EXPECT_EQ(IDate(1970, 1, 1).jd(), 2440588);
    EXPECT_EQ(IDate(2000, 1, 1).jd(), 2451545);
    EXPECT_EQ(IDate::fromJd(2451545), IDate(2000, 1, 1));
    EXPECT_EQ(IDate(2025, 3, 1).jd() - IDate(2025, 2, 28).jd(), 1);
    // Weekdays run from 1 for Monday to 7 for Sunday, not from 0.
    EXPECT_EQ(IDate(2025, 3, 3).weekDay(), 1);  // a Monday
    EXPECT_EQ(IDate(2025, 3, 9).weekDay(), 7);  // a Sunday
    EXPECT_EQ(IDate(2000, 1, 1).weekDay(), 6);  // a Saturday
}

TEST(IDateTest, TextForms)
{
    EXPECT_EQ(IDate(2025, 3, 1).toString(), "2025-03-01");
    EXPECT_EQ(IDate(5, 3, 1).toString("dd.MM.yyyy"), "01.03.0005");
    EXPECT_EQ(IDate::fromString("2025-03-01"), IDate(2025, 3, 1));
    // Parsing demands the exact width and separators, allows no trailing blank and refuses a
    // well-formed day that does not exist, such as 30 February.
    const char *bad[] = {"2025-3-01", "2025-03-01 ", "2025-02-30", "", "abcd-ef-gh", "2025/03/01"};
    for (const char *text : bad)
        EXPECT_FALSE(IDate::fromString(text).isValid()) << text;
    // An invalid date prints as empty text, and empty text parses as an invalid date, so the two
    // forms match.
    EXPECT_EQ(IDate().toString(), "");
}

TEST(ITimeTest, PartsArithmeticAndText)
{
    EXPECT_FALSE(ITime().isValid());
    // The negative count of an invalid time also makes it sort before midnight, as the last check
    // of this test expects.
    EXPECT_LT(ITime().msec(), 0);
    EXPECT_FALSE(ITime(24, 0).isValid());
    const ITime t(23, 59, 59, 999);
    // A day has 86400000 milliseconds, so its last one is 86399999. Adding 1 wraps to midnight,
    // and the time carries no day overflow.
    EXPECT_EQ(t.msec(), 86399999);
    EXPECT_EQ(t.addMilliseconds(1), ITime(0, 0));
    EXPECT_EQ(ITime(0, 0).addMilliseconds(-1), t);
    EXPECT_EQ(ITime(0, 0).addSeconds(-86400 * 3), ITime(0, 0));
    EXPECT_FALSE(ITime().addMilliseconds(5).isValid());
    EXPECT_EQ(ITime(8, 5, 9, 42).toString(), "08:05:09.042");
    EXPECT_EQ(ITime(8, 5, 9, 42).toString("hh:mm"), "08:05");
    EXPECT_EQ(ITime::fromString("08:05:09", "hh:mm:ss"), ITime(8, 5, 9));
    EXPECT_FALSE(ITime::fromString("08:05:60", "hh:mm:ss").isValid());
    EXPECT_TRUE(ITime() < ITime(0, 0));
}

TEST(IDateTimeTest, EpochTextAndOrdering)
{
    const IDateTime t = IDateTime::fromMsec(1740816309042); // 2025-03-01 08:05:09.042 UTC
    EXPECT_EQ(t.toUtcString(), "2025-03-01 08:05:09.042");
    EXPECT_EQ(t.toString(), "2025-03-01 08:05:09.042"); // tests run with TZ=UTC
    EXPECT_EQ(t.toString("yyyy-MM-dd_hh-mm-ss"), "2025-03-01_08-05-09");
    EXPECT_EQ(IDateTime::fromString("2025-03-01 08:05:09.042"), t);
    // Date and time are taken as local; they equal the UTC instant here because the zone is UTC.
    EXPECT_EQ(IDateTime(IDate(2025, 3, 1), ITime(8, 5, 9, 42)), t);
    EXPECT_EQ(t.date(), IDate(2025, 3, 1));
    EXPECT_EQ(t.time(), ITime(8, 5, 9, 42));
    // Instants before 1970 must round down to the earlier day. Rounding toward zero would put -1
    // ms in the wrong day.
    EXPECT_EQ(IDateTime::fromMsec(-1).toUtcString(), "1969-12-31 23:59:59.999");

    EXPECT_FALSE(IDateTime().isValid());
    // The invalid value is a distinct one below the smallest valid instant, and it equals itself.
    EXPECT_TRUE(IDateTime() < IDateTime::min_datetime());
    EXPECT_TRUE(IDateTime::min_datetime() < IDateTime::max_datetime());
    EXPECT_EQ(IDateTime::max_datetime().toUtcString(), "9999-12-31 23:59:59.999");
    EXPECT_EQ(IDateTime::min_datetime().toUtcString(), "0001-01-01 00:00:00.000");
    EXPECT_EQ(IDateTime(), IDateTime());
    EXPECT_FALSE(IDateTime().addSeconds(1).isValid());
    EXPECT_EQ(t.addMinutes(60).addSeconds(-3600), t);

    IDateTime d = t;
    // Setting the time keeps the date, and setting the date afterwards keeps the new midnight.
    d.setTime(ITime(0, 0));
    EXPECT_EQ(d.toUtcString(), "2025-03-01 00:00:00.000");
    d.setDate(IDate(2024, 2, 29));
    EXPECT_EQ(d.toUtcString(), "2024-02-29 00:00:00.000");
}

TEST(IDateTimeTest, CalendarViewsFollowTheLocalZone)
{
    const IDateTime t = IDateTime::fromMsec(1740816309042); // 08:05 UTC is 09:05 in Berlin in March
    const std::string outside = t.toString();
    {
        // The zone holds until the end of this block, where the object's destructor restores the
        // former one.
        const vktest::ScopedTimeZone berlin("Europe/Berlin");
        EXPECT_EQ(t.toString(), "2025-03-01 09:05:09.042");
        EXPECT_EQ(IDateTime::fromString("2025-03-01 09:05:09.042"), t);
        // Adding a calendar day keeps the wall-clock time over the change to
        // summer time (2025-03-30).
        const IDateTime before = IDateTime::fromString("2025-03-29 12:00:00.000");
        EXPECT_EQ(before.addDays(1).toString(), "2025-03-30 12:00:00.000");
        // The night before 30 March loses one hour, so noon to noon is 23 hours or 82800000 ms.
        // Adding a fixed 24 hours would give 13:00.
        EXPECT_EQ(before.addDays(1).msec() - before.msec(), 23 * 3600 * 1000);
    }
    // The zone before is back for the tests that run after in this process.
    EXPECT_EQ(t.toString(), outside);
}

TEST(IDateTimeTest, ExtremeTimePointsPrintWithoutOverflow)
{
    // Any int64 can arrive in a record; printing must stay defined.
    for (const int64_t msec : {INT64_MIN, INT64_MIN + 1, INT64_MAX, int64_t(-1)}) {
        // The text itself is not checked; what counts is that the conversion runs through at both
        // ends of the range.
        SCOPED_TRACE(msec);
        (void)IDateTime::fromMsec(msec).toString();
    }
    // The remainder must be taken downward: -1 ms is 23:59:59.999, so its millisecond part is 999
    // and not -1.
    EXPECT_EQ(IDateTime::fromMsec(-1).time().msec() % 1000, 999);
}

} // namespace
