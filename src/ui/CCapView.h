#pragma once

#include <fx.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "CWindowMailbox.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "display/CCanvasSink.h"
#include "record/IMessageSink.h"

class CCameraEntry;
class CCaptureDevice;
class CMainWnd;
class CMotionAlarm;
class CRecordSchedule;
class CSettingTab;
struct CCameraSettings;

// The window of one camera: an MDI child whose whole client area is the
// live preview. Owns the camera's capture device and motion detector, applies
// the camera's stored settings when the device is attached, keeps the
// control panel showing the active camera and receives the recording
// schedule's start and stop messages.
class CCapView : public FX::FXMDIChild, public IMessageSink {
    FXDECLARE(CCapView)

  public:
    enum { ID_CANVAS = FX::FXMDIChild::ID_LAST, ID_FRAME_SIGNAL, ID_MAILBOX_SIGNAL, ID_LAST };

    // Start modes of the record command.
    enum : int32_t { START_IMMEDIATELY = 0, START_BY_SCHEDULE = 1 };

    CCapView(CMainWnd* mainWnd, CCameraEntry* entry);
    ~CCapView() override;

    // Takes the opened device, applies the camera's settings and starts it;
    // the result of the device's start.
    bool attachDevice(CCaptureDevice* device);
    void updateControlPanel();
    void clearControlPanel();

    // Starts a recording into the AVI folder when none runs, stops it when
    // one runs; true when that succeeded. Failures are shown to the operator.
    bool toggleRecording();
    // Arms the schedule with this camera's start and stop times; invalid
    // times are shown to the operator.
    bool armSchedule();
    // Ends an armed schedule; a recording it started stops through the
    // schedule's stop message. False when none was armed.
    bool cancelSchedule();

    // Any thread: delivers a message (MSG_SCHEDULE_RECORD, 0 = start,
    // 1 = stop) to this window on the user-interface thread.
    bool postMessage(uint32_t number, uintptr_t first, uintptr_t second) override;

    CCaptureDevice* device() const { return m_device; }
    CCameraEntry* entry() const { return m_entry; }
    CMotionAlarm* motion() const { return m_motion; }
    CRecordSchedule* schedule() const { return m_schedule; }
    FX::FXCanvas* canvas() const { return m_canvas; }
    int32_t startMode() const { return m_startMode; }
    void setStartMode(int32_t mode) { m_startMode = mode; }
    const SYSTEMTIME& scheduleStart() const { return m_scheduleStart; }
    const SYSTEMTIME& scheduleStop() const { return m_scheduleStop; }
    void setScheduleStart(const SYSTEMTIME& time) { m_scheduleStart = time; }
    void setScheduleStop(const SYSTEMTIME& time) { m_scheduleStop = time; }

    // Frames put on the screen, and MSG_SCHEDULE_RECORD messages handled.
    uint64_t displayedFrames() const { return m_displayed; }
    // Size of the picture last put on the canvas.
    int pictureWidth() const { return m_image->getWidth(); }
    int pictureHeight() const { return m_image->getHeight(); }
    uint64_t scheduleMessages() const { return m_scheduleMessages; }
    // Whether the picture last drawn carried the motion frame, the
    // recording dot and the schedule clock.
    bool motionShown() const { return m_motionShown; }
    bool recordingShown() const { return m_recordingShown; }
    bool scheduleShown() const { return m_scheduleShown; }
    // The picture last put on the canvas, top-down, as toolkit colours.
    const FX::FXColor* pictureData() const { return m_image->getData(); }
    // One line of frame counts for the --stats report.
    FX::FXString statsLine() const;
    // Capture and display rates since the previous call, for the status bar.
    FX::FXString rateText();

    long onActivate(FX::FXObject*, FX::FXSelector, void*);
    long onPaintCanvas(FX::FXObject*, FX::FXSelector, void*);
    long onFrameSignal(FX::FXObject*, FX::FXSelector, void*);
    long onMailboxSignal(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CCapView() : m_sink(nullptr, nullptr), m_mailbox(nullptr, nullptr) {}

  private:
    static void wakeForFrame(void* self);
    static void wakeForMessage(void* self);
    void applyStoredSettings();
    void applyStoredFormat(const CCameraSettings& stored);
    void resumeDetection();
    void followCanvasSize();
    void markPicture(int width, int height, int sourceHeight);
    void showPicture();
    void drawPicture(FX::FXDCWindow& dc);
    void handleScheduleRecord(uintptr_t startOrStop);
    // One log line each: "Camera <name> <what>: <size>, <rate>", and
    // "Recording schedule of camera <name> <what>".
    void logCamera(const char* what) const;
    void logSchedule(const char* what) const;
    void handleRecordingEnded(uintptr_t why);
    void showRecordingStartError(const CStr& path);
    FOURCC chosenCompressor() const;

    CCameraEntry* m_entry = nullptr; // not owned
    SYSTEMTIME m_scheduleStart{};
    SYSTEMTIME m_scheduleStop{};
    int32_t m_startMode = START_IMMEDIATELY;
    bool m_resumeDetection = false; // DETECT of the camera's section, read at attach
    CMainWnd* m_main = nullptr;
    CSettingTab* m_panel = nullptr;
    CCaptureDevice* m_device = nullptr; // owned
    CMotionAlarm* m_motion = nullptr;   // owned
    FX::FXCanvas* m_canvas = nullptr;
    CRecordSchedule* m_schedule = nullptr; // owned
    // Preview: the frame thread fills the sink and wakes m_frameSignal.
    CCanvasSink m_sink;
    FX::FXGUISignal* m_frameSignal = nullptr;
    FX::FXImage* m_image = nullptr;
    std::vector<uint32_t> m_picture;
    uint64_t m_displayed = 0;
    bool m_motionShown = false;
    bool m_recordingShown = false;
    bool m_scheduleShown = false;
    // Messages from other threads: the mailbox wakes m_mailboxSignal.
    CWindowMailbox m_mailbox;
    FX::FXGUISignal* m_mailboxSignal = nullptr;
    uint64_t m_scheduleMessages = 0;
    bool m_attached = false;
    std::chrono::steady_clock::time_point m_attachTime{};
    std::chrono::steady_clock::time_point m_rateTime{};
    uint64_t m_rateCaptured = 0;
    uint64_t m_rateDisplayed = 0;
};
