// SvrServiceDb: the database side of one service of the server.
//
// One object per configured service, made at server start-up and deleted at
// shut-down. It owns the pool of database connections through which requests
// reach the service's database, the table of open sessions, the id
// sequences, the object locks, the file locks and the directory of attached
// files, and on the first start of an empty database it creates the meta
// tables and the administrator "admin" with the group "adminGroup".
//
// Workload: many short requests from up to sixteen worker threads at once,
// each picking one connection (a pooled one for sessions in auto-commit mode
// and on SQLite, else the session's own), a handful of statements, and giving
// it back. Sessions are few (tens to hundreds); object locks are held while a
// person edits an object. Reads outnumber saves; on SQLite, where one
// connection writes, calls that only read take one of a few read-only
// connections of their own, so that they never queue behind a save.
//
// Lock order, where two are held at once: the context lock (see
// svrcontextlock.h) before everything else; the session lock before the
// object lock mutex and the file locker's mutex; the sequence mutex before
// the pool mutex. A session's connection mutex is taken without any of these
// held but the context lock.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/service/svrcontextlock.h"
#include "dornhall/service/svrfilelocker.h"
#include "dornhall/service/svrschematexts.h"
#include "dornhall/service/svrsigninthrottle.h"

#include "tessary/runtime/ilocktype.h"

#include "lathwey/lathwey.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class FwFileInfo;
class FwPackage;
class FwScopeV;
class FwSyncEntries;
class FwSyncEntry;
struct FwScopeIdMap;
class FwServiceCtx;
class FwSession;
class FwUser;
class IDateTime;
class IStartupCallback;
class SqlInfo;
class SvrServiceDb;
class SvrTaskScheduler;

/// The name under which the log shows the application `applicationId`: a
/// short digest of the id, which tells the log's lines of one application
/// apart without giving anyone who reads the log an id to present.
DORNHALL_EXPORT std::string applicationLogName(const std::string &applicationId);

/// What the service context keeps of its service database: an object deleted
/// through this interface.
class DORNHALL_EXPORT SvrServiceDbInterface {
public:
    virtual ~SvrServiceDbInterface();
};

/// The configuration of one service's database, from its section of the
/// server configuration file.
struct DORNHALL_EXPORT SvrServiceConfig {
    std::string dbType;   ///< "sqlite", "oracle", "mysql" or "postgresql", any letter case
    std::string dbUser;   ///< database user; may be empty
    std::string dbPasswd; ///< database password in clear (deciphered by the start-up); never logged
    std::string dbString; ///< connection string; for SQLite the file name inside the data directory
    int maxConnectionsInUse = 64; ///< pooled connections handed out at once, at most; 1 or more
    int maxOwnConnections = 32;   ///< own connections of sessions open at once, at most; 1 or more
    int maxApplicationSessions = 16; ///< open sessions of one application, at most; 1 or more
    int maxUserOwnConnections = 0; ///< own connections of one user's sessions; 0: half of maxOwnConnections (1 at least)
    int maxUserApplications = 0;   ///< applications one user holds sessions on; 0: no limit
};

/// A session's own database connection (sessions not in auto-commit mode on
/// databases other than SQLite). Its mutex is held by the one request that
/// uses the connection, since a connection serves one thread at a time.
/// It takes one of its service's own-connection places while it lives.
struct DORNHALL_EXPORT SvrOwnConnection {
    std::mutex mutex; ///< held while a request works on `db`
    LathweyPtr db;    ///< connected; rolled back, never committed, when it goes
    /// Under `mutex`: a call that writes ran since the session's last commit
    /// or rollback, so the transaction may hold its work. Without it a call
    /// that only reads ends the transaction it began.
    bool openWork = false;
    std::atomic<size_t> *places = nullptr; ///< the service's count it was made under; not owned

    SvrOwnConnection() = default;
    ~SvrOwnConnection()
    {
        if (places)
            places->fetch_sub(1);
    }
    SvrOwnConnection(const SvrOwnConnection &) = delete;
    SvrOwnConnection &operator=(const SvrOwnConnection &) = delete;
};

