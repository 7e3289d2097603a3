/*
 * Shows one object in tabs: a form of editors for the object itself, then a page for each related
 * scope item, a table where the association end is unbounded and a form otherwise. showNodeView
 * drives it all: it rebuilds pages and model when the scope item changes, and otherwise points the
 * existing pages at the new node view. The forms share one model, each through a mapper with its
 * own root and row, while each table page has its own model. A page must get its parent node view
 * before its current one, and its session after its model.
 */
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/uinodekind_p.h"
#include "pallwick/kit/inodeviewwidget_p.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "pallwick/kit/uireferencechooser.h"
#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"
#include "pallwick/kit/ifileedit.h"
#include "pallwick/kit/uiattrhistory.h"
#include "pallwick/kit/uinodeviewtablemodel.h"
#include "pallwick/kit/uidisplayname.h"
#include "pallwick/kit/iabstractitemview_p.h"
#include "pallwick/kit/inodeviewtable.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwobject.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "iexception.h"

#include <QComboBox>
#include <QDataWidgetMapper>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

namespace {

// Gives null for an empty node view, one without a scope item, or an item of another class, so
// callers test only the result.
FwScopeItem *fwItemOf(const std::shared_ptr<INodeView> &nodeView)
{
    return nodeView ? dynamic_cast<FwScopeItem *>(nodeView->scopeItem().get()) : nullptr;
}

/// The term at `index` as a path term whose field keeps a history that the
/// item lets the user read; null otherwise.
FwPathTerm *historyTerm(FwScopeItem *item, int index)
{
    auto *path = dynamic_cast<FwPathTerm *>(item->selectTerm(index).get());
    // An empty path would make the index below -1.
    if (!path || path->count() == 0)
        return nullptr;
    // Only the last element of the path decides, as it names the value shown. The type check has
    // to precede the static_cast to a field item.
    auto *last = path->pathTermItem(path->count() - 1);
    if (!last || last->fwType() != T_FIELD_PATHTERM_ITEM)
        return nullptr;
    FwField *field = static_cast<FwFieldPathTermItem *>(last)->field();
    if (!field || !field->withHistory())
        return nullptr;
    // The right to read the history is asked of the scope item the path leads to, which need not
    // be the one the path starts from.
    FwScopeItem *reached = item->findScopeItemByPathTerm(path);
    return reached && reached->isReadFieldHistory(field) ? path : nullptr;
}

} // namespace

// ---------------------------------------------------------------- pages

INodeViewSubWidgetPrivate::INodeViewSubWidgetPrivate(INodeViewSubWidget *page, Kind kind) : page(page), kind(kind) {}
INodeViewSubWidgetPrivate::~INodeViewSubWidgetPrivate() = default;

INodeViewSubWidget::INodeViewSubWidget(INodeViewSubWidgetPrivate *d, QWidget *parent) : QWidget(parent), d(d)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(240, 240, 240, 255)));
    setPalette(pal);
    setAutoFillBackground(true);
}

INodeViewSubWidget::~INodeViewSubWidget()
{
    // Runs before QWidget's destructor deletes the child widgets, so nothing a child does while it
    // is destroyed may use `d`.
    delete d;
}

INodeViewMaskWidgetPrivate::INodeViewMaskWidgetPrivate(INodeViewMaskWidget *page,
                                                       const std::shared_ptr<INodeView> &nodeView)
    : INodeViewSubWidgetPrivate(page, Form), nodeView(nodeView)
{
}

INodeViewMaskWidgetPrivate::~INodeViewMaskWidgetPrivate() = default;

// Looked up on each call, so the item follows `nodeView` when setCurrentNodeView replaces it.
FwScopeItem *INodeViewMaskWidgetPrivate::scopeItem() const
{
    return fwItemOf(nodeView);
}

