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
#include "xserver/groupchooserx.h"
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
#include "devices/webaddondialog.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "shell/clientmain.h"
#include "shell/groupdialog.h"
#include "shell/logindialog.h"
#include "shell/loginpasswordwidget.h"
#include "shell/mainwindow.h"
#include "signagemodel.h"

#include "pallwick/kit/iactionhandler.h"
#include "support/testsupport.h"
#include "pallwick/roleedit/iroletrees.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/scope/iscope.h"
#include "testpaths.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QStackedWidget>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using person::Answers;
using person::click;
using person::menuEntry;
using person::answered;
using person::markAnswered;
using person::on;
using person::queuedClick;
using xhost::Host;

/// Keeps a checked screenshot of `window` among the build tree's artefacts.
QImage keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    return person::shoot(window, QStringLiteral("devices-") + name, expected, testpaths::artifactDir());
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
            markAnswered(box);
            if (text)
                *text = box->text();
            queuedClick(box->button(button));
        },
        [=](QMessageBox *box) {
            return box->windowTitle() == title && box->isVisible() && box->button(button) && !answered(box);
        });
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

/// The texts of `view`'s column captioned `caption`, top to bottom.
QStringList columnTexts(const QAbstractItemView *view, const QString &caption)
{
    QStringList texts;
    const int column = columnOf(view, caption);
    for (int r = 0; column >= 0 && r < view->model()->rowCount(); ++r)
        texts << view->model()->index(r, column).data().toString();
    return texts;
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

// Four players: two run playlists, one a platform, one nothing. The
// administrator picks the two with playlists (a click and a Ctrl-click) and
// asks to detach the playlists: answered No, nothing changes; answered Yes,
// both lose their playlist on the server and get a publish time, and the
// playlists stay. He gives the third device the group "editors" through the
// group chooser (Ok stays off until a group is clicked). He picks the device
// without links and then the third: "Power On/Off..." wants one device, and
// "Detach platform" takes the platform off, both getting a publish time. He
// renames the third (cancelled, then confirmed: the name is stored and the
// owner given stays), and deletes one device from its row menu: No keeps
// it, Yes removes it on the server while its playlist stays.
TEST(DevicesX, AdminDetachesTwoPlaylistsSetsAnOwnerAndDeletesADevice)
{
    IApplication::cleanup();
    const std::string a = fresh("hall-a"), b = fresh("hall-b"), c = fresh("hall-c"), d = fresh("hall-d");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = a, .playlist = "Hall loop A"},
                                                      {.name = b, .playlist = "Hall loop B"},
                                                      {.name = c, .platform = "Hall floor", .status = 2,
                                                       .details = "running"},
                                                      {.name = d}});
    const int64_t idA = stored->at(0)->id(), idB = stored->at(1)->id(), idC = stored->at(2)->id();
    const int64_t idD = stored->at(3)->id();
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
                     IGroup *group = groupchooserx::pickGroup(chooser, QStringLiteral("editors"));
                     ASSERT_NE(group, nullptr);
                     chosen = group->id();
                     keepShot(chooser, QStringLiteral("group-chooser"), {chooser->groupTree()});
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

    // The device without links picked first, the one with the platform
    // second: "Detach platform" is offered, and both get a publish time.
    // "Power On/Off..." wants one device.
    pickDevices(&table, {d, c});
    EXPECT_FALSE(table.detachPlaylistAction()->isEnabled());
    ASSERT_TRUE(table.detachPlatformAction()->isEnabled());
    QString warning;
    answers.then("the warning", answerBox(QStringLiteral("Warning"), QMessageBox::Ok, &warning));
    person::clickAction(table.toolBar(), table.powerOnOffAction());
    settle(answers);
    EXPECT_EQ(warning, QStringLiteral("Please select just one device"));
    const IDateTime beforePlatform = IDateTime::now();
    answers.then("the detach question", answerBox(QStringLiteral("Detach Platform"), QMessageBox::Yes));
    person::clickAction(table.toolBar(), table.detachPlatformAction());
    settle(answers);
    for (int64_t id : {idC, idD}) {
        auto device = devicefixture::storedDevice(players, id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(linkedName(device->getPlatform()), "") << device->getName();
        EXPECT_FALSE(device->getPlaylistTS() < beforePlatform) << device->getName();
    }
    EXPECT_EQ(cellOf(&table, c, slot), QString()) << "the row still shows the platform";

    // A rename cancelled stores nothing; one confirmed stores the name and
    // keeps the owner just given.
    const std::string renamed = c + " east";
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        pickDevices(&table, {c});
        answers.then("the rename dialog", [&, key](QWidget *front) {
            auto *dialog = qobject_cast<QDialog *>(front);
            if (!dialog || dialog->objectName() != QLatin1String("renameDeviceDialog"))
                return false;
            auto *edit = dialog->findChild<QLineEdit *>();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromStdString(renamed));
            QTest::keyClick(edit, key);
            return true;
        });
        person::clickAction(table.toolBar(), table.renameAction());
        settle(answers);
        const std::string expected = key == Qt::Key_Escape ? c : renamed;
        auto device = devicefixture::storedDevice(players, idC, "{StatusAssoc}");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getName(), expected);
        EXPECT_EQ(device->groupOwnerId(), chosen) << "the rename took the owner back";
        EXPECT_EQ(device->getStatusAssoc()->groupOwnerId(), chosen) << "the rename took the status link's owner back";
        EXPECT_EQ(cellOf(&table, expected, QStringLiteral("Name")), QString::fromStdString(expected));
    }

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

// ---------------------------------------------------------------- device list of a publish

/// Clicks the row of the platform table that shows `name`.
void clickPlatform(PlatformTable *table, const std::string &name)
{
    const QModelIndex index = platformfixture::Page::rowNamed(table, name);
    ASSERT_TRUE(index.isValid()) << "no platform row " << name;
    click(table->viewport(), table->visualRect(index).center());
}

