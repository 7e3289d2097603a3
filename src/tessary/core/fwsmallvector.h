// FwSmallVector: a list of plain values whose first N elements live inside
// the object itself.
//
// The graph walks that run on every attach (permission forwarding, the
// look-up of a core on the parent path) meet a handful of nodes or cores;
// keeping those in place spares them an allocation, and a longer walk moves
// its elements to the heap once and goes on there.
//
// For trivially copyable element types only (pointers, ids). Not
// thread-safe; a local of one walk.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

template <class T, size_t N>
class FwSmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "FwSmallVector holds plain values");

public:
    void push_back(T value)
    {
        if (!m_onHeap && m_size < N) {
            m_inline[m_size++] = value;
            return;
        }
        pushToHeap(value);
    }
    /// Removes the last element. The list is not empty.
    void pop_back()
    {
        if (m_onHeap)
            m_heap.pop_back();
        --m_size;
    }
    T &back() { return data()[m_size - 1]; }
    T &operator[](size_t index) { return data()[index]; }
    T *data() { return m_onHeap ? m_heap.data() : m_inline.data(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    // The way of the N + 1st element and those after it, kept out of the
    // inline path of push_back.
    void pushToHeap(T value)
    {
        if (!m_onHeap) {
            m_heap.assign(m_inline.begin(), m_inline.begin() + static_cast<std::ptrdiff_t>(m_size));
            m_onHeap = true;
        }
        m_heap.push_back(value);
        ++m_size;
    }

    // Left uninitialized: only the first m_size elements are ever read, and
    // a walk that meets three nodes need not clear room for N.
    std::array<T, N> m_inline; // the elements while there are at most N
    std::vector<T> m_heap;       // all elements once there were more
    size_t m_size = 0;
    bool m_onHeap = false;
};
