// Cost of the Java bridge and the Java generator, one run, each row side by
// side with its baseline (medians of warmed rounds):
//
//  - 100 000 at(i) with one field read on a collection of Images, from Java
//    through the generated classes and the natives (each at(i) makes a Java
//    object of the object's own generated class), against the same loop in
//    C++ through the facades. Goal: at most ten times the C++ loop.
//  - 10 000 rows of a collection shown through a node view, each changed
//    (at(i) and a new width), the events going to a Java model that counts
//    them, against the same changes in C++ with a C++ model that counts
//    them. Goal: at most ten times the C++ loop.
//  - FwExportJava over a schema of 1000 classes (three fields each, an
//    association to the next) rewriting its files, against writing the
//    same files with the same bytes through stdio. Goal: at most twice.
//
// The Java halves run in a JVM of its own (java, OpenJDK 17) on a copy of
// the client tests' seeded template service; the generated classes come
// from vkb_genmodel --java and are compiled first.
//
//   bench_jni [COUNT [ROWS]]
#include "signageschema.h"

#include "tessary/codegen/fwexportjava.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include "cmconfigfile.h"
#include "iexception.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

long long median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long long nanoseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
}

/// The values of `output`'s lines that start with `key` (the number after
/// it).
std::vector<long long> valuesOf(const std::string &output, const std::string &key)
{
    std::vector<long long> values;
    for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1))
        values.push_back(std::atoll(output.c_str() + at + key.size()));
    return values;
}

/// The signage schema in a service context of its own (the C++ halves).
struct SignageCtx {
    std::shared_ptr<FwServiceCtx> ctx;
    const IClass *image = nullptr;
    const IClass *media = nullptr;
    const IField *width = nullptr;

    explicit SignageCtx(const fs::path &work)
    {
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, (work / "data/").string());
        ctx = std::make_shared<FwServiceCtx>("VelkarisTQ");
        ctx->init();
        FwPackage *root = ctx->fwRootPackage();
        signageschema::build(root);
        for (int c = 0; c < root->classCount(); ++c) {
            if (root->clazz(c)->name() == "Image")
                image = root->clazz(c);
            else if (root->clazz(c)->name() == "Media")
                media = root->clazz(c);
        }
        width = image && media ? media->findFieldByName("width", true) : nullptr;
        if (!width)
            throw IException("the signage schema lacks Image, Media or width");
    }

    /// A collection of Media holding `count` Images of width 0 .. count-1.
    std::shared_ptr<FwNode> images(int count) const
    {
        auto collection = IClassObjectV::Create(ctx, media->typeId());
        IClassObjectV list(collection);
        for (int i = 0; i < count; ++i) {
            auto object = std::make_shared<IClassObject>(IClassObject::Create(ctx, image->typeId()));
            object->setValueByTypeId(width->typeId(), IVariantEx(i));
            list.Add(object);
        }
        return collection;
    }
};

/// Nanoseconds of each of `rounds` C++ loops over `count` Images.
std::vector<long long> cppLoop(const SignageCtx &signage, int count, int rounds)
{
    const IField *width = signage.width;
    IClassObjectV list(signage.images(count));
    std::vector<long long> times;
    for (int round = 0; round < rounds; ++round) {
        long long sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            auto object = std::make_shared<IClassObject>(list.at(static_cast<uint64_t>(i)));
            sum += object->valueByTypeId(width->typeId()).toInt();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (sum < 0)
            std::cout << "";
        times.push_back(nanoseconds(elapsed));
    }
    return times;
}

/// A node-view model that counts the events it receives, as the Java one
/// does.
class CountingModel final : public UINodeViewModelInterface {
public:
    long long dataChanged = 0;
    long long other = 0;

