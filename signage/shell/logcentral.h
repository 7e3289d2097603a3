// LogCentral: the protocol page. A stand-in with what the main window relies on.
#pragma once

#include <QWidget>

class LogTable;
class QToolBar;

/// The protocol page. GUI thread only; owned by the main window.
class LogCentral : public QWidget {
    Q_OBJECT
public:
    explicit LogCentral(QWidget *parent = nullptr);

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    LogTable *table() const { return m_table; }
    /// Whether the page was initialised on its first show.
    bool initialised() const { return m_initialised; }
    void setInitialised(bool initialised) { m_initialised = initialised; }
    /// Fills the device filter with the names of the devices.
    void loadDeviceNames();

private:
    QToolBar *m_toolBar;
    LogTable *m_table;
    bool m_initialised = false;
};
