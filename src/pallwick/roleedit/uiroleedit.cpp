/*
 * Lets an administrator edit a group or a user on a private copy of its permission scopes and
 * turns the result into sync entries. The base constructor clones the scopes and builds the common
 * widgets; the derived constructors add their own rows and hand the completed scope list to the
 * table last. OK reaches the derived accept(), which empties the entry list, validates, records
 * old and new local copies and ends in sendAndClose(). In the group editor the other owners, their
 * list rows, the scope list and the table rows mirror one another and have to change together.
 */
#include "pallwick/roleedit/uiroleedit.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/roleedit/uiforwardgroupscopes.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwschema.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"

#include "cmcrypto.h"
#include "cmcsvalidate.h"
#include "cmhash.h"
#include "iexception.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// Works on bytes, not characters, so a name outside ASCII fails: in UTF-8 "jörg" is refused at the
// first byte of "ö", while "ops.team-2" passes. The byte is unsigned to keep values from 0x80 up
// from turning negative in the range tests.
bool isValidUserName(const std::string &name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
              c == '-' || c == '.' || c == '_'))
            return false;
    return true;
}

// The text is read as Latin-1, so messages passed here should stay plain ASCII literals.
void error(QWidget *parent, const char *text)
{
    showCritical(parent, QStringLiteral("Error"), QString::fromLatin1(text));
}

/// A copy of `source` as a new scope forwarded from it: new temporary ids,
/// action 'N', origin id and origin object `source`.
std::shared_ptr<FwScope> forwardedCopy(FwScope *source)
{
    // The clone starts out with the source's values, and ReCreate() gives it an identity of its
    // own. The origin link is therefore read from `source`, not from the copy.
    auto copy = std::dynamic_pointer_cast<FwScope>(source->clone());
    copy->ReCreate();
    copy->setOriginPermScopeId(source->id());
    copy->setOriginPermScope(source);
    return copy;
}

/// True when `candidate` is `group` or reachable from it through sub groups
/// and other-sub-group links.
bool isAtOrBelow(FwGroup *group, const FwGroup *candidate)
{
    // Depth-first walk with an explicit stack. Several links can lead to the same group, so `seen`
    // lets each one be expanded once: if B and C both own D, D is pushed twice but its sub groups
    // are pushed only the first time. The set also ends the walk should the links ever form a
    // loop.
    std::set<const FwGroup *> seen;
    std::vector<FwGroup *> stack{group};
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        if (g == candidate)
            return true;
        if (!seen.insert(g).second)
            continue;
        for (int i = 0; i < g->subGroupCount(); ++i)
            stack.push_back(g->subGroup(i));
        for (int i = 0; i < g->otherSubGroupCount(); ++i)
            stack.push_back(g->otherSubGroup(i));
    }
    return false;
}

} // namespace

void saveRoleEntries(const std::shared_ptr<ISession> &session, FwSyncEntries *entries)
{
    // The task lives only for this call and has to be bound to the session before it is handed to
    // saveRoles(). An exception passes through to the caller; sendAndClose() turns it into a
    // message.
    IServerTask task;
    UIServerCalls::bindTask(task, session);
    UIServerCalls::instance().saveRoles(&task, session, entries);
}

// ---------------------------------------------------------------- base

UIRoleEdit::UIRoleEdit(FwSyncEntries *entries, bool save, FwRole *role, const std::shared_ptr<ISession> &session,
                       QWidget *parent)
    : QDialog(parent), m_entries(entries), m_save(save), m_session(session),
      m_scopes(role ? role->clonePermScopes() : std::make_shared<FwScopeV>())
{
    // m_scopes already holds a clone of the role's scopes, or an empty list for a new role, so
    // Cancel can drop the edits without touching `role`.
    m_name = new QLineEdit(this);
    m_name->setMaxLength(255);
    m_form = new QFormLayout;
    m_form->addRow(QStringLiteral("Name:"), m_name);
    auto *info = new QGroupBox(QStringLiteral("Role Information:"), this);
    info->setLayout(m_form);
    m_leftLayout = new QVBoxLayout;
    m_leftLayout->addWidget(info);

    // The table gets no scopes yet. The derived constructors may still add forwarded scopes or
    // resolve origins, and call setScopeV() when the list is complete.
    m_scopeTable = new IScopeTable(nullptr, this);
    m_scopeTable->p()->setPermissionScopes();
    m_toolBar = new QToolBar(this);
    m_toolBar->addAction(m_scopeTable->newScopeAction());
    m_toolBar->addAction(m_scopeTable->deleteScopeAction());
    m_toolBar->addAction(m_scopeTable->editScopeAction());
    auto *right = new QVBoxLayout;
    right->addWidget(m_toolBar);
    right->addWidget(m_scopeTable);

    auto *top = new QHBoxLayout;
    top->addLayout(m_leftLayout, 2);
    top->addLayout(right, 3);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() is virtual, so connecting the base slot still runs the editor's own version. The
    // base version is empty and would leave OK without effect.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UIRoleEdit::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UIRoleEdit::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_buttons);

    if (role) {
        m_name->setText(QString::fromStdString(role->name()));
        // An admin role shows its scopes, but the table does not take input.
        if (role->isAdmin())
            m_scopeTable->setEnabled(false);
    }
    // The dialog filters its own events: a Return that the focused line edit leaves unhandled
    // travels up to the dialog and is caught before QDialog's key handling can press the default
    // button.
    installEventFilter(this);
    resize(700, 500);
}

