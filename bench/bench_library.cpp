// Reads and page opens on the large library (largelibrary.h), each against
// a floor measured in the same run.
//
// - The playlist library's deep read (IServerTask::readNode of the list's
//   load scope, as administrator) against the flat read of the log entries
//   (objects without links), per object read (goal: within 1.5 times).
// - The playlist page's open (PlaylistList::load: the deep read, the node
//   view built and bound; the thumbnails are loaded in the background and
//   left out, as they are of the floor) against its floor: the raw SELECT of
//   each table of the same scope through the schema's views, rows into
//   structs, the links into hash maps by parent, and a plain
//   QStandardItemModel filled with one row per playlist (name, item count,
//   first medium) (goal: within 3 times).
// - The media page's open (MediaTree::load of images and videos: the root
//   folder with its media and child folders with theirs, the items built;
//   the thumbnails again left out) against the raw SELECTs of folders,
//   folder links, media links and media, a QStandardItemModel tree of one
//   row per folder with a child row per medium (goal: within 3 times).
// - The device page's open (DeviceTable::load: the page's query of the 500
//   devices with platform, playlist, status and update, the node view built
//   and bound; its poller not started) against the raw SELECTs of devices,
//   their links and the linked platforms, playlists and statuses, and a
//   QStandardItemModel of one row per device with name, key, platform,
//   playlist and status text (goal: within 3 times).
// - The template, platform and protocol pages' opens and the media list of
//   one folder, each against the raw SELECTs of the same rows (linked rows
//   by IN lists of the ids read) and a plain QStandardItemModel (goal:
//   within 3 times).
// - Publishing one playlist to every device (PlaylistActionHandler::
//   publish, the devices chosen before) against the same row changes made
//   raw in one transaction.
// - The client's heap (mallinfo2) with every page opened once, per object
//   and link read, beside the thumbnails' bytes (goal: 2 KB per object).
// - The GUI thread's longest event-loop pass while the thumbnails a page
//   open started arrive (goal: 50 ms); the synchronous open beside it.
// Every figure above runs on the SQLite library ("library/..."). Where
// VK_TEST_PG names a PostgreSQL server, the page opens and their floors run
// once more after them on the library stored on PostgreSQL ("library-pg/..."),
// the floors reading the same rows through libpq.
// The counters name the library's scale (VK_BENCH_LIBRARY_SCALE) and how
// long it took to store.
#include "largelibrary.h"

#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/logcentral.h"
#include "devices/logtable.h"
#include "devices/platformcentral.h"
#include "media/mediacentral.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "playlists/playlistactionhandler.h"
#include "playlists/playlistlist.h"
#include "templates/templatelist.h"
#include "dornhall/service/svrservicedb.h"
#include "support/faultsvr/faultsvr.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobject.h"
#include "tessary/runtime/fwmain.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The list's load scope, as PlaylistList reads it.
constexpr const char *kPlaylistScope =
    "Playlist[isTemplatePlaylist==false]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
    "WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{"
    "MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
    "ItemSchedule{Event}}}}";

using benchlib::Store;
using benchlib::columnOf;
using benchlib::endIds;
using benchlib::RawRow;
using benchlib::RawTable;

/// The library on SQLite, the client's context signed in to it.
benchlib::LargeLibrary &library()
{
    return benchlib::library(Store::SQLite);
}

void libraryCounters(benchmark::State &state, Store store = Store::SQLite)
{
    state.counters["scale"] = benchlib::scale();
    state.counters["library_s"] = benchlib::library(store).buildSeconds;
}

/// A benchmark that runs on either store: the page opens and their floors.
using StoreBenchmark = void (*)(benchmark::State &, Store);

struct PageBenchmark {
    std::string name; // after the set's prefix
    StoreBenchmark run;
};

/// The page benchmarks in the order of registration.
std::vector<PageBenchmark> &pageBenchmarks()
{
    static std::vector<PageBenchmark> list;
    return list;
}

/// Registers `run` on SQLite as "library/<name>" and keeps it for the
/// PostgreSQL set, "library-pg/<name>", which main registers when VK_TEST_PG
/// names a server.
int registerPage(const char *name, StoreBenchmark run)
{
    pageBenchmarks().push_back({name, run});
    benchmark::RegisterBenchmark(("library/" + std::string(name)).c_str(), run, Store::SQLite)
        ->Unit(benchmark::kMillisecond);
    return 0;
}

#define LIBRARY_PAGE(function, name) const int function##Registered = registerPage(name, function)

/// The objects and links of a read graph: its distinct cores (an object
/// reached over several links, and the reverse links, count once).
size_t objectsOf(const std::shared_ptr<INode> &node)
{
    std::unordered_set<const FwObjCore *> cores;
    node->getNode$()->nodeIterator([&cores](FwNode *n) {
        if (n->nodeType() == FW_NODE_CLASSOBJECT || n->nodeType() == FW_NODE_ASSOCOBJECT)
            if (const FwObjCore *core = static_cast<FwObject *>(n)->objCore().get())
                cores.insert(core);
    });
    return cores.size();
}

std::shared_ptr<INode> g_read; // the graph of the read under way, released before the next and after the last

