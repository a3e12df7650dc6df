#pragma once

#include <fx.h>

#include <vector>

class CVideoFrame;

// A camera frame as a picture: top row first, one FX::FXColor (red, green,
// blue, opaque) per pixel, rows without gaps. Snapshots and alarm pictures
// are made from it.
struct FramePicture {
    std::vector<FX::FXColor> pixels;
    int width = 0;
    int height = 0;
};

// The file formats a picture is written in.
enum class PictureType { Jpeg, Bmp, Pcx, Gif, Tga, Xpm, Png };

// The colour that stands for "transparent" in XPM files.
constexpr FX::FXColor kXpmTransparent = FXRGB(192, 192, 192);

// Converts a 24-bit frame (blue, green, red, rows padded to 4 bytes, bottom
// row first unless the height is negative). False when the frame is not
// 24-bit or holds fewer bytes than its size needs.
bool ConvertFrame(const CVideoFrame& frame, FramePicture& out);

// Writes the picture to path in the given format (JPEG at quality 100).
// False, with a log line saying why, when the file cannot be opened, the
// writer fails or the file cannot be closed.
bool SavePicture(const FramePicture& picture, PictureType type, const char* path);
