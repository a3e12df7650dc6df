#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// A frame on its way to the display: the camera's sample, left as it is,
// and the rows the time text covers, drawn into a band of their own so that
// the whole frame is never copied for the text. Valid only during the call
// that hands it over.
struct PreviewFrame {
    const uint8_t* pixels = nullptr; // 24-bit, bottom-up, rows padded to 4 bytes
    BITMAPINFOHEADER header{};
    const uint8_t* band = nullptr; // bandRows rows of the same stride, or none
    int32_t bandFirstRow = 0;      // the stored row the band's first row replaces
    int32_t bandRows = 0;
    const uint8_t* bandUnder = nullptr; // the band's rows as the frame has them, or none
    // The picture a backend made at the display's size: display colours (32
    // bits, base/DisplayColour.h), top row first. Without pixels, the band
    // holds the frame's own top rows.
    const uint8_t* scaled = nullptr;
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;

    // Stored row (0 is the bottom of the picture) as the display sees it.
    const uint8_t* row(int32_t stored, int32_t stride) const {
        const int32_t inBand = stored - bandFirstRow;
        if (band && inBand >= 0 && inBand < bandRows)
            return band + static_cast<int64_t>(inBand) * stride;
        return pixels + static_cast<int64_t>(stored) * stride;
    }
};

// Where the preview renderer hands each finished frame. Called on the frame
// thread; an implementation must not block on the display and must not
// queue: a frame the display has not taken yet is replaced by the newer one.
class IDisplaySink {
  public:
    virtual bool presentFrame(const PreviewFrame& frame) = 0;
    // Any thread: false while nothing would be seen (a minimised window), so
    // no picture is made for it.
    virtual bool wantsFrames() const { return true; }
    // Any thread: the size a frame is shown at, when the display takes a
    // picture made at that size instead of the whole frame.
    virtual bool previewSize(int32_t& width, int32_t& height) const {
        (void)width, (void)height;
        return false;
    }

  protected:
    ~IDisplaySink() = default;
};
