// Writes judged item by item, through the stub against the real server on
// SQLite and PostgreSQL: a user whose permission scopes hold a wide item
// that reads and a narrow item that writes changes only the rows the
// narrow item selects; a copy of a stored file is answered alike whatever
// the user may not see of its source; only stored objects are locked.
//
//   Signage
//     Folder   name                        <- IClassObject
//     Media    title, poster (file)        <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*,  note
//
// Stored: the folder "mine" with the media "m1", the folder "theirs" with
// the media "t1", each media with a poster "<title>.png", each link with
// the note "filed".
// Users, each with two permission scopes, the first only reading:
// nora   Media, and Media[title == "m1"] with every field right;
// otto   Folder, and Folder[name == "mine"]{media} with every right;
// pia    Folder{media}, and Folder{media[title == "m1"]} with every field right;
// lena   Folder{media} with every right but only reading the notes, and
//        Folder[name == "theirs"]{media} with every field right;
// cora   Media[title == "m1"] with every right, and nothing else;
// vera   Folder{media} with every field right, new objects and attaching
//        but neither detaching nor deleting;
// rita   (added by one test) Folder{media} and Media, both only reading;
// dina   (added by the same test) as rita, and detaching in Folder{media}.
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
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <functional>
#include <map>

using vktest::thrown;

namespace {


using remotefixture::Model;

const auto every = static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH);
const auto readWrite = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);

class RemoteItemWriteTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        storeNote();
        addUsers({"nora", "otto", "pia", "lena", "cora", "vera"});
        grant("nora", {{"Signage::Media", INP_NONE, IFP_READ}, {"Signage::Media[title == \"m1\"]", every, readWrite}});
        grant("otto", {{"Signage::Folder", INP_NONE, IFP_READ},
                       {"Signage::Folder[name == \"mine\"]{media}", every, readWrite}});
        grant("pia", {{"Signage::Folder{media}", INP_NONE, IFP_READ},
                      {"Signage::Folder{media[title == \"m1\"]}", INP_NONE, readWrite}});
        grant("lena", {{"Signage::Folder{media}", every, readWrite, "parentAssoc.note"},
                       {"Signage::Folder[name == \"theirs\"]{media}", INP_NONE, readWrite}});
        grant("cora", {{"Signage::Media[title == \"m1\"]", every, readWrite}});
        grant("vera", {{"Signage::Folder{media}", static_cast<INodePerm>(INP_NEW | INP_ATTACH), readWrite}});
        storeData();
    }

    /// Adds the field "note" to the links of folders and their media.
    void storeNote()
    {
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -40, "note", IV_STRING, 255, false, server->folderMedia,
                                                         true),
                                    'N', 1));
        main->saveSchema_i(localTask().get(), local, entries, false);
        note = noteOf(server->folderMedia);
        ASSERT_NE(note, nullptr);
    }

    struct Grant {
        const char *scope;
        INodePerm nodePerm;
        IFieldPerm fieldPerm; // on every field of every item of the scope
        const char *readOnlyLinkField = nullptr; // but only read on this field of the links of sub items
    };
    /// Gives `user` one permission scope per grant.
    void grant(const char *user, const std::vector<Grant> &grants)
    {
        auto scopes = std::make_shared<FwScopeV>();
        for (const Grant &g : grants) {
            auto scope = server->scope(g.scope);
            std::vector<FwScopeItem *> items{scope->fwRootScopeItem().get()};
            for (size_t i = 0; i < items.size(); ++i)
                for (const std::shared_ptr<FwScopeItem> &sub : items[i]->subScopeItems())
                    items.push_back(sub.get());
            for (FwScopeItem *item : items) {
                item->setId(nextItemId++);
                item->setNodePerm(g.nodePerm);
                item->fwRootScopeItemAttr()->setFieldPerm("*", g.fieldPerm);
                if (g.readOnlyLinkField && item->scopeItemType() == SIT_ASSOCEND)
                    item->fwRootScopeItemAttr()->setFieldPerm(g.readOnlyLinkField, IFP_READ);
            }
            scopes->addScope(scope);
        }
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName(user)->setPermScopes(scopes);
    }

    /// The two folders with a media each, stored by the administrator
    /// in-process; their ids by name and title.
    void storeData()
    {
        auto folders = server->collection(server->folder);
        for (const auto &[name, title] : {std::pair{"mine", "m1"}, std::pair{"theirs", "t1"}}) {
            auto folder = folders->Add(server->create(server->folder, {{"name", IVariantEx(std::string(name))}}));
            auto poster = std::make_shared<FwFileInfo>();
            poster->setFilePath(dir.write(std::string(title) + ".png", std::string("poster of ") + title),
                                /*setName=*/true);
            server->mediaOf(folder)->Attach(
                server->create(server->media, {{"title", IVariantEx(std::string(title))},
                                               {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}}),
                nullptr);
            server->mediaOf(folder)->at(0)->setValueByTypeId(note->typeId(), IVariantEx(std::string("filed")));
        }
        main->saveNode_i(localTask().get(), local, folders);
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto folder = folders->at(i);
            auto media = server->mediaOf(folder)->at(0)->classObject();
            ids[server->text(folder, server->folder, "name")] = folder->id();
            ids[server->title(media)] = media->id();
            texts[folder->id()] = server->text(folder, server->folder, "name");
            texts[media->id()] = server->title(media);
        }
        ASSERT_EQ(ids.size(), 4u);
    }
    /// Gives the stored folders and media their first names and titles back,
    /// as the administrator in-process.
    void restore()
    {
        auto folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media}"));
        auto setBack = [&](const std::shared_ptr<FwClassObject> &object, const FwClass *type, const char *field) {
            const auto first = texts.find(object->id());
            if (first != texts.end() && server->text(object, type, field) != first->second)
                object->setValueByTypeId(Model::field(type, field)->typeId(), IVariantEx(first->second));
        };
        for (uint64_t i = 0; i < folders->size(); ++i) {
            setBack(folders->at(i), server->folder, "name");
            std::shared_ptr<FwAssocObjectV> links = server->mediaOf(folders->at(i));
            for (uint64_t k = 0; links && k < links->size(); ++k)
                setBack(links->at(k)->classObject(), server->media, "title");
        }
        main->saveNode_i(localTask().get(), local, folders);
    }

    /// What is stored, as the administrator reads it in-process: per folder
    /// its name and its media with their posters.
    std::string stored()
    {
        auto folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media}"));
        std::string out;
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto folder = folders->at(i);
            out += server->text(folder, server->folder, "name") + ":";
            std::shared_ptr<FwAssocObjectV> links = server->mediaOf(folder);
            for (uint64_t k = 0; links && k < links->size(); ++k) {
                auto media = links->at(k)->classObject();
                auto poster = media->valueByTypeId(Model::field(server->media, "poster")->typeId()).toFileInfo();
                out += " " + server->title(media) + "(" + (poster ? poster->fileName() : std::string()) + ")";
            }
            out += "|";
        }
        auto media = server->collection(server->media);
        main->readNode_i(localTask().get(), local, media, server->scope("Signage::Media"));
        for (uint64_t i = 0; i < media->size(); ++i)
            out += server->title(media->at(i)) + ";";
        return out;
    }
    const std::string unchanged = "mine: m1(m1.png)|theirs: t1(t1.png)|m1;t1;";
    /// The notes of the links, per folder, as the administrator reads them
    /// in-process.
    std::string notes()
    {
        auto folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media}"));
        std::string out;
        for (uint64_t i = 0; i < folders->size(); ++i) {
            out += server->text(folders->at(i), server->folder, "name") + ":";
            std::shared_ptr<FwAssocObjectV> links = server->mediaOf(folders->at(i));
            for (uint64_t k = 0; links && k < links->size(); ++k)
                out += " " + links->at(k)->valueByTypeId(note->typeId()).toString();
            out += "|";
        }
        return out;
    }

    /// A session of `user` through the stub on an application of its own;
    /// its task is `taskOf(user)`.
    std::shared_ptr<FwSession> userSession(const std::string &user)
    {
        if (sessions.count(user))
            return sessions[user];
        apps.push_back(application());
        tasks[user] = std::make_unique<IServerTask>();
        sessions[user] = signIn(*tasks[user], apps.back(), user + "-pw", user);
        return sessions[user];
    }
    IServerTask &taskOf(const std::string &user) { return *tasks.at(user); }

    /// The graph `scope` gives `user` through the stub, into a collection
    /// of the user's class of `type` (the folders or media of the server's
    /// context).
    std::shared_ptr<FwClassObjectV> readAs(const std::string &user, FwClass *type, const std::string &scope)
    {
        std::shared_ptr<FwSession> session = userSession(user);
        auto read = model(user).collection(type == server->folder ? model(user).folder : model(user).media);
        taskOf(user).readNode(session, INode::fromFwNode(read), model(user).scope(scope));
        return read;
    }
    /// The classes as the context of `user`'s session knows them.
    const Model &model(const std::string &user)
    {
        auto &slot = models[user];
        if (!slot)
            slot = std::make_unique<Model>(userSession(user)->sharedServiceCtx());
        return *slot;
    }
    /// The field "note" of `folderMedia`; null when it has none.
    static FwField *noteOf(const FwAssociation *folderMedia)
    {
        for (FwField *f : folderMedia->fields())
            if (f->name() == "note")
                return f;
        return nullptr;
    }
    /// The object of `objects` whose field `name` reads `value`.
    static std::shared_ptr<FwClassObject> find(const std::shared_ptr<FwClassObjectV> &objects, const FwClass *type,
                                               const char *name, const std::string &value)
    {
        for (uint64_t i = 0; objects && i < objects->size(); ++i)
            if (objects->at(i)->valueByTypeId(Model::field(type, name)->typeId()).toString() == value)
                return objects->at(i);
        return nullptr;
    }

    FwField *note = nullptr; ///< of the server's context
    int nextItemId = 1101;
    std::map<std::string, int64_t> ids; ///< folders by name, media by title
    std::map<int64_t, std::string> texts; ///< the stored names and titles by id
    std::vector<std::shared_ptr<FwApplication>> apps;
    std::map<std::string, std::unique_ptr<IServerTask>> tasks;
    std::map<std::string, std::shared_ptr<FwSession>> sessions;
    std::map<std::string, std::unique_ptr<Model>> models;
};

} // namespace

