#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NetcamTestSupport.h"
#include "base/Thread.h"
#include "capture/netcam/CAvInput.h"
#include "capture/netcam/CNetworkCamera.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pixel (x, y) of a bottom-up BGR24 frame, y counted from the top.
const uint8_t* PixelAt(const std::vector<uint8_t>& frame, const BITMAPINFOHEADER& header, int x,
                       int y) {
    const int32_t stride = BitmapStride(header.biWidth, 24);
    return frame.data() + int64_t(header.biHeight - 1 - y) * stride + x * 3;
}

// Colour of a pixel, allowing for JPEG's losses.
bool IsColour(const uint8_t* bgr, int blue, int green, int red) {
    return abs(bgr[0] - blue) < 40 && abs(bgr[1] - green) < 40 && abs(bgr[2] - red) < 40;
}

// Times of the next pictures of input (unknown ones left out), at most count.
std::vector<int64_t> NextPictureTimes_us(CAvInput& input, size_t count) {
    std::vector<int64_t> times;
    CStr reason;
    while (times.size() < count && input.readPacket(5000, reason) == CAvInput::Read::Packet) {
        input.decodePacket();
        while (input.receiveFrame())
            if (input.frameTime_us() >= 0)
                times.push_back(input.frameTime_us());
    }
    return times;
}

class NetworkCameraTest : public ::testing::Test {
  protected:
    void SetUp() override { UseTestRootAsProgramFolder(); }

    // Opens url and starts streaming into sink.
    void openAndStart(const std::string& address) {
        camera.reset(new CNetworkCamera(address.c_str()));
        CStr reason;
        ASSERT_TRUE(camera->open(reason)) << reason.c_str();
        ASSERT_TRUE(camera->startStreaming(&sink));
    }
    void TearDown() override {
        if (camera)
            camera->stopStreaming();
    }

    std::unique_ptr<CNetworkCamera> camera;
    CEventSink sink;
};

TEST_F(NetworkCameraTest, HttpMjpegStreamGivesBottomUpBgrFramesAtItsSizeAndRate) {
    MjpegServer server(FreePort());
    openAndStart(server.url());
    BITMAPINFOHEADER header;
    int64_t interval_100ns;
    ASSERT_TRUE(camera->getFormat(header, interval_100ns));
    EXPECT_EQ(640, header.biWidth);
    EXPECT_EQ(480, header.biHeight);
    EXPECT_EQ(24, header.biBitCount);
    // Measured from arrivals, as the stream tells none: a busy machine may
    // hold up the sender or the reader for a frame or two.
    EXPECT_NEAR(25, FramesPerSecond(interval_100ns), 3);
    FOURCC code = 0;
    EXPECT_TRUE(camera->streamCode(code));
    EXPECT_EQ(MakeFourCC('M', 'J', 'P', 'G'), code);

    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 50; }));
    // A live stream is not read faster than it is sent: 49 intervals of 40 ms.
    EXPECT_GT(sink.sampleSpan_s(), 1.5);
    const std::string events = sink.events();
    EXPECT_EQ('P', events[0]) << "each packet comes before its picture";
    EXPECT_EQ(std::string::npos, events.find("SS")) << events;
    EXPECT_EQ(std::string::npos, events.find_first_of("LBE")) << events;
    for (const EncodedPacket& packet : sink.packets()) {
        EXPECT_TRUE(packet.keyFrame);
        EXPECT_EQ(code, packet.code);
        EXPECT_EQ(640, packet.width);
        EXPECT_EQ(480, packet.height);
    }

    BITMAPINFOHEADER sampleHeader;
    const std::vector<uint8_t> frame = sink.lastSample(sampleHeader);
    ASSERT_EQ(Rgb24ImageBytes(header), static_cast<int32_t>(frame.size()));
    EXPECT_TRUE(IsColour(PixelAt(frame, sampleHeader, 320, 10), 0, 0, 255)) << "top is red";
    EXPECT_TRUE(IsColour(PixelAt(frame, sampleHeader, 320, 470), 255, 0, 0)) << "bottom is blue";
}

