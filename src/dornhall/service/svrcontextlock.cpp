/*
 * Lets in many readers or one writer, with waiting writers going before new readers. Reader and
 * Writer first look in the thread's own list of holds and touch the shared counters only when the
 * thread does not hold the lock yet, so guards can nest. The counters change under m_mutex, and
 * m_changed wakes the waiters to look again.
 */
#include "dornhall/service/svrcontextlock.h"

#include "iexception.h"

#include <algorithm>
#include <vector>

namespace {

/// What the calling thread holds of which lock: one entry per Reader or
/// Writer alive on the thread, in the order they were made.
struct Hold {
    const SvrContextLock *lock;
    bool writes;
};
thread_local std::vector<Hold> t_holds;

bool holds(const SvrContextLock *lock, bool writes)
{
    return std::any_of(t_holds.begin(), t_holds.end(),
                       [&](const Hold &h) { return h.lock == lock && (!writes || h.writes); });
}

void forget(const SvrContextLock *lock)
{
    // Searched from the newest entry, since nested guards end in reverse order; the entry removed
    // is then the caller's own.
    for (auto it = t_holds.end(); it != t_holds.begin();) {
        --it;
        if (it->lock == lock) {
            t_holds.erase(it);
            return;
        }
    }
}

} // namespace

void SvrContextLock::lockShared() const
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Behind a writer that waits: a stream of readers never keeps it out.
    m_changed.wait(guard, [&] { return !m_writing && m_writersWaiting == 0; });
    ++m_readers;
}

void SvrContextLock::unlockShared() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (--m_readers == 0)
        m_changed.notify_all();
}

void SvrContextLock::lockExclusive()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    ++m_writersWaiting;
    const bool free = m_changed.wait_for(guard, m_writerWait, [&] { return !m_writing && m_readers == 0; });
    --m_writersWaiting;
    if (!free) {
        // The readers that waited behind this writer go on.
        m_changed.notify_all();
        throw IException(IEX_INTERNAL, "src/dornhall/svrcontextlock", __LINE__, "SvrContextLock::Writer",
                         "the service is busy with other calls; send the change again");
    }
    m_writing = true;
}

void SvrContextLock::unlockExclusive()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_writing = false;
    // Counts every release, even when the writer changed nothing.
    ++m_changes;
    m_changed.notify_all();
}

bool SvrContextLock::writing() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writing;
}

int SvrContextLock::writersWaiting() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writersWaiting;
}

int SvrContextLock::readers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_readers;
}

SvrContextLock::Reader::Reader(const SvrContextLock &lock) : m_lock(lock)
{
    // A second lockShared on the same thread could wait behind a writer that itself waits for this
    // thread's first hold.
    if (!holds(&lock, /*writes=*/false))
        lock.lockShared();
    t_holds.push_back({&lock, false});
}

SvrContextLock::Reader::~Reader()
{
    // Removed first, or holds() would find this guard's own entry and the lock would never be let
    // go.
    forget(&m_lock);
    if (!holds(&m_lock, /*writes=*/false))
        m_lock.unlockShared();
}

SvrContextLock::Writer::Writer(SvrContextLock &lock) : m_lock(lock)
{
    // A thread that only reads would wait here for its own hold to end until the time ran out, so
    // it is refused at once.
    if (holds(&lock, /*writes=*/false) && !holds(&lock, /*writes=*/true))
        throw IException(IEX_INTERNAL, "src/dornhall/svrcontextlock", __LINE__, "SvrContextLock::Writer",
                         "role or schema change inside a running call");
    if (!holds(&lock, /*writes=*/true)) {
        lock.lockExclusive();
        m_owner = true;
    }
    t_holds.push_back({&lock, true});
}

SvrContextLock::Writer::~Writer()
{
    forget(&m_lock);
    // An inner Writer leaves the lock to the outermost one, which took it.
    if (m_owner)
        m_lock.unlockExclusive();
}