void readPerObject(benchmark::State &state, const char *scope, const std::shared_ptr<INode> &(*fresh)())
{
    ClientContext &context = library().context();
    size_t objects = 0;
    for (auto _ : state) {
        const std::shared_ptr<INode> &node = fresh();
        IServerTask().readNode(context.session, node, IScope::Create(context.serviceCtx, scope));
        state.PauseTiming();
        objects = objectsOf(node);
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["objects"] = static_cast<double>(objects);
    // Seconds per million objects, shown as "s": microseconds per object.
    state.counters["us_per_object"] =
        benchmark::Counter(static_cast<double>(objects) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_read.reset();
}

const std::shared_ptr<INode> &freshPlaylists()
{
    g_read.reset();
    g_read = PlaylistV::Create(library().context().serviceCtx);
    return g_read;
}

const std::shared_ptr<INode> &freshLog()
{
    g_read.reset();
    g_read = LogV::Create(library().context().serviceCtx);
    return g_read;
}

void BM_DeepRead(benchmark::State &state)
{
    readPerObject(state, kPlaylistScope, freshPlaylists);
}
BENCHMARK(BM_DeepRead)->Name("library/deep read: playlist library")->Unit(benchmark::kMillisecond);

void BM_FlatRead(benchmark::State &state)
{
    readPerObject(state, "Log", freshLog);
}
BENCHMARK(BM_FlatRead)->Name("library/flat read: log entries")->Unit(benchmark::kMillisecond);

void BM_PlaylistPage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    PlaylistList list;
    for (auto _ : state) {
        list.load();
        // The thumbnails are the background's work, not the load's.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["playlists"] = static_cast<double>(ClientContext::instance()->playlistV->size());
}
LIBRARY_PAGE(BM_PlaylistPage, "playlist page: PlaylistList::load");

/// A connection to a library's database through the C API underneath
/// (sqlite3, read only, or libpq), for the floors. Owner thread only.
class RawDb {
public:
    explicit RawDb(const benchlib::LargeLibrary &library)
    {
        const std::string database = library.database();
        if (library.store == Store::PostgreSQL) {
            m_pg = PQconnectdb(database.c_str());
            benchlib::check(PQstatus(m_pg) == CONNECTION_OK, "connecting to " + database + ": " + PQerrorMessage(m_pg));
            return;
        }
        benchlib::check(sqlite3_open_v2(database.c_str(), &m_sqlite, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                        nullptr) == SQLITE_OK,
                        "sqlite3_open_v2 " + database);
        sqlite3_busy_timeout(m_sqlite, 10000);
        // The page cache of the server's reader connections, so that the
        // floor and the page it is weighed against find pages alike.
        const std::string cache = "PRAGMA cache_size=-" + std::to_string(SvrServiceDb::READER_CACHE_KIB);
        benchlib::check(sqlite3_exec(m_sqlite, cache.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, cache);
    }
    ~RawDb()
    {
        sqlite3_close(m_sqlite);
        PQfinish(m_pg);
    }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    /// The first column of the first row of `sql` as a number; a query
    /// without rows stops the run.
    int64_t value(const std::string &sql)
    {
        if (m_pg) {
            PGresult *res = pgQuery(sql);
            const bool found = PQntuples(res) > 0;
            const int64_t value = found ? std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10) : 0;
            PQclear(res);
            benchlib::check(found, "no row: " + sql);
            return value;
        }
        sqlite3_stmt *stmt = benchdb::sqlitePrepare(m_sqlite, sql);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        const int64_t value = found ? sqlite3_column_int64(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        benchlib::check(found, "no row: " + sql);
        return value;
    }

    /// The rows of the schema's named view of a type (with `where`, a
    /// condition on the view's columns, only those; `tail` follows it). The
    /// type's own table drives the read: a plain SELECT from the view makes
    /// SQLite scan the table of all objects, which a fair floor does not do.
    RawTable readTable(const std::string &view, bool link, const std::string &where = std::string(),
                       const std::string &tail = std::string())
    {
        const int64_t type = value("SELECT TYPEEX_ID FROM tb_typeex WHERE NAME = '" + view + "'");
        // SQLite takes a CROSS JOIN's tables in the order written.
        const std::string sql = "SELECT V.* FROM TB_OBJECT" + std::to_string(type) + " T " +
                                (m_pg ? "JOIN " : "CROSS JOIN ") + view + " V ON V.ID = T.ID" +
                                (where.empty() ? "" : " WHERE " + where) + tail;
        RawTable table;
        if (m_pg) {
            PGresult *res = pgQuery(sql);
            const int columns = PQnfields(res);
            for (int i = 1; i < columns; ++i)
                table.names.emplace_back(PQfname(res, i));
            const int rows = PQntuples(res);
            for (int r = 0; r < rows; ++r)
                benchlib::addRow(
                    table, link, columns,
                    [res, r](int i) { return static_cast<int64_t>(std::strtoll(PQgetvalue(res, r, i), nullptr, 10)); },
                    [res, r](int i) { return static_cast<const char *>(PQgetvalue(res, r, i)); });
            PQclear(res);
            return table;
        }
        return benchlib::readRows(m_sqlite, sql, link);
    }

private:
    /// The rows of `sql`, run as a statement prepared on its first use: a
    /// client that reads the same rows again keeps its statements, and
    /// PostgreSQL plans them once. The caller clears the result.
    PGresult *pgQuery(const std::string &sql)
    {
        const auto [statement, added] = m_prepared.try_emplace(sql, "floor" + std::to_string(m_prepared.size()));
        if (added) {
            PGresult *prepared = PQprepare(m_pg, statement->second.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
            PQclear(prepared);
            benchlib::check(ok, sql + ": " + PQerrorMessage(m_pg));
        }
        PGresult *res =
            PQexecPrepared(m_pg, statement->second.c_str(), 0, nullptr, nullptr, nullptr, /*resultFormat=*/0);
        if (PQresultStatus(res) == PGRES_TUPLES_OK)
            return res;
        PQclear(res);
        benchlib::check(false, sql + ": " + PQerrorMessage(m_pg));
        return nullptr;
    }

    sqlite3 *m_sqlite = nullptr;
    PGconn *m_pg = nullptr;
    std::unordered_map<std::string, std::string> m_prepared; // statement text -> name
};

void BM_PlaylistPageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    const std::vector<std::pair<const char *, bool>> views = {
        {"Playlist", false},       {"Playlist_PlaylistItem", true}, {"PlaylistItem", false},
        {"ParentNestedItem_ChildItem", true}, {"MediaItem_Media", true}, {"MediaItemScaled_MediaScaled", true},
        {"WebItem_WebAddOn", true}, {"BeginSync_BeginSyncRef", true}, {"EndSync_EndSyncRef", true},
        {"PlaylistItem_Schedule", true}, {"Schedule", false}, {"Schedule_Event", true},
        {"Event", false},          {"ParentNestedItem_ChildItem_ItemSchedule", true}, {"Media", false}};
    int shown = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, RawTable> tables;
        for (const auto &[view, link] : views)
            tables.emplace(view, db.readTable(view, link));
        QStandardItemModel model;
        const RawTable &playlists = tables["Playlist"];
        const RawTable &roots = tables["Playlist_PlaylistItem"];
        const RawTable &children = tables["ParentNestedItem_ChildItem"];
        const RawTable &media = tables["MediaItem_Media"];
        const RawTable &mediaRows = tables["Media"];
        const size_t nameColumn = columnOf(playlists, "Name");
        for (const RawRow &playlist : playlists.rows) {
            QList<QStandardItem *> row;
            row << new QStandardItem(QString::fromStdString(playlist.values[nameColumn]));
            int items = 0;
            QString first;
            const auto [rootsFrom, rootsTo] = roots.byParent.equal_range(playlist.id);
            for (auto r = rootsFrom; r != rootsTo; ++r) {
                const auto [from, to] = children.byParent.equal_range(roots.rows[r->second].id2);
                for (auto c = from; c != to; ++c) {
                    ++items;
                    const auto link = media.byParent.find(children.rows[c->second].id2);
                    if (first.isEmpty() && link != media.byParent.end()) {
                        const auto medium = mediaRows.byId.find(media.rows[link->second].id2);
                        if (medium != mediaRows.byId.end())
                            first = QString::number(mediaRows.rows[medium->second].id);
                    }
                }
            }
            row << new QStandardItem(QString::number(items)) << new QStandardItem(first);
            model.appendRow(row);
        }
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["playlists"] = shown;
}
LIBRARY_PAGE(BM_PlaylistPageFloor, "playlist page floor: raw SELECTs + QStandardItemModel");

void BM_MediaPage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    size_t folders = 0;
    for (auto _ : state) {
        MediaTree tree(MediaTree::ShowVideos | MediaTree::ShowImages);
        tree.load();
        folders = ClientContext::instance()->rootFolder->getChildFolderV()->size();
        // The thumbnails are the background's work, not the load's.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["folders"] = static_cast<double>(folders);
}
LIBRARY_PAGE(BM_MediaPage, "media page: MediaTree::load");

void BM_MediaPageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    int shown = 0;
    for (auto _ : state) {
        const RawTable folders = db.readTable("Folder", false);
        const RawTable children = db.readTable("parentFolder_childFolder", true);
        const RawTable contents = db.readTable("Folder_Media", true);
        const RawTable media = db.readTable("Media", false);
        const size_t nameColumn = columnOf(folders, "name");
        const size_t widthColumn = columnOf(media, "width");
        QStandardItemModel model;
        auto addFolder = [&](QStandardItem *parent, const RawRow &folder) {
            auto *item = new QStandardItem(QString::fromStdString(folder.values[nameColumn]));
            const auto [from, to] = contents.byParent.equal_range(folder.id);
            for (auto m = from; m != to; ++m) {
                const auto medium = media.byId.find(contents.rows[m->second].id2);
                if (medium != media.byId.end())
                    item->appendRow(new QStandardItem(
                        QString::fromStdString(media.rows[medium->second].values[widthColumn])));
            }
            parent->appendRow(item);
            return item;
        };
        for (const RawRow &folder : folders.rows) {
            if (folder.values[nameColumn] != "root")
                continue;
            QStandardItem *root = addFolder(model.invisibleRootItem(), folder);
            const auto [from, to] = children.byParent.equal_range(folder.id);
            for (auto c = from; c != to; ++c) {
                const auto child = folders.byId.find(children.rows[c->second].id2);
                if (child != folders.byId.end())
                    addFolder(root, folders.rows[child->second]);
            }
        }
        shown = model.invisibleRootItem()->rowCount() ? model.item(0)->rowCount() : 0;
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["folders"] = shown;
}
LIBRARY_PAGE(BM_MediaPageFloor, "media page floor: raw SELECTs + QStandardItemModel");

void BM_DevicePage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    size_t shown = 0;
    ClientContext *context = ClientContext::instance();
    for (auto _ : state) {
        // The page opens on the empty collection of a fresh sign-in.
        state.PauseTiming();
        context->deviceV = DeviceV::Create(context->serviceCtx);
        state.ResumeTiming();
        auto table = std::make_unique<DeviceTable>();
        table->load();
        // Closing the page is not its open.
        state.PauseTiming();
        shown = context->deviceV->size();
        table.reset();
        context->deviceNodeView.reset();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["devices"] = static_cast<double>(shown);
}
LIBRARY_PAGE(BM_DevicePage, "device page: DeviceTable::load");

void BM_DevicePageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    int shown = 0;
    for (auto _ : state) {
        const RawTable devices = db.readTable("Device", false);
        const RawTable toPlatform = db.readTable("Device_Platform", true);
        const RawTable platforms = db.readTable("Platform", false);
        const RawTable toPlaylist = db.readTable("Device_Playlist", true);
        const RawTable playlists = db.readTable("Playlist", false, "V.ID IN (SELECT ID2 FROM Device_Playlist)");
        const RawTable toStatus = db.readTable("Device_Status", true);
        const RawTable statuses = db.readTable("KeyTable", false);
        const RawTable toApk = db.readTable("Device_Apk", true);
        const size_t name = columnOf(devices, "Name");
        const size_t key = columnOf(devices, "Key");
        const size_t platformName = columnOf(platforms, "Name");
        const size_t playlistName = columnOf(playlists, "Name");
        const size_t statusText = columnOf(statuses, "Text");
        // The name of the object linked from `id` through `links`, or empty.
        auto linked = [](const RawTable &links, const RawTable &ends, size_t column, int64_t id) {
            const auto link = links.byParent.find(id);
            if (link == links.byParent.end())
                return QString();
            const auto end = ends.byId.find(links.rows[link->second].id2);
            return end == ends.byId.end() ? QString()
                                          : QString::fromStdString(ends.rows[end->second].values[column]);
        };
        QStandardItemModel model;
        for (const RawRow &device : devices.rows) {
            QList<QStandardItem *> row;
            row << new QStandardItem(QString::fromStdString(device.values[name]))
                << new QStandardItem(QString::fromStdString(device.values[key]))
                << new QStandardItem(linked(toPlatform, platforms, platformName, device.id))
                << new QStandardItem(linked(toPlaylist, playlists, playlistName, device.id))
                << new QStandardItem(linked(toStatus, statuses, statusText, device.id))
                << new QStandardItem(QString::number(toApk.byParent.count(device.id)));
            model.appendRow(row);
        }
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["devices"] = shown;
}
LIBRARY_PAGE(BM_DevicePageFloor, "device page floor: raw SELECTs + QStandardItemModel");

/// Waits for the thumbnails the last open started and delivers what they
/// posted to the GUI thread: the background's work, not the open's.
void settleBackground()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_TemplatePage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    ClientContext *context = ClientContext::instance();
    size_t shown = 0;
    for (auto _ : state) {
        // The page's first open in a session: the collection empty, no view.
        // The list itself is built with the main window, not by the open.
        state.PauseTiming();
        context->templateNodeView.reset();
        context->templateV = TemplateV::Create(context->serviceCtx);
        auto list = std::make_unique<TemplateList>();
        state.ResumeTiming();
        list->load();
        state.PauseTiming();
        settleBackground();
        shown = context->templateV->size();
        list.reset();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["templates"] = static_cast<double>(shown);
}
LIBRARY_PAGE(BM_TemplatePage, "template page: TemplateList::load");

void BM_TemplatePageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    int shown = 0;
    for (auto _ : state) {
        const RawTable templates = db.readTable("Template", false);
        const RawTable toPlaylist = db.readTable("Template_Playlist", true);
        const RawTable playlists = db.readTable("Playlist", false, "V.ID IN (" + endIds(toPlaylist) + ")");
        const RawTable roots = db.readTable("Playlist_PlaylistItem", true, "V.ID1 IN (" + endIds(toPlaylist) + ")");
        const RawTable items = db.readTable("PlaylistItem", false, "V.ID IN (" + endIds(roots) + ")");
        const RawTable children = db.readTable("ParentNestedItem_ChildItem", true, "V.ID1 IN (" + endIds(roots) + ")");
        const RawTable nested = db.readTable("PlaylistItem", false, "V.ID IN (" + endIds(children) + ")");
        const RawTable begins = db.readTable("BeginSync_BeginSyncRef", true);
        const RawTable ends = db.readTable("EndSync_EndSyncRef", true);
        benchmark::DoNotOptimize(items.rows.size() + begins.rows.size() + ends.rows.size() + children.rows.size() +
                                 nested.rows.size() + playlists.rows.size());
        const size_t name = columnOf(templates, "Name");
        QStandardItemModel model;
        for (const RawRow &row : templates.rows)
            model.appendRow(new QStandardItem(QString::fromStdString(row.values[name])));
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["templates"] = shown;
}
LIBRARY_PAGE(BM_TemplatePageFloor, "template page floor: raw SELECTs + QStandardItemModel");

void BM_PlatformPage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    ClientContext *context = ClientContext::instance();
    size_t shown = 0;
    for (auto _ : state) {
        // The page is built with the main window; the open is its load.
        state.PauseTiming();
        context->platformV = PlatformV::Create(context->serviceCtx);
        auto page = std::make_unique<PlatformCentral>();
        state.ResumeTiming();
        page->load();
        state.PauseTiming();
        shown = context->platformV->size();
        page.reset();
        context->platformNodeView.reset();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["platforms"] = static_cast<double>(shown);
}
LIBRARY_PAGE(BM_PlatformPage, "platform page: PlatformCentral::load");

void BM_PlatformPageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    int shown = 0;
    for (auto _ : state) {
        // The linked rows by the ids of the links already read, as IN lists.
        const RawTable platforms = db.readTable("Platform", false);
        const RawTable assocs = db.readTable("Platform_Playlist", true);
        const RawTable playlists = db.readTable("Playlist", false, "V.ID IN (" + endIds(assocs) + ")");
        const RawTable toSchedule = db.readTable("Platform_Playlist_Schedule", true);
        const RawTable schedules = db.readTable("Schedule", false, "V.ID IN (" + endIds(toSchedule) + ")");
        const RawTable toEvent = db.readTable("Schedule_Event", true, "V.ID1 IN (" + endIds(toSchedule) + ")");
        const RawTable events = db.readTable("Event", false, "V.ID IN (" + endIds(toEvent) + ")");
        benchmark::DoNotOptimize(playlists.rows.size() + toSchedule.rows.size() + schedules.rows.size() +
                                 toEvent.rows.size() + events.rows.size());
        const size_t name = columnOf(platforms, "Name");
        const size_t created = columnOf(platforms, "validFrom");
        QStandardItemModel model;
        for (const RawRow &platform : platforms.rows) {
            QList<QStandardItem *> row;
            row << new QStandardItem(QString::fromStdString(platform.values[name]))
                << new QStandardItem(QString::fromStdString(platform.values[created]))
                << new QStandardItem(QString::number(assocs.byParent.count(platform.id)));
            model.appendRow(row);
        }
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["platforms"] = shown;
}
LIBRARY_PAGE(BM_PlatformPageFloor, "platform page floor: raw SELECTs + QStandardItemModel");

void BM_ProtocolPage(benchmark::State &state, Store store)
{
    benchlib::library(store);
    size_t shown = 0;
    for (auto _ : state) {
        // The page's first showing: the table set up, then its first page of
        // entries read (LogCentral::showEvent).
        auto page = std::make_unique<LogCentral>();
        page->logTable()->setup();
        page->load();
        state.PauseTiming();
        shown = page->logTable()->entries()->size();
        page.reset();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["entries"] = static_cast<double>(shown);
}
LIBRARY_PAGE(BM_ProtocolPage, "protocol page: LogTable::setup + LogCentral::load");

void BM_ProtocolPageFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    int shown = 0;
    for (auto _ : state) {
        const RawTable entries =
            db.readTable("Log", false, std::string(), " ORDER BY V.validFrom DESC LIMIT " +
                                                           std::to_string(LogTable::kReadLimit));
        const char *names[] = {"validFrom", "DeviceKey", "DeviceName", "Status", "Playlist", "Details"};
        size_t columns[6];
        for (size_t i = 0; i < 6; ++i)
            columns[i] = columnOf(entries, names[i]);
        QStandardItemModel model;
        for (const RawRow &entry : entries.rows) {
            QList<QStandardItem *> row;
            for (const size_t column : columns)
                row << new QStandardItem(QString::fromStdString(entry.values[column]));
            model.appendRow(row);
        }
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["entries"] = shown;
}
LIBRARY_PAGE(BM_ProtocolPageFloor, "protocol page floor: raw SELECT + QStandardItemModel");

/// The "Images" item of the first folder of `tree` that has one.
MediaTreeItem *firstFolderImages(const MediaTree &tree)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        auto *folder = dynamic_cast<MediaTreeItem *>(tree.topLevelItem(i));
        if (!folder || folder->kind() != Folder::TYPE_ID)
            continue;
        for (int c = 0; c < folder->childCount(); ++c)
            if (auto *item = dynamic_cast<MediaTreeItem *>(folder->child(c)); item && item->kind() == Image::TYPE_ID)
                return item;
    }
    benchlib::check(false, "no folder with an Images item");
    return nullptr;
}

void BM_FolderList(benchmark::State &state, Store store)
{
    benchlib::library(store);
    MediaTree tree(MediaTree::ShowVideos | MediaTree::ShowImages);
    tree.load();
    settleBackground();
    MediaTreeItem *images = firstFolderImages(tree);
    int shown = 0;
    for (auto _ : state) {
        // The page, then a click on one folder's pictures in its tree.
        auto page = std::make_unique<MediaCentral>();
        page->setMediaTreeItem(images);
        state.PauseTiming();
        shown = page->mediaList()->model() ? page->mediaList()->model()->rowCount() : 0;
        page.reset();
        state.ResumeTiming();
    }
    libraryCounters(state, store);
    state.counters["media"] = shown;
}
LIBRARY_PAGE(BM_FolderList, "media list of one folder: MediaCentral::setMediaTreeItem");

void BM_FolderListFloor(benchmark::State &state, Store store)
{
    RawDb db(benchlib::library(store));
    // The first child folder of the root, as the tree lists it.
    const std::string folder = std::to_string(
        db.value("SELECT C.ID2 FROM parentFolder_childFolder C JOIN Folder F ON F.ID = C.ID1 "
                 "WHERE F.name = 'root' ORDER BY C.ID LIMIT 1"));
    int shown = 0;
    for (auto _ : state) {
        const RawTable contents = db.readTable("Folder_Media", true, "V.ID1 = " + folder);
        const RawTable media = db.readTable("Media", false,
                                         "V.TYPEEX_NAME = 'Image' AND V.ID IN (SELECT ID2 FROM Folder_Media "
                                         "WHERE ID1 = " + folder + ")");
        const size_t file = columnOf(media, "MediaFile");
        QStandardItemModel model;
        const auto [from, to] = contents.byParent.equal_range(std::stoll(folder));
        for (auto m = from; m != to; ++m) {
            const auto medium = media.byId.find(contents.rows[m->second].id2);
            if (medium != media.byId.end())
                model.appendRow(new QStandardItem(QString::fromStdString(media.rows[medium->second].values[file])));
        }
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    libraryCounters(state, store);
    state.counters["media"] = shown;
}
LIBRARY_PAGE(BM_FolderListFloor, "media list floor: raw SELECTs + QStandardItemModel");

/// The pages of the client, each opened once as on a fresh sign-in (the
/// context's collections empty, no views): playlists, media tree, devices,
/// templates, platforms, protocol. Owns what the pages keep besides the
/// context.
struct OpenPages {
    std::unique_ptr<PlaylistList> playlists = std::make_unique<PlaylistList>();
    std::unique_ptr<MediaTree> media = std::make_unique<MediaTree>(MediaTree::ShowVideos | MediaTree::ShowImages);
    std::unique_ptr<DeviceTable> devices = std::make_unique<DeviceTable>();
    std::unique_ptr<TemplateList> templates = std::make_unique<TemplateList>();
    std::unique_ptr<PlatformCentral> platforms = std::make_unique<PlatformCentral>();
    std::unique_ptr<LogCentral> protocol = std::make_unique<LogCentral>();

    OpenPages()
    {
        playlists->load();
        media->load();
        devices->load();
        templates->load();
        platforms->load();
        protocol->logTable()->setup();
        protocol->load();
        settleBackground();
    }
};

/// Empties the context as a sign-in leaves it.
void freshContext()
{
    ClientContext *context = ClientContext::instance();
    context->playlistNodeView.reset();
    context->templateNodeView.reset();
    context->platformNodeView.reset();
    context->deviceNodeView.reset();
    context->createRoots();
    context->templateV = TemplateV::Create(context->serviceCtx);
}

/// Bytes the heap holds in use (small blocks and mapped ones).
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

/// The bytes of the thumbnails held in memory by the media, playlists and
/// templates the pages read.
double thumbnailBytes()
{
    ClientContext *context = ClientContext::instance();
    double bytes = 0;
    auto add = [&bytes](const std::shared_ptr<IFileInfo> &icon) {
        if (icon)
            if (auto cache = icon->memCache())
                bytes += static_cast<double>(cache->size());
    };
    auto addFolder = [&add](const std::shared_ptr<Folder> &folder) {
        const std::shared_ptr<MediaV> media = folder->getMediaV();
        for (size_t i = 0; i < media->size(); ++i)
            add(media->at(i)->getIcon());
    };
    addFolder(context->rootFolder);
    const std::shared_ptr<FolderV> folders = context->rootFolder->getChildFolderV();
    for (size_t i = 0; i < folders->size(); ++i)
        addFolder(folders->at(i));
    for (size_t i = 0; i < context->playlistV->size(); ++i)
        add(context->playlistV->at(i)->getIcon());
    for (size_t i = 0; i < context->templateV->size(); ++i)
        add(context->templateV->at(i)->getIcon());
    return bytes;
}

/// The heap the object graphs take by their parts, from the sizes of the
/// graph's classes: each node and core with its control block, each core's
/// attributes and node slots, and the sub-association nodes that hold no
/// link (a single link without core, an empty collection), and the nodes'
/// lists of permission scope items. Malloc's own
/// bookkeeping (about 8 bytes a block) and spare room of lists are not in it.
struct GraphTally {
    double nodeBytes = 0;      // nodes with control blocks
    double coreBytes = 0;      // cores with control blocks, attributes and slots
    double attributeBytes = 0; // of which attributes
    double emptyEnds = 0;      // sub-association nodes without a link
    double emptyEndBytes = 0;  // their bytes, with the class object or list each holds
    double permListBytes = 0;  // the nodes' lists of permission scope items

    void add(const FwNode &n)
    {
        constexpr double control = 16;
        // A list of permission scope items of its own: its block holds the
        // list's length and room before the entries; malloc's header.
        if (const size_t room = n.permScopeItems().capacity())
            permListBytes += static_cast<double>(room * sizeof(IScopeItem *) + 8 + 8);
        switch (n.nodeType()) {
        case FW_NODE_CLASSOBJECT:
            nodeBytes += sizeof(FwClassObject) + control;
            break;
        case FW_NODE_CLASSOBJECTV:
            nodeBytes += sizeof(FwClassObjectV) + control;
            break;
        case FW_NODE_ASSOCOBJECT: {
            nodeBytes += sizeof(FwAssocObject) + control;
            const auto &link = static_cast<const FwAssocObject &>(n);
            if (link.isNull() && !link.backupObjCore()) {
                ++emptyEnds;
                emptyEndBytes += sizeof(FwAssocObject) + sizeof(FwClassObject) + 2 * control;
            }
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            // With its list of class objects, which the walk does not visit,
            // and both lists' elements.
            const auto &collection = static_cast<const FwAssocObjectV &>(n);
            nodeBytes += sizeof(FwAssocObjectV) + sizeof(FwClassObjectV) + 2 * control +
                         2 * static_cast<double>(collection.size()) * sizeof(std::shared_ptr<FwNode>);
            if (collection.size() == 0 && collection.backupSize() == 0) {
                ++emptyEnds;
                emptyEndBytes += sizeof(FwAssocObjectV) + sizeof(FwClassObjectV) + 2 * control;
            }
            break;
        }
        default:
            break;
        }
    }
    void add(const FwObjCore &core)
    {
        const double attributes = static_cast<double>(core.attrCount()) * sizeof(FwAttribute);
        attributeBytes += attributes;
        coreBytes += sizeof(FwObjCore) + 16 + attributes +
                     static_cast<double>(core.subAssocNodeCount()) * sizeof(std::shared_ptr<FwNode>);
    }
    void report(benchmark::State &state, double objects) const
    {
        const double n = std::max(1.0, objects);
        state.counters["node_bytes_per_object"] = nodeBytes / n;
        state.counters["core_bytes_per_object"] = coreBytes / n;
        state.counters["attribute_bytes_per_object"] = attributeBytes / n;
        state.counters["empty_ends_per_object"] = emptyEnds / n;
        state.counters["empty_end_bytes_per_object"] = emptyEndBytes / n;
        state.counters["perm_list_bytes_per_object"] = permListBytes / n;
    }
};

void BM_ClientMemory(benchmark::State &state)
{
    library();
    // Once before the measurement, so that the server's caches and the
    // prepared statements are warm and only the client's graphs grow.
    { OpenPages warm; }
    freshContext();
    settleBackground();
    double objects = 0, heap = 0, thumbnails = 0;
    GraphTally tally;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = heapInUse();
        OpenPages pages;
        heap = heapInUse() - before;
        ClientContext *context = ClientContext::instance();
        std::unordered_set<const FwObjCore *> cores;
        tally = GraphTally();
        auto collect = [&cores, &tally](const std::shared_ptr<INode> &node) {
            node->getNode$()->nodeIterator([&cores, &tally](FwNode *n) {
                tally.add(*n);
                if (n->nodeType() == FW_NODE_CLASSOBJECT || n->nodeType() == FW_NODE_ASSOCOBJECT)
                    if (const FwObjCore *core = static_cast<FwObject *>(n)->objCore().get())
                        if (cores.insert(core).second)
                            tally.add(*core);
            });
        };
        for (const std::shared_ptr<INode> &root :
             {std::static_pointer_cast<INode>(context->playlistV), std::static_pointer_cast<INode>(context->rootFolder),
              std::static_pointer_cast<INode>(context->deviceV), std::static_pointer_cast<INode>(context->templateV),
              std::static_pointer_cast<INode>(context->platformV),
              std::static_pointer_cast<INode>(pages.protocol->logTable()->entries())})
            collect(root);
        objects = static_cast<double>(cores.size());
        thumbnails = thumbnailBytes();
    }
    libraryCounters(state);
    state.counters["objects"] = objects;
    state.counters["heap_MB"] = heap / 1e6;
    state.counters["thumbnails_MB"] = thumbnails / 1e6;
    state.counters["bytes_per_object"] = (heap - thumbnails) / std::max(1.0, objects);
    tally.report(state, objects);
}
BENCHMARK(BM_ClientMemory)->Name("library/client memory: every page opened once")->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) * 1024;
    return 0;
}

