/*
 * Keeps the logged-in sessions in memory, keyed by the cookie's random text. open() makes a
 * session with a separate token, find() checks a cookie and renews its time, and close() ends it.
 * One lock guards the map.
 */
#include "CWebSessions.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "base/CBase64.h"
#include "base/CStr.h"
#include "base/Log.h"

// Before C++17 this definition is needed to link, because the comparison in find() takes the
// constant by reference.
constexpr std::chrono::hours CWebSessions::kIdle;

std::string CWebSessions::RandomText() {
    unsigned char bytes[32];
    CBase64 codec;
    if (RAND_bytes(bytes, sizeof bytes) != 1 || !codec.encode(bytes, sizeof bytes)) {
        CStr line;
        line.format("Web session cannot be made: %s", ERR_error_string(ERR_get_error(), nullptr));
        WriteLog(line.c_str());
        return std::string();
    }
    // 32 bytes make 44 base64 characters, the last a '=', so 43 remain. With '+' and '/' replaced,
    // the text fits a cookie or header unquoted.
    std::string text(reinterpret_cast<const char*>(codec.output().data()),
                     static_cast<size_t>(codec.output().length()));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

bool CWebSessions::open(const std::string& user, std::string& cookie, Login& login) {
    cookie = RandomText();
    login.user = user;
    login.token = RandomText();
    if (cookie.empty() || login.token.empty())
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    // Makes room before inserting, so the map stays within the limit.
    if (m_sessions.size() >= kMostSessions)
        dropOldest();
    m_sessions[cookie] = Entry{login, Clock::now()};
    return true;
}

bool CWebSessions::find(const std::string& cookie, Login& login) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_sessions.find(cookie);
    if (found == m_sessions.end())
        return false;
    const Clock::time_point now = Clock::now();
    // The idle time counts from the last successful find(). An expired session is erased when its
    // cookie comes again; until then it keeps its place in the map.
    if (now - found->second.seen > kIdle) {
        m_sessions.erase(found);
        return false;
    }
    found->second.seen = now;
    login = found->second.login;
    return true;
}

void CWebSessions::close(const std::string& cookie) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sessions.erase(cookie);
}

// Call with m_lock held. Oldest means longest unused, not first opened; an empty map is left
// alone.
void CWebSessions::dropOldest() {
    auto oldest = m_sessions.begin();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        if (it->second.seen < oldest->second.seen)
            oldest = it;
    if (oldest != m_sessions.end())
        m_sessions.erase(oldest);
}
