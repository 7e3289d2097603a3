/*
 * Tests for FwRoleContext, which holds the users and groups of a service, the links between them,
 * and a container group with id -1 at the top of the tree. Most tests build a small tree by hand,
 * run one operation on it (look up, export, synchronize, serialize, merge or cut down to one user)
 * and compare the result with a text of the expected state. The text comes from the context's own
 * toString() or from the more detailed dump() below, which also shows ids, type ids, digests and
 * links. Company supplies the shared tree, and expectIException checks refusals down to the
 * message.
 */
#include "tessary/roles/fwrolecontext.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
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

// Gives "-" for a null element, so dump() can still print a link that has lost one of its ends.
std::string nameOf(const ISchema *e)
{
    return e ? e->name() : std::string("-");
}

/// The whole state of a context, one line per user and per group (depth
/// first, sub groups in index order, indented), with every list of each.
/// With `withIds` the ids of roles and links are shown too; without them
/// two contexts that differ only in ids compare equal.
std::string dump(const FwRoleContext &roles, bool withIds = true)
{
    // The colon belongs to the optional part: with ids a user prints as "20:u", without them as
    // "u".
    auto id = [withIds](const FwSchema *e) { return withIds ? std::to_string(e->id()) + ":" : std::string(); };
    std::string out;
    for (const FwUser *u : roles.users()) {
        out += "user " + id(u) + u->name() + " qn=" + u->qualifiedName() +
               " type=" + std::to_string(u->typeId()) + " pw=" + u->password() + " salt=" + u->passwordSalt() +
               " groups=";
        for (const FwGroupUser *l : u->ownerGroupUsers())
            out += " " + nameOf(l->ownerGroup());
        out += "\n";
    }
    // An explicit stack replaces recursion. Each entry carries its depth, which becomes two spaces
    // of indent per level.
    std::vector<std::pair<const FwGroup *, size_t>> stack{{roles.rootGroup(), 0}};
    while (!stack.empty()) {
        auto [g, depth] = stack.back();
        stack.pop_back();
        out += std::string(2 * depth, ' ') + "group " + id(g) + g->name() + " qn=" + g->qualifiedName() +
               " type=" + std::to_string(g->typeId()) + " members=";
        for (const FwGroupUser *l : g->subGroupUsers())
            out += " " + id(l) + nameOf(l->subUser()) + (withIds ? "(" + l->qualifiedName() + ")" : "");
        out += " otherOwners=";
        for (const FwGroupGroup *l : g->otherOwnerGroupGroups())
            out += " " + id(l) + nameOf(l->ownerGroup()) + (withIds ? "(" + l->qualifiedName() + ")" : "");
        out += " otherSubs=";
        // Links to other sub groups are listed by name alone, because the same link appears with
        // its id under otherOwners of the sub group.
        for (const FwGroupGroup *l : g->otherSubGroupGroups())
            out += " " + nameOf(l->subGroup());
        out += "\n";
        // Pushed from the last sub group to the first, so that the first is popped next and the
        // lines come out in index order.
        for (int i = g->subGroupCount() - 1; i >= 0; --i)
            stack.emplace_back(g->subGroups()[i], depth + 1);
    }
    return out;
}

/// A service's roles: users admin (1), u and v; the container with
/// adminGroup (2, member admin) and S (member u), T below S (members u and
/// v); adminGroup an other owner of T. Everything prepared.
struct Company {
    // Both initialisers read the constructor's parameter, which hides the member of the same name,
    // so the order in which the two members are declared does not matter here.
    explicit Company(IServiceCtx *ctx = nullptr) : roles(ctx), ctx(ctx)
    {
        admin = addUser(1, FwUser::ADMIN_USER_NAME, "d-admin", "s-admin");
        u = addUser(20, "u", "d-u", "s-u");
        v = addUser(21, "v", "d-v", "s-v");
        // Groups and links attach themselves to the ends passed to their constructors when the
        // last argument is false. An owner must therefore exist before what hangs below it; users
        // are the exception and go in through addUser().
        adminGroup = new FwGroup(ctx, 2, FwGroup::ADMIN_GROUP_NAME, roles.rootGroup(), false);
        s = new FwGroup(ctx, 10, "S", roles.rootGroup(), false);
        t = new FwGroup(ctx, 11, "T", s, false);
        adminLink = new FwGroupUser(ctx, 30, "admin in adminGroup", adminGroup, admin, false);
        uInS = new FwGroupUser(ctx, 31, "u in S", s, u, false);
        uInT = new FwGroupUser(ctx, 32, "u in T", t, u, false);
        vInT = new FwGroupUser(ctx, 33, "v in T", t, v, false);
        adminOwnsT = new FwGroupGroup(ctx, 40, "adminGroup owns T", adminGroup, t, false);
        // Preparing the context sets the qualified names and type ids of users and groups, but not
        // those of links, so the links are prepared one by one afterwards. By then the group part
        // of a name such as S.T.u is in place.
        roles.prepare();
        for (FwGroupUser *l : {adminLink, uInS, uInT, vInT})
            l->prepare();
        adminOwnsT->prepare();
    }
    FwUser *addUser(int id, const std::string &name, const std::string &pw, const std::string &salt)
    {
        // Uses the ctx member, not the constructor's parameter; it is already initialised when the
        // constructor's body calls this.
        auto *user = new FwUser(ctx, id, name, pw, salt, false);
        roles.addUser(user);
        return user;
    }

