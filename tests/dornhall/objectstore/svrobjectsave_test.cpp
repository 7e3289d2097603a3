// Saving node graphs end to end on SQLite and PostgreSQL in the signage
// schema of the object store fixture: new objects and links get stored ids
// in creation order, a saved graph reads back as it was written, changes go
// into rows and field history, and the refusals of users without the
// rights (stored objects and links outside their permission scopes among
// them), with the whole save undone by the caller's rollback. Also several
// nodes in one call, scope proxies with their scopes, and the log line of a
// caught failure.
#include "support/objectstorefixture.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"
#include "dornhall/schemastore/svrscopestore.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/scope/fwscopev.h"

#include "support/logcapture.h"

#include <functional>

using namespace objectstorefixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// 2024-06-01 midnight UTC.
const IDateTime in2024 = IDateTime::fromMsec(1717200000000);

class ObjectSaveTest : public ObjectStoreTest {
protected:
    /// A new object of `className` with the fields `values` set.
    std::shared_ptr<FwClassObject> create(const std::string &className,
                                          const std::map<std::string, IVariantEx> &values)
    {
        FwClass *type = clazz(className);
        auto object = FwClassObject::Create(ctx, type);
        for (const auto &[name, value] : values)
            object->setValueByPos(field(type, name)->positionAll(), value);
        return object;
    }
    /// The collection of `object`'s links of `associationName`.
    std::shared_ptr<FwAssocObjectV> links(const std::shared_ptr<FwClassObject> &object,
                                          const std::string &associationName)
    {
        const std::shared_ptr<FwObjCore> core = object->objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (node && node->typeEx() == association(associationName) && node->nodeType() == FW_NODE_ASSOCOBJECTV)
                return std::static_pointer_cast<FwAssocObjectV>(node);
        }
        ADD_FAILURE() << "no links " << associationName;
        return nullptr;
    }
    /// Saves `node` as `userId` at `point` and commits.
    void save(int userId, const std::shared_ptr<FwNode> &node, const IDateTime &point = in2024)
    {
        engine(userId, point)->saveNode(node);
        engineDb->commit();
    }
    /// What `userId`'s save of `node` throws; the work is rolled back.
    IException refusal(int userId, const std::shared_ptr<FwNode> &node)
    {
        auto e = engine(userId, in2024);
        IException error = thrown([&] { e->saveNode(node); });
        engineDb->rollback();
        return error;
    }
    /// The rows `select` gives, each column as text and "|" after each row.
    std::string rows(const std::string &select, int columns)
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        DbStmtPtr stmt(db->createStmt(select.c_str()));
        std::vector<std::string> values(static_cast<size_t>(columns));
        std::vector<int16_t> nulls(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            stmt->defineColumn(&values[i], IV_STRING, 0, i + 1, &nulls[i]);
        stmt->execute();
        std::string out;
        while (stmt->fetch()) {
            for (int i = 0; i < columns; ++i)
                out += (i ? " " : "") + (nulls[i] == -1 ? std::string("NULL") : values[i]);
            out += "|";
        }
        return out;
    }
    std::string column(const std::string &typeName, const std::string &fieldName) const
    {
        return dbColumnName(field(clazz(typeName), fieldName)->id());
    }
};

TEST_P(ObjectSaveTest, NewGraphIsStoredAndReadsBackAsWritten)
{
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto folder = folders->Add(create("Folder", {{"name", IVariantEx("new folder")}}));
    auto clip = create("Media", {{"title", IVariantEx("clip")}, {"duration", IVariantEx(5)}});
    auto intro = create("Media", {{"title", IVariantEx("intro")}});
    links(folder, "FolderMedia")->Attach(clip, nullptr);
    links(folder, "FolderMedia")->Attach(intro, nullptr);
    save(1, folders);

    // Ids in creation order: the folder, its media, then the links.
    const int64_t f = folder->objCore()->id();
    const int64_t c = clip->objCore()->id();
    const int64_t i = intro->objCore()->id();
    EXPECT_GT(f, 0);
    EXPECT_EQ(c, f + 1);
    EXPECT_EQ(i, f + 2);
    const std::string link = dbObjectName(association("FolderMedia")->id(), "VI_OBJECT");
    EXPECT_EQ(rows("SELECT ID1, ID2, USER_OWNER_ID FROM " + link + " ORDER BY ID", 3),
              std::to_string(f) + " " + std::to_string(c) + " 1|" + std::to_string(f) + " " + std::to_string(i) +
                  " 1|");
    // New objects take the validity point as start and the update stamp.
    EXPECT_EQ(folder->objCore()->validFrom(), in2024);
    EXPECT_EQ(folder->objCore()->validUntil(), IDateTime::max_datetime());
    EXPECT_EQ(folder->objCore()->updateTS(), in2024);
    EXPECT_EQ(folder->objCore()->userOwnerId(), 1);

    // Read back, every object compares field by field.
    auto read = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, in2024)->readNode(read, scope("Signage::Folder{media}"));
    ASSERT_EQ(read->size(), 1u);
    const std::shared_ptr<FwObjCore> stored = read->at(0)->objCore();
    EXPECT_EQ(stored->id(), f);
    EXPECT_EQ(stored->validFrom(), in2024);
    auto media = links(read->at(0), "FolderMedia");
    ASSERT_EQ(media->size(), 2u);
    for (uint64_t k = 0; k < media->size(); ++k) {
        const std::shared_ptr<FwObjCore> readCore = media->at(k)->classObject()->objCore();
        const std::shared_ptr<FwObjCore> written = readCore->id() == c ? clip->objCore() : intro->objCore();
        for (int pos = 0; pos < written->attrCount(); ++pos)
            EXPECT_TRUE(readCore->value(pos) == written->value(pos))
                << pos << ": " << readCore->value(pos).toString() << " / " << written->value(pos).toString();
    }
}

