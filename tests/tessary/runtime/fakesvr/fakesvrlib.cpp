// A server library for the binding tests: its "svrInstance" returns a
// RecordingSvr that notes the library's name (FAKE_LIBRARY_NAME), the
// arguments and how many objects the library has made. The configuration
// path "throw" makes it fail instead.
#include "recordingsvr.h"

extern "C" __attribute__((visibility("default"))) SvrInterface *svrInstance(const char *configFile,
                                                                            IStartupCallback *startupCallback)
{
    static int instances = 0;
    if (std::string(configFile) == "throw")
        throw IException(IEX_FILE, "tests/fakesvr", __LINE__, "svrInstance", "configuration refused");
    auto *svr = new vktest::RecordingSvr;
    svr->libraryName = FAKE_LIBRARY_NAME;
    svr->configFile = configFile;
    svr->startupCallback = startupCallback;
    svr->instanceNumber = ++instances;
    return svr;
}