/// Starts the resident set's peak (VmHWM) again from the current size.
void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The client's peak memory while the playlist page opens on a context
/// without it and while it is loaded again over itself (a reload), both
/// above the resident set before the first open: the resident set's peak,
/// the freed heap given back before each (goal: a reload within 1.2 times
/// the open). The in-process server's SQLite memory (mostly the readers'
/// page caches, bounded per reader) is counted in both; what it grew by
/// during each load is shown apart, since a reload served by a reader whose
/// cache is still small grows that cache once, not the graph.
void BM_PlaylistReloadPeak(benchmark::State &state)
{
    library();
    { OpenPages warm; }
    double open = 0, reload = 0, after = 0, sqliteOpen = 0, sqliteReload = 0;
    for (auto _ : state) {
        freshContext();
        settleBackground();
        malloc_trim(0);
        const double base = statusBytes("VmRSS");
        PlaylistList list;
        auto load = [&list, base](double &sqliteGrowth) {
            malloc_trim(0);
            resetResidentPeak();
            const auto sqliteBefore = static_cast<double>(sqlite3_memory_used());
            list.load();
            const double peak = statusBytes("VmHWM") - base;
            settleBackground();
            sqliteGrowth = static_cast<double>(sqlite3_memory_used()) - sqliteBefore;
            return peak;
        };
        open = load(sqliteOpen);
        reload = load(sqliteReload);
        malloc_trim(0);
        after = statusBytes("VmRSS") - base;
    }
    libraryCounters(state);
    state.counters["open_peak_MB"] = open / 1e6;
    state.counters["reload_peak_MB"] = reload / 1e6;
    state.counters["after_MB"] = after / 1e6;
    state.counters["reload_vs_open"] = reload / std::max(1.0, open);
    state.counters["sqlite_open_MB"] = sqliteOpen / 1e6;
    state.counters["sqlite_reload_MB"] = sqliteReload / 1e6;
}
BENCHMARK(BM_PlaylistReloadPeak)->Name("library/playlist page reload: peak memory")->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// The GUI thread's longest stretch away from its event loop while `open`
/// runs and the background work it started finishes: the open itself (its
/// read is synchronous) and, apart, the longest handling of what the
/// background posts back.
void guiWait(benchmark::State &state, const std::function<void()> &open)
{
    using Clock = std::chrono::steady_clock;
    double openMs = 0, longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshContext();
        settleBackground();
        state.ResumeTiming();
        const auto start = Clock::now();
        open();
        openMs = std::max(openMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        for (;;) {
            const bool done = QThreadPool::globalInstance()->waitForDone(1);
            const auto from = Clock::now();
            QCoreApplication::processEvents();
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - from).count());
            if (done)
                break;
        }
    }
    libraryCounters(state);
    state.counters["open_ms"] = openMs;
    state.counters["longest_event_ms"] = longestMs;
}

