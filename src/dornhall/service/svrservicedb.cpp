#include "dornhall/service/svrservicedb.h"

#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/schemastore/svrinitdb.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrfirststart_p.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/istartupcallback.h"

#include "sommbase/sqlsystemrows.h"

#include "cmcrypto.h"
#include "cmfile.h"
#include "cmhash.h"
#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include <sys/stat.h>

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

/// The database kind of a DBTYPE value; -1 for an unknown one.
int dbKindOf(const std::string &dbType)
{
    static const std::pair<const char *, int> kinds[] = {
        {"sqlite", DB_SQLITE}, {"oracle", DB_ORACLE}, {"mysql", DB_MYSQL}, {"postgresql", DB_POSTGRESQL}};
    for (const auto &[name, kind] : kinds) {
        if (strcmp_insensitive(dbType, name) == 0)
            return kind;
    }
    return -1;
}

/// Frees a connection; never throws.
void freeConnection(Lathwey *db) noexcept
{
    Lathwey::deleteLathwey(db);
}

} // namespace

std::string applicationLogName(const std::string &applicationId)
{
    if (applicationId.empty())
        return "(server)";
    const std::string bytes = "log:" + applicationId;
    const auto digest = sha256(bytes.data(), bytes.size());
    static const char hex[] = "0123456789abcdef";
    std::string name = "#";
    for (size_t i = 0; i < 6; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0xF];
    }
    return name;
}

SvrServiceDbInterface::~SvrServiceDbInterface() = default;

// --- Call connection -------------------------------------------------------------

SvrCallConnection::SvrCallConnection(SvrServiceDb &serviceDb, const SvrSession &session, SvrCallUse use)
    : m_serviceDb(&serviceDb)
{
    // SQLite sessions keep no work open between calls (each call commits its
    // own), so a reader misses nothing of the caller's.
    if (use == SvrCallUse::Read && serviceDb.readsApart()) {
        m_db = serviceDb.acquireReader();
        m_pooled = m_reader = true;
        return;
    }
    if (session.autoCommit || serviceDb.m_dbKind == DB_SQLITE) {
        m_db = serviceDb.acquireConnection();
        m_pooled = true;
        return;
    }
    if (!session.connection)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrCallConnection::SvrCallConnection",
                         "session has no connection of its own");
    m_own = session.connection;
    m_ownLock = std::unique_lock<std::mutex>(m_own->mutex);
    m_db = m_own->db.get();
    if (!m_db || m_db->connectionLost()) {
        release();
        throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrCallConnection::SvrCallConnection",
                         "database connection of the session lost: roll the session back to go on");
    }
    if (use == SvrCallUse::Write) {
        m_own->openWork = true;
    } else if (!m_own->openWork) {
        m_endsTransaction = true;
    } else if (serviceDb.m_dbKind == DB_POSTGRESQL) {
        try {
            m_db->savepoint();
        } catch (const IException &) {
            release();
            throw;
        }
        m_savepoint = true;
        m_uncaught = std::uncaught_exceptions();
    }
}

SvrCallConnection::SvrCallConnection(SvrCallConnection &&other) noexcept
    : m_serviceDb(other.m_serviceDb)
    , m_db(std::exchange(other.m_db, nullptr))
    , m_pooled(other.m_pooled)
    , m_reader(other.m_reader)
    , m_savepoint(std::exchange(other.m_savepoint, false))
    , m_endsTransaction(std::exchange(other.m_endsTransaction, false))
    , m_uncaught(other.m_uncaught)
    , m_own(std::move(other.m_own))
    , m_ownLock(std::move(other.m_ownLock))
{
}

SvrCallConnection::~SvrCallConnection()
{
    release();
}

void SvrCallConnection::workEnded()
{
    if (m_own && m_db)
        m_own->openWork = false;
}

void SvrCallConnection::release() noexcept
{
    if (m_own && m_db) {
        try {
            if (m_savepoint) {
                // Ended by an exception: the read's failure is undone; else
                // its savepoint is dropped.
                if (std::uncaught_exceptions() > m_uncaught)
                    m_db->rollbackToSavepoint();
                else
                    m_db->releaseSavepoint();
            } else if (m_endsTransaction) {
                m_db->rollback();
            }
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, "ending the transaction of a call: " + e.formatAll());
        }
    }
    m_savepoint = false;
    m_endsTransaction = false;
    if (m_pooled && m_db && m_reader)
        m_serviceDb->releaseReader(m_db);
    else if (m_pooled && m_db)
        m_serviceDb->releaseConnection(m_db);
    m_db = nullptr;
    if (m_ownLock.owns_lock())
        m_ownLock.unlock();
    m_own.reset();
}

