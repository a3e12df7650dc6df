/*
 * Keeps a count of failures and the end of the delay for each address, under one lock. The caller
 * asks wait_s before a try and reports the outcome with failed or succeeded; a success drops the
 * entry and its count.
 */
#include "CLoginThrottle.h"

#include <algorithm>

int CLoginThrottle::wait_s(const std::string& address, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_addresses.find(address);
    if (found == m_addresses.end() || found->second.until <= now)
        return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(found->second.until - now);
    // Rounded up to whole seconds: 1500 ms left gives 2.
    return static_cast<int>((left.count() + 999) / 1000);
}

void CLoginThrottle::failed(const std::string& address, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_addresses.size() >= kMostAddresses && !m_addresses.count(address))
        forgetQuiet(now);
    Entry& entry = m_addresses[address];
    ++entry.failures;
    if (entry.failures < kFreeTries)
        return;
    // The fifth failure gives 1 s, the sixth 2 s, the tenth 32 s; from the eleventh on, 64 is cut
    // to 60.
    const int doublings = std::min(entry.failures - kFreeTries, 6);
    entry.until = now + std::chrono::seconds(std::min(1 << doublings, kLongestDelay_s));
}

void CLoginThrottle::succeeded(const std::string& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_addresses.erase(address);
}

// Addresses whose delay has passed go; when every one still waits, the one
// whose delay ends first.
void CLoginThrottle::forgetQuiet(Clock::time_point now) {
    // Entries with fewer than five failures have no delay set, so they go too.
    for (auto it = m_addresses.begin(); it != m_addresses.end();)
        it = it->second.until <= now ? m_addresses.erase(it) : std::next(it);
    if (m_addresses.size() < kMostAddresses)
        return;
    auto first =
        std::min_element(m_addresses.begin(), m_addresses.end(), [](const auto& a, const auto& b) {
            return a.second.until < b.second.until;
        });
    m_addresses.erase(first);
}
