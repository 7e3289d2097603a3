// The accept thread of a real server on loopback (plain TCP, no services):
// silent peers that wait in their opening while opened calls queue for the
// workers, the end of the opening time, a stop while connections wait and
// every worker is busy, and the time limit of a whole call against a peer
// that trickles its request.
#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrmain.h"
#include "dornhall/server/svrremotecall.h"

#include "support/testsupport.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmtcpsocket.h"
#include "iexception.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using vktest::thrown;
using namespace std::chrono;

namespace {

/// Threads of this process.
size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class AcceptHandlerTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (auto &peer : peers)
            peer->close();
        if (main)
            main->stopServer();
        delete SvrMain::existingInstance();
    }

    /// Creates the server and starts its accept thread: plain TCP on
    /// 127.0.0.1, a single wait for a peer limited to 20 s and all waits of
    /// one call to `callTimeoutSec`, and the keys `rest`; the peers of these
    /// tests, all from 127.0.0.1, may take every place.
    void start(int callTimeoutSec, const std::string &rest = std::string())
    {
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                "USE_SSL = no\nCONNECTION_TIMEOUT_SEC = 20\nCALL_TIMEOUT_SEC = " +
                                std::to_string(callTimeoutSec) + "\nMAX_CONNECTIONS_PER_ADDRESS = 1000\n" + rest;
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), nullptr);
        // ThreadSanitizer's runtime adds a thread of its own when the
        // process makes its first one; it must not count as the server's.
        std::thread([] {}).join();
        threadsBeforeStart = threadCount();
        main->startServer();
        port = main->listeningPort();
        ASSERT_GT(port, 0);
    }

    SvrAcceptHandler::Counters counters() const { return main->acceptHandler()->counters(); }

    /// Waits (at most 30 s) until `done` holds; false when it never did.
    static bool waitUntil(const std::function<bool()> &done)
    {
        const steady_clock::time_point deadline = steady_clock::now() + seconds(30);
        while (!done()) {
            if (steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }

    /// A new connection from `from` to the server that sends nothing (kept
    /// in `peers`).
    std::shared_ptr<CmTcpSocket> silentPeer(const std::string &from = "127.0.0.1")
    {
        auto socket = CmTcpSocket::Create(false);
        socket->setLocalAddress(from);
        socket->connect("127.0.0.1", port);
        peers.push_back(socket);
        return socket;
    }

    /// A new connection that has sent the first byte of a call and then
    /// nothing (kept in `peers`): it holds a worker. They come by turns from
    /// two addresses, each of which may hold half of the workers.
    std::shared_ptr<CmTcpSocket> stalledPeer()
    {
        std::shared_ptr<CmTcpSocket> socket = silentPeer(peers.size() % 2 ? "127.0.0.2" : "127.0.0.3");
        const char kind = IV_INT;
        socket->write(&kind, 1);
        socket->flushData();
        return socket;
    }

    /// A new connection that has sent a whole keep-alive call of an
    /// application the server does not know (kept in `peers`).
    std::shared_ptr<CmTcpSocket> callingPeer()
    {
        std::shared_ptr<CmTcpSocket> socket = silentPeer();
        IServerTask task;
        task.p()->setIStream(socket);
        IVariant(int(SVR_CALL_KEEP_APPLICATION_ALIVE)).serialize(socket);
        FwApplication("", "", 0).serialize(&task, false);
        socket->flushData();
        task.p()->setIStream(nullptr);
        return socket;
    }

    /// The error text of the reply on `socket`, which is closed then.
    static std::string errorReply(const std::shared_ptr<CmTcpSocket> &socket)
    {
        EXPECT_EQ(IVariant::deserialize(socket).toInt(), 0);
        const std::string text = IException::deserialize(socket).message();
        socket->close();
        return text;
    }

    vktest::TempDir dir;
    SvrMain *main = nullptr;
    int port = 0;
    size_t threadsBeforeStart = 0;
    std::vector<std::shared_ptr<CmTcpSocket>> peers;
};

TEST_F(AcceptHandlerTest, OnlyOpenedConnectionsWaitForAWorker)
{
    start(/*callTimeoutSec=*/600, "HANDSHAKE_TIMEOUT_SEC = 600\nREQUEST_TIMEOUT_SEC = 600\n");
    // Sixteen peers that began a call keep every worker waiting; sixty
    // silent peers stay in their opening, in the accept thread.
    for (int i = 0; i < SvrAcceptHandler::WORKER_COUNT; ++i)
        stalledPeer();
    ASSERT_TRUE(waitUntil([&] { return counters().accepted == 16 && counters().queued == 0 && counters().opening == 0; }));
    for (int i = 0; i < 60; ++i)
        silentPeer();
    ASSERT_TRUE(waitUntil([&] { return counters().opening == 60; }));

    // Calls queue behind the busy workers, not behind the silent peers.
    std::vector<std::shared_ptr<CmTcpSocket>> calls;
    for (int i = 0; i < 20; ++i)
        calls.push_back(callingPeer());
    ASSERT_TRUE(waitUntil([&] { return counters().queued == 20; }));

    // A worker freed by its peer serves them, oldest first, while the
    // silent peers still wait in their opening.
    peers.front()->close();
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorReply(calls[i]), "ApplicationID not found");
    }
    const SvrAcceptHandler::Counters now = counters();
    EXPECT_EQ(now.opening, 60u);
    EXPECT_EQ(now.dropped, 0u);
    EXPECT_EQ(now.accepted, 96u);
}

