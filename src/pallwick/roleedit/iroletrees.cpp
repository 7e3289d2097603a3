/*
 * Fills two trees from the role context, one of groups with their user links and one of users, and
 * turns menu actions into role changes. An action gathers its changes as sync entries, either
 * itself or through an edit dialog, and the trees are then patched entry by entry in synchronize()
 * instead of being read again. synchronize() finds tree items by id and kind and fetches new or
 * changed elements from the role context, so it has to run after the change was stored. The user
 * tree passes entries that concern others on through synchronizeSignal.
 */
#include "pallwick/roleedit/iroletrees.h"

#include "pallwick/roleedit/uiforwardgroupscopes.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/roleedit/uiuserbrowse.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwschema.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

namespace {

// Tree items and searches both build their entries here, so all fields besides id and kind agree
// when the two are compared.
FwScopePathEntry entryOf(int id, ISchemaType type)
{
    return FwScopePathEntry(id, type, 0, 0, -1, 0);
}

// Accepts null, and gives null for a plain item too. The type() test is what makes the static cast
// valid.
UITreeWidgetItem *asItem(QTreeWidgetItem *item)
{
    return item && item->type() == UITreeWidgetItem::Type ? static_cast<UITreeWidgetItem *>(item) : nullptr;
}

// Appends the matches in the order the tree shows them, so front() is the topmost one. Children
// are pushed last to first because the stack hands them back reversed. `result` is not cleared,
// and its pointers hold only until an item is deleted.
void collectItems(QTreeWidget *tree, std::vector<UITreeWidgetItem *> &result, const FwScopePathEntry &entry)
{
    std::vector<QTreeWidgetItem *> stack;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem *item = stack.back();
        stack.pop_back();
        if (UITreeWidgetItem *ui = asItem(item); ui && entry.contains(ui->scopePathEntry()))
            result.push_back(ui);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
}

} // namespace

// ---------------------------------------------------------------- group tree

IGroupTreePrivate::IGroupTreePrivate(IGroupTree *tree, const std::shared_ptr<ISession> &session,
                                     IRoleContext *roleContext, IWidgetShowMode mode, bool flat)
    : QObject(tree), tree(tree), roleContext(dynamic_cast<FwRoleContext *>(roleContext)), session(session),
      showMode(mode), flat(flat)
{
}

// Adds the group alone, without its subgroups or users. A flat tree shows the qualified name,
// since the nesting no longer tells where a group belongs.
UITreeWidgetItem *IGroupTreePrivate::addGroupLocal(FwGroup *group, QTreeWidgetItem *parent)
{
    auto *item = new UITreeWidgetItem(group, entryOf(group->id(), IST_GROUP), parent);
    item->setText(0, QString::fromStdString(flat ? group->qualifiedName() : group->name()));
    item->setIcon(0, groupIcon);
    return item;
}

// The item carries the link, not the user: its id is the link's id, and detUser() takes the link
// to delete from it. A link without a user gets an empty text.
UITreeWidgetItem *IGroupTreePrivate::addGroupUser(FwGroupUser *link, QTreeWidgetItem *parent)
{
    auto *item = new UITreeWidgetItem(link, entryOf(link->id(), IST_GROUPUSER), parent);
    item->setText(0, QString::fromStdString(link->subUser() ? link->subUser()->name() : std::string()));
    item->setIcon(0, userIcon);
    return item;
}

UITreeWidgetItem *IGroupTreePrivate::addGroup(FwGroup *group, QTreeWidgetItem *parent)
{
    UITreeWidgetItem *item = addGroupLocal(group, parent);
    // In a flat tree the subgroups go under the same parent as the group: A with subgroup B gives
    // A and B side by side instead of B below A. User links hang below their own group in both
    // forms.
    for (int i = 0; i < group->subGroupCount(); ++i)
        addGroup(group->subGroup(i), flat ? parent : item);
    if (showMode == IWIDGET_SHOW_MODE_EDIT)
        for (FwGroupUser *link : group->subGroupUsers())
            addGroupUser(link, item);
    return item;
}

