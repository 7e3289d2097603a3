// Scope items, their attribute trees and permission questions, scopes and
// scope lists, built by hand over the schema fixture:
//
//   Asset (20) <- Image (21), Video (22); Folder (23)
//   FolderAsset (50): Folder "folder" (end 0) - Asset "assets" (end 1)

#include "schemafixture.h"

#include "fwfieldperm.h"
#include "fwmain.h"
#include "fwscope.h"
#include "fwscopeidmap.h"
#include "fwscopeitem.h"
#include "fwscopeitemattr.h"
#include "fwscopev.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using schemafixture::SchemaFixture;

// Prints the six members in a fixed order: element id, schema type, from class, to class, end
// position, item kind. A plain class step for Asset reads (20,2,0,0,-1,1), where the zeros and the
// -1 mean that no association is involved. The tests compare this text literally, so a change of
// order breaks every expected path.
std::string pathText(const FwScopePathEntry &e)
{
    return "(" + std::to_string(e.elementId) + "," + std::to_string(e.schemaType) + "," +
           std::to_string(e.fromClassId) + "," + std::to_string(e.toClassId) + "," +
           std::to_string(e.toClassPos) + "," + std::to_string(e.scopeItemType) + ")";
}

/// The attribute tree below `attr`, one line per attribute and per entry,
/// sub attributes in list order, indented by depth.
std::string attrText(const FwScopeItemAttr *attr, const std::string &indent = "")
{
    // A missing type prints as "-", so a broken link shows up in the comparison instead of
    // crashing the helper. The action is a single character appended as it is, so a cleared action
    // ' ' leaves a blank after "action=".
    std::string out = indent + "attr " + (attr->typeEx() ? attr->typeEx()->name() : std::string("-")) +
                      " path=" + pathText(attr->scopePathEntry()) + " action=" + attr->action() +
                      " active=" + std::to_string(attr->isActive()) + "\n";
    // Each entry prints as name/owner kind/permission bits/history flag/action. For example
    // "title/2/3/0/ " is a class entry with read and write granted, no history and a cleared
    // action. The owner kind is needed because the same field name can occur twice, once for the
    // association (4) and once for the class (2).
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        const FwFieldPerm *entry = attr->fieldPerm(static_cast<short>(i));
        out += indent + "  " + entry->field()->name() + "/" + std::to_string(entry->typeExType()) + "/" +
               std::to_string(entry->fieldPerm()) + "/" + std::to_string(entry->readHistory()) + "/" +
               entry->action() + "\n";
    }
    // Sub attributes follow all entries of their parent, two spaces deeper, so the text fixes both
    // nesting and list order.
    for (const auto &sub : attr->subScopeItemAttrs())
        out += attrText(sub.get(), indent + "  ");
    return out;
}

/// The scope items of a tree, one line each, sub items indented, with the
/// values a copy or a synchronisation must carry.
std::string itemText(const FwScopeItem *item, const std::string &indent = "")
{
    // The collapsed flag, the path and the attribute tree are left out of this line; tests that
    // care about them check them separately. The active flag is included, which is why the clone
    // test has to adjust its expected text.
    std::string out = indent + "item " + std::to_string(item->id()) + " kind=" +
                      std::to_string(item->scopeItemType()) + " " + item->derivedName() +
                      " action=" + item->action() + " perm=" + std::to_string(item->nodePerm()) +
                      " limit=" + std::to_string(item->readLimit()) + " iterate=" + std::to_string(item->iterate()) +
                      " active=" + std::to_string(item->isActive()) + " select=" + item->selectStr() +
                      " backups=" + std::to_string(item->subBackupCount()) + "\n";
    // Depth first: an item is printed before its sub items, so the root's values are the first
    // ones found when searching the text.
    for (const auto &sub : item->subScopeItems())
        out += itemText(sub.get(), indent + "  ");
    return out;
}

/// Records the scope-item events of FwMain::instance() while it lives.
class ScopeEventRecorder : public FwNodeViewListener {
public:
    // Registration stores the address of this object, so the destructor has to take it back before
    // the object is gone. Events fired before this point are not seen, which lets a test build its
    // tree first and record only what follows.
    ScopeEventRecorder() { FwMain::instance().registerNodeView(this); }
    ~ScopeEventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    // One string per event in order of arrival, for example "inserted -500 @0" for an insertion at
    // position 0 below the item with id -500.
    std::vector<std::string> events;

    // The event carries the parent and the position, not the item itself, so the parent's id is
    // what identifies the place in the expected text.
    void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override
    {
        events.push_back("inserted " + std::to_string(parent->id()) + " @" + std::to_string(index));
    }
    void scopeItemRemovedEvent(FwScopeItem *parent, size_t index) override
    {
        events.push_back("removed " + std::to_string(parent->id()) + " @" + std::to_string(index));
    }
};

// Runs the call and hands back the exception so that its parts can be compared. Exceptions of
// other types are not caught here and reach the test framework.
IException thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const IException &e) {
        // Returns a copy, because the caught reference ends with the handler.
        return e;
    }
    // ADD_FAILURE marks the test as failed but lets it go on, and unlike the fatal macros it may
    // stand in a function that returns a value. The default exception below then gives the caller
    // something to compare.
    ADD_FAILURE() << "no IException thrown";
    return IException();
}

// Joins type, message, function, file and the number of arguments with bars.
// "5||FwScopeV::scope|src/tessary/fwscopev|0" is thus type 5 with an empty message and no
// arguments. Only the count of the arguments is compared, not their values.
std::string text(const IException &e)
{
    return std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file() + "|" +
           std::to_string(e.args().size());
}

/// The schema fixture with a few scope items over it.
struct ScopeFixture : SchemaFixture {
    // Id 0 asks the constructor for a temporary id, and -1 says that no association end is
    // involved. The item comes in a shared_ptr because getClassScopeItem needs one to exist.
    std::shared_ptr<FwScopeItem> assetItem() const
    {
        return std::make_shared<FwScopeItem>(0, SIT_CLASS, asset, -1, nullptr);
    }
    /// Folder -> assets, reaching the Asset objects through FolderAsset.
    std::shared_ptr<FwScopeItem> assetsEndItem() const
    {
        // Position 1 is the "assets" end, so the path runs from Folder (23) to Asset (20):
        // (50,4,23,20,1,4).
        return std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, folderAsset, 1, nullptr);
    }
    // Same association and end as assetsEndItem, but the item stands for the linking object rather
    // than the Asset behind it. Only the last number of the path differs, 3 instead of 4.
    std::shared_ptr<FwScopeItem> assetsAssocItem() const
    {
        return std::make_shared<FwScopeItem>(0, SIT_ASSOCOBJECT, folderAsset, 1, nullptr);
    }
};

// ---- Construction -------------------------------------------------------------------

