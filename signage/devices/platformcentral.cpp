/*
 * Runs the platform page: a table of platforms, the playlists and schedules of the selected one,
 * and a preview of the picked playlist. A selection in the table sets m_platform and rebuilds the
 * playlist list; a pick in that list sets m_playlist, on which scheduling and removal depend.
 * removePlaylist() and setSchedule() do not edit the shown platform: they lock it on the server,
 * change a freshly read copy, commit, and only then synchronize the shown one. Whoever took the
 * lock must release it on each way out.
 */
#include "devices/platformcentral.h"
#include "shell/errortext.h"

#include "devices/platformactionhandler.h"
#include "devices/platformtable.h"
#include "devices/scheduledialog.h"
#include "devices/scheduletable.h"
#include "devices/devicesteps.h"
#include "editors/playlisttree.h"
#include "playlists/playlistchooserdialog.h"
#include "playlists/playlistlist.h"
#include "shell/clientcontext.h"
#include "shell/transferfilerunnable.h"

#include "Platform.h"
#include "Platform_Playlist.h"
#include "Playlist.h"
#include "Event.h"
#include "Schedule.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Only marked for translation here; errorText() translates it at run time. The context
// "PlatformCentral" must be the same in both places or the translation is not found.
const char *const kConnectionLost =
    QT_TRANSLATE_NOOP("PlatformCentral", "Connection to server was lost, please try again.");

/// The wait cursor on a widget until restore() or the end of the scope.
class WaitCursor {
public:
    explicit WaitCursor(QWidget *widget) : m_widget(widget) { m_widget->setCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    // May be called more than once: the first call clears m_widget, so the destructor then does
    // nothing. Callers use it to drop the wait cursor before a box or dialog opens. The widget
    // given to the constructor must not be null.
    void restore()
    {
        if (m_widget)
            m_widget->unsetCursor();
        m_widget = nullptr;
    }

private:
    QWidget *m_widget;
};

/// The schedule a platform link holds; null when it holds none.
std::shared_ptr<Schedule> linkedSchedule(const std::shared_ptr<Platform_Playlist_F> &link)
{
    // The end can exist without holding a schedule, so the node, the class object and the schedule
    // itself are each checked before the result counts as a schedule.
    auto end = link->getScheduleAssoc();
    if (!end || !end->getNode$() || !end->classObject())
        return nullptr;
    auto schedule = Schedule::fromFwNode(end->classObject());
    return schedule && !schedule->isNull() ? schedule : nullptr;
}

/// Takes the lock that guards the schedules of the platform `id` and reads
/// the platform with its playlists, schedules and events as the server
/// holds it now. Null, after the box that says why (and with no lock held),
/// when another user holds the lock or the platform is gone; `locked` tells
/// whether the lock is held. Throws what the calls throw.
std::shared_ptr<Platform> lockedPlatform(QWidget *parent, int64_t id, WaitCursor &wait, bool &locked)
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    // A refused lock is an ordinary answer, not an exception: the user gets a warning and the
    // caller only has to return.
    if (!context->lockObject(context->session, id, LockWrite)) {
        wait.restore();
        showWarning(parent, PlatformCentral::tr("Warning"),
                    PlatformCentral::tr("Platform schedule is currently being edited by a different user."));
        return nullptr;
    }
    // Set before the read, so that if the read throws, the caller's catch block knows it has a
    // lock to release.
    locked = true;
    std::shared_ptr<Platform> copy = Platform::CreateRef(context->serviceCtx);
    context->readNode(context->session, copy,
                      IScope::Create(context->serviceCtx, "Platform[ID == " + std::to_string(id) +
                                                              "]{PlaylistAssoc{Playlist,Schedule{Event}}}"));
    // The read selects by ID, so a copy that is still null afterwards means the server has no such
    // platform.
    if (!copy->isNull())
        return copy;
    wait.restore();
    showCritical(parent, PlatformCentral::tr("Error"),
                 PlatformCentral::tr("Platform does not exist on the server. Please restart the software."));
    // The lock is given back here because the callers return at once on null, without unlocking.
    PlatformCentral::unlockQuietly(id);
    locked = false;
    return nullptr;
}

} // namespace

