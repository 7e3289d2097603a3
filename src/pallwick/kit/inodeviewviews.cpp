// The three concrete node-view views and their private objects: model
// creation, signals and the shared event handling of IAbstractItemView.
#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "pallwick/kit/iabstractitemview_p.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"
#include "pallwick/kit/uinodeviewtablemodel.h"
#include "pallwick/kit/uinodeviewtreemodel.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "tessary/graph/inode.h"
#include "tessary/view/fwnodeview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace {

/// Steps 3 to 6 of every view's construction.
void setUpView(IAbstractItemView *facade, IAbstractItemViewPrivate *d, QAbstractItemView *view, int viewKind)
{
    // Called from the constructors' bodies, when the Qt view and the facade with its private
    // object are complete.
    facade->setActionHandler(new IActionHandler(view));
    d->delegate = new IDelegate(view);
    d->delegate->p()->viewKind = viewKind;
    // Matches createModel, which makes a proxy exactly when the view is sortable. The delegate
    // needs to know whether the indexes it gets are the proxy's or the model's.
    d->delegate->p()->behindProxy = d->sortable;
    // Qt starts lists and trees with single selection, while a table has extended selection from
    // the start.
    if (viewKind == 0)
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Dispatches to the private object of the list, table or tree. A base class constructor could
    // not do this, since the derived part would not exist yet.
    d->createModel();
}

/// setNodeView of the three views.
void showNodeView(IAbstractItemViewPrivate *d, const std::shared_ptr<INodeView> &nodeView)
{
    // The root goes to the source model, also when the view shows a proxy. The action handler then
    // gets the root as its only node view.
    d->model->setRootNodeView(nodeView);
    if (d->actionHandler)
        d->actionHandler->p()->setNodeViews({nodeView});
}

} // namespace

// ---------------------------------------------------------------- privates

INodeViewListPrivate::INodeViewListPrivate(INodeViewList *list)
    : IAbstractItemViewPrivate(list, list), list(list)
{
}

// The list uses the tree model: a QListView shows only the rows directly under its root index, so
// deeper levels do not appear.
void INodeViewListPrivate::createModel()
{
    auto *tree = new UINodeViewTreeModel(nullptr, q, this);
    model = tree;
    // Without sorting no proxy is made, so code that works with indexes has to test `proxy` first.
    // wireModel runs last, when both pointers have their final values.
    if (sortable)
        proxy = new UIProxyNodeViewTreeModel(tree, this);
    wireModel();
}

// The signal belongs to the concrete view class, so the shared code reaches it through this
// function.
void INodeViewListPrivate::emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView)
{
    emit list->nodeViewSelected(nodeView);
}

INodeViewTablePrivate::INodeViewTablePrivate(INodeViewTable *table)
    : IAbstractItemViewPrivate(table, table), table(table)
{
}

void INodeViewTablePrivate::createModel()
{
    auto *tableModel = new UINodeViewTableModel(nullptr, q, this);
    model = tableModel;
    // The proxy takes the concrete model type, which is why the local pointer is kept beside the
    // general `model`.
    if (sortable)
        proxy = new UIProxyNodeViewTableModel(tableModel, this);
    browseMode = false;
    wireModel();
}

void INodeViewTablePrivate::emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView)
{
    emit table->nodeViewSelected(nodeView);
}

INodeViewTreePrivate::INodeViewTreePrivate(INodeViewTree *tree)
    : IAbstractItemViewPrivate(tree, tree), tree(tree)
{
}

void INodeViewTreePrivate::createModel()
{
    auto *treeModel = new UINodeViewTreeModel(nullptr, q, this);
    model = treeModel;
    if (sortable)
        proxy = new UIProxyNodeViewTreeModel(treeModel, this);
    wireModel();
}

void INodeViewTreePrivate::emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView)
{
    emit tree->nodeViewSelected(nodeView);
}

// ---------------------------------------------------------------- list

INodeViewList::INodeViewList(QWidget *parent, bool sortable)
    : QListView(parent), IAbstractItemView(new INodeViewListPrivate(this), sortable)
{
    setUpView(this, d, this, 0);
}

INodeViewList::INodeViewList(const std::shared_ptr<INodeView> &nodeView, QWidget *parent, bool sortable)
    : INodeViewList(parent, sortable)
{
    // The delegated constructor has already made the model that this call needs. During
    // construction the virtual call resolves to this class's own setNodeView.
    setNodeView(nodeView);
}

INodeViewList::~INodeViewList()
{
    // Bases are destroyed in reverse order, IAbstractItemView before QListView. Letting go of the
    // model here keeps the Qt part from using it after the facade is gone.
    setModel(nullptr);
}

void INodeViewList::setNodeView(std::shared_ptr<INodeView> nodeview)
{
    showNodeView(d, nodeview);
}

void INodeViewList::sortByColumn(int column, Qt::SortOrder order)
{
    // A QListView has no header to click, so sorting is started through this slot. Without a proxy
    // the call does nothing.
    if (d->proxy)
        d->proxy->sort(column, order);
}

void INodeViewList::contextMenuEvent(QContextMenuEvent *event)
{
    handleContextMenu(event, true);
}