// --- Construction ------------------------------------------------------------------

SvrServiceDb::SvrServiceDb(const SvrServiceConfig &config, FwServiceCtx *serviceCtx, IStartupCallback *callback)
    : m_serviceCtx(serviceCtx)
    , m_dbKind(dbKindOf(config.dbType))
    , m_dbUser(config.dbUser)
    , m_dbPasswd(config.dbPasswd)
    , m_dbString(config.dbString)
    , m_maxOwnConnections(config.maxOwnConnections > 0 ? static_cast<size_t>(config.maxOwnConnections) : 1)
    , m_maxApplicationSessions(config.maxApplicationSessions > 0 ? static_cast<size_t>(config.maxApplicationSessions)
                                                                 : 1)
    , m_maxUserOwnConnections(config.maxUserOwnConnections > 0 ? static_cast<size_t>(config.maxUserOwnConnections)
                                                               : std::max<size_t>(1, m_maxOwnConnections / 2))
    , m_maxUserApplications(config.maxUserApplications > 0 ? static_cast<size_t>(config.maxUserApplications) : 0)
    , m_filesDir(joinPath(joinPath(serviceCtx->dataDir(), "files"), ""))
{
    if (m_dbKind < 0)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::SvrServiceDb",
                         "unknown dbtype: " + config.dbType);
    if (!dirExists(m_filesDir))
        createDirectoryRecursive(m_filesDir, "", 0700);
    // SQLite takes one writer at a time: its one connection that writes
    // waits for the call before it, so that saves queue here rather than in
    // SQLite's busy handler, and ids are drawn inside the saving call's own
    // transaction. Reads have connections of their own (maxReaders).
    const bool sqlite = m_dbKind == DB_SQLITE;
    m_pool.limit = sqlite ? 1 : static_cast<size_t>(std::max(config.maxConnectionsInUse, 1));
    m_pool.waits = sqlite;
    m_pool.keepIdle = sqlite ? 1 : MAX_IDLE_CONNECTIONS;
    m_readers.limit = sqlite ? DEFAULT_MAX_READERS : 0;
    m_readers.waits = true;
    m_readers.readOnly = true;
    try {
        initDatabase(callback);
    } catch (...) {
        // The destructor does not run for a half-built object.
        for (Lathwey *db : m_pool.idle)
            freeConnection(db);
        m_pool.idle.clear();
        throw;
    }
}

SvrServiceDb::SvrServiceDb(FwServiceCtx *serviceCtx)
    : m_serviceCtx(serviceCtx)
    , m_filesDir(joinPath(joinPath(serviceCtx->dataDir(), "files"), ""))
{
    createDirectoryRecursive(m_filesDir, "", 0700);
}

SvrServiceDb::~SvrServiceDb()
{
    for (Pool *pool : {&m_readers, &m_pool}) {
        for (Lathwey *db : pool->idle)
            freeConnection(db);
        pool->idle.clear();
    }
    m_sessions.clear();
}

void SvrServiceDb::requirePool(const char *function) const
{
    if (m_dbKind < 0)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "service database without connection pool");
}

void SvrServiceDb::initDatabase(IStartupCallback *callback)
{
    const size_t count = m_dbKind == DB_SQLITE ? 1 : MAX_IDLE_CONNECTIONS;
    for (size_t i = 0; i < count; ++i)
        m_pool.idle.push_back(createConnection(m_dbUser.c_str(), m_dbPasswd.c_str(), m_dbString.c_str()).release());

    // The first start works on the front connection, taken out of the pool so
    // that the id draws of the administrator (which take pooled connections
    // on the kinds other than SQLite) never reach it.
    Lathwey *db = acquireConnection();
    try {
        const bool initialized = SvrInitDb(db).initializedDB();
        // Without a start-up callback nobody can give the first
        // administrator a password: such a start (a Java program, say) is
        // refused rather than storing an administrator without one.
        if (!initialized && !callback)
            throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrServiceDb::initDatabase",
                             "The database of service \"" + m_serviceCtx->serviceName() +
                                 "\" is not initialised; its first start needs a start-up callback that sets the "
                                 "administrator's password");
        if (!initialized) {
            const std::string salt = generatePasswordSalt();
            std::string password;
            callback->newAdminPassword(password);
            const std::string digest = sha256_base64(password + salt);
            SvrSchema(this, db, m_serviceCtx->fwRootPackage()).doDbTrainingDDL();
            SvrInitDb(db).initDB();
            svrfirststart::storeAdministrator(this, db, digest, salt);
            db->commit();
        }
        m_info = std::make_unique<SqlInfo>(db);
        m_info->select();
    } catch (...) {
        releaseConnection(db);
        throw;
    }
    releaseConnection(db);
}