PlatformCentral::PlatformCentral(QWidget *parent) : QWidget(parent)
{
    m_table = new PlatformTable(this);
    m_table->setObjectName(QStringLiteral("platformTable"));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    connect(m_table, &PlatformTable::nodeViewSelected, this, &PlatformCentral::platformSelectionChanged);

    m_filterBox = new QGroupBox(tr("Filter by:"), this);
    auto *filterLayout = new QHBoxLayout(m_filterBox);
    filterLayout->addWidget(new QLabel(tr("Name:"), m_filterBox));
    m_nameFilter = new QLineEdit(m_filterBox);
    m_nameFilter->setObjectName(QStringLiteral("platformNameFilter"));
    filterLayout->addWidget(m_nameFilter);
    filterLayout->addStretch();
    // editingFinished comes on Return or when the field loses focus, so the filter is not applied
    // at each keystroke.
    connect(m_nameFilter, &QLineEdit::editingFinished, this, &PlatformCentral::filter);

    // Created without a parent; adding it to the splitter below gives it one.
    m_scheduleTable = new ScheduleTable(nullptr);
    m_playlistList = new PlaylistList(this);
    m_playlistList->setObjectName(QStringLiteral("platformPlaylistList"));
    m_playlistList->setContextMenuPolicy(Qt::PreventContextMenu);
    m_playlistTree = new PlaylistTree(PlaylistTree::Preview, this);
    // Qt calls slots in the order they were connected, so on a pick the preview gets the playlist
    // before the page updates m_playlist and its actions.
    connect(m_playlistList, &PlaylistList::nodeViewSelected, m_playlistTree, &PlaylistTree::setPlaylist);
    connect(m_playlistList, &PlaylistList::nodeViewSelected, this, &PlatformCentral::playlistSelectionChanged);
    m_playlistTree->setMinimumWidth(250);

    auto *listSplitter = new QSplitter(Qt::Vertical);
    listSplitter->addWidget(m_playlistList);
    listSplitter->addWidget(m_scheduleTable);
    listSplitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *container = new QWidget(this);
    auto *containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(m_filterBox);
    containerLayout->addWidget(listSplitter);
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_table);
    splitter->addWidget(container);
    splitter->addWidget(m_playlistTree);
    // Extra width is shared 1 : 3 : 1, most of it going to the middle column with the filter,
    // playlists and schedules.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("platformToolBar"));
    m_toolBar->setMovable(false);
    // New and Publish go straight to the table's handler, while adding, removing and scheduling
    // playlists are slots of this page.
    PlatformActionHandler *handler = m_table->platformActionHandler();
    m_newAction = m_toolBar->addAction(tr("New Platform"));
    connect(m_newAction, &QAction::triggered, handler, &PlatformActionHandler::newObjectSlot);
    m_renameAction = m_toolBar->addAction(tr("Rename Platform"));
    connect(m_renameAction, &QAction::triggered, m_table, &PlatformTable::renamePlatform);
    m_addAction = m_toolBar->addAction(tr("Add Playlist"));
    connect(m_addAction, &QAction::triggered, this, &PlatformCentral::addPlaylist);
    m_removeAction = m_toolBar->addAction(tr("Remove Playlist"));
    connect(m_removeAction, &QAction::triggered, this, &PlatformCentral::removePlaylist);
    m_publishAction = m_toolBar->addAction(tr("Publish"));
    connect(m_publishAction, &QAction::triggered, handler, &PlatformActionHandler::publish);
    m_scheduleAction = m_toolBar->addAction(tr("Set Schedule"));
    connect(m_scheduleAction, &QAction::triggered, this, &PlatformCentral::setSchedule);
    m_toolBar->hide();

    // The default chooser of addPlaylist(). Null stands for a cancelled dialog.
    m_chooser = [] {
        PlaylistChooserDialog dialog(nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return std::shared_ptr<Playlist>();
        return dialog.selectedPlaylist();
    };

    m_playlistList->setNodeView(nullptr);
    // Nothing is selected yet. New Platform is left out because it needs no selection.
    for (QAction *action : {m_renameAction, m_addAction, m_removeAction, m_publishAction, m_scheduleAction})
        action->setEnabled(false);
}

