// On a real X server: the administration program signs in to a new
// in-process service (the first administrator password given in its
// dialog) and shows its main window in admin mode. The screen grab of the
// window is kept beside the test as vkbadmin_xtest.png; the package icon of
// the "Schema" dock is found in the dock's part, while the empty code area
// in the middle is one colour.
#include "../server/adminprogramfixture.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/roleedit/uiuserbrowse.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmfile.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <set>

using namespace adminprogram;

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

/// The first item of `tree` whose text is `text`, searched in all levels.
QTreeWidgetItem *itemNamed(QTreeWidget *tree, const char *text)
{
    const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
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
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ModalScript signIn({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
    UIMainWindow window;
    ASSERT_EQ(window.mode(), UIMainWindow::ModeAdmin);
    window.resize(1000, 800);
    window.show();
    ASSERT_TRUE(exposed(&window));
    {
        // bob, stored before the person starts.
        auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwUser(ctx, -31, "bob", "", "", true), 'N', 1));
        IServerTask task;
        UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
        UIServerCalls::instance().saveRoles(&task, UIMain::instance()->adminSession(), &entries);
    }
    window.rolesDock()->raise();

    ModalScript newGroup({[](QWidget *w) {
        auto *edit = qobject_cast<UIGroupEdit *>(w);
        if (!edit)
            return false;
        QTest::keyClicks(edit->nameEdit(), QStringLiteral("Editors"));
        QTest::mouseClick(edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return true;
    }});
    chooseFromMenuBar(window, QStringLiteral("Roles"), QStringLiteral("new Group..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newGroup.done() == 1; }));
    IGroupTree *groups = window.groupTree();
    QTreeWidgetItem *editors = itemNamed(groups, "Editors");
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
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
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
