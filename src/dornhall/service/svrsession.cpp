// The sessions of a service database: opening with the password check,
// finding a request's session, ending sessions, and the transactions of
// sessions that are not in auto-commit mode.
#include "dornhall/service/svrservicedb.h"

#include "dornhall/schemastore/svrhelper.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"

#include "cmcrypto.h"
#include "cmfile.h"
#include "cmhash.h"
#include "iexception.h"
#include "ilogger.h"

#include <cstdio>
#include <set>

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

/// Whether two texts are equal, in a time that depends on their lengths only,
/// so that a wrong password does not tell how much of its digest matched.
bool equalConstantTime(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

/// A session id from the cryptographic random source: 1 to 2147483647.
int32_t randomSessionId()
{
    return static_cast<int32_t>(randomUInt64() % 2147483647u) + 1;
}

/// Whether `record` is the server's record of the client's `session`: the
/// same opening time and the same application.
bool isRecordOf(const SvrSession &record, const FwSession &session)
{
    return record.session->openTS() == session.openTS() &&
           record.session->applicationID() == session.applicationID();
}

/// The error of a request whose session is not open (logged at level 2).
IException sessionNotFound(const FwSession &session)
{
    char text[64];
    std::snprintf(text, sizeof text, "Session not found: %d create_ts: ", session.sessionId());
    const std::string message = text + session.openTS().toString(IDateTime::localFormat);
    sysLog(ILOG_ERROR, message);
    return IException(IEX_SESSION, sourceFile, __LINE__, "SvrServiceDb::getSvrSession", message);
}

IException signInError(int line, const char *message)
{
    return IException(IEX_INTERNAL, sourceFile, line, "SvrServiceDb::openSession", message);
}

} // namespace

FwUser *SvrServiceDb::checkSignIn(const FwSession &session, SvrSessionOrigin origin) const
{
    FwRoleContext *roles = m_serviceCtx->fwRoleContext();
    FwUser *user = roles ? roles->findUserByName(session.username()) : nullptr;
    if (session.isPasswordHashed()) {
        if (!user)
            throw signInError(__LINE__, "User name not valid");
        if (origin == SvrSessionOrigin::ServerTask)
            return user;
        std::shared_lock<std::shared_mutex> guard(m_sessionLock);
        if (!hasAdminSession(session.applicationID()))
            throw signInError(__LINE__, "User password not valid");
        return user;
    }
    // An unknown name costs the same digest as a known one, so that the time
    // of the answer does not tell which names exist.
    static const std::string unknownSalt = generatePasswordSalt();
    const std::string digest = sha256_base64(session.password() + (user ? user->passwordSalt() : unknownSalt));
    const bool matches = user && user->hasPassword() && equalConstantTime(digest, user->password());
    if (!user)
        throw signInError(__LINE__, "User name not valid");
    if (!matches)
        throw signInError(__LINE__, "User password not valid");
    return user;
}

size_t SvrServiceDb::sessionsOfApplication(const std::string &applicationId) const
{
    size_t count = 0;
    for (const auto &[id, record] : m_sessions)
        if (record.session->applicationID() == applicationId)
            ++count;
    return count;
}

void SvrServiceDb::refuseUserShare(int32_t userId, const std::string &applicationId, bool ownConnection) const
{
    std::set<std::string> applications;
    size_t connections = 0;
    for (const auto &[id, record] : m_sessions) {
        if (record.userId != userId)
            continue;
        if (record.session->applicationID() != applicationId)
            applications.insert(record.session->applicationID());
        if (record.connection)
            ++connections;
    }
    if (m_maxUserApplications > 0 && applications.size() >= m_maxUserApplications)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::openSession",
                         "too many applications of the user: " + std::to_string(m_maxUserApplications));
    if (ownConnection && connections >= m_maxUserOwnConnections)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::openSession",
                         "too many own database connections of the user: " + std::to_string(m_maxUserOwnConnections));
}

