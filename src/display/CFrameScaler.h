#pragma once

#include <cstdint>
#include <vector>

#include "base/FrameTypes.h"
#include "capture/IDisplaySink.h"

// Converts a camera frame (24-bit, blue-green-red, rows bottom-up and padded
// to 4 bytes) into a top-down picture of 32-bit display colours of any size,
// stretched in both directions. Each picture pixel blends the four frame
// pixels nearest to its centre, so a smaller picture reads only the frame
// pixels it needs. Keeps its sampling tables between calls of the same
// sizes. One thread at a time.
class CFrameScaler {
  public:
    // out is resized to width * height display colours
    // (base/DisplayColour.h). False for an empty size or a
    // header that is not a 24-bit bottom-up picture. A picture that comes
    // made at the size asked for is taken; one made for another size is
    // left for the frame, or refused without one.
    bool scale(const PreviewFrame& frame, int width, int height, std::vector<uint32_t>& out);
    bool scale(const uint8_t* pixels, const BITMAPINFOHEADER& header, int width, int height,
               std::vector<uint32_t>& out);

    // Where one picture column or row samples the frame: two neighbours and
    // the second one's share in 256ths.
    struct Tap {
        int32_t first;
        int32_t second;
        int32_t weight;
    };

  private:
    bool takePicture(const PreviewFrame& frame, int width, int height, std::vector<uint32_t>& out);
    void drawTextRow(const PreviewFrame& frame, const Tap& row, const uint32_t* made,
                     uint32_t* out);
    static void fillTaps(int32_t source, int32_t target, int32_t unit, std::vector<Tap>& taps);
    void fitTables(int32_t sourceWidth, int32_t sourceHeight, int width, int height);
    void scaleRow(const uint8_t* upper, const uint8_t* lower, int32_t lowerWeight, uint32_t* out);

    std::vector<Tap> m_columns;    // byte offsets into a frame row
    std::vector<Tap> m_rows;       // frame rows counted from the top
    std::vector<uint16_t> m_blend; // two frame rows blended, in 256ths
    std::vector<uint32_t> m_under; // a picture row without the text
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
};
