// Private part of the node-view views; not part of the kit's interface.
// Included by the kit's sources and tests only.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QObject>

#include <memory>

class IAbstractItemView;
class IActionHandler;
class IDelegate;
class INodeView;
class INodeViewList;
class INodeViewTable;
class INodeViewTree;
class ISession;
class QAbstractItemView;
class UINodeViewModel;
class UIProxyNodeViewModel;

/// State, signals and slots of a node-view view. A Qt child of nothing;
/// deleted by the facade. Model and proxy are its Qt children.
class PALLWICK_EXPORT IAbstractItemViewPrivate : public QObject {
    Q_OBJECT
public:
    IAbstractItemViewPrivate(IAbstractItemView *q, QAbstractItemView *view);
    ~IAbstractItemViewPrivate() override;

    /// Builds model and proxy of the view kind and wires them (Qt view
    /// model, delegate, signals).
    virtual void createModel() = 0;
    /// Makes the concrete view emit nodeViewSelected.
    virtual void emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView) = 0;

    IAbstractItemView *q;
    QAbstractItemView *view;
    IDelegate *delegate = nullptr;
    std::shared_ptr<ISession> session;
    bool sortable = true;
    IActionHandler *actionHandler = nullptr;
    UINodeViewModel *model = nullptr;
    UIProxyNodeViewModel *proxy = nullptr;

signals:
    void objectsUpdated(bool changed);
    void objectvSelected(bool b);

public slots:
    void updateActionHandler();
    void updateActionHandlerAndEmitNodeViewSelected();

protected:
    /// The wiring once model and proxy exist.
    void wireModel();
};

class PALLWICK_EXPORT INodeViewListPrivate : public IAbstractItemViewPrivate {
    Q_OBJECT
public:
    INodeViewListPrivate(INodeViewList *list);
    void createModel() override;
    void emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView) override;
    INodeViewList *list;
};

class PALLWICK_EXPORT INodeViewTablePrivate : public IAbstractItemViewPrivate {
    Q_OBJECT
public:
    INodeViewTablePrivate(INodeViewTable *table);
    void createModel() override;
    void emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView) override;
    INodeViewTable *table;
    bool browseMode = false;
};

class PALLWICK_EXPORT INodeViewTreePrivate : public IAbstractItemViewPrivate {
    Q_OBJECT
public:
    INodeViewTreePrivate(INodeViewTree *tree);
    void createModel() override;
    void emitNodeViewSelected(const std::shared_ptr<INodeView> &nodeView) override;
    INodeViewTree *tree;
};
