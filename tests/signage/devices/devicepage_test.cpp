// The device page: its query and columns per user, the actions the
// selection enables, the cell colours, and the device actions against the
// in-process server (failures injected through the fault library).
#include "devices/deviceactionhandler.h"
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"

#include "../devicefixture.h"
#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"
#include "support/faultsvr/faultsvr.h"

#include "devices/apkdialog.h"
#include "devices/scheduledialog.h"
#include "shell/groupdialog.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/roleedit/iroletrees.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using devicefixture::Player;

namespace {

/// Records every box; answers questions from `answers` (Yes when empty).
class AnswerSpy : public UIPromptHandler {
public:
    // Installing returns the handler that was active, which the destructor puts back. Spies may
    // nest, but must be destroyed in reverse order of creation. m_previous is declared last, so
    // the two lists already exist when this object becomes the handler.
    AnswerSpy() : m_previous(setPromptHandler(this)) {}
    ~AnswerSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        prompts.push_back({kind, title, text});
        // Only questions use up an answer; other boxes are recorded and return true. With answers
        // {false, false}, the first two questions get No and a third would get Yes.
        if (kind != UIPromptKind::Question || answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<shelltest::Prompt> prompts;
    std::deque<bool> answers;

private:
    UIPromptHandler *m_previous;
};

/// Runs `step` on the next modal dialog of type T once it shows (polled on
/// the event loop, for at most ten seconds).
template <typename T>
void onDialog(std::function<void(T *)> step)
{
    // The function returns at once and must be called before the action that opens the dialog:
    // that action blocks in the dialog's own event loop, and the timer fires inside it. The timer
    // has no parent, so both ways out below delete it.
    auto *timer = new QTimer;
    // Shared rather than captured by value, since a lambda that isn't mutable couldn't change its
    // own copy.
    auto tries = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, step] {
        // The cast gives null when there is no modal widget or it is of another type, and polling
        // goes on. With T = QDialog any modal dialog matches.
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the step runs: a step that enters an event loop would otherwise be
            // started again on the same dialog.
            timer->stop();
            timer->deleteLater();
            step(dialog);
        } else if (++*tries > 1000) {
            // Ticks come every 10 ms, so giving up after 1000 of them makes the ten seconds.
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog showed";
        }
    });
    timer->start();
}

/// A signed-in user's loaded device page over the devices of `players`
/// (stored by a second application before the page reads).
struct Page {
    // Members are built in declaration order, so the writer exists before the user signs in,
    // although only signIn is named here.
    Page(const std::string &user, const std::vector<Player> &players) : signIn(user)
    {
        // Must come before load(), or the table would read a server without these devices.
        stored = devicefixture::addPlayers(writer, players);
        table = std::make_unique<DeviceTable>();
        table->resize(1600, 600);
        table->load();
    }
    // Destroys the table while the sign-in it works with still exists. Reverse member order gives
    // the same result; the explicit reset keeps it so if members are moved.
    ~Page() { table.reset(); }

    int64_t idOf(const std::string &name) const
    {
        // Searches the writer's own objects, not the page's. A device therefore keeps its first
        // name here after the page renames it. The result is 0 when no device has the name.
        for (uint64_t i = 0; i < stored->size(); ++i)
            if (stored->at(i)->getName() == name)
                return stored->at(i)->id();
        return 0;
    }

    playerwriter::Writer writer;
    rig::ClientSignIn signIn;
    std::shared_ptr<DeviceV> stored;
    std::unique_ptr<DeviceTable> table;
};

QStringList headers(const QAbstractItemModel *model)
{
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->headerData(c, Qt::Horizontal).toString();
    return texts;
}

