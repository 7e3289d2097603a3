// SvrAcceptHandler and SvrRemoteCallHandler: the accept thread that opens
// the connections of remote clients and queues them, and the sixteen
// workers that serve one call on each.
//
// Workload: many short connections, one call each; at most sixteen calls
// run at once. The accept thread drives the opening of every new
// connection itself, without waiting on any one of them: the TLS handshake
// and the first bytes of the request, within HANDSHAKE_TIMEOUT_SEC of the
// accept. Only a connection whose request has begun reaches the queue, so
// that peers that connect and stay silent hold no worker. A worker reads
// the request under the same time from the accept until the call's session
// has been checked, then under the request limit; a call limit bounds all
// waits of the call. One peer address holds only a share of the places in
// opening, waiting or in work and of the workers, and one user of a service
// only a share of the workers (SvrMain), so that no address and no account can keep
// everybody else out.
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
    /// The peer proved its session: the rest of its request gets the
    /// request limit instead of the opening time.
    void sessionProven();

    SvrAcceptHandler *m_acceptHandler; // back-pointer, not owned
    SvrMain *m_main;                   // not owned
    IServerTask m_task;                // reset before every call
    SvrRemoteCall m_call;
    CmTcpSocket *m_connection = nullptr; // the connection of the call in work; owned by run()
};

/// The accept thread. Thread-safe: stop, dequeue and release may be called
/// from any thread. Created and owned by SvrMain::startServer, deleted by
/// stopServer after the thread has ended.
class DORNHALL_EXPORT SvrAcceptHandler : public IThread {
public:
    /// Connections the accept thread holds at once, in their opening or
    /// opened and waiting for a worker. When all are taken, a new
    /// connection takes the place of the oldest one still in its opening;
    /// when none is in its opening, the accept thread stops accepting until
    /// a worker takes one.
    static constexpr size_t WAITING_LIMIT = 512;
    static constexpr int WORKER_COUNT = 16;   ///< calls served at once
    /// After a stop, the time queued connections and those still opening
    /// or reading their request get to deliver it; running calls are not cut.
    static constexpr std::chrono::seconds STOP_GRACE{2};

    /// What the accept thread has done so far, for monitoring and tests.
    struct Counters {
        uint64_t accepted = 0; ///< connections accepted and admitted
        size_t opening = 0;    ///< connections in their opening now
        size_t queued = 0;     ///< opened connections waiting for a worker now
        uint64_t heldBack = 0; ///< times the accept thread stopped accepting: every place held an opened connection
        uint64_t refused = 0;  ///< connections closed at once: their address had its most in opening, waiting or in work
        uint64_t dropped = 0;  ///< connections closed in their opening: time over, failed handshake, peer gone, or room made
    };

    /// A connection taken from the queue.
    struct Taken {
        std::unique_ptr<CmTcpSocket> connection; ///< null: the worker ends
        std::chrono::steady_clock::time_point openBy; ///< the end of its opening time, counted from its accept
    };

    /// Starts the socket layer and listens as the server's configuration
    /// says (port, address, TLS with its certificate and key). Throws
    /// IException, logged at level 2 first, when the socket cannot listen.
    explicit SvrAcceptHandler(SvrMain *main);
    /// Closes the listening socket and stops the socket layer. The thread
    /// must have ended (stop, join).
    ~SvrAcceptHandler() override;

    /// Starts the workers and the application cleaner, accepts and opens
    /// connections until told to stop, then stops the cleaner and ends the
    /// workers after the connections still queued were served.
    void run() override;
    /// Ends accepting. Connections queued, opening or reading their request
    /// get STOP_GRACE more to deliver it.
    void stop() override;
    /// Waits until run() has started the workers and the cleaner, or the
    /// thread has ended.
    void waitUntilReady();

    /// Takes the oldest opened connection whose peer address has fewer
    /// than MAX_ADDRESS_CALLS in work, waiting while there is none; the
    /// connection counts as in work until release(). The others wait, so
    /// that the calls of one address leave workers for the others however
    /// many it sends.
    Taken dequeue();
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
    /// A connection in its opening; accept thread only.
    struct Opening {
        std::unique_ptr<CmTcpSocket> connection;
        std::chrono::steady_clock::time_point openBy; // accept + the opening time
        short events;                                 // what its last step waits for (poll flags)
    };

    /// Accepts and opens connections until a stop, and until the openings
    /// under way at the stop ended.
    void acceptLoop();
    /// Accepts one connection into `opening` when its address has room.
    void acceptOne(std::vector<Opening> &opening);
    /// Drives `entry` one step; true when it is done with (queued or dropped).
    bool step(Opening &entry);
    /// Closes a connection that did not open and frees its address's place.
    void drop(std::unique_ptr<CmTcpSocket> connection);
    /// Appends an opened connection (null: one worker ends).
    void enqueue(Taken taken);
    /// Breaks the accept thread's poll.
    void wake();
    /// Counts `connection` for its peer address; false when the address
    /// has its most connections in opening, waiting or in work already.
    bool admit(const CmTcpSocket &connection);

    SvrMain *m_main; // not owned
    std::shared_ptr<CmTcpSocket> m_listenSocket; // shut down by stop, closed by the destructor
    int m_wake = -1;                      // eventfd that breaks the accept thread's poll; owned
    std::atomic<bool> m_stopping{false};
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_callTimeout;
    std::chrono::milliseconds m_requestTimeout;
    std::chrono::milliseconds m_openingTimeout;
    int m_maxPerAddress;                  // connections of one address in opening, waiting or in work
    int m_maxAddressCalls;                // connections of one address in work
    bool m_tls;
    mutable std::mutex m_queueMutex;      // guards m_queue and the members below it; taken alone
    std::condition_variable m_notEmpty;   // a connection was queued
    std::condition_variable m_readyChanged; // m_ready was set
    std::deque<Taken> m_queue;            // opened, oldest first; with the openings at most WAITING_LIMIT
    std::set<CmTcpSocket *> m_inWork;     // dequeued and not released; owned by the workers
    std::map<std::string, int> m_perAddress; // admitted and not released, by peer address; no zeros
    std::map<std::string, int> m_workPerAddress; // dequeued and not released, by peer address; no zeros
    std::chrono::steady_clock::time_point m_stopDeadline; // set with m_stopping by stop()
    bool m_ready = false;                 // run() started the workers, or ended
    bool m_acceptHeld = false;            // the accept thread waits for a worker to take a connection
    size_t m_opening = 0;                 // connections in their opening, as the accept thread last counted
    uint64_t m_accepted = 0;              // connections admitted
    uint64_t m_heldBack = 0;              // times the accept thread stopped accepting
    uint64_t m_refused = 0;               // connections that admit refused
    uint64_t m_dropped = 0;               // connections closed in their opening
    std::vector<std::unique_ptr<SvrRemoteCallHandler>> m_workers; // run() only
};
