/*
 * Turns what the user enters in the group and user dialogs into sync entries and, when asked,
 * sends them to the server. Both accept methods take the same path: empty the list, validate the
 * name, look for a duplicate, record an 'N' or 'U' entry, then save and close. The stored group or
 * user is not modified; an update is described by a local copy of the old state and a newly built
 * object. Any failure leaves the dialog open for another try.
 */
#include "pallwick/uiroleedit.h"

#include "pallwick/uiprompt.h"
#include "pallwick/uiservercalls.h"
#include "pallwick/uipasswordwidget.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwschema.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcrypto.h"
#include "cmcsvalidate.h"
#include "cmhash.h"
#include "iexception.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

IServiceCtx *serviceCtxOf(const std::shared_ptr<ISession> &session)
{
    // Yields null for an empty session and for a session of another class.
    auto fw = std::dynamic_pointer_cast<FwSession>(session);
    return fw ? fw->serviceCtx() : nullptr;
}

QDialogButtonBox *addButtons(QDialog *dialog, QVBoxLayout *layout)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    // QDialog::accept is virtual, so the OK button reaches the accept override of the dialog at
    // hand, with its checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

bool isValidUserName(const std::string &name)
{
    // The name arrives as UTF-8, and the bytes are compared as unsigned values. A letter such as
    // "ü" consists of two bytes above 127, which match no range, so it is refused.
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
              c == '-' || c == '.' || c == '_'))
            return false;
    return true;
}

} // namespace

void saveRoleEntries(const std::shared_ptr<ISession> &session, FwSyncEntries *entries)
{
    IServerTask task;
    // The binding throws when the session is null or has no service context, so nothing is sent on
    // an unbound task.
    UIServerCalls::bindTask(task, session);
    UIServerCalls::instance().saveRoles(&task, session, entries);
}

