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

#include <chrono>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// The list's load scope, as PlaylistList reads it.
constexpr const char *kPlaylistScope =
    "Playlist[isTemplatePlaylist==false]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
    "WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{"
    "MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
    "ItemSchedule{Event}}}}";

std::unique_ptr<benchlib::LargeLibrary> g_library; // made on first use, released by main

benchlib::LargeLibrary &library()
{
    if (!g_library)
        g_library = std::make_unique<benchlib::LargeLibrary>();
    return *g_library;
}

void libraryCounters(benchmark::State &state)
{
    state.counters["scale"] = benchlib::scale();
    state.counters["library_s"] = library().buildSeconds;
}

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
}

std::shared_ptr<INode> g_read; // the graph of the last read, released before the next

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

void BM_PlaylistPage(benchmark::State &state)
{
    library();
    PlaylistList list;
    for (auto _ : state) {
        list.load();
        // The thumbnails are the background's work, not the load's.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["playlists"] = static_cast<double>(ClientContext::instance()->playlistV->size());
}
BENCHMARK(BM_PlaylistPage)->Name("library/playlist page: PlaylistList::load")->Unit(benchmark::kMillisecond);

/// One row of a raw read: ids and every other column as text.
struct RawRow {
    int64_t id = 0;
    int64_t id1 = 0;
    int64_t id2 = 0;
    std::vector<std::string> values;
};

/// The rows of one view, links by their parent end.
struct RawTable {
    std::vector<std::string> names; // the columns after the ID
    std::vector<RawRow> rows;
    std::unordered_map<int64_t, size_t> byId;
    std::unordered_multimap<int64_t, size_t> byParent;
};

/// The rows of the schema's named view of a type (with `where`, a
/// condition on the view's columns, only those). The type's own table
/// drives the read: a plain SELECT from the view makes SQLite scan the table
/// of all objects, which a fair floor does not do.
RawTable readTable(sqlite3 *db, const std::string &view, bool link, const std::string &where = std::string(),
                   const std::string &tail = std::string())
{
    RawTable table;
    sqlite3_stmt *stmt = nullptr;
    benchlib::check(sqlite3_prepare_v2(db, "SELECT TYPEEX_ID FROM tb_typeex WHERE NAME = ?1", -1, &stmt, nullptr) ==
                        SQLITE_OK,
                    sqlite3_errmsg(db));
    sqlite3_bind_text(stmt, 1, view.c_str(), -1, SQLITE_TRANSIENT);
    benchlib::check(sqlite3_step(stmt) == SQLITE_ROW, "no type " + view);
    const int64_t type = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    const std::string sql = "SELECT V.* FROM TB_OBJECT" + std::to_string(type) + " T CROSS JOIN " + view +
                            " V ON V.ID = T.ID" + (where.empty() ? "" : " WHERE " + where) + tail;
    benchlib::check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    const int columns = sqlite3_column_count(stmt);
    for (int i = 1; i < columns; ++i)
        table.names.emplace_back(sqlite3_column_name(stmt, i));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        RawRow row;
        row.id = sqlite3_column_int64(stmt, 0);
        const int from = 1;
        if (link) {
            row.id1 = sqlite3_column_int64(stmt, 4);
            row.id2 = sqlite3_column_int64(stmt, 5);
        }
        row.values.reserve(static_cast<size_t>(columns - from));
        for (int i = from; i < columns; ++i) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            row.values.emplace_back(text ? text : "");
        }
        table.byId.emplace(row.id, table.rows.size());
        if (link)
            table.byParent.emplace(row.id1, table.rows.size());
        table.rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return table;
}

/// The far ends of `links`, comma-separated (0 for none), for an IN list.
std::string endIds(const RawTable &links)
{
    std::string ids = "0";
    for (const RawRow &row : links.rows)
        ids += "," + std::to_string(row.id2);
    return ids;
}

