// Whole-graph walks of FwNode: rollback with its events, owner groups,
// schema re-pointing, the visiting walk, node permissions, and walks over
// graphs whose strong links form a cycle.

#include "tessary/graph/fwnode.h"

#include "support/graphfixture.h"

#include "tessary/graph/fwhelper.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Each test gets a fresh fixture, and with it its own schema and its own event recorder. The usual
// pattern is to build the graph, give the nodes labels in the recorder, clear the recorder, run
// one whole-graph call and then compare the full event list or the state of the nodes. Clearing
// last matters because building the graph raises events too, and the comparisons are exact, order
// included.
class FwNodeWalkTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the recorder and the scope items in m_items,
    // which carry raw pointers to types of this schema, go before it.
    GraphSchema s;
    EventRecorder rec;

    /// A stored folder named `name`, as a read brings it.
    std::shared_ptr<FwClassObject> storedFolder(int64_t id, const std::string &name) const
    {
        // The type fixes the number of attributes. Only the name gets a value here; the others
        // stay empty.
        auto core = FwObjCore::makeShared(id, s.folder);
        core->attribute(s.name->positionAll())->setValue(IVariantEx(name));
        // Setting the name marks it as changed, so the blank action is written to all attributes
        // after the value. Without this loop the folder would count as edited from the start, and
        // a rollback or an updated() check would see changes the test never made.
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        // The reference starts out empty and becomes a folder only when it takes the core, so
        // several nodes can share one core.
        auto object = FwClassObject::CreateRef(s.ctx, s.folder);
        object->setObjCore(core);
        return object;
    }
    std::string nameOf(const std::shared_ptr<FwObject> &object) const
    {
        return object->valueByPos(s.name->positionAll()).toString();
    }
    // Nodes take permission scope items as raw pointers, so the fixture keeps a shared pointer to
    // each item until the test ends. Class items pass -1 as the end, since they have no
    // association end to name. The null last argument means that the item belongs to no scope.
    std::shared_ptr<FwScopeItem> item(int id, T_SCOPEITEM_TYPE kind, FwTypeEx *type, short end)
    {
        auto made = std::make_shared<FwScopeItem>(id, kind, type, end, nullptr);
        m_items.push_back(made);
        return made;
    }

private:
    std::vector<std::shared_ptr<FwScopeItem>> m_items; // keep the items alive
};

// Covers the three kinds of item a plain collection can hold at rollback: one made by the user
// (made), one stored and edited (twelve), and one stored, edited and then deleted (thirteen). The
// list starts as new, twelve, thirteen, loses thirteen, and must end as twelve, thirteen, both
// with the names they were read with.
TEST_F(FwNodeWalkTest, RollbackOfACollectionDeletesNewItemsAndBringsBackDeletedStoredOnes)
{
    auto list = FwClassObjectV::Create(s.ctx, s.folder);
    auto made = s.create(s.folder);
    auto twelve = storedFolder(12, "twelve");
    auto thirteen = storedFolder(13, "thirteen");
    list->add(made);
    list->add(twelve);
    list->add(thirteen);
    // Both stored items are edited so that the rollback has to restore values as well as
    // membership; the edit of thirteen comes before its deletion and must be undone too.
    twelve->setValueByPos(s.name->positionAll(), IVariantEx("edited 12"));
    thirteen->setValueByPos(s.name->positionAll(), IVariantEx("edited 13"));
    // Index 2 is thirteen. As a stored item it moves to the backup list instead of vanishing,
    // which the assertion on the next line makes sure of before the rollback relies on it.
    list->Delete(2);
    ASSERT_EQ(list->backupSize(), 1u);
    rec.name(list.get(), "list");
    rec.name(made.get(), "new");
    rec.name(twelve.get(), "twelve");
    rec.name(thirteen.get(), "thirteen");
    rec.clear();

    list->rollback();

    // The new item goes with its own events, the deleted stored one comes
    // back after the stored item, then the stored item is rolled back.
    // The new item's core goes with the last hold on it, and with it the
    // caches of its collections.
    const std::vector<std::string> expected = {
        "changed new",
        "deleted list new",
        "cleared L[Folder]",
        "cleared L[Media]",
        "changed thirteen",
        "inserted list thirteen",
        "changed twelve",
    };
    EXPECT_EQ(lines(rec.events()), lines(expected));
    // Three items were added and one deleted, leaving two; the rollback drops the new one and
    // brings one back, so the count is two again. Checking the pointers below shows that the same
    // nodes return, not copies of them.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0), twelve);
    EXPECT_EQ(list->at(1), thirteen);
    EXPECT_EQ(list->backupSize(), 0u);
    EXPECT_EQ(nameOf(twelve), "twelve");
    EXPECT_EQ(nameOf(thirteen), "thirteen");
    // A leftover backup core would make the item look edited and would be applied again by a later
    // rollback.
    EXPECT_FALSE(thirteen->backupObjCore());
    EXPECT_TRUE(made->isNull());
    EXPECT_FALSE(list->updated());
}

