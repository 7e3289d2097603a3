// Scope items, their attribute trees and permission questions, deletion and
// the association forms, item records, copies and synchronisation, scopes
// and scope lists, built by hand over the schema fixture:
//
//   Asset (20) <- Image (21), Video (22); Folder (23)
//   FolderAsset (50): Folder "folder" (end 0) - Asset "assets" (end 1)

#include "support/schemafixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"

#include "iexception.h"
#include "ilogger.h"

#include "support/logcapture.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vktest::MainLogCapture;
using vktest::thrown;

using schemafixture::SchemaFixture;

// Prints the six members in a fixed order: element id, schema type, from class, to class, end
// position, scope item kind. The association-end item over FolderAsset gives "(50,4,23,20,1,4)":
// association 50, leading from class 23 to class 20 at end 1, read by an item of kind 4. Expected
// strings in the tests rely on this order.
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
    // An attribute without a type prints "-" instead of being dereferenced. The action is a single
    // character appended as it stands, so a cleared action shows up as a blank after "action=",
    // which gives the two spaces seen in some expected texts.
    std::string out = indent + "attr " + (attr->typeEx() ? attr->typeEx()->name() : std::string("-")) +
                      " path=" + pathText(attr->scopePathEntry()) + " action=" + attr->action() +
                      " active=" + std::to_string(attr->isActive()) + "\n";
    // The cast to short selects the overload that takes an index; the attribute also has a
    // fieldPerm() that looks an entry up by field name.
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        const FwFieldPerm *entry = attr->fieldPerm(static_cast<short>(i));
        // An entry reads name/schema type/permission bits/history flag/action. "sortKey/4/3/1/N"
        // is an association field (4) with read and write (1 + 2 = 3), history reading switched
        // on, marked new. The schema type is needed because an association-end item lists
        // validFrom twice, once as "/4/" and once as "/2/".
        out += indent + "  " + entry->field()->name() + "/" + std::to_string(entry->typeExType()) + "/" +
               std::to_string(entry->fieldPerm()) + "/" + std::to_string(entry->readHistory()) + "/" +
               entry->action() + "\n";
    }
    // Sub attributes follow the entries of their parent in list order, so the text pins the order
    // of entries and sub attributes as well as their values.
    for (const auto &sub : attr->subScopeItemAttrs())
        out += attrText(sub.get(), indent + "  ");
    return out;
}

/// The scope items of a tree, one line each, sub items indented, with the
/// values a copy or a synchronisation must carry.
std::string itemText(const FwScopeItem *item, const std::string &indent = "")
{
    // Covers the item's own values only. The attribute tree is left out and has to be compared
    // with attrText(), the collapsed flag and other view settings are not printed, and backups
    // appear as a count without being walked. Two trees with equal text can still differ in those.
    std::string out = indent + "item " + std::to_string(item->id()) + " kind=" +
                      std::to_string(item->scopeItemType()) + " " + item->derivedName() +
                      " action=" + item->action() + " perm=" + std::to_string(item->nodePerm()) +
                      " limit=" + std::to_string(item->readLimit()) + " iterate=" + std::to_string(item->iterate()) +
                      " active=" + std::to_string(item->isActive()) + " select=" + item->selectStr() +
                      " backups=" + std::to_string(item->subBackupCount()) + "\n";
    for (const auto &sub : item->subScopeItems())
        out += itemText(sub.get(), indent + "  ");
    return out;
}

/// Records the scope-item events of FwMain::instance() while it lives.
class ScopeEventRecorder : public FwNodeViewListener {
public:
    // The listener registers itself with the process-wide FwMain, so it hears the events of
    // whatever tree changes during its life. Tests that want the events of one operation therefore
    // build their tree first and create the recorder afterwards, or clear the events in between.
    ScopeEventRecorder() { FwMain::instance().registerNodeView(this); }
    // FwMain was given the plain address of this object in the constructor, so the registration
    // must end before the object does. Declaring the recorder as a local variable takes care of
    // that even when an ASSERT leaves the test early.
    ~ScopeEventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    std::vector<std::string> events;

    void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override
    {
        // Both list events name the parent by its id at the time of the event and the index
        // concerned. The inserted or removed item itself is not recorded, so "inserted -500 @0"
        // twice stands for two different children put in front.
        events.push_back("inserted " + std::to_string(parent->id()) + " @" + std::to_string(index));
    }
    void scopeItemRemovedEvent(FwScopeItem *parent, size_t index) override
    {
        events.push_back("removed " + std::to_string(parent->id()) + " @" + std::to_string(index));
    }
    void scopeItemResetIfRootEvent(FwScopeItem *item) override
    {
        // Here the id is that of the item handed to the event, not of a parent. In the delete
        // tests this entry follows the "removed" entry of the same item.
        events.push_back("reset " + std::to_string(item->id()));
    }
};

std::string text(const IException &e)
{
    // Joins type, message, function, file and argument count, so one comparison pins the whole
    // exception. A bad sub item index gives
    // "5||FwScopeItem::subScopeItem|src/tessary/fwscopeitem|0": type 5, empty message, no
    // arguments.
    return std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file() + "|" +
           std::to_string(e.args().size());
}

/// The schema fixture with a few scope items over it.
struct ScopeFixture : SchemaFixture {
    // Id 0 asks the constructor for a fresh temporary id and -1 says that no association end is
    // involved. The items are created through make_shared because getClassScopeItem(), Delete()
    // and changeAssocToExplicit() need a shared owner and throw std::bad_weak_ptr without one.
    std::shared_ptr<FwScopeItem> assetItem() const
    {
        return std::make_shared<FwScopeItem>(0, SIT_CLASS, asset, -1, nullptr);
    }
    /// Folder -> assets, reaching the Asset objects through FolderAsset.
    std::shared_ptr<FwScopeItem> assetsEndItem() const
    {
        return std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, folderAsset, 1, nullptr);
    }
    // Same association and same end as assetsEndItem(), but the item stands for the association
    // object itself. Its attribute tree therefore holds the fields of FolderAsset and none of
    // Asset; the class side needs a separate SIT_ENDCLASS sub item.
    std::shared_ptr<FwScopeItem> assetsAssocItem() const
    {
        return std::make_shared<FwScopeItem>(0, SIT_ASSOCOBJECT, folderAsset, 1, nullptr);
    }
};

// ---- Construction -------------------------------------------------------------------

TEST(FwScopeItemTest, NewClassItemHasItsDefaultsAndAnAttributeTreeOfTheHierarchy)
{
    ScopeFixture f;
    // The counter holds the temporary id given out last, and other tests of the process have moved
    // it before. The test therefore compares with the value read here instead of a fixed number:
    // the next item gets before - 1.
    const int before = FwScopeItem::seq_temp.load();
    auto item = f.assetItem();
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
    EXPECT_EQ(pathText(item->scopePathEntry()), "(20,2,0,0,-1,1)");
    EXPECT_EQ(item->fwRootScopeItemAttr()->ownerScopeItem(), item.get());
    // The root attribute lists inherited fields first and then the fields of Asset, while the sub
    // attributes list only what Image and Video add. Their path entry describes the step between
    // the classes: (41,5,20,21,-1,0) leads from class 20 to class 21. Index 4 is title here, which
    // other tests use.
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

// The item is typed by the association, yet its attribute tree is rooted at the class on the far
// side. The four association entries take indexes 0 to 3 and the five class entries indexes 4 to
// 8, so sortKey is entry 3 and title moves from index 4 to index 8 compared with a plain class
// item.
TEST(FwScopeItemTest, AssociationEndItemListsTheAssociationFieldsFirst)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    EXPECT_EQ(pathText(item->scopePathEntry()), "(50,4,23,20,1,4)");
    EXPECT_EQ(item->derivedName(), "assets");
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

// The item's own path entry keeps the direction, (50,4,23,20,1,3), while the entry of its root
// attribute has no classes and no end, (50,4,0,0,-1,3). There are no sub attributes for Image or
// Video, since classes are not covered at this level.
TEST(FwScopeItemTest, AssociationObjectItemCoversTheAssociationFieldsOnly)
{
    ScopeFixture f;
    auto item = f.assetsAssocItem();
    EXPECT_EQ(pathText(item->scopePathEntry()), "(50,4,23,20,1,3)");
    EXPECT_EQ(attrText(item->fwRootScopeItemAttr().get()),
              "attr FolderAsset path=(50,4,0,0,-1,3) action=N active=1\n"
              "  validFrom/4/0/0/N\n"
              "  validUntil/4/0/0/N\n"
              "  updateTS/4/0/0/N\n"
              "  sortKey/4/0/0/N\n");
}

// Items and attributes both act as parse domains, so terms can be resolved against either. clazz()
// gives the class being reached and association() the association it is reached through; for an
// end-class item the latter comes from the parent, which is why the item without a parent answers
// null.
TEST(FwScopeItemTest, ParseDomainAnswersFollowTheKind)
{
    ScopeFixture f;
    auto classItem = f.assetItem();
    auto assocItem = f.assetsAssocItem();
    auto endClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    auto orphanEndClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    assocItem->insert(0, endClass);
    auto endItem = f.assetsEndItem();
    // The derived name is null for the attribute rows. That also protects the static_cast in the
    // loop, which would be invalid for a domain that is an FwScopeItemAttr.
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
            EXPECT_EQ(static_cast<const FwScopeItem *>(c.domain)->derivedName(), c.derivedName);
        }
    }
    // typeEx() and clazz() differ for an association-object item: the first is the association
    // itself, the second the class at the chosen end, which is Asset in the table above.
    EXPECT_EQ(static_cast<const IScopeItem *>(assocItem.get())->typeEx(), static_cast<ITypeEx *>(f.folderAsset));
}

// Callers may hold the attribute tree by shared_ptr for longer than its item. The link back to the
// item must then be cleared in the sub attributes too, and whatever is answered through it falls
// back: the association becomes null and the end position -1.
TEST(FwScopeItemTest, AttributeTreeOutlivingItsItemForgetsIt)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    std::shared_ptr<FwScopeItemAttr> attr = item->fwRootScopeItemAttr();
    FwScopeItemAttr *imageAttr = attr->findScopeItemAttrByTypeEx(f.image);
    EXPECT_EQ(imageAttr->ownerScopeItem(), item.get());
    EXPECT_EQ(imageAttr->association(), f.folderAsset);
    item.reset();
    EXPECT_EQ(attr->ownerScopeItem(), nullptr);
    EXPECT_EQ(imageAttr->ownerScopeItem(), nullptr);
    EXPECT_EQ(imageAttr->association(), nullptr);
    EXPECT_EQ(attr->toClassPos(), -1);
}

