// Permissions a client cannot bring along, through the stub against the real
// server on SQLite and PostgreSQL: the permission scope item ids a record
// names are not taken (the server computes them from the session's user),
// and a stored file goes only to a user whose permission scopes select its
// object.
//
//   Signage
//     Folder   name                        <- IClassObject
//     Media    title, poster (file)        <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
//
// Users: admin; ann, whose permission scope grants every right on folders
// and their media (items 501 and 502); mal without any permission scope;
// vera, who may read the title and poster of media titled "mine" only; fay,
// who may read folders and the titles of their media, not their posters;
// wes, who may change the titles of media and only read their posters; ida,
// in no group, who may read and change media owned by one of her groups.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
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
#include "ibytebuffer.h"
#include "iexception.h"

#include <map>

using vktest::thrown;

namespace {


using remotefixture::Model;

class RemotePermissionTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUsers({"ann", "mal", "vera", "fay", "wes", "ida"});
        grantScopes();
    }

    /// The permission scopes of ann, vera, fay and wes, in the server's role
    /// context.
    void grantScopes()
    {
        FwRoleContext *roles = dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext();
        const auto every = static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH);
        const auto readWrite = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);
        auto annScope = server->scope("Signage::Folder{media}");
        FwScopeItem *folders = annScope->fwRootScopeItem().get();
        FwScopeItem *media = folders->subScopeItems()[0].get();
        folders->setId(501);
        media->setId(502);
        for (FwScopeItem *item : {folders, media}) {
            item->setNodePerm(every);
            item->fwRootScopeItemAttr()->setFieldPerm("*", readWrite);
        }
        auto annScopes = std::make_shared<FwScopeV>();
        annScopes->addScope(annScope);
        roles->findUserByName("ann")->setPermScopes(annScopes);

        auto veraScope = server->scope("Signage::Media[title == \"mine\"]");
        veraScope->fwRootScopeItem()->setId(601);
        veraScope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("title", IFP_READ);
        veraScope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("poster", IFP_READ);
        auto veraScopes = std::make_shared<FwScopeV>();
        veraScopes->addScope(veraScope);
        roles->findUserByName("vera")->setPermScopes(veraScopes);

        auto fayScope = server->scope("Signage::Folder{media}");
        FwScopeItem *fayFolders = fayScope->fwRootScopeItem().get();
        FwScopeItem *fayMedia = fayFolders->subScopeItems()[0].get();
        fayFolders->setId(701);
        fayMedia->setId(702);
        fayFolders->fwRootScopeItemAttr()->setFieldPerm("*", IFP_READ);
        fayMedia->fwRootScopeItemAttr()->setFieldPerm("title", IFP_READ);
        auto fayScopes = std::make_shared<FwScopeV>();
        fayScopes->addScope(fayScope);
        roles->findUserByName("fay")->setPermScopes(fayScopes);

        auto wesScope = server->scope("Signage::Media");
        wesScope->fwRootScopeItem()->setId(801);
        wesScope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("title", readWrite);
        wesScope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("poster", IFP_READ);
        auto wesScopes = std::make_shared<FwScopeV>();
        wesScopes->addScope(wesScope);
        roles->findUserByName("wes")->setPermScopes(wesScopes);

        auto idaScope = server->scope("Signage::Media");
        idaScope->fwRootScopeItem()->setId(901);
        idaScope->fwRootScopeItem()->setRestrictedToGroupOwner(true);
        idaScope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("*", readWrite);
        auto idaScopes = std::make_shared<FwScopeV>();
        idaScopes->addScope(idaScope);
        roles->findUserByName("ida")->setPermScopes(idaScopes);
    }

    /// A new media of the client titled `title` with a poster whose content
    /// names the title.
    std::shared_ptr<FwClassObject> mediaWithPoster(const std::string &title)
    {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(dir.write(title + ".png", "poster of " + title), /*setName=*/true);
        auto object = FwClassObject::Create(client->ctx, client->media);
        object->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(title));
        object->setValueByTypeId(Model::field(client->media, "poster")->typeId(),
                                 IVariantEx(std::shared_ptr<IFileInfo>(poster)));
        return object;
    }
    /// The posters of every stored media as the administrator reads them
    /// through the stub, by title.
    std::map<std::string, std::shared_ptr<FwFileInfo>> storedPosters()
    {
        auto stored = FwClassObjectV::Create(client->ctx, client->media);
        task.readNode(remote, INode::fromFwNode(stored), client->scope("Signage::Media"));
        std::map<std::string, std::shared_ptr<FwFileInfo>> posters;
        for (uint64_t i = 0; i < stored->size(); ++i)
            posters[client->text(stored->at(i), client->media, "title")] = std::dynamic_pointer_cast<FwFileInfo>(
                stored->at(i)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
        return posters;
    }

    /// A session of `user` through the stub on an application of its own.
    std::shared_ptr<FwSession> userSession(const std::string &user)
    {
        apps.push_back(application());
        tasks.push_back(std::make_unique<IServerTask>());
        sessions.push_back(signIn(*tasks.back(), apps.back(), user + "-pw", user));
        return sessions.back();
    }
    IServerTask &taskOf(size_t index) { return *tasks[index]; }
    const std::shared_ptr<FwSession> &sessionOf(size_t index) const { return sessions[index]; }

    /// The titles the administrator reads in-process, sorted by id.
    std::string storedTitles()
    {
        auto all = FwClassObjectV::Create(serverCtx, server->media);
        main->readNode_i(localTask().get(), local, all, server->scope("Signage::Media"));
        std::string out;
        for (uint64_t i = 0; i < all->size(); ++i)
            out += server->text(all->at(i), server->media, "title") + "|";
        return out;
    }

    std::vector<std::shared_ptr<FwApplication>> apps;
    std::vector<std::unique_ptr<IServerTask>> tasks;
    std::vector<std::shared_ptr<FwSession>> sessions; ///< of userSession, by index
};

} // namespace

