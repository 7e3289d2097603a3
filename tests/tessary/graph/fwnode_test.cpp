/*
 * Checks how graph nodes hold an object core, answer for its values, report changes and hand
 * permission scope items to the nodes below them. The tests build small graphs from the fixture's
 * schema: the first ones bind own, weak and backup cores, and the later ones cover the wrapper
 * objects and the node list. In between, permission entries are set on a node, sent down by an
 * explicit walk or by attaching, and taken back by removal or detaching. Results are compared as
 * lists of item ids in order, so both a repeated entry and a changed order fail a test.
 */
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobject.h"

#include "support/graphfixture.h"

#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/iobject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Google Test builds a new fixture for each test, so the schema, the recorded events and the scope
// items start fresh every time.
class FwNodeTest : public ::testing::Test {
protected:
    GraphSchema s;
    EventRecorder rec;

    /// The ids of a permission list, in order.
    static std::vector<int> ids(std::span<IScopeItem *const> list)
    {
        // Duplicates and order are kept on purpose: the forwarding tests rely on seeing an entry
        // that was appended twice or in another place.
        std::vector<int> out;
        for (IScopeItem *item : list)
            out.push_back(FwNode::asFwScopeItem(item)->id());
        return out;
    }
    // Permission lists hold plain pointers, so each item is also stored in the fixture, which
    // outlives the nodes that are local to a test body. Class items are made with end -1, and
    // items for an association end with 0 or 1.
    std::shared_ptr<FwScopeItem> item(int id, T_SCOPEITEM_TYPE kind, FwTypeEx *type, short end)
    {
        auto made = std::make_shared<FwScopeItem>(id, kind, type, end, nullptr);
        m_items.push_back(made);
        return made;
    }

private:
    std::vector<std::shared_ptr<FwScopeItem>> m_items; // keep the items alive
};

// A node made by CreateRef has a class but no core. Questions about its state still get an answer,
// while access to its data throws an error that names the refused operation.
TEST_F(FwNodeTest, NullObjectHasNoDataAndRefusesDataOperations)
{
    auto object = FwClassObject::CreateRef(s.ctx, s.folder);
    EXPECT_TRUE(object->isNull());
    EXPECT_FALSE(object->isWeakRef());
    EXPECT_EQ(object->dataSize(), 0u);
    EXPECT_FALSE(object->updated());
    EXPECT_FALSE(object->activeObjCore());
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string function;
    };
    // The calls are wrapped in lambdas so that they run inside thrown() and not while the table is
    // built. Only the function name differs between the expected texts.
    const Case cases[] = {
        {"id", [&] { object->id(); }, "FwObject::id"},
        {"valueByPos", [&] { object->valueByPos(0); }, "FwObject::valueByPos"},
        {"setValueByTypeId", [&] { object->setValueByTypeId(s.name->typeId(), IVariantEx("x")); },
         "FwObject::setValueByTypeId"},
        {"subAssocNodeCount", [&] { object->subAssocNodeCount(); }, "FwObject::subAssocNodeCount"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown(c.call)), "0|Object is null|" + c.function + "|src/tessary/fwobject");
    }
}

