// FwApplication: one client program's connection to one server (its id,
// host, times, flags, server interface, service contexts, sessions and user
// class objects), its stream record, and the keep-alive thread that keeps a
// remote server from forgetting it.
//
// The server builds applications of its own from the records it reads; the
// type and the record serve both sides.
#pragma once

#include "tessary/runtime/iapplication.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"
#include "ithread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FwApplication;
class FwClassObject;
class FwSession;
class IServerTask;
class IServiceCtx;
class SvrInterface;

/// The keep-alive thread of an application: every `period` seconds (half
/// the application's time-out when the thread starts, at least 1) it calls
/// keepApplicationAlive_i, unless the application completed a call within
/// the last period. A failed call marks the application not connected,
/// closes its sessions and ends the thread.
///
/// Threading: started, stopped and joined from any thread (IThread); reads
/// the application's atomic last-call time and writes its connected flag
/// and sessions under their own guards. Owned by its application.
class TESSARY_EXPORT FwApplicationKeepAlive : public IThread {
public:
    /// The source of the current time used for the idle check.
    using Clock = std::function<IDateTime()>;

    /// A thread, not started, for `application` (not owned; outlives the
    /// thread), reading the time from IDateTime::now.
    explicit FwApplicationKeepAlive(FwApplication *application);
    ~FwApplicationKeepAlive() override;

    /// The wake-up period in seconds for a time-out: half of it rounded
    /// down, at least 1.
    static int periodSec(int timeoutSec);

    /// Replaces the clock; only while the thread is not running.
    void setClock(Clock clock);

    void run() override;

private:
    FwApplication *m_application; // back-pointer, not owned
    Clock m_clock;                // current time for the idle check
};

/// An application. Always held by a shared pointer.
///
/// Threading: the session list is guarded by its mutex; the connected flag
/// and the last-call time are atomic (the keep-alive thread and the client
/// stub touch them from other threads); everything else belongs to the
/// thread that owns the application. Not copy-assignable.
class TESSARY_EXPORT FwApplication : public IApplication, public std::enable_shared_from_this<FwApplication> {
public:
    /// A new application: connect and last-call times now, not connected,
    /// time-out 120 s, remote schema versions 0, not remote, hashTS 0, no
    /// server interface.
    FwApplication(const std::string &applicationID, const std::string &hostname, int port);
    /// Takes over id, host name, port, connect time, connected flag,
    /// time-out, remote schema versions, remote flag and last-call time, and
    /// clones every user class object; no server interface, hashTS 0, no
    /// sessions or service contexts, keep-alive thread not started.
    FwApplication(const FwApplication &other);
    FwApplication &operator=(const FwApplication &) = delete;
    /// Stops the keep-alive thread and waits for it.
    ~FwApplication() override;

    /// As IApplication::Create, as the framework class.
    static std::shared_ptr<FwApplication> Create(const std::string &hostname, int port);

    // IApplication
    bool isConnected() const override { return m_connected.load(); }
    const std::string &hostname() const override { return m_hostname; }
    int port() const override { return m_port; }
    /// Keeps the class object's node under the service name unless the name
    /// has one; an object without node is ignored.
    void addUserClassObjectByService(const std::string &serviceName,
                                     const std::shared_ptr<IClassObject> &classObject) override;
    std::shared_ptr<FwNode> userClassObjectByService(const std::string &serviceName) const override;
    int localSystemSchemaVersion() const override { return 1; }
    int remoteSystemSchemaVersion() const override { return m_remoteSystemSchemaVersion; }
    int localObjectSchemaVersion() const override { return 1; }
    int remoteObjectSchemaVersion() const override { return m_remoteObjectSchemaVersion; }

