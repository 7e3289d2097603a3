// A client's node calls through the stub against the real server while the
// administrator changes the classes of the same service, in-process and
// through the stub: the server reads a call's records under the service's
// context lock, so that no schema change runs while a record names the
// classes and fields it looks up, and writes the service context for a
// peer under that lock too. Run under ThreadSanitizer, where a record read
// or written beside a change is reported.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/inode.h"

#include "iexception.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using remotefixture::Model;

class RemoteRaceTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        changerApp = application();
        changer = signIn(changerTask, changerApp);
        changerTask.p()->setApplication(changerApp.get());
        changerTask.p()->setServiceCtx(changer->sharedServiceCtx().get());
    }

    /// Adds the class "Extra<n>" with the field "note" to the package
    /// Signage as the administrator: in-process for an even `n`, else
    /// through the stub on an application of its own.
    void addClass(int n)
    {
        const bool remote = n % 2 == 1;
        auto *ctx = dynamic_cast<FwServiceCtx *>(remote ? changer->sharedServiceCtx().get() : serverCtx.get());
        FwPackage *root = ctx->fwRootPackage();
        auto *package = dynamic_cast<FwPackage *>(
            dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Folder"))->ownerPackage());
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        FwSyncEntries entries;
        const int id = -100 - 3 * n;
        const std::string name = "Extra" + std::to_string(n);
        auto *extra = new FwClass(ctx, id, name, false, "", false, package, true);
        entries.add(new FwSyncEntry(nullptr, extra, 'N', 1));
        entries.add(new FwSyncEntry(
            nullptr, new FwGeneralization(ctx, id - 1, "IClassObject<-" + name, classObject, extra, true), 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx, id - 2, "note", IV_STRING, 64, false, extra, true),
                                    'N', 1));
        if (remote)
            stub->saveSchema_i(&changerTask, changer, entries, /*storeEntries=*/false);
        else
            main->saveSchema_i(localTask().get(), local, entries, /*storeEntries=*/false);
    }

    IServerTask changerTask; ///< the administrator's second task, bound to changerApp
    std::shared_ptr<FwApplication> changerApp;
    std::shared_ptr<FwSession> changer; ///< the administrator's session on changerApp
};

} // namespace

// The client saves a folder with a media and reads every folder back, over
// and over, while classes are added; every call is answered, and every
// folder saved is read back with its media.
TEST_P(RemoteRaceTest, NodeRecordsAreReadWhileClassesChange)
{
    constexpr int rounds = 10;  // saves and reads of the client
    constexpr int changes = 6;  // classes the administrator adds
    std::thread administrator([&] {
        for (int n = 0; n < changes; ++n)
            addClass(n);
    });
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        auto folders = client->collection(client->folder);
        auto folder = folders->Add(client->create(client->folder, {{"name", IVariantEx("f" + std::to_string(i))}}));
        client->mediaOf(folder)->Attach(client->create(client->media, {{"title", IVariantEx("m" + std::to_string(i))}}),
                                        nullptr);
        EXPECT_NO_THROW(task.saveNode(remote, INode::fromFwNode(folders)));
        auto read = client->collection(client->folder);
        EXPECT_NO_THROW(task.readNode(remote, INode::fromFwNode(read), client->scope("Signage::Folder{media}")));
        EXPECT_EQ(read->size(), static_cast<uint64_t>(i + 1));
        for (uint64_t k = 0; k < read->size(); ++k)
            EXPECT_EQ(client->mediaOf(read->at(k))->size(), 1u);
    }
    administrator.join();
    auto *root = dynamic_cast<FwPackage *>(serverCtx->rootPackage());
    for (int n = 0; n < changes; ++n)
        EXPECT_NE(root->findClassByQualifiedName("Signage::Extra" + std::to_string(n)), nullptr) << n;
}

// A peer that connected and never signed in fetches the service context
// over and over while classes are added: every context it gets is whole,
// each class in it with its field.
TEST_P(RemoteRaceTest, ServiceContextIsFetchedWhileClassesChange)
{
    constexpr int changes = 6; // classes the administrator adds
    IServerTask peerTask;
    auto peer = application();
    peerTask.connectApplication(peer);
    peerTask.p()->setApplication(peer.get());
    // The classes Extra<n> of a fetched context; each must have its field.
    const auto classesOf = [&](const std::shared_ptr<IServiceCtx> &ctx) {
        auto *root = dynamic_cast<FwPackage *>(ctx->rootPackage());
        int classes = 0;
        for (int n = 0; n < changes; ++n) {
            auto *extra = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Extra" + std::to_string(n)));
            if (!extra)
                continue;
            ++classes;
            EXPECT_NE(Model::field(extra, "note"), nullptr) << "Extra" << n << " came without its field";
        }
        return classes;
    };
    std::atomic<bool> done{false};
    std::thread administrator([&] {
        for (int n = 0; n < changes; ++n)
            addClass(n);
        done = true;
    });
    int fetched = 0;
    while (!done || fetched < 3) {
        SCOPED_TRACE(fetched);
        try {
            classesOf(stub->getServiceCtx_i(&peerTask, peer.get(), "svc"));
        } catch (const IException &e) {
            ADD_FAILURE() << e.formatAll();
            break;
        }
        ++fetched;
    }
    administrator.join();
    EXPECT_EQ(classesOf(stub->getServiceCtx_i(&peerTask, peer.get(), "svc")), changes);
}

// The registered objects of other applications are objects of their
// service's schema: they are written under its context lock too, while the
// administrator changes the schema they belong to.
TEST_P(RemoteRaceTest, OtherApplicationsAreReadWhileClassesChange)
{
    constexpr int changes = 6;
    IServerTask task;
    auto app = application();
    const std::shared_ptr<FwClassObject> mine = registerOwnObject(task, app);
    ASSERT_NE(mine, nullptr);

    IServerTask peerTask;
    auto peer = application();
    peerTask.connectApplication(peer);
    std::atomic<bool> done{false};
    std::thread administrator([&] {
        for (int n = 0; n < changes; ++n)
            addClass(n);
        done = true;
    });
    int reads = 0;
    while (!done || reads < 3) {
        SCOPED_TRACE(reads);
        std::vector<std::shared_ptr<IApplication>> others;
        try {
            peerTask.readOtherApplications(peer, others);
        } catch (const IException &e) {
            ADD_FAILURE() << e.formatAll();
            break;
        }
        const auto registered = std::find_if(others.begin(), others.end(), [](const auto &other) {
            return other->userClassObjectByService("svc") != nullptr;
        });
        ASSERT_NE(registered, others.end());
        auto theirs = std::dynamic_pointer_cast<FwClassObject>((*registered)->userClassObjectByService("svc"));
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->id(), mine->id());
        ++reads;
    }
    administrator.join();
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteRaceTest, servicefixture::serviceBackends(), backendName);