TEST_F(NetworkCameraTest, RtspH264StreamGivesLiveFramesAndItsPackets) {
    RtspServer server(FreePort(), 320, 240, 15);
    openAndStart(server.url());
    BITMAPINFOHEADER header;
    int64_t interval_100ns;
    ASSERT_TRUE(camera->getFormat(header, interval_100ns));
    EXPECT_EQ(320, header.biWidth);
    EXPECT_EQ(240, header.biHeight);
    EXPECT_EQ(15, FramesPerSecond(interval_100ns));
    FOURCC code = 0;
    EXPECT_TRUE(camera->streamCode(code));
    EXPECT_EQ(MakeFourCC('H', '2', '6', '4'), code);

    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 50; }));
    // Past what waited while the stream was probed, pictures come live.
    EXPECT_GT(sink.sampleSpan_s(20), 1.6) << "29 intervals of 67 ms";
    const std::string events = sink.events();
    EXPECT_EQ('P', events[0]);
    EXPECT_EQ(std::string::npos, events.find_first_of("LBE")) << events;
    size_t keys = 0;
    for (const EncodedPacket& packet : sink.packets()) {
        keys += packet.keyFrame;
        EXPECT_EQ(code, packet.code);
        EXPECT_EQ(320, packet.width);
    }
    EXPECT_GE(keys, 2u) << "a key picture every second";
    EXPECT_LT(keys, sink.packets().size() / 4);
}

TEST_F(NetworkCameraTest, RtspLoginIsCheckedAndAWrongOneIsReportedAsSuch) {
    RtspServer server(FreePort(), 320, 240, 15, "viewer", "Gate42");
    LogWatch log;
    const struct {
        const char* user;
        const char* password;
        const char* reason; // null: the picture comes
    } cases[] = {{"viewer", "Gate42", nullptr},
                 {"viewer", "Wrong17", "unauthorized"},
                 {"", "", "unauthorized"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + ":" + c.password);
        int32_t width = 0, height = 0;
        CStr reason;
        const bool found = CNetworkCamera::probe(server.url(c.user, c.password).c_str(), 5000,
                                                 width, height, reason);
        EXPECT_EQ(c.reason == nullptr, found) << reason.c_str();
        if (c.reason)
            EXPECT_STREQ(c.reason, reason.c_str());
        else
            EXPECT_EQ(320, width);
    }
    EXPECT_EQ(std::string::npos, log.text().find("Wrong17")) << log.text();
    EXPECT_NE(std::string::npos, log.text().find("viewer:***@")) << log.text();
}

// The file server the benchmarks and tests share: a client that joins must
// not send the others back to the file's start (a shared, seekable media
// did, and GStreamer now and then aborted doing it).
TEST_F(NetworkCameraTest, RtspFileServerSendsEachClientItsOwnStream) {
    const std::string file = MakeVideoFile("own.mp4", "libx264", 200, 25, 25);
    ASSERT_FALSE(file.empty());
    RtspServer server(FreePort(), file);
    CAvInput first, second;
    CStr reason;
    ASSERT_TRUE(first.open(server.url().c_str(), 5000, nullptr, reason)) << reason.c_str();
    std::vector<int64_t> times = NextPictureTimes_us(first, 25);
    ASSERT_EQ(25u, times.size());
    ASSERT_TRUE(second.open(server.url().c_str(), 5000, nullptr, reason)) << reason.c_str();
    const std::vector<int64_t> joined = NextPictureTimes_us(second, 10);
    ASSERT_EQ(10u, joined.size());
    EXPECT_LT(joined.front(), 500000) << "the file from its start";
    // Past what waited in the first client's buffer while the second joined.
    const std::vector<int64_t> later = NextPictureTimes_us(first, 50);
    ASSERT_EQ(50u, later.size());
    times.insert(times.end(), later.begin(), later.end());
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i], times[i - 1]) << "picture " << i << " of the first client";
}

TEST_F(NetworkCameraTest, StreamFormatIsTheOnlyFormatAndThereAreNoPictureControls) {
    MjpegServer server(FreePort(), "320x240", 10);
    camera.reset(new CNetworkCamera(server.url().c_str()));
    CStr reason;
    ASSERT_TRUE(camera->open(reason)) << reason.c_str();
    ASSERT_EQ(1, camera->capabilityCount());
    CaptureCapability caps;
    ASSERT_TRUE(camera->capability(0, caps));
    EXPECT_EQ(320, caps.minOutputWidth);
    EXPECT_EQ(320, caps.maxOutputWidth);
    EXPECT_EQ(240, caps.maxOutputHeight);
    // Measured, as the stream tells none (see above): the one format is at
    // the rate measured.
    const int32_t fps = FramesPerSecond(caps.minInterval_100ns);
    EXPECT_NEAR(10, fps, 1);
    EXPECT_FALSE(camera->capability(1, caps));

    const struct {
        int32_t width, height, fps;
        bool accepted;
    } formats[] = {{320, 240, fps, true},
                   {320, 240, 0, true},
                   {640, 480, fps, false},
                   {320, 240, fps + 15, false}};
    for (const auto& format : formats) {
        const BITMAPINFOHEADER header = MakeRgb24Header(format.width, format.height);
        EXPECT_EQ(format.accepted, camera->setFormat(&header, FrameInterval100ns(format.fps)))
            << format.width << "x" << format.height << " at " << format.fps;
    }
    EXPECT_TRUE(camera->setFormat(nullptr, 0));

    PropertyRange range;
    int32_t value, flags;
    for (int property = 0; property < PROPERTY_COUNT; ++property) {
        EXPECT_FALSE(camera->getPropertyRange(property, range));
        EXPECT_FALSE(camera->getProperty(property, value, flags));
        EXPECT_FALSE(camera->setProperty(property, 0, PROPERTY_FLAG_MANUAL));
    }
}

