/*
 * Keeps the users and the group tree of a service and owns both; memberships and group-group links
 * hang in the lists of their ends. Lookups go by id, type id or name through the user vector or
 * down the tree. Changes arrive as sync entries through synchronize or as a whole context through
 * takeChanges, and rolesToSyncEntries turns the content into entries for new elements. For
 * streaming, users come first, then groups, then links, because reading a link resolves its ends
 * in the context being built.
 */
#include "tessary/roles/fwrolecontext.h"

#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

const char *const SOURCE = "src/tessary/fwrolecontext";

// The scheduled tasks of the service; null when it has none.
FwTaskScheduler *taskSchedulerOf(IServiceCtx *serviceCtx)
{
    // A service context of another class gives null here, the same answer as a service without a
    // scheduler.
    auto *service = dynamic_cast<FwServiceCtx *>(serviceCtx);
    return service ? service->taskScheduler() : nullptr;
}

// The groups of the tree below `top` (included) in the order of the
// depth-first searches: a group is taken, then its sub groups are pushed in
// index order, so that its last sub group is taken next.
std::vector<FwGroup *> groupsDepthFirst(FwGroup *top)
{
    std::vector<FwGroup *> order;
    if (!top)
        return order;
    // With sub groups A and B below top, and A1 below A, the order is top, B, A, A1. The walk
    // follows the tree and not the group-group links, so it needs no visited set.
    std::vector<FwGroup *> stack{top};
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        order.push_back(g);
        for (FwGroup *sub : g->subGroups())
            stack.push_back(sub);
    }
    return order;
}

// The groups of the tree below `top` (included) breadth first, sub groups
// in index order.
std::vector<FwGroup *> groupsBreadthFirst(FwGroup *top)
{
    std::vector<FwGroup *> order;
    if (!top)
        return order;
    // For the same tree of A, B and A1 the order is top, A, B, A1.
    std::deque<FwGroup *> queue{top};
    while (!queue.empty()) {
        FwGroup *g = queue.front();
        queue.pop_front();
        order.push_back(g);
        for (FwGroup *sub : g->subGroups())
            queue.push_back(sub);
    }
    return order;
}

// Gives each scope of `scopes` new temporary ids; when `scopeIds` is given,
// records old to new scope id and points a forwarded scope at the new id of
// its origin (0 when the origin was not re-created here).
void recreateScopes(FwScopeV &scopes, std::map<int, int> *scopeIds)
{
    const int count = scopes.scopeCount();
    for (int i = 0; i < count; ++i) {
        auto *scope = dynamic_cast<FwScope *>(scopes.scope(static_cast<size_t>(i)).get());
        if (!scope)
            continue;
        // Has to be read before ReCreate, which gives the scope another id.
        const int oldId = scope->id();
        scope->ReCreate();
        if (!scopeIds)
            continue;
        (*scopeIds)[oldId] = scope->id();
        // If scope 12 became 40, a scope forwarded from 12 now points at 40. The origin must have
        // been handled earlier, in this list or in a previous call with the same map; otherwise
        // the result is 0.
        if (scope->originPermScopeId() > 0) {
            auto it = scopeIds->find(scope->originPermScopeId());
            scope->setOriginPermScopeId(it != scopeIds->end() ? it->second : 0);
        }
    }
}

// Reads a count of the role context record. Throws IException kind 0 naming
// the count when it is negative or above the stream's length limit.
int readCount(const std::shared_ptr<IIStream> &stream, const char *what)
{
    const int64_t n = IVariant::deserialize(stream).toInt64();
    // The negative test comes first because -1 cast to unsigned would be a huge number. The upper
    // limit of INT32_MAX makes the cast to int below lossless. With a maxLength of 1000, a count
    // of 1000 passes and 1001 throws.
    if (n < 0 || n > INT32_MAX || static_cast<uint64_t>(n) > stream->maxLength())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwRoleContext::deserialize",
                         std::string(what) + " count " + std::to_string(n) + " is out of range",
                         {IVariant(n)});
    return static_cast<int>(n);
}

