#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/FrameTypes.h"

// What a camera of the directory is doing, copied under the directory's lock.
struct CameraState {
    int32_t index = -1; // kept while the camera stays open, never given to another
    std::string name;   // the camera's full name, as its settings section
    bool connected = false;
    bool detecting = false; // detection is on, or waits for the stream to return
    bool motion = false;    // an event runs
    bool recording = false;
    double fps = 0; // frames per second handled since the camera started; 0 before a second

    bool operator==(const CameraState& other) const {
        return index == other.index && name == other.name && connected == other.connected &&
               detecting == other.detecting && motion == other.motion &&
               recording == other.recording;
    }
    bool operator!=(const CameraState& other) const { return !(*this == other); }
};

// A motion event of one camera.
struct CameraEvent {
    int32_t index = -1;
    std::string camera;
    SYSTEMTIME start{};
    SYSTEMTIME end{}; // zero at the start
    int32_t largestChange_pct = 0;
    int64_t frames = 0;
    std::vector<std::string> files; // at the end: the event's files still there
    std::string firstPicture;       // the saved first picture; empty when none was saved
    std::shared_ptr<const std::vector<uint8_t>> firstJpeg; // the first motion frame; may be null
};

// Hears of the cameras of a CSessionDirectory from the thread where the
// change happened: a camera's owner thread for added, removed and its
// state, its alarm thread for events and their motion state. Calls never
// overlap and come without the directory's lock held; a listener only
// copies and hands over, as the camera's threads wait for it.
class ISessionDirectoryListener {
  public:
    virtual ~ISessionDirectoryListener() = default;
    virtual void cameraAdded(const CameraState& state) = 0;
    virtual void cameraChanged(const CameraState& state) = 0;
    virtual void cameraRemoved(const CameraState& state) = 0;
    virtual void eventStarted(const CameraEvent& event) = 0;
    virtual void eventEnded(const CameraEvent& event) = 0;
};
