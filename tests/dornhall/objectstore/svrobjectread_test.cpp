// Reading node graphs end to end on SQLite and PostgreSQL: objects stored
// with plain SQL in the signage schema of the object store fixture, read
// through the engine as administrator and as users with and without
// permission scopes, and compared whole.
#include "support/objectstorefixture.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"
#include "dornhall/objectstore/svrstmtobject.h"
#include "dornhall/objectstore/svrstmtobjectpaths.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/scope/fwfieldperm.h"

#include <set>

using namespace objectstorefixture;
using vktest::thrown;

namespace {

// 2021-06-01 and 2024-06-01, midnight UTC.
const IDateTime in2021 = IDateTime::fromMsec(1622505600000);
const IDateTime in2024 = IDateTime::fromMsec(1717200000000);

class ObjectReadTest : public ObjectStoreTest {
protected:
    /// Folders 1 ("root") and 2 ("sub", a child of 1), media 3 ("clip",
    /// duration 5) in both folders, video 4 ("intro", codec h264) in
    /// folder 1, and playlist 5 ("morning") holding media 3 at position 2.
    void storeLibrary()
    {
        FwClass *folder = clazz("Folder");
        storeObject(1, folder, 1, {{"name", "'root'"}});
        storeObject(2, folder, 11, {{"name", "'sub'"}});
        storeObject(3, clazz("Media"), 11, {{"title", "'clip'"}, {"duration", "5"}});
        storeObject(4, clazz("Video"), 1, {{"title", "'intro'"}, {"codec", "'h264'"}, {"duration", "9"}});
        storeObject(5, clazz("Playlist"), 1, {{"name", "'morning'"}});
        storeObject(10, association("FolderTree"), 1, {}, 1, 2);
        storeObject(11, association("FolderMedia"), 1, {}, 1, 3);
        storeObject(12, association("FolderMedia"), 1, {}, 1, 4);
        storeObject(13, association("FolderMedia"), 1, {}, 2, 3);
        storeObject(14, association("PlaylistMedia"), 1, {{"position", "2"}}, 5, 3);
    }

    /// Reads `scopeText` into a new collection of `className` as `userId`.
    std::shared_ptr<FwClassObjectV> read(int userId, const std::string &className, const std::string &scopeText,
                                         const IDateTime &validityPoint = IDateTime::fromMsec(0))
    {
        auto folders = FwClassObjectV::Create(ctx, clazz(className));
        engine(userId, validityPoint)->readNode(folders, scope(scopeText));
        return folders;
    }
};

} // namespace

TEST_P(ObjectReadTest, AdministratorReadsTheWholeGraph)
{
    storeLibrary();
    auto folders = read(1, "Folder", "Signage::Folder{media, children*}");
    EXPECT_EQ(dump(folders),
              "[1{name=root} children=[<10>2{name=sub} media=[<13>3{duration=5 title=clip}]]"
              " media=[<11>3{duration=5 title=clip}, <12>4{duration=9 title=intro codec=h264}],"
              " 2{name=sub} media=[<13>3{duration=5 title=clip}]]");

    // One core per object: media 3 below both folders, folder 2 at the root
    // and below folder 1.
    std::set<const FwObjCore *> cores;
    folders->nodeIterator([&](FwNode *n) {
        if (n->nodeType() == FW_NODE_CLASSOBJECT)
            if (auto core = static_cast<FwClassObject *>(n)->activeObjCore())
                cores.insert(core.get());
    });
    EXPECT_EQ(cores.size(), 4u);
}

TEST_P(ObjectReadTest, IteratingOverACycleEnds)
{
    storeLibrary();
    storeObject(15, association("FolderTree"), 1, {}, 2, 1); // folder 1 is also a child of 2
    auto folders = read(1, "Folder", "Signage::Folder[name == \"root\"]{children*}");
    EXPECT_EQ(dump(folders), "[1{name=root} children=[<10>2{name=sub} children=[<15>^1]]]");
}

