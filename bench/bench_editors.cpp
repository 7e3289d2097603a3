// The editors a person waits for on the large library (largelibrary.h),
// each against a floor measured in the same run.
//
// - Opening the playlist editor on a playlist of 50 image items linked to
//   the library's pictures, the way the playlist page opens it
//   (PlaylistList::openSelected: the playlist read afresh, locked, its
//   thumbnail and media files fetched, the page's copy brought up to date,
//   the editor built and run modally in the programs' style, UIStyle; the
//   time ends once its first paint is done). Once with every media file
//   fetched (the page's copy has none at hand), once reopened (the files at
//   hand, as after an earlier open). Against the raw SELECTs of the same
//   rows (one statement per table of the open's scope, rows into structs,
//   links into hash maps) plus QImage load and scale of the same pictures
//   (scaled only when larger than the screen, as the editor does); for the
//   first open the floor also copies the same files. Goal: within 3 times. Beside it
//   the pictures alone (QImage load and scale of the 50 files).
// - The editor's Save (PlaylistDialog::quick_save) right after an open,
//   against the same row changes made raw in one transaction (the change
//   stamps of the 50 scaled copies, which the save rebuilds) and the same
//   50 files stored durably (copied, flushed to the disk, renamed into
//   place, as the server stores a file).
// - The schema tree of vkbadmin's admin mode (UIPackageTree of the signage
//   schema with every element kind) against a plain QTreeWidget made with
//   the same items, texts and icons, sorted once.
// - The user-mode table of vkbadmin: the collection of a data view of
//   10 000 log entries chosen in the object tree, shown in the table and the
//   list (UIUserMode's setRightWidget), against a plain QStandardItemModel of
//   the same texts shown in a QTableView and a QListView.
// The counters name the library's scale (VK_BENCH_LIBRARY_SCALE) and how
// long it took to store.
#include "benchqt.h"
#include "largelibrary.h"
#include "treeshape.h"

#include "editors/playlistdialog.h"
#include "playlists/playlistactionhandler.h"
#include "playlists/playlistlist.h"
#include "signageseed.h"
#include "support/faultsvr/faultsvr.h"

#include "pallwick/admin/uimainwindow.h"
#include "pallwick/admin/uisignin.h"
#include "pallwick/admin/uiuserchooser.h"
#include "pallwick/admin/uiusermode.h"
#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uistyle.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/uimain.h"

#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchlib::check;
using benchlib::endIds;
using benchlib::RawTable;
using benchlib::readRows;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 50;       // image items of the edited playlist
constexpr int kUserRows = 10000; // log entries of the user-mode data view
constexpr int kScreenW = 1920, kScreenH = 1080;

std::unique_ptr<benchlib::LargeLibrary> g_library; // made on first use, released by main

benchlib::LargeLibrary &library()
{
    if (!g_library)
        g_library = std::make_unique<benchlib::LargeLibrary>(benchlib::Store::SQLite);
    return *g_library;
}

void libraryCounters(benchmark::State &state)
{
    state.counters["scale"] = benchlib::scale();
    state.counters["library_s"] = library().buildSeconds;
}

/// Waits for the background transfers and delivers what they posted.
void settleBackground()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Shows each box of the kit on stderr and answers it with OK: no box may
/// wait for a person here, and a failure must not pass unseen.
class PrintedPrompts : public UIPromptHandler {
public:
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        std::fprintf(stderr, "box %s: %s\n", qPrintable(title), qPrintable(text));
        ++count;
        return true;
    }
    int count = 0;
};

PrintedPrompts g_prompts;

// ------------------------------------------------------------ playlist editor

