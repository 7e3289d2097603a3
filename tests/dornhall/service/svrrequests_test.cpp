// The schema and scope requests of the service database.
#include "dornhall/service/servicefixture.h"

#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/fwscopeidmap.h"

#include <gtest/gtest.h>

using servicefixture::ServiceDbTest;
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
    EXPECT_EQ(thrown([&] { serviceDb->saveSchema(admin, entries, true); }).message(),
              "storing sync entries not available");
    EXPECT_EQ(subPackages(), before);

    serviceDb->saveSchema(admin, entries, false);
    ASSERT_EQ(subPackages(), before + 1);
    EXPECT_EQ(ctx->fwRootPackage()->subPackage(before)->name(), "Shop");

    serviceDb->closeSession(admin);
    EXPECT_EQ(thrown([&] { serviceDb->saveSchema(admin, entries, false); }).type(), IEX_SESSION);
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
