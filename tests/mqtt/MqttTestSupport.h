#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetTestSupport.h"

struct mosquitto;

// Debian's mosquitto broker on a free loopback port with a configuration
// of its own: anonymous, or with a password file of one user; with tls, a
// second listener with the test certificate for localhost and 127.0.0.1.
class Broker {
  public:
    struct Options {
        std::string user; // empty: anonymous
        std::string password;
        bool tls = false;
    };
    explicit Broker(Options options);
    Broker() : Broker(Options()) {}
    // Gone without a trace: the broker keeps nothing on disk.
    void stop() { m_process.reset(); }
    // Again on the same ports.
    void start();

    int port = 0;
    int tlsPort = 0;

  private:
    std::string m_config;
    std::unique_ptr<ChildProcess> m_process;
};

// A test's own client on the broker, on the library's thread: everything
// that arrives under the filter, in order.
class Listener {
  public:
    struct Arrival {
        std::string topic;
        std::string payload;
        bool retained;
        int64_t at_us; // steady clock
    };
    // Returns once the broker took the subscription.
    Listener(int port, const std::string& filter, const std::string& user = "",
             const std::string& password = "");
    ~Listener();
    std::vector<Arrival> arrivals() const;
    // The latest payload of the topic; false when none came.
    bool latest(const std::string& topic, std::string& payload) const;
    // Waits until the topic's latest payload is payload.
    bool waitFor(const std::string& topic, const std::string& payload, int timeout_ms = 20000);
    void publish(const std::string& topic, const std::string& payload);

  private:
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    mosquitto* m_mosq = nullptr;
    std::string m_filter;
    std::atomic<bool> m_subscribed{false};
    mutable std::mutex m_lock;
    std::vector<Arrival> m_arrivals; // guarded by m_lock
};

int64_t SteadyNow_us();
