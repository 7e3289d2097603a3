/*
 * Exercises the role tree: groups nested by ownership, users joined to groups by FwGroupUser
 * links, and groups joined to other groups by FwGroupGroup links. The early tests build the small
 * Tree or an FwRoleContext, change it through setters, clones or deletes, and compare a text dump
 * of the lists, so a stale entry shows up anywhere in the tree. The later tests write elements to
 * a stream with StreamTask, read them back, and check both the values and the effect on the live
 * lists. Links are mostly created with a bare new and no stored pointer, because the groups and
 * users they join destroy them. Type ids stay 0 until prepare runs, so tests that compare or look
 * up type ids must call it first or set them by hand.
 */
#include "tessary/roles/fwgroup.h"

#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentry.h"
#include "support/schemafixture.h"

#include "cmhash.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace schemafixture;

namespace {

// Joins the names with commas in list order, so groups A and B give "A,B" and an empty vector
// gives "". The separator is added once out holds text, and the pointers must not be null.
std::string names(const std::vector<FwGroup *> &groups)
{
    std::string out;
    for (const FwGroup *g : groups)
        out += (out.empty() ? "" : ",") + g->name();
    return out;
}

// Lists hold different item types, so the callback picks the element of an item whose name is
// printed, for example the user at the end of a membership. Callers spell out T because a lambda
// cannot be deduced against the std::function parameter.
template <class T>
std::string listNames(const fwvector<T *, int> &list, const std::function<const ISchema *(T *)> &name)
{
    std::string out;
    for (T *item : list) {
        const ISchema *e = name(item);
        // A link whose end is null is printed as "-", which keeps the entry visible in the dump
        // instead of dereferencing null.
        out += (out.empty() ? "" : ",") + (e ? e->name() : std::string("-"));
    }
    return out;
}

/// Every list of every group of the tree below `top` and of the users
/// given, one line each, for whole-state comparisons.
std::string dumpState(const FwGroup *top, const std::vector<const FwUser *> &users)
{
    std::string out;
    // An explicit stack replaces recursion and gives a preorder walk: a group is printed when
    // popped, before the groups below it. The walk follows subGroups only, so groups reached
    // through a FwGroupGroup link are named on a line but not descended into.
    std::vector<const FwGroup *> stack{top};
    while (!stack.empty()) {
        const FwGroup *g = stack.back();
        stack.pop_back();
        out += g->name() + " owner=" + (g->ownerGroup() ? g->ownerGroup()->name() : "-") +
               " subs=" + listNames<FwGroup>(g->subGroups(), [](FwGroup *s) { return s; }) +
               " all=" + listNames<FwGroup>(g->subGroupsAll(), [](FwGroup *s) { return s; }) +
               " members=" +
               listNames<FwGroupUser>(g->subGroupUsers(), [](FwGroupUser *l) { return l->subUser(); }) +
               " otherOwners=" +
               listNames<FwGroupGroup>(g->otherOwnerGroupGroups(),
                                       [](FwGroupGroup *l) { return l->ownerGroup(); }) +
               " otherSubs=" +
               listNames<FwGroupGroup>(g->otherSubGroupGroups(),
                                       [](FwGroupGroup *l) { return l->subGroup(); }) +
               "\n";
        // Pushed from last to first, so the first sub group is popped next. For the untouched Tree
        // the lines come out as /, A, C, D, B.
        for (int i = g->subGroupCount() - 1; i >= 0; --i)
            stack.push_back(g->subGroups()[i]);
    }
    // Users are not part of the group walk, so the caller passes them, and they follow the groups
    // in the order given.
    for (const FwUser *u : users)
        out += u->name() + " groups=" +
               listNames<FwGroupUser>(u->ownerGroupUsers(), [](FwGroupUser *l) { return l->ownerGroup(); }) +
               "\n";
    return out;
}

/// The container with A and B below it, C below A and D below C; users u
/// and v outside any tree object's ownership (the fixture owns them).
struct Tree {
    // Member initialisers run in declaration order, and each group passes its owner to the
    // constructor, which joins it there. An owner must therefore be declared above its sub groups:
    // moving c above a would hand over an uninitialised pointer.
    FwGroup *root = new FwGroup(nullptr, -1, "/", nullptr, false);
    FwGroup *a = new FwGroup(nullptr, 10, "A", root, false);
    FwGroup *b = new FwGroup(nullptr, 11, "B", root, false);
    FwGroup *c = new FwGroup(nullptr, 12, "C", a, false);
    FwGroup *d = new FwGroup(nullptr, 13, "D", c, false);
    // Only u has a digest and a salt, so that the clone tests have values to look for in a copy.
    FwUser *u = new FwUser(nullptr, 20, "u", "digest-u", "salt-u", false);
    FwUser *v = new FwUser(nullptr, 21, "v", "", "", false);

    // Deleting the root takes the groups below it and the links that touch them along. A test may
    // delete a group that is still in the tree, but not root, u or v, which would then be deleted
    // twice.
    ~Tree()
    {
        delete root;
        delete u;
        delete v;
    }
    // Has to be spelled out, because declaring the copy constructor suppresses the implicit
    // default one.
    Tree() = default;
    // A copy would share the raw pointers, and both destructors would delete the same objects.
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
};

// Runs the call and compares kind, function and message of the exception exactly, so a changed
// wording breaks the tests too. Returning normally is a failure as well. An exception of a type
// other than IException is not caught here and ends the test through gtest.
void expectIException(const std::function<void()> &call, IExceptionType kind, const std::string &function,
                      const std::string &message)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), kind);
        EXPECT_EQ(e.function(), function);
        EXPECT_EQ(e.message(), message);
    }
}

} // namespace

