// IStartupCallback: what a program hands to the in-process server so that the
// server can ask it for the first administrator password of a new service
// database.
#pragma once

#include "tessary/core/tessary_export.h"

#include <string>

/// Implemented by programs (the administration program's sign-in dialog);
/// the framework core only passes it on to the server library, which calls
/// it on the thread that creates the server, at most once per new service
/// database. Not owned by the server.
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