/// The server's record of one open session. A request copies the record and
/// works on the copy; the shared pointers keep the server copy of the session
/// and its connection alive until the request ends, also when another thread
/// ends the session meanwhile. The record names its user by id only: a call
/// finds the user in the role context under the context lock (SvrSessionUse).
struct DORNHALL_EXPORT SvrSession {
    std::shared_ptr<FwSession> session;          ///< server copy: id, application id, opening time; no user
    int32_t userId = 0;                          ///< id of the signed-in user
    std::shared_ptr<SvrOwnConnection> connection; ///< the session's own connection; null when it has none
    bool autoCommit = true;                      ///< the session's mode on the server
};

/// Where a session is opened from. A session whose password is marked as
/// hashed is opened for a server task, or for a request of an application
/// that holds an open administrator session in the same service.
enum class SvrSessionOrigin {
    Request,    ///< a client's request, in-process or remote
    ServerTask, ///< a task the server itself runs
};

/// One call's use of an open session: reads under the service's context lock
/// from construction to destruction, so that the session's user stays as it
/// is while the call works with it. Make it before the call connection.
/// Owner thread only; neither copied nor moved.
class DORNHALL_EXPORT SvrSessionUse {
public:
    /// The record of the open `session` of `serviceDb` and its user. Throws
    /// what SvrServiceDb::getSvrSession throws (kind 10), also when the
    /// user is gone.
    SvrSessionUse(const SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session);
    SvrSessionUse(const SvrSessionUse &) = delete;
    SvrSessionUse &operator=(const SvrSessionUse &) = delete;

    const SvrSession &record() const { return m_record; }
    /// The session's user; valid while this object lives. Never null.
    FwUser *user() const { return m_user; }
    /// A new session object for handing to code outside the server (task
    /// functions): the server's id, opening time, application and mode, and
    /// this call's user, which the object keeps only while this use lives.
    std::shared_ptr<FwSession> sessionForCall() const;

private:
    SvrContextLock::Reader m_reader;
    SvrSession m_record;
    FwUser *m_user = nullptr;
};

/// What a call does with its call connection.
enum class SvrCallUse {
    Write, ///< writes, or reads what it is about to write: the connection that writes
    Read,  ///< only reads: on SQLite a reader connection (see SvrServiceDb::maxReaders)
};

/// The connection of one request (the call connection): a pooled one when the
/// session is in auto-commit mode or the database is SQLite, else the
/// session's own connection, locked for this request. On SQLite a call that
/// only reads takes a read-only reader connection instead of the one that
/// writes: it sees what was committed when it began, not a save that is
/// still running. On an own connection, a call that only reads, of a session
/// without open work (a call that writes since its last commit or rollback),
/// ends the transaction it began when the call connection ends, so that no
/// lock a read took is held between calls (a schema change would wait for
/// it). A call that only reads while the session has open work runs inside a
/// savepoint on PostgreSQL, where a failed statement leaves the whole
/// transaction unusable: when it ends by an exception the transaction is
/// rolled back to it, so that the open work stays and the session's later
/// calls go on. Destroying it, or calling
/// release, ends the call connection: a pooled connection goes back to the
/// pool (rolled back), an own connection is unlocked and stays with its
/// session. Owner thread only; move-only.
class DORNHALL_EXPORT SvrCallConnection {
public:
    /// Picks the connection for `session` (a record from getSvrSession) and
    /// `use`; a reader on SQLite waits while every reader is handed out.
    /// Throws what SvrServiceDb::acquireConnection throws, IException kind
    /// 0 for a session that should have an own connection and has none, and
    /// kind 3 "database connection of the session lost: roll the session
    /// back to go on" when the own connection's database server went away
    /// (its open transaction is gone).
    SvrCallConnection(SvrServiceDb &serviceDb, const SvrSession &session, SvrCallUse use = SvrCallUse::Write);
    ~SvrCallConnection();
    SvrCallConnection(SvrCallConnection &&other) noexcept;
    SvrCallConnection &operator=(SvrCallConnection &&) = delete;
    SvrCallConnection(const SvrCallConnection &) = delete;
    SvrCallConnection &operator=(const SvrCallConnection &) = delete;

