#pragma once

#include <cstdint>
#include <vector>

#include "base/FrameTypes.h"

// Writes text into a 24-bit bottom-up frame at its top-left corner, one
// cell of 10 x 15 pixels per character, transparent background. The glyphs
// of a monospace font ("Courier New" or a metric-compatible one) are
// rendered once, without smoothing, when the painter is made.
class CTimeTextPainter {
  public:
    static constexpr int kCellWidth = 10;
    static constexpr int kCellHeight = 15;

    CTimeTextPainter();
    // False when no font could be loaded; the text is then not drawn.
    bool ready() const { return !m_masks.empty(); }
    // colour: red + green*256 + blue*65536. Clipped to the frame.
    void draw(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text,
              uint32_t colour) const;

    // The font file fontconfig picks, empty when there is none.
    static std::vector<char> findFontFile();

  private:
    static constexpr int kFirstChar = 32;
    static constexpr int kLastChar = 126;
    static constexpr int kCellPixels = kCellWidth * kCellHeight;

    bool renderGlyphs(const char* fontFile);
    // One mask byte per cell pixel, 1 where the glyph covers it; cells in
    // character order from kFirstChar.
    std::vector<uint8_t> m_masks;
};
