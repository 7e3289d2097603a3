// The schema tree over the fixture schema: lazily filled associations and
// the cut of recursive ones, the explicit/implicit switch, inherited
// associations, collapsing, the scope-path search and check-box reports.
#include "../schematree_fixture.h"

#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

#include <gtest/gtest.h>

using namespace schematreefixture;

namespace {

// Has every bit below 2048 and also 4096, but not 2048, the bit that tells the inherited cases
// (2311) from the own ones (263).
constexpr int kAdminMask = 6143;

// Expands every item below `item` that can be filled, `levels` deep.
void expandAll(QTreeWidget &tree, QTreeWidgetItem *item, int levels)
{
    if (levels == 0)
        return;
    for (int i = 0; i < item->childCount(); ++i) {
        // Expanding comes before the recursion because children are filled in on expansion;
        // descending first might find none. The starting item itself isn't expanded, so callers do
        // that.
        tree.expandItem(item->child(i));
        expandAll(tree, item->child(i), levels - 1);
    }
}

// The association items directly below `item`, as "text (end, kind)".
std::vector<std::string> associationChildren(QTreeWidgetItem *item)
{
    // The first number is the position of the association's end that the item leads to, the second
    // is 3 for an explicit item and 4 for an implicit one.
    std::vector<std::string> out;
    for (int i = 0; i < item->childCount(); ++i) {
        auto *c = static_cast<UITreeWidgetItem *>(item->child(i));
        if (c->type() == UITreeWidgetItem::Type && c->fwType() == IST_ASSOCIATION)
            out.push_back(c->text(0).toStdString() + " (" + std::to_string(c->toClassPos()) + "," +
                          std::to_string(c->scopePathEntry().scopeItemType) + ")");
    }
    return out;
}

// The class item (reached directly) of the class named `name`.
UITreeWidgetItem *classItem(const UIPackageTree &tree, int id)
{
    // Kind 1 asks for items reached directly and so leaves out those the same class gets below an
    // association, which have kind 2.
    std::vector<UITreeWidgetItem *> items;
    tree.readItemsByScopePathEntry(items, FwScopePathEntry(id, IST_CLASS, 0, 0, -1, 1));
    return items.empty() ? nullptr : items.front();
}

} // namespace

TEST(UIPackageTreeTest, RecursiveAssociationShowsTwiceUnderTheClassAndNeverBelowItself)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    UITreeWidgetItem *folder = classItem(tree, 23);
    ASSERT_NE(folder, nullptr);
    // The indicator must be there before the first expansion, as the children don't exist yet.
    EXPECT_EQ(folder->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    tree.expandItem(folder);
    // Explicit items share an empty sort key: their order is free.
    std::vector<std::string> children = associationChildren(folder);
    std::sort(children.begin(), children.end());
    // Both ends of FolderParent are Folder, so it can be followed to end 0 and to end 1 and gives
    // an item for each; FolderAsset has Folder at one end and leads to end 1.
    EXPECT_EQ(children, (std::vector<std::string>{"FolderAsset (1,3)", "FolderParent (0,3)", "FolderParent (1,3)"}));

    // Four levels down, no FolderParent item has a FolderParent above it.
    expandAll(tree, folder, 4);
    std::vector<UITreeWidgetItem *> items;
    tree.readItemsByScopePathEntry(items, FwScopePathEntry(52, IST_ASSOCIATION, 0, 0, -1, 0));
    // Still two after four more levels: had the cut failed, further FolderParent items would have
    // come up below these.
    EXPECT_EQ(items.size(), 2u);
    for (UITreeWidgetItem *i : items) {
        // Walks up to the top; the loop stops at an item of another type, which keeps the cast in
        // the body valid.
        for (QTreeWidgetItem *p = i->parent(); p && p->type() == UITreeWidgetItem::Type; p = p->parent())
            EXPECT_NE(static_cast<UITreeWidgetItem *>(p)->fwSchema(), kit.folderParent) << i->getPathString();
    }
}

