/*
 * Computes the sizes and row layouts of 24-bit frames, of their half-size versions and of YUV
 * planes, with Rgb24ImageBytes deciding which sizes are usable.
 */
#include "CaptureTypes.h"

// The order must follow the PROPERTY_ enum, whose values index it; one name too few would leave a
// null pointer at the end.
const char* const kPropertyNames[PROPERTY_COUNT] = {
    "Brightness",  "Contrast",     "Hue",
    "Saturation",  "Sharpness",    "Gamma",
    "ColorEnable", "WhiteBalance", "BacklightCompensation",
    "Gain",        "Exposure",
};

BITMAPINFOHEADER MakeRgb24Header(int32_t width, int32_t height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(Rgb24ImageBytes(header));
    return header;
}

BITMAPINFOHEADER HalfFrameHeader(const BITMAPINFOHEADER& header) {
    BITMAPINFOHEADER half = header;
    half.biWidth = header.biWidth / 2;
    half.biHeight = header.biHeight / 2;
    half.biSizeImage = static_cast<uint32_t>(Rgb24ImageBytes(half));
    return half;
}

Yuv420Planes Yuv420PlanesOf(int32_t width, int32_t height) {
    Yuv420Planes planes;
    if (Rgb24ImageBytes(MakeRgb24Header(width, height)) == 0)
        return planes;
    planes.width = width;
    planes.height = height;
    // A width of 101 gives a luma stride of 112, 51 chroma samples and a chroma stride of 56.
    planes.lumaStride = (width + 15) & ~15;
    planes.chromaWidth = (width + 1) / 2;
    planes.chromaHeight = (height + 1) / 2;
    planes.chromaStride = planes.lumaStride / 2;
    return planes;
}

Yuv420Planes HalfYuvPlanes(const BITMAPINFOHEADER& header) {
    // A side of 1 halves to 0, and the planes then come back all 0.
    const BITMAPINFOHEADER half = HalfFrameHeader(header);
    return Yuv420PlanesOf(half.biWidth, half.biHeight);
}

int32_t Rgb24ImageBytes(const BITMAPINFOHEADER& header) {
    // At this limit a frame takes 49152 * 16384 = 805306368 bytes, which still fits int32_t.
    constexpr int32_t kMaxSide = 16384;
    if (header.biWidth <= 0 || header.biHeight <= 0 || header.biWidth > kMaxSide ||
        header.biHeight > kMaxSide)
        return 0;
    return BitmapStride(header.biWidth, 24) * header.biHeight;
}
