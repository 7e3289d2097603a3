/*
 * Carries plain or TLS byte streams over TCP, with non-blocking connections and poll doing the
 * waiting so that time limits can end it. Writes gather in m_out and leave through flushData and
 * sendAll; reads flush first, then drain m_in, which receive refills. A transfer that would block
 * ends up in waitReady, whose empty answer means try again and whose text is a reason to fail;
 * failed transfers mark the socket broken. Accepted TLS sockets shake hands later, in openStep or
 * at the first transfer. From another thread, shutdown ends a wait, and close then frees the
 * descriptor.
 */
#include "cmtcpsocket.h"

#include "iexception.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

const char *const sourceFile = "src/common/cmtcpsocket";

// Serves as capacity of the write buffer, as amount asked for when the read buffer is refilled,
// and as the size from which reads can bypass it: 16384 bytes.
constexpr size_t BUFFER_SIZE = 16 * 1024;

std::mutex g_layerMutex;                          // guards the two below
int g_layerUsers = 0;                             // startup calls not yet cleaned up
std::shared_ptr<CmTlsContext> g_defaultClient;    // made on first use

// The texts of OpenSSL's error queue, emptied, joined by "; "; `fallback`
// when the queue holds nothing.
std::string sslErrors(const std::string &fallback)
{
    std::string text;
    // ERR_get_error takes the oldest entry off this thread's queue, so a later failure cannot
    // report these texts again.
    while (unsigned long code = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text.empty() ? fallback : text;
}

// For the set-up calls of OpenSSL, which leave their reasons in the error queue. Call it before
// anything else uses OpenSSL on this thread, or the texts may be lost or mixed.
[[noreturn]] void throwTls(int line, const char *function, const std::string &what)
{
    throw IException(IEX_INTERNAL, sourceFile, line, function, what + ": " + sslErrors("unknown TLS error"));
}

// Before every TLS call: SSL_get_error and the reason of a failure must
// see only what that call left behind.
void clearErrors()
{
    ERR_clear_error();
    // waitForTls takes a non-zero errno as the reason of a failure, so an old one must not survive
    // into the next call.
    errno = 0;
}

bool isIpAddress(const std::string &host)
{
    in6_addr buf;
    // Sixteen bytes have room for the four of an IPv4 address too; the parsed bytes are not used.
    // An IPv6 address in brackets does not parse and counts as a name.
    return inet_pton(AF_INET, host.c_str(), &buf) == 1 || inet_pton(AF_INET6, host.c_str(), &buf) == 1;
}

// The numeric text of a peer's address; an IPv4 address that reached an
// IPv6 socket is given in its IPv4 form, so that one peer has one text.
std::string numericAddress(const sockaddr_storage &address)
{
    // Stays empty for any family other than the two below.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const in6_addr &six = reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr;
        // A mapped address is ten zero bytes, two bytes FF and the four IPv4 bytes, hence the
        // offset 12.
        if (IN6_IS_ADDR_V4MAPPED(&six))
            inet_ntop(AF_INET, six.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &six, text, sizeof text);
    }
    return text;
}

// Binds `fd` (of `family`) to the numeric `address`; true without one.
// False with errno set when the address is none of that family or taken.
bool bindLocal(int fd, int family, const std::string &address)
{
    if (address.empty())
        return true;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // Keeps DNS out of it: a host name in `address` fails at once. The service "0" below leaves
    // the port to the kernel.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *local = nullptr;
    if (getaddrinfo(address.c_str(), "0", &hints, &local) != 0 || !local) {
        // getaddrinfo reports by return code, while the caller takes its message from errno.
        errno = EADDRNOTAVAIL;
        return false;
    }
    const bool bound = ::bind(fd, local->ai_addr, local->ai_addrlen) == 0;
    freeaddrinfo(local);
    return bound;
}

} // namespace

// --- TLS contexts ------------------------------------------------------------------

CmTlsContext::CmTlsContext(ssl_ctx_st *ctx, bool server, bool verify) : m_ctx(ctx), m_server(server), m_verify(verify) {}

CmTlsContext::~CmTlsContext()
{
    // Connections still open are not cut off: SSL_new takes a reference of its own, and OpenSSL
    // frees the context with the last one.
    SSL_CTX_free(m_ctx);
}

