// The device area of the signage client walked as a person walks it on a
// real X server: devices picked on the device page with clicks and
// Ctrl-clicks, the page's tool bar and row menu, the question boxes, the
// group chooser, the package dialog with Qt's file dialog, the device list
// of a platform's publish, the device log page, the sign-in dialog, and a
// user with narrow rights. Each path keeps a checked screenshot and reads
// back through a second connection what the server holds.
#include "devicefixture.h"
#include "journeys/person.h"
#include "platformfixture.h"
#include "playerwriter.h"
#include "xserver/xhost.h"
#include "xserver/xshot.h"

#include "devices/apkdialog.h"
#include "devices/devicebrowse.h"
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/logcentral.h"
#include "devices/logtable.h"
#include "devices/platformcentral.h"
#include "devices/platformtable.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"
#include "signagemodel.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/roleedit/iroletrees.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/scope/iscope.h"
#include "testpaths.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using person::Answers;
using person::click;
using person::menuEntry;
using person::on;
using person::queuedClick;
using xhost::Host;

/// Keeps a checked screenshot of `window` among the build tree's artefacts.
void keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    person::shoot(window, QStringLiteral("devices-") + name, expected, testpaths::artifactDir());
}

/// A name no earlier run of this process used.
std::string fresh(const std::string &stem)
{
    static int run = 0;
    return stem + "-" + std::to_string(++run);
}

/// Processes events until every step of `answers` ran and `front` (null:
/// nothing) is the modal widget in front again.
void settle(Answers &answers, QWidget *front = nullptr)
{
    EXPECT_TRUE(answers.settle([front] {
        return QApplication::activeModalWidget() == front && !QApplication::activePopupWidget();
    })) << "stuck at: "
        << answers.pending();
}

/// A step on the message box titled `title`, answered with `button`; its
/// text goes to `text` when given.
Answers::Step answerBox(const QString &title, QMessageBox::StandardButton button, QString *text = nullptr)
{
    return on<QMessageBox>(
        [=](QMessageBox *box) {
            if (text)
                *text = box->text();
            queuedClick(box->button(button));
        },
        [=](QMessageBox *box) { return box->windowTitle() == title && box->isVisible() && box->button(button); });
}

/// A click with `modifiers` at `at` of `widget`, through its window.
void clickWith(QWidget *widget, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, widget->mapTo(window, at));
}

/// The column of `view` captioned `caption`; -1 when none.
int columnOf(const QAbstractItemView *view, const QString &caption)
{
    const QAbstractItemModel *model = view->model();
    for (int c = 0; model && c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == caption)
            return c;
    return -1;
}

/// The row of `view` whose cell in the column captioned `caption` shows
/// `text`; -1 when none.
int rowOf(const QAbstractItemView *view, const QString &caption, const QString &text)
{
    const int column = columnOf(view, caption);
    for (int r = 0; column >= 0 && r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, column).data().toString() == text)
            return r;
    return -1;
}

/// The text of the cell of the row showing `name` under "Name", in the
/// column captioned `caption`.
QString cellOf(const QAbstractItemView *view, const std::string &name, const QString &caption)
{
    const int row = rowOf(view, QStringLiteral("Name"), QString::fromStdString(name));
    const int column = columnOf(view, caption);
    return row < 0 || column < 0 ? QString() : view->model()->index(row, column).data().toString();
}

/// The centre of the name cell of the device `name` in `view` (scrolled
/// into sight); an invalid point when no row shows it.
QPoint nameCell(QAbstractItemView *view, const std::string &name)
{
    const int row = rowOf(view, QStringLiteral("Name"), QString::fromStdString(name));
    if (row < 0)
        return QPoint(-1, -1);
    const QModelIndex index = view->model()->index(row, columnOf(view, QStringLiteral("Name")));
    view->scrollTo(index);
    return view->visualRect(index).center();
}

/// Picks the devices `names` in `view` as a person does: a click on the
/// first one's name, Ctrl-clicks on the others.
void pickDevices(QAbstractItemView *view, const std::vector<std::string> &names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        const QPoint at = nameCell(view, names[i]);
        ASSERT_NE(at, QPoint(-1, -1)) << "no row " << names[i];
        clickWith(view->viewport(), at, i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }
    QCoreApplication::processEvents();
}

/// The name of the object at the other end of a to-one link; empty when
/// nothing is linked.
template <typename T>
std::string linkedName(const std::shared_ptr<T> &object)
{
    return object && !object->isNull() ? object->getName() : std::string();
}

/// A loaded device page of the signed-in user, shown in a main window, its
/// poller slowed down so that only the test's reads change it.
struct DevicePage {
    DevicePage()
    {
        table.load();
        table.poller()->setPeriod(std::chrono::hours(1));
    }
    DeviceTable table;
};

// ---------------------------------------------------------------- device page

