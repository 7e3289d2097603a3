// Role and task changes through the server: stored and committed before the
// running service sees them, refused for non-administrators, and user
// records that leave the server without their password digests.
#include "dornhall/server/serverfixture.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <tuple>

using serverfixture::ServerTest;
using vktest::thrown;

namespace {

const std::string salt = "c2FsdC1vZi1hbm4=";

class ChangeTest : public ServerTest {
protected:
    std::string taskDir() const override { return VK_TASKLIB_DIR; }

    std::unique_ptr<IServerTask> ownTask() const { return task(main->ownApplication()); }
    /// An open session of `user` in the server's own application.
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password)
    {
        auto s = session(user, password);
        main->openSession_i(ownTask().get(), s);
        return s;
    }
    std::shared_ptr<IServiceCtx> sharedCtx() const
    {
        return main->getServiceCtx_i(ownTask().get(), main->ownApplication(), "svc");
    }
    FwRoleContext *roles() const { return ctx->fwRoleContext(); }
    FwTaskScheduler *tasks() const { return ctx->taskScheduler(); }
    SvrTaskScheduler *scheduler() const { return main->taskScheduler("svc"); }

    /// A new user "ann" with password "ann-pw" and one permission scope.
    FwUser *newAnn() const
    {
        auto *ann = new FwUser(ctx, -12, "ann", sha256_base64("ann-pw" + salt), salt, true);
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(sharedCtx(), "IClassObject"));
        scope->setName("ann's");
        scope->setScopeType('P');
        ann->fwPermScopes()->addScope(scope);
        return ann;
    }
    /// A new task of the administrator calling "record" of the test task
    /// library from `library`.
    FwSchedTask *newTask(int id, const std::string &name, bool active, const std::string &cron,
                         const std::string &library = "vktesttask") const
    {
        return new FwSchedTask(ctx, id, name, "record", library, roles()->findUserById(1), active, cron, true);
    }
    std::string scheduledNames() const
    {
        std::string names;
        for (const auto &[time, t] : scheduler()->scheduled())
            names += t->currentName() + ";";
        return names;
    }
};

TEST_P(ChangeTest, RolesReachTheServiceAfterTheCommitAndLeaveWithoutDigests)
{
    auto admin = signIn("admin", "Secret-1");
    FwSyncEntries entries;
    auto *editors = new FwGroup(ctx, -11, "editors", roles()->rootGroup(), true);
    FwUser *ann = newAnn();
    entries.add(new FwSyncEntry(nullptr, editors, 'N', 1));
    entries.add(new FwSyncEntry(nullptr, ann, 'N', 1));
    entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -13, "", editors, ann, true), 'N', 1));
    main->saveRoles_i(ownTask().get(), admin, entries);

    // The entries come back with stored ids and without digest and salt.
    const int annId = entries.syncEntry(1)->newSchema()->id();
    EXPECT_GT(annId, 0);
    EXPECT_EQ(ann->password(), "");
    EXPECT_EQ(ann->passwordSalt(), "");
    EXPECT_GT(ann->fwPermScopes()->fwScope(0)->id(), 0);

    // The service knows her, with her digest, and lets her sign in.
    FwUser *known = roles()->findUserByName("ann");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->id(), annId);
    EXPECT_EQ(known->passwordSalt(), salt);
    ASSERT_NE(roles()->findGroupById(entries.syncEntry(0)->newSchema()->id()), nullptr);
    auto annSession = signIn("ann", "ann-pw");
    EXPECT_EQ(annSession->user(), known);

    // She is no administrator: no change and no stored entry for her.
    FwSyncEntries more;
    more.add(new FwSyncEntry(nullptr, new FwUser(ctx, -20, "eve", "", "", true), 'N', 1));
    const std::vector<std::pair<const char *, std::function<void()>>> refused = {
        {"saveRoles_i", [&] { main->saveRoles_i(ownTask().get(), annSession, more); }},
        {"saveSchedTasks_i", [&] { main->saveSchedTasks_i(ownTask().get(), annSession, more); }},
        {"saveSchema_i", [&] { main->saveSchema_i(ownTask().get(), annSession, more, true); }},
        {"readSyncEntries_i", [&] { main->readSyncEntries_i(ownTask().get(), annSession, more); }},
    };
    for (const auto &[name, call] : refused) {
        SCOPED_TRACE(name);
        IException e = thrown(call);
        EXPECT_EQ(e.type(), IEX_UNREADABLE);
        EXPECT_EQ(e.message(), "Administrator session required");
    }
    EXPECT_EQ(roles()->findUserByName("eve"), nullptr);
    EXPECT_EQ(more.syncEntryCount(), 1);
}

