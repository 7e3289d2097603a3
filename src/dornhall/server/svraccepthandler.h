// SvrAcceptHandler and SvrRemoteCallHandler: the accept thread that takes
// the connections of remote clients into a bounded queue, and the sixteen
// workers that serve one call on each.
//
// Workload: many short connections, one call each; at most sixteen calls
// run at once and fifty further connections wait, after which the accept
// thread stops accepting until a worker takes one. Connections get a time
// limit for each wait for the peer, one for the TLS handshake and the
// request together and one for all waits of the call, so that a peer that
// stalls or trickles holds a worker only for that long; and one peer
// address holds only a few of the places in work or waiting, so that the
// peers of one address cannot keep everybody else out.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/server/svrremotecall.h"

#include "tessary/runtime/iservertask.h"

#include "ithread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CmTcpSocket;
class SvrAcceptHandler;
class SvrMain;

/// A call worker: takes connections from the accept handler's queue and
/// serves one call on each with its own request object. Owned by the
/// accept handler; runs between its start and the end signal of the queue.
class DORNHALL_EXPORT SvrRemoteCallHandler : public IThread {
public:
    /// A worker of `acceptHandler` serving `main` (neither owned).
    SvrRemoteCallHandler(SvrAcceptHandler *acceptHandler, SvrMain *main);
    ~SvrRemoteCallHandler() override;

    void run() override;
    /// Serves the call on the connection set as the task's stream.
    void handleRequest();

private:
    SvrAcceptHandler *m_acceptHandler; // back-pointer, not owned
    IServerTask m_task;                // reset before every call
    SvrRemoteCall m_call;
};

/// The accept thread. Thread-safe: stop, enqueue and dequeue may be called
/// from any thread. Created and owned by SvrMain::startServer, deleted by
/// stopServer after the thread has ended.
class DORNHALL_EXPORT SvrAcceptHandler : public IThread {
public:
    static constexpr size_t QUEUE_LIMIT = 50; ///< connections waiting for a worker
    static constexpr int WORKER_COUNT = 16;   ///< calls served at once
    /// After a stop, the time queued connections and those still reading
    /// their request get to deliver it; running calls are not cut.
    static constexpr std::chrono::seconds STOP_GRACE{2};

    /// What the accept thread has done so far, for monitoring and tests.
    struct Counters {
        uint64_t accepted = 0; ///< connections accepted (queued or held by the accept thread)
        size_t queued = 0;     ///< connections waiting for a worker
        uint64_t heldBack = 0; ///< times the accept thread waited for room in a full queue
        uint64_t refused = 0;  ///< connections closed at once: their address had its most in work or waiting
    };

    /// Starts the socket layer and listens as the server's configuration
    /// says (port, address, TLS with its certificate and key). Throws
    /// IException, logged at level 2 first, when the socket cannot listen.
    explicit SvrAcceptHandler(SvrMain *main);
    /// Closes the listening socket and stops the socket layer. The thread
    /// must have ended (stop, join).
    ~SvrAcceptHandler() override;

    /// Starts the workers and the application cleaner, accepts until told
    /// to stop, then stops the cleaner and ends the workers after the
    /// connections still queued were served.
    void run() override;
    /// Ends the accept loop: a blocked accept fails at once. Connections
    /// queued or reading their request get STOP_GRACE more to deliver it.
    void stop() override;
    /// Waits until run() has started the workers and the cleaner, or the
    /// thread has ended.
    void waitUntilReady();

    /// Appends a connection, waiting while the queue is full. A null
    /// connection tells one worker to end.
    void enqueue(std::unique_ptr<CmTcpSocket> connection);
    /// Takes the oldest connection, waiting while the queue is empty; the
    /// connection counts as in work until release().
    std::unique_ptr<CmTcpSocket> dequeue();
    /// Ends the work on `connection`, taken with dequeue, before it is
    /// deleted: its peer address has one place more.
    void release(CmTcpSocket &connection);

    /// The port the server listens on (the configured one, or the one the
    /// system chose for port 0).
    int port() const;
    /// The time limit of single reads and writes on a connection.
    std::chrono::milliseconds connectionTimeout() const { return m_timeout; }
    /// The time limit of all waits for the peer during one call.
    std::chrono::milliseconds callTimeout() const { return m_callTimeout; }
    /// The time limit of the TLS handshake and the request together.
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    Counters counters() const;

private:
    /// Counts `connection` for its peer address; false when the address
    /// has its most connections in work or waiting already.
    bool admit(const CmTcpSocket &connection);

    SvrMain *m_main; // not owned
    std::shared_ptr<CmTcpSocket> m_listenSocket; // shut down by stop, closed by the destructor
    std::atomic<bool> m_stopping{false};
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_callTimeout;
    std::chrono::milliseconds m_requestTimeout;
    int m_maxPerAddress;                  // connections of one address in work or waiting
    bool m_tls;
    mutable std::mutex m_queueMutex;      // guards m_queue and the members below it; taken alone
    std::condition_variable m_notEmpty;   // a connection was queued
    std::condition_variable m_notFull;    // a connection was taken
    std::condition_variable m_readyChanged; // m_ready was set
    std::deque<std::unique_ptr<CmTcpSocket>> m_queue; // at most QUEUE_LIMIT entries
    std::set<CmTcpSocket *> m_inWork;     // dequeued and not released; owned by the workers
    std::map<std::string, int> m_perAddress; // admitted and not released, by peer address; no zeros
    std::chrono::steady_clock::time_point m_stopDeadline; // set with m_stopping by stop()
    bool m_ready = false;                 // run() started the workers, or ended
    uint64_t m_accepted = 0;              // connections handed to enqueue
    uint64_t m_heldBack = 0;              // enqueue calls that found the queue full
    uint64_t m_refused = 0;               // connections that admit refused
    std::vector<std::unique_ptr<SvrRemoteCallHandler>> m_workers; // run() only
};
