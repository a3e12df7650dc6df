#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "TestLog.h"

#include "WaitUntil.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "capture/testcam/CTestScene.h"
#include "motion/CMotionAlarm.h"
#include "motion/CMotionDetector.h"
#include "motion/CZoneMask.h"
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
    RecordingDetector(CCaptureDevice* device, int32_t hold_s)
        : CMotionDetector(device), m_device(device) {
        setHoldTimeSource([hold_s] { return hold_s; });
        device->setMotionAlarm(this);
    }
    // The camera may still stream: it stops asking before this object goes.
    ~RecordingDetector() override {
        enable(false);
        m_device->setMotionAlarm(nullptr);
    }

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
    std::atomic<unsigned> handleDelay_ms{0}; // an alarm thread this slow per frame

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
        if (handleDelay_ms > 0)
            SleepMs(handleDelay_ms);
    }
    void onMotionEnd() override {
        SYSTEMTIME now;
        GetLocalTime(now);
        std::lock_guard<std::mutex> hold(m_lock);
        m_ends.push_back(msOfDay(now));
    }

  private:
    CCaptureDevice* m_device; // not owned
    std::mutex m_lock;
    std::vector<uint8_t> m_frames;    // guarded by m_lock
    uint32_t m_firstFrameTime_ms = 0; // guarded by m_lock
    std::vector<uint32_t> m_ends;     // guarded by m_lock
};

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

// The mask is taken with the next comparison, and its cells lie where the
// picture shows them, although the buffer holds the bottom row first.
TEST(MotionDetector, ComparesOnlyWatchedCells) {
    CMotionDetector detector(nullptr);
    const auto dark = makeFrame(64, 48, 24, 0);
    // Bright in the picture's top half only: the buffer's last 24 rows.
    auto topBright = makeFrame(64, 48, 24, 0);
    std::memset(topBright->pixels.data() + 64 * 24 * 3, 200, 64 * 24 * 3);
    CZoneMask top, bottom;
    for (int column = 0; column < CZoneMask::kColumns; ++column)
        for (int row = 0; row < CZoneMask::kRows / 2; ++row) {
            top.setIgnored(column, row, true);
            bottom.setIgnored(column, row + CZoneMask::kRows / 2, true);
        }
    const struct {
        CZoneMask mask;
        bool motion;
    } cases[] = {{CZoneMask(), true}, {top, false}, {bottom, true}, {CZoneMask(), true}};
    for (const auto& c : cases) {
        detector.setZoneMask(c.mask);
        EXPECT_EQ(c.mask, detector.zoneMask());
        EXPECT_EQ(c.motion, detector.compareFrames(dark.get(), topBright.get()))
            << c.mask.toText().c_str();
    }
}

TEST(MotionDetector, ChangesInIgnoredCellsStartNothing) {
    SlowCamera camera(1);
    RecordingDetector detector(&camera.device, 1);
    CZoneMask everything;
    everything.invert();
    detector.setZoneMask(everything);
    ASSERT_TRUE(detector.enable(true));
    camera.play({0, 0, 80, 160, 240, 240});
    // Set again while the detector compares: it takes the new copy at its next sample.
    detector.setZoneMask(everything);
    ASSERT_TRUE(WaitUntil([&] { return camera.device.counters().processed >= 6; }));
    SleepMs(300);
    detector.enable(false);
    EXPECT_TRUE(detector.frames().empty());
    EXPECT_GE(detector.comparisons(), 4u);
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
        ASSERT_TRUE(WaitUntil([&] { return camera.device.counters().processed >= 6; }));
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
    ASSERT_TRUE(WaitUntil([&] { return !detector.ends().empty(); }));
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
    ASSERT_TRUE(WaitUntil([&] { return camera.device.counters().processed >= 10; }));
    detector.enable(false);
    const uint64_t processed = camera.device.counters().processed;
    EXPECT_GT(detector.comparisons(), 0u);
    EXPECT_LE(detector.comparisons(), processed + 1);
    EXPECT_TRUE(detector.frames().empty());
}

// A camera faster than the detector's pacing: the frame thread copies a
// frame only when the detector asks, so every copy is compared (one may be
// on its way when detection stops), not every frame the camera gives.
TEST(MotionDetector, OnlyTheFramesItComparesAreCopiedForIt) {
    SlowCamera camera(30);
    RecordingDetector detector(&camera.device, 1);
    ASSERT_TRUE(detector.enable(true));
    camera.still();
    ASSERT_TRUE(WaitUntil(
        [&] { return camera.device.counters().processed >= 30 && detector.comparisons() >= 3; }));
    detector.enable(false);
    const uint64_t stored = camera.device.counters().latestStored;
    EXPECT_GE(stored, detector.comparisons());
    EXPECT_LE(stored, detector.comparisons() + 1)
        << camera.device.counters().processed << " frames processed";
}