// A field of an association may keep history as a class's field does: with
// the history of PlaylistMedia's position switched on, a link's positions go
// into the field's history table and a read gives the one valid at its
// point.
TEST_P(ObjectSaveTest, AssociationFieldWithHistoryKeepsItsValuesInItsHistoryTable)
{
    FwAssociation *playlistMedia = association("PlaylistMedia");
    {
        FwField *position = field(playlistMedia, "position");
        FwSyncEntry entry(position->cloneLocal(),
                          new FwField(ctx.get(), position->id(), "position", IV_INT, 4, true, playlistMedia, true), 'U', 1);
        Lathwey *db = serviceDb->acquireConnection();
        SvrSchema store(serviceDb.get(), db, root());
        storefixture::saveSchemaEntry(store, &entry);
        db->commit();
        serviceDb->releaseConnection(db);
    }
    FwField *position = field(playlistMedia, "position");
    ASSERT_TRUE(position->withHistory());

    auto playlists = FwClassObjectV::Create(ctx, clazz("Playlist"));
    auto playlist = playlists->Add(create("Playlist", {{"name", IVariantEx("loop")}}));
    auto clip = create("Media", {{"title", IVariantEx("clip")}});
    std::shared_ptr<FwAssocObject> link = links(playlist, "PlaylistMedia")->Attach(clip, nullptr);
    link->setValueByPos(position->positionAll(), IVariantEx(5));
    save(1, playlists);
    const int64_t linkId = link->objCore()->id();

    // A day later the position changes.
    auto read = FwClassObjectV::Create(ctx, clazz("Playlist"));
    engine(1, in2024)->readNode(read, scope("Signage::Playlist{items}"));
    std::shared_ptr<FwAssocObject> stored = links(read->at(0), "PlaylistMedia")->at(0);
    EXPECT_EQ(stored->objCore()->value(position->positionAll()).toInt(), 5);
    stored->setValueByPos(position->positionAll(), IVariantEx(6));
    const IDateTime nextDay = in2024.addDays(1);
    save(1, read, nextDay);

    EXPECT_EQ(rows("SELECT " + dbColumnName(position->id()) + " FROM " + dbObjectName(position->id(), "TB_FIELD") +
                       " WHERE ID = " + std::to_string(linkId) + " ORDER BY VALID_FROM",
                   1),
              "5|6|");
    for (const auto &[point, expected] : {std::pair{in2024, 5}, std::pair{nextDay, 6}}) {
        auto again = FwClassObjectV::Create(ctx, clazz("Playlist"));
        engine(1, point)->readNode(again, scope("Signage::Playlist{items}"));
        ASSERT_EQ(again->size(), 1u);
        EXPECT_EQ(links(again->at(0), "PlaylistMedia")->at(0)->objCore()->value(position->positionAll()).toInt(),
                  expected);
    }
}