// mal has no permission scope. He sends the media links of ann's folder as
// the root of a save, each node tagged with the ids of ann's items: the
// server gives him no permission, and the title stays.
TEST_P(RemotePermissionTest, PermissionItemIdsInARecordAreNotTaken)
{
    auto folders = FwClassObjectV::Create(client->ctx, client->folder);
    auto news = folders->Add(FwClassObject::Create(client->ctx, client->folder));
    news->setValueByTypeId(Model::field(client->folder, "name")->typeId(), IVariantEx(std::string("news")));
    auto clip = FwClassObject::Create(client->ctx, client->media);
    clip->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string("clip")));
    client->mediaOf(news)->Attach(clip, nullptr);
    task.saveNode(remote, INode::fromFwNode(folders));
    ASSERT_EQ(storedTitles(), "clip|");

    auto read = FwClassObjectV::Create(client->ctx, client->folder);
    task.readNode(remote, INode::fromFwNode(read), client->scope("Signage::Folder{media}"));
    ASSERT_EQ(read->size(), 1u);
    std::shared_ptr<FwAssocObjectV> links = client->mediaOf(read->at(0));
    ASSERT_EQ(links->size(), 1u);
    links->at(0)->classObject()->setValueByTypeId(Model::field(client->media, "title")->typeId(),
                                                  IVariantEx(std::string("renamed")));
    // Items of the client's own making that carry ann's ids.
    auto claimedFolders = std::make_shared<FwScopeItem>(501, SIT_CLASS, client->folder, -1, nullptr);
    auto claimedMedia = std::make_shared<FwScopeItem>(502, SIT_ASSOCEND, client->folderMedia, 1, nullptr);
    links->nodeIterator([&](FwNode *node) {
        node->permScopeItems() = {node->typeEx() == client->folder ? static_cast<IScopeItem *>(claimedFolders.get())
                                                                   : claimedMedia.get()};
    });

    std::shared_ptr<FwSession> mal = userSession("mal");
    EXPECT_EQ(thrown([&] { taskOf(0).saveNode(mal, INode::fromFwNode(links)); }).type(), IEX_INTERNAL);
    EXPECT_EQ(storedTitles(), "clip|");

    // ann's own items let her do it.
    std::shared_ptr<FwSession> ann = userSession("ann");
    taskOf(1).saveNode(ann, INode::fromFwNode(links));
    EXPECT_EQ(storedTitles(), "renamed|");
}

