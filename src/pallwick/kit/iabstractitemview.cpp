/*
 * Holds the behaviour the kit's item views share, whatever Qt view class they are built on: cell
 * values and their order, selection, context menu, and keeping session, model, delegate and action
 * handler in step. The state sits in a private object that the facade owns and that receives and
 * sends the signals. A selection change goes through selectedNodeViews(), which turns view indexes
 * into node views, then to the action handler and out as signals. With a proxy set, view indexes
 * are proxy indexes and must be mapped before their node view is read. The model has to exist
 * before wireModel() is called.
 */
#include "pallwick/kit/iabstractitemview.h"
#include "pallwick/kit/uinodekind_p.h"
#include "pallwick/kit/iabstractitemview_p.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"
#include "pallwick/kit/uiformats.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "pallwick/kit/uidisplayname.h"
#include "tessary/graph/fwobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/query/fwterm.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "ibytebuffer.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- private

IAbstractItemViewPrivate::IAbstractItemViewPrivate(IAbstractItemView *q, QAbstractItemView *view)
    : q(q), view(view)
{
}

IAbstractItemViewPrivate::~IAbstractItemViewPrivate() = default;

void IAbstractItemViewPrivate::wireModel()
{
    // The cast gives both branches one pointer type. setModel() also makes Qt install a new
    // selection model, so the selectionChanged connection below must come after it or it would
    // hang on the old one.
    view->setModel(proxy ? static_cast<QAbstractItemModel *>(proxy) : model);
    if (delegate) {
        delegate->p()->setSession(std::dynamic_pointer_cast<FwSession>(session));
        // Even behind a proxy the delegate gets the model beneath, not the proxy.
        delegate->p()->model = model;
        view->setItemDelegate(delegate);
    }
    model->setSession(session);
    // One signal is passed straight on as another, so listeners such as UIUserMode::build()
    // connect to this object and need not know the model.
    connect(model, &UINodeViewModel::objectsUpdated, this, &IAbstractItemViewPrivate::objectsUpdated);
    connect(model, &UINodeViewModel::refreshNodeViewSelection, this, &IAbstractItemViewPrivate::updateActionHandler);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &IAbstractItemViewPrivate::updateActionHandlerAndEmitNodeViewSelected);
}

// Brings the handler up to date without emitting a signal, for refreshes by the model and for
// selections made in code by selectNodeView(). With nothing selected the handler works on the root
// node view, which is null when there is no model.
void IAbstractItemViewPrivate::updateActionHandler()
{
    if (!actionHandler)
        return;
    try {
        auto views = q->selectedNodeViews();
        if (views.empty())
            views.push_back(q->rootNodeView());
        actionHandler->p()->setNodeViews(views);
    } catch (...) {
        // Qt calls this slot from its signal delivery, through which exceptions must not travel,
        // so whatever is thrown ends here as a message.
        showCurrentException(view);
    }
}

void IAbstractItemViewPrivate::updateActionHandlerAndEmitNodeViewSelected()
{
    try {
        auto views = q->selectedNodeViews();
        if (views.empty())
            views.push_back(q->rootNodeView());
        if (actionHandler)
            actionHandler->p()->setNodeViews(views);
        // The fallback to the root guarantees at least one entry, so front() is valid; the entry
        // itself can still be null, hence the test on the next line.
        const std::shared_ptr<INodeView> &first = views.front();
        auto node = first ? first->node() : nullptr;
        emit objectvSelected(isCollectionNode(node.get()));
        emitNodeViewSelected(first);
    } catch (...) {
        showCurrentException(view);
    }
}

// ---------------------------------------------------------------- facade

IAbstractItemView::IAbstractItemView(IAbstractItemViewPrivate *d, bool sortable) : d(d)
{
    d->sortable = sortable;
}

// The private object is handed in through the constructor and belongs to this view from then on.
IAbstractItemView::~IAbstractItemView()
{
    delete d;
}

