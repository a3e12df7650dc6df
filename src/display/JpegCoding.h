#pragma once

#include <cstdint>
#include <vector>

#include "base/FrameTypes.h"
#include "capture/CaptureTypes.h"

// JPEG in memory with libjpeg-turbo. A damaged picture is a false result,
// never the end of the program (the library's own error handler would exit).

// A 24-bit frame (blue, green, red, rows bottom-up and padded to 4 bytes)
// as a JPEG; false when pixels do not hold such a frame of that header.
bool EncodeJpeg(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                int quality_pct, std::vector<uint8_t>& jpeg);

// A picture in YUV planes as a JPEG of the same samples, with no colour
// conversion; false when data is shorter than planes says.
bool EncodeJpegPlanes(const uint8_t* data, int32_t length, const Yuv420Planes& planes,
                      int quality_pct, std::vector<uint8_t>& jpeg);

// A JPEG made smaller by the decoder's own scaling (1/2, 1/4 or 1/8), the
// least that is at most maxWidth wide, and encoded again; a picture already
// narrow enough is encoded again at its size. False for data that is not a
// JPEG.
bool ShrinkJpeg(const std::vector<uint8_t>& jpeg, int maxWidth, int quality_pct,
                std::vector<uint8_t>& out);
