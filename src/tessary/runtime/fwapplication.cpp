/*
 * Represents one application's connection to a server, in this process or on a host, with its
 * sessions, service contexts and class objects by service name. Create chooses the server
 * interface, through which the keep-alive thread later calls the server when no other call was
 * made for a while. If that call fails with an IException, the thread marks the application
 * disconnected, closes its sessions and ends. The session list has its own mutex because that
 * thread and others share it. serialize and deserialize carry the connection's record and must
 * keep the same field order.
 */
#include "tessary/runtime/fwapplication.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"

#include "cmhash.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const char *const SOURCE = "src/tessary/fwapplication";

// Fetches the request's stream or throws; a null task counts as having none. The caller passes its
// own line and function so that the exception names the caller and not this helper.
std::shared_ptr<IIStream> streamOf(IServerTask *task, int line, const char *function)
{
    std::shared_ptr<IIStream> stream = task ? task->p()->istream() : nullptr;
    if (!stream)
        throw IException(IEX_INTERNAL, SOURCE, line, function, "Request has no stream");
    return stream;
}

// The format must take exactly one int. Text beyond 127 characters is cut off by snprintf.
std::string formatted(const char *format, int value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// ---- IApplication ----------------------------------------------------------------

IApplication::~IApplication() = default;

std::shared_ptr<IApplication> IApplication::Create(const std::string &hostname, int port)
{
    return FwApplication::Create(hostname, port);
}

// Startup and cleanup act on the one FwMain instance, so they concern the whole process and not a
// single application.
void IApplication::startup(const std::string &configFile, IStartupCallback *startupCallback)
{
    FwMain::instance().startup(configFile, startupCallback);
}

void IApplication::cleanup()
{
    FwMain::instance().cleanup();
}

// ---- FwApplication ---------------------------------------------------------------

FwApplication::FwApplication(const std::string &applicationID, const std::string &hostname, int port)
    : m_applicationID(applicationID),
      m_hostname(hostname),
      m_port(port),
      m_connectTS(IDateTime::now()),
      m_keepAlive(this),
      m_lastCallMsec(IDateTime::now().msec())
{
}

// The atomics are copied by value through load(), since they cannot be copied themselves. The
// keep-alive object is built for the copy and never taken from the other application, whose
// pointer it holds. Sessions and service contexts are not taken over.
FwApplication::FwApplication(const FwApplication &other)
    : IApplication(),
      std::enable_shared_from_this<FwApplication>(),
      m_applicationID(other.m_applicationID),
      m_hostname(other.m_hostname),
      m_port(other.m_port),
      m_connectTS(other.m_connectTS),
      m_connected(other.m_connected.load()),
      m_applicationTimeoutSec(other.m_applicationTimeoutSec),
      m_remoteSystemSchemaVersion(other.m_remoteSystemSchemaVersion),
      m_remoteObjectSchemaVersion(other.m_remoteObjectSchemaVersion),
      m_keepAlive(this),
      m_remote(other.m_remote),
      m_lastCallMsec(other.m_lastCallMsec.load())
{
    // Class objects are cloned, so the copy does not share these nodes with the original.
    for (const auto &[service, object] : other.m_userClassObjects)
        m_userClassObjects[service] = std::static_pointer_cast<FwClassObject>(object->clone(nullptr));
}

FwApplication::~FwApplication()
{
    // The thread reaches this object through a plain pointer, so it must have ended before the
    // members are destroyed.
    stopKeepAliveThread();
}

std::shared_ptr<FwApplication> FwApplication::Create(const std::string &hostname, int port)
{
    auto application = std::make_shared<FwApplication>(std::string(), hostname, port);
    // An empty host name selects the in-process server interface, any other the out-of-process
    // one.
    const bool remote = !hostname.empty();
    FwMain &main = FwMain::instance();
    application->setSvrInterface(remote ? main.svrInterfaceOutProc() : main.svrInterfaceInProc());
    application->setIsRemote(remote);
    return application;
}

void FwApplication::addUserClassObjectByService(const std::string &serviceName,
                                                const std::shared_ptr<IClassObject> &classObject)
{
    // The first class object registered for a service stays; later ones are ignored, unlike
    // addServiceCtx, which replaces. An object whose node is not an FwClassObject is not stored
    // either.
    if (!classObject || m_userClassObjects.count(serviceName))
        return;
    auto node = std::dynamic_pointer_cast<FwClassObject>(classObject->getNode$());
    if (node)
        m_userClassObjects.emplace(serviceName, std::move(node));
}

std::shared_ptr<FwNode> FwApplication::userClassObjectByService(const std::string &serviceName) const
{
    auto it = m_userClassObjects.find(serviceName);
    return it == m_userClassObjects.end() ? nullptr : it->second;
}

// ---- Sessions --------------------------------------------------------------------

void FwApplication::addSession(const std::shared_ptr<FwSession> &session)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end())
        m_sessions.push_back(session);
}

