#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// One stream capability as the video format dialog lists it. Only
// capabilities that deliver 24-bit RGB frames are answered.
struct CaptureCapability {
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
    int32_t minOutputWidth = 0;
    int32_t minOutputHeight = 0;
    int32_t maxOutputWidth = 0;
    int32_t maxOutputHeight = 0;
    int32_t granularityX = 0;
    int32_t granularityY = 0;
    int64_t minInterval_100ns = 0;
    int64_t maxInterval_100ns = 0;
};

// Range of one picture property in the device's own units.
struct PropertyRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 0;
    int32_t defaultValue = 0;
    int32_t flags = 0; // PROPERTY_FLAG_* the device offers
};

enum : int32_t {
    PROPERTY_FLAG_AUTO = 1,
    PROPERTY_FLAG_MANUAL = 2,
};

enum : int {
    PROPERTY_BRIGHTNESS,
    PROPERTY_CONTRAST,
    PROPERTY_HUE,
    PROPERTY_SATURATION,
    PROPERTY_SHARPNESS,
    PROPERTY_GAMMA,
    PROPERTY_COLOR_ENABLE,
    PROPERTY_WHITE_BALANCE,
    PROPERTY_BACKLIGHT_COMPENSATION,
    PROPERTY_GAIN,
    PROPERTY_EXPOSURE,
    PROPERTY_COUNT
};

// Names by property index: settings keys (upper-cased) and dialog labels.
extern const char* const kPropertyNames[PROPERTY_COUNT];

constexpr int64_t kHundredNsPerSecond = 10000000;

// Whole frames per second for a frame interval; 0 for an interval of 0.
inline int32_t FramesPerSecond(int64_t interval_100ns) {
    return interval_100ns > 0 ? static_cast<int32_t>(kHundredNsPerSecond / interval_100ns) : 0;
}

// Frame interval for a whole rate; 0 for a rate that is not positive.
inline int64_t FrameInterval100ns(int32_t fps) {
    return fps > 0 ? static_cast<int64_t>(static_cast<int32_t>(kHundredNsPerSecond / fps)) : 0;
}

// A 24-bit bottom-up bitmap header of that size with its padded image size.
BITMAPINFOHEADER MakeRgb24Header(int32_t width, int32_t height);

// Bytes of one 24-bit frame of that header (padded rows); 0 for an empty
// or negative size.
int32_t Rgb24ImageBytes(const BITMAPINFOHEADER& header);

// The header of a frame at half the width and height (rounded down), as the
// seconds before an event keep them.
BITMAPINFOHEADER HalfFrameHeader(const BITMAPINFOHEADER& header);

// A picture as planar YUV 4:2:0 in full range, the samples a JPEG holds:
// luma rows, then blue- and red-difference rows, each top row first. Rows
// are padded to whole blocks (16 luma, 8 chroma samples) with their last
// sample repeated, so a JPEG encoder takes them as they are.
struct Yuv420Planes {
    int32_t width = 0;
    int32_t height = 0;
    int32_t lumaStride = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    int32_t chromaStride = 0;

    int32_t blueOffset() const { return lumaStride * height; }
    int32_t redOffset() const { return blueOffset() + chromaStride * chromaHeight; }
    int32_t bytes() const { return redOffset() + chromaStride * chromaHeight; }
};

// The planes of a width x height picture; all 0 for an empty or oversized one.
Yuv420Planes Yuv420PlanesOf(int32_t width, int32_t height);
// Those of the frame at half size (HalfFrameHeader).
Yuv420Planes HalfYuvPlanes(const BITMAPINFOHEADER& header);
