// A user inside the whole path of its permission scope, through the stub
// against the real server on SQLite and PostgreSQL: a sub item's selection
// holds only what a stored link reaches from the selection of the item above
// it, for reads, saves, deletes, attaches, file fetches and object locks;
// object locks are bounded per session; a file column changes only together
// with its file.
//
//   Signage
//     Folder   name                        <- IClassObject
//     Media    title, poster (file)        <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
//   FolderPick   Folder "pickedBy" 0..*  -  Media "picks" 0..*
//
// Stored: the folder "mine" with the media "own clip", the folder "theirs"
// with the media "their clip", each media with a poster.
// Users: mia, whose permission scope grants every right on the folder named
// "mine" and on its media and picks; ann, who may do everything with every
// folder, its media and picks; rita, who may read folders and their media;
// nix without any permission scope.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "dornhall/service/svrservicedb.h"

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

/// The signage classes with the picks, as one service context knows them.
struct PickModel : Model {
    FwAssociation *folderPick = nullptr;

    explicit PickModel(std::shared_ptr<IServiceCtx> serviceCtx) : Model(std::move(serviceCtx))
    {
        auto *root = dynamic_cast<FwPackage *>(ctx->rootPackage());
        folderPick = dynamic_cast<FwAssociation *>(root->findAssociationByQualifiedName("Signage::FolderPick"));
    }
    /// The collection of `folder`'s links of `association` at end 1.
    static std::shared_ptr<FwAssocObjectV> links(const std::shared_ptr<FwClassObject> &folder,
                                                 const FwAssociation *association)
    {
        const std::shared_ptr<FwObjCore> core = folder->objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (node && node->typeEx() == association && node->nodeType() == FW_NODE_ASSOCOBJECTV)
                return std::static_pointer_cast<FwAssocObjectV>(node);
        }
        return nullptr;
    }
};

class RemoteScopePathTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        storePicks();
        addUsers({"mia", "ann", "rita", "nix"});
        grantScopes();
        storeData();
        // A session opened after the picks were stored knows them.
        adminTask = std::make_unique<IServerTask>();
        adminApp = application();
        admin = signIn(*adminTask, adminApp);
        model = std::make_unique<PickModel>(admin->sharedServiceCtx());
        ASSERT_TRUE(model->complete());
        ASSERT_NE(model->folderPick, nullptr);
    }

    void storePicks()
    {
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwPackage *root = ctx->fwRootPackage();
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        FwSyncEntries entries;
        auto *link = new FwAssociation(ctx, -40, "FolderPick", false, server->folder, "pickedBy",
                                       FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, server->media, "picks",
                                       FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, false, true);
        entries.add(new FwSyncEntry(nullptr, link, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGeneralization(ctx, -41, "IAssocObject<-FolderPick", assocObject,
                                                                  link, true),
                                    'N', 1));
        main->saveSchema_i(localTask().get(), local, entries, false);
    }

    /// Gives `user` the scope `text`, every item with `nodePerm` and
    /// `fieldPerm` on every field.
    void grant(const char *user, const std::string &text, INodePerm nodePerm, IFieldPerm fieldPerm)
    {
        auto scope = server->scope(text);
        std::vector<FwScopeItem *> items{scope->fwRootScopeItem().get()};
        for (size_t i = 0; i < items.size(); ++i)
            for (const std::shared_ptr<FwScopeItem> &sub : items[i]->subScopeItems())
                items.push_back(sub.get());
        for (FwScopeItem *item : items) {
            item->setId(nextItemId++);
            item->setNodePerm(nodePerm);
            item->fwRootScopeItemAttr()->setFieldPerm("*", fieldPerm);
        }
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(scope);
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName(user)->setPermScopes(scopes);
    }

    void grantScopes()
    {
        const auto every = static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH);
        const auto readWrite = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);
        grant("mia", "Signage::Folder[name == \"mine\"]{media, picks}", every, readWrite);
        grant("ann", "Signage::Folder{media, picks}", every, readWrite);
        grant("rita", "Signage::Folder{media}", INP_NONE, IFP_READ);
    }

    /// The two folders with a media each, stored by the administrator
    /// in-process; their ids by name.
    void storeData()
    {
        auto folders = server->collection(server->folder);
        for (const char *name : {"mine", "theirs"}) {
            const std::string title = std::string(name == std::string("mine") ? "own" : "their") + " clip";
            auto folder = folders->Add(server->create(server->folder, {{"name", IVariantEx(std::string(name))}}));
            auto poster = std::make_shared<FwFileInfo>();
            poster->setFilePath(dir.write(title + ".png", "poster of " + title), /*setName=*/true);
            auto media = server->create(server->media, {{"title", IVariantEx(title)},
                                                        {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
            server->mediaOf(folder)->Attach(media, nullptr);
        }
        main->saveNode_i(localTask().get(), local, folders);
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto folder = folders->at(i);
            ids[server->text(folder, server->folder, "name")] = folder->id();
            auto media = server->mediaOf(folder)->at(0)->classObject();
            ids[server->title(media)] = media->id();
        }
        ASSERT_EQ(ids.size(), 4u);
    }

    /// What is stored, as the administrator reads it in-process: per folder
    /// its media and picks with their posters, then every media title.
    std::string stored()
    {
        auto folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media, picks}"));
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        auto *pick = dynamic_cast<FwAssociation *>(
            ctx->fwRootPackage()->findAssociationByQualifiedName("Signage::FolderPick"));
        std::string out;
        auto titles = [&](const std::shared_ptr<FwAssocObjectV> &links) {
            std::string list;
            for (uint64_t k = 0; links && k < links->size(); ++k) {
                auto media = links->at(k)->classObject();
                auto poster = media->valueByTypeId(Model::field(server->media, "poster")->typeId()).toFileInfo();
                list += " " + server->title(media) + "(" + (poster ? poster->fileName() : std::string()) + ")";
            }
            return list;
        };
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto folder = folders->at(i);
            out += server->text(folder, server->folder, "name") + ":" + titles(server->mediaOf(folder)) + " picks:" +
                   titles(PickModel::links(folder, pick)) + "|";
        }
        auto media = server->collection(server->media);
        main->readNode_i(localTask().get(), local, media, server->scope("Signage::Media"));
        for (uint64_t i = 0; i < media->size(); ++i)
            out += server->title(media->at(i)) + ";";
        return out;
    }
    const std::string unchanged = "mine: own clip(own clip.png) picks:|theirs: their clip(their clip.png) picks:|"
                                  "own clip;their clip;";

    /// A session of `user` through the stub on an application of its own;
    /// its task is `taskOf(user)`.
    std::shared_ptr<FwSession> userSession(const std::string &user)
    {
        apps.push_back(application());
        tasks[user] = std::make_unique<IServerTask>();
        sessions[user] = signIn(*tasks[user], apps.back(), user + "-pw", user);
        return sessions[user];
    }
    IServerTask &taskOf(const std::string &user) { return *tasks.at(user); }

    /// The folders with their media and picks as the administrator reads
    /// them through the stub, by name.
    std::map<std::string, std::shared_ptr<FwClassObject>> adminFolders()
    {
        auto folders = model->collection(model->folder);
        adminTask->readNode(admin, INode::fromFwNode(folders), model->scope("Signage::Folder{media, picks}"));
        std::map<std::string, std::shared_ptr<FwClassObject>> out;
        for (uint64_t i = 0; i < folders->size(); ++i)
            out[model->text(folders->at(i), model->folder, "name")] = folders->at(i);
        keep = folders;
        return out;
    }
    /// An empty collection of the media links below the stored folder
    /// `folderId` in the context of `session`, to read into.
    std::shared_ptr<FwAssocObjectV> linksBelow(const std::shared_ptr<FwSession> &session, int64_t folderId)
    {
        const Model own(session->sharedServiceCtx());
        auto folder = FwClassObject::CreateRef(own.ctx, own.folder);
        folder->setObjCore(FwObjCore::makeShared(folderId, own.folder));
        keep = folder;
        auto links = own.mediaOf(folder);
        links->setParentId(folderId);
        return links;
    }
    /// The scope of a read or delete of media links: an association-end
    /// item of the folders' media at the root, or (`linkItem`
    /// SIT_ASSOCOBJECT) the links themselves with an end-class item for
    /// their media.
    std::shared_ptr<FwScope> linkScope(T_SCOPEITEM_TYPE linkItem = SIT_ASSOCEND) const
    {
        auto s = std::make_shared<FwScope>(0, "media links", model->media, 'F');
        auto links = std::make_shared<FwScopeItem>(0, linkItem, model->folderMedia, 1, s.get());
        s->setRootScopeItem(links);
        if (linkItem == SIT_ASSOCOBJECT)
            links->insert(0, std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, model->media, 1, s.get()));
        return s;
    }
    /// The poster of the media `title` as the administrator read it.
    std::shared_ptr<FwFileInfo> posterOf(const std::shared_ptr<FwClassObject> &media) const
    {
        return std::dynamic_pointer_cast<FwFileInfo>(
            media->valueByTypeId(Model::field(model->media, "poster")->typeId()).toFileInfo());
    }
    /// The content of the stored file `poster` as `session` fetches it.
    static std::string fetched(IServerTask &task, const std::shared_ptr<FwSession> &session,
                               const std::shared_ptr<FwFileInfo> &poster)
    {
        auto wanted = std::static_pointer_cast<FwFileInfo>(poster->clone());
        task.transferFile(session, wanted, std::string(), /*toMemory=*/true);
        if (!wanted->memCache())
            return "(nothing)";
        return std::string(reinterpret_cast<const char *>(wanted->memCache()->data()), wanted->memCache()->size());
    }

    int nextItemId = 901;
    std::map<std::string, int64_t> ids; ///< folders by name, media by title
    std::unique_ptr<IServerTask> adminTask;
    std::shared_ptr<FwApplication> adminApp;
    std::shared_ptr<FwSession> admin; ///< the administrator through the stub, after the picks
    std::unique_ptr<PickModel> model; ///< the classes as `admin`'s context knows them
    std::vector<std::shared_ptr<FwApplication>> apps;
    std::map<std::string, std::unique_ptr<IServerTask>> tasks;
    std::map<std::string, std::shared_ptr<FwSession>> sessions;
    std::shared_ptr<FwNode> keep; ///< keeps the last graph's root alive
};

} // namespace