// The schedule table goes with the splitter that holds it, a child of the
// page.
PlatformCentral::~PlatformCentral() = default;

// Used inside catch blocks, so it must not throw: each failure is logged and the work goes on. The
// session is rolled back first, then the listed objects one by one, each in its own try so that
// one failure does not keep the others from being restored. Null entries are allowed, which lets
// callers pass objects they may not have reached yet.
void PlatformCentral::rollbackQuietly(std::initializer_list<std::shared_ptr<INode>> changed)
{
    ClientContext *context = ClientContext::instance();
    try {
        if (context->session)
            context->rollbackSession(context->session);
    } catch (...) {
        logCurrentException("rolling back the session after a failed platform step");
    }
    for (const std::shared_ptr<INode> &node : changed) {
        try {
            if (node)
                node->rollback();
        } catch (...) {
            logCurrentException("restoring platform objects after a failed step");
        }
    }
}

// Called on success as well as from catch blocks. A failure to unlock is only logged, so it can
// neither hide the first error nor turn a finished save into a failed one.
void PlatformCentral::unlockQuietly(int64_t id)
{
    ClientContext *context = ClientContext::instance();
    try {
        context->ensureSessionOpen(*context);
        context->unlockObject(context->session, id);
    } catch (...) {
        logCurrentException("unlocking a platform");
    }
}

// Tells a deleted platform apart from other reasons for a failed lock. It reads into a fresh
// reference, so the shown platform is not touched. If this read fails too, the answer is false and
// the caller keeps its original error text.
bool PlatformCentral::platformGone(int64_t id)
{
    ClientContext *context = ClientContext::instance();
    try {
        std::shared_ptr<Platform> copy = Platform::CreateRef(context->serviceCtx);
        context->readNode(context->session, copy,
                          IScope::Create(context->serviceCtx, "Platform[ID == " + std::to_string(id) + "]"));
        return copy->isNull();
    } catch (...) {
        logCurrentException("reading a platform whose lock was refused");
        return false;
    }
}

QString PlatformCentral::errorText()
{
    try {
        // Rethrows the exception being handled in order to sort it by type. This works only while
        // a catch block is active; without one, the bare throw would end the program.
        throw;
    } catch (const IException &e) {
        if (e.type() == IEX_CONNECTION)
            return QCoreApplication::translate("PlatformCentral", kConnectionLost);
        return QString::fromStdString(e.whatAll());
    } catch (...) {
        return currentErrorText();
    }
}

// Typing Lobby gives Name ~ "Lobby", and an empty field gives an empty string, which carries no
// condition. Quoting keeps a double quote in the text from ending the literal early.
std::string PlatformCentral::filterExpression(const QString &text)
{
    if (text.isEmpty())
        return std::string();
    return "Name ~ " + devicesteps::quoted(text.toStdString(), '"');
}

// Starts transfers only for icons whose content is not here yet and returns how many. With five
// playlists, one without a stored icon file and two already in the memory cache, two are started.
// It can be called again after each selection, since icons already fetched are skipped.
int PlatformCentral::downloadIcons(const std::shared_ptr<Platform> &platform)
{
    if (!platform || platform->isNull())
        return 0;
    std::vector<std::shared_ptr<IFileInfo>> icons;
    std::shared_ptr<PlaylistV> playlists = platform->getPlaylistV();
    for (uint64_t i = 0; i < playlists->size(); ++i) {
        std::shared_ptr<Playlist> playlist = playlists->at(i);
        if (!playlist || playlist->isNull())
            continue;
        std::shared_ptr<IFileInfo> icon = playlist->getIcon();
        // No stored file, or its content already here (fetched before or
        // on its way into memory from a local path).
        if (!icon || icon->fileName().empty())
            continue;
        if (!icon->filePath().empty())
            continue;
        if (auto cache = icon->memCache(); cache && cache->size() > 0)
            continue;
        icons.push_back(std::move(icon));
    }
    TransferFileRunnable::startAll(icons);
    return static_cast<int>(icons.size());
}

