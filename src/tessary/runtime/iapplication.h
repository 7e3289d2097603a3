// IApplication: the exported face of a client program's connection to one
// server, and the start-up and clean-up of the framework core in a process.
#pragma once

#include "tessary/core/tessary_export.h"

#include <memory>
#include <string>

class FwNode;
class IClassObject;
class IStartupCallback;

/// A connection to one server. Implemented by FwApplication; held by shared
/// pointers.
class TESSARY_EXPORT IApplication {
public:
    virtual ~IApplication();
    IApplication(const IApplication &) = delete;
    IApplication &operator=(const IApplication &) = delete;

    /// True between a successful connect and a disconnect or a failed
    /// keep-alive.
    virtual bool isConnected() const = 0;
    /// Host of the server; empty for the in-process server.
    virtual const std::string &hostname() const = 0;
    /// Port of the server.
    virtual int port() const = 0;
    /// Keeps the node of `classObject` as the object that represents the
    /// program's user in the service, unless the service has one already.
    virtual void addUserClassObjectByService(const std::string &serviceName,
                                             const std::shared_ptr<IClassObject> &classObject) = 0;
    /// The user class object of the service, or an empty pointer.
    virtual std::shared_ptr<FwNode> userClassObjectByService(const std::string &serviceName) const = 0;
    /// This process's schema versions (always 1) and the peer's (0 until
    /// known).
    virtual int localSystemSchemaVersion() const = 0;
    virtual int remoteSystemSchemaVersion() const = 0;
    virtual int localObjectSchemaVersion() const = 0;
    virtual int remoteObjectSchemaVersion() const = 0;

    /// A new, unconnected application with an empty id for the server at
    /// `hostname` and `port`: an empty host name binds the in-process
    /// server, any other the client stub (FwMain). Binding failures reach
    /// the caller.
    static std::shared_ptr<IApplication> Create(const std::string &hostname, int port);
    /// Keeps the configuration file path and the start-up callback (may be
    /// null) for the server bindings of the process (FwMain::startup). Call
    /// before creating an application.
    static void startup(const std::string &configFile, IStartupCallback *startupCallback);
    /// Deletes the bound server interfaces (FwMain::cleanup). Call last,
    /// after every application was disconnected and every object holding a
    /// service context, session or node was released.
    static void cleanup();

protected:
    IApplication() = default;
};
