// Schedule evaluation: on or off at a moment, the end of the joined on-period
// and the next start, for tables of small schedules, for rules the event
// dialog never stores, and for random schedules against a minute-by-minute
// scan. Moments are fixed; nothing reads the clock.
#include "devices/scheduleevaluator.h"
#include "devices/schedulerules.h"
#include "../rig/clientsignin.h"

#include "Event.h"
#include "Schedule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Day number times the milliseconds of a day, plus the time of day; 8:00 adds 28,800,000. It is
// plain local time with no zone or summer time, so each day has the same length.
LocalMsec at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return IDate(y, mo, d).jd() * kMsecPerDay + ((h * 60 + mi) * 60 + s) * 1000;
}

std::string show(LocalMsec m)
{
    // Tested first, because the marker for "no moment" is not a date and must not be split into
    // day and time.
    if (m == kNoMoment)
        return "none";
    const IDate d = IDate::fromJd(m / kMsecPerDay);
    // Milliseconds are not printed, so two moments within the same second compare as equal in the
    // tests that use this text.
    return d.toString() + " " + ITime::fromMsec(static_cast<int>(m % kMsecPerDay)).toString("hh:mm:ss");
}

// The defaults give an event on every day. The values are passed on by position, so their order
// has to follow the members of ScheduleRule.
ScheduleRule rule(IDate from, IDate to, ITime start, ITime end, int type = 1, int frequency = 1, int weekDays = 0)
{
    return ScheduleRule{from, to, start, end, type, frequency, weekDays};
}

const IDate kMar1(2025, 3, 1);
const IDate kMar31(2025, 3, 31);
const IDate kMax(9999, 12, 31);

struct Case {
    const char *name;
    std::vector<ScheduleRule> rules;
    LocalMsec moment;
    // The last second of the on-period, after joining events that follow one another; kNoMoment if
    // the schedule is off at `moment`.
    LocalMsec offTime;
    // While off, the next start, or kNoMoment if none follows. While on, the last point in the
    // joined period where a new occurrence takes over, or `moment` itself if none does.
    LocalMsec onTime;
};

} // namespace