void PlatformCentral::load()
{
    ClientContext *context = ClientContext::instance();
    try {
        // The translated captions become column aliases. They are quoted because a translation may
        // contain an apostrophe, which would otherwise end the alias.
        m_platformQuery = "Platform(Name " + devicesteps::quoted(tr("Name").toStdString(), '\'') + ", validFrom " +
                          devicesteps::quoted(tr("Creation time").toStdString(), '\'') +
                          "){PlaylistAssoc{Playlist,Schedule{Event}}}";
        std::shared_ptr<IScope> scope = IScope::Create(context->serviceCtx, m_platformQuery);
        std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
        // The fields are read-only in the table, yet the nodes may be created and deleted; names
        // are changed through the rename action instead.
        root->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
        root->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
        root->setVisibleNodeActions(static_cast<INodeAction>(INA_NEW | INA_DELETE));
        // The view is bound to the collection before the read, and both use the same scope, so
        // what is read matches what the table shows.
        context->platformNodeView = INodeView::Create(context->platformV, scope);
        m_table->setNodeView(context->platformNodeView);
        context->ensureSessionOpen(*context);
        context->readNode(context->session, context->platformV, scope);
    } catch (...) {
        const QString text = errorText();
        unsetCursor();
        showCritical(this, tr("Error"), text);
    }
}

// Also runs with null when the selection is cleared; then the list is emptied and the platform's
// actions are disabled. The schedule table gets its platform before playlistSelectionChanged()
// hands it a playlist.
void PlatformCentral::platformSelectionChanged(std::shared_ptr<INodeView> nodeView)
{
    try {
        std::shared_ptr<Platform> platform = nodeView ? Platform::fromFwNode(nodeView->node()) : nullptr;
        m_platform = platform && !platform->isNull() ? platform : nullptr;
        m_scheduleTable->setPlatform(m_platform);
        const bool selected = m_platform != nullptr;
        if (selected) {
            qDebug() << "platform" << m_platform->id();
            ClientContext *context = ClientContext::instance();
            // The rows show the playlist's name rather than its id.
            m_playlistList->setNodeView(INodeView::Create(
                m_platform->getPlaylistV(),
                IScope::Create(context->serviceCtx,
                               "Playlist(Name " + devicesteps::quoted(tr("Name").toStdString(), '\'') + ")")));
            WaitCursor wait(this);
            downloadIcons(m_platform);
        } else {
            m_playlistList->setNodeView(nullptr);
        }
        // Removing and scheduling are not in this list: they depend on a picked playlist and are
        // set by playlistSelectionChanged().
        for (QAction *action : {m_renameAction, m_addAction, m_publishAction})
            action->setEnabled(selected);
        // The list shown now has nothing picked: the playlist picked in the
        // one before is no choice here, and the actions on a playlist wait
        // for a pick in this one.
        playlistSelectionChanged(nullptr);
        // Cleared separately, because playlistSelectionChanged() does not touch the preview, which
        // is fed by the list's own signal.
        m_playlistTree->setNodeView(nullptr);
    } catch (...) {
        showCritical(this, tr("Error"), errorText());
    }
}

// Keeps m_playlist, the schedule table and the two playlist actions in step. Besides being a slot
// it is called directly with null wherever the picked playlist stops being valid.
void PlatformCentral::playlistSelectionChanged(std::shared_ptr<INodeView> nodeView)
{
    std::shared_ptr<Playlist> playlist = nodeView ? Playlist::fromFwNode(nodeView->node()) : nullptr;
    m_playlist = playlist && !playlist->isNull() ? playlist : nullptr;
    m_scheduleTable->setSelectedPlaylist(m_playlist);
    m_scheduleAction->setEnabled(m_playlist != nullptr);
    m_removeAction->setEnabled(m_playlist != nullptr);
}