    /// The connection; null after release.
    Lathwey *db() const { return m_db; }
    /// True when the connection came from the pool (of writers or readers).
    bool pooled() const { return m_pooled; }
    /// True when the connection is one of SQLite's reader connections.
    bool reader() const { return m_reader; }
    /// The session's work was committed or rolled back on the own connection.
    void workEnded();
    /// Ends the call connection; a second call does nothing. Never throws.
    void release() noexcept;

private:
    SvrServiceDb *m_serviceDb;                 // not owned
    Lathwey *m_db = nullptr;                   // pooled: owned until released; own: the session's
    bool m_pooled = false;
    bool m_reader = false;                     // pooled from the readers
    bool m_savepoint = false;                  // a read amid open work, inside a savepoint
    bool m_endsTransaction = false;            // a read without open work: rolled back at the end
    int m_uncaught = 0;                        // exceptions in flight when the savepoint was set
    std::shared_ptr<SvrOwnConnection> m_own;   // keeps the own connection alive
    std::unique_lock<std::mutex> m_ownLock;    // the own connection's mutex, while held
};

/// The database of one service.
///
/// Thread-safe: every operation may be called from any request thread. The
/// pool, the session table, the sequences, the object locks and the file
/// locker each have a lock of their own (see the lock order at the top of
/// this file). Construction and destruction run while no request can arrive.
class DORNHALL_EXPORT SvrServiceDb : public SvrServiceDbInterface {
public:
    /// The most connections kept idle in the pool of a database other than
    /// SQLite; an SQLite service has exactly one connection that writes.
    static constexpr size_t MAX_IDLE_CONNECTIONS = 10;
    /// The reader connections an SQLite service opens at most, unless
    /// setMaxReaders says otherwise.
    static constexpr size_t DEFAULT_MAX_READERS = 4;
    /// The page cache of each SQLite reader connection, in KiB (SQLite's
    /// own is 2 MiB).
    static constexpr size_t READER_CACHE_KIB = 8192;
    /// The longest a schema change waits for a lock that another session's
    /// open work holds, in seconds (PostgreSQL and MariaDB); then it fails.
    static constexpr int SCHEMA_LOCK_WAIT_SEC = 5;

    /// The database of the service `serviceCtx` (not owned; outlives this
    /// object) with `config`. Reads the database kind (IException kind 0
    /// "unknown dbtype: " and the value for anything but "sqlite", "oracle",
    /// "mysql" or "postgresql" in any letter case), creates the files
    /// directory "files/" below the context's data directory when missing,
    /// opens the pool (one connection for SQLite, ten otherwise) and, on an
    /// empty database with a `callback` (not owned, may be null), creates the
    /// meta tables and the administrator (see initDatabase); then reads the
    /// TB_INFO row. Failures of the database, the directory or the first start
    /// propagate.
    SvrServiceDb(const SvrServiceConfig &config, FwServiceCtx *serviceCtx, IStartupCallback *callback);
    /// A service database without a pool of its own, for the schema store run
    /// on a connection the caller holds (tools, tests): ids are drawn on the
    /// caller's connection, inside its transaction, whatever its kind. The
    /// operations that need the pool or a configuration throw IException
    /// kind 0. Throws IException kind 1 when the files directory cannot be
    /// made.
    explicit SvrServiceDb(FwServiceCtx *serviceCtx);
    /// Frees every idle connection and every session's server copy and own
    /// connection (open transactions are rolled back, not committed).
    /// Connections still handed out must have come back before.
    ~SvrServiceDb() override;
    SvrServiceDb(const SvrServiceDb &) = delete;
    SvrServiceDb &operator=(const SvrServiceDb &) = delete;

    FwServiceCtx *serviceCtx() const { return m_serviceCtx; }
    /// The directory of attached files, ending in '/'.
    const std::string &filesDir() const { return m_filesDir; }
    SvrFileLocker &fileLocker() { return m_fileLocker; }
    /// The TB_INFO row read at construction; null without a pool.
    const SqlInfo *sqlInfo() const { return m_info.get(); }
    /// The database kind (DB_TYPE); -1 without a pool.
    int dbKind() const { return m_dbKind; }

    // --- Connections -----------------------------------------------------------

