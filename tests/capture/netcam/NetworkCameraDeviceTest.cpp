#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetcamTestSupport.h"
#include "RecordTestSupport.h"
#include "WaitUntil.h"
#include "base/CMsgQueue.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/netcam/CNetworkCamera.h"
#include "record/CompressorCatalog.h"
#include "settings/CNetworkCameraList.h"

namespace {

// The camera window's side: the connection messages it was sent.
class CConnectionMessages : public IMessageSink {
  public:
    bool postMessage(uint32_t number, uintptr_t first, uintptr_t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (number == MSG_CAMERA_CONNECTION)
            m_states += first ? '1' : '0';
        return true;
    }
    std::string states() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_states;
    }

  private:
    std::mutex m_lock;
    std::string m_states; // guarded by m_lock
};

// A peer serving one camera on a port, and its address.
struct Peer {
    std::shared_ptr<void> server; // kept running while held
    std::string url;
};

Peer MjpegPeer(int port) {
    auto server = std::make_shared<MjpegServer>(port, "320x240", 25);
    return {server, server->url()};
}

Peer RtspPeer(int port) {
    auto server = std::make_shared<RtspServer>(port, 320, 240, 25);
    return {server, server->url()};
}

// The recording reads back whole: its codec at the stream's size, at least
// that many pictures, every one decoding without a word, key frames marked
// where the pictures are key pictures.
void ExpectPlayableRecording(const std::string& path, const char* codec, int width, int height,
                             long long frames) {
    int status = -1;
    const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,nb_read_frames",
                              path, &status);
    EXPECT_EQ(0, status);
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(4u, rows[0].size());
    EXPECT_EQ(codec, rows[0][0]);
    EXPECT_EQ(std::to_string(width), rows[0][1]);
    EXPECT_EQ(std::to_string(height), rows[0][2]);
    EXPECT_GE(ToNumber(rows[0][3]), frames);
    EXPECT_EQ("", RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"));

    const auto packets = Ffprobe("-select_streams v:0 -show_entries packet=flags", path);
    const auto pictures = Ffprobe("-select_streams v:0 -show_entries frame=key_frame", path);
    ASSERT_FALSE(packets.empty());
    ASSERT_FALSE(packets[0].empty());
    EXPECT_EQ('K', packets[0][0][0]) << "the recording starts at a key frame";
    size_t keyPackets = 0, keyPictures = 0;
    for (const auto& row : packets)
        keyPackets += !row.empty() && row[0][0] == 'K';
    for (const auto& row : pictures)
        keyPictures += !row.empty() && row[0] == "1";
    EXPECT_EQ(keyPictures, keyPackets);
}

