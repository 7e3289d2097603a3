#include "devices/schedulerules.h"

#include <algorithm>
#include <utility>

namespace {

/// Gaps shorter than this join two on-periods into one.
constexpr int64_t kJoinGapMsec = 61000;

/// Month steps of a monthly or yearly rule are tried at most this often: a
/// start day that a month lacks recurs within 12 steps, 29 February within
/// 400 years.
constexpr int kMaxMonthSteps = 500;

/// A rule with its values read once and checked.
struct Prepared {
    bool valid = false;
    int64_t startJd = 0;
    int64_t endJd = 0;
    int64_t startMonday = 0; // Monday of the start date's week
    int startMs = 0;
    int endMs = 0;
    int type = 0;
    int64_t frequency = 0;
    int weekDays = 0;
    int startYear = 0;
    int startMonth = 0; // 1 to 12
    int startDay = 0;   // 1 to 31
    bool everyDay = false; // occurs on every day of its range
};

int weekDayOf(int64_t jd)
{
    return static_cast<int>(jd % 7) + 1; // Julian day 0 was a Monday
}

Prepared prepare(const ScheduleRule &r)
{
    Prepared p;
    if (!r.startDate.isValid() || !r.endDate.isValid() || !r.startTime.isValid() || !r.endTime.isValid())
        return p;
    if (r.repeatType < 1 || r.repeatType > 4 || r.repeatFrequency < 1)
        return p;
    if (r.endTime < r.startTime || r.endDate < r.startDate)
        return p;
    if (r.repeatType == 2 && (r.weekDays & 0x7f) == 0)
        return p;
    p.valid = true;
    p.startJd = r.startDate.jd();
    p.endJd = r.endDate.jd();
    p.startMonday = p.startJd - (weekDayOf(p.startJd) - 1);
    p.startMs = r.startTime.msec();
    p.endMs = r.endTime.msec();
    p.type = r.repeatType;
    p.frequency = r.repeatFrequency;
    p.weekDays = r.weekDays & 0x7f;
    p.startYear = r.startDate.year();
    p.startMonth = r.startDate.month();
    p.startDay = r.startDate.day();
    p.everyDay = p.frequency == 1 && (p.type == 1 || (p.type == 2 && p.weekDays == 0x7f));
    return p;
}

bool occurs(const Prepared &p, int64_t jd, uint64_t &steps)
{
    ++steps;
    if (!p.valid || jd < p.startJd || jd > p.endJd)
        return false;
    switch (p.type) {
    case 1:
        return (jd - p.startJd) % p.frequency == 0;
    case 2: {
        const int wd = weekDayOf(jd);
        if (!(p.weekDays & (1 << (wd - 1))))
            return false;
        const int64_t weeks = (jd - (wd - 1) - p.startMonday) / 7;
        return weeks % p.frequency == 0;
    }
    case 3:
    case 4: {
        const IDate d = IDate::fromJd(jd);
        if (d.day() != p.startDay)
            return false;
        const int64_t months = 12 * int64_t(d.year() - p.startYear) + d.month() - p.startMonth;
        const int64_t step = p.type == 3 ? p.frequency : 12 * p.frequency;
        return months % step == 0;
    }
    default:
        return false;
    }
}

/// The first day from `from` on on which `p` occurs; -1 when none.
int64_t nextDay(const Prepared &p, int64_t from, uint64_t &steps)
{
    ++steps;
    if (!p.valid)
        return -1;
    from = std::max(from, p.startJd);
    if (from > p.endJd)
        return -1;
    int64_t day = -1;
    switch (p.type) {
    case 1: {
        const int64_t k = from - p.startJd;
        day = p.startJd + (k + p.frequency - 1) / p.frequency * p.frequency;
        break;
    }
    case 2: {
        const int wd = weekDayOf(from);
        const int64_t monday = from - (wd - 1);
        const int64_t week = (monday - p.startMonday) / 7;
        if (week % p.frequency == 0) {
            if (const int f = nextWeekDay(p.weekDays, wd))
                return monday + f - 1 <= p.endJd ? monday + f - 1 : -1;
        }
        const int64_t next = (week / p.frequency + 1) * p.frequency;
        day = p.startMonday + 7 * next + nextWeekDay(p.weekDays, 1) - 1;
        break;
    }
    case 3:
    case 4: {
        const IDate f = IDate::fromJd(from);
        const int64_t step = p.type == 3 ? p.frequency : 12 * p.frequency;
        const int64_t startIndex = 12 * int64_t(p.startYear) + p.startMonth - 1;
        const int64_t k = 12 * int64_t(f.year()) + f.month() - 1 - startIndex;
        int64_t at = (k + step - 1) / step * step;
        if (at == k && f.day() > p.startDay)
            at += step;
        for (int i = 0; i < kMaxMonthSteps; ++i, at += step) {
            ++steps;
            const int64_t index = startIndex + at;
            const int64_t year = index / 12;
            const int month = static_cast<int>(index % 12) + 1;
            if (year > 9999)
                return -1;
            if (p.startDay <= IDate::daysInMonth(static_cast<int>(year), month)) {
                day = IDate(static_cast<int>(year), month, p.startDay).jd();
                break;
            }
        }
        break;
    }
    default:
        return -1;
    }
    return day >= 0 && day <= p.endJd ? day : -1;
}

int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

/// The occurrence windows of one day, sorted by start.
void dayWindows(const std::vector<Prepared> &rules, int64_t jd, std::vector<std::pair<int, int>> &out,
                uint64_t &steps)
{
    out.clear();
    for (const Prepared &p : rules) {
        if (occurs(p, jd, steps))
            out.emplace_back(p.startMs, p.endMs);
    }
    std::sort(out.begin(), out.end());
}

/// When the every-day rules active on `jd` cover the whole day, gaps and
/// the turn of the day each shorter than the joining gap: the last day on
/// which all of them are still active, and the end of their last window.
bool everyDayCover(const std::vector<Prepared> &rules, int64_t jd, int64_t &lastDay, int &coverEnd,
                   uint64_t &steps)
{
    std::vector<std::pair<int, int>> windows;
    int64_t last = INT64_MAX;
    for (const Prepared &p : rules) {
        ++steps;
        if (p.valid && p.everyDay && p.startJd <= jd && jd <= p.endJd) {
            windows.emplace_back(p.startMs, p.endMs);
            last = std::min(last, p.endJd);
        }
    }
    if (windows.empty())
        return false;
    std::sort(windows.begin(), windows.end());
    int end = windows.front().second;
    for (const auto &[start, stop] : windows) {
        if (start - end >= kJoinGapMsec)
            return false;
        end = std::max(end, stop);
    }
    if (kMsecPerDay - end + windows.front().first >= kJoinGapMsec)
        return false;
    lastDay = last;
    coverEnd = end;
    return true;
}


int64_t gcd(int64_t a, int64_t b)
{
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/// The day rules (every N days) and week rules (every N weeks) active on
/// `jd`, by index.
void activePeriodic(const std::vector<Prepared> &rules, int64_t jd, std::vector<size_t> &out, uint64_t &steps)
{
    out.clear();
    for (size_t i = 0; i < rules.size(); ++i) {
        const Prepared &p = rules[i];
        ++steps;
        if (p.valid && (p.type == 1 || p.type == 2) && p.startJd <= jd && jd <= p.endJd)
            out.push_back(i);
    }
}

/// The rules `tried` (active on `jd`, from activePeriodic) repeat with a
/// common period; when it is at most kMaxCoverPeriod days and one period
/// from `jd` on is covered by them alone, every day until the first of them
/// ends is covered too: that last day and the end of its last window.
bool periodicCover(const std::vector<Prepared> &rules, int64_t jd, const std::vector<size_t> &tried,
                   int64_t &lastDay, int &coverEnd, uint64_t &steps)
{
    int64_t period = 1;
    int64_t last = INT64_MAX;
    for (size_t i : tried) {
        const Prepared &p = rules[i];
        const int64_t own = p.type == 1 ? p.frequency : 7 * p.frequency;
        if (own > kMaxCoverPeriod)
            return false;
        period = period / gcd(period, own) * own;
        if (period > kMaxCoverPeriod)
            return false;
        last = std::min(last, p.endJd);
    }
    if (tried.empty() || last - jd < period)
        return false;
    // Day by day over one period: gaps inside a day and over each midnight
    // (into the day after the period, which repeats the first) below the
    // joining gap.
    std::vector<std::pair<int, int>> windows;
    int previousEnd = -1;
    for (int64_t day = jd; day <= jd + period; ++day) {
        windows.clear();
        for (size_t i : tried) {
            if (occurs(rules[i], day, steps))
                windows.emplace_back(rules[i].startMs, rules[i].endMs);
        }
        if (windows.empty())
            return false;
        std::sort(windows.begin(), windows.end());
        if (day != jd && kMsecPerDay - previousEnd + windows.front().first >= kJoinGapMsec)
            return false;
        int end = windows.front().second;
        for (const auto &[start, stop] : windows) {
            if (start - end >= kJoinGapMsec)
                return false;
            end = std::max(end, stop);
        }
        previousEnd = end;
    }
    // The last day's windows repeat those of a day in the checked period.
    int end = -1;
    for (size_t i : tried) {
        if (occurs(rules[i], last, steps))
            end = std::max(end, rules[i].endMs);
    }
    if (end < 0)
        return false;
    lastDay = last;
    coverEnd = end;
    return true;
}

} // namespace

LocalMsec toLocalMsec(const IDateTime &moment)
{
    if (!moment.isValid())
        return kNoMoment;
    const IDate d = moment.date();
    const ITime t = moment.time();
    if (!d.isValid() || !t.isValid())
        return kNoMoment;
    return d.jd() * kMsecPerDay + t.msec();
}

IDateTime fromLocalMsec(LocalMsec moment)
{
    if (moment == kNoMoment)
        return IDateTime::minDateTime();
    return IDateTime(IDate::fromJd(floorDiv(moment, kMsecPerDay)),
                     ITime::fromMsec(static_cast<int>(moment - floorDiv(moment, kMsecPerDay) * kMsecPerDay)));
}

int nextWeekDay(int weekDays, int from)
{
    for (int d = std::max(from, 1); d <= 7; ++d) {
        if (weekDays & (1 << (d - 1)))
            return d;
    }
    return 0;
}

bool ruleOccursOnDay(const ScheduleRule &rule, int64_t jd)
{
    uint64_t steps = 0;
    return occurs(prepare(rule), jd, steps);
}

int64_t nextOccurrenceDay(const ScheduleRule &rule, int64_t fromJd)
{
    uint64_t steps = 0;
    return nextDay(prepare(rule), fromJd, steps);
}

bool ruleIsOn(const ScheduleRule &rule, LocalMsec moment)
{
    if (moment == kNoMoment)
        return false;
    const Prepared p = prepare(rule);
    const int64_t jd = floorDiv(moment, kMsecPerDay);
    const int64_t ms = moment - jd * kMsecPerDay;
    uint64_t steps = 0;
    return occurs(p, jd, steps) && p.startMs <= ms && ms <= p.endMs;
}

namespace {

LocalMsec nextStart(const std::vector<Prepared> &rules, LocalMsec at, uint64_t &steps)
{
    const int64_t jd = floorDiv(at, kMsecPerDay);
    const int64_t ms = at - jd * kMsecPerDay;
    LocalMsec best = kNoMoment;
    for (const Prepared &p : rules) {
        int64_t day = -1;
        if (ms < p.startMs && occurs(p, jd, steps))
            day = jd;
        else
            day = nextDay(p, jd + 1, steps);
        if (day < 0)
            continue;
        const LocalMsec start = day * kMsecPerDay + p.startMs;
        if (best == kNoMoment || start < best)
            best = start;
    }
    return best;
}

} // namespace

LocalMsec nextRuleStart(const std::vector<ScheduleRule> &rules, LocalMsec at, uint64_t *steps)
{
    uint64_t local = 0;
    uint64_t &count = steps ? *steps : local;
    if (at == kNoMoment)
        return kNoMoment;
    std::vector<Prepared> prepared;
    prepared.reserve(rules.size());
    for (const ScheduleRule &r : rules)
        prepared.push_back(prepare(r));
    return nextStart(prepared, at, count);
}

ScheduleAnswer evaluateRules(const std::vector<ScheduleRule> &rules, LocalMsec at, uint64_t *steps)
{
    uint64_t local = 0;
    uint64_t &count = steps ? *steps : local;
    ScheduleAnswer answer;
    if (at == kNoMoment)
        return answer;
    std::vector<Prepared> prepared;
    prepared.reserve(rules.size());
    for (const ScheduleRule &r : rules)
        prepared.push_back(prepare(r));

    int64_t day = floorDiv(at, kMsecPerDay);
    int reach = static_cast<int>(at - day * kMsecPerDay);
    bool on = false;
    for (const Prepared &p : prepared) {
        if (p.startMs <= reach && reach <= p.endMs && occurs(p, day, count)) {
            on = true;
            break;
        }
    }
    if (!on) {
        answer.onTime = nextStart(prepared, at, count);
        return answer;
    }

    // Follow the on-period: `reach` on `day` is on and joined to `at`.
    std::vector<std::pair<int, int>> windows;
    std::vector<size_t> tried, failedPeriodic;
    int64_t checkedDay = -1;
    for (int walked = 0; walked < kMaxWalkedDays; ++walked) {
        if (day != checkedDay) {
            checkedDay = day;
            int64_t lastDay = 0;
            int coverEnd = 0;
            bool covered = everyDayCover(prepared, day, lastDay, coverEnd, count) && lastDay > day;
            if (!covered)
                activePeriodic(prepared, day, tried, count);
            if (!covered && !tried.empty() && tried != failedPeriodic) {
                covered = periodicCover(prepared, day, tried, lastDay, coverEnd, count) && lastDay > day;
                // The same rules fail again on later days: try them once.
                if (!covered)
                    failedPeriodic = tried;
            }
            if (covered) {
                // Every day up to lastDay is covered: cross them at once.
                day = lastDay;
                checkedDay = day;
                reach = std::max(coverEnd, 0);
            }
        }
        dayWindows(prepared, day, windows, count);
        bool ended = false;
        for (const auto &[start, stop] : windows) {
            if (start <= reach) {
                reach = std::max(reach, stop);
            } else if (start - reach < kJoinGapMsec) {
                reach = stop;
            } else {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        // Over midnight: the next day's first window, when near enough.
        int firstNext = -1;
        for (const Prepared &p : prepared) {
            if ((firstNext < 0 || p.startMs < firstNext) && kMsecPerDay - reach + p.startMs < kJoinGapMsec &&
                occurs(p, day + 1, count))
                firstNext = p.startMs;
        }
        if (firstNext < 0)
            break;
        day += 1;
        reach = firstNext;
    }
    answer.offTime = day * kMsecPerDay + reach;

    // The stretch that ends there: windows of the day that overlap without
    // a gap, back from the end.
    dayWindows(prepared, day, windows, count);
    int blockStart = reach;
    int blockEnd = -1;
    for (const auto &[start, stop] : windows) {
        if (blockEnd < 0 || start > blockEnd)
            blockStart = start;
        blockEnd = std::max(blockEnd, stop);
        if (blockStart <= reach && reach <= blockEnd)
            break;
    }
    const LocalMsec stretch = day * kMsecPerDay + std::min(blockStart, reach);
    answer.onTime = stretch > at ? stretch : at;
    return answer;
}
