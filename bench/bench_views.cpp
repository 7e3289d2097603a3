// Cost of changing collections that node views show, beside plain baselines:
//
// - attaching objects one by one to an association collection, and adding
//   them one by one to a class-object collection, at 10 000 and 50 000
//   objects (both should grow linearly, as push_back into a std::vector);
// - building a node view of 10 000 rows, beside a plain tree of the same
//   rows; releasing it, beside releasing the plain tree; sorting it by two
//   terms; restoring the collection's order;
// - the hub's delivery with 50 views of 10 000 rows registered: changing a
//   value of an object that no view shows, and attaching an object to a
//   collection that one or five further views show;
// - attaching to a collection that a view shows while the view grows, from
//   1 000, 2 000, 5 000 and 17 000 rows on (the cost should not depend on
//   the rows); restoring the order beside a sort of the row indexes;
// - parsing a scope while 50 views of 2 000 rows are open, beside none.
//
// Memory freed between iterations stays with the process (main sets the
// malloc trim and mmap thresholds high): otherwise every iteration of the
// large sizes would fault in fresh pages again, and the times would show
// the kernel's first-touch cost rather than attaching. The attach
// benchmarks count the page faults per iteration beside the time; the
// shown list, which keeps what it attaches, faults its heap in before it
// starts and also reports the heap bytes per attach.
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"

#include "benchservice.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

/// A service context with the package "Bench": the class "Folder" (label),
/// the class "Item" (label, count) and the association "FolderItems"
/// ("folder" 0..1 - "items" 0..*). Its directories lie in a temporary
/// directory removed at the end.
class BenchSchema : public BenchService {
public:
    BenchSchema() : BenchService("ViewsBench")
    {
        folder = new FwClass(ctx.get(), 20, "Folder", false, "", false, package, false);
        item = new FwClass(ctx.get(), 21, "Item", false, "", false, package, false);
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Folder", base, folder, false);
        new FwGeneralization(ctx.get(), 41, "IClassObject<-Item", base, item, false);
        new FwField(ctx.get(), 50, "label", IV_STRING, 200, false, folder, false);
        itemLabel = new FwField(ctx.get(), 51, "label", IV_STRING, 200, false, item, false);
        itemCount = new FwField(ctx.get(), 52, "count", IV_INT, 4, false, item, false);
        items = new FwAssociation(ctx.get(), 30, "FolderItems", false, folder, "folder", FwMultiplicity(0, 1), false,
                                  item, "items", FwMultiplicity(), false, false, false);
        new FwGeneralization(ctx.get(), 44, "IAssocObject<-FolderItems", assocBase, items, false);
        root->prepare();
    }

    /// `n` new items with labels in a shuffled order and counts 0 to 99.
    std::vector<std::shared_ptr<FwClassObject>> newItems(int64_t n) const
    {
        std::mt19937 random(7);
        std::vector<std::shared_ptr<FwClassObject>> objects;
        objects.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            auto object = FwClassObject::Create(ctx, item);
            object->setValueByTypeId(itemLabel->typeId(), IVariantEx("item-" + std::to_string(random() % 100000)));
            object->setValueByTypeId(itemCount->typeId(), IVariantEx(static_cast<int>(i % 100)));
            objects.push_back(std::move(object));
        }
        return objects;
    }

    /// A class-object collection holding `n` new items.
    std::shared_ptr<FwClassObjectV> list(int64_t n) const
    {
        auto collection = FwClassObjectV::Create(ctx, item);
        for (const auto &object : newItems(n))
            collection->add(object);
        return collection;
    }

    /// The "items" collection of a folder object.
    std::shared_ptr<FwAssocObjectV> itemsOf(const std::shared_ptr<FwClassObject> &f) const
    {
        return std::static_pointer_cast<FwAssocObjectV>(f->subAssocNodeByPos(items->positionAll(0)));
    }

    std::shared_ptr<IScope> scope(const std::string &text) const { return IScope::Create(ctx, text); }

    FwClass *folder = nullptr;
    FwClass *item = nullptr;
    FwField *itemLabel = nullptr;
    FwField *itemCount = nullptr;
    FwAssociation *items = nullptr;
};

BenchSchema &schema()
{
    static BenchSchema instance;
    return instance;
}

const char *const kListScope = "Bench::Item(label, count)";

/// Minor page faults of the process so far.
double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

/// Heap bytes in use.
double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