TEST(ScheduleRulesTest, AnswersForSmallSchedules)
{
    const ScheduleRule office = rule(kMar1, kMar31, ITime(8, 0), ITime(17, 0, 59));
    const ScheduleRule morning = rule(kMar1, kMar31, ITime(8, 0), ITime(11, 59, 59));
    const ScheduleRule afternoon = rule(kMar1, kMar31, ITime(12, 0), ITime(17, 0, 59));
    // Starts one minute later than `afternoon`, which opens a gap of 61 seconds after `morning` in
    // place of one second.
    const ScheduleRule lateAfternoon = rule(kMar1, kMar31, ITime(12, 1), ITime(17, 0, 59));
    const ScheduleRule wholeDay = rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59));
    const ScheduleRule firstHalf = rule(kMar1, kMax, ITime(0, 0), ITime(11, 59, 59));
    const ScheduleRule secondHalf = rule(kMar1, kMax, ITime(12, 0), ITime(23, 59, 59));
    const ScheduleRule allWeek = rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59), 2, 1, 127);
    // On 1, 3, 5 March and so on, so 4 March is an off day.
    const ScheduleRule everyOtherWholeDay = rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59), 1, 2);
    // 05.03.2025 is a Wednesday.
    const ScheduleRule biweekly = rule(IDate(2025, 3, 5), kMar31, ITime(9, 0), ITime(10, 0, 59), 2, 2, 0b101);
    // Type 3 repeats on the day of the month of the start date. Months without that day are
    // skipped, not shortened: after 31 January comes 31 March.
    const ScheduleRule monthly31 = rule(IDate(2025, 1, 31), IDate(2025, 12, 31), ITime(9, 0), ITime(9, 59, 59), 3);
    const ScheduleRule monthly10 = rule(IDate(2025, 1, 10), IDate(2025, 12, 31), ITime(9, 0), ITime(9, 59, 59), 3);
    // Type 4 repeats yearly, and 29 February only occurs in leap years: after 2024 comes 2028.
    const ScheduleRule leapDay = rule(IDate(2024, 2, 29), IDate(2040, 1, 1), ITime(9, 0), ITime(9, 59, 59), 4);
    // On 1, 4, 7 March and so on.
    const ScheduleRule every3 = rule(kMar1, kMar31, ITime(9, 0), ITime(9, 59, 59), 1, 3);
    const ScheduleRule early = rule(kMar1, kMar31, ITime(8, 0), ITime(12, 0, 59));
    const ScheduleRule late = rule(kMar1, kMar31, ITime(11, 0), ITime(14, 0, 59));

    // Joined: morning ends 11:59:59 and afternoon starts 12:00, so at 10:00 the off time is
    // 17:00:59 and the on time 12:00. Overlap: `late` starts at 11:00 while `early` still runs to
    // 12:00:59, so nothing takes over and the on time stays 9:00. Until Max, the seven-day week
    // spans noon, so the last takeover is midnight of the last day, not 12:00. Biweekly: weeks
    // count from Monday 3 March, the week of the start date, so the 10th is off and the 17th on,
    // while the 3rd itself lies before the start.
    const Case cases[] = {
        {"no events", {}, at(2025, 3, 10, 9), kNoMoment, kNoMoment},
        {"start inclusive", {office}, at(2025, 3, 10, 8), at(2025, 3, 10, 17, 0, 59), at(2025, 3, 10, 8)},
        {"end inclusive", {office}, at(2025, 3, 10, 17, 0, 59), at(2025, 3, 10, 17, 0, 59),
         at(2025, 3, 10, 17, 0, 59)},
        {"after the end: tomorrow", {office}, at(2025, 3, 10, 17, 1), kNoMoment, at(2025, 3, 11, 8)},
        {"before the start: today", {office}, at(2025, 3, 10, 7, 59), kNoMoment, at(2025, 3, 10, 8)},
        {"one second gap joined", {morning, afternoon}, at(2025, 3, 10, 10), at(2025, 3, 10, 17, 0, 59),
         at(2025, 3, 10, 12)},
        {"61 s gap not joined", {morning, lateAfternoon}, at(2025, 3, 10, 10), at(2025, 3, 10, 11, 59, 59),
         at(2025, 3, 10, 10)},
        {"overlap that began before", {early, late}, at(2025, 3, 10, 9), at(2025, 3, 10, 14, 0, 59),
         at(2025, 3, 10, 9)},
        {"whole day until Max", {wholeDay}, at(2025, 3, 10, 9), at(9999, 12, 31, 23, 59, 59), at(9999, 12, 31)},
        {"halves and a seven-day week until Max", {firstHalf, secondHalf, allWeek}, at(2025, 3, 10, 9),
         at(9999, 12, 31, 23, 59, 59), at(9999, 12, 31)},
        {"whole day every 2 days", {everyOtherWholeDay}, at(2025, 3, 3, 9), at(2025, 3, 3, 23, 59, 59),
         at(2025, 3, 3, 9)},
        {"whole day every 2 days, off day", {everyOtherWholeDay}, at(2025, 3, 4, 9), kNoMoment, at(2025, 3, 5)},
        {"biweekly: Monday before the start", {biweekly}, at(2025, 3, 3, 9, 30), kNoMoment, at(2025, 3, 5, 9)},
        {"biweekly: the following week is off", {biweekly}, at(2025, 3, 10, 9, 30), kNoMoment,
         at(2025, 3, 17, 9)},
        {"biweekly: Monday of the week after", {biweekly}, at(2025, 3, 17, 9, 30), at(2025, 3, 17, 10, 0, 59),
         at(2025, 3, 17, 9, 30)},
        {"monthly 10th asked on the 5th", {monthly10}, at(2025, 3, 5, 12), kNoMoment, at(2025, 3, 10, 9)},
        {"monthly 10th asked on the 15th", {monthly10}, at(2025, 3, 15, 12), kNoMoment, at(2025, 4, 10, 9)},
        {"monthly 31st skips February", {monthly31}, at(2025, 1, 31, 12), kNoMoment, at(2025, 3, 31, 9)},
        {"monthly 31st skips a 30-day month", {monthly31}, at(2025, 4, 30, 9, 30), kNoMoment,
         at(2025, 5, 31, 9)},
        {"monthly 31st on a 31st", {monthly31}, at(2025, 7, 31, 9, 30), at(2025, 7, 31, 9, 59, 59),
         at(2025, 7, 31, 9, 30)},
        {"29 February: next leap year", {leapDay}, at(2024, 3, 1), kNoMoment, at(2028, 2, 29, 9)},
        {"every 3 days, day after", {every3}, at(2025, 3, 2, 12), kNoMoment, at(2025, 3, 4, 9)},
        {"end date in the past", {office}, at(2025, 4, 1, 9), kNoMoment, kNoMoment},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScheduleAnswer answer = evaluateRules(c.rules, c.moment);
        // Compared as text, so that a failure shows dates and not millisecond counts.
        EXPECT_EQ(show(answer.offTime), show(c.offTime));
        EXPECT_EQ(show(answer.onTime), show(c.onTime));
    }
}

