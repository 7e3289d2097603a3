// Fixtures of the service database tests: a service context in a temporary
// data root whose role context holds three users, and the service database
// of that service on SQLite or PostgreSQL, started with a start-up callback.
//
//   admin   id 1   password "admin-pw"   administrator
//   carol   id 11  password "carol-pw"
//   nopass  id 12  no password
#pragma once

#include "dornhall/service/svrservicedb.h"

#include "support/dbfixture.h"
#include "support/schemafixture.h"
#include "support/testsupport.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/istartupcallback.h"

#include "cmhash.h"
#include "lathwey/lathwey.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace servicefixture {

/// A start-up callback that answers a fixed password and counts its calls.
class PasswordCallback : public IStartupCallback {
public:
    explicit PasswordCallback(std::string password) : m_password(std::move(password)) {}
    void newAdminPassword(std::string &password) override
    {
        ++calls;
        password = m_password;
    }
    int calls = 0;

private:
    std::string m_password;
};

/// The salt of every fixture user.
inline const std::string userSalt = "c2FsdC1vZi10aGUtZml4dHVyZQ==";

/// The backends of the service database tests.
inline auto serviceBackends()
{
    return testing::Values(DB_SQLITE, DB_POSTGRESQL);
}

/// The first value `sql` selects, as a 64-bit number.
inline int64_t selectNumber(Lathwey *db, const std::string &sql)
{
    int64_t value = -1;
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->defineColumn(&value, IV_INT64, sizeof value, 1, nullptr);
    stmt->execute();
    EXPECT_TRUE(stmt->fetch()) << sql;
    return value;
}

/// Stores bare objects of the built-in class IClassObject with the ids
/// `ids` on the database of `serviceDb`, committed: a lock is given only on
/// a stored object.
inline void storeBareObjects(SvrServiceDb &serviceDb, std::initializer_list<int64_t> ids)
{
    Lathwey *db = serviceDb.acquireConnection();
    try {
        for (const int64_t id : ids)
            execCommit(db, "INSERT INTO TB_OBJECT_1 (ID, TYPEEX_ID, USER_OWNER_ID, VALID_FROM, VALID_UNTIL, "
                           "UPDATE_TS) VALUES (" + std::to_string(id) + ", -2, 1, '2020-01-01 00:00:00.000', "
                           "'9999-12-31 23:59:59.999', '2020-01-01 00:00:00.000')");
    } catch (...) {
        serviceDb.releaseConnection(db);
        throw;
    }
    serviceDb.releaseConnection(db);
}

/// A service (see the file comment) on the test's backend.
class ServiceDbTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        dataRoot = std::make_unique<schemafixture::DataRootScope>();
        ctx = schemafixture::makeServiceCtx("ServiceTest");
        auto *roles = new FwRoleContext(ctx.get());
        roles->addUser(new FwUser(ctx.get(), 1, "admin", sha256_base64("admin-pw" + userSalt), userSalt, false));
        roles->addUser(new FwUser(ctx.get(), 11, "carol", sha256_base64("carol-pw" + userSalt), userSalt, false));
        roles->addUser(new FwUser(ctx.get(), 12, "nopass", "", "", false));
        ctx->setRoleContext(roles);
    }
    void TearDown() override
    {
        serviceDb.reset();
        ctx.reset();
        dataRoot.reset();
        DbTest::TearDown();
    }

    bool isSqlite() const { return GetParam() == DB_SQLITE; }

    /// The configuration of the test's database.
    SvrServiceConfig config() const
    {
        SvrServiceConfig c;
        c.dbType = isSqlite() ? "SQLite" : GetParam() == DB_MYSQL ? "mysql" : "postgresql";
        c.dbString = isSqlite() ? "service.db" : tdb->connectString();
        return c;
    }

    /// Starts the service database with `c` and the fixture's callback.
    void start(const SvrServiceConfig &c)
    {
        serviceDb = std::make_unique<SvrServiceDb>(c, ctx.get(), &callback);
        serviceDb->fileLocker().setWaitLimit(std::chrono::milliseconds(0));
    }
    void start() { start(config()); }

    /// A client session of `user` for application `application`, not open.
    std::shared_ptr<FwSession> client(const std::string &user, const std::string &password,
                                      const std::string &application = "app-1", bool autoCommit = true,
                                      bool hashed = false) const
    {
        auto session = std::make_shared<FwSession>(ctx, -1, user, password, hashed);
        session->setApplicationID(application);
        session->setAutoCommitLocally(autoCommit);
        return session;
    }
    /// client, opened.
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password,
                                      const std::string &application = "app-1", bool autoCommit = true)
    {
        auto session = client(user, password, application, autoCommit);
        serviceDb->openSession(session);
        return session;
    }

    PasswordCallback callback{"Secret-1"};
    std::unique_ptr<schemafixture::DataRootScope> dataRoot;
    std::shared_ptr<FwServiceCtx> ctx;
    std::unique_ptr<SvrServiceDb> serviceDb;
};

} // namespace servicefixture