// A platform is published from the platform page. The person first picks a
// device in the device list and cancels: nothing changes. He publishes
// again and presses Ok with nothing picked: "No device selected!" comes
// up and the list stays open. He then picks two devices (one of which runs
// a playlist) with a click and a Ctrl-click and presses Ok: both run the
// platform on the server, the playlist is taken off, and a third device is
// untouched.
TEST(DevicesX, APlatformPublishedToTwoDevicesPickedInTheDeviceList)
{
    IApplication::cleanup();
    const std::string a = fresh("foyer-a"), b = fresh("foyer-b"), c = fresh("foyer-c");
    const std::string platformName = fresh("Foyer");
    int64_t idA = 0, idB = 0, idC = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        store.addPlatform(platformName, {{"Foyer loop", true, -1}});
        auto devices = devicefixture::addPlayers(store.writer, {{.name = a, .playlist = "Foyer old loop"},
                                                                {.name = b},
                                                                {.name = c, .playlist = "Foyer other loop"}});
        idA = devices->at(0)->id();
        idB = devices->at(1)->id();
        idC = devices->at(2)->id();
    });
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickPlatform(central->platformTable(), platformName);
    ASSERT_TRUE(person::waitFor([&] { return central->publishAction()->isEnabled(); }, 5000));

    // Cancelled, the list changes nothing.
    Answers answers;
    answers.then("the device list", on<DeviceBrowse>([&](DeviceBrowse *list) {
                     pickDevices(list->table(), {c});
                     queuedClick(list->buttons()->button(QDialogButtonBox::Cancel));
                 }));
    person::clickAction(central->toolBar(), central->publishAction());
    settle(answers);
    EXPECT_EQ(linkedName(devicefixture::storedDevice(page.store.writer, idC)->getPlatform()), "");

    QString refusal;
    DeviceBrowse *browse = nullptr;
    answers.then("the device list", on<DeviceBrowse>([&](DeviceBrowse *list) {
                     browse = list;
                     queuedClick(list->buttons()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    answers.then("the device list again", on<DeviceBrowse>([&](DeviceBrowse *list) {
                     EXPECT_EQ(list, browse) << "the list closed on Ok without a device";
                     pickDevices(list->table(), {a, b});
                     keepShot(list, QStringLiteral("publish-list"), {list->table()});
                     queuedClick(list->buttons()->button(QDialogButtonBox::Ok));
                 }));
    person::clickAction(central->toolBar(), central->publishAction());
    settle(answers);
    EXPECT_EQ(refusal, QStringLiteral("No device selected!"));

    for (int64_t id : {idA, idB}) {
        auto device = devicefixture::storedDevice(page.store.writer, id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(linkedName(device->getPlatform()), platformName) << device->getName();
        EXPECT_EQ(linkedName(device->getPlaylist()), "") << device->getName();
    }
    auto other = devicefixture::storedDevice(page.store.writer, idC);
    EXPECT_EQ(linkedName(other->getPlatform()), "");
    EXPECT_EQ(linkedName(other->getPlaylist()), "Foyer other loop");
}

// ---------------------------------------------------------------- packages

/// Writes a small package file `name` into `dir`; returns its directory
/// with a trailing '/'.
QString writePackage(const QTemporaryDir &dir, const QString &name)
{
    std::ofstream(dir.filePath(name).toStdString(), std::ios::binary) << "PK " << name.toStdString();
    return dir.path() + QLatin1Char('/');
}

/// The stored packages whose file is named `name`.
size_t storedPackages(playerwriter::Writer &writer, const std::string &name)
{
    auto packages = ApkV::Create(writer.connection.serviceCtx);
    writer.task.readNode(writer.connection.session, packages, IScope::Create(writer.connection.serviceCtx, "Apk"));
    size_t n = 0;
    for (uint64_t i = 0; i < packages->size(); ++i)
        if (auto file = packages->at(i)->getApkFile(); file && file->fileName() == name)
            ++n;
    return n;
}

/// Clicks the row of the package dialog's table that shows `name`.
void clickPackage(ApkDialog *dialog, const QString &name)
{
    QAbstractItemView *table = dialog->table();
    const QModelIndexList found = table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                        Qt::MatchContains);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    table->scrollTo(found.front());
    click(table->viewport(), table->visualRect(found.front()).center());
}

// Two devices get a package from the device page. In the package dialog the
// person loads a package file through Qt's file dialog, picks it and presses
// Ok without answering whether the playlists go: the dialog says to choose
// and stays open. He clicks "No" and Ok: both devices carry the package
// with the flag off. He then opens the dialog again, loads two more files
// and deletes the first of them, answering the question No and then Yes:
// the table picks the row that took its place, and Ok and "Delete Apk..."
// follow what it shows picked. He cancels: the deleted package is gone from
// the server, the devices keep the first.
TEST(DevicesX, TwoDevicesGetAPackageLoadedAndAnotherDeleted)
{
    IApplication::cleanup();
    const std::string a = fresh("kiosk-a"), b = fresh("kiosk-b");
    const QString first = QString::fromStdString(fresh("kiosk") + ".apk");
    const QString second = QString::fromStdString(fresh("kiosk-spare") + ".apk");
    const QString third = QString::fromStdString(fresh("kiosk-last") + ".apk");
    QTemporaryDir dir;
    const QString files = writePackage(dir, first);
    writePackage(dir, second);
    writePackage(dir, third);
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = a}, {.name = b}});
    const int64_t idA = stored->at(0)->id(), idB = stored->at(1)->id();
    rig::ClientSignIn admin("admin");
    DevicePage page;
    DeviceTable &table = page.table;
    Host host(&table, table.toolBar());
    pickDevices(&table, {a, b});
    ASSERT_TRUE(table.updateApkAction()->isEnabled());

    Answers answers;
    QString choose;
    const auto shows = [](const QString &name) {
        return [name](ApkDialog *d) {
            return !d->table()->model()->match(d->table()->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                               Qt::MatchContains)
                        .isEmpty();
        };
    };
    answers.then("the package dialog", on<ApkDialog>([](ApkDialog *d) { queuedClick(d->loadButton()); }));
    answers.then("Qt's file dialog", person::typeFileName(files, first));
    answers.then("the package dialog with the package", on<ApkDialog>(
                                                            [&](ApkDialog *d) {
                                                                clickPackage(d, first);
                                                                queuedClick(d->buttons()->button(QDialogButtonBox::Ok));
                                                            },
                                                            shows(first)));
    answers.then("the option message", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &choose));
    answers.then("the package dialog, still open", on<ApkDialog>([&](ApkDialog *d) {
                     click(d->noButton(), QPoint(8, d->noButton()->height() / 2));
                     keepShot(d, QStringLiteral("package-dialog"), {d->table(), d->noButton()});
                     queuedClick(d->buttons()->button(QDialogButtonBox::Ok));
                 }));
    person::clickAction(table.toolBar(), table.updateApkAction());
    settle(answers);
    EXPECT_EQ(choose, QStringLiteral("Choose option \"Delete playlists during update\""));
    for (int64_t id : {idA, idB}) {
        auto device = devicefixture::storedDevice(players, id, "{ApkAssoc{Apk}}");
        ASSERT_NE(device, nullptr);
        auto package = device->getApk();
        ASSERT_TRUE(package && !package->isNull()) << device->getName() << " has no package";
        EXPECT_EQ(package->getApkFile()->fileName(), first.toStdString());
        EXPECT_FALSE(device->getApkAssoc()->getDeletePlaylists());
    }
    // The administrator's list shows the package of both in its "Apk file"
    // column, on the screen too.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return columnTexts(&table, QStringLiteral("Apk file")).count(first) == 2; }, 5000))
        << columnTexts(&table, QStringLiteral("Apk file")).join(QStringLiteral("|")).toStdString();
    const int apkColumn = columnOf(&table, QStringLiteral("Apk file"));
    table.scrollTo(table.model()->index(0, apkColumn));
    const QImage shown = keepShot(host.window(), QStringLiteral("apk-column"), {&table});
    for (const std::string &name : {a, b}) {
        const int row = rowOf(&table, QStringLiteral("Name"), QString::fromStdString(name));
        ASSERT_GE(row, 0) << name;
        const QRect cell = table.visualRect(table.model()->index(row, apkColumn));
        const QRect onScreen(table.viewport()->mapTo(host.window(), cell.topLeft()), cell.size());
        EXPECT_FALSE(xshot::oneColour(shown, onScreen.adjusted(2, 2, -2, -2))) << name << " shows no package";
    }

    answers.then("the package dialog", on<ApkDialog>([](ApkDialog *d) { queuedClick(d->loadButton()); }));
    answers.then("Qt's file dialog", person::typeFileName(files, second));
    answers.then("the package dialog", on<ApkDialog>([](ApkDialog *d) { queuedClick(d->loadButton()); },
                                                     shows(second)));
    answers.then("Qt's file dialog", person::typeFileName(files, third));
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        answers.then("the package dialog with the spare", on<ApkDialog>(
                                                              [&](ApkDialog *d) {
                                                                  clickPackage(d, second);
                                                                  queuedClick(d->deleteButton());
                                                              },
                                                              [&](ApkDialog *d) {
                                                                  return shows(second)(d) && shows(third)(d);
                                                              }));
        answers.then("the delete question", answerBox(QStringLiteral("Delete item"), answer));
    }
    answers.then("the package dialog without the spare", on<ApkDialog>(
                                                             [&](ApkDialog *d) {
                                                                 QItemSelectionModel *picked =
                                                                     d->table()->selectionModel();
                                                                 EXPECT_EQ(d->deleteButton()->isEnabled(),
                                                                           picked->hasSelection())
                                                                     << "\"Delete Apk...\" does not follow "
                                                                        "the row shown picked";
                                                                 clickPackage(d, third);
                                                                 EXPECT_TRUE(picked->hasSelection());
                                                                 EXPECT_TRUE(d->buttons()
                                                                                 ->button(QDialogButtonBox::Ok)
                                                                                 ->isEnabled());
                                                                 EXPECT_TRUE(d->deleteButton()->isEnabled());
                                                                 queuedClick(d->buttons()->button(
                                                                     QDialogButtonBox::Cancel));
                                                             },
                                                             [&](ApkDialog *d) { return !shows(second)(d); }));
    person::clickAction(table.toolBar(), table.updateApkAction());
    settle(answers);
    EXPECT_EQ(storedPackages(players, second.toStdString()), 0u);
    EXPECT_EQ(storedPackages(players, first.toStdString()), 1u);
    EXPECT_EQ(storedPackages(players, third.toStdString()), 1u);
    auto device = devicefixture::storedDevice(players, idA, "{ApkAssoc{Apk}}");
    ASSERT_TRUE(device && device->getApk() && !device->getApk()->isNull());
    EXPECT_EQ(device->getApk()->getApkFile()->fileName(), first.toStdString());
}