// Each entry spoils one property of an otherwise working rule, so the answer "none" can only come
// from that property.
TEST(ScheduleRulesTest, RulesTheEditorNeverStoresAreNeverOn)
{
    const ScheduleRule base = rule(kMar1, kMar31, ITime(8, 0), ITime(17, 0, 59));
    struct Broken {
        const char *name;
        ScheduleRule rule;
    };
    std::vector<Broken> broken;
    for (int type : {0, 5, -1}) {
        ScheduleRule r = base;
        r.repeatType = type;
        broken.push_back({"repeat type outside 1 to 4", r});
    }
    for (int type : {1, 2, 3, 4}) {
        ScheduleRule r = base;
        r.repeatType = type;
        // All seven days are set so that the weekly type fails for its frequency and not for want
        // of a day.
        r.weekDays = 127;
        r.repeatFrequency = 0;
        broken.push_back({"frequency 0", r});
        r.repeatFrequency = -3;
        broken.push_back({"negative frequency", r});
    }
    ScheduleRule r = base;
    r.repeatType = 2;
    r.weekDays = 0;
    broken.push_back({"weekly without days", r});
    // Bits 0 to 6 are Monday to Sunday; bit 7 makes the mask nonzero without naming a day.
    r.weekDays = 0x80; // only a bit beyond Sunday
    broken.push_back({"weekly with a bit beyond Sunday only", r});
    r = base;
    // An end before the start does not run over midnight into the next day; the rule is simply not
    // on.
    r.endTime = ITime(7, 59, 59);
    broken.push_back({"end time before start time", r});
    r = base;
    r.endDate = IDate(2025, 2, 28);
    broken.push_back({"end date before start date", r});
    r = base;
    r.startTime = ITime();
    broken.push_back({"no start time", r});

    for (const Broken &b : broken) {
        SCOPED_TRACE(b.name);
        // On the first day at the start time, in the middle of the range, and before it, where a
        // next start would show up if the rule counted.
        for (LocalMsec m : {at(2025, 3, 1, 8), at(2025, 3, 10, 12), at(2025, 2, 1)}) {
            const ScheduleAnswer answer = evaluateRules({b.rule}, m);
            EXPECT_EQ(show(answer.offTime), "none");
            EXPECT_EQ(show(answer.onTime), "none");
        }
    }
}

// Days run from 1 for Monday to 7 for Sunday, and 0 means no day. The search includes `from` and
// does not wrap into the next week: with Monday and Wednesday set, from 2 gives 3, but from 4
// gives 0. Starting points outside 1 to 7 are accepted too: 0 finds Monday, 8 finds nothing.
TEST(ScheduleRulesTest, NextWeekDayFindsTheFirstSetBitFromTheDayOn)
{
    struct Row {
        int mask, from, expected;
    };
    const Row rows[] = {{0b0000101, 1, 1}, {0b0000101, 2, 3}, {0b0000101, 4, 0}, {0, 1, 0},
                        {0b1000000, 1, 7}, {0b1111111, 8, 0}, {0b1111111, 0, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.mask) + " from " + std::to_string(r.from));
        EXPECT_EQ(nextWeekDay(r.mask, r.from), r.expected);
    }
}

