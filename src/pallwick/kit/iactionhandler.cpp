/*
 * Turns the node views selected in a view into a set of enabled actions and a context menu, and
 * carries those actions out on the object graph. setNodeViews stores the selection and works out
 * from node kinds, scope items and permissions what may be created, deleted, attached or detached.
 * The private slots run when an action is triggered: they read the stored selection again, find
 * the node or collection to act on and call the handler's public methods, which change the graph.
 * Signals then tell listeners that objects changed, while exceptions stop at the slots and are
 * shown to the user. The selection therefore has to be set before a menu is built or an action
 * runs.
 */
#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"

#include "pallwick/kit/uiobjectbrowse.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPixmapCache>
#include <QSignalMapper>
#include <QWidget>

#include <deque>

namespace {

/// The icon of the resource picture `path`. Every view makes a handler, and
/// an icon made from a path opens and probes its picture: the picture is
/// read once into Qt's pixmap cache and the icon made from it.
QIcon handlerIcon(const QString &path)
{
    QPixmap picture;
    // Qt may drop cached pixmaps at any time, so a miss can also happen after the first load; the
    // picture is then simply read again.
    if (!QPixmapCache::find(path, &picture)) {
        picture.load(path);
        QPixmapCache::insert(path, picture);
    }
    return QIcon(picture);
}

// Gives null for an empty pointer as well as for an item of another class. The result does not own
// the item, so something else has to keep it alive while it is used.
FwScopeItem *fwItemOf(const std::shared_ptr<IScopeItem> &item)
{
    return dynamic_cast<FwScopeItem *>(item.get());
}

// A null node or one that is no FwObject counts as having no core, so callers need no check of
// their own.
bool hasCore(const std::shared_ptr<FwNode> &node)
{
    auto *object = dynamic_cast<FwObject *>(node.get());
    return object && object->activeObjCore();
}

/// The position of `node` in the collection `parent`; npos when `parent` is
/// no collection or does not hold it.
size_t indexIn(const std::shared_ptr<FwNode> &parent, const std::shared_ptr<FwNode> &node)
{
    if (!parent || !node)
        return IActionHandler::npos;
    // A class collection is searched for the class object itself. The collection's own npos is
    // translated, so callers compare with IActionHandler::npos only.
    if (parent->nodeType() == FW_NODE_CLASSOBJECTV && node->nodeType() == FW_NODE_CLASSOBJECT) {
        const uint64_t i = std::static_pointer_cast<FwClassObjectV>(parent)->indexOf(
            std::static_pointer_cast<FwClassObject>(node));
        return i == FwClassObjectV::npos ? IActionHandler::npos : static_cast<size_t>(i);
    }
    // An association collection is searched by association, so a class object shown in it is
    // looked up through its parent association.
    if (parent->nodeType() == FW_NODE_ASSOCOBJECTV) {
        std::shared_ptr<FwAssocObject> assoc;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT)
            assoc = std::static_pointer_cast<FwAssocObject>(node);
        else if (node->nodeType() == FW_NODE_CLASSOBJECT)
            assoc = std::static_pointer_cast<FwClassObject>(node)->parentAssoc();
        const uint64_t i = std::static_pointer_cast<FwAssocObjectV>(parent)->indexOf(assoc);
        return i == FwAssocObjectV::npos ? IActionHandler::npos : static_cast<size_t>(i);
    }
    return IActionHandler::npos;
}

} // namespace

// ---------------------------------------------------------------- private

IActionHandlerPrivate::IActionHandlerPrivate(IActionHandler *q) : q(q) {}

IActionHandlerPrivate::~IActionHandlerPrivate()
{
    // The new-object actions are made without a Qt parent, so they are deleted here. Those of
    // earlier selections have already left the list and are not deleted twice.
    qDeleteAll(newActions);
}

void IActionHandlerPrivate::disableActions()
{
    delAction->setEnabled(false);
    attAction->setEnabled(false);
    detAction->setEnabled(false);
}