// The new id recorded for `id`, or `id` itself.
int mappedId(const std::map<int, int> &ids, int id)
{
    // Elements that were not given a new id, such as the root group, are missing from the map, and
    // references to them stay as they are.
    auto it = ids.find(id);
    return it != ids.end() ? it->second : id;
}

} // namespace

IRoleContext::~IRoleContext() = default;

FwRoleContext::FwRoleContext(IServiceCtx *serviceCtx)
    : m_serviceCtx(serviceCtx), m_rootGroup(new FwGroup(serviceCtx, -1, "/", nullptr, false))
{
}

FwRoleContext::~FwRoleContext()
{
    // The groups go before the users: destroying a group destroys its membership links, and each
    // link then removes itself from its user's list, so the user must still exist.
    delete m_rootGroup;
    m_rootGroup = nullptr;
    for (FwUser *user : m_users)
        delete user;
    m_users.clear();
}

FwUser *FwRoleContext::user(int index) const
{
    if (index < 0 || index >= userCount())
        throw IException(IEX_BAD_INDEX, SOURCE, __LINE__, "FwRoleContext::user", "");
    return m_users[static_cast<size_t>(index)];
}

FwUser *FwRoleContext::findUserById(int id) const
{
    for (FwUser *user : m_users)
        if (user->id() == id)
            return user;
    return nullptr;
}

FwGroup *FwRoleContext::findGroupById(int id) const
{
    return m_rootGroup ? m_rootGroup->findGroupById(id) : nullptr;
}

void FwRoleContext::addUser(FwUser *user)
{
    // The context owns the user from here and deletes it in its destructor. Null is ignored; an id
    // that is already present is not checked for.
    if (user)
        m_users.push_back(user);
}

void FwRoleContext::setRootGroup(FwGroup *group)
{
    // Setting the current root again must do nothing, or the tree would be deleted and then kept.
    // Otherwise the old tree is destroyed and the context owns the new one, which may be null; the
    // other methods allow for that.
    if (group == m_rootGroup)
        return;
    delete m_rootGroup;
    m_rootGroup = group;
}

void FwRoleContext::prepare()
{
    for (FwUser *user : m_users)
        user->prepare();
    if (m_rootGroup)
        m_rootGroup->prepare();
}

FwGroup *FwRoleContext::findGroupByTypeId(int64_t typeId) const
{
    return m_rootGroup ? m_rootGroup->findGroupByTypeId(typeId) : nullptr;
}

FwUser *FwRoleContext::findUserByName(const std::string &name) const
{
    for (FwUser *user : m_users)
        if (user->name() == name)
            return user;
    return nullptr;
}

FwUser *FwRoleContext::findUserByTypeId(int64_t typeId) const
{
    for (FwUser *user : m_users)
        if (user->typeId() == typeId)
            return user;
    return nullptr;
}

FwGroupUser *FwRoleContext::findGroupUserById(int id) const
{
    // The search goes through the users' lists, so a membership link without a user is not found.
    for (const FwUser *user : m_users)
        for (FwGroupUser *link : user->ownerGroupUsers())
            if (link->id() == id)
                return link;
    return nullptr;
}

FwGroupGroup *FwRoleContext::findGroupGroupById(int id) const
{
    if (!m_rootGroup)
        return nullptr;
    // Looks at the links each group has as owner, starting with the root itself; a link without an
    // owner group is not found. Only tree edges are followed, so links that form a cycle cannot
    // trap the walk.
    std::vector<const FwGroup *> stack{m_rootGroup};
    while (!stack.empty()) {
        const FwGroup *g = stack.back();
        stack.pop_back();
        for (FwGroupGroup *link : g->otherSubGroupGroups())
            if (link->id() == id)
                return link;
        for (const FwGroup *sub : g->subGroups())
            stack.push_back(sub);
    }
    return nullptr;
}