// mia's scope reaches media only below the folder "mine". Naming the folder
// "theirs" as the parent of a read, a save or a delete of media links, or
// asking for the poster of its media, gets her nothing of it; the same calls
// below "mine" work.
TEST_P(RemoteScopePathTest, SubItemReachesOnlyWhatTheParentItemSelects)
{
    std::shared_ptr<FwSession> mia = userSession("mia");
    IServerTask &task = taskOf("mia");

    // Reads of the links below each folder.
    for (const char *folder : {"mine", "theirs"}) {
        SCOPED_TRACE(std::string("links below ") + folder);
        auto links = linksBelow(mia, ids.at(folder));
        task.readNode(mia, INode::fromFwNode(links), linkScope());
        std::string titles;
        for (uint64_t i = 0; i < links->size(); ++i)
            titles += model->title(links->at(i)->classObject()) + ";";
        EXPECT_EQ(titles, folder == std::string("mine") ? "own clip;" : "");
    }

    // The posters.
    std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
    auto ownClip = model->mediaOf(folders.at("mine"))->at(0)->classObject();
    auto theirClip = model->mediaOf(folders.at("theirs"))->at(0)->classObject();
    EXPECT_EQ(fetched(task, mia, posterOf(ownClip)), "poster of own clip");
    const IException refused = thrown([&] { fetched(task, mia, posterOf(theirClip)); });
    EXPECT_NE(refused.formatAll().find("No read permission on field: poster"), std::string::npos)
        << refused.formatAll();

    // A delete of the links of "theirs" and the media they lead to.
    try {
        stub->deleteNode_i(&task, mia, model->mediaOf(folders.at("theirs")), linkScope(SIT_ASSOCOBJECT));
    } catch (const IException &) {
        task.rollbackSession(mia);
    }
    EXPECT_EQ(stored(), unchanged);

    // A retitle of their clip through the links of "theirs".
    folders = adminFolders();
    theirClip = model->mediaOf(folders.at("theirs"))->at(0)->classObject();
    theirClip->setValueByTypeId(Model::field(model->media, "title")->typeId(), IVariantEx(std::string("stolen")));
    EXPECT_EQ(thrown([&] { task.saveNode(mia, INode::fromFwNode(model->mediaOf(folders.at("theirs")))); }).type(),
              IEX_INTERNAL);
    task.rollbackSession(mia);
    EXPECT_EQ(stored(), unchanged);

    // Below her own folder the same calls work.
    folders = adminFolders();
    model->mediaOf(folders.at("mine"))->at(0)->classObject()->setValueByTypeId(
        Model::field(model->media, "title")->typeId(), IVariantEx(std::string("retitled")));
    task.saveNode(mia, INode::fromFwNode(model->mediaOf(folders.at("mine"))));
    EXPECT_EQ(stored(), "mine: retitled(own clip.png) picks:|theirs: their clip(their clip.png) picks:|"
                        "retitled;their clip;");
}