// Items, attributes and scopes each have a counter of their own. One class item over Asset uses
// one item id but three attribute ids, for Asset, Image and Video: the root attribute gets attr0 -
// 1 and the counter ends at attr0 - 3.
TEST(FwScopeItemTest, TemporaryIdsCountDownPerKind)
{
    ScopeFixture f;
    const int item0 = FwScopeItem::seq_temp.load();
    const int attr0 = FwScopeItemAttr::seq_temp.load();
    const int scope0 = FwScope::seq_temp.load();
    auto item = f.assetItem(); // root attribute Asset, sub attributes Image and Video
    FwScope scope(0, "s", f.asset, 'F');
    EXPECT_EQ(item->id(), item0 - 1);
    EXPECT_EQ(item->fwRootScopeItemAttr()->id(), attr0 - 1);
    EXPECT_EQ(FwScopeItemAttr::seq_temp.load(), attr0 - 3);
    EXPECT_EQ(scope.id(), scope0 - 1);
    // An id other than 0 is taken as it is and is not replaced by a temporary one.
    EXPECT_EQ(std::make_shared<FwScopeItem>(7, SIT_CLASS, f.asset, -1, nullptr)->id(), 7);
}

// ---- Setters and structure ---------------------------------------------------------

TEST(FwScopeItemTest, SettersFollowTheirActionRule)
{
    ScopeFixture f;
    // Each row has one call that sets the value already present and one that sets a different
    // value. The rows with marksUpdated false are the view settings (collapsed, visible actions,
    // permissions mode): changing them leaves the action alone, because they are not part of the
    // stored item.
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
    // An item made for each row keeps one setter from hiding the effect of another. Setting the
    // current value must not mark a stored item as updated.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = f.assetItem();
        item->setAction(' ');
        c.same(*item);
        EXPECT_EQ(item->action(), ' ');
        c.change(*item);
        EXPECT_EQ(item->action(), c.marksUpdated ? 'U' : ' ');

        // A new item stays 'N' through later changes. If a setter overwrote it with 'U', the item
        // would no longer count as new, and synchronizeWithDB() would not give it its stored id.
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
    // Without the recursive flag the root alone changes and the sub item keeps the default mode.
    // The next call passes true and reaches both, including the root itself.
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
    auto root = std::make_shared<FwScopeItem>(-500, SIT_CLASS, f.folder, -1, nullptr);
    auto first = f.assetsEndItem();
    auto second = f.assetsAssocItem();
    root->setAction(' ');
    // Both items are inserted at index 0, so the second pushes the first from position 0 to 1. The
    // positions checked below are the current list positions and not the index once passed to
    // insert().
    root->insert(0, first);
    root->insert(0, second);
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(first->position(), 1);
    EXPECT_EQ(second->position(), 0);

    // With two sub items the valid insert indexes are 0 to 2, so 3 is the first to be refused. The
    // exception comes from the underlying list, which is why function and file name fwvector and
    // not FwScopeItem. Neither the list nor the recorded events change.
    const IException bad = thrown([&] { root->insert(3, f.assetItem()); });
    EXPECT_EQ(text(bad), "0|bad index|fwvector<class std::shared_ptr<class FwScopeItem>,short>::insert|src/fwvector|0");
    EXPECT_EQ(root->subScopeItemCount(), 2);

    // remove() only unlinks: the caller gets the item back, its parent becomes null, no backup is
    // kept and the action of the parent stays as it was. Delete() is the operation that keeps
    // stored items as backups. An index beyond the list gives null and fires no event.
    EXPECT_EQ(root->remove(1), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(root->remove(5), nullptr);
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
    // With one sub item, index 1 equals the count and is the first one beyond the end; -1 covers
    // the lower side. Unlike remove(), which answers null, the accessor throws.
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(text(thrown([&] { root->subScopeItem(index); })),
                  "5||FwScopeItem::subScopeItem|src/tessary/fwscopeitem|0");
    }
    // The root attribute of Asset has two sub attributes, Image at 0 and Video at 1, so 2 is the
    // first invalid index.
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
    assocItem->insert(1, endClass);

    // A class, association-end or end-class item is its own class item. An association-object item
    // answers with its end-class sub item, found by kind and not by position: here it stands at
    // index 1. Without such a sub item the answer is null, so callers must expect that for an
    // incomplete association-object item.
    EXPECT_EQ(classItem->getClassScopeItem(), classItem);
    EXPECT_EQ(endItem->getClassScopeItem(), endItem);
    EXPECT_EQ(endClass->getClassScopeItem(), endClass);
    EXPECT_EQ(assocItem->getClassScopeItem(), endClass);
    EXPECT_EQ(emptyAssocItem->getClassScopeItem(), nullptr);

    // This item lives on the stack without a shared owner. getClassScopeItem() has to hand out a
    // shared pointer to the item itself, which is impossible here, hence std::bad_weak_ptr.
    FwScopeItem unowned(0, SIT_CLASS, f.asset, -1, nullptr);
    EXPECT_THROW(unowned.getClassScopeItem(), std::bad_weak_ptr);
}

// The search starts at the item it is called on, includes that item and goes down through its sub
// items. It does not climb to the parent or across to siblings: b finds deep below itself but not
// a beside it.
TEST(FwScopeItemTest, FindsItemsByIdInTheWholeTree)
{
    ScopeFixture f;
    auto root = std::make_shared<FwScopeItem>(-900, SIT_CLASS, f.folder, -1, nullptr);
    auto a = std::make_shared<FwScopeItem>(-901, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    auto b = std::make_shared<FwScopeItem>(-902, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    auto deep = std::make_shared<FwScopeItem>(-903, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    root->insert(0, a);
    root->insert(1, b);
    b->insert(0, deep);
    EXPECT_EQ(root->findScopeItemByScopeItemId(-900), root.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-903), deep.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-901), a.get());
    EXPECT_EQ(root->findScopeItemByScopeItemId(-904), nullptr);
    EXPECT_EQ(b->findScopeItemByScopeItemId(-901), nullptr);

    // A scope without a root item finds nothing rather than failing. Setting the root afterwards
    // makes the scope the owner of the whole tree, so even the item two levels down, which was
    // inserted earlier, reports it.
    FwScope scope(-77, "s", f.folder, 'P');
    EXPECT_EQ(scope.findScopeItemByScopeItemId(-900), nullptr);
    scope.setRootScopeItem(root);
    EXPECT_EQ(scope.findScopeItemByScopeItemId(-903), deep.get());
    EXPECT_EQ(deep->ownerScope(), &scope);
}

// ---- Permission questions ------------------------------------------------------------

TEST(FwScopeItemPermTest, NodePermissionSharesABitWithTheItemsMask)
{
    ScopeFixture f;
    auto item = f.assetItem();
    // One shared bit is enough: with NEW and DELETE granted, asking for ATTACH | DELETE succeeds
    // through DELETE, although ATTACH is missing. Asking for INP_NONE shares no bit and is
    // refused. To require several permissions at once a caller has to ask for each one separately.
    item->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
    struct Case {
        INodePerm asked;
        bool granted;
    };
    const Case cases[] = {
        {INP_NEW, true}, {INP_ATTACH, false}, {INP_DELETE, true}, {INP_DETACH, false},
        {INodePerm(INP_ATTACH | INP_DELETE), true}, {INP_NONE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(item->hasNodePerm(c.asked), c.granted);
        // A null type asks the item's mask only, without looking at the active flag of an
        // attribute.
        EXPECT_EQ(item->hasNodePerm(nullptr, c.asked), c.granted);
    }
}

// With a type given, two things must hold: the mask of the item shares a bit with the request, and
// the attribute chosen for the type is active. A class without an attribute in the tree is
// refused; an association type selects the root attribute.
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
    // The path of a sub attribute has one step for the root class and one for the step down to the
    // sub class, hence two entries.
    EXPECT_EQ(imageAttr->scopePath().size(), 2u);

    // Only the chosen attribute's own active flag counts.
    rootAttr->setIsActive(false);
    // Root and Video are inactive while Image stays active. Image is still granted, which shows
    // that an inactive root does not switch off the attributes below it.
    videoAttr->setIsActive(false);
    struct Case {
        const char *name;
        const FwTypeEx *type;
        bool granted;
    };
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
    // Activating the root attribute is enough to turn the association answer around. The last
    // check shows the other half of the rule: Image is active, but INP_NEW is not in the mask of
    // the item.
    rootAttr->setIsActive(true);
    EXPECT_TRUE(item->hasNodePerm(f.folderAsset, INP_DELETE));
    EXPECT_FALSE(item->hasNodePerm(f.image, INP_NEW));
}

TEST(FwScopeItemPermTest, BuiltInFieldsAreReadOnlyWhateverTheEntriesSay)
{
    ScopeFixture f;
    auto item = f.assetItem();
    // The star grants read, write and initial write on every entry of the root attribute, so the
    // refusals below cannot come from missing bits.
    item->fwRootScopeItemAttr()->setFieldPerm("*", IFieldPerm(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
    const FwField *builtIns[] = {f.ctx->objectIdField(), f.ctx->objectUserOwnerIdField(),
                                 f.ctx->objectGroupOwnerIdField()};
    for (const FwField *field : builtIns) {
        SCOPED_TRACE(field->name());
        EXPECT_TRUE(item->hasFieldPerm(IFP_READ, field, IST_CLASS));
        EXPECT_FALSE(item->hasFieldPerm(IFP_WRITE, field, IST_CLASS));
        // For these fields a request that contains a write bit is refused as a whole, even though
        // reading alone is granted. For ordinary fields the same combined request succeeds as soon
        // as one of its bits is present.
        EXPECT_FALSE(item->hasFieldPerm(IFieldPerm(IFP_READ | IFP_WRITE), field, IST_CLASS));
        EXPECT_FALSE(item->hasFieldPerm(IFP_INIT_WRITE, field, IST_ASSOCIATION));
    }
    // The attribute itself knows only ID as built in.
    EXPECT_TRUE(item->fwRootScopeItemAttr()->hasFieldPerm(f.ctx->objectIdField(), IST_CLASS, IFP_READ));
    EXPECT_FALSE(item->fwRootScopeItemAttr()->hasFieldPerm(f.ctx->objectIdField(), IST_CLASS, IFP_WRITE));
}

// The class that declares a field decides which attribute is asked: title leads to the root
// attribute, width to the one of Image. The schema type passed along then separates class entries
// from association entries, and finally one shared bit grants the request.
TEST(FwScopeItemPermTest, FieldPermissionAsksTheAttributeOfTheDeclaringClass)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    FwScopeItemAttr *imageAttr = rootAttr->findScopeItemAttrByTypeEx(f.image);
    rootAttr->setFieldPerm("title", IFP_READ);
    rootAttr->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
    imageAttr->setFieldPerm("width", IFP_WRITE);
    // This field is declared above Asset and used by classes and associations alike, so the item
    // has two entries with the same field id. The schema type is the only thing that tells them
    // apart.
    FwField *validFrom = dynamic_cast<FwField *>(f.iObject->findFieldById(-2));
    ASSERT_NE(validFrom, nullptr);
    // Changes the association entry of validFrom and leaves the class entry without bits, so the
    // two rows about validFrom below give opposite answers. The entry is fetched by field because
    // an inherited field of the class is not found by its plain name.
    rootAttr->getFieldPermByField(validFrom, IST_ASSOCIATION)->setFieldPerm(IFP_INIT_WRITE);

    struct Case {
        const char *name;
        const FwField *field;
        ISchemaType typeExType;
        IFieldPerm asked;
        bool granted;
    };
    // Asking for sortKey as a class field gives false and no exception, since the association that
    // declares it has no attribute in the class tree. A missing entry in an attribute that was
    // found is a different case and throws, as the next test shows.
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

// The inherited field passes the choice of an attribute and leads to the root attribute of
// FolderAsset, which has validFrom as an association entry only. Asking for the class entry
// therefore throws; the same field asked with IST_ASSOCIATION is answered normally, with false
// because no bit is set.
TEST(FwScopeItemPermTest, FieldWithoutEntryThrowsFieldNotFound)
{
    ScopeFixture f;
    auto item = f.assetsAssocItem();
    FwField *validFrom = dynamic_cast<FwField *>(f.iObject->findFieldById(-2));
    // An association-object item holds association entries only.
    EXPECT_EQ(text(thrown([&] { item->hasFieldPerm(IFP_READ, validFrom, IST_CLASS); })),
              "0|Field not found: validFrom|FwScopeItemAttr::getFieldPermByField|src/tessary/fwscopeitemattr|0");
    EXPECT_FALSE(item->hasFieldPerm(IFP_READ, validFrom, IST_ASSOCIATION));
}

// A plain name is looked up among the fields of the class itself, and the prefix "parentAssoc."
// selects the association entries of an association-end item. Names that fit the form but match no
// entry give type 0 without arguments; malformed names or unknown prefixes give type 2 with one
// argument.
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
    // Reading and writing by name share the same lookup, so each bad name must give the identical
    // exception from both. A null error marks the rows in which the written value has to be read
    // back.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            c.attr->setFieldPerm(c.fieldName, IFP_WRITE);
            EXPECT_EQ(c.attr->fieldPerm(c.fieldName), IFP_WRITE);
            continue;
        }
        EXPECT_EQ(text(thrown([&] { c.attr->fieldPerm(c.fieldName); })), c.error);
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
    // Clears the marks of the attribute, its entries and its sub attributes, so that each 'U' in
    // the text below comes from the calls that follow.
    rootAttr->setActionRec(' ');
    rootAttr->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_WRITE));
    // Title already has both bits, and its mark is cleared again here. The star then sets the same
    // value once more, so title keeps its blank action while the other four entries turn from 0 to
    // 3 and become 'U'. The sub attributes and the action of the attribute itself are left alone.
    rootAttr->fieldPerm(short(4))->setAction(' '); // title
    rootAttr->setFieldPerm("*", IFieldPerm(IFP_READ | IFP_WRITE));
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

