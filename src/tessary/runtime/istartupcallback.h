// IStartupCallback: what a client program offers the server library it
// starts in its own process, so that the server can ask it for the first
// administrator password of a new service database.
#pragma once

#include "tessary/core/tessary_export.h"

#include <string>

/// Implemented by client programs (the administration program's sign-in
/// dialog) and handed to IApplication::startup. The framework core never
/// calls it; it passes it to the server library's "svrInstance", whose
/// service database calls it on the thread that creates the server, at most
/// once per new service database. Not owned by the server.
class TESSARY_EXPORT IStartupCallback {
public:
    virtual ~IStartupCallback();

    /// Fills `password` (empty on entry) with the clear password of the
    /// administrator "admin" of a service database that is being set up.
    virtual void newAdminPassword(std::string &password) = 0;

protected:
    IStartupCallback() = default;
    IStartupCallback(const IStartupCallback &) = default;
    IStartupCallback &operator=(const IStartupCallback &) = default;
};
