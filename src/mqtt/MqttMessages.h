#pragma once

#include <string>
#include <vector>

#include "base/FrameTypes.h"
#include "session/ISessionDirectoryListener.h"

// One message for the broker.
struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// The topics of one camera under the program's topic: "<topic>/<camera as
// TopicLevel>/<leaf>".
class CCameraTopics {
  public:
    CCameraTopics(const std::string& base, const std::string& camera);
    // "motion", "detection", "recording", "connected" (ON/OFF, retained),
    // "fps", "event" (JSON), "picture" (JPEG, retained); commands go to
    // "detection/set", "recording/set" and "snapshot/set".
    std::string topic(const char* leaf) const { return m_prefix + leaf; }
    const std::string& level() const { return m_level; }

  private:
    std::string m_level;
    std::string m_prefix; // "<topic>/<level>/"
};

// "<topic>/status": "online", or "offline" (also the broker's last will).
std::string AvailabilityTopic(const std::string& base);
// Where commands to every camera arrive.
std::string CommandFilter(const std::string& base);

// The camera's retained state messages.
std::vector<MqttMessage> StateMessages(const std::string& base, const CameraState& state);
// An event's start (ended false) or end as JSON: camera, state "start" or
// "end", start and end times (ISO 8601 with the local offset; the end null
// at the start), largest change in percent, motion frames, files.
std::string EventJson(const CameraEvent& event, bool ended);
// Home Assistant's retained discovery configurations of one camera: a motion
// binary sensor, detection and recording switches and the event picture as
// a camera, grouped as one device. With remove, the same topics with empty
// payloads, which take them away.
std::vector<MqttMessage> DiscoveryMessages(const std::string& base, const std::string& camera,
                                           bool remove);
// A local time with its offset from UTC: "2027-01-03T10:45:12.345+01:00".
std::string IsoLocalTime(const SYSTEMTIME& local);
