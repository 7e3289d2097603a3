// LoginDialog: user name, password and server of one sign-in, the user names
// and server texts each with a history of the last five that signed in.
#pragma once

#include "shell/connectionsettings.h"

#include <QDialog>
#include <QSettings>

class QComboBox;
class QDialogButtonBox;
class LoginPasswordWidget;

/// The sign-in dialog. GUI thread only. Reads the histories from the store
/// of organisation "VELKARIS", application `applicationName` when built;
/// writes them only through saveHistory. The password is never stored.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(const ConnectionSettings &settings, QWidget *parent = nullptr);

    QString userName() const;
    QString password() const;
    QString serverName() const;
    /// The settings the dialog was opened with.
    ConnectionSettings connectionSettings() const { return m_settings; }
    /// Writes the user-name history ("Username1" to "Username5") and the
    /// server history ("Server1" to "Server5"), each list on its own: nothing
    /// when its current text is entry 0; a chosen entry k moves to the front;
    /// a newly typed text goes to the front ahead of entries 0 to 3.
    void saveHistory();

    QComboBox *userCombo() const { return m_userCombo; }
    LoginPasswordWidget *passwordWidget() const { return m_passwordWidget; }
    QComboBox *serverCombo() const { return m_serverCombo; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

private:
    void saveHistoryOf(const QComboBox *combo, const QString &keyPrefix);

    ConnectionSettings m_settings;
    QSettings m_store;
    QComboBox *m_userCombo;
    LoginPasswordWidget *m_passwordWidget;
    QComboBox *m_serverCombo;
    QDialogButtonBox *m_buttonBox;
};