    void beginInsertNodeRows(FwNodeView *, int, int) override { ++other; }
    void endInsertNodeRows() override {}
    void beginRemoveNodeRows(FwNodeView *, int, int) override { ++other; }
    void endRemoveNodeRows() override {}
    void beginInsertNodeColumns(FwNodeView *, int, int) override {}
    void endInsertNodeColumns() override {}
    void beginRemoveNodeColumns(FwNodeView *, int, int) override {}
    void endRemoveNodeColumns() override {}
    void nodeDataChanged(FwNodeView *, int topRow, int, FwNodeView *, int bottomRow, int) override
    {
        dataChanged += bottomRow - topRow + 1;
    }
    void refreshSelection() override {}
    void releaseNodeView() override { ++other; }
};

/// Nanoseconds of each of `rounds` C++ loops changing every one of `rows`
/// Images shown through a node view to a counting model; the events of the
/// last round in `events`.
std::vector<long long> cppViewLoop(const SignageCtx &signage, int rows, int rounds, long long &events)
{
    const std::shared_ptr<FwNode> collection = signage.images(rows);
    IClassObjectV list(collection);
    const auto view = INodeView::Create(std::make_shared<IClassObjectV>(collection),
                                        IScope::Create(signage.ctx, "Media"));
    auto *fwView = dynamic_cast<FwNodeView *>(view.get());
    if (!fwView)
        throw IException("no node view over the collection");
    CountingModel model;
    FwMain::instance().registerNodeViewModel(fwView, &model);
    std::vector<long long> times;
    for (int round = 0; round < rounds; ++round) {
        model.dataChanged = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rows; ++i) {
            auto object = std::make_shared<IClassObject>(list.at(static_cast<uint64_t>(i)));
            object->setValueByTypeId(signage.width->typeId(), IVariantEx(i + (round + 1) * rows));
        }
        times.push_back(nanoseconds(std::chrono::steady_clock::now() - start));
    }
    FwMain::instance().UnregisterNodeViewModel(fwView, &model);
    events = model.dataChanged;
    return times;
}

/// The generator's schema: `classes` classes in the root package, each with
/// three fields and a single-many association to the next.
std::shared_ptr<FwServiceCtx> generatorSchema(int classes)
{
    auto ctx = std::make_shared<FwServiceCtx>("JavaGenBench");
    ctx->init();
    FwPackage *root = ctx->fwRootPackage();
    auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
    int id = -100;
    std::vector<FwClass *> made;
    for (int i = 0; i < classes; ++i) {
        auto *clazz = new FwClass(ctx.get(), id--, "Class" + std::to_string(i), false, "", false, root, false);
        new FwGeneralization(ctx.get(), id--, "", classObject, clazz, false);
        new FwField(ctx.get(), id--, "name", IV_STRING, 0, false, clazz, false);
        new FwField(ctx.get(), id--, "count", IV_INT, 0, false, clazz, false);
        new FwField(ctx.get(), id--, "stamp", IV_DATETIME, 0, false, clazz, false);
        made.push_back(clazz);
    }
    for (int i = 0; i + 1 < classes; ++i) {
        auto *assoc = new FwAssociation(ctx.get(), id--, "Link" + std::to_string(i), false, made[i], "owner",
                                        FwMultiplicity(0, 1), false, made[i + 1], "parts", FwMultiplicity(), false,
                                        false, false);
        new FwGeneralization(ctx.get(), id--, "", assocObject, assoc, false);
    }
    root->prepare();
    return ctx;
}