void BM_GuiWaitPlaylists(benchmark::State &state)
{
    library();
    PlaylistList list;
    guiWait(state, [&list] { list.load(); });
}
BENCHMARK(BM_GuiWaitPlaylists)->Name("library/GUI wait: playlist page with its thumbnails")->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_GuiWaitMedia(benchmark::State &state)
{
    library();
    MediaTree tree(MediaTree::ShowVideos | MediaTree::ShowImages);
    guiWait(state, [&tree] { tree.load(); });
}
BENCHMARK(BM_GuiWaitMedia)->Name("library/GUI wait: media page with its thumbnails")->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_GuiWaitTemplates(benchmark::State &state)
{
    library();
    TemplateList list;
    guiWait(state, [&list] { list.load(); });
}
BENCHMARK(BM_GuiWaitTemplates)->Name("library/GUI wait: template page with its thumbnails")->Iterations(3)
    ->Unit(benchmark::kMillisecond);

/// The devices as the publish dialog hands them over: each with its
/// playlist and platform.
std::shared_ptr<DeviceV> chosenDevices()
{
    ClientContext *context = ClientContext::instance();
    auto devices = DeviceV::Create(context->serviceCtx);
    context->readNode(context->session, devices, IScope::Create(context->serviceCtx, "Device{Playlist, Platform}"));
    return devices;
}

