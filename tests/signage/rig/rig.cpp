/*
 * Gives a test process its own copy of the seeded service and opens and closes sessions on it.
 * configFile and dataRoot both go through copy(), so whichever is called first makes the copy and
 * the other names the same directory. signIn passes that configuration to signInTo, which starts
 * the server, connects and opens the session. signOut ends these in reverse order and also clears
 * up after a sign-in that failed halfway.
 */
#include "rig/rig.h"

#include "signageseed.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"

#include "iexception.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#ifndef VK_RIG_TEMPLATE_DIR
#error "VK_RIG_TEMPLATE_DIR names the seeded template"
#endif

namespace fs = std::filesystem;

namespace rig {

namespace {

/// This process's copy of the template, removed at exit.
struct Copy {
    std::string root;   // the copy's directory, ending in '/'
    std::string config; // its configuration file

    Copy()
    {
        const fs::path from = VK_RIG_TEMPLATE_DIR;
        if (!fs::exists(from / "vkb.ini")) {
            std::fprintf(stderr, "the seeded template %s is missing: build the target vkb_rigseed_template\n",
                         from.c_str());
            std::abort();
        }
        std::string pattern = (fs::temp_directory_path() / "vkrig.XXXXXX").string();
        // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the name of the
        // directory it made.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern + "/";
        fs::copy(from, root, fs::copy_options::recursive);
        config = root + "vkb.ini";
    }
    ~Copy()
    {
        // With an error_code, a failed removal is dropped instead of thrown out of the destructor,
        // which would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Copy &copy()
{
    static Copy theCopy;
    return theCopy;
}

} // namespace

const std::string &configFile()
{
    return copy().config;
}

const std::string &dataRoot()
{
    static const std::string root = copy().root + "data/";
    return root;
}

Connection signInTo(const std::string &config, const std::string &user, const std::string &password,
                    IStartupCallback *callback)
{
    IApplication::startup(config, callback);
    Connection c;
    IServerTask task;
    c.application = IApplication::Create(std::string(), 0);
    task.connectApplication(c.application);
    try {
        c.serviceCtx = task.getServiceCtx(c.application, signageseed::kServiceName);
        c.session = ISession::Create(c.serviceCtx, user, password);
        task.openSession(c.session, /*autoCommit=*/false);
    } catch (...) {
        // The service context or session may still be null here; signOut skips a session that is
        // null or not open.
        signOut(c);
        throw;
    }
    return c;
}

Connection signIn(const std::string &user, const std::string &password)
{
    return signInTo(configFile(), user, password);
}

void signOut(Connection &connection)
{
    IServerTask task;
    try {
        if (connection.session && connection.session->isOpen())
            task.closeSession(connection.session);
    } catch (const IException &) {
        // Disconnecting below ends what is left.
    }
    try {
        if (connection.application)
            task.disconnectApplication(connection.application);
    } catch (const IException &) {
    }
    // Emptying the connection makes a second signOut harmless, as when a test signs out and its
    // TearDown does so again.
    connection = Connection();
}

} // namespace rig
