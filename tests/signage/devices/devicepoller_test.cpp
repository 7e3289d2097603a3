// The device page's poller: what a cycle hands over and what the merge
// shows, a hand-over dropped after an action, the GUI thread free during a
// slow read, a table destroyed while its poller reads, and the toasts of a
// real server on loopback over TLS that stops and starts again.
#include "devices/deviceactionhandler.h"
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"

#include "../devicefixture.h"
#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../rig/rig.h"
#include "../shellfixture.h"
#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QPixmap>
#include <QHideEvent>
#include <QShowEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using devicefixture::Player;

namespace {

/// Runs the event loop until `done` holds, for at most `seconds`; returns
/// whether it held.
bool waitFor(const std::function<bool()> &done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::yield();
    }
    return true;
}

/// The page's show and hide events, as the main window's page switching
/// delivers them, without a platform window (whose own threads the
/// ThreadSanitizer run does not see into).
void showPage(DeviceTable &table)
{
    QShowEvent event;
    QApplication::sendEvent(&table, &event);
}

void hidePage(DeviceTable &table)
{
    QHideEvent event;
    QApplication::sendEvent(&table, &event);
}

/// A signed-in administrator's loaded device page, the poller not started.
struct PolledPage {
    PolledPage() : signIn("admin")
    {
        table = std::make_unique<DeviceTable>();
        table->load();
        table->poller()->setScope(table->deviceScope()->clone());
    }
    ~PolledPage() { table.reset(); }

    playerwriter::Writer writer;
    rig::ClientSignIn signIn;
    std::unique_ptr<DeviceTable> table;
};

