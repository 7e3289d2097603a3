// Fixture of the tests that reach a real server through the stub: the server
// singleton with its accept thread in this process, listening on 127.0.0.1
// with verified TLS (certificates of a throwaway CA made at run time), one
// service "svc" whose first start sets the administrator "admin" up with the
// password "Secret-1", and the stub as the client's server interface.
//
// The signage fixture adds, on the test's backend, the classes the node
// tests work on and the administrator signed in both in-process and through
// the stub:
//
//   Signage
//     Folder   name                                  <- IClassObject
//     Media    title, poster (file), duration         <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
#pragma once

#include "quillet/stubmain.h"

#include "dornhall/server/svrmain.h"

#include "support/dbfixture.h"
#include "support/testsupport.h"
#include "support/testtls.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"
#include "cmtcpsocket.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace remotefixture {

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

/// The server and the client's side of it, on top of the test base `Base`
/// (testing::Test, or DbTest for a service on the test's backend).
template <typename Base>
class RemoteFixture : public Base {
protected:
    /// Starts the server with the named sections `services` (at least
    /// "[svc]") and the unnamed-section lines `settings`, and lets the stub
    /// trust the test CA.
    void startServer(const std::string &services, const std::string &settings = std::string())
    {
        // The certificate names the loopback address only. Every client of
        // these tests comes from 127.0.0.1, so that address may take every
        // place in work and waiting and hold many applications at once
        // (unless a test asks for the defaults of these shares). A
        // connection's opening time (TLS handshake and request head) is ten
        // seconds instead of two: under the sanitizers, with every shard of
        // a run at work, a client's handshake can take longer than two.
        const auto files = ca.issueServer("server", "IP:127.0.0.1");
        const std::string shares = defaultShares ? std::string()
                                                 : "MAX_CONNECTIONS_PER_ADDRESS = 100\nMAX_UNSIGNED_PER_ADDRESS = 1000\n"
                                                   "MAX_APPLICATIONS_PER_ADDRESS = 39\nMAX_APPLICATIONS = 40\nMAX_ADDRESS_CALLS = 15\n";
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                shares + "CONNECTION_TIMEOUT_SEC = 20\nHANDSHAKE_TIMEOUT_SEC = 10\nSSL_CERTFILE = " +
                                files.certFile +
                                "\nSSL_KEYFILE = " + files.keyFile + "\n" + settings + services;
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), &callback);
        main->startServer();
        port = main->listeningPort();
        ASSERT_GT(port, 0);
        stub = StubMain::instance();
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
    }
    /// The section of the service "svc" on the test's backend (for a Base
    /// of DbTest).
    std::string backendService() const
    {
        const bool sqlite = this->GetParam() == DB_SQLITE;
        return std::string("[svc]\nDBTYPE = ") + (sqlite ? "sqlite" : "postgresql") +
               "\nDBSTRING = " + (sqlite ? std::string("svc.db") : this->tdb->connectString()) + "\n";
    }
    void TearDown() override
    {
        CmTcpSocket::setDefaultClientContext(nullptr);
        if (main)
            main->stopServer();
        delete SvrMain::existingInstance();
        Base::TearDown();
    }

    /// A remote application of this server, bound to the stub.
    std::shared_ptr<FwApplication> application(const std::string &host = "127.0.0.1") const
    {
        auto app = FwApplication::Create(host, port);
        app->setIsRemote(true);
        app->setSvrInterface(stub);
        return app;
    }

    /// Connects `app`, fetches the service and opens a session of `user`.
    std::shared_ptr<FwSession> signIn(IServerTask &task, const std::shared_ptr<FwApplication> &app,
                                      const std::string &password = "Secret-1",
                                      const std::string &user = "admin") const
    {
        task.connectApplication(app);
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(app, "svc");
        auto session = std::make_shared<FwSession>(ctx, -1, user, password, false);
        task.openSession(session, true);
        return session;
    }

    /// Signs the administrator in on `app` and registers a new object of
    /// the class IClassObject as `app`'s own object of "svc"; returns it.
    std::shared_ptr<FwClassObject> registerOwnObject(IServerTask &task, const std::shared_ptr<FwApplication> &app) const
    {
        std::shared_ptr<IServiceCtx> ctx = signIn(task, app)->sharedServiceCtx();
        auto *type = dynamic_cast<FwClass *>(dynamic_cast<FwPackage *>(ctx->rootPackage())->findClassById(-2));
        if (!type) {
            ADD_FAILURE() << "the service has no class IClassObject";
            return nullptr;
        }
        std::shared_ptr<FwClassObject> own = FwClassObject::Create(ctx, type);
        app->addUserClassObjectByService("svc", IClassObject::fromFwNode(own));
        task.registerApplicationUserClassObjects(app);
        return own;
    }

    /// The server keeps the default shares of addresses and applications.
    bool defaultShares = false;
    vktest::TempDir dir;
    vktest::TestCa ca;
    AdminPassword callback;
    SvrMain *main = nullptr;
    StubMain *stub = nullptr;
    int port = 0;
};

