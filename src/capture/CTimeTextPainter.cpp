/*
 * Turns one monospace font into lists of pixel offsets and stamps text into frames from them.
 * Construction does the costly part: fontconfig names a font file, FreeType renders characters 32
 * to 126 into cell masks, and the masks become one shared list with index ranges per character.
 * Drawing then needs no font library: it walks the text twice, writing outline pixels first and
 * glyph pixels second. An empty list means that no font was loaded, and drawing then does nothing.
 */
#include "CTimeTextPainter.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "base/Log.h"

namespace {

// Faces in order of preference; all share Courier New's metrics or at least
// a fixed pitch.
const char* const kFaces[] = {"Courier New", "Liberation Mono", "monospace"};

bool matchMonospace(const char* family, std::vector<char>& path) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern)
        return false;
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // fontconfig answers with its nearest font when the family is not installed, so the answer's
    // own spacing is checked below; a proportional substitute is refused and the next face gets
    // its turn.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    int spacing = 0;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                       FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch &&
                       spacing == FC_MONO;
    if (found) {
        const size_t n = strlen(reinterpret_cast<const char*>(file));
        // The string belongs to match, so it is copied before match is destroyed; the extra byte
        // takes the terminating zero along, so that data() serves as a C string.
        path.assign(reinterpret_cast<const char*>(file),
                    reinterpret_cast<const char*>(file) + n + 1);
    }
    FcPatternDestroy(match);
    return found;
}

// Sizes the face so that its line (ascender to descender) fills the cell
// height and one advance fills the cell width.
bool sizeToCell(FT_Face face) {
    const FT_UInt zero = FT_Get_Char_Index(face, '0');
    if (!zero || FT_Load_Glyph(face, zero, FT_LOAD_NO_SCALE) != 0 || face->glyph->advance.x <= 0)
        return false;
    const double line = static_cast<double>(face->ascender - face->descender);
    // Converts font units to the EM size in pixels that FreeType expects. With 2048 units per EM
    // and a line of 2320, the height is 15 * 2048 / 2320 = 13.2, so 13; an advance of 1229 gives a
    // width of 10 * 2048 / 1229 = 16.7, so 17.
    const FT_UInt height = static_cast<FT_UInt>(
        std::lround(CTimeTextPainter::kCellHeight * face->units_per_EM / line));
    const FT_UInt width = static_cast<FT_UInt>(std::lround(
        CTimeTextPainter::kCellWidth * face->units_per_EM / double(face->glyph->advance.x)));
    return FT_Set_Pixel_Sizes(face, width, height) == 0;
}

void copyGlyphToCell(const FT_GlyphSlot glyph, int baseline, uint8_t* cell) {
    const FT_Bitmap& bitmap = glyph->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // bitmap_top counts upwards from the baseline, cell rows downwards: with baseline 11 and
        // bitmap_top 8 the first row lands on y = 3.
        const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= CTimeTextPainter::kCellHeight)
            continue;
        const uint8_t* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = glyph->bitmap_left + static_cast<int>(col);
            // A mono bitmap packs eight pixels into a byte, leftmost in the highest bit: column 10
            // is bit 0x20 of byte 1.
            if (x >= 0 && x < CTimeTextPainter::kCellWidth && (bits[col / 8] & (0x80 >> (col % 8))))
                cell[y * CTimeTextPainter::kCellWidth + x] = 1;
        }
    }
}

// colour: red + green*256 + blue*65536, as the frame stores it.
void ToBgr(uint32_t colour, uint8_t (&bgr)[3]) {
    bgr[0] = static_cast<uint8_t>(colour >> 16);
    bgr[1] = static_cast<uint8_t>(colour >> 8);
    bgr[2] = static_cast<uint8_t>(colour);
}

// Whether the glyph of a cell mask covers x, y (outside the cell it does not).
bool Covers(const uint8_t* mask, int x, int y) {
    return x >= 0 && y >= 0 && x < CTimeTextPainter::kCellWidth &&
           y < CTimeTextPainter::kCellHeight && mask[y * CTimeTextPainter::kCellWidth + x];
}

