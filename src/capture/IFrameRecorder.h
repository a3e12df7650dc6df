#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// The recording side of a camera: compresses a raw frame and appends it
// with its time text. Called by the frame thread under the device's
// recording lock while the recording flag is set, and stopped under the
// same lock.
class IFrameRecorder {
  public:
    // sizeBound_bytes: the largest acceptable compressed size.
    virtual void recordFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header,
                             int32_t sizeBound_bytes, const char* timeText) = 0;
    virtual void endRecording() = 0;

  protected:
    ~IFrameRecorder() = default;
};
