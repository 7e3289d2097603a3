// What peers can make a real server on loopback hold (plain TCP, no
// services), through the wire: the places of one peer address in work and
// waiting, the time limit of a request, the close after an error reply, the
// checks of the call type and the application before a call's arguments,
// the size limit of a request, the applications without a session that one
// address may register, and a stop while idle connections wait. Peers of
// the rules per address come from 127.0.0.2, the client that must still be
// served from 127.0.0.1.
#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrmain.h"
#include "dornhall/server/svrremotecall.h"

#include "support/testsupport.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using vktest::thrown;
using namespace std::chrono;

namespace {

/// A TCP connection from `from` to 127.0.0.1:`port`, blocking once
/// connected; -1 when it is not connected within `limit`. With a zero
/// limit the connect is only begun and the socket stays non-blocking: a
/// server that accepts nothing more must not hold the test.
int connectFrom(const char *from, int port, milliseconds limit)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    if (limit.count() == 0)
        return fd;
    pollfd entry{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

/// A blocking stream over a connected socket whose reads give up at a
/// deadline (kind 9), so that no test waits for ever for a reply.
class PeerStream : public IIStream {
public:
    PeerStream(int fd, steady_clock::time_point deadline) : m_fd(fd), m_deadline(deadline) {}
    ~PeerStream() override { close(); }

    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (n <= 0)
                throw IException(IEX_CONNECTION, "tests/dornhall/server/svrpeerlimits_test", __LINE__,
                                 "PeerStream::write", "send failed");
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    size_t readSome(void *data, size_t size) override
    {
        const milliseconds left = duration_cast<milliseconds>(m_deadline - steady_clock::now());
        pollfd entry{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            throw IException(IEX_CONNECTION, "tests/dornhall/server/svrpeerlimits_test", __LINE__,
                             "PeerStream::readSome", "no answer in time");
        const ssize_t n = ::recv(m_fd, data, size, 0);
        if (n < 0)
            throw IException(IEX_CONNECTION, "tests/dornhall/server/svrpeerlimits_test", __LINE__,
                             "PeerStream::readSome", "recv failed");
        return static_cast<size_t>(n);
    }
    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    steady_clock::time_point m_deadline;
};

/// The bytes `write` puts on a request's stream.
std::string bytesOf(const std::function<void(IServerTask &)> &write)
{
    auto stream = IByteBufferStream::Create();
    IServerTask task;
    task.p()->setIStream(stream);
    write(task);
    task.p()->setIStream(nullptr);
    return std::string(reinterpret_cast<const char *>(stream->buffer()->data()), stream->buffer()->size());
}

/// Call type and application record of `application` (digest form when
/// it holds an id).
std::string header(int callType, const FwApplication &application)
{
    return bytesOf([&](IServerTask &task) {
        IVariant(callType).serialize(task.p()->istream());
        application.serialize(&task, /*digest=*/true);
    });
}

/// The little-endian bytes of a 32-bit length.
std::string length32(uint32_t n)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(n >> (8 * i)));
    return bytes;
}

/// What the server answered.
struct Reply {
    bool ok = false;
    int kind = -1;        // of the error
    std::string message;  // of the error
    std::string applicationID; // of a connect
};

class PeerLimitsTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (int fd : fds)
            ::close(fd);
        if (main)
            main->stopServer();
        delete SvrMain::existingInstance();
    }

    /// Creates the server and starts it: plain TCP on 127.0.0.1, a single
    /// wait for a peer limited to 20 s, a call to 600 s, and `rest`.
    void start(const std::string &rest)
    {
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                "USE_SSL = no\nCONNECTION_TIMEOUT_SEC = 20\nCALL_TIMEOUT_SEC = 600\n" + rest;
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), nullptr);
        main->setClock([this] { return IDateTime::fromMsec(1'700'000'000'000 + clockOffsetMs.load()); });
        main->startServer();
        port = main->listeningPort();
        ASSERT_GT(port, 0);
    }

    /// A connection from `from` (closed by TearDown).
    int peer(const char *from, bool wait = true)
    {
        const int fd = connectFrom(from, port, wait ? milliseconds(10000) : milliseconds(0));
        EXPECT_GE(fd, 0) << from;
        if (fd >= 0)
            fds.push_back(fd);
        return fd;
    }

    /// Sends `request` from `from` and reads the reply, waiting `limit` at
    /// most; a reply that does not come reads as kind 9.
    Reply call(const char *from, const std::string &request, milliseconds limit = seconds(10))
    {
        Reply reply;
        const steady_clock::time_point deadline = steady_clock::now() + limit;
        const int fd = connectFrom(from, port, limit);
        if (fd < 0) {
            reply.kind = IEX_CONNECTION;
            reply.message = "no connection in time";
            return reply;
        }
        auto stream = std::make_shared<PeerStream>(fd, deadline);
        try {
            stream->write(request.data(), request.size());
            reply.ok = IVariant::deserialize(stream).toInt() == 1;
            if (reply.ok) {
                IServerTask task;
                task.p()->setIStream(stream);
                std::unique_ptr<FwApplication> application(FwApplication::deserialize(&task));
                reply.applicationID = application->applicationID();
                task.p()->setIStream(nullptr);
            } else {
                const IException e = IException::deserialize(stream);
                reply.kind = e.type();
                reply.message = e.message();
            }
        } catch (const IException &e) {
            reply.kind = e.type();
            reply.message = e.message();
        }
        return reply;
    }

    /// A keep-alive call of an application the server does not know.
    static std::string unknownKeepAlive()
    {
        return header(SVR_CALL_KEEP_APPLICATION_ALIVE, FwApplication("", "", 0));
    }

    vktest::TempDir dir;
    SvrMain *main = nullptr;
    int port = 0;
    std::atomic<int64_t> clockOffsetMs{0};
    std::vector<int> fds;
};

