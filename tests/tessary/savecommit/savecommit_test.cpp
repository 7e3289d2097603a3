// IServerTask::saveNodeAndCommit against the real server bound in-process
// through FwMain, with the fault library between client and server, on every
// test backend. A save or commit fails once; afterwards the graph and the
// committed state of the server agree (the graph pending with its temporary
// ids when nothing was committed, the stored ids when the write call
// committed by itself), and a retry stores each object once.
//
//   Signage
//     Folder   name       <- IClassObject
//     Media    title      <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
#include "support/dbfixture.h"
#include "support/faultsvr/faultsvr.h"
#include "support/logcapture.h"
#include "support/testsupport.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

// A request object that records its progress hooks.
class ProgressTask : public IServerTask {
public:
    void startProgress(uint64_t) override { hooks += "start,"; }
    void progressChanged(uint64_t) override { hooks += "changed,"; }
    void endProgress() override { hooks += "end"; }
    std::string hooks;
};

class SaveCommitTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const bool sqlite = GetParam() == DB_SQLITE;
        const std::string ini = "DATAROOT = " + dir.path() + "data\n[svc]\nDBTYPE = " +
                                (sqlite ? "sqlite" : GetParam() == DB_POSTGRESQL ? "postgresql" : "mysql") +
                                "\nDBSTRING = " + (sqlite ? std::string("svc.db") : tdb->connectString()) + "\n";
        FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
        IApplication::startup(dir.write("vkb_server.ini", ini), &callback);
        app = FwApplication::Create("", 0);
        faults = std::make_unique<faultsvr::FaultControl>();
        faults->reset();
        task.connectApplication(app);
        ctx = std::dynamic_pointer_cast<FwServiceCtx>(task.getServiceCtx(app, "svc"));
        ASSERT_NE(ctx, nullptr);
        admin = openSession(/*autoCommit=*/true);
        storeSchema();
    }
    void TearDown() override
    {
        if (app)
            task.disconnectApplication(app);
        app.reset();
        admin.reset();
        ctx.reset();
        FwMain::instance().cleanup();
        DbTest::TearDown();
    }

    std::shared_ptr<FwSession> openSession(bool autoCommit)
    {
        auto session = std::make_shared<FwSession>(ctx, -1, "admin", "Secret-1", false);
        task.openSession(session, autoCommit);
        return session;
    }

    void storeSchema()
    {
        FwPackage *root = ctx->fwRootPackage();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        FwSyncEntries entries;
        auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
        FwServiceCtx *c = ctx.get();
        auto *package = new FwPackage(c, -11, "Signage", root, true);
        add(package);
        auto *folder = new FwClass(c, -12, "Folder", false, "", false, package, true);
        add(folder);
        add(new FwGeneralization(c, -13, "IClassObject<-Folder", classObject, folder, true));
        add(new FwField(c, -14, "name", IV_STRING, 255, false, folder, true));
        auto *media = new FwClass(c, -15, "Media", false, "", false, package, true);
        add(media);
        add(new FwGeneralization(c, -16, "IClassObject<-Media", classObject, media, true));
        add(new FwField(c, -17, "title", IV_STRING, 255, false, media, true));
        auto *link = new FwAssociation(c, -20, "FolderMedia", false, folder, "folder", FwMultiplicity(0, 1), false,
                                       media, "media", FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, false,
                                       true);
        add(link);
        add(new FwGeneralization(c, -21, "IAssocObject<-FolderMedia", assocObject, link, true));
        ctx->svrInterface()->saveSchema_i(&task, admin, entries, false);
        folderClass = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Folder"));
        mediaClass = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Media"));
        folderMedia = dynamic_cast<FwAssociation *>(root->findAssociationByQualifiedName("Signage::FolderMedia"));
        ASSERT_TRUE(folderClass && mediaClass && folderMedia);
    }

    static int64_t typeIdOf(const FwClass *type, const std::string &name)
    {
        for (FwField *f : type->fields())
            if (f->name() == name)
                return f->typeId();
        return 0;
    }
    /// The links of a folder to its media.
    std::shared_ptr<FwAssocObjectV> mediaOf(const std::shared_ptr<FwClassObject> &folder) const
    {
        const std::shared_ptr<FwObjCore> core = folder->objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (node && node->typeEx() == folderMedia && node->nodeType() == FW_NODE_ASSOCOBJECTV)
                return std::static_pointer_cast<FwAssocObjectV>(node);
        }
        return nullptr;
    }
    /// A new folder `name` linked to a new media of the same title.
    std::shared_ptr<FwClassObject> newFolderWithMedia(const std::string &name) const
    {
        auto folder = FwClassObject::Create(ctx, folderClass);
        folder->setValueByTypeId(typeIdOf(folderClass, "name"), IVariantEx(name));
        auto media = FwClassObject::Create(ctx, mediaClass);
        media->setValueByTypeId(typeIdOf(mediaClass, "title"), IVariantEx(name));
        mediaOf(folder)->Attach(media, nullptr);
        return folder;
    }
    /// A folder with its links as text: "F<id> <name> [A<id> M<id> <title>, ...]".
    std::string describe(const std::shared_ptr<FwClassObject> &folder) const
    {
        std::string text = "F" + std::to_string(folder->id()) + " " +
                           folder->valueByTypeId(typeIdOf(folderClass, "name")).toString() + " [";
        const std::shared_ptr<FwAssocObjectV> links = mediaOf(folder);
        for (uint64_t i = 0; links && i < links->size(); ++i) {
            const std::shared_ptr<FwAssocObject> link = links->at(i);
            const std::shared_ptr<FwClassObject> &media = link->classObject();
            text += (i ? ", A" : "A") + std::to_string(link->id()) + " M" + std::to_string(media->id()) + " " +
                    media->valueByTypeId(typeIdOf(mediaClass, "title")).toString();
        }
        return text + "]";
    }
    /// What is committed: the folders named `name` with their media, each
    /// described, then the number of media titled `name`, as a session in
    /// auto-commit mode reads them.
    std::string committed(const std::string &name)
    {
        IServerTask reader;
        auto folders = FwClassObjectV::Create(ctx, folderClass);
        reader.readNode(admin, INode::fromFwNode(folders),
                        IScope::Create(ctx, "Signage::Folder[name == \"" + name + "\"]{media}"));
        std::string text;
        for (uint64_t i = 0; i < folders->size(); ++i)
            text += describe(folders->at(i)) + "; ";
        auto media = FwClassObjectV::Create(ctx, mediaClass);
        reader.readNode(admin, INode::fromFwNode(media),
                        IScope::Create(ctx, "Signage::Media[title == \"" + name + "\"]"));
        return text + "media " + std::to_string(media->size());
    }

    vktest::TempDir dir;
    AdminPassword callback;
    std::shared_ptr<FwApplication> app;
    std::unique_ptr<faultsvr::FaultControl> faults;
    IServerTask task;
    std::shared_ptr<FwServiceCtx> ctx;
    std::shared_ptr<FwSession> admin;
    FwClass *folderClass = nullptr;
    FwClass *mediaClass = nullptr;
    FwAssociation *folderMedia = nullptr;
};

