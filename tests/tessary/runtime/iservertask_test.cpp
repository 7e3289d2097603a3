#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A stream that records shutdown calls; a read blocks until shutdown and then
// fails like a socket whose connection was shut down.
class ShutdownRecordingStream : public IIStream {
public:
    void write(const void *, size_t) override {}
    size_t readSome(void *, size_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_shutdowns > 0; });
        throw IException(IEX_CONNECTION, "tests/tessary/iservertask_test", __LINE__,
                         "ShutdownRecordingStream::readSome", "connection shut down");
    }
    void shutdown() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_shutdowns;
        m_cv.notify_all();
    }
    int shutdowns() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shutdowns;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_shutdowns = 0;
};

// Stand-ins for the contexts a task points to; only their addresses matter.
template <class T>
T *fakePointer(uintptr_t value)
{
    return reinterpret_cast<T *>(value);
}

} // namespace

TEST(IServerTaskTest, NewTaskHasEverythingEmpty)
{
    IServerTask task;
    IServerTaskPrivate *p = task.p();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->application(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->rootPackage(), nullptr);
    EXPECT_EQ(p->roleContext(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_EQ(p->remoteSystemSchemaVersion(), 0);
    EXPECT_EQ(p->remoteObjectSchemaVersion(), 0);
    EXPECT_FALSE(p->transferUserPassword());
}

TEST(IServerTaskTest, InterruptWithoutStreamDoesNothing)
{
    IServerTask task;
    task.interrupt();
    EXPECT_EQ(task.p()->istream(), nullptr);

    // A stream that was set and cleared again is not reached either.
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);
    task.p()->setIStream(nullptr);
    task.interrupt();
    EXPECT_EQ(stream->shutdowns(), 0);
}

TEST(IServerTaskTest, InterruptShutsTheStreamDown)
{
    IServerTask task;
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);
    task.interrupt();
    EXPECT_EQ(stream->shutdowns(), 1);
    // The stream stays set; the call under way ends by its own failure.
    EXPECT_EQ(task.p()->istream(), stream);
}

TEST(IServerTaskTest, InterruptFromAnotherThreadBreaksABlockedRead)
{
    IServerTask task;
    auto stream = std::make_shared<ShutdownRecordingStream>();
    task.p()->setIStream(stream);

    IExceptionType failure = IEX_INTERNAL;
    bool failed = false;
    std::jthread caller([&] {
        char byte = 0;
        try {
            task.p()->istream()->read(&byte, 1);
        } catch (const IException &e) {
            failed = true;
            failure = e.type();
        }
    });
    task.interrupt();
    caller.join();
    EXPECT_TRUE(failed);
    EXPECT_EQ(failure, IEX_CONNECTION);
}

TEST(IServerTaskTest, ResetEmptiesTheCallStateOnly)
{
    IServerTask task;
    IServerTaskPrivate *p = task.p();
    auto stream = std::make_shared<ShutdownRecordingStream>();
    p->setIStream(stream);
    p->setApplication(fakePointer<IApplication>(0x10));
    p->setServiceCtx(fakePointer<IServiceCtx>(0x20));
    p->setRootPackage(fakePointer<IPackage>(0x30));
    p->setRoleContext(fakePointer<IRoleContext>(0x40));
    p->setProgressValue(1000);
    p->incrProgressValue(24);
    EXPECT_EQ(p->progressValue(), 1024u);
    p->setRemoteSystemSchemaVersion(3);
    p->setRemoteObjectSchemaVersion(4);
    p->setTransferUserPassword(true);

    p->reset();

    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->application(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->rootPackage(), nullptr);
    EXPECT_EQ(p->roleContext(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_EQ(p->remoteSystemSchemaVersion(), 0);
    // Not part of a call's state: the peer's object schema version and the
    // password transfer stay.
    EXPECT_EQ(p->remoteObjectSchemaVersion(), 4);
    EXPECT_TRUE(p->transferUserPassword());
    // The dropped stream is not shut down by the reset.
    EXPECT_EQ(stream->shutdowns(), 0);
    // The stream is released by the task.
    EXPECT_EQ(stream.use_count(), 1);
}

TEST(IServerTaskTest, MoveTakesOverThePrivatePart)
{
    IServerTask source;
    IServerTaskPrivate *p = source.p();
    auto stream = std::make_shared<ShutdownRecordingStream>();
    p->setIStream(stream);
    p->setProgressValue(7);

    IServerTask target(std::move(source));
    EXPECT_EQ(target.p(), p);
    EXPECT_EQ(source.p(), nullptr);
    EXPECT_EQ(target.p()->progressValue(), 7u);

    // The moved-from task has no call under way to break.
    source.interrupt();
    EXPECT_EQ(stream->shutdowns(), 0);
    target.interrupt();
    EXPECT_EQ(stream->shutdowns(), 1);
}

TEST(IServerTaskTest, SyncPrivatePartStartsEmpty)
{
    std::unique_ptr<IServerTaskPrivate> p = std::make_unique<ISyncServerTaskPrivate>();
    EXPECT_EQ(p->istream(), nullptr);
    EXPECT_EQ(p->serviceCtx(), nullptr);
    EXPECT_EQ(p->progressValue(), 0u);
    EXPECT_FALSE(p->transferUserPassword());
}
