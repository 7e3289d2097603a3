/*
 * Shows a scope list as a table with one row per scope: its name and two check boxes, each summing
 * up one owner restriction over the scope's whole item tree. The widget is thin; a private object
 * holds the list, the menu and the actions. Rows and list positions must agree, because a clicked
 * box finds its scope through the row number stored on it, so inserting or removing a row
 * renumbers the boxes below. Clicks and the new, edit and delete actions change the list in memory
 * and then emit scopesUpdated, while an exception is shown to the user instead.
 */
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"

#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include <utility>
#include <vector>

namespace {

constexpr int restrictedToGroupOwnerKind = 7;
constexpr int restrictedToUserOwnerKind = 8;
const char *const scopeIndexProperty = "scope_index";

// A kind other than the user one counts as the group one, as it does in setOwnerRestriction, so a
// third kind would need a branch in both places.
bool restricted(const FwScopeItem &item, int kind)
{
    return kind == restrictedToUserOwnerKind ? item.restrictedToUserOwner() : item.restrictedToGroupOwner();
}

/// The items of `scope` and how many of them carry restriction `kind`.
std::pair<int, int> countOwnerRestrictions(const FwScope *scope, int kind)
{
    int items = 0;
    int carrying = 0;
    // An explicit stack walks the tree; the visiting order doesn't matter for a count. A root with
    // two sub items, one of them restricted, gives {3, 1}, and a scope without a root gives {0,
    // 0}.
    std::vector<FwScopeItem *> stack;
    if (auto root = scope->fwRootScopeItem())
        stack.push_back(root.get());
    while (!stack.empty()) {
        FwScopeItem *item = stack.back();
        stack.pop_back();
        ++items;
        carrying += restricted(*item, kind) ? 1 : 0;
        for (const auto &sub : item->subScopeItems())
            stack.push_back(sub.get());
    }
    return {items, carrying};
}

// Yields null for a null pointer as well as for another implementation of IScope.
FwScope *asFwScope(const std::shared_ptr<IScope> &scope)
{
    return dynamic_cast<FwScope *>(scope.get());
}

} // namespace

IScopeTablePrivate::IScopeTablePrivate(IScopeTable *table) : QObject(table), table(table)
{
    menu = new QMenu(table);
    // The same action objects serve the menu and the table's accessors, so enabling or disabling
    // one in setEnabledActions shows wherever it has been placed.
    newAction = new QAction(QIcon(QStringLiteral(":/images/plus.png")), tr("New..."), table);
    deleteAction = new QAction(QIcon(QStringLiteral(":/images/minus.png")), tr("Delete..."), table);
    editAction = new QAction(QIcon(QStringLiteral(":/images/edit.png")), tr("Edit..."), table);
    menu->addAction(newAction);
    menu->addAction(deleteAction);
    menu->addAction(editAction);
    connect(newAction, &QAction::triggered, this, &IScopeTablePrivate::newScope);
    connect(deleteAction, &QAction::triggered, this, &IScopeTablePrivate::deleteScope);
    connect(editAction, &QAction::triggered, this, &IScopeTablePrivate::editScope);
}

void IScopeTablePrivate::setScopeV(const std::shared_ptr<IScopeV> &list)
{
    // A list of another type casts to null, which leaves an empty table with its headers.
    scopes = std::dynamic_pointer_cast<FwScopeV>(list);
    table->clear();
    table->setRowCount(0);
    // The columns must exist before a resize mode can be set on column 0. The labels are set anew
    // each time because clear() drops the headers too.
    table->setColumnCount(3);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setHorizontalHeaderLabels(
        {tr("Scopes"), tr("Restricted to\nuser owner"), tr("Restricted to\ngroup owner")});
    for (int i = 0; scopes && i < scopes->scopeCount(); ++i)
        insertScopeRow(scopes->scope(static_cast<size_t>(i)), i);
}

void IScopeTablePrivate::insertScopeRow(const std::shared_ptr<IScope> &scope, int row)
{
    FwScope *fw = asFwScope(scope);
    if (!fw)
        return;
    table->insertRow(row);
    auto *name = new QTableWidgetItem(QString::fromStdString(fw->name()));
    // Grey marks a scope that came from an origin permission scope, which isOwnScopeRow keeps from
    // being deleted.
    if (fw->originPermScopeId() > 0)
        name->setForeground(QColor(160, 160, 160));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, 0, name);
    const std::pair<int, void (IScopeTablePrivate::*)(bool)> columns[] = {
        {restrictedToUserOwnerKind, &IScopeTablePrivate::handleRestrictedToUserOwner},
        {restrictedToGroupOwnerKind, &IScopeTablePrivate::handleRestrictedToGroupOwner}};
    int column = 1;
    for (const auto &[kind, handler] : columns) {
        auto *box = new QCheckBox(table);
        updateOwnerCheckBox(box, fw, kind);
        box->setProperty(scopeIndexProperty, row);
        // The clicked signal is not emitted by setCheckState, so updateOwnerCheckBox can refresh a
        // box without running the handler again.
        connect(box, &QCheckBox::clicked, this, handler);
        setCellWidgetCentered(table, row, column++, box);
    }
    // Rows pushed down need new numbers: inserting at 1 into a table of three turns the old rows 1
    // and 2 into 2 and 3. Appending leaves nothing to renumber.
    renumberRows(row + 1);
}

