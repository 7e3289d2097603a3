/*
 * Exercises class objects of the graph: making them, deleting them alone or as a tree, renewing
 * their identities and climbing from them to the objects above. The tests build small graphs of
 * folders, media and images; attaching an object also links its core back to the owner through a
 * weak reverse link, and many checks look at both sides. The recorder keeps the events in order,
 * so a test whose set-up sends events clears it right before the call it checks. Temporary ids
 * come from a shared counter that runs downwards, so tests read the counter first and expect ids
 * relative to it.
 */
#include "tessary/graph/fwclassobject.h"

#include "support/graphfixture.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/iclassobject.h"

#include "cmtext.h"
#include "ibytebuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Each test gets a fresh schema and recorder. Members are destroyed in reverse order, so the
// schema outlives the recorder.
class FwClassObjectTest : public ::testing::Test {
protected:
    GraphSchema s;
    EventRecorder rec;

    // A bare braced list cannot be an argument of EXPECT_EQ, since the macro would split it at its
    // commas; the parentheses of this call hold it together.
    std::vector<std::string> expect(std::initializer_list<std::string> events) { return events; }
};

TEST_F(FwClassObjectTest, CreateGivesConsecutiveTemporaryIdsAndOneSlotPerEnd)
{
    // The counter holds the id given last, so the next core gets one less: with the counter at n,
    // the first object gets n - 1 and the second n - 2.
    const int64_t next = FwObjCore::seq_temp.load() - 1;
    auto first = s.create(s.folder);
    auto second = s.create(s.image);
    EXPECT_EQ(first->id(), next);
    EXPECT_EQ(second->id(), next - 1);
    EXPECT_EQ(first->objCore()->attrCount(), s.folder->fieldAllCount());
    EXPECT_EQ(second->objCore()->attrCount(), s.image->fieldAllCount());
    EXPECT_EQ(first->objCore()->mainReferencer(), first);
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());

    // One node per end the class takes: a collection where the far end is
    // unbounded, a single node where it has at most one object.
    struct Case {
        const char *name;
        std::shared_ptr<FwClassObject> object;
        FwAssociation *association;
        // The end the object itself takes. The node leads to the opposite end, so its own end is 1
        // minus this value.
        short end;
        char kind;
    };
    const Case cases[] = {
        {"folder to its media (one-to-many)", first, s.folderMedia, 0, FW_NODE_ASSOCOBJECTV},
        {"folder to its icon (one-to-one)", first, s.folderIcon, 0, FW_NODE_ASSOCOBJECT},
        {"folder to its children (self, many)", first, s.folderTree, 0, FW_NODE_ASSOCOBJECTV},
        {"folder to its parent (self, one)", first, s.folderTree, 1, FW_NODE_ASSOCOBJECT},
        {"image to its folder (inherited end)", second, s.folderMedia, 1, FW_NODE_ASSOCOBJECT},
        {"image to the folder it is icon of", second, s.folderIcon, 1, FW_NODE_ASSOCOBJECT},
        {"image to its reviews", second, s.review, 1, FW_NODE_ASSOCOBJECTV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto node = c.object->subAssocNodeByTypeId(c.association->typeId(), c.end);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->nodeType(), c.kind);
        EXPECT_EQ(node->typeEx(), c.association);
        EXPECT_EQ(FwNode::assocEnd(node.get()), 1 - c.end);
    }
    // The counts rule out nodes beyond the listed ones: media, icon, children and parent for the
    // folder; folder, icon owner and reviews for the image.
    EXPECT_EQ(first->subAssocNodeCount(), 4);
    EXPECT_EQ(second->subAssocNodeCount(), 3);
    // The self association gives two different nodes.
    EXPECT_NE(first->subAssocNodeByTypeId(s.folderTree->typeId(), 0),
              first->subAssocNodeByTypeId(s.folderTree->typeId(), 1));
}