// Decides by the permission mode of the scope item; without an item, or in an unlisted mode, the
// answer is no. Scope mode asks only the item, so a null node matters in user mode alone, where it
// is refused unless the user is an administrator.
bool IActionHandlerPrivate::permitted(const FwNode *node, const FwScopeItem *item, const FwTypeEx *type,
                                      INodePerm perm) const
{
    if (!item)
        return false;
    switch (item->appliedPermissionsMode()) {
    case IAPPLIED_PERMISSIONS_SCOPE:
        return item->hasNodePerm(type, perm);
    case IAPPLIED_PERMISSIONS_NONE:
        return true;
    case IAPPLIED_PERMISSIONS_USER:
        if (session && session->user() && session->user()->isAdmin())
            return true;
        if (!node)
            return false;
        // One granting item is enough: with three items of which only the last allows the
        // operation, the loop goes through all three and returns true.
        for (IScopeItem *granting : node->permScopeItems()) {
            auto *g = dynamic_cast<FwScopeItem *>(granting);
            if (!g)
                continue;
            // Declared outside the branch below because it keeps the class scope item alive while
            // g points to it.
            std::shared_ptr<FwScopeItem> asked;
            if (perm == INP_NEW) {
                // The right to create is asked of the class scope item of each granting item; an
                // item without one is passed over, not taken as a refusal.
                asked = g->getClassScopeItem();
                if (!asked)
                    continue;
                g = asked.get();
            }
            if (g->hasNodePerm(type, perm))
                return true;
        }
        return false;
    default:
        return false;
    }
}

void IActionHandlerPrivate::setNodeViews(const std::vector<std::shared_ptr<INodeView>> &views)
{
    nodeViews = views;
    if (views.empty())
        return;
    // An action may still be emitting triggered when a listener changes the selection, so its
    // deletion waits for the event loop. The list is emptied at once, so that buildNewActions
    // appends to an empty one.
    for (QAction *action : std::as_const(newActions))
        action->deleteLater();
    newActions.clear();
    newEnabled = false;
    disableActions();

    // Creating and attaching need one definite target, so with two or more views they stay off
    // after the reset above.
    if (views.size() == 1 && views.front()) {
        buildNewActions(views.front());
        auto node = views.front()->node();
        FwScopeItem *item = fwItemOf(views.front()->scopeItem());
        if (node && item &&
            (item->scopeItemType() == SIT_ASSOCOBJECT || item->scopeItemType() == SIT_ASSOCEND))
            attAction->setEnabled(permitted(node.get(), item, nullptr, INP_ATTACH));
    }

    // Deleting and detaching work on the whole selection, so views are counted and compared with
    // the selection size at the end. With three views of which two are deletable, 2 differs from 3
    // and Delete stays off. A view without a node adds to neither count and so switches both off.
    size_t deletable = 0;
    size_t detachable = 0;
    for (const auto &view : views) {
        auto node = view ? view->node() : nullptr;
        if (!node)
            continue;
        FwScopeItem *item = fwItemOf(view->scopeItem());
        if (node->nodeType() == FW_NODE_CLASSOBJECT) {
            auto object = std::static_pointer_cast<FwClassObject>(node);
            // The delete permission is asked for the type of the core, so an object without an
            // active core is not deletable.
            if (auto core = object->activeObjCore(); core && permitted(node.get(), item, core->typeEx(), INP_DELETE))
                ++deletable;
            auto parentAssoc = object->parentAssoc();
            // A class object can be detached only where it is shown as an association end and its
            // parent association has a core; otherwise there is no link to cut.
            if (item && item->scopeItemType() == SIT_ASSOCEND && item->association() && parentAssoc &&
                parentAssoc->activeObjCore() &&
                permitted(node.get(), item, object->instanceClass(), INP_DETACH))
                ++detachable;
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECT && hasCore(node)) {
            // An association object adds to the detachable count only. The type asked about is the
            // association's own when the scope item shows association objects, else the class at
            // its far end.
            auto assoc = std::static_pointer_cast<FwAssocObject>(node);
            auto classObject = assoc->classObject();
            const FwTypeEx *type = item && item->scopeItemType() == SIT_ASSOCOBJECT
                                       ? static_cast<const FwTypeEx *>(assoc->typeEx())
                                       : (classObject ? classObject->instanceClass() : nullptr);
            if (permitted(classObject.get(), item, type, INP_DETACH))
                ++detachable;
        }
    }
    delAction->setEnabled(deletable == views.size());
    detAction->setEnabled(detachable == views.size());
}

