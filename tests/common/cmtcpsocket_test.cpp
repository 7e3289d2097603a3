// The TCP socket with optional TLS, on loopback: transfers, certificate and
// host-name checks, time-outs, and breaking blocked calls from another
// thread.
#include "cmtcpsocket.h"

#include "support/testsupport.h"
#include "support/testtls.h"

#include "iexception.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using vktest::thrown;

namespace {

class SocketLayer : public testing::Test {
protected:
    void SetUp() override { CmTcpSocket::startup(true, true); }
    void TearDown() override { CmTcpSocket::cleanup(true); }

    /// A listening socket on 127.0.0.1 and a free port; TLS with a
    /// certificate for localhost and 127.0.0.1 when `tls`.
    std::shared_ptr<CmTcpSocket> listener(bool tls, const std::string &san = "DNS:localhost,IP:127.0.0.1")
    {
        auto socket = CmTcpSocket::Create(tls);
        if (tls) {
            const auto files = ca.issueServer("srv" + std::to_string(++issued), san);
            socket->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", true}));
        }
        socket->listen(0, "127.0.0.1");
        return socket;
    }
    /// A client socket trusting `caFile` (verification on).
    static std::shared_ptr<CmTcpSocket> client(bool tls, const std::string &caFile, bool verify = true)
    {
        auto socket = CmTcpSocket::Create(tls);
        if (tls)
            socket->setTlsContext(CmTlsContext::client({"", "", caFile, verify}));
        return socket;
    }
    /// Serves one connection on another thread: reads a string value and
    /// answers it reversed. The future holds the failure text, empty on
    /// success.
    static std::future<std::string> serveOnce(const std::shared_ptr<CmTcpSocket> &listen)
    {
        return std::async(std::launch::async, [listen]() -> std::string {
            try {
                std::shared_ptr<CmTcpSocket> peer = listen->accept();
                peer->setTimeout(std::chrono::seconds(10));
                std::string text = IVariant::deserialize(peer).toString();
                IVariant(std::string(text.rbegin(), text.rend())).serialize(peer);
                peer->flushData();
                peer->close();
                return std::string();
            } catch (const IException &e) {
                return e.message();
            }
        });
    }

    vktest::TestCa ca;
    int issued = 0;
};

TEST_F(SocketLayer, ValuesTravelBothWaysPlainAndTls)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        auto listen = listener(tls);
        auto served = serveOnce(listen);
        auto socket = client(tls, ca.caFile());
        socket->connect("127.0.0.1", listen->localPort());
        // Larger than one buffer, so that writes pass the buffer and reads
        // arrive in several pieces.
        std::string text(100000, 'a');
        text.back() = 'z';
        IVariant(text).serialize(socket);
        EXPECT_EQ(IVariant::deserialize(socket).toString(), std::string(text.rbegin(), text.rend()));
        socket->close();
        EXPECT_EQ(served.get(), "");
    }
}