void INodeViewList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click that yields no node view emits nothing, but Qt's own handling still runs.
    if (auto nodeView = doubleClickedNodeView(event))
        emit nodeViewDoubleClicked(nodeView);
    QListView::mouseDoubleClickEvent(event);
}

void INodeViewList::mousePressEvent(QMouseEvent *event)
{
    // When the shared handling declines the press, Qt's handler is skipped, so the press changes
    // neither the selection nor the current row.
    if (!handlePress(event)) {
        event->ignore();
        return;
    }
    QListView::mousePressEvent(event);
}

// ---------------------------------------------------------------- table

INodeViewTable::INodeViewTable(QWidget *parent, bool sortable)
    : QTableView(parent), IAbstractItemView(new INodeViewTablePrivate(this), sortable)
{
    setUpView(this, d, this, 1);
    // Qt sorts at once by the header's sort indicator, section 0 descending
    // by default; without an indicator the rows keep the node view's order
    // until a header is clicked.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Must follow setUpView and the reset of the indicator, because enabling sorting sorts the
    // model at once. It is on only together with the proxy that does the sorting.
    setSortingEnabled(sortable);
}

INodeViewTable::INodeViewTable(const std::shared_ptr<INodeView> &nodeView, QWidget *parent, bool sortable)
    : INodeViewTable(parent, sortable)
{
    setNodeView(nodeView);
}

INodeViewTable::~INodeViewTable()
{
    // As in the list, the model is released while the QTableView part is still whole.
    setModel(nullptr);
}

void INodeViewTable::setNodeView(std::shared_ptr<INodeView> nodeview)
{
    showNodeView(d, nodeview);
}

void INodeViewTable::setBrowseMode(bool on)
{
    // The cast holds because the constructor always passes an INodeViewTablePrivate to the facade.
    static_cast<INodeViewTablePrivate *>(d)->browseMode = on;
}

bool INodeViewTable::browseMode() const
{
    return static_cast<INodeViewTablePrivate *>(d)->browseMode;
}

void INodeViewTable::showActionButton(bool on)
{
    if (d->model)
        d->model->setShowActionButton(on);
}

void INodeViewTable::contextMenuEvent(QContextMenuEvent *event)
{
    if (browseMode())
        return;
    // The false leaves out the "Show" submenu, which the list and the tree ask for with true.
    handleContextMenu(event, false);
}

void INodeViewTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (auto nodeView = doubleClickedNodeView(event))
        emit nodeViewDoubleClicked(nodeView);
    QTableView::mouseDoubleClickEvent(event);
}

void INodeViewTable::mousePressEvent(QMouseEvent *event)
{
    if (!handlePress(event)) {
        event->ignore();
        return;
    }
    QTableView::mousePressEvent(event);
}

// ---------------------------------------------------------------- tree

INodeViewTree::INodeViewTree(QWidget *parent, bool sortable)
    : QTreeView(parent), IAbstractItemView(new INodeViewTreePrivate(this), sortable)
{
    setUpView(this, d, this, 0);
    // As in the table: no sort until a header is clicked.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(sortable);
}

INodeViewTree::INodeViewTree(const std::shared_ptr<INodeView> &nodeView, QWidget *parent, bool sortable)
    : INodeViewTree(parent, sortable)
{
    setNodeView(nodeView);
}

INodeViewTree::~INodeViewTree()
{
    setModel(nullptr);
}

void INodeViewTree::setNodeView(std::shared_ptr<INodeView> nodeview)
{
    showNodeView(d, nodeview);
}

void INodeViewTree::setExpandedNode(const std::shared_ptr<INode> &node, bool expanded)
{
    auto root = rootNodeView();
    // Without a root, or when the node is not found under it, nothing is expanded or collapsed.
    if (auto found = root ? root->findNodeViewByNode(node) : nullptr)
        setExpandedNodeView(found, expanded);
}

void INodeViewTree::setExpandedNodeView(const std::shared_ptr<INodeView> &nodeView, bool expanded)
{
    // These are indexes of the source model. If the node view has several, the first one is used.
    const QModelIndexList indexes = d->model->nodeViewIndexes(dynamic_cast<FwNodeView *>(nodeView.get()));
    if (indexes.isEmpty())
        return;
    // The view accepts only indexes of the model it shows. If sorting moved source row 4 to the
    // top, mapFromSource turns it into proxy row 0; without a proxy the source index fits as it
    // is.
    setExpanded(d->proxy ? d->proxy->mapFromSource(indexes.first()) : indexes.first(), expanded);
}

void INodeViewTree::contextMenuEvent(QContextMenuEvent *event)
{
    handleContextMenu(event, true);
}

void INodeViewTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (auto nodeView = doubleClickedNodeView(event))
        emit nodeViewDoubleClicked(nodeView);
    QTreeView::mouseDoubleClickEvent(event);
}

void INodeViewTree::mousePressEvent(QMouseEvent *event)
{
    // Same rule as in the list: a declined press never reaches QTreeView, so it does not expand a
    // branch either.
    if (!handlePress(event)) {
        event->ignore();
        return;
    }
    QTreeView::mousePressEvent(event);
}
