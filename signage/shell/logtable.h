// LogTable: the table of device log entries on the protocol page. A stand-in
// with what the main window relies on.
#pragma once

#include <QTableWidget>

/// The log table. GUI thread only; owned by its page.
class LogTable : public QTableWidget {
    Q_OBJECT
public:
    explicit LogTable(QWidget *parent = nullptr);

    /// Sets the columns up; called once, on the page's first show.
    void setup();
    bool initialised() const { return m_initialised; }
    void setInitialised(bool initialised) { m_initialised = initialised; }

private:
    bool m_initialised = false;
};
