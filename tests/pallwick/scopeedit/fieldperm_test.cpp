// The field permission table of the scope editor: rows per attribute, the
// enabling rules of the three columns, "updateTS" kept in line with the
// other fields, the "all" boxes, and a forwarded scope kept within its
// permission scope.
#include "../scopeedit_fixture.h"

#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/scopeedit/uifieldpermtable.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwfieldperm.h"

#include <QCheckBox>

#include <gtest/gtest.h>

using namespace schematreefixture;
using namespace scopeeditfixture;

namespace {

// The values double as table column numbers and as the argument of permColumn(); the field label
// sits in table column 3, after the three check box columns.
enum Column { Read = 0, Write = 1, Initial = 2 };

/// The editor over one scope of Asset (optionally forwarded from `origin`),
/// showing the root attribute.
struct AssetPerms {
    // Declared first and so destroyed last: the editor and the scopes, which point into the
    // schema, are gone before the kit clears UIMain's service context.
    SchemaKit kit;
    std::shared_ptr<FwScopeV> list = std::make_shared<FwScopeV>();
    // Owns the permission scope for the whole test, since the forwarded copy is handed only a raw
    // pointer to it. It stays null when no `originPerms` are given.
    std::shared_ptr<FwScope> origin;
    std::unique_ptr<UIScopeWidget> editor;

    /// `originPerms` (field name, bits) makes the scope a forwarded copy of
    /// a permission scope that grants those bits and all three elsewhere.
    explicit AssetPerms(const std::vector<std::pair<std::string, int>> &originPerms = {}, bool originNew = true)
    {
        auto scope = classScope(kit.asset, 'P');
        if (!originPerms.empty()) {
            origin = scope;
            FwScopeItem *root = origin->fwRootScopeItem().get();
            if (originNew)
                root->setNodePerm(INP_NEW);
            for (int i = 0; i < root->fwRootScopeItemAttr()->fieldPermCount(); ++i) {
                FwFieldPerm *fp = root->fwRootScopeItemAttr()->fieldPerm(static_cast<short>(i));
                // A field not named in `originPerms` keeps all three bits. With {{"title",
                // IFP_READ}} title gets read alone and the other four fields of Asset get 7.
                int bits = 7;
                for (const auto &[name, b] : originPerms)
                    bits = fp->field()->name() == name ? b : bits;
                fp->setFieldPerm(static_cast<IFieldPerm>(bits));
            }
            // Cloned only after the grants are set, then linked back to the origin. From here on
            // the origin holds what may be granted and the copy what is granted.
            scope = std::static_pointer_cast<FwScope>(origin->clone());
            scope->setOriginPermScopeId(origin->id());
            scope->setOriginPermScope(origin.get());
            // The member's copy starts with nothing granted.
            FwScopeItemAttr *copied = scope->fwRootScopeItem()->fwRootScopeItemAttr().get();
            // Clears the root attribute's fields only, and only in the copy. Boxes found checked
            // later therefore come from a click or from a rule of the editor, not from the clone.
            for (int i = 0; i < copied->fieldPermCount(); ++i)
                copied->fieldPerm(static_cast<short>(i))->setFieldPerm(IFP_NONE);
        }
        list->addScope(scope);
        // The scope has to be in the list by now: the editor selects the root of an existing scope
        // on its own, which is what makes attr() usable without a selection step in the tests.
        editor = std::make_unique<UIScopeWidget>(list);
        editor->setScopeType('P');
    }
    // Follows the selection in the attribute tree, so row(), box(), has() and columnText() refer
    // to whatever attribute is shown at the time of the call.
    FwScopeItemAttr *attr() const { return editor->currentScopeItemAttr(); }
    UIFieldPermWidget *column(Column c) const { return editor->permColumn(c); }
    // Gives the index into the field permissions, which is also the index into checkBoxes(); the
    // table row is one higher because of "All fields". An unknown name records a failure and
    // yields 0, so the test goes on with the first field instead of a bad index.
    int row(const std::string &field) const
    {
        for (int i = 0; i < attr()->fieldPermCount(); ++i) {
            if (attr()->fieldPerm(static_cast<short>(i))->field()->name() == field)
                return i;
        }
        ADD_FAILURE() << "no field " << field;
        return 0;
    }
    QCheckBox *box(Column c, const std::string &field) const { return column(c)->checkBoxes()[row(field)]; }
    bool has(const std::string &field, int bit) const
    {
        // Reads the permission object rather than the check box, so a test can tell a granted bit
        // from a box that merely looks checked.
        return attr()->fieldPerm(static_cast<short>(row(field)))->hasFieldPerm(static_cast<IFieldPerm>(bit));
    }
    /// "field:enabled/checked" over the column, in row order.
    std::string columnText(Column c) const
    {
        // The letters are e or d for enabled or disabled, then x or o for checked or not:
        // "updateTS:dx" is a closed box that carries the permission.
        std::string out;
        for (int i = 0; i < attr()->fieldPermCount(); ++i) {
            const QCheckBox *b = column(c)->checkBoxes()[i];
            out += (i ? " " : "") + attr()->fieldPerm(static_cast<short>(i))->field()->name() + ":" +
                   (b->isEnabled() ? "e" : "d") + (b->isChecked() ? "x" : "o");
        }
        return out;
    }
};

} // namespace

