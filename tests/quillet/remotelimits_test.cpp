// What one peer can make the real server hold, through the stub and raw TLS
// connections on loopback, on SQLite and PostgreSQL: peers that never sign
// in hold up no role change, guessed passwords from one address leave the
// user free at another, and the log is the owner's alone and names no
// application id.
//
// Users: admin; nora, without any permission scope; rita, who may read the
// titles and posters of media.
#include "remotefixture.h"

#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/svrcontextlock.h"
#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmhash.h"
#include "cmtcpsocket.h"
#include "iexception.h"
#include "ibytebuffer.h"
#include "iistream.h"
#include "ilogger.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

using vktest::thrown;

namespace {

using namespace std::chrono_literals;

const std::string salt = "c2FsdC1vZi1saW1pdHM=";

class RemoteLimitsTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUsers({"nora", "rita"});
        grantRead("rita", {{"Signage::Media", {"title", "poster"}}});
        // The client side of this process starts the same main log on its
        // first use; the server's settings count here.
        initMainLogger("debug", logPath());
    }

    std::string logPath() const { return dir.path() + "server.log"; }
    // Requests may take their time here: a peer that stalls holds whatever
    // it holds for the whole test unless the server lets go of it.
    std::string serverConfig() const override
    {
        return "REQUEST_TIMEOUT_SEC = 300\nLOGFILE = " + logPath() + "\nLOGLEVEL = debug\nMAX_REQUEST_BYTES = " +
               std::to_string(REQUEST_LIMIT) + "\n";
    }
    static constexpr uint64_t REQUEST_LIMIT = 4000000;

    /// A client of the user `name` (password "<name>-pw") signed in on an
    /// application of its own.
    struct Client {
        IServerTask task;
        std::shared_ptr<FwApplication> app;
        std::shared_ptr<FwSession> session;
        IServerTask &bound()
        {
            task.p()->setApplication(app.get());
            task.p()->setServiceCtx(session->serviceCtx());
            return task;
        }
    };
    std::unique_ptr<Client> signedIn(const std::string &name)
    {
        auto c = std::make_unique<Client>();
        c->app = application();
        c->session = signIn(c->task, c->app, name + "-pw", name);
        return c;
    }

    /// The client's task bound to the administrator's application and
    /// service, as the administration program calls the server interface.
    IServerTask &bound()
    {
        task.p()->setApplication(app.get());
        task.p()->setServiceCtx(client->ctx.get());
        return task;
    }

    /// A raw TLS connection from the loopback address `from` with the
    /// records `write` wrote on it, flushed; the reply is not read.
    std::shared_ptr<CmTcpSocket> rawRequest(const std::string &from, const std::function<void(IServerTask &)> &write)
    {
        auto socket = CmTcpSocket::Create(true);
        socket->setLocalAddress(from);
        socket->connect("127.0.0.1", port);
        socket->setTimeout(std::chrono::milliseconds(20000));
        IServerTask t;
        t.p()->setIStream(socket);
        t.p()->setServiceCtx(client->ctx.get());
        t.p()->setTransferUserPassword(true);
        write(t);
        t.p()->setIStream(nullptr);
        socket->flushData();
        return socket;
    }
    /// The reply on `socket`: empty for status 1, else the exception's text.
    static std::string replyOf(const std::shared_ptr<CmTcpSocket> &socket)
    {
        std::string text;
        if (IVariant::deserialize(socket).toInt() == 0)
            text = IException::deserialize(socket).message();
        socket->close();
        return text;
    }
    /// An openSession request of `user` with `password` for `application`.
    std::function<void(IServerTask &)> openSessionRequest(const FwApplication &application, const std::string &user,
                                                          const std::string &password)
    {
        return [&application, user, password, this](IServerTask &t) {
            IVariant(static_cast<int>(SVR_CALL_OPEN_SESSION)).serialize(t.p()->istream());
            application.serialize(&t, /*digest=*/true);
            IVariant(std::string("svc")).serialize(t.p()->istream());
            FwSession(client->ctx, -1, user, password, false).serialize(&t);
        };
    }
    std::string contentOf(const std::string &path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_P(RemoteLimitsTest, PeersThatNeverSignInHoldUpNoRoleChange)
{
    // An application that connected and never signed in opens calls that
    // send the call type, its record and the service name, then nothing.
    IServerTask otherTask;
    auto other = application();
    otherTask.connectApplication(other);
    const uint64_t acceptedBefore = main->acceptHandler()->counters().accepted;
    std::vector<std::shared_ptr<CmTcpSocket>> stalled;
    for (const int call : {SVR_CALL_READ_NODE, SVR_CALL_SAVE_ROLES, SVR_CALL_OPEN_SESSION})
        stalled.push_back(rawRequest("127.0.0.1", [&](IServerTask &t) {
            IVariant(call).serialize(t.p()->istream());
            other->serialize(&t, /*digest=*/true);
            IVariant(std::string("svc")).serialize(t.p()->istream());
        }));
    // Every one of them is in a worker's hands.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (main->acceptHandler()->counters().accepted < acceptedBefore + 3 ||
           main->acceptHandler()->counters().queued > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }

    // The administrator's role change goes through at once, not after the
    // stalled requests ran out of time.
    auto *clientCtx = dynamic_cast<FwServiceCtx *>(client->ctx.get());
    FwSyncEntries users;
    users.add(new FwSyncEntry(nullptr, new FwUser(clientCtx, -40, "zed", sha256_base64("zed-pw" + salt), salt, true),
                              'N', 1));
    auto change = std::async(std::launch::async, [&] { stub->saveRoles_i(&bound(), remote, users); });
    const std::future_status status = change.wait_for(20s);
    EXPECT_EQ(status, std::future_status::ready) << "the role change waited for peers that never signed in";
    // The stalled peers give up; the change ends either way.
    for (const auto &socket : stalled)
        socket->close();
    change.get();
    EXPECT_NE(dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("zed"), nullptr);
    EXPECT_EQ(main->serviceDb("svc")->contextLock().readers(), 0);
}

