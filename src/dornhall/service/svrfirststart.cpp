#include "dornhall/service/svrfirststart_p.h"

#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwsyncentry.h"

#include <memory>

namespace svrfirststart {

void storeAdministrator(SvrServiceDb *serviceDb, Lathwey *db, const std::string &digest, const std::string &salt)
{
    FwServiceCtx *ctx = serviceDb->serviceCtx();
    const FwRoleContext *roles = ctx->fwRoleContext();
    // Local copies: the group hangs below a reference copy of the container
    // group, so the live role context stays as it is. Each change record owns
    // its element.
    auto *user = new FwUser(ctx, FwSchema::newId(), FwUser::ADMIN_USER_NAME, digest, salt, /*localCopy=*/true);
    const auto userEntry = std::make_unique<FwSyncEntry>(nullptr, user, 'N', 1);
    auto *group = new FwGroup(ctx, FwSchema::newId(), FwGroup::ADMIN_GROUP_NAME, roles ? roles->rootGroup() : nullptr,
                              /*localCopy=*/true);
    const auto groupEntry = std::make_unique<FwSyncEntry>(nullptr, group, 'N', 1);

    SvrSchema store(serviceDb, db, ctx->fwRootPackage());
    store.saveUser(userEntry.get());
    store.saveGroup(groupEntry.get());
}

} // namespace svrfirststart
