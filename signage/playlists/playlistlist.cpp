#include "playlists/playlistlist.h"
#include "shell/errortext.h"

#include "editors/playlistdialog.h"
#include "playlists/playlistactionhandler.h"
#include "playlists/playlistlockguard.h"
#include "shell/clientcontext.h"
#include "tessary/schema/ischema.h"
#include "shell/iconlistdelegate.h"
#include "shell/progresssynctask.h"
#include "shell/transferfilerunnable.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/fwnodeview.h"

#include "Media.h"
#include "MediaItem.h"
#include "NestedItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"
#include "VideoItem.h"

#include "cmhash.h"
#include "iexception.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace {

// Every non-template playlist with the item tree the editor and the
// playlist check need.
constexpr const char *kLoadScope =
    "Playlist[isTemplatePlaylist==false]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
    "WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{"
    "MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
    "ItemSchedule{Event}}}}";
// The playlists alone, read before a reload releases the shown graph.
constexpr const char *kCheckScope = "Playlist[isTemplatePlaylist==false]";
// One playlist for editing: "Playlist[ID==" <id> this tail.
constexpr const char *kOpenScopeTail =
    "]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, "
    "Schedule{Event}, NestedItem::ChildItemAssoc* {PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
    "WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, ItemSchedule{Event}}}}";