TEST_P(ObjectReadTest, ValuesAndHistoryFollowTheValidityPoint)
{
    storeObject(3, clazz("Media"), 1, {{"title", "'clip'"}, {"duration", "5"}});
    storeObject(4, clazz("Folder"), 1, {{"name", "'other type'"}});
    const std::string table = dbObjectName(field(clazz("Media"), "duration")->id(), "TB_FIELD");
    sql("UPDATE " + table + " SET VALID_UNTIL = '2022-12-31 23:59:59.999' WHERE ID = 3");
    sql("INSERT INTO " + table + " VALUES (7, '2023-01-01 00:00:00.000', '" + validUntilText + "', 3)");

    struct Case {
        const char *name;
        IDateTime point;
        const char *expected;
    };
    const Case cases[] = {
        {"before the change", in2021, "[3{duration=5 title=clip}]"},
        {"after the change", in2024, "[3{duration=7 title=clip}]"},
        {"without a point: the value at the end of the validity", IDateTime::fromMsec(0),
         "[3{duration=7 title=clip}]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(read(1, "Media", "Signage::Media", c.point)), c.expected);
    }
}

// A scope that lets the history of a field be read gives the attribute the
// rows that ended before the validity point, newest first; without a point,
// those that ended before the value at the end of the object's validity.
TEST_P(ObjectReadTest, HistoryIsReadWhereTheScopeAllowsIt)
{
    FwClass *media = clazz("Media");
    storeObject(3, media, 1, {{"title", "'clip'"}, {"duration", "5"}});
    const std::string table = dbObjectName(field(media, "duration")->id(), "TB_FIELD");
    sql("UPDATE " + table + " SET VALID_UNTIL = '2020-12-31 23:59:59.999' WHERE ID = 3");
    sql("INSERT INTO " + table + " VALUES (6, '2021-01-01 00:00:00.000', '2022-12-31 23:59:59.999', 3)");
    sql("INSERT INTO " + table + " VALUES (7, '2023-01-01 00:00:00.000', '" + validUntilText + "', 3)");
    const int position = field(media, "duration")->positionAll();

    auto history = [&](bool allowed, const IDateTime &point) {
        auto withHistory = scope("Signage::Media");
        withHistory->fwRootScopeItem()->fwRootScopeItemAttr()->getFieldPermByField(field(media, "duration"), IST_CLASS)->setReadHistory(
            allowed);
        auto node = FwClassObjectV::Create(ctx, media);
        engine(1, point)->readNode(node, withHistory);
        std::shared_ptr<FwAttrHistList> list = node->at(0)->objCore()->attribute(position)->attrHistList();
        if (!list)
            return std::string("none");
        std::string out;
        for (int i = 0; i < list->count(); ++i)
            out += list->attrHist(i)->dhValue().toString() + "@" + list->attrHist(i)->validFrom().toString() + " ";
        return out;
    };
    EXPECT_EQ(history(false, in2024), "none");
    EXPECT_EQ(history(true, in2024), "6@" + IDateTime::fromMsec(1609459200000).toString() + " 5@" +
                                         IDateTime::fromMsec(1577836800000).toString() + " ");
    EXPECT_EQ(history(true, in2021), "5@" + IDateTime::fromMsec(1577836800000).toString() + " ");
    // Without a point the value read is the one at the end of the validity:
    // the rows before it are its history.
    EXPECT_EQ(history(true, IDateTime::fromMsec(0)), "6@" + IDateTime::fromMsec(1609459200000).toString() + " 5@" +
                                                         IDateTime::fromMsec(1577836800000).toString() + " ");
}

// A user who may read a field reads its past values only where a permission
// scope item lets him read its history, whatever his read asks for.
TEST_P(ObjectReadTest, AUsersHistoryIsReadOnlyWhereHisPermissionLetsHim)
{
    storeLibrary();
    FwClass *media = clazz("Media");
    const std::string table = dbObjectName(field(media, "duration")->id(), "TB_FIELD");
    sql("UPDATE " + table + " SET VALID_UNTIL = '2020-12-31 23:59:59.999' WHERE ID = 3");
    sql("INSERT INTO " + table + " VALUES (6, '2021-01-01 00:00:00.000', '" + validUntilText + "', 3)");
    const int position = field(media, "duration")->positionAll();
    auto history = [&] {
        auto read = scope("Signage::Folder{media}");
        read->fwRootScopeItem()->subScopeItems()[0]->fwRootScopeItemAttr()->getFieldPermByField(
            field(media, "duration"), IST_CLASS)->setReadHistory(true);
        auto node = FwClassObjectV::Create(ctx, clazz("Folder"));
        engine(11)->readNode(node, read);
        std::string out;
        node->nodeIterator([&](FwNode *n) {
            if (n->nodeType() != FW_NODE_CLASSOBJECT)
                return;
            auto core = static_cast<FwClassObject *>(n)->activeObjCore();
            if (!core || core->id() != 3 || !out.empty())
                return;
            auto list = core->attribute(position)->attrHistList();
            out = list ? std::to_string(list->count()) : std::string("none");
        });
        return out;
    };
    EXPECT_EQ(history(), "none") << "the history of a field carol may only read";
    carolScope->fwRootScopeItem()->subScopeItems()[0]->fwRootScopeItemAttr()->getFieldPermByField(
        field(media, "duration"), IST_CLASS)->setReadHistory(true);
    EXPECT_EQ(history(), "1");
}

TEST_P(ObjectReadTest, UsersSeeOnlyWhatTheirPermissionScopesGrant)
{
    storeLibrary();
    // carol: folders with every field; media with title and duration only
    // (no codec); nothing below the media (no playlist item in her scope).
    auto folders = read(11, "Folder", "Signage::Folder{media{playlists}}");
    EXPECT_EQ(dump(folders),
              "[1{name=root} media=[<11>3{duration=5 title=clip}, <12>4{duration=9 title=intro}],"
              " 2{name=sub} media=[<13>3{duration=5 title=clip}]]");
    // Each object carries the permission scope items that admitted it.
    ASSERT_EQ(folders->size(), 2u);
    EXPECT_EQ(folders->at(0)->permScopeItems().size(), 1u);
    EXPECT_EQ(FwNode::asFwScopeItem(folders->at(0)->permScopeItems()[0]), carolScope->fwRootScopeItem().get());

    // The links carry the permission scope item that admitted them.
    FwScopeItem *mediaItem = carolScope->fwRootScopeItem()->subScopeItems()[0].get();
    auto links = std::static_pointer_cast<FwAssocObjectV>(
        folders->at(0)->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0));
    ASSERT_TRUE(links && links->size() == 2);
    for (uint64_t i = 0; i < links->size(); ++i) {
        ASSERT_EQ(links->at(i)->permScopeItems().size(), 1u);
        EXPECT_EQ(FwNode::asFwScopeItem(links->at(i)->permScopeItems()[0]), mediaItem);
        ASSERT_EQ(links->at(i)->classObject()->permScopeItems().size(), 1u);
        EXPECT_EQ(FwNode::asFwScopeItem(links->at(i)->classObject()->permScopeItems()[0]), mediaItem);
    }

    // nopass has no permission scope: an empty node and no error; so has
    // carol for a class outside her scopes.
    EXPECT_EQ(dump(read(12, "Folder", "Signage::Folder{media}")), "[]");
    EXPECT_EQ(dump(read(11, "Playlist", "Signage::Playlist")), "[]");
}

