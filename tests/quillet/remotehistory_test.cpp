// Field history a peer sends with a save, through the stub against the real
// server on SQLite and PostgreSQL. The history rows of a field are the
// server's: a new object's past values are stored only where the user may
// set the field and they lie before the value the object starts with; the
// history list of a stored object is never written back; the history a save
// hands back goes only to a user who may read it.
//
//   Signage
//     Folder   name                                 <- IClassObject
//     Media    title, poster (file), duration (history)
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*,  rank (history)
//
// Stored: the folder "mine" with the media "m1", whose duration was 5 and
// is 6, linked with the rank 1 that is now 2.
// Users, each with the scopes Signage::Media and Signage::Folder{media},
// making media and filing them, with every field right but:
// hana   only reading duration and rank;
// kai    neither reading nor writing duration and rank;
// ivo    writing duration and rank, without reading their history;
// jon    as ivo, and reading their history.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"

#include <functional>
#include <map>
#include <optional>

using remotefixture::Model;

namespace {

/// One past value as a peer sends it: its span in days from now, and the value.
struct Past {
    double fromDays;
    double untilDays;
    int value;
};

class RemoteHistoryTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
        FwSyncEntries entries;
        auto *rank = new FwField(ctx, -40, "rank", IV_INT, 4, /*withHistory=*/true, server->folderMedia, true);
        entries.add(new FwSyncEntry(nullptr, rank, 'N', 1));
        main->saveSchema_i(localTask().get(), local, entries, false);
        ASSERT_NE(rankOf(*server), nullptr);
        addUsers({"hana", "kai", "ivo", "jon"});
        grant("hana", IFP_READ, false);
        grant("kai", IFP_NONE, false);
        grant("ivo", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE), false);
        grant("jon", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE), true);
        storeData();
    }

    static FwField *rankOf(const Model &m)
    {
        for (FwField *f : m.folderMedia->fields())
            if (f->name() == "rank")
                return f;
        return nullptr;
    }

    /// Gives `user` the scopes Signage::Media and Signage::Folder{media}
    /// with every node right and every field right, but `historyPerm` on
    /// duration and rank, whose history the user reads when `readHistory`.
    void grant(const char *user, IFieldPerm historyPerm, bool readHistory)
    {
        const auto rw = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);
        const auto every = static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH);
        auto scopes = std::make_shared<FwScopeV>();
        for (const char *text : {"Signage::Media", "Signage::Folder{media}"}) {
            auto scope = server->scope(text);
            std::vector<FwScopeItem *> items{scope->fwRootScopeItem().get()};
            for (size_t i = 0; i < items.size(); ++i)
                for (const std::shared_ptr<FwScopeItem> &sub : items[i]->subScopeItems())
                    items.push_back(sub.get());
            for (FwScopeItem *item : items) {
                item->setId(nextItemId++);
                item->setNodePerm(every);
                FwScopeItemAttr *attr = item->fwRootScopeItemAttr().get();
                attr->setFieldPerm("*", rw);
                const std::pair<const FwField *, ISchemaType> withHistory[] = {
                    {Model::field(server->media, "duration"), IST_CLASS}, {rankOf(*server), IST_ASSOCIATION}};
                for (const auto &[field, kind] : withHistory) {
                    FwFieldPerm *perm = nullptr;
                    try {
                        perm = attr->getFieldPermByField(field, kind);
                    } catch (const IException &) {
                        continue; // the item's type has no such field
                    }
                    perm->setFieldPerm(historyPerm);
                    perm->setReadHistory(readHistory);
                }
            }
            scopes->addScope(scope);
        }
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName(user)->setPermScopes(scopes);
    }

    /// The folder "mine" with the media "m1" (duration 5, then 6) linked
    /// with the rank 1, then 2, stored by the administrator in-process.
    void storeData()
    {
        auto folders = server->collection(server->folder);
        auto folder = folders->Add(server->create(server->folder, {{"name", IVariantEx(std::string("mine"))}}));
        folder->objCore()->setValidFrom(IDateTime::now().addDays(-10));
        auto media =
            server->create(server->media, {{"title", IVariantEx(std::string("m1"))}, {"duration", IVariantEx(5)}});
        media->objCore()->setValidFrom(IDateTime::now().addDays(-10));
        server->mediaOf(folder)->Attach(media, nullptr);
        auto link = server->mediaOf(folder)->at(0);
        link->objCore()->setValidFrom(IDateTime::now().addDays(-10));
        link->setValueByTypeId(rankOf(*server)->typeId(), IVariantEx(1));
        main->saveNode_i(localTask().get(), local, folders);
        folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, server->scope("Signage::Folder{media}"));
        ASSERT_EQ(folders->size(), 1u);
        link = server->mediaOf(folders->at(0))->at(0);
        link->classObject()->setValueByTypeId(Model::field(server->media, "duration")->typeId(), IVariantEx(6));
        link->setValueByTypeId(rankOf(*server)->typeId(), IVariantEx(2));
        main->saveNode_i(localTask().get(), local, folders);
        ASSERT_EQ(stored(), "m1 6 (5) rank 2 (1)|");
    }

    /// Every media as the administrator reads it in-process with the
    /// history of duration and rank: title, value, (past values newest
    /// first), then the rank of its link to a folder likewise.
    std::string stored(const std::string &only = std::string())
    {
        auto scope = server->scope("Signage::Folder{media}");
        FwScopeItem *sub = scope->fwRootScopeItem()->subScopeItems()[0].get();
        sub->fwRootScopeItemAttr()
            ->getFieldPermByField(Model::field(server->media, "duration"), IST_CLASS)
            ->setReadHistory(true);
        sub->fwRootScopeItemAttr()->getFieldPermByField(rankOf(*server), IST_ASSOCIATION)->setReadHistory(true);
        auto folders = server->collection(server->folder);
        main->readNode_i(localTask().get(), local, folders, scope);
        std::string out;
        auto media = server->collection(server->media);
        auto loose = server->scope("Signage::Media");
        loose->fwRootScopeItem()
            ->fwRootScopeItemAttr()
            ->getFieldPermByField(Model::field(server->media, "duration"), IST_CLASS)
            ->setReadHistory(true);
        main->readNode_i(localTask().get(), local, media, loose);
        for (uint64_t i = 0; i < media->size(); ++i) {
            auto object = media->at(i);
            if (!only.empty() && server->title(object) != only)
                continue;
            out += server->title(object) + " " +
                   valueAndPast(*object->objCore(), Model::field(server->media, "duration"));
            for (uint64_t f = 0; f < folders->size(); ++f) {
                std::shared_ptr<FwAssocObjectV> links = server->mediaOf(folders->at(f));
                for (uint64_t k = 0; links && k < links->size(); ++k)
                    if (links->at(k)->classObject()->id() == object->id())
                        out += " rank " + valueAndPast(*links->at(k)->objCore(), rankOf(*server));
            }
            out += "|";
        }
        return out;
    }
    /// The value of `field` in `core` and, in parentheses, its past values.
    static std::string valueAndPast(const FwObjCore &core, const FwField *field)
    {
        const FwAttribute *attribute = core.attribute(field->positionAll());
        return attribute->value().toString() + " (" + past(attribute->attrHistList()) + ")";
    }
    /// The values of a history list, newest first; "none" without a list.
    static std::string past(const std::shared_ptr<FwAttrHistList> &list)
    {
        if (!list)
            return "none";
        std::string out;
        for (int i = 0; i < list->count(); ++i)
            out += (i ? " " : "") + list->attrHist(i)->dhValue().toString();
        return out;
    }
    /// A history list of `entries`, their spans counted in days from now.
    static std::shared_ptr<FwAttrHistList> pastList(const std::vector<Past> &entries)
    {
        const IDateTime now = IDateTime::now();
        auto at = [&](double days) { return now.addMilliseconds(static_cast<int64_t>(days * 86400000.0)); };
        auto list = std::make_shared<FwAttrHistList>();
        for (const Past &entry : entries)
            list->addDataHist(new FwAttrHist(at(entry.fromDays), at(entry.untilDays), IVariantEx(entry.value)));
        return list;
    }

    /// A session of `user` through the stub on an application of its own;
    /// its task is `taskOf(user)`.
    std::shared_ptr<FwSession> userSession(const std::string &user)
    {
        if (sessions.count(user))
            return sessions[user];
        apps.push_back(application());
        tasks[user] = std::make_unique<IServerTask>();
        appOf[user] = apps.back().get();
        sessions[user] = signIn(*tasks[user], apps.back(), user + "-pw", user);
        return sessions[user];
    }
    IServerTask &taskOf(const std::string &user) { return *tasks.at(user); }
    /// The classes as the context of `user`'s session knows them (the
    /// server's for "admin", the administrator in-process).
    const Model &model(const std::string &user)
    {
        if (user == "admin")
            return *server;
        auto &slot = models[user];
        if (!slot)
            slot = std::make_unique<Model>(userSession(user)->sharedServiceCtx());
        return *slot;
    }
    /// The folders with their media as `user` reads them through the stub
    /// (the administrator in-process),
    /// with the history of duration and rank where `withHistory`.
    std::shared_ptr<FwClassObjectV> foldersOf(const std::string &user, bool withHistory = false)
    {
        const Model &m = model(user);
        auto scope = m.scope("Signage::Folder{media}");
        if (withHistory) {
            FwScopeItemAttr *attr = scope->fwRootScopeItem()->subScopeItems()[0]->fwRootScopeItemAttr().get();
            attr->getFieldPermByField(Model::field(m.media, "duration"), IST_CLASS)->setReadHistory(true);
            attr->getFieldPermByField(rankOf(m), IST_ASSOCIATION)->setReadHistory(true);
        }
        auto folders = m.collection(m.folder);
        if (user == "admin")
            main->readNode_i(localTask().get(), local, folders, scope);
        else
            taskOf(user).readNode(userSession(user), INode::fromFwNode(folders), scope);
        EXPECT_EQ(folders->size(), 1u);
        return folders;
    }
    /// The link of the folder "mine" to "m1" in `folders`, read by `user`.
    std::shared_ptr<FwAssocObject> filed(const std::string &user, const std::shared_ptr<FwClassObjectV> &folders)
    {
        std::shared_ptr<FwAssocObjectV> links = folders->size() ? model(user).mediaOf(folders->at(0)) : nullptr;
        EXPECT_TRUE(links && links->size() == 1u);
        return links && links->size() == 1u ? links->at(0) : nullptr;
    }
    /// Sends `graph` as it is to be saved as `user`, as a peer may send any
    /// graph (the client's own save sends a copy made for it); true when the
    /// server took it, else the session is rolled back and the refusal
    /// checked. The server's answer is merged into `graph`. The
    /// administrator saves in-process.
    bool save(const std::string &user, const std::shared_ptr<FwNode> &graph)
    {
        if (user == "admin") {
            main->saveNode_i(localTask().get(), local, graph);
            return true;
        }
        std::shared_ptr<FwSession> session = userSession(user);
        IServerTask &t = taskOf(user);
        t.p()->setApplication(appOf.at(user));
        t.p()->setServiceCtx(session->sharedServiceCtx().get());
        try {
            stub->saveNode_i(&t, session, graph);
            return true;
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL) << e.formatAll();
            taskOf(user).rollbackSession(session);
            return false;
        }
    }

    int nextItemId = 1101;
    std::vector<std::shared_ptr<FwApplication>> apps;
    std::map<std::string, FwApplication *> appOf;
    std::map<std::string, std::unique_ptr<IServerTask>> tasks;
    std::map<std::string, std::shared_ptr<FwSession>> sessions;
    std::map<std::string, std::unique_ptr<Model>> models;
};

} // namespace

