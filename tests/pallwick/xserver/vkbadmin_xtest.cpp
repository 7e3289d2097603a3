// On a real X server: the administration program signs in to a new
// in-process service (the first administrator password given in its
// dialog) and shows its main window in admin mode. The screen grab of the
// window is kept beside the test as vkbadmin_xtest.png; the package icon of
// the "Schema" dock is found in the dock's part, while the empty code area
// in the middle is one colour.
#include "../server/adminprogramfixture.h"
#include "xperson.h"

#include "pallwick/admin/uiexchangefile.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/admin/uisyncentriesdialog.h"
#include "pallwick/admin/uitasktree.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "pallwick/roleedit/uiuserbrowse.h"
#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uiclassedit.h"
#include "pallwick/schemaedit/uifieldedit.h"
#include "pallwick/schemaedit/uigeneralizationedit.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/uifieldpermtable.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "tessary/codegen/fwexportcpp.h"
#include "tessary/codegen/fwexportjava.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmcrypto.h"
#include "cmfile.h"
#include "cmhash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

using namespace adminprogram;
using namespace xperson;

namespace {

const QRgb kPackageColour = qRgb(214, 140, 40);

// Whether a 3x3 block of `colour` lies within `area` of `image`.
bool hasBlock(const QImage &image, const QRect &area, QRgb colour)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        for (int x = r.left() + 1; x < r.right(); ++x) {
            bool block = true;
            for (int dy = -1; dy <= 1 && block; ++dy) {
                for (int dx = -1; dx <= 1 && block; ++dx)
                    block = (image.pixel(x + dx, y + dy) & 0xffffff) == (colour & 0xffffff);
            }
            if (block)
                return true;
        }
    }
    return false;
}

std::set<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    std::set<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    }
    return colours;
}

/// Keeps the grab of `w`, painted anew, as `name` beside the test, and
/// checks that it is not one colour.
void keepShot(QWidget *w, const char *name)
{
    w->repaint();
    QTest::qWait(50);
    const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
    EXPECT_TRUE(shot.save(QDir::current().filePath(QString::fromLatin1(name)))) << name;
    EXPECT_GT(coloursIn(shot, shot.rect()).size(), 1u) << name;
}

/// Waits (bounded) until the X server has mapped `w`.
bool exposed(QWidget *w)
{
    // A busy machine takes seconds to map a window.
    return QTest::qWaitForWindowExposed(w, 10000);
}

/// Clicks the menu `title` in `window`'s menu bar, then `entry` in the menu
/// that opens, as a person does with the mouse. Dialogs the entry opens are
/// answered by a ModalScript of the caller.
void chooseFromMenuBar(QMainWindow &window, const QString &title, const QString &entry)
{
    QMenuBar *bar = window.menuBar();
    QMenu *menu = nullptr;
    for (QAction *a : bar->actions()) {
        if (a->text() == title && a->menu())
            menu = a->menu();
    }
    ASSERT_NE(menu, nullptr) << title.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QAction *item = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->text() == entry)
            item = a;
    }
    ASSERT_NE(item, nullptr) << entry.toStdString();
    ASSERT_TRUE(item->isEnabled()) << entry.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

/// Clicks the title `title` in `window`'s menu bar; its menu pops up.
void clickMenuTitle(QMainWindow &window, const QString &title)
{
    QMenuBar *bar = window.menuBar();
    for (QAction *a : bar->actions()) {
        if (a->text() == title && a->menu()) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
            return;
        }
    }
    ADD_FAILURE() << "no menu " << title.toStdString();
}

/// The first item of `tree` whose text is `text`, searched in all levels.
QTreeWidgetItem *itemNamed(QTreeWidget *tree, const char *text)
{
    const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

/// Makes `window` the main window on the X server, signed in to the new
/// service "svc" as its first administrator and shown in admin mode at
/// 1000 x 800.
void showSignedInWindow(std::unique_ptr<UIMainWindow> &window)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ModalScript signIn({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
    window = std::make_unique<UIMainWindow>();
    ASSERT_EQ(window->mode(), UIMainWindow::ModeAdmin);
    window->resize(1000, 800);
    window->show();
    ASSERT_TRUE(exposed(window.get()));
}

/// Stores the role change `entry` as the signed-in administrator, before or
/// between what the person does.
void saveRoleEntry(FwSyncEntry *entry)
{
    FwSyncEntries entries;
    entries.add(entry);
    IServerTask task;
    UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
    UIServerCalls::instance().saveRoles(&task, UIMain::instance()->adminSession(), &entries);
}

/// What storeGallery stores besides the package Gallery with the class
/// Folder and its name.
enum class GalleryParts { FolderOnly, WithMedia, WithMediaAndLink };

/// Stores the package Gallery with the class Folder and its name, as the
/// signed-in administrator; with `parts`, also the class Media and the
/// association Folder_Media (roles "Folder" and "Media", N at both ends).
void storeGallery(GalleryParts parts = GalleryParts::FolderOnly)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    const std::shared_ptr<ISession> admin = UIMain::instance()->adminSession();
    FwPackage *root = ctx->fwRootPackage();
    FwSyncEntries entries;
    auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
    auto *package = new FwPackage(ctx, -11, "Gallery", root, true);
    add(package);
    auto *folder = new FwClass(ctx, -12, "Folder", false, "", false, package, true);
    add(folder);
    add(new FwGeneralization(ctx, -13, "IClassObject<-Folder", root->findClassById(-2), folder, true));
    add(new FwField(ctx, -14, "name", IV_STRING, 255, false, folder, true));
    if (parts != GalleryParts::FolderOnly) {
        auto *media = new FwClass(ctx, -31, "Media", false, "", false, package, true);
        add(media);
        add(new FwGeneralization(ctx, -32, "IClassObject<-Media", root->findClassById(-2), media, true));
        if (parts == GalleryParts::WithMediaAndLink) {
            const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
            auto *link = new FwAssociation(ctx, -33, "Folder_Media", false, folder, "Folder", many, false, media,
                                           "Media", many, false, false, true);
            add(link);
            add(new FwGeneralization(ctx, -34, "IAssocObject<-Folder_Media", root->findClassById(-3), link, true));
        }
    }
    IServerTask task;
    UIServerCalls::bindTask(task, admin);
    UIServerCalls::instance().saveSchema(&task, admin, &entries);
}

/// A step for the shown dialog of class D: clicks the button `button` gives
/// for it once the step has returned, so that the dialog that click opens is
/// answered by the next step.
template <class D>
ModalScript::Step clickOnceReturned(std::function<QWidget *(D *)> button)
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<D *>(w);
        if (!dialog || !dialog->isVisible())
            return false;
        QWidget *target = button(dialog);
        EXPECT_NE(target, nullptr) << "no button to click in " << D::staticMetaObject.className();
        if (target)
            QTimer::singleShot(0, target, [target] { clickThroughWindow(target); });
        return true;
    };
}

/// The first row of `tree` that shows the class `name`.
QTreeWidgetItem *classRow(QTreeWidget *tree, const char *name)
{
    for (QTreeWidgetItem *i : tree->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive))
        if (auto *row = dynamic_cast<UITreeWidgetItem *>(i); row && row->fwType() == IST_CLASS)
            return i;
    return nullptr;
}

/// A step for the class chooser: the row of the class `name` clicked, OK.
ModalScript::Step chooseClassStep(const char *name)
{
    return [name](QWidget *w) {
        auto *chooser = qobject_cast<UIPackageBrowse *>(w);
        if (!chooser || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser, 10000))
            return false;
        UIPackageTree *classes = chooser->tree();
        classes->expandAll();
        QTreeWidgetItem *row = classRow(classes, name);
        EXPECT_NE(row, nullptr) << "no " << name << " in the class chooser";
        if (row) {
            classes->scrollToItem(row);
            clickThroughWindow(classes->viewport(), classes->visualItemRect(row).center());
        }
        clickThroughWindow(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    };
}