// An administrator reads every row and field, but the permission scope items
// he holds still go down the graph he reads, as a user's do; without any,
// every list stays empty.
TEST_P(ObjectReadTest, AdministratorsPermissionScopeItemsGoDownTheGraph)
{
    storeLibrary();
    EXPECT_TRUE(read(1, "Folder", "Signage::Folder{media}")->at(0)->permScopeItems().empty());

    user(1)->setPermScopes(user(11)->fwPermScopes());
    auto folders = read(1, "Folder", "Signage::Folder{media}");
    EXPECT_EQ(dump(folders),
              "[1{name=root} media=[<11>3{duration=5 title=clip}, <12>4{duration=9 title=intro codec=h264}],"
              " 2{name=sub} media=[<13>3{duration=5 title=clip}]]");
    FwScopeItem *folderItem = carolScope->fwRootScopeItem().get();
    FwScopeItem *mediaItem = folderItem->subScopeItems()[0].get();
    auto only = [](const FwNode &node, const FwScopeItem *item) {
        return node.permScopeItems().size() == 1 && FwNode::asFwScopeItem(node.permScopeItems()[0]) == item;
    };
    ASSERT_EQ(folders->size(), 2u);
    for (uint64_t f = 0; f < folders->size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(only(*folders->at(f), folderItem));
        auto links = std::static_pointer_cast<FwAssocObjectV>(
            folders->at(f)->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0));
        ASSERT_TRUE(links && links->size() > 0);
        for (uint64_t i = 0; i < links->size(); ++i) {
            EXPECT_TRUE(only(*links->at(i), mediaItem));
            EXPECT_TRUE(only(*links->at(i)->classObject(), mediaItem));
        }
    }
}

TEST_P(ObjectReadTest, OwnerRestrictedPermissionScopesFilterRows)
{
    storeLibrary();
    carolScope->fwRootScopeItem()->setRestrictedToUserOwner(true);
    EXPECT_EQ(dump(read(11, "Folder", "Signage::Folder")), "[2{name=sub}]");
}

// Owners as read: a NULL group owner is 0, also right after a row that had
// one.
TEST_P(ObjectReadTest, OwnersComeFromTheirOwnRow)
{
    storeObject(1, clazz("Folder"), 1, {}, 0, 0, /*groupOwner=*/2);
    storeObject(2, clazz("Folder"), 11, {});
    auto folders = read(1, "Folder", "Signage::Folder");
    ASSERT_EQ(folders->size(), 2u);
    struct Case {
        int userOwner, groupOwner, backupGroupOwner;
    };
    const Case expected[] = {{1, 2, 2}, {11, 0, 0}};
    for (uint64_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::shared_ptr<FwObjCore> core = folders->at(i)->objCore();
        EXPECT_EQ(core->userOwnerId(), expected[i].userOwner);
        EXPECT_EQ(core->groupOwnerId(), expected[i].groupOwner);
        EXPECT_EQ(core->backupGroupOwnerId(), expected[i].backupGroupOwner);
        EXPECT_FALSE(core->builtInFieldsUpdated());
    }
}