TEST(UIPackageTreeTest, ExplicitBitNeverEnablesTheSwitchAndAlwaysShowsAnIndicator)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    expandAll(tree, tree.invisibleRootItem(), 6);
    std::vector<UITreeWidgetItem *> associations;
    tree.readItemsByScopePathEntry(associations, FwScopePathEntry(0, IST_ASSOCIATION, 0, 0, -1, 0));
    ASSERT_FALSE(associations.empty());
    for (UITreeWidgetItem *a : associations) {
        SCOPED_TRACE(a->getPathString());
        // The action's state belongs to the current item, so the association is selected before
        // it's read.
        tree.setCurrentItem(a);
        EXPECT_FALSE(tree.explicitImplicitAction()->isEnabled());
        EXPECT_EQ(a->scopePathEntry().scopeItemType, 3);
        // An expanded item has been filled, and its policy is left open here.
        if (!a->isExpanded()) {
            EXPECT_EQ(a->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        }
    }
}

TEST(UIPackageTreeTest, SwitchingAnAssociationSignalsInOrderAndChangesItsKind)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, 2311, true, true);
    UITreeWidgetItem *folder = classItem(tree, 23);
    ASSERT_NE(folder, nullptr);
    tree.expandItem(folder);
    std::vector<UITreeWidgetItem *> found;
    // Position 1 and kind 4 narrow the search to the implicit item that leads from Folder to
    // Asset.
    tree.readItemsByScopePathEntry(found, FwScopePathEntry(50, IST_ASSOCIATION, 0, 0, 1, 4));
    ASSERT_EQ(found.size(), 1u);
    UITreeWidgetItem *assets = found.front();
    EXPECT_EQ(assets->text(0).toStdString(), "assets : Asset");

    std::vector<std::string> events;
    // The returned handler copies the pointer name, since the parameter is gone once record()
    // returns, and takes events by reference. The kind is read while the signal is delivered,
    // which shows whether the item has changed yet.
    auto record = [&](const char *name) {
        return [&events, name](UITreeWidgetItem *i) {
            events.push_back(std::string(name) + " " + std::to_string(i->scopePathEntry().scopeItemType));
        };
    };
    QObject::connect(&tree, &UIPackageTree::assocItemAboutToBeExplicit, record("aboutExplicit"));
    QObject::connect(&tree, &UIPackageTree::assocItemChangedToExplicit, record("explicit"));
    QObject::connect(&tree, &UIPackageTree::assocItemAboutToBeImplicit, record("aboutImplicit"));
    QObject::connect(&tree, &UIPackageTree::assocItemChangedToImplicit, record("implicit"));

    tree.setCurrentItem(assets);
    ASSERT_TRUE(tree.explicitImplicitAction()->isEnabled());
    // The label names what the next trigger will do, not the present state.
    EXPECT_EQ(tree.explicitImplicitAction()->text().toStdString(), "Show Explicit");
    tree.explicitImplicitAction()->trigger();
    EXPECT_EQ(assets->text(0).toStdString(), "FolderAsset");
    // Explicit: the class reached is the item's first class child, kind 2.
    ASSERT_GT(assets->childCount(), 0);
    auto *end = static_cast<UITreeWidgetItem *>(assets->child(0));
    EXPECT_EQ(end->scopePathEntry(), FwScopePathEntry(20, IST_CLASS, 0, 0, 1, 2));
    tree.setCurrentItem(assets);
    EXPECT_EQ(tree.explicitImplicitAction()->text().toStdString(), "Show Implicit");
    tree.explicitImplicitAction()->trigger();
    EXPECT_EQ(assets->text(0).toStdString(), "assets : Asset");
    // The first signal of each pair still sees the old kind and the second the new one: 4 then 3
    // on the way to explicit, 3 then 4 on the way back.
    EXPECT_EQ(events, (std::vector<std::string>{"aboutExplicit 4", "explicit 3", "aboutImplicit 3", "implicit 4"}));

    tree.setExplicitImplicitEnabled(false);
    // Selecting the item that is already current changes nothing and sends no signal, so the
    // selection is cleared first to have the action's state worked out again.
    tree.setCurrentItem(nullptr);
    tree.setCurrentItem(assets);
    EXPECT_FALSE(tree.explicitImplicitAction()->isEnabled());
}

