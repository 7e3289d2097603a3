/*
 * Shows the web add-ons read from the server in a table and either manages them or lets the user
 * pick one. The constructor builds the widgets, then readAddOns fills m_addOns through m_scope and
 * gives the table a node view over both. Upload, file replacement, deletion and owner change each
 * run as a step inside devicesteps::guarded: the session is opened first, the change goes to the
 * server, and the Boolean result, where a caller wants it, is that of the whole step. The
 * selection drives the buttons through enableButtons, and accept turns the selected row into the
 * add-on the caller reads.
 */
#include "devices/webaddondialog.h"
#include "shell/errortext.h"

#include "devices/devicesteps.h"
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"

#include "WebAddOn.h"

#include "pallwick/kit/uiprompt.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// A translated column caption as a quoted alias of the query language.
std::string caption(const QString &text)
{
    return devicesteps::quoted(text.toStdString(), '\'');
}

} // namespace

WebAddOnTable::WebAddOnTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true) {}

// Only the display text of the group owner column is replaced; other roles and columns go to the
// base view, as does a cell without a view, an add-on or a service context. With
// m_groupOwnerColumn at -1 no real column matches, so choose mode always takes the base path.
QVariant WebAddOnTable::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    if (role != Qt::DisplayRole || column != m_groupOwnerColumn || !nodeView)
        return IAbstractItemView::data(nodeView, column, role);
    std::shared_ptr<WebAddOn> addOn = WebAddOn::fromFwNode(nodeView->node());
    ClientContext *context = ClientContext::instance();
    if (!addOn || !context->serviceCtx)
        return IAbstractItemView::data(nodeView, column, role);
    // The name is looked up on each call from the id stored in the add-on, so a new owner shows
    // with the next repaint and nothing is cached here.
    if (IGroup *group = context->serviceCtx->roleContext()->findGroupById(addOn->groupOwnerId()))
        return QString::fromStdString(group->name());
    return tr("Invalid");
}

// The update action is made in both modes as a child of the handler, but the dialog adds it to the
// menu and connects it in mode 0 alone.
WebAddOnActionHandler::WebAddOnActionHandler(WebAddOnDialog *dialog)
    : IActionHandler(dialog), m_dialog(dialog), m_update(new QAction(tr("Update WebAddon..."), this))
{
}