TEST(FwScopeItemTest, NewClassItemHasItsDefaultsAndAnAttributeTreeOfTheHierarchy)
{
    ScopeFixture f;
    // The counter is static and shared by all tests in the process, so its value is read first and
    // the expected id is worked out from it. Fixed numbers would depend on which tests ran before.
    const int before = FwScopeItem::seq_temp.load();
    auto item = f.assetItem();
    // The constructor counts down before it takes the id: with the counter at -5, the new item
    // gets -6.
    EXPECT_EQ(item->id(), before - 1);
    EXPECT_EQ(item->action(), 'N');
    EXPECT_EQ(item->selectStr(), "ID");
    EXPECT_EQ(item->orderByStr(), "");
    EXPECT_TRUE(item->selectValid());
    EXPECT_TRUE(item->orderByValid());
    EXPECT_EQ(item->standardTerm(), 0);
    EXPECT_EQ(item->visibleNodeActions(), INA_ALL);
    EXPECT_TRUE(item->isActive());
    EXPECT_FALSE(item->collapsed());
    EXPECT_FALSE(item->iterate());
    EXPECT_EQ(item->appliedPermissionsMode(), IAPPLIED_PERMISSIONS_SCOPE);
    EXPECT_EQ(item->nodePerm(), INP_NONE);
    EXPECT_EQ(item->readLimit(), 0);
    EXPECT_EQ(item->parent(), nullptr);
    EXPECT_EQ(item->position(), -1);
    // Without an association both class ids stay 0 and the end position stays -1.
    EXPECT_EQ(pathText(item->scopePathEntry()), "(20,2,0,0,-1,1)");
    EXPECT_EQ(item->fwRootScopeItemAttr()->ownerScopeItem(), item.get());
    // The root attribute lists inherited fields before Asset's own. Image and Video become sub
    // attributes that list just the fields they declare, and their paths name the generalisation
    // (41, 42) with Asset as from class and the sub class as to class.
    EXPECT_EQ(attrText(item->fwRootScopeItemAttr().get()),
              "attr Asset path=(20,2,0,0,-1,1) action=N active=1\n"
              "  validFrom/2/0/0/N\n"
              "  validUntil/2/0/0/N\n"
              "  updateTS/2/0/0/N\n"
              "  size/2/0/0/N\n"
              "  title/2/0/0/N\n"
              "  attr Image path=(41,5,20,21,-1,0) action=N active=1\n"
              "    height/2/0/0/N\n"
              "    width/2/0/0/N\n"
              "  attr Video path=(42,5,20,22,-1,0) action=N active=1\n"
              "    duration/2/0/0/N\n");
}

// The item's own path names the association while its root attribute's path names the class at the
// end, which is why the two expected paths differ.
TEST(FwScopeItemTest, AssociationEndItemListsTheAssociationFieldsFirst)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    EXPECT_EQ(pathText(item->scopePathEntry()), "(50,4,23,20,1,4)");
    EXPECT_EQ(item->derivedName(), "assets");
    // Association entries carry kind 4 and stand before the class entries of kind 2. validFrom
    // therefore appears twice, and positions shift: title is entry 4 in a plain class item but
    // entry 8 here, while sortKey is entry 3.
    EXPECT_EQ(attrText(item->fwRootScopeItemAttr().get()),
              "attr Asset path=(20,2,0,0,-1,1) action=N active=1\n"
              "  validFrom/4/0/0/N\n"
              "  validUntil/4/0/0/N\n"
              "  updateTS/4/0/0/N\n"
              "  sortKey/4/0/0/N\n"
              "  validFrom/2/0/0/N\n"
              "  validUntil/2/0/0/N\n"
              "  updateTS/2/0/0/N\n"
              "  size/2/0/0/N\n"
              "  title/2/0/0/N\n"
              "  attr Image path=(41,5,20,21,-1,0) action=N active=1\n"
              "    height/2/0/0/N\n"
              "    width/2/0/0/N\n"
              "  attr Video path=(42,5,20,22,-1,0) action=N active=1\n"
              "    duration/2/0/0/N\n");
}

TEST(FwScopeItemTest, AssociationObjectItemCoversTheAssociationFieldsOnly)
{
    ScopeFixture f;
    auto item = f.assetsAssocItem();
    EXPECT_EQ(pathText(item->scopePathEntry()), "(50,4,23,20,1,3)");
    // The root attribute belongs to FolderAsset itself, so no Asset field and no sub class
    // attribute shows up, although the item still points at the Asset end.
    EXPECT_EQ(attrText(item->fwRootScopeItemAttr().get()),
              "attr FolderAsset path=(50,4,0,0,-1,3) action=N active=1\n"
              "  validFrom/4/0/0/N\n"
              "  validUntil/4/0/0/N\n"
              "  updateTS/4/0/0/N\n"
              "  sortKey/4/0/0/N\n");
}

TEST(FwScopeItemTest, ParseDomainAnswersFollowTheKind)
{
    ScopeFixture f;
    auto classItem = f.assetItem();
    auto assocItem = f.assetsAssocItem();
    auto endClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    auto orphanEndClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    // The insertion sets the parent, and the end-class item takes its association from there. The
    // orphan is built with the same arguments but is never inserted, so the table can show that
    // its association is null.
    assocItem->insert(0, endClass);
    auto endItem = f.assetsEndItem();
    // Items and attributes share the FwParseDomain interface, so one table covers both. A null
    // derivedName marks the attribute rows, which are not scope items.
    struct Case {
        const char *name;
        const FwParseDomain *domain;
        FwClass *clazz;
        FwAssociation *association;
        const char *derivedName;
    };
    const Case cases[] = {
        {"class item", classItem.get(), f.asset, nullptr, "Asset"},
        {"association-object item", assocItem.get(), f.asset, f.folderAsset, "assets"},
        {"end-class item", endClass.get(), f.asset, f.folderAsset, "Asset"},
        {"end-class item without parent", orphanEndClass.get(), f.asset, nullptr, "Asset"},
        {"association-end item", endItem.get(), f.asset, f.folderAsset, "assets"},
        {"attribute of an association-end item", endItem->fwRootScopeItemAttr().get(), f.asset,
         f.folderAsset, nullptr},
        {"attribute of an association-object item", assocItem->fwRootScopeItemAttr().get(), f.asset,
         f.folderAsset, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.domain->clazz(), c.clazz);
        EXPECT_EQ(c.domain->association(), c.association);
        EXPECT_EQ(c.domain->fwType(), T_PARSEDOMAIN_SCOPE);
        if (c.derivedName) {
            // The downcast is valid only because rows with a derived name hold a FwScopeItem.
            // Giving an attribute row a name would make this cast wrong.
            EXPECT_EQ(static_cast<const FwScopeItem *>(c.domain)->derivedName(), c.derivedName);
        }
    }
    // For an association-object item typeEx() is the association, although clazz() in the table
    // above answers Asset.
    EXPECT_EQ(static_cast<const IScopeItem *>(assocItem.get())->typeEx(), static_cast<ITypeEx *>(f.folderAsset));
}

