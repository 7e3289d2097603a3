// CmTcpSocket: a TCP connection or listening socket, with optional TLS
// (OpenSSL, TLS 1.2 or later), that is also a byte stream (IIStream).
//
// Workload: one short connection per server call. A call writes and reads
// many small values (a few bytes each), so both directions are buffered:
// writes collect until the buffer fills, a read needs data, flushData runs
// or the socket is shut down; reads fill a buffer from the connection.
// Every connection opens its own TCP connection and, with TLS, its own
// handshake; clients resume TLS sessions of their context where the server
// allows it.
#pragma once

#include "common_export.h"
#include "iistream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

/// What a TLS context is made from.
struct COMMON_EXPORT CmTlsConfig {
    std::string certFile;   ///< server: certificate chain (PEM); client: unused
    std::string keyFile;    ///< server: private key (PEM); client: unused
    std::string caFile;     ///< client: CA certificates (PEM); empty: the system store
    bool verifyPeer = true; ///< client: verify chain and host name; only tests turn it off
};

/// An OpenSSL context shared by the sockets made with it. Immutable after
/// creation; thread-safe.
class COMMON_EXPORT CmTlsContext {
public:
    /// A server context with the certificate chain and key of `config`.
    /// Throws IException kind 0 with OpenSSL's text when a file cannot be
    /// loaded or the key does not match the certificate.
    static std::shared_ptr<CmTlsContext> server(const CmTlsConfig &config);
    /// A client context that verifies the peer's chain against `caFile`
    /// (or the system store) unless `verifyPeer` is false. Throws IException
    /// kind 0 when the CA file cannot be loaded.
    static std::shared_ptr<CmTlsContext> client(const CmTlsConfig &config);
    ~CmTlsContext();
    CmTlsContext(const CmTlsContext &) = delete;
    CmTlsContext &operator=(const CmTlsContext &) = delete;

    ssl_ctx_st *handle() const { return m_ctx; }
    bool isServer() const { return m_server; }
    bool verifiesPeer() const { return m_verify; }

private:
    CmTlsContext(ssl_ctx_st *ctx, bool server, bool verify);
    ssl_ctx_st *m_ctx; // owned
    bool m_server;
    bool m_verify;
};

/// A socket. One thread uses it at a time, except shutdown(), which any
/// thread may call to break a blocked accept, read or write.
///
/// Connected sockets never block inside a transfer: they wait for the peer
/// in poll, bounded by their time limits.
///
/// Failures: connect throws IException kind 11 (the peer cannot be reached
/// or the TLS handshake, verification included, fails); reads and writes on
/// a broken, shut down or timed-out connection throw kind 9; listen throws
/// kind 0.
class COMMON_EXPORT CmTcpSocket : public IIStream {
public:
    /// Starts the socket layer of the process: OpenSSL initialisation and a
    /// SIGPIPE that no longer ends the process (a peer that goes away must
    /// turn into a failed write). Counted: every startup needs a cleanup.
    static void startup(bool server, bool tls);
    static void cleanup(bool tls);

    /// The client context used by Create(true) sockets that are not given
    /// one; made on first use from the system store with verification on.
    static std::shared_ptr<CmTlsContext> defaultClientContext();
    /// Replaces the default client context (empty: back to the system
    /// store). Thread-safe.
    static void setDefaultClientContext(std::shared_ptr<CmTlsContext> context);

    /// An unconnected socket; with `tls` its connections speak TLS.
    static std::shared_ptr<CmTcpSocket> Create(bool tls);
    ~CmTcpSocket() override;

    bool isTls() const { return m_tls; }
    /// The TLS context for connect (client) or listen (server); must be set
    /// before. A listening socket hands it to the sockets it accepts.
    void setTlsContext(std::shared_ptr<CmTlsContext> context) { m_context = std::move(context); }

    /// Connects to `host` (name or address) and `port`, with TCP_NODELAY;
    /// with TLS performs the handshake and verifies the certificate's chain
    /// and that it names `host`. The TCP connect and each wait of the
    /// handshake are bounded by the limits set before (setTimeout). Throws
    /// IException kind 11; when the server's certificate fails the
    /// verification, its message holds untrustedCertificateMarker followed
    /// by OpenSSL's reason.
    void connect(const std::string &host, int port);
    /// "certificate not trusted: ", the part of connect's message that tells
    /// a certificate the client could not verify (unknown CA, expired, not
    /// naming the host) from other handshake failures.
    static constexpr const char *untrustedCertificateMarker = "certificate not trusted: ";
    /// Numeric address that connect binds the connection's own end to
    /// (empty, the default: the system's choice), for a client that must
    /// speak from one address of several. Set before connect.
    void setLocalAddress(const std::string &address) { m_localAddress = address; }
    /// Binds to `port` (0: any free port) on `address` (empty: every
    /// interface) and listens. Throws IException kind 0.
    void listen(int port, const std::string &address = std::string(), int backlog = 128);
    /// The local port of a bound or connected socket; 0 when none.
    int localPort() const;
    /// Waits for the next connection and returns it (TLS handshake
    /// deferred to its first read or write, so that a silent peer cannot
    /// hold the accepting thread). Throws IException kind 9 when accepting
    /// fails, also after shutdown().
    std::unique_ptr<CmTcpSocket> accept();

    /// How far an accepted connection's opening got (see openStep).
    enum class Opening {
        Done,      ///< the first bytes of the request are buffered
        WantRead,  ///< waits for the peer's bytes
        WantWrite, ///< waits for room to send (TLS handshake)
        Failed,    ///< handshake failed, or the peer closed before its first byte
    };
    /// One step of an accepted connection's opening that never waits: the
    /// TLS handshake, then a read of the request's first bytes into the read
    /// buffer, which later reads return. Call again once descriptor() is
    /// ready for what the last step wanted. A failed connection is broken.
    /// Lets one thread open many connections with poll, so that peers that
    /// stay silent hold no thread. Never throws.
    Opening openStep();
    /// The system descriptor of the socket, for poll; -1 when closed.
    int descriptor() const { return m_fd.load(); }

