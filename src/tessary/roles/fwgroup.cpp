/*
 * Keeps a tree of user groups: moving and searching groups, collecting their owners, naming them
 * and passing a subtree through a task's stream. Owner pointers and direct sub group lists hold
 * the structure; the flat list of everything below a group is derived from them, rebuilt up the
 * owner chain when a sub group is added or removed and once at the end of a read. A local copy
 * hangs below a private reference copy of its owner, so making one leaves the real tree's lists
 * alone. Moving a group leaves the qualified names below it stale until prepare runs.
 */
#include "tessary/roles/fwgroup.h"

#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {

const char *const SOURCE = "src/tessary/fwgroup";

// The line and function are passed in so that the exception names the accessor that was called,
// not this helper.
[[noreturn]] void throwBadIndex(int line, const char *function)
{
    throw IException(IEX_BAD_INDEX, SOURCE, line, function, "");
}

// The element at `index`; kind 5 from `function` when it is out of range.
template <class T>
T *checkedAt(const fwvector<T *, int> &list, int index, int line, const char *function)
{
    if (index < 0 || index >= list.count())
        throwBadIndex(line, function);
    return list[index];
}

template <class T>
bool listed(const fwvector<T *, int> &list, const T *item)
{
    for (const T *entry : list)
        if (entry == item)
            return true;
    return false;
}

template <class T>
void addUnlisted(fwvector<T *, int> &list, T *item)
{
    if (!listed(list, item))
        list.insert(list.count(), item);
}

// Dropping the first match is enough, because the add methods refuse a pointer that is already
// listed. Later entries move down one index.
template <class T>
bool removeListed(fwvector<T *, int> &list, const T *item)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == item) {
            list.remove(i);
            return true;
        }
    return false;
}

} // namespace

FwGroup::FwGroup(IServiceCtx *serviceCtx, int id, const std::string &name, FwGroup *ownerGroup,
                 bool localCopy)
    : FwRole(serviceCtx, id, name, localCopy)
{
    setFwType(IST_GROUP);
    if (ownerGroup) {
        std::unique_ptr<FwGroup> reference;
        if (localCopy) {
            // The copy is listed below the reference copy and not below the real owner, whose sub
            // group lists therefore never see it.
            reference.reset(makeReferenceCopy(ownerGroup));
            ownerGroup = reference.get();
        }
        ownerGroup->addSubGroup(this);
        m_ownerGroup = ownerGroup;
        // From here m_ownerGroup is what owns the reference copy, and the destructor or
        // setOwnerGroup deletes it. For an ordinary group the pointer is empty and this does
        // nothing.
        reference.release();
    }
    // Has to follow the owner assignment, since the name is built by walking m_ownerGroup.
    assignQualifiedName();
}

FwGroup::~FwGroup()
{
    // (1) Leave the owner; a local copy owns that reference copy.
    if (FwGroup *owner = m_ownerGroup) {
        m_ownerGroup = nullptr;
        // Must come before the delete below: a group's destructor destroys whatever its sub group
        // list still holds, which would be this group a second time.
        owner->removeSubGroup(this);
        if (localCopy())
            delete owner;
    }

    // (2) Member links, the last first. The owner end is cleared first, so
    // the link only leaves its user's list.
    while (m_subGroupUsers.count() > 0) {
        const int last = m_subGroupUsers.count() - 1;
        FwGroupUser *link = m_subGroupUsers[last];
        m_subGroupUsers.remove(last);
        if (link->m_ownerGroup == this)
            link->m_ownerGroup = nullptr;
        delete link;
    }

    // (3) Every group below, without recursion: all of them are cut loose
    // from the tree first (no list rebuilding, since the whole tree goes),
    // then destroyed deepest first; each then only destroys its own links.
    std::vector<FwGroup *> below;
    std::vector<FwGroup *> stack;
    for (int i = m_subGroups.count() - 1; i >= 0; --i)
        stack.push_back(m_subGroups[i]);
    // A group enters the vector before anything below it, so walking it backwards destroys
    // descendants before their ancestors. With sub groups B and D, and C below B, the vector is B,
    // C, D and the deletions run D, C, B.
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        below.push_back(g);
        for (int i = g->m_subGroups.count() - 1; i >= 0; --i)
            stack.push_back(g->m_subGroups[i]);
    }
    m_subGroups.clear();
    m_subGroupAll.clear();
    for (FwGroup *g : below) {
        // With no owner, step (1) of the group's own destructor is skipped. That avoids a list
        // rebuild per group and keeps a local copy from deleting the owner it hung below.
        g->m_ownerGroup = nullptr;
        g->m_subGroups.clear();
        g->m_subGroupAll.clear();
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        delete *it;

    // (4) Group-group links that touch this group, the last first. This end
    // is cleared first, so the link only leaves the other group's list.
    while (m_otherSubGroupGroups.count() > 0) {
        const int last = m_otherSubGroupGroups.count() - 1;
        FwGroupGroup *link = m_otherSubGroupGroups[last];
        m_otherSubGroupGroups.remove(last);
        if (link->m_ownerGroup == this)
            link->m_ownerGroup = nullptr;
        delete link;
    }
    while (m_otherOwnerGroupGroups.count() > 0) {
        const int last = m_otherOwnerGroupGroups.count() - 1;
        FwGroupGroup *link = m_otherOwnerGroupGroups[last];
        m_otherOwnerGroupGroups.remove(last);
        if (link->m_subGroup == this)
            link->m_subGroup = nullptr;
        delete link;
    }
}