FwRole *FwRoleContext::findRoleById(int id) const
{
    if (!m_rootGroup)
        return nullptr;
    // A group is compared before its members, and its members before its sub groups. Users are
    // reached through memberships alone, so a user that belongs to no group is not found here,
    // although findUserById would find it.
    std::vector<FwGroup *> stack{m_rootGroup};
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        if (g->id() == id)
            return g;
        for (const FwGroupUser *link : g->subGroupUsers())
            if (link->subUser() && link->subUser()->id() == id)
                return link->subUser();
        for (FwGroup *sub : g->subGroups())
            stack.push_back(sub);
    }
    return nullptr;
}

FwScopeItem *FwRoleContext::findScopeItemByScopeItemId(int id) const
{
    // The qualified call picks the search over the user's own permission scopes, whatever FwUser
    // itself declares. Users are asked first, then the group tree.
    for (const FwUser *user : m_users)
        if (FwScopeItem *item = user->FwRole::findScopeItemByScopeItemId(id))
            return item;
    return m_rootGroup ? m_rootGroup->findScopeItemByScopeItemId(id) : nullptr;
}

std::vector<FwRole *> FwRoleContext::collectRoles() const
{
    std::vector<FwRole *> roles;
    // A user in several groups is taken once, behind the first of them in walk order; a user in no
    // group is left out.
    std::unordered_set<const FwUser *> usersTaken;
    for (FwGroup *g : groupsDepthFirst(m_rootGroup)) {
        roles.push_back(g);
        for (const FwGroupUser *link : g->subGroupUsers()) {
            FwUser *user = link->subUser();
            if (user && usersTaken.insert(user).second)
                roles.push_back(user);
        }
    }
    return roles;
}

FwRoleContext *FwRoleContext::createMinimalRoleContextForUser(const FwUser *user) const
{
    auto minimal = std::make_unique<FwRoleContext>(user->serviceCtx());
    // The copy carries neither password nor salt. It shares its permission scope list with the
    // original, so a change inside that list shows in both.
    auto *userCopy = new FwUser(user->serviceCtx(), user->id(), user->name(), "", "", false);
    minimal->addUser(userCopy);
    userCopy->setPermScopes(user->fwPermScopes());

    // Groups and group-group links to take over. Walking up from a group
    // stops at the first group already collected: its owners and its other
    // owners were collected with it, so every group and link is taken once
    // and cycles of links end.
    std::vector<FwGroup *> groups;
    std::unordered_set<const FwGroup *> collected;
    std::vector<FwGroupGroup *> links;
    std::vector<FwGroup *> stack;
    for (const FwGroupUser *link : user->ownerGroupUsers())
        if (link->ownerGroup())
            stack.push_back(link->ownerGroup());
    while (!stack.empty()) {
        FwGroup *taken = stack.back();
        stack.pop_back();
        // Climbs the owner chain up to the container group, which is not collected because the new
        // context has a root of its own. The other owners found on the way go on the stack and are
        // climbed in turn.
        for (FwGroup *g = taken; g && !g->isContainer(); g = g->ownerGroup()) {
            if (!collected.insert(g).second)
                break;
            groups.push_back(g);
            for (FwGroupGroup *link : g->otherOwnerGroupGroups()) {
                if (link->ownerGroup())
                    stack.push_back(link->ownerGroup());
                // Each group is collected once, so each link is noted once, by its sub group.
                links.push_back(link);
            }
        }
    }

    // The copies, each owner before the groups below it: the collected
    // groups from the last to the first, each after the uncreated part of
    // its owner chain.
    std::unordered_map<const FwGroup *, FwGroup *> made;
    // Maps a group of this context to its copy: a container group stands for the new root, a group
    // not copied yet gives null.
    const auto copyOf = [&](const FwGroup *g) -> FwGroup * {
        if (!g)
            return nullptr;
        if (g->isContainer())
            return minimal->m_rootGroup;
        auto it = made.find(g);
        return it != made.end() ? it->second : nullptr;
    };
    std::vector<FwGroup *> chain;
    // Say the user is in C and D, both below A. The walk collects D, A, C. Going backwards, C
    // comes first with the chain C, A, so A is copied and then C; A then has an empty chain, and D
    // finds its owner ready.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        chain.clear();
        for (FwGroup *g = *it; g && !g->isContainer() && !made.count(g); g = g->ownerGroup())
            chain.push_back(g);
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            FwGroup *source = *c;
            FwGroup *owner = copyOf(source->ownerGroup());
            // A group without an owner is put directly below the new root.
            if (!owner)
                owner = minimal->m_rootGroup;
            auto *copy = new FwGroup(source->serviceCtx(), source->id(), source->name(), owner, false);
            copy->setPermScopes(source->fwPermScopes());
            made[source] = copy;
        }
    }

    // Nothing keeps the new link here because its constructor enters it in the lists of the group
    // and the user. Memberships directly in the container group land on the new root.
    for (const FwGroupUser *link : user->ownerGroupUsers())
        if (FwGroup *owner = copyOf(link->ownerGroup()))
            new FwGroupUser(link->serviceCtx(), link->id(), link->name(), owner, userCopy, false);

    // Links can be made only now, when the copies of both ends exist; one with a missing end is
    // dropped.
    for (const FwGroupGroup *link : links) {
        FwGroup *owner = copyOf(link->ownerGroup());
        FwGroup *sub = copyOf(link->subGroup());
        if (owner && sub)
            new FwGroupGroup(link->serviceCtx(), link->id(), link->name(), owner, sub, false);
    }
    return minimal.release();
}