// An unknown type id and the id of an association are refused alike, since neither names a class;
// the message names the id and the function called. The id counter is compared as well, because a
// core made and dropped again would have used up an id.
TEST_F(FwClassObjectTest, CreateAndCreateRefRefuseTypeIdsThatNameNoClass)
{
    const int64_t unknown = 123456789;
    struct Case {
        const char *name;
        int64_t typeId;
        bool ref;
        std::string expected;
    };
    const Case cases[] = {
        {"unknown, Create", unknown, false,
         "0|Class with type id 123456789 was not found|FwClassObject::Create|src/tessary/fwclassobject"},
        {"unknown, CreateRef", unknown, true,
         "0|Class with type id 123456789 was not found|FwClassObject::CreateRef|src/tessary/fwclassobject"},
        {"association, Create", s.folderMedia->typeId(), false,
         "0|Class with type id " + LongToStringF(s.folderMedia->typeId(), false) +
             " was not found|FwClassObject::Create|src/tessary/fwclassobject"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = FwObjCore::seq_temp.load();
        IException e = thrown([&] {
            if (c.ref)
                FwClassObject::CreateRef(s.ctx, c.typeId);
            else
                FwClassObject::Create(s.ctx, c.typeId);
        });
        EXPECT_EQ(text(e), c.expected);
        EXPECT_EQ(FwObjCore::seq_temp.load(), before) << "no core was made";
    }
    // The facade finds the class by type id.
    auto node = IClassObject::Create(s.ctx, s.video->typeId());
    ASSERT_TRUE(node);
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(node)->instanceClass(), s.video);
}

// An association or an unknown type id gives false, not an error. The reference has no core, so it
// is an instance of nothing, not even of Media, the class it was made for.
TEST_F(FwClassObjectTest, InstanceOfFollowsTheGeneralizationsUpwards)
{
    auto image = s.create(s.image);
    auto ref = FwClassObject::CreateRef(s.ctx, s.media->typeId());
    struct Case {
        const char *name;
        int64_t typeId;
        bool image, ref;
    };
    const Case cases[] = {
        {"own class", s.image->typeId(), true, false},
        {"parent class", s.media->typeId(), true, false},
        {"built-in root class", s.iClassObject->typeId(), true, false},
        {"sibling class", s.video->typeId(), false, false},
        {"unrelated class", s.folder->typeId(), false, false},
        {"association", s.folderMedia->typeId(), false, false},
        {"unknown type id", 42, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image->instanceOf(c.typeId), c.image);
        EXPECT_EQ(ref->instanceOf(c.typeId), c.ref);
    }
    EXPECT_TRUE(ref->isNull());
    EXPECT_EQ(ref->instanceClass(), s.media);
    // Bound to a core of a sub class, the instance class is the core's.
    ref->setObjCore(image->objCore());
    EXPECT_EQ(ref->instanceClass(), s.image);
    // clazz stays the class the reference was made for, while instanceClass follows the core it is
    // bound to.
    EXPECT_EQ(ref->clazz(), s.media);
}

// The object is null afterwards in both cases, but only a stored one keeps its core as backup and
// counts as updated; a new one leaves nothing behind.
TEST_F(FwClassObjectTest, DeleteOfNewAndStoredObjects)
{
    struct Case {
        const char *name;
        bool stored;
    };
    for (const Case &c : {Case{"new object", false}, Case{"stored object", true}}) {
        SCOPED_TRACE(c.name);
        auto object = c.stored ? s.stored(s.media, 77) : s.create(s.media);
        // Held here so that the core lives on after the object has let go of it and can be
        // compared with the backup.
        const std::shared_ptr<FwObjCore> core = object->objCore();
        rec.name(object.get(), "M");
        rec.clear();
        object->Delete();
        EXPECT_TRUE(object->isNull());
        EXPECT_EQ(object->backupObjCore(), c.stored ? core : nullptr);
        EXPECT_EQ(object->updated(), c.stored);
        EXPECT_EQ(rec.events(), expect({"changed M"})) << lines(rec.events());
    }
}