TEST_P(ObjectReadTest, AssociationItemsWithoutClassItemReferToTheirEnds)
{
    storeLibrary();
    auto playlists = read(1, "Playlist", "Signage::Playlist{itemsAssoc}");
    EXPECT_EQ(dump(playlists), "[5{name=morning} items=[<14 position=2>null]]");
}

TEST_P(ObjectReadTest, CollectionsReadPageByPage)
{
    for (int64_t id = 1; id <= 5; ++id)
        storeObject(id, clazz("Folder"), 1, {{"name", "'f" + std::to_string(id) + "'"}});
    auto pageScope = scope("Signage::Folder");
    pageScope->fwRootScopeItem()->setReadLimit(2);

    struct Case {
        const char *name;
        uint64_t offset;
        IFetchDirection direction;
        const char *expected;
        uint64_t offsetAfter;
    };
    const Case cases[] = {
        {"first page", 0, IFetchDirection::Forward, "[1{name=f1}, 2{name=f2}]", 2},
        {"next page", 2, IFetchDirection::Forward, "[3{name=f3}, 4{name=f4}]", 4},
        {"last, short page", 4, IFetchDirection::Forward, "[5{name=f5}]", 6},
        {"the page before the current one", 6, IFetchDirection::Backwards, "[3{name=f3}, 4{name=f4}]", 4},
        {"backwards never below the first page", 2, IFetchDirection::Backwards, "[1{name=f1}, 2{name=f2}]", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        folders->setFetchOffset(c.offset);
        folders->setFetchDirection(c.direction);
        engine(1)->readNode(folders, pageScope);
        EXPECT_EQ(dump(folders), c.expected);
        EXPECT_EQ(folders->fetchOffset(), c.offsetAfter);
    }
}

TEST_P(ObjectReadTest, ReadNodesSharesCoresAcrossScopes)
{
    storeLibrary();
    auto scopes = std::make_shared<FwScopeV>();
    scopes->addScope(scope("Signage::Media"));
    scopes->addScope(scope("Signage::Playlist{items}"));
    auto nodes = std::make_shared<FwNodeV>();
    engine(1)->readNodes(nodes, scopes);
    ASSERT_EQ(nodes->size(), 2u);
    // The media scope reads its sub class Video too.
    EXPECT_EQ(dump(nodes->at(0)), "[3{duration=5 title=clip}, 4{duration=9 title=intro codec=h264}]");
    EXPECT_EQ(dump(nodes->at(1)), "[5{name=morning} items=[<14 position=2>3{duration=5 title=clip}]]");
    auto media = std::static_pointer_cast<FwClassObjectV>(nodes->at(0));
    auto playlists = std::static_pointer_cast<FwClassObjectV>(nodes->at(1));
    auto items = std::static_pointer_cast<FwAssocObjectV>(
        playlists->at(0)->subAssocNodeByTypeId(association("PlaylistMedia")->typeId(), 0));
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->at(0)->classObject()->objCore(), media->at(0)->objCore());
}

TEST_P(ObjectReadTest, RefusedInputSurfacesWrapped)
{
    struct Case {
        const char *name;
        const char *nodeClass;
        const char *scopeText;
        const char *cause;
    };
    const Case cases[] = {
        {"scope of another class", "Media", "Signage::Folder",
         "Scope class must be equal to or a sub of the node class. scope class: Folder node class: Media"},
        {"scope of a parent class", "Video", "Signage::Media",
         "Scope class must be equal to or a sub of the node class. scope class: Media node class: Video"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto node = FwClassObjectV::Create(ctx, clazz(c.nodeClass));
        const IException e = thrown([&] { engine(1)->readNode(node, scope(c.scopeText)); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "");
        EXPECT_EQ(e.function(), "SvrObject::readNode");
        ASSERT_NE(e.other(), nullptr);
        EXPECT_EQ(e.other()->message(), c.cause);
    }
    // A sub class scope on a parent class node reads the sub class's objects.
    storeLibrary();
    EXPECT_EQ(dump(read(1, "Media", "Signage::Video")), "[4{duration=9 title=intro codec=h264}]");
}

TEST_P(ObjectReadTest, AssociationNodesNeedTheirOwnAssociationAndEnd)
{
    auto folder = FwClassObject::Create(ctx, clazz("Folder"));
    auto media = folder->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0);
    ASSERT_TRUE(media);
    auto e = engine(1);
    struct Case {
        const char *name;
        std::shared_ptr<FwScopeItem> item;
        const char *message;
    };
    const Case cases[] = {
        {"a class item", std::make_shared<FwScopeItem>(0, SIT_CLASS, clazz("Folder"), -1, nullptr),
         "Scope doesn't represent an association"},
        {"the other end", std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, association("FolderMedia"), 0, nullptr),
         "Scope association and direction must be equal to that of node. scope association : folder"
         " node association: media"},
        {"another association", std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, association("FolderTree"), 1, nullptr),
         "Scope association and direction must be equal to that of node. scope association : children"
         " node association: media"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown([&] { e->checkReadInput(*media, *c.item); }).message(), c.message);
    }
    EXPECT_NO_THROW(e->checkReadInput(
        *media, *std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, association("FolderMedia"), 1, nullptr)));
}

