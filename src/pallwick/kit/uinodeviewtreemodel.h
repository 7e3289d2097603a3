// UINodeViewTreeModel: the node-view model of list and tree views: one
// column that shows each row's standard term, labelled for objects below
// objects.
#pragma once

#include "pallwick/kit/uinodeviewmodel.h"

/// See UINodeViewModel. GUI thread only.
class PALLWICK_EXPORT UINodeViewTreeModel : public UINodeViewModel {
    Q_OBJECT
public:
    UINodeViewTreeModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view,
                        QObject *parent = nullptr);
    ~UINodeViewTreeModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    /// Roles 0, 1, 3 and 256 and above: the view's data hook for the
    /// standard term; object rows get a label in front (the class
    /// attribute's name, or the derived name below another object).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    QModelIndexList nodeViewIndexes(FwNodeView *nodeView) const override;

    void nodeDataChanged(FwNodeView *topView, int topRow, int leftColumn, FwNodeView *bottomView,
                         int bottomRow, int rightColumn) override;

protected:
    int termColumn(const QModelIndex &index) const override;
};