// A package a device runs, picked in the package dialog and deleted with
// "Delete Apk..." and Yes, is refused with an error box that names the
// device's link: the row stays in the dialog, and the server keeps the
// package and the device's link to it.
TEST(DevicesX, APackageADeviceRunsIsKeptWhenDeleted)
{
    IApplication::cleanup();
    const std::string name = fresh("kiosk-held");
    const QString file = QString::fromStdString(fresh("kiosk-held") + ".apk");
    QTemporaryDir dir;
    const QString files = writePackage(dir, file);
    playerwriter::Writer players;
    const int64_t id = devicefixture::addPlayers(players, {{.name = name}})->at(0)->id();
    {
        auto device = devicefixture::storedDevice(players, id, "{ApkAssoc{Apk}}");
        ASSERT_NE(device, nullptr);
        auto package = Apk::Create(players.connection.serviceCtx);
        auto packageFile = IFileInfo::Create();
        packageFile->setFilePath((files + file).toStdString(), /*setName=*/true);
        package->setApkFile(packageFile);
        device->getApkAssoc()->Attach(package, nullptr);
        players.task.saveNodeAndCommit(players.connection.session, device);
    }
    ASSERT_EQ(storedPackages(players, file.toStdString()), 1u);
    rig::ClientSignIn admin("admin");
    DevicePage page;
    DeviceTable &table = page.table;
    Host host(&table, table.toolBar());
    pickDevices(&table, {name});
    ASSERT_TRUE(table.updateApkAction()->isEnabled());

    QString refusal;
    bool rowKept = false;
    Answers answers;
    answers.then("the package dialog", on<ApkDialog>([&](ApkDialog *d) {
                     clickPackage(d, file);
                     queuedClick(d->deleteButton());
                 }));
    answers.then("the delete question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    answers.then("the package dialog after the refusal", on<ApkDialog>([&](ApkDialog *d) {
                     rowKept = !d->table()->model()->match(d->table()->model()->index(0, 0), Qt::DisplayRole, file, 1,
                                                           Qt::MatchContains)
                                    .isEmpty();
                     keepShot(d, QStringLiteral("package-kept"), {d->table()});
                     queuedClick(d->buttons()->button(QDialogButtonBox::Cancel));
                 }));
    person::clickAction(table.toolBar(), table.updateApkAction());
    settle(answers);
    EXPECT_NE(refusal.indexOf(QStringLiteral("still linked through Device_Apk; nothing was deleted")), -1)
        << refusal.toStdString();
    EXPECT_TRUE(rowKept) << "the dialog lost the package the server kept";
    EXPECT_EQ(storedPackages(players, file.toStdString()), 1u) << "the package a device runs was deleted";
    auto device = devicefixture::storedDevice(players, id, "{ApkAssoc{Apk}}");
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->getApk() && !device->getApk()->isNull()) << "the device lost its package";
    EXPECT_EQ(device->getApk()->getApkFile()->fileName(), file.toStdString());
}