void IGroupTreePrivate::reload()
{
    tree->clear();
    if (!roleContext || !roleContext->rootGroup())
        return;
    QTreeWidgetItem *top = tree->invisibleRootItem();
    // The root group gets no item of its own; its subgroups become the top level. synchronize()
    // relies on this when an owner has no item.
    FwGroup *root = roleContext->rootGroup();
    for (int i = 0; i < root->subGroupCount(); ++i)
        addGroup(root->subGroup(i), top);
}

void IGroupTreePrivate::readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result,
                                                  const FwScopePathEntry &entry) const
{
    collectItems(tree, result, entry);
}

// Sets the state for an empty selection first and then adjusts it for the first selected item. The
// actions themselves work on the current item.
void IGroupTreePrivate::setEnabledActions()
{
    newAction->setEnabled(true);
    delAction->setEnabled(false);
    openAction->setEnabled(false);
    attAction->setEnabled(false);
    detAction->setEnabled(false);
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    UITreeWidgetItem *sel = selected.isEmpty() ? nullptr : asItem(selected.first());
    // Elements with an id of 0 or less, like items without an element, keep the state of an empty
    // selection.
    if (!sel || !sel->fwSchema() || sel->fwSchema()->id() <= 0)
        return;
    if (sel->fwType() == IST_GROUP) {
        // For the group with id 2 the menu offers attaching a user and nothing else.
        if (sel->fwSchema()->id() == 2) {
            newAction->setEnabled(false);
            attAction->setEnabled(true);
        } else {
            delAction->setEnabled(true);
            openAction->setEnabled(true);
            attAction->setEnabled(true);
        }
    } else if (sel->fwType() == IST_GROUPUSER) {
        detAction->setEnabled(true);
    }
}

// openGroup() takes its group from the tree's current item, not from `item`.
void IGroupTreePrivate::itemDoubleClick(QTreeWidgetItem *item, int)
{
    UITreeWidgetItem *ui = asItem(item);
    if (showMode == IWIDGET_SHOW_MODE_EDIT && ui && ui->fwSchema() && ui->fwSchema()->id() >= 1 &&
        ui->fwType() == IST_GROUP)
        openGroup();
}

// Saves before touching the tree. If the save throws, no item has changed; once it returns, the
// entries hold the stored ids by which synchronize() looks up the elements.
void IGroupTreePrivate::store(FwSyncEntries &entries)
{
    saveRoleEntries(session, &entries);
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        synchronize(entries.syncEntry(i));
}

void IGroupTreePrivate::newGroup()
{
    // Exceptions end in this function and are shown to the user, because Qt does not support an
    // exception leaving a slot.
    try {
        FwGroup *owner = roleContext ? roleContext->rootGroup() : nullptr;
        // Climbs from the current item to the nearest group, so with a user link current the new
        // group goes below the link's group. With no group on the way the root group is the owner.
        for (QTreeWidgetItem *item = tree->currentItem(); asItem(item); item = item->parent()) {
            if (auto *group = dynamic_cast<FwGroup *>(asItem(item)->fwSchema())) {
                owner = group;
                break;
            }
        }
        FwSyncEntries entries;
        UIGroupEdit edit(&entries, true, owner, nullptr, session, tree);
        if (edit.exec() != QDialog::Accepted)
            return;
        // There is no store() here, unlike in the delete, attach and detach actions: after an
        // accepted dialog its entries only have to reach the tree.
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            synchronize(entries.syncEntry(i));
    } catch (...) {
        showCurrentException(tree);
    }
}

void IGroupTreePrivate::openGroup()
{
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        // The cast fails for a user link, so only a group item opens the dialog.
        auto *group = current ? dynamic_cast<FwGroup *>(current->fwSchema()) : nullptr;
        if (!group)
            return;
        FwSyncEntries entries;
        UIGroupEdit edit(&entries, true, group->ownerGroup(), group, session, tree);
        if (edit.exec() != QDialog::Accepted)
            return;
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            synchronize(entries.syncEntry(i));
    } catch (...) {
        showCurrentException(tree);
    }
}

