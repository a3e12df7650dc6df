#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/CStr.h"

namespace httplib {
class Server;
}
class CWebWorkers;

// Where and how the web page is served, from [WEB].
struct WebConfig {
    int port = 0;     // 0: not served
    std::string bind; // empty: every address
    std::string cert; // both files set: HTTPS, never plain HTTP instead
    std::string key;
    bool secure() const { return !cert.empty() && !key.empty(); }
};

// The HTTP(S) server of the library (cpp-httplib): a listening thread
// "web-listen" and a fixed pool of threads "web-worker", one connection at a
// time each, with read and write timeouts, so that a slow client holds one
// worker and never the others.
class CWebServer {
  public:
    static constexpr int kWorkers = 16;
    static constexpr int kTimeout_s = 5;
    using Routes = std::function<void(httplib::Server&)>;

    CWebServer();
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Binds and starts listening with the routes installed; false with the
    // reason (a certificate that cannot be read, an address in use).
    bool start(const WebConfig& config, const Routes& routes, CStr& error);
    // Returns once the listening thread and every worker have ended; the
    // routes must have let their long answers end first.
    void stop();

  private:
    bool bindTo(const WebConfig& config, CStr& error);

    std::unique_ptr<httplib::Server> m_server; // the owner thread only
    std::thread m_listener; // "web-listen"; started and joined by the owner thread
};