// The off time lies almost 8000 years ahead, so the step count is checked along with the answer; a
// day-by-day walk would give the same dates and fail only on the steps.
TEST(ScheduleRulesTest, LongOnPeriodsAreCrossedWithoutWalkingTheDays)
{
    const ScheduleRule firstHalf = rule(kMar1, kMax, ITime(0, 0), ITime(11, 59, 59));
    const ScheduleRule secondHalf = rule(kMar1, kMax, ITime(12, 0), ITime(23, 59, 59));
    const ScheduleRule allWeek = rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59), 2, 1, 127);
    // Grows to 50 rules: these three and 47 whole-day events that end on 1 June of 2030 to 2076.
    std::vector<ScheduleRule> many{firstHalf, secondHalf, allWeek};
    // Overlapping everyday events ending one year apart, each crossed in a step.
    for (int i = 0; i < 47; ++i)
        many.push_back(rule(kMar1, IDate(2030 + i, 6, 1), ITime(0, 0), ITime(23, 59, 59)));
    // Whole days on alternate days from two starts; whole weekdays every
    // week and whole weekends every week from two events.
    const std::vector<ScheduleRule> alternate{rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59), 1, 2),
                                              rule(IDate(2025, 3, 2), kMax, ITime(0, 0), ITime(23, 59, 59), 1, 2)};
    // The weekend starts 30 seconds after midnight, so the gap after Friday 23:59:59 is 31
    // seconds. It must still be joined, unlike the 61 seconds in the table above.
    const std::vector<ScheduleRule> weekParts{
        rule(kMar1, kMax, ITime(0, 0), ITime(23, 59, 59), 2, 1, 0b0011111),
        rule(kMar1, kMax, ITime(0, 0, 30), ITime(23, 59, 59), 2, 1, 0b1100000)};
    struct Row {
        const char *name;
        // A reference, so the vectors have to outlive the rows; all three are locals of this test.
        const std::vector<ScheduleRule> &rules;
    };
    const Row rows[] = {{"halves, a seven-day week, 47 everyday events", many},
                        {"alternate days", alternate},
                        {"weekdays and weekends", weekParts}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        uint64_t steps = 0;
        const ScheduleAnswer answer = evaluateRules(r.rules, at(2025, 3, 10, 9), &steps);
        EXPECT_EQ(show(answer.offTime), "9999-12-31 23:59:59");
        // Walking 2.9 million days would take tens of millions of steps.
        EXPECT_LT(steps, uint64_t(100000));
    }
}

