// The role and task store on every backend: role change records turned into
// rows with stored ids, the load of roles and tasks at start-up with the
// roles' permission scopes, and the changes the store refuses.
#include "storefixture.h"

#include "dornhall/schemastore/svrscopestore.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"

#include "sommbase/sqlrolerows.h"
#include "sommbase/sqlsystemrows.h"

#include <functional>

using namespace storefixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

class RoleStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // GoogleTest returns here even when the base SetUp skipped the test or failed fatally.
        // Without this check the lines below would use a context that may not have been set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        roles = new FwRoleContext(ctx());
        service->ctx->setRoleContext(roles);
    }

    /// Writes one role entry and applies it to the live context, as a role
    /// batch of the server does.
    void apply(SvrSchema &s, FwSyncEntry *entry)
    {
        // The store comes first because saving replaces the temporary id in the entry with the
        // stored one. The later synchronize then files the element in the live context under the
        // stored id, which is how addUserAndGroup can find it again.
        switch (entry->fwType()) {
        case IST_GROUP:
            s.saveGroup(entry);
            break;
        case IST_USER:
            s.saveUser(entry);
            break;
        case IST_GROUPUSER:
            s.saveGroupUser(entry);
            break;
        // Anything that is not a group, user or member link is taken for a group-group link, so an
        // entry of a further type, such as a task, needs its own case.
        default:
            s.saveGroupGroup(entry);
            break;
        }
        roles->synchronize(entry);
    }

    /// A new user and a new group below the container, stored in this order.
    struct Pair {
        // Both pointers lead into the live role context, so they are borrowed and stay valid only
        // as long as the context keeps the elements.
        FwUser *user;
        FwGroup *group;
    };
    Pair addUserAndGroup(SvrSchema &s, const std::string &user, const std::string &group)
    {
        // The user is saved before the group and both draw from one sequence. On an empty store
        // the first call therefore gives user 1 and group 2, and a second call user 3 and group 4;
        // the tests below rely on these numbers.
        auto u = newEntry(new FwUser(ctx(), FwSchema::newId(), user, "digest-" + user, "salt-" + user, true));
        auto g = newEntry(new FwGroup(ctx(), FwSchema::newId(), group, roles->rootGroup(), true));
        apply(s, u.get());
        apply(s, g.get());
        // The ids are read after both calls of apply, when the entries carry stored ids rather
        // than the temporary ones they were made with.
        return {roles->findUserById(u->newSchema()->id()), roles->findGroupById(g->newSchema()->id())};
    }

    /// The rows of the role tables, one text per table.
    std::string userRows()
    {
        std::vector<SqlUser> rows;
        SqlUser(db.get()).selectAll(rows);
        std::string out;
        // A set indicator is printed as NULL, which keeps a NULL digest apart from an empty string
        // in the expected texts.
        for (const SqlUser &r : rows)
            out += std::to_string(r.user_id) + "|" + r.name + "|" + (r.password_ind ? "NULL" : r.password) + "|" +
                   (r.password_salt_ind ? "NULL" : r.password_salt) + ";";
        return out;
    }
    std::string groupRows()
    {
        std::vector<SqlGroup> rows;
        SqlGroup(db.get()).selectAll(rows);
        std::string out;
        for (const SqlGroup &r : rows)
            out += std::to_string(r.group_id) + "|" + r.name + "|" +
                   (r.owner_group_id_ind ? "NULL" : std::to_string(r.owner_group_id)) + ";";
        return out;
    }
    std::string linkRows()
    {
        std::vector<SqlGroupUser> members;
        std::vector<SqlGroupGroup> nested;
        SqlGroupUser(db.get()).selectAll(members);
        SqlGroupGroup(db.get()).selectAll(nested);
        std::string out;
        // Member links and nested groups number their rows independently, so both may have a row
        // 1. The leading word tells them apart in the joined text.
        for (const SqlGroupUser &r : members)
            out += "member " + std::to_string(r.group_user_id) + "|" + (r.name_ind ? "NULL" : r.name) + "|" +
                   std::to_string(r.owner_group_id) + "|" + std::to_string(r.sub_user_id) + ";";
        for (const SqlGroupGroup &r : nested)
            out += "nested " + std::to_string(r.group_group_id) + "|" + (r.name_ind ? "NULL" : r.name) + "|" +
                   std::to_string(r.owner_group_id) + "|" + std::to_string(r.sub_group_id) + ";";
        return out;
    }

    /// Stores a new permission scope over IClassObject named `name` for the
    /// role `roleId`.
    void storePermScope(int roleId, const std::string &name)
    {
        auto scopes = std::make_shared<FwScopeV>();
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(service->ctx, "IClassObject"));
        scope->setName(name);
        // The type 'P' is what makes loadRoles pick this scope up as a permission scope; a scope
        // saved for the same role without it is left out there.
        scope->setScopeType('P');
        scopes->addScope(scope);
        FwScopeIdMap map;
        // Saving adds to what the role already has: two calls for one user leave two scopes. The
        // id map is needed for the call, but its contents are not used afterwards.
        SvrScopeStore(&service->serviceDb, db.get()).saveScopes(scopes.get(), map, roleId);
    }

    static std::string scopeNames(const FwRole *role)
    {
        std::string out;
        for (int i = 0; i < role->fwPermScopes()->scopeCount(); ++i)
            out += role->fwPermScopes()->fwScope(static_cast<size_t>(i))->name() + ";";
        return out;
    }

    FwRoleContext *roles = nullptr; // owned by the service context
};

