// Synchronization of object graphs: merging a fresh read into a graph
// (FwNode::synchronize, FwObjCore::synchronizeFields) and taking over what
// the server stored after a save (FwNode::synchronizeWithDB,
// FwObjCore::synchronizeFieldsWithDB).

#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodesync_p.h"

#include "support/graphfixture.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/uiattrhistoryinterface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Builds two graphs by hand from the same schema, one standing for what the program holds and one
// for a fresh read, then merges the second into the first. The two share ids but no cores, so a
// test can tell an object that was kept from one that was taken over. Checks go against ids,
// labels, core identity and the recorded event lines.
class FwNodeSyncTest : public ::testing::Test {
protected:
    // Declared before the recorder, so the schema is constructed first and destroyed last.
    GraphSchema s;
    EventRecorder rec;

    /// A stored object of `clazz` with a title (media) or name (folder).
    std::shared_ptr<FwClassObject> stored(FwClass *clazz, int64_t id, const std::string &label = "") const
    {
        // The core takes the given id directly instead of a temporary one, so objects from
        // separate reads can be matched by id.
        auto core = FwObjCore::makeShared(id, clazz);
        // An empty label leaves the attribute unset, as for the 40 extra folders further down.
        if (!label.empty())
            core->attribute(labelField(clazz)->positionAll())->setValue(IVariantEx(label));
        // Attributes of a new core start with action 'N'. Setting ' ' after the value makes all of
        // them look read from the server, so a later edit counts as a pending change.
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        // The object is created without a core and then given the prepared one, so the core's id
        // and actions stay exactly as set above.
        auto object = FwClassObject::CreateRef(s.ctx, clazz);
        object->setObjCore(core);
        return object;
    }
    // Any class other than the folder falls through to the media title. Images depend on this,
    // because they carry that field as an inherited one.
    FwField *labelField(FwClass *clazz) const { return clazz == s.folder ? s.name : s.title; }
    std::string label(const std::shared_ptr<FwObject> &object) const
    {
        // The class is taken from the core and not from the node, because an image behind a media
        // link sits in a node of class Media. A core that is not a folder is read through the
        // media title.
        auto *clazz = dynamic_cast<FwClass *>(object->activeObjCore()->typeEx());
        return object->valueByPos(labelField(clazz == s.folder ? s.folder : s.media)->positionAll()).toString();
    }

    // One media link to build: linkId becomes the id of the link's own core, imageId that of the
    // image behind it. The two ids vary independently, so a test can keep a link and change its
    // target, or the reverse.
    struct Link {
        int64_t linkId;
        int64_t imageId;
        std::string title;
    };
    /// A read of folder 1: its media links and, when `iconId` is not 0, its
    /// icon link 201 to that image.
    std::shared_ptr<FwClassObject> read(const std::vector<Link> &links, int64_t iconId = 0,
                                        const std::string &iconTitle = "icon") const
    {
        // Each call makes new cores throughout, so two calls with equal arguments give equal
        // graphs that share nothing. An image named both in a link and as the icon becomes two
        // separate cores with one id.
        auto folder = stored(s.folder, 1, "root");
        for (const Link &link : links)
            s.mediaOf(folder)->Attach(stored(s.image, link.imageId, link.title),
                                      GraphSchema::storedCore(s.folderMedia, link.linkId));
        if (iconId != 0)
            s.iconOf(folder)->Attach(stored(s.image, iconId, iconTitle),
                                     GraphSchema::storedCore(s.folderIcon, 201));
        return folder;
    }
    /// "link:image:title" per media link of `folder`.
    std::vector<std::string> mediaText(const std::shared_ptr<FwClassObject> &folder) const
    {
        // Lines follow the collection's index order, so comparing the result checks the order of
        // the links along with their ids and titles.
        std::vector<std::string> out;
        auto media = s.mediaOf(folder);
        for (uint64_t i = 0; i < media->size(); ++i) {
            auto link = media->at(i);
            out.push_back(std::to_string(link->id()) + ":" + std::to_string(link->classObject()->id()) + ":" +
                          label(link->classObject()));
        }
        return out;
    }
};