UIRoleEdit::~UIRoleEdit() = default;

// Swallows both Return and the keypad's Enter by reporting them as handled; other events go on to
// QDialog.
bool UIRoleEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Null when the session is not an FwSession, so code that wants the role context tests the result
// first.
IServiceCtx *UIRoleEdit::serviceCtx() const
{
    auto fw = std::dynamic_pointer_cast<FwSession>(m_session);
    return fw ? fw->serviceCtx() : nullptr;
}

// Last step of both editors' accept(). Without the save flag it only closes, and the entries stay
// in the caller's list for the caller to deal with.
void UIRoleEdit::sendAndClose()
{
    if (m_save) {
        // Override cursors form a stack, so each path out needs exactly one restore. On failure it
        // comes before the message, which would otherwise appear under the wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            saveRoleEntries(m_session, m_entries);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    // The qualified call is needed: a plain accept() would dispatch back to the derived editor and
    // validate and save again.
    QDialog::accept();
}

// ---------------------------------------------------------------- group editor

UIGroupEdit::UIGroupEdit(FwSyncEntries *entries, bool save, FwGroup *ownerGroup, FwGroup *group,
                         const std::shared_ptr<ISession> &session, QWidget *parent)
    : UIRoleEdit(entries, save, group, session, parent),
      m_ownerGroup(group ? group->ownerGroup() : ownerGroup), m_group(group)
{
    setWindowIcon(QIcon(QStringLiteral(":/images/group.png")));
    setWindowTitle(tr("User Group"));
    auto *owner = new QLineEdit(this);
    owner->setEnabled(false);
    // For an existing group the initializer took the owner from the group itself, and the
    // constructor's `ownerGroup` argument is ignored. A group without an owner leaves this
    // read-only field blank.
    if (m_ownerGroup)
        owner->setText(QString::fromStdString(m_ownerGroup->qualifiedName()));
    m_form->addRow(QStringLiteral("Owner Group:"), owner);

    auto *others = new QGroupBox(QStringLiteral("Other Owner Groups:"), this);
    auto *othersLayout = new QVBoxLayout(others);
    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("Add"), others);
    m_removeButton = new QPushButton(QStringLiteral("Remove"), others);
    m_removeButton->setEnabled(false);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    m_otherList = new QListWidget(others);
    othersLayout->addLayout(buttons);
    othersLayout->addWidget(m_otherList);
    m_leftLayout->addWidget(others);
    connect(m_otherList, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(!m_otherList->selectedItems().isEmpty()); });
    connect(m_addButton, &QPushButton::clicked, this, &UIGroupEdit::addOtherOwnerGroup);
    connect(m_removeButton, &QPushButton::clicked, this, &UIGroupEdit::removeOtherOwnerGroup);

    if (group) {
        // Forwarded scopes find their origin among the owner's scopes, then
        // among those of the other owners in link order.
        std::vector<FwGroup *> origins;
        if (m_ownerGroup)
            origins.push_back(m_ownerGroup);
        for (int i = 0; i < group->otherOwnerGroupCount(); ++i)
            origins.push_back(group->otherOwnerGroup(i));
        for (int i = 0; i < m_scopes->scopeCount(); ++i) {
            FwScope *scope = m_scopes->fwScope(static_cast<size_t>(i));
            // Only a positive origin id marks a scope forwarded from a stored one; the others have
            // no origin to look up.
            if (scope->originPermScopeId() <= 0)
                continue;
            for (FwGroup *origin : origins) {
                const std::shared_ptr<FwScopeV> &list = origin->fwPermScopes();
                FwScope *found = nullptr;
                for (int k = 0; !found && k < list->scopeCount(); ++k)
                    if (list->fwScope(static_cast<size_t>(k))->id() == scope->originPermScopeId())
                        found = list->fwScope(static_cast<size_t>(k));
                // The first owner with a matching scope id wins. If none matches, the scope's
                // origin object stays as the clone left it.
                if (found) {
                    scope->setOriginPermScope(found);
                    break;
                }
            }
        }
        for (int i = 0; i < group->otherOwnerGroupCount(); ++i) {
            FwGroup *other = group->otherOwnerGroup(i);
            m_otherList->addItem(QString::fromStdString(other->name()));
            m_otherOwners.push_back(other);
        }
    } else if (m_ownerGroup) {
        // A new group starts with one forwarded copy per scope of its owner: three scopes there
        // give three new ones here, each linked to its source.
        const std::shared_ptr<FwScopeV> &list = m_ownerGroup->fwPermScopes();
        for (int i = 0; i < list->scopeCount(); ++i)
            m_scopes->addScope(forwardedCopy(list->fwScope(static_cast<size_t>(i))));
    }
    // Runs after the list is filled. Scopes added later need their own table row, as
    // addChosenOwnerGroup() shows.
    m_scopeTable->p()->setScopeV(m_scopes);
}