// The camera's own stream written as it comes plays in any player: the
// codec's setup data travels in the key frames.
TEST(NetworkCameraDeviceTest, OwnStreamRecordingPlaysForEveryStreamKind) {
    UseTestRootAsProgramFolder();
    struct Case {
        const char* name;
        std::function<Peer(int port)> start;
        const char* codec;
    } cases[] = {
        {"rtsp live h264", RtspPeer, "h264"},
        {"rtsp h264 sent from an mp4 file",
         [](int port) {
             // sent once: the recording needs key frames after its start
             const std::string file = MakeVideoFile("sent.mp4", "libx264", 200, 25, 25);
             auto server = std::make_shared<RtspServer>(port, file);
             return Peer{server, server->url()};
         },
         "h264"},
        {"h264 mp4 file camera",
         [](int) {
             return Peer{nullptr, MakeVideoFile("looped.mp4", "libx264", 30, 25)};
         },
         "h264"},
        {"mpeg-4 mp4 file camera",
         [](int) {
             return Peer{nullptr, MakeVideoFile("looped4.mp4", "mpeg4", 30, 25)};
         },
         "mpeg4"},
        {"http mjpeg", MjpegPeer, "mjpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Peer peer = c.start(FreePort());
        ASSERT_FALSE(peer.url.empty());
        CNetworkCamera* camera = new CNetworkCamera(peer.url.c_str());
        CStr reason;
        ASSERT_TRUE(camera->open(reason)) << reason.c_str();
        CCaptureDevice device;
        ASSERT_TRUE(device.open(camera, "Gate"));
        const CaptureCounters& counters = device.counters();
        ASSERT_TRUE(device.start());
        const std::string path = TempPath((std::string(c.name) + ".avi").c_str());
        ASSERT_TRUE(device.startRecording(path.c_str(), kCameraStreamCode, 65))
            << device.recordingStartReason();
        const uint64_t atStart = counters.processed.load();
        // past the end of a file camera's first round
        EXPECT_TRUE(WaitUntil([&] { return counters.processed.load() >= atStart + 60; }, 15000));
        ASSERT_TRUE(device.stopRecording());
        device.stop();
        ExpectPlayableRecording(path, c.codec, 320, 240, 30);
    }
}

TEST(NetworkCameraDeviceTest, RecordingStaysOneFileAcrossALostStream) {
    UseTestRootAsProgramFolder();
    struct Case {
        const char* name;
        std::function<Peer(int port)> start;
        FOURCC recordedAs;
        const char* codec;
    } cases[] = {
        {"http mjpeg, encoded", MjpegPeer, MakeFourCC('M', 'J', 'P', 'G'), "mjpeg"},
        {"http mjpeg, own stream", MjpegPeer, kCameraStreamCode, "mjpeg"},
        {"rtsp h264, own stream", RtspPeer, kCameraStreamCode, "h264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = FreePort();
        Peer peer = c.start(port);
        CNetworkCamera* camera = new CNetworkCamera(peer.url.c_str());
        CStr reason;
        ASSERT_TRUE(camera->open(reason)) << reason.c_str();
        CCaptureDevice device;
        ASSERT_TRUE(device.open(camera, "Yard"));
        CConnectionMessages messages;
        device.setConnectionEvents(&messages);
        const CaptureCounters& counters = device.counters();
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= 5; }));
        const std::string path = TempPath((std::string(c.name) + ".avi").c_str());
        ASSERT_TRUE(device.startRecording(path.c_str(), c.recordedAs, 65))
            << device.recordingStartReason();
        const uint64_t atStart = counters.processed.load();
        ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= atStart + 30; }));

        peer.server.reset();
        ASSERT_TRUE(WaitUntil([&] { return !device.isConnected(); }, 10000));
        EXPECT_EQ("0", messages.states());
        const uint64_t whileLost = counters.processed.load();
        SleepMs(1000);
        EXPECT_EQ(whileLost, counters.processed.load()) << "no frames while the stream is lost";
        EXPECT_TRUE(device.isRecording());

        peer = c.start(port);
        ASSERT_TRUE(WaitUntil([&] { return device.isConnected(); }, 20000));
        ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= whileLost + 40; }));
        EXPECT_EQ("01", messages.states());
        EXPECT_EQ(1u, counters.reconnects.load());
        EXPECT_GE(counters.decoded.load(), counters.processed.load());
        ASSERT_TRUE(device.stopRecording());
        device.stop();
        // pictures from both sides of the gap
        ExpectPlayableRecording(path, c.codec, 320, 240, 45);
    }
}

} // namespace

// A camera that is down when its window opens (after a power cut it may boot
// later than the computer) is watched as soon as it answers, at the format
// it was opened with.
TEST(NetworkCameraDeviceTest, CameraDownAtOpenIsWatchedOnceItAnswers) {
    const int port = FreePort();
    CCaptureService::setCommandLineCameras({NetworkCameraConfig::fromTyped(
        "Late", ("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), "")});
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    int index = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].equals("Late"))
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    CConnectionMessages messages;
    CCaptureDevice device;
    device.setConnectionEvents(&messages);
    ASSERT_TRUE(device.open(index));
    ASSERT_TRUE(device.start());
    EXPECT_TRUE(WaitUntil([&] { return messages.states() == "0"; }, 10000));
    EXPECT_EQ(device.counters().processed.load(), 0u);

    MjpegServer server(port, "320x240", 25);
    EXPECT_TRUE(WaitUntil([&] { return messages.states() == "01"; }, 20000)) << messages.states();
    EXPECT_TRUE(WaitUntil([&] { return device.counters().processed.load() >= 10; }, 10000));
    BITMAPINFOHEADER header{};
    int32_t fps = 0;
    ASSERT_TRUE(device.getFormat(header, fps));
    EXPECT_EQ(header.biWidth, 640); // the pictures are scaled to the opened format
    EXPECT_EQ(header.biHeight, 480);
    device.stop();
    CCaptureService::setCommandLineCameras({});
}
