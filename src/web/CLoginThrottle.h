#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Failed web logins per client address: after kFreeTries in a row, each
// further try waits a delay that doubles from 1 s up to 60 s. Nothing
// sleeps: a try during the delay is answered at once with the seconds left.
// Any thread.
class CLoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeTries = 5;
    static constexpr int kLongestDelay_s = 60;
    // Addresses kept at most; the oldest quiet ones go first.
    static constexpr size_t kMostAddresses = 10000;

    // Seconds the address must still wait; 0 when it may try now.
    int wait_s(const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& address, Clock::time_point now = Clock::now());
    void succeeded(const std::string& address);

  private:
    struct Entry {
        int failures = 0;
        Clock::time_point until{};
    };
    void forgetQuiet(Clock::time_point now);

    std::mutex m_lock;
    std::map<std::string, Entry> m_addresses; // guarded by m_lock
};