// updated() looks through the attribute tree and not just at the item. Switching on the history
// flag leaves it false, so that change alone does not mark anything for storing, whereas
// deactivating the attribute of Video two levels below makes it true.
TEST(FwScopeItemAttrTest, HistoryFlagChangesNoActionAndIsFoundPerField)
{
    ScopeFixture f;
    auto item = f.assetItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    item->setActionRec(' ');
    EXPECT_FALSE(item->updated());
    rootAttr->getFieldPermByField(f.size, IST_CLASS)->setReadHistory(true);
    EXPECT_FALSE(item->updated());
    EXPECT_TRUE(rootAttr->isReadFieldHistory(f.size));
    EXPECT_FALSE(rootAttr->isReadFieldHistory(f.title));
    rootAttr->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);
    EXPECT_TRUE(item->updated());
}

// ---- Path entries ---------------------------------------------------------------

TEST(FwScopePathEntryTest, ContainsTreatsWildcardMembersAsMatchingAll)
{
    const FwScopePathEntry any;
    const FwScopePathEntry seven(7, IST_CLASS, 0, 0, -1, 1);
    const FwScopePathEntry eight(8, IST_CLASS, 0, 0, -1, 1);
    const FwScopePathEntry classes(0, IST_CLASS, 0, 0, -1, 0);
    const FwScopePathEntry assocEnd(50, IST_ASSOCIATION, 23, 20, 1, 4);
    // The members are references, and some rows bind them to entries written inside the braces.
    // Such temporaries live as long as the array because it is initialised as an aggregate; giving
    // Case a constructor would end that and leave the references dangling.
    struct Case {
        const char *name;
        const FwScopePathEntry &pattern;
        const FwScopePathEntry &entry;
        bool contains;
    };
    // contains() is not symmetric: the entry it is called on is the pattern. An end position of -1
    // in the pattern matches end 1, but a pattern with end 1 does not match an entry with -1.
    // Element id 0 works the same way, while the schema type still separates class steps from
    // association steps.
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
    // Shows the wildcard value of each member: 0 for the ids and the item kind, 1 for the schema
    // type, -1 for the end position.
    EXPECT_EQ(pathText(any), "(0,1,0,0,-1,0)");
    EXPECT_TRUE(FwScopePathEntry() == FwScopePathEntry());
    EXPECT_TRUE(seven != eight);
    EXPECT_FALSE(seven != FwScopePathEntry(7, IST_CLASS, 0, 0, -1, 1));
}

// ---- Scopes ----------------------------------------------------------------------

/// A scope over Folder -> assets (with Image and Video attributes) and
/// Folder -> children.
struct ScopeTree {
    std::shared_ptr<FwScope> scope;
    std::shared_ptr<FwScopeItem> root, assets, children;

    // The sub items are inserted before the root joins the scope; setRootScopeItem() passes the
    // ownership on to those already present. Id 0 gives the scope and the three items temporary
    // ids, so tests read the ids from the objects instead of writing them down.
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

// The empty id map leaves the temporary ids in place but clears the actions. Without that step
// everything would already be 'N' and the checks after ReCreate() would prove nothing.
TEST(FwScopeTest, ReCreateRenewsEveryIdAndMarksEverythingNew)
{
    ScopeFixture f;
    ScopeTree t(f);
    t.scope->synchronizeWithDB(FwScopeIdMap{});
    ASSERT_FALSE(t.root->updated());
    const int scopeId = t.scope->id();
    const int assetsId = t.assets->id();
    const int attrId = t.assets->fwRootScopeItemAttr()->id();
    // The ids to expect are read from the counters before the call. The root must receive the very
    // next item id, which means that it is renumbered before its sub items.
    const int nextScope = FwScope::seq_temp.load() - 1;
    const int nextItem = FwScopeItem::seq_temp.load() - 1;

    t.scope->ReCreate();
    EXPECT_EQ(t.scope->id(), nextScope);
    EXPECT_NE(t.scope->id(), scopeId);
    EXPECT_EQ(t.scope->action(), 'N');
    EXPECT_EQ(t.root->id(), nextItem);
    EXPECT_NE(t.assets->id(), assetsId);
    EXPECT_NE(t.assets->fwRootScopeItemAttr()->id(), attrId);
    EXPECT_LT(t.assets->fwRootScopeItemAttr()->id(), 0);
    // New marks have to arrive on the items, on their attributes and on the single field entries;
    // the Image attribute checked below adds the sub attribute level. A level left out would keep
    // a blank action beside its new id.
    for (const FwScopeItem *item : {t.root.get(), t.assets.get(), t.children.get()}) {
        EXPECT_EQ(item->action(), 'N');
        EXPECT_EQ(item->fwRootScopeItemAttr()->action(), 'N');
        EXPECT_EQ(item->fwRootScopeItemAttr()->fieldPerm(short(0))->action(), 'N');
    }
    const FwScopeItemAttr *imageAttr = t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.image);
    EXPECT_EQ(imageAttr->action(), 'N');
    EXPECT_EQ(imageAttr->fieldPerm(short(1))->action(), 'N');
}

// The rule under test is that an element takes an id from the map only while its action is 'N'.
// Elements marked ' ' or 'U' keep theirs even when the map has an entry for them. Afterwards the
// actions are blank on every level checked.
TEST(FwScopeTest, SynchronizeWithDBTakesStoredIdsOfNewElementsOnly)
{
    ScopeFixture f;
    ScopeTree t(f);
    auto stored = std::make_shared<FwScope>(40, "stored", f.folder, 'P');
    auto origin = std::make_shared<FwScope>(0, "forwarded", f.folder, 'P');
    // The temporary id of the origin scope: one that neither scope made
    // here was given (their ids come from a counter of the process).
    const int originTempId = std::min(t.scope->id(), origin->id()) - 1;
    // Two scopes refer to the same temporary origin id. This one is marked updated and has no
    // origin scope object; the other is new and has one. Only the latter has its origin id
    // translated, to 300.
    stored->setAction('U');
    stored->setOriginPermScopeId(originTempId);
    origin->setOriginPermScopeId(originTempId);
    origin->setOriginPermScope(stored.get());

    t.children->setAction(' ');
    FwScopeItemAttr *imageAttr = t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.image);
    imageAttr->setAction('U');
    FwScopeIdMap map;
    // The map deliberately holds entries that must be ignored: 40 to 41 for the stored scope, 202
    // for the item children and 401 for the Image attribute. The attribute of assets is new but
    // has no entry, so it has to keep its temporary id.
    map.scopeIds = {{t.scope->id(), 100}, {40, 41}, {originTempId, 300}, {origin->id(), 101}};
    map.scopeItemIds = {{t.root->id(), 200}, {t.assets->id(), 201}, {t.children->id(), 202}};
    map.scopeItemAttrIds = {{t.root->fwRootScopeItemAttr()->id(), 400}, {imageAttr->id(), 401}};
    // These ids are noted before the synchronisation, since afterwards there would be nothing left
    // to compare the kept values with.
    const int childrenId = t.children->id();
    const int imageAttrId = imageAttr->id();
    const int assetsAttrId = t.assets->fwRootScopeItemAttr()->id();

    t.scope->synchronizeWithDB(map);
    stored->synchronizeWithDB(map);
    origin->synchronizeWithDB(map);

    EXPECT_EQ(t.scope->id(), 100);
    EXPECT_EQ(stored->id(), 40);
    EXPECT_EQ(stored->originPermScopeId(), originTempId);
    EXPECT_EQ(origin->id(), 101);
    EXPECT_EQ(origin->originPermScopeId(), 300);
    for (const FwScope *s : {t.scope.get(), stored.get(), origin.get()})
        EXPECT_EQ(s->action(), ' ');
    EXPECT_EQ(t.root->id(), 200);
    EXPECT_EQ(t.assets->id(), 201);
    EXPECT_EQ(t.children->id(), childrenId); // stored item keeps its id
    EXPECT_EQ(t.root->fwRootScopeItemAttr()->id(), 400);
    EXPECT_EQ(imageAttr->id(), imageAttrId); // updated, not new
    EXPECT_EQ(t.assets->fwRootScopeItemAttr()->id(), assetsAttrId); // not in the map
    EXPECT_FALSE(t.root->updated());
    EXPECT_EQ(imageAttr->fieldPerm(short(0))->action(), ' ');
}

