// UINodeViewModelInterface: the callbacks through which the notification hub
// drives the item models that show a node view.
#pragma once

class FwNodeView;

/// Callbacks of an item model registered with FwMain for a node view.
///
/// Rows of a node view are its sub node views, in order; a row number is a
/// sub view's position. Columns are the select terms of the node view's
/// scope item. Row and column numbers are 32-bit signed integers.
///
/// The hub calls these on the thread that changed the graph, possibly under
/// its recursive notifier mutex; a model may re-enter the hub (for instance
/// unregister itself from releaseNodeView). The slot order of the
/// operations is part of the interface. Implementers are deleted through
/// their own class: the interface has no public destructor.
class UINodeViewModelInterface {
public:
    /// Before sub views first..last of `parent` appear.
    virtual void beginInsertNodeRows(FwNodeView *parent, int first, int last) = 0;
    /// After they appeared.
    virtual void endInsertNodeRows() = 0;
    /// Before sub views first..last of `parent` go.
    virtual void beginRemoveNodeRows(FwNodeView *parent, int first, int last) = 0;
    /// After they went.
    virtual void endRemoveNodeRows() = 0;
    /// Before columns first..last appear under `parent`.
    virtual void beginInsertNodeColumns(FwNodeView *parent, int first, int last) = 0;
    /// After they appeared.
    virtual void endInsertNodeColumns() = 0;
    /// Before columns first..last go under `parent`.
    virtual void beginRemoveNodeColumns(FwNodeView *parent, int first, int last) = 0;
    /// After they went.
    virtual void endRemoveNodeColumns() = 0;
    /// The cells from (topRow, leftColumn) to (bottomRow, rightColumn)
    /// changed; each view is the sub view shown in that row.
    virtual void nodeDataChanged(FwNodeView *topView, int topRow, int leftColumn,
                                 FwNodeView *bottomView, int bottomRow, int rightColumn) = 0;
    /// The selection shown for the node view should be re-read.
    virtual void refreshSelection() = 0;
    /// The scope item of the node view the model shows is being deleted:
    /// the model drops the node view and stops using it.
    virtual void releaseNodeView() = 0;

protected:
    ~UINodeViewModelInterface() = default;
};
