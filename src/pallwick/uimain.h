// UIMain: the administration program's process-wide object, reached through
// the exported C function ui_UIInterface. It starts the Qt application and
// the administration window and keeps the connection handles every schema
// and role editor uses: the application, the signed-in service context and
// the administrator's session.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>
#include <string>

class FwSyncEntries;
class IApplication;
class IServiceCtx;
class ISession;

/// The program object a launcher obtains. GUI thread only.
class PALLWICK_EXPORT UIInterface {
public:
    virtual ~UIInterface();
    /// Runs the program with the process's arguments; returns the exit code.
    virtual int run(int &argc, char **argv) = 0;
};

/// The singleton behind ui_UIInterface. The handles are empty until set;
/// the setters replace and release, they open and close nothing.
class PALLWICK_EXPORT UIMain : public UIInterface {
public:
    UIMain();
    /// Closes the administrator's session, disconnects the application and
    /// cleans the framework up; failures of these steps are ignored.
    ~UIMain() override;
    UIMain(const UIMain &) = delete;
    UIMain &operator=(const UIMain &) = delete;

    /// Qt application; the first argument names the configuration file (a
    /// missing file: the box "Config file" and exit code 1). Signs the user
    /// "admin" in to the configuration's first service in this process and
    /// shows the schema tree and the user and group trees. Exit code 0 when
    /// the sign-in is cancelled, 1 when it fails.
    int run(int &argc, char **argv) override;

    std::string configFile() const { return m_configFile; }
    std::shared_ptr<IApplication> application() const { return m_application; }
    std::shared_ptr<IServiceCtx> serviceCtx() const { return m_serviceCtx; }
    std::shared_ptr<ISession> adminSession() const { return m_adminSession; }
    void setApplication(const std::shared_ptr<IApplication> &application) { m_application = application; }
    void setServiceCtx(const std::shared_ptr<IServiceCtx> &serviceCtx) { m_serviceCtx = serviceCtx; }
    void setAdminSession(const std::shared_ptr<ISession> &session) { m_adminSession = session; }

    /// The singleton (created on first use, like ui_UIInterface).
    static UIMain *instance();

private:
    std::string m_configFile;
    std::shared_ptr<IApplication> m_application;
    std::shared_ptr<IServiceCtx> m_serviceCtx;
    std::shared_ptr<ISession> m_adminSession;
};

/// The program object; created on the first call, which also sets the
/// application style "Fusion". Every later call returns the same object.
extern "C" PALLWICK_EXPORT UIInterface *ui_UIInterface();

/// Stores schema changes through UIServerCalls::saveSchema on a request
/// bound to UIMain's service context and application, with the
/// administrator's session; on return the entries hold the stored elements.
/// Throws what the call throws.
PALLWICK_EXPORT void saveSchemaEntries(FwSyncEntries *entries);
