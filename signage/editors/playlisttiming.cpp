/*
 * Works out how long playlist items last and when they end, and switches off those whose schedule
 * is off. Item times enter through msOf, repeatedMs and sumMs combine them into passes and ends,
 * and the derive functions fold the children's values into a parent's duration and end reference.
 * These only return their result and leave storing it to the caller, while applySchedulesAt and
 * the two functions that link or detach an end reference write into the items. Nothing is
 * remembered between calls, so a changed child means deriving its parent again.
 */
#include "editors/playlisttiming.h"

#include "devices/scheduleevaluator.h"

#include "EndSync_EndSyncRef.h"
#include "Event.h"
#include "NestedItem.h"
#include "ParallelItem.h"
#include "ParentNestedItem_ChildItem.h"
#include "ParentNestedItem_ChildItem_ItemSchedule.h"
#include "PlaylistItem.h"
#include "PlaylistItem_Schedule.h"
#include "Schedule.h"
#include "ScheduleItem.h"
#include "SequenceItem.h"

#include "common/ilogger.h"

#include <limits>

namespace playlisttiming {

int64_t msOf(const ITime &time)
{
    return time.isValid() ? time.msec() : kIndefinite;
}

int64_t videoItemMs(int64_t lengthUs)
{
    // The division drops fractions: 1,500,999 microseconds give 1500 ms. A length below 1000
    // microseconds becomes 0 and is then treated like an unknown one.
    const int64_t ms = lengthUs / 1000;
    return ms > 0 ? ms : kLastMsec;
}

ITime timeOf(int64_t ms, const PlaylistItem *item)
{
    if (ms < 0)
        return ITime();
    if (ms > kLastMsec) {
        CM_LOG(ILOG_WARNING, "playlist item " << (item ? item->id() : 0) << ": duration of " << ms
                                              << " ms reaches 24 h; stored as 23:59:59.999");
        // The cap also makes the cast to int below lossless. A count of 90,000,000 ms (25 h) is
        // stored as 86,399,999.
        ms = kLastMsec;
    }
    return ITime::fromMsec(static_cast<int>(ms));
}

int64_t repeatedMs(int64_t durationMs, int64_t n)
{
    if (n < 0 || durationMs < 0)
        return kIndefinite;
    // At most 10001 passes of less than a day each: far inside 64 bits.
    return durationMs * n;
}

int64_t sumMs(int64_t a, int64_t b)
{
    return a < 0 || b < 0 ? kIndefinite : a + b;
}

int64_t passMs(const PlaylistItem &item)
{
    const int repeat = item.getRepeatCount();
    // Has to be tested before the 1 is added: a repeat count of -1 would otherwise become zero
    // passes and a length of 0 instead of indefinite. A repeat count of 2 on 10,000 ms gives three
    // passes, 30,000 ms.
    if (repeat < 0)
        return kIndefinite;
    return repeatedMs(msOf(item.getDuration()), static_cast<int64_t>(repeat) + 1);
}

int64_t endMs(const PlaylistItem &item)
{
    return sumMs(msOf(item.getBegin()), passMs(item));
}

bool isIndefinite(const PlaylistItem &item)
{
    // The begin is not looked at. An item with a null begin and a finite duration is not
    // indefinite here, although endMs returns kIndefinite for it; deriveParallel skips such a
    // child.
    return item.getRepeatCount() < 0 || !item.getDuration().isValid();
}

bool isKind(const PlaylistItem &item, int64_t typeId)
{
    return !item.isNull() && item.IClassObject::instanceOf(typeId);
}

bool isNesting(const PlaylistItem &item)
{
    return isKind(item, NestedItem::TYPE_ID);
}

std::vector<std::shared_ptr<PlaylistItem>> childrenOf(const PlaylistItem &item)
{
    std::vector<std::shared_ptr<PlaylistItem>> result;
    if (!isNesting(item))
        return result;
    auto children = NestedItem(item.getNode$()).getChildItemV();
    result.reserve(children->size());
    for (size_t i = 0; i < children->size(); ++i)
        result.push_back(children->at(i));
    return result;
}

std::shared_ptr<PlaylistItem> parentOf(const PlaylistItem &item)
{
    auto parent = item.getParentNestedItem();
    if (!parent || parent->isNull())
        return nullptr;
    return std::make_shared<PlaylistItem>(parent->getNode$());
}

std::shared_ptr<PlaylistItem> endReferenceOf(const PlaylistItem &item)
{
    auto target = item.getEndSyncRef();
    if (!target || target->isNull())
        return nullptr;
    return target;
}

void linkEndReference(PlaylistItem &item, const std::shared_ptr<PlaylistItem> &target, int groupOwner)
{
    if (endReferenceOf(item))
        item.getEndSyncRefAssoc()->Detach();
    auto link = item.getEndSyncRefAssoc();
    link->Attach(target, nullptr);
    link->setGroupOwnerId(groupOwner);
}

void detachEndReference(PlaylistItem &item)
{
    if (endReferenceOf(item))
        item.getEndSyncRefAssoc()->Detach();
}

Derived deriveParallel(const PlaylistItem &parallel, bool onOpen)
{
    Derived result;
    const auto children = childrenOf(parallel);
    for (size_t i = 0; i < children.size(); ++i) {
        const PlaylistItem &child = *children[i];
        if (isIndefinite(child)) {
            result.ms = kIndefinite;
            result.index = static_cast<int>(i);
            break;
        }
        // A null begin gives a null end, which is earlier than every best.
        const int64_t end = endMs(child);
        if (end < 0)
            continue;
        // For ends of 5000, 8000 and 8000 ms, onOpen picks index 1 and the other mode index 2. A
        // single child ending at 0 leaves the index at -1 on open, but gives index 0 otherwise.
        if (onOpen ? end > result.ms : end >= result.ms) {
            result.ms = end;
            result.index = static_cast<int>(i);
        }
    }
    return result;
}

// Children play one after another, so each begin counts as a delay after the previous end: begin 0
// with a pass of 5000 ms, then begin 1000 with 4000 ms, add up to 10,000 ms. The walk goes on
// after an indefinite child, because the last Position may belong to a later one.
Derived deriveSequence(const PlaylistItem &sequence)
{
    Derived result;
    if (!isNesting(sequence))
        return result;
    NestedItem nested(sequence.getNode$());
    auto children = nested.getChildItemV();
    auto links = nested.getChildItemAssocV();
    const size_t n = children->size();
    bool indefinite = false;
    for (size_t i = 0; i < n; ++i) {
        auto child = children->at(i);
        if (!indefinite) {
            if (isIndefinite(*child)) {
                result.ms = kIndefinite;
                indefinite = true;
            } else {
                result.ms = sumMs(result.ms, endMs(*child));
            }
        }
        // Relies on Positions running from 0 to n-1. If no link holds n-1 the index stays -1; if
        // several do, the last in held order wins.
        if (static_cast<size_t>(links->at(i)->getPosition()) + 1 == n)
            result.index = static_cast<int>(i);
    }
    return result;
}

int64_t scheduleItemMs(const std::shared_ptr<PlaylistItem> &active)
{
    if (!active)
        return 0;
    if (isIndefinite(*active))
        return kIndefinite;
    return sumMs(repeatedMs(msOf(active->getDuration()), static_cast<int64_t>(active->getRepeatCount()) + 1),
                 msOf(active->getBegin()));
}

namespace {

bool hasEvents(const std::shared_ptr<Schedule> &schedule)
{
    return schedule && !schedule->isNull() && schedule->getEventV()->size() > 0;
}

bool isOnAt(const std::shared_ptr<Schedule> &schedule, const IDateTime &moment)
{
    ScheduleEvaluator evaluator;
    evaluator.setSchedule(schedule);
    return evaluator.isOn(moment);
}

void switchOff(PlaylistItem &item)
{
    // Zero and not the null time: a null duration or a negative repeat count would make the item
    // indefinite, and its parent's derived duration with it. Like this it adds 0 to a sequence.
    item.setDuration(ITime(0, 0, 0, 0));
    item.setRepeatCount(0);
    item.setBegin(ITime(0, 0, 0, 0));
}

} // namespace

// Overwrites the timing in the items passed in and keeps no former values, so a second call for
// another moment does not bring a switched-off item back.
void applySchedulesAt(const std::shared_ptr<PlaylistItem> &item, const IDateTime &moment)
{
    if (!item || item->isNull())
        return;
    if (isNesting(*item)) {
        NestedItem nested(item->getNode$());
        auto children = nested.getChildItemV();
        auto links = nested.getChildItemAssocV();
        const bool scheduleParent = isKind(*item, ScheduleItem::TYPE_ID);
        for (size_t i = 0; i < children->size(); ++i) {
            auto child = children->at(i);
            applySchedulesAt(child, moment);
            if (!scheduleParent)
                continue;
            auto schedule = links->at(i)->getItemSchedule();
            // A link without events switches the child off, whereas an item's own schedule without
            // events, tested further down, lets it play.
            if (!hasEvents(schedule) || !isOnAt(schedule, moment))
                switchOff(*child);
        }
    }
    // Children of a schedule item were decided by their parent above.
    auto parent = parentOf(*item);
    if (parent && isKind(*parent, ScheduleItem::TYPE_ID))
        return;
    auto own = item->getSchedule();
    if (hasEvents(own) && !isOnAt(own, moment))
        switchOff(*item);
}

} // namespace playlisttiming