// Around a glyph pixel, diagonals included: the outline is closed.
bool TouchesGlyph(const uint8_t* mask, int x, int y) {
    // The centre pixel counts too, so listPixels first checks that the pixel itself is not
    // covered.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (Covers(mask, x + dx, y + dy))
                return true;
    return false;
}

} // namespace

CTimeTextPainter::CTimeTextPainter() {
    const std::vector<char> file = findFontFile();
    if (file.empty() || !renderGlyphs(file.data()))
        WriteLog("No monospace font for the time overlay");
}

std::vector<char> CTimeTextPainter::findFontFile() {
    std::vector<char> path;
    if (!FcInit())
        return path;
    for (const char* face : kFaces)
        if (matchMonospace(face, path))
            break;
    return path;
}

bool CTimeTextPainter::renderGlyphs(const char* fontFile) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face;
    bool ok = FT_New_Face(library, fontFile, 0, &face) == 0;
    if (ok) {
        ok = sizeToCell(face);
        // FreeType gives scaled metrics in 1/64 pixel.
        const int baseline = static_cast<int>(face->size->metrics.ascender >> 6);
        std::vector<uint8_t> masks(static_cast<size_t>(kLastChar - kFirstChar + 1) * kCellPixels);
        for (int c = kFirstChar; ok && c <= kLastChar; ++c) {
            // A character that fails to render keeps its zeroed mask and draws nothing; the others
            // still go ahead.
            if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
                continue;
            copyGlyphToCell(face->glyph, baseline, &masks[size_t(c - kFirstChar) * kCellPixels]);
        }
        if (ok)
            listPixels(masks);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

void CTimeTextPainter::listPixels(const std::vector<uint8_t>& masks) {
    std::vector<CellPixel> pixels;
    for (int c = 0; c <= kLastChar - kFirstChar; ++c) {
        const uint8_t* mask = &masks[size_t(c) * kCellPixels];
        GlyphPixels& glyph = m_glyphs[c];
        glyph.first = uint32_t(pixels.size());
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x)
                if (Covers(mask, x, y))
                    pixels.push_back({int8_t(x), int8_t(y)});
        glyph.outline = uint32_t(pixels.size());
        // Scans one pixel past each side of the cell, where a glyph touching the edge has its
        // outline. If the first character were a single pixel, its ranges would be first 0,
        // outline 1, end 9.
        for (int y = -1; y <= kCellHeight; ++y)
            for (int x = -1; x <= kCellWidth; ++x)
                if (!Covers(mask, x, y) && TouchesGlyph(mask, x, y))
                    pixels.push_back({int8_t(x), int8_t(y)});
        glyph.end = uint32_t(pixels.size());
    }
    m_pixels.swap(pixels);
}

// A character just right of the frame still has its outline's left column in it.
void CTimeTextPainter::drawPixels(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text,
                                  bool outlines, const uint8_t (&bgr)[3]) const {
    const int32_t stride = BitmapStride(header.biWidth, 24);
    for (int i = 0; text[i] && i * kCellWidth <= header.biWidth; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        // A character outside the range is skipped but still takes up its cell, since left follows
        // i.
        if (c < kFirstChar || c > kLastChar)
            continue;
        const GlyphPixels& glyph = m_glyphs[c - kFirstChar];
        const uint32_t end = outlines ? glyph.end : glyph.outline;
        const int left = i * kCellWidth;
        for (uint32_t k = outlines ? glyph.outline : glyph.first; k < end; ++k) {
            const int x = left + m_pixels[k].x, y = m_pixels[k].y;
            // The top picture row is stored last: at height 240, y = 0 goes to stored row 239. The
            // test also drops outline pixels at x = -1 or y = -1.
            if (x >= 0 && y >= 0 && x < header.biWidth && y < header.biHeight)
                memcpy(pixels + int64_t(header.biHeight - 1 - y) * stride + x * 3, bgr, 3);
        }
    }
}

void CTimeTextPainter::draw(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text,
                            uint32_t colour) const {
    if (m_pixels.empty() || !pixels || header.biWidth <= 0 || header.biHeight <= 0)
        return;
    uint8_t bgr[3], dark[3];
    ToBgr(colour, bgr);
    ToBgr(kOutlineColour, dark);
    drawPixels(pixels, header, text, true, dark);
    drawPixels(pixels, header, text, false, bgr);
}