TEST_F(AcceptHandlerTest, SilentPeersGoWhenTheirOpeningTimeIsOver)
{
    start(/*callTimeoutSec=*/600, "HANDSHAKE_TIMEOUT_SEC = 1\nREQUEST_TIMEOUT_SEC = 600\n");
    // Silent peers in their opening, and one that began a call in a
    // worker's hands: the time of the opening runs out for all of them.
    std::vector<std::shared_ptr<CmTcpSocket>> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(silentPeer());
    std::shared_ptr<CmTcpSocket> stalled = stalledPeer();
    ASSERT_TRUE(waitUntil([&] { return counters().dropped == 20 && counters().opening == 0; }));
    char byte;
    for (auto &peer : silent)
        EXPECT_EQ(thrown([&] { peer->read(&byte, 1); }).type(), IEX_CONNECTION);
    EXPECT_EQ(thrown([&] { stalled->read(&byte, 1); }).type(), IEX_CONNECTION);

    // A call that comes whole is served as before.
    EXPECT_EQ(errorReply(callingPeer()), "ApplicationID not found");
}

TEST_F(AcceptHandlerTest, StopServesQueuedCallsAndEndsEveryThread)
{
    start(/*callTimeoutSec=*/1);
    std::vector<std::shared_ptr<CmTcpSocket>> busy, waiting;
    for (int i = 0; i < SvrAcceptHandler::WORKER_COUNT; ++i)
        busy.push_back(stalledPeer());
    ASSERT_TRUE(waitUntil([&] { return counters().accepted == 16 && counters().queued == 0; }));
    // Fifty-one calls in the queue; one silent peer in its opening.
    for (size_t i = 0; i <= 50; ++i)
        waiting.push_back(callingPeer());
    ASSERT_TRUE(waitUntil([&] { return counters().queued == waiting.size(); }));
    std::shared_ptr<CmTcpSocket> silent = silentPeer();
    ASSERT_TRUE(waitUntil([&] { return counters().opening == 1; }));

    // The stop ends once the busy workers have dropped their stalled peers
    // at the call limit and the waiting calls were answered.
    const steady_clock::time_point start = steady_clock::now();
    auto stopping = std::async(std::launch::async, [&] { main->stopServer(); });
    for (size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorReply(waiting[i]), "ApplicationID not found");
    }
    stopping.get();
    EXPECT_LT(steady_clock::now() - start, seconds(20));
    EXPECT_EQ(main->acceptHandler(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBeforeStart; }))
        << threadCount() << " threads, " << threadsBeforeStart << " before the start";

    for (auto &peer : busy) {
        char byte;
        EXPECT_EQ(thrown([&] { peer->read(&byte, 1); }).type(), IEX_CONNECTION);
    }
    EXPECT_EQ(thrown([&] { IVariant::deserialize(silent); }).type(), IEX_CONNECTION);

    // A stopped server starts again and serves.
    main->startServer();
    port = main->listeningPort();
    EXPECT_EQ(errorReply(callingPeer()), "ApplicationID not found");
}

TEST_F(AcceptHandlerTest, TricklingPeerIsDroppedAtTheCallLimit)
{
    start(/*callTimeoutSec=*/1);
    // A raw socket, so that the test sees the server's close at once: a
    // keep-alive call whose application record starts with an id of 4000
    // bytes (within the limit of a request's head), of which one arrives
    // whenever the connection is still open 20 ms later. Each byte comes
    // well inside the single limit of 20 s.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const steady_clock::time_point start = steady_clock::now();
    const std::string head("\x02\x0e\x00\x00\x00\x09\xa0\x0f\x00\x00", 10);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    int sent = 0;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) != 0)
            break; // the server closed the connection
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
            break;
        ++sent;
        ASSERT_LT(steady_clock::now() - start, seconds(15)) << "the server never dropped the peer";
    }
    const milliseconds took = duration_cast<milliseconds>(steady_clock::now() - start);
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0); // closed without a reply
    ::close(fd);
    EXPECT_GE(took, milliseconds(1000));
    EXPECT_LT(took, seconds(10));
    EXPECT_GT(sent, 10);

    // The worker serves the next call.
    EXPECT_EQ(errorReply(callingPeer()), "ApplicationID not found");
}

} // namespace
