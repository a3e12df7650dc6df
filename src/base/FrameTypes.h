#pragma once

#include <cstdint>

// Layout types of device-independent bitmaps and local times, with the same
// fields and sizes the stored formats (AVI headers) use.

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");

constexpr uint32_t BI_RGB = 0;

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "local time is eight 16-bit fields");

using FOURCC = uint32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Bytes per row of a bitmap: rows are padded to a multiple of 4 bytes.
constexpr int32_t BitmapStride(int32_t width, int32_t bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

// A part of a picture in shares of its width and height (0 to 1), from its
// top left, whatever the size it is drawn at; empty when it covers nothing.
struct PictureRegion {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// One compressed packet of a camera's own stream, valid only during the call
// that hands it over. code is the AVI four-character code of the stream.
struct EncodedPacket {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    bool keyFrame = false;
    FOURCC code = 0;
    int32_t width = 0;
    int32_t height = 0;
};
