/*
 * Checks the application object from three sides: the record it exchanges over a stream, its lists
 * of sessions and class objects, and the thread that keeps an idle connection alive. RecordingSvr
 * stands behind the application wherever calls to a server matter, so a test compares the
 * operations it noted. The keep-alive tests replace the thread's clock with a counting one and
 * must stop or join the thread before they rely on the absence of further calls. The last test
 * goes through the process-wide FwMain and loads the fake libraries, so it puts the changed log
 * level back and cleans up at its end.
 */
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "tessary/graph/iclassobject.h"

#include "recordingsvr.h"
#include "support/graphfixture.h"

#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include "support/testsupport.h"
#include "../buildpaths.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vktest::RecordingSvr;
using vktest::SvrCall;

// Every value of a record written on a memory stream, as "type:text".
std::vector<std::string> recordValues(const std::shared_ptr<IByteBufferStream> &stream, size_t count)
{
    // Each deserialize call consumes one value, so the order of the result is the order of
    // writing. The caller has to know the count, because no end-of-stream test is made here.
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        IVariant v = IVariant::deserialize(stream);
        out.push_back(std::to_string(v.type()) + ":" + v.toString());
    }
    return out;
}

// The session has no application and is marked open by hand, so that a later close shows as a
// change of isOpen and of the nonzero id.
std::shared_ptr<FwSession> openSession(int id)
{
    auto session = std::make_shared<FwSession>(nullptr, id, "user", "pw", false);
    session->setIsOpen(true);
    return session;
}

} // namespace

// ---- Record ----------------------------------------------------------------------

TEST(FwApplicationTest, IdentityDigestHashesIdAndTimeLittleEndian)
{
    // SHA-256 of the eleven bytes 61 62 63 01 00 00 00 00 00 00 00.
    EXPECT_EQ(FwApplication::identityDigest("abc", 1),
              "b02182b7d683e5925f77054403e9338d22ec1d0ff031867c01953fed4d89a596");
}