TEST_F(FwNodeTest, UpdatedFollowsTheOwnCoreAndTheBackup)
{
    // Kept in a local for the whole test because the last case borrows its core weakly. If the
    // owner died first, that case would test a null node instead.
    auto owner = s.create(s.media);
    struct Case {
        const char *name;
        std::function<std::shared_ptr<FwClassObject>()> make;
        bool updated;
    };
    const Case cases[] = {
        {"new core, nothing changed", [&] { return s.create(s.media); }, true},
        {"stored core, nothing changed", [&] { return s.stored(s.media, 5); }, false},
        {"stored core, a value changed",
         [&] {
             auto o = s.stored(s.media, 5);
             o->setValueByTypeId(s.title->typeId(), IVariantEx("new title"));
             return o;
         },
         true},
        {"null node with a backup core",
         [&] {
             // This node never gets a core of its own, so the backup core alone must make it count
             // as updated.
             auto o = FwClassObject::CreateRef(s.ctx, s.media);
             o->setBackupObjCore(GraphSchema::storedCore(s.media, 5));
             return o;
         },
         true},
        {"weak reference to a new core",
         [&] {
             auto o = FwClassObject::CreateRef(s.ctx, s.media);
             // The borrowed core is a new one, which counts as updated in the first case. The
             // expected false therefore shows that a reference does not report the state of a core
             // it merely points to.
             o->setWeakObjCore(owner->objCore());
             return o;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make()->updated(), c.updated);
    }
}

// A weak reference reads through to the owner's core, so id() and mainReferencer() lead to the
// owner, but it counts no data as its own and must not keep the core alive.
TEST_F(FwNodeTest, WeakCoreOfADestroyedOwnerLeavesANullNode)
{
    auto owner = s.create(s.folder);
    auto reference = FwClassObject::CreateRef(s.ctx, s.folder);
    reference->setWeakObjCore(owner->objCore());
    EXPECT_TRUE(reference->isWeakRef());
    EXPECT_EQ(reference->id(), owner->id());
    EXPECT_EQ(reference->mainReferencer(), owner);
    EXPECT_EQ(reference->dataSize(), 0u);
    // Drops the test's only strong reference to the owner. The same reference node then turns null
    // without being told, and it stops calling itself weak.
    owner.reset();
    EXPECT_TRUE(reference->isNull());
    EXPECT_FALSE(reference->isWeakRef());
}

TEST_F(FwNodeTest, BindingACoreLabelsItsSubNodes)
{
    auto object = FwClassObject::CreateRef(s.ctx, s.folder);
    auto core = GraphSchema::storedCore(s.folder, 44);
    // Resets the parent ids first, so that the 44 found below can come only from setObjCore and
    // not from the way the stored core was built.
    for (int i = 0; i < core->subAssocNodeCount(); ++i)
        FwNode::setNodeParentId(core->subAssocNode(i).get(), 0);
    object->setObjCore(core);
    for (int i = 0; i < core->subAssocNodeCount(); ++i) {
        SCOPED_TRACE(i);
        auto node = core->subAssocNode(i);
        // Sub nodes are either single ends or collections, which are different classes. The static
        // cast checks nothing, so the node type has to pick the right one.
        const int64_t parentId = node->nodeType() == FW_NODE_ASSOCOBJECT
                                     ? std::static_pointer_cast<FwAssocObject>(node)->parentId()
                                     : std::static_pointer_cast<FwAssocObjectV>(node)->parentId();
        EXPECT_EQ(parentId, 44);
    }
    EXPECT_EQ(core->mainReferencer(), object);
    // Unbinding keeps the weak and backup cores.
    auto other = s.create(s.folder);
    object->setWeakObjCore(other->objCore());
    object->setBackupObjCore(core);
    // With its own core gone, the object falls back to the weak core as the active one. The local
    // named other must still be alive here, since the object does not own that core.
    object->setObjCore(nullptr);
    EXPECT_EQ(object->activeObjCore(), other->objCore());
    EXPECT_EQ(object->backupObjCore(), core);
}

TEST_F(FwNodeTest, ValuesByTypeIdUseThePositionAmongAllFields)
{
    auto image = s.create(s.image);
    // Throws away what creating the image recorded, so that the list compared below holds the
    // events of the set calls alone.
    rec.clear();
    EXPECT_TRUE(image->setValueByTypeId(s.title->typeId(), IVariantEx("sunset")));
    // Setting an equal value returns false and raises no event. That is why three successful set
    // calls in this part leave just two events in the recorder.
    EXPECT_FALSE(image->setValueByTypeId(s.title->typeId(), IVariantEx("sunset"))) << "equal value";
    EXPECT_EQ(image->valueByPos(s.title->positionAll()).toString(), "sunset");
    EXPECT_EQ(image->valueByTypeId(s.title->typeId()).toString(), "sunset");
    EXPECT_TRUE(image->setValueByPos(s.width->positionAll(), IVariantEx(640)));
    EXPECT_EQ(image->valueByTypeId(s.width->typeId()).toInt(), 640);
    const std::string core = "changed core(" + std::to_string(image->id()) + ")";
    EXPECT_EQ(rec.events(), (std::vector<std::string>{core, core})) << lines(rec.events());

    // The duration field belongs to the schema but not to this class, so the lookup by type id
    // fails in the object before a core value is read.
    EXPECT_EQ(text(thrown([&] { image->valueByTypeId(s.duration->typeId()); })),
              "0|Field with type id " + std::to_string(s.duration->typeId()) +
                  " was not found|FwObject::valueByTypeId|src/tessary/fwobject");
    // This field is found, unlike the one above, but the core itself refuses to change it. The
    // error therefore names FwObjCore as its source and not FwObject.
    const int64_t updateTsTypeId = s.root->findFieldById(-4)->typeId();
    EXPECT_EQ(text(thrown([&] { image->setValueByTypeId(updateTsTypeId, IVariantEx(1)); })),
              "0|Field UpdateTS cannot be changed|FwObjCore::setValue|src/tessary/fwobjcore");
    // Positions run from 0 to attrCount() - 1, so attrCount() is the first one out of range.
    EXPECT_EQ(text(thrown([&] { image->valueByPos(image->objCore()->attrCount()); })),
              "5||FwObjCore::attribute|src/tessary/fwobjcore");
    EXPECT_FALSE(image->attrHistList(s.title->positionAll()));

    EXPECT_FALSE(image->subAssocNodeByTypeId(s.folderTree->typeId(), 0)) << "not an end of Image";
    EXPECT_FALSE(image->subAssocNodeByTypeId(12345, 0));
    // An association has ends 0 and 1, so 2 is out of range even for a type id that the image does
    // have. Like an unknown type id, it gives an empty pointer and no error.
    EXPECT_FALSE(image->subAssocNodeByTypeId(s.folderIcon->typeId(), 2));
    EXPECT_EQ(image->subAssocNodeByTypeId(s.folderIcon->typeId(), 1),
              image->subAssocNodeByPos(s.folderIcon->positionAll(1)));
}

// With an empty permission list each of the four permissions is denied, IFP_NONE included. An item
// in the list does not help with a type id that matches no field.
TEST_F(FwNodeTest, FieldPermissionNeedsAPermissionScopeItem)
{
    auto image = s.create(s.image);
    for (IFieldPerm perm : {IFP_NONE, IFP_READ, IFP_WRITE, IFP_INIT_WRITE}) {
        SCOPED_TRACE(perm);
        EXPECT_FALSE(image->hasFieldPerm(s.title->typeId(), perm));
    }
    auto grant = item(5, SIT_CLASS, s.image, -1);
    image->permScopeItems().push_back(grant.get());
    EXPECT_FALSE(image->hasFieldPerm(9999, IFP_READ)) << "no such field";
}

TEST_F(FwNodeTest, ForwardingOneLevelAppendsEachMatchingItemOnce)
{
    // The folder holds one class item, 1, with a sub item for three of its ends: 2 for media, 3
    // for children and 4 for the parent. The icon end has none and must stay empty.
    auto folder = s.create(s.folder);
    auto root = item(1, SIT_CLASS, s.folder, -1);
    auto media = item(2, SIT_ASSOCEND, s.folderMedia, 1);
    auto children = item(3, SIT_ASSOCEND, s.folderTree, 1);
    auto parent = item(4, SIT_ASSOCEND, s.folderTree, 0);
    root->insert(0, media);
    root->insert(1, children);
    root->insert(2, parent);
    folder->permScopeItems().push_back(root.get());

    folder->forwardPermissionsToSubNodesLoc(folder->permScopeItems());
    // The second call is deliberate: the entries are already there, so a walk that did not look
    // for them would leave {2, 2} in the media list.
    folder->forwardPermissionsToSubNodesLoc(folder->permScopeItems());

    EXPECT_EQ(ids(s.mediaOf(folder)->permScopeItems()), std::vector<int>{2});
    EXPECT_EQ(ids(s.childrenOf(folder)->permScopeItems()), std::vector<int>{3});
    EXPECT_EQ(ids(s.parentOf(folder)->permScopeItems()), std::vector<int>{4});
    EXPECT_TRUE(s.iconOf(folder)->permScopeItems().empty());
    EXPECT_EQ(ids(folder->permScopeItems()), std::vector<int>{1});

    // An iterating end item passes itself down again below the objects it
    // covers: a child folder's children get it too.
    children->setIterate(true);
    // Holds the end item itself and not the class item above it, which is the list a child folder
    // would have after receiving the item from its parent's collection.
    std::vector<IScopeItem *> onlyChildren{children.get()};
    auto sub = s.create(s.folder);
    sub->forwardPermissionsToSubNodesLoc(onlyChildren);
    EXPECT_EQ(ids(s.childrenOf(sub)->permScopeItems()), std::vector<int>{3});

    // Taking entries back clears the ends below, but the list that was passed in, here the
    // folder's own, keeps its item.
    folder->removePermissionsFromSubNodesLoc(folder->permScopeItems());
    EXPECT_TRUE(s.mediaOf(folder)->permScopeItems().empty());
    EXPECT_TRUE(s.parentOf(folder)->permScopeItems().empty());
    EXPECT_EQ(ids(folder->permScopeItems()), std::vector<int>{1});
}

TEST_F(FwNodeTest, CollectionsForwardTheirEntriesToEveryItemOnce)
{
    auto list = FwClassObjectV::Create(s.ctx, s.media);
    auto five = item(5, SIT_CLASS, s.media, -1);
    auto seven = item(7, SIT_CLASS, s.media, -1);
    list->add(s.create(s.media));
    list->at(0)->permScopeItems().push_back(seven.get());
    // The item already holds 7, so forwarding {5, 7} appends only the 5 and gives {7, 5}. The
    // existing order is kept and not replaced by the collection's.
    list->permScopeItems() = {five.get(), seven.get()};

    list->forwardPermissionsToSubNodes();
    EXPECT_EQ(ids(list->at(0)->permScopeItems()), (std::vector<int>{7, 5}));

    // Taking entries away removes the first entry of each id from every item;
    // entries with other ids stay.
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    auto other = item(9, SIT_CLASS, s.media, -1);
    for (int k = 0; k < 2; ++k) {
        auto link = links->Attach(s.create(s.media), nullptr);
        // Traced through the removal of {5, 7}: {7, 9, 5, 7} loses its single 5 and its first 7,
        // which leaves {9, 7}.
        link->permScopeItems() = {seven.get(), other.get(), five.get(), seven.get()};
    }
    // Set only after both links are attached. An earlier assignment would make Attach forward the
    // entries and change the lists prepared above.
    links->permScopeItems() = {five.get(), seven.get()};
    links->removePermissionsFromSubNodes();
    for (uint64_t i = 0; i < links->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids(links->at(i)->permScopeItems()), (std::vector<int>{9, 7}));
    }
    EXPECT_EQ(ids(links->permScopeItems()), (std::vector<int>{5, 7}));
}

