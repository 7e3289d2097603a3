// The administration program's user mode on a fresh in-process service:
// the fixture of the offscreen tests and of the X server run.
//
//   Signage::Media   title, code (text), count (int)     <- IClassObject
//   media: ("Intro", "007", 5), ("Outro", "12", 7)
//
// Users: admin; "editor", whose permission scope lets it change title and
// count of every media and only read code, with the data views "all media"
// (title, code, count) and "nothing" (a filter no media passes); "nobody"
// without scopes (a fixture may give the editor a third view). Workbooks the
// spreadsheet wrappers write are collected.
#pragma once

#include "adminprogramfixture.h"

#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/admin/uiuserchooser.h"
#include "pallwick/admin/uiusermode.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/view/fwnodeview.h"

#include "cmcrypto.h"
#include "cmhash.h"
#include "msexcel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace usermode {

using namespace adminprogram;

// Sets up a small service for each test and offers helpers that drive the program's windows
// against it. SetUp signs in through the real dialog, then stores the schema, users, media and
// data views; later steps rely on the Media class and on the editor being there. It then drops the
// admin session and releases what UIMain holds, so a test begins with start() or startAs(), which
// answer the modal dialogs by script. storedMedia() reads the objects back in a separate session,
// so a test can compare a window's content with what was really saved.
inline const char *const ADMIN_PW = "Admin-Pw-1";

// SetUp stores the data views before a test body runs, so a value given to thirdViewFilter in the
// body comes too late; a derived fixture has to set it before calling this SetUp.
class UserModeTest : public AdminProgramTest {
protected:
    void SetUp() override
    {
        AdminProgramTest::SetUp();
        // The opener captures this fixture, so TearDown has to put the previous one back before
        // the object goes away.
        m_previousOpener = MSExcel::setOpener([this](const std::string &path) { workbooks.push_back(path); });
        // The script must exist before accept() below, which asks for the new administrator
        // password in a modal dialog and would otherwise wait for input.
        ModalScript script({adminPasswordStep(ADMIN_PW, ADMIN_PW)});
        UISignIn dialog;
        dialog.setUserName(QStringLiteral("admin"));
        dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.errorLabel()->text().toStdString();
        UIMain::instance()->setAdminSession(dialog.session());
        admin = dialog.session();
        // A failed ASSERT_ in a helper returns from that helper only; the wrapper makes SetUp stop
        // as well, so no later step works on a half-filled service.
        ASSERT_NO_FATAL_FAILURE(storeSchema());
        ASSERT_NO_FATAL_FAILURE(storeUsers());
        ASSERT_NO_FATAL_FAILURE(storeMedia());
        ASSERT_NO_FATAL_FAILURE(storeDataViews());
        // From here on admin is null. storeSchema(), storeUsers() and storeMedia() pass it to the
        // server, so they belong in SetUp before this line.
        admin.reset();
        UIMain::instance()->releaseAll();
    }
    void TearDown() override
    {
        // The base class closes down while the collecting opener is still set, so a workbook
        // reported during that time is also removed below.
        AdminProgramTest::TearDown();
        MSExcel::setOpener(m_previousOpener);
        for (const std::string &path : workbooks)
            std::remove(path.c_str());
    }