// Builds the entries that delete `group` with everything below it, including its links and the
// scopes that other groups inherited from it. Nothing is stored here and the tree is left alone;
// delGroup() does both through store().
void IGroupTreePrivate::fillDelSyncUGroups(FwSyncEntries &entries, FwGroup *group) const
{
    std::vector<FwGroup *> visited;
    std::vector<FwGroup *> stack{group};
    // Lists owners before their subgroups, and the loop below runs backwards over that list. For A
    // with subgroups B and C, and D below B, the list is A, B, D, C and the deletion order C, D,
    // B, A, so no group goes before its subgroups.
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        visited.push_back(g);
        for (int i = g->subGroupCount() - 1; i >= 0; --i)
            stack.push_back(g->subGroup(i));
    }
    for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
        FwGroup *g = *it;
        // Links are entered ahead of their group, so the deletion of a group finds no link entry
        // still to come for it.
        for (FwGroupUser *link : g->subGroupUsers())
            entries.add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
        for (FwGroupGroup *link : g->otherOwnerGroupGroups())
            entries.add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
        const std::shared_ptr<FwScopeV> &scopes = g->fwPermScopes();
        // These links lead to groups that stay, or are handled on their own, but hold scopes
        // inherited from g. Those scopes have to go along with the link.
        for (FwGroupGroup *link : g->otherSubGroupGroups()) {
            entries.add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
            FwGroup *sub = link->subGroup();
            // Without scopes in g there is nothing inherited to take back, so deleting the link is
            // enough.
            if (!sub || !scopes || scopes->scopeCount() == 0)
                continue;
            // An update entry needs both sides: oldCopy stays as it is, and the deletions below
            // are made in newCopy.
            FwGroup *oldCopy = sub->cloneLocal();
            FwGroup *newCopy = sub->cloneLocal();
            for (int s = 0; s < scopes->scopeCount(); ++s) {
                const int originId = scopes->fwScope(static_cast<size_t>(s))->id();
                const std::shared_ptr<FwScopeV> &inherited = newCopy->fwPermScopes();
                for (int k = 0; k < inherited->scopeCount(); ++k) {
                    // An inherited scope names the scope it came from. If g has scopes 11 and 12
                    // and the subgroup has scopes with origins 0, 11 and 12, those with origins 11
                    // and 12 are deleted and the one with origin 0 is kept. At most one is deleted
                    // per origin.
                    if (inherited->fwScope(static_cast<size_t>(k))->originPermScopeId() == originId) {
                        inherited->Delete(static_cast<size_t>(k));
                        break;
                    }
                }
            }
            entries.add(new FwSyncEntry(oldCopy, newCopy, 'U', 1));
            // Works on the same list, so whatever it adds stands after this update and before the
            // deletion of g.
            forwardGroupScopes(sub, newCopy, &entries);
        }
        FwGroup *deleted = g->cloneLocal();
        // The group's own scopes are marked deleted as well, on the clone that goes into the
        // entry. The list may be null, which the loop condition covers.
        const std::shared_ptr<FwScopeV> &deletedScopes = deleted->fwPermScopes();
        for (int s = 0; deletedScopes && s < deletedScopes->scopeCount(); ++s)
            deletedScopes->fwScope(static_cast<size_t>(s))->setActionRec('D');
        entries.add(new FwSyncEntry(deleted, nullptr, 'D', 1));
    }
}

// Asks before it looks at the current item; if that is no group, a yes changes nothing.
void IGroupTreePrivate::delGroup()
{
    if (!askYesNo(tree, QStringLiteral("Delete ugroup"), QStringLiteral("Do you really want to delete this ugroup?")))
        return;
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        auto *group = current ? dynamic_cast<FwGroup *>(current->fwSchema()) : nullptr;
        if (!group)
            return;
        // The whole subtree goes into one list and is saved with one call.
        FwSyncEntries entries;
        fillDelSyncUGroups(entries, group);
        store(entries);
    } catch (...) {
        showCurrentException(tree);
    }
}