// The "all" lists hold the groups below in depth-first order, so one move can alter the lists of
// several ancestors at once. Comparing the whole dump catches an ancestor that was not updated.
TEST(FwGroupTest, ListsOfAllSubGroupsFollowEveryChange)
{
    Tree t;
    EXPECT_EQ(dumpState(t.root, {}),
              "/ owner=- subs=A,B all=A,C,D,B members= otherOwners= otherSubs=\n"
              "A owner=/ subs=C all=C,D members= otherOwners= otherSubs=\n"
              "C owner=A subs=D all=D members= otherOwners= otherSubs=\n"
              "D owner=C subs= all= members= otherOwners= otherSubs=\n"
              "B owner=/ subs= all= members= otherOwners= otherSubs=\n");

    // C takes D along. A loses both from its "all" list and B gains both, while the container
    // keeps the same four groups but must reorder them from A,C,D,B to A,B,C,D.
    t.c->setOwnerGroup(t.b);
    EXPECT_EQ(dumpState(t.root, {}),
              "/ owner=- subs=A,B all=A,B,C,D members= otherOwners= otherSubs=\n"
              "A owner=/ subs= all= members= otherOwners= otherSubs=\n"
              "B owner=/ subs=C all=C,D members= otherOwners= otherSubs=\n"
              "C owner=B subs=D all=D members= otherOwners= otherSubs=\n"
              "D owner=C subs= all= members= otherOwners= otherSubs=\n");
    // D moved without a call of its own, so this checks that its way up leads through C and B.
    EXPECT_EQ(t.d->rootGroup(), t.root);

    // Out of the tree and back: it is appended at the end of its new owner.
    t.c->setOwnerGroup(nullptr);
    // Once detached, C is the top of its own small tree, and the container is left with A and B.
    EXPECT_EQ(t.c->rootGroup(), t.c);
    EXPECT_EQ(t.root->subGroupAllCount(), 2);
    // Putting C back is also needed for the clean-up: while it is detached, deleting the root in
    // ~Tree does not reach C and D.
    t.c->setOwnerGroup(t.root);
    // The iterator pair turns the fwvector into the std::vector that names takes. C now stands
    // after B, followed by its own sub group D.
    EXPECT_EQ(names({t.root->subGroupsAll().begin(), t.root->subGroupsAll().end()}), "A,B,C,D");
}

// A below D would close the ring A, C, D, A, cut off from the container, and a walk up the owners
// would never reach an end. The dump taken before and compared after shows that the refusal comes
// without any list having changed.
TEST(FwGroupTest, RejectsItselfOrADescendantAsOwner)
{
    Tree t;
    const std::string before = dumpState(t.root, {});
    expectIException([&] { t.a->setOwnerGroup(t.d); }, IEX_INTERNAL, "FwGroup::setOwnerGroup",
                     "Group A cannot be moved below its own descendant D");
    expectIException([&] { t.a->setOwnerGroup(t.a); }, IEX_INTERNAL, "FwGroup::setOwnerGroup",
                     "Group A cannot be moved below itself");
    EXPECT_EQ(dumpState(t.root, {}), before);
}