/// The signage classes as one service context (the server's or a client's)
/// knows them.
struct Model {
    std::shared_ptr<IServiceCtx> ctx;
    FwClass *folder = nullptr;
    FwClass *media = nullptr;
    FwAssociation *folderMedia = nullptr;

    explicit Model(std::shared_ptr<IServiceCtx> serviceCtx) : ctx(std::move(serviceCtx))
    {
        auto *root = dynamic_cast<FwPackage *>(ctx->rootPackage());
        folder = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Folder"));
        media = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Media"));
        folderMedia = dynamic_cast<FwAssociation *>(root->findAssociationByQualifiedName("Signage::FolderMedia"));
    }
    bool complete() const { return folder && media && folderMedia; }

    static FwField *field(const FwClass *type, const std::string &name)
    {
        for (FwField *f : type->fields())
            if (f->name() == name)
                return f;
        return nullptr;
    }
    /// A new object of `type` with the fields `values` set.
    std::shared_ptr<FwClassObject> create(FwClass *type, const std::map<std::string, IVariantEx> &values) const
    {
        auto object = FwClassObject::Create(ctx, type);
        for (const auto &[name, value] : values)
            object->setValueByTypeId(field(type, name)->typeId(), value);
        return object;
    }
    /// The links of a folder to its media.
    std::shared_ptr<FwAssocObjectV> mediaOf(const std::shared_ptr<FwClassObject> &folderObject) const
    {
        return std::static_pointer_cast<FwAssocObjectV>(folderMediaNode(folderObject, FW_NODE_ASSOCOBJECTV));
    }
    /// The link of a media to its folder (the end of at most one).
    std::shared_ptr<FwAssocObject> folderOf(const std::shared_ptr<FwClassObject> &mediaObject) const
    {
        return std::static_pointer_cast<FwAssocObject>(folderMediaNode(mediaObject, FW_NODE_ASSOCOBJECT));
    }
    std::shared_ptr<FwScope> scope(const std::string &text) const
    {
        return std::static_pointer_cast<FwScope>(IScope::Create(ctx, text));
    }
    std::shared_ptr<FwClassObjectV> collection(FwClass *type) const { return FwClassObjectV::Create(ctx, type); }
    /// The text of the field `name` of `object`, an object of `type`.
    std::string text(const std::shared_ptr<FwClassObject> &object, const FwClass *type, const char *name) const
    {
        return object->valueByTypeId(field(type, name)->typeId()).toString();
    }
    std::string title(const std::shared_ptr<FwClassObject> &object) const { return text(object, media, "title"); }

private:
    std::shared_ptr<FwNode> folderMediaNode(const std::shared_ptr<FwClassObject> &object, FwNodeType nodeType) const
    {
        const std::shared_ptr<FwObjCore> core = object->objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (node && node->typeEx() == folderMedia && node->nodeType() == nodeType)
                return node;
        }
        return nullptr;
    }
};

/// The server on the test's backend with the signage classes stored, the
/// administrator's in-process session (`local`) and its session through the
/// stub (`remote`, on `app` and `task`).
class SignageFixture : public RemoteFixture<DbTest> {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        startServer(backendService(), serverConfig());
        if (this->HasFatalFailure())
            return;
        serverCtx = main->getServiceCtx_i(localTask().get(), main->ownApplication(), "svc");
        local = std::make_shared<FwSession>(nullptr, -1, "admin", "Secret-1", false);
        local->setAutoCommitLocally(true);
        main->openSession_i(localTask().get(), local);
        storeSchema();
        server = std::make_unique<Model>(serverCtx);
        ASSERT_TRUE(server->complete());

