// The large library the client benchmarks open their pages on, stored once
// per process through the server's own save calls, on one of two stores:
//   SQLite      a copy of the client tests' seeded service
//   PostgreSQL  the service on a fresh database of the server VK_TEST_PG
//               names (scripts/dbservers prints it), seeded as vkbseed seeds
// Its contents:
//   media      5 000 in 50 folders below the root folder: 4 500 pictures
//              with a thumbnail, 500 clips
//   templates  200, each with a template playlist of two picture items
//   playlists  1 000, each a sequence of ten items (pictures and clips,
//              every tenth a clip) linked to the media, the sequence with a
//              schedule of one event
//   platforms  20, each linked to 50 playlists
//   devices    500 with a platform, a playlist and a status (five status
//              entries)
//   log        100 000 entries
// VK_BENCH_LIBRARY_SCALE (a number above 0, default 1) scales every count
// (at least one of each; the items per playlist stay ten), for a quicker
// run on a busy machine; the benchmarks report the scale they ran at.
// Beside it, the raw reads the benchmarks' floors are made of: SELECTs of
// the schema's named views, rows into structs, links by parent.
//
// The in-process server binds one configuration per process until
// IApplication::cleanup, and the client has one context: the two stores take
// turns (library() signs the other out and releases the bindings).
#pragma once

#include "benchdb.h"

#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "signagemodel.h"
#include "signageseed.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <QImage>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace benchlib {

/// The counts of the library at scale 1.
struct Counts {
    int folders = 50;
    int pictures = 4500;
    int clips = 500;
    int templates = 200;
    int playlists = 1000;
    int itemsPerPlaylist = 10;
    int platforms = 20;
    int playlistsPerPlatform = 50;
    int devices = 500;
    int statuses = 5;
    int logEntries = 100000;
};

/// The scale of VK_BENCH_LIBRARY_SCALE, 1 without it.
inline double scale()
{
    const char *text = std::getenv("VK_BENCH_LIBRARY_SCALE");
    const double value = text ? std::atof(text) : 1.0;
    return value > 0 ? value : 1.0;
}

inline Counts scaledCounts(double factor)
{
    auto scaled = [factor](int n) { return std::max(1, static_cast<int>(n * factor + 0.5)); };
    Counts c;
    c.folders = scaled(c.folders);
    c.pictures = scaled(c.pictures);
    c.clips = scaled(c.clips);
    c.templates = scaled(c.templates);
    c.playlists = scaled(c.playlists);
    c.platforms = scaled(c.platforms);
    c.playlistsPerPlatform = std::min(c.playlists, c.playlistsPerPlatform);
    c.devices = scaled(c.devices);
    c.logEntries = scaled(c.logEntries);
    return c;
}

inline void check(bool ok, const std::string &what)
{
    if (!ok) {
        std::fprintf(stderr, "large library: %s\n", what.c_str());
        std::exit(1);
    }
}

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

/// Appends one row of a named view read raw to `table`: `number(i)` and
/// `text(i)` give column i of `columns` (text null for NULL); the ID is
/// column 0, a link's ends ID1 and ID2 columns 4 and 5.
template <typename Number, typename Text>
void addRow(RawTable &table, bool link, int columns, const Number &number, const Text &text)
{
    RawRow row;
    row.id = number(0);
    if (link) {
        row.id1 = number(4);
        row.id2 = number(5);
    }
    row.values.reserve(static_cast<size_t>(columns - 1));
    for (int i = 1; i < columns; ++i) {
        const char *value = text(i);
        row.values.emplace_back(value ? value : "");
    }
    table.byId.emplace(row.id, table.rows.size());
    if (link)
        table.byParent.emplace(row.id1, table.rows.size());
    table.rows.push_back(std::move(row));
}

/// The rows of `sql`, a SELECT of a named view's columns (ID first; for a
/// link view, `link`, ID1 and ID2 in the fifth and sixth column), every
/// row into a struct with its columns as text.
inline RawTable readRows(sqlite3 *db, const std::string &sql, bool link)
{
    RawTable table;
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, sql + ": " + sqlite3_errmsg(db));
    const int columns = sqlite3_column_count(stmt);
    for (int i = 1; i < columns; ++i)
        table.names.emplace_back(sqlite3_column_name(stmt, i));
    while (sqlite3_step(stmt) == SQLITE_ROW)
        addRow(
            table, link, columns, [stmt](int i) { return static_cast<int64_t>(sqlite3_column_int64(stmt, i)); },
            [stmt](int i) { return reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)); });
    sqlite3_finalize(stmt);
    return table;
}