// One application is written three times under different ids, each time with a new task and
// stream, so no case reads bytes left by another.
TEST(FwApplicationTest, RecordRoundTripWithAndWithoutDigest)
{
    FwApplication app("abc", "host", 4711);
    app.setConnectTS(IDateTime::fromMsec(1700000000123));
    app.setApplicationTimeoutSec(61);
    app.setIsConnected(true);
    app.setIsRemote(true);
    app.setRemoteSystemSchemaVersion(7);

    struct Case {
        const char *name;
        std::string id;
        bool digest;
    };
    const Case cases[] = {
        {"clear id", "abc", false},
        {"digest", "abc", true},
        {"empty id stays empty with digest", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.setApplicationID(c.id);
        IServerTask task;
        auto stream = IByteBufferStream::Create();
        task.p()->setIStream(stream);
        // The request time is taken inside serialize and can't be set from here. Reading the clock
        // before and after gives the bounds that the time in the record must keep.
        const int64_t before = IDateTime::now().msec();
        app.serialize(&task, c.digest);
        const int64_t after = IDateTime::now().msec();

        std::unique_ptr<FwApplication> read(FwApplication::deserialize(&task));
        const int64_t ts = read->hashTS();
        EXPECT_GE(ts, before);
        EXPECT_LE(ts, after);
        // The digest depends on the time in the record, so the expected value is computed from the
        // time just read. An empty id is expected back empty, even when a digest is asked for.
        const std::string expectedId = c.digest && !c.id.empty() ? FwApplication::identityDigest(c.id, ts) : c.id;
        EXPECT_EQ(read->applicationID(), expectedId);
        EXPECT_EQ(read->connectTS().msec(), 1700000000123);
        EXPECT_EQ(read->applicationTimeoutSec(), 61);
        EXPECT_TRUE(read->isConnected());
        EXPECT_TRUE(read->isRemote());
        // The writer's own versions travel, not the peer's it knows.
        EXPECT_EQ(read->remoteSystemSchemaVersion(), 1);
        EXPECT_EQ(read->remoteObjectSchemaVersion(), 1);
        // Host and port belong to the writer's side: "host" and 4711 were set above, yet the
        // reader gets an empty name and 0.
        EXPECT_EQ(read->hostname(), "");
        EXPECT_EQ(read->port(), 0);
        EXPECT_EQ(read->svrInterface(), nullptr);
    }
}

TEST(FwApplicationTest, RecordFieldTypes)
{
    FwApplication app("id", "", 0);
    IServerTask task;
    auto stream = IByteBufferStream::Create();
    task.p()->setIStream(stream);
    app.serialize(&task, false);
    // The record has exactly these eight values in this order, so a field added, dropped or moved
    // fails here. The two times vary per run and are cut to their type prefix: three characters
    // for "12:", two for "3:".
    std::vector<std::string> values = recordValues(stream, 8);
    values[1] = values[1].substr(0, 3); // connect time: the type only
    values[7] = values[7].substr(0, 2); // request time: the type only
    EXPECT_EQ(values, (std::vector<std::string>{"9:id", "12:", "2:120", "6:false", "6:false", "2:1", "2:1", "3:"}));
}

TEST(FwApplicationTest, RecordNeedsStream)
{
    FwApplication app("id", "", 0);
    IServerTask task;
    EXPECT_EQ(vktest::thrown([&] { app.serialize(&task, false); }).message(), "Request has no stream");
    // deserialize hands over a raw pointer that the caller owns; the delete would free the object
    // if the expected exception didn't come.
    EXPECT_EQ(vktest::thrown([&] { delete FwApplication::deserialize(&task); }).message(), "Request has no stream");
}

// ---- Sessions --------------------------------------------------------------------

TEST(FwApplicationTest, SessionListKeepsEachObjectOnceAndInOrder)
{
    FwApplication app("id", "", 0);
    auto s1 = openSession(1), s2 = openSession(2), s3 = openSession(3), stranger = openSession(4);
    app.addSession(s1);
    app.addSession(s2);
    // Adding s1 again neither duplicates it nor moves it to the end, hence the order s1, s2, s3
    // below.
    app.addSession(s1);
    app.addSession(s3);
    EXPECT_EQ(app.sessions(), (std::vector<std::shared_ptr<FwSession>>{s1, s2, s3}));
    app.removeSession(stranger);
    app.removeSession(s2);
    EXPECT_EQ(app.sessions(), (std::vector<std::shared_ptr<FwSession>>{s1, s3}));

    // Closing resets the sessions but leaves them in the list; emptying the list is the separate
    // step clearSessions.
    app.closeSessions();
    EXPECT_EQ(app.sessions(), (std::vector<std::shared_ptr<FwSession>>{s1, s3}));
    for (const auto &s : {s1, s3}) {
        EXPECT_FALSE(s->isOpen());
        EXPECT_EQ(s->sessionId(), 0);
    }
    EXPECT_TRUE(s2->isOpen()) << "a removed session is not touched";
    app.clearSessions();
    EXPECT_TRUE(app.sessions().empty());
}

TEST(FwApplicationTest, CopyTakesStateButNoConnectionParts)
{
    FwApplication app("id", "host", 99);
    app.setIsConnected(true);
    app.setApplicationTimeoutSec(30);
    app.setRemoteObjectSchemaVersion(5);
    app.setIsRemote(true);
    app.setHashTS(12);
    app.setLastCallTS(IDateTime::fromMsec(5000));
    RecordingSvr svr;
    app.setSvrInterface(&svr);
    app.addSession(openSession(1));

    FwApplication copy(app);
    EXPECT_EQ(copy.applicationID(), "id");
    EXPECT_EQ(copy.hostname(), "host");
    EXPECT_EQ(copy.port(), 99);
    EXPECT_TRUE(copy.isConnected());
    EXPECT_EQ(copy.applicationTimeoutSec(), 30);
    EXPECT_EQ(copy.remoteObjectSchemaVersion(), 5);
    EXPECT_TRUE(copy.isRemote());
    EXPECT_EQ(copy.lastCallTS().msec(), 5000);
    // The request time 12 set above is not taken over, unlike the time of the last call. The
    // server pointer, the sessions and the keep-alive thread stay behind as well.
    EXPECT_EQ(copy.hashTS(), 0);
    EXPECT_EQ(copy.svrInterface(), nullptr);
    EXPECT_TRUE(copy.sessions().empty());
    EXPECT_FALSE(copy.keepAlive().isRunning());
}

TEST(FwApplicationTest, FirstUserClassObjectOfAServiceStaysAndCopiesAreClones)
{
    graphfixture::GraphSchema s;
    FwApplication app("id", "", 0);
    auto first = s.stored(s.folder, 1);
    auto second = s.stored(s.folder, 2);
    auto facade = [](const std::shared_ptr<FwClassObject> &o) { return IClassObject::fromFwNode(o); };
    app.addUserClassObjectByService("Svc", facade(first));
    // The second registration under the same service name is ignored, not an overwrite, so the
    // lookup still gives the first object.
    app.addUserClassObjectByService("Svc", facade(second));
    EXPECT_EQ(app.userClassObjectByService("Svc"), first);
    EXPECT_EQ(app.userClassObjectByService("Other"), nullptr);

    FwApplication copy(app);
    auto copied = std::dynamic_pointer_cast<FwClassObject>(copy.userClassObjectByService("Svc"));
    ASSERT_NE(copied, nullptr);
    // A different address with the same id 1 shows that the copy holds a clone and doesn't share
    // the object with its source.
    EXPECT_NE(copied, first);
    EXPECT_EQ(copied->objCore()->id(), 1);
}

// ---- Keep-alive --------------------------------------------------------------------

TEST(FwApplicationKeepAliveTest, PeriodIsHalfTheTimeoutAndAtLeastOneSecond)
{
    // Pairs of timeout and expected period in seconds. The half is cut to whole seconds, so 61
    // gives 30 and 3 gives 1; results below one, as for 1, 0 and -5, are raised to 1.
    const int cases[][2] = {{120, 60}, {61, 30}, {60, 30}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, {-5, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(FwApplicationKeepAlive::periodSec(c[0]), c[1]);
    }
}

namespace {

// An application on a recording server whose keep-alive clock counts its
// readings, so that a test knows when the thread has made its idle check.
class KeepAliveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_shared<FwApplication>("id", "host", 1);
        app->setSvrInterface(&svr);
        app->setIsConnected(true);
        app->setLastCallTS(IDateTime::fromMsec(1000000));
        // This clock runs on the keep-alive thread. Counting and notifying under m_mutex lets the
        // test thread wait for a reading without missing it.
        app->keepAlive().setClock([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_readings;
            m_changed.notify_all();
            return IDateTime::fromMsec(m_now);
        });
    }
    // The thread uses the clock, and through it the fixture's mutex and counters, so it has to end
    // before those members are destroyed, also when a test failed early.
    void TearDown() override { app->stopKeepAliveThread(); }

    /// Sets what the clock answers; only while the thread is not running.
    void setNow(int64_t msec) { m_now = msec; }

    /// Wakes the thread and waits until it has read the clock once more.
    void wakeAndWaitForCheck()
    {
        // The lock is taken before the wake-up, so the clock can't count the new reading until the
        // wait releases the mutex. The target is relative to the current count, which makes
        // repeated calls work.
        std::unique_lock<std::mutex> lock(m_mutex);
        const int target = m_readings + 1;
        app->keepAlive().wakeUp();
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_readings >= target; }));
    }

    // The application keeps a plain pointer to this server. Being declared first, the server is
    // destroyed after the application.
    RecordingSvr svr;
    std::shared_ptr<FwApplication> app;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_readings = 0;
    int64_t m_now = 0;
};

} // namespace