bool SvrServiceDb::hasAdminSession(const std::string &applicationId) const
{
    // The empty id is the server's own application, which no peer can
    // present: its sessions are those of callers in the server's process.
    FwRoleContext *roles = m_serviceCtx->fwRoleContext();
    for (const auto &[id, record] : m_sessions) {
        const FwUser *user = roles ? roles->findUserById(record.userId) : nullptr;
        if (record.session->applicationID() == applicationId && user && user->isAdmin())
            return true;
    }
    return false;
}

void SvrServiceDb::requireApplicationSession(const std::string &applicationId, bool administrator) const
{
    SvrContextLock::Reader reader(m_contextLock);
    std::shared_lock<std::shared_mutex> guard(m_sessionLock);
    if (administrator) {
        if (!hasAdminSession(applicationId))
            throw IException(IEX_UNREADABLE, sourceFile, __LINE__, "SvrServiceDb::requireApplicationSession",
                             "Administrator session required");
        return;
    }
    FwRoleContext *roles = m_serviceCtx->fwRoleContext();
    for (const auto &[id, record] : m_sessions)
        if (record.session->applicationID() == applicationId && roles && roles->findUserById(record.userId))
            return;
    throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::requireApplicationSession",
                     "No open session of the application in this service");
}

void SvrServiceDb::openSession(const std::shared_ptr<FwSession> &session, SvrSessionOrigin origin,
                               const std::string &peerAddress)
{
    requirePool("SvrServiceDb::openSession");
    SvrContextLock::Reader reader(m_contextLock);
    FwUser *user = nullptr;
    if (origin == SvrSessionOrigin::ServerTask) {
        user = checkSignIn(*session, origin);
    } else {
        const SvrSignInThrottle::Attempt attempt{session->username(), peerAddress, session->applicationID()};
        if (m_signInThrottle.heldBack(attempt)) {
            IException refused = signInError(__LINE__, "Too many failed sign-ins, try again later");
            sysLog(ILOG_WARNING, "openSession: sign-in held back for application " +
                                     applicationLogName(attempt.applicationId) + " from " +
                                     (peerAddress.empty() ? std::string("this process") : peerAddress));
            throw refused;
        }
        try {
            user = checkSignIn(*session, origin);
        } catch (const IException &) {
            m_signInThrottle.failed(attempt);
            throw;
        }
        m_signInThrottle.succeeded(attempt);
    }

    // One application must not take every session and connection of the
    // service, nor one user the applications and connections every user
    // shares: both are capped (server tasks aside).
    const bool capped = origin != SvrSessionOrigin::ServerTask;
    const bool ownConnection = !session->autoCommit() && m_dbKind != DB_SQLITE;
    const auto refuseWhenFull = [&] {
        if (!capped)
            return;
        if (sessionsOfApplication(session->applicationID()) >= m_maxApplicationSessions)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrServiceDb::openSession",
                             "too many sessions of the application: " + std::to_string(m_maxApplicationSessions));
        refuseUserShare(user->id(), session->applicationID(), ownConnection);
    };
    {
        std::shared_lock<std::shared_mutex> guard(m_sessionLock);
        refuseWhenFull();
    }

    SvrSession record;
    record.autoCommit = session->autoCommit();
    if (ownConnection) {
        // Connected before the session lock is taken: a slow server must not
        // hold up every other session.
        record.connection = makeOwnConnection();
    }
    record.session = std::make_shared<FwSession>(m_serviceCtx->weak_from_this().lock(), 0, std::string(),
                                                 std::string(), false);
    record.userId = user->id();
    record.session->setAutoCommitLocally(record.autoCommit);
    record.session->setApplicationID(session->applicationID());

    std::unique_lock<std::shared_mutex> guard(m_sessionLock);
    refuseWhenFull(); // again: others may have opened meanwhile
    int32_t id = randomSessionId();
    while (m_sessions.count(id))
        id = randomSessionId();
    record.session->setSessionId(id);
    const IDateTime now = IDateTime::now();
    record.session->setOpenTS(now);
    m_sessions.emplace(id, record);
    session->setSessionId(id);
    session->setUser(user);
    session->setOpenTS(now);
}