    /// The idle connection at the front of the pool, left in it; null when the
    /// pool is empty. For the start-up's loads, before any request arrives.
    Lathwey *firstConnection() const;
    /// A new connection of the service's kind, connected with `user`,
    /// `password` and `connectString` (for SQLite the name of the database
    /// file inside the service's data directory), owned by the caller.
    /// lathwey's failures propagate.
    LathweyPtr createConnection(const char *user, const char *password, const char *connectString) const;
    /// A connection for one request, to be given back with releaseConnection.
    /// SQLite: waits until the service's connection is free. Otherwise the
    /// front idle connection, or a new one when none is idle. Throws
    /// IException kind 0 "too many database connections in use: " and the
    /// limit when that many pooled connections are handed out already, and
    /// lathwey's failure when a new connection cannot be made.
    Lathwey *acquireConnection();
    /// Gives back a connection from acquireConnection: rolls it back, then
    /// keeps it idle at the back of the pool, or frees it when it is not
    /// SQLite's and MAX_IDLE_CONNECTIONS are idle already, or when the
    /// rollback failed. Never throws.
    void releaseConnection(Lathwey *db) noexcept;
    /// Number of idle connections in the pool (for SQLite: of the one that
    /// writes; readers are not counted).
    size_t idleConnectionCount() const;
    /// The reader connections of an SQLite service: opened when a call that
    /// only reads finds none idle, at most this many at once (a call waits
    /// while all are handed out), each read-only (`PRAGMA query_only`) and
    /// kept open once made. The write-ahead log lets them read the last
    /// committed state while the connection that writes is inside a save.
    /// 0: reads take the connection that writes, one call at a time. Other
    /// kinds of database have a pool of many connections and no readers.
    size_t maxReaders() const;
    /// Sets maxReaders and closes idle readers beyond it; for tests and
    /// benchmarks, called while no call of the service runs.
    void setMaxReaders(size_t readers);
    /// Number of reader connections open (idle or handed out).
    size_t readerCount() const;

    // --- Sequences -----------------------------------------------------------

    /// The next id of sequence `sequence` (1 to 14 of TB_SEQUENCE); the first
    /// id of a sequence is 1. On SQLite, and without a pool, the counter moves
    /// on `db` inside its transaction. On the other kinds it moves on a pooled
    /// connection in a transaction of its own, committed at once, so ids drawn
    /// for work that is rolled back later are lost. Throws IException kind 3
    /// (function "SvrServiceDb::getNextSequenceId") with the cause attached:
    /// the database's error, or kind 0 "sequence not exists" for a sequence
    /// without row; a pooled connection is then rolled back and given back,
    /// `db`'s transaction is not touched. With `count` above 1 the counter
    /// moves by `count` in one step and the first of those `count`
    /// consecutive ids is returned (a save takes the ids of its new objects
    /// in one round trip).
    int64_t getNextSequenceId(Lathwey *db, int sequence, int64_t count = 1);

    // --- Sessions --------------------------------------------------------------

