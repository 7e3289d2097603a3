/*
 * Supplies the shared reading and limit checks of streams, plus one stream over a memory buffer
 * and one over a C file. A stream's readSome may return fewer bytes than asked and returns 0 at
 * the end; readSlow builds on it to deliver the full size or throw. Writes append to the buffer or
 * go through the C library's own buffering, where a failure may show up only at a flush or close.
 * Failures are thrown as IException.
 */
#include "iistream.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

IIStream::~IIStream() = default;

// Repeats readSome until the request is filled: 10 bytes may arrive as 4 and then 6. If the stream
// ends early, the bytes already read are consumed and remain in the caller's memory. A size of 0
// reads nothing.
void IIStream::readSlow(void *data, size_t size)
{
    uint8_t *p = static_cast<uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        const size_t n = readSome(p + done, size - done);
        if (n == 0)
            throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IIStream::read",
                             "Unexpected end of stream: read " + std::to_string(done) + " of " + std::to_string(size) + " bytes");
        done += n;
    }
}

void IIStream::checkLength(uint64_t n, const char *what) const
{
    // A length equal to the limit is still accepted.
    if (n > m_maxLength)
        throw IException(IEX_INTERNAL, "src/common/iistream", __LINE__, "IIStream::checkLength",
                         std::string(what) + " " + std::to_string(n) + " exceeds limit " + std::to_string(m_maxLength));
}

void IIStream::failReadLimit() const
{
    throw IException(IEX_INTERNAL, "src/common/iistream", __LINE__, "IIStream::countRead",
                     "request size " + std::to_string(m_readCount) + " exceeds limit " + std::to_string(m_readLimit));
}

// ---------------------------------------------------------------- memory

std::shared_ptr<IByteBufferStream> IByteBufferStream::Create(std::shared_ptr<IByteBuffer> buffer)
{
    return std::make_shared<IByteBufferStream>(std::move(buffer));
}

// A null buffer is replaced by a fresh one, so m_buffer can be used without a check. m_plain is a
// second pointer to the same object, null when the buffer is of another class. It is taken from
// m_buffer, which must therefore be declared before it in the class.
IByteBufferStream::IByteBufferStream(std::shared_ptr<IByteBuffer> buffer)
    : m_buffer(buffer ? std::move(buffer) : IByteBuffer::Create()),
      m_plain(dynamic_cast<CmByteBuffer *>(m_buffer.get()))
{
    m_memory = this;
}

// Appends at the end of the buffer and leaves the read position alone, so what is written can be
// read back from the same stream.
void IByteBufferStream::write(const void *data, size_t size)
{
    if (m_closed)
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IByteBufferStream::write", "Stream is closed");
    if (m_plain)
        m_plain->append(data, size);
    else
        m_buffer->append(data, size);
}

size_t IByteBufferStream::readSome(void *data, size_t size)
{
    // A closed stream looks like one at its end, which readSlow turns into an exception if bytes
    // are still wanted.
    if (m_closed)
        return 0;
    const uint8_t *bytes = m_plain ? m_plain->data() : m_buffer->data();
    const size_t total = m_plain ? m_plain->size() : m_buffer->size();
    // The comparison keeps the unsigned subtraction from wrapping if the buffer has become shorter
    // than the read position.
    const size_t n = std::min(size, total > m_pos ? total - m_pos : 0);
    if (n)
        std::memcpy(data, bytes + m_pos, n);
    m_pos += n;
    return n;
}

void IByteBufferStream::setReadPosition(size_t pos)
{
    // A position past the end is cut to the end, so the next read returns 0 until more is written.
    m_pos = std::min(pos, m_buffer->size());
}

size_t IByteBufferStream::available() const
{
    return m_buffer->size() > m_pos ? m_buffer->size() - m_pos : 0;
}

// ---------------------------------------------------------------- file

std::shared_ptr<IFileStream> IFileStream::Create(const std::string &path, const std::string &mode)
{
    // The added e asks for close-on-exec where the C library supports it, so a program started
    // through exec does not inherit the file: rb becomes rbe.
    FILE *f = std::fopen(path.c_str(), (mode + "e").c_str());
    if (!f)
        throw IException(IEX_FILE, "src/common/iistream", __LINE__, "IFileStream::Create",
                         "Cannot open file: " + path + ": " + std::strerror(errno), {IVariant(errno)});
    return std::shared_ptr<IFileStream>(new IFileStream(path, f));
}

IFileStream::IFileStream(std::string path, FILE *file)
    : m_path(std::move(path))
    , m_file(file)
{
}

IFileStream::~IFileStream()
{
    // A failed close goes unreported here. Call close() first when it matters that the last
    // buffered bytes were written.
    if (m_file)
        std::fclose(m_file);
}

void IFileStream::write(const void *data, size_t size)
{
    // A short count is an error, and so is writing after close. Success may only mean that the
    // bytes reached the library's buffer.
    if (!m_file || std::fwrite(data, 1, size, m_file) != size)
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IFileStream::write",
                         "Cannot write file: " + m_path);
}

size_t IFileStream::readSome(void *data, size_t size)
{
    if (!m_file)
        return 0;
    const size_t n = std::fread(data, 1, size, m_file);
    // fread returns 0 both at the end and on failure; ferror tells them apart. Bytes read before
    // an error are returned first, and the error is thrown by a later call that gets none.
    if (n == 0 && std::ferror(m_file))
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IFileStream::readSome",
                         "Cannot read file: " + m_path);
    return n;
}

void IFileStream::flushData()
{
    if (m_file && std::fflush(m_file) != 0)
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IFileStream::flushData",
                         "Cannot write file: " + m_path);
}

void IFileStream::close()
{
    if (!m_file)
        return;
    FILE *f = m_file;
    // Cleared before fclose, which gives up the handle even when it fails. Otherwise the
    // destructor would close it a second time after the throw below.
    m_file = nullptr;
    if (std::fclose(f) != 0)
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IFileStream::close",
                         "Cannot write file: " + m_path);
}

void IFileStream::seek(int64_t offset)
{
    // The offset counts from the start of the file, not from the current position.
    if (!m_file || fseeko(m_file, offset, SEEK_SET) != 0)
        throw IException(IEX_CONNECTION, "src/common/iistream", __LINE__, "IFileStream::seek",
                         "Cannot seek in file: " + m_path, {IVariant(offset)});
}

int64_t IFileStream::position() const
{
    // -1 stands for a closed file and is also what ftello returns on failure.
    return m_file ? ftello(m_file) : -1;
}
