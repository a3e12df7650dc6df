#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CPacketCamera.h"
#include "CaptureTestSupport.h"
#include "RecordTestSupport.h"
#include "capture/CCaptureDevice.h"
#include "capture/CFrameThread.h"
#include "record/CompressorCatalog.h"

namespace {

constexpr FOURCC kH264 = MakeFourCC('H', '2', '6', '4');
constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr FOURCC kFmp4 = MakeFourCC('F', 'M', 'P', '4');
constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr int kFps = 50;

// Rows of ffprobe's stream entries for a file, video first.
std::vector<std::vector<std::string>> probeStreams(const std::string& path) {
    return Ffprobe("-count_frames -show_entries "
                   "stream=codec_type,codec_name,codec_tag_string,width,height,nb_read_frames",
                   path);
}

std::vector<std::string> packetFlags(const std::string& path) {
    std::vector<std::string> flags;
    for (const auto& row : Ffprobe("-select_streams v:0 -show_entries packet=flags", path))
        if (!row.empty())
            flags.push_back(row[0]);
    return flags;
}

class CameraStreamTest : public ::testing::Test {
  protected:
    // Opens a device on a packet camera and lets it run a few frames.
    void openCamera(CPacketCamera* camera) {
        m_camera = camera;
        device.reset(new CCaptureDevice);
        ASSERT_TRUE(device->open(camera, "Net cam"));
        device->attachCanvas(&display);
        device->setRecordingEvents(&events);
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(WaitUntil([&] { return display.framesShown() >= 3; }));
    }
    // Records until the camera has sent that many more packets.
    void recordFor(const std::string& path, int packets) {
        ASSERT_TRUE(device->startRecording(path.c_str(), kCameraStreamCode, 65))
            << device->recordingStartReason();
        const int until = m_camera->packetsSent() + packets;
        ASSERT_TRUE(WaitUntil([&] { return m_camera->packetsSent() >= until; }));
        ASSERT_TRUE(device->stopRecording());
    }
    void TearDown() override {
        if (device)
            device->stop();
        if (m_camera) {
            EXPECT_TRUE(m_camera->healthy());
        }
        device.reset();
    }

    CRecordingDisplay display;
    CRecordingEndCounter events;
    std::unique_ptr<CCaptureDevice> device;
    CPacketCamera* m_camera = nullptr; // owned by the device
};

} // namespace

// The camera's own packets are what the file holds: its codec, size and
// key frames, starting at a key frame, one time text of the recording's
// time for each; the preview goes on from the samples.
TEST_F(CameraStreamTest, RecordsTheCamerasOwnStream) {
    struct Case {
        const char* name;
        FOURCC compressor, code;
        const char* codecName;
        const char* tag;
    };
    const Case cases[] = {
        {"h264", kH264, kH264, "h264", "H264"},
        {"mpeg4", kDivx, kFmp4, "mpeg4", "FMP4"},
        {"mjpeg", kMjpg, kMjpg, "mjpeg", "MJPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openCamera(new CPacketCamera({c.compressor, c.code, 176, 144}, kFps));
        const std::string path = TempPath((std::string("cam-stream-") + c.name + ".avi").c_str());
        SYSTEMTIME before, after;
        GetLocalTime(before);
        const uint64_t shownBefore = display.framesShown();
        recordFor(path, 25);
        GetLocalTime(after);
        EXPECT_GT(display.framesShown(), shownBefore);

        const auto streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        ASSERT_EQ(streams[0].size(), 6u);
        EXPECT_EQ(streams[0][0], c.codecName);
        EXPECT_EQ(streams[0][1], "video");
        EXPECT_EQ(streams[0][2], c.tag);
        EXPECT_EQ(streams[0][3], "176");
        EXPECT_EQ(streams[0][4], "144");
        const long long frames = ToNumber(streams[0][5]);
        EXPECT_GE(frames, 10);
        EXPECT_EQ(streams[1][1], "subtitle");
        const std::vector<std::string> flags = packetFlags(path);
        EXPECT_EQ(static_cast<long long>(flags.size()), frames);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags[0], "K_");
        const std::vector<std::string> texts = TextSamples(path);
        EXPECT_EQ(static_cast<long long>(texts.size()), frames);
        char first[CFrameThread::kTimeTextBytes], last[CFrameThread::kTimeTextBytes];
        CFrameThread::formatTimeText(before, first);
        CFrameThread::formatTimeText(after, last);
        for (const std::string& text : texts) {
            EXPECT_GE(text, std::string(first)) << text;
            EXPECT_LE(text, std::string(last)) << text;
        }
        device.reset();
        m_camera = nullptr;
        std::remove(path.c_str());
    }
}

