/*
 * Exercises a single association slot, checking what happens to its link core, its target object
 * and the reverse slot at the far end when links are attached, replaced, refused and detached.
 * Tests build nodes through the schema fixture, give the interesting ones readable names, clear
 * the recorder, make a call and then compare both the recorded events and the cores each end
 * holds. The expected order is the same throughout: the reverse end reports before the forward
 * end, and a former link is fully detached before its successor is attached. Ownership runs one
 * way, with the forward slot holding cores strongly and the reverse slot only weakly.
 */
#include "tessary/graph/fwassocobject.h"

#include "support/graphfixture.h"

#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iclassobject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// GoogleTest builds a new fixture object for every test, so neither the schema nor the recorded
// events and names carry over from one test to the next. Blocks within a single test do share
// them, which is why the tests clear the recorder before the call they measure.
class FwAssocObjectTest : public ::testing::Test {
protected:
    GraphSchema s;
    EventRecorder rec;

    /// Names a single slot and its linked class object "<label>" and
    /// "<label>.obj".
    void name(const std::shared_ptr<FwAssocObject> &link, const std::string &label)
    {
        // Names are registered under the node's raw pointer, so they hold only while that node
        // lives and must be set before the call whose events should show them.
        rec.name(link.get(), label);
        rec.name(link->classObject().get(), label + ".obj");
    }
};

