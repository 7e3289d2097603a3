// The administration calls of a client through the stub against the real
// server, on SQLite and PostgreSQL: a schema change that adds a class, new
// users, scheduled tasks and a method run through one of them, the stored
// sync entries, filter scopes; the refusal of each administration call for
// a user who is no administrator, as the server's own exception; and a
// method that runs as the server's session user whatever the caller's
// record names.
#include "remotefixture.h"

#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwgroup.h"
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
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"
#include "cmtcpsocket.h"
#include "ibytebuffer.h"
#include "iistream.h"
#include "iexception.h"

#include <chrono>
#include <future>

using vktest::thrown;

namespace {

const std::string salt = "c2FsdC1vZi1hbm4=";

class RemoteAdminTest : public remotefixture::RemoteFixture<DbTest> {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startServer(backendService(), std::string("EXTLIBDIR = ") + VK_TASKLIB_DIR + "\n");
        if (HasFatalFailure())
            return;
        app = application();
        admin = signIn(task, app);
        ctx = std::dynamic_pointer_cast<FwServiceCtx>(admin->sharedServiceCtx());
        ASSERT_NE(ctx, nullptr);
        serverCtx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
    }

    /// The client's task bound to its application and service, as the
    /// administration program calls the server interface.
    IServerTask &bound()
    {
        task.p()->setApplication(app.get());
        task.p()->setServiceCtx(ctx.get());
        return task;
    }
    FwPackage *clientRoot() const { return ctx->fwRootPackage(); }

    /// The three kinds of change lists, each sent with its own call.
    enum Save { Schema, Roles, Tasks };
    void send(Save save, FwSyncEntries &entries)
    {
        if (save == Schema)
            stub->saveSchema_i(&bound(), admin, entries, /*storeEntries=*/true);
        else if (save == Roles)
            stub->saveRoles_i(&bound(), admin, entries);
        else
            stub->saveSchedTasks_i(&bound(), admin, entries);
    }

    /// The package "Shop" with the class "Item" (field "label"), built in
    /// the client's schema.
    FwSyncEntries shopEntries() const
    {
        FwPackage *root = clientRoot();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        FwSyncEntries entries;
        auto *package = new FwPackage(ctx.get(), -11, "Shop", root, true);
        auto *item = new FwClass(ctx.get(), -12, "Item", false, "", false, package, true);
        entries.add(new FwSyncEntry(nullptr, package, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, item, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGeneralization(ctx.get(), -13, "IClassObject<-Item", classObject,
                                                                  item, true),
                                    'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx.get(), -14, "label", IV_STRING, 64, false, item, true),
                                    'N', 1));
        return entries;
    }
    /// A new user "ann" (password "ann-pw"), no administrator.
    FwSyncEntries annEntries() const
    {
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(
            nullptr, new FwUser(ctx.get(), -20, "ann", sha256_base64("ann-pw" + salt), salt, true), 'N', 1));
        return entries;
    }
    /// A session of ann through the stub, on an application of her own.
    std::shared_ptr<FwSession> annSession(IServerTask &annTask)
    {
        annApp = application();
        return signIn(annTask, annApp, "ann-pw", "ann");
    }

    IServerTask task;
    std::shared_ptr<FwApplication> app;
    std::shared_ptr<FwApplication> annApp;
    std::shared_ptr<FwSession> admin;
    std::shared_ptr<FwServiceCtx> ctx; ///< the client's service context
    FwServiceCtx *serverCtx = nullptr;
};