void FwApplication::removeSession(const std::shared_ptr<FwSession> &session)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
    if (it != m_sessions.end())
        m_sessions.erase(it);
}

void FwApplication::clearSessions()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_sessions.clear();
}

// Tracks the newest time stamp seen and refuses those more than windowMs older. With a newest of
// 10000 and a window of 3000, 7000 is accepted and leaves the newest alone, 6999 is refused, and
// 12000 is accepted and becomes the newest. windowMs must not be negative, as the cast would turn
// it into a huge window.
bool FwApplication::acceptRequestTime(int64_t ts, int64_t windowMs)
{
    int64_t newest = m_hashTS.load();
    for (;;) {
        // Unsigned difference: a peer's time stamps may lie anywhere.
        if (ts < newest && static_cast<uint64_t>(newest) - static_cast<uint64_t>(ts) > static_cast<uint64_t>(windowMs))
            return false;
        // When another thread has changed the value, or the weak exchange fails without cause,
        // newest is reloaded and the loop tests the window again. The stored time therefore never
        // moves backwards here.
        if (ts <= newest || m_hashTS.compare_exchange_weak(newest, ts))
            return true;
    }
}

// Closed sessions stay in the list; only removeSession and clearSessions take them out. The
// setters run under the session mutex, which is not recursive, so they must not call back into
// this application's session methods.
void FwApplication::closeSessions()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (const std::shared_ptr<FwSession> &session : m_sessions) {
        session->setIsOpen(false);
        session->setSessionId(0);
    }
}

// Returns a copy, so callers can walk the sessions without the mutex while others are added or
// removed.
std::vector<std::shared_ptr<FwSession>> FwApplication::sessions() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_sessions;
}

// ---- Service contexts ------------------------------------------------------------

void FwApplication::addServiceCtx(const std::string &name, const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    m_serviceCtxs[name] = serviceCtx;
}

std::shared_ptr<IServiceCtx> FwApplication::serviceCtxByName(const std::string &name) const
{
    auto it = m_serviceCtxs.find(name);
    return it == m_serviceCtxs.end() ? nullptr : it->second;
}

void FwApplication::clearServiceCtxMap()
{
    m_serviceCtxs.clear();
}

// ---- Keep-alive ------------------------------------------------------------------

void FwApplication::startKeepAliveThread()
{
    // A running thread is restarted, so that it takes the current time-out;
    // start() joins a thread that has ended by itself.
    m_keepAlive.stop();
    // The old run must be over before start(), because both runs would use the same keep-alive
    // object.
    m_keepAlive.join();
    m_keepAlive.start();
}

void FwApplication::stopKeepAliveThread()
{
    m_keepAlive.stop();
    m_keepAlive.join();
}

// ---- Record ----------------------------------------------------------------------

std::string FwApplication::identityDigest(const std::string &applicationID, int64_t ts)
{
    std::shared_ptr<IByteBuffer> buffer = IByteBuffer::Create();
    buffer->append(applicationID.data(), applicationID.size());
    uint8_t bytes[8];
    // Lowest byte first by shifting, so the digest is the same on machines of either byte order: a
    // ts of 258 gives the bytes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(ts) >> (8 * i));
    buffer->append(bytes, sizeof bytes);
    return hash_sha256(buffer)->toHex();
}

