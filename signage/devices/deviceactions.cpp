// The device actions of the device page: the DeviceTable slots of its
// toolbar and context menu, and the action handler's Delete. Each runs on
// the GUI thread inside a DeviceAction, so that no poll result is handed
// over or merged while it changes devices.
#include "devices/deviceactionhandler.h"
#include "shell/errortext.h"

#include "devices/apkdialog.h"
#include "devices/devicesteps.h"
#include "devices/devicetable.h"
#include "devices/scheduledialog.h"
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"

#include "Apk.h"
#include "Device.h"
#include "Platform.h"
#include "Playlist.h"
#include "Schedule.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// Only marked for translation here; saveErrorText looks the text up when it is needed, and the
// context must be DeviceTable in both places for the lookup to match.
const char *const kConnectionLost = QT_TRANSLATE_NOOP("DeviceTable", "Connection to server was lost, please try again.");

// Rows whose node is not a Device are left out, so the result can be shorter than the selection.
// The shared pointers keep the devices alive for the whole action.
std::vector<std::shared_ptr<Device>> selectedDevices(const IAbstractItemView &view)
{
    std::vector<std::shared_ptr<Device>> devices;
    for (const std::shared_ptr<INodeView> &nodeView : view.selectedNodeViews())
        if (std::shared_ptr<Device> device = Device::fromFwNode(nodeView->node()))
            devices.push_back(std::move(device));
    return devices;
}

// Whether the association object links an object that is not the null
// object.
bool linksObject(const std::shared_ptr<IAssocObject> &assoc)
{
    // Three cases count as unlinked: no association object, one without an object, and one leading
    // to the null object, which is a real pointer and needs its own test.
    if (!assoc)
        return false;
    std::shared_ptr<IObject> object = IObject::fromFwNode(assoc->classObject());
    return object && !object->isNull();
}

// The text of the exception being handled, with the fixed text for a lost
// connection. Only inside a catch block.
QString saveErrorText()
{
    try {
        // Rethrows the exception the caller is handling so that it can be sorted by type; with
        // none being handled this would end the program.
        throw;
    } catch (const IException &e) {
        if (e.type() == IEX_CONNECTION)
            return QCoreApplication::translate("DeviceTable", kConnectionLost);
        return QString::fromStdString(e.whatAll());
    } catch (...) {
        return currentErrorText();
    }
}

// Called from catch blocks that still have an error to show, so its own failure is logged and goes
// no further. Without a session there is nothing to roll back.
void rollbackSession(ClientContext *context)
{
    try {
        if (context->session)
            context->rollbackSession(context->session);
    } catch (...) {
        logCurrentException("rolling back the session after a failed device action");
    }
}

} // namespace

// The initializer takes the mutex before the body runs, so both counters change under it. From
// depth 0 and serial 7, an action runs at depth 1 and serial 8 and leaves depth 0 and serial 9,
// which tells a read begun at 7 or 8 from one begun afterwards.
DeviceAction::DeviceAction(DeviceTable *table) : m_table(table), m_lock(table->m_deviceMutex)
{
    ++m_table->m_actionDepth;
    ++m_table->m_actionSerial;
    // The action may change the shown devices: the next read is merged
    // whatever it holds.
    m_table->m_mergedContent.clear();
}

// The body runs before the member m_lock is destroyed, so the counters change while the mutex is
// still held. This holds for early returns from an action too.
DeviceAction::~DeviceAction()
{
    ++m_table->m_actionSerial;
    --m_table->m_actionDepth;
}

void DeviceTable::detPlaylist()
{
    detach(/*playlist=*/true);
}

void DeviceTable::detPlatform()
{
    detach(/*playlist=*/false);
}

// Asks once, then treats each selected device as a step of its own with its own commit. Of three
// devices whose second is refused, the first stays detached and the third is still tried, because
// the result of guarded is not looked at.
void DeviceTable::detach(bool playlist)
{
    // Taken before the question: a message box runs its own event loop, in which poll results
    // could otherwise be merged.
    DeviceAction action(this);
    try {
        const QString title = playlist ? tr("Detach Playlist") : tr("Detach Platform");
        const QString text = playlist ? tr("Do you really want to detach the Playlist on selected devices?")
                                      : tr("Do you really want to detach the Platform on selected devices?");
        if (!askYesNo(nullptr, title, text))
            return;
        ClientContext *context = ClientContext::instance();
        for (const std::shared_ptr<Device> &device : selectedDevices(*this)) {
            devicesteps::guarded(
                nullptr,
                [&] {
                    std::shared_ptr<IAssocObject> assoc;
                    if (playlist)
                        assoc = device->getPlaylistAssoc();
                    else
                        assoc = device->getPlatformAssoc();
                    if (linksObject(assoc))
                        assoc->Detach();
                    device->setPlaylistTS(IDateTime::now());
                    context->ensureSessionOpen(*context);
                    context->saveNodeAndCommit(context->session, device);
                },
                {device});
        }
        enableActions();
    } catch (...) {
        showCurrentError(nullptr);
    }
}

