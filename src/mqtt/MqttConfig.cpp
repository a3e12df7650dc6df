#include "MqttConfig.h"

#include <unistd.h>

#include "MqttNames.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsSchema.h"

namespace {

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

// Levels of our own follow it, so it may hold no wildcard and no empty level.
bool TopicUsable(const std::string& topic) {
    if (topic.empty() || topic.front() == '/' || topic.back() == '/' ||
        topic.find("//") != std::string::npos || topic.front() == '$')
        return false;
    return topic.find_first_of(std::string("+#\0", 3)) == std::string::npos;
}

std::string Trimmed(CIniFile& store, const TextSetting& setting) {
    CStr text = ReadText(store, setting);
    text.trim();
    return text.c_str();
}

} // namespace

std::string MqttConfig::where() const {
    return host + ":" + std::to_string(port);
}

MqttConfigRead ReadMqttConfig(CIniFile& store, MqttConfig& config, CStr& refusal) {
    config = MqttConfig();
    config.host = Trimmed(store, Schema::MQTT_HOST);
    if (config.host.empty())
        return MqttConfigRead::Off;
    config.tls = ReadInt(store, Schema::MQTT_TLS) != 0;
    if (!ReadPort(store, Schema::MQTT_PORT, config.port, refusal))
        return MqttConfigRead::Refused;
    if (config.port == 0)
        config.port = config.tls ? MqttConfig::kTlsPort : MqttConfig::kPlainPort;
    config.user = ReadText(store, Schema::MQTT_USER).c_str();
    const CStr stored = ReadText(store, Schema::MQTT_PASSWD);
    CStr plain;
    if (!stored.isEmpty() && !decodePassword(stored, plain)) {
        refusal = "the stored password cannot be read: the key file is unusable (see the log)";
        return MqttConfigRead::Refused;
    }
    config.password = plain.c_str();
    config.topic = Trimmed(store, Schema::MQTT_TOPIC);
    if (config.topic.empty())
        config.topic = DefaultTopic(HostName());
    if (!TopicUsable(config.topic)) {
        refusal.format("TOPIC=%s is not a topic our levels can follow (no '+', '#', empty level "
                       "or leading '$')",
                       config.topic.c_str());
        return MqttConfigRead::Refused;
    }
    config.clientId = Trimmed(store, Schema::MQTT_CLIENT_ID);
    if (config.clientId.empty())
        config.clientId = DefaultClientId(config.topic);
    config.caFile = Trimmed(store, Schema::MQTT_CA_FILE);
    return MqttConfigRead::Ready;
}

bool StoreMqttPassword(CIniFile& store, const char* plain) {
    if (!plain || !*plain)
        return WriteText(store, Schema::MQTT_PASSWD, "");
    CStr stored;
    return encodePassword(CStr(plain), stored) &&
           WriteText(store, Schema::MQTT_PASSWD, stored.c_str());
}