TEST(FwScopeItemTest, AttributeTreeOutlivingItsItemForgetsIt)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    // This second owner keeps the attribute tree alive after the item goes. The raw Image pointer
    // below stays valid for the same reason, since the root attribute owns its sub attributes.
    std::shared_ptr<FwScopeItemAttr> attr = item->fwRootScopeItemAttr();
    FwScopeItemAttr *imageAttr = attr->findScopeItemAttrByTypeEx(f.image);
    EXPECT_EQ(imageAttr->ownerScopeItem(), item.get());
    EXPECT_EQ(imageAttr->association(), f.folderAsset);
    // Drops the last reference to the item. Its destruction has to clear the back pointer in the
    // attributes, or ownerScopeItem() would return a dangling address.
    item.reset();
    EXPECT_EQ(attr->ownerScopeItem(), nullptr);
    // The sub attribute must forget the item too, not just the root the item held directly.
    EXPECT_EQ(imageAttr->ownerScopeItem(), nullptr);
    // The attribute gets its association through the owning item, so without an owner the answer
    // falls back to null, and the end position below to -1.
    EXPECT_EQ(imageAttr->association(), nullptr);
    EXPECT_EQ(attr->toClassPos(), -1);
}

TEST(FwScopeItemTest, TemporaryIdsCountDownPerKind)
{
    ScopeFixture f;
    // Items, attributes and scopes count down independently, so each counter is read before
    // anything is built.
    const int item0 = FwScopeItem::seq_temp.load();
    const int attr0 = FwScopeItemAttr::seq_temp.load();
    const int scope0 = FwScope::seq_temp.load();
    auto item = f.assetItem(); // root attribute Asset, sub attributes Image and Video
    FwScope scope(0, "s", f.asset, 'F');
    EXPECT_EQ(item->id(), item0 - 1);
    EXPECT_EQ(item->fwRootScopeItemAttr()->id(), attr0 - 1);
    // One Asset item uses up three attribute ids: the root attribute takes the first, Image and
    // Video the next two. The scope built in between takes none.
    EXPECT_EQ(FwScopeItemAttr::seq_temp.load(), attr0 - 3);
    EXPECT_EQ(scope.id(), scope0 - 1);
    // An id other than 0 is kept as given, which is how stored elements are rebuilt.
    EXPECT_EQ(std::make_shared<FwScopeItem>(7, SIT_CLASS, f.asset, -1, nullptr)->id(), 7);
}

// ---- Setters and structure ---------------------------------------------------------

TEST(FwScopeItemTest, SettersFollowTheirActionRule)
{
    ScopeFixture f;
    // Each row pairs a call that repeats the constructor's default with one that changes it. If a
    // default changes, the "same" call turns into a real change and the row fails.
    struct Case {
        const char *name;
        std::function<void(FwScopeItem &)> same;   // sets the current value
        std::function<void(FwScopeItem &)> change; // sets another value
        bool marksUpdated;
    };
    const Case cases[] = {
        {"node permissions", [](FwScopeItem &i) { i.setNodePerm(INP_NONE); },
         [](FwScopeItem &i) { i.setNodePerm(INP_DELETE); }, true},
        {"read limit", [](FwScopeItem &i) { i.setReadLimit(0); }, [](FwScopeItem &i) { i.setReadLimit(50); }, true},
        {"iterate", [](FwScopeItem &i) { i.setIterate(false); }, [](FwScopeItem &i) { i.setIterate(true); }, true},
        {"active", [](FwScopeItem &i) { i.setIsActive(true); }, [](FwScopeItem &i) { i.setIsActive(false); }, true},
        {"user owner", [](FwScopeItem &i) { i.setRestrictedToUserOwner(false); },
         [](FwScopeItem &i) { i.setRestrictedToUserOwner(true); }, true},
        {"group owner", [](FwScopeItem &i) { i.setRestrictedToGroupOwner(false); },
         [](FwScopeItem &i) { i.setRestrictedToGroupOwner(true); }, true},
        {"collapsed", [](FwScopeItem &i) { i.setCollapsed(false); }, [](FwScopeItem &i) { i.setCollapsed(true); },
         false},
        {"visible actions", [](FwScopeItem &i) { i.setVisibleNodeActions(INA_ALL); },
         [](FwScopeItem &i) { i.setVisibleNodeActions(INA_NEW); }, false},
        {"permissions mode", [](FwScopeItem &i) { i.setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_SCOPE, false); },
         [](FwScopeItem &i) { i.setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, false); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = f.assetItem();
        // A fresh item has action 'N', which would hide an update mark. Clearing it to ' ' puts
        // the item in the state it has after synchronisation.
        item->setAction(' ');
        c.same(*item);
        EXPECT_EQ(item->action(), ' ');
        c.change(*item);
        // Settings that are part of the permission data turn ' ' into 'U'. The collapsed flag, the
        // visible actions and the applied permissions mode leave the action alone even when their
        // value really changes.
        EXPECT_EQ(item->action(), c.marksUpdated ? 'U' : ' ');

        // A new item must stay 'N' when changed. Turning it into 'U' would make synchronizeWithDB
        // skip it when it hands out stored ids.
        auto fresh = f.assetItem();
        c.change(*fresh);
        EXPECT_EQ(fresh->action(), 'N');
    }
}

TEST(FwScopeItemTest, AppliedPermissionsModeReachesTheSubtreeOnlyWhenRecursive)
{
    ScopeFixture f;
    auto root = f.assetItem();
    auto sub = f.assetsEndItem();
    root->insert(0, sub);
    // With false as second argument the mode stops at the root, so the sub item keeps its default.
    // The recursive call afterwards uses a different mode, so its effect cannot be mistaken for
    // this one.
    root->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, false);
    EXPECT_EQ(sub->appliedPermissionsMode(), IAPPLIED_PERMISSIONS_SCOPE);
    root->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_USER, true);
    EXPECT_EQ(root->appliedPermissionsMode(), IAPPLIED_PERMISSIONS_USER);
    EXPECT_EQ(sub->appliedPermissionsMode(), IAPPLIED_PERMISSIONS_USER);
}

TEST(FwScopeItemTest, InsertAndRemoveLinkTheParentAndFireTheirEvents)
{
    ScopeFixture f;
    ScopeEventRecorder recorder;
    // A fixed id makes the recorded event texts predictable.
    auto root = std::make_shared<FwScopeItem>(-500, SIT_CLASS, f.folder, -1, nullptr);
    auto first = f.assetsEndItem();
    auto second = f.assetsAssocItem();
    root->setAction(' ');
    root->insert(0, first);
    // The second insertion at 0 pushes the first item to position 1. position() has to follow the
    // list; a number remembered at insertion would still say 0.
    root->insert(0, second);
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(first->position(), 1);
    EXPECT_EQ(second->position(), 0);

    // With two sub items, 3 lies beyond the end of the list. The insertion throws before the list
    // changes and fires no event, as the unchanged count and the event list below confirm.
    const IException bad = thrown([&] { root->insert(3, f.assetItem()); });
    EXPECT_EQ(text(bad), "0|bad index|fwvector<class std::shared_ptr<class FwScopeItem>,short>::insert|src/fwvector|0");
    EXPECT_EQ(root->subScopeItemCount(), 2);

    // remove hands back the shared_ptr and clears the parent, so the caller keeps a detached item
    // that is still alive.
    EXPECT_EQ(root->remove(1), first);
    EXPECT_EQ(first->parent(), nullptr);
    // Unlike insert, a remove outside the list does not throw: it returns null and fires no event.
    EXPECT_EQ(root->remove(5), nullptr);
    // Taking out this item, which is still marked 'N', leaves no backup behind, and neither the
    // insertions nor the removal marks the parent as updated.
    EXPECT_EQ(root->subBackupCount(), 0);
    EXPECT_EQ(root->action(), ' ');
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"inserted -500 @0", "inserted -500 @0", "removed -500 @1"}));
}