    /// Opens `session`: checks user name and password against the role
    /// context (Base64 SHA-256 of password and the user's salt, compared in
    /// constant time; an unknown name takes the same work), draws a new id (1 to 2147483647, cryptographic random
    /// source, none in use), gives the session an own connection when it is
    /// not in auto-commit mode on a database other than SQLite, and enters the
    /// server copy. On return `session` carries its id, its user and its
    /// opening time. A session marked password-hashed needs no password; it is
    /// opened for `SvrSessionOrigin::ServerTask`, or for a request whose
    /// application holds an open administrator session of this service.
    /// Throws IException kind 0 "User name not valid" for an unknown user and
    /// "User password not valid" for a wrong password, a user without
    /// password or a refused hashed session; kind 0 "too many sessions of
    /// the application: " and the cap when the application (other than for
    /// a server task) holds that many open sessions of this service; what
    /// refuseUserShare throws (the user's share of applications and own
    /// connections); what makeOwnConnection throws (the cap of own
    /// connections); a failing new
    /// connection propagates. Nothing is entered on failure. A request's
    /// sign-in goes through the sign-in throttle (signInThrottle) by user
    /// name with peer address and by the session's application id: while either is held back
    /// it is refused with IException kind 0 "Too many failed sign-ins, try
    /// again later" before any password is looked at.
    /// The session's application id must be the id of the application
    /// authenticated on the call (the server sets it). `peerAddress` is the
    /// address the request came from (empty: the server's process): failed
    /// sign-ins hold a user name back only for that address, so that
    /// guessing from one place cannot lock the user out everywhere.
    void openSession(const std::shared_ptr<FwSession> &session,
                     SvrSessionOrigin origin = SvrSessionOrigin::Request,
                     const std::string &peerAddress = std::string());
    /// The record of the open session `session`: same id, same opening time
    /// and same application id as the server's copy. Throws IException kind 10
    /// "Session not found: <id> create_ts: <opening time>" (logged at level 2)
    /// otherwise.
    SvrSession getSvrSession(const std::shared_ptr<FwSession> &session) const;
    /// Ends the session: clears its open flag, releases its object locks and
    /// file locks (discarding unsaved files) and frees its own connection
    /// without commit. An unknown id is only logged (level 3). Never throws.
    void closeSession(const std::shared_ptr<FwSession> &session);
    /// Ends every session opened by the application `applicationId`.
    void deleteSessionsByApplicationID(const std::string &applicationId);
    /// Throws unless the application `applicationId` holds an open session
    /// of this service whose user is still there: IException kind 0 "No
    /// open session of the application in this service"; with
    /// `administrator`, kind 8 "Administrator session required" unless one
    /// of them is an administrator's. A call that carries no session record
    /// up front proves this way that its peer signed in before the server
    /// reads more of it.
    void requireApplicationSession(const std::string &applicationId, bool administrator) const;
    /// The session's record and user for one call (see SvrSessionUse).
    SvrSessionUse useSession(const std::shared_ptr<FwSession> &session) const
    {
        return SvrSessionUse(*this, session);
    }
    /// The lock of the service's role context and schema in memory.
    SvrContextLock &contextLock() const { return m_contextLock; }
    /// The SQL texts of the schema in memory kept across calls.
    SvrSchemaTexts &schemaTexts() const { return m_schemaTexts; }
    /// The failed sign-ins of requests, with their delays.
    SvrSignInThrottle &signInThrottle() { return m_signInThrottle; }
    /// For a session not in auto-commit mode on a database other than
    /// SQLite: stores its waiting files, then commits (or discards the files
    /// and rolls back) its own connection. Otherwise nothing. Throws kind 10
    /// for an invalid session; a failure of a file or of the database
    /// propagates after every file lock of the session was given back.
    /// A session whose own connection lost its database server cannot
    /// commit (the call connection's kind 3); its rollback discards the
    /// session's waiting files and gives it a new connection, so that the
    /// session goes on.
    void commitSession(const std::shared_ptr<FwSession> &session);
    void rollbackSession(const std::shared_ptr<FwSession> &session);
    /// Ends the work of one call of `session` (the server copy) on `db`.
    /// Commit: writes the new content of every attached file the session
    /// holds a lock for under a new name (prepareFileInfo), commits `db`,
    /// and only then gives the new files their stored names and deletes the
    /// files the work replaced (commitFileInfo). When a file or the commit
    /// fails before that, the new files are removed, `db` is rolled back
    /// and the first failure is thrown: the old rows keep their old files.
    /// Rollback: discards the uploads, then rolls `db` back. Every lock is
    /// given back on every path; the first failure propagates.
    void endSessionWork(const FwSession *session, Lathwey *db, bool commit);
    /// Runs `call` in endSessionWork right before the database commit of a
    /// call's work (its statements done, its files written under new names),
    /// on the thread of the call, which holds its call connection meanwhile;
    /// for tests and benchmarks that hold a save inside its transaction. An
    /// empty function (the default) runs nothing. Thread-safe.
    void setBeforeCommit(std::function<void()> call);
    /// Switches the server's mode of the session. On: its own connection goes
    /// (without commit). Off on a database other than SQLite: it gets one.
    /// Throws kind 10 for an invalid session; a failing connection propagates.
    void setAutoCommit(const std::shared_ptr<FwSession> &session, bool autoCommit);
    /// Number of open sessions.
    size_t sessionCount() const;

    // --- Object locks ----------------------------------------------------------

