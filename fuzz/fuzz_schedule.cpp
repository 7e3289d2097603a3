// Schedule evaluation: random event fields (broken ones included) and random
// moments. Every answer must be consistent with the occurrence test and stay
// within the evaluator's work bound, counted in steps, not timed.
//
// Input: one byte with the number of events (at most 64), then 19 bytes per
// event: start day, end day (each 4 bytes, mapped onto years 1 to 9999),
// start and end time of day (4 bytes each, values past midnight give a
// missing time), repeat type, frequency (signed), week days; then 8 bytes per
// moment.
#include "devices/schedulerules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool has(size_t n) const { return size - at >= n; }
    uint32_t u32()
    {
        uint32_t v = 0;
        std::memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
    uint64_t u64()
    {
        uint64_t v = 0;
        std::memcpy(&v, data + at, 8);
        at += 8;
        return v;
    }
    uint8_t u8() { return data[at++]; }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool anyOn(const std::vector<ScheduleRule> &rules, LocalMsec moment)
{
    for (const ScheduleRule &r : rules) {
        if (ruleIsOn(r, moment))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    if (!in.has(1))
        return 0;
    const int count = in.u8() % 65;
    const int64_t firstJd = IDate(1, 1, 1).jd();
    const int64_t lastJd = IDate(9999, 12, 31).jd();
    const uint64_t span = static_cast<uint64_t>(lastJd - firstJd + 1);
    std::vector<ScheduleRule> rules;
    for (int i = 0; i < count && in.has(19); ++i) {
        ScheduleRule r;
        r.startDate = IDate::fromJd(firstJd + static_cast<int64_t>(in.u32() % span));
        r.endDate = IDate::fromJd(firstJd + static_cast<int64_t>(in.u32() % span));
        r.startTime = ITime::fromMsec(static_cast<int>(in.u32() % (kMsecPerDay + 1000)));
        r.endTime = ITime::fromMsec(static_cast<int>(in.u32() % (kMsecPerDay + 1000)));
        r.repeatType = static_cast<int8_t>(in.u8()) % 6;
        r.repeatFrequency = static_cast<int8_t>(in.u8());
        r.weekDays = in.u8();
        rules.push_back(r);
    }
    while (in.has(8)) {
        const LocalMsec moment = firstJd * kMsecPerDay + static_cast<int64_t>(in.u64() % (span * kMsecPerDay));
        uint64_t steps = 0;
        const ScheduleAnswer answer = evaluateRules(rules, moment, &steps);
        check(steps <= scheduleStepBound(rules.size()));
        if (answer.offTime != kNoMoment) {
            // On: on at the moment and at the end; the stretch lies between.
            check(anyOn(rules, moment));
            check(answer.offTime >= moment && anyOn(rules, answer.offTime));
            check(answer.onTime >= moment && answer.onTime <= answer.offTime && anyOn(rules, answer.onTime));
        } else {
            // Off: off at the moment; the next start is later and on.
            check(!anyOn(rules, moment));
            check(answer.onTime == kNoMoment || (answer.onTime > moment && anyOn(rules, answer.onTime)));
            uint64_t more = 0;
            check(nextRuleStart(rules, moment, &more) == answer.onTime);
        }
    }
    return 0;
}