// A picture that changes with every frame, at rates whose frame interval
// divides the detector's pacing: samples one pacing interval apart must
// not both land on the same phase of the flicker.
TEST(MotionDetector, FlickerAtTheFrameRateIsSeen) {
    for (int32_t fps : {5, 15}) {
        SlowCamera camera(fps);
        RecordingDetector detector(&camera.device, 1);
        ASSERT_TRUE(detector.enable(true));
        std::vector<uint8_t> levels;
        for (int i = 0; i < 4 * fps; ++i)
            levels.push_back(i % 2 ? 200 : 0);
        camera.play(levels);
        EXPECT_TRUE(WaitUntil([&] { return !detector.frames().empty(); })) << fps << " fps";
        detector.enable(false);
    }
}

TEST(MotionDetector, DisablingDropsQueuedFramesButDeliversAQueuedEnd) {
    SlowCamera camera(2);
    RecordingDetector detector(&camera.device, 0);
    detector.holdFirstFrame = true;
    ASSERT_TRUE(detector.enable(true));
    camera.play({0, 0, 80, 160, 240, 240, 240});
    // First motion frame held by the alarm thread, a second one queued behind
    // it, then the end of the event.
    ASSERT_TRUE(WaitUntil([&] { return detector.motionEndsPosted() == 1; }));
    EXPECT_GE(detector.motionFramesPosted(), 2u);
    detector.enable(false);
    EXPECT_EQ(detector.frames(), std::vector<uint8_t>{160});
    EXPECT_EQ(detector.ends().size(), 1u);
}

TEST(MotionAlarm, FollowsTheLiveHoldTimeAndLeavesTheDeviceAlone) {
    SlowCamera camera(5);
    CPanelValues values;
    values.set(Schema::DURATION, 0);
    {
        CMotionAlarm alarm(&camera.device, &values);
        EXPECT_FALSE(camera.device.detectorEnabled());
        ASSERT_TRUE(alarm.enable(true));
        EXPECT_TRUE(camera.device.detectorEnabled());
        // Hold time 0: an event ends at its first calm sample.
        camera.play({0, 0, 80, 160, 240, 240, 240});
        ASSERT_TRUE(WaitUntil([&] { return alarm.motionEndsPosted() == 1; }));
        values.set(Schema::DURATION, 1000);
        camera.device.stop();
        camera.play({0, 0, 80, 160, 240, 240, 240});
        ASSERT_TRUE(WaitUntil([&] { return alarm.inMotion(); }));
        SleepMs(1500); // several calm samples: the long hold time keeps the event
        EXPECT_TRUE(alarm.inMotion());
        EXPECT_EQ(alarm.motionEndsPosted(), 1u);
    }
    EXPECT_FALSE(camera.device.detectorEnabled());
}

// Every event leaves a start and an end line in the log, with the camera
// and the capture time; an event cut short by switching detection off too.
TEST(MotionDetector, EventStartAndEndAreLogged) {
    SlowCamera camera(2);
    RecordingDetector detector(&camera.device, 0);
    detector.setCameraName("Front door   NO.1");
    const size_t mark = LogSize();
    ASSERT_TRUE(detector.enable(true));
    camera.play({0, 0, 80, 160, 240, 240});
    ASSERT_TRUE(WaitUntil([&] { return !detector.ends().empty(); }));
    detector.enable(false);
    const std::string stamp = "at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    const std::regex started("\nMotion on camera Front door   NO\\.1 started " + stamp + "\n");
    const std::regex ended("\nMotion on camera Front door   NO\\.1 ended " + stamp +
                           " after [0-9]+\\.[0-9] s\n");
    std::string logged = LogSince(mark);
    EXPECT_TRUE(std::regex_search(logged, started)) << logged;
    EXPECT_TRUE(std::regex_search(logged, ended)) << logged;

    camera.device.stop();
    RecordingDetector cut(&camera.device, 1000);
    ASSERT_TRUE(cut.enable(true));
    camera.play({0, 0, 80, 160, 240, 240});
    ASSERT_TRUE(WaitUntil([&] { return cut.inMotion(); }));
    const size_t cutMark = LogSize();
    cut.enable(false);
    logged = LogSince(cutMark);
    const std::string name = camera.device.name();
    EXPECT_NE(logged.find("Motion on camera " + name + " ended at "), std::string::npos) << logged;
    EXPECT_NE(logged.find(" when detection was switched off\n"), std::string::npos) << logged;
    // The alarm thread still hears of the end, so the event's files are finished.
    EXPECT_EQ(cut.ends().size(), 1u);
    EXPECT_FALSE(cut.inMotion());
}

