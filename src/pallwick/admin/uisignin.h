// UISignIn and UIAdminPasswd: the administration program's sign-in dialog
// and the dialog that asks the first administrator password of a new
// in-process service database.
#pragma once

#include "pallwick/pallwick_export.h"

#include "tessary/runtime/istartupcallback.h"

#include <QDialog>

#include <memory>
#include <string>

class ISession;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSettings;
class QTimer;
class UIPasswordWidget;

/// Signs one user in to one service: connects an application to the
/// in-process server ("service") or to another host ("service@host[:port]",
/// see parseServiceAddress), fetches the service context, opens a session
/// with auto-commit off and keeps the five most recent addresses under the
/// settings keys "service1".."service5". On success the application and
/// service context are in UIMain; a refused try leaves nothing there.
///
/// The dialog is the framework's start-up callback while it lives: its
/// constructor hands it to IApplication::startup, its destructor takes it
/// back. GUI thread only.
class PALLWICK_EXPORT UISignIn : public QDialog, public IStartupCallback {
    Q_OBJECT
public:
    explicit UISignIn(QWidget *parent = nullptr);
    ~UISignIn() override;

    /// Puts `name` into the user-name field and disables the field.
    void setUserName(const QString &name);
    /// The session opened by the last successful accept; empty before.
    std::shared_ptr<ISession> session() const { return m_session; }

    /// Asks the password through a UIAdminPasswd. Cancelled: ends the
    /// process at once with code 1; an IException while it is asked: the
    /// "Error" box, then the same.
    void newAdminPassword(std::string &password) override;

    QLineEdit *userNameEdit() const { return m_userName; }
    UIPasswordWidget *passwordWidget() const { return m_password; }
    QComboBox *serviceCombo() const { return m_service; }
    QLabel *errorLabel() const { return m_error; }
    QTimer *errorTimer() const { return m_timer.get(); }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Signs in with the fields' values; any refusal shows its text in the
    /// red label and keeps the dialog open.
    void accept() override;
    void reject() override;
    void setEmptyError();

private:
    /// Shows `text` in the red label and (re)starts the 20000 ms timer that
    /// clears it.
    void showError(const QString &text);
    /// Overwrites and empties the first administrator password.
    void wipeFirstPassword();

    std::string m_firstPassword; // set by newAdminPassword, wiped once used
    std::shared_ptr<ISession> m_session;
    QLineEdit *m_userName = nullptr;
    UIPasswordWidget *m_password = nullptr;
    QComboBox *m_service = nullptr;
    QLabel *m_error = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QGridLayout *m_grid = nullptr;
    std::unique_ptr<QTimer> m_timer;
    QSettings *m_settings = nullptr;
};

/// Asks a new administrator password twice; accepted only when both entries
/// are equal and not empty, else "Entry is not valid" for 3000 ms and both
/// entries cleared. GUI thread only.
class PALLWICK_EXPORT UIAdminPasswd : public QDialog {
    Q_OBJECT
public:
    explicit UIAdminPasswd(QWidget *parent = nullptr);
    ~UIAdminPasswd() override;

    /// The accepted password (the first entry of the last try).
    std::string password() const { return m_password; }
    /// Overwrites and empties the kept password.
    void wipePassword();

    QLineEdit *firstEdit() const { return m_first; }
    QLineEdit *secondEdit() const { return m_second; }
    QLabel *errorLabel() const { return m_error; }
    QTimer *errorTimer() const { return m_timer.get(); }

public slots:
    void accept() override;
    void reject() override;
    void setEmptyError();

private:
    std::string m_password;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_second = nullptr;
    QLabel *m_error = nullptr;
    std::unique_ptr<QTimer> m_timer;
};