TEST(UIFieldPermWidgetTest, OneRowPerFieldBelowAllFieldsAndNoRowsLeftOver)
{
    AssetPerms p;
    PermFieldTable *table = p.editor->permTable();
    ASSERT_EQ(p.attr()->fieldPermCount(), 5);
    ASSERT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("All fields"));
    EXPECT_FALSE(table->item(0, 3)->flags() & Qt::ItemIsEditable);
    // Row 0 is skipped, so label r - 1 must equal the name of field permission r - 1; comparing
    // the lists checks the order as well as the names.
    QStringList labels;
    for (int r = 1; r < table->rowCount(); ++r) {
        labels << table->item(r, 3)->text();
        EXPECT_FALSE(table->item(r, 3)->flags() & Qt::ItemIsEditable);
        for (int c = 0; c < 3; ++c)
            EXPECT_NE(cellCheckBox(table, r, c), nullptr) << r << "," << c;
    }
    QStringList names;
    for (int i = 0; i < p.attr()->fieldPermCount(); ++i)
        names << QString::fromStdString(p.attr()->fieldPerm(static_cast<short>(i))->field()->name());
    EXPECT_EQ(labels, names);
    // removeDuplicates() returns how many entries it dropped, so 0 means that no field has two
    // rows. It alters the list and thus comes after the comparison.
    EXPECT_EQ(labels.removeDuplicates(), 0);
    EXPECT_EQ(table->sizeHint(), QSize(600, 800));

    // Another attribute with fewer fields: exactly its rows.
    UITreeWidgetItem *image = findItem(*p.editor->attrTree(), "Image");
    // Clearing first leaves Image as the only selected item, and the assertion on typeEx()
    // confirms that the table has moved on to it before the rows are counted.
    p.editor->attrTree()->clearSelection();
    image->setSelected(true);
    ASSERT_EQ(p.attr()->typeEx(), p.kit.image);
    EXPECT_EQ(table->rowCount(), p.attr()->fieldPermCount() + 1);
    EXPECT_EQ(p.column(Read)->checkBoxes().size(), p.attr()->fieldPermCount());
}

TEST(UIFieldPermWidgetTest, InitialWriteNeedsNewAndNeverOpensTheTimeFields)
{
    AssetPerms p;
    EXPECT_EQ(p.columnText(Initial), "validFrom:do validUntil:do updateTS:do size:do title:do");
    QCheckBox *all = p.column(Initial)->allCheckBox();
    EXPECT_FALSE(all->isEnabled());
    // The box has a third state while some disabled box is unchecked, since a click could then
    // never reach every row. Here all five are disabled and unchecked.
    EXPECT_TRUE(all->isTristate());

    p.editor->newBox()->click();
    EXPECT_EQ(p.columnText(Initial), "validFrom:dx validUntil:dx updateTS:dx size:eo title:eo");
    EXPECT_TRUE(all->isEnabled());
    EXPECT_FALSE(all->isTristate()) << "every disabled box is checked";
    // Three of five boxes are checked, yet the state is unchecked: the closed time fields don't
    // count, only size and title, which a click can still change.
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    all->click();
    EXPECT_EQ(p.columnText(Initial), "validFrom:dx validUntil:dx updateTS:dx size:ex title:ex");
    EXPECT_EQ(all->checkState(), Qt::Checked);
}

