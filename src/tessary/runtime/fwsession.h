// FwSession: a user's session in one service, with its stream record.
//
// Clients create sessions with ISession::Create, open them through the
// request API and send the session record with every request that works on
// data; the server keeps its own copies.
#pragma once

#include "tessary/runtime/isession.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <memory>
#include <string>

class IServerTask;
class IServiceCtx;
class IUser;

/// A session: id, user name, password, password-hashed flag, user,
/// application id, opening time and the auto-commit and open flags.
///
/// Ids: -1 for a new session, the server's id while open, 0 after closing.
/// The session shares ownership of its service context. The user belongs to
/// the service's role context and is not owned. Not copyable; one thread at a
/// time.
class TESSARY_EXPORT FwSession : public ISession, public std::enable_shared_from_this<FwSession> {
public:
    /// A session of `serviceCtx` (may be null) with the given id, user name,
    /// password and hashed flag: no user, not open, auto-commit off, empty
    /// application id, invalid opening time.
    FwSession(std::shared_ptr<IServiceCtx> serviceCtx, int sessionId, const std::string &username,
              const std::string &password, bool passwordHashed);
    ~FwSession() override;

    /// The service (not owned by the caller; shared by the session), or null.
    IServiceCtx *serviceCtx() const { return m_serviceCtx.get(); }
    const std::shared_ptr<IServiceCtx> &sharedServiceCtx() const { return m_serviceCtx; }

    int sessionId() const { return m_sessionId; }
    void setSessionId(int id) { m_sessionId = id; }
    const std::string &username() const { return m_username; }
    /// The password, plain or hashed (isPasswordHashed).
    const std::string &password() const { return m_password; }
    void setPassword(const std::string &password) { m_password = password; }
    bool isPasswordHashed() const { return m_passwordHashed; }

    IUser *user() const override { return m_user; }
    void setUser(IUser *user) { m_user = user; }

    bool isOpen() const override { return m_open; }
    void setIsOpen(bool open) { m_open = open; }
    const IDateTime &openTS() const { return m_openTS; }
    void setOpenTS(const IDateTime &ts) { m_openTS = ts; }

    bool autoCommit() const override { return m_autoCommit; }
    /// Changes the auto-commit flag without telling the server
    /// (IServerTask::setSessionAutoCommit tells it).
    void setAutoCommitLocally(bool autoCommit) { m_autoCommit = autoCommit; }

    /// The id of the application that opened the session; empty before.
    const std::string &applicationID() const { return m_applicationID; }
    void setApplicationID(const std::string &id) { m_applicationID = id; }

    /// Writes the session record on the task's stream: id (int), user name,
    /// password (the empty string unless the task's password transfer is on),
    /// hashed flag, user id (int, 0 without user), application id, opening
    /// time and auto-commit flag. The open flag is not written. Throws
    /// IException kind 0 when the task has no stream; stream failures pass
    /// through.
    void serialize(IServerTask *task) const;
    /// Reads a session record into a new session of the task's service
    /// context, which the session then shares (without a service context the
    /// session has none). The session is not open. Its user is the one the
    /// service context's role context (else the task's role context) finds
    /// for the user id read; none for id 0 or an unknown id, and none when
    /// the task receives from a peer (IServerTaskPrivate::receivesFromPeer):
    /// a server takes the user from its own record of the session. Throws
    /// IException kind 0 when the task has no stream; stream failures pass
    /// through; the standard std::bad_weak_ptr when the task's service
    /// context is not held by a shared pointer.
    static std::shared_ptr<FwSession> deserialize(IServerTask *task);

private:
    std::shared_ptr<IServiceCtx> m_serviceCtx; // the service; shared
    int m_sessionId;                           // -1 new, server id while open, 0 closed
    std::string m_username;                    // user name
    std::string m_password;                    // plain or hashed password
    bool m_passwordHashed;                     // m_password holds the hash
    IUser *m_user = nullptr;                   // user in the role context, not owned
    bool m_open = false;                       // open on the server
    IDateTime m_openTS;                        // time of opening; invalid before
    bool m_autoCommit = false;                 // auto-commit mode
    std::string m_applicationID;               // application that opened the session
};
