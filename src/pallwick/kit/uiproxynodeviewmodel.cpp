/*
 * Plugs the rules of the node views into Qt's sort and filter proxy: a row's scope item decides
 * whether an object is shown, and the source view's lessThan hook decides the order. Qt hands both
 * callbacks indexes of the source model, from which they reach the FwNodeView of a row. The tree
 * proxy changes only compareColumn, the choice of the term to compare.
 */
#include "pallwick/kit/uiproxynodeviewmodel.h"

#include "pallwick/kit/uinodeviewtablemodel.h"
#include "pallwick/kit/uinodeviewtreemodel.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/iabstractitemview.h"
#include "tessary/graph/iobject.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

UIProxyNodeViewModel::UIProxyNodeViewModel(UINodeViewModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    FwMain::instance().registerProxyNodeViewModel(source, this);
    setSourceModel(source);
}

UIProxyNodeViewModel::~UIProxyNodeViewModel()
{
    // Needs the pointer kept in m_source, since sourceModel() no longer returns the source once
    // that model has been destroyed.
    FwMain::instance().UnregisterProxyNodeViewModel(m_source, this);
}

void UIProxyNodeViewModel::refreshFilter()
{
    invalidateFilter();
}

bool UIProxyNodeViewModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    try {
        FwNodeView *p = m_source->nodeViewOf(sourceParent);
        // sourceRow counts within sourceParent, so it serves as the child's position in the
        // parent's node view. A missing parent, child or node hides the row.
        std::shared_ptr<FwNodeView> child = p ? p->fwSubNodeView(static_cast<size_t>(sourceRow)) : nullptr;
        std::shared_ptr<FwNode> node = child ? child->node() : nullptr;
        if (!node)
            return false;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
        case FW_NODE_ASSOCOBJECT: {
            FwScopeItem *item = child->fwScopeItem().get();
            return item && item->contains(IObject::fromFwNode(node));
        }
        // Collections must pass, because Qt by default hides everything below a row that is
        // filtered out.
        case FW_NODE_CLASSOBJECTV:
        case FW_NODE_ASSOCOBJECTV:
            return true;
        default:
            return false;
        }
    } catch (...) {
        logCurrentException("UIProxyNodeViewModel::filterAcceptsRow");
        return false;
    }
}

bool UIProxyNodeViewModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // False for either order of the pair makes the sort take the two rows as equal.
    if (!left.internalPointer() || !right.internalPointer())
        return false;
    try {
        auto *l = static_cast<FwNodeView *>(left.internalPointer());
        auto *r = static_cast<FwNodeView *>(right.internalPointer());
        // Each side gets its own column: in a tree, a row with standard term 0 and one with
        // standard term 2 are compared by columns 0 and 2.
        return m_source->view()->lessThan(l->shared_from_this(), compareColumn(left), r->shared_from_this(),
                                          compareColumn(right));
    } catch (...) {
        logCurrentException("UIProxyNodeViewModel::lessThan");
        return false;
    }
}

UIProxyNodeViewTableModel::UIProxyNodeViewTableModel(UINodeViewTableModel *source, QObject *parent)
    : UIProxyNodeViewModel(source, parent)
{
}

UIProxyNodeViewTreeModel::UIProxyNodeViewTreeModel(UINodeViewTreeModel *source, QObject *parent)
    : UIProxyNodeViewModel(source, parent)
{
}

int UIProxyNodeViewTreeModel::compareColumn(const QModelIndex &index) const
{
    auto *n = static_cast<FwNodeView *>(index.internalPointer());
    // A row without its own scope item borrows the root's standard term; the index's column counts
    // only when the root has no scope item either.
    if (!n || !n->fwScopeItem()) {
        FwNodeView *root = nodeViewModel()->rootFwNodeView();
        return root && root->fwScopeItem() ? root->fwScopeItem()->standardTerm() : index.column();
    }
    return n->fwScopeItem()->standardTerm();
}