// All checks come before the first change, so a refused group leaves list, scopes and table as
// they were.
bool UIGroupEdit::addChosenOwnerGroup(FwGroup *chosen)
{
    // Null also arrives when the chosen tree entry is not an FwGroup, because the caller passes
    // the result of a dynamic_cast. It is turned down without a message.
    if (!chosen)
        return false;
    const QString title = QStringLiteral("Error");
    if (chosen == m_ownerGroup) {
        showWarning(this, title, QStringLiteral("Selected group is already owner of this group!"));
        return false;
    }
    // If this group is A with sub group B, making B an owner of A would close the loop A, B, A.
    // Choosing A itself is caught here too. A group still being created has nothing below it, so
    // the test is skipped.
    if (m_group && isAtOrBelow(m_group, chosen)) {
        showWarning(this, title, QStringLiteral("Cyclic dependency between current group and new other group!"));
        return false;
    }
    if (std::find(m_otherOwners.begin(), m_otherOwners.end(), chosen) != m_otherOwners.end()) {
        showWarning(this, title, QStringLiteral("Selected group already exists as other owner group!"));
        return false;
    }
    m_otherList->addItem(QString::fromStdString(chosen->name()));
    m_otherOwners.push_back(chosen);
    const std::shared_ptr<FwScopeV> &list = chosen->fwPermScopes();
    for (int i = 0; i < list->scopeCount(); ++i) {
        std::shared_ptr<FwScope> copy = forwardedCopy(list->fwScope(static_cast<size_t>(i)));
        // Scope and row are both appended, which keeps the index in m_scopes equal to the table
        // row. With 4 rows the new one goes in at row 4. removeOtherOwnerGroup() depends on this
        // match.
        m_scopes->addScope(copy);
        m_scopeTable->p()->insertScopeRow(copy, m_scopeTable->rowCount());
    }
    return true;
}

void UIGroupEdit::addOtherOwnerGroup()
{
    try {
        IServiceCtx *ctx = serviceCtx();
        QDialog chooser;
        chooser.setFixedSize(400, 600);
        auto *layout = new QVBoxLayout(&chooser);
        auto *tree = new IGroupTree(m_session, ctx ? ctx->roleContext() : nullptr, IWIDGET_SHOW_MODE_BROWSE, false,
                                    &chooser);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &chooser);
        box->setCenterButtons(false);
        layout->addWidget(tree);
        layout->addWidget(box, 0, Qt::AlignRight);
        QPushButton *ok = box->button(QDialogButtonBox::Ok);
        // OK stays disabled until something is selected, since the tree opens without a choice.
        ok->setEnabled(false);
        connect(tree, &QTreeWidget::itemSelectionChanged, ok, [tree, ok] { ok->setEnabled(!tree->selectedItems().isEmpty()); });
        connect(box, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
        if (chooser.exec() != QDialog::Accepted)
            return;
        // Just the first selected group is used; addChosenOwnerGroup() does the checking and
        // reports a refusal itself.
        const std::vector<IGroup *> groups = tree->selectedGroups();
        if (!groups.empty())
            addChosenOwnerGroup(dynamic_cast<FwGroup *>(groups.front()));
    } catch (...) {
        showCurrentException(this);
    }
}