TEST_P(ChangeTest, FailedRoleChangeLeavesTheRoleContextAsItWas)
{
    auto admin = signIn("admin", "Secret-1");
    const std::string before = roles()->toString();
    // A good new user, then a membership of a group no one knows.
    FwGroup ghosts(ctx, 78, "ghosts", nullptr, false);
    ghosts.prepare();
    FwSyncEntries entries;
    FwUser *ann = newAnn();
    entries.add(new FwSyncEntry(nullptr, ann, 'N', 1));
    entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -13, "", &ghosts, ann, true), 'N', 1));
    EXPECT_EQ(thrown([&] { main->saveRoles_i(ownTask().get(), admin, entries); }).message(),
              "User Group with type id " + std::to_string(ghosts.typeId()) + " was not found");
    EXPECT_EQ(roles()->toString(), before);
    EXPECT_EQ(roles()->findUserByName("ann"), nullptr);
    // Nothing was stored either: the next batch makes her afresh.
    FwSyncEntries again;
    again.add(new FwSyncEntry(nullptr, newAnn(), 'N', 1));
    main->saveRoles_i(ownTask().get(), admin, again);
    EXPECT_NO_THROW(signIn("ann", "ann-pw"));
}

TEST_P(ChangeTest, TaskChangesReachTheScheduler)
{
    auto admin = signIn("admin", "Secret-1");
    // Midnight of the first of January: never due while the test runs.
    const std::string rarely = "0 0 1 1 *";
    FwSyncEntries added;
    added.add(new FwSyncEntry(nullptr, newTask(-30, "active", true, rarely), 'N', 1));
    added.add(new FwSyncEntry(nullptr, newTask(-31, "idle", false, rarely), 'N', 1));
    main->saveSchedTasks_i(ownTask().get(), admin, added);
    const int activeId = added.syncEntry(0)->newSchema()->id();
    const int idleId = added.syncEntry(1)->newSchema()->id();
    EXPECT_GT(activeId, 0);
    ASSERT_EQ(tasks()->schedTasksCount(), 2);
    EXPECT_EQ(scheduledNames(), "active;");
    EXPECT_EQ(scheduler()->loadedLibraryCount(), 1u);
    EXPECT_EQ(main->invokeMethod_i(ownTask().get(), admin, "vktesttask.record", IVariantEx(7)).toInt(), 7);

    // Switched: the active one off, the idle one on.
    FwSyncEntries switched;
    switched.add(new FwSyncEntry(tasks()->findSchedTaskById(activeId)->cloneLocal(),
                                 newTask(activeId, "active", false, rarely), 'U', 1));
    switched.add(new FwSyncEntry(tasks()->findSchedTaskById(idleId)->cloneLocal(),
                                 newTask(idleId, "idle", true, "0 0 2 1 *"), 'U', 1));
    main->saveSchedTasks_i(ownTask().get(), admin, switched);
    EXPECT_EQ(scheduledNames(), "idle;");
    EXPECT_EQ(tasks()->findSchedTaskById(idleId)->cronStr(), "0 0 2 1 *");
    EXPECT_EQ(scheduler()->loadedLibraryCount(), 1u);

    // An active task changed stays scheduled, at the time of its new cron
    // text: midnight of the third of January.
    FwSyncEntries moved;
    moved.add(new FwSyncEntry(tasks()->findSchedTaskById(idleId)->cloneLocal(),
                              newTask(idleId, "idle", true, "0 0 3 1 *"), 'U', 1));
    main->saveSchedTasks_i(ownTask().get(), admin, moved);
    ASSERT_EQ(scheduledNames(), "idle;");
    const std::time_t due = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(scheduler()->scheduled().at(0).first));
    std::tm local{};
    localtime_r(&due, &local);
    EXPECT_EQ(std::make_tuple(local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min), std::make_tuple(0, 3, 0, 0));

    // A refused task changes nothing, in the database or in memory.
    FwSyncEntries refused;
    refused.add(new FwSyncEntry(nullptr, newTask(-32, "elsewhere", true, rarely), 'N', 1));
    refused.add(new FwSyncEntry(nullptr, newTask(-33, "outside", true, rarely, "../vktesttask"), 'N', 1));
    thrown([&] { main->saveSchedTasks_i(ownTask().get(), admin, refused); });
    EXPECT_EQ(tasks()->schedTasksCount(), 2);
    EXPECT_EQ(scheduledNames(), "idle;");

    // Deleted: out of the list and the schedule, the library unloaded.
    FwSyncEntries deleted;
    deleted.add(new FwSyncEntry(tasks()->findSchedTaskById(idleId)->cloneLocal(), nullptr, 'D', 1));
    main->saveSchedTasks_i(ownTask().get(), admin, deleted);
    EXPECT_EQ(tasks()->findSchedTaskById(idleId), nullptr);
    EXPECT_EQ(scheduledNames(), "");
    EXPECT_EQ(scheduler()->loadedLibraryCount(), 0u);
}

