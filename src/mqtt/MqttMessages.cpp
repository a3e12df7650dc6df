#include "MqttMessages.h"

#include <cstdio>
#include <ctime>

#include "MqttNames.h"
#include "base/DateTime.h"
#include "base/JsonText.h"

namespace {

constexpr const char* kDiscoveryPrefix = "homeassistant";

const char* OnOff(bool on) {
    return on ? "ON" : "OFF";
}

struct Entity {
    const char* component; // Home Assistant's
    const char* object;    // ours, also the leaf of its topics
    const char* name;
    bool commanded;
};
const Entity kEntities[] = {
    {"binary_sensor", "motion", "Motion", false},
    {"switch", "detection", "Detection", true},
    {"switch", "recording", "Recording", true},
    {"camera", "picture", "Event picture", false},
};

std::string DiscoveryConfig(const std::string& base, const std::string& camera,
                            const std::string& node, const Entity& entity) {
    const CCameraTopics topics(base, camera);
    std::string json = "{\"name\": " + JsonText(entity.name) +
                       ", \"unique_id\": " + JsonText(node + "_" + entity.object) +
                       ", \"availability_topic\": " + JsonText(AvailabilityTopic(base)) +
                       ", \"payload_available\": \"online\", \"payload_not_available\": "
                       "\"offline\"";
    if (std::string(entity.component) == "camera") {
        json += ", \"topic\": " + JsonText(topics.topic(entity.object));
    } else {
        json += ", \"state_topic\": " + JsonText(topics.topic(entity.object)) +
                ", \"payload_on\": \"ON\", \"payload_off\": \"OFF\"";
        if (std::string(entity.object) == "motion")
            json += ", \"device_class\": \"motion\"";
    }
    if (entity.commanded)
        json +=
            ", \"command_topic\": " + JsonText(topics.topic(entity.object) + std::string("/set"));
    json += ", \"device\": {\"identifiers\": [" + JsonText(node) +
            "], \"name\": " + JsonText(camera) +
            ", \"manufacturer\": \"Ombrel\", \"model\": \"Camera\"}}";
    return json;
}

} // namespace

CCameraTopics::CCameraTopics(const std::string& base, const std::string& camera)
    : m_level(TopicLevel(camera)), m_prefix(base + "/" + m_level + "/") {}

std::string AvailabilityTopic(const std::string& base) {
    return base + "/status";
}

std::string CommandFilter(const std::string& base) {
    return base + "/+/+/set";
}

std::vector<MqttMessage> StateMessages(const std::string& base, const CameraState& state) {
    const CCameraTopics topics(base, state.name);
    return {{topics.topic("motion"), OnOff(state.motion), true},
            {topics.topic("detection"), OnOff(state.detecting), true},
            {topics.topic("recording"), OnOff(state.recording), true},
            {topics.topic("connected"), OnOff(state.connected), true}};
}

std::string IsoLocalTime(const SYSTEMTIME& local) {
    // Not mktime: it reads the time zone again at every call, which other
    // threads' calls then race with.
    struct tm fields = ToCalendarTime(local);
    const time_t asUtc = timegm(&fields);
    struct tm probe {};
    localtime_r(&asUtc, &probe);
    const time_t when = asUtc - probe.tm_gmtoff;
    localtime_r(&when, &probe);
    const long offset_min = probe.tm_gmtoff / 60;
    const long shown = offset_min < 0 ? -offset_min : offset_min;
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.wYear,
             local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
             local.wMilliseconds, offset_min < 0 ? '-' : '+', shown / 60, shown % 60);
    return text;
}

std::string EventJson(const CameraEvent& event, bool ended) {
    std::string files = "[";
    for (size_t i = 0; i < event.files.size(); ++i)
        files += (i ? ", " : "") + JsonText(event.files[i]);
    files += "]";
    return "{\"camera\": " + JsonText(event.camera) + ", \"state\": \"" +
           (ended ? "end" : "start") + "\", \"start\": " + JsonText(IsoLocalTime(event.start)) +
           ", \"end\": " + (ended ? JsonText(IsoLocalTime(event.end)) : std::string("null")) +
           ", \"largest_change\": " + std::to_string(event.largestChange_pct) +
           ", \"frames\": " + std::to_string(event.frames) + ", \"files\": " + files + "}";
}

std::vector<MqttMessage> DiscoveryMessages(const std::string& base, const std::string& camera,
                                           bool remove) {
    const std::string node = DiscoveryId(base + "/" + camera);
    std::vector<MqttMessage> out;
    for (const Entity& entity : kEntities) {
        MqttMessage message;
        message.topic = std::string(kDiscoveryPrefix) + "/" + entity.component + "/" + node + "/" +
                        entity.object + "/config";
        message.retain = true;
        if (!remove)
            message.payload = DiscoveryConfig(base, camera, node, entity);
        out.push_back(message);
    }
    return out;
}
