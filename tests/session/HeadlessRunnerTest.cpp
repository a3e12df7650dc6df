#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/AppGlobals.h"
#include "capture/CCaptureService.h"
#include "session/CHeadlessRunner.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// Started before its camera is there, the headless program waits instead of
// ending, says so once however often it looks, and opens the camera when it
// comes, found by its name without the running number.
TEST(HeadlessRunnerTest, CameraThatComesLaterIsOpened) {
    ProgramFolder folder;
    CCaptureService::setTestCameraCount(0);
    HeadlessOptions options;
    options.cameras = {"Test camera"};
    options.cameraCheck_ms = 50;
    CHeadlessRunner runner(options);
    int status = -1;
    std::thread thread([&] { status = runner.run(); });
    const std::string waiting = "Headless: No camera could be opened; waiting for cameras";
    const std::string missing =
        "Headless: Camera Test camera is not connected; no camera is connected now";
    EXPECT_TRUE(WaitUntil([&] { return LogText().find(waiting) != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // about ten looks
    CCaptureService::setTestCameraCount(1);
    EXPECT_TRUE(WaitUntil([] {
        return LogText().find("\nCamera Test camera   NO.1 opened") != std::string::npos;
    })) << LogText();
    g_quit = 1;
    thread.join();
    g_quit = 0;
    CCaptureService::setTestCameraCount(0);
    EXPECT_EQ(status, 0);
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, waiting), 1u) << log;
    EXPECT_EQ(Occurrences(log, missing), 1u) << log;
    EXPECT_NE(log.find("\nCamera Test camera   NO.1 closed"), std::string::npos) << log;
}