TEST_F(FwNodeTest, AttachForwardsAndDetachOfANewLinkTakesBackThePermissions)
{
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    // An end item for the folder's media with a sub item for the reviews of
    // each placement.
    auto mediaItem = item(2, SIT_ASSOCEND, s.folderMedia, 1);
    auto reviews = item(3, SIT_ASSOCEND, s.review, 1);
    mediaItem->insert(0, reviews);
    // The collection must have its entry before Attach, because attaching is what passes it on: to
    // the link, to the linked object, and as sub item 3 to the link's reviews.
    links->permScopeItems() = {mediaItem.get()};

    auto link = links->Attach(s.create(s.image), nullptr);
    auto linkReviews = s.many(link, s.review, 0);
    EXPECT_EQ(ids(link->permScopeItems()), std::vector<int>{2});
    EXPECT_EQ(ids(link->classObject()->permScopeItems()), std::vector<int>{2}) << "the class item of an end item is itself";
    EXPECT_EQ(ids(linkReviews->permScopeItems()), std::vector<int>{3});

    // The link and its reviews are held by locals, so their lists can still be read after the
    // detach. Entries are taken back from below the link only.
    link->Detach(true);
    EXPECT_TRUE(linkReviews->permScopeItems().empty());
    EXPECT_TRUE(link->classObject()->permScopeItems().empty());
    EXPECT_EQ(ids(link->permScopeItems()), std::vector<int>{2}) << "its own list stays";

    // Inserting into a collection alone hands its entries to the new node.
    auto list = FwClassObjectV::Create(s.ctx, s.folder);
    auto root = item(1, SIT_CLASS, s.folder, -1);
    auto icon = item(4, SIT_ASSOCEND, s.folderIcon, 1);
    root->insert(0, icon);
    list->permScopeItems() = {root.get()};
    auto inserted = list->Add(s.create(s.folder));
    EXPECT_EQ(ids(inserted->permScopeItems()), std::vector<int>{1});
    EXPECT_EQ(ids(s.iconOf(inserted)->permScopeItems()), std::vector<int>{4});
    // Deleting a new item takes them back from below it.
    auto iconSlot = s.iconOf(inserted);
    // Unlike the detached link above, which keeps its own entry, the deleted object loses its own
    // list as well as what its icon end had received.
    list->Delete(0);
    EXPECT_TRUE(iconSlot->permScopeItems().empty());
    EXPECT_TRUE(inserted->permScopeItems().empty());
}

