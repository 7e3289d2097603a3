// The schema tree, its editors and the class code editor against the
// in-process server: every accepted change goes through the server's schema
// store, comes back with stored ids, and a restarted server loads it from
// the meta tables.
#include "dornhall/server/serverfixture.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uiclassedit.h"
#include "pallwick/schemaedit/uicodeedit.h"
#include "pallwick/schemaedit/uifieldedit.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "pallwick/kit/uiservercalls.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcrypto.h"
#include "cmhash.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

using serverfixture::ServerTest;

namespace {

// Answers every question with yes and keeps the texts.
class YesPrompts : public UIPromptHandler {
public:
    // The replaced handler is kept and installed again by the destructor, so a test leaves the
    // prompt handling as it found it.
    YesPrompts() { m_previous = setPromptHandler(this); }
    ~YesPrompts() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        lines.push_back(title.toStdString() + ": " + text.toStdString());
        return true;
    }
    std::vector<std::string> lines;

private:
    UIPromptHandler *m_previous = nullptr;
};

// Fills the next modal dialog of type D and presses OK (then Cancel, should
// it stay open).
template <typename D>
void onNextDialog(std::function<void(D *)> fill)
{
    // A zero timer fires once an event loop runs, which here is the loop of the modal dialog
    // opened next. So this has to be called before the action that opens the dialog, because that
    // action does not return until the dialog closes. fill is captured by value since this
    // function has long returned by the time the timer fires.
    QTimer::singleShot(0, [fill] {
        auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!d)
            return;
        fill(d);
        d->accept();
        // A dialog whose accept() was turned down is still visible. Rejecting it ends its event
        // loop, so the test goes on to its checks and does not hang.
        if (d->isVisible())
            d->reject();
    });
}