void IGroupTreePrivate::attUser()
{
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        auto *group = current ? dynamic_cast<FwGroup *>(current->fwSchema()) : nullptr;
        if (!group)
            return;
        UIUserBrowse browse(session, roleContext, nullptr);
        // Only the first chosen user is attached, even if the dialog returns several.
        if (browse.exec() != QDialog::Accepted || browse.users().empty())
            return;
        auto *user = dynamic_cast<FwUser *>(browse.users().front());
        if (!user)
            return;
        // A user who is already a direct member is refused here, before an entry is built. The
        // cast brings both pointers to the interface type, so that the comparison is between like
        // addresses.
        for (int i = 0; i < user->ownerGroupCount(); ++i) {
            if (user->ownerGroup(i) == static_cast<IGroup *>(group)) {
                showWarning(tree, QStringLiteral("Error"), QStringLiteral("New owner group already exists as owner group!"));
                return;
            }
        }
        auto fwSession = std::dynamic_pointer_cast<FwSession>(session);
        // The id is a provisional one for the new link; synchronize() reads the id again after the
        // save. The name joins both ends, for example "Staff<-guest".
        auto *link = new FwGroupUser(fwSession ? fwSession->serviceCtx() : nullptr, FwSchema::newId(),
                                     group->name() + "<-" + user->name(), group, user, true);
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, link, 'N', 1));
        store(entries);
    } catch (...) {
        showCurrentException(tree);
    }
}

void IGroupTreePrivate::detUser()
{
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        auto *link = current ? dynamic_cast<FwGroupUser *>(current->fwSchema()) : nullptr;
        if (!link)
            return;
        FwSyncEntries entries;
        // Only the link is deleted; the user and the group remain.
        entries.add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
        store(entries);
    } catch (...) {
        showCurrentException(tree);
    }
}

// Brings the tree in line with one stored entry. New items get their element from the role context
// and not from the entry, because an item keeps a plain pointer while the entry list is a local of
// the action.
void IGroupTreePrivate::synchronize(FwSyncEntry *entry)
{
    if (!entry || !roleContext)
        return;
    // A missing side counts as id 0: a deletion has only an old element and a creation only a new
    // one.
    const int oldId = entry->oldSchema() ? entry->oldSchema()->id() : 0;
    const int newId = entry->newSchema() ? entry->newSchema()->id() : 0;
    const char action = entry->action();
    std::vector<UITreeWidgetItem *> found;
    switch (entry->fwType()) {
    case IST_GROUP:
        if (action == 'D') {
            readItemsByScopePathEntry(found, entryOf(oldId, IST_GROUP));
            // Deleting an item also deletes the items below it and takes it out of the tree. A
            // flat tree has no subgroups below the item, so there each group goes by its own
            // entry.
            if (!found.empty())
                delete found.front();
        } else if (action == 'N') {
            FwGroup *group = roleContext->findGroupById(newId);
            if (!group)
                return;
            // The top level is the parent in a flat tree, and also when the owner has no item, as
            // is the case for the root group.
            QTreeWidgetItem *parent = tree->invisibleRootItem();
            auto *owner = dynamic_cast<FwGroup *>(entry->newSchema())->ownerGroup();
            if (!flat && owner) {
                readItemsByScopePathEntry(found, entryOf(owner->id(), IST_GROUP));
                if (!found.empty())
                    parent = found.front();
            }
            UITreeWidgetItem *item = addGroupLocal(group, parent);
            tree->clearSelection();
            parent->setExpanded(true);
            // The new group becomes current as well as highlighted: the
            // group actions act on the current item.
            tree->setCurrentItem(item);
        } else if (action == 'U') {
            // Only the text is renewed; the item keeps its place under its parent.
            FwGroup *group = roleContext->findGroupById(newId);
            if (!group)
                return;
            readItemsByScopePathEntry(found, entryOf(newId, IST_GROUP));
            if (!found.empty())
                found.front()->setText(0, QString::fromStdString(flat ? group->qualifiedName() : group->name()));
            // A flat tree shows qualified names, so renaming a group can change the text of the
            // groups below it as well. In a nested tree each item shows just its own name.
            if (flat) {
                for (int i = 0; i < group->subGroupAllCount(); ++i) {
                    FwGroup *below = group->subGroupAll(i);
                    std::vector<UITreeWidgetItem *> items;
                    readItemsByScopePathEntry(items, entryOf(below->id(), IST_GROUP));
                    if (!items.empty())
                        items.front()->setText(0, QString::fromStdString(below->qualifiedName()));
                }
            }
        }
        break;
    case IST_USER:
        if (action == 'U') {
            FwUser *user = roleContext->findUserById(newId);
            if (!user)
                return;
            // This tree shows a user only through links, so a rename has to reach one item per
            // membership: a user in three groups has three texts to renew.
            for (FwGroupUser *link : user->ownerGroupUsers()) {
                std::vector<UITreeWidgetItem *> items;
                readItemsByScopePathEntry(items, entryOf(link->id(), IST_GROUPUSER));
                if (!items.empty())
                    items.front()->setText(0, QString::fromStdString(user->name()));
            }
        }
        break;
    case IST_GROUPUSER:
        if (action == 'D') {
            readItemsByScopePathEntry(found, entryOf(oldId, IST_GROUPUSER));
            // Link items have no children here, so deleting one leaves the other pointers in the
            // list valid.
            for (UITreeWidgetItem *item : found)
                delete item;
        } else if (action == 'N') {
            FwGroupUser *link = roleContext->findGroupUserById(newId);
            if (!link || !link->ownerGroup())
                return;
            // The new link appears below the item of its owner group; without such an item nothing
            // is added.
            readItemsByScopePathEntry(found, entryOf(link->ownerGroup()->id(), IST_GROUP));
            for (UITreeWidgetItem *item : found)
                addGroupUser(link, item);
        }
        break;
    // Other kinds have no item in this tree, such as the links between groups that a group
    // deletion also enters.
    default:
        break;
    }
}