TEST(FwScopeItemTest, SubScopeItemOutsideTheListThrowsBadIndex)
{
    ScopeFixture f;
    auto root = f.assetItem();
    root->insert(0, f.assetsEndItem());
    EXPECT_EQ(root->subScopeItem(0).get(), root->subScopeItems()[0].get());
    // With one sub item, -1 and 1 are the two positions right next to the only valid one, 0.
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(text(thrown([&] { root->subScopeItem(index); })),
                  "5||FwScopeItem::subScopeItem|src/tessary/fwscopeitem|0");
    }
    // The Asset root attribute has two sub attributes, Image and Video, so 2 is the first position
    // past the end.
    EXPECT_EQ(text(thrown([&] { root->fwRootScopeItemAttr()->subScopeItemAttr(2); })),
              "5||FwScopeItemAttr::subScopeItemAttr|src/tessary/fwscopeitemattr|0");
}

TEST(FwScopeItemTest, ClassScopeItemOfEachKind)
{
    ScopeFixture f;
    auto classItem = f.assetItem();
    auto endItem = f.assetsEndItem();
    auto assocItem = f.assetsAssocItem();
    auto emptyAssocItem = f.assetsAssocItem();
    auto endClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    // An association item below the association-object item comes first
    // in the list but is not its class item.
    assocItem->insert(0, std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.review, 0, nullptr));
    // Placed at position 1 so that taking simply the first sub item would give the wrong answer;
    // the search has to go by kind.
    assocItem->insert(1, endClass);

    EXPECT_EQ(classItem->getClassScopeItem(), classItem);
    EXPECT_EQ(endItem->getClassScopeItem(), endItem);
    EXPECT_EQ(endClass->getClassScopeItem(), endClass);
    // An association-object item answers with its end-class sub item, while the other kinds answer
    // with themselves. Without such a sub item the result is null, so callers have to check it.
    EXPECT_EQ(assocItem->getClassScopeItem(), endClass);
    EXPECT_EQ(emptyAssocItem->getClassScopeItem(), nullptr);

    // An item on the stack has no shared_ptr owner, so asking it for a shared pointer to itself
    // throws. Items must be created through make_shared before this method is used.
    FwScopeItem unowned(0, SIT_CLASS, f.asset, -1, nullptr);
    EXPECT_THROW(unowned.getClassScopeItem(), std::bad_weak_ptr);
}

TEST(FwScopeItemTest, FindsItemsByIdInTheWholeTree)
{
    ScopeFixture f;
    auto root = std::make_shared<FwScopeItem>(-900, SIT_CLASS, f.folder, -1, nullptr);
    auto a = std::make_shared<FwScopeItem>(-901, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    auto b = std::make_shared<FwScopeItem>(-902, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    auto deep = std::make_shared<FwScopeItem>(-903, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    root->insert(0, a);
    root->insert(1, b);
    // Puts one item two levels below the root, so the search has to descend into sub items of sub
    // items.
    b->insert(0, deep);
    EXPECT_EQ(root->findScopeItemByScopeItemId(-900), root.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-903), deep.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-901), a.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-904), nullptr);
    // The search runs downwards only: b covers itself and deep, not its sibling a.
    EXPECT_EQ(b->findScopeItemByScopeItemId(-901), nullptr);

    FwScope scope(-77, "s", f.folder, 'P');
    // A scope without a root item answers null instead of failing.
    EXPECT_EQ(scope.findScopeItemByScopeItemId(-900), nullptr);
    scope.setRootScopeItem(root);
    EXPECT_EQ(scope.findScopeItemByScopeItemId(-903), deep.get());
    // The owning scope is known two levels down, although only the root was handed to the scope.
    EXPECT_EQ(deep->ownerScope(), &scope);
}

// ---- Permission questions ------------------------------------------------------------