// "updateTS" carries write exactly while another class field of the item
// does, in any attribute of the item; its own write box never opens.
TEST(UIFieldPermWidgetTest, UpdateTSFollowsTheWriteOfTheOtherFields)
{
    AssetPerms p;
    struct Step {
        const char *field;
        bool stampAfter;
    };
    // Each click toggles one field. After title and size are both on, taking title away leaves
    // size to hold the stamp's write; only when size goes too does "updateTS" lose it.
    const Step steps[] = {{"title", true}, {"size", true}, {"title", true}, {"size", false}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.field);
        p.box(Write, s.field)->click();
        EXPECT_EQ(p.has("updateTS", IFP_WRITE), s.stampAfter);
        EXPECT_EQ(p.box(Write, "updateTS")->isChecked(), s.stampAfter);
        EXPECT_FALSE(p.box(Write, "updateTS")->isEnabled());
    }

    // A field of a sub class counts for the root attribute's "updateTS".
    FwScopeItemAttr *root = p.attr();
    // The root attribute and the row are remembered before Image is selected, because row() would
    // afterwards search the fields of Image's attribute.
    const int stamp = p.row("updateTS");
    p.editor->attrTree()->clearSelection();
    findItem(*p.editor->attrTree(), "Image")->setSelected(true);
    p.box(Write, "width")->click();
    EXPECT_TRUE(root->fieldPerm(static_cast<short>(stamp))->hasFieldPerm(IFP_WRITE));
    p.box(Write, "width")->click();
    EXPECT_FALSE(root->fieldPerm(static_cast<short>(stamp))->hasFieldPerm(IFP_WRITE));
}

TEST(UIFieldPermWidgetTest, ForwardedScopeOpensOnlyWhatThePermissionScopeGrants)
{
    AssetPerms p({{"title", IFP_READ}});
    // Two rules close a box here: title lacks write in the permission scope, while "updateTS" has
    // it there but is never opened by hand. Read is granted to all five, so that column is fully
    // open.
    EXPECT_EQ(p.columnText(Write), "validFrom:eo validUntil:eo updateTS:do size:eo title:do");
    EXPECT_EQ(p.columnText(Read), "validFrom:eo validUntil:eo updateTS:eo size:eo title:eo");

    QCheckBox *all = p.column(Write)->allCheckBox();
    ASSERT_TRUE(all->isTristate());
    // The click reaches the three open boxes only; "updateTS" gains write as a consequence of
    // theirs. Four of five are then checked, and title keeps the "all" box at partial.
    all->click();
    EXPECT_EQ(p.columnText(Write), "validFrom:ex validUntil:ex updateTS:dx size:ex title:do");
    EXPECT_FALSE(p.has("title", IFP_WRITE));
    EXPECT_TRUE(p.has("updateTS", IFP_WRITE));
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);

    // Without NEW in the permission scope no initial write opens.
    AssetPerms noNew({{"title", IFP_READ}}, /*originNew=*/false);
    // The fields other than title still have all three bits in the permission scope, so the closed
    // column is due to the missing NEW alone, which cannot be switched on here either.
    EXPECT_FALSE(noNew.editor->newBox()->isEnabled());
    EXPECT_EQ(noNew.columnText(Initial), "validFrom:do validUntil:do updateTS:do size:do title:do");
}

// A partially checked "all" box withdraws on the next click and grants on
// the one after.
TEST(UIFieldPermWidgetTest, PartialAllBoxWithdrawsThenGrants)
{
    // With no bits at all in the permission scope even the read box of size stays closed, so
    // clicking the other four gives a partial state that no click can complete.
    AssetPerms p({{"size", IFP_NONE}});
    QCheckBox *all = p.column(Read)->allCheckBox();
    for (const char *f : {"title", "validFrom", "validUntil", "updateTS"})
        p.box(Read, f)->click();
    ASSERT_EQ(all->checkState(), Qt::PartiallyChecked);

    // Qt's own three-state cycle goes from partial to checked, so this order belongs to the
    // widget. Were it Qt's, clicking could not withdraw the four permissions in one step.
    all->click();
    EXPECT_EQ(p.columnText(Read), "validFrom:eo validUntil:eo updateTS:eo size:do title:eo");
    EXPECT_FALSE(p.has("title", IFP_READ));
    EXPECT_EQ(all->checkState(), Qt::Unchecked);

    all->click();
    EXPECT_EQ(p.columnText(Read), "validFrom:ex validUntil:ex updateTS:ex size:do title:ex");
    EXPECT_TRUE(p.has("updateTS", IFP_READ));
    EXPECT_FALSE(p.has("size", IFP_READ));
    // Granting all that is open ends at partial again, because size stays off, so the next click
    // would withdraw once more.
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
}

