// The rig's users: permission scopes over the signage schema and groups
// with a user each, saved through an administrator's session.
#pragma once

#include "rig/rig.h"

#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"

#include <functional>
#include <memory>
#include <string>

class FwScopeV;

namespace rig {

/// One permission scope per signage class and association (named as the
/// class, "Class::RoleAssoc{...}", and the saved graphs' trees such as
/// "Playlist{PlaylistItem...}"), each granting `fields` on every field and
/// `nodesFor(name)` on its objects; Apk, WebAddOn and its base AddOn (whose
/// scope the server applies to WebAddOn objects too) grant read-only fields
/// and no node permission.
std::shared_ptr<FwScopeV> permissionScopes(const std::shared_ptr<IServiceCtx> &ctx, IFieldPerm fields,
                                           const std::function<INodePerm(const std::string &)> &nodesFor);

/// Adds the group `group` with `scopes` and the user `user` (password
/// `password`) in it, through the administrator's `admin`. Throws the
/// server's IException.
void addGroupWithUser(const Connection &admin, const std::string &group, const std::shared_ptr<FwScopeV> &scopes,
                      const std::string &user, const std::string &password);

} // namespace rig