TEST(UIPackageTreeTest, InheritedBitAddsAncestorAndSubClassAssociations)
{
    struct Case {
        const char *name;
        int mask;
        int classId;
        std::vector<std::string> associations;
    };
    // The masks differ by 2048 (2311 - 263), the inherited bit. Image takes part in no association
    // itself and gets folder from its parent class Asset once the bit is set.
    const Case cases[] = {
        {"own only: Image has none of its own", 263, 21, {}},
        {"inherited: Image reaches Folder through Asset", 2311, 21, {"folder : Folder (0,4)"}},
        {"own: Asset", 263, 20, {"folder : Folder (0,4)"}},
        {"Folder", 263, 23, {"assets : Asset (1,4)", "children : Folder (1,4)", "parent : Folder (0,4)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        UIPackageTree tree(kit.root, c.mask, true, false);
        UITreeWidgetItem *item = classItem(tree, c.classId);
        ASSERT_NE(item, nullptr);
        tree.expandItem(item);
        // Compared without sorting, unlike the explicit items above: implicit items come ordered
        // by their text, as assets, children, parent.
        EXPECT_EQ(associationChildren(item), c.associations);
    }
}

TEST(UIPackageTreeTest, SubClassAssociationsShowWithTheInheritedBit)
{
    // FolderAsset reaches Asset; a new association from Folder to Image
    // shows below Asset only when sub-class associations are taken too.
    SchemaKit kit;
    // Folder is end 0 and Image end 1. Seen from Image, the association leads to Folder at
    // position 0, hence folder2 : Folder (0,4).
    new FwAssociation(kit.ctx.get(), 53, "Cover", false, kit.folder, "folder2", FwMultiplicity(0, 1), false,
                      kit.image, "cover", FwMultiplicity(0, 1), false, false, false);
    kit.root->prepare();
    for (int mask : {263, 2311}) {
        SCOPED_TRACE(mask);
        UIPackageTree tree(kit.root, mask, true, false);
        UITreeWidgetItem *asset = classItem(tree, 20);
        tree.expandItem(asset);
        std::vector<std::string> expected{"folder : Folder (0,4)"};
        if (mask & UIPT_INHERITED)
            expected.push_back("folder2 : Folder (0,4)");
        EXPECT_EQ(associationChildren(asset), expected);
    }
}

TEST(UIPackageTreeTest, CollapsingAndExpandingGivesTheSameChildren)
{
    SchemaKit kit;
    for (int mask : {kAdminMask, 2311}) {
        SCOPED_TRACE(mask);
        UIPackageTree tree(kit.root, mask, false, false);
        UITreeWidgetItem *folder = classItem(tree, 23);
        tree.expandItem(folder);
        expandAll(tree, folder, 2);
        // Compared as text, so the items below Folder may be different objects after the collapse.
        // Starting at the parent also catches changes among Folder's siblings.
        const std::string before = dump(folder->parent());
        tree.collapseItem(folder);
        tree.expandItem(folder);
        expandAll(tree, folder, 2);
        EXPECT_EQ(dump(folder->parent()), before);
    }
}

TEST(UIPackageTreeTest, FindItemByScopePath)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, 2311, true, false);
    UITreeWidgetItem *folder = classItem(tree, 23);
    tree.expandItem(folder);
    std::vector<UITreeWidgetItem *> found;
    tree.readItemsByScopePathEntry(found, FwScopePathEntry(52, IST_ASSOCIATION, 0, 0, 0, 0));
    ASSERT_EQ(found.size(), 1u);
    UITreeWidgetItem *parentEnd = found.front();
    const std::vector<FwScopePathEntry> path = parentEnd->scopePath();
    // The path holds the class and the association; the rows above Folder are not part of it.
    ASSERT_EQ(path.size(), 2u);

    EXPECT_EQ(tree.findItemByScopePath({}), tree.topLevelItem(0));
    EXPECT_EQ(tree.findItemByScopePath(path), parentEnd);
    EXPECT_EQ(tree.findItemByScopePath({path.front()}), folder);
    std::vector<FwScopePathEntry> other = path;
    // Turns position 0 into 1, the other end of the same association, so the path no longer names
    // this item.
    other.back().toClassPos = 1 - other.back().toClassPos;
    EXPECT_NE(tree.findItemByScopePath(other), parentEnd);
    // No element has the id 99, so the search must give null rather than the nearest match.
    other.back().elementId = 99;
    EXPECT_EQ(tree.findItemByScopePath(other), nullptr);
}