// ida's scope admits only media owned by one of her groups, and she is in
// none: she reads no media, and her change of one is refused.
TEST_P(RemotePermissionTest, GroupOwnedScopeAdmitsNothingForAUserInNoGroup)
{
    auto clip = FwClassObject::Create(client->ctx, client->media);
    clip->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string("clip")));
    task.saveNode(remote, INode::fromFwNode(clip));
    ASSERT_EQ(storedTitles(), "clip|");

    std::shared_ptr<FwSession> ida = userSession("ida");
    const Model seen(ida->sharedServiceCtx());
    auto read = seen.collection(seen.media);
    taskOf(0).readNode(ida, INode::fromFwNode(read), seen.scope("Signage::Media"));
    EXPECT_EQ(read->size(), 0u);

    clip->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string("renamed")));
    EXPECT_EQ(thrown([&] { taskOf(0).saveNode(ida, INode::fromFwNode(clip)); }).type(), IEX_INTERNAL);
    taskOf(0).rollbackSession(ida);
    EXPECT_EQ(storedTitles(), "clip|");
}

// vera may read the poster of media titled "mine" only: the poster of
// another media is refused although she may read the field.
TEST_P(RemotePermissionTest, FileIsGivenOnlyForAnObjectTheUserMayRead)
{
    auto all = FwClassObjectV::Create(client->ctx, client->media);
    for (const char *title : {"mine", "theirs"}) {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(dir.write(std::string(title) + ".png", std::string("poster of ") + title),
                            /*setName=*/true);
        auto object = all->Add(FwClassObject::Create(client->ctx, client->media));
        object->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string(title)));
        object->setValueByTypeId(Model::field(client->media, "poster")->typeId(),
                                 IVariantEx(std::shared_ptr<IFileInfo>(poster)));
    }
    task.saveNode(remote, INode::fromFwNode(all));
    auto stored = FwClassObjectV::Create(client->ctx, client->media);
    task.readNode(remote, INode::fromFwNode(stored), client->scope("Signage::Media"));
    ASSERT_EQ(stored->size(), 2u);

    std::shared_ptr<FwSession> vera = userSession("vera");
    for (uint64_t i = 0; i < stored->size(); ++i) {
        const std::string title = client->text(stored->at(i), client->media, "title");
        SCOPED_TRACE(title);
        auto poster = std::dynamic_pointer_cast<FwFileInfo>(
            stored->at(i)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
        ASSERT_NE(poster, nullptr);
        auto wanted = std::static_pointer_cast<FwFileInfo>(poster->clone());
        if (title == "mine") {
            taskOf(0).transferFile(vera, wanted, std::string(), /*toMemory=*/true);
            ASSERT_NE(wanted->memCache(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wanted->memCache()->data()),
                                  wanted->memCache()->size()),
                      "poster of mine");
        } else {
            const IException e = thrown([&] { taskOf(0).transferFile(vera, wanted, std::string(), true); });
            EXPECT_NE(e.formatAll().find("No read permission on field: poster"), std::string::npos)
                << e.formatAll();
            EXPECT_EQ(wanted->memCache(), nullptr);
        }
    }
}

// A file goes to a user exactly when a read under the user's permission
// scopes returns its object with read on the field: ann reaches a filed
// media only through the media item below her folders, not a media in no
// folder; fay reaches the filed media but may not read its poster.
TEST_P(RemotePermissionTest, FileIsGivenAsAReadUnderThePermissionScopesReturnsIt)
{
    auto folders = FwClassObjectV::Create(client->ctx, client->folder);
    auto news = folders->Add(FwClassObject::Create(client->ctx, client->folder));
    news->setValueByTypeId(Model::field(client->folder, "name")->typeId(), IVariantEx(std::string("news")));
    client->mediaOf(news)->Attach(mediaWithPoster("filed"), nullptr);
    task.saveNode(remote, INode::fromFwNode(folders));
    task.saveNode(remote, INode::fromFwNode(mediaWithPoster("loose")));
    const std::map<std::string, std::shared_ptr<FwFileInfo>> posters = storedPosters();
    ASSERT_EQ(posters.size(), 2u);

    struct Case {
        const char *user;
        const char *title; // of the media whose poster is asked for
        bool given;
    };
    const Case cases[] = {
        {"ann", "filed", true},   // through the media item below the folder item
        {"ann", "loose", false},  // in no folder: outside every scope of hers
        {"fay", "filed", false},  // selected, but the poster is not hers to read
        {"fay", "loose", false},
        {"mal", "filed", false},  // no scope at all
        {"vera", "filed", false}, // titled otherwise than her scope says
    };
    std::map<std::string, size_t> indexOf; // of each user's session
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " asks for the poster of " + c.title);
        if (!indexOf.count(c.user)) {
            indexOf[c.user] = tasks.size();
            userSession(c.user);
        }
        const size_t index = indexOf[c.user];
        ASSERT_NE(posters.at(c.title), nullptr);
        auto wanted = std::static_pointer_cast<FwFileInfo>(posters.at(c.title)->clone());
        const std::shared_ptr<FwSession> session = sessionOf(index);
        if (c.given) {
            taskOf(index).transferFile(session, wanted, std::string(), /*toMemory=*/true);
            ASSERT_NE(wanted->memCache(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wanted->memCache()->data()),
                                  wanted->memCache()->size()),
                      std::string("poster of ") + c.title);
        } else {
            const IException e = thrown([&] { taskOf(index).transferFile(session, wanted, std::string(), true); });
            EXPECT_NE(e.formatAll().find("No read permission on field: poster"), std::string::npos)
                << e.formatAll();
            EXPECT_EQ(wanted->memCache(), nullptr);
        }
    }
}

