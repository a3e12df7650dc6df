#pragma once

#include <fx.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "CShmPicture.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "display/CCanvasSink.h"
#include "session/CCameraSession.h"
#include "session/ISessionObserver.h"

class CCameraEntry;
class CCaptureDevice;
class CMainWnd;
class CMotionAlarm;
class CRecordSchedule;
class CSettingTab;

// The window of one camera: an MDI child whose whole client area is the
// live preview of its camera session (device, detector, recording and
// schedule). Shows what the session does in its title, its picture and the
// control panel, and drains the session's mailbox on the user-interface
// thread.
class CCapView : public FX::FXMDIChild, private ISessionObserver {
    FXDECLARE(CCapView)

  public:
    enum { ID_CANVAS = FX::FXMDIChild::ID_LAST, ID_FRAME_SIGNAL, ID_MAILBOX_SIGNAL, ID_LAST };

    // Start modes of the record command.
    enum : int32_t {
        START_IMMEDIATELY = CCameraSession::START_IMMEDIATELY,
        START_BY_SCHEDULE = CCameraSession::START_BY_SCHEDULE
    };

    CCapView(CMainWnd* mainWnd, CCameraEntry* entry);
    ~CCapView() override;
    void destroy() override;

    // A minimised window gets no pictures: its camera costs what a headless one does.
    FX::FXbool minimize(FX::FXbool notify = FALSE) override;
    FX::FXbool restore(FX::FXbool notify = FALSE) override;
    FX::FXbool maximize(FX::FXbool notify = FALSE) override;

    // Takes the opened device, applies the camera's settings and starts it;
    // the result of the device's start.
    bool attachDevice(CCaptureDevice* device);
    void updateControlPanel();
    void clearControlPanel();

    // The session's commands; failures are shown to the operator.
    bool toggleRecording() { return m_session->toggleRecording(); }
    bool armSchedule() { return m_session->armSchedule(); }
    bool cancelSchedule() { return m_session->cancelSchedule(); }
    bool switchDetection(bool on) { return m_session->switchDetection(on); }
    // Detection is on, or waits for the lost stream to come back.
    bool detectionWanted() const;
    // The camera's stream is lost and its backend is trying to get it back.
    bool isReconnecting() const { return !m_session->isConnected(); }

    // Any thread: delivers a message (MSG_SCHEDULE_RECORD, 0 = start,
    // 1 = stop) to this window's session on the user-interface thread.
    bool postMessage(uint32_t number, uintptr_t first, uintptr_t second) {
        return m_session->postMessage(number, first, second);
    }

    CCaptureDevice* device() const { return m_session->device(); }
    CCameraEntry* entry() const { return m_session->entry(); }
    CMotionAlarm* motion() const { return m_session->motion(); }
    CRecordSchedule* schedule() const { return m_session->schedule(); }
    FX::FXCanvas* canvas() const { return m_canvas; }
    int32_t startMode() const { return m_session->startMode(); }
    void setStartMode(int32_t mode) { m_session->setStartMode(mode); }
    const SYSTEMTIME& scheduleStart() const { return m_session->scheduleStart(); }
    const SYSTEMTIME& scheduleStop() const { return m_session->scheduleStop(); }
    void setScheduleStart(const SYSTEMTIME& time) { m_session->setScheduleStart(time); }
    void setScheduleStop(const SYSTEMTIME& time) { m_session->setScheduleStop(time); }

    // Frames put on the screen, and MSG_SCHEDULE_RECORD messages handled.
    uint64_t displayedFrames() const { return m_displayed; }
    // Where on the canvas the picture last put there lies, and its size.
    int pictureLeft() const { return m_picture.place.left; }
    int pictureTop() const { return m_picture.place.top; }
    int pictureWidth() const { return m_picture.place.width; }
    int pictureHeight() const { return m_picture.place.height; }
    // Pictures keep the camera's proportions, with black bars beside or
    // above and below them, from the next frame on; else they fill the canvas.
    void setKeepProportions(bool keep) { m_sink.setKeepProportions(keep); }
    bool keepsProportions() const { return m_sink.keepsProportions(); }
    uint64_t scheduleMessages() const { return m_session->scheduleMessages(); }
    // Whether the picture last drawn carried the motion frame, the
    // recording dot and the schedule clock.
    bool motionShown() const { return m_motionShown; }
    bool recordingShown() const { return m_recordingShown; }
    bool scheduleShown() const { return m_scheduleShown; }
    // Whether the canvas was last painted with the reconnecting notice.
    bool reconnectingShown() const { return m_reconnectingShown; }
    // The picture last put on the canvas, top-down, as display colours
    // (base/DisplayColour.h).
    const uint32_t* pictureData() const { return m_picture.pixels.data(); }
    // One line of frame counts for the --stats report.
    FX::FXString statsLine() const;
    // Capture and display rates since the previous call, and the frames
    // dropped and reconnects so far, for the status bar.
    FX::FXString rateText();
    // Every frame count of the camera, for the status bar's tip.
    FX::FXString countsText() const;

    long onActivate(FX::FXObject*, FX::FXSelector, void*);
    long onPaintCanvas(FX::FXObject*, FX::FXSelector, void*);
    long onFrameSignal(FX::FXObject*, FX::FXSelector, void*);
    long onMailboxSignal(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CCapView() : m_sink(nullptr, nullptr) {}

  private:
    // After a change of state: pictures only while the window is not minimised.
    FX::FXbool followShown(FX::FXbool done);
    static void wakeForFrame(void* self);
    static void wakeForMessage(void* self);
    void recordingChanged(bool recording) override;
    void recordingEndedForFullDisk() override;
    void scheduleChanged(bool busy) override;
    void connectionChanged(bool connected) override;
    void detectionChanged(bool on) override;
    void updateTitle();
    void drawReconnecting(FX::FXDCWindow& dc);
    void followCanvasSize();
    void markPicture(int width, int height, int sourceHeight);
    void showPicture();
    // The picture goes elsewhere on the canvas than the one before.
    bool pictureMoved();
    void paintBars(FX::FXDCWindow& dc);
    void drawPicture(FX::FXDCWindow& dc);

    CMainWnd* m_main = nullptr;
    CSettingTab* m_panel = nullptr;
    // Created with the window, ended first in its teardown: its threads
    // reach the sink and the signals below.
    std::unique_ptr<CCameraSession> m_session;
    FX::FXCanvas* m_canvas = nullptr;
    // Preview: the frame thread fills the sink and wakes m_frameSignal.
    CCanvasSink m_sink;
    FX::FXGUISignal* m_frameSignal = nullptr;
    // The picture goes to the screen through shared memory, or through the
    // toolkit's image where that cannot be used.
    CShmPicture m_shm;
    FX::FXImage* m_image = nullptr;
    CCanvasSink::Picture m_picture;  // the last one taken, marks painted in
    CCanvasSink::Place m_shownPlace; // where the picture before it went
    uint64_t m_displayed = 0;
    bool m_motionShown = false;
    bool m_recordingShown = false;
    bool m_scheduleShown = false;
    bool m_reconnectingShown = false;
    // What the title tells besides the camera's name.
    bool m_recordingTitle = false;
    bool m_diskFullTitle = false;
    // The session's mailbox wakes m_mailboxSignal.
    FX::FXGUISignal* m_mailboxSignal = nullptr;
    bool m_attached = false;
    std::chrono::steady_clock::time_point m_attachTime{};
    std::chrono::steady_clock::time_point m_rateTime{};
    uint64_t m_rateCaptured = 0;
    uint64_t m_rateDisplayed = 0;
};