// The plain walk passes nothing to removed items; the removed-items walk
// gives a detached stored link its collection's entries, the links that
// hang on it (detached with it, below its backup core) theirs, and an object
// taken out of a collection the collection's.
TEST_F(FwNodeTest, RemovedItemsTakeTheEntriesOfTheirCollection)
{
    auto folders = item(1, SIT_CLASS, s.folder, -1);
    auto media = item(2, SIT_ASSOCEND, s.folderMedia, 1);
    auto reviewers = item(3, SIT_ASSOCEND, s.review, 1);
    folders->insert(0, media);
    media->insert(0, reviewers);
    auto folder = s.stored(s.folder, 1);
    auto links = s.mediaOf(folder);
    // The link gets a stored core, and so does the review link below. Detaching moves such links
    // to the backup list of their collection, where the later walk has to find them.
    auto link = links->Attach(s.stored(s.image, 10), GraphSchema::storedCore(s.folderMedia, 20));
    auto linkReviewers = s.many(link, s.review, 0);
    linkReviewers->Attach(s.stored(s.image, 30), GraphSchema::storedCore(s.review, 40));
    links->Detach(0);
    ASSERT_EQ(links->backupSize(), 1u);
    ASSERT_EQ(linkReviewers->backupSize(), 1u) << "the review link goes with the link it hangs on";
    // Plain pointers are enough, as the backup lists own these nodes and the collections stay
    // alive until the end of the test.
    FwNode *detached = links->backupAt(0).get();
    FwNode *detachedReview = linkReviewers->backupAt(0).get();

    auto list = FwClassObjectV::Create(s.ctx, s.media);
    list->add(s.stored(s.media, 50));
    list->Delete(0);
    ASSERT_EQ(list->backupSize(), 1u);
    FwNode *deleted = list->backupAt(0).get();

    for (FwNode *node : {detached, detachedReview, deleted})
        node->permScopeItems().clear();
    // Permissions are assigned only now, after the removals and the clearing, so any entry found
    // on a removed node must come from one of the walks below.
    folder->permScopeItems() = {folders.get()};
    auto mediaRoot = item(5, SIT_CLASS, s.media, -1);
    list->permScopeItems() = {mediaRoot.get()};
    folder->forwardPermissionsToSubNodes();
    list->forwardPermissionsToSubNodes();
    for (FwNode *node : {detached, detachedReview, deleted})
        EXPECT_TRUE(node->permScopeItems().empty());

    folder->forwardPermissionsToRemovedItems();
    list->forwardPermissionsToRemovedItems();
    // The ids follow the item tree: the folder's item 1 has sub item 2 for its media, and that one
    // has sub item 3 for the reviews. The deleted object gets 5 straight from its list.
    EXPECT_EQ(ids(detached->permScopeItems()), std::vector<int>{2});
    EXPECT_EQ(ids(detachedReview->permScopeItems()), std::vector<int>{3});
    EXPECT_EQ(ids(deleted->permScopeItems()), std::vector<int>{5});
}

