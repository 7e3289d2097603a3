// The device and schedule side of the signage client.
//
// The device page, on the client tests' seeded service in-process (bound
// through the fault library, so that a read can be slowed): one poll cycle
// of 1000 devices with their links against IServerTask::readNode of the
// same scope (goal: within 1.2 times) and a raw SQLite SELECT of the rows;
// merging an unchanged collection into the shown one against rebuilding the
// collection and its view (goal: not slower); the GUI thread's longest wait
// on the device mutex while a poll read is slowed to one second (goal:
// under 5 ms).
//
// Schedule evaluation:
// the worst cases the issue names (two daily halves and a seven-day weekly
// event until 31.12.9999; 50 overlapping events) against the one-event
// whole-day case, each through ScheduleEvaluator over Event objects of an
// in-memory graph (values read by type id, list sorted), as the schedule
// dialog and the playlist preview call it. Goal: each worst case under
// 10 ms and within 100 times the one-event case.
#include "benchqt.h"

#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/scheduleevaluator.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "support/faultsvr/faultsvr.h"

#include "Device.h"
#include "Event.h"
#include "KeyTable.h"
#include "Playlist.h"
#include "Schedule.h"
#include "signageschema.h"

#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include "cmconfigfile.h"
#include "ibytebuffer.h"
#include "iistream.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const IDate kStart(2025, 3, 1);
const IDate kMax(9999, 12, 31);

struct Graph {
    std::string dir;
    std::shared_ptr<FwServiceCtx> ctx;

    Graph()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_devices_XXXXXX").string();
        if (char *made = mkdtemp(pattern.data()))
            dir = made;
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, dir + "/");
        ctx = std::make_shared<FwServiceCtx>("BenchDevices");
        ctx->init();
        signageschema::build(ctx->fwRootPackage());
    }
    ~Graph()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::shared_ptr<Schedule> schedule() { return Schedule::Create(std::shared_ptr<IServiceCtx>(ctx)); }

    void add(const std::shared_ptr<Schedule> &schedule, IDate to, ITime start, ITime end, int type = 1,
             int weekDays = 0)
    {
        auto event = Event::Create(std::shared_ptr<IServiceCtx>(ctx));
        event->setStartDate(kStart);
        event->setEndDate(to);
        event->setStartTime(start);
        event->setEndTime(end);
        event->setRepeatType(type);
        event->setRepeatFrequency(1);
        event->setWeekDays(weekDays);
        schedule->getEventV()->Add(event);
    }
};

Graph &graph()
{
    static Graph g;
    return g;
}

void run(benchmark::State &state, const std::shared_ptr<Schedule> &schedule)
{
    ScheduleEvaluator evaluator;
    evaluator.setSchedule(schedule);
    const IDateTime moment(IDate(2025, 3, 10), ITime(9, 0));
    for (auto _ : state) {
        evaluator.evaluate(moment);
        benchmark::DoNotOptimize(evaluator.offTime());
    }
    if (evaluator.offTime() != IDateTime(kMax, ITime(23, 59, 59)))
        state.SkipWithError("the schedule should stay on until 31.12.9999");
}

// ---- The device page ----

constexpr int kDevices = 1000;

void check(bool ok, const std::string &what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_devices: %s\n", what.c_str());
        std::exit(1);
    }
}

