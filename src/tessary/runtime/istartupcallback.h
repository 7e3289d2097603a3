// IStartupCallback: what a client program offers the server library it
// starts in its own process.
#pragma once

#include "tessary/core/tessary_export.h"

#include <string>

/// Implemented by client programs and handed to IApplication::startup. The
/// framework core never calls it; it passes it to the server library's
/// "svrInstance", whose service database asks it for the first
/// administrator's password when it sets up an empty database. Called on
/// the thread that binds the server.
class TESSARY_EXPORT IStartupCallback {
public:
    virtual ~IStartupCallback();

    /// Fills `password` with the password of the first administrator.
    virtual void newAdminPassword(std::string &password) = 0;
};