// Narrows the playlist list, not the platform table. Without a selected platform the list has no
// root view and there is nothing to filter.
void PlatformCentral::filter()
{
    std::shared_ptr<INodeView> root = m_playlistList->rootNodeView();
    if (!root)
        return;
    try {
        root->scopeItem()->rootScopeItemAttr()->setWhereStr(filterExpression(m_nameFilter->text()));
    } catch (...) {
        showCritical(nullptr, tr("Error"), currentErrorText());
    }
}

// Attaches a chosen playlist to the selected platform and saves only the new link. The platform
// comes from the table's current selection rather than from m_platform.
void PlatformCentral::addPlaylist()
{
    const std::vector<std::shared_ptr<INodeView>> selected = m_table->selectedNodeViews();
    if (selected.empty())
        return;
    std::shared_ptr<Platform> platform = Platform::fromFwNode(selected.front()->node());
    if (!platform || platform->isNull())
        return;
    ClientContext *context = ClientContext::instance();
    // Declared outside the try so that the catch block can roll the link collection back. It stays
    // null if the failure came before the attach.
    std::shared_ptr<Platform_PlaylistV_F> links;
    try {
        std::shared_ptr<Playlist> chosen = m_chooser ? m_chooser() : nullptr;
        if (!chosen || chosen->isNull())
            return;
        std::shared_ptr<PlaylistV> playlists = platform->getPlaylistV();
        for (uint64_t i = 0; i < playlists->size(); ++i) {
            // Compared by id, so two different playlists with the same name can both be attached.
            if (playlists->at(i)->id() == chosen->id()) {
                showInformation(this, tr("Notice"), tr("Playlist is already attached to the platform"));
                return;
            }
        }
        links = platform->getPlaylistAssocV();
        std::shared_ptr<Platform_Playlist_F> link = links->Attach(chosen);
        // The new link takes the platform's owner group.
        link->setGroupOwnerId(platform->groupOwnerId());
        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, link);
    } catch (...) {
        const QString text = errorText();
        rollbackQuietly({links});
        showCritical(this, tr("Error"), text);
    }
}

void PlatformCentral::removePlaylist()
{
    if (!m_playlist || !m_platform)
        return;
    ClientContext *context = ClientContext::instance();
    const int64_t id = m_platform->id();
    const int64_t playlistId = m_playlist->id();
    // The schedule goes with the link as the server holds it now, under the
    // lock that guards the platform's schedules: another client may have
    // given the playlist a schedule or events since this page read the
    // platform, and a schedule left behind keeps the server from removing
    // the link.
    WaitCursor wait(this);
    bool locked = false;
    try {
        const std::shared_ptr<Platform> copy = lockedPlatform(this, id, wait, locked);
        // lockedPlatform() has already told the user why and holds no lock, so a plain return is
        // enough.
        if (!copy)
            return;
        std::shared_ptr<Platform_PlaylistV_F> links = copy->getPlaylistAssocV();
        // The size serves as "not found": with three links the valid positions are 0 to 2, and 3
        // means no link leads to the playlist.
        uint64_t at = links->size();
        for (uint64_t i = 0; i < links->size(); ++i) {
            auto object = IObject::fromFwNode(IAssocObject(links->IAssocObjectV::at(i)).classObject());
            if (object && object->id() == playlistId) {
                at = i;
                break;
            }
        }
        // A playlist another client removed already is simply gone from
        // the page below.
        if (at < links->size()) {
            auto link = std::make_shared<Platform_Playlist_F>(links->IAssocObjectV::at(at));
            if (std::shared_ptr<Schedule> schedule = linkedSchedule(link)) {
                std::shared_ptr<EventV> events = schedule->getEventV();
                // Deletes from the last event to the first, so that a removal cannot shift the
                // positions still to be visited.
                for (uint64_t n = events->size(); n > 0; --n)
                    events->Delete(n - 1);
                schedule->Delete();
            }
            // The events and the schedule are marked for deletion before the link is detached, and
            // the save of the link collection then commits all of it together.
            links->Detach(at);
            context->saveNodeAndCommit(context->session, links);
        }
        // Done only after the commit, so a failed save leaves the shown platform as it was. It
        // also runs when no link was found, which brings the page up to date with the server.
        m_platform->synchronize(copy, nullptr);
    } catch (...) {
        QString text = errorText();
        wait.restore();
        // The rollback comes before the unlock, so the failed changes are dropped while the
        // platform is still guarded.
        rollbackQuietly({});
        if (locked)
            unlockQuietly(id);
        else if (platformGone(id))
            text = tr("Platform does not exist on the server. Please restart the software.");
        m_scheduleTable->setPlatform(m_platform);
        showCritical(this, tr("Error"), text);
        return;
    }
    unlockQuietly(id);
    m_scheduleTable->setPlatform(m_platform);
    // The removed playlist is no longer shown.
    m_playlistTree->setNodeView(nullptr);
    playlistSelectionChanged(nullptr);
}