// A merge of equal graphs returns false, yet a changed event is raised for each class object met.
// The return value reports differences, while the events report objects that were merged.
TEST_F(FwNodeSyncTest, EqualGraphsChangeNothingAndRaiseOneChangePerClassObject)
{
    auto mine = read({{101, 21, "a"}, {102, 22, "b"}}, 23);
    auto fresh = read({{101, 21, "a"}, {102, 22, "b"}}, 23);
    // Names are given before the merge so that the expected lines can use them. The following
    // clear() drops what was recorded so far but keeps the names.
    rec.name(mine.get(), "folder");
    rec.name(s.mediaOf(mine)->at(0)->classObject().get(), "a");
    rec.name(s.mediaOf(mine)->at(1)->classObject().get(), "b");
    rec.name(s.iconOf(mine)->classObject().get(), "icon");
    rec.clear();

    EXPECT_FALSE(INode(mine).synchronize(std::make_shared<INode>(fresh), nullptr));
    // Breadth first: the folder, then (slots children, parent, icon, media)
    // the icon's object, then the media objects in order.
    EXPECT_EQ(lines(rec.events()), lines({"changed folder", "changed icon", "changed a", "changed b"}));
    EXPECT_EQ(mediaText(mine), (std::vector<std::string>{"101:21:a", "102:22:b"}));
}

// Checks the bookkeeping of pairs already merged when one core is reached by two paths. Without it
// the shared children would be merged again and c11 would raise a second event.
TEST_F(FwNodeSyncTest, SubNodesOfACoreReachedTwiceAreMergedOnce)
{
    // Folder c1 is a child of the root (link 301) and of the root's child
    // c2 (link 303): its two objects share one core, whose children
    // collection is paired twice, so its link to c11 and c11 itself are met
    // twice and merged once. The root's 40 further children make the walk
    // note many pairs between the two meetings.
    auto read = [&] {
        // This local lambda hides the fixture's read() and builds a tree of folders instead of
        // media links.
        auto root = stored(s.folder, 1, "root");
        auto c1 = stored(s.folder, 2, "c1");
        auto c2 = stored(s.folder, 4, "c2");
        // c11 is attached while c1 stands alone. The child hangs on c1's core, so it is visible
        // later through both links that lead to c1.
        s.childrenOf(c1)->Attach(stored(s.folder, 3, "c11"), GraphSchema::storedCore(s.folderTree, 311));
        s.childrenOf(root)->Attach(c1, GraphSchema::storedCore(s.folderTree, 301));
        for (int i = 0; i < 40; ++i) {
            auto extra = stored(s.folder, 100 + i);
            s.childrenOf(root)->Attach(extra, GraphSchema::storedCore(s.folderTree, 400 + i));
            s.mediaOf(extra); // empty collections, but pairs of the walk
            s.childrenOf(extra);
        }
        s.childrenOf(root)->Attach(c2, GraphSchema::storedCore(s.folderTree, 302));
        // The same c1 is attached a second time, under c2. The link gets an object of its own, but
        // that object holds the core already used by link 301.
        s.childrenOf(c2)->Attach(c1, GraphSchema::storedCore(s.folderTree, 303));
        return root;
    };
    auto mine = read();
    auto fresh = read();
    auto children = s.childrenOf(mine);
    // c1, 40 further folders and c2 make 42 children. Index 0 is therefore c1 and index 41 is c2.
    ASSERT_EQ(children->size(), 42u);
    auto c2 = children->at(41)->classObject();
    // Precondition of the whole test: if the two objects had separate cores, nothing would be met
    // twice.
    ASSERT_EQ(children->at(0)->classObject()->objCore(), s.childrenOf(c2)->at(0)->classObject()->objCore());
    rec.name(mine.get(), "root");
    rec.name(children->at(0)->classObject().get(), "c1 of 301");
    rec.name(c2.get(), "c2");
    rec.name(s.childrenOf(c2)->at(0)->classObject().get(), "c1 of 303");
    rec.name(s.childrenOf(children->at(0)->classObject())->at(0)->classObject().get(), "c11");
    rec.clear();

    EXPECT_FALSE(mine->synchronize(fresh, nullptr));
    std::vector<std::string> expected = {"changed root", "changed c1 of 301"};
    // The 40 further folders have no name in the recorder, so it describes them by class and link,
    // which gives 40 identical lines between c1 and c2.
    expected.insert(expected.end(), 40, "changed C[Folder of A[FolderTree.1 p=1]]");
    // c2 closes the first level. On the second level c11 comes through c1 of link 301, then the
    // object of link 303. That object gets an event of its own because it is another node, but the
    // children below its core are not walked again.
    expected.insert(expected.end(), {"changed c2", "changed c11", "changed c1 of 303"});
    EXPECT_EQ(lines(rec.events()), lines(expected));
}

