// The schema and scope requests of the service database.
#include "dornhall/service/servicefixture.h"

#include "dornhall/schemastore/svrschema.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "lathwey/sqlnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

using servicefixture::ServiceDbTest;
using servicefixture::selectNumber;
using vktest::thrown;

namespace {

class RequestTest : public ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        start();
    }
    /// Entries that add the package `name` below the root.
    FwSyncEntries newPackage(const std::string &name) const
    {
        FwSyncEntries entries;
        auto *package = new FwPackage(ctx.get(), -11, name, ctx->fwRootPackage(), true);
        entries.add(new FwSyncEntry(nullptr, package, 'N', 1));
        return entries;
    }
    int subPackages() const { return ctx->fwRootPackage()->subPackageCount(); }

    /// A count as a connection of its own sees it: committed rows only.
    int64_t committedCount(const std::string &table) const
    {
        LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
        return selectNumber(outside.get(), "SELECT COUNT(*) FROM " + table);
    }
    /// A list of one new 'F' scope over IClassObject named `name`.
    std::shared_ptr<FwScopeV> newScopes(const std::string &name) const
    {
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(newScope(name));
        return scopes;
    }
    std::shared_ptr<FwScope> newScope(const std::string &name) const
    {
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(ctx, "IClassObject"));
        scope->setName(name);
        scope->setScopeType('F');
        return scope;
    }
    /// The names of the stored 'F' scopes `session`'s user reads.
    std::string storedScopeNames(const std::shared_ptr<FwSession> &session)
    {
        auto scopes = std::make_shared<FwScopeV>();
        serviceDb->readScopes(session, scopes);
        std::string names;
        for (int i = 0; i < scopes->scopeCount(); ++i)
            names += scopes->fwScope(static_cast<size_t>(i))->name() + ";";
        return names;
    }
};

TEST_P(RequestTest, SchemaChangesNeedAnAdministrator)
{
    const int before = subPackages();
    auto carol = signIn("carol", "carol-pw");
    FwSyncEntries entries = newPackage("Shop");
    IException refused = thrown([&] { serviceDb->saveSchema(carol, entries, false); });
    EXPECT_EQ(refused.type(), IEX_UNREADABLE);
    EXPECT_EQ(refused.message(), "Administrator session required");
    EXPECT_EQ(subPackages(), before);

    auto admin = signIn("admin", "admin-pw");
    serviceDb->saveSchema(admin, entries, false);
    ASSERT_EQ(subPackages(), before + 1);
    EXPECT_EQ(ctx->fwRootPackage()->subPackage(before)->name(), "Shop");

    serviceDb->closeSession(admin);
    EXPECT_EQ(thrown([&] { serviceDb->saveSchema(admin, entries, false); }).type(), IEX_SESSION);
}

