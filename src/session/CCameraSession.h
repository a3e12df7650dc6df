#pragma once

#include <cstdint>
#include <functional>

#include "CMailbox.h"
#include "CSessionDirectory.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "record/IMessageSink.h"

class CAlarmSound;
class CCameraEntry;
class CCaptureDevice;
class CIniFile;
class CMotionAlarm;
class CPanelValues;
class CRecordSchedule;
class IDisplaySink;
class ISessionObserver;
enum class ScheduleArmResult;
struct CCameraSettings;

// What every camera shares: the settings store, the panel's live values,
// the alarm sound and the delivery worker. All outlive the sessions.
struct SessionLinks {
    CIniFile* settings = nullptr;
    CPanelValues* values = nullptr;
    CAlarmSound* sound = nullptr; // null: no sound
    // Where alarm mails and uploads go; 0 while no delivery worker runs.
    std::function<uint32_t()> deliveryThread;
    // Where the camera is entered while attached; null: nowhere.
    CSessionDirectory* directory = nullptr;
};

// One open camera and what watches it, with or without a window: the
// capture device opened with the camera's stored settings, its motion alarm,
// its recording and the recording schedule. Worker threads reach it only
// through its mailbox; everything else runs on the owner thread, which
// drains the mailbox when the wake function tells it to.
class CCameraSession : public IMessageSink, public IAlarmEvents {
  public:
    // Start modes of the record command.
    enum : int32_t { START_IMMEDIATELY = 0, START_BY_SCHEDULE = 1 };
    // How long a snapshot waits for the camera's next frame.
    static constexpr unsigned kSnapshotWait_ms = 3000;

    CCameraSession(CCameraEntry* entry, const SessionLinks& links, CMailbox::WakeFn wake,
                   void* context);
    CCameraSession(const CCameraSession&) = delete;
    CCameraSession& operator=(const CCameraSession&) = delete;
    // Ends the schedule, the detector and the device (a recording closes
    // with its index), each before what its thread reaches.
    ~CCameraSession() override;

    void setObserver(ISessionObserver* observer) { m_observer = observer; }
    // Says in the log why an armed schedule ends with the session; the
    // default is the window's reason.
    void setCloseReason(const char* reason) { m_closeReason = reason; }

    // Takes the opened device, applies the camera's stored settings, starts
    // it, resumes detection and re-arms the schedule when the section asks
    // for them; the result of the device's start. display may be null
    // (nothing shows the frames).
    bool attach(CCaptureDevice* device, IDisplaySink* display);

    // Starts a recording into the AVI folder when none runs, stops it when
    // one runs; true when that succeeded. Failures are shown to the operator.
    bool toggleRecording();
    // Arms the schedule with the camera's start and stop times; invalid
    // times are shown to the operator.
    bool armSchedule();
    // Ends an armed schedule; a recording it started stops through the
    // schedule's stop message. False when none was armed.
    bool cancelSchedule();

    // Switches motion detection on or off; while the stream is lost the
    // choice waits for its return. False when the detector cannot start.
    bool switchDetection(bool on);
    // Detection was on when the stream was lost and resumes when it is back.
    bool detectionPaused() const { return m_detectAfterGap; }
    // False from MSG_CAMERA_CONNECTION 0 until 1 has been handled.
    bool isConnected() const { return m_connected; }

    // Any thread: MSG_SCHEDULE_RECORD (0 start, 1 stop), MSG_RECORDING_ENDED,
    // MSG_CAMERA_CONNECTION, MSG_REMOTE_COMMAND (a RemoteCommand), handled
    // by handleMessages on the owner thread.
    bool postMessage(uint32_t number, uintptr_t first, uintptr_t second) override;
    // Owner thread: every message waiting.
    void handleMessages();

    CCaptureDevice* device() const { return m_device; }
    CCameraEntry* entry() const { return m_entry; }
    CMotionAlarm* motion() const { return m_motion; }
    CRecordSchedule* schedule() const { return m_schedule; }
    bool isAttached() const { return m_attached; }
    int32_t startMode() const { return m_startMode; }
    void setStartMode(int32_t mode) { m_startMode = mode; }
    const SYSTEMTIME& scheduleStart() const { return m_scheduleStart; }
    const SYSTEMTIME& scheduleStop() const { return m_scheduleStop; }
    void setScheduleStart(const SYSTEMTIME& time) { m_scheduleStart = time; }
    void setScheduleStop(const SYSTEMTIME& time) { m_scheduleStop = time; }
    // MSG_SCHEDULE_RECORD messages handled.
    uint64_t scheduleMessages() const { return m_scheduleMessages; }
    // Any thread while the camera is in the directory: the frame rate handled.
    double measuredFps() const;
    // Saves the camera's next frame as a JPEG into the panel's picture
    // folder, named as the snapshot dialog proposes; a failure is logged and
    // told to the operator. False then.
    bool saveSnapshot(CStr& path);

    // Alarm thread: passed on to the directory.
    void alarmEventStarted(const AlarmEventNote& note) override;
    void alarmEventEnded(const AlarmEventNote& note) override;

  private:
    void applyStoredSettings();
    void applyStoredProperties(const CCameraSettings& stored);
    void applyTestScene(const char* name);
    void resumeDetection();
    void resumeSchedule();
    // Logs what arming gave; refused times are shown only when the operator
    // asked for the schedule.
    bool reportArm(ScheduleArmResult result, const char* armed, bool asked);
    void handleScheduleRecord(uintptr_t startOrStop);
    void handleRecordingEnded(uintptr_t why);
    void handleConnection(bool connected);
    void handleRemoteCommand(uintptr_t what);
    void switchDetectionFromAfar(bool on);
    bool snapshotFailed(const char* why);
    CameraState stateNow() const;
    // Tells the directory what changed; the owner thread.
    void publishState();
    void logDetection(const char* what) const;
    void showRecordingStartError(const CStr& path);
    FOURCC chosenCompressor() const;
    // One log line each: "Camera <name> <what>: <size>, <rate>", and
    // "Recording schedule of camera <name> <what>", also told to the
    // operator when tell is set.
    void logCamera(const char* what) const;
    void logSchedule(const char* what, bool tell = false) const;
    void tellRecording(bool recording);
    void tellSchedule(bool busy);

    CCameraEntry* m_entry; // not owned
    SessionLinks m_links;
    ISessionObserver* m_observer = nullptr;
    const char* m_closeReason = "the window closes";
    SYSTEMTIME m_scheduleStart{};
    SYSTEMTIME m_scheduleStop{};
    int32_t m_startMode = START_IMMEDIATELY;
    bool m_resumeDetection = false; // DETECT of the camera's section, read at attach
    bool m_attached = false;
    bool m_connected = true;
    bool m_detectAfterGap = false;         // detection was on when the stream was lost
    CCaptureDevice* m_device = nullptr;    // owned
    CMotionAlarm* m_motion = nullptr;      // owned
    CRecordSchedule* m_schedule = nullptr; // owned
    uint64_t m_scheduleMessages = 0;
    int32_t m_directoryIndex = -1; // set at attach, on the owner thread, before any alarm event
    // Messages from the schedule's, the frame and the streaming thread;
    // drained on the owner thread.
    CMailbox m_mailbox;
};
