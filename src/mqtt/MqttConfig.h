#pragma once

#include <string>

#include "base/CStr.h"

class CIniFile;

// The [MQTT] settings as the bridge uses them.
struct MqttConfig {
    std::string host;
    int port = 0; // the port to use: PORT, or 1883 / 8883 by TLS
    bool tls = false;
    std::string user;
    std::string password; // in clear, kept only in memory
    std::string topic;    // without a trailing '/'
    std::string clientId;
    std::string caFile; // empty: the system's certificate store

    static constexpr int kPlainPort = 1883;
    static constexpr int kTlsPort = 8883;
    static constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

    // "host:port" for the log.
    std::string where() const;
};

enum class MqttConfigRead { Off, Ready, Refused };

// [MQTT] from the store: Off while HOST is empty; Refused, with the reason
// for the log in refusal, for a port, a topic or a password that cannot be
// used.
MqttConfigRead ReadMqttConfig(CIniFile& store, MqttConfig& config, CStr& refusal);
// The password field's text, stored protected as the FTP password is;
// false (nothing stored) when it cannot be protected. Empty clears it.
bool StoreMqttPassword(CIniFile& store, const char* plain);
