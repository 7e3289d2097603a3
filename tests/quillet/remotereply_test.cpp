// Replies of the real server through raw TLS connections and the stub on
// loopback, on SQLite and PostgreSQL: a read answers only what it read, not
// what the reader put in the node it sent; a reader that takes his reply
// slowly holds up no role change and no other user's call; one that takes
// it slower than the reply floor is cut off.
//
//   Signage
//     Folder   name                                  <- IClassObject
//     Media    title, poster (file), duration         <- IClassObject
//     Note     text (up to 4 000 000 characters)      <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
//
// Stored by the administrator: the media "m1" and eight notes of 3 000 000
// characters each, a reply far larger than what a connection's buffers
// hold. Users: admin; nora, without any permission scope; rita, who may
// read the titles of media and the texts of notes.
#include "remotefixture.h"

#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/servicefixture.h"
#include "dornhall/service/svrcontextlock.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwclassobject.h"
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
#include "ilogger.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using vktest::thrown;

namespace {

using namespace std::chrono_literals;
using remotefixture::Model;

const std::string salt = "c2FsdC1vZi1yZXBsaWVz";
constexpr int NOTES = 8;                // notes stored
constexpr size_t NOTE_CHARS = 3000000;  // characters of each note's text

class RemoteReplyTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwPackage *root = ctx->fwRootPackage();
        FwSyncEntries schema;
        auto *package = dynamic_cast<FwPackage *>(server->folder->ownerPackage());
        auto *note = new FwClass(ctx, -50, "Note", false, "", false, package, true);
        schema.add(new FwSyncEntry(nullptr, note, 'N', 1));
        schema.add(new FwSyncEntry(
            nullptr,
            new FwGeneralization(ctx, -51, "IClassObject<-Note", dynamic_cast<FwClass *>(root->findClassById(-2)), note,
                                 true),
            'N', 1));
        schema.add(new FwSyncEntry(nullptr, new FwField(ctx, -52, "text", IV_STRING, 4000000, false, note, true),
                                   'N', 1));
        main->saveSchema_i(localTask().get(), local, schema, false);
        noteClass = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Note"));
        ASSERT_NE(noteClass, nullptr);

        addUsers({"nora", "rita"});
        grantRead("rita", {{"Signage::Media", {"title"}}, {"Signage::Note", {"text"}}});

        auto media = server->collection(server->media);
        media->Add(server->create(server->media, {{"title", IVariantEx(std::string("m1"))}}));
        main->saveNode_i(localTask().get(), local, media);
        auto notes = server->collection(noteClass);
        for (int i = 0; i < NOTES; ++i)
            notes->Add(server->create(noteClass, {{"text", IVariantEx(noteText(i))}}));
        main->saveNode_i(localTask().get(), local, notes);
        // The client side of this process starts the same main log on its
        // first use; the server's settings count here.
        initMainLogger("debug", logPath());
    }

    std::string logPath() const { return dir.path() + "server.log"; }
    /// Replies larger than this go on to a file while they are built.
    std::string serverConfig() const override
    {
        return "LOGFILE = " + logPath() + "\nLOGLEVEL = debug\nMAX_REQUEST_BYTES = 8000000\n";
    }
    static std::string noteText(int i) { return std::string(NOTE_CHARS, static_cast<char>('a' + i)); }
    std::string log() const
    {
        std::ifstream in(logPath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// A client of the user `name` (password "<name>-pw") signed in on an
    /// application of its own, with the classes as its context knows them.
    struct Client {
        IServerTask task;
        std::shared_ptr<FwApplication> app;
        std::shared_ptr<FwSession> session;
        std::unique_ptr<Model> model;
        FwClass *note = nullptr;
    };
    std::unique_ptr<Client> signedIn(const std::string &name)
    {
        auto c = std::make_unique<Client>();
        c->app = application();
        c->session = signIn(c->task, c->app, name + "-pw", name);
        c->model = std::make_unique<Model>(c->session->sharedServiceCtx());
        auto *root = dynamic_cast<FwPackage *>(c->model->ctx->rootPackage());
        c->note = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Note"));
        return c;
    }

    /// A raw TLS connection with a read of `reader` (the node `node`, the
    /// scope `scope`) sent on it; the reply is not read.
    std::shared_ptr<CmTcpSocket> readRequest(const Client &reader, const std::shared_ptr<FwNode> &node,
                                             const std::string &scope)
    {
        auto socket = CmTcpSocket::Create(true);
        socket->connect("127.0.0.1", port);
        socket->setTimeout(20s);
        IServerTask t;
        t.p()->setIStream(socket);
        t.p()->setServiceCtx(reader.model->ctx.get());
        IVariant(static_cast<int>(SVR_CALL_READ_NODE)).serialize(socket);
        reader.app->serialize(&t, /*digest=*/true);
        IVariant(std::string("svc")).serialize(socket);
        reader.session->serialize(&t);
        node->serialize(&t, nullptr);
        reader.model->scope(scope)->serialize(&t);
        t.p()->setIStream(nullptr);
        socket->flushData();
        return socket;
    }
    /// The node of a read's reply on `socket`, after its status (which must
    /// be 1) and data size.
    static std::shared_ptr<FwNode> replyNode(const Client &reader, const std::shared_ptr<CmTcpSocket> &socket)
    {
        IServerTask t;
        t.p()->setIStream(socket);
        t.p()->setServiceCtx(reader.model->ctx.get());
        if (IVariant::deserialize(socket).toInt() != 1)
            throw IException::deserialize(socket);
        IVariant::deserialize(socket); // the data size
        std::shared_ptr<FwNode> node = FwNode::deserialize(&t, nullptr);
        t.p()->setIStream(nullptr);
        return node;
    }

    static bool until(const std::function<bool()> &condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return condition();
    }

    FwClass *noteClass = nullptr;
};

/// The same server with a short connection time-out, which is the window
/// of the reply floor, and a floor a slow reader stays far below. The
/// reader is quick enough that the server never waits a whole time-out at
/// once (the system wakes a writer once a good part of its buffer is free),
/// so only the floor cuts it off.
class RemoteReplyFloorTest : public RemoteReplyTest {
protected:
    std::string serverConfig() const override
    {
        return RemoteReplyTest::serverConfig() + "CONNECTION_TIMEOUT_SEC = 5\nMIN_REPLY_BYTES_PER_SEC = 8000000\n";
    }
};

} // namespace