// Fills newActions with one action per active class that can be created at this view. It only
// appends, so setNodeViews has to empty the list first.
void IActionHandlerPrivate::buildNewActions(const std::shared_ptr<INodeView> &view)
{
    std::shared_ptr<FwScopeItem> item = std::dynamic_pointer_cast<FwScopeItem>(view->scopeItem());
    std::shared_ptr<FwNode> node = view->node();
    if (!item || !node)
        return;
    if (mapper)
        mapper->deleteLater();
    // A fresh mapper for each selection leaves no mapping of earlier actions behind.
    mapper = new QSignalMapper(this);
    // A class object that already has a core cannot take another, so a collapsed item below it
    // becomes the target. actionParent picks the collapsed node in the same situation; both have
    // to change together, or the offered classes would no longer fit the node that receives the
    // object.
    if (node->nodeType() == FW_NODE_CLASSOBJECT && hasCore(node) && view->collapsedScopeItem()) {
        item = std::dynamic_pointer_cast<FwScopeItem>(view->collapsedScopeItem());
        node = view->collapsedNode();
        if (!item || !node)
            return;
    }
    std::shared_ptr<FwScopeItem> classItem = item->getClassScopeItem();
    if (!classItem)
        return;
    const char kind = node->nodeType();
    // An object node is a place for a new object only while it has no core, whereas a class
    // collection can take a further one at any time.
    const bool objectWithoutCore = (kind == FW_NODE_CLASSOBJECT || kind == FW_NODE_ASSOCOBJECT) && !hasCore(node);
    newEnabled = (objectWithoutCore || kind == FW_NODE_CLASSOBJECTV) &&
                 permitted(node.get(), classItem.get(), nullptr, INP_NEW);

    // Walks the attribute tree breadth first, so the actions for a level come before those of the
    // level below it.
    std::deque<FwScopeItemAttr *> queue{classItem->fwRootScopeItemAttr().get()};
    while (!queue.empty()) {
        FwScopeItemAttr *attr = queue.front();
        queue.pop_front();
        // The children are queued before the attribute itself is tested, so an inactive attribute
        // hides its own action but not those beneath it.
        for (const auto &sub : attr->subScopeItemAttrs())
            queue.push_back(sub.get());
        FwClass *clazz = attr->clazz();
        if (!attr->isActive() || !clazz)
            continue;
        // A name set on the scope item attribute takes precedence over the class name.
        QString text = QString::fromStdString(attr->name().empty() ? clazz->name() : attr->name());
        if (clazz->id() == -4)
            text += QStringLiteral("...");
        auto *action = new QAction(text);
        connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
        // The type id travels through the mapper and arrives as the argument of the newObject
        // slot, which finds the class again from it.
        mapper->setMapping(action, static_cast<int>(clazz->typeId()));
        // Each class is checked on its own; newEnabled, computed above without a type, governs the
        // submenu as a whole.
        action->setEnabled(permitted(node.get(), classItem.get(), clazz, INP_NEW));
        newActions.append(action);
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &IActionHandlerPrivate::newObject);
}

// The node that receives a new object: the collapsed node for a class object with a core, else the
// node of the first view. Null when nothing is selected.
std::shared_ptr<FwNode> IActionHandlerPrivate::actionParent() const
{
    if (nodeViews.empty() || !nodeViews.front())
        return nullptr;
    const auto &view = nodeViews.front();
    auto node = view->node();
    if (node && node->nodeType() == FW_NODE_CLASSOBJECT && hasCore(node) && view->collapsedNode())
        return view->collapsedNode();
    return node;
}

void IActionHandlerPrivate::newObject(int typeId)
{
    try {
        auto parent = actionParent();
        if (!parent)
            return;
        // When this throws, neither signal is sent and the error is shown instead.
        q->newObject(parent, typeId);
        emit objectCreated();
        emit objectsUpdated(true);
    } catch (...) {
        showCurrentException(nullptr);
    }
}

void IActionHandlerPrivate::delObject()
{
    try {
        // Works on a copy, since deleting can lead listeners to set a new selection, which would
        // replace nodeViews in the middle of the loop.
        const auto views = nodeViews;
        for (const auto &view : views) {
            auto node = view ? view->node() : nullptr;
            if (!node)
                continue;
            FwScopeItem *item = fwItemOf(view->scopeItem());
            std::shared_ptr<FwNode> parentNode;
            // A collapsed item is shown without its own level, so the collection holding the node
            // is the parent view's collapsed node, not its visible one.
            if (auto parentView = view->parent(); parentView && parentView->node())
                parentNode = item && item->collapsed() && parentView->collapsedNode() ? parentView->collapsedNode()
                                                                                       : parentView->node();
            // Looked up anew for each view, so a position shifted by an earlier delete is never
            // used. Without a position the node is deleted directly, not through its parent.
            const size_t index = indexIn(parentNode, node);
            if (index == IActionHandler::npos)
                q->delObject(node, IActionHandler::npos);
            else
                q->delObject(parentNode, index);
        }
        emit objectsUpdated(true);
    } catch (...) {
        showCurrentException(nullptr);
    }
}

