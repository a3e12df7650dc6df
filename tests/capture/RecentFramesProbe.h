#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/CCaptureDevice.h"
#include "capture/CaptureTypes.h"

// A detector that keeps the seconds before an event and may want every
// frame itself: what it is offered, whole or at half size, and the last
// half-size picture.
class RecentFramesProbe : public IDetectorStatus {
  public:
    bool detectorRunning() const override { return true; }
    bool takeFrameRequest() override { return requests; }
    bool frameRequested() override { return requests; }
    bool keepsRecentFrames() override { return keeps; }
    void offerRecent(const CSampleExchange::Sample& sample, const SYSTEMTIME& time) override {
        const int64_t at_ms =
            ((time.wHour * 60 + time.wMinute) * 60 + time.wSecond) * 1000 + time.wMilliseconds;
        rising = rising && at_ms >= last_ms;
        last_ms = at_ms;
        offered.fetch_add(1);
        if (sample.pixels && sample.length == Rgb24ImageBytes(sample.header))
            whole.fetch_add(1);
        const int32_t halfBytes = Rgb24ImageBytes(HalfFrameHeader(sample.header));
        if (!sample.pixels && sample.half && halfBytes > 0 && sample.halfLength == halfBytes) {
            halves.fetch_add(1);
            std::lock_guard<std::mutex> hold(m_lock);
            m_half.assign(sample.half, sample.half + halfBytes);
            m_header = sample.header;
        }
    }
    // The last half-size picture and its frame's header; empty when none came.
    std::vector<uint8_t> lastHalf(BITMAPINFOHEADER& header) {
        std::lock_guard<std::mutex> hold(m_lock);
        header = m_header;
        return m_half;
    }

    bool keeps = false;
    bool requests = false;
    std::atomic<uint64_t> offered{0}, whole{0}, halves{0};
    // Frame thread while it runs, the test after.
    int64_t last_ms = 0;
    bool rising = true;

  private:
    std::mutex m_lock;
    std::vector<uint8_t> m_half; // guarded by m_lock
    BITMAPINFOHEADER m_header{}; // guarded by m_lock
};