// Through a many-to-many association a graph rooted at mia's own folder can
// reach any media. Their clip, retitled and picked into "mine" in one save,
// is refused: it is not below "mine" as stored, and she may not read it, so
// she may not attach it either. ann, who may read it, picks it.
TEST_P(RemoteScopePathTest, ForeignObjectReachedThroughManyToManyIsRefused)
{
    std::shared_ptr<FwSession> mia = userSession("mia");
    std::shared_ptr<FwSession> ann = userSession("ann");
    for (bool retitle : {true, false}) {
        SCOPED_TRACE(retitle ? "retitled and picked" : "picked");
        std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
        auto theirClip = model->mediaOf(folders.at("theirs"))->at(0)->classObject();
        if (retitle)
            theirClip->setValueByTypeId(Model::field(model->media, "title")->typeId(),
                                        IVariantEx(std::string("stolen")));
        PickModel::links(folders.at("mine"), model->folderPick)->Attach(theirClip, nullptr);
        EXPECT_EQ(thrown([&] { taskOf("mia").saveNode(mia, INode::fromFwNode(folders.at("mine"))); }).type(),
                  IEX_INTERNAL);
        taskOf("mia").rollbackSession(mia);
        EXPECT_EQ(stored(), unchanged);
    }
    std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
    PickModel::links(folders.at("mine"), model->folderPick)
        ->Attach(model->mediaOf(folders.at("theirs"))->at(0)->classObject(), nullptr);
    taskOf("ann").saveNode(ann, INode::fromFwNode(folders.at("mine")));
    EXPECT_EQ(stored(), "mine: own clip(own clip.png) picks: their clip(their clip.png)|"
                        "theirs: their clip(their clip.png) picks:|own clip;their clip;");
}

// A lock is taken only on a stored object the user may read (a read lock)
// or write (a write lock); a refusal reads the same for an object that does
// not exist. nix's refused lock leaves "theirs" free for ann.
TEST_P(RemoteScopePathTest, LocksNeedAnObjectTheUserMayReadOrWrite)
{
    struct Case {
        const char *user;
        const char *object; // a name of `ids`, or "none" for an id without object
        ILockType type;
        bool granted;
    };
    const Case cases[] = {
        {"nix", "theirs", LockWrite, false},   {"nix", "theirs", LockRead, false},
        {"nix", "none", LockRead, false},      {"mia", "theirs", LockWrite, false},
        {"mia", "their clip", LockRead, false}, {"mia", "none", LockWrite, false},
        {"mia", "mine", LockWrite, true},      {"mia", "own clip", LockWrite, true},
        {"ann", "theirs", LockWrite, true},    {"rita", "their clip", LockRead, true},
        {"rita", "theirs", LockWrite, false},  {"rita", "theirs", LockRead, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.type == LockWrite ? " write-locks " : " read-locks ") + c.object);
        if (!sessions.count(c.user))
            userSession(c.user);
        const int64_t id = c.object == std::string("none") ? 987654321 : ids.at(c.object);
        if (c.granted) {
            EXPECT_TRUE(taskOf(c.user).lockObject(sessions.at(c.user), id, c.type));
        } else {
            const IException e = thrown([&] { taskOf(c.user).lockObject(sessions.at(c.user), id, c.type); });
            EXPECT_EQ(e.message(), "No permission to lock object: " + std::to_string(id)) << e.formatAll();
        }
    }
    // rita's read lock stays beside ann's write lock; mia holds hers.
    EXPECT_FALSE(taskOf("ann").lockObject(sessions.at("ann"), ids.at("mine"), LockWrite));
    EXPECT_TRUE(taskOf("rita").unlockObject(sessions.at("rita"), ids.at("theirs")));
}