// Edits the schedule on a copy read under the lock, and keeps the lock for as long as the dialog
// is open, so no other user can change the same schedules meanwhile. Accepted or cancelled, the
// function goes on to unlock and refresh the page.
void PlatformCentral::setSchedule()
{
    if (!m_playlist || !m_platform)
        return;
    ClientContext *context = ClientContext::instance();
    const int64_t id = m_platform->id();
    const int64_t playlistId = m_playlist->id();
    WaitCursor wait(this);
    bool locked = false;
    try {
        const std::shared_ptr<Platform> copy = lockedPlatform(this, id, wait, locked);
        if (!copy)
            return;
        std::shared_ptr<PlaylistV> playlists = copy->getPlaylistV();
        uint64_t at = playlists->size();
        for (uint64_t i = 0; i < playlists->size(); ++i) {
            if (playlists->at(i)->id() == playlistId) {
                at = i;
                break;
            }
        }
        if (at == playlists->size()) {
            wait.restore();
            showWarning(this, tr("Warning"), tr("Selected playlist could not be found on server."));
            unlockQuietly(id);
            return;
        }
        // The position found among the playlists is used in the link collection, so this relies on
        // both collections of the copy having the same order.
        auto link = std::make_shared<Platform_Playlist_F>(copy->getPlaylistAssocV()->IAssocObjectV::at(at));
        std::shared_ptr<Schedule> schedule = linkedSchedule(link);
        if (!schedule) {
            // A new schedule is attached to the copy only. If the dialog is cancelled, it is never
            // saved and goes away with the copy.
            schedule = Schedule::Create(context->serviceCtx);
            link->getScheduleAssoc()->Attach(schedule, nullptr);
        }
        // The user works in the dialog next, so the wait cursor has to go first.
        wait.restore();
        ScheduleDialog dialog(schedule, nullptr);
        if (dialog.exec() == QDialog::Accepted) {
            // Set recursively so that events added in the dialog get the platform's owner group
            // along with the schedule.
            link->getScheduleAssoc()->setGroupOwnerIdRecursive(copy->groupOwnerId(), nullptr);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, link);
            m_platform->synchronize(copy, nullptr);
        }
    } catch (...) {
        QString text = currentErrorText();
        wait.restore();
        rollbackQuietly({});
        if (locked)
            unlockQuietly(id);
        else if (platformGone(id))
            text = tr("Platform does not exist on the server. Please restart the software.");
        showCritical(nullptr, tr("Error"), text);
        return;
    }
    unlockQuietly(id);
    // A separate try, because the schedule is saved and the lock released by now: an error while
    // refreshing is shown but undoes nothing.
    try {
        WaitCursor icons(this);
        // The synchronized platform may have gained playlists from another client, whose icons are
        // not here yet.
        downloadIcons(m_platform);
        icons.restore();
        m_scheduleTable->setPlatform(m_platform);
        m_scheduleTable->setSelectedPlaylist(m_playlist);
    } catch (...) {
        showCritical(this, tr("Error"), errorText());
    }
}
