#pragma once

#include <string>

#include "MqttConfig.h"
#include "MqttMessages.h"

struct mosquitto;
struct mosquitto_message;

// What a CMqttClient tells its owner, from inside pump.
class IMqttClientEvents {
  public:
    virtual ~IMqttClientEvents() = default;
    // The broker took the login.
    virtual void mqttConnected() = 0;
    // The connection ended or could not be made; refused: the broker turned
    // the login down. reason is for the log.
    virtual void mqttLost(bool refused, const std::string& reason) = 0;
    virtual void mqttMessage(const std::string& topic, const std::string& payload) = 0;
    // One published message left for the broker.
    virtual void mqttWritten() = 0;
};

// One connection to a broker through libmosquitto, driven by its owner's
// thread alone (no thread of the library's own): the owner polls socket()
// and calls pump.
class CMqttClient {
  public:
    explicit CMqttClient(IMqttClientEvents& events) : m_events(events) {}
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;
    ~CMqttClient() { close(); }

    // Opens the connection with will as the last will: waits for the host's
    // address; the TCP connection, TLS and the login go on in pump. False,
    // with the reason, when it cannot be opened.
    bool open(const MqttConfig& config, const MqttMessage& will, std::string& reason);
    // Without the will: the broker hears a clean end. Nothing left unsent is sent.
    void close();
    bool isOpen() const { return m_mosq != nullptr; }

    // Quality of service 0: each message is written once, as the socket
    // takes it. False when the library refuses it (it says why in the log).
    bool publish(const MqttMessage& message);
    // Quality of service 1, so that no command is lost on the way in.
    bool subscribe(const std::string& filter);

    // -1 while not open.
    int socket() const;
    bool wantsWrite() const;
    // After the socket was polled: reads and writes what it allows, and the
    // keep-alive. A lost connection is told and the client closed.
    void pump(bool readable, bool writable);

  private:
    static void onConnect(mosquitto*, void* self, int code);
    static void onDisconnect(mosquitto*, void* self, int code);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    bool configure(const MqttConfig& config, const MqttMessage& will, std::string& reason);
    void lose(bool refused, const std::string& reason);
    // The library's code in words, with its last error line where it logged one.
    std::string describe(int code) const;

    IMqttClientEvents& m_events;
    mosquitto* m_mosq = nullptr; // the owner's thread only, as all below
    std::string m_lastError;     // the library's last error line
    bool m_refused = false;      // the broker refused the login of this connection
    std::string m_refusal;
};