TEST_P(ObjectReadTest, PermissionTestsFollowTheUsersScopes)
{
    FwClass *folder = clazz("Folder");
    FwClass *media = clazz("Media");
    auto e = [&](int userId) { return engine(userId); };
    // initNodePermScopeItems takes the user's items of the node's class or
    // of an ancestor.
    auto folders = FwClassObjectV::Create(ctx, folder);
    auto medias = FwClassObjectV::Create(ctx, media);
    e(11)->initNodePermScopeItems(*folders);
    e(11)->initNodePermScopeItems(*medias);
    ASSERT_EQ(folders->permScopeItems().size(), 1u);
    EXPECT_EQ(FwNode::asFwScopeItem(folders->permScopeItems()[0]), carolScope->fwRootScopeItem().get());
    EXPECT_TRUE(medias->permScopeItems().empty());

    const std::vector<IScopeItem *> folderItems(folders->permScopeItems().begin(), folders->permScopeItems().end());
    const std::vector<IScopeItem *> mediaItems{carolScope->fwRootScopeItem()->subScopeItems()[0].get()};
    struct Case {
        const char *name;
        int user;
        std::vector<IScopeItem *> items;
        FwField *field;
        IFieldPerm perm;
        bool granted;
    };
    const Case cases[] = {
        {"administrator without items", 1, {}, field(clazz("Video"), "codec"), IFP_WRITE, true},
        {"folder field through the folder item", 11, folderItems, field(folder, "name"), IFP_WRITE, true},
        {"media title read", 11, mediaItems, field(media, "title"), IFP_READ, true},
        {"media title write", 11, mediaItems, field(media, "title"), IFP_WRITE, false},
        {"media content not granted", 11, mediaItems, field(media, "content"), IFP_READ, false},
        {"no items", 11, {}, field(folder, "name"), IFP_READ, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e(c.user)->hasFieldPerm(c.perm, c.field, IST_CLASS, c.items), c.granted);
    }
    EXPECT_TRUE(e(1)->hasNodePerm(media, INP_DELETE, {}));
    EXPECT_TRUE(e(11)->hasNodePerm(folder, INP_DELETE, folderItems));
    EXPECT_FALSE(e(11)->hasNodePerm(folder, INP_DELETE, {}));
    EXPECT_FALSE(e(11)->hasNodePerm(media, INP_DELETE, folderItems));
}

// A scope item needs one query per active type of its attribute tree, the
// root type first; the sub types of an inactive type still count.
TEST_P(ObjectReadTest, ScopeItemsReadEveryActiveTypeOfTheirTree)
{
    auto e = engine(1);
    auto typesOf = [&](const std::string &text, bool rootActive) {
        auto s = scope(text);
        s->fwRootScopeItem()->fwRootScopeItemAttr()->setIsActive(rootActive);
        SvrStmtObjectPaths paths(*serviceDb, *e, s->fwRootScopeItem().get());
        std::string out;
        for (SvrStmtObjectPath *path : paths.paths()) {
            out += path->typeEx()->name() + " ";
            EXPECT_EQ(path->scopeItem(), s->fwRootScopeItem().get());
            EXPECT_EQ(path, e->stmtObjectPath(path->typeEx())) << "one path per type and engine";
        }
        return out;
    };
    EXPECT_EQ(typesOf("Signage::Media", true), "Media Video ");
    EXPECT_EQ(typesOf("Signage::Media", false), "Video ");
    EXPECT_EQ(typesOf("Signage::Folder", true), "Folder ");
    // A path's row statements run from IObject down to its type.
    std::string chain;
    for (SvrStmtObject *item : e->stmtObjectPath(clazz("Video"))->items())
        chain += std::to_string(item->typeEx()->id()) + " ";
    EXPECT_EQ(chain, "-1 -2 " + std::to_string(clazz("Media")->id()) + " " + std::to_string(clazz("Video")->id()) + " ");
}