/// Makes the group `name` as a person does: Roles > "new Group...", the name
/// typed, OK. Returns the group's row in the window's group tree.
QTreeWidgetItem *groupMadeFromTheRolesMenu(UIMainWindow &window, const char *name)
{
    window.rolesDock()->raise();
    ModalScript newGroup({[name](QWidget *w) {
        auto *edit = qobject_cast<UIGroupEdit *>(w);
        if (!edit || !edit->isVisible())
            return false;
        QTest::keyClicks(edit->nameEdit(), QString::fromLatin1(name));
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    chooseFromMenuBar(window, QStringLiteral("Roles"), QStringLiteral("new Group..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return newGroup.done() == 1 && !QApplication::activeModalWidget(); }));
    return itemNamed(window.groupTree(), name);
}

/// A step for the group editor: clicks "New..." in its tool bar once the
/// step has returned, which opens the scope dialog.
ModalScript::Step newScopeInTheGroupEditor()
{
    return clickOnceReturned<UIGroupEdit>([](UIGroupEdit *edit) {
        QWidget *button = nullptr;
        for (QToolBar *bar : edit->findChildren<QToolBar *>())
            if (QWidget *shownButton = bar->widgetForAction(edit->scopeTable()->newScopeAction()))
                button = shownButton;
        return button;
    });
}

/// A step for the group editor once it lists one scope: OK.
ModalScript::Step okInTheGroupEditorWithOneScope()
{
    return [](QWidget *w) {
        auto *edit = qobject_cast<UIGroupEdit *>(w);
        if (!edit || !edit->isVisible() || edit->scopeTable()->rowCount() != 1)
            return false;
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    };
}

/// Clicks the row of the class `name` in the scope dialog's class tree and
/// checks it with the space bar.
void checkClassWithTheSpaceBar(UIPackageTree *tree, const char *name)
{
    tree->expandAll();
    QTreeWidgetItem *row = classRow(tree, name);
    ASSERT_NE(row, nullptr) << "no " << name << " in the scope dialog";
    tree->scrollToItem(row);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(row).center());
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
}

/// Writes the configuration of "svc" into `dir` with a task directory that
/// lists the library "nightly", and returns its path. The library is an
/// empty file: tasks that name it stay inactive, so nothing loads it.
std::string configWithTaskLibrary(const vktest::TempDir &dir)
{
    const std::string libraries = dir.path() + "extlibs/";
    std::filesystem::create_directories(libraries);
    dir.write("extlibs/libnightly.so", "");
    return dir.write("vkb_server.ini", "DATAROOT = " + dir.path() + "data\nEXTLIBDIR = " + libraries +
                                          "\n[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n");
}

/// Whether `password` gives the digest `user` holds with its salt.
bool holdsPassword(const FwUser *user, const std::string &password)
{
    return user && !user->password().empty() && user->password() == sha256_base64(password + user->passwordSalt());
}

/// The user `name` as the service's role context holds it.
FwUser *storedUser(const std::string &name)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    auto *roles = ctx ? dynamic_cast<FwRoleContext *>(ctx->roleContext()) : nullptr;
    return roles ? roles->findUserByName(name) : nullptr;
}

} // namespace

TEST_F(AdminProgramTest, SignsInToANewServiceAndShowsAdminMode)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ModalScript script({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
    UIMainWindow window;
    EXPECT_FALSE(script.stuck());
    ASSERT_EQ(window.mode(), UIMainWindow::ModeAdmin);
    window.resize(900, 600);
    window.show();
    window.schemaTree()->expandAll();
    ASSERT_TRUE(exposed(&window));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("vkbadmin_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.size() / ratio, window.size());
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);
    const auto inWindow = [&](QWidget *w) {
        return QRect(w->mapTo(&window, QPoint(0, 0)) * ratio, w->size() * ratio);
    };
    ASSERT_TRUE(window.schemaDock()->isVisible());
    EXPECT_TRUE(hasBlock(image, inWindow(window.schemaTree()->viewport()), kPackageColour));
    EXPECT_FALSE(hasBlock(image, inWindow(window.codeArea()->viewport()), kPackageColour));
    EXPECT_EQ(coloursIn(image, inWindow(window.codeArea()->viewport()).adjusted(2, 2, -2, -2)).size(), 1u);
    window.close();
}

// The first start has no stored geometry: the window places itself within
// the screen's available area instead of leaving the place to the window
// manager (which may put a window of two thirds of the screen partly off
// it), and shows there.
TEST_F(AdminProgramTest, FirstStartFitsTheAvailableScreen)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ASSERT_TRUE(setting(QStringLiteral("geometry")).isEmpty());
    ModalScript script({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
    UIMainWindow window;
    ASSERT_EQ(window.mode(), UIMainWindow::ModeAdmin);
    const QRect available = window.screen()->availableGeometry();
    EXPECT_TRUE(window.testAttribute(Qt::WA_Moved));
    EXPECT_TRUE(window.testAttribute(Qt::WA_Resized));
    EXPECT_TRUE(available.contains(window.geometry()));
    window.show();
    ASSERT_TRUE(exposed(&window));
    const QRect frame = window.frameGeometry();
    SCOPED_TRACE("window " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
                 std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " screen " +
                 std::to_string(available.width()) + "x" + std::to_string(available.height()));
    EXPECT_TRUE(available.contains(frame));
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_TRUE(shot.save(QDir::current().filePath(QStringLiteral("vkbadmin_firststart_xtest.png"))));
    EXPECT_GT(coloursIn(shot, shot.rect()).size(), 1u);
    EXPECT_TRUE(window.schemaTree()->isVisible());
    window.close();
}

// A person makes the group "Editors" through Roles > "new Group...", leaves
// it highlighted as the tree shows it and attaches bob through Roles >
// "attach User...": the membership is stored for "Editors".
TEST_F(AdminProgramTest, AttachUserFromTheRolesMenuActsOnTheNewGroup)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    // bob, stored before the person starts.
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    saveRoleEntry(new FwSyncEntry(nullptr, new FwUser(ctx, -31, "bob", "", "", true), 'N', 1));
    QTreeWidgetItem *editors = groupMadeFromTheRolesMenu(window, "Editors");
    IGroupTree *groups = window.groupTree();
    ASSERT_NE(editors, nullptr);
    ASSERT_TRUE(editors->isSelected());

    bool browsed = false;
    ModalScript attach({[&](QWidget *w) {
        auto *browse = qobject_cast<UIUserBrowse *>(w);
        if (!browse)
            return false;
        browsed = true;
        QTreeWidgetItem *bob = itemNamed(browse->tree(), "bob");
        if (bob) {
            QTreeWidget *tree = bob->treeWidget();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(bob).center());
        }
        QTest::mouseClick(browse->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (browse->isVisible())
            browse->reject();
        return true;
    }});
    chooseFromMenuBar(window, QStringLiteral("Roles"), QStringLiteral("attach User..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return attach.done() == 1; }, 2000));
    EXPECT_TRUE(browsed) << "attach User... opened no chooser";

    // The membership as the server's role context holds it.
    auto *roles = dynamic_cast<FwRoleContext *>(ctx->roleContext());
    std::vector<std::string> groupsOfBob;
    for (int i = 0; i < roles->userCount(); ++i) {
        auto *user = dynamic_cast<FwUser *>(roles->user(i));
        if (user && user->name() == "bob") {
            for (FwGroupUser *link : user->ownerGroupUsers())
                groupsOfBob.push_back(link->ownerGroup()->name());
        }
    }
    EXPECT_EQ(groupsOfBob, std::vector<std::string>{"Editors"});
    // The tree shows the membership below the group.
    QTreeWidgetItem *member = itemNamed(groups, "bob");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->parent(), itemNamed(groups, "Editors"));
    groups->expandAll();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_TRUE(shot.save(QDir::current().filePath(QStringLiteral("vkbadmin_attachuser_xtest.png"))));
    EXPECT_TRUE(window.groupTree()->isVisible());
    window.close();
}

// Another program holds the service's data directory (a running client or
// vkbserver on the same configuration): the sign-in's red text names the
// whole directory and what to do, wrapped within the dialog, not cut.
TEST_F(AdminProgramTest, ADataDirectoryHeldByAnotherProgramIsNamedWholeWithWhatToDo)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    const std::string held = dir.path() + "data/svc/";
    std::filesystem::create_directories(held);
    CmDirLock other(held);
    UISignIn dialog;
    dialog.userNameEdit()->setText(QStringLiteral("admin"));
    dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
    dialog.show();
    ASSERT_TRUE(exposed(&dialog));
    QTest::mouseClick(dialog.buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(dialog.isVisible());
    QLabel *error = dialog.errorLabel();
    const QString shown = error->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The service's data directory ") + QString::fromStdString(held) +
                                 QStringLiteral(" is in use by another program")))
        << shown.toStdString();
    for (const char *named : {"vkbadmin", "vkbserver", "VelkarisTQ", "Close that program first"})
        EXPECT_TRUE(shown.contains(QLatin1String(named))) << named << " in: " << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('['))) << shown.toStdString();
    // Laid out as it shows: every line within the label's width and height.
    QTest::qWait(50);
    QApplication::processEvents();
    const QRect needed = error->fontMetrics().boundingRect(QRect(0, 0, error->width(), 10000),
                                                           Qt::TextWordWrap, shown);
    EXPECT_LE(needed.width(), error->width()) << shown.toStdString();
    EXPECT_LE(needed.height(), error->height()) << shown.toStdString();
    EXPECT_TRUE(dialog.rect().contains(QRect(error->mapTo(&dialog, QPoint(0, 0)), error->size())));
    const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
    EXPECT_TRUE(shot.save(QDir::current().filePath(QStringLiteral("vkbadmin_dirheld_xtest.png"))));
    // Red text where the label lies.
    const qreal ratio = shot.devicePixelRatio();
    const QRect area(error->mapTo(&dialog, QPoint(0, 0)) * ratio, error->size() * ratio);
    int red = 0;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 200) << "the red text does not show";
    EXPECT_EQ(UIMain::instance()->application(), nullptr);
    dialog.reject();
}

