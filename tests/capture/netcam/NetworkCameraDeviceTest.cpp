#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "NetcamTestSupport.h"
#include "RecentFramesProbe.h"
#include "RecordTestSupport.h"
#include "WaitUntil.h"
#include "base/CMsgQueue.h"
#include "base/DisplayColour.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/CTimeTextPainter.h"
#include "capture/netcam/CNetworkCamera.h"
#include "display/CCanvasSink.h"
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

// The device index of a camera added for this run only.
int CommandLineCameraIndex(const char* name, const std::string& url) {
    CCaptureService::setCommandLineCameras({NetworkCameraConfig::fromTyped(name, url.c_str(), "")});
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].equals(name))
            return static_cast<int>(i);
    return -1;
}

// A camera window's canvas that takes pictures made at its size: what the
// last frame brought.
class CSizedCanvas : public IDisplaySink {
  public:
    static constexpr int32_t kWidth = 160;
    static constexpr int32_t kHeight = 60;

    bool presentFrame(const PreviewFrame& frame) override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_frames;
        m_last = frame;
        if (frame.pixels) {
            ++m_withFrame;
            m_lastWithFrame = frame;
        }
        const uint32_t* made = reinterpret_cast<const uint32_t*>(frame.scaled);
        m_picture.assign(made, made ? made + frame.scaledWidth * frame.scaledHeight : made);
        const size_t bandBytes = size_t(frame.bandRows) * BitmapStride(frame.header.biWidth, 24);
        m_band.assign(frame.band, frame.band ? frame.band + bandBytes : frame.band);
        return true;
    }
    bool previewSize(int32_t& width, int32_t& height) const override {
        width = kWidth;
        height = kHeight;
        return true;
    }
    // Frames shown so far, and those of them that came with the whole frame.
    void counts(int& frames, int& withFrame) {
        std::lock_guard<std::mutex> hold(m_lock);
        frames = m_frames;
        withFrame = m_withFrame;
    }
    // The last one that came with the whole frame (pointers not kept).
    PreviewFrame lastWithFrame() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lastWithFrame;
    }
    // The last frame as handed over; its pointers are not kept, but its
    // picture and band are copied.
    PreviewFrame last(std::vector<uint32_t>& picture, std::vector<uint8_t>& band) {
        std::lock_guard<std::mutex> hold(m_lock);
        picture = m_picture;
        band = m_band;
        return m_last;
    }

  private:
    std::mutex m_lock;
    int m_frames = 0;                // guarded by m_lock
    int m_withFrame = 0;             // guarded by m_lock
    PreviewFrame m_last;             // guarded by m_lock
    PreviewFrame m_lastWithFrame;    // guarded by m_lock
    std::vector<uint32_t> m_picture; // guarded by m_lock
    std::vector<uint8_t> m_band;     // guarded by m_lock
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

// The video chunks of an AVI in file order, through its RIFF and LIST
// chunks (the first file part and the OpenDML ones).
std::vector<std::string> VideoChunks(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> chunks;
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end) {
            const std::string id = bytes.substr(at, 4);
            uint32_t size = 0;
            memcpy(&size, bytes.data() + at + 4, 4);
            const size_t body = at + 8;
            if (size > end - body)
                return;
            if (id == "RIFF" || id == "LIST")
                walk(body + 4, body + size);
            else if (id == "00dc")
                chunks.push_back(bytes.substr(body, size));
            at = body + size + (size & 1);
        }
    };
    walk(0, bytes.size());
    return chunks;
}

// The NAL unit types of an Annex B packet, in order.
std::vector<int> NalTypes(const std::string& packet) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < packet.size(); ++i)
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
            types.push_back(packet[i + 3] & 0x1f);
            i += 3;
        }
    return types;
}

// Every H.264 key picture (IDR) of the recording comes after its SPS and
// PPS in its own packet, so that the file plays from any of them; there
// are at least two, so more than the first is checked.
void ExpectSetupBeforeEveryKeyPicture(const std::string& path) {
    enum { kIdr = 5, kSps = 7, kPps = 8 };
    int keyPackets = 0;
    for (const std::string& chunk : VideoChunks(path)) {
        const std::vector<int> types = NalTypes(chunk);
        const auto idr = std::find(types.begin(), types.end(), int(kIdr));
        if (idr == types.end())
            continue;
        ++keyPackets;
        const bool sps = std::find(types.begin(), idr, int(kSps)) != idr;
        const bool pps = std::find(types.begin(), idr, int(kPps)) != idr;
        EXPECT_TRUE(sps && pps) << "key packet " << keyPackets << " without its SPS and PPS";
    }
    EXPECT_GE(keyPackets, 2);
}

