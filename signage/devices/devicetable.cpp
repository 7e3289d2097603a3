/*
 * Shows the shared device collection of the client context as a table, keeps it current from the
 * poller and offers the device actions. load() builds the scopes, binds the view and does the
 * first read; showing the page starts the poller and hiding it asks it to stop. A polled
 * collection is parked by handOver() on the poll thread and merged by synchronizeDevices() on the
 * GUI thread, both under m_deviceMutex. The action depth and serial keep polled data that is older
 * than a user's action out of the merge. The delegate colours cells by column indexes that load()
 * sets.
 */
#include "devices/devicetable.h"
#include "shell/errortext.h"

#include "devices/deviceactionhandler.h"
#include "devices/devicesteps.h"
#include "devices/devicesynchronizer.h"
#include "shell/clientcontext.h"

#include "Device.h"
#include "KeyTable.h"
#include "Platform.h"
#include "Playlist.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/itoast.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolBar>

// Until load() sets them, -1 matches no valid cell, so the delegate paints every cell plainly.
// Being static, the indexes are shared by all delegates.
int DeviceDelegate::publishedColumn = -1;
int DeviceDelegate::statusColumn = -1;
int DeviceDelegate::detailsColumn = -1;

DeviceTable::DeviceTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true)
{
    m_actionHandler = new DeviceActionHandler(this);
    setActionHandler(m_actionHandler);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("deviceToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->hide();
    const bool admin = isAdmin();
    const auto add = [this](QObject *parent, const QString &text, void (DeviceTable::*slot)(), bool adminOnly,
                            bool admin) {
        auto *action = new QAction(text, parent);
        connect(action, &QAction::triggered, this, slot);
        // Decided once, from the session at construction. isAdmin() is false without a session, so
        // the session must be open before the table is built for an administrator to see these
        // actions.
        if (adminOnly && !admin)
            action->setVisible(false);
        return action;
    };
    m_detachPlaylist = add(m_toolBar, tr("Detach playlist"), &DeviceTable::detPlaylist, false, admin);
    m_detachPlatform = add(m_toolBar, tr("Detach platform"), &DeviceTable::detPlatform, false, admin);
    m_powerOnOff = add(m_toolBar, tr("Power On/Off..."), &DeviceTable::powerOnOff, false, admin);
    m_rename = add(m_toolBar, tr("Rename device..."), &DeviceTable::renameDevice, true, admin);
    m_groupOwner = add(this, tr("Set GroupOwnerID"), &DeviceTable::setGroupOwnerId, true, admin);
    m_updateApk = add(this, tr("Update Apk"), &DeviceTable::updateApk, true, admin);
    m_toolBar->addAction(m_detachPlaylist);
    m_toolBar->addAction(m_detachPlatform);
    m_toolBar->addAction(m_powerOnOff);
    m_toolBar->addAction(m_rename);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_groupOwner);
    m_toolBar->addAction(m_updateApk);

    m_toast = new IToast(this);
    m_poller = std::make_unique<DeviceSynchronizer>(this);
    // A poller asked to stop while the page was shown again ends its last
    // cycle first; it starts anew once it has ended.
    connect(m_poller.get(), &DeviceSynchronizer::runEnded, this, [this] {
        if (isVisible() && m_scope) {
            m_poller->wait(); // past its run: only the thread's exit is left
            m_poller->setScope(m_scope->clone());
            m_poller->start(QThread::InheritPriority);
        }
    });
    enableActions();
}

DeviceTable::~DeviceTable()
{
    // The poller calls into this table and locks its mutex, so it has to end while the members
    // still exist. m_deviceMutex must not be held here: the poll thread may need it to finish its
    // last cycle, and the wait would then never return.
    m_poller->stop();
    m_poller->wait();
    m_poller.reset();
}

bool DeviceTable::isAdmin() const
{
    ClientContext *context = ClientContext::instance();
    // The tests run from left to right, so a missing session or user gives false instead of a null
    // access.
    return context->session && context->session->user() && context->session->user()->isAdmin();
}