void FwRoleContext::takeChanges(const FwRoleContext *other)
{
    if (!other || other == this)
        return;

    // Purely additive: a user whose id is already here keeps its name, password and scopes, and
    // users absent from the other context are not removed.
    for (const FwUser *source : other->m_users) {
        if (findUserById(source->id()))
            continue;
        auto copy = std::make_unique<FwUser>(source->serviceCtx(), source->id(), source->name(),
                                             source->password(), source->passwordSalt(), false);
        copy->setTypeId(source->typeId());
        copy->setPermScopes(source->fwPermScopes());
        // The vector takes the pointer before the smart pointer lets go, so a failed push_back
        // frees the user instead of losing it.
        m_users.push_back(copy.get());
        copy.release();
    }

    if (!other->m_rootGroup || !m_rootGroup)
        return;
    std::vector<const FwGroupGroup *> noted;
    // Walks both trees in step. Each pair holds a group of the other context and its counterpart
    // here; the two roots are paired whatever their ids.
    std::vector<std::pair<const FwGroup *, FwGroup *>> stack{{other->m_rootGroup, m_rootGroup}};
    while (!stack.empty()) {
        // A copy of the pair, not a reference, because pop_back removes the entry on the next
        // line.
        const auto [o, t] = stack.back();
        stack.pop_back();

        for (const FwGroupUser *link : o->subGroupUsers()) {
            bool present = false;
            for (const FwGroupUser *own : t->subGroupUsers())
                if (own->id() == link->id()) {
                    present = true;
                    break;
                }
            if (present || !link->subUser())
                continue;
            // The users were merged above, so a member that is new to this context is found too.
            // The link must refer to this context's user, not to the one in the other context.
            if (FwUser *member = findUserById(link->subUser()->id()))
                new FwGroupUser(link->serviceCtx(), link->id(), link->name(), t, member, false);
        }

        for (const FwGroup *s : o->subGroups()) {
            FwGroup *match = nullptr;
            // A counterpart is sought by id among the direct sub groups of the paired owner. One
            // that is found keeps its name and scopes, but its memberships and sub groups are
            // still compared.
            for (FwGroup *own : t->subGroups())
                if (own->id() == s->id()) {
                    match = own;
                    break;
                }
            if (!match) {
                match = new FwGroup(s->serviceCtx(), s->id(), s->name(), t, false);
                match->setTypeId(s->typeId());
                match->setPermScopes(s->fwPermScopes());
                // Links are noted just for groups created here, as their sub end. Links between
                // groups that were both present before are not taken over.
                for (const FwGroupGroup *link : s->otherOwnerGroupGroups())
                    noted.push_back(link);
            }
            stack.emplace_back(s, match);
        }
    }

    // This waits until the walk is over because a link's owner may be created later than its sub
    // group. Both ends are looked up again by id so that the new link joins groups of this
    // context.
    for (const FwGroupGroup *link : noted) {
        FwGroup *owner = link->ownerGroup() ? findGroupById(link->ownerGroup()->id()) : nullptr;
        FwGroup *sub = link->subGroup() ? findGroupById(link->subGroup()->id()) : nullptr;
        if (owner && sub)
            new FwGroupGroup(link->serviceCtx(), link->id(), link->name(), owner, sub, false);
    }
}