// Merges a plain collection that has a local edit, an item missing from the read and a locally
// deleted item that the read still contains. The fresh side wins in all three cases, and no
// pending state or backup is left.
TEST_F(FwNodeSyncTest, CollectionTakesTheFreshItemsAndValues)
{
    auto list = FwClassObjectV::Create(s.ctx, s.image);
    auto a = stored(s.image, 11, "a");
    auto b = stored(s.image, 12, "b");
    auto c = stored(s.image, 13, "c");
    for (const auto &item : {a, b, c})
        list->add(item);
    // This edit is pending when the merge starts. The fresh value 640 must replace it, and the
    // attribute must end without a backup value.
    a->setValueByPos(s.width->positionAll(), IVariantEx(1));
    // Index 2 is c, id 13. Deleting it moves its core to the backup, and that core is remembered
    // to show that the merge does not bring it back.
    list->Delete(2);
    const auto oldCoreOfC = c->backupObjCore();

    auto fresh = FwClassObjectV::Create(s.ctx, s.image);
    auto freshA = stored(s.image, 11, "a2");
    // Written straight to the attribute and then marked ' ', so that the fresh width looks stored
    // and not edited.
    freshA->objCore()->attribute(s.width->positionAll())->setValue(IVariantEx(640));
    freshA->objCore()->attribute(s.width->positionAll())->setAction(' ');
    fresh->add(freshA);
    // Id 12 is left out, which removes b. Id 13 is present, so it has to reappear although it was
    // deleted on this side.
    fresh->add(stored(s.image, 13, "c fresh"));
    rec.name(list.get(), "list");
    rec.name(a.get(), "a");
    rec.name(b.get(), "b");
    rec.clear();

    EXPECT_TRUE(list->synchronize(fresh, nullptr));

    // b is gone without a backup, as is the deleted c; the fresh 13 comes
    // as a new object with a new core.
    const std::vector<std::string> expected = {
        "changed b",
        "deleted list b",
        "inserted list C[Image]",
        "changed a",
        "changed C[Image]",
    };
    EXPECT_EQ(lines(rec.events()), lines(expected));
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(label(a), "a2");
    EXPECT_EQ(a->valueByPos(s.width->positionAll()).toInt(), 640) << "local changes are overwritten";
    EXPECT_EQ(a->objCore()->attribute(s.width->positionAll())->action(), ' ');
    EXPECT_TRUE(a->objCore()->attribute(s.width->positionAll())->backupValue().isEmpty());
    EXPECT_EQ(list->at(1)->id(), 13);
    EXPECT_EQ(label(list->at(1)), "c fresh");
    // Id 13 is back, but on a new core. The deleted core with its old title was dropped together
    // with the backup.
    EXPECT_NE(list->at(1)->objCore(), oldCoreOfC);
    EXPECT_EQ(list->at(1)->objCore()->attribute(s.title->positionAll())->action(), ' ');
    EXPECT_EQ(list->backupSize(), 0u);
    EXPECT_FALSE(list->updated());
    EXPECT_TRUE(b->isNull());
}

