#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "NetcamTestSupport.h"
#include "RecordTestSupport.h"
#include "WaitUntil.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/netcam/CNetworkCamera.h"
#include "record/CompressorCatalog.h"
#include "settings/CNetworkCameraList.h"

namespace {

// The main stream at 320 x 240, the small one at 160 x 120.
constexpr int kMainWidth = 320, kMainHeight = 240;
constexpr int kSmallWidth = 160, kSmallHeight = 120;

// A sink whose wishes the test sets: the frame at full size, or a window
// picture of some size.
class CWishSink : public CEventSink {
  public:
    SampleWant sampleWanted() override {
        SampleWant want;
        want.full = full.load();
        want.width = width.load();
        want.height = height.load();
        return want;
    }
    std::atomic<bool> full{false};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
};

class SmallStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseTestRootAsProgramFolder();
        mainPort = FreePort();
        smallPort = FreePort();
        startServer(main, mainPort, kMainWidth, kMainHeight, 25);
        startServer(small, smallPort, kSmallWidth, kSmallHeight, 10);
    }
    void TearDown() override {
        if (camera)
            camera->stopStreaming();
    }
    static void startServer(std::unique_ptr<RtspServer>& server, int port, int width, int height,
                            int fps) {
        server.reset(new RtspServer(port, width, height, fps));
    }
    void openAndStart() {
        camera.reset(new CNetworkCamera(main->url().c_str(), small->url().c_str()));
        CStr reason;
        ASSERT_TRUE(camera->open(reason)) << reason.c_str();
        ASSERT_TRUE(camera->startStreaming(&sink));
    }
    // Waits for that many more packets of the main stream.
    bool morePackets(size_t count) {
        const size_t from = sink.count('P');
        return WaitUntil([&] { return sink.count('P') >= from + count; }, 10000);
    }
    // Waits until the samples handed over are of that size.
    bool samplesOfSize(int width, int height) {
        return WaitUntil(
            [&] {
                BITMAPINFOHEADER header{};
                sink.lastSample(header);
                return header.biWidth == width && header.biHeight == height;
            },
            10000);
    }

    int mainPort = 0, smallPort = 0;
    std::unique_ptr<RtspServer> main, small;
    std::unique_ptr<CNetworkCamera> camera;
    CWishSink sink;
};

} // namespace

// The frames are the small stream's, at its size; the packets the main
// stream's, at its own; nothing of the main stream is decoded.
TEST_F(SmallStreamTest, FramesComeFromTheSmallStreamAndPacketsFromTheMain) {
    openAndStart();
    BITMAPINFOHEADER header{};
    int64_t interval_100ns = 0;
    ASSERT_TRUE(camera->getFormat(header, interval_100ns));
    EXPECT_EQ(header.biWidth, kSmallWidth);
    EXPECT_EQ(header.biHeight, kSmallHeight);
    EXPECT_EQ(FramesPerSecond(interval_100ns), 10);
    ASSERT_TRUE(camera->streamFormat(header, interval_100ns));
    EXPECT_EQ(header.biWidth, kMainWidth);
    EXPECT_EQ(FramesPerSecond(interval_100ns), 25);

    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 10 && sink.count('P') >= 25; }, 10000));
    sink.lastSample(header);
    EXPECT_EQ(header.biWidth, kSmallWidth);
    EXPECT_EQ(header.biHeight, kSmallHeight);
    for (const EncodedPacket& packet : sink.packets()) {
        EXPECT_EQ(packet.width, kMainWidth);
        EXPECT_EQ(packet.height, kMainHeight);
    }
    EXPECT_EQ(camera->mainPicturesDecoded(), 0u);
    EXPECT_EQ(camera->lostStreams(), nullptr);
}

// The main stream is decoded while its pictures are wanted and only then:
// a window larger than the small stream takes them at the frames' size, a
// full-size frame at its own.
TEST_F(SmallStreamTest, MainStreamIsDecodedOnlyWhileItsPicturesAreWanted) {
    struct Row {
        const char* name;
        bool full;
        int32_t windowWidth, windowHeight;
        bool decodes;
        int frameWidth, frameHeight;
    } rows[] = {
        {"nothing", false, 0, 0, false, kSmallWidth, kSmallHeight},
        {"a window larger than the small stream", false, 200, 150, true, kSmallWidth, kSmallHeight},
        {"a window as small as the small stream", false, kSmallWidth, kSmallHeight, false,
         kSmallWidth, kSmallHeight},
        {"a full-size frame", true, 0, 0, true, kMainWidth, kMainHeight},
        {"nothing again", false, 0, 0, false, kSmallWidth, kSmallHeight},
    };
    openAndStart();
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 3; }, 10000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink.full.store(row.full);
        sink.width.store(row.windowWidth);
        sink.height.store(row.windowHeight);
        // Up to a key frame (one a second) before the main stream's pictures come.
        ASSERT_TRUE(morePackets(30));
        const uint64_t decoded = camera->mainPicturesDecoded();
        ASSERT_TRUE(morePackets(15));
        if (row.decodes)
            EXPECT_GE(camera->mainPicturesDecoded(), decoded + 10);
        else
            EXPECT_EQ(camera->mainPicturesDecoded(), decoded);
        EXPECT_TRUE(samplesOfSize(row.frameWidth, row.frameHeight));
    }
}