// With no owning collection to remove it, a new object is emptied in place. The change event
// therefore comes twice and no "deleted" event appears; the two cleared collections are those
// below the object's core, which goes with its last holder.
TEST_F(FwNodeWalkTest, RollbackOfANewRootObjectDeletesItAndRaisesOneMoreChange)
{
    auto made = s.create(s.folder);
    rec.name(made.get(), "new");
    rec.clear();
    made->rollback();
    EXPECT_EQ(lines(rec.events()), lines({"changed new", "changed new", "cleared L[Folder]", "cleared L[Media]"}));
    EXPECT_TRUE(made->isNull());
    EXPECT_FALSE(made->backupObjCore());
}

// Runs one rollback from the folder over each way a link can differ from its stored state: cut,
// newly made, and pointed at another target. The reverse links at the targets are checked as well,
// because a link and its reverse must always be changed together.
TEST_F(FwNodeWalkTest, RollbackOfLinksDetachesNewOnesAndRestoresCutAndRepointedOnes)
{
    auto folder = storedFolder(1, "root");
    auto media = s.mediaOf(folder);
    auto m1 = s.stored(s.image, 21);
    auto i1 = s.stored(s.image, 31);
    auto i2 = s.stored(s.image, 32);

    // A stored link the user cut, a link the user made, and the stored icon
    // link the user pointed at another image.
    auto oldLink = media->Attach(m1, GraphSchema::storedCore(s.folderMedia, 101));
    media->Detach(0);
    auto newImage = s.create(s.image);
    auto newLink = media->Attach(newImage, nullptr);
    auto icon = s.iconOf(folder);
    icon->Attach(i1, GraphSchema::storedCore(s.folderIcon, 201));
    // Attaching with the link's current core keeps link 201 and changes only its target, from
    // image 31 to image 32. The old target is kept as the backup that the rollback returns to.
    icon->Attach(i2, icon->objCore());
    ASSERT_EQ(icon->classObject()->objCore(), i2->objCore());

    rec.name(folder.get(), "folder");
    rec.name(media.get(), "media");
    rec.name(oldLink.get(), "oldLink");
    rec.name(oldLink->classObject().get(), "oldTarget");
    rec.name(newLink.get(), "newLink");
    rec.name(newLink->classObject().get(), "newTarget");
    rec.name(icon.get(), "icon");
    rec.name(icon->classObject().get(), "iconTarget");
    // The reverse links are separate nodes below each image and raise events of their own, so they
    // need labels for the expected list to be readable. The two loops differ because media and
    // icon links are reached through different reverse ends.
    for (const auto &[object, label] : {std::pair{m1, "m1"}, std::pair{newImage, "newImage"}}) {
        auto reverse = s.folderOf(object);
        rec.name(reverse.get(), std::string(label) + ".folder");
        rec.name(reverse->classObject().get(), std::string(label) + ".folder.target");
    }
    for (const auto &[object, label] : {std::pair{i1, "i1"}, std::pair{i2, "i2"}}) {
        auto reverse = s.iconFolderOf(object);
        rec.name(reverse.get(), std::string(label) + ".iconOf");
        rec.name(reverse->classObject().get(), std::string(label) + ".iconOf.target");
    }
    // Together with the newImage reference this is the second handle on the core. The use count
    // checked after the rollback must be exactly 2, so a higher number means that some detached
    // link or cache still holds the image.
    const auto newImageCore = newImage->objCore();
    rec.clear();

    folder->rollback();

    // A folder's sub nodes stand in the order children, parent, icon,
    // media.
    const std::vector<std::string> expected = {
        "changed folder",
        // The icon link leaves its new target and returns to the old one.
        "detached i2.iconOf i2.iconOf.target",
        "attached i1.iconOf i1.iconOf.target",
        "attached icon iconTarget",
        "changed icon",
        // The new link goes: its reverse first, then the link, then the
        // collection's event; its link core goes with the cache of the
        // reviews below it.
        "detached newImage.folder newImage.folder.target",
        "detached newLink newTarget",
        "detached media newLink",
        "cleared L[Image]",
        // The cut link comes back with a reverse link at its target.
        "attached m1.folder m1.folder.target",
        "attached oldLink oldTarget",
        "changed oldLink",
        "attached media oldLink",
    };
    EXPECT_EQ(lines(rec.events()), lines(expected));

    ASSERT_EQ(media->size(), 1u);
    EXPECT_EQ(media->at(0), oldLink);
    // The collection of linked objects is a cache beside the collection of links; both must have
    // the restored entry at the same index.
    EXPECT_EQ(media->classObjectV()->at(0), oldLink->classObject());
    EXPECT_EQ(media->backupSize(), 0u);
    EXPECT_EQ(oldLink->objCore()->id(), 101);
    EXPECT_FALSE(oldLink->backupObjCore());
    EXPECT_FALSE(oldLink->backupClassObjCore());
    EXPECT_EQ(oldLink->classObject()->objCore(), m1->objCore());
    // The reverse end refers to the link core only weakly, so the link and its target do not keep
    // each other alive. A reverse end that is no longer a weak reference, as for newImage on the
    // next line, is one that has been released.
    EXPECT_EQ(s.folderOf(m1)->weakObjCore(), oldLink->objCore());
    EXPECT_FALSE(s.folderOf(newImage)->isWeakRef());
    EXPECT_TRUE(newLink->isNull());
    EXPECT_EQ(newImageCore.use_count(), 2) << "only the test's handles keep the new image's core";

    EXPECT_EQ(icon->objCore()->id(), 201);
    EXPECT_EQ(icon->classObject()->objCore(), i1->objCore());
    // Only the reverse side may be weak. The forward link has to hold its target strongly again,
    // or the image could disappear while the folder still points to it.
    EXPECT_FALSE(icon->classObject()->isWeakRef());
    EXPECT_FALSE(icon->backupClassObjCore());
    EXPECT_EQ(s.iconFolderOf(i1)->weakObjCore(), icon->objCore());
    EXPECT_FALSE(s.iconFolderOf(i2)->isWeakRef());
    EXPECT_FALSE(folder->updated());
}