    FwRoleContext roles;
    IServiceCtx *ctx;
    FwUser *admin, *u, *v;
    FwGroup *adminGroup, *s, *t;
    FwGroupUser *adminLink, *uInS, *uInT, *vInT;
    FwGroupGroup *adminOwnsT;
};

// The dump of a fresh Company with ids. A type id is the hash of the qualified name, so T's comes
// from "S.T" and not from "T". The groups of a user stand in the order their links were made: S
// (31) before T (32).
const std::string companyDump =
    "user 1:admin qn=admin type=" + std::to_string(computeHash("admin")) +
    " pw=d-admin salt=s-admin groups= adminGroup\n"
    "user 20:u qn=u type=" + std::to_string(computeHash("u")) + " pw=d-u salt=s-u groups= S T\n"
    "user 21:v qn=v type=" + std::to_string(computeHash("v")) + " pw=d-v salt=s-v groups= T\n"
    "group -1:/ qn=/ type=" + std::to_string(computeHash("/")) + " members= otherOwners= otherSubs=\n"
    "  group 2:adminGroup qn=adminGroup type=" + std::to_string(computeHash("adminGroup")) +
    " members= 30:admin(adminGroup.admin) otherOwners= otherSubs= T\n"
    "  group 10:S qn=S type=" + std::to_string(computeHash("S")) + " members= 31:u(S.u) otherOwners= otherSubs=\n"
    "    group 11:T qn=S.T type=" + std::to_string(computeHash("S.T")) +
    " members= 32:u(S.T.u) 33:v(S.T.v) otherOwners= 40:adminGroup(adminGroup.T) otherSubs=\n";

// Makes a deletion entry: the old side is a local copy and there is no new side. The copy matters
// because the element itself may be gone by the time a later entry is applied.
FwSyncEntry *deleteEntry(const FwSchema *element)
{
    return new FwSyncEntry(element->cloneLocal(), nullptr, 'D', 1);
}

// Runs the call and compares type, function and message of the IException exactly. An exception of
// another type is not caught here and fails the test through the framework.
void expectIException(const std::function<void()> &call, IExceptionType kind, const std::string &function,
                      const std::string &message)
{
    try {
        call();
        // Reached when the call returned normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), kind);
        EXPECT_EQ(e.function(), function);
        EXPECT_EQ(e.message(), message);
    }
}

} // namespace

// The container exists from the start and counts as a group and as a role, although there are no
// users yet.
TEST(FwRoleContextTest, NewContextHoldsOnlyTheContainer)
{
    FwRoleContext roles(nullptr);
    EXPECT_EQ(roles.toString(), "Users:\nGroups:\n/\n");
    ASSERT_NE(roles.rootGroup(), nullptr);
    EXPECT_EQ(roles.rootGroup()->id(), -1);
    EXPECT_TRUE(roles.rootGroup()->isContainer());
    EXPECT_EQ(roles.findUserById(5), nullptr);
    EXPECT_EQ(roles.findGroupById(-1), roles.rootGroup());
    // With no users there is no valid index, so 0 fails just as -1 does.
    for (int index : {-1, 0})
        expectIException([&] { roles.user(index); }, IEX_BAD_INDEX, "FwRoleContext::user", "");
    const std::vector<FwRole *> expected{roles.rootGroup()};
    EXPECT_EQ(roles.collectRoles(), expected);
}

// Pins the layout of toString(). A group is indented by four spaces per level, its heading for
// members by the same amount and the members by two more, so admin in adminGroup stands at six.
// Members come before sub groups, and T, which has none, gets no heading. Nothing is prepared, so
// the text does not depend on qualified names.
TEST(FwRoleContextTest, TextDump)
{
    FwRoleContext roles(nullptr);
    auto *admin = new FwUser(nullptr, 1, "admin", "", "", false);
    auto *b = new FwUser(nullptr, 5, "B", "", "", false);
    roles.addUser(admin);
    roles.addUser(b);
    auto *adminGroup = new FwGroup(nullptr, 2, "adminGroup", roles.rootGroup(), false);
    auto *s = new FwGroup(nullptr, 3, "S", roles.rootGroup(), false);
    new FwGroup(nullptr, 4, "T", s, false);
    new FwGroupUser(nullptr, 30, "", adminGroup, admin, false);
    new FwGroupUser(nullptr, 31, "", s, b, false);
    EXPECT_EQ(roles.toString(), "Users:\n"
                                "admin\n"
                                "B\n"
                                "Groups:\n"
                                "/\n"
                                "    adminGroup\n"
                                "    Attached Users:\n"
                                "      admin\n"
                                "    S\n"
                                "    Attached Users:\n"
                                "      B\n"
                                "        T\n");
}