void IScopeTablePrivate::removeScopeRow(int row)
{
    if (row < 0 || row >= table->rowCount())
        return;
    table->removeRow(row);
    // The row that followed the removed one now has this index, so renumbering starts here and not
    // one below as after an insert.
    renumberRows(row);
}

void IScopeTablePrivate::renumberRows(int from)
{
    for (int row = from; row < table->rowCount(); ++row)
        for (int column = 1; column <= 2; ++column)
            if (QCheckBox *box = cellCheckBox(table, row, column))
                box->setProperty(scopeIndexProperty, row);
}

void IScopeTablePrivate::updateOwnerCheckBox(QCheckBox *box, FwScope *scope, int kind) const
{
    const auto [items, carrying] = countOwnerRestrictions(scope, kind);
    box->setEnabled(true);
    // All or none gives a two-state box, whose next click goes straight to the opposite state; a
    // mix needs the third state. Of 4 items, 0 carrying is unchecked, 4 is checked and 1 is
    // partially checked. An empty tree, 0 of 0, is unchecked.
    if (carrying == 0 || carrying == items) {
        box->setTristate(false);
        box->setCheckState(carrying == 0 ? Qt::Unchecked : Qt::Checked);
    } else {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    }
    // If the whole origin carries the restriction, clearing would leave it on each item that has a
    // counterpart there, so the box is disabled.
    if (const FwScope *origin = scope->originPermScope()) {
        const auto [originItems, originCarrying] = countOwnerRestrictions(origin, kind);
        if (originItems == originCarrying)
            box->setEnabled(false);
    }
}

void IScopeTablePrivate::setOwnerRestriction(FwScope *scope, int kind, bool value) const
{
    // Items paired with their counterparts in the origin permission scope;
    // an item without counterpart passes none to its sub items.
    std::vector<std::pair<FwScopeItem *, FwScopeItem *>> stack;
    // Without an origin the root's counterpart is null, and so are those of its sub items, which
    // lets the restriction be changed freely.
    if (auto root = scope->fwRootScopeItem()) {
        FwScope *origin = scope->originPermScope();
        auto originRoot = origin ? origin->fwRootScopeItem() : nullptr;
        stack.emplace_back(root.get(), originRoot.get());
    }
    while (!stack.empty()) {
        auto [item, counterpart] = stack.back();
        stack.pop_back();
        // Setting reaches every item, but clearing skips those whose counterpart is restricted. If
        // the origin restricts only its root, clearing a scope made of a root and one sub item
        // leaves 1 of 2 carrying, and the box ends up partially checked.
        if (value || !counterpart || !restricted(*counterpart, kind)) {
            if (kind == restrictedToUserOwnerKind)
                item->setRestrictedToUserOwner(value);
            else
                item->setRestrictedToGroupOwner(value);
        }
        for (const auto &sub : item->subScopeItems()) {
            FwScopeItem *match = nullptr;
            if (counterpart) {
                for (const auto &candidate : counterpart->subScopeItems()) {
                    // Type and class position must both agree, and the first such candidate is
                    // taken. Without a match, the whole branch below can be cleared whatever the
                    // origin restricts.
                    if (candidate->typeEx() == sub->typeEx() && candidate->toClassPos() == sub->toClassPos()) {
                        match = candidate.get();
                        break;
                    }
                }
            }
            stack.emplace_back(sub.get(), match);
        }
    }
}

void IScopeTablePrivate::handleOwnerClick(QObject *source, int kind, bool value)
{
    auto *box = qobject_cast<QCheckBox *>(source);
    if (!box || !scopes)
        return;
    const int row = box->property(scopeIndexProperty).toInt();
    if (row < 0 || row >= scopes->scopeCount())
        return;
    try {
        FwScope *scope = scopes->fwScope(static_cast<size_t>(row));
        // A click on a partially checked box moves it to checked, so it arrives as true and
        // restricts all items.
        setOwnerRestriction(scope, kind, value);
        // The box is set from a fresh count, since the origin may have kept part of a clear from
        // taking effect.
        updateOwnerCheckBox(box, scope, kind);
        // The change is in the shown list only: the host saves it.
        emit scopesUpdated(true);
    } catch (...) {
        showCurrentException(table);
    }
}

void IScopeTablePrivate::handleRestrictedToUserOwner(bool restricted_to_user_owner)
{
    // The sender is known only while the slot runs for a signal, so it is read here and passed on.
    handleOwnerClick(sender(), restrictedToUserOwnerKind, restricted_to_user_owner);
}

void IScopeTablePrivate::handleRestrictedToGroupOwner(bool restricted_to_group_owner)
{
    handleOwnerClick(sender(), restrictedToGroupOwnerKind, restricted_to_group_owner);
}

