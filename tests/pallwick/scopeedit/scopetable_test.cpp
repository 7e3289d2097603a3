// The scope table and the scope dialog: rows that follow the shown list,
// owner boxes over every item of a scope (also forwarded ones), New and Edit
// through the dialog, and the dialog's copy, keys and failed merges.
#include "../scopeedit_fixture.h"

#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/scopeedit/uiscopeedit.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace schematreefixture;
using namespace scopeeditfixture;

namespace {

/// A table over `list` that records every scopesUpdated.
struct Table {
    SchemaKit kit;
    std::shared_ptr<FwScopeV> list = std::make_shared<FwScopeV>();
    std::unique_ptr<IScopeTable> table;
    std::vector<bool> updates;

    void open(const std::shared_ptr<FwScopeV> &shown)
    {
        table = std::make_unique<IScopeTable>(shown);
        QObject::connect(table->p(), &IScopeTablePrivate::scopesUpdated,
                         [this](bool changed) { updates.push_back(changed); });
    }
    std::string names() const
    {
        std::string out;
        for (int r = 0; r < table->rowCount(); ++r)
            out += (r ? "," : "") + table->item(r, 0)->text().toStdString();
        return out;
    }
};

/// Folder with four sub items, `restricted` of the five restricted to the
/// user owner (the first ones in item order).
std::shared_ptr<FwScope> fiveItems(schemafixture::SchemaFixture &s, int restricted, int id = 500)
{
    auto scope = classScope(s.folder, 'F', id);
    FwScopeItem *root = scope->fwRootScopeItem().get();
    FwScopeItem *children = addEnd(root, s.folderParent, 1);
    FwScopeItem *parent = addEnd(root, s.folderParent, 0);
    FwScopeItem *assets = addEnd(children, s.folderAsset, 1);
    FwScopeItem *more = addEnd(parent, s.folderAsset, 1);
    FwScopeItem *items[] = {root, children, parent, assets, more};
    for (int i = 0; i < restricted; ++i)
        items[i]->setRestrictedToUserOwner(true);
    return scope;
}

int restrictedItems(const FwScopeItem *item)
{
    int n = item->restrictedToUserOwner() ? 1 : 0;
    for (const auto &sub : item->subScopeItems())
        n += restrictedItems(sub.get());
    return n;
}

void leave(QWidget *edit)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

} // namespace

TEST(IScopeTableTest, ColumnsAndRowsFollowEachListShown)
{
    Table t;
    t.open(nullptr);
    EXPECT_EQ(t.table->columnCount(), 0);
    EXPECT_EQ(t.table->rowCount(), 0);

    struct Case {
        const char *name;
        std::vector<FwClass *> classes;
        const char *rows;
    };
    const Case cases[] = {{"three", {t.kit.folder, t.kit.asset, t.kit.video}, "Folder,Asset,Video"},
                          {"shorter", {t.kit.image}, "Image"},
                          {"empty", {}, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<FwScopeV>();
        int id = 500;
        for (FwClass *clazz : c.classes)
            list->addScope(classScope(clazz, 'F', id += 10));
        t.table->p()->setScopeV(list);
        EXPECT_EQ(t.table->columnCount(), 3);
        EXPECT_EQ(t.names(), c.rows);
        for (int r = 0; r < t.table->rowCount(); ++r) {
            QCheckBox *user = cellCheckBox(t.table.get(), r, 1);
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->property("scope_index").toInt(), r);
        }
        EXPECT_EQ(t.table->cellWidget(static_cast<int>(c.classes.size()), 1), nullptr);
    }
}

// A click on an owner box sets the restriction on every item and is
// reported as a change, so that the host saves it.
TEST(IScopeTableTest, OwnerBoxRestrictsEveryItemAndReportsTheChange)
{
    Table t;
    t.list->addScope(fiveItems(t.kit, 2));
    t.open(t.list);
    QCheckBox *user = cellCheckBox(t.table.get(), 0, 1);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->checkState(), Qt::PartiallyChecked);
    FwScopeItem *root = t.list->fwScope(0)->fwRootScopeItem().get();

    user->click();
    EXPECT_EQ(restrictedItems(root), 5);
    EXPECT_EQ(user->checkState(), Qt::Checked);
    EXPECT_FALSE(user->isTristate());
    user->click();
    EXPECT_EQ(restrictedItems(root), 0);
    EXPECT_EQ(user->checkState(), Qt::Unchecked);
    EXPECT_EQ(t.updates, (std::vector<bool>{true, true}));
}

// A forwarded scope: grey, a restriction its permission scope imposes on
// everything stays, lifting keeps the restrictions the permission scope
// holds, and it can be edited but not deleted.
TEST(IScopeTableTest, ForwardedScopeKeepsWhatItsPermissionScopeImposes)
{
    Table t;
    auto origin = fiveItems(t.kit, 2, 700);
    std::vector<FwScopeItem *> stack{origin->fwRootScopeItem().get()};
    while (!stack.empty()) {
        FwScopeItem *i = stack.back();
        stack.pop_back();
        i->setRestrictedToGroupOwner(true);
        for (const auto &sub : i->subScopeItems())
            stack.push_back(sub.get());
    }
    auto copy = std::static_pointer_cast<FwScope>(origin->clone());
    copy->setOriginPermScopeId(700);
    copy->setOriginPermScope(origin.get());
    copy->setName("forwarded");
    t.list->addScope(classScope(t.kit.asset, 'P', 600));
    t.list->addScope(copy);
    t.open(t.list);

    EXPECT_EQ(t.table->item(1, 0)->foreground().color(), QColor(160, 160, 160));
    EXPECT_NE(t.table->item(0, 0)->foreground().color(), QColor(160, 160, 160));
    QCheckBox *group = cellCheckBox(t.table.get(), 1, 2);
    EXPECT_EQ(group->checkState(), Qt::Checked);
    EXPECT_FALSE(group->isEnabled());

    QCheckBox *user = cellCheckBox(t.table.get(), 1, 1);
    user->click(); // partially checked: restrict all
    EXPECT_EQ(user->checkState(), Qt::Checked);
    user->click(); // lift: the two the permission scope restricts stay
    EXPECT_EQ(restrictedItems(copy->fwRootScopeItem().get()), 2);
    EXPECT_EQ(user->checkState(), Qt::PartiallyChecked);

    t.table->selectRow(0);
    EXPECT_TRUE(t.table->deleteScopeAction()->isEnabled());
    t.table->selectRow(1);
    EXPECT_TRUE(t.table->editScopeAction()->isEnabled());
    EXPECT_FALSE(t.table->deleteScopeAction()->isEnabled());
}