void IActionHandlerPrivate::detObject()
{
    try {
        const auto views = nodeViews;
        for (const auto &view : views) {
            auto node = view ? view->node() : nullptr;
            if (!node)
                continue;
            std::shared_ptr<FwNode> parentNode;
            if (auto parentView = view->parent())
                parentNode = parentView->node();
            // As with deleting, the position is found just before use; a node with no collection
            // around it is detached by itself.
            const size_t index = indexIn(parentNode, node);
            if (index == IActionHandler::npos)
                q->detObject(node, IActionHandler::npos);
            else
                q->detObject(parentNode, index);
        }
        emit objectsUpdated(true);
    } catch (...) {
        showCurrentException(nullptr);
    }
}

void IActionHandlerPrivate::attObject()
{
    try {
        // No signal is sent here, because the handler's method emits objectsUpdated itself once
        // the dialog has been accepted.
        q->attObject(actionParent());
    } catch (...) {
        showCurrentException(nullptr);
    }
}

// ---------------------------------------------------------------- handler

IActionHandler::IActionHandler(QWidget *parent) : QObject(parent), d(new IActionHandlerPrivate(this))
{
    // The three fixed actions are Qt children of the handler and live as long as it does, unlike
    // the new-object actions.
    d->delAction = new QAction(handlerIcon(QStringLiteral(":/images/minus.png")), tr("Delete"), this);
    d->attAction =
        new QAction(handlerIcon(QStringLiteral(":/images/attach.png")), tr("Attach") + QStringLiteral("..."), this);
    d->detAction = new QAction(handlerIcon(QStringLiteral(":/images/detach.png")), tr("Detach"), this);
    connect(d->delAction, &QAction::triggered, d, &IActionHandlerPrivate::delObject);
    connect(d->attAction, &QAction::triggered, d, &IActionHandlerPrivate::attObject);
    connect(d->detAction, &QAction::triggered, d, &IActionHandlerPrivate::detObject);
    // Nothing is selected yet, so all three start disabled until setNodeViews enables them.
    d->disableActions();
}

IActionHandler::~IActionHandler()
{
    // The private object has no Qt parent and is deleted by hand.
    delete d;
}

QAction *IActionHandler::delAction() const { return d->delAction; }
QAction *IActionHandler::attAction() const { return d->attAction; }
QAction *IActionHandler::detAction() const { return d->detAction; }
// The actions listed here are replaced at the next non-empty selection, so callers should fetch
// the list again and not keep the pointers.
QList<QAction *> IActionHandler::newActionList() const { return d->newActions; }
QList<QAction *> IActionHandler::userActionList() const { return d->userActions; }
// Ownership is not taken: the caller keeps the action alive for as long as menus may show it.
void IActionHandler::addUserAction(QAction *action) { d->userActions.append(action); }
std::vector<std::shared_ptr<INodeView>> IActionHandler::nodeViews() const { return d->nodeViews; }
bool IActionHandler::newEnabled() const { return d->newEnabled; }

// Builds a new menu without a parent, which the caller has to delete. The actions in it still
// belong to the handler or to whoever added them. With no selection the menu is empty, without
// even the user actions.
QMenu *IActionHandler::createMenu() const
{
    auto *menu = new QMenu;
    if (d->nodeViews.empty() || !d->nodeViews.front())
        return menu;
    const auto &first = d->nodeViews.front();
    // The flags of the scope item and of the collapsed item are united: if one shows only Delete
    // and the other only New, the menu has both. They decide which entries appear; whether an
    // entry is enabled was settled by setNodeViews.
    int flags = 0;
    if (auto item = first->scopeItem())
        flags |= item->visibleNodeActions();
    if (auto collapsed = first->collapsedScopeItem())
        flags |= collapsed->visibleNodeActions();
    if (flags & INA_NEW) {
        QMenu *sub = menu->addMenu(QIcon(QStringLiteral(":/images/plus.png")), tr("New"));
        sub->setEnabled(d->newEnabled);
        sub->addActions(d->newActions);
    }
    if (flags & INA_DELETE)
        menu->addAction(d->delAction);
    if (flags & INA_ATTACH)
        menu->addAction(d->attAction);
    if (flags & INA_DETACH)
        menu->addAction(d->detAction);
    menu->addActions(d->userActions);
    return menu;
}