std::shared_ptr<CmTlsContext> CmTlsContext::server(const CmTlsConfig &config)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throwTls(__LINE__, "CmTlsContext::server", "SSL_CTX_new");
    // The result owns ctx from here on, so each throw below frees it through the destructor.
    std::shared_ptr<CmTlsContext> result(new CmTlsContext(ctx, true, false));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Expects PEM with the server's own certificate first and the intermediate ones after it.
    if (SSL_CTX_use_certificate_chain_file(ctx, config.certFile.c_str()) != 1)
        throwTls(__LINE__, "CmTlsContext::server", "Cannot load certificate " + config.certFile);
    if (SSL_CTX_use_PrivateKey_file(ctx, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throwTls(__LINE__, "CmTlsContext::server", "Cannot load private key " + config.keyFile);
    // Makes a mismatched pair fail at set-up instead of at the first handshake.
    if (SSL_CTX_check_private_key(ctx) != 1)
        throwTls(__LINE__, "CmTlsContext::server", "Private key does not match certificate " + config.certFile);
    return result;
}

std::shared_ptr<CmTlsContext> CmTlsContext::client(const CmTlsConfig &config)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        throwTls(__LINE__, "CmTlsContext::client", "SSL_CTX_new");
    std::shared_ptr<CmTlsContext> result(new CmTlsContext(ctx, false, config.verifyPeer));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The flag decides two things: here whether the certificate chain is checked, and through
    // verifiesPeer whether connect compares the host name. Without it the traffic is encrypted but
    // the peer's identity is not established.
    if (config.verifyPeer) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // An empty caFile selects OpenSSL's default CA locations, which the environment variables
        // SSL_CERT_FILE and SSL_CERT_DIR can redirect.
        const int loaded = config.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                                 : SSL_CTX_load_verify_locations(ctx, config.caFile.c_str(), nullptr);
        if (loaded != 1)
            throwTls(__LINE__, "CmTlsContext::client", "Cannot load CA certificates " + config.caFile);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return result;
}

// --- The socket layer ----------------------------------------------------------------