// A clone is a deep copy that keeps ids and actions, so it stands for the same stored scope;
// ReCreate() is the call that turns a scope into a new one. The active flag of an item falls back
// to its default, while the active flag of an attribute is copied.
TEST(FwScopeTest, CloneCopiesTheTreeWithItsIdsButNotTheViewSettings)
{
    ScopeFixture f;
    ScopeTree t(f);
    t.scope->setOriginPermScopeId(12);
    t.scope->setAction(' ');
    t.assets->setNodePerm(INodePerm(INP_ATTACH | INP_DETACH));
    t.assets->setReadLimit(25);
    t.assets->setIterate(true);
    t.assets->setIsActive(false);
    t.assets->setCollapsed(true);
    t.assets->setRestrictedToGroupOwner(true);
    // Sets the mark explicitly, replacing the 'N' from construction, so the comparison also proves
    // that a clone takes over the action instead of marking itself new.
    t.assets->setAction('U');
    t.assets->fwRootScopeItemAttr()->setFieldPerm("parentAssoc.sortKey", IFP_READ);
    t.assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);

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
    const std::string inactive = "active=0";
    // Replaces the first "active=0" in the text, which belongs to assets: the root is active, and
    // the items are printed root first.
    expected.replace(expected.find(inactive), inactive.size(), "active=1");
    EXPECT_EQ(itemText(copyRoot.get()), expected);
    EXPECT_FALSE(copyRoot->subScopeItems()[0]->collapsed());
    EXPECT_EQ(copyRoot->subScopeItems()[0]->ownerScope(), copy.get());
    EXPECT_EQ(copyRoot->subScopeItems()[0]->restrictedToGroupOwner(), true);
    // The attribute tree has to match completely, including the bits on sortKey and the inactive
    // attribute of Video, and below that also the attribute id.
    EXPECT_EQ(attrText(copyRoot->subScopeItems()[0]->fwRootScopeItemAttr().get()),
              attrText(t.assets->fwRootScopeItemAttr().get()));
    EXPECT_EQ(copyRoot->subScopeItems()[0]->fwRootScopeItemAttr()->id(), t.assets->fwRootScopeItemAttr()->id());
    const int rootId = copyRoot->id();
    // Cloning inserts the copied sub items through insert(), so listeners hear about the copy. Its
    // root has the same id as the original root, which means a listener cannot tell the two trees
    // apart by id alone.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"inserted " + std::to_string(rootId) + " @0",
                                        "inserted " + std::to_string(rootId) + " @1"}));
}

TEST(FwScopeTest, SettersFollowTheirActionRule)
{
    ScopeFixture f;
    FwScope scope(-5, "name", f.folder, 'F');
    scope.setAction(' ');
    scope.setName("name");
    // 0 is the value a scope starts with, so this call changes nothing and the action stays blank,
    // just as with the unchanged name before it.
    scope.setOriginPermScopeId(0);
    EXPECT_EQ(scope.action(), ' ');
    scope.setOriginPermScopeId(9);
    EXPECT_EQ(scope.action(), 'U');
    scope.setAction(' ');
    scope.setName("other");
    EXPECT_EQ(scope.action(), 'U');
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
    // An empty list has no valid index, so even 0 throws. Later, with two scopes, index 2 is the
    // first to fail, and the backups form a separate list with a bounds check of its own.
    EXPECT_EQ(text(thrown([&] { list.scope(0); })), "5||FwScopeV::scope|src/tessary/fwscopev|0");
    list.addScope(t.scope);
    auto second = std::make_shared<FwScope>(0, "second", f.asset, 'F');
    list.addScope(second);
    EXPECT_EQ(list.scopeCount(), 2);
    EXPECT_EQ(list.scope(1), second);
    EXPECT_EQ(text(thrown([&] { list.scope(2); })), "5||FwScopeV::scope|src/tessary/fwscopev|0");
    EXPECT_EQ(text(thrown([&] { list.backup(0); })), "5||FwScopeV::backup|src/tessary/fwscopev|0");

    auto copy = std::static_pointer_cast<FwScopeV>(list.clone());
    ASSERT_EQ(copy->scopeCount(), 2);
    EXPECT_EQ(copy->backupCount(), 0);
    auto copyFirst = std::static_pointer_cast<FwScope>(copy->scope(0));
    EXPECT_NE(copyFirst, t.scope);
    EXPECT_EQ(copyFirst->id(), t.scope->id());
    EXPECT_EQ(std::static_pointer_cast<FwScope>(copy->scope(1))->name(), "second");
    // Clones of a list hold clones of its scopes. The permission set on the first copied root must
    // not show up in the original tree, even though both have the same scope id.
    copyFirst->fwRootScopeItem()->setNodePerm(INP_NEW);
    EXPECT_EQ(t.root->nodePerm(), INP_NONE);
}

// ---- Relinking -------------------------------------------------------------------

