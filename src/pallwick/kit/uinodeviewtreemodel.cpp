/*
 * Presents a tree of node views as a single column whose text comes from the view's data hook. An
 * index carries its FwNodeView as internal pointer: data and termColumn resolve a row through
 * nodeViewOf, while nodeViewIndexes and nodeDataChanged go the other way and build indexes from
 * node views. The term shown is chosen by the row's own scope item, so rows of different kinds can
 * show different terms in the same column. Header and role names come from the root's scope item
 * instead.
 */
#include "pallwick/kit/uinodeviewtreemodel.h"
#include "pallwick/kit/uinodekind_p.h"

#include "pallwick/kit/uidisplayname.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/iabstractitemview.h"
#include "tessary/graph/fwobject.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

UINodeViewTreeModel::UINodeViewTreeModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view,
                                         QObject *parent)
    : UINodeViewModel(root, view, parent)
{
}

UINodeViewTreeModel::~UINodeViewTreeModel() = default;

int UINodeViewTreeModel::columnCount(const QModelIndex &parent) const
{
    // A valid index with no node view behind it gets no column. The invalid index stands for the
    // root and has a column only while a root node view is set.
    if (parent.isValid())
        return parent.internalPointer() ? 1 : 0;
    return rootFwNodeView() ? 1 : 0;
}

int UINodeViewTreeModel::termColumn(const QModelIndex &index) const
{
    // Rows without a node view or scope item fall back to term 0.
    FwNodeView *n = nodeViewOf(index);
    return n && n->fwScopeItem() ? n->fwScopeItem()->standardTerm() : 0;
}

QVariant UINodeViewTreeModel::data(const QModelIndex &index, int role) const
{
    // An invalid QVariant leaves Qt to its default; for CheckStateRole (10), which lies between
    // ToolTipRole (3) and UserRole (256), that means no check box is drawn.
    if (role == Qt::EditRole || role < 0 || (role > Qt::ToolTipRole && role < Qt::UserRole))
        return QVariant();
    try {
        FwNodeView *n = nodeViewOf(index);
        if (!n)
            return QVariant();
        const int c = termColumn(index);
        // From UserRole up the hook gets the column shifted by 256: with standard term 2 it
        // receives 258 for a user role and 2 for DisplayRole.
        const QVariant value = view()->data(n->shared_from_this(), role >= Qt::UserRole ? c + Qt::UserRole : c, role);
        std::shared_ptr<FwNode> node = n->node();
        // Decorations must leave here untouched, because the labels below turn the value into a
        // string.
        if (role == Qt::DecorationRole || !isObjectNode(node.get()))
            return value;
        FwScopeItem *item = n->fwScopeItem().get();
        if (!item)
            return value;
        // This unchecked cast relies on the isObjectNode test above.
        auto object = std::static_pointer_cast<FwObject>(node);
        auto core = object->activeObjCore();
        // The type of the active core decides the label; the node's own type serves only when
        // there is no active core.
        FwTypeEx *type = core ? core->typeEx() : node->typeEx();
        FwScopeItemAttr *attr = item->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(type);
        // An attribute named Owner and the value Smith give "Owner: Smith".
        if (attr && !attr->name().empty())
            return QString::fromStdString(attr->name()) + QStringLiteral(": ") + value.toString();
        FwNodeView *parent = n->parentView();
        // Without a named attribute, only an object directly below another object is labelled;
        // below any other parent the bare value is returned.
        if (parent && isObjectNode(parent->node().get()))
            return QString::fromStdString(item->derivedName()) + QStringLiteral(": ") + value.toString();
        return value;
    } catch (...) {
        logCurrentException("UINodeViewTreeModel::data");
        return QVariant();
    }
}

QVariant UINodeViewTreeModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || resetting())
        return QVariant();
    FwNodeView *root = rootFwNodeView();
    FwScopeItem *item = root ? root->fwScopeItem().get() : nullptr;
    if (!item)
        return QVariant();
    const FwScope *scope = item->ownerScope();
    // The scope's name wins; a missing or unnamed scope falls back to the root item's derived
    // name.
    const std::string name = scope && !scope->name().empty() ? scope->name() : item->derivedName();
    return toDisplayName(name);
}

QHash<int, QByteArray> UINodeViewTreeModel::roleNames() const
{
    QHash<int, QByteArray> names = UINodeViewModel::roleNames();
    FwNodeView *root = rootFwNodeView();
    // Replaces a name the base may have given UserRole; without a root scope item the base names
    // stay as they are.
    if (FwScopeItem *item = root ? root->fwScopeItem().get() : nullptr)
        names.insert(Qt::UserRole, toDisplayName(item->derivedName()).toUtf8());
    return names;
}

QModelIndexList UINodeViewTreeModel::nodeViewIndexes(FwNodeView *nodeView) const
{
    if (!nodeView)
        return {};
    return {createIndex(static_cast<int>(nodeView->position()), 0, nodeView)};
}

void UINodeViewTreeModel::nodeDataChanged(FwNodeView *topView, int topRow, int, FwNodeView *bottomView,
                                          int bottomRow, int)
{
    // The root has no row in this model: a change of its own row shows in
    // none (an index of it is not an index of this model).
    if (topRow < 0 || bottomRow < 0 || dataChangesHeld() || topView == rootFwNodeView() ||
        bottomView == rootFwNodeView())
        return;
    // Both corners use column 0 whatever columns the caller passed, since this model has no other.
    emit dataChanged(createIndex(topRow, 0, topView), createIndex(bottomRow, 0, bottomView));
}
