// vkb_seedprobe: looks into (or prepares) a service for the seeding tests,
// in a process of its own, since a process binds its in-process server once.
//
//   vkb_seedprobe other CONFIG      store a one-class schema "Other" in a new
//                                   service (admin password from
//                                   VKB_ADMIN_PASSWORD)
//   vkb_seedprobe describe CONFIG   print the service's user schema
//   vkb_seedprobe roots CONFIG      print the number of folders named root
//   vkb_seedprobe groups CONFIG     print the number of admin's owner groups
#include "rig/rig.h"
#include "signageseed.h"
#include "signageschema.h"
#include "signagemodel.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

class EnvironmentPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = std::getenv("VKB_ADMIN_PASSWORD"); }
};

void storeOtherSchema(rig::Connection &admin)
{
    std::unique_ptr<FwPackage> root = signageseed::builtInRoot();
    FwClass *classObject = dynamic_cast<FwClass *>(root->findClassById(-2)); // IClassObject
    auto *other = new FwClass(nullptr, 1, "Other", false, "", false, root.get(), false);
    new FwGeneralization(nullptr, 2, "IClassObject<-Other", classObject, other, false);
    root->prepare();
    FwSyncEntries entries;
    root->schemaToSyncEntries(entries);
    IServerTask task;
    signageseed::boundServer(task, admin.serviceCtx.get())
        ->saveSchema_i(&task, std::dynamic_pointer_cast<FwSession>(admin.session), entries, true);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !std::getenv("VKB_ADMIN_PASSWORD")) {
        std::cerr << "usage: VKB_ADMIN_PASSWORD=... vkb_seedprobe other|describe|roots|groups CONFIG\n";
        return 2;
    }
    const std::string command = argv[1];
    int status = 0;
    EnvironmentPassword callback;
    try {
        rig::Connection admin = rig::signInTo(argv[2], "admin", std::getenv("VKB_ADMIN_PASSWORD"), &callback);
        auto *ctx = dynamic_cast<FwServiceCtx *>(admin.serviceCtx.get());
        if (command == "other") {
            storeOtherSchema(admin);
        } else if (command == "describe") {
            std::cout << signageschema::describe(ctx->fwRootPackage());
        } else if (command == "roots") {
            auto folders = FolderV::Create(admin.serviceCtx);
            IServerTask().readNode(admin.session, folders, IScope::Create(admin.serviceCtx, "Folder[name==\"root\"]"));
            std::cout << folders->size() << '\n';
        } else if (command == "groups") {
            std::cout << ctx->fwRoleContext()->findUserByName("admin")->ownerGroupCount() << '\n';
        } else {
            status = 2;
        }
        rig::signOut(admin);
    } catch (const IException &e) {
        std::cerr << "vkb_seedprobe: " << e.formatAll() << '\n';
        status = 1;
    }
    IApplication::startup(argv[2], nullptr);
    IApplication::cleanup();
    return status;
}