// Covers the three outcomes for links in one merge: 101 is kept with its target updated, 103 is
// cut and 102 is made. The new link leads to an object this graph already holds, which must not
// end up with a second core.
TEST_F(FwNodeSyncTest, LinksFollowTheFreshGraph)
{
    // Mine: links 101 -> 21 and 103 -> 24, icon -> 22. Fresh: 101 -> 21
    // with a new title, 102 -> 22 (the icon's object), no 103.
    auto mine = read({{101, 21, "a"}, {103, 24, "d"}}, 22, "icon");
    // In the read, image 22 stands behind link 102 and behind the icon as two cores. In this graph
    // both have to meet in the single core held since before the merge.
    auto fresh = read({{101, 21, "a2"}, {102, 22, "icon"}}, 22, "icon");
    const auto iconCore = s.iconOf(mine)->classObject()->objCore();
    // Holding the link node keeps it alive after it leaves the collection, so the detach events
    // can still show it by name.
    auto cut = s.mediaOf(mine)->at(1);
    rec.name(mine.get(), "folder");
    rec.name(s.mediaOf(mine).get(), "media");
    rec.name(s.mediaOf(mine)->at(0)->classObject().get(), "a");
    rec.name(cut.get(), "cut");
    rec.name(cut->classObject().get(), "cut.target");
    rec.name(s.iconOf(mine)->classObject().get(), "icon.target");
    rec.clear();

    EXPECT_TRUE(mine->synchronize(fresh, nullptr));

    EXPECT_EQ(mediaText(mine), (std::vector<std::string>{"101:21:a2", "102:22:icon"}));
    EXPECT_EQ(s.mediaOf(mine)->backupSize(), 0u) << "the cut link leaves no backup";
    EXPECT_EQ(s.mediaOf(mine)->at(1)->classObject()->objCore(), iconCore)
        << "the new link's object shares the core this graph holds as the icon";
    // The reverse link of image 22 must point at the core of link 102. Otherwise walking from the
    // image back to its folder would miss the new link.
    EXPECT_EQ(s.folderOf(s.mediaOf(mine)->at(1)->classObject())->weakObjCore(), s.mediaOf(mine)->at(1)->objCore());
    EXPECT_FALSE(mine->updated());

    // Breadth first; the folder's slots stand in the order children,
    // parent, icon, media.
    const std::vector<std::string> expected = {
        "changed folder",
        // Link 103 is cut.
        "detached A[FolderMedia.0 p=24] C[Folder of A[FolderMedia.0 p=24]]",
        "detached cut cut.target",
        "detached media cut",
        // Link 102 is made.
        "attached A[FolderMedia.0 p=22] C[Folder of A[FolderMedia.0 p=22]]",
        "attached A[FolderMedia.1 p=1] C[Media of A[FolderMedia.1 p=1]]",
        "attached media A[FolderMedia.1 p=1]",
        "changed icon.target",
        "changed C[Media of A[FolderMedia.1 p=1]]",
        "changed a",
    };
    EXPECT_EQ(lines(rec.events()), lines(expected));
}

// Link 201 is the same on both sides but leads to image 22 here and to image 23 in the read. The
// link keeps its core, and its target is detached and replaced.
TEST_F(FwNodeSyncTest, ALinkToAnotherObjectIsAttachedAnew)
{
    auto mine = read({}, 22, "icon");
    auto fresh = read({}, 23, "other icon");
    auto icon = s.iconOf(mine);
    const auto linkCore = icon->objCore();
    auto formerTarget = icon->classObject();
    // Held so that the former image's core outlives the detach and its reverse link can be
    // inspected afterwards.
    const auto formerCore = formerTarget->objCore();
    rec.name(mine.get(), "folder");
    rec.name(icon.get(), "icon");
    rec.name(formerTarget.get(), "icon.target");
    rec.clear();

    EXPECT_TRUE(mine->synchronize(fresh, nullptr));

    EXPECT_EQ(icon->objCore(), linkCore) << "the same link";
    EXPECT_EQ(icon->classObject()->id(), 23);
    EXPECT_EQ(label(icon->classObject()), "other icon");
    // An ordinary re-attachment could be rolled back. After a merge the fresh target counts as the
    // stored state, so neither the link nor its target keeps a backup.
    EXPECT_FALSE(icon->backupClassObjCore()) << "nothing to roll back to";
    EXPECT_FALSE(icon->backupObjCore());
    EXPECT_EQ(s.iconFolderOf(icon->classObject())->weakObjCore(), linkCore);
    auto formerReverse = std::static_pointer_cast<FwAssocObject>(formerCore->subAssocNode(s.folderIcon->positionAll(1)));
    EXPECT_FALSE(formerReverse->isWeakRef()) << "the former object has no reverse link any more";
    // The name icon.target appears both before and after the swap: the node behind the link stays
    // and is given the core of image 23.
    const std::vector<std::string> expected = {
        "changed folder",
        "detached A[FolderIcon.0 p=22] C[Folder of A[FolderIcon.0 p=22]]",
        "detached icon icon.target",
        "attached A[FolderIcon.0 p=23] C[Folder of A[FolderIcon.0 p=23]]",
        "attached icon icon.target",
        "changed icon.target",
    };
    EXPECT_EQ(lines(rec.events()), lines(expected));
}