// Keeps the administrator session both in admin and in UIMain, where the tree and the editors find
// it. Tests arm onNextDialog(), trigger a tree action, compare the tree with a freshly built one,
// and call restart() to see what the database kept.
class SchemaTreeServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        signIn();
    }
    void TearDown() override
    {
        // UIMain is shared by the tests and would otherwise hold on to the session and context of
        // a server that is about to go. They are released before the base class takes the server
        // down. This also runs after a skipped SetUp(), where clearing empty pointers does
        // nothing.
        UIMain::instance()->setAdminSession(nullptr);
        UIMain::instance()->setServiceCtx(nullptr);
        admin.reset();
        ServerTest::TearDown();
    }
    // An administrator session on the server's shared context, published
    // through UIMain as the administration program holds it.
    void signIn()
    {
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(ctx);
        auto shared = main->getServiceCtx_i(&t, main->ownApplication(), "svc");
        admin = std::make_shared<FwSession>(shared, -1, "admin", "Secret-1", false);
        admin->setAutoCommitLocally(true);
        main->openSession_i(&t, admin);
        UIMain::instance()->setServiceCtx(shared);
        // saveSchemaEntries() takes no session argument and works with the one published here, so
        // publishing a different session changes in whose name the schema is stored.
        UIMain::instance()->setAdminSession(admin);
    }
    void restart()
    {
        // The published pointers and the test's own are dropped before the server is deleted, in
        // the same order as in TearDown(). Afterwards, classes, fields and packages fetched
        // earlier belong to the old server; tests carry ids or names across a restart and look the
        // objects up again.
        UIMain::instance()->setAdminSession(nullptr);
        UIMain::instance()->setServiceCtx(nullptr);
        admin.reset();
        const std::string ini = dir.path() + "vkb_server.ini";
        delete SvrMain::existingInstance();
        main = SvrMain::instance(ini, &callback);
        ctx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
        signIn();
    }
    FwPackage *root() const { return ctx->fwRootPackage(); }
    FwClass *classNamed(const std::string &name) const
    {
        // Gives null both when the name is unknown and when it belongs to something that is not an
        // FwClass, so callers assert before using it.
        return dynamic_cast<FwClass *>(root()->findClassByQualifiedName(name));
    }
    // Stores the classes Base and Sub (Sub derives from Base) below the root.
    void storeClasses()
    {
        FwSyncEntries entries;
        // The built-in class IClassObject has the fixed id -2, and the new classes hang below it.
        FwClass *top = dynamic_cast<FwClass *>(root()->findClassById(-2));
        auto *base = new FwClass(ctx, FwSchema::newId(), "Base", false, "// base", false, root(), true);
        auto *sub = new FwClass(ctx, FwSchema::newId(), "Sub", false, "", false, root(), true);
        // Each class stands in the list before the generalization that links it to its parent, and
        // Base before the link from Sub, so an entry refers to objects that are already listed.
        // Links are named parent first, as in "Base<-Sub".
        entries.add(new FwSyncEntry(nullptr, base, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGeneralization(ctx, FwSchema::newId(), "IClassObject<-Base", top,
                                                                  base, true),
                                    'N', 1));
        entries.add(new FwSyncEntry(nullptr, sub, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGeneralization(ctx, FwSchema::newId(), "Base<-Sub", base, sub,
                                                                  true),
                                    'N', 1));
        saveSchemaEntries(&entries);
    }
    // Lists the children of item, not item itself, one per line and depth first, with two spaces
    // of indent per level. A field caption under a class Base gives "Base" and below it "
    // caption", so two trees with equal names but different nesting give different texts. Just the
    // first column is compared.
    static std::string dump(const QTreeWidgetItem *item, int depth = 0)
    {
        std::string out;
        for (int i = 0; i < item->childCount(); ++i) {
            const QTreeWidgetItem *c = item->child(i);
            out += std::string(depth * 2, ' ') + c->text(0).toStdString() + "\n" + dump(c, depth + 1);
        }
        return out;
    }
    void expectSameAsReloaded(const UIPackageTree &tree)
    {
        // Built with the same constructor arguments as the trees under test; different ones could
        // show other items and fail the comparison for no reason. It reads the schema in memory,
        // so it proves that the tree was updated correctly in place, while restart() is what
        // proves the storing.
        UIPackageTree fresh(root(), 6143, false, false);
        EXPECT_EQ(dump(tree.invisibleRootItem()), dump(fresh.invisibleRootItem()));
    }
    UITreeWidgetItem *classItem(const UIPackageTree &tree, int id)
    {
        std::vector<UITreeWidgetItem *> items;
        // Finds the item by class id and not by its text. Should several items match, the first is
        // taken; without a match the result is null.
        tree.readItemsByScopePathEntry(items, FwScopePathEntry(id, IST_CLASS, 0, 0, -1, 1));
        return items.empty() ? nullptr : items.front();
    }

    std::shared_ptr<FwSession> admin;
    YesPrompts prompts;
};

} // namespace

