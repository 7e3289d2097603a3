// Cost of the Java generator: FwExportJava over a schema of 1000 classes in
// the root package (each with three fields and a single-many association to
// the next class, so about 7000 generated files beside the 69 fixed ones),
// beside a baseline that writes the same files with the same bytes through
// stdio (fopen, fwrite, fclose). Both rewrite existing files in a directory
// of their own, so the ratio shows what the generator adds to the file
// system's own cost: the schema walk, the text it builds, its many small
// writes and the copies of the fixed files. Goal: at most twice the baseline.
#include "tessary/codegen/fwexportjava.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include "support/schemafixture.h"

#include "ivariant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int CLASS_COUNT = 1000;

/// The schema, built once for the process.
struct BenchSchema {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("JavaGenBench");
    FwPackage *root = ctx->fwRootPackage();

    BenchSchema()
    {
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        int id = -100;
        std::vector<FwClass *> classes;
        for (int i = 0; i < CLASS_COUNT; ++i) {
            auto *clazz = new FwClass(ctx.get(), id--, "Class" + std::to_string(i), false, "", false, root, false);
            new FwGeneralization(ctx.get(), id--, "", classObject, clazz, false);
            new FwField(ctx.get(), id--, "name", IV_STRING, 0, false, clazz, false);
            new FwField(ctx.get(), id--, "count", IV_INT, 0, false, clazz, false);
            new FwField(ctx.get(), id--, "stamp", IV_DATETIME, 0, false, clazz, false);
            classes.push_back(clazz);
        }
        for (int i = 0; i + 1 < CLASS_COUNT; ++i) {
            auto *assoc = new FwAssociation(ctx.get(), id--, "Link" + std::to_string(i), false, classes[i], "owner",
                                            FwMultiplicity(0, 1), false, classes[i + 1], "parts",
                                            FwMultiplicity(), false, false, false);
            new FwGeneralization(ctx.get(), id--, "", assocObject, assoc, false);
        }
        root->prepare();
    }
};

BenchSchema &schema()
{
    static BenchSchema instance;
    return instance;
}

/// The files one run writes, by path relative to the output directory.
const std::vector<std::pair<std::string, std::string>> &outputFiles()
{
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        schemafixture::TempDir dir;
        FwExportJava(dir.path()).Export(schema().root);
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            result.emplace_back(std::filesystem::relative(entry.path(), dir.path()).string(),
                                std::string(std::istreambuf_iterator<char>(in), {}));
        }
        return result;
    }();
    return files;
}

void BM_FwExportJava(benchmark::State &state)
{
    schemafixture::TempDir dir;
    FwExportJava generator(dir.path());
    for (auto _ : state)
        generator.Export(schema().root);
    state.counters["files"] = static_cast<double>(outputFiles().size());
}
BENCHMARK(BM_FwExportJava)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StdioSameBytes(benchmark::State &state)
{
    const auto &files = outputFiles();
    schemafixture::TempDir dir;
    for (const auto &[path, text] : files)
        std::filesystem::create_directories(std::filesystem::path(dir.path() + path).parent_path());
    for (auto _ : state) {
        for (const auto &[path, text] : files) {
            FILE *file = std::fopen((dir.path() + path).c_str(), "w");
            if (!file) {
                state.SkipWithError("cannot open an output file");
                return;
            }
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_StdioSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
