// UINodeViewTableModel: the node-view model of table views and of the form
// pages of the node-view widget: one column per select term of a row's scope
// item.
#pragma once

#include "pallwick/kit/uinodeviewmodel.h"

/// See UINodeViewModel. GUI thread only.
class PALLWICK_EXPORT UINodeViewTableModel : public UINodeViewModel {
    Q_OBJECT
public:
    UINodeViewTableModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view,
                         QObject *parent = nullptr);
    ~UINodeViewTableModel() override;

    /// The select-term count of the parent's (or root's) scope item.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    /// The view's data hook for the cell, any role.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /// Horizontal display headers: the root item's select-term display names.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    QModelIndexList nodeViewIndexes(FwNodeView *nodeView) const override;

    void beginInsertNodeColumns(FwNodeView *parent, int first, int last) override;
    void endInsertNodeColumns() override;
    void beginRemoveNodeColumns(FwNodeView *parent, int first, int last) override;
    void endRemoveNodeColumns() override;
    void nodeDataChanged(FwNodeView *topView, int topRow, int leftColumn, FwNodeView *bottomView,
                         int bottomRow, int rightColumn) override;
};