TEST_P(RemoteReplyTest, AReadAnswersOnlyWhatItRead)
{
    // Each reader sends a node carrying 2 000 objects of its own making.
    struct Case {
        const char *name;
        const char *user;
        bool folder;                   // a new folder linking the objects, else a collection of them
        const char *scope;
        std::set<std::string> titles;  // what the reply holds; for a folder: nothing
    };
    const Case cases[] = {
        {"rita's media beside the stored one", "rita", false, "Signage::Media", {"m1"}},
        {"nora's media, who may read none", "nora", false, "Signage::Media", {}},
        {"a folder of rita's with her media, a class she may not read", "rita", true, "Signage::Folder", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = signedIn(c.user);
        const Model &m = *reader->model;
        std::shared_ptr<FwNode> sent;
        if (c.folder) {
            auto folder = m.create(m.folder, {{"name", IVariantEx(std::string("hers"))}});
            for (int i = 0; i < 2000; ++i)
                m.mediaOf(folder)->Attach(m.create(m.media, {{"title", IVariantEx("own" + std::to_string(i))}}),
                                          nullptr);
            sent = folder;
        } else {
            auto media = m.collection(m.media);
            for (int i = 0; i < 2000; ++i)
                media->Add(m.create(m.media, {{"title", IVariantEx("own" + std::to_string(i))}}));
            sent = media;
        }
        std::shared_ptr<FwNode> reply;
        ASSERT_NO_THROW(reply = replyNode(*reader, readRequest(*reader, sent, c.scope)));
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(reply->nodeType(), sent->nodeType());
        if (c.folder) {
            const auto &object = static_cast<const FwClassObject &>(*reply);
            EXPECT_EQ(object.objCore(), nullptr);
            EXPECT_EQ(object.backupObjCore(), nullptr);
            continue;
        }
        const auto &media = static_cast<const FwClassObjectV &>(*reply);
        std::set<std::string> titles;
        for (uint64_t i = 0; i < media.size(); ++i)
            titles.insert(m.title(media.at(i)));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(media.size(), c.titles.size());
        EXPECT_EQ(media.backupSize(), 0u);
    }

    // Through the stub the caller's collection keeps its own objects and
    // gains the stored one behind them.
    auto rita = signedIn("rita");
    const Model &m = *rita->model;
    auto media = m.collection(m.media);
    for (const char *title : {"a", "b", "c"})
        media->Add(m.create(m.media, {{"title", IVariantEx(std::string(title))}}));
    rita->task.readNode(rita->session, INode::fromFwNode(media), m.scope("Signage::Media"));
    ASSERT_EQ(media->size(), 4u);
    for (const auto &[i, title] : {std::pair{0, "a"}, std::pair{1, "b"}, std::pair{2, "c"}, std::pair{3, "m1"}})
        EXPECT_EQ(m.title(media->at(static_cast<uint64_t>(i))), title);
    EXPECT_LT(media->at(0)->objCore()->id(), 0);
    EXPECT_GT(media->at(3)->objCore()->id(), 0);
}

TEST_P(RemoteReplyTest, AReaderTakingHisReplySlowlyHoldsUpNoChange)
{
    SvrContextLock &lock = main->serviceDb("svc")->contextLock();
    auto rita = signedIn("rita");
    auto nora = signedIn("nora");
    ASSERT_TRUE(until([&] { return lock.readers() == 0; }));

    // rita reads every note and takes the first value of her reply, then
    // nothing more for now: the rest is far more than the connection holds.
    auto reading = readRequest(*rita, rita->model->collection(rita->note), "Signage::Note");
    ASSERT_EQ(IVariant::deserialize(reading).toInt(), 1);
    // Her call let go of the context lock once her reply was built.
    EXPECT_TRUE(until([&] { return lock.readers() == 0; })) << "the reply is written under the context lock";

    // The administrator's role change goes through, and so does nora's read.
    auto *clientCtx = dynamic_cast<FwServiceCtx *>(client->ctx.get());
    FwSyncEntries users;
    users.add(new FwSyncEntry(nullptr, new FwUser(clientCtx, -40, "zed", sha256_base64("zed-pw" + salt), salt, true),
                              'N', 1));
    task.p()->setApplication(app.get());
    task.p()->setServiceCtx(client->ctx.get());
    EXPECT_NO_THROW(stub->saveRoles_i(&task, remote, users));
    EXPECT_NE(dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("zed"), nullptr);
    auto noraMedia = nora->model->collection(nora->model->media);
    EXPECT_NO_THROW(nora->task.readNode(nora->session, INode::fromFwNode(noraMedia), nora->model->scope("Signage::Media")));
    EXPECT_EQ(noraMedia->size(), 0u);

    // rita then takes the rest of her reply, whole.
    IServerTask t;
    t.p()->setIStream(reading);
    t.p()->setServiceCtx(rita->model->ctx.get());
    IVariant::deserialize(reading); // the data size
    std::shared_ptr<FwNode> node;
    ASSERT_NO_THROW(node = FwNode::deserialize(&t, nullptr));
    t.p()->setIStream(nullptr);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->nodeType(), FW_NODE_CLASSOBJECTV);
    const auto &notes = static_cast<const FwClassObjectV &>(*node);
    std::set<std::string> texts;
    for (uint64_t i = 0; i < notes.size(); ++i)
        texts.insert(rita->model->text(notes.at(i), rita->note, "text"));
    std::set<std::string> stored;
    for (int i = 0; i < NOTES; ++i)
        stored.insert(noteText(i));
    EXPECT_EQ(notes.size(), static_cast<uint64_t>(NOTES));
    EXPECT_TRUE(texts == stored);
}

TEST_P(RemoteReplyFloorTest, AReaderSlowerThanTheFloorIsCutOff)
{
    // rita takes her reply in small pieces with pauses, far below the floor,
    // until the server has let go of her; the rest she takes at once.
    auto rita = signedIn("rita");
    auto reading = readRequest(*rita, rita->model->collection(rita->note), "Signage::Note");
    const std::string cutOff = "the peer takes less than 8000000 bytes per second";
    uint64_t received = 0;
    bool ended = false;
    char piece[16384];
    while (!ended) {
        const bool slow = log().find(cutOff) == std::string::npos;
        try {
            const size_t n = reading->readSome(piece, sizeof piece);
            ended = n == 0;
            received += n;
        } catch (const IException &) {
            ended = true;
        }
        if (slow && !ended)
            std::this_thread::sleep_for(10ms);
    }
    // She got less than the texts of her notes alone, and the server says why.
    EXPECT_LT(received, NOTES * NOTE_CHARS);
    EXPECT_NE(log().find(cutOff), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteReplyTest, servicefixture::serviceBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, RemoteReplyFloorTest, servicefixture::serviceBackends(), backendName);