/// Nanoseconds of `rounds` runs of FwExportJava over a 1000-class schema
/// (in `generated`) and of `rounds` writes of the same files with the same
/// bytes through stdio (in `baseline`), alternating, both rewriting the
/// files of a first run; the number of files in `files`.
void generatorRounds(const fs::path &work, int rounds, std::vector<long long> &generated,
                     std::vector<long long> &baseline, size_t &files)
{
    const auto ctx = generatorSchema(1000);
    const std::string genDir = (work / "gen/").string();
    const std::string stdioDir = (work / "stdio/").string();
    FwExportJava(genDir).Export(ctx->fwRootPackage());
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto &entry : fs::recursive_directory_iterator(genDir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string path = stdioDir + fs::relative(entry.path(), genDir).string();
        fs::create_directories(fs::path(path).parent_path());
        contents.emplace_back(path, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    files = contents.size();
    auto writeAll = [&] {
        for (const auto &[path, text] : contents) {
            FILE *file = std::fopen(path.c_str(), "w");
            if (!file)
                throw IException("cannot open " + path);
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    };
    writeAll();
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        FwExportJava(genDir).Export(ctx->fwRootPackage());
        generated.push_back(nanoseconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        writeAll();
        baseline.push_back(nanoseconds(std::chrono::steady_clock::now() - start));
    }
}

void printRow(const std::string &title, const char *javaLabel, long long javaNs, const char *baseLabel,
              long long baseNs, double goal)
{
    std::cout << title << "\n"
              << "  " << javaLabel << javaNs / 1000000.0 << " ms\n"
              << "  " << baseLabel << baseNs / 1000000.0 << " ms\n"
              << "  ratio: " << (baseNs > 0 ? static_cast<double>(javaNs) / baseNs : 0.0) << " (goal: at most "
              << goal << ")\n";
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const char *home = std::getenv("JAVA_HOME");
    const std::string bin = std::string(home && *home ? home : "/usr/lib/jvm/java-17-openjdk-amd64") + "/bin/";
    const fs::path work = fs::temp_directory_path() / ("bench_jni_" + std::to_string(::getpid()));
    try {
        fs::create_directories(work);
        fs::copy(VK_BENCH_TEMPLATE_DIR, work / "service", fs::copy_options::recursive);
        std::string output = run(quoted(VK_BENCH_GENMODEL) + " --java " + quoted((work / "src").string()));
        std::string files = quoted(VK_BENCH_JAVA_SOURCE);
        for (const auto &entry : fs::recursive_directory_iterator(work / "src"))
            if (entry.path().extension() == ".java")
                files += " " + quoted(entry.path().string());
        output += run(bin + "javac -d " + quoted((work / "classes").string()) + " " + files);
        output = run(bin + "java -Djava.library.path=" + quoted(VK_BENCH_LIBRARY_DIR) + " -cp " +
                     quoted((work / "classes").string()) + " BenchJni " + quoted((work / "service/vkb.ini").string()) +
                     " " + std::to_string(count) + " " + std::to_string(rows));
        const std::vector<long long> javaTimes = valuesOf(output, "java-loop-ns ");
        const std::vector<long long> javaViewTimes = valuesOf(output, "java-view-ns ");
        const std::vector<long long> javaEvents = valuesOf(output, " events ");
        if (javaTimes.empty() || javaViewTimes.empty()) {
            std::cerr << "bench_jni: the Java half failed:\n" << output;
            fs::remove_all(work);
            return 1;
        }
        const int rounds = static_cast<int>(javaTimes.size());
        const SignageCtx signage(work);
        const long long cppNs = median(cppLoop(signage, count, rounds));
        long long cppEvents = 0;
        const long long cppViewNs = median(cppViewLoop(signage, rows, rounds, cppEvents));
        std::vector<long long> generated;
        std::vector<long long> baseline;
        size_t fileCount = 0;
        generatorRounds(work, rounds, generated, baseline, fileCount);

        printRow(std::to_string(count) + " at(i) with one field read, median of " + std::to_string(rounds) +
                     " rounds",
                 "Java through the natives: ", median(javaTimes), "C++ through the facades:  ", cppNs, 10);
        printRow(std::to_string(rows) + " changed rows of a node view, median of " + std::to_string(rounds) +
                     " rounds (events: Java " + std::to_string(javaEvents.empty() ? 0 : javaEvents.back()) +
                     ", C++ " + std::to_string(cppEvents) + ")",
                 "to a Java model:          ", median(javaViewTimes), "to a C++ model:           ", cppViewNs, 10);
        printRow("FwExportJava, 1000 classes (" + std::to_string(fileCount) + " files), median of " +
                     std::to_string(rounds) + " rounds",
                 "FwExportJava:             ", median(generated), "stdio, the same bytes:    ", median(baseline),
                 2);
    } catch (const IException &e) {
        std::cerr << "bench_jni: " << e.formatAll() << '\n';
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