// New runs the dialog over an empty list with the table's scope type.
TEST(IScopeTableTest, NewAppendsWhatTheDialogMade)
{
    struct Case {
        const char *name;
        const char *check; // class to check in the dialog, or null
        bool ok;
        const char *rows;
        std::vector<bool> updates;
    };
    const Case cases[] = {{"nothing checked", nullptr, true, "Asset", {true}},
                          {"cancelled", "Folder", false, "Asset", {}},
                          {"one class", "Folder", true, "Asset,Folder", {true}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        t.list->addScope(classScope(t.kit.asset, 'P'));
        t.open(nullptr);
        t.table->p()->setPermissionScopes();
        t.table->p()->setScopeV(t.list);
        driveDialog<IScopeDialog>(
            [&] { t.table->newScopeAction()->trigger(); },
            [&](IScopeDialog *d) {
                EXPECT_EQ(d->p()->scopeWidget->scopeType(), 'P');
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Admin Mode: User Permissions"));
                if (c.check)
                    clickCheck(d->p()->scopeWidget->classTree(), findItem(*d->p()->scopeWidget->classTree(), c.check),
                               Qt::Checked);
            },
            c.ok);
        EXPECT_EQ(t.names(), c.rows);
        EXPECT_EQ(t.list->scopeCount(), t.table->rowCount());
        EXPECT_EQ(t.updates, c.updates);
        if (t.list->scopeCount() == 2) {
            EXPECT_EQ(t.list->fwScope(1)->scopeType(), 'P');
            EXPECT_EQ(t.list->fwScope(1)->clazz(), t.kit.folder);
        }
    }
}

// Edit merges into the shown scope object itself; Cancel changes nothing.
TEST(IScopeTableTest, EditMergesIntoTheShownScope)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "ok" : "cancel");
        Table t;
        t.list->addScope(fiveItems(t.kit, 0));
        FwScope *shown = t.list->fwScope(0);
        t.open(t.list);
        t.table->selectRow(0);
        driveDialog<IScopeDialog>(
            [&] { t.table->editScopeAction()->trigger(); },
            [&](IScopeDialog *d) {
                UIScopeWidget *w = d->p()->scopeWidget;
                EXPECT_TRUE(w->editing());
                EXPECT_EQ(w->scopeType(), 'F');
                w->userOwnerBox()->click();
                w->newBox()->click();
                EXPECT_FALSE(shown->fwRootScopeItem()->restrictedToUserOwner()) << "the dialog edits a copy";
            },
            ok);
        ASSERT_EQ(t.list->fwScope(0), shown);
        EXPECT_EQ(shown->fwRootScopeItem()->restrictedToUserOwner(), ok);
        EXPECT_EQ(shown->fwRootScopeItem()->hasNodePerm(INP_NEW), ok);
        EXPECT_EQ(cellCheckBox(t.table.get(), 0, 1)->checkState(), ok ? Qt::PartiallyChecked : Qt::Unchecked);
        EXPECT_EQ(t.updates, ok ? std::vector<bool>{true} : std::vector<bool>{});
    }
}

TEST(IScopeDialogTest, ReturnNeitherAcceptsNorCloses)
{
    SchemaKit kit;
    auto list = std::make_shared<FwScopeV>();
    list->addScope(classScope(kit.folder, 'F'));
    IScopeDialog dialog(list);
    dialog.p()->scopeWidget->setScopeType('F');
    dialog.show();
    dialog.p()->scopeWidget->userOwnerBox()->click();
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &press);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(list->fwScope(0)->fwRootScopeItem()->restrictedToUserOwner());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    EXPECT_FALSE(dialog.isVisible());
}

// A merge that fails shows "Error" and keeps the dialog open, so that the
// host never takes a half-merged list for an accepted one.
TEST(IScopeDialogTest, FailingMergeKeepsTheDialogOpen)
{
    SchemaKit kit;
    auto list = std::make_shared<FwScopeV>();
    list->addScope(classScope(kit.asset, 'F'));
    IScopeDialog dialog(list);
    UIScopeWidget *w = dialog.p()->scopeWidget;
    w->setScopeType('F');
    dialog.show();
    // An unparsable select string stays in the copy (marked invalid); the
    // merge sets it on the source item, which refuses it.
    w->selectEdit()->setPlainText(QStringLiteral("title 'unclosed"));
    leave(w->selectEdit());
    ASSERT_FALSE(w->errorLabel()->text().isEmpty());
    dialog.p()->buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(kit.prompts.lines.size(), 1u);
    EXPECT_EQ(kit.prompts.lines[0].rfind("critical Error: ", 0), 0u) << kit.prompts.lines[0];

    // Mended, OK merges and closes.
    w->selectEdit()->setPlainText(QStringLiteral("title"));
    leave(w->selectEdit());
    dialog.p()->buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(list->fwScope(0)->fwRootScopeItem()->selectStr(), "title");
}
