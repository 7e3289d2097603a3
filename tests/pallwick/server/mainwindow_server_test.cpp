// The administration program's main window in admin mode on a fresh
// in-process service holding one stored class "Base": the menus, the code
// editors opened by double clicks, the docks' menus following their
// visibility, code stored when admin mode is left, and the geometry kept
// across starts.
#include "adminprogramfixture.h"

#include "pallwick/schemaedit/uicodeedit.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/admin/uiuserchooser.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

using namespace adminprogram;

namespace {

// Every test begins on a database that SetUp creates through a first sign-in, where the
// administrator password is chosen, and fills with the class "Base". SetUp then releases
// everything, so start() signs in again with that same password and reads "Base" back as stored
// data. Dialogs that block are answered by a ModalScript, which has to exist before the call that
// opens them. The tests drive the window through its actions and emitted signals, and check the
// outcome in the window and in the service context held by UIMain.
class MainWindowTest : public AdminProgramTest {
protected:
    void SetUp() override
    {
        AdminProgramTest::SetUp();
        // First start: the password of the new database, then the class.
        ModalScript script({adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
        // The script above is already in place here, because the password dialog comes up modally
        // while accept() runs and nothing else would answer it.
        UISignIn dialog;
        dialog.setUserName(QStringLiteral("admin"));
        dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
        dialog.accept();
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without a session.
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.errorLabel()->text().toStdString();
        UIMain::instance()->setAdminSession(dialog.session());
        auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
        FwSyncEntries entries;
        // An entry pairs the old element with the new one. A creation has no old side, hence the
        // null pointer together with 'N'.
        entries.add(new FwSyncEntry(nullptr,
                                    new FwClass(ctx, FwSchema::newId(), "Base", false, "// base", false,
                                                ctx->fwRootPackage(), true),
                                    'N', 1));
        IServerTask task;
        UIServerCalls::bindTask(task, dialog.session());
        UIServerCalls::instance().saveSchema(&task, dialog.session(), &entries);
        // Drops the session used for the setup, so that the window made by start() has to go
        // through its own sign-in.
        UIMain::instance()->releaseAll();
    }

    // A window signed in as "admin" through its sign-in dialog.
    std::unique_ptr<UIMainWindow> start()
    {
        // Has to precede the window, whose constructor shows the sign-in dialog and does not
        // return until it is answered.
        ModalScript script({signInStep(nullptr, "Admin-Pw-1", "svc")});
        auto window = std::make_unique<UIMainWindow>();
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_FALSE(script.stuck());
        return window;
    }

    // Keeps the order of the actions. A separator has no text and comes out as an empty string,
    // like the "" between "Import" and "Exit" in the file menu.
    static std::vector<std::string> titles(const QList<QAction *> &actions)
    {
        std::vector<std::string> out;
        for (QAction *a : actions)
            out.push_back(a->text().toStdString());
        return out;
    }
    // Compares the complete text, so a mnemonic marker such as in "&File" would not match "File".
    // Gives null when no entry has the title.
    static QMenu *barMenu(QMainWindow *w, const QString &title)
    {
        for (QAction *a : w->menuBar()->actions()) {
            if (a->text() == title)
                return a->menu();
        }
        return nullptr;
    }
    // The first item below `item` whose element is named `name`.
    static UITreeWidgetItem *find(QTreeWidgetItem *item, const std::string &name)
    {
        // Depth first: a child is tested before its own subtree, and `item` itself is never
        // tested.
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem *child = item->child(i);
            // The type check is what permits the static_cast. Items of other types are not
            // compared, but their children are still searched.
            if (child->type() == UITreeWidgetItem::Type) {
                auto *u = static_cast<UITreeWidgetItem *>(child);
                if (u->fwSchema() && u->fwSchema()->name() == name)
                    return u;
            }
            if (UITreeWidgetItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    // Looks the class up afresh on each call, because releaseAll() and a new sign-in come between
    // uses and a kept pointer could belong to an earlier context. Null when the name is not found
    // or is no class.
    static FwClass *baseClass()
    {
        auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
        return dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Base"));
    }
};

} // namespace

TEST_F(MainWindowTest, AdminModeHasTheMenusAndDocks)
{
    std::unique_ptr<UIMainWindow> w = start();
    ASSERT_EQ(w->mode(), UIMainWindow::ModeAdmin);
    ASSERT_NE(UIMain::instance()->adminSession(), nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("VELKARIS Basic"));
    EXPECT_EQ(titles(w->menuBar()->actions()),
              (std::vector<std::string>{"File", "Mode", "View", "Schema", "Roles", "Tasks", "Help"}));
    EXPECT_EQ(titles(barMenu(w.get(), "File")->actions()),
              (std::vector<std::string>{"Generate Classes", "Export", "Import", "", "Exit"}));
    EXPECT_EQ(titles(barMenu(w.get(), "View")->actions()), (std::vector<std::string>{"Schema", "Roles", "Activities"}));
    EXPECT_EQ(titles(barMenu(w.get(), "Mode")->actions()), (std::vector<std::string>{"Admin Mode", "User Mode"}));
    EXPECT_EQ(titles(barMenu(w.get(), "Help")->actions()), (std::vector<std::string>{"Info"}));
    // Compares texts only: the menu has to list the tree's own actions in the same order.
    EXPECT_EQ(titles(barMenu(w.get(), "Schema")->actions()), titles(w->schemaTree()->userActions()));
    EXPECT_TRUE(w->adminModeAction()->isChecked());
    for (QAction *a : w->menuBar()->actions())
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    // Qt lists the other docks tabbed with the given one and leaves that one out, so this also
    // shows that the tasks dock is not among the tabs.
    EXPECT_EQ(w->tabifiedDockWidgets(w->schemaDock()), QList<QDockWidget *>{w->rolesDock()});
    EXPECT_EQ(w->dockWidgetArea(w->tasksDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w->codeArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(w->lastDir(), QDir::homePath());

    // Choosing admin mode again changes nothing.
    UIDockWidget *schema = w->schemaDock();
    w->adminModeAction()->trigger();
    // The same pointer shows that the docks were not built a second time; a second build of the
    // menus would show in the count below.
    EXPECT_EQ(w->schemaDock(), schema);
    EXPECT_EQ(w->menuBar()->actions().size(), 7);

    // The exit entry closes the window.
    w->show();
    // The window was shown first because one never shown is invisible anyway, and the check below
    // would pass without the action doing anything.
    w->exitAction()->trigger();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MainWindowTest, DoubleClicksOpenOneEditorPerStoredClass)
{
    std::unique_ptr<UIMainWindow> w = start();
    QTreeWidgetItem *root = w->schemaTree()->invisibleRootItem();
    struct Case {
        const char *name, *element;
        int clicks, editors;
    };
    // All cases share one window, so `editors` is the total open after the case: 0, 0, then 1
    // although "Base" is double clicked twice.
    const Case cases[] = {
        {"package", "Velkaris", 1, 0},
        {"built-in class", "IClassObject", 1, 0},
        {"stored class twice", "Base", 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem *item = find(root, c.element);
        // The search goes by the name of an item's element; when it finds none for the package,
        // the tree's root item stands for it.
        if (!item && std::string(c.element) == "Velkaris")
            item = w->schemaTree()->rootItem();
        ASSERT_NE(item, nullptr);
        for (int i = 0; i < c.clicks; ++i)
            emit w->schemaTree()->itemDoubleClicked(item, 0);
        EXPECT_EQ(int(w->codeArea()->subWindowList().size()), c.editors);
        // Runs only once an editor is open, and checks that it edits the very object the service
        // context holds, not a copy.
        for (QMdiSubWindow *sub : w->codeArea()->subWindowList())
            EXPECT_EQ(qobject_cast<UICodeEdit *>(sub->widget())->clazz(), baseClass());
    }
}

TEST_F(MainWindowTest, DockMenusFollowTheDocks)
{
    std::unique_ptr<UIMainWindow> w = start();
    w->show();
    // Two entries are called "Roles": the one at index 1 of the view menu switches the dock, the
    // one at index 4 of the menu bar holds the role actions. The asserts below guard these
    // positions.
    QAction *view = barMenu(w.get(), "View")->actions().at(1);
    QAction *rolesMenu = w->menuBar()->actions().at(4);
    ASSERT_EQ(view->text(), QStringLiteral("Roles"));
    ASSERT_EQ(rolesMenu->text(), QStringLiteral("Roles"));
    w->rolesDock()->close();
    EXPECT_FALSE(view->isChecked());
    EXPECT_FALSE(rolesMenu->menu()->isEnabled());
    // The entry was unchecked by closing the dock, so triggering it checks it again and has to
    // bring back both dock and menu.
    view->trigger();
    EXPECT_TRUE(view->isChecked());
    EXPECT_TRUE(w->rolesDock()->isVisible());
    EXPECT_TRUE(rolesMenu->menu()->isEnabled());
    w->close();
}

TEST_F(MainWindowTest, LeavingAdminModeStoresEditedCode)
{
    struct Case {
        const char *name;
        bool userMode; // else the window is closed
    };
    const Case cases[] = {{"user mode", true}, {"close", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIMainWindow> w = start();
        w->show();
        emit w->schemaTree()->itemDoubleClicked(find(w->schemaTree()->invisibleRootItem(), "Base"), 0);
        ASSERT_EQ(w->codeArea()->subWindowList().size(), 1);
        auto *editor = qobject_cast<UICodeEdit *>(w->codeArea()->subWindowList().front()->widget());
        // The text differs per case, "// edited before user mode" and then "// edited before
        // close", so the second case cannot pass on what the first one stored.
        const std::string code = std::string("// edited before ") + c.name;
        editor->setPlainText(QString::fromStdString(code));
        if (c.userMode) {
            // User mode asks for the user to work as first.
            ModalScript chooser({[](QWidget *modal) {
                auto *dialog = qobject_cast<UIUserCb *>(modal);
                if (!dialog)
                    return false;
                dialog->userCombo()->setCurrentIndex(dialog->userCombo()->findText(QStringLiteral("admin")));
                dialog->accept();
                return true;
            }});
            w->userModeAction()->trigger();
            EXPECT_FALSE(chooser.stuck());
            EXPECT_EQ(w->mode(), UIMainWindow::ModeUser);
            EXPECT_EQ(w->schemaDock(), nullptr);
        } else {
            w->close();
        }
        // Storing has to happen without a question. The streamed front() is evaluated only when
        // the check fails, thus never on an empty list.
        EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
        // Read from the service context rather than the editor, and before releaseAll() below
        // gives that context up.
        EXPECT_EQ(baseClass()->code(), code);
        // The window goes before the release, and the next case signs in anew.
        w.reset();
        UIMain::instance()->releaseAll();
    }
}

TEST_F(MainWindowTest, GeometryIsRestoredOnTheNextStart)
{
    QRect kept;
    {
        std::unique_ptr<UIMainWindow> w = start();
        w->show();
        w->setGeometry(40, 50, 640, 480);
        // Read back instead of assumed, as the window may not accept exactly 640 by 480.
        kept = w->geometry();
        w->close();
    }
    UIMain::instance()->releaseAll();
    std::unique_ptr<UIMainWindow> w = start();
    // Only the size is compared; the position is left out, since the window system may place the
    // window elsewhere.
    EXPECT_EQ(w->geometry().size(), kept.size());
}