// Builds the query whose terms become the table's columns in this order. Administrators get one
// extra term in front and five at the end, so positions differ: PublishedOnDeviceTS is the second
// term for other users and the third for administrators. That is why load() looks columns up by
// name.
std::string DeviceTable::queryText(bool admin)
{
    const auto term = [](const char *expression, const QString &caption) {
        return std::string(expression) + " " + devicesteps::quoted(caption.toStdString(), '\'');
    };
    std::string columns;
    if (admin)
        columns += term("validFrom", tr("Creation time")) + ", ";
    columns += term("PlaylistTS", tr("Publish Time")) + ", ";
    columns += term("PublishedOnDeviceTS", admin ? tr("Last update on device") : tr("Published on device")) + ", ";
    columns += term("Key", tr("Key")) + ", Name, ";
    columns += term("width", tr("Width")) + ", ";
    columns += term("height", tr("Height")) + ", ";
    columns += term("ramSize", tr("RAM Size")) + ", ";
    columns += term("Status.Text", tr("Status")) + ", ";
    // One column serves both cases: it shows the playlist's name when the device has a playlist,
    // otherwise the platform's name.
    columns += term("CASE WHEN Playlist.isNull() THEN Platform.Name ELSE Playlist.Name END",
                    tr("Playlist") + QStringLiteral("/") + tr("Platform"))
               + ", ";
    columns += term("StatusAssoc.Text", tr("Details"));
    if (admin) {
        columns += ", " + term("AppVersion", tr("App Version")) + ", " + term("Apk.ApkFile", tr("Apk file")) + ", " +
                   term("SystemSchemaVersion", tr("System Schema Version")) + ", " +
                   term("ObjectSchemaVersion", tr("Object Schema Version")) + ", " +
                   term("UserSchemaVersion", tr("User Schema Version"));
    }
    // The braces name the related objects that are loaded along with each device; the terms above
    // and the delegate use them.
    return "Device(" + columns + "){Playlist, Platform, Status(Text), Apk}";
}

void DeviceTable::load()
{
    ClientContext *context = ClientContext::instance();
    const bool admin = isAdmin();
    m_scope = IScope::Create(context->serviceCtx, queryText(admin));
    std::shared_ptr<IScopeItem> device = m_scope->findScopeItemByPath("Device");
    // These names must match the expressions in queryText() exactly. An expression changed there
    // has to be changed here too, or the delegate loses its column.
    DeviceDelegate::publishedColumn = device->indexOfTermByName("PublishedOnDeviceTS");
    DeviceDelegate::statusColumn = device->indexOfTermByName("Status.Text");
    DeviceDelegate::detailsColumn = device->indexOfTermByName("StatusAssoc.Text");
    device->setVisibleNodeActions(admin ? INA_DELETE : INA_NONE);
    device->setStandardTerm(device->indexOfTermByName("Key"));
    device->setNodePerm(INP_DELETE);
    device->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    for (const char *path : {"Device->Playlist", "Device->Platform"}) {
        std::shared_ptr<IScopeItem> item = m_scope->findScopeItemByPath(path);
        item->setNodePerm(INP_DETACH);
        item->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    }
    // The package's fields too: without a permission to read them the
    // administrator's "Apk file" column stays empty.
    for (const char *path : {"Device->Status", "Device->Apk"})
        m_scope->findScopeItemByPath(path)->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    // Names the same related objects as the read scope but no columns, as it only steers the
    // merge. While it is null, synchronizeDevices() merges nothing.
    m_mergeScope = IScope::Create(context->serviceCtx, "Device{Playlist, Platform, Status, Apk}");

    // The view sits on the context's shared collection, the same one synchronizeDevices() merges
    // into, so polled changes show up in this table.
    context->deviceNodeView = INodeView::Create(context->deviceV, m_scope);
    setNodeView(context->deviceNodeView);
    // The poller emits this signal and the next on its own thread. The default connection type
    // queues them to the GUI thread, where widgets may be touched. Each call of load() adds the
    // connections again.
    connect(m_poller.get(), &DeviceSynchronizer::synchronizeDevices, this, &DeviceTable::synchronizeDevices);
    connect(m_poller.get(), &DeviceSynchronizer::showNotification, this, &DeviceTable::showNotification);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DeviceTable::enableActions);
    {
        // Keeps the shared collection from being used by other holders of the mutex while the
        // first read fills it. An exception from the read leaves load() and goes to the caller.
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        context->ensureSessionOpen(*context);
        context->readNode(context->session, context->deviceV, m_scope);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDelegate(new DeviceDelegate(this));
    setSortingEnabled(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    resizeColumnsToContents();
    horizontalHeader()->setStretchLastSection(true);
    if (DeviceDelegate::statusColumn >= 0)
        setColumnWidth(DeviceDelegate::statusColumn, 150);
}

bool DeviceTable::handOver(std::shared_ptr<DeviceV> buffer, uint64_t serialAtRead, std::string content)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    // Refuses data that an action may have outdated. If the serial was 7 when the read began and
    // is 8 now, the collection is dropped even though no action is running any more.
    if (m_actionDepth > 0 || m_actionSerial.load() != serialAtRead)
        return false;
    // An empty m_mergedContent means that nothing has been merged yet, so the first read is not
    // skipped. On a match, a collection still waiting is dropped as well, because the newest read
    // equals what the table already holds.
    if (!m_mergedContent.empty() && content == m_mergedContent) {
        m_handedOver.reset();
        m_handedOverContent.clear();
        return false;
    }
    // Replaces a collection that is still waiting, so when the GUI thread falls behind it merges
    // only the newest read.
    m_handedOver = std::move(buffer);
    m_handedOverContent = std::move(content);
    return true;
}