QVariant IAbstractItemView::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    if (!nodeView)
        return QVariant();
    std::shared_ptr<FwNode> node = nodeView->node();
    if (!node)
        return QVariant();
    auto item = std::dynamic_pointer_cast<FwScopeItem>(nodeView->scopeItem());
    // Roles from Qt::UserRole upwards carry a column number that overrides the argument:
    // Qt::UserRole is 256, so role 258 asks for column 2 whatever `column` says. Other roles apart
    // from the display role get no value.
    if (role >= Qt::UserRole)
        column = role - Qt::UserRole;
    else if (role != Qt::DisplayRole)
        return QVariant();
    // A collection has no term values of its own, so it shows its scope item's name in brackets,
    // the same in each column.
    if (isCollectionNode(node.get()))
        return QStringLiteral("[%1]").arg(toDisplayName(item ? item->derivedName() : std::string()));
    if (!isObjectNode(node.get()) || !item || column < 0 || column >= item->selectTermCount())
        return QVariant();
    auto term = std::dynamic_pointer_cast<FwTerm>(item->selectTerm(column));
    // The read permission is checked before the term is evaluated. A forbidden value gives an
    // empty cell, which differs from the "(None)" of a permitted term without a value. Without a
    // model nobody can answer the question, so nothing is shown.
    if (!term || !d->model || !d->model->termPermitted(node.get(), item.get(), term.get(), IFP_READ))
        return QVariant();
    const IVariantEx v = term->value(std::static_pointer_cast<FwObject>(node));
    if (isNoValue(v))
        return QStringLiteral("(None)");
    const QLocale locale;
    // Integers and booleans keep their type and are formatted by whoever displays them; the other
    // handled types become text here. With an English (US) locale, 1234.5 becomes "1,234.50".
    switch (v.type()) {
    case IV_SHORT:
    case IV_INT:
        return v.toInt();
    case IV_INT64:
        return static_cast<qlonglong>(v.toInt64());
    case IV_FLOAT:
    case IV_DOUBLE:
        return locale.toString(v.toDouble(), 'f', 2);
    case IV_BOOL:
        return v.toBool();
    case IV_CHAR:
        return QString(QChar::fromLatin1(v.toChar()));
    case IV_CHARSTR:
        return QString::fromStdString(v.toString()).left(1);
    case IV_STRING:
        return QString::fromStdString(v.toString());
    case IV_DATE:
        return QString::fromStdString(v.toDate().toString(UIFormats::date()));
    case IV_TIME:
        return QString::fromStdString(v.toTime().toString(UIFormats::time()));
    case IV_DATETIME:
        return QString::fromStdString(v.toDateTime().toString(UIFormats::dateTime()));
    case IV_FILEINFO: {
        auto file = v.toFileInfo();
        return file ? QString::fromStdString(file->fileName()) : QString();
    }
    case IV_BYTEBUFFER: {
        auto buffer = v.toByteBuffer();
        if (!buffer)
            return QString();
        const char *text = reinterpret_cast<const char *>(buffer->data());
        // The buffer need not end with a zero byte, so the length is bounded by its size: the four
        // bytes 'a', 'b', 0, 'c' give "ab", and without the zero all four would be taken.
        return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, buffer->size())));
    }
    default:
        return QVariant();
    }
}

// Compares the typed term values and not the text from data(), so 9.0 comes before 10.0 although
// "10.00" sorts before "9.00" as text. Each case that cannot be compared returns false in both
// directions, which a sort takes as equal.
bool IAbstractItemView::lessThan(const std::shared_ptr<INodeView> &left, int leftColumn,
                                 const std::shared_ptr<INodeView> &right, int rightColumn) const
{
    auto l = std::dynamic_pointer_cast<FwNodeView>(left);
    auto r = std::dynamic_pointer_cast<FwNodeView>(right);
    if (!l || !r || l->parentView() != r->parentView() || !l->parentView())
        return false;
    // Rows directly under a root without a node, like the root UIUserMode builds, stop here, so
    // top-level collections are not ordered among themselves.
    std::shared_ptr<FwNode> parentNode = l->parentView()->node();
    if (!parentNode)
        return false;
    FwScopeItem *li = l->fwScopeItem().get();
    FwScopeItem *ri = r->fwScopeItem().get();
    // Siblings are comparable when they are the rows of a collection or when the left one's scope
    // item is collapsed.
    if (!li || !ri || !(isCollectionNode(parentNode.get()) || li->collapsed()))
        return false;
    auto lo = std::dynamic_pointer_cast<FwObject>(l->node());
    auto ro = std::dynamic_pointer_cast<FwObject>(r->node());
    if (!lo || !ro || leftColumn < 0 || leftColumn >= li->selectTermCount() || rightColumn < 0 ||
        rightColumn >= ri->selectTermCount())
        return false;
    const IVariantEx lv = std::dynamic_pointer_cast<FwTerm>(li->selectTerm(leftColumn))->value(lo);
    const IVariantEx rv = std::dynamic_pointer_cast<FwTerm>(ri->selectTerm(rightColumn))->value(ro);
    return lv < rv;
}

const std::shared_ptr<ISession> &IAbstractItemView::session() const
{
    return d->session;
}