IGroupTree::IGroupTree(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, IWidgetShowMode mode,
                       bool flat, QWidget *parent)
    : QTreeWidget(parent), d(new IGroupTreePrivate(this, session, roleContext, mode, flat))
{
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    d->groupIcon = QIcon(QStringLiteral(":/images/group.png"));
    d->userIcon = QIcon(QStringLiteral(":/images/user.png"));
    setHeaderLabel(tr("User Groups"));
    d->menu = new QMenu(this);
    // The actions exist in every mode because setEnabledActions() uses them without a check; only
    // edit mode puts them into the menu.
    d->newAction = new QAction(tr("new Group..."), this);
    d->delAction = new QAction(tr("delete Group..."), this);
    d->openAction = new QAction(tr("open Group..."), this);
    d->attAction = new QAction(tr("attach User..."), this);
    d->detAction = new QAction(tr("detach User..."), this);
    if (mode == IWIDGET_SHOW_MODE_EDIT) {
        d->menu->addAction(d->newAction);
        d->menu->addAction(d->delAction);
        d->menu->addAction(d->openAction);
        d->menu->addSeparator();
        d->menu->addAction(d->attAction);
        d->menu->addAction(d->detAction);
    }
    connect(d->newAction, &QAction::triggered, d, &IGroupTreePrivate::newGroup);
    connect(d->delAction, &QAction::triggered, d, &IGroupTreePrivate::delGroup);
    connect(d->openAction, &QAction::triggered, d, &IGroupTreePrivate::openGroup);
    connect(d->attAction, &QAction::triggered, d, &IGroupTreePrivate::attUser);
    connect(d->detAction, &QAction::triggered, d, &IGroupTreePrivate::detUser);
    connect(this, &QTreeWidget::itemSelectionChanged, d, &IGroupTreePrivate::setEnabledActions);
    connect(this, &QTreeWidget::itemDoubleClicked, d, &IGroupTreePrivate::itemDoubleClick);
    // A double click opens the group dialog in edit mode, so it must not fold or unfold the item
    // as well.
    setExpandsOnDoubleClick(false);
    // Comes after the icons are loaded, since each new item copies its icon from them. The action
    // states are then set once by hand, as the user has not selected anything yet.
    d->reload();
    d->setEnabledActions();
}

// The private object is a QObject child of the tree, so Qt deletes it and nothing is left to do
// here.
IGroupTree::~IGroupTree() = default;

// User links in the selection are left out. The pointers lead into the elements the items refer
// to, so the caller does not own them.
std::vector<IGroup *> IGroupTree::selectedGroups() const
{
    std::vector<IGroup *> groups;
    for (QTreeWidgetItem *item : selectedItems())
        if (UITreeWidgetItem *ui = asItem(item))
            if (auto *group = dynamic_cast<FwGroup *>(ui->fwSchema()))
                groups.push_back(group);
    return groups;
}

void IGroupTree::contextMenuEvent(QContextMenuEvent *event)
{
    // Outside edit mode the event is taken without showing a menu.
    if (d->showMode == IWIDGET_SHOW_MODE_EDIT)
        d->menu->exec(event->globalPos());
}

