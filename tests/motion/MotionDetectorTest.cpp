#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "motion/CMotionDetector.h"
#include "settings/CPanelValues.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kFrameBytes = kWidth * kHeight * 3;

// A test camera at a slow rate: every frame stays long enough for the
// detector's 200 ms pacing to sample it, even on a loaded machine.
struct SlowCamera {
    explicit SlowCamera(int32_t fps) {
        EXPECT_TRUE(device.open(camera, CCaptureService::kTestCameraName));
        BITMAPINFOHEADER wanted{};
        wanted.biWidth = kWidth;
        wanted.biHeight = kHeight;
        EXPECT_TRUE(device.setFormat(&wanted, fps));
    }
    ~SlowCamera() { device.stop(); }

    // Uniform frames, one per level: a level is also the frame's marker.
    void play(const std::vector<uint8_t>& levels) {
        std::vector<std::vector<uint8_t>> frames;
        for (uint8_t level : levels)
            frames.emplace_back(static_cast<size_t>(kFrameBytes), level);
        camera->setFrameSequence(std::move(frames));
        ASSERT_TRUE(device.start());
    }
    void still() {
        camera->setScene(TestSceneMode::Still);
        ASSERT_TRUE(device.start());
    }

    CTestCamera* camera = new CTestCamera; // owned by the device
    CCaptureDevice device;
};

uint32_t msOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Records what reaches the alarm thread: the marker of every motion frame and
// the local time of every end (both in ms of the day, comparable with the
// frames' capture times). Optionally holds the first frame until detection is off.
class RecordingDetector : public CMotionDetector {
  public:
    RecordingDetector(CCaptureDevice* device, int32_t hold_s) : CMotionDetector(device) {
        setHoldTimeSource([hold_s] { return hold_s; });
        device->setMotionAlarm(this);
    }
    ~RecordingDetector() override { enable(false); }

    std::vector<uint8_t> frames() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }
    // Capture time of the first motion frame, in ms of the day.
    uint32_t firstFrameTime_ms() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_firstFrameTime_ms;
    }
    std::vector<uint32_t> ends() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ends;
    }
    std::atomic<bool> holdFirstFrame{false};

  protected:
    void onMotionFrame(CVideoFrame* frame) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_frames.empty())
                m_firstFrameTime_ms = msOfDay(frame->time);
            m_frames.push_back(frame->pixels.data()[0]);
        }
        while (holdFirstFrame && isRunning())
            SleepMs(5);
    }
    void onMotionEnd() override {
        SYSTEMTIME now;
        GetLocalTime(now);
        std::lock_guard<std::mutex> hold(m_lock);
        m_ends.push_back(msOfDay(now));
    }

  private:
    std::mutex m_lock;
    std::vector<uint8_t> m_frames;    // guarded by m_lock
    uint32_t m_firstFrameTime_ms = 0; // guarded by m_lock
    std::vector<uint32_t> m_ends;     // guarded by m_lock
};

// Waits for a condition with a generous limit, so a loaded machine only slows a test.
template <typename Condition> bool waitFor(Condition done, unsigned limit_ms = 20000) {
    for (unsigned waited = 0; waited < limit_ms; waited += 10) {
        if (done())
            return true;
        SleepMs(10);
    }
    return done();
}

std::unique_ptr<CVideoFrame> makeFrame(int32_t w, int32_t h, uint16_t bits, uint8_t level,
                                       int32_t bytes = -1) {
    auto f = std::make_unique<CVideoFrame>();
    f->header.biWidth = w;
    f->header.biHeight = h;
    f->header.biBitCount = bits;
    const int32_t n = bytes >= 0 ? bytes : w * h * 3;
    const std::vector<uint8_t> fill(static_cast<size_t>(n), level);
    f->pixels.append(fill.data(), n);
    return f;
}

} // namespace

TEST(MotionDetector, ThresholdIsClamped) {
    CMotionDetector detector(nullptr);
    const struct {
        int32_t in, stored;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {55, 55}, {100, 100}, {150, 100}};
    for (auto& c : cases) {
        EXPECT_EQ(detector.setThreshold(c.in), c.stored);
        EXPECT_EQ(detector.threshold(), c.stored);
    }
}