// The session is stored first and passed to whichever parts exist. A part that comes later takes
// it from here: wireModel() and setActionHandler() hand on d->session.
void IAbstractItemView::setSession(const std::shared_ptr<ISession> &session)
{
    d->session = session;
    if (d->actionHandler)
        d->actionHandler->p()->setSession(session);
    if (d->delegate)
        d->delegate->p()->setSession(std::dynamic_pointer_cast<FwSession>(session));
    if (d->model)
        d->model->setSession(session);
}

IActionHandler *IAbstractItemView::actionHandler() const
{
    return d->actionHandler;
}

// The new handler takes over the node views of the old one, so it acts on the same selection at
// once. Only objectsUpdated is connected again; other connections to the old handler are not
// carried over. Null removes the handler, and handleContextMenu() then does nothing.
void IAbstractItemView::setActionHandler(IActionHandler *handler)
{
    std::vector<std::shared_ptr<INodeView>> views;
    if (d->actionHandler) {
        views = d->actionHandler->nodeViews();
        // Deferred, because the call may come from a slot of the old handler, which must not be
        // destroyed while it is still running.
        d->actionHandler->deleteLater();
    }
    d->actionHandler = handler;
    if (!handler)
        return;
    handler->p()->setNodeViews(views);
    QObject::connect(handler->p(), &IActionHandlerPrivate::objectsUpdated, d,
                     &IAbstractItemViewPrivate::objectsUpdated);
    handler->p()->setSession(d->session);
}

// Null is ignored. The new delegate inherits viewKind and behindProxy from the one it replaces, so
// callers need not set them. The former delegate is not deleted here, as Qt's views do not own
// their delegates.
void IAbstractItemView::setDelegate(IDelegate *delegate)
{
    if (!delegate)
        return;
    if (d->delegate) {
        delegate->p()->viewKind = d->delegate->p()->viewKind;
        delegate->p()->behindProxy = d->delegate->p()->behindProxy;
    }
    delegate->p()->setSession(std::dynamic_pointer_cast<FwSession>(d->session));
    delegate->p()->model = d->model;
    d->delegate = delegate;
    d->view->setItemDelegate(delegate);
}

// d->delegate stays as it is and goes on serving the columns without a delegate of their own.
void IAbstractItemView::setDelegateForColumn(int column, IDelegate *delegate)
{
    if (!delegate)
        return;
    if (d->delegate) {
        delegate->p()->viewKind = d->delegate->p()->viewKind;
        delegate->p()->behindProxy = d->delegate->p()->behindProxy;
    }
    delegate->p()->model = d->model;
    d->view->setItemDelegateForColumn(column, delegate);
}

IDelegate *IAbstractItemView::delegate() const
{
    return d->delegate;
}

UINodeViewModel *IAbstractItemView::nodeViewModel() const
{
    return d->model;
}

UIProxyNodeViewModel *IAbstractItemView::proxyModel() const
{
    return d->proxy;
}

std::shared_ptr<INodeView> IAbstractItemView::rootNodeView() const
{
    return d->model ? d->model->rootNodeView() : nullptr;
}

// The old selection is cleared only once the node has been found, so an unknown node leaves the
// selection as it was.
void IAbstractItemView::selectNode(const std::shared_ptr<INode> &node, QItemSelectionModel::SelectionFlags flags)
{
    auto root = rootNodeView();
    auto found = root ? root->findNodeViewByNode(node) : nullptr;
    if (!found)
        return;
    d->view->selectionModel()->clearSelection();
    selectNodeView(found, flags);
}

// Selects in code without this class's own selection signals. Other listeners on the selection
// model, such as UIUserMode::setRightWidget(), are still called.
void IAbstractItemView::selectNodeView(const std::shared_ptr<INodeView> &nodeView,
                                       QItemSelectionModel::SelectionFlags flags)
{
    if (!d->model)
        return;
    QModelIndexList indexes = d->model->nodeViewIndexes(dynamic_cast<FwNodeView *>(nodeView.get()));
    if (d->proxy)
        for (QModelIndex &index : indexes)
            index = d->proxy->mapFromSource(index);
    QItemSelectionModel *selection = d->view->selectionModel();
    // One node view can have several indexes, and each select() may fire the signal. With the slot
    // detached the handler is updated once by the explicit call below. The connect at the end must
    // be reached on each path, or later selections would go unnoticed.
    QObject::disconnect(selection, &QItemSelectionModel::selectionChanged, d,
                        &IAbstractItemViewPrivate::updateActionHandlerAndEmitNodeViewSelected);
    for (const QModelIndex &index : std::as_const(indexes))
        selection->select(index, flags);
    d->updateActionHandler();
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, d,
                     &IAbstractItemViewPrivate::updateActionHandlerAndEmitNodeViewSelected);
}