TEST_P(RemoteAdminTest, SchemaChangeAddsAClassOnBothSides)
{
    FwSyncEntries entries = shopEntries();
    stub->saveSchema_i(&bound(), admin, entries, /*storeEntries=*/true);

    // Stored ids in the entries, in the client's schema and in the server's.
    ASSERT_EQ(entries.syncEntryCount(), 4);
    auto *mine = dynamic_cast<FwClass *>(clientRoot()->findClassByQualifiedName("Shop::Item"));
    auto *theirs = dynamic_cast<FwClass *>(serverCtx->fwRootPackage()->findClassByQualifiedName("Shop::Item"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_GT(mine->id(), 0);
    EXPECT_EQ(mine->id(), theirs->id());
    EXPECT_EQ(entries.syncEntry(1)->newSchema()->id(), mine->id());
    ASSERT_EQ(mine->fields().size(), 1u);
    EXPECT_EQ(mine->fields()[0]->id(), theirs->fields()[0]->id());

    // Its table exists: an object of it is stored and read back.
    auto items = FwClassObjectV::Create(ctx, mine);
    auto item = items->Add(FwClassObject::Create(ctx, mine));
    item->setValueByTypeId(mine->fields()[0]->typeId(), IVariantEx(std::string("mug")));
    task.saveNode(admin, INode::fromFwNode(items));
    auto read = FwClassObjectV::Create(ctx, mine);
    task.readNode(admin, INode::fromFwNode(read), IScope::Create(ctx, "Shop::Item"));
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0)->id(), item->id());
    EXPECT_EQ(read->at(0)->valueByTypeId(mine->fields()[0]->typeId()).toString(), "mug");

    // The stored entries read back, the class among them.
    FwSyncEntries stored;
    stub->readSyncEntries_i(&bound(), admin, stored);
    bool found = false;
    for (int i = 0; i < stored.syncEntryCount(); ++i)
        if (stored.syncEntry(i)->newSchema() && stored.syncEntry(i)->newSchema()->id() == mine->id())
            found = true;
    EXPECT_TRUE(found) << stored.syncEntryCount() << " entries";
}

TEST_P(RemoteAdminTest, NewUserSignsInAndIsRefusedEveryAdministrationCall)
{
    FwSyncEntries entries = annEntries();
    stub->saveRoles_i(&bound(), admin, entries);
    const int annId = entries.syncEntry(0)->newSchema()->id();
    EXPECT_GT(annId, 0);
    // The client's role context knows her, without digest.
    FwUser *known = ctx->fwRoleContext()->findUserByName("ann");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->id(), annId);
    EXPECT_EQ(known->password(), "");
    ASSERT_NE(serverCtx->fwRoleContext()->findUserByName("ann"), nullptr);

    IServerTask annTask;
    std::shared_ptr<FwSession> ann = annSession(annTask);
    ASSERT_TRUE(ann->isOpen());
    auto annBound = [&]() -> IServerTask & {
        annTask.p()->setServiceCtx(ann->serviceCtx());
        return annTask;
    };
    FwSyncEntries schema = shopEntries();
    FwSyncEntries users;
    users.add(new FwSyncEntry(nullptr, new FwUser(ctx.get(), -21, "eve", "", "", true), 'N', 1));
    FwSyncEntries none;
    const std::vector<std::pair<const char *, std::function<void()>>> refused = {
        {"saveSchema_i", [&] { stub->saveSchema_i(&annBound(), ann, schema, true); }},
        {"saveRoles_i", [&] { stub->saveRoles_i(&annBound(), ann, users); }},
        {"saveSchedTasks_i", [&] { stub->saveSchedTasks_i(&annBound(), ann, none); }},
        {"readSyncEntries_i", [&] { stub->readSyncEntries_i(&annBound(), ann, none); }},
    };
    for (const auto &[name, call] : refused) {
        SCOPED_TRACE(name);
        IException e = thrown(call);
        EXPECT_EQ(e.type(), IEX_UNREADABLE);
        EXPECT_EQ(e.message(), "Administrator session required");
        EXPECT_EQ(e.file(), ""); // raised by the server, which names no source place to a peer
        EXPECT_TRUE(ann->isOpen());
    }
    EXPECT_EQ(serverCtx->fwRootPackage()->findClassByQualifiedName("Shop::Item"), nullptr);
    EXPECT_EQ(serverCtx->fwRoleContext()->findUserByName("eve"), nullptr);
    EXPECT_EQ(none.syncEntryCount(), 0);
}

