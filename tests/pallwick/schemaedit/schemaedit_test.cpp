// The package, field and generalization editors' checks and records, the
// schema tree's delete cascades, and the tree following every accepted edit
// and delete without a reload, against a fake of the server's schema store.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uifieldedit.h"
#include "pallwick/schemaedit/uigeneralizationedit.h"
#include "pallwick/schemaedit/uipackageedit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace schematreefixture;

namespace {

constexpr int kAdminMask = 6143;

// Renders the records in the order they were added, so comparing with an expected list checks the
// order as well as the content. A line reads action (N new, U update, D delete), kind number, id
// and name; a new element has no id yet and shows the word new, as in N 0 new Audio. In the cases
// below 0 is a package, 2 a class, 3 a field, 4 an association and 5 a generalization.
std::vector<std::string> lines(const FwSyncEntries &entries)
{
    std::vector<std::string> out;
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        out.push_back(SchemaKit::line(entries.syncEntry(i)));
    return out;
}

// The last box shown, or "" when none.
std::string lastBox(const kitfixture::PromptRecorder &p)
{
    // back() on an empty vector is undefined, so the empty case is answered first; the empty
    // string then lets a case state that no box is expected.
    return p.lines.empty() ? std::string() : p.lines.back();
}

} // namespace

TEST(UIPackageEditTest, ChecksNamesAndRecordsChanges)
{
    struct Case {
        const char *name;
        bool existing; // rename the package Images instead of a new package below Media
        const char *text;
        // The expected box also decides the expected result: an empty string means that accept()
        // goes through.
        std::string box;
        std::vector<std::string> entries;
    };
    // A new package must not clash with a package or class in the same parent, nor with an
    // association of a class there: FolderParent is refused in Media because Folder, one of
    // Media's classes, takes part in it. An unchanged rename is accepted but leaves no record.
    const Case cases[] = {
        {"sibling package", false, "Images", "critical Error: A package with the same name is already exists", {}},
        {"class of the parent", false, "Asset", "critical Error: A class with the same name is already exists", {}},
        {"association of a class in the parent", false, "FolderParent",
         "critical Error: Name FolderParent is already in use by an association of the class Folder", {}},
        {"not a name", false, "9lives", "critical Error: Name format is not valid", {}},
        {"new package", false, "Audio", "", {"N 0 new Audio"}},
        {"unchanged rename", true, "Images", "", {}},
        {"rename", true, "Pictures", "", {"U 0 11 Pictures"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        FwSyncEntries entries;
        // The fourth argument picks the mode: null creates a package below Media, Images opens the
        // stored one for renaming. The browse button is enabled in the first mode and disabled in
        // the second.
        UIPackageEdit dialog(&entries, false, kit.media, c.existing ? kit.images : nullptr, nullptr);
        EXPECT_EQ(dialog.browseButton()->isEnabled(), !c.existing);
        dialog.nameEdit()->setText(QString::fromLatin1(c.text));
        // Called directly in place of a click on OK, so the checks run at once without a modal
        // loop.
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), c.box);
        // A QDialog's result starts as Rejected, so a refused accept() that leaves the dialog open
        // still reads as Rejected.
        EXPECT_EQ(dialog.result(), c.box.empty() ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(lines(entries), c.entries);
    }
}

TEST(UIFieldEditTest, ChecksNamesAgainstFieldsAndRoles)
{
    struct Case {
        const char *name;
        const char *owner;
        const char *text;
        // Looked up as item data in the type combo box, not as its index.
        int typeCode;
        std::string box;
    };
    // Names are compared without regard to case, so TITLE clashes with title. Role names count
    // too: a class can't have a field named like the role through which it reaches another class,
    // such as children for Folder or folder for Asset, whichever end of the association the class
    // is at.
    const Case cases[] = {
        {"differs only in case", "Asset", "TITLE", 2, "critical Error: Field name already exists"},
        {"role at the far end", "Folder", "children", 2,
         "critical Error: name already used by owner class for referencing other classes"},
        {"role seen from end 1", "Asset", "folder", 2,
         "critical Error: name already used by owner class for referencing other classes"},
        {"no type", "Asset", "caption", 0, "critical Error: Field type must be set"},
        {"not a name", "Asset", "a b", 2, "critical Error: Name format is not valid"},
        {"fine", "Asset", "caption", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        FwSyncEntries entries;
        FwSchema *owner = std::string(c.owner) == "Asset" ? static_cast<FwSchema *>(kit.asset) : kit.folder;
        UIFieldEdit dialog(&entries, false, owner, nullptr, nullptr);
        dialog.nameEdit()->setText(QString::fromLatin1(c.text));
        dialog.typeCombo()->setCurrentIndex(dialog.typeCombo()->findData(c.typeCode));
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), c.box);
        EXPECT_EQ(entries.syncEntryCount(), c.box.empty() ? 1 : 0);
    }
}