// Id and type id are the two owner values that serialize writes for a local copy, so both have to
// be carried over. The constructor does not take a type id, hence the separate call.
FwGroup *FwGroup::makeReferenceCopy(const FwGroup *group)
{
    auto *copy = new FwGroup(group->serviceCtx(), group->id(), group->name(), nullptr, false);
    copy->setTypeId(group->typeId());
    return copy;
}

bool FwGroup::isAdmin() const
{
    return id() == 2;
}

FwGroup *FwGroup::subGroup(int index) const
{
    return checkedAt(m_subGroups, index, __LINE__, "FwGroup::subGroup");
}

FwGroup *FwGroup::subGroupAll(int index) const
{
    return checkedAt(m_subGroupAll, index, __LINE__, "FwGroup::subGroupAll");
}

IGroupUser *FwGroup::subGroupUser(int index) const
{
    return checkedAt(m_subGroupUsers, index, __LINE__, "FwGroup::subGroupUser");
}

// The index counts member links, not distinct users, so it matches subGroupUser at the same index.
IUser *FwGroup::subUser(int index) const
{
    return checkedAt(m_subGroupUsers, index, __LINE__, "FwGroup::subUser")->subUser();
}

IGroupGroup *FwGroup::otherOwnerGroupGroup(int index) const
{
    return checkedAt(m_otherOwnerGroupGroups, index, __LINE__, "FwGroup::otherOwnerGroupGroup");
}

IGroupGroup *FwGroup::otherSubGroupGroup(int index) const
{
    return checkedAt(m_otherSubGroupGroups, index, __LINE__, "FwGroup::otherSubGroupGroup");
}

FwGroup *FwGroup::otherOwnerGroup(int index) const
{
    return checkedAt(m_otherOwnerGroupGroups, index, __LINE__, "FwGroup::otherOwnerGroup")->ownerGroup();
}

FwGroup *FwGroup::otherSubGroup(int index) const
{
    return checkedAt(m_otherSubGroupGroups, index, __LINE__, "FwGroup::otherSubGroup")->subGroup();
}

namespace {

// Walks `top` and every group below it depth first with a stack (a group is
// examined, then its sub groups are pushed in index order, so its last sub
// group is examined next) until `visit` returns a non-null result.
template <class Result, class Visit>
Result *walkGroups(const FwGroup *top, Visit visit)
{
    std::vector<const FwGroup *> stack{top};
    while (!stack.empty()) {
        const FwGroup *g = stack.back();
        stack.pop_back();
        if (Result *found = visit(g))
            return found;
        for (const FwGroup *sub : g->subGroups())
            stack.push_back(sub);
    }
    return nullptr;
}

} // namespace

// The visiting order matters if an id occurs twice: below A with sub groups B and C the walk goes
// A, C, B, so C wins over B. This differs from the order of subGroupAll, which lists B first.
FwGroup *FwGroup::findGroupById(int id) const
{
    return walkGroups<FwGroup>(this, [id](const FwGroup *g) {
        return g->id() == id ? const_cast<FwGroup *>(g) : nullptr;
    });
}

