// Threads meeting in the in-process server: eight sessions read and save
// while an administrator changes the schema, the roles (deleting signed-in
// users) and the tasks; and a commit racing the close of its session. Every
// call is answered or refused with a kind; the ThreadSanitizer build runs
// this file too.
#include "dornhall/server/serverfixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using serverfixture::ServerTest;

namespace {

// Goes both into the digest that changeUser computes and into the user record it stores; the two
// must match, or signing in with name + "-pw" fails.
const std::string salt = "c2FsdC1vZi12aWN0aW1z";

// The change helpers share one pattern: they build their records from `ctx` under a Reader of the
// context lock, let the Reader go, and only then call the server to save.
class ConcurrencyTest : public ServerTest {
protected:
    std::string taskDir() const override { return VK_TASKLIB_DIR; }

    // Makes a fresh task for each call, so threads never share one; the temporary lives until the
    // call it is passed to has returned.
    std::unique_ptr<IServerTask> ownTask() const { return task(main->ownApplication()); }
    std::shared_ptr<IServiceCtx> sharedCtx() const
    {
        return main->getServiceCtx_i(ownTask().get(), main->ownApplication(), "svc");
    }
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password, bool autoCommit = true)
    {
        auto s = session(user, password);
        // Has to be set before openSession_i, which is handed the session as it stands. A refused
        // opening throws to the caller here, unlike the calls wrapped in answered().
        s->setAutoCommitLocally(autoCommit);
        main->openSession_i(ownTask().get(), s);
        return s;
    }
    SvrContextLock &contextLock() const { return main->serviceDb("svc")->contextLock(); }

    /// Package `package` with class `name` (below IClassObject) and its
    /// string field "title", through the server.
    void addClass(const std::shared_ptr<FwSession> &admin, const std::string &package, const std::string &name,
                  int tempId)
    {
        FwSyncEntries entries;
        {
            // The inner block ends this Reader before saveSchema_i, which changes the schema the
            // lock guards.
            SvrContextLock::Reader reader(contextLock());
            FwPackage *root = ctx->fwRootPackage();
            auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
            // The four records take the ids tempId down to tempId - 3, so -11 uses -11 to -14.
            // Calls that must not overlap need starting ids at least four apart.
            auto *p = new FwPackage(ctx, tempId, package, root, true);
            auto *c = new FwClass(ctx, tempId - 1, name, false, "", false, p, true);
            entries.add(new FwSyncEntry(nullptr, p, 'N', 1));
            entries.add(new FwSyncEntry(nullptr, c, 'N', 1));
            entries.add(new FwSyncEntry(
                nullptr, new FwGeneralization(ctx, tempId - 2, "IClassObject<-" + name, classObject, c, true), 'N', 1));
            entries.add(new FwSyncEntry(nullptr, new FwField(ctx, tempId - 3, "title", IV_STRING, 255, false, c, true),
                                        'N', 1));
        }
        main->saveSchema_i(ownTask().get(), admin, entries, false);
    }
    /// A user change record: a new user `name` (password name + "-pw"), or
    /// the deletion of the stored one.
    void changeUser(const std::shared_ptr<FwSession> &admin, const std::string &name, bool add)
    {
        FwSyncEntries entries;
        {
            SvrContextLock::Reader reader(contextLock());
            if (add) {
                // The temporary id -40 serves every new user, because each batch holds a single
                // record and the save gives it a stored id.
                entries.add(new FwSyncEntry(
                    nullptr, new FwUser(ctx, -40, name, sha256_base64(name + "-pw" + salt), salt, true), 'N', 1));
            } else {
                FwUser *user = ctx->fwRoleContext()->findUserByName(name);
                // A failed ASSERT returns from this helper only: nothing is saved, the Reader is
                // released, and the caller carries on with its next step.
                ASSERT_NE(user, nullptr);
                entries.add(new FwSyncEntry(user->cloneLocal(), nullptr, 'D', 1));
            }
        }
        main->saveRoles_i(ownTask().get(), admin, entries);
    }

