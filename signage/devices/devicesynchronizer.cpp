/*
 * Polls the server on a thread of its own and passes each result to the device table. run()
 * repeats pollOnce() with a pause between cycles until it is interrupted; pollOnce() reads,
 * serialises, hands over and signals. The wait mutex and its condition variable serve both the
 * pause and the destructor's wait for the end of a run. The scope has to be set before a start,
 * since a cycle without one counts as a failed read.
 */
#include "devices/devicesynchronizer.h"

#include "devices/devicetable.h"
#include "shell/clientcontext.h"

#include "Device.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include "ibytebuffer.h"
#include "iistream.h"

#include <QCoreApplication>

namespace {

enum Reachability { NoneYet = 0, Reachable = 1, Unreachable = 2 };

// Clears a flag on every way out.
struct FlagUp {
    explicit FlagUp(std::atomic<bool> &flag) : flag(flag) { flag.store(true); }
    ~FlagUp() { flag.store(false); }
    std::atomic<bool> &flag;
};

} // namespace

DeviceSynchronizer::DeviceSynchronizer(DeviceTable *table)
    : m_table(table), m_context(ClientContext::instance())
{
    // The end of a run, marked from the thread itself once the thread has
    // emitted finished(), so that the destructor waits for it through a lock
    // of ours as well as through QThread::wait.
    connect(
        this, &QThread::finished, this,
        [this] {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_inRun = false;
            m_wake.notify_all();
        },
        Qt::DirectConnection);
}

DeviceSynchronizer::~DeviceSynchronizer()
{
    stop();
    wait();
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // Returns at once when the thread was never started, because m_inRun is then still false.
    m_wake.wait(lock, [this] { return !m_inRun; });
}

void DeviceSynchronizer::setScope(std::shared_ptr<IScope> scope)
{
    m_scope = std::move(scope);
    m_context = ClientContext::instance();
}

void DeviceSynchronizer::stop()
{
    requestInterruption();
    // The flag is set before the mutex is taken. A poll thread that has just found the flag unset
    // holds the mutex until it really waits, so this notification cannot slip in between and leave
    // it sleeping for the whole period.
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_wake.notify_all();
}

bool DeviceSynchronizer::pollOnce(int &reachable)
{
    // Taken before the read starts. Taken afterwards, it would already include an action that ran
    // during the read, and the outdated collection would be accepted.
    const uint64_t serial = m_table->actionSerial();
    std::shared_ptr<DeviceV> buffer;
    std::string content;
    try {
        FlagUp reading(m_reading);
        IServerTask task;
        if (!m_scope)
            throw IException(IEX_MISSING_ARGUMENT, "signage/devices/devicesynchronizer", __LINE__,
                             "DeviceSynchronizer::pollOnce", "Scope is null");
        buffer = DeviceV::Create(m_context->serviceCtx);
        m_scope->setDateTime(IDateTime::now());
        m_context->ensureSessionOpen(task);
        task.readNode(m_context->session, buffer, m_scope);
        // The serialised read, so that the table can skip a merge that
        // would change nothing.
        std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();
        buffer->serialize(stream);
        const std::shared_ptr<IByteBuffer> &bytes = stream->buffer();
        content.assign(reinterpret_cast<const char *>(bytes->data()), bytes->size());
    } catch (...) {
        // Only a change is announced: the outcomes failed, failed, succeeded give one yellow and
        // one green toast. A first read that succeeds gives none.
        if (reachable != Unreachable)
            emit showNotification(QStringLiteral(":/images/yellow_point.png"),
                                  QCoreApplication::translate("DeviceSynchronizer", "Server is not available"));
        reachable = Unreachable;
        return false;
    }
    if (reachable == Unreachable)
        emit showNotification(QStringLiteral(":/images/green_point.png"),
                              QCoreApplication::translate("DeviceSynchronizer", "Server is available again"));
    reachable = Reachable;
    bool taken = false;
    {
        // handOver() locks the same mutex again, which works because it is recursive. The lock is
        // released before the signal below is emitted.
        std::lock_guard<std::recursive_mutex> lock(m_table->deviceMutex());
        taken = m_table->handOver(std::move(buffer), serial, std::move(content));
    }
    if (taken)
        emit synchronizeDevices();
    return true;
}

void DeviceSynchronizer::run()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_inRun = true;
    }
    // Local to the run, so after a restart a server that is still down is announced again.
    int reachable = NoneYet;
    while (!isInterruptionRequested()) {
        pollOnce(reachable);
        ++m_cycles;
        std::unique_lock<std::mutex> lock(m_waitMutex);
        // The predicate sends a spurious wake-up back to waiting; only an interruption or the end
        // of the period ends the pause.
        m_wake.wait_for(lock, m_period, [this] { return isInterruptionRequested(); });
    }
    emit runEnded();
}
