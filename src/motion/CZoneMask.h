#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "base/CStr.h"

// Which parts of a camera's picture are watched: a grid of 32 x 24 cells
// over the picture, each watched or ignored. Cells are numbered row by row
// from the top left, whatever the picture's size.
//
// Stored text: empty when every cell is watched; otherwise 192 hexadecimal
// digits, one bit per cell in cell order, the first cell in the highest bit
// of the first digit, 1 = ignored.
class CZoneMask {
  public:
    static constexpr int kColumns = 32;
    static constexpr int kRows = 24;
    static constexpr int kCells = kColumns * kRows;
    static constexpr int kTextLength = kCells / 4;

    bool ignored(int column, int row) const { return m_ignored[cellIndex(column, row)]; }
    void setIgnored(int column, int row, bool ignored) {
        m_ignored[cellIndex(column, row)] = ignored;
    }
    bool empty() const { return m_ignored.none(); }
    int ignoredCells() const { return static_cast<int>(m_ignored.count()); }
    void clear() { m_ignored.reset(); }
    void invert() { m_ignored.flip(); }
    bool operator==(const CZoneMask& other) const { return m_ignored == other.m_ignored; }
    bool operator!=(const CZoneMask& other) const { return !(*this == other); }

    CStr toText() const;
    // False (and the mask left as it was) when the text is neither empty
    // nor 192 hexadecimal digits.
    bool parse(const char* text);
    // A camera's stored text; unreadable text watches everything and says
    // so in the log, once per reading.
    static CZoneMask FromStored(const char* text, const char* cameraName);

    // The cell that holds pixel (x, y) of a width x height picture, y
    // counted from the top.
    static int cellColumn(int x, int width) {
        return static_cast<int>(int64_t(x) * kColumns / width);
    }
    static int cellRow(int y, int height) { return static_cast<int>(int64_t(y) * kRows / height); }

    // One byte per pixel of a width x height picture, rows from the top:
    // 255 where watched, 0 where ignored.
    std::vector<uint8_t> pixelMask(int width, int height) const;

  private:
    static int cellIndex(int column, int row) { return row * kColumns + column; }

    std::bitset<kCells> m_ignored;
};