// The linked class object of an empty single end is the same whether or not
// something asked for it before: a null object of the end's class below the
// end, with the class items forwarded to the end before or after.
TEST_F(FwNodeTest, EmptySingleEndsLinkedObjectHoldsWhatWasForwardedToIt)
{
    auto iconItem = item(4, SIT_ASSOCEND, s.folderIcon, 1);
    for (const bool askedFirst : {false, true}) {
        SCOPED_TRACE(askedFirst);
        auto folder = s.create(s.folder);
        auto icon = s.iconOf(folder);
        if (askedFirst) {
            // Asking for the linked object creates it, so this pass forwards to an existing
            // object, while the other pass creates it only after forwarding.
            ASSERT_TRUE(icon->classObject());
        }
        icon->permScopeItems() = {iconItem.get()};
        icon->forwardPermissionsToSubNodes();

        const std::shared_ptr<FwClassObject> linked = icon->classObject();
        EXPECT_EQ(linked->clazz(), s.image);
        EXPECT_EQ(linked->parentAssoc(), icon);
        EXPECT_FALSE(linked->activeObjCore());
        EXPECT_EQ(ids(linked->permScopeItems()), std::vector<int>{4});
        EXPECT_EQ(icon->classObject(), linked) << "made once";

        auto image = s.create(s.image);
        // Attaching puts the image's core into the linked object that already exists instead of
        // replacing it. Pointers taken earlier stay valid, and the entry 4 is neither lost nor
        // doubled.
        icon->Attach(image, nullptr);
        EXPECT_EQ(icon->classObject(), linked);
        EXPECT_EQ(linked->activeObjCore(), image->objCore());
        EXPECT_EQ(ids(linked->permScopeItems()), std::vector<int>{4});
        icon->removePermissionsFromSubNodes();
        EXPECT_TRUE(linked->permScopeItems().empty());
    }
}

