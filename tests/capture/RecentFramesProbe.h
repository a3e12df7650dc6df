#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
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
        const int32_t halfBytes = sample.halfIsYuv
                                      ? HalfYuvPlanes(sample.header).bytes()
                                      : Rgb24ImageBytes(HalfFrameHeader(sample.header));
        if (sample.half && halfBytes > 0 && sample.halfLength == halfBytes) {
            (sample.pixels ? halvesBeside : halves).fetch_add(1);
            planes.fetch_add(sample.halfIsYuv ? 1 : 0);
            std::lock_guard<std::mutex> hold(m_lock);
            if (sample.halfIsYuv)
                FromPlanes(sample.half, HalfYuvPlanes(sample.header), m_half);
            else
                m_half.assign(sample.half, sample.half + halfBytes);
            m_header = sample.header;
            if (sample.pixels && sample.length == Rgb24ImageBytes(sample.header))
                besideDifference = std::max(besideDifference, MeanDifference(sample));
        }
    }
    // The last half-size picture in the frame layout and its frame's
    // header; empty when none came.
    std::vector<uint8_t> lastHalf(BITMAPINFOHEADER& header) {
        std::lock_guard<std::mutex> hold(m_lock);
        header = m_header;
        return m_half;
    }

    bool keeps = false;
    bool requests = false;
    // Half-size pictures without and beside the whole frame; of them in
    // YUV planes.
    std::atomic<uint64_t> offered{0}, whole{0}, halves{0}, halvesBeside{0}, planes{0};
    // Frame thread while it runs, the test after.
    int64_t last_ms = 0;
    // The largest mean difference per byte of a half-size picture from the
    // whole frame beside it (each pair of its pixels in every second row).
    double besideDifference = 0;
    bool rising = true;

  private:
    // m_half (this sample's, in the frame layout) against the whole frame.
    double MeanDifference(const CSampleExchange::Sample& sample) const {
        const BITMAPINFOHEADER half = HalfFrameHeader(sample.header);
        const int32_t stride = BitmapStride(sample.header.biWidth, 24);
        const int32_t halfStride = BitmapStride(half.biWidth, 24);
        const int32_t lastRow = sample.header.biHeight - 1;
        double sum = 0;
        for (int32_t y = 0; y < half.biHeight; ++y) { // from the top: bottom-up rows
            const uint8_t* whole = sample.pixels + int64_t(stride) * (lastRow - 2 * y);
            const uint8_t* made = &m_half[size_t(halfStride) * (half.biHeight - 1 - y)];
            for (int32_t x = 0; x < 3 * half.biWidth; ++x) {
                const int c = x % 3, pixel = x / 3;
                const int mean = (whole[6 * pixel + c] + whole[6 * pixel + 3 + c] + 1) / 2;
                sum += std::abs(mean - made[x]);
            }
        }
        return sum / (3.0 * half.biWidth * half.biHeight);
    }
    // Full-range YUV 4:2:0 as JPEG decoders read it, into bottom-up BGR rows.
    static void FromPlanes(const uint8_t* data, const Yuv420Planes& in, std::vector<uint8_t>& out) {
        const int32_t stride = BitmapStride(in.width, 24);
        out.assign(size_t(stride) * in.height, 0);
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                const double luma = data[in.lumaStride * y + x];
                const int32_t at = in.chromaStride * (y / 2) + x / 2;
                const double blue = data[in.blueOffset() + at] - 128.0;
                const double red = data[in.redOffset() + at] - 128.0;
                const double bgr[3] = {luma + 1.772 * blue, luma - 0.344136 * blue - 0.714136 * red,
                                       luma + 1.402 * red};
                uint8_t* pixel = &out[size_t(stride) * (in.height - 1 - y) + 3 * size_t(x)];
                for (int c = 0; c < 3; ++c)
                    pixel[c] = uint8_t(std::min(255.0, std::max(0.0, bgr[c] + 0.5)));
            }
    }

    std::mutex m_lock;
    std::vector<uint8_t> m_half; // guarded by m_lock
    BITMAPINFOHEADER m_header{}; // guarded by m_lock
};
