// IRoleContext: the exported face of a service's users, groups and
// memberships.
#pragma once

#include "tessary/core/tessary_export.h"

class IGroup;
class IUser;

/// The users and the group tree of one service. Implemented by
/// FwRoleContext, which owns everything it hands out; pointers stay valid
/// until the element is deleted by a change or the context is destroyed.
/// Look-ups return null when nothing matches. One thread at a time.
class TESSARY_EXPORT IRoleContext {
public:
    virtual ~IRoleContext();

    /// The number of users, members of a group or not.
    virtual int userCount() const = 0;
    /// The user at `index`. Throws IException kind 5 with an empty message
    /// outside 0 to userCount() - 1.
    virtual IUser *user(int index) const = 0;
    /// The container group (id -1, name "/") at the top of the group tree;
    /// null when there is none.
    virtual IGroup *rootGroup() const = 0;
    /// The first user of the list with that id.
    virtual IUser *findUserById(int id) const = 0;
    /// Any group of the tree with that id, the container included.
    virtual IGroup *findGroupById(int id) const = 0;

protected:
    IRoleContext() = default;
    IRoleContext(const IRoleContext &) = default;
    IRoleContext &operator=(const IRoleContext &) = default;
};