TEST(DevicePageTest, QueryAndColumnsFollowTheUser)
{
    // The whole text is compared because column positions follow from it: other tests here address
    // cells of the admin page by number.
    EXPECT_EQ(DeviceTable::queryText(/*admin=*/true),
              "Device(validFrom 'Creation time', PlaylistTS 'Publish Time', PublishedOnDeviceTS 'Last update on "
              "device', Key 'Key', Name, width 'Width', height 'Height', ramSize 'RAM Size', Status.Text 'Status', "
              "CASE WHEN Playlist.isNull() THEN Platform.Name ELSE Playlist.Name END 'Playlist/Platform', "
              "StatusAssoc.Text 'Details', AppVersion 'App Version', Apk.ApkFile 'Apk file', SystemSchemaVersion "
              "'System Schema Version', ObjectSchemaVersion 'Object Schema Version', UserSchemaVersion 'User Schema "
              "Version'){Playlist, Platform, Status(Text), Apk}");
    // Against the admin's query this drops the creation time in front and the five version and
    // package columns at the end, 16 columns down to 10. PublishedOnDeviceTS stays but has another
    // caption.
    EXPECT_EQ(DeviceTable::queryText(/*admin=*/false),
              "Device(PlaylistTS 'Publish Time', PublishedOnDeviceTS 'Published on device', Key 'Key', Name, width "
              "'Width', height 'Height', ramSize 'RAM Size', Status.Text 'Status', CASE WHEN Playlist.isNull() THEN "
              "Platform.Name ELSE Playlist.Name END 'Playlist/Platform', StatusAssoc.Text 'Details'){Playlist, "
              "Platform, Status(Text), Apk}");

    struct Case {
        const char *user;
        int columns;
        const char *first;
        const char *published;
    };
    const Case cases[] = {
        {"admin", 16, "Creation time", "Last update on device"},
        {"viewer", 10, "Publish Time", "Published on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        // The user's name is part of the device's name, so the two passes don't store two devices
        // that rowOf couldn't tell apart.
        Page page(c.user, {{.name = std::string("cols-") + c.user, .playlist = "P1", .platform = "F1"}});
        const QStringList texts = headers(page.table->model());
        // Fatal, since front() below needs at least one header.
        ASSERT_EQ(texts.size(), c.columns) << texts.join("|").toStdString();
        EXPECT_EQ(texts.front(), c.first);
        EXPECT_TRUE(texts.contains(c.published));
        EXPECT_TRUE(texts.contains("Playlist/Platform"));
        // A device with both shows its playlist's name.
        std::shared_ptr<INodeView> row = devicefixture::rowOf(std::string("cols-") + c.user);
        ASSERT_NE(row, nullptr);
        // Looked up by caption because the position depends on the user: 9 for the admin, 8 for
        // the viewer, whose query lacks the creation time.
        const int column = static_cast<int>(texts.indexOf("Playlist/Platform"));
        EXPECT_EQ(static_cast<IAbstractItemView &>(*page.table).data(row, column, Qt::DisplayRole).toString(), "P1");
    }
}

TEST(DevicePageTest, SelectionEnablesTheActions)
{
    Page page("admin", {{.name = "sel-list", .playlist = "SelP"},
                        {.name = "sel-plat", .platform = "SelF"},
                        {.name = "sel-none"}});
    DeviceTable &table = *page.table;
    // Puts the six states into one string in the order of the list, so a mismatch shows every
    // action at once.
    const auto enabled = [&table] {
        std::string flags;
        for (QAction *a : {table.detachPlaylistAction(), table.detachPlatformAction(), table.powerOnOffAction(),
                           table.renameAction(), table.groupOwnerAction(), table.updateApkAction()})
            flags += a->isEnabled() ? '1' : '0';
        return flags;
    };
    struct Case {
        const char *name;
        std::vector<std::string> selection;
        const char *flags; // playlist, platform, power, rename, owner, package
    };
    // The first selected device that has a playlist or a platform decides which detach action is
    // enabled, and devices with neither are skipped: sel-none followed by sel-plat enables the
    // platform action. Rename needs exactly one device; power, owner and package need at least
    // one.
    const Case cases[] = {
        {"nothing selected", {}, "000000"},
        {"one with a playlist", {"sel-list"}, "101111"},
        {"one with a platform", {"sel-plat"}, "011111"},
        {"playlist first wins", {"sel-list", "sel-plat"}, "101011"},
        {"first without either, second with platform", {"sel-none", "sel-plat"}, "011011"},
        {"none with either", {"sel-none"}, "001111"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the old selection first, so the cases don't depend on each other. An empty list
        // only clears.
        devicefixture::selectDevices(table, c.selection);
        EXPECT_EQ(enabled(), c.flags);
    }
}

TEST(DevicePageTest, ViewerGetsNoAdministrativeActionsAndCannotRename)
{
    Page page("viewer", {{.name = "viewer-dev"}});
    // Administrative actions are hidden from this user, not merely disabled, so visibility is what
    // gets checked.
    for (QAction *action : {page.table->renameAction(), page.table->groupOwnerAction(), page.table->updateApkAction()})
        EXPECT_FALSE(action->isVisible()) << action->text().toStdString();
    for (QAction *action : {page.table->detachPlaylistAction(), page.table->detachPlatformAction(),
                            page.table->powerOnOffAction()})
        EXPECT_TRUE(action->isVisible()) << action->text().toStdString();

    // Bypassing the hidden action changes nothing on the server.
    std::shared_ptr<Device> device = devicefixture::shownDevice("viewer-dev");
    ASSERT_NE(device, nullptr);
    // Changes only the client's object. The save below runs under the viewer's session and has to
    // be refused.
    device->setName("renamed by viewer");
    ClientContext &context = page.signIn.context();
    EXPECT_THROW(context.saveNodeAndCommit(context.session, device), IException);
    // Read through the writer's connection, because the viewer's own object already carries the
    // new name.
    EXPECT_EQ(devicefixture::storedDevice(page.writer, page.idOf("viewer-dev"))->getName(), "viewer-dev");
}

TEST(DevicePageTest, CellsShowPublishStateProgressAndDetails)
{
    // The three times lie 100 seconds apart, one on each side of the publish time.
    const IDateTime publish = IDateTime::fromMsec(1'700'000'000'000);
    const IDateTime later = IDateTime::fromMsec(1'700'000'100'000);
    const IDateTime earlier = IDateTime::fromMsec(1'699'999'900'000);
    Page page("admin", {{.name = "paint-after", .published = publish, .reported = later},
                        {.name = "paint-before", .published = publish, .reported = earlier},
                        {.name = "paint-none"},
                        {.name = "paint-load", .status = 1, .progress = 40},
                        {.name = "paint-error", .status = 5, .details = "XXXXXXXX disk full"}});
    DeviceTable &table = *page.table;
    // A selected row could be painted in the highlight colour, which would hide the colours tested
    // here.
    table.selectionModel()->clearSelection();
    table.show();
    // Keeps the poller from changing the table between the picture and the cell positions worked
    // out afterwards.
    table.poller()->stop();
    QApplication::processEvents();
    // All colour checks read this one picture, so the rows must not move from here on.
    const QImage image = table.viewport()->grab().toImage();

    // The cell rectangle of the device `name` in `column` (source column).
    const auto cell = [&table](const std::string &name, int column) {
        for (int r = 0; r < table.model()->rowCount(); ++r) {
            const QModelIndex index = table.model()->index(r, column);
            // Column 4 is Name in the admin's query, where the creation time is column 0.
            if (table.model()->index(r, 4).data().toString().toStdString() == name)
                return table.visualRect(index);
        }
        // An empty rectangle is invalid, so a device that isn't shown is caught by the isValid
        // checks before a pixel is read.
        return QRect();
    };
    // Two pixels in from the corner, to hit the background rather than the cell's edge or its
    // text.
    const auto colourAt = [&image](const QRect &rect) { return image.pixelColor(rect.left() + 2, rect.top() + 2); };
    struct Case {
        const char *name;
        QColor colour;
    };
    // A report later than the publish time is green and an earlier one yellow. A device with
    // neither time counts as up to date and is green as well.
    const Case cases[] = {{"paint-after", Qt::green}, {"paint-before", Qt::yellow}, {"paint-none", Qt::green}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect rect = cell(c.name, DeviceDelegate::publishedColumn);
        ASSERT_TRUE(rect.isValid());
        EXPECT_EQ(colourAt(rect), c.colour) << colourAt(rect).name().toStdString();
    }
    // The details of status 5 are written in red: some pixel of the cell
    // is pure red.
    const QRect details = cell("paint-error", DeviceDelegate::detailsColumn);
    ASSERT_TRUE(details.isValid());
    int red = 0;
    for (int x = details.left(); x < details.right(); ++x)
        for (int y = details.top(); y < details.bottom(); ++y) {
            // The limits leave room for smoothed glyph edges, which blend red with the background.
            // Each matching pixel adds one.
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red, 0);
    // The downloading device's status cell is a bar: its left part differs
    // from its right part (filled up to 40 %).
    const QRect status = cell("paint-load", DeviceDelegate::statusColumn);
    ASSERT_TRUE(status.isValid());
    // Sampled at a tenth and at nine tenths of the width. In a cell 100 pixels wide, a bar at 40 %
    // covers x = 10 but not x = 90. The line near the bottom is meant to miss the text.
    const QColor filled = image.pixelColor(status.left() + status.width() / 10, status.bottom() - 3);
    const QColor empty = image.pixelColor(status.left() + status.width() * 9 / 10, status.bottom() - 3);
    EXPECT_NE(filled, empty) << filled.name().toStdString() << " " << empty.name().toStdString();
    table.hide();
}

TEST(DeviceActionsTest, DetachGoesOnAfterAFailedDevice)
{
    Page page("admin", {{.name = "det-1", .platform = "DF1"}, {.name = "det-2", .platform = "DF2"},
                        {.name = "det-3"}});
    AnswerSpy spy;
    // Devices are saved in the order they are selected, which ties the second save to det-2.
    devicefixture::selectDevices(*page.table, {"det-1", "det-2", "det-3"});
    faultsvr::FaultControl faults;
    // Also sets the call counts back to zero, so counting starts with the detach.
    faults.reset();
    // Fails the second save only, leaving one device before it and one after it to succeed.
    faults.set("saveNode_i", 2, /*kind=*/3);
    page.table->detPlatform();
    faults.reset();

    // One question covers the whole selection, and the failed device adds one error box.
    ASSERT_EQ(spy.prompts.size(), 2u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Question);
    EXPECT_EQ(spy.prompts[0].title, "Detach Platform");
    EXPECT_EQ(spy.prompts[1].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.prompts[1].title, "Error");
    struct Case {
        const char *name;
        bool platform;  // still linked, on the server and on the page
        bool stamped;
    };
    // The failed device keeps its platform and gets no time stamp, in memory as well as on the
    // server. det-3 had no platform to detach but is stamped all the same.
    const Case cases[] = {{"det-1", false, true}, {"det-2", true, false}, {"det-3", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = devicefixture::storedDevice(page.writer, page.idOf(c.name));
        ASSERT_NE(stored, nullptr);
        // A link without a target may read as a null pointer or as a null object; both count as
        // not linked.
        EXPECT_EQ(stored->getPlatform() && !stored->getPlatform()->isNull(), c.platform);
        EXPECT_EQ(stored->getPlaylistTS().isValid(), c.stamped);
        auto shown = devicefixture::shownDevice(c.name);
        EXPECT_EQ(shown->getPlatform() && !shown->getPlatform()->isNull(), c.platform);
        EXPECT_EQ(shown->getPlaylistTS().isValid(), c.stamped);
    }
}

TEST(DeviceActionsTest, CancelledQuestionsChangeNothing)
{
    Page page("admin", {{.name = "cancel-1", .playlist = "CP"}});
    AnswerSpy spy;
    // One No for the detach and one for the delete.
    spy.answers = {false, false};
    devicefixture::selectDevices(*page.table, {"cancel-1"});
    page.table->detPlaylist();
    // The handler takes the parent node and the child's index, so the index is looked up in the
    // list the page shows.
    page.table->actionHandler()->delObject(page.signIn.context().deviceV->getNode$(),
                                            page.signIn.context().deviceV->indexOf(devicefixture::shownDevice("cancel-1")));
    auto stored = devicefixture::storedDevice(page.writer, page.idOf("cancel-1"));
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->getPlaylist()->isNull());
    // The player was stored without a publish time, so a valid one here would mean the cancelled
    // detach still stamped the device.
    EXPECT_FALSE(stored->getPlaylistTS().isValid());
    EXPECT_NE(devicefixture::shownDevice("cancel-1"), nullptr);
}

TEST(DeviceActionsTest, PowerScheduleLockedElsewhereOrCancelled)
{
    Page page("admin", {{.name = "power-1"}, {.name = "power-2"}});
    AnswerSpy spy;
    const int64_t id = page.idOf("power-1");

    // Two devices: only a warning, nothing locked.
    devicefixture::selectDevices(*page.table, {"power-1", "power-2"});
    // No onDialog is armed, because this call must return without opening a dialog.
    page.table->powerOnOff();
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].text, "Please select just one device");

    // Locked by another session: the warning, no dialog.
    devicefixture::selectDevices(*page.table, {"power-1"});
    // The writer's session is not the page's, so the page meets a foreign lock. Fatal on failure:
    // without the lock the next call would open a dialog that nobody answers.
    ASSERT_TRUE(page.writer.task.lockObject(page.writer.connection.session, id, LockWrite));
    page.table->powerOnOff();
    ASSERT_EQ(spy.prompts.size(), 2u);
    EXPECT_EQ(spy.prompts[1].kind, UIPromptKind::Warning);
    EXPECT_EQ(spy.prompts[1].text, "Power On Off is currently being edited by a different user.");
    // Released again, or the next attempt would end in the same warning.
    ASSERT_TRUE(page.writer.task.unlockObject(page.writer.connection.session, id));

    // Cancelled: nothing stored, the lock released, the shown device as it was.
    onDialog<ScheduleDialog>([](ScheduleDialog *dialog) { dialog->reject(); });
    // Blocks in the dialog until the step armed above rejects it.
    page.table->powerOnOff();
    EXPECT_EQ(spy.prompts.size(), 2u);
    // Another session can take the write lock only if the page has given it up, which makes this
    // the test for the release. It is unlocked right away so that the next step can lock again.
    EXPECT_TRUE(page.writer.task.lockObject(page.writer.connection.session, id, LockWrite));
    page.writer.task.unlockObject(page.writer.connection.session, id);
    auto stored = devicefixture::storedDevice(page.writer, id);
    EXPECT_TRUE(!stored->getPowerOnOff() || stored->getPowerOnOff()->isNull());
    EXPECT_FALSE(stored->getPowerOnOffTS().isValid());

    // Accepted: the schedule is stored and stamped, and the lock released.
    onDialog<ScheduleDialog>([](ScheduleDialog *dialog) { dialog->accept(); });
    page.table->powerOnOff();
    // Still the two boxes from the earlier steps, so accepting brought up neither a warning nor an
    // error.
    EXPECT_EQ(spy.prompts.size(), 2u) << (spy.prompts.size() > 2 ? spy.prompts.back().text.toStdString() : "");
    // Read anew, since the earlier object holds the state from before the schedule was accepted.
    stored = devicefixture::storedDevice(page.writer, id);
    EXPECT_TRUE(stored->getPowerOnOff() && !stored->getPowerOnOff()->isNull());
    EXPECT_TRUE(stored->getPowerOnOffTS().isValid());
    EXPECT_TRUE(page.writer.task.lockObject(page.writer.connection.session, id, LockWrite));
    page.writer.task.unlockObject(page.writer.connection.session, id);
}

