// Cost of the Java bridge, one run side by side: 100 000 at(i) with one
// field read on a collection of Images, from Java through the generated
// classes and the natives (each at(i) makes a Java object of the object's
// own generated class), against the same loop in C++ through the facades.
// Goal: the Java loop at most ten times the C++ one.
//
// The Java half runs in a JVM of its own (java, OpenJDK 17) on a copy of
// the client tests' seeded template service; the generated classes come
// from vkb_genmodel --java and are compiled first.
//
//   bench_jni [COUNT]
#include "signageschema.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/ischema.h"

#include "cmconfigfile.h"
#include "iexception.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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

/// Nanoseconds of each of `rounds` C++ loops over `count` Images.
std::vector<long long> cppLoop(const fs::path &work, int count, int rounds)
{
    CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, (work / "data/").string());
    auto ctx = std::make_shared<FwServiceCtx>("VelkarisTQ");
    ctx->init();
    FwPackage *root = ctx->fwRootPackage();
    signageschema::build(root);
    const IClass *image = nullptr;
    const IClass *media = nullptr;
    for (int c = 0; c < root->classCount(); ++c) {
        if (root->clazz(c)->name() == "Image")
            image = root->clazz(c);
        else if (root->clazz(c)->name() == "Media")
            media = root->clazz(c);
    }
    const IField *width = image && media ? media->findFieldByName("width", true) : nullptr;
    if (!width)
        throw IException("the signage schema lacks Image, Media or width");
    auto collection = IClassObjectV::Create(ctx, media->typeId());
    IClassObjectV list(collection);
    for (int i = 0; i < count; ++i) {
        auto object = std::make_shared<IClassObject>(IClassObject::Create(ctx, image->typeId()));
        object->setValueByTypeId(width->typeId(), IVariantEx(i));
        list.Add(object);
    }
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
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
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
                     " " + std::to_string(count));
        std::vector<long long> javaTimes;
        for (size_t at = output.find("java-loop-ns "); at != std::string::npos;
             at = output.find("java-loop-ns ", at + 1))
            javaTimes.push_back(std::atoll(output.c_str() + at + 13));
        if (javaTimes.empty()) {
            std::cerr << "bench_jni: the Java half failed:\n" << output;
            fs::remove_all(work);
            return 1;
        }
        const long long javaNs = median(javaTimes);
        const long long cppNs = median(cppLoop(work, count, static_cast<int>(javaTimes.size())));
        std::cout << count << " at(i) with one field read, median of " << javaTimes.size() << " rounds\n"
                  << "  Java through the natives: " << javaNs / 1000000.0 << " ms\n"
                  << "  C++ through the facades:  " << cppNs / 1000000.0 << " ms\n"
                  << "  ratio: " << (cppNs > 0 ? static_cast<double>(javaNs) / cppNs : 0.0) << " (goal: at most 10)\n";
    } catch (const IException &e) {
        std::cerr << "bench_jni: " << e.formatAll() << '\n';
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
