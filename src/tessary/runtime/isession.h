// ISession: the exported face of a user's session in one service.
#pragma once

#include "tessary/core/tessary_export.h"

#include <memory>
#include <string>

class IServiceCtx;
class IUser;

/// One user's session in one service. Implemented by FwSession; held by
/// shared pointers. One thread at a time.
class TESSARY_EXPORT ISession {
public:
    virtual ~ISession();
    ISession(const ISession &) = delete;
    ISession &operator=(const ISession &) = delete;

    /// True while the session is open on the server.
    virtual bool isOpen() const = 0;
    /// The session's auto-commit mode.
    virtual bool autoCommit() const = 0;
    /// The user in the service's role context once known; null before.
    virtual IUser *user() const = 0;

    /// A new session of `serviceCtx` (shared with the session) for the user
    /// `username` with the plain password `password`: id -1, password not
    /// hashed, not open, auto-commit off, no user. No server call; never
    /// throws except on allocation failure.
    static std::shared_ptr<ISession> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                            const std::string &username,
                                            const std::string &password);

protected:
    ISession() = default;
};
