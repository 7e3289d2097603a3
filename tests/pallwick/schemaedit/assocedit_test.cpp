// The association editor: the name following the roles, the ends chosen,
// the checks in their order, the entries of a new and of a changed
// association, its own fields, and the read-only inherited view.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uifieldedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace schematreefixture;

namespace {

// Renders the list in entry order, so comparing vectors checks order and count as well as content.
// A line reads operation, type number, stored id or "new", then name: "U 4 50 FolderAsset" updates
// association 50.
std::vector<std::string> lines(const FwSyncEntries &entries)
{
    std::vector<std::string> out;
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        out.push_back(SchemaKit::line(entries.syncEntry(i)));
    return out;
}

// An empty result means that no box was shown. The guard is needed because back() on an empty
// vector is undefined.
std::string lastBox(const kitfixture::PromptRecorder &p)
{
    return p.lines.empty() ? std::string() : p.lines.back();
}

} // namespace

TEST(UIAssociationEditTest, NameFollowsRolesAndSelfReferenceNumbersTheEnds)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIAssociationEdit dialog(&entries, false, kit.folder, nullptr, nullptr);
    EXPECT_FALSE(dialog.browseButton(1)->isEnabled());
    EXPECT_EQ(dialog.roleEdit(1)->text(), QStringLiteral("Folder"));
    // The name is role 1, an underscore and role 2. With no class at end 2 yet, the second part is
    // empty and the underscore stays.
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Folder_"));
    // Neither multiplicity is chosen at the start.
    for (int end : {1, 2}) {
        EXPECT_FALSE(dialog.oneButton(end)->isChecked());
        EXPECT_FALSE(dialog.manyButton(end)->isChecked());
    }
    // Both ends would now suggest the role Folder. The second gets a 2 appended, which keeps the
    // two roles of a self reference different.
    dialog.setEndClass(2, kit.folder);
    EXPECT_EQ(dialog.roleEdit(1)->text(), QStringLiteral("Folder"));
    EXPECT_EQ(dialog.roleEdit(2)->text(), QStringLiteral("Folder2"));
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Folder_Folder2"));
    EXPECT_EQ(dialog.classEdit(2)->text(), QStringLiteral("Folder"));
    // Typing a role overwrites a typed name.
    dialog.nameEdit()->setText(QStringLiteral("Typed"));
    // setText() emits textChanged, so this stands in for typing. A name of one's own therefore has
    // to be set after the roles, as the later tests do.
    dialog.roleEdit(1)->setText(QStringLiteral("up"));
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("up_Folder2"));
}