/// Touches `bytes` of heap and frees them again, so that the heap top holds
/// pages already faulted in: a measurement that keeps what it allocates
/// then shows its own work rather than the kernel's first touch of fresh
/// pages (main keeps freed memory with the process).
void prefaultHeap(size_t bytes)
{
    void *block = std::malloc(bytes);
    if (!block)
        return;
    std::memset(block, 1, bytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// ---- Attaching one by one ---------------------------------------------------------------

void BM_AttachOneByOne(benchmark::State &state)
{
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        state.PauseTiming();
        auto owner = FwClassObject::Create(schema().ctx, schema().folder);
        const auto collection = schema().itemsOf(owner);
        auto objects = schema().newItems(state.range(0));
        state.ResumeTiming();
        for (const auto &object : objects)
            collection->Attach(object, nullptr);
        state.PauseTiming();
        objects.clear();
        owner.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddOneByOne(benchmark::State &state)
{
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        state.PauseTiming();
        auto collection = FwClassObjectV::Create(schema().ctx, schema().item);
        auto objects = schema().newItems(state.range(0));
        state.ResumeTiming();
        for (const auto &object : objects)
            collection->Add(object);
        state.PauseTiming();
        objects.clear();
        collection.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PushBackBaseline(benchmark::State &state)
{
    const auto objects = schema().newItems(state.range(0));
    for (auto _ : state) {
        std::vector<std::shared_ptr<FwClassObject>> list;
        for (const auto &object : objects)
            list.push_back(object);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Building, sorting, restoring ------------------------------------------------------

void BM_ViewBuild(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto scope = schema().scope(kListScope);
    for (auto _ : state) {
        auto view = FwNodeView::Create(list, scope);
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// A plain tree of the same rows: every row holds its node, its scope
/// item and its parent, the parent its rows in a std::vector.
struct PlainRow {
    std::shared_ptr<FwNode> node;
    std::shared_ptr<IScopeItem> scopeItem;
    PlainRow *parent = nullptr;
    std::vector<std::shared_ptr<PlainRow>> rows;
};

/// The plain tree of `list`'s rows: a root and one row per object.
std::shared_ptr<PlainRow> plainTree(const std::shared_ptr<FwClassObjectV> &list, const std::shared_ptr<IScope> &scope)
{
    auto root = std::make_shared<PlainRow>(PlainRow{list, scope->rootScopeItem(), nullptr, {}});
    for (const auto &object : list->items())
        root->rows.push_back(std::make_shared<PlainRow>(PlainRow{object, scope->rootScopeItem(), root.get(), {}}));
    return root;
}

void BM_PlainTreeBaseline(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto scope = schema().scope(kListScope);
    for (auto _ : state) {
        auto root = plainTree(list, scope);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Releasing a node view of 10 000 rows while the graph stays (every row
/// gives its counts back to a node that lives on), beside releasing the
/// plain tree of the same rows.
void BM_ViewRelease(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto scope = schema().scope(kListScope);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = FwNodeView::Create(list, scope);
        benchmark::DoNotOptimize(view.get());
        state.ResumeTiming();
        view.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainTreeReleaseBaseline(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto scope = schema().scope(kListScope);
    for (auto _ : state) {
        state.PauseTiming();
        auto root = plainTree(list, scope);
        benchmark::DoNotOptimize(root.get());
        state.ResumeTiming();
        root.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ViewSortTwoTerms(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto view = FwNodeView::Create(list, schema().scope(kListScope));
    for (auto _ : state) {
        state.PauseTiming();
        view->sortByTerms("");
        state.ResumeTiming();
        view->sortByTerms("label DESC, count");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ViewRestoreOrder(benchmark::State &state)
{
    const auto list = schema().list(state.range(0));
    const auto view = FwNodeView::Create(list, schema().scope(kListScope));
    for (auto _ : state) {
        state.PauseTiming();
        view->sortByTerms("label DESC, count");
        state.ResumeTiming();
        view->sortByTerms("");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// The baseline of restoring: the same rows put back in the order of their
/// index in the collection by a sort of a plain vector.
void BM_SortByIndexBaseline(benchmark::State &state)
{
    std::vector<size_t> shuffled(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < shuffled.size(); ++i)
        shuffled[i] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<size_t> rows = shuffled;
        state.ResumeTiming();
        std::stable_sort(rows.begin(), rows.end());
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Hub delivery -------------------------------------------------------------------------

/// 50 registered views of one collection of 10 000 rows.
struct BusyHub {
    std::shared_ptr<FwClassObjectV> list = schema().list(10000);
    std::vector<std::shared_ptr<FwNodeView>> views;
    explicit BusyHub(int viewCount)
    {
        const auto scope = schema().scope(kListScope);
        for (int i = 0; i < viewCount; ++i)
            views.push_back(FwNodeView::Create(list, scope));
    }
};

// Arg: the number of views of 10 000 rows.
void BM_HubChangeUnshown(benchmark::State &state)
{
    BusyHub hub(static_cast<int>(state.range(0)));
    const auto outsider = schema().newItems(1).front();
    int value = 0;
    for (auto _ : state)
        outsider->setValueByTypeId(schema().itemCount->typeId(), IVariantEx(++value));
    state.counters["views"] = static_cast<double>(hub.views.size());
}

// Args: the number of views of 10 000 rows; the number of views of a
// folder's items to which each step attaches one object.
void BM_HubAttachShown(benchmark::State &state)
{
    BusyHub hub(static_cast<int>(state.range(0)));
    const auto owner = FwClassObject::Create(schema().ctx, schema().folder);
    const auto collection = schema().itemsOf(owner);
    for (const auto &object : schema().newItems(100))
        collection->Attach(object, nullptr);
    std::vector<std::shared_ptr<FwNodeView>> shown;
    const auto scope = schema().scope("Bench::Folder{items(label, count)}");
    for (int64_t i = 0; i < state.range(1); ++i)
        shown.push_back(FwNodeView::Create(owner, scope));
    const auto extra = schema().newItems(1).front();
    for (auto _ : state) {
        collection->Attach(extra, nullptr);
        state.PauseTiming();
        collection->Detach(collection->size() - 1);
        state.ResumeTiming();
    }
    state.counters["views"] = static_cast<double>(hub.views.size());
    state.counters["shownBy"] = static_cast<double>(shown.size());
}

// Arg: the rows of the showing view when the measurement starts. A
// folder's items are shown by one view; every iteration attaches one more
// object, so the view grows by one row per iteration from the argument on
// (a list filled while it is shown).
void BM_AttachIntoShownList(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    const auto owner = FwClassObject::Create(schema().ctx, schema().folder);
    const auto collection = schema().itemsOf(owner);
    for (const auto &object : schema().newItems(rows))
        collection->Attach(object, nullptr);
    const auto view = FwNodeView::Create(owner, schema().scope("Bench::Folder{items(label, count)}"));
    const auto extra = schema().newItems(static_cast<int64_t>(state.max_iterations));
    size_t next = 0;
    prefaultHeap(static_cast<size_t>(state.max_iterations) * 4096);
    const double faultsBefore = pageFaults();
    const double heapBefore = heapInUse();
    for (auto _ : state)
        collection->Attach(extra[next++ % extra.size()], nullptr);
    const auto attaches = static_cast<double>(state.iterations());
    state.counters["faults"] = (pageFaults() - faultsBefore) / attaches;
    state.counters["heapBytes"] = (heapInUse() - heapBefore) / attaches;
    state.counters["rowsAtEnd"] = static_cast<double>(collection->size());
}

// Arg: the number of open views of 2 000 rows. Each iteration parses a
// scope of three items that none of the views shows.
void BM_ScopeParseWithOpenViews(benchmark::State &state)
{
    const auto list = schema().list(2000);
    const auto scope = schema().scope(kListScope);
    std::vector<std::shared_ptr<FwNodeView>> views;
    for (int64_t i = 0; i < state.range(0); ++i)
        views.push_back(FwNodeView::Create(list, scope));
    for (auto _ : state) {
        auto parsed = schema().scope("Bench::Folder(label){items(label, count)}");
        benchmark::DoNotOptimize(parsed.get());
    }
    state.counters["views"] = static_cast<double>(views.size());
}

BENCHMARK(BM_AttachOneByOne)->Arg(10000)->Arg(50000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOneByOne)->Arg(10000)->Arg(50000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushBackBaseline)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewBuild)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeBaseline)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRelease)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeReleaseBaseline)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewSortTwoTerms)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRestoreOrder)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByIndexBaseline)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachIntoShownList)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(17000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScopeParseWithOpenViews)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubChangeUnshown)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubAttachShown)->Args({0, 1})->Args({50, 1})->Args({50, 5})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