// Works on the first of the handler's node views; the table selects single rows. An empty
// selection, a node that is no add-on or a cancelled file dialog ends it before anything has
// changed.
void WebAddOnActionHandler::updateWebAddOnFile()
{
    const std::vector<std::shared_ptr<INodeView>> views = nodeViews();
    if (views.empty())
        return;
    std::shared_ptr<WebAddOn> addOn = WebAddOn::fromFwNode(views.front()->node());
    if (!addOn)
        return;
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(tr("WebAddon file (*.zip)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    replaceFile(addOn, dialog.selectedFiles().front());
}

bool WebAddOnActionHandler::replaceFile(const std::shared_ptr<WebAddOn> &addOn, const QString &path)
{
    ClientContext *context = ClientContext::instance();
    return devicesteps::guarded(
        m_dialog,
        [&] {
            // The field takes a changed copy, so that the save carries it as
            // an update of the field, which the server checks against the
            // user's write right.
            std::shared_ptr<IFileInfo> old = addOn->getFile();
            std::shared_ptr<IFileInfo> file = old ? old->clone() : IFileInfo::Create();
            file->setFilePath(path.toStdString(), /*setName=*/true);
            addOn->setFile(file);
            m_dialog->table()->resizeColumnToContents(0);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, addOn);
        },
        {addOn});
}

// Asks first, then turns the untyped container back into the add-on list and checks the index
// against it, because at() is called with it right after. A container of another type or an index
// past the end deletes nothing.
void WebAddOnActionHandler::delObject(const std::shared_ptr<FwNode> &container, size_t index)
{
    if (!askYesNo(m_dialog, tr("Delete item"), tr("Do you really want to delete this webaddon file?")))
        return;
    std::shared_ptr<WebAddOnV> addOns = WebAddOnV::fromFwNode(container);
    if (!addOns || index >= addOns->size())
        return;
    std::shared_ptr<WebAddOn> addOn = addOns->at(index);
    ClientContext *context = ClientContext::instance();
    devicesteps::guarded(
        m_dialog,
        [&] {
            auto scope = IScope::Create(context->serviceCtx, "WebAddOn");
            context->ensureSessionOpen(*context);
            context->deleteNode(context->session, addOn, scope);
            context->commitSession(context->session);
            // The row leaves the list after the commit, so a delete the server refuses throws
            // before this point and the list still holds the add-on. The backup is cleared last,
            // when both the server and the list have dropped it.
            IActionHandler::delObject(container, index);
            addOns->clearBackup();
        },
        {addOns});
}

// Builds the widgets of both modes and hides what the mode does not use, so the accessors and
// enableButtons can rely on every pointer. readAddOns has to come last: it sets up the table,
// connects to its selection and switches the buttons made here.
WebAddOnDialog::WebAddOnDialog(QWidget *parent, int mode) : QDialog(parent), m_mode(mode)
{
    setWindowTitle(tr("Manage AddOns"));
    m_load = new QPushButton(tr("Load WebAddon..."), this);
    m_groupOwner = new QPushButton(tr("Set GroupOwnerID"), this);
    m_groupOwner->setEnabled(false);
    m_table = new WebAddOnTable(this);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK starts disabled and follows the selection through enableButtons, so the dialog cannot be
    // accepted by this button without a picked row.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_close = new QPushButton(tr("Close"), this);

    m_handler = new WebAddOnActionHandler(this);
    if (m_mode == 0) {
        m_table->showActionButton(true);
        m_handler->addUserAction(m_handler->updateAction());
        connect(m_handler->updateAction(), &QAction::triggered, m_handler,
                &WebAddOnActionHandler::updateWebAddOnFile);
    }
    m_table->setActionHandler(m_handler);

    auto *tools = new QHBoxLayout;
    tools->addWidget(m_load);
    tools->addWidget(m_groupOwner);
    tools->addStretch(2);
    m_load->setVisible(m_mode == 0);
    m_groupOwner->setVisible(m_mode == 0);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_buttons);
    bottom->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(tools);
    layout->addLayout(bottom);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &WebAddOnDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &WebAddOnDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &WebAddOnDialog::reject);
    connect(m_load, &QPushButton::clicked, this, &WebAddOnDialog::loadWebAddOnFile);
    connect(m_groupOwner, &QPushButton::clicked, this, &WebAddOnDialog::setWebAddOnGroupOwnerID);

    readAddOns();
    resize(600, 600);
}

WebAddOnDialog::~WebAddOnDialog() = default;

// Reads the list once, from the constructor. The mode decides the scope: manage mode asks for the
// owner column too and permits deletion, choose mode asks for the file alone and shows no node
// actions. Fields are read-only in both, so changes go through the handler and the dialog's own
// methods, not through editing a cell.
void WebAddOnDialog::readAddOns()
{
    ClientContext *context = ClientContext::instance();
    m_addOns = WebAddOnV::Create(context->serviceCtx);
    devicesteps::guarded(this, [&] {
        if (m_mode == 0) {
            // With untranslated captions the scope reads WebAddOn(file 'File', group_owner_id
            // 'Group Owner'); the quoted words become the column headings.
            m_scope = IScope::Create(context->serviceCtx, "WebAddOn(file " + caption(tr("File")) +
                                                              ", group_owner_id " + caption(tr("Group Owner")) + ")");
            m_scope->rootScopeItem()->setNodePerm(INP_DELETE);
            m_scope->rootScopeItem()->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
            m_scope->rootScopeItem()->setVisibleNodeActions(INA_DELETE);
        } else {
            m_scope = IScope::Create(context->serviceCtx, "WebAddOn(file " + caption(tr("File")) + ")");
            m_scope->rootScopeItem()->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
            m_scope->rootScopeItem()->setVisibleNodeActions(static_cast<INodeAction>(0));
        }
        context->readNode(context->session, m_addOns, m_scope);
        m_nodeView = INodeView::Create(m_addOns, m_scope);
        // The column is looked up by the term's name, so it stays right if terms are added to the
        // scope or moved. Choose mode has no such term and passes -1.
        m_table->setGroupOwnerColumn(m_mode == 0 ? m_scope->rootScopeItem()->indexOfTermByName("group_owner_id") : -1);
        m_table->setNodeView(m_nodeView);
        // The buttons follow what the table holds picked, not the range a
        // change reports: when the picked row is deleted, the table picks
        // the next one and reports that change with empty ranges.
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { enableButtons(m_table->selectionModel()->hasSelection()); });
    });
    if (m_mode == 0) {
        m_table->resizeColumnsToContents();
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_buttons->hide();
        m_close->show();
    } else {
        m_buttons->show();
        m_close->hide();
    }
}