    // The pointer owns nothing: it is good only as long as the context is held elsewhere, so call
    // this again rather than keep the result.
    static FwServiceCtx *ctx() { return dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get()); }
    // Looks the class up by name in the current context on each call, so UIMain must hold a
    // service context.
    static FwClass *mediaClass()
    {
        return dynamic_cast<FwClass *>(ctx()->fwRootPackage()->findClassByQualifiedName("Signage::Media"));
    }
    static int64_t fieldId(const std::string &name)
    {
        for (FwField *f : mediaClass()->fields())
            if (f->name() == name)
                return f->typeId();
        // ADD_FAILURE marks the test as failed and goes on; an ASSERT_ returns without a value and
        // would not compile in a function returning a number.
        ADD_FAILURE() << "no field " << name;
        return 0;
    }
    // Each new element has its own negative id, -11 to -16, and takes the object above it as a
    // constructor argument. So the package is created first, then the class, then its
    // generalization and fields; all six are saved in one call.
    void storeSchema()
    {
        FwPackage *root = ctx()->fwRootPackage();
        // This is the base class that the generalization below makes the parent of Media.
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        FwSyncEntries entries;
        auto *package = new FwPackage(ctx(), -11, "Signage", root, true);
        auto *media = new FwClass(ctx(), -12, "Media", false, "", false, package, true);
        entries.add(new FwSyncEntry(nullptr, package, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, media, 'N', 1));
        entries.add(new FwSyncEntry(
            nullptr, new FwGeneralization(ctx(), -13, "IClassObject<-Media", classObject, media, true), 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx(), -14, "title", IV_STRING, 255, false, media, true),
                                    'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx(), -15, "code", IV_STRING, 255, false, media, true),
                                    'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx(), -16, "count", IV_INT, 4, false, media, true), 'N',
                                    1));
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveSchema(&task, admin, &entries);
        // The save is judged by its effect: the class must now be found by name and have its three
        // fields.
        ASSERT_NE(mediaClass(), nullptr);
        ASSERT_EQ(mediaClass()->fields().size(), 3u);
    }

    void storeUsers()
    {
        const std::string salt = generatePasswordSalt();
        // The stored hash covers the password followed by the salt, here "Editor-1" and then the
        // salt. The order matters, since sign-in has to arrive at the same value. Both users share
        // one salt.
        auto *editor = new FwUser(ctx(), -31, "editor", sha256_base64(std::string("Editor-1") + salt), salt, true);
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(UIMain::instance()->serviceCtx(),
                                                                      "Signage::Media"));
        scope->setName("editor's media");
        scope->setScopeType('P');
        const auto readWrite = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);
        FwScopeItem *item = scope->fwRootScopeItem().get();
        // These rights concern whole objects: the editor may create and delete media even though
        // one field is read-only.
        item->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
        item->fwRootScopeItemAttr()->setFieldPerm("*", readWrite);
        // The entry for code narrows the wildcard set just before it, which leaves title and count
        // writable.
        item->fwRootScopeItemAttr()->setFieldPerm("code", IFP_READ);
        // The scope gets no sync entry of its own; it reaches the server as part of the editor.
        editor->fwPermScopes()->addScope(scope);
        auto *nobody = new FwUser(ctx(), -32, "nobody", sha256_base64(std::string("Nobody-1") + salt), salt, true);
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, editor, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, nobody, 'N', 1));
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveRoles(&task, admin, &entries);
        ASSERT_NE(ctx()->fwRoleContext()->findUserByName("editor"), nullptr);
    }

    void storeMedia()
    {
        auto all = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), mediaClass());
        // The code is text, so "007" keeps its zeros; storedMedia() gives this row as
        // "Intro:007:5".
        struct Row {
            const char *title, *code;
            int count;
        };
        for (const Row &r : {Row{"Intro", "007", 5}, Row{"Outro", "12", 7}}) {
            auto object = FwClassObject::Create(UIMain::instance()->serviceCtx(), mediaClass());
            object->setValueByTypeId(fieldId("title"), IVariantEx(std::string(r.title)));
            object->setValueByTypeId(fieldId("code"), IVariantEx(std::string(r.code)));
            object->setValueByTypeId(fieldId("count"), IVariantEx(r.count));
            all->Add(object);
        }
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        task.saveNodeAndCommit(admin, std::make_shared<IClassObjectV>(all));
        // The wrapper passed to the save refers to the same collection, so the new ids can be read
        // through it. Both objects are saved in one call, and the first stands for both.
        ASSERT_GT(all->at(0)->id(), 0);
    }

    /// A data view of Media named `name`.
    static std::shared_ptr<FwScope> dataView(const std::string &name, const std::string &filter,
                                             const std::string &select)
    {
        // The filter is appended to the class name: [title == "none"] gives Signage::Media[title
        // == "none"], which neither stored title meets. An empty filter leaves the bare class name
        // and so every media.
        auto scope = std::static_pointer_cast<FwScope>(
            IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Media" + filter));
        scope->setName(name);
        // The view offers every field for change; the server decides.
        FwScopeItem *item = scope->fwRootScopeItem().get();
        item->setSelectStr(select);
        item->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
        item->fwRootScopeItemAttr()->setFieldPerm("*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
        return scope;
    }

    /// A session of `user`, signed in with its password.
    std::shared_ptr<FwSession> userSession(const std::string &user, const std::string &password)
    {
        auto s = std::make_shared<FwSession>(UIMain::instance()->serviceCtx(), -1, user, password, false);
        IServerTask task;
        // The session is separate from the one UIMain holds, and the caller has to close it.
        task.openSession(s, /*autoCommit=*/true);
        return s;
    }

    void storeDataViews()
    {
        // The views are saved in the editor's own session, so that they become the editor's;
        // storeUsers() must have run with this password.
        std::shared_ptr<FwSession> editor = userSession("editor", "Editor-1");
        auto views = std::make_shared<FwScopeV>();
        views->addScope(dataView("all media", "", "title, code, count"));
        views->addScope(dataView("nothing", "[title == \"none\"]", "title, code"));
        // The third view is added last, so the first two keep their places in the list.
        if (!thirdViewFilter.empty())
            views->addScope(dataView("third", thirdViewFilter, "title, code, count"));
        IServerTask task;
        UIServerCalls::bindTask(task, editor);
        task.saveScopes(editor, views);
        task.closeSession(editor);
    }

    /// The title, code and count of every stored media as `user` reads
    /// them in a session of its own, sorted.
    std::vector<std::string> storedMedia()
    {
        // Reads as admin, whichever user the window under test has, so the editor's limits do not
        // shape the result.
        std::shared_ptr<FwSession> s = userSession("admin", ADMIN_PW);
        auto all = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), mediaClass());
        IServerTask task;
        UIServerCalls::bindTask(task, s);
        task.readNode(s, std::make_shared<IClassObjectV>(all),
                      IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Media"));
        std::vector<std::string> rows;
        for (uint64_t i = 0; i < all->size(); ++i) {
            const auto &m = all->at(i);
            rows.push_back(m->valueByTypeId(fieldId("title")).toString() + ":" +
                           m->valueByTypeId(fieldId("code")).toString() + ":" +
                           m->valueByTypeId(fieldId("count")).toString());
        }
        task.closeSession(s);
        // Sorting makes the result independent of the order in which the server returns the
        // objects. Unchanged data gives "Intro:007:5", "Outro:12:7".
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /// A window signed in as "admin".
    std::unique_ptr<UIMainWindow> start()
    {
        // The window's constructor runs the sign-in dialog, so the script has to be in place
        // first.
        ModalScript script({signInStep(nullptr, ADMIN_PW, "svc")});
        auto window = std::make_unique<UIMainWindow>();
        EXPECT_FALSE(script.stuck());
        return window;
    }

    /// Chooses `user` in the user chooser (null: cancels it).
    static ModalScript::Step chooseUser(const char *user)
    {
        // Copies the pointer, not the text, so the name must outlive the script, as a literal
        // does.
        return [=](QWidget *w) {
            auto *chooser = qobject_cast<UIUserCb *>(w);
            // Returning false tells the script that this widget is not the one the step is meant
            // for.
            if (!chooser)
                return false;
            if (!user) {
                chooser->reject();
                return true;
            }
            // findText() returns -1 for an unlisted name, which leaves the combo box without a
            // selection.
            chooser->userCombo()->setCurrentIndex(chooser->userCombo()->findText(QString::fromUtf8(user)));
            chooser->buttonBox()->button(QDialogButtonBox::Ok)->click();
            return true;
        };
    }

    /// A window in user mode as `user`.
    std::unique_ptr<UIMainWindow> startAs(const char *user)
    {
        std::unique_ptr<UIMainWindow> w = start();
        ModalScript script({chooseUser(user)});
        w->userModeAction()->trigger();
        EXPECT_FALSE(script.stuck());
        // Expects the user to get in, so a test of a cancelled or refused choice uses start() and
        // chooseUser() itself. On failure the last recorded prompt is shown.
        EXPECT_EQ(w->mode(), UIMainWindow::ModeUser) << (prompts.lines.empty() ? "" : prompts.lines.back());
        return w;
    }

    /// The tree's row of the `index`th scope's collection, and of its
    /// `object`th object when `object` is not negative.
    static std::shared_ptr<INodeView> treeRow(UIUserMode *um, size_t index, int object = -1)
    {
        // For example, treeRow(um, 0, 1) is the second object of the first scope, and treeRow(um,
        // 0) that scope's collection.
        std::shared_ptr<INodeView> view = um->rootNodeView()->subNodeView(index);
        if (object >= 0)
            view = view->subNodeView(size_t(object));
        return view;
    }
    static void select(UIUserMode *um, const std::shared_ptr<INodeView> &view)
    {
        // ClearAndSelect drops any earlier selection, so the given view is the only one selected.
        um->objectTree()->selectNodeView(view, QItemSelectionModel::ClearAndSelect);
    }
    static std::shared_ptr<INodeView> tableRoot(UIUserMode *um)
    {
        return um->nodeViewTable()->nodeViewModel()->rootNodeView();
    }
    static std::shared_ptr<INodeView> listRoot(UIUserMode *um)
    {
        return um->nodeViewList()->nodeViewModel()->rootNodeView();
    }
    /// The object `view` shows, as its title.
    static std::string titleOf(const std::shared_ptr<INodeView> &view)
    {
        // A null view, a view without a node and a node that is no single object all give "-", so
        // tests can compare without checking for null.
        auto object = std::dynamic_pointer_cast<FwClassObject>(view ? view->node() : nullptr);
        return object ? object->valueByTypeId(fieldId("title")).toString() : std::string("-");
    }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const std::string &line : prompts.lines)
            if (line.rfind("Error: ", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::shared_ptr<ISession> admin;
    std::vector<std::string> workbooks;
    /// When set before SetUp, the filter of a third data view "third" of
    /// the editor.
    std::string thirdViewFilter;

private:
    MSExcel::Opener m_previousOpener;
};

} // namespace usermode