// A camera without a stream of its own records as if no entry for it was
// chosen: with the first listed compressor, and the log says so.
TEST_F(CameraStreamTest, CameraWithoutAStreamRecordsWithTheFirstCompressor) {
    openCamera(new CPacketCamera({0, 0, 176, 144}, kFps));
    FOURCC code = 0;
    const std::string path = TempPath("cam-no-stream.avi");
    ASSERT_TRUE(device->startRecording(path.c_str(), kCameraStreamCode, 65));
    ASSERT_TRUE(WaitUntil([&] { return device->counters().processed >= 15; }));
    ASSERT_TRUE(device->stopRecording());
    const auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    ASSERT_FALSE(AvailableCompressors().empty());
    code = AvailableCompressors()[0].info.handler;
    const char tag[5] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24), 0};
    EXPECT_EQ(streams[0][2], tag);
    EXPECT_GT(ToNumber(streams[0][5]), 0);
    EXPECT_NE(LogText().find(std::string("Camera Net cam has no stream of its own: recording "
                                         "with ") +
                             AvailableCompressors()[0].info.description),
              std::string::npos);
    std::remove(path.c_str());
}

// A camera that comes back with another codec or size ends the recording
// with a message for the window; the file holds the stream it had.
TEST_F(CameraStreamTest, StreamThatComesBackChangedEndsTheRecording) {
    struct Case {
        const char* name;
        CPacketCamera::Stream next;
        const char* change;
    };
    const Case cases[] = {
        {"codec", {kMjpg, kMjpg, 176, 144}, "the camera's stream changed to MJPG, 176 x 144"},
        {"size", {kH264, kH264, 320, 240}, "the camera's stream changed to H264, 320 x 240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* camera = new CPacketCamera({kH264, kH264, 176, 144}, kFps);
        camera->switchAt(60, c.next);
        events.ended.store(0);
        openCamera(camera);
        const std::string path = TempPath((std::string("cam-change-") + c.name + ".avi").c_str());
        ASSERT_TRUE(device->startRecording(path.c_str(), kCameraStreamCode, 65));
        ASSERT_TRUE(WaitUntil([&] { return events.ended.load() == 1; }));
        EXPECT_FALSE(device->isRecording());
        CStr message;
        ASSERT_TRUE(device->takeRecordingEnd(message));
        EXPECT_NE(std::string(message.c_str()).find(c.change), std::string::npos)
            << message.c_str();
        const auto streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0][2], "H264");
        EXPECT_EQ(streams[0][3], "176");
        EXPECT_GT(ToNumber(streams[0][5]), 0);
        device.reset();
        m_camera = nullptr;
        std::remove(path.c_str());
    }
}

// Recording the camera's stream again after the camera came back with a
// new codec takes the new one.
TEST_F(CameraStreamTest, NextRecordingTakesTheStreamTheCameraHasNow) {
    auto* camera = new CPacketCamera({kH264, kH264, 176, 144}, kFps);
    camera->switchAt(10, {kMjpg, kMjpg, 176, 144});
    openCamera(camera);
    ASSERT_TRUE(WaitUntil([&] { return camera->packetsSent() > 12; }));
    const std::string path = TempPath("cam-after-switch.avi");
    recordFor(path, 10);
    const auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0][2], "MJPG");
    std::remove(path.c_str());
}
