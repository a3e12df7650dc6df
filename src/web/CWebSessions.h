#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Who is logged in to the web page, in memory only: a session named by a
// random cookie value, with its user and the token every POST must carry.
// Any thread.
class CWebSessions {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kIdle{12};
    // The oldest session goes when a new one would pass this.
    static constexpr size_t kMostSessions = 1000;

    struct Login {
        std::string user;
        std::string token;
    };

    // A new session of the user; its cookie value and token. False when the
    // random source fails.
    bool open(const std::string& user, std::string& cookie, Login& login);
    // The session of the cookie value, seen now; false when there is none
    // or it was idle too long.
    bool find(const std::string& cookie, Login& login);
    void close(const std::string& cookie);

    // 32 random bytes, base64url without padding; empty when the random
    // source fails.
    static std::string RandomText();

  private:
    struct Entry {
        Login login;
        Clock::time_point seen;
    };
    void dropOldest();

    std::mutex m_lock;
    std::map<std::string, Entry> m_sessions; // by cookie value; guarded by m_lock
};