// Each user reads widely and writes narrowly. A change of a row that only
// the reading item selects is refused and leaves it as it was; the same
// change of a row the writing item selects is stored.
TEST_P(RemoteItemWriteTest, WriteRightReachesOnlyTheRowsOfItsOwnItem)
{
    struct Case {
        const char *what;
        const char *user;
        // Makes the change in the graph the user read and returns its root.
        std::function<std::shared_ptr<FwNode>(const std::string &user)> change;
        bool granted;
        const char *after; // what is stored after a granted change
    };
    auto retitle = [this](const char *from, const char *to) {
        return [this, from, to](const std::string &user) -> std::shared_ptr<FwNode> {
            const Model &m = model(user);
            auto media = readAs(user, server->media, "Signage::Media");
            auto object = find(media, m.media, "title", from);
            EXPECT_NE(object, nullptr) << from;
            if (object)
                object->setValueByTypeId(Model::field(m.media, "title")->typeId(), IVariantEx(std::string(to)));
            return media;
        };
    };
    auto renameFolder = [this](const char *from, const char *to) {
        return [this, from, to](const std::string &user) -> std::shared_ptr<FwNode> {
            const Model &m = model(user);
            auto folders = readAs(user, server->folder, "Signage::Folder");
            auto object = find(folders, m.folder, "name", from);
            EXPECT_NE(object, nullptr) << from;
            if (object)
                object->setValueByTypeId(Model::field(m.folder, "name")->typeId(), IVariantEx(std::string(to)));
            return folders;
        };
    };
    // The one media of a folder, retitled through the folder's links.
    auto retitleFiled = [this](const char *folder, const char *to) {
        return [this, folder, to](const std::string &user) -> std::shared_ptr<FwNode> {
            const Model &m = model(user);
            auto folders = readAs(user, server->folder, "Signage::Folder{media}");
            auto object = find(folders, m.folder, "name", folder);
            std::shared_ptr<FwAssocObjectV> links = object ? m.mediaOf(object) : nullptr;
            EXPECT_TRUE(links && links->size() == 1u) << folder;
            if (links && links->size() == 1u)
                links->at(0)->classObject()->setValueByTypeId(Model::field(m.media, "title")->typeId(),
                                                              IVariantEx(std::string(to)));
            return folders;
        };
    };
    auto fileNew = [this](const char *folder, const char *title) {
        return [this, folder, title](const std::string &user) -> std::shared_ptr<FwNode> {
            const Model &m = model(user);
            auto folders = readAs(user, server->folder, "Signage::Folder{media}");
            auto object = find(folders, m.folder, "name", folder);
            EXPECT_NE(object, nullptr) << folder;
            if (object)
                m.mediaOf(object)->Attach(m.create(m.media, {{"title", IVariantEx(std::string(title))}}), nullptr);
            return folders;
        };
    };
    const Case cases[] = {
        {"nora retitles t1", "nora", retitle("t1", "stolen"), false, nullptr},
        {"nora retitles m1", "nora", retitle("m1", "m1 new"), true, "mine: m1 new(m1.png)|theirs: t1(t1.png)|m1 new;t1;"},
        {"otto renames theirs", "otto", renameFolder("theirs", "stolen"), false, nullptr},
        {"otto files a new media into theirs", "otto", fileNew("theirs", "planted"), false, nullptr},
        {"otto renames mine", "otto", renameFolder("mine", "mine new"),
         true, "mine new: m1(m1.png)|theirs: t1(t1.png)|m1;t1;"},
        {"pia retitles t1 through theirs", "pia", retitleFiled("theirs", "stolen"), false, nullptr},
        {"pia retitles m1 through mine", "pia", retitleFiled("mine", "m1 new"), true,
         "mine: m1 new(m1.png)|theirs: t1(t1.png)|m1 new;t1;"},
        // Last: restore leaves the new media.
        {"otto files a new media into mine", "otto", fileNew("mine", "m2"), true,
         "mine: m1(m1.png) m2()|theirs: t1(t1.png)|m1;t1;m2;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<FwSession> session = userSession(c.user);
        std::shared_ptr<FwNode> graph = c.change(c.user);
        if (c.granted) {
            taskOf(c.user).saveNode(session, INode::fromFwNode(graph));
            EXPECT_EQ(stored(), c.after);
            restore();
            continue;
        }
        const IException e = thrown([&] { taskOf(c.user).saveNode(session, INode::fromFwNode(graph)); });
        EXPECT_EQ(e.type(), IEX_INTERNAL) << e.formatAll();
        taskOf(c.user).rollbackSession(session);
        EXPECT_EQ(stored(), unchanged);
    }
}

// A save that detaches a media from its folder, or that deletes a media,
// needs the right to detach or delete through the items that read them:
// vera's saves are refused and change nothing; otto detaches in his folder
// and cora deletes m1.
TEST_P(RemoteItemWriteTest, DetachAndDeleteInASaveNeedTheirOwnRights)
{
    // The one media of a folder, detached from it or deleted.
    auto filed = [this](const char *folder, bool detach) {
        return [this, folder, detach](const std::string &user) -> std::shared_ptr<FwNode> {
            const Model &m = model(user);
            auto folders = readAs(user, server->folder, "Signage::Folder{media}");
            auto object = find(folders, m.folder, "name", folder);
            std::shared_ptr<FwAssocObjectV> links = object ? m.mediaOf(object) : nullptr;
            EXPECT_TRUE(links && links->size() == 1u) << folder;
            if (links && links->size() == 1u) {
                if (detach)
                    links->Detach(0);
                else
                    links->at(0)->classObject()->Delete();
            }
            return folders;
        };
    };
    auto remove = [this](const char *title) {
        return [this, title](const std::string &user) -> std::shared_ptr<FwNode> {
            auto media = readAs(user, server->media, "Signage::Media");
            auto object = find(media, model(user).media, "title", title);
            EXPECT_NE(object, nullptr) << title;
            if (object)
                object->Delete();
            return media;
        };
    };
    struct Case {
        const char *what;
        const char *user;
        std::function<std::shared_ptr<FwNode>(const std::string &user)> change;
        const char *after; // what is stored after it; null when refused
    };
    const Case cases[] = {
        {"vera detaches m1 from mine", "vera", filed("mine", /*detach=*/true), nullptr},
        {"vera deletes m1 in mine", "vera", filed("mine", /*detach=*/false), nullptr},
        {"otto detaches m1 from mine", "otto", filed("mine", /*detach=*/true), "mine:|theirs: t1(t1.png)|m1;t1;"},
        {"cora deletes m1", "cora", remove("m1"), "mine:|theirs: t1(t1.png)|t1;"},
    };
    std::string before = unchanged;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<FwSession> session = userSession(c.user);
        std::shared_ptr<FwNode> graph = c.change(c.user);
        if (c.after) {
            taskOf(c.user).saveNode(session, INode::fromFwNode(graph));
            before = c.after;
        } else {
            const IException e = thrown([&] { taskOf(c.user).saveNode(session, INode::fromFwNode(graph)); });
            EXPECT_EQ(e.type(), IEX_INTERNAL) << e.formatAll();
            taskOf(c.user).rollbackSession(session);
        }
        EXPECT_EQ(stored(), before);
    }
}