TEST_F(PeerLimitsTest, TricklingAndIdlePeersOfOneAddressLeaveOthersServed)
{
    start("");
    // Sixteen peers trickle a keep-alive call whose application id is
    // announced with 4000 bytes, a byte each 200 ms; three hundred more
    // connect and stay silent.
    std::vector<int> tricklers;
    const std::string head = header(SVR_CALL_KEEP_APPLICATION_ALIVE, FwApplication("", "", 0)).substr(0, 5) +
                             std::string("\x09", 1) + length32(4000);
    for (int i = 0; i < 16; ++i) {
        const int fd = peer("127.0.0.2");
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        tricklers.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // Ends with the test, after 30 s at most.
        const steady_clock::time_point end = steady_clock::now() + seconds(30);
        while (!done.load() && steady_clock::now() < end) {
            for (int fd : tricklers)
                ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(milliseconds(200));
        }
    });
    for (int i = 0; i < 300; ++i)
        peer("127.0.0.2", /*wait=*/false);

    const steady_clock::time_point begin = steady_clock::now();
    const Reply reply = call("127.0.0.1", unknownKeepAlive(), seconds(2));
    const milliseconds took = duration_cast<milliseconds>(steady_clock::now() - begin);
    done.store(true);
    trickle.join();
    EXPECT_EQ(reply.message, "ApplicationID not found");
    EXPECT_EQ(reply.kind, IEX_CONNECT);
    EXPECT_LT(took, seconds(2));
    EXPECT_GT(main->acceptHandler()->counters().refused, 0u);
}

TEST_F(PeerLimitsTest, RequestMustArriveWithinTheRequestLimit)
{
    start("REQUEST_TIMEOUT_SEC = 1\n");
    // The call may wait 600 s for its peer, each byte comes well inside the
    // single limit of 20 s; the request limit ends the trickle.
    const int fd = peer("127.0.0.2");
    const std::string head = header(SVR_CALL_KEEP_APPLICATION_ALIVE, FwApplication("", "", 0)).substr(0, 5) +
                             std::string("\x09", 1) + length32(4000);
    const steady_clock::time_point begin = steady_clock::now();
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) != 0)
            break; // the server closed the connection
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
            break;
        ASSERT_LT(steady_clock::now() - begin, seconds(15)) << "the server never dropped the peer";
    }
    const milliseconds took = duration_cast<milliseconds>(steady_clock::now() - begin);
    EXPECT_GE(took, milliseconds(1000));
    EXPECT_LT(took, seconds(10));

    // The worker serves the next call.
    EXPECT_EQ(call("127.0.0.1", unknownKeepAlive()).message, "ApplicationID not found");
}

TEST_F(PeerLimitsTest, ErrorReplyIsFollowedByTheCloseAtOnce)
{
    start("");
    // An unknown call type, and the peer keeps its side open: the server
    // answers and closes without waiting for more.
    const int fd = peer("127.0.0.2");
    const std::string request = header(8, FwApplication("", "", 0)) + "more junk";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    auto stream = std::make_shared<PeerStream>(::dup(fd), steady_clock::now() + seconds(5));
    EXPECT_EQ(IVariant::deserialize(stream).toInt(), 0);
    EXPECT_EQ(IException::deserialize(stream).message(), "Unknown call type");
    char byte;
    EXPECT_EQ(stream->readSome(&byte, 1), 0u) << "the connection stayed open";
}