TEST(FwGroupTest, QualifiedNamesAndTypeIds)
{
    Tree t;
    auto *member = new FwGroupUser(nullptr, 30, "m", t.c, t.u, false);
    auto *other = new FwGroupGroup(nullptr, 31, "o", t.a, t.b, false);
    // Constructors give groups a first qualified name; type ids wait.
    EXPECT_EQ(t.d->qualifiedName(), "A.C.D");
    // Zero marks a type id that has not been computed yet.
    EXPECT_EQ(t.d->typeId(), 0);

    // The ends are prepared before the links, since the qualified name of a link is made from
    // those ends: group A.C and user u give "A.C.u". The links' own names, m and o, do not appear
    // in it.
    t.root->prepare();
    t.u->prepare();
    member->prepare();
    other->prepare();
    struct Case {
        const FwSchema *element;
        const char *qualifiedName;
    };
    // The container adds no prefix, so A is "A" and not "/.A". The link from A to B is "A.B"
    // although B itself stays "B", as B lies below the container and not below A.
    const Case cases[] = {
        {t.root, "/"}, {t.a, "A"}, {t.c, "A.C"}, {t.d, "A.C.D"}, {t.b, "B"},
        {t.u, "u"},    {member, "A.C.u"},        {other, "A.B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qualifiedName);
        EXPECT_EQ(c.element->qualifiedName(), c.qualifiedName);
        // The type id must be the hash of the full qualified name, so two elements with the same
        // qualified name share one.
        EXPECT_EQ(c.element->typeId(), computeHash(c.qualifiedName));
    }

    // A renamed group keeps its names until the next prepare.
    t.a->setName("Staff");
    EXPECT_EQ(t.c->qualifiedName(), "A.C");
    // Preparing the container reaches down to C, whose name depends on the renamed A two levels
    // below the top.
    t.root->prepare();
    EXPECT_EQ(t.c->qualifiedName(), "Staff.C");
}

TEST(FwGroupTest, IndexedAccessorsCheckTheIndex)
{
    // C has one of everything: sub group D (so one group below it), member
    // u, and B as other owner and as other sub group.
    Tree t;
    // The links must exist before the table further down is built, because the counts are read at
    // that moment. Link o makes B a sub group of C, and link p makes B an owner of C.
    new FwGroupUser(nullptr, 30, "m", t.c, t.u, false);
    new FwGroupGroup(nullptr, 31, "o", t.c, t.b, false);
    new FwGroupGroup(nullptr, 32, "p", t.b, t.c, false);
    // Returning const void * lets accessors with different result types share one table. The
    // function field doubles as the name the exception has to carry.
    struct Case {
        const char *function;
        std::function<const void *(int)> call;
        int count;
    };
    const Case cases[] = {
        {"FwGroup::subGroup", [&](int i) { return t.c->subGroup(i); }, t.c->subGroupCount()},
        {"FwGroup::subGroupAll", [&](int i) { return t.c->subGroupAll(i); }, t.c->subGroupAllCount()},
        {"FwGroup::subGroupUser", [&](int i) { return t.c->subGroupUser(i); }, t.c->subGroupUserCount()},
        {"FwGroup::subUser", [&](int i) { return t.c->subUser(i); }, t.c->subUserCount()},
        {"FwGroup::otherOwnerGroupGroup", [&](int i) { return t.c->otherOwnerGroupGroup(i); },
         t.c->otherOwnerGroupGroupCount()},
        {"FwGroup::otherSubGroupGroup", [&](int i) { return t.c->otherSubGroupGroup(i); },
         t.c->otherSubGroupGroupCount()},
        {"FwGroup::otherOwnerGroup", [&](int i) { return t.c->otherOwnerGroup(i); },
         t.c->otherOwnerGroupCount()},
        {"FwGroup::otherSubGroup", [&](int i) { return t.c->otherSubGroup(i); }, t.c->otherSubGroupCount()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        // With a count of 1 the sole valid index is 0, and the loop below tries the two nearest
        // bad ones, -1 and 1. A wrong count would make these bounds meaningless, hence the ASSERT.
        ASSERT_EQ(c.count, 1);
        EXPECT_NE(c.call(0), nullptr);
        for (int index : {-1, c.count})
            expectIException([&] { c.call(index); }, IEX_BAD_INDEX, c.function, "");
    }
    EXPECT_EQ(t.c->subUser(0), t.u);
    EXPECT_EQ(t.c->otherOwnerGroup(0), t.b);
    EXPECT_EQ(t.c->otherSubGroup(0), t.b);
    // A user answers out-of-range indexes with null.
    EXPECT_EQ(t.u->ownerGroup(-1), nullptr);
    EXPECT_EQ(t.u->ownerGroup(1), nullptr);
    EXPECT_EQ(t.u->ownerGroupUser(1), nullptr);
    EXPECT_EQ(t.u->ownerGroup(0), t.c);
}

TEST(FwGroupTest, ListsHoldEachLinkOnce)
{
    Tree t;
    auto *link = new FwGroupUser(nullptr, 30, "m", t.a, t.u, false);
    link->setOwnerGroup(t.a); // leaves and joins again: still one entry
    link->setSubUser(t.u);
    EXPECT_EQ(t.a->subGroupUserCount(), 1);
    EXPECT_EQ(t.u->ownerGroupUserCount(), 1);
    // One link object changes sides: A must drop it, B must take it, and u keeps a single entry
    // that now names B.
    link->setOwnerGroup(t.b);
    EXPECT_EQ(dumpState(t.root, {t.u}),
              "/ owner=- subs=A,B all=A,C,D,B members= otherOwners= otherSubs=\n"
              "A owner=/ subs=C all=C,D members= otherOwners= otherSubs=\n"
              "C owner=A subs=D all=D members= otherOwners= otherSubs=\n"
              "D owner=C subs= all= members= otherOwners= otherSubs=\n"
              "B owner=/ subs= all= members=u otherOwners= otherSubs=\n"
              "u groups=B\n");
}

// The rule looks at direct membership in the group named ADMIN_GROUP_NAME. Neither lying below
// that group nor being joined to it by a group link passes the right on.
TEST(FwGroupTest, AdministratorRule)
{
    FwRoleContext roles(nullptr);
    FwGroup *root = roles.rootGroup();
    auto *adminGroup = new FwGroup(nullptr, 2, FwGroup::ADMIN_GROUP_NAME, root, false);
    auto *below = new FwGroup(nullptr, 3, "below", adminGroup, false);
    auto *linked = new FwGroup(nullptr, 4, "linked", root, false);
    new FwGroupGroup(nullptr, 40, "l", adminGroup, linked, false);

    // Creates a user, hands it to roles, which the test relies on to free it, and joins it to the
    // group if one is given. Link ids start at 100, so user 6 gets link 106, clear of the ids used
    // for the groups.
    auto user = [&](int id, FwGroup *group) {
        auto *u = new FwUser(nullptr, id, "u" + std::to_string(id), "", "", false);
        roles.addUser(u);
        if (group)
            new FwGroupUser(nullptr, 100 + id, "", group, u, false);
        return u;
    };
    struct Case {
        const char *name;
        const IRole *role;
        bool admin;
    };
    // The users come into being while the table is built. Users 1 and 5 both have no links, so the
    // id alone accounts for their different answers.
    const Case cases[] = {
        {"user 1 without links", user(1, nullptr), true},
        {"other user without links", user(5, nullptr), false},
        {"member of adminGroup", user(6, adminGroup), true},
        {"member of a group below adminGroup", user(7, below), false},
        {"member of a group adminGroup owns by a link", user(8, linked), false},
        {"adminGroup", adminGroup, true},
        {"group below adminGroup", below, false},
        {"container", root, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.role->isAdmin(), c.admin);
    }
}

// Two collectors are compared. The plain one climbs from each membership to just below the
// container and keeps duplicates, so A appears twice for a user in B and C. The one with other
// owners also follows group links and adds a group once.
TEST(FwGroupTest, OwnerGroupCollectionOrders)
{
    FwRoleContext roles(nullptr);
    FwGroup *root = roles.rootGroup();
    auto *a = new FwGroup(nullptr, 10, "A", root, false);
    auto *b = new FwGroup(nullptr, 11, "B", a, false);
    auto *c = new FwGroup(nullptr, 12, "C", a, false);
    auto *g = new FwGroup(nullptr, 13, "G", root, false);
    auto *x = new FwGroup(nullptr, 14, "X", root, false);
    auto *y = new FwGroup(nullptr, 15, "Y", root, false);
    new FwGroupGroup(nullptr, 40, "", x, g, false);
    new FwGroupGroup(nullptr, 41, "", y, g, false);
    // A cycle of links: G is an other owner of X as well.
    new FwGroupGroup(nullptr, 42, "", g, x, false);
    auto *u = new FwUser(nullptr, 20, "u", "", "", false);
    roles.addUser(u);
    new FwGroupUser(nullptr, 30, "", b, u, false);
    new FwGroupUser(nullptr, 31, "", c, u, false);
    auto *lone = new FwUser(nullptr, 21, "lone", "", "", false);
    roles.addUser(lone);

    // The before list is what the vector holds when the collector is called. It shows that results
    // are appended, and that the variant with other owners treats groups already present as
    // visited.
    struct Case {
        const char *name;
        std::function<void(std::vector<FwGroup *> &)> collect;
        std::vector<FwGroup *> before;
        const char *expected;
    };
    // For G the links to X and Y are stacked in that order, so Y is taken first and the result is
    // G,Y,X. X leads back to G, which is already held, and that check is what ends the walk around
    // the cycle. With Y held beforehand, the result is Y,G,X.
    const Case cases[] = {
        {"container", [&](auto &v) { root->collectOwnerGroups(v); }, {}, ""},
        {"group below the container", [&](auto &v) { a->collectOwnerGroups(v); }, {}, "A"},
        {"user in B and C", [&](auto &v) { u->collectOwnerGroups(v); }, {}, "B,A,C,A"},
        {"user in B and C with other", [&](auto &v) { u->collectOwnerGroupsWithOther(v); }, {}, "B,A,C"},
        {"other owners, last pushed first", [&](auto &v) { g->collectOwnerGroupsWithOther(v); }, {}, "G,Y,X"},
        {"held groups are skipped", [&](auto &v) { g->collectOwnerGroupsWithOther(v); }, {y}, "Y,G,X"},
        {"appends to what is there", [&](auto &v) { b->collectOwnerGroups(v); }, {g}, "G,B,A"},
        {"user without links", [&](auto &v) { lone->collectOwnerGroupsWithOther(v); }, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the case is const and the collector appends to its argument.
        std::vector<FwGroup *> groups = c.before;
        c.collect(groups);
        EXPECT_EQ(names(groups), c.expected);
    }
}

TEST(FwGroupTest, SearchesBelowAGroup)
{
    Tree t;
    new FwGroupUser(nullptr, 30, "", t.d, t.u, false);
    new FwGroupUser(nullptr, 31, "", t.b, t.v, false);
    // The lookup by type id below needs this, since without it the groups would still have type id
    // 0.
    t.root->prepare();
    EXPECT_EQ(t.root->findGroupById(13), t.d);
    // The search includes the group it starts from, and -1 is the real id of the container here,
    // not a marker for "none".
    EXPECT_EQ(t.root->findGroupById(-1), t.root);
    EXPECT_EQ(t.a->findGroupById(11), nullptr); // B is not below A
    EXPECT_EQ(t.root->findGroupByTypeId(computeHash("A.C")), t.c);
    EXPECT_EQ(t.root->findUserById(21), t.v);
    // Users are found through the members of the groups below: u belongs to D, which A reaches
    // through C.
    EXPECT_EQ(t.a->findUserById(20), t.u);
    EXPECT_EQ(t.a->findUserById(21), nullptr);
    EXPECT_EQ(t.root->findGroupById(99), nullptr);
}

TEST(FwGroupTest, DestroyingAGroupDestroysEverythingThatTouchesIt)
{
    Tree t;
    new FwGroupUser(nullptr, 30, "", t.c, t.u, false);
    new FwGroupUser(nullptr, 31, "", t.d, t.v, false);
    new FwGroupUser(nullptr, 32, "", t.b, t.v, false);
    new FwGroupGroup(nullptr, 40, "", t.c, t.b, false); // C owns B by a link
    new FwGroupGroup(nullptr, 41, "", t.b, t.d, false); // B owns D by a link
    new FwGroupGroup(nullptr, 42, "", t.d, t.c, false); // inside the subtree
    // D goes with C, and so do the five links with an end in that subtree. Link 42 has both ends
    // there, so it can be reached from two sides and still must be destroyed just once. Link 32
    // between B and v survives. Afterwards t.c and t.d dangle and must not be used; ~Tree does not
    // touch them.
    delete t.c;
    EXPECT_EQ(dumpState(t.root, {t.u, t.v}),
              "/ owner=- subs=A,B all=A,B members= otherOwners= otherSubs=\n"
              "A owner=/ subs= all= members= otherOwners= otherSubs=\n"
              "B owner=/ subs= all= members=v otherOwners= otherSubs=\n"
              "u groups=\n"
              "v groups=B\n");
}

TEST(FwGroupTest, DestroyingAUserDestroysItsMemberships)
{
    Tree t;
    // A separate user instead of t.u, because ~Tree would delete t.u a second time.
    auto *u = new FwUser(nullptr, 22, "w", "", "", false);
    new FwGroupUser(nullptr, 30, "", t.a, u, false);
    new FwGroupUser(nullptr, 31, "", t.d, u, false);
    new FwGroupUser(nullptr, 32, "", t.d, t.v, false);
    delete u;
    EXPECT_EQ(t.a->subGroupUserCount(), 0);
    // Must stop the test on failure, as subUser(0) throws when the list is empty.
    ASSERT_EQ(t.d->subGroupUserCount(), 1);
    EXPECT_EQ(t.d->subUser(0), t.v);
}

TEST(FwGroupTest, LocalCopiesOwnTheirReferenceCopies)
{
    Tree t;
    auto *member = new FwGroupUser(nullptr, 30, "m", t.c, t.u, false);
    auto *other = new FwGroupGroup(nullptr, 31, "o", t.a, t.b, false);
    // The reference copies carry the type ids of the originals, so those have to be computed
    // before cloning.
    t.root->prepare();
    t.u->prepare();
    const std::string before = dumpState(t.root, {t.u, t.v});

    // The copy gets a stand-alone owner that it owns itself, so the unique_ptr frees both.
    std::unique_ptr<FwGroup> group(t.c->cloneLocal());
    ASSERT_NE(group->ownerGroup(), nullptr);
    EXPECT_NE(group->ownerGroup(), t.a);
    EXPECT_TRUE(group->localCopy());
    // The text reads id/kind/typeId, so group A with id 10 and kind 7 starts with "10/7/".
    EXPECT_EQ(refRecordText(group->ownerGroup()), "10/7/" + std::to_string(computeHash("A")));
    EXPECT_EQ(group->ownerGroup()->name(), "A");
    // Copying stops one level up: the reference copy of A has no owner of its own, and its one sub
    // group is the local copy. Nothing below C is copied either, so D is absent.
    EXPECT_EQ(group->ownerGroup()->ownerGroup(), nullptr);
    EXPECT_EQ(group->ownerGroup()->subGroupCount(), 1);
    EXPECT_EQ(group->subGroupCount(), 0);
    // The copy starts without a type id of its own, while its reference owner keeps the one of the
    // real A.
    EXPECT_EQ(group->typeId(), 0);

    std::unique_ptr<FwGroupUser> memberCopy(member->cloneLocal());
    EXPECT_EQ(refRecordText(memberCopy->ownerGroup()), "12/7/" + std::to_string(computeHash("A.C")));
    EXPECT_EQ(refRecordText(memberCopy->subUser()), "20/8/" + std::to_string(computeHash("u")));
    EXPECT_EQ(memberCopy->subUser()->password(), "digest-u");
    EXPECT_EQ(memberCopy->subUser()->ownerGroupUserCount(), 1);

    std::unique_ptr<FwGroupGroup> otherCopy(other->cloneLocal());
    EXPECT_EQ(otherCopy->ownerGroup()->name(), "A");
    EXPECT_EQ(otherCopy->subGroup()->name(), "B");

    // Giving a local copy the end it already owns changes nothing.
    memberCopy->setOwnerGroup(memberCopy->ownerGroup());
    // The copy owns its current owner, so a setter that freed the old end before joining the new
    // one would join a freed group here.
    group->setOwnerGroup(group->ownerGroup());
    EXPECT_EQ(memberCopy->ownerGroup()->subGroupUserCount(), 1);

    // The real tree never saw any of the copies.
    EXPECT_EQ(dumpState(t.root, {t.u, t.v}), before);
    // Destroying the copies runs the code that leaves lists and frees ends, so the dump is
    // compared once more to show that the real objects were not reached.
    group.reset();
    memberCopy.reset();
    otherCopy.reset();
    EXPECT_EQ(dumpState(t.root, {t.u, t.v}), before);
}

TEST(FwGroupTest, UserLocalCopyHasNoLinksAndOwnScopes)
{
    Tree t;
    new FwGroupUser(nullptr, 30, "m", t.a, t.u, false);
    std::unique_ptr<FwUser> copy(t.u->cloneLocal());
    EXPECT_TRUE(copy->localCopy());
    EXPECT_EQ(copy->ownerGroupUserCount(), 0);
    EXPECT_EQ(copy->password(), "digest-u");
    EXPECT_EQ(copy->passwordSalt(), "salt-u");
    // The copy needs its own scope container, or adding a scope to it would change the real user.
    EXPECT_NE(copy->fwPermScopes(), t.u->fwPermScopes());
    EXPECT_EQ(copy->typeId(), 0);
}

TEST(FwGroupTest, PermissionScopeItemsOfAUser)
{
    SchemaFixture s;
    // The scope holds its root item by shared_ptr, while the item is given a raw pointer to the
    // scope, so the two do not keep each other alive.
    auto makeScope = [&](int scopeId, int itemId) {
        auto scope = std::make_shared<FwScope>(scopeId, "s" + std::to_string(scopeId), s.asset, 'P');
        auto item = std::make_shared<FwScopeItem>(itemId, SIT_CLASS, s.asset, -1, scope.get());
        scope->setRootScopeItem(item);
        return scope;
    };
    // Declared after the fixture, so it is destroyed first, while the service context its roles
    // were given still exists.
    FwRoleContext roles(s.ctx.get());
    auto *top = new FwGroup(s.ctx.get(), 10, "top", roles.rootGroup(), false);
    auto *direct = new FwGroup(s.ctx.get(), 11, "direct", top, false);
    auto *linked = new FwGroup(s.ctx.get(), 12, "linked", roles.rootGroup(), false);
    new FwGroupGroup(s.ctx.get(), 40, "", linked, direct, false);
    auto *u = new FwUser(s.ctx.get(), 20, "u", "", "", false);
    roles.addUser(u);
    new FwGroupUser(s.ctx.get(), 30, "", direct, u, false);

    // Each scope item gets its own id, so the collected ids tell where they came from: 501 the
    // user, 503 the direct group, 504 the group above, 505 the linked group. Scope 2 has no root
    // item and must add nothing.
    u->fwPermScopes()->addScope(makeScope(1, 501));
    u->fwPermScopes()->addScope(std::make_shared<FwScope>(2, "no root", s.asset, 'P'));
    direct->fwPermScopes()->addScope(makeScope(3, 503));
    top->fwPermScopes()->addScope(makeScope(4, 504));
    linked->fwPermScopes()->addScope(makeScope(5, 505));

    std::vector<FwScopeItem *> items;
    u->collectPermScopeItems(items);
    std::string ids;
    for (const FwScopeItem *item : items)
        ids += std::to_string(item->id()) + " ";
    // Own items, then those of the direct group only.
    EXPECT_EQ(ids, "501 503 ");

    // This search runs downwards from a group, whereas the role context also covers the users and
    // the groups outside top.
    EXPECT_EQ(top->findScopeItemByScopeItemId(503)->id(), 503); // below top
    EXPECT_EQ(direct->findScopeItemByScopeItemId(504), nullptr); // above direct
    EXPECT_EQ(roles.findScopeItemByScopeItemId(501)->id(), 501);
    EXPECT_EQ(roles.findScopeItemByScopeItemId(505)->id(), 505);
    EXPECT_EQ(roles.findScopeItemByScopeItemId(999), nullptr);
}

TEST(FwGroupTest, WholeElementRecordsRoundTrip)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    FwRoleContext roles(ctx.get());
    auto *a = new FwGroup(ctx.get(), 10, "A", roles.rootGroup(), false);
    auto *c = new FwGroup(ctx.get(), 12, "C", a, false);
    new FwGroup(ctx.get(), 13, "D", c, false);
    new FwGroup(ctx.get(), 14, "E", a, false);
    auto *u = new FwUser(ctx.get(), 20, "u", "digest", "salt", false);
    roles.addUser(u);
    auto *member = new FwGroupUser(ctx.get(), 30, "m", c, u, false);
    auto *other = new FwGroupGroup(ctx.get(), 31, "o", a, c, false);
    roles.prepare();
    member->prepare();
    other->prepare();
    // Cloned after the prepare calls, so that the reference ends carry real type ids into the
    // records.
    std::unique_ptr<FwGroup> localGroup(c->cloneLocal());
    std::unique_ptr<FwGroupUser> localMember(member->cloneLocal());
    std::unique_ptr<FwGroupGroup> localOther(other->cloneLocal());

    // One line per element: the values its record carries, its ends or
    // owner as id/kind/typeId and name, and the groups below it.
    std::function<std::string(const FwSchema *)> describe = [&](const FwSchema *e) -> std::string {
        std::string out = "kind=" + std::to_string(e->fwType()) + " id=" + std::to_string(e->id()) +
                          " local=" + std::to_string(e->localCopy()) + " name=" + e->name() +
                          " typeId=" + std::to_string(e->typeId());
        // Prints an end as id/kind/typeId:name. A reference with an empty name therefore finishes
        // with a bare colon, which sets it apart from a real end.
        auto end = [](const ISchema *s) { return s ? refRecordText(s) + ":" + s->name() : "-"; };
        if (auto *g = dynamic_cast<const FwGroup *>(e)) {
            out += " owner=" + end(g->ownerGroup()) + " subs=[";
            for (const FwGroup *sub : g->subGroups())
                out += " " + describe(sub);
            out += " ]";
        } else if (auto *usr = dynamic_cast<const FwUser *>(e)) {
            out += " pw=" + usr->password() + " salt=" + usr->passwordSalt();
        } else if (auto *l = dynamic_cast<const FwGroupUser *>(e)) {
            out += " owner=" + end(l->ownerGroup()) + " user=" + end(l->subUser());
        } else if (auto *l2 = dynamic_cast<const FwGroupGroup *>(e)) {
            out += " owner=" + end(l2->ownerGroup()) + " sub=" + end(l2->subGroup());
        }
        return out;
    };

    const std::string hA = std::to_string(computeHash("A"));
    const std::string hC = std::to_string(computeHash("A.C"));
    const std::string hU = std::to_string(computeHash("u"));
    struct Case {
        const FwSchema *element;
        std::string expected;
    };
    // A is read back with owner "-" although it lies below the container, because the record of a
    // real group does not restore its owner; the sub groups come nested inside it. The link from A
    // to C has the qualified name "A.C", so its type id equals that of group C.
    const Case cases[] = {
        {u, "kind=8 id=20 local=0 name=u typeId=" + hU + " pw=digest salt=salt"},
        {a, "kind=7 id=10 local=0 name=A typeId=" + hA + " owner=- subs=[ kind=7 id=12 local=0 name=C typeId=" +
                hC + " owner=10/7/" + hA + ":A subs=[ kind=7 id=13 local=0 name=D typeId=" +
                std::to_string(computeHash("A.C.D")) + " owner=12/7/" + hC +
                ":C subs=[ ] ] kind=7 id=14 local=0 name=E typeId=" + std::to_string(computeHash("A.E")) +
                " owner=10/7/" + hA + ":A subs=[ ] ]"},
        {localGroup.get(), "kind=7 id=12 local=1 name=C typeId=0 owner=10/7/" + hA + ": subs=[ ]"},
        // Real links find their ends in the task's role context.
        {member, "kind=9 id=30 local=0 name=m typeId=" + std::to_string(computeHash("A.C.u")) +
                     " owner=12/7/" + hC + ":C user=20/8/" + hU + ":u"},
        {other, "kind=10 id=31 local=0 name=o typeId=" + std::to_string(computeHash("A.C")) +
                    " owner=10/7/" + hA + ":A sub=12/7/" + hC + ":C"},
        // Local copies get reference copies with empty names.
        {localMember.get(), "kind=9 id=30 local=1 name=m typeId=0 owner=12/7/" + hC + ": user=20/8/" + hU + ":"},
        {localOther.get(), "kind=10 id=31 local=1 name=o typeId=0 owner=10/7/" + hA + ": sub=12/7/" + hC + ":"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.expected);
        StreamTask task(ctx.get());
        // Real links are written with the ids of their ends, so the reader needs this context to
        // find c, u and a.
        task.task.p()->setRoleContext(&roles);
        row.element->serializeSchema(&task.task);
        // A marker behind the record. If it is the one value left after reading, the reader
        // consumed exactly what the writer produced.
        IVariant("after").serialize(task.stream);
        std::unique_ptr<FwSchema> read(FwSchema::deserializeSchema(&task.task));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(describe(read.get()), row.expected);
        EXPECT_EQ(read->serviceCtx(), ctx.get());
        EXPECT_EQ(remainingValues(task), "after|");
        if (read->fwType() == IST_GROUPUSER || read->fwType() == IST_GROUPGROUP) {
            // The real link read joined the live ends; destroying it leaves
            // them as they were.
            read.reset();
            // While it lived, the link read from the stream was a second membership beside the
            // original, so these counts must be back at 1.
            EXPECT_EQ(c->subGroupUserCount(), 1);
            EXPECT_EQ(u->ownerGroupUserCount(), 1);
            EXPECT_EQ(c->otherOwnerGroupGroupCount(), 1);
        }
    }
}

TEST(FwGroupTest, ChangeRecordsRefuseLinksThatWouldJoinTheTasksRoles)
{
    // A link record that is not a local copy finds its ends in the task's
    // role context and joins them; a change record holds detached copies.
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    FwRoleContext roles(ctx.get());
    auto *a = new FwGroup(ctx.get(), 10, "A", roles.rootGroup(), false);
    auto *c = new FwGroup(ctx.get(), 12, "C", a, false);
    auto *u = new FwUser(ctx.get(), 20, "u", "digest", "salt", false);
    roles.addUser(u);
    // The links are local objects, unlike elsewhere. Declared after roles, they are destroyed
    // first and leave the lists of c, u and a before those are freed; otherwise the groups would
    // try to delete objects on the stack.
    const FwGroupUser member(ctx.get(), 30, "m", c, u, false);
    const FwGroupGroup other(ctx.get(), 31, "o", a, c, false);
    struct Case {
        const FwSchema *element;
        const char *message;
    };
    const Case cases[] = {
        {&member, "Change record element m of kind 9 is not a local copy"},
        {&other, "Change record element o of kind 10 is not a local copy"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.message);
        StreamTask task(ctx.get());
        task.task.p()->setRoleContext(&roles);
        // The change record is put together by hand, with three values before the element and
        // three after it, so that an element which is no local copy can be placed inside.
        for (const IVariant &v : {IVariant(1), IVariant(0), IVariant(1)})
            v.serialize(task.stream);
        row.element->serializeSchema(&task.task);
        for (const IVariant &v : {IVariant(0), IVariant('D'), IVariant(IDateTime())})
            v.serialize(task.stream);
        // The delete frees the entry in case the call returns instead of throwing.
        expectIException([&] { delete FwSyncEntry::deserialize(&task.task); }, IEX_INTERNAL,
                         "FwSyncEntry::deserialize", row.message);
        // The counts are still 1, so the refused link left no entry behind in the lists of the
        // live roles.
        EXPECT_EQ(c->subGroupUserCount(), 1);
        EXPECT_EQ(u->ownerGroupUserCount(), 1);
        EXPECT_EQ(c->otherOwnerGroupGroupCount(), 1);
        EXPECT_EQ(a->otherSubGroupGroupCount(), 1);
    }
}

TEST(FwGroupTest, LinkRecordValuesAndUnknownEnds)
{
    Tree t;
    auto *member = new FwGroupUser(nullptr, 30, "m", t.c, t.u, false);
    // Fixed type ids make the record readable without hashes: 12|77 is the group end and 20|88 the
    // user end. The 0 before them is the type id of the link, which was not prepared.
    t.c->setTypeId(77);
    t.u->setTypeId(88);
    StreamTask task;
    member->serialize(&task.task);
    EXPECT_EQ(remainingValues(task), "30|9|false|m|0|12|77|20|88|");

    // Read against a role context that holds neither end: both stay empty.
    member->serialize(&task.task);
    FwRoleContext empty(nullptr);
    task.task.p()->setRoleContext(&empty);
    std::unique_ptr<FwGroupUser> read(FwGroupUser::deserialize(&task.task));
    // An end that cannot be found is left null and raises no exception, so code using a link that
    // was read must expect null ends.
    EXPECT_EQ(read->ownerGroup(), nullptr);
    EXPECT_EQ(read->subUser(), nullptr);
}

TEST(FwGroupTest, ReadersRefuseRecordsOfAnotherKind)
{
    Tree t;
    struct Case {
        const char *name;
        std::function<void(StreamTask &)> write;
        std::function<void(StreamTask &)> read;
        const char *function;
        const char *message;
    };
    // The exception for a wrong role kind names FwRole::deserialize, which both role readers go
    // through, while the link reader does its own check. The temporary link in the last row joins
    // A and B just until its record is written.
    const Case cases[] = {
        {"user record read as a group",
         [&](StreamTask &s) { t.u->serialize(&s.task); },
         [](StreamTask &s) { delete FwGroup::deserialize(&s.task); }, "FwRole::deserialize",
         "Role record carries element kind 8 where kind 7 was expected"},
        {"group record read as a user",
         [&](StreamTask &s) { t.d->serialize(&s.task); },
         [](StreamTask &s) { delete FwUser::deserialize(&s.task); }, "FwRole::deserialize",
         "Role record carries element kind 7 where kind 8 was expected"},
        {"group-group link read as a group-user link",
         [&](StreamTask &s) { FwGroupGroup(nullptr, 1, "x", t.a, t.b, false).serialize(&s.task); },
         [](StreamTask &s) { delete FwGroupUser::deserialize(&s.task); }, "FwGroupUser::deserialize",
         "Group-user link record carries element kind 10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask s;
        c.write(s);
        expectIException([&] { c.read(s); }, IEX_INTERNAL, c.function, c.message);
    }
}

TEST(FwGroupTest, GroupRecordAllowsALocalCopyOnlyAtTheTop)
{
    Tree t;
    t.c->setLocalCopy(true); // a sub group flagged as a copy: a forged record
    StreamTask task;
    t.a->serialize(&task.task);
    // Taken back before ~Tree runs, so that C is destroyed as the ordinary group it is.
    t.c->setLocalCopy(false);
    expectIException([&] { delete FwGroup::deserialize(&task.task); }, IEX_INTERNAL,
                     "FwGroup::deserialize", "Sub group C of a group record is marked as a local copy");

    FwGroup orphan(nullptr, 5, "orphan", nullptr, true);
    StreamTask out;
    expectIException([&] { orphan.serialize(&out.task); }, IEX_INTERNAL, "FwGroup::serialize",
                     "Local copy of group orphan has no owner group");
    // The refusal comes before the first byte is written, so a failed write leaves no partial
    // record in the stream.
    EXPECT_EQ(out.stream->buffer()->size(), 0u);
}

TEST(FwGroupTest, PermissionScopesTravelWithTheRoleRecord)
{
    SchemaFixture s;
    FwUser user(s.ctx.get(), 20, "u", "", "", false);
    user.fwPermScopes()->addScope(std::make_shared<FwScope>(7, "mine", s.asset, 'P'));
    StreamTask task(s.ctx.get(), s.root);
    user.serialize(&task.task);
    std::unique_ptr<FwUser> read(FwUser::deserialize(&task.task));
    // Stops the test if the list is empty, since scope(0) is read next. The scope has no root item
    // and still has to arrive.
    ASSERT_EQ(read->fwPermScopes()->scopeCount(), 1);
    EXPECT_EQ(read->fwPermScopes()->scope(0)->name(), "mine");
}

TEST(FwGroupTest, GroupRecordsMakeGroupsOnlyAsTheirRecordsArrive)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    // The record of a group without sub groups ends in its sub-group count
    // (an int value, 5 bytes); what comes before is the group's own part.
    FwGroup a(ctx.get(), 10, "A", nullptr, false);
    StreamTask lone(ctx.get());
    a.serialize(&lone.task);
    const auto &bytes = lone.stream->buffer();
    // Refers to the buffer of lone, which must stay alive and unchanged while records are built
    // from it. Each call writes a group with the same id and name, and the caller adds the
    // sub-group count.
    const auto writeOwnPart = [&](StreamTask &t) { t.stream->write(bytes->data(), bytes->size() - 5); };

    // A announces sub groups just below the stream's limit; one arrives.
    StreamTask cut(ctx.get());
    writeOwnPart(cut);
    // Setting aside 250000000 pointers of 8 bytes in advance would take 2 GB. The reader has to
    // create groups one by one instead, and fail with a connection error when the stream runs dry
    // after the first.
    IVariant(250000000).serialize(cut.stream);
    writeOwnPart(cut);
    IVariant(0).serialize(cut.stream);
    // Written out instead of using expectIException, because just the kind of the exception
    // matters here.
    try {
        delete FwGroup::deserialize(&cut.task);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_CONNECTION) << e.formatAll();
    }

    // A chain of 1000 groups, each the only sub group of the one above, is
    // read with its lists of all sub groups and freed.
    const int depth = 1000;
    StreamTask chain(ctx.get());
    for (int i = 0; i < depth; ++i) {
        writeOwnPart(chain);
        // Groups 0 to 998 announce one sub group each and group 999 announces none, which closes
        // the chain.
        IVariant(i + 1 < depth ? 1 : 0).serialize(chain.stream);
    }
    std::unique_ptr<FwGroup> read(FwGroup::deserialize(&chain.task));
    ASSERT_TRUE(read);
    // The top group has 999 groups below it and the next one 998. Over the whole chain this adds
    // up to 499500 entries, so building the lists has to cope with deep nesting.
    EXPECT_EQ(read->subGroupAllCount(), depth - 1);
    EXPECT_EQ(read->subGroupCount(), 1);
    EXPECT_EQ(read->subGroup(0)->subGroupAllCount(), depth - 2);
}
