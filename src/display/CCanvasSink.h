#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "CFrameScaler.h"
#include "base/CNewestSlot.h"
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
    // User-interface thread: whether the window's picture can be seen.
    void setShown(bool shown) { m_shown.store(shown); }
    bool wantsFrames() const override { return m_shown.load(); }
    // Any thread: pictures are best made at the canvas's size.
    bool previewSize(int32_t& width, int32_t& height) const override;
    // Frame thread.
    bool presentFrame(const PreviewFrame& frame) override;
    // User-interface thread: exchanges the waiting picture with the caller's
    // buffer, so buffers are reused in turn. False when none waits.
    // sourceHeight, when given, receives the camera frame's height.
    bool takeFrame(std::vector<uint32_t>& pixels, int& width, int& height,
                   int* sourceHeight = nullptr);

    uint64_t presentedFrames() const { return m_presented.load(); }
    uint64_t replacedFrames() const { return m_slot.replaced(); }

  private:
    struct Picture {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        int sourceHeight = 0;
    };

    WakeFn m_wake;
    void* m_context;
    std::atomic<bool> m_shown{true}; // written by the user-interface thread
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    CFrameScaler m_scaler; // frame thread only
    Picture m_scaled;      // frame thread only
    CNewestSlot<Picture> m_slot;
    std::atomic<uint64_t> m_presented{0};
};
