#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "TestLog.h"
#include "base/CLockedList.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"

namespace {

// A port on 127.0.0.1 that nothing listens on: bound once, then closed.
int RefusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    close(fd);
    return ntohs(address.sin_port);
}

NetworkCameraConfig Camera(const char* name, const std::string& url) {
    return NetworkCameraConfig::fromTyped(name, url.c_str(), "");
}

class CaptureServiceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        CCaptureService::setStoredNetworkCameras({});
        CCaptureService::setCommandLineCameras({});
        CCaptureService::setTestCameraCount(0);
    }
};

} // namespace

// Network cameras come after the V4L2 nodes and before the test cameras,
// stored ones first, and are named by the usual enumeration rule.
TEST_F(CaptureServiceTest, NetworkCamerasAreListedBetweenV4l2AndTestCameras) {
    CCaptureService::setTestCameraCount(1);
    CCaptureService::setStoredNetworkCameras(
        {Camera("Door", "rtsp://127.0.0.1/door"), Camera("Door:2", "rtsp://127.0.0.1/d2")});
    CCaptureService::setCommandLineCameras({Camera("Door", "http://127.0.0.1/mjpg")});
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    ASSERT_GE(names.size(), 4u);
    const size_t first = names.size() - 4; // after whatever V4L2 nodes this machine has
    const char* expected[] = {"Door", "Door:2", "Door", "Test camera"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(names[first + i].c_str(), expected[i]);

    CLockedList entries(true);
    ASSERT_TRUE(CCaptureDevice::enumerateDevices(entries));
    const char* entryNames[] = {"Door   NO.1", "Door 2   NO.1", "Door   NO.3",
                                "Test camera   NO.1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(
            static_cast<CCameraEntry*>(entries.at(static_cast<int>(first) + i))->name.c_str(),
            entryNames[i]);

    // The test camera behind them still opens by its index.
    CCaptureDevice device;
    ASSERT_TRUE(device.open(TestCameraIndex(0)));
    EXPECT_NE(device.testCamera(), nullptr);
}

// A camera that cannot be reached gives no device, under its own name, and
// one log line that shows the address without its password.
TEST_F(CaptureServiceTest, UnreachableNetworkCameraIsLoggedWithoutPasswordAndKept) {
    const int port = RefusedPort();
    ASSERT_GT(port, 0);
    const std::string url = "rtsp://admin:Pw-77x@127.0.0.1:" + std::to_string(port) + "/stream";
    CCaptureService::setCommandLineCameras({Camera("Porch", url)});
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    const int index = static_cast<int>(names.size()) - 1;
    const size_t mark = LogSize();
    CStr name;
    CTestCamera* testCamera = reinterpret_cast<CTestCamera*>(1);
    // Taken as a camera that is down: it is tried again once streaming starts.
    std::unique_ptr<ICaptureBackend> camera(CCaptureService::openDevice(index, name, &testCamera));
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(name.c_str(), "Porch");
    EXPECT_EQ(testCamera, nullptr);
    BITMAPINFOHEADER header{};
    int64_t interval_100ns = 0;
    EXPECT_TRUE(camera->getFormat(header, interval_100ns));
    EXPECT_EQ(header.biWidth, 640);
    const std::string log = LogSince(mark);
    EXPECT_EQ(log.find("Pw-77x"), std::string::npos) << log;
    EXPECT_NE(log.find("Network camera Porch (rtsp://admin:***@127.0.0.1:" + std::to_string(port) +
                       "/stream) cannot be opened: refused; it is tried again until it answers"),
              std::string::npos)
        << log;
}
