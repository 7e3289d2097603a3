/*
 * Loads the templates into the shared client context, keeps the scope and node view beside them,
 * and works out whether the user may edit templates.
 */
#include "media/templatelist.h"

#include "shell/clientcontext.h"

#include "Template.h"

#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/view/inodeview.h"

TemplateList::TemplateList(QWidget *parent) : INodeViewList(parent, /*sortable=*/true) {}

void TemplateList::load()
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    auto scope = IScope::Create(context->serviceCtx, "Template");
    context->readNode(context->session, context->templateV, scope);
    context->templateScope = scope;
    context->templateNodeView = INodeView::Create(context->templateV, scope);
    IUser *user = context->session ? context->session->user() : nullptr;
    // Administrators pass at once; for others, or without a session or user, the collection's
    // INP_NEW permission decides. This is evaluated after the read.
    context->templatesEditable = (user && user->isAdmin()) || context->templateV->hasNodePerm(INP_NEW);
}