// Passing the slot's own class object is treated as a no-op even though no link core is given.
// Without that shortcut the call would detach the link and make a new core, which the comparison
// of both cores and the empty event list would reveal.
TEST_F(FwAssocObjectTest, AttachingTheOwnLinkedObjectAgainChangesNothing)
{
    auto folder = s.create(s.folder);
    auto link = s.iconOf(folder);
    link->Attach(s.create(s.image), nullptr);
    const auto linkCore = link->objCore();
    const auto target = link->classObject()->objCore();
    rec.clear();
    EXPECT_EQ(link->Attach(link->classObject(), nullptr), link);
    EXPECT_EQ(link->objCore(), linkCore);
    EXPECT_EQ(link->classObject()->objCore(), target);
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

// Covers both shapes a reverse end can take: a single slot, which is filled in place, and a
// collection, which gains an item.
TEST_F(FwAssocObjectTest, AttachMakesANewLinkAndTheReverseObjectFirst)
{
    // One-to-one: the reverse object is the image's single slot.
    {
        SCOPED_TRACE("one-to-one");
        auto folder = s.create(s.folder);
        auto image = s.create(s.image);
        auto link = s.iconOf(folder);
        auto reverse = s.iconFolderOf(image);
        name(link, "F.icon");
        name(reverse, "I.iconOf");
        rec.clear();
        // Temporary ids count downwards, so a counter at -7 means the new link core must get -8.
        // The counter is read directly before Attach, because any core made in between could take
        // that id.
        const int64_t next = FwObjCore::seq_temp.load() - 1;

        EXPECT_EQ(link->Attach(image, nullptr), link);

        EXPECT_EQ(rec.events(), (std::vector<std::string>{"attached I.iconOf I.iconOf.obj",
                                                          "attached F.icon F.icon.obj"}))
            << lines(rec.events());
        ASSERT_TRUE(link->objCore());
        EXPECT_EQ(link->objCore()->id(), next);
        EXPECT_EQ(link->objCore()->typeEx(), s.folderIcon);
        EXPECT_EQ(link->classObject()->objCore(), image->objCore()) << "held strongly";
        EXPECT_FALSE(link->classObject()->isWeakRef());
        // The reverse slot refers back without owning: its strong core is empty and both the link
        // core and the folder core are reached through weak ones. Two strong ends would keep each
        // other alive.
        EXPECT_TRUE(reverse->isWeakRef());
        EXPECT_FALSE(reverse->objCore());
        EXPECT_EQ(reverse->weakObjCore(), link->objCore());
        EXPECT_EQ(reverse->classObject()->weakObjCore(), folder->objCore());
        EXPECT_EQ(link->parentId(), folder->id());
        EXPECT_TRUE(link->updated()) << "a new link core";
    }
    // Many-to-one seen from the object: the reverse object is a new item of
    // the folder's media collection.
    {
        SCOPED_TRACE("reverse into a collection");
        // The nodes named above have gone.
        rec.forgetNames();
        auto folder = s.create(s.folder);
        auto media = s.create(s.media);
        auto link = s.folderOf(media);
        auto folderMedia = s.mediaOf(folder);
        name(link, "M.folder");
        rec.name(folderMedia.get(), "F.media");
        rec.clear();

        link->Attach(folder, nullptr);

        // The reverse item does not exist until Attach runs, so it cannot be named beforehand and
        // its event shows a description instead. The text contains the folder's id as parent, so a
        // folder with id -12 gives "A[FolderMedia.1 p=-12]".
        const std::string reverse = "A[FolderMedia.1 p=" + std::to_string(folder->id()) + "]";
        EXPECT_EQ(rec.events(), (std::vector<std::string>{"attached F.media " + reverse,
                                                          "attached M.folder M.folder.obj"}))
            << lines(rec.events());
        // Asserted rather than expected, because the following lines index element 0.
        ASSERT_EQ(folderMedia->size(), 1u);
        EXPECT_EQ(folderMedia->at(0)->weakObjCore(), link->objCore());
        EXPECT_EQ(folderMedia->at(0)->classObject()->weakObjCore(), media->objCore());
        EXPECT_EQ(folderMedia->classObjectV()->at(0), folderMedia->at(0)->classObject()) << "cache in step";
    }
}

// Each refused call must throw before it touches anything, so the state of both the empty slot and
// the linked pair is checked after every case.
TEST_F(FwAssocObjectTest, RefusedCallsChangeNothing)
{
    auto otherCtx = schemafixture::makeServiceCtx("Other");
    // Has the class that the icon slot accepts, so the service context is the only reason left for
    // refusing it.
    auto foreign = std::make_shared<FwClassObject>(otherCtx.get(), s.image);

    auto folder = s.create(s.folder);
    auto image = s.create(s.image);
    auto link = s.iconOf(folder);
    link->Attach(image, nullptr);
    auto reverse = s.iconFolderOf(image);
    auto empty = s.iconOf(s.create(s.folder));
    // A media node bound to an image core: the declared class decides.
    auto mediaNode = FwClassObject::CreateRef(s.ctx, s.media);
    mediaNode->setObjCore(s.create(s.image)->objCore());
    auto otherFolder = s.create(s.folder);
    auto video = s.create(s.video);
    rec.clear();

    struct Case {
        const char *name;
        std::function<void()> call;
        std::string expected;
    };
    // The expected text joins the parts of the exception with bars, among them the message, the
    // method and the source path. The lambdas capture by reference and run only in the loop below,
    // so the nodes they use must outlive it.
    const Case cases[] = {
        {"object of another service context", [&] { empty->Attach(foreign, nullptr); },
         "0|Nodes must have same service contexts|FwAssocObject::Attach|src/tessary/fwassocobject"},
        {"attach on a reverse association object", [&] { reverse->Attach(otherFolder, nullptr); },
         "0|This is a weak association reference that doesn't support changing operations."
         "|FwAssocObject::Attach|src/tessary/fwassocobject"},
        {"class that is no sub class of the end class", [&] { empty->Attach(video, nullptr); },
         "0|attaching Object must have the same type or a sub type of this Object"
         "|FwAssocObject::Attach|src/tessary/fwassocobject"},
        {"declared class decides, not the core's", [&] { empty->Attach(mediaNode, nullptr); },
         "0|attaching Object must have the same type or a sub type of this Object"
         "|FwAssocObject::Attach|src/tessary/fwassocobject"},
        {"detach on a reverse association object", [&] { reverse->Detach(true); },
         "0|This is a reverse association object that doesn't support changing operations."
         "|FwAssocObject::Detach|src/tessary/fwassocobject"},
    };
    // The cases share the same nodes, so a call that changed something would also disturb the
    // checks of the cases after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown(c.call)), c.expected);
        EXPECT_FALSE(empty->objCore());
        EXPECT_TRUE(empty->classObject()->isNull());
        EXPECT_TRUE(reverse->isWeakRef());
        EXPECT_EQ(reverse->weakObjCore(), link->objCore());
        EXPECT_EQ(link->classObject()->objCore(), image->objCore());
        EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
    }
    // A null object skips the class test and makes an empty link.
    auto nullVideo = FwClassObject::CreateRef(s.ctx, s.video);
    // Has to come after the loop: this call succeeds and gives the slot a link core, while the
    // loop asserts that it has none. The class is the same video class that was refused above with
    // a real object.
    EXPECT_EQ(empty->Attach(nullVideo, nullptr), empty);
    EXPECT_TRUE(empty->objCore());
    EXPECT_TRUE(empty->classObject()->isNull());
}

