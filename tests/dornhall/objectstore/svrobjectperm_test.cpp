// Who may read, save and delete what, over every kind of root node: the
// permissions of a call are the session user's own and group permission
// scope items, computed by the server for class objects, class collections,
// association objects and association collections alike, whatever items the
// graph a client sends carries. Each case compares the stored rows after
// the call.
//
// Stored: folder 1 "one", media 3 "clip" in it (link 11), all owned by vic
// (14), whose permission scope grants every right on folders and their media.
// Users: admin (1); carol (11), whose own scope lets her change folders and
// their media's titles and delete both; gus (13), who has the same rights
// through his group "editors" (21); nopass (12) without any scope. The
// group-owner test adds ida (15), in no group, and hal (16), in "crew" (23).
#include "support/objectstorefixture.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"

#include <functional>

using namespace objectstorefixture;
using vktest::thrown;

namespace {

enum class Root { ClassObject, ClassCollection, AssocObject, AssocCollection };
enum class Call { Read, Save, Delete };

char nodeTypeOf(Root root)
{
    switch (root) {
    case Root::ClassObject:
        return FW_NODE_CLASSOBJECT;
    case Root::ClassCollection:
        return FW_NODE_CLASSOBJECTV;
    case Root::AssocObject:
        return FW_NODE_ASSOCOBJECT;
    default:
        return FW_NODE_ASSOCOBJECTV;
    }
}

const char *rootName(Root root)
{
    switch (root) {
    case Root::ClassObject:
        return "class object";
    case Root::ClassCollection:
        return "class collection";
    case Root::AssocObject:
        return "association object";
    default:
        return "association collection";
    }
}

class ObjectPermissionTest : public ObjectStoreTest {
protected:
    void SetUp() override
    {
        ObjectStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FwRoleContext *roles = ctx->fwRoleContext();
        roles->addUser(new FwUser(ctx.get(), 13, "gus", "", "", false));
        roles->addUser(new FwUser(ctx.get(), 14, "vic", "", "", false));
        auto *editors = new FwGroup(ctx.get(), 21, "editors", roles->rootGroup(), false);
        new FwGroupUser(ctx.get(), 22, "", editors, user(13), false);

        // carol and the group: folders with every right and field, their
        // media with title read and write, delete and detach.
        auto editing = [&](int firstId) {
            auto s = scope("Signage::Folder{media}");
            numberItems(*s, firstId);
            FwScopeItem *folders = s->fwRootScopeItem().get();
            folders->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
            folders->fwRootScopeItemAttr()->setFieldPerm(
                "*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
            FwScopeItem *media = folders->subScopeItems()[0].get();
            media->setNodePerm(static_cast<INodePerm>(INP_ATTACH | INP_DELETE | INP_DETACH));
            media->fwRootScopeItemAttr()->setFieldPerm("title", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE));
            media->fwRootScopeItemAttr()->setFieldPerm("duration", IFP_READ);
            auto scopes = std::make_shared<FwScopeV>();
            scopes->addScope(s);
            return scopes;
        };
        user(11)->setPermScopes(editing(100));
        editors->setPermScopes(editing(200));
        // vic: every right on every field.
        auto all = scope("Signage::Folder{media}");
        numberItems(*all, 300);
        for (FwScopeItem *item : {all->fwRootScopeItem().get(), all->fwRootScopeItem()->subScopeItems()[0].get()}) {
            item->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
            item->fwRootScopeItemAttr()->setFieldPerm("*",
                                                      static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
        }
        vicFolders = all->fwRootScopeItem().get();
        vicMedia = all->fwRootScopeItem()->subScopeItems()[0].get();
        auto vicScopes = std::make_shared<FwScopeV>();
        vicScopes->addScope(all);
        user(14)->setPermScopes(vicScopes);

        storeObject(1, clazz("Folder"), 14, {{"name", "'one'"}});
        storeObject(3, clazz("Media"), 14, {{"title", "'clip'"}, {"duration", "5"}});
        storeObject(11, association("FolderMedia"), 14, {}, 1, 3);
    }

    void TearDown() override
    {
        keep.reset(); // the graph goes before the schema it refers to
        ObjectStoreTest::TearDown();
    }

    /// Gives the items of `s` the ids `firstId`, `firstId` + 1, ... in tree
    /// order, so that they can be told apart.
    static void numberItems(FwScope &s, int firstId)
    {
        std::vector<FwScopeItem *> stack{s.fwRootScopeItem().get()};
        int id = firstId;
        while (!stack.empty()) {
            FwScopeItem *item = stack.back();
            stack.pop_back();
            item->setId(id++);
            for (const auto &sub : item->subScopeItems())
                stack.push_back(sub.get());
        }
    }

    /// Every node below `node` carries vic's items, as a client that names
    /// another user's permission scope item ids would send them.
    void claimVictimsItems(const std::shared_ptr<FwNode> &node)
    {
        int claimed = 0;
        node->nodeIterator([&](FwNode *n) {
            const bool folder = n->typeEx() == clazz("Folder");
            n->permScopeItems() = {folder ? static_cast<IScopeItem *>(vicFolders) : vicMedia};
            ++claimed;
        });
        EXPECT_GT(claimed, 0);
        EXPECT_EQ(node->permScopeItems().size(), 1u) << "the root carries a foreign item";
    }

    /// Folder 1 with its media as the administrator reads it.
    std::shared_ptr<FwClassObjectV> readFolders()
    {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        engine(1, IDateTime::now())->readNode(folders, scope("Signage::Folder{media}"));
        EXPECT_EQ(folders->size(), 1u);
        return folders;
    }
    /// The media links of `folder`.
    std::shared_ptr<FwAssocObjectV> mediaLinks(const std::shared_ptr<FwClassObject> &folder)
    {
        return std::static_pointer_cast<FwAssocObjectV>(
            folder->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0));
    }
    /// The graph of `root`'s kind standing for what is stored, as read.
    std::shared_ptr<FwNode> storedRoot(Root root)
    {
        auto folders = readFolders();
        keep = folders;
        switch (root) {
        case Root::ClassObject:
            return folders->at(0);
        case Root::ClassCollection:
            return folders;
        case Root::AssocObject:
            return mediaLinks(folders->at(0))->at(0);
        default:
            return mediaLinks(folders->at(0));
        }
    }
    /// An empty node of `root`'s kind to read into: for the association
    /// kinds, below the stored folder 1.
    std::shared_ptr<FwNode> emptyRoot(Root root)
    {
        if (root == Root::ClassObject)
            return FwClassObject::Create(ctx, clazz("Folder"));
        if (root == Root::ClassCollection)
            return FwClassObjectV::Create(ctx, clazz("Folder"));
        auto folder = FwClassObject::CreateRef(ctx, clazz("Folder"));
        folder->setObjCore(FwObjCore::makeShared(1, clazz("Folder")));
        keep = folder;
        auto links = mediaLinks(folder);
        links->setParentId(1);
        if (root == Root::AssocCollection)
            return links;
        auto link = FwAssocObject::makeShared(ctx.get(), association("FolderMedia"), 1);
        link->setParentId(1);
        link->setParentObjCore(folder->objCore());
        return link;
    }
    /// The scope of a read or delete of `root`'s kind: folders with their
    /// media, or for the association kinds the media of a folder through an
    /// item of type `linkItem` (SIT_ASSOCOBJECT: the links, with an end-class
    /// item for their media).
    std::shared_ptr<FwScope> scopeOf(Root root, T_SCOPEITEM_TYPE linkItem = SIT_ASSOCEND)
    {
        if (root == Root::ClassObject || root == Root::ClassCollection)
            return scope("Signage::Folder{media}");
        auto s = std::make_shared<FwScope>(0, "media links", clazz("Media"), 'F');
        auto links = std::make_shared<FwScopeItem>(0, linkItem, association("FolderMedia"), 1, s.get());
        s->setRootScopeItem(links);
        if (linkItem == SIT_ASSOCOBJECT)
            links->insert(0, std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, clazz("Media"), 1, s.get()));
        return s;
    }