TEST_P(ObjectSaveTest, NewObjectsTakeOneBlockOfIdsAfterTheFirstPermissionTest)
{
    auto sequence = [&] {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        return servicefixture::selectNumber(db.get(), "SELECT value FROM tb_sequence WHERE sequence_id = 13");
    };
    // A save refused at its first new object draws no id.
    auto refused = FwClassObjectV::Create(ctx, clazz("Folder"));
    refused->Add(create("Folder", {{"name", IVariantEx("refused")}}));
    EXPECT_EQ(refusal(12, refused).type(), IEX_INTERNAL);
    EXPECT_EQ(sequence(), 0);

    // Two folders and three media below the first: the objects in creation
    // order, then the links, and no id left over.
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto first = folders->Add(create("Folder", {{"name", IVariantEx("first")}}));
    auto second = folders->Add(create("Folder", {{"name", IVariantEx("second")}}));
    std::vector<std::shared_ptr<FwClassObject>> media;
    for (int k = 0; k < 3; ++k) {
        media.push_back(create("Media", {{"title", IVariantEx("clip " + std::to_string(k))}}));
        links(first, "FolderMedia")->Attach(media.back(), nullptr);
    }
    save(1, folders);
    std::string ids = std::to_string(first->objCore()->id()) + " " + std::to_string(second->objCore()->id());
    for (const auto &m : media)
        ids += " " + std::to_string(m->objCore()->id());
    auto stored = links(first, "FolderMedia");
    for (uint64_t k = 0; k < stored->size(); ++k)
        ids += " " + std::to_string(stored->at(k)->objCore()->id());
    EXPECT_EQ(ids, "1 2 3 4 5 6 7 8");
    EXPECT_EQ(sequence(), 8);

    // The next save goes on behind them.
    auto more = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto third = more->Add(create("Folder", {{"name", IVariantEx("third")}}));
    save(1, more);
    EXPECT_EQ(third->objCore()->id(), 9);
    EXPECT_EQ(sequence(), 9);
}

TEST_P(ObjectSaveTest, ChangesGoIntoRowsAndFieldHistory)
{
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto folder = folders->Add(create("Folder", {{"name", IVariantEx("library")}}));
    auto clip = create("Media", {{"title", IVariantEx("clip")}, {"duration", IVariantEx(5)}});
    links(folder, "FolderMedia")->Attach(clip, nullptr);
    save(1, folders);
    const int64_t c = clip->objCore()->id();

    // Read the stored graph, change the clip a day later, save, read again.
    auto read = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, in2024)->readNode(read, scope("Signage::Folder{media}"));
    auto stored = links(read->at(0), "FolderMedia")->at(0)->classObject();
    FwClass *media = clazz("Media");
    stored->setValueByPos(field(media, "title")->positionAll(), IVariantEx("clip, cut"));
    stored->setValueByPos(field(media, "duration")->positionAll(), IVariantEx(4));
    const IDateTime nextDay = in2024.addDays(1);
    save(1, read, nextDay);
    EXPECT_EQ(stored->objCore()->updateTS(), nextDay);

    const std::string history = dbObjectName(field(media, "duration")->id(), "TB_FIELD");
    EXPECT_EQ(rows("SELECT " + column("Media", "duration") + " FROM " + history + " WHERE ID = " +
                       std::to_string(c) + " ORDER BY VALID_FROM",
                   1),
              "5|4|");
    auto again = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, nextDay)->readNode(again, scope("Signage::Folder{media}"));
    const auto core = links(again->at(0), "FolderMedia")->at(0)->classObject()->objCore();
    EXPECT_EQ(core->value(field(media, "title")->positionAll()).toString(), "clip, cut");
    EXPECT_EQ(core->value(field(media, "duration")->positionAll()).toInt(), 4);
    EXPECT_EQ(core->updateTS(), nextDay);
    // Saving the unchanged graph again writes nothing.
    save(1, again, nextDay.addDays(1));
    EXPECT_EQ(core->updateTS(), nextDay);
}

TEST_P(ObjectSaveTest, RefusalsNameThePermissionThePathAndTheField)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'admins'"}});
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    auto readFolder = [&](int userId, int64_t id) {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        engine(userId, in2024)->readNode(folders, scope("Signage::Folder[ID == " + std::to_string(id) + "]"));
        return folders;
    };
    const int name = field(clazz("Folder"), "name")->positionAll();
    struct Case {
        const char *name;
        int user;
        std::function<std::shared_ptr<FwNode>()> graph;
        const char *outer; // the message: the id of a stored object being written
        const char *inner;
    };
    const Case cases[] = {
        {"a user without permission scopes makes a folder", 12,
         [&] {
             auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
             folders->Add(create("Folder", {{"name", IVariantEx("x")}}));
             return folders;
         },
         "", "8||SvrObject::saveNode|src/dornhall/svrobject|2:1;2:0;9:Folder;9:;"},
        {"new media without initial-write permission on its fields", 11,
         [&] {
             auto folders = readFolder(11, 2);
             links(folders->at(0), "FolderMedia")->Attach(create("Media", {}), nullptr);
             return folders;
         },
         "", "8||SvrObject::checkInitWriteFieldPermissions|src/dornhall/svrobject|2:0;2:4;9:Folder.mediaAssoc.Media;"
         "9:validFrom;"},
        {"a group owner given by a user who owns nothing there", 11,
         [&] {
             auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
             auto folder = folders->Add(create("Folder", {{"name", IVariantEx("x")}}));
             folder->objCore()->setId(1);
             folder->objCore()->attribute(0)->setValue(IVariantEx(in2024));
             for (int pos = 0; pos < folder->objCore()->attrCount(); ++pos)
                 folder->objCore()->attribute(pos)->setAction(' ');
             folder->objCore()->setUserOwnerId(11); // claimed, not stored
             folder->objCore()->setGroupOwnerId(5);
             return folders;
         },
         " ID 1", "8||SvrObject::saveNode|src/dornhall/svrobject|2:0;2:2;9:Folder;9:User writing group owner id must be the "
         "owner of the object or belong to a group that owns the object;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IException e = refusal(c.user, c.graph());
        EXPECT_EQ(exceptionText(e), std::string("0|") + c.outer + "|SvrObject::saveNode|src/dornhall/svrobject|");
        ASSERT_NE(e.other(), nullptr);
        EXPECT_EQ(exceptionText(*e.other()), c.inner);
    }

    // The owner changes the group owner of a folder it owns, as stored.
    auto mine = readFolder(11, 2);
    ASSERT_EQ(mine->size(), 1u);
    mine->at(0)->objCore()->setGroupOwnerId(5);
    mine->at(0)->setValueByPos(name, IVariantEx("carol's"));
    save(11, mine);
    EXPECT_EQ(rows("SELECT GROUP_OWNER_ID FROM TB_OBJECT_1 WHERE ID = 2", 1), "5|");
}

