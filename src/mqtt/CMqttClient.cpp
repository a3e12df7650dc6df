/*
 * Runs one libmosquitto client without a thread of the library's own: the owner opens it, polls
 * its socket and calls pump, which reads, writes and does the timed work. The library's static
 * callbacks get the object back through their self pointer and pass news on to m_events. A null
 * m_mosq means closed. A failed open gives its reason to the caller, while a later failure closes
 * the client in pump and is told through mqttLost.
 */
#include "CMqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/Log.h"

namespace {

// After this much silence the library pings the broker from its timed work, so pump has to run
// much more often than that.
constexpr int kKeepAlive_s = 30;
// At least once: a command may arrive twice.
constexpr int kCommandQos = 1;

// The library's initialisation is global and not thread-safe, so it runs once for all clients.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

bool CMqttClient::open(const MqttConfig& config, const MqttMessage& will, std::string& reason) {
    close();
    InitLibrary();
    m_lastError.clear();
    // A leftover true would make a later network failure look like a refused login.
    m_refused = false;
    // The true asks for a clean session: the broker keeps no subscriptions, so they must be made
    // again after each connection.
    m_mosq = mosquitto_new(config.clientId.c_str(), true, this);
    if (!m_mosq) {
        reason = std::string("the client cannot be made: ") + strerror(errno);
        return false;
    }
    if (!configure(config, will, reason)) {
        close();
        return false;
    }
    // The TCP connection goes on in pump, so that a host that does not
    // answer never holds the thread past its stop.
    const int code =
        mosquitto_connect_async(m_mosq, config.host.c_str(), config.port, kKeepAlive_s);
    if (code != MOSQ_ERR_SUCCESS) {
        reason = describe(code);
        close();
        return false;
    }
    return true;
}

bool CMqttClient::configure(const MqttConfig& config, const MqttMessage& will,
                            std::string& reason) {
    // Callbacks, will, login and TLS are set before connecting, as the will and the login travel
    // in the first packet. Each step runs only if the one before succeeded, so code holds the
    // first failure.
    mosquitto_connect_callback_set(m_mosq, &CMqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &CMqttClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &CMqttClient::onMessage);
    mosquitto_publish_callback_set(m_mosq, &CMqttClient::onPublish);
    mosquitto_log_callback_set(m_mosq, &CMqttClient::onLog);
    int code = mosquitto_will_set(m_mosq, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                  will.payload.data(), 1, will.retain);
    if (code == MOSQ_ERR_SUCCESS && !config.user.empty())
        code =
            mosquitto_username_pw_set(m_mosq, config.user.c_str(),
                                      config.password.empty() ? nullptr : config.password.c_str());
    // The certificate is checked against the store and the host name, and
    // a failed check ends the connection: there is no plain fall-back.
    if (code == MOSQ_ERR_SUCCESS && config.tls)
        code = mosquitto_tls_set(m_mosq, config.caFile.empty() ? nullptr : config.caFile.c_str(),
                                 config.caFile.empty() ? MqttConfig::kSystemCaFolder : nullptr,
                                 nullptr, nullptr, nullptr);
    if (code == MOSQ_ERR_SUCCESS && config.tls)
        code = mosquitto_tls_insecure_set(m_mosq, false);
    if (code == MOSQ_ERR_SUCCESS)
        return true;
    reason = describe(code);
    return false;
}

// Destroying frees the client, so this must not run inside a library callback; pump calls it only
// after the library's functions have returned. It may be called again when already closed.
void CMqttClient::close() {
    if (!m_mosq)
        return;
    mosquitto_disconnect(m_mosq);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

bool CMqttClient::publish(const MqttMessage& message) {
    if (!m_mosq)
        return false;
    // Quality of service 0: true means the library took the message, not that the broker has it.
    // onPublish reports the writing.
    const int code = mosquitto_publish(m_mosq, nullptr, message.topic.c_str(),
                                       static_cast<int>(message.payload.size()),
                                       message.payload.data(), 0, message.retain);
    if (code == MOSQ_ERR_SUCCESS)
        return true;
    WriteLog(("MQTT: publishing to " + message.topic + " failed: " + describe(code)).c_str());
    return false;
}

bool CMqttClient::subscribe(const std::string& filter) {
    // Success means the request was accepted for sending; a broker's refusal is not seen here.
    return m_mosq &&
           mosquitto_subscribe(m_mosq, nullptr, filter.c_str(), kCommandQos) == MOSQ_ERR_SUCCESS;
}

int CMqttClient::socket() const {
    // poll ignores a descriptor of -1, so a closed client needs no special case there.
    return m_mosq ? mosquitto_socket(m_mosq) : -1;
}

bool CMqttClient::wantsWrite() const {
    return m_mosq && mosquitto_want_write(m_mosq);
}

// The first failing step skips the others. The timed work runs even with both flags false,
// otherwise pings would stop and the broker would drop the connection.
void CMqttClient::pump(bool readable, bool writable) {
    int code = MOSQ_ERR_SUCCESS;
    if (m_mosq && readable)
        code = mosquitto_loop_read(m_mosq, 1);
    if (m_mosq && code == MOSQ_ERR_SUCCESS && writable)
        code = mosquitto_loop_write(m_mosq, 1);
    if (m_mosq && code == MOSQ_ERR_SUCCESS)
        code = mosquitto_loop_misc(m_mosq);
    if (m_mosq && code != MOSQ_ERR_SUCCESS)
        lose(m_refused, m_refused ? m_refusal : describe(code));
}

void CMqttClient::lose(bool refused, const std::string& reason) {
    // Closed before the event, so the listener already finds the client closed.
    close();
    m_events.mqttLost(refused, reason);
}

std::string CMqttClient::describe(int code) const {
    // errno has to be read before other calls change it, so describe belongs directly after the
    // failed call.
    std::string text = code == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(code);
    if (!m_lastError.empty())
        text += " (" + m_lastError + ")";
    return text;
}

void CMqttClient::onConnect(mosquitto*, void* self, int code) {
    CMqttClient* client = static_cast<CMqttClient*>(self);
    if (code == 0) {
        client->m_events.mqttConnected();
        return;
    }
    // The broker closes the connection after its refusal; the next read
    // finds it gone and tells this reason.
    client->m_refused = true;
    // Only remembered here; pump prefers it to the plain network error that follows.
    client->m_refusal = mosquitto_connack_string(code);
}

void CMqttClient::onDisconnect(mosquitto*, void*, int) {
    // pump learns of it from the read or write that failed.
}

void CMqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // The payload has a length and no promised end mark, and is null when empty. It is copied, as
    // the library frees the message after the callback.
    const char* bytes = static_cast<const char*>(message->payload);
    static_cast<CMqttClient*>(self)->m_events.mqttMessage(
        message->topic, std::string(bytes ? bytes : "", bytes ? message->payloadlen : 0));
}

void CMqttClient::onPublish(mosquitto*, void* self, int) {
    static_cast<CMqttClient*>(self)->m_events.mqttWritten();
}

void CMqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    // level is a bit mask. Only the latest error or warning is kept, and describe adds it in
    // brackets to the reason.
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) && text)
        static_cast<CMqttClient*>(self)->m_lastError = text;
}
