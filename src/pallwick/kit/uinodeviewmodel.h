// UINodeViewModel: the common base of the item models that show one node
// view tree to Qt item views.
//
// The model keeps no copy of the data: rows, columns and values are read
// from the node views, their scope items and the objects whenever Qt asks.
// It registers itself with the hub (FwMain) for its root node view and turns
// each hub callback into the matching Qt model signal. Cell values and row
// order come from the item view it serves (IAbstractItemView::data and
// lessThan), so client views can override them. Writes go into the
// in-memory object graph; saving is the caller's business.
//
// Subclass protocol: UINodeViewTableModel (one column per select term) and
// UINodeViewTreeModel (one column, the standard term) implement columnCount,
// data, headerData, roleNames and nodeViewIndexes, and the column callbacks
// of the hub where they need them.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"

#include <QAbstractItemModel>
#include <QMimeData>

#include <memory>

class FwField;
class FwNode;
class FwNodeView;
class FwScopeItem;
class FwTerm;
class IAbstractItemView;
class INodeView;
class ISession;
enum ISchemaType : int32_t;

/// The MIME data of a drag of node-view rows: the "nodeview" payload plus,
/// in memory only, the model and the parent node view the rows came from.
class PALLWICK_EXPORT UINodeViewMimeData : public QMimeData {
    Q_OBJECT
public:
    UINodeViewMimeData(const QAbstractItemModel *source, const FwNodeView *sourceParent);
    const QAbstractItemModel *source() const { return m_source; }
    const FwNodeView *sourceParent() const { return m_sourceParent; }

private:
    const QAbstractItemModel *m_source; // the model that made the drag
    const FwNodeView *m_sourceParent;   // parent of the dragged rows
};

/// Base of the node-view item models. GUI thread only; the hub calls the
/// UINodeViewModelInterface operations on the thread that changed the graph,
/// which for the kit is the GUI thread.
///
/// Ownership: the root node view is shared; the model is owned by its Qt
/// parent; a hidden view made by the model (no view given) is owned by it.
/// Index internal pointers are raw FwNodeView pointers into the root's tree.
///
/// No exception leaves a Qt virtual: data, flags, setData and the drop catch
/// any exception, log it and answer an empty value or false. writeCell is the
/// throwing form of setData for callers that show errors themselves.
class PALLWICK_EXPORT UINodeViewModel : public QAbstractItemModel, public UINodeViewModelInterface {
    Q_OBJECT
public:
    /// Keeps `view` (a hidden sortable INodeViewTable is made when it is
    /// null) and shows `root` (may be empty).
    UINodeViewModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view, QObject *parent);
    /// Unregisters from the hub and deletes a hidden view.
    ~UINodeViewModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// The indexes that show `nodeView`: all its columns (table) or one
    /// (tree). An empty list for null.
    virtual QModelIndexList nodeViewIndexes(FwNodeView *nodeView) const = 0;

    /// Unregisters from the old root, resets the model to `root` and
    /// registers for it when it is not empty.
    void setRootNodeView(const std::shared_ptr<INodeView> &root);
    std::shared_ptr<INodeView> rootNodeView() const;
    FwNodeView *rootFwNodeView() const { return m_root.get(); }

    void setSession(const std::shared_ptr<ISession> &session) { m_session = session; }
    const std::shared_ptr<ISession> &session() const { return m_session; }
    IAbstractItemView *view() const { return m_view; }
    bool showActionButton() const { return m_showActionButton; }
    void setShowActionButton(bool on) { m_showActionButton = on; }

    /// For its lifetime, the cells that the node views report as changed
    /// are not passed on as dataChanged (holds nest; a null model holds
    /// nothing): for a caller that changes many rows at once and reports
    /// the cells it needs itself afterwards (a table that merges a fresh
    /// read and then repaints every cell when anything changed). Rows
    /// inserted and removed are passed on as ever.
    class DataChangesHold {
    public:
        explicit DataChangesHold(UINodeViewModel *model) : m_model(model)
        {
            if (m_model)
                ++m_model->m_dataChangesHeld;
        }
        ~DataChangesHold()
        {
            if (m_model)
                --m_model->m_dataChangesHeld;
        }
        DataChangesHold(const DataChangesHold &) = delete;
        DataChangesHold &operator=(const DataChangesHold &) = delete;

    private:
        UINodeViewModel *m_model; // not owning; outlives the hold
    };

    /// The node view of `index`: its internal pointer, else the root.
    FwNodeView *nodeViewOf(const QModelIndex &index) const;
    /// The valid parent index of the rows of `nodeView`: invalid for the
    /// root (and null), else (position, 0, nodeView).
    QModelIndex parentIndexOf(FwNodeView *nodeView) const;

    /// Whether `perm` is granted on `term` for `node` under `item`, decided
    /// by the item's applied permissions mode: 1 the term's own permission or
    /// the item's field permission, 2 always, 0 an administrator session or
    /// any permission scope item of the node, other modes never.
    bool termPermitted(const FwNode *node, const FwScopeItem *item, const FwTerm *term, IFieldPerm perm) const;
    /// The same for a field of a type of schema kind `typeExType`, without a
    /// term's own permission.
    bool fieldPermitted(const FwNode *node, const FwScopeItem *item, const FwField *field,
                        ISchemaType typeExType, IFieldPerm perm) const;

    /// Writes `value` (edit role) into the cell: the throwing form of
    /// setData. Emits objectsUpdated with whether the graph changed. Throws
    /// what the path term's setValue throws ("ID cannot be changed", "Term is
    /// not changeable") and IException kind 0 for a cell that is not a path
    /// term of an object.
    void writeCell(const QModelIndex &index, const QVariant &value);

    // UINodeViewModelInterface
    void beginInsertNodeRows(FwNodeView *parent, int first, int last) override;
    void endInsertNodeRows() override;
    void beginRemoveNodeRows(FwNodeView *parent, int first, int last) override;
    void endRemoveNodeRows() override;
    void beginInsertNodeColumns(FwNodeView *parent, int first, int last) override;
    void endInsertNodeColumns() override;
    void beginRemoveNodeColumns(FwNodeView *parent, int first, int last) override;
    void endRemoveNodeColumns() override;
    void nodeDataChanged(FwNodeView *topView, int topRow, int leftColumn, FwNodeView *bottomView,
                         int bottomRow, int rightColumn) override;
    void refreshSelection() override;
    void releaseNodeView() override;

signals:
    void objectsUpdated(bool changed);
    void refreshNodeViewSelection();

protected:
    /// The column whose select term a cell of `index` shows: the index's
    /// column (table) or the row's standard term (tree).
    virtual int termColumn(const QModelIndex &index) const { return index.column(); }
    /// Flags of a cell (the rule of flags) without the exception guard.
    Qt::ItemFlags cellFlags(const QModelIndex &index) const;
    bool resetting() const { return m_resetting; }
    bool dataChangesHeld() const { return m_dataChangesHeld > 0; }

private:
    std::shared_ptr<FwNodeView> m_root;  // top of the model; may be empty
    IAbstractItemView *m_view = nullptr; // whose data and lessThan hooks are called
    bool m_ownsView = false;             // m_view was made by this model
    bool m_resetting = false;            // between begin and end of setRootNodeView's reset
    int m_dataChangesHeld = 0;           // DataChangesHold objects alive
    bool m_showActionButton = false;     // the delegate paints the action button
    std::shared_ptr<ISession> m_session; // for the administrator shortcut
};