TEST_F(NetworkCameraTest, FileCameraLoopsAtTheFilesOwnRate) {
    const struct {
        const char* name;
        const char* encoder;
        FOURCC code;
    } files[] = {{"clip.mp4", "libx264", MakeFourCC('H', '2', '6', '4')},
                 {"clip.avi", "mpeg4", MakeFourCC('X', 'V', 'I', 'D')}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = MakeVideoFile(file.name, file.encoder, 10, 20);
        ASSERT_FALSE(path.empty());
        CEventSink fileSink;
        CNetworkCamera fileCamera(path.c_str());
        CStr reason;
        ASSERT_TRUE(fileCamera.open(reason)) << reason.c_str();
        FOURCC code = 0;
        EXPECT_TRUE(fileCamera.streamCode(code));
        EXPECT_EQ(file.code, code);
        ASSERT_TRUE(fileCamera.startStreaming(&fileSink));
        // Three times through the ten pictures, 50 ms apart.
        ASSERT_TRUE(WaitUntil([&] { return fileSink.samples() >= 30; }));
        fileCamera.stopStreaming();
        EXPECT_GT(fileSink.sampleSpan_s(), 1.2);
        EXPECT_EQ(std::string::npos, fileSink.events().find_first_of("LBE")) << fileSink.events();
    }
}

// JPEG pictures, each decoded on its own, come at half size when asked and
// whole otherwise on one connection; pictures that depend on each other
// always come whole.
TEST_F(NetworkCameraTest, JpegPicturesDecodeAtHalfSizeWhenAsked) {
    const struct {
        const char* name;
        const char* encoder;
        bool halves;
    } files[] = {{"jpeg.avi", "mjpeg", true}, {"whole.mp4", "libx264", false}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = MakeVideoFile(file.name, file.encoder, 12, 25);
        ASSERT_FALSE(path.empty());
        CAvInput input;
        CStr reason;
        ASSERT_TRUE(input.open(path.c_str(), 5000, nullptr, reason)) << reason.c_str();
        EXPECT_EQ(file.halves, input.decodesSmall());
        int pictures = 0;
        for (int packet = 0; packet < 12; ++packet) {
            ASSERT_EQ(CAvInput::Read::Packet, input.readPacket(5000, reason)) << reason.c_str();
            const bool small = packet % 2 == 1;
            input.decodePacket(small);
            while (input.receiveFrame()) {
                ++pictures;
                const bool halved = file.halves && small;
                EXPECT_EQ(halved, input.frameIsSmall()) << "packet " << packet;
                EXPECT_EQ(halved ? 160 : 320, input.frameWidth()) << "packet " << packet;
                EXPECT_EQ(halved ? 120 : 240, input.frameHeight()) << "packet " << packet;
                EXPECT_TRUE(input.frameIsOf(320, 240));
                EXPECT_FALSE(input.frameIsOf(160, 120));
            }
        }
        EXPECT_GE(pictures, file.halves ? 12 : 6);
    }
}

// Lossless JPEG cannot be decoded smaller: the picture asked for small
// comes whole, and so do the stream's other pictures.
TEST_F(NetworkCameraTest, PicturesTheHalfSizeDecoderRefusesComeWhole) {
    const std::string path = TestSubfolder("video") + "/lossless.avi";
    ASSERT_EQ(0, system(("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i "
                         "testsrc2=size=320x240:rate=25 -frames:v 4 -c:v ljpeg -pix_fmt bgr24 '" +
                         path + "'")
                            .c_str()));
    CAvInput input;
    CStr reason;
    ASSERT_TRUE(input.open(path.c_str(), 5000, nullptr, reason)) << reason.c_str();
    EXPECT_TRUE(input.decodesSmall()) << "a JPEG stream, until a picture says otherwise";
    for (int packet = 0; packet < 4; ++packet) {
        ASSERT_EQ(CAvInput::Read::Packet, input.readPacket(5000, reason)) << reason.c_str();
        input.decodePacket(true);
        ASSERT_TRUE(input.receiveFrame()) << "packet " << packet;
        EXPECT_FALSE(input.frameIsSmall());
        EXPECT_EQ(320, input.frameWidth());
        EXPECT_FALSE(input.decodesSmall());
    }
}

