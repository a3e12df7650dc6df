#pragma once

#include <cstdint>

struct AVFrame;
struct SwsContext;

// Decoded pictures into the frame layout (BGR24, bottom-up, rows padded to
// 4 bytes), into the display's colours (base/DisplayColour.h, top row
// first) or into a JPEG's YUV planes (Yuv420Planes), in one libswscale
// pass, scaled to the size asked for.
class CBgrConverter {
  public:
    enum class Layout { Frame, DisplayColours, JpegPlanes };

    // A picture at half the decoded height or less is made from every other
    // decoded row for the display always, for the frame layout when asked:
    // the scaler then works through half the rows.
    explicit CBgrConverter(Layout layout = Layout::Frame, bool everyOtherRow = false)
        : m_layout(layout), m_everyOtherRow(everyOtherRow || layout == Layout::DisplayColours) {}
    ~CBgrConverter();
    CBgrConverter(const CBgrConverter&) = delete;
    CBgrConverter& operator=(const CBgrConverter&) = delete;

    // Writes frame as a width x height image at dest; the bytes written, 0
    // when it does not fit in capacity or cannot be converted.
    int32_t convert(const AVFrame& frame, int32_t width, int32_t height, uint8_t* dest,
                    int32_t capacity);

  private:
    bool prepare(const AVFrame& frame, int32_t width, int32_t height);
    // The width the library scales a picture of that width to.
    int32_t scaledWidthFor(int32_t width) const;
    int32_t convertPlanes(const AVFrame& frame, int32_t width, int32_t height, uint8_t* dest,
                          int32_t capacity);

    const Layout m_layout;
    const bool m_everyOtherRow;
    SwsContext* m_context = nullptr; // the converting thread only, like the keys below
    int m_sourceFormat = -1;
    int m_sourceRange = -1;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