TEST_F(SocketLayer, ClientRefusesWrongCaAndWrongHostName)
{
    vktest::TestCa otherCa("Another CA");
    struct Case {
        const char *name;
        const char *san;
        const char *host;
        bool ownCa;
        bool verify;
        bool accepted;
        const char *reason; // OpenSSL's text of a refused certificate
    };
    const Case cases[] = {
        {"address in the certificate", "DNS:localhost,IP:127.0.0.1", "127.0.0.1", true, true, true, ""},
        {"name in the certificate", "DNS:localhost,IP:127.0.0.1", "localhost", true, true, true, ""},
        {"unknown CA", "DNS:localhost,IP:127.0.0.1", "127.0.0.1", false, true, false,
         "unable to get local issuer certificate"},
        {"name not in the certificate", "DNS:other.example", "localhost", true, true, false, "hostname mismatch"},
        {"address not in the certificate", "DNS:localhost", "127.0.0.1", true, true, false, "IP address mismatch"},
        {"verification switched off", "DNS:other.example", "127.0.0.1", false, false, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto listen = listener(true, c.san);
        auto served = serveOnce(listen);
        auto socket = client(true, c.ownCa ? ca.caFile() : otherCa.caFile(), c.verify);
        if (c.accepted) {
            socket->connect(c.host, listen->localPort());
            IVariant("abc").serialize(socket);
            EXPECT_EQ(IVariant::deserialize(socket).toString(), "cba");
            EXPECT_EQ(served.get(), "");
        } else {
            IException e = thrown([&] { socket->connect(c.host, listen->localPort()); });
            EXPECT_EQ(e.type(), IEX_CONNECT);
            EXPECT_NE(e.message().find("TLS connection to"), std::string::npos) << e.message();
            // Told apart from other handshake failures, with OpenSSL's reason.
            EXPECT_NE(e.message().find(std::string("certificate not trusted: ") + c.reason), std::string::npos)
                << e.message();
            // The server's side sees a failed handshake, never a hang.
            EXPECT_NE(served.get(), "");
        }
    }
}

TEST_F(SocketLayer, PlainPeerOnTlsServerFailsOnlyThatConnection)
{
    auto listen = listener(true);
    auto served = serveOnce(listen);
    auto plain = client(false, "");
    plain->connect("127.0.0.1", listen->localPort());
    plain->write("GET / HTTP/1.0\r\n\r\n", 18);
    plain->flushData();
    EXPECT_NE(served.get().find("TLS handshake failed"), std::string::npos);
    plain->close();

    // The listener goes on serving.
    auto again = serveOnce(listen);
    auto socket = client(true, ca.caFile());
    socket->connect("localhost", listen->localPort());
    IVariant("xy").serialize(socket);
    EXPECT_EQ(IVariant::deserialize(socket).toString(), "yx");
    EXPECT_EQ(again.get(), "");
}

TEST_F(SocketLayer, ConnectFailuresAreConnectionFailures)
{
    auto listen = listener(false);
    const int port = listen->localPort();
    listen->close(); // nothing listens there any more
    auto socket = client(false, "");
    EXPECT_EQ(thrown([&] { socket->connect("127.0.0.1", port); }).type(), IEX_CONNECT);
    EXPECT_EQ(thrown([&] { socket->connect("no-such-host.invalid", 1); }).type(), IEX_CONNECT);

    auto noCert = CmTcpSocket::Create(true);
    EXPECT_EQ(thrown([&] { noCert->listen(0, "127.0.0.1"); }).message(), "No server certificate configured for TLS");
    EXPECT_EQ(thrown([] { CmTlsContext::server({"/nonexistent.crt", "/nonexistent.key", "", true}); }).type(),
              IEX_INTERNAL);
}

TEST_F(SocketLayer, ShutdownBreaksBlockedReadAndAccept)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        auto listen = listener(tls);
        // The server greets the client (which completes a TLS handshake) and
        // then stays silent.
        std::promise<std::shared_ptr<CmTcpSocket>> accepted;
        std::thread acceptor([&] {
            std::shared_ptr<CmTcpSocket> peer = listen->accept();
            IVariant(1).serialize(peer);
            peer->flushData();
            accepted.set_value(peer);
        });
        auto socket = client(tls, ca.caFile());
        socket->connect("127.0.0.1", listen->localPort());
        EXPECT_EQ(IVariant::deserialize(socket).toInt(), 1);
        acceptor.join();
        std::shared_ptr<CmTcpSocket> peer = accepted.get_future().get();

        auto reading = std::async(std::launch::async, [&] { return thrown([&] { IVariant::deserialize(socket); }); });
        socket->shutdown();
        EXPECT_EQ(reading.get().type(), IEX_CONNECTION);

        auto acceptingAgain = std::async(std::launch::async, [&] { return thrown([&] { listen->accept(); }); });
        listen->shutdown();
        EXPECT_EQ(acceptingAgain.get().type(), IEX_CONNECTION);
    }
}

TEST_F(SocketLayer, SilentPeerTimesOut)
{
    auto listen = listener(false);
    auto socket = client(false, "");
    socket->connect("127.0.0.1", listen->localPort());
    std::shared_ptr<CmTcpSocket> peer = listen->accept();
    peer->setTimeout(std::chrono::milliseconds(50));
    IException e = thrown([&] { IVariant::deserialize(peer); });
    EXPECT_EQ(e.type(), IEX_CONNECTION);
    EXPECT_NE(e.message().find("timed out"), std::string::npos) << e.message();
}

