// UIProxyNodeViewModel: the sort and filter proxy between a sortable
// node-view view and its model.
//
// Rows sort by the view's lessThan hook, so sorting follows the values the
// cells show; object rows that no longer satisfy their scope item's where
// filter are hidden. The hub calls refreshFilter when a filter changes.
// UIProxyNodeViewTableModel serves tables; UIProxyNodeViewTreeModel serves
// lists and trees and compares each row by its own standard term.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/runtime/uiproxynodeviewmodelinterface.h"

#include <QSortFilterProxyModel>

class UINodeViewModel;
class UINodeViewTableModel;
class UINodeViewTreeModel;

/// Base of the two proxies. GUI thread only. Registered with the hub, paired
/// with its source model, for its whole life. No exception leaves
/// filterAcceptsRow or lessThan: they log it and answer false.
class PALLWICK_EXPORT UIProxyNodeViewModel : public QSortFilterProxyModel, public UIProxyNodeViewModelInterface {
    Q_OBJECT
public:
    ~UIProxyNodeViewModel() override;
    UINodeViewModel *nodeViewModel() const { return m_source; }
    /// Runs the row filter again.
    void refreshFilter() override;

protected:
    UIProxyNodeViewModel(UINodeViewModel *source, QObject *parent);
    /// Collection rows pass; object rows pass when their scope item contains
    /// the object; rows without node do not.
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    /// The source view's lessThan for the two rows and columns.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    /// The column a row is compared by; the index's own column here.
    virtual int compareColumn(const QModelIndex &index) const { return index.column(); }

private:
    UINodeViewModel *m_source; // the node-view model (not owned)
};

/// The proxy of table views.
class PALLWICK_EXPORT UIProxyNodeViewTableModel : public UIProxyNodeViewModel {
    Q_OBJECT
public:
    UIProxyNodeViewTableModel(UINodeViewTableModel *source, QObject *parent = nullptr);
};

/// The proxy of list and tree views: compares rows by their standard terms.
class PALLWICK_EXPORT UIProxyNodeViewTreeModel : public UIProxyNodeViewModel {
    Q_OBJECT
public:
    UIProxyNodeViewTreeModel(UINodeViewTreeModel *source, QObject *parent = nullptr);

protected:
    int compareColumn(const QModelIndex &index) const override;
};
