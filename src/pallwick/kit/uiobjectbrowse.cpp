/*
 * Wraps the caller's scope item in a scope of its own, has the objects read from the server and
 * offers them in a browse-mode table. The constructor works in a fixed order: scope, empty
 * collection, server read, node view, table. accept remembers one index in terms of the source
 * model, while selectedNodeViews asks the table afresh at each call.
 */
#include "pallwick/kit/uiobjectbrowse.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/inodeviewtable.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

UIObjectBrowse::UIObjectBrowse(const std::shared_ptr<IScopeItem> &scopeItem,
                               const std::shared_ptr<ISession> &session, QWidget *parent)
    : QDialog(parent)
{
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto fwSession = std::dynamic_pointer_cast<FwSession>(session);
    // A null session and a session that is not an FwSession both end here, since the cast gives
    // null for either.
    if (!fwSession)
        throw IException(IEX_INTERNAL, "src/pallwick/uiobjectbrowse", 15, "UIObjectBrowse::UIObjectBrowse",
                         "Session object is null. Database cannot be accessed");
    auto item = std::dynamic_pointer_cast<FwScopeItem>(scopeItem);
    if (!item)
        throw IException(IEX_MISSING_ARGUMENT, "src/pallwick/uiobjectbrowse", __LINE__,
                         "UIObjectBrowse::UIObjectBrowse", "ScopeItem is null");
    m_scope = std::make_shared<FwScope>(0, std::string(), item->clazz(), 'F');
    m_scope->setRootScopeItem(item);
    m_objects = FwClassObjectV::Create(fwSession->sharedServiceCtx(), item->clazz());
    IServerTask task;
    UIServerCalls::bindTask(task, session);
    // Fills m_objects, so the node view created next covers the objects read. If the read throws,
    // the destructor below does not run, but the QDialog base still deletes m_buttons as its
    // child.
    UIServerCalls::instance().readNode(&task, session, m_objects, m_scope);
    m_nodeView = FwNodeView::Create(m_objects, m_scope);

    m_table = new INodeViewTable(m_nodeView, this, true);
    m_table->setBrowseMode(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSession(session);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UIObjectBrowse::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UIObjectBrowse::reject);
    m_table->resizeColumnsToContents();
    resize(1200, 600);
}

UIObjectBrowse::~UIObjectBrowse()
{
    // The table's model lets go of the node view before the dialog drops it.
    delete m_table;
}

std::vector<std::shared_ptr<INodeView>> UIObjectBrowse::selectedNodeViews() const
{
    return m_table ? m_table->selectedNodeViews() : std::vector<std::shared_ptr<INodeView>>{};
}

void UIObjectBrowse::accept()
{
    const QModelIndex current = m_table ? m_table->currentIndex() : QModelIndex();
    // The current index can stay valid after its row was deselected, for instance with Ctrl+click,
    // so the selection is tested as well.
    if (current.isValid() && m_table->selectionModel()->isSelected(current)) {
        auto *proxy = m_table->proxyModel();
        // Sorting and filtering give the proxy its own row numbers: the first row shown may be row
        // 7 of the source. The result is a plain QModelIndex, not a persistent one, so it holds
        // only until the source model changes.
        m_selectedIndex = proxy ? proxy->mapToSource(current) : current;
        QDialog::accept();
        return;
    }
    showCritical(this, QStringLiteral("Error"), tr("Please select an object"));
}

void UIObjectBrowse::reject()
{
    QDialog::reject();
}