    /// Stored objects, folder names and media titles, each as "id value|".
    std::string storedRows()
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        auto list = [&](const std::string &select) {
            std::string id, value;
            int16_t valueNull = 0;
            DbStmtPtr stmt(db->createStmt(select.c_str()));
            stmt->defineColumn(&id, IV_STRING, 0, 1, nullptr);
            stmt->defineColumn(&value, IV_STRING, 0, 2, &valueNull);
            stmt->execute();
            std::string out;
            while (stmt->fetch())
                out += id + " " + (valueNull == -1 ? std::string("NULL") : value) + "|";
            return out;
        };
        auto column = [&](const char *type, const char *name) {
            return "SELECT ID, " + dbColumnName(field(clazz(type), name)->id()) + " FROM " +
                   dbObjectName(clazz(type)->id(), "VI_OBJECT") + " ORDER BY ID";
        };
        return list("SELECT ID, USER_OWNER_ID FROM TB_OBJECT_1 ORDER BY ID") + " folders " +
               list(column("Folder", "name")) + " media " + list(column("Media", "title"));
    }

    FwScopeItem *vicFolders = nullptr; ///< vic's root item
    FwScopeItem *vicMedia = nullptr;   ///< vic's item of the folders' media
    std::shared_ptr<FwNode> keep;      ///< keeps the graph of the last root alive
};

} // namespace

