/*
 * Carries changed permission scopes down the group tree with two parallel stacks instead of
 * recursion: one holds the stored group, the other the role with its new scopes. A member is
 * pushed only when forwarding changed it, so an unaffected branch ends there.
 */
#include "pallwick/uiforwardgroupscopes.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"

#include <vector>

void forwardGroupScopes(FwGroup *group, FwRole *source, FwSyncEntries *entries)
{
    if (!group || !source || !entries)
        return;
    std::vector<FwGroup *> groups{group};
    std::vector<FwRole *> roles{source};
    while (!groups.empty()) {
        FwGroup *g = groups.back();
        FwRole *r = roles.back();
        groups.pop_back();
        roles.pop_back();
        std::vector<FwGroup *> members;
        for (int i = 0; i < g->subGroupCount(); ++i)
            members.push_back(g->subGroup(i));
        for (int i = 0; i < g->otherSubGroupCount(); ++i)
            members.push_back(g->otherSubGroup(i));
        for (FwGroup *member : members) {
            // The forwarding works on a clone, which leaves the stored member as it is.
            std::shared_ptr<FwScopeV> target = member->clonePermScopes();
            r->fwPermScopes()->forward(target, g->clonePermScopes());
            if (!target->updated())
                continue;
            FwGroup *oldCopy = member->cloneLocal();
            FwGroup *newCopy = member->cloneLocal();
            newCopy->setPermScopes(target);
            entries->add(new FwSyncEntry(oldCopy, newCopy, 'U', 1));
            groups.push_back(member);
            // The stored member still has its old scopes, so its new copy is the source for the
            // next level.
            roles.push_back(newCopy);
        }
    }
}