void CmTcpSocket::startup(bool, bool)
{
    std::lock_guard<std::mutex> lock(g_layerMutex);
    // Counted even when nothing is left to set up, so each startup needs its own cleanup. Both
    // flags are ignored.
    if (g_layerUsers++ > 0)
        return;
    OPENSSL_init_ssl(0, nullptr);
    struct sigaction current {};
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a peer that has gone could end the
    // process by SIGPIPE. A handler the program installed itself is left alone.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

void CmTcpSocket::cleanup(bool)
{
    std::lock_guard<std::mutex> lock(g_layerMutex);
    // A surplus cleanup is ignored rather than driving the count below zero. The last one drops
    // the shared context, even one given to setDefaultClientContext; pointers already handed out
    // stay valid.
    if (g_layerUsers > 0 && --g_layerUsers == 0)
        g_defaultClient.reset();
}

std::shared_ptr<CmTlsContext> CmTcpSocket::defaultClientContext()
{
    std::lock_guard<std::mutex> lock(g_layerMutex);
    // Created under the lock, so two first callers cannot make two. If client throws, nothing is
    // stored and the next caller tries again.
    if (!g_defaultClient)
        g_defaultClient = CmTlsContext::client(CmTlsConfig());
    return g_defaultClient;
}

void CmTcpSocket::setDefaultClientContext(std::shared_ptr<CmTlsContext> context)
{
    std::lock_guard<std::mutex> lock(g_layerMutex);
    // Connections already open keep the context they were made with. A null pointer makes
    // defaultClientContext build a fresh one.
    g_defaultClient = std::move(context);
}

// --- Sockets --------------------------------------------------------------------------

CmTcpSocket::CmTcpSocket(bool tls) : m_tls(tls) {}

std::shared_ptr<CmTcpSocket> CmTcpSocket::Create(bool tls)
{
    return std::shared_ptr<CmTcpSocket>(new CmTcpSocket(tls));
}

CmTcpSocket::~CmTcpSocket()
{
    // close sends what is still buffered, so destroying a socket can wait for the peer, within the
    // time limits.
    close();
}

// Throws on every call, so callers rely on nothing after it being reached.
void CmTcpSocket::fail(int kind, int line, const char *function, const std::string &what) const
{
    throw IException(static_cast<IExceptionType>(kind), sourceFile, line, function, what);
}

// Bounds one wait, counted from the start of waitReady, and so the silence between two steps
// rather than a whole exchange. Zero or less means no limit.
void CmTcpSocket::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

// Bounds the sum of the waits, kept in m_waited. Time the caller spends between calls does not
// count.
void CmTcpSocket::setTotalTimeout(std::chrono::milliseconds limit)
{
    m_totalTimeout = limit;
}

// Bounds the waits summed in m_requestWaited. It stops applying once sendAll has set m_replying,
// and while readingContent() holds.
void CmTcpSocket::setRequestTimeout(std::chrono::milliseconds limit)
{
    m_requestTimeout = limit;
}

void CmTcpSocket::setWriteFloor(uint64_t bytesPerSecond, std::chrono::milliseconds window)
{
    // A window of zero switches the floor off through a rate of 0. Otherwise the peer must take
    // m_floorBytes per window of waiting: 1000 bytes per second over 5000 ms make 5000 bytes. The
    // minimum of 1 matters for small products: 1 byte per second over 500 ms would round down to
    // 0.
    m_floorRate = window.count() > 0 ? bytesPerSecond : 0;
    m_floorWindow = window;
    m_floorBytes = std::max<uint64_t>(1, m_floorRate * static_cast<uint64_t>(window.count()) / 1000);
    m_floorWaited = std::chrono::steady_clock::duration::zero();
    m_floorSent = 0;
}

void CmTcpSocket::limitRequest(std::chrono::steady_clock::time_point deadline)
{
    // Moves the deadline only to an earlier time: with 500 stored, 300 replaces it and a later 400
    // is ignored. A failed exchange reloads `current`, so the loop compares again with what
    // another thread has just stored.
    const int64_t ticks = deadline.time_since_epoch().count();
    int64_t current = m_requestDeadline.load();
    while (ticks < current && !m_requestDeadline.compare_exchange_weak(current, ticks)) {
    }
}

// Polls until the socket is ready, a limit runs out or the socket is broken. An empty text tells
// the caller to repeat its call; any other text is the reason to give up, and m_timedOut marks
// those that came from a limit. Each round polls for the nearest limit that applies.
std::string CmTcpSocket::waitReady(short events)
{
    using namespace std::chrono;
    // A deadline set by another thread must end a wait under way: while
    // the request limits apply, waits go in slices of this length.
    constexpr milliseconds SLICE(100);
    const int fd = m_fd.load();
    // Taken once, outside the loop: slices and interrupted polls must not start m_timeout afresh.
    const steady_clock::time_point start = steady_clock::now();
    for (;;) {
        if (fd < 0 || m_broken.load())
            return "connection is closed";
        const steady_clock::time_point now = steady_clock::now();
        milliseconds limit{-1}; // none
        bool timedOut = false;
        auto bound = [&](steady_clock::duration left) {
            // Rounded up, so 0.4 ms left becomes 1 ms. Rounded down it would be 0, which counts as
            // expired, and the wait would end early. Of several limits the shortest is kept.
            const milliseconds ms = ceil<milliseconds>(left);
            if (ms.count() <= 0)
                timedOut = true;
            else if (limit.count() < 0 || ms < limit)
                limit = ms;
        };
        if (m_timeout.count() > 0)
            bound(m_timeout - (now - start));
        if (m_totalTimeout.count() > 0)
            bound(m_totalTimeout - m_waited);
        // The floor judges only waits made while sendAll is sending; time spent waiting for input
        // is not held against the peer.
        const bool floor = m_sending && m_floorRate > 0;
        if (floor)
            bound(m_floorWindow - m_floorWaited);
        const bool request = !m_replying && !readingContent();
        bool sliced = false;
        if (request) {
            if (m_requestTimeout.count() > 0)
                bound(m_requestTimeout - m_requestWaited);
            const int64_t deadline = m_requestDeadline.load();
            // INT64_MAX stands for no deadline.
            if (deadline != INT64_MAX)
                bound(steady_clock::time_point(steady_clock::duration(deadline)) - now);
            // With 250 ms left poll gets 100, and its expiry only means another look at the
            // deadline. With 80 ms left poll gets the 80, and its expiry is a real timeout. With
            // no limit at all the wait still goes in slices.
            if (!timedOut && (limit.count() < 0 || limit > SLICE)) {
                limit = SLICE;
                sliced = true;
            }
        }
        if (timedOut) {
            m_timedOut = true;
            // If several limits ran out together, the floor's text is preferred because it names
            // the cause.
            return floor && m_floorWaited >= m_floorWindow ? floorText() : "timed out";
        }
        // Poll waits without end on -1. Longer limits are cut to what its int argument can hold.
        const int ms = limit.count() >= 0 ? static_cast<int>(std::min<int64_t>(limit.count(), INT_MAX)) : -1;
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, ms);
        // Charged after every poll, whatever its outcome, so the sums grow across slices and
        // across calls.
        const steady_clock::duration waited = steady_clock::now() - now;
        m_waited += waited;
        if (request)
            m_requestWaited += waited;
        if (floor)
            m_floorWaited += waited;
        // Errors and hang-ups count as ready too; the repeated call then reports what happened.
        // m_broken is read again because shutdown itself makes the socket ready.
        if (rc > 0)
            return m_broken.load() ? "connection is closed" : "";
        if (rc == 0 && !sliced) {
            m_timedOut = true;
            return floor && m_floorWaited >= m_floorWindow ? floorText() : "timed out";
        }
        // After EINTR the next round goes on with the time that is left.
        if (rc < 0 && errno != EINTR)
            return std::strerror(errno);
    }
}

