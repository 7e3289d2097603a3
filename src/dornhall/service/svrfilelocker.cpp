/*
 * Lets one session at a time change an attached file, while others wait for a bounded time. A
 * caller first gets an entry from the table, which counts it as a user, then locks the entry, and
 * after unlocking gives its count back. The count keeps the entry alive while sessions wait on it.
 * The table mutex guards the list and the counts, and each entry's own mutex guards its holder, so
 * a waiting session does not block the table.
 */
#include "dornhall/service/svrfilelocker.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/schema/fwfield.h"

#include "iexception.h"

#include <algorithm>
#include <chrono>

namespace {

const char *const sourceFile = "src/dornhall/svrfilelocker";

// An info without a field yields 0, so all such infos of one object share an entry.
int fieldIdOf(const FwFileInfo &info)
{
    return info.field() ? info.field()->id() : 0;
}

} // namespace

void SvrOpenFile::close()
{
    if (handle) {
        fclose(handle);
        handle = nullptr;
    }
}

SvrFileLockerEntry::SvrFileLockerEntry(std::shared_ptr<FwFileInfo> info, std::chrono::milliseconds waitLimit)
    : fileInfo(std::move(info))
    , m_waitLimit(waitLimit)
{
}

SvrFileLockerEntry::~SvrFileLockerEntry() = default;

void SvrFileLockerEntry::lock(const FwSession *session)
{
    std::unique_lock<std::mutex> guard(m_stateMutex);
    // Repeated locks are not counted: after two by the same session, one unlock frees the entry.
    if (m_locked && m_holder == session)
        return;
    const auto deadline = std::chrono::steady_clock::now() + m_waitLimit;
    // The wait releases the state mutex, so unlock can get in; the fixed deadline keeps early
    // wakeups from extending the limit.
    if (!m_freed.wait_until(guard, deadline, [this] { return !m_locked; }))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrFileLockerEntry::lock",
                         "File ist locked by another session. Try later");
    m_locked = true;
    m_holder = session;
}

void SvrFileLockerEntry::unlock()
{
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_holder = nullptr;
        m_locked = false;
    }
    // One waiter is enough, since only one session can take the entry.
    m_freed.notify_one();
}

const FwSession *SvrFileLockerEntry::holder() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_holder;
}

SvrFileLocker::SvrFileLocker() = default;

SvrFileLocker::~SvrFileLocker()
{
    for (SvrFileLockerEntry *entry : m_entries)
        delete entry;
}

SvrFileLockerEntry *SvrFileLocker::acquireEntry(const std::shared_ptr<FwFileInfo> &fileInfo)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int64_t objectId = fileInfo->objCoreId();
    const int fieldId = fieldIdOf(*fileInfo);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const SvrFileLockerEntry *e) {
        return e->fileInfo->objCoreId() == objectId && fieldIdOf(*e->fileInfo) == fieldId;
    });
    SvrFileLockerEntry *entry = nullptr;
    if (found != m_entries.end()) {
        entry = *found;
    } else {
        auto made = std::make_unique<SvrFileLockerEntry>(fileInfo, m_waitLimit);
        // The unique_ptr still owns the entry here, so a push_back that throws does not leak it.
        m_entries.push_back(made.get());
        entry = made.release();
    }
    ++entry->m_refCount;
    return entry;
}

void SvrFileLocker::releaseEntry(SvrFileLockerEntry *entry)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    // Until it is found in the table, the pointer is only compared, never dereferenced.
    if (found == m_entries.end())
        return;
    if (--entry->m_refCount <= 0) {
        m_entries.erase(found);
        delete entry;
    }
}

void SvrFileLocker::setEntryFileInfo(SvrFileLockerEntry *entry, std::shared_ptr<FwFileInfo> fileInfo)
{
    // acquireEntry reads the fileInfo of listed entries under this mutex while it searches.
    std::lock_guard<std::mutex> guard(m_mutex);
    entry->fileInfo = std::move(fileInfo);
}

void SvrFileLocker::entriesOfSession(const FwSession *session, std::vector<SvrFileLockerEntry *> &entries) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (SvrFileLockerEntry *entry : m_entries) {
        // holder takes the state mutex inside the table mutex; lock and unlock never take the
        // table mutex, so the order cannot invert. The pointers handed out add no user count.
        if (entry->holder() == session)
            entries.push_back(entry);
    }
}

size_t SvrFileLocker::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries.size();
}