TEST(DeviceActionsTest, RenameFailuresShowTheirTextAndKeepTheOldName)
{
    struct Case {
        const char *name;
        int kind; // below 0: no failure
        const char *text;
        const char *storedName;
    };
    // The success case must come last: afterwards the device is called ren-new and selecting
    // ren-old would find no row. A null text means that only the kind and title of the box are
    // checked.
    const Case cases[] = {
        {"lost connection", 9, "Connection to server was lost, please try again.", "ren-old"},
        {"database failure", 3, nullptr, "ren-old"},
        {"success", -1, nullptr, "ren-new"},
    };
    Page page("admin", {{.name = "ren-old"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, so the number of prompts starts at zero.
        AnswerSpy spy;
        devicefixture::selectDevices(*page.table, {"ren-old"});
        faultsvr::FaultControl faults;
        faults.reset();
        if (c.kind >= 0)
            faults.set("saveNode_i", 1, c.kind);
        onDialog<QDialog>([](QDialog *dialog) {
            // The rename dialog is addressed as a plain QDialog, so its input field and buttons
            // are found by their type.
            dialog->findChild<QLineEdit *>()->setText("ren-new");
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        page.table->renameDevice();
        faults.reset();
        if (c.kind >= 0) {
            ASSERT_EQ(spy.prompts.size(), 1u);
            EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
            EXPECT_EQ(spy.prompts[0].title, "Error");
            if (c.text) {
                EXPECT_EQ(spy.prompts[0].text, c.text);
            }
            // The page must show the old name again after a failed save, so the new name may not
            // stay in the client's object.
            EXPECT_NE(devicefixture::shownDevice("ren-old"), nullptr);
        } else {
            EXPECT_TRUE(spy.prompts.empty());
            EXPECT_NE(devicefixture::shownDevice("ren-new"), nullptr);
        }
        // idOf goes by the name the device was first stored with, so ren-old finds the id even
        // after the successful rename.
        EXPECT_EQ(devicefixture::storedDevice(page.writer, page.idOf("ren-old"))->getName(), c.storedName);
    }
}

TEST(DeviceActionsTest, GroupOwnerReachesTheDeviceAndItsStatusLinksOnly)
{
    Page page("admin", {{.name = "owner-1", .playlist = "OwnP", .status = 2, .details = "ok"}});
    AnswerSpy spy;
    const int64_t id = page.idOf("owner-1");
    // The playlist's owner is noted before the change, to show later that the new group didn't
    // spread to it.
    const auto before = devicefixture::storedDevice(page.writer, id, "{Playlist, StatusAssoc}");
    const int playlistOwner = before->getPlaylist()->groupOwnerId();
    devicefixture::selectDevices(*page.table, {"owner-1"});
    // Stays 0 unless the step finds and selects the group, which is checked once the call has
    // returned.
    int editors = 0;
    onDialog<GroupDialog>([&editors](GroupDialog *dialog) {
        dialog->groupTree()->expandAll();
        // The iterator walks the tree at every depth, so it doesn't matter under which parent the
        // group sits.
        for (QTreeWidgetItemIterator it(dialog->groupTree()); *it; ++it)
            if ((*it)->text(0) == "editors")
                (*it)->setSelected(true);
        // An assertion inside a lambda leaves only the lambda, not the test.
        ASSERT_NE(dialog->selectedGroup(), nullptr);
        editors = static_cast<int>(dialog->selectedGroup()->id());
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    page.table->setGroupOwnerId();
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    ASSERT_NE(editors, 0);
    const auto after = devicefixture::storedDevice(page.writer, id, "{Playlist, StatusAssoc}");
    EXPECT_EQ(after->groupOwnerId(), editors);
    EXPECT_EQ(after->getStatusAssoc()->groupOwnerId(), editors);
    EXPECT_EQ(after->getPlaylist()->groupOwnerId(), playlistOwner);
    // Makes the line above meaningful: had the playlist belonged to this group from the start, an
    // unchanged owner would prove nothing.
    EXPECT_NE(playlistOwner, editors);
}

TEST(DeviceActionsTest, GroupOwnerInMemoryFollowsTheServerAlsoAfterAFailedSave)
{
    Page page("admin", {{.name = "owner-2", .status = 2, .details = "ok"}});
    const int64_t id = page.idOf("owner-2");
    const int oldOwner = devicefixture::storedDevice(page.writer, id)->groupOwnerId();
    struct Case {
        const char *name;
        bool fails; // the save is made to fail
    };
    // The failing case comes first, while the device still has its old owner. After a successful
    // change the old and new owner would be the same, and a failed save would look like a stored
    // one.
    for (const Case c : {Case{"save fails", true}, Case{"stored", false}}) {
        SCOPED_TRACE(c.name);
        AnswerSpy spy;
        devicefixture::selectDevices(*page.table, {"owner-2"});
        int editors = 0;
        onDialog<GroupDialog>([&editors](GroupDialog *dialog) {
            dialog->groupTree()->expandAll();
            for (QTreeWidgetItemIterator it(dialog->groupTree()); *it; ++it)
                (*it)->setSelected((*it)->text(0) == "editors");
            ASSERT_NE(dialog->selectedGroup(), nullptr);
            editors = static_cast<int>(dialog->selectedGroup()->id());
            dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        });
        faultsvr::FaultControl faults;
        faults.reset();
        if (c.fails)
            faults.set("saveNode_i", 1, /*kind=*/0);
        page.table->setGroupOwnerId();
        faults.reset();
        EXPECT_EQ(spy.prompts.size(), c.fails ? 1u : 0u);
        ASSERT_NE(editors, 0);
        // Without two different groups, a kept owner and a changed one couldn't be told apart.
        ASSERT_NE(editors, oldOwner);
        const auto stored = devicefixture::storedDevice(page.writer, id, "{StatusAssoc}");
        EXPECT_EQ(stored->groupOwnerId(), c.fails ? oldOwner : editors);
        // The page shows what the server holds.
        const auto shown = devicefixture::shownDevice("owner-2");
        ASSERT_NE(shown, nullptr);
        // Compared with the server's value rather than a fixed one, so one check serves both
        // cases: after the failed save the client's object must have gone back to the old owner.
        EXPECT_EQ(shown->groupOwnerId(), stored->groupOwnerId());
        // The link is compared only when the page has it loaded; the server's copy was read with
        // StatusAssoc in its scope.
        if (shown->getStatusAssoc() && !shown->getStatusAssoc()->isNull()) {
            EXPECT_EQ(shown->getStatusAssoc()->groupOwnerId(), stored->getStatusAssoc()->groupOwnerId());
        }
    }
}

TEST(DeviceActionsTest, PackageOptionIsStoredInOneSave)
{
    Page page("admin", {{.name = "apk-1"}, {.name = "apk-2"}});
    {
        // A package has to be stored before the dialog opens, because the step below selects its
        // first row.
        auto packages = ApkV::Create(page.writer.connection.serviceCtx);
        auto package = Apk::Create(page.writer.connection.serviceCtx);
        packages->Add(package);
        page.writer.task.saveNodeAndCommit(page.writer.connection.session, packages);
    }
    // The second pass runs on devices that already have the package, so No must overwrite the Yes
    // stored before.
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AnswerSpy spy;
        devicefixture::selectDevices(*page.table, {"apk-1", "apk-2"});
        onDialog<ApkDialog>([yes](ApkDialog *dialog) {
            dialog->table()->selectionModel()->select(dialog->table()->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            (yes ? dialog->yesButton() : dialog->noButton())->setChecked(true);
            dialog->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        faultsvr::FaultControl faults;
        // No fault is set here; the control only counts calls, starting from zero in each pass.
        faults.reset();
        page.table->updateApk();
        // Two devices but a single call, so both links go to the server together.
        EXPECT_EQ(faults.count("saveNode_i"), 1);
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
        for (const char *name : {"apk-1", "apk-2"}) {
            auto stored = devicefixture::storedDevice(page.writer, page.idOf(name), "{Apk}");
            ASSERT_NE(stored, nullptr);
            EXPECT_TRUE(stored->getApk() && !stored->getApk()->isNull()) << name;
            // The option is kept on the link between device and package, not on the package, and
            // is checked for each device.
            EXPECT_EQ(stored->getApkAssoc()->getDeletePlaylists(), yes) << name;
        }
    }
}

TEST(DeviceActionsTest, DeleteRemovesTheDeviceAndItsLinksOnly)
{
    Page page("admin", {{.name = "del-1", .playlist = "DelP"}});
    const int64_t id = page.idOf("del-1");
    // A power schedule with one event, and a package.
    int64_t playlistId = 0, packageId = 0;
    {
        auto &ctx = page.writer.connection.serviceCtx;
        // The default links bring the playlist and the power schedule along, so the playlist's id
        // can be read and new links attached.
        auto device = devicefixture::storedDevice(page.writer, id);
        playlistId = device->getPlaylist()->id();
        auto schedule = Schedule::Create(ctx);
        schedule->getEventV()->Add(Event::Create(ctx));
        device->getPowerOnOffAssoc()->Attach(schedule, nullptr);
        auto package = Apk::Create(ctx);
        device->getApkAssoc()->Attach(package, nullptr);
        // Saving the device also stores the schedule, its event and the package attached to it.
        // The page loaded the device before these links existed, so the delete must remove what
        // was added since then.
        page.writer.task.saveNodeAndCommit(page.writer.connection.session, device);
        // Taken after the save, once the package is stored, so that it can be read back by this
        // id.
        packageId = device->getApk()->id();
    }
    // Counts every schedule on the server together with its events. Other tests may leave some
    // behind, so only the difference between two counts says anything.
    auto scheduleCount = [&page] {
        auto schedules = ScheduleV::Create(page.writer.connection.serviceCtx);
        page.writer.task.readNode(page.writer.connection.session, schedules,
                                  IScope::Create(page.writer.connection.serviceCtx, "Schedule{Event}"));
        size_t events = 0;
        for (uint64_t i = 0; i < schedules->size(); ++i)
            events += schedules->at(i)->getEventV()->size();
        return std::make_pair(schedules->size(), events);
    };
    const auto before = scheduleCount();
    // With no answers given, the question whether to delete is answered Yes.
    AnswerSpy spy;
    auto &context = page.signIn.context();
    page.table->actionHandler()->delObject(context.deviceV->getNode$(),
                                            context.deviceV->indexOf(devicefixture::shownDevice("del-1")));
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].title, "Delete device");
    EXPECT_EQ(devicefixture::shownDevice("del-1"), nullptr);
    EXPECT_EQ(devicefixture::storedDevice(page.writer, id), nullptr);
    const auto after = scheduleCount();
    // Exactly one schedule and one event fewer: the device's own are gone, and no others went with
    // them.
    EXPECT_EQ(after.first, before.first - 1);
    EXPECT_EQ(after.second, before.second - 1);
    // The playlist and the package stay.
    auto playlists = PlaylistV::Create(page.writer.connection.serviceCtx);
    // Read by id, so playlists of other tests can't stand in for this one.
    page.writer.task.readNode(page.writer.connection.session, playlists,
                              IScope::Create(page.writer.connection.serviceCtx,
                                             "Playlist[ID==" + std::to_string(playlistId) + "]"));
    EXPECT_EQ(playlists->size(), 1u);
    auto packages = ApkV::Create(page.writer.connection.serviceCtx);
    page.writer.task.readNode(page.writer.connection.session, packages,
                              IScope::Create(page.writer.connection.serviceCtx,
                                             "Apk[ID==" + std::to_string(packageId) + "]"));
    EXPECT_EQ(packages->size(), 1u);
}

} // namespace
