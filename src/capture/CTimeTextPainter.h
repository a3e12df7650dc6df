#pragma once

#include <cstdint>
#include <vector>

#include "base/FrameTypes.h"

// Writes text into a 24-bit bottom-up frame at its top-left corner, one
// cell of 10 x 15 pixels per character, transparent background. Each glyph
// has a dark outline one pixel wide, so that text of any colour can be read
// on a picture of the same colour or a bright one. The glyphs of a
// monospace font ("Courier New" or a metric-compatible one) are rendered
// once, without smoothing, when the painter is made.
class CTimeTextPainter {
  public:
    static constexpr int kCellWidth = 10;
    static constexpr int kCellHeight = 15;
    // The picture rows the text may change: its cells and the outline's
    // row below them.
    static constexpr int kTextRows = kCellHeight + 1;
    static constexpr uint32_t kOutlineColour = 0; // black

    CTimeTextPainter();
    // False when no font could be loaded; the text is then not drawn.
    bool ready() const { return !m_pixels.empty(); }
    // colour: red + green*256 + blue*65536. Clipped to the frame.
    void draw(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text,
              uint32_t colour) const;

    // The font file fontconfig picks, empty when there is none.
    static std::vector<char> findFontFile();

  private:
    static constexpr int kFirstChar = 32;
    static constexpr int kLastChar = 126;
    static constexpr int kCellPixels = kCellWidth * kCellHeight;

    // A pixel of a glyph or its outline, from its cell's top-left corner;
    // an outline reaches one pixel beyond the cell.
    struct CellPixel {
        int8_t x;
        int8_t y;
    };
    // Where a character's pixels lie in m_pixels: its glyph from first,
    // then its outline from outline to end.
    struct GlyphPixels {
        uint32_t first = 0;
        uint32_t outline = 0;
        uint32_t end = 0;
    };

    bool renderGlyphs(const char* fontFile);
    // Lists the pixels of each cell mask (one byte per cell pixel, 1 where
    // the glyph covers it) and of the ring around them.
    void listPixels(const std::vector<uint8_t>& masks);
    // The outlines of all characters go first, so that no outline covers a
    // neighbouring glyph.
    void drawPixels(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text,
                    bool outlines, const uint8_t (&bgr)[3]) const;

    std::vector<CellPixel> m_pixels; // every character's, in character order from kFirstChar
    GlyphPixels m_glyphs[kLastChar - kFirstChar + 1];
};