TEST(UIFieldEditTest, AssociationOwnerOffersNoFileTypeButHistory)
{
    SchemaKit kit;
    FwSyncEntries entries;
    {
        // An association's field may keep history, as a class's does.
        UIFieldEdit forAssociation(&entries, false, kit.folderAsset, nullptr, nullptr);
        // findData returns -1 when no item carries the value, so this says that the file type, 13,
        // is missing from the list for an association. The class dialog further down must offer
        // it.
        EXPECT_EQ(forAssociation.typeCombo()->findData(13), -1);
        EXPECT_FALSE(forAssociation.historyBox()->isChecked());
        forAssociation.typeCombo()->setCurrentIndex(forAssociation.typeCombo()->findData(2));
        ASSERT_TRUE(forAssociation.historyBox()->isEnabled());
        forAssociation.nameEdit()->setText(QStringLiteral("weight"));
        forAssociation.historyBox()->setChecked(true);
        forAssociation.accept();
        ASSERT_EQ(entries.syncEntryCount(), 1);
        auto *created = dynamic_cast<FwField *>(entries.syncEntry(0)->newSchema());
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(created->withHistory());
        EXPECT_EQ(created->ownerTypeEx()->id(), kit.folderAsset->id());
    }
    {
        // An association's stored field shows its history flag, which can
        // be switched.
        UIFieldEdit existing(&entries, false, kit.folderAsset, kit.sortKey, nullptr);
        EXPECT_FALSE(existing.historyBox()->isChecked());
        EXPECT_TRUE(existing.historyBox()->isEnabled());
        existing.historyBox()->setChecked(true);
        existing.accept();
        // The list still holds the record from the block above when this dialog opens, yet one
        // entry is expected and it must be the update: the dialog's result replaces earlier
        // records instead of following them.
        ASSERT_EQ(entries.syncEntryCount(), 1);
        EXPECT_EQ(entries.syncEntry(0)->action(), 'U');
        auto *changed = dynamic_cast<FwField *>(entries.syncEntry(0)->newSchema());
        ASSERT_NE(changed, nullptr);
        EXPECT_TRUE(changed->withHistory());
    }

    UIFieldEdit forClass(&entries, false, kit.asset, nullptr, nullptr);
    ASSERT_NE(forClass.typeCombo()->findData(13), -1);
    // Checked before the type changes, so that the switch to 13 has something to clear: the box
    // must end up both unchecked and disabled.
    forClass.historyBox()->setChecked(true);
    forClass.typeCombo()->setCurrentIndex(forClass.typeCombo()->findData(13));
    EXPECT_FALSE(forClass.historyBox()->isChecked());
    EXPECT_FALSE(forClass.historyBox()->isEnabled());
    // The dialog is never shown, so isVisible() would be false for its children in any case.
    // isVisibleTo asks whether the field would appear if the dialog were shown, which tells a
    // hidden size field from an unshown dialog.
    EXPECT_FALSE(forClass.sizeEdit()->isVisibleTo(&forClass));
    // Type 9, a string, has a size and may keep history, so leaving the file type must bring both
    // controls back.
    forClass.typeCombo()->setCurrentIndex(forClass.typeCombo()->findData(9));
    EXPECT_TRUE(forClass.historyBox()->isEnabled());
    EXPECT_TRUE(forClass.sizeEdit()->isEnabled());
    EXPECT_TRUE(forClass.sizeEdit()->isVisibleTo(&forClass));
}

