/*
 * Shows a service's scheduled tasks as a tree and turns each user action into a list of sync
 * entries. A new, open or delete action ends in storeTasks, which sends the list on a request
 * bound to the tree's session; the entries left in the list then go one by one through
 * synchronize, which adds, renames or removes items. The edit dialog builds at most one entry and
 * stores it itself when asked to, so the tree changes only after the call has succeeded. Tree
 * items and dialog work on task objects that belong to the service's scheduler, and changes are
 * made on new objects or clones.
 */
#include "pallwick/admin/uitasktree.h"

#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcsvalidate.h"
#include "cmtext.h"
#include "iexception.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <deque>

namespace {

const char kIcon[] = ":/images/schedtask.png";

// Gives null for a null session, for a session that is no FwSession and for a context of another
// class; callers then work without roles and scheduler.
FwServiceCtx *serviceCtxOf(const std::shared_ptr<ISession> &session)
{
    auto *fwSession = dynamic_cast<FwSession *>(session.get());
    return fwSession ? dynamic_cast<FwServiceCtx *>(fwSession->serviceCtx()) : nullptr;
}

// Items get their step here and synchronize builds its search step here too, so a task is found
// again by its id alone, whatever its name has become.
FwScopePathEntry taskEntry(int id)
{
    return FwScopePathEntry(id, IST_SCHEDTASK, 0, 0, -1, 0);
}

/// The item as a stored task's item, or null.
UITreeWidgetItem *storedTaskItem(QTreeWidgetItem *item)
{
    // The type must be checked before the static_cast, since the tree can also hand out plain
    // items such as its invisible root.
    if (!item || item->type() != UITreeWidgetItem::Type)
        return nullptr;
    auto *taskItem = static_cast<UITreeWidgetItem *>(item);
    FwSchema *element = taskItem->fwSchema();
    // The schema type tested here is what lets openSchedTask and delSchedTask cast fwSchema() to
    // FwSchedTask. An id of 0 or below does not count as stored.
    if (!element || element->id() <= 0 || element->fwType() != IST_SCHEDTASK)
        return nullptr;
    return taskItem;
}

// The caller's list goes into the call and is read again afterwards by synchronize, so it must
// live past this function. A failure leaves as an exception.
void storeTasks(const std::shared_ptr<ISession> &session, FwSyncEntries *entries)
{
    IServerTask task;
    UIServerCalls::bindTask(task, session);
    UIServerCalls::instance().saveSchedTasks(&task, session, entries);
}

/// Restores the arrow cursor when it goes.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

std::string schedTaskFieldsError(const UISchedTaskFields &fields, const FwTaskScheduler *scheduler,
                                 const FwSchedTask *editing)
{
    if (!CmCSValidate::instance(1)->isValidName(fields.name))
        return "Name format is not valid";
    if (fields.library.empty())
        return "Library must be given";
    if (fields.method.empty())
        return "Method name must be given";
    // Entry 0 is the blank line of the user box and -1 is a box without a current entry; both are
    // refused.
    if (fields.userEntry <= 0)
        return "Please choose a user";
    // Without a scheduler there is nothing to compare with, and the name is accepted as unique.
    if (scheduler) {
        // The edited task is skipped by address, not by name, so saving it under its own name
        // passes, while a second task with that name is refused. For a new task `editing` is null
        // and each task is compared.
        for (const auto &task : scheduler->schedTasks())
            if (task.get() != editing && task->currentName() == fields.name)
                return "An schedule task with the same name is already exists";
    }
    return std::string();
}

// ------------------------------------------------------------- library chooser

UIExtLibDialog::UIExtLibDialog(const std::shared_ptr<ISession> &session, QWidget *parent)
    : QDialog(parent)
{
    m_table = new QTableWidget(0, 1, this);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalHeaderLabels({QStringLiteral("External lib")});
    m_table->horizontalHeader()->setStretchLastSection(true);

    std::vector<std::string> names;
    // The failure is caught inside the constructor, so the dialog still opens, with an empty table
    // that leaves only Cancel to use.
    try {
        IServerTask task;
        UIServerCalls::bindTask(task, session);
        UIServerCalls::instance().readExtLibs(&task, &names);
    } catch (...) {
        // Drops names that were read before the failure, so a partial list is not offered.
        names.clear();
        showCritical(this, QStringLiteral("Read external libraries"), currentExceptionText());
    }
    m_table->setRowCount(int(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        auto *cell = new QTableWidgetItem(QString::fromStdString(names[i]));
        // accept returns the cell's text as the library name, so a cell edited in place would
        // yield a name the server did not offer.
        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(int(i), 0, cell);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setEnabled(false);
    connect(m_table, &QTableWidget::itemSelectionChanged, m_ok, [this] { m_ok->setEnabled(true); });
    connect(buttons, &QDialogButtonBox::accepted, this, &UIExtLibDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIExtLibDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
}

void UIExtLibDialog::accept()
{
    // Single selection over a one-column table gives at most one item, so the first one is the
    // choice.
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (selected.isEmpty()) {
        // The selection was cleared after OK was enabled: no choice.
        m_libraryName.clear();
        // Closing as rejected makes browseExtLib keep the library already in the field.
        QDialog::reject();
        return;
    }
    m_libraryName = selected.front()->text().toStdString();
    QDialog::accept();
}

// ------------------------------------------------------------- task dialog

UISchedTaskEdit::UISchedTaskEdit(FwSyncEntries *entries, bool save, FwSchedTask *task,
                                 const std::shared_ptr<ISession> &session, QWidget *parent)
    : QDialog(parent), m_entries(entries), m_save(save), m_task(task), m_session(session)
{
    setWindowIcon(QIcon(QString::fromLatin1(kIcon)));
    setWindowTitle(tr("Schedule task"));

    auto *nameBox = new QGroupBox(this);
    auto *nameLayout = new QHBoxLayout(nameBox);
    auto *nameLabel = new QLabel(tr("Schedule task Name:"), nameBox);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::Bold);
    nameLabel->setFont(bold);
    m_name = new QLineEdit(nameBox);
    m_name->setMaxLength(255);
    nameLayout->addWidget(nameLabel);
    nameLayout->addWidget(m_name);

    auto *methodBox = new QGroupBox(QStringLiteral("Method:"), this);
    auto *methodLayout = new QGridLayout(methodBox);
    auto *libraryRow = new QHBoxLayout;
    libraryRow->addWidget(new QLabel(QStringLiteral("Method library:"), methodBox));
    m_library = new QLineEdit(methodBox);
    m_library->setReadOnly(true); // filled by the chooser
    libraryRow->addWidget(m_library);
    m_browse = new QPushButton(QStringLiteral("Browse..."), methodBox);
    connect(m_browse, &QPushButton::clicked, this, &UISchedTaskEdit::browseExtLib);
    libraryRow->addWidget(m_browse);
    methodLayout->addLayout(libraryRow, 0, 0, 1, 2);
    methodLayout->addWidget(new QLabel(QStringLiteral("Method name:"), methodBox), 1, 0);
    m_method = new QLineEdit(methodBox);
    methodLayout->addWidget(m_method, 1, 1);

    auto *userGroup = new QGroupBox(this);
    auto *userLayout = new QHBoxLayout(userGroup);
    userLayout->addWidget(new QLabel(QStringLiteral("User:"), userGroup));
    m_user = new QComboBox(userGroup);
    userLayout->addWidget(m_user);

    auto *behaviourBox = new QGroupBox(QStringLiteral("Behaviour:"), this);
    auto *behaviourLayout = new QGridLayout(behaviourBox);
    behaviourLayout->addWidget(new QLabel(QStringLiteral("Cron string:"), behaviourBox), 0, 0);
    m_cron = new QLineEdit(behaviourBox);
    behaviourLayout->addWidget(m_cron, 0, 1);
    m_active = new QCheckBox(QStringLiteral("Is active"), behaviourBox);
    behaviourLayout->addWidget(m_active, 1, 0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &UISchedTaskEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UISchedTaskEdit::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(nameBox);
    layout->addWidget(methodBox);
    layout->addWidget(userGroup);
    layout->addWidget(behaviourBox);
    layout->addWidget(buttons);

    // The blank entry comes first and shifts the users by one: the user at index 2 of the role
    // context is entry 3 of the box. The preselection below and accept both rely on this shift.
    m_user->addItem(QString());
    FwServiceCtx *ctx = serviceCtxOf(m_session);
    FwRoleContext *roles = ctx ? ctx->fwRoleContext() : nullptr;
    // Without a role context the box holds just the blank entry, and schedTaskFieldsError then
    // refuses with "Please choose a user".
    for (int i = 0; roles && i < roles->userCount(); ++i)
        m_user->addItem(QString::fromStdString(roles->user(i)->name()));

    if (m_task) {
        m_name->setText(QString::fromStdString(m_task->currentName()));
        m_method->setText(QString::fromStdString(m_task->method()));
        m_library->setText(QString::fromStdString(m_task->methodLib()));
        // Users are matched by object, not by name. If none matches, the box stays on entry 0 and
        // a user must be picked before the task can be saved.
        for (int i = 0; roles && i < roles->userCount(); ++i)
            if (m_task->user() && roles->user(i) == m_task->user())
                m_user->setCurrentIndex(i + 1);
        m_cron->setText(QString::fromStdString(m_task->cronStr()));
        m_active->setChecked(m_task->isActive());
    }
}

// Only the cron string is trimmed. A blank typed after the name or method stays part of it, both
// in the checks and in the comparison that decides whether the task has changed.
UISchedTaskFields UISchedTaskEdit::fields() const
{
    UISchedTaskFields f;
    f.name = m_name->text().toStdString();
    f.library = m_library->text().toStdString();
    f.method = m_method->text().toStdString();
    f.cron = trim(m_cron->text().toStdString());
    f.userEntry = m_user->currentIndex();
    f.active = m_active->isChecked();
    return f;
}

void UISchedTaskEdit::browseExtLib()
{
    try {
        // Each call builds a new chooser, so the library names are read again each time.
        // Cancelling, or closing without a row, leaves the field as it was.
        UIExtLibDialog chooser(m_session);
        if (chooser.exec() == QDialog::Accepted && !chooser.libraryName().empty())
            m_library->setText(QString::fromStdString(chooser.libraryName()));
    } catch (...) {
        showCurrentException(this);
    }
}

void UISchedTaskEdit::accept()
{
    try {
        // An earlier OK may have added its entry and then failed in storing, which keeps the
        // dialog open. Without this clear, the next attempt would send that entry a second time.
        m_entries->clear();
        const UISchedTaskFields f = fields();
        FwServiceCtx *ctx = serviceCtxOf(m_session);
        const std::string refused = schedTaskFieldsError(f, ctx ? ctx->taskScheduler() : nullptr, m_task);
        if (!refused.empty()) {
            showCritical(this, QStringLiteral("Error"), QString::fromStdString(refused));
            return;
        }
        FwRoleContext *roles = ctx ? ctx->fwRoleContext() : nullptr;
        // The check above has refused entries below 1, so the index cannot become negative; entry
        // 3 picks user(2). The upper bound is tested against the count as it is now, which may
        // differ from when the box was filled.
        FwUser *user = roles && f.userEntry <= roles->userCount() ? roles->user(f.userEntry - 1) : nullptr;
        if (!m_task) {
            // A cron string that does not compile throws here, before any call.
            auto *created = new FwSchedTask(ctx, FwSchema::newId(), f.name, f.method, f.library, user, f.active,
                                            f.cron, true);
            // A new task has no old side, only the created object, whose id comes from newId.
            // synchronize later looks the task up by the id on this new side.
            m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
        } else if (f.name != m_task->currentName() || f.method != m_task->method() ||
                   f.library != m_task->methodLib() || f.active != m_task->isActive() ||
                   f.cron != m_task->cronStr() || user != m_task->user()) {
            // The change is made on a new object that carries the old id; the scheduler's own task
            // is not written to here. As with a new task, a cron string that does not compile
            // throws at this point, before anything is sent.
            std::unique_ptr<FwSchedTask> changed(new FwSchedTask(ctx, m_task->id(), f.name, f.method, f.library, user,
                                                                 f.active, f.cron, true));
            // The old side is a clone, so the entry does not hold the scheduler's own object.
            m_entries->add(new FwSyncEntry(m_task->cloneLocal(), changed.release(), 'U', 1));
        }
        // Without m_save the entry simply stays in the caller's list, and storing it is up to the
        // caller.
        if (m_save) {
            // The inner block ends the wait cursor before the dialog closes. If storing throws,
            // unwinding restores the cursor before the handler shows its box.
            WaitCursor wait;
            storeTasks(m_session, m_entries);
        }
        // Reached only when the checks, the cron compilation and any storing have succeeded, so
        // Accepted means the caller may use the list.
        QDialog::accept();
    } catch (...) {
        showCurrentException(this);
    }
}

// ------------------------------------------------------------- task tree

UITaskTree::UITaskTree(const std::shared_ptr<ISession> &session, bool noContextMenu, QWidget *parent)
    : QTreeWidget(parent), m_session(session), m_noContextMenu(noContextMenu)
{
    // The scheduler is looked up once and kept as a plain pointer. If it is null, reload leaves
    // the tree empty and an 'N' entry adds nothing.
    FwServiceCtx *ctx = serviceCtxOf(m_session);
    m_scheduler = ctx ? ctx->taskScheduler() : nullptr;
    m_menu = new QMenu(this);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    m_icon = QIcon(QString::fromLatin1(kIcon));
    setColumnCount(1);
    setHeaderLabel(QString());

    // These same action objects serve the context menu and userActions, so setEnabledActions
    // governs both places at once.
    m_newAction = new QAction(tr("new..."), this);
    m_delAction = new QAction(tr("delete..."), this);
    m_openAction = new QAction(tr("open..."), this);
    m_menu->addAction(m_newAction);
    m_menu->addAction(m_delAction);
    m_menu->addAction(m_openAction);
    connect(m_newAction, &QAction::triggered, this, &UITaskTree::newSchedTask);
    connect(m_delAction, &QAction::triggered, this, &UITaskTree::delSchedTask);
    connect(m_openAction, &QAction::triggered, this, &UITaskTree::openSchedTask);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &UITaskTree::setEnabledActions);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &UITaskTree::itemDoubleClick);

    reload();
    // The invisible root has no valid index, so making it current leaves no current item. This
    // matters because open and delete act on the current item, not on the selection.
    setCurrentItem(invisibleRootItem());
    clearSelection();
    // Called directly because itemSelectionChanged fires only on a change; in a tree that never
    // had a selection, the actions would otherwise keep their initial enabled state.
    setEnabledActions();
}

UITaskTree::~UITaskTree() = default;

void UITaskTree::reload()
{
    // Deletes the items, so item pointers taken earlier, such as a chooser's chosenItem, must not
    // be used afterwards.
    clear();
    if (!m_scheduler)
        return;
    for (const auto &task : m_scheduler->schedTasks())
        addSchedTask(task.get(), invisibleRootItem());
}

UITreeWidgetItem *UITaskTree::addSchedTask(FwSchedTask *task, QTreeWidgetItem *parent)
{
    // The item is made without a parent and gets its text first, so it already has its name when
    // it enters the sorted tree. It keeps the task pointer, which open and delete read back
    // through fwSchema().
    auto *item = new UITreeWidgetItem(task, taskEntry(task->id()), nullptr);
    item->setText(0, QString::fromStdString(task->currentName()));
    item->setIcon(0, m_icon);
    (parent ? parent : invisibleRootItem())->addChild(item);
    return item;
}

QList<QAction *> UITaskTree::userActions() const
{
    return {m_newAction, m_delAction, m_openAction};
}

void UITaskTree::setEnabledActions()
{
    m_newAction->setEnabled(true);
    const QList<QTreeWidgetItem *> selected = selectedItems();
    const bool stored = !selected.isEmpty() && storedTaskItem(selected.front());
    m_delAction->setEnabled(stored);
    m_openAction->setEnabled(stored);
}

void UITaskTree::itemDoubleClick(QTreeWidgetItem *item, int column)
{
    (void)column;
    // openSchedTask takes the current item rather than this argument; the mouse press of the
    // double click has already made the clicked item current.
    if (storedTaskItem(item))
        openSchedTask();
}

void UITaskTree::synchronize(FwSyncEntry *sync_entry)
{
    if (!sync_entry || sync_entry->fwType() != IST_SCHEDTASK)
        return;
    std::vector<UITreeWidgetItem *> items;
    switch (sync_entry->action()) {
    case 'N': {
        // The item needs the scheduler's own task, because it keeps the pointer while the entry
        // list ends with runEdit. If the scheduler does not know the id, no item is added.
        FwSchedTask *task =
            m_scheduler && sync_entry->newSchema() ? m_scheduler->findSchedTaskById(sync_entry->newSchema()->id()) : nullptr;
        if (!task)
            return;
        UITreeWidgetItem *item = addSchedTask(task, invisibleRootItem());
        selectionModel()->clear();
        invisibleRootItem()->setExpanded(true);
        setCurrentItem(item);
        break;
    }
    case 'U':
        if (!sync_entry->newSchema())
            return;
        // Searching by id finds the item although it still shows the old name. No match changes
        // nothing.
        readItemsByScopePathEntry(items, taskEntry(sync_entry->newSchema()->id()));
        if (!items.empty())
            items.front()->setText(0, QString::fromStdString(sync_entry->newSchema()->name()));
        break;
    case 'D':
        if (!sync_entry->oldSchema())
            return;
        // A deletion has no new side, so the id comes from the old one. Deleting a QTreeWidgetItem
        // also takes it out of its tree.
        readItemsByScopePathEntry(items, taskEntry(sync_entry->oldSchema()->id()));
        if (!items.empty())
            delete items.front();
        break;
    default:
        break;
    }
}

void UITaskTree::runEdit(FwSchedTask *task)
{
    // Declared before the dialog, which keeps a pointer to it, so the list is destroyed after the
    // dialog.
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, /*save=*/true, task, m_session, this);
    if (edit.exec() != QDialog::Accepted)
        return;
    // The dialog was told to save, so after Accepted the list has been through the server call. An
    // empty list leaves the tree as it is.
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        synchronize(entries.syncEntry(i));
}

void UITaskTree::newSchedTask()
{
    // These slots run from Qt's event loop, which exceptions must not cross, so each failure ends
    // in a message box here.
    try {
        runEdit(nullptr);
    } catch (...) {
        showCurrentException(this);
    }
}

void UITaskTree::openSchedTask()
{
    try {
        // Checked again although the action is enabled only for a stored task: enabling looks at
        // the first selected item, this at the current one, and the two can differ.
        UITreeWidgetItem *item = storedTaskItem(currentItem());
        if (!item)
            return;
        runEdit(static_cast<FwSchedTask *>(item->fwSchema()));
    } catch (...) {
        showCurrentException(this);
    }
}

void UITaskTree::delSchedTask()
{
    try {
        UITreeWidgetItem *item = storedTaskItem(currentItem());
        if (!item)
            return;
        if (!askYesNo(this, QStringLiteral("Delete schedule task"),
                      QStringLiteral("Do you really want to delete this schedule task?")))
            return;
        FwSyncEntries entries;
        // The entry gets a clone, as in the edit dialog. Its id is what synchronize uses to find
        // the item to remove.
        entries.add(new FwSyncEntry(static_cast<FwSchedTask *>(item->fwSchema())->cloneLocal(), nullptr, 'D', 1));
        storeTasks(m_session, &entries);
        // Reached only if storing did not throw, so a refused deletion keeps its item. `item` may
        // be deleted in this loop and must not be used after it.
        for (int i = 0; i < entries.syncEntryCount(); ++i)
            synchronize(entries.syncEntry(i));
    } catch (...) {
        showCurrentException(this);
    }
}

void UITaskTree::contextMenuEvent(QContextMenuEvent *event)
{
    // Only the menu is suppressed; the actions still exist, and a double click still opens the
    // task dialog.
    if (!m_noContextMenu)
        m_menu->exec(event->globalPos());
}

void UITaskTree::mousePressEvent(QMouseEvent *event)
{
    // Runs before the base handler. The cleared selection also disables "delete..." and "open..."
    // through itemSelectionChanged.
    if (!itemAt(event->position().toPoint())) {
        setCurrentItem(invisibleRootItem());
        clearSelection();
    }
    QTreeWidget::mousePressEvent(event);
}

void UITaskTree::readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result,
                                           const FwScopePathEntry &entry) const
{
    std::deque<QTreeWidgetItem *> queue;
    for (int i = 0; i < topLevelItemCount(); ++i)
        queue.push_back(topLevelItem(i));
    while (!queue.empty()) {
        QTreeWidgetItem *item = queue.front();
        queue.pop_front();
        // Children are queued before the type check, so matching items below a plain item are
        // still found.
        for (int i = 0; i < item->childCount(); ++i)
            queue.push_back(item->child(i));
        if (item->type() != UITreeWidgetItem::Type)
            continue;
        auto *taskItem = static_cast<UITreeWidgetItem *>(item);
        // The searched step must contain the item's step, not the other way round.
        if (entry.contains(taskItem->scopePathEntry()))
            result.push_back(taskItem);
    }
}

// ------------------------------------------------------------- task chooser

UISchedTaskBrowse::UISchedTaskBrowse(const std::shared_ptr<ISession> &session, QWidget *parent)
    : QDialog(parent)
{
    m_tree = new UITaskTree(session, /*noContextMenu=*/true, this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UISchedTaskBrowse::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UISchedTaskBrowse::reject);
}

void UISchedTaskBrowse::accept()
{
    // A press on empty space leaves no current item, so OK then ends in the error box and the
    // dialog stays open.
    QTreeWidgetItem *current = m_tree->currentItem();
    if (current && current->type() == UITreeWidgetItem::Type) {
        // The item belongs to the tree, a child of this dialog, so the pointer is usable only
        // while the dialog lives and the tree is not reloaded.
        m_chosen = static_cast<UITreeWidgetItem *>(current);
        QDialog::accept();
        return;
    }
    showCritical(this, QStringLiteral("Error"), QStringLiteral("No user selected"));
}