// --- Connections -------------------------------------------------------------------

Lathwey *SvrServiceDb::firstConnection() const
{
    std::lock_guard<std::mutex> guard(m_poolMutex);
    return m_pool.idle.empty() ? nullptr : m_pool.idle.front();
}

LathweyPtr SvrServiceDb::createConnection(const char *user, const char *password, const char *connectString) const
{
    requirePool("SvrServiceDb::createConnection");
    LathweyPtr db(LathweyFactory::instance()->getLathwey(m_dbKind));
    const std::string target = m_dbKind == DB_SQLITE
                                   ? joinPath(m_serviceCtx->dataDir(), connectString ? connectString : "")
                                   : std::string(connectString ? connectString : "");
    db->connect(user, password, target.c_str());
    // The database file is its owner's alone; SQLite gives its journals the
    // same permission.
    if (m_dbKind == DB_SQLITE)
        ::chmod(target.c_str(), 0600);
    return db;
}

Lathwey *SvrServiceDb::acquireConnection()
{
    requirePool("SvrServiceDb::acquireConnection");
    return acquireFrom(m_pool, "SvrServiceDb::acquireConnection");
}

Lathwey *SvrServiceDb::acquireFrom(Pool &pool, const char *function)
{
    // Lost connections are freed after the pool mutex is left.
    std::vector<Lathwey *> lost;
    struct FreeLost {
        std::vector<Lathwey *> &list;
        ~FreeLost()
        {
            for (Lathwey *db : list)
                freeConnection(db);
        }
    } freeLost{lost};
    std::unique_lock<std::mutex> guard(m_poolMutex);
    if (pool.waits) {
        // Wait while all are handed out. Should one have been lost (a
        // failed rollback frees it), a new one takes its place.
        pool.condition.wait(guard, [&pool] { return !pool.idle.empty() || pool.inUse < pool.limit; });
    } else if (pool.idle.empty() && pool.inUse >= pool.limit) {
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "too many database connections in use: " + std::to_string(pool.limit));
    }
    // An idle connection whose server went away (a database restart cuts
    // them all) is dropped here instead of failing the request.
    // Readers are taken largest page cache first, the most recently used
    // of equals: a read finds what earlier reads brought in, and readers
    // that only serve the odd concurrent read (the thumbnails' file reads
    // beside a page's deep read) keep theirs small, instead of the next
    // deep read growing a small one because it came back last.
    while (!pool.idle.empty()) {
        Lathwey *db = nullptr;
        if (pool.readOnly) {
            // From the back: the first of equals is the most recently used.
            const auto warmest = std::max_element(pool.idle.rbegin(), pool.idle.rend(), [](Lathwey *a, Lathwey *b) {
                return a->pageCacheBytes() < b->pageCacheBytes();
            });
            db = *warmest;
            pool.idle.erase(std::next(warmest).base());
        } else {
            db = pool.idle.front();
            pool.idle.pop_front();
        }
        if (db->connectionLost()) {
            lost.push_back(db);
            continue;
        }
        ++pool.inUse;
        return db;
    }
    if (!lost.empty()) {
        sysLog(ILOG_ERROR, "acquireConnection: " + std::to_string(lost.size()) +
                               " idle database connections lost, replaced by new ones");
        if (!pool.waits && pool.inUse >= pool.limit)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             "too many database connections in use: " + std::to_string(pool.limit));
    }
    CM_LOG(ILOG_DEBUG, "No lathwey objects in pool -> create new");
    ++pool.inUse;
    guard.unlock();
    try {
        LathweyPtr db = createConnection(m_dbUser.c_str(), m_dbPasswd.c_str(), m_dbString.c_str());
        if (pool.readOnly) {
            DbStmtPtr(db->createStmt("PRAGMA query_only=ON"))->execute();
            // A reader stays open and serves read after read. SQLite's own
            // cache of 2 MiB holds a small part of a large library's tables,
            // so every deep read asked the file for most of its pages again,
            // each time more of them the larger the library. The cache grows
            // only as pages are read: at most a few MiB more per reader.
            DbStmtPtr(db->createStmt(("PRAGMA cache_size=-" + std::to_string(READER_CACHE_KIB)).c_str()))
                ->execute();
        }
        return db.release();
    } catch (...) {
        guard.lock();
        --pool.inUse;
        guard.unlock();
        pool.condition.notify_one();
        throw;
    }
}

