/*
 * Gathers a reply in memory and, once a write would pass the memory limit, moves it to an unlinked
 * temporary file, from which it is later copied out. The descriptor decides the path: while it is
 * -1 the buffer is the whole reply, afterwards only the tail that follows the bytes in the file.
 */
#include "dornhall/server/svrreplyspool.h"

#include "cmfile.h"
#include "iexception.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char *const sourceFile = "src/dornhall/svrreplyspool";

/// Pieces in which a spilled reply goes to its file and back out.
constexpr size_t PIECE = 16 * 1024;
/// Bytes gathered in memory before they go to the file, once spilled.
constexpr size_t FILE_BUFFER = 256 * 1024;

} // namespace

SvrReplySpool::SvrReplySpool(uint64_t memoryLimit, std::string spillDir)
    : m_memoryLimit(memoryLimit), m_spillDir(std::move(spillDir))
{
}

SvrReplySpool::~SvrReplySpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SvrReplySpool::write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // Tested before the append, so spill() moves only the earlier bytes and the new ones follow
    // them. With a limit of 100 and 60 bytes held, 40 more stay in memory and 41 cause the spill.
    if (m_fd < 0 && m_buffer.size() + size > m_memoryLimit)
        spill();
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    m_size += size;
    if (m_fd >= 0 && m_buffer.size() >= FILE_BUFFER) {
        writeFile(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

size_t SvrReplySpool::readSome(void *, size_t)
{
    throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrReplySpool::readSome", "A reply spool is not read from");
}

void SvrReplySpool::spill()
{
    createDirectoryRecursive(m_spillDir);
    std::string pattern = joinPath(m_spillDir, "reply-XXXXXX");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw IException(IEX_FILE, sourceFile, __LINE__, "SvrReplySpool::write", "File could not be opened: " + pattern,
                         {IVariant(err)});
    }
    // Unnamed from the start: nobody else finds it, and it goes with the
    // descriptor however the call ends.
    ::unlink(pattern.c_str());
    // Set before the write, so that the destructor closes the file even if writeFile throws.
    m_fd = fd;
    writeFile(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    // Bytes are appended only while fewer than FILE_BUFFER wait, so writes of up to PIECE bytes
    // never make the buffer grow again.
    m_buffer.reserve(FILE_BUFFER + PIECE);
}

void SvrReplySpool::writeFile(const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; it is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrReplySpool::write",
                             std::string("Reply could not be spooled: ") + std::strerror(err), {IVariant(err)});
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void SvrReplySpool::sendTo(IIStream &out)
{
    if (m_fd < 0) {
        for (size_t at = 0; at < m_buffer.size(); at += PIECE)
            out.write(m_buffer.data() + at, std::min(PIECE, m_buffer.size() - at));
        out.flushData();
        return;
    }
    // The tail must reach the file first, since the loop below takes all m_size bytes from there.
    writeFile(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    uint8_t piece[PIECE];
    // A read may return less than asked, so the position moves by what came. With full reads,
    // 40000 bytes go out as 16384, 16384 and 7232.
    for (uint64_t at = 0; at < m_size;) {
        const ssize_t n = ::pread(m_fd, piece, static_cast<size_t>(std::min<uint64_t>(PIECE, m_size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrReplySpool::sendTo",
                             std::string("Spooled reply could not be read: ") + std::strerror(err), {IVariant(err)});
        }
        out.write(piece, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    out.flushData();
}
