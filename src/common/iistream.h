// IIStream: the byte stream that stream records are written to and read from,
// with a memory stream and a buffered file stream.
#pragma once

#include "common_export.h"
#include "ibytebuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class IByteBuffer;
class IByteBufferStream;

/// A byte stream (socket, file or memory). One thread at a time, except
/// shutdown, which may break a blocked transfer from another thread.
class COMMON_EXPORT IIStream {
public:
    /// Default limit for lengths and counts read from a stream: 256 MiB.
    static constexpr uint64_t DEFAULT_MAX_LENGTH = 256ull * 1024 * 1024;

    virtual ~IIStream();

    /// Writes all `size` bytes. Throws IException kind 9 on failure.
    virtual void write(const void *data, size_t size) = 0;
    /// write() that reaches a memory stream's buffer without a virtual call,
    /// for writers of values, which write a few bytes at a time.
    void writeBytes(const void *data, size_t size);
    /// Reads up to `size` bytes; returns how many were read, 0 at the end.
    /// Throws IException kind 9 on a failure other than the end.
    virtual size_t readSome(void *data, size_t size) = 0;
    /// Reads exactly `size` bytes. Throws IException kind 9 on a short read.
    /// From a memory stream the bytes are copied without a call.
    void read(void *data, size_t size);
    /// The next `size` bytes of a memory stream, consumed, as a pointer into
    /// its buffer, valid until the buffer is next changed. Null when this is
    /// no memory stream or fewer bytes are left; nothing is consumed then,
    /// and read() gives the usual error. Readers of values use it to decode
    /// straight from the buffer: values are a few bytes each, and a call and
    /// a copy per value would cost more than decoding them.
    const uint8_t *readInPlace(size_t size);
    /// Pushes buffered output to its destination. Throws kind 9 on failure.
    virtual void flushData() {}
    /// Ends the stream; later writes and reads fail. Never throws.
    virtual void close() {}
    /// Makes a blocked read or write on another thread fail. Never throws.
    virtual void shutdown() {}

    /// Limit for lengths and counts that readers take from this stream.
    uint64_t maxLength() const { return m_maxLength; }
    void setMaxLength(uint64_t limit) { m_maxLength = limit; }
    /// Throws IException kind 0 "<what> <n> exceeds limit <limit>" when `n`
    /// is above maxLength().
    void checkLength(uint64_t n, const char *what) const;

    /// Most bytes a request may make its reader take: the bytes a counting
    /// stream (a connection) delivers plus the memory readers report for
    /// what they build from them (countRead). Setting it restarts the
    /// count; UINT64_MAX (the default): no limit.
    void setReadLimit(uint64_t limit)
    {
        m_readLimit = limit;
        m_readCount = 0;
    }
    uint64_t readLimit() const { return m_readLimit; }
    uint64_t readCount() const { return m_readCount; }
    /// Counts `n` bytes against the read limit, unless file content is
    /// being read (ContentScope). Throws IException kind 0 "request size
    /// <count> exceeds limit <limit>" once the count passes the limit.
    void countRead(uint64_t n)
    {
        if (m_contentDepth == 0 && (m_readCount += n) > m_readLimit)
            failReadLimit();
    }
    /// True while a ContentScope of this stream lives.
    bool readingContent() const { return m_contentDepth > 0; }

    /// Marks what is read while it lives as file content, which its reader
    /// streams to disk: it counts against neither the read limit nor the
    /// time limit of a connection's request, only against the limits of the
    /// whole call.
    class ContentScope {
    public:
        explicit ContentScope(IIStream &stream) : m_stream(stream) { ++m_stream.m_contentDepth; }
        ~ContentScope() { --m_stream.m_contentDepth; }
        ContentScope(const ContentScope &) = delete;
        ContentScope &operator=(const ContentScope &) = delete;

