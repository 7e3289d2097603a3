// UIUserCb: the user chooser of the administration program's user mode. It
// lists the users of the signed-in service and opens a session for the one
// chosen, in which user mode then reads and saves data with that user's
// permissions.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>

class ISession;
class QComboBox;
class QDialogButtonBox;
class QLabel;

/// Modal dialog: "choose user:" with a combo box of the role context's user
/// names behind an empty first entry; OK is enabled exactly while a user is
/// chosen. GUI thread only. Uses UIMain's service context.
class PALLWICK_EXPORT UIUserCb : public QDialog {
    Q_OBJECT
public:
    explicit UIUserCb(QWidget *parent = nullptr);
    ~UIUserCb() override;

    /// The session opened by accept; empty before (and after a failed try,
    /// whose session is dropped).
    std::shared_ptr<ISession> session() const { return m_session; }
    QComboBox *userCombo() const { return m_users; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Opens a session for the chosen user on a request bound to the service
    /// context: session id -1, the user's name, the password-hashed flag on
    /// and no digest (the server admits it because this application holds
    /// an open administrator session in the same service), auto-commit off.
    /// Closes the dialog as accepted on success; a refusal shows the
    /// exception's text in the "Error" box and the dialog stays open.
    void accept() override;
    void reject() override;
    /// Enables OK exactly when `index` is not 0 (the empty entry).
    void userCbChanged(int index);

private:
    QLabel *m_label = nullptr;
    QComboBox *m_users = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    std::shared_ptr<ISession> m_session;
};