TEST_P(ObjectSaveTest, StoredObjectsOutsideTheUsersScopesAreNotWritten)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'admins'"}});
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    carolScope->fwRootScopeItem()->fwRootScopeItemAttr()->setWhereStr("name == \"carols\"");
    const int name = field(clazz("Folder"), "name")->positionAll();
    // A client's graph naming stored folders by id, as if read before.
    auto renamed = [&](int64_t id) {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        auto folder = folders->Add(create("Folder", {{"name", IVariantEx("x")}}));
        const std::shared_ptr<FwObjCore> core = folder->objCore();
        core->setId(id);
        core->attribute(0)->setValue(IVariantEx(IDateTime::fromMsec(1577836800000)));
        core->attribute(1)->setValue(IVariantEx(IDateTime::max_datetime()));
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        core->attribute(name)->setValue(IVariantEx("renamed"));
        return folders;
    };
    const IException e = refusal(11, renamed(1));
    EXPECT_EQ(e.message(), " ID 1");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(exceptionText(*e.other()), "8||SvrObject::saveNode|src/dornhall/svrobject|2:0;2:2;9:Folder;9:;");
    save(11, renamed(2));
    EXPECT_EQ(rows("SELECT " + column("Folder", "name") + " FROM " +
                       dbObjectName(clazz("Folder")->id(), "TB_OBJECT") + " ORDER BY ID",
                   1),
              "admins|renamed|");
}

TEST_P(ObjectSaveTest, CopyOfAStoredFileNeedsReadPermissionOnItsField)
{
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    storeObject(3, clazz("Media"), 1, {{"title", "'clip'"}, {"content", "'c2ln;3;clip.mp4'"}});
    // carol may set every media field of a new object, but read the content
    // of none.
    FwScopeItem *media = carolScope->fwRootScopeItem()->subScopeItems()[0].get();
    media->fwRootScopeItemAttr()->setFieldPerm("*", IFP_INIT_WRITE);
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(11, in2024)->readNode(folders, scope("Signage::Folder[ID == 2]"));
    ASSERT_EQ(folders->size(), 1u);
    auto copy = std::make_shared<FwFileInfo>(field(clazz("Media"), "content"), "clip.mp4", "");
    auto clip = create("Media", {{"title", IVariantEx("copy")}});
    clip->setValueByPos(field(clazz("Media"), "content")->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(copy)));
    copy->setObjCoreId(3);
    links(folders->at(0), "FolderMedia")->Attach(clip, nullptr);
    const IException e = refusal(11, folders);
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(exceptionText(*e.other()),
              "8||SvrObject::saveNode|src/dornhall/svrobject|2:0;2:1;9:Folder.mediaAssoc.Media;9:content;");
}

TEST_P(ObjectSaveTest, FailingSaveNamesTheObjectAndLeavesNothingAfterRollback)
{
    storeObject(2, clazz("Folder"), 1, {{"name", "'stored'"}});
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, in2024)->readNode(folders, scope("Signage::Folder"));
    ASSERT_EQ(folders->size(), 1u);
    folders->Add(create("Folder", {{"name", IVariantEx("new")}}));
    // An empty validity fails the update of folder 2 after the insert of the
    // new folder.
    folders->at(0)->objCore()->setValidUntil(folders->at(0)->objCore()->validFrom());
    const IException e = refusal(1, folders);
    EXPECT_EQ(e.message(), " ID 2");
    EXPECT_EQ(e.function(), "SvrObject::saveNode");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->function(), "SvrStmtObjectPath::update");
    EXPECT_EQ(rows("SELECT ID FROM TB_OBJECT_1", 1), "2|");
}