TEST(FwScopeItemPermTest, NodePermissionSharesABitWithTheItemsMask)
{
    ScopeFixture f;
    auto item = f.assetItem();
    // The mask holds two bits, so the table can ask for one inside it, one outside it, a mix of
    // both and none.
    item->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
    struct Case {
        INodePerm asked;
        bool granted;
    };
    // One shared bit is enough: ATTACH|DELETE is granted through DELETE alone. INP_NONE shares no
    // bit with any mask and is therefore refused, not trivially granted.
    const Case cases[] = {
        {INP_NEW, true}, {INP_ATTACH, false}, {INP_DELETE, true}, {INP_DETACH, false},
        {INodePerm(INP_ATTACH | INP_DELETE), true}, {INP_NONE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(item->hasNodePerm(c.asked), c.granted);
        // A null type skips the attribute check, so the answer rests on the item's mask alone.
        EXPECT_EQ(item->hasNodePerm(nullptr, c.asked), c.granted);
    }
}

TEST(FwScopeItemPermTest, NodePermissionForATypeAsksTheAttributeOfThatType)
{
    ScopeFixture f;
    auto item = f.assetItem();
    item->setNodePerm(INP_DELETE);
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    FwScopeItemAttr *imageAttr = rootAttr->findScopeItemAttrByTypeEx(f.image);
    FwScopeItemAttr *videoAttr = rootAttr->findScopeItemAttrByTypeEx(f.video);
    ASSERT_NE(imageAttr, nullptr);
    ASSERT_NE(videoAttr, nullptr);
    // The path of a sub attribute holds the root step for Asset plus the generalisation step to
    // Image.
    EXPECT_EQ(imageAttr->scopePath().size(), 2u);

    // Only the chosen attribute's own active flag counts.
    rootAttr->setIsActive(false);
    videoAttr->setIsActive(false);
    struct Case {
        const char *name;
        const FwTypeEx *type;
        bool granted;
    };
    // Image is granted although the attribute above it is inactive, so the flag is not inherited.
    // A class with no attribute in the tree is refused without an exception, and an association is
    // judged by the root attribute, which is inactive at this point.
    const Case cases[] = {
        {"sub class with active attribute", f.image, true},
        {"sub class with inactive attribute", f.video, false},
        {"root class with inactive attribute", f.asset, false},
        {"class outside the tree", f.folder, false},
        {"association asks the root attribute", f.folderAsset, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item->hasNodePerm(c.type, INP_DELETE), c.granted);
    }
    // Switching on just the root attribute turns the association row from refused to granted,
    // which shows that this flag decides it.
    rootAttr->setIsActive(true);
    EXPECT_TRUE(item->hasNodePerm(f.folderAsset, INP_DELETE));
    // The Image attribute is active, but the item's mask lacks NEW. Both conditions have to hold.
    EXPECT_FALSE(item->hasNodePerm(f.image, INP_NEW));
}

TEST(FwScopeItemPermTest, BuiltInFieldsAreReadOnlyWhateverTheEntriesSay)
{
    ScopeFixture f;
    auto item = f.assetItem();
    // Grants every bit on every entry of the root attribute, so the refusals below can only come
    // from the rule for built-in fields.
    item->fwRootScopeItemAttr()->setFieldPerm("*", IFieldPerm(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
    const FwField *builtIns[] = {f.ctx->objectIdField(), f.ctx->objectUserOwnerIdField(),
                                 f.ctx->objectGroupOwnerIdField()};
    for (const FwField *field : builtIns) {
        SCOPED_TRACE(field->name());
        EXPECT_TRUE(item->hasFieldPerm(IFP_READ, field, IST_CLASS));
        EXPECT_FALSE(item->hasFieldPerm(IFP_WRITE, field, IST_CLASS));
        // For built-in fields a request is refused as soon as it includes a write bit, even
        // together with READ. Ordinary fields behave the other way round, where one granted bit
        // among those asked is enough.
        EXPECT_FALSE(item->hasFieldPerm(IFieldPerm(IFP_READ | IFP_WRITE), field, IST_CLASS));
        EXPECT_FALSE(item->hasFieldPerm(IFP_INIT_WRITE, field, IST_ASSOCIATION));
    }
    // The attribute itself knows only ID as built in.
    EXPECT_TRUE(item->fwRootScopeItemAttr()->hasFieldPerm(f.ctx->objectIdField(), IST_CLASS, IFP_READ));
    // The attribute applies the same read-only rule to ID when it is asked directly, without the
    // item in front of it.
    EXPECT_FALSE(item->fwRootScopeItemAttr()->hasFieldPerm(f.ctx->objectIdField(), IST_CLASS, IFP_WRITE));
}

TEST(FwScopeItemPermTest, FieldPermissionAsksTheAttributeOfTheDeclaringClass)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    FwScopeItemAttr *imageAttr = rootAttr->findScopeItemAttrByTypeEx(f.image);
    rootAttr->setFieldPerm("title", IFP_READ);
    // The prefix "parentAssoc." leads to the association entries of the attribute; a plain name
    // looks among the fields of the class.
    rootAttr->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
    imageAttr->setFieldPerm("width", IFP_WRITE);
    // Looks up validFrom by its id, -2, on the base class object. The cast is needed to get a
    // FwField, and the assertion stops the test before a null pointer is used.
    FwField *validFrom = dynamic_cast<FwField *>(f.iObject->findFieldById(-2));
    ASSERT_NE(validFrom, nullptr);
    // validFrom has two entries in this attribute, so the kind is needed to choose one. Just the
    // association entry gets INIT_WRITE; the class entry stays empty, which two rows of the table
    // tell apart.
    rootAttr->getFieldPermByField(validFrom, IST_ASSOCIATION)->setFieldPerm(IFP_INIT_WRITE);

    struct Case {
        const char *name;
        const FwField *field;
        ISchemaType typeExType;
        IFieldPerm asked;
        bool granted;
    };
    // The declaring class picks the attribute: title leads to the root, width to Image. The kind
    // then picks the entry, so validFrom is refused as a class field and granted as an association
    // field. sortKey asked as a class field finds no attribute for its class and is simply
    // refused.
    const Case cases[] = {
        {"own field, granted bit", f.title, IST_CLASS, IFP_READ, true},
        {"own field, other bit", f.title, IST_CLASS, IFP_WRITE, false},
        {"own field, any of the asked bits", f.title, IST_CLASS, IFieldPerm(IFP_READ | IFP_WRITE), true},
        {"inherited field asks the root attribute", validFrom, IST_CLASS, IFP_INIT_WRITE, false},
        {"association field of the same id", validFrom, IST_ASSOCIATION, IFP_INIT_WRITE, true},
        {"sub class field asks the sub attribute", f.width, IST_CLASS, IFP_WRITE, true},
        {"sub class field, other bit", f.width, IST_CLASS, IFP_READ, false},
        {"untouched sub class field", f.height, IST_CLASS, IFP_READ, false},
        {"association field", f.sortKey, IST_ASSOCIATION, IFP_WRITE, true},
        {"field of a class outside the tree", f.sortKey, IST_CLASS, IFP_READ, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item->hasFieldPerm(c.asked, c.field, c.typeExType), c.granted);
    }
}

TEST(FwScopeItemPermTest, FieldWithoutEntryThrowsFieldNotFound)
{
    ScopeFixture f;
    auto item = f.assetsAssocItem();
    FwField *validFrom = dynamic_cast<FwField *>(f.iObject->findFieldById(-2));
    // An association-object item holds association entries only.
    EXPECT_EQ(text(thrown([&] { item->hasFieldPerm(IFP_READ, validFrom, IST_CLASS); })),
              "0|Field not found: validFrom|FwScopeItemAttr::getFieldPermByField|src/tessary/fwscopeitemattr|0");
    // The association entry exists but has no bits set, so the same field is refused without an
    // exception.
    EXPECT_FALSE(item->hasFieldPerm(IFP_READ, validFrom, IST_ASSOCIATION));
}

TEST(FwScopeItemAttrTest, EntriesByNameAndTheirErrors)
{
    ScopeFixture f;
    auto endItem = f.assetsEndItem();
    auto classItem = f.assetItem();
    FwScopeItemAttr *endAttr = endItem->fwRootScopeItemAttr().get();
    FwScopeItemAttr *classAttr = classItem->fwRootScopeItemAttr().get();
    struct Case {
        const char *name;
        FwScopeItemAttr *attr;
        const char *fieldName;
        const char *error; // whole exception text, or null
    };
    // The number of dots decides the path taken. No dot looks for a field the class itself
    // declares, one dot requires the prefix "parentAssoc", and two dots are rejected outright. A
    // missing field gives type 0 without arguments, while a malformed name gives type 2 with the
    // offending text as its one argument.
    const Case cases[] = {
        {"own field", classAttr, "title", nullptr},
        {"inherited field is not found by name", classAttr, "validFrom",
         "0|Field not found: validFrom|FwScopeItemAttr::getFieldPermByFieldName|src/tessary/fwscopeitemattr|0"},
        {"parentAssoc outside an association-end item", classAttr, "parentAssoc.sortKey",
         "0|Field not found: parentAssoc.sortKey|FwScopeItemAttr::getFieldPermByFieldName|src/tessary/fwscopeitemattr|0"},
        {"parentAssoc field", endAttr, "parentAssoc.sortKey", nullptr},
        {"other prefix", endAttr, "other.x",
         "2|Unknown token other|FwScopeItemAttr::getFieldPermByFieldName|src/tessary/fwscopeitemattr|1"},
        {"two dots", endAttr, "a.b.c",
         "2|Invalid field name a.b.c|FwScopeItemAttr::getFieldPermByFieldName|src/tessary/fwscopeitemattr|1"},
        {"unknown association field", endAttr, "parentAssoc.title",
         "0|Field not found: parentAssoc.title|FwScopeItemAttr::getFieldPermByFieldName|src/tessary/fwscopeitemattr|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            // Reading the value back by the same name shows that setter and getter reach the same
            // entry.
            c.attr->setFieldPerm(c.fieldName, IFP_WRITE);
            EXPECT_EQ(c.attr->fieldPerm(c.fieldName), IFP_WRITE);
            continue;
        }
        EXPECT_EQ(text(thrown([&] { c.attr->fieldPerm(c.fieldName); })), c.error);
        // The setter resolves the name through the same lookup as the getter, so both must fail
        // with identical text.
        EXPECT_EQ(text(thrown([&] { c.attr->setFieldPerm(c.fieldName, IFP_READ); })), c.error);
    }
    // "parentAssoc.sortKey" named the association entry, not a class entry.
    EXPECT_EQ(endAttr->getFieldPermByField(f.sortKey, IST_ASSOCIATION)->fieldPerm(), IFP_WRITE);
}

TEST(FwScopeItemAttrTest, StarSetsEveryEntryOfTheAttributeOnly)
{
    ScopeFixture f;
    auto item = f.assetItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    // Clears the action of the attribute, its entries and the whole subtree, so that any 'U' in
    // the expected text comes from the calls below.
    rootAttr->setActionRec(' ');
    rootAttr->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_WRITE));
    // title now holds read and write and would already be marked 'U'. Clearing it again prepares
    // the case of an entry that has the wanted value before the star call. The position follows
    // the order printed for a class item: validFrom is 0, title is 4.
    rootAttr->fieldPerm(short(4))->setAction(' '); // title
    rootAttr->setFieldPerm("*", IFieldPerm(IFP_READ | IFP_WRITE));
    // The four entries that went from 0 to 3 are marked 'U'. title already had 3 and keeps its
    // blank action, the attribute's own action stays blank as well, and the star does not reach
    // Image or Video.
    EXPECT_EQ(attrText(rootAttr),
              "attr Asset path=(20,2,0,0,-1,1) action=  active=1\n"
              "  validFrom/2/3/0/U\n"
              "  validUntil/2/3/0/U\n"
              "  updateTS/2/3/0/U\n"
              "  size/2/3/0/U\n"
              "  title/2/3/0/ \n"
              "  attr Image path=(41,5,20,21,-1,0) action=  active=1\n"
              "    height/2/0/0/ \n"
              "    width/2/0/0/ \n"
              "  attr Video path=(42,5,20,22,-1,0) action=  active=1\n"
              "    duration/2/0/0/ \n");
}

