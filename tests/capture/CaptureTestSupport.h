#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "WaitUntil.h"
#include "capture/ICaptureBackend.h"
#include "capture/IDisplaySink.h"

// Device index of the k-th built-in test camera, after the machine's own cameras.
int TestCameraIndex(int k);

// A display that keeps the last frame shown, put together row by row as a
// display reads it; it can hold the frame thread inside presentFrame until
// released, as a display that is behind would.
class CRecordingDisplay : public IDisplaySink {
  public:
    bool presentFrame(const PreviewFrame& frame) override;
    void hold();
    void releaseHold();
    bool isHolding(); // a frame thread waits inside presentFrame
    uint64_t framesShown();
    // The last frame shown; false when none was.
    bool lastFrame(std::vector<uint8_t>& pixels, BITMAPINFOHEADER& header);
    // Forgets frames shown so far.
    void reset();

  private:
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_hold = false;           // guarded by m_lock
    bool m_holding = false;        // guarded by m_lock
    uint64_t m_shown = 0;          // guarded by m_lock
    std::vector<uint8_t> m_pixels; // guarded by m_lock
    BITMAPINFOHEADER m_header{};   // guarded by m_lock
};

// A sample sink that keeps every frame a camera delivers, and with halves
// set the same frame at half size beside it (empty when the camera gives
// none).
class CFrameCollector : public ISampleSink {
  public:
    explicit CFrameCollector(bool halves = false) : m_halves(halves) {}
    void onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) override;
    std::vector<std::vector<uint8_t>> frames();
    std::vector<std::vector<uint8_t>> halves();
    size_t count();

  private:
    const bool m_halves;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_frames; // guarded by m_lock
    std::vector<std::vector<uint8_t>> m_half;   // guarded by m_lock
};
