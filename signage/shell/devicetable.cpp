/*
 * Builds the device page with its toolbar, hidden at first, and on load() refills the context's
 * device collection and replaces the node view over it.
 */
#include "shell/devicetable.h"

#include "shell/clientcontext.h"

#include "Device.h"

#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QToolBar>

DeviceTable::DeviceTable(QWidget *parent) : QWidget(parent), m_toolBar(new QToolBar(this))
{
    m_toolBar->setObjectName(QStringLiteral("deviceToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(tr("Synchronize"));
    m_toolBar->hide();
}

void DeviceTable::load()
{
    ClientContext *context = ClientContext::instance();
    // The context serves as its own request object here; readNode() below needs the session open.
    context->ensureSessionOpen(*context);
    auto scope = IScope::Create(context->serviceCtx, "Device");
    context->readNode(context->session, context->deviceV, scope);
    context->deviceNodeView = INodeView::Create(context->deviceV, scope);
}