TEST_P(RoleStoreTest, BatchStoresNewRolesAndTheirLinksByStoredIds)
{
    SvrSchema s = store();
    // A batch as the group and user trees send it: every element with a
    // temporary id, the links naming the temporary ids of their ends.
    auto *editors = new FwGroup(ctx(), -11, "editors", roles->rootGroup(), true);
    auto *ann = new FwUser(ctx(), -12, "ann", "digest", "salt", true);
    auto *membership = new FwGroupUser(ctx(), -13, "", editors, ann, true);
    auto *drafts = new FwGroup(ctx(), -14, "drafts", editors, true);
    // The empty digest and salt are stored as NULL, which shows up in the expected user rows.
    auto *bob = new FwUser(ctx(), -15, "bob", "", "", true);
    auto *reviewers = new FwGroup(ctx(), -16, "reviewers", roles->rootGroup(), true);
    auto *nesting = new FwGroupGroup(ctx(), -17, "editors review", editors, reviewers, true);
    std::vector<std::unique_ptr<FwSyncEntry>> entries;
    // Elements come before those that refer to them, because a reference to a temporary id can
    // only be resolved once its target has been stored. The order also fixes the ids: editors 1,
    // ann 2, drafts 3, bob 4 and reviewers 5.
    for (FwSchema *element : std::vector<FwSchema *>{editors, ann, membership, drafts, bob, reviewers, nesting})
        entries.push_back(newEntry(element));
    for (const auto &entry : entries)
        apply(s, entry.get());

    // Users and groups draw from one sequence, the links from their own.
    const std::map<int, int> expectedIds{{-17, 1}, {-16, 5}, {-15, 4}, {-14, 3}, {-13, 1}, {-12, 2}, {-11, 1}};
    // Keys are the temporary ids and values the stored ones. Values may repeat, since -11, -13 and
    // -17 all map to 1, as a group, a member link and a group-group link.
    EXPECT_EQ(s.roleIdMap(), expectedIds);
    // Not only the rows but also the objects in memory must lead to stored ids: the link was built
    // on -11 and -12 and now reports 1 and 2.
    EXPECT_EQ(membership->ownerGroup()->id(), 1);
    EXPECT_EQ(membership->subUser()->id(), 2);
    EXPECT_EQ(drafts->ownerGroup()->id(), 1);
    EXPECT_EQ(groupRows(), "1|editors|NULL;3|drafts|1;5|reviewers|NULL;");
    EXPECT_EQ(userRows(), "2|ann|digest|salt;4|bob|NULL|NULL;");
    EXPECT_EQ(linkRows(), "member 1|NULL|1|2;nested 1|editors review|1|5;");

    // A fresh load gives the live context again.
    FwRoleContext loaded(ctx());
    s.loadRoles(&loaded);
    loaded.prepare();
    roles->prepare();
    EXPECT_EQ(loaded.toString(), roles->toString());
    // Comparing the two contexts alone would miss a mistake they share, so the text is also
    // checked against a fixed one.
    EXPECT_EQ(loaded.toString(), "Users:\nann\nbob\nGroups:\n/\n    editors\n    Attached Users:\n      ann\n"
                                 "        drafts\n    reviewers\n");
    // The text above lists reviewers without the nested editors, so the group-group link does not
    // show there and is checked by itself.
    const FwGroupGroup *link = loaded.findGroupGroupById(1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ownerGroup()->name(), "editors");
    EXPECT_EQ(link->subGroup()->name(), "reviewers");
    EXPECT_EQ(loaded.findUserById(2)->password(), "digest");
    EXPECT_EQ(loaded.findUserById(2)->passwordSalt(), "salt");
}