// Reading the links of many parents in one statement gives the graph of
// reading each parent alone: the same objects, links, order, readable
// fields and permission scope items on every node, for batches of every
// size (a batch limit of 1 reads every parent alone).
TEST_P(ObjectReadTest, ParentsReadTogetherGiveTheGraphOfParentsReadAlone)
{
    FwClass *folder = clazz("Folder");
    for (int64_t f = 1; f <= 9; ++f)
        storeObject(f, folder, f % 2 ? 1 : 11, {{"name", "'f" + std::to_string(f) + "'"}});
    for (int64_t m = 20; m < 30; ++m)
        storeObject(m, clazz(m % 3 ? "Media" : "Video"), m % 2 ? 1 : 11,
                    {{"title", "'m" + std::to_string(m) + "'"}, {"duration", std::to_string(30 - m)}});
    int64_t link = 100;
    // A tree of folders (f below f / 2) with a cycle back to folder 1, and
    // media in several folders each (two different media per folder: the
    // store links a pair once).
    for (int64_t f = 2; f <= 9; ++f)
        storeObject(link++, association("FolderTree"), 1, {}, f / 2, f);
    storeObject(link++, association("FolderTree"), 1, {}, 9, 1);
    for (int64_t f = 1; f <= 9; ++f) {
        for (int64_t m : {20 + (f * 3) % 10, 20 + (f * 3 + 5) % 10}) {
            const int owner = link % 2 ? 1 : 11;
            storeObject(link++, association("FolderMedia"), owner, {}, f, m);
        }
    }
    storeObject(40, clazz("Playlist"), 1, {{"name", "'p40'"}});
    storeObject(41, clazz("Playlist"), 1, {{"name", "'p41'"}});
    storeObject(link++, association("PlaylistMedia"), 1, {{"position", "3"}}, 40, 21);
    storeObject(link++, association("PlaylistMedia"), 1, {{"position", "1"}}, 40, 25);
    storeObject(link++, association("PlaylistMedia"), 1, {{"position", "2"}}, 41, 21);

    // Every node in walk order with the permission scope items it carries.
    auto permissions = [](const std::shared_ptr<FwNode> &root) {
        std::string out;
        root->nodeIterator([&](FwNode *n) {
            out += std::to_string(n->nodeType()) + "(";
            for (IScopeItem *entry : n->permScopeItems()) {
                const FwScopeItem *item = FwNode::asFwScopeItem(entry);
                out += item ? item->typeEx()->name() + "/" + std::to_string(item->scopeItemType()) + " " : "? ";
            }
            out += ")";
        });
        return out;
    };
    struct Case {
        const char *name;
        int user;
        const char *className;
        const char *scope;
        IDateTime point = IDateTime::fromMsec(0);
        int endClassLimit = 0; // a page limit on the end-class item below the root's first item
    };
    const Case cases[] = {
        {"administrator, iterating over a cycle", 1, "Folder", "Signage::Folder{media{playlists}, children*}"},
        {"a user who may read some fields", 11, "Folder", "Signage::Folder{media{playlists}, children*}"},
        {"at a validity point", 11, "Folder", "Signage::Folder{media{playlists}, children*}", in2024},
        {"links without class item", 1, "Playlist", "Signage::Playlist{itemsAssoc}"},
        {"one object below two parents of a batch", 1, "Playlist", "Signage::Playlist{items{playlists}}"},
        // The page limit holds per parent: such links are read parent by parent.
        {"a page limit on the end class of an association item", 1, "Folder", "Signage::Folder{mediaAssoc{Media}}",
         IDateTime::fromMsec(0), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto readWith = [&](size_t limit) {
            auto root = FwClassObjectV::Create(ctx, clazz(c.className));
            auto e = engine(c.user, c.point);
            e->setReadBatchLimit(limit);
            std::shared_ptr<FwScope> s = scope(c.scope);
            if (c.endClassLimit)
                s->fwRootScopeItem()->subScopeItems()[0]->subScopeItems()[0]->setReadLimit(c.endClassLimit);
            e->readNode(root, s);
            return dump(root) + "\n" + permissions(root);
        };
        const std::string alone = readWith(1);
        EXPECT_NE(alone.find("="), std::string::npos) << alone;
        for (size_t limit : {2, 3, 500}) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(readWith(limit), alone);
        }
    }
}