// The default scene of the test camera, at its default size and rate, sets
// off the default threshold within one crossing of its passer-by.
TEST(MotionDetector, DefaultTestSceneFiresWithinOneCrossingPeriod) {
    CCaptureService::setTestCameraCount(1);
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    CCaptureDevice device;
    ASSERT_TRUE(device.open(static_cast<int>(names.size()) - 1));
    CMotionDetector detector(&device);
    device.setMotionAlarm(&detector);
    ASSERT_EQ(detector.threshold(), 12);
    ASSERT_TRUE(detector.enable(true));
    ASSERT_TRUE(device.start());
    // A loaded machine only stretches the wait: the limit is one period
    // and a half, well short of two.
    EXPECT_TRUE(WaitUntil([&] { return detector.motionFramesPosted() > 0; },
                          CTestScene::kPasserByPeriod_ms * 3 / 2));
    detector.enable(false);
    device.stop();
    device.setMotionAlarm(nullptr);
}

namespace {

CVideoFrame* sceneFrame(const CTestScene& scene, int32_t width, int32_t height,
                        uint32_t frameNumber, uint32_t time_ms) {
    auto* frame = new CVideoFrame;
    frame->header = MakeRgb24Header(width, height);
    std::vector<uint8_t> pixels(static_cast<size_t>(scene.imageBytes()));
    scene.draw(pixels.data(), frameNumber);
    scene.drawPasserBy(pixels.data(), time_ms);
    frame->pixels.append(pixels.data(), static_cast<int32_t>(pixels.size()));
    return frame;
}

} // namespace

// The detector's sampling replayed on the default scene's frames, for sizes
// and rates the test camera offers: the passer-by starts an event (two
// changed samples in a row) while crossing, the moving square alone never.
TEST(MotionDetector, PasserByStartsAnEventAtEverySizeAndRate) {
    const struct {
        int32_t width, height, fps;
    } cases[] = {{320, 240, 15},  {160, 120, 30}, {640, 480, 5},
                 {1280, 720, 30}, {176, 144, 1},  {1920, 1080, 15}};
    CMotionDetector detector(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.fps));
        CTestScene scene;
        ASSERT_TRUE(scene.resize(c.width, c.height));
        const uint32_t interval_ms = 1000 / c.fps;
        const uint32_t end_ms = CTestScene::kPasserByPeriod_ms + CTestScene::kPasserByStart_ms +
                                CTestScene::kPasserByCrossing_ms;
        std::unique_ptr<CVideoFrame> reference(sceneFrame(scene, c.width, c.height, 0, 0));
        uint32_t lastSample_ms = 0;
        int hits = 0;
        std::vector<uint32_t> eventsAt_ms;
        for (uint32_t n = 1; n * interval_ms < end_ms; ++n) {
            const uint32_t time_ms = n * interval_ms;
            // Idle, a sample every 200 ms; with a hit pending, the next frame.
            if (hits == 0 && time_ms - lastSample_ms < 200)
                continue;
            lastSample_ms = time_ms;
            std::unique_ptr<CVideoFrame> frame(sceneFrame(scene, c.width, c.height, n, time_ms));
            hits = detector.compareFrames(reference.get(), frame.get()) ? hits + 1 : 0;
            if (hits == 2) {
                eventsAt_ms.push_back(time_ms);
                hits = 0;
            }
            reference = std::move(frame);
        }
        ASSERT_FALSE(eventsAt_ms.empty());
        for (uint32_t at_ms : eventsAt_ms)
            EXPECT_TRUE(CTestScene::passerByVisible(at_ms) ||
                        CTestScene::passerByVisible(at_ms - interval_ms))
                << at_ms;
        // Both crossings, the rightward and the leftward one.
        EXPECT_LT(eventsAt_ms.front(), CTestScene::kPasserByPeriod_ms);
        EXPECT_GT(eventsAt_ms.back(), CTestScene::kPasserByPeriod_ms);
    }
}