/// Runs a call on a thread of its own; finish() waits for it and throws
/// what it threw. Gone without finish(), it still waits, so that the call
/// never outlives what it uses.
class CallAside {
public:
    explicit CallAside(std::function<void()> call)
        : m_thread([this, call = std::move(call)] {
              try {
                  call();
              } catch (...) {
                  m_failure = std::current_exception();
              }
          })
    {
    }
    ~CallAside()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    CallAside(const CallAside &) = delete;
    CallAside &operator=(const CallAside &) = delete;
    void finish()
    {
        m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::exception_ptr m_failure; // set by the thread, read after the join
    std::thread m_thread;         // last: starts once the rest is made
};

/// Holds the application-wide wait cursor until released or gone.
class AppWaitCursor {
public:
    AppWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~AppWaitCursor() { restore(); }
    AppWaitCursor(const AppWaitCursor &) = delete;
    AppWaitCursor &operator=(const AppWaitCursor &) = delete;
    void restore()
    {
        if (m_set)
            QApplication::restoreOverrideCursor();
        m_set = false;
    }

private:
    bool m_set = true;
};

/// The box of a failed load or opening: the fixed text for a lost
/// connection, else the whole chain. Only inside a catch block.
void showListFailure(QWidget *parent)
{
    try {
        throw;
    } catch (const IException &e) {
        if (e.type() == IEX_CONNECTION)
            showCritical(parent, PlaylistList::tr("Error"), PlaylistList::tr("Connection to server was lost, please try again."));
        else
            showCritical(parent, PlaylistList::tr("Error"), QString::fromStdString(e.whatAll()));
    } catch (...) {
        showCurrentError(parent);
    }
}

int64_t nanoseconds(const timespec &time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool PlaylistList::reusable(const std::shared_ptr<IFileInfo> &have, const std::shared_ptr<IFileInfo> &wanted)
{
    const std::string path = have->filePath();
    if (path.empty() || have->signature() != wanted->signature())
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_localDigests.erase(path);
        return false;
    }
    const LocalDigest now{info.st_dev,
                          info.st_ino,
                          info.st_size,
                          nanoseconds(info.st_mtim),
                          nanoseconds(info.st_ctim),
                          std::string()};
    const auto known = m_localDigests.find(path);
    if (known != m_localDigests.end() && known->second.device == now.device && known->second.inode == now.inode &&
        known->second.size == now.size && known->second.modifiedNs == now.modifiedNs &&
        known->second.changedNs == now.changedNs)
        return known->second.signature == wanted->signature();
    LocalDigest digest = now;
    digest.signature = sha256_file(path);
    const bool same = digest.signature == wanted->signature();
    // A file written or touched within the last two seconds may still
    // change without its times moving on a file system of coarse time
    // stamps: it is digested again next time. The change time counts too,
    // as a copy may put back an older modification time.
    const std::time_t lastTouched = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
    if (std::time(nullptr) - lastTouched > 2)
        m_localDigests[path] = std::move(digest);
    else
        m_localDigests.erase(path);
    return same;
}

PlaylistList::PlaylistList(QWidget *parent) : INodeViewList(parent, /*sortable=*/true)
{
    setObjectName(QStringLiteral("playlistList"));
    setSession(ClientContext::instance()->session);
    setViewMode(QListView::IconMode);
    setGridSize(QSize(170, 170));
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setStyleSheet(QStringLiteral("QListView::item{ width: 150; height: 150; }"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDelegate(new IconListDelegate(this));
    m_handler = new PlaylistActionHandler(this);
    setActionHandler(m_handler);
}

PlaylistList::~PlaylistList() = default;

void PlaylistList::load()
{
    ClientContext *context = ClientContext::instance();
    setCursor(Qt::WaitCursor);
    bool released = false; // the shown graph is gone
    try {
        std::shared_ptr<IScope> scope = IScope::Create(context->serviceCtx, kLoadScope);
        const std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
        root->rootScopeItemAttr()->setName(tr("Playlist").toStdString());
        root->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
        root->setVisibleNodeActions(static_cast<INodeAction>(INA_NEW | INA_DELETE));
        context->ensureSessionOpen(*context);
        // Read into a collection of its own: a read that fails from the
        // start (server gone, connection lost, refused) leaves the shown one
        // as it was.
        const std::shared_ptr<PlaylistV> playlists = PlaylistV::Create(context->serviceCtx);
        if (context->playlistNodeView || (context->playlistV && context->playlistV->size() > 0)) {
            // A reload: one playlist is read first, and only once the server
            // answered is the shown graph released, so that the old and the
            // new graph never take memory at once. A read that fails after
            // that leaves the list empty.
            const std::shared_ptr<IScope> check = IScope::Create(context->serviceCtx, kCheckScope);
            check->rootScopeItem()->setReadLimit(1);
            context->readNode(context->session, PlaylistV::Create(context->serviceCtx), check);
            released = true;
            setNodeView(nullptr);
            context->playlistNodeView.reset();
            context->playlistV = playlists;
        }
        context->readNode(context->session, playlists, scope);
        // The list offers deleting only to whom the server grants it.
        IUser *user = context->session ? context->session->user() : nullptr;
        if (!(user && user->isAdmin()) && !playlists->hasNodePerm(INP_DELETE))
            root->setNodePerm(static_cast<INodePerm>(INP_NEW));
        context->playlistV = playlists;
        m_scope = scope;
        // The list shows the playlists alone, and the tree beside it makes a
        // view of its own for the chosen one: the rows below each playlist
        // are built only if something asks for them.
        context->playlistNodeView =
            FwNodeView::Create(context->playlistV->getNode$(), scope, FwNodeView::Rows::WhenAsked);
        setNodeView(context->playlistNodeView);
        std::vector<std::shared_ptr<IFileInfo>> icons;
        icons.reserve(playlists->size());
        for (uint64_t i = 0; i < playlists->size(); ++i)
            icons.push_back(playlists->at(i)->getIcon());
        TransferFileRunnable::startAll(icons);
    } catch (...) {
        // No half-read graph stays shown.
        if (released)
            context->playlistV = PlaylistV::Create(context->serviceCtx);
        unsetCursor();
        showListFailure(this);
        return;
    }
    unsetCursor();
}

std::vector<std::shared_ptr<IFileInfo>> PlaylistList::collectMediaFiles(const std::shared_ptr<Playlist> &playlist)
{
    std::vector<std::shared_ptr<IFileInfo>> files;
    const std::shared_ptr<PlaylistItem> root = playlist ? playlist->getPlaylistItem() : nullptr;
    if (!root || root->isNull())
        return files;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        const std::shared_ptr<PlaylistItem> item = std::move(stack.back());
        stack.pop_back();
        if (item->IClassObject::instanceOf(MediaItem::TYPE_ID)) {
            const std::shared_ptr<Media> media = MediaItem(item->getNode$()).getMedia();
            if (!media || media->isNull())
                continue;
            const bool video = item->IClassObject::instanceOf(VideoItem::TYPE_ID);
            std::shared_ptr<IFileInfo> file = video ? media->getIconFullRes() : media->getMediaFile();
            if (file)
                files.push_back(std::move(file));
        } else if (item->IClassObject::instanceOf(NestedItem::TYPE_ID)) {
            const std::shared_ptr<PlaylistItemV> children = NestedItem(item->getNode$()).getChildItemV();
            for (uint64_t i = 0; i < children->size(); ++i)
                stack.push_back(children->at(i));
        }
    }
    return files;
}

bool PlaylistList::fetchMediaFiles(const std::shared_ptr<Playlist> &listCopy, const std::shared_ptr<Playlist> &fresh)
{
    const std::vector<std::shared_ptr<IFileInfo>> have = collectMediaFiles(listCopy);
    std::vector<std::shared_ptr<IFileInfo>> queued;
    for (const std::shared_ptr<IFileInfo> &wanted : collectMediaFiles(fresh)) {
        std::shared_ptr<IFileInfo> match;
        for (const std::shared_ptr<IFileInfo> &file : have) {
            if (file->objectId() == wanted->objectId() && file->field() == wanted->field()) {
                match = file;
                break;
            }
        }
        // A local copy that is gone or changed since is fetched again; one
        // that has the recorded content is taken without digesting it twice.
        if (match && reusable(match, wanted))
            wanted->setDigestedFilePath(match->filePath(), /*setName=*/false, wanted->signature());
        else
            queued.push_back(wanted);
    }
    if (queued.empty())
        return true;

    ClientContext *context = ClientContext::instance();
    ProgressSyncTask task(QString(), nullptr);
    task.setKeepOpen(true);
    try {
        const QString count = QString::number(queued.size());
        for (size_t i = 0; i < queued.size(); ++i) {
            task.setText(tr("Download") + QLatin1Char(' ') + QString::fromStdString(queued[i]->fileName()) +
                         QStringLiteral(" (") + QString::number(i + 1) + QLatin1Char('/') + count +
                         QLatin1Char(')'));
            task.progressChanged(0);
            context->ensureSessionOpen(task);
            task.transferFile(context->session, queued[i], std::string(), /*toMemory=*/false);
        }
    } catch (const IException &) {
        task.close();
        if (task.isCancelled())
            return false;
        throw;
    }
    task.close();
    return true;
}

void PlaylistList::mousePressEvent(QMouseEvent *event)
{
    emit clickedValid(indexAt(event->position().toPoint()).isValid());
    INodeViewList::mousePressEvent(event);
}

void PlaylistList::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_chooserMode)
        return;
    openSelected();
}