// A walk that meets many nodes reaches each and gives every node below the
// entries, an object listed twice once; taking them back reaches each
// again.
TEST_F(FwNodeTest, ForwardingReachesEveryNodeOfALargeListOnce)
{
    auto list = FwClassObjectV::Create(s.ctx, s.folder);
    auto root = item(1, SIT_CLASS, s.folder, -1);
    auto icon = item(4, SIT_ASSOCEND, s.folderIcon, 1);
    root->insert(0, icon);
    std::vector<std::shared_ptr<FwClassObject>> folders;
    for (int i = 0; i < 40; ++i) {
        folders.push_back(s.create(s.folder));
        list->add(folders.back());
    }
    auto twice = FwClassObjectV::Create(s.ctx, s.folder);
    // The first folder is met three times in all, twice through this list and once through the
    // large one, and must still end up with a single entry.
    twice->add(folders.front());
    twice->add(folders.front());
    twice->permScopeItems() = {root.get()};
    list->permScopeItems() = {root.get()};

    twice->forwardPermissionsToSubNodes();
    list->forwardPermissionsToSubNodes();
    for (size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids(folders[i]->permScopeItems()), std::vector<int>{1});
        EXPECT_EQ(ids(s.iconOf(folders[i])->permScopeItems()), std::vector<int>{4});
    }

    // Only the large list takes its entries back. The first folder is emptied too, since it held
    // the shared entry just once.
    list->removePermissionsFromSubNodes();
    for (size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(folders[i]->permScopeItems().empty());
        EXPECT_TRUE(s.iconOf(folders[i])->permScopeItems().empty());
    }
}