/// The signed-in administrator as the client's context, 1000 stored devices
/// (half with a playlist, each with a status link) and the loaded device
/// page over them, its poller not started. Made once per process.
struct DevicePage {
    DevicePage()
    {
        signIn = std::make_unique<rig::ClientSignIn>("admin");
        ClientContext &context = signIn->context();
        auto devices = DeviceV::Create(context.serviceCtx);
        std::shared_ptr<KeyTable> statuses[3];
        for (int i = 0; i < 3; ++i) {
            statuses[i] = KeyTable::Create(context.serviceCtx);
            statuses[i]->setKey(i + 1);
            statuses[i]->setText("status " + std::to_string(i + 1));
        }
        auto playlist = Playlist::Create(context.serviceCtx);
        playlist->setName("bench playlist");
        for (int i = 0; i < kDevices; ++i) {
            auto device = Device::Create(context.serviceCtx);
            device->setKey("bench-key-" + std::to_string(i));
            device->setName("bench device " + std::to_string(i));
            device->setWidth(1920);
            device->setHeight(1080);
            device->setDownloadProgress(static_cast<short>(i % 101));
            device->getStatusAssoc()->Attach(statuses[i % 3], nullptr);
            device->getStatusAssoc()->setText("details " + std::to_string(i));
            if (i % 2 == 0)
                device->getPlaylistAssoc()->Attach(playlist, nullptr);
            devices->Add(device);
        }
        context.saveNodeAndCommit(context.session, devices);
        table = std::make_unique<DeviceTable>();
        table->load();
        table->poller()->setScope(table->deviceScope()->clone());
        check(context.deviceV->size() >= static_cast<uint64_t>(kDevices), "the page shows too few devices");
    }
    ~DevicePage()
    {
        table.reset();
        signIn.reset();
    }

    /// A fresh read of the page's scope into a collection of its own.
    std::shared_ptr<DeviceV> read() const
    {
        ClientContext &context = signIn->context();
        auto devices = DeviceV::Create(context.serviceCtx);
        std::shared_ptr<IScope> scope = table->deviceScope()->clone();
        scope->setDateTime(IDateTime::now());
        IServerTask task;
        task.readNode(context.session, devices, scope);
        return devices;
    }

    std::unique_ptr<rig::ClientSignIn> signIn;
    std::unique_ptr<DeviceTable> table;
};

std::unique_ptr<DevicePage> g_page; // made on first use, released by main

DevicePage &devicePage()
{
    if (!g_page)
        g_page = std::make_unique<DevicePage>();
    return *g_page;
}

void BM_PollCycle(benchmark::State &state)
{
    DeviceSynchronizer *poller = devicePage().table->poller();
    int reachable = 0;
    for (auto _ : state)
        if (!poller->pollOnce(reachable))
            state.SkipWithError("a poll cycle failed");
    state.counters["devices"] = static_cast<double>(ClientContext::instance()->deviceV->size());
}
BENCHMARK(BM_PollCycle)->Name("devices/poll cycle")->Unit(benchmark::kMillisecond);

void BM_ReadNode(benchmark::State &state)
{
    DevicePage &page = devicePage();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.read());
}
BENCHMARK(BM_ReadNode)->Name("devices/readNode")->Unit(benchmark::kMillisecond);

void BM_SerializeRead(benchmark::State &state)
{
    // What a poll cycle adds to the read: the serialised form the table
    // compares with the last merged read's.
    const std::shared_ptr<DeviceV> devices = devicePage().read();
    for (auto _ : state) {
        std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();
        devices->serialize(stream);
        benchmark::DoNotOptimize(stream->buffer()->size());
    }
}
BENCHMARK(BM_SerializeRead)->Name("devices/serialise a read")->Unit(benchmark::kMillisecond);

void BM_RawSelect(benchmark::State &state)
{
    devicePage();
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT D.*, S.*, K.*, P.*, L.*, F.*, A.* FROM Device D "
                      "LEFT JOIN Device_Status S ON S.ID1 = D.ID LEFT JOIN KeyTable K ON K.ID = S.ID2 "
                      "LEFT JOIN Device_Playlist P ON P.ID1 = D.ID LEFT JOIN Playlist L ON L.ID = P.ID2 "
                      "LEFT JOIN Device_Platform F ON F.ID1 = D.ID LEFT JOIN Device_Apk A ON A.ID1 = D.ID";
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    for (auto _ : state) {
        int rows = 0;
        int64_t sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
                sum += sqlite3_column_int64(stmt, i);
                sum += sqlite3_column_bytes(stmt, i);
            }
        }
        sqlite3_reset(stmt);
        if (rows < kDevices)
            state.SkipWithError("the raw read found too few rows");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSelect)->Name("devices/raw SELECT")->Unit(benchmark::kMillisecond);