// pia reads every link of a folder to its media and may write those to
// media titled "m1" only: her change of the note of the link of "theirs"
// is refused, that of "mine" stored.
TEST_P(RemoteItemWriteTest, LinkFieldIsWrittenOnlyThroughAnItemThatSelectsTheLink)
{
    std::shared_ptr<FwSession> pia = userSession("pia");
    const Model &m = model("pia");
    const FwField *own = noteOf(m.folderMedia);
    ASSERT_NE(own, nullptr);
    for (const char *folder : {"theirs", "mine"}) {
        SCOPED_TRACE(folder);
        const bool granted = folder == std::string("mine");
        auto folders = readAs("pia", server->folder, "Signage::Folder{media}");
        auto object = find(folders, m.folder, "name", folder);
        ASSERT_NE(object, nullptr);
        std::shared_ptr<FwAssocObjectV> links = m.mediaOf(object);
        ASSERT_TRUE(links && links->size() == 1u);
        ASSERT_EQ(links->at(0)->valueByTypeId(own->typeId()).toString(), "filed");
        links->at(0)->setValueByTypeId(own->typeId(), IVariantEx(std::string("changed")));
        if (granted) {
            taskOf("pia").saveNode(pia, INode::fromFwNode(folders));
        } else {
            const IException e = thrown([&] { taskOf("pia").saveNode(pia, INode::fromFwNode(folders)); });
            EXPECT_EQ(e.type(), IEX_INTERNAL) << e.formatAll();
            taskOf("pia").rollbackSession(pia);
        }
        EXPECT_EQ(notes(), granted ? "mine: changed|theirs: filed|" : "mine: filed|theirs: filed|");
    }
}