void PlaylistList::openSelected()
{
    ClientContext *context = ClientContext::instance();
    std::optional<AppWaitCursor> wait;
    try {
        const std::vector<std::shared_ptr<INodeView>> views = selectedNodeViews();
        if (views.empty() || !views.front())
            return;
        const std::shared_ptr<Playlist> listCopy = Playlist::fromFwNode(views.front()->node());
        if (!listCopy || listCopy->isNull())
            return;
        const std::shared_ptr<IScope> scope =
            IScope::Create(context->serviceCtx, "Playlist[ID==" + std::to_string(listCopy->id()) + kOpenScopeTail);
        context->ensureSessionOpen(*context);
        wait.emplace();
        const std::shared_ptr<Playlist> fresh = Playlist::CreateRef(context->serviceCtx);
        // The playlist is read on a thread of its own (a request of its own,
        // as the device page's poller reads) while the editor's window,
        // which nothing read decides, is made here.
        std::unique_ptr<PlaylistDialog> editor;
        {
            CallAside read([&] {
                IServerTask task;
                task.readNode(context->session, fresh, scope);
            });
            editor = PlaylistActionHandler::prepareEditor();
            read.finish();
        }
        if (fresh->isNull()) {
            wait.reset();
            showCritical(this, tr("Error"), tr("Playlist does not exist on the server. Please restart the software."));
            return;
        }
        if (!context->lockObject(context->session, fresh->id(), LockWrite)) {
            wait.reset();
            showWarning(this, tr("Warning"), tr("Playlist is currently being edited by a different user."));
            return;
        }
        // Released on every way out: cancel, failure, the editor closing.
        PlaylistLockGuard lock(*context, fresh->id());
        // A playlist never saved by the editor has no thumbnail yet.
        if (const std::shared_ptr<IFileInfo> icon = fresh->getIcon(); icon && !icon->fileName().empty())
            context->transferFile(context->session, icon, std::string(), /*toMemory=*/true);
        wait.reset();
        if (!fetchMediaFiles(listCopy, fresh))
            return;
        wait.emplace();
        listCopy->synchronize(fresh, nullptr);
        wait.reset();
        PlaylistActionHandler::runEditor(fresh, listCopy, std::move(editor));
    } catch (...) {
        wait.reset();
        showListFailure(this);
    }
}

void PlaylistList::contextMenuEvent(QContextMenuEvent *event)
{
    try {
        const bool selected = !selectedNodeViews().empty();
        std::unique_ptr<QMenu> menu(m_handler->createMenu());
        menu->addSeparator();
        QAction *publish = menu->addAction(tr("Publish..."));
        QAction *copy = menu->addAction(tr("Copy..."));
        publish->setEnabled(selected);
        copy->setEnabled(selected);
        connect(publish, &QAction::triggered, m_handler, &PlaylistActionHandler::publish);
        connect(copy, &QAction::triggered, m_handler, &PlaylistActionHandler::copyPlaylist);
        menu->exec(event->globalPos());
    } catch (...) {
        showCurrentError(this);
    }
}