// An alarm thread slower than the camera: at most about two seconds of
// frames wait for it, the rest are left out and counted, and the event's
// end line in the log says how many.
TEST(MotionDetector, SlowAlarmThreadKeepsABoundedQueue) {
    constexpr int32_t kFps = 10;
    SlowCamera camera(kFps);
    RecordingDetector detector(&camera.device, 60);
    // The camera stops before the detector goes, as in a camera window, even
    // when an assertion ends the test early.
    struct StopFirst {
        CCaptureDevice& device;
        ~StopFirst() { device.stop(); }
    } stopFirst{camera.device};
    detector.handleDelay_ms = 500;
    const size_t mark = LogSize();
    ASSERT_TRUE(detector.enable(true));
    std::vector<uint8_t> levels;
    // Four levels in turn: samples one, two or three frames apart all differ,
    // whatever the detector's pacing meets.
    for (int i = 0; i < 6 * kFps; ++i)
        levels.push_back(static_cast<uint8_t>(i % 4 * 80));
    camera.play(levels);
    ASSERT_TRUE(WaitUntil([&] { return detector.motionFramesLeftOut() > 0; }))
        << detector.motionFramesPosted() << " posted, " << detector.mostFramesQueued()
        << " queued at most, " << detector.comparisons() << " compared";
    detector.enable(false);
    EXPECT_LE(detector.mostFramesQueued(), CMotionDetector::kQueuedSeconds * kFps);
    EXPECT_GE(detector.mostFramesQueued(), CMotionDetector::kQueuedSeconds * kFps - 1);
    const std::string log = LogSince(mark);
    EXPECT_NE(log.find("motion frames left out (the alarm actions fell behind)"), std::string::npos)
        << log;
}

// The adaptive mode takes a light switched on as the new background, says so
// in the log and starts no event; switched to the simple mode while it runs,
// the detector sees the same change as motion.
TEST(MotionDetector, AdaptiveModeLearnsALightSwitchedOnInsteadOfAnAlarm) {
    SlowCamera camera(5);
    RecordingDetector detector(&camera.device, 1);
    detector.setCameraName("Hall   NO.1");
    detector.setMode(static_cast<int32_t>(DetectMode::Adaptive));
    const size_t mark = LogSize();
    ASSERT_TRUE(detector.enable(true));
    // Brighter at every step: the simple mode needs two changed samples in a row.
    std::vector<uint8_t> levels(10, 60);
    for (uint8_t level : {100, 150, 200})
        levels.push_back(level);
    camera.play(levels);
    ASSERT_TRUE(WaitUntil([&] { return detector.relearnings() >= 1; }));
    SleepMs(1000);
    EXPECT_TRUE(detector.frames().empty());
    EXPECT_NE(LogSince(mark).find("Motion on camera Hall   NO.1: the light changed at once; the "
                                  "new picture is learnt as background, no alarm\n"),
              std::string::npos)
        << LogSince(mark);
    EXPECT_GT(detector.adaptiveMemoryBytes(), 0u);

    const uint64_t relearnt = detector.relearnings();
    camera.device.stop();
    detector.setMode(static_cast<int32_t>(DetectMode::Simple));
    camera.play(levels);
    EXPECT_TRUE(WaitUntil([&] { return !detector.frames().empty(); }));
    EXPECT_EQ(detector.relearnings(), relearnt);
    EXPECT_EQ(detector.adaptiveMemoryBytes(), 0u);
}

// A dark block walks across a learnt background: the moving region the
// window frames is where the block is, counted from the picture's top
// although the frame's rows run from the bottom.
TEST(MotionDetector, AdaptiveModeTellsWhereItMoves) {
    SlowCamera camera(5);
    RecordingDetector detector(&camera.device, 1);
    detector.setMode(static_cast<int32_t>(DetectMode::Adaptive));
    detector.setMinArea(0);
    constexpr int32_t kTop = 60, kBottom = 100, kSide = 40;
    std::vector<std::vector<uint8_t>> frames(10, std::vector<uint8_t>(kFrameBytes, 120));
    for (int32_t step = 0; step < 10; ++step) {
        std::vector<uint8_t> frame(kFrameBytes, 120);
        const int32_t left = 10 + 8 * step;
        for (int32_t y = kTop; y < kBottom; ++y) // top-down y, bottom-up rows
            memset(&frame[((kHeight - 1 - y) * kWidth + left) * 3], 20, kSide * 3);
        frames.push_back(frame);
    }
    frames.push_back(frames.front()); // gone: the event ends
    camera.camera->setFrameSequence(std::move(frames));
    ASSERT_TRUE(detector.enable(true));
    ASSERT_TRUE(camera.device.start());
    PictureRegion region;
    ASSERT_TRUE(WaitUntil([&] { return detector.inMotion() && detector.movingRegion(region); }));
    EXPECT_NEAR(region.top, float(kTop) / kHeight, 0.05);
    EXPECT_NEAR(region.bottom, float(kBottom) / kHeight, 0.05);
    EXPECT_GE(region.left, 10.0f / kWidth - 0.05f);
    EXPECT_LE(region.right, (10.0f + 8 * 9 + kSide) / kWidth + 0.05f);
    EXPECT_LE(region.right - region.left, (8.0f * 9 + kSide) / kWidth + 0.05f);
    ASSERT_TRUE(WaitUntil([&] { return !detector.ends().empty(); }));
    EXPECT_FALSE(detector.movingRegion(region));
}
