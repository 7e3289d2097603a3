/*
 * Takes in TCP connections, with or without TLS, on one accept thread and serves their requests on
 * a fixed set of worker threads. The accept thread polls the listening socket and all unfinished
 * openings, and moves each connection whose opening is done into a queue. A worker takes it from
 * there, handles one request and releases it. The queue, the counts per address and the counters
 * are shared under m_queueMutex. A place taken by admit is given back by release, which either
 * drop or the worker calls. At a stop, openings and requests get a limited grace, then empty queue
 * entries end the workers.
 */
#include "dornhall/server/svraccepthandler.h"

#include "dornhall/server/svrmain.h"

#include "tessary/runtime/iservertaskprivate.h"

#include "cmtcpsocket.h"
#include "iexception.h"
#include "ilogger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

// --- Workers -------------------------------------------------------------------------

SvrRemoteCallHandler::SvrRemoteCallHandler(SvrAcceptHandler *acceptHandler, SvrMain *main)
    : m_acceptHandler(acceptHandler),
      m_main(main),
      m_call(main, [main](const std::string &name) { return main->getServiceCtxByServiceName(name); })
{
    m_call.setIdentityCheck([main](IApplication *application) { main->checkSvrApplication(application); });
    m_call.setRequestLimit(static_cast<uint64_t>(main->config().maxRequestBytes));
    m_call.setRegistrationLimit(static_cast<uint64_t>(main->config().maxRegistrationBytes));
    // sessionProven comes after the check, so a check that throws leaves the short request timeout
    // in force.
    m_call.setSessionCheck([this, main](IServerTask *task, const std::shared_ptr<FwSession> &session) {
        main->checkSvrSession(task, session);
        sessionProven();
    });
    // A registration proves no session of its own: its request stays
    // within the opening time. An administrator's change may take longer.
    m_call.setSignedInCheck([this, main](IServerTask *task, bool administrator) {
        main->checkSignedIn(task, administrator);
        if (administrator)
            sessionProven();
    });
    m_call.setFileLimit(static_cast<uint64_t>(main->config().maxFileBytes));
    m_call.setReplyFloor(static_cast<uint64_t>(main->config().minReplyBytesPerSec),
                         std::chrono::seconds(main->config().connectionTimeoutSec));
}

// The thread uses members of this object, so it must have ended before they are destroyed.
SvrRemoteCallHandler::~SvrRemoteCallHandler()
{
    stop();
    join();
}

// Serves one connection per round and reuses the same task and call handler for all of them. An
// entry without a connection is the sign to end.
void SvrRemoteCallHandler::run()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        SvrAcceptHandler::Taken taken = m_acceptHandler->dequeue();
        if (!taken.connection)
            break;
        std::shared_ptr<CmTcpSocket> connection = std::move(taken.connection);
        CM_LOG(ILOG_DEBUG, "Start worker thread " << static_cast<long long>(threadId()));
        connection->setTimeout(m_acceptHandler->connectionTimeout());
        connection->setTotalTimeout(m_acceptHandler->callTimeout());
        // Until the peer proved its session, its request must come within
        // the time left of its opening, so that a peer that trickles the
        // start of a call holds the worker no longer than a silent one holds
        // a place in the accept thread.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(taken.openBy - Clock::now());
        // The time left may be zero or negative if the connection waited long in the queue, hence
        // the lower bound. With 3 s left and a request timeout of 10 s the peer gets 3 s; with the
        // time already over, 1 ms. std::clamp needs a request timeout of at least 1 ms.
        connection->setRequestTimeout(
            std::clamp(left, std::chrono::milliseconds(1), m_acceptHandler->requestTimeout()));
        // Lets sessionProven, called from within handleRequest, reach the connection in work.
        m_connection = connection.get();
        m_task.p()->reset();
        m_task.p()->setIStream(connection);
        handleRequest();
        m_task.p()->setIStream(nullptr);
        m_main->endCall(&m_task);
        m_connection = nullptr;
        // Must come while the local pointer still holds the connection: release takes it out of
        // m_inWork, and stop() calls into every connection it finds there.
        m_acceptHandler->release(*connection);
        CM_LOG(ILOG_DEBUG, "End worker thread " << static_cast<long long>(threadId()));
    }
    CM_LOG(ILOG_INFO, "Breaking worker thread " << static_cast<long long>(threadId()));
}

void SvrRemoteCallHandler::handleRequest()
{
    m_call.handle(&m_task);
}

// Replaces the rest of the opening time by the full request timeout. Outside a call m_connection
// is null and nothing happens.
void SvrRemoteCallHandler::sessionProven()
{
    if (m_connection)
        m_connection->setRequestTimeout(m_acceptHandler->requestTimeout());
}

// --- The accept thread -----------------------------------------------------------------