TEST_F(FwAssocObjectTest, AttachReplacesAFormerLinkAfterItsDetachEvents)
{
    auto folder = s.create(s.folder);
    auto first = s.create(s.image);
    auto second = s.create(s.image);
    auto link = s.iconOf(folder);
    link->Attach(first, nullptr);
    name(link, "F.icon");
    // Relies on the fixture returning the same reverse node for an image each time; otherwise the
    // name given here would not appear in the events.
    name(s.iconFolderOf(first), "I1.iconOf");
    name(s.iconFolderOf(second), "I2.iconOf");
    rec.clear();

    link->Attach(second, nullptr);

    EXPECT_EQ(rec.events(), (std::vector<std::string>{
                                "detached I1.iconOf I1.iconOf.obj",
                                "detached F.icon F.icon.obj",
                                "attached I2.iconOf I2.iconOf.obj",
                                "attached F.icon F.icon.obj",
                            }))
        << lines(rec.events());
    EXPECT_FALSE(s.iconFolderOf(first)->isWeakRef());
    EXPECT_FALSE(link->backupObjCore()) << "the former link was new";
    EXPECT_EQ(link->classObject()->objCore(), second->objCore());
}

// Re-points a link that is already stored by passing its own core back to Attach. The core and its
// id 500 stay, only the target changes, and whether the former target is remembered depends on the
// action flag of attribute 2.
TEST_F(FwAssocObjectTest, RepointingAStoredLinkKeepsTheFormerTargetWhileUpdateTimeIsUnchanged)
{
    struct Case {
        const char *name;
        char updateTsAction;
        bool backup;
    };
    for (const Case &c : {Case{"update time unchanged", ' ', true}, Case{"update time changed", 'U', false}}) {
        SCOPED_TRACE(c.name);
        auto folder = s.stored(s.folder, 1);
        auto first = s.stored(s.image, 2);
        auto second = s.stored(s.image, 3);
        auto link = s.iconOf(folder);
        link->Attach(first, GraphSchema::storedCore(s.folderIcon, 500));
        // Set after the first Attach and before the second, since it is the second call that
        // decides on the backup. With ' ' the core of the first image is kept as backup; with 'U'
        // the backup stays empty.
        link->objCore()->attribute(2)->setAction(c.updateTsAction);
        const auto linkCore = link->objCore();
        name(link, "F.icon");
        name(s.iconFolderOf(first), "I1.iconOf");
        name(s.iconFolderOf(second), "I2.iconOf");
        rec.clear();

        link->Attach(second, linkCore);

        EXPECT_EQ(rec.events(), (std::vector<std::string>{
                                    "detached I1.iconOf I1.iconOf.obj",
                                    "detached F.icon F.icon.obj",
                                    "attached I2.iconOf I2.iconOf.obj",
                                    "attached F.icon F.icon.obj",
                                }))
            << lines(rec.events());
        EXPECT_EQ(link->objCore(), linkCore);
        EXPECT_EQ(linkCore->id(), 500);
        EXPECT_TRUE(linkCore->builtInFieldsUpdated());
        EXPECT_EQ(link->backupClassObjCore(), c.backup ? first->objCore() : nullptr);
        EXPECT_FALSE(link->backupWeakClassObjCore());
        // The link core was reused and not replaced, so there is no former link core to keep, only
        // a former target.
        EXPECT_FALSE(link->backupObjCore());
        EXPECT_EQ(link->classObject()->objCore(), second->objCore());
        EXPECT_FALSE(s.iconFolderOf(first)->isWeakRef());
        EXPECT_EQ(s.iconFolderOf(second)->weakObjCore(), linkCore);
    }
}

