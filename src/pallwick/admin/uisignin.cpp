/*
 * Signs a user in to a service and, when the framework asks for one, takes a first administrator
 * password. UISignIn::accept parses the address, connects the application, fetches the service
 * context and opens the session, in that order; a failure at one of these steps undoes the earlier
 * ones and shows the reason in the dialog. The two password paths meet in m_firstPassword:
 * newAdminPassword fills it from a UIAdminPasswd, and accept prefers it to the password field.
 */
#include "pallwick/admin/uisignin.h"

#include "pallwick/kit/uicomboboxhistory.h"
#include "pallwick/uimain.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiresources.h"
#include "pallwick/admin/uiserviceaddress.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"

#include "cmfile.h"
#include "iexception.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

namespace {

constexpr int SIGN_IN_ERROR_MS = 20000;
constexpr int PASSWORD_ERROR_MS = 3000;
const char *const ERROR_STYLE = "QLabel { color : red }";

// The messages of an exception and its causes, one per line, without the
// places: what a person reads in the sign-in's error label.


void wipe(std::string &secret)
{
    // Zeros go over the present length first, because clear() alone resets the length and leaves
    // the characters in the buffer.
    secret.assign(secret.size(), '\0');
    secret.clear();
}

// Runs one step of undoing a refused try; its failure is not the person's
// concern, the refusal that caused the undo is shown instead.
template <typename Step>
void undoStep(Step step)
{
    // Swallowing the exception here lets the next undo step run after one that threw, and keeps
    // the refusal as the exception that accept rethrows afterwards.
    try {
        step();
    } catch (const IException &) {
    } catch (const std::exception &) {
    }
}

} // namespace

UISignIn::UISignIn(QWidget *parent)
    : QDialog(parent)
{
    registerWidgetKitResources();
    setWindowIcon(QIcon(QStringLiteral(":/images/user.png")));
    IApplication::startup(UIMain::instance()->configFile(), this);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_timer = std::make_unique<QTimer>();
    // One shot clears a text once; a further start() while it runs begins the full time again, so
    // a new message is not cut short by the timeout of an older one.
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &QTimer::timeout, this, &UISignIn::setEmptyError);
    m_grid = new QGridLayout(this);
    m_error = new QLabel(QString(), this);
    m_error->setStyleSheet(QLatin1String(ERROR_STYLE));
    // A refusal with its advice takes several lines within the dialog's width.
    m_error->setWordWrap(true);
    setWindowTitle(tr("Login"));

    m_userName = new QLineEdit(this);
    m_password = new UIPasswordWidget(this);
    m_service = new QComboBox(this);
    m_grid->addWidget(new QLabel(tr("user name:"), this), 0, 0);
    m_grid->addWidget(m_userName, 0, 1);
    m_grid->addWidget(new QLabel(tr("password:"), this), 1, 0);
    m_grid->addWidget(m_password, 1, 1);
    m_grid->addWidget(new QLabel(QStringLiteral("Service:"), this), 2, 0);
    m_grid->addWidget(m_service, 2, 1);
    m_grid->addWidget(m_error, 3, 0, 1, 2);
    m_grid->addWidget(m_buttons, 4, 0, 1, 2);

    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UISignIn::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UISignIn::reject);

    m_service->setEditable(true);
    m_service->setMinimumWidth(200);
    // Pressing Enter in the field adds nothing to the list; an address enters the history only in
    // accept, after its session has opened.
    m_service->setInsertPolicy(QComboBox::NoInsert);
    m_service->setMaxVisibleItems(5);

    m_settings = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                               QStringLiteral("VELKARIS Basic"), this);
    // A key without a value reads as an empty string and adds no entry. The first entry added to
    // an empty combo box becomes its current text, so the dialog opens with the first stored
    // address filled in.
    for (int n = 1; n <= 5; ++n) {
        const QString entry = m_settings->value(QStringLiteral("service%1").arg(n)).toString();
        if (!entry.isEmpty())
            m_service->addItem(entry);
    }
    setMinimumWidth(350);
}

UISignIn::~UISignIn()
{
    // Needed for a dialog that closes after newAdminPassword ran but before a sign-in succeeded,
    // when the password is still held.
    wipeFirstPassword();
    // The framework must not keep a callback that points at this dialog.
    IApplication::startup(UIMain::instance()->configFile(), nullptr);
}

void UISignIn::setUserName(const QString &name)
{
    m_userName->setText(name);
    // A disabled field keeps its text, so accept reads the preset name from it like a typed one.
    m_userName->setEnabled(false);
}

void UISignIn::wipeFirstPassword()
{
    wipe(m_firstPassword);
}

