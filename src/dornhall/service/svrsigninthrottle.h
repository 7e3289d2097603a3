// SvrSignInThrottle: the record of failed sign-ins of one service, which
// holds back further attempts for a user name from one peer address, or
// from an application, after a run of failures.
//
// Workload: a few sign-ins per session; failures are rare unless someone
// guesses passwords, and then come in runs from one application or against
// one name. Entries are kept only for names and applications with recent
// failures, and their number is bounded.
#pragma once

#include "dornhall/dornhall_export.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

/// The throttle. Thread-safe: one mutex guards the entries.
///
/// Rule: from the FAILURES_BEFORE_DELAY-th failure of a key (a user name
/// together with the peer address it is tried from, or an application id)
/// on, every failure holds the key back for a delay that
/// starts at FIRST_DELAY and doubles with each further failure up to
/// MAX_DELAY. While a key is held back, every attempt with it is refused
/// without checking a password (and counts as nothing). A successful sign-in
/// forgets the failures of both its keys. Guessing from one address
/// therefore never holds a user back at another one.
class DORNHALL_EXPORT SvrSignInThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int FAILURES_BEFORE_DELAY = 5;
    static constexpr std::chrono::milliseconds FIRST_DELAY{1000};
    static constexpr std::chrono::milliseconds MAX_DELAY{15 * 60 * 1000};
    /// The most keys kept; beyond it the keys not held back are dropped,
    /// then those whose delay ends first.
    static constexpr size_t MAX_KEYS = 10000;

    SvrSignInThrottle() = default;
    SvrSignInThrottle(const SvrSignInThrottle &) = delete;
    SvrSignInThrottle &operator=(const SvrSignInThrottle &) = delete;

    /// One attempt's keys: the user name, the peer address it comes from
    /// (empty for a caller in the server's process) and its application.
    struct Attempt {
        std::string userName;
        std::string peerAddress;
        std::string applicationId;
    };

    /// True when `attempt` must be refused now (either key held back).
    bool heldBack(const Attempt &attempt) const;
    /// Counts a failed attempt against both keys.
    void failed(const Attempt &attempt);
    /// Forgets the failures of both keys.
    void succeeded(const Attempt &attempt);

    /// How many keys the throttle remembers now.
    size_t keyCount() const;
    /// Replaces the clock (tests); an empty one restores the steady clock.
    /// Call while no other thread signs in.
    void setClock(Clock clock);

private:
    struct Entry {
        int failures = 0;                                 // failures since the last success
        std::chrono::steady_clock::time_point until;      // held back until then
    };
    std::chrono::steady_clock::time_point now() const;
    bool heldBackLocked(const std::string &key, std::chrono::steady_clock::time_point at) const;
    void failedLocked(const std::string &key, std::chrono::steady_clock::time_point at);

    mutable std::mutex m_mutex;            // guards m_entries
    std::map<std::string, Entry> m_entries; // by userKey or applicationKey
    Clock m_clock;                         // empty: std::chrono::steady_clock::now
};