TEST_F(PeerLimitsTest, CallTypeAndApplicationAreCheckedBeforeTheArguments)
{
    start("");
    // Each request announces far more than it sends: only a server that
    // reads the announced items waits for the rest instead of answering.
    struct Case {
        const char *name;
        std::string request;
        int kind;
        const char *message;
    };
    const Case cases[] = {
        {"call type as a list of a million values",
         std::string("\x0f", 1) + length32(1000000) + std::string(200, '\x01'),
         IEX_INTERNAL, "Call type of value kind 15 is no 32-bit integer"},
        {"application id of a megabyte",
         header(SVR_CALL_KEEP_APPLICATION_ALIVE, FwApplication("", "", 0)).substr(0, 5) + std::string("\x09", 1) +
             length32(1000000) + "abc",
         IEX_INTERNAL, "text length 1000000 exceeds limit 4096"},
        {"arguments of an unknown application",
         header(SVR_CALL_READ_SCOPES, FwApplication("", "", 0)) + std::string("\x0f", 1) + length32(10000000) +
             std::string("\x06\x01", 2),
         IEX_CONNECT, "ApplicationID not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = call("127.0.0.2", c.request, seconds(5));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.message, c.message);
        EXPECT_EQ(reply.kind, c.kind);
    }
}

TEST_F(PeerLimitsTest, ArgumentsOfAKnownApplicationAreBoundedBySize)
{
    start("MAX_REQUEST_BYTES = 100000\n");
    const Reply connected = call("127.0.0.1", header(SVR_CALL_CONNECT_APPLICATION, FwApplication("", "", 0)));
    ASSERT_TRUE(connected.ok) << connected.message;
    FwApplication known(connected.applicationID, "", 0);

    // A service name of 200000 bytes; one of 20000 one-byte values, whose
    // 40000 bytes take far more room as values.
    struct Case {
        const char *name;
        std::string argument;
        const char *message;
    };
    const Case cases[] = {
        {"long text", std::string("\x09", 1) + length32(200000) + std::string(200000, 's'), "request size "},
        {"list of small values", std::string("\x0f", 1) + length32(20000) + [] {
             std::string values;
             for (int i = 0; i < 20000; ++i)
                 values += std::string("\x06\x01", 2);
             return values;
         }(), "request size "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = call("127.0.0.1", header(SVR_CALL_GET_SERVICE_CTX, known) + c.argument);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.kind, IEX_INTERNAL);
        EXPECT_EQ(reply.message.rfind(c.message, 0), 0u) << reply.message;
        EXPECT_NE(reply.message.find(" exceeds limit 100000"), std::string::npos) << reply.message;
    }
    // A name within the limit reaches the operation.
    const Reply small = call("127.0.0.1", header(SVR_CALL_GET_SERVICE_CTX, known) + bytesOf([](IServerTask &task) {
                                              IVariant(std::string("nothing")).serialize(task.p()->istream());
                                          }));
    EXPECT_EQ(small.message, "No service context found for nothing");
}

TEST_F(PeerLimitsTest, ApplicationsWithoutSessionArePerAddressAndShortLived)
{
    start("MAX_UNSIGNED_PER_ADDRESS = 3\nSIGNIN_TIMEOUT_SEC = 10\n");
    const std::string connect = header(SVR_CALL_CONNECT_APPLICATION, FwApplication("", "", 0));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(call("127.0.0.2", connect).ok);
    }
    // One more from the full address takes the place of its oldest one.
    EXPECT_TRUE(call("127.0.0.2", connect).ok);
    EXPECT_EQ(main->applicationCount(), 4u);
    EXPECT_TRUE(call("127.0.0.1", connect).ok);
    EXPECT_EQ(main->applicationCount(), 5u);

    // Past the sign-in time, none of them holds a place any more.
    clockOffsetMs.store(10'001);
    EXPECT_TRUE(call("127.0.0.2", connect).ok);
    EXPECT_EQ(main->applicationCount(), 2u);
}

TEST_F(PeerLimitsTest, StopClosesIdleQueuedConnectionsAfterAGrace)
{
    start("MAX_CONNECTIONS_PER_ADDRESS = 100\n");
    // Sixty silent peers: sixteen hold the workers, the others wait; behind
    // them a whole call.
    for (int i = 0; i < 60; ++i)
        peer("127.0.0.2");
    const int caller = peer("127.0.0.1");
    const std::string request = unknownKeepAlive();
    ASSERT_EQ(::send(caller, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const steady_clock::time_point deadline = steady_clock::now() + seconds(30);
    while (main->acceptHandler()->counters().accepted < 61 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(main->acceptHandler()->counters().accepted, 61u);

    const steady_clock::time_point begin = steady_clock::now();
    auto stopping = std::async(std::launch::async, [&] { main->stopServer(); });
    const bool stopped = stopping.wait_for(seconds(12)) == std::future_status::ready;
    const milliseconds took = duration_cast<milliseconds>(steady_clock::now() - begin);
    if (!stopped) {
        // Let the stop end by itself: the peers go.
        for (int fd : fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    stopping.get();
    EXPECT_TRUE(stopped) << "the stop waited for the idle peers";
    EXPECT_GE(took, SvrAcceptHandler::STOP_GRACE - milliseconds(100));

    // The call that was sent was served.
    auto stream = std::make_shared<PeerStream>(::dup(caller), steady_clock::now() + seconds(5));
    EXPECT_EQ(IVariant::deserialize(stream).toInt(), 0);
    EXPECT_EQ(IException::deserialize(stream).message(), "ApplicationID not found");
}

} // namespace