// Two special fresh sides: a reverse link, which does not replace the link held here, and an
// object without a core, which deletes its counterpart.
TEST_F(FwNodeSyncTest, WeakFreshLinksAndMissingFreshObjects)
{
    // Mine: an image that links its folder itself; fresh: the same image
    // reached below its folder, where that link is a reverse link.
    auto image = stored(s.image, 21, "a");
    // The node is of class Media although its core is an image, because the object reached through
    // a folder's media link is of class Media too. A node of class Image would be refused as
    // incompatible.
    auto mine = FwClassObject::CreateRef(s.ctx, s.media);
    mine->setObjCore(image->objCore());
    auto own = s.folderOf(mine)->Attach(stored(s.folder, 1, "root"), GraphSchema::storedCore(s.folderMedia, 101));
    auto freshFolder = read({{101, 21, "a"}});
    auto freshImage = s.mediaOf(freshFolder)->at(0)->classObject();
    ASSERT_TRUE(s.folderOf(freshImage)->isWeakRef());

    // The fresh image's link to its folder is weak, so it gives no reason to change anything. The
    // link attached here stays the same node, with id 101 and folder 1.
    EXPECT_FALSE(mine->synchronize(freshImage, nullptr));
    EXPECT_EQ(s.folderOf(mine), own);
    EXPECT_EQ(own->id(), 101);
    EXPECT_EQ(own->classObject()->id(), 1);

    // A fresh object without core deletes this side's object, leaving no
    // backup.
    auto folder = stored(s.folder, 1, "root");
    rec.name(folder.get(), "folder");
    rec.clear();
    // Besides the folder's own event, the class object caches of its children and media
    // collections are cleared, since their parent core goes away.
    EXPECT_TRUE(folder->synchronize(FwClassObject::CreateRef(s.ctx, s.folder), nullptr));
    EXPECT_TRUE(folder->isNull());
    EXPECT_FALSE(folder->backupObjCore());
    EXPECT_EQ(lines(rec.events()), lines({"changed folder", "cleared L[Folder]", "cleared L[Media]"}));
}

// The scope limits the walk. Parts it does not name keep their old state even where the read
// differs.
TEST_F(FwNodeSyncTest, ScopeLeavesWhatItDoesNotNameUntouched)
{
    auto mine = read({{101, 21, "a"}}, 22, "icon");
    auto fresh = read({{101, 21, "a2"}, {102, 25, "e"}}, 23, "other icon");
    // Only the media are named, so the new title and link 102 arrive while the icon stays at 22
    // and ignores the fresh 23.
    EXPECT_TRUE(mine->synchronize(fresh, IScope::Create(s.ctx, "Gallery::Folder{media}")));
    EXPECT_EQ(mediaText(mine), (std::vector<std::string>{"101:21:a2", "102:25:e"}));
    EXPECT_EQ(s.iconOf(mine)->classObject()->id(), 22);

    // An association item without class item merges the links, not the
    // objects behind them.
    auto again = read({{101, 21, "a3"}, {102, 25, "e"}});
    // The scope now names the association without its objects. The links already agree, and the
    // fresh title "a3" is not taken, so "a2" remains.
    mine->synchronize(again, IScope::Create(s.ctx, "Gallery::Folder{mediaAssoc}"));
    EXPECT_EQ(mediaText(mine), (std::vector<std::string>{"101:21:a2", "102:25:e"}));
}

