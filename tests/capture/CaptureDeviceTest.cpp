/*
 * Drives a CCaptureDevice with a test camera behind it through starts and stops, formats,
 * properties, snapshots, detectors and recordings. The results are checked from outside: by the
 * frames shown, the counters, the names of the running threads, the log, and what ffprobe and
 * ffmpeg read from the files. Samples arrive on the camera's thread and are handled on the frame
 * thread, so the tests wait for a condition instead of a fixed time. The device's counters run on
 * across starts, which is why many tests compare them with a value read before.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestSupport.h"
#include "RecentFramesProbe.h"
#include "RecordTestSupport.h"
#include "base/ErrorBox.h"
#include "base/FileUtil.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/CFrameThread.h"
#include "capture/testcam/CTestCamera.h"

namespace {

// Goes through mktime, so the fields are taken as local time and two results can be compared
// across midnight or the end of a month. The milliseconds are added afterwards, as tm has no field
// for them.
int64_t LocalMs(const SYSTEMTIME& t) {
    tm local{};
    local.tm_year = t.wYear - 1900;
    local.tm_mon = t.wMonth - 1;
    local.tm_mday = t.wDay;
    local.tm_hour = t.wHour;
    local.tm_min = t.wMinute;
    local.tm_sec = t.wSecond;
    // -1 lets mktime find out whether daylight saving time holds on that day; a fixed 0 could put
    // summer times an hour off.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local)) * 1000 + t.wMilliseconds;
}

// A time text "MM/DD hh:mm:ss:mmm" of that year as LocalMs; 0 when it is no time text.
int64_t TextMs(const std::string& text, uint16_t year) {
    int month, day, hour, minute, second, ms;
    // All six numbers must be there: a text that ends after the seconds gives 5 and so the result
    // 0.
    if (sscanf(text.c_str(), "%2d/%2d %2d:%2d:%2d:%3d", &month, &day, &hour, &minute, &second,
               &ms) != 6)
        return 0;
    // The third field is the weekday, which LocalMs does not read, so 0 will do.
    return LocalMs(SYSTEMTIME{year, uint16_t(month), 0, uint16_t(day), uint16_t(hour),
                              uint16_t(minute), uint16_t(second), uint16_t(ms)});
}

// Every test gets a freshly opened device that is not running yet, so it can choose format, scene
// and detector before it calls start.
class CaptureDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before any open, as the count decides which indexes exist: with 2, index 1 opens
        // and index 2 is refused.
        CCaptureService::setTestCameraCount(2);
        device.reset(new CCaptureDevice);
        camera = new CTestCamera;
        ASSERT_TRUE(device->open(camera, CCaptureService::kTestCameraName));
        device->attachCanvas(&display);
    }
    void TearDown() override {
        // A test that failed while the display was holding leaves the frame thread waiting in it.
        // It has to be let go first, or the device's destruction would wait for that thread.
        display.releaseHold();
        device.reset();
    }

    // Works only while the device is stopped, as a running one refuses a new format.
    void setSize(int32_t width, int32_t height, int32_t fps = 30) {
        BITMAPINFOHEADER header = MakeRgb24Header(width, height);
        ASSERT_TRUE(device->setFormat(&header, fps));
    }
    // The number counts from the display's last reset, not from the last start. A test that
    // restarts the device resets the display first, or the old frames would satisfy the wait.
    bool waitForShown(uint64_t frames) {
        return WaitUntil([&] { return display.framesShown() >= frames; });
    }
    // stop returns, true, and the frame and streaming threads are gone.
    bool stopEndsTheThreads() {
        bool stopped = false;
        // The order matters: stopped is read only once ReturnsWithin says that stop came back, and
        // the threads are looked for only after that. A stop that hangs fails the check.
        return ReturnsWithin([&] { stopped = device->stop(); }) && stopped && ThreadsEnd("frame") &&
               ThreadsEnd("testcam-stream");
    }
    // The raw frame of the next sample, through the one-shot request.
    bool snapshot(CVideoFrame& frame) {
        // waitForFrame makes the request and waits for its answer, at most 15 seconds; takeLatest
        // then fetches the frame from the slot.
        return device->waitForFrame(15000) && device->takeLatest(frame);
    }

    CRecordingDisplay display;
    std::unique_ptr<CCaptureDevice> device;
    CTestCamera* camera = nullptr; // owned by the device
};

// There are two ways to open: by index, where the device finds the test camera itself and
// testCamera returns it, and with a backend handed in, as SetUp does. The refused calls must leave
// the open device as it was, which the name at the end shows.
TEST_F(CaptureDeviceTest, OpensUnderItsFriendlyNameWithTheTestCameraBehind) {
    CCaptureDevice byIndex;
    ASSERT_TRUE(byIndex.open(TestCameraIndex(1)));
    EXPECT_STREQ(byIndex.name(), "Test camera");
    EXPECT_NE(byIndex.testCamera(), nullptr);
    EXPECT_EQ(device->testCamera(), nullptr); // given, not found by index
    CCaptureDevice other;
    EXPECT_FALSE(other.open(TestCameraIndex(2))); // only two test cameras
    EXPECT_FALSE(other.open(-1));
    EXPECT_FALSE(other.open(nullptr, "none"));
    EXPECT_FALSE(device->open(TestCameraIndex(1))); // already open
    // A backend given to a device that is open is deleted all the same.
    EXPECT_FALSE(device->open(new CTestCamera, "second"));
    EXPECT_STREQ(device->name(), "Test camera");
}

// An open device that is not running counts as stopped, so stop succeeds however often it is
// called. An unopened or released device answers false instead.
TEST_F(CaptureDeviceTest, StopOnAStoppedDeviceIsTrue) {
    EXPECT_TRUE(device->stop());
    EXPECT_TRUE(device->stop());
    EXPECT_FALSE(device->isRunning());
}

TEST_F(CaptureDeviceTest, StartAndStopAlternate) {
    for (int round = 0; round < 3; ++round) {
        // Without this the frames of the round before would satisfy waitForShown(2) at once.
        display.reset();
        ASSERT_TRUE(device->start());
        EXPECT_TRUE(device->isRunning());
        EXPECT_TRUE(waitForShown(2));
        // One thread of each name: a second one would be left over from an earlier round.
        ASSERT_TRUE(ThreadCountReaches("frame", 1));
        ASSERT_TRUE(ThreadCountReaches("testcam-stream", 1));
        ASSERT_TRUE(stopEndsTheThreads()) << round;
        EXPECT_FALSE(device->isRunning());
    }
}

// No frame is awaited, so stop can meet threads that have only just begun. The 20 rounds give that
// overlap many chances to go wrong.
TEST_F(CaptureDeviceTest, StopRightAfterStartEndsTheFrameThread) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(stopEndsTheThreads()) << round;
    }
}

TEST_F(CaptureDeviceTest, ReleasedOrUnopenedDeviceRefusesEverything) {
    ASSERT_TRUE(device->start());
    device->release(); // also ends a running stream
    EXPECT_FALSE(device->isRunning());
    CCaptureDevice unopened;
    // A released device must answer just like one that was never opened, so both go through the
    // same calls. That includes stop, which is false here though it is true for a device that is
    // open but stopped.
    for (CCaptureDevice* d : {device.get(), &unopened}) {
        BITMAPINFOHEADER header;
        int32_t fps, value, flags;
        EXPECT_FALSE(d->start());
        EXPECT_FALSE(d->stop());
        EXPECT_FALSE(d->getFormat(header, fps));
        EXPECT_FALSE(d->getProperty(0, value, flags));
    }
    // release is not the end of the object: it can be opened again, here by index.
    EXPECT_TRUE(device->open(TestCameraIndex(1)));
}

TEST_F(CaptureDeviceTest, DestroyingARunningDeviceEndsItsThreads) {
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitForShown(1));
    ASSERT_TRUE(ThreadCountReaches("frame", 1));
    // The destructor has to end both threads itself, as nobody called stop. Running it inside
    // ReturnsWithin turns a hang into a failure.
    ASSERT_TRUE(ReturnsWithin([&] { device.reset(); }));
    EXPECT_TRUE(ThreadsEnd("frame"));
    EXPECT_TRUE(ThreadsEnd("testcam-stream"));
}

// The held display keeps the frame thread inside its first frame while the camera goes on sending.
// The samples that find the thread busy must be dropped and counted, not queued, and handling must
// go on once the hold is released.
TEST_F(CaptureDeviceTest, SamplesAreDroppedWhileTheFrameThreadIsBusy) {
    display.hold();
    ASSERT_TRUE(device->start());
    // Only from here on is the frame thread known to be stuck, so the drops counted below come
    // from that.
    ASSERT_TRUE(WaitUntil([&] { return display.isHolding(); }));
    const uint64_t droppedBefore = device->counters().dropped.load();
    ASSERT_TRUE(WaitUntil([&] { return device->counters().dropped.load() >= droppedBefore + 3; }));
    // A frame counts as processed only after it was shown, so the one being held is not counted
    // yet.
    EXPECT_EQ(device->counters().processed.load(), 0u);
    display.releaseHold();
    EXPECT_TRUE(WaitUntil([&] { return device->counters().processed.load() >= 3; }));
    EXPECT_GE(device->counters().delivered.load(), device->counters().processed.load());
}

class FixedDetector : public IDetectorStatus {
  public:
    bool detectorRunning() const override { return running.load(); }
    // Atomic because the test switches it while the device's threads may be asking.
    std::atomic<bool> running{false};
};

TEST_F(CaptureDeviceTest, LatestFrameIsOnlyStoredWhenAsked) {
    FixedDetector detector;
    device->setMotionAlarm(&detector);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitForShown(3));
    CVideoFrame frame;
    ASSERT_TRUE(device->takeLatest(frame));
    // takeLatest succeeds although nothing was stored: the frame it gives is then empty. A caller
    // has to look at the length, as the wait below does.
    EXPECT_EQ(frame.pixels.length(), 0);

    detector.running = true;
    EXPECT_TRUE(device->detectorEnabled());
    ASSERT_TRUE(WaitUntil([&] { return device->takeLatest(frame) && frame.pixels.length() > 0; }));
    // 320 x 240 pixels of 3 bytes are 230400 bytes; a row of 960 bytes needs no padding.
    EXPECT_EQ(frame.pixels.length(), 320 * 240 * 3);
    EXPECT_EQ(frame.header.biWidth, 320);
    // The detector is a local and dies before TearDown destroys the device, so the device must let
    // go of it here.
    device->setMotionAlarm(nullptr);
    EXPECT_FALSE(device->detectorEnabled());
}

// Without a window, a detector that keeps recent frames gets every frame:
// at half size, which the test camera draws at that size, or whole when it
// asks for every frame itself. One that keeps none and asks for none costs
// no picture.
TEST_F(CaptureDeviceTest, RecentFramesAreOfferedEveryFrameAtHalfSizeOrWhole) {
    // Each row holds what the detector says of itself and whether halves are expected. Asking for
    // every frame outweighs keeping recent ones: with both set, whole frames come.
    const struct {
        bool keeps, requests, half;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keeps " << c.keeps << ", requests " << c.requests);
        RecentFramesProbe detector;
        detector.keeps = c.keeps;
        detector.requests = c.requests;
        // An attached window would need whole pictures of its own and spoil the counts of what was
        // drawn for the detector.
        device->attachCanvas(nullptr);
        device->setMotionAlarm(&detector);
        const uint64_t before = device->counters().processed.load(); // counts across starts
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(WaitUntil([&] { return device->counters().processed.load() >= before + 10; }));
        // The stream is stopped before the counts are read, so they belong together and no longer
        // move.
        ASSERT_TRUE(device->stop());
        device->setMotionAlarm(nullptr);
        const uint64_t processed = device->counters().processed.load() - before;
        // Either every processed frame is offered or none. With 12 processed, a detector that
        // keeps frames must have been offered exactly 12.
        const uint64_t wanted = c.keeps || c.requests ? processed : 0u;
        EXPECT_EQ(detector.offered.load(), wanted);
        EXPECT_EQ(detector.halves.load(), c.half ? wanted : 0u);
        EXPECT_EQ(detector.whole.load(), c.half ? 0u : wanted);
        // A drawn sample may be replaced before the frame thread takes it.
        const uint32_t halvesDrawn = camera->halvesDrawn(), wholeDrawn = camera->framesDrawn();
        const uint32_t drawn = c.half ? halvesDrawn : wholeDrawn;
        // This counts on the camera's numbers starting from 0 at each start: the third case
        // expects no halves although the second had them drawn.
        EXPECT_EQ(c.half ? wholeDrawn : halvesDrawn, 0u);
        EXPECT_GE(drawn, wanted);
        // Up to 5 pictures may have been drawn and then replaced or left over at the stop. With
        // nobody interested not a single one is allowed.
        EXPECT_LE(drawn, wanted == 0 ? 0u : wanted + 5);
        EXPECT_TRUE(detector.rising);
    }
}

// The detector takes frames by their buffers, which leaves the slot empty;
// a snapshot still gets the whole frame it asked for while the detector
// takes every frame it can, and the detector's buffers come back to it.
TEST_F(CaptureDeviceTest, SnapshotsAndTheDetectorBothGetWholeFrames) {
    FixedDetector detector;
    detector.running = true;
    device->setMotionAlarm(&detector);
    ASSERT_TRUE(device->start());
    const int32_t imageBytes = 320 * 240 * 3;
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0}, partial{0}, reused{0};
    // Plays the detector: it hands in its own buffer and gets the one in the slot for it, taking
    // turns between two frames. Getting back a buffer it handed in earlier shows that buffers
    // travel round instead of being copied.
    std::thread takerThread([&] {
        CVideoFrame frames[2];
        std::set<const uint8_t*> handedIn;
        for (int i = 0; !stop.load(); i ^= 1) {
            const uint8_t* own = frames[i].pixels.data();
            // False means the slot is empty, because the last frame was already taken or none has
            // come yet.
            if (!device->exchangeLatest(frames[i])) {
                std::this_thread::yield();
                continue;
            }
            ++taken;
            if (frames[i].pixels.length() != imageBytes)
                ++partial;
            // A buffer given in earlier came back round through the camera.
            const uint8_t* got = frames[i].pixels.data();
            if (got != own && handedIn.count(got))
                ++reused;
            // Only the address is kept, for comparing; the memory behind it is not touched through
            // this set.
            if (own)
                handedIn.insert(own);
        }
    });
    int snapshots = 0;
    for (; snapshots < 20; ++snapshots) {
        CVideoFrame frame;
        // Leaves the loop instead of using an ASSERT, which would return from the test with
        // takerThread still joinable, and destroying such a std::thread ends the whole program.
        if (!snapshot(frame) || frame.pixels.length() != imageBytes)
            break;
    }
    stop = true;
    takerThread.join();
    EXPECT_EQ(snapshots, 20) << "a snapshot got no frame or a part of one";
    EXPECT_GT(taken.load(), 20);
    EXPECT_EQ(partial.load(), 0);
    EXPECT_GT(reused.load(), 0) << "frames reach the detector as copies";

    detector.running = false;
    // Asked repeatedly, since a frame already on its way may fill the slot once more after the
    // detector was switched off. After that nothing refills it, and the exchange must fail.
    ASSERT_TRUE(WaitUntil([&] {
        CVideoFrame frame;
        return !device->exchangeLatest(frame);
    })) << "a frame taken by the detector leaves the slot empty";
    device->setMotionAlarm(nullptr);
}

// Every call through the device's alarm pointer lingers a while; the
// detectors are swapped as fast as the swap returns, each one deleted at
// once. A call still inside a detector after its swap returned is counted
// (by the swap's serial, never by touching the deleted object).
TEST_F(CaptureDeviceTest, ASwappedOutDetectorIsNeverCalledAfterTheSwapReturns) {
    // Belongs to the test and outlives every detector, so a late call can still write its result
    // here.
    struct Tally {
        std::atomic<int> calls{0};
        std::atomic<int> outlived{0};
        std::atomic<uint64_t> swapped{0}; // detectors swapped out so far
    };
    class LingeringDetector final : public IDetectorStatus {
      public:
        LingeringDetector(Tally& tally, uint64_t serial) : m_tally(tally), m_serial(serial) {}
        bool detectorRunning() const override { return linger(m_tally, m_serial); }
        bool takeFrameRequest() override { return linger(m_tally, m_serial); }
        bool frameRequested() override { return linger(m_tally, m_serial); }

      private:
        // Static, with tally and serial passed in, so nothing is read from the object after the
        // wait, when it may already be deleted.
        static bool linger(Tally& tally, uint64_t serial) {
            // A busy millisecond per call makes it likely that a swap falls into the middle of
            // one.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < until) {
            }
            // Detector 0 is replaced by number 1, and swapped then becomes 1. A call still inside
            // detector 0 now finds 1 > 0 and is counted as outliving its swap; one that ended
            // before the swap returned found 0.
            if (tally.swapped.load() > serial)
                ++tally.outlived;
            ++tally.calls;
            return true;
        }
        Tally& m_tally;
        const uint64_t m_serial;
    };

    Tally tally;
    auto* current = new LingeringDetector(tally, 0);
    device->setMotionAlarm(current);
    ASSERT_TRUE(device->start());
    // Bounds the loop in case no calls arrive; the count of 40 below then fails instead of the
    // test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (uint64_t serial = 1;
         tally.calls.load() < 40 && std::chrono::steady_clock::now() < deadline; ++serial) {
        auto* next = new LingeringDetector(tally, serial);
        device->setMotionAlarm(next);
        // Has to stand after setMotionAlarm returned: until then a call inside the old detector is
        // allowed. It stands before the delete so that a late call is still noticed.
        tally.swapped.store(serial);
        delete current;
        current = next;
    }
    device->setMotionAlarm(nullptr);
    delete current;
    EXPECT_GE(tally.calls.load(), 40) << "the frames did not reach the detectors";
    EXPECT_EQ(tally.outlived.load(), 0);
}

TEST_F(CaptureDeviceTest, OneShotRequestIsAnsweredByTheNextFrame) {
    // In a still scene the pictures do not change by themselves, so the difference found below
    // comes from the time drawn into the shown one.
    camera->setScene(TestSceneMode::Still);
    ASSERT_TRUE(device->start());
    CVideoFrame frame;
    ASSERT_TRUE(snapshot(frame));
    // The answer clears the request; otherwise the frames after it would go on being stored.
    EXPECT_FALSE(device->requestFrame.load());
    EXPECT_EQ(frame.pixels.length(), static_cast<int32_t>(frame.header.biSizeImage));
    EXPECT_GE(frame.time.wYear, 2020);
    // The slot holds the raw frame: the shown one (drawn after the copy was
    // taken) differs by the time.
    std::vector<uint8_t> shown;
    BITMAPINFOHEADER header;
    ASSERT_TRUE(waitForShown(1));
    ASSERT_TRUE(display.lastFrame(shown, header));
    ASSERT_EQ(shown.size(), static_cast<size_t>(frame.pixels.length()));
    EXPECT_NE(memcmp(shown.data(), frame.pixels.data(), shown.size()), 0);
}

// No frame can come, as the device was not started. The wait must end after its 50 ms and take the
// request back, so that no later frame is stored for a caller who has gone.
TEST_F(CaptureDeviceTest, OneShotRequestTimesOutWhenStopped) {
    EXPECT_FALSE(device->waitForFrame(50));
    EXPECT_FALSE(device->requestFrame.load());
}

// The frame thread and the slot must not keep buffers or headers of the old size, so both the
// shown frame and a snapshot are checked after the restart.
TEST_F(CaptureDeviceTest, FormatChangeBetweenStopAndStartGivesFramesOfTheNewSize) {
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitForShown(2));
    BITMAPINFOHEADER header = MakeRgb24Header(640, 480);
    EXPECT_FALSE(device->setFormat(&header, 30)); // refused while running
    ASSERT_TRUE(device->stop());
    // Makes waitForShown(2) below count frames of the new size only.
    display.reset();
    setSize(640, 480);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitForShown(2));
    std::vector<uint8_t> shown;
    ASSERT_TRUE(display.lastFrame(shown, header));
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, 480);
    EXPECT_EQ(shown.size(), 640u * 480 * 3);
    CVideoFrame frame;
    ASSERT_TRUE(snapshot(frame));
    EXPECT_EQ(frame.header.biWidth, 640);
    EXPECT_EQ(frame.pixels.length(), 640 * 480 * 3);
}

TEST_F(CaptureDeviceTest, FullHdFormatWorks) {
    setSize(1920, 1080, 5);
    BITMAPINFOHEADER header;
    int32_t fps, bitRate;
    ASSERT_TRUE(device->getFormat(header, fps, &bitRate));
    EXPECT_EQ(header.biWidth, 1920);
    EXPECT_EQ(header.biSizeImage, 1920u * 1080 * 3);
    EXPECT_EQ(fps, 5);
    // 248,832,000 bits per second, well within 32 bits; the test of bitRateOf further down covers
    // the sizes that are not.
    EXPECT_EQ(bitRate, 1920 * 1080 * 3 * 8 * 5);
    ASSERT_TRUE(device->start());
    CVideoFrame frame;
    ASSERT_TRUE(snapshot(frame));
    EXPECT_EQ(frame.pixels.length(), 1920 * 1080 * 3);
    std::vector<uint8_t> shown;
    ASSERT_TRUE(waitForShown(1));
    ASSERT_TRUE(display.lastFrame(shown, header));
    EXPECT_EQ(header.biHeight, 1080);
}

TEST_F(CaptureDeviceTest, OddAndTinySizesStreamWithPaddedRows) {
    // Rows are padded to a multiple of 4 bytes: 175 pixels take 525 bytes and so 528, 7 pixels
    // take 21 and so 24, and a single pixel takes 4. A 7 x 5 frame is therefore 120 bytes long,
    // not 105.
    const int32_t sizes[][2] = {{175, 131}, {7, 5}, {1, 1}};
    for (const auto& size : sizes) {
        setSize(size[0], size[1]);
        ASSERT_TRUE(device->start());
        CVideoFrame frame;
        ASSERT_TRUE(snapshot(frame));
        EXPECT_EQ(frame.pixels.length(), BitmapStride(size[0], 24) * size[1]);
        ASSERT_TRUE(device->stop());
    }
}

// Refused are a rate of 0, a width of 0 and a size beyond the camera's largest, 1920 x 1080. None
// of them may change part of the format, so 320 x 240 is still there at the end.
TEST_F(CaptureDeviceTest, UnusableFormatsAreRefusedAndTheOldOneKept) {
    BITMAPINFOHEADER header = MakeRgb24Header(640, 480);
    EXPECT_FALSE(device->setFormat(&header, 0));
    header.biWidth = 0;
    EXPECT_FALSE(device->setFormat(&header, 15));
    header = MakeRgb24Header(4000, 3000);
    EXPECT_FALSE(device->setFormat(&header, 15));
    int32_t fps;
    ASSERT_TRUE(device->getFormat(header, fps));
    EXPECT_EQ(header.biWidth, 320);
    EXPECT_EQ(header.biHeight, 240);
}

// A row of 162 pixels has 486 bytes and is padded to 488, so the image takes 58560 bytes and not
// the 58320 passed in. The device must not trust the caller's number, or buffers would come out
// 240 bytes short.
TEST_F(CaptureDeviceTest, ImageSizeIsRecomputedWithRowPadding) {
    BITMAPINFOHEADER header = MakeRgb24Header(162, 120);
    header.biSizeImage = 162 * 120 * 3; // as a caller computing width x height x 3
    ASSERT_TRUE(device->setFormat(&header, 10));
    int32_t fps;
    ASSERT_TRUE(device->getFormat(header, fps));
    EXPECT_EQ(header.biSizeImage, static_cast<uint32_t>(BitmapStride(162, 24) * 120));
}

TEST_F(CaptureDeviceTest, DefaultFormatIsRestored) {
    setSize(640, 480, 30);
    // A null header asks for the camera's default format; the rate of 0 next to it is then no
    // error, as it is with a header.
    ASSERT_TRUE(device->setFormat(nullptr, 0));
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(device->getFormat(header, fps));
    EXPECT_EQ(header.biWidth, 320);
    EXPECT_EQ(fps, 15);
}

TEST_F(CaptureDeviceTest, RatesFollowTheIntegerRule) {
    setSize(320, 240, 7); // interval 1428571 -> 10000000 / 1428571 = 7
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(device->getFormat(header, fps));
    EXPECT_EQ(fps, 7);
    // Here setFormat succeeds with the lower rate, whereas setStoredFormat reports a rate of 60 as
    // not taken.
    setSize(320, 240, 120); // beyond the camera: it keeps its fastest
    ASSERT_TRUE(device->getFormat(header, fps));
    EXPECT_EQ(fps, 30);
}

// The list runs from the smallest size to the largest, and valid indexes are 0 to count - 1; count
// itself is refused.
TEST_F(CaptureDeviceTest, CapabilitiesListSizesAndRates) {
    int count = 0, recordSize = 0;
    ASSERT_TRUE(device->capabilityCount(count, recordSize));
    ASSERT_GE(count, 2);
    EXPECT_GT(recordSize, 0);
    CaptureCapability first, last;
    int32_t highest, lowest;
    ASSERT_TRUE(device->capability(0, first, highest, lowest));
    EXPECT_EQ(first.inputWidth, 160);
    EXPECT_EQ(first.inputHeight, 120);
    EXPECT_EQ(highest, 30);
    EXPECT_EQ(lowest, 1);
    ASSERT_TRUE(device->capability(count - 1, last, highest, lowest));
    EXPECT_EQ(last.inputWidth, 1920);
    EXPECT_EQ(last.inputHeight, 1080);
    EXPECT_FALSE(device->capability(count, last, highest, lowest));
}

TEST_F(CaptureDeviceTest, PropertiesAreReadAndWrittenByIndex) {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        ASSERT_TRUE(device->getPropertyRange(i, range)) << kPropertyNames[i];
        // Flags of 0 set the value by hand, which reads back as PROPERTY_FLAG_MANUAL.
        EXPECT_TRUE(device->setProperty(i, range.maximum, 0));
        int32_t value, flags;
        ASSERT_TRUE(device->getProperty(i, value, flags));
        EXPECT_EQ(value, range.maximum);
        EXPECT_EQ(flags, PROPERTY_FLAG_MANUAL);
        EXPECT_FALSE(device->setProperty(i, range.maximum + 1, 0));
        // Automatic mode must be accepted exactly for those properties whose range offers it, so
        // the expected answer comes from the range's own flags.
        EXPECT_EQ(device->setProperty(i, range.minimum, PROPERTY_FLAG_AUTO),
                  (range.flags & PROPERTY_FLAG_AUTO) != 0);
    }
    PropertyRange range;
    EXPECT_FALSE(device->getPropertyRange(PROPERTY_COUNT, range));
}

// Lossless recording of a still scene: the file holds the raw frames,
// without the time overlay, one text sample per frame.
TEST_F(CaptureDeviceTest, RecordingWritesRawFramesWithTheirTimeText) {
    const std::string path = TempPath("device-recording.avi");
    camera->setScene(TestSceneMode::Still);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitForShown(1));
    SYSTEMTIME before, after;
    GetLocalTime(before);
    ASSERT_TRUE(device->startRecording(path.c_str(), MakeFourCC('F', 'F', 'V', '1'), 65));
    EXPECT_TRUE(device->isRecording());
    // Counted from here: a slow start (a loaded machine) has seen many frames.
    const uint64_t atStart = device->counters().processed;
    ASSERT_TRUE(WaitUntil([&] { return device->counters().processed >= atStart + 4; }));
    CVideoFrame raw;
    // Taken after at least 4 frames and followed by more, so this frame lies inside the recording
    // and its time text must turn up in the file.
    ASSERT_TRUE(snapshot(raw));
    ASSERT_TRUE(WaitUntil([&] { return device->counters().processed >= atStart + 8; }));
    // Stopping the device also ends the recording and finishes the file; there is no stopRecording
    // call here.
    ASSERT_TRUE(device->stop());
    GetLocalTime(after);
    EXPECT_FALSE(device->isRecording());

    // ffprobe prints the fields in its own order: type, tag, packets.
    const auto streams = Ffprobe(
        "-count_packets -show_entries stream=codec_type,codec_tag_string,nb_read_packets", path);
    ASSERT_EQ(streams.size(), 2u);
    ASSERT_EQ(streams[0].size(), 3u);
    EXPECT_EQ(streams[0][0], "video");
    EXPECT_EQ(streams[0][1], "FFV1");
    EXPECT_GE(ToNumber(streams[0][2]), 3);
    EXPECT_EQ(streams[1][0], "subtitle");
    // Decodes just the first frame, as bare rows in the byte order the camera's frames have. The
    // scene is still, so it must equal the snapshot although that was taken later; a time drawn
    // into the recorded picture would show up as a difference.
    const std::string decoded = RunCommand("ffmpeg -v error -i '" + path +
                                           "' -map 0:v -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    const size_t row = 320 * 3;
    ASSERT_EQ(decoded.size(), row * 240);
    // The file's rows run top-down, the frame's bottom-up.
    for (size_t y = 0; y < 240; ++y)
        ASSERT_EQ(memcmp(decoded.data() + y * row, raw.pixels.data() + (239 - y) * row, row), 0)
            << "row " << y;

    // One time text per frame, each the capture time of a frame taken while
    // the recording ran, in order; the snapshot's frame is among them.
    const std::vector<std::string> texts = TextSamples(path);
    EXPECT_EQ(static_cast<long long>(texts.size()), ToNumber(streams[0][2]));
    // Three seconds either way leave room for frames that were captured shortly before the first
    // clock reading.
    const int64_t from_ms = LocalMs(before) - 3000, to_ms = LocalMs(after) + 3000;
    int64_t previous_ms = 0;
    for (const std::string& text : texts) {
        const int64_t at_ms = TextMs(text, before.wYear);
        // A text that cannot be read gives 0 from TextMs and fails here too.
        EXPECT_GE(at_ms, from_ms) << text;
        EXPECT_LE(at_ms, to_ms) << text;
        // Equal times are allowed, going back is not.
        EXPECT_GE(at_ms, previous_ms) << text;
        previous_ms = at_ms;
    }
    char snapshotText[CFrameThread::kTimeTextBytes];
    CFrameThread::formatTimeText(raw.time, snapshotText);
    EXPECT_NE(std::find(texts.begin(), texts.end(), snapshotText), texts.end()) << snapshotText;
    std::remove(path.c_str());
}

TEST_F(CaptureDeviceTest, RecordingRefusesWhatItCannotOpen) {
    std::vector<std::string> shown;
    // The handler is a lambda without captures, so it cannot reach the local vector itself and
    // goes through this static pointer.
    static std::vector<std::string>* s_shown;
    s_shown = &shown;
    SetErrorBoxHandler([](const char* text, const char* caption) {
        s_shown->push_back(std::string(caption) + "|" + text);
    });
    EXPECT_FALSE(device->startRecording(nullptr, MakeFourCC('D', 'I', 'V', 'X'), 65));
    EXPECT_FALSE(device->startRecording("/tmp/x.avi", MakeFourCC('N', 'O', 'N', 'E'), 65));
    EXPECT_TRUE(shown.empty()); // the compressor refusal is the caller's message
    EXPECT_FALSE(
        device->startRecording("/no/such/folder/x.avi", MakeFourCC('D', 'I', 'V', 'X'), 65));
    // Taken out before the checks, as an ASSERT that fails would leave a handler writing into a
    // vector that is gone.
    SetErrorBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Error|AVI file /no/such/folder/x.avi can not be created");
    EXPECT_FALSE(device->isRecording());
}

// Counts the frames that ffprobe can really decode, not those the file's header claims. Anything
// but a single video row gives -1, which no caller's check accepts.
int decodedFrames(const std::string& path) {
    const auto rows =
        Ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path);
    return rows.size() == 1 && !rows[0].empty() ? ToNumber(rows[0][0]) : -1;
}

bool logHas(const std::string& text) {
    return LogText().find(text) != std::string::npos;
}

// Needs no device, as bitRateOf is static. 1920 x 1080 at 30 gives 1,492,992,000 and just fits
// into 32 bits; at 60 the product passes 2,147,483,647 and must stay at that limit instead of
// wrapping to a negative number.
TEST(CaptureDeviceBitRate, IsComputedInSixtyFourBitsAndClamped) {
    struct Case {
        int32_t width, height, fps;
        int32_t bitRate;
    };
    const Case cases[] = {
        {320, 240, 15, 320 * 240 * 3 * 8 * 15},
        {1920, 1080, 30, 1920 * 1080 * 3 * 8 * 30},
        {1920, 1080, 60, INT32_MAX}, // 2,985,984,000 bits
        {8000, 8000, 30, INT32_MAX},
        {640, 480, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCaptureDevice::bitRateOf(MakeRgb24Header(c.width, c.height), c.fps), c.bitRate)
            << c.width << "x" << c.height << " at " << c.fps;
}

// A camera that gives no frame interval records at the rate its frames
// really come at, or at 25 before a second of them was seen.
TEST_F(CaptureDeviceTest, RecordingWithoutAReportedRateUsesTheMeasuredOne) {
    struct Case {
        const char* name;
        uint64_t framesBefore; // frames handled before the recording starts
        int lowest, highest;   // rate of the file
        const char* how;
    };
    // At 10 frames a second, 16 frames take about 1.6 seconds, enough for a measured rate; 9 to 11
    // allows for uneven timing. With no frames awaited, less than a second was seen and the file
    // must say exactly 25.
    const Case cases[] = {{"at-once", 0, 25, 25, "assumed"}, {"measured", 16, 9, 11, "measured"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera really runs at 10, even though it then reports no interval. That makes the
        // measured 10 differ clearly from the assumed 25.
        setSize(160, 120, 10);
        camera->reportNoFrameInterval(true);
        // The counters run on across restarts; the rate is measured from the start.
        const uint64_t before = device->counters().processed;
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(
            WaitUntil([&] { return device->counters().processed >= before + c.framesBefore; }));
        const std::string path = TempPath((std::string("no-rate-") + c.name + ".avi").c_str());
        ASSERT_TRUE(device->startRecording(path.c_str(), MakeFourCC('D', 'I', 'V', 'X'), 65))
            << device->recordingStartReason();
        const uint64_t started = device->counters().processed;
        ASSERT_TRUE(WaitUntil([&] { return device->counters().processed >= started + 3; }));
        ASSERT_TRUE(device->stop());
        const auto rate = Ffprobe("-select_streams v:0 -show_entries stream=r_frame_rate", path);
        ASSERT_EQ(rate.size(), 1u);
        // ffprobe prints the rate as a fraction such as 25/1, and atoi stops at the slash.
        const int fps = atoi(rate[0][0].c_str());
        EXPECT_GE(fps, c.lowest) << rate[0][0];
        EXPECT_LE(fps, c.highest) << rate[0][0];
        EXPECT_TRUE(logHas("Camera Test camera gives no frame rate: recording at " +
                           std::to_string(fps) + " FPS (" + c.how + ")"));
        EXPECT_GT(decodedFrames(path), 0);
    }
}

// A full disk ends the recording on the frame thread: the window is told,
// the file plays every frame written, the log says why; the next start on
// the full disk leaves no file.
TEST_F(CaptureDeviceTest, RecordingThatCannotBeWrittenEndsAndTellsTheWindow) {
    const std::string path = TempPath("device-full.avi");
    CRecordingEndCounter sink;
    CWriteFaults faults(CWriteFaults::DiskFull, 30);
    device->setRecordingEvents(&sink);
    // Set before the recording starts and left on until the end, so the second start meets the
    // full disk as well.
    device->setRecordingWriteFaults(&faults);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->startRecording(path.c_str(), MakeFourCC('D', 'I', 'V', 'X'), 65));
    EXPECT_TRUE(logHas("Recording started: " + path +
                       " (MPEG-4 Part 2 video (DivX compatible), 320 x 240, 15 FPS)"));
    ASSERT_TRUE(WaitUntil([&] { return !device->isRecording(); }));
    // A wait of its own: the recording can already be over a moment before the window is told.
    ASSERT_TRUE(WaitUntil([&] { return sink.ended.load() == 1; }));
    CStr text;
    ASSERT_TRUE(device->takeRecordingEnd(text));
    // The message is handed out once; the second call finds none, so a window cannot show it
    // twice.
    EXPECT_FALSE(device->takeRecordingEnd(text));
    const std::string message = text.c_str();
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    const int frames = decodedFrames(path);
    EXPECT_GT(frames, 0);
    // The number in the message must be that of the frames which can be played, not of those sent
    // to the compressor. The log line below is held to the same number.
    EXPECT_NE(message.find(std::to_string(frames) + " frames"), std::string::npos) << message;
    EXPECT_TRUE(logHas("Recording stopped: " + path + ", " + std::to_string(frames) +
                       " frames (writing failed: No space left on device)"));

    const std::string next = TempPath("device-full-next.avi");
    EXPECT_FALSE(device->startRecording(next.c_str(), MakeFourCC('D', 'I', 'V', 'X'), 65));
    EXPECT_EQ(device->recordingStartError(), RecordingStartError::Streams);
    // The caller gets the system's own text for the full disk, not just the general kind of error.
    EXPECT_STREQ(device->recordingStartReason(), strerror(ENOSPC));
    EXPECT_FALSE(FileExists(next.c_str()));
    EXPECT_FALSE(device->isRecording());
    // The faults object is a local, so the device must drop its pointer before the test ends.
    device->setRecordingWriteFaults(nullptr);
}

// A stored format the camera cannot give leaves the camera's own, and the
// log names both.
TEST_F(CaptureDeviceTest, StoredFormatTheCameraCannotGiveIsLogged) {
    struct Case {
        int32_t width, height, fps;
        const char* used; // null: the stored format is taken
    };
    // The rows build on each other: the first sets 640 x 480 at 15, which is what the two
    // impossible sizes after it fall back to. In the last one the camera has the size but not the
    // rate, so the size changes and the rate becomes 30, and the answer is still false.
    const Case cases[] = {
        {640, 480, 15, nullptr},
        {1921, 1081, 15, "640 x 480, 15 FPS"},
        {8000, 8000, 14, "640 x 480, 15 FPS"},
        {320, 240, 60, "320 x 240, 30 FPS"},
    };
    for (const Case& c : cases) {
        const bool taken = device->setStoredFormat(c.width, c.height, c.fps);
        EXPECT_EQ(taken, c.used == nullptr) << c.width << "x" << c.height;
        if (c.used) {
            EXPECT_TRUE(logHas("Camera Test camera: the stored format " + std::to_string(c.width) +
                               " x " + std::to_string(c.height) + ", " + std::to_string(c.fps) +
                               " FPS can not be set; using " + c.used))
                << c.width << "x" << c.height;
        }
    }
}

} // namespace

// A camera nobody looks at decodes but converts no picture; a window, a
// snapshot or a recording each gets every picture it needs.
TEST_F(CaptureDeviceTest, PicturesAreMadeOnlyForWhoLooksAtThem) {
    setSize(160, 120, 30);
    device->attachCanvas(nullptr);
    ASSERT_TRUE(device->start());
    // Takes a total since the device was opened, so later calls add to a count they have just
    // read.
    const auto processedAtLeast = [&](uint64_t frames) {
        return WaitUntil([&] { return device->counters().processed.load() >= frames; });
    };
    ASSERT_TRUE(processedAtLeast(10));
    // Ten samples went through the frame thread and counted as processed, yet no picture was drawn
    // for them.
    EXPECT_EQ(camera->framesDrawn(), 0u);

    CVideoFrame frame;
    ASSERT_TRUE(snapshot(frame));
    EXPECT_EQ(frame.header.biWidth, 160);
    const uint32_t afterSnapshot = camera->framesDrawn();
    EXPECT_GE(afterSnapshot, 1u);
    EXPECT_LE(afterSnapshot, 2u); // a request can catch a frame already on its way

    device->attachCanvas(&display);
    // The display is not reset here, so the wait counts on from this number.
    const uint64_t shown = display.framesShown();
    ASSERT_TRUE(waitForShown(shown + 10));
    device->attachCanvas(nullptr);
    const uint32_t afterWindow = camera->framesDrawn();
    EXPECT_GE(afterWindow, afterSnapshot + 10);

    const std::string path = TempPath("only-when-looked-at.avi");
    ASSERT_TRUE(device->startRecording(path.c_str(), MakeFourCC('D', 'I', 'V', 'X'), 65));
    const uint64_t started = device->counters().processed.load();
    ASSERT_TRUE(processedAtLeast(started + 15));
    device->stopRecording();
    // One less than the 15 frames awaited, as the first of them may have passed through before the
    // recording wanted pictures.
    EXPECT_GE(camera->framesDrawn(), afterWindow + 14);
    // Lets frames still under way at the end of the recording go by, so that the count read next
    // is the resting one.
    ASSERT_TRUE(processedAtLeast(device->counters().processed.load() + 10));
    const uint32_t idle = camera->framesDrawn();
    ASSERT_TRUE(processedAtLeast(device->counters().processed.load() + 10));
    // Ten more frames may add at most one picture; if recording had left the drawing switched on,
    // there would be about ten.
    EXPECT_LE(camera->framesDrawn(), idle + 1);
    ASSERT_TRUE(device->stop());
    EXPECT_GE(decodedFrames(path), 14);
}
