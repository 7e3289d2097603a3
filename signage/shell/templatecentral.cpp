/*
 * Builds the template page from a template list, which fills the layout, and a toolbar that starts
 * hidden and stays outside the layout. Its New Template action is enabled until
 * disableNewTemplate() is called.
 */
#include "shell/templatecentral.h"

#include "shell/templatelist.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

TemplateCentral::TemplateCentral(QWidget *parent)
    : QWidget(parent), m_toolBar(new QToolBar(this)), m_list(new TemplateList(this))
{
    m_toolBar->setObjectName(QStringLiteral("templateToolBar"));
    m_toolBar->setMovable(false);
    m_newTemplate = m_toolBar->addAction(tr("New Template"));
    m_toolBar->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
}

void TemplateCentral::disableNewTemplate()
{
    m_newTemplate->setEnabled(false);
}