// Mismatched starting nodes must be refused with an exact message. The table covers node kind,
// class, association, association end and collections that are caches.
TEST_F(FwNodeSyncTest, IncompatibleRootsAreRefusedBeforeAnyChange)
{
    const std::string incompatible = "Nodes are not compatible for synchronization";
    auto folder = stored(s.folder, 1, "root");
    auto links = s.mediaOf(folder);
    auto otherFolder = stored(s.folder, 2, "other");
    // Both sides are held as the common node type, so one table can mix objects, links and
    // collections.
    struct Case {
        const char *name;
        std::shared_ptr<FwNode> mine, fresh;
        std::string message;
    };
    const Case cases[] = {
        {"kinds differ", folder, links, incompatible},
        {"classes differ", folder, stored(s.image, 1), incompatible},
        {"a specialization is another class", FwClassObject::CreateRef(s.ctx, s.media), stored(s.image, 1),
         incompatible},
        {"collections of other classes", FwClassObjectV::Create(s.ctx, s.folder), FwClassObjectV::Create(s.ctx, s.media),
         incompatible},
        {"a cache on this side", links->classObjectV(), FwClassObjectV::Create(s.ctx, s.media),
         "ClassObjectV is a cache for FwAssocObjectV. Please start synchronizing from parentAssocV()"},
        {"a cache on the fresh side", FwClassObjectV::Create(s.ctx, s.media), links->classObjectV(),
         "ClassObjectV is a cache for FwAssocObjectV. Please start synchronizing from parentAssocV()"},
        {"collections of other associations", links, s.childrenOf(otherFolder), incompatible},
        {"single links of other associations", s.iconOf(folder), s.parentOf(otherFolder), incompatible},
        {"single links at other ends", s.parentOf(folder),
         FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1), incompatible},
        {"collections at other ends", s.childrenOf(folder), FwAssocObjectV::makeShared(s.ctx.get(), s.folderTree, 0),
         incompatible},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IException e = thrown([&] { c.mine->synchronize(c.fresh, nullptr); });
        // text() joins the parts of the exception with bars, so the message, the reporting
        // function and the source file are checked in one comparison.
        EXPECT_EQ(text(e), "0|" + c.message + "|FwNode::synchronize|src/tessary/fwnode");
    }
    // The nodes fit each other here, but the scope starts at Image while the node is a Folder. The
    // refusal comes from the scope check and names both classes.
    EXPECT_EQ(text(thrown([&] { folder->synchronize(otherFolder, IScope::Create(s.ctx, "Gallery::Image")); })),
              "0|Scope class must be equal to or a parent of the node class. scope class: Image node class: "
              "Folder|checkNodeScopeCompatibility|src/tessary/fwhelper");
    EXPECT_EQ(folder->id(), 1);
}

// Runs a save from end to end: a new graph is copied for saving, the copy receives ids and time
// stamps, and these are taken back into the original. Afterwards nothing is pending any more.
TEST_F(FwNodeSyncTest, SavedCopyGivesStoredIdsAndClearsPendingState)
{
    auto folder = s.create(s.folder);
    folder->setValueByPos(s.name->positionAll(), IVariantEx("new folder"));
    auto image = s.create(s.image);
    auto link = s.mediaOf(folder)->Attach(image, nullptr);
    // The image is attached twice, as medium and as icon, so one core sits behind two links. That
    // core has to be taken over exactly once.
    s.iconOf(folder)->Attach(image, nullptr);
    ASSERT_EQ(s.iconOf(folder)->classObject()->objCore(), link->classObject()->objCore())
        << "two nodes share the image's core";
    auto list = FwClassObjectV::Create(s.ctx, s.folder);
    list->add(folder);
    auto gone = stored(s.folder, 9, "gone");
    list->add(gone);
    // Index 1 is the stored folder 9. Deleting it leaves a backup entry, which has to disappear
    // once the save is confirmed.
    list->Delete(1);
    ASSERT_EQ(list->backupSize(), 1u);

    // The server stores the save copy and answers with stored ids and time
    // stamps.
    auto saved = std::static_pointer_cast<FwClassObjectV>(list->cloneForSave(nullptr));
    auto savedFolder = saved->at(0);
    const IDateTime stamp = IDateTime::fromMsec(1700000000000);
    // Writes into the save copy, not into the original, just what the server would add. The
    // original must learn the values through synchronizeWithDB alone.
    auto store = [&](const std::shared_ptr<FwObjCore> &core, int64_t id) {
        core->setId(id);
        core->setUpdateTS(stamp);
    };
    store(savedFolder->objCore(), 1);
    store(s.mediaOf(savedFolder)->at(0)->objCore(), 101);
    // The image's id is set at the media link and not a second time at the icon.
    store(s.mediaOf(savedFolder)->at(0)->classObject()->objCore(), 21);
    store(s.iconOf(savedFolder)->objCore(), 201);
    rec.name(folder.get(), "folder");
    rec.name(link.get(), "link");
    rec.name(link->classObject().get(), "image");
    rec.name(s.iconOf(folder).get(), "icon");
    rec.name(s.iconOf(folder)->classObject().get(), "icon.target");
    rec.clear();

    list->synchronizeWithDB(saved);

    // The temporary ids are replaced in place. The nodes fetched before the save remain valid and
    // now show the stored ids.
    EXPECT_EQ(folder->id(), 1);
    EXPECT_EQ(folder->updateTS(), stamp);
    EXPECT_EQ(link->id(), 101);
    EXPECT_EQ(image->id(), 21);
    EXPECT_EQ(s.iconOf(folder)->id(), 201);
    EXPECT_EQ(link->parentId(), 1) << "sub nodes take the stored id of their core";
    EXPECT_EQ(folder->objCore()->attribute(s.name->positionAll())->action(), ' ');
    EXPECT_FALSE(folder->objCore()->builtInFieldsUpdated());
    EXPECT_EQ(list->backupSize(), 0u);
    EXPECT_FALSE(list->updated());
    // One changed event per handled core: the image's core, shared by two
    // nodes, once, at the node reached first. The folder's slots: children,
    // parent, icon, media. The deleted folder's core goes at the end, with
    // the caches below it.
    EXPECT_EQ(lines(rec.events()), lines({"changed folder", "changed icon", "changed icon.target", "changed link",
                                          "cleared L[Folder]", "cleared L[Media]"}));
}

