/*
 * Implements the byte buffer shared through IByteBuffer: file transfer, text forms, comparison and
 * stream records, plus the change tracking of CmByteBuffer. The first copy that changes the
 * contents saves them in m_backup and marks an unchanged buffer 'U'; rollback restores that state,
 * and resetBackup gives it up. The helpers of IByteBuffer use only data() and size(), so they work
 * for any implementation.
 */
#include "ibytebuffer.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

IByteBuffer::~IByteBuffer() = default;

std::shared_ptr<IByteBuffer> IByteBuffer::Create()
{
    return std::make_shared<CmByteBuffer>();
}

std::shared_ptr<IByteBuffer> IByteBuffer::Create(const void *data, size_t size)
{
    return std::make_shared<CmByteBuffer>(data, size);
}

std::shared_ptr<IByteBuffer> IByteBuffer::fromFile(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rbe");
    if (!f)
        throw IException(IEX_FILE, "src/common/ibytebuffer", __LINE__, "IByteBuffer::fromFile",
                         "Cannot open file: " + path, {IVariant(errno)});
    auto buffer = std::make_shared<CmByteBuffer>();
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        buffer->append(block, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        throw IException(IEX_CONNECTION, "src/common/ibytebuffer", __LINE__, "IByteBuffer::fromFile",
                         "Cannot read file: " + path);
    return buffer;
}

std::string IByteBuffer::toHex() const
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size() * 2);
    const uint8_t *p = data();
    for (size_t i = 0; i < size(); ++i) {
        // The high half comes first: 0xaf gives 'a', then 'f'.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string IByteBuffer::toText() const
{
    const char *p = reinterpret_cast<const char *>(data());
    const void *zero = std::memchr(p, 0, size());
    return std::string(p, zero ? static_cast<const char *>(zero) - p : size());
}

void IByteBuffer::toFile(const std::string &path) const
{
    FILE *f = std::fopen(path.c_str(), "wbe");
    if (!f)
        throw IException(IEX_FILE, "src/common/ibytebuffer", __LINE__, "IByteBuffer::toFile",
                         "Cannot open file: " + path, {IVariant(errno)});
    const bool ok = std::fwrite(data(), 1, size(), f) == size();
    // fclose stands first so the file is closed even after a short write; it also flushes, so a
    // full disk may show only here.
    if (std::fclose(f) != 0 || !ok)
        throw IException(IEX_CONNECTION, "src/common/ibytebuffer", __LINE__, "IByteBuffer::toFile",
                         "Cannot write file: " + path);
}

bool IByteBuffer::operator==(const IByteBuffer &other) const
{
    // An empty buffer may have a null data pointer, which memcmp must not get.
    return size() == other.size() && (size() == 0 || std::memcmp(data(), other.data(), size()) == 0);
}

CmByteBuffer::CmByteBuffer(const void *data, size_t size)
{
    append(data, size);
}

bool CmByteBuffer::assign(const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const bool differs = size != m_data.size() || (size && std::memcmp(p, m_data.data(), size) != 0);
    if (differs) {
        // CmByteBlock::assign must not be given its own bytes, for instance when a buffer is cut
        // down to a part of itself.
        if (size && p >= m_data.data() && p < m_data.data() + m_data.size()) {
            // Part of its own bytes: copied out first.
            CmByteBlock part;
            part.assign(p, size);
            m_data = std::move(part);
        } else {
            m_data.assign(p, size);
        }
    }
    return differs;
}

bool CmByteBuffer::copy(const IByteBuffer &other)
{
    // Equal contents leave backup and action as they are.
    if (*this == other)
        return false;
    // Only the first state is kept: after copying "B" and then "C" over "A", rollback gives "A".
    if (!m_hasBackup) {
        m_backup = m_data;
        m_hasBackup = true;
    }
    m_data.assign(other.data(), other.size());
    // A buffer marked 'N' or 'D' keeps its mark.
    if (m_action == ' ')
        m_action = 'U';
    return true;
}

void CmByteBuffer::rollback()
{
    // With any other action, contents and backup both stay.
    if (m_action != 'U')
        return;
    // setAction can set 'U' without a backup; the contents then stay and only the action is reset.
    if (m_hasBackup)
        m_data = std::move(m_backup);
    m_backup.clear();
    m_hasBackup = false;
    m_action = ' ';
}

void CmByteBuffer::resetBackup()
{
    m_backup.release();
    m_hasBackup = false;
}

void CmByteBuffer::reset()
{
    // clear keeps the block's memory for reuse, while resetBackup frees that of the backup.
    m_data.clear();
    resetBackup();
    m_action = ' ';
}

void CmByteBuffer::serialize(const std::shared_ptr<IByteBuffer> &buffer, const std::shared_ptr<IIStream> &stream)
{
    // A null pointer is written as an empty buffer, so the record always holds one value.
    IVariant(buffer ? buffer : IByteBuffer::Create()).serialize(stream);
}

std::shared_ptr<IByteBuffer> CmByteBuffer::deserialize(const std::shared_ptr<IIStream> &stream)
{
    const IVariant v = IVariant::deserialize(stream);
    if (v.type() == IV_EMPTY)
        return IByteBuffer::Create();
    if (v.type() != IV_BYTEBUFFER)
        throw IException(IEX_INTERNAL, "src/common/ibytebuffer", __LINE__, "CmByteBuffer::deserialize",
                         "Byte buffer expected, found value kind " + std::to_string(v.type()));
    return v.toByteBuffer();
}