TEST_P(ObjectSaveTest, DeletedAndDetachedObjectsGo)
{
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto keep = folders->Add(create("Folder", {{"name", IVariantEx("keep")}}));
    auto drop = folders->Add(create("Folder", {{"name", IVariantEx("drop")}}));
    auto clip = create("Media", {{"title", IVariantEx("clip")}});
    links(keep, "FolderMedia")->Attach(clip, nullptr);
    save(1, folders);
    const int64_t keepId = keep->objCore()->id();

    auto read = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, in2024)->readNode(read, scope("Signage::Folder{media}"));
    ASSERT_EQ(read->size(), 2u);
    for (uint64_t k = 0; k < read->size(); ++k) {
        if (read->at(k)->objCore()->id() == keepId)
            links(read->at(k), "FolderMedia")->Detach(0);
        else
            read->at(k)->Delete();
    }
    save(1, read);
    EXPECT_EQ(rows("SELECT ID FROM TB_OBJECT_1 ORDER BY ID", 1),
              std::to_string(keepId) + "|" + std::to_string(clip->objCore()->id()) + "|");
}

// carol may detach media from her folder; a new link needs initial-write
// permission on every field it holds, the validity it gets included, which
// her scope grants on folders only.
TEST_P(ObjectSaveTest, UserWithPermissionScopesDetachesButMayNotInitialiseALink)
{
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    storeObject(3, clazz("Media"), 11, {{"title", "'clip'"}});
    storeObject(4, clazz("Media"), 11, {{"title", "'intro'"}});
    storeObject(10, association("FolderMedia"), 11, {}, 2, 3);
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(11, in2024)->readNode(folders, scope("Signage::Folder{media}"));
    ASSERT_EQ(folders->size(), 1u);
    auto media = links(folders->at(0), "FolderMedia");
    ASSERT_EQ(media->size(), 1u);
    media->Detach(0);
    save(11, folders);
    const std::string link = dbObjectName(association("FolderMedia")->id(), "VI_OBJECT");
    EXPECT_EQ(rows("SELECT ID FROM " + link, 1), "");

    auto intro = FwClassObjectV::Create(ctx, clazz("Media"));
    engine(1, in2024)->readNode(intro, scope("Signage::Media[ID == 4]"));
    ASSERT_EQ(intro->size(), 1u);
    auto again = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(11, in2024)->readNode(again, scope("Signage::Folder{media}"));
    links(again->at(0), "FolderMedia")->Attach(intro->at(0), nullptr);
    const IException e = refusal(11, again);
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(exceptionText(*e.other()), "8||SvrObject::checkInitWriteFieldPermissions|src/dornhall/svrobject|"
                                         "2:0;2:4;9:Folder.mediaAssoc;9:validFrom;");
    EXPECT_EQ(rows("SELECT ID FROM " + link, 1), "");
}

