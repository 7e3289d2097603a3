// UIMain: the administration program's process-wide object, reached through
// the exported C function ui_UIInterface. It starts the Qt application and
// the main window and keeps the connection handles every window, dialog and
// editor of the program uses: the application, the signed-in service
// context, the administrator's session and the session of the user chosen
// in user mode.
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
/// the setters replace and release, they open and close nothing. GUI thread
/// only; nothing is locked.
class PALLWICK_EXPORT UIMain : public UIInterface {
public:
    UIMain();
    /// Runs releaseAll(); clears the singleton pointer.
    ~UIMain() override;
    UIMain(const UIMain &) = delete;
    UIMain &operator=(const UIMain &) = delete;

    /// Constructs the Qt application (a process that has one keeps it). The first argument left after Qt took
    /// its own names the configuration file: a missing file shows the box
    /// "Config file" / "File doesn't exist: " and the path and ends the
    /// process with code 1, before any window. Without an argument the
    /// framework starts with an empty path. Then the main window signs the
    /// administrator in and enters admin mode (it may end the process:
    /// code 0 for a cancelled sign-in, 1 for a failure); the result is the
    /// event loop's.
    int run(int &argc, char **argv) override;

    /// The configuration file path; empty without an argument.
    std::string configFile() const { return m_configFile; }
    /// Sets the configuration file path (run sets it from the arguments).
    void setConfigFile(const std::string &path) { m_configFile = path; }
    std::shared_ptr<IApplication> application() const { return m_application; }
    std::shared_ptr<IServiceCtx> serviceCtx() const { return m_serviceCtx; }
    std::shared_ptr<ISession> adminSession() const { return m_adminSession; }
    std::shared_ptr<ISession> userSession() const { return m_userSession; }
    void setApplication(const std::shared_ptr<IApplication> &application) { m_application = application; }
    void setServiceCtx(const std::shared_ptr<IServiceCtx> &serviceCtx) { m_serviceCtx = serviceCtx; }
    void setAdminSession(const std::shared_ptr<ISession> &session) { m_adminSession = session; }
    void setUserSession(const std::shared_ptr<ISession> &session) { m_userSession = session; }

    /// Closes the administrator's session, then the user session, releases
    /// the service context, disconnects the application (when connected)
    /// and calls IApplication::cleanup. Each step runs under its own handler,
    /// so a failing one does not keep the later ones from running; the
    /// failures are ignored. Afterwards every handle is empty. Calling it
    /// again cleans up again, which frees nothing more.
    void releaseAll();

    /// Ends the process with `code` after releaseAll(). Used where the
    /// program ends outside the event loop (cancelled sign-in, failures).
    [[noreturn]] void endProcess(int code);

    /// The singleton (created on first use, like ui_UIInterface).
    static UIMain *instance();

private:
    std::string m_configFile;
    std::shared_ptr<IApplication> m_application;
    std::shared_ptr<IServiceCtx> m_serviceCtx;
    std::shared_ptr<ISession> m_adminSession;
    std::shared_ptr<ISession> m_userSession;
};

/// Ends the process with `code` at once, without releasing anything: for
/// the first administrator password callback, which runs inside the
/// in-process server while it is being created.
[[noreturn]] PALLWICK_EXPORT void uiEndProcessNow(int code);

/// The program object; created on the first call, which also sets the
/// application style (UIStyle: Fusion). Every later call returns the same
/// object.
extern "C" PALLWICK_EXPORT UIInterface *ui_UIInterface();

/// Stores schema changes through UIServerCalls::saveSchema with the
/// administrator's session, on a request bound to UIMain's service context
/// and the application that context belongs to (UIMain's application when
/// it has none); on return the entries hold the stored elements. Throws
/// what the call throws.
PALLWICK_EXPORT void saveSchemaEntries(FwSyncEntries *entries);