SvrSession SvrServiceDb::getSvrSession(const std::shared_ptr<FwSession> &session) const
{
    {
        std::shared_lock<std::shared_mutex> guard(m_sessionLock);
        auto found = m_sessions.find(session->sessionId());
        if (found != m_sessions.end() && isRecordOf(found->second, *session))
            return found->second;
    }
    throw sessionNotFound(*session);
}

SvrSessionUse::SvrSessionUse(const SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session)
    : m_reader(serviceDb.contextLock())
    , m_record(serviceDb.getSvrSession(session))
{
    FwRoleContext *roles = serviceDb.serviceCtx()->fwRoleContext();
    m_user = roles ? roles->findUserById(m_record.userId) : nullptr;
    if (!m_user) // the user went; its sessions go with it
        throw sessionNotFound(*session);
}

std::shared_ptr<FwSession> SvrSessionUse::sessionForCall() const
{
    const FwSession &server = *m_record.session;
    auto copy = std::make_shared<FwSession>(server.sharedServiceCtx(), server.sessionId(), std::string(),
                                            std::string(), false);
    copy->setUser(m_user);
    copy->setApplicationID(server.applicationID());
    copy->setOpenTS(server.openTS());
    copy->setAutoCommitLocally(server.autoCommit());
    copy->setIsOpen(true);
    return copy;
}

void SvrServiceDb::endSessionsOfUser(int32_t userId)
{
    std::vector<SvrSession> ended; // freed after the lock is left
    std::unique_lock<std::shared_mutex> guard(m_sessionLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.userId != userId) {
            ++it;
            continue;
        }
        CM_LOG(ILOG_DEBUG, "endSessionsOfUser(): Deleting Session " << it->first);
        destroySvrSession(it->second);
        ended.push_back(std::move(it->second));
        it = m_sessions.erase(it);
    }
    guard.unlock();
}

void SvrServiceDb::destroySvrSession(const SvrSession &record) noexcept
{
    releaseObjectLocks(record.session->sessionId());
    rollbackSessionFiles(*record.session, "destroySvrSession");
    // The own connection and the server copy go with the last request that
    // still works on them; the connection's open transaction is rolled back.
}

void SvrServiceDb::rollbackSessionFiles(const FwSession &session, const char *caller) noexcept
{
    std::vector<SvrFileLockerEntry *> entries;
    m_fileLocker.entriesOfSession(&session, entries);
    for (SvrFileLockerEntry *entry : entries) {
        try {
            rollbackFileInfo(this, entry);
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, std::string(caller) + ": " + e.formatAll());
        }
        m_fileLocker.releaseEntry(entry);
    }
}

void SvrServiceDb::closeSession(const std::shared_ptr<FwSession> &session)
{
    SvrSession record; // freed after the lock is left
    std::unique_lock<std::shared_mutex> guard(m_sessionLock);
    session->setIsOpen(false);
    auto found = m_sessions.find(session->sessionId());
    // Only the application that opened a session may end it.
    if (found == m_sessions.end() || found->second.session->applicationID() != session->applicationID()) {
        CM_LOG(ILOG_WARNING, "closeSession(): session " << session->sessionId() << " doesn't exists on server");
        return;
    }
    record = std::move(found->second);
    destroySvrSession(record);
    m_sessions.erase(found);
    guard.unlock();
}

void SvrServiceDb::deleteSessionsByApplicationID(const std::string &applicationId)
{
    std::vector<SvrSession> ended; // freed after the lock is left
    std::unique_lock<std::shared_mutex> guard(m_sessionLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.session->applicationID() != applicationId) {
            ++it;
            continue;
        }
        CM_LOG(ILOG_DEBUG, "deleteSessionsByApplicationID(): Deleting Session " << it->first);
        destroySvrSession(it->second);
        ended.push_back(std::move(it->second));
        it = m_sessions.erase(it);
    }
    guard.unlock();
}

void SvrServiceDb::commitSession(const std::shared_ptr<FwSession> &session)
{
    endTransaction(session, /*commit=*/true);
}

void SvrServiceDb::rollbackSession(const std::shared_ptr<FwSession> &session)
{
    endTransaction(session, /*commit=*/false);
}

