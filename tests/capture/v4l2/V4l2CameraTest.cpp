/*
 * Runs the V4L2 camera and its converter against a driver that lives in memory, and checks the
 * listed sizes, the negotiated format, control writes, converted pictures and log lines. Each
 * camera takes over the driver it is given, while the test keeps a plain pointer to set frames and
 * faults, which is good only as long as the camera holds that driver. A red and blue picture goes
 * in as YUYV or JPEG, passes through the driver's buffers and the converter, and reaches a
 * collector as bottom-up BGR. Frames and log lines arrive while the test runs on, so it waits for
 * them before it looks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "CaptureTestSupport.h"
#include "FakeV4l2Driver.h"
#include "RecordTestSupport.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "base/AppGlobals.h"
#include "capture/v4l2/CV4l2Camera.h"
#include "capture/v4l2/CV4l2Converter.h"

namespace {

// Has to be even, since one YUYV group covers two pixels.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// The test picture: red over the top half, blue below.
bool isTopHalf(uint32_t y) {
    return y < kHeight / 2;
}

// Builds 32 groups of 4 bytes for each of the 48 rows, 6144 bytes in all, which is just what the
// driver reserves for this size.
std::vector<uint8_t> yuyvFrame() {
    std::vector<uint8_t> frame;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2) {
            // BT.601 studio range: red is Y 81 U 90 V 240, blue is Y 41 U 240 V 110.
            const uint8_t yuyv[4] = {81, 90, 81, 240}, blue[4] = {41, 240, 41, 110};
            // The array called yuyv holds the red pair, blue the blue one, both in the byte order
            // Y U Y V.
            const uint8_t* px = isTopHalf(y) ? yuyv : blue;
            frame.insert(frame.end(), px, px + 4);
        }
    return frame;
}

// Draws the picture as RGB with the top row first and has libjpeg compress it in memory.
std::vector<uint8_t> mjpegFrame() {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
            const uint8_t* px = isTopHalf(y) ? red : blue;
            rgb.insert(rgb.end(), px, px + 3);
        }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // Must be in place before jpeg_create_compress, which reports its own errors through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Given a null buffer, jpeg_mem_dest allocates one and enlarges it as needed. It then belongs
    // to the caller and is released with free.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    // The colour space must be known before jpeg_set_defaults, which derives the other settings
    // from it.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[cinfo.next_scanline * kWidth * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied after jpeg_finish_compress, because the pointer and size are final only then.
    std::vector<uint8_t> jpeg(out, out + outSize);
    free(out);
    return jpeg;
}

// Checks a frame of our layout against the test picture, away from the
// border between the halves.
void expectTestPicture(const std::vector<uint8_t>& dib) {
    const uint32_t stride = BitmapStride(kWidth, 24);
    // 192 bytes a row make 9216 in all. A wrong size leaves this helper before it reads past the
    // end, but the calling test goes on.
    ASSERT_EQ(dib.size(), stride * kHeight);
    // With libjpeg's default colour subsampling one colour block spans 16 rows, so rows 16 to 31
    // can mix both colours around the border at 24. The chosen rows lie outside that band, two in
    // each half.
    for (uint32_t y : {2u, 10u, 37u, 45u}) {
        const uint8_t* row = &dib[(kHeight - 1 - y) * stride]; // bottom-up rows
        for (uint32_t x : {0u, 31u, 63u}) {
            const uint8_t* px = row + x * 3;
            // Bytes are in the order blue, green, red. The top half wants 255 in the last and 0 in
            // the first, the bottom half the reverse, so a picture that is upside down or has its
            // colours swapped fails. The tolerance of 24 leaves room for rounding and JPEG loss.
            const int wantRed = isTopHalf(y) ? 255 : 0;
            EXPECT_NEAR(px[2], wantRed, 24) << "x " << x << " y " << y;
            EXPECT_NEAR(px[1], 0, 24) << "x " << x << " y " << y;
            EXPECT_NEAR(px[0], 255 - wantRed, 24) << "x " << x << " y " << y;
        }
    }
}

// Pairs a camera format with the function that makes a frame in it.
struct ConversionCase {
    uint32_t pixelformat;
    std::vector<uint8_t> (*makeFrame)();
};

TEST(V4l2ConverterTest, CameraFramesBecomeBottomUpBgr) {
    const ConversionCase cases[] = {{V4L2_PIX_FMT_YUYV, yuyvFrame},
                                    {V4L2_PIX_FMT_MJPEG, mjpegFrame}};
    for (const ConversionCase& c : cases) {
        // The driver offers this one format, so the negotiation has no other to fall back on.
        FakeV4l2Driver driver({{c.pixelformat, {{kWidth, kHeight}}, {30}}});
        CV4l2Converter converter;
        ASSERT_TRUE(converter.create(driver));
        v4l2_format source, dest;
        // source becomes the camera's side and dest the wanted one; prepare needs both before the
        // first convert.
        ASSERT_TRUE(converter.negotiate(kWidth, kHeight, source, dest));
        EXPECT_EQ(source.fmt.pix.pixelformat, c.pixelformat);
        ASSERT_TRUE(converter.prepare(source, dest));
        const std::vector<uint8_t> raw = c.makeFrame();
        std::vector<uint8_t> dib(BitmapStride(kWidth, 24) * kHeight);
        // convert returns the number of bytes it wrote, here the whole 9216. With room for just
        // 100 it returns 0 rather than part of a picture.
        ASSERT_EQ(
            converter.convert(raw.data(), raw.size(), dib.data(), static_cast<int32_t>(dib.size())),
            static_cast<int32_t>(dib.size()));
        expectTestPicture(dib);
        EXPECT_EQ(converter.convert(raw.data(), raw.size(), dib.data(), 100), 0); // too small
    }
}

// The caller passes the driver on to a camera, which deletes it. 1280 x 720 exists in MJPEG alone,
// 320 x 240 and 64 x 48 in YUYV alone, so for these the size decides the format. The driver starts
// in its first entry, 640 x 480 at 30.
FakeV4l2Driver* makeDriver() {
    return new FakeV4l2Driver(
        {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}, {kWidth, kHeight}}, {30, 15}},
         {V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 480}}, {30}}});
}

TEST(V4l2CameraTest, FrameSizesOfAllFormatsAreCapabilities) {
    CV4l2Camera camera(makeDriver());
    ASSERT_TRUE(camera.open());
    // The order of the list is left open, so flags note the two sizes; without them a missing size
    // would go unnoticed.
    bool saw720 = false, saw240 = false;
    for (int i = 0; i < camera.capabilityCount(); ++i) {
        CaptureCapability caps;
        ASSERT_TRUE(camera.capability(i, caps));
        if (caps.inputWidth == 1280 && caps.inputHeight == 720) {
            saw720 = true;
            EXPECT_EQ(FramesPerSecond(caps.minInterval_100ns), 30);
            EXPECT_EQ(FramesPerSecond(caps.maxInterval_100ns), 30);
        }
        if (caps.inputWidth == 320 && caps.inputHeight == 240) {
            saw240 = true;
            // The shortest interval belongs to the fastest rate, so the minimum stands for 30 and
            // the maximum for 15 frames a second.
            EXPECT_EQ(FramesPerSecond(caps.minInterval_100ns), 30);
            EXPECT_EQ(FramesPerSecond(caps.maxInterval_100ns), 15);
        }
    }
    EXPECT_TRUE(saw720);
    EXPECT_TRUE(saw240);
    CaptureCapability caps;
    // The count itself is one past the last valid index.
    EXPECT_FALSE(camera.capability(camera.capabilityCount(), caps));
}

TEST(V4l2CameraTest, FormatIsNegotiatedOnTheCamerasOwnFormats) {
    FakeV4l2Driver* driver = makeDriver();
    CV4l2Camera camera(driver);
    ASSERT_TRUE(camera.open());
    BITMAPINFOHEADER header = MakeRgb24Header(1280, 720);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    // MJPEG is the second format of the driver, so this shows that the choice follows the size and
    // not the order.
    EXPECT_EQ(driver->currentFormat().pixelformat, V4L2_PIX_FMT_MJPEG);
    int64_t interval_100ns;
    ASSERT_TRUE(camera.getFormat(header, interval_100ns));
    EXPECT_EQ(header.biWidth, 1280);
    // The camera reports the converted picture, 24 bits a pixel, and not the format it reads from
    // the driver.
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(FramesPerSecond(interval_100ns), 30);

    // Filled in anew, because getFormat has overwritten it.
    header = MakeRgb24Header(320, 240);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 15));
    EXPECT_EQ(driver->currentFormat().pixelformat, V4L2_PIX_FMT_YUYV);
    ASSERT_TRUE(camera.getFormat(header, interval_100ns));
    EXPECT_EQ(header.biHeight, 240);
    EXPECT_EQ(FramesPerSecond(interval_100ns), 15);

    ASSERT_TRUE(camera.setFormat(nullptr, 0)); // back to what the camera had at open
    ASSERT_TRUE(camera.getFormat(header, interval_100ns));
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(FramesPerSecond(interval_100ns), 30);
}

TEST(V4l2CameraTest, SizesOnlyOfferedInFormatsWithoutConversionAreNotListed) {
    CV4l2Camera camera(new FakeV4l2Driver(
        {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {30}}, {V4L2_PIX_FMT_H264, {{1920, 1080}}, {30}}}));
    ASSERT_TRUE(camera.open());
    // Two sizes are offered, but nothing converts H264, so its 1920 x 1080 is left out.
    ASSERT_EQ(camera.capabilityCount(), 1);
    CaptureCapability caps;
    ASSERT_TRUE(camera.capability(0, caps));
    EXPECT_EQ(caps.inputWidth, 640);
}

// Each failure leaves one log line that names the step and the driver's reason.
class V4l2FailureLogTest : public ::testing::Test {
  protected:
    std::string log() { return LogText(); }
    ProgramFolder m_home;
};

TEST_F(V4l2FailureLogTest, CameraWithoutConvertibleFormatFailsToOpen) {
    CV4l2Camera camera(new FakeV4l2Driver({{V4L2_PIX_FMT_H264, {{640, 480}}, {30}}}));
    EXPECT_FALSE(camera.open());
    // More text follows the colon in the log, so only the start of the line is compared.
    EXPECT_NE(log().find("Video capture: no format converts to BGR24: "), std::string::npos)
        << log();
}

TEST_F(V4l2FailureLogTest, RefusedRequestsAreLoggedWithTheDriversReason) {
    struct Case {
        unsigned long request;
        int error;
        const char* line;
    };
    const Case cases[] = {
        {VIDIOC_QUERYCAP, ENODEV, "Video capture: VIDIOC_QUERYCAP failed: No such device"},
        {VIDIOC_REQBUFS, ENOMEM, "Video capture: VIDIOC_REQBUFS failed: Cannot allocate memory"},
        {VIDIOC_STREAMON, EBUSY, "Video capture: VIDIOC_STREAMON failed: Device or resource busy"},
    };
    for (const Case& c : cases) {
        FakeV4l2Driver* driver = makeDriver();
        CV4l2Camera camera(driver);
        // Refusing VIDIOC_QUERYCAP makes open itself fail. The other two requests are refused
        // after a successful open, so that the failure falls into startStreaming.
        const bool opens = c.request != VIDIOC_QUERYCAP;
        if (!opens)
            driver->refuse(c.request, c.error);
        ASSERT_EQ(camera.open(), opens) << c.line;
        if (opens) {
            driver->refuse(c.request, c.error);
            CFrameCollector collector;
            EXPECT_FALSE(camera.startStreaming(&collector)) << c.line;
        }
        // The log may still hold lines of earlier cases, but the three texts differ, so none can
        // stand in for another.
        EXPECT_NE(log().find(c.line), std::string::npos) << log();
    }
}

// A stream that can not start, or that breaks off, says why in one line.
TEST_F(V4l2FailureLogTest, StreamFailuresAreLoggedWithTheirReason) {
    struct Case {
        const char* name;
        bool whileStreaming; // the fault comes after the first frame
        // Gets the live driver, so the fault can be set in the middle of a stream.
        std::function<void(FakeV4l2Driver&)> fault;
        const char* line;
    };
    const Case cases[] = {
        {"mapping", false, [](FakeV4l2Driver& d) { d.refuseMapping(ENOMEM); },
         "Video capture: stream buffer 0 can not be mapped: Cannot allocate memory"},
        {"waiting", true, [](FakeV4l2Driver& d) { d.refuseWaiting(EIO); },
         "Video capture stopped: the camera does not answer (waiting for a frame failed: "
         "Input/output error)"},
        {"dequeueing", true, [](FakeV4l2Driver& d) { d.refuse(VIDIOC_DQBUF, ENODEV); },
         "Video capture stopped: the camera does not answer (VIDIOC_DQBUF failed: No such "
         "device)"},
        {"queueing", true, [](FakeV4l2Driver& d) { d.refuse(VIDIOC_QBUF, EINVAL); },
         "Video capture stopped: the camera does not answer (VIDIOC_QBUF failed: Invalid "
         "argument)"},
    };
    for (const Case& c : cases) {
        FakeV4l2Driver* driver = makeDriver();
        driver->setFrame(yuyvFrame());
        // No setReopen here, so a fault ends the stream. With one set, the camera waits for the
        // device instead, as a later test shows.
        CV4l2Camera camera(driver);
        ASSERT_TRUE(camera.open()) << c.name;
        BITMAPINFOHEADER header = MakeRgb24Header(kWidth, kHeight);
        ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30)) << c.name;
        CFrameCollector collector;
        // The mapping fault must be there before the start, which then fails. The others are set
        // after a first frame, so the running stream meets them on one of its next rounds.
        if (!c.whileStreaming) {
            c.fault(*driver);
            EXPECT_FALSE(camera.startStreaming(&collector)) << c.name;
        } else {
            ASSERT_TRUE(camera.startStreaming(&collector)) << c.name;
            ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 1; })) << c.name;
            c.fault(*driver);
        }
        // The line of a broken stream is written some time after the fault, so the log is read
        // again until it appears.
        EXPECT_TRUE(WaitUntil([&] { return log().find(c.line) != std::string::npos; }))
            << c.name << "\n"
            << log();
        // Called in both branches, also after a start that failed.
        camera.stopStreaming();
    }
}

// Opens a camera on a driver with a chosen set of controls. Current values differ from most
// defaults, so a test can tell which of the two the camera returned: exposure stands at 156 with a
// default of 250.
class V4l2ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = makeDriver();
        driver->addControl(V4L2_CID_BRIGHTNESS, -64, 64, 0, 10);
        // Aperture priority means that the camera picks the exposure time itself, so exposure
        // starts out automatic.
        driver->addControl(V4L2_CID_EXPOSURE_AUTO, 0, 3, 3, V4L2_EXPOSURE_APERTURE_PRIORITY);
        driver->addControl(V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 250, 156);
        driver->addControl(V4L2_CID_COLOR_KILLER, 0, 1, 0, 0);
        // Automatic gain is on by default but off at the moment, so gain has to read as manual.
        driver->addControl(V4L2_CID_AUTOGAIN, 0, 1, 1, 0);
        driver->addControl(V4L2_CID_GAIN, 0, 255, 32, 40);
        camera.reset(new CV4l2Camera(driver));
        ASSERT_TRUE(camera->open());
    }
    // Owned by camera; kept here to look at the controls and writes from the driver's side.
    FakeV4l2Driver* driver;
    std::unique_ptr<CV4l2Camera> camera;
};

TEST_F(V4l2ControlTest, RangesComeFromTheMappedControls) {
    PropertyRange range;
    ASSERT_TRUE(camera->getPropertyRange(PROPERTY_BRIGHTNESS, range));
    EXPECT_EQ(range.minimum, -64);
    EXPECT_EQ(range.maximum, 64);
    // Brightness has no control for an automatic mode, so manual is all it offers. Exposure and
    // gain each have one beside their value.
    EXPECT_EQ(range.flags, PROPERTY_FLAG_MANUAL);
    ASSERT_TRUE(camera->getPropertyRange(PROPERTY_EXPOSURE, range));
    EXPECT_EQ(range.minimum, 3);
    EXPECT_EQ(range.defaultValue, 250);
    EXPECT_EQ(range.flags, PROPERTY_FLAG_MANUAL | PROPERTY_FLAG_AUTO);
    ASSERT_TRUE(camera->getPropertyRange(PROPERTY_COLOR_ENABLE, range));
    EXPECT_EQ(range.defaultValue, 1);                            // colour killer off by default
    EXPECT_FALSE(camera->getPropertyRange(PROPERTY_HUE, range)); // the camera has none
}

TEST_F(V4l2ControlTest, ValuesAndAutomaticModeAreRead) {
    int32_t value, flags;
    ASSERT_TRUE(camera->getProperty(PROPERTY_EXPOSURE, value, flags));
    EXPECT_EQ(value, 156);
    // The flag comes from the separate mode control, which stands at aperture priority.
    EXPECT_EQ(flags, PROPERTY_FLAG_AUTO);
    ASSERT_TRUE(camera->getProperty(PROPERTY_GAIN, value, flags));
    EXPECT_EQ(value, 40);
    EXPECT_EQ(flags, PROPERTY_FLAG_MANUAL);
    ASSERT_TRUE(camera->getProperty(PROPERTY_COLOR_ENABLE, value, flags));
    // Colour enable is the colour killer turned round: the killer at 0 reads as 1.
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(camera->getProperty(PROPERTY_SHARPNESS, value, flags));
}

TEST_F(V4l2ControlTest, ManualValueSwitchesTheAutomaticModeOffFirst) {
    ASSERT_TRUE(camera->setProperty(PROPERTY_EXPOSURE, 300, 0));
    // The whole list is compared, so order and number of writes both count. The mode goes first
    // because a camera in automatic mode chooses the exposure time itself.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, {V4L2_CID_EXPOSURE_ABSOLUTE, 300}};
    EXPECT_EQ(driver->controlWrites(), expected);
    ASSERT_TRUE(camera->setProperty(PROPERTY_EXPOSURE, 300, PROPERTY_FLAG_AUTO));
    EXPECT_EQ(driver->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    ASSERT_TRUE(camera->setProperty(PROPERTY_COLOR_ENABLE, 0, 0));
    // Turned round on writing as well: switching colour off sets the killer to 1.
    EXPECT_EQ(driver->control(V4L2_CID_COLOR_KILLER), 1);
}

TEST_F(V4l2ControlTest, RefusedValuesAndModesFail) {
    // In turn: a value above the maximum of 64, an automatic mode brightness does not have, a
    // property without a control, and an id one past the last property.
    EXPECT_FALSE(camera->setProperty(PROPERTY_BRIGHTNESS, 100, 0));
    EXPECT_FALSE(camera->setProperty(PROPERTY_BRIGHTNESS, 5, PROPERTY_FLAG_AUTO));
    EXPECT_FALSE(camera->setProperty(PROPERTY_HUE, 0, 0));
    EXPECT_FALSE(camera->setProperty(PROPERTY_COUNT, 0, 0));
    // Still the value from SetUp, so none of the refused calls reached the control.
    EXPECT_EQ(driver->control(V4L2_CID_BRIGHTNESS), 10);
}

TEST(V4l2StreamingTest, MappedBuffersAreConvertedUntilStopped) {
    FakeV4l2Driver* driver = makeDriver();
    CV4l2Camera camera(driver);
    ASSERT_TRUE(camera.open());
    BITMAPINFOHEADER header = MakeRgb24Header(kWidth, kHeight);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    driver->setFrame(yuyvFrame());
    CFrameCollector collector;
    ASSERT_TRUE(camera.startStreaming(&collector));
    EXPECT_FALSE(camera.setFormat(&header, kHundredNsPerSecond / 30)); // not while streaming
    ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 3; }));
    // Four is the most the driver grants.
    EXPECT_EQ(driver->buffersAllocated(), 4u);
    ASSERT_TRUE(camera.stopStreaming());
    // Stopping has to give the buffers back as well, not just switch the stream off.
    EXPECT_EQ(driver->buffersAllocated(), 0u);
    const size_t frames = collector.count();
    expectTestPicture(collector.frames().back());
    // The driver can deliver a frame every 10 ms, so a stream that was still running would have
    // time for several more.
    SleepMs(50);
    EXPECT_EQ(collector.count(), frames); // nothing after stop
}

} // namespace

namespace {

// Frames and the connection changes a camera reports, in order: 'S' a
// frame, 'L' lost, 'B' back.
class CConnectionCollector : public CFrameCollector {
  public:
    // The base class takes the frame first and the event is added after it returns, so m_lock is
    // not held during the base's own work.
    void onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) override {
        CFrameCollector::onSample(header, writer);
        std::lock_guard<std::mutex> hold(m_lock);
        m_events += 'S';
    }
    void onConnectionChange(bool connected) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events += connected ? 'B' : 'L';
    }
    std::string events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }

  private:
    // A lock of this class alone; it protects the event string, not the frames of the base class.
    std::mutex m_lock;
    std::string m_events; // guarded by m_lock
};

// The node of an unplugged camera: absent until plugged in again, then a
// fresh driver each time it is opened.
struct CPluggableNode {
    // The members are atomic because the test changes and reads them while the camera calls reopen
    // during a stream.
    std::atomic<bool> present{true};
    std::atomic<int> opens{0};
    // Belongs to the camera that received it; the test may look at it only while that camera still
    // holds it.
    std::atomic<FakeV4l2Driver*> latest{nullptr};
    IV4l2Io* reopen() {
        // Counted before the check for presence, so a test can wait for an attempt that found
        // nothing. Null tells the camera that the device is still absent.
        ++opens;
        if (!present.load())
            return nullptr;
        FakeV4l2Driver* driver = makeDriver();
        driver->setFrame(yuyvFrame());
        latest.store(driver);
        return driver;
    }
};

TEST_F(V4l2FailureLogTest, VanishedCameraIsWaitedForAndStreamsAgainInTheSameFormat) {
    const struct {
        const char* name;
        std::function<void(FakeV4l2Driver&)> unplug;
        const char* why;
    } cases[] = {
        {"dequeueing", [](FakeV4l2Driver& d) { d.refuse(VIDIOC_DQBUF, ENODEV); },
         "VIDIOC_DQBUF failed: No such device"},
        {"waiting", [](FakeV4l2Driver& d) { d.refuseWaiting(EIO); },
         "waiting for a frame failed: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases log the same kind of lines, so each reads the log from its own start.
        const size_t mark = LogSize();
        FakeV4l2Driver* driver = makeDriver();
        driver->setFrame(yuyvFrame());
        // Declared before the camera and so destroyed after it, because the reopen function keeps
        // a reference to it.
        CPluggableNode node;
        CV4l2Camera camera(driver);
        camera.setReopen([&node] { return node.reopen(); });
        ASSERT_TRUE(camera.open());
        BITMAPINFOHEADER header = MakeRgb24Header(kWidth, kHeight);
        // 15 is not the rate a fresh driver starts with, so finding it again later shows that it
        // was restored.
        ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 15));
        CConnectionCollector collector;
        ASSERT_TRUE(camera.startStreaming(&collector));
        ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 2; }));

        // Goes absent before the fault is set; otherwise the first reopening could succeed at once
        // and leave no gap to test.
        node.present.store(false);
        c.unplug(*driver); // the camera deletes this driver from here on
        ASSERT_TRUE(WaitUntil([&] { return collector.events().find('L') != std::string::npos; }));
        ASSERT_TRUE(WaitUntil([&] { return node.opens.load() >= 1; }));
        PropertyRange range;
        // With the device gone, property calls have to fail and not reach for the old driver.
        EXPECT_FALSE(camera.getPropertyRange(PROPERTY_BRIGHTNESS, range));
        const size_t whileGone = collector.count();
        node.present.store(true);
        ASSERT_TRUE(WaitUntil([&] { return collector.events().find('B') != std::string::npos; }));
        ASSERT_TRUE(WaitUntil([&] { return collector.count() >= whileGone + 3; }));
        const std::string events = collector.events();
        // The first frame after the loss must also be the first after the return. In SSLBSS both
        // searches give 4; in SSLSBS they give 3 and 5, which betrays a frame in the gap.
        EXPECT_EQ(events.find('S', events.find('L')), events.find('S', events.find('B')))
            << "no frame while the camera is gone: " << events;
        // A fresh driver starts at 640 x 480, so 64 x 48 here means that the camera set the format
        // again by itself.
        const v4l2_pix_format format = node.latest.load()->currentFormat();
        EXPECT_EQ(kWidth, format.width);
        EXPECT_EQ(kHeight, format.height);
        expectTestPicture(collector.frames().back());
        BITMAPINFOHEADER after;
        int64_t interval_100ns;
        ASSERT_TRUE(camera.getFormat(after, interval_100ns));
        EXPECT_EQ(kWidth, static_cast<uint32_t>(after.biWidth));
        EXPECT_EQ(15, FramesPerSecond(interval_100ns));
        ASSERT_TRUE(camera.stopStreaming());

        const std::string log = LogSince(mark);
        EXPECT_NE(std::string::npos, log.find(std::string("Video capture: the camera is gone (") +
                                              c.why + "); waiting for it to come back"))
            << log;
        EXPECT_NE(std::string::npos, log.find("Video capture: the camera is back (64 x 48)"))
            << log;
        // A loss that is waited out must not be logged as the end of the stream.
        EXPECT_EQ(std::string::npos, log.find("Video capture stopped")) << log;
    }
}

TEST(V4l2StreamingTest, StopEndsAtOnceWhileAVanishedCameraIsWaitedFor) {
    FakeV4l2Driver* driver = makeDriver();
    driver->setFrame(yuyvFrame());
    CPluggableNode node;
    // Absent from the start, yet open succeeds, since the first driver goes straight to the camera
    // and the node is asked only on reopening.
    node.present.store(false);
    CV4l2Camera camera(driver);
    camera.setReopen([&node] { return node.reopen(); });
    ASSERT_TRUE(camera.open());
    BITMAPINFOHEADER header = MakeRgb24Header(kWidth, kHeight);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    CConnectionCollector collector;
    ASSERT_TRUE(camera.startStreaming(&collector));
    ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 1; }));
    driver->refuse(VIDIOC_DQBUF, ENODEV);
    // One attempt has been made in vain by now, so the stop comes while the camera is waiting.
    ASSERT_TRUE(WaitUntil([&] { return node.opens.load() >= 1; }));
    EXPECT_TRUE(ReturnsWithin([&] { camera.stopStreaming(); }, 1000));
    // From the loss on there is nothing but the 'L': no frame and no return.
    EXPECT_EQ("L", collector.events().substr(collector.events().find('L')));
}

} // namespace
