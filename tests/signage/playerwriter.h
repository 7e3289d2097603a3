// What the players write (devices, log entries), written by the tests
// through a second connection of their own, as a second application would:
// no player exists in the tests.
#pragma once

#include "rig/rig.h"
#include "signagemodel.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include <memory>
#include <string>
#include <vector>

namespace playerwriter {

/// A signed-in second connection (admin by default) and its request object.
class Writer {
public:
    explicit Writer(const std::string &user = "admin") : connection(rig::signIn(user)) {}
    ~Writer() { rig::signOut(connection); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    /// Stores devices with these keys and names; returns them saved.
    std::shared_ptr<DeviceV> addDevices(const std::vector<std::pair<std::string, std::string>> &keysAndNames)
    {
        auto devices = DeviceV::Create(connection.serviceCtx);
        for (const auto &[key, name] : keysAndNames) {
            auto device = Device::Create(connection.serviceCtx);
            device->setKey(key);
            device->setName(name);
            devices->Add(device);
        }
        task.saveNodeAndCommit(connection.session, devices);
        return devices;
    }

    /// Stores `count` log entries of the device `name`, with `details`
    /// numbered from 0 (in order of writing).
    void addLogEntries(const std::string &name, int count, const std::string &details = "entry ")
    {
        auto entries = LogV::Create(connection.serviceCtx);
        for (int i = 0; i < count; ++i) {
            auto entry = Log::Create(connection.serviceCtx);
            entry->setDeviceKey("key-" + name);
            entry->setDeviceName(name);
            entry->setStatus("1");
            entry->setDetails(details + std::to_string(i));
            entries->Add(entry);
        }
        task.saveNodeAndCommit(connection.session, entries);
    }

    rig::Connection connection;
    IServerTask task;
};

} // namespace playerwriter