// `result` must come straight from the TLS call just made on m_ssl. The direction to wait for is
// OpenSSL's answer, not the caller's operation: SSL_write may need to read first. An empty text
// means repeat the same call.
std::string CmTcpSocket::waitForTls(int result, const char *fallback)
{
    // Saved first, because the calls below may change errno.
    const int savedErrno = errno;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return waitReady(POLLIN);
    case SSL_ERROR_WANT_WRITE:
        return waitReady(POLLOUT);
    default:
        return sslErrors(savedErrno ? std::strerror(savedErrno) : fallback);
    }
}

void CmTcpSocket::connect(const std::string &host, int port)
{
    const std::string peer = host + ":" + std::to_string(port);
    if (m_fd.load() >= 0)
        fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "Socket is connected already");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0)
        fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "Cannot resolve " + peer + ": " + gai_strerror(rc));
    // The connect itself waits in poll like every transfer, so that a peer
    // that never answers is bounded by the time limit as well.
    m_timedOut = false;
    // A closed socket may be connected again, so the mark and the summed waits of the previous
    // connection are cleared.
    m_broken.store(false);
    m_waited = {};
    int fd = -1;
    std::string lastError;
    for (addrinfo *a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        if (!bindLocal(fd, a->ai_family, m_localAddress)) {
            lastError = std::strerror(errno);
        } else if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            break;
        } else if (errno != EINPROGRESS) {
            lastError = std::strerror(errno);
        } else {
            // waitReady polls m_fd, and a shutdown from another thread acts on it, so the
            // candidate is published for the length of the wait. It is withdrawn afterwards
            // because it may still fail.
            m_fd.store(fd);
            lastError = waitReady(POLLOUT);
            m_fd.store(-1);
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only says that the attempt has ended; SO_ERROR says how, for example with
            // ECONNREFUSED.
            if (lastError.empty() && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (lastError.empty() && error == 0)
                break;
            if (lastError.empty())
                lastError = std::strerror(error);
        }
        ::close(fd);
        // Lets the loop go on to the next address. If all fail, the message carries the error of
        // the last one tried.
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0)
        fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "Cannot connect to " + peer + ": " + lastError);
    const int one = 1;
    // write already gathers small pieces, so the kernel's own delay would only hold back the end
    // of a flush.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd.store(fd);
    if (!m_tls)
        return;

    // A context set on this socket takes precedence over the shared one.
    std::shared_ptr<CmTlsContext> context = m_context ? m_context : defaultClientContext();
    m_ssl = SSL_new(context->handle());
    if (!m_ssl) {
        close();
        fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "SSL_new: " + sslErrors("failed"));
    }
    SSL_set_fd(m_ssl, fd);
    // The server name extension admits DNS names only, so an address is not sent.
    if (!isIpAddress(host))
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
    if (context->verifiesPeer()) {
        // The certificate must name the host the caller asked for: an
        // address is matched against the certificate's IP entries, a name
        // against its DNS entries.
        X509_VERIFY_PARAM *param = SSL_get0_param(m_ssl);
        const int ok = isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                         : SSL_set1_host(m_ssl, host.c_str());
        if (ok != 1) {
            close();
            fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "Cannot check host name " + host);
        }
    }
    for (;;) {
        clearErrors();
        const int rc = SSL_connect(m_ssl);
        if (rc == 1)
            break;
        std::string why = waitForTls(rc, "handshake failed");
        if (why.empty())
            continue;
        // The error queue describes a rejected certificate only in general terms; the verify
        // result gives the cause. The marker in front lets a caller tell distrust from other
        // handshake failures.
        const long verify = SSL_get_verify_result(m_ssl);
        if (verify != X509_V_OK)
            why = std::string(untrustedCertificateMarker) + X509_verify_cert_error_string(verify) + " (" + why + ")";
        // Marked broken first, so that close neither flushes nor sends a closing notice on a
        // session that was not established.
        m_broken.store(true);
        close();
        fail(IEX_CONNECT, __LINE__, "CmTcpSocket::connect", "TLS connection to " + peer + " failed: " + why);
    }
    m_handshakeDone = true;
}

