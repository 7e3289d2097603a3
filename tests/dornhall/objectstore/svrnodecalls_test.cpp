// The node calls of a service: one engine per call of an open session, on
// the connection the service database gives the call.
#include "support/objectstorefixture.h"

#include "dornhall/objectstore/svrnodecalls.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"

#include <thread>

using namespace objectstorefixture;
using vktest::thrown;

namespace {

// Each test hands an open session from signIn to SvrNodeCalls together with serviceDb, then looks
// at the graph the call filled in or at the exception it threw.
class NodeCallsTest : public ObjectStoreTest {};

// The cast is unchecked, so the node must really be a FwClassObjectV. It takes the base type
// because readNodes hands back plain nodes. Ids keep the order of the node, so comparisons with an
// expected list depend on that order too.
std::vector<int64_t> idsOf(const std::shared_ptr<FwNode> &node)
{
    std::vector<int64_t> ids;
    auto v = std::static_pointer_cast<FwClassObjectV>(node);
    for (uint64_t i = 0; i < v->size(); ++i)
        ids.push_back(v->at(i)->id());
    return ids;
}

} // namespace

TEST_P(NodeCallsTest, ReadsUnderTheSessionsUser)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'mine'"}});
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    // Without this restriction carol would also get folder 1, as FailingSaveRollsBackEverything
    // relies on. With it she is left with folder 2, stored under 11, while admin still reads both.
    carolScope->fwRootScopeItem()->setRestrictedToUserOwner(true);

    // Only the first entry spells out the tuple type. That fixes the element type of the list, and
    // the entry for carol is converted to it.
    for (const auto &[name, password, expected] :
         {std::tuple<const char *, const char *, std::vector<int64_t>>{"admin", "admin-pw", {1, 2}},
          {"carol", "carol-pw", {2}}}) {
        SCOPED_TRACE(name);
        auto session = signIn(name, password);
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        SvrNodeCalls::readNode(*serviceDb, session, folders, scope("Signage::Folder"));
        EXPECT_EQ(idsOf(folders), expected);

        // The same read through the list call: one scope in gives one node out, holding the same
        // ids as the single read.
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(scope("Signage::Folder"));
        auto nodes = std::make_shared<FwNodeV>();
        SvrNodeCalls::readNodes(*serviceDb, session, nodes, scopes);
        ASSERT_EQ(nodes->size(), 1u);
        EXPECT_EQ(idsOf(nodes->at(0)), expected);
        serviceDb->closeSession(session);
    }
}

TEST_P(NodeCallsTest, RefusesMissingArgumentsAndClosedSessions)
{
    auto session = signIn("admin", "admin-pw");
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    EXPECT_EQ(thrown([&] { SvrNodeCalls::readNode(*serviceDb, session, folders, nullptr); }).message(),
              "Scope is null");
    EXPECT_EQ(thrown([&] {
                  SvrNodeCalls::readNodes(*serviceDb, session, std::make_shared<FwNodeV>(), nullptr);
              }).message(),
              "Scope is null");
    // A list without scopes reads nothing: refused rather than answered
    // with an empty list.
    auto nodes = std::make_shared<FwNodeV>();
    // The exception is kept so that its type, message and function can all be checked, and the
    // list passed in must still be empty afterwards.
    const IException empty =
        thrown([&] { SvrNodeCalls::readNodes(*serviceDb, session, nodes, std::make_shared<FwScopeV>()); });
    EXPECT_EQ(empty.type(), IEX_INTERNAL);
    EXPECT_EQ(empty.message(), "Scopes empty");
    EXPECT_EQ(empty.function(), "SvrServiceDb::readNodes");
    EXPECT_EQ(nodes->size(), 0u);
    serviceDb->closeSession(session);
    // Scope and node are valid here, so the closed session is all that is left to refuse. This has
    // to come last, as the calls above need the session open.
    EXPECT_EQ(thrown([&] { SvrNodeCalls::readNode(*serviceDb, session, folders, scope("Signage::Folder")); }).type(),
              IEX_SESSION);
}

// A graph read, changed and saved reads back as it was left: a changed
// field, a new media linked into a folder, a link cut.
TEST_P(NodeCallsTest, SavedChangesReadBack)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'root'"}});
    storeObject(3, clazz("Media"), 1, {{"title", "'clip'"}, {"duration", "5"}});
    storeObject(4, clazz("Media"), 1, {{"title", "'old'"}, {"duration", "6"}});
    // The last two arguments are the linked ids: link 11 joins folder 1 to media 3, link 12 joins
    // it to media 4.
    storeObject(11, association("FolderMedia"), 1, {}, 1, 3);
    storeObject(12, association("FolderMedia"), 1, {}, 1, 4);
    auto session = signIn("admin", "admin-pw");
    // Every call fills a new node through a new scope, so the second read shows what was stored
    // and not the graph edited in memory.
    auto readFolders = [&] {
        auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
        SvrNodeCalls::readNode(*serviceDb, session, folders, scope("Signage::Folder{media}"));
        return folders;
    };
    auto folders = readFolders();
    // An assertion that stops the test, because the edits below address the media by position:
    // clip at 0, old at 1.
    ASSERT_EQ(dump(folders), "[1{name=root} media=[<11>3{duration=5 title=clip}, <12>4{duration=6 title=old}]]");

    std::shared_ptr<FwClassObject> folder = folders->at(0);
    folder->setValueByTypeId(field(clazz("Folder"), "name")->typeId(), IVariantEx(std::string("renamed")));
    auto media = std::static_pointer_cast<FwAssocObjectV>(
        folder->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0));
    // Cuts link 12 to "old". Clip stays at 0, so after the save the media attached below is found
    // at 1.
    media->Detach(1);
    auto added = FwClassObject::Create(ctx, clazz("Media"));
    added->setValueByTypeId(field(clazz("Media"), "title")->typeId(), IVariantEx(std::string("new")));
    added->setValueByTypeId(field(clazz("Media"), "duration")->typeId(), IVariantEx(7));
    media->Attach(added, nullptr);
    SvrNodeCalls::saveNode(*serviceDb, session, folders);

    // The ids of the new media and its link are not known beforehand. The save puts them into the
    // same objects in memory, and the expected text is built from there.
    const std::shared_ptr<FwObjCore> stored = media->at(1)->classObject()->objCore();
    ASSERT_GT(stored->id(), 0) << "the save hands out stored ids";
    const std::string link = std::to_string(media->at(1)->objCore()->id());
    EXPECT_EQ(dump(readFolders()), "[1{name=renamed} media=[<11>3{duration=5 title=clip}, <" + link + ">" +
                                       std::to_string(stored->id()) + "{duration=7 title=new}]]");
}

