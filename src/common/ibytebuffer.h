// Byte buffers: IByteBuffer, the shared buffer of bytes, and CmByteBuffer, its
// implementation with a backup copy and a change action for object graphs.
#pragma once

#include "common_export.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <vector>

class IIStream;

/// A growable buffer of bytes with an optional backup of its former
/// contents and a change action (' ', 'N', 'U', 'D'). Held by shared pointer.
/// One thread at a time.
class COMMON_EXPORT IByteBuffer {
public:
    virtual ~IByteBuffer();

    /// An empty buffer, or one holding a copy of `size` bytes at `data`.
    static std::shared_ptr<IByteBuffer> Create();
    static std::shared_ptr<IByteBuffer> Create(const void *data, size_t size);
    /// The whole content of a file. Throws IException kind 1 when the file
    /// cannot be opened, kind 9 when it cannot be read.
    static std::shared_ptr<IByteBuffer> fromFile(const std::string &path);

    virtual const uint8_t *data() const = 0;
    virtual uint8_t *data() = 0;
    virtual size_t size() const = 0;
    bool empty() const { return size() == 0; }

    /// Appends `size` bytes.
    virtual void append(const void *data, size_t size) = 0;
    /// Replaces the contents by `size` bytes; true when they differed.
    virtual bool assign(const void *data, size_t size) = 0;
    virtual void resize(size_t size) = 0;

    /// Two lower-case hex digits per byte.
    std::string toHex() const;
    /// The bytes as text, up to the first zero byte.
    std::string toText() const;
    /// Writes the buffer to a file (created or truncated). Throws kind 1/9.
    void toFile(const std::string &path) const;

    virtual char action() const = 0;
    virtual void setAction(char action) = 0;
    /// Takes over the contents of `other`. When they differed, the former
    /// contents become the backup (unless one is kept already), an unchanged
    /// buffer becomes 'U', and the result is true.
    virtual bool copy(const IByteBuffer &other) = 0;
    /// An updated buffer returns to its backup and becomes unchanged.
    virtual void rollback() = 0;
    /// Forgets the backup.
    virtual void resetBackup() = 0;
    /// Empties contents and backup; the action becomes ' '.
    virtual void reset() = 0;
    virtual bool hasBackup() const = 0;

    bool operator==(const IByteBuffer &other) const;
};

/// The bytes of a CmByteBuffer: one malloc'd block that grows to twice its
/// size with realloc. Large blocks are mapped memory, which realloc moves
/// by remapping the pages already written instead of copying them into
/// fresh ones, so a stream written to memory costs no more than its bytes.
class CmByteBlock {
public:
    CmByteBlock() = default;
    CmByteBlock(const CmByteBlock &other) { assign(other.m_data, other.m_size); }
    CmByteBlock(CmByteBlock &&other) noexcept { swap(other); }
    CmByteBlock &operator=(const CmByteBlock &other)
    {
        if (this != &other)
            assign(other.m_data, other.m_size);
        return *this;
    }
    CmByteBlock &operator=(CmByteBlock &&other) noexcept
    {
        CmByteBlock taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~CmByteBlock() { std::free(m_data); }

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }

    /// Appends `n` bytes, which may be bytes of this block.
    void append(const void *bytes, size_t n)
    {
        if (n == 0)
            return;
        if (n > m_capacity - m_size) {
            const auto at = reinterpret_cast<uintptr_t>(bytes);
            const auto begin = reinterpret_cast<uintptr_t>(m_data);
            const bool own = m_data && at >= begin && at < begin + m_size;
            reserve(std::max(m_size + n, 2 * m_capacity));
            if (own)
                bytes = m_data + (at - begin);
        }
        std::memmove(m_data + m_size, bytes, n);
        m_size += n;
    }
    /// Replaces the bytes; `bytes` must not point into this block.
    void assign(const void *bytes, size_t n)
    {
        m_size = 0;
        append(bytes, n);
    }
    /// New bytes are zero.
    void resize(size_t n)
    {
        if (n > m_capacity)
            reserve(std::max(n, 2 * m_capacity));
        if (n > m_size)
            std::memset(m_data + m_size, 0, n - m_size);
        m_size = n;
    }
    void clear() { m_size = 0; }
    /// Empties the block and gives its memory back.
    void release()
    {
        std::free(std::exchange(m_data, nullptr));
        m_size = m_capacity = 0;
    }

private:
    void swap(CmByteBlock &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    void reserve(size_t capacity)
    {
        void *grown = std::realloc(m_data, capacity);
        if (!grown)
            throw std::bad_alloc();
        m_data = static_cast<uint8_t *>(grown);
        m_capacity = capacity;
    }

    uint8_t *m_data = nullptr; // malloc'd; null while nothing was stored
    size_t m_size = 0;
    size_t m_capacity = 0;
};

/// The implementation of IByteBuffer.
class COMMON_EXPORT CmByteBuffer final : public IByteBuffer {
public:
    CmByteBuffer() = default;
    CmByteBuffer(const void *data, size_t size);

    const uint8_t *data() const override { return m_data.data(); }
    uint8_t *data() override { return m_data.data(); }
    size_t size() const override { return m_data.size(); }
    void append(const void *data, size_t size) override { m_data.append(data, size); }
    bool assign(const void *data, size_t size) override;
    void resize(size_t size) override { m_data.resize(size); }

    char action() const override { return m_action; }
    void setAction(char action) override { m_action = action; }
    bool copy(const IByteBuffer &other) override;
    void rollback() override;
    void resetBackup() override;
    void reset() override;
    bool hasBackup() const override { return m_hasBackup; }

    /// Record: the contents as one IVariant of kind 14.
    static void serialize(const std::shared_ptr<IByteBuffer> &buffer, const std::shared_ptr<IIStream> &stream);
    /// Reads the record; an empty value gives an empty buffer. Throws
    /// IException on a malformed stream.
    static std::shared_ptr<IByteBuffer> deserialize(const std::shared_ptr<IIStream> &stream);

private:
    CmByteBlock m_data;
    CmByteBlock m_backup;
    bool m_hasBackup = false;
    char m_action = ' ';
};