    /// Runs `call`; a refusal with one of `kinds` counts, anything else fails.
    static bool answered(const std::function<void()> &call, std::initializer_list<int> kinds, int &refusedKind)
    {
        // `refusedKind` is written only on a refusal, so the caller's start value survives
        // success. An empty `kinds` makes every refusal a test failure. Only IException is caught;
        // another exception leaving a worker thread would end the process.
        try {
            call();
            return true;
        } catch (const IException &e) {
            refusedKind = e.type();
            EXPECT_TRUE(std::find(kinds.begin(), kinds.end(), e.type()) != kinds.end()) << e.formatAll();
            return false;
        }
    }
};

TEST_P(ConcurrencyTest, SessionsWorkWhileSchemaRolesAndTasksChange)
{
    constexpr int workers = 8;
    constexpr int rounds = 12;
    auto admin = signIn("admin", "Secret-1");
    addClass(admin, "Signage", "Media", -11);
    // Looked up once and then used by all workers while the loop below adds further packages, so
    // the test relies on saveSchema_i leaving existing class and field objects in place.
    FwClass *media = nullptr;
    FwField *title = nullptr;
    {
        SvrContextLock::Reader reader(contextLock());
        media = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassByQualifiedName("Signage::Media"));
        ASSERT_NE(media, nullptr);
        title = media->fields().at(0);
    }
    for (int i = 0; i < workers / 2; ++i)
        changeUser(admin, "victim" + std::to_string(i), /*add=*/true);

    // Counts workers that have not finished their rounds; the administrator's loop stops early
    // when it reaches zero.
    std::atomic<int> running{workers};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            // Even workers are the administrator, odd ones a victim whose
            // user the role thread deletes and adds again.
            const bool victim = w % 2 == 1;
            // Workers 1, 3, 5 and 7 become victim0 to victim3, the four users added above, so no
            // two workers share a victim.
            const std::string name = victim ? "victim" + std::to_string(w / 2) : "admin";
            const std::string password = victim ? name + "-pw" : "Secret-1";
            std::shared_ptr<FwSession> s;
            for (int round = 0; round < rounds; ++round) {
                int kind = -1;
                // Without a session the round is spent on signing in. A victim that is deleted at
                // that moment is refused, stays without a session and tries again next round.
                if (!s) {
                    auto opened = session(name, password);
                    if (answered([&] { main->openSession_i(ownTask().get(), opened); }, {IEX_INTERNAL}, kind))
                        s = opened;
                    continue;
                }
                // Held to the end of the round, over both the save and the read; the sign-in above
                // runs without it.
                SvrContextLock::Reader reader(contextLock()); // graphs are built from the schema
                auto saved = FwClassObjectV::Create(sharedCtx(), media);
                auto object = FwClassObject::Create(sharedCtx(), media);
                object->setValueByTypeId(title->typeId(), IVariantEx("w" + std::to_string(w)));
                saved->Add(object);
                // The read runs only if the save was answered, so `kind` holds the refusal that
                // ended the round, or -1 when both went through.
                const bool ok =
                    answered([&] { main->saveNode_i(ownTask().get(), s, saved); }, {IEX_INTERNAL, IEX_UNREADABLE, IEX_SESSION}, kind) &&
                    answered(
                        [&] {
                            auto read = FwClassObjectV::Create(sharedCtx(), media);
                            main->readNode_i(ownTask().get(), s, read,
                                             std::static_pointer_cast<FwScope>(IScope::Create(sharedCtx(), "Signage::Media")));
                        },
                        {IEX_INTERNAL, IEX_UNREADABLE, IEX_SESSION}, kind);
                // Only a lost session is dropped, which makes the next round sign in again; after
                // the other refusals the worker keeps its session.
                if (!ok && kind == IEX_SESSION) {
                    s.reset();
                }
            }
            --running;
        });
    }
    // The administrator's changes run meanwhile, each bounded in number; the
    // workers are joined whatever happens.
    struct Joiner {
        std::vector<std::thread> &threads;
        // Runs before `threads` is destroyed, also when a server call below throws: destroying a
        // thread that is still joinable would terminate the process.
        ~Joiner()
        {
            for (std::thread &t : threads)
                if (t.joinable())
                    t.join();
        }
    } joiner{threads};
    for (int round = 0; running > 0 && round < rounds; ++round) {
        // Steps of ten keep the temporary ids of the rounds apart: round 0 uses -100 to -103,
        // round 1 uses -110 to -113.
        addClass(admin, "Extra" + std::to_string(round), "Extra" + std::to_string(round), -100 - 10 * round);
        // Takes the victims in turn: round 5 picks victim1, the user of worker 3. The user added
        // again has the same name and password, so that worker can sign in once more.
        const std::string victim = "victim" + std::to_string(round % (workers / 2));
        changeUser(admin, victim, /*add=*/false);
        changeUser(admin, victim, /*add=*/true);
        FwSyncEntries added;
        {
            SvrContextLock::Reader reader(contextLock());
            added.add(new FwSyncEntry(nullptr,
                                      new FwSchedTask(ctx, -30, "echo", "record", "vktesttask",
                                                      ctx->fwRoleContext()->findUserById(1), true, "0 0 1 1 *", true),
                                      'N', 1));
        }
        main->saveSchedTasks_i(ownTask().get(), admin, added);
        // Has to come between adding and deleting the task, since the task library is loaded only
        // while a task uses it. The method hands its argument back, so round 3 expects 3.
        EXPECT_EQ(main->invokeMethod_i(ownTask().get(), admin, "vktesttask.record", IVariantEx(round)).toInt(), round);
        FwSyncEntries deleted;
        {
            // The save has put the stored id into the added entry, and the task is found by that
            // id, not by -30.
            SvrContextLock::Reader reader(contextLock());
            deleted.add(new FwSyncEntry(
                ctx->taskScheduler()->findSchedTaskById(added.syncEntry(0)->newSchema()->id())->cloneLocal(), nullptr,
                'D', 1));
        }
        main->saveSchedTasks_i(ownTask().get(), admin, deleted);
    }
    // Joined before the session count is checked; the Joiner then finds nothing left to join.
    for (std::thread &t : threads)
        t.join();
    // A deleted user's calls were refused as sessions that are gone, and
    // only its own sessions went.
    EXPECT_NO_THROW(main->readScopes_i(ownTask().get(), admin, std::make_shared<FwScopeV>()));
    // At most one session per worker plus the administrator's, 9 in all: a worker opens a new one
    // only after the server has refused its old one as gone.
    EXPECT_LE(main->serviceDb("svc")->sessionCount(), static_cast<size_t>(workers + 1));
}

TEST_P(ConcurrencyTest, CommitRacesTheCloseOfItsSession)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto s = signIn("admin", "Secret-1", /*autoCommit=*/false);
        auto scopes = std::make_shared<FwScopeV>();
        main->readScopes_i(ownTask().get(), s, scopes);
        int commitKind = -1;
        int closeKind = -1;
        // The commit may lose the race, so IEX_SESSION is accepted here, while the close below has
        // an empty list and must succeed in either order.
        std::thread committer([&] { answered([&] { main->commitSession_i(ownTask().get(), s); }, {IEX_SESSION}, commitKind); });
        std::thread closer([&] { answered([&] { main->closeSession_i(ownTask().get(), s); }, {}, closeKind); });
        committer.join();
        closer.join();
        // The session of this round was the only one open, so none may remain, whichever thread
        // came first.
        EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 0u);
        EXPECT_EQ(vktest::thrown([&] { main->lockObject_i(ownTask().get(), s, 1, LockRead); }).type(), IEX_SESSION);
    }
}

} // namespace

// Runs both tests once for each backend that serviceBackends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, ConcurrencyTest, servicefixture::serviceBackends(), backendName);
