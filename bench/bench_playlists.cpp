// The playlist library's load.
//
// On the client tests' seeded service in-process: 1000 playlists, each a
// sequence of ten image items with their media, read by PlaylistList::load
// (the list's whole load scope, the node view built and bound, the
// thumbnail transfers started) against IServerTask::readNode of the same
// scope into a bare collection (goal: within 1.3 times, the list's own
// cost), the same read by a user with permission scopes, and a raw SQLite
// SELECT of the same rows through the schema's views
// (the object store reads one query per scope item and node).
#include "playlists/playlistlist.h"
#include "rig/clientsignin.h"
#include "rig/rig.h"
#include "shell/clientcontext.h"
#include "support/faultsvr/faultsvr.h"

#include "signagemodel.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/scope/iscope.h"

#include <QApplication>
#include <QImage>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kPlaylists = 1000;
constexpr int kItems = 10;

// The list's load scope, as PlaylistList reads it.
constexpr const char *kScope =
    "Playlist[isTemplatePlaylist==false]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
    "WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{"
    "MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
    "ItemSchedule{Event}}}}";

void check(bool ok, const std::string &what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_playlists: %s\n", what.c_str());
        std::exit(1);
    }
}

/// The signed-in administrator as the client's context and the stored
/// playlists. Made once per process.
struct Library {
    Library()
    {
        signIn = std::make_unique<rig::ClientSignIn>("admin");
        ClientContext &context = signIn->context();
        const std::string dir = rig::dataRoot() + "bench-files/";
        std::filesystem::create_directories(dir);
        QImage picture(32, 18, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        check(picture.save(QString::fromStdString(dir + "picture.png")), "writing the picture");
        auto file = [&] {
            auto info = IFileInfo::Create();
            info->setFilePath(dir + "picture.png", /*setName=*/true);
            return info;
        };
        auto media = ImageV::Create(context.serviceCtx);
        for (int i = 0; i < kItems; ++i) {
            auto image = Image::Create(context.serviceCtx);
            image->setMediaFile(file());
            media->Add(image);
        }
        context.saveNodeAndCommit(context.session, media);
        const int group = context.ownerGroupId();
        for (int batch = 0; batch < kPlaylists / 100; ++batch) {
            auto playlists = PlaylistV::Create(context.serviceCtx);
            for (int p = 0; p < 100; ++p) {
                auto playlist = Playlist::Create(context.serviceCtx);
                playlist->setName("bench playlist " + std::to_string(batch * 100 + p));
                playlist->setWidth(1920);
                playlist->setHeight(1080);
                playlist->setIsTemplatePlaylist(false);
                playlist->setIcon(file());
                auto root = SequenceItem::Create(context.serviceCtx);
                auto links = root->getChildItemAssocV();
                for (int i = 0; i < kItems; ++i) {
                    auto item = ImageItem::Create(context.serviceCtx);
                    item->getMediaAssoc()->Attach(media->at(i), nullptr);
                    links->Attach(item);
                    links->at(links->size() - 1)->setPosition(static_cast<short>(i));
                }
                playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
                playlist->setGroupOwnerIdRecursive(group, nullptr);
                playlists->Add(playlist);
            }
            context.saveNodeAndCommit(context.session, playlists);
        }
        list = std::make_unique<PlaylistList>();
    }
    ~Library()
    {
        list.reset();
        signIn.reset();
    }

    std::unique_ptr<rig::ClientSignIn> signIn;
    std::unique_ptr<PlaylistList> list;
};

std::unique_ptr<Library> g_library; // made on first use, released by main

Library &library()
{
    if (!g_library)
        g_library = std::make_unique<Library>();
    return *g_library;
}

void BM_ListLoad(benchmark::State &state)
{
    Library &lib = library();
    for (auto _ : state) {
        lib.list->load();
        // The thumbnails are the background's work, not the load's.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const uint64_t shown = ClientContext::instance()->playlistV->size();
    if (shown < static_cast<uint64_t>(kPlaylists))
        state.SkipWithError("the list shows too few playlists");
    state.counters["playlists"] = static_cast<double>(shown);
}
BENCHMARK(BM_ListLoad)->Name("playlists/PlaylistList::load")->Unit(benchmark::kMillisecond);

void BM_ReadNode(benchmark::State &state)
{
    ClientContext &context = library().signIn->context();
    for (auto _ : state) {
        auto playlists = PlaylistV::Create(context.serviceCtx);
        IServerTask task;
        task.readNode(context.session, playlists, IScope::Create(context.serviceCtx, kScope));
        benchmark::DoNotOptimize(playlists->size());
    }
}
BENCHMARK(BM_ReadNode)->Name("playlists/readNode")->Unit(benchmark::kMillisecond);

// The same read by the editor, a user whose permission scopes admit the
// whole model: every query carries one scope column per permission scope
// item.
void BM_ReadNodeAsEditor(benchmark::State &state)
{
    library();
    rig::Connection editor = rig::signInTo(rig::configFile(), "editor", rig::kPassword);
    uint64_t read = 0;
    for (auto _ : state) {
        auto playlists = PlaylistV::Create(editor.serviceCtx);
        IServerTask task;
        task.readNode(editor.session, playlists, IScope::Create(editor.serviceCtx, kScope));
        read = playlists->size();
    }
    rig::signOut(editor);
    if (read < static_cast<uint64_t>(kPlaylists))
        state.SkipWithError("the editor reads too few playlists");
    state.counters["playlists"] = static_cast<double>(read);
}
BENCHMARK(BM_ReadNodeAsEditor)->Name("playlists/readNode as editor")->Unit(benchmark::kMillisecond);

void BM_RawSelect(benchmark::State &state)
{
    library();
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT P.*, R.*, N.*, C.*, L.*, I.*, M.* FROM Playlist P "
                      "LEFT JOIN Playlist_PlaylistItem R ON R.ID1 = P.ID LEFT JOIN PlaylistItem N ON N.ID = R.ID2 "
                      "LEFT JOIN ParentNestedItem_ChildItem C ON C.ID1 = N.ID "
                      "LEFT JOIN PlaylistItem I ON I.ID = C.ID2 LEFT JOIN MediaItem_Media L ON L.ID1 = I.ID "
                      "LEFT JOIN Media M ON M.ID = L.ID2";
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
        if (rows < kPlaylists * kItems)
            state.SkipWithError("the raw read found too few rows");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSelect)->Name("playlists/raw SELECT")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_library.reset();
    benchmark::Shutdown();
    return 0;
}