TEST(FwScopeItemTest, RelinkPointsTypesAndFieldsAtAnotherSchema)
{
    ScopeFixture f;
    ScopeTree t(f);
    // An association-end item can carry a temporary end-class item beside its regular sub items.
    // Setting it links the parent, but it is not part of the sub item list.
    auto tempEndClass = std::make_shared<FwScopeItem>(0, SIT_ENDCLASS, f.asset, 1, nullptr);
    t.assets->setTempEndClassScopeItem(tempEndClass);
    EXPECT_EQ(tempEndClass->parent(), t.assets.get());

    // A second fixture builds the same schema again with its own type and field objects. Pointers
    // must therefore change to the objects of the other schema while the ids still fit.
    SchemaFixture other;
    ASSERT_TRUE(t.root->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(t.root->typeEx(), other.folder);
    EXPECT_EQ(t.assets->typeEx(), other.folderAsset);
    EXPECT_EQ(t.children->typeEx(), other.folderParent);
    // Entry 3 of an association-end item is sortKey, after validFrom, validUntil and updateTS, and
    // entry 0 of the Image attribute is height. This checks that the field pointers move along
    // with the type pointers, on sub attributes as well.
    const FwScopeItemAttr *assetsAttr = t.assets->fwRootScopeItemAttr().get();
    EXPECT_EQ(assetsAttr->typeEx(), other.asset);
    EXPECT_EQ(assetsAttr->fieldPerm(short(3))->field(), other.sortKey);
    EXPECT_EQ(assetsAttr->findScopeItemAttrByTypeEx(other.image)->fieldPerm(short(0))->field(), other.height);
    // The temporary end-class item of a sub item is not followed.
    EXPECT_EQ(tempEndClass->typeEx(), f.asset);
    // Called on the item that holds it, the temporary end-class item is relinked. Anyone relinking
    // a whole tree has to remember that the call on the root did not reach it.
    ASSERT_TRUE(t.assets->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(tempEndClass->typeEx(), other.asset);

    // A schema without the types refuses.
    auto bare = schemafixture::makeServiceCtx("Bare");
    // A missing type and a missing context are both reported through the return value and not by
    // an exception, so callers need to look at the result.
    EXPECT_FALSE(t.root->relinkSchemaReferences(bare));
    EXPECT_FALSE(t.root->relinkSchemaReferences(nullptr));
}

TEST(FwScopeItemTest, RelinkParsesSelectAndOrderByStringsAgainstTheNewSchema)
{
    ScopeFixture f;
    ScopeTree t(f);
    // Both strings mix a field of the class with one of the association. Their parsed terms point
    // at fields of the first schema and would be stale after a relink, so the strings have to be
    // parsed again against the new types.
    t.assets->setSelectStr("title, parentAssoc.sortKey");
    t.assets->setOrderByStr("parentAssoc.sortKey DESC");
    t.assets->setScopedClassObjects(std::make_shared<IClassObjectV>(FwClassObjectV::Create(f.ctx, f.image)));
    t.assets->setAction(' ');
    SchemaFixture other;
    ASSERT_TRUE(t.root->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(static_cast<const FwClassObjectV *>(t.assets->scopedClassObjects().get())->clazz(), other.image);
    // Takes the last step of a path term and returns its field. The static casts rely on the terms
    // passed in being paths that end in a field step, which holds for "title" and
    // "parentAssoc.sortKey".
    auto fieldOf = [](const FwTerm *term) {
        const auto *path = static_cast<const FwPathTerm *>(term);
        return static_cast<const FwFieldPathTermItem *>(path->pathTermItem(path->count() - 1))->field();
    };
    EXPECT_EQ(fieldOf(t.assets->selectTerms()[0].get()), other.title);
    EXPECT_EQ(fieldOf(t.assets->selectTerms()[1].get()), other.sortKey);
    EXPECT_EQ(fieldOf(t.assets->orderByTerms()[0].term.get()), other.sortKey);
    // DESC is represented by direction 1.
    EXPECT_EQ(t.assets->orderByTerms()[0].direction, 1);
    // Parsing the strings again and exchanging the list of scoped objects is no change of content,
    // so a stored item must not end up marked 'U'.
    EXPECT_EQ(t.assets->action(), ' ');
    EXPECT_EQ(t.root->selectTerms().count(), 1);
}

// ---- Parsing terms against items -----------------------------------------------------

/// Parses `text` as a term in the domain of `item`.
std::unique_ptr<FwTerm> termOf(FwScopeItem &item, const char *text)
{
    // The item serves as the parse domain, so role names and "parentAssoc" are resolved from its
    // position in the tree. The unique_ptr takes over the raw pointer returned by the parser. The
    // check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    FwTokenizer tokenizer(text);
    std::unique_ptr<FwTerm> term(FwTerm::parseTerm(item.typeEx()->serviceCtx(), tokenizer, &item));
    EXPECT_NE(term, nullptr) << text;
    return term;
}

/// Folder{assets, childrenAssoc{Folder{assets}}, parent}
struct PathTree {
    std::shared_ptr<FwScopeItem> root, assets, childrenAssoc, childFolder, childAssets, parent;

    // The fixed ids let the path cases name their target. Children is read through an
    // association-object item (-702), whose end-class item (-703) carries the next level, so the
    // tree covers both forms of reading an association; parent uses end 0 of the same association.
    explicit PathTree(const ScopeFixture &f)
        : root(std::make_shared<FwScopeItem>(-700, SIT_CLASS, f.folder, -1, nullptr)),
          assets(std::make_shared<FwScopeItem>(-701, SIT_ASSOCEND, f.folderAsset, 1, nullptr)),
          childrenAssoc(std::make_shared<FwScopeItem>(-702, SIT_ASSOCOBJECT, f.folderParent, 1, nullptr)),
          childFolder(std::make_shared<FwScopeItem>(-703, SIT_ENDCLASS, f.folder, 1, nullptr)),
          childAssets(std::make_shared<FwScopeItem>(-704, SIT_ASSOCEND, f.folderAsset, 1, nullptr)),
          parent(std::make_shared<FwScopeItem>(-705, SIT_ASSOCEND, f.folderParent, 0, nullptr))
    {
        root->insert(0, assets);
        root->insert(1, childrenAssoc);
        childrenAssoc->insert(0, childFolder);
        childFolder->insert(0, childAssets);
        root->insert(2, parent);
    }
};

TEST(FwScopeItemTest, PathTermsLeadToTheItemsThatReadTheirSteps)
{
    ScopeFixture f;
    PathTree t(f);
    struct Case {
        const char *name;
        FwScopeItem *from;
        const char *path;
        int expectedId; // 0: null
    };
    // Each role step moves to the sub item that reads it, and the first field step ends the walk.
    // "children.assets.size" goes from -700 through the association-object item to its end class
    // -703, then to -704, where size stops it. "childrenAssoc" asks for the association object and
    // therefore stays at -702.
    const Case cases[] = {
        {"field step ends the walk at once", t.root.get(), "ID", -700},
        {"role to an association-end item", t.root.get(), "assets.title", -701},
        {"role through an association-object item to its end class", t.root.get(), "children.ID", -703},
        {"two levels down", t.root.get(), "children.assets.size", -704},
        {"association-object access stays at the association-object item", t.root.get(), "childrenAssoc.ID",
         -702},
        {"role read by no item", t.childAssets.get(), "folder.ID", 0},
        {"parent step at an association-end item stays", t.assets.get(), "parentAssoc.sortKey", -701},
        {"parent step at an end-class item goes up", t.childFolder.get(), "parentAssoc.ID", -702},
        {"other end reached from the root", t.root.get(), "parent.ID", -705},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwTerm> term = termOf(*c.from, c.path);
        // The static_cast below is only valid for path terms, so a term of another kind stops the
        // test here.
        ASSERT_EQ(term->fwType(), T_PATH_TERM);
        const FwScopeItem *found = c.from->findScopeItemByPathTerm(static_cast<FwPathTerm *>(term.get()));
        EXPECT_EQ(found ? found->id() : 0, c.expectedId);
    }
    EXPECT_EQ(t.root->findScopeItemByPathTerm(nullptr), nullptr);
}

TEST(FwScopeItemPermTest, FieldPermissionOfATermAsksEveryFieldItReads)
{
    ScopeFixture f;
    PathTree t(f);
    FwScopeItemAttr *assetsAttr = t.assets->fwRootScopeItemAttr().get();
    // The three entries get different bits: title may be read, size read and written, sortKey only
    // written, and validFrom has nothing. The cases below combine them so that each answer can be
    // traced to one of these fields.
    assetsAttr->setFieldPerm("title", IFP_READ);
    assetsAttr->setFieldPerm("size", IFieldPerm(IFP_READ | IFP_WRITE));
    assetsAttr->setFieldPerm("parentAssoc.sortKey", IFP_WRITE);
    struct Case {
        const char *name;
        FwScopeItem *from;
        const char *term;
        bool read, write;
    };
    // A plain path gives the bits of its field. A computed term can be read but not written, and
    // only if the operands it looks at are readable: "size + 1" passes for reading, "1 +
    // parentAssoc.sortKey" does not because sortKey is write-only. Function parameters and CASE
    // conditions are not asked, so an unreadable validFrom there changes nothing.
    const Case cases[] = {
        {"readable field", t.assets.get(), "title", true, false},
        {"writable field", t.assets.get(), "size", true, true},
        {"association field", t.assets.get(), "parentAssoc.sortKey", false, true},
        {"built-in field", t.assets.get(), "ID", true, false},
        {"field without bits", t.assets.get(), "validFrom", false, false},
        {"arithmetic with a literal allows reading only", t.assets.get(), "size + 1", true, false},
        {"arithmetic over an unreadable field", t.assets.get(), "1 + parentAssoc.sortKey", false, false},
        {"literal", t.assets.get(), "5", true, false},
        {"function parameters are not looked into", t.assets.get(), "CONCAT(validFrom)", true, false},
        {"CASE asks its results, not its conditions", t.assets.get(),
         "CASE WHEN validFrom == null THEN title ELSE title END", true, false},
        {"CASE with an unreadable result", t.assets.get(), "CASE WHEN size > 1 THEN title ELSE validFrom END",
         false, false},
        {"path through the tree", t.root.get(), "assets.size", true, true},
        {"path to no item", t.childAssets.get(), "folder.ID", false, false},
        {"path ending in an association", t.root.get(), "assets", false, false},
        {"method step allows reading", t.root.get(), "assets.isNull()", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwTerm> term = termOf(*c.from, c.term);
        EXPECT_EQ(c.from->hasFieldPerm(IFP_READ, term.get()), c.read);
        EXPECT_EQ(c.from->hasFieldPerm(IFP_WRITE, term.get()), c.write);
    }
}

TEST(FwScopeItemPermTest, ContainsEvaluatesTheCombinedWhereStrings)
{
    ScopeFixture f;
    auto item = f.assetItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    // The condition of the root attribute applies to sub classes too, and the attribute of a sub
    // class adds its own. An Image must fulfil size > 10 and width > 5, while a Video has to meet
    // only the first.
    rootAttr->setWhereStr("size > 10");
    rootAttr->findScopeItemAttrByTypeEx(f.image)->setWhereStr("width > 5");
    auto make = [&](FwClass *clazz, int64_t size, int width) {
        auto object = FwClassObject::Create(f.ctx, clazz);
        object->setValueByPos(f.size->positionAll(), IVariantEx(IVariant(size)));
        // Width is declared by Image, so the other classes have no position for it; the argument
        // is ignored for them.
        if (clazz == f.image)
            object->setValueByPos(f.width->positionAll(), IVariantEx(IVariant(width)));
        return IObject::fromFwNode(object);
    };
    struct Case {
        const char *name;
        std::shared_ptr<IObject> object;
        bool contained;
    };
    // Image with size 20 and width 9 passes both conditions, with width 3 it fails its own. An
    // object without a core has no values to evaluate and is accepted by its class alone, so true
    // does not prove that the conditions hold. Collections and null pointers are refused without
    // an exception.
    const Case cases[] = {
        {"root condition holds", make(f.asset, 20, 0), true},
        {"root condition fails", make(f.asset, 5, 0), false},
        {"sub class: both conditions hold", make(f.image, 20, 9), true},
        {"sub class: its own condition fails", make(f.image, 20, 3), false},
        {"sub class without condition of its own", make(f.video, 20, 0), true},
        {"class outside the tree", IObject::fromFwNode(FwClassObject::Create(f.ctx, f.folder)), false},
        {"object without core", IObject::fromFwNode(FwClassObject::CreateRef(f.ctx, f.asset)), true},
        {"collection", IObject::fromFwNode(FwClassObjectV::Create(f.ctx, f.asset)), false},
        {"empty pointer", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item->contains(c.object), c.contained);
    }
    // A where string that does not parse excludes everything with a core.
    EXPECT_THROW(rootAttr->setWhereStr("size >"), IException);
    EXPECT_FALSE(item->contains(make(f.asset, 20, 0)));
    EXPECT_TRUE(item->contains(IObject::fromFwNode(FwClassObject::CreateRef(f.ctx, f.asset))));
}

// A list may be typed by a sub class of the item's class, as with Image for an item that reaches
// Asset. The item holds the node behind the interface object, so comparisons are made with
// getNode$(). Setting the list does not touch the action.
TEST(FwScopeItemTest, ScopedClassObjectsMustBeOfTheItemsClass)
{
    ScopeFixture f;
    auto endItem = f.assetsEndItem();
    auto images = std::make_shared<IClassObjectV>(FwClassObjectV::Create(f.ctx, f.image));
    endItem->setAction(' ');
    endItem->setScopedClassObjects(images);
    EXPECT_EQ(endItem->scopedClassObjects(), images->getNode$());
    EXPECT_EQ(endItem->action(), ' ');
    auto folders = std::make_shared<IClassObjectV>(FwClassObjectV::Create(f.ctx, f.folder));
    auto iClassObjects = std::make_shared<IClassObjectV>(FwClassObjectV::Create(f.ctx, f.iClassObject));
    // The check comes before the assignment: after each refusal the list of images must still be
    // in place. Passing null later is the regular way to remove it.
    for (const auto &wrong : {folders, iClassObjects}) {
        EXPECT_EQ(text(thrown([&] { endItem->setScopedClassObjects(wrong); })),
                  "0|Class type of IClassObjectV is not compatible with the class of this scope "
                  "item|FwScopeItem::setScopedClassObjects|src/tessary/fwscopeitem|0");
        EXPECT_EQ(endItem->scopedClassObjects(), images->getNode$());
    }
    endItem->setScopedClassObjects(nullptr);
    EXPECT_EQ(endItem->scopedClassObjects(), nullptr);
}

TEST(FwScopeItemTest, AttributesByClassNameTypeIdAndHistory)
{
    ScopeFixture f;
    auto item = f.assetsEndItem();
    FwScopeItemAttr *rootAttr = item->fwRootScopeItemAttr().get();
    FwScopeItemAttr *imageAttr = rootAttr->findScopeItemAttrByTypeEx(f.image);
    // A class is found by its short name and by its qualified name, and the lookup covers sub
    // attributes. An unknown or an empty name gives null.
    EXPECT_EQ(item->findScopeItemAttrByClassName("Asset").get(), rootAttr);
    EXPECT_EQ(item->findScopeItemAttrByClassName("Image").get(), imageAttr);
    EXPECT_EQ(item->findScopeItemAttrByClassName("Media::Images::Image").get(), imageAttr);
    EXPECT_EQ(item->findScopeItemAttrByClassName("Folder"), nullptr);
    EXPECT_EQ(item->findScopeItemAttrByClassName(""), nullptr);
    EXPECT_EQ(item->findScopeItemAttrByTypeExId(22), rootAttr->findScopeItemAttrByTypeEx(f.video));
    EXPECT_EQ(item->findScopeItemAttrByTypeExId(23), nullptr);
    // On an association-object item the question itself is wrong, since its attribute describes an
    // association. It therefore throws instead of answering null as for an unknown class.
    EXPECT_EQ(text(thrown([&] { f.assetsAssocItem()->findScopeItemAttrByClassName("Asset"); })),
              "0|Scope item refers explicitly to an association where a class was expected.|"
              "FwScopeItem::findScopeItemAttrByClassName|src/tessary/fwscopeitem|0");

    EXPECT_FALSE(item->isReadFieldHistory(f.height));
    // The flag sits on the entry in the attribute of Image, yet the item answers for it: as with
    // field permissions, the declaring class of the field leads to the right attribute.
    imageAttr->getFieldPermByField(f.height, IST_CLASS)->setReadHistory(true);
    EXPECT_TRUE(item->isReadFieldHistory(f.height));
    EXPECT_FALSE(item->isReadFieldHistory(f.width));
}

TEST(FwScopeItemTest, ScopePathsAndNodePaths)
{
    ScopeFixture f;
    PathTree t(f);
    // The node path joins the derived names from the root downwards: the role for items over an
    // association, the class for class and end-class items. That is why Folder appears a second
    // time behind children.
    EXPECT_EQ(t.childAssets->nodePath(), "Folder.children.Folder.assets");
    EXPECT_EQ(t.root->nodePath(), "Folder");
    std::string path;
    for (const FwScopePathEntry &e : t.childAssets->scopePath())
        path += pathText(e);
    // One entry per item on the way down. The end-class item has kind 2 and keeps end 1,
    // (23,2,0,0,1,2), which separates it from the root of the same class, (23,2,0,0,-1,1).
    EXPECT_EQ(path, "(23,2,0,0,-1,1)(52,4,23,23,1,3)(23,2,0,0,1,2)(50,4,23,20,1,4)");
    // Scope paths are absolute and begin with the entry of the root. Asking the root finds the
    // item again, while the same kind of path asked at childFolder finds nothing. An empty path
    // gives null and not the root itself.
    EXPECT_EQ(t.root->findScopeItemByScopePath(t.childAssets->scopePath()), t.childAssets.get());
    EXPECT_EQ(t.root->findScopeItemByScopePath(t.assets->scopePath()), t.assets.get());
    EXPECT_EQ(t.childFolder->findScopeItemByScopePath(t.assets->scopePath()), nullptr);
    EXPECT_EQ(t.root->findScopeItemByScopePath({}), nullptr);
    // Among siblings with equal paths the last one is found.
    auto twin = std::make_shared<FwScopeItem>(-706, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    t.root->insert(3, twin);
    EXPECT_EQ(t.root->findScopeItemByScopePath(t.assets->scopePath()), twin.get());
}

// ---- Delete and the association forms ---------------------------------------------------

TEST(FwScopeItemTest, DeleteKeepsStoredItemsAsBackups)
{
    ScopeFixture f;
    PathTree t(f);
    // Construction and insertion leave everything 'N'. Clearing the tree makes it look stored, and
    // then assets alone is turned back into a new item, so both outcomes of Delete() can be seen
    // on one parent.
    t.root->setActionRec(' ');
    t.assets->setAction('N');
    ScopeEventRecorder recorder;

    // An item that was never stored needs no trace: it leaves the parent, gets 'D' and is not kept
    // as a backup.
    t.assets->Delete(); // new: dropped
    EXPECT_EQ(t.assets->parent(), nullptr);
    EXPECT_EQ(t.assets->action(), 'D');
    EXPECT_EQ(t.root->subBackupCount(), 0);

    t.childrenAssoc->setAction('U');
    // Here the item moves from the list of sub items to the backups of its parent and keeps its
    // parent pointer. 'D' replaces the 'U' and spreads over the sub items, their attributes and
    // the field entries, so the whole subtree is marked as deleted.
    t.childrenAssoc->Delete(); // stored: kept with its subtree
    ASSERT_EQ(t.root->subBackupCount(), 1);
    EXPECT_EQ(t.root->subBackup(0), t.childrenAssoc);
    EXPECT_EQ(t.childrenAssoc->parent(), t.root.get());
    EXPECT_EQ(itemText(t.root.get()), "item -700 kind=1 Folder action=  perm=0 limit=0 iterate=0 active=1 select=ID "
                                      "backups=1\n"
                                      "  item -705 kind=4 parent action=  perm=0 limit=0 iterate=0 active=1 select=ID "
                                      "backups=0\n");
    EXPECT_EQ(itemText(t.childrenAssoc.get()),
              "item -702 kind=3 children action=D perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n"
              "  item -703 kind=2 Folder action=D perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n"
              "    item -704 kind=4 assets action=D perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n");
    EXPECT_EQ(t.childAssets->fwRootScopeItemAttr()->action(), 'D');
    EXPECT_EQ(t.childAssets->fwRootScopeItemAttr()->fieldPerm(short(0))->action(), 'D');
    // The root's own action is still blank; updated() turns true because of the backup waiting
    // below it.
    EXPECT_TRUE(t.root->updated());
    // Both removals report index 0, because childrenAssoc moved up once assets was gone. For each
    // item the removal is reported first and the reset after it.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"removed -700 @0", "reset -701", "removed -700 @0", "reset -702"}));

    FwScopeItem unowned(0, SIT_CLASS, f.asset, -1, nullptr);
    EXPECT_THROW(unowned.Delete(), std::bad_weak_ptr);
}

TEST(FwScopeItemTest, DeleteOfTheRootMovesAStoredRootToTheScopesBackup)
{
    ScopeFixture f;
    // A stored root (' ') has to survive as the backup of the scope, a new one ('N') is dropped
    // and leaves the backup empty. In both cases the scope has no root afterwards, and the sub
    // items are marked 'D' regardless of their own earlier action.
    for (char action : {' ', 'N'}) {
        SCOPED_TRACE(action);
        ScopeTree t(f);
        t.root->setAction(action);
        ScopeEventRecorder recorder;
        t.root->Delete();
        EXPECT_EQ(t.scope->rootScopeItem(), nullptr);
        EXPECT_EQ(t.scope->backupScopeItem(), action == ' ' ? t.root : nullptr);
        EXPECT_EQ(t.root->action(), 'D');
        EXPECT_EQ(t.assets->action(), 'D');
        // A root has no parent list to be removed from, so only the reset event appears. The
        // recorder is created after the tree, which keeps the insert events of ScopeTree out.
        EXPECT_EQ(recorder.events, std::vector<std::string>{"reset " + std::to_string(t.root->id())});
    }
}

TEST(FwScopeItemTest, AssociationEndItemTurnsExplicitAndBack)
{
    ScopeFixture f;
    auto root = std::make_shared<FwScopeItem>(-800, SIT_CLASS, f.folder, -1, nullptr);
    auto other = std::make_shared<FwScopeItem>(-801, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    auto assets = std::make_shared<FwScopeItem>(-802, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    root->insert(0, other);
    root->insert(1, assets);
    // All four permissions are set because the explicit form has to divide them: ATTACH and DETACH
    // concern the link and go to the association-object item, NEW and DELETE concern the object
    // and stay at the end-class item.
    assets->setNodePerm(INodePerm(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
    assets->setIterate(true);
    FwScopeItemAttr *assetsAttr = assets->fwRootScopeItemAttr().get();
    assetsAttr->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
    assetsAttr->getFieldPermByField(f.sortKey, IST_ASSOCIATION)->setReadHistory(true);
    assetsAttr->setFieldPerm("title", IFP_READ);
    // Clears the marks left by the setup, so the 'N' on the created item and the 'U' on the
    // converted one below come from the conversion.
    root->setActionRec(' ');

    ScopeEventRecorder recorder;
    // The existing item is not replaced: it becomes the end-class item below a newly created
    // association-object item, which takes over its position 1 under the root. Pointers to assets
    // stay usable, but its kind, type and parent are different afterwards.
    std::shared_ptr<FwScopeItem> assocItem = assets->changeAssocToExplicit();
    const int assocId = assocItem->id();
    EXPECT_LT(assocId, 0);
    EXPECT_EQ(assocItem->parent(), root.get());
    EXPECT_EQ(assocItem->position(), 1);
    EXPECT_EQ(assocItem->getClassScopeItem(), assets);
    EXPECT_EQ(assocItem->scopeItemType(), SIT_ASSOCOBJECT);
    EXPECT_EQ(assocItem->nodePerm(), INP_ATTACH | INP_DETACH);
    EXPECT_TRUE(assocItem->iterate());
    EXPECT_EQ(assocItem->action(), 'N');
    EXPECT_EQ(assets->scopeItemType(), SIT_ENDCLASS);
    EXPECT_EQ(assets->typeEx(), f.asset);
    EXPECT_EQ(assets->nodePerm(), INP_NEW | INP_DELETE);
    EXPECT_FALSE(assets->iterate());
    EXPECT_EQ(assets->action(), 'U');
    EXPECT_EQ(pathText(assets->scopePathEntry()), "(20,2,0,0,1,2)");
    EXPECT_EQ(assets->association(), f.folderAsset);
    // The bits 3 and the history flag of sortKey have moved over from the former
    // "parentAssoc.sortKey" entry. All entries are 'N' because the item that holds them is new.
    EXPECT_EQ(attrText(assocItem->fwRootScopeItemAttr().get()),
              "attr FolderAsset path=(50,4,0,0,-1,3) action=N active=1\n"
              "  validFrom/4/0/0/N\n"
              "  validUntil/4/0/0/N\n"
              "  updateTS/4/0/0/N\n"
              "  sortKey/4/3/1/N\n");
    EXPECT_EQ(attrText(assetsAttr),
              "attr Asset path=(20,2,0,0,-1,1) action=  active=1\n"
              "  validFrom/2/0/0/ \n"
              "  validUntil/2/0/0/ \n"
              "  updateTS/2/0/0/ \n"
              "  size/2/0/0/ \n"
              "  title/2/1/0/ \n"
              "  attr Image path=(41,5,20,21,-1,0) action=  active=1\n"
              "    height/2/0/0/ \n"
              "    width/2/0/0/ \n"
              "  attr Video path=(42,5,20,22,-1,0) action=  active=1\n"
              "    duration/2/0/0/ \n");
    // The association entries (validFrom, validUntil, updateTS, sortKey) are no longer in the list
    // of the class attribute, but are kept as its backups because they had been stored.
    EXPECT_EQ(assetsAttr->backupFieldPermCount(), 4);
    // The order shows the steps: assets leaves the root, the new item is inserted at the same
    // index, and then assets is put below it. Listeners see the root without an item for this
    // association between the first two events.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"removed -800 @1", "inserted -800 @1",
                                                         "inserted " + std::to_string(assocId) + " @0"}));

    recorder.events.clear();
    // On the association-object item the field is addressed by its plain name; the "parentAssoc."
    // prefix belongs to the association-end form. The changed value has to find its way back into
    // the class attribute below.
    assocItem->fwRootScopeItemAttr()->setFieldPerm("sortKey", IFP_WRITE);
    std::shared_ptr<FwScopeItem> back = assocItem->changeAssocToImplicit();
    EXPECT_EQ(back, assets);
    EXPECT_EQ(assets->parent(), root.get());
    EXPECT_EQ(assets->position(), 1);
    EXPECT_EQ(assets->scopeItemType(), SIT_ASSOCEND);
    EXPECT_EQ(assets->typeEx(), f.folderAsset);
    EXPECT_EQ(pathText(assets->scopePathEntry()), "(50,4,23,20,1,4)");
    // Going back unites the two masks: NEW and DELETE from the end-class item with ATTACH and
    // DETACH from the association-object item. The iterate flag also returns to the remaining
    // item.
    EXPECT_EQ(assets->nodePerm(), INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH);
    EXPECT_TRUE(assets->iterate());
    EXPECT_EQ(assocItem->action(), 'D');
    EXPECT_EQ(assocItem->parent(), nullptr); // a new item leaves no backup
    EXPECT_EQ(root->subBackupCount(), 0);
    EXPECT_EQ(assetsAttr->getFieldPermByField(f.sortKey, IST_ASSOCIATION)->fieldPerm(), IFP_WRITE);
    EXPECT_TRUE(assetsAttr->getFieldPermByField(f.sortKey, IST_ASSOCIATION)->readHistory());
    // Four association entries and five class entries, as before the first conversion. SortKey has
    // the value WRITE set in the explicit form together with the history flag it carried over.
    EXPECT_EQ(assetsAttr->fieldPermCount(), 9);
    // The end-class item is taken out first, so deleting the association-object item does not mark
    // it as deleted. Only then is it inserted again at the old index.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"removed " + std::to_string(assocId) + " @0", "removed -800 @1",
                                        "reset " + std::to_string(assocId), "inserted -800 @1"}));

    FwScopeItem unowned(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    EXPECT_THROW(unowned.changeAssocToExplicit(), std::bad_weak_ptr);
    auto orphan = std::make_shared<FwScopeItem>(-803, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    // The conversion needs a parent in which to exchange the items, so an item without one is
    // refused. The checks at the end of the test show that both refusals leave the items as they
    // were.
    EXPECT_EQ(text(thrown([&] { orphan->changeAssocToExplicit(); })),
              "0|Scope item -803 is no association-end item with a parent|FwScopeItem::changeAssocToExplicit|"
              "src/tessary/fwscopeitem|0");
    auto emptyAssoc = std::make_shared<FwScopeItem>(-804, SIT_ASSOCOBJECT, f.folderAsset, 1, nullptr);
    root->insert(0, emptyAssoc);
    EXPECT_EQ(text(thrown([&] { emptyAssoc->changeAssocToImplicit(); })),
              "0|Scope item -804 is no association-object item with a parent and an end-class "
              "item|FwScopeItem::changeAssocToImplicit|src/tessary/fwscopeitem|0");
    EXPECT_EQ(emptyAssoc->parent(), root.get());
    EXPECT_EQ(orphan->scopeItemType(), SIT_ASSOCEND);
}

// ---- Records ------------------------------------------------------------------------------

/// Every value an item record carries and every view setting, for the item,
/// its attribute tree (with ids, where strings and backup entries), its sub
/// items and its backups.
std::string recordText(const FwScopeItem *item, const std::string &indent = "")
{
    std::string terms;
    // Select terms appear as name or name=alias, separated by "|". Printing the parsed terms
    // beside the strings reveals a copy that took over the text but did not parse it.
    for (const auto &term : item->selectTerms())
        terms += (terms.empty() ? "" : "|") + term->name() + (term->alias().empty() ? "" : "=" + term->alias());
    std::string orderTerms;
    for (const auto &o : item->orderByTerms())
        orderTerms += (orderTerms.empty() ? "" : "|") + o.term->toString() + ":" + std::to_string(o.direction);
    std::string out = indent + "item " + std::to_string(item->id()) + " kind=" +
                      std::to_string(item->scopeItemType()) + " type=" + item->typeEx()->name() +
                      " end=" + std::to_string(item->toClassPos()) + " select=" + item->selectStr() + " [" + terms +
                      "] valid=" + std::to_string(item->selectValid()) + " order=" + item->orderByStr() + " [" +
                      orderTerms + "] valid=" + std::to_string(item->orderByValid()) +
                      " limit=" + std::to_string(item->readLimit()) + " iterate=" + std::to_string(item->iterate()) +
                      " standard=" + std::to_string(item->standardTerm()) +
                      " perm=" + std::to_string(item->nodePerm()) + " active=" + std::to_string(item->isActive()) +
                      " user=" + std::to_string(item->restrictedToUserOwner()) +
                      " group=" + std::to_string(item->restrictedToGroupOwner()) + " action=" + item->action() +
                      " collapsed=" + std::to_string(item->collapsed()) +
                      " visible=" + std::to_string(item->visibleNodeActions()) +
                      " mode=" + std::to_string(item->appliedPermissionsMode()) + " scoped=";
    // The scoped objects are held as a general node, so the cast decides whether there is a list
    // to print; without one the text is "-". Otherwise it shows the class and the ids of the
    // objects in list order.
    if (const auto *scoped = dynamic_cast<const FwClassObjectV *>(item->scopedClassObjects().get())) {
        out += scoped->clazz()->name() + "[";
        for (uint64_t i = 0; i < scoped->size(); ++i)
            out += (i ? "," : "") + std::to_string(scoped->at(i)->objCore()->id());
        out += "]";
    } else {
        out += "-";
    }
    out += "\n";
    // Walks the attribute tree with a stack of its own, carrying the indentation beside each
    // attribute.
    std::vector<std::pair<const FwScopeItemAttr *, std::string>> attrs{
        {item->fwRootScopeItemAttr().get(), indent + "  "}};
    while (!attrs.empty()) {
        // The pair is copied out of the stack before pop_back() destroys it; binding by reference
        // here would leave both names dangling.
        auto [attr, attrIndent] = attrs.back();
        attrs.pop_back();
        out += attrIndent + "attr " + std::to_string(attr->id()) + " " + attr->typeEx()->name() + " where=" +
               attr->whereStr() + " valid=" + std::to_string(attr->whereValid()) +
               " active=" + std::to_string(attr->isActive()) + " action=" + attr->action() + "\n";
        for (int i = 0; i < attr->fieldPermCount(); ++i) {
            const FwFieldPerm *e = attr->fieldPerm(static_cast<short>(i));
            out += attrIndent + "  " + e->field()->name() + "/" + std::to_string(e->typeExType()) + "/" +
                   std::to_string(e->fieldPerm()) + "/" + std::to_string(e->readHistory()) + "/" + e->action() + "\n";
        }
        for (int i = 0; i < attr->backupFieldPermCount(); ++i) {
            const FwFieldPerm *e = attr->backupFieldPerm(static_cast<short>(i));
            out += attrIndent + "  backup " + e->field()->name() + "/" + std::to_string(e->typeExType()) + "/" +
                   std::to_string(e->fieldPerm()) + "/" + e->action() + "\n";
        }
        const auto &subs = attr->subScopeItemAttrs();
        // Sub attributes are pushed last to first, so the first one is taken off next. The output
        // then has the same parent-first order as a recursive walk and stays comparable line by
        // line.
        for (short i = subs.count(); i > 0; --i)
            attrs.push_back({subs[static_cast<short>(i - 1)].get(), attrIndent + "  "});
    }
    for (const auto &sub : item->subScopeItems())
        out += recordText(sub.get(), indent + "  ");
    // Backups are printed with their own subtree under a marker line, so a record that lost one,
    // or that mixed it up with the regular sub items, gives a different text.
    for (int i = 0; i < item->subBackupCount(); ++i)
        out += indent + "  backup:\n" + recordText(item->subBackup(i).get(), indent + "    ");
    return out;
}

/// Every value left on the task's stream as "type:text|".
std::string typedValues(schemafixture::StreamTask &t)
{
    std::string out;
    // Reads until the stream is empty and thereby consumes it. A value missing or added at any
    // place changes the string, for example "2:-650|" for a value of type 2 with the text -650.
    while (t.stream->available() > 0) {
        const IVariant value = IVariant::deserialize(t.stream);
        out += std::to_string(value.type()) + ":" + value.toString() + "|";
    }
    return out;
}

/// A scope tree carrying a value in every field of the item record.
struct RecordTree {
    std::shared_ptr<FwScopeItem> root, assets, children, childAssets, endClass, gone;

    // The ids are fixed, and the item that is going to be a backup has the positive id 605. The
    // tree covers the four item kinds, two levels of nesting and a backup with a sub item, so a
    // record of its root exercises the recursion in each direction.
    explicit RecordTree(const ScopeFixture &f)
        : root(std::make_shared<FwScopeItem>(-600, SIT_CLASS, f.folder, -1, nullptr)),
          assets(std::make_shared<FwScopeItem>(-601, SIT_ASSOCEND, f.folderAsset, 1, nullptr)),
          children(std::make_shared<FwScopeItem>(-602, SIT_ASSOCEND, f.folderParent, 1, nullptr)),
          childAssets(std::make_shared<FwScopeItem>(-603, SIT_ASSOCOBJECT, f.folderAsset, 1, nullptr)),
          endClass(std::make_shared<FwScopeItem>(-604, SIT_ENDCLASS, f.asset, 1, nullptr)),
          gone(std::make_shared<FwScopeItem>(605, SIT_ASSOCEND, f.folderParent, 0, nullptr))
    {
        root->insert(0, assets);
        root->insert(1, children);
        children->insert(0, childAssets);
        childAssets->insert(0, endClass);
        root->insert(2, gone);
        gone->insert(0, std::make_shared<FwScopeItem>(606, SIT_ASSOCEND, f.folderAsset, 1, nullptr));

        root->setSelectStr("*");
        root->setOrderByStr("validFrom DESC");
        root->setReadLimit(10);
        // The standard term is an index into the select terms and is refused when it reaches their
        // count, so the select string has to be set first. The same goes for assets below, where
        // index 1 is valid because three terms were parsed.
        root->setStandardTerm(2);
        root->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
        root->setRestrictedToUserOwner(true);
        root->setCollapsed(true);
        root->setVisibleNodeActions(INA_NEW);
        // The recursive call also reaches gone, which is still a regular sub item at this point.
        // Later it is a backup, and the round trip test has to reset its mode separately.
        root->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);

        assets->setSelectStr("parentAssoc.sortKey k, title 'T', size");
        assets->setOrderByStr("parentAssoc.sortKey ASC, title DESC");
        assets->setIterate(true);
        assets->setIsActive(false);
        assets->setRestrictedToGroupOwner(true);
        assets->setStandardTerm(1);
        FwScopeItemAttr *assetsAttr = assets->fwRootScopeItemAttr().get();
        assetsAttr->setWhereStr("size > 10");
        assetsAttr->setFieldPerm("title", IFP_READ);
        assetsAttr->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
        assetsAttr->getFieldPermByField(f.size, IST_CLASS)->setReadHistory(true);
        FwScopeItemAttr *imageAttr = assetsAttr->findScopeItemAttrByTypeEx(f.image);
        imageAttr->setIsActive(false);
        imageAttr->setWhereStr("width > 5");
        // Two objects of a sub class make the record carry a class that differs from the item's
        // own, together with the order of the two objects.
        auto choices = FwClassObjectV::Create(f.ctx, f.image);
        choices->add(FwClassObject::Create(f.ctx, f.image));
        choices->add(FwClassObject::Create(f.ctx, f.image));
        assets->setScopedClassObjects(std::make_shared<IClassObjectV>(choices));

        childAssets->setIterate(true);
        childAssets->setSelectStr("*");
        endClass->setIsActive(false);

        // The order matters: the setters above have marked items and entries, so the marks are
        // cleared first. Only then does Delete() treat gone as stored and keep it as a backup
        // instead of dropping it. The actions wanted in the record are set last, where no setter
        // can change them any more.
        root->setActionRec(' ');
        gone->Delete();
        assets->setAction('U');
        children->setAction('N');
        endClass->setAction('D');
        assetsAttr->setAction('U');
    }
};

TEST(FwScopeItemRecordTest, RoundTripKeepsEveryValueAndResetsTheViewSettings)
{
    ScopeFixture f;
    RecordTree t(f);
    schemafixture::StreamTask task(f.ctx.get(), f.root);
    t.root->serialize(&task.task);

    // The reader's schema is another copy: types, "*" and every term are
    // resolved there.
    SchemaFixture other;
    // The record was written with the first schema and is now read with the second one. Types and
    // fields must therefore be found again through their type ids and may not be carried over as
    // pointers.
    task.task.p()->setServiceCtx(other.ctx.get());
    task.task.p()->setRootPackage(other.root);
    auto scope = std::make_shared<FwScope>(-70, "read", other.folder, 'F');
    ScopeEventRecorder recorder;
    std::shared_ptr<FwScopeItem> back = FwScopeItem::deserialize(&task.task, scope.get());
    // Nothing may be left over: a reader that takes fewer values than were written would leave the
    // stream misplaced for whatever follows the record.
    EXPECT_EQ(task.stream->available(), 0u);
    EXPECT_TRUE(recorder.events.empty()); // sub items join without events

    // The record does not carry the view settings: the copy has the
    // defaults.
    t.root->setCollapsed(false);
    t.root->setVisibleNodeActions(INA_ALL);
    t.root->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_SCOPE, true);
    t.gone->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_SCOPE, true); // backups are not sub items
    // The text names types by name, which is the same in both schemas. The pointer checks after it
    // prove that the copy really refers to the objects of the reader's schema.
    EXPECT_EQ(recordText(back.get()), recordText(t.root.get()));
    EXPECT_EQ(back->typeEx(), other.folder);
    EXPECT_EQ(back->subScopeItems()[0]->typeEx(), other.folderAsset);
    const auto *choices = dynamic_cast<const FwClassObjectV *>(back->subScopeItems()[0]->scopedClassObjects().get());
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(choices->clazz(), other.image);
    EXPECT_NE(t.assets->scopedClassObjects(), back->subScopeItems()[0]->scopedClassObjects());
    EXPECT_EQ(back->subBackup(0)->parent(), back.get());
    EXPECT_EQ(back->subScopeItems()[1]->subScopeItems()[0]->parent(), back->subScopeItems()[1].get());
    // Starts with the root and its backup, because a walk over sub items alone would miss the
    // latter. The owner scope passed to deserialize() has to reach every item on both sides.
    std::vector<const FwScopeItem *> items{back.get(), back->subBackup(0).get()};
    while (!items.empty()) {
        const FwScopeItem *item = items.back();
        items.pop_back();
        EXPECT_EQ(item->ownerScope(), scope.get());
        for (const auto &sub : item->subScopeItems())
            items.push_back(sub.get());
    }
}

TEST(FwScopeItemRecordTest, RecordLayoutOfOneItem)
{
    ScopeFixture f;
    auto item = std::make_shared<FwScopeItem>(-650, SIT_ASSOCOBJECT, f.folderAsset, 1, nullptr);
    item->setOrderByStr("sortKey");
    item->setNodePerm(INP_ATTACH);
    item->setIterate(true);
    const int attrId = item->fwRootScopeItemAttr()->id();
    schemafixture::StreamTask task(f.ctx.get(), f.root);
    item->serialize(&task.task);
    std::string entries;
    // The association entries in list order: the three inherited fields by their negative ids,
    // then sortKey. Each entry is written as type id of the field, schema type 4, permission bits,
    // history flag and action.
    for (int fieldId : {-2, -3, -4, 35}) {
        const IField *field = fieldId == 35 ? static_cast<IField *>(f.sortKey) : f.iObject->findFieldById(fieldId);
        entries += "3:" + std::to_string(field->typeId()) + "|2:4|2:0|6:false|7:N|";
    }
    // Fixes the order and the type of the written values, since a reader depends on both. The
    // round trip test would not notice if writer and reader changed together; this one does. The
    // type ids are taken from the schema objects, and the attribute id from the item because it is
    // temporary.
    EXPECT_EQ(typedValues(task),
              "2:-650|2:3|2:1|3:" + std::to_string(f.folderAsset->typeId()) +
                  "|1:1|9:ID|9:sortKey|2:0|6:true|2:0|2:2|6:true|6:false|6:false|7:N|2:0|"
                  "2:" + std::to_string(attrId) + "|3:" + std::to_string(f.folderAsset->typeId()) +
                  "|9:|6:true|7:N|" + entries + "2:0|2:0|2:0|");
}

TEST(FwScopeItemRecordTest, ReadingAppliesTheActionAfterTheSetters)
{
    ScopeFixture f;
    for (char action : {'D', ' ', 'U', 'N'}) {
        SCOPED_TRACE(action);
        auto item = f.assetItem();
        item->setNodePerm(INP_DELETE);
        // The node permission differs from the default, so reading it back through a setter would
        // turn ' ' into 'U'. The action in the record must therefore be applied after the values,
        // otherwise a stored item would come back as changed.
        item->setAction(action);
        schemafixture::StreamTask task(f.ctx.get(), f.root);
        item->serialize(&task.task);
        auto back = FwScopeItem::deserialize(&task.task, nullptr);
        EXPECT_EQ(back->action(), action);
        EXPECT_EQ(back->nodePerm(), INP_DELETE);
    }
}

TEST(FwScopeItemRecordTest, UnreadableRecordsAreRefused)
{
    ScopeFixture f;
    auto bare = schemafixture::makeServiceCtx("Bare");
    auto item = f.assetItem();
    auto withoutType = std::make_shared<FwScopeItem>(-651, SIT_CLASS, nullptr, -1, nullptr);
    auto badSelect = f.assetItem();
    badSelect->setStandardTerm(0);

    struct Case {
        const char *name;
        std::shared_ptr<FwScopeItem> item;
        IServiceCtx *reader;
        std::string error;
    };
    // The first row has a valid record but a reader whose schema lacks the class, so the message
    // names the type id that was looked for. In the second row the record itself has no type; the
    // full schema of the reader does not help.
    const Case cases[] = {
        {"type unknown to the reader's schema", item, bare.get(),
         "0|Type of scope item " + std::to_string(item->id()) + " not found: type id " +
             std::to_string(f.asset->typeId()) + "|FwScopeItem::deserialize|src/tessary/fwscopeitem|0"},
        {"record without type", withoutType, f.ctx.get(),
         "0|Scope item record -651 carries no type|FwScopeItem::deserialize|src/tessary/fwscopeitem|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        schemafixture::StreamTask task(f.ctx.get(), f.root);
        c.item->serialize(&task.task);
        // The context is exchanged only after writing, so the record itself is complete and the
        // failure belongs to the reading side.
        task.task.p()->setServiceCtx(c.reader);
        std::shared_ptr<FwScopeItem> back;
        EXPECT_EQ(text(thrown([&] { back = FwScopeItem::deserialize(&task.task, nullptr); })), c.error);
        EXPECT_EQ(back, nullptr);
    }

    // A standard term beyond the terms the reader parses passes the
    // setter's exception on.
    schemafixture::StreamTask edited(f.ctx.get(), f.root);
    // Two terms make index 1 a valid standard term, so the record can be written without an
    // exception. The bytes are then edited to produce a state that the setters would not allow.
    badSelect->setSelectStr("ID, title");
    badSelect->setStandardTerm(1);
    badSelect->serialize(&edited.task);
    std::string bytes(reinterpret_cast<const char *>(edited.stream->buffer()->data()), edited.stream->buffer()->size());
    // A string value is written as type 9, a length of four bytes with the low byte first, and the
    // text: 1 + 4 + 9 = 14 bytes for "ID, title". The explicit length is needed because the
    // literal contains zero bytes, at which the plain constructor would stop.
    const std::string from = std::string("\x09\x09\x00\x00\x00ID, title", 14);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    // The replacement has length 2 and the text "ID", 1 + 4 + 2 = 7 bytes. The reader now parses
    // one term while the record still says standard term 1, and 1 >= 1 is refused by the setter.
    bytes.replace(at, from.size(), std::string("\x09\x02\x00\x00\x00ID", 7));
    schemafixture::StreamTask shortened(f.ctx.get(), f.root);
    shortened.stream->write(bytes.data(), bytes.size());
    EXPECT_EQ(text(thrown([&] { FwScopeItem::deserialize(&shortened.task, nullptr); })),
              "5|standard_term >= selectTermCount()|FwScopeItem::setStandardTerm|src/tessary/fwscopeitem|0");
}

// ---- Copies and synchronisation ----------------------------------------------------------

TEST(FwScopeItemTest, CloneOfAnItemWhoseSelectStringNoLongerParses)
{
    ScopeFixture f;
    auto item = f.assetItem();
    item->setOrderByStr("title DESC");
    // The setter throws but keeps the string and marks it invalid, so an item in this state can
    // exist and must still be possible to clone.
    EXPECT_THROW(item->setSelectStr("nothing"), IException);
    // The copy repeats the string with its invalid mark, has no terms and loses the order by
    // string. The original keeps its own: after a valid select string is set, the next clone has
    // "title DESC" again.
    auto copy = item->clone(nullptr);
    EXPECT_EQ(copy->selectStr(), "nothing");
    EXPECT_FALSE(copy->selectValid());
    EXPECT_EQ(copy->selectTermCount(), 0);
    EXPECT_EQ(copy->orderByStr(), "");
    EXPECT_TRUE(copy->orderByTerms().empty());

    // A parsing copy has terms of its own.
    item->setSelectStr("title t, size");
    auto parsed = item->clone(nullptr);
    EXPECT_EQ(parsed->selectTermCount(), 2);
    // Equal text but different term objects: sharing them would tie the life and later changes of
    // one item to the other.
    EXPECT_NE(parsed->selectTerm(0), item->selectTerm(0));
    EXPECT_EQ(parsed->selectTerm(0)->alias(), "t");
    EXPECT_EQ(parsed->orderByStr(), "title DESC");
    EXPECT_EQ(parsed->orderByTerms().size(), 1u);
}

TEST(FwScopeItemTest, SynchronizeWithDBKeepsAnUnmappedTemporaryIdAndWarns)
{
    ScopeFixture f;
    auto root = std::make_shared<FwScopeItem>(-560, SIT_CLASS, f.folder, -1, nullptr);
    auto mapped = std::make_shared<FwScopeItem>(-561, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    auto unmapped = std::make_shared<FwScopeItem>(-562, SIT_ASSOCEND, f.folderParent, 0, nullptr);
    root->insert(0, mapped);
    root->insert(1, unmapped);
    // The positive id and the blank action make this a stored item below a new one. The map offers
    // 999 for its id, which must be ignored, but the walk still has to pass through it.
    auto stored = std::make_shared<FwScopeItem>(563, SIT_ASSOCEND, f.folderParent, 1, nullptr);
    stored->setAction(' ');
    mapped->insert(0, stored);
    FwScopeIdMap map;
    map.scopeItemIds = {{-560, 60}, {-561, 61}, {563, 999}};
    // Each attribute gets the id 1000 minus the id of its item, worked out before the items are
    // renumbered. Since the attributes are covered completely, a warning in the log can only come
    // from an item.
    for (const FwScopeItem *item : {root.get(), mapped.get(), unmapped.get(), stored.get()})
        map.scopeItemAttrIds[item->fwRootScopeItemAttr()->id()] = 1000 - item->id();

    MainLogCapture log;
    root->synchronizeWithDB(map);
    EXPECT_EQ(itemText(root.get()),
              "item 60 kind=1 Folder action=  perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n"
              "  item 61 kind=4 children action=  perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n"
              "    item 563 kind=4 children action=  perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n"
              "  item -562 kind=4 parent action=  perm=0 limit=0 iterate=0 active=1 select=ID backups=0\n");
    // 1000 - (-562) = 1562. The attribute is synchronised although its own item found no entry in
    // the map.
    EXPECT_EQ(unmapped->fwRootScopeItemAttr()->id(), 1562);
    // The actions are cleared even on the item without a stored id, so it no longer counts as new
    // and a second synchronisation would not give it an id either. The warning is the only trace
    // of this.
    EXPECT_FALSE(root->updated());
    // Exactly one line is expected: neither the mapped items nor the stored item that keeps its id
    // may cause a warning.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING : FwScopeItem::synchronizeWithDB: no stored id for the new scope "
                                       "item -562; it keeps its temporary id"});
}

} // namespace