// A new media filed into "mine" whose duration or link rank comes with past
// values. They are stored only for a user who may set that field on a new
// object, and only as past values: each ends before the value the object
// starts with (from now on) and none overlaps another. The administrator's
// are stored as sent.
TEST_P(RemoteHistoryTest, NewObjectTakesPastValuesOnlyWhereTheUserMaySetTheField)
{
    struct Case {
        const char *what;
        const char *user;
        bool onLink;                // the past values are the link's rank, else the media's duration
        std::optional<int> current; // the value sent with them
        std::vector<Past> entries;
        const char *after; // what is stored for the new media after its title; null when refused
    };
    const std::vector<Past> lastWeek{{-7, -6, 3}};
    const Case cases[] = {
        {"the administrator's duration in the future", "admin", false, 4, {{1, 2, 3}}, " 4 (3) rank  ()|"},
        {"hana's duration she may only read", "hana", false, std::nullopt, lastWeek, nullptr},
        {"kai's duration he may not read", "kai", false, std::nullopt, lastWeek, nullptr},
        {"hana's rank she may only read", "hana", true, std::nullopt, lastWeek, nullptr},
        {"kai's rank he may not read", "kai", true, std::nullopt, lastWeek, nullptr},
        {"ivo's duration in the past", "ivo", false, 4, {{-7, -6, 3}, {-5, -4, 2}}, " 4 (2 3) rank  ()|"},
        {"ivo's rank in the past", "ivo", true, 4, {{-7, -6, 3}}, "  () rank 4 (3)|"},
        {"ivo's duration in the future", "ivo", false, 4, {{1, 2, 3}}, nullptr},
        {"ivo's duration over the new value", "ivo", false, 4, {{-1, 1, 3}}, nullptr},
        {"ivo's rank over the new value", "ivo", true, 4, {{-1, 1, 3}}, nullptr},
        {"ivo's durations over each other", "ivo", false, 4, {{-7, -5, 3}, {-6, -4, 2}}, nullptr},
        {"ivo's duration ending before it starts", "ivo", false, 4, {{-6, -7, 3}}, nullptr},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string title = "m" + std::to_string(made++ + 2);
        const Model &m = model(c.user);
        auto folders = foldersOf(c.user);
        ASSERT_EQ(folders->size(), 1u);
        auto media = m.create(m.media, {{"title", IVariantEx(title)}});
        const FwField *field = c.onLink ? rankOf(m) : Model::field(m.media, "duration");
        std::shared_ptr<FwAssocObject> link = m.mediaOf(folders->at(0))->Attach(media, nullptr);
        ASSERT_NE(link, nullptr);
        FwObjCore &core = c.onLink ? *link->objCore() : *media->objCore();
        if (c.current)
            core.attribute(field->positionAll())->setValue(IVariantEx(*c.current));
        core.attribute(field->positionAll())->setAttrHistList(pastList(c.entries));
        const bool granted = save(c.user, folders);
        EXPECT_EQ(granted, c.after != nullptr);
        EXPECT_EQ(stored(title), c.after ? title + c.after : std::string());
    }
}

