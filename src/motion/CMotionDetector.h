#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CVideoFrame.h"
#include "motion/CZoneMask.h"

class CAdaptiveComparison;
class CZoneScan;

// How a camera tells motion: the frame-to-frame comparison, or the adaptive
// comparison against a learnt background (CAdaptiveComparison).
enum class DetectMode : int32_t { Simple = 0, Adaptive = 1 };

// Watches one camera's latest frame for motion on a detector thread and hands
// motion frames and event ends to an alarm thread, which calls the two
// virtual operations. Threshold and enable are called on the user-interface
// thread; enable(false) must never be called on the alarm thread.
class CMotionDetector : public IDetectorStatus {
  public:
    // Reads the current motion hold time in seconds; called at every use.
    using HoldTimeSource = std::function<int32_t()>;

    static constexpr int32_t kDefaultHoldTime_s = 10;

    explicit CMotionDetector(CCaptureDevice* device);
    // Stops detection. A subclass must call enable(false) in its own
    // destructor, while its overrides can still be called.
    virtual ~CMotionDetector();
    CMotionDetector(const CMotionDetector&) = delete;
    CMotionDetector& operator=(const CMotionDetector&) = delete;

    int32_t setThreshold(int32_t percent);
    int32_t threshold() const { return m_threshold.load(); }
    // Any thread; taken with the next sample. An unknown mode is simple.
    void setMode(int32_t mode);
    DetectMode mode() const { return m_mode.load(); }
    // The adaptive mode's least moving region, in thousandths of the picture.
    int32_t setMinArea(int32_t permille);
    int32_t minArea() const { return m_minArea_permille.load(); }
    // Where the adaptive comparison last saw motion during the event; false
    // (and the whole picture meant) in the simple mode or before any.
    bool movingRegion(PictureRegion& region) const;
    // The cells to watch; any thread, taken with the next comparison.
    void setZoneMask(const CZoneMask& mask);
    CZoneMask zoneMask() const;
    bool enable(bool on);
    bool isRunning() const { return m_running.load(); }
    bool inMotion() const { return m_inMotion.load(); }
    bool compareFrames(const CVideoFrame* reference, const CVideoFrame* current) const;

    // Set before enabling; without a source the hold time is the default.
    void setHoldTimeSource(HoldTimeSource source) { m_holdTime = std::move(source); }
    // The camera's name in the log; set before enabling. Without one the
    // device's name is taken when detection is switched on.
    void setCameraName(const char* name) { m_cameraName = name; }

    bool detectorRunning() const override { return isRunning(); }
    bool takeFrameRequest() override { return isRunning() && m_frameWanted.exchange(false); }
    bool frameRequested() override { return isRunning() && m_frameWanted.load(); }

    // Samples compared since construction: shows that an unchanged latest
    // frame is not compared again.
    uint64_t comparisons() const { return m_comparisons.load(); }
    uint64_t motionEndsPosted() const { return m_endsPosted.load(); }
    uint64_t motionFramesPosted() const { return m_framesPosted.load(); }
    // Motion frames left out because the alarm thread was too far behind.
    uint64_t motionFramesLeftOut() const { return m_framesLeftOut.load(); }
    // Sudden changes of the whole picture the adaptive comparison learnt at once.
    uint64_t relearnings() const { return m_relearnings.load(); }
    // What the adaptive comparison holds, in bytes; 0 in the simple mode.
    uint64_t adaptiveMemoryBytes() const { return m_adaptiveBytes.load(); }
    // The most motion frames waiting for the alarm thread at one time.
    int32_t mostFramesQueued() const { return m_mostQueued.load(); }

    // Motion frames that may wait for the alarm thread: about this many
    // seconds of the camera's frames.
    static constexpr int32_t kQueuedSeconds = 2;
    static constexpr int32_t kMinQueuedFrames = 4;

  protected:
    // The camera's name in the log and in alarm file names; fixed while
    // detection runs.
    const char* cameraName() const { return m_cameraName.c_str(); }
    // Alarm thread, in onMotionFrame: the share of the watched picture that
    // changed in that frame, in percent (the adaptive mode: the moving region's).
    int32_t frameChange_pct() const { return m_frameChange_pct; }