TEST(FwScopeItemAttrTest, HistoryFlagChangesNoActionAndIsFoundPerField)
{
    ScopeFixture f;
    auto item = f.assetItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    // Clears the item together with its attributes and entries. updated() looks at all of them, so
    // a leftover 'N' anywhere would make the next check fail.
    item->setActionRec(' ');
    EXPECT_FALSE(item->updated());
    // Setting the history flag leaves no update mark, so a caller cannot rely on updated() to
    // notice this change.
    rootAttr->getFieldPermByField(f.size, IST_CLASS)->setReadHistory(true);
    EXPECT_FALSE(item->updated());
    EXPECT_TRUE(rootAttr->isReadFieldHistory(f.size));
    EXPECT_FALSE(rootAttr->isReadFieldHistory(f.title));
    // A change in a sub attribute is enough to make the whole item count as updated, which also
    // shows that the false results above were not due to a shallow check.
    rootAttr->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);
    EXPECT_TRUE(item->updated());
}

// ---- Path entries ---------------------------------------------------------------

TEST(FwScopePathEntryTest, ContainsTreatsWildcardMembersAsMatchingAll)
{
    // The default entry has element 0, kind 1, no classes and end -1. As a pattern each of these
    // stands for "any value".
    const FwScopePathEntry any;
    const FwScopePathEntry seven(7, IST_CLASS, 0, 0, -1, 1);
    const FwScopePathEntry eight(8, IST_CLASS, 0, 0, -1, 1);
    // Leaves the element open but fixes the kind, so it matches every class step and no
    // association step.
    const FwScopePathEntry classes(0, IST_CLASS, 0, 0, -1, 0);
    const FwScopePathEntry assocEnd(50, IST_ASSOCIATION, 23, 20, 1, 4);
    // The members are references, and some rows bind them to temporaries. Those live as long as
    // the array because the rows are brace-initialised aggregates; giving Case a constructor would
    // leave the references dangling.
    struct Case {
        const char *name;
        const FwScopePathEntry &pattern;
        const FwScopePathEntry &entry;
        bool contains;
    };
    // Containment has a direction. A pattern with end -1 contains an entry with end 1, but a
    // pattern with end 1 does not contain an entry with end -1. Swapping pattern and entry
    // therefore changes the result.
    const Case cases[] = {
        {"default contains a class step", any, seven, true},
        {"default contains an association step", any, assocEnd, true},
        {"same entry", seven, seven, true},
        {"other element", seven, eight, false},
        {"wildcard element, same kind", classes, seven, true},
        {"wildcard element, same kind 2", classes, eight, true},
        {"kind differs", classes, assocEnd, false},
        {"fixed end against no end", assocEnd, FwScopePathEntry(50, IST_ASSOCIATION, 23, 20, -1, 4), false},
        {"no end matches every end", FwScopePathEntry(50, IST_ASSOCIATION, 23, 20, -1, 4), assocEnd, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pattern.contains(c.entry), c.contains);
    }
    EXPECT_EQ(pathText(any), "(0,1,0,0,-1,0)");
    EXPECT_TRUE(FwScopePathEntry() == FwScopePathEntry());
    EXPECT_TRUE(seven != eight);
    EXPECT_FALSE(seven != FwScopePathEntry(7, IST_CLASS, 0, 0, -1, 1));
}

// ---- Scopes ----------------------------------------------------------------------

/// A scope over Folder -> assets (with Image and Video attributes) and
/// Folder -> children.
struct ScopeTree {
    // The tree keeps its own owners of the scope and the items, so tests can change an item
    // directly and look at it again after the scope has worked on it.
    std::shared_ptr<FwScope> scope;
    std::shared_ptr<FwScopeItem> root, assets, children;