    /// Takes the lock of kind `type` on object `objectId` for `session` (an
    /// open session: kind 10 otherwise). True when the session holds the lock
    /// afterwards: a new lock, a lock it holds already (whatever `type`), or
    /// `LockRead` on a lock others hold. False for `LockWrite` on a lock held
    /// by other sessions. Whether the session's user may lock the object at
    /// all is the object store's question (SvrNodeCalls::checkLock), asked
    /// before. A session holds at most maxObjectLocksPerSession locks: one
    /// more is refused with IException kind 0 "Too many object locks in one
    /// session: limit <n>" and nothing changes.
    bool lockObject(const std::shared_ptr<FwSession> &session, int64_t objectId, ILockType type);
    /// The most object locks one session holds at once.
    static constexpr size_t defaultMaxObjectLocksPerSession = 1000;
    size_t maxObjectLocksPerSession() const { return m_maxObjectLocksPerSession; }
    void setMaxObjectLocksPerSession(size_t locks) { m_maxObjectLocksPerSession = locks; }
    /// True when `session` (open: kind 10 otherwise) held the lock on
    /// `objectId` and has left it; the lock goes with its last holder. False,
    /// and nothing changes, otherwise.
    bool unlockObject(const std::shared_ptr<FwSession> &session, int64_t objectId);
    /// Removes the session with id `sessionId` from every object lock.
    void releaseObjectLocks(int32_t sessionId);

    // --- File transfer ---------------------------------------------------------

    /// Hands the stored file of `fileInfo` to an open `session`: loads it into
    /// the file info's memory (`toMemory`), or copies it into `directory`
    /// (trimmed; the calling thread's temporary directory of the service when
    /// empty) under the stored name, with "-1", "-2", ... before the extension
    /// while the name is taken, and points the file info's path at the copy.
    /// The session's user needs the read permission on the field
    /// (administrators have it). Throws kind 10 for an invalid session;
    /// IException kind 8 "File cannot be read or doesn't exists" for a file
    /// info without field, with object id 0, or with a name that is empty or
    /// not a plain file name; kind 0 "No read permission on field: " and the
    /// field's name; kind 8 "File cannot be read or doesn't exists" too when
    /// the stored file cannot be opened or read (the cause only in the log,
    /// so that the answer does not tell a missing file from an unreadable
    /// one); kind 1 with the system's reason when the copy cannot be made or
    /// written (a full disk), the copy then removed. Refusals and failures
    /// are logged at level 2. The stored file is opened under its file
    /// lock; a commit that replaces or removes it meanwhile does not change
    /// what is copied.
    void transferFile(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwFileInfo> &fileInfo,
                      const std::string &directory, bool toMemory);
    /// Hands the stored file of `fileInfo` to a peer's `session` without a
    /// copy: with the checks and refusals of transferFile, the stored file
    /// is opened under its file lock, the file info's path names it and the
    /// record sends the content from the open file
    /// (FwFileInfo::setContentSource), so that nothing is written to disk
    /// (a full disk does not stop a download) and a later commit that
    /// replaces or removes the stored file leaves what is sent as it was.
    void sendStoredFile(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwFileInfo> &fileInfo);

    // --- Schema and scope requests ------------------------------------------------