// lena may file media into every folder but set the note of a new link only
// below "theirs": a new media filed into "mine" with a note is refused, one
// without a note is stored.
TEST_P(RemoteItemWriteTest, NewLinkSetsItsFieldsOnlyThroughTheItemThatAttachesIt)
{
    std::shared_ptr<FwSession> lena = userSession("lena");
    const Model &m = model("lena");
    const FwField *own = noteOf(m.folderMedia);
    ASSERT_NE(own, nullptr);
    for (const bool withNote : {true, false}) {
        SCOPED_TRACE(withNote ? "with a note" : "without a note");
        auto folders = readAs("lena", server->folder, "Signage::Folder{media}");
        auto mine = find(folders, m.folder, "name", "mine");
        ASSERT_NE(mine, nullptr);
        auto link = m.mediaOf(mine)->Attach(m.create(m.media, {}), nullptr);
        ASSERT_NE(link, nullptr);
        if (withNote)
            link->setValueByTypeId(own->typeId(), IVariantEx(std::string("planted")));
        if (withNote) {
            const IException e = thrown([&] { taskOf("lena").saveNode(lena, INode::fromFwNode(folders)); });
            EXPECT_EQ(e.type(), IEX_INTERNAL) << e.formatAll();
            taskOf("lena").rollbackSession(lena);
            EXPECT_EQ(stored(), unchanged);
        } else {
            taskOf("lena").saveNode(lena, INode::fromFwNode(folders));
            EXPECT_EQ(stored(), "mine: m1(m1.png) ()|theirs: t1(t1.png)|m1;t1;;");
        }
        EXPECT_EQ(notes(), withNote ? "mine: filed|theirs: filed|" : "mine: filed |theirs: filed|");
    }
}

