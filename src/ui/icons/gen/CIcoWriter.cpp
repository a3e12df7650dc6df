/*
 * Lays out an icon file as a directory followed by the pictures. The directory is written first,
 * so each picture's size and offset are computed in advance by imageBytes; appendImage must then
 * write exactly that many bytes, in the same order of pictures.
 */
#include "CIcoWriter.h"

#include <cstring>

#include "base/FrameTypes.h"

namespace {

constexpr int kDirectoryBytes = 6;
constexpr int kEntryBytes = 16;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

int maskStride(int width) {
    return BitmapStride(width, 1);
}

// Header, 4 bytes for each pixel and one mask row for each line. A change to what appendImage
// writes has to be matched here, or later offsets point to the wrong place.
uint32_t imageBytes(const CIconCanvas& picture) {
    return sizeof(BITMAPINFOHEADER) + picture.width() * picture.height() * 4 +
           maskStride(picture.width()) * picture.height();
}

} // namespace

void CIcoWriter::appendImage(const CIconCanvas& picture, std::vector<uint8_t>& out) {
    const int width = picture.width(), height = picture.height();
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height * 2; // colour bits and mask
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageBytes(picture) - sizeof header;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&header);
    out.insert(out.end(), raw, raw + sizeof header);
    const std::vector<IconColour>& pixels = picture.pixels();
    // Bitmap rows are stored from the bottom up, in the order blue, green, red, alpha.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const IconColour& c = pixels[static_cast<size_t>(y) * width + x];
            if (c.a == 0)
                out.insert(out.end(), {0, 0, 0, 0});
            else
                out.insert(out.end(), {c.b, c.g, c.r, c.a});
        }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride(width), 0);
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x].a == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

bool CIcoWriter::encode(const std::vector<const CIconCanvas*>& pictures,
                        std::vector<uint8_t>& out) {
    if (pictures.empty() || pictures.size() > 0xffff)
        return false;
    out.clear();
    put16(out, 0); // reserved
    put16(out, 1); // icon, not cursor
    put16(out, static_cast<uint32_t>(pictures.size()));
    // The first picture follows the whole directory: with two pictures at 6 + 2 * 16 = 38.
    uint32_t offset = kDirectoryBytes + kEntryBytes * static_cast<uint32_t>(pictures.size());
    for (const CIconCanvas* picture : pictures) {
        // The directory has one byte for each side, so 256 is the limit. On this failure out
        // already holds the start of a file.
        if (picture->width() > 256 || picture->height() > 256)
            return false;
        out.push_back(static_cast<uint8_t>(picture->width() & 0xff)); // 256 is written as 0
        out.push_back(static_cast<uint8_t>(picture->height() & 0xff));
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, imageBytes(*picture));
        put32(out, offset);
        offset += imageBytes(*picture);
    }
    for (const CIconCanvas* picture : pictures)
        appendImage(*picture, out);
    return true;
}
