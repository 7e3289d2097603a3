/*
 * Shows the node views below the root as table rows, with one column per select term of a scope
 * item. Column numbers serve directly as select term numbers, so cells, headers and role names
 * have to follow the same order. Cell values are fetched from the item view on each request.
 * Column and cell changes reported by the hub become Qt signals here, whose indexes are built as
 * the base class builds them: position, column and the row's own node view.
 */
#include "pallwick/kit/uinodeviewtablemodel.h"

#include "pallwick/kit/uidisplayname.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/iabstractitemview.h"
#include "tessary/query/iterm.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

UINodeViewTableModel::UINodeViewTableModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view,
                                           QObject *parent)
    : UINodeViewModel(root, view, parent)
{
}

UINodeViewTableModel::~UINodeViewTableModel() = default;

int UINodeViewTableModel::columnCount(const QModelIndex &parent) const
{
    // The scope item of the parent decides, so different parents may have different column counts;
    // without one there are no columns.
    FwNodeView *p = nodeViewOf(parent);
    if (!p || !p->fwScopeItem())
        return 0;
    return p->fwScopeItem()->selectTermCount();
}

QVariant UINodeViewTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    try {
        FwNodeView *n = nodeViewOf(index);
        // The view receives a shared pointer, which keeps the node view alive during the call.
        // This requires that the node view is already owned by a shared pointer.
        return view()->data(n->shared_from_this(), index.column(), role);
    } catch (...) {
        logCurrentException("UINodeViewTableModel::data");
        return QVariant();
    }
}

QVariant UINodeViewTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // While the root is being exchanged no header text is given, so no select term is read in that
    // phase.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || resetting())
        return QVariant();
    FwNodeView *root = rootFwNodeView();
    FwScopeItem *item = root ? root->fwScopeItem().get() : nullptr;
    if (!item || section < 0 || section >= item->selectTermCount())
        return QVariant();
    return toDisplayName(item->selectTerm(section)->displayName());
}

QHash<int, QByteArray> UINodeViewTableModel::roleNames() const
{
    QHash<int, QByteArray> names = UINodeViewModel::roleNames();
    FwNodeView *root = rootFwNodeView();
    // Adds one role per select term to the inherited ones: the term at column 2 is named under
    // Qt::UserRole + 2. The names depend on the current root.
    if (FwScopeItem *item = root ? root->fwScopeItem().get() : nullptr)
        for (int i = 0; i < item->selectTermCount(); ++i)
            names.insert(Qt::UserRole + i, toDisplayName(item->selectTerm(i)->displayName()).toUtf8());
    return names;
}

QModelIndexList UINodeViewTableModel::nodeViewIndexes(FwNodeView *nodeView) const
{
    QModelIndexList indexes;
    if (!nodeView || !nodeView->fwScopeItem())
        return indexes;
    // Built from the node view's own scope item and position; whether it lies below the current
    // root is not checked.
    for (int i = 0; i < nodeView->fwScopeItem()->selectTermCount(); ++i)
        indexes.append(createIndex(static_cast<int>(nodeView->position()), i, nodeView));
    return indexes;
}

// As with rows, Qt needs the begin call before the columns change and the matching end call after
// it.
void UINodeViewTableModel::beginInsertNodeColumns(FwNodeView *parent, int first, int last)
{
    beginInsertColumns(parentIndexOf(parent), first, last);
}

void UINodeViewTableModel::endInsertNodeColumns()
{
    endInsertColumns();
}

void UINodeViewTableModel::beginRemoveNodeColumns(FwNodeView *parent, int first, int last)
{
    beginRemoveColumns(parentIndexOf(parent), first, last);
}

void UINodeViewTableModel::endRemoveNodeColumns()
{
    endRemoveColumns();
}

void UINodeViewTableModel::nodeDataChanged(FwNodeView *topView, int topRow, int leftColumn,
                                           FwNodeView *bottomView, int bottomRow, int rightColumn)
{
    // Only the rows below the root are cells of this model: a change of the
    // root's own row, or of a row further down, shows in none of them (an
    // index of such a row is not an index of this model).
    FwNodeView *root = rootFwNodeView();
    // Changes that arrive during a hold are discarded, not queued, so the holder must report them
    // itself. Negative positions are refused because createIndex would make an invalid index of
    // them.
    if (topRow < 0 || bottomRow < 0 || leftColumn < 0 || rightColumn < 0 || dataChangesHeld() || !root ||
        !topView || !bottomView || topView->parentView() != root || bottomView->parentView() != root)
        return;
    // Each corner carries the node view of its own row, as index() would store it. The test above
    // ensures that both share the root as parent, which dataChanged requires.
    emit dataChanged(createIndex(topRow, leftColumn, topView), createIndex(bottomRow, rightColumn, bottomView));
}
