// The class editor's checks, its entries (the class, its link to the
// parent, pending fields, associations and specializations), its nested
// editors, and the schema tree following the class and association dialogs
// without a reload, against a fake of the server's schema store.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uiclassedit.h"
#include "pallwick/schemaedit/uifieldedit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace schematreefixture;

namespace {

// Both trees of the last test get the same mask, so a difference between their dumps cannot come
// from it.
constexpr int kAdminMask = 6143;

// In these lines type 2 is a class, 3 a field, 4 an association and 5 a link, which is printed as
// parent<-child. A changed parent thus shows as a "D 5" and an "N 5" line.
std::vector<std::string> lines(const FwSyncEntries &entries)
{
    std::vector<std::string> out;
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        out.push_back(SchemaKit::line(entries.syncEntry(i)));
    return out;
}

// Gives the last box since the recorder was last cleared. A test with several steps has to clear
// the lines in between, or it reads the box of an earlier step.
std::string lastBox(const kitfixture::PromptRecorder &p)
{
    return p.lines.empty() ? std::string() : p.lines.back();
}

// Fills the next modal dialog of type D once it shows and presses OK (then
// Cancel, should a refused input keep it open).
template <typename D>
void answerNext(std::function<void(D *)> fill)
{
    // Must be called before the call that opens the dialog, since that call blocks and the timer
    // fires in its event loop. fill is captured by value because answerNext() has returned by
    // then. What fill itself refers to must live until the dialog closes.
    QTimer::singleShot(0, [fill] {
        auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
        // If another dialog is open, it is closed before the failure is reported. Otherwise the
        // blocking call under test would never return and the run would hang.
        if (!d) {
            if (auto *any = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                any->reject();
            ADD_FAILURE() << "the expected nested dialog did not open";
            return;
        }
        fill(d);
        d->accept();
        // A refused OK leaves the dialog visible, for instance when the field name is taken.
        // Cancel then ends its event loop, and the caller can check the recorded box.
        if (d->isVisible())
            d->reject();
    });
}

// Adds a field through the editor's "New..." of the Fields page.
void addField(UITypeExEdit *editor, const char *name, int typeCode = 9)
{
    // The lambda keeps only the pointer to the name, which is enough for the string literals
    // passed here. The type is chosen by its code.
    answerNext<UIFieldEdit>([name, typeCode](UIFieldEdit *f) {
        f->nameEdit()->setText(QString::fromLatin1(name));
        f->typeCombo()->setCurrentIndex(f->typeCombo()->findData(typeCode));
    });
    // Returns only when the field dialog has closed, so the caller can read the table at once.
    // Taking the base editor lets class and association dialogs share this helper.
    editor->newField();
}

// Searches the package's own classes and not those of its sub packages. Null means there is no
// such class, which the tree test uses to confirm a deletion.
FwClass *classIn(const FwPackage *package, const std::string &name)
{
    for (FwClass *c : package->classes()) {
        if (c->name() == name)
            return c;
    }
    return nullptr;
}

// A cell without an item gives an empty string, so the result has one element per row and a
// missing item shows up in the comparison.
std::vector<std::string> column(const QTableWidget *table, int col)
{
    std::vector<std::string> out;
    for (int r = 0; r < table->rowCount(); ++r)
        out.push_back(table->item(r, col) ? table->item(r, col)->text().toStdString() : std::string());
    return out;
}

} // namespace

TEST(UIClassEditTest, ChecksNamesAndParentsInOrder)
{
    struct Case {
        const char *name;
        bool existing; // edit Asset instead of a new class of Media
        const char *text;
        int parentId; // 0: keep the parent the dialog starts with
        std::string box;
    };
    // A new class may not take a name that the schema derives from another: "AssetV" is Asset plus
    // V, "FolderParent_B" the association FolderParent plus _B. For the parent rows, 20 is Asset
    // itself and 22 is Video, which inherits from Asset. "Its own stored name" must pass, so the
    // class being edited must not clash with itself.
    const Case cases[] = {
        {"not a name", false, "9lives", 0, "critical Error: Name format is not valid"},
        {"a class of the package", false, "Folder", 0, "critical Error: Name already exists"},
        {"vector class of a class", false, "AssetV", 0,
         "critical Error: Name already reserved for the vector class of Asset"},
        {"an association of a class", false, "FolderAsset", 0,
         "critical Error: Name FolderAsset is already in use by an association of the class Folder"},
        {"an association's backward table", false, "FolderParent_B", 0,
         "critical Error: Name FolderParent_B is already in use by an association of the class Folder"},
        {"a sub package", false, "Images", 0, "critical Error: Name already in use by a sub package"},
        {"IObject as parent", false, "Poster", -1,
         "critical Error: A parent class cannot be IObject or a sub class of this class"},
        {"the class itself as parent", true, "Asset", 20,
         "critical Error: A parent class cannot be IObject or a sub class of this class"},
        {"a sub class as parent", true, "Asset", 22,
         "critical Error: A parent class cannot be IObject or a sub class of this class"},
        {"its own stored name", true, "Asset", 0, ""},
        {"a fresh name", false, "Poster", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        FwSyncEntries entries;
        // A null class opens the dialog for a new class of Media, a given one for editing.
        UIClassEdit dialog(&entries, false, kit.media, c.existing ? kit.asset : nullptr, false, nullptr);
        dialog.classNameEdit()->setText(QString::fromLatin1(c.text));
        // Zero means "keep" here. IObject has the id -1, so testing for a positive id would skip
        // its row.
        if (c.parentId != 0)
            dialog.setParentClass(dynamic_cast<FwClass *>(kit.root->findClassById(c.parentId)));
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), c.box);
        EXPECT_EQ(dialog.result(), c.box.empty() ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(UIClassEditTest, ParentOfATypeAboveAnAssociationMustBeAnAssociationParent)
{
    SchemaKit kit;
    // Folder becomes the parent of the association FolderParent.
    delete kit.folderParentGen;
    // The old link is deleted first, so that FolderParent has one parent and not two. The pointer
    // is not kept: creating the link is enough for the schema to see Folder above the association.
    new FwGeneralization(kit.ctx.get(), 47, "Folder<-FolderParent", kit.folder, kit.folderParent, false);
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.media, kit.folder, false, nullptr);
    // Asset does not descend from IAssocObject, so it cannot stand above a class that has an
    // association below it.
    dialog.setParentClass(kit.asset);
    dialog.accept();
    EXPECT_EQ(lastBox(kit.prompts),
              "critical Error: This class has at least one association as a sub TypeEx and therefore the parent "
              "class must be equal to or a sub class of IAssocObject");
    // Without this the last check could still read the first refusal, since a successful OK adds
    // no box.
    kit.prompts.lines.clear();
    dialog.setParentClass(kit.iAssocObject);
    // Same dialog, second OK: a refusal must leave it usable with its current input.
    dialog.accept();
    EXPECT_EQ(lastBox(kit.prompts), "");
    // A new parent is recorded as the old link deleted and a new one added. The class itself has
    // no entry, because none of its own values changed.
    EXPECT_EQ(lines(entries), (std::vector<std::string>{"D 5 43 IClassObject<-Folder", "N 5 new IAssocObject<-Folder"}));
}

TEST(UIClassEditTest, RecordsOnlyWhatChanged)
{
    struct Case {
        const char *name;
        std::function<void(UIClassEdit *, SchemaKit &)> change;
        std::vector<std::string> entries;
    };
    // Name and flag belong to the class and give a "U 2" entry, while the parent belongs to the
    // link and gives a "D 5" and "N 5" pair. When both change, the link entries come first, and
    // the new link already carries the new name, as in "IClassObject<-Clip".
    const Case cases[] = {
        {"untouched", [](UIClassEdit *, SchemaKit &) {}, {}},
        {"renamed", [](UIClassEdit *d, SchemaKit &) { d->classNameEdit()->setText(QStringLiteral("Clip")); },
         {"U 2 22 Clip"}},
        {"not persistent flag", [](UIClassEdit *d, SchemaKit &) { d->notPersistentBox()->setChecked(false); },
         {"U 2 22 Video"}},
        {"another parent", [](UIClassEdit *d, SchemaKit &k) { d->setParentClass(k.folder); },
         {"D 5 42 Asset<-Video", "N 5 new Folder<-Video"}},
        {"another parent and a new name",
         [](UIClassEdit *d, SchemaKit &k) {
             d->setParentClass(k.iClassObject);
             d->classNameEdit()->setText(QStringLiteral("Clip"));
         },
         {"D 5 42 Asset<-Video", "N 5 new IClassObject<-Clip", "U 2 22 Clip"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        FwSyncEntries entries;
        // Opened anew on Video for each row, so that changes do not add up.
        UIClassEdit dialog(&entries, false, kit.media, kit.video, false, nullptr);
        c.change(&dialog, kit);
        dialog.accept();
        EXPECT_EQ(lastBox(kit.prompts), "");
        EXPECT_EQ(lines(entries), c.entries);
    }
}

TEST(UIClassEditTest, KeepsCodeAndModuleFlagInAnUpdate)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.media, kit.asset, false, nullptr);
    dialog.classNameEdit()->setText(QStringLiteral("Item"));
    dialog.accept();
    ASSERT_EQ(lines(entries), (std::vector<std::string>{"U 2 20 Item"}));
    auto *changed = dynamic_cast<FwClass *>(entries.syncEntry(0)->newSchema());
    // The update holds a complete class, not just the changed name. Values this test never edits,
    // such as the code, must be copied into it or saving would lose them.
    EXPECT_EQ(changed->code(), "code of Asset");
    EXPECT_FALSE(changed->isModule());
    // The old side of the entry must keep the state from before the edit, not follow the rename.
    EXPECT_EQ(dynamic_cast<FwClass *>(entries.syncEntry(0)->oldSchema())->name(), "Asset");
}

TEST(UIClassEditTest, PendingFieldsFollowStoredAndPendingNames)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.media, kit.asset, false, nullptr);
    EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"size", "title"}));

    {
        SCOPED_TRACE("a name of a pending field is taken");
        addField(&dialog, "caption");
        kit.prompts.lines.clear();
        // Differs from the pending "caption" only in case and must still be refused: field names
        // are compared without regard to case, and against fields not yet saved.
        addField(&dialog, "CAPTION");
        EXPECT_EQ(lastBox(kit.prompts), "critical Error: Field name already exists");
        EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"size", "title", "caption"}));
    }
    {
        SCOPED_TRACE("a stored field pending deletion frees its name");
        // Row 1 is the stored field title. Its deletion is only pending, but the row goes at once
        // and the name becomes free.
        dialog.ownFieldsTable()->setCurrentCell(1, 0);
        dialog.deleteField();
        EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"size", "caption"}));
        kit.prompts.lines.clear();
        addField(&dialog, "title");
        // Compares the whole list, so a box of any kind during the second "title" would fail the
        // step.
        EXPECT_EQ(kit.prompts.lines, std::vector<std::string>{});
        // Stored fields come first, then pending ones in the order they were added. The new title
        // therefore stands behind caption and not in its old place.
        EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"size", "caption", "title"}));
    }
    {
        SCOPED_TRACE("a field made and deleted in the dialog leaves nothing");
        dialog.ownFieldsTable()->setCurrentCell(1, 0);
        // Makes sure that row 1 really is the pending field before it is deleted. Otherwise the
        // step would test something else.
        ASSERT_EQ(dialog.ownFieldsTable()->item(1, 0)->text(), QStringLiteral("caption"));
        // caption was never stored, so dropping its pending entry is enough. The pending title
        // moves up from row 2 to row 1, and the dialog's link from rows to pending entries has to
        // move with it.
        dialog.deleteField();
        EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"size", "title"}));
        // The next Edit opens the field of the selected row.
        dialog.ownFieldsTable()->setCurrentCell(1, 0);
        // Had that link not moved, the editor would open with another field than the one selected.
        // Renaming a pending field changes its "N" entry and adds no update.
        answerNext<UIFieldEdit>([](UIFieldEdit *f) {
            EXPECT_EQ(f->nameEdit()->text(), QStringLiteral("title"));
            f->nameEdit()->setText(QStringLiteral("heading"));
        });
        dialog.editField();
    }
    dialog.accept();
    // The net result of all three steps: the stored title, id 30, is deleted and one new field
    // remains under its last name. caption leaves no trace.
    EXPECT_EQ(lines(entries), (std::vector<std::string>{"D 3 30 title", "N 3 new heading"}));
}

