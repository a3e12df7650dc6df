#pragma once

// What the owner of a camera session shows of it (a camera window: its
// title and the control panel's schedule group). Called on the owner thread.
class ISessionObserver {
  public:
    virtual ~ISessionObserver() = default;
    // A recording started or stopped.
    virtual void recordingChanged(bool recording) = 0;
    // After recordingChanged(false): the recording ended because its disk is
    // full and nothing of ours was left to delete.
    virtual void recordingEndedForFullDisk() {}
    // The schedule took the camera's recording (busy) or gave it back.
    virtual void scheduleChanged(bool busy) = 0;
    // The camera's stream was lost (the backend is trying to get it back)
    // or is back.
    virtual void connectionChanged(bool connected) { (void)connected; }
    // Detection was switched on or off by a command from afar.
    virtual void detectionChanged(bool on) { (void)on; }
};
