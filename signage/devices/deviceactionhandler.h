// DeviceActionHandler: the device page's action handler, whose Delete
// removes devices on the server; DeviceAction: the bracket every device
// action runs in.
#pragma once

#include "pallwick/kit/iactionhandler.h"

#include <mutex>

class DeviceTable;

/// Holds the device table's device mutex for the life of one device action
/// and counts the action's start and end, so that a poll read that began
/// before or during it is not handed over and no merge runs inside it.
/// GUI thread only.
class DeviceAction {
public:
    explicit DeviceAction(DeviceTable *table);
    ~DeviceAction();
    DeviceAction(const DeviceAction &) = delete;
    DeviceAction &operator=(const DeviceAction &) = delete;

private:
    DeviceTable *m_table;
    std::lock_guard<std::recursive_mutex> m_lock;
};

/// The device table's action handler. Owned by its table (its Qt parent),
/// which it keeps as a plain pointer. GUI thread only.
class DeviceActionHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit DeviceActionHandler(DeviceTable *table);

    /// Asks, then deletes the device at `index` of the collection `node` on
    /// the server, with its power schedule and events and its playlist and
    /// package links (not the playlist or package), and removes it from the
    /// collection. The device is found by its id again after the question;
    /// when it is gone by then, nothing happens. Failures are shown in an
    /// "Error" box after a rollback; the device stays.
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

private:
    DeviceTable *m_table;
};
