// Throughput of the value stream codec: one million mixed values written to
// and read back from a memory stream, beside a baseline that memcpys the same
// payload bytes. The ratio of the two shows the codec's overhead.
//
// The baseline's buffer is made once; the codec's stream is made anew in
// every iteration. So that both compare work rather than the kernel's cost
// of first touching fresh pages, memory freed between iterations stays with
// the process (main sets the malloc trim and mmap thresholds high); the
// page faults per iteration are reported beside the time.
#include "ibytebuffer.h"
#include "iistream.h"
#include "ivariant.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t VALUE_COUNT = 1000000;

// A fixed mix resembling object records: integers, ids, texts, dates, flags.
const std::vector<IVariant> &mixedValues()
{
    static const std::vector<IVariant> values = [] {
        std::vector<IVariant> v;
        v.reserve(VALUE_COUNT);
        for (size_t i = 0; i < VALUE_COUNT; ++i) {
            switch (i % 6) {
            case 0: v.emplace_back(static_cast<int>(i)); break;
            case 1: v.emplace_back(static_cast<int64_t>(i) * 1000003); break;
            case 2: v.emplace_back(std::string("name-") + std::to_string(i)); break;
            case 3: v.emplace_back(IDateTime::fromMsec(static_cast<int64_t>(i) * 1000)); break;
            case 4: v.emplace_back(i % 2 == 0); break;
            default: v.emplace_back(static_cast<double>(i) / 3.0); break;
            }
        }
        return v;
    }();
    return values;
}

/// Minor page faults of the process so far.
double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

void BM_StreamWriteRead(benchmark::State &state)
{
    const auto &values = mixedValues();
    size_t bytes = 0;
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        auto stream = IByteBufferStream::Create();
        for (const IVariant &v : values)
            v.serialize(stream);
        bytes = stream->buffer()->size();
        for (size_t i = 0; i < values.size(); ++i)
            benchmark::DoNotOptimize(IVariant::deserialize(stream));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 2));
    state.counters["values"] = static_cast<double>(values.size());
    state.counters["faults"] = (pageFaults() - faultsBefore) / static_cast<double>(state.iterations());
}

// The same payload bytes moved with memcpy, into a buffer and back out.
void BM_MemcpyBaseline(benchmark::State &state)
{
    const auto &values = mixedValues();
    std::vector<std::pair<const void *, size_t>> payloads;
    payloads.reserve(values.size());
    std::vector<std::string> texts;
    texts.reserve(values.size());
    std::vector<int64_t> scalars(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].isText()) {
            texts.push_back(values[i].toString());
            payloads.emplace_back(texts.back().data(), texts.back().size());
        } else {
            scalars[i] = values[i].toInt64();
            payloads.emplace_back(&scalars[i], static_cast<size_t>(values[i].dataSize()));
        }
    }
    size_t total = 0;
    for (const auto &p : payloads)
        total += p.second;
    std::vector<char> buffer(total);
    std::vector<char> out(64);
    for (auto _ : state) {
        size_t pos = 0;
        for (const auto &p : payloads) {
            std::memcpy(buffer.data() + pos, p.first, p.second);
            pos += p.second;
        }
        pos = 0;
        for (const auto &p : payloads) {
            if (out.size() < p.second)
                out.resize(p.second);
            std::memcpy(out.data(), buffer.data() + pos, p.second);
            benchmark::DoNotOptimize(out.data());
            pos += p.second;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total * 2));
}

BENCHMARK(BM_StreamWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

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