UIGroupEdit::UIGroupEdit(FwSyncEntries *entries, bool save, FwGroup *ownerGroup, FwGroup *group,
                         const std::shared_ptr<ISession> &session, QWidget *parent)
    : QDialog(parent), m_entries(entries), m_save(save), m_ownerGroup(group ? group->ownerGroup() : ownerGroup),
      m_group(group), m_session(session)
{
    setWindowTitle(tr("User Group"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setMaxLength(255);
    if (group)
        m_name->setText(QString::fromStdString(group->name()));
    auto *owner = new QLineEdit(this);
    owner->setEnabled(false);
    if (m_ownerGroup)
        owner->setText(QString::fromStdString(m_ownerGroup->qualifiedName()));
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Owner Group:"), owner);
    layout->addLayout(form);
    addButtons(this, layout);
}

void UIGroupEdit::accept()
{
    // Entries of an earlier attempt whose save failed must go first, or the next save would send
    // them a second time.
    m_entries->clear();
    const std::string name = m_name->text().toStdString();
    const CmCSValidate *validate = CmCSValidate::instance(1);
    if (!validate || !validate->isValidName(name)) {
        showCritical(this, QStringLiteral("Error"), QStringLiteral("Name format is not valid"));
        return;
    }
    // Names need to be unique only among the sub groups of the same owner. The group being edited
    // is skipped, so it may keep its name; without an owner group there is nothing to compare.
    for (int i = 0; m_ownerGroup && i < m_ownerGroup->subGroupCount(); ++i) {
        FwGroup *sibling = m_ownerGroup->subGroup(i);
        if (sibling != m_group && sibling->name() == name) {
            showCritical(this, QStringLiteral("Error"), QStringLiteral("UGroup Name already exists"));
            return;
        }
    }
    IServiceCtx *ctx = serviceCtxOf(m_session);
    if (m_group) {
        // An unchanged name records nothing, and the list stays empty.
        if (name != m_group->name()) {
            auto *updated = new FwGroup(ctx, m_group->id(), name, m_group->ownerGroup(), true);
            // The new object starts without the old one's permission scopes; leaving this out
            // would make a rename change them.
            updated->setPermScopes(m_group->clonePermScopes());
            m_entries->add(new FwSyncEntry(m_group->cloneLocal(), updated, 'U', 1));
        }
    } else {
        auto *created = new FwGroup(ctx, FwSchema::newId(), name, m_ownerGroup, true);
        m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
    }
    if (m_save) {
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            saveRoleEntries(m_session, m_entries);
            QApplication::restoreOverrideCursor();
        } catch (...) {
            // The override cursor is a stack in Qt, so each set needs one restore on either path.
            // It is restored before the error box opens. showCurrentException has to be called
            // inside the handler, where the exception is still current.
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
    }
    QDialog::accept();
}

UIUserEdit::UIUserEdit(FwSyncEntries *entries, bool save, FwUser *user, const std::shared_ptr<ISession> &session,
                       QWidget *parent)
    : QDialog(parent), m_entries(entries), m_save(save), m_user(user), m_session(session)
{
    setWindowTitle(tr("User"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setMaxLength(255);
    m_password = new UIPasswordWidget(this);
    // The eye button stays off until the first edit, so that it does not offer to reveal the
    // placeholder set below.
    m_password->eyeButton()->setEnabled(false);
    // textEdited reports only changes made by the user. Filling in the placeholder from code
    // therefore does not count as a new password.
    connect(m_password->lineEdit(), &QLineEdit::textEdited, this, &UIUserEdit::passwdChanged);
    if (user) {
        m_name->setText(QString::fromStdString(user->name()));
        m_password->setPassword("******");
        // The user with id 1 keeps its name; its password can still be changed.
        if (user->id() == 1)
            m_name->setEnabled(false);
    }
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Password:"), m_password);
    layout->addLayout(form);
    addButtons(this, layout);
}

void UIUserEdit::passwdChanged(const QString &)
{
    if (m_passwordEdited)
        return;
    m_passwordEdited = true;
    m_password->eyeButton()->setEnabled(true);
}

void UIUserEdit::accept()
{
    m_entries->clear();
    const std::string name = m_name->text().toStdString();
    if (!isValidUserName(name)) {
        showCritical(this, QStringLiteral("Error"), QStringLiteral("Name format is not valid"));
        return;
    }
    IServiceCtx *ctx = serviceCtxOf(m_session);
    auto *roles = ctx ? dynamic_cast<FwRoleContext *>(ctx->roleContext()) : nullptr;
    // The comparison is by pointer, so m_user must be the role context's own object; otherwise a
    // user keeping its name would be taken for a duplicate. Without a role context the check is
    // skipped.
    if (FwUser *other = roles ? roles->findUserByName(name) : nullptr; other && other != m_user) {
        showCritical(this, QStringLiteral("Error"), QStringLiteral("User Name already exists"));
        return;
    }
    std::string salt = m_user ? m_user->passwordSalt() : std::string();
    std::string digest = m_user ? m_user->password() : std::string();
    // Salt and digest are always replaced as a pair, since the digest covers the password followed
    // by the salt. An untouched password keeps both old values, and the placeholder text is never
    // hashed.
    if (!m_user || m_passwordEdited) {
        salt = generatePasswordSalt();
        digest = sha256_base64(m_password->password() + salt);
    }
    if (m_user) {
        // An edited password alone is enough for an entry, even when the name is the same.
        if (name != m_user->name() || m_passwordEdited) {
            auto *updated = new FwUser(ctx, m_user->id(), name, digest, salt, true);
            updated->setPermScopes(m_user->clonePermScopes());
            m_entries->add(new FwSyncEntry(m_user->cloneLocal(), updated, 'U', 1));
        }
    } else {
        m_entries->add(new FwSyncEntry(nullptr, new FwUser(ctx, FwSchema::newId(), name, digest, salt, true), 'N', 1));
    }
    if (m_save) {
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            saveRoleEntries(m_session, m_entries);
            QApplication::restoreOverrideCursor();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
    }
    QDialog::accept();
}