// Many folders linked to one parent, the way a read links them: each link
// is attached with entries for the parent end, whose sub item reaches the
// parent's children, so every attach walks the parent's reverse links. On
// the way a new link is detached, the children's collection gains a second
// entry, the parent takes back what it passed down (nothing: its reverse
// links lose the collection's entries) and a child is attached from the
// parent's side with entries of its own, which it passes on at the next
// walks. Under a grow-only scope, which passes over the reverse links
// earlier attaches served, every list must be what the plain walk gives,
// in the same order, after every step.
TEST_F(FwNodeTest, AGrowOnlyScopeGivesEveryListOfThePlainWalk)
{
    auto up = item(4, SIT_ASSOCEND, s.folderTree, 0);
    auto down = item(3, SIT_ASSOCEND, s.folderTree, 1);
    up->insert(0, down);
    auto up2 = item(6, SIT_ASSOCEND, s.folderTree, 0);
    auto down2 = item(7, SIT_ASSOCEND, s.folderTree, 1);
    up2->insert(0, down2);
    auto own = item(9, SIT_ASSOCEND, s.folderTree, 1);
    auto more = item(11, SIT_ASSOCEND, s.folderTree, 1);

    // After each step, the ids of every list of the graph: the parent's,
    // its children collection's, each item's there and its class object's,
    // then each child's, its link's and that link's class object's.
    using Lists = std::vector<std::vector<int>>;
    // Builds a whole new graph on each call and returns item ids only, with no object ids or
    // pointers, so the results of two separate runs can be compared directly.
    auto linkMany = [&] {
        std::vector<Lists> steps;
        auto parent = s.create(s.folder);
        std::vector<std::shared_ptr<FwClassObject>> children;
        std::shared_ptr<FwAssocObject> forward;
        for (int i = 0; i < 60; ++i) {
            children.push_back(s.create(s.folder));
            auto link = s.parentOf(children.back());
            // Set before Attach, which forwards it. The first 30 links bring sub item 3 to the
            // parent's children and the rest bring 7.
            link->permScopeItems() = {i < 30 ? up.get() : up2.get()};
            link->Attach(parent, nullptr);
            if (i == 20)
                s.parentOf(children[3])->Detach(true);
            if (i == 45)
                parent->removePermissionsFromSubNodes();
            // As a read does, the new link gets entries of its own, and
            // later one more.
            if (i == 50) {
                forward = s.childrenOf(parent)->Attach(s.create(s.folder), nullptr);
                forward->permScopeItems() = {own.get()};
            }
            if (i == 55)
                forward->permScopeItems().push_back(more.get());

            // The reference is used only within this round, because the next emplace_back may move
            // the vector's elements.
            Lists &lists = steps.emplace_back();
            lists.push_back(ids(parent->permScopeItems()));
            lists.push_back(ids(s.childrenOf(parent)->permScopeItems()));
            for (const auto &reverse : s.childrenOf(parent)->items()) {
                lists.push_back(ids(reverse->permScopeItems()));
                lists.push_back(ids(reverse->classObject()->permScopeItems()));
            }
            for (const auto &child : children) {
                lists.push_back(ids(child->permScopeItems()));
                lists.push_back(ids(s.parentOf(child)->permScopeItems()));
                // Child 3 has an empty parent end from step 20 on. classObject() still returns a
                // null object there, so the call works and every child adds exactly three lists.
                lists.push_back(ids(s.parentOf(child)->classObject()->permScopeItems()));
            }
        }
        return steps;
    };

    // The plain run has to come first: the scope opened further down stays in force until the end
    // of the test.
    const std::vector<Lists> plain = linkMany();
    ASSERT_EQ(plain.size(), 60u);
    const Lists &last = plain.back();
    // The collection ends with 60 links: 60 attached, less one detached, plus one from the
    // parent's side. With two lists for the parent, two per link and three per child this makes 2
    // + 120 + 180 = 302.
    ASSERT_EQ(last.size(), 2 + 2 * 60 + 3 * 60);
    EXPECT_EQ(last[1], (std::vector<int>{3, 7})) << "the children's collection";
    EXPECT_EQ(last[2], (std::vector<int>{3, 7})) << "the first reverse link";
    EXPECT_EQ(last[3], (std::vector<int>{3, 7})) << "its class object";
    // When the parent's own link was attached, 51 children had been linked and one detached, so it
    // has index 50 in the collection. Its class object got 3 and 7 from the collection, and later
    // walks added 9 and then 11.
    EXPECT_EQ(last[2 + 2 * 50 + 1], (std::vector<int>{3, 7, 9, 11})) << "the class object of the link from the parent";

    FwNode::GrowOnlyScope scope;
    const std::vector<Lists> grown = linkMany();
    ASSERT_EQ(grown.size(), plain.size());
    for (size_t step = 0; step < plain.size(); ++step) {
        // Equal sizes are checked first because the inner loop indexes both runs by the plain
        // one's size. ASSERT stops at the first difference, which names the step where the runs
        // part.
        ASSERT_EQ(grown[step].size(), plain[step].size()) << "step " << step;
        for (size_t i = 0; i < plain[step].size(); ++i)
            ASSERT_EQ(grown[step][i], plain[step][i]) << "step " << step << ", list " << i;
    }
}

