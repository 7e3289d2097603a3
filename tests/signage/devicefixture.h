// Devices as the players leave them, written by the tests as a second
// application (no player exists in the tests), and helpers to find and
// select their rows on the device page.
#pragma once

#include "devices/devicetable.h"
#include "playerwriter.h"
#include "shell/clientcontext.h"

#include "tessary/view/inodeview.h"

#include <QItemSelectionModel>

#include <optional>
#include <string>
#include <vector>

namespace devicefixture {

/// One device and what its player reported.
struct Player {
    std::string name{};
    std::string playlist{};             ///< name of a new linked playlist; empty: none
    std::string platform{};             ///< name of a new linked platform; empty: none
    int status = 0;                   ///< status code of a new status entry; 0: none
    std::string details{};              ///< the status link's text
    short progress = 0;               ///< download progress in percent
    IDateTime published{};              ///< PlaylistTS
    IDateTime reported{};               ///< PublishedOnDeviceTS
};

/// Stores the devices of `players` through `writer`; returns them saved, in
/// order.
inline std::shared_ptr<DeviceV> addPlayers(playerwriter::Writer &writer, const std::vector<Player> &players)
{
    const auto &ctx = writer.connection.serviceCtx;
    auto devices = DeviceV::Create(ctx);
    for (const Player &p : players) {
        auto device = Device::Create(ctx);
        device->setKey("key-" + p.name);
        device->setName(p.name);
        device->setDownloadProgress(p.progress);
        if (p.published.isValid())
            device->setPlaylistTS(p.published);
        if (p.reported.isValid())
            device->setPublishedOnDeviceTS(p.reported);
        if (!p.playlist.empty()) {
            auto playlist = Playlist::Create(ctx);
            playlist->setName(p.playlist);
            device->getPlaylistAssoc()->Attach(playlist, nullptr);
        }
        if (!p.platform.empty()) {
            auto platform = Platform::Create(ctx);
            platform->setName(p.platform);
            device->getPlatformAssoc()->Attach(platform, nullptr);
        }
        if (p.status != 0) {
            auto status = KeyTable::Create(ctx);
            status->setKey(p.status);
            status->setText("status " + std::to_string(p.status));
            device->getStatusAssoc()->Attach(status, nullptr);
            device->getStatusAssoc()->setText(p.details);
        }
        devices->Add(device);
    }
    writer.task.saveNodeAndCommit(writer.connection.session, devices);
    return devices;
}

/// The shown device named `name`; null when the page shows none.
inline std::shared_ptr<Device> shownDevice(const std::string &name)
{
    auto devices = ClientContext::instance()->deviceV;
    for (uint64_t i = 0; devices && i < devices->size(); ++i)
        if (devices->at(i)->getName() == name)
            return devices->at(i);
    return nullptr;
}

/// The row node view of the shown device named `name`; null when none.
inline std::shared_ptr<INodeView> rowOf(const std::string &name)
{
    const auto &view = ClientContext::instance()->deviceNodeView;
    for (size_t i = 0; view && i < view->subNodeViewCount(); ++i) {
        std::shared_ptr<INodeView> row = view->subNodeView(i);
        if (auto device = Device::fromFwNode(row->node()); device && device->getName() == name)
            return row;
    }
    return nullptr;
}

/// Selects the rows of the devices `names`, in that order, clearing the
/// selection first.
inline void selectDevices(DeviceTable &table, const std::vector<std::string> &names)
{
    table.selectionModel()->clearSelection();
    for (const std::string &name : names)
        if (std::shared_ptr<INodeView> row = rowOf(name))
            table.selectNodeView(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

/// The device `id` as stored, read by `writer` with `query`; null when gone.
inline std::shared_ptr<Device> storedDevice(playerwriter::Writer &writer, int64_t id,
                                            const std::string &links = "{Playlist, Platform, Status, Apk, PowerOnOff{Event}}")
{
    auto devices = DeviceV::Create(writer.connection.serviceCtx);
    writer.task.readNode(writer.connection.session, devices,
                         IScope::Create(writer.connection.serviceCtx, "Device[ID==" + std::to_string(id) + "]" + links));
    return devices->size() == 1 ? devices->at(0) : nullptr;
}

} // namespace devicefixture
