// vkb_rigseed: seeds the client tests' template service.
//
//   vkb_rigseed OUTDIR
//
// Writes OUTDIR/vkb.ini (one SQLite service "VelkarisTQ", TLS off, the data
// in OUTDIR/data, named relative to the file so that a copy of OUTDIR works
// anywhere), seeds it as vkbseed does, then adds the rig's users and groups
// (see rig.h). OUTDIR must not exist yet; on failure it is removed again.
#include "rig/rig.h"
#include "rig/rigusers.h"
#include "signageseed.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"
#include "iexception.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSalt = "cmlnLXNhbHQ=";

// Signs in as the administrator, collects the two groups, three users and two memberships in one
// list, and stores them with a single saveRoles_i call. The service must be seeded before, because
// the sign-in needs the administrator's account and the scopes are built from the stored schema.
void addUsers(const std::string &config)
{
    rig::Connection admin = rig::signInTo(config, "admin", rig::kPassword);
    auto *ctx = dynamic_cast<FwServiceCtx *>(admin.serviceCtx.get());
    FwRoleContext *roles = ctx->fwRoleContext();
    // The password comes first and the salt after it. One digest serves all three users because
    // they share both, and each user gets the same salt beside it.
    const std::string digest = sha256_base64(std::string(rig::kPassword) + kSalt);

    FwSyncEntries entries;
    auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
    auto *editors = new FwGroup(ctx, FwSchema::newId(), "editors", roles->rootGroup(), true);
    // The lambda ignores the scope's name and grants the same node permissions throughout;
    // permissionScopes itself withholds them for the classes it keeps read-only.
    editors->setPermScopes(rig::permissionScopes(
        admin.serviceCtx, static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE),
        [](const std::string &) { return static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH); }));
    add(editors);
    auto *viewers = new FwGroup(ctx, FwSchema::newId(), "viewers", roles->rootGroup(), true);
    viewers->setPermScopes(rig::permissionScopes(admin.serviceCtx, IFP_READ, [](const std::string &) { return INP_NONE; }));
    add(viewers);
    auto *editor = new FwUser(ctx, FwSchema::newId(), "editor", digest, kSalt, true);
    auto *viewer = new FwUser(ctx, FwSchema::newId(), "viewer", digest, kSalt, true);
    // No FwGroupUser is made for this one, which is what leaves the user outside every group the
    // rig adds.
    auto *nogroup = new FwUser(ctx, FwSchema::newId(), "nogroup", digest, kSalt, true);
    add(editor);
    add(viewer);
    add(nogroup);
    // A membership points at the group and user objects themselves, so both are created first.
    add(new FwGroupUser(ctx, FwSchema::newId(), "", editors, editor, true));
    add(new FwGroupUser(ctx, FwSchema::newId(), "", viewers, viewer, true));

    IServerTask task;
    try {
        signageseed::boundServer(task, ctx)->saveRoles_i(&task, std::dynamic_pointer_cast<FwSession>(admin.session),
                                                         entries);
    } catch (...) {
        rig::signOut(admin);
        throw;
    }
    rig::signOut(admin);
}

} // namespace

// Returns 0 on success, 1 when seeding or the clean-up threw, and 2 on a wrong argument count, in
// which case nothing has been written.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: vkb_rigseed OUTDIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    int status = 0;
    try {
        fs::create_directories(out);
        const std::string config = (out / "vkb.ini").string();
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before seed() reads it.
        std::ofstream(config) << "USE_SSL = no\nDATAROOT = data\n\n[" << signageseed::kServiceName
                              << "]\nDBTYPE = sqlite\nDBSTRING = signage.db\n";
        signageseed::seed(config, rig::kPassword);
        addUsers(config);
    } catch (const IException &e) {
        std::cerr << "vkb_rigseed: " << e.formatAll() << '\n';
        status = 1;
    } catch (const std::exception &e) {
        std::cerr << "vkb_rigseed: " << e.what() << '\n';
        status = 1;
    }
    try {
        // Runs after success and failure alike, and before the directory is removed. It has its
        // own try block so that an error here also sets the status to 1 and discards the template.
        IApplication::cleanup();
    } catch (const IException &e) {
        std::cerr << "vkb_rigseed: " << e.formatAll() << '\n';
        status = 1;
    }
    if (status != 0) {
        // A half-seeded directory must not stay behind: the rig's copy checks only that vkb.ini
        // exists, and that file is written before the seeding starts.
        std::error_code ignored;
        fs::remove_all(out, ignored);
    }
    return status;
}
