#pragma once

#include <cstdint>
#include <vector>

#include "base/FrameTypes.h"

struct SwsContext;

// Converts a camera frame (24-bit, blue-green-red, rows bottom-up and padded
// to 4 bytes) into a top-down picture of 32-bit toolkit colours of any size,
// stretched in both directions. Keeps its conversion context between calls
// of the same sizes. One thread at a time.
class CFrameScaler {
  public:
    CFrameScaler() = default;
    ~CFrameScaler();
    CFrameScaler(const CFrameScaler&) = delete;
    CFrameScaler& operator=(const CFrameScaler&) = delete;

    // out is resized to width * height colours (red in the lowest byte, as
    // the toolkit keeps them on this machine). False for an empty size or a
    // header that is not a 24-bit picture.
    bool scale(const uint8_t* pixels, const BITMAPINFOHEADER& header, int width, int height,
               std::vector<uint32_t>& out);

  private:
    SwsContext* m_context = nullptr;
};
