/*
 * Joins the template list and the layout tree in a splitter and lets the list's selection drive
 * the tree. A selected node goes to showTemplateLayout, which reads the layout from the server
 * when the list's load did not bring it, then hands it to the tree. The tool bar sends "new
 * Template" to the list's own action handler and handles the group change here, on a clone that is
 * saved before the listed template is touched. Server work goes through the session in the shared
 * ClientContext, which is opened before each call that needs it.
 */
#include "templates/templatecentral.h"
#include "shell/errortext.h"

#include "editors/playlisttree.h"
#include "templates/templateactionhandler.h"
#include "templates/templatelist.h"
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"

#include "Playlist.h"
#include "Template.h"

#include "pallwick/kit/uiprompt.h"
#include "common/iexception.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QApplication>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// This path starts at the association, not at Template, because readNode is given the
// PlaylistAssoc of a template that is already in memory.
const char *const kLayoutScope = "Template::PlaylistAssoc{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, "
                                 "NestedItem::ChildItem*{BeginSyncRef, EndSyncRef}}}}";

/// The application-wide wait cursor for one scope.
class OverrideCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // gives it on early return and on exceptions too; a copy would restore twice, hence the
    // deleted copy operations.
    OverrideCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;
};

} // namespace

// The splitter must exist before the list, which takes it as parent; members are built in the
// order the class declares them, so keep m_splitter declared ahead of m_list. The tree starts as a
// child of the page and moves under the splitter in addWidget.
TemplateCentral::TemplateCentral(QWidget *parent)
    : QWidget(parent),
      m_splitter(new QSplitter(Qt::Horizontal, this)),
      m_list(new TemplateList(m_splitter)),
      m_tree(new PlaylistTree(PlaylistTree::Preview, this))
{
    setObjectName(QStringLiteral("templatePage"));
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_tree);
    m_splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tree->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    // The tree is the context object, so Qt drops this connection when the tree is destroyed.
    connect(m_list, &INodeViewList::nodeViewSelected, m_tree,
            [this](std::shared_ptr<INodeView> nodeview) { showTemplateLayout(std::move(nodeview)); });
    // Needs m_list, since the "new Template" action connects to the handler the list owns.
    createToolBar();
}

TemplateCentral::~TemplateCentral() = default;

void TemplateCentral::createToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("templateToolBar"));
    m_toolBar->setMovable(false);
    m_newTemplate = m_toolBar->addAction(tr("new Template"));
    m_newTemplate->setObjectName(QStringLiteral("newTemplate"));
    connect(m_newTemplate, &QAction::triggered, m_list->templateHandler(), &TemplateActionHandler::newObjectSlot);
    m_setGroupOwner = m_toolBar->addAction(tr("Set GroupOwnerID"));
    m_setGroupOwner->setObjectName(QStringLiteral("setGroupOwnerId"));
    connect(m_setGroupOwner, &QAction::triggered, this, &TemplateCentral::setGroupOwnerId);
    ClientContext *context = ClientContext::instance();
    IUser *user = context->session ? context->session->user() : nullptr;
    // Decided once, for the user of the session at construction; without a session or user the
    // action stays hidden.
    m_setGroupOwner->setVisible(user && user->isAdmin());
    m_toolBar->hide();
}

void TemplateCentral::disableNewTemplate()
{
    m_newTemplate->setEnabled(false);
}

void TemplateCentral::showTemplateLayout(std::shared_ptr<INodeView> nodeview)
{
    try {
        auto shown = nodeview ? Template::fromFwNode(nodeview->node()) : nullptr;
        // No node, a node that is no template and a null template reference all clear the tree, so
        // it does not go on showing the previous selection's layout.
        if (!shown || shown->isNull()) {
            m_tree->setNodeView(nullptr);
            return;
        }
        auto layout = shown->getPlaylist();
        if (!layout || layout->isNull()) {
            ClientContext *context = ClientContext::instance();
            // Lives only in this block. When the read throws, unwinding restores the normal cursor
            // before the handler below shows its error box.
            OverrideCursor wait;
            auto scope = IScope::Create(context->serviceCtx, kLayoutScope);
            context->ensureSessionOpen(*context);
            context->readNode(context->session, shown->getPlaylistAssoc(), scope);
            // The read fills the template's own association, so the layout has to be asked for
            // again; the pointer fetched earlier was missing or null.
            layout = shown->getPlaylist();
        }
        m_tree->setPlaylistNode(layout);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void TemplateCentral::setGroupOwnerId()
{
    ClientContext *context = ClientContext::instance();
    bool sent = false; // the save reached the server
    try {
        const auto views = m_list->selectedNodeViews();
        // Both an empty selection and one of several templates end here, although the list allows
        // selecting several for copying.
        if (views.size() != 1) {
            showWarning(nullptr, tr("Warning"), tr("Please select one Template"));
            return;
        }
        auto listed = views.front() ? Template::fromFwNode(views.front()->node()) : nullptr;
        if (!listed || listed->isNull())
            return;
        GroupDialog chooser(nullptr);
        // Cancelling ends quietly, while accepting without a group gets a warning.
        if (chooser.exec() != QDialog::Accepted)
            return;
        IGroup *group = chooser.selectedGroup();
        if (!group) {
            showWarning(nullptr, tr("Warning"), tr("No Group selected"));
            return;
        }
        // The new owner goes onto a copy of the template with everything
        // loaded with it; the listed template takes it only once it is
        // stored. A rollback of the listed graph would not bring the old
        // owner back: the owner is no field with a backup value.
        auto changed = listed->clone();
        changed->setGroupOwnerIdRecursive(static_cast<int>(group->id()), nullptr);
        context->ensureSessionOpen(*context);
        // Set before the call because the call itself may throw. Failures before this point, in
        // the dialog, the clone or opening the session, leave it false and skip the rollback.
        sent = true;
        context->saveNodeAndCommit(context->session, changed);
        listed->synchronize(changed, nullptr);
    } catch (...) {
        if (sent) {
            try {
                context->rollbackSession(context->session);
            } catch (...) {
                // The save-and-commit call rolled back already; a failing
                // second rollback changes nothing.
            }
        }
        // Once the inner handler has ended, the exception being handled is the first one again,
        // not one thrown by the rollback.
        showCurrentError(nullptr);
    }
}
