// SvrFileLocker: the table of attached files that sessions are changing, one
// entry per owning object and field. A session that saves a new file for a
// field holds the entry from the save until its work commits or rolls back;
// meanwhile the stored file and the uploaded content (a temporary file beside
// it) stay open in the entry, and every other session that wants to write the
// same file waits for the entry (at most 10 seconds).
#pragma once

#include "dornhall/dornhall_export.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FwFileInfo;
class FwSession;

/// An open file and the path it was opened from. Closes the file when it
/// goes. Not copyable.
struct DORNHALL_EXPORT SvrOpenFile {
    FILE *handle = nullptr; ///< null while closed
    std::string path;       ///< where the file lies; kept after close

    SvrOpenFile() = default;
    SvrOpenFile(const SvrOpenFile &) = delete;
    SvrOpenFile &operator=(const SvrOpenFile &) = delete;
    ~SvrOpenFile() { close(); }

    bool isOpen() const { return handle != nullptr; }
    /// Closes the handle when open; the path stays. Never throws.
    void close();
};

/// The lock of one attached file (owning object id and field id).
///
/// Thread-safe: lock and unlock may be called from any worker thread. The
/// public file members belong to the holding session; `fileMutex` is held
/// while the stored file is replaced or copied.
class DORNHALL_EXPORT SvrFileLockerEntry {
public:
    /// How long lock waits for another holder by default.
    static constexpr std::chrono::milliseconds defaultWaitLimit{10000};

    /// An entry of `fileInfo`, free, no user counted, whose lock waits at
    /// most `waitLimit`.
    explicit SvrFileLockerEntry(std::shared_ptr<FwFileInfo> fileInfo,
                                std::chrono::milliseconds waitLimit = SvrFileLockerEntry::defaultWaitLimit);
    ~SvrFileLockerEntry();
    SvrFileLockerEntry(const SvrFileLockerEntry &) = delete;
    SvrFileLockerEntry &operator=(const SvrFileLockerEntry &) = delete;

    /// Makes `session` the holder. Returns at once when it holds the entry
    /// already; else waits for the entry to be free, at most the locker's
    /// wait limit (10000 ms unless changed). Throws IException kind 0 "File
    /// ist locked by another session. Try later" when it is still held then.
    void lock(const FwSession *session);
    /// Frees the entry and wakes one waiting session. Never throws.
    void unlock();
    /// The holding session, or null when free.
    const FwSession *holder() const;

    std::shared_ptr<FwFileInfo> fileInfo; ///< the upload; names object and field
    std::string fileName;                 ///< the file's name as stored before the transaction
    SvrOpenFile storedFile;               ///< the stored file, open while the session changes it
    SvrOpenFile tempFile;                 ///< the uploaded content waiting for the commit
    std::string newFile;                  ///< the content's new file beside the stored one, written
                                          ///< before the database commit; empty when none
    std::mutex fileMutex;                 ///< held while the stored file is replaced or copied

private:
    friend class SvrFileLocker;

    mutable std::mutex m_stateMutex;   // guards m_holder and m_locked
    std::condition_variable m_freed;   // signalled by unlock
    const FwSession *m_holder = nullptr; // not owned
    bool m_locked = false;
    int m_refCount = 0;                // users of the entry, under the locker's mutex
    std::chrono::milliseconds m_waitLimit; // longest wait of lock, set by the locker
};

/// The file lock table of one service. Thread-safe. Owns its entries; an
/// entry lives while at least one user counts on it.
class DORNHALL_EXPORT SvrFileLocker {
public:
    SvrFileLocker();
    /// Deletes every entry left.
    ~SvrFileLocker();
    SvrFileLocker(const SvrFileLocker &) = delete;
    SvrFileLocker &operator=(const SvrFileLocker &) = delete;

    /// The entry of the file with the same owning object id and field id as
    /// `fileInfo` (made on first use) with one more user counted.
    SvrFileLockerEntry *acquireEntry(const std::shared_ptr<FwFileInfo> &fileInfo);
    /// Counts one user less; deletes the entry when none is left. An entry
    /// not in the table is ignored.
    void releaseEntry(SvrFileLockerEntry *entry);
    /// Makes `entry` keep `fileInfo` (same owning object and field) as the
    /// upload that its holder's commit or rollback acts on.
    void setEntryFileInfo(SvrFileLockerEntry *entry, std::shared_ptr<FwFileInfo> fileInfo);
    /// Appends every entry held by `session`, in table order.
    void entriesOfSession(const FwSession *session, std::vector<SvrFileLockerEntry *> &entries) const;
    /// Number of entries in the table.
    size_t size() const;
    /// How long the lock of an entry made from now on waits for another
    /// holder (SvrFileLockerEntry::defaultWaitLimit unless changed). Set it
    /// before the locker is shared between threads.
    void setWaitLimit(std::chrono::milliseconds waitLimit) { m_waitLimit = waitLimit; }

private:
    mutable std::mutex m_mutex;                 // guards m_entries and every m_refCount
    std::vector<SvrFileLockerEntry *> m_entries; // owned
    std::chrono::milliseconds m_waitLimit = SvrFileLockerEntry::defaultWaitLimit; // of new entries
};
