/*
 * Sets up the platform page's toolbar, and on load() reads the platforms and builds a view on
 * them; both results go into the shared client context, not into the page.
 */
#include "shell/platformcentral.h"

#include "shell/clientcontext.h"

#include "Platform.h"

#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QToolBar>

PlatformCentral::PlatformCentral(QWidget *parent) : QWidget(parent), m_toolBar(new QToolBar(this))
{
    m_toolBar->setObjectName(QStringLiteral("platformToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(tr("New Platform"));
    m_toolBar->hide();
}

void PlatformCentral::load()
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    auto scope = IScope::Create(context->serviceCtx, "Platform");
    // The view below is created on the platforms read here, with the same scope.
    context->readNode(context->session, context->platformV, scope);
    context->platformNodeView = INodeView::Create(context->platformV, scope);
}