    /// Fills `scopes` with the stored scopes of type 'F' of the session's
    /// user. Throws kind 10 for an invalid session; the store's failures
    /// propagate. No commit.
    void readScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes);
    /// Stores `scopes` under the session's user; `idMap` receives the stored
    /// ids of new scopes and their parts. Committed when the server's copy of
    /// the session is in auto-commit mode or the database is SQLite, and then
    /// rolled back when the store fails. Throws kind 10 for an invalid
    /// session; the store's failures propagate.
    void saveScopes(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwScopeV> &scopes,
                    FwScopeIdMap &idMap);
    /// Applies the schema change records `entries` to the stored schema,
    /// with `storeEntries` also storing every entry (whatever its kind) as a
    /// sync-entry row numbered from sequence 14, adapts the stored scopes,
    /// commits the call connection (for a session with its own connection
    /// its whole open transaction), and then applies the entries to the
    /// service's schema in memory and reloads the permission scopes of all
    /// roles. User elements of the list are stored and returned without
    /// password digest and salt. Needs an administrator session: IException
    /// kind 8 "Administrator session required" otherwise. On a failure the
    /// connection is rolled back, the failure logged at level 2 and
    /// rethrown; the schema in memory is unchanged.
    void saveSchema(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries, bool storeEntries);
    /// Applies the change records of groups, users and their links to the
    /// stored roles (each user's and group's permission scopes with it, the
    /// entries taking over the stored ids), commits, and only then applies
    /// them to the service's role context. Entries of other kinds are
    /// ignored; no sync-entry row is written. On return every user element
    /// of `entries` carries an empty digest and salt. Needs an
    /// administrator session (kind 8). On a failure before the commit the
    /// connection is rolled back and the role context is unchanged; failures
    /// are logged at level 2 and rethrown.
    void saveRoles(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries);
    /// Applies the change records of scheduled tasks to the stored tasks,
    /// commits, then to the service's task list and the task scheduler: a
    /// changed or deleted task leaves the schedule, a new or changed active
    /// task enters it. Needs an administrator session (kind 8); failures
    /// roll back, are logged at level 2 and rethrown. A task whose library
    /// cannot be loaded is only logged by the scheduler.
    void saveSchedTasks(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries);
    /// Appends the stored sync entries, in the order of their ids, each with
    /// its stored id, time and version; user elements carry an empty digest
    /// and salt. Needs an administrator session (kind 8). No commit.
    void readSyncEntries(const std::shared_ptr<FwSession> &session, FwSyncEntries &entries);

    /// The scheduler of this service's tasks (not owned; may be null, then
    /// task changes reach only the task list). Set by the server's start-up
    /// before any request arrives.
    void setTaskScheduler(SvrTaskScheduler *scheduler) { m_taskScheduler = scheduler; }
    SvrTaskScheduler *taskScheduler() const { return m_taskScheduler; }