// Term index, grid row, mapper section and position in `entries` are the same number for each
// editor. The other methods rely on this, so no term may be left out.
void INodeViewMaskWidgetPrivate::buildEditors()
{
    FwScopeItem *item = scopeItem();
    // Without a scope item the count is 0 and the form stays empty.
    editorCount = item ? item->selectTermCount() : 0;
    for (int i = 0; i < editorCount; ++i) {
        INodeViewEditorEntry entry;
        entry.label = new QLabel(toDisplayName(item->selectTerm(i)->displayName()), page);
        entry.editor = delegate->createTermEditor(page, nodeView, i);
        // A term without an editor gets an empty label, which keeps the numbering intact and gives
        // the mapper a widget.
        if (!entry.editor)
            entry.editor = new QLabel(page);
        entry.label->setBuddy(entry.editor);
        mapper->addMapping(entry.editor, i);
        grid->addWidget(entry.label, i, 0, Qt::AlignTop);
        grid->addWidget(entry.editor, i, 1, Qt::AlignTop);
        // Other terms keep a null `history`, which every user of the entries has to test. The list
        // itself is filled in by setCurrentNodeView.
        if (historyTerm(item, i)) {
            entry.history = new UIAttrHistory(nullptr, page);
            grid->addWidget(entry.history, i, 2);
        }
        entries.push_back(entry);
    }
}

void INodeViewMaskWidgetPrivate::removeEditors()
{
    // Done first, so that the mapper no longer refers to widgets about to be deleted.
    mapper->clearMapping();
    for (const INodeViewEditorEntry &entry : entries) {
        for (QWidget *w : {static_cast<QWidget *>(entry.label), entry.editor, static_cast<QWidget *>(entry.history)}) {
            if (!w)
                continue;
            grid->removeWidget(w);
            // The widgets live on until the event loop runs again, so this may be called while one
            // of them is still handling an event.
            w->deleteLater();
        }
    }
    entries.clear();
    editorCount = 0;
}

void INodeViewMaskWidgetPrivate::setParentNodeView(const std::shared_ptr<INodeView> &parentView)
{
    if (!model)
        return;
    auto *pv = dynamic_cast<FwNodeView *>(parentView.get());
    // An invalid root index stands for the top level: the children of the model's root have no
    // parent index.
    if (!pv || pv == model->rootFwNodeView()) {
        mapper->setRootIndex(QModelIndex());
        return;
    }
    const QModelIndexList indexes = model->nodeViewIndexes(pv);
    // By Qt's convention child rows hang under column 0, whichever column was found first. When
    // the parent has no index of its own, the model is asked for one. setCurrentNodeView has to
    // follow, since the mapper's row counts under this root.
    mapper->setRootIndex(indexes.isEmpty() ? model->parentIndexOf(pv) : indexes.first().siblingAtColumn(0));
}

void INodeViewMaskWidgetPrivate::setCurrentNodeView(const std::shared_ptr<INodeView> &nv)
{
    // Without a node the form is only locked; the previous node view and the mapper's row stay.
    if (!nv || !nv->node()) {
        setEditorsReadOnly(true);
        return;
    }
    // Set before scopeItem() is called, because that reads it.
    nodeView = nv;
    // The position among the siblings is the mapper's row: position 2 selects the third child of
    // the root index. This also loads the row's values into the editors.
    mapper->setCurrentIndex(static_cast<int>(nv->position()));
    FwScopeItem *item = scopeItem();
    auto object = std::dynamic_pointer_cast<FwObject>(nv->node());
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (!entries[i].history)
            continue;
        auto *path = item ? dynamic_cast<FwPathTerm *>(item->selectTerm(i).get()) : nullptr;
        // A null list is passed on purpose when there is no path term or object, so that the
        // history of the object shown before does not remain.
        auto list = path && object ? std::dynamic_pointer_cast<FwAttrHistList>(path->attrHistList(object)) : nullptr;
        entries[i].history->setAttrHistList(list);
    }
    // Comes last because it judges each term against the new node.
    setEditorsReadOnly(false);
}

