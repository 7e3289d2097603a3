#include "pallwick/uimain.h"
#include "pallwick/admin/uispreadsheetopener.h"

#include "pallwick/admin/uimainwindow.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/kit/uistyle.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/isession.h"

#include "cmfile.h"
#include "iexception.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

UIMain *g_main = nullptr;

// Runs one shutdown step; any exception is ignored so the next step runs
// (releaseAll runs from the destructor, and a remote stub or a task library
// may throw more than IException).
template <typename Step>
void ignoringFailure(Step step)
{
    try {
        step();
    } catch (...) {
        // Shutting down: nothing is left to report to.
    }
}

} // namespace

UIInterface::~UIInterface() = default;

UIMain::UIMain() = default;

UIMain::~UIMain()
{
    if (g_main == this)
        g_main = nullptr;
    releaseAll();
}

void UIMain::releaseAll()
{
    IServerTask task;
    task.p()->setServiceCtx(m_serviceCtx.get());
    if (m_adminSession)
        ignoringFailure([&] { task.closeSession(m_adminSession); });
    if (m_userSession)
        ignoringFailure([&] { task.closeSession(m_userSession); });
    m_adminSession.reset();
    m_userSession.reset();
    task.p()->setServiceCtx(nullptr);
    m_serviceCtx.reset();
    if (m_application)
        ignoringFailure([&] { task.disconnectApplication(m_application); });
    m_application.reset();
    ignoringFailure([] { IApplication::cleanup(); });
}

void UIMain::endProcess(int code)
{
    releaseAll();
    uiEndProcessNow(code);
}

void uiEndProcessNow(int code)
{
    // Static destructors and Qt's global objects are not run: the process
    // may be inside a modal loop or inside the server's construction.
    std::fflush(nullptr);
    std::_Exit(code);
}

UIMain *UIMain::instance()
{
    if (!g_main) {
        g_main = new UIMain;
        QApplication::setStyle(new UIStyle);
    }
    return g_main;
}

extern "C" UIInterface *ui_UIInterface()
{
    return UIMain::instance();
}

int UIMain::run(int &argc, char **argv)
{
    // A process that already has its Qt application (a test) keeps it.
    std::optional<QApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    // The Qt application took the options it understands out of argv.
    if (argc > 1 && argv[1]) {
        const std::string path = argv[1];
        if (!fileExists(path)) {
            showCritical(nullptr, QStringLiteral("Config file"),
                         QStringLiteral("File doesn't exist: ") + QString::fromLocal8Bit(argv[1]));
            endProcess(1);
        }
        m_configFile = path;
    }
    // Exported workbooks open in the desktop's spreadsheet program.
    installSpreadsheetOpener();
    auto window = std::make_unique<UIMainWindow>();
    window->show();
    const int result = QApplication::exec();
    window.reset();
    return result;
}

void saveSchemaEntries(FwSyncEntries *entries)
{
    UIMain *ui = UIMain::instance();
    IServerTask task;
    task.p()->setServiceCtx(ui->serviceCtx().get());
    task.p()->setApplication(ui->application().get());
    if (auto *ctx = dynamic_cast<FwServiceCtx *>(ui->serviceCtx().get())) {
        task.p()->setRootPackage(ctx->rootPackage());
        task.p()->setRoleContext(ctx->roleContext());
        // The request goes out as the application the service context
        // belongs to, as every other kit call does (UIServerCalls::bindTask):
        // an in-process context keeps the server's own application.
        if (ctx->application())
            task.p()->setApplication(ctx->application());
    }
    UIServerCalls::instance().saveSchema(&task, ui->adminSession(), entries);
}
