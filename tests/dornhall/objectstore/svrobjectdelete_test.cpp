// Deleting node graphs through the save: the stored tree below each named
// object, as far as the scope reaches, under the user's DELETE and DETACH
// permissions; everything or nothing of a call.
#include "support/objectstorefixture.h"

#include "dornhall/objectstore/svrnodecalls.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"

using namespace objectstorefixture;
using vktest::thrown;

namespace {

class ObjectDeleteTest : public ObjectStoreTest {
protected:
    /// Folders 1 and 2; media 3 in folder 1 (link 11), media 4 in folder 2
    /// (link 12); playlist 5 holding media 3 (link 13).
    void storeLibrary()
    {
        storeObject(1, clazz("Folder"), 11, {{"name", "'one'"}});
        storeObject(2, clazz("Folder"), 11, {{"name", "'two'"}});
        storeObject(3, clazz("Media"), 11, {{"title", "'clip'"}, {"duration", "5"}});
        storeObject(4, clazz("Media"), 11, {{"title", "'other'"}, {"duration", "6"}});
        storeObject(5, clazz("Playlist"), 1, {{"name", "'morning'"}});
        storeObject(11, association("FolderMedia"), 1, {}, 1, 3);
        storeObject(12, association("FolderMedia"), 1, {}, 2, 4);
        storeObject(13, association("PlaylistMedia"), 1, {}, 5, 3);
    }
    /// The ids stored in TB_OBJECT_1, ascending, as text.
    std::string storedIds()
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        int64_t id = 0;
        DbStmtPtr stmt(db->createStmt("SELECT ID FROM TB_OBJECT_1 ORDER BY ID"));
        stmt->defineColumn(&id, IV_INT64, sizeof id, 1, nullptr);
        stmt->execute();
        std::string out;
        while (stmt->fetch())
            out += std::to_string(id) + " ";
        return out;
    }
    /// A class object of `className` standing for the stored object `id`.
    std::shared_ptr<FwClassObject> named(const std::string &className, int64_t id)
    {
        auto object = FwClassObject::CreateRef(ctx, clazz(className));
        object->setObjCore(FwObjCore::makeShared(id, clazz(className)));
        return object;
    }
};

} // namespace

TEST_P(ObjectDeleteTest, DeletesTheTreeTheScopeReaches)
{
    storeLibrary();
    auto session = signIn("admin", "admin-pw");
    // Two levels: the folder's media and the media's playlist links (their
    // playlists only referred to).
    auto folderScope = scope("Signage::Folder{media{playlistsAssoc}}");
    SvrNodeCalls::deleteNode(*serviceDb, session, named("Folder", 1), folderScope);
    // Folder 1, its link to media 3, media 3 and its playlist link; the rest
    // stays.
    EXPECT_EQ(storedIds(), "2 4 5 12 ");
    EXPECT_EQ(folderScope->fwRootScopeItem()->fwRootScopeItemAttr()->whereStr(), "ID == 1");
}

TEST_P(ObjectDeleteTest, DeletesEveryNamedItemUnderTheScopesFilter)
{
    storeLibrary();
    auto session = signIn("admin", "admin-pw");
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    folders->add(named("Folder", 1));
    folders->add(FwClassObject::CreateRef(ctx, clazz("Folder"))); // null: passed over
    folders->add(named("Folder", 2));
    auto filtered = scope("Signage::Folder[name == \"two\"]{media}");
    SvrNodeCalls::deleteNode(*serviceDb, session, folders, filtered);
    // Folder 1 is outside the filter: not read, not deleted.
    EXPECT_EQ(storedIds(), "1 3 5 11 13 ");
    EXPECT_EQ(filtered->fwRootScopeItem()->fwRootScopeItemAttr()->whereStr(), "ID == 2 && (name == \"two\")");
}

// A refusal anywhere stops the call and nothing of it is stored: carol may
// delete folders but not media; nopass may delete nothing at all.
TEST_P(ObjectDeleteTest, RefusalDeletesNothing)
{
    storeLibrary();
    carolScope->fwRootScopeItem()->subScopeItems()[0]->setNodePerm(static_cast<INodePerm>(INP_ATTACH | INP_DETACH));
    struct Case {
        const char *user, *password;
    };
    for (const Case &c : {Case{"carol", "carol-pw"}, Case{"nopass", nullptr}}) {
        SCOPED_TRACE(c.user);
        IException e;
        if (c.password) {
            auto session = signIn(c.user, c.password);
            e = thrown([&] {
                SvrNodeCalls::deleteNode(*serviceDb, session, named("Folder", 1), scope("Signage::Folder{media}"));
            });
        } else {
            e = thrown([&] { engine(12, IDateTime::now())->deleteNode(named("Folder", 1), scope("Signage::Folder{media}")); });
            engineDb->rollback();
        }
        EXPECT_EQ(e.function(), "SvrObject::deleteNode");
        const IException *refusal = e.other() ? e.other()->other() : nullptr;
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->type(), IEX_UNREADABLE);
        ASSERT_EQ(refusal->args().size(), 4u);
        EXPECT_EQ(refusal->args()[0].toInt(), INP_DELETE);
        EXPECT_EQ(storedIds(), "1 2 3 4 5 11 12 13 ");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectDeleteTest, servicefixture::serviceBackends(), backendName);