// Three players: two run playlists, one a platform. The administrator picks
// the two with playlists (a click and a Ctrl-click) and asks to detach the
// playlists: answered No, nothing changes; answered Yes, both lose their
// playlist on the server and get a publish time, and the playlists stay.
// He then gives the third device the group "editors" through the group
// chooser (Ok stays off until a group is clicked), renames a device but
// cancels, and deletes one device from its row menu: No keeps it, Yes
// removes it on the server while its playlist stays.
TEST(DevicesX, AdminDetachesTwoPlaylistsSetsAnOwnerAndDeletesADevice)
{
    IApplication::cleanup();
    const std::string a = fresh("hall-a"), b = fresh("hall-b"), c = fresh("hall-c");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = a, .playlist = "Hall loop A"},
                                                      {.name = b, .playlist = "Hall loop B"},
                                                      {.name = c, .platform = "Hall floor", .status = 2,
                                                       .details = "running"}});
    const int64_t idA = stored->at(0)->id(), idB = stored->at(1)->id(), idC = stored->at(2)->id();
    const int64_t playlistA = stored->at(0)->getPlaylist()->id();
    rig::ClientSignIn admin("admin");
    DevicePage page;
    DeviceTable &table = page.table;
    Host host(&table, table.toolBar());
    const QString slot = QStringLiteral("Playlist/Platform");
    ASSERT_EQ(cellOf(&table, a, slot), QStringLiteral("Hall loop A"));

    pickDevices(&table, {a, b});
    ASSERT_EQ(table.selectedNodeViews().size(), 2u);
    EXPECT_TRUE(table.detachPlaylistAction()->isEnabled());
    EXPECT_FALSE(table.renameAction()->isEnabled()) << "rename offered for two devices";
    keepShot(host.window(), QStringLiteral("two-picked"), {&table, table.toolBar()});

    Answers answers;
    answers.then("the detach question", answerBox(QStringLiteral("Detach Playlist"), QMessageBox::No));
    person::clickAction(table.toolBar(), table.detachPlaylistAction());
    settle(answers);
    EXPECT_EQ(linkedName(devicefixture::storedDevice(players, idA)->getPlaylist()), "Hall loop A");
    EXPECT_EQ(linkedName(devicefixture::storedDevice(players, idB)->getPlaylist()), "Hall loop B");

    const IDateTime before = IDateTime::now();
    answers.then("the detach question", answerBox(QStringLiteral("Detach Playlist"), QMessageBox::Yes));
    person::clickAction(table.toolBar(), table.detachPlaylistAction());
    settle(answers);
    for (int64_t id : {idA, idB}) {
        auto device = devicefixture::storedDevice(players, id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(linkedName(device->getPlaylist()), "") << device->getName();
        EXPECT_TRUE(device->getPlaylistTS().isValid() && !(device->getPlaylistTS() < before)) << device->getName();
    }
    {
        auto playlists = PlaylistV::Create(players.connection.serviceCtx);
        players.task.readNode(players.connection.session, playlists,
                              IScope::Create(players.connection.serviceCtx,
                                             "Playlist[ID==" + std::to_string(playlistA) + "]"));
        EXPECT_EQ(playlists->size(), 1u) << "the detached playlist is gone";
    }

    // The group chooser, from the tool bar.
    pickDevices(&table, {c});
    int chosen = -1;
    bool okOffBeforePick = false;
    answers.then("the group chooser", on<GroupDialog>([&](GroupDialog *chooser) {
                     okOffBeforePick = !chooser->buttonBox()->button(QDialogButtonBox::Ok)->isEnabled();
                     IGroupTree *tree = chooser->groupTree();
                     tree->expandAll();
                     QTreeWidgetItem *editors = nullptr;
                     for (QTreeWidgetItemIterator it(tree); *it; ++it)
                         if ((*it)->text(0) == QLatin1String("editors"))
                             editors = *it;
                     ASSERT_NE(editors, nullptr) << "the chooser does not list the group";
                     tree->scrollToItem(editors);
                     click(tree->viewport(), tree->visualItemRect(editors).center());
                     ASSERT_NE(chooser->selectedGroup(), nullptr);
                     chosen = chooser->selectedGroup()->id();
                     keepShot(chooser, QStringLiteral("group-chooser"), {tree});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    person::clickAction(table.toolBar(), table.groupOwnerAction());
    settle(answers);
    EXPECT_TRUE(okOffBeforePick) << "Ok offered before a group was picked";
    {
        auto device = devicefixture::storedDevice(players, idC, "{StatusAssoc, PlatformAssoc}");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->groupOwnerId(), chosen);
        ASSERT_NE(device->getStatusAssoc(), nullptr);
        EXPECT_EQ(device->getStatusAssoc()->groupOwnerId(), chosen) << "the status link keeps its owner";
        EXPECT_NE(device->getPlatformAssoc()->groupOwnerId(), chosen) << "the platform link took the owner";
    }

    // A rename cancelled stores nothing.
    answers.then("the rename dialog", [&](QWidget *front) {
        auto *dialog = qobject_cast<QDialog *>(front);
        if (!dialog || dialog->objectName() != QLatin1String("renameDeviceDialog"))
            return false;
        auto *edit = dialog->findChild<QLineEdit *>();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("never stored"));
        QTest::keyClick(edit, Qt::Key_Escape);
        return true;
    });
    person::clickAction(table.toolBar(), table.renameAction());
    settle(answers);
    EXPECT_EQ(devicefixture::storedDevice(players, idC)->getName(), c);
    EXPECT_EQ(cellOf(&table, c, QStringLiteral("Name")), QString::fromStdString(c));

    // Delete from the row's menu: No, then Yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        pickDevices(&table, {a});
        answers.then("the row's menu", menuEntry(QStringLiteral("Delete")));
        answers.then("the delete question", answerBox(QStringLiteral("Delete device"), answer));
        person::rightPressAndRelease(table.viewport(), nameCell(&table, a));
        settle(answers);
        const bool kept = devicefixture::storedDevice(players, idA) != nullptr;
        EXPECT_EQ(kept, answer == QMessageBox::No);
        EXPECT_EQ(rowOf(&table, QStringLiteral("Name"), QString::fromStdString(a)) >= 0, kept);
    }
    keepShot(host.window(), QStringLiteral("one-deleted"), {&table});
    EXPECT_NE(devicefixture::storedDevice(players, idB), nullptr) << "the other device went too";
}

} // namespace
