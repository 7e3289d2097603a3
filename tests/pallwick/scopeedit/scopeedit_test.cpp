// The scope editor over the fixture schema: scopes built and removed by
// checking class-tree items, explicit associations, the item panel in both
// scope types, terms and their parse errors, object permissions and the
// initial-write permissions they carry, iteration, field history and a
// scope forwarded from a permission scope.
#include "../scopeedit_fixture.h"

#include "pallwick/scopeedit/uifieldpermtable.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwfieldperm.h"

#include "iexception.h"

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace schematreefixture;
using namespace scopeeditfixture;

namespace {

/// The editor over `list` with scope type `type`, on the fixture schema.
struct Editor {
    SchemaKit kit;
    std::shared_ptr<FwScopeV> list = std::make_shared<FwScopeV>();
    std::unique_ptr<UIScopeWidget> widget;

    void open(char type)
    {
        widget = std::make_unique<UIScopeWidget>(list, nullptr);
        widget->setScopeType(type);
    }
    UIPackageTree *tree() const { return widget->classTree(); }
    UITreeWidgetItem *item(const QString &text) const { return findItem(*tree(), text); }
    void check(QTreeWidgetItem *item, bool on = true)
    {
        ASSERT_NE(item, nullptr);
        clickCheck(tree(), item, on ? Qt::Checked : Qt::Unchecked);
    }
    /// Shows the association item explicit through the tree's switch.
    void makeExplicit(UITreeWidgetItem *item)
    {
        tree()->clearSelection();
        item->setSelected(true);
        tree()->explicitImplicitAction()->trigger();
    }
    /// Leaves `edit` as the focus does when a person tabs away.
    static void leave(QWidget *edit)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }
    FwFieldPerm *perm(const std::string &field) const
    {
        FwScopeItemAttr *attr = widget->currentScopeItemAttr();
        for (int i = 0; attr && i < attr->fieldPermCount(); ++i) {
            if (attr->fieldPerm(static_cast<short>(i))->field()->name() == field)
                return attr->fieldPerm(static_cast<short>(i));
        }
        return nullptr;
    }
    int row(const std::string &field) const
    {
        FwScopeItemAttr *attr = widget->currentScopeItemAttr();
        for (int i = 0; attr && i < attr->fieldPermCount(); ++i) {
            if (attr->fieldPerm(static_cast<short>(i))->field()->name() == field)
                return i;
        }
        return -1;
    }
};

bool isRed(const QTextEdit *edit)
{
    return edit->palette().color(QPalette::Active, QPalette::Text) == QColor(Qt::red);
}

} // namespace

