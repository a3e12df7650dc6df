#pragma once

#include <cstdint>
#include <vector>

#include "IDisplaySink.h"
#include "base/CNewestSlot.h"

// A display sink that holds at most one frame for the user-interface
// thread: a frame that has not been taken is replaced by the newer one.
// The notifier runs on the frame thread when a frame arrives in an empty
// mailbox (the window wakes its event loop with it).
class CFrameMailbox : public IDisplaySink {
  public:
    using Notifier = void (*)(void* context);

    explicit CFrameMailbox(Notifier notifier = nullptr, void* context = nullptr);

    bool presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) override;
    // Exchanges the waiting frame with the caller's buffer, so that buffers
    // are reused in turn and no frame is copied twice. False when none waits.
    bool takeFrame(std::vector<uint8_t>& pixels, BITMAPINFOHEADER& header);
    // Frames replaced before they were taken.
    uint64_t replacedFrames() const;

  private:
    struct Frame {
        std::vector<uint8_t> pixels;
        BITMAPINFOHEADER header;
    };

    Notifier m_notifier;
    void* m_context;
    Frame m_staging{}; // frame thread only
    CNewestSlot<Frame> m_slot;
};
