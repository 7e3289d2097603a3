// Cost of the node-graph stream record: a collection of 10 000 and 100 000
// objects of a class with five fields, each object linked to the next one
// (the last one back to the first through a weak reference, as attaching
// would make it), written to and read back from a memory stream. Beside it a
// baseline writes and reads the same values (id, five fields, the linked
// object's id) from a plain std::vector of structs, one IVariant per value.
//
// Every link's target core is the core of a collection item, so both
// directions look a core up once per link: the writer by identity, the
// reader by id. With linear look-ups the cost would grow with the square of
// the object count; the ratio of the two sizes shows whether it stays
// linear.
//
// A second baseline writes and reads as many values per object as the
// record holds for this shape (84), so that the codec's share of the
// record's cost shows. The record benchmarks report the
// record's FNV-1a hash (to compare the bytes of two builds), the page
// faults per iteration and, for reading, the heap bytes per loaded object.
#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "ibytebuffer.h"
#include "idatetime.h"
#include "iistream.h"
#include "ivariant.h"

#include "benchservice.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The values of one object, as the baseline keeps them.
struct PlainObject {
    int64_t id;
    std::string label;
    int count;
    double amount;
    IDateTime stamp;
    bool active;
    int64_t next; // id of the linked object
};

std::string labelOf(int64_t i)
{
    return "object-" + std::to_string(i);
}

/// A service context with one package, the class "Item" (label, count,
/// amount, stamp, active) and the one-to-one self association "Next"
/// ("prev" 0..1 - "next" 0..1). Its directories lie in a temporary
/// directory removed at the end.
class BenchSchema : public BenchService {
public:
    BenchSchema() : BenchService("NodeGraphBench")
    {
        item = new FwClass(ctx.get(), 20, "Item", false, "", false, package, false);
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Item", base, item, false);
        label = new FwField(ctx.get(), 50, "label", IV_STRING, 200, false, item, false);
        count = new FwField(ctx.get(), 51, "count", IV_INT, 4, false, item, false);
        amount = new FwField(ctx.get(), 52, "amount", IV_DOUBLE, 8, false, item, false);
        stamp = new FwField(ctx.get(), 53, "stamp", IV_DATETIME, 8, false, item, false);
        active = new FwField(ctx.get(), 54, "active", IV_BOOL, 1, false, item, false);
        next = new FwAssociation(ctx.get(), 30, "Next", false, item, "prev", FwMultiplicity(0, 1), false, item, "next",
                                 FwMultiplicity(0, 1), false, false, false);
        new FwGeneralization(ctx.get(), 44, "IAssocObject<-Next", assocBase, next, false);
        root->prepare();
    }

    /// The plain values of `n` objects: stored ids 1 to n, object i linked to
    /// object i + 1 and the last to the first.
    std::vector<PlainObject> plainObjects(int64_t n) const
    {
        std::vector<PlainObject> objects;
        objects.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            objects.push_back({i + 1, labelOf(i), static_cast<int>(i * 7), static_cast<double>(i) / 4.0,
                               IDateTime::fromMsec(1700000000000 + i * 1000), i % 2 == 0, (i + 1) % n + 1});
        return objects;
    }

    /// The same objects as a class-object collection with stored cores and
    /// stored link cores.
    std::shared_ptr<FwClassObjectV> graph(int64_t n) const
    {
        const std::vector<PlainObject> plain = plainObjects(n);
        auto items = FwClassObjectV::Create(ctx, item);
        std::vector<std::shared_ptr<FwClassObject>> objects;
        objects.reserve(plain.size());
        for (const PlainObject &p : plain) {
            auto core = FwObjCore::makeShared(p.id, item);
            const IVariantEx values[] = {p.label, p.count, p.amount, p.stamp, p.active};
            const FwField *fields[] = {label, count, amount, stamp, active};
            for (int f = 0; f < 5; ++f)
                core->setValue(fields[f]->positionAll(), values[f]);
            auto object = FwClassObject::CreateRef(ctx, item);
            object->setObjCore(core);
            objects.push_back(object);
        }
        items->addAll(objects, /*backups=*/false);
        for (int64_t i = 0; i < n; ++i)
            link(*objects[static_cast<size_t>(i)], *objects[static_cast<size_t>((i + 1) % n)], 100000000 + i,
                 /*closing=*/i == n - 1);
        return items;
    }