// Past values of the stored m1 or its link changed by the peer: entries
// added, changed or removed in a history list, with or without a new value.
// The server keeps the history rows as its own saves made them; a new value
// ends the stored one and starts from now on. The history a save hands back
// (to a list sent with a changed field, as the client's windows send an
// empty one) reaches only a user who may read it.
TEST_P(RemoteHistoryTest, StoredHistoryIsNotTakenFromThePeerAndGoesBackOnlyToWhoMayReadIt)
{
    struct Case {
        const char *what;
        const char *user;
        bool onLink;                // the link's rank, else the media's duration
        std::optional<int> current; // a new value sent with the list
        std::function<void(FwAttrHistList &)> edit;
        bool granted;
        const char *after;  // what is stored after it
        const char *answer; // the past values in the user's graph after the save ("none": no list)
    };
    auto add = [](FwAttrHistList &list) {
        list.addDataHist(new FwAttrHist(IDateTime::now().addDays(-30), IDateTime::now().addDays(-20), IVariantEx(99)));
    };
    auto change = [](FwAttrHistList &list) {
        if (list.count() > 0)
            static_cast<FwAttrHist &>(*list.attrHist(0)).setDhValue(IVariantEx(99));
    };
    auto clear = [](FwAttrHistList &list) { list.clear(); };
    const char *const unchanged = "m1 6 (5) rank 2 (1)|";
    const Case cases[] = {
        {"ivo adds a past duration", "ivo", false, std::nullopt, add, true, unchanged, "99"},
        {"hana adds a past duration she may only read", "hana", false, std::nullopt, add, true, unchanged, "99"},
        {"kai adds a past duration he may not read", "kai", false, std::nullopt, add, true, unchanged, "99"},
        {"ivo adds a past rank", "ivo", true, std::nullopt, add, true, unchanged, "99"},
        {"jon changes the past duration he reads", "jon", false, std::nullopt, change, true, unchanged, "99"},
        {"jon removes the past ranks he reads", "jon", true, std::nullopt, clear, true, unchanged, ""},
        {"hana adds a past duration to a new one", "hana", false, 7, add, false, unchanged, nullptr},
        {"ivo adds a past duration to a new one", "ivo", false, 7, add, true, "m1 7 (6 5) rank 2 (1)|", "none"},
        {"ivo sends a new rank for its history", "ivo", true, 3, clear, true, "m1 7 (6 5) rank 3 (2 1)|", "none"},
        {"jon sends a new duration for its history", "jon", false, 8, clear, true, "m1 8 (7 6 5) rank 3 (2 1)|",
         "7 6 5"},
        {"jon changes the past rank he reads with a new one", "jon", true, 4, change, true,
         "m1 8 (7 6 5) rank 4 (3 2 1)|", "3 2 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Model &m = model(c.user);
        const bool readsHistory = c.user == std::string("jon");
        auto folders = foldersOf(c.user, readsHistory);
        std::shared_ptr<FwAssocObject> link = filed(c.user, folders);
        ASSERT_NE(link, nullptr);
        FwObjCore &core = c.onLink ? *link->objCore() : *link->classObject()->objCore();
        const FwField *field = c.onLink ? rankOf(m) : Model::field(m.media, "duration");
        FwAttribute *attribute = core.attribute(field->positionAll());
        ASSERT_EQ(attribute->attrHistList() != nullptr, readsHistory);
        if (!attribute->attrHistList())
            attribute->setAttrHistList(std::make_shared<FwAttrHistList>());
        c.edit(*attribute->attrHistList());
        if (c.current)
            attribute->setValue(IVariantEx(*c.current));
        EXPECT_EQ(save(c.user, folders), c.granted);
        EXPECT_EQ(stored(), c.after);
        if (!c.answer)
            continue;
        // The graph sent holds the server's answer now.
        link = filed(c.user, folders);
        ASSERT_NE(link, nullptr);
        const FwObjCore &answered = c.onLink ? *link->objCore() : *link->classObject()->objCore();
        EXPECT_EQ(past(answered.attribute(field->positionAll())->attrHistList()), c.answer);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteHistoryTest, servicefixture::serviceBackends(), backendName);