TEST(UIPackageTreeTest, ClicksReportCheckStateChangesAndSetCheckStateDoesNot)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, 2311, true, true);
    UITreeWidgetItem *folder = classItem(tree, 23);
    ASSERT_NE(folder, nullptr);
    std::vector<std::pair<UITreeWidgetItem *, Qt::CheckState>> reports;
    QObject::connect(&tree, &UIPackageTree::itemCheckStateChanged,
                     [&](UITreeWidgetItem *i, Qt::CheckState s) { reports.emplace_back(i, s); });
    // A click on the box changes the state, then Qt reports the click.
    auto click = [&](Qt::CheckState s) {
        // The base class's setter changes the box without going through the item's own setters;
        // the tree then has to notice the change when the click is reported.
        folder->QTreeWidgetItem::setCheckState(0, s);
        emit tree.itemClicked(folder, 0);
    };
    click(Qt::Checked);
    emit tree.itemClicked(folder, 0); // a click beside the box: no change
    click(Qt::Unchecked);
    // Set by the program, not by a click. The click that follows finds Checked, the state just
    // set, and must not report it, so such calls also have to update the state the tree compares
    // with.
    folder->setCheckStateRecursive(Qt::Checked);
    emit tree.itemClicked(folder, 0);
    EXPECT_EQ(reports, (std::vector<std::pair<UITreeWidgetItem *, Qt::CheckState>>{{folder, Qt::Checked},
                                                                                    {folder, Qt::Unchecked}}));
}

// The space bar toggles the current item's box as a click does, and is
// reported the same way; a key that changes no box reports nothing.
TEST(UIPackageTreeTest, SpaceBarReportsTheCheckBoxItToggles)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, 2311, true, true);
    UITreeWidgetItem *folder = classItem(tree, 23);
    ASSERT_NE(folder, nullptr);
    folder->setCheckState(Qt::Unchecked);
    tree.setCurrentItem(folder);
    std::vector<std::pair<UITreeWidgetItem *, Qt::CheckState>> reports;
    QObject::connect(&tree, &UIPackageTree::itemCheckStateChanged,
                     [&](UITreeWidgetItem *i, Qt::CheckState s) { reports.emplace_back(i, s); });
    auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        // sendEvent delivers the event before it returns, so the checks need no event loop and the
        // event may live on the stack.
        QApplication::sendEvent(&tree, &event);
    };
    press(Qt::Key_Space);
    EXPECT_EQ(folder->checkState(0), Qt::Checked);
    press(Qt::Key_Space);
    EXPECT_EQ(folder->checkState(0), Qt::Unchecked);
    // Home moves the current item and toggles nothing.
    press(Qt::Key_Home);
    EXPECT_EQ(reports, (std::vector<std::pair<UITreeWidgetItem *, Qt::CheckState>>{{folder, Qt::Checked},
                                                                                   {folder, Qt::Unchecked}}));
}

