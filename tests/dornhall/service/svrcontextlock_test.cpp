// The context lock of a service: a change (writer) is not kept out by calls
// (readers) that keep coming, and gives up after a bounded wait for calls
// that do not end. Every wait here is bounded; none is a sleep.
#include "dornhall/service/svrcontextlock.h"

#include "support/testsupport.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using vktest::thrown;

namespace {

using namespace std::chrono_literals;

/// Waits up to ten seconds for `condition`; true when it held.
template <class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ContextLockTest, ReadersThatComeLaterWaitBehindAWaitingWriter)
{
    SvrContextLock lock;
    std::promise<void> releaseFirst;
    // A call in work holds the lock for reading.
    std::thread first([&] {
        SvrContextLock::Reader reader(lock);
        releaseFirst.get_future().wait();
    });
    ASSERT_TRUE(eventually([&] { return lock.readers() == 1; }));

    std::promise<void> writerIn;
    std::thread writer([&] {
        SvrContextLock::Writer w(lock);
        writerIn.set_value();
    });
    ASSERT_TRUE(eventually([&] { return lock.writersWaiting() == 1; }));

    // A new call waits behind the change, though only a reader holds the lock.
    std::promise<uint64_t> laterSaw;
    std::thread later([&] {
        SvrContextLock::Reader reader(lock);
        laterSaw.set_value(lock.changes());
    });
    auto laterResult = laterSaw.get_future();
    EXPECT_EQ(lock.readers(), 1);

    releaseFirst.set_value();
    EXPECT_EQ(writerIn.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(laterResult.wait_for(10s), std::future_status::ready);
    // The later call ran after the change.
    EXPECT_EQ(laterResult.get(), 1u);
    first.join();
    writer.join();
    later.join();
    EXPECT_EQ(lock.readers(), 0);
    EXPECT_EQ(lock.writersWaiting(), 0);
}

TEST(ContextLockTest, AWriterGivesUpAfterItsBoundAndTheReadersGoOn)
{
    SvrContextLock lock;
    lock.setWriterWait(50ms);
    std::promise<void> release;
    std::thread held([&] {
        SvrContextLock::Reader reader(lock);
        release.get_future().wait();
    });
    ASSERT_TRUE(eventually([&] { return lock.readers() == 1; }));

    const IException busy = thrown([&] { SvrContextLock::Writer writer(lock); });
    EXPECT_EQ(busy.type(), IEX_INTERNAL);
    EXPECT_EQ(busy.message(), "the service is busy with other calls; send the change again");
    EXPECT_EQ(lock.writersWaiting(), 0);
    EXPECT_EQ(lock.changes(), 0u);

    // Readers are not held up by the writer that gave up.
    {
        SvrContextLock::Reader another(lock);
        EXPECT_EQ(lock.readers(), 2);
    }
    release.set_value();
    held.join();
    // Free again: a writer gets it at once.
    {
        SvrContextLock::Writer writer(lock);
    }
    EXPECT_EQ(lock.changes(), 1u);
}

TEST(ContextLockTest, NestedUseOnOneThreadTakesNothingMore)
{
    SvrContextLock lock;
    {
        SvrContextLock::Writer writer(lock);
        SvrContextLock::Reader inside(lock);
        SvrContextLock::Writer again(lock);
        EXPECT_EQ(lock.readers(), 0);
    }
    {
        SvrContextLock::Reader reader(lock);
        SvrContextLock::Reader inside(lock);
        EXPECT_EQ(lock.readers(), 1);
        EXPECT_EQ(thrown([&] { SvrContextLock::Writer writer(lock); }).message(),
                  "role or schema change inside a running call");
    }
    EXPECT_EQ(lock.readers(), 0);
    EXPECT_EQ(lock.changes(), 1u);
}

} // namespace