TEST_P(RemoteLimitsTest, AChangeThatWaitedIsJudgedByTheTimeItArrived)
{
    SvrContextLock &lock = main->serviceDb("svc")->contextLock();
    // Whether `condition` comes to hold for a fifth of a second on end
    // within ten seconds: a state that the server passes through on its way
    // does not count. The check of nora's session below takes the lock for
    // reading and lets it go before her read takes it for good (seen under
    // ThreadSanitizer on a loaded machine as one reader, then none).
    const auto until = [](const std::function<bool()> &condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = std::chrono::steady_clock::now();
            if (!condition())
                since = now;
            else if (now - since >= 200ms)
                return true;
            std::this_thread::yield();
        }
        return false;
    };
    // nora, signed in and without any right, starts a read and stops
    // sending in its middle: her call holds the lock for reading. The
    // worker of her sign-in may still hold it for a moment after its reply
    // (seen under ThreadSanitizer's slowdown): her read is the only reader
    // only once that one let go.
    auto nora = signedIn("nora");
    ASSERT_TRUE(until([&] { return lock.readers() == 0; }));
    auto stalled = rawRequest("127.0.0.1", [&](IServerTask &t) {
        IVariant(static_cast<int>(SVR_CALL_READ_NODE)).serialize(t.p()->istream());
        nora->app->serialize(&t, /*digest=*/true);
        IVariant(std::string("svc")).serialize(t.p()->istream());
        nora->session->serialize(&t);
    });
    ASSERT_TRUE(until([&] { return lock.readers() == 1; }));

    // The administrator's role change waits for her.
    auto *clientCtx = dynamic_cast<FwServiceCtx *>(client->ctx.get());
    FwSyncEntries users;
    users.add(new FwSyncEntry(nullptr, new FwUser(clientCtx, -40, "zed", sha256_base64("zed-pw" + salt), salt, true),
                              'N', 1));
    auto change = std::async(std::launch::async, [&] { stub->saveRoles_i(&bound(), remote, users); });
    ASSERT_TRUE(until([&] { return lock.writersWaiting() == 1; }));

    // Meanwhile a call of the administrator's application with a time far
    // past the window of the waiting change is accepted.
    const int64_t later = IDateTime::now().msec() + 10 * 60 * 1000;
    EXPECT_EQ(replyOf(rawRequest("127.0.0.1",
                                 [&](IServerTask &t) {
                                     IVariant(static_cast<int>(SVR_CALL_KEEP_APPLICATION_ALIVE))
                                         .serialize(t.p()->istream());
                                     FwApplication presented(*app);
                                     presented.setApplicationID(FwApplication::identityDigest(app->applicationID(),
                                                                                              later));
                                     const auto out = t.p()->istream();
                                     IVariant(presented.applicationID()).serialize(out);
                                     IVariant(app->connectTS()).serialize(out);
                                     IVariant(app->applicationTimeoutSec()).serialize(out);
                                     IVariant(true).serialize(out);
                                     IVariant(true).serialize(out);
                                     IVariant(app->localSystemSchemaVersion()).serialize(out);
                                     IVariant(app->localObjectSchemaVersion()).serialize(out);
                                     IVariant(later).serialize(out);
                                 })),
              "");

    // nora gives up; the change goes through, judged by when it arrived.
    stalled->close();
    ASSERT_EQ(change.wait_for(20s), std::future_status::ready);
    EXPECT_NO_THROW(change.get());
    EXPECT_NE(dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("zed"), nullptr);
}

