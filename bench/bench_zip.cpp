// Cost of the unpacker's guards: zipDirectory and unzipArchive of 100 files
// of 10 MB, beside the same libzip calls without the checks (no name or kind
// checks, no counting, no undo list). The ratio of each pair is the guards'
// overhead; the goal is at most 1.1. One run each: a run moves a gigabyte.
//
// The files live in a temporary directory made at the start and removed at
// the end.
#include "cmzip.h"

#include "support/testsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <zip.h>

namespace {

namespace fs = std::filesystem;

constexpr int FILE_COUNT = 100;
constexpr size_t FILE_SIZE = 10 * 1024 * 1024;

/// The source tree and the archives, made once.
struct Tree {
    vktest::TempDir dir{"bench_zip"};
    Tree()
    {
        // Text-like bytes: deflate has work to do, as with real exports.
        std::string content(FILE_SIZE, '\0');
        uint32_t x = 1;
        for (size_t i = 0; i < content.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            content[i] = char('a' + (x >> 27) % 20);
        }
        for (int i = 0; i < FILE_COUNT; ++i) {
            content[0] = char('A' + i % 26); // no two files alike
            dir.write("src/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", content);
        }
    }
};

Tree &tree()
{
    static Tree t;
    return t;
}

/// zipDirectory's work with plain libzip calls.
void plainZip(const std::string &root, const std::string &zipPath)
{
    int code = 0;
    zip_t *za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory()) {
            zip_dir_add(za, (name + '/').c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *source = zip_source_file(za, entry.path().c_str(), 0, -1);
            zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
    }
    zip_close(za);
}

/// unzipArchive's work with plain libzip calls.
void plainUnzip(const std::string &zipPath, const std::string &target)
{
    int code = 0;
    zip_t *za = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const std::string name = zip_get_name(za, zip_uint64_t(i), 0);
        const fs::path path = fs::path(target) / name;
        if (name.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        zip_file_t *file = zip_fopen_index(za, zip_uint64_t(i), 0);
        std::FILE *out = std::fopen(path.c_str(), "wb");
        for (zip_int64_t got; (got = zip_fread(file, buffer.get(), 1 << 16)) > 0;)
            std::fwrite(buffer.get(), 1, size_t(got), out);
        std::fclose(out);
        zip_fclose(file);
    }
    zip_discard(za);
}

void BM_ZipDirectory(benchmark::State &state)
{
    for (auto _ : state)
        zipDirectory(tree().dir / "src", tree().dir / "guarded.zip");
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_COUNT * int64_t(FILE_SIZE));
}

void BM_ZipPlain(benchmark::State &state)
{
    for (auto _ : state)
        plainZip(tree().dir / "src", tree().dir / "plain.zip");
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_COUNT * int64_t(FILE_SIZE));
}

void BM_UnzipArchive(benchmark::State &state)
{
    if (!fs::exists(tree().dir / "guarded.zip"))
        zipDirectory(tree().dir / "src", tree().dir / "guarded.zip");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(tree().dir / "out");
        state.ResumeTiming();
        unzipArchive(tree().dir / "guarded.zip", tree().dir / "out");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_COUNT * int64_t(FILE_SIZE));
}

void BM_UnzipPlain(benchmark::State &state)
{
    if (!fs::exists(tree().dir / "guarded.zip"))
        zipDirectory(tree().dir / "src", tree().dir / "guarded.zip");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(tree().dir / "out");
        state.ResumeTiming();
        plainUnzip(tree().dir / "guarded.zip", tree().dir / "out");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_COUNT * int64_t(FILE_SIZE));
}

} // namespace

BENCHMARK(BM_ZipDirectory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipPlain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipArchive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipPlain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