TEST_P(SchemaTreeServerTest, EditsAreStoredWithIdsAndSurviveARestart)
{
    storeClasses();
    FwClass *base = classNamed("Base");
    ASSERT_NE(base, nullptr);
    ASSERT_GT(base->id(), 0);
    // Ids are kept as plain numbers because they stay valid across the restarts below, which the
    // class pointers do not.
    const int baseId = base->id();
    const int subId = classNamed("Sub")->id();
    {
        UIPackageTree tree(root(), 6143, false, false);
        // A package below the root.
        tree.setCurrentItem(tree.rootItem()->child(0));
        // Armed before the trigger, which blocks until the dialog is closed. The current item
        // decides where the new package goes; here that is the root package, where it is looked
        // for after the restart.
        onNextDialog<UIPackageEdit>([](UIPackageEdit *d) { d->nameEdit()->setText(QStringLiteral("Shop")); });
        tree.newPackageAction()->trigger();
        expectSameAsReloaded(tree);
        // A string field of size 40 on Base.
        tree.setCurrentItem(classItem(tree, baseId));
        onNextDialog<UIFieldEdit>([](UIFieldEdit *d) {
            d->nameEdit()->setText(QStringLiteral("caption"));
            // The type is chosen by the data of its entry, so the test does not depend on the
            // order or wording of the list.
            d->typeCombo()->setCurrentIndex(d->typeCombo()->findData(9));
            d->sizeEdit()->setText(QStringLiteral("40"));
        });
        tree.newFieldAction()->trigger();
        expectSameAsReloaded(tree);
    }
    // The message is evaluated when the check fails, and then there is at least one line, so
    // front() needs no guard.
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    auto *caption = dynamic_cast<FwField *>(classNamed("Base")->findFieldByName("caption", true));
    ASSERT_NE(caption, nullptr);
    EXPECT_GT(caption->id(), 0);

    {
        // The code editor stores on close.
        UICodeEdit editor(classNamed("Base"));
        editor.show();
        editor.setPlainText(QStringLiteral("// base, edited"));
        EXPECT_TRUE(editor.close());
    }
    EXPECT_EQ(classNamed("Base")->code(), "// base, edited");

    // From here on the values come out of the database, not from objects the editors left in
    // memory. The tree and the code editor above live in their own blocks so that they are gone
    // before the server is.
    restart();
    ASSERT_NE(classNamed("Base"), nullptr);
    EXPECT_EQ(classNamed("Base")->code(), "// base, edited");
    caption = dynamic_cast<FwField *>(classNamed("Base")->findFieldByName("caption", true));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->typeSize(), 40u);
    bool shop = false;
    for (FwPackage *p : root()->subPackages())
        shop = shop || p->name() == "Shop";
    EXPECT_TRUE(shop);

    {
        // Deleting Base re-parents Sub to IClassObject.
        UIPackageTree tree(root(), 6143, false, false);
        tree.setCurrentItem(classItem(tree, baseId));
        // Should the deletion ask for confirmation, the fixture's handler answers yes, so
        // trigger() finishes unattended.
        tree.deleteAction()->trigger();
        expectSameAsReloaded(tree);
    }
    EXPECT_EQ(root()->findClassById(baseId), nullptr);
    restart();
    EXPECT_EQ(root()->findClassById(baseId), nullptr);
    auto *sub = dynamic_cast<FwClass *>(root()->findClassById(subId));
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->parentTypeEx(), nullptr);
    EXPECT_EQ(sub->parentTypeEx()->id(), -2);
    // The link is renamed along with the change of parent: stored as "Base<-Sub", it now reads
    // "IClassObject<-Sub".
    EXPECT_EQ(sub->generalizationLink()->name(), "IClassObject<-Sub");
}