// Creates an object of the class with this type id and puts it into the parent in the way its node
// kind requires. A null parent is ignored; a type id that leads to no class throws, also when the
// parent has no service context. Callers outside the slots have to expect that exception.
void IActionHandler::newObject(const std::shared_ptr<FwNode> &parent, int typeId)
{
    if (!parent)
        return;
    auto ctx = parent->serviceCtx();
    IPackage *root = ctx ? ctx->rootPackage() : nullptr;
    auto *clazz = root ? dynamic_cast<FwClass *>(root->findClassByTypeId(typeId)) : nullptr;
    if (!clazz)
        throw IException(IEX_INTERNAL, "src/pallwick/iactionhandler", __LINE__, "IActionHandler::newObject",
                         "Class with type id " + std::to_string(typeId) + " was not found");
    auto object = FwClassObject::Create(ctx, clazz);
    // The core has to be set before the switch below, where the object is attached or its core
    // handed over.
    if (clazz->id() == -4)
        object->setObjCore(std::make_shared<FwObjScopeProxy>(FwObjCore::newId(), clazz));
    switch (parent->nodeType()) {
    case FW_NODE_CLASSOBJECT: {
        auto target = std::static_pointer_cast<FwClassObject>(parent);
        FwScopeItem *item = d->nodeViews.empty() || !d->nodeViews.front()
                                ? nullptr
                                : fwItemOf(d->nodeViews.front()->scopeItem());
        // Where the scope item runs through an association, the new object is linked by attaching
        // it. Otherwise the existing empty node takes over the new core, and the object made above
        // was only its carrier.
        if (auto parentAssoc = target->parentAssoc(); item && item->association() && parentAssoc)
            parentAssoc->Attach(object, nullptr);
        else
            target->setObjCore(object->objCore());
        break;
    }
    case FW_NODE_CLASSOBJECTV: {
        auto collection = std::static_pointer_cast<FwClassObjectV>(parent);
        // A collection that stems from an association is filled through that association
        // collection, so that a link is made too; only a free-standing one is added to directly.
        if (auto assocV = collection->parentAssocV())
            assocV->Attach(object, nullptr);
        else
            collection->Add(object);
        break;
    }
    case FW_NODE_ASSOCOBJECT:
        std::static_pointer_cast<FwAssocObject>(parent)->Attach(object, nullptr);
        break;
    case FW_NODE_ASSOCOBJECTV:
        std::static_pointer_cast<FwAssocObjectV>(parent)->Attach(object, nullptr);
        break;
    default:
        break;
    }
}

// With an index, node is the collection and the entry at that position is deleted; with npos, node
// itself is. For associations the object at the far end is deleted, and nothing happens when there
// is none.
void IActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    if (!node)
        return;
    if (index != npos) {
        if (node->nodeType() == FW_NODE_CLASSOBJECTV)
            std::static_pointer_cast<FwClassObjectV>(node)->Delete(index);
        else if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
            if (auto target = std::static_pointer_cast<FwAssocObjectV>(node)->at(index)->classObject())
                target->Delete();
        return;
    }
    if (node->nodeType() == FW_NODE_CLASSOBJECT)
        std::static_pointer_cast<FwClassObject>(node)->Delete();
    else if (node->nodeType() == FW_NODE_ASSOCOBJECT)
        if (auto target = std::static_pointer_cast<FwAssocObject>(node)->classObject())
            target->Delete();
}