// ---------------------------------------------------------------- log page


/// The push button of `page` that reads `text`.
QPushButton *buttonOf(QWidget *page, const QString &text)
{
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

/// Types `digits` into the masked date field `edit` from its start.
void typeDate(QLineEdit *edit, const QString &digits)
{
    click(edit);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, digits);
}

// The log page of two players' entries. The person picks one device in the
// filter and loads: only its entries show, newest first; a click on the
// "Details" header sorts them by their text. A date the calendar does not
// have is refused with its text and leaves the shown entries. New entries
// written by the player show after "Load". A third device's 501 entries
// come in pages: "Older" shows the last one and turns itself off, "Newer"
// brings the first page back and turns itself off.
TEST(DevicesX, TheLogPageFiltersSortsRefusesABadDateAndPages)
{
    IApplication::cleanup();
    const std::string lobby = fresh("log-lobby"), bar = fresh("log-bar"), busy = fresh("log-busy");
    playerwriter::Writer players;
    players.addDevices({{"key-" + lobby, lobby}, {"key-" + bar, bar}, {"key-" + busy, busy}});
    players.addLogEntries(lobby, 3, "lobby ");
    // One save per entry, a clock tick apart, so that each has its own
    // creation time.
    players.addLogEntries(bar, 1, "bar first ");
    const int64_t first = IDateTime::now().msec();
    person::waitFor([&] { return IDateTime::now().msec() > first + 1; });
    players.addLogEntries(bar, 1, "bar second ");
    players.addLogEntries(busy, LogTable::kReadLimit + 1, "busy ");
    rig::ClientSignIn admin("admin");
    DevicePage devices; // reads the devices the filter lists
    LogCentral central;
    central.loadDeviceNames();
    central.logTable()->setup();
    Host host(&central, central.toolBar());
    LogTable *table = central.logTable();
    const QString name = QStringLiteral("Device name"), details = QStringLiteral("Details");
    ASSERT_TRUE(person::waitFor([&] { return table->model() && table->model()->rowCount() > 0; }, 10000));

    person::chooseInCombo(central.deviceCombo(), QString::fromStdString(bar));
    click(buttonOf(&central, QStringLiteral("Load")));
    ASSERT_TRUE(person::waitFor([&] { return table->isEnabled() && table->model()->rowCount() == 2; }, 10000));
    EXPECT_EQ(columnTexts(table, name), QStringList(2, QString::fromStdString(bar)));
    EXPECT_EQ(columnTexts(table, details), (QStringList{"bar second 0", "bar first 0"})) << "not newest first";
    keepShot(host.window(), QStringLiteral("log-filtered"), {table, central.deviceCombo()});

    person::chooseInCombo(central.deviceCombo(), QString::fromStdString(lobby));
    click(buttonOf(&central, QStringLiteral("Load")));
    ASSERT_TRUE(person::waitFor([&] { return columnTexts(table, name).value(0) == QString::fromStdString(lobby); }));
    const QHeaderView *header = table->horizontalHeader();
    click(table->horizontalHeader()->viewport(),
          QPoint(header->sectionViewportPosition(columnOf(table, details)) + 20, header->height() / 2));
    QStringList sorted = columnTexts(table, details);
    EXPECT_EQ(sorted.size(), 3);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(columnTexts(table, details) == sorted ||
                columnTexts(table, details) == QStringList(sorted.rbegin(), sorted.rend()))
        << "a click on the header did not sort: " << columnTexts(table, details).join(", ").toStdString();

    // 31 February: refused with its text; the entries stay.
    Answers answers;
    QString refusal;
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    typeDate(central.fromEdit(), QStringLiteral("31022030080000"));
    click(buttonOf(&central, QStringLiteral("Load")));
    settle(answers);
    EXPECT_EQ(refusal, QStringLiteral("Date is not valid: 31.02.2030 08:00:00"));
    EXPECT_EQ(table->model()->rowCount(), 3);

    // Reset, then two new entries of the lobby player after "Load".
    click(buttonOf(&central, QStringLiteral("Reset filter")));
    EXPECT_EQ(central.deviceCombo()->currentText(), QString());
    EXPECT_EQ(central.fromEdit()->text(), QStringLiteral(".. ::"));
    person::chooseInCombo(central.deviceCombo(), QString::fromStdString(lobby));
    players.addLogEntries(lobby, 2, "lobby later ");
    click(buttonOf(&central, QStringLiteral("Load")));
    ASSERT_TRUE(person::waitFor([&] { return table->isEnabled() && table->model()->rowCount() == 5; }, 10000))
        << "the new entries do not show";

    // Pages of the busy player.
    QPushButton *older = central.olderButton(), *newer = central.newerButton();
    person::chooseInCombo(central.deviceCombo(), QString::fromStdString(busy));
    click(buttonOf(&central, QStringLiteral("Load")));
    ASSERT_TRUE(person::waitFor([&] { return table->model()->rowCount() == LogTable::kReadLimit; }, 10000));
    EXPECT_TRUE(older->isEnabled());
    EXPECT_FALSE(newer->isEnabled());
    QStringList seen = columnTexts(table, details);
    click(older);
    ASSERT_TRUE(person::waitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    // The two pages hold every entry once (the entries of one save share
    // their creation time, so which one comes last is open).
    seen += columnTexts(table, details);
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), LogTable::kReadLimit + 1);
    EXPECT_FALSE(older->isEnabled());
    EXPECT_TRUE(newer->isEnabled());
    keepShot(host.window(), QStringLiteral("log-older"), {table, older, newer});
    click(newer);
    ASSERT_TRUE(person::waitFor([&] { return table->model()->rowCount() == LogTable::kReadLimit; }, 10000));
    EXPECT_FALSE(newer->isEnabled());
    EXPECT_TRUE(older->isEnabled());
}

