// Reads of one user through the stub while another user's save is held
// inside its transaction on the server, on SQLite and PostgreSQL: every
// kind of read (a collection, a page of it, several scopes at once, the
// user's filter scopes, a stored file) is answered with what was committed
// before the save, and the save goes through once it is let go.
//
// Users: admin, who saves through the stub; rita, who may read folders and
// the titles and posters of media, nothing more.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using remotefixture::Model;

/// Holds the saves that reach their commit until it is opened, and tells
/// when one is held.
class CommitGate {
public:
    /// Called on the server's worker before the commit of a call's work.
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    /// Waits until a save is held or `failed` says that it ended without
    /// reaching its commit; true when it is held.
    bool waitHeld(const std::function<bool()> &failed)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held || failed(); });
        return m_held;
    }
    /// Called when the state `waitHeld` also waits for changed elsewhere.
    void notify()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

class RemoteReadersTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUsers({"rita"});
        grantRead("rita", {{"Signage::Folder", {"*"}}, {"Signage::Media", {"title", "poster"}}});

        ritaApp = application();
        rita = signIn(ritaTask, ritaApp, "rita-pw", "rita");
        reader = std::make_unique<Model>(rita->sharedServiceCtx());
    }
    /// A read that waits for the held save ends at the client's deadline.
    std::string serverConfig() const override { return "CLIENT_TIMEOUT_SEC = 20\n"; }
    void TearDown() override
    {
        if (main && main->serviceDb("svc"))
            main->serviceDb("svc")->setBeforeCommit(nullptr);
        SignageFixture::TearDown();
    }

    /// Stores the folder "shelf" holding the media "clip" with a poster,
    /// through the stub as the administrator.
    void storeShelf()
    {
        auto shelf = client->create(client->folder, {{"name", IVariantEx(std::string("shelf"))}});
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(dir.write("clip.png", "poster of clip"), /*setName=*/true);
        auto clip = client->create(client->media, {{"title", IVariantEx(std::string("clip"))},
                                                   {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
        client->mediaOf(shelf)->Attach(clip, nullptr);
        task.saveNode(remote, INode::fromFwNode(shelf));
    }

    /// The titles of the media (or names of the folders) in `collection`,
    /// each followed by ";".
    std::string names(const std::shared_ptr<FwClassObjectV> &collection) const
    {
        if (!collection)
            return "no collection";
        const bool folders = collection->typeEx() == reader->folder;
        std::string out;
        for (uint64_t i = 0; i < collection->size(); ++i)
            out += reader->text(collection->at(i), folders ? reader->folder : reader->media,
                                folders ? "name" : "title") + ";";
        return out;
    }
    /// What rita reads of the media, ordered by title.
    std::string ritaReadsMedia(int limit = 0)
    {
        auto scope = reader->scope("Signage::Media");
        scope->fwRootScopeItem()->setOrderByStr("title");
        if (limit > 0)
            scope->fwRootScopeItem()->setReadLimit(limit);
        auto media = reader->collection(reader->media);
        ritaTask.readNode(rita, INode::fromFwNode(media), scope);
        return names(media);
    }

    IServerTask ritaTask;
    std::shared_ptr<FwApplication> ritaApp;
    std::shared_ptr<FwSession> rita;
    std::unique_ptr<Model> reader; ///< the classes as rita's client knows them
};

} // namespace

// The administrator's save of a new media is held on the server between its
// last statement and its commit. Meanwhile every read of rita is answered
// with the stored state, which the held save does not change yet; once the
// save goes on, rita reads the new media too. A read that had to wait for
// the save would not be answered while it is held: the client's deadline
// (CLIENT_TIMEOUT_SEC) ends it with "The server did not answer".
TEST_P(RemoteReadersTest, ReadsOfOneUserAreAnsweredWhileAnotherUsersSaveIsHeld)
{
    storeShelf();
    ASSERT_EQ(ritaReadsMedia(), "clip;");
    CommitGate gate;
    SvrServiceDb *serviceDb = main->serviceDb("svc");
    serviceDb->setBeforeCommit([&gate] { gate.hold(); });

    std::mutex saverMutex;
    bool saverDone = false;
    std::string saverFailure;
    auto draft = client->create(client->media, {{"title", IVariantEx(std::string("draft"))}});
    std::thread saver([&] {
        std::string failure;
        try {
            task.saveNode(remote, INode::fromFwNode(draft));
        } catch (const IException &e) {
            failure = e.formatAll();
        }
        {
            std::lock_guard<std::mutex> lock(saverMutex);
            saverDone = true;
            saverFailure = failure;
        }
        gate.notify();
    });
    const bool held = gate.waitHeld([&] {
        std::lock_guard<std::mutex> lock(saverMutex);
        return saverDone;
    });

    struct Case {
        const char *name;
        std::function<std::string()> read; // what rita gets
        const char *expected;
    };
    const Case cases[] = {
        {"media", [&] { return ritaReadsMedia(); }, "clip;"},
        {"a page of media", [&] { return ritaReadsMedia(/*limit=*/1); }, "clip;"},
        {"folders and media at once",
         [&] {
             auto nodes = std::make_shared<FwNodeV>();
             auto scopes = std::make_shared<FwScopeV>();
             scopes->addScope(reader->scope("Signage::Folder"));
             scopes->addScope(reader->scope("Signage::Media"));
             ritaTask.p()->setApplication(ritaApp.get());
             ritaTask.p()->setServiceCtx(reader->ctx.get());
             stub->readNodes_i(&ritaTask, rita, nodes, scopes);
             std::string out;
             for (uint64_t i = 0; i < nodes->size(); ++i)
                 out += names(std::dynamic_pointer_cast<FwClassObjectV>(nodes->at(i))) + "|";
             return out;
         },
         "shelf;|clip;|"},
        {"filter scopes",
         [&] {
             auto scopes = std::make_shared<FwScopeV>();
             ritaTask.readScopes(rita, scopes);
             return std::to_string(scopes->scopeCount());
         },
         "0"},
        {"stored poster",
         [&] {
             auto media = reader->collection(reader->media);
             ritaTask.readNode(rita, INode::fromFwNode(media), reader->scope("Signage::Media"));
             if (media->size() != 1)
                 return std::string("media read: ") + std::to_string(media->size());
             auto poster = std::dynamic_pointer_cast<FwFileInfo>(
                 media->at(0)->valueByTypeId(Model::field(reader->media, "poster")->typeId()).toFileInfo());
             ritaTask.transferFile(rita, poster, std::string(), /*toMemory=*/true);
             return std::string(reinterpret_cast<const char *>(poster->memCache()->data()),
                                poster->memCache()->size());
         },
         "poster of clip"},
    };
    std::vector<std::string> got;
    bool answered = true;
    for (const Case &c : cases) {
        // A read that waited for the save leaves the save's client no time
        // for the rest: the first one tells.
        if (!held || !answered)
            break;
        try {
            got.push_back(c.read());
        } catch (const IException &e) {
            got.push_back("refused: " + e.formatAll());
            answered = false;
        }
    }
    gate.open();
    saver.join();
    serviceDb->setBeforeCommit(nullptr);

    ASSERT_TRUE(held) << saverFailure;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
    EXPECT_EQ(got.size(), std::size(cases));
    EXPECT_EQ(saverFailure, "");
    EXPECT_GT(draft->id(), 0);
    EXPECT_EQ(ritaReadsMedia(), "clip;draft;");
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteReadersTest, servicefixture::serviceBackends(), backendName);