FwGroup *FwGroup::findGroupByTypeId(int64_t typeId) const
{
    return walkGroups<FwGroup>(this, [typeId](const FwGroup *g) {
        return g->typeId() == typeId ? const_cast<FwGroup *>(g) : nullptr;
    });
}

FwUser *FwGroup::findUserById(int id) const
{
    return walkGroups<FwUser>(this, [id](const FwGroup *g) -> FwUser * {
        // Links without a user are skipped. Within one group the lowest index wins, though the
        // groups themselves are visited last sub group first.
        for (const FwGroupUser *link : g->subGroupUsers())
            if (link->subUser() && link->subUser()->id() == id)
                return link->subUser();
        return nullptr;
    });
}

FwScopeItem *FwGroup::findScopeItemByScopeItemId(int id) const
{
    return walkGroups<FwScopeItem>(this, [id](const FwGroup *g) {
        // The FwRole qualifier limits the search to this one group's scopes. Without it the call
        // would start this same walk again at g and recurse without end.
        return g->FwRole::findScopeItemByScopeItemId(id);
    });
}

// For a local copy made by the constructor this ends at the reference copy, which has no owner,
// and not at the top of the real tree.
FwGroup *FwGroup::rootGroup() const
{
    const FwGroup *g = this;
    while (g->m_ownerGroup)
        g = g->m_ownerGroup;
    return const_cast<FwGroup *>(g);
}

void FwGroup::setOwnerGroup(FwGroup *ownerGroup)
{
    // Without this exit a local copy would delete its reference copy below and then attach itself
    // to the freed pointer.
    if (localCopy() && ownerGroup == m_ownerGroup)
        return;
    // Walking up from the new owner finds both forbidden cases. With A above B above C, moving A
    // below C visits C, B and then A, and throws before any list has changed.
    for (const FwGroup *g = ownerGroup; g; g = g->m_ownerGroup)
        if (g == this) {
            const std::string message =
                ownerGroup == this
                    ? "Group " + name() + " cannot be moved below itself"
                    : "Group " + name() + " cannot be moved below its own descendant " +
                          ownerGroup->name();
            throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwGroup::setOwnerGroup", message,
                             {IVariant(id()), IVariant(ownerGroup->id())});
        }

    // An ordinary group given its present owner also passes through here, so it leaves the list
    // and is appended again as the last sub group. A local copy has to leave the list before the
    // delete, because the old owner destroys the sub groups it still lists.
    if (FwGroup *old = m_ownerGroup) {
        m_ownerGroup = nullptr;
        old->removeSubGroup(this);
        if (localCopy())
            delete old;
    }
    if (ownerGroup)
        ownerGroup->addSubGroup(this);
    // A local copy takes over the group passed in and will delete it later, so the caller must
    // hand over a group it owns.
    m_ownerGroup = ownerGroup;
}

void FwGroup::collectOwnerGroups(std::vector<FwGroup *> &groups) const
{
    for (const FwGroup *g = this; g && !g->isContainer(); g = g->m_ownerGroup)
        groups.push_back(const_cast<FwGroup *>(g));
}

void FwGroup::collectOwnerGroupsWithOther(std::vector<FwGroup *> &groups) const
{
    std::vector<const FwGroup *> stack{this};
    std::vector<FwGroup *> chain;
    while (!stack.empty()) {
        const FwGroup *taken = stack.back();
        stack.pop_back();
        // collectOwnerGroups only appends, so the previous chain has to be emptied first.
        chain.clear();
        taken->collectOwnerGroups(chain);
        for (FwGroup *g : chain) {
            // Only this one group is skipped; the rest of the chain is still examined, because the
            // caller may have put the group in the vector without its owners. For B below A, with
            // a link making X below Y another owner of B, an empty vector ends as B, A, X, Y.
            if (std::find(groups.begin(), groups.end(), g) != groups.end())
                continue;
            groups.push_back(g);
            for (const FwGroupGroup *link : g->m_otherOwnerGroupGroups)
                if (link->ownerGroup())
                    stack.push_back(link->ownerGroup());
        }
    }
}