// Random schedules over 120 days, compared with a scan of every minute. Event
// times are whole minutes, ends at hh:mm:59, as the event dialog stores them,
// so a minute is either on from hh:mm:00 to hh:mm:59 or off throughout.
TEST(ScheduleRulesTest, RandomSchedulesMatchAMinuteScan)
{
    // Fixed, so a failing round can be repeated. The standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may draw other schedules from the
    // same seed.
    const unsigned seed = 20250301;
    std::printf("schedule scan seed %u\n", seed);
    std::mt19937 random(seed);
    // Both bounds are inclusive. Each call advances the one generator, so adding or moving a draw
    // changes all schedules after it.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    const IDate base(2025, 3, 1);
    // Two days before the earliest start, so that some probes fall before any event.
    const int64_t firstDay = base.jd() - 2;
    // The scan ends on day 123 after `base` while events end on day 119 at the latest, so neither
    // an on-period nor a next start is cut off by the edge of the scan.
    const int days = 126;
    const int minutes = days * 1440;

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<ScheduleRule> rules;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i) {
            ScheduleRule r;
            const int from = pick(0, 110);
            r.startDate = base.addDays(from);
            r.endDate = base.addDays(pick(from, 119));
            // The later rounds cover whole days, so that long joined periods
            // and the steps across them are compared too.
            if (round >= 40 ? pick(0, 3) != 0 : pick(0, 3) == 0) {
                r.startTime = ITime(0, 0);
                r.endTime = ITime(23, 59, 59);
            } else {
                const int start = pick(0, 1439);
                // One end in five is drawn freely and may lie before the start, which gives a rule
                // that is not on. The others last up to 300 minutes more and are capped at 1439,
                // which is 23:59, as events do not cross midnight.
                const int end = pick(0, 4) == 0 ? pick(0, 1439) : std::min(1439, start + pick(0, 300));
                r.startTime = ITime(start / 60, start % 60);
                r.endTime = ITime(end / 60, end % 60, 59);
            }
            // Now and then a type from 0 to 5 is drawn, where 0 and 5 are invalid; the frequency
            // below is sometimes 0 for the same reason.
            r.repeatType = pick(0, 12) == 0 ? pick(0, 5) : pick(1, 4);
            r.repeatFrequency = pick(0, 15) == 0 ? 0 : pick(1, 3);
            r.weekDays = pick(0, 127);
            rules.push_back(r);
        }

        // on[m]: minute m is on; bridged[m]: one occurrence covers the
        // instant before minute m and minute m itself.
        std::vector<char> on(minutes), bridged(minutes);
        for (int day = 0; day < days; ++day) {
            for (const ScheduleRule &r : rules) {
                // Takes the day rule from ruleOccursOnDay, so this scan checks the search and the
                // joining; which days a rule falls on is pinned down by the tables above.
                if (!ruleOccursOnDay(r, firstDay + day))
                    continue;
                for (int minute = 0; minute < 1440; ++minute) {
                    const int ms = minute * 60000;
                    if (r.startTime.msec() <= ms && ms <= r.endTime.msec()) {
                        on[day * 1440 + minute] = 1;
                        // True if the occurrence already ran one millisecond earlier. With a start
                        // at 8:00, minute 480 is not bridged and 481 is. Minute 0 of a day is
                        // never bridged, as each occurrence begins anew at midnight.
                        if (r.startTime.msec() <= ms - 1)
                            bridged[day * 1440 + minute] = 1;
                    }
                }
            }
        }
        for (int probe = 0; probe < 40; ++probe) {
            // Probes stay out of the last three days of the scan.
            const int m0 = pick(0, minutes - 1440 * 3);
            const LocalMsec moment = firstDay * kMsecPerDay + int64_t(m0) * 60000;
            ScheduleAnswer expected;
            // Off: the next minute that is on is the answer, and the off time keeps the default of
            // ScheduleAnswer, which must mean "none".
            if (!on[m0]) {
                for (int m = m0 + 1; m < minutes; ++m) {
                    if (on[m]) {
                        expected.onTime = firstDay * kMsecPerDay + int64_t(m) * 60000;
                        break;
                    }
                }
            } else {
                int last = m0;
                int stretch = -1;
                // Neighbouring on-minutes count as joined, since hh:mm:59 and the next full minute
                // are one second apart. `stretch` keeps the last minute where no single occurrence
                // spans the border: from 10:00, with events 8:00 to 11:59:59 and 12:00 to
                // 17:00:59, it ends up at 12:00 and `last` at 17:00.
                while (last + 1 < minutes && on[last + 1]) {
                    ++last;
                    if (!bridged[last])
                        stretch = last;
                }
                // The last minute is on up to its second 59.
                expected.offTime = firstDay * kMsecPerDay + int64_t(last) * 60000 + 59000;
                expected.onTime = stretch < 0 ? moment : firstDay * kMsecPerDay + int64_t(stretch) * 60000;
            }
            uint64_t steps = 0;
            const ScheduleAnswer answer = evaluateRules(rules, moment, &steps);
            // An ASSERT ends the test at the first difference, with the round and the moment in
            // the message, instead of flooding the output with later probes.
            ASSERT_EQ(show(answer.offTime), show(expected.offTime)) << "at " << show(moment);
            ASSERT_EQ(show(answer.onTime), show(expected.onTime)) << "at " << show(moment);
            // The bound depends on the number of rules alone, not on how far ahead the answer
            // lies.
            EXPECT_LE(steps, scheduleStepBound(rules.size()));
        }
    }
}