    /// Time limit of each single wait for the peer during a read, write or
    /// TLS handshake on the connection (0: none).
    void setTimeout(std::chrono::milliseconds timeout);
    /// Time limit of all waits for the peer on the connection together
    /// (0: none), so that a peer that trickles bytes, each just inside the
    /// single limit, cannot hold the connection for ever. Time spent without
    /// waiting for the peer does not count. Set before the first transfer.
    void setTotalTimeout(std::chrono::milliseconds limit);
    /// Time limit of all waits for the peer before the connection's first
    /// write (0: none): on a server's connection the TLS handshake and the
    /// request, whose reply begins with that write. Waits while file
    /// content is read (IIStream::ContentScope) do not count. Set before
    /// the first transfer; a server may raise it during the request once
    /// the peer proved who it is.
    void setRequestTimeout(std::chrono::milliseconds limit);
    /// Least rate at which the peer must take what is written to it (0,
    /// the default: none): in every `window` of waiting for the peer during
    /// writes, at least bytesPerSecond × window bytes must go out, else the
    /// write fails with kind 9 ("Write failed: the peer takes less than <n>
    /// bytes per second"). Time not spent waiting for the peer does not
    /// count, and bytes count once a piece handed to write (at most 16 KiB
    /// when written through the buffer) went out whole. Set before the
    /// first write.
    void setWriteFloor(uint64_t bytesPerSecond, std::chrono::milliseconds window);
    /// Ends every wait for the peer before the connection's first write
    /// (outside file content) at `deadline`, the earlier of this and any
    /// earlier call's deadline. Thread-safe: a wait under way sees it within
    /// a tenth of a second. Used to give queued requests a last grace when
    /// the server stops.
    void limitRequest(std::chrono::steady_clock::time_point deadline);
    /// Whether the last connect or transfer failed because a wait for the
    /// peer ran out of time (rather than the peer refusing or breaking the
    /// connection); false again at the next connect.
    bool timedOut() const { return m_timedOut; }
    /// The numeric address of the peer of an accepted connection
    /// ("127.0.0.2", "::1"; an IPv4 peer of an IPv6 socket without the
    /// "::ffff:" prefix); empty for other sockets.
    const std::string &peerAddress() const { return m_peerAddress; }

    void write(const void *data, size_t size) override;
    size_t readSome(void *data, size_t size) override;
    void flushData() override;
    /// Flushes what is buffered (errors ignored), ends TLS with a close
    /// notification when the connection still works, and closes. Never throws.
    void close() override;
    /// Breaks every blocked transfer or accept of the socket; later ones
    /// fail. Any thread; never throws.
    void shutdown() override;

private:
    explicit CmTcpSocket(bool tls);
    [[noreturn]] void fail(int kind, int line, const char *function, const std::string &what) const;
    void handshakeIfNeeded();
    /// Waits until the connection is ready for `events` (poll flags) within
    /// both time limits. Returns why it is not (timed out, shut down), or
    /// an empty text when it is.
    std::string waitReady(short events);
    /// After a TLS call of the connection returned `result` (not success):
    /// waits for what the call needs before it is repeated and returns an
    /// empty text, or returns why the call failed for good (`fallback` when
    /// neither OpenSSL nor the system names a reason).
    std::string waitForTls(int result, const char *fallback);
    void sendAll(const uint8_t *data, size_t size);
    /// Counts `n` bytes sent against the write floor's window.
    void countSent(size_t n);
    /// Why a write failed at the write floor.
    std::string floorText() const;
    size_t receive(uint8_t *data, size_t size);

    const bool m_tls;
    std::atomic<int> m_fd{-1};      // -1 when closed; shutdown reads it from other threads
    std::atomic<bool> m_broken{false}; // set by shutdown or a failed transfer
    std::shared_ptr<CmTlsContext> m_context;
    ssl_st *m_ssl = nullptr;        // owned; with TLS once connected or accepted
    bool m_handshakeDone = false;
    bool m_timedOut = false;        // a wait for the peer ran out of time
    std::chrono::milliseconds m_timeout{0};
    std::chrono::milliseconds m_totalTimeout{0};
    std::chrono::steady_clock::duration m_waited{0}; // counted against m_totalTimeout
    std::chrono::milliseconds m_requestTimeout{0};
    std::chrono::steady_clock::duration m_requestWaited{0}; // counted against m_requestTimeout
    bool m_replying = false;        // the first write began: the request limits are over
    bool m_sending = false;         // inside sendAll: the write floor applies to waits
    uint64_t m_floorRate = 0;       // bytes per second of the write floor; 0: none
    uint64_t m_floorBytes = 0;      // bytes owed per floor window
    std::chrono::milliseconds m_floorWindow{0};
    std::chrono::steady_clock::duration m_floorWaited{0}; // waited in writes since the window began
    uint64_t m_floorSent = 0;       // bytes sent since the window began
    std::atomic<int64_t> m_requestDeadline{INT64_MAX}; // steady_clock ticks; INT64_MAX: none
    std::string m_peerAddress;      // accepted connections only
    std::string m_localAddress;     // bound before connect; empty: none
    std::vector<uint8_t> m_out;     // bytes written and not yet sent
    std::vector<uint8_t> m_in;      // bytes received and not yet read
    size_t m_inPos = 0;             // read position in m_in
};
