// DeviceBrowse: the dialog in which the user picks the devices a playlist or
// platform is published to.
#pragma once

#include <QDialog>

#include <memory>

class DeviceV;
class INodeView;
class INodeViewTable;
class IScope;
class QDialogButtonBox;

/// Reads the devices (key and name, with their playlist and platform) into a
/// collection of its own and lets the user select some. After an accepted
/// exec, selectedDevices() holds the chosen devices in selection order, as
/// objects of the dialog's graph that the caller may change and save. GUI
/// thread only; lives for one exec of its caller.
class DeviceBrowse : public QDialog {
    Q_OBJECT
public:
    /// Builds the dialog and reads the devices. Throws the IException of the
    /// scope or the read to the caller.
    explicit DeviceBrowse(QWidget *parent = nullptr);
    ~DeviceBrowse() override;

    /// The chosen devices; empty unless the dialog was accepted.
    std::shared_ptr<DeviceV> selectedDevices() const { return m_selected; }
    INodeViewTable *table() const { return m_table; }
    QDialogButtonBox *buttons() const { return m_buttons; }

public slots:
    /// Takes the selected devices and closes; with none selected shows "No
    /// device selected!" and stays open.
    void accept() override;
    void reject() override;

private:
    std::shared_ptr<DeviceV> m_devices;
    std::shared_ptr<DeviceV> m_selected;
    std::shared_ptr<IScope> m_scope;
    std::shared_ptr<INodeView> m_nodeView;
    INodeViewTable *m_table = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
