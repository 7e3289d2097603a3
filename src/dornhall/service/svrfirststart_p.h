// Private to the service database; not part of the library's interface.
//
// The administrator user and group that the first start of an empty service
// database stores.
#pragma once

#include <string>

class Lathwey;
class SvrServiceDb;

namespace svrfirststart {

/// Stores, through the role store on `db`, the user "admin" with the password
/// digest `digest` and the salt `salt`, then the group "adminGroup" directly
/// below the container group; both draw their ids from the role sequence, so
/// on a new database the user gets 1 and the group 2. The service's live role
/// context is not changed. Does not commit. Failures of the store propagate.
void storeAdministrator(SvrServiceDb *serviceDb, Lathwey *db, const std::string &digest,
                        const std::string &salt);

} // namespace svrfirststart