TEST_P(RemoteLimitsTest, GuessingFromOneAddressLeavesTheUserFreeElsewhere)
{
    // The attacker's application connected like any other; its guesses come
    // from 127.0.0.2.
    IServerTask guesserTask;
    auto guesser = application();
    guesserTask.connectApplication(guesser);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(replyOf(rawRequest("127.0.0.2", openSessionRequest(*guesser, "admin", "guess"))), "") << i;
    // Where the guesses come from, the name is held back, right password or not.
    EXPECT_EQ(replyOf(rawRequest("127.0.0.2", openSessionRequest(*guesser, "admin", "Secret-1"))),
              "Too many failed sign-ins, try again later");

    // The administrator signs in from its own place and works.
    IServerTask adminTask;
    auto adminApp = application();
    std::shared_ptr<FwSession> admin = signIn(adminTask, adminApp);
    EXPECT_TRUE(admin->isOpen());
    adminTask.closeSession(admin);
    // So does another user, from another application at the attacker's
    // address (the guessing application itself is held back).
    IServerTask noraTask;
    auto noraApp = application();
    noraTask.connectApplication(noraApp);
    EXPECT_EQ(replyOf(rawRequest("127.0.0.2", openSessionRequest(*noraApp, "nora", "nora-pw"))), "");
}