// ---------------------------------------------------------------- narrow rights

// "viewer" may read every device but change nothing. His device page offers
// neither rename, group owner nor package in its tool bar, and the row menu
// of a device has no "Delete". "Detach playlist" is offered; asked and
// answered Yes, the server refuses it: a box says why (the server's words,
// without places in its code), the playlist stays linked on the server with
// the device's publish time unchanged, and the row still shows it.
TEST(DevicesX, AViewerIsOfferedNoChangesAndHisDetachIsRefused)
{
    IApplication::cleanup();
    const std::string name = fresh("viewed");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = name, .playlist = "Viewed loop"}});
    const int64_t id = stored->at(0)->id();
    const IDateTime published = devicefixture::storedDevice(players, id)->getPlaylistTS();
    rig::ClientSignIn viewer("viewer");
    DevicePage page;
    DeviceTable &table = page.table;
    Host host(&table, table.toolBar());
    const QString slot = QStringLiteral("Playlist/Platform");
    ASSERT_EQ(cellOf(&table, name, slot), QStringLiteral("Viewed loop"));
    EXPECT_EQ(columnOf(&table, QStringLiteral("Creation time")), -1) << "a viewer sees the administrator's columns";
    pickDevices(&table, {name});
    for (QAction *action : {table.renameAction(), table.groupOwnerAction(), table.updateApkAction()}) {
        QWidget *button = table.toolBar()->widgetForAction(action);
        EXPECT_TRUE(!button || !button->isVisible()) << action->text().toStdString() << " offered to a viewer";
    }
    ASSERT_TRUE(table.detachPlaylistAction()->isEnabled());

    Answers answers;
    bool deleteOffered = true;
    answers.then("the row's menu", [&](QWidget *front) {
        auto *menu = qobject_cast<QMenu *>(front);
        if (!menu)
            return false;
        keepShot(menu, QStringLiteral("viewer-menu"), {});
        deleteOffered = person::entry(menu, QStringLiteral("Delete")) != nullptr;
        EXPECT_EQ(person::entry(menu, QStringLiteral("Rename device...")), nullptr);
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    person::rightPressAndRelease(table.viewport(), nameCell(&table, name));
    settle(answers);
    EXPECT_FALSE(deleteOffered) << "Delete offered to a viewer";

    QString refusal;
    answers.then("the detach question", answerBox(QStringLiteral("Detach Playlist"), QMessageBox::Yes));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    person::clickAction(table.toolBar(), table.detachPlaylistAction());
    settle(answers);
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(refusal.indexOf(QLatin1String("src/")), -1) << refusal.toStdString();
    EXPECT_EQ(refusal.indexOf(QLatin1String("[Svr")), -1) << refusal.toStdString();
    auto device = devicefixture::storedDevice(players, id);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(linkedName(device->getPlaylist()), "Viewed loop");
    EXPECT_EQ(device->getPlaylistTS(), published);
    EXPECT_EQ(cellOf(&table, name, slot), QStringLiteral("Viewed loop")) << "the row shows what was refused";
    keepShot(host.window(), QStringLiteral("viewer-refused"), {&table});
}

// ---------------------------------------------------------------- sign-in

/// A step typing `user` and `password` into the sign-in dialog (a dialog
/// not answered before) and pressing its Ok.
Answers::Step signIn(const QString &user, const QString &password, const QString &shot = QString())
{
    return on<LoginDialog>(
        [=](LoginDialog *dialog) {
            dialog->setProperty("vktestAnswered", true);
            click(dialog->userCombo()->lineEdit());
            QTest::keyClick(dialog->userCombo()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->userCombo()->lineEdit(), user);
            QLineEdit *secret = dialog->passwordWidget()->lineEdit();
            click(secret);
            QTest::keyClick(secret, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(secret, password);
            if (!shot.isEmpty()) {
                // The eye shows the password while it is held down.
                QPushButton *eye = dialog->passwordWidget()->eyeButton();
                QWindow *window = dialog->windowHandle();
                const QPoint at = eye->mapTo(dialog, eye->rect().center());
                QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
                EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
                keepShot(dialog, shot, {dialog->userCombo(), secret});
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
                EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
            }
            queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
        },
        [](LoginDialog *dialog) { return !dialog->property("vktestAnswered").toBool() && dialog->isVisible(); });
}

/// The signage client's visible main window; null when none.
MainWindow *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// "viewer" starts the client and types a wrong password (held down, the eye
// button shows it in clear text): a box refuses it
// and no main window opens; the sign-in dialog comes again. With the right
// password the main window opens, without the AddOns menu, and its device
// page offers him no rename, group owner or package.
TEST(DevicesX, AWrongPasswordIsRefusedAndTheRightOneOpensTheViewersWindow)
{
    IApplication::cleanup();
    vktest::TempDir settings{"vkdevsettings"};
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.path()));
    QString refusal;
    bool windowBeforeRight = false;
    Answers answers;
    answers.then("the sign-in dialog", signIn(QStringLiteral("viewer"), QStringLiteral("Not-The-Secret-1"),
                                              QStringLiteral("sign-in")));
    answers.then("the refusal", [&](QWidget *front) {
        windowBeforeRight = windowBeforeRight || shownMainWindow();
        return answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal)(front);
    });
    answers.then("the sign-in dialog again", [&](QWidget *front) {
        windowBeforeRight = windowBeforeRight || shownMainWindow();
        return signIn(QStringLiteral("viewer"), QString::fromLatin1(rig::kPassword))(front);
    });
    bool addOnsOffered = true, checked = false;
    std::vector<QString> offered;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        MainWindow *window = shownMainWindow();
        if (!window || checked || !answers.done())
            return;
        checked = true;
        watch.stop();
        addOnsOffered = false;
        for (QAction *action : window->menuBar()->actions())
            if (action->isVisible() && action->text().remove(QLatin1Char('&')) == QLatin1String("AddOns"))
                addOnsOffered = true;
        // The "Devices" page, as its button on the page bar shows it.
        QToolBar *pages = window->pageToolBar();
        person::clickAction(pages, pages->actions().at(4));
        DeviceTable *devices = window->devicePage();
        EXPECT_EQ(window->stackedWidget()->currentWidget(), devices);
        person::waitFor([&] { return devices->isVisible(); }, 5000);
        for (QAction *action : {devices->renameAction(), devices->groupOwnerAction(), devices->updateApkAction()})
            if (QWidget *button = devices->toolBar()->widgetForAction(action); button && button->isVisible())
                offered.push_back(action->text());
        keepShot(window, QStringLiteral("viewer-window"), {pages, devices, devices->toolBar()});
        window->close();
    });
    watch.start();
    const std::string config = rig::configFile();
    std::vector<std::string> args = {"VelkarisTQ", config};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(clientMain(static_cast<int>(args.size()), argv.data()), 0);
    EXPECT_TRUE(answers.done()) << "unanswered: " << answers.pending();
    answers.clear();
    person::closeLeftovers();
    EXPECT_TRUE(refusal.contains(QLatin1String("password"), Qt::CaseInsensitive))
        << "the refusal does not name the password: " << refusal.toStdString();
    EXPECT_FALSE(windowBeforeRight) << "a main window opened on the wrong password";
    EXPECT_TRUE(checked) << "no main window on the right password";
    EXPECT_FALSE(addOnsOffered) << "the AddOns menu is offered to a viewer";
    EXPECT_TRUE(offered.empty()) << offered.front().toStdString() << " offered to a viewer";
    IApplication::cleanup();
}

