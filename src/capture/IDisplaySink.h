#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// Where the preview renderer hands each finished frame. Called on the frame
// thread; an implementation must not block on the display and must not
// queue: a frame the display has not taken yet is replaced by the newer one.
class IDisplaySink {
  public:
    virtual bool presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) = 0;

  protected:
    ~IDisplaySink() = default;
};