// One session holds a bounded number of locks; past it the lock is refused
// with the limit, and a lock given back makes room again.
TEST_P(RemoteScopePathTest, LocksOfOneSessionAreBounded)
{
    EXPECT_EQ(main->serviceDb("svc")->maxObjectLocksPerSession(), SvrServiceDb::defaultMaxObjectLocksPerSession);
    main->serviceDb("svc")->setMaxObjectLocksPerSession(3);
    std::shared_ptr<FwSession> ann = userSession("ann");
    IServerTask &task = taskOf("ann");
    for (const char *object : {"mine", "theirs", "own clip"})
        EXPECT_TRUE(task.lockObject(ann, ids.at(object), LockRead)) << object;
    // Locks it holds already count once.
    EXPECT_TRUE(task.lockObject(ann, ids.at("mine"), LockWrite));
    const IException e = thrown([&] { task.lockObject(ann, ids.at("their clip"), LockRead); });
    EXPECT_EQ(e.message(), "Too many object locks in one session: limit 3") << e.formatAll();
    // Another session has its own share.
    std::shared_ptr<FwSession> rita = userSession("rita");
    EXPECT_TRUE(taskOf("rita").lockObject(rita, ids.at("their clip"), LockRead));
    EXPECT_TRUE(task.unlockObject(ann, ids.at("mine")));
    EXPECT_TRUE(task.lockObject(ann, ids.at("their clip"), LockRead));
}

// ann may write posters. A poster renamed without its content, the file
// info unchanged (' ') under an attribute flagged as updated, and a new
// media whose poster names a file it never sent, are refused: the stored
// poster keeps its name and content.
TEST_P(RemoteScopePathTest, FileColumnChangesOnlyWithItsContent)
{
    std::shared_ptr<FwSession> ann = userSession("ann");
    IServerTask &task = taskOf("ann");
    const int posterPos = Model::field(model->media, "poster")->positionAll();
    {
        SCOPED_TRACE("renamed without content");
        std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
        auto clip = model->mediaOf(folders.at("mine"))->at(0)->classObject();
        std::shared_ptr<FwFileInfo> poster = posterOf(clip);
        ASSERT_NE(poster, nullptr);
        poster->setFileName("passwd");
        poster->setAction(' ');
        clip->objCore()->attribute(posterPos)->setAction('U');
        const IException e = thrown([&] { task.saveNode(ann, INode::fromFwNode(folders.at("mine"))); });
        EXPECT_NE(e.formatAll().find("File changed without its content: poster"), std::string::npos)
            << e.formatAll();
        task.rollbackSession(ann);
    }
    {
        SCOPED_TRACE("a new media naming a file it never sent");
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFileName("passwd");
        poster->setAction(' ');
        auto clip = model->create(model->media, {{"title", IVariantEx(std::string("forged"))},
                                                 {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
        std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
        model->mediaOf(folders.at("mine"))->Attach(clip, nullptr);
        const IException e = thrown([&] { task.saveNode(ann, INode::fromFwNode(folders.at("mine"))); });
        EXPECT_NE(e.formatAll().find("File changed without its content: poster"), std::string::npos)
            << e.formatAll();
        task.rollbackSession(ann);
    }
    EXPECT_EQ(stored(), unchanged);
    std::map<std::string, std::shared_ptr<FwClassObject>> folders = adminFolders();
    EXPECT_EQ(fetched(task, ann, posterOf(model->mediaOf(folders.at("mine"))->at(0)->classObject())),
              "poster of own clip");
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteScopePathTest, servicefixture::serviceBackends(), backendName);
