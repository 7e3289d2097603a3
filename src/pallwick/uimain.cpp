/*
 * Creates the program object on demand, runs the Qt application around the administration window
 * and takes the connection down at the end. The handles are empty until the sign-in has set them.
 * After that, saveSchemaEntries binds a fresh request to them for every schema save.
 */
#include "pallwick/uimain.h"

#include "pallwick/uiadminwindow_p.h"
#include "pallwick/uiservercalls.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/isession.h"

#include "cmfile.h"
#include "iexception.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

namespace {

UIMain *g_main = nullptr;

} // namespace

UIInterface::~UIInterface() = default;

UIMain::UIMain() = default;

UIMain::~UIMain()
{
    // An IException must not leave the destructor, so the server calls run under a handler.
    // Closing the session and disconnecting are requests of their own and are skipped for handles
    // that were not set.
    try {
        IServerTask task;
        task.p()->setServiceCtx(m_serviceCtx.get());
        if (g_main == this)
            g_main = nullptr;
        if (m_adminSession)
            task.closeSession(m_adminSession);
        m_serviceCtx.reset();
        if (m_application) {
            task.disconnectApplication(m_application);
            m_application.reset();
            IApplication::cleanup();
        }
    } catch (const IException &) {
        // Shutting down: the handles are released below all the same.
    }
    m_adminSession.reset();
    m_serviceCtx.reset();
    m_application.reset();
}

UIMain *UIMain::instance()
{
    // There is no lock here, so the first call belongs on the GUI thread. The style is set once,
    // together with the object; if Qt cannot create it, the default style stays.
    if (!g_main) {
        g_main = new UIMain;
        if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(style);
    }
    return g_main;
}

extern "C" UIInterface *ui_UIInterface()
{
    return UIMain::instance();
}

int UIMain::run(int &argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) {
        const std::string path = args.at(1).toStdString();
        if (!fileExists(path)) {
            QMessageBox::critical(nullptr, QStringLiteral("Config file"),
                                  QStringLiteral("File doesn't exist: ") + args.at(1));
            return 1;
        }
        m_configFile = path;
    }
    int exitCode = 0;
    std::unique_ptr<UIAdminWindow> window = UIAdminWindow::signIn(this, m_configFile, exitCode);
    if (!window)
        return exitCode;
    window->show();
    const int result = QApplication::exec();
    // The window goes while the QApplication still exists, because widgets must not outlive it.
    window.reset();
    return result;
}

void saveSchemaEntries(FwSyncEntries *entries)
{
    UIMain *ui = UIMain::instance();
    IServerTask task;
    task.p()->setServiceCtx(ui->serviceCtx().get());
    task.p()->setApplication(ui->application().get());
    // Only an FwServiceCtx can supply the root package and the role context; with another kind of
    // context the task keeps just the two bindings above.
    if (auto *ctx = dynamic_cast<FwServiceCtx *>(ui->serviceCtx().get())) {
        task.p()->setRootPackage(ctx->rootPackage());
        task.p()->setRoleContext(ctx->roleContext());
        // A context handed over without its application (a host that shares
        // the server's own context) carries the application itself.
        if (!ui->application())
            task.p()->setApplication(ctx->application());
    }
    UIServerCalls::instance().saveSchema(&task, ui->adminSession(), entries);
}