TEST_P(RequestTest, StoredSyncEntriesAreReadBackWithoutDigests)
{
    auto admin = signIn("admin", "admin-pw");
    FwSyncEntries unstored = newPackage("Shop");
    serviceDb->saveSchema(admin, unstored, false);
    EXPECT_EQ(committedCount("tb_syncentries"), 0);

    // Every entry is stored, also one of a kind a schema change does not
    // apply; the user's digest is neither stored nor returned.
    FwSyncEntries entries = newPackage("Stock");
    entries.add(new FwSyncEntry(nullptr, new FwUser(ctx.get(), -12, "dave", "digest", "salt", true), 'N', 1));
    const IDateTime before = IDateTime::now();
    serviceDb->saveSchema(admin, entries, true);
    EXPECT_EQ(committedCount("tb_syncentries"), 2);
    auto *sent = dynamic_cast<FwUser *>(entries.syncEntry(1)->newSchema());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->password(), "");
    EXPECT_EQ(sent->passwordSalt(), "");

    FwSyncEntries read;
    serviceDb->readSyncEntries(admin, read);
    ASSERT_EQ(read.syncEntryCount(), 2);
    const FwSyncEntry *package = read.syncEntry(0);
    const FwSyncEntry *user = read.syncEntry(1);
    EXPECT_GT(package->syncEntryID(), 0);
    EXPECT_EQ(user->syncEntryID(), package->syncEntryID() + 1);
    EXPECT_EQ(package->fwType(), IST_PACKAGE);
    EXPECT_EQ(package->action(), 'N');
    EXPECT_EQ(package->oldSchema(), nullptr);
    ASSERT_NE(package->newSchema(), nullptr);
    EXPECT_EQ(package->newSchema()->name(), "Stock");
    EXPECT_EQ(package->systemSchemaVersion(), 1);
    EXPECT_FALSE(package->updateTS() < IDateTime::fromMsec(before.msec() / 1000 * 1000));
    EXPECT_EQ(user->updateTS(), package->updateTS());
    auto *stored = dynamic_cast<FwUser *>(user->newSchema());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name(), "dave");
    EXPECT_EQ(stored->password(), "");
    EXPECT_EQ(stored->passwordSalt(), "");

    auto carol = signIn("carol", "carol-pw");
    EXPECT_EQ(thrown([&] { serviceDb->readSyncEntries(carol, read); }).type(), IEX_UNREADABLE);
    EXPECT_EQ(read.syncEntryCount(), 2);
}

TEST_P(RequestTest, StoredNameIsCutToWholeCharactersWithinTheColumn)
{
    auto admin = signIn("admin", "admin-pw");
    struct Case {
        const char *name;
        std::string packageName;
        int64_t storedLength; // in characters
    };
    std::string twoByte; // 300 characters of two bytes each
    for (int i = 0; i < 300; ++i)
        twoByte += "\xc3\xa9";
    const Case cases[] = {
        {"511 bytes fit", std::string(511, 'a'), 511},
        {"512 bytes lose the last", std::string(512, 'b'), 511},
        {"a character across the limit goes whole", twoByte, 255},
    };
    int64_t id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries entries = newPackage(c.packageName);
        serviceDb->saveSchema(admin, entries, true);
        ++id;
        LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
        EXPECT_EQ(selectNumber(outside.get(), "SELECT LENGTH(object_name) FROM tb_syncentries WHERE syncentry_id = " +
                                                  std::to_string(id)),
                  c.storedLength);
    }
}

TEST_P(RequestTest, FailedSchemaChangeLeavesSchemaAndRowsAsTheyWere)
{
    auto admin = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    const int before = subPackages();
    const int64_t packages = committedCount("tb_package");
    // A good package first, then one below a package that no entry makes.
    FwSyncEntries entries = newPackage("Shop");
    FwPackage ghost(ctx.get(), -40, "ghost", nullptr, true);
    entries.add(new FwSyncEntry(nullptr, new FwPackage(ctx.get(), -41, "lost", &ghost, true), 'N', 1));
    thrown([&] { serviceDb->saveSchema(admin, entries, true); });
    EXPECT_EQ(subPackages(), before);
    EXPECT_EQ(committedCount("tb_package"), packages);
    EXPECT_EQ(committedCount("tb_syncentries"), 0);
    serviceDb->commitSession(admin); // nothing of the failed change is left to commit
    EXPECT_EQ(committedCount("tb_package"), packages);

    FwSyncEntries good = newPackage("Shop");
    serviceDb->saveSchema(admin, good, false);
    EXPECT_EQ(subPackages(), before + 1);
    EXPECT_EQ(committedCount("tb_package"), packages + 1);
}