// Links a user who is no administrator changes or detaches must lie, as
// stored, in one of the user's permission scope items: carol's items of a
// playlist are her own links to her own media titled "clip". A client can
// name any stored link in the graph it sends (here: a link read legitimately
// whose id is swapped); the administrator is unaffected.
TEST_P(ObjectSaveTest, StoredLinksOutsideTheUsersScopesAreNotWritten)
{
    auto playlists = scope("Signage::Playlist{items}");
    FwScopeItem *root = playlists->fwRootScopeItem().get();
    root->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
    root->fwRootScopeItemAttr()->setFieldPerm("*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
    FwScopeItem *items = root->subScopeItems()[0].get();
    items->setNodePerm(static_cast<INodePerm>(INP_ATTACH | INP_DETACH));
    items->setRestrictedToUserOwner(true);
    items->fwRootScopeItemAttr()->setWhereStr("title == \"clip\"");
    items->fwRootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    items->fwRootScopeItemAttr()->setFieldPerm("parentAssoc.position", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE));
    auto scopes = std::make_shared<FwScopeV>();
    scopes->addScope(carolScope);
    scopes->addScope(playlists);
    user(11)->setPermScopes(scopes);
    // Another user's item that would grant every detach: a client may name
    // it, but it is not carol's.
    auto foreign = scope("Signage::Playlist{items}");
    IScopeItem *foreignItems = foreign->fwRootScopeItem()->subScopeItems()[0].get();
    foreignItems->setNodePerm(INP_DETACH);
    auto nopassScopes = std::make_shared<FwScopeV>();
    nopassScopes->addScope(foreign);
    user(12)->setPermScopes(nopassScopes);

    FwAssociation *playlistMedia = association("PlaylistMedia");
    storeObject(2, clazz("Playlist"), 11, {{"name", "'mine'"}});
    storeObject(3, clazz("Media"), 11, {{"title", "'clip'"}});
    storeObject(4, clazz("Media"), 11, {{"title", "'other'"}});
    storeObject(6, clazz("Media"), 11, {{"title", "'clip'"}});
    storeObject(10, playlistMedia, 11, {{"position", "1"}}, 2, 3); // carol's
    storeObject(12, playlistMedia, 11, {{"position", "2"}}, 2, 4); // media outside her filter
    storeObject(14, playlistMedia, 1, {{"position", "3"}}, 2, 6);  // the administrator's link
    const int position = field(playlistMedia, "position")->positionAll();
    const std::string linkRows =
        "SELECT ID, " + dbColumnName(field(playlistMedia, "position")->id()) + " FROM " +
        dbObjectName(playlistMedia->id(), "VI_OBJECT") + " ORDER BY ID";

    enum Action { Update, Detach };
    struct Case {
        const char *name;
        int user;
        int64_t link;
        Action action;
        const char *refusal; // the cause of the refusal; empty when allowed
        const char *rowsAfter;
        IScopeItem *claimed = nullptr; // the permission item the client gives the link, if not its own
    };
    const Case cases[] = {
        {"a change of a link to media outside the filter", 11, 12, Update,
         "8||SvrObject::saveNode|src/dornhall/svrobject|2:0;2:2;9:Playlist.itemsAssoc;9:;", "10 1|12 2|14 3|"},
        {"a change of a link the user does not own", 11, 14, Update,
         "8||SvrObject::saveNode|src/dornhall/svrobject|2:0;2:2;9:Playlist.itemsAssoc;9:;", "10 1|12 2|14 3|"},
        {"a detach of a link to media outside the filter", 11, 12, Detach,
         "8||SvrObject::saveNode|src/dornhall/svrobject|2:8;2:0;9:Playlist.itemsAssoc;9:;", "10 1|12 2|14 3|"},
        {"a detach of a link the user does not own", 11, 14, Detach,
         "8||SvrObject::saveNode|src/dornhall/svrobject|2:8;2:0;9:Playlist.itemsAssoc;9:;", "10 1|12 2|14 3|"},
        {"a detach through another user's permission item", 11, 12, Detach,
         "8||SvrObject::saveNode|src/dornhall/svrobject|2:8;2:0;9:Playlist.itemsAssoc;9:;", "10 1|12 2|14 3|",
         foreignItems},
        {"a change of the user's own link", 11, 10, Update, "", "10 7|12 2|14 3|"},
        {"a detach of the user's own link", 11, 10, Detach, "", "12 2|14 3|"},
        {"the administrator changes any link", 1, 12, Update, "", "12 7|14 3|"},
        {"the administrator detaches any link", 1, 14, Detach, "", "12 7|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = FwClassObjectV::Create(ctx, clazz("Playlist"));
        engine(c.user, in2024)->readNode(graph, scope("Signage::Playlist{items}"));
        ASSERT_EQ(graph->size(), 1u);
        auto links = this->links(graph->at(0), "PlaylistMedia");
        ASSERT_GE(links->size(), 1u);
        // carol reads her own link only; the others are named by its id.
        uint64_t index = 0;
        if (c.user == 11)
            links->at(0)->objCore()->setId(c.link);
        else
            while (index < links->size() && links->at(index)->objCore()->id() != c.link)
                ++index;
        ASSERT_LT(index, links->size());
        if (c.claimed)
            links->at(index)->permScopeItems() = {c.claimed};
        if (c.action == Update)
            links->at(index)->setValueByPos(position, IVariantEx(7));
        else
            links->Detach(index);
        if (*c.refusal) {
            const IException e = refusal(c.user, graph);
            EXPECT_EQ(e.message(), " ID " + std::to_string(c.link));
            ASSERT_NE(e.other(), nullptr);
            EXPECT_EQ(exceptionText(*e.other()), c.refusal);
        } else {
            save(c.user, graph);
        }
        EXPECT_EQ(rows(linkRows, 2), c.rowsAfter);
    }
}

// Several nodes in one call share the engine: the new objects of every node
// get their ids in order, and one failing node leaves nothing of the call
// after the caller's rollback.
TEST_P(ObjectSaveTest, SaveNodesWritesEveryNodeOrNothing)
{
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto folder = folders->Add(create("Folder", {{"name", IVariantEx("one")}}));
    auto media = FwClassObjectV::Create(ctx, clazz("Media"));
    auto clip = media->Add(create("Media", {{"title", IVariantEx("clip")}}));
    auto intro = media->Add(create("Media", {{"title", IVariantEx("intro")}}));
    auto nodes = std::make_shared<FwNodeV>();
    nodes->addNode(folders);
    nodes->addNode(media);
    engine(1, in2024)->saveNodes(nodes);
    engineDb->commit();
    const int64_t f = folder->objCore()->id();
    EXPECT_GT(f, 0);
    EXPECT_EQ(clip->objCore()->id(), f + 1);
    EXPECT_EQ(intro->objCore()->id(), f + 2);
    const std::string stored = std::to_string(f) + "|" + std::to_string(f + 1) + "|" + std::to_string(f + 2) + "|";
    EXPECT_EQ(rows("SELECT ID FROM TB_OBJECT_1 ORDER BY ID", 1), stored);

    // The second of three nodes fails: the first was written, the third
    // never is, and the rollback takes the first back.
    auto first = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto written = first->Add(create("Folder", {{"name", IVariantEx("two")}}));
    auto failing = FwClassObjectV::Create(ctx, clazz("Folder"));
    engine(1, in2024)->readNode(failing, scope("Signage::Folder[ID == " + std::to_string(f) + "]"));
    ASSERT_EQ(failing->size(), 1u);
    failing->at(0)->objCore()->setValidUntil(failing->at(0)->objCore()->validFrom());
    auto third = FwClassObjectV::Create(ctx, clazz("Folder"));
    auto never = third->Add(create("Folder", {{"name", IVariantEx("three")}}));
    auto broken = std::make_shared<FwNodeV>();
    broken->addNode(first);
    broken->addNode(failing);
    broken->addNode(third);
    auto e = engine(1, in2024);
    const IException error = thrown([&] { e->saveNodes(broken); });
    engineDb->rollback();
    EXPECT_EQ(error.message(), " ID " + std::to_string(f));
    EXPECT_GT(written->objCore()->id(), f + 2);
    EXPECT_LT(never->objCore()->id(), 0);
    EXPECT_EQ(rows("SELECT ID FROM TB_OBJECT_1 ORDER BY ID", 1), stored);
}

// PostgreSQL plans the checks of every link a save writes from the statistics
// of the tables it fills; a table never analyzed gets a default guess that,
// once it holds thousands of rows, turns each check into a scan of the
// association's table. A save that writes many rows into such tables
// analyzes them on the way; a small save leaves them alone. Autovacuum is
// switched off on the tables so that only the save can have analyzed them.
TEST_P(ObjectSaveTest, LargeSaveOnPostgreSqlAnalyzesTheTablesItFills)
{
    if (GetParam() != DB_POSTGRESQL)
        GTEST_SKIP() << "statistics of the tables only matter to PostgreSQL's planner";
    const std::string linkTable = dbObjectName(association("FolderMedia")->id(), "TB_OBJECT");
    const std::vector<std::string> tables = {"TB_OBJECT_1", "TB_OBJECT_3", linkTable};
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        for (const std::string &table : tables)
            DbStmtPtr(db->createStmt(("ALTER TABLE " + table + " SET (autovacuum_enabled = false)").c_str()))
                ->execute();
        db->commit();
    }
    auto analyzed = [&] {
        std::string names;
        for (const std::string &table : tables)
            if (rows("SELECT COUNT(*) FROM pg_stats WHERE schemaname = current_schema() AND tablename = LOWER('" +
                         table + "')",
                     1) != "0|")
                names += table + " ";
        return names;
    };
    struct Case {
        int media;            // media linked to one new folder in one save
        const char *analyzed; // the tables with statistics afterwards
    };
    const std::string all = "TB_OBJECT_1 TB_OBJECT_3 " + linkTable + " ";
    const Case cases[] = {{3, ""}, {600, all.c_str()}};
    for (const Case &c : cases) {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        auto folder = folders->Add(create("Folder", {{"name", IVariantEx("folder")}}));
        for (int k = 0; k < c.media; ++k)
            links(folder, "FolderMedia")->Attach(create("Media", {{"title", IVariantEx("m" + std::to_string(k))}}),
                                                 nullptr);
        save(1, folders);
        EXPECT_EQ(analyzed(), c.analyzed) << c.media << " media";
    }
}