// A save that fails half-way leaves nothing behind: the new object written
// before the refused change is rolled back with it.
TEST_P(NodeCallsTest, FailingSaveRollsBackEverything)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'root'"}});
    auto session = signIn("carol", "carol-pw");
    auto folders = FwClassObjectV::Create(ctx, clazz("Folder"));
    SvrNodeCalls::readNode(*serviceDb, session, folders, scope("Signage::Folder{media}"));
    ASSERT_EQ(folders->size(), 1u);
    auto media = std::static_pointer_cast<FwAssocObjectV>(
        folders->at(0)->subAssocNodeByTypeId(association("FolderMedia")->typeId(), 0));
    auto added = FwClassObject::Create(ctx, clazz("Media"));
    // carol may read a media's title but not set it.
    added->setValueByTypeId(field(clazz("Media"), "title")->typeId(), IVariantEx(std::string("refused")));
    media->Attach(added, nullptr);
    // The save wraps the refusal: the exception caught here is the outer one, and the cause with
    // the type to check is in other().
    const IException e = thrown([&] { SvrNodeCalls::saveNode(*serviceDb, session, folders); });
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->type(), IEX_UNREADABLE);
    // Link objects have rows in this table as well, so a count of 1, folder 1 alone, rules out
    // both a leftover media and a leftover link.
    EXPECT_EQ(servicefixture::selectNumber(engine(1)->db(), "SELECT COUNT(*) FROM TB_OBJECT_1"), 1);
}

// Calls of several sessions at once: each runs on its own engine and call
// connection and sees what its user may see.
TEST_P(NodeCallsTest, SessionsReadAtTheSameTime)
{
    storeObject(1, clazz("Folder"), 1, {{"name", "'mine'"}});
    storeObject(2, clazz("Folder"), 11, {{"name", "'carols'"}});
    carolScope->fwRootScopeItem()->setRestrictedToUserOwner(true);
    // One per thread. A thread writes only to seen and failure of its own reader, so no lock is
    // needed.
    struct Reader {
        const char *name, *password;
        std::vector<int64_t> expected;
        std::shared_ptr<FwSession> session;
        std::shared_ptr<FwScope> scope;
        std::vector<std::vector<int64_t>> seen;
        std::string failure;
    };
    // Both users appear twice, so two sessions of one user overlap as well as sessions of
    // different users.
    std::vector<Reader> readers{{"admin", "admin-pw", {1, 2}, nullptr, nullptr, {}, {}},
                                {"carol", "carol-pw", {2}, nullptr, nullptr, {}, {}},
                                {"admin", "admin-pw", {1, 2}, nullptr, nullptr, {}, {}},
                                {"carol", "carol-pw", {2}, nullptr, nullptr, {}, {}}};
    FwClass *folder = clazz("Folder");
    // Sessions and scopes are prepared before any thread starts, with a separate scope for each
    // reader. The vector must not grow from here on, since the threads hold references to its
    // elements.
    for (Reader &r : readers) {
        r.session = signIn(r.name, r.password);
        r.scope = scope("Signage::Folder");
    }
    std::vector<std::thread> threads;
    for (Reader &r : readers)
        threads.emplace_back([&r, folder, this] {
            try {
                for (int i = 0; i < 5; ++i) {
                    auto folders = FwClassObjectV::Create(ctx, folder);
                    SvrNodeCalls::readNode(*serviceDb, r.session, folders, r.scope);
                    r.seen.push_back(idsOf(folders));
                }
            } catch (const IException &e) {
                // An exception leaving a thread's function would end the whole process, so its
                // text is kept and checked after the join.
                r.failure = e.formatAll();
            }
        });
    // The results may be read only once all threads have been joined.
    for (std::thread &t : threads)
        t.join();
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.failure, "");
        // Compares the number of reads as well as their content: for carol, five lists that each
        // hold just 2.
        EXPECT_EQ(r.seen, std::vector<std::vector<int64_t>>(5, r.expected));
    }
}

// Runs every test above once for each backend that serviceBackends() gives.
INSTANTIATE_TEST_SUITE_P(Backends, NodeCallsTest, servicefixture::serviceBackends(), backendName);