// Uses node and index as delObject does, but cuts the link and does not call Delete on the object.
// A class object or class collection without a parent association has no link, so the call does
// nothing.
void IActionHandler::detObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    if (!node)
        return;
    if (index != npos) {
        if (node->nodeType() == FW_NODE_CLASSOBJECTV) {
            if (auto assocV = std::static_pointer_cast<FwClassObjectV>(node)->parentAssocV())
                assocV->Detach(index);
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
            std::static_pointer_cast<FwAssocObjectV>(node)->Detach(index);
        }
        return;
    }
    if (node->nodeType() == FW_NODE_CLASSOBJECT) {
        if (auto parentAssoc = std::static_pointer_cast<FwClassObject>(node)->parentAssoc())
            parentAssoc->Detach(true);
    } else if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
        std::static_pointer_cast<FwAssocObject>(node)->Detach(true);
    }
}

// Lets the user choose existing objects in a browse dialog and attaches them to the first selected
// node. Unlike the other three operations it catches its exceptions itself, so a direct caller
// sees them shown, not thrown.
void IActionHandler::attObject(const std::shared_ptr<FwNode> &)
{
    try {
        if (d->nodeViews.empty() || !d->nodeViews.front())
            return;
        const auto &view = d->nodeViews.front();
        auto node = view->node();
        std::shared_ptr<FwScopeItem> item = std::dynamic_pointer_cast<FwScopeItem>(view->scopeItem());
        if (!node || !item)
            return;
        // The dialog gets a temporary scope item for the same class, so the restrictions set below
        // leave the view's own item untouched.
        auto temp = std::make_shared<FwScopeItem>(0, SIT_CLASS, item->clazz(), -1, nullptr);
        temp->setSelectStr("*");
        // Both attribute trees are walked in step, each entry pairing an attribute of the view's
        // item with its counterpart in the temporary one.
        std::deque<std::pair<FwScopeItemAttr *, FwScopeItemAttr *>> queue{
            {item->fwRootScopeItemAttr().get(), temp->fwRootScopeItemAttr().get()}};
        while (!queue.empty()) {
            auto [source, target] = queue.front();
            queue.pop_front();
            // A class the user may not attach is made inactive in the temporary item; its children
            // are still visited and judged separately.
            if (!d->permitted(node.get(), item.get(), source->clazz(), INP_ATTACH))
                target->setIsActive(false);
            // The view's filter is carried over, and fields are given read permission only, as the
            // dialog is for choosing and not for editing.
            target->setWhereStr(source->whereStr());
            target->setFieldPerm("*", IFP_READ);
            // The smaller count keeps both indexes in range: with three children on one side and
            // two on the other, two pairs are queued.
            const int pairs = std::min(source->subScopeItemAttrCount(), target->subScopeItemAttrCount());
            for (int i = 0; i < pairs; ++i)
                queue.push_back({source->subScopeItemAttrs()[static_cast<short>(i)].get(),
                                 target->subScopeItemAttrs()[static_cast<short>(i)].get()});
        }
        UIObjectBrowse browse(temp, d->session, nullptr);
        // Cancelling leaves the graph as it was, and no signal is sent.
        if (browse.exec() != QDialog::Accepted)
            return;
        for (const auto &chosenView : browse.selectedNodeViews()) {
            auto chosen = std::dynamic_pointer_cast<FwClassObject>(chosenView->node());
            if (!chosen)
                continue;
            // The link is made by whatever owns it: an association node attaches directly, while a
            // class object or class collection goes through its parent association and is skipped
            // when it has none.
            if (item->scopeItemType() == SIT_ASSOCOBJECT || node->nodeType() == FW_NODE_ASSOCOBJECT ||
                node->nodeType() == FW_NODE_ASSOCOBJECTV) {
                if (node->nodeType() == FW_NODE_ASSOCOBJECT)
                    std::static_pointer_cast<FwAssocObject>(node)->Attach(chosen, nullptr);
                else if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
                    std::static_pointer_cast<FwAssocObjectV>(node)->Attach(chosen, nullptr);
            } else if (node->nodeType() == FW_NODE_CLASSOBJECT) {
                if (auto parentAssoc = std::static_pointer_cast<FwClassObject>(node)->parentAssoc())
                    parentAssoc->Attach(chosen, nullptr);
            } else if (node->nodeType() == FW_NODE_CLASSOBJECTV) {
                if (auto assocV = std::static_pointer_cast<FwClassObjectV>(node)->parentAssocV())
                    assocV->Attach(chosen, nullptr);
            }
        }
        // Sent once after all chosen objects are handled, so listeners refresh a single time.
        emit d->objectsUpdated(true);
    } catch (...) {
        showCurrentException(nullptr);
    }
}