// The failure caught by a read, save or delete goes to the main log as one
// ERROR line, the line feeds between the chained exceptions as " - ".
TEST_P(ObjectSaveTest, CaughtFailuresAreLoggedOnOneLine)
{
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    auto joined = [](const IException &e) {
        std::string text = e.formatAll();
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, " - ");
        return "ERROR   : " + text;
    };
    struct Case {
        const char *function;
        int user;
        std::function<void(SvrObject &)> call;
        size_t causes;      // exceptions in the chain the operation caught
        size_t loggedLines; // a deletion's save logs its own cause first
    };
    const Case cases[] = {
        {"SvrObject::readNode", 1,
         [&](SvrObject &e) { e.readNode(FwClassObjectV::Create(ctx, clazz("Folder")), scope("Signage::Media")); }, 1,
         1},
        {"SvrObject::saveNode", 1,
         [&](SvrObject &e) {
             auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
             e.readNode(folders, scope("Signage::Folder"));
             folders->at(0)->objCore()->setValidUntil(folders->at(0)->objCore()->validFrom());
             e.saveNode(folders);
         },
         2, 1},
        // Refused to a user without permission scopes.
        {"SvrObject::deleteNode", 12,
         [&](SvrObject &e) {
             auto folder = FwClassObject::CreateRef(ctx, clazz("Folder"));
             folder->setObjCore(FwObjCore::makeShared(2, clazz("Folder")));
             e.deleteNode(folder, scope("Signage::Folder"));
         },
         2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        vktest::MainLogCapture log;
        auto e = engine(c.user, in2024);
        const IException error = thrown([&] { c.call(*e); });
        engineDb->rollback();
        EXPECT_EQ(error.function(), c.function);
        std::vector<const IException *> chain;
        for (const IException *cause = error.other(); cause; cause = cause->other())
            chain.push_back(cause);
        ASSERT_EQ(chain.size(), c.causes);
        // The innermost wrapper logs first.
        std::vector<std::string> expected;
        for (size_t depth = c.loggedLines; depth-- > 0;)
            expected.push_back(joined(*chain[depth]));
        EXPECT_EQ(log.lines(), expected);
    }
}