    FwClass *item = nullptr;
    FwField *label = nullptr;
    FwField *count = nullptr;
    FwField *amount = nullptr;
    FwField *stamp = nullptr;
    FwField *active = nullptr;
    FwAssociation *next = nullptr;

private:
    // Links `from` to `to` as a read from the server brings a link: the
    // association object holds the link core and a class object bound to the
    // target core, the target's reverse association object refers to both
    // cores weakly. Attaching would do the same but walks the graph below
    // and above the link each time, which makes building a long chain
    // quadratic. The closing link of the ring refers to its target weakly.
    void link(const FwClassObject &from, const FwClassObject &to, int64_t linkId, bool closing) const
    {
        auto linkCore = FwObjCore::makeShared(linkId, next);
        auto forward = std::static_pointer_cast<FwAssocObject>(from.subAssocNodeByPos(next->positionAll(0)));
        forward->setObjCore(linkCore);
        if (closing)
            forward->classObject()->setWeakObjCore(to.objCore());
        else
            forward->classObject()->setObjCore(to.objCore());
        auto reverse = std::static_pointer_cast<FwAssocObject>(to.subAssocNodeByPos(next->positionAll(1)));
        reverse->setWeakObjCore(linkCore);
        reverse->classObject()->setWeakObjCore(from.objCore());
    }
};

BenchSchema &schema()
{
    static BenchSchema instance;
    return instance;
}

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

/// FNV-1a over the bytes, as a number a counter shows exactly.
double fnv1a(const IByteBuffer &bytes)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < bytes.size(); ++i)
        hash = (hash ^ bytes.data()[i]) * 16777619u;
    return static_cast<double>(hash);
}

/// A request object over a new memory stream, bound to the schema.
struct MemoryTask {
    IServerTask task;
    std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();
    MemoryTask()
    {
        task.p()->setIStream(stream);
        task.p()->setServiceCtx(schema().ctx.get());
    }
};