TEST_P(ChangeTest, DeletingASignedInUserEndsItsSessionsFirst)
{
    auto admin = signIn("admin", "Secret-1");
    FwSyncEntries added;
    added.add(new FwSyncEntry(nullptr, new FwUser(ctx, -12, "ann", sha256_base64("ann-pw" + salt), salt, true), 'N', 1));
    main->saveRoles_i(ownTask().get(), admin, added);
    auto ann = signIn("ann", "ann-pw");
    auto annAgain = signIn("ann", "ann-pw");
    auto scopes = std::make_shared<FwScopeV>();
    main->readScopes_i(ownTask().get(), ann, scopes);
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 3u);

    FwSyncEntries deleted;
    deleted.add(new FwSyncEntry(roles()->findUserByName("ann")->cloneLocal(), nullptr, 'D', 1));
    main->saveRoles_i(ownTask().get(), admin, deleted);
    EXPECT_EQ(roles()->findUserByName("ann"), nullptr);
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 1u);

    // Every later call of hers is refused as a session that is gone.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"readScopes_i", [&] { main->readScopes_i(ownTask().get(), ann, std::make_shared<FwScopeV>()); }},
        {"lockObject_i", [&] { main->lockObject_i(ownTask().get(), annAgain, 5, LockRead); }},
        {"saveScopes_i",
         [&] {
             FwScopeIdMap idMap;
             main->saveScopes_i(ownTask().get(), ann, std::make_shared<FwScopeV>(), idMap);
         }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrown(call).type(), IEX_SESSION);
    }
    // The administrator goes on.
    EXPECT_NO_THROW(main->readScopes_i(ownTask().get(), admin, std::make_shared<FwScopeV>()));
}

TEST_P(ChangeTest, TaskMethodRunsAsTheServersSessionUser)
{
    auto admin = signIn("admin", "Secret-1");
    FwSyncEntries added;
    added.add(new FwSyncEntry(nullptr, newAnn(), 'N', 1));
    main->saveRoles_i(ownTask().get(), admin, added);
    FwSyncEntries taskEntries;
    taskEntries.add(new FwSyncEntry(
        nullptr, new FwSchedTask(ctx, -30, "who", "whoami", "vktesttask", roles()->findUserById(1), true, "0 0 1 1 *", true),
        'N', 1));
    main->saveSchedTasks_i(ownTask().get(), admin, taskEntries);
    auto ann = signIn("ann", "ann-pw");
    const int annId = roles()->findUserByName("ann")->id();

    // Her record names the administrator; the method still runs as her.
    struct Case {
        const char *name;
        int namedUser; // the user the caller's session record names; 0: none
    };
    const Case cases[] = {{"own user", annId}, {"administrator named", 1}, {"no user named", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ann->setUser(c.namedUser ? roles()->findUserById(c.namedUser) : nullptr);
        EXPECT_EQ(main->invokeMethod_i(ownTask().get(), ann, "vktesttask.whoami", IVariantEx()).toInt(), annId);
    }
    EXPECT_EQ(main->invokeMethod_i(ownTask().get(), admin, "vktesttask.whoami", IVariantEx()).toInt(), 1);
}

TEST_P(ChangeTest, OtherApplicationsCarryNoUserRecords)
{
    FwApplication app("", "", -1);
    main->connectApplication_i(task(&app).get(), &app);
    // The copies carry the registry's fields; no session, no user and so no
    // digest goes with them.
    std::vector<IApplication *> others;
    main->readOtherApplications_i(task(&app).get(), &app, others);
    ASSERT_EQ(others.size(), 1u);
    auto *own = static_cast<FwApplication *>(others[0]);
    EXPECT_EQ(own->applicationID(), "");
    EXPECT_TRUE(own->sessions().empty());
    EXPECT_TRUE(own->userClassObjects().empty());
    delete own;
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeTest, servicefixture::serviceBackends(), backendName);

} // namespace