TEST_F(KeepAliveFixture, IdleApplicationIsKeptAlive)
{
    // Last call at 1000 s, now 1060 s: 60 s ago, the period of 120 s / 2.
    setNow(1060000);
    app->startKeepAliveThread();
    wakeAndWaitForCheck();
    // The clock is read before the request is sent, so a finished check doesn't yet mean a
    // recorded call; this waits for the call itself.
    std::vector<SvrCall> calls = svr.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "keepApplicationAlive_i");
    EXPECT_EQ(calls[0].subject, app.get());
    EXPECT_NE(calls[0].task, nullptr);
    app->stopKeepAliveThread();
    EXPECT_FALSE(app->keepAlive().isRunning());
    EXPECT_TRUE(app->isConnected());
}

TEST_F(KeepAliveFixture, RecentCallSendsNothing)
{
    // 1059999 - 1000000 = 59999 ms of idle time, against a period of 60000 ms.
    setNow(1059999); // the last call was 1 ms less than a period ago
    app->startKeepAliveThread();
    wakeAndWaitForCheck();
    wakeAndWaitForCheck();
    app->stopKeepAliveThread(); // the check ends before the thread does
    EXPECT_EQ(svr.ops(), "");
}

TEST_F(KeepAliveFixture, FailureDisconnectsClosesSessionsAndEndsThread)
{
    auto session = openSession(5);
    app->addSession(session);
    svr.failWith("keepApplicationAlive_i", IException(IEX_CONNECT, "t", 1, "f", "gone"));
    setNow(2000000);
    app->startKeepAliveThread();
    app->keepAlive().wakeUp();
    // join returns only because the failed request ends the thread. After it, the state can be
    // read without racing the thread.
    app->keepAlive().join(); // ends by itself
    EXPECT_EQ(svr.ops(), "keepApplicationAlive_i");
    EXPECT_FALSE(app->isConnected());
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(session->sessionId(), 0);

    // An ended thread can be started again.
    svr.clearFailures();
    app->startKeepAliveThread();
    wakeAndWaitForCheck();
    // The failed call counts too, since RecordingSvr records before it throws: one failure and one
    // success make two.
    EXPECT_EQ(svr.waitForCalls(2).size(), 2u);
}

