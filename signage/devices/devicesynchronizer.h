// DeviceSynchronizer: the device page's poller. While the page is shown it
// re-reads all devices from the server every few seconds and hands the
// result to the page, and it tells the user when the server stops answering
// and when it answers again.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>

class ClientContext;
class DeviceTable;
class IScope;

/// The poll thread of one DeviceTable (a plain pointer; the table owns the
/// poller and joins it before it goes).
///
/// Each cycle reads the devices outside the table's device mutex, into a
/// collection of its own, through a copy of the table's scope and a request
/// object of its own; it takes the mutex only to hand the collection over
/// (DeviceTable::handOver), which drops it when an action ran since the read
/// began. It touches no widget: the table merges on the GUI thread after
/// synchronizeDevices, and the toast's picture and text travel as the
/// arguments of showNotification.
///
/// Threading: start, stop and the setters on the GUI thread; run on the
/// poll thread; pollOnce on either, never on both at once.
class DeviceSynchronizer : public QThread {
    Q_OBJECT
public:
    /// The pause between two cycles unless set otherwise.
    static constexpr std::chrono::milliseconds kDefaultPeriod{3000};

    /// A poller of `table` (not owned), not started.
    explicit DeviceSynchronizer(DeviceTable *table);
    /// Stops and joins the thread.
    ~DeviceSynchronizer() override;

    /// Asks the thread to end (QThread::requestInterruption) and wakes its
    /// pause; it ends after its current read. Does not wait.
    void stop();
    /// The pause between two cycles; only while the thread is not running.
    void setPeriod(std::chrono::milliseconds period) { m_period = period; }
    /// The scope the reads use: a copy of the table's, owned by the poller
    /// alone. Also takes the client context of the moment as the one whose
    /// session the reads use. GUI thread, only while the thread is not
    /// running.
    void setScope(std::shared_ptr<IScope> scope);

    /// One cycle: reads the devices and hands them over, then signals the
    /// table and, when reachability changed, the toast. Returns whether the
    /// read succeeded. Throws nothing. `reachable` holds the last outcome
    /// (0 none yet, 1 reachable, 2 unreachable) and is updated.
    bool pollOnce(int &reachable);
    /// Whether a read is under way (for tests and diagnostics). Thread-safe.
    bool isReading() const { return m_reading.load(); }
    /// Cycles ended so far, failed ones included. Thread-safe.
    uint64_t cycleCount() const { return m_cycles.load(); }

signals:
    /// After a successful read was handed over.
    void synchronizeDevices();
    /// When the server stopped or started answering: the toast's picture
    /// (a resource path) and its text.
    void showNotification(const QString &image, const QString &text);
    /// At the end of run, after a stop request; the thread ends right after.
    void runEnded();

protected:
    void run() override;

private:
    DeviceTable *m_table;                      // not owned; outlives the thread
    ClientContext *m_context;                  // the client's context; see setScope
    std::shared_ptr<IScope> m_scope;           // the poller's own scope copy
    std::chrono::milliseconds m_period = kDefaultPeriod;
    std::atomic<bool> m_reading{false};
    std::atomic<uint64_t> m_cycles{0};
    std::mutex m_waitMutex;                    // guards the wake-up and m_inRun
    std::condition_variable m_wake;            // ends the pause early on stop; signals the end of a run
    bool m_inRun = false;                      // between run's start and finished(); under m_waitMutex
};