/// A read-only connection to the library's database.
sqlite3 *openReadOnly()
{
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    benchlib::check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
                        SQLITE_OK,
                    "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

/// The place of column `name` in the values of `table`'s rows.
size_t columnOf(const RawTable &table, const char *name)
{
    const auto column = static_cast<size_t>(std::find(table.names.begin(), table.names.end(), name) -
                                            table.names.begin());
    benchlib::check(column < table.names.size(), std::string("no column ") + name);
    return column;
}

void BM_PlaylistPageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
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
            tables.emplace(view, readTable(db, view, link));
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["playlists"] = shown;
}
BENCHMARK(BM_PlaylistPageFloor)->Name("library/playlist page floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

void BM_MediaPage(benchmark::State &state)
{
    library();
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
    libraryCounters(state);
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_MediaPage)->Name("library/media page: MediaTree::load")->Unit(benchmark::kMillisecond);

void BM_MediaPageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    int shown = 0;
    for (auto _ : state) {
        const RawTable folders = readTable(db, "Folder", false);
        const RawTable children = readTable(db, "parentFolder_childFolder", true);
        const RawTable contents = readTable(db, "Folder_Media", true);
        const RawTable media = readTable(db, "Media", false);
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["folders"] = shown;
}
BENCHMARK(BM_MediaPageFloor)->Name("library/media page floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

void BM_DevicePage(benchmark::State &state)
{
    library();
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
    libraryCounters(state);
    state.counters["devices"] = static_cast<double>(shown);
}
BENCHMARK(BM_DevicePage)->Name("library/device page: DeviceTable::load")->Unit(benchmark::kMillisecond);

void BM_DevicePageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    int shown = 0;
    for (auto _ : state) {
        const RawTable devices = readTable(db, "Device", false);
        const RawTable toPlatform = readTable(db, "Device_Platform", true);
        const RawTable platforms = readTable(db, "Platform", false);
        const RawTable toPlaylist = readTable(db, "Device_Playlist", true);
        const RawTable playlists = readTable(db, "Playlist", false, "V.ID IN (SELECT ID2 FROM Device_Playlist)");
        const RawTable toStatus = readTable(db, "Device_Status", true);
        const RawTable statuses = readTable(db, "KeyTable", false);
        const RawTable toApk = readTable(db, "Device_Apk", true);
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["devices"] = shown;
}
BENCHMARK(BM_DevicePageFloor)->Name("library/device page floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

/// Waits for the thumbnails the last open started and delivers what they
/// posted to the GUI thread: the background's work, not the open's.
void settleBackground()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_TemplatePage(benchmark::State &state)
{
    library();
    ClientContext *context = ClientContext::instance();
    size_t shown = 0;
    for (auto _ : state) {
        // The page's first open in a session: the collection empty, no view.
        state.PauseTiming();
        context->templateNodeView.reset();
        context->templateV = TemplateV::Create(context->serviceCtx);
        state.ResumeTiming();
        auto list = std::make_unique<TemplateList>();
        list->load();
        state.PauseTiming();
        settleBackground();
        shown = context->templateV->size();
        list.reset();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["templates"] = static_cast<double>(shown);
}
BENCHMARK(BM_TemplatePage)->Name("library/template page: TemplateList::load")->Unit(benchmark::kMillisecond);

void BM_TemplatePageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    int shown = 0;
    for (auto _ : state) {
        const RawTable templates = readTable(db, "Template", false);
        const RawTable toPlaylist = readTable(db, "Template_Playlist", true);
        const RawTable playlists = readTable(db, "Playlist", false, "V.ID IN (" + endIds(toPlaylist) + ")");
        const RawTable roots = readTable(db, "Playlist_PlaylistItem", true, "V.ID1 IN (" + endIds(toPlaylist) + ")");
        const RawTable items = readTable(db, "PlaylistItem", false, "V.ID IN (" + endIds(roots) + ")");
        const RawTable children = readTable(db, "ParentNestedItem_ChildItem", true, "V.ID1 IN (" + endIds(roots) + ")");
        const RawTable nested = readTable(db, "PlaylistItem", false, "V.ID IN (" + endIds(children) + ")");
        const RawTable begins = readTable(db, "BeginSync_BeginSyncRef", true);
        const RawTable ends = readTable(db, "EndSync_EndSyncRef", true);
        benchmark::DoNotOptimize(items.rows.size() + begins.rows.size() + ends.rows.size() + children.rows.size() +
                                 nested.rows.size() + playlists.rows.size());
        const size_t name = columnOf(templates, "Name");
        QStandardItemModel model;
        for (const RawRow &row : templates.rows)
            model.appendRow(new QStandardItem(QString::fromStdString(row.values[name])));
        shown = model.rowCount();
        benchmark::DoNotOptimize(shown);
    }
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["templates"] = shown;
}
BENCHMARK(BM_TemplatePageFloor)->Name("library/template page floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

void BM_PlatformPage(benchmark::State &state)
{
    library();
    ClientContext *context = ClientContext::instance();
    size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        context->platformV = PlatformV::Create(context->serviceCtx);
        state.ResumeTiming();
        auto page = std::make_unique<PlatformCentral>();
        page->load();
        state.PauseTiming();
        shown = context->platformV->size();
        page.reset();
        context->platformNodeView.reset();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["platforms"] = static_cast<double>(shown);
}
BENCHMARK(BM_PlatformPage)->Name("library/platform page: PlatformCentral::load")->Unit(benchmark::kMillisecond);

void BM_PlatformPageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    int shown = 0;
    for (auto _ : state) {
        // The linked rows by the ids of the links already read, as IN lists.
        const RawTable platforms = readTable(db, "Platform", false);
        const RawTable assocs = readTable(db, "Platform_Playlist", true);
        const RawTable playlists = readTable(db, "Playlist", false, "V.ID IN (" + endIds(assocs) + ")");
        const RawTable toSchedule = readTable(db, "Platform_Playlist_Schedule", true);
        const RawTable schedules = readTable(db, "Schedule", false, "V.ID IN (" + endIds(toSchedule) + ")");
        const RawTable toEvent = readTable(db, "Schedule_Event", true, "V.ID1 IN (" + endIds(toSchedule) + ")");
        const RawTable events = readTable(db, "Event", false, "V.ID IN (" + endIds(toEvent) + ")");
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["platforms"] = shown;
}
BENCHMARK(BM_PlatformPageFloor)->Name("library/platform page floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

void BM_ProtocolPage(benchmark::State &state)
{
    library();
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
    libraryCounters(state);
    state.counters["entries"] = static_cast<double>(shown);
}
BENCHMARK(BM_ProtocolPage)->Name("library/protocol page: LogTable::setup + LogCentral::load")
    ->Unit(benchmark::kMillisecond);

void BM_ProtocolPageFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    int shown = 0;
    for (auto _ : state) {
        const RawTable entries =
            readTable(db, "Log", false, std::string(), " ORDER BY V.validFrom DESC LIMIT " +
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["entries"] = shown;
}
BENCHMARK(BM_ProtocolPageFloor)->Name("library/protocol page floor: raw SELECT + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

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

void BM_FolderList(benchmark::State &state)
{
    library();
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
    libraryCounters(state);
    state.counters["media"] = shown;
}
BENCHMARK(BM_FolderList)->Name("library/media list of one folder: MediaCentral::setMediaTreeItem")
    ->Unit(benchmark::kMillisecond);

void BM_FolderListFloor(benchmark::State &state)
{
    library();
    sqlite3 *db = openReadOnly();
    // The first child folder of the root, as the tree lists it.
    sqlite3_stmt *stmt = nullptr;
    benchlib::check(sqlite3_prepare_v2(db,
                                       "SELECT C.ID2 FROM parentFolder_childFolder C JOIN Folder F ON F.ID = C.ID1 "
                                       "WHERE F.name = 'root' ORDER BY C.ID LIMIT 1",
                                       -1, &stmt, nullptr) == SQLITE_OK,
                    sqlite3_errmsg(db));
    benchlib::check(sqlite3_step(stmt) == SQLITE_ROW, "no child folder");
    const std::string folder = std::to_string(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    int shown = 0;
    for (auto _ : state) {
        const RawTable contents = readTable(db, "Folder_Media", true, "V.ID1 = " + folder);
        const RawTable media = readTable(db, "Media", false,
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
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["media"] = shown;
}
BENCHMARK(BM_FolderListFloor)->Name("library/media list floor: raw SELECTs + QStandardItemModel")
    ->Unit(benchmark::kMillisecond);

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
        // A list of permission scope items of its own, with malloc's header.
        if (const size_t room = n.permScopeItems().capacity())
            permListBytes += static_cast<double>(room * sizeof(IScopeItem *) + 8);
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
    benchmark::RunSpecifiedBenchmarks();
    g_read.reset();
    g_library.reset();
    benchmark::Shutdown();
    return 0;
}
