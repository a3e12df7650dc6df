#include "MqttNames.h"

#include <cstdio>

namespace {

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool KeptInLevel(unsigned char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

} // namespace

std::string TopicLevel(const std::string& name) {
    if (name.empty())
        return "%";
    std::string out;
    for (const unsigned char c : name) {
        if (KeptInLevel(c)) {
            out += static_cast<char>(c);
            continue;
        }
        char escaped[4];
        snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
    }
    return out;
}

std::string DiscoveryId(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (IsAsciiAlnum(c) || c == '-') {
            out += static_cast<char>(c);
            continue;
        }
        char escaped[4];
        snprintf(escaped, sizeof escaped, "_%02x", c);
        out += escaped;
    }
    return out;
}

std::string DefaultTopic(const std::string& hostName) {
    return "ombrel/" + TopicLevel(hostName);
}

std::string DefaultClientId(const std::string& topic) {
    return "ombrel-" + DiscoveryId(topic);
}