/// The far ends of `links`, comma-separated (0 for none), for an IN list.
inline std::string endIds(const RawTable &links)
{
    std::string ids = "0";
    for (const RawRow &row : links.rows)
        ids += "," + std::to_string(row.id2);
    return ids;
}

/// A read-only connection to the library's database.
inline sqlite3 *openReadOnly()
{
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

/// Runs `sql` on `db`, which must succeed.
inline void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    check(rc == SQLITE_OK, sql + ": " + text);
}

/// The place of column `name` in the values of `table`'s rows, its case
/// aside (PostgreSQL folds the views' column names to lower case).
inline size_t columnOf(const RawTable &table, const char *name)
{
    const auto column = static_cast<size_t>(
        std::find_if(table.names.begin(), table.names.end(),
                     [name](const std::string &column) { return strcasecmp(column.c_str(), name) == 0; }) -
        table.names.begin());
    check(column < table.names.size(), std::string("no column ") + name);
    return column;
}

/// The database a library is stored in.
enum class Store { SQLite, PostgreSQL };

/// The service "VelkarisTQ" on a fresh database of the PostgreSQL server in
/// VK_TEST_PG, in a temporary directory of its own (configuration and data
/// root), seeded as vkbseed seeds with the rig's password for "admin". Made
/// while the in-process server is unbound (seeding binds it); the database
/// and the directory are removed with the object, which must outlive the
/// bindings (IApplication::cleanup first).
class PgService {
public:
    PgService()
    {
        const std::string server = benchdb::pgServer();
        check(!server.empty(), "VK_TEST_PG names no PostgreSQL server");
        database = "vkbench_library_" + std::to_string(getpid());
        onServer("CREATE DATABASE " + database);
        connectString = server + " dbname=" + database;
        std::string pattern = (std::filesystem::temp_directory_path() / "vkbench-pg.XXXXXX").string();
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
        dir = pattern + "/";
        config = dir + "vkb.ini";
        std::ofstream(config) << "USE_SSL = no\nDATAROOT = " << dir << "data\n\n[" << signageseed::kServiceName
                              << "]\nDBTYPE = postgresql\nDBSTRING = " << connectString << "\n";
        try {
            signageseed::seed(config, rig::kPassword);
        } catch (const IException &e) {
            check(false, "seeding " + config + ": " + e.formatAll());
        }
        // vkbseed seeds in a process of its own: the client's server starts
        // afresh on the seeded database.
        IApplication::cleanup();
    }
    ~PgService()
    {
        onServer("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    PgService(const PgService &) = delete;
    PgService &operator=(const PgService &) = delete;

    /// Gathers the statistics of every table and marks the pages all
    /// visible, as the server's autovacuum does within a minute or so of
    /// the bulk of rows the library stores: the reads are then planned as
    /// on a library in use, not by whichever of the two a run happens to
    /// meet (PostgreSQL plans a fresh table with few statistics quite
    /// differently and autovacuum's pass would land in the middle of the
    /// timed repetitions).
    void settle() const { run(connectString, "VACUUM (ANALYZE)"); }

    std::string database;      // the database's name
    std::string connectString; // the libpq connection string of the database
    std::string dir;           // the temporary directory, ending in '/'
    std::string config;        // the service's configuration file

private:
    /// Runs `sql` (a command) on the server's own database.
    static void onServer(const std::string &sql) { run(benchdb::pgServer(), sql); }

    /// Runs `sql` (a command) on the database `connect` names.
    static void run(const std::string &connect, const std::string &sql)
    {
        PGconn *conn = PQconnectdb(connect.c_str());
        std::string error;
        if (PQstatus(conn) != CONNECTION_OK) {
            error = "connecting to " + connect + ": " + PQerrorMessage(conn);
        } else {
            PGresult *res = PQexec(conn, sql.c_str());
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                error = sql + ": " + PQerrorMessage(conn);
            PQclear(res);
        }
        PQfinish(conn);
        check(error.empty(), error);
    }
};

/// The library stored on one store, with the administrator signed in as
/// the client's context while the library is the one in use. Owner thread
/// only; at most one library of a process is signed in at a time.
class LargeLibrary {
public:
    /// Stores the library on `store`; the in-process server must be unbound
    /// or bound to this store's configuration.
    explicit LargeLibrary(Store store) : store(store), counts(scaledCounts(scale()))
    {
        const auto start = std::chrono::steady_clock::now();
        if (store == Store::PostgreSQL)
            service = std::make_unique<PgService>();
        enter();
        const std::string dir =
            (store == Store::PostgreSQL ? service->dir + "data/" : rig::dataRoot()) + "bench-library/";
        std::filesystem::create_directories(dir);
        picturePath = writePicture(dir + "picture.png", 64, 36);
        thumbnailPath = writePicture(dir + "thumbnail.png", 16, 9);
        clipPath = dir + "clip.mp4";
        {
            QImage stand(8, 8, QImage::Format_RGB32); // the clip's bytes are never played
            stand.fill(Qt::black);
            check(stand.save(QString::fromStdString(clipPath), "PNG"), "writing " + clipPath);
        }
        storeMedia();
        storeTemplates();
        storePlaylists();
        storePlatformsAndDevices();
        storeLog();
        if (service)
            service->settle();
        pictures.clear();
        clips.clear();
        playlists.clear();
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ~LargeLibrary()
    {
        leave();
        service.reset();
    }
    LargeLibrary(const LargeLibrary &) = delete;
    LargeLibrary &operator=(const LargeLibrary &) = delete;

    ClientContext &context() const { return signIn->context(); }

    /// Signs the administrator in as the client's context (binding the
    /// server on this store's configuration), unless signed in already.
    void enter()
    {
        if (signIn)
            return;
        signIn = std::make_unique<rig::ClientSignIn>(store == Store::PostgreSQL
                                                         ? rig::signInTo(service->config, "admin", rig::kPassword)
                                                         : rig::signIn("admin"));
    }
    /// Signs out and releases the server bindings, so that the other store
    /// may bind; nothing of this store's service may be held any more.
    void leave()
    {
        if (!signIn)
            return;
        signIn.reset();
        IApplication::cleanup();
    }
    /// Signs out, leaving the server bound: for a program whose other
    /// handles end the framework themselves after it.
    void signOut() { signIn.reset(); }

    /// Where the floors read the rows raw: the SQLite file or the libpq
    /// connection string of the database.
    std::string database() const
    {
        return store == Store::PostgreSQL ? service->connectString : rig::dataRoot() + "VelkarisTQ/signage.db";
    }

    const Store store;
    Counts counts;
    double buildSeconds = 0;
    std::unique_ptr<PgService> service; // PostgreSQL only
    std::unique_ptr<rig::ClientSignIn> signIn;
    std::string picturePath;
    std::string thumbnailPath;
    std::string clipPath;

private:
    static std::string writePicture(const std::string &path, int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        check(picture.save(QString::fromStdString(path), "PNG"), "writing " + path);
        return path;
    }

    static std::shared_ptr<IFileInfo> file(const std::string &path)
    {
        auto info = IFileInfo::Create();
        info->setFilePath(path, /*setName=*/true);
        return info;
    }

    void save(const std::shared_ptr<INode> &node)
    {
        ClientContext &c = context();
        IServerTask().saveNodeAndCommit(c.session, node);
    }

    // The folders below the root, one save per folder; the media ids are
    // kept for the playlists.
    void storeMedia()
    {
        ClientContext &c = context();
        const int total = counts.pictures + counts.clips;
        int made = 0;
        for (int f = 0; f < counts.folders; ++f) {
            auto root = Folder::CreateRef(c.serviceCtx);
            IServerTask().readNode(c.session, root, IScope::Create(c.serviceCtx, "Folder[name==\"root\"]"));
            check(!root->isNull(), "the root folder is missing");
            auto folder = Folder::Create(c.serviceCtx);
            folder->setName("folder " + std::to_string(f));
            root->getChildFolderAssocV()->Attach(folder);
            const int upTo = total * (f + 1) / counts.folders;
            for (; made < upTo; ++made) {
                // Every tenth medium is a clip while clips are left.
                const bool clip = made % 10 == 9 && static_cast<int>(clips.size()) < counts.clips;
                std::shared_ptr<Media> medium;
                if (clip) {
                    auto video = Video::Create(c.serviceCtx);
                    video->setMediaFile(file(clipPath));
                    video->setDuration(10000);
                    clips.push_back(video);
                    medium = video;
                } else {
                    auto image = Image::Create(c.serviceCtx);
                    image->setMediaFile(file(picturePath));
                    pictures.push_back(image);
                    medium = image;
                }
                medium->setIcon(file(thumbnailPath));
                medium->setWidth(64);
                medium->setHeight(36);
                folder->getMediaAssocV()->Attach(medium);
            }
            save(root);
        }
    }

    std::shared_ptr<Media> picture(int n) const { return pictures[static_cast<size_t>(n) % pictures.size()]; }
    std::shared_ptr<Media> clip(int n) const
    {
        return clips.empty() ? picture(n) : clips[static_cast<size_t>(n) % clips.size()];
    }

    // A playlist of one sequence with `items` media items (every tenth a
    // clip), the media from `first` on.
    std::shared_ptr<Playlist> makePlaylist(const std::string &name, int items, int first, bool isTemplate,
                                           const std::shared_ptr<Schedule> &schedule = nullptr)
    {
        ClientContext &c = context();
        auto playlist = Playlist::Create(c.serviceCtx);
        playlist->setName(name);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->setIsTemplatePlaylist(isTemplate);
        playlist->setIcon(file(thumbnailPath));
        auto root = SequenceItem::Create(c.serviceCtx);
        auto links = root->getChildItemAssocV();
        for (int i = 0; i < items; ++i) {
            std::shared_ptr<MediaItem> item;
            if (i % 10 == 9) {
                item = VideoItem::Create(c.serviceCtx);
                item->getMediaAssoc()->Attach(clip(first + i), nullptr);
            } else {
                item = ImageItem::Create(c.serviceCtx);
                item->getMediaAssoc()->Attach(picture(first + i), nullptr);
            }
            links->Attach(item);
            links->at(links->size() - 1)->setPosition(static_cast<short>(i));
        }
        if (schedule)
            root->getScheduleAssoc()->Attach(schedule, nullptr);
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        playlist->setGroupOwnerIdRecursive(c.ownerGroupId(), nullptr);
        return playlist;
    }

    void storeTemplates()
    {
        ClientContext &c = context();
        auto templates = TemplateV::Create(c.serviceCtx);
        for (int t = 0; t < counts.templates; ++t) {
            auto made = Template::Create(c.serviceCtx);
            made->setName("template " + std::to_string(t));
            made->setIcon(file(thumbnailPath));
            made->getPlaylistAssoc()->Attach(makePlaylist("template playlist " + std::to_string(t), 2, t, true),
                                             nullptr);
            templates->Add(made);
            if (templates->size() == 100 || t + 1 == counts.templates) {
                save(templates);
                templates = TemplateV::Create(c.serviceCtx);
            }
        }
    }

    void storePlaylists()
    {
        ClientContext &c = context();
        auto batch = PlaylistV::Create(c.serviceCtx);
        for (int p = 0; p < counts.playlists; ++p) {
            auto schedule = Schedule::Create(c.serviceCtx);
            auto event = Event::Create(c.serviceCtx);
            event->setStartDate(IDate(2026, 1, 1));
            event->setEndDate(IDate(2026, 12, 31));
            event->setStartTime(ITime(8, 0, 0, 0));
            event->setEndTime(ITime(18, 0, 0, 0));
            event->setRepeatType(1);
            event->setRepeatFrequency(1);
            schedule->getEventAssocV()->Attach(event);
            auto playlist = makePlaylist("playlist " + std::to_string(p), counts.itemsPerPlaylist,
                                         p * counts.itemsPerPlaylist, false, schedule);
            batch->Add(playlist);
            if (batch->size() == 100 || p + 1 == counts.playlists) {
                save(batch);
                for (size_t i = 0; i < batch->size(); ++i)
                    playlists.push_back(batch->at(i));
                batch = PlaylistV::Create(c.serviceCtx);
            }
        }
    }

    void storePlatformsAndDevices()
    {
        ClientContext &c = context();
        auto platforms = PlatformV::Create(c.serviceCtx);
        for (int p = 0; p < counts.platforms; ++p) {
            auto platform = Platform::Create(c.serviceCtx);
            platform->setName("platform " + std::to_string(p));
            for (int l = 0; l < counts.playlistsPerPlatform; ++l)
                platform->getPlaylistAssocV()->Attach(
                    playlists[static_cast<size_t>(p * counts.playlistsPerPlatform + l) % playlists.size()]);
            platforms->Add(platform);
        }
        save(platforms);
        auto statuses = KeyTableV::Create(c.serviceCtx);
        for (int s = 0; s < counts.statuses; ++s) {
            auto status = KeyTable::Create(c.serviceCtx);
            status->setKey(100 + s);
            status->setText("status " + std::to_string(s));
            statuses->Add(status);
        }
        save(statuses);
        auto devices = DeviceV::Create(c.serviceCtx);
        for (int d = 0; d < counts.devices; ++d) {
            auto device = Device::Create(c.serviceCtx);
            device->setName("device " + std::to_string(d));
            device->setKey("key-" + std::to_string(d));
            device->setDownloadProgress(100);
            device->setPlaylistTS(IDateTime(IDate(2026, 6, 1), ITime(12, 0, 0, 0)));
            device->setPublishedOnDeviceTS(IDateTime(IDate(2026, 6, 1), ITime(12, 5, 0, 0)));
            device->getPlatformAssoc()->Attach(platforms->at(static_cast<size_t>(d) % platforms->size()), nullptr);
            device->getPlaylistAssoc()->Attach(playlists[static_cast<size_t>(d) % playlists.size()], nullptr);
            device->getStatusAssoc()->Attach(statuses->at(static_cast<size_t>(d) % statuses->size()), nullptr);
            device->getStatusAssoc()->setText("running");
            devices->Add(device);
            if (devices->size() == 100 || d + 1 == counts.devices) {
                save(devices);
                devices = DeviceV::Create(c.serviceCtx);
            }
        }
    }

    void storeLog()
    {
        ClientContext &c = context();
        auto entries = LogV::Create(c.serviceCtx);
        for (int e = 0; e < counts.logEntries; ++e) {
            auto entry = Log::Create(c.serviceCtx);
            const int device = e % counts.devices;
            entry->setDeviceName("device " + std::to_string(device));
            entry->setDeviceKey("key-" + std::to_string(device));
            entry->setStatus("status " + std::to_string(e % counts.statuses));
            entry->setPlaylist("playlist " + std::to_string(e % counts.playlists));
            entry->setDetails("entry " + std::to_string(e));
            entries->Add(entry);
            if (entries->size() == 5000 || e + 1 == counts.logEntries) {
                save(entries);
                entries = LogV::Create(c.serviceCtx);
            }
        }
    }

    // The stored graphs the later steps link to, released once stored.
    std::vector<std::shared_ptr<Media>> pictures;
    std::vector<std::shared_ptr<Media>> clips;
    std::vector<std::shared_ptr<Playlist>> playlists;
};

/// The libraries of the process, one per store, made on first use.
inline std::unique_ptr<LargeLibrary> &librarySlot(Store store)
{
    static std::unique_ptr<LargeLibrary> libraries[2];
    return libraries[store == Store::PostgreSQL ? 1 : 0];
}

/// The library on `store`, signed in as the client's context: the other
/// store's library is signed out first and the server bindings released.
/// Nothing of the other store's service (nodes, pages) may be held.
inline LargeLibrary &library(Store store)
{
    const Store other = store == Store::PostgreSQL ? Store::SQLite : Store::PostgreSQL;
    if (const auto &left = librarySlot(other))
        left->leave();
    std::unique_ptr<LargeLibrary> &slot = librarySlot(store);
    if (!slot)
        slot = std::make_unique<LargeLibrary>(store);
    slot->enter();
    return *slot;
}

/// Releases both libraries (signed out, bindings released, the PostgreSQL
/// database dropped); call before the QApplication goes.
inline void releaseLibraries()
{
    librarySlot(Store::SQLite).reset();
    librarySlot(Store::PostgreSQL).reset();
}

} // namespace benchlib
