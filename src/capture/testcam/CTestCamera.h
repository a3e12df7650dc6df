#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CLabelledScene.h"
#include "CTestScene.h"
#include "base/CStr.h"
#include "base/Thread.h"
#include "capture/ICaptureBackend.h"

// What the test camera shows; tests choose it.
enum class TestSceneMode {
    Moving,       // the square moves every frame; a person walks across every 15 s
    Still,        // nothing changes from frame to frame
    MotionBursts, // the square moves for some frames, then rests for some
    Sequence,     // frames given by the test, in order; the last one stays
};

// The built-in camera that needs no hardware: lists several sizes from
// 160x120 to 1920x1080, the small ones at 1 to 30 frames per second and
// the large ones slower, accepts any size up to 1920x1080 (unlisted ones at
// 1 to 30), streams on its own thread at the chosen rate.
class CTestCamera : public ICaptureBackend, private ISampleWriter {
  public:
    CTestCamera();
    ~CTestCamera() override;

    bool startStreaming(ISampleSink* sink) override;
    bool stopStreaming() override;
    bool getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) override;
    bool setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) override;
    int capabilityCount() override;
    bool capability(int index, CaptureCapability& out) override;
    bool getPropertyRange(int index, PropertyRange& out) override;
    bool getProperty(int index, int32_t& value, int32_t& flags) override;
    bool setProperty(int index, int32_t value, int32_t flags) override;

    void setScene(TestSceneMode mode);
    // A labelled scene by name in place of the drawn picture (not of a
    // test's frame sequence); empty for the standard picture. False, and
    // nothing changed, for an unknown name or when memory cannot be had.
    bool setLabelledScene(const char* name);
    // Empty while the standard picture is shown.
    CStr labelledSceneName();
    // Motion bursts: moving_frames frames with motion, then still_frames without.
    void setBursts(uint32_t moving_frames, uint32_t still_frames);
    // Frames in the frame layout of the current format, shown in order.
    void setFrameSequence(std::vector<std::vector<uint8_t>> frames);
    // Like a camera whose driver gives no frame interval: the format reads
    // with interval 0 while frames still come at the set rate.
    void reportNoFrameInterval(bool none);
    // Frames drawn since streaming started, whole and at half size.
    uint32_t framesDrawn();
    uint32_t halvesDrawn();
    // Like a camera whose stream drops out and comes back: while lost, the
    // streaming thread tells the sink once and delivers nothing; the return
    // is told before the first frame after it.
    void setStreamLost(bool lost);

    // Makes the camera answer like a poorer one: a property without range
    // (the camera lacks it), one whose value cannot be read, other
    // capability flags (0 keeps the property's own), no listed sizes.
    void setPropertyOffer(int index, bool hasRange, bool valueReadable, int32_t flags);
    void setListsSizes(bool lists);

    static constexpr int32_t kMaxWidth = 1920;
    static constexpr int32_t kMaxHeight = 1080;

  private:
    static void streamEntry(void* self);
    void streamLoop();
    int32_t writeSample(uint8_t* dest, int32_t capacity) override;
    int32_t writeHalf(uint8_t* dest, int32_t capacity) override;
    // The picture at a step of 1 (whole) or 2 (half size); the bytes written.
    int32_t drawPicture(uint8_t* dest, int32_t capacity, int step);
    uint32_t scenePosition() const;
    uint32_t sceneTime_ms() const;
    bool applyFormat(int32_t width, int32_t height, int64_t interval_100ns);
    void resizeHalfLabelled(int32_t width, int32_t height);

    std::mutex m_lock;
    std::condition_variable m_wake;                 // signals m_stopRequested
    bool m_stopRequested = false;                   // guarded by m_lock
    ISampleSink* m_sink = nullptr;                  // guarded by m_lock
    CTestScene m_scene;                             // guarded by m_lock
    BITMAPINFOHEADER m_header;                      // guarded by m_lock
    int64_t m_interval_100ns;                       // guarded by m_lock
    int32_t m_values[PROPERTY_COUNT];               // guarded by m_lock
    bool m_automatic[PROPERTY_COUNT];               // guarded by m_lock
    TestSceneMode m_mode = TestSceneMode::Moving;   // guarded by m_lock
    uint32_t m_burstMoving = 15;                    // guarded by m_lock
    uint32_t m_burstStill = 15;                     // guarded by m_lock
    std::vector<std::vector<uint8_t>> m_sequence;   // guarded by m_lock
    std::unique_ptr<CLabelledScene> m_labelled;     // guarded by m_lock; null: the standard picture
    std::unique_ptr<CLabelledScene> m_halfLabelled; // guarded by m_lock; the same at half size
    // A labelled scene runs on the clock, so that its time is that of the
    // frame's capture even when frames come late.
    std::chrono::steady_clock::time_point m_streamStart; // guarded by m_lock
    uint32_t m_frameNumber = 0;                          // guarded by m_lock; frames offered
    uint32_t m_framesDrawn = 0;                          // guarded by m_lock; the sequence's index
    uint32_t m_halvesDrawn = 0;                          // guarded by m_lock
    bool m_noIntervalReported = false;                   // guarded by m_lock
    bool m_hasRange[PROPERTY_COUNT];                     // guarded by m_lock
    bool m_valueReadable[PROPERTY_COUNT];                // guarded by m_lock
    int32_t m_offeredFlags[PROPERTY_COUNT];              // guarded by m_lock; 0 = the scene's own
    bool m_listsSizes = true;                            // guarded by m_lock
    bool m_lostRequested = false;                        // guarded by m_lock
    bool m_lostTold = false;  // set before the streaming thread starts, then by it only
    ThreadHandle m_thread{0}; // running mark of the streaming thread
};