    /// The id the server gave the application (or, in an object read from a
    /// remote client's record, the identity digest); empty until connected.
    const std::string &applicationID() const { return m_applicationID; }
    void setApplicationID(const std::string &id) { m_applicationID = id; }
    /// The request time (milliseconds since the epoch) of the record this
    /// object was read from; 0 otherwise.
    /// In a server's registered application: the newest request time
    /// accepted for it. Any thread.
    int64_t hashTS() const { return m_hashTS.load(); }
    void setHashTS(int64_t ts) { m_hashTS.store(ts); }
    /// Accepts a request time `ts` unless it lies more than `windowMs`
    /// before the newest accepted one (hashTS), which it then advances.
    /// Lock-free; any thread.
    bool acceptRequestTime(int64_t ts, int64_t windowMs);
    void setHostname(const std::string &hostname) { m_hostname = hostname; }
    void setPort(int port) { m_port = port; }
    /// The bound server interface (not owned); null in objects read from a
    /// record.
    SvrInterface *svrInterface() const { return m_svrInterface; }
    void setSvrInterface(SvrInterface *svrInterface) { m_svrInterface = svrInterface; }
    const IDateTime &connectTS() const { return m_connectTS; }
    void setConnectTS(const IDateTime &ts) { m_connectTS = ts; }
    void setIsConnected(bool connected) { m_connected.store(connected); }
    int applicationTimeoutSec() const { return m_applicationTimeoutSec; }
    void setApplicationTimeoutSec(int seconds) { m_applicationTimeoutSec = seconds; }
    void setRemoteSystemSchemaVersion(int version) { m_remoteSystemSchemaVersion = version; }
    void setRemoteObjectSchemaVersion(int version) { m_remoteObjectSchemaVersion = version; }
    /// True when the server is reached through the client stub.
    bool isRemote() const { return m_remote; }
    void setIsRemote(bool remote) { m_remote = remote; }
    /// The time of the last completed call; any thread.
    IDateTime lastCallTS() const { return IDateTime::fromMsec(m_lastCallMsec.load()); }
    void setLastCallTS(const IDateTime &ts) { m_lastCallMsec.store(ts.msec()); }
    const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects() const
    {
        return m_userClassObjects;
    }
    /// A shared pointer to this application; std::bad_weak_ptr when none
    /// owns it.
    std::shared_ptr<FwApplication> sharedFromThis() { return shared_from_this(); }

    // Sessions; each takes the session mutex (not re-entrant).

    /// Appends the session unless the same object is in the list.
    void addSession(const std::shared_ptr<FwSession> &session);
    /// Removes the first entry that is the same object; others keep their
    /// order.
    void removeSession(const std::shared_ptr<FwSession> &session);
    void clearSessions();
    /// Marks every listed session closed locally (not open, id 0); the list
    /// keeps them.
    void closeSessions();
    /// A copy of the list.
    std::vector<std::shared_ptr<FwSession>> sessions() const;

    // Service contexts (owner thread).

    /// Enters or replaces the context under the name.
    void addServiceCtx(const std::string &name, const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// The context under the name, or an empty pointer.
    std::shared_ptr<IServiceCtx> serviceCtxByName(const std::string &name) const;
    void clearServiceCtxMap();

    /// Starts the keep-alive thread; a running one is stopped and joined
    /// first, an ended one joined.
    void startKeepAliveThread();
    /// Tells the keep-alive thread to stop and waits for its end; a call
    /// under way finishes first.
    void stopKeepAliveThread();
    /// The keep-alive thread (for its clock and state).
    FwApplicationKeepAlive &keepAlive() { return m_keepAlive; }

    /// Writes the application record on the task's stream: the id (with
    /// `digest` and a non-empty id, the hex SHA-256 of the id's bytes
    /// followed by the eight bytes of the request time, least significant
    /// first), connect time, time-out, connected and remote flags, both own
    /// schema versions (1) and the request time (milliseconds, taken once).
    /// Throws IException kind 0 when the task has no stream; stream
    /// failures pass through.
    void serialize(IServerTask *task, bool digest) const;
    /// Reads an application record into a new application, owned by the
    /// caller: empty host name, port 0, no server interface, the peer's
    /// schema versions and hashTS from the record. Throws as serialize.
    static FwApplication *deserialize(IServerTask *task);

    /// The identity digest of `applicationID` at request time `ts`.
    static std::string identityDigest(const std::string &applicationID, int64_t ts);

private:
    std::map<std::string, std::shared_ptr<IServiceCtx>> m_serviceCtxs;          // by service name
    std::map<std::string, std::shared_ptr<FwClassObject>> m_userClassObjects;   // by service name
    std::vector<std::shared_ptr<FwSession>> m_sessions;                          // no object twice
    mutable std::mutex m_sessionMutex;                                           // guards m_sessions
    std::string m_applicationID;                                                 // empty until connected
    std::atomic<int64_t> m_hashTS{0};                                            // request time of the record read
    std::string m_hostname;                                                      // empty: in-process server
    int m_port = 0;                                                              // server port
    SvrInterface *m_svrInterface = nullptr;                                      // not owned
    IDateTime m_connectTS;                                                       // time of connecting
    std::atomic<bool> m_connected{false};                                        // connected to the server
    int m_applicationTimeoutSec = 120;                                           // idle time-out, seconds
    int m_remoteSystemSchemaVersion = 0;                                         // peer's, 0 until known
    int m_remoteObjectSchemaVersion = 0;                                         // peer's, 0 until known
    FwApplicationKeepAlive m_keepAlive;                                          // not started
    bool m_remote = false;                                                       // reached through the stub
    std::atomic<int64_t> m_lastCallMsec{0};                                      // last completed call, ms
};
