// Object locks and file locks of the service database.
#include "servicefixture.h"

#include "tessary/graph/fwfileinfo.h"

#include <thread>

using namespace servicefixture;
using vktest::thrown;

namespace {

class LockTest : public ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        start();
        sessions = {signIn("carol", "carol-pw", "app-1"), signIn("carol", "carol-pw", "app-2"),
                    signIn("admin", "admin-pw", "app-3")};
    }
    std::vector<std::shared_ptr<FwSession>> sessions;
};

TEST_P(LockTest, FollowsTheLockRules)
{
    enum Op { Read, Write, Unlock, Close };
    struct Step {
        int session; // index into sessions
        Op op;
        int64_t objectId;
        bool expected;
    };
    // Each row runs on the state the rows before it left.
    const Step steps[] = {
        {0, Write, 1, true},   // a new lock
        {1, Write, 1, false},  // held by another session
        {1, Read, 1, true},    // a reader joins whatever the lock's kind
        {0, Write, 1, true},   // a holder asks again: granted, nothing changes
        {1, Write, 1, true},   // also for write on a lock shared with readers
        {2, Unlock, 1, false}, // not a holder
        {2, Write, 1, false},  // the unlock by a non-holder changed nothing
        {0, Unlock, 1, true},
        {0, Unlock, 1, false}, // left already
        {2, Write, 1, false},  // session 1 still holds it
        {1, Unlock, 1, true},  // the last holder leaves: the lock goes
        {2, Write, 1, true},
        {0, Read, 2, true},
        {2, Read, 2, true},
        {2, Close, 0, true},   // the end of a session leaves every lock
        {1, Write, 1, true},
        {1, Write, 2, false},  // session 0 reads it still
        {1, Unlock, 3, false}, // no lock on that object
    };
    int row = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("row " + std::to_string(row++));
        const auto &session = sessions[s.session];
        switch (s.op) {
        case Read:
            EXPECT_EQ(serviceDb->lockObject(session, s.objectId, LockRead), s.expected);
            break;
        case Write:
            EXPECT_EQ(serviceDb->lockObject(session, s.objectId, LockWrite), s.expected);
            break;
        case Unlock:
            EXPECT_EQ(serviceDb->unlockObject(session, s.objectId), s.expected);
            break;
        case Close:
            serviceDb->closeSession(session);
            break;
        }
    }
    // A closed session can no longer lock.
    EXPECT_EQ(thrown([&] { serviceDb->lockObject(sessions[2], 4, LockRead); }).type(), IEX_SESSION);
}

TEST_P(LockTest, ContendedFileLockFailsAfterItsWait)
{
    auto info = std::make_shared<FwFileInfo>(nullptr, "a.jpg", "");
    info->setObjCoreId(5);
    SvrFileLocker &locker = serviceDb->fileLocker();
    SvrFileLockerEntry *entry = locker.acquireEntry(info); // the holder's count
    ASSERT_EQ(locker.acquireEntry(info), entry);          // the test's own
    const FwSession *first = serviceDb->getSvrSession(sessions[0]).session.get();
    const FwSession *second = serviceDb->getSvrSession(sessions[1]).session.get();
    entry->lock(first);
    const IException e = thrown([&] { entry->lock(second); });
    EXPECT_EQ(vktest::exceptionText(e), "0|File ist locked by another session. Try later|SvrFileLockerEntry::lock|"
                                        "src/dornhall/svrfilelocker|");
    EXPECT_EQ(entry->holder(), first);
    entry->lock(first); // the holder itself never waits

    // Closing the holder's session frees the entry and drops its count.
    serviceDb->closeSession(sessions[0]);
    EXPECT_EQ(entry->holder(), nullptr);
    entry->lock(second);
    entry->unlock();
    locker.releaseEntry(entry);
    EXPECT_EQ(locker.size(), 0u);
}

TEST_P(LockTest, WaitingFileLockGoesOnWhenTheHolderUnlocks)
{
    auto info = std::make_shared<FwFileInfo>(nullptr, "a.jpg", "");
    info->setObjCoreId(5);
    SvrFileLocker &locker = serviceDb->fileLocker();
    locker.setWaitLimit(std::chrono::hours(1));
    SvrFileLockerEntry *entry = locker.acquireEntry(info);
    const FwSession *first = serviceDb->getSvrSession(sessions[0]).session.get();
    const FwSession *second = serviceDb->getSvrSession(sessions[1]).session.get();
    entry->lock(first);
    std::thread waiting([&] { entry->lock(second); });
    entry->unlock();
    waiting.join();
    EXPECT_EQ(entry->holder(), second);
    entry->unlock();
    locker.releaseEntry(entry);
}

INSTANTIATE_TEST_SUITE_P(Backends, LockTest, testing::Values(DB_SQLITE), backendName);

} // namespace
