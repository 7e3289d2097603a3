// The timing rules of playlist items: pass times, ends, the derived
// durations of sequences, parallels and schedule items, and which items a
// schedule switches off at a moment of the preview.
//
// Every computation runs on 64-bit millisecond counts, so sums and products
// neither wrap at midnight nor leave the integer range; -1 stands for the
// null time ("indefinite") and spreads through every sum. A result of 24 h or
// more is stored as 23:59:59.999 (saturated), the main log naming the item.
// Playlists hold tens to a few hundred items; every rule walks one item's
// children, nothing is cached.
#pragma once

#include "common/idatetime.h"

#include <cstdint>
#include <memory>
#include <vector>

class NestedItem;
class PlaylistItem;

namespace playlisttiming {

/// The null time as a millisecond count.
constexpr int64_t kIndefinite = -1;
/// The largest storable duration: 23:59:59.999.
constexpr int64_t kLastMsec = 24LL * 3600 * 1000 - 1;

/// How long the item of an attached video lasts, in milliseconds, for the
/// video's stored length `lengthUs` (microseconds): that length, or
/// kLastMsec for a video without a known length (0 or less). timeOf caps a
/// length of a day or more at kLastMsec too.
int64_t videoItemMs(int64_t lengthUs);
/// Milliseconds of `time`; kIndefinite for the null time.
int64_t msOf(const ITime &time);
/// The time of `ms`: the null time for a negative count, 23:59:59.999 for
/// 24 h or more (logged as a warning naming `item` when one is given).
ITime timeOf(int64_t ms, const PlaylistItem *item = nullptr);
/// `duration` times `n`; kIndefinite when n < 0 or the duration is null.
int64_t repeatedMs(int64_t durationMs, int64_t n);
/// a + b; kIndefinite when either is.
int64_t sumMs(int64_t a, int64_t b);

/// Pass time T of an item: (repeatCount + 1) x duration; kIndefinite for a
/// negative repeat count or a null duration.
int64_t passMs(const PlaylistItem &item);
/// End E = begin + T; kIndefinite when either is null.
int64_t endMs(const PlaylistItem &item);
/// Whether the item repeats indefinitely or has a null duration.
bool isIndefinite(const PlaylistItem &item);

/// Whether `item` is of the class `typeId` or a subclass.
bool isKind(const PlaylistItem &item, int64_t typeId);
/// Whether `item` is a sequence, parallel or schedule item.
bool isNesting(const PlaylistItem &item);
/// The children of a nesting item in held order; empty for any other item.
std::vector<std::shared_ptr<PlaylistItem>> childrenOf(const PlaylistItem &item);
/// The parent nesting item; null for the root item.
std::shared_ptr<PlaylistItem> parentOf(const PlaylistItem &item);
/// The end reference; null when none.
std::shared_ptr<PlaylistItem> endReferenceOf(const PlaylistItem &item);
/// Links `item`'s end reference to `target` (detaching a present one first)
/// and gives the link the group owner `groupOwner`.
void linkEndReference(PlaylistItem &item, const std::shared_ptr<PlaylistItem> &target, int groupOwner);
/// Detaches the end reference when there is one.
void detachEndReference(PlaylistItem &item);

/// The outcome of deriving a nesting item from its children: the child
/// index that becomes the end reference (-1 when none was found) and the
/// duration in milliseconds (kIndefinite for the null time).
struct Derived {
    int index = -1;
    int64_t ms = 0;
};
/// Parallel rule: the latest child end; a child that repeats indefinitely or
/// lasts indefinitely ends the walk with the null time. `onOpen` takes a
/// child only when it ends strictly later (the earlier child keeps equal
/// ends, an end of 0 is never taken); otherwise the later child wins ties.
Derived deriveParallel(const PlaylistItem &parallel, bool onOpen);
/// Sequence rule: the sum of begin + T over the children (null from the
/// first indefinite child on); the reference is the child at the last
/// display position, whatever the held order.
Derived deriveSequence(const PlaylistItem &sequence);
/// Schedule item rule: its active child A's repeated duration plus A's
/// begin, null when A is indefinite; 0 without an active child.
int64_t scheduleItemMs(const std::shared_ptr<PlaylistItem> &active);

/// Switches off, below and including `item`, the items that do not play at
/// `moment`: a child of a schedule item plays only while its link's item
/// schedule (with at least one event) is on; every other item plays unless
/// its own schedule has events and is off. An item switched off gets
/// duration, begin and repeat count 0. Children first, in held order.
void applySchedulesAt(const std::shared_ptr<PlaylistItem> &item, const IDateTime &moment);

} // namespace playlisttiming
