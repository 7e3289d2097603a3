// The signage client's test rig: a seeded service and signed-in users.
//
// The build seeds one template service (vkb_rigseed, run once per build): the
// signage schema, the root folder and four users, all with the password
// kPassword:
//   admin    the administrator, in the group adminGroup
//   editor   in the group "editors", whose permission scopes grant every
//            node permission and every field permission on every signage
//            class and association, except writes on Apk, WebAddOn and its
//            base AddOn (read only there, no node permissions)
//   viewer   in the group "viewers": every field read only, no node
//            permissions
//   nogroup  in no group at all
// Each test program works on its own copy of the template (made on first use,
// removed at exit) through the in-process server, which a process binds once.
#pragma once

#include <memory>
#include <string>

class IApplication;
class IServiceCtx;
class ISession;
class IStartupCallback;

namespace rig {

/// The password of every rig user.
inline constexpr const char *kPassword = "Rig-Secret-1";

/// The configuration file of this process's copy of the seeded service
/// "VelkarisTQ" (SQLite, TLS off, data in a temporary directory removed at
/// exit). The first call copies the template; later calls return the same
/// path. Aborts the test program with a message when the template is missing.
const std::string &configFile();

/// The directory of this process's copy (its DATAROOT), ending in '/'.
const std::string &dataRoot();

/// A signed-in connection to the in-process server of configFile().
struct Connection {
    std::shared_ptr<IApplication> application;
    std::shared_ptr<IServiceCtx> serviceCtx;
    std::shared_ptr<ISession> session;
};

/// Binds the in-process server on configFile() (IApplication::startup with
/// no start-up callback), connects an application and opens a session of
/// `user` (auto-commit off), as the client's sign-in does. Throws the
/// server's IException (wrong password and the like).
Connection signIn(const std::string &user, const std::string &password = kPassword);

/// As signIn, on the in-process server of `configFile`, with `callback` as
/// the start-up callback of a new database (the rig's own seeding tools).
Connection signInTo(const std::string &configFile, const std::string &user, const std::string &password,
                    IStartupCallback *callback = nullptr);

/// Closes the session and disconnects the application; never throws.
void signOut(Connection &connection);

} // namespace rig