        app = application();
        remote = signIn(task, app);
        client = std::make_unique<Model>(remote->sharedServiceCtx());
        ASSERT_TRUE(client->complete());
        ASSERT_NE(client->ctx, serverCtx);
    }

    /// Keys added to the server's configuration (unnamed section).
    virtual std::string serverConfig() const { return std::string(); }

    /// A request of the server's own application on the service.
    std::unique_ptr<IServerTask> localTask() const
    {
        auto t = std::make_unique<IServerTask>();
        t->p()->setApplication(main->ownApplication());
        t->p()->setServiceCtx(main->getServiceCtxByServiceName("svc"));
        return t;
    }

    /// Stores the signage classes through the server in-process.
    void storeSchema()
    {
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwPackage *root = ctx->fwRootPackage();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        FwSyncEntries entries;
        auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
        auto *package = new FwPackage(ctx, -11, "Signage", root, true);
        add(package);
        auto *folder = new FwClass(ctx, -12, "Folder", false, "", false, package, true);
        add(folder);
        add(new FwGeneralization(ctx, -13, "IClassObject<-Folder", classObject, folder, true));
        add(new FwField(ctx, -14, "name", IV_STRING, 255, false, folder, true));
        auto *media = new FwClass(ctx, -15, "Media", false, "", false, package, true);
        add(media);
        add(new FwGeneralization(ctx, -16, "IClassObject<-Media", classObject, media, true));
        add(new FwField(ctx, -17, "title", IV_STRING, 255, false, media, true));
        add(new FwField(ctx, -18, "poster", IV_FILEINFO, 1024, false, media, true));
        add(new FwField(ctx, -19, "duration", IV_INT, 4, true, media, true));
        auto *link = new FwAssociation(ctx, -20, "FolderMedia", false, folder, "folder", FwMultiplicity(0, 1), false,
                                       media, "media", FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, false,
                                       true);
        add(link);
        add(new FwGeneralization(ctx, -21, "IAssocObject<-FolderMedia", assocObject, link, true));
        main->saveSchema_i(localTask().get(), local, entries, false);
    }

    /// Stores the users `names` through the server in-process, each with the
    /// password "<name>-pw" and no rights; their ids count down from
    /// `firstId`.
    void addUsers(const std::vector<std::string> &names, int firstId = -30)
    {
        const std::string salt = "c2FsdC1vZi11c2Vycw==";
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwSyncEntries users;
        int id = firstId;
        for (const std::string &name : names)
            users.add(new FwSyncEntry(
                nullptr, new FwUser(ctx, id--, name, sha256_base64(name + "-pw" + salt), salt, true), 'N', 1));
        main->saveRoles_i(localTask().get(), local, users);
    }

    /// A read right: the rows a scope text selects, and the fields of them
    /// that may be read ("*" for all).
    struct ReadRight {
        std::string scope;
        std::vector<std::string> fields;
    };
    /// Gives the stored user `name` the read rights `rights` (and no other),
    /// their items numbered from `firstItemId`.
    void grantRead(const std::string &name, const std::vector<ReadRight> &rights, int firstItemId = 901)
    {
        auto scopes = std::make_shared<FwScopeV>();
        for (const ReadRight &right : rights) {
            std::shared_ptr<FwScope> scope = server->scope(right.scope);
            scope->fwRootScopeItem()->setId(firstItemId++);
            for (const std::string &field : right.fields)
                scope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm(field, IFP_READ);
            scopes->addScope(scope);
        }
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName(name)->setPermScopes(scopes);
    }

    std::shared_ptr<IServiceCtx> serverCtx;
    std::shared_ptr<FwSession> local; ///< the administrator's in-process session
    std::unique_ptr<Model> server;
    IServerTask task;
    std::shared_ptr<FwApplication> app;
    std::shared_ptr<FwSession> remote; ///< the administrator's session through the stub
    std::unique_ptr<Model> client;
};

} // namespace remotefixture