void FwRoleContext::rolesToSyncEntries(FwSyncEntries &entries) const
{
    // Old id to new id, for users and groups together. Memberships and links written later
    // translate their ends through it.
    std::map<int, int> roleIds;
    std::map<int, int> scopeIds;
    // Takes ownership of the element and passes it on step by step: the smart pointer guards it
    // until the entry holds it, and the entry is guarded in the same way until the list has it.
    const auto add = [&entries](FwSchema *element) {
        std::unique_ptr<FwSchema> owned(element);
        auto entry = std::make_unique<FwSyncEntry>(nullptr, owned.get(), 'N', 1);
        owned.release();
        entries.add(entry.get());
        entry.release();
    };

    for (const FwUser *user : m_users) {
        // User 1 gets no entry and no new id, so memberships that name it keep the id 1.
        if (user->id() == 1)
            continue;
        std::unique_ptr<FwUser> copy(user->cloneLocal());
        const int newId = FwSchema::newId();
        roleIds[user->id()] = newId;
        copy->setId(newId);
        // Works on the clone, whose scope list is a deep copy, so the ids in this context do not
        // change.
        recreateScopes(*copy->fwPermScopes(), nullptr);
        add(copy.release());
    }

    if (!m_rootGroup)
        return;
    std::vector<const FwGroupGroup *> noted;
    std::vector<const FwGroup *> stack;
    // The walk starts below the root, which gets no entry itself. Pushing from the last index to
    // the first makes the groups come off the stack in index order.
    for (int i = m_rootGroup->subGroupCount() - 1; i >= 0; --i)
        stack.push_back(m_rootGroup->subGroups()[i]);
    while (!stack.empty()) {
        const FwGroup *g = stack.back();
        stack.pop_back();

        // Group 2 gets no entry either, but its memberships, links and sub groups are still
        // handled below, and they keep referring to it as 2.
        if (g->id() != 2) {
            std::unique_ptr<FwGroup> copy(g->cloneLocal());
            const int newId = FwSchema::newId();
            roleIds[g->id()] = newId;
            copy->setId(newId);
            // An owner is taken from the stack before its sub groups, so its new id is already in
            // the map: if group 10 became 50, group 11 below it is written with owner 50. A group
            // directly below the root keeps the root's id.
            if (FwGroup *owner = copy->ownerGroup())
                owner->setId(mappedId(roleIds, owner->id()));
            recreateScopes(*copy->fwPermScopes(), &scopeIds);
            add(copy.release());
        }

        for (const FwGroupUser *link : g->subGroupUsers()) {
            // The clone's ends are reference copies, so changing their ids leaves the real group
            // and user alone. The link's own id is not renewed.
            std::unique_ptr<FwGroupUser> copy(link->cloneLocal());
            if (FwGroup *owner = copy->ownerGroup())
                owner->setId(mappedId(roleIds, owner->id()));
            if (FwUser *member = copy->subUser())
                member->setId(mappedId(roleIds, member->id()));
            add(copy.release());
        }

        for (const FwGroupGroup *link : g->otherSubGroupGroups())
            noted.push_back(link);

        for (int i = g->subGroupCount() - 1; i >= 0; --i)
            stack.push_back(g->subGroups()[i]);
    }

    // Kept for last because either end may lie anywhere in the tree, and its new id is known only
    // after the whole walk.
    for (const FwGroupGroup *link : noted) {
        std::unique_ptr<FwGroupGroup> copy(link->cloneLocal());
        if (FwGroup *owner = copy->ownerGroup())
            owner->setId(mappedId(roleIds, owner->id()));
        if (FwGroup *sub = copy->subGroup())
            sub->setId(mappedId(roleIds, sub->id()));
        add(copy.release());
    }
}

