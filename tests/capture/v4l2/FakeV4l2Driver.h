#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "capture/v4l2/IV4l2Io.h"

// A camera driver's recorded answers: the formats, sizes and rates it lists,
// its controls, and mmap streaming of one recorded frame.
struct FakeFormat {
    uint32_t pixelformat;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    std::vector<uint32_t> fps;
};

class FakeV4l2Driver : public IV4l2Io {
  public:
    explicit FakeV4l2Driver(std::vector<FakeFormat> formats);

    void addControl(uint32_t id, int32_t minimum, int32_t maximum, int32_t defaultValue,
                    int32_t value);
    // Every dequeued buffer holds a copy of frame.
    void setFrame(std::vector<uint8_t> frame);
    int32_t control(uint32_t id);
    // Control writes in order: id, value.
    std::vector<std::pair<uint32_t, int32_t>> controlWrites();
    size_t buffersAllocated();
    v4l2_pix_format currentFormat();
    // From now on the request fails with error, as a driver that refuses it.
    void refuse(unsigned long request, int error);
    // From now on mapping a buffer, or waiting for a frame, fails with error.
    void refuseMapping(int error);
    void refuseWaiting(int error);

    int ioctl(unsigned long request, void* arg) override;
    void* mapBuffer(size_t length, int64_t offset) override;
    void unmapBuffer(void* start, size_t length) override;
    int waitReadable(int timeout_ms) override;

  private:
    static constexpr int64_t kOffsetStep = 0x100000;
    const FakeFormat* findFormat(uint32_t pixelformat) const;
    int fail(int error);
    int enumFormat(v4l2_fmtdesc& desc);
    int enumSize(v4l2_frmsizeenum& size);
    int enumInterval(v4l2_frmivalenum& ival);
    int tryFormat(v4l2_format& format, bool apply);
    int streamParm(v4l2_streamparm& parm, bool apply);
    int queryControl(v4l2_queryctrl& query);
    int accessControl(v4l2_control& control, bool write);
    int requestBuffers(v4l2_requestbuffers& request);
    int bufferCall(unsigned long request, v4l2_buffer& buf);

    std::mutex m_lock;
    std::vector<FakeFormat> m_formats;                  // fixed
    std::map<uint32_t, v4l2_queryctrl> m_controls;      // guarded by m_lock
    std::map<uint32_t, int32_t> m_values;               // guarded by m_lock
    std::vector<std::pair<uint32_t, int32_t>> m_writes; // guarded by m_lock
    v4l2_pix_format m_current{};                        // guarded by m_lock
    uint32_t m_fps = 30;                                // guarded by m_lock
    std::vector<std::vector<uint8_t>> m_buffers;        // guarded by m_lock
    std::deque<uint32_t> m_queued;                      // guarded by m_lock
    std::vector<uint8_t> m_frame;                       // guarded by m_lock
    bool m_streaming = false;                           // guarded by m_lock
    std::map<unsigned long, int> m_refused;             // guarded by m_lock
    int m_mapError = 0;                                 // guarded by m_lock
    int m_waitError = 0;                                // guarded by m_lock
};