    // Alarm thread: every motion frame (deleted by the caller afterwards)
    // and every event end.
    virtual void onMotionFrame(CVideoFrame* frame);
    virtual void onMotionEnd();

  private:
    static void detectorEntry(void* self);
    static void alarmEntry(void* self);
    void detectorLoop();
    void alarmLoop();
    void drainAlarmQueue();
    void stopThread(ThreadHandle& handle, const std::atomic<uint32_t>& threadId);
    // Hands a frame to the alarm thread; false (frame deleted) when it has no id yet.
    bool postMotionFrame(CVideoFrame* frame, int32_t queueBound, uint32_t& leftOut);
    int32_t queueBound() const;
    // The camera's frame interval; 0 when it gives no rate, so a frame is
    // asked for when the pacing is up rather than one up to a pacing old.
    uint32_t frameInterval_ms() const;
    void frameHandled();
    void postMotionEnd();
    int32_t holdTime_s() const;
    void logEvent(const char* change, const SYSTEMTIME& time, const char* note) const;
    // The zones laid over a picture of this size; null when all is watched.
    const CZoneScan* zonesFor(int32_t width, int32_t height) const;
    std::shared_ptr<const CZoneMask> zones() const;
    // Detector thread: the sample compared by the camera's mode.
    bool compareSample(const CVideoFrame* reference, const CVideoFrame* current);
    int32_t changeOf(const CVideoFrame* reference, const CVideoFrame* current) const;
    void setMovingRegion(const PictureRegion& region);

    CCaptureDevice* m_device; // not owned; outlives this object
    std::atomic<bool> m_running{false};
    static constexpr int32_t kStepX = 2;
    static constexpr int32_t kStepY = 2;
    std::atomic<int32_t> m_threshold{12};
    std::atomic<DetectMode> m_mode{DetectMode::Simple};
    std::atomic<int32_t> m_minArea_permille{3};
    // Only the detector thread touches it; made when the adaptive mode is
    // first used, dropped when the mode goes back to simple.
    std::unique_ptr<CAdaptiveComparison> m_adaptive;
    mutable std::mutex m_regionLock;
    PictureRegion m_region; // guarded by m_regionLock; empty outside an adaptive event
    mutable std::mutex m_zoneLock;
    std::shared_ptr<const CZoneMask> m_zones; // guarded by m_zoneLock; null when all is watched
    // The comparing thread's zones at the last picture size, remade when the
    // mask or the size changes; only that thread touches them.
    mutable std::shared_ptr<const CZoneMask> m_scanMask;
    mutable std::unique_ptr<CZoneScan> m_scan;
    ThreadHandle m_detectorThread{0}; // running mark, cleared by the thread
    ThreadHandle m_alarmThread{0};    // running mark, cleared by the thread
    std::atomic<uint32_t> m_detectorThreadId{0};
    std::atomic<uint32_t> m_alarmThreadId{0}; // 0 until the alarm thread has started
    std::atomic<bool> m_inMotion{false};
    // Set by the detector thread when it wants a frame, used up by the frame thread.
    std::atomic<bool> m_frameWanted{false};
    int32_t m_change_pct = 0;      // the detector thread only: of the last sample compared
    int32_t m_frameChange_pct = 0; // the alarm thread only: of the frame it handles
    HoldTimeSource m_holdTime;     // set on the user-interface thread before enable(true)
    CStr m_cameraName;             // set on the user-interface thread before the threads start
    std::atomic<uint64_t> m_comparisons{0};
    std::atomic<uint64_t> m_framesPosted{0};
    std::atomic<uint64_t> m_endsPosted{0};
    std::atomic<uint64_t> m_framesLeftOut{0};
    std::atomic<uint64_t> m_relearnings{0};   // added to by the detector thread
    std::atomic<uint64_t> m_adaptiveBytes{0}; // set by the detector thread
    // Posted by the detector thread, lowered by the alarm thread once handled.
    std::atomic<int32_t> m_framesQueued{0};
    std::atomic<int32_t> m_mostQueued{0};
};