TEST_F(KeepAliveFixture, RestartWhileRunningAndStopWithoutWakeUp)
{
    setNow(2000000);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        app->startKeepAliveThread();
        app->startKeepAliveThread(); // running: stopped, joined, started again
        EXPECT_TRUE(app->keepAlive().isRunning());
        wakeAndWaitForCheck();
        EXPECT_EQ(svr.waitForCalls(size_t(round)).size(), size_t(round));
    }
    // A stop ends the period's wait at once.
    app->stopKeepAliveThread();
    EXPECT_FALSE(app->keepAlive().isRunning());
    // Still three calls, one for each wake-up: neither the six starts nor the stop sent a request.
    EXPECT_EQ(svr.calls().size(), 3u);
}

// ---- Creation through the process's bindings ----------------------------------------

TEST(FwApplicationTest, CreateBindsByHostNameAndConnectGivesServerId)
{
    // The logger belongs to the whole process, so its level is kept here and restored at the end
    // for the tests that follow.
    const int logLevel = getMainLogger()->level();
    FwMain &main = FwMain::instance();
    main.setServerLibraryDir(std::string(buildpaths::fakeServerDir()) + "/ok");

    struct Case {
        const char *host;
        const char *library;
        bool remote;
    };
    // The host name alone selects the library: an empty one binds the local "dornhall", a given
    // one the remote "quillet".
    const Case cases[] = {{"", "dornhall", false}, {"server.example", "quillet", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        std::shared_ptr<IApplication> created = IApplication::Create(c.host, 49588);
        auto app = std::static_pointer_cast<FwApplication>(created);
        // The cast is valid because svrInstance in the fake libraries creates a RecordingSvr from
        // the same header.
        auto *svr = static_cast<RecordingSvr *>(app->svrInterface());
        ASSERT_NE(svr, nullptr);
        EXPECT_EQ(svr->libraryName, c.library);
        EXPECT_EQ(app->isRemote(), c.remote);
        EXPECT_EQ(app->hostname(), c.host);
        EXPECT_EQ(app->port(), 49588);
        EXPECT_EQ(app->applicationID(), "");
        EXPECT_FALSE(app->isConnected());

        IServerTask task;
        // The fake server only sets the id, so the connected flag checked next is set by the
        // request code around it.
        task.connectApplication(created);
        EXPECT_TRUE(app->isConnected());
        const std::string id = app->applicationID();
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        EXPECT_EQ(svr->ops(), "connectApplication_i");
    }
    // Runs after the loop, when the shared pointers to the created applications have gone out of
    // scope.
    IApplication::cleanup();
    getMainLogger()->setLevel(logLevel);
}