TEST(UIScopeWidgetTest, CheckingBuildsScopesAndUncheckingRemovesThem)
{
    Editor e;
    e.open('F');
    EXPECT_FALSE(e.widget->editing());
    EXPECT_EQ(e.widget->windowTitle(), QStringLiteral("User Mode: Data Views"));

    UITreeWidgetItem *folder = e.item("Folder");
    e.check(folder);
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1");
    EXPECT_EQ(e.list->fwScope(0)->scopeType(), 'F');
    EXPECT_EQ(e.list->fwScope(0)->clazz(), e.kit.folder);
    EXPECT_EQ(e.widget->currentScopeItem(), e.list->fwScope(0)->fwRootScopeItem().get());

    e.tree()->expandItem(folder);
    e.check(child(folder, "assets : Asset"));
    e.check(e.item("Asset"));
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{4:FolderAsset@1}; Asset=1:Asset@-1");

    e.check(folder, false);
    EXPECT_EQ(scopes(*e.list), "Asset=1:Asset@-1");
    EXPECT_EQ(child(folder, "assets : Asset")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(e.widget->currentScopeItem(), nullptr);
    EXPECT_FALSE(e.widget->attrTree()->isEnabled());
}

TEST(UIScopeWidgetTest, ClassDownAnUncheckedPathChecksAndBuildsTheWholeChain)
{
    Editor e;
    e.open('P');
    UITreeWidgetItem *folder = e.item("Folder");
    e.tree()->expandItem(folder);
    UITreeWidgetItem *parent = child(folder, "parent : Folder");
    e.tree()->expandItem(parent);
    UITreeWidgetItem *assets = child(parent, "assets : Asset");
    e.check(assets);
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{4:FolderParent@0{4:FolderAsset@1}}");
    EXPECT_EQ(e.list->fwScope(0)->scopeType(), 'P');
    for (QTreeWidgetItem *i : {static_cast<QTreeWidgetItem *>(folder), static_cast<QTreeWidgetItem *>(parent)})
        EXPECT_EQ(i->checkState(0), Qt::Checked) << i->text(0).toStdString();
    EXPECT_TRUE(assets->isSelected());

    // A sibling below a checked item joins the existing chain.
    e.check(child(folder, "children : Folder"));
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{4:FolderParent@0{4:FolderAsset@1},4:FolderParent@1}");
}

// An existing scope: its root is checked and selected at once, and the type
// set afterwards decides which edits are open.
TEST(UIScopeWidgetTest, ExistingScopeSelectsItsRootAndTheTypeDecidesTheEdits)
{
    struct Case {
        char type;
        bool viewEdits;
        const char *title;
    };
    const Case cases[] = {{'F', true, "User Mode: Data Views"}, {'P', false, "Admin Mode: User Permissions"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Editor e;
        e.list->addScope(classScope(e.kit.folder, c.type));
        e.open(c.type);
        EXPECT_TRUE(e.widget->editing());
        EXPECT_EQ(e.widget->windowTitle(), QString::fromLatin1(c.title));
        UITreeWidgetItem *root = e.tree()->findItemByScopePath(e.list->fwScope(0)->fwRootScopeItem()->scopePath());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->checkState(0), Qt::Checked);
        EXPECT_TRUE(root->isSelected());
        EXPECT_EQ(e.widget->currentScopeItem(), e.list->fwScope(0)->fwRootScopeItem().get());
        EXPECT_EQ(e.widget->selectEdit()->toPlainText(), QStringLiteral("ID"));
        EXPECT_EQ(e.widget->selectEdit()->isEnabled(), c.viewEdits);
        EXPECT_EQ(e.widget->orderByEdit()->isEnabled(), c.viewEdits);
        EXPECT_EQ(e.widget->readLimitEdit()->isEnabled(), c.viewEdits);
        EXPECT_EQ(e.widget->historyList()->isEnabled(), c.viewEdits);
        EXPECT_TRUE(e.widget->newBox()->isEnabled());
        EXPECT_FALSE(e.widget->attachBox()->isEnabled()) << "a class item attaches nothing";
        EXPECT_TRUE(e.widget->whereEdit()->isEnabled());
        EXPECT_EQ(e.widget->attrTree()->topLevelItem(0)->checkState(0), Qt::Checked);

        // Unchecking the root keeps the scope without items; checking it
        // again gives it a new root.
        e.check(root, false);
        ASSERT_EQ(e.list->scopeCount(), 1);
        EXPECT_EQ(e.list->fwScope(0)->fwRootScopeItem(), nullptr);
        e.check(root);
        EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1");
    }
}

// An explicit association is checked through its end class; unchecking the
// end class drops the association object too in a permission scope only.
TEST(UIScopeWidgetTest, ExplicitAssociationGivesAssociationObjectWithItsEndClass)
{
    struct Case {
        char type;
        const char *afterUncheck;
        Qt::CheckState assocState;
    };
    const Case cases[] = {{'P', "Folder=1:Folder@-1", Qt::Unchecked},
                          {'F', "Folder=1:Folder@-1{3:FolderAsset@1}", Qt::Checked}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Editor e;
        e.open(c.type);
        UITreeWidgetItem *folder = e.item("Folder");
        e.check(folder);
        e.tree()->expandItem(folder);
        UITreeWidgetItem *assets = child(folder, "assets : Asset");
        e.makeExplicit(assets);
        ASSERT_EQ(assets->scopePathEntry().scopeItemType, 3);
        UITreeWidgetItem *end = child(assets, "Asset");
        ASSERT_NE(end, nullptr);

        e.check(assets);
        EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{3:FolderAsset@1{2:Asset@1}}");
        EXPECT_EQ(assets->checkState(0), Qt::Checked);
        EXPECT_EQ(end->checkState(0), Qt::Checked);
        EXPECT_TRUE(end->isSelected());

        e.check(end, false);
        EXPECT_EQ(scopes(*e.list), c.afterUncheck);
        EXPECT_EQ(assets->checkState(0), c.assocState);
        EXPECT_TRUE(e.kit.prompts.lines.empty());

        // An association object left without its end class cannot turn
        // implicit: the refusal is shown, nothing leaves the slot.
        e.makeExplicit(assets);
        EXPECT_EQ(scopes(*e.list), c.afterUncheck);
        if (c.assocState == Qt::Checked) {
            ASSERT_EQ(e.kit.prompts.lines.size(), 1u);
            EXPECT_EQ(e.kit.prompts.lines[0].rfind("critical Error: ", 0), 0u) << e.kit.prompts.lines[0];
        } else {
            EXPECT_TRUE(e.kit.prompts.lines.empty()) << "an unchecked item has no scope item to switch";
        }
    }
}

// Switching a checked association turns its scope item into an
// association object and back; a reopened editor shows it explicit again.
TEST(UIScopeWidgetTest, SwitchingACheckedAssociationChangesItsItemAndReopensExplicit)
{
    Editor e;
    e.open('F');
    UITreeWidgetItem *folder = e.item("Folder");
    e.tree()->expandItem(folder);
    UITreeWidgetItem *assets = child(folder, "assets : Asset");
    e.check(assets);
    e.makeExplicit(assets);
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{3:FolderAsset@1{2:Asset@1}}");

    UIScopeWidget reopened(e.list);
    reopened.setScopeType('F');
    UITreeWidgetItem *root = findItem(*reopened.classTree(), "Folder");
    reopened.classTree()->expandItem(root);
    UITreeWidgetItem *again = child(root, "FolderAsset");
    ASSERT_NE(again, nullptr) << dump(*reopened.classTree());
    EXPECT_EQ(again->checkState(0), Qt::Checked);
    EXPECT_EQ(child(again, "Asset")->checkState(0), Qt::Checked);

    e.makeExplicit(assets); // the switch goes back to implicit
    EXPECT_EQ(scopes(*e.list), "Folder=1:Folder@-1{4:FolderAsset@1}");
}

// Terms and strings are applied when their edit loses the focus; parse
// errors go to the red label and keep the typed text.
TEST(UIScopeWidgetTest, TermsAreAppliedOnLeavingAndParseErrorsGoToTheLabel)
{
    Editor e;
    e.list->addScope(classScope(e.kit.asset, 'F'));
    e.open('F');
    FwScopeItem *item = e.widget->currentScopeItem();
    ASSERT_NE(item, nullptr);

    e.widget->selectEdit()->setPlainText(QStringLiteral("title"));
    Editor::leave(e.widget->selectEdit());
    EXPECT_EQ(item->selectStr(), "title");
    e.widget->selectEdit()->setPlainText(QStringLiteral("  "));
    Editor::leave(e.widget->selectEdit());
    EXPECT_EQ(item->selectStr(), "ID");
    EXPECT_EQ(e.widget->selectEdit()->toPlainText(), QStringLiteral("ID"));
    EXPECT_TRUE(e.widget->errorLabel()->text().isEmpty());

    // The parser's own message, as a fresh item of the class gives it.
    const std::string bad = "title 'unclosed";
    std::string expected;
    try {
        FwScopeItem probe(0, SIT_CLASS, e.kit.asset, -1, nullptr);
        probe.setSelectStr(bad);
    } catch (const IException &x) {
        expected = x.what();
    }
    ASSERT_FALSE(expected.empty());
    e.widget->selectEdit()->setPlainText(QString::fromStdString(bad));
    Editor::leave(e.widget->selectEdit());
    EXPECT_EQ(e.widget->errorLabel()->text().toStdString(), expected);
    EXPECT_EQ(e.widget->selectEdit()->toPlainText().toStdString(), bad);
    EXPECT_TRUE(isRed(e.widget->selectEdit()));
    EXPECT_FALSE(item->selectValid());
    EXPECT_TRUE(e.kit.prompts.lines.empty()) << "a parse error is no box";

    // The where string the same way; a valid one turns the edit black.
    e.widget->whereEdit()->setPlainText(QStringLiteral("size > "));
    Editor::leave(e.widget->whereEdit());
    EXPECT_TRUE(isRed(e.widget->whereEdit()));
    EXPECT_FALSE(e.widget->currentScopeItemAttr()->whereValid());
    e.widget->whereEdit()->setPlainText(QStringLiteral("size > 2"));
    Editor::leave(e.widget->whereEdit());
    EXPECT_FALSE(isRed(e.widget->whereEdit()));
    EXPECT_EQ(e.widget->currentScopeItemAttr()->whereStr(), "size > 2");
    EXPECT_FALSE(e.widget->errorLabel()->text().isEmpty()) << "the label keeps its text until the next attribute";

    e.widget->readLimitEdit()->setText(QStringLiteral("25"));
    emit e.widget->readLimitEdit()->editingFinished();
    EXPECT_EQ(item->readLimit(), 25);
}

// NEW grants initial write on the time fields of the attribute shown and
// withdrawing it takes initial write from every class field.
TEST(UIScopeWidgetTest, NewGrantsInitialWriteOnTheTimeFieldsAndWithdrawsItFromAll)
{
    Editor e;
    e.list->addScope(classScope(e.kit.asset, 'P'));
    e.open('P');
    UIFieldPermWidget *initial = e.widget->permColumn(2);
    ASSERT_EQ(initial->checkBoxes().size(), e.widget->currentScopeItemAttr()->fieldPermCount());
    EXPECT_FALSE(initial->checkBoxes()[e.row("title")]->isEnabled());

    e.widget->newBox()->click();
    EXPECT_TRUE(e.widget->currentScopeItem()->hasNodePerm(INP_NEW));
    for (const char *f : {"updateTS", "validFrom", "validUntil"}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(e.perm(f)->hasFieldPerm(IFP_INIT_WRITE));
        EXPECT_TRUE(initial->checkBoxes()[e.row(f)]->isChecked());
        EXPECT_FALSE(initial->checkBoxes()[e.row(f)]->isEnabled());
    }
    EXPECT_FALSE(e.perm("title")->hasFieldPerm(IFP_INIT_WRITE));
    EXPECT_TRUE(initial->checkBoxes()[e.row("title")]->isEnabled());
    initial->checkBoxes()[e.row("title")]->click();
    EXPECT_TRUE(e.perm("title")->hasFieldPerm(IFP_INIT_WRITE));

    e.widget->newBox()->click();
    for (const char *f : {"updateTS", "validFrom", "validUntil", "title", "size"}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(e.perm(f)->hasFieldPerm(IFP_INIT_WRITE));
        EXPECT_FALSE(initial->checkBoxes()[e.row(f)]->isChecked());
    }
    EXPECT_FALSE(initial->checkBoxes()[e.row("title")]->isEnabled());
}

TEST(UIScopeWidgetTest, IterateOnlyForARecursiveAssociation)
{
    Editor e;
    e.open('F');
    UITreeWidgetItem *folder = e.item("Folder");
    e.tree()->expandItem(folder);
    struct Case {
        UITreeWidgetItem *item;
        bool iterate;
        bool attach;
    };
    const Case cases[] = {{folder, false, false},
                          {child(folder, "assets : Asset"), false, true},
                          {child(folder, "children : Folder"), true, true}};
    for (const Case &c : cases) {
        ASSERT_NE(c.item, nullptr);
        SCOPED_TRACE(c.item->text(0).toStdString());
        e.check(c.item);
        EXPECT_EQ(e.widget->iterateBox()->isEnabled(), c.iterate);
        EXPECT_EQ(e.widget->attachBox()->isEnabled(), c.attach);
    }
    e.widget->iterateBox()->click();
    EXPECT_TRUE(e.widget->currentScopeItem()->iterate());
}

// The attribute tree: sub classes checked by their active flag, a click
// deactivates; history boxes set the history flag and filling sets none.
TEST(UIScopeWidgetTest, AttributesAndFieldHistory)
{
    Editor e;
    auto scope = classScope(e.kit.asset, 'F');
    e.list->addScope(scope);
    e.open('F');
    UITreeWidgetItem *image = findItem(*e.widget->attrTree(), "Image");
    ASSERT_NE(image, nullptr) << dump(*e.widget->attrTree());
    EXPECT_EQ(image->checkState(0), Qt::Checked);
    clickCheck(e.widget->attrTree(), image, Qt::Unchecked);
    FwScopeItemAttr *imageAttr = scope->fwRootScopeItem()->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(e.kit.image);
    ASSERT_NE(imageAttr, nullptr);
    EXPECT_FALSE(imageAttr->isActive());
    EXPECT_EQ(e.widget->currentScopeItemAttr(), imageAttr);

    // Of Image's own fields only "height" keeps a history.
    QListWidget *history = e.widget->historyList();
    ASSERT_EQ(history->count(), 1);
    EXPECT_EQ(history->item(0)->text(), QStringLiteral("height"));
    EXPECT_FALSE(e.perm("height")->readHistory());
    history->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(e.perm("height")->readHistory());
    EXPECT_FALSE(e.perm("width")->readHistory());
    history->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(e.perm("height")->readHistory());
}

// A scope forwarded from a permission scope only narrows it: permissions
// it lacks stay off and class-tree children outside it are disabled.
TEST(UIScopeWidgetTest, ForwardedScopeStaysWithinItsPermissionScope)
{
    Editor e;
    auto origin = classScope(e.kit.folder, 'P', 700);
    FwScopeItem *originRoot = origin->fwRootScopeItem().get();
    originRoot->setNodePerm(static_cast<INodePerm>(INP_NEW));
    originRoot->setRestrictedToGroupOwner(true);
    addEnd(originRoot, e.kit.folderParent, 1);
    auto copy = std::static_pointer_cast<FwScope>(origin->clone());
    copy->setOriginPermScopeId(700);
    copy->setOriginPermScope(origin.get());
    e.list->addScope(copy);
    e.open('P');
    EXPECT_FALSE(e.tree()->explicitImplicitEnabled());
    EXPECT_TRUE(e.widget->newBox()->isEnabled());
    EXPECT_FALSE(e.widget->deleteBox()->isEnabled());
    EXPECT_TRUE(e.widget->userOwnerBox()->isEnabled());
    EXPECT_FALSE(e.widget->groupOwnerBox()->isEnabled());

    UITreeWidgetItem *folder = e.item("Folder");
    e.tree()->expandItem(folder);
    EXPECT_EQ(child(folder, "children : Folder")->checkState(0), Qt::Checked) << "the copy's sub item";
    EXPECT_FALSE(child(folder, "children : Folder")->isDisabled());
    EXPECT_TRUE(child(folder, "assets : Asset")->isDisabled());
    EXPECT_TRUE(child(folder, "parent : Folder")->isDisabled());
}