void INodeViewMaskWidgetPrivate::setEditorsReadOnly(bool readOnly)
{
    FwScopeItem *item = scopeItem();
    auto node = nodeView ? nodeView->node() : nullptr;
    auto object = std::dynamic_pointer_cast<FwObject>(node);
    // The number of terms comes from when the editors were built; the second bound covers a list
    // that is shorter.
    for (int j = 0; item && j < editorCount && j < static_cast<int>(entries.size()); ++j) {
        auto term = std::dynamic_pointer_cast<FwTerm>(item->selectTerm(j));
        // A term is editable only if the caller allows it, the term can be changed, the object has
        // a value for it, and the model grants write permission. The cheap tests come first.
        bool editable = !readOnly && term && term->changeable();
        try {
            if (editable) {
                const IVariantEx value = object ? term->value(object) : IVariantEx();
                editable = !isNoValue(value) && model &&
                           model->termPermitted(node.get(), item, term.get(), IFP_WRITE);
            }
        } catch (const IException &) {
            // A term that cannot be evaluated locks its own editor only; the loop goes on with the
            // others.
            editable = false;
        }
        QWidget *editor = entries[j].editor;
        // A missing term counts as type 0 and ends in the default branch, which leaves the editor
        // alone. The casts yield null for the placeholder label, which is skipped as well.
        switch (term ? term->type() : 0) {
        case IV_FILEINFO:
            if (auto *file = qobject_cast<IFileEdit *>(editor))
                file->setReadOnly(!editable);
            break;
        case IV_BYTEBUFFER:
            if (auto *text = qobject_cast<QTextEdit *>(editor))
                text->setReadOnly(!editable);
            break;
        case IV_BOOL:
            // Disabled as a whole, where the text editors are made read-only and so still let the
            // user select and copy.
            editor->setEnabled(editable);
            break;
        default:
            // Depends on the order of the type constants, from IV_SHORT to IV_DATETIME. A type
            // with a case of its own above does not get here.
            if (term && term->type() >= IV_SHORT && term->type() <= IV_DATETIME) {
                // The chooser is made just to ask whether the value is picked from a list; such an
                // editor is disabled, a plain line edit is set read-only.
                if (UIReferenceChooser(item, term.get(), model).isChooser())
                    editor->setEnabled(editable);
                else if (auto *line = qobject_cast<QLineEdit *>(editor))
                    line->setReadOnly(!editable);
            }
            break;
        }
    }
    // Keeps the action menu on the object shown, also when the call only locks the form.
    if (actionHandler && nodeView)
        actionHandler->p()->setNodeViews({nodeView});
}

void INodeViewMaskWidgetPrivate::clearEditors()
{
    FwScopeItem *item = scopeItem();
    for (int j = 0; item && j < editorCount && j < static_cast<int>(entries.size()); ++j) {
        QWidget *editor = entries[j].editor;
        // Each kind of editor is emptied in its own way; a combo box goes back to its first entry.
        // The node view and the mapper's row are left as they are.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentIndex(0);
        else if (auto *file = qobject_cast<IFileEdit *>(editor))
            file->clear();
        else if (auto *text = qobject_cast<QTextEdit *>(editor))
            text->clear();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->clear();
        if (entries[j].history)
            entries[j].history->setAttrHistList(nullptr);
    }
}

void INodeViewMaskWidgetPrivate::commitEditors()
{
    // Every editor writes what it shows: a cell written is not shown again
    // while the others still wait to write (that would reset them to the
    // stored values first).
    const UINodeViewModel::DataChangesHold hold(model);
    // Taking the focus away ends an edit in progress before the values are written. In a file
    // editor the focus sits in one of its inner fields, so its own clearFocus is called first.
    for (const INodeViewEditorEntry &entry : entries) {
        if (auto *file = qobject_cast<IFileEdit *>(entry.editor))
            file->clearFocus();
        if (entry.editor)
            entry.editor->clearFocus();
    }
    // Writes the mapped editors to the current row. The hold above lasts until the function
    // returns and so covers this step too.
    mapper->submit();
}

void INodeViewMaskWidgetPrivate::setSession(const std::shared_ptr<ISession> &s)
{
    // Kept as well as passed on, so that setActionHandler and setModel can give it to a handler or
    // model that arrives later.
    session = s;
    if (actionHandler)
        actionHandler->p()->setSession(s);
    // The cast gives null for a session of another class, and the delegate then holds none.
    if (delegate)
        delegate->p()->setSession(std::dynamic_pointer_cast<FwSession>(s));
    if (model)
        model->setSession(s);
    // The editors are made with the page, before it has a session: a file
    // editor fetches its stored file with the one it holds.
    for (const INodeViewEditorEntry &entry : entries)
        if (auto *file = qobject_cast<IFileEdit *>(entry.editor))
            file->setSession(std::dynamic_pointer_cast<FwSession>(s));
}

