#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/FrameTypes.h"

// One motion event as the alarm saw it, for whoever listens beyond the
// alarm's own actions.
struct AlarmEventNote {
    SYSTEMTIME start{}; // capture time of the first motion frame
    SYSTEMTIME end{};   // local time of the end; zero at the start
    int32_t largestChange_pct = 0;
    int64_t frames = 0;
    // At the end: the pictures, clip and archive of the event still there.
    std::vector<std::string> files;
    // The first motion frame as the saved picture (empty when none was
    // saved) and as a JPEG in memory, shared by every listener.
    std::string firstPicture;
    std::shared_ptr<const std::vector<uint8_t>> firstJpeg;
};

// Told by a camera's motion alarm, on its alarm thread, of an event's start
// (after the first frame's actions) and end (after the last). Only copies
// and hands over: the alarm thread waits for it.
class IAlarmEvents {
  public:
    virtual ~IAlarmEvents() = default;
    virtual void alarmEventStarted(const AlarmEventNote& note) = 0;
    virtual void alarmEventEnded(const AlarmEventNote& note) = 0;
};