// Pictures larger than the limit in either direction are refused when the
// camera opens, before any memory is taken for them; the limit itself is
// taken.
TEST_F(NetworkCameraTest, PicturesLargerThanTheLimitAreRefusedWithTheirSize) {
    const int32_t most = CAvInput::kMostPictureSide;
    const struct {
        int32_t width, height;
        bool taken;
    } cases[] = {{most, 16, true}, {most + 8, 16, false}, {16, most + 8, false}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string path = TestSubfolder("video") + "/large-" + size + ".avi";
        ASSERT_EQ(0, system(("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i color=size=" + size +
                             ":rate=5 -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p '" + path + "'")
                                .c_str()));
        CNetworkCamera camera(path.c_str());
        CStr reason;
        EXPECT_EQ(camera.open(reason), c.taken) << reason.c_str();
        if (!c.taken) {
            EXPECT_STREQ(reason.c_str(),
                         ("the pictures (" + std::to_string(c.width) + " x " +
                          std::to_string(c.height) + ") are larger than the 8192 x 8192 taken")
                             .c_str());
        }
    }
}

// One picture beyond the limit in the middle of a stream costs that
// picture only, takes no memory for it, and is said once in our own words.
TEST_F(NetworkCameraTest, ALargePictureInTheStreamIsLeftOutAndSaidOnce) {
    const std::string folder = TestSubfolder("video");
    const std::string path = folder + "/grows.mjpeg";
    const auto pictures = [&folder](const char* size, int count, const char* name) {
        return "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i color=size=" + std::string(size) +
               ":rate=10 -frames:v " + std::to_string(count) +
               " -c:v mjpeg -pix_fmt yuvj420p -f mjpeg '" + folder + "/" + name + "'";
    };
    ASSERT_EQ(0, system(pictures("320x240", 5, "small.mjpeg").c_str()));
    ASSERT_EQ(0, system(pictures("8200x8200", 1, "large.mjpeg").c_str()));
    ASSERT_EQ(0, system(("cat '" + folder + "/small.mjpeg' '" + folder + "/large.mjpeg' '" +
                         folder + "/small.mjpeg' > '" + path + "'")
                            .c_str()));
    LogWatch log;
    openAndStart(path);
    // Twice through the file: the fault is said once on the connection.
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 20; }));
    camera->stopStreaming();
    const std::string said = "a picture of the stream cannot be decoded and is left out: ";
    const std::string text = log.text();
    const size_t at = text.find(said);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(said, at + 1), std::string::npos) << text;
    EXPECT_EQ(std::string::npos, sink.events().find_first_of("LE")) << sink.events();
}