TEST(FwRoleContextTest, CollectRolesOrder)
{
    FwRoleContext roles(nullptr);
    auto *u1 = new FwUser(nullptr, 20, "u1", "", "", false);
    auto *u2 = new FwUser(nullptr, 21, "u2", "", "", false);
    auto *u3 = new FwUser(nullptr, 22, "u3", "", "", false);
    roles.addUser(u1);
    roles.addUser(u2);
    roles.addUser(u3);
    auto *g1 = new FwGroup(nullptr, 10, "G1", roles.rootGroup(), false);
    auto *g2 = new FwGroup(nullptr, 11, "G2", g1, false);
    auto *g3 = new FwGroup(nullptr, 12, "G3", roles.rootGroup(), false);
    new FwGroupUser(nullptr, 30, "", g1, u1, false);
    new FwGroupUser(nullptr, 31, "", g3, u3, false);
    // Makes u3 a member of two groups, so the walk meets it twice and has to drop the second
    // meeting.
    new FwGroupUser(nullptr, 32, "", g2, u3, false);

    // Depth first with a stack: the last sub group of the container (G3)
    // is walked before G1. u3 comes right after G3, the first of its groups
    // walked, and not again with G2; u2, a member of no group, is left out.
    auto names = [&] {
        std::string out;
        for (const FwRole *role : roles.collectRoles())
            out += role->name() + " ";
        return out;
    };
    EXPECT_EQ(names(), "/ G3 u3 G1 u1 G2 ");
    // Repeated on purpose: a walk must not leave marks behind that would hide roles from the next
    // one.
    EXPECT_EQ(names(), "/ G3 u3 G1 u1 G2 ");
    EXPECT_EQ(roles.collectRoles()[2], u3);
    EXPECT_EQ(roles.findUserById(21), u2);
    (void)g2;
}

TEST(FwRoleContextTest, LookUps)
{
    Company c;
    EXPECT_EQ(c.roles.findUserByName("u"), c.u);
    // Names match exactly, with regard to case and without trimming.
    EXPECT_EQ(c.roles.findUserByName("U"), nullptr);
    EXPECT_EQ(c.roles.findUserByName("u "), nullptr);
    EXPECT_EQ(c.roles.findUserByTypeId(computeHash("v")), c.v);
    EXPECT_EQ(c.roles.findGroupByTypeId(computeHash("S.T")), c.t);
    EXPECT_EQ(c.roles.findGroupUserById(33), c.vInT);
    // Member links and group-group links are looked up separately, so the id of one kind is not
    // found among the other: 40 is adminOwnsT and 33 is vInT.
    EXPECT_EQ(c.roles.findGroupUserById(40), nullptr);
    EXPECT_EQ(c.roles.findGroupGroupById(40), c.adminOwnsT);
    EXPECT_EQ(c.roles.findGroupGroupById(33), nullptr);
    EXPECT_EQ(c.roles.findRoleById(11), c.t);
    EXPECT_EQ(c.roles.findRoleById(21), c.v);
    auto *lone = c.addUser(50, "lone", "", "");
    EXPECT_EQ(c.roles.findUserById(50), lone);
    // A user in no group is held by the context and found by findUserById(), but is not a role
    // reached from the container, just as collectRoles() leaves it out.
    EXPECT_EQ(c.roles.findRoleById(50), nullptr);
    // Indexes follow the order of addUser(): admin is 0, u is 1, v is 2 and lone is 3.
    EXPECT_EQ(c.roles.user(2), c.v);
    EXPECT_EQ(c.roles.userCount(), 4);
}

// A minimal context holds one user, its groups and whatever owns those, directly or through
// group-group links. For u the way leads from B and C up to A, from A through link 40 to Y, and
// from Y to its owner X. X has A as its other owner, which has been met already, so the walk has
// to stop there or it would circle forever.
TEST(FwRoleContextTest, MinimalContextOfAUser)
{
    FwRoleContext roles(nullptr);
    FwGroup *root = roles.rootGroup();
    auto *a = new FwGroup(nullptr, 10, "A", root, false);
    auto *b = new FwGroup(nullptr, 11, "B", a, false);
    auto *c = new FwGroup(nullptr, 12, "C", a, false);
    new FwGroup(nullptr, 13, "Z", a, false); // on no path of the user
    auto *x = new FwGroup(nullptr, 14, "X", root, false);
    auto *y = new FwGroup(nullptr, 15, "Y", x, false);
    auto *u = new FwUser(nullptr, 20, "u", "digest", "salt", false);
    auto *other = new FwUser(nullptr, 21, "other", "", "", false);
    auto *lone = new FwUser(nullptr, 22, "lone", "digest", "salt", false);
    roles.addUser(u);
    roles.addUser(other);
    roles.addUser(lone);
    new FwGroupUser(nullptr, 30, "u in B", b, u, false);
    new FwGroupUser(nullptr, 31, "u in C", c, u, false);
    new FwGroupUser(nullptr, 32, "other in B", b, other, false);
    // Y is an other owner of A and A of X: a cycle that reaches Y's owner X.
    new FwGroupGroup(nullptr, 40, "Y owns A", y, a, false);
    new FwGroupGroup(nullptr, 41, "A owns X", a, x, false);

    struct Case {
        const char *name;
        const FwUser *user;
        std::string dump;
    };
    // The source users have digests and salts, yet the expected copies show none. Links of other
    // members are left out as well: B lists u but not "other". The roles were not prepared, hence
    // the type ids of 0.
    const Case cases[] = {
        {"user without memberships", lone,
         "user 22:lone qn= type=0 pw= salt= groups=\n"
         "group -1:/ qn=/ type=0 members= otherOwners= otherSubs=\n"},
        {"user in two groups below a common parent, owners reached by links", u,
         "user 20:u qn= type=0 pw= salt= groups= B C\n"
         "group -1:/ qn=/ type=0 members= otherOwners= otherSubs=\n"
         "  group 10:A qn=A type=0 members= otherOwners= 40:Y() otherSubs= X\n"
         "    group 11:B qn=A.B type=0 members= 30:u() otherOwners= otherSubs=\n"
         "    group 12:C qn=A.C type=0 members= 31:u() otherOwners= otherSubs=\n"
         "  group 14:X qn=X type=0 members= otherOwners= 41:A() otherSubs=\n"
         "    group 15:Y qn=X.Y type=0 members= otherOwners= otherSubs= A\n"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<FwRoleContext> minimal(roles.createMinimalRoleContextForUser(row.user));
        // Compared with ids: the copies keep those of the source, which lets a receiver match them
        // with elements it gets later.
        EXPECT_EQ(dump(*minimal), row.dump);
        // The copy shares the user's permission scopes.
        EXPECT_EQ(minimal->user(0)->fwPermScopes(), row.user->fwPermScopes());
    }
    std::unique_ptr<FwRoleContext> minimal(roles.createMinimalRoleContextForUser(u));
    // Groups share their scope list with the source just as the user does, so a change to the list
    // shows in both contexts.
    EXPECT_EQ(minimal->findGroupById(11)->fwPermScopes(), b->fwPermScopes());
}

// The user with id 1 and the group with id 2 are not exported, since a receiving service already
// has its own. Their link is exported and refers to them by the unchanged ids 1 and 2.
TEST(FwRoleContextTest, ExportOfTheAdministratorPartIsItsLinkAlone)
{
    FwRoleContext roles(nullptr);
    auto *admin = new FwUser(nullptr, 1, "admin", "", "", false);
    roles.addUser(admin);
    auto *adminGroup = new FwGroup(nullptr, 2, "adminGroup", roles.rootGroup(), false);
    new FwGroupUser(nullptr, 30, "admin in adminGroup", adminGroup, admin, false);
    FwSyncEntries entries;
    roles.rolesToSyncEntries(entries);
    ASSERT_EQ(entries.syncEntryCount(), 1);
    const FwSyncEntry *e = entries.syncEntry(0);
    EXPECT_EQ(e->action(), 'N');
    EXPECT_EQ(e->oldSchema(), nullptr);
    EXPECT_EQ(e->systemSchemaVersion(), 1);
    auto *link = dynamic_cast<FwGroupUser *>(e->newSchema());
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->localCopy());
    EXPECT_EQ(link->id(), 30);
    EXPECT_EQ(link->ownerGroup()->id(), 2);
    EXPECT_EQ(link->subUser()->id(), 1);
}