void SvrServiceDb::endTransaction(const std::shared_ptr<FwSession> &session, bool commit)
{
    if (session->autoCommit() || m_dbKind == DB_SQLITE)
        return;
    const SvrSession record = getSvrSession(session);
    // A session whose connection lost its server goes on after a rollback,
    // on a new connection.
    if (!commit && replaceLostConnection(record))
        return;
    SvrCallConnection call(*this, record);
    try {
        endSessionWork(record.session.get(), call.db(), commit);
        call.workEnded();
    } catch (const IException &) {
        if (commit || !call.db()->connectionLost())
            throw;
        call.release();
        replaceLostConnection(record);
    }
}

void SvrServiceDb::endSessionWork(const FwSession *session, Lathwey *db, bool commit)
{
    // Every file lock of the session is given back, also when one file fails.
    // Stored files change only after the database commit: before it the new
    // content is written under new names; a failure up to the commit removes
    // those and leaves the old rows with their old files.
    std::vector<SvrFileLockerEntry *> entries;
    m_fileLocker.entriesOfSession(session, entries);
    std::unique_ptr<IException> failure;
    const auto keepFirst = [&](const IException &e) {
        if (!failure)
            failure = std::make_unique<IException>(e);
    };
    const auto discardFiles = [&] {
        for (SvrFileLockerEntry *entry : entries) {
            try {
                rollbackFileInfo(this, entry);
            } catch (const IException &e) {
                keepFirst(e);
            }
            m_fileLocker.releaseEntry(entry);
        }
    };

    if (!commit) {
        discardFiles();
        db->rollback();
        if (failure)
            throw *failure;
        return;
    }
    try {
        for (SvrFileLockerEntry *entry : entries)
            prepareFileInfo(this, entry);
        std::function<void()> beforeCommit;
        {
            std::lock_guard<std::mutex> guard(m_beforeCommitMutex);
            beforeCommit = m_beforeCommit;
        }
        if (beforeCommit)
            beforeCommit();
        db->commit();
    } catch (const IException &e) {
        keepFirst(e);
        discardFiles();
        try {
            db->rollback();
        } catch (const IException &rollback) {
            sysLog(ILOG_ERROR, "endSessionWork: " + rollback.formatAll());
        }
        throw *failure;
    }
    // Committed: the new files take the stored names, and files replaced by
    // the committed work go now that the database no longer names them.
    std::vector<std::string> obsolete;
    for (SvrFileLockerEntry *entry : entries) {
        try {
            std::string old = commitFileInfo(this, entry);
            if (!old.empty())
                obsolete.push_back(std::move(old));
        } catch (const IException &e) {
            keepFirst(e);
        }
        m_fileLocker.releaseEntry(entry);
    }
    for (const std::string &path : obsolete)
        deleteFile(path);
    if (failure)
        throw *failure;
}

void SvrServiceDb::setBeforeCommit(std::function<void()> call)
{
    std::lock_guard<std::mutex> guard(m_beforeCommitMutex);
    m_beforeCommit = std::move(call);
}

void SvrServiceDb::setAutoCommit(const std::shared_ptr<FwSession> &session, bool autoCommit)
{
    getSvrSession(session);
    std::shared_ptr<SvrOwnConnection> made;
    if (!autoCommit && m_dbKind != DB_SQLITE)
        made = makeOwnConnection();
    std::shared_ptr<SvrOwnConnection> dropped; // freed after the lock is left
    {
        std::unique_lock<std::shared_mutex> guard(m_sessionLock);
        auto found = m_sessions.find(session->sessionId());
        if (found == m_sessions.end() || !isRecordOf(found->second, *session)) {
            guard.unlock();
            getSvrSession(session); // throws the session error
            return;
        }
        SvrSession &record = found->second;
        if (autoCommit)
            dropped = std::move(record.connection);
        else if (!record.connection && made) {
            refuseUserShare(record.userId, record.session->applicationID(), /*ownConnection=*/true);
            record.connection = std::move(made);
        }
        record.autoCommit = autoCommit;
        record.session->setAutoCommitLocally(autoCommit);
    }
}

size_t SvrServiceDb::sessionCount() const
{
    std::shared_lock<std::shared_mutex> guard(m_sessionLock);
    return m_sessions.size();
}
