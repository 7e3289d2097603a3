// DeviceTable: the device page. A stand-in with what the main window relies on.
#pragma once

#include <QWidget>

class QToolBar;

/// The device page. GUI thread only; owned by the main window.
class DeviceTable : public QWidget {
    Q_OBJECT
public:
    explicit DeviceTable(QWidget *parent = nullptr);

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    /// Reads the devices into ClientContext::deviceV and sets
    /// deviceNodeView. Throws the server's IException.
    void load();

private:
    QToolBar *m_toolBar;
};
