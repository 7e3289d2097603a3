// UIRoleEdit, UIGroupEdit and UIUserEdit: the modal editors the group and
// user trees open to create or change a group or a user with its permission
// scopes. On accept the edit becomes sync entries in the caller's list; with
// the save flag set they are stored with saveRoles (UIServerCalls) through
// the session's service context before the dialog closes as accepted.
//
// The user editor computes a new password's digest as the server's sign-in
// checks it (Base64 of the SHA-256 of the password followed by a fresh
// salt); an untouched password leaves digest and salt empty in the entry,
// which makes the server keep the stored ones. Digests and salts are never
// shown or logged.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>
#include <vector>

class FwGroup;
class FwRole;
class FwScopeV;
class FwSyncEntries;
class FwUser;
class IScopeTable;
class IServiceCtx;
class ISession;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;
class QVBoxLayout;
class UIPasswordWidget;

/// The common part of the role editors: name, the dialog's own copy of the
/// permission scopes in a scope table with its actions, OK and Cancel.
/// Return and Enter never trigger OK. GUI thread only.
class PALLWICK_EXPORT UIRoleEdit : public QDialog {
    Q_OBJECT
public:
    /// `entries` (not owned) receives the entries on accept; `role` (not
    /// owned; null for a new role) gives the name and the scopes to copy.
    UIRoleEdit(FwSyncEntries *entries, bool save, FwRole *role, const std::shared_ptr<ISession> &session,
               QWidget *parent = nullptr);
    ~UIRoleEdit() override;

    QLineEdit *nameEdit() const { return m_name; }
    IScopeTable *scopeTable() const { return m_scopeTable; }
    /// The dialog's copy of the permission scopes, shown by the table.
    const std::shared_ptr<FwScopeV> &scopes() const { return m_scopes; }

public slots:
    /// The base never closes by itself.
    void accept() override {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    IServiceCtx *serviceCtx() const;
    /// Stores the entries when the save flag is set (wait cursor while the
    /// server works) and closes as accepted; a refused save shows "Error"
    /// with the exception's text and leaves the dialog open.
    void sendAndClose();

    FwSyncEntries *m_entries;
    bool m_save;
    std::shared_ptr<ISession> m_session;
    std::shared_ptr<FwScopeV> m_scopes;
    QLineEdit *m_name = nullptr;
    QFormLayout *m_form = nullptr;      // rows of "Role Information:"
    QVBoxLayout *m_leftLayout = nullptr; // holds the "Role Information:" box
    QToolBar *m_toolBar = nullptr;
    IScopeTable *m_scopeTable = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

/// The group editor. GUI thread only.
class PALLWICK_EXPORT UIGroupEdit : public UIRoleEdit {
    Q_OBJECT
public:
    /// A new group below `ownerGroup` (its scopes forwarded into the new
    /// group) when `group` is null, else `group` below its own owner.
    UIGroupEdit(FwSyncEntries *entries, bool save, FwGroup *ownerGroup, FwGroup *group,
                const std::shared_ptr<ISession> &session, QWidget *parent = nullptr);

    QListWidget *otherOwnerList() const { return m_otherList; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    const std::vector<FwGroup *> &otherOwnerGroups() const { return m_otherOwners; }

    /// Checks `chosen` as a new other owner group ("Selected group is already
    /// owner of this group!", "Cyclic dependency between current group and
    /// new other group!", "Selected group already exists as other owner
    /// group!", each a warning titled "Error"); when it passes, lists it and
    /// adds a forwarded copy of each of its permission scopes. True when
    /// added.
    bool addChosenOwnerGroup(FwGroup *chosen);

public slots:
    /// Checks the name ("Name format is not valid", "UGroup Name already
    /// exists"), records the group, its forwarded scopes and its other owner
    /// links, and stores them.
    void accept() override;
    /// Lets the administrator choose a group and adds it (addChosenOwnerGroup).
    void addOtherOwnerGroup();
    /// Removes the current other owner group and the scopes forwarded from it.
    void removeOtherOwnerGroup();

private:
    FwGroup *m_ownerGroup;
    FwGroup *m_group;
    QListWidget *m_otherList = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    std::vector<FwGroup *> m_otherOwners; // one per list row, same order
};

/// The user editor. GUI thread only.
class PALLWICK_EXPORT UIUserEdit : public UIRoleEdit {
    Q_OBJECT
public:
    /// A new user when `user` is null, else `user`.
    UIUserEdit(FwSyncEntries *entries, bool save, FwUser *user, const std::shared_ptr<ISession> &session,
               QWidget *parent = nullptr);
    UIPasswordWidget *passwordWidget() const { return m_password; }

public slots:
    /// Checks the name ("Name format is not valid" for an empty name or one
    /// outside letters, digits, "$", "-", "." and "_"; "User Name already
    /// exists") and, for a new user or an edited password, that the password
    /// is not empty ("Password must not be empty"); records the entry and
    /// stores it. An opened user left unchanged gives an empty list.
    void accept() override;
    void passwdChanged(const QString &text);

private:
    FwUser *m_user;
    UIPasswordWidget *m_password = nullptr;
    bool m_passwordEdited = false;
};

/// Stores `entries` with saveRoles through the service context and
/// application of `session`. Throws what the call throws.
PALLWICK_EXPORT void saveRoleEntries(const std::shared_ptr<ISession> &session, FwSyncEntries *entries);
