// ConnectionSettings: one sign-in of the signage client, carried from the
// program entry through the sign-in loop and its dialog back to the entry.
#pragma once

#include <memory>
#include <string>

class IApplication;
class IServiceCtx;
class ISession;

/// The record of one sign-in. A value: copies share the three handles.
struct ConnectionSettings {
    /// Name of the service on the server and application name of the
    /// user-settings store.
    std::string applicationName = "VelkarisTQ";
    /// Port used when the server text names none.
    int port = 49588;
    /// Configuration file from the command line; empty when none was given.
    std::string configFile;
    /// Connection to the chosen server; null until connected, reset to null
    /// when connecting fails.
    std::shared_ptr<IApplication> application;
    /// Context of the service `applicationName`.
    std::shared_ptr<IServiceCtx> serviceCtx;
    /// The signed-in user's session.
    std::shared_ptr<ISession> session;
    /// The last connection's server text was "LOCAL" (the in-process
    /// server's listener was started).
    bool localServer = false;
    /// The current attempt got past the connection step.
    bool connected = false;
};
