// FwNodeViewRows: the row list of a node view.
//
// A tree has one view per row, and most views are leaves without rows, so
// the list is one pointer in the view: the count and the room sit in front
// of the elements, in the block that holds them, and a list without rows
// has no block. Growth, shrinking and errors are those of the framework's
// fwvector: the block doubles as rows are appended one at a time, shrinks
// once at most a quarter is used, and an insert above the count throws the
// array's IException kind 0 "bad index".
#pragma once

#include "tessary/core/fwvector"

#include "iexception.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

class FwNodeView;

class FwNodeViewRows {
public:
    using Row = std::shared_ptr<FwNodeView>;

    FwNodeViewRows() noexcept = default;
    FwNodeViewRows(FwNodeViewRows &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    FwNodeViewRows &operator=(FwNodeViewRows &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_block = std::exchange(other.m_block, nullptr);
        }
        return *this;
    }
    FwNodeViewRows(const FwNodeViewRows &) = delete;
    FwNodeViewRows &operator=(const FwNodeViewRows &) = delete;
    ~FwNodeViewRows() { clear(); }

    uint64_t count() const noexcept { return m_block ? m_block->count : 0; }

    Row &operator[](uint64_t index) noexcept { return items()[index]; }
    const Row &operator[](uint64_t index) const noexcept { return items()[index]; }

    Row *begin() noexcept { return items(); }
    Row *end() noexcept { return items() + count(); }
    const Row *begin() const noexcept { return items(); }
    const Row *end() const noexcept { return items() + count(); }

    /// Puts `row` at `index`; the rows from there on move one place back.
    /// Throws IException kind 0 "bad index" for an index above count() and
    /// "Cannot allocate memory" when the block cannot grow; either way the
    /// list is unchanged. Taken by value, so that a row handed over is
    /// moved in and a copy of one of the rows is made before any row moves.
    void insert(uint64_t index, Row row)
    {
        const uint64_t oldCount = count();
        if (index > oldCount)
            throw IException(IEX_INTERNAL, "src/fwvector", __LINE__, Traits::insertName(), "bad index");
        if (oldCount == kMaxCount)
            throw outOfMemory(__LINE__);
        if (oldCount == capacity()) {
            uint64_t room = std::max<uint64_t>(oldCount * 2, 1);
            room = std::min<uint64_t>(room, kMaxCount);
            Block *block = allocate(room);
            if (!block)
                block = allocate(room = oldCount + 1);
            if (!block)
                throw outOfMemory(__LINE__);
            moveInto(block, room);
        }
        Row *rows = items();
        for (uint64_t i = oldCount; i > index; --i) {
            ::new (static_cast<void *>(rows + i)) Row(std::move(rows[i - 1]));
            std::destroy_at(rows + i - 1);
        }
        ::new (static_cast<void *>(rows + index)) Row(std::move(row));
        m_block->count = static_cast<uint32_t>(oldCount + 1);
    }

    /// Takes out the row at `index`; the rows behind it move one place
    /// forward. The row goes after the list took its new shape, so its
    /// destructor may look at the list. An index not below count() is
    /// ignored.
    void remove(uint64_t index) noexcept
    {
        const uint64_t oldCount = count();
        if (index >= oldCount)
            return;
        Row *rows = items();
        [[maybe_unused]] Row removed(std::move(rows[index]));
        std::destroy_at(rows + index);
        for (uint64_t i = index; i + 1 < oldCount; ++i) {
            ::new (static_cast<void *>(rows + i)) Row(std::move(rows[i + 1]));
            std::destroy_at(rows + i + 1);
        }
        const uint64_t newCount = oldCount - 1;
        m_block->count = static_cast<uint32_t>(newCount);
        if (newCount == 0) {
            ::operator delete(std::exchange(m_block, nullptr));
        } else if (newCount * 4 <= capacity()) {
            if (Block *block = allocate(newCount * 2))
                moveInto(block, newCount * 2);
        }
    }

    /// Takes out every row and releases the block; the list is empty before
    /// the first row goes.
    void clear() noexcept
    {
        Block *block = std::exchange(m_block, nullptr);
        if (!block)
            return;
        Row *rows = reinterpret_cast<Row *>(block + 1);
        std::destroy(rows, rows + block->count);
        ::operator delete(block);
    }

    /// Room for `n` rows in all, so that appending up to `n` takes no larger
    /// block. Throws IException kind 0 "Cannot allocate memory" when the
    /// block cannot be had; the list is then unchanged.
    void reserve(uint64_t n)
    {
        if (n <= capacity())
            return;
        if (n > kMaxCount)
            throw outOfMemory(__LINE__);
        Block *block = allocate(n);
        if (!block)
            throw outOfMemory(__LINE__);
        moveInto(block, n);
    }

private:
    using Traits = fwvector_traits<Row, uint64_t>;

    // In front of the rows, in their block: 8 bytes, so that the rows that
    // follow stay aligned and a list of one or two rows takes a block of
    // the size the rows alone would.
    struct Block {
        uint32_t count;
        uint32_t capacity;
    };
    static_assert(sizeof(Block) % alignof(Row) == 0, "rows follow the header at their alignment");
    static constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

    uint64_t capacity() const noexcept { return m_block ? m_block->capacity : 0; }
    Row *items() const noexcept { return m_block ? reinterpret_cast<Row *>(m_block + 1) : nullptr; }

    static Block *allocate(uint64_t room) noexcept
    {
        void *raw = ::operator new(sizeof(Block) + room * sizeof(Row), std::nothrow);
        return raw ? ::new (raw) Block{0, static_cast<uint32_t>(room)} : nullptr;
    }

    /// Moves the rows into `block` (room for `room` rows), releasing the old block.
    void moveInto(Block *block, uint64_t room) noexcept
    {
        const uint64_t n = count();
        Row *to = reinterpret_cast<Row *>(block + 1);
        if (m_block) {
            Row *from = items();
            std::uninitialized_move(from, from + n, to);
            std::destroy(from, from + n);
            ::operator delete(m_block);
        }
        block->count = static_cast<uint32_t>(n);
        block->capacity = static_cast<uint32_t>(room);
        m_block = block;
    }

    static IException outOfMemory(int line)
    {
        return IException(IEX_INTERNAL, "src/fwvector", line, Traits::insertName(), "Cannot allocate memory");
    }

    Block *m_block = nullptr; // null without rows
};
