// Who gets the call workers of a real server, through the stub and raw TLS
// connections on loopback, on SQLite and PostgreSQL: one user's stalled
// calls leave workers for another user, peers that connect and stay silent
// hold none and go at the end of their opening time, applications that
// never sign in make room at their address's share for one that would, and
// an office of a hundred clients behind one address signs in and works
// with the default shares.
//
// Users: admin; nora, without any permission scope; rita, who may read the
// titles of media.
#include "remotefixture.h"

#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"
#include "cmtcpsocket.h"
#include "iexception.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using vktest::thrown;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// Waits (at most `limit`) until `done` holds; false when it never did.
bool waitUntil(const std::function<bool()> &done, Clock::duration limit = 60s)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/// Shuts the sockets down when it goes, so that no thread still reading on
/// one of them holds the test.
struct ShutDownAtEnd {
    std::vector<std::shared_ptr<CmTcpSocket>> &sockets;
    ~ShutDownAtEnd()
    {
        for (const auto &socket : sockets)
            socket->shutdown();
    }
};

class RemoteSharesTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUsers({"nora", "rita"});
        grantRead("rita", {{"Signage::Media", {"title"}}});
        // One medium for rita to read.
        auto media = FwClassObjectV::Create(client->ctx, client->media);
        media->Add(client->create(client->media, {{"title", IVariantEx(std::string("m1"))}}));
        task.saveNode(remote, INode::fromFwNode(media));
    }

    // Stalled peers hold what they hold for the whole test unless the
    // server lets go of it; an application's address holds three without a
    // session.
    std::string serverConfig() const override
    {
        return "REQUEST_TIMEOUT_SEC = 300\nCONNECTION_TIMEOUT_SEC = 300\nMAX_UNSIGNED_PER_ADDRESS = 3\n";
    }

    /// A client of the user `name` (password "<name>-pw") signed in on an
    /// application of its own.
    struct Client {
        IServerTask task;
        std::shared_ptr<FwApplication> app;
        std::shared_ptr<FwSession> session;
    };
    std::unique_ptr<Client> signedIn(const std::string &name)
    {
        auto c = std::make_unique<Client>();
        c->app = application();
        c->session = signIn(c->task, c->app, name + "-pw", name);
        return c;
    }

    /// The titles of the media `c` reads.
    std::vector<std::string> titlesReadBy(Client &c) const
    {
        const remotefixture::Model model(c.session->sharedServiceCtx());
        auto media = FwClassObjectV::Create(model.ctx, model.media);
        c.task.readNode(c.session, INode::fromFwNode(media), model.scope("Signage::Media"));
        std::vector<std::string> titles;
        for (size_t i = 0; i < media->size(); ++i)
            titles.push_back(model.title(media->at(i)));
        return titles;
    }

    /// A raw TLS connection from the loopback address `from` on which `c`
    /// began a read: call type, application, service and session, then
    /// nothing. Its reply is not read.
    std::shared_ptr<CmTcpSocket> stalledRead(const std::string &from, const Client &c) const
    {
        auto socket = CmTcpSocket::Create(true);
        socket->setLocalAddress(from);
        socket->setTimeout(120s);
        socket->connect("127.0.0.1", port);
        IServerTask t;
        t.p()->setIStream(socket);
        t.p()->setServiceCtx(client->ctx.get());
        IVariant(static_cast<int>(SVR_CALL_READ_NODE)).serialize(socket);
        c.app->serialize(&t, /*digest=*/true);
        IVariant(std::string("svc")).serialize(socket);
        c.session->serialize(&t);
        t.p()->setIStream(nullptr);
        socket->flushData();
        return socket;
    }

    /// The error text of the reply on `socket`; "" for a good reply, and
    /// "no reply" when the connection ended without one.
    static std::string replyOf(const std::shared_ptr<CmTcpSocket> &socket)
    {
        try {
            if (IVariant::deserialize(socket).toInt() != 0)
                return std::string();
            return IException::deserialize(socket).message();
        } catch (const IException &) {
            return "no reply";
        }
    }

    /// Whether the server closed `socket`, waiting until `deadline` at most.
    static bool closedByServer(CmTcpSocket &socket, Clock::time_point deadline)
    {
        socket.setTimeout(std::max(1ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())));
        char byte;
        try {
            return socket.readSome(&byte, 1) == 0;
        } catch (const IException &e) {
            return e.message().find("timed out") == std::string::npos;
        }
    }
};

TEST_P(RemoteSharesTest, OneUsersStalledCallsLeaveWorkersForAnother)
{
    // nora, on two applications, begins sixteen reads, eight from each of
    // two addresses, and sends no more of them.
    auto nora = signedIn("nora");
    auto noraAgain = signedIn("nora");
    auto rita = signedIn("rita");
    std::vector<std::shared_ptr<CmTcpSocket>> stalled;
    std::vector<std::future<std::string>> replies;
    ShutDownAtEnd shutDown{stalled};
    for (int i = 0; i < SvrAcceptHandler::WORKER_COUNT; ++i) {
        stalled.push_back(stalledRead(i % 2 ? "127.0.0.3" : "127.0.0.2", i % 2 ? *noraAgain : *nora));
        replies.push_back(std::async(std::launch::async, [socket = stalled.back()] { return replyOf(socket); }));
    }
    // Her share of the workers is half of them: the others are refused.
    const auto answered = [&] {
        return std::count_if(replies.begin(), replies.end(),
                             [](const auto &reply) { return reply.wait_for(0s) == std::future_status::ready; });
    };
    ASSERT_TRUE(waitUntil([&] { return answered() == 8; })) << answered() << " of nora's reads answered";

    // rita's read is served while nora's eight still hold their workers.
    auto read = std::async(std::launch::async, [&] { return titlesReadBy(*rita); });
    ASSERT_EQ(read.wait_for(60s), std::future_status::ready) << "rita waited for nora's calls";
    EXPECT_EQ(read.get(), std::vector<std::string>{"m1"});
    EXPECT_EQ(answered(), 8);
    for (auto &reply : replies) {
        if (reply.wait_for(0s) == std::future_status::ready) {
            EXPECT_EQ(reply.get(), "too many calls of the user in work: 8");
        }
    }

    // Once her stalled calls are gone, her share is hers again.
    for (const auto &socket : stalled)
        socket->shutdown();
    EXPECT_TRUE(waitUntil([&] {
        try {
            titlesReadBy(*nora);
            return true;
        } catch (const IException &) {
            return false;
        }
    }));
}

