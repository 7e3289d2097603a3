// INodeViewTree: a QTreeView over a node view tree, showing each row's
// standard term, with the context menu of the list.
#pragma once

#include "pallwick/kit/iabstractitemview.h"

#include <QTreeView>

class INode;

/// GUI thread only.
class PALLWICK_EXPORT INodeViewTree : public QTreeView, public IAbstractItemView {
    Q_OBJECT
public:
    explicit INodeViewTree(QWidget *parent = nullptr, bool sortable = true);
    INodeViewTree(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr, bool sortable = true);
    ~INodeViewTree() override;

    /// Expands or collapses the row of `node`; nothing when it is not shown.
    void setExpandedNode(const std::shared_ptr<INode> &node, bool expanded);
    void setExpandedNodeView(const std::shared_ptr<INodeView> &nodeView, bool expanded);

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
