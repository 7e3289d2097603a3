// IActionHandler: the four edits of an object graph that a node view offers
// (New, Delete, Attach, Detach), their enabled states for the selection and
// the signed-in user, and the context menu of the view.
//
// The edits change only the in-memory graph and are reported through the
// private object's signals objectCreated and objectsUpdated; saving is the
// business of the program that owns the view. Client programs derive from
// the handler and override the four virtual operations; the slots always
// call them through the virtual table.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QList>
#include <QObject>

#include <cstddef>
#include <memory>
#include <vector>

class FwNode;
class IActionHandlerPrivate;
class INodeView;
class QAction;
class QMenu;
class QWidget;

/// The action handler of one view. GUI thread only. Owned by its Qt parent.
/// An index is a position in a collection node; npos means the node itself.
class PALLWICK_EXPORT IActionHandler : public QObject {
    Q_OBJECT
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    /// Creates the Delete, Attach and Detach actions, all disabled.
    explicit IActionHandler(QWidget *parent);
    ~IActionHandler() override;

    /// Creates an object of the class with `typeId` below `parent`: by the
    /// parent's kind, linked to its parent association, given the parent's
    /// core, added to the collection or attached. Throws what the graph
    /// throws.
    virtual void newObject(const std::shared_ptr<FwNode> &parent, int typeId);
    /// Deletes the object `node` (npos) or the element at `index` of the
    /// collection `node`.
    virtual void delObject(const std::shared_ptr<FwNode> &node, size_t index);
    /// Opens the object chooser for the first node view and attaches the
    /// chosen objects; shows an "Error" box on failure.
    virtual void attObject(const std::shared_ptr<FwNode> &parent);
    /// Detaches the object `node` (npos) or the element at `index`.
    virtual void detObject(const std::shared_ptr<FwNode> &node, size_t index);

    QAction *delAction() const;
    QAction *attAction() const;
    QAction *detAction() const;
    QList<QAction *> newActionList() const;
    QList<QAction *> userActionList() const;
    /// Appends an action (not owned) that ends every context menu.
    void addUserAction(QAction *action);
    std::vector<std::shared_ptr<INodeView>> nodeViews() const;
    /// A new menu without parent, owned by the caller: New submenu, Delete,
    /// Attach, Detach by the first node view's visible node actions, then
    /// the user actions.
    QMenu *createMenu() const;
    /// Whether the New submenu is enabled.
    bool newEnabled() const;

    IActionHandlerPrivate *p() const { return d; }

private:
    IActionHandlerPrivate *d;
};