void UIGroupEdit::removeOtherOwnerGroup()
{
    // currentRow() is -1 when the list has no current item. The upper bound keeps the row valid
    // for m_otherOwners as well.
    const int row = m_otherList->currentRow();
    if (row < 0 || row >= static_cast<int>(m_otherOwners.size()))
        return;
    try {
        FwGroup *removed = m_otherOwners[static_cast<size_t>(row)];
        // takeItem() hands the item over to the caller, so it has to be deleted here. The same
        // index is then erased from m_otherOwners to keep both lists in step.
        delete m_otherList->takeItem(row);
        m_otherOwners.erase(m_otherOwners.begin() + row);
        const std::shared_ptr<FwScopeV> &list = removed->fwPermScopes();
        for (int i = 0; i < list->scopeCount(); ++i) {
            // Each scope of the removed owner is matched to its forwarded copy by origin id: a
            // source scope with id 42 removes the scope here whose originPermScopeId() is 42.
            // Scope and table row go under the same index k, and the loop ends at once, so k is
            // not used again on the changed list. One match is enough because the same owner
            // cannot be added twice.
            const int originId = list->fwScope(static_cast<size_t>(i))->id();
            for (int k = 0; k < m_scopes->scopeCount(); ++k) {
                if (m_scopes->fwScope(static_cast<size_t>(k))->originPermScopeId() == originId) {
                    m_scopes->Delete(static_cast<size_t>(k));
                    m_scopeTable->p()->removeScopeRow(k);
                    break;
                }
            }
        }
    } catch (...) {
        showCurrentException(this);
    }
}

void UIGroupEdit::accept()
{
    try {
        // Starting from an empty list keeps entries of an earlier, refused attempt from being sent
        // a second time.
        m_entries->clear();
        const std::string name = m_name->text().toStdString();
        const CmCSValidate *validate = CmCSValidate::instance(1);
        if (!validate || !validate->isValidName(name)) {
            error(this, "Name format is not valid");
            return;
        }
        // Names need to be unique only among the direct sub groups of the owner. The edited group
        // is skipped so that it can keep its name, and without an owner the loop does not run.
        for (int i = 0; m_ownerGroup && i < m_ownerGroup->subGroupCount(); ++i) {
            FwGroup *sibling = m_ownerGroup->subGroup(i);
            if (sibling != m_group && sibling->name() == name) {
                error(this, "UGroup Name already exists");
                return;
            }
        }
        // Drops the pointers into the owners' scope lists before the scopes go into entries. The
        // origin ids stay and still identify the source scopes.
        for (int i = 0; i < m_scopes->scopeCount(); ++i)
            m_scopes->fwScope(static_cast<size_t>(i))->setOriginPermScope(nullptr);

        IServiceCtx *ctx = serviceCtx();
        if (m_group) {
            const bool scopesChanged = m_scopes->updated();
            // A renamed group gets an entry without forwarding; only changed scopes have to be
            // passed on to the groups that received them. With neither changed, links may still be
            // recorded below.
            if (name != m_group->name() || scopesChanged) {
                auto *updated = new FwGroup(ctx, m_group->id(), name, m_group->ownerGroup(), true);
                updated->setPermScopes(m_scopes);
                m_entries->add(new FwSyncEntry(m_group->cloneLocal(), updated, 'U', 1));
                if (scopesChanged)
                    forwardGroupScopes(m_group, updated, m_entries);
            }
            // The links are compared in two passes. With stored other owners A and B and the list
            // now showing B and C, this loop adds a link for C, the next one deletes the link to
            // A, and B gets no entry.
            for (FwGroup *other : m_otherOwners) {
                bool linked = false;
                for (int i = 0; i < m_group->otherOwnerGroupCount() && !linked; ++i)
                    linked = m_group->otherOwnerGroup(i) == other;
                if (!linked)
                    m_entries->add(new FwSyncEntry(
                        nullptr, new FwGroupGroup(ctx, FwSchema::newId(), "", other, m_group, true), 'N', 1));
            }
            for (FwGroupGroup *link : m_group->otherOwnerGroupGroups())
                if (std::find(m_otherOwners.begin(), m_otherOwners.end(), link->ownerGroup()) == m_otherOwners.end())
                    m_entries->add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
        } else {
            // The group's entry is added ahead of its links, which refer to the object created
            // here.
            auto *created = new FwGroup(ctx, FwSchema::newId(), name, m_ownerGroup, true);
            created->setPermScopes(m_scopes);
            m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
            for (FwGroup *other : m_otherOwners)
                m_entries->add(new FwSyncEntry(
                    nullptr, new FwGroupGroup(ctx, FwSchema::newId(), "", other, created, true), 'N', 1));
        }
        sendAndClose();
    } catch (...) {
        showCurrentException(this);
    }
}

