// Drives the modal dialogs a client test opens: each step answers the active
// modal widget in turn (Qt's file dialog, the media import dialog, ...), so
// that code that runs exec() can be tested as a person uses it.
#pragma once

#include "media/mediadialog.h"
#include "shell/progresssynctask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

namespace modaltest {

/// Answers modal dialogs in turn: each step gets the active modal widget
/// and returns true when it handled it. With no step left, a modal dialog
/// (other than a progress dialog) is rejected, so a failing test cannot
/// hang on one.
class ModalDriver {
public:
    using Step = std::function<bool(QWidget *modal)>;
    ModalDriver()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    std::deque<Step> steps;
    std::function<void()> onPoll;

private:
    void poll()
    {
        if (onPoll)
            onPoll();
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<ProgressSyncTask *>(modal))
            return;
        if (steps.empty()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        if (steps.front()(modal))
            steps.pop_front();
    }
    QTimer m_timer;
};

/// A step choosing `names` (typed, in that order) in `dir` in Qt's file
/// dialog; `check` sees the dialog first.
inline ModalDriver::Step chooseFiles(const std::string &dir, const QStringList &names,
                                     std::function<void(QFileDialog *)> check = {})
{
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        dialog->setDirectory(QString::fromStdString(dir));
        if (check)
            check(dialog);
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(quoted.join(QLatin1Char(' ')));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    };
}

/// A step on the import dialog, taken once `ready` holds for it.
inline ModalDriver::Step onMediaDialog(std::function<void(MediaDialog *)> action,
                                       std::function<bool(MediaDialog *)> ready = {})
{
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<MediaDialog *>(modal);
        if (!dialog || !dialog->isEnabled() || (ready && !ready(dialog)))
            return false;
        action(dialog);
        return true;
    };
}

/// Clicks `button` once the event loop runs again (from inside a step, the
/// dialog's exec() must get control back first).
inline void queuedClick(QAbstractButton *button)
{
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

} // namespace modaltest