TEST_F(FwNodeTest, FacadesForwardAndWrapByKind)
{
    auto image = s.create(s.image);
    auto list = FwClassObjectV::Create(s.ctx, s.media);

    auto node = INode::fromFwNode(list);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->nodeType(), FW_NODE_CLASSOBJECTV);
    EXPECT_EQ(node->typeEx(), static_cast<ITypeEx *>(s.media));
    EXPECT_EQ(node->serviceCtx(), std::static_pointer_cast<IServiceCtx>(s.ctx));
    EXPECT_FALSE(node->updated());
    // Wrapping a null node gives a null wrapper, so callers can test the result instead of the
    // argument.
    EXPECT_FALSE(INode::fromFwNode(nullptr));

    // IObject wraps any node kind; object operations on a collection are
    // refused.
    auto wrongKind = IObject::fromFwNode(list);
    // Wrapping a collection as an object succeeds. The node kind is checked only when an object
    // operation such as id() is called, and that call throws.
    ASSERT_TRUE(wrongKind);
    EXPECT_EQ(text(thrown([&] { wrongKind->id(); })),
              "0|Node is not an object|IObject::object|src/tessary/iobject");

    auto object = IObject::fromFwNode(image);
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->setValueByTypeId(s.title->typeId(), IVariantEx("x")));
    EXPECT_EQ(object->valueByPos(s.title->positionAll()).toString(), "x");
    EXPECT_EQ(object->valueByTypeId(s.title->typeId()).toString(), "x");
    EXPECT_EQ(object->id(), image->id());
    EXPECT_FALSE(object->isNull());
    EXPECT_EQ(object->subAssocNodeCount(), image->subAssocNodeCount());
    EXPECT_EQ(object->subAssocNodeByTypeId(s.folderIcon->typeId(), 1), s.iconFolderOf(image));
    // The wrapper keeps no state of its own here: the new value is read back from the wrapped
    // image, whose core also notes that a built-in field has changed.
    object->setGroupOwnerId(12);
    EXPECT_EQ(image->groupOwnerId(), 12);
    EXPECT_TRUE(image->objCore()->builtInFieldsUpdated());
    // A copy shares the node.
    IObject copy(*object);
    EXPECT_EQ(copy.getNode$(), image);
}

TEST_F(FwNodeTest, NodeListSharesItsRoots)
{
    // The cast is unchecked and relies on Create() making a FwNodeV behind the INodeV interface.
    auto list = std::static_pointer_cast<FwNodeV>(INodeV::Create());
    ASSERT_TRUE(list);
    auto a = INode::fromFwNode(s.create(s.folder));
    auto b = INode::fromFwNode(s.create(s.media));
    list->add(a);
    list->add(b);
    // A null entry is dropped silently, so the size stays at 2 and no position in the list is
    // empty.
    list->add(nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->indexOf(b), 1u);
    // A different folder of the same class is not found, as the search goes by node and not by
    // type. A null argument gives npos as well.
    EXPECT_EQ(list->indexOf(INode::fromFwNode(s.create(s.folder))), FwNodeV::npos);
    EXPECT_EQ(list->indexOf(nullptr), FwNodeV::npos);

    FwNodeV copy(*list);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.at(0), a->getNode$());
    list->Delete(5);
    EXPECT_EQ(list->size(), 2u) << "an index beyond the size does nothing";
    list->Delete(0);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0), b->getNode$());
    // The copy still holds two nodes and the source one, so assignment that appended would give 3
    // instead of 1.
    copy = *list;
    EXPECT_EQ(copy.size(), 1u) << "assignment empties the list first";
    list->clear();
    EXPECT_EQ(list->size(), 0u);
}

} // namespace