// The evaluator over a schedule's Event objects: the fields are read by the
// model classes, the list is sorted by start, the moments pass through the
// local time zone.
TEST(ScheduleEvaluatorTest, ReadsTheScheduleEventsAndAnswersInPointsInTime)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.context().serviceCtx;
    auto schedule = Schedule::Create(ctx);
    auto addEvent = [&](ITime start, ITime end) {
        auto event = Event::Create(ctx);
        event->setStartDate(kMar1);
        event->setEndDate(kMar31);
        event->setStartTime(start);
        event->setEndTime(end);
        event->setRepeatType(1);
        event->setRepeatFrequency(1);
        schedule->getEventV()->Add(event);
    };
    ScheduleEvaluator evaluator;
    // Asked before a schedule is set, the evaluator answers off.
    EXPECT_FALSE(evaluator.isOn(IDateTime(IDate(2025, 3, 10), ITime(9, 0))));
    evaluator.setSchedule(schedule);
    EXPECT_FALSE(evaluator.isOn(IDateTime(IDate(2025, 3, 10), ITime(9, 0))));
    // offTime() and onTime() report on the last isOn() call, so the order of calls matters here;
    // minDateTime() stands for "none".
    EXPECT_EQ(evaluator.offTime(), IDateTime::minDateTime());
    EXPECT_EQ(evaluator.onTime(), IDateTime::minDateTime());

    // Added after setSchedule() and with the later event first: the evaluator has to see changes
    // made to the list since, and to sort it.
    addEvent(ITime(12, 0), ITime(17, 0, 59));
    addEvent(ITime(8, 0), ITime(11, 59, 59));
    EXPECT_TRUE(evaluator.isOn(IDateTime(IDate(2025, 3, 10), ITime(10, 0))));
    EXPECT_EQ(evaluator.offTime(), IDateTime(IDate(2025, 3, 10), ITime(17, 0, 59)));
    EXPECT_EQ(evaluator.onTime(), IDateTime(IDate(2025, 3, 10), ITime(12, 0)));
    // Sorted in memory by start date and time.
    EXPECT_EQ(schedule->getEventV()->at(0)->getStartTime(), ITime(8, 0));

    EXPECT_FALSE(evaluator.isOn(IDateTime(IDate(2025, 3, 10), ITime(17, 1))));
    EXPECT_EQ(evaluator.onTime(), IDateTime(IDate(2025, 3, 11), ITime(8, 0)));
    // At 8:00 the schedule is already on, so this gives the last takeover in the joined period,
    // 12:00, and not the start at 8:00.
    EXPECT_EQ(ScheduleEvaluator::nextOnTime(schedule->getEventV(), IDateTime(IDate(2025, 3, 10), ITime(8, 0))),
              IDateTime(IDate(2025, 3, 10), ITime(12, 0)));
    // At 7:00 the schedule is off, so there is no off time, although an on-period follows at 8:00.
    EXPECT_EQ(ScheduleEvaluator::nextOffTime(schedule->getEventV(), IDateTime(IDate(2025, 3, 10), ITime(7, 0))),
              IDateTime::minDateTime());

    // Only the week days are set and the event is not added to the schedule. Bits 2 and 4 are
    // Wednesday and Friday, so from 1 gives 3, from 4 gives 5, and from 6 nothing is left in the
    // week.
    auto weekly = Event::Create(ctx);
    weekly->setWeekDays(0b0010100);
    EXPECT_EQ(ScheduleEvaluator::nextWeekDay(weekly, 1), 3);
    EXPECT_EQ(ScheduleEvaluator::nextWeekDay(weekly, 4), 5);
    EXPECT_EQ(ScheduleEvaluator::nextWeekDay(weekly, 6), 0);
}
