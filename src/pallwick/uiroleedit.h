// UIGroupEdit and UIUserEdit: the modal editors the group and user trees
// open to create or change a group or a user. On accept the edit becomes
// sync entries in the caller's list; with the save flag set they are stored
// with saveRoles through the session's service context before the dialog
// closes as accepted.
//
// These editors cover a group's or user's name (and a user's password);
// permission scopes are carried over unchanged.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>

class FwGroup;
class FwSyncEntries;
class FwUser;
class ISession;
class QLineEdit;
class UIPasswordWidget;

/// GUI thread only.
class PALLWICK_EXPORT UIGroupEdit : public QDialog {
    Q_OBJECT
public:
    /// A new group below `ownerGroup` when `group` is null, else `group`.
    UIGroupEdit(FwSyncEntries *entries, bool save, FwGroup *ownerGroup, FwGroup *group,
                const std::shared_ptr<ISession> &session, QWidget *parent = nullptr);
    QLineEdit *nameEdit() const { return m_name; }

public slots:
    /// Checks the name ("Name format is not valid", "UGroup Name already
    /// exists"), records the entry and stores it.
    void accept() override;

private:
    FwSyncEntries *m_entries;
    bool m_save;
    FwGroup *m_ownerGroup;
    FwGroup *m_group;
    std::shared_ptr<ISession> m_session;
    QLineEdit *m_name = nullptr;
};

/// GUI thread only.
class PALLWICK_EXPORT UIUserEdit : public QDialog {
    Q_OBJECT
public:
    /// A new user when `user` is null, else `user`.
    UIUserEdit(FwSyncEntries *entries, bool save, FwUser *user, const std::shared_ptr<ISession> &session,
               QWidget *parent = nullptr);
    QLineEdit *nameEdit() const { return m_name; }
    UIPasswordWidget *passwordWidget() const { return m_password; }

public slots:
    /// Checks the name ("Name format is not valid", "User Name already
    /// exists"), records the entry (a new salt and digest when the password
    /// was edited or the user is new) and stores it.
    void accept() override;
    void passwdChanged(const QString &text);

private:
    FwSyncEntries *m_entries;
    bool m_save;
    FwUser *m_user;
    std::shared_ptr<ISession> m_session;
    QLineEdit *m_name = nullptr;
    UIPasswordWidget *m_password = nullptr;
    bool m_passwordEdited = false;
};

/// Stores `entries` with saveRoles through the service context and
/// application of `session`. Throws what the call throws.
PALLWICK_EXPORT void saveRoleEntries(const std::shared_ptr<ISession> &session, FwSyncEntries *entries);
