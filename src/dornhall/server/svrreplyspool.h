// SvrReplySpool: the reply of a call, built whole before any of it goes to
// the peer.
//
// A call that holds its service's context lock (every call that reads or
// changes the schema or the roles in memory) writes its reply here, lets go
// of the lock and only then sends the reply, so that no peer that takes its
// reply slowly holds up a role or schema change, nor the calls behind it.
//
// Workload: most replies are a few hundred bytes to a few megabytes (a
// screen's node graph, a role context); a data export or a service context
// with a large schema may run to many megabytes. Replies up to a limit (the
// request limit: a call never holds more than a small multiple of what it
// may take in) stay in memory; a larger one goes on to an unnamed file in
// the service's temporary directory, which disappears with the spool and
// leaves nothing behind even when the process dies.
#pragma once

#include "dornhall/dornhall_export.h"

#include "iistream.h"

#include <cstdint>
#include <string>
#include <vector>

/// The spool. Owner thread only; written, then sent once.
class DORNHALL_EXPORT SvrReplySpool : public IIStream {
public:
    /// Holds up to `memoryLimit` bytes in memory; beyond that every byte
    /// goes to a file made in `spillDir` (a directory text ending in '/',
    /// made when missing) once the first write needs it.
    SvrReplySpool(uint64_t memoryLimit, std::string spillDir);
    /// Closes the file, which frees its space.
    ~SvrReplySpool() override;
    SvrReplySpool(const SvrReplySpool &) = delete;
    SvrReplySpool &operator=(const SvrReplySpool &) = delete;

    /// Appends all `size` bytes. Throws IException kind 1 when the file
    /// cannot be made and kind 3 when it cannot be written (a full disk);
    /// the spool is of no use then.
    void write(const void *data, size_t size) override;
    /// A spool is not read from: throws IException kind 0.
    size_t readSome(void *data, size_t size) override;

    /// Bytes written so far.
    uint64_t size() const { return m_size; }
    /// True once the bytes went on to the file.
    bool spilled() const { return m_fd >= 0; }

    /// Writes every byte to `out` in the order written, in pieces of at
    /// most 16 KiB, and flushes `out`. Throws what `out` throws, and
    /// IException kind 3 when the file cannot be read back.
    void sendTo(IIStream &out);

private:
    // Moves the bytes held in memory to the file, making it first.
    void spill();
    void writeFile(const uint8_t *data, size_t size);

    uint64_t m_memoryLimit;
    std::string m_spillDir;
    std::vector<uint8_t> m_buffer; // the bytes before the spill; after it, those not yet in the file
    int m_fd = -1;                 // the unnamed file once spilled; -1 before
    uint64_t m_size = 0;           // bytes written in all
};