// ---------------------------------------------------------------- web add-ons

/// The row of the add-on table whose file is `name`; -1 when none.
int addOnRow(WebAddOnDialog *dialog, const QString &name)
{
    QAbstractItemModel *model = dialog->table()->model();
    for (int r = 0; model && r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString().contains(name))
            return r;
    return -1;
}

/// The stored add-ons' file names, sorted.
std::vector<std::string> storedAddOns(playerwriter::Writer &writer, const std::string &prefix)
{
    auto addOns = WebAddOnV::Create(writer.connection.serviceCtx);
    writer.task.readNode(writer.connection.session, addOns,
                         IScope::Create(writer.connection.serviceCtx, "WebAddOn(file)"));
    std::vector<std::string> names;
    for (uint64_t i = 0; i < addOns->size(); ++i)
        if (auto file = addOns->at(i)->getFile(); file && file->fileName().rfind(prefix, 0) == 0)
            names.push_back(file->fileName());
    std::sort(names.begin(), names.end());
    return names;
}

// The add-on manager: two add-ons loaded through Qt's file dialog, the
// first deleted from its row's "..." menu (the question answered No, then
// Yes), a third loaded afterwards, and the group chooser cancelled: the
// server holds the second and the third, with the owner they were loaded
// with. The chooser of a web item then offers Ok only once a row is picked
// and hands back the add-on picked.
TEST(DevicesX, AddOnsLoadedOneDeletedFromItsRowAndOnePicked)
{
    IApplication::cleanup();
    const std::string stem = fresh("ticker");
    const QString first = QString::fromStdString(stem + "-a.zip"), second = QString::fromStdString(stem + "-b.zip"),
                  third = QString::fromStdString(stem + "-c.zip");
    QTemporaryDir dir;
    for (const QString &name : {first, second, third})
        std::ofstream(dir.filePath(name).toStdString(), std::ios::binary) << "PK " << name.toStdString();
    const QString files = dir.path() + QLatin1Char('/');
    playerwriter::Writer reader;
    rig::ClientSignIn admin("admin");
    const int owner = ClientContext::instance()->ownerGroupId();

    Answers answers;
    const auto load = [&](const QString &name) {
        answers.then("the manager", on<WebAddOnDialog>([](WebAddOnDialog *d) { queuedClick(d->loadButton()); }));
        answers.then("Qt's file dialog", person::typeFileName(files, name));
    };
    load(first);
    load(second);
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        answers.then("the manager with the first add-on",
                     on<WebAddOnDialog>(
                         [&](WebAddOnDialog *d) {
                             QTableView *table = d->table();
                             const int row = addOnRow(d, first);
                             click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
                             const QRect last = table->visualRect(table->model()->index(row, 1));
                             click(table->viewport(),
                                   QPoint(last.right() - 14, last.top() + std::min(15, last.height() / 2)));
                         },
                         [&](WebAddOnDialog *d) { return addOnRow(d, first) >= 0 && addOnRow(d, second) >= 0; }));
        answers.then("the row's menu", menuEntry(QStringLiteral("Delete")));
        answers.then("the delete question", answerBox(QStringLiteral("Delete item"), answer));
    }
    load(third);
    answers.then("the manager with two add-ons",
                 on<WebAddOnDialog>(
                     [&](WebAddOnDialog *d) {
                         // The table picks the row that took the deleted one's place: the
                         // buttons follow what it shows picked, and the person takes it.
                         QTableView *table = d->table();
                         EXPECT_EQ(d->groupOwnerButton()->isEnabled(), table->selectionModel()->hasSelection())
                             << "\"Set GroupOwnerID\" does not follow the row shown picked";
                         click(table->viewport(),
                               table->visualRect(table->model()->index(addOnRow(d, second), 0)).center());
                         if (!d->groupOwnerButton()->isEnabled()) {
                             ADD_FAILURE() << "\"Set GroupOwnerID\" is off with " << second.toStdString()
                                           << " shown picked";
                             answers.clear();
                             queuedClick(d->closeButton());
                             return;
                         }
                         queuedClick(d->groupOwnerButton());
                     },
                     [&](WebAddOnDialog *d) { return addOnRow(d, first) < 0 && addOnRow(d, third) >= 0; }));
    answers.then("the group chooser", on<GroupDialog>([](GroupDialog *chooser) {
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Cancel));
                 }));
    answers.then("the manager", on<WebAddOnDialog>([](WebAddOnDialog *d) {
                     keepShot(d, QStringLiteral("addons"), {d->table(), d->loadButton()});
                     queuedClick(d->closeButton());
                 }));
    {
        WebAddOnDialog manager(nullptr, 0);
        manager.exec();
    }
    settle(answers);
    const std::vector<std::string> kept = {second.toStdString(), third.toStdString()};
    EXPECT_EQ(storedAddOns(reader, stem), kept);
    {
        auto addOns = WebAddOnV::Create(reader.connection.serviceCtx);
        reader.task.readNode(reader.connection.session, addOns,
                             IScope::Create(reader.connection.serviceCtx, "WebAddOn(file, group_owner_id)"));
        for (uint64_t i = 0; i < addOns->size(); ++i)
            if (addOns->at(i)->getFile()->fileName().rfind(stem, 0) == 0) {
                EXPECT_EQ(addOns->at(i)->groupOwnerId(), owner) << addOns->at(i)->getFile()->fileName();
            }
    }

    std::shared_ptr<WebAddOn> picked;
    bool okBeforePick = true;
    answers.then("the chooser", on<WebAddOnDialog>([&](WebAddOnDialog *d) {
                     okBeforePick = d->buttons()->button(QDialogButtonBox::Ok)->isEnabled();
                     EXPECT_FALSE(d->loadButton()->isVisible());
                     QTableView *table = d->table();
                     click(table->viewport(),
                           table->visualRect(table->model()->index(addOnRow(d, third), 0)).center());
                     keepShot(d, QStringLiteral("addon-chooser"), {table});
                     queuedClick(d->buttons()->button(QDialogButtonBox::Ok));
                 }));
    {
        WebAddOnDialog chooser(nullptr, 1);
        EXPECT_EQ(chooser.exec(), QDialog::Accepted);
        picked = chooser.selectedWebAddOn();
    }
    settle(answers);
    EXPECT_FALSE(okBeforePick) << "Ok offered before an add-on was picked";
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->getFile()->fileName(), third.toStdString());
}