// The camera's own stream written as it comes plays in any player: the
// codec's setup data travels in the key frames.
TEST(NetworkCameraDeviceTest, OwnStreamRecordingPlaysForEveryStreamKind) {
    UseTestRootAsProgramFolder();
    struct Case {
        const char* name;
        std::function<Peer(int port)> start;
        const char* codec;
        // Frames to record: a file camera's key frames come once a round
        // of 30, and the frame thread may lag behind the packets already
        // recorded, so three rounds make sure two key frames are in.
        uint64_t frames = 60;
    } cases[] = {
        {"rtsp live h264", RtspPeer, "h264"},
        {"rtsp h264 sent from an mp4 file",
         [](int port) {
             // sent once: the recording needs key frames after its start;
             // the SPS and PPS come once, in the session description only
             const std::string file = MakeVideoFile("sent.mp4", "libx264", 200, 25, 25);
             auto server = std::make_shared<RtspServer>(port, file);
             return Peer{server, server->url()};
         },
         "h264"},
        {"h264 mp4 file camera",
         [](int) {
             return Peer{nullptr, MakeVideoFile("looped.mp4", "libx264", 30, 25)};
         },
         "h264", 100},
        {"mpeg-4 mp4 file camera",
         [](int) {
             return Peer{nullptr, MakeVideoFile("looped4.mp4", "mpeg4", 30, 25)};
         },
         "mpeg4", 100},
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
        EXPECT_TRUE(
            WaitUntil([&] { return counters.processed.load() >= atStart + c.frames; }, 15000));
        ASSERT_TRUE(device.stopRecording());
        device.stop();
        ExpectPlayableRecording(path, c.codec, 320, 240, 30);
        if (std::string(c.codec) == "h264")
            ExpectSetupBeforeEveryKeyPicture(path);
    }
}

// A camera that changes its picture size within a connection: the
// recording goes on in a new file for each size, and each file holds
// pictures of the one size its header gives.
TEST(NetworkCameraDeviceTest, PictureSizeChangeGoesOnInANewFile) {
    UseTestRootAsProgramFolder();
    const std::string video = TestSubfolder("video");
    const std::string sizes = video + "/sizes.h264";
    std::string parts;
    for (const char* size : {"320x240", "160x120"}) {
        const std::string part = video + "/part-" + size + ".h264";
        ASSERT_EQ(0, system(("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" +
                             std::string(size) +
                             ":rate=25 -frames:v 20 -c:v libx264 -g 10 -bf 0 '" + part + "'")
                                .c_str()));
        parts += " '" + part + "'";
    }
    ASSERT_EQ(0, system(("cat" + parts + " > '" + sizes + "'").c_str()));
    CNetworkCamera* camera = new CNetworkCamera(sizes.c_str());
    CStr reason;
    ASSERT_TRUE(camera->open(reason)) << reason.c_str();
    CCaptureDevice device;
    ASSERT_TRUE(device.open(camera, "Gate"));
    const std::string folder = TestSubfolder("sizes");
    RunCommand("rm -f '" + folder + "'/*");
    const CRecordingNamer namer(folder.c_str(), "Gate");
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.startRecording(namer.pathNow().c_str(), kCameraStreamCode, 65, namer))
        << device.recordingStartReason();
    // Through both sizes and back to the first.
    EXPECT_TRUE(WaitUntil([&] { return ListFolder(folder).size() >= 3; }, 20000));
    ASSERT_TRUE(device.stopRecording());
    device.stop();
    std::set<std::string> seen;
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = folder + "/" + name;
        SCOPED_TRACE(name);
        const auto stream = Ffprobe("-select_streams v:0 -show_entries stream=width,height", path);
        ASSERT_EQ(stream.size(), 1u);
        const auto frames = Ffprobe("-select_streams v:0 -show_entries frame=width,height", path);
        EXPECT_FALSE(frames.empty());
        for (const auto& frame : frames)
            EXPECT_EQ(frame, stream[0]);
        seen.insert(stream[0].at(0) + "x" + stream[0].at(1));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"320x240", "160x120"}));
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
        // Counted where the stream thread hands them over, before it reports
        // the loss: the frame thread may still finish one handed over before.
        const uint64_t whileLost = counters.delivered.load();
        SleepMs(1000);
        EXPECT_EQ(whileLost, counters.delivered.load()) << "no frames while the stream is lost";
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
    const int index =
        CommandLineCameraIndex("Late", "http://127.0.0.1:" + std::to_string(port) + "/");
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

