// The stub's calls against the server's wire dispatch on loopback TLS, over
// a recording server interface: what each call sends, how replies merge
// into the caller's objects, and what failures do to the application.
#include "quillet/stubmain.h"
#include "quillet/wireserver.h"

#include "support/graphfixture.h"
#include "support/nullserver.h"
#include "support/testsupport.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

using vktest::thrown;

namespace {

// Builds the exception but does not throw it, so each caller writes its own throw. The kind is
// what the tests check on the client side after the reply has crossed the wire; the source file,
// line and method given here are fixed fillers.
IException refused(IExceptionType kind, const std::string &text)
{
    return IException(kind, "tests/quillet/fake", 1, "FakeServer", text);
}

/// A server interface that answers from its own copy of the graph schema
/// and records what arrives. Calls run on the wire server's thread; the
/// records are atomic because the test reads them on its own thread, and
/// a socket is no ordering that the thread checker sees.
class FakeServer : public vktest::NullServer {
public:
    // The default initializers of the members have already run when this body starts, so `served`
    // exists on disk before its permissions are changed. The directory "sub" must be real as well:
    // the path "sub/../run.sh" that transferFile_i hands out resolves only if "sub" exists.
    explicit FakeServer(graphfixture::GraphSchema &g) : g(g)
    {
        std::filesystem::create_directories(files / "sub");
        // Gives the source file execute bits for owner, group and others. Without them the check
        // that the fetched copy has none would pass whatever the stub did.
        std::filesystem::permissions(served, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    }

    void commitSession_i(IServerTask *, std::shared_ptr<FwSession>) override
    {
        // Arrives at the client as the failure that closes the session but leaves the application
        // connected.
        throw refused(IEX_SESSION, "Session is not valid");
    }
    void rollbackSession_i(IServerTask *, std::shared_ptr<FwSession>) override
    {
        throw refused(IEX_CONNECT, "ApplicationID not found");
    }
    void setAutoCommit_i(IServerTask *, std::shared_ptr<FwSession>, bool on) override { autoCommit = on; }
    void keepApplicationAlive_i(IServerTask *, IApplication *) override
    {
        // The same kind and text as in rollbackSession_i, so a different effect on the client can
        // only come from which call was made.
        throw refused(IEX_CONNECT, "ApplicationID not found");
    }
    void readNode_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNode> node,
                    std::shared_ptr<FwScope>) override
    {
        // The answer holds what the scope selects, not what was sent.
        auto collection = std::static_pointer_cast<FwClassObjectV>(node);
        // Drops the objects that came with the request. If they stayed, the client's own folder 3
        // could come back with the answer, and the caller's collection would not end as 3, 7, 8.
        collection->clear();
        collection->add(g.stored(g.folder, 7));
        collection->add(g.stored(g.folder, 8));
        collection->setFetchOffset(2);
    }
    void saveNode_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNode> node) override
    {
        // Replaces the whole core, so the id 99 in the reply can only be the server's; a newly
        // created client object has a negative id.
        std::static_pointer_cast<FwClassObject>(node)->setObjCore(g.storedCore(g.folder, 99));
    }
    void readNodes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNodeV> nodes,
                     std::shared_ptr<FwScopeV>) override
    {
        // Unlike readNode_i this does not clear the list first, so a node sent with the request
        // would be returned too. The test expects exactly 5 and 41 at the client, which also shows
        // that 5 is not doubled.
        nodes->addNode(g.stored(g.folder, 41));
    }
    void saveNodes_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwNodeV> nodes) override
    {
        // The id depends on the position: node 0 gets 100, node 1 gets 101. A merge that mixed up
        // the order would therefore show in the test.
        for (uint64_t i = 0; i < nodes->size(); ++i)
            std::static_pointer_cast<FwClassObject>(nodes->at(i))
                ->setObjCore(g.storedCore(g.folder, 100 + static_cast<int64_t>(i)));
    }
    /// "run.sh" is answered with an executable file of the server whose
    /// stored path climbs out of its directory; any other name is recorded
    /// and refused.
    void transferFile_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwFileInfo> fileInfo,
                        const std::string &, bool) override
    {
        if (fileInfo->fileName() == "run.sh") {
            fileInfo->setFilePathIntern(files.path() + "sub/../run.sh");
            // The size is taken from the real file, since it has to match the content that is sent
            // after this call.
            fileInfo->setFileSize(std::filesystem::file_size(served));
            return;
        }
        // Recorded before the throw, which then ends the transfer without any content. The test
        // recognises this path by the message "recorded".
        byteOffset = fileInfo->byteOffset();
        throw refused(IEX_INTERNAL, "recorded");
    }
    void readExtLibs_i(IServerTask *, std::vector<std::string> &libraries) override
    {
        libraries = {"alpha", "beta"};
    }
    IVariantEx invokeMethod_i(IServerTask *, std::shared_ptr<FwSession>, const std::string &method,
                              const IVariantEx &argument) override
    {
        // Returns the method name and the argument in one value, so a single comparison covers
        // both directions: "lib.run" with "x" gives "lib.run:x".
        return IVariantEx(method + ":" + argument.toString());
    }
    bool lockObject_i(IServerTask *, std::shared_ptr<FwSession>, int64_t objectId, ILockType type) override
    {
        lockedId = objectId;
        lockType = type;
        return true;
    }

    // Held by reference, so the schema must outlive this object; the fixture declares it first for
    // that reason.
    graphfixture::GraphSchema &g;
    vktest::TempDir files;
    // Must stay below `files`: members are initialized in declaration order, and this one writes
    // into that directory.
    const std::string served = files.write("run.sh", "echo fetched\n");
    std::atomic<bool> autoCommit{false};
    // Starts at a value no case expects, because 0 is a valid result (no part file) and must be
    // told apart from a call that never arrived.
    std::atomic<uint64_t> byteOffset{12345};
    std::atomic<int64_t> lockedId{0};
    // Starts as LockRead so that the LockWrite sent by the test is seen to arrive.
    std::atomic<ILockType> lockType{LockRead};
};

