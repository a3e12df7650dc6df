/*
 * Runs the HTTP or HTTPS server on its own threads. start() makes the server, sets its limits,
 * installs the routes and binds the port, and only then starts the listening thread. That thread
 * accepts connections and queues them; a worker takes one and serves it to its end. stop() runs
 * the other way: it ends the listening, which shuts the workers down, and destroys the server
 * after the join.
 */
#include "CWebServer.h"

#include <httplib.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "base/Log.h"

// The library's task queue with named threads.
class CWebWorkers final : public httplib::TaskQueue {
  public:
    explicit CWebWorkers(int count) {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    // Must run before the object is destroyed, since destroying a thread that was not joined ends
    // the program. The join is outside the lock because the workers need it to finish.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

  private:
    void work() {
        pthread_setname_np(pthread_self(), "web-worker");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                // The wait checks the condition under the lock, so a job queued before the worker
                // sleeps is not missed. Jobs left at closing are still run: a worker ends only
                // when the queue is empty.
                m_wake.wait(hold, [this] { return m_closing || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, or one connection would hold up the others and enqueue() as
            // well.
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // accepted connections; guarded by m_lock
    bool m_closing = false;                   // guarded by m_lock
    std::vector<std::thread> m_threads;       // the owner thread only
};

namespace {

// Requests are small JSON bodies; nothing larger is read.
constexpr size_t kPayloadMax = 64 * 1024;
// After this many requests a connection is closed, so a busy client gives its worker back to the
// queue.
constexpr size_t kKeepAliveRequests = 100;

// Opening the file beforehand lets the error name the file and the system's reason.
bool Readable(const std::string& path, const char* what, CStr& error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file) {
        fclose(file);
        return true;
    }
    error.format("the web %s %s cannot be read: %s", what, path.c_str(), strerror(errno));
    return false;
}

// Both files empty gives plain HTTP. Just one of them set is an error, so a half-finished HTTPS
// setup does not end up served unencrypted.
std::unique_ptr<httplib::Server> MakeServer(const WebConfig& config, CStr& error) {
    if (!config.secure()) {
        if (!config.cert.empty() || !config.key.empty()) {
            error = "the web server needs both CERT and KEY for HTTPS, or neither";
            return nullptr;
        }
        return std::make_unique<httplib::Server>();
    }
    if (!Readable(config.cert, "certificate", error) || !Readable(config.key, "key", error))
        return nullptr;
    auto server = std::make_unique<httplib::SSLServer>(config.cert.c_str(), config.key.c_str());
    if (server->is_valid())
        return server;
    error.format("the web certificate %s or key %s is not usable: %s", config.cert.c_str(),
                 config.key.c_str(), ERR_error_string(ERR_get_error(), nullptr));
    return nullptr;
}

} // namespace

CWebServer::CWebServer() = default;

CWebServer::~CWebServer() {
    stop();
}

// What ran before is stopped first, which also frees its port for the same settings. On false no
// server is left and no thread was started.
bool CWebServer::start(const WebConfig& config, const Routes& routes, CStr& error) {
    stop();
    m_server = MakeServer(config, error);
    if (!m_server)
        return false;
    // The library owns the queue it gets here and calls its shutdown() when listening ends.
    m_server->new_task_queue = [] { return new CWebWorkers(kWorkers); };
    m_server->set_read_timeout(kTimeout_s, 0);
    m_server->set_write_timeout(kTimeout_s, 0);
    m_server->set_keep_alive_timeout(kTimeout_s);
    m_server->set_keep_alive_max_count(kKeepAliveRequests);
    m_server->set_payload_max_length(kPayloadMax);
    routes(*m_server);
    // Binding on the caller's thread lets start() return the reason; the listening thread could
    // not report it.
    if (!bindTo(config, error)) {
        m_server.reset();
        return false;
    }
    m_listener = std::thread([this] {
        pthread_setname_np(pthread_self(), "web-listen");
        m_server->listen_after_bind();
    });
    return true;
}

// Without an address: both IP versions where the machine has IPv6, else IPv4.
bool CWebServer::bindTo(const WebConfig& config, CStr& error) {
    if (config.bind.empty() ? m_server->bind_to_port("::", config.port) ||
                                  m_server->bind_to_port("0.0.0.0", config.port)
                            : m_server->bind_to_port(config.bind, config.port))
        return true;
    error.format("the web server cannot listen on %s port %d: %s",
                 config.bind.empty() ? "every address" : config.bind.c_str(), config.port,
                 strerror(errno));
    return false;
}

// Does nothing without a server, so it can be called repeatedly. It must not run on a worker,
// which would then wait for its own end.
void CWebServer::stop() {
    if (!m_server)
        return;
    m_server->stop();
    // The listening thread uses m_server until it ends, so the reset has to follow the join.
    if (m_listener.joinable())
        m_listener.join();
    m_server.reset();
}