TEST(UIClassEditTest, ModuleShowsItsFieldsAndNoClassParts)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.images, kit.image, true, nullptr);
    EXPECT_EQ(column(dialog.ownFieldsTable(), 0), (std::vector<std::string>{"height", "width"}));
    // For a module these two accessors return null, so code shared with classes has to test them
    // before use.
    EXPECT_EQ(dialog.notPersistentBox(), nullptr);
    EXPECT_EQ(dialog.ownAssociationsTable(), nullptr);
    EXPECT_EQ(dialog.tabs()->count(), 3);
    EXPECT_EQ(dialog.packageEdit()->text(), QStringLiteral("Media::Images"));
    dialog.accept();
    EXPECT_EQ(lines(entries), std::vector<std::string>{});
}

TEST(UIClassEditTest, NewClassRecordsClassLinkThenPendingEntries)
{
    SchemaKit kit;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.media, nullptr, false, nullptr);
    dialog.classNameEdit()->setText(QStringLiteral("Poster"));
    addField(&dialog, "caption");
    // The class is still being made, so it suggests no role for end 1 and the test types one. End
    // 2 gets the default role Asset, which gives the name poster_Asset. Capturing by reference
    // works because newAssociation() blocks until this has run.
    answerNext<UIAssociationEdit>([&](UIAssociationEdit *a) {
        EXPECT_EQ(a->roleEdit(1)->text(), QStringLiteral(""));
        a->setEndClass(2, kit.asset);
        a->roleEdit(1)->setText(QStringLiteral("poster"));
        a->oneButton(1)->setChecked(true);
        a->manyButton(2)->setChecked(true);
    });
    dialog.newAssociation();
    EXPECT_EQ(column(dialog.ownAssociationsTable(), 0), (std::vector<std::string>{"poster_Asset"}));
    dialog.accept();
    // An entry comes after the one it refers to: the class, its link, its field, then the
    // association and the association's own link.
    ASSERT_EQ(lines(entries), (std::vector<std::string>{"N 2 new Poster", "N 5 new IClassObject<-Poster",
                                                         "N 3 new caption", "N 4 new poster_Asset",
                                                         "N 5 new IAssocObject<-poster_Asset"}));
    // Later entries name the new class by its temporary id.
    const int classId = entries.syncEntry(0)->newSchema()->id();
    // Temporary ids are negative, which keeps them apart from the ids of stored objects.
    EXPECT_LT(classId, 0);
    EXPECT_EQ(dynamic_cast<FwGeneralization *>(entries.syncEntry(1)->newSchema())->subTypeEx()->id(), classId);
    EXPECT_EQ(dynamic_cast<FwField *>(entries.syncEntry(2)->newSchema())->ownerType()->id(), classId);
    EXPECT_EQ(dynamic_cast<FwAssociation *>(entries.syncEntry(3)->newSchema())->endTypeEx(0)->id(), classId);
}

