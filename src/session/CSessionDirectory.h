#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "ISessionDirectoryListener.h"
#include "motion/IAlarmEvents.h"

class CCameraSession;
class CVideoFrame;

// What a camera can be told from afar.
enum class RemoteCommand : uintptr_t {
    DetectionOn = 0,
    DetectionOff = 1,
    RecordingStart = 2,
    RecordingStop = 3,
    Snapshot = 4,
};

// The open cameras for whoever serves them beyond the window (a broker, a
// web page), from any thread: their state, commands to them, and their
// changes and motion events as they happen. A camera session enters itself
// when it is attached and leaves in its destructor, on its owner thread,
// before anything of it goes, so no thread reaches a session that is gone.
class CSessionDirectory {
  public:
    CSessionDirectory() = default;
    CSessionDirectory(const CSessionDirectory&) = delete;
    CSessionDirectory& operator=(const CSessionDirectory&) = delete;

    // Any thread: every camera, in the order they were entered.
    std::vector<CameraState> cameras() const;
    // Any thread: the camera's owner thread carries the command out as the
    // window's own would. False for an index that is not open.
    bool command(int32_t index, RemoteCommand what);
    // Any thread: asks the camera for its next whole frame, as a snapshot
    // does. False for an index that is not open.
    bool askFrame(int32_t index);
    // Any thread: a copy of the frame asked for once the camera has answered;
    // false before that and for an index that is not open.
    bool takeAskedFrame(int32_t index, CVideoFrame& out);

    // Any thread. A new listener hears of every camera there already is.
    // Removing waits for a call inside it to return.
    void addListener(ISessionDirectoryListener* listener);
    void removeListener(ISessionDirectoryListener* listener);

    // The camera session's owner thread: its entry (with the index it is
    // given), its state where it changed, and its leave.
    int32_t enter(CCameraSession* session, const CameraState& state);
    void update(int32_t index, const CameraState& state);
    void leave(int32_t index);
    // The camera's alarm thread; nothing is told of a camera that has left.
    void eventStarted(int32_t index, const AlarmEventNote& note);
    void eventEnded(int32_t index, const AlarmEventNote& note);

  private:
    struct Entry {
        CCameraSession* session = nullptr;
        CameraState state;
    };
    // Sets the owner's fields of the camera's state, or its motion; the
    // state to tell, or false when nothing changed or the camera is gone.
    bool change(int32_t index, const CameraState* owner, const bool* motion, CameraState& out);
    // False when the camera has left.
    bool eventOf(int32_t index, const AlarmEventNote& note, CameraEvent& event) const;
    void tellChanged(const CameraState& state);

    // Taken first by every call of the listeners, so that they come one at a
    // time and in the order the changes were made.
    std::mutex m_tellLock;
    std::vector<ISessionDirectoryListener*> m_listeners; // guarded by m_tellLock
    mutable std::mutex m_lock;
    std::map<int32_t, Entry> m_entries; // guarded by m_lock
    int32_t m_nextIndex = 0;            // guarded by m_lock
};