TEST(UIAssociationEditTest, ChecksInOrder)
{
    // One row is one attempt to press OK. An empty box means the dialog must accept.
    struct Case {
        const char *name;
        const char *class1;
        const char *class2; // "" leaves end 2 empty
        const char *role1;
        const char *role2;
        bool multiplicities;
        const char *nameText; // null keeps the name the roles give
        int parentId;         // 0 keeps IAssocObject
        std::string box;
    };
    // Each refused row is otherwise filled in so that the expected check is the one that stops it.
    // "9up" comes with the name "fine" because the derived name 9up_items would itself start with
    // a digit and meet the name check. Parent 23 is Folder, which is class 1 of that row.
    // "Associate" starts with Assoc but does not end with it, so it passes.
    const Case cases[] = {
        {"no multiplicity", "Folder", "Asset", "owner", "items", false, nullptr, 0,
         "critical Error: Please check multiplicity for class 1"},
        {"no second class", "Folder", "", "owner", "items", true, nullptr, 0, "critical Error: Class2 is not set"},
        {"not a name", "Folder", "Asset", "owner", "items", true, "a b", 0, "critical Error: Name is not valid"},
        {"a package's name", "Folder", "Asset", "owner", "items", true, "Images", 0,
         "critical Error: Name is already in use by a package"},
        {"a class's name", "Folder", "Asset", "owner", "items", true, "Video", 0,
         "critical Error: Name is already in use by a class"},
        {"role 1 ends with Assoc", "Folder", "Asset", "ownerAssoc", "items", true, nullptr, 0,
         "critical Error: Role1 must not end with Assoc"},
        {"role 2 ends with Assoc", "Folder", "Asset", "owner", "itemAssoc", true, nullptr, 0,
         "critical Error: Role2 must not end with Assoc"},
        {"role 1 not a name", "Folder", "Asset", "9up", "items", true, "fine", 0,
         "critical Error: Role1 name is not valid"},
        {"equal self roles", "Folder", "Folder", "link", "link", true, nullptr, 0,
         "critical Error: Role1 and Role2 by self referencing are equal"},
        {"role 1 a field of class 2", "Folder", "Asset", "title", "items", true, nullptr, 0,
         "critical Error: Role1 name already used by class2 as a field"},
        {"role 2 a field of class 1", "Asset", "Folder", "items", "size", true, nullptr, 0,
         "critical Error: Role2 name already used by class1 as a field"},
        {"role 2 used by class 1", "Folder", "Video", "owner", "children", true, nullptr, 0,
         "critical Error: Role2 name already used by class1 for referencing other classes"},
        {"role 1 used by class 2", "Video", "Asset", "folder", "items", true, nullptr, 0,
         "critical Error: Role1 name already used by class2 for referencing other classes"},
        {"a class parent", "Folder", "Asset", "owner", "items", true, nullptr, 23,
         "critical Error: A parent class can be IAssocObject, sub class of IAssocObject, any class that is not "
         "equal to or inherits from class1 or class2"},
        {"Assoc inside a role passes", "Folder", "Asset", "Associate", "items", true, nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new kit for each row keeps boxes and schema changes of one case out of the next.
        SchemaKit kit;
        // Looks only at the direct classes of Media and gives null for an unknown name.
        auto byName = [&](const std::string &n) -> FwClass * {
            for (FwClass *k : kit.media->classes()) {
                if (k->name() == n)
                    return k;
            }
            return nullptr;
        };
        FwSyncEntries entries;
        UIAssociationEdit dialog(&entries, false, byName(c.class1), nullptr, nullptr);
        if (*c.class2)
            dialog.setEndClass(2, byName(c.class2));
        // The roles come after the end classes, since choosing a class fills in a default role,
        // and before the name, since changing a role rewrites the name.
        dialog.roleEdit(1)->setText(QString::fromLatin1(c.role1));
        dialog.roleEdit(2)->setText(QString::fromLatin1(c.role2));
        if (c.nameText)
            dialog.nameEdit()->setText(QString::fromLatin1(c.nameText));
        if (c.multiplicities) {
            dialog.oneButton(1)->setChecked(true);
            dialog.manyButton(2)->setChecked(true);
        }
        // Zero can serve as the "keep" mark because no row needs it as an id.
        if (c.parentId != 0)
            dialog.setParentClass(dynamic_cast<FwClass *>(kit.root->findClassById(c.parentId)));
        // accept() is called without exec(). A QDialog's result starts as Rejected, so a refused
        // OK leaves that value in place for the check below.
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), c.box);
        EXPECT_EQ(dialog.result(), c.box.empty() ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(UIAssociationEditTest, NewAssociationRecordsItselfAndItsLink)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIAssociationEdit dialog(&entries, false, kit.folder, nullptr, nullptr);
    dialog.setEndClass(2, kit.video);
    dialog.oneButton(1)->setChecked(true);
    dialog.manyButton(2)->setChecked(true);
    dialog.cascadeBox(2)->setChecked(true);
    dialog.withHistoryBox()->setChecked(true);
    dialog.accept();
    // Stops the test here if the list differs, since the next lines index its entries. The
    // association precedes its link because the link refers to it. No parent was chosen, so the
    // link goes to IAssocObject.
    ASSERT_EQ(lines(entries),
              (std::vector<std::string>{"N 4 new Folder_Video", "N 5 new IAssocObject<-Folder_Video"}));
    auto *a = dynamic_cast<FwAssociation *>(entries.syncEntry(0)->newSchema());
    // The dialog counts its ends from 1, the schema object from 0: end 2 of the dialog, Video with
    // id 22, is index 1 here.
    EXPECT_EQ(a->endTypeEx(0)->id(), 23);
    EXPECT_EQ(a->endTypeEx(1)->id(), 22);
    EXPECT_EQ(a->role(0), "Folder");
    EXPECT_EQ(a->role(1), "Video");
    // "One" is stored as 0 to 1 and "many" as 0 to UNBOUNDED, so a new association gets a minimum
    // of 0 at both ends.
    EXPECT_EQ(a->multiplicity(0), FwMultiplicity(0, 1));
    EXPECT_EQ(a->multiplicity(1), FwMultiplicity(0, FwMultiplicity::UNBOUNDED));
    EXPECT_FALSE(a->onDeleteCascade(0));
    EXPECT_TRUE(a->onDeleteCascade(1));
    EXPECT_TRUE(a->withHistory());
    auto *link = dynamic_cast<FwGeneralization *>(entries.syncEntry(1)->newSchema());
    EXPECT_EQ(link->parentClass()->id(), -3);
    // Neither object has a stored id yet. The link finds its association through the same
    // temporary id.
    EXPECT_EQ(link->subTypeEx()->id(), a->id());
}

TEST(UIAssociationEditTest, ChangedAssociationRecordsOneUpdate)
{
    struct Case {
        const char *name;
        std::function<void(UIAssociationEdit *, SchemaKit &)> change;
        std::vector<std::string> entries;
    };
    // The first row expects an empty list: loading the stored values into the widgets and reading
    // them back must not count as a change. In the other rows one update carries the whole change,
    // whichever part was edited.
    const Case cases[] = {
        {"untouched, minimum kept", [](UIAssociationEdit *, SchemaKit &) {}, {}},
        {"only the second end's class",
         [](UIAssociationEdit *d, SchemaKit &k) {
             // Role and name are put back after the class is chosen, because choosing a class can
             // refill the role and a new role rewrites the name. Only the class then differs.
             d->setEndClass(2, k.video);
             d->roleEdit(2)->setText(QStringLiteral("assets"));
             d->nameEdit()->setText(QStringLiteral("FolderAsset"));
         },
         {"U 4 50 FolderAsset"}},
        {"multiplicity", [](UIAssociationEdit *d, SchemaKit &) { d->manyButton(1)->setChecked(true); },
         {"U 4 50 FolderAsset"}},
        {"cascade at end 2", [](UIAssociationEdit *d, SchemaKit &) { d->cascadeBox(2)->setChecked(true); },
         {"U 4 50 FolderAsset"}},
        {"renamed", [](UIAssociationEdit *d, SchemaKit &) { d->nameEdit()->setText(QStringLiteral("Holding")); },
         {"U 4 50 Holding"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        FwSyncEntries entries;
        UIAssociationEdit dialog(&entries, false, kit.folder, kit.folderAsset, nullptr);
        // Opening a stored association must keep its stored name. A name derived from the roles
        // would contain an underscore.
        EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("FolderAsset"));
        EXPECT_TRUE(dialog.oneButton(1)->isChecked());
        EXPECT_TRUE(dialog.manyButton(2)->isChecked());
        c.change(&dialog, kit);
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), "");
        EXPECT_EQ(lines(entries), c.entries);
    }
    // Repeats the second row outside the loop to look inside the recorded object, which the
    // printed line does not show.
    SchemaKit kit;
    FwSyncEntries entries;
    UIAssociationEdit dialog(&entries, false, kit.folder, kit.folderAsset, nullptr);
    dialog.setEndClass(2, kit.video);
    dialog.roleEdit(2)->setText(QStringLiteral("assets"));
    dialog.nameEdit()->setText(QStringLiteral("FolderAsset"));
    dialog.accept();
    ASSERT_EQ(entries.syncEntryCount(), 1);
    auto *changed = dynamic_cast<FwAssociation *>(entries.syncEntry(0)->newSchema());
    EXPECT_EQ(changed->endTypeEx(1)->id(), 22);
    // End 1 was not touched, so its multiplicity must come through the update unchanged.
    EXPECT_EQ(changed->multiplicity(0), FwMultiplicity(0, 1));
}

