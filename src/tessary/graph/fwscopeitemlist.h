// FwScopeItemList: the list of permission scope items a node of an object
// graph carries.
//
// Every node has one, and most stay empty: an administrator's read gives no
// node an entry, a user's read gives each node the few items of its role
// that reach it. So the list is a single pointer, null while empty, to one
// heap block that holds its length, its room and its entries. A graph of a
// large library has several nodes per object, and each of them pays only
// that pointer for its list.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

class IScopeItem;

/// A list of scope item pointers (not owned) in the order added. A value
/// type: copies are independent. Not thread-safe; owner thread of the node.
class TESSARY_EXPORT FwScopeItemList {
public:
    using value_type = IScopeItem *;
    using iterator = IScopeItem **;
    using const_iterator = IScopeItem *const *;

    FwScopeItemList() noexcept = default;
    /// A list of the entries of `items`, in their order.
    explicit FwScopeItemList(std::span<IScopeItem *const> items);
    FwScopeItemList(const FwScopeItemList &other);
    FwScopeItemList(FwScopeItemList &&other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    FwScopeItemList &operator=(const FwScopeItemList &other);
    FwScopeItemList &operator=(FwScopeItemList &&other) noexcept;
    /// Replaces the entries by those of `items` (which may not lie in this
    /// list's own block).
    FwScopeItemList &operator=(std::span<IScopeItem *const> items);
    FwScopeItemList &operator=(std::initializer_list<IScopeItem *> items)
    {
        return *this = std::span<IScopeItem *const>(items.begin(), items.size());
    }
    ~FwScopeItemList();

    size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    /// Entries the block has room for; 0 while the list has no block.
    size_t capacity() const { return m_block ? m_block->capacity : 0; }

    IScopeItem **data() { return m_block ? m_block->items() : nullptr; }
    IScopeItem *const *data() const { return m_block ? m_block->items() : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    /// The entry at `index`, which is below size().
    IScopeItem *&operator[](size_t index) { return data()[index]; }
    IScopeItem *operator[](size_t index) const { return data()[index]; }

    /// Appends `item`. Throws std::bad_alloc when no room can be had.
    void push_back(IScopeItem *item);
    /// Removes the entry at `position`; returns the position of the entry
    /// after it.
    iterator erase(const_iterator position);
    /// Removes every entry and gives the block back.
    void clear() noexcept;

    /// The entries as a view, valid until the list changes.
    operator std::span<IScopeItem *const>() const { return {data(), size()}; }

    /// Equal when both hold the same entries in the same order.
    friend TESSARY_EXPORT bool operator==(const FwScopeItemList &a, const FwScopeItemList &b);

private:
    // The heap block: its header, then `capacity` entries.
    struct Block {
        uint32_t size;     // entries in use
        uint32_t capacity; // entries there is room for, 1 or more
        IScopeItem **items() { return reinterpret_cast<IScopeItem **>(this + 1); }
    };
    static_assert(sizeof(Block) == sizeof(IScopeItem *), "entries follow the header without a gap");

    // A block with room for `capacity` entries (above 0) holding `count`
    // entries copied from `items`.
    static Block *makeBlock(uint32_t capacity, IScopeItem *const *items, uint32_t count);

    Block *m_block = nullptr; // null while the list is empty
};
