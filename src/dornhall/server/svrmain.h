// SvrMain: the server library's implementation of the server interface and
// its process singleton.
//
// The library's one C entry, svrInstance, creates it on first use: it reads
// the server configuration file (vkb_server.ini), starts the main log and
// opens one service per named section, each with its service context,
// schema, roles, scheduled tasks and service database. The singleton then
// serves the interface's operations, keeps the registry of connected
// applications with its time-out cleaner, and hands every session-bound
// operation to the service database of the call's service context.
//
// Workload: a handful of services, tens of connected applications, many
// short calls from up to sixteen worker threads and in-process callers.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/service/svrservicedb.h"
#include "dornhall/service/svrtaskscheduler.h"

#include "tessary/runtime/svrinterface.h"

#include "idatetime.h"
#include "ithread.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class CmConfigFile;
class CmDirLock;
class FwApplication;
class FwServiceCtx;
class SvrAcceptHandler;
class SvrMain;

/// The thread that forgets remote applications that fell silent: it runs
/// SvrMain::cleanApplicationsTimedOut once per application time-out period,
/// the first time a full period after it starts. Owned by SvrMain.
class DORNHALL_EXPORT SvrApplicationCleaner : public IThread {
public:
    explicit SvrApplicationCleaner(SvrMain *main);
    ~SvrApplicationCleaner() override;
    void run() override;

private:
    SvrMain *m_main; // back-pointer, not owned
};

/// The configured values of the server, read from its configuration file.
struct DORNHALL_EXPORT SvrServerConfig {
    int serverPort = 49588;          ///< listening port
    bool useSSL = true;              ///< TLS on the listening socket
    int applicationTimeoutSec = 60;  ///< seconds of silence after which a remote application goes
    std::string logFile;             ///< file of the main log; empty: none
    std::string logLevel;            ///< level name of the main log; empty: the log's default
    std::string extLibDir;           ///< directory of task libraries; empty: "extlibs" beside this library
    std::string sslCertFile;         ///< certificate chain of the TLS port (PEM)
    std::string sslKeyFile;          ///< private key of the TLS port (PEM)
    std::string listenAddress;       ///< address to listen on; empty: every interface
    int connectionTimeoutSec = 30;   ///< time limit of one read or write on a client connection
    int callTimeoutSec = 600;        ///< time limit of all waits for the client during one call
    int64_t minReplyBytesPerSec = 8192; ///< least rate a client takes its reply at, per connectionTimeoutSec; 0: none
    int requestWindowSec = 60;       ///< how far a remote request time may lie behind the newest accepted
    int maxApplications = 10000;     ///< cap of registered applications; 0 or less: none
    int requestTimeoutSec = 30;      ///< time limit of a connection's TLS handshake and request together
    int maxConnectionsPerAddress = 128; ///< connections of one peer address opening, waiting or in work, 1 to 100000
    int handshakeTimeoutSec = 2;     ///< time from accept for the TLS handshake and the request up to its session check
    int64_t maxRequestBytes = 64ll << 20; ///< bytes of one request, file content aside
    int signInTimeoutSec = 30;       ///< seconds a remote application may stay without a session
    int maxUnsignedPerAddress = 256; ///< remote applications of one peer address without a session
    int64_t maxFileBytes = 4ll << 30; ///< bytes of file content of one call, all files together
    int64_t maxRegistrationBytes = 64ll << 10; ///< bytes of one registration of user class objects
    int maxUserApplications = 0;     ///< applications one user of a service holds sessions on; 0: half of maxApplications
    int maxApplicationsPerAddress = 0; ///< applications registered from one peer address; 0: half of maxApplications
    int maxUserCalls = 0;            ///< calls of one user of a service served at once; 0: half of the call workers
    int maxAddressCalls = 0;         ///< calls of one peer address served at once; 0: half of the call workers
    std::map<std::string, SvrServiceConfig> services; ///< one per named section, by service name
};