void FwGroup::prepare()
{
    std::vector<FwGroup *> stack{this};
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        // Each name is built from plain names up the owner chain, not from the owner's qualified
        // name, so the order in which the stack delivers the groups does not matter.
        g->assignQualifiedName();
        g->applyQualifiedName(g->qualifiedName());
        for (FwGroup *sub : g->m_subGroups)
            stack.push_back(sub);
    }
}

FwGroup *FwGroup::cloneLocal() const
{
    // The constructor turns the owner passed here into a reference copy. The unique_ptr frees the
    // new group and that copy if cloning the scopes throws.
    auto copy = std::make_unique<FwGroup>(serviceCtx(), id(), name(), m_ownerGroup, true);
    copy->setPermScopes(clonePermScopes());
    return copy.release();
}

void FwGroup::serialize(IServerTask *task) const
{
    // Only the top group needs the check, since a group reached through a sub group list has an
    // owner.
    if (localCopy() && !m_ownerGroup)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwGroup::serialize",
                         "Local copy of group " + name() + " has no owner group",
                         {IVariant(id())});
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    std::deque<const FwGroup *> queue{this};
    while (!queue.empty()) {
        const FwGroup *g = queue.front();
        queue.pop_front();
        // The FwRole qualifier writes just this group's role part; the group's own serialize would
        // write its whole subtree at this point.
        g->FwRole::serialize(task);
        if (g->localCopy()) {
            IVariant(g->m_ownerGroup ? g->m_ownerGroup->id() : 0).serialize(stream);
            IVariant(g->m_ownerGroup ? g->m_ownerGroup->typeId() : int64_t(0)).serialize(stream);
        }
        // The count is all the reader has to restore the shape. For A with sub groups B and D, and
        // C below B, the entries are A 2, B 1, D 0, C 0.
        IVariant(g->m_subGroups.count()).serialize(stream);
        for (const FwGroup *sub : g->m_subGroups)
            queue.push_back(sub);
    }
}

FwGroup *FwGroup::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    auto first = std::make_unique<FwGroup>(p->serviceCtx(), 0, "", nullptr, false);
    // Breadth first, as written. Each group is made when its record begins
    // and linked below its owner without rebuilding any list of all sub
    // groups; those lists are rebuilt once at the end.
    struct Pending {
        FwGroup *owner;             // the group whose sub groups are being read
        int left;                   // how many of them are still to come
        std::vector<FwGroup *> made; // those made so far, stored in one block when done
        void store()
        {
            owner->m_subGroups.setCount(static_cast<int>(made.size()));
            std::copy(made.begin(), made.end(), owner->m_subGroups.begin());
        }
    };
    // The front entry is the group whose sub groups are being read, and groups with sub groups of
    // their own queue behind it. Reading A 2, B 1, D 0, C 0 makes B under A, queues B behind A,
    // makes D and retires A, then makes C under B.
    std::deque<Pending> pending;
    // On failure the groups made so far are put in their owners' lists, so
    // that deleting the first group frees them all.
    struct StoreOnFailure {
        std::deque<Pending> &pending;
        // Runs before the first group is destroyed, because locals are destroyed in reverse order
        // of declaration. After a complete read the queue is empty and this does nothing.
        ~StoreOnFailure()
        {
            for (Pending &open : pending)
                open.store();
        }
    } storeOnFailure{pending};
    std::vector<FwGroup *> groups;
    for (FwGroup *g = first.get(); g;) {
        groups.push_back(g);
        g->FwRole::deserialize(task);
        if (g->localCopy()) {
            // Id first, then type id: the order and the types must match what serialize writes.
            const int ownerId = IVariant::deserialize(stream).toInt();
            const int64_t ownerTypeId = IVariant::deserialize(stream).toInt64();
            if (g != first.get()) {
                // A later entry already hangs below its owner in the tree
                // being read; only the first entry may stand for a copy.
                g->setLocalCopy(false);
                throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwGroup::deserialize",
                                 "Sub group " + g->name() + " of a group record is marked as a local copy",
                                 {IVariant(g->id())});
            }
            std::unique_ptr<FwGroup> reference(
                new FwGroup(p->serviceCtx(), ownerId, "", nullptr, false));
            // The record holds no owner name, so the reference copy keeps an empty one.
            reference->setTypeId(ownerTypeId);
            g->setOwnerGroup(reference.get());
            // The first group has held the reference copy since setOwnerGroup returned, so the
            // unique_ptr must let go or it would be deleted twice.
            reference.release();
        }
        const int count = readCount(stream, SOURCE, "FwGroup::deserialize", "Sub group");
        if (count > 0)
            pending.push_back({g, count, {}});
        g = nullptr;
        if (!pending.empty()) {
            Pending &next = pending.front();
            // Room is made before the group is allocated, so that push_back cannot throw and leave
            // the new group with nothing to free it.
            next.made.reserve(next.made.size() + 1);
            g = new FwGroup(p->serviceCtx(), 0, "", nullptr, false);
            // Set directly instead of through addSubGroup, which would scan and rebuild lists for
            // each group read.
            g->m_ownerGroup = next.owner;
            next.made.push_back(g);
            g->assignQualifiedName();
            if (--next.left == 0) {
                // The list must be stored before the pop, which destroys the entry that next
                // refers to.
                next.store();
                pending.pop_front();
            }
        }
    }
    // Waits until every direct list is stored, as each rebuild walks the whole subtree through
    // those lists.
    for (FwGroup *g : groups)
        g->rebuildSubGroupAll();
    // The reference copy's list was built when the first group still had no sub groups, so it
    // needs another pass now that the tree is complete.
    if (first->m_ownerGroup)
        first->m_ownerGroup->updateSubGroupAll();
    return first.release();
}

