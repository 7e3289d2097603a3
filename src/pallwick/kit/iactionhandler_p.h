// Private part of IActionHandler; not part of the kit's interface. Included
// by the kit's sources and tests only.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class FwTypeEx;
class FwNode;
class FwScopeItem;
class IActionHandler;
class INodeView;
class ISession;
class QAction;
class QSignalMapper;
enum INodePerm : int32_t;

/// State, signals and slots of an action handler. No Qt parent; deleted by
/// the handler.
class PALLWICK_EXPORT IActionHandlerPrivate : public QObject {
    Q_OBJECT
public:
    explicit IActionHandlerPrivate(IActionHandler *q);
    ~IActionHandlerPrivate() override;

    /// The node views the actions apply to (the selection, or the root);
    /// rebuilds the New actions and the enabled states. An empty list
    /// changes nothing else.
    void setNodeViews(const std::vector<std::shared_ptr<INodeView>> &views);
    /// The session whose user decides the administrator shortcut.
    void setSession(const std::shared_ptr<ISession> &s) { session = s; }
    /// Disables Delete, Attach and Detach.
    void disableActions();
    /// The permission question (perm 2, 4, 8 ask the permission scope items
    /// directly; perm 1 asks their class scope items).
    bool permitted(const FwNode *node, const FwScopeItem *item, const FwTypeEx *type, INodePerm perm) const;
    /// The node a New or Attach works below: the first view's node, or its
    /// collapsed node for a class object with a core.
    std::shared_ptr<FwNode> actionParent() const;

    IActionHandler *q;
    bool newEnabled = false;
    QList<QAction *> newActions;
    QAction *delAction = nullptr;
    QAction *attAction = nullptr;
    QAction *detAction = nullptr;
    QList<QAction *> userActions;
    QSignalMapper *mapper = nullptr;
    std::vector<std::shared_ptr<INodeView>> nodeViews;
    std::shared_ptr<ISession> session;

signals:
    void objectCreated();
    void objectsUpdated(bool changed);

public slots:
    void newObject(int typeId);
    void delObject();
    void attObject();
    void detObject();

private:
    void buildNewActions(const std::shared_ptr<INodeView> &view);
};