FwSchema *FwRoleContext::synchronize(const FwSyncEntry *entry)
{
    if (!entry || !m_rootGroup)
        return nullptr;
    FwSchema *oldElement = entry->oldSchema();
    FwSchema *newElement = entry->newSchema();
    const char action = entry->action();

    // Applies one change and returns the element created or changed, which stays in the context.
    // Deletions, kinds not handled here and changes whose target is not found return null.
    switch (entry->fwType()) {
    case IST_GROUP: {
        auto *oldGroup = dynamic_cast<FwGroup *>(oldElement);
        auto *newGroup = dynamic_cast<FwGroup *>(newElement);
        if (action == 'N' && newGroup) {
            // The owner inside the entry serves only for its id; the new group has to hang below
            // this context's group with that id.
            FwGroup *owner = newGroup->ownerGroup()
                                 ? m_rootGroup->findGroupById(newGroup->ownerGroup()->id())
                                 : nullptr;
            // Cloned before the group is created, so a failure while copying leaves the tree
            // untouched. The deep copy also keeps the entry's list separate from the one used
            // here.
            std::shared_ptr<FwScopeV> scopes = newGroup->clonePermScopes();
            auto *group = new FwGroup(newGroup->serviceCtx(), newGroup->id(), newGroup->name(),
                                      owner, false);
            group->setPermScopes(std::move(scopes));
            group->prepare();
            return group;
        }
        // Replaces name and permission scopes and leaves the owner alone; moving a group is the
        // separate action 'M'.
        if (action == 'U' && newGroup) {
            FwGroup *group = m_rootGroup->findGroupById(newGroup->id());
            if (!group)
                return nullptr;
            std::shared_ptr<FwScopeV> scopes = newGroup->clonePermScopes();
            group->setName(newGroup->name());
            group->setPermScopes(std::move(scopes));
            group->prepare();
            return group;
        }
        if (action == 'M' && oldGroup && newGroup && newGroup->ownerGroup()) {
            FwGroup *group = m_rootGroup->findGroupById(oldGroup->id());
            FwGroup *owner = m_rootGroup->findGroupById(newGroup->ownerGroup()->id());
            // The root can be neither moved nor, in the branch below, deleted. A move whose group
            // or new owner is unknown here changes nothing.
            if (!group || !owner || group == m_rootGroup)
                return nullptr;
            group->setOwnerGroup(owner);
            // The qualified name contains the owner's, so it has to be formed again after the
            // move.
            group->prepare();
            return group;
        }
        if (action == 'D' && oldGroup) {
            FwGroup *group = m_rootGroup->findGroupById(oldGroup->id());
            if (group && group != m_rootGroup)
                delete group;
        }
        return nullptr;
    }
    case IST_USER: {
        auto *oldUser = dynamic_cast<FwUser *>(oldElement);
        auto *newUser = dynamic_cast<FwUser *>(newElement);
        if (action == 'N' && newUser) {
            std::shared_ptr<FwScopeV> scopes = newUser->clonePermScopes();
            auto user = std::make_unique<FwUser>(newUser->serviceCtx(), newUser->id(),
                                                 newUser->name(), newUser->password(),
                                                 newUser->passwordSalt(), false);
            user->setPermScopes(std::move(scopes));
            user->prepare();
            // Appending before release means that a failing push_back still frees the user.
            m_users.push_back(user.get());
            return user.release();
        }
        if (action == 'U' && oldUser && newUser) {
            // Found by the id of the old element. The object itself stays and is changed in place,
            // so membership links that point to it remain valid.
            FwUser *user = findUserById(oldUser->id());
            if (!user)
                return nullptr;
            std::shared_ptr<FwScopeV> scopes = newUser->clonePermScopes();
            user->setName(newUser->name());
            // Clients receive users without password digests; an update
            // that carries none keeps the stored one.
            if (!newUser->password().empty()) {
                user->setPassword(newUser->password());
                user->setPasswordSalt(newUser->passwordSalt());
            }
            user->setPermScopes(std::move(scopes));
            user->prepare();
            // The tasks hand their user's name to the threads that run them.
            if (FwTaskScheduler *scheduler = taskSchedulerOf(m_serviceCtx))
                scheduler->relinkUsers(this);
            return user;
        }
        if (action == 'D' && oldUser) {
            for (auto it = m_users.begin(); it != m_users.end(); ++it) {
                if ((*it)->id() != oldUser->id())
                    continue;
                // The pointer is saved because erase invalidates the iterator, which is also why
                // the loop ends after the deletion.
                FwUser *user = *it;
                m_users.erase(it);
                // The scheduler has to let go of the user while it still exists; after the delete
                // its tasks would point at freed memory.
                if (FwTaskScheduler *scheduler = taskSchedulerOf(m_serviceCtx))
                    scheduler->clearUser(user);
                delete user;
                break;
            }
        }
        return nullptr;
    }
    case IST_GROUPUSER: {
        if (action == 'N') {
            auto *newLink = dynamic_cast<FwGroupUser *>(newElement);
            if (!newLink || !newLink->ownerGroup() || !newLink->subUser())
                return nullptr;
            // The entry's link has ends of its own, so they are replaced by the group and user
            // with the same ids here. If one is missing, no link is made and null is returned.
            FwGroup *owner = m_rootGroup->findGroupById(newLink->ownerGroup()->id());
            FwUser *member = findUserById(newLink->subUser()->id());
            if (!owner || !member)
                return nullptr;
            auto *link = new FwGroupUser(newLink->serviceCtx(), newLink->id(), newLink->name(),
                                         owner, member, false);
            link->prepare();
            return link;
        }
        // An unknown id gives a null pointer, and deleting null does nothing. A link that is found
        // removes itself from both ends' lists in its destructor.
        if (action == 'D' && oldElement)
            delete findGroupUserById(oldElement->id());
        return nullptr;
    }
    case IST_GROUPGROUP: {
        if (action == 'N') {
            auto *newLink = dynamic_cast<FwGroupGroup *>(newElement);
            if (!newLink || !newLink->ownerGroup() || !newLink->subGroup())
                return nullptr;
            // Both ends must be groups in this tree. Cycles between links are allowed and not
            // tested for.
            FwGroup *owner = m_rootGroup->findGroupById(newLink->ownerGroup()->id());
            FwGroup *sub = m_rootGroup->findGroupById(newLink->subGroup()->id());
            if (!owner || !sub)
                return nullptr;
            auto *link = new FwGroupGroup(newLink->serviceCtx(), newLink->id(), newLink->name(),
                                          owner, sub, false);
            link->prepare();
            return link;
        }
        if (action == 'D' && oldElement)
            delete findGroupGroupById(oldElement->id());
        return nullptr;
    }
    default:
        return nullptr;
    }
}

