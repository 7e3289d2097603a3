// SvrServiceDb: the database side of one service of the server: the service
// context it serves, the directory of the service's attached files with their
// lock table, and the id sequences of the service's database.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/service/svrfilelocker.h"

#include <cstdint>
#include <mutex>
#include <string>

class FwServiceCtx;
class Lathwey;

/// What the service context keeps of its service database: an object deleted
/// through this interface.
class DORNHALL_EXPORT SvrServiceDbInterface {
public:
    virtual ~SvrServiceDbInterface();
};

/// The database of one service. Thread-safe: the sequences are drawn under
/// one mutex, the file locker has its own.
class DORNHALL_EXPORT SvrServiceDb : public SvrServiceDbInterface {
public:
    /// A service database for `serviceCtx` (not owned; outlives this object).
    /// The files directory is "files/" below the context's data directory and
    /// is created when missing. Throws IException kind 1 when it cannot be.
    explicit SvrServiceDb(FwServiceCtx *serviceCtx);
    ~SvrServiceDb() override;
    SvrServiceDb(const SvrServiceDb &) = delete;
    SvrServiceDb &operator=(const SvrServiceDb &) = delete;

    FwServiceCtx *serviceCtx() const { return m_serviceCtx; }
    /// The directory of attached files, ending in '/'.
    const std::string &filesDir() const { return m_filesDir; }
    SvrFileLocker &fileLocker() { return m_fileLocker; }

    /// Raises sequence `sequence` of TB_SEQUENCE by one on `db` and returns
    /// the new value (the first id of a sequence is 1). The increment belongs
    /// to the transaction of `db`. Throws IException kind 3 (function
    /// "SvrServiceDb::getNextSequenceId") with the cause attached: the
    /// database's error, or kind 0 "sequence not exists" when the sequence
    /// has no row.
    int64_t getNextSequenceId(Lathwey *db, int sequence);

private:
    std::mutex m_sequenceMutex;  // serialises getNextSequenceId
    FwServiceCtx *m_serviceCtx;  // not owned
    std::string m_filesDir;      // ends in '/'
    SvrFileLocker m_fileLocker;
};