TEST_P(RoleStoreTest, UpdatesRewriteRowsAndKeepAnUnsentDigest)
{
    SvrSchema s = store();
    // The pair gives ann the id 1 and editors the id 2; drafts then draws 3, and the member link
    // gets 1 from its own sequence. The fixed ids further down rest on this order.
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    auto drafts = newEntry(new FwGroup(ctx(), -20, "drafts", ann.group, true));
    auto member = newEntry(new FwGroupUser(ctx(), -21, "ann in editors", ann.group, ann.user, true));
    apply(s, drafts.get());
    apply(s, member.get());
    ASSERT_EQ(groupRows(), "2|editors|NULL;3|drafts|2;");
    const std::string links = linkRows();

    // A group moved up to the container: owner NULL.
    FwGroup *stored = roles->findGroupById(3);
    // An update carries the old state as a clone and the new state as a separate object with the
    // same id, here 3, so that the store finds the row to rewrite.
    auto moved = changeEntry(stored->cloneLocal(), new FwGroup(ctx(), 3, "drafts", roles->rootGroup(), true), 'U');
    s.saveGroup(moved.get());
    EXPECT_EQ(groupRows(), "2|editors|NULL;3|drafts|NULL;");

    struct Case {
        const char *name;
        const char *newName, *digest, *salt;
        const char *rows;
    };
    // The cases run in order on the same row, and each starts from what the one before it left.
    // The digest decides for both columns: in the last case "s3" arrives without a digest and is
    // dropped, because a new salt beside the old digest d2 would no longer fit it.
    const Case cases[] = {
        {"renamed without a digest keeps digest and salt", "anna", "", "", "1|anna|digest-ann|salt-ann;"},
        {"a new digest and salt replace both", "anna", "d2", "s2", "1|anna|d2|s2;"},
        {"an empty digest with a salt keeps both", "ann", "", "s3", "1|ann|d2|s2;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = changeEntry(ann.user->cloneLocal(), new FwUser(ctx(), 1, c.newName, c.digest, c.salt, true), 'U');
        s.saveUser(entry.get());
        EXPECT_EQ(userRows(), c.rows);
    }

    // A link is never changed in place.
    FwGroupUser *link = roles->findGroupUserById(1);
    ASSERT_NE(link, nullptr);
    // The rename is made on a clone, so the old and new states in the entry differ and the live
    // link keeps its name.
    FwGroupUser *renamed = link->cloneLocal();
    renamed->setName("renamed");
    auto resent = changeEntry(link->cloneLocal(), renamed, 'U');
    s.saveGroupUser(resent.get());
    // The update raises no error; it simply leaves the row as it was, which is why the texts
    // before and after are compared.
    EXPECT_EQ(linkRows(), links);
}

TEST_P(RoleStoreTest, AdministratorRolesCannotBeDeleted)
{
    SvrSchema s = store();
    const Pair admin = addUserAndGroup(s, "admin", "adminGroup");
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    // The rest of the test depends on these two having the ids 1 and 2, so a different numbering
    // ends it here instead of giving misleading failures later.
    ASSERT_EQ(admin.user->id(), 1);
    ASSERT_EQ(admin.group->id(), 2);
    const std::string users = userRows();
    const std::string groups = groupRows();

    struct Case {
        const char *name;
        FwSchema *element;
        // Users and groups are saved by different methods, so each case brings the call that suits
        // its element and the loop stays the same for both.
        std::function<void(FwSyncEntry *)> save;
        const char *error;
    };
    const Case cases[] = {
        {"user 1", admin.user, [&](FwSyncEntry *e) { s.saveUser(e); },
         "8||SvrSchema::saveUser|src/dornhall/svrrole|2:0;2:0;9:user 1;9:cannot be deleted;"},
        {"group 2", admin.group, [&](FwSyncEntry *e) { s.saveGroup(e); },
         "8||SvrSchema::saveGroup|src/dornhall/svrrole|2:0;2:0;9:group 2;9:cannot be deleted;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A deletion has an old state and no new one, hence the null pointer beside 'D'.
        auto entry = changeEntry(c.element->cloneLocal(), nullptr, 'D');
        EXPECT_EQ(exceptionText(thrown([&] { c.save(entry.get()); })), c.error);
        // Both tables are compared after each refusal, so a deletion that threw only after
        // removing a row would still be noticed.
        EXPECT_EQ(userRows(), users);
        EXPECT_EQ(groupRows(), groups);
    }

    // Any other user or group goes.
    auto user = changeEntry(ann.user->cloneLocal(), nullptr, 'D');
    auto group = changeEntry(ann.group->cloneLocal(), nullptr, 'D');
    s.saveUser(user.get());
    s.saveGroup(group.get());
    EXPECT_EQ(userRows(), "1|admin|digest-admin|salt-admin;");
    EXPECT_EQ(groupRows(), "2|adminGroup|NULL;");
}

TEST_P(RoleStoreTest, ReferenceToAnUnknownRoleIsRefused)
{
    SvrSchema s = store();
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    // Stored ids the live context does not hold, and a temporary id this
    // batch never made.
    FwUser ghostUser(ctx(), 77, "ghost", "", "", false);
    FwGroup ghostGroup(ctx(), 78, "ghosts", nullptr, false);
    ghostUser.prepare();
    ghostGroup.prepare();
    // A temporary id no other element of the process was given, nor one of
    // the fixed temporary ids of the cases below (the process's counter may
    // have reached them when other tests ran before in the same process).
    int unsavedId = FwSchema::newId();
    // A drawn id of -31, for instance, would match the group-group link below and is drawn again,
    // while -34 ends the loop at once.
    while (unsavedId >= -33 && unsavedId <= -30)
        unsavedId = FwSchema::newId();
    FwGroup unsaved(ctx(), unsavedId, "unsaved", nullptr, false);
    unsaved.prepare();

    struct Case {
        const char *name;
        FwSchema *element;
        std::function<void(FwSyncEntry *)> save;
        const char *function;
        int64_t typeId;
    };
    // The expected type id is that of the end that cannot be found, not that of the element being
    // saved. All four elements are otherwise complete, so the missing reference is the one reason
    // to refuse them.
    const Case cases[] = {
        {"member link to a user not in the context", new FwGroupUser(ctx(), -30, "", ann.group, &ghostUser, true),
         [&](FwSyncEntry *e) { s.saveGroupUser(e); }, "SvrSchema::saveGroupUser", ghostUser.typeId()},
        {"group-group link to a group not in the context",
         new FwGroupGroup(ctx(), -31, "", ann.group, &ghostGroup, true), [&](FwSyncEntry *e) { s.saveGroupGroup(e); },
         "SvrSchema::saveGroupGroup", ghostGroup.typeId()},
        {"group below a group not in the context", new FwGroup(ctx(), -32, "lost", &ghostGroup, true),
         [&](FwSyncEntry *e) { s.saveGroup(e); }, "SvrSchema::saveGroup", ghostGroup.typeId()},
        {"group below a temporary group of no batch", new FwGroup(ctx(), -33, "lost", &unsaved, true),
         [&](FwSyncEntry *e) { s.saveGroup(e); }, "SvrSchema::saveGroup", unsaved.typeId()},
    };
    const std::string groups = groupRows();
    const std::string links = linkRows();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = newEntry(c.element);
        const IException e = thrown([&] { c.save(entry.get()); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.function(), c.function);
        // The message has the same wording for a missing user and a missing group, so the type id
        // is what tells which end was meant.
        EXPECT_EQ(e.message(), "User Group with type id " + std::to_string(c.typeId) + " was not found");
        // Unchanged rows show that the reference is checked before anything is written: no group
        // is left without its owner and no link with one end.
        EXPECT_EQ(groupRows(), groups);
        EXPECT_EQ(linkRows(), links);
    }
}

TEST_P(RoleStoreTest, RolesLoadWithTheirPermissionScopesAndReloadThem)
{
    SvrSchema s = store();
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    // Users and groups share one id sequence, so the role id alone says whose scope this is and no
    // kind has to be passed along.
    storePermScope(ann.user->id(), "ann's");
    storePermScope(ann.group->id(), "editors'");
    // A scope the user keeps for reading is no permission scope.
    auto own = std::make_shared<FwScopeV>();
    own->addScope(IScope::Create(service->ctx, "IClassObject"));
    FwScopeIdMap map;
    // Saved under the same role id as the permission scope of ann but without the type 'P', so a
    // load that filtered by role alone would return two scopes for her.
    SvrScopeStore(&service->serviceDb, db.get()).saveScopes(own.get(), map, ann.user->id());

    FwRoleContext loaded(ctx());
    s.loadRoles(&loaded);
    EXPECT_EQ(scopeNames(loaded.findUserById(ann.user->id())), "ann's;");
    EXPECT_EQ(scopeNames(loaded.findGroupById(ann.group->id())), "editors';");
    EXPECT_EQ(scopeNames(loaded.rootGroup()), "");
    EXPECT_EQ(loaded.findUserById(ann.user->id())->fwPermScopes()->fwScope(0)->scopeType(), 'P');

    // After a schema change every role reads its stored scopes again; the
    // container, which stands for no stored role, keeps none.
    storePermScope(ann.user->id(), "ann's second");
    // This scope exists in memory only. The reload has to clear it, although the container has no
    // stored role to read scopes for.
    loaded.rootGroup()->fwPermScopes()->addScope(IScope::Create(service->ctx, "IClassObject"));
    s.reloadRoleScopes(&loaded);
    // The list holds "ann's" once, so the reload replaces what was loaded before rather than
    // appending to it.
    EXPECT_EQ(scopeNames(loaded.findUserById(ann.user->id())), "ann's;ann's second;");
    EXPECT_EQ(scopeNames(loaded.findGroupById(ann.group->id())), "editors';");
    EXPECT_EQ(loaded.rootGroup()->fwPermScopes()->scopeCount(), 0);
}

// --- Scheduled tasks -------------------------------------------------------------------

class TaskStoreTest : public RoleStoreTest {
protected:
    std::string taskRows()
    {
        std::vector<SqlSchedTask> rows;
        SqlSchedTask(db.get()).selectAll(rows);
        std::string out;
        for (const SqlSchedTask &r : rows)
            out += std::to_string(r.schedtask_id) + "|" + (r.name_ind ? "NULL" : r.name) + "|" + r.method + "|" +
                   r.method_lib + "|" + std::to_string(r.user_id) + "|" + r.is_active + "|" + r.cron_str + ";";
        return out;
    }

    // Uses the layout of taskRows, except that the user appears by name instead of id, or as "-"
    // when there is none. A test can thus check that a loaded task found its user.
    static std::string taskText(const FwSchedTask *t)
    {
        return std::to_string(t->id()) + "|" + t->currentName() + "|" + t->method() + "|" + t->methodLib() + "|" +
               (t->user() ? t->user()->name() : std::string("-")) + "|" + (t->isActive() ? "Y" : "N") + "|" +
               t->cronStr() + ";";
    }

    FwSchedTask *task(const std::string &name, const std::string &library, FwUser *user, bool active,
                      const std::string &cron, int id = 0)
    {
        // An id of 0 asks for a new temporary one; tests pass a stored id, such as 2, to build the
        // new state of an existing task.
        return new FwSchedTask(ctx(), id ? id : FwSchema::newId(), name, "run", library, user, active, cron, true);
    }

    /// A task as a client's record brings it: read from a record, with its
    /// cron string stored as sent and not compiled.
    FwSchedTask *sentTask(const std::string &library, FwUser *user, const std::string &cron, int id)
    {
        // The task is first built and written with a cron string that compiles. The wanted string
        // is patched into the bytes afterwards, so a bad one is not given to this constructor.
        const std::string placeholder = "0 0 * * *";
        FwSchedTask sent(ctx(), id, "t", "run", library, user, true, placeholder, true);
        schemafixture::StreamTask out(ctx(), root);
        sent.serialize(&out.task);
        const auto &buffer = out.stream->buffer();
        std::string bytes(reinterpret_cast<const char *>(buffer->data()), buffer->size());
        // The search runs from the end so that it finds the cron string even if an earlier text in
        // the record held the same characters.
        const size_t at = bytes.rfind(placeholder);
        const uint32_t size = static_cast<uint32_t>(cron.size());
        // The text is preceded by its length in four bytes, so both are replaced together or the
        // reader would take the wrong number of characters. An empty cron string turns the 13
        // bytes of length and placeholder into 4, whereas "0 3 * * X" is also 9 characters long
        // and keeps the record at its size. The length is copied in the machine's own byte order.
        bytes.replace(at - 4, 4 + placeholder.size(),
                      std::string(reinterpret_cast<const char *>(&size), sizeof size) + cron);
        schemafixture::StreamTask in(ctx(), root);
        in.stream->write(bytes.data(), bytes.size());
        return FwSchedTask::deserialize(&in.task);
    }
};

TEST_P(TaskStoreTest, TasksRoundTripAndChange)
{
    SvrSchema s = store();
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    auto nightly = newEntry(task("nightly", "reports", ann.user, true, "0 3 * * *"));
    auto spare = newEntry(task("spare", "clean_up2", ann.user, false, ""));
    // Read before the save, which overwrites it in the element with the stored id; afterwards the
    // key for taskIdMap could no longer be taken from there.
    const int nightlyTemp = nightly->newSchema()->id();
    s.saveSchedTask(nightly.get());
    s.saveSchedTask(spare.get());
    EXPECT_EQ(nightly->newSchema()->id(), 1);
    EXPECT_EQ(spare->newSchema()->id(), 2);
    EXPECT_EQ(s.taskIdMap().at(nightlyTemp), 1);
    EXPECT_EQ(s.taskIdMap().size(), 2u);
    // An inactive task may have an empty cron string, and it is stored as empty text.
    EXPECT_EQ(taskRows(), "1|nightly|run|reports|1|Y|0 3 * * *;2|spare|run|clean_up2|1|N|;");

    FwTaskScheduler loaded;
    s.loadSchedTasks(&loaded);
    ASSERT_EQ(loaded.schedTasksCount(), 2);
    EXPECT_EQ(taskText(loaded.schedTask(0)) + taskText(loaded.schedTask(1)),
              "1|nightly|run|reports|ann|Y|0 3 * * *;2|spare|run|clean_up2|ann|N|;");
    // Comparing pointers shows that the loaded task refers to the user object of the live context
    // and not to a copy with the same name.
    EXPECT_EQ(loaded.schedTask(0)->user(), ann.user);

    // One batch: the spare task switched on, the nightly one replaced.
    auto on = changeEntry(loaded.schedTask(1)->cloneLocal(), task("spare", "clean_up2", ann.user, true, "*/5 * * * *", 2),
                          'U');
    auto gone = changeEntry(loaded.schedTask(0)->cloneLocal(), nullptr, 'D');
    // The new task gets 3 although task 1 was deleted just before: the sequence moves on and does
    // not hand out the freed id.
    auto weekly = newEntry(task("weekly", "reports", ann.user, true, "0 4 * * SUN"));
    s.saveSchedTask(on.get());
    s.saveSchedTask(gone.get());
    s.saveSchedTask(weekly.get());
    EXPECT_EQ(taskRows(), "2|spare|run|clean_up2|1|Y|*/5 * * * *;3|weekly|run|reports|1|Y|0 4 * * SUN;");
}

TEST_P(TaskStoreTest, IncompleteTasksAreRefused)
{
    SvrSchema s = store();
    const Pair ann = addUserAndGroup(s, "ann", "editors");
    struct Case {
        const char *name;
        FwUser *user;
        const char *library, *cron;
        const char *message; // empty: the cron parser's own message
    };
    // The library has to be a bare name: a path, an extension and an empty text are refused, while
    // "clean_up2" with its underscore and digit was accepted in the test above. The first four
    // cases leave the cron string empty so that it cannot be the cause of the error.
    const Case cases[] = {
        {"no user to run as", nullptr, "reports", "", "Scheduled task \"t\" has no user to run as"},
        {"library with a path", ann.user, "../reports", "",
         "Library name of scheduled task \"t\" is not a plain name: \"../reports\""},
        {"library with an extension", ann.user, "reports.so", "",
         "Library name of scheduled task \"t\" is not a plain name: \"reports.so\""},
        {"empty library", ann.user, "", "", "Library name of scheduled task \"t\" is not a plain name: \"\""},
        {"cron that does not compile", ann.user, "reports", "0 3 * * X", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New and changed tasks must pass the same checks. No task 5 is stored, so the update also
        // shows that the refusal comes from the record's content before a row is needed.
        for (const char action : {'N', 'U'}) {
            auto entry = action == 'N' ? newEntry(sentTask(c.library, c.user, c.cron, -50))
                                       : changeEntry(task("t", "reports", ann.user, true, "", 5),
                                                     sentTask(c.library, c.user, c.cron, 5), 'U');
            const IException e = thrown([&] { s.saveSchedTask(entry.get()); });
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            // For the cron case only the exception type is checked, since its text belongs to the
            // parser.
            if (*c.message) {
                EXPECT_EQ(e.function(), "SvrSchema::saveSchedTask");
                EXPECT_EQ(e.message(), c.message);
            }
        }
        EXPECT_EQ(taskRows(), "");
        // A refused task must not leave an entry in the map, or a later reader would take its
        // temporary id -50 for a stored task.
        EXPECT_TRUE(s.taskIdMap().empty());
    }
    // The sequence of tasks was not touched.
    EXPECT_EQ(count(db.get(), "SELECT value FROM TB_SEQUENCE WHERE sequence_id = 11"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RoleStoreTest, testing::ValuesIn(testBackends()), backendName);
// The derived fixture is a suite of its own and needs its own instantiation. The tests written for
// RoleStoreTest are not run again under it.
INSTANTIATE_TEST_SUITE_P(Backends, TaskStoreTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