void SvrServiceDb::releaseConnection(Lathwey *db) noexcept
{
    releaseTo(m_pool, db);
}

void SvrServiceDb::releaseTo(Pool &pool, Lathwey *db) noexcept
{
    if (!db)
        return;
    bool usable = true;
    try {
        db->rollback();
        if (db->connectionLost()) {
            usable = false;
            sysLog(ILOG_ERROR, "releaseConnection: connection to the database lost, connection closed");
        }
    } catch (const IException &e) {
        usable = false;
        sysLog(ILOG_ERROR, "releaseConnection: rollback failed, connection closed: " + e.format());
    }
    std::unique_lock<std::mutex> guard(m_poolMutex);
    if (pool.inUse > 0)
        --pool.inUse;
    // A waiting pool whose limit went down (setMaxReaders) keeps no more
    // than its limit.
    const bool room = pool.idle.size() < pool.keepIdle && (!pool.waits || pool.idle.size() + pool.inUse < pool.limit);
    if (usable && room) {
        pool.idle.push_back(db);
        db = nullptr;
    } else if (usable) {
        CM_LOG(ILOG_DEBUG, "Too much lathwey objects in pool -> delete lathwey");
    }
    guard.unlock();
    pool.condition.notify_one();
    freeConnection(db);
}

bool SvrServiceDb::readsApart() const
{
    if (m_dbKind != DB_SQLITE)
        return false;
    std::lock_guard<std::mutex> guard(m_poolMutex);
    return m_readers.limit > 0;
}

size_t SvrServiceDb::maxReaders() const
{
    std::lock_guard<std::mutex> guard(m_poolMutex);
    return m_readers.limit;
}

void SvrServiceDb::setMaxReaders(size_t readers)
{
    std::vector<Lathwey *> surplus; // freed after the pool mutex is left
    {
        std::lock_guard<std::mutex> guard(m_poolMutex);
        m_readers.limit = m_dbKind == DB_SQLITE ? readers : 0;
        while (!m_readers.idle.empty() && m_readers.idle.size() + m_readers.inUse > m_readers.limit) {
            surplus.push_back(m_readers.idle.back());
            m_readers.idle.pop_back();
        }
    }
    m_readers.condition.notify_all();
    for (Lathwey *db : surplus)
        freeConnection(db);
}

size_t SvrServiceDb::readerCount() const
{
    std::lock_guard<std::mutex> guard(m_poolMutex);
    return m_readers.idle.size() + m_readers.inUse;
}

std::shared_ptr<SvrOwnConnection> SvrServiceDb::makeOwnConnection()
{
    if (m_ownConnections.fetch_add(1) >= m_maxOwnConnections) {
        m_ownConnections.fetch_sub(1);
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::makeOwnConnection",
                         "too many own database connections in use: " + std::to_string(m_maxOwnConnections));
    }
    auto own = std::make_shared<SvrOwnConnection>();
    own->places = &m_ownConnections; // given back when `own` goes, also on failure
    own->db = createConnection(m_dbUser.c_str(), m_dbPasswd.c_str(), m_dbString.c_str());
    return own;
}

bool SvrServiceDb::replaceLostConnection(const SvrSession &record)
{
    if (!record.connection)
        return false;
    std::lock_guard<std::mutex> guard(record.connection->mutex);
    Lathwey *db = record.connection->db.get();
    if (db && !db->connectionLost())
        return false;
    // The open transaction went with the link; what the session uploaded for
    // it goes too.
    rollbackSessionFiles(*record.session, "replaceLostConnection");
    LathweyPtr fresh = createConnection(m_dbUser.c_str(), m_dbPasswd.c_str(), m_dbString.c_str());
    record.connection->db = std::move(fresh);
    sysLog(ILOG_ERROR, "session " + std::to_string(record.session->sessionId()) +
                           ": database connection lost, rolled back and connected anew");
    return true;
}