TEST(UIClassEditTest, OwnAssociationsAndSpecializations)
{
    // The three blocks share this kit, which works because their dialogs write only to their own
    // entry lists. The last block replaces a link in the schema itself, so it has to stay last.
    SchemaKit kit;
    {
        SCOPED_TRACE("a deleted association's copy keeps its history flag");
        FwSyncEntries entries;
        UIClassEdit dialog(&entries, false, kit.media, kit.folder, false, nullptr);
        ASSERT_EQ(column(dialog.ownAssociationsTable(), 0),
                  (std::vector<std::string>{"FolderAsset", "FolderParent"}));
        dialog.ownAssociationsTable()->setCurrentCell(0, 0);
        dialog.deleteAssociation();
        EXPECT_EQ(column(dialog.ownAssociationsTable(), 0), (std::vector<std::string>{"FolderParent"}));
        dialog.accept();
        ASSERT_EQ(lines(entries), (std::vector<std::string>{"D 4 50 FolderAsset"}));
        // The entry holds a copy of the deleted association. It is compared with the stored one,
        // since a value missed in copying would not show in the printed line.
        auto *copy = dynamic_cast<FwAssociation *>(entries.syncEntry(0)->oldSchema());
        EXPECT_EQ(copy->withHistory(), kit.folderAsset->withHistory());
        EXPECT_EQ(copy->multiplicity(0), kit.folderAsset->multiplicity(0));
        EXPECT_EQ(copy->role(1), "assets");
    }
    {
        SCOPED_TRACE("an association made and deleted in the dialog leaves nothing, its field neither");
        FwSyncEntries entries;
        UIClassEdit dialog(&entries, false, kit.media, kit.folder, false, nullptr);
        // Dialogs nest three deep here: addField() queues its own answer and blocks inside this
        // callback until the field dialog closes.
        answerNext<UIAssociationEdit>([&](UIAssociationEdit *a) {
            a->setEndClass(2, kit.video);
            a->oneButton(1)->setChecked(true);
            a->oneButton(2)->setChecked(true);
            addField(a, "weight", 2);
        });
        dialog.newAssociation();
        ASSERT_EQ(dialog.ownAssociationsTable()->rowCount(), 3);
        // The two stored associations take rows 0 and 1, so the new one is row 2.
        dialog.ownAssociationsTable()->setCurrentCell(2, 0);
        dialog.deleteAssociation();
        dialog.accept();
        // The field "weight" hangs on the association's temporary id. Were its entry left behind,
        // it would name an owner that is not in the list.
        EXPECT_EQ(lines(entries), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a specialization whose sub type is an association");
        // Folder becomes the parent of the association FolderParent.
        delete kit.folderParentGen;
        // Puts Folder above FolderParent, so that Folder has a specialization whose sub type is
        // not a class.
        new FwGeneralization(kit.ctx.get(), 47, "Folder<-FolderParent", kit.folder, kit.folderParent, false);
        FwSyncEntries entries;
        UIClassEdit dialog(&entries, false, kit.media, kit.folder, false, nullptr);
        EXPECT_EQ(column(dialog.specializationsTable(), 0), (std::vector<std::string>{"Folder"}));
        EXPECT_EQ(column(dialog.specializationsTable(), 1), (std::vector<std::string>{"FolderParent"}));
        dialog.specializationsTable()->setCurrentCell(0, 0);
        dialog.deleteSpecialization();
        EXPECT_EQ(dialog.specializationsTable()->rowCount(), 0);
        // A class above an association needs an association parent.
        dialog.setParentClass(kit.iAssocObject);
        dialog.accept();
        // The class's own new parent is recorded before the deleted specialization, although the
        // specialization was removed first in the dialog.
        ASSERT_EQ(lines(entries), (std::vector<std::string>{"D 5 43 IClassObject<-Folder",
                                                             "N 5 new IAssocObject<-Folder",
                                                             "D 5 47 Folder<-FolderParent"}));
        auto *copy = dynamic_cast<FwGeneralization *>(entries.syncEntry(2)->oldSchema());
        // The sub type is an association, id 52. A copy that looked it up among the classes only
        // would end up with null here.
        ASSERT_NE(copy->subTypeEx(), nullptr);
        EXPECT_EQ(copy->subTypeEx()->id(), 52);
        EXPECT_EQ(copy->subTypeEx()->fwType(), IST_ASSOCIATION);
    }
}

TEST(UIClassEditTest, CancelLeavesTheListEmpty)
{
    SchemaKit kit;
    FwSyncEntries entries;
    // With true as the second argument OK sends the entries to the server, with false they stay in
    // the caller's list. Cancel must do neither, which is why the server's calls are counted as
    // well.
    UIClassEdit dialog(&entries, true, kit.media, nullptr, false, nullptr);
    dialog.classNameEdit()->setText(QStringLiteral("Poster"));
    addField(&dialog, "caption");
    dialog.reject();
    EXPECT_EQ(entries.syncEntryCount(), 0);
    EXPECT_EQ(kit.server.calls, 0);
}

TEST(UIClassEditTest, FailingSaveKeepsTheDialogOpen)
{
    SchemaKit kit;
    // Makes the fake store refuse the save, so the entries are recorded but OK cannot finish.
    kit.failSave = true;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, true, kit.media, nullptr, false, nullptr);
    dialog.classNameEdit()->setText(QStringLiteral("Poster"));
    dialog.accept();
    // Looks for a part of the text only, since the box may put words of its own around the store's
    // message.
    EXPECT_NE(lastBox(kit.prompts).find("store refused"), std::string::npos);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The working class is still there for a second try.
    ASSERT_NE(dialog.workingClass(), nullptr);
    kit.failSave = false;
    // The second try has to build its entries from the same working class. The list below shows
    // that the failed try did not double them.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(kit.sent, (std::vector<std::string>{"N 2 new Poster", "N 5 new IClassObject<-Poster"}));
}

