// PlatformActionHandler: the platform table's actions: a new platform with a
// unique default name, deleting a platform with its schedules, copying
// platforms with their playlist links and schedules, and publishing one
// platform to devices in one save.
#pragma once

#include "pallwick/kit/iactionhandler.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class DeviceV;
class PlatformV;
class QWidget;

/// The platform table's action handler. Owned by its table (its Qt parent).
/// GUI thread only; keeps no state besides the base's and the device
/// chooser.
class PlatformActionHandler : public IActionHandler {
    Q_OBJECT
public:
    /// Runs the device chooser; returns the chosen devices (objects the
    /// caller may change and save), or null when it was not accepted.
    using DeviceChooser = std::function<std::shared_ptr<DeviceV>()>;

    /// The scope a copy and a deletion work along: the platform, its
    /// playlist links, their schedules and events, not the playlists.
    static const char *const kPlatformScope;

    explicit PlatformActionHandler(QWidget *table);
    ~PlatformActionHandler() override;

    /// The first of `base` + 1, + 2, ... (`base` followed by the number)
    /// that no platform of `platforms` is named; the names compare exactly.
    static QString freeName(const std::shared_ptr<PlatformV> &platforms, const QString &base);
    /// Whether a platform of `platforms` is named `name`.
    static bool nameTaken(const std::shared_ptr<PlatformV> &platforms, const QString &name);

    /// Asks for a name (default "Platform" and the first free number) and
    /// creates the platform in the signed-in user's first owner group; an
    /// empty name is refused with a warning and asked again, a taken one
    /// gets the first free number appended. A failure takes the platform
    /// out again and shows "Error". The arguments are not used.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    /// Asks, and only on Yes deletes the platform at `index` of the
    /// collection `parent` with its links, schedules and events (the
    /// playlists stay), then removes it from the collection. A failure
    /// leaves it in place and shows "Error".
    void delObject(const std::shared_ptr<FwNode> &parent, size_t index) override;

    /// Replaces the chooser publish() runs (the default shows DeviceBrowse).
    void setDeviceChooser(DeviceChooser chooser) { m_chooser = std::move(chooser); }

public slots:
    /// Checks every playlist of the one selected platform, lets the user
    /// choose devices and links each to the platform alone, stamped with one
    /// publishing time, in one save. A failure rolls the devices back and
    /// shows "Error".
    void publish();
    /// Copies each selected platform under an asked name, with new playlist
    /// links, schedules and events, in one save.
    void copyPlatform();
    /// newObject with no parent and the class id -1.
    void newObjectSlot();

private:
    DeviceChooser m_chooser;
};
