// DeviceTable: the device page of the signage client: one row per player's
// device, kept current by a background poller, with the device actions in
// its toolbar and context menu. DeviceDelegate paints the publish, status
// and details cells.
//
// Workload: a few to some thousand devices; the poller re-reads all of them
// every few seconds while the page is shown, and the GUI thread merges the
// result, so a cycle that changed nothing must cost no repaint.
#pragma once

#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/inodeviewtable.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class DeviceActionHandler;
class DeviceSynchronizer;
class DeviceV;
class IScope;
class IToast;
class QAction;
class QToolBar;

/// The device page. GUI thread only, except the members marked as
/// thread-safe, which the poller calls. Owned by the main window.
///
/// The device mutex serialises the device actions, the poller's hand-over
/// and the merge. The poller reads outside it, into a collection of its
/// own, and takes it only to hand that collection over; an action holds it
/// from start to end, so no merge changes the shown devices under it.
class DeviceTable : public INodeViewTable {
    Q_OBJECT
public:
    /// Builds the toolbar, the toast, the action handler and the poller (not
    /// started); every action is disabled.
    explicit DeviceTable(QWidget *parent = nullptr);
    /// Stops the poller, wakes its wait and joins it before the mutex, the
    /// handed-over collection and the scope go.
    ~DeviceTable() override;

    /// The page toolbar the main window shows while the page is current.
    QToolBar *toolBar() const { return m_toolBar; }
    /// Builds the query, the scope and the node view over the client
    /// context's device collection and reads the devices once. Called once,
    /// on the GUI thread, after the sign-in. Throws the scope's or the
    /// server's IException.
    void load();

    /// The page's query for an administrator (16 columns) or another user
    /// (10 columns); the captions are quoted, so that any translation reads
    /// back unchanged.
    static std::string queryText(bool admin);

    /// The device scope the view shows; null before load.
    std::shared_ptr<IScope> deviceScope() const { return m_scope; }
    /// The poller; owned by the table.
    DeviceSynchronizer *poller() const { return m_poller.get(); }
    /// The device mutex. Thread-safe.
    std::recursive_mutex &deviceMutex() { return m_deviceMutex; }
    /// The number of action starts and ends so far; a read that began at
    /// another count is stale. Thread-safe.
    uint64_t actionSerial() const { return m_actionSerial.load(); }
    /// Takes `buffer`, whose serialised form is `content`, as the next
    /// collection to merge, when no action ran since `serialAtRead`
    /// (actionSerial when its read began) and its content differs from the
    /// last merged read's (the shown devices then already match it; a
    /// pending collection is dropped). The caller holds the device mutex.
    /// Returns whether it was taken. Thread-safe.
    bool handOver(std::shared_ptr<DeviceV> buffer, uint64_t serialAtRead, std::string content);

    // The page actions, in toolbar order.
    QAction *detachPlaylistAction() const { return m_detachPlaylist; }
    QAction *detachPlatformAction() const { return m_detachPlatform; }
    QAction *powerOnOffAction() const { return m_powerOnOff; }
    QAction *renameAction() const { return m_rename; }
    QAction *groupOwnerAction() const { return m_groupOwner; }
    QAction *updateApkAction() const { return m_updateApk; }

public slots:
    /// Merges the handed-over collection into the shown one and repaints
    /// every cell when anything changed. Nothing while an action runs or
    /// when no successful read handed a collection over since the last
    /// merge.
    void synchronizeDevices();
    /// Shows the toast with the picture at `image` and `text`.
    void showNotification(const QString &image, const QString &text);
    /// Enables the actions the selection allows.
    void enableActions();
    void detPlaylist();
    void detPlatform();
    void powerOnOff();
    void renameDevice();
    void setGroupOwnerId();
    void updateApk();

signals:
    /// After a merge, with whether anything changed.
    void devicesMerged(bool changed);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class DeviceActionHandler;
    friend class DeviceAction;

    void detach(bool playlist);
    bool isAdmin() const;
    /// Tells the views that every row's cells may have changed. A change
    /// below a device (a package attached) changes its row's cells without
    /// an event of the row's own.
    void repaintRows();

    std::recursive_mutex m_deviceMutex;         // see the class comment
    std::atomic<uint64_t> m_actionSerial{0};    // action starts and ends
    int m_actionDepth = 0;                      // actions running; under the mutex
    std::shared_ptr<DeviceV> m_handedOver;      // next collection to merge; under the mutex
    std::string m_handedOverContent;            // its serialised form; under the mutex
    std::string m_mergedContent;                // the last merged read's, empty after an action; under the mutex
    std::shared_ptr<IScope> m_scope;            // the device scope
    std::shared_ptr<IScope> m_mergeScope;       // the paths a merge brings over
    QToolBar *m_toolBar = nullptr;
    QAction *m_detachPlaylist = nullptr;
    QAction *m_detachPlatform = nullptr;
    QAction *m_powerOnOff = nullptr;
    QAction *m_rename = nullptr;
    QAction *m_groupOwner = nullptr;
    QAction *m_updateApk = nullptr;
    IToast *m_toast = nullptr;
    DeviceActionHandler *m_actionHandler = nullptr;
    std::unique_ptr<DeviceSynchronizer> m_poller; // last member: joined first
};

/// Paints the device page's publish cell green or yellow, the status cell
/// of a downloading device as a progress bar, and the details cell red for
/// status 5 and blue for other statuses. GUI thread only.
class DeviceDelegate : public IDelegate {
    Q_OBJECT
public:
    explicit DeviceDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /// The columns of "PublishedOnDeviceTS", "Status.Text" and
    /// "StatusAssoc.Text"; set by DeviceTable::load, -1 before.
    static int publishedColumn;
    static int statusColumn;
    static int detailsColumn;
};
