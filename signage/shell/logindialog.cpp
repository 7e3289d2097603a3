/*
 * Builds the sign-in form, fills its two editable combo boxes from the stored histories and writes
 * the histories back on request. The constructor reads the numbered keys in order, so entry 0 is
 * the one saved last. The getters return the text now in the fields, typed or chosen. saveHistory
 * compares that text with the loaded entries, which serve as the copy of the stored list.
 */
#include "shell/logindialog.h"

#include "shell/loginpasswordwidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kHistorySize = 5;

} // namespace

LoginDialog::LoginDialog(const ConnectionSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings),
      m_store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
              QString::fromStdString(settings.applicationName)),
      m_userCombo(new QComboBox(this)), m_passwordWidget(new LoginPasswordWidget(this)),
      m_serverCombo(new QComboBox(this)),
      m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    resize(300, 150);
    setWindowTitle(tr("Login"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Username:"), this), 0, 0);
    m_userCombo->setMinimumWidth(200);
    grid->addWidget(m_userCombo, 0, 1);
    grid->addWidget(new QLabel(tr("Password:"), this), 1, 0);
    grid->addWidget(m_passwordWidget, 1, 1);
    grid->addWidget(new QLabel(tr("Server:"), this), 2, 0);
    m_serverCombo->setMaxVisibleItems(5);
    grid->addWidget(m_serverCombo, 2, 1);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    m_buttonBox->setContentsMargins(0, 20, 0, 0);
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &LoginDialog::reject);

    for (QComboBox *combo : {m_userCombo, m_serverCombo}) {
        combo->setEditable(true);
        // With another policy, Enter could insert the typed text into the list, and saveHistoryOf
        // could not tell a new text from a remembered one.
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    setTabOrder(m_userCombo, m_passwordWidget->lineEdit());
    setTabOrder(m_passwordWidget->lineEdit(), m_serverCombo);
    setTabOrder(m_serverCombo, m_buttonBox);

    for (int i = 1; i <= kHistorySize; ++i) {
        const QString server = m_store.value(QStringLiteral("Server%1").arg(i)).toString();
        // Empty slots are skipped, so entries close up: with only Server1 and Server3 set, they
        // become entries 0 and 1.
        if (!server.isEmpty())
            m_serverCombo->addItem(server);
    }
    for (int i = 1; i <= kHistorySize; ++i) {
        const QString user = m_store.value(QStringLiteral("Username%1").arg(i)).toString();
        if (!user.isEmpty()) {
            m_userCombo->addItem(user);
            // A remembered user name moves the initial focus on to the password.
            m_passwordWidget->lineEdit()->setFocus();
        }
    }
    if (m_serverCombo->count() > 0)
        m_serverCombo->setCurrentIndex(0);
    if (m_userCombo->count() > 0)
        m_userCombo->setCurrentIndex(0);
}

QString LoginDialog::userName() const
{
    return m_userCombo->currentText();
}

QString LoginDialog::password() const
{
    return m_passwordWidget->lineEdit()->text();
}

QString LoginDialog::serverName() const
{
    return m_serverCombo->currentText();
}

void LoginDialog::saveHistory()
{
    saveHistoryOf(m_userCombo, QStringLiteral("Username"));
    saveHistoryOf(m_serverCombo, QStringLiteral("Server"));
    m_store.sync();
}

// Works out the new order of one list and stores it. With entries A B C D E, choosing C stores C A
// B D E; typing X stores X A B C D and drops E.
void LoginDialog::saveHistoryOf(const QComboBox *combo, const QString &keyPrefix)
{
    const QString current = combo->currentText();
    const int count = combo->count();
    if (count > 0 && current == combo->itemText(0))
        return;

    QStringList order;
    const int k = combo->currentIndex();
    // Typing can leave currentIndex on the entry chosen before, so the index counts only if its
    // text still matches.
    if (count == 0 || k < 0 || current != combo->itemText(k)) {
        // A newly typed text goes ahead of the remembered ones.
        order << current;
        for (int i = 0; i < count && order.size() < kHistorySize; ++i)
            order << combo->itemText(i);
    } else {
        // A remembered entry other than the first moves to the front.
        order << combo->itemText(k);
        for (int i = 0; i < count && order.size() < kHistorySize; ++i)
            if (i != k)
                order << combo->itemText(i);
    }
    // All five keys are written, unused ones as empty strings, so no older value stays behind a
    // shorter list.
    for (int i = 0; i < kHistorySize; ++i)
        m_store.setValue(keyPrefix + QString::number(i + 1), i < order.size() ? order.at(i) : QString());
}