// Switches the buttons of both modes together; the one the current mode hides simply follows
// unseen.
void WebAddOnDialog::enableButtons(bool enable)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(enable);
    m_groupOwner->setEnabled(enable);
}

// The choice is stored before QDialog::accept ends exec(), so the caller finds it as soon as
// exec() returns. If turning the node into an add-on throws, the error is shown and the dialog
// stays open.
void WebAddOnDialog::accept()
{
    try {
        const std::vector<std::shared_ptr<INodeView>> views = m_table->selectedNodeViews();
        if (!views.empty())
            m_selected = WebAddOn::fromFwNode(views.front()->node());
        QDialog::accept();
    } catch (...) {
        showCurrentError(this);
    }
}

// The new add-ons join the shown list first and the list is then saved as a whole, so three paths
// give three rows and one commit. The list is also what guarded gets to restore, which is how a
// failure takes all the new rows away together.
bool WebAddOnDialog::uploadFiles(const QStringList &paths)
{
    ClientContext *context = ClientContext::instance();
    return devicesteps::guarded(
        this,
        [&] {
            IUser *user = context->session ? context->session->user() : nullptr;
            for (const QString &path : paths) {
                std::shared_ptr<WebAddOn> addOn = WebAddOn::Create(context->serviceCtx);
                std::shared_ptr<IFileInfo> file = addOn->getFile();
                if (!file) {
                    file = IFileInfo::Create();
                    addOn->setFile(file);
                }
                file->setFilePath(path.toStdString(), /*setName=*/true);
                if (user && user->ownerGroupCount() > 0 && user->ownerGroup(0))
                    addOn->setGroupOwnerId(user->ownerGroup(0)->id());
                m_addOns->Add(addOn);
            }
            m_table->resizeColumnToContents(0);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, m_addOns);
        },
        {m_addOns});
}

void WebAddOnDialog::loadWebAddOnFile()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(tr("WebAddon file (*.zip)"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    uploadFiles(dialog.selectedFiles());
}

// Each row has its own guarded step, so an error shown for one row leaves the loop running for the
// next. Rows whose node is no add-on are skipped.
void WebAddOnDialog::setGroupOwner(int groupId)
{
    ClientContext *context = ClientContext::instance();
    for (const std::shared_ptr<INodeView> &view : m_table->selectedNodeViews()) {
        std::shared_ptr<WebAddOn> addOn = WebAddOn::fromFwNode(view->node());
        if (!addOn)
            continue;
        // As for devices: a copy takes the owner, the listed add-on follows
        // once it is stored.
        devicesteps::guarded(this, [&] {
            auto changed = addOn->clone();
            changed->setGroupOwnerId(groupId);
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, changed);
            addOn->synchronize(changed, nullptr);
        });
    }
}

// Checks the selection before the group chooser opens, so the user is not asked for a group that
// would apply to nothing. Cancelling the chooser is silent, while accepting it without a group
// gives a warning.
void WebAddOnDialog::setWebAddOnGroupOwnerID()
{
    if (m_table->selectedNodeViews().empty()) {
        showWarning(this, tr("Warning"), tr("No WebAddOn selected"));
        return;
    }
    try {
        GroupDialog chooser(nullptr);
        if (chooser.exec() != QDialog::Accepted)
            return;
        IGroup *group = chooser.selectedGroup();
        if (!group) {
            showWarning(this, tr("Warning"), tr("No Group selected"));
            return;
        }
        setGroupOwner(group->id());
    } catch (...) {
        showCurrentError(this);
    }
}
