// Seeding a service for the signage client: what the client needs in a
// service before its first sign-in, and what a first start of the server does
// not store (that stores only the administrator "admin" and the group
// "adminGroup", unlinked).
//
// Used by the program vkbseed, by scripts/run before it starts the client on
// the embedded default, and by the client tests' seeded service.
#pragma once

#include <memory>
#include <string>

class FwPackage;
class IServerTask;
class IServiceCtx;
class SvrInterface;

namespace signageseed {

/// The service the signage client signs in to.
inline constexpr const char *kServiceName = "VelkarisTQ";

/// What one run of `seed` stored; all false on a rerun over a seeded service.
struct SeedResult {
    bool schemaStored = false;  // the signage schema was stored
    bool groupLinked = false;   // "admin" joined an owner group
    bool rootFolderSaved = false; // the media folder "root" was saved
};

/// Binds the in-process server on `configFile` (its service "VelkarisTQ";
/// a new database takes `adminPassword` for "admin"), signs in as "admin"
/// with `adminPassword` and makes the service hold, in this order:
///  - the signage schema. A service without user schema gets it; one whose
///    user schema is exactly the signage schema is left as it is; any other
///    schema is refused with IException kind 0 and nothing is changed;
///  - "admin" in an owner group: when it is in none, it joins the group
///    "adminGroup" (id 2);
///  - one media folder named "root", group owner admin's first group.
/// Each step that is already done changes nothing, so a rerun stores nothing.
/// An empty `adminPassword` is refused (kind 0) before anything is bound.
/// The session is closed and the application disconnected on every path; the
/// server stays bound to the process (the client or the caller stops it).
/// Server failures (wrong password, unknown service) pass through.
SeedResult seed(const std::string &configFile, const std::string &adminPassword);

/// A root package "/" holding only the built-in classes of every schema
/// (IObject, IClassObject, IAssocObject and their generalizations, with the
/// ids the server's built-ins have), for a schema built below it.
std::unique_ptr<FwPackage> builtInRoot();

/// The in-process server of `ctx`, with `task` bound to the service and its
/// application as every session call binds them, for the administrator calls
/// the client's stub does not offer (schema and role saves). Throws
/// IException (internal) when no server interface is bound to `ctx`.
SvrInterface *boundServer(IServerTask &task, IServiceCtx *ctx);

} // namespace signageseed