TEST(UIFieldEditTest, RecordsOnlyWhatChanged)
{
    SchemaKit kit;
    {
        SCOPED_TRACE("only the history flag");
        FwSyncEntries entries;
        UIFieldEdit dialog(&entries, false, kit.asset, kit.title, nullptr);
        dialog.historyBox()->setChecked(true);
        dialog.accept();
        ASSERT_EQ(lines(entries), (std::vector<std::string>{"U 3 30 title"}));
        auto *changed = dynamic_cast<FwField *>(entries.syncEntry(0)->newSchema());
        EXPECT_TRUE(changed->withHistory());
        EXPECT_EQ(changed->typeSize(), kit.title->typeSize());
        // Old and new must be separate objects: if the dialog edited the stored field in place,
        // the old side would show the new flag too.
        EXPECT_FALSE(dynamic_cast<FwField *>(entries.syncEntry(0)->oldSchema())->withHistory());
    }
    {
        SCOPED_TRACE("nothing");
        FwSyncEntries entries;
        UIFieldEdit dialog(&entries, false, kit.asset, kit.title, nullptr);
        dialog.accept();
        EXPECT_EQ(entries.syncEntryCount(), 0);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        SCOPED_TRACE("string of size 40");
        FwSyncEntries entries;
        UIFieldEdit dialog(&entries, false, kit.asset, nullptr, nullptr);
        dialog.nameEdit()->setText(QStringLiteral("caption"));
        dialog.typeCombo()->setCurrentIndex(dialog.typeCombo()->findData(9));
        dialog.sizeEdit()->setText(QStringLiteral("40"));
        dialog.accept();
        ASSERT_EQ(entries.syncEntryCount(), 1);
        EXPECT_EQ(dynamic_cast<FwField *>(entries.syncEntry(0)->newSchema())->typeSize(), 40u);
    }
    {
        SCOPED_TRACE("inherited view");
        FwSyncEntries entries;
        // title belongs to Asset, and Image gets it by inheritance, so the dialog is opened here
        // for a class that doesn't own the field.
        UIFieldEdit dialog(&entries, false, kit.image, kit.title, nullptr);
        dialog.setInheritedView();
        // setChecked works on a disabled box as well, so a changed box alone must not lead to a
        // record: accept() in this view closes the dialog and records nothing.
        dialog.historyBox()->setChecked(true);
        dialog.accept();
        EXPECT_EQ(entries.syncEntryCount(), 0);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST(UIGeneralizationEditTest, ChecksParentsAndRecordsAReparent)
{
    // One kit serves all the cases, since the dialogs write to a list of their own and nothing is
    // saved; the prompts are the one thing to reset between cases.
    SchemaKit kit;
    FwClass *scopeProxy = dynamic_cast<FwClass *>(kit.root->findClassById(-4));
    struct Case {
        const char *name;
        FwClass *parent;
        FwClass *sub;
        std::string box;
        std::vector<std::string> entries;
    };
    const std::string refused = "critical Error: A parent class cannot be IObject or a sub class of the sub class";
    // A new parent isn't an update: the old generalization is deleted first and a new one added,
    // so moving Video from Asset to Folder gives D 5 42 and then N 5. Asset below Image is refused
    // because Image already derives from Asset, which would close a loop; choosing the parent
    // Video already has records nothing.
    const Case cases[] = {
        {"no parent", nullptr, kit.video, "critical Error: parent class is not set", {}},
        {"no sub class", kit.folder, nullptr, "critical Error: subclass is not set", {}},
        {"itself", kit.asset, kit.asset, refused, {}},
        {"its own sub class", kit.image, kit.asset, refused, {}},
        {"IObject", kit.iObject, kit.video, refused, {}},
        {"unchanged parent", kit.asset, kit.video, "", {}},
        {"new parent", kit.folder, kit.video, "", {"D 5 42 Asset<-Video", "N 5 new Folder<-Video"}},
        {"built-in parent", scopeProxy, kit.folder, "", {"D 5 43 IClassObject<-Folder", "N 5 new IScopeProxy<-Folder"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries entries;
        UIGeneralizationEdit dialog(&entries, false, nullptr, nullptr, nullptr);
        dialog.setParentClass(c.parent);
        dialog.setSubClass(c.sub);
        kit.prompts.lines.clear();
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), c.box);
        EXPECT_EQ(lines(entries), c.entries);
    }
}

TEST(UIGeneralizationEditTest, ClassAboveAnAssociationNeedsAnAssociationParent)
{
    // A class whose sub types include an association.
    SchemaKit kit;
    auto *linkBase = new FwClass(kit.ctx.get(), 24, "LinkBase", false, "", false, kit.media, false);
    new FwGeneralization(kit.ctx.get(), 47, "IAssocObject<-LinkBase", kit.iAssocObject, linkBase, false);
    // FolderParent is an association, so after this move LinkBase is a class with an association
    // among its sub types, and that limits which parents LinkBase itself may have.
    kit.folderParentGen->setParent(linkBase);
    // Runs after the new links are in place, so the dialogs below work on a prepared schema.
    kit.root->prepare();
    // Folder derives from IClassObject and is refused; IAssocObject passes because the bound
    // itself is allowed.
    for (FwClass *parent : {kit.folder, kit.iAssocObject}) {
        SCOPED_TRACE(parent->name());
        FwSyncEntries entries;
        UIGeneralizationEdit dialog(&entries, false, parent, nullptr, nullptr);
        dialog.setSubClass(linkBase);
        kit.prompts.lines.clear();
        dialog.accept();
        if (parent == kit.folder) {
            EXPECT_EQ(lastBox(kit.prompts),
                      "critical Error: Sub class has at least one association as a sub TypeEx and therefore the "
                      "parent class must be equal to or a sub class of IAssocObject");
        } else {
            EXPECT_EQ(lastBox(kit.prompts), "");
        }
    }
}

TEST(UIPackageTreeEditTest, DeleteCascades)
{
    struct Case {
        const char *name;
        int id;
        ISchemaType type;
        std::vector<std::string> entries;
    };
    // An association goes with its fields first, then its generalization, then itself. Review's
    // records form a block of their own because they sit inside FolderAsset's, before FolderAsset
    // is deleted.
    const std::vector<std::string> review = {"D 3 36 note", "D 5 45 IAssocObject<-Review", "D 4 51 Review"};
    auto folderAsset = [&] {
        std::vector<std::string> out{"D 3 35 sortKey", "D 5 44 IAssocObject<-FolderAsset"};
        out.insert(out.end(), review.begin(), review.end());
        out.push_back("D 4 50 FolderAsset");
        return out;
    }();
    auto cat = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Deleting Asset alone keeps its sub classes, so Image and Video lose their link to Asset and
    // get a new one to IClassObject, Asset's own parent. Deleting the package Media removes them
    // as well, and no N record may appear. Folder is at both ends of FolderParent, yet that
    // association is deleted once.
    const Case cases[] = {
        {"class with sub classes", 20, IST_CLASS,
         cat({{"D 3 31 size", "D 3 30 title"},
              folderAsset,
              {"D 5 40 IClassObject<-Asset", "D 5 41 Asset<-Image", "N 5 new IClassObject<-Image",
               "D 5 42 Asset<-Video", "N 5 new IClassObject<-Video", "D 2 20 Asset"}})},
        {"association reached from both ends once", 23, IST_CLASS,
         cat({folderAsset,
              {"D 5 46 IAssocObject<-FolderParent", "D 4 52 FolderParent", "D 5 43 IClassObject<-Folder",
               "D 2 23 Folder"}})},
        {"package holding class and sub classes", 10, IST_PACKAGE,
         cat({{"D 3 31 size", "D 3 30 title"},
              folderAsset,
              {"D 5 40 IClassObject<-Asset", "D 5 41 Asset<-Image", "D 5 42 Asset<-Video", "D 2 20 Asset",
               "D 3 34 duration", "D 2 22 Video", "D 5 46 IAssocObject<-FolderParent", "D 4 52 FolderParent",
               "D 5 43 IClassObject<-Folder", "D 2 23 Folder", "D 3 33 height", "D 3 32 width", "D 2 21 Image",
               "D 0 11 Images", "D 0 10 Media"}})},
        {"field", 30, IST_FIELD, {"D 3 30 title"}},
        {"generalization re-parents", 41, IST_GENERALIZATION, {"D 5 41 Asset<-Image", "N 5 new IClassObject<-Image"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        UIPackageTree tree(kit.root, kAdminMask, false, false);
        std::vector<UITreeWidgetItem *> items;
        // Id 0, position -1 and kind 0 in a search entry match anything. Here the position and
        // kind are open, so an element shown in more than one place can give several items; the
        // first will do.
        tree.readItemsByScopePathEntry(items, FwScopePathEntry(c.id, c.type, 0, 0, -1, 0));
        ASSERT_FALSE(items.empty());
        tree.setCurrentItem(items.front());
        ASSERT_TRUE(tree.deleteAction()->isEnabled());
        tree.deleteAction()->trigger();
        EXPECT_EQ(kit.sent, c.entries);
        ASSERT_FALSE(kit.prompts.lines.empty());
        EXPECT_EQ(kit.prompts.lines.front().rfind("question Delete item: Do you really want to delete this ", 0), 0u);
        // The tree followed without a reload.
        UIPackageTree fresh(kit.root, kAdminMask, false, false);
        EXPECT_EQ(dump(tree), dump(fresh));
    }
}

TEST(UIPackageTreeEditTest, DeleteGoesOnOnlyOnYes)
{
    SchemaKit kit;
    kit.prompts.answer = false;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    const std::string before = dump(tree);
    tree.setCurrentItem(findItem(tree, QStringLiteral("Asset")));
    tree.deleteAction()->trigger();
    // No call at all, not even a failed one, may reach the store after a No.
    EXPECT_EQ(kit.server.calls, 0);
    EXPECT_EQ(dump(tree), before);
    EXPECT_NE(kit.root->findClassById(20), nullptr);
}

TEST(UIPackageTreeEditTest, RefusedDeleteLeavesTheTree)
{
    SchemaKit kit;
    kit.failSave = true;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    const std::string before = dump(tree);
    tree.setCurrentItem(findItem(tree, QStringLiteral("Asset")));
    tree.deleteAction()->trigger();
    EXPECT_EQ(dump(tree), before);
    ASSERT_FALSE(kit.prompts.lines.empty());
    EXPECT_NE(kit.prompts.lines.back().find("critical Error: "), std::string::npos);
    EXPECT_NE(kit.prompts.lines.back().find("store refused"), std::string::npos);
}

TEST(UIPackageTreeEditTest, TreeFollowsEveryAcceptedDialog)
{
    SchemaKit kit;
    // One tree and one kit run through the blocks below, and later blocks build on earlier ones:
    // Pictures, the field label and the package name Media are used again further down, so the
    // order matters.
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    auto sameAsReloaded = [&] {
        UIPackageTree fresh(kit.root, kAdminMask, false, false);
        EXPECT_EQ(dump(tree), dump(fresh));
    };
    auto select = [&](const char *text) {
        // A class's own item, not a generalization item of the same text.
        std::vector<UITreeWidgetItem *> classes;
        tree.readItemsByScopePathEntry(classes, FwScopePathEntry(0, IST_CLASS, 0, 0, -1, 1));
        UITreeWidgetItem *item = findItem(tree, QString::fromLatin1(text));
        for (UITreeWidgetItem *c : classes) {
            if (c->text(0) == QLatin1String(text))
                item = c;
        }
        ASSERT_NE(item, nullptr) << text;
        tree.setCurrentItem(item);
    };

    {
        SCOPED_TRACE("new package below Media");
        select("Media");
        driveDialog<UIPackageEdit>([&] { tree.newPackageAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Audio")); });
        sameAsReloaded();
        // The administrator's tree lists packages flat, by qualified name.
        ASSERT_NE(findItem(tree, QStringLiteral("Media::Audio")), nullptr);
        EXPECT_TRUE(findItem(tree, QStringLiteral("Media::Audio"))->isSelected());
    }
    {
        SCOPED_TRACE("rename a package");
        select("Media::Images");
        driveDialog<UIPackageEdit>([&] { tree.editAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Pictures")); });
        sameAsReloaded();
        EXPECT_NE(findItem(tree, QStringLiteral("Media::Pictures")), nullptr);
    }
    {
        SCOPED_TRACE("rename a package with a sub package, listed flat");
        select("Media");
        driveDialog<UIPackageEdit>([&] { tree.editAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Library")); });
        sameAsReloaded();
        EXPECT_NE(findItem(tree, QStringLiteral("Library::Pictures")), nullptr);
        // No new selection is made, so the renamed item must still be the current one. Going back
        // to Media matters because later blocks select it by that name.
        driveDialog<UIPackageEdit>([&] { tree.editAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Media")); });
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("new field of a class");
        select("Folder");
        driveDialog<UIFieldEdit>([&] { tree.newFieldAction()->trigger(); }, [](UIFieldEdit *d) {
            d->nameEdit()->setText(QStringLiteral("label"));
            d->typeCombo()->setCurrentIndex(d->typeCombo()->findData(9));
        });
        sameAsReloaded();
        EXPECT_NE(findItem(tree, QStringLiteral("label : String")), nullptr);
    }
    {
        SCOPED_TRACE("rename a field");
        select("title : String");
        driveDialog<UIFieldEdit>([&] { tree.editAction()->trigger(); },
                                 [](UIFieldEdit *d) { d->nameEdit()->setText(QStringLiteral("heading")); });
        sameAsReloaded();
        EXPECT_NE(findItem(tree, QStringLiteral("heading : String")), nullptr);
    }
    {
        SCOPED_TRACE("new specialization");
        select("Folder");
        driveDialog<UIGeneralizationEdit>([&] { tree.newSpecializationAction()->trigger(); },
                                          [&](UIGeneralizationEdit *d) { d->setSubClass(kit.video); });
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("cancelled dialog");
        const std::string before = dump(tree);
        // Earlier blocks have already saved, so the count is compared with its value here and not
        // with zero.
        const int calls = kit.server.calls;
        select("Media");
        driveDialog<UIPackageEdit>([&] { tree.newPackageAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Never")); },
                                   /*ok=*/false);
        EXPECT_EQ(dump(tree), before);
        EXPECT_EQ(kit.server.calls, calls);
    }
    {
        SCOPED_TRACE("refused input keeps the dialog and the tree");
        const std::string before = dump(tree);
        select("Media");
        driveDialog<UIPackageEdit>([&] { tree.newPackageAction()->trigger(); },
                                   [](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Asset")); });
        EXPECT_EQ(dump(tree), before);
    }
    // Goes from the inside out: label is a field of Folder and Folder is in Media, so the larger
    // deletions must come last.
    for (const char *victim : {"label : String", "Folder", "Media"}) {
        SCOPED_TRACE(std::string("delete ") + victim);
        select(victim);
        tree.deleteAction()->trigger();
        sameAsReloaded();
    }
}

TEST(UIPackageTreeEditTest, ActionsFollowTheSelection)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    struct Case {
        const char *name;
        int id; // 0: the root item
        ISchemaType type;
        bool field, edit, remove, specialization;
    };
    // The class and the generalization with id -1 differ by type alone, so the type has to go into
    // the search along with the id.
    const Case cases[] = {
        {"root item", 0, IST_PACKAGE, false, false, false, true},
        {"IObject", -1, IST_CLASS, false, false, false, false},
        {"package", 10, IST_PACKAGE, false, true, true, true},
        {"class", 20, IST_CLASS, true, true, true, true},
        {"field", 30, IST_FIELD, false, true, true, true},
        {"generalization below a stored class", 41, IST_GENERALIZATION, false, true, true, true},
        {"generalization of id -1", -1, IST_GENERALIZATION, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UITreeWidgetItem *> found;
        // Id 0 would match any element in a search, so the root item is taken from rootItem()
        // instead.
        if (c.id != 0)
            tree.readItemsByScopePathEntry(found, FwScopePathEntry(c.id, c.type, 0, 0, -1, 0));
        if (c.id != 0) {
            ASSERT_FALSE(found.empty());
        }
        tree.setCurrentItem(c.id == 0 ? tree.rootItem() : found.front());
        EXPECT_EQ(tree.newFieldAction()->isEnabled(), c.field);
        EXPECT_EQ(tree.editAction()->isEnabled(), c.edit);
        EXPECT_EQ(tree.deleteAction()->isEnabled(), c.remove);
        EXPECT_EQ(tree.newSpecializationAction()->isEnabled(), c.specialization);
        EXPECT_TRUE(tree.newPackageAction()->isEnabled());
        EXPECT_TRUE(tree.newClassAction()->isEnabled());
        EXPECT_TRUE(tree.newModuleAction()->isEnabled());
        EXPECT_TRUE(tree.newAssociationAction()->isEnabled());
    }
}

TEST(UIPackageTreeEditTest, DoubleClickOpensOnlyStoredElementsOfAnEditableTree)
{
    SchemaKit kit;
    UIPackageTree editable(kit.root, kAdminMask, false, false);
    UIPackageTree readOnly(kit.root, kAdminMask, true, false);
    auto first = [](const UIPackageTree &tree, int id, ISchemaType type) {
        std::vector<UITreeWidgetItem *> items;
        tree.readItemsByScopePathEntry(items, FwScopePathEntry(id, type, 0, 0, -1, 0));
        return items.empty() ? nullptr : items.front();
    };
    struct Case {
        const char *name;
        UIPackageTree *tree;
        QTreeWidgetItem *item;
        bool opens;
    };
    const Case cases[] = {
        {"root item", &editable, editable.rootItem(), false},
        {"built-in class", &editable, first(editable, -2, IST_CLASS), false},
        {"read-only tree", &readOnly, first(readOnly, 10, IST_PACKAGE), false},
        {"stored package", &editable, first(editable, 10, IST_PACKAGE), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.item, nullptr);
        bool opened = false;
        // Queued before the double click because that call blocks while a modal dialog is open;
        // the timer then fires inside the dialog's own loop, and reject() lets the call return.
        QTimer::singleShot(0, [&] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                opened = true;
                d->reject();
            }
        });
        c.tree->itemDoubleClick(c.item, 0);
        // When no dialog opened, the timer is still pending. It must run now, while the captured
        // variable opened exists and before the next case.
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.opens);
    }
}
