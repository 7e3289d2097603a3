// vkbserver: runs the server library as a stand-alone server.
//
//   vkbserver [CONFIGFILE]
//
// Opens the services of CONFIGFILE (default: vkb_server.ini in the server
// library's directory), starts the accept thread that serves remote clients
// and serves until SIGINT or SIGTERM arrives; then stops the accept thread
// and closes the services. Once it serves, it prints one line
// "vkbserver: serving on port <port>" on standard output.
//
// A service whose database is still empty is set up on the first start; its
// administrator "admin" gets the password read as one line from standard
// input (without echo on a terminal, where the prompt names the service),
// one line per new service in ascending order of the service names. Exit status: 0 after a stop signal,
// 1 when the server cannot start or listen (the reason on standard error),
// 2 on wrong usage.
#include "hiddeninput.h"
#include "startfailure.h"

#include "dornhall/server/svrmain.h"

#include "tessary/runtime/istartupcallback.h"

#include "iexception.h"

#include <signal.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

/// Asks standard input for the first administrator password of a new
/// service database. An empty answer refuses the start: an administrator
/// without password could never sign in.
class AdminPasswordPrompt : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override
    {
        const SvrMain *server = SvrMain::existingInstance();
        const std::string service = server ? server->openingService() : std::string();
        password = readHiddenLine("Password of the administrator \"admin\" of the new service \"" + service + "\": ");
        if (password.empty())
            throw IException(IEX_INTERNAL, "apps/vkbserver", __LINE__, "AdminPasswordPrompt::newAdminPassword",
                             "no administrator password given for a new service database");
    }
};

int fail(const IException &e)
{
    std::cerr << "vkbserver: " << startFailureText(e, "vkbserver") << '\n';
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::cerr << "usage: vkbserver [CONFIGFILE]\n";
        return 2;
    }
    // The stop signals are blocked before the server starts its threads, so
    // that every thread inherits the mask and only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AdminPasswordPrompt prompt;
    std::unique_ptr<SvrMain> server;
    try {
        server.reset(SvrMain::instance(argc == 2 ? argv[1] : std::string(), &prompt));
    } catch (const IException &e) {
        return fail(e);
    }
    try {
        server->startServer();
    } catch (const IException &e) {
        return fail(e);
    }
    // startServer returns once the workers serve; the port is the one bound
    // (the system's choice for port 0).
    std::cout << "vkbserver: serving on port " << server->listeningPort() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    try {
        server->stopServer();
    } catch (const IException &e) {
        return fail(e);
    }
    return 0;
}
