// Byte buffers: IByteBuffer, the shared buffer of bytes, and CmByteBuffer, its
// implementation with a backup copy and a change action for object graphs.
#pragma once

#include "common_export.h"

#include <cstdint>
#include <memory>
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

/// The implementation of IByteBuffer.
class COMMON_EXPORT CmByteBuffer final : public IByteBuffer {
public:
    CmByteBuffer() = default;
    CmByteBuffer(const void *data, size_t size);

    const uint8_t *data() const override { return m_data.data(); }
    uint8_t *data() override { return m_data.data(); }
    size_t size() const override { return m_data.size(); }
    void append(const void *data, size_t size) override
    {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        m_data.insert(m_data.end(), p, p + size);
    }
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
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_backup;
    bool m_hasBackup = false;
    char m_action = ' ';
};