INodeViewMaskWidget::INodeViewMaskWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent)
    : INodeViewSubWidget(new INodeViewMaskWidgetPrivate(this, nodeView), parent)
{
    // The mapper, the delegate and the grid must exist before buildEditors, which uses all three.
    // The model comes later, through setModel.
    auto *dd = maskPrivate();
    dd->mapper = new QDataWidgetMapper(this);
    dd->delegate = new IDelegate(this);
    dd->delegate->p()->viewKind = 2;
    dd->delegate->p()->behindProxy = false;
    // The mapper reads and writes the editors through this delegate, the same one that creates
    // them.
    dd->mapper->setItemDelegate(dd->delegate);
    dd->grid = new QGridLayout;
    dd->buttons = new QHBoxLayout;
    dd->layout = new QVBoxLayout;
    dd->layout->addLayout(dd->grid);
    dd->layout->addLayout(dd->buttons);
    dd->actionButton = new QPushButton(tr("Action..."), this);
    dd->buttons->addWidget(dd->actionButton);
    // The actions on the object shown, as the context menu of its row in a
    // table or tree offers them, below the button.
    connect(dd->actionButton, &QPushButton::clicked, this, [this] {
        // The handler is looked up at the click, so one installed later is used.
        auto *page = maskPrivate();
        if (!page->actionHandler)
            return;
        // exec returns only when the menu is closed, so the menu can be deleted at the end of this
        // function. An empty menu is not shown.
        const std::unique_ptr<QMenu> menu(page->actionHandler->createMenu());
        if (!menu->actions().isEmpty())
            menu->exec(page->actionButton->mapToGlobal(QPoint(0, page->actionButton->height())));
    });
    setActionHandler(new IActionHandler(this));
    dd->buildEditors();
    setLayout(dd->layout);
}

INodeViewMaskWidget::~INodeViewMaskWidget() = default;

INodeViewMaskWidgetPrivate *INodeViewMaskWidget::maskPrivate() const
{
    // The cast holds because the constructor always passes a private object of this type.
    return static_cast<INodeViewMaskWidgetPrivate *>(d);
}

IActionHandler *INodeViewMaskWidget::actionHandler() const
{
    return maskPrivate()->actionHandler;
}

void INodeViewMaskWidget::setActionHandler(IActionHandler *handler)
{
    auto *dd = maskPrivate();
    std::vector<std::shared_ptr<INodeView>> views;
    if (dd->actionHandler) {
        // The new handler takes over the node views of the old one, so the action menu keeps its
        // object. Pass a different handler, since the present one is scheduled for deletion.
        views = dd->actionHandler->nodeViews();
        dd->actionHandler->deleteLater();
    }
    dd->actionHandler = handler;
    if (!handler)
        return;
    handler->p()->setSession(dd->session);
    handler->p()->setNodeViews(views);
    // If the model is not there yet, setModel makes this connection instead.
    if (dd->model)
        connect(handler->p(), &IActionHandlerPrivate::objectsUpdated, dd->model, &UINodeViewModel::objectsUpdated);
}

void INodeViewMaskWidget::setModel(UINodeViewModel *model)
{
    auto *dd = maskPrivate();
    // The form does not own the model, and several forms can share it. The delegate holds its own
    // pointer, which has to change along with this one.
    dd->model = model;
    dd->delegate->p()->model = model;
    // A new model clears the mapper's mappings: map the editors again.
    dd->mapper->setModel(model);
    for (size_t i = 0; i < dd->entries.size(); ++i)
        dd->mapper->addMapping(dd->entries[i].editor, static_cast<int>(i));
    if (model) {
        // Gives the model this page's session, even an empty one. Whoever calls setModel on a new
        // page must therefore set the session afterwards.
        model->setSession(dd->session);
        if (dd->actionHandler)
            connect(dd->actionHandler->p(), &IActionHandlerPrivate::objectsUpdated, model,
                    &UINodeViewModel::objectsUpdated);
    }
}

