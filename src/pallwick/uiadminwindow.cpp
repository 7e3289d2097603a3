/*
 * Signs the built-in admin user in to a service and shows the main administration window. Sign-in
 * reads the service name from the configuration file, starts the application, connects a server
 * task and leaves the application, service context and session in the shared UIMain. The window's
 * constructor reads the context and session back from there, so it can run only after they are
 * set. The window puts a schema tree beside tabs of users and groups, and a double-click on a
 * class in the schema tree opens its code editor.
 */
#include "pallwick/uiadminwindow_p.h"

#include "pallwick/iroletrees.h"
#include "pallwick/uicodeedit.h"
#include "pallwick/uimain.h"
#include "pallwick/uipackagetree.h"
#include "pallwick/uiprompt.h"
#include "pallwick/uitreewidgetitem.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"

#include "cmconfigfile.h"
#include "iexception.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>

namespace {

const char *const SOURCE = "src/pallwick/uiadminwindow";

// Asks the first administrator password of a new service database twice;
// the text goes to the server only, never to a log.
class FirstPasswordCallback : public IStartupCallback {
public:
    // Loops until both entries agree: "abc" and "abd" give a warning and then a fresh, empty
    // dialog. Cancelling leaves by exception, because the method has no return value to refuse
    // with.
    void newAdminPassword(std::string &password) override
    {
        for (;;) {
            QDialog dialog;
            dialog.setWindowTitle(QObject::tr("New service database"));
            auto *form = new QFormLayout(&dialog);
            auto *first = new QLineEdit(&dialog);
            auto *second = new QLineEdit(&dialog);
            first->setEchoMode(QLineEdit::Password);
            second->setEchoMode(QLineEdit::Password);
            form->addRow(QObject::tr("Password of admin:"), first);
            form->addRow(QObject::tr("Repeat password:"), second);
            auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
            form->addRow(buttons);
            QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
            if (dialog.exec() != QDialog::Accepted)
                throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FirstPasswordCallback::newAdminPassword",
                                 "The first administrator password was not given");
            if (first->text().isEmpty() || first->text() != second->text()) {
                showWarning(nullptr, QObject::tr("Password"), QObject::tr("The passwords are empty or differ"));
                continue;
            }
            password = first->text().toStdString();
            // Kept for signIn(), which would otherwise prompt for the password that was entered a
            // moment ago.
            given = password;
            return;
        }
    }
    std::string given; // the password just set, so the sign-in need not ask again
};

// The first named section of the configuration file: the service.
std::string firstService(const std::string &configFile)
{
    CmConfigFile config;
    config.loadConfigFile(configFile);
    // Sections without a name are skipped, so names "", "main", "test" yield "main". A file with
    // only unnamed sections ends in the exception below.
    for (const CmConfigFile::Section &s : config.sections()) {
        if (!s.name.empty())
            return s.name;
    }
    throw IException(IEX_INTERNAL, SOURCE, __LINE__, "firstService",
                     "The configuration file names no service: " + configFile);
}

} // namespace

// Returns null with exitCode 0 when the user cancels the password prompt and with 1 after any
// exception. On success exitCode is left untouched, so the caller must not read it then.
std::unique_ptr<UIAdminWindow> UIAdminWindow::signIn(UIMain *ui, const std::string &configFile, int &exitCode)
{
    FirstPasswordCallback callback;
    try {
        const std::string service = firstService(configFile);
        IApplication::startup(configFile, &callback);
        std::shared_ptr<IApplication> application = IApplication::Create(std::string(), 0);
        IServerTask task;
        task.connectApplication(application);
        ui->setApplication(application);
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(application, service);
        ui->setServiceCtx(ctx);
        std::string password = callback.given;
        callback.given.assign(callback.given.size(), '\0');
        // Empty unless startup asked for a first password. Only Cancel stops here; an empty entry
        // goes on to the session like any other.
        if (password.empty()) {
            bool ok = false;
            const QString typed = QInputDialog::getText(nullptr, QObject::tr("Sign in"),
                                                        QObject::tr("Password of admin:"), QLineEdit::Password,
                                                        QString(), &ok);
            if (!ok) {
                exitCode = 0;
                return nullptr;
            }
            password = typed.toStdString();
        }
        std::shared_ptr<ISession> session = ISession::Create(ctx, "admin", password);
        password.assign(password.size(), '\0');
        // Opened before it is handed to ui, so a sign-in that throws here leaves no admin session
        // there.
        task.openSession(session, /*autoCommit=*/true);
        ui->setAdminSession(session);
        return std::make_unique<UIAdminWindow>(ui);
    } catch (...) {
        showCurrentException(nullptr);
        exitCode = 1;
        return nullptr;
    }
}