void BM_Publish(benchmark::State &state)
{
    library();
    ClientContext *context = ClientContext::instance();
    PlaylistList list;
    list.load();
    settleBackground();
    const std::shared_ptr<INodeView> row = context->playlistNodeView->subNodeView(0);
    const int64_t published = Playlist::fromFwNode(row->node())->id();
    std::shared_ptr<DeviceV> devices;
    const auto previous = PlaylistActionHandler::setDeviceChooser([&devices] { return devices; });
    size_t linked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        devices = chosenDevices();
        list.selectionModel()->clearSelection();
        list.selectNodeView(row, QItemSelectionModel::Select);
        state.ResumeTiming();
        list.playlistActionHandler()->publish();
        state.PauseTiming();
        linked = 0;
        const auto read = chosenDevices();
        for (size_t i = 0; i < read->size(); ++i)
            if (auto playlist = read->at(i)->getPlaylist(); playlist && playlist->id() == published)
                ++linked;
        state.ResumeTiming();
    }
    PlaylistActionHandler::setDeviceChooser(previous);
    libraryCounters(state);
    state.counters["devices"] = static_cast<double>(devices ? devices->size() : 0);
    state.counters["linked"] = static_cast<double>(linked);
}
BENCHMARK(BM_Publish)->Name("library/publish one playlist to every device: PlaylistActionHandler::publish")
    ->Unit(benchmark::kMillisecond);