INodeViewEditorEntry INodeViewMaskWidget::nodeViewEditorEntry(const std::string &name) const
{
    FwScopeItem *item = maskPrivate()->scopeItem();
    // The first term with the name wins. Without a match the caller gets an entry made by the
    // default constructor.
    for (int i = 0; item && i < item->selectTermCount() && i < nodeViewEditorEntryCount(); ++i)
        if (item->selectTerm(i)->name() == name)
            return maskPrivate()->entries[static_cast<size_t>(i)];
    return INodeViewEditorEntry();
}

INodeViewEditorEntry INodeViewMaskWidget::nodeViewEditorEntry(int index) const
{
    // at() throws std::out_of_range for a bad index, and for a negative one too: -1 becomes the
    // largest size_t.
    return maskPrivate()->entries.at(static_cast<size_t>(index));
}

int INodeViewMaskWidget::nodeViewEditorEntryCount() const
{
    return static_cast<int>(maskPrivate()->entries.size());
}

INodeViewTableWidgetPrivate::INodeViewTableWidgetPrivate(INodeViewTableWidget *page)
    : INodeViewSubWidgetPrivate(page, Table)
{
}

void INodeViewTableWidgetPrivate::clearEditors()
{
    // Shows a new, empty node view rather than a null one, so the table always has a root.
    table->setNodeView(INodeView::Create(nullptr, nullptr));
}

void INodeViewTableWidgetPrivate::commitEditors()
{
    // Only a cell editor that is still open can hold input not yet written.
    if (table->delegate())
        table->delegate()->p()->commitEditor();
}

void INodeViewTableWidgetPrivate::setParentNodeView(const std::shared_ptr<INodeView> &nodeView)
{
    // The rows of the table are the children of this node view, so it becomes the table's root.
    table->setNodeView(nodeView);
}

void INodeViewTableWidgetPrivate::setSession(const std::shared_ptr<ISession> &s)
{
    session = s;
    table->setSession(s);
}

