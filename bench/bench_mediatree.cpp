// Cost of loading the media library into the media tree until every
// thumbnail is in memory, against the plainest client code that fetches the
// same, and the raw SQLite reading of the media rows underneath. The library
// is the rig's seeded service (in-process server, SQLite) with one folder of
// 500 images, each with its own PNG thumbnail of about 4 KiB.
//
//   load/tree      MediaTree::load (reads the root folder with its media,
//                  its child folders and their media, starts one background
//                  thumbnail load per media on Qt's global pool, builds the
//                  items), then events until the 500 thumbnails are in memory
//   load/loop      IServerTask::readNode of the same scope, then
//                  IServerTask::transferFile of the 500 thumbnails into
//                  memory, one after the other on the calling thread
//   read/raw       one SELECT of the folder's media rows (every column of
//                  the media view, joined through the folder's links) on the
//                  service's database file, every column read
//
// The ratios tree / loop (target: within 1.5) and loop / raw are printed at
// the end, from the means of the last repetition of each.
#include "media/mediatree.h"
#include "shell/clientcontext.h"

#include "rig/clientsignin.h"
#include "rig/rig.h"
#include "signagemodel.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kMedia = 500;
const char *const kLibraryScope = "Folder[name==\"root\"]{Media, childFolder{Media}}";

void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what);
}

/// A 150 × 100 PNG of mixed colours, different per seed.
QByteArray thumbnailPng(int seed)
{
    QImage image(150, 100, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 3 + seed) & 0xff, (y * 5 + seed * 7) & 0xff, ((x ^ y) + seed) & 0xff));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

/// The signed-in administrator as the client's context, and the stored
/// folder of media. Made once per process.
struct Library {
    Library()
    {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vkbench_mediatree";
        std::filesystem::create_directories(dir);
        signIn = std::make_unique<rig::ClientSignIn>("admin");
        ClientContext &context = signIn->context();
        auto root = Folder::CreateRef(context.serviceCtx);
        context.readNode(context.session, root, IScope::Create(context.serviceCtx, kLibraryScope));
        check(!root->isNull(), "the rig has no root folder");
        auto folder = Folder::Create(context.serviceCtx);
        folder->setName("bench");
        root->getChildFolderAssocV()->Attach(folder);
        for (int i = 0; i < kMedia; ++i) {
            const std::string path = (dir / ("thumb" + std::to_string(i) + ".png")).string();
            const QByteArray png = thumbnailPng(i);
            std::ofstream(path, std::ios::binary).write(png.constData(), png.size());
            auto image = Image::Create(context.serviceCtx);
            std::shared_ptr<IFileInfo> media = IFileInfo::Create();
            media->setFilePath(path, /*setName=*/true);
            image->setMediaFile(media);
            std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
            icon->setFilePath(path, /*setName=*/true);
            image->setIcon(icon);
            folder->getMediaAssocV()->Attach(image);
        }
        context.saveNodeAndCommit(context.session, root);
        folderId = folder->id();
        std::filesystem::remove_all(dir);
    }
    ~Library()
    {
        ClientContext::instance()->mediaTree = nullptr;
    }

    std::unique_ptr<rig::ClientSignIn> signIn;
    int64_t folderId = 0;
};

std::unique_ptr<Library> g_library; // made on first use, released by main

Library &library()
{
    if (!g_library)
        g_library = std::make_unique<Library>();
    return *g_library;
}

/// Mean seconds per iteration by benchmark name, for the ratios.
std::map<std::string, double> &means()
{
    static std::map<std::string, double> values;
    return values;
}

void record(benchmark::State &state, const std::string &name, double seconds)
{
    means()[name] = seconds / double(state.iterations());
}

/// Every media icon of every folder of `root`.
std::vector<std::shared_ptr<IFileInfo>> icons(const std::shared_ptr<Folder> &root)
{
    std::vector<std::shared_ptr<IFileInfo>> files;
    const auto add = [&](const std::shared_ptr<Folder> &folder) {
        const std::shared_ptr<MediaV> media = folder->getMediaV();
        for (size_t i = 0; i < media->size(); ++i)
            files.push_back(media->at(i)->getIcon());
    };
    add(root);
    const std::shared_ptr<FolderV> folders = root->getChildFolderV();
    for (size_t i = 0; i < folders->size(); ++i)
        add(folders->at(i));
    return files;
}

void BM_LoadTree(benchmark::State &state)
{
    library();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MediaTree tree(MediaTree::ShowVideos | MediaTree::ShowImages);
        tree.load();
        const std::vector<std::shared_ptr<IFileInfo>> files = icons(ClientContext::instance()->rootFolder);
        check(files.size() >= size_t(kMedia), "the library lacks the benchmark's media");
        const QDeadlineTimer deadline(120000);
        size_t loaded = 0;
        while (loaded < files.size() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            while (loaded < files.size() && files[loaded]->memCache())
                ++loaded;
        }
        check(loaded == files.size(), "thumbnails missing after two minutes");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "load/tree", seconds);
    state.counters["media"] = kMedia;
}
BENCHMARK(BM_LoadTree)->Name("load/tree")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLoop(benchmark::State &state)
{
    ClientContext &context = library().signIn->context();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto root = Folder::CreateRef(context.serviceCtx);
        context.readNode(context.session, root, IScope::Create(context.serviceCtx, kLibraryScope));
        for (const std::shared_ptr<IFileInfo> &file : icons(root))
            context.transferFile(context.session, file, std::string(), /*toMemory=*/true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(root);
    }
    record(state, "load/loop", seconds);
}
BENCHMARK(BM_LoadLoop)->Name("load/loop")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadRaw(benchmark::State &state)
{
    const int64_t folderId = library().folderId;
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = "SELECT M.* FROM Folder_Media L JOIN Media M ON M.ID = L.ID2 WHERE L.ID1 = ?";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_bind_int64(stmt, 1, folderId);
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
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        check(rows == kMedia, "raw read found " + std::to_string(rows) + " rows");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    record(state, "read/raw", seconds);
}
BENCHMARK(BM_ReadRaw)->Name("read/raw")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    const std::map<std::string, double> &m = means();
    if (m.count("load/tree") && m.count("load/loop") && m.count("read/raw"))
        std::printf("tree / loop = %.2f (target 1.5)   loop / raw = %.1f   tree per media = %.3f ms\n",
                    m.at("load/tree") / m.at("load/loop"), m.at("load/loop") / m.at("read/raw"),
                    m.at("load/tree") * 1000.0 / kMedia);
    g_library.reset();
    benchmark::Shutdown();
    return 0;
}