std::string FwRoleContext::toString() const
{
    std::string out = "Users:\n";
    for (const FwUser *user : m_users)
        out += user->name() + "\n";
    out += "Groups:\n";
    if (!m_rootGroup)
        return out;
    // Each entry carries its depth. A group at depth 2 is indented by 8 spaces, as is its
    // "Attached Users:" line, and the user names below that by 10.
    std::vector<std::pair<const FwGroup *, size_t>> stack{{m_rootGroup, 0}};
    while (!stack.empty()) {
        const auto [g, depth] = stack.back();
        stack.pop_back();
        const std::string indent(4 * depth, ' ');
        out += indent + g->name() + "\n";
        if (g->subGroupUserCount() > 0) {
            out += indent + "Attached Users:\n";
            for (const FwGroupUser *link : g->subGroupUsers())
                out += indent + "  " + (link->subUser() ? link->subUser()->name() : std::string()) + "\n";
        }
        // Pushed in reverse so that sub groups are printed in index order, each followed by its
        // own subtree.
        for (int i = g->subGroupCount() - 1; i >= 0; --i)
            stack.emplace_back(g->subGroups()[i], depth + 1);
    }
    return out;
}

void FwRoleContext::serialize(IServerTask *task, bool withPasswords) const
{
    // The record is the user count and the users, the group tree, the membership count and links,
    // then the group link count and links. deserialize reads the same order.
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(userCount()).serialize(stream);
    for (const FwUser *user : m_users)
        user->serialize(task, withPasswords);

    FwGroup *root = m_rootGroup;
    std::unique_ptr<FwGroup> emptyRoot;
    // The reader expects a group at this point in any case, so a context without a root writes an
    // empty one that lives until this method returns.
    if (!root) {
        emptyRoot = std::make_unique<FwGroup>(m_serviceCtx, -1, "/", nullptr, false);
        root = emptyRoot.get();
    }
    root->serialize(task);

    // Links are gathered from their owner groups alone, so one that both ends list is written
    // once. They are collected before writing because each count precedes its links.
    const std::vector<FwGroup *> groups = groupsBreadthFirst(root);
    std::vector<const FwGroupUser *> memberLinks;
    std::vector<const FwGroupGroup *> groupLinks;
    for (const FwGroup *g : groups) {
        for (const FwGroupUser *link : g->subGroupUsers())
            memberLinks.push_back(link);
        for (const FwGroupGroup *link : g->otherSubGroupGroups())
            groupLinks.push_back(link);
    }
    IVariant(static_cast<int>(memberLinks.size())).serialize(stream);
    for (const FwGroupUser *link : memberLinks)
        link->serialize(task);
    IVariant(static_cast<int>(groupLinks.size())).serialize(stream);
    for (const FwGroupGroup *link : groupLinks)
        link->serialize(task);
}