// An add-on a web item of a stored playlist uses, deleted from its row's
// "..." menu with the question answered Yes, is refused with an error box
// that names the web item's link: the row stays in the manager, and the
// server keeps the add-on and the web item's link to it.
TEST(DevicesX, AnAddOnAWebItemUsesIsKeptWhenDeleted)
{
    IApplication::cleanup();
    const QString file = QString::fromStdString(fresh("ticker-held") + ".zip");
    QTemporaryDir dir;
    std::ofstream(dir.filePath(file).toStdString(), std::ios::binary) << "PK " << file.toStdString();
    playerwriter::Writer writer;
    const std::shared_ptr<IServiceCtx> &ctx = writer.connection.serviceCtx;
    int64_t addOnId = 0, itemId = 0;
    {
        auto addOn = WebAddOn::Create(ctx);
        auto info = IFileInfo::Create();
        info->setFilePath(dir.filePath(file).toStdString(), /*setName=*/true);
        addOn->setFile(info);
        auto item = WebItem::Create(ctx);
        item->getWebAddOnAssoc()->Attach(addOn, nullptr);
        auto playlist = Playlist::Create(ctx);
        playlist->setName(fresh("Ticker loop"));
        playlist->setIsTemplatePlaylist(false);
        playlist->getPlaylistItemAssoc()->Attach(item, nullptr);
        writer.task.saveNodeAndCommit(writer.connection.session, playlist);
        addOnId = addOn->id();
        itemId = item->id();
    }
    rig::ClientSignIn admin("admin");

    QString refusal;
    bool rowKept = false;
    Answers answers;
    answers.then("the manager with the add-on",
                 on<WebAddOnDialog>(
                     [&](WebAddOnDialog *d) {
                         QTableView *table = d->table();
                         const int row = addOnRow(d, file);
                         click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
                         const QRect last = table->visualRect(table->model()->index(row, 1));
                         click(table->viewport(),
                               QPoint(last.right() - 14, last.top() + std::min(15, last.height() / 2)));
                     },
                     [&](WebAddOnDialog *d) { return addOnRow(d, file) >= 0; }));
    answers.then("the row's menu", menuEntry(QStringLiteral("Delete")));
    answers.then("the delete question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    answers.then("the manager after the refusal", on<WebAddOnDialog>([&](WebAddOnDialog *d) {
                     rowKept = addOnRow(d, file) >= 0;
                     keepShot(d, QStringLiteral("addon-kept"), {d->table()});
                     queuedClick(d->closeButton());
                 }));
    {
        WebAddOnDialog manager(nullptr, 0);
        manager.exec();
    }
    settle(answers);
    EXPECT_NE(refusal.indexOf(QStringLiteral("still linked through WebItem_WebAddOn; nothing was deleted")), -1)
        << refusal.toStdString();
    EXPECT_TRUE(rowKept) << "the manager lost the add-on the server kept";
    EXPECT_EQ(storedAddOns(writer, file.toStdString()), std::vector<std::string>{file.toStdString()})
        << "the add-on a web item uses was deleted";
    auto items = WebItemV::Create(ctx);
    writer.task.readNode(writer.connection.session, items,
                         IScope::Create(ctx, "WebItem[ID==" + std::to_string(itemId) + "]{WebAddOn}"));
    ASSERT_EQ(items->size(), 1u);
    auto used = items->at(0)->getWebAddOn();
    ASSERT_TRUE(used && !used->isNull()) << "the web item lost its add-on";
    EXPECT_EQ(used->id(), addOnId);
}