/// A playlist of 50 image items (1920 x 1080 regions, fill mode "Fit"),
/// each linked to one of the library's pictures, stored through the
/// server's save call; the playlist page loaded with it.
class EditorPlaylist {
public:
    EditorPlaylist()
    {
        ClientContext &c = library().context();
        auto images = ImageV::Create(c.serviceCtx);
        IServerTask().readNode(c.session, images, IScope::Create(c.serviceCtx, "Image"));
        check(images->size() > 0, "the library has no pictures");
        auto root = SequenceItem::Create(c.serviceCtx);
        root->setWidth(kScreenW);
        root->setHeight(kScreenH);
        root->setDurationMode(2);
        auto links = root->getChildItemAssocV();
        for (int i = 0; i < kItems; ++i) {
            auto item = ImageItem::Create(c.serviceCtx);
            item->setWidth(kScreenW);
            item->setHeight(kScreenH);
            item->setFillMode(1);
            item->setBegin(ITime(0, 0));
            item->setDuration(ITime(0, 0, 10));
            item->getMediaAssoc()->Attach(images->at(static_cast<size_t>(i) % images->size()), nullptr);
            links->Attach(item);
            links->at(links->size() - 1)->setPosition(static_cast<short>(i));
        }
        auto playlist = Playlist::Create(c.serviceCtx);
        playlist->setName("editor playlist");
        playlist->setIsTemplatePlaylist(false);
        playlist->setWidth(kScreenW);
        playlist->setHeight(kScreenH);
        playlist->setFormat("Landscape");
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        playlist->setGroupOwnerIdRecursive(c.ownerGroupId(), nullptr);
        IServerTask().saveNodeAndCommit(c.session, playlist);
        id = playlist->id();

        list.load();
        settleBackground();
        const std::shared_ptr<INodeView> &all = c.playlistNodeView;
        for (size_t i = 0; all && i < all->subNodeViewCount() && !row; ++i)
            if (auto shown = Playlist::fromFwNode(all->subNodeView(i)->node()); shown && shown->id() == id)
                row = all->subNodeView(i);
        check(row != nullptr, "the editor's playlist is not on the playlist page");
        // One open for the local paths of its pictures, which the floors use.
        open([this](PlaylistDialog &dialog) {
            for (const auto &file : PlaylistList::collectMediaFiles(dialog.playlist()))
                pictures.push_back(QString::fromStdString(file->filePath()));
        });
        check(pictures.size() == kItems, "the opened playlist has not every picture at hand");
    }

    /// The page's copy of the playlist.
    std::shared_ptr<Playlist> listCopy() const { return Playlist::fromFwNode(row->node()); }

    /// Selects the playlist on the page and opens it as a double click does,
    /// the editor run modally as the page runs it; `shown` runs on the
    /// editor once its first paint is done, and then the editor is closed.
    /// True when the editor opened.
    bool open(const std::function<void(PlaylistDialog &)> &shown)
    {
        list.selectNodeView(row, QItemSelectionModel::ClearAndSelect);
        FirstPaint watch(shown);
        qApp->installEventFilter(&watch);
        list.openSelected();
        qApp->removeEventFilter(&watch);
        return watch.opened;
    }

    /// Watches for the first paint of the editor's window; once that paint
    /// is done (a queued call runs after it), hands the editor to `shown`
    /// and closes it.
    struct FirstPaint : QObject {
        explicit FirstPaint(const std::function<void(PlaylistDialog &)> &shown) : shown(shown) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // isNull() rather than the pointer's conversion: the filter also
            // sees the events sent while the editor is destroyed, when the
            // conversion's cast would name an object no longer of its type.
            if (!dialog.isNull() || event->type() != QEvent::Paint || !watched->isWidgetType())
                return false;
            dialog = qobject_cast<PlaylistDialog *>(static_cast<QWidget *>(watched)->window());
            if (dialog) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        opened = true;
                        shown(*dialog);
                        dialog->done(QDialog::Rejected);
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
        const std::function<void(PlaylistDialog &)> &shown;
        QPointer<PlaylistDialog> dialog;
        bool opened = false;
    };

    /// Opens the playlist and presses the editor's Save at once; the save's
    /// seconds into `seconds`. True when the editor opened and saved without
    /// a box.
    bool openAndSave(double *seconds = nullptr)
    {
        bool saved = false;
        const bool opened = open([&](PlaylistDialog &dialog) {
            const int boxes = g_prompts.count;
            const auto start = Clock::now();
            dialog.quick_save();
            if (seconds)
                *seconds = secondsSince(start);
            saved = g_prompts.count == boxes;
        });
        return opened && saved;
    }

