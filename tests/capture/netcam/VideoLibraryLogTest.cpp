#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <string>
#include <thread>

#include "NetcamTestSupport.h"
#include "capture/netcam/CNetworkCamera.h"
#include "capture/netcam/VideoLibraryLog.h"

namespace {

TEST(VideoLibraryLogTest, ErrorsBecomeOneMaskedLineAndTheRestIsLeftOut) {
    const struct {
        int level;
        const char* part;
        const char* text;
        const char* line;
    } cases[] = {
        {AV_LOG_ERROR, "tcp", "Connection to tcp://127.0.0.1:9 failed: Connection refused\n",
         "Video library: [tcp] Connection to tcp://127.0.0.1:9 failed: Connection refused"},
        {AV_LOG_FATAL, "", "out of memory\n", "Video library: out of memory"},
        {AV_LOG_ERROR, "http", "Opening 'http://eve:Secret1@127.0.0.1:9/v' failed\n",
         "Video library: [http] Opening 'http://eve:***@127.0.0.1:9/v' failed"},
        {AV_LOG_ERROR, "rtsp", "two\nlines\r\n", "Video library: [rtsp] two lines"},
        {AV_LOG_ERROR, "h264", "\n", ""},
        {AV_LOG_ERROR, "http",
         "Stream ends prematurely at 276399397, should be 18446744073709551615\n",
         "Video library: [http] the connection ended after 276399397 bytes"},
        {AV_LOG_ERROR, "http", "Stream ends prematurely at 1000, should be 5000\n",
         "Video library: [http] the connection ended after 1000 of 5000 bytes"},
        {AV_LOG_WARNING, "mjpeg", "EOI missing, emulating\n", ""},
        {AV_LOG_INFO, "tcp", "rtsp://a:b@127.0.0.1/ opened\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.line, VideoLibraryLogLine(c.level, c.part, c.text).c_str());
    }
}

// What the library says about a refused connection lands in the log, not
// on the program's stderr.
TEST(VideoLibraryLogTest, LibraryMessagesOfARefusedCameraReachTheLog) {
    UseTestRootAsProgramFolder();
    StartVideoLibraryLogBurst(); // earlier tests' refused connections count for nothing
    LogWatch log;
    const std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/video";
    CNetworkCamera refused(url.c_str());
    CStr reason;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.open(reason));
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", stderrText);
    EXPECT_NE(std::string::npos,
              log.text().find("Video library: [tcp] Connection to tcp://127.0.0.1:"))
        << log.text();
}

} // namespace

namespace {

// A camera whose HTTP stream of unknown length ends: the log tells it in our
// words, with neither the library's own sentence nor its stand-in for the
// length it does not know.
TEST(VideoLibraryLogTest, AnHttpStreamThatEndsIsToldInOurWords) {
    UseTestRootAsProgramFolder();
    StartVideoLibraryLogBurst();
    const std::string picture = MakeVideoFile("still.jpg", "mjpeg", 1, 25);
    ASSERT_FALSE(picture.empty());
    const int port = FreePort();
    ChildProcess server({"/usr/bin/python3", NETCAM_TEST_SCRIPTS "/mjpeg_ends.py",
                         std::to_string(port), picture, "10"});
    ASSERT_TRUE(WaitForListener(port));
    LogWatch log;
    CNetworkCamera camera(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    CStr reason;
    ASSERT_TRUE(camera.open(reason)) << reason.c_str();
    CEventSink sink;
    ASSERT_TRUE(camera.startStreaming(&sink));
    for (int i = 0; i < 200 && sink.count('L') == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    camera.stopStreaming();
    ASSERT_EQ(1u, sink.count('L')) << log.text();
    const std::string text = log.text();
    EXPECT_EQ(std::string::npos, text.find("prematurely")) << text;
    EXPECT_EQ(std::string::npos, text.find("18446744073709551615")) << text;
    EXPECT_EQ(std::string::npos, text.find("Input/output error")) << text;
    EXPECT_NE(std::string::npos, text.find("Video library: [http] the connection ended after "))
        << text;
    EXPECT_NE(std::string::npos, text.find("the stream is lost (the connection broke off)"))
        << text;
}

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// A stream that damages every picture must not fill the log.
TEST(VideoLibraryLogTest, ABurstOfErrorsIsCut) {
    UseTestRootAsProgramFolder();
    RouteVideoLibraryLog();
    StartVideoLibraryLogBurst();
    LogWatch log;
    for (int i = 0; i < 50; ++i)
        av_log(nullptr, AV_LOG_ERROR, "damaged picture %d\n", i);
    av_log(nullptr, AV_LOG_WARNING, "only a warning\n");
    EXPECT_EQ(20u, Occurrences(log.text(), "Video library: damaged picture"));
    EXPECT_EQ(std::string::npos, log.text().find("only a warning"));
}

} // namespace

namespace {

// A camera down for days is tried every 30 s: the log has its loss once, not
// the library's reason at every try; other threads still log theirs.
TEST(VideoLibraryLogTest, TriesOfALostCameraAddNoLibraryLines) {
    UseTestRootAsProgramFolder();
    RouteVideoLibraryLog();
    StartVideoLibraryLogBurst();
    LogWatch log;
    const std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/video";
    CNetworkCamera camera(url.c_str());
    camera.openWaiting(320, 240, 25);
    CEventSink sink;
    ASSERT_TRUE(camera.startStreaming(&sink));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500)); // tries at 0, 1 and 3 s
    av_log(nullptr, AV_LOG_ERROR, "from another thread\n");
    camera.stopStreaming();
    EXPECT_EQ(sink.events(), "L");
    EXPECT_EQ(1u, Occurrences(log.text(), "the stream is lost (refused)")) << log.text();
    EXPECT_EQ(1u, Occurrences(log.text(), "Video library:")) << log.text();
    EXPECT_EQ(1u, Occurrences(log.text(), "Video library: from another thread"));
}

} // namespace