// A playlist is published from the playlist page's tool bar to a device
// that runs a platform, picked in the device list: on the server the device
// runs the playlist, the platform is taken off, and its publish time is
// stamped.
TEST(DevicesX, APlaylistPublishedFromThePlaylistPageToADeviceOnAPlatform)
{
    IApplication::cleanup();
    const std::string screen = fresh("atrium"), playlistName = fresh("Atrium loop");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = screen, .platform = "Atrium floor"}});
    const int64_t id = stored->at(0)->id();
    int64_t playlistId = 0;
    {
        const auto &ctx = players.connection.serviceCtx;
        auto playlist = Playlist::Create(ctx);
        playlist->setName(playlistName);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->setIsTemplatePlaylist(false);
        playlist->getPlaylistItemAssoc()->Attach(TextItem::Create(ctx), nullptr);
        players.task.saveNodeAndCommit(players.connection.session, playlist);
        playlistId = playlist->id();
    }
    rig::ClientSignIn admin("admin");
    PlaylistCentral central;
    central.list()->load();
    Host host(&central, central.toolBar());
    PlaylistList *list = central.list();
    QModelIndex tile;
    ASSERT_TRUE(person::waitFor([&] {
        tile = platformfixture::Page::rowNamed(list, playlistName);
        return tile.isValid();
    })) << "the page does not list the playlist";
    list->scrollTo(tile);
    click(list->viewport(), list->visualRect(tile).center());
    QAction *publish = nullptr;
    for (QAction *action : central.toolBar()->actions())
        if (action->text() == QLatin1String("Publish"))
            publish = action;
    ASSERT_NE(publish, nullptr);

    const IDateTime before = IDateTime::now();
    Answers answers;
    answers.then("the device list", on<DeviceBrowse>([&](DeviceBrowse *browse) {
                     pickDevices(browse->table(), {screen});
                     queuedClick(browse->buttons()->button(QDialogButtonBox::Ok));
                 }));
    person::clickAction(central.toolBar(), publish);
    settle(answers);
    keepShot(host.window(), QStringLiteral("playlist-published"), {list});
    auto device = devicefixture::storedDevice(players, id);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->getPlaylist() && !device->getPlaylist()->isNull()) << "the device runs no playlist";
    EXPECT_EQ(device->getPlaylist()->id(), playlistId);
    EXPECT_EQ(linkedName(device->getPlatform()), "");
    EXPECT_FALSE(device->getPlaylistTS() < before);
}

// ---------------------------------------------------------------- polling

// The device page shown with its poller running. The person has picked a
// device; a player registers a new device and another client deletes the
// picked one: the rows follow after a poll, and the actions are off.
TEST(DevicesX, ThePageFollowsDevicesAddedAndRemovedElsewhere)
{
    IApplication::cleanup();
    const std::string kept = fresh("polled-kept"), gone = fresh("polled-gone"), added = fresh("polled-new");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = kept}, {.name = gone}});
    rig::ClientSignIn admin("admin");
    DeviceTable table;
    table.load();
    table.poller()->setPeriod(std::chrono::milliseconds(200));
    Host host(&table, table.toolBar());
    const auto shown = [&](const std::string &name) {
        return rowOf(&table, QStringLiteral("Name"), QString::fromStdString(name)) >= 0;
    };
    ASSERT_TRUE(shown(kept) && shown(gone));
    pickDevices(&table, {gone});
    ASSERT_TRUE(table.renameAction()->isEnabled());

    players.addDevices({{"key-" + added, added}});
    players.task.deleteNode(players.connection.session, stored->at(1),
                            IScope::Create(players.connection.serviceCtx, "Device"));
    players.task.commitSession(players.connection.session);
    EXPECT_TRUE(person::waitFor([&] { return shown(added); }, 10000)) << "the new device does not show";
    EXPECT_TRUE(person::waitFor([&] { return !shown(gone); }, 10000)) << "the deleted device still shows";
    // What was picked went with it: the actions are off, none acts on
    // another device.
    EXPECT_TRUE(table.selectedNodeViews().empty());
    EXPECT_FALSE(table.renameAction()->isEnabled());
    EXPECT_FALSE(table.powerOnOffAction()->isEnabled());

    keepShot(host.window(), QStringLiteral("polled"), {&table});
}

} // namespace