INodeViewTableWidget::INodeViewTableWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent)
    : INodeViewSubWidget(new INodeViewTableWidgetPrivate(this), parent)
{
    auto *dd = static_cast<INodeViewTableWidgetPrivate *>(d);
    // The table is sortable and brings its own model and proxy, so it needs no setModel as a form
    // does.
    dd->table = new INodeViewTable(nodeView, this, true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(dd->table);
}

INodeViewTableWidget::~INodeViewTableWidget() = default;

INodeViewTable *INodeViewTableWidget::nodeviewTable() const
{
    return static_cast<INodeViewTableWidgetPrivate *>(d)->table;
}

// ---------------------------------------------------------------- widget

void INodeViewWidgetPrivate::commitEditors()
{
    for (INodeViewSubWidget *page : pages())
        page->p()->commitEditors();
}

void INodeViewWidgetPrivate::clearPages()
{
    // Empties the pages but keeps them, the model and `current`, so showing an object of the same
    // scope item afterwards needs no rebuild.
    for (INodeViewSubWidget *page : pages())
        page->p()->clearEditors();
}

std::vector<INodeViewSubWidget *> INodeViewWidgetPrivate::pages() const
{
    std::vector<INodeViewSubWidget *> result;
    // The tabs themselves are the list, in their order; a tab that is not a page is skipped.
    for (int i = 0; i < q->count(); ++i)
        if (auto *page = qobject_cast<INodeViewSubWidget *>(q->widget(i)))
            result.push_back(page);
    return result;
}

INodeViewSubWidget *INodeViewWidgetPrivate::pageOf(const FwScopeItem *item) const
{
    // Compares pointers, so two items with equal names stay apart. The main page is not in this
    // list, and neither is a null item, since addPage turns it away.
    for (const auto &[pageItem, page] : subPages)
        if (pageItem == item)
            return page;
    return nullptr;
}

void INodeViewWidgetPrivate::addPage(const std::shared_ptr<INodeView> &sub)
{
    FwScopeItem *s = fwItemOf(sub);
    // The last test keeps one page per scope item when several sub node views share it.
    if (!s || s->scopedClassObjects() || pageOf(s))
        return;
    const QString title = toDisplayName(s->derivedName());
    FwAssociation *association = s->association();
    const short end = s->toClassPos();
    // The association and the end are checked before the multiplicity is asked for. Only an
    // unbounded maximum gives a table; an end with at most one object gives a form.
    const bool many = association && end >= 0 &&
                      association->multiplicity(end).maxAssoc() == FwMultiplicity::UNBOUNDED;
    INodeViewSubWidget *page = nullptr;
    if (many) {
        auto *tablePage = new INodeViewTableWidget(sub, nullptr);
        // A table page has its own model, so its updates are passed on here. A form uses the
        // shared model, which showNodeView has already connected.
        connect(tablePage->nodeviewTable()->itemViewPrivate(), &IAbstractItemViewPrivate::objectsUpdated, this,
                &INodeViewWidgetPrivate::objectsUpdated);
        page = tablePage;
    } else {
        auto *formPage = new INodeViewMaskWidget(sub, nullptr);
        formPage->setModel(model);
        page = formPage;
    }
    q->addTab(page, title);
    // After setModel, which gave the shared model the new page's empty session; this call restores
    // the real one. addTab has made the tab widget the page's owner by now.
    page->p()->setSession(session);
    subPages.emplace_back(s, page);
}

INodeViewWidget::INodeViewWidget(QWidget *parent) : QTabWidget(parent), d(new INodeViewWidgetPrivate(this)) {}

INodeViewWidget::INodeViewWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent)
    : INodeViewWidget(parent)
{
    // If this throws, the destructor still runs, because the delegated constructor has finished;
    // pages and model are then released.
    setNodeView(nodeView);
}

INodeViewWidget::~INodeViewWidget()
{
    // The pages go with the tab widget; the model is deleted at once, since
    // no event loop may run for a later deletion.
    while (count() > 0) {
        QWidget *page = widget(count() - 1);
        removeTab(count() - 1);
        delete page;
    }
    // After the pages, because their mappers and delegates point to the model.
    delete d->model;
    d->model = nullptr;
    delete d;
}

void INodeViewWidget::reset()
{
    // Deletion is deferred because a reset may be started by a signal from one of these pages. It
    // is requested before clear(), which removes the tabs without deleting their widgets.
    for (int i = count() - 1; i >= 0; --i)
        widget(i)->deleteLater();
    clear();
    d->mainPage = nullptr;
    d->subPages.clear();
    // The pointers are dropped at once, so nothing reaches the old pages or model while they wait
    // to be deleted. The session is kept for the next ones.
    if (d->model)
        d->model->deleteLater();
    d->model = nullptr;
    d->current = nullptr;
}

std::shared_ptr<INodeView> INodeViewWidget::nodeView() const { return d->current; }
const std::shared_ptr<ISession> &INodeViewWidget::session() const { return d->session; }
UINodeViewModel *INodeViewWidget::model() const { return d->model; }

void INodeViewWidget::setSession(const std::shared_ptr<ISession> &session)
{
    d->session = session;
    if (d->model)
        d->model->setSession(session);
    for (INodeViewSubWidget *page : d->pages())
        page->p()->setSession(session);
}

QWidget *INodeViewWidget::roleWidget(const std::string &name) const
{
    // The empty name stands for the main page. Other names are compared with the derived names of
    // the scope items, not with the tab titles, which are display names.
    if (name.empty())
        return d->mainPage;
    if (!d->current)
        return nullptr;
    for (size_t i = 0; i < d->current->subNodeViewCount(); ++i) {
        FwScopeItem *item = fwItemOf(d->current->subNodeView(i));
        if (item && item->derivedName() == name)
            return d->pageOf(item);
    }
    return nullptr;
}

QVariant INodeViewWidget::iconOfNodeView(const std::shared_ptr<INodeView> &)
{
    return QVariant();
}

