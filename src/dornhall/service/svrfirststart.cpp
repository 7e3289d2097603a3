#include "dornhall/service/svrfirststart_p.h"

#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwuser.h"

#include "sommbase/sqlrolerows.h"

namespace svrfirststart {

namespace {

/// The role sequence: users and groups share its ids.
constexpr int roleSequence = 8;

} // namespace

void storeAdministrator(SvrServiceDb *serviceDb, Lathwey *db, const std::string &digest, const std::string &salt)
{
    const auto userId = static_cast<int32_t>(serviceDb->getNextSequenceId(db, roleSequence));
    SqlUser(db, userId, FwUser::ADMIN_USER_NAME, digest, salt).insert();

    const auto groupId = static_cast<int32_t>(serviceDb->getNextSequenceId(db, roleSequence));
    SqlGroup group(db, groupId, FwGroup::ADMIN_GROUP_NAME);
    group.owner_group_id_ind = -1; // below the container group, which has no row
    group.insert();
}

} // namespace svrfirststart
