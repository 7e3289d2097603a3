// Private to the service database; not part of the library's interface.
//
// The administrator user and group that the first start of an empty service
// database stores.
#pragma once

#include <string>

class Lathwey;
class SvrServiceDb;

namespace svrfirststart {

/// Stores the user "admin" with the password digest `digest` and the salt
/// `salt`, then the group "adminGroup" directly below the container group,
/// each with the next id of the role sequence (8): on a new database user 1
/// and group 2. Works on `db` without committing. Failures of the id draws
/// and of the rows propagate.
void storeAdministrator(SvrServiceDb *serviceDb, Lathwey *db, const std::string &digest,
                        const std::string &salt);

} // namespace svrfirststart