// Exported roles get fresh negative ids, and whatever refers to a role by id has to follow: the
// owner of a group, both ends of a link and, between groups, the origin of a scope.
TEST(FwRoleContextTest, ExportRenumbersRolesAndTheirReferences)
{
    SchemaFixture schema;
    FwRoleContext roles(nullptr);
    auto *u = new FwUser(nullptr, 20, "u", "d", "s", false);
    roles.addUser(u);
    auto *g = new FwGroup(nullptr, 10, "G", roles.rootGroup(), false);
    auto *h = new FwGroup(nullptr, 11, "H", g, false);
    auto *k = new FwGroup(nullptr, 12, "K", roles.rootGroup(), false);
    new FwGroupUser(nullptr, 30, "u in G", g, u, false);
    new FwGroupGroup(nullptr, 40, "K owns H", k, h, false);

    // Builds a scope with a given id and origin. The action starts as a blank, so the 'N' found
    // later on the copy must have been set by the export.
    auto scope = [&](int id, int origin) {
        auto s = std::make_shared<FwScope>(id, "scope", schema.asset, 'P');
        s->setOriginPermScopeId(origin);
        s->setAction(' ');
        return s;
    };
    g->fwPermScopes()->addScope(scope(100, 0));
    h->fwPermScopes()->addScope(scope(200, 100)); // forwarded from G's scope
    h->fwPermScopes()->addScope(scope(201, 999)); // from a scope not exported
    u->fwPermScopes()->addScope(scope(300, 100));

    FwSyncEntries entries;
    roles.rolesToSyncEntries(entries);
    // Users first, then groups depth first, each followed by its member
    // links; the group-group links last.
    std::string kinds;
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        EXPECT_EQ(entry->action(), 'N');
        EXPECT_EQ(entry->oldSchema(), nullptr);
        kinds += std::to_string(entry->fwType()) + ":" + entry->objectName() + " ";
    }
    // This order lets a receiver apply the entries one after another: a link comes after both of
    // its ends, and synchronize() ignores a link whose end it does not hold. Sub groups are walked
    // in index order here (G, H, K), unlike in collectRoles(), which starts with the last.
    EXPECT_EQ(kinds, "8:u 7:G 9:u in G 7:H 7:K 10:K owns H ");
    ASSERT_EQ(entries.syncEntryCount(), 6);
    auto *uCopy = static_cast<FwUser *>(entries.syncEntry(0)->newSchema());
    auto *gCopy = static_cast<FwGroup *>(entries.syncEntry(1)->newSchema());
    auto *linkCopy = static_cast<FwGroupUser *>(entries.syncEntry(2)->newSchema());
    auto *hCopy = static_cast<FwGroup *>(entries.syncEntry(3)->newSchema());
    auto *kCopy = static_cast<FwGroup *>(entries.syncEntry(4)->newSchema());
    auto *ownsCopy = static_cast<FwGroupGroup *>(entries.syncEntry(5)->newSchema());

    // New ids count down by one per role in export order and stay below -10, clear of the
    // container's -1. With n for u, G gets n-1, H n-2 and K n-3.
    EXPECT_LT(uCopy->id(), -10);
    EXPECT_EQ(gCopy->id(), uCopy->id() - 1);
    EXPECT_EQ(hCopy->id(), uCopy->id() - 2);
    EXPECT_EQ(kCopy->id(), uCopy->id() - 3);
    // The container is not exported, so a group directly below it keeps -1 as its owner id.
    EXPECT_EQ(gCopy->ownerGroup()->id(), -1);
    // Links keep their own ids; just the roles at their ends are renumbered.
    EXPECT_EQ(linkCopy->id(), 30);
    EXPECT_EQ(linkCopy->ownerGroup()->id(), gCopy->id());
    EXPECT_EQ(linkCopy->subUser()->id(), uCopy->id());
    EXPECT_EQ(hCopy->ownerGroup()->id(), gCopy->id());
    EXPECT_EQ(ownsCopy->ownerGroup()->id(), kCopy->id());
    EXPECT_EQ(ownsCopy->subGroup()->id(), hCopy->id());

    auto scopeAt = [](const FwRole *role, size_t i) {
        return static_cast<FwScope *>(role->fwPermScopes()->scope(i).get());
    };
    const FwScope *gScope = scopeAt(gCopy, 0);
    EXPECT_LT(gScope->id(), 0);
    EXPECT_EQ(gScope->action(), 'N');
    // Scope 200 of H came from scope 100 of G, so its copy must name the new id of 100's copy.
    // Scope 201 names 999, which no exported group has, and its origin becomes 0.
    EXPECT_EQ(scopeAt(hCopy, 0)->originPermScopeId(), gScope->id());
    EXPECT_EQ(scopeAt(hCopy, 1)->originPermScopeId(), 0);
    // User scopes are re-created but keep their origins.
    EXPECT_LT(scopeAt(uCopy, 0)->id(), 0);
    EXPECT_EQ(scopeAt(uCopy, 0)->originPermScopeId(), 100);
    // The live roles are untouched.
    EXPECT_EQ(scopeAt(h, 0)->id(), 200);
    EXPECT_EQ(scopeAt(h, 0)->originPermScopeId(), 100);
    EXPECT_EQ(g->id(), 10);
}

