// Not part of the interface: the record of the node pairs that the graph
// merges of fwnodesync.cpp have handled, in a header of its own so that its
// tests reach it.
#pragma once

#include "tessary/graph/fwnode.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace fwnodesync_p {

// The pairs a walk has handled. Their nodes are held until the walk ends,
// so that no node made meanwhile can take the address of one that went,
// and are let go in the order they were handled, so that the events of
// nodes that go with them come in a fixed order. A walk meets every node
// of both graphs, so the look-up is an open-addressing table of address
// pairs (no allocation per pair), at most half full.
class HandledPairs {
public:
    /// False when the pair was handled before; else notes it. Neither
    /// address may be null.
    bool insert(const FwNode *node, const FwNode *other)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        if (!place(m_slots, Pair(node, other)))
            return false;
        ++m_count;
        return true;
    }
    /// Keeps the nodes of a pair that insert noted until the walk ends.
    void hold(std::shared_ptr<FwNode> node, std::shared_ptr<FwNode> other)
    {
        m_held.push_back(std::move(node));
        m_held.push_back(std::move(other));
    }

private:
    using Pair = std::pair<const FwNode *, const FwNode *>;

    // Puts `pair` into `slots` (a power of two of them, not full); false
    // when it is there already.
    static bool place(std::vector<Pair> &slots, const Pair &pair)
    {
        uint64_t hash = reinterpret_cast<uintptr_t>(pair.first) * 0x9e3779b97f4a7c15ull ^
                        reinterpret_cast<uintptr_t>(pair.second) * 0xc2b2ae3d27d4eb4full;
        hash ^= hash >> 32;
        const size_t mask = slots.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            if (!slots[i].first) {
                slots[i] = pair;
                return true;
            }
            if (slots[i] == pair)
                return false;
        }
    }

    void grow()
    {
        std::vector<Pair> bigger(std::max<size_t>(64, m_slots.size() * 2), Pair(nullptr, nullptr));
        for (const Pair &pair : m_slots)
            if (pair.first)
                place(bigger, pair);
        m_slots.swap(bigger);
    }

    std::vector<Pair> m_slots;                   // the table; a null first address marks a free slot
    size_t m_count = 0;                          // pairs in the table
    std::vector<std::shared_ptr<FwNode>> m_held; // in the order handled
};

} // namespace fwnodesync_p