TEST_P(RequestTest, FailedScopeSaveStoresNothing)
{
    auto admin = signIn("admin", "admin-pw");
    // The second scope names an origin scope that does not exist, so its
    // row fails after the first one was written.
    auto scopes = newScopes("first");
    auto broken = newScope("broken");
    broken->setOriginPermScopeId(987654);
    scopes->addScope(broken);
    FwScopeIdMap map;
    thrown([&] { serviceDb->saveScopes(admin, scopes, map); });
    EXPECT_EQ(committedCount("tb_scope"), 0);
    EXPECT_EQ(storedScopeNames(admin), "");

    // The next save commits its own scope only.
    FwScopeIdMap next;
    serviceDb->saveScopes(admin, newScopes("second"), next);
    EXPECT_EQ(storedScopeNames(admin), "second;");
    EXPECT_EQ(committedCount("tb_scope"), 1);
}

TEST_P(RequestTest, ServersCopyOfTheSessionDecidesConnectionAndCommit)
{
    auto admin = signIn("admin", "admin-pw");
    auto reader = signIn("admin", "admin-pw", "app-2");
    // Off on the server, on in the client's object.
    serviceDb->setAutoCommit(admin, false);
    admin->setAutoCommitLocally(true);
    FwScopeIdMap map;
    serviceDb->saveScopes(admin, newScopes("pending"), map);
    // SQLite has one connection, and every write on it is committed.
    EXPECT_EQ(committedCount("tb_scope"), isSqlite() ? 1 : 0);
    EXPECT_EQ(storedScopeNames(reader), isSqlite() ? "pending;" : "");
    EXPECT_EQ(storedScopeNames(admin), "pending;"); // its own connection sees it
    serviceDb->rollbackSession(admin);
    EXPECT_EQ(storedScopeNames(reader), isSqlite() ? "pending;" : "");

    // On on the server, off in the client's object.
    serviceDb->setAutoCommit(admin, true);
    admin->setAutoCommitLocally(false);
    serviceDb->saveScopes(admin, newScopes("kept"), map);
    EXPECT_EQ(storedScopeNames(reader), isSqlite() ? "pending;kept;" : "kept;");
}

TEST_P(RequestTest, SchemaChangeCommitsTheSessionsEarlierWork)
{
    auto admin = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    auto reader = signIn("admin", "admin-pw", "app-2");
    FwScopeIdMap map;
    serviceDb->saveScopes(admin, newScopes("pending"), map);
    EXPECT_EQ(storedScopeNames(reader), isSqlite() ? "pending;" : "");
    FwSyncEntries entries = newPackage("Shop");
    serviceDb->saveSchema(admin, entries, false);
    EXPECT_EQ(storedScopeNames(reader), "pending;");
}

TEST_P(RequestTest, UserWithoutStoredScopesReadsNone)
{
    auto carol = signIn("carol", "carol-pw", "app-1", /*autoCommit=*/false);
    auto scopes = std::make_shared<FwScopeV>();
    FwScopeIdMap map;
    serviceDb->saveScopes(carol, scopes, map);
    serviceDb->readScopes(carol, scopes);
    EXPECT_EQ(scopes->scopeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RequestTest, servicefixture::serviceBackends(), backendName);

} // namespace

namespace {

/// Schema changes that fail half way, on every backend: MariaDB commits each
/// DDL statement at once, so a rollback does not undo what ran before.
class SchemaChangeTest : public RequestTest {
protected:
    /// A connection of its own, committing what it runs.
    LathweyPtr outside() const { return serviceDb->createConnection("", "", config().dbString.c_str()); }

    /// The lines of a schema dump in sorted order: every line names its
    /// element and those it refers to, but the order of the classes of a
    /// package depends on how the tree was built.
    static std::string sortedLines(const std::string &dump)
    {
        std::vector<std::string> lines;
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string &line : lines)
            out += line + "\n";
        return out;
    }
    /// The schema as the database holds it, loaded into a tree of its own.
    std::string storedSchema() const
    {
        LathweyPtr db = outside();
        auto other = std::make_shared<FwServiceCtx>("StoredSchema");
        auto *stored = new FwPackage(other.get(), -1, "/", nullptr, false);
        other->setRootPackage(stored);
        SvrSchema(serviceDb.get(), db.get(), stored).loadSchema(stored);
        return sortedLines(schemafixture::dumpSchema(stored));
    }
    std::string liveSchema() const { return sortedLines(schemafixture::dumpSchema(ctx->fwRootPackage())); }