// Applying an export to a service that has just its basic roles must give the same tree, both from
// copied entries and from entries that went through a stream.
TEST(FwRoleContextTest, ExportedEntriesRebuildTheContext)
{
    Company source;
    FwSyncEntries entries;
    source.roles.rolesToSyncEntries(entries);

    struct Case {
        const char *name;
        bool throughStream;
    };
    const Case cases[] = {{"in memory", false}, {"through a stream", true}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new service: the container, the administrator and its group.
        FwRoleContext target(nullptr);
        // Carries the same digest and salt as in the source: the administrator is not exported,
        // and the dumps compared below include both values.
        auto *admin = new FwUser(nullptr, 1, "admin", "d-admin", "s-admin", false);
        target.addUser(admin);
        new FwGroup(nullptr, 2, "adminGroup", target.rootGroup(), false);
        // The export does not bring the basic roles, so they need their qualified names and type
        // ids from here to match the source.
        target.prepare();

        std::unique_ptr<FwSyncEntries> copy;
        if (row.throughStream) {
            StreamTask task;
            entries.serialize(&task.task);
            copy.reset(FwSyncEntries::deserialize(&task.task));
        } else {
            copy = std::make_unique<FwSyncEntries>(entries);
        }
        for (int i = 0; i < copy->syncEntryCount(); ++i) {
            SCOPED_TRACE(i);
            // For an 'N' entry the result is the new element; null would mean that the entry was
            // ignored, for example because an end of a link was not found.
            EXPECT_NE(target.synchronize(copy->syncEntry(i)), nullptr);
        }
        // Links come out prepared as well; compare everything but ids.
        EXPECT_EQ(dump(target, false), dump(source.roles, false));
        EXPECT_EQ(target.toString(), source.roles.toString());
    }
}

