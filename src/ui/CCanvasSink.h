#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CFrameScaler.h"
#include "capture/IDisplaySink.h"

// The camera window's end of the preview: the frame thread scales each
// finished frame to the canvas size and leaves it in a one-frame slot; a
// frame not yet taken is replaced by the newer one. When a frame lands in
// an empty slot the wake function runs (on the frame thread), so the
// user-interface thread can take it and only put it on the screen.
class CCanvasSink : public IDisplaySink {
  public:
    using WakeFn = void (*)(void* context);

    CCanvasSink(WakeFn wake, void* context);

    // User-interface thread: the size frames are scaled to from the next one on.
    void setTargetSize(int width, int height);
    // Frame thread.
    bool presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) override;
    // User-interface thread: exchanges the waiting picture with the caller's
    // buffer, so buffers are reused in turn. False when none waits.
    bool takeFrame(std::vector<uint32_t>& pixels, int& width, int& height);

    uint64_t presentedFrames() const { return m_presented.load(); }
    uint64_t replacedFrames() const { return m_replaced.load(); }

  private:
    WakeFn m_wake;
    void* m_context;
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    CFrameScaler m_scaler;          // frame thread only
    std::vector<uint32_t> m_scaled; // frame thread only
    std::mutex m_lock;
    std::vector<uint32_t> m_pending; // guarded by m_lock
    int m_pendingWidth = 0;          // guarded by m_lock
    int m_pendingHeight = 0;         // guarded by m_lock
    bool m_waiting = false;          // guarded by m_lock
    std::atomic<uint64_t> m_presented{0};
    std::atomic<uint64_t> m_replaced{0};
};
