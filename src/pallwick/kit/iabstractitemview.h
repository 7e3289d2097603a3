// IAbstractItemView: what the list, table and tree views of the widget kit
// share and what client programs see of them.
//
// It owns the view's model and optional sort proxy, its delegate and its
// action handler, keeps the session through which edits and permission
// questions run, speaks about the selection in node views, and defines the
// two hooks that decide what a cell shows (data) and how two rows compare
// (lessThan). Client views override the hooks; the models and proxies call
// them for every cell and every comparison.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QItemSelectionModel>
#include <QVariant>

#include <memory>
#include <vector>

class FwNodeView;
class IAbstractItemViewPrivate;
class IActionHandler;
class IDelegate;
class INode;
class INodeView;
class ISession;
class UINodeViewModel;
class UIProxyNodeViewModel;

/// Mix-in of every node-view view, second base after the Qt view class.
/// GUI thread only. The private object is created by the concrete view and
/// deleted by this destructor.
class PALLWICK_EXPORT IAbstractItemView {
public:
    virtual ~IAbstractItemView();

    /// The value of `column` of the row `nodeView` for `role`: for roles of
    /// 256 and above the column is role - 256; only the display role and
    /// those roles give values. Collections show "[<derived name>]"; objects
    /// the value of the select term (empty without read permission, "(None)"
    /// for the no-value marker), formatted by type. Exceptions of the term
    /// pass to the caller (the model catches them).
    virtual QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const;
    /// Whether the left row sorts before the right one: only for rows of the
    /// same parent that holds a node, when that node is a collection or the
    /// left scope item is collapsed; then the select-term values are
    /// compared.
    virtual bool lessThan(const std::shared_ptr<INodeView> &left, int leftColumn,
                          const std::shared_ptr<INodeView> &right, int rightColumn) const;

    const std::shared_ptr<ISession> &session() const;
    /// Stores the session and hands it to the action handler, delegate and
    /// model.
    void setSession(const std::shared_ptr<ISession> &session);
    IActionHandler *actionHandler() const;
    /// Replaces the action handler (the old one is deleted later; its node
    /// views pass to the new one).
    void setActionHandler(IActionHandler *handler);
    /// Installs `delegate` with the view kind and proxy flag of the current
    /// one; the old delegate is not deleted.
    void setDelegate(IDelegate *delegate);
    /// Installs `delegate` for one column.
    void setDelegateForColumn(int column, IDelegate *delegate);
    IDelegate *delegate() const;
    /// The node-view model (never the proxy); null before createModel.
    UINodeViewModel *nodeViewModel() const;
    /// The sort proxy; null for a view built without sorting.
    UIProxyNodeViewModel *proxyModel() const;
    std::shared_ptr<INodeView> rootNodeView() const;

    /// Selects the node view of `node` below the root, clearing the
    /// selection first; nothing when the node is not shown.
    void selectNode(const std::shared_ptr<INode> &node, QItemSelectionModel::SelectionFlags flags);
    /// Selects the indexes of `nodeView` without emitting nodeViewSelected.
    void selectNodeView(const std::shared_ptr<INodeView> &nodeView, QItemSelectionModel::SelectionFlags flags);
    /// The node views of the selection, each once, in order of appearance.
    std::vector<std::shared_ptr<INodeView>> selectedNodeViews() const;
    /// Has the model report the cells from (row1, column1) of nodeView1 to
    /// (row2, column2) of nodeView2 as changed.
    void dataChangedEvent(FwNodeView *nodeView1, int row1, int column1, FwNodeView *nodeView2, int row2,
                          int column2);

    IAbstractItemViewPrivate *itemViewPrivate() const { return d; }

protected:
    IAbstractItemView(IAbstractItemViewPrivate *d, bool sortable);

    /// Behaviour shared by the three views' event handlers.
    /// The context menu of the action handler, with the "Show" submenu
    /// when `withShowMenu` (lists and trees).
    void handleContextMenu(class QContextMenuEvent *event, bool withShowMenu);
    /// The node view of a left double click on a row (not owning it), else
    /// empty.
    std::shared_ptr<INodeView> doubleClickedNodeView(class QMouseEvent *event) const;
    /// Clears the selection for a press outside the rows; false when the
    /// view has no model (the press is then ignored).
    bool handlePress(class QMouseEvent *event);

    IAbstractItemViewPrivate *d;
};