SvrAcceptHandler::SvrAcceptHandler(SvrMain *main)
    : m_main(main),
      m_timeout(std::chrono::seconds(main->config().connectionTimeoutSec)),
      m_callTimeout(std::chrono::seconds(main->config().callTimeoutSec)),
      m_requestTimeout(std::chrono::seconds(main->config().requestTimeoutSec)),
      m_openingTimeout(std::chrono::seconds(main->config().handshakeTimeoutSec)),
      m_maxPerAddress(main->config().maxConnectionsPerAddress),
      m_maxAddressCalls(main->config().maxAddressCalls),
      m_tls(main->useSSL())
{
    CmTcpSocket::startup(/*server=*/true, m_tls);
    try {
        std::shared_ptr<CmTcpSocket> socket = CmTcpSocket::Create(m_tls);
        const SvrServerConfig &config = main->config();
        if (m_tls && config.sslCertFile.empty())
            throw IException(IEX_INTERNAL, "src/dornhall/svraccepthandler", __LINE__, "SvrAcceptHandler",
                             "No server certificate configured for TLS");
        if (m_tls)
            socket->setTlsContext(CmTlsContext::server({config.sslCertFile, config.sslKeyFile, "", true}));
        socket->listen(config.serverPort, config.listenAddress);
        // The accept thread accepts only when poll saw a connection; one
        // that went again meanwhile must not block it.
        const int fd = socket->descriptor();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Lets other threads interrupt the poll. Being non-blocking, neither the write in wake nor
        // the loop that empties it can hang.
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            throw IException(IEX_INTERNAL, "src/dornhall/svraccepthandler", __LINE__, "SvrAcceptHandler",
                             std::string("eventfd: ") + std::strerror(errno));
        m_listenSocket = std::move(socket);
    } catch (const IException &e) {
        sysLog(ILOG_ERROR, e.formatAll());
        // The destructor does not run after a throwing constructor, so the startup above is undone
        // here.
        CmTcpSocket::cleanup(m_tls);
        throw;
    }
}

SvrAcceptHandler::~SvrAcceptHandler()
{
    CM_LOG(ILOG_DEBUG, "~SvrAcceptHandler()\n");
    // The order matters: the accept thread polls both the listening socket and m_wake, so they are
    // closed only after it has ended.
    stop();
    join();
    m_listenSocket.reset();
    if (m_wake >= 0)
        ::close(m_wake);
    CmTcpSocket::cleanup(m_tls);
}

int SvrAcceptHandler::port() const
{
    return m_listenSocket->localPort();
}

// The socket has been listening since the constructor, so early clients wait in the backlog while
// the workers start. After acceptLoop returns, the same thread winds everything down.
void SvrAcceptHandler::run()
{
    std::printf("Server Ready...\n");
    std::fflush(stdout);
    CM_LOG(ILOG_INFO, "Server ready...");
    for (int i = 0; i < WORKER_COUNT; ++i) {
        m_workers.push_back(std::make_unique<SvrRemoteCallHandler>(this, m_main));
        m_workers.back()->start();
    }
    m_main->startApplicationCleaner();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_ready = true;
    }
    m_readyChanged.notify_all();

    acceptLoop();

    CM_LOG(ILOG_INFO, "stopApplicationCleaner");
    m_main->stopApplicationCleaner();
    CM_LOG(ILOG_INFO, "Stop worker threads");
    // One empty entry per worker, since each ends after taking one. They stand behind the waiting
    // connections. One passed over because its address is at the limit is not lost: a worker busy
    // with that address finds it ahead of the empty entries once it has released its call.
    for (int i = 0; i < WORKER_COUNT; ++i)
        enqueue(Taken{});
    for (auto &worker : m_workers)
        worker->join();
    m_workers.clear();
}

