// Sessions of the service database: sign-in, look-up by id, opening time and
// application, the end of sessions, transactions of sessions that are not in
// auto-commit mode, and a session ended while a request still uses it.
#include "servicefixture.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace servicefixture;
using vktest::thrown;

namespace {

class SessionTest : public ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        start();
    }

    /// The value of sequence 13 as another connection sees it.
    int64_t committedValue() const
    {
        LathweyPtr outside = serviceDb->createConnection("", "", config().dbString.c_str());
        return selectNumber(outside.get(), "SELECT value FROM tb_sequence WHERE sequence_id = 13");
    }
    /// Raises sequence 13 on the session's call connection, uncommitted.
    void raiseOnCallConnection(const std::shared_ptr<FwSession> &session)
    {
        SvrCallConnection call(*serviceDb, serviceDb->getSvrSession(session));
        DbStmtPtr(call.db()->createStmt("UPDATE tb_sequence SET value = value + 1 WHERE sequence_id = 13"))
            ->execute();
        if (call.pooled()) // auto-commit requests commit at their end
            call.db()->commit();
    }
};

TEST_P(SessionTest, OpenedSessionCarriesIdUserAndOpeningTime)
{
    auto session = signIn("carol", "carol-pw");
    EXPECT_GE(session->sessionId(), 1);
    ASSERT_NE(session->user(), nullptr);
    EXPECT_EQ(session->user()->id(), 11);
    EXPECT_TRUE(session->openTS().isValid());

    const SvrSession record = serviceDb->getSvrSession(session);
    EXPECT_NE(record.session, session);
    EXPECT_EQ(record.session->sessionId(), session->sessionId());
    EXPECT_EQ(record.session->openTS(), session->openTS());
    EXPECT_EQ(record.session->username(), "");
    EXPECT_EQ(record.session->password(), "");
    // The record names its user by id; a call finds the user afresh.
    EXPECT_EQ(record.session->user(), nullptr);
    EXPECT_EQ(record.userId, 11);
    EXPECT_EQ(serviceDb->useSession(session).user(), session->user());
    EXPECT_EQ(record.connection, nullptr); // auto-commit

    auto manual = signIn("carol", "carol-pw", "app-1", /*autoCommit=*/false);
    EXPECT_NE(manual->sessionId(), session->sessionId());
    EXPECT_EQ(serviceDb->getSvrSession(manual).connection != nullptr, !isSqlite());
    EXPECT_EQ(serviceDb->sessionCount(), 2u);
}