TEST_P(SaveCommitTest, FailureLeavesGraphAndServerAgreeingAndRetryStoresOnce)
{
    const bool sqlite = GetParam() == DB_SQLITE;
    struct Case {
        const char *name;
        bool autoCommit;   // the session's mode
        const char *fails; // the operation whose next call fails
        bool rollbackFails; // the rollback after it fails too (kind 3)
        int kind = IEX_CONNECTION; // what the failing call throws; -1: it is only delayed
    };
    const Case cases[] = {
        {"commit fails", false, "commitSession_i", false},
        {"save fails", false, "saveNode_i", false},
        {"save and rollback fail", false, "saveNode_i", true},
        {"save delayed, then done", false, "saveNode_i", false, -1},
        {"auto-commit, save fails", true, "saveNode_i", false},
        {"auto-commit, commit would fail", true, "commitSession_i", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FwSession> session = openSession(c.autoCommit);
        // The write call commits by itself in auto-commit mode and on SQLite;
        // then no commit call comes, and an armed commit never fails.
        const bool writeCommits = c.autoCommit || sqlite;
        const bool fails = c.kind >= 0 && (std::string(c.fails) == "saveNode_i" || !writeCommits);
        EXPECT_EQ(task.writeCallCommits(session), std::optional<bool>(writeCommits));

        std::shared_ptr<FwClassObject> folder = newFolderWithMedia(c.name);
        const std::string pending = describe(folder);
        faults->reset();
        faults->set(c.fails, 1, c.kind, c.kind < 0 ? 20 : 0);
        if (c.rollbackFails)
            faults->set("rollbackSession_i", 1, IEX_DATABASE);
        ProgressTask saver;
        int errorKind = -1;
        std::vector<std::string> logged;
        {
            vktest::MainLogCapture log;
            try {
                saver.saveNodeAndCommit(session, INode::fromFwNode(folder));
            } catch (const IException &e) {
                errorKind = e.type();
            }
            logged = log.lines();
        }
        EXPECT_EQ(saver.hooks, "start,changed,end");
        // The first failure reaches the caller; a failed rollback is logged.
        EXPECT_EQ(errorKind, fails ? IEX_CONNECTION : -1);
        ASSERT_EQ(logged.size(), c.rollbackFails ? 1u : 0u);
        if (c.rollbackFails) {
            const std::string expected = "ERROR   : rollback after a failed save: injected failure of "
                                         "rollbackSession_i [rollbackSession_i, tests/faultsvr:";
            EXPECT_EQ(logged[0].substr(0, expected.size()), expected);
            // The session's transaction may still hold the failed work, so
            // the retry goes through a new session, as after a lost
            // connection.
            task.closeSession(session);
            session = openSession(c.autoCommit);
        }
        if (fails) {
            // Nothing is stored, and the graph still waits with its
            // temporary ids.
            EXPECT_EQ(committed(c.name), "media 0");
            EXPECT_EQ(describe(folder), pending);
            EXPECT_LT(folder->id(), 0);
            EXPECT_EQ(faults->count("rollbackSession_i"), 1);
        } else {
            EXPECT_GT(folder->id(), 0);
            EXPECT_EQ(committed(c.name), describe(folder) + "; media 1");
            EXPECT_EQ(faults->count("rollbackSession_i"), 0);
        }
        const bool saveFails = fails && std::string(c.fails) == "saveNode_i";
        EXPECT_EQ(faults->count("commitSession_i"), writeCommits || saveFails ? 0 : 1);

        // The retry stores what is pending, once.
        faults->reset();
        task.saveNodeAndCommit(session, INode::fromFwNode(folder));
        EXPECT_GT(folder->id(), 0);
        EXPECT_EQ(committed(c.name), describe(folder) + "; media 1");
        EXPECT_EQ(faults->count("commitSession_i"), writeCommits ? 0 : 1);
        task.closeSession(session);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SaveCommitTest, testing::ValuesIn(testBackends()), backendName);

} // namespace

// Several graphs saved as one piece of work: a failure after the first graph
// leaves it pending unless its write call committed it, and a retry stores
// each graph once.
TEST_P(SaveCommitTest, AFailureAfterTheFirstGraphLeavesEveryUncommittedGraphPending)
{
    const bool sqlite = GetParam() == DB_SQLITE;
    struct Case {
        const char *name;
        bool autoCommit;
        const char *fails; // the operation whose call fails
        int nth;           // which call of it
    };
    const Case cases[] = {
        {"second save fails", false, "saveNode_i", 2},
        {"commit fails", false, "commitSession_i", 1},
        {"auto-commit, second save fails", true, "saveNode_i", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FwSession> session = openSession(c.autoCommit);
        const bool writeCommits = c.autoCommit || sqlite;
        const bool saveFails = std::string(c.fails) == "saveNode_i";
        const bool fails = saveFails || !writeCommits;
        const std::string first = std::string(c.name) + " 1";
        const std::string second = std::string(c.name) + " 2";
        std::shared_ptr<FwClassObject> one = newFolderWithMedia(first);
        std::shared_ptr<FwClassObject> two = newFolderWithMedia(second);
        const std::string pendingOne = describe(one);
        const std::string pendingTwo = describe(two);
        faults->reset();
        faults->set(c.fails, c.nth);
        ProgressTask saver;
        int errorKind = -1;
        try {
            saver.saveNodesAndCommit(session, {INode::fromFwNode(one), INode::fromFwNode(two)});
        } catch (const IException &e) {
            errorKind = e.type();
        }
        EXPECT_EQ(saver.hooks, "start,changed,end");
        EXPECT_EQ(errorKind, fails ? IEX_CONNECTION : -1);
        EXPECT_EQ(faults->count("commitSession_i"), writeCommits || saveFails ? 0 : 1);
        if (!fails) {
            EXPECT_EQ(committed(second), describe(two) + "; media 1");
            task.closeSession(session);
            continue;
        }
        if (writeCommits) {
            // The first write call committed its graph, which took it over.
            EXPECT_GT(one->id(), 0);
            EXPECT_EQ(committed(first), describe(one) + "; media 1");
        } else {
            EXPECT_EQ(committed(first), "media 0");
            EXPECT_EQ(describe(one), pendingOne);
        }
        EXPECT_EQ(committed(second), "media 0");
        EXPECT_EQ(describe(two), pendingTwo);

        faults->reset();
        task.saveNodesAndCommit(session, {INode::fromFwNode(one), INode::fromFwNode(two)});
        EXPECT_EQ(committed(first), describe(one) + "; media 1");
        EXPECT_EQ(committed(second), describe(two) + "; media 1");
        EXPECT_GT(two->id(), 0);
        task.closeSession(session);
    }
}
