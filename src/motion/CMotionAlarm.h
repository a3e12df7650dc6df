#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "CMotionDetector.h"
#include "CRecentFrames.h"
#include "CZipArchiver.h"
#include "IAlarmEvents.h"
#include "base/CStr.h"
#include "display/FrameImage.h"
#include "events/CEventRecord.h"
#include "record/CRecorder.h"

class CMailMessage;

class CAlarmSound;
class CPanelValues;
struct PanelSnapshot;

// What the alarm reaches beyond its camera; all of it outlives the alarm.
struct AlarmLinks {
    // The camera's name in file names and the mail; empty: the device's.
    CStr cameraName;
    // Shared by every camera; null: no sound.
    CAlarmSound* sound = nullptr;
    // Who is woken for mail and upload jobs (0 while no delivery worker
    // runs); read on the alarm thread at every event end.
    std::function<uint32_t()> deliveryThread;
    // Where those jobs are written first; empty: the program's outbox.
    CStr outboxFolder;
    // Told of each event's start and end on the alarm thread; null: nobody.
    IAlarmEvents* events = nullptr;
};

// A camera window's motion alarm: the camera's detector, with the hold time
// read from the control panel's live values at every use, and the actions
// the operator ticked carried out on the alarm thread: alarm sound,
// pictures, a clip, one zip archive per event for mail and upload, and a
// program start. Registers itself with the device so the frame thread
// copies frames while detection runs.
class CMotionAlarm : public CMotionDetector {
  public:
    static constexpr int kClipQuality_pct = 80;
    static constexpr const char* kClipCompressor = "divx";

    CMotionAlarm(CCaptureDevice* device, const CPanelValues* values,
                 AlarmLinks links = AlarmLinks());
    ~CMotionAlarm() override;

    // The capture time as alarm file names carry it: "MM-DD-hhmmss-mmm".
    static CStr TimeText(const SYSTEMTIME& time);
    // Whether a program was started by any alarm in this run.
    static bool ProgramStarted() { return s_programStarted.load(); }
    // Lets a test start again as after a program start-up.
    static void ForgetProgramStart() { s_programStarted.store(false); }

    // Any thread: a motion clip is being written now.
    bool recordsClip() const { return m_clip.isRecording(); }

    bool keepsRecentFrames() override { return recentSeconds() > 0; }
    void offerRecent(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                     const SYSTEMTIME& time) override;
    // Any thread: the bytes the seconds before an event take now.
    size_t recentBytes() const { return m_recent.bytes(); }

  protected:
    void onMotionFrame(CVideoFrame* frame) override;
    void onMotionEnd() override;

  private:
    void holdSound(const PanelSnapshot& values);
    void releaseSound(const PanelSnapshot& values);
    void savePicture(const CVideoFrame& frame, const CStr& ts, const PanelSnapshot& values);
    void recordClip(const CVideoFrame& frame, const CStr& ts, const PanelSnapshot& values);
    bool openClip(const CStr& ts, const PanelSnapshot& values);
    void recordRecentFrames(const CVideoFrame& first, const PanelSnapshot& values);
    int recentSeconds();
    void dropClip();
    void startProgram(const PanelSnapshot& values);
    void finishClip(bool keep, bool archivedOrUnwanted);
    bool buildArchive(CStr& bundle);
    void handOver(const CStr& bundle, const PanelSnapshot& values);
    bool composeMail(const CStr& archivePath, const PanelSnapshot& values,
                     CMailMessage& mail) const;
    CStr outboxFolder() const;
    uint32_t deliveryThread() const;
    void logOncePerEvent(bool& logged, const char* what, const char* reason);
    bool folderReady(const CStr& folder, bool& said);
    void tellOperator(const CStr& text);
    void noteFrame(const CVideoFrame& frame);
    void noteEnd();
    void noteFile(CEventRecord::FileKind kind, const CStr& path);
    void tellEventStart(const CVideoFrame& frame);
    void tellEventEnd();

    // Written once at start-up of the program, never reset (any thread).
    static std::atomic<bool> s_programStarted;

    CCaptureDevice* m_device;     // not owned; outlives the alarm
    const CPanelValues* m_values; // not owned; one snapshot per frame
    const AlarmLinks m_links;     // set in the constructor, then only read
    // Filled by the frame thread, taken by the alarm thread at a clip's
    // start; its own lock guards it.
    CRecentFrames m_recent;
    // Set by the frame thread when it kept a frame, cleared by whichever
    // thread lets the ring go once it is no longer wanted.
    std::atomic<bool> m_recentHeld{false};
    // Everything below: the alarm thread only (and the destructor, after
    // the thread has ended).
    CRecorder m_clip;       // the alarm's own compressor and writer; isRecording any thread
    CZipArchiver m_archive; // the event's files, written at its end
    FramePicture m_picture; // reused, so a picture costs no allocation
    CStr m_zipName;         // empty between events
    CStr m_clipPath;        // empty while no clip is open
    // The event in the event record: its id, first frame, motion frames and
    // largest change so far.
    int64_t m_eventId = 0;
    SYSTEMTIME m_eventStart{};
    int64_t m_eventFrames = 0;
    int32_t m_largestChange_pct = 0;
    SYSTEMTIME m_eventEnd{};
    // The event's files and first saved picture, kept only for m_links.events.
    std::vector<std::string> m_eventFiles;
    std::string m_firstPicture;
    bool m_eventTold = false; // the listener heard of the event's start
    bool m_eventPictureFailLogged = false;
    bool m_firstFrame = true;
    bool m_holdsSound = false;     // this camera holds one count of the looping sound
    bool m_clipFailLogged = false; // per event
    bool m_programFailLogged = false;
    bool m_pictureFolderFailSaid = false; // per event
    bool m_clipFolderFailSaid = false;
    // Motion frames whose program start was left out while the previous
    // start still ran, in this event.
    uint64_t m_programStartsSkipped = 0;
    // Set at a start on the alarm thread, cleared by the program's reaping
    // thread when it has ended; shared, as the program may outlive the alarm.
    const std::shared_ptr<std::atomic<bool>> m_programRunning =
        std::make_shared<std::atomic<bool>>(false);
};