// Updates and moves work on the live element and return it, so pointers held by links and callers
// stay valid. The steps build on each other: each one starts from the state the previous one left.
TEST(FwRoleContextTest, SynchronizeChangesOfRoles)
{
    SchemaFixture schema;
    Company c;
    const std::string before = dump(c.roles);

    // Makes an update of user 20, with a copy of its present state as the old side and the given
    // values and one scope as the new side.
    auto userEntry = [&](const char *name, const char *pw, const char *salt) {
        auto *next = new FwUser(nullptr, 20, name, pw, salt, true);
        next->fwPermScopes()->addScope(std::make_shared<FwScope>(7, "scope", schema.asset, 'P'));
        return std::make_unique<FwSyncEntry>(c.u->cloneLocal(), next, 'U', 1);
    };

    auto renamed = userEntry("uu", "d-new", "s-new");
    FwSchema *result = c.roles.synchronize(renamed.get());
    EXPECT_EQ(result, c.u);
    EXPECT_EQ(c.u->name(), "uu");
    EXPECT_EQ(c.u->qualifiedName(), "uu");
    EXPECT_EQ(c.u->typeId(), computeHash("uu"));
    EXPECT_EQ(c.u->password(), "d-new");
    EXPECT_EQ(c.u->passwordSalt(), "s-new");
    ASSERT_EQ(c.u->fwPermScopes()->scopeCount(), 1);
    // A deep copy: the entry keeps its own list.
    EXPECT_NE(c.u->fwPermScopes(), static_cast<FwUser *>(renamed->newSchema())->fwPermScopes());

    // An update without a digest (as clients hold users) keeps the stored
    // one.
    auto withoutDigest = userEntry("u", "", "");
    // The new name is taken over although digest and salt are empty, so an update from a client
    // that does not know them cannot wipe the password.
    c.roles.synchronize(withoutDigest.get());
    EXPECT_EQ(c.u->name(), "u");
    EXPECT_EQ(c.u->password(), "d-new");
    EXPECT_EQ(c.u->passwordSalt(), "s-new");

    // A group renamed: its tree is prepared again, links stay as they were.
    auto *renamedGroup = new FwGroup(nullptr, 10, "Staff", c.roles.rootGroup(), true);
    FwSyncEntry groupUpdate(c.s->cloneLocal(), renamedGroup, 'U', 1);
    EXPECT_EQ(c.roles.synchronize(&groupUpdate), c.s);
    EXPECT_EQ(c.t->qualifiedName(), "Staff.T");
    EXPECT_EQ(c.uInT->qualifiedName(), "S.T.u");

    // Moved below adminGroup; moving S below its own T is refused.
    auto *movedT = new FwGroup(nullptr, 11, "T", c.adminGroup, true);
    FwSyncEntry move(c.t->cloneLocal(), movedT, 'M', 1);
    EXPECT_EQ(c.roles.synchronize(&move), c.t);
    EXPECT_EQ(c.t->ownerGroup(), c.adminGroup);
    EXPECT_EQ(c.t->qualifiedName(), "adminGroup.T");
    EXPECT_EQ(c.t->typeId(), computeHash("adminGroup.T"));
    // Puts T back below S by hand, so that the next move really would close a loop. prepare() then
    // renews the names that depend on the owner, and T is Staff.T again.
    c.t->setOwnerGroup(c.s);
    c.roles.prepare();
    const std::string moved = dump(c.roles);
    // S owns T, so making T the owner of S would cut both off from the container in a ring.
    auto *sBelowT = new FwGroup(nullptr, 10, "S", c.t, true);
    FwSyncEntry badMove(c.s->cloneLocal(), sBelowT, 'M', 1);
    // The message gives the live group's name, Staff, and not the S written in the entry. The dump
    // afterwards shows that the refused move changed nothing.
    expectIException([&] { c.roles.synchronize(&badMove); }, IEX_INTERNAL, "FwGroup::setOwnerGroup",
                     "Group Staff cannot be moved below its own descendant T");
    EXPECT_EQ(dump(c.roles), moved);
}

// Entries that cannot be applied are ignored without an exception. Since a successful deletion
// returns null too, the return value alone proves nothing, and the dump is compared after each
// row. That also lets the rows share one Company.
TEST(FwRoleContextTest, SynchronizeLeavesWhatItDoesNotHandle)
{
    Company c;
    const std::string before = dump(c.roles);
    // Elements that the context does not hold; local copies refer to them
    // through reference copies of their own.
    FwUser strangerUser(nullptr, 99, "x", "", "", false);
    FwGroup strangerGroup(nullptr, 98, "y", nullptr, false);
    auto entry = [](FwSchema *oldElement, FwSchema *newElement, char action) {
        return std::make_unique<FwSyncEntry>(oldElement, newElement, action, 1);
    };
    struct Case {
        const char *name;
        std::unique_ptr<FwSyncEntry> entry;
    };
    Case cases[] = {
        {"task entry", entry(nullptr, new FwSchedTask(nullptr, 5, "t", "m", "l", nullptr, true, "", true), 'N')},
        {"update of a member link", entry(c.uInS->cloneLocal(), c.uInS->cloneLocal(), 'U')},
        {"move of a group-group link", entry(c.adminOwnsT->cloneLocal(), c.adminOwnsT->cloneLocal(), 'M')},
        {"update of a user not held", entry(strangerUser.cloneLocal(), strangerUser.cloneLocal(), 'U')},
        {"member link whose user is not held",
         entry(nullptr, new FwGroupUser(nullptr, 60, "", c.s, &strangerUser, true), 'N')},
        {"group-group link whose sub group is not held",
         entry(nullptr, new FwGroupGroup(nullptr, 61, "", c.s, &strangerGroup, true), 'N')},
        {"deletion of the container", entry(c.roles.rootGroup()->cloneLocal(), nullptr, 'D')},
        {"deletion of a link not held", entry(new FwGroupUser(nullptr, 97, "", nullptr, nullptr, true), nullptr, 'D')},
        {"deletion of a user not held", entry(strangerUser.cloneLocal(), nullptr, 'D')},
        {"move below a group not held",
         entry(c.t->cloneLocal(), new FwGroup(nullptr, 11, "T", &strangerGroup, true), 'M')},
    };
    for (Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.roles.synchronize(row.entry.get()), nullptr);
        EXPECT_EQ(dump(c.roles), before);
    }
}

