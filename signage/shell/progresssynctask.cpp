/*
 * Shows the progress of a running call and takes the wish to cancel it. A call passes through
 * startProgress(), any number of progressChanged() and endProgress(), which share the total and
 * the cancelled flag. Pending events are processed inside the first two, so cancelTask() can run
 * in the middle of the call that reports here.
 */
#include "shell/progresssynctask.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressSyncTask::ProgressSyncTask(const QString &text, QWidget *parent)
    : QDialog(parent), m_text(text)
{
    m_label = new QLabel(text, this);
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setMinimum(0);
    m_bar->setMaximum(100);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressSyncTask::cancelTask);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancelButton, 0, Qt::AlignCenter);

    resize(350, 80);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Progress"));
    // A title, but no close, minimise or maximise button: the call ends
    // the dialog, or Cancel does.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

ProgressSyncTask::~ProgressSyncTask() = default;

void ProgressSyncTask::startProgress(uint64_t total)
{
    show();
    // Cleared before the events are processed, so that a Cancel served by processEvents() below
    // stays recorded.
    m_cancelled = false;
    m_total = static_cast<uint32_t>(total);
    QApplication::processEvents();
}

void ProgressSyncTask::progressChanged(uint64_t value)
{
    // Without a total there is no share to show; the bar keeps its value.
    if (m_total != 0) {
        // For example, 50 of 200 gives 25, and 1 of 3 gives 33.3, shown as 33. A value beyond the
        // total leaves the bar where it was.
        const double percent = static_cast<double>(value) / static_cast<double>(m_total) * 100.0;
        if (percent >= 0.0 && percent <= 100.0)
            m_bar->setValue(static_cast<int>(percent));
    }
    QApplication::processEvents();
    qDebug("Progress %llu from %u", static_cast<unsigned long long>(value), m_total);
}

void ProgressSyncTask::endProgress()
{
    if (!m_keepOpen)
        hide();
}

void ProgressSyncTask::setText(const QString &text)
{
    m_text = text;
    m_label->setText(text);
    QApplication::processEvents();
}

void ProgressSyncTask::setKeepOpen(bool keepOpen)
{
    // Takes effect at the next endProgress(); it neither shows nor hides the dialog itself.
    m_keepOpen = keepOpen;
}

void ProgressSyncTask::setProgressBarHidden(bool hidden)
{
    m_bar->setHidden(hidden);
}

void ProgressSyncTask::setCancelButtonHidden(bool hidden)
{
    m_cancelButton->setHidden(hidden);
}

bool ProgressSyncTask::isCancelled() const
{
    return m_cancelled;
}

void ProgressSyncTask::cancelTask()
{
    interrupt();
    m_cancelled = true;
}