// ---------------------------------------------------------------- user tree

IUserTreePrivate::IUserTreePrivate(IUserTree *tree, const std::shared_ptr<ISession> &session,
                                   IRoleContext *roleContext, IWidgetShowMode mode)
    : QObject(tree), tree(tree), roleContext(dynamic_cast<FwRoleContext *>(roleContext)), session(session),
      showMode(mode)
{
}

// Users form a flat list, so each one becomes a top-level item.
UITreeWidgetItem *IUserTreePrivate::addUser(FwUser *user)
{
    auto *item = new UITreeWidgetItem(user, entryOf(user->id(), IST_USER), tree->invisibleRootItem());
    item->setText(0, QString::fromStdString(user->name()));
    item->setIcon(0, userIcon);
    return item;
}

void IUserTreePrivate::reload()
{
    tree->clear();
    if (!roleContext)
        return;
    // The administrator's account is left out in browse mode only; attUser() picks its users
    // through a dialog of its own.
    for (FwUser *user : roleContext->users())
        if (showMode != IWIDGET_SHOW_MODE_BROWSE || user->name() != FwUser::ADMIN_USER_NAME)
            addUser(user);
}

void IUserTreePrivate::readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result,
                                                 const FwScopePathEntry &entry) const
{
    collectItems(tree, result, entry);
}

void IUserTreePrivate::setEnabledActions()
{
    newAction->setEnabled(true);
    delAction->setEnabled(false);
    openAction->setEnabled(false);
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    UITreeWidgetItem *sel = selected.isEmpty() ? nullptr : asItem(selected.first());
    if (!sel || !sel->fwSchema() || sel->fwSchema()->id() <= 0)
        return;
    openAction->setEnabled(true);
    // The user with id 1 can be opened but not deleted.
    delAction->setEnabled(sel->fwSchema()->id() != 1);
}

void IUserTreePrivate::itemDoubleClick(QTreeWidgetItem *item, int)
{
    UITreeWidgetItem *ui = asItem(item);
    // As in the group tree, the dialog opens for the current item and only in edit mode.
    if (showMode == IWIDGET_SHOW_MODE_EDIT && ui && ui->fwSchema() && ui->fwSchema()->id() > 0)
        openUser();
}

// Reads the id in the entry as a user id without looking at the entry's kind, so a caller with
// mixed entries has to sort them first, as delUser() does.
void IUserTreePrivate::synchronize(FwSyncEntry *entry)
{
    if (!entry || !roleContext)
        return;
    std::vector<UITreeWidgetItem *> found;
    if (entry->action() == 'D') {
        readItemsByScopePathEntry(found, entryOf(entry->oldSchema() ? entry->oldSchema()->id() : 0, IST_USER));
        for (UITreeWidgetItem *item : found)
            delete item;
    } else if (entry->action() == 'N') {
        if (FwUser *user = roleContext->findUserById(entry->newSchema() ? entry->newSchema()->id() : 0)) {
            addUser(user);
            tree->clearSelection();
            tree->topLevelItem(tree->topLevelItemCount() - 1)->setSelected(true);
        }
    } else if (entry->action() == 'U') {
        const int id = entry->newSchema() ? entry->newSchema()->id() : 0;
        FwUser *user = roleContext->findUserById(id);
        readItemsByScopePathEntry(found, entryOf(id, IST_USER));
        // Nothing happens if the role context no longer knows the user or the tree shows no item
        // for it.
        if (user && !found.empty())
            found.front()->setText(0, QString::fromStdString(user->name()));
    }
}

void IUserTreePrivate::newUser()
{
    try {
        FwSyncEntries entries;
        UIUserEdit edit(&entries, true, nullptr, session, tree);
        if (edit.exec() != QDialog::Accepted)
            return;
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            synchronize(entries.syncEntry(i));
    } catch (...) {
        showCurrentException(tree);
    }
}

void IUserTreePrivate::openUser()
{
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        auto *user = current ? dynamic_cast<FwUser *>(current->fwSchema()) : nullptr;
        if (!user)
            return;
        FwSyncEntries entries;
        UIUserEdit edit(&entries, true, user, session, tree);
        if (edit.exec() != QDialog::Accepted)
            return;
        // Each entry updates this tree first and is then passed on, so that others can follow, for
        // example with the user's new name. A receiver should use the pointer during the emit, as
        // the list ends with this call.
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            synchronize(entries.syncEntry(i));
            emit synchronizeSignal(entries.syncEntry(i));
        }
    } catch (...) {
        showCurrentException(tree);
    }
}