void BM_NodeGraphWrite(benchmark::State &state)
{
    const auto graph = schema().graph(state.range(0));
    size_t bytes = 0;
    double hash = 0;
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        MemoryTask t;
        graph->serialize(&t.task, nullptr);
        bytes = t.stream->buffer()->size();
        state.PauseTiming();
        hash = fnv1a(*t.stream->buffer());
        state.ResumeTiming();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.counters["fnv"] = hash;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NodeGraphRead(benchmark::State &state)
{
    MemoryTask t;
    schema().graph(state.range(0))->serialize(&t.task, nullptr);
    const double faultsBefore = pageFaults();
    double heapPerObject = 0;
    for (auto _ : state) {
        t.stream->setReadPosition(0);
        const double heapBefore = heapInUse();
        std::shared_ptr<FwNode> read = FwNode::deserialize(&t.task, nullptr);
        state.PauseTiming(); // freeing the graph is not part of reading it
        heapPerObject = (heapInUse() - heapBefore) / static_cast<double>(state.range(0));
        read.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.counters["heapPerObject"] = heapPerObject;
    state.counters["fnv"] = fnv1a(*t.stream->buffer());
    state.counters["bytes"] = static_cast<double>(t.stream->buffer()->size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void writePlain(const std::vector<PlainObject> &objects, const std::shared_ptr<IIStream> &stream)
{
    IVariant(static_cast<uint64_t>(objects.size())).serialize(stream);
    for (const PlainObject &p : objects) {
        IVariant(p.id).serialize(stream);
        IVariant(p.label).serialize(stream);
        IVariant(p.count).serialize(stream);
        IVariant(p.amount).serialize(stream);
        IVariant(p.stamp).serialize(stream);
        IVariant(p.active).serialize(stream);
        IVariant(p.next).serialize(stream);
    }
}

std::vector<PlainObject> readPlain(const std::shared_ptr<IIStream> &stream)
{
    std::vector<PlainObject> objects(IVariant::deserialize(stream).toUInt64());
    for (PlainObject &p : objects) {
        p.id = IVariant::deserialize(stream).toInt64();
        p.label = IVariant::deserialize(stream).toString();
        p.count = IVariant::deserialize(stream).toInt();
        p.amount = IVariant::deserialize(stream).toDouble();
        p.stamp = IVariant::deserialize(stream).toDateTime();
        p.active = IVariant::deserialize(stream).toBool();
        p.next = IVariant::deserialize(stream).toInt64();
    }
    return objects;
}

// The record's number of values per object, written as the plain values
// repeated: twelve rounds of the seven.
constexpr int kRecordRounds = 12;

void write84(const std::vector<PlainObject> &objects, const std::shared_ptr<IIStream> &stream)
{
    IVariant(static_cast<uint64_t>(objects.size())).serialize(stream);
    for (const PlainObject &p : objects) {
        for (int round = 0; round < kRecordRounds; ++round) {
            IVariant(p.id).serialize(stream);
            IVariant(p.label).serialize(stream);
            IVariant(p.count).serialize(stream);
            IVariant(p.amount).serialize(stream);
            IVariant(p.stamp).serialize(stream);
            IVariant(p.active).serialize(stream);
            IVariant(p.next).serialize(stream);
        }
    }
}

std::vector<PlainObject> read84(const std::shared_ptr<IIStream> &stream)
{
    std::vector<PlainObject> objects(IVariant::deserialize(stream).toUInt64());
    for (PlainObject &p : objects) {
        for (int round = 0; round < kRecordRounds; ++round) {
            p.id = IVariant::deserialize(stream).toInt64();
            p.label = IVariant::deserialize(stream).toString();
            p.count = IVariant::deserialize(stream).toInt();
            p.amount = IVariant::deserialize(stream).toDouble();
            p.stamp = IVariant::deserialize(stream).toDateTime();
            p.active = IVariant::deserialize(stream).toBool();
            p.next = IVariant::deserialize(stream).toInt64();
        }
    }
    return objects;
}

void BM_Baseline84Write(benchmark::State &state)
{
    const std::vector<PlainObject> objects = schema().plainObjects(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        auto stream = IByteBufferStream::Create();
        write84(objects, stream);
        bytes = stream->buffer()->size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Baseline84Read(benchmark::State &state)
{
    auto stream = IByteBufferStream::Create();
    write84(schema().plainObjects(state.range(0)), stream);
    for (auto _ : state) {
        stream->setReadPosition(0);
        benchmark::DoNotOptimize(read84(stream));
    }
    state.counters["bytes"] = static_cast<double>(stream->buffer()->size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BaselineWrite(benchmark::State &state)
{
    const std::vector<PlainObject> objects = schema().plainObjects(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        auto stream = IByteBufferStream::Create();
        writePlain(objects, stream);
        bytes = stream->buffer()->size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BaselineRead(benchmark::State &state)
{
    auto stream = IByteBufferStream::Create();
    writePlain(schema().plainObjects(state.range(0)), stream);
    for (auto _ : state) {
        stream->setReadPosition(0);
        benchmark::DoNotOptimize(readPlain(stream));
    }
    state.counters["bytes"] = static_cast<double>(stream->buffer()->size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_NodeGraphWrite)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline84Write)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeGraphRead)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline84Read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Memory freed between iterations stays with the process, so that the
    // 100 000-object sizes (buffers and graphs above glibc's mapping
    // threshold) do not pay the kernel's first touch of fresh pages again
    // in every iteration, on both sides of a comparison.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