void BM_MergeUnchanged(benchmark::State &state)
{
    DevicePage &page = devicePage();
    DeviceTable &table = *page.table;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DeviceV> fresh = page.read();
        {
            std::lock_guard<std::recursive_mutex> lock(table.deviceMutex());
            // An empty content is never the last merged one: the merge runs.
            table.handOver(fresh, table.actionSerial(), std::string());
        }
        state.ResumeTiming();
        table.synchronizeDevices();
    }
}
BENCHMARK(BM_MergeUnchanged)->Name("devices/merge unchanged")->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State &state)
{
    DevicePage &page = devicePage();
    ClientContext &context = page.signIn->context();
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DeviceV> fresh = page.read();
        state.ResumeTiming();
        std::lock_guard<std::recursive_mutex> lock(page.table->deviceMutex());
        context.deviceV = fresh;
        context.deviceNodeView = INodeView::Create(context.deviceV, page.table->deviceScope());
        page.table->setNodeView(context.deviceNodeView);
    }
}
BENCHMARK(BM_Rebuild)->Name("devices/rebuild collection and view")->Unit(benchmark::kMillisecond);

void BM_GuiWaitDuringSlowRead(benchmark::State &state)
{
    DevicePage &page = devicePage();
    DeviceTable &table = *page.table;
    DeviceSynchronizer *poller = table.poller();
    double longest = 0;
    for (auto _ : state) {
        faultsvr::FaultControl().set("readNode_i", 1, /*kind=*/-1, /*delayMs=*/1000);
        poller->setPeriod(std::chrono::hours(1));
        poller->setScope(table.deviceScope()->clone());
        const uint64_t cycles = poller->cycleCount();
        poller->start();
        // Lock and unlock as the GUI thread's actions and merges do, for
        // the whole cycle: the slowed read and the hand-over.
        while (poller->cycleCount() == cycles) {
            const auto start = std::chrono::steady_clock::now();
            { std::lock_guard<std::recursive_mutex> lock(table.deviceMutex()); }
            longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start).count());
            QCoreApplication::processEvents();
        }
        poller->stop();
        poller->wait();
        QCoreApplication::processEvents();
    }
    state.counters["longest_wait_ms"] = longest;
}
BENCHMARK(BM_GuiWaitDuringSlowRead)->Name("devices/GUI wait during a 1 s read")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvaluateOneWholeDayEvent(benchmark::State &state)
{
    auto schedule = graph().schedule();
    graph().add(schedule, kMax, ITime(0, 0), ITime(23, 59, 59));
    run(state, schedule);
}
BENCHMARK(BM_EvaluateOneWholeDayEvent)->Unit(benchmark::kMicrosecond);

void BM_EvaluateHalvesAndSevenDayWeek(benchmark::State &state)
{
    auto schedule = graph().schedule();
    graph().add(schedule, kMax, ITime(0, 0), ITime(11, 59, 59));
    graph().add(schedule, kMax, ITime(12, 0), ITime(23, 59, 59));
    graph().add(schedule, kMax, ITime(0, 0), ITime(23, 59, 59), 2, 127);
    run(state, schedule);
}
BENCHMARK(BM_EvaluateHalvesAndSevenDayWeek)->Unit(benchmark::kMicrosecond);

void BM_EvaluateFiftyOverlapping(benchmark::State &state)
{
    // Overlapping windows that together cover every day, ending one after
    // another, so that the period is crossed in many steps.
    auto schedule = graph().schedule();
    for (int i = 0; i < 50; ++i) {
        const IDate to = i == 0 ? kMax : IDate(2030 + i * 150, 6, 1);
        graph().add(schedule, to, ITime((i % 12) * 2, 0), ITime(std::min(23, (i % 12) * 2 + 3), 59, 59));
    }
    graph().add(schedule, kMax, ITime(0, 0), ITime(23, 59, 59));
    run(state, schedule);
}
BENCHMARK(BM_EvaluateFiftyOverlapping)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The evaluator's debug lines would dominate the timing.
    qInstallMessageHandler(benchqt::withoutDebugLines);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Every in-process binding goes through the fault library.
    FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_page.reset();
    benchmark::Shutdown();
    return 0;
}
