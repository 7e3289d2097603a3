/*
 * Sorts a list's node view and then selects the same objects on their new rows. The picked views
 * are remembered before the sort, looked up as model indexes after it, mapped through the proxy if
 * the list has one, and gathered into one selection.
 */
#include "shell/sortkeepingpick.h"

#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include <memory>
#include <vector>

void sortKeepingPick(INodeViewList *list, const std::string &orderBy)
{
    const std::shared_ptr<INodeView> root = list->rootNodeView();
    if (!root)
        return;
    const std::vector<std::shared_ptr<INodeView>> picked = list->selectedNodeViews();
    root->sortByTerms(orderBy);
    if (picked.empty())
        return;
    QItemSelection rows;
    QModelIndex first;
    for (const std::shared_ptr<INodeView> &view : picked) {
        for (QModelIndex index : list->nodeViewModel()->nodeViewIndexes(dynamic_cast<FwNodeView *>(view.get()))) {
            if (UIProxyNodeViewModel *proxy = list->proxyModel())
                index = proxy->mapFromSource(index);
            // A row the proxy filters out has no valid index and drops out of the pick.
            if (!index.isValid())
                continue;
            rows.select(index, index);
            if (!first.isValid())
                first = index;
        }
    }
    QItemSelectionModel *selection = list->selectionModel();
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves only the current index and leaves the selection just made alone.
    if (first.isValid())
        selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}