    /// Removes the local files of the page's copy, so that the next open
    /// fetches every media file again.
    void dropLocalFiles() const
    {
        for (const auto &file : PlaylistList::collectMediaFiles(listCopy())) {
            std::error_code error;
            std::filesystem::remove(file->filePath(), error);
        }
    }

    int64_t id = 0;
    PlaylistList list;
    std::shared_ptr<INodeView> row;
    std::vector<QString> pictures; // the local files of the 50 items' pictures
};

std::unique_ptr<EditorPlaylist> g_editor;

EditorPlaylist &editorPlaylist()
{
    if (!g_editor)
        g_editor = std::make_unique<EditorPlaylist>();
    return *g_editor;
}

/// The files of the page's copy that are at hand (a local file exists).
int filesAtHand(const EditorPlaylist &editor)
{
    int count = 0;
    for (const auto &file : PlaylistList::collectMediaFiles(editor.listCopy())) {
        std::error_code error;
        count += !file->filePath().empty() && std::filesystem::is_regular_file(file->filePath(), error);
    }
    return count;
}

void openEditor(benchmark::State &state, bool fetch)
{
    library();
    EditorPlaylist &editor = editorPlaylist();
    int atHand = 0;
    for (auto _ : state) {
        if (fetch)
            editor.dropLocalFiles();
        atHand = filesAtHand(editor);
        const auto start = Clock::now();
        double seconds = 0;
        const bool opened = editor.open([&](PlaylistDialog &) { seconds = secondsSince(start); });
        if (!opened) {
            state.SkipWithError("the editor did not open");
            break;
        }
        state.SetIterationTime(seconds);
    }
    libraryCounters(state);
    state.counters["items"] = kItems;
    state.counters["files_at_hand"] = atHand;
}

void BM_OpenEditorFetching(benchmark::State &state)
{
    openEditor(state, true);
}
BENCHMARK(BM_OpenEditorFetching)->Name("editors/playlist editor open, every file fetched: PlaylistList::openSelected")
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReopenEditor(benchmark::State &state)
{
    openEditor(state, false);
}
BENCHMARK(BM_ReopenEditor)->Name("editors/playlist editor reopen, files at hand: PlaylistList::openSelected")
    ->UseManualTime()->Unit(benchmark::kMillisecond);

/// The ids of `table`'s rows, comma-separated (0 for none), for an IN list.
std::string rowIds(const RawTable &table)
{
    std::string ids = "0";
    for (const auto &row : table.rows)
        ids += "," + std::to_string(row.id);
    return ids;
}

