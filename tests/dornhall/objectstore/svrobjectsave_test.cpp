// Saving node graphs end to end on SQLite and PostgreSQL in the signage
// schema of the object store fixture: new objects and links get stored ids
// in creation order, a saved graph reads back as it was written, changes go
// into rows and field history, and the refusals of users without the
// rights, with the whole save undone by the caller's rollback.
#include "support/objectstorefixture.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwobjcore.h"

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

INSTANTIATE_TEST_SUITE_P(Backends, ObjectSaveTest, servicefixture::serviceBackends(), backendName);

} // namespace