    /// Package `packageName`, class "Book" in it with its generalization,
    /// then `last`, all with temporary ids, as a client sends them.
    FwSyncEntries shopThen(const std::function<FwSchema *(FwPackage *shop)> &last,
                           const std::string &packageName = "Shop") const
    {
        FwPackage *root = ctx->fwRootPackage();
        FwSyncEntries entries;
        auto *shop = new FwPackage(ctx.get(), -11, packageName, root, true);
        auto *book = new FwClass(ctx.get(), -12, "Book", false, "", false, shop, true);
        entries.add(new FwSyncEntry(nullptr, shop, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, book, 'N', 1));
        entries.add(new FwSyncEntry(
            nullptr, new FwGeneralization(ctx.get(), -13, "IClassObject<-Book", root->findClassById(-2), book, true),
            'N', 1));
        entries.add(new FwSyncEntry(nullptr, last(shop), 'N', 1));
        return entries;
    }
    /// After a failed change: the service's tree is what the database
    /// holds, and a good change is applied and stored.
    void expectTreeAsStoredAndNextChangeWorks(const std::shared_ptr<FwSession> &admin)
    {
        EXPECT_EQ(liveSchema(), storedSchema());
        FwSyncEntries good = newPackage("Depot");
        serviceDb->saveSchema(admin, good, false);
        EXPECT_NE(ctx->fwRootPackage()->findPackageById(good.syncEntry(0)->newSchema()->id()), nullptr);
        EXPECT_EQ(liveSchema(), storedSchema());
    }
};

TEST_P(SchemaChangeTest, ChangeRefusedByItsLastEntryStoresNothing)
{
    auto admin = signIn("admin", "admin-pw");
    const std::string before = liveSchema();
    const int64_t packages = committedCount("tb_package");
    const int64_t classes = committedCount("tb_class");
    // The last class names a stored package the server does not know.
    FwSyncEntries entries = shopThen([&](FwPackage *) {
        FwPackage unknown(ctx.get(), 77, "Unknown", nullptr, false);
        unknown.setTypeId(123456);
        return new FwClass(ctx.get(), -14, "Lost", false, "", false, &unknown, true);
    });
    const IException e = thrown([&] { serviceDb->saveSchema(admin, entries, true); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.function(), "SvrSchema::saveClass");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->message(), "Package with type id 123456 was not found");
    EXPECT_EQ(liveSchema(), before);
    EXPECT_EQ(committedCount("tb_package"), packages);
    EXPECT_EQ(committedCount("tb_class"), classes);
    EXPECT_EQ(committedCount("tb_syncentries"), 0);
    expectTreeAsStoredAndNextChangeWorks(admin);
}

TEST_P(SchemaChangeTest, ChangeFailingInTheDatabaseLeavesTheTreeAsStored)
{
    auto admin = signIn("admin", "admin-pw");
    // The table of the second new class exists already: its CREATE TABLE
    // fails after the first class's DDL has run.
    const int64_t lastType = selectNumber(outside().get(), "SELECT value FROM TB_SEQUENCE WHERE sequence_id = 2");
    {
        LathweyPtr db = outside();
        execCommit(db.get(), "CREATE TABLE " + dbObjectName(static_cast<int32_t>(lastType + 2), "TB_OBJECT") + " (ID INT)");
    }
    FwSyncEntries entries = shopThen(
        [&](FwPackage *shop) { return new FwClass(ctx.get(), -14, "Shelf", false, "", false, shop, true); });
    thrown([&] { serviceDb->saveSchema(admin, entries, true); });
    expectTreeAsStoredAndNextChangeWorks(admin);
}