/// Reads the server configuration `config` (sections in ascending name order,
/// keys in file order, a later key overwriting an earlier one). Every number
/// is decimal and checked against its range. Unnamed section: SERVERPORT (0
/// to 65535; 0: any free port), APPLICATION_TIMEOUT_SEC, CONNECTION_TIMEOUT_SEC,
/// CALL_TIMEOUT_SEC, REQUEST_WINDOW_SEC, REQUEST_TIMEOUT_SEC and
/// HANDSHAKE_TIMEOUT_SEC (1 to 86400), MIN_REPLY_BYTES_PER_SEC (0 to 2^40;
/// 0: none),
/// LOGFILE, LOGLEVEL, USE_SSL ("yes" or "no" exactly), EXTLIBDIR,
/// SSL_CERTFILE, SSL_KEYFILE, LISTEN_ADDRESS, MAX_APPLICATIONS (0: none),
/// MAX_USER_APPLICATIONS and MAX_APPLICATIONS_PER_ADDRESS (each below
/// MAX_APPLICATIONS; half of it unless set), MAX_USER_CALLS and
/// MAX_ADDRESS_CALLS (each below the number of call workers; half of it
/// unless set),
/// and as numbers of at least 1 MAX_CONNECTIONS_PER_ADDRESS,
/// MAX_REQUEST_BYTES, SIGNIN_TIMEOUT_SEC, MAX_UNSIGNED_PER_ADDRESS,
/// MAX_FILE_BYTES and MAX_REGISTRATION_BYTES; DATAROOT, DBPASSWD_KEYFILE
/// and SSL_CAFILE are read by others and accepted, CLIENT_TIMEOUT_SEC
/// too, once checked as a number from 1 to 86400. A named section is a
/// service: DBTYPE, DBUSER, DBPASSWD (deciphered with the key of
/// DBPASSWD_KEYFILE), DBSTRING, and as numbers of at least 1 MAXCONNECTIONS
/// (the cap of pooled connections in use), MAXOWNCONNECTIONS (the cap of the
/// sessions' own connections, default 32), MAXUSEROWNCONNECTIONS (one user's
/// share of those, below MAXOWNCONNECTIONS; half of it unless set) and
/// MAXAPPSESSIONS (the cap of open sessions per application, default 16),
/// and DATADIR (accepted and ignored). Throws IException kind 0 "USE_SSL
/// unknown value: " and the value, kind 0 "<key> invalid value: " and the
/// value for a number that is none or out of its range (a share not below
/// its cap with the cap named after it), kind 0 "vkb_server.ini: unknown
/// server key: " and the key for any other key of the unnamed section, kind 0
/// "vkb_server.ini: unknown service key: " and the key for any other key of
/// a named section, and what deciphering a password throws.
DORNHALL_EXPORT SvrServerConfig readServerConfig(const CmConfigFile &config);

/// The server. Thread-safe: every operation may be called from any thread,
/// several at once. The registry of applications is guarded by its own
/// reader/writer lock; the services are built once by instance() and only
/// read afterwards. The framework core deletes the singleton through the
/// interface's virtual destructor; stopServer must have run before.
class DORNHALL_EXPORT SvrMain : public SvrInterface {
public:
    /// The current time, as the registry and the cleaner see it.
    using Clock = std::function<IDateTime()>;

    /// The singleton. The first call creates it with the configuration file
    /// `path` (empty: "vkb_server.ini" in this library's directory) and the
    /// start-up callback `callback` (not owned, may be null; asked for the
    /// first administrator password of an empty database). Later calls
    /// return it unchanged whatever the arguments. When the start fails, the
    /// half-built server is deleted, no singleton is left and the
    /// IException is thrown: configuration errors (see readServerConfig),
    /// failures of the configuration file, of a service database or of the
    /// schema, role and task loads, and a service data directory that
    /// another server holds (CmDirLock::isInUse tells it).
    static SvrMain *instance(const std::string &path, IStartupCallback *callback);
    /// The singleton, or null when there is none.
    static SvrMain *existingInstance();

    ~SvrMain() override;

    int serverPort() const { return m_config.serverPort; }
    bool useSSL() const { return m_config.useSSL; }
    int applicationTimeoutSec() const { return m_config.applicationTimeoutSec; }
    /// The name of the service whose start-up is under way while instance()
    /// opens the services (what a start-up callback may name to a person);
    /// empty otherwise.
    const std::string &openingService() const { return m_openingService; }
    /// The directory task libraries are loaded from, ending in '/'.
    const std::string &extLibDir() const { return m_extLibDir; }
    /// The server's own application (id "", local, never timing out), the
    /// application of every service context.
    FwApplication *ownApplication() const { return m_ownApplication; }

    /// The context of service `serviceName`. Throws IException kind 0
    /// "ServiceCtx not found: " and the name (logged at level 2) for an
    /// unknown name.
    IServiceCtx *getServiceCtxByServiceName(const std::string &serviceName) const;
    /// The service database of service `serviceName`; null for an unknown name.
    SvrServiceDb *serviceDb(const std::string &serviceName) const;
    /// The task scheduler of service `serviceName`; null for an unknown name.
    SvrTaskScheduler *taskScheduler(const std::string &serviceName) const;

