/*
 * Gives the MQTT tests a real mosquitto broker in a child process and a client that records what
 * arrives. Broker writes a configuration file and starts the process on it, and can be started
 * again on the same ports. Listener lets the library run its network thread, whose callback
 * appends to m_arrivals under m_lock while the test's thread reads copies. Both constructors wait
 * until the broker answers or the subscription is confirmed, so tests can go straight on.
 */
#include "MqttTestSupport.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <chrono>
#include <cstdlib>

#include "TestFolders.h"
#include "WaitUntil.h"

// Counts from an arbitrary start, so only differences between two values mean anything.
int64_t SteadyNow_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Broker::Broker(Options options) : port(FreePort()) {
    const std::string folder = TestSubfolder("broker");
    // Without persistence a restarted broker has forgotten its retained messages, which the
    // reconnect test relies on.
    std::string config = "user root\npersistence false\nlog_dest stdout\n";
    config += "listener " + std::to_string(port) + " 127.0.0.1\n";
    if (options.tls) {
        tlsPort = FreePort();
        const std::string certs = MakeCertificate();
        config += "listener " + std::to_string(tlsPort) + " 127.0.0.1\n";
        // Certificate options apply to the listener named last, so these lines must follow the TLS
        // one; the first port stays plain.
        config += "certfile " + certs + "/cert.pem\nkeyfile " + certs + "/key.pem\n";
    }
    if (options.user.empty()) {
        config += "allow_anonymous true\n";
    } else {
        const std::string passwords = folder + "/passwords";
        const std::string command = "mosquitto_passwd -c -b '" + passwords + "' '" + options.user +
                                    "' '" + options.password + "' >/dev/null 2>&1";
        EXPECT_EQ(0, std::system(command.c_str()));
        config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    // Kept in a member because start() needs the path again after a stop.
    m_config = folder + "/mosquitto.conf";
    WriteFileBytes(m_config, config);
    start();
}

void Broker::start() {
    m_process.reset(new ChildProcess({"/usr/sbin/mosquitto", "-c", m_config}));
    EXPECT_TRUE(WaitForPort(port, 10000));
    if (tlsPort)
        EXPECT_TRUE(WaitForPort(tlsPort, 10000));
}

Listener::Listener(int port, const std::string& filter, const std::string& user,
                   const std::string& password)
    : m_filter(filter) {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!user.empty())
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
    mosquitto_message_callback_set(m_mosq, &Listener::onMessage);
    // Subscribing from the connect callback means it also happens after the library reconnects by
    // itself. The callbacks are set before connecting so that no event is missed.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* self, int code) {
        if (code == 0)
            mosquitto_subscribe(mosq, nullptr, static_cast<Listener*>(self)->m_filter.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<Listener*>(self)->m_subscribed.store(true);
    });
    EXPECT_EQ(MOSQ_ERR_SUCCESS, mosquitto_connect(m_mosq, "127.0.0.1", port, 30));
    EXPECT_EQ(MOSQ_ERR_SUCCESS, mosquitto_loop_start(m_mosq));
    EXPECT_TRUE(WaitUntil([this] { return m_subscribed.load(); }));
}

Listener::~Listener() {
    // Disconnecting lets the network thread finish, the unforced stop waits for it, and only then
    // may the client be destroyed.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

// Runs on the network thread. The library frees the message afterwards, so topic and payload are
// copied. An empty message may carry a null payload, which becomes an empty string.
void Listener::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    Listener* listener = static_cast<Listener*>(self);
    const char* bytes = static_cast<const char*>(message->payload);
    std::lock_guard<std::mutex> lock(listener->m_lock);
    listener->m_arrivals.push_back(
        {message->topic, std::string(bytes ? bytes : "", bytes ? message->payloadlen : 0),
         message->retain, SteadyNow_us()});
}

std::vector<Listener::Arrival> Listener::arrivals() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_arrivals;
}

// Searches from the newest arrival back, and leaves payload untouched when the topic has none.
bool Listener::latest(const std::string& topic, std::string& payload) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_arrivals.rbegin(); it != m_arrivals.rend(); ++it)
        if (it->topic == topic) {
            payload = it->payload;
            return true;
        }
    return false;
}

// Compares only the newest payload at each poll, so a value quickly replaced by another can go
// unseen.
bool Listener::waitFor(const std::string& topic, const std::string& payload, int timeout_ms) {
    return WaitUntil(
        [&] {
            std::string seen;
            return latest(topic, seen) && seen == payload;
        },
        timeout_ms);
}

// Sent at QoS 1 and not retained, so a command is not repeated to whoever subscribes later.
void Listener::publish(const std::string& topic, const std::string& payload) {
    EXPECT_EQ(MOSQ_ERR_SUCCESS,
              mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, false));
}