// Locks the device on the server, reads a separate copy with its schedule, lets the user edit that
// and saves it. Early returns are possible only before the lock is held; from then on errors are
// caught, so control reaches the unlock at the end.
void DeviceTable::powerOnOff()
{
    DeviceAction action(this);
    const std::vector<std::shared_ptr<Device>> devices = selectedDevices(*this);
    if (devices.size() != 1) {
        showWarning(nullptr, tr("Warning"), tr("Please select just one device"));
        return;
    }
    const std::shared_ptr<Device> &device = devices.front();
    ClientContext *context = ClientContext::instance();
    const int64_t id = device->id();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool cursorSet = true;
    // Qt stacks override cursors, so a second restore could take away one set elsewhere. The flag
    // makes repeated calls harmless: the catch block calls this without knowing whether the cursor
    // was already put back before the dialog.
    const auto restoreCursor = [&cursorSet] {
        if (cursorSet)
            QApplication::restoreOverrideCursor();
        cursorSet = false;
    };
    bool locked = false;
    try {
        context->ensureSessionOpen(*context);
        locked = context->lockObject(context->session, id, LockWrite);
    } catch (...) {
        restoreCursor();
        showCritical(nullptr, tr("Error"), currentErrorText());
        return;
    }
    if (!locked) {
        restoreCursor();
        showWarning(this, tr("Warning"), tr("Power On Off is currently being edited by a different user."));
        return;
    }
    try {
        // A reference read for the purpose: a cancelled dialog leaves the
        // shown device untouched.
        std::shared_ptr<Device> reference = Device::CreateRef(context->serviceCtx);
        // For id 42 the scope is Device[ID==42]{PowerOnOff{Event}}: that one device, its schedule
        // and the schedule's events.
        context->readNode(context->session, reference,
                          IScope::Create(context->serviceCtx,
                                         "Device[ID==" + std::to_string(id) + "]{PowerOnOff{Event}}"));
        // A device without a schedule gets a new one, attached to the reference before the dialog
        // opens so that it belongs to what is saved. After Cancel nothing of it is stored.
        std::shared_ptr<Schedule> schedule = reference->getPowerOnOff();
        if (!schedule || schedule->isNull()) {
            schedule = Schedule::Create(context->serviceCtx);
            reference->getPowerOnOffAssoc()->Attach(schedule, nullptr);
        }
        restoreCursor();
        ScheduleDialog dialog(schedule, nullptr);
        if (dialog.exec() == QDialog::Accepted) {
            reference->setPowerOnOffTS(IDateTime::now());
            reference->getPowerOnOffAssoc()->setGroupOwnerIdRecursive(device->groupOwnerId(), nullptr);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, reference);
        }
    } catch (...) {
        const QString text = currentErrorText();
        restoreCursor();
        rollbackSession(context);
        showCritical(nullptr, tr("Error"), text);
    }
    // Runs after a save, a Cancel and a failure alike. The outcome is settled by now, so a failed
    // unlock is only logged.
    try {
        context->unlockObject(context->session, id);
    } catch (...) {
        logCurrentException("unlocking a device after its power schedule");
    }
}

// Writes the new name straight into the shown device and then saves it, so a failure has to be
// undone locally as well as in the session. Errors up to setName are handled apart, because no
// save has been started by then.
void DeviceTable::renameDevice()
{
    DeviceAction action(this);
    const std::vector<std::shared_ptr<Device>> devices = selectedDevices(*this);
    if (devices.size() != 1) {
        showWarning(nullptr, tr("Warning"), tr("Please select just one device"));
        return;
    }
    const std::shared_ptr<Device> &device = devices.front();
    try {
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("renameDeviceDialog"));
        auto *edit = new QLineEdit(QString::fromStdString(device->getName()), &dialog);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return;
        device->setName(edit->text().toStdString());
    } catch (...) {
        showCurrentError(nullptr);
        return;
    }
    ClientContext *context = ClientContext::instance();
    try {
        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, device);
    } catch (...) {
        const QString text = saveErrorText();
        rollbackSession(context);
        // The shown device keeps what the server holds.
        try {
            device->rollback();
        } catch (...) {
            logCurrentException("restoring a device's name after a failed rename");
        }
        // The box waits for the user, so it comes after both rollbacks; its text was taken before
        // them.
        showCritical(nullptr, tr("Error"), text);
    }
}

