/*
 * Converts a grid of ignored picture cells to and from hexadecimal text, and expands it to one
 * byte per pixel. Each digit holds four cells, and toText and parse must keep the same bit order
 * for stored masks to survive a round trip.
 */
#include "CZoneMask.h"

#include "base/Log.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

} // namespace

CStr CZoneMask::toText() const {
    if (empty())
        return CStr();
    char text[kTextLength + 1];
    for (int i = 0; i < kTextLength; ++i) {
        int nibble = 0;
        // The lowest cell goes into the highest bit: cells 1, 0, 1, 0 build 10, written as "a".
        for (int b = 0; b < 4; ++b)
            nibble = nibble << 1 | static_cast<int>(m_ignored[i * 4 + b]);
        text[i] = kHexDigits[nibble];
    }
    text[kTextLength] = '\0';
    return CStr(text);
}

bool CZoneMask::parse(const char* text) {
    // Filled separately, so text that fails halfway leaves the current mask unchanged. Null or
    // empty text is valid and clears every cell.
    std::bitset<kCells> cells;
    if (text && *text) {
        int i = 0;
        for (; i < kTextLength && text[i]; ++i) {
            const int nibble = HexDigitValue(text[i]);
            if (nibble < 0)
                return false;
            for (int b = 0; b < 4; ++b)
                cells[i * 4 + b] = (nibble >> (3 - b) & 1) != 0;
        }
        // Rejects both short text, where the loop stopped early, and long text, where a character
        // follows the last digit.
        if (i != kTextLength || text[i] != '\0')
            return false;
    }
    m_ignored = cells;
    return true;
}

CZoneMask CZoneMask::FromStored(const char* text, const char* cameraName) {
    CZoneMask mask;
    if (!mask.parse(text)) {
        CStr line;
        line.format("Zones of camera %s unreadable (not %d hexadecimal digits): the whole "
                    "picture is watched",
                    cameraName, kTextLength);
        WriteLog(line.c_str());
    }
    return mask;
}

std::vector<uint8_t> CZoneMask::pixelMask(int width, int height) const {
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    // The column depends on x alone, so it is worked out once per picture instead of once per
    // pixel.
    std::vector<int> columnOf(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columnOf[x] = cellColumn(x, width);
    for (int y = 0; y < height; ++y) {
        const int row = cellRow(y, height);
        uint8_t* line = &pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x)
            line[x] = ignored(columnOf[x], row) ? 0 : 255;
    }
    return pixels;
}