// wes may change titles but only read posters. A poster whose content is
// replaced in place leaves its attribute unflagged; the save would still
// write the file, so the server counts it as a write of the field and
// refuses wes's save, with or without a title change he may make beside it.
TEST_P(RemotePermissionTest, FileReplacedInPlaceNeedsWriteOnItsField)
{
    task.saveNode(remote, INode::fromFwNode(mediaWithPoster("clip")));
    std::shared_ptr<FwSession> wes = userSession("wes");
    for (bool retitle : {false, true}) {
        SCOPED_TRACE(retitle ? "with a title change" : "the poster alone");
        auto media = FwClassObjectV::Create(client->ctx, client->media);
        task.readNode(remote, INode::fromFwNode(media), client->scope("Signage::Media"));
        ASSERT_EQ(media->size(), 1u);
        auto poster = std::dynamic_pointer_cast<FwFileInfo>(
            media->at(0)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
        ASSERT_NE(poster, nullptr);
        ASSERT_TRUE(poster->setFilePath(dir.write("forged.png", "forged poster"), /*setName=*/false));
        if (retitle)
            media->at(0)->setValueByTypeId(Model::field(client->media, "title")->typeId(),
                                           IVariantEx(std::string("renamed")));
        const IException e = thrown([&] { taskOf(0).saveNode(wes, INode::fromFwNode(media)); });
        EXPECT_NE(e.formatAll().find("poster"), std::string::npos) << e.formatAll();
        taskOf(0).rollbackSession(wes);
    }
    auto stored = std::static_pointer_cast<FwFileInfo>(storedPosters().at("clip")->clone());
    task.transferFile(remote, stored, std::string(), /*toMemory=*/true);
    ASSERT_NE(stored->memCache(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stored->memCache()->data()), stored->memCache()->size()),
              "poster of clip");
}

// The server's own application (the empty id) holds the administrator's
// in-process session here, which lets in-process callers open sessions
// password-hashed. A peer gets no share of that: its hashed session is
// refused, also when its record names the empty application id, and a
// hashed session beside the peer's own administrator session still works.
TEST_P(RemotePermissionTest, AHashedSessionOfAPeerNeedsAnAdministratorSessionOfItsOwnApplication)
{
    struct Case {
        const char *what;
        const char *recordedApplication; // null: as the stub sends it
    };
    for (const Case &c : {Case{"as sent", nullptr}, Case{"naming the empty id", ""}}) {
        SCOPED_TRACE(c.what);
        IServerTask other;
        auto peer = application();
        other.connectApplication(peer);
        std::shared_ptr<IServiceCtx> ctx = other.getServiceCtx(peer, "svc");
        auto hashed = std::make_shared<FwSession>(ctx, -1, "wes", "", /*passwordHashed=*/true);
        if (c.recordedApplication)
            hashed->setApplicationID(c.recordedApplication);
        const IException e = thrown([&] { other.openSession(hashed, true); });
        EXPECT_NE(e.formatAll().find("User password not valid"), std::string::npos) << e.formatAll();
        other.disconnectApplication(peer);
    }
    auto hashed = std::make_shared<FwSession>(remote->sharedServiceCtx(), -1, "wes", "", /*passwordHashed=*/true);
    task.openSession(hashed, true);
    EXPECT_GT(hashed->sessionId(), 0);
    task.closeSession(hashed);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemotePermissionTest, servicefixture::serviceBackends(), backendName);