    /// The identity check every operation runs first: the registered
    /// application of the presented one (by id for a local one, by identity
    /// digest with the presented request time for a remote one), with its
    /// last call stamped now. Throws IException kind 11 "ApplicationID not
    /// found" when there is none, and kind 11 "Request time stamp too old"
    /// for a remote request time more than the configured window before the
    /// newest one accepted for the application.
    IApplication *checkSvrApplication(IApplication *application);
    /// The check of a call's session before the rest of its arguments is
    /// read: the identity check (checkSvrApplication), then `session`,
    /// bound to that application, must be open in the task's service for
    /// it with its user still there, and the user must have a place among
    /// the calls in work: the call holds one of its user's MAX_USER_CALLS
    /// places until endCall. Throws what checkSvrApplication throws,
    /// IException kind 10 as SvrServiceDb::getSvrSession, and kind 0 "too
    /// many calls of the user in work: " and the share when the user has
    /// no place left.
    void checkSvrSession(IServerTask *task, const std::shared_ptr<FwSession> &session);
    /// The check of a call that carries no session record before the rest
    /// of its arguments is read: the identity check, then the application
    /// must hold an open session of the task's service (an administrator's
    /// with `administrator`). Throws what checkSvrApplication and
    /// SvrServiceDb::requireApplicationSession throw.
    void checkSignedIn(IServerTask *task, bool administrator);
    /// One run of the cleaner: forgets every remote application whose last
    /// call lies more than the time-out back, and every one that has not
    /// signed in for SIGNIN_TIMEOUT_SEC after its connect, with its sessions
    /// in every service. Errors are logged at level 2 and end the run.
    void cleanApplicationsTimedOut();
    /// Number of registered applications, the server's own included.
    size_t applicationCount() const;
    /// Replaces the clock of the registry (tests); an empty one restores the
    /// system clock. Call while no other thread uses the server.
    void setClock(Clock clock);

    /// The call of `task` ended: its place among its user's calls (see
    /// checkSvrSession) is free again. Nothing when it held none.
    void endCall(const IServerTask *task);

    void startApplicationCleaner();
    void stopApplicationCleaner();

    // --- The server interface --------------------------------------------------
    //
    // A call on a session from a client in this process fails with the peer
    // form of its failure (svrPeerForm), as a call over the wire does; the
    // whole failure goes to the log.

    void openSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session) override;
    void setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit) override;
    /// Registers the application (see the interface). A new remote one
    /// counts as not signed in until a session is opened for it: such
    /// applications are dropped SIGNIN_TIMEOUT_SEC after their connect (by
    /// the next connect or cleaner run), and a peer address (of the task's
    /// connection) holds at most MAX_UNSIGNED_PER_ADDRESS of them: one more
    /// makes the address's oldest one go; one address holds at most
    /// MAX_APPLICATIONS_PER_ADDRESS applications in all, one more is refused
    /// with kind 0 "Too many applications from " and the address. Once
    /// MAX_APPLICATIONS are registered,
    /// the oldest application not signed in makes room; when every one is
    /// signed in, a new one is refused with IException kind 0 "Too many
    /// connected applications".
    void connectApplication_i(IServerTask *task, IApplication *application) override;
    void disconnectApplication_i(IServerTask *task, IApplication *application) override;
    void readOtherApplications_i(IServerTask *task, IApplication *application,
                                 std::vector<IApplication *> &applications) override;
    void registerApplicationUserClassObjects_i(
        IServerTask *task, IApplication *application,
        const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects) override;
    void keepApplicationAlive_i(IServerTask *task, IApplication *application) override;
    std::shared_ptr<IServiceCtx> getServiceCtx_i(IServerTask *task, IApplication *application,
                                                 const std::string &serviceName) override;
    void readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                      std::shared_ptr<FwScopeV> scopes) override;
    void saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes,
                      FwScopeIdMap &idMap) override;
    void readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                    std::shared_ptr<FwScope> scope) override;
    /// The writes of saveNode_i, deleteNode_i and saveNodes_i take attached
    /// content from any path for an in-process caller, and only from the
    /// files received in the call when the task receives from a peer
    /// (IServerTaskPrivate::receivesFromPeer).
    void saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node) override;
    void deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                      std::shared_ptr<FwScope> scope) override;
    void readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                     std::shared_ptr<FwScopeV> scopes) override;
    void saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session,
                     std::shared_ptr<FwNodeV> nodes) override;
    void saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                      bool storeEntries) override;
    void saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    void saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    /// For a task that receives from a peer, the file info sends the stored
    /// file itself (SvrServiceDb::sendStoredFile; `directory` and `toMemory`
    /// are not used); else SvrServiceDb::transferFile.
    void transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwFileInfo> fileInfo,
                        const std::string &directory, bool toMemory) override;
    void readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries) override;
    /// Appends the names of the files of the task-library directory
    /// (extLibDir), each without a leading "lib" and without its extension;
    /// nothing when the directory does not exist.
    void readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries) override;
    IVariantEx invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session, const std::string &method,
                              const IVariantEx &argument) override;
    bool lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                      ILockType lockType) override;
    bool unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId) override;
    /// Starts the accept thread for remote clients unless it runs, and
    /// returns once its workers serve. Throws IException when the port
    /// cannot be listened on (no thread then).
    void startServer() override;
    /// Stops the accept thread and waits until the calls it queued were
    /// served; nothing when it does not run.
    void stopServer() override;
    /// The port the accept thread listens on; 0 when it does not run.
    int listeningPort() const;
    /// The running accept thread, for monitoring and tests; null when it
    /// does not run. Valid until stopServer.
    SvrAcceptHandler *acceptHandler() const;
    const SvrServerConfig &config() const { return m_config; }

