#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetcamTestSupport.h"
#include "RecordTestSupport.h"
#include "base/CMsgQueue.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/netcam/CNetworkCamera.h"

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

TEST(NetworkCameraDeviceTest, RecordingStaysOneFileAcrossALostStream) {
    UseTestRootAsProgramFolder();
    const int port = FreePort();
    std::unique_ptr<MjpegServer> server(new MjpegServer(port, "320x240", 25));
    CNetworkCamera* camera = new CNetworkCamera(server->url().c_str());
    CStr reason;
    ASSERT_TRUE(camera->open(reason)) << reason.c_str();
    CCaptureDevice device;
    ASSERT_TRUE(device.open(camera, "Yard"));
    CConnectionMessages messages;
    device.setConnectionEvents(&messages);
    const CaptureCounters& counters = device.counters();
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= 5; }));
    const std::string path = TempPath("yard.avi");
    ASSERT_TRUE(device.startRecording(path.c_str(), MakeFourCC('M', 'J', 'P', 'G'), 65))
        << device.recordingStartReason();
    const uint64_t atStart = counters.processed.load();
    ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= atStart + 10; }));

    server.reset();
    ASSERT_TRUE(WaitUntil([&] { return !device.isConnected(); }, 10000));
    EXPECT_EQ("0", messages.states());
    const uint64_t whileLost = counters.processed.load();
    SleepMs(1000);
    EXPECT_EQ(whileLost, counters.processed.load()) << "no frames while the stream is lost";
    EXPECT_TRUE(device.isRecording());

    server.reset(new MjpegServer(port, "320x240", 25));
    ASSERT_TRUE(WaitUntil([&] { return device.isConnected(); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return counters.processed.load() >= whileLost + 10; }));
    EXPECT_EQ("01", messages.states());
    EXPECT_EQ(1u, counters.reconnects.load());
    EXPECT_GE(counters.decoded.load(), counters.processed.load());
    ASSERT_TRUE(device.stopRecording());
    device.stop();

    int status = -1;
    const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,nb_read_frames",
                              path, &status);
    EXPECT_EQ(0, status);
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(4u, rows[0].size());
    EXPECT_EQ("mjpeg", rows[0][0]);
    EXPECT_EQ("320", rows[0][1]);
    EXPECT_EQ("240", rows[0][2]);
    EXPECT_GE(ToNumber(rows[0][3]), 20);
    EXPECT_EQ("", RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"));
}

} // namespace