// A person makes the user carol through Roles > "new User...", typing her
// name and password; opens her again by a double click in the user tree,
// clicks into the password field (which shows stars and selects them) and
// types a new one; then deletes her through the tree's context menu. Each
// step is read back from the service's role context.
TEST_F(AdminProgramTest, UserMadeFromTheRolesMenuIsOpenedByADoubleClickAndDeletedFromItsMenu)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    window.rolesDock()->raise();

    ModalScript newUser({[](QWidget *w) {
        auto *edit = qobject_cast<UIUserEdit *>(w);
        if (!edit || !edit->isVisible())
            return false;
        clickThroughWindow(edit->nameEdit());
        QTest::keyClicks(edit->nameEdit(), QStringLiteral("carol"));
        clickThroughWindow(edit->passwordWidget()->lineEdit());
        QTest::keyClicks(edit->passwordWidget()->lineEdit(), QStringLiteral("Carol-pw-1"));
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    chooseFromMenuBar(window, QStringLiteral("Roles"), QStringLiteral("new User..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newUser.done() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    ASSERT_TRUE(holdsPassword(storedUser("carol"), "Carol-pw-1"));
    IUserTree *users = window.userTree();
    QTreeWidgetItem *carol = itemNamed(users, "carol");
    ASSERT_NE(carol, nullptr);

    std::string shownPassword;
    ModalScript openUser({[&](QWidget *w) {
        auto *edit = qobject_cast<UIUserEdit *>(w);
        if (!edit || !edit->isVisible())
            return false;
        EXPECT_EQ(edit->nameEdit()->text().toStdString(), "carol");
        QLineEdit *password = edit->passwordWidget()->lineEdit();
        shownPassword = password->text().toStdString();
        clickThroughWindow(password);
        QTest::qWait(50);
        QTest::keyClicks(password, QStringLiteral("Carol-pw-2"));
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    doubleClickThroughWindow(users->viewport(), users->visualItemRect(carol).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return openUser.done() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(shownPassword, "******");
    EXPECT_TRUE(holdsPassword(storedUser("carol"), "Carol-pw-2"));
    EXPECT_FALSE(holdsPassword(storedUser("carol"), "******Carol-pw-2"));
    users->expandAll();
    keepShot(&window, "vkbadmin_newuser_xtest.png");
    ASSERT_TRUE(users->isVisible());

    carol = itemNamed(users, "carol");
    ASSERT_NE(carol, nullptr);
    clickThroughWindow(users->viewport(), users->visualItemRect(carol).center());
    PopupAnswer remove({QStringLiteral("delete User...")});
    clickThroughWindow(users->viewport(), users->visualItemRect(carol).center(), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove.done(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedUser("carol") == nullptr; }));
    EXPECT_EQ(itemNamed(users, "carol"), nullptr);
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Delete user: Do you really want to delete this user?"});
    window.close();
}

// The roles go out through File > Export > "Roles..." and come back through
// File > Import > "Roles...", each file named in Qt's own file dialog: dan,
// deleted between the two, is a user of the service again.
TEST_F(AdminProgramTest, RolesGoOutAndComeBackThroughQtsFileDialogs)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    const std::string salt = generatePasswordSalt();
    saveRoleEntry(
        new FwSyncEntry(nullptr, new FwUser(ctx, -31, "dan", sha256_base64("Dan-pw-1" + salt), salt, true), 'N', 1));
    ASSERT_NE(storedUser("dan"), nullptr);

    const std::string file = dir.path() + "roles.vkx";
    ModalScript exportRoles({typeIntoFileDialog(file)});
    PopupAnswer exportPath({QStringLiteral("Export"), QStringLiteral("Roles...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportRoles.done() == 1 && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(exportPath.done());
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Roles successfully exported"});
    ASSERT_TRUE(fileExists(file));

    saveRoleEntry(new FwSyncEntry(storedUser("dan")->cloneLocal(), nullptr, 'D', 1));
    ASSERT_EQ(storedUser("dan"), nullptr);

    prompts.lines.clear();
    ModalScript importRoles({typeIntoFileDialog(file)});
    PopupAnswer importPath({QStringLiteral("Import"), QStringLiteral("Roles...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return importRoles.done() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Import: Roles successfully imported"});
    EXPECT_TRUE(holdsPassword(storedUser("dan"), "Dan-pw-1"));
    window.close();
}

// Data goes out through File > Export > Data > "Selected...": in the scope
// dialog a person selects the class Folder, checks it with the space bar,
// clicks the row of its package and then OK, and names the archive in Qt's
// own file dialog. It comes back through File > Import > "Data...": the
// service then holds each folder twice, as read from the server.
TEST_F(AdminProgramTest, SelectedDataGoesOutAndComesBackThroughTheScopeAndFileDialogs)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    const std::shared_ptr<IServiceCtx> shared = UIMain::instance()->serviceCtx();
    auto *ctx = dynamic_cast<FwServiceCtx *>(shared.get());
    const std::shared_ptr<FwSession> admin = std::dynamic_pointer_cast<FwSession>(UIMain::instance()->adminSession());
    ASSERT_TRUE(ctx && admin);
    storeGallery();
    auto *folder = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Folder"));
    ASSERT_NE(folder, nullptr);
    FwField *name = nullptr;
    for (FwField *f : folder->fields())
        if (f->name() == "name")
            name = f;
    ASSERT_NE(name, nullptr);
    auto stored = [&] {
        auto folders = FwClassObjectV::Create(shared, folder);
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().readNode(
            &task, admin, folders, std::static_pointer_cast<FwScope>(IScope::Create(shared, "Gallery::Folder")));
        std::multiset<std::string> names;
        for (uint64_t i = 0; i < folders->size(); ++i)
            names.insert(folders->at(i)->valueByTypeId(name->typeId()).toString());
        return names;
    };
    {
        auto folders = FwClassObjectV::Create(shared, folder);
        for (const char *text : {"news", "ads"}) {
            auto object = FwClassObject::Create(shared, folder);
            object->setValueByTypeId(name->typeId(), IVariantEx(std::string(text)));
            folders->Add(object);
        }
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveNode(&task, admin, INode::fromFwNode(folders));
    }
    ASSERT_EQ(stored(), (std::multiset<std::string>{"ads", "news"}));

    const std::string archive = dir.path() + "folders.zip";
    bool scopeChosen = false;
    ModalScript exportData(
        {[&](QWidget *w) {
             auto *dialog = qobject_cast<IScopeDialog *>(w);
             if (!dialog || !dialog->isVisible())
                 return false;
             UIPackageTree *tree = dialog->p()->scopeWidget->classTree();
             const auto found = tree->findItems(QStringLiteral("Folder"), Qt::MatchExactly | Qt::MatchRecursive);
             EXPECT_FALSE(found.isEmpty()) << "no Folder in the scope dialog's class tree";
             if (!found.isEmpty()) {
                 QTreeWidgetItem *item = found.front();
                 tree->scrollToItem(item);
                 clickThroughWindow(tree->viewport(), tree->visualItemRect(item).center());
                 QTest::keyClick(tree->viewport(), Qt::Key_Space);
                 // A click on the package's row, which has no box, leaves
                 // the class below it as it is.
                 const auto package = tree->findItems(QStringLiteral("Gallery"), Qt::MatchExactly | Qt::MatchRecursive);
                 EXPECT_FALSE(package.isEmpty());
                 if (!package.isEmpty())
                     clickThroughWindow(tree->viewport(), tree->visualItemRect(package.front()).center());
                 scopeChosen = item->checkState(0) == Qt::Checked;
                 keepShot(dialog, "vkbadmin_exportdata_xtest.png");
             }
             clickThroughWindow(dialog->p()->buttons->button(QDialogButtonBox::Ok));
             return true;
         },
         typeIntoFileDialog(archive)});
    PopupAnswer exportPath({QStringLiteral("Export"), QStringLiteral("Data"), QStringLiteral("Selected...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportData.done() == 2 && !QApplication::activeModalWidget(); }, 20000))
        << exportData.done();
    EXPECT_TRUE(scopeChosen);
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Data successfully exported"});
    ASSERT_TRUE(fileExists(archive));

    prompts.lines.clear();
    ModalScript importData({typeIntoFileDialog(archive)});
    PopupAnswer importPath({QStringLiteral("Import"), QStringLiteral("Data...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return importData.done() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Import: Data successfully imported"});
    EXPECT_EQ(stored(), (std::multiset<std::string>{"ads", "ads", "news", "news"}));
    window.close();
}

// A person makes the group "Editors" from the Roles menu and gives it a
// permission on the class Folder: a double click opens the group, "New..."
// in its tool bar opens the scope dialog, where the person checks Folder,
// ticks NEW, DELETE and "Restricted to group owner", types a where string
// and clicks OK (the string is taken as the field loses focus), then OK on
// the group. The group's scope, as the service's role context holds it,
// carries all of it. Opened again, a click on the scope row's group owner
// box lifts the restriction.
TEST_F(AdminProgramTest, GroupPermissionDefinedInTheScopeDialogIsStored)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    FwRoleContext *roles = ctx->fwRoleContext();
    QTreeWidgetItem *editors = groupMadeFromTheRolesMenu(window, "Editors");
    IGroupTree *groups = window.groupTree();
    ASSERT_NE(editors, nullptr);

    ModalScript script({
        newScopeInTheGroupEditor(),
        [](QWidget *w) {
            auto *dialog = qobject_cast<IScopeDialog *>(w);
            if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog, 10000))
                return false;
            UIScopeWidget *editor = dialog->p()->scopeWidget;
            checkClassWithTheSpaceBar(editor->classTree(), "Folder");
            // A root class is not attached or detached.
            EXPECT_FALSE(editor->attachBox()->isEnabled());
            EXPECT_FALSE(editor->detachBox()->isEnabled());
            for (QCheckBox *box : {editor->newBox(), editor->deleteBox(), editor->groupOwnerBox()}) {
                EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
                clickThroughWindow(box);
            }
            clickThroughWindow(editor->whereEdit());
            QTest::keyClicks(editor->whereEdit(), QStringLiteral("name == \"mine\""));
            keepShot(dialog, "vkbadmin_grouppermission_xtest.png");
            clickThroughWindow(dialog->p()->buttons->button(QDialogButtonBox::Ok));
            return true;
        },
        okInTheGroupEditorWithOneScope(),
    });
    doubleClickThroughWindow(groups->viewport(), groups->visualItemRect(editors).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();

    auto *item = dynamic_cast<UITreeWidgetItem *>(itemNamed(groups, "Editors"));
    ASSERT_TRUE(item && item->fwSchema());
    FwGroup *stored = roles->findGroupById(item->fwSchema()->id());
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->fwPermScopes()->scopeCount(), 1);
    FwScope *scope = stored->fwPermScopes()->fwScope(0);
    EXPECT_GT(scope->id(), 0);
    FwScopeItem *root = scope->fwRootScopeItem().get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->clazz()->name(), "Folder");
    EXPECT_EQ(root->nodePerm() & (INP_NEW | INP_DELETE | INP_ATTACH | INP_DETACH), INP_NEW | INP_DELETE);
    EXPECT_TRUE(root->restrictedToGroupOwner());
    EXPECT_FALSE(root->restrictedToUserOwner());
    EXPECT_EQ(root->fwRootScopeItemAttr()->whereStr(), "name == \"mine\"");

    // Opened again, the group's scope row has its "Restricted to group owner"
    // box ticked; a click there lifts the restriction, and OK stores that.
    bool ticked = false;
    ModalScript lift({[&](QWidget *w) {
        auto *edit = qobject_cast<UIGroupEdit *>(w);
        if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
            return false;
        QCheckBox *box = cellCheckBox(edit->scopeTable(), 0, 2);
        EXPECT_NE(box, nullptr) << "no group owner box in the scope row";
        if (box) {
            ticked = box->isChecked();
            clickThroughWindow(box);
            EXPECT_FALSE(box->isChecked());
        }
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    editors = itemNamed(groups, "Editors");
    ASSERT_NE(editors, nullptr);
    doubleClickThroughWindow(groups->viewport(), groups->visualItemRect(editors).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lift.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_TRUE(ticked);
    stored = roles->findGroupById(item->fwSchema()->id());
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->fwPermScopes()->scopeCount(), 1);
    EXPECT_FALSE(stored->fwPermScopes()->fwScope(0)->fwRootScopeItem()->restrictedToGroupOwner());
    window.close();
}

// A person joins Folder to Media: selects Folder in the schema tree, opens
// Schema > "New Association...", clicks the second end's browse button,
// picks Media in the class chooser, takes "N" at both ends and clicks OK.
// The association is in the service's schema with both ends.
TEST_F(AdminProgramTest, AssociationWithAClassFromTheChooserIsStored)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery(GalleryParts::WithMedia);
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    // The classes were stored beside the window: its tree reads them again.
    UIPackageTree *tree = window.schemaTree();
    tree->reload();
    window.schemaDock()->raise();
    tree->expandAll();
    QTreeWidgetItem *folder = itemNamed(tree, "Folder");
    ASSERT_NE(folder, nullptr);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(folder).center());

    std::string firstClass;
    ModalScript script({
        clickOnceReturned<UIAssociationEdit>([&](UIAssociationEdit *edit) {
            firstClass = edit->classEdit(1)->text().toStdString();
            return edit->browseButton(2);
        }),
        chooseClassStep("Media"),
        [](QWidget *w) {
            auto *edit = qobject_cast<UIAssociationEdit *>(w);
            if (!edit || !edit->isVisible() || edit->classEdit(2)->text().isEmpty())
                return false;
            // On the round mark at the button's left, where a person aims.
            for (QRadioButton *many : {edit->manyButton(1), edit->manyButton(2)}) {
                clickThroughWindow(many, QPoint(8, many->height() / 2));
                EXPECT_TRUE(many->isChecked()) << "N at an end is not taken";
            }
            keepShot(edit, "vkbadmin_association_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("New Association..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_EQ(firstClass, "Folder");

    auto *stored =
        dynamic_cast<FwAssociation *>(ctx->fwRootPackage()->findAssociationByQualifiedName("Gallery::Folder_Media"));
    ASSERT_NE(stored, nullptr);
    EXPECT_GT(stored->id(), 0);
    EXPECT_EQ(stored->clazz(0)->name(), "Folder");
    EXPECT_EQ(stored->clazz(1)->name(), "Media");
    for (short end : {0, 1})
        EXPECT_EQ(stored->multiplicity(end).maxAssoc(), FwMultiplicity::UNBOUNDED) << end;
    EXPECT_NE(itemNamed(tree, "Folder_Media"), nullptr);
    window.close();
}

// A person gives the group "Editors" a second owner, "Staff": a double
// click opens Editors, "Add" opens the group chooser, Staff is clicked and
// taken with OK; the scope Staff grants shows as forwarded in the table, and
// OK stores it. Editors then has Staff as another owner and a copy of its
// scope that names Staff's as its origin.
TEST_F(AdminProgramTest, AnotherOwnerGroupChosenInTheGroupEditorForwardsItsScope)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    FwRoleContext *roles = ctx->fwRoleContext();
    {
        auto *staff = new FwGroup(ctx, -41, "Staff", roles->rootGroup(), true);
        auto scope =
            std::static_pointer_cast<FwScope>(IScope::Create(UIMain::instance()->serviceCtx(), "Gallery::Folder"));
        scope->setName("staff's folders");
        scope->setScopeType('P');
        staff->fwPermScopes()->addScope(scope);
        saveRoleEntry(new FwSyncEntry(nullptr, staff, 'N', 1));
        saveRoleEntry(new FwSyncEntry(nullptr, new FwGroup(ctx, -42, "Editors", roles->rootGroup(), true), 'N', 1));
    }
    // The groups were stored beside the window: its tree reads them again.
    IGroupTree *groups = window.groupTree();
    groups->p()->reload();
    window.rolesDock()->raise();
    QTreeWidgetItem *editors = itemNamed(groups, "Editors");
    ASSERT_NE(editors, nullptr);

    int forwardedRows = -1;
    ModalScript script({
        clickOnceReturned<UIGroupEdit>([](UIGroupEdit *edit) { return edit->addButton(); }),
        [](QWidget *w) {
            auto *chooser = qobject_cast<QDialog *>(w);
            auto *tree = chooser ? chooser->findChild<IGroupTree *>() : nullptr;
            if (!tree || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser, 10000))
                return false;
            tree->expandAll();
            QTreeWidgetItem *staff = itemNamed(tree, "Staff");
            EXPECT_NE(staff, nullptr) << "no Staff in the group chooser";
            if (staff)
                clickThroughWindow(tree->viewport(), tree->visualItemRect(staff).center());
            QPushButton *ok = chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            EXPECT_TRUE(ok->isEnabled());
            clickThroughWindow(ok);
            return true;
        },
        [&](QWidget *w) {
            auto *edit = qobject_cast<UIGroupEdit *>(w);
            if (!edit || !edit->isVisible() || edit->otherOwnerGroups().empty())
                return false;
            forwardedRows = edit->scopeTable()->rowCount();
            keepShot(edit, "vkbadmin_otherowner_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    doubleClickThroughWindow(groups->viewport(), groups->visualItemRect(editors).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_EQ(forwardedRows, 1);

    auto *editorsItem = dynamic_cast<UITreeWidgetItem *>(itemNamed(groups, "Editors"));
    auto *staffItem = dynamic_cast<UITreeWidgetItem *>(itemNamed(groups, "Staff"));
    ASSERT_TRUE(editorsItem && editorsItem->fwSchema() && staffItem && staffItem->fwSchema());
    FwGroup *stored = roles->findGroupById(editorsItem->fwSchema()->id());
    FwGroup *staff = roles->findGroupById(staffItem->fwSchema()->id());
    ASSERT_TRUE(stored && staff);
    ASSERT_EQ(stored->otherOwnerGroupCount(), 1);
    EXPECT_EQ(stored->otherOwnerGroup(0), staff);
    ASSERT_EQ(stored->fwPermScopes()->scopeCount(), 1);
    EXPECT_EQ(stored->fwPermScopes()->fwScope(0)->originPermScopeId(), staff->fwPermScopes()->fwScope(0)->id());
    EXPECT_GT(stored->fwPermScopes()->fwScope(0)->id(), 0);
    window.close();
}

// A person renames an association's second role from the class editor:
// Folder selected in the schema tree, Schema > "Edit...", the
// "Associations" tab, the row of Folder_Media, "Edit...", the role typed
// anew (the name follows it), OK in the association's dialog and in the
// class editor. The service's schema holds the association under its new
// name and role, with its ends as they were.
TEST_F(AdminProgramTest, AnAssociationRenamedFromTheClassEditorIsStored)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery(GalleryParts::WithMediaAndLink);
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    auto *link = dynamic_cast<FwAssociation *>(
        ctx->fwRootPackage()->findAssociationByQualifiedName("Gallery::Folder_Media"));
    ASSERT_NE(link, nullptr);
    const int associationId = link->id();
    UIPackageTree *tree = window.schemaTree();
    tree->reload();
    window.schemaDock()->raise();
    tree->expandAll();
    // The class's own row, not the row that shows it below IClassObject.
    QTreeWidgetItem *folder = nullptr;
    for (QTreeWidgetItem *i : tree->findItems(QStringLiteral("Folder"), Qt::MatchExactly | Qt::MatchRecursive))
        if (auto *row = dynamic_cast<UITreeWidgetItem *>(i); !folder && row && row->fwType() == IST_CLASS)
            folder = i;
    ASSERT_NE(folder, nullptr);
    tree->scrollToItem(folder);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(folder).center());

    ModalScript script({
        [](QWidget *w) {
            auto *edit = qobject_cast<UIClassEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            QTabBar *bar = edit->tabs()->tabBar();
            for (int i = 0; i < bar->count(); ++i)
                if (bar->tabText(i) == QStringLiteral("Associations"))
                    clickThroughWindow(bar, bar->tabRect(i).center());
            QTableWidget *rows = edit->ownAssociationsTable();
            EXPECT_TRUE(rows->isVisible()) << "the Associations page is not shown";
            const auto found = rows->findItems(QStringLiteral("Folder_Media"), Qt::MatchExactly);
            EXPECT_FALSE(found.isEmpty()) << "no row of Folder_Media";
            if (!found.isEmpty())
                clickThroughWindow(rows->viewport(), rows->visualItemRect(found.front()).center());
            QPushButton *button = edit->editAssociationButton();
            EXPECT_TRUE(button->isEnabled());
            QTimer::singleShot(0, button, [button] { clickThroughWindow(button); });
            return true;
        },
        [](QWidget *w) {
            auto *edit = qobject_cast<UIAssociationEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            QLineEdit *role = edit->roleEdit(2);
            clickThroughWindow(role);
            QTest::keyClick(role, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(role, QStringLiteral("clips"));
            EXPECT_EQ(edit->nameEdit()->text().toStdString(), "Folder_clips");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
        [](QWidget *w) {
            auto *edit = qobject_cast<UIClassEdit *>(w);
            if (!edit || !edit->isVisible() ||
                edit->ownAssociationsTable()->findItems(QStringLiteral("Folder_clips"), Qt::MatchExactly).isEmpty())
                return false;
            keepShot(edit, "vkbadmin_classedit_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("Edit..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();

    auto *renamed =
        dynamic_cast<FwAssociation *>(ctx->fwRootPackage()->findAssociationByQualifiedName("Gallery::Folder_clips"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id(), associationId);
    EXPECT_EQ(renamed->role(0), "Folder");
    EXPECT_EQ(renamed->role(1), "clips");
    EXPECT_EQ(renamed->clazz(0)->name(), "Folder");
    EXPECT_EQ(renamed->clazz(1)->name(), "Media");
    EXPECT_EQ(ctx->fwRootPackage()->findAssociationByQualifiedName("Gallery::Folder_Media"), nullptr);
    window.close();
}

// A person makes a package inside Gallery: Schema > "New Package...",
// "Browse..." opens the package chooser, Gallery is clicked and taken with
// OK, the name typed and OK clicked. The service's schema holds the package
// below Gallery, and the schema tree shows it by its qualified name.
TEST_F(AdminProgramTest, APackageMadeInAParentChosenInTheChooserIsStoredThere)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    UIPackageTree *tree = window.schemaTree();
    tree->reload();
    window.schemaDock()->raise();

    std::string parentShown;
    ModalScript script({
        clickOnceReturned<UIPackageEdit>([](UIPackageEdit *edit) { return edit->browseButton(); }),
        [](QWidget *w) {
            auto *chooser = qobject_cast<UIPackageBrowse *>(w);
            if (!chooser || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser, 10000))
                return false;
            UIPackageTree *packages = chooser->tree();
            packages->expandAll();
            QTreeWidgetItem *gallery = itemNamed(packages, "Gallery");
            EXPECT_NE(gallery, nullptr) << "no Gallery in the package chooser";
            if (gallery)
                clickThroughWindow(packages->viewport(), packages->visualItemRect(gallery).center());
            clickThroughWindow(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
        [&](QWidget *w) {
            auto *edit = qobject_cast<UIPackageEdit *>(w);
            if (!edit || !edit->isVisible() || edit->parentEdit()->text().isEmpty())
                return false;
            parentShown = edit->parentEdit()->text().toStdString();
            clickThroughWindow(edit->nameEdit());
            QTest::keyClicks(edit->nameEdit(), QStringLiteral("Archive"));
            keepShot(edit, "vkbadmin_package_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("New Package..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_EQ(parentShown, "Gallery");

    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    auto *gallery = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Folder"))
                        ->ownerPackage();
    FwPackage *archive = nullptr;
    for (FwPackage *sub : dynamic_cast<FwPackage *>(gallery)->subPackages())
        if (sub->name() == "Archive")
            archive = sub;
    ASSERT_NE(archive, nullptr) << "no package Archive below Gallery";
    EXPECT_GT(archive->id(), 0);
    // The tree lists every package below its root by qualified name.
    EXPECT_NE(itemNamed(tree, "Gallery::Archive"), nullptr);
    window.close();
}

namespace {

/// Clicks the tab `text` of `tabs`.
void clickTab(QTabWidget *tabs, const QString &text)
{
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == text)
            clickThroughWindow(bar, bar->tabRect(i).center());
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), text);
}

/// Opens `combo`'s list with a click and clicks its entry `text`.
void chooseInCombo(QComboBox *combo, const QString &text)
{
    clickThroughWindow(combo);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QAbstractItemView *choices = combo->view();
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    clickThroughWindow(choices->viewport(), choices->visualRect(choices->model()->index(row, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(combo->currentText(), text);
}

/// A step for a new field's dialog: the name typed, the type chosen from
/// the list, then `more` (the size, the history box), and OK.
ModalScript::Step newFieldStep(const char *name, const char *type, std::function<void(UIFieldEdit *)> more = {})
{
    return [=](QWidget *w) {
        auto *edit = qobject_cast<UIFieldEdit *>(w);
        if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
            return false;
        clickThroughWindow(edit->nameEdit());
        QTest::keyClicks(edit->nameEdit(), QString::fromLatin1(name));
        chooseInCombo(edit->typeCombo(), QString::fromLatin1(type));
        if (more)
            more(edit);
        clickThroughWindow(edit->buttonBox()->button(QDialogButtonBox::Ok));
        return true;
    };
}

} // namespace

// A person makes a class in Gallery from Schema > "New Class...": the name
// typed, Folder taken as its parent from the class chooser of "Browse...",
// Folder's field looked at from the "Inherited fields" (a double click shows
// it, read-only), two fields added with "New..." (a string of 80 characters
// with history, and an int), the int deleted again, and OK. The service's
// schema holds the class below Folder with the one string field.
TEST_F(AdminProgramTest, AClassWithAParentAndFieldsMadeInTheClassEditorIsStored)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    UIPackageTree *tree = window.schemaTree();
    tree->reload();
    window.schemaDock()->raise();
    tree->expandAll();
    QTreeWidgetItem *gallery = itemNamed(tree, "Gallery");
    ASSERT_NE(gallery, nullptr);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(gallery).center());

    std::vector<std::string> inheritedShown;
    bool inheritedReadOnly = false;
    ModalScript script({
        [](QWidget *w) {
            auto *edit = qobject_cast<UIClassEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            EXPECT_EQ(edit->packageEdit()->text().toStdString(), "Gallery");
            clickThroughWindow(edit->classNameEdit());
            QTest::keyClicks(edit->classNameEdit(), QStringLiteral("Poster"));
            QPushButton *browse = edit->parentClassBrowse();
            QTimer::singleShot(0, browse, [browse] { clickThroughWindow(browse); });
            return true;
        },
        chooseClassStep("Folder"),
        [&](QWidget *w) {
            auto *edit = qobject_cast<UIClassEdit *>(w);
            if (!edit || !edit->isVisible() || edit->parentClassEdit()->text() != QStringLiteral("Folder"))
                return false;
            clickTab(edit->tabs(), QStringLiteral("Fields"));
            QTableWidget *inherited = edit->inheritedFieldsTable();
            for (int row = 0; row < inherited->rowCount(); ++row)
                inheritedShown.push_back(inherited->item(row, 0)->text().toStdString());
            const auto found = inherited->findItems(QStringLiteral("name"), Qt::MatchExactly);
            EXPECT_FALSE(found.isEmpty()) << "Folder's field is not among the inherited ones";
            if (!found.isEmpty()) {
                const QPoint at = inherited->visualItemRect(found.front()).center();
                QWidget *viewport = inherited->viewport();
                QTimer::singleShot(0, viewport, [viewport, at] { doubleClickThroughWindow(viewport, at); });
            }
            return true;
        },
        [&](QWidget *w) {
            auto *view = qobject_cast<UIFieldEdit *>(w);
            if (!view || !view->isVisible() || !QTest::qWaitForWindowExposed(view, 10000))
                return false;
            inheritedReadOnly = view->nameEdit()->text() == QStringLiteral("name") && !view->nameEdit()->isEnabled() &&
                                !view->typeCombo()->isEnabled() && !view->historyBox()->isEnabled() &&
                                !view->buttonBox()->button(QDialogButtonBox::Cancel)->isVisible();
            clickThroughWindow(view->buttonBox()->button(QDialogButtonBox::Ok));
            return true;
        },
        clickOnceReturned<UIClassEdit>([](UIClassEdit *edit) { return edit->newFieldButton(); }),
        newFieldStep("caption", "String",
                     [](UIFieldEdit *edit) {
                         EXPECT_TRUE(edit->sizeEdit()->isVisible()) << "no size for a string";
                         clickThroughWindow(edit->sizeEdit());
                         QTest::keyClicks(edit->sizeEdit(), QStringLiteral("80"));
                         // On its mark: the box has no label.
                         QCheckBox *history = edit->historyBox();
                         clickThroughWindow(history, QPoint(8, history->height() / 2));
                         EXPECT_TRUE(edit->historyBox()->isChecked());
                     }),
        clickOnceReturned<UIClassEdit>([](UIClassEdit *edit) {
            EXPECT_FALSE(edit->ownFieldsTable()->findItems(QStringLiteral("caption"), Qt::MatchExactly).isEmpty());
            return edit->newFieldButton();
        }),
        newFieldStep("width", "int"),
        [](QWidget *w) {
            auto *edit = qobject_cast<UIClassEdit *>(w);
            if (!edit || !edit->isVisible())
                return false;
            QTableWidget *own = edit->ownFieldsTable();
            const auto width = own->findItems(QStringLiteral("width"), Qt::MatchExactly);
            EXPECT_EQ(own->rowCount(), 2);
            EXPECT_FALSE(width.isEmpty()) << "the int field is not listed";
            if (!width.isEmpty())
                clickThroughWindow(own->viewport(), own->visualItemRect(width.front()).center());
            EXPECT_TRUE(edit->deleteFieldButton()->isEnabled());
            clickThroughWindow(edit->deleteFieldButton());
            EXPECT_EQ(own->rowCount(), 1);
            keepShot(edit, "vkbadmin_classfields_xtest.png");
            clickThroughWindow(edit->buttonBox()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("New Class..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 9 && !QApplication::activeModalWidget(); }, 30000))
        << script.done();
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Delete field: Delete field?"});
    EXPECT_NE(std::find(inheritedShown.begin(), inheritedShown.end(), "name"), inheritedShown.end());
    EXPECT_TRUE(inheritedReadOnly) << "the inherited field is not shown read-only";

    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    auto *poster = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Poster"));
    ASSERT_NE(poster, nullptr);
    EXPECT_GT(poster->id(), 0);
    ASSERT_NE(poster->generalizationLink(), nullptr);
    ASSERT_NE(poster->generalizationLink()->parentClass(), nullptr);
    EXPECT_EQ(poster->generalizationLink()->parentClass()->name(), "Folder");
    ASSERT_EQ(poster->fields().size(), 1u);
    const FwField *caption = poster->fields().front();
    EXPECT_EQ(caption->name(), "caption");
    EXPECT_EQ(caption->type(), IV_STRING);
    EXPECT_EQ(caption->typeSize(), 80u);
    EXPECT_TRUE(caption->withHistory());
    EXPECT_GT(caption->id(), 0);
    EXPECT_NE(classRow(tree, "Poster"), nullptr) << "the schema tree does not show the new class";
    window.close();
}

// A person exports two recorded schema changes: File > Export > Schema >
// "Selected..." lists what the server recorded, the boxes of the Gallery
// package's and the Folder class's rows are clicked, OK, and the file named
// in Qt's own file dialog. The file holds those two changes, in the list's
// order.
TEST_F(AdminProgramTest, RecordedSchemaChangesCheckedInTheirListGoIntoTheNamedFile)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();

    const std::string file = dir.path() + "changes.vkx";
    std::vector<int> checked;
    int listed = 0;
    ModalScript script({
        [&](QWidget *w) {
            auto *dialog = qobject_cast<UISyncEntriesDialog *>(w);
            if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog, 10000))
                return false;
            QTableWidget *table = dialog->table();
            listed = table->rowCount();
            for (int row = 0; row < table->rowCount(); ++row) {
                const FwSyncEntry *entry = dialog->syncEntries().syncEntry(row);
                const bool wanted = (entry->fwType() == IST_PACKAGE && entry->objectName() == "Gallery") ||
                                    (entry->fwType() == IST_CLASS && entry->objectName() == "Folder");
                if (!wanted)
                    continue;
                table->scrollToItem(table->item(row, 1));
                QWidget *cell = table->cellWidget(row, 0);
                EXPECT_NE(cell, nullptr);
                if (!cell)
                    continue;
                clickThroughWindow(table->viewport(), cell->geometry().center());
                EXPECT_TRUE(cellCheckBox(table, row, 0)->isChecked()) << "row " << row << " is not checked";
                checked.push_back(entry->syncEntryID());
            }
            keepShot(dialog, "vkbadmin_changes_xtest.png");
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            QTimer::singleShot(0, ok, [ok] { clickThroughWindow(ok); });
            return true;
        },
        typeIntoFileDialog(file),
    });
    PopupAnswer path({QStringLiteral("Export"), QStringLiteral("Schema"), QStringLiteral("Selected...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 2 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(path.done());
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Scheme successfully exported"});
    EXPECT_GT(listed, 3);
    ASSERT_EQ(checked.size(), 2u);

    IServerTask task;
    UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
    std::unique_ptr<FwSyncEntries> back = readExchangeFile(file, task);
    ASSERT_EQ(back->syncEntryCount(), 2);
    EXPECT_EQ(back->syncEntry(0)->syncEntryID(), checked[0]);
    EXPECT_EQ(back->syncEntry(1)->syncEntryID(), checked[1]);
    EXPECT_EQ(back->syncEntry(0)->objectName(), "Gallery");
    EXPECT_EQ(back->syncEntry(1)->objectName(), "Folder");
    window.close();
}

// A person keeps a scheduled task from the "Tasks" dock's context menu:
// "new..." on the empty tree, the name typed, the library taken from the
// chooser of "Browse...", the method typed, the user chosen from the list
// and a cron string typed, OK. A double click on the task's row opens it
// again for another cron string; "delete..." from its row's menu, answered
// Yes, removes it. The service's task list follows each step.
TEST_F(AdminProgramTest, AScheduledTaskMadeChangedAndDeletedFromTheTasksDockIsStored)
{
    config = configWithTaskLibrary(dir);
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    FwTaskScheduler *scheduler = ctx->taskScheduler();
    ASSERT_NE(scheduler, nullptr);
    UITaskTree *tree = window.taskTree();
    window.tasksDock()->raise();
    ASSERT_TRUE(tree->isVisible());

    std::string libraryShown;
    ModalScript make({
        [](QWidget *w) {
            auto *edit = qobject_cast<UISchedTaskEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            clickThroughWindow(edit->nameEdit());
            QTest::keyClicks(edit->nameEdit(), QStringLiteral("nightly_clean"));
            QPushButton *browse = edit->browseButton();
            QTimer::singleShot(0, browse, [browse] { clickThroughWindow(browse); });
            return true;
        },
        [](QWidget *w) {
            auto *chooser = qobject_cast<UIExtLibDialog *>(w);
            if (!chooser || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser, 10000))
                return false;
            QTableWidget *table = chooser->table();
            const auto found = table->findItems(QStringLiteral("nightly"), Qt::MatchExactly);
            EXPECT_FALSE(found.isEmpty()) << "the task library is not offered";
            if (!found.isEmpty())
                clickThroughWindow(table->viewport(), table->visualItemRect(found.front()).center());
            clickThroughWindow(chooser->okButton());
            return true;
        },
        [&](QWidget *w) {
            auto *edit = qobject_cast<UISchedTaskEdit *>(w);
            if (!edit || !edit->isVisible() || edit->libraryEdit()->text().isEmpty())
                return false;
            libraryShown = edit->libraryEdit()->text().toStdString();
            clickThroughWindow(edit->methodEdit());
            QTest::keyClicks(edit->methodEdit(), QStringLiteral("clean"));
            chooseInCombo(edit->userBox(), QStringLiteral("admin"));
            clickThroughWindow(edit->cronEdit());
            QTest::keyClicks(edit->cronEdit(), QStringLiteral("0 4 * * *"));
            keepShot(edit, "vkbadmin_task_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    EXPECT_TRUE(chooseFromContextMenu(tree->viewport(),
                                      QPoint(tree->viewport()->width() / 2, tree->viewport()->height() - 5),
                                      {QStringLiteral("new...")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return make.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << make.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_EQ(libraryShown, "nightly");
    ASSERT_EQ(scheduler->schedTasksCount(), 1);
    FwSchedTask *task = scheduler->schedTasks().front().get();
    EXPECT_GT(task->id(), 0);
    EXPECT_EQ(task->currentName(), "nightly_clean");
    EXPECT_EQ(task->methodLib(), "nightly");
    EXPECT_EQ(task->method(), "clean");
    ASSERT_NE(task->user(), nullptr);
    EXPECT_EQ(task->user()->name(), "admin");
    EXPECT_EQ(task->cronStr(), "0 4 * * *");
    EXPECT_FALSE(task->isActive());
    const int id = task->id();

    QTreeWidgetItem *row = itemNamed(tree, "nightly_clean");
    ASSERT_NE(row, nullptr) << "the tree does not show the new task";
    ModalScript change({[](QWidget *w) {
        auto *edit = qobject_cast<UISchedTaskEdit *>(w);
        if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
            return false;
        EXPECT_EQ(edit->userBox()->currentText().toStdString(), "admin");
        clickThroughWindow(edit->cronEdit());
        QTest::keyClick(edit->cronEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit->cronEdit(), QStringLiteral("30 5 * * 1"));
        clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    doubleClickThroughWindow(tree->viewport(), tree->visualItemRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    ASSERT_NE(scheduler->findSchedTaskById(id), nullptr);
    EXPECT_EQ(scheduler->findSchedTaskById(id)->cronStr(), "30 5 * * 1");
    EXPECT_EQ(scheduler->findSchedTaskById(id)->method(), "clean");

    row = itemNamed(tree, "nightly_clean");
    ASSERT_NE(row, nullptr);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(row).center());
    ASSERT_TRUE(chooseFromContextMenu(tree->viewport(), tree->visualItemRect(row).center(),
                                      {QStringLiteral("delete...")}));
    EXPECT_EQ(prompts.lines,
              std::vector<std::string>{"Delete schedule task: Do you really want to delete this schedule task?"});
    EXPECT_EQ(scheduler->findSchedTaskById(id), nullptr);
    EXPECT_EQ(scheduler->schedTasksCount(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    window.close();
}

// A person puts Media below Folder: Folder selected in the schema tree,
// Schema > "New Specialization...", Media taken from the class chooser of
// the specialization's "Browse...", OK. The service's schema has Media's
// link to IClassObject replaced by one to Folder, and the schema tree shows
// Media below Folder.
TEST_F(AdminProgramTest, ASpecializationChosenFromTheClassChooserMovesTheClassBelowItsNewParent)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery(GalleryParts::WithMedia);
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    auto *media = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Media"));
    ASSERT_TRUE(media && media->generalizationLink());
    const int oldLink = media->generalizationLink()->id();
    UIPackageTree *tree = window.schemaTree();
    tree->reload();
    window.schemaDock()->raise();
    tree->expandAll();
    QTreeWidgetItem *folder = classRow(tree, "Folder");
    ASSERT_NE(folder, nullptr);
    tree->scrollToItem(folder);
    clickThroughWindow(tree->viewport(), tree->visualItemRect(folder).center());

    std::string generalShown;
    ModalScript script({
        [&](QWidget *w) {
            auto *edit = qobject_cast<UIGeneralizationEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            generalShown = edit->findChildren<QLineEdit *>().front()->text().toStdString();
            EXPECT_FALSE(edit->parentBrowseButton()->isEnabled());
            QPushButton *browse = nullptr;
            for (QPushButton *b : edit->findChildren<QPushButton *>())
                if (b != edit->parentBrowseButton() && b->text() == edit->parentBrowseButton()->text())
                    browse = b;
            EXPECT_NE(browse, nullptr) << "no Browse... for the specialization";
            if (browse)
                QTimer::singleShot(0, browse, [browse] { clickThroughWindow(browse); });
            return true;
        },
        chooseClassStep("Media"),
        [](QWidget *w) {
            auto *edit = qobject_cast<UIGeneralizationEdit *>(w);
            if (!edit || !edit->isVisible() || !edit->subClass())
                return false;
            EXPECT_EQ(edit->subClass()->name(), "Media");
            keepShot(edit, "vkbadmin_specialization_xtest.png");
            clickThroughWindow(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return true;
        },
    });
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("New Specialization..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
    EXPECT_EQ(generalShown, "Folder");

    media = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Media"));
    ASSERT_TRUE(media && media->generalizationLink() && media->generalizationLink()->parentClass());
    EXPECT_EQ(media->generalizationLink()->parentClass()->name(), "Folder");
    EXPECT_GT(media->generalizationLink()->id(), 0);
    EXPECT_NE(media->generalizationLink()->id(), oldLink);
    EXPECT_EQ(ctx->fwRootPackage()->findGeneralizationById(oldLink), nullptr);

    // In the tree, Media now shows below Folder and no longer beside it.
    tree->expandAll();
    folder = classRow(tree, "Folder");
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> below;
    for (QTreeWidgetItem *i : tree->findItems(QStringLiteral("Media"), Qt::MatchExactly | Qt::MatchRecursive))
        below.push_back(i->parent() ? i->parent()->text(0).toStdString() : std::string("(top)"));
    EXPECT_NE(std::find(below.begin(), below.end(), "Folder"), below.end());
    EXPECT_EQ(std::find(below.begin(), below.end(), "IClassObject"), below.end())
        << "Media still shows below IClassObject";
    window.close();
}

namespace {

/// Clicks the check box centred in `table`'s cell (`row`, `column`), where a
/// person aims.
void clickCellBox(QTableWidget *table, int row, int column)
{
    QWidget *cell = table->cellWidget(row, column);
    ASSERT_NE(cell, nullptr) << "no box in row " << row << ", column " << column;
    table->scrollTo(table->model()->index(row, column));
    clickThroughWindow(table->viewport(), cell->geometry().center());
}

/// The row of `table` whose label (last column) is `label`; -1 when none.
int rowLabelled(QTableWidget *table, const char *label)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (QTableWidgetItem *item = table->item(row, table->columnCount() - 1);
            item && item->text() == QString::fromLatin1(label))
            return row;
    return -1;
}

} // namespace

// A person gives the group "Editors" field permissions on Folder: in the
// scope dialog of the group's "New...", Folder checked and NEW ticked (which
// lets the time fields be written at creation), then in the field table
// Write clicked on the row of "name", and the "All fields" boxes of Read and
// Initial Write clicked. OK, OK. The stored scope reads every field, writes
// and first writes "name", "updateTS" follows "name" in both, and the other
// time fields are first written only.
TEST_F(AdminProgramTest, FieldPermissionsClickedInTheScopeDialogAreStored)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    QTreeWidgetItem *editors = groupMadeFromTheRolesMenu(window, "Editors");
    IGroupTree *groups = window.groupTree();
    ASSERT_NE(editors, nullptr);

    ModalScript script({
        newScopeInTheGroupEditor(),
        [](QWidget *w) {
            auto *dialog = qobject_cast<IScopeDialog *>(w);
            if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog, 10000))
                return false;
            UIScopeWidget *editor = dialog->p()->scopeWidget;
            checkClassWithTheSpaceBar(editor->classTree(), "Folder");
            clickThroughWindow(editor->newBox());
            PermFieldTable *table = editor->permTable();
            const int name = rowLabelled(table, "name");
            EXPECT_GT(name, 0) << "no row of the field name";
            if (name > 0)
                clickCellBox(table, name, 1);
            clickCellBox(table, 0, 0);
            clickCellBox(table, 0, 2);
            keepShot(dialog, "vkbadmin_fieldperm_xtest.png");
            clickThroughWindow(dialog->p()->buttons->button(QDialogButtonBox::Ok));
            return true;
        },
        okInTheGroupEditorWithOneScope(),
    });
    doubleClickThroughWindow(groups->viewport(), groups->visualItemRect(editors).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 3 && !QApplication::activeModalWidget(); }, 20000))
        << script.done();
    EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();

    auto *item = dynamic_cast<UITreeWidgetItem *>(itemNamed(groups, "Editors"));
    ASSERT_TRUE(item && item->fwSchema());
    FwGroup *stored = ctx->fwRoleContext()->findGroupById(item->fwSchema()->id());
    ASSERT_TRUE(stored && stored->fwPermScopes()->scopeCount() == 1);
    FwScopeItemAttr *attr = stored->fwPermScopes()->fwScope(0)->fwRootScopeItem()->fwRootScopeItemAttr().get();
    ASSERT_NE(attr, nullptr);
    std::map<std::string, int> perms;
    for (int i = 0; i < attr->fieldPermCount(); ++i)
        perms[attr->fieldPerm(short(i))->field()->name()] = int(attr->fieldPerm(short(i))->fieldPerm());
    const int all = IFP_READ | IFP_WRITE | IFP_INIT_WRITE;
    EXPECT_EQ(perms, (std::map<std::string, int>{
                         {"name", all},
                         {"updateTS", all},
                         {"validFrom", IFP_READ | IFP_INIT_WRITE},
                         {"validUntil", IFP_READ | IFP_INIT_WRITE}}));
    window.close();
}

namespace {

/// Chooses `path` in `window`'s File menu and names `file` in the Qt file
/// dialog the entry opens; returns once the command has ended.
void fileCommand(QMainWindow &window, const QStringList &path, const std::string &file)
{
    ModalScript script({typeIntoFileDialog(file)});
    PopupAnswer answer(path);
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 1 && !QApplication::activeModalWidget(); }, 20000))
        << path.join(QStringLiteral(" > ")).toStdString();
    ASSERT_TRUE(answer.done()) << path.join(QStringLiteral(" > ")).toStdString();
}

} // namespace

// A person generates the C++ classes of the schema: File > "Generate
// Classes" > "C++ Classes...", the folder named in Qt's own folder dialog.
// The folder then holds a header for the class Folder, and the dialog of
// the next generation starts there.
TEST_F(AdminProgramTest, CppClassesGoIntoTheFolderChosenInQtsFolderDialog)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    const std::string out = dir.path() + "generated";
    std::filesystem::create_directories(out);
    FwExportCpp::curr_path.clear();

    ASSERT_NO_FATAL_FAILURE(fileCommand(window, {QStringLiteral("Generate Classes"), QStringLiteral("C++ Classes...")}, out));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Header files successfully exported"});
    EXPECT_EQ(FwExportCpp::curr_path, out);
    std::vector<std::string> headers;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.is_regular_file() && entry.path().filename().string().find("Folder") != std::string::npos)
            headers.push_back(entry.path().filename().string());
    EXPECT_FALSE(headers.empty()) << "no header of Folder below " << out;

    // The next generation's folder dialog opens where the last one ended.
    std::string startedIn;
    ModalScript again({[&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || !dialog->isVisible())
            return false;
        startedIn = dialog->directory().absolutePath().toStdString();
        dialog->reject();
        return true;
    }});
    PopupAnswer pathAgain({QStringLiteral("Generate Classes"), QStringLiteral("C++ Classes...")});
    clickMenuTitle(window, QStringLiteral("File"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(startedIn, out);
    EXPECT_EQ(prompts.lines.size(), 1u) << "a cancelled folder dialog showed a box";
    FwExportCpp::curr_path.clear();
    window.close();
}

namespace {

/// The class Gallery::Folder as the signed-in service's schema holds it.
FwClass *storedFolder()
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    return ctx ? dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Folder")) : nullptr;
}

/// The field `name` of `clazz`; null when it has none.
FwField *fieldNamed(FwClass *clazz, const char *name)
{
    if (!clazz)
        return nullptr;
    for (FwField *f : clazz->fields())
        if (f->name() == name)
            return f;
    return nullptr;
}

/// Stores one folder per name, as the signed-in administrator.
void storeFolders(std::initializer_list<const char *> names)
{
    const std::shared_ptr<IServiceCtx> shared = UIMain::instance()->serviceCtx();
    const std::shared_ptr<ISession> admin = UIMain::instance()->adminSession();
    FwClass *folder = storedFolder();
    FwField *name = fieldNamed(folder, "name");
    ASSERT_TRUE(folder && name);
    auto folders = FwClassObjectV::Create(shared, folder);
    for (const char *text : names) {
        auto object = FwClassObject::Create(shared, folder);
        object->setValueByTypeId(name->typeId(), IVariantEx(std::string(text)));
        folders->Add(object);
    }
    IServerTask task;
    UIServerCalls::bindTask(task, admin);
    UIServerCalls::instance().saveNode(&task, admin, INode::fromFwNode(folders));
}

/// The folders the server reads back: the value of the field `field` of
/// each ("-" when Folder has no such field), sorted.
std::multiset<std::string> storedFolders(const char *field = "name")
{
    const std::shared_ptr<IServiceCtx> shared = UIMain::instance()->serviceCtx();
    const std::shared_ptr<ISession> admin = UIMain::instance()->adminSession();
    FwClass *folder = storedFolder();
    if (!folder)
        return {};
    FwField *name = fieldNamed(folder, field);
    auto folders = FwClassObjectV::Create(shared, folder);
    IServerTask task;
    UIServerCalls::bindTask(task, admin);
    UIServerCalls::instance().readNode(&task, admin, folders,
                                       std::static_pointer_cast<FwScope>(IScope::Create(shared, "Gallery::Folder")));
    std::multiset<std::string> out;
    for (uint64_t i = 0; i < folders->size(); ++i)
        out.insert(name ? folders->at(i)->valueByTypeId(name->typeId()).toString() : std::string("-"));
    return out;
}

/// The rows of the schema tree, all levels expanded, that show an element
/// of the kind `kind` named `name`.
std::vector<QTreeWidgetItem *> schemaRowsOf(UIMainWindow &window, const char *name, int kind)
{
    UIPackageTree *tree = window.schemaTree();
    tree->expandAll();
    std::vector<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (auto *item = dynamic_cast<UITreeWidgetItem *>(*it);
            item && item->fwType() == kind && item->fwSchema() && item->fwSchema()->name() == name)
            rows.push_back(item);
    return rows;
}

int schemaRows(UIMainWindow &window, const char *name, int kind)
{
    return int(schemaRowsOf(window, name, kind).size());
}

/// Selects the first row of the element `name` of the kind `kind` in the
/// schema tree by a click, as a person does before a command of the Schema
/// menu.
void clickSchemaRow(UIMainWindow &window, const char *name, int kind)
{
    window.schemaDock()->raise();
    const std::vector<QTreeWidgetItem *> rows = schemaRowsOf(window, name, kind);
    ASSERT_FALSE(rows.empty()) << "no row of " << name << " in the schema tree";
    UIPackageTree *tree = window.schemaTree();
    tree->scrollToItem(rows.front());
    clickThroughWindow(tree->viewport(), tree->visualItemRect(rows.front()).center());
    ASSERT_EQ(tree->currentItem(), rows.front());
}

} // namespace

// A person deletes the class Folder, which holds two folders: Schema >
// "Delete...", Yes. The server refuses, the refusal is shown, and the
// schema, the tree and the folders stay as they were. Then the field
// "name" is deleted the same way: the field is gone from the schema and
// the tree, the folders themselves stay.
TEST_F(AdminProgramTest, AClassHoldingObjectsIsNotDeletedAndItsFieldGoesWithoutTheObjects)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    ASSERT_NO_FATAL_FAILURE(storeFolders({"news", "ads"}));
    ASSERT_EQ(storedFolders(), (std::multiset<std::string>{"ads", "news"}));
    const int link = storedFolder()->generalizationLink()->id();
    window.schemaTree()->reload();
    ASSERT_EQ(schemaRows(window, "name", IST_FIELD), 1);

    ASSERT_NO_FATAL_FAILURE(clickSchemaRow(window, "Folder", IST_CLASS));
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("Delete..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.lines.size() == 2; }, 20000)) << prompts.lines.size();
    EXPECT_EQ(prompts.lines[0], "Delete item: Do you really want to delete this class ?");
    EXPECT_EQ(prompts.lines[1].rfind("Error: ", 0), 0u) << prompts.lines[1];
    EXPECT_NE(prompts.lines[1].find("Sub class has entries"), std::string::npos) << prompts.lines[1];
    ASSERT_NE(storedFolder(), nullptr) << "the refused class is gone from the schema";
    EXPECT_NE(fieldNamed(storedFolder(), "name"), nullptr) << "the refused class lost its field";
    ASSERT_NE(storedFolder()->generalizationLink(), nullptr);
    EXPECT_EQ(storedFolder()->generalizationLink()->id(), link);
    EXPECT_EQ(schemaRows(window, "Folder", IST_CLASS), 1);
    EXPECT_EQ(schemaRows(window, "name", IST_FIELD), 1);
    EXPECT_EQ(storedFolders(), (std::multiset<std::string>{"ads", "news"}));
    keepShot(&window, "vkbadmin_refuseddelete_xtest.png");

    prompts.lines.clear();
    ASSERT_NO_FATAL_FAILURE(clickSchemaRow(window, "name", IST_FIELD));
    chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("Delete..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldNamed(storedFolder(), "name") == nullptr; }, 20000))
        << (prompts.lines.empty() ? std::string() : prompts.lines.back());
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Delete item: Do you really want to delete this field ?"});
    EXPECT_EQ(schemaRows(window, "name", IST_FIELD), 0);
    EXPECT_EQ(schemaRows(window, "Folder", IST_CLASS), 1);
    EXPECT_EQ(storedFolders(), (std::multiset<std::string>{"-", "-"}));
    window.close();
}

// The scheduled tasks go out through File > Export > "Scheduled tasks..."
// and come back through File > Import > "Scheduled Tasks...", each file
// named in Qt's own file dialog: the task deleted between the two is the
// service's again, with all it held, and the "Tasks" dock shows it without
// a reload.
TEST_F(AdminProgramTest, ScheduledTasksGoOutAndComeBackThroughQtsFileDialogs)
{
    config = configWithTaskLibrary(dir);
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    FwTaskScheduler *scheduler = ctx->taskScheduler();
    ASSERT_NE(scheduler, nullptr);
    const auto save = [](FwSyncEntry *entry) {
        FwSyncEntries entries;
        entries.add(entry);
        IServerTask task;
        UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
        UIServerCalls::instance().saveSchedTasks(&task, UIMain::instance()->adminSession(), &entries);
    };
    save(new FwSyncEntry(nullptr,
                         new FwSchedTask(ctx, -30, "nightly_clean", "clean", "nightly",
                                         ctx->fwRoleContext()->findUserByName("admin"), false, "0 4 * * *", true),
                         'N', 1));
    ASSERT_EQ(scheduler->schedTasksCount(), 1);
    const auto tasks = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < scheduler->schedTasksCount(); ++i) {
            FwSchedTask *t = scheduler->schedTask(i);
            out.push_back(t->currentName() + " " + t->methodLib() + "." + t->method() + " as " +
                          (t->user() ? t->user()->name() : "-") + " at " + t->cronStr() +
                          (t->isActive() ? " active" : " inactive") + (t->id() > 0 ? "" : " unstored"));
        }
        return out;
    };
    const std::vector<std::string> before = tasks();
    ASSERT_EQ(before, std::vector<std::string>{"nightly_clean nightly.clean as admin at 0 4 * * * inactive"});
    UITaskTree *tree = window.taskTree();
    tree->reload();
    window.tasksDock()->raise();

    const std::string file = dir.path() + "tasks.vkx";
    ASSERT_NO_FATAL_FAILURE(
        fileCommand(window, {QStringLiteral("Export"), QStringLiteral("Scheduled tasks...")}, file));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Scheduled tasks successfully exported"});
    ASSERT_TRUE(fileExists(file));

    save(new FwSyncEntry(scheduler->schedTask(0)->cloneLocal(), nullptr, 'D', 1));
    ASSERT_EQ(scheduler->schedTasksCount(), 0);
    tree->reload();
    ASSERT_EQ(itemNamed(tree, "nightly_clean"), nullptr);

    prompts.lines.clear();
    ASSERT_NO_FATAL_FAILURE(
        fileCommand(window, {QStringLiteral("Import"), QStringLiteral("Scheduled Tasks...")}, file));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Import: Scheduled tasks successfully imported"});
    EXPECT_EQ(tasks(), before);
    QTreeWidgetItem *row = itemNamed(tree, "nightly_clean");
    ASSERT_NE(row, nullptr) << "the Tasks dock does not show the imported task";
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    keepShot(&window, "vkbadmin_tasksimport_xtest.png");

    // The imported task opens from its row with what it holds.
    std::vector<std::string> inEditor;
    ModalScript open({[&](QWidget *w) {
        auto *edit = qobject_cast<UISchedTaskEdit *>(w);
        if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
            return false;
        for (QString text : {edit->nameEdit()->text(), edit->libraryEdit()->text(), edit->methodEdit()->text(),
                             edit->userBox()->currentText(), edit->cronEdit()->text()})
            inEditor.push_back(text.toStdString());
        edit->reject();
        return true;
    }});
    doubleClickThroughWindow(tree->viewport(), tree->visualItemRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(inEditor, (std::vector<std::string>{"nightly_clean", "nightly", "clean", "admin", "0 4 * * *"}));

    // The same file once more, while its task is in the service again: the
    // import is refused in a box, and the service and the dock hold the
    // task once.
    prompts.lines.clear();
    ASSERT_NO_FATAL_FAILURE(
        fileCommand(window, {QStringLiteral("Import"), QStringLiteral("Scheduled Tasks...")}, file));
    ASSERT_EQ(prompts.lines.size(), 1u) << ::testing::PrintToString(prompts.lines);
    EXPECT_EQ(prompts.lines[0].rfind("Error: ", 0), 0u) << prompts.lines[0];
    EXPECT_NE(prompts.lines[0].find("Scheduled task nightly_clean already exists"), std::string::npos)
        << prompts.lines[0];
    EXPECT_EQ(tasks(), before);
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    window.close();
}

// A person generates the Java classes of the schema: File > "Generate
// Classes" > "Java Classes...", the folder named in Qt's own folder dialog.
// The folder then holds a source file of the class Folder.
TEST_F(AdminProgramTest, JavaClassesGoIntoTheFolderChosenInQtsFolderDialog)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    const std::string out = dir.path() + "java";
    std::filesystem::create_directories(out);
    FwExportJava::curr_path.clear();

    ASSERT_NO_FATAL_FAILURE(fileCommand(window, {QStringLiteral("Generate Classes"), QStringLiteral("Java Classes...")}, out));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Export: Java files successfully exported"});
    EXPECT_EQ(FwExportJava::curr_path, out);
    std::vector<std::string> sources;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.is_regular_file() && entry.path().filename().string() == "Folder.java")
            sources.push_back(entry.path().string());
    EXPECT_EQ(sources.size(), 1u) << "no single Folder.java below " << out;
    FwExportJava::curr_path.clear();
    window.close();
}

// The schema of one service goes to another through the files of File >
// Export > Schema > "All..." and File > Import > "Schema...": signed in to
// the new service svc2, the person imports the file, and svc2's schema
// holds the package, the classes, the field and the association, which
// the "Schema" dock shows without a reload. The same file imported a
// second time is refused as a whole: the box says so and neither the
// schema nor the dock holds anything twice.
TEST_F(AdminProgramTest, ASchemaCarriedToAnotherServiceIsShownAndASecondImportIsRefusedWhole)
{
    config = dir.write("vkb_server.ini", "DATAROOT = " + dir.path() + "data\n[svc]\nDBTYPE = sqlite\nDBSTRING = "
                                             "svc.db\n[svc2]\nDBTYPE = sqlite\nDBSTRING = svc2.db\n");
    UIMain::instance()->setConfigFile(config);
    const std::string file = dir.path() + "schema.vkx";
    {
        // The in-process server opens both new services: each asks for its
        // first administrator password.
        ModalScript signIn({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1"),
                            adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
        UIMainWindow first;
        ASSERT_EQ(first.mode(), UIMainWindow::ModeAdmin);
        first.show();
        ASSERT_TRUE(exposed(&first));
        storeGallery(GalleryParts::WithMediaAndLink);
        ASSERT_NO_FATAL_FAILURE(
            fileCommand(first, {QStringLiteral("Export"), QStringLiteral("Schema"), QStringLiteral("All...")}, file));
        ASSERT_EQ(prompts.lines, std::vector<std::string>{"Export: Scheme successfully exported"});
        first.close();
    }
    // The program ends and starts again for svc2.
    UIMain::instance()->releaseAll();
    prompts.lines.clear();

    ModalScript signIn({signInStep(nullptr, "Admin-Pw-1", "svc2")});
    UIMainWindow window;
    ASSERT_EQ(window.mode(), UIMainWindow::ModeAdmin);
    window.resize(1000, 800);
    window.show();
    ASSERT_TRUE(exposed(&window));
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    ASSERT_EQ(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Folder"), nullptr);
    // What svc2's schema holds, as "kind name" lines and "field type.name", sorted.
    const auto gallery = [&] {
        FwSyncEntries entries;
        ctx->fwRootPackage()->schemaToSyncEntries(entries);
        std::vector<std::string> out;
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            const FwSchema *e = entries.syncEntry(i)->newSchema();
            out.push_back(std::to_string(int(e->fwType())) + " " + e->name());
            if (auto *t = dynamic_cast<const FwTypeEx *>(e))
                for (FwField *f : t->fields())
                    out.push_back("field " + e->name() + "." + f->name());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const QStringList importSchema{QStringLiteral("Import"), QStringLiteral("Schema...")};

    ASSERT_NO_FATAL_FAILURE(fileCommand(window, importSchema, file));
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"Import: Scheme successfully imported"});
    auto *folder = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Gallery::Folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_GT(folder->id(), 0);
    EXPECT_NE(fieldNamed(folder, "name"), nullptr);
    const std::vector<std::string> imported = gallery();
    EXPECT_NE(std::find(imported.begin(), imported.end(), "4 Folder_Media"), imported.end())
        << ::testing::PrintToString(imported);
    EXPECT_EQ(schemaRows(window, "Gallery", IST_PACKAGE), 1);
    EXPECT_GE(schemaRows(window, "Folder", IST_CLASS), 1);
    EXPECT_GE(schemaRows(window, "Media", IST_CLASS), 1);
    keepShot(&window, "vkbadmin_schemaimport_xtest.png");
    const int folderRows = schemaRows(window, "Folder", IST_CLASS);

    prompts.lines.clear();
    ASSERT_NO_FATAL_FAILURE(fileCommand(window, importSchema, file));
    ASSERT_EQ(prompts.lines.size(), 1u) << ::testing::PrintToString(prompts.lines);
    EXPECT_EQ(prompts.lines[0].rfind("Error: ", 0), 0u) << prompts.lines[0];
    EXPECT_NE(prompts.lines[0].find("Package Gallery already exists in the root package"), std::string::npos)
        << prompts.lines[0];
    EXPECT_EQ(gallery(), imported);
    EXPECT_EQ(schemaRows(window, "Gallery", IST_PACKAGE), 1);
    EXPECT_EQ(schemaRows(window, "Folder", IST_CLASS), folderRows);
    window.close();
}

// The roles file of File > Export > "Roles..." imported through File >
// Import > "Roles..." while its user and group are still in the service:
// the import is refused with the reason in a box, and the service holds
// dan and "Editors" once each, as before.
TEST_F(AdminProgramTest, RolesImportedOverThemselvesAreRefusedWhole)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    FwRoleContext *roles = ctx->fwRoleContext();
    saveRoleEntry(new FwSyncEntry(nullptr, new FwUser(ctx, -31, "dan", "", "", true), 'N', 1));
    saveRoleEntry(new FwSyncEntry(nullptr, new FwGroup(ctx, -32, "Editors", roles->rootGroup(), true), 'N', 1));
    // Users as names, groups as "group name", sorted.
    const auto held = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < roles->userCount(); ++i)
            out.push_back(roles->user(i)->name());
        std::vector<FwGroup *> stack{roles->rootGroup()};
        while (!stack.empty()) {
            FwGroup *group = stack.back();
            stack.pop_back();
            for (int i = 0; i < group->subGroupCount(); ++i) {
                out.push_back("group " + group->subGroup(i)->name());
                stack.push_back(group->subGroup(i));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = held();
    ASSERT_EQ(before, (std::vector<std::string>{"admin", "dan", "group Editors", "group adminGroup"}));

    const std::string file = dir.path() + "roles.vkx";
    ASSERT_NO_FATAL_FAILURE(fileCommand(window, {QStringLiteral("Export"), QStringLiteral("Roles...")}, file));
    ASSERT_EQ(prompts.lines, std::vector<std::string>{"Export: Roles successfully exported"});

    prompts.lines.clear();
    ASSERT_NO_FATAL_FAILURE(fileCommand(window, {QStringLiteral("Import"), QStringLiteral("Roles...")}, file));
    ASSERT_EQ(prompts.lines.size(), 1u) << ::testing::PrintToString(prompts.lines);
    EXPECT_EQ(prompts.lines[0].rfind("Error: ", 0), 0u) << prompts.lines[0];
    EXPECT_NE(prompts.lines[0].find("User dan already exists"), std::string::npos) << prompts.lines[0];
    EXPECT_EQ(held(), before);
    window.rolesDock()->raise();
    EXPECT_EQ(window.userTree()->findItems(QStringLiteral("dan"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    EXPECT_EQ(window.groupTree()->findItems(QStringLiteral("Editors"), Qt::MatchExactly | Qt::MatchRecursive).size(),
              1);
    window.close();
}

// A person switches the history of the field "name", which two folders
// fill, on and off again: its row clicked, Schema > "Edit...", the box
// "With History" clicked, OK. After each switch the schema holds the
// field with that flag and the folders keep their names.
TEST_F(AdminProgramTest, AFieldHoldingValuesKeepsThemAsItsHistoryIsSwitchedOnAndOff)
{
    std::unique_ptr<UIMainWindow> shown;
    ASSERT_NO_FATAL_FAILURE(showSignedInWindow(shown));
    UIMainWindow &window = *shown;
    storeGallery();
    ASSERT_NO_FATAL_FAILURE(storeFolders({"news", "ads"}));
    window.schemaTree()->reload();
    const int id = fieldNamed(storedFolder(), "name")->id();

    for (const bool history : {true, false}) {
        SCOPED_TRACE(history ? "switched on" : "switched off");
        ASSERT_NO_FATAL_FAILURE(clickSchemaRow(window, "name", IST_FIELD));
        ModalScript script({[&](QWidget *w) {
            auto *edit = qobject_cast<UIFieldEdit *>(w);
            if (!edit || !edit->isVisible() || !QTest::qWaitForWindowExposed(edit, 10000))
                return false;
            EXPECT_EQ(edit->nameEdit()->text().toStdString(), "name");
            EXPECT_EQ(edit->historyBox()->isChecked(), !history);
            // On the box itself: the check box has no text beside it.
            QStyleOptionButton option;
            option.initFrom(edit->historyBox());
            clickThroughWindow(edit->historyBox(),
                               edit->historyBox()->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option,
                                                                            edit->historyBox()).center());
            EXPECT_EQ(edit->historyBox()->isChecked(), history);
            if (history)
                keepShot(edit, "vkbadmin_fieldhistory_xtest.png");
            clickThroughWindow(edit->buttonBox()->button(QDialogButtonBox::Ok));
            return true;
        }});
        chooseFromMenuBar(window, QStringLiteral("Schema"), QStringLiteral("Edit..."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
        EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
        FwField *field = fieldNamed(storedFolder(), "name");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->id(), id);
        EXPECT_EQ(field->withHistory(), history);
        EXPECT_EQ(storedFolders(), (std::multiset<std::string>{"ads", "news"}));
        EXPECT_EQ(schemaRows(window, "name", IST_FIELD), 1);
    }
    window.close();
}