TEST_P(SchemaTreeServerTest, NewClassAndAssociationWithFieldsAreStoredAndLinked)
{
    storeClasses();
    const int baseId = classNamed("Base")->id();
    {
        UIPackageTree tree(root(), 6143, false, false);
        // The class Foo with a field, below the root package.
        tree.setCurrentItem(tree.rootItem()->child(0));
        onNextDialog<UIClassEdit>([](UIClassEdit *d) {
            d->classNameEdit()->setText(QStringLiteral("Foo"));
            // Armed from inside the class dialog and before newField(), which opens the field
            // dialog on top. The order is then: the field dialog is filled and accepted,
            // newField() returns, this function ends, and the outer onNextDialog() accepts the
            // class dialog with its field.
            onNextDialog<UIFieldEdit>([](UIFieldEdit *f) {
                f->nameEdit()->setText(QStringLiteral("label"));
                f->typeCombo()->setCurrentIndex(f->typeCombo()->findData(9));
            });
            d->newField();
        });
        tree.newClassAction()->trigger();
        expectSameAsReloaded(tree);
        // An association from Base to Foo with a field of its own.
        tree.setCurrentItem(classItem(tree, baseId));
        onNextDialog<UIAssociationEdit>([this](UIAssociationEdit *d) {
            // The editor counts the ends from 1 and the schema from 0, so end 2 here is
            // endTypeEx(1) in the check below. End 1 comes from the selected item, Base.
            d->setEndClass(2, classNamed("Foo"));
            d->oneButton(1)->setChecked(true);
            d->manyButton(2)->setChecked(true);
            onNextDialog<UIFieldEdit>([](UIFieldEdit *f) {
                f->nameEdit()->setText(QStringLiteral("rank"));
                f->typeCombo()->setCurrentIndex(f->typeCombo()->findData(2));
            });
            d->newField();
        });
        tree.newAssociationAction()->trigger();
        expectSameAsReloaded(tree);
    }
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    // Runs before and after the restart. It captures just this and fetches each object anew, so it
    // carries no pointer from the old server into the second run. A failing ASSERT leaves the
    // lambda, not the test, so the restart and second run still happen.
    auto check = [this] {
        FwClass *foo = classNamed("Foo");
        ASSERT_NE(foo, nullptr);
        EXPECT_GT(foo->id(), 0);
        ASSERT_NE(foo->parentTypeEx(), nullptr);
        EXPECT_EQ(foo->parentTypeEx()->id(), -2);
        // The test never creates this link; it comes with the new class, which is given
        // IClassObject as its parent.
        EXPECT_EQ(foo->generalizationLink()->name(), "IClassObject<-Foo");
        ASSERT_NE(foo->findFieldByName("label", true), nullptr);
        // No name was entered for the association. The one it is found by joins the names of its
        // two end classes.
        auto *a = dynamic_cast<FwAssociation *>(root()->findAssociationByQualifiedName("Base_Foo"));
        ASSERT_NE(a, nullptr);
        EXPECT_GT(a->id(), 0);
        EXPECT_EQ(a->endTypeEx(0), classNamed("Base"));
        EXPECT_EQ(a->endTypeEx(1), foo);
        ASSERT_EQ(a->fields().size(), 1u);
        EXPECT_EQ(a->fields().front()->name(), "rank");
        EXPECT_GT(a->fields().front()->id(), 0);
        ASSERT_NE(a->parentTypeEx(), nullptr);
        // Associations have a built-in parent of their own, with the id -3, where classes have -2.
        EXPECT_EQ(a->parentTypeEx()->id(), -3);
    };
    check();
    restart();
    check();
}

TEST_P(SchemaTreeServerTest, NonAdministratorSessionIsRefused)
{
    // The plain user bob with a password, signed in.
    {
        FwSyncEntries entries;
        const std::string salt = generatePasswordSalt();
        entries.add(new FwSyncEntry(nullptr, new FwUser(ctx, -30, "bob", sha256_base64("Bob-pw-1" + salt), salt, true),
                                    'N', 1));
        IServerTask t;
        // Storing a role needs an administrator, so bob is created in the name of admin and signs
        // in afterwards.
        UIServerCalls::bindTask(t, admin);
        UIServerCalls::instance().saveRoles(&t, admin, &entries);
    }
    IServerTask t;
    t.p()->setApplication(main->ownApplication());
    t.p()->setServiceCtx(ctx);
    auto bob = std::make_shared<FwSession>(admin->sharedServiceCtx(), -1, "bob", "Bob-pw-1", false);
    bob->setAutoCommitLocally(true);
    main->openSession_i(&t, bob);

    FwSyncEntries entries;
    entries.add(new FwSyncEntry(nullptr, new FwPackage(ctx, FwSchema::newId(), "Never", root(), true), 'N', 1));
    // Replaces the session that saveSchemaEntries() will use. It need not be put back, since
    // TearDown() clears it.
    UIMain::instance()->setAdminSession(bob);
    const IException e = vktest::thrown([&] { saveSchemaEntries(&entries); });
    EXPECT_EQ(e.type(), IEX_UNREADABLE) << e.formatAll();
    // The text is checked besides the type, so that a refusal for some other reason does not pass
    // for this one.
    EXPECT_NE(e.formatAll().find("Administrator session required"), std::string::npos) << e.formatAll();
    bool never = false;
    for (FwPackage *p : root()->subPackages())
        never = never || p->name() == "Never";
    // The server's live schema must be unchanged as well; a refused list leaves no package behind
    // in memory.
    EXPECT_FALSE(never);
}

// Runs the suite against SQLite, the one backend listed.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaTreeServerTest, testing::Values(DB_SQLITE), backendName);