TEST(ReadWalkEntryTest, PathsNameTheObjectsFromTheRoot)
{
    schemafixture::SchemaFixture s;
    auto folders = FwClassObjectV::Create(s.ctx, s.folder);
    auto asset = FwClassObject::Create(s.ctx, s.image);
    auto assets = FwAssocObjectV::makeShared(s.ctx.get(), s.folderAsset, 1);
    auto link = FwAssocObject::makeShared(s.ctx.get(), s.folderAsset, 1);
    struct Case {
        const char *name;
        std::string parent;
        std::shared_ptr<FwNode> node;
        const char *path;
    };
    const Case cases[] = {
        {"class collection: its class alone", "x", folders, "Folder"},
        {"class object at the root: its instance class", "", asset, "Image"},
        {"class object below a path", "Folder", asset, "Folder.Image"},
        {"association collection keeps the path", "Folder", assets, "Folder"},
        {"association object: role and Assoc", "Folder", link, "Folder.assetsAssoc"},
        {"association object at the root", "", link, "assetsAssoc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadWalkEntry::pathOf(c.parent, *c.node), c.path);
    }
}

// An administrator's read passes over an item whose association holds no
// link in the store (here the folders' children and the media's playlists)
// once the item has a second entry: the graph is the one each parent read
// alone gives (as a user's read, which reads such items as before, gives
// it), and a later read asks the store again and finds the links stored
// since.
TEST_P(ObjectReadTest, ParentsReadTogetherPassOverItemsWhoseAssociationHoldsNoLink)
{
    FwClass *folder = clazz("Folder");
    int64_t link = 100;
    for (int64_t f = 1; f <= 6; ++f) {
        storeObject(f, folder, f % 2 ? 1 : 11, {{"name", "'f" + std::to_string(f) + "'"}});
        storeObject(10 + f, clazz("Media"), 11, {{"title", "'m" + std::to_string(f) + "'"}, {"duration", "1"}});
    }
    for (int64_t f = 1; f <= 6; ++f) {
        storeObject(link++, association("FolderMedia"), 1, {}, f, 10 + f);
        storeObject(link++, association("FolderMedia"), 11, {}, f, 10 + f % 6 + 1);
    }
    const std::string scopeText = "Signage::Folder{media{playlists}, children*}";
    auto readWith = [&](int user, size_t limit) {
        auto root = FwClassObjectV::Create(ctx, folder);
        auto e = engine(user);
        e->setReadBatchLimit(limit);
        e->readNode(root, scope(scopeText));
        return dump(root);
    };
    for (int user : {1, 11}) {
        SCOPED_TRACE(user);
        const std::string alone = readWith(user, 1);
        EXPECT_NE(alone.find("media=["), std::string::npos) << alone;
        EXPECT_EQ(alone.find("playlists="), std::string::npos) << alone;
        for (size_t limit : {2, 500}) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(readWith(user, limit), alone);
        }
    }

    engineDb.reset(); // its read would hold the database against the change
    storeObject(50, clazz("Playlist"), 1, {{"name", "'p50'"}});
    storeObject(link++, association("PlaylistMedia"), 1, {{"position", "1"}}, 50, 13);
    storeObject(link++, association("FolderTree"), 1, {}, 1, 2);
    const std::string linked = readWith(1, 500);
    EXPECT_NE(linked.find("playlists=[<"), std::string::npos) << linked;
    EXPECT_NE(linked.find("children=[<"), std::string::npos) << linked;
    EXPECT_EQ(linked, readWith(1, 1));
}

// Parents read together run no statement for a type that none of their
// links reaches: the media of the two folders are plain media, so the read
// of videos (one stored, in no folder) is never run; its view and, for the
// backends that read a type's tables, its own column are taken away to show
// it.
TEST_P(ObjectReadTest, ParentsReadTogetherSkipTypesTheirLinksDoNotReach)
{
    FwClass *folder = clazz("Folder");
    storeObject(1, folder, 1, {{"name", "'root'"}});
    storeObject(2, folder, 1, {{"name", "'sub'"}});
    storeObject(3, clazz("Media"), 1, {{"title", "'clip'"}, {"duration", "5"}});
    storeObject(4, clazz("Video"), 1, {{"title", "'intro'"}, {"codec", "'h264'"}, {"duration", "9"}});
    storeObject(7, clazz("Media"), 1, {{"title", "'extra'"}, {"duration", "2"}});
    storeObject(11, association("FolderMedia"), 1, {}, 1, 3);
    storeObject(13, association("FolderMedia"), 1, {}, 2, 3);
    storeObject(15, association("FolderMedia"), 1, {}, 2, 7);
    const std::string expected = "[1{name=root} media=[<11>3{duration=5 title=clip}],"
                                 " 2{name=sub} media=[<13>3{duration=5 title=clip}, <15>7{duration=2 title=extra}]]";
    EXPECT_EQ(dump(read(1, "Folder", "Signage::Folder{media}")), expected);

    engineDb.reset(); // its read would hold the database against the change
    sql("DROP VIEW " + dbObjectName(clazz("Video")->id(), "VI_OBJECT"));
    const IField *codec = clazz("Video")->findFieldByName("codec", true);
    ASSERT_NE(codec, nullptr);
    sql("ALTER TABLE " + dbObjectName(clazz("Video")->id(), "TB_OBJECT") + " RENAME COLUMN " +
        dbColumnName(codec->id()) + " TO GONE");
    EXPECT_EQ(dump(read(1, "Folder", "Signage::Folder{media}")), expected);
}