// ---------------------------------------------------------------- user editor

UIUserEdit::UIUserEdit(FwSyncEntries *entries, bool save, FwUser *user, const std::shared_ptr<ISession> &session,
                       QWidget *parent)
    : UIRoleEdit(entries, save, user, session, parent), m_user(user)
{
    setWindowIcon(QIcon(QStringLiteral(":/images/user.png")));
    setWindowTitle(tr("User"));
    m_password = new UIPasswordWidget(this);
    // The button stays off while the field shows only a placeholder; the first edit enables it.
    m_password->eyeButton()->setEnabled(false);
    // textEdited fires for typing but not for text set by code, so filling in the placeholder
    // below does not count as a password change.
    connect(m_password->lineEdit(), &QLineEdit::textEdited, this, &UIUserEdit::passwdChanged);
    m_form->addRow(QStringLiteral("Password:"), m_password);
    setTabOrder(m_name, m_password->lineEdit());
    if (user) {
        m_password->setPassword("******");
        // The user with id 1 keeps its name; password and scopes can still be edited.
        if (user->id() == 1)
            m_name->setEnabled(false);
    }
    m_scopeTable->p()->setScopeV(m_scopes);
}

// Latches on the first edit and is never reset, so from then on accept() takes the field's content
// as the new password.
void UIUserEdit::passwdChanged(const QString &)
{
    if (m_passwordEdited)
        return;
    m_passwordEdited = true;
    m_password->eyeButton()->setEnabled(true);
}

void UIUserEdit::accept()
{
    try {
        m_entries->clear();
        const std::string name = m_name->text().toStdString();
        if (!isValidUserName(name)) {
            error(this, "Name format is not valid");
            return;
        }
        IServiceCtx *ctx = serviceCtx();
        auto *roles = ctx ? dynamic_cast<FwRoleContext *>(ctx->roleContext()) : nullptr;
        // Finding the edited user itself is no clash, which lets it keep its name. Without a role
        // context this check is skipped.
        if (FwUser *other = roles ? roles->findUserByName(name) : nullptr; other && other != m_user) {
            error(this, "User Name already exists");
            return;
        }
        // A new user must have a password; an existing one needs it only after an edit. Otherwise
        // salt and digest stay empty.
        const bool newPassword = !m_user || m_passwordEdited;
        std::string salt;
        std::string digest;
        if (newPassword) {
            const std::string password = m_password->password();
            if (password.empty()) {
                error(this, "Password must not be empty");
                return;
            }
            // Each attempt draws a new salt. It follows the password directly, without a
            // separator; another order would give a digest that the sign-in check cannot match.
            salt = generatePasswordSalt();
            digest = sha256_base64(password + salt);
        }
        if (m_user) {
            if (name != m_user->name() || m_passwordEdited || m_scopes->updated()) {
                // Without a new password digest and salt stay empty: the
                // server then keeps the stored ones.
                auto *updated = new FwUser(ctx, m_user->id(), name, digest, salt, true);
                updated->setPermScopes(m_scopes);
                // Password data is blanked on the local clone only, so the entry's old state
                // carries neither digest nor salt while `m_user` keeps its own.
                FwUser *old = m_user->cloneLocal();
                old->setPassword(std::string());
                old->setPasswordSalt(std::string());
                m_entries->add(new FwSyncEntry(old, updated, 'U', 1));
            }
        } else {
            auto *created = new FwUser(ctx, FwSchema::newId(), name, digest, salt, true);
            created->setPermScopes(m_scopes);
            m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
        }
        sendAndClose();
    } catch (...) {
        showCurrentException(this);
    }
}