/// Runs `sql` on `db`, which must succeed.
void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    benchlib::check(rc == SQLITE_OK, sql + ": " + text);
}

/// The type id of the type named `name`.
int64_t typeId(sqlite3 *db, const char *name)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT TYPEEX_ID FROM tb_typeex WHERE NAME = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
    benchlib::check(sqlite3_step(stmt) == SQLITE_ROW, std::string("no type ") + name);
    const int64_t id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return id;
}

void BM_PublishFloor(benchmark::State &state)
{
    library();
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    benchlib::check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                        SQLITE_OK,
                    "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    const std::string playlistLink = std::to_string(typeId(db, "Device_Playlist"));
    const std::string platformLink = std::to_string(typeId(db, "Device_Platform"));
    const std::string device = std::to_string(typeId(db, "Device"));
    int devices = 0;
    auto prepare = [db](const std::string &sql) {
        sqlite3_stmt *stmt = nullptr;
        benchlib::check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK,
                        sql + ": " + sqlite3_errmsg(db));
        return stmt;
    };
    auto run = [](sqlite3_stmt *stmt, std::initializer_list<int64_t> values) {
        int i = 0;
        for (const int64_t value : values)
            sqlite3_bind_int64(stmt, ++i, value);
        benchlib::check(sqlite3_step(stmt) == SQLITE_DONE, "step");
        sqlite3_reset(stmt);
    };
    for (auto _ : state) {
        // The rows publish changes, in one transaction: each device's old
        // playlist and platform links removed, a new playlist link to the
        // playlist, its time stamp set.
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *links = prepare("SELECT L.ID, L.ID1, L.ID2 FROM TB_OBJECT" + playlistLink +
                                      " T JOIN TB_OBJECT_3 L ON L.ID = T.ID UNION ALL SELECT L.ID, L.ID1, 0 FROM "
                                      "TB_OBJECT" + platformLink + " T JOIN TB_OBJECT_3 L ON L.ID = T.ID");
        std::vector<std::pair<int64_t, int64_t>> old; // link, device
        while (sqlite3_step(links) == SQLITE_ROW)
            old.emplace_back(sqlite3_column_int64(links, 0), sqlite3_column_int64(links, 1));
        sqlite3_finalize(links);
        sqlite3_stmt *ids = prepare("SELECT T.ID FROM TB_OBJECT" + device + " T");
        std::vector<int64_t> deviceIds;
        while (sqlite3_step(ids) == SQLITE_ROW)
            deviceIds.push_back(sqlite3_column_int64(ids, 0));
        sqlite3_finalize(ids);
        sqlite3_stmt *target = prepare("SELECT MIN(ID) FROM Playlist WHERE isTemplatePlaylist = 0");
        sqlite3_step(target);
        const int64_t playlist = sqlite3_column_int64(target, 0);
        sqlite3_finalize(target);
        sqlite3_stmt *next = prepare("UPDATE tb_sequence SET value = value + ?1 WHERE sequence_str = 'SQ_OBJECT' "
                                     "RETURNING value");
        sqlite3_bind_int64(next, 1, static_cast<int64_t>(deviceIds.size()));
        sqlite3_step(next);
        int64_t id = sqlite3_column_int64(next, 0) - static_cast<int64_t>(deviceIds.size());
        sqlite3_finalize(next);
        sqlite3_stmt *delType = prepare("DELETE FROM TB_OBJECT" + playlistLink + " WHERE ID = ?1");
        sqlite3_stmt *delPlatform = prepare("DELETE FROM TB_OBJECT" + platformLink + " WHERE ID = ?1");
        sqlite3_stmt *delLink = prepare("DELETE FROM TB_OBJECT_3 WHERE ID = ?1");
        sqlite3_stmt *delObject = prepare("DELETE FROM TB_OBJECT_1 WHERE ID = ?1");
        sqlite3_stmt *addObject = prepare("INSERT INTO TB_OBJECT_1 VALUES (?1, " + playlistLink +
                                          ", 1, 1, datetime('now'), '9999-12-31 23:59:59.000', datetime('now'))");
        sqlite3_stmt *addLink = prepare("INSERT INTO TB_OBJECT_3 VALUES (?1, ?2, ?3)");
        sqlite3_stmt *addType = prepare("INSERT INTO TB_OBJECT" + playlistLink + " VALUES (?1)");
        sqlite3_stmt *stamp = prepare("UPDATE TB_OBJECT" + device + " SET " + "FIELD44 = datetime('now') WHERE ID = ?1");
        sqlite3_stmt *touch = prepare("UPDATE TB_OBJECT_1 SET UPDATE_TS = datetime('now') WHERE ID = ?1");
        for (const auto &[link, owner] : old) {
            run(delType, {link});
            run(delPlatform, {link});
            run(delLink, {link});
            run(delObject, {link});
        }
        for (const int64_t deviceId : deviceIds) {
            ++id;
            run(addObject, {id});
            run(addLink, {id, deviceId, playlist});
            run(addType, {id});
            run(stamp, {deviceId});
            run(touch, {deviceId});
        }
        for (sqlite3_stmt *stmt : {delType, delPlatform, delLink, delObject, addObject, addLink, addType, stamp, touch})
            sqlite3_finalize(stmt);
        exec(db, "COMMIT");
        devices = static_cast<int>(deviceIds.size());
    }
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["devices"] = devices;
}
BENCHMARK(BM_PublishFloor)->Name("library/publish floor: raw deletes, inserts and updates in one transaction")
    ->Unit(benchmark::kMillisecond);

void BM_PollCycle(benchmark::State &state)
{
    library();
    ClientContext *context = ClientContext::instance();
    context->deviceV = DeviceV::Create(context->serviceCtx);
    DeviceTable table;
    table.load();
    table.poller()->setScope(table.deviceScope()->clone());
    int reachable = 0;
    for (auto _ : state)
        if (!table.poller()->pollOnce(reachable))
            state.SkipWithError("a poll cycle failed");
    libraryCounters(state);
    state.counters["devices"] = static_cast<double>(context->deviceV->size());
}
BENCHMARK(BM_PollCycle)->Name("library/device poll cycle: DeviceSynchronizer::pollOnce (floor: device page floor)")
    ->Unit(benchmark::kMillisecond);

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
    // The page opens and their floors once more on PostgreSQL, after every
    // SQLite benchmark, so that the stores change turns once.
    if (!benchdb::pgServer().empty())
        for (const PageBenchmark &page : pageBenchmarks())
            benchmark::RegisterBenchmark(("library-pg/" + page.name).c_str(), page.run, Store::PostgreSQL)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchlib::releaseLibraries();
    benchmark::Shutdown();
    return 0;
}
