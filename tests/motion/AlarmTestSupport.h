#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/CMsgQueue.h"
#include "capture/CCaptureDevice.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "settings/CPanelValues.h"

// A test camera that is opened at a size and rate but never started: the
// alarm reads its format, the test hands it the frames.
struct FormatOnlyCamera {
    FormatOnlyCamera(int32_t width, int32_t height, int32_t fps);
    CTestCamera* camera = new CTestCamera; // owned by the device
    CCaptureDevice device;
};

// The alarm with its two alarm-thread operations called by the test.
class AlarmProbe : public CMotionAlarm {
  public:
    using CMotionAlarm::CMotionAlarm;
    void frame(const CVideoFrame& frame);
    void end() { onMotionEnd(); }
};

// A 24-bit bottom-up frame of a moving scene at the given capture time
// (4 July, 13:05:09 plus ms milliseconds).
std::unique_ptr<CVideoFrame> SceneFrame(int32_t width, int32_t height, int n, int ms);

// A frame of uniform colour bands, top band first: blue, green, red, white
// (bytes in the frame's blue-green-red order, rows bottom-up).
std::unique_ptr<CVideoFrame> BandFrame(int32_t width, int32_t height);

// The jobs the alarm kept in the outbox folder, oldest first, taken out of
// it (an archive into its "taken" subfolder); the wake-up messages on the
// calling thread's queue are drained.
struct PostedJobs {
    std::vector<std::string> mails;                           // composed bytes
    std::vector<std::pair<std::string, std::string>> uploads; // archive path, remote name
};
PostedJobs TakePostedJobs(const std::string& outbox);

// The names in a zip archive, sorted; "unzip -t" must pass.
std::vector<std::string> ZipEntries(const std::string& archive, bool* intact);

// The attachments of a received mail, decoded by Python's mail parser into
// folder; their paths.
std::vector<std::string> SaveAttachments(const std::string& mailFile, const std::string& folder);