// Changes only the lists; the caller has to set the group's own m_ownerGroup. A group already
// listed costs no rebuild.
void FwGroup::addSubGroup(FwGroup *group)
{
    if (listed(m_subGroups, group))
        return;
    m_subGroups.insert(m_subGroups.count(), group);
    updateSubGroupAll();
}

void FwGroup::removeSubGroup(FwGroup *group)
{
    if (removeListed(m_subGroups, group))
        updateSubGroupAll();
}

void FwGroup::addSubGroupUser(FwGroupUser *link)
{
    addUnlisted(m_subGroupUsers, link);
}

void FwGroup::removeSubGroupUser(FwGroupUser *link)
{
    removeListed(m_subGroupUsers, link);
}

void FwGroup::addOtherOwnerGroupGroup(FwGroupGroup *link)
{
    addUnlisted(m_otherOwnerGroupGroups, link);
}

void FwGroup::removeOtherOwnerGroupGroup(FwGroupGroup *link)
{
    removeListed(m_otherOwnerGroupGroups, link);
}

void FwGroup::addOtherSubGroupGroup(FwGroupGroup *link)
{
    addUnlisted(m_otherSubGroupGroups, link);
}

void FwGroup::removeOtherSubGroupGroup(FwGroupGroup *link)
{
    removeListed(m_otherSubGroupGroups, link);
}

void FwGroup::rebuildSubGroupAll()
{
    // Collected first and stored in one block of exactly the right size
    // instead of growing the array one insert at a time.
    std::vector<FwGroup *> all;
    std::vector<FwGroup *> stack;
    // Pushed in reverse so that the first sub group is taken first. B with C below it, followed by
    // D, gives B, C, D.
    for (int i = m_subGroups.count() - 1; i >= 0; --i)
        stack.push_back(m_subGroups[i]);
    while (!stack.empty()) {
        FwGroup *g = stack.back();
        stack.pop_back();
        all.push_back(g);
        for (int i = g->m_subGroups.count() - 1; i >= 0; --i)
            stack.push_back(g->m_subGroups[i]);
    }
    m_subGroupAll.setCount(static_cast<int>(all.size()));
    std::copy(all.begin(), all.end(), m_subGroupAll.begin());
}

// A change here alters the flat list of each group above as well. Rebuilding reads only direct
// lists, so no level depends on another having been refreshed first.
void FwGroup::updateSubGroupAll()
{
    for (FwGroup *g = this; g; g = g->m_ownerGroup)
        g->rebuildSubGroupAll();
}

void FwGroup::assignQualifiedName()
{
    std::string qualified = name();
    // The loop stops before the top group, whose name is left out unless it is the group being
    // named. With R above A above B, the results are "R", "A" and "A.B".
    for (const FwGroup *g = m_ownerGroup; g && g->m_ownerGroup; g = g->m_ownerGroup)
        qualified = g->name() + "." + qualified;
    setQualifiedName(qualified);
}