void IScopeTablePrivate::setEnabledActions(const QItemSelection &current, const QItemSelection &)
{
    newAction->setEnabled(true);
    const QModelIndexList indexes = current.indexes();
    // Only newly selected cells arrive here, so clearing the selection gives an empty list. The
    // constructor passes empty selections for the same result.
    if (indexes.isEmpty() || !indexes.first().isValid()) {
        editAction->setEnabled(false);
        deleteAction->setEnabled(false);
        return;
    }
    editAction->setEnabled(true);
    // The selection model emits this before it moves the current index to a
    // row reached by keyboard, so the row is the one just selected.
    deleteAction->setEnabled(isOwnScopeRow(indexes.first().row()));
}

bool IScopeTablePrivate::isOwnScopeRow(int row) const
{
    // A missing list or a row out of range, such as the -1 of a table without a current cell,
    // gives false. The deleteScope slot relies on this before it uses the list.
    const FwScope *scope =
        scopes && row >= 0 && row < scopes->scopeCount() ? scopes->fwScope(static_cast<size_t>(row)) : nullptr;
    return scope && scope->originPermScopeId() == 0;
}

void IScopeTablePrivate::newScope()
{
    try {
        auto created = std::make_shared<FwScopeV>();
        IScopeDialog dialog(created);
        dialog.p()->scopeWidget->setScopeType(scopeType);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // On OK the dialog has merged its copy into this list, which may hold several scopes. Each
        // goes to the end of both the shown list and the table, keeping row and position equal.
        for (int i = 0; i < created->scopeCount(); ++i) {
            std::shared_ptr<IScope> scope = created->scope(static_cast<size_t>(i));
            if (scopes)
                scopes->addScope(scope);
            insertScopeRow(scope, table->rowCount());
        }
        emit scopesUpdated(true);
    } catch (...) {
        showCurrentException(table);
    }
}

void IScopeTablePrivate::editScope()
{
    try {
        const int row = table->currentRow();
        if (!scopes || row < 0 || row >= scopes->scopeCount())
            return;
        std::shared_ptr<IScope> shown = scopes->scope(static_cast<size_t>(row));
        FwScope *scope = asFwScope(shown);
        // A one-scope list holding the shown scope itself: the dialog merges
        // its copy into that object, so the shown list sees the changes.
        auto single = std::make_shared<FwScopeV>();
        single->addScope(shown);
        IScopeDialog dialog(single);
        dialog.p()->scopeWidget->setScopeType(scopeType);
        const int result = dialog.exec();
        if (QTableWidgetItem *name = table->item(row, 0))
            name->setText(QString::fromStdString(scope->name()));
        if (result != QDialog::Accepted)
            return;
        if (QCheckBox *box = cellCheckBox(table, row, 1))
            updateOwnerCheckBox(box, scope, restrictedToUserOwnerKind);
        if (QCheckBox *box = cellCheckBox(table, row, 2))
            updateOwnerCheckBox(box, scope, restrictedToGroupOwnerKind);
        emit scopesUpdated(true);
    } catch (...) {
        showCurrentException(table);
    }
}

void IScopeTablePrivate::deleteScope()
{
    // A forwarded scope belongs to the owner group: only removing the
    // forwarding takes it away.
    const int row = table->currentRow();
    if (!isOwnScopeRow(row))
        return;
    if (!askYesNo(table, QStringLiteral("Delete scope"), QStringLiteral("Do you really want to delete this scope?")))
        return;
    try {
        // The list changes first: if Delete throws, the row stays in the table.
        scopes->Delete(static_cast<size_t>(row));
        removeScopeRow(row);
        emit scopesUpdated(true);
    } catch (...) {
        showCurrentException(table);
    }
}

IScopeTable::IScopeTable(const std::shared_ptr<IScopeV> &scopes, QWidget *parent)
    : QTableWidget(parent), d(new IScopeTablePrivate(this))
{
    // The base constructor has already made the selection model, so it can be connected here. The
    // direct call below sets the starting state, with only the new action enabled.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, d, &IScopeTablePrivate::setEnabledActions);
    d->setEnabledActions(QItemSelection(), QItemSelection());
    verticalHeader()->hide();
    if (scopes)
        d->setScopeV(scopes);
}

IScopeTable::~IScopeTable() = default;

QAction *IScopeTable::newScopeAction() const
{
    return d->newAction;
}

QAction *IScopeTable::deleteScopeAction() const
{
    return d->deleteAction;
}

QAction *IScopeTable::editScopeAction() const
{
    return d->editAction;
}

void IScopeTable::mousePressEvent(QMouseEvent *event)
{
    // A press outside the cells clears the selection, and the resulting selectionChanged turns
    // edit and delete off.
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
    QTableWidget::mousePressEvent(event);
}

void IScopeTable::contextMenuEvent(QContextMenuEvent *event)
{
    d->menu->exec(event->globalPos());
}