// A scope proxy object carries its scope into the scope tables: stored with
// the object (the object's SCOPE_ID naming the stored scope), changed with
// it, and deleted with it.
TEST_P(ObjectSaveTest, ScopeProxyStoresItsScopeWithTheObject)
{
    auto *proxyClass = dynamic_cast<FwClass *>(root()->findClassById(-4));
    ASSERT_NE(proxyClass, nullptr);
    auto proxyScope = scope("Signage::Media");
    auto core = std::make_shared<FwObjScopeProxy>(FwObjCore::newId(), proxyClass);
    core->setScope(proxyScope);
    auto proxies = FwClassObjectV::Create(ctx, proxyClass);
    auto object = FwClassObject::CreateRef(ctx, proxyClass);
    object->setObjCore(core);
    proxies->add(object);
    save(1, proxies);

    const int scopeId = core->scopeId();
    EXPECT_GT(core->id(), 0);
    EXPECT_GT(scopeId, 0);
    EXPECT_EQ(rows("SELECT scope_id, role_id FROM tb_scope", 2), std::to_string(scopeId) + " 1|");
    EXPECT_EQ(rows("SELECT ID, SCOPE_ID FROM TB_OBJECT_4", 2),
              std::to_string(core->id()) + " " + std::to_string(scopeId) + "|");
    // The stored scope loads back as the scope that was saved.
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        FwScopeV loaded;
        SvrScopeStore(serviceDb.get(), db.get()).loadScopes(&loaded, 1, ' ');
        ASSERT_EQ(loaded.scopeCount(), 1);
        EXPECT_EQ(loaded.fwScope(0)->id(), scopeId);
        EXPECT_EQ(loaded.fwScope(0)->fwRootScopeItem()->typeEx(), clazz("Media"));
    }
    // The object reads back with the stored scope's id.
    auto read = FwClassObjectV::Create(ctx, proxyClass);
    engine(1, in2024)->readNode(read, scope("IScopeProxy"));
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0)->objCore()->value(core->scopeIdPos()).toInt(), scopeId);

    // The client takes the stored ids and values, then changes the scope and
    // the object.
    proxyScope->synchronizeWithDB(core->scopeIdMap());
    for (int pos = 0; pos < core->attrCount(); ++pos)
        core->attribute(pos)->setAction(' ');
    proxyScope->fwRootScopeItem()->fwRootScopeItemAttr()->setWhereStr("title == \"x\"");
    core->setValidUntil(in2024.addDays(400));
    save(1, proxies);
    EXPECT_EQ(rows("SELECT scope_id FROM tb_scope", 1), std::to_string(scopeId) + "|");
    EXPECT_EQ(rows("SELECT where_str FROM tb_scopeitem_attr ORDER BY scopeitem_attr_id", 1), "title == \"x\"|NULL|");

    object->Delete();
    save(1, proxies);
    EXPECT_EQ(rows("SELECT scope_id FROM tb_scope", 1), "");
    EXPECT_EQ(rows("SELECT scopeitem_id FROM tb_scopeitem", 1), "");
    EXPECT_EQ(rows("SELECT ID FROM TB_OBJECT_1", 1), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectSaveTest, servicefixture::serviceBackends(), backendName);

} // namespace