// Reports one changed range over the whole table instead of one per device. With 20 rows and 9
// terms it runs from row 0, column 0 to row 19, column 8.
void DeviceTable::repaintRows()
{
    const std::shared_ptr<INodeView> &view = ClientContext::instance()->deviceNodeView;
    const size_t rows = view ? view->subNodeViewCount() : 0;
    // Needed before the subtraction below: rows is unsigned, and 0 - 1 would wrap to a huge index.
    if (rows == 0)
        return;
    auto first = std::dynamic_pointer_cast<FwNodeView>(view->subNodeView(0));
    auto last = std::dynamic_pointer_cast<FwNodeView>(view->subNodeView(rows - 1));
    const int columns = first->scopeItem()->selectTermCount();
    dataChangedEvent(first.get(), 0, 0, last.get(), static_cast<int>(rows - 1), std::max(columns - 1, 0));
}

void DeviceTable::synchronizeDevices()
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    // A merge queued before an action would change the devices the action
    // works on, and its collection was read before the action's changes.
    if (m_actionDepth > 0) {
        m_handedOver.reset();
        m_handedOverContent.clear();
        return;
    }
    std::shared_ptr<DeviceV> fresh = std::move(m_handedOver);
    std::string content = std::move(m_handedOverContent);
    m_handedOver.reset();
    // A moved-from string may still hold something, so it is cleared explicitly.
    m_handedOverContent.clear();
    // A null collection is normal here: of two queued signals, the first call may have merged the
    // newest collection already, or handOver() may have cleared it.
    if (!fresh || !m_mergeScope)
        return;
    ClientContext *context = ClientContext::instance();
    bool changed = false;
    try {
        {
            // The merge raises a changed event for every device, changed or
            // not, and the node views report each one's row: the model
            // keeps them back, and every cell is repainted once below when
            // anything changed.
            const UINodeViewModel::DataChangesHold hold(nodeViewModel());
            changed = context->deviceV->synchronize(fresh, m_mergeScope);
        }
        // Stored only after the merge succeeded. After an exception the old text stays, so
        // handOver() does not take the next identical read for one that is already merged.
        m_mergedContent = std::move(content);
        // The hold on data changes ended with the block above, before this repaint is reported.
        if (changed)
            repaintRows();
    } catch (...) {
        // Nobody waits for the merge: the next cycle tries again.
        logCurrentException("merging the polled devices");
    }
    // The selection stays on its devices through a merge, which sends no
    // selection change: a picked device that another client gave another
    // playlist or platform is offered the detach action that fits it now.
    if (changed)
        enableActions();
    // Also emitted when the merge changed nothing or threw, but not after the early returns above.
    // The device mutex is still held, so directly connected slots run under it.
    emit devicesMerged(changed);
}

void DeviceTable::showNotification(const QString &image, const QString &text)
{
    m_toast->setImage(image);
    m_toast->setText(text);
    m_toast->show();
}

void DeviceTable::enableActions()
{
    // Everything starts disabled, so an empty selection can simply return, and an exception leaves
    // enabled only what was reached before it.
    for (QAction *action : {m_detachPlaylist, m_detachPlatform, m_powerOnOff, m_rename, m_groupOwner, m_updateApk})
        action->setEnabled(false);
    try {
        const std::vector<std::shared_ptr<INodeView>> views = selectedNodeViews();
        if (views.empty())
            return;
        // The first selected device that has a playlist or a platform decides, so at most one
        // detach action is enabled. If the first device has neither, the second a platform and the
        // third a playlist, only the platform can be detached. On a device with both, the playlist
        // wins.
        for (const std::shared_ptr<INodeView> &view : views) {
            std::shared_ptr<Device> device = Device::fromFwNode(view->node());
            if (!device)
                continue;
            if (std::shared_ptr<Playlist> playlist = device->getPlaylist(); playlist && !playlist->isNull()) {
                m_detachPlaylist->setEnabled(true);
                break;
            }
            if (std::shared_ptr<Platform> platform = device->getPlatform(); platform && !platform->isNull()) {
                m_detachPlatform->setEnabled(true);
                break;
            }
        }
        m_groupOwner->setEnabled(true);
        m_updateApk->setEnabled(true);
        m_powerOnOff->setEnabled(true);
        // Renaming works on a single device, while the other actions accept several.
        m_rename->setEnabled(views.size() == 1);
    } catch (...) {
        logCurrentException("enabling the device actions");
    }
}

