// SvrContextLock: the reader/writer lock of a service's role context and
// schema tree on the server.
//
// Every call that uses the users, groups or schema of a service in memory
// (sign-in, node calls, scope, file and task requests) reads under it; the
// in-memory application of schema and role changes writes under it. A user
// therefore is never freed or changed while a call uses it, and a call that
// starts after a user was deleted no longer finds that user's sessions.
//
// Lock order: taken before a database connection of the service and before
// the session lock; a writer never waits while it holds a connection.
#pragma once

#include "dornhall/dornhall_export.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>

/// The lock. Thread-safe. A thread that already reads or writes may read
/// again (nested calls of the server's own tasks); a thread that reads may
/// not write.
class DORNHALL_EXPORT SvrContextLock {
public:
    /// Holds the lock for reading from construction to destruction, or
    /// nothing when the calling thread holds it already. Owner thread only;
    /// neither copied nor moved.
    class DORNHALL_EXPORT Reader {
    public:
        explicit Reader(const SvrContextLock &lock);
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

    private:
        const SvrContextLock &m_lock;
    };

    /// Holds the lock for writing from construction to destruction. Throws
    /// IException kind 0 "role or schema change inside a running call" when
    /// the calling thread reads under the lock (it would wait for itself);
    /// nested on a thread that writes already, it holds nothing more. Owner
    /// thread only; neither copied nor moved.
    class DORNHALL_EXPORT Writer {
    public:
        explicit Writer(SvrContextLock &lock);
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

    private:
        SvrContextLock &m_lock;
        bool m_owner = false; // this object took the lock
    };

    SvrContextLock() = default;
    SvrContextLock(const SvrContextLock &) = delete;
    SvrContextLock &operator=(const SvrContextLock &) = delete;

    /// How many times a writer released the lock. A caller that read a
    /// request under a Reader and then, without the lock, takes a Writer
    /// compares the two counts: equal ones mean that no change ran between.
    uint64_t changes() const { return m_changes.load(); }

private:
    mutable std::shared_mutex m_mutex;
    std::atomic<uint64_t> m_changes{0}; // writers released
};