// Connects the real stub to a real wire server in the same process. Client and server each have
// their own copy of the schema, so results reach the caller's objects through the reply and not
// through shared objects.
class StubWireTest : public testing::Test {
protected:
    void SetUp() override
    {
        application = std::make_shared<FwApplication>("0123456789abcdef0123456789abcdef", "127.0.0.1", server.port());
        application->setIsRemote(true);
        application->setIsConnected(true);
        // A low starting mark for the time of the last call: a successful call moves it past 1000
        // ms, while a failed one must leave it at exactly 1000.
        application->setLastCallTS(IDateTime::fromMsec(1000));
        session = std::make_shared<FwSession>(g.ctx, 5, "admin", "", false);
        session->setIsOpen(true);
        application->addSession(session);
        // The task gets plain pointers here; the fixture's `application` and `g` own the objects
        // and are destroyed after `task`.
        task.p()->setApplication(application.get());
        task.p()->setServiceCtx(g.ctx.get());
    }

    graphfixture::GraphSchema g;          // the client's service
    graphfixture::GraphSchema serverSide; // the same schema on the server
    FakeServer fake{serverSide};
    // Declared after `fake` and `serverSide`, so it is destroyed before the objects it uses. The
    // lookup ignores the service name and returns the server's context for any of them.
    quillettest::WireServer server{&fake, [this](const std::string &) { return serverSide.ctx.get(); }};
    StubMain *stub = StubMain::instance();
    std::shared_ptr<FwApplication> application;
    std::shared_ptr<FwSession> session;
    IServerTask task;
};