// A stored link turned to another media (the link core attached anew) leaves
// its media and takes the other one: the save needs the rights to detach the
// link as stored and to attach a link below its folder. rita only reads the
// folders, their media and every media; dina reads as much and may detach
// but not attach; vera may attach below every folder but detach nothing;
// otto may do both below "mine". Only otto's save is stored.
TEST_P(RemoteItemWriteTest, LinkTurnedToAnotherMediaNeedsTheRightsToDetachAndAttach)
{
    addUsers({"rita", "dina"}, -50);
    grant("rita", {{"Signage::Folder{media}", INP_NONE, IFP_READ}, {"Signage::Media", INP_NONE, IFP_READ}});
    grant("dina", {{"Signage::Folder{media}", INP_DETACH, IFP_READ}, {"Signage::Media", INP_NONE, IFP_READ}});
    // A link lies within the validity of the objects it links: each media
    // it is turned to is valid from before the link.
    const IDateTime longAgo = IDateTime::fromMsec(946684800000); // 2000-01-01
    auto loose = server->create(server->media, {{"title", IVariantEx(std::string("l1"))}});
    loose->setValidFrom(longAgo);
    main->saveNode_i(localTask().get(), local, loose);
    const std::string before = "mine: m1(m1.png)|theirs: t1(t1.png)|m1;t1;l1;";
    ASSERT_EQ(stored(), before);

    struct Case {
        const char *what;
        const char *user;
        const char *title;   // of the media the link is turned to
        bool created;        // a new media of the save, else a stored one the user reads
        const char *after;   // what is stored after the save; null when it is refused
        const char *refusal; // the refusal's arguments: node permission, field permission, path, text
    };
    const char *const detach = "(8, 0, Folder.mediaAssoc, )";
    const char *const attach = "(2, 0, Folder.mediaAssoc, )";
    const Case cases[] = {
        {"rita turns it to l1", "rita", "l1", false, nullptr, detach},
        {"dina turns it to l1", "dina", "l1", false, nullptr, attach},
        {"vera turns it to a new media", "vera", "v1", true, nullptr, detach},
        {"otto turns it to a new media", "otto", "o1", true, "mine: o1()|theirs: t1(t1.png)|m1;t1;l1;o1;", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<FwSession> session = userSession(c.user);
        const Model &m = model(c.user);
        auto folders = readAs(c.user, server->folder, "Signage::Folder{media}");
        auto mine = find(folders, m.folder, "name", "mine");
        ASSERT_NE(mine, nullptr);
        std::shared_ptr<FwAssocObjectV> links = m.mediaOf(mine);
        ASSERT_TRUE(links && links->size() == 1u);
        std::shared_ptr<FwClassObject> target;
        if (c.created) {
            target = m.create(m.media, {{"title", IVariantEx(std::string(c.title))}});
            target->setValidFrom(longAgo);
        } else {
            target = find(readAs(c.user, server->media, "Signage::Media"), m.media, "title", c.title);
            ASSERT_NE(target, nullptr);
        }
        std::shared_ptr<FwAssocObject> link = links->at(0);
        link->Attach(target, link->objCore());
        ASSERT_TRUE(link->objCore()->builtInFieldsUpdated());
        if (c.after) {
            taskOf(c.user).saveNode(session, INode::fromFwNode(folders));
            EXPECT_EQ(stored(), c.after);
            continue;
        }
        const IException e = thrown([&] { taskOf(c.user).saveNode(session, INode::fromFwNode(folders)); });
        EXPECT_NE(e.formatAll().find(c.refusal), std::string::npos) << e.formatAll();
        taskOf(c.user).rollbackSession(session);
        EXPECT_EQ(stored(), before);
    }
}

// cora may read the poster of m1 only. A new media copying a poster by
// naming its object gets one answer for every refusal, whether the source
// is hers to read or not, its file exists or not, or the object exists at
// all; nothing is stored. Her copy of m1's poster is stored with its content.
TEST_P(RemoteItemWriteTest, RefusedFileCopiesAllReadTheSame)
{
    std::shared_ptr<FwSession> cora = userSession("cora");
    const Model &m = model("cora");
    auto media = readAs("cora", server->media, "Signage::Media");
    ASSERT_EQ(media->size(), 1u);
    auto own = std::dynamic_pointer_cast<FwFileInfo>(
        media->at(0)->valueByTypeId(Model::field(m.media, "poster")->typeId()).toFileInfo());
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->fileName(), "m1.png");

    // A new media titled "m1" whose poster copies the file `name` of the
    // object `source`.
    auto copying = [&](const std::string &name, int64_t source) {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFileName(name);
        poster->setSignature(own->signature());
        poster->setFileSize(own->fileSize());
        auto object = m.create(m.media, {{"title", IVariantEx(std::string("m1"))},
                                          {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
        poster->setAction('N');
        poster->setObjCoreId(source);
        return object;
    };
    struct Refusal {
        const char *what;
        const char *name;
        const char *source; // a name of `ids`, or "none" for an id without object
    };
    const Refusal refusals[] = {
        {"their poster by its name", "t1.png", "t1"},
        {"their poster by a guess", "guess.png", "t1"},
        {"a folder's file", "t1.png", "theirs"},
        {"an id without object", "t1.png", "none"},
        {"her own poster by a wrong name", "guess.png", "m1"},
    };
    std::string first; // the first answer, the copy's name taken out
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        const int64_t source = r.source == std::string("none") ? 987654321 : ids.at(r.source);
        auto object = copying(r.name, source);
        const IException e = thrown([&] { taskOf("cora").saveNode(cora, INode::fromFwNode(object)); });
        taskOf("cora").rollbackSession(cora);
        std::string answer = e.formatAll();
        EXPECT_NE(answer.find(std::string("No stored file to copy: ") + r.name), std::string::npos) << answer;
        for (size_t at = answer.find(r.name); at != std::string::npos; at = answer.find(r.name))
            answer.replace(at, std::string(r.name).size(), "<name>");
        if (first.empty())
            first = answer;
        EXPECT_EQ(answer, first);
        EXPECT_EQ(stored(), unchanged);
    }

    taskOf("cora").saveNode(cora, INode::fromFwNode(copying("m1.png", ids.at("m1"))));
    EXPECT_EQ(stored(), "mine: m1(m1.png)|theirs: t1(t1.png)|m1;t1;m1;");
    // The copy's own file, as the administrator fetches it.
    auto all = client->collection(client->media);
    task.readNode(remote, INode::fromFwNode(all), client->scope("Signage::Media"));
    ASSERT_EQ(all->size(), 3u);
    auto wanted = std::dynamic_pointer_cast<FwFileInfo>(
        all->at(2)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(wanted->fileName(), "m1.png");
    EXPECT_EQ(wanted->objCoreId(), all->at(2)->id());
    task.transferFile(remote, wanted, std::string(), /*toMemory=*/true);
    ASSERT_NE(wanted->memCache(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(wanted->memCache()->data()), wanted->memCache()->size()),
              "poster of m1");
}

// A link is locked as an object is: only by a user whose item selects it as
// stored, and for a write lock through an item that also lets him write one
// of its fields or detach it. pia reads both links and writes the one to
// m1; cora reaches no link; lena writes and detaches every link. A refusal
// reads as for an id that names nothing.
TEST_P(RemoteItemWriteTest, LinksAreLockedOnlyThroughAnItemThatSelectsThem)
{
    std::map<std::string, int64_t> links; // by folder name, as the administrator reads them
    auto folders = server->collection(server->folder);
    main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media}"));
    for (uint64_t i = 0; i < folders->size(); ++i)
        links[server->text(folders->at(i), server->folder, "name")] = server->mediaOf(folders->at(i))->at(0)->id();
    ASSERT_EQ(links.size(), 2u);

    struct Case {
        const char *user;
        const char *folder; // whose link is locked
        ILockType type;
        bool granted;
    };
    const Case cases[] = {
        {"pia", "theirs", LockRead, true},  {"pia", "theirs", LockWrite, false}, {"pia", "mine", LockWrite, true},
        {"cora", "mine", LockRead, false},  {"cora", "mine", LockWrite, false},  {"lena", "theirs", LockWrite, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.type == LockWrite ? " write-locks " : " read-locks ") + c.folder);
        std::shared_ptr<FwSession> session = userSession(c.user);
        const int64_t id = links.at(c.folder);
        if (c.granted) {
            EXPECT_TRUE(taskOf(c.user).lockObject(session, id, c.type));
            EXPECT_TRUE(taskOf(c.user).unlockObject(session, id));
        } else {
            const IException e = thrown([&] { taskOf(c.user).lockObject(session, id, c.type); });
            EXPECT_EQ(e.message(), "No permission to lock object: " + std::to_string(id)) << e.formatAll();
        }
    }
}

// The administrator, too, locks only what is stored: an id that names no
// object is refused as for any other user, and stays free.
TEST_P(RemoteItemWriteTest, AdministratorLocksOnlyStoredObjects)
{
    const IException e = thrown([&] { task.lockObject(remote, 987654321, LockWrite); });
    EXPECT_EQ(e.message(), "No permission to lock object: 987654321") << e.formatAll();
    EXPECT_FALSE(task.unlockObject(remote, 987654321));
    EXPECT_TRUE(task.lockObject(remote, ids.at("t1"), LockWrite));
    EXPECT_TRUE(task.unlockObject(remote, ids.at("t1")));
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteItemWriteTest, servicefixture::serviceBackends(), backendName);