TEST_P(ObjectPermissionTest, EveryRootKindTakesTheSessionUsersItemsOnly)
{
    const std::string stored = "1 14|3 14|11 14| folders 1 one| media 3 clip|";
    const std::string none = " folders  media ";
    struct User {
        const char *name;
        int id;
        bool granted; // holds the rights to read, change and delete
    };
    const User users[] = {{"administrator", 1, true}, {"own scope", 11, true}, {"group scope", 13, true},
                          {"no scope", 12, false}};
    for (Root root : {Root::ClassObject, Root::ClassCollection, Root::AssocObject, Root::AssocCollection}) {
        const bool classRoot = root == Root::ClassObject || root == Root::ClassCollection;
        // A save renames the folder through a class root, the media through
        // an association root.
        const std::string saved = classRoot ? "1 14|3 14|11 14| folders 1 renamed| media 3 clip|"
                                            : "1 14|3 14|11 14| folders 1 one| media 3 renamed|";
        // A delete through a class root takes the folder with its media; one
        // through an association root the media with its link.
        const std::string deleted = classRoot ? "" : "1 14| folders 1 one| media ";
        for (Call call : {Call::Read, Call::Save, Call::Delete}) {
            for (const User &u : users) {
                const char *callName = call == Call::Read ? "read" : call == Call::Save ? "save" : "delete";
                SCOPED_TRACE(std::string(rootName(root)) + ", " + callName + ", " + u.name);
                // The graph first: the administrator's read takes a
                // connection of its own.
                std::shared_ptr<FwNode> node = call == Call::Read ? emptyRoot(root) : storedRoot(root);
                // The row runs the path of its root kind, with a graph that
                // carries vic's items from its root down. A call that throws
                // where it should not fails its row alone: the rows after it
                // (the association kinds come last) still run.
                ASSERT_EQ(node->nodeType(), nodeTypeOf(root));
                auto e = engine(u.id, IDateTime::now());
                std::string expected = stored;
                if (call == Call::Read) {
                    claimVictimsItems(node);
                    EXPECT_NO_THROW(e->readNode(node, scopeOf(root)));
                    const std::string seen = dump(node);
                    if (u.granted)
                        EXPECT_NE(seen.find("3{duration=5 title=clip}"), std::string::npos) << seen;
                    else
                        EXPECT_EQ(seen.find("clip"), std::string::npos) << seen;
                } else {
                    if (call == Call::Save) {
                        auto link = std::dynamic_pointer_cast<FwAssocObject>(node);
                        if (auto links = std::dynamic_pointer_cast<FwAssocObjectV>(node))
                            link = links->at(0);
                        std::shared_ptr<FwClassObject> object =
                            link ? link->classObject()
                                 : root == Root::ClassObject ? std::static_pointer_cast<FwClassObject>(node)
                                                             : std::static_pointer_cast<FwClassObjectV>(node)->at(0);
                        object->setValueByTypeId(
                            field(object->clazz(), classRoot ? "name" : "title")->typeId(),
                            IVariantEx(std::string("renamed")));
                        claimVictimsItems(node);
                        if (u.granted) {
                            EXPECT_NO_THROW(e->saveNode(node));
                            expected = saved;
                        } else {
                            EXPECT_EQ(thrown([&] { e->saveNode(node); }).type(), IEX_INTERNAL);
                        }
                    } else {
                        claimVictimsItems(node);
                        if (u.granted) {
                            EXPECT_NO_THROW(e->deleteNode(node, scopeOf(root, SIT_ASSOCOBJECT)));
                            expected = deleted.empty() ? none : deleted;
                        } else if (root == Root::ClassObject || root == Root::AssocObject) {
                            // The named object is marked deleted whatever
                            // the read gave: the save refuses it.
                            EXPECT_EQ(thrown([&] { e->deleteNode(node, scopeOf(root, SIT_ASSOCOBJECT)); }).type(),
                                      IEX_INTERNAL);
                        } else {
                            // Only what the read gives is marked deleted in
                            // a collection: nothing.
                            EXPECT_NO_THROW(e->deleteNode(node, scopeOf(root, SIT_ASSOCOBJECT)));
                        }
                    }
                }
                // What the call did is committed, a refused call's work
                // rolled back, as the node calls do.
                if (expected != stored)
                    engineDb->commit();
                else
                    engineDb->rollback();
                e.reset();
                EXPECT_EQ(storedRows(), expected);
                // Back to the stored state for the next case.
                if (storedRows() != stored) {
                    sql("DELETE FROM " + dbObjectName(association("FolderMedia")->id(), "TB_OBJECT"));
                    sql("DELETE FROM TB_OBJECT_3");
                    for (const char *type : {"Media", "Folder"})
                        sql("DELETE FROM " + dbObjectName(clazz(type)->id(), "TB_OBJECT"));
                    sql("DELETE FROM " + dbObjectName(field(clazz("Media"), "duration")->id(), "TB_FIELD"));
                    sql("DELETE FROM TB_OBJECT_2");
                    sql("DELETE FROM TB_OBJECT_1");
                    storeObject(1, clazz("Folder"), 14, {{"name", "'one'"}});
                    storeObject(3, clazz("Media"), 14, {{"title", "'clip'"}, {"duration", "5"}});
                    storeObject(11, association("FolderMedia"), 14, {}, 1, 3);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectPermissionTest, servicefixture::serviceBackends(), backendName);

// A change of the group owner is decided against the stored row, whatever
// "before" value and user owner the client sends, and the user owner stays
// the stored one.
TEST_P(ObjectPermissionTest, GroupOwnerIsCheckedAgainstTheStoredRow)
{
    const char *const groupOwnerText =
        "User writing group owner id must be the owner of the object or belong to a group that owns the object";
    struct Case {
        const char *name;
        int user;
        int userOwnerSent, groupSent, backupSent;
        const char *refusal; // the refusal's text; null when allowed
        const char *rowAfter;
    };
    const Case cases[] = {
        {"a new group owner sent as its own before value", 11, 14, 2, 2, groupOwnerText, "1 14 NULL one|"},
        {"a new group owner with the user owner claimed", 11, 11, 2, 0, groupOwnerText, "1 14 NULL one|"},
        {"a field changed, the group owner as stored", 11, 11, 0, 0, nullptr, "1 14 NULL renamed|"},
        {"a group the user belongs to", 13, 14, 21, 21, nullptr, "1 14 21 renamed|"},
    };
    const std::string row = "SELECT O.ID, O.USER_OWNER_ID, O.GROUP_OWNER_ID, F." +
                            dbColumnName(field(clazz("Folder"), "name")->id()) + " FROM TB_OBJECT_1 O JOIN " +
                            dbObjectName(clazz("Folder")->id(), "VI_OBJECT") + " F ON F.ID = O.ID";
    auto storedRow = [&] {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        std::vector<std::string> values(4);
        std::vector<int16_t> nulls(4);
        DbStmtPtr stmt(db->createStmt(row.c_str()));
        for (int i = 0; i < 4; ++i)
            stmt->defineColumn(&values[i], IV_STRING, 0, i + 1, &nulls[i]);
        stmt->execute();
        std::string out;
        while (stmt->fetch())
            out += values[0] + " " + values[1] + " " + (nulls[2] == -1 ? "NULL" : values[2]) + " " + values[3] + "|";
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql("UPDATE TB_OBJECT_1 SET GROUP_OWNER_ID = NULL WHERE ID = 1");
        sql("UPDATE " + dbObjectName(clazz("Folder")->id(), "TB_OBJECT") + " SET " +
            dbColumnName(field(clazz("Folder"), "name")->id()) + " = 'one'");
        auto folders = readFolders();
        std::shared_ptr<FwObjCore> core = folders->at(0)->objCore();
        core->setUserOwnerId(c.userOwnerSent);
        core->setGroupOwnerId(c.groupSent);
        core->setBackupGroupOwnerId(c.backupSent);
        folders->at(0)->setValueByTypeId(field(clazz("Folder"), "name")->typeId(), IVariantEx(std::string("renamed")));
        auto e = engine(c.user, IDateTime::now());
        if (c.refusal) {
            const IException error = thrown([&] { e->saveNode(folders); });
            ASSERT_NE(error.other(), nullptr);
            ASSERT_EQ(error.other()->args().size(), 4u);
            EXPECT_EQ(error.other()->args()[3].toString(), c.refusal);
            engineDb->rollback();
        } else {
            e->saveNode(folders);
            engineDb->commit();
            EXPECT_EQ(core->userOwnerId(), 14) << "the stored user owner goes back to the client";
        }
        e.reset();
        EXPECT_EQ(storedRow(), c.rowAfter);
    }
}

// An item restricted to the group owner admits the rows owned by one of the
// user's groups: hal, in the group crew, reads and renames crew's folder
// only; ida, in no group, reads none and may rename none (the restriction
// does not fall away for want of a group).
TEST_P(ObjectPermissionTest, GroupOwnerRestrictionAdmitsNoRowForAUserInNoGroup)
{
    FwRoleContext *roles = ctx->fwRoleContext();
    roles->addUser(new FwUser(ctx.get(), 15, "ida", "", "", false));
    roles->addUser(new FwUser(ctx.get(), 16, "hal", "", "", false));
    auto *crew = new FwGroup(ctx.get(), 23, "crew", roles->rootGroup(), false);
    new FwGroupUser(ctx.get(), 24, "", crew, user(16), false);
    for (int id : {15, 16}) {
        auto s = scope("Signage::Folder");
        numberItems(*s, 400 + 10 * id);
        s->fwRootScopeItem()->setRestrictedToGroupOwner(true);
        s->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE));
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(s);
        user(id)->setPermScopes(scopes);
    }
    storeObject(2, clazz("Folder"), 14, {{"name", "'crews'"}}, 0, 0, /*groupOwner=*/23);

    auto namesReadBy = [&](int userId) {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        engine(userId, IDateTime::now())->readNode(folders, scope("Signage::Folder"));
        std::string names;
        for (uint64_t i = 0; i < folders->size(); ++i)
            names += folders->at(i)->valueByTypeId(field(clazz("Folder"), "name")->typeId()).toString() + "|";
        return names;
    };
    EXPECT_EQ(namesReadBy(16), "crews|");
    EXPECT_EQ(namesReadBy(15), "");

    // Each renames both folders as the administrator read them: only hal's
    // change of crew's folder is allowed.
    struct Case {
        int user;
        int64_t folder;
        bool allowed;
    };
    for (const Case &c : {Case{15, 1, false}, Case{15, 2, false}, Case{16, 1, false}, Case{16, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.user) + " renames " + std::to_string(c.folder));
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        engine(1, IDateTime::now())->readNode(folders, scope("Signage::Folder[ID == " + std::to_string(c.folder) + "]"));
        ASSERT_EQ(folders->size(), 1u);
        folders->at(0)->setValueByTypeId(field(clazz("Folder"), "name")->typeId(), IVariantEx(std::string("renamed")));
        auto e = engine(c.user, IDateTime::now());
        if (c.allowed) {
            e->saveNode(folders);
            engineDb->commit();
        } else {
            EXPECT_THROW(e->saveNode(folders), IException);
            engineDb->rollback();
        }
    }
    EXPECT_EQ(namesReadBy(16), "renamed|");
    EXPECT_EQ(namesReadBy(1), "one|renamed|");
}