TEST_F(StubWireTest, ReadNodeAddsToCollectionAndSaveNodeTakesStoredCore)
{
    auto folders = std::make_shared<FwClassObjectV>(g.ctx.get(), g.folder);
    // Already in the collection before the read; it must keep its place at the front, with the
    // answer's 7 and 8 added behind it.
    folders->add(g.stored(g.folder, 3));
    stub->readNode_i(&task, session, folders, std::static_pointer_cast<FwScope>(IScope::Create(g.ctx, "Gallery::Folder")));
    ASSERT_EQ(folders->size(), 3u);
    EXPECT_EQ(folders->at(0)->objCore()->id(), 3);
    EXPECT_EQ(folders->at(1)->objCore()->id(), 7);
    EXPECT_EQ(folders->at(2)->objCore()->id(), 8);
    EXPECT_EQ(folders->fetchOffset(), 2u);
    // The reply stream must not stay attached to the task after the call; the tests check this
    // after failures too.
    EXPECT_EQ(task.p()->istream(), nullptr);
    EXPECT_GT(application->lastCallTS().msec(), 1000);

    std::shared_ptr<FwClassObject> folder = g.create(g.folder);
    EXPECT_LT(folder->objCore()->id(), 0);
    stub->saveNode_i(&task, session, folder);
    EXPECT_EQ(folder->objCore()->id(), 99);
    EXPECT_EQ(folder->backupObjCore(), nullptr);
}

TEST_F(StubWireTest, ReadNodesAppendsOnlyWhatWasReadAndSaveNodesMergesEach)
{
    auto nodes = std::make_shared<FwNodeV>();
    nodes->addNode(g.stored(g.folder, 5));
    auto scopes = std::make_shared<FwScopeV>();
    stub->readNodes_i(&task, session, nodes, scopes);
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(nodes->at(0))->objCore()->id(), 5);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(nodes->at(1))->objCore()->id(), 41);

    auto fresh = std::make_shared<FwNodeV>();
    fresh->addNode(g.create(g.folder));
    fresh->addNode(g.create(g.folder));
    stub->saveNodes_i(&task, session, fresh);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(fresh->at(0))->objCore()->id(), 100);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(fresh->at(1))->objCore()->id(), 101);
}

TEST_F(StubWireTest, ValuesOfSmallCallsTravelBothWays)
{
    EXPECT_TRUE(stub->lockObject_i(&task, session, 1234567890123LL, LockWrite));
    // The id is larger than 32 bits can hold, so a narrowing anywhere on the way would change it.
    EXPECT_EQ(fake.lockedId.load(), 1234567890123LL);
    EXPECT_EQ(fake.lockType.load(), LockWrite);
    // FakeServer does not override this call, so the expected false is the answer of its base
    // class.
    EXPECT_FALSE(stub->unlockObject_i(&task, session, 1));
    EXPECT_EQ(stub->invokeMethod_i(&task, session, "lib.run", IVariantEx("x")).toString(), "lib.run:x");
    stub->setAutoCommit_i(&task, session, true);
    EXPECT_TRUE(fake.autoCommit.load());
    // Starts with an entry so that the test can tell appending from replacing: the server's
    // assignment must not remove "kept" at the client.
    std::vector<std::string> libraries{"kept"};
    stub->readExtLibs_i(&task, libraries);
    EXPECT_EQ(libraries, (std::vector<std::string>{"kept", "alpha", "beta"}));
    // Comes last because it closes the session and takes it out of the application, and the calls
    // above need it.
    stub->closeSession_i(&task, session);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(application->sessions().empty());
}