    // The items point at types of the fixture, so the fixture has to outlive the tree. The sub
    // items are linked before the root is handed over, and tests rely on assets being sub item 0
    // and children sub item 1.
    explicit ScopeTree(const ScopeFixture &f)
        : scope(std::make_shared<FwScope>(0, "folders", f.folder, 'P')),
          root(std::make_shared<FwScopeItem>(0, SIT_CLASS, f.folder, -1, nullptr)),
          assets(std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr)),
          children(std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderParent, 1, nullptr))
    {
        root->insert(0, assets);
        root->insert(1, children);
        scope->setRootScopeItem(root);
    }
};

TEST(FwScopeTest, ReCreateRenewsEveryIdAndMarksEverythingNew)
{
    ScopeFixture f;
    ScopeTree t(f);
    // An empty map changes no ids but clears every action. Without this step everything would
    // still be 'N' from construction and the checks after ReCreate would prove nothing.
    t.scope->synchronizeWithDB(FwScopeIdMap{});
    ASSERT_FALSE(t.root->updated());
    const int scopeId = t.scope->id();
    const int assetsId = t.assets->id();
    const int attrId = t.assets->fwRootScopeItemAttr()->id();
    // Predicts the next ids from the counters, which are counted down before use. The root is
    // expected to take the very next item id, so it has to be renumbered before its sub items.
    const int nextScope = FwScope::seq_temp.load() - 1;
    const int nextItem = FwScopeItem::seq_temp.load() - 1;

    t.scope->ReCreate();
    EXPECT_EQ(t.scope->id(), nextScope);
    EXPECT_NE(t.scope->id(), scopeId);
    EXPECT_EQ(t.scope->action(), 'N');
    EXPECT_EQ(t.root->id(), nextItem);
    EXPECT_NE(t.assets->id(), assetsId);
    EXPECT_NE(t.assets->fwRootScopeItemAttr()->id(), attrId);
    // A renewed id is a temporary one again, hence negative.
    EXPECT_LT(t.assets->fwRootScopeItemAttr()->id(), 0);
    for (const FwScopeItem *item : {t.root.get(), t.assets.get(), t.children.get()}) {
        EXPECT_EQ(item->action(), 'N');
        EXPECT_EQ(item->fwRootScopeItemAttr()->action(), 'N');
        // The mark has to reach down to the field entries, not stop at the item or its attribute.
        EXPECT_EQ(item->fwRootScopeItemAttr()->fieldPerm(short(0))->action(), 'N');
    }
    const FwScopeItemAttr *imageAttr = t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.image);
    EXPECT_EQ(imageAttr->action(), 'N');
    EXPECT_EQ(imageAttr->fieldPerm(short(1))->action(), 'N');
}

TEST(FwScopeTest, SynchronizeWithDBTakesStoredIdsOfNewElementsOnly)
{
    ScopeFixture f;
    ScopeTree t(f);
    // A scope with a real id and action 'U'. The map below offers 41 for its id 40, which must be
    // ignored because the scope is not new.
    auto stored = std::make_shared<FwScope>(40, "stored", f.folder, 'P');
    stored->setAction('U');
    stored->setOriginPermScopeId(-3);
    auto origin = std::make_shared<FwScope>(0, "forwarded", f.folder, 'P');
    origin->setOriginPermScopeId(-3);
    // This scope is new and has its origin scope set, so its origin id -3 is expected to turn into
    // 300. The stored scope carries the same -3 but must keep it.
    origin->setOriginPermScope(stored.get());

    // Makes children look stored and unchanged, and the Image attribute below stored and changed,
    // while the rest of the tree stays new.
    t.children->setAction(' ');
    FwScopeItemAttr *imageAttr = t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.image);
    imageAttr->setAction('U');
    FwScopeIdMap map;
    // Maps temporary ids to stored ones. The entries for scope 40, children and the Image
    // attribute are there to be refused, and the root attribute of assets is left out on purpose
    // to show what a missing id does.
    map.scopeIds = {{t.scope->id(), 100}, {40, 41}, {-3, 300}, {origin->id(), 101}};
    map.scopeItemIds = {{t.root->id(), 200}, {t.assets->id(), 201}, {t.children->id(), 202}};
    map.scopeItemAttrIds = {{t.root->fwRootScopeItemAttr()->id(), 400}, {imageAttr->id(), 401}};
    // These ids are read beforehand because the checks compare them with what is left after
    // synchronisation.
    const int childrenId = t.children->id();
    const int imageAttrId = imageAttr->id();
    const int assetsAttrId = t.assets->fwRootScopeItemAttr()->id();

    t.scope->synchronizeWithDB(map);
    stored->synchronizeWithDB(map);
    origin->synchronizeWithDB(map);

    EXPECT_EQ(t.scope->id(), 100);
    EXPECT_EQ(stored->id(), 40);
    EXPECT_EQ(stored->originPermScopeId(), -3);
    EXPECT_EQ(origin->id(), 101);
    EXPECT_EQ(origin->originPermScopeId(), 300);
    // The action is cleared whether or not an id was replaced.
    for (const FwScope *s : {t.scope.get(), stored.get(), origin.get()})
        EXPECT_EQ(s->action(), ' ');
    EXPECT_EQ(t.root->id(), 200);
    EXPECT_EQ(t.assets->id(), 201);
    EXPECT_EQ(t.children->id(), childrenId); // stored item keeps its id
    EXPECT_EQ(t.root->fwRootScopeItemAttr()->id(), 400);
    EXPECT_EQ(imageAttr->id(), imageAttrId); // updated, not new
    // Still new, but without an entry in the map the temporary id simply stays; no exception is
    // raised.
    EXPECT_EQ(t.assets->fwRootScopeItemAttr()->id(), assetsAttrId); // not in the map
    // Covers the whole tree, so items, attributes and entries whose ids were not replaced have had
    // their actions cleared too.
    EXPECT_FALSE(t.root->updated());
    EXPECT_EQ(imageAttr->fieldPerm(short(0))->action(), ' ');
}