// A new link leaves no trace once detached, whereas a stored one is kept as link core and target
// core, so that the slot still counts as updated.
TEST_F(FwAssocObjectTest, DetachKeepsOnlyStoredLinksAsBackup)
{
    struct Case {
        const char *name;
        bool stored;
    };
    for (const Case &c : {Case{"new link", false}, Case{"stored link", true}}) {
        SCOPED_TRACE(c.name);
        auto folder = s.stored(s.folder, 1);
        auto image = s.stored(s.image, 2);
        auto link = s.iconOf(folder);
        link->Attach(image, c.stored ? GraphSchema::storedCore(s.folderIcon, 500) : nullptr);
        // Taken before Detach, because the slot gives up its core and the backup is compared with
        // this one.
        const auto linkCore = link->objCore();
        name(link, "F.icon");
        name(s.iconFolderOf(image), "I.iconOf");
        rec.clear();

        link->Detach(true);

        EXPECT_EQ(rec.events(), (std::vector<std::string>{"detached I.iconOf I.iconOf.obj",
                                                          "detached F.icon F.icon.obj"}))
            << lines(rec.events());
        EXPECT_FALSE(link->objCore());
        EXPECT_TRUE(link->classObject()->isNull());
        EXPECT_FALSE(s.iconFolderOf(image)->isWeakRef());
        EXPECT_EQ(link->backupObjCore(), c.stored ? linkCore : nullptr);
        EXPECT_EQ(link->backupClassObjCore(), c.stored ? image->objCore() : nullptr);
        EXPECT_EQ(link->updated(), c.stored);
        rec.clear();
        link->Detach(true);
        EXPECT_TRUE(rec.events().empty()) << "an empty link detaches nothing";
    }
}

// The link core is itself the owner of three further links, and Detach(true) has to empty those
// before it cuts the link itself.
TEST_F(FwAssocObjectTest, RecursiveDetachCutsTheLinksOfTheLinkCoreFirst)
{
    auto folder = s.create(s.folder);
    auto image = s.create(s.image);
    auto link = s.mediaOf(folder)->Attach(image, nullptr);
    // The placement link core has its own association: three reviewers.
    auto reviews = s.many(link, s.review, 0);
    std::vector<std::shared_ptr<FwClassObject>> reviewers;
    std::vector<std::shared_ptr<FwAssocObject>> items;
    for (int k = 0; k < 3; ++k) {
        reviewers.push_back(s.create(s.image));
        items.push_back(reviews->Attach(reviewers.back(), nullptr));
    }
    rec.name(link.get(), "L");
    rec.name(link->classObject().get(), "L.obj");
    rec.name(reviews.get(), "L.reviews");
    rec.name(s.folderOf(image).get(), "I.folder");
    rec.name(s.folderOf(image)->classObject().get(), "I.folder.obj");
    std::vector<std::string> expected;
    // Adds three events per reviewer: for k = 0 the item leaves R0.reviews, then L.reviews[0] lets
    // go of its object, then L.reviews drops that item. With the two events added after the loop,
    // eleven are expected. Index 0 is right for every reverse list, as each reviewer has just one
    // review.
    for (int k = 0; k < 3; ++k) {
        const std::string r = "R" + std::to_string(k);
        auto reverseList = s.many(reviewers[k], s.review, 1);
        ASSERT_EQ(reverseList->size(), 1u);
        rec.name(reverseList.get(), r + ".reviews");
        rec.name(reverseList->at(0).get(), r + ".reviews[0]");
        rec.name(items[k].get(), "L.reviews[" + std::to_string(k) + "]");
        rec.name(items[k]->classObject().get(), "L.reviews[" + std::to_string(k) + "].obj");
        expected.push_back("detached " + r + ".reviews " + r + ".reviews[0]");
        expected.push_back("detached L.reviews[" + std::to_string(k) + "] L.reviews[" + std::to_string(k) + "].obj");
        expected.push_back("detached L.reviews L.reviews[" + std::to_string(k) + "]");
    }
    expected.push_back("detached I.folder I.folder.obj");
    expected.push_back("detached L L.obj");
    rec.clear();

    link->Detach(true);

    EXPECT_EQ(rec.events(), expected) << lines(rec.events());
    EXPECT_EQ(reviews->size(), 0u);
    EXPECT_EQ(reviews->classObjectV()->size(), 0u);
    for (const auto &reviewer : reviewers)
        EXPECT_EQ(s.many(reviewer, s.review, 1)->size(), 0u);
}