void FwApplication::serialize(IServerTask *task, bool digest) const
{
    const std::shared_ptr<IIStream> stream = streamOf(task, __LINE__, "FwApplication::serialize");
    // Taken once, because the same value goes into the digest and into the last field; a reader
    // needs exactly that time to compute the digest again from an id it knows.
    const int64_t now = IDateTime::now().msec();

    // An empty id is written as it is, so a reader can still tell that there is none.
    const bool hide = digest && !m_applicationID.empty();
    IVariant(hide ? identityDigest(m_applicationID, now) : m_applicationID).serialize(stream);
    IVariant(m_connectTS).serialize(stream);
    IVariant(m_applicationTimeoutSec).serialize(stream);
    IVariant(m_connected.load()).serialize(stream);
    IVariant(m_remote).serialize(stream);
    // The sender's local versions are what the reader stores as the remote ones.
    IVariant(localSystemSchemaVersion()).serialize(stream);
    IVariant(localObjectSchemaVersion()).serialize(stream);
    IVariant(now).serialize(stream);
}

FwApplication *FwApplication::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = streamOf(task, __LINE__, "FwApplication::deserialize");

    auto application = std::make_unique<FwApplication>(std::string(), std::string(), 0);
    // One statement for each field, as the stream must be read in the order of serialize. Reading
    // within one argument list would leave that order open. The id may be a digest, depending on
    // how the record was written.
    application->setApplicationID(IVariant::deserialize(stream).toString());
    application->setConnectTS(IVariant::deserialize(stream).toDateTime());
    application->setApplicationTimeoutSec(IVariant::deserialize(stream).toInt());
    application->setIsConnected(IVariant::deserialize(stream).toBool());
    application->setIsRemote(IVariant::deserialize(stream).toBool());
    application->setRemoteSystemSchemaVersion(IVariant::deserialize(stream).toInt());
    application->setRemoteObjectSchemaVersion(IVariant::deserialize(stream).toInt());
    application->setHashTS(IVariant::deserialize(stream).toInt64());
    return application.release();
}

// ---- FwApplicationKeepAlive ------------------------------------------------------

FwApplicationKeepAlive::FwApplicationKeepAlive(FwApplication *application)
    : m_application(application),
      m_clock(&IDateTime::now)
{
}

FwApplicationKeepAlive::~FwApplicationKeepAlive()
{
    // Ended here, while m_application and m_clock still exist, since run() uses both.
    stop();
    join();
}

// Half the time-out, rounded down: 60 gives 30, 3 gives 1. Two periods thus fit into the time-out,
// which run() relies on.
int FwApplicationKeepAlive::periodSec(int timeoutSec)
{
    // Below a 2 s time-out half of it would be 0 and the thread would call
    // the server without pause.
    return std::max(1, timeoutSec / 2);
}

// To be called before the thread starts, because run() reads m_clock without a lock.
void FwApplicationKeepAlive::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void FwApplicationKeepAlive::run()
{
    // Read once for the whole run; a changed time-out takes effect only after startKeepAliveThread
    // has been called again.
    const int period = periodSec(m_application->applicationTimeoutSec());
    sysLog(ILOG_DEBUG, formatted("Start waiting in FwApplicationKeepAlive for %d seconds", period));

    while (wait_for(std::chrono::seconds(period))) {
        const IDateTime lastCall = m_application->lastCallTS();
        const IDateTime minTimestamp = IDateTime::fromMsec(m_clock().msec() - int64_t(period) * 1000);
        CM_LOG(ILOG_DEBUG, "last_ts: " << lastCall.toString() << ", min_timestamp: " << minTimestamp.toString());
        // A call within the last period makes this one needless. With a period of 30, a call at
        // second 1 is recent enough at second 30 (1 > 0) but not at second 60 (1 < 30), so the
        // server is called after 59 quiet seconds, still within a time-out of 60.
        if (lastCall > minTimestamp)
            continue;
        try {
            sysLog(ILOG_DEBUG, "keepApplicationAlive()");
            IServerTask task;
            task.p()->setApplication(m_application);
            m_application->svrInterface()->keepApplicationAlive_i(&task, m_application);
            sysLog(ILOG_DEBUG, "End keepApplicationAlive()");
        } catch (const IException &e) {
            // The flag is cleared before the sessions are closed, so a thread that finds a session
            // closed by this failure also finds the application disconnected.
            m_application->setIsConnected(false);
            sysLog(ILOG_DEBUG, "FwApplicationKeepAlive::run() Exception, closeSessions()");
            m_application->closeSessions();
            CM_LOG(ILOG_DEBUG, "keepApplicationAlive_i {}" << e.formatAll());
            // There is no retry: the thread ends, and keep-alive calls resume only after
            // startKeepAliveThread.
            return;
        }
    }
}
