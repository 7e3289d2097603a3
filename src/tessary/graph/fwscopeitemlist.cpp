/*
 * Stores scope item pointers in a single heap block, a header with size and capacity followed
 * directly by the pointers. The items belong to others: only the block is freed here. Copies and
 * assignments allocate just what they need, while push_back doubles a full block.
 */
#include "tessary/graph/fwscopeitemlist.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

FwScopeItemList::Block *FwScopeItemList::makeBlock(uint32_t capacity, IScopeItem *const *items, uint32_t count)
{
    // The block is later freed without a destructor call, so Block has to stay trivially
    // destructible.
    void *room = ::operator new(sizeof(Block) + static_cast<size_t>(capacity) * sizeof(IScopeItem *));
    Block *block = ::new (room) Block{count, capacity};
    if (count > 0)
        std::memcpy(block->items(), items, count * sizeof(IScopeItem *));
    return block;
}

FwScopeItemList::FwScopeItemList(std::span<IScopeItem *const> items)
{
    *this = items;
}

FwScopeItemList::FwScopeItemList(const FwScopeItemList &other)
{
    if (!other.empty())
        m_block = makeBlock(other.m_block->size, other.data(), other.m_block->size);
}

FwScopeItemList &FwScopeItemList::operator=(const FwScopeItemList &other)
{
    // The explicit span selects the overload below; passing the list itself would call this
    // operator again.
    if (this != &other)
        *this = std::span<IScopeItem *const>(other);
    return *this;
}

FwScopeItemList &FwScopeItemList::operator=(FwScopeItemList &&other) noexcept
{
    if (this != &other) {
        clear();
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

FwScopeItemList &FwScopeItemList::operator=(std::span<IScopeItem *const> items)
{
    if (items.empty()) {
        clear();
        return *this;
    }
    if (items.size() > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    const auto count = static_cast<uint32_t>(items.size());
    if (m_block && m_block->capacity >= count) {
        std::memcpy(m_block->items(), items.data(), count * sizeof(IScopeItem *));
        m_block->size = count;
        return *this;
    }
    // The new block is made before the old one goes, so a failed allocation leaves the list
    // unchanged.
    Block *block = makeBlock(count, items.data(), count);
    clear();
    m_block = block;
    return *this;
}

FwScopeItemList::~FwScopeItemList()
{
    clear();
}

void FwScopeItemList::push_back(IScopeItem *item)
{
    if (!m_block) {
        m_block = makeBlock(1, &item, 1);
        return;
    }
    if (m_block->size == m_block->capacity) {
        if (m_block->capacity > std::numeric_limits<uint32_t>::max() / 2)
            throw std::bad_alloc();
        // Capacities run 1, 2, 4, 8: the fifth push finds size and capacity at 4 and moves to a
        // block of 8.
        Block *grown = makeBlock(m_block->capacity * 2, m_block->items(), m_block->size);
        ::operator delete(m_block);
        m_block = grown;
    }
    m_block->items()[m_block->size++] = item;
}

FwScopeItemList::iterator FwScopeItemList::erase(const_iterator position)
{
    // The offset turns the const position into a writable one. It must name an element, not the
    // end; erasing the last one copies nothing and returns the new end. The capacity stays.
    IScopeItem **at = begin() + (position - begin());
    std::copy(at + 1, end(), at);
    --m_block->size;
    return at;
}

void FwScopeItemList::clear() noexcept
{
    ::operator delete(m_block);
    m_block = nullptr;
}

// Order counts and pointers are compared, not ids; spare capacity plays no part.
bool operator==(const FwScopeItemList &a, const FwScopeItemList &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