// Writes down the kind and index of each history event in the order received. The list argument is
// ignored, because a recorder is registered for one list at a time.
class HistoryRecorder : public UIAttrHistoryInterface {
public:
    std::vector<std::string> events;
    void attrHistInsertedEvent(FwAttrHistList *, int index) override
    {
        events.push_back("inserted " + std::to_string(index));
    }
    void attrHistUpdatedEvent(FwAttrHistList *, int index) override
    {
        events.push_back("updated " + std::to_string(index));
    }
    void attrHistDeletedEvent(FwAttrHistList *, int index) override
    {
        events.push_back("deleted " + std::to_string(index));
    }
};

// The merge works from the end of the history: entries shared at the tail stay, those in front of
// them are deleted, and the stored front is inserted. The events show that nothing is rebuilt
// without need.
TEST_F(FwNodeSyncTest, HistoryKeepsItsCommonTailAndTakesTheStoredFront)
{
    // Entries are named by the day their span starts.
    auto entry = [](int day, const std::string &value) {
        // A day has 86400000 milliseconds, so the entry for day 2 spans from the start of day 2 to
        // the start of day 3.
        const IDateTime from = IDateTime::fromMsec(int64_t(day) * 86400000);
        return new FwAttrHist(from, IDateTime::fromMsec(int64_t(day + 1) * 86400000), IVariantEx(value));
    };
    auto listOf = [&](const std::vector<int> &days) {
        auto list = std::make_shared<FwAttrHistList>();
        for (int day : days)
            list->addDataHist(entry(day, "v" + std::to_string(day)));
        return list;
    };
    // Reads the values and not the spans. Since a value is "v" plus its day, the text identifies
    // the entry.
    auto daysOf = [](const FwAttrHistList &list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.attrHist(i)->dhValue().toString());
        return out;
    };
    struct Case {
        const char *name;
        std::vector<int> mine, saved;
        std::vector<std::string> result, events;
    };
    // Worked case: {4, 2, 1} against {3, 2, 1} shares the tail 2, 1, so index 0 is deleted and 3
    // is inserted there. With no common tail, deletion runs from the back, 1 then 0, and insertion
    // from the front, 0 then 1.
    const Case cases[] = {
        {"one stored entry more at the front", {2, 1}, {3, 2, 1}, {"v3", "v2", "v1"}, {"inserted 0"}},
        {"a local front entry is replaced", {4, 2, 1}, {3, 2, 1}, {"v3", "v2", "v1"}, {"deleted 0", "inserted 0"}},
        {"nothing in common", {5, 4}, {2, 1}, {"v2", "v1"}, {"deleted 1", "deleted 0", "inserted 0", "inserted 1"}},
        {"the same entries", {2, 1}, {2, 1}, {"v2", "v1"}, {}},
    };
    const int pos = s.title->positionAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = FwObjCore::makeShared(21, s.image);
        auto saved = FwObjCore::makeShared(21, s.image);
        auto history = listOf(c.mine);
        mine->attribute(pos)->setAttrHistList(history);
        saved->attribute(pos)->setAttrHistList(listOf(c.saved));
        HistoryRecorder listener;
        // The listener is tied to this particular list object. The merge has to change it in
        // place, or neither the events nor the result read from it below would match.
        FwMain::instance().registerDataHistory(history.get(), &listener);
        mine->synchronizeFieldsWithDB(saved);
        // The listener is a local of the loop body, so it has to be taken out of the hub before
        // the iteration ends.
        FwMain::instance().UnregisterDataHistory(history.get(), &listener);
        EXPECT_EQ(daysOf(*history), c.result);
        EXPECT_EQ(listener.events, c.events);
        // A new attribute starts with 'N'. Taking over the saved state clears this even when the
        // histories were already equal.
        EXPECT_EQ(mine->attribute(pos)->action(), ' ');
    }
}

