// A map from object ids to values for the reads of the object store: open
// addressing with linear probing in one array. A read of a large library
// looks ids up tens of thousands of times (the cores read, the ends queued
// per scope item, the parents of a batch), where a node-based hash map
// allocated a node per id and chased a pointer per look-up.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

/// Ids to values of type `Value` (default-constructible and movable).
/// Owner thread only. A reference or pointer to a value holds until the next
/// id is added.
template <typename Value>
class SvrIdMap {
public:
    /// The value of `id`, added value-initialised when missing; `added`
    /// tells which.
    Value &at(int64_t id, bool &added)
    {
        if (id == kFree) {
            added = !m_freeKeyHeld;
            m_freeKeyHeld = true;
            return m_freeKeyValue;
        }
        if ((m_count + 1) * 10 > m_slots.size() * 7)
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(id);; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.first == id) {
                added = false;
                return slot.second;
            }
            if (slot.first == kFree) {
                slot.first = id;
                ++m_count;
                added = true;
                return slot.second;
            }
        }
    }
    /// Adds `id` with a value-initialised value; false when it was there.
    bool insert(int64_t id)
    {
        bool added = false;
        at(id, added);
        return added;
    }
    /// The value of `id`; null when it is missing.
    Value *find(int64_t id)
    {
        if (id == kFree)
            return m_freeKeyHeld ? &m_freeKeyValue : nullptr;
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(id);; i = (i + 1) & mask) {
            if (m_slots[i].first == id)
                return &m_slots[i].second;
            if (m_slots[i].first == kFree)
                return nullptr;
        }
    }
    /// The ids held.
    size_t size() const { return m_count + (m_freeKeyHeld ? 1 : 0); }
    /// Empties the map and keeps its room.
    void clear()
    {
        for (Slot &slot : m_slots)
            slot = Slot(kFree, Value());
        m_count = 0;
        m_freeKeyHeld = false;
        m_freeKeyValue = Value();
    }

private:
    using Slot = std::pair<int64_t, Value>;
    static constexpr int64_t kFree = std::numeric_limits<int64_t>::min(); // the key of a free slot

    /// Fibonacci hashing: the top bits of the id times 2^64 / phi.
    size_t slotOf(int64_t id) const
    {
        return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 16 : 2 * m_slots.size());
        for (Slot &slot : old)
            slot.first = kFree;
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(m_slots.size());
        const size_t mask = m_slots.size() - 1;
        for (Slot &slot : old) {
            if (slot.first == kFree)
                continue;
            size_t i = slotOf(slot.first);
            while (m_slots[i].first != kFree)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots; // a power of two of them, at most 70% taken
    int m_shift = 64;          // 64 - log2 of the slot count
    size_t m_count = 0;        // taken slots
    bool m_freeKeyHeld = false; // kFree itself is a key, its value beside the slots
    Value m_freeKeyValue{};
};