// An object without a core has nothing to delete: the call returns normally, without a backup and
// without an event.
TEST_F(FwClassObjectTest, DeleteOfANullObjectChangesNothing)
{
    auto object = FwClassObject::CreateRef(s.ctx, s.folder);
    object->Delete();
    EXPECT_TRUE(object->isNull());
    EXPECT_FALSE(object->backupObjCore());
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

// The links are attached in the order new, stored, new, so that the kept link stands between the
// two that are cut. Taking entries out during the walk must not pass over one: link1 and link2 go,
// and link3 moves to index 0.
TEST_F(FwClassObjectTest, DeleteDetachesNewLinksAndKeepsStoredOnes)
{
    auto folder = s.stored(s.folder, 10);
    auto m1 = s.create(s.media);
    auto m2 = s.create(s.media);
    auto m3 = s.stored(s.media, 30);
    auto media = s.mediaOf(folder);
    auto link1 = media->Attach(m1, nullptr);
    // A core passed to Attach becomes the core of the link, here a stored one with id 300; with
    // nullptr the link gets a new core.
    auto link3 = media->Attach(m3, GraphSchema::storedCore(s.folderMedia, 300));
    auto link2 = media->Attach(m2, nullptr);
    // Both sides of the two new links get names, since both report their cut. The review
    // collections stay unnamed and show up as L[Image].
    rec.name(folder.get(), "F");
    rec.name(media.get(), "F.media");
    rec.name(link1.get(), "link1");
    rec.name(link2.get(), "link2");
    rec.name(link1->classObject().get(), "link1.obj");
    rec.name(link2->classObject().get(), "link2.obj");
    rec.name(s.folderOf(m1).get(), "M1.folder");
    rec.name(s.folderOf(m2).get(), "M2.folder");
    rec.name(s.folderOf(m1)->classObject().get(), "M1.folder.obj");
    rec.name(s.folderOf(m2)->classObject().get(), "M2.folder.obj");
    rec.clear();

    // For each cut link the far side reports first, then the link's own object, then the entry in
    // the collection. The change of the folder itself comes last.
    folder->Delete();

    // A cut new link releases its link core, whose review collection goes
    // with it and clears its cache of images.
    EXPECT_EQ(rec.events(), expect({
                                "detached M1.folder M1.folder.obj",
                                "detached link1 link1.obj",
                                "detached F.media link1",
                                "cleared L[Image]",
                                "detached M2.folder M2.folder.obj",
                                "detached link2 link2.obj",
                                "detached F.media link2",
                                "cleared L[Image]",
                                "changed F",
                            }))
        << lines(rec.events());
    ASSERT_EQ(media->size(), 1u);
    EXPECT_EQ(media->at(0), link3);
    EXPECT_EQ(media->backupSize(), 0u) << "new links leave no backup";
    EXPECT_EQ(link3->classObject()->objCore(), m3->objCore());
    EXPECT_TRUE(folder->isNull());
    EXPECT_EQ(folder->backupObjCore()->id(), 10);
    // The far side of each cut new link forgot it.
    EXPECT_FALSE(s.folderOf(m1)->isWeakRef());
    // The link to m3 was kept, so m3 still has its reverse link to the folder.
    EXPECT_TRUE(s.folderOf(m3)->isWeakRef());
}

// Both objects stand for the folder's core but are reached from below, once through a weak object
// and once through a weak link. After each refusal the core must still be in place, and no event
// may have been sent.
TEST_F(FwClassObjectTest, DeleteIsRefusedForWeakReferencesAndObjectsReachedBackwards)
{
    auto folder = s.create(s.folder);
    auto image = s.create(s.image);
    // This one call also makes the reverse link on the image through which the folder is reached
    // further down.
    s.iconOf(folder)->Attach(image, nullptr);
    // The image links back to the folder: that link's object refers to the
    // folder weakly, since the folder is above it.
    auto back = s.folderOf(image)->Attach(folder, nullptr);
    auto weak = back->classObject();
    ASSERT_TRUE(weak->isWeakRef());
    // The folder seen from the image through the reverse icon link.
    auto reached = s.iconFolderOf(image)->classObject();
    // Here it is the link that is weak, whereas the case above asks the object itself; the two are
    // refused with different messages.
    ASSERT_TRUE(s.iconFolderOf(image)->isWeakRef());
    rec.clear();

    struct Case {
        const char *name;
        std::shared_ptr<FwClassObject> object;
        std::string expected;
    };
    const Case cases[] = {
        {"reached through a reverse association object", reached,
         "0|This object is a attached at least on one weak association reference and cannot be "
         "deleted.|FwClassObject::Delete|src/tessary/fwclassobject"},
        {"weak reference", weak,
         "0|This object is pointing to a parent in the object hierarchy and cannot be "
         "deleted|FwClassObject::Delete|src/tessary/fwclassobject"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown([&] { c.object->Delete(); })), c.expected);
        EXPECT_EQ(c.object->activeObjCore(), folder->objCore());
    }
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

// The climb goes from an object to the core that holds its link and on through that core's reverse
// links until it meets the core asked for. Between A and B it would go round without end if it did
// not stop at the cycle; asking for D, which lies outside the cycle, forces it through the whole
// way.
TEST_F(FwClassObjectTest, AncestorTestClimbsReverseLinksAndEndsOnCycles)
{
    // Folders A and B are each other's parent: A's children hold B, B's
    // children hold A (as a weak reference), so the reverse links of the two
    // cores form a cycle.
    auto a = s.create(s.folder);
    auto b = s.create(s.folder);
    auto c = s.create(s.folder);
    auto aToB = s.childrenOf(a)->Attach(b, nullptr);
    auto bToA = s.childrenOf(b)->Attach(a, nullptr);
    ASSERT_TRUE(bToA->classObject()->isWeakRef());
    auto bNode = aToB->classObject(); // B below A
    auto cNode = s.iconOf(a)->classObject(); // null linked object below A
    // D links down to E only: the climb from B runs (D is not passed over
    // as a core without links) and ends on the cycle.
    auto d = s.create(s.folder);
    s.childrenOf(d)->Attach(s.create(s.folder), nullptr);
    // F links down through its single icon end alone.
    auto f = s.create(s.folder);
    auto fIcon = s.iconOf(f)->Attach(s.create(s.image), nullptr);
    // The object is null, yet it belongs to a link on the image's core, so there is a way up: from
    // the image through its reverse icon link to F.
    auto belowIcon = s.folderOf(fIcon->classObject())->classObject(); // null linked object below the icon

    struct Case {
        const char *name;
        std::shared_ptr<FwClassObject> object;
        std::shared_ptr<FwObjCore> core;
        bool expected;
    };
    const Case cases[] = {
        {"the parent's own core", bNode, a->objCore(), true},
        {"an ancestor of the parent through the cycle", bNode, b->objCore(), true},
        {"a core without links elsewhere", bNode, c->objCore(), false},
        {"a core with links elsewhere (walk must end)", bNode, d->objCore(), false},
        {"an ancestor linking down through a single end", belowIcon, f->objCore(), true},
        {"null object below A", cNode, a->objCore(), true},
        {"no parent association", c, a->objCore(), false},
        {"empty core", bNode, nullptr, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.object->isObjCoreReferencedOnParent(t.core), t.expected);
    }
}

// A stored folder A with stored links to an image B (icon, the lower slot)
// and a media object C (media, the higher slot); B has a stored link back to
// A, whose object refers to A weakly.
struct StoredTree {
    GraphSchema &s;
    std::shared_ptr<FwClassObject> a, b, c;
    std::shared_ptr<FwAssocObject> linkB, linkC, backLink;

    explicit StoredTree(GraphSchema &schema) : s(schema)
    {
        a = s.stored(s.folder, 100);
        b = s.stored(s.image, 200);
        c = s.stored(s.media, 300);
        // The passed cores make all three links stored ones. Deleting therefore keeps them as
        // backup, where links with new cores would simply be cut.
        linkB = s.iconOf(a)->Attach(b, GraphSchema::storedCore(s.folderIcon, 1001));
        linkC = s.mediaOf(a)->Attach(c, GraphSchema::storedCore(s.folderMedia, 1002));
        // This also puts a reverse link into A's media, which then holds C at index 0 and the link
        // from B at index 1. name() relies on that order.
        backLink = s.folderOf(b)->Attach(a, GraphSchema::storedCore(s.folderMedia, 1003));
    }

    // Each name is the path to the node, so an event shows its side of the link: A.icon.B is B
    // seen from A's icon link, B.iconOf.A is A seen through the reverse link.
    void name(EventRecorder &rec)
    {
        rec.name(a.get(), "A");
        rec.name(linkB.get(), "A.icon");
        rec.name(linkB->classObject().get(), "A.icon.B");
        rec.name(linkC.get(), "A.media[0]");
        rec.name(linkC->classObject().get(), "A.media[0].C");
        rec.name(s.mediaOf(a).get(), "A.media");
        rec.name(s.mediaOf(a)->at(1).get(), "A.media[1]");
        rec.name(s.iconFolderOf(b).get(), "B.iconOf");
        rec.name(s.iconFolderOf(b)->classObject().get(), "B.iconOf.A");
        rec.name(backLink.get(), "B.folder");
        rec.name(backLink->classObject().get(), "B.folder.A");
        rec.name(s.folderOf(c).get(), "C.folder");
        rec.name(s.folderOf(c)->classObject().get(), "C.folder.A");
    }
};

TEST_F(FwClassObjectTest, DeleteTreeWithoutScopeDeletesDepthFirstLastSlotFirst)
{
    // The expected events depend on the icon slot lying below the media slot. If a change of the
    // schema turns that round, the test stops here instead of failing on a long list of events.
    ASSERT_LT(s.folderIcon->positionAll(0), s.folderMedia->positionAll(0)) << "layout the test assumes";
    StoredTree t(s);
    ASSERT_TRUE(t.backLink->classObject()->isWeakRef());
    auto aMedia = s.mediaOf(t.a);
    ASSERT_EQ(aMedia->size(), 2u) << "C and the reverse link of B";
    t.name(rec);
    rec.clear();

    // A null scope sets no limit. The root changes first, then its slots follow from the last to
    // the first, so C below the media slot goes before B below the icon slot. The last two events
    // cut B's link back to A on both of its sides.
    t.a->DeleteTree(nullptr);

    EXPECT_EQ(rec.events(), expect({
                                "changed A",
                                "detached C.folder C.folder.A",
                                "detached A.media[0] A.media[0].C",
                                "changed A.media[0].C",
                                "detached B.iconOf B.iconOf.A",
                                "detached A.icon A.icon.B",
                                "changed A.icon.B",
                                "detached A.media A.media[1]",
                                "detached B.folder B.folder.A",
                            }))
        << lines(rec.events());
    // Every object is null with its stored core as backup; every stored link
    // is kept as backup with its former target.
    for (const auto &object : {t.linkB->classObject(), t.linkC->classObject(), t.a}) {
        EXPECT_TRUE(object->isNull());
        EXPECT_TRUE(object->backupObjCore());
    }
    EXPECT_EQ(t.linkB->backupObjCore()->id(), 1001);
    EXPECT_EQ(t.linkB->backupClassObjCore(), t.b->objCore());
    EXPECT_EQ(t.backLink->backupObjCore()->id(), 1003);
    // This link referred to A weakly, so its former target is found in the weak backup. It is the
    // core that A itself now keeps as its backup.
    EXPECT_EQ(t.backLink->backupWeakClassObjCore(), t.a->backupObjCore());
    // The deleted link to C still stands in the collection, because it was a stored one.
    EXPECT_EQ(aMedia->size(), 1u) << "the reverse link of B left A's media";
}

// Deleting A cuts its new links, so nothing is left that leads down to B and C. Both keep their
// cores and get no backup, unlike the objects below stored links in the test above.
TEST_F(FwClassObjectTest, DeleteTreeWithNewLinksDeletesOnlyTheRoot)
{
    auto a = s.stored(s.folder, 100);
    auto b = s.stored(s.image, 200);
    auto c = s.stored(s.media, 300);
    s.iconOf(a)->Attach(b, nullptr);
    auto aMedia = s.mediaOf(a);
    aMedia->Attach(c, nullptr);
    rec.name(a.get(), "A");
    a->DeleteTree(nullptr);
    // The events before this one come from cutting the links. With the change of A as the last,
    // nothing can have followed for B or C.
    EXPECT_EQ(rec.events().back(), "changed A");
    EXPECT_EQ(b->objCore()->id(), 200);
    EXPECT_EQ(c->objCore()->id(), 300);
    EXPECT_FALSE(b->backupObjCore());
    EXPECT_FALSE(s.iconFolderOf(b)->isWeakRef()) << "the new link was cut when A was deleted";
    EXPECT_EQ(aMedia->size(), 0u);
}

// A scope rooted at Folder that covers the icon links but not their class.
std::shared_ptr<FwScope> iconLinksOnly(GraphSchema &s)
{
    auto scope = std::make_shared<FwScope>(0, "icon links", s.folder, 'F');
    auto root = std::make_shared<FwScopeItem>(0, SIT_CLASS, s.folder, -1, scope.get());
    // No class item is inserted below this one, and that is what leaves the images themselves
    // outside the scope.
    auto links = std::make_shared<FwScopeItem>(0, SIT_ASSOCOBJECT, s.folderIcon, 1, scope.get());
    root->insert(0, links);
    scope->setRootScopeItem(root);
    return scope;
}

TEST_F(FwClassObjectTest, DeleteTreeCutsLinksToObjectsOutsideTheScope)
{
    StoredTree t(s);
    t.name(rec);
    auto scope = iconLinksOnly(s);
    rec.clear();

    t.a->DeleteTree(scope);

    // Compared with the run without a scope, the change of A.icon.B is absent because B itself is
    // not deleted; so B's link back to A stays as well, and nothing is reported for the link to C.
    EXPECT_EQ(rec.events(), expect({
                                "changed A",
                                "detached B.iconOf B.iconOf.A",
                                "detached A.icon A.icon.B",
                            }))
        << lines(rec.events());
    EXPECT_EQ(t.b->objCore()->id(), 200) << "B is outside the scope";
    EXPECT_EQ(t.c->objCore()->id(), 300);
    EXPECT_EQ(t.linkC->objCore()->id(), 1002) << "media links are not covered";
    EXPECT_EQ(t.linkB->backupObjCore()->id(), 1001);
}

// The scope starts at Media while the object is a folder. The check has to come before the first
// change, so that a refusal leaves the folder with its core and sends no event.
TEST_F(FwClassObjectTest, DeleteTreeRefusesAScopeThatDoesNotFitBeforeAnyChange)
{
    auto folder = s.create(s.folder);
    auto scope = std::make_shared<FwScope>(0, "media", s.media, 'F');
    scope->setRootScopeItem(std::make_shared<FwScopeItem>(0, SIT_CLASS, s.media, -1, scope.get()));
    IException e = thrown([&] { folder->DeleteTree(scope); });
    EXPECT_EQ(e.function(), "checkNodeScopeCompatibility");
    EXPECT_FALSE(folder->isNull());
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

// The cores stay the same objects and get new temporary ids. Their attributes go back to 'N' and
// their validity is cleared, while values and group owner remain.
TEST_F(FwClassObjectTest, ReCreateRenewsBreadthFirstWithoutEvents)
{
    ASSERT_LT(s.folderIcon->positionAll(0), s.folderMedia->positionAll(0)) << "layout the test assumes";
    StoredTree t(s);
    t.c->objCore()->setValue(s.title->positionAll(), IVariantEx("clip"));
    const auto buffer = IByteBuffer::Create();
    t.c->objCore()->setValue(s.thumbnail->positionAll(), IVariantEx(buffer));
    // Set to unchanged by hand, so that the 'N' found afterwards can only come from ReCreate. The
    // dates and the owner below get values for the same reason: to tell what was cleared from what
    // was left alone.
    buffer->setAction(' ');
    t.a->objCore()->setValidFrom(IDateTime::fromMsec(1000));
    t.a->objCore()->setValidUntil(IDateTime::fromMsec(2000));
    t.a->objCore()->setGroupOwnerId(5);
    rec.clear();
    // Read right before the call, since a core made in between would take n.
    const int64_t n = FwObjCore::seq_temp.load() - 1;

    t.a->ReCreate(nullptr);

    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
    // Breadth first: A; the icon link (A's lower slot) and B below it; the
    // media link; B's link back to A; then C. Reverse links and the weak
    // object below B's link are passed over.
    struct Row {
        const char *name;
        std::shared_ptr<FwObjCore> core;
        int64_t id;
    };
    const Row rows[] = {
        {"A", t.a->objCore(), n},
        {"icon link", t.linkB->objCore(), n - 1},
        {"B", t.b->objCore(), n - 2},
        {"media link", t.linkC->objCore(), n - 3},
        {"B's link back to A", t.backLink->objCore(), n - 4},
        {"C", t.c->objCore(), n - 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.core->id(), r.id);
        for (int pos = 0; pos < r.core->attrCount(); ++pos)
            EXPECT_EQ(r.core->attribute(pos)->action(), 'N') << "position " << pos;
        EXPECT_FALSE(r.core->validFrom().isValid());
        EXPECT_FALSE(r.core->validUntil().isValid());
    }
    // Six cores were renewed, from n down to n - 5. Renewing a reverse link or the weak object by
    // mistake would have moved the counter further.
    EXPECT_EQ(FwObjCore::seq_temp.load(), n - 5);
    EXPECT_EQ(buffer->action(), 'N');
    EXPECT_EQ(t.c->objCore()->value(s.title->positionAll()).toString(), "clip") << "values stay";
    EXPECT_EQ(t.a->objCore()->groupOwnerId(), 5) << "owners stay";
    // The sub nodes carry the new parent ids.
    EXPECT_EQ(s.iconOf(t.a)->parentId(), n);
    EXPECT_EQ(s.mediaOf(t.a)->parentId(), n);
}

// The scope covers A and its icon link, so just two ids are used: n for A and n - 1 for the link.
// The link is renewed although the object it points to keeps id 200.
TEST_F(FwClassObjectTest, ReCreateLeavesObjectsOutsideTheScopeTheirIdentity)
{
    StoredTree t(s);
    auto scope = iconLinksOnly(s);
    const int64_t n = FwObjCore::seq_temp.load() - 1;
    t.a->ReCreate(scope);
    EXPECT_EQ(t.a->objCore()->id(), n);
    EXPECT_EQ(t.linkB->objCore()->id(), n - 1);
    EXPECT_EQ(t.b->objCore()->id(), 200) << "the renewed link points to the old object";
    EXPECT_EQ(t.linkB->classObject()->objCore(), t.b->objCore());
    EXPECT_EQ(t.linkC->objCore()->id(), 1002);
    EXPECT_EQ(t.c->objCore()->id(), 300);
    EXPECT_EQ(FwObjCore::seq_temp.load(), n - 1);
}

// A class object is accepted whether it stands alone or belongs to a link; a link, a collection
// and a null pointer give an empty result.
TEST_F(FwClassObjectTest, FacadeFromFwNodeTakesClassObjectsOnly)
{
    auto folder = s.create(s.folder);
    auto link = s.iconOf(folder);
    EXPECT_TRUE(IClassObject::fromFwNode(folder));
    EXPECT_TRUE(IClassObject::fromFwNode(link->classObject()));
    EXPECT_FALSE(IClassObject::fromFwNode(link));
    EXPECT_FALSE(IClassObject::fromFwNode(s.mediaOf(folder)));
    EXPECT_FALSE(IClassObject::fromFwNode(nullptr));

    auto facade = IClassObject::fromFwNode(link->classObject());
    EXPECT_EQ(facade->parentAssoc(), link);
    EXPECT_EQ(facade->clazz(), static_cast<IClass *>(s.image));
    // The facade stands for the same object and not for a copy, so deleting through it makes the
    // folder null.
    facade = IClassObject::fromFwNode(folder);
    facade->Delete();
    EXPECT_TRUE(folder->isNull());
}

TEST_F(FwClassObjectTest, LinkedObjectKeptAfterItsLinkHasNoParentAssoc)
{
    // The object a link holds, kept by another owner past the link and past
    // the core that held the link: it no longer has a parent association.
    auto folder = s.create(s.folder);
    std::shared_ptr<FwAssocObject> link = s.iconOf(folder);
    link->Attach(s.create(s.image), nullptr);
    std::shared_ptr<FwClassObject> linked = link->classObject();
    ASSERT_EQ(linked->parentAssoc(), link);
    EXPECT_TRUE(linked->hasParentAssoc());
    // The test's own reference and the folder, whose core holds the link, both have to go before
    // the link is freed.
    link.reset();
    folder.reset();
    EXPECT_FALSE(linked->hasParentAssoc());
    EXPECT_FALSE(linked->parentAssoc());
    // Without a parent association there is nothing to climb, so the answer is false, even for the
    // object's own core.
    EXPECT_FALSE(linked->isObjCoreReferencedOnParent(linked->objCore()));
}

} // namespace