// A root read on SQLite starts from the type's own table: without table
// statistics SQLite took the table of all objects first and tested the type
// of every row, for a few objects of one type among many of others.
TEST_P(ObjectReadTest, RootReadStartsFromTheTypesOwnTable)
{
    LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
    if (db->dbType != DB_SQLITE)
        GTEST_SKIP() << "the plan of another backend follows its statistics";
    auto folders = scope("Signage::Folder")->fwRootScopeItem();
    auto carolItem = carolScope->fwRootScopeItem();
    struct Case {
        const char *name;
        int userId;
        std::vector<FwScopeItem *> permissions;
    };
    const Case cases[] = {
        {"administrator", 1, {}},
        {"user with a permission scope", 11, {carolItem.get()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvrStmtObjectPath path(DB_SQLITE, IDateTime(), clazz("Folder"));
        path.setUser(user(c.userId));
        path.setScopeItem(folders.get());
        DbStmtPtr stmt(db->createStmt(("EXPLAIN QUERY PLAN " + path.scopeQueryText(c.permissions, 0)).c_str()));
        std::string detail;
        stmt->defineColumn(&detail, IV_STRING, 0, 4, nullptr);
        stmt->execute();
        std::vector<std::string> scans;
        while (stmt->fetch())
            if (detail.rfind("SCAN ", 0) == 0)
                scans.push_back(detail);
        ASSERT_FALSE(scans.empty());
        for (const std::string &scan : scans)
            EXPECT_EQ(scan, "SCAN T_1");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectReadTest, servicefixture::serviceBackends(), backendName);

// Parents read together ask which types their links reach until every type
// with objects of its own has been reached, and run no statement for a type
// without objects of its own: the videos, reached only by the last batch,
// are read there, and with media only as videos the read of plain media is
// never run (its view is dropped to show it).
TEST_P(ObjectReadTest, ParentsReadTogetherReadTypesFirstReachedByALaterBatch)
{
    FwClass *folder = clazz("Folder");
    for (int64_t f = 1; f <= 6; ++f)
        storeObject(f, folder, 1, {{"name", "'f" + std::to_string(f) + "'"}});
    storeObject(20, clazz("Media"), 1, {{"title", "'m20'"}, {"duration", "1"}});
    storeObject(21, clazz("Media"), 1, {{"title", "'m21'"}, {"duration", "2"}});
    storeObject(30, clazz("Video"), 1, {{"title", "'v30'"}, {"codec", "'h264'"}, {"duration", "3"}});
    storeObject(31, clazz("Video"), 1, {{"title", "'v31'"}, {"codec", "'vp9'"}, {"duration", "4"}});
    const std::pair<int64_t, int64_t> links[] = {{1, 20}, {2, 21}, {3, 20}, {4, 21}, {5, 30}, {6, 31}, {6, 20}};
    int64_t link = 100;
    for (const auto &[f, m] : links)
        storeObject(link++, association("FolderMedia"), 1, {}, f, m);
    auto readWith = [&](size_t limit) {
        auto root = FwClassObjectV::Create(ctx, folder);
        auto e = engine(1);
        e->setReadBatchLimit(limit);
        e->readNode(root, scope("Signage::Folder{media}"));
        return dump(root);
    };
    const std::string expected =
        "[1{name=f1} media=[<100>20{duration=1 title=m20}], 2{name=f2} media=[<101>21{duration=2 title=m21}],"
        " 3{name=f3} media=[<102>20{duration=1 title=m20}], 4{name=f4} media=[<103>21{duration=2 title=m21}],"
        " 5{name=f5} media=[<104>30{duration=3 title=v30 codec=h264}],"
        " 6{name=f6} media=[<106>20{duration=1 title=m20}, <105>31{duration=4 title=v31 codec=vp9}]]";
    for (size_t limit : {1, 2, 500}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(readWith(limit), expected);
    }

}

// With only videos among the media, the read of plain media is never run
// once the first batch has reached the videos: no statement of a type
// without objects of its own (its view is dropped to show it).
TEST_P(ObjectReadTest, ParentsReadTogetherRunNoStatementOfATypeWithoutObjectsOfItsOwn)
{
    FwClass *folder = clazz("Folder");
    int64_t link = 100;
    for (int64_t f = 1; f <= 4; ++f) {
        storeObject(f, folder, 1, {{"name", "'f" + std::to_string(f) + "'"}});
        storeObject(20 + f, clazz("Video"), 1, {{"title", "'v" + std::to_string(f) + "'"}, {"duration", "1"}});
        storeObject(link++, association("FolderMedia"), 1, {}, f, 20 + f);
    }
    engineDb.reset(); // its read would hold the database against the change
    sql("DROP VIEW " + dbObjectName(clazz("Media")->id(), "VI_OBJECT"));
    auto e = engine(1);
    e->setReadBatchLimit(2);
    auto root = FwClassObjectV::Create(ctx, folder);
    e->readNode(root, scope("Signage::Folder{media}"));
    EXPECT_EQ(dump(root), "[1{name=f1} media=[<100>21{duration=1 title=v1}], 2{name=f2} media=[<101>22{duration=1 title=v2}],"
                          " 3{name=f3} media=[<102>23{duration=1 title=v3}], 4{name=f4} media=[<103>24{duration=1 title=v4}]]");
}
