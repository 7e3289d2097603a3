// ProgressSyncTask: a modal progress dialog that is at the same time the
// request object of a long server call made on the GUI thread (saving
// uploaded media, reading the device log, downloading a playlist's files).
//
// The framework reports the call's progress through the request object's
// hooks; the dialog shows it on its bar and keeps the GUI responsive by
// processing pending events inside each hook, so that its Cancel button is
// served while the call runs. Cancel interrupts the running call, which then
// throws; callers tell a cancelled call from a failed one by isCancelled().
#pragma once

// moc reads this header as C++17 and cannot parse the C++20 library
// headers behind the request object; it needs only the QObject base.
#ifndef Q_MOC_RUN
#include "tessary/runtime/iservertask.h"
#endif

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

/// GUI thread only. Owned by its creator (a local object or a page member);
/// hidden between operations unless keepOpen is set. Application-modal while
/// shown, so that no other window takes input during the call.
class ProgressSyncTask : public QDialog, public IServerTask {
    Q_OBJECT
public:
    /// The dialog with `text` above its bar and Cancel button; not shown.
    explicit ProgressSyncTask(const QString &text, QWidget *parent = nullptr);
    ~ProgressSyncTask() override;

    /// Shows the dialog, clears the cancelled flag and starts a new count
    /// of `total` (its low 32 bits).
    void startProgress(uint64_t total) override;
    /// Sets the bar to `value` in percent of the total, truncated. After a
    /// start with a total of 0 (or before any start) the bar keeps its value.
    void progressChanged(uint64_t value) override;
    /// Hides the dialog unless keepOpen is set.
    void endProgress() override;

    /// Shows `text` in the label and processes pending events.
    void setText(const QString &text);
    void setKeepOpen(bool keepOpen);
    void setProgressBarHidden(bool hidden);
    void setCancelButtonHidden(bool hidden);
    /// True from a Cancel until the next startProgress.
    bool isCancelled() const;

    /// The widgets, for callers that lay out or drive the dialog.
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

public slots:
    /// Interrupts the call running with this task and marks it cancelled.
    void cancelTask();

private:
    uint32_t m_total = 0;    // total of the last startProgress; 0 before any
    QString m_text;          // the message shown in the label
    bool m_keepOpen = false; // endProgress leaves the dialog visible
    bool m_cancelled = false; // set by Cancel, cleared by startProgress
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