// A row without a check box (a package's) reports nothing when clicked or
// given the space bar: it has no state that could have changed.
TEST(UIPackageTreeTest, RowsWithoutACheckBoxReportNothing)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, 2311, true, true);
    QTreeWidgetItem *package = nullptr;
    // Keeps the first row without a valid check state, which is how Qt knows that there is no box
    // to draw.
    for (QTreeWidgetItem *i : tree.findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
        if (!package && !i->data(0, Qt::CheckStateRole).isValid())
            package = i;
    ASSERT_NE(package, nullptr);
    std::vector<Qt::CheckState> reports;
    QObject::connect(&tree, &UIPackageTree::itemCheckStateChanged,
                     [&](UITreeWidgetItem *, Qt::CheckState s) { reports.push_back(s); });
    emit tree.itemClicked(package, 0);
    tree.setCurrentItem(package);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&tree, &space);
    EXPECT_TRUE(reports.empty());
    // Storing a state here would make a box appear on the row.
    EXPECT_FALSE(package->data(0, Qt::CheckStateRole).isValid());
}

TEST(UIPackageTreeTest, EveryRowShowsTheIconOfItsKind)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    expandAll(tree, tree.invisibleRootItem(), 5);
    std::vector<UITreeWidgetItem *> all;
    tree.readItemsByScopePathEntry(all, FwScopePathEntry());
    // Makes sure the tree was really filled; with few rows the loop below would prove little.
    ASSERT_GT(all.size(), 20u);
    for (UITreeWidgetItem *i : all) {
        SCOPED_TRACE(i->text(0).toStdString());
        std::string expected;
        switch (i->fwType()) {
        case IST_PACKAGE: expected = "package"; break;
        // A module is an FwClass too, so the kind alone can't tell it from a class.
        case IST_CLASS: expected = dynamic_cast<FwClass *>(i->fwSchema())->isModule() ? "module" : "class"; break;
        case IST_FIELD: expected = "field"; break;
        case IST_ASSOCIATION: expected = "assoc"; break;
        default: expected = "general"; break;
        }
        EXPECT_EQ(iconKind(i->icon(0)), expected);
    }
}

TEST(UIPackageTreeTest, SiblingsStayInTheirKindOrderThroughReloadAndSynchronize)
{
    // Packages first, then classes (built-in before stored, modules last,
    // each by name), generalizations, fields and associations.
    SchemaKit kit;
    // A module whose name sorts before the others: it can end up last only if modules are ordered
    // after classes, whatever their names.
    auto *aaa = new FwClass(kit.ctx.get(), 25, "Aaa", false, "", true, kit.media, false);
    new FwGeneralization(kit.ctx.get(), 48, "IClassObject<-Aaa", kit.iClassObject, aaa, false);
    kit.root->prepare();
    UIPackageTree tree(kit.root, UIPT_PACKAGES | UIPT_CLASSES | UIPT_MODULES | UIPT_SPECIALIZATIONS | UIPT_FIELDS |
                                     UIPT_ASSOCIATIONS,
                       true, false);
    auto children = [](QTreeWidgetItem *item) {
        std::vector<std::string> out;
        for (int i = 0; i < item->childCount(); ++i)
            out.push_back(item->child(i)->text(0).toStdString());
        return out;
    };
    std::vector<UITreeWidgetItem *> media;
    tree.readItemsByScopePathEntry(media, FwScopePathEntry(10, IST_PACKAGE, 0, 0, -1, 0));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(children(media.front()), (std::vector<std::string>{"Images", "Asset", "Folder", "Video", "Aaa"}));
    UITreeWidgetItem *asset = classItem(tree, 20);
    tree.expandItem(asset);
    EXPECT_EQ(children(asset),
              (std::vector<std::string>{"Image", "Video", "size : long", "title : String", "folder : Folder"}));

    // A class renamed by a stored entry moves to its place.
    FwSyncEntries entries;
    // Both sides of the entry are copies, so the stored class keeps its name until the save below.
    auto *renamed = kit.folder->cloneLocal();
    renamed->setName("Zebra");
    entries.add(new FwSyncEntry(kit.folder->cloneLocal(), renamed, 'U', 1));
    // The store takes the change first, then the tree is told of it, and Zebra has to land behind
    // Video but before the module Aaa.
    kit.server.onSaveSchema(nullptr, nullptr, &entries);
    tree.synchronize(entries.syncEntry(0));
    EXPECT_EQ(children(media.front()), (std::vector<std::string>{"Images", "Asset", "Video", "Zebra", "Aaa"}));
}
