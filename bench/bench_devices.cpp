// The device and schedule side of the signage client. Schedule evaluation:
// the worst cases the issue names (two daily halves and a seven-day weekly
// event until 31.12.9999; 50 overlapping events) against the one-event
// whole-day case, each through ScheduleEvaluator over Event objects of an
// in-memory graph (values read by type id, list sorted), as the schedule
// dialog and the playlist preview call it. Goal: each worst case under
// 10 ms and within 100 times the one-event case.
#include "devices/scheduleevaluator.h"

#include "Event.h"
#include "Schedule.h"
#include "signageschema.h"

#include "tessary/runtime/fwservicectx.h"

#include "cmconfigfile.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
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

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    // The evaluator's debug lines would dominate the timing.
    qInstallMessageHandler(quiet);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