UIAdminWindow::UIAdminWindow(UIMain *ui)
{
    setWindowTitle(tr("VelkarisTQ Administration"));
    // Null when the context is of another type; the trees are then built with a null root package
    // and null role context.
    auto *ctx = dynamic_cast<FwServiceCtx *>(ui->serviceCtx().get());
    auto *splitter = new QSplitter(this);
    m_schemaTree = new UIPackageTree(ctx ? ctx->fwRootPackage() : nullptr, 6143, /*readOnly=*/false,
                                     /*checkable=*/false, splitter);
    // A splitter adds its child widgets in order of creation, so the tabs land to the right of the
    // schema tree.
    auto *tabs = new QTabWidget(splitter);
    auto *users = new IUserTree(ui->adminSession(), ctx ? ctx->roleContext() : nullptr, IWIDGET_SHOW_MODE_EDIT, tabs);
    auto *groups = new IGroupTree(ui->adminSession(), ctx ? ctx->roleContext() : nullptr, IWIDGET_SHOW_MODE_EDIT,
                                  false, tabs);
    tabs->addTab(users, tr("Users"));
    tabs->addTab(groups, tr("Groups"));
    setCentralWidget(splitter);
    menuBar()->addMenu(tr("Schema"))->addActions(m_schemaTree->userActions());
    menuBar()->addMenu(tr("Users"))->addActions(users->p()->userActions());
    menuBar()->addMenu(tr("Groups"))->addActions(groups->p()->groupActions());
    connect(m_schemaTree, &QTreeWidget::itemDoubleClicked, this, &UIAdminWindow::openCode);
    resize(1000, 700);
}

void UIAdminWindow::openCode(QTreeWidgetItem *item, int column)
{
    // This check is what makes the static_cast below valid.
    if (!item || item->type() != UITreeWidgetItem::Type)
        return;
    auto *u = static_cast<UITreeWidgetItem *>(item);
    auto *clazz = u->fwType() == IST_CLASS ? dynamic_cast<FwClass *>(u->fwSchema()) : nullptr;
    // Anything but a class with a positive id goes to the tree's own double-click handling: a
    // package or a class with id 0 does, a class with id 12 gets an editor.
    if (!clazz || clazz->id() <= 0) {
        m_schemaTree->itemDoubleClick(item, column);
        return;
    }
    // Closed editors delete themselves, which turns their QPointer null. They must be dropped
    // before the loop below, which dereferences each entry.
    std::erase_if(m_codeEditors, [](const QPointer<UICodeEdit> &e) { return e.isNull(); });
    for (const QPointer<UICodeEdit> &e : m_codeEditors) {
        // One editor per class: a second double-click brings the open one to the front.
        if (e->clazz() == clazz) {
            e->raise();
            e->activateWindow();
            return;
        }
    }
    auto *editor = new UICodeEdit(clazz, this);
    // With a parent the editor would be embedded in this window; the flag makes it a separate
    // window that is still destroyed with its parent.
    editor->setWindowFlag(Qt::Window);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->resize(600, 400);
    editor->show();
    m_codeEditors.emplace_back(editor);
}
