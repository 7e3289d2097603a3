/*
 * Builds the protocol page: the log table fills the layout, while the toolbar stays outside it.
 */
#include "shell/logcentral.h"

#include "shell/logtable.h"

#include <QToolBar>
#include <QVBoxLayout>

LogCentral::LogCentral(QWidget *parent)
    : QWidget(parent), m_toolBar(new QToolBar(this)), m_table(new LogTable(this))
{
    m_toolBar->setObjectName(QStringLiteral("logToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(tr("Refresh"));
    // Hidden explicitly, or it would appear together with the page.
    m_toolBar->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
}

void LogCentral::loadDeviceNames() {}