// The backup must stay the target as first read, however often the link changes before the
// rollback. Replacing it at each step would bring back image 32 instead of image 31.
TEST_F(FwNodeWalkTest, RollbackOfALinkChangedSeveralTimesRestoresTheTargetAsRead)
{
    struct Case {
        const char *name;
        bool cutAtTheEnd; // after re-pointing to i2 and i3, cut the link
        bool repointTwice;
    };
    const Case cases[] = {
        {"re-pointed twice", false, true},
        {"re-pointed then cut", true, false},
        {"re-pointed twice then cut", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = storedFolder(1, "root");
        auto i1 = s.stored(s.image, 31);
        auto i2 = s.stored(s.image, 32);
        auto i3 = s.stored(s.image, 33);
        auto icon = s.iconOf(folder);
        icon->Attach(i1, GraphSchema::storedCore(s.folderIcon, 201));
        // Kept in a variable because a cut empties the link, and the check after the rollback
        // needs the very core the link had before.
        const std::shared_ptr<FwObjCore> linkCore = icon->objCore();
        icon->Attach(i2, linkCore);
        // When this step is skipped, i3 is never linked, and the later check on its reverse end
        // simply confirms that nothing touched it.
        if (c.repointTwice)
            icon->Attach(i3, linkCore);
        if (c.cutAtTheEnd)
            icon->Detach(true);
        // Holds in every case: 31 to 32, 31 to 32 to 33, and either of these followed by a cut all
        // leave image 31 as the backup.
        ASSERT_EQ(icon->backupClassObjCore(), i1->objCore()) << "the backup is the target as read";

        folder->rollback();

        EXPECT_EQ(icon->objCore(), linkCore);
        EXPECT_EQ(icon->classObject()->objCore(), i1->objCore());
        EXPECT_FALSE(icon->backupObjCore());
        EXPECT_FALSE(icon->backupClassObjCore());
        // Pointing a link elsewhere marks its core as updated although none of its attributes
        // changed. The mark has to go with the rollback, or the link would still count as changed.
        EXPECT_FALSE(linkCore->builtInFieldsUpdated()) << "the link counts as unchanged";
        EXPECT_EQ(s.iconFolderOf(i1)->weakObjCore(), linkCore);
        EXPECT_FALSE(s.iconFolderOf(i2)->isWeakRef());
        EXPECT_FALSE(s.iconFolderOf(i3)->isWeakRef());
        EXPECT_FALSE(folder->updated());
    }
}

// The owner group and the target feed the same "updated" answer of the link core. Undoing the
// target must take back only its own share, so a changed owner group is still reported afterwards.
TEST_F(FwNodeWalkTest, RollbackOfARepointedLinkKeepsAChangedOwnerGroupCounted)
{
    auto folder = storedFolder(1, "root");
    auto i1 = s.stored(s.image, 31);
    auto icon = s.iconOf(folder);
    icon->Attach(i1, GraphSchema::storedCore(s.folderIcon, 201));
    const std::shared_ptr<FwObjCore> linkCore = icon->objCore();
    // Set before the link is re-pointed, so the core already counts as updated when the target
    // changes and the rollback has to tell the two reasons apart.
    linkCore->setGroupOwnerId(7);
    icon->Attach(s.stored(s.image, 32), linkCore);

    folder->rollback();

    EXPECT_EQ(icon->classObject()->objCore(), i1->objCore());
    EXPECT_TRUE(linkCore->builtInFieldsUpdated()) << "the owner group is not rolled back";
}

// Combines two changes on one stored link: an edited value on the link itself and the deletion of
// the object it leads to. The rollback has to restore the link core, its value and the target, and
// do so in the link's old place in the collection.
TEST_F(FwNodeWalkTest, RollbackRestoresUpdatedLinkValuesAndADeletedLinkedObjectsLink)
{
    auto folder = storedFolder(1, "root");
    auto media = s.mediaOf(folder);
    auto link = media->Attach(s.stored(s.image, 21), GraphSchema::storedCore(s.folderMedia, 101));
    link->setValueByPos(s.position->positionAll(), IVariantEx(5));
    // Deleting the linked object cuts its link, which stays in the
    // collection as an empty link keeping the stored link core and target.
    link->classObject()->Delete();
    ASSERT_EQ(media->size(), 1u);
    ASSERT_TRUE(link->isNull());
    ASSERT_TRUE(link->backupObjCore());

    folder->rollback();

    ASSERT_EQ(media->size(), 1u);
    EXPECT_EQ(media->at(0), link);
    EXPECT_EQ(link->classObject()->objCore()->id(), 21);
    EXPECT_FALSE(link->classObject()->backupObjCore());
    // The stored core never had a position, so the value as read is empty; the 5 set above must be
    // gone, and the blank action shows that the attribute no longer counts as edited.
    EXPECT_TRUE(link->valueByPos(s.position->positionAll()).isEmpty());
    EXPECT_EQ(link->objCore()->attribute(s.position->positionAll())->action(), ' ');
    EXPECT_FALSE(folder->updated());
}

// The walk writes the group to active cores and, if a scope is given, only to those the scope
// covers. Objects and links are covered separately, so a scope may reach a link but not its image.
// Links in the backup list are left alone with or without a scope.
TEST_F(FwNodeWalkTest, GroupOwnerReachesTheCoresTheScopeCoversButNoBackups)
{
    auto folder = storedFolder(1, "root");
    auto media = s.mediaOf(folder);
    auto image = s.stored(s.image, 21);
    auto link = media->Attach(image, GraphSchema::storedCore(s.folderMedia, 101));
    auto cut = media->Attach(s.stored(s.image, 22), GraphSchema::storedCore(s.folderMedia, 102));
    // Taken before the cut, while the link still gives access to its target, so that the cases
    // below can check that this core is not reached either.
    const auto cutTarget = cut->classObject()->objCore();
    media->Detach(1);
    auto iconImage = s.stored(s.image, 31);
    s.iconOf(folder)->Attach(iconImage, GraphSchema::storedCore(s.folderIcon, 201));

    struct Case {
        const char *name;
        std::string scope; // empty: no scope
        std::vector<int> expected; // folder, link, image, icon link, icon image, cut link, cut target
    };
    const Case cases[] = {
        {"no scope reaches every active core", "", {7, 7, 7, 7, 7, 0, 0}},
        {"a scope of the media leaves the icon", "Gallery::Folder{media}", {7, 7, 7, 0, 0, 0, 0}},
        {"an association item without class item stops at the links", "Gallery::Folder{mediaAssoc}",
         {7, 7, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one graph, so every core goes back to 0 first. Otherwise a 7 left by the
        // first case would hide that a later, narrower scope does not reach a core.
        for (const auto &core : {folder->objCore(), link->objCore(), image->objCore(), s.iconOf(folder)->objCore(),
                                 iconImage->objCore(), cut->backupObjCore(), cutTarget})
            core->setGroupOwnerId(0);
        // An empty text becomes a null scope, which means no restriction, rather than a scope that
        // covers nothing.
        std::shared_ptr<IScope> scope = c.scope.empty() ? nullptr : IScope::Create(s.ctx, c.scope);
        folder->setGroupOwnerIdRecursive(7, scope);
        const std::vector<int> got = {folder->groupOwnerId(),
                                      link->groupOwnerId(),
                                      image->groupOwnerId(),
                                      s.iconOf(folder)->groupOwnerId(),
                                      iconImage->groupOwnerId(),
                                      cut->backupObjCore()->groupOwnerId(),
                                      cutTarget->groupOwnerId()};
        EXPECT_EQ(got, c.expected);
    }

    // A scope rooted elsewhere is refused before anything changes.
    folder->objCore()->setGroupOwnerId(0);
    // The scope starts at Image while the node is a Folder. The check comes before the walk, so
    // the folder still has group 0 afterwards and not 9.
    const IException e = thrown([&] { folder->setGroupOwnerIdRecursive(9, IScope::Create(s.ctx, "Gallery::Image")); });
    EXPECT_EQ(text(e), "0|Scope class must be equal to or a parent of the node class. scope class: Image node "
                       "class: Folder|checkNodeScopeCompatibility|src/tessary/fwhelper");
    EXPECT_EQ(folder->groupOwnerId(), 0);
    // The facade forwards.
    INode(folder).setGroupOwnerIdRecursive(4, nullptr);
    EXPECT_EQ(image->groupOwnerId(), 4);
}

// Nodes and cores refer to types and contexts by raw pointer, so moving a graph to another schema
// has to replace every such pointer. The checks go through each place that holds one: objects,
// link collections and their caches, links, targets, reverse links, backups and permission items.
TEST_F(FwNodeWalkTest, RelinkPointsTheGraphAtAnotherSchema)
{
    // A second instance of the same schema: its types match by content but have other addresses,
    // so comparing pointers shows which schema a node refers to.
    GraphSchema other;
    auto folder = storedFolder(1, "root");
    auto media = s.mediaOf(folder);
    auto image = s.stored(s.image, 21);
    auto link = media->Attach(image, GraphSchema::storedCore(s.folderMedia, 101));
    // The cut link leads to a video and not an image, so its backup target must be matched to its
    // own type in the new schema, not to the type declared for the association.
    auto cut = media->Attach(s.stored(s.video, 22), GraphSchema::storedCore(s.folderMedia, 102));
    media->Detach(1);
    auto grant = item(5, SIT_CLASS, s.folder, -1);
    folder->permScopeItems() = {grant.get()};

    ASSERT_TRUE(INode(folder).relinkSchemaReferences(other.ctx));

    EXPECT_EQ(folder->typeEx(), other.folder);
    EXPECT_EQ(folder->serviceCtxPtr(), other.ctx.get());
    EXPECT_EQ(folder->objCore()->typeEx(), other.folder);
    EXPECT_EQ(media->typeEx(), other.folderMedia);
    EXPECT_EQ(media->serviceCtxPtr(), other.ctx.get());
    EXPECT_EQ(media->classObjectV()->typeEx(), other.media);
    EXPECT_EQ(link->typeEx(), other.folderMedia);
    EXPECT_EQ(link->objCore()->typeEx(), other.folderMedia);
    EXPECT_EQ(link->classObject()->typeEx(), other.media);
    EXPECT_EQ(image->objCore()->typeEx(), other.image);
    EXPECT_EQ(s.folderOf(image)->typeEx(), other.folderMedia) << "the reverse link below the image";
    EXPECT_EQ(cut->typeEx(), other.folderMedia) << "backup items";
    EXPECT_EQ(cut->backupObjCore()->typeEx(), other.folderMedia);
    EXPECT_EQ(cut->backupClassObjCore()->typeEx(), other.video);
    EXPECT_EQ(grant->typeEx(), other.folder);

    // A schema without the root's type: false, and only the root's context
    // has changed.
    auto bare = schemafixture::makeServiceCtx("Bare");
    // The context is replaced before the type is looked up. When the lookup fails, the root is
    // left with the new context and its old type, and the walk never gets to the nodes below, so a
    // caller must not treat false as "nothing changed".
    EXPECT_FALSE(folder->relinkSchemaReferences(bare));
    EXPECT_EQ(folder->serviceCtxPtr(), bare.get());
    EXPECT_EQ(folder->typeEx(), other.folder);
    EXPECT_EQ(media->serviceCtxPtr(), other.ctx.get());
}

// An attached file remembers the field it belongs to, which is one more raw pointer into the
// schema. The walk has to find the matching field in the new schema and put it in place of the old
// one.
TEST_F(FwNodeWalkTest, RelinkRepointsTheFieldOfAttachedFiles)
{
    GraphSchema other;
    // Both schemas get the field with the same number and name, so it can be matched between them.
    // It is declared on the media type and used through an image, which inherits it.
    FwField *picture = new FwField(s.ctx.get(), 56, "picture", IV_FILEINFO, 0, false, s.media, false);
    FwField *otherPicture = new FwField(other.ctx.get(), 56, "picture", IV_FILEINFO, 0, false, other.media, false);
    // Has to run after the field is added and before an image is created, because the position
    // used to set the value below depends on the field being part of the prepared type.
    s.root->prepare();
    other.root->prepare();
    auto image = s.create(s.image);
    image->setValueByPos(picture->positionAll(), IVariantEx(IFileInfo::Create("a.png", "")));
    auto fileInfo = image->valueByPos(picture->positionAll()).toFileInfo();
    ASSERT_EQ(fileInfo->field(), picture);

    ASSERT_TRUE(image->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(fileInfo->field(), otherPicture);

    // A schema that lacks the file's field stops the walk with false.
    GraphSchema third;
    // The core is moved to the third schema before its files are looked at, so a failure at this
    // point leaves the image half moved: the new type on the core, the former field on the file.
    EXPECT_FALSE(image->relinkSchemaReferences(third.ctx));
    EXPECT_EQ(image->objCore()->typeEx(), third.image) << "the core was re-pointed before its file";
    EXPECT_EQ(fileInfo->field(), otherPicture);
}

// A node may carry several permission items, and one item that grants the bit is enough. The first
// item here grants nothing, so the answer only turns true once the second has been added, which
// shows that the search goes on past a refusal.
TEST_F(FwNodeWalkTest, NodePermissionAsksEachItemInOrder)
{
    auto folder = s.create(s.folder);
    EXPECT_FALSE(folder->hasNodePerm(s.folder->typeId(), INP_NEW)) << "no items";

    auto reader = item(1, SIT_CLASS, s.folder, -1);
    auto creator = item(2, SIT_CLASS, s.folder, -1);
    // Combining two enumerators gives an integer, so the result has to be cast back to the enum
    // type.
    creator->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
    folder->permScopeItems() = {reader.get()};
    EXPECT_FALSE(folder->hasNodePerm(s.folder->typeId(), INP_NEW));
    folder->permScopeItems().push_back(creator.get());

    struct Case {
        const char *name;
        int64_t typeId;
        INodePerm perm;
        bool granted;
    };
    // The last two cases are easy to confuse. Image is a known type that the folder item does not
    // cover, so New is refused; 424242 is no type of the schema, so the item is asked without a
    // type and its own New bit decides.
    const Case cases[] = {
        {"granted bit", s.folder->typeId(), INP_NEW, true},
        {"another granted bit", s.folder->typeId(), INP_DELETE, true},
        {"bit nobody grants", s.folder->typeId(), INP_ATTACH, false},
        {"a type the scope item has no attribute for", s.image->typeId(), INP_NEW, false},
        {"an unknown type is asked without type", 424242, INP_NEW, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder->hasNodePerm(c.typeId, c.perm), c.granted);
        EXPECT_EQ(INode(folder).hasNodePerm(c.typeId, c.perm), c.granted);
    }
}

// The node holds its permission items as raw pointers, while the items belong to a user of the
// role context. Replacing that context must not free items that a graph still uses, or the next
// permission check would read freed memory.
TEST_F(FwNodeWalkTest, NodePermissionsOutliveAReplacedRoleContext)
{
    // A user of the service's role context grants New on folders through a
    // permission scope that no one else holds.
    auto *roles = new FwRoleContext(s.ctx.get());
    auto *user = new FwUser(s.ctx.get(), 900, "reader", "", "", false);
    roles->addUser(user);
    auto scope = std::make_shared<FwScope>(77, "grants", s.folder, 'P');
    auto granted = std::make_shared<FwScopeItem>(77, SIT_CLASS, s.folder, -1, scope.get());
    granted->setNodePerm(INP_NEW);
    scope->setRootScopeItem(granted);
    user->fwPermScopes()->addScope(scope);
    // A weak pointer observes the item without keeping it alive. Once both local handles are
    // reset, the scope added to the user is what holds the item, so expired() tells whether it
    // survived.
    const std::weak_ptr<FwScopeItem> watched = granted;
    granted.reset();
    scope.reset();
    s.ctx->setRoleContext(roles);

    auto folder = s.create(s.folder);
    // The temporary lock ends with this statement, leaving the node with a plain pointer and no
    // ownership.
    folder->permScopeItems() = {watched.lock().get()};
    ASSERT_TRUE(folder->hasNodePerm(s.folder->typeId(), INP_NEW));

    // The first round replaces the context that owns the item; the second replaces its empty
    // successor. This catches a solution that keeps only the most recently replaced context alive.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s.ctx->setRoleContext(new FwRoleContext(s.ctx.get()));
        EXPECT_FALSE(watched.expired()) << "the graph still refers to the item";
        EXPECT_TRUE(folder->hasNodePerm(s.folder->typeId(), INP_NEW));
    }
}

// Fixes the exact visiting order, first from a link and then from the folder above it. The cut
// link gets a label as well, so that it would show up by name if the walk ever entered the
// backups.
TEST_F(FwNodeWalkTest, NodeIteratorVisitsBreadthFirstWithoutBackups)
{
    auto folder = storedFolder(1, "root");
    auto media = s.mediaOf(folder);
    auto link = media->Attach(s.stored(s.image, 21), GraphSchema::storedCore(s.folderMedia, 101));
    auto cut = media->Attach(s.stored(s.image, 22), GraphSchema::storedCore(s.folderMedia, 102));
    media->Detach(1);
    rec.name(folder.get(), "folder");
    rec.name(media.get(), "media");
    rec.name(s.iconOf(folder).get(), "icon");
    rec.name(s.iconOf(folder)->classObject().get(), "iconTarget");
    rec.name(s.childrenOf(folder).get(), "children");
    rec.name(s.parentOf(folder).get(), "parent");
    rec.name(s.parentOf(folder)->classObject().get(), "parentTarget");
    rec.name(link.get(), "link");
    rec.name(link->classObject().get(), "image");
    rec.name(s.many(link, s.review, 0).get(), "link.reviews");
    auto imageNode = link->classObject();
    rec.name(s.folderOf(imageNode).get(), "image.folder");
    rec.name(s.folderOf(imageNode)->classObject().get(), "image.folder.target");
    rec.name(s.iconFolderOf(imageNode).get(), "image.iconOf");
    rec.name(s.iconFolderOf(imageNode)->classObject().get(), "image.iconOf.target");
    rec.name(s.many(imageNode, s.review, 1).get(), "image.reviews");
    rec.name(cut.get(), "cut");

    // An association object: itself, its linked object, then the nodes
    // below its link core.
    std::vector<std::string> visited;
    link->nodeIterator([&](FwNode *node) { visited.push_back(rec.describe(node)); });
    const std::vector<std::string> fromLink = {
        "link", "image", "link.reviews", "image.folder", "image.iconOf", "image.reviews",
        "image.folder.target", "image.iconOf.target",
    };
    EXPECT_EQ(lines(visited), lines(fromLink));

    visited.clear();
    // Going level by level, the folder's four sub nodes come first, then the targets of parent and
    // icon and the media link, and the targets of the image's reverse links come last. The part
    // from "link" on matches the walk started at the link itself.
    folder->nodeIterator([&](FwNode *node) { visited.push_back(rec.describe(node)); });
    const std::vector<std::string> fromFolder = {
        "folder", "children", "parent", "icon", "media", "parentTarget", "iconTarget", "link", "image",
        "link.reviews", "image.folder", "image.iconOf", "image.reviews", "image.folder.target",
        "image.iconOf.target",
    };
    EXPECT_EQ(lines(visited), lines(fromFolder)) << "the cut link (a backup) is not visited";

    // The visitor is not checked for being empty; calling it on the first node raises the standard
    // exception.
    EXPECT_THROW(folder->nodeIterator(nullptr), std::bad_function_call);
}

// Runs the whole-graph operations one after another on a graph in which a leads to b and b leads
// back to a. Each must remember where it has been, or it would never return, so merely reaching
// the end of the test is part of the result.
TEST_F(FwNodeWalkTest, WalksEndOnAGraphWhoseStrongLinksFormACycle)
{
    // Folder a has child b, and b has child a held strongly (not as the weak
    // reference Attach would make), so the strong links form a cycle.
    auto a = storedFolder(1, "a");
    auto b = storedFolder(2, "b");
    auto down = s.childrenOf(a)->Attach(b, GraphSchema::storedCore(s.folderTree, 101));
    auto up = s.childrenOf(b)->Attach(a, GraphSchema::storedCore(s.folderTree, 102));
    ASSERT_TRUE(up->classObject()->isWeakRef());
    // The weak reference is dropped before the strong one is set, so the node holds the core of a
    // in one way only. From here on reference counting alone can no longer free the graph.
    up->classObject()->setWeakObjCore(nullptr);
    up->classObject()->setObjCore(a->objCore());
    a->setValueByPos(s.name->positionAll(), IVariantEx("a edited"));

    std::vector<FwNode *> visited;
    a->nodeIterator([&](FwNode *node) { visited.push_back(node); });
    std::vector<FwNode *> unique = visited;
    std::sort(unique.begin(), unique.end());
    // Sorting puts equal pointers next to each other, so finding no equal neighbours proves that
    // no node was visited twice.
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << "every node once";
    // This node shares its core with a but is a node of its own, so it must be visited once even
    // though the core has been seen before.
    EXPECT_NE(std::find(visited.begin(), visited.end(), up->classObject().get()), visited.end());

    a->setGroupOwnerIdRecursive(7, nullptr);
    EXPECT_EQ(b->groupOwnerId(), 7);
    EXPECT_EQ(up->groupOwnerId(), 7);

    auto grant = item(1, SIT_CLASS, s.folder, -1);
    auto children = item(2, SIT_ASSOCEND, s.folderTree, 1);
    // The iterate flag lets the item apply again at each further level of children. That is why
    // the children of b, one level below those of a, also receive one permission item.
    children->setIterate(true);
    grant->insert(0, children);
    a->permScopeItems() = {grant.get()};
    a->forwardPermissionsToSubNodes();
    EXPECT_EQ(s.childrenOf(b)->permScopeItems().size(), 1u);
    a->removePermissionsFromSubNodes();
    EXPECT_TRUE(s.childrenOf(a)->permScopeItems().empty());

    a->rollback();
    EXPECT_EQ(nameOf(a), "a");

    // Relinking to the schema already in use changes no type, so this checks only that the walk
    // ends and reports success.
    EXPECT_TRUE(a->relinkSchemaReferences(s.ctx));
    EXPECT_EQ(a->dataVolume(), 0u);
    std::vector<std::shared_ptr<IFileInfo>> files;
    a->collectFileInfos(files);
    EXPECT_TRUE(files.empty());
    auto copy = std::static_pointer_cast<FwClassObject>(a->clone(nullptr));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objCore()->id(), 1);
    auto saveCopy = std::static_pointer_cast<FwClassObject>(a->cloneForSave(nullptr));
    ASSERT_TRUE(saveCopy);
    // Cleared so that a failure message lists only the events raised by the synchronisation
    // itself.
    rec.clear();
    // The copy has the same content as the graph, so there is nothing to take over and the answer
    // is false.
    EXPECT_FALSE(a->synchronize(copy, nullptr)) << lines(rec.events());
    a->synchronizeWithDB(saveCopy);

    // The copies hold the same cycle; break every cycle so that the graphs
    // can go.
    for (const auto &root : {std::static_pointer_cast<FwObject>(a), std::static_pointer_cast<FwObject>(copy),
                             std::static_pointer_cast<FwObject>(saveCopy)}) {
        // The nodes are collected with shared ownership before any is changed. Clearing a
        // collection during the walk could destroy nodes the walk has yet to visit; this way each
        // stays alive until its turn has passed.
        std::vector<std::shared_ptr<FwNode>> all;
        root->nodeIterator([&](FwNode *node) { all.push_back(node->shared_from_this()); });
        for (const auto &node : all)
            if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
                std::static_pointer_cast<FwAssocObjectV>(node)->clear();
    }
}

} // namespace