// Each round decides whether to accept, drops what is overdue, polls, advances the openings and
// accepts at most one connection. The opening list belongs to this thread alone and needs no lock;
// m_opening is its size copied for counters().
void SvrAcceptHandler::acceptLoop()
{
    using Clock = std::chrono::steady_clock;
    std::vector<Opening> opening; // oldest first
    std::vector<pollfd> polled;
    for (;;) {
        // Read once, so that the whole round works with one answer even if a stop comes in
        // between.
        const bool stopping = m_stopping.load();
        Clock::time_point stopBy = Clock::time_point::max();
        bool accepting = !stopping;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (stopping)
                stopBy = m_stopDeadline;
            // Every place held by an opened connection: the next connection
            // waits in the system's backlog until a worker takes one.
            if (accepting && opening.empty() && m_queue.size() >= WAITING_LIMIT) {
                if (!m_acceptHeld)
                    ++m_heldBack;
                m_acceptHeld = true;
                accepting = false;
            } else {
                m_acceptHeld = false;
            }
        }
        // Openings whose time is over go, at a stop after the grace.
        const Clock::time_point now = Clock::now();
        std::erase_if(opening, [&](Opening &entry) {
            // Without a stop, stopBy is the largest time point and only the opening's own limit
            // counts.
            if (entry.openBy > now && stopBy > now)
                return false;
            drop(std::move(entry.connection));
            return true;
        });
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_opening = opening.size();
        }
        // Openings that finish within the grace are still queued and served before the loop ends.
        if (stopping && opening.empty())
            return;

        polled.clear();
        polled.push_back({m_wake, POLLIN, 0});
        if (accepting)
            polled.push_back({m_listenSocket->descriptor(), POLLIN, 0});
        // The openings start at index 1 or 2, depending on whether the listening socket is polled.
        // Entry first + i belongs to opening[i], so the list must not change its order before the
        // steps are done.
        const size_t first = polled.size();
        Clock::time_point until = stopBy;
        for (const Opening &entry : opening) {
            polled.push_back({entry.connection->descriptor(), entry.events, 0});
            until = std::min(until, entry.openBy);
        }
        // -1 waits without limit. Otherwise the time is rounded up, so that 2.3 ms becomes 3 and
        // the loop does not spin just before a deadline; a passed deadline gives 0, and a minute
        // is the longest wait.
        int timeout = -1;
        if (until != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 0, 60000));
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            CM_LOG(ILOG_ERROR, "poll of the accept thread failed: " << std::strerror(errno));
            // Keeps a lasting failure from turning into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (polled[0].revents) {
            uint64_t count;
            while (::read(m_wake, &count, sizeof count) > 0) {
            }
        }
        // A step may queue or drop its connection: the opening list is
        // compacted after all steps, in its order.
        for (size_t i = 0; i < opening.size(); ++i)
            if (polled[first + i].revents && step(opening[i]))
                opening[i].connection.reset();
        std::erase_if(opening, [](const Opening &entry) { return !entry.connection; });
        // Comes last, because a new opening has no entry in polled. Further waiting connections
        // are reported again by the next poll.
        if (accepting && polled[1].revents)
            acceptOne(opening);
    }
}

void SvrAcceptHandler::acceptOne(std::vector<Opening> &opening)
{
    std::unique_ptr<CmTcpSocket> connection;
    try {
        connection = m_listenSocket->accept();
    } catch (const IException &) {
        return; // gone before it was taken, or the stop shut the socket
    }
    // Closed without a word: the address has its share of the server.
    if (!admit(*connection)) {
        // Closed directly and not through drop: admit took no place for it, so release must not
        // give one back.
        connection->close();
        return;
    }
    size_t queued;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ++m_accepted;
        // The lock is left before the value is used. Meanwhile workers can only shorten the queue,
        // so the test below may be too strict but does not exceed the limit.
        queued = m_queue.size();
    }
    // Every place taken: the oldest opening makes room, so that a flood of
    // silent peers cannot keep a new client out.
    if (!opening.empty() && opening.size() + queued >= WAITING_LIMIT) {
        drop(std::move(opening.front().connection));
        opening.erase(opening.begin());
    }
    opening.push_back(Opening{std::move(connection), std::chrono::steady_clock::now() + m_openingTimeout, POLLIN});
    // Tried at once, since an opening may need no further data from the peer; then it is queued
    // without another poll.
    if (step(opening.back()))
        opening.pop_back();
}

// Returns true when the entry has given up its connection, queued or dropped, and the caller must
// remove it. On false, events holds what the next poll has to wait for.
bool SvrAcceptHandler::step(Opening &entry)
{
    switch (entry.connection->openStep()) {
    case CmTcpSocket::Opening::Done:
        // The deadline goes along, so the worker measures the request against the same opening
        // time.
        enqueue(Taken{std::move(entry.connection), entry.openBy});
        return true;
    case CmTcpSocket::Opening::WantRead:
        entry.events = POLLIN;
        return false;
    case CmTcpSocket::Opening::WantWrite:
        entry.events = POLLOUT;
        return false;
    case CmTcpSocket::Opening::Failed:
        break;
    }
    drop(std::move(entry.connection));
    return true;
}

// For connections that no worker has taken: release then lowers only the count of open connections
// of the address.
void SvrAcceptHandler::drop(std::unique_ptr<CmTcpSocket> connection)
{
    // Counted before the close, so that a peer that sees its connection
    // closed never finds the count behind.
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ++m_dropped;
    }
    connection->close();
    release(*connection);
}

// Returns at once if the server is already ready, as the condition is tested before waiting. Until
// run() gets that far, the caller blocks.
void SvrAcceptHandler::waitUntilReady()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_readyChanged.wait(lock, [this] { return m_ready; });
}