TEST_F(StubWireTest, ResumedFetchAnnouncesThePartFilesSize)
{
    vktest::TempDir dir;
    struct Case {
        const char *name;
        std::string directory;
        size_t partBytes; // 0: no part file
    };
    // The part file is found only if the stub trims blanks around the directory and supplies a
    // missing slash; if it did not, the third case would announce 0 instead of 8192.
    const Case cases[] = {
        {"no part file", dir.path(), 0},
        {"part file, trailing slash", dir.path(), 8192},
        {"part file, no trailing slash, blanks", "  " + dir.path().substr(0, dir.path().size() - 1) + " ", 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind; removing a file that does not exist is no
        // error.
        std::filesystem::remove(dir / "clip-0-0.mp4.part");
        if (c.partBytes)
            dir.write("clip-0-0.mp4.part", std::string(c.partBytes, 'p'));
        // New for each case, so an offset set by one call cannot carry over into the next.
        auto info = std::make_shared<FwFileInfo>(nullptr, "clip.mp4", "");
        IException e = thrown([&] { stub->transferFile_i(&task, session, info, c.directory, false); });
        EXPECT_EQ(e.message(), "recorded");
        EXPECT_EQ(fake.byteOffset.load(), c.partBytes);
        EXPECT_EQ(task.p()->istream(), nullptr);
    }
}

TEST_F(StubWireTest, FetchedFileKeepsItsBaseNameWithoutExecuteBit)
{
    // The sender's fixed pause before the content is not waited for here.
    FwFileInfo::setPauseFunction([](std::chrono::milliseconds) {});
    // The pause function is static and shared by the process, so the destructor resets it even
    // when the test ends early through an exception.
    struct RestorePause {
        ~RestorePause() { FwFileInfo::setPauseFunction(nullptr); }
    } restore;
    vktest::TempDir dir;
    auto info = std::make_shared<FwFileInfo>(nullptr, "run.sh", "");
    stub->transferFile_i(&task, session, info, dir.path(), false);
    // The server named a path with "sub/.." in it; only the last part, "run.sh", is used, inside
    // the directory the caller chose.
    EXPECT_EQ(info->filePath(), dir / "run.sh");
    std::ifstream in(info->filePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "echo fetched\n");
    const auto perms = std::filesystem::status(info->filePath()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_exec),
              std::filesystem::perms::none);
    // The temporary name must be gone once the file is complete, or a later fetch would take it
    // for an interrupted one.
    EXPECT_FALSE(std::filesystem::exists(dir / "run.sh.part"));
}

TEST_F(StubWireTest, FailureRepliesCloseSessionsOrTheApplication)
{
    // Kind 10: only the call's session is marked closed.
    EXPECT_EQ(thrown([&] { stub->commitSession_i(&task, session); }).type(), IEX_SESSION);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(application->isConnected());
    EXPECT_EQ(application->lastCallTS().msec(), 1000);

    // Kind 11 from keepApplicationAlive_i is only passed on.
    session->setIsOpen(true);
    // Opened again by hand, as the step before closed it; otherwise the checks that it stays open
    // here and is closed by the rollback would prove nothing.
    EXPECT_EQ(thrown([&] { stub->keepApplicationAlive_i(&task, application.get()); }).type(), IEX_CONNECT);
    EXPECT_TRUE(application->isConnected());
    EXPECT_TRUE(session->isOpen());

    // Kind 11 from any other call disconnects the application.
    EXPECT_EQ(thrown([&] { stub->rollbackSession_i(&task, session); }).type(), IEX_CONNECT);
    // This step has to be last, since it leaves both the application and its session unusable for
    // further calls.
    EXPECT_FALSE(application->isConnected());
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(task.p()->istream(), nullptr);
}

TEST_F(StubWireTest, UnreachableServerIsAConnectionFailure)
{
    // Listening on port 0 lets the system pick a free port; after the close nobody answers there,
    // so connecting to it fails.
    auto closed = CmTcpSocket::Create(false);
    closed->listen(0, "127.0.0.1");
    const int port = closed->localPort();
    closed->close();
    auto lost = std::make_shared<FwApplication>("id", "127.0.0.1", port);
    // Set by hand so that the change to disconnected is visible. This application and its task are
    // separate from the fixture's, whose server is still running.
    lost->setIsConnected(true);
    lost->setLastCallTS(IDateTime::fromMsec(1000));
    IServerTask t;
    t.p()->setApplication(lost.get());
    std::vector<std::string> libraries;
    EXPECT_EQ(thrown([&] { stub->readExtLibs_i(&t, libraries); }).type(), IEX_CONNECT);
    EXPECT_FALSE(lost->isConnected());
    EXPECT_EQ(lost->lastCallTS().msec(), 1000);
    EXPECT_EQ(t.p()->istream(), nullptr);
}

} // namespace
