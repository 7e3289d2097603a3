// FwMain's start-up and the binding of the server libraries.
#include "tessary/runtime/fwmain.h"

#include "tessary/runtime/svrinterface.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "iexception.h"
#include "ilogger.h"

namespace {

const char *const SOURCE = "src/tessary/fwmain";

// An address inside the core library, whose directory holds the server
// libraries and the default configuration file.
void coreLibraryAnchor() {}

} // namespace

void FwMain::startup(const std::string &configFile, IStartupCallback *startupCallback)
{
    m_configFile = configFile;
    m_startupCallback = startupCallback;
}

FwMain::SvrInstanceFn FwMain::lookUpSvrInstance(void *&module, const char *library, const char *function)
{
    if (!module) {
        const std::string dir = m_serverLibraryDir.empty() ? modulePath(&coreLibraryAnchor) : m_serverLibraryDir;
        std::string error;
        module = CM_LOADLIBRARY(dir, library, &error);
        if (!module)
            sysLog(ILOG_ERROR, error);
    }
    auto fn = reinterpret_cast<SvrInstanceFn>(CM_GETPROCADDRESS(module, "svrInstance"));
    if (!fn)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function, "GetProcAddress(svrInstance)");
    return fn;
}

SvrInterface *FwMain::svrInterfaceInProc()
{
    if (m_inProcServer)
        return m_inProcServer;
    if (!m_serverInstanceFn)
        m_serverInstanceFn = lookUpSvrInstance(m_serverModule, "dornhall", "FwMain::svrInterfaceInProc");
    // The server library starts the process's main log itself.
    m_inProcServer = m_serverInstanceFn(m_configFile.c_str(), m_startupCallback);
    return m_inProcServer;
}

SvrInterface *FwMain::svrInterfaceOutProc()
{
    if (m_outProcServer)
        return m_outProcServer;
    if (!m_stubInstanceFn)
        m_stubInstanceFn = lookUpSvrInstance(m_stubModule, "quillet", "FwMain::svrInterfaceOutProc");
    // A client of a remote server writes no main log.
    initMainLogger("OFF", std::string());
    // Its service contexts take their data directories from the
    // configuration; without a file they use the defaults.
    const std::string config = m_configFile.empty() ? configPath(&coreLibraryAnchor) + "vkb_server.ini" : m_configFile;
    if (fileExists(config))
        CmConfigFile::instance().loadConfigFile(config);
    m_outProcServer = m_stubInstanceFn(m_configFile.c_str(), m_startupCallback);
    return m_outProcServer;
}

void FwMain::cleanup()
{
    delete m_inProcServer;
    m_inProcServer = nullptr;
    delete m_outProcServer;
    m_outProcServer = nullptr;
}