void DeviceTable::setGroupOwnerId()
{
    DeviceAction action(this);
    const std::vector<std::shared_ptr<Device>> devices = selectedDevices(*this);
    if (devices.size() != 1) {
        showWarning(nullptr, tr("Warning"), tr("Please select just one device"));
        return;
    }
    const std::shared_ptr<Device> &device = devices.front();
    try {
        GroupDialog chooser(nullptr);
        if (chooser.exec() != QDialog::Accepted)
            return;
        IGroup *group = chooser.selectedGroup();
        if (!group) {
            showWarning(nullptr, tr("Warning"), tr("No Group selected"));
            return;
        }
        const int groupId = static_cast<int>(group->id());
        ClientContext *context = ClientContext::instance();
        // The new owner goes onto a copy; the shown device takes it once it
        // is stored. A rollback would not bring the old owner back: the
        // owner is no field with a backup value.
        devicesteps::guarded(nullptr, [&] {
            auto changed = device->clone();
            // The scope covers the device and its StatusAssoc; the playlist, platform and package
            // links are not named in it.
            changed->setGroupOwnerIdRecursive(groupId, IScope::Create(context->serviceCtx, "Device{StatusAssoc}"));
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, changed);
            // Reached only when the save did not throw. With owner 3 and choice 5, the clone
            // carries 5 during the save, and a refusal leaves the shown device at 3.
            device->synchronize(changed, nullptr);
        });
    } catch (...) {
        showCurrentError(nullptr);
    }
}

// Gives the chosen package to the selected devices in one commit, where detach commits device by
// device.
void DeviceTable::updateApk()
{
    DeviceAction action(this);
    std::vector<std::shared_ptr<Device>> devices;
    std::shared_ptr<Apk> package;
    bool deletePlaylists = false;
    try {
        ApkDialog dialog(nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return;
        package = dialog.selectedApk();
        deletePlaylists = dialog.deletePlaylists();
        devices = selectedDevices(*this);
    } catch (...) {
        showCurrentError(nullptr);
        return;
    }
    if (!package || devices.empty())
        return;
    ClientContext *context = ClientContext::instance();
    try {
        std::shared_ptr<DeviceV> collection = DeviceV::Create(context->serviceCtx);
        for (const std::shared_ptr<Device> &device : devices) {
            device->getApkAssoc()->Attach(package, nullptr);
            device->getApkAssoc()->setDeletePlaylists(deletePlaylists);
            collection->Add(device);
        }
        // The save goes through a task of its own but in the context's session, which is why the
        // failure path can roll it back through the context.
        IServerTask task;
        context->ensureSessionOpen(task);
        task.saveNodeAndCommit(context->session, collection);
        repaintRows();
    } catch (...) {
        const QString text = saveErrorText();
        rollbackSession(context);
        // Covers devices the loop above did not reach, too. Each has its own try block, so one
        // that cannot be restored does not keep the others from it.
        for (const std::shared_ptr<Device> &device : devices) {
            try {
                device->rollback();
            } catch (...) {
                logCurrentException("restoring a device after a failed package update");
            }
        }
        showCritical(nullptr, tr("Error"), text);
    }
}

DeviceActionHandler::DeviceActionHandler(DeviceTable *table) : IActionHandler(table), m_table(table) {}

void DeviceActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    DeviceAction action(m_table);
    try {
        std::shared_ptr<DeviceV> devices = DeviceV::fromFwNode(node);
        if (!devices || index >= devices->size())
            return;
        const int64_t id = devices->at(index)->id();
        if (!askYesNo(nullptr, tr("Delete device"), tr("Do you really want to delete this device?")))
            return;
        // The collection may have changed while the question was open: take
        // the device by its id again.
        uint64_t at = devices->size();
        // With ids 10, 11, 12 and index 1 the wanted id is 11; if 10 goes meanwhile, 11 is found
        // at 0, while the old index would hit 12. A result equal to the size means not found.
        for (uint64_t i = 0; i < devices->size(); ++i) {
            if (std::shared_ptr<Device> device = devices->at(i); device && device->id() == id) {
                at = i;
                break;
            }
        }
        if (at == devices->size())
            return;
        std::shared_ptr<Device> device = devices->at(at);
        ClientContext *context = ClientContext::instance();
        const bool deleted = devicesteps::guarded(nullptr, [&] {
            context->ensureSessionOpen(*context);
            // Every link of the device goes with it, read as stored now: a
            // link left behind (a platform published or a status reported
            // since the page read the device) would keep the server from
            // deleting the device. What they lead to stays.
            context->deleteNode(context->session, device,
                                IScope::Create(context->serviceCtx, "Device{PowerOnOff{Event}, PlaylistAssoc, "
                                                                    "PlatformAssoc, ApkAssoc, StatusAssoc}"));
            context->commitSession(context->session);
        });
        // guarded returns false when the delete or its commit failed; the collection then keeps
        // the device.
        if (deleted)
            devices->Delete(at);
    } catch (...) {
        showCurrentError(nullptr);
    }
}