    private:
        IIStream &m_stream;
    };

protected:
    /// Set by a memory stream to itself, so that read() and readInPlace()
    /// reach its bytes without a virtual call.
    IByteBufferStream *m_memory = nullptr;

private:
    // read() for a stream that is no memory stream or holds too few bytes.
    void readSlow(void *data, size_t size);
    [[noreturn]] void failReadLimit() const;

    uint64_t m_maxLength = DEFAULT_MAX_LENGTH;
    uint64_t m_readLimit = UINT64_MAX; // see setReadLimit
    uint64_t m_readCount = 0;          // counted since setReadLimit
    int m_contentDepth = 0;            // ContentScopes alive
};

/// A stream over a byte buffer in memory: writes append at the end, reads
/// go from a read position that starts at 0.
class COMMON_EXPORT IByteBufferStream : public IIStream {
public:
    /// Over a new empty buffer, or over `buffer` (shared, not copied).
    static std::shared_ptr<IByteBufferStream> Create(std::shared_ptr<IByteBuffer> buffer = nullptr);
    explicit IByteBufferStream(std::shared_ptr<IByteBuffer> buffer);

    void write(const void *data, size_t size) override;
    size_t readSome(void *data, size_t size) override;
    void close() override { m_closed = true; }

    const std::shared_ptr<IByteBuffer> &buffer() const { return m_buffer; }
    size_t readPosition() const { return m_pos; }
    void setReadPosition(size_t pos);
    /// Bytes not read yet.
    size_t available() const;

    /// Appends like write(); false, with nothing written, when the stream
    /// is closed or its buffer is not the framework's own.
    bool appendBytes(const void *data, size_t size)
    {
        if (m_closed || !m_plain)
            return false;
        m_plain->append(data, size);
        return true;
    }
    /// readInPlace for this stream; see there.
    const uint8_t *takeBytes(size_t size)
    {
        if (m_closed || !m_plain)
            return nullptr;
        const size_t total = m_plain->size();
        if (total < m_pos || total - m_pos < size)
            return nullptr;
        const uint8_t *bytes = m_plain->data() + m_pos;
        m_pos += size;
        return bytes;
    }

private:
    std::shared_ptr<IByteBuffer> m_buffer;
    // The buffer as the framework's own class when it is one (always, unless
    // a caller brings another implementation): values are written and read
    // a few bytes at a time, and its calls need no virtual dispatch.
    CmByteBuffer *m_plain = nullptr;
    size_t m_pos = 0;
    bool m_closed = false;
};

inline const uint8_t *IIStream::readInPlace(size_t size)
{
    return m_memory ? m_memory->takeBytes(size) : nullptr;
}

inline void IIStream::writeBytes(const void *data, size_t size)
{
    if (!m_memory || !m_memory->appendBytes(data, size))
        write(data, size);
}

inline void IIStream::read(void *data, size_t size)
{
    if (size == 0)
        return;
    if (const uint8_t *bytes = readInPlace(size)) {
        std::memcpy(data, bytes, size);
        return;
    }
    readSlow(data, size);
}

/// A buffered stream over a file.
class COMMON_EXPORT IFileStream : public IIStream {
public:
    /// Opens `path` with an fopen mode ("rb", "wb", "ab", "r+b").
    /// Throws IException kind 1 with the path when it cannot be opened.
    static std::shared_ptr<IFileStream> Create(const std::string &path, const std::string &mode);
    ~IFileStream() override;

    void write(const void *data, size_t size) override;
    size_t readSome(void *data, size_t size) override;
    void flushData() override;
    /// Closes the file. Unlike other streams this throws IException kind 9
    /// when buffered output cannot be written, so that no loss goes unseen.
    void close() override;

    const std::string &path() const { return m_path; }
    /// Moves the read and write position. Throws kind 9 on failure.
    void seek(int64_t offset);
    int64_t position() const;

private:
    IFileStream(std::string path, FILE *file);
    std::string m_path;
    FILE *m_file = nullptr;
};