TEST(UIPackageTreeEditTest, TreeFollowsClassAndAssociationDialogs)
{
    SchemaKit kit;
    UIPackageTree tree(kit.root, kAdminMask, false, false);
    // A fresh tree with the same items expanded, parents first.
    auto sameAsReloaded = [&] {
        // Built from the same schema after the change, this tree shows what a reload would give.
        // The tree under test has to reach the same state by following the change.
        UIPackageTree fresh(kit.root, kAdminMask, false, false);
        std::vector<UITreeWidgetItem *> all;
        tree.readItemsByScopePathEntry(all, FwScopePathEntry());
        std::vector<std::vector<FwScopePathEntry>> expanded;
        for (UITreeWidgetItem *i : all) {
            if (i->isExpanded())
                expanded.push_back(i->scopePath());
        }
        // A parent's path is shorter than its children's. Sorting by length expands parents first,
        // so items that appear only on expansion exist by the time they are looked up.
        std::sort(expanded.begin(), expanded.end(),
                  [](const auto &a, const auto &b) { return a.size() < b.size(); });
        for (const auto &path : expanded) {
            // A path missing from the fresh tree is skipped here. The comparison of the dumps then
            // reports the difference.
            if (UITreeWidgetItem *i = fresh.findItemByScopePath(path))
                i->setExpanded(true);
        }
        EXPECT_EQ(dump(tree), dump(fresh));
    };
    // Selects by id because names change on the way: class 20 starts as Asset and ends as Item. A
    // class may show at several places, and the first will do.
    auto selectClass = [&](int id) {
        std::vector<UITreeWidgetItem *> items;
        tree.readItemsByScopePathEntry(items, FwScopePathEntry(id, IST_CLASS, 0, 0, -1, 1));
        ASSERT_FALSE(items.empty()) << id;
        tree.setCurrentItem(items.front());
    };
    auto selectAssociation = [&](int id) {
        std::vector<UITreeWidgetItem *> items;
        tree.readItemsByScopePathEntry(items, FwScopePathEntry(id, IST_ASSOCIATION, 0, 0, -1, 3));
        ASSERT_FALSE(items.empty()) << id;
        tree.setCurrentItem(items.front());
    };
    // Associations show once their class is expanded.
    selectClass(23);
    // The class stays expanded for the rest of the test, so the later comparisons cover
    // association items as well. The blocks below build on each other: a class made, moved or
    // renamed in one is used by the next, so their order matters.
    tree.currentItem()->setExpanded(true);

    {
        SCOPED_TRACE("new class with a field");
        tree.setCurrentItem(findItem(tree, QStringLiteral("Media")));
        kit.sent.clear();
        // The callback fills in the dialog that the action opens. addField() opens a further
        // dialog from inside it.
        driveDialog<UIClassEdit>([&] { tree.newClassAction()->trigger(); }, [](UIClassEdit *d) {
            d->classNameEdit()->setText(QStringLiteral("Foo"));
            addField(d, "label");
        });
        EXPECT_EQ(kit.sent, (std::vector<std::string>{"N 2 new Foo", "N 5 new IClassObject<-Foo", "N 3 new label"}));
        auto *foo = classIn(kit.media, "Foo");
        ASSERT_NE(foo, nullptr);
        // After the save the class has an id given by the store, from 1000 up, in place of its
        // negative temporary one.
        EXPECT_GE(foo->id(), 1000);
        ASSERT_EQ(foo->fields().size(), 1u);
        EXPECT_EQ(foo->fields().front()->name(), "label");
        ASSERT_NE(foo->parentTypeEx(), nullptr);
        EXPECT_EQ(foo->parentTypeEx()->id(), -2);
        sameAsReloaded();
        std::vector<UITreeWidgetItem *> shown;
        tree.readItemsByScopePathEntry(shown, FwScopePathEntry(foo->id(), IST_CLASS, 0, 0, -1, 1));
        // Exactly one item: following the change must not insert the class a second time.
        EXPECT_EQ(shown.size(), 1u);
    }
    {
        SCOPED_TRACE("new module");
        tree.setCurrentItem(findItem(tree, QStringLiteral("Media")));
        driveDialog<UIClassEdit>([&] { tree.newModuleAction()->trigger(); },
                                 [](UIClassEdit *d) { d->classNameEdit()->setText(QStringLiteral("Tools")); });
        auto *tools = classIn(kit.media, "Tools");
        ASSERT_NE(tools, nullptr);
        EXPECT_TRUE(tools->isModule());
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("OK untouched sends an empty list");
        selectClass(23);
        // OK on an untouched class still makes one call, with an empty list. The count shows the
        // call, since an empty list alone would look the same as no call at all.
        const int calls = kit.server.calls;
        kit.sent.clear();
        driveDialog<UIClassEdit>([&] { tree.editAction()->trigger(); }, [](UIClassEdit *) {});
        EXPECT_EQ(kit.server.calls, calls + 1);
        EXPECT_EQ(kit.sent, std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("another parent");
        selectClass(22);
        kit.sent.clear();
        // Moves Video from under Asset to under Folder. In the last step Asset, by then called
        // Item, can be deleted without Video being its sub class.
        driveDialog<UIClassEdit>([&] { tree.editAction()->trigger(); },
                                 [&](UIClassEdit *d) { d->setParentClass(kit.folder); });
        EXPECT_EQ(kit.sent, (std::vector<std::string>{"D 5 42 Asset<-Video", "N 5 new Folder<-Video"}));
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("rename a class");
        selectClass(20);
        driveDialog<UIClassEdit>([&] { tree.editAction()->trigger(); },
                                 [](UIClassEdit *d) { d->classNameEdit()->setText(QStringLiteral("Item")); });
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("new association from a class, with a field of its own");
        selectClass(23);
        kit.sent.clear();
        driveDialog<UIAssociationEdit>([&] { tree.newAssociationAction()->trigger(); }, [&](UIAssociationEdit *d) {
            EXPECT_EQ(d->roleEdit(1)->text(), QStringLiteral("Folder"));
            d->setEndClass(2, kit.video);
            d->oneButton(1)->setChecked(true);
            d->manyButton(2)->setChecked(true);
            addField(d, "weight", 2);
        });
        // The same three entries as when the dialog only records them, but sent to the server from
        // the tree.
        EXPECT_EQ(kit.sent, (std::vector<std::string>{"N 4 new Folder_Video", "N 5 new IAssocObject<-Folder_Video",
                                                       "N 3 new weight"}));
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("an association on an association, from its explicit item");
        // Started from the item of FolderAsset, so end 1 is that association and not a class. The
        // role "placing" and the default role Video give the name placing_Video.
        selectAssociation(50);
        driveDialog<UIAssociationEdit>([&] { tree.newAssociationAction()->trigger(); }, [&](UIAssociationEdit *d) {
            EXPECT_EQ(d->classEdit(1)->text(), QStringLiteral("FolderAsset"));
            d->setEndClass(2, kit.video);
            d->roleEdit(1)->setText(QStringLiteral("placing"));
            d->oneButton(1)->setChecked(true);
            d->oneButton(2)->setChecked(true);
        });
        FwAssociation *on = nullptr;
        for (FwAssociation *a : kit.folderAsset->associations())
            on = a->name() == "placing_Video" ? a : on;
        ASSERT_NE(on, nullptr);
        // Compares pointers: the saved association must refer to the object already in the schema,
        // not to a copy with the same id.
        EXPECT_EQ(on->endTypeEx(0), kit.folderAsset);
        sameAsReloaded();
    }
    {
        SCOPED_TRACE("edit an association");
        selectAssociation(52);
        driveDialog<UIAssociationEdit>([&] { tree.editAction()->trigger(); }, [](UIAssociationEdit *d) {
            // Role first, then name, because changing the role overwrites the name.
            d->roleEdit(2)->setText(QStringLiteral("kids"));
            d->nameEdit()->setText(QStringLiteral("FolderTree"));
        });
        // Reads through the pointer the kit has held since the start, so the save must change the
        // existing object and not put a new one in its place.
        EXPECT_EQ(kit.folderParent->name(), "FolderTree");
        sameAsReloaded();
    }
    for (const char *victim : {"Foo", "Item"}) {
        SCOPED_TRACE(std::string("delete ") + victim);
        // Looked up by name because the id of Foo was given by the store. After the deletion the
        // class is looked up again, and c is no longer used since the object may be gone.
        FwClass *c = classIn(kit.media, victim);
        ASSERT_NE(c, nullptr);
        selectClass(c->id());
        tree.deleteAction()->trigger();
        EXPECT_EQ(classIn(kit.media, victim), nullptr);
        sameAsReloaded();
    }
}