// Either stream lost comes back on its own, and until then the camera names
// it; frames go on from the main stream while the small one is away, and
// only the main stream's loss is the camera's (a recording waits for it).
TEST_F(SmallStreamTest, EachStreamComesBackOnItsOwnAndTheLostOneIsNamed) {
    struct Row {
        const char* name;
        bool mainLost;
        const char* lostText;
        const char* logLost;
        const char* logBack;
    } rows[] = {
        {"small", false, "small stream", "the small stream is lost (",
         "the small stream is back (160 x 120)"},
        {"main", true, "main stream", "the main stream is lost (",
         "the main stream is back (320 x 240)"},
    };
    openAndStart();
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 5; }, 10000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogWatch log;
        std::unique_ptr<RtspServer>& server = row.mainLost ? main : small;
        const int port = row.mainLost ? mainPort : smallPort;
        const size_t lossesBefore = sink.count('L');
        server.reset();
        ASSERT_TRUE(WaitUntil([&] { return camera->lostStreams() != nullptr; }, 10000));
        EXPECT_STREQ(camera->lostStreams(), row.lostText);
        EXPECT_EQ(sink.count('L'), lossesBefore + (row.mainLost ? 1 : 0));
        const size_t whileLost = sink.samples();
        EXPECT_TRUE(WaitUntil([&] { return sink.samples() >= whileLost + 10; }, 10000))
            << "the other stream gives the frames";
        startServer(server, port, row.mainLost ? kMainWidth : kSmallWidth,
                    row.mainLost ? kMainHeight : kSmallHeight, row.mainLost ? 25 : 10);
        ASSERT_TRUE(WaitUntil([&] { return camera->lostStreams() == nullptr; }, 20000));
        EXPECT_TRUE(samplesOfSize(kSmallWidth, kSmallHeight));
        ASSERT_TRUE(morePackets(10));
        const std::string text = log.text();
        EXPECT_NE(text.find(row.logLost), std::string::npos) << text;
        EXPECT_NE(text.find(row.logBack), std::string::npos) << text;
    }
    EXPECT_EQ(sink.count('B'), 1u);
}

// Through the device, as the command line names the camera: the recording
// of the camera's stream holds the main stream at its size while the frames
// are the small stream's; a snapshot is at full size.
TEST_F(SmallStreamTest, RecordingAndSnapshotAreTheMainStreamsFramesTheSmallOnes) {
    const std::string option = "Porch=" + main->url() + "," + small->url();
    NetworkCameraConfig config;
    CStr reason;
    ASSERT_TRUE(NetworkCameraConfig::fromOption(option.c_str(), config, reason)) << reason.c_str();
    CCaptureService::setCommandLineCameras({config});
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    int index = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].equals("Porch"))
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    CCaptureDevice device;
    ASSERT_TRUE(device.open(index));
    CCaptureService::setCommandLineCameras({});
    BITMAPINFOHEADER header{};
    int32_t fps = 0;
    ASSERT_TRUE(device.getFormat(header, fps));
    EXPECT_EQ(header.biWidth, kSmallWidth);
    ASSERT_TRUE(device.start());
    const std::string path = TempPath("porch.avi");
    ASSERT_TRUE(device.startRecording(path.c_str(), kCameraStreamCode, 65))
        << device.recordingStartReason();
    const CaptureCounters& counters = device.counters();
    // The recording starts at the main stream's next key frame: wait for what
    // it wrote, not for what arrived, so a slow machine passes too.
    ASSERT_TRUE(WaitUntil([&] { return counters.recordedPackets.load() >= 40; }, 15000));

    ASSERT_TRUE(device.waitForFrame(3000));
    CVideoFrame snapshot;
    ASSERT_TRUE(device.takeLatest(snapshot));
    EXPECT_EQ(snapshot.header.biWidth, kMainWidth);
    EXPECT_EQ(snapshot.header.biHeight, kMainHeight);
    EXPECT_EQ(snapshot.pixels.length(), static_cast<int32_t>(snapshot.header.biSizeImage));
    ASSERT_TRUE(device.stopRecording());
    device.stop();

    int status = -1;
    const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,avg_frame_rate,nb_read_frames",
                              path, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 5u);
    EXPECT_EQ(rows[0][0], "h264");
    EXPECT_EQ(rows[0][1], std::to_string(kMainWidth));
    EXPECT_EQ(rows[0][2], std::to_string(kMainHeight));
    EXPECT_EQ(rows[0][3], "25/1");
    EXPECT_GE(ToNumber(rows[0][4]), 30);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
}

namespace {

// A detector that wants every frame and keeps the largest size it was given.
class CFrameSizes : public IDetectorStatus {
  public:
    bool detectorRunning() const override { return true; }
    void offerRecent(const CSampleExchange::Sample& sample, const SYSTEMTIME&) override {
        offered.fetch_add(1);
        if (sample.header.biWidth > widest.load())
            widest.store(sample.header.biWidth);
        if (sample.header.biHeight > tallest.load())
            tallest.store(sample.header.biHeight);
    }
    std::atomic<uint64_t> offered{0};
    std::atomic<int32_t> widest{0}, tallest{0};
};

} // namespace