size_t SvrServiceDb::idleConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_poolMutex);
    return m_pool.idle.size();
}

// --- Sequences ---------------------------------------------------------------------

int64_t SvrServiceDb::getNextSequenceId(Lathwey *db, int sequence, int64_t count)
{
    static constexpr const char *function = "SvrServiceDb::getNextSequenceId";
    std::lock_guard<std::mutex> guard(m_sequenceMutex);
    Lathwey *pooled = nullptr;
    try {
        if (m_dbKind >= 0 && m_dbKind != DB_SQLITE)
            db = pooled = acquireConnection();
        int32_t number = sequence;
        int64_t value = 0;
        {
            DbStmtPtr update(db->createStmt("UPDATE TB_SEQUENCE SET value = value + :2 WHERE sequence_id = :1"));
            update->bindParam(&number, IV_INT, sizeof number, 1, nullptr);
            update->bindParam(&count, IV_INT64, sizeof count, 2, nullptr);
            update->execute();
            DbStmtPtr select(db->createStmt("SELECT value FROM TB_SEQUENCE WHERE sequence_id = :1"));
            select->bindParam(&number, IV_INT, sizeof number, 1, nullptr);
            select->defineColumn(&value, IV_INT64, sizeof value, 1, nullptr);
            select->execute();
            if (!select->fetch())
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "sequence not exists");
        }
        if (pooled) {
            pooled->commit();
            releaseConnection(pooled);
        }
        return value - count + 1;
    } catch (const IException &e) {
        // A pooled connection goes back rolled back, so that the failed
        // increment is not committed by whoever takes it next.
        releaseConnection(pooled);
        IException error(IEX_DATABASE, sourceFile, __LINE__, function, std::string());
        error.setOther(e);
        throw error;
    }
}

// --- Object locks -------------------------------------------------------------------

bool SvrServiceDb::lockObject(const std::shared_ptr<FwSession> &session, int64_t objectId, ILockType type)
{
    const int32_t sessionId = getSvrSession(session).session->sessionId();
    std::lock_guard<std::mutex> guard(m_objectLockMutex);
    auto found = m_objectLocks.find(objectId);
    if (found != m_objectLocks.end()) {
        const std::vector<int32_t> &holders = found->second.holders;
        if (std::find(holders.begin(), holders.end(), sessionId) != holders.end())
            return true;
        if (type != LockRead)
            return false;
    }
    size_t &held = m_locksOfSession[sessionId];
    const size_t limit = m_maxObjectLocksPerSession;
    if (held >= limit)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::lockObject",
                         "Too many object locks in one session: limit " + std::to_string(limit));
    if (found == m_objectLocks.end())
        m_objectLocks.emplace(objectId, ObjectLock{type, {sessionId}});
    else
        found->second.holders.push_back(sessionId);
    ++held;
    return true;
}

void SvrServiceDb::leaveObjectLock(int32_t sessionId)
{
    const auto count = m_locksOfSession.find(sessionId);
    if (count != m_locksOfSession.end() && --count->second == 0)
        m_locksOfSession.erase(count);
}

bool SvrServiceDb::unlockObject(const std::shared_ptr<FwSession> &session, int64_t objectId)
{
    const int32_t sessionId = getSvrSession(session).session->sessionId();
    std::lock_guard<std::mutex> guard(m_objectLockMutex);
    auto found = m_objectLocks.find(objectId);
    if (found == m_objectLocks.end())
        return false;
    std::vector<int32_t> &holders = found->second.holders;
    auto holder = std::find(holders.begin(), holders.end(), sessionId);
    if (holder == holders.end())
        return false;
    holders.erase(holder);
    leaveObjectLock(sessionId);
    if (holders.empty())
        m_objectLocks.erase(found);
    return true;
}

void SvrServiceDb::releaseObjectLocks(int32_t sessionId)
{
    std::lock_guard<std::mutex> guard(m_objectLockMutex);
    for (auto it = m_objectLocks.begin(); it != m_objectLocks.end();) {
        std::vector<int32_t> &holders = it->second.holders;
        holders.erase(std::remove(holders.begin(), holders.end(), sessionId), holders.end());
        it = holders.empty() ? m_objectLocks.erase(it) : std::next(it);
    }
    m_locksOfSession.erase(sessionId);
}
