// INodeViewList: a QListView over a node view: one row per sub node view,
// showing its standard term, with a context menu (New, Delete, Attach,
// Detach, user actions and the "Show" submenu).
#pragma once

#include "pallwick/kit/iabstractitemview.h"

#include <QListView>

/// GUI thread only.
class PALLWICK_EXPORT INodeViewList : public QListView, public IAbstractItemView {
    Q_OBJECT
public:
    explicit INodeViewList(QWidget *parent = nullptr, bool sortable = true);
    INodeViewList(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr, bool sortable = true);
    ~INodeViewList() override;

signals:
    void nodeViewSelected(std::shared_ptr<INodeView> nodeview);
    void nodeViewDoubleClicked(std::shared_ptr<INodeView> nodeview);

public slots:
    /// Shows `nodeview` and hands it to the action handler.
    virtual void setNodeView(std::shared_ptr<INodeView> nodeview);
    /// Sorts the proxy (sortable lists only).
    void sortByColumn(int column, Qt::SortOrder order);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