TEST(UIAssociationEditTest, OwnFieldNamesTheTemporaryAssociation)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIAssociationEdit dialog(&entries, false, kit.folder, nullptr, nullptr);
    dialog.setEndClass(2, kit.video);
    dialog.oneButton(1)->setChecked(true);
    dialog.oneButton(2)->setChecked(true);
    // Queued before newField(), which blocks in the nested dialog's event loop. The timer fires
    // inside that loop, when the field editor is the active modal widget.
    QTimer::singleShot(0, [] {
        auto *f = qobject_cast<UIFieldEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        // An association's field may keep history, as a class's does.
        EXPECT_TRUE(f->historyBox()->isEnabled());
        f->nameEdit()->setText(QStringLiteral("weight"));
        // Picks the type by its code, so the order and labels of the combo box do not matter.
        f->typeCombo()->setCurrentIndex(f->typeCombo()->findData(2));
        f->accept();
    });
    dialog.newField();
    EXPECT_EQ(dialog.ownFieldsTable()->rowCount(), 1);
    dialog.accept();
    // The field comes last, after the association it belongs to.
    ASSERT_EQ(lines(entries), (std::vector<std::string>{"N 4 new Folder_Video", "N 5 new IAssocObject<-Folder_Video",
                                                         "N 3 new weight"}));
    const int id = entries.syncEntry(0)->newSchema()->id();
    EXPECT_LT(id, 0);
    auto *field = dynamic_cast<FwField *>(entries.syncEntry(2)->newSchema());
    ASSERT_NE(field->ownerType(), nullptr);
    EXPECT_EQ(field->ownerType()->id(), id);
    // The id alone does not tell a class from an association, so the owner's kind has to be right
    // too.
    EXPECT_EQ(field->ownerType()->fwType(), IST_ASSOCIATION);
}

TEST(UIAssociationEditTest, InheritedViewOnlyShows)
{
    SchemaKit kit;
    FwSyncEntries entries;
    // The list starts with a foreign entry. Finding it alone at the end shows that OK in this view
    // neither adds to the list nor clears it.
    entries.add(new FwSyncEntry(nullptr, new FwPackage(kit.ctx.get(), -50, "Kept", kit.root, true), 'N', 1));
    UIAssociationEdit dialog(&entries, false, kit.folder, kit.folderAsset, nullptr);
    dialog.setInheritedView();
    // The dialog is never shown, so isVisible() would be false for any button. isVisibleTo() tells
    // whether Cancel was hidden on its own account.
    EXPECT_FALSE(dialog.buttonBox()->button(QDialogButtonBox::Cancel)->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.nameEdit()->isEnabled());
    EXPECT_FALSE(dialog.roleEdit(2)->isEnabled());
    EXPECT_FALSE(dialog.newFieldButton()->isEnabled());
    // setText() works on a disabled field too. The text now differs from the stored name, and OK
    // must still record nothing.
    dialog.nameEdit()->setText(QStringLiteral("Changed"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(lines(entries), (std::vector<std::string>{"N 0 new Kept"}));
}