void INodeViewWidget::setNodeView(std::shared_ptr<INodeView> nv)
{
    // A direct caller gets the exception; a signal's emitter cannot take it.
    if (!sender()) {
        showNodeView(nv);
        return;
    }
    try {
        showNodeView(nv);
    } catch (...) {
        showCurrentException(this);
    }
}

void INodeViewWidget::showNodeView(const std::shared_ptr<INodeView> &nv)
{
    if (!nv)
        throw IException(IEX_INTERNAL, "uinodeviewwidget", 596, "INodeViewWidget::setNodeView",
                         "nodeview is null");
    auto node = nv->node();
    // A null node view is an error, but one without an object is a normal state that only empties
    // the pages.
    if (!node || !isObjectNode(node.get()) || !nv->scopeItem()) {
        d->clearPages();
        return;
    }
    // The form shows its object as a row under a parent. A node view without a parent is put into
    // a new holder as its first child, and `d` keeps that holder alive.
    if (!nv->parent()) {
        d->holder = INodeView::Create(nullptr, nullptr);
        std::dynamic_pointer_cast<FwNodeView>(d->holder)->insert(0, std::dynamic_pointer_cast<FwNodeView>(nv));
    }
    FwScopeItem *item = fwItemOf(nv);
    // Pages depend only on the scope item. Moving from row 2 to row 5 of the same parent keeps
    // both pages and model and changes just the mapper's row and the sub pages.
    const bool rebuild = !d->current || fwItemOf(d->current) != item;
    if (rebuild) {
        reset();
        {
            // The inner block frees the mutex before setSession and the page building. A
            // std::mutex must not be locked twice by one thread, so the block holds nothing but
            // the construction.
            std::lock_guard<std::mutex> lock(FwMain::instance().globalMutex());
            // The root is the parent, so that the object itself is one of the model's rows.
            d->model = new UINodeViewTableModel(nv->parent(), nullptr, nullptr);
        }
        d->model->setSession(d->session);
        connect(d->model, &UINodeViewModel::objectsUpdated, d, &INodeViewWidgetPrivate::objectsUpdated);
        d->mainPage = new INodeViewMaskWidget(nv, nullptr);
        d->mainPage->setModel(d->model);
        // Has to follow setModel, which passes the page's still empty session to the model.
        d->mainPage->p()->setSession(d->session);
        addTab(d->mainPage, toDisplayName(item->derivedName()));
        // An item that iterates gets a page of its own beside the main form.
        if (item->iterate())
            d->addPage(nv);
        for (size_t i = 0; i < nv->subNodeViewCount(); ++i)
            d->addPage(nv->subNodeView(i));
    } else if (d->current->parent() != nv->parent()) {
        // Same pages but another parent: the model only gets a new root, again under the global
        // mutex.
        std::lock_guard<std::mutex> lock(FwMain::instance().globalMutex());
        d->model->setRootNodeView(nv->parent());
    }
    // Parent first: the row chosen in the next call is counted under the root set here.
    d->mainPage->p()->setParentNodeView(nv->parent());
    d->mainPage->p()->setCurrentNodeView(nv);
    for (size_t i = 0; i < nv->subNodeViewCount(); ++i) {
        auto sub = nv->subNodeView(i);
        INodeViewSubWidget *page = d->pageOf(fwItemOf(sub));
        // addPage may have made no page for this item, for instance when it has scoped class
        // objects.
        if (!page)
            continue;
        // A sub node view that holds an object is a row under `nv`. Otherwise it only groups
        // objects, so it becomes the parent and its children are the rows.
        if (isObjectNode(sub->node().get())) {
            page->p()->setParentNodeView(nv);
            page->p()->setCurrentNodeView(sub);
        } else {
            page->p()->setParentNodeView(sub);
        }
    }
    // Set only when everything has succeeded. If a rebuild throws midway, `current` is still null
    // from reset(), and the next call builds from the start.
    d->current = nv;
    updateGeometry();
    // Emitted last, so a receiver finds the new pages filled and nodeView() up to date.
    if (rebuild)
        emit d->layoutChanged();
}