// Saves a file twice. With a matching signature the file becomes stored and gets the object's id.
// With a differing one the save is refused and the file stays marked as changed.
TEST_F(FwNodeSyncTest, ChangedFileMustCarryTheSavedSignature)
{
    schemafixture::TempDir dir;
    // The field is added to an existing schema, so the schema is prepared again before the image
    // is created. A core gets its attributes from the field list of its class.
    FwField *picture = new FwField(s.ctx.get(), 56, "picture", IV_FILEINFO, 0, false, s.media, false);
    s.root->prepare();
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the file info reads it for the signature.
    std::ofstream(dir.path() + "a.png", std::ios::binary) << "aaa";
    auto image = s.create(s.image);
    auto info = IFileInfo::Create();
    info->setFilePath(dir.path() + "a.png", true);
    image->setValueByPos(picture->positionAll(), IVariantEx(info));
    ASSERT_FALSE(info->signature().empty());

    auto saved = std::static_pointer_cast<FwClassObject>(image->cloneForSave(nullptr));
    saved->objCore()->setId(21);
    image->synchronizeWithDB(saved);
    EXPECT_EQ(info->action(), ' ');
    EXPECT_EQ(info->objectId(), 21);

    // A changed file whose stored signature differs.
    std::ofstream(dir.path() + "b.png", std::ios::binary) << "bbb";
    info->setFilePath(dir.path() + "b.png", true);
    // Pointing the stored info at another file turns ' ' into 'U', and it is this state that calls
    // for the signature check.
    ASSERT_EQ(info->action(), 'U');
    auto savedAgain = std::static_pointer_cast<FwClassObject>(image->cloneForSave(nullptr));
    auto savedInfo = std::static_pointer_cast<FwFileInfo>(savedAgain->valueByPos(picture->positionAll()).toFileInfo());
    // Altering the signature in the copy imitates a server that stored something other than the
    // local file.
    savedInfo->setSignature("not the content");
    const IException e = thrown([&] { image->synchronizeWithDB(savedAgain); });
    EXPECT_EQ(text(e), "0|File signature is invalid: " + dir.path() +
                           "b.png|FwObjCore::synchronizeFieldsWithDB|src/tessary/fwobjcore");
    EXPECT_EQ(info->action(), 'U') << "the file keeps its pending state";
}

} // namespace

// Compares the table with a std::set as the reference: insert must return true exactly when the
// ordered pair was not there yet.
TEST(HandledPairsTest, AnswersAsASetOfPairsDoes)
{
    // Random pairs of a few hundred addresses (only compared, never read),
    // against std::set: the table grows many times and its probes wrap.
    const unsigned seed = 20261214;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // 400 addresses give 160000 ordered pairs. With 30000 draws most pairs are new, but some
    // repeat, so both answers of insert are tested.
    std::vector<char> arena(400);
    auto address = [&] { return reinterpret_cast<const FwNode *>(&arena[random() % arena.size()]); };
    fwnodesync_p::HandledPairs pairs;
    std::set<std::pair<const FwNode *, const FwNode *>> model;
    for (int i = 0; i < 30000; ++i) {
        // Drawn in two separate statements, because the evaluation order of function arguments is
        // unspecified and the sequence would depend on the compiler.
        const FwNode *node = address();
        const FwNode *other = address();
        ASSERT_EQ(pairs.insert(node, other), model.emplace(node, other).second) << "insert " << i;
    }
    // Guards the test itself: with few distinct pairs the table would hardly grow and the
    // comparison would prove little.
    EXPECT_GT(model.size(), 20000u);
}
