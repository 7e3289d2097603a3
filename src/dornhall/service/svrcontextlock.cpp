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
    for (auto it = t_holds.end(); it != t_holds.begin();) {
        --it;
        if (it->lock == lock) {
            t_holds.erase(it);
            return;
        }
    }
}

} // namespace

SvrContextLock::Reader::Reader(const SvrContextLock &lock) : m_lock(lock)
{
    if (!holds(&lock, /*writes=*/false))
        lock.m_mutex.lock_shared();
    t_holds.push_back({&lock, false});
}

SvrContextLock::Reader::~Reader()
{
    forget(&m_lock);
    if (!holds(&m_lock, /*writes=*/false))
        m_lock.m_mutex.unlock_shared();
}

SvrContextLock::Writer::Writer(SvrContextLock &lock) : m_lock(lock)
{
    if (holds(&lock, /*writes=*/false) && !holds(&lock, /*writes=*/true))
        throw IException(IEX_INTERNAL, "src/dornhall/svrcontextlock", __LINE__, "SvrContextLock::Writer",
                         "role or schema change inside a running call");
    if (!holds(&lock, /*writes=*/true)) {
        lock.m_mutex.lock();
        m_owner = true;
    }
    t_holds.push_back({&lock, true});
}

SvrContextLock::Writer::~Writer()
{
    forget(&m_lock);
    if (m_owner) {
        ++m_lock.m_changes;
        m_lock.m_mutex.unlock();
    }
}
