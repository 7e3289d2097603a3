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
//
// A writer goes first: once one waits, new readers wait behind it, so a
// stream of calls cannot keep a change out. It waits for the readers in
// work for a bounded time only (writerWait), then gives up with an error
// that the caller may answer by sending the change again.
#pragma once

#include "dornhall/dornhall_export.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
    /// the calling thread reads under the lock (it would wait for itself),
    /// and kind 0 "the service is busy with other calls; send the change
    /// again" when the readers in work did not end within writerWait; nested
    /// on a thread that writes already, it holds nothing more. Owner thread
    /// only; neither copied nor moved.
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

    /// How long a writer waits for the readers in work (and for writers
    /// before it); 60 s unless set. Set before the lock is used.
    void setWriterWait(std::chrono::milliseconds wait) { m_writerWait = wait; }
    /// Whether a writer holds the lock now.
    bool writing() const;
    /// Writers waiting for the lock now (monitoring and tests).
    int writersWaiting() const;
    /// Readers holding the lock now, each thread once (monitoring and tests).
    int readers() const;

private:
    void lockShared() const;
    void unlockShared() const;
    void lockExclusive();
    void unlockExclusive();

    mutable std::mutex m_mutex;                 // guards the three counts below
    mutable std::condition_variable m_changed;  // signalled when a count falls
    mutable int m_readers = 0;                  // threads reading
    mutable int m_writersWaiting = 0;           // writers waiting; readers wait behind them
    bool m_writing = false;                     // a writer holds the lock
    std::chrono::milliseconds m_writerWait{60000};
    std::atomic<uint64_t> m_changes{0}; // writers released
};
