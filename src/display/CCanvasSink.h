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

    // The part of the canvas a frame is shown in: the whole canvas
    // (stretched), or with proportions kept the largest part of the frame's
    // proportions, centred. Empty for an empty size.
    struct Place {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Place& other) const {
            return left == other.left && top == other.top && width == other.width &&
                   height == other.height;
        }
    };
    // A picture for the canvas and where on it it goes; the canvas around
    // it is left to the window (black bars).
    struct Picture {
        std::vector<uint32_t> pixels; // place.width x place.height display colours, top row first
        Place place;
        int sourceHeight = 0; // the camera frame's height
    };
    static Place placeOf(int32_t frameWidth, int32_t frameHeight, int canvasWidth, int canvasHeight,
                         bool keepProportions);

    CCanvasSink(WakeFn wake, void* context);

    // User-interface thread: the size frames are scaled to from the next one on.
    void setTargetSize(int width, int height);
    // User-interface thread: frames keep their proportions, from the next one on.
    void setKeepProportions(bool keep) { m_keepProportions.store(keep); }
    bool keepsProportions() const { return m_keepProportions.load(); }
    // User-interface thread: whether the window's picture can be seen.
    void setShown(bool shown) { m_shown.store(shown); }
    bool wantsFrames() const override { return m_shown.load(); }
    // Any thread: pictures are best made at the size they are shown at. With
    // proportions kept that follows the frame, known once one came.
    bool previewSize(int32_t& width, int32_t& height) const override;
    // Frame thread.
    bool presentFrame(const PreviewFrame& frame) override;
    // User-interface thread: exchanges the waiting picture with the caller's,
    // so buffers are reused in turn. False when none waits.
    bool takeFrame(Picture& picture);

    uint64_t presentedFrames() const { return m_presented.load(); }
    uint64_t replacedFrames() const { return m_slot.replaced(); }

  private:
    Place placeFor(int32_t frameWidth, int32_t frameHeight) const;

    WakeFn m_wake;
    void* m_context;
    std::atomic<bool> m_shown{true}; // written by the user-interface thread
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    std::atomic<bool> m_keepProportions{false}; // written by the user-interface thread
    // The size of the last frame, written by the frame thread.
    std::atomic<int32_t> m_frameWidth{0};
    std::atomic<int32_t> m_frameHeight{0};
    CFrameScaler m_scaler; // frame thread only
    Picture m_scaled;      // frame thread only
    CNewestSlot<Picture> m_slot;
    std::atomic<uint64_t> m_presented{0};
};
