// LogCentral: the device log page, the players' log entries filtered by
// device name and creation time and read page by page.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class LogTable;
class ProgressSyncTask;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolBar;

/// The device log page. Every read is a synchronous server call made through
/// the page's progress task; a failure is shown as "Error" and leaves the
/// page usable. GUI thread only; owned by the main window.
class LogCentral : public QWidget {
    Q_OBJECT
public:
    explicit LogCentral(QWidget *parent = nullptr);
    ~LogCentral() override;

    /// The where string of the device and time filters: a non-empty
    /// `deviceName` as `DeviceName == "..."` (backslashes and double quotes
    /// escaped), filled time fields ("dd.MM.yyyy hh:mm:ss") as a validFrom
    /// range whose missing end is 2001-01-01 00:00:00.000 or
    /// 9999-12-31 23:59:59.000. A field holding only the mask's literals
    /// ".. ::" is empty. Throws IException kind 0 "Date is not valid: " and
    /// the field's text for a field that is filled but no valid date.
    static std::string filterText(const QString &deviceName, const QString &from, const QString &to);

    /// Appends the name of every device of the client context's device
    /// collection to the device filter, in the collection's order.
    void loadDeviceNames();
    LogTable *logTable() const { return m_table; }
    QToolBar *toolBar() const { return m_toolBar; }
    bool isInitialized() const { return m_initialized; }
    void setInitialized(bool initialized) { m_initialized = initialized; }

    QComboBox *deviceCombo() const { return m_devices; }
    QLineEdit *fromEdit() const { return m_from; }
    QLineEdit *toEdit() const { return m_to; }
    QPushButton *olderButton() const { return m_older; }
    QPushButton *newerButton() const { return m_newer; }

public slots:
    void resetFilter();
    void load();
    /// The next older page.
    void forward();
    /// The next newer page.
    void backwards();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool read();

    bool m_initialized = false;
    QToolBar *m_toolBar;
    QComboBox *m_devices;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QPushButton *m_reset;
    QPushButton *m_load;
    QPushButton *m_older;
    QPushButton *m_newer;
    LogTable *m_table;
    std::unique_ptr<ProgressSyncTask> m_task;
};