TEST(FwScopeTest, CloneCopiesTheTreeWithItsIdsButNotTheViewSettings)
{
    ScopeFixture f;
    ScopeTree t(f);
    t.scope->setOriginPermScopeId(12);
    t.scope->setAction(' ');
    t.assets->setNodePerm(INodePerm(INP_ATTACH | INP_DETACH));
    t.assets->setReadLimit(25);
    t.assets->setIterate(true);
    // Inactive and collapsed are both the opposite of a new item's defaults, so the copy reveals
    // whether they were carried over.
    t.assets->setIsActive(false);
    t.assets->setCollapsed(true);
    t.assets->setRestrictedToGroupOwner(true);
    // Set after the other setters because they leave a new item at 'N'. With 'U' here and ' ' on
    // the scope, a copied action can be told from a newly assigned one.
    t.assets->setAction('U');
    t.assets->fwRootScopeItemAttr()->setFieldPerm("parentAssoc.sortKey", IFP_READ);
    t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);

    // Registered after the tree is built, so the insertions made by ScopeTree are not recorded.
    ScopeEventRecorder recorder;
    auto copy = std::static_pointer_cast<FwScope>(t.scope->clone());
    ASSERT_NE(copy, t.scope);
    EXPECT_EQ(copy->id(), t.scope->id());
    EXPECT_EQ(copy->name(), "folders");
    EXPECT_EQ(copy->clazz(), f.folder);
    EXPECT_EQ(copy->scopeType(), 'P');
    EXPECT_EQ(copy->originPermScopeId(), 12);
    EXPECT_EQ(copy->action(), ' ');
    EXPECT_EQ(copy->dateTime().msec(), 0);

    auto copyRoot = copy->fwRootScopeItem();
    ASSERT_NE(copyRoot, t.root);
    // The copy is active and not collapsed: those settings are not copied.
    std::string expected = itemText(t.root.get());
    // The root is active and printed first, so the first "active=0" in the text belongs to the
    // assets item. Replacing it with "active=1" gives the text the copy should have.
    const std::string inactive = "active=0";
    expected.replace(expected.find(inactive), inactive.size(), "active=1");
    EXPECT_EQ(itemText(copyRoot.get()), expected);
    EXPECT_FALSE(copyRoot->subScopeItems()[0]->collapsed());
    EXPECT_EQ(copyRoot->subScopeItems()[0]->ownerScope(), copy.get());
    EXPECT_EQ(copyRoot->subScopeItems()[0]->restrictedToGroupOwner(), true);
    // The attribute trees match completely, including the inactive Video attribute. The active
    // flag is thus copied for attributes though not for items.
    EXPECT_EQ(attrText(copyRoot->subScopeItems()[0]->fwRootScopeItemAttr().get()),
              attrText(t.assets->fwRootScopeItemAttr().get()));
    EXPECT_EQ(copyRoot->subScopeItems()[0]->fwRootScopeItemAttr()->id(), t.assets->fwRootScopeItemAttr()->id());
    const int rootId = copyRoot->id();
    // Cloning builds the copy through ordinary insertions, so listeners hear one event per sub
    // item. The parent id equals the original's because ids are copied, and a listener cannot tell
    // the two trees apart by id.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"inserted " + std::to_string(rootId) + " @0",
                                        "inserted " + std::to_string(rootId) + " @1"}));
}

TEST(FwScopeTest, SettersFollowTheirActionRule)
{
    ScopeFixture f;
    FwScope scope(-5, "name", f.folder, 'F');
    scope.setAction(' ');
    // Repeating the current name, and below it the current origin id 0, must not count as a
    // change.
    scope.setName("name");
    scope.setOriginPermScopeId(0);
    EXPECT_EQ(scope.action(), ' ');
    scope.setOriginPermScopeId(9);
    EXPECT_EQ(scope.action(), 'U');
    scope.setAction(' ');
    scope.setName("other");
    EXPECT_EQ(scope.action(), 'U');
    // As with items, a new scope stays 'N' when it is changed.
    scope.setAction('N');
    scope.setName("third");
    EXPECT_EQ(scope.action(), 'N');
    EXPECT_EQ(scope.toString(), "third");
}

TEST(FwScopeVTest, ScopesByIndexAndIndependentClones)
{
    ScopeFixture f;
    ScopeTree t(f);
    FwScopeV list;
    EXPECT_EQ(list.scopeCount(), 0);
    // On an empty list even position 0 is outside. The check throws type 5 with an empty message,
    // as the positional accessors of items and attributes do.
    EXPECT_EQ(text(thrown([&] { list.scope(0); })), "5||FwScopeV::scope|src/tessary/fwscopev|0");
    list.addScope(t.scope);
    auto second = std::make_shared<FwScope>(0, "second", f.asset, 'F');
    list.addScope(second);
    EXPECT_EQ(list.scopeCount(), 2);
    EXPECT_EQ(list.scope(1), second);
    EXPECT_EQ(text(thrown([&] { list.scope(2); })), "5||FwScopeV::scope|src/tessary/fwscopev|0");
    // Adding scopes creates no backups, so position 0 is already outside the backup list.
    EXPECT_EQ(text(thrown([&] { list.backup(0); })), "5||FwScopeV::backup|src/tessary/fwscopev|0");

    auto copy = std::static_pointer_cast<FwScopeV>(list.clone());
    ASSERT_EQ(copy->scopeCount(), 2);
    EXPECT_EQ(copy->backupCount(), 0);
    auto copyFirst = std::static_pointer_cast<FwScope>(copy->scope(0));
    // A different object with the same id: the list clones each scope instead of sharing the
    // pointer.
    EXPECT_NE(copyFirst, t.scope);
    EXPECT_EQ(copyFirst->id(), t.scope->id());
    EXPECT_EQ(std::static_pointer_cast<FwScope>(copy->scope(1))->name(), "second");
    // Changes the copy and then looks at the original, which would also show the new value if the
    // two lists shared their items.
    copyFirst->fwRootScopeItem()->setNodePerm(INP_NEW);
    EXPECT_EQ(t.root->nodePerm(), INP_NONE);
}

// ---- Relinking -------------------------------------------------------------------

TEST(FwScopeItemTest, RelinkPointsTypesAndFieldsAtAnotherSchema)
{
    ScopeFixture f;
    ScopeTree t(f);
    auto tempEndClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    // The temporary item gets assets as its parent without being inserted, so it is not among the
    // sub items that a walk over the tree visits.
    t.assets->setTempEndClassScopeItem(tempEndClass);
    EXPECT_EQ(tempEndClass->parent(), t.assets.get());

    // A second fixture builds its own type objects, so the pointer comparisons below can tell a
    // relinked reference from an old one.
    SchemaFixture other;
    ASSERT_TRUE(t.root->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(t.root->typeEx(), other.folder);
    EXPECT_EQ(t.assets->typeEx(), other.folderAsset);
    EXPECT_EQ(t.children->typeEx(), other.folderParent);
    const FwScopeItemAttr *assetsAttr = t.assets->fwRootScopeItemAttr().get();
    EXPECT_EQ(assetsAttr->typeEx(), other.asset);
    // The field entries have to move along with the type. Entry 3 is sortKey, the last of the
    // association entries that come first in an association-end attribute.
    EXPECT_EQ(assetsAttr->fieldPerm(short(3))->field(), other.sortKey);
    EXPECT_EQ(assetsAttr->findScopeItemAttrByTypeEx(other.image)->fieldPerm(short(0))->field(), other.height);
    // The temporary end-class item of a sub item is not followed.
    EXPECT_EQ(tempEndClass->typeEx(), f.asset);
    // Called on the item that holds the temporary one, the relink does reach it. That assets
    // already points into the new schema is no obstacle.
    ASSERT_TRUE(t.assets->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(tempEndClass->typeEx(), other.asset);

    // A schema without the types refuses.
    auto bare = schemafixture::makeServiceCtx("Bare");
    EXPECT_FALSE(t.root->relinkSchemaReferences(bare));
    // A null context is answered with false as well, so callers have to look at the result.
    EXPECT_FALSE(t.root->relinkSchemaReferences(nullptr));
}

} // namespace
