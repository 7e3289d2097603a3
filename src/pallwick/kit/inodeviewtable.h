// INodeViewTable: a QTableView over a node view: one row per sub node view,
// one column per select term, with a context menu (no "Show" submenu, none
// in browse mode) and an optional action button in the last column.
#pragma once

#include "pallwick/kit/iabstractitemview.h"

#include <QTableView>

/// GUI thread only.
class PALLWICK_EXPORT INodeViewTable : public QTableView, public IAbstractItemView {
    Q_OBJECT
public:
    explicit INodeViewTable(QWidget *parent = nullptr, bool sortable = true);
    INodeViewTable(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr, bool sortable = true);
    ~INodeViewTable() override;

    /// In browse mode the table shows no context menu.
    void setBrowseMode(bool on);
    bool browseMode() const;
    /// Has the delegate paint and handle the action button in the last
    /// column.
    void showActionButton(bool on);

signals:
    void nodeViewSelected(std::shared_ptr<INodeView> nodeview);
    void nodeViewDoubleClicked(std::shared_ptr<INodeView> nodeview);

public slots:
    virtual void setNodeView(std::shared_ptr<INodeView> nodeview);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