TEST_P(RemoteSharesTest, SilentPeersHoldNoWorkerAndGoAtTheirOpeningTime)
{
    auto rita = signedIn("rita");
    // Forty connections from two addresses that send nothing: four of them
    // after their TLS handshake, the others before it.
    const uint64_t acceptedBefore = main->acceptHandler()->counters().accepted;
    std::vector<std::shared_ptr<CmTcpSocket>> silent;
    std::future<std::vector<std::string>> read;
    ShutDownAtEnd shutDown{silent};
    for (int i = 0; i < 40; ++i) {
        auto socket = CmTcpSocket::Create(/*tls=*/i < 4);
        socket->setLocalAddress(i % 2 ? "127.0.0.3" : "127.0.0.2");
        socket->setTimeout(20s);
        socket->connect("127.0.0.1", port);
        silent.push_back(socket);
    }
    ASSERT_TRUE(waitUntil([&] { return main->acceptHandler()->counters().accepted >= acceptedBefore + 40; }));

    // rita's read is served while they are open.
    read = std::async(std::launch::async, [&] { return titlesReadBy(*rita); });
    ASSERT_EQ(read.wait_for(60s), std::future_status::ready) << "rita waited for silent peers";
    EXPECT_EQ(read.get(), std::vector<std::string>{"m1"});

    // The server closes each of them at the end of its opening time.
    const Clock::time_point deadline = Clock::now() + 60s;
    for (size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(closedByServer(*silent[i], deadline)) << i;
    EXPECT_GE(main->acceptHandler()->counters().dropped, 40u);
}

TEST_P(RemoteSharesTest, ASigningInApplicationGetsRoomAtTheAddressShare)
{
    // Three applications of 127.0.0.1 that never sign in fill its share.
    std::vector<std::unique_ptr<Client>> squatters;
    for (int i = 0; i < 3; ++i) {
        squatters.push_back(std::make_unique<Client>());
        squatters.back()->app = application();
        squatters.back()->task.connectApplication(squatters.back()->app);
    }

    // rita's new application connects, signs in and reads.
    std::unique_ptr<Client> rita;
    EXPECT_NO_THROW(rita = signedIn("rita"));
    ASSERT_NE(rita, nullptr);
    EXPECT_EQ(titlesReadBy(*rita), std::vector<std::string>{"m1"});

    // The oldest of them made room; the others are still there.
    EXPECT_EQ(thrown([&] { squatters[0]->task.getServiceCtx(squatters[0]->app, "svc"); }).message(),
              "ApplicationID not found");
    for (size_t i = 1; i < squatters.size(); ++i)
        EXPECT_NO_THROW(squatters[i]->task.getServiceCtx(squatters[i]->app, "svc")) << i;
}

/// The server with the default shares of addresses and applications.
class RemoteOfficeTest : public RemoteSharesTest {
protected:
    RemoteOfficeTest() { defaultShares = true; }
    std::string serverConfig() const override { return std::string(); }
};

TEST_P(RemoteOfficeTest, HundredClientsBehindOneAddressSignInAndWork)
{
    constexpr int CLIENTS = 100;
    std::vector<std::string> names;
    for (int i = 0; i < CLIENTS; ++i)
        names.push_back("player" + std::to_string(i));
    addUsers(names, -100);

    // Every player starts at once: all connect before any of them signs in.
    std::vector<std::unique_ptr<Client>> players;
    for (int i = 0; i < CLIENTS; ++i) {
        players.push_back(std::make_unique<Client>());
        players.back()->app = application();
        ASSERT_NO_THROW(players.back()->task.connectApplication(players.back()->app)) << i;
    }
    // Then each signs in and calls, all together.
    std::atomic<int> failures{0};
    std::mutex firstMutex;
    std::string first;
    std::vector<std::thread> threads;
    for (int i = 0; i < CLIENTS; ++i)
        threads.emplace_back([&, i] {
            Client &c = *players[i];
            const std::string name = "player" + std::to_string(i);
            try {
                auto serviceCtx = c.task.getServiceCtx(c.app, "svc");
                c.session = std::make_shared<FwSession>(serviceCtx, -1, name, name + "-pw", false);
                c.task.openSession(c.session, true);
                c.task.readScopes(c.session, std::make_shared<FwScopeV>());
                c.task.closeSession(c.session);
            } catch (const IException &e) {
                ++failures;
                std::lock_guard<std::mutex> lock(firstMutex);
                if (first.empty())
                    first = name + ": " + e.formatAll();
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0) << first;
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteSharesTest, servicefixture::serviceBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, RemoteOfficeTest, servicefixture::serviceBackends(), backendName);

} // namespace
