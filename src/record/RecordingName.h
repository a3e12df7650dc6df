#pragma once

#include <string>

#include "base/CStr.h"
#include "base/DateTime.h"
#include "base/FrameTypes.h"

// The time part of a recording's file name: "%m-%d-%H%M%S.avi".
CStr RecordingTimePart(const SYSTEMTIME& local);
// A snapshot's name before its extension: "<camera> %m-%d-%H%M%S".
CStr SnapshotBaseName(const char* camera, const SYSTEMTIME& local);

// Whether text begins with a time of our file names, "MM-DD-HHMMSS" (a
// real month, day and time of day).
bool StartsWithNameTime(const char* text);
// Whether a bare file name is one RecordingPath gives: "camera MM-DD-HHMMSS.avi".
bool IsRecordingName(const char* name);
// A recording name without its time: the camera's series of recordings.
std::string RecordingSeries(const char* name);

// "folder/camera time": one trailing '/' of the folder is dropped.
CStr RecordingPath(const char* folder, const char* cameraName, const char* timePart);

// Names the files of one recording by the local time each file starts at,
// so a recording that fills a file goes on under the next name of the rule.
class CRecordingNamer {
  public:
    using Clock = void (*)(SYSTEMTIME& now);

    CRecordingNamer() = default;
    CRecordingNamer(const char* folder, const char* camera, Clock clock = &GetLocalTime)
        : m_folder(folder ? folder : ""), m_camera(camera ? camera : ""), m_clock(clock) {}

    bool isSet() const { return m_clock != nullptr; }
    // The path for a file started now.
    CStr pathNow() const;
    // Same, but a recording is never overwritten: while a file of that name
    // exists, waits (polling, at most wait_ms) for the name of a later
    // second. False when none came free.
    bool freePath(CStr& path, unsigned wait_ms) const;

  private:
    CStr m_folder;
    CStr m_camera;
    Clock m_clock = nullptr;
};