// Attaching an ancestor below its own descendant closes a cycle. The class object of that link
// therefore refers to the parent weakly, and activeObjCore() still finds the core.
TEST_F(FwAssocObjectTest, AttachingAnAncestorMakesAWeakReference)
{
    auto parent = s.create(s.folder);
    auto child = s.create(s.folder);
    s.childrenOf(parent)->Attach(child, nullptr);
    // The child below the parent links back to the parent as its child.
    auto childNode = s.childrenOf(parent)->at(0)->classObject();
    auto back = s.childrenOf(childNode)->Attach(parent, nullptr);
    EXPECT_TRUE(back->classObject()->isWeakRef());
    EXPECT_FALSE(back->classObject()->objCore());
    EXPECT_EQ(back->classObject()->activeObjCore(), parent->objCore());
    // A weak reference contributes no data, so a walk over the data stops here and does not go
    // round the cycle.
    EXPECT_EQ(back->dataSize(), 0u);
    // The reverse object of that link is the parent's own parent slot.
    EXPECT_TRUE(s.parentOf(parent)->isWeakRef());
    EXPECT_EQ(s.parentOf(parent)->dataSize(), 0u);
    EXPECT_EQ(s.parentOf(parent)->classObject()->weakObjCore(), child->objCore());
}

// Drives the same slot through its public interface, which must pass changes on to the wrapped
// node and reject null arguments itself.
TEST_F(FwAssocObjectTest, FacadeAttachesWithTheOtherLinkCore)
{
    auto folder = s.create(s.folder);
    auto first = s.create(s.image);
    auto second = s.create(s.image);
    auto link = s.iconOf(folder);
    auto facade = IAssocObject::fromFwNode(link);
    ASSERT_TRUE(facade);
    facade->Attach(IClassObject::fromFwNode(first), nullptr);
    const auto linkCore = link->objCore();
    // Passing the facade itself re-points the same link core.
    facade->Attach(IClassObject::fromFwNode(second), facade);
    EXPECT_EQ(link->objCore(), linkCore);
    EXPECT_EQ(link->classObject()->objCore(), second->objCore());
    EXPECT_EQ(facade->toClassPos(), 1);
    EXPECT_EQ(facade->association(), static_cast<IAssociation *>(s.folderIcon));
    // The exception names IAssocObject::Attach, so null is stopped in the facade before the
    // wrapped slot is reached. The existing link survives, and the Detach below still has
    // something to cut.
    EXPECT_EQ(text(thrown([&] { facade->Attach(nullptr, nullptr); })),
              "0|Object is null|IAssocObject::Attach|src/tessary/iassocobject");
    facade->Detach();
    EXPECT_FALSE(link->objCore());
    // Only a single association slot can be wrapped; a class object or a collection yields an
    // empty facade, so callers must test the result.
    EXPECT_FALSE(IAssocObject::fromFwNode(folder));
    EXPECT_FALSE(IAssocObject::fromFwNode(s.mediaOf(folder)));
}

} // namespace