// A new group is made even if its owner is not held, whereas a link with a missing end is not made
// at all. The group then hangs in no tree, and the caller has to free it.
TEST(FwRoleContextTest, NewGroupWithAnUnknownOwnerStaysOutsideTheTree)
{
    Company c;
    auto *outsider = new FwGroup(nullptr, 96, "z", nullptr, false);
    FwSyncEntry entry(nullptr, new FwGroup(nullptr, 70, "N", outsider, true), 'N', 1);
    delete outsider; // the entry holds its own reference copy
    std::unique_ptr<FwSchema> made(c.roles.synchronize(&entry));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<FwGroup *>(made.get())->ownerGroup(), nullptr);
    EXPECT_EQ(c.roles.findGroupById(70), nullptr);
}

// Deleting a role must also detach its links from the role at their other end, whatever the order
// of the entries. The first row does not name link 33 (v in T), so it has to go with its group;
// otherwise the loop at the end would find it at v.
TEST(FwRoleContextTest, DeletionsInAnyOrderLeaveNoDanglingEnds)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    // Each row names the elements deleted, in order, by their ids and kinds.
    struct Step {
        ISchemaType kind;
        int id;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        const char *text;
    };
    // The texts do not show group-group links. In the third row T therefore looks unchanged after
    // adminGroup, its other owner, is gone.
    const Case cases[] = {
        {"group before its links and sub group",
         {{IST_GROUP, 10}, {IST_GROUPUSER, 31}, {IST_GROUPUSER, 32}, {IST_GROUPGROUP, 40}, {IST_GROUP, 11}},
         "Users:\nadmin\nu\nv\nGroups:\n/\n    adminGroup\n    Attached Users:\n      admin\n"},
        {"users before their links",
         {{IST_USER, 20}, {IST_USER, 21}, {IST_GROUPUSER, 32}, {IST_GROUPUSER, 33}},
         "Users:\nadmin\nGroups:\n/\n    adminGroup\n    Attached Users:\n      admin\n    S\n        T\n"},
        {"owner of a group-group link before the link",
         {{IST_GROUP, 2}, {IST_GROUPGROUP, 40}, {IST_GROUPUSER, 30}},
         "Users:\nadmin\nu\nv\nGroups:\n/\n    S\n    Attached Users:\n      u\n        T\n"
         "        Attached Users:\n          u\n          v\n"},
        {"links first, then roles",
         {{IST_GROUPGROUP, 40}, {IST_GROUPUSER, 33}, {IST_GROUP, 11}, {IST_USER, 21}, {IST_USER, 20}},
         "Users:\nadmin\nGroups:\n/\n    adminGroup\n    Attached Users:\n      admin\n    S\n"},
        {"the same deletion twice",
         {{IST_GROUP, 11}, {IST_GROUP, 11}, {IST_USER, 21}, {IST_USER, 21}},
         "Users:\nadmin\nu\nGroups:\n/\n    adminGroup\n    Attached Users:\n      admin\n    S\n"
         "    Attached Users:\n      u\n"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto *company = new Company(ctx.get());
        std::unique_ptr<Company> owner(company);
        // The service's tasks run as u; a deletion of u clears that.
        auto *scheduler = new FwTaskScheduler;
        // The task runs as u, and the Company is built with the same service context, which is how
        // a deletion in the role context can reach the scheduler.
        scheduler->addSchedTask(new FwSchedTask(ctx.get(), 5, "t", "m", "l", company->u, true, "", false));
        ctx->setTaskScheduler(scheduler);

        // Entries are made from copies taken before any deletion, as a
        // client that saw the whole context would send them.
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        for (const Step &step : row.steps) {
            const FwSchema *element = nullptr;
            switch (step.kind) {
            case IST_GROUP: element = company->roles.findGroupById(step.id); break;
            case IST_USER: element = company->roles.findUserById(step.id); break;
            case IST_GROUPUSER: element = company->roles.findGroupUserById(step.id); break;
            case IST_GROUPGROUP: element = company->roles.findGroupGroupById(step.id); break;
            default: break;
            }
            // All look-ups happen before the first deletion, so even the row that deletes group 11
            // twice finds its element for both steps.
            ASSERT_NE(element, nullptr);
            entries.emplace_back(deleteEntry(element));
        }
        // A deletion returns null whether it removed something or found nothing left to remove, as
        // with a link that went together with its group.
        for (const auto &entry : entries)
            EXPECT_EQ(company->roles.synchronize(entry.get()), nullptr);
        EXPECT_EQ(company->roles.toString(), row.text);
        // Rows that delete user 20 must leave the task without a user; in the others it still
        // points to the live u.
        const bool uDeleted = company->roles.findUserById(20) == nullptr;
        EXPECT_EQ(scheduler->schedTask(0)->user(), uDeleted ? nullptr : company->u);
        // Every remaining link still has both ends in the context.
        for (const FwUser *user : company->roles.users())
            for (const FwGroupUser *link : user->ownerGroupUsers())
                EXPECT_EQ(company->roles.findGroupById(link->ownerGroup()->id()), link->ownerGroup());
        owner.reset();
        ctx->setTaskScheduler(nullptr);
    }
}