void CmTcpSocket::listen(int port, const std::string &address, int backlog)
{
    // Refused here, before any client arrives, because accept uses m_context for TLS without
    // checking it.
    if (m_tls && (!m_context || !m_context->isServer()))
        fail(IEX_INTERNAL, __LINE__, "CmTcpSocket::listen", "No server certificate configured for TLS");
    const std::string where = (address.empty() ? std::string("*") : address) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With no address, AI_PASSIVE yields the wildcard; AI_NUMERICHOST rules out name lookups.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), std::to_string(port).c_str(), &hints,
                               &list);
    if (rc != 0)
        fail(IEX_INTERNAL, __LINE__, "CmTcpSocket::listen", "Cannot resolve " + where + ": " + gai_strerror(rc));
    // Prefer the IPv6 wildcard, which takes IPv4 connections too.
    addrinfo *chosen = list;
    for (addrinfo *a = list; a; a = a->ai_next)
        if (address.empty() && a->ai_family == AF_INET6)
            chosen = a;
    // Unlike connected sockets this one stays blocking, so accept waits in the kernel and the time
    // limits do not apply to it.
    const int fd = ::socket(chosen->ai_family, chosen->ai_socktype | SOCK_CLOEXEC, chosen->ai_protocol);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const int one = 1, zero = 0;
        // Lets a restarted server bind while connections of the previous run linger in TIME_WAIT.
        // Like V6ONLY below, it has to be set before bind.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (chosen->ai_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (::bind(fd, chosen->ai_addr, chosen->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
            // Kept before ::close can change errno.
            error = errno;
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    if (error != 0)
        fail(IEX_INTERNAL, __LINE__, "CmTcpSocket::listen", "Cannot listen on " + where + ": " + std::strerror(error));
    m_fd.store(fd);
}

int CmTcpSocket::localPort() const
{
    const int fd = m_fd.load();
    // 0 stands for no port. After listening on port 0, where the kernel picks a free one, this is
    // how to learn which it was.
    if (fd < 0)
        return 0;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
}