FwRoleContext *FwRoleContext::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    IRoleContext *previous = p->roleContext();
    auto context = std::make_unique<FwRoleContext>(p->serviceCtx());
    // The links below look up their ends in the task's role context, so the half-built context
    // must be set before they are read. It stays set after success, while the caller owns it.
    p->setRoleContext(context.get());
    try {
        const int users = readCount(stream, "User");
        for (int i = 0; i < users; ++i)
            context->addUser(FwUser::deserialize(task));

        // Replaces the root made by the constructor. This has to happen before the links are read,
        // as they would otherwise enter themselves in groups about to be deleted.
        context->setRootGroup(FwGroup::deserialize(task));

        // A link is listed by every end it found; one that found none (or a
        // local copy, which stands for nothing here) is owned by nobody and
        // goes at once.
        const int memberLinks =
            readCount(stream, "Group-user link");
        // A link that found just one end is kept, since that end lists it.
        for (int i = 0; i < memberLinks; ++i) {
            FwGroupUser *link = FwGroupUser::deserialize(task);
            if (link->localCopy() || (!link->ownerGroup() && !link->subUser()))
                delete link;
        }
        const int groupLinks =
            readCount(stream, "Group-group link");
        for (int i = 0; i < groupLinks; ++i) {
            FwGroupGroup *link = FwGroupGroup::deserialize(task);
            if (link->localCopy() || (!link->ownerGroup() && !link->subGroup()))
                delete link;
        }
        // Run last, when users, groups and links are in place, because qualified names are built
        // from the names of the elements they connect.
        context->prepare();
    } catch (...) {
        // The previous context goes back to the task before the new one is destroyed on the way
        // out, so the task is not left with a dangling pointer.
        p->setRoleContext(previous);
        throw;
    }
    return context.release();
}
