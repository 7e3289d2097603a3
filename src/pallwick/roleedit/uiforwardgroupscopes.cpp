/*
 * Carries a change of permission scopes down the graph of linked groups and gathers the outcome as
 * sync entries. A first walk finds the reachable groups and counts the links into each. A second
 * walk takes a group once its count is down to zero, so its parents have forwarded to it before it
 * forwards to its own members. Both walks list members through membersOf, and the counts only work
 * out if they see the same links.
 */
#include "pallwick/roleedit/uiforwardgroupscopes.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"

#include <deque>
#include <map>
#include <set>
#include <vector>

namespace {

std::vector<FwGroup *> membersOf(const FwGroup *group)
{
    std::vector<FwGroup *> members;
    for (int i = 0; i < group->subGroupCount(); ++i)
        members.push_back(group->subGroup(i));
    for (int i = 0; i < group->otherSubGroupCount(); ++i)
        members.push_back(group->otherSubGroup(i));
    return members;
}

} // namespace

void forwardGroupScopes(FwGroup *group, FwRole *source, FwSyncEntries *entries)
{
    if (!group || !source || !entries)
        return;

    // The groups below `group` in the order first reached, and how many
    // links from reachable groups (not from `group`'s cycles back to itself)
    // lead to each.
    std::vector<FwGroup *> reached;
    // Counts links, not distinct parents: with A linked to B and C, and B linked to C, C starts at
    // 2 and waits for both A and B.
    std::map<FwGroup *, int> pendingParents;
    std::vector<FwGroup *> stack{group};
    std::set<FwGroup *> seen{group};
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        for (FwGroup *member : membersOf(g)) {
            if (member == group)
                continue;
            ++pendingParents[member];
            if (seen.insert(member).second) {
                reached.push_back(member);
                stack.push_back(member);
            }
        }
    }

    // Visit in parent-first order (Kahn); when only groups on cycles are
    // left, the first reached of them goes next.
    std::map<FwGroup *, FwGroup *> newCopies; // group -> new element of its 'U'
    std::set<FwGroup *> visited;
    std::deque<FwGroup *> ready{group};
    size_t nextFallback = 0;
    while (true) {
        if (ready.empty()) {
            // The index never moves back, since visited groups stay visited. If A leads to B, and
            // B and C link to each other, B still waits for C after A, so B is taken here and C
            // follows.
            while (nextFallback < reached.size() && visited.count(reached[nextFallback]))
                ++nextFallback;
            if (nextFallback == reached.size())
                break;
            ready.push_back(reached[nextFallback]);
        }
        FwGroup *g = ready.front();
        ready.pop_front();
        if (!visited.insert(g).second)
            continue;
        // Stays null for a group whose scopes did not change; it forwards nothing, but its
        // members' counts must still drop.
        FwRole *role = nullptr;
        if (g == group)
            role = source;
        else if (auto found = newCopies.find(g); found != newCopies.end())
            role = found->second;
        for (FwGroup *member : membersOf(g)) {
            if (member == group || visited.count(member))
                continue;
            if (role) {
                auto found = newCopies.find(member);
                if (found != newCopies.end()) {
                    // The entry added earlier holds this same copy, so a further parent's scopes
                    // need no second entry.
                    role->fwPermScopes()->forward(found->second->fwPermScopes(), g->clonePermScopes());
                } else {
                    // Working on a clone leaves the member untouched if nothing changes.
                    std::shared_ptr<FwScopeV> target = member->clonePermScopes();
                    role->fwPermScopes()->forward(target, g->clonePermScopes());
                    if (target->updated()) {
                        FwGroup *newCopy = member->cloneLocal();
                        newCopy->setPermScopes(target);
                        entries->add(new FwSyncEntry(member->cloneLocal(), newCopy, 'U', 1));
                        newCopies[member] = newCopy;
                    }
                }
            }
            if (--pendingParents[member] == 0)
                ready.push_back(member);
        }
    }
}