/// Loads a picture as the editor's region does: scaled down to the screen
/// when it is larger.
QImage screenPicture(const QString &path)
{
    QImage picture(path);
    if (picture.width() > kScreenW || picture.height() > kScreenH)
        picture = picture.scaled(kScreenW, kScreenH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void openFloor(benchmark::State &state, bool copyFiles)
{
    library();
    EditorPlaylist &editor = editorPlaylist();
    sqlite3 *db = benchlib::openReadOnly();
    const std::string scratch = rig::dataRoot() + "bench-editors-floor/";
    std::filesystem::create_directories(scratch);
    const std::string id = std::to_string(editor.id);
    auto view = [db](const char *name, bool link, const std::string &where) {
        return readRows(db, std::string("SELECT * FROM ") + name + " WHERE " + where, link);
    };
    size_t rows = 0;
    for (auto _ : state) {
        // One statement per table of the open's scope, each by the ids the
        // statements before it found.
        const RawTable playlist = view("Playlist", false, "ID = " + id);
        const RawTable roots = view("Playlist_PlaylistItem", true, "ID1 = " + id);
        const RawTable children = view("ParentNestedItem_ChildItem", true, "ID1 IN (" + endIds(roots) + ")");
        const std::string items = endIds(roots) + "," + endIds(children);
        const RawTable itemRows = view("PlaylistItem", false, "ID IN (" + items + ")");
        const RawTable media = view("MediaItem_Media", true, "ID1 IN (" + items + ")");
        const RawTable scaled = view("MediaItemScaled_MediaScaled", true, "ID1 IN (" + items + ")");
        const RawTable addOns = view("WebItem_WebAddOn", true, "ID1 IN (" + items + ")");
        const RawTable begins = view("BeginSync_BeginSyncRef", true, "ID1 IN (" + items + ")");
        const RawTable ends = view("EndSync_EndSyncRef", true, "ID1 IN (" + items + ")");
        const RawTable schedules = view("PlaylistItem_Schedule", true, "ID1 IN (" + items + ")");
        const RawTable itemSchedules =
            view("ParentNestedItem_ChildItem_ItemSchedule", true, "ID1 IN (" + rowIds(children) + ")");
        const std::string scheduleIds = endIds(schedules) + "," + endIds(itemSchedules);
        const RawTable scheduleRows = view("Schedule", false, "ID IN (" + scheduleIds + ")");
        const RawTable events = view("Schedule_Event", true, "ID1 IN (" + scheduleIds + ")");
        const RawTable eventRows = view("Event", false, "ID IN (" + endIds(events) + ")");
        const RawTable addOnRows = view("WebAddOn", false, "ID IN (" + endIds(addOns) + ")");
        const RawTable mediaRows = view("Media", false, "ID IN (" + endIds(media) + "," + endIds(scaled) + ")");
        // The pictures, item by item through the hash maps.
        int shown = 0;
        for (const auto &child : children.rows) {
            const auto link = media.byParent.find(child.id2);
            if (link == media.byParent.end() || !mediaRows.byId.count(media.rows[link->second].id2))
                continue;
            const QString &path = editor.pictures[static_cast<size_t>(shown++) % editor.pictures.size()];
            if (copyFiles) {
                const std::string copy = scratch + std::to_string(shown);
                std::filesystem::copy_file(path.toStdString(), copy,
                                           std::filesystem::copy_options::overwrite_existing);
                benchmark::DoNotOptimize(screenPicture(QString::fromStdString(copy)));
            } else {
                benchmark::DoNotOptimize(screenPicture(path));
            }
        }
        rows = playlist.rows.size() + roots.rows.size() + children.rows.size() + itemRows.rows.size() +
               media.rows.size() + scaled.rows.size() + addOns.rows.size() + begins.rows.size() +
               ends.rows.size() + schedules.rows.size() + itemSchedules.rows.size() + scheduleRows.rows.size() +
               events.rows.size() + eventRows.rows.size() + addOnRows.rows.size() + mediaRows.rows.size();
        check(shown == kItems, "the floor found " + std::to_string(shown) + " pictures");
    }
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_OpenFloorCopying(benchmark::State &state)
{
    openFloor(state, true);
}
BENCHMARK(BM_OpenFloorCopying)->Name("editors/open floor: raw SELECTs + file copies + QImage load and scale")
    ->Unit(benchmark::kMillisecond);

void BM_OpenFloor(benchmark::State &state)
{
    openFloor(state, false);
}
BENCHMARK(BM_OpenFloor)->Name("editors/reopen floor: raw SELECTs + QImage load and scale")
    ->Unit(benchmark::kMillisecond);

void BM_Pictures(benchmark::State &state)
{
    library();
    EditorPlaylist &editor = editorPlaylist();
    for (auto _ : state)
        for (const QString &path : editor.pictures)
            benchmark::DoNotOptimize(screenPicture(path));
    libraryCounters(state);
    state.counters["pictures"] = static_cast<double>(editor.pictures.size());
}
BENCHMARK(BM_Pictures)->Name("editors/pictures alone: QImage load and scale of the 50 files")
    ->Unit(benchmark::kMillisecond);

void BM_SaveEditor(benchmark::State &state)
{
    library();
    EditorPlaylist &editor = editorPlaylist();
    // The first save makes the scaled copies; every later one after an open
    // rebuilds them, which is what is measured.
    editor.openAndSave();
    for (auto _ : state) {
        double seconds = 0;
        if (!editor.openAndSave(&seconds)) {
            state.SkipWithError("the save failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    libraryCounters(state);
    state.counters["items"] = kItems;
}
BENCHMARK(BM_SaveEditor)->Name("editors/playlist editor save after open: PlaylistDialog::quick_save")
    ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

/// Copies `from` to `to` as a store that keeps its files across a crash
/// does: into a file beside it, flushed to the disk, renamed over it.
void storeDurably(const std::string &from, const std::string &to)
{
    const std::string part = to + ".part";
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(part.c_str(), O_WRONLY);
    check(fd >= 0 && ::fsync(fd) == 0, "fsync " + part);
    ::close(fd);
    std::filesystem::rename(part, to);
}

void BM_SaveFloor(benchmark::State &state)
{
    library();
    EditorPlaylist &editor = editorPlaylist();
    check(editor.openAndSave(), "the save before the floor failed");
    const std::string file = rig::dataRoot() + "VelkarisTQ/signage.db";
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "sqlite3_open_v2 " + file);
    sqlite3_busy_timeout(db, 10000);
    // What a save right after an open changes: the change stamp of each
    // scaled copy (the copies are rebuilt, their stored values stay), and
    // the copies' files, stored anew and durably after the commit.
    const std::string id = std::to_string(editor.id);
    const RawTable copies = readRows(db,
                                     "SELECT * FROM MediaItemScaled_MediaScaled WHERE ID1 IN (SELECT ID2 FROM "
                                     "ParentNestedItem_ChildItem WHERE ID1 IN (SELECT ID2 FROM Playlist_PlaylistItem "
                                     "WHERE ID1 = " + id + "))",
                                     true);
    check(copies.rows.size() == kItems, "the playlist has " + std::to_string(copies.rows.size()) + " scaled copies");
    const std::string stored = rig::dataRoot() + "bench-editors-stored/";
    std::filesystem::create_directories(stored);
    sqlite3_stmt *stamp = nullptr;
    check(sqlite3_prepare_v2(db, "UPDATE TB_OBJECT_1 SET UPDATE_TS = strftime('%Y-%m-%d %H:%M:%f', 'now') WHERE ID = ?1",
                             -1, &stamp, nullptr) == SQLITE_OK,
          sqlite3_errmsg(db));
    for (auto _ : state) {
        benchlib::exec(db, "BEGIN IMMEDIATE");
        for (const auto &copy : copies.rows) {
            sqlite3_bind_int64(stamp, 1, copy.id2);
            check(sqlite3_step(stamp) == SQLITE_DONE, sqlite3_errmsg(db));
            sqlite3_reset(stamp);
        }
        benchlib::exec(db, "COMMIT");
        for (size_t i = 0; i < editor.pictures.size(); ++i)
            storeDurably(editor.pictures[i].toStdString(), stored + std::to_string(i) + ".jpg");
    }
    sqlite3_finalize(stamp);
    sqlite3_close(db);
    libraryCounters(state);
    state.counters["rows"] = static_cast<double>(copies.rows.size());
}
BENCHMARK(BM_SaveFloor)->Name("editors/save floor: the same rows raw in one transaction + the files stored")
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ schema tree

/// The signage schema of the library's service.
FwSchema *signageSchema()
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(library().context().serviceCtx.get());
    check(ctx != nullptr, "no service context");
    return ctx->fwRootPackage();
}

// The option mask of vkbadmin's schema tree: every element kind.
constexpr int kSchemaTreeOptions = 6143;

int itemsBelow(QTreeWidgetItem *item)
{
    int count = item->childCount();
    for (int i = 0; i < item->childCount(); ++i)
        count += itemsBelow(item->child(i));
    return count;
}

void BM_SchemaTree(benchmark::State &state)
{
    FwSchema *root = signageSchema();
    int items = 0;
    for (auto _ : state) {
        auto tree = std::make_unique<UIPackageTree>(root, kSchemaTreeOptions, /*readOnly=*/false, /*checkable=*/false);
        tree->setColumnCount(1);
        state.PauseTiming();
        items = itemsBelow(tree->invisibleRootItem());
        tree.reset();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["items"] = items;
}
BENCHMARK(BM_SchemaTree)->Name("editors/schema tree of the signage schema: UIPackageTree")
    ->Unit(benchmark::kMillisecond);

void BM_SchemaTreeFloor(benchmark::State &state)
{
    benchtree::Shape shape;
    {
        UIPackageTree tree(signageSchema(), kSchemaTreeOptions, false, false);
        benchtree::record(shape, tree.invisibleRootItem(), -1);
    }
    for (auto _ : state) {
        auto plain = std::make_unique<QTreeWidget>();
        plain->setColumnCount(1);
        benchtree::fillPlain(shape, plain->invisibleRootItem());
        plain->sortItems(0, Qt::AscendingOrder);
        state.PauseTiming();
        plain.reset();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["items"] = static_cast<double>(shape.parent.size());
}
BENCHMARK(BM_SchemaTreeFloor)->Name("editors/schema tree floor: plain QTreeWidget, same items, sorted once")
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ user mode

/// Answers the modal dialogs on vkbadmin's way into user mode: the sign-in
/// (the administrator's password and the library's service) and the user
/// chooser ("editor"). A dialog still open long after its answer is
/// rejected, so that a refusal ends the benchmark instead of hanging it.
class UserModeAnswers {
public:
    UserModeAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *signIn = qobject_cast<UISignIn *>(modal); signIn && !m_signedIn) {
            m_signedIn = true;
            signIn->passwordWidget()->lineEdit()->setText(QString::fromLatin1(rig::kPassword));
            signIn->serviceCombo()->setEditText(QString::fromLatin1(signageseed::kServiceName));
            QMetaObject::invokeMethod(signIn, &UISignIn::accept, Qt::QueuedConnection);
        } else if (auto *chooser = qobject_cast<UIUserCb *>(modal); chooser && !m_chosen) {
            m_chosen = true;
            chooser->userCombo()->setCurrentIndex(chooser->userCombo()->findText(QStringLiteral("editor")));
            QMetaObject::invokeMethod(chooser, &UIUserCb::accept, Qt::QueuedConnection);
        } else if (++m_idle > 2000) {
            std::fprintf(stderr, "user mode: the dialog \"%s\" stays open; rejected\n",
                         qPrintable(modal->windowTitle()));
            m_idle = 0;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    }

    QTimer m_timer;
    bool m_signedIn = false;
    bool m_chosen = false;
    int m_idle = 0;
};

/// vkbadmin on the library's service, in user mode as "editor", whose one
/// data view reads 10 000 log entries (title columns: device name and key,
/// status, playlist, details).
class AdminUserMode {
public:
    AdminUserMode()
    {
        library();
        storeDataView();
        // vkbadmin's settings go to the service's directory, not the home.
        const std::string settings = rig::dataRoot() + "vkbadmin-settings";
        ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings));
        UIMain::instance()->setConfigFile(rig::configFile());
        UserModeAnswers answers;
        window = std::make_unique<UIMainWindow>();
        window->show();
        QCoreApplication::processEvents();
        window->userModeAction()->trigger();
        check(window->mode() == UIMainWindow::ModeUser && window->userMode(), "user mode was not entered");
        userMode = window->userMode();
        check(userMode->rootNodeView()->subNodeViewCount() == 1, "the editor's data view was not read");
        collection = userMode->rootNodeView()->subNodeView(0);
    }
    /// The window goes; its sessions and application stay with UIMain, whose
    /// release ends the framework and so must come after the library's.
    ~AdminUserMode()
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<UIMainWindow> window;
    UIUserMode *userMode = nullptr;
    std::shared_ptr<INodeView> collection; // the tree's row of the data view's collection

private:
    static void storeDataView()
    {
        rig::Connection editor = rig::signIn("editor");
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(editor.serviceCtx, "Log"));
        scope->setName("log");
        FwScopeItem *item = scope->fwRootScopeItem().get();
        item->setSelectStr("DeviceName, DeviceKey, Status, Playlist, Details");
        item->setReadLimit(kUserRows);
        item->fwRootScopeItemAttr()->setFieldPerm("*", IFP_READ);
        IServerTask task;
        task.saveScope(editor.session, scope);
        task.commitSession(editor.session);
        rig::signOut(editor);
    }
};

std::unique_ptr<AdminUserMode> g_admin;

AdminUserMode &adminUserMode()
{
    if (!g_admin)
        g_admin = std::make_unique<AdminUserMode>();
    return *g_admin;
}

void BM_UserModeTable(benchmark::State &state)
{
    AdminUserMode &admin = adminUserMode();
    UIUserMode *mode = admin.userMode;
    int rows = 0;
    for (auto _ : state) {
        // The person clicks the collection in the object tree.
        mode->objectTree()->selectNodeView(admin.collection, QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        state.PauseTiming();
        rows = mode->nodeViewTable()->model() ? mode->nodeViewTable()->model()->rowCount() : 0;
        mode->objectTree()->selectionModel()->clearSelection();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_UserModeTable)->Name("editors/user-mode table of 10 000 rows: UIUserMode::setRightWidget")
    ->Unit(benchmark::kMillisecond);

void BM_UserModeTableFloor(benchmark::State &state)
{
    AdminUserMode &admin = adminUserMode();
    UIUserMode *mode = admin.userMode;
    // The texts the user-mode table shows, cell by cell.
    mode->objectTree()->selectNodeView(admin.collection, QItemSelectionModel::ClearAndSelect);
    QCoreApplication::processEvents();
    const QAbstractItemModel *shown = mode->nodeViewTable()->model();
    check(shown != nullptr, "the user-mode table shows nothing");
    const int rows = shown->rowCount(), columns = shown->columnCount();
    QStringList headers;
    for (int c = 0; c < columns; ++c)
        headers << shown->headerData(c, Qt::Horizontal).toString();
    std::vector<QString> texts;
    texts.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            texts.push_back(shown->index(r, c).data().toString());
    mode->objectTree()->selectionModel()->clearSelection();
    QCoreApplication::processEvents();
    // The views stand shown, as user mode's do; each click gives them a new
    // model of the rows.
    QTableView table;
    table.show();
    QListView list;
    list.setViewMode(QListView::IconMode);
    list.setGridSize(QSize(80, 80));
    list.setIconSize(QSize(50, 50));
    list.setResizeMode(QListView::Adjust);
    list.setUniformItemSizes(true);
    list.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto model = std::make_unique<QStandardItemModel>();
        model->setHorizontalHeaderLabels(headers);
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem *> row;
            for (int c = 0; c < columns; ++c)
                row << new QStandardItem(texts[static_cast<size_t>(r) * static_cast<size_t>(columns) +
                                               static_cast<size_t>(c)]);
            model->appendRow(row);
        }
        table.setModel(model.get());
        table.resizeColumnsToContents();
        list.setModel(model.get());
        QCoreApplication::processEvents();
        state.PauseTiming();
        table.setModel(nullptr);
        list.setModel(nullptr);
        model.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    libraryCounters(state);
    state.counters["rows"] = rows;
    state.counters["columns"] = columns;
}
BENCHMARK(BM_UserModeTableFloor)->Name("editors/user-mode table floor: QStandardItemModel + QTableView + QListView")
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(benchqt::withoutDebugLines);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The style the programs set (clientMain, vkbadmin's UIMain).
    QApplication::setStyle(new UIStyle);
    QApplication application(argc, argv);
    FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
    setPromptHandler(&g_prompts);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    const bool adminSignedIn = g_admin != nullptr;
    g_admin.reset();
    g_editor.reset();
    // Releasing vkbadmin's handles ends the framework: the library signs
    // out before, and is left without a binding to release.
    if (adminSignedIn && g_library)
        g_library->signOut();
    if (adminSignedIn)
        UIMain::instance()->releaseAll();
    g_library.reset();
    setPromptHandler(nullptr);
    benchmark::Shutdown();
    return 0;
}