void DeviceTable::contextMenuEvent(QContextMenuEvent *event)
{
    // Whole rows are selectable while the menu is open. The last line of the method goes back to
    // single cells, and since the catch does not rethrow, it runs after an error too.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    try {
        // The menu is deleted at the end of the try block. The actions added to it belong to other
        // parents and live on for the next menu.
        std::unique_ptr<QMenu> menu(actionHandler()->createMenu());
        menu->addAction(m_detachPlaylist);
        menu->addAction(m_detachPlatform);
        menu->addAction(m_powerOnOff);
        menu->addAction(m_rename);
        if (isAdmin()) {
            menu->addSeparator();
            actionHandler()->delAction()->setText(tr("Delete"));
            menu->addAction(actionHandler()->delAction());
        } else {
            menu->removeAction(actionHandler()->delAction());
        }
        // Blocks until the menu is closed, so neither the menu nor the row selection goes away
        // while the user is choosing.
        menu->exec(event->globalPos());
    } catch (...) {
        showCurrentError(this);
    }
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

void DeviceTable::showEvent(QShowEvent *event)
{
    INodeViewTable::showEvent(event);
    // m_scope is null until load() has run, so showing the page earlier starts no polling. A
    // poller still ending its last cycle is not started here; the runEnded handler in the
    // constructor does that.
    if (m_scope && !m_poller->isRunning()) {
        // The poller sets the scope's date and time in every cycle on its own thread, so it needs
        // a copy that the table does not use.
        m_poller->setScope(m_scope->clone());
        m_poller->start(QThread::InheritPriority);
    }
}

void DeviceTable::hideEvent(QHideEvent *event)
{
    // Only asks for the end, so hiding the page does not wait for the server. A read already under
    // way may still be handed over and merged while the page is hidden.
    m_poller->stop();
    INodeViewTable::hideEvent(event);
}

DeviceDelegate::DeviceDelegate(QObject *parent) : IDelegate(parent) {}

void DeviceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The details cell of a device with a status is painted once, in its
    // colour; every other cell gets the base painting first.
    const bool details = index.column() == detailsColumn;
    bool painted = false;
    try {
        std::shared_ptr<INodeView> view = modelIndexToNodeView(index);
        std::shared_ptr<Device> device = view ? Device::fromFwNode(view->node()) : nullptr;
        std::shared_ptr<KeyTable> status = device && !device->isNull() ? device->getStatus() : nullptr;
        // A null object is turned into a null pointer, so one test of status covers both cases
        // below.
        if (status && status->isNull())
            status.reset();
        if (details && status) {
            // The option is const and shared with the caller, so the text colour is changed on a
            // copy.
            QStyleOptionViewItem coloured(option);
            coloured.palette.setBrush(QPalette::Text, QBrush(status->getKey() == 5 ? Qt::red : Qt::blue));
            IDelegate::paint(painter, coloured, index);
            return;
        }
        IDelegate::paint(painter, option, index);
        painted = true;
        if (!device || device->isNull())
            return;
        if (index.column() == publishedColumn) {
            // Invalid time stamps order before every valid one.
            const IDateTime published = std::max(device->getPlaylistTS(), device->getPowerOnOffTS());
            // Green means that the device reported after the later of the two commands, or that
            // there was none. With a playlist at 10:00 and a power command at 10:05, a report at
            // 10:03 gives yellow and one at 10:06 green. An equal time stays yellow.
            const bool reported = !published.isValid() || published < device->getPublishedOnDeviceTS();
            painter->fillRect(option.rect, reported ? Qt::green : Qt::yellow);
            // The fill covers the text painted above, so the cell is painted a second time on top
            // of it.
            IDelegate::paint(painter, option, index);
            return;
        }
        // The bar appears only for status key 1 and is drawn over the normal cell. A progress of
        // 40 reads "Downloading", and only exactly 100 reads "Complete".
        if (index.column() == statusColumn && status && status->getKey() == 1) {
            QStyleOptionProgressBar bar;
            bar.rect = option.rect;
            bar.minimum = 0;
            bar.maximum = 100;
            bar.progress = device->getDownloadProgress();
            bar.textVisible = true;
            bar.textAlignment = Qt::AlignCenter;
            bar.text = bar.progress == 100 ? tr("Complete") : tr("Downloading");
            QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        }
    } catch (...) {
        logCurrentException("painting a device cell");
        // When the error came before the base painting, the cell is still blank and is painted
        // plainly here. Otherwise its normal content is already there and only the extra
        // decoration is lost.
        if (!painted)
            IDelegate::paint(painter, option, index);
    }
}
