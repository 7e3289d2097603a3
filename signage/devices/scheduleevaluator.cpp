/*
 * Turns the events of a schedule into plain rules and lets the rule functions compute the answers.
 * Each query takes the same path: rulesOf copies the events, toLocalMsec converts the moment to
 * local milliseconds, and fromLocalMsec converts the result back. evaluate stores its answers for
 * offTime and onTime to read, so it or isOn must run first; the static queries store nothing.
 */
#include "devices/scheduleevaluator.h"

#include "Event.h"
#include "Schedule.h"

#include <QtGlobal>

ScheduleEvaluator::ScheduleEvaluator() = default;
ScheduleEvaluator::~ScheduleEvaluator() = default;

void ScheduleEvaluator::setSchedule(const std::shared_ptr<Schedule> &schedule)
{
    m_schedule = schedule;
}

ScheduleRule ScheduleEvaluator::ruleOf(const Event &event)
{
    ScheduleRule rule;
    rule.startDate = event.getStartDate();
    rule.endDate = event.getEndDate();
    rule.startTime = event.getStartTime();
    rule.endTime = event.getEndTime();
    rule.repeatType = event.getRepeatType();
    rule.repeatFrequency = event.getRepeatFrequency();
    rule.weekDays = event.getWeekDays();
    return rule;
}

std::vector<ScheduleRule> ScheduleEvaluator::rulesOf(const std::shared_ptr<EventV> &events)
{
    std::vector<ScheduleRule> rules;
    // A missing list counts as an empty one: off at every moment, with no next start.
    if (!events)
        return rules;
    const uint64_t count = events->size();
    rules.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        rules.push_back(ruleOf(*events->at(i)));
    return rules;
}

void ScheduleEvaluator::evaluate(const IDateTime &moment)
{
    // Reset first, so that without a schedule the answers of an earlier call do not remain.
    m_offTime = IDateTime::minDateTime();
    m_onTime = IDateTime::minDateTime();
    if (!m_schedule)
        return;
    std::shared_ptr<EventV> events = m_schedule->getEventV();
    events->sortByTerms("startDate, startTime");
    const ScheduleAnswer answer = evaluateRules(rulesOf(events), toLocalMsec(moment));
    m_offTime = fromLocalMsec(answer.offTime);
    m_onTime = fromLocalMsec(answer.onTime);
    qDebug("End time %s", m_offTime.toString(IDateTime::localFormat).c_str());
    qDebug("Start time %s", m_onTime.toString(IDateTime::localFormat).c_str());
}

bool ScheduleEvaluator::isOn(const IDateTime &moment)
{
    evaluate(moment);
    // Only the off time tells on from off: onTime is also set while off, to the next start.
    return m_offTime != IDateTime::minDateTime();
}

IDateTime ScheduleEvaluator::nextOffTime(const std::shared_ptr<EventV> &events, const IDateTime &moment)
{
    return fromLocalMsec(evaluateRules(rulesOf(events), toLocalMsec(moment)).offTime);
}

IDateTime ScheduleEvaluator::nextOnTime(const std::shared_ptr<EventV> &events, const IDateTime &moment)
{
    return fromLocalMsec(nextRuleStart(rulesOf(events), toLocalMsec(moment)));
}

int ScheduleEvaluator::nextWeekDay(const std::shared_ptr<Event> &event, int from)
{
    // The leading :: picks the free function; the plain name would find this member. With week
    // days 20 (bits 2 and 4, Wednesday and Friday), from 4 gives 5 and from 6 gives 0.
    return event ? ::nextWeekDay(event->getWeekDays(), from) : 0;
}