// Writes a context to a stream and reads it back, with and without digests and salts.
TEST(FwRoleContextTest, RecordRoundTrip)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    Company c(ctx.get());
    struct Case {
        const char *name;
        bool withPasswords;
    };
    const Case cases[] = {{"with passwords", true}, {"without passwords", false}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        StreamTask task(ctx.get());
        c.roles.serialize(&task.task, row.withPasswords);
        // A marker behind the record: if it is the one value left after reading, the reader
        // consumed exactly what was written.
        IVariant("after").serialize(task.stream);
        std::unique_ptr<FwRoleContext> read(FwRoleContext::deserialize(&task.task));
        EXPECT_EQ(remainingValues(task), "after|");
        // The reader leaves the new context set on the task.
        EXPECT_EQ(task.task.p()->roleContext(), read.get());
        EXPECT_EQ(read->serviceCtx(), ctx.get());

        // Starts from the full dump and takes out what the record lacks. The link names are
        // searched with their parentheses, so "(S.T.u)" turns into "()" and the similar qn= texts
        // of groups stay untouched.
        std::string expected = companyDump;
        if (!row.withPasswords)
            for (const char *text : {"d-admin", "s-admin", "d-u", "s-u", "d-v", "s-v"})
                expected.replace(expected.find(text), std::string(text).size(), "");
        // Links are not prepared by the reader.
        for (const char *qn : {"adminGroup.admin", "S.u", "S.T.u", "S.T.v", "adminGroup.T"})
            expected.replace(expected.find(std::string("(") + qn + ")"), std::string(qn).size() + 2, "()");
        EXPECT_EQ(dump(*read), expected);
    }
}

// The reader changes the role context of the task while it works, so a failure halfway must put
// back the one that was set before.
TEST(FwRoleContextTest, FailedReadRestoresTheTasksRoleContext)
{
    Company c;
    StreamTask task;
    c.roles.serialize(&task.task);
    // Cut the record short inside the links.
    auto buffer = task.stream->buffer();
    StreamTask cut;
    // Three bytes short: the users and groups can still be read, and the failure comes late, when
    // the reader has already built most of a context.
    cut.stream->write(buffer->data(), buffer->size() - 3);
    FwRoleContext previous(nullptr);
    cut.task.p()->setRoleContext(&previous);
    // The delete frees the result should the read succeed against expectation.
    EXPECT_THROW(delete FwRoleContext::deserialize(&cut.task), IException);
    EXPECT_EQ(cut.task.p()->roleContext(), &previous);

    StreamTask negative;
    // The user count is the first value of the record, so a stream holding just -1 reaches the
    // range check at once.
    IVariant(-1).serialize(negative.stream);
    expectIException([&] { delete FwRoleContext::deserialize(&negative.task); }, IEX_INTERNAL,
                     "FwRoleContext::deserialize", "User count -1 is out of range");
}

// takeChanges() merges another context into this one by adding what is missing. It goes from an
// empty client to v's minimal context, then to the whole, then once more with nothing left to add.
TEST(FwRoleContextTest, TakeChangesAddsWhatIsMissing)
{
    Company server;
    // For v this holds T, its owner S and, through link 40, adminGroup, with v as the single user.
    std::unique_ptr<FwRoleContext> minimal(server.roles.createMinimalRoleContextForUser(server.v));
    FwRoleContext client(nullptr);
    client.takeChanges(minimal.get());
    EXPECT_EQ(dump(client), dump(*minimal));

    // Taking the whole context afterwards adds the rest, once.
    client.takeChanges(&server.roles);
    // The order shows how the merge went: v came first and stays ahead of admin and u, and in T
    // the link of v precedes that of u, the reverse of the server's order.
    const std::string merged = dump(client);
    EXPECT_EQ(client.toString(),
              "Users:\nv\nadmin\nu\nGroups:\n/\n"
              "    adminGroup\n    Attached Users:\n      admin\n"
              "    S\n"
              "    Attached Users:\n      u\n"
              "        T\n        Attached Users:\n          v\n          u\n");
    // The group-group link, which came with the minimal context, is not
    // taken twice.
    ASSERT_EQ(client.findGroupById(11)->otherOwnerGroupCount(), 1);
    EXPECT_EQ(client.findGroupById(11)->otherOwnerGroup(0), client.findGroupById(2));
    // Users keep their type ids and share the scope lists.
    EXPECT_EQ(client.findUserById(20)->typeId(), computeHash("u"));
    EXPECT_EQ(client.findUserById(20)->fwPermScopes(), server.u->fwPermScopes());
    EXPECT_EQ(client.findUserById(20)->password(), "d-u");

    // Taking the same context again must change nothing, ids included.
    client.takeChanges(&server.roles);
    EXPECT_EQ(dump(client), merged);
}

// A session read from a stream must point to the user object held by the service's role context,
// not to a copy of its own.
TEST(FwRoleContextTest, SessionReaderFindsItsUser)
{
    DataRootScope dataRoot;
    auto ctx = makeServiceCtx();
    auto *roles = new FwRoleContext(ctx.get());
    auto *user = new FwUser(ctx.get(), 7, "bob", "", "", false);
    roles->addUser(user);
    // The reader looks for the user here, so the context has to be set on the service before the
    // session is read.
    ctx->setRoleContext(roles);
    struct Case {
        const char *name;
        FwUser *written;
        FwUser *read;
    };
    // Belongs to the same service but was not added to the role context, so the session is read
    // without a user instead of failing.
    FwUser stranger(ctx.get(), 8, "eve", "", "", false);
    const Case cases[] = {{"known user", user, user}, {"unknown user", &stranger, nullptr}, {"no user", nullptr, nullptr}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        FwSession session(ctx, 42, "bob", "", false);
        session.setUser(row.written);
        StreamTask task(ctx.get());
        session.serialize(&task.task);
        std::shared_ptr<FwSession> read = FwSession::deserialize(&task.task);
        EXPECT_EQ(read->user(), row.read);
    }
}