private:
    friend class SvrCallConnection;

    /// Throws IException kind 8 "Administrator session required" unless
    /// `user` (the session's user of the call) is an administrator.
    void requireAdministrator(const FwUser *user, const char *function) const;
    /// Inserts `entry` as a sync-entry row on `db`, its element records
    /// written against the package tree `root`.
    void storeSyncEntry(Lathwey *db, const FwSyncEntry &entry, const IDateTime &stamp, FwPackage *root);
    /// Saves the permission scopes of the role of a role entry (the new
    /// element for 'N' and 'U', else the old one) under its id, acting as
    /// `user`, and lets them take over their stored ids.
    void saveRoleScopes(Lathwey *db, FwSyncEntry &entry, FwScopeIdMap &idMap, FwUser *user);

    /// Counts one lock less for the session `sessionId`; under
    /// m_objectLockMutex.
    void leaveObjectLock(int32_t sessionId);

    /// Connections of one kind of use, under m_poolMutex.
    struct Pool {
        std::deque<Lathwey *> idle;      // owned
        size_t inUse = 0;                // handed out
        size_t limit = 0;                // of inUse
        bool waits = false;              // at the limit: wait, rather than refuse
        bool readOnly = false;           // new connections are made read-only
        size_t keepIdle = SIZE_MAX;      // the most idle connections kept
        std::condition_variable condition; // signalled when one comes back
    };
    /// An idle connection of `pool`, or a new one when none is idle (see
    /// acquireConnection).
    Lathwey *acquireFrom(Pool &pool, const char *function);
    /// Gives `db` back to `pool` (see releaseConnection). Never throws.
    void releaseTo(Pool &pool, Lathwey *db) noexcept;
    /// A reader connection of an SQLite service (see maxReaders).
    Lathwey *acquireReader() { return acquireFrom(m_readers, "SvrServiceDb::acquireReader"); }
    void releaseReader(Lathwey *db) noexcept { releaseTo(m_readers, db); }
    /// True when calls that only read take a reader connection.
    bool readsApart() const;

    struct ObjectLock {
        ILockType lockType;           // the kind asked by the session that made the lock
        std::vector<int32_t> holders; // session ids in the order they joined; never empty
    };

    /// Fills the pool; on an empty database with a callback creates the meta
    /// tables and the administrator; reads TB_INFO.
    void initDatabase(IStartupCallback *callback);
    /// Ends every session of the user `userId`; their later calls get kind
    /// 10. The caller writes under the context lock.
    void endSessionsOfUser(int32_t userId);
    /// Ends the session of `record`: object locks, file locks, own connection.
    /// The caller holds m_sessionLock exclusively. Never throws.
    void destroySvrSession(const SvrSession &record) noexcept;
    /// Discards the waiting files of `session` (their new content is
    /// removed) and gives back its file locks; a failure is logged under
    /// `caller`'s name and the next file goes on. Never throws.
    void rollbackSessionFiles(const FwSession &session, const char *caller) noexcept;
    /// Commit or rollback of a session's work (commitSession, rollbackSession).
    void endTransaction(const std::shared_ptr<FwSession> &session, bool commit);
    /// The user of `session`'s name whose password (or hashed-session right)
    /// checks out; throws as openSession.
    FwUser *checkSignIn(const FwSession &session, SvrSessionOrigin origin) const;
    /// True when the application `applicationId` holds an open administrator
    /// session; the empty id is the server's own application (in-process
    /// callers). The caller holds m_sessionLock and reads under the context
    /// lock.
    bool hasAdminSession(const std::string &applicationId) const;
    /// Throws IException kind 0 when the object has no pool.
    void requirePool(const char *function) const;
    /// A new own connection for a session, counted against the cap of own
    /// connections: IException kind 0 "too many own database connections in
    /// use: " and the cap when it is reached; lathwey's failure propagates.
    std::shared_ptr<SvrOwnConnection> makeOwnConnection();
    /// For a session whose own connection lost its database server: discards
    /// the session's waiting files and connects anew, under the connection's
    /// mutex. False, and nothing changes, when the connection is not lost.
    /// A failing new connection propagates; the lost one stays for the next
    /// try.
    bool replaceLostConnection(const SvrSession &record);
    /// Number of open sessions of the application `applicationId`. The caller
    /// holds m_sessionLock.
    size_t sessionsOfApplication(const std::string &applicationId) const;
    /// Throws IException kind 0 when the user `userId` may not take one more
    /// share of what all users share: "too many applications of the user: "
    /// and the cap when its sessions are open on that many applications
    /// besides `applicationId`; with `ownConnection`, "too many own database
    /// connections of the user: " and the cap when its sessions hold that
    /// many. The caller holds m_sessionLock.
    void refuseUserShare(int32_t userId, const std::string &applicationId, bool ownConnection) const;

    std::mutex m_sequenceMutex;                // serialises getNextSequenceId
    FwServiceCtx *m_serviceCtx;                // not owned
    std::map<int32_t, SvrSession> m_sessions;  // open sessions by id, under m_sessionLock
    mutable std::mutex m_poolMutex;            // guards m_pool and m_readers
    Pool m_pool;                               // the connections that write (and read on other kinds)
    Pool m_readers;                            // SQLite's reader connections
    std::mutex m_beforeCommitMutex;            // guards m_beforeCommit
    std::function<void()> m_beforeCommit;      // see setBeforeCommit
    std::map<int64_t, ObjectLock> m_objectLocks; // under m_objectLockMutex
    std::map<int32_t, size_t> m_locksOfSession;  // locks each session holds, under m_objectLockMutex
    std::atomic<size_t> m_maxObjectLocksPerSession{defaultMaxObjectLocksPerSession};
    std::mutex m_objectLockMutex;
    int m_dbKind = -1;                         // DB_TYPE; -1 without pool
    std::string m_dbUser;                      // for every new connection
    std::string m_dbPasswd;                    // never logged
    std::string m_dbString;
    std::atomic<size_t> m_ownConnections{0};   // own connections of sessions alive
    size_t m_maxOwnConnections = 32;           // limit of m_ownConnections
    size_t m_maxApplicationSessions = 16;      // limit of open sessions per application
    size_t m_maxUserOwnConnections = 16;       // limit of own connections of one user's sessions
    size_t m_maxUserApplications = 0;          // limit of applications with sessions of one user; 0: none
    std::string m_filesDir;                    // ends in '/'
    SvrFileLocker m_fileLocker;
    mutable std::shared_mutex m_sessionLock;   // guards m_sessions
    mutable SvrContextLock m_contextLock;      // the role context and schema in memory
    mutable SvrSchemaTexts m_schemaTexts{m_contextLock}; // texts of the schema in memory
    SvrSignInThrottle m_signInThrottle;        // failed sign-ins of requests
    std::unique_ptr<SqlInfo> m_info;           // TB_INFO row; null without pool
    SvrTaskScheduler *m_taskScheduler = nullptr; // not owned; may be null
};