TEST(DevicePollerTest, CycleShowsAnotherClientsChangesAndRepaintsOnlyOnChange)
{
    PolledPage page;
    QSignalSpy repaints(page.table->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy merges(page.table.get(), &DeviceTable::devicesMerged);
    int reachable = 0;

    // A device stored by another client shows after one cycle.
    devicefixture::addPlayers(page.writer, {{.name = "poll-new", .status = 1, .progress = 10}});
    EXPECT_EQ(devicefixture::shownDevice("poll-new"), nullptr);
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    EXPECT_EQ(reachable, 1);
    ASSERT_EQ(merges.count(), 1);
    EXPECT_TRUE(merges.at(0).at(0).toBool());
    ASSERT_NE(devicefixture::shownDevice("poll-new"), nullptr);

    // Nothing changed: no merge, no repaint.
    repaints.clear();
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    EXPECT_EQ(merges.count(), 1);
    EXPECT_EQ(repaints.count(), 0);

    // A changed download progress repaints, and the shown device follows.
    auto stored = devicefixture::storedDevice(page.writer, devicefixture::shownDevice("poll-new")->id(), "");
    stored->setDownloadProgress(60);
    page.writer.task.saveNodeAndCommit(page.writer.connection.session, stored);
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    EXPECT_GT(repaints.count(), 0);
    EXPECT_EQ(devicefixture::shownDevice("poll-new")->getDownloadProgress(), 60);

    // A device deleted elsewhere disappears.
    page.writer.task.deleteNode(page.writer.connection.session, stored,
                                IScope::Create(page.writer.connection.serviceCtx, "Device{StatusAssoc}"));
    page.writer.task.commitSession(page.writer.connection.session);
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    EXPECT_EQ(devicefixture::shownDevice("poll-new"), nullptr);
}

TEST(DevicePollerTest, MergeThatFindsNothingChangedRepaintsNothing)
{
    PolledPage page;
    devicefixture::addPlayers(page.writer, {{.name = "same-1", .status = 1, .progress = 10}, {.name = "same-2"}});
    int reachable = 0;
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    ASSERT_NE(devicefixture::shownDevice("same-1"), nullptr);

    // An action forgets the last merged read, so the next cycle merges a
    // read equal to what the page shows: every device gets a changed event
    // from the merge, but no cell is repainted.
    { DeviceAction action(page.table.get()); }
    QSignalSpy repaints(page.table->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy merges(page.table.get(), &DeviceTable::devicesMerged);
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    ASSERT_EQ(merges.count(), 1);
    EXPECT_FALSE(merges.at(0).at(0).toBool());
    EXPECT_EQ(repaints.count(), 0);

    // The rows the merge reports are held back only during the merge: a
    // cell reported afterwards repaints.
    const std::shared_ptr<INodeView> row = devicefixture::rowOf("same-1");
    ASSERT_NE(row, nullptr);
    auto *shown = static_cast<FwNodeView *>(row.get());
    page.table->dataChangedEvent(shown, static_cast<int>(row->position()), 0, shown,
                                 static_cast<int>(row->position()), 0);
    EXPECT_EQ(repaints.count(), 1);
}

TEST(DevicePollerTest, FailedReadHandsNothingOverAndToastsOnce)
{
    PolledPage page;
    QSignalSpy merges(page.table.get(), &DeviceTable::devicesMerged);
    QSignalSpy toasts(page.table->poller(), &DeviceSynchronizer::showNotification);
    devicefixture::addPlayers(page.writer, {{.name = "fail-keep"}});
    int reachable = 0;
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    ASSERT_NE(devicefixture::shownDevice("fail-keep"), nullptr);

    faultsvr::FaultControl faults;
    for (int i = 0; i < 2; ++i) {
        faults.set("readNode_i", 1, /*kind=*/9);
        EXPECT_FALSE(page.table->poller()->pollOnce(reachable));
    }
    faults.reset();
    EXPECT_EQ(reachable, 2);
    // The shown devices stay: a failed read's buffer is never merged.
    EXPECT_EQ(merges.count(), 1);
    EXPECT_NE(devicefixture::shownDevice("fail-keep"), nullptr);
    ASSERT_TRUE(page.table->poller()->pollOnce(reachable));
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts.at(0).at(0).toString(), ":/images/yellow_point.png");
    EXPECT_EQ(toasts.at(0).at(1).toString(), "Server is not available");
    EXPECT_EQ(toasts.at(1).at(0).toString(), ":/images/green_point.png");
    EXPECT_EQ(toasts.at(1).at(1).toString(), "Server is available again");
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(QPixmap(toasts.at(i).at(0).toString()).isNull()) << i;
}

TEST(DevicePollerTest, HandOverIsDroppedWhenAnActionRanSinceTheRead)
{
    PolledPage page;
    DeviceTable &table = *page.table;
    const uint64_t serial = table.actionSerial();
    // An action (two devices selected for the power schedule only warn).
    devicefixture::addPlayers(page.writer, {{.name = "drop-1"}, {.name = "drop-2"}});
    int reachable = 0;
    ASSERT_TRUE(table.poller()->pollOnce(reachable));
    const uint64_t afterPoll = table.actionSerial();
    EXPECT_EQ(afterPoll, serial);
    shelltest::PromptSpy spy;
    devicefixture::selectDevices(table, {"drop-1", "drop-2"});
    table.powerOnOff();
    EXPECT_NE(table.actionSerial(), afterPoll);
    {
        std::lock_guard<std::recursive_mutex> lock(table.deviceMutex());
        EXPECT_FALSE(table.handOver(DeviceV::Create(page.signIn.context().serviceCtx), afterPoll, "x"));
        EXPECT_TRUE(table.handOver(DeviceV::Create(page.signIn.context().serviceCtx), table.actionSerial(), "x"));
    }
    // A merge that runs inside an action (from a modal dialog's event loop)
    // drops the collection: it was read before the action's changes.
    {
        DeviceAction action(&table);
        table.synchronizeDevices();
    }
    table.synchronizeDevices();
    EXPECT_NE(devicefixture::shownDevice("drop-1"), nullptr);
    EXPECT_NE(devicefixture::shownDevice("drop-2"), nullptr);
}

TEST(DevicePollerTest, GuiThreadTakesTheMutexWhileAReadIsSlow)
{
    PolledPage page;
    DeviceTable &table = *page.table;
    table.poller()->setPeriod(std::chrono::milliseconds(50));
    QSignalSpy merges(&table, &DeviceTable::devicesMerged);
    faultsvr::FaultControl faults;
    faults.reset();
    faults.set("readNode_i", 1, /*kind=*/-1, /*delayMs=*/1000);
    showPage(table);
    ASSERT_TRUE(waitFor([&] { return table.poller()->isReading(); }));
    // The read is under way and holds no lock the GUI thread needs.
    ASSERT_TRUE(table.deviceMutex().try_lock());
    table.deviceMutex().unlock();
    ASSERT_TRUE(waitFor([&] { return merges.count() > 0; }));
    hidePage(table);
    ASSERT_TRUE(table.poller()->wait(30000));
    faults.reset();
}

TEST(DevicePollerTest, TableDestroyedWhileItsPollerReads)
{
    PolledPage page;
    faultsvr::FaultControl faults;
    faults.reset();
    faults.set("readNode_i", 1, /*kind=*/-1, /*delayMs=*/300);
    showPage(*page.table);
    ASSERT_TRUE(waitFor([&] { return page.table->poller()->isReading(); }));
    page.table.reset();
    // Queued merges of the gone table are dropped with it.
    QApplication::processEvents();
    faults.reset();
}

TEST(DevicePollerTest, HidingStopsAndShowingAgainRestarts)
{
    PolledPage page;
    DeviceTable &table = *page.table;
    table.poller()->setPeriod(std::chrono::hours(1));
    QSignalSpy merges(&table, &DeviceTable::devicesMerged);
    showPage(table);
    ASSERT_TRUE(waitFor([&] { return merges.count() == 1; }));
    // The hour-long pause is cut short by the hide.
    hidePage(table);
    ASSERT_TRUE(table.poller()->wait(30000));
    const uint64_t cycles = table.poller()->cycleCount();
    showPage(table);
    ASSERT_TRUE(waitFor([&] { return table.poller()->cycleCount() > cycles; }));
    hidePage(table);
    ASSERT_TRUE(table.poller()->wait(30000));
}

} // namespace
