#include "dornhall/service/svrsigninthrottle.h"

#include <algorithm>
#include <vector>

namespace {

// The name comes first and may hold any character; the address holds
// none of "\n", so the pair is never another pair's key.
std::string userKey(const SvrSignInThrottle::Attempt &attempt)
{
    return "u:" + attempt.peerAddress + "\n" + attempt.userName;
}

std::string applicationKey(const SvrSignInThrottle::Attempt &attempt)
{
    return "a:" + attempt.applicationId;
}

} // namespace

std::chrono::steady_clock::time_point SvrSignInThrottle::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void SvrSignInThrottle::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool SvrSignInThrottle::heldBackLocked(const std::string &key, std::chrono::steady_clock::time_point at) const
{
    auto found = m_entries.find(key);
    return found != m_entries.end() && at < found->second.until;
}

bool SvrSignInThrottle::heldBack(const Attempt &attempt) const
{
    const auto at = now();
    std::lock_guard<std::mutex> guard(m_mutex);
    return heldBackLocked(userKey(attempt), at) || heldBackLocked(applicationKey(attempt), at);
}

void SvrSignInThrottle::failedLocked(const std::string &key, std::chrono::steady_clock::time_point at)
{
    Entry &entry = m_entries[key];
    ++entry.failures;
    const int over = entry.failures - FAILURES_BEFORE_DELAY + 1;
    if (over <= 0)
        return;
    auto delay = FIRST_DELAY;
    for (int i = 1; i < over && delay < MAX_DELAY; ++i)
        delay *= 2;
    entry.until = at + std::min(delay, MAX_DELAY);
}

void SvrSignInThrottle::failed(const Attempt &attempt)
{
    const auto at = now();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_entries.size() >= MAX_KEYS) {
        // Keys not held back go first; they only remember failures below
        // the limit or an expired delay.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = at < it->second.until ? std::next(it) : m_entries.erase(it);
        // A peer that tries many names holds many keys back: then the keys
        // whose delay ends first go, down to three quarters, so the table
        // stays bounded and this sweep stays rare.
        if (m_entries.size() >= MAX_KEYS) {
            std::vector<std::map<std::string, Entry>::iterator> held;
            held.reserve(m_entries.size());
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                held.push_back(it);
            const size_t drop = held.size() - MAX_KEYS * 3 / 4;
            std::nth_element(held.begin(), held.begin() + drop, held.end(),
                             [](const auto &a, const auto &b) { return a->second.until < b->second.until; });
            for (size_t i = 0; i < drop; ++i)
                m_entries.erase(held[i]);
        }
    }
    failedLocked(userKey(attempt), at);
    failedLocked(applicationKey(attempt), at);
}

void SvrSignInThrottle::succeeded(const Attempt &attempt)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.erase(userKey(attempt));
    m_entries.erase(applicationKey(attempt));
}

size_t SvrSignInThrottle::keyCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries.size();
}