// Deletes the user with all its group memberships in one save. As in delGroup(), the question
// comes before the current item is looked at.
void IUserTreePrivate::delUser()
{
    if (!askYesNo(tree, QStringLiteral("Delete user"), QStringLiteral("Do you really want to delete this user?")))
        return;
    try {
        UITreeWidgetItem *current = asItem(tree->currentItem());
        auto *user = current ? dynamic_cast<FwUser *>(current->fwSchema()) : nullptr;
        if (!user)
            return;
        FwSyncEntries entries;
        // The memberships are entered before the user, so no link entry follows the deletion of
        // the user it belongs to.
        for (FwGroupUser *link : user->ownerGroupUsers())
            entries.add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
        FwUser *deleted = user->cloneLocal();
        const std::shared_ptr<FwScopeV> &scopes = deleted->fwPermScopes();
        // The user's scopes are deleted along with it, on the clone that the entry carries.
        for (int s = 0; scopes && s < scopes->scopeCount(); ++s)
            scopes->fwScope(static_cast<size_t>(s))->Delete();
        entries.add(new FwSyncEntry(deleted, nullptr, 'D', 1));
        // If the save throws, the loop below is skipped: the tree stays as it was and no signal
        // goes out.
        saveRoleEntries(session, &entries);
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            FwSyncEntry *entry = entries.syncEntry(i);
            // A link's id must not reach synchronize(), which would look for a user with that
            // number. Link entries are emitted instead, for a view that shows memberships; other
            // kinds are dropped.
            if (entry->fwType() == IST_USER)
                synchronize(entry);
            else if (entry->fwType() == IST_GROUPUSER)
                emit synchronizeSignal(entry);
        }
    } catch (...) {
        showCurrentException(tree);
    }
}

IUserTree::IUserTree(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, IWidgetShowMode mode,
                     QWidget *parent)
    : QTreeWidget(parent), d(new IUserTreePrivate(this, session, roleContext, mode))
{
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    d->userIcon = QIcon(QStringLiteral(":/images/user.png"));
    setHeaderLabel(tr("Users"));
    d->menu = new QMenu(this);
    d->newAction = new QAction(tr("new User..."), this);
    d->delAction = new QAction(tr("delete User..."), this);
    d->openAction = new QAction(tr("open User..."), this);
    // Same arrangement as in the group tree: actions are created in every mode and offered only in
    // edit mode.
    if (mode == IWIDGET_SHOW_MODE_EDIT) {
        d->menu->addAction(d->newAction);
        d->menu->addAction(d->delAction);
        d->menu->addAction(d->openAction);
    }
    connect(d->newAction, &QAction::triggered, d, &IUserTreePrivate::newUser);
    connect(d->delAction, &QAction::triggered, d, &IUserTreePrivate::delUser);
    connect(d->openAction, &QAction::triggered, d, &IUserTreePrivate::openUser);
    connect(this, &QTreeWidget::itemSelectionChanged, d, &IUserTreePrivate::setEnabledActions);
    connect(this, &QTreeWidget::itemDoubleClicked, d, &IUserTreePrivate::itemDoubleClick);
    // Needs the icon set above, which addUser() gives to each item.
    d->reload();
    d->setEnabledActions();
}

// The private object is a child of the tree here too, and Qt deletes it.
IUserTree::~IUserTree() = default;

// Gives the users behind the selected items; they are not owned by the caller, and the list is
// empty without a selection.
std::vector<IUser *> IUserTree::selectedUsers() const
{
    std::vector<IUser *> users;
    for (QTreeWidgetItem *item : selectedItems())
        if (UITreeWidgetItem *ui = asItem(item))
            if (auto *user = dynamic_cast<FwUser *>(ui->fwSchema()))
                users.push_back(user);
    return users;
}

void IUserTree::contextMenuEvent(QContextMenuEvent *event)
{
    if (d->showMode == IWIDGET_SHOW_MODE_EDIT)
        d->menu->exec(event->globalPos());
}