private:
    SvrMain();
    void init(const std::string &path, IStartupCallback *callback);
    void openService(const std::string &name, const SvrServiceConfig &config);
    IDateTime now() const;
    /// The registered application of `application`; null when none. The
    /// caller holds m_applicationLock.
    FwApplication *findApplication(IApplication *application) const;
    /// checkSvrApplication's work; the caller holds m_applicationLock. With
    /// `judgeTime` false the request time is not judged (it was, when the
    /// request arrived).
    FwApplication *checkApplicationLocked(IApplication *application, bool judgeTime = true);
    /// The identity check of the task's application, then the service
    /// database of the task's service context. `session` (may be null), the
    /// session the call works on, is bound to the checked application: its
    /// application id becomes that application's, so that it finds only
    /// sessions that application opened, and opens sessions for it alone.
    SvrServiceDb *checkedServiceDb(IServerTask *task, FwSession *session);
    /// Ends the sessions of `applicationId` in every service, then deletes
    /// and unregisters it. The caller holds m_applicationLock for writing.
    void removeApplication(const std::string &applicationId);
    /// Removes the applications not signed in whose sign-in time is over.
    /// The caller holds m_applicationLock for writing.
    void removeUnsignedTimedOut();
    /// The registered application of `application` has opened a session:
    /// it no longer counts as not signed in.
    void markSignedIn(IApplication *application);

    /// A remote application registered that has not opened a session yet.
    struct UnsignedApplication {
        std::string address; // peer address it connected from; empty: not known
        IDateTime connectTS; // when it connected
    };

    IStartupCallback *m_startupCallback = nullptr; // not owned; may be null
    FwApplication *m_ownApplication = nullptr;     // owned by m_applications under ""
    mutable std::shared_mutex m_applicationLock;   // guards m_applications and their fields but lastCallTS
    std::map<std::string, std::unique_ptr<FwApplication>> m_applications; // by application id
    std::map<std::string, UnsignedApplication> m_unsigned; // ids of m_applications without a session yet; same lock
    std::map<std::string, std::string> m_addresses; // peer address of each remote application known by one; same lock
    SvrApplicationCleaner m_applicationCleaner;
    std::mutex m_callMutex;                            // guards the two below; taken alone
    std::map<std::string, int> m_userCalls;            // calls in work by "<service>/<user id>"; no zeros
    std::map<const IServerTask *, std::string> m_callUsers; // the key each call in work counts under
    // One per service, taken before its database opens and held until the
    // server ends: a second server process on the same data directory (a
    // second in-process client included) would keep its own object locks,
    // sequences and file locks and overwrite this one's work.
    std::map<std::string, std::unique_ptr<CmDirLock>> m_dataDirLocks;
    std::map<std::string, std::shared_ptr<FwServiceCtx>> m_serviceCtxs; // built by init, then read only
    std::map<std::string, std::unique_ptr<SvrServiceDb>> m_serviceDbs;  // one per entry of m_serviceCtxs
    std::map<std::string, std::unique_ptr<SvrTaskScheduler>> m_schedulers; // one per service, running
    SvrServerConfig m_config;
    std::string m_extLibDir; // ends in '/'
    std::string m_openingService; // set by init around each openService
    Clock m_clock;           // empty: IDateTime::now
    mutable std::mutex m_acceptMutex;                 // guards m_acceptHandler
    std::unique_ptr<SvrAcceptHandler> m_acceptHandler; // running between startServer and stopServer
};

extern "C" {
/// The library's entry: the server singleton for the configuration file
/// `configFile` (null or empty: the default file) and the start-up callback
/// `startupCallback` (may be null): SvrMain::instance, whose IException
/// reaches the caller (the framework core, built with the same compiler).
DORNHALL_EXPORT SvrInterface *svrInstance(const char *configFile, IStartupCallback *startupCallback);
}