TEST_F(SocketLayer, TricklingPeerIsDroppedAtTheTotalLimit)
{
    // The peer sends one byte whenever the reader is still waiting 20 ms
    // later: every wait ends well inside the single limit, so only the limit
    // of all waits together ends the read. With TLS the peer trickles the
    // body of a handshake record, so the wait is the server's handshake.
    struct Case {
        const char *name;
        bool tls;
        std::string start; // sent at once, then zero bytes one at a time
    };
    const Case cases[] = {
        {"plain: a string value of 1000 bytes", false, std::string("\x09\xe8\x03\x00\x00", 5)},
        {"tls: a handshake record of 512 bytes", true, std::string("\x16\x03\x01\x02\x00", 5)},
    };
    using namespace std::chrono;
    constexpr milliseconds totalLimit(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto listen = listener(c.tls);
        auto trickler = client(false, "");
        trickler->connect("127.0.0.1", listen->localPort());
        std::shared_ptr<CmTcpSocket> peer = listen->accept();
        peer->setTimeout(seconds(10));
        peer->setTotalTimeout(totalLimit);

        const steady_clock::time_point start = steady_clock::now();
        auto reading = std::async(std::launch::async, [&] { return thrown([&] { IVariant::deserialize(peer); }); });
        trickler->write(c.start.data(), c.start.size());
        trickler->flushData();
        int sent = 0;
        while (reading.wait_for(milliseconds(20)) == std::future_status::timeout) {
            trickler->write("", 1);
            trickler->flushData();
            ++sent;
        }
        const milliseconds took = duration_cast<milliseconds>(steady_clock::now() - start);
        IException e = reading.get();
        EXPECT_EQ(e.type(), IEX_CONNECTION);
        EXPECT_NE(e.message().find("timed out"), std::string::npos) << e.message();
        EXPECT_GE(took, totalLimit);
        EXPECT_LT(took, seconds(5));
        EXPECT_GT(sent, 3); // the peer did keep the connection busy
    }
}

TEST_F(SocketLayer, RequestLimitsEndWithTheFirstWrite)
{
    using namespace std::chrono;
    auto listen = listener(false);
    auto socket = client(false, "");
    socket->connect("127.0.0.1", listen->localPort());
    std::shared_ptr<CmTcpSocket> peer = listen->accept();
    EXPECT_EQ(peer->peerAddress(), "127.0.0.1");
    EXPECT_EQ(socket->peerAddress(), "");
    peer->setTimeout(seconds(10));
    peer->setRequestTimeout(seconds(10));

    // Before the reply, a deadline set by another thread ends a wait
    // under way.
    auto reading = std::async(std::launch::async, [&] { return thrown([&] { IVariant::deserialize(peer); }); });
    std::this_thread::sleep_for(milliseconds(50)); // let the read begin to wait
    const steady_clock::time_point start = steady_clock::now();
    peer->limitRequest(start + milliseconds(100));
    IException e = reading.get();
    EXPECT_EQ(e.type(), IEX_CONNECTION);
    EXPECT_NE(e.message().find("timed out"), std::string::npos) << e.message();
    EXPECT_LT(steady_clock::now() - start, seconds(5));

    // Once the reply began, neither the request limit nor a deadline ends a
    // wait: only the limits of the call do.
    socket = client(false, "");
    socket->connect("127.0.0.1", listen->localPort());
    peer = listen->accept();
    peer->setTimeout(seconds(10));
    peer->setRequestTimeout(milliseconds(100));
    IVariant(1).serialize(socket);
    socket->flushData();
    EXPECT_EQ(IVariant::deserialize(peer).toInt(), 1);
    IVariant(2).serialize(peer);
    peer->flushData();
    peer->limitRequest(steady_clock::now());
    auto answering = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(300));
        IVariant(3).serialize(socket);
        socket->flushData();
    });
    EXPECT_EQ(IVariant::deserialize(peer).toInt(), 3);
    answering.get();
}