// Returns each node view once, in the order its first cell appears: three selected cells with the
// same node view give one entry. Before a model is set there is no selection model, and the result
// is empty.
std::vector<std::shared_ptr<INodeView>> IAbstractItemView::selectedNodeViews() const
{
    std::vector<std::shared_ptr<INodeView>> views;
    if (!d->view->selectionModel())
        return views;
    for (QModelIndex index : d->view->selectionModel()->selectedIndexes()) {
        if (d->proxy)
            index = d->proxy->mapToSource(index);
        // The pointer is a node view only in an index of the model itself; a proxy index carries
        // the proxy's own data, so the mapping above must come first.
        auto *n = static_cast<FwNodeView *>(index.internalPointer());
        if (!n)
            continue;
        auto shared = n->shared_from_this();
        if (std::find(views.begin(), views.end(), shared) == views.end())
            views.push_back(shared);
    }
    return views;
}

void IAbstractItemView::dataChangedEvent(FwNodeView *nodeView1, int row1, int column1, FwNodeView *nodeView2,
                                         int row2, int column2)
{
    if (d->model)
        d->model->nodeDataChanged(nodeView1, row1, column1, nodeView2, row2, column2);
}

// Shows the handler's menu, with a "Show" submenu on request that picks the scope item's standard
// term. That submenu reads the scope item, so with `withShowMenu` a node view without one gets no
// menu at all.
void IAbstractItemView::handleContextMenu(QContextMenuEvent *event, bool withShowMenu)
{
    if (!d->model || !d->actionHandler || d->actionHandler->nodeViews().empty())
        return;
    QMenu *menu = nullptr;
    try {
        // Copied and not referenced, so the node view, and through `item` its scope item, stay
        // alive while the menu is open and events go on being handled.
        const auto first = d->actionHandler->nodeViews().front();
        auto item = first ? std::dynamic_pointer_cast<FwScopeItem>(first->scopeItem()) : nullptr;
        if (withShowMenu && !item)
            return;
        menu = d->actionHandler->createMenu();
        QList<QAction *> showActions;
        if (withShowMenu && (item->visibleNodeActions() & INA_SHOW)) {
            QMenu *show = menu->addMenu(QObject::tr("Show"));
            for (int i = 0; i < item->selectTermCount(); ++i) {
                // One action is appended for each term in order, so an action's position in
                // showActions is its term number; the lookup after exec() depends on this.
                QAction *action = show->addAction(toDisplayName(item->selectTerm(i)->displayName()));
                action->setCheckable(true);
                action->setChecked(i == item->standardTerm());
                showActions.append(action);
            }
            show->setEnabled(!showActions.isEmpty());
        }
        if (!menu->actions().isEmpty()) {
            // exec() blocks until the menu closes and returns an action from a submenu too, or
            // null when dismissed. Choosing the third "Show" entry gives k = 2 and makes term 2
            // the standard; a handler action is not in the list and gives -1.
            QAction *chosen = menu->exec(event->globalPos());
            const qsizetype k = chosen ? showActions.indexOf(chosen) : -1;
            if (k >= 0) {
                item->setStandardTerm(static_cast<int>(k));
                FwMain::instance().notifyScopeItemStandardTermChangedEvent(item.get());
            }
        }
    } catch (...) {
        showCurrentException(d->view);
    }
    // Outside the try block, so the menu is also released after an exception; it is null when
    // createMenu() was not reached or threw.
    if (menu)
        menu->deleteLater();
}

// Gives null for other buttons and for clicks beside the items. The result does not keep its node
// view alive, so it is for use while the event is handled and not for storing.
std::shared_ptr<INodeView> IAbstractItemView::doubleClickedNodeView(QMouseEvent *event) const
{
    if (event->button() != Qt::LeftButton)
        return nullptr;
    QModelIndex index = d->view->indexAt(event->position().toPoint());
    if (!index.isValid())
        return nullptr;
    if (d->proxy)
        index = d->proxy->mapToSource(index);
    auto *n = static_cast<FwNodeView *>(index.internalPointer());
    if (!n)
        return nullptr;
    // A reference that does not own the node view: its tree owns it.
    return std::shared_ptr<INodeView>(std::shared_ptr<void>(), static_cast<INodeView *>(n));
}

// A press on empty space clears the selection, which through the selection signal puts the action
// handler back on the root node view. False means only that no model is set yet; a press that
// cleared the selection still returns true.
bool IAbstractItemView::handlePress(QMouseEvent *event)
{
    if (!d->model)
        return false;
    if (!d->view->indexAt(event->position().toPoint()).isValid())
        d->view->selectionModel()->clear();
    return true;
}