TEST_P(RemoteAdminTest, MalformedChangeRecordsAreRefusedAndTheServerGoesOn)
{
    FwPackage *root = clientRoot();
    const auto package = [&] { return new FwPackage(ctx.get(), -31, "Odd", root, true); };
    const auto user = [&] { return new FwUser(ctx.get(), -32, "odd", "", "", true); };
    const auto task = [&] {
        return new FwSchedTask(ctx.get(), -33, "odd", "run", "tasklib", nullptr, false, "", true);
    };
    struct Case {
        const char *name;
        Save save;
        std::function<FwSyncEntry *()> entry;
        const char *message;
    };
    const Case cases[] = {
        {"deleted package without its old element", Schema, [&] { return new FwSyncEntry(nullptr, package(), 'D', 1); },
         "Change record 0 of kind 0 with action 'D' lacks its old element"},
        {"changed class whose old element is a package", Schema,
         [&] {
             auto *item = new FwClass(ctx.get(), -34, "Item", false, "", false, root, true);
             return new FwSyncEntry(package(), item, 'U', 1);
         },
         "Change record 0 of kind 2 with action 'U' has an old element of kind 0"},
        {"unknown action", Schema, [&] { return new FwSyncEntry(nullptr, package(), 'X', 1); },
         "Change record 0 of kind 0 with action 'X' has an unknown action"},
        {"deleted user without its old element", Roles, [&] { return new FwSyncEntry(nullptr, user(), 'D', 1); },
         "Change record 0 of kind 8 with action 'D' lacks its old element"},
        {"package among the roles", Roles, [&] { return new FwSyncEntry(nullptr, package(), 'N', 1); },
         "Change record 0 of kind 0 with action 'N' is of a kind this change does not apply"},
        {"user sent as a scheduled task", Tasks, [&] { return new FwSyncEntry(nullptr, user(), 'N', 1); },
         "Change record 0 of kind 8 with action 'N' is of a kind this change does not apply"},
        {"deleted task without its old element", Tasks, [&] { return new FwSyncEntry(nullptr, task(), 'D', 1); },
         "Change record 0 of kind 11 with action 'D' lacks its old element"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries entries;
        entries.add(c.entry());
        IException e = thrown([&] { send(c.save, entries); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.file(), ""); // raised by the server, which names no source place to a peer
    }
    // The server stays up and applies the next good change.
    FwSyncEntries good = annEntries();
    stub->saveRoles_i(&bound(), admin, good);
    EXPECT_NE(serverCtx->fwRoleContext()->findUserByName("ann"), nullptr);
    EXPECT_EQ(serverCtx->fwRootPackage()->findPackageById(-31), nullptr);
}

// A new package, class, user, group or scheduled task whose name its
// parent (the service, for users and tasks) already holds, stored or made
// earlier in the same list, is refused whole; the same names elsewhere are
// taken.
TEST_P(RemoteAdminTest, NewElementsOfTakenNamesAreRefusedWhole)
{
    FwSyncEntries shop = shopEntries();
    stub->saveSchema_i(&bound(), admin, shop, /*storeEntries=*/true);
    FwSyncEntries ann = annEntries();
    stub->saveRoles_i(&bound(), admin, ann);
    FwRoleContext *roles = ctx->fwRoleContext();
    const auto staff = [&] { return new FwGroup(ctx.get(), -40, "Staff", roles->rootGroup(), true); };
    FwSyncEntries groups;
    groups.add(new FwSyncEntry(nullptr, staff(), 'N', 1));
    stub->saveRoles_i(&bound(), admin, groups);
    const auto echo = [&] {
        return new FwSchedTask(ctx.get(), -30, "echo", "record", "vktesttask", roles->findUserById(1), false,
                               "0 0 1 1 *", true);
    };
    FwSyncEntries tasks;
    tasks.add(new FwSyncEntry(nullptr, echo(), 'N', 1));
    stub->saveSchedTasks_i(&bound(), admin, tasks);
    FwPackage *root = clientRoot();
    auto *stored = root->findPackageById(shop.syncEntry(0)->newSchema()->id());
    ASSERT_NE(stored, nullptr);
    const std::string container = serverCtx->fwRoleContext()->rootGroup()->name();

    // What the server holds: schema, users, groups and tasks, one line each.
    const auto held = [&] {
        FwSyncEntries schema;
        serverCtx->fwRootPackage()->schemaToSyncEntries(schema);
        FwSyncEntries people;
        serverCtx->fwRoleContext()->rolesToSyncEntries(people);
        std::vector<std::string> out;
        for (FwSyncEntries *list : {&schema, &people})
            for (int i = 0; i < list->syncEntryCount(); ++i)
                out.push_back(std::to_string(int(list->syncEntry(i)->fwType())) + " " +
                              list->syncEntry(i)->objectName());
        for (int i = 0; i < serverCtx->taskScheduler()->schedTasksCount(); ++i)
            out.push_back("task " + serverCtx->taskScheduler()->schedTask(i)->currentName());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = held();

    struct Case {
        const char *name;
        Save save;
        std::function<std::vector<FwSchema *>()> made;
        std::string message;
    };
    const Case cases[] = {
        {"package of a stored name", Schema,
         [&] { return std::vector<FwSchema *>{new FwPackage(ctx.get(), -11, "Shop", root, true)}; },
         "Package Shop already exists in the root package"},
        {"class of a stored name in its package", Schema,
         [&] { return std::vector<FwSchema *>{new FwClass(ctx.get(), -12, "Item", false, "", false, stored, true)}; },
         "Class Item already exists in package Shop"},
        {"two packages of one name", Schema,
         [&] {
             return std::vector<FwSchema *>{new FwPackage(ctx.get(), -11, "Depot", root, true),
                                            new FwPackage(ctx.get(), -12, "Depot", root, true)};
         },
         "Package Depot already exists in the root package"},
        {"user of a stored name", Roles,
         [&] { return std::vector<FwSchema *>{new FwUser(ctx.get(), -20, "ann", "", "", true)}; },
         "User ann already exists"},
        {"group of a stored name beside it", Roles, [&] { return std::vector<FwSchema *>{staff()}; },
         "Group Staff already exists in group " + container},
        {"task of a stored name", Tasks, [&] { return std::vector<FwSchema *>{echo()}; },
         "Scheduled task echo already exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries entries;
        for (FwSchema *element : c.made())
            entries.add(new FwSyncEntry(nullptr, element, 'N', 1));
        IException e = thrown([&] { send(c.save, entries); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(held(), before);
    }

    // The same names below other parents are taken: Item in a new package,
    // Staff below Staff.
    FwSyncEntries elsewhere;
    auto *depot = new FwPackage(ctx.get(), -11, "Depot", root, true);
    elsewhere.add(new FwSyncEntry(nullptr, depot, 'N', 1));
    elsewhere.add(new FwSyncEntry(nullptr, new FwClass(ctx.get(), -12, "Item", false, "", false, depot, true), 'N', 1));
    stub->saveSchema_i(&bound(), admin, elsewhere, /*storeEntries=*/true);
    EXPECT_NE(serverCtx->fwRootPackage()->findClassByQualifiedName("Depot::Item"), nullptr);
    FwGroup *storedStaff = roles->findGroupById(groups.syncEntry(0)->newSchema()->id());
    ASSERT_NE(storedStaff, nullptr);
    FwSyncEntries nested;
    nested.add(new FwSyncEntry(nullptr, new FwGroup(ctx.get(), -41, "Staff", storedStaff, true), 'N', 1));
    stub->saveRoles_i(&bound(), admin, nested);
    EXPECT_GT(nested.syncEntry(0)->newSchema()->id(), 0);

    // An element deleted earlier in the same list gives its name up: each
    // list deletes one and makes another of its name, and both are stored.
    const int itemId = elsewhere.syncEntry(1)->newSchema()->id();
    auto *storedDepot = root->findPackageById(elsewhere.syncEntry(0)->newSchema()->id());
    auto *storedItem = dynamic_cast<FwClass *>(root->findClassById(itemId));
    ASSERT_TRUE(storedDepot && storedItem);
    FwSyncEntries remade;
    remade.add(new FwSyncEntry(storedItem->cloneLocal(), nullptr, 'D', 1));
    remade.add(
        new FwSyncEntry(nullptr, new FwClass(ctx.get(), -13, "Item", false, "", false, storedDepot, true), 'N', 1));
    stub->saveSchema_i(&bound(), admin, remade, /*storeEntries=*/true);
    const IClass *remadeItem = serverCtx->fwRootPackage()->findClassByQualifiedName("Depot::Item");
    ASSERT_NE(remadeItem, nullptr);
    EXPECT_NE(remadeItem->id(), itemId);
    FwSyncEntries annAgain;
    annAgain.add(new FwSyncEntry(roles->findUserByName("ann")->cloneLocal(), nullptr, 'D', 1));
    annAgain.add(new FwSyncEntry(nullptr, new FwUser(ctx.get(), -21, "ann", "", "", true), 'N', 1));
    stub->saveRoles_i(&bound(), admin, annAgain);
    EXPECT_EQ(serverCtx->fwRoleContext()->findUserByName("ann")->id(), annAgain.syncEntry(1)->newSchema()->id());
    FwSyncEntries echoAgain;
    echoAgain.add(new FwSyncEntry(ctx->taskScheduler()->findSchedTaskById(tasks.syncEntry(0)->newSchema()->id())
                                      ->cloneLocal(),
                                  nullptr, 'D', 1));
    echoAgain.add(new FwSyncEntry(nullptr, echo(), 'N', 1));
    stub->saveSchedTasks_i(&bound(), admin, echoAgain);
    ASSERT_EQ(serverCtx->taskScheduler()->schedTasksCount(), 1);
    EXPECT_EQ(serverCtx->taskScheduler()->schedTask(0)->id(), echoAgain.syncEntry(1)->newSchema()->id());
}

TEST_P(RemoteAdminTest, ScheduledTaskRunsAsAMethod)
{
    // Midnight of the first of January: never due while the test runs.
    FwUser *owner = ctx->fwRoleContext()->findUserById(1);
    FwSyncEntries entries;
    entries.add(new FwSyncEntry(
        nullptr, new FwSchedTask(ctx.get(), -30, "echo", "record", "vktesttask", owner, true, "0 0 1 1 *", true), 'N',
        1));
    stub->saveSchedTasks_i(&bound(), admin, entries);
    const int taskId = entries.syncEntry(0)->newSchema()->id();
    EXPECT_GT(taskId, 0);
    ASSERT_NE(ctx->taskScheduler()->findSchedTaskById(taskId), nullptr);
    ASSERT_NE(serverCtx->taskScheduler()->findSchedTaskById(taskId), nullptr);

    EXPECT_EQ(task.invokeMethod(admin, "vktesttask.record", IVariantEx(7)).toInt(), 7);
    EXPECT_EQ(stub->invokeMethod_i(&bound(), admin, "vktesttask.record", IVariantEx(std::string("hi"))).toString(),
              "hi");
    // A function no active task names is refused by the server.
    IException e = thrown([&] { task.invokeMethod(admin, "vktesttask.hold", IVariantEx()); });
    EXPECT_NE(e.type(), IEX_CONNECT);
    EXPECT_FALSE(e.message().empty());

    // Deleted, the method is gone.
    FwSyncEntries deleted;
    deleted.add(new FwSyncEntry(ctx->taskScheduler()->findSchedTaskById(taskId)->cloneLocal(), nullptr, 'D', 1));
    stub->saveSchedTasks_i(&bound(), admin, deleted);
    EXPECT_EQ(ctx->taskScheduler()->findSchedTaskById(taskId), nullptr);
    EXPECT_NE(thrown([&] { task.invokeMethod(admin, "vktesttask.record", IVariantEx(7)); }).type(), IEX_CONNECT);
}

TEST_P(RemoteAdminTest, MethodRunsAsTheSessionUserTheServerKnows)
{
    FwSyncEntries users = annEntries();
    stub->saveRoles_i(&bound(), admin, users);
    const int annId = users.syncEntry(0)->newSchema()->id();
    FwUser *administrator = ctx->fwRoleContext()->findUserById(1);
    ASSERT_NE(administrator, nullptr);
    FwSyncEntries tasks;
    tasks.add(new FwSyncEntry(
        nullptr, new FwSchedTask(ctx.get(), -30, "who", "whoami", "vktesttask", administrator, true, "0 0 1 1 *", true),
        'N', 1));
    stub->saveSchedTasks_i(&bound(), admin, tasks);
    IServerTask annTask;
    std::shared_ptr<FwSession> ann = annSession(annTask);
    IUser *own = ann->user();
    ASSERT_NE(own, nullptr);

    // Her record on the wire names the user set here; the method runs as her.
    struct Case {
        const char *name;
        IUser *named;
    };
    const Case cases[] = {{"own user", own}, {"administrator named", administrator}, {"no user named", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ann->setUser(c.named);
        EXPECT_EQ(annTask.invokeMethod(ann, "vktesttask.whoami", IVariantEx()).toInt(), annId);
    }
    ann->setUser(own);
    EXPECT_EQ(task.invokeMethod(admin, "vktesttask.whoami", IVariantEx()).toInt(), 1);
}

TEST_P(RemoteAdminTest, FilterScopesAreSavedAndReadPerUser)
{
    auto scopes = std::make_shared<FwScopeV>();
    task.readScopes(admin, scopes);
    EXPECT_EQ(scopes->scopeCount(), 0);

    auto mine = std::static_pointer_cast<FwScope>(IScope::Create(ctx, "IClassObject"));
    mine->setName("recent");
    mine->setScopeType('F');
    const int temporaryId = mine->id();
    auto toSave = std::make_shared<FwScopeV>();
    toSave->addScope(mine);
    FwScopeIdMap idMap;
    stub->saveScopes_i(&bound(), admin, toSave, idMap);
    ASSERT_EQ(idMap.scopeIds.count(temporaryId), 1u);
    const int storedId = idMap.scopeIds.at(temporaryId);
    EXPECT_GT(storedId, 0);
    EXPECT_FALSE(idMap.scopeItemIds.empty());

    auto again = std::make_shared<FwScopeV>();
    stub->readScopes_i(&bound(), admin, again);
    ASSERT_EQ(again->scopeCount(), 1);
    EXPECT_EQ(again->fwScope(0)->id(), storedId);
    EXPECT_EQ(again->fwScope(0)->name(), "recent");

    // Another user reads only their own.
    FwSyncEntries entries = annEntries();
    stub->saveRoles_i(&bound(), admin, entries);
    IServerTask annTask;
    std::shared_ptr<FwSession> ann = annSession(annTask);
    auto hers = std::make_shared<FwScopeV>();
    annTask.readScopes(ann, hers);
    EXPECT_EQ(hers->scopeCount(), 0);
}

TEST_P(RemoteAdminTest, ARoleChangeStillBeingSentLetsOtherCallsRead)
{
    // Another client, signed in before the change starts.
    IServerTask annTask;
    FwSyncEntries ann = annEntries();
    stub->saveRoles_i(&bound(), admin, ann);
    std::shared_ptr<FwSession> reader = annSession(annTask);

    // A peer sends the start of a role change and then nothing more while
    // the test runs: the call, its application, the service and all but the
    // last bytes of its records.
    auto memory = IByteBufferStream::Create();
    IServerTask writer;
    writer.p()->setIStream(memory);
    writer.p()->setServiceCtx(ctx.get());
    IVariant(static_cast<int>(SVR_CALL_SAVE_ROLES)).serialize(memory);
    app->serialize(&writer, /*digest=*/true);
    IVariant(std::string("svc")).serialize(memory);
    FwSyncEntries change;
    change.add(new FwSyncEntry(
        nullptr, new FwUser(ctx.get(), -21, "bob", sha256_base64("bob-pw" + salt), salt, true), 'N', 1));
    change.serialize(&writer);
    writer.p()->setIStream(nullptr);
    auto socket = CmTcpSocket::Create(true);
    socket->connect("127.0.0.1", port);
    socket->write(memory->buffer()->data(), memory->buffer()->size() - 4);
    socket->flushData();

    // The other client's read is served meanwhile; the half-sent change
    // holds the service no more than any call that is still being read. (A
    // change that took the write lock before its records arrived kept every
    // call waiting until the request's time limit.)
    auto read = std::async(std::launch::async, [&] {
        auto scopes = std::make_shared<FwScopeV>();
        annTask.readScopes(reader, scopes);
        return scopes->scopeCount();
    });
    EXPECT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    socket->close();
    EXPECT_EQ(read.get(), 0);
    EXPECT_EQ(serverCtx->fwRoleContext()->findUserByName("bob"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteAdminTest, servicefixture::serviceBackends(), backendName);

} // namespace