TEST_F(NetworkCameraTest, AddressesWithoutPicturesAreRefusedWithTheirReason) {
    const int port = FreePort();
    ChildProcess answers(
        {"/usr/bin/python3", NETCAM_TEST_SCRIPTS "/http_answers.py", std::to_string(port)});
    ASSERT_TRUE(WaitForPort(port, 10000));
    ScriptedServer silent({ScriptedServer::ReadLine(), ScriptedServer::Hang()});
    const std::string local = "http://127.0.0.1:";
    const std::string server = local + std::to_string(port);
    const struct {
        std::string url;
        const char* reason;
    } cases[] = {
        {local + std::to_string(FreePort()) + "/video", "refused"},
        {server + "/video", "not found"},
        {server + "/locked", "unauthorized"},
        {server + "/page", "no video stream"},
        {local + std::to_string(silent.port()) + "/video", "time-out"},
        {TestSubfolder("none") + "/missing.mp4", "not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        int32_t width = 0, height = 0;
        CStr reason;
        const auto start = Clock::now();
        EXPECT_FALSE(CNetworkCamera::probe(c.url.c_str(), 2000, width, height, reason));
        EXPECT_EQ(0, strncmp(reason.c_str(), c.reason, strlen(c.reason))) << reason.c_str();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the time limit holds";
    }
}

// A camera reached over HTTPS must show a certificate this machine trusts.
TEST_F(NetworkCameraTest, HttpsCameraWithAnUntrustedCertificateIsRefused) {
    const int port = FreePort();
    const std::string certs = MakeCertificate();
    ChildProcess answers({"/usr/bin/python3", NETCAM_TEST_SCRIPTS "/http_answers.py",
                          std::to_string(port), certs + "/cert.pem", certs + "/key.pem"});
    ASSERT_TRUE(WaitForPort(port, 10000));
    int32_t width = 0, height = 0;
    CStr reason;
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page";
    EXPECT_FALSE(CNetworkCamera::probe(url.c_str(), 3000, width, height, reason));
    EXPECT_STREQ("the secure connection failed (is the camera's certificate trusted?)",
                 reason.c_str());
}

TEST_F(NetworkCameraTest, ProbeGivesTheFirstPicturesSize) {
    MjpegServer server(FreePort(), "352x288", 25);
    int32_t width = 0, height = 0;
    CStr reason;
    ASSERT_TRUE(CNetworkCamera::probe(server.url().c_str(), 5000, width, height, reason))
        << reason.c_str();
    EXPECT_EQ(352, width);
    EXPECT_EQ(288, height);
}

TEST_F(NetworkCameraTest, PasswordNeverReachesTheLog) {
    LogWatch log;
    const std::string url =
        "http://viewer:S3cretWord@127.0.0.1:" + std::to_string(FreePort()) + "/video";
    CNetworkCamera refused(url.c_str());
    CStr reason;
    EXPECT_FALSE(refused.open(reason));
    int32_t width, height;
    EXPECT_FALSE(CNetworkCamera::probe(url.c_str(), 1000, width, height, reason));
    EXPECT_EQ(std::string::npos, log.text().find("S3cretWord")) << log.text();
    EXPECT_NE(std::string::npos, log.text().find("viewer:***@127.0.0.1")) << log.text();
}

TEST_F(NetworkCameraTest, StreamThatStopsIsReportedOnceAndComesBack) {
    const int port = FreePort();
    std::unique_ptr<MjpegServer> server(new MjpegServer(port));
    LogWatch log;
    openAndStart(server->url());
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 10; }));
    server.reset();
    ASSERT_TRUE(WaitUntil([&] { return sink.count('L') == 1; }, 10000));
    SleepMs(1500); // a failed try or two while the server is away
    server.reset(new MjpegServer(port));
    const size_t before = sink.samples();
    ASSERT_TRUE(WaitUntil([&] { return sink.count('B') == 1; }, 20000)) << sink.events();
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= before + 10; }));
    EXPECT_EQ(1u, sink.count('L'));
    const std::string events = sink.events();
    EXPECT_GT(events.find('S', events.find('L')), events.find('B')) << events;
    std::vector<std::string> lines;
    for (const std::string& message : log.messages())
        if (message.find("Network camera") == 0)
            lines.push_back(message);
    ASSERT_EQ(2u, lines.size()) << log.text();
    EXPECT_NE(std::string::npos, lines[0].find("the stream is lost ("));
    EXPECT_NE(std::string::npos, lines[1].find("the stream is back (640 x 480)"));
}

TEST_F(NetworkCameraTest, ServerThatNeverReturnsIsTriedWithoutNewThreadsAndStopEndsAtOnce) {
    const int port = FreePort();
    std::unique_ptr<MjpegServer> server(new MjpegServer(port));
    openAndStart(server->url());
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 5; }));
    server.reset();
    ASSERT_TRUE(WaitUntil([&] { return sink.count('L') == 1; }, 10000));
    const int threads = ThreadCount();
    SleepMs(7500); // tries after 1, 2 and 4 s, all refused
    EXPECT_EQ(threads, ThreadCount());
    EXPECT_EQ(std::string::npos, sink.events().find('B'));
    const auto start = Clock::now();
    camera->stopStreaming();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(NetworkCameraTest, StopEndsAtOnceWhileConnecting) {
    const int port = FreePort();
    std::unique_ptr<MjpegServer> server(new MjpegServer(port));
    openAndStart(server->url());
    ASSERT_TRUE(WaitUntil([&] { return sink.samples() >= 5; }));
    server.reset();
    SilentServer silent(port);
    const int before = silent.accepted();
    ASSERT_TRUE(WaitUntil([&] { return silent.accepted() > before; }, 10000));
    const auto start = Clock::now();
    camera->stopStreaming();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

} // namespace