// The seconds before an event get every picture at half size, converted
// straight from the decoded one (a JPEG decoded at half size, an H.264
// picture scaled) into a JPEG's YUV planes: without the whole frame, or
// beside it, and then the same picture, when the detector wants every frame
// whole. Red above blue for the JPEG camera.
TEST(NetworkCameraDeviceTest, TheSecondsBeforeAnEventGetEveryPictureAtHalfSize) {
    MjpegServer jpeg(FreePort(), "320x240", 25), jpegWhole(FreePort(), "320x240", 25);
    RtspServer h264(FreePort(), 320, 240, 25);
    const struct {
        const char* name;
        std::string url;
        bool redAboveBlue, requests;
    } cases[] = {{"Jpeg", jpeg.url(), true, false},
                 {"JpegWhole", jpegWhole.url(), true, true},
                 {"H264", h264.url(), false, false},
                 {"H264Whole", h264.url(), false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = CommandLineCameraIndex(c.name, c.url);
        ASSERT_GE(index, 0);
        RecentFramesProbe probe;
        probe.keeps = true;
        probe.requests = c.requests;
        CCaptureDevice device;
        ASSERT_TRUE(device.open(index));
        device.setMotionAlarm(&probe);
        ASSERT_TRUE(device.start());
        EXPECT_TRUE(WaitUntil([&] { return probe.planes.load() >= 10; }, 15000));
        device.stop();
        device.setMotionAlarm(nullptr);
        const uint64_t offered = probe.offered.load();
        EXPECT_EQ(offered, device.counters().processed.load());
        EXPECT_EQ(probe.whole.load(), c.requests ? offered : 0u);
        EXPECT_EQ((c.requests ? probe.halvesBeside : probe.halves).load(), offered);
        EXPECT_EQ(probe.planes.load(), offered);
        EXPECT_LT(probe.besideDifference, c.requests ? 3.0 : 1e-9); // the same picture
        BITMAPINFOHEADER header{};
        const std::vector<uint8_t> half = probe.lastHalf(header);
        EXPECT_EQ(header.biWidth, 320);
        ASSERT_EQ(half.size(), size_t(160) * 3 * 120);
        if (c.redAboveBlue) {
            const uint8_t* top = &half[size_t(160) * 3 * 110 + 80 * 3]; // bottom-up rows
            const uint8_t* bottom = &half[size_t(160) * 3 * 10 + 80 * 3];
            EXPECT_TRUE(top[2] > 200 && top[0] < 60) << int(top[0]) << " " << int(top[2]);
            EXPECT_TRUE(bottom[0] > 200 && bottom[2] < 60)
                << int(bottom[0]) << " " << int(bottom[2]);
        }
    }
    CCaptureService::setCommandLineCameras({});
}

// A shown window alone gets its picture made at its size straight from the
// decoded one, with the frame's top rows beside it for the time; when a
// snapshot wants the frame too, both come. The picture is the camera's
// (red above blue), top row first, opaque.
TEST(NetworkCameraDeviceTest, AWindowAloneGetsAPictureMadeAtItsSize) {
    MjpegServer server(FreePort(), "320x240", 25);
    const int index = CommandLineCameraIndex("Shown", server.url());
    ASSERT_GE(index, 0);
    CSizedCanvas canvas;
    CCaptureDevice device;
    ASSERT_TRUE(device.open(index));
    device.renderer().setColour(0x00ff00); // green text on red and blue
    ASSERT_TRUE(device.attachCanvas(&canvas));
    ASSERT_TRUE(device.start());
    int frames = 0, withFrame = 0;
    EXPECT_TRUE(WaitUntil([&] { return canvas.counts(frames, withFrame), frames >= 5; }, 15000));
    EXPECT_EQ(withFrame, 0) << "nobody else looked at the frame";

    std::vector<uint32_t> picture;
    std::vector<uint8_t> band;
    PreviewFrame last = canvas.last(picture, band);
    EXPECT_EQ(last.header.biWidth, 320);
    EXPECT_EQ(last.scaledWidth, CSizedCanvas::kWidth);
    ASSERT_EQ(last.scaledHeight, CSizedCanvas::kHeight);
    ASSERT_EQ(picture.size(), size_t(CSizedCanvas::kWidth * CSizedCanvas::kHeight));
    const uint32_t top = picture[size_t(5) * CSizedCanvas::kWidth + 80];
    const uint32_t bottom = picture[size_t(55) * CSizedCanvas::kWidth + 80];
    EXPECT_EQ(top >> 24, 0xffu);
    EXPECT_GT(DisplayRed(top), 200u) << std::hex << top;
    EXPECT_LT(DisplayBlue(top), 60u) << std::hex << top;
    EXPECT_GT(DisplayBlue(bottom), 200u) << std::hex << bottom;
    EXPECT_LT(DisplayRed(bottom), 60u) << std::hex << bottom;
    EXPECT_EQ(last.bandRows, CTimeTextPainter::kTextRows + 1)
        << "the text's rows and the one under them";
    bool green = false;
    for (size_t i = 0; i + 2 < band.size(); i += 3)
        green = green || (band[i] < 30 && band[i + 1] > 220 && band[i + 2] < 30);
    EXPECT_TRUE(green) << "the time is drawn into the top rows";

    device.requestFrame.store(true);
    EXPECT_TRUE(WaitUntil([&] { return canvas.counts(frames, withFrame), withFrame >= 1; }, 10000));
    last = canvas.lastWithFrame();
    EXPECT_EQ(last.scaledWidth, CSizedCanvas::kWidth) << "the picture comes beside the frame";
    EXPECT_EQ(last.bandRows, CTimeTextPainter::kTextRows) << "the text's rows, from the frame";
    device.stop();
    CCaptureService::setCommandLineCameras({});
}

// A window that keeps the picture's proportions: the camera makes the
// picture at the letterboxed size, not the canvas's, so it is taken as made
// and the frame itself is never converted for it.
TEST(NetworkCameraDeviceTest, AWindowKeepingProportionsGetsAPictureMadeAtThatSize) {
    class CMadeSizes : public CCanvasSink {
      public:
        CMadeSizes() : CCanvasSink(nullptr, nullptr) {}
        bool presentFrame(const PreviewFrame& frame) override {
            const bool taken = CCanvasSink::presentFrame(frame);
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_frames;
            m_refused += taken ? 0 : 1;
            if (frame.scaled && !frame.pixels)
                m_made.emplace_back(frame.scaledWidth, frame.scaledHeight);
            return taken;
        }
        int frames(int* refused = nullptr) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (refused)
                *refused = m_refused;
            return m_frames;
        }
        std::vector<std::pair<int32_t, int32_t>> made() {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_made;
        }

      private:
        std::mutex m_lock;
        int m_frames = 0;                                // guarded by m_lock
        int m_refused = 0;                               // guarded by m_lock
        std::vector<std::pair<int32_t, int32_t>> m_made; // guarded by m_lock
    };
    MjpegServer server(FreePort(), "320x240", 25);
    const int index = CommandLineCameraIndex("Letterboxed", server.url());
    ASSERT_GE(index, 0);
    CMadeSizes canvas;
    canvas.setTargetSize(400, 150);
    canvas.setKeepProportions(true);
    CCaptureDevice device;
    ASSERT_TRUE(device.open(index));
    ASSERT_TRUE(device.attachCanvas(&canvas));
    ASSERT_TRUE(device.start());
    EXPECT_TRUE(WaitUntil([&] { return canvas.frames() >= 6; }, 15000));
    device.stop();
    CCaptureService::setCommandLineCameras({});
    const std::vector<std::pair<int32_t, int32_t>> made = canvas.made();
    ASSERT_GE(made.size(), size_t(4)) << "pictures made by the camera";
    for (const auto& size : made) {
        EXPECT_EQ(size.first, 200);
        EXPECT_EQ(size.second, 150);
    }
    CCanvasSink::Picture picture;
    ASSERT_TRUE(canvas.takeFrame(picture));
    EXPECT_EQ(picture.place.left, 100);
    EXPECT_EQ(picture.place.top, 0);
    EXPECT_EQ(picture.place.width, 200);
    int refused = 0;
    canvas.frames(&refused);
    EXPECT_EQ(refused, 0) << "every picture was made at the size shown";
}