TEST_P(RemoteLimitsTest, TheLogIsTheOwnersAndNamesNoApplicationId)
{
    // An application that never signs in is dropped once its time is over,
    // which the log tells; one that is refused a sign-in is logged too.
    IServerTask lateTask;
    auto late = application();
    lateTask.connectApplication(late);
    const std::string lateId = late->applicationID();
    ASSERT_EQ(lateId.size(), 32u);
    for (int i = 0; i < 6; ++i)
        thrown([&] {
            auto session = std::make_shared<FwSession>(lateTask.getServiceCtx(late, "svc"), -1, "nora", "guess", false);
            lateTask.openSession(session, true);
        });
    const IDateTime later = IDateTime::now().addSeconds(3600);
    main->setClock([later] { return later; });
    main->cleanApplicationsTimedOut();
    main->setClock(nullptr);

    const std::string log = contentOf(logPath());
    EXPECT_NE(log.find("without session in time"), std::string::npos) << log;
    EXPECT_NE(log.find("sign-in held back"), std::string::npos) << log;
    EXPECT_EQ(log.find(lateId), std::string::npos) << log;
    EXPECT_EQ(log.find(app->applicationID()), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_P(RemoteLimitsTest, NodeRecordsCountWhatTheyTakeInMemory)
{
    // Many new media without values: about 200 bytes each on the wire, five
    // times that once made. The request stays far below the limit, what it
    // makes goes beyond it near its end (so that the refusal is read before
    // the client has sent much more).
    auto media = client->collection(client->media);
    for (int i = 0; i < 4800; ++i)
        media->Add(client->create(client->media, {}));
    auto nodes = std::make_shared<FwNodeV>();
    nodes->addNode(media);
    auto memory = IByteBufferStream::Create();
    IServerTask writer;
    writer.p()->setIStream(memory);
    nodes->serialize(&writer);
    writer.p()->setIStream(nullptr);
    ASSERT_LT(memory->buffer()->size(), REQUEST_LIMIT / 4);

    // A user without any right sends them: the request is refused as too
    // large before anything else looks at it.
    auto nora = signedIn("nora");
    const IException refused = thrown([&] { stub->saveNodes_i(&nora->bound(), nora->session, nodes); });
    EXPECT_EQ(refused.message().rfind("request size ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find("exceeds limit " + std::to_string(REQUEST_LIMIT)), std::string::npos)
        << refused.message();
    // Her session goes on.
    auto few = client->collection(client->media);
    few->Add(client->create(client->media, {}));
    auto small = std::make_shared<FwNodeV>();
    small->addNode(few);
    EXPECT_EQ(thrown([&] { stub->saveNodes_i(&nora->bound(), nora->session, small); }).message().rfind("request size ", 0),
              std::string::npos);
}

TEST_P(RemoteLimitsTest, RepliesTellNoServerFileAndNoSourcePlace)
{
    // Junk from a peer that never connected.
    auto junk = rawRequest("127.0.0.1", [](IServerTask &t) {
        IVariant(static_cast<int>(SVR_CALL_READ_NODE)).serialize(t.p()->istream());
        for (int i = 0; i < 9; ++i)
            IVariant(std::string("junk")).serialize(t.p()->istream());
    });
    ASSERT_EQ(IVariant::deserialize(junk).toInt(), 0);
    const IException junkReply = IException::deserialize(junk);
    junk->close();
    for (const IException *e = &junkReply; e; e = e->other()) {
        EXPECT_EQ(e->file(), "") << junkReply.formatAll();
        EXPECT_EQ(e->line(), 0) << junkReply.formatAll();
        EXPECT_EQ(e->function(), "") << junkReply.formatAll();
    }

    // A media with a poster, whose stored file is then lost on the server.
    auto poster = std::make_shared<FwFileInfo>();
    poster->setFilePath(dir.write("lost.png", "poster"), /*setName=*/true);
    auto media = FwClassObjectV::Create(client->ctx, client->media);
    media->Add(client->create(client->media, {{"title", IVariantEx(std::string("lost"))},
                                              {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}}));
    task.saveNode(remote, INode::fromFwNode(media));
    const std::string filesDir = dir.path() + "data/svc/files";
    for (const auto &entry : std::filesystem::recursive_directory_iterator(filesDir))
        if (entry.is_regular_file())
            std::filesystem::remove(entry.path());

    // rita may read posters: the lost one and a name that names no file are
    // refused alike, with nothing of the server's directories.
    auto rita = signedIn("rita");
    const remotefixture::Model ritas(rita->session->sharedServiceCtx());
    auto stored = FwClassObjectV::Create(ritas.ctx, ritas.media);
    rita->task.readNode(rita->session, INode::fromFwNode(stored), ritas.scope("Signage::Media"));
    ASSERT_EQ(stored->size(), 1u);
    auto lost = std::dynamic_pointer_cast<FwFileInfo>(
        stored->at(0)->valueByTypeId(remotefixture::Model::field(ritas.media, "poster")->typeId()).toFileInfo());
    ASSERT_NE(lost, nullptr);
    auto wrong = std::static_pointer_cast<FwFileInfo>(lost->clone());
    wrong->setFileName("nothere.png");
    std::string answers[2][2];
    for (const bool toMemory : {true, false})
        for (const auto &[i, file] : {std::pair{0, lost}, std::pair{1, wrong}}) {
            auto wanted = std::static_pointer_cast<FwFileInfo>(file->clone());
            const IException e =
                thrown([&] { rita->task.transferFile(rita->session, wanted, std::string(), toMemory); });
            answers[toMemory][i] = e.formatAll();
            EXPECT_EQ(e.formatAll().find(dir.path()), std::string::npos) << e.formatAll();
            EXPECT_EQ(e.formatAll().find("/"), std::string::npos) << e.formatAll();
        }
    EXPECT_EQ(answers[1][0], answers[1][1]);
    EXPECT_EQ(answers[0][0], answers[0][1]);
    // The log keeps where the file was looked for.
    EXPECT_NE(contentOf(logPath()).find(filesDir), std::string::npos) << contentOf(logPath());
}

TEST_P(RemoteLimitsTest, RegisteredObjectsNeedASessionAndStayWithinTheirSizes)
{
    // Whether the server holds an object registered by `registrant`.
    const auto held = [&](const std::shared_ptr<FwApplication> &registrant) {
        std::vector<IApplication *> registered;
        main->readOtherApplications_i(localTask().get(), main->ownApplication(), registered);
        bool found = false;
        for (IApplication *entry : registered) {
            auto *fw = static_cast<FwApplication *>(entry);
            found = found || (fw->applicationID() == registrant->applicationID() && fw->userClassObjectByService("svc"));
            delete entry;
        }
        return found;
    };
    // Registers `object` for the client `c` (each client registers once).
    const auto registration = [&](Client &c, const std::shared_ptr<FwClassObject> &object) {
        c.app->addUserClassObjectByService("svc", IClassObject::fromFwNode(object));
        try {
            c.task.registerApplicationUserClassObjects(c.app);
            return std::string();
        } catch (const IException &e) {
            return e.message();
        }
    };
    const std::string title = std::string(255, 'x');

    // An application without a session registers nothing.
    Client unsignedClient;
    unsignedClient.app = application();
    unsignedClient.task.connectApplication(unsignedClient.app);
    EXPECT_EQ(registration(unsignedClient, client->create(client->media, {{"title", IVariantEx(title)}})),
              "No open session of the application in this service");
    EXPECT_FALSE(held(unsignedClient.app));

    // nora, without any right, may register an object of her service, as
    // long as its values fit their fields and the whole stays small.
    struct Case {
        const char *name;
        std::function<std::shared_ptr<FwClassObject>(const remotefixture::Model &)> object;
        std::string refusal; // empty: held
    };
    const Case cases[] = {
        {"a title of 256 characters",
         [&](const remotefixture::Model &m) { return m.create(m.media, {{"title", IVariantEx(title + "y")}}); },
         "Value of field title longer than 255"},
        {"a folder with 400 media",
         [&](const remotefixture::Model &m) {
             auto folder = m.create(m.folder, {{"name", IVariantEx(std::string("big"))}});
             for (int i = 0; i < 400; ++i)
                 m.mediaOf(folder)->Attach(m.create(m.media, {{"title", IVariantEx(title)}}), nullptr);
             return folder;
         },
         "request size "},
        {"a title of 255 characters",
         [&](const remotefixture::Model &m) { return m.create(m.media, {{"title", IVariantEx(title)}}); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nora = signedIn("nora");
        const remotefixture::Model noras(nora->session->sharedServiceCtx());
        const std::string answer = registration(*nora, c.object(noras));
        EXPECT_EQ(answer.substr(0, c.refusal.size()), c.refusal);
        EXPECT_EQ(held(nora->app), c.refusal.empty());
    }
}

TEST_P(RemoteLimitsTest, TransferIntoMemoryIsStreamedFromTheServersDisk)
{
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    auto poster = std::make_shared<FwFileInfo>();
    poster->setFilePath(dir.write("video.bin", content), /*setName=*/true);
    auto media = FwClassObjectV::Create(client->ctx, client->media);
    media->Add(client->create(client->media, {{"title", IVariantEx(std::string("video"))},
                                              {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}}));
    task.saveNode(remote, INode::fromFwNode(media));

    // rita, who may read posters, reads the stored one.
    auto rita = signedIn("rita");
    const remotefixture::Model ritas(rita->session->sharedServiceCtx());
    auto stored = FwClassObjectV::Create(ritas.ctx, ritas.media);
    rita->task.readNode(rita->session, INode::fromFwNode(stored), ritas.scope("Signage::Media"));
    ASSERT_EQ(stored->size(), 1u);
    auto wanted = std::dynamic_pointer_cast<FwFileInfo>(
        stored->at(0)->valueByTypeId(remotefixture::Model::field(ritas.media, "poster")->typeId()).toFileInfo());
    ASSERT_NE(wanted, nullptr);

    // Asked for the file in memory, the server streams it from disk: the
    // reply carries the content as a file, not as a buffer it built whole.
    auto socket = rawRequest("127.0.0.1", [&](IServerTask &t) {
        IVariant(static_cast<int>(SVR_CALL_TRANSFER_FILE)).serialize(t.p()->istream());
        rita->app->serialize(&t, /*digest=*/true);
        IVariant(std::string("svc")).serialize(t.p()->istream());
        rita->session->serialize(&t);
        wanted->serialize(&t);
        IVariant(1).serialize(t.p()->istream());
    });
    ASSERT_EQ(IVariant::deserialize(socket).toInt(), 1);
    IServerTask replyTask;
    replyTask.p()->setIStream(socket);
    replyTask.p()->setServiceCtx(ritas.ctx.get());
    const std::string received = dir.path() + "received/";
    std::filesystem::create_directories(received);
    std::shared_ptr<FwFileInfo> reply = FwFileInfo::deserialize(&replyTask, received);
    replyTask.p()->setIStream(nullptr);
    socket->close();
    EXPECT_EQ(reply->cmMemCache(), nullptr);
    ASSERT_FALSE(reply->filePath().empty());
    EXPECT_EQ(contentOf(reply->filePath()), content);

    // Through the stub the caller gets it in memory all the same.
    auto inMemory = std::static_pointer_cast<FwFileInfo>(wanted->clone());
    rita->task.transferFile(rita->session, inMemory, std::string(), /*toMemory=*/true);
    ASSERT_NE(inMemory->memCache(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(inMemory->memCache()->data()), inMemory->memCache()->size()),
              content);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteLimitsTest, servicefixture::serviceBackends(), backendName);

} // namespace