std::unique_ptr<CmTcpSocket> CmTcpSocket::accept()
{
    const int fd = m_fd.load();
    if (fd < 0 || m_broken.load())
        fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::accept", "Socket is not listening");
    int peer;
    sockaddr_storage address{};
    socklen_t addressLength;
    do {
        // accept4 overwrites the length, so it is set again for each attempt. An interrupted call
        // is repeated unless shutdown has marked the socket broken.
        addressLength = sizeof address;
        peer = ::accept4(fd, reinterpret_cast<sockaddr *>(&address), &addressLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (peer < 0 && errno == EINTR && !m_broken.load());
    // A connection that arrives while the socket is being shut down is closed, not handed out.
    if (peer < 0 || m_broken.load()) {
        if (peer >= 0)
            ::close(peer);
        fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::accept", std::string("accept failed: ") + std::strerror(errno));
    }
    const int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // From the store below on, the new object owns `peer`, and its destructor closes the
    // descriptor if a later step throws.
    std::unique_ptr<CmTcpSocket> socket(new CmTcpSocket(m_tls));
    socket->m_fd.store(peer);
    socket->m_context = m_context;
    socket->m_peerAddress = numericAddress(address);
    // Only prepared here: a handshake at this point would let one slow client hold up the
    // accepting thread.
    if (m_tls) {
        socket->m_ssl = SSL_new(m_context->handle());
        if (!socket->m_ssl)
            fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::accept", "SSL_new: " + sslErrors("failed"));
        SSL_set_fd(socket->m_ssl, peer);
    }
    return socket;
}

// One step of opening an accepted connection, for a caller that does its own polling: it does not
// wait, and tells which direction to poll for. Done means that any handshake is finished and the
// first bytes lie in m_in, where readSome finds them. Failures come back as Failed, without an
// exception.
CmTcpSocket::Opening CmTcpSocket::openStep()
{
    const int fd = m_fd.load();
    if (fd < 0 || m_broken.load())
        return Opening::Failed;
    // What a TLS call that did not succeed waits for; anything else ends
    // the connection.
    const auto pending = [this](int result) {
        switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return Opening::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Opening::WantWrite;
        default:
            m_broken.store(true);
            return Opening::Failed;
        }
    };
    if (m_ssl && !m_handshakeDone) {
        clearErrors();
        const int rc = SSL_accept(m_ssl);
        if (rc != 1)
            return pending(rc);
        m_handshakeDone = true;
    }
    if (m_inPos < m_in.size())
        return Opening::Done;
    m_in.resize(BUFFER_SIZE);
    m_inPos = 0;
    long n;
    if (m_ssl) {
        clearErrors();
        n = SSL_read(m_ssl, m_in.data(), static_cast<int>(m_in.size()));
    } else {
        n = ::recv(fd, m_in.data(), m_in.size(), 0);
    }
    if (n > 0) {
        m_in.resize(static_cast<size_t>(n));
        return Opening::Done;
    }
    // Emptied again, or readSome would take the unfilled buffer for input.
    m_in.clear();
    if (m_ssl)
        return pending(static_cast<int>(n));
    // A peer that closed without sending gives n = 0 and falls through to Failed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Opening::WantRead;
    m_broken.store(true);
    return Opening::Failed;
}

void CmTcpSocket::handshakeIfNeeded()
{
    // Concerns accepted sockets only, since connect completes its own handshake. One that openStep
    // left half done is continued, because its state lives in m_ssl.
    if (!m_ssl || m_handshakeDone)
        return;
    for (;;) {
        clearErrors();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1)
            break;
        const std::string why = waitForTls(rc, "peer left");
        if (!why.empty()) {
            m_broken.store(true);
            fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::handshake", "TLS handshake failed: " + why);
        }
    }
    m_handshakeDone = true;
}

void CmTcpSocket::sendAll(const uint8_t *data, size_t size)
{
    const int fd = m_fd.load();
    if (fd < 0 || m_broken.load())
        fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::write", "Connection is closed");
    // Done before m_sending is set, so the waits of the handshake are not charged to the write
    // floor.
    handshakeIfNeeded();
    // The reply begins: from here on only the limits of the whole call apply.
    m_replying = true;
    m_sending = true;
    // Clears the flag when an exception leaves the function as well, so that later reads are not
    // measured against the floor.
    struct SendingGuard {
        bool &flag;
        ~SendingGuard() { flag = false; }
    } sendingGuard{m_sending};
    // Each round sends at most 1 << 30 bytes, which fits the int length SSL_write takes, and moves
    // on by what was accepted, possibly less than asked.
    while (size > 0) {
        // A TLS write that has to wait is repeated with the same arguments.
        const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
        std::string why;
        if (m_ssl) {
            clearErrors();
            const int n = SSL_write(m_ssl, data, chunk);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
                countSent(static_cast<size_t>(n));
                continue;
            }
            why = waitForTls(n, "connection closed");
        } else {
            // With MSG_NOSIGNAL a peer that has gone gives EPIPE instead of a signal.
            const long n = ::send(fd, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
            if (n >= 0) {
                data += n;
                size -= static_cast<size_t>(n);
                countSent(static_cast<size_t>(n));
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                why = waitReady(POLLOUT);
            else if (errno != EINTR)
                why = std::strerror(errno);
        }
        // Still empty after a successful wait or an EINTR; the loop then sends again from the same
        // position.
        if (!why.empty()) {
            m_broken.store(true);
            fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::write", "Write failed: " + why);
        }
    }
}

void CmTcpSocket::countSent(size_t n)
{
    // With m_floorBytes at 5000, 3000 bytes leave the window running and another 2500 make 5500,
    // which completes it. The surplus of 500 is not carried over. With the floor off, nothing is
    // counted.
    if (m_floorRate == 0 || (m_floorSent += n) < m_floorBytes)
        return;
    // The peer took its due of this window: the next one begins.
    m_floorSent = 0;
    m_floorWaited = std::chrono::steady_clock::duration::zero();
}

std::string CmTcpSocket::floorText() const
{
    return "the peer takes less than " + std::to_string(m_floorRate) + " bytes per second";
}

// Returns as soon as some bytes have come, and 0 at the orderly end of the stream.
size_t CmTcpSocket::receive(uint8_t *data, size_t size)
{
    const int fd = m_fd.load();
    if (fd < 0 || m_broken.load())
        fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::read", "Connection is closed");
    handshakeIfNeeded();
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
    for (;;) {
        std::string why;
        if (m_ssl) {
            clearErrors();
            const int n = SSL_read(m_ssl, data, chunk);
            if (n > 0)
                return static_cast<size_t>(n);
            // The peer's closing notice is the TLS form of an orderly end. A connection that stops
            // without it goes on to waitForTls and becomes an error, so cut-off data does not pass
            // for complete.
            if (SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN)
                return 0;
            why = waitForTls(n, "connection closed");
        } else {
            const long n = ::recv(fd, data, static_cast<size_t>(chunk), 0);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                why = waitReady(POLLIN);
            else if (errno != EINTR)
                why = std::strerror(errno);
        }
        if (!why.empty()) {
            m_broken.store(true);
            fail(IEX_CONNECTION, __LINE__, "CmTcpSocket::read", "Read failed: " + why);
        }
    }
}

void CmTcpSocket::write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // With 10000 bytes held, 7000 more would exceed 16384: the 10000 are sent and the 7000
    // buffered. A block of 16384 or more that doesn't fit goes out directly, after what was held,
    // so the order is kept. Small writes reach the peer only with a later flush.
    if (m_out.size() + size > BUFFER_SIZE) {
        flushData();
        if (size >= BUFFER_SIZE) {
            sendAll(bytes, size);
            return;
        }
    }
    m_out.insert(m_out.end(), bytes, bytes + size);
}