TEST_P(SchemaChangeTest, RepeatedFailuresKeepTheBuiltInMethodsOfTheStart)
{
    // Each built-in method as "class id, method id, name, parameters" and
    // its result declaration.
    const auto builtIns = [&] {
        std::vector<std::pair<std::string, const FwDecl *>> found;
        for (int classId : {-1, -3}) {
            auto *type = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassById(classId));
            if (!type)
                continue;
            for (int methodId : {-3, -4, -5, -6, -7}) {
                const FwMethod *method = type->findMethodById(methodId);
                if (!method)
                    continue;
                std::string text = std::to_string(classId) + " " + std::to_string(methodId) + " " + method->name();
                for (int i = 0; i < method->parameterCount(); ++i)
                    text += " " + method->parameter(i)->name();
                found.emplace_back(text, method->returnType());
            }
        }
        return found;
    };
    const auto atStart = builtIns();
    ASSERT_EQ(atStart.size(), 5u);

    auto admin = signIn("admin", "admin-pw");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // The second new class's table exists already, so its CREATE TABLE
        // fails after the first class's DDL ran (where ids drawn for a
        // failed change are rolled back, the table of the first attempt is
        // the one again).
        {
            LathweyPtr db = outside();
            const int64_t next = selectNumber(db.get(), "SELECT value FROM TB_SEQUENCE WHERE sequence_id = 2");
            execCommit(db.get(), "CREATE TABLE IF NOT EXISTS " +
                                     dbObjectName(static_cast<int32_t>(next + 2), "TB_OBJECT") + " (ID INT)");
        }
        // A package of another name each time: where the first attempt's
        // package was committed with the DDL, the second is no repeat.
        FwSyncEntries entries = shopThen(
            [&](FwPackage *shop) { return new FwClass(ctx.get(), -14, "Shelf", false, "", false, shop, true); },
            "Shop" + std::to_string(attempt));
        thrown([&] { serviceDb->saveSchema(admin, entries, true); });
        EXPECT_EQ(builtIns(), atStart);
    }
    expectTreeAsStoredAndNextChangeWorks(admin);
}

// Another session's work that waits for its commit holds locks the change
// needs: the change waits for them a bounded time, then fails with a text
// that says why, and that work is stored by its commit.
TEST_P(SchemaChangeTest, AChangeWaitingForAnotherSessionsOpenWorkGivesUp)
{
    if (isSqlite())
        GTEST_SKIP() << "sessions on SQLite keep no work open between calls";
    auto writer = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    auto admin = signIn("admin", "admin-pw", "app-2");
    FwScopeIdMap map;
    serviceDb->saveScopes(writer, newScopes("pending"), map);
    FwSyncEntries entries = newPackage("Shop");
    const IException e = thrown([&] { serviceDb->saveSchema(admin, entries, false); });
    EXPECT_NE(e.formatAll().find("The schema change waited 5 s for sessions whose changes are not committed yet and "
                                 "was not stored: try again"),
              std::string::npos)
        << e.formatAll();
    serviceDb->commitSession(writer);
    EXPECT_EQ(storedScopeNames(admin), "pending;");
    expectTreeAsStoredAndNextChangeWorks(admin);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaChangeTest, testing::ValuesIn(testBackends()), backendName);

/// Requests on every backend, MariaDB among them.
class SessionReadTest : public RequestTest {};

// A session that keeps its work open reads on a connection of its own. With
// no work of its own waiting, each read sees what other sessions committed
// before it (MariaDB would otherwise keep showing what the session's first
// read saw until it commits).
TEST_P(SessionReadTest, ASessionWithoutOpenWorkReadsWhatOthersCommitted)
{
    auto reader = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    auto writer = signIn("admin", "admin-pw", "app-2");
    EXPECT_EQ(storedScopeNames(reader), "");
    FwScopeIdMap map;
    serviceDb->saveScopes(writer, newScopes("later"), map);
    EXPECT_EQ(storedScopeNames(reader), "later;");
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionReadTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