TEST_F(SocketLayer, ReadLimitCountsBytesAndValueRoomButNotContent)
{
    auto listen = listener(false);
    auto socket = client(false, "");
    socket->connect("127.0.0.1", listen->localPort());
    std::shared_ptr<CmTcpSocket> peer = listen->accept();
    peer->setTimeout(std::chrono::seconds(10));
    IVariant(std::string(200, 'c')).serialize(socket);
    IVariant(std::string(200, 'f')).serialize(socket);
    socket->flushData();

    peer->setReadLimit(100);
    {
        // File content does not count.
        IIStream::ContentScope content(*peer);
        char bytes[205];
        peer->read(bytes, sizeof bytes);
    }
    EXPECT_EQ(peer->readCount(), 0u);
    IException e = thrown([&] { IVariant::deserialize(peer); });
    EXPECT_EQ(e.type(), IEX_INTERNAL);
    EXPECT_EQ(e.message().rfind("request size ", 0), 0u) << e.message();
    EXPECT_NE(e.message().find(" exceeds limit 100"), std::string::npos) << e.message();

    // Values of a list count with the room they take, on any stream.
    auto memory = IByteBufferStream::Create();
    auto list = IVariantV::Create();
    for (int i = 0; i < 10; ++i)
        list->push_back(IVariant(true));
    IVariant(list).serialize(memory);
    memory->setReadLimit(10 * sizeof(IVariant));
    EXPECT_NE(thrown([&] { IVariant::deserialize(memory); }).message().find("exceeds limit"), std::string::npos);
    memory->setReadPosition(0);
    memory->setReadLimit(sizeof(IVariantV) + 10 * sizeof(IVariant));
    EXPECT_EQ(IVariant::deserialize(memory).toVariantV()->size(), 10u);
}

} // namespace

TEST_F(SocketLayer, ReaderSlowerThanTheWriteFloorIsDropped)
{
    // The writer owes 800 000 bytes per 200 ms of waiting for its peer and
    // writes 32 MiB, far more than the connection's buffers hold. A reader
    // that takes everything at once is served; one that takes 4 KiB every
    // 10 ms (a tenth of the floor) is dropped once the buffers are full.
    struct Case {
        const char *name;
        bool tls;
        bool slow;
    };
    const Case cases[] = {
        {"plain, fast reader", false, false},
        {"plain, slow reader", false, true},
        {"tls, fast reader", true, false},
        {"tls, slow reader", true, true},
    };
    using namespace std::chrono;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto listen = listener(c.tls);
        auto reader = client(c.tls, ca.caFile());
        reader->setTimeout(seconds(10));
        std::atomic<bool> stop{false};
        // The reader connects (the handshake waits for the writer's first
        // write) and reads.
        auto reading = std::async(std::launch::async, [&] {
            uint64_t received = 0;
            std::vector<char> buffer(c.slow ? 4096 : 65536);
            try {
                reader->connect("127.0.0.1", listen->localPort());
                while (!stop) {
                    const size_t n = reader->readSome(buffer.data(), buffer.size());
                    if (n == 0)
                        break;
                    received += n;
                    if (c.slow)
                        std::this_thread::sleep_for(milliseconds(10));
                }
            } catch (const IException &) {
                // The writer went away.
            }
            return received;
        });
        std::shared_ptr<CmTcpSocket> writer = listen->accept();
        writer->setTimeout(seconds(10));
        writer->setWriteFloor(4000000, milliseconds(200));
        constexpr uint64_t total = 32ull << 20;
        const std::string piece(16384, 'x');
        std::string failure;
        try {
            for (uint64_t sent = 0; sent < total; sent += piece.size())
                writer->write(piece.data(), piece.size());
            writer->flushData();
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_CONNECTION);
            failure = e.message();
        }
        writer->close();
        if (!failure.empty()) {
            // What the buffers still hold is of no interest.
            stop = true;
            reader->shutdown();
        }
        const uint64_t received = reading.get();
        if (c.slow) {
            EXPECT_EQ(failure, "Write failed: the peer takes less than 4000000 bytes per second");
            EXPECT_LT(received, total);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(received, total);
        }
    }
}
