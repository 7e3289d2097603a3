// A hash table keyed by pointers, with its entries in one array (open
// addressing, linear probing). The look-ups of a node view tree, the core
// index of the node-graph writer and the visited sets of the graph walks hold
// one entry per node or core, many thousands at once: a node-based map would
// take a heap block for each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// Map from `const Key *` to `Value` (default-constructible, copyable).
/// Entries are only added or all cleared; a null key is allowed.
template <typename Key, typename Value>
class FwPointerMap {
public:
    /// The value of `key`, added with a default value when missing.
    Value &operator[](const Key *key)
    {
        if (!key) {
            m_hasNull = true;
            return m_null;
        }
        if (overFull(m_size + 1, m_slots.size()))
            grow();
        Slot &slot = m_slots[probe(key)];
        if (!slot.key) {
            slot.key = key;
            ++m_size;
        }
        return slot.value;
    }

    /// Adds `key` with a default value; true when it was missing, as a set's
    /// insert answers (a walk's "seen before?").
    bool insert(const Key *key)
    {
        const size_t before = size();
        (*this)[key];
        return size() != before;
    }

    /// The value of `key`, or null when it has none.
    const Value *find(const Key *key) const
    {
        if (!key)
            return m_hasNull ? &m_null : nullptr;
        if (m_slots.empty())
            return nullptr;
        const Slot &slot = m_slots[probe(key)];
        return slot.key ? &slot.value : nullptr;
    }

    bool contains(const Key *key) const { return find(key) != nullptr; }

    /// Drops every entry; the room stays for the next fill of the same size.
    void clear()
    {
        if (m_size)
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_size = 0;
        m_hasNull = false;
        m_null = Value{};
    }

    /// Room for `count` entries in all without growing on the way.
    void reserve(size_t count)
    {
        size_t capacity = m_slots.empty() ? 16 : m_slots.size();
        while (overFull(count, capacity))
            capacity *= 2;
        if (capacity != m_slots.size())
            rehash(capacity);
    }

    size_t size() const { return m_size + (m_hasNull ? 1 : 0); }

private:
    struct Slot {
        const Key *key = nullptr;
        Value value{};
    };

    /// Whether `count` entries would fill more than 70% of `capacity` slots:
    /// below that a probe ends at an empty slot after a few steps, and a
    /// table reserved for a count just above a power of two takes half the
    /// room a limit of one half would.
    static bool overFull(size_t count, size_t capacity) { return 10 * count > 7 * capacity; }

    /// The slot holding `key`, or the empty slot where it belongs.
    size_t probe(const Key *key) const
    {
        const size_t mask = m_slots.size() - 1;
        // Fibonacci hashing of the address: heap addresses differ mostly in
        // their middle bits, which the multiplication spreads over the top.
        const uint64_t hash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        size_t at = static_cast<size_t>(hash >> 32) & mask;
        while (m_slots[at].key && m_slots[at].key != key)
            at = (at + 1) & mask;
        return at;
    }

    void grow() { rehash(m_slots.empty() ? 16 : 2 * m_slots.size()); }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (Slot &slot : old)
            if (slot.key)
                m_slots[probe(slot.key)] = std::move(slot);
    }

    std::vector<Slot> m_slots; // a power of two in size, or empty
    size_t m_size = 0;         // entries in m_slots
    bool m_hasNull = false;
    Value m_null{};
};