void CmTcpSocket::flushData()
{
    if (m_out.empty())
        return;
    std::vector<uint8_t> pending;
    // Taken out before sending, so that m_out is already empty if sendAll throws and the same
    // bytes are not sent twice.
    pending.swap(m_out);
    sendAll(pending.data(), pending.size());
}

size_t CmTcpSocket::readSome(void *data, size_t size)
{
    if (size == 0)
        return 0;
    // A request is answered only after it was sent whole.
    flushData();
    if (m_inPos == m_in.size()) {
        // Nothing is buffered at this point, so a request this large is read straight into the
        // caller's memory without a second copy.
        if (size >= BUFFER_SIZE) {
            const size_t n = receive(static_cast<uint8_t *>(data), size);
            countRead(n);
            return n;
        }
        m_in.resize(BUFFER_SIZE);
        const size_t n = receive(m_in.data(), m_in.size());
        m_in.resize(n);
        m_inPos = 0;
        if (n == 0)
            return 0;
    }
    // Hands out what is there instead of waiting for more: with 100 bytes buffered and 4096 wanted
    // it returns 100, so callers that need an exact amount have to loop.
    const size_t n = std::min(size, m_in.size() - m_inPos);
    std::memcpy(data, m_in.data() + m_inPos, n);
    m_inPos += n;
    countRead(n);
    return n;
}

void CmTcpSocket::shutdown()
{
    // Set before ::shutdown, so that a thread woken by it already sees the mark. The descriptor
    // stays open, since that thread may still be using it; close releases it.
    m_broken.store(true);
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CmTcpSocket::close()
{
    const int fd = m_fd.load();
    // Makes a repeated close harmless, including the one from the destructor.
    if (fd < 0)
        return;
    if (!m_broken.load()) {
        try {
            flushData();
        } catch (const IException &) {
            // The peer is gone; what was buffered is lost with the connection.
        }
    }
    if (m_ssl) {
        // Sends the closing notice without waiting for the peer's; it is meaningful only once the
        // handshake is complete.
        if (m_handshakeDone && !m_broken.load())
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        // Leftover entries would otherwise show up as errors of the next TLS connection used on
        // this thread.
        ERR_clear_error();
    }
    // Forgotten before it is closed, because the system may hand the same number to a new
    // descriptor at once. SSL_free has not closed it: SSL_set_fd leaves that to the caller.
    m_fd.store(-1);
    ::close(fd);
    // Cleared so that a new connection on this object starts without the bytes of the old one.
    m_out.clear();
    m_in.clear();
    m_inPos = 0;
}