// Below an association end the association's fields carry "parentAssoc."
// and follow ATTACH, each owner kind with its own "updateTS"; shown
// explicit, the association object's fields carry no prefix.
TEST(UIFieldPermWidgetTest, AssociationFieldsFollowAttachAndTheirOwnUpdateTS)
{
    SchemaKit kit;
    auto list = std::make_shared<FwScopeV>();
    auto scope = classScope(kit.folder, 'P');
    // The sub item is added before the editor is built, so "assets : Asset" is already part of the
    // scope and has an attribute to show once selected.
    addEnd(scope->fwRootScopeItem().get(), kit.folderAsset, 1);
    list->addScope(scope);
    UIScopeWidget editor(list);
    editor.setScopeType('P');
    UIPackageTree *tree = editor.classTree();
    UITreeWidgetItem *folder = findItem(*tree, "Folder");
    tree->expandItem(folder);
    UITreeWidgetItem *assets = child(folder, "assets : Asset");
    tree->clearSelection();
    assets->setSelected(true);
    FwScopeItemAttr *attr = editor.currentScopeItemAttr();
    ASSERT_NE(attr, nullptr);
    // Takes the labels from the table, not from the fields, as the prefix under test is part of
    // the shown text. Field i is in table row i + 1 but at index i of the check boxes.
    auto text = [&](int column) {
        std::string out;
        for (int i = 0; i < attr->fieldPermCount(); ++i) {
            const QCheckBox *b = editor.permColumn(column)->checkBoxes()[i];
            out += (i ? " " : "") + editor.permTable()->item(i + 1, 3)->text().toStdString() + ":" +
                   (b->isEnabled() ? "e" : "d") + (b->isChecked() ? "x" : "o");
        }
        return out;
    };
    EXPECT_EQ(text(Initial), "parentAssoc.validFrom:do parentAssoc.validUntil:do parentAssoc.updateTS:do "
                             "parentAssoc.sortKey:do validFrom:do validUntil:do updateTS:do size:do title:do");

    // ATTACH does for the association's fields what NEW does for a class: its time fields are
    // checked and closed, and sortKey opens. Asset's own fields stay closed since NEW was not
    // given.
    editor.attachBox()->click();
    EXPECT_EQ(text(Initial), "parentAssoc.validFrom:dx parentAssoc.validUntil:dx parentAssoc.updateTS:dx "
                             "parentAssoc.sortKey:eo validFrom:do validUntil:do updateTS:do size:do title:do");
    // Index 3 is the last of the four association fields, which come before Asset's five. Its
    // write reaches "parentAssoc.updateTS" and leaves Asset's "updateTS" alone.
    editor.permColumn(Write)->checkBoxes()[3]->click(); // parentAssoc.sortKey
    EXPECT_EQ(text(Write), "parentAssoc.validFrom:eo parentAssoc.validUntil:eo parentAssoc.updateTS:dx "
                           "parentAssoc.sortKey:ex validFrom:eo validUntil:eo updateTS:do size:eo title:eo");
    editor.attachBox()->click();
    EXPECT_EQ(text(Initial), "parentAssoc.validFrom:do parentAssoc.validUntil:do parentAssoc.updateTS:do "
                             "parentAssoc.sortKey:do validFrom:do validUntil:do updateTS:do size:do title:do");

    tree->clearSelection();
    assets->setSelected(true);
    // The switch works on the selected item. That item then stands for the association object, so
    // it is selected anew and `attr` fetched again; its type is now FolderAsset instead of Asset.
    tree->explicitImplicitAction()->trigger();
    tree->clearSelection();
    assets->setSelected(true);
    attr = editor.currentScopeItemAttr();
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->typeEx(), kit.folderAsset);
    QStringList labels;
    for (int r = 1; r < editor.permTable()->rowCount(); ++r)
        labels << editor.permTable()->item(r, 3)->text();
    // Finding the bare name matters as much as the absent prefix below: an empty table would pass
    // the second check alone.
    EXPECT_TRUE(labels.contains(QStringLiteral("sortKey"))) << labels.join(',').toStdString();
    EXPECT_FALSE(labels.join(',').contains(QStringLiteral("parentAssoc."))) << labels.join(',').toStdString();
}