TEST(MotionDetector, CompareFramesRefusesUnlikeFrames) {
    CMotionDetector detector(nullptr);
    const auto dark = makeFrame(32, 24, 24, 0);
    const struct {
        std::unique_ptr<CVideoFrame> frame;
        bool motion;
    } cases[] = {
        {makeFrame(32, 24, 24, 200), true},
        {makeFrame(32, 24, 24, 0), false},
        {makeFrame(34, 24, 24, 200), false}, // other width
        {makeFrame(32, 22, 24, 200), false}, // other height
        {makeFrame(32, 24, 32, 200), false}, // other bit count
        // Shorter than its header claims: never read past its end.
        {makeFrame(32, 24, 24, 200, 100), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detector.compareFrames(dark.get(), c.frame.get()), c.motion)
            << c.frame->header.biWidth << "x" << c.frame->header.biHeight;
    EXPECT_FALSE(detector.compareFrames(nullptr, dark.get()));
}

// One changed sample starts nothing, and two count only when no calm sample
// comes between them.
TEST(MotionDetector, ChangesThatStartNothing) {
    const std::vector<uint8_t> sequences[] = {
        {0, 0, 150, 150, 150, 150},
        {0, 0, 150, 150, 0, 0},
    };
    for (const auto& levels : sequences) {
        SlowCamera camera(1);
        RecordingDetector detector(&camera.device, 1);
        ASSERT_TRUE(detector.enable(true));
        camera.play(levels);
        ASSERT_TRUE(waitFor([&] { return camera.device.counters().processed >= 6; }));
        SleepMs(300);
        detector.enable(false);
        EXPECT_TRUE(detector.frames().empty()) << int(levels[4]);
        EXPECT_TRUE(detector.ends().empty()) << int(levels[4]);
        EXPECT_GE(detector.comparisons(), 4u);
    }
}

TEST(MotionDetector, TwoChangedSamplesStartAnEventThatEndsAfterTheHoldTime) {
    SlowCamera camera(1);
    RecordingDetector detector(&camera.device, 3);
    ASSERT_TRUE(detector.enable(true));
    // Motion only between the first five frames, then a calm picture.
    camera.play({0, 0, 80, 160, 240, 240});
    ASSERT_TRUE(waitFor([&] { return !detector.ends().empty(); }));
    detector.enable(false);

    const std::vector<uint8_t> frames = detector.frames();
    ASSERT_GE(frames.size(), 3u); // two changed, then calm ones within the hold time
    EXPECT_EQ(frames[0], 160);    // the second changed sample is the first motion frame
    EXPECT_EQ(frames[1], 240);
    for (size_t i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], 240); // calm samples within the hold time are passed on
    ASSERT_EQ(detector.ends().size(), 1u);
    // The first motion frame was captured before the event started, the end
    // handled after the hold time: at least that much apart, however late
    // the alarm thread ran.
    const uint32_t eventLength_ms = detector.ends()[0] - detector.firstFrameTime_ms();
    EXPECT_GE(eventLength_ms, 3000u);
    EXPECT_FALSE(detector.inMotion());
}

TEST(MotionDetector, StillSceneIsNotComparedTwice) {
    SlowCamera camera(5);
    RecordingDetector detector(&camera.device, 1);
    ASSERT_TRUE(detector.enable(true));
    camera.still();
    ASSERT_TRUE(waitFor([&] { return camera.device.counters().processed >= 10; }));
    detector.enable(false);
    const uint64_t processed = camera.device.counters().processed;
    EXPECT_GT(detector.comparisons(), 0u);
    EXPECT_LE(detector.comparisons(), processed + 1);
    EXPECT_TRUE(detector.frames().empty());
}

TEST(MotionDetector, DisablingDropsQueuedFramesButDeliversAQueuedEnd) {
    SlowCamera camera(2);
    RecordingDetector detector(&camera.device, 0);
    detector.holdFirstFrame = true;
    ASSERT_TRUE(detector.enable(true));
    camera.play({0, 0, 80, 160, 240, 240, 240});
    // First motion frame held by the alarm thread, a second one queued behind
    // it, then the end of the event.
    ASSERT_TRUE(waitFor([&] { return detector.motionEndsPosted() == 1; }));
    EXPECT_GE(detector.motionFramesPosted(), 2u);
    detector.enable(false);
    EXPECT_EQ(detector.frames(), std::vector<uint8_t>{160});
    EXPECT_EQ(detector.ends().size(), 1u);
}

TEST(MotionAlarm, FollowsTheLiveHoldTimeAndLeavesTheDeviceAlone) {
    SlowCamera camera(5);
    CPanelValues values;
    values.setInt(Schema::DURATION, 0);
    {
        CMotionAlarm alarm(&camera.device, &values);
        EXPECT_FALSE(camera.device.detectorEnabled());
        ASSERT_TRUE(alarm.enable(true));
        EXPECT_TRUE(camera.device.detectorEnabled());
        // Hold time 0: an event ends at its first calm sample.
        camera.play({0, 0, 80, 160, 240, 240, 240});
        ASSERT_TRUE(waitFor([&] { return alarm.motionEndsPosted() == 1; }));
        values.setInt(Schema::DURATION, 1000);
        camera.device.stop();
        camera.play({0, 0, 80, 160, 240, 240, 240});
        ASSERT_TRUE(waitFor([&] { return alarm.inMotion(); }));
        SleepMs(1500); // several calm samples: the long hold time keeps the event
        EXPECT_TRUE(alarm.inMotion());
        EXPECT_EQ(alarm.motionEndsPosted(), 1u);
    }
    EXPECT_FALSE(camera.device.detectorEnabled());
}