TEST_P(SessionTest, RefusesWrongSignIn)
{
    struct Case {
        const char *name, *user, *password;
        bool hashed;
        const char *message;
    };
    const Case cases[] = {
        {"wrong password", "carol", "carol-PW", false, "User password not valid"},
        {"unknown user", "mallory", "carol-pw", false, "User name not valid"},
        {"user without password", "nopass", "", false, "User password not valid"},
        {"digest as password", "carol", "", false, "User password not valid"},
        {"hashed without an administrator session", "carol", "", true, "User password not valid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = client(c.user, c.password, "app-1", true, c.hashed);
        if (std::string(c.name) == "digest as password")
            session->setPassword(sha256_base64(std::string("carol-pw") + userSalt));
        const IException e = thrown([&] { serviceDb->openSession(session); });
        EXPECT_EQ(vktest::exceptionText(e),
                  std::string("0|") + c.message + "|SvrServiceDb::openSession|src/dornhall/svrservicedb|");
        EXPECT_EQ(session->sessionId(), -1);
    }
    EXPECT_EQ(serviceDb->sessionCount(), 0u);
}

TEST_P(SessionTest, HashedSessionOnlyForServerTasksAndAdministratorApplications)
{
    EXPECT_NO_THROW(serviceDb->openSession(client("carol", "", "", true, true), SvrSessionOrigin::ServerTask));
    // An application with a non-administrator session may not.
    signIn("carol", "carol-pw", "app-2");
    EXPECT_THROW(serviceDb->openSession(client("nopass", "", "app-2", true, true)), IException);
    // An application with an open administrator session may browse as others.
    signIn("admin", "admin-pw", "admin-app");
    auto browsing = client("carol", "", "admin-app", true, true);
    serviceDb->openSession(browsing);
    EXPECT_EQ(browsing->user()->id(), 11);
}

TEST_P(SessionTest, HashedSessionInProcessNeedsAnInProcessAdministratorSession)
{
    // The empty application id is the server's own application, which only
    // callers in the server's process use (the embedded administration
    // program among them).
    EXPECT_THROW(serviceDb->openSession(client("carol", "", "", true, true)), IException);
    signIn("carol", "carol-pw", "");
    EXPECT_THROW(serviceDb->openSession(client("carol", "", "", true, true)), IException);
    // An administrator session of another application does not count.
    signIn("admin", "admin-pw", "admin-app");
    EXPECT_THROW(serviceDb->openSession(client("carol", "", "", true, true)), IException);
    signIn("admin", "admin-pw", "");
    auto browsing = client("carol", "", "", true, true);
    serviceDb->openSession(browsing);
    EXPECT_EQ(browsing->user()->id(), 11);
}

TEST_P(SessionTest, RequestWithAnotherApplicationOrOpeningTimeIsRefused)
{
    auto session = signIn("carol", "carol-pw", "app-1");
    auto otherApplication = client("carol", "", "app-2");
    otherApplication->setSessionId(session->sessionId());
    otherApplication->setOpenTS(session->openTS());
    auto outOfDate = client("carol", "", "app-1");
    outOfDate->setSessionId(session->sessionId());
    outOfDate->setOpenTS(IDateTime::fromMsec(session->openTS().msec() - 1));

    for (const auto &stale : {otherApplication, outOfDate}) {
        const IException e = thrown([&] { serviceDb->getSvrSession(stale); });
        EXPECT_EQ(e.type(), IEX_SESSION);
        EXPECT_EQ(e.function(), "SvrServiceDb::getSvrSession");
        EXPECT_EQ(e.message(), "Session not found: " + std::to_string(session->sessionId()) +
                                   " create_ts: " + stale->openTS().toString(IDateTime::localFormat));
        EXPECT_EQ(thrown([&] { serviceDb->lockObject(stale, 5, LockWrite); }).type(), IEX_SESSION);
    }
    EXPECT_NO_THROW(serviceDb->getSvrSession(session));
}

TEST_P(SessionTest, ClosedSessionsAreGoneWithTheirLocks)
{
    auto carol = signIn("carol", "carol-pw", "app-1");
    auto admin = signIn("admin", "admin-pw", "app-2");
    ASSERT_TRUE(serviceDb->lockObject(carol, 7, LockWrite));
    EXPECT_FALSE(serviceDb->lockObject(admin, 7, LockWrite));

    carol->setIsOpen(true);
    serviceDb->closeSession(carol);
    EXPECT_FALSE(carol->isOpen());
    EXPECT_EQ(thrown([&] { serviceDb->getSvrSession(carol); }).type(), IEX_SESSION);
    EXPECT_TRUE(serviceDb->lockObject(admin, 7, LockWrite));
    serviceDb->closeSession(carol); // only logged
    EXPECT_EQ(serviceDb->sessionCount(), 1u);
}

TEST_P(SessionTest, ApplicationLosesAllItsSessions)
{
    auto first = signIn("carol", "carol-pw", "app-1");
    auto second = signIn("admin", "admin-pw", "app-1", /*autoCommit=*/false);
    auto kept = signIn("carol", "carol-pw", "app-2");
    ASSERT_TRUE(serviceDb->lockObject(second, 9, LockWrite));
    serviceDb->deleteSessionsByApplicationID("app-1");
    EXPECT_EQ(serviceDb->sessionCount(), 1u);
    EXPECT_NO_THROW(serviceDb->getSvrSession(kept));
    EXPECT_EQ(thrown([&] { serviceDb->getSvrSession(first); }).type(), IEX_SESSION);
    EXPECT_TRUE(serviceDb->lockObject(kept, 9, LockWrite));
}

TEST_P(SessionTest, ManualSessionCommitsAndRollsBackItsOwnConnection)
{
    auto session = signIn("carol", "carol-pw", "app-1", /*autoCommit=*/false);
    const int64_t before = committedValue();

    raiseOnCallConnection(session);
    serviceDb->rollbackSession(session);
    EXPECT_EQ(committedValue(), before + (isSqlite() ? 1 : 0));

    raiseOnCallConnection(session);
    serviceDb->commitSession(session);
    const int64_t committed = committedValue();
    EXPECT_EQ(committed, before + (isSqlite() ? 2 : 1));

    // Off and on again without a commit: the work in between is lost.
    raiseOnCallConnection(session);
    serviceDb->setAutoCommit(session, true);
    EXPECT_EQ(serviceDb->getSvrSession(session).connection, nullptr);
    EXPECT_EQ(committedValue(), committed + (isSqlite() ? 1 : 0));

    // An auto-commit session: commit and rollback do nothing.
    session->setAutoCommitLocally(true);
    raiseOnCallConnection(session);
    serviceDb->rollbackSession(session);
    EXPECT_EQ(committedValue(), committed + (isSqlite() ? 2 : 1));
}

TEST_P(SessionTest, OneApplicationCannotTakeEverySessionOrConnection)
{
    // A service whose caps are small: three sessions per application, two
    // own connections.
    serviceDb.reset();
    SvrServiceConfig c = config();
    c.maxApplicationSessions = 3;
    c.maxOwnConnections = 2;
    c.maxUserOwnConnections = 100; // one user's share is not what this test is about
    start(c);

    std::vector<std::shared_ptr<FwSession>> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.push_back(signIn("carol", "carol-pw", "app-1"));
    const IException full = thrown([&] { signIn("carol", "carol-pw", "app-1"); });
    EXPECT_EQ(full.type(), IEX_INTERNAL);
    EXPECT_EQ(full.message(), "too many sessions of the application: 3");
    EXPECT_EQ(serviceDb->sessionCount(), 3u);
    // Only that application is refused; a closed session makes room.
    auto other = signIn("carol", "carol-pw", "app-2");
    serviceDb->closeSession(sessions.back());
    sessions.back() = signIn("carol", "carol-pw", "app-1");
    // Server tasks are not counted against the application.
    auto task = client("admin", "", "app-1", /*autoCommit=*/true, /*hashed=*/true);
    serviceDb->openSession(task, SvrSessionOrigin::ServerTask);

    if (isSqlite())
        return; // one shared connection, no own ones
    // Sessions that keep their own connection: two at most in the service.
    auto own1 = signIn("admin", "admin-pw", "app-3", /*autoCommit=*/false);
    auto own2 = signIn("admin", "admin-pw", "app-4", /*autoCommit=*/false);
    const IException noConnection = thrown([&] { signIn("admin", "admin-pw", "app-5", /*autoCommit=*/false); });
    EXPECT_EQ(noConnection.message(), "too many own database connections in use: 2");
    EXPECT_EQ(thrown([&] { serviceDb->setAutoCommit(other, false); }).message(),
              "too many own database connections in use: 2");
    EXPECT_EQ(serviceDb->getSvrSession(other).connection, nullptr);
    // Requests of sessions in auto-commit mode go on meanwhile.
    {
        SvrCallConnection call(*serviceDb, serviceDb->getSvrSession(other));
        EXPECT_GT(selectNumber(call.db(), "SELECT COUNT(*) FROM tb_sequence"), 0);
    }
    // A connection given up (closed session, auto-commit on) makes room.
    serviceDb->closeSession(own1);
    auto own3 = signIn("admin", "admin-pw", "app-5", /*autoCommit=*/false);
    serviceDb->setAutoCommit(own2, true);
    serviceDb->setAutoCommit(other, false);
    EXPECT_NE(serviceDb->getSvrSession(other).connection, nullptr);
}

TEST_P(SessionTest, SessionClosedWhileAnotherThreadUsesItsRecord)
{
    for (bool autoCommit : {true, false}) {
        SCOPED_TRACE(autoCommit);
        auto session = signIn("carol", "carol-pw", "app-1", autoCommit);
        // The request holds its copy of the record and its call connection
        // while the session is closed on another thread.
        const SvrSession record = serviceDb->getSvrSession(session);
        std::thread request([&] {
            SvrCallConnection call(*serviceDb, record);
            for (int i = 0; i < 20; ++i) {
                DbStmtPtr stmt(call.db()->createStmt("SELECT value FROM tb_sequence WHERE sequence_id = 13"));
                stmt->execute();
                EXPECT_TRUE(stmt->fetch());
                EXPECT_EQ(record.userId, 11);
            }
        });
        std::thread closer([&] { serviceDb->closeSession(session); });
        closer.join();
        request.join();
        EXPECT_EQ(serviceDb->sessionCount(), 0u);
        EXPECT_EQ(thrown([&] { serviceDb->getSvrSession(session); }).type(), IEX_SESSION);
    }
}

TEST_P(SessionTest, FailedSignInsHoldBackTheNameAndTheApplication)
{
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    serviceDb->signInThrottle().setClock([&] { return now; });
    const auto attempt = [&](const std::string &user, const std::string &password, const std::string &app) {
        try {
            serviceDb->openSession(client(user, password, app));
            return std::string("open");
        } catch (const IException &e) {
            return std::to_string(e.type()) + "|" + e.message();
        }
    };
    const std::string heldBack = "0|Too many failed sign-ins, try again later";

    struct Case {
        const char *name;
        const char *guessed;                 // the name guessed five times from "guesser"
        const char *user, *password, *app;   // the sixth attempt
        const char *answer;                  // its answer; null: held back
    };
    const Case cases[] = {
        {"the right password for the guessed name", "carol", "carol", "carol-pw", "app-9", nullptr},
        {"another name from the same application", "carol", "admin", "admin-pw", "guesser", nullptr},
        {"an unknown name, guessed and tried", "mallory", "mallory", "x", "app-9", nullptr},
        {"another name from another application", "carol", "admin", "admin-pw", "app-9", "open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        now += std::chrono::hours(1); // every delay of the case before is over
        serviceDb->signInThrottle().succeeded({c.guessed, "", "guesser"});
        serviceDb->signInThrottle().succeeded({"admin", "", "guesser"});
        const std::string refusal = std::string("0|User ") + (std::string(c.guessed) == "carol" ? "password" : "name") +
                                    " not valid";
        for (int i = 0; i < SvrSignInThrottle::FAILURES_BEFORE_DELAY; ++i)
            EXPECT_EQ(attempt(c.guessed, "wrong", "guesser"), refusal) << i;
        EXPECT_EQ(attempt(c.user, c.password, c.app), c.answer ? c.answer : heldBack);
    }

    // The delay grows with every failure after it ran out, and a right
    // password works once it is over.
    now += std::chrono::hours(1);
    serviceDb->signInThrottle().succeeded({"carol", "", "guesser"});
    for (int i = 0; i < SvrSignInThrottle::FAILURES_BEFORE_DELAY; ++i)
        attempt("carol", "wrong", "guesser");
    now += SvrSignInThrottle::FIRST_DELAY;
    EXPECT_EQ(attempt("carol", "wrong", "guesser"), "0|User password not valid");
    now += SvrSignInThrottle::FIRST_DELAY; // the second delay is twice as long
    EXPECT_EQ(attempt("carol", "carol-pw", "guesser"), heldBack);
    now += SvrSignInThrottle::FIRST_DELAY;
    EXPECT_EQ(attempt("carol", "carol-pw", "guesser"), "open");
    // Success forgets the failures.
    EXPECT_EQ(attempt("carol", "wrong", "guesser"), "0|User password not valid");
    EXPECT_EQ(attempt("carol", "carol-pw", "guesser"), "open");
}

TEST_P(SessionTest, ServiceDirectoriesAndDatabaseAreTheOwnersAlone)
{
    const auto mode = [](const std::string &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    const std::string tmpRoot = ctx->dataDir() + "tmp/";
    EXPECT_EQ(mode(ctx->dataDir()), 0700u);
    EXPECT_EQ(mode(tmpRoot), 0700u);
    EXPECT_EQ(mode(ctx->tmpDir()), 0700u);
    EXPECT_EQ(mode(ctx->createTmpThrdDir()), 0700u);
    EXPECT_EQ(mode(serviceDb->filesDir()), 0700u);
    // The write-ahead log and its index hold the database's content too.
    if (isSqlite()) {
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(ctx->dataDir() + config().dbString + suffix), 0600u) << suffix;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionTest, serviceBackends(), backendName);

} // namespace

// A peer that guesses many names from one address holds each name back: the
// throttle stays within its bound, and the keys it keeps are the ones held
// back longest, so the newest guesses are still refused.
TEST(SignInThrottleTest, ManyHeldBackNamesStayWithinTheBound)
{
    SvrSignInThrottle throttle;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    throttle.setClock([&] { return now; });
    const size_t names = SvrSignInThrottle::MAX_KEYS + SvrSignInThrottle::MAX_KEYS / 2;
    for (size_t n = 0; n < names; ++n) {
        const SvrSignInThrottle::Attempt attempt{"name-" + std::to_string(n), "192.0.2.7", "app-" + std::to_string(n)};
        for (int i = 0; i < SvrSignInThrottle::FAILURES_BEFORE_DELAY; ++i)
            throttle.failed(attempt);
        now += std::chrono::milliseconds(1); // later guesses end later
        EXPECT_LE(throttle.keyCount(), SvrSignInThrottle::MAX_KEYS) << n;
    }
    EXPECT_TRUE(throttle.heldBack({"name-" + std::to_string(names - 1), "192.0.2.7", "other"}));
    // The same name from another address is not held back.
    EXPECT_FALSE(throttle.heldBack({"name-" + std::to_string(names - 1), "192.0.2.8", "other"}));
}