// A re-encoded recording is made of the main stream's pictures, at its size
// and rate, every picture decoded for it in the file once, while the
// detector's frames stay the small stream's (the main stream's, at its size,
// when the small one did not answer at the start); once it ends the main
// stream is no longer decoded for it.
TEST_F(SmallStreamTest, ReencodedRecordingIsOfTheMainStreamWhileTheFramesStaySmall) {
    struct Row {
        const char* name;
        FOURCC code;
        const char* codec;
        bool smallAnswers;
        // The frames' size and whether they are the main stream's pictures,
        // which then are decoded after the recording, too.
        int frameWidth, frameHeight;
        bool framesFromMain;
    } rows[] = {
        {"the default compressor", MakeFourCC('D', 'I', 'V', 'X'), "mpeg4", true, kSmallWidth,
         kSmallHeight, false},
        // Last, as it ends the small stream's server.
        {"Motion JPEG, no small stream at the start", MakeFourCC('M', 'J', 'P', 'G'), "mjpeg",
         false, kMainWidth, kMainHeight, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(FindCompressor(row.code), nullptr);
        const std::string smallUrl = small->url();
        if (!row.smallAnswers)
            small.reset();
        std::unique_ptr<CNetworkCamera> opened(
            new CNetworkCamera(main->url().c_str(), smallUrl.c_str()));
        CStr reason;
        ASSERT_TRUE(opened->open(reason)) << reason.c_str();
        CFrameSizes frames; // outlives the device's threads
        CCaptureDevice device;
        CNetworkCamera* camera = opened.get();
        ASSERT_TRUE(device.open(opened.release(), "Porch"));
        device.setMotionAlarm(&frames);
        ASSERT_TRUE(device.start());
        // The pictures that came while nothing read them are gone through.
        ASSERT_TRUE(WaitUntil([&] { return frames.offered.load() >= 10; }, 10000));
        const std::string path = TempPath("porch-reencoded.avi");
        const uint64_t decodedBefore = camera->mainPicturesDecoded();
        ASSERT_TRUE(device.startRecording(path.c_str(), row.code, 65))
            << device.recordingStartReason();
        // From the main stream's next key frame on; over 25 of its pictures
        // the small stream (10 FPS beside 25) gives about 10.
        EXPECT_TRUE(WaitUntil([&] { return camera->mainPicturesDecoded() > decodedBefore; }, 5000));
        const uint64_t decodedFrom = camera->mainPicturesDecoded();
        const uint64_t offeredFrom = frames.offered.load();
        EXPECT_TRUE(
            WaitUntil([&] { return camera->mainPicturesDecoded() >= decodedFrom + 25; }, 10000));
        const uint64_t offered = frames.offered.load() - offeredFrom;
        const uint64_t decoded = camera->mainPicturesDecoded() - decodedFrom;
        EXPECT_GE(offered, 5u) << "the frames go on beside the recording";
        EXPECT_EQ(offered * 3 > decoded * 2, row.framesFromMain) << offered << " frames";
        const uint64_t decodedForRecording = camera->mainPicturesDecoded() - decodedBefore;
        ASSERT_TRUE(device.stopRecording());

        const CaptureCounters& counters = device.counters();
        const uint64_t received = counters.received.load();
        ASSERT_TRUE(WaitUntil([&] { return counters.received.load() >= received + 3; }, 10000));
        const uint64_t decodedAfter = camera->mainPicturesDecoded();
        ASSERT_TRUE(WaitUntil([&] { return counters.received.load() >= received + 20; }, 10000));
        EXPECT_EQ(camera->mainPicturesDecoded() > decodedAfter, row.framesFromMain);
        device.stop();
        device.setMotionAlarm(nullptr);
        EXPECT_EQ(frames.widest.load(), row.frameWidth);
        EXPECT_EQ(frames.tallest.load(), row.frameHeight);

        int status = -1;
        const auto probed = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                                    "stream=codec_name,width,height,avg_frame_rate,nb_read_frames",
                                    path, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(probed.size(), 1u);
        ASSERT_EQ(probed[0].size(), 5u);
        EXPECT_EQ(probed[0][0], row.codec);
        EXPECT_EQ(probed[0][1], std::to_string(kMainWidth));
        EXPECT_EQ(probed[0][2], std::to_string(kMainHeight));
        EXPECT_EQ(probed[0][3], "25/1");
        // The pictures on their way at the start and at the stop may be in or not.
        const long long recorded = ToNumber(probed[0][4]);
        EXPECT_GE(recorded + 1, static_cast<long long>(decodedForRecording));
        EXPECT_LE(recorded, static_cast<long long>(decodedAfter - decodedBefore) + 1);
        EXPECT_EQ(recorded, static_cast<long long>(counters.recordedFullFrames.load()));
        EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    }
}
