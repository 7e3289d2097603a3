#include "dornhall/server/svraccepthandler.h"

#include "dornhall/server/svrmain.h"

#include "tessary/runtime/iservertaskprivate.h"

#include "cmtcpsocket.h"
#include "iexception.h"
#include "ilogger.h"

#include <cstdio>

// --- Workers -------------------------------------------------------------------------

SvrRemoteCallHandler::SvrRemoteCallHandler(SvrAcceptHandler *acceptHandler, SvrMain *main)
    : m_acceptHandler(acceptHandler),
      m_call(main, [main](const std::string &name) { return main->getServiceCtxByServiceName(name); })
{
    m_call.setIdentityCheck([main](IApplication *application) { main->checkSvrApplication(application); });
    m_call.setRequestLimit(static_cast<uint64_t>(main->config().maxRequestBytes));
    m_call.setRegistrationLimit(static_cast<uint64_t>(main->config().maxRegistrationBytes));
    m_call.setSessionCheck(
        [main](IServerTask *task, const std::shared_ptr<FwSession> &session) { main->checkSvrSession(task, session); });
    m_call.setSignedInCheck([main](IServerTask *task, bool administrator) { main->checkSignedIn(task, administrator); });
    m_call.setFileLimit(static_cast<uint64_t>(main->config().maxFileBytes));
    m_call.setReplyFloor(static_cast<uint64_t>(main->config().minReplyBytesPerSec),
                         std::chrono::seconds(main->config().connectionTimeoutSec));
}

SvrRemoteCallHandler::~SvrRemoteCallHandler()
{
    stop();
    join();
}

void SvrRemoteCallHandler::run()
{
    for (;;) {
        std::shared_ptr<CmTcpSocket> connection = m_acceptHandler->dequeue();
        if (!connection)
            break;
        CM_LOG(ILOG_DEBUG, "Start worker thread " << static_cast<long long>(threadId()));
        connection->setTimeout(m_acceptHandler->connectionTimeout());
        connection->setTotalTimeout(m_acceptHandler->callTimeout());
        connection->setRequestTimeout(m_acceptHandler->requestTimeout());
        m_task.p()->reset();
        m_task.p()->setIStream(connection);
        handleRequest();
        m_task.p()->setIStream(nullptr);
        m_acceptHandler->release(*connection);
        CM_LOG(ILOG_DEBUG, "End worker thread " << static_cast<long long>(threadId()));
    }
    CM_LOG(ILOG_INFO, "Breaking worker thread " << static_cast<long long>(threadId()));
}

void SvrRemoteCallHandler::handleRequest()
{
    m_call.handle(&m_task);
}

// --- The accept thread -----------------------------------------------------------------

SvrAcceptHandler::SvrAcceptHandler(SvrMain *main)
    : m_main(main),
      m_timeout(std::chrono::seconds(main->config().connectionTimeoutSec)),
      m_callTimeout(std::chrono::seconds(main->config().callTimeoutSec)),
      m_requestTimeout(std::chrono::seconds(main->config().requestTimeoutSec)),
      m_maxPerAddress(main->config().maxConnectionsPerAddress),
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
        m_listenSocket = std::move(socket);
    } catch (const IException &e) {
        sysLog(ILOG_ERROR, e.formatAll());
        CmTcpSocket::cleanup(m_tls);
        throw;
    }
}

SvrAcceptHandler::~SvrAcceptHandler()
{
    CM_LOG(ILOG_DEBUG, "~SvrAcceptHandler()\n");
    stop();
    join();
    m_listenSocket.reset();
    CmTcpSocket::cleanup(m_tls);
}

int SvrAcceptHandler::port() const
{
    return m_listenSocket->localPort();
}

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

    for (;;) {
        std::unique_ptr<CmTcpSocket> connection;
        try {
            connection = m_listenSocket->accept();
        } catch (const IException &) {
            if (m_stopping.load())
                break;
            continue;
        }
        if (m_stopping.load()) {
            CM_LOG(ILOG_INFO, "Break accept");
            break;
        }
        // Closed without a word: the address has its share of the server.
        if (!admit(*connection)) {
            connection->close();
            continue;
        }
        enqueue(std::move(connection));
    }

    CM_LOG(ILOG_INFO, "stopApplicationCleaner");
    m_main->stopApplicationCleaner();
    CM_LOG(ILOG_INFO, "Stop worker threads");
    for (int i = 0; i < WORKER_COUNT; ++i)
        enqueue(nullptr);
    for (auto &worker : m_workers)
        worker->join();
    m_workers.clear();
}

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
        if (!m_stopping.load())
            m_stopDeadline = std::chrono::steady_clock::now() + STOP_GRACE;
        for (const auto &connection : m_queue)
            if (connection)
                connection->limitRequest(m_stopDeadline);
        for (CmTcpSocket *connection : m_inWork)
            connection->limitRequest(m_stopDeadline);
        if (!m_stopping.exchange(true))
            CM_LOG(ILOG_INFO, "Stop accept handler");
    }
    // Breaks a blocked accept; the socket is closed by the destructor, after
    // the accept thread has ended.
    if (m_listenSocket)
        m_listenSocket->shutdown();
    IThread::stop();
}

void SvrAcceptHandler::enqueue(std::unique_ptr<CmTcpSocket> connection)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (connection)
        ++m_accepted;
    if (m_queue.size() >= QUEUE_LIMIT)
        ++m_heldBack;
    m_notFull.wait(lock, [this] { return m_queue.size() < QUEUE_LIMIT; });
    m_queue.push_back(std::move(connection));
    m_notEmpty.notify_one();
}

std::unique_ptr<CmTcpSocket> SvrAcceptHandler::dequeue()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_notEmpty.wait(lock, [this] { return !m_queue.empty(); });
    std::unique_ptr<CmTcpSocket> connection = std::move(m_queue.front());
    m_queue.pop_front();
    m_notFull.notify_one();
    if (connection) {
        m_inWork.insert(connection.get());
        if (m_stopping.load())
            connection->limitRequest(m_stopDeadline);
    }
    return connection;
}

bool SvrAcceptHandler::admit(const CmTcpSocket &connection)
{
    const std::string &address = connection.peerAddress();
    if (address.empty())
        return true;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    int &count = m_perAddress[address];
    if (count >= m_maxPerAddress) {
        if (count == 0)
            m_perAddress.erase(address);
        ++m_refused;
        return false;
    }
    ++count;
    return true;
}

void SvrAcceptHandler::release(CmTcpSocket &connection)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_inWork.erase(&connection);
    auto it = m_perAddress.find(connection.peerAddress());
    if (it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
}

SvrAcceptHandler::Counters SvrAcceptHandler::counters() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    Counters result;
    result.accepted = m_accepted;
    result.queued = m_queue.size();
    result.heldBack = m_heldBack;
    result.refused = m_refused;
    return result;
}