void UISignIn::showError(const QString &text)
{
    m_error->setText(text);
    // A text that wraps onto more lines than there is room for: the dialog
    // grows to show them all (its own least width keeps the layout from
    // setting its least size).
    if (QLayout *grid = layout(); grid && grid->hasHeightForWidth()) {
        // The height the layout needs at the present width. The dialog grows to it but does not
        // shrink, so a size the person chose is kept when it is large enough.
        const int needed = grid->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
    m_timer->start(SIGN_IN_ERROR_MS);
}

void UISignIn::setEmptyError()
{
    m_error->setText(QString());
}

void UISignIn::reject()
{
    m_timer->stop();
    QDialog::reject();
}

void UISignIn::accept()
{
    const std::string user = m_userName->text().toStdString();
    const std::string text = m_service->currentText().toStdString();
    // Nothing is trimmed, so a text of blanks passes here. The password is not looked at: an empty
    // one goes on to ISession::Create.
    if (user.empty() || text.empty()) {
        showError(QStringLiteral("Input not valid. Please retry!"));
        return;
    }
    const UIServiceAddress address = parseServiceAddress(text);
    if (!address.isValid()) {
        showError(QString::fromStdString(address.error));
        return;
    }

    UIMain *ui = UIMain::instance();
    // These stand outside the try so that the handler can tell how far the attempt came: an empty
    // pointer means that its Create did not return, and there is nothing to undo for it.
    std::shared_ptr<IApplication> application;
    std::shared_ptr<ISession> session;
    IServerTask task;
    try {
        // "service" arrives here with an empty host and port 0, "service@host" with
        // UI_DEFAULT_SERVER_PORT.
        application = IApplication::Create(address.host, address.port);
        task.connectApplication(application);
        task.p()->setApplication(application.get());
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(application, address.service);
        ui->setApplication(application);
        ui->setServiceCtx(ctx);
        // Chosen only after the service context was fetched, so that a password newAdminPassword
        // took during the calls above is seen. While m_firstPassword is filled, the text in the
        // password field is ignored.
        std::string password = m_firstPassword.empty() ? m_password->password() : m_firstPassword;
        session = ISession::Create(ctx, user, password);
        wipe(password);
        task.p()->setServiceCtx(ctx.get());
        task.openSession(session, /*autoCommit=*/false);
        // Set only once openSession has returned, so session() hands out no session that failed to
        // open. Should the history step below throw, the handler closes the session and empties
        // this pointer again.
        m_session = session;
        // Not wiped earlier, because a refused try must leave the first password in place for the
        // next one.
        wipeFirstPassword();
        saveComboBoxHistory(m_settings, QStringLiteral("service"), m_service);
    } catch (...) {
        // A refused try leaves no session open on the server and nothing in
        // the program object.
        if (session && session->isOpen())
            undoStep([&] { task.closeSession(session); });
        // The undo runs against the order of the set-up: the session is closed while its
        // connection still stands, then the connection goes, then the pointers in UIMain, the
        // context before its application.
        if (application)
            undoStep([&] { task.disconnectApplication(application); });
        ui->setServiceCtx(nullptr);
        ui->setApplication(nullptr);
        m_session.reset();
        try {
            // Rethrown to sort the exception by type, after an undo that is the same for all
            // types.
            throw;
        } catch (const IException &e) {
            // A non-empty result names the data directory that another program holds; the advice
            // then replaces the exception's own messages.
            const std::string held = CmDirLock::heldDirectory(e);
            if (held.empty())
                showError(QString::fromStdString(e.whatAll()));
            else
                showError(tr("The service's data directory %1 is in use by another program started with the same "
                             "configuration file (VelkarisTQ, vkbserver, vkbadmin or vkbseed). Close that program "
                             "first. Where it is a vkbserver, or a VelkarisTQ signed in with the server LOCAL, you "
                             "can instead sign in to it by its address (service@host:port).")
                              .arg(QString::fromStdString(held)));
        } catch (const std::exception &e) {
            // Texts of standard exceptions are read in the locale's encoding, those of IException
            // above as UTF-8.
            showError(QString::fromLocal8Bit(e.what()));
        }
        return;
    }
    m_timer->stop();
    QDialog::accept();
}

void UISignIn::newAdminPassword(std::string &password)
{
    try {
        UIAdminPasswd dialog;
        if (dialog.exec() != QDialog::Accepted)
            uiEndProcessNow(1);
        // The password leaves the dialog twice: once for the framework through the parameter, once
        // for the session that accept opens later. The dialog's own copy is then wiped.
        password = dialog.password();
        m_firstPassword = dialog.password();
        dialog.wipePassword();
    } catch (const IException &e) {
        showCritical(nullptr, QStringLiteral("Error"), QString::fromStdString(e.formatAll()));
        uiEndProcessNow(1);
    }
}

UIAdminPasswd::UIAdminPasswd(QWidget *parent)
    : QDialog(parent)
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &QTimer::timeout, this, &UIAdminPasswd::setEmptyError);
    auto *grid = new QGridLayout(this);
    m_first = new QLineEdit(this);
    m_second = new QLineEdit(this);
    m_first->setEchoMode(QLineEdit::Password);
    m_second->setEchoMode(QLineEdit::Password);
    m_error = new QLabel(QString(), this);
    m_error->setStyleSheet(QLatin1String(ERROR_STYLE));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(new QLabel(tr("Enter new admin password:"), this), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(tr("Retry admin password:"), this), 1, 0);
    grid->addWidget(m_second, 1, 1);
    grid->addWidget(m_error, 2, 0, 1, 2);
    grid->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &UIAdminPasswd::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIAdminPasswd::reject);
    resize(350, 100);
}

UIAdminPasswd::~UIAdminPasswd()
{
    // Covers a dialog that is destroyed without its user having called wipePassword.
    wipePassword();
}

void UIAdminPasswd::wipePassword()
{
    wipe(m_password);
}

void UIAdminPasswd::accept()
{
    // Overwrites the entry of the previous try, since assigning a new text does not blank the old
    // characters.
    wipe(m_password);
    m_password = m_first->text().toStdString();
    // A refused try leaves its first entry in m_password until the next try or wipe, so password()
    // counts only after exec() returned Accepted, as newAdminPassword checks.
    if (!m_password.empty() && m_first->text() == m_second->text()) {
        m_timer->stop();
        QDialog::accept();
        return;
    }
    m_error->setText(QStringLiteral("Entry is not valid"));
    m_timer->start(PASSWORD_ERROR_MS);
    // The echo is masked, so the person cannot see which entry was mistyped; both are asked again
    // from the first.
    m_first->clear();
    m_second->clear();
    m_first->setFocus();
}

void UIAdminPasswd::reject()
{
    m_timer->stop();
    QDialog::reject();
}

void UIAdminPasswd::setEmptyError()
{
    m_error->setText(QString());
}