void SvrAcceptHandler::stop()
{
    {
        // Requests not delivered within the grace are given up, so that
        // idle or trickling peers cannot hold the stop; queued connections
        // that did send their request are still served.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // stop() may run more than once, for instance again from the destructor. Only the first
        // call sets the deadline, so later ones do not extend the grace.
        if (!m_stopping.load())
            m_stopDeadline = std::chrono::steady_clock::now() + STOP_GRACE;
        for (const Taken &queued : m_queue)
            if (queued.connection)
                queued.connection->limitRequest(m_stopDeadline);
        for (CmTcpSocket *connection : m_inWork)
            connection->limitRequest(m_stopDeadline);
        // Raised under the same lock that guards the queue: a connection was either queued and
        // limited above, or enqueue sees the flag and limits it there.
        if (!m_stopping.exchange(true))
            CM_LOG(ILOG_INFO, "Stop accept handler");
    }
    // New connections are refused by the system from here on; the socket is
    // closed by the destructor, after the accept thread has ended.
    if (m_listenSocket)
        m_listenSocket->shutdown();
    wake();
    IThread::stop();
}

void SvrAcceptHandler::wake()
{
    if (m_wake < 0)
        return;
    const uint64_t one = 1;
    // The result may be ignored: the write would block only with the counter full, and then a
    // wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void SvrAcceptHandler::enqueue(Taken taken)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (taken.connection && m_stopping.load())
            taken.connection->limitRequest(m_stopDeadline);
        m_queue.push_back(std::move(taken));
    }
    // One worker is enough for one entry. If its address is at the limit, the worker waits on, and
    // release wakes the workers later.
    m_notEmpty.notify_one();
}

// Takes the first entry that may be worked on, not simply the front. With at most two calls per
// address, two calls of A in work and A, A, B queued, B is taken and both A entries keep their
// places.
SvrAcceptHandler::Taken SvrAcceptHandler::dequeue()
{
    bool wakeAccept;
    Taken taken;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        auto next = m_queue.end();
        m_notEmpty.wait(lock, [&] {
            next = std::find_if(m_queue.begin(), m_queue.end(), [this](const Taken &queued) {
                if (!queued.connection)
                    return true;
                auto work = m_workPerAddress.find(queued.connection->peerAddress());
                return work == m_workPerAddress.end() || work->second < m_maxAddressCalls;
            });
            return next != m_queue.end();
        });
        taken = std::move(*next);
        m_queue.erase(next);
        if (taken.connection) {
            // Done in the same locked section as the removal, so stop() finds the connection
            // either in the queue or in m_inWork. An empty address is not counted and so has no
            // limit.
            m_inWork.insert(taken.connection.get());
            if (!taken.connection->peerAddress().empty())
                ++m_workPerAddress[taken.connection->peerAddress()];
        }
        wakeAccept = m_acceptHeld;
    }
    // The accept thread paused on a full queue and its poll does not watch the listening socket,
    // so without this it would not notice the free place.
    if (wakeAccept)
        wake();
    return taken;
}

// Takes a place for the address, to be given back by one release. Connections without a known
// address pass uncounted.
bool SvrAcceptHandler::admit(const CmTcpSocket &connection)
{
    const std::string &address = connection.peerAddress();
    if (address.empty())
        return true;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    int &count = m_perAddress[address];
    if (count >= m_maxPerAddress) {
        // The lookup has just created the entry. With a limit of 0 it would stay behind for each
        // refused address.
        if (count == 0)
            m_perAddress.erase(address);
        ++m_refused;
        return false;
    }
    ++count;
    return true;
}

// Ends the accounting of an admitted connection. Whether it was in m_inWork tells if a worker had
// it, and only then is the call count of the address lowered. Entries that reach zero are erased,
// so the maps keep only addresses in use.
void SvrAcceptHandler::release(CmTcpSocket &connection)
{
    bool worked = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        worked = m_inWork.erase(&connection) > 0;
        const auto lessOf = [&](std::map<std::string, int> &counts) {
            auto it = counts.find(connection.peerAddress());
            if (it != counts.end() && --it->second <= 0)
                counts.erase(it);
        };
        lessOf(m_perAddress);
        if (worked)
            lessOf(m_workPerAddress);
    }
    // A connection of that address may be taken now.
    if (worked)
        m_notEmpty.notify_all();
}

// One lock covers all values, so they fit together; the number of openings is that of the accept
// loop's latest round. Empty entries that end the workers are not counted as queued.
SvrAcceptHandler::Counters SvrAcceptHandler::counters() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    Counters result;
    result.accepted = m_accepted;
    result.opening = m_opening;
    result.queued = std::count_if(m_queue.begin(), m_queue.end(), [](const Taken &t) { return t.connection != nullptr; });
    result.heldBack = m_heldBack;
    result.refused = m_refused;
    result.dropped = m_dropped;
    return result;
}
