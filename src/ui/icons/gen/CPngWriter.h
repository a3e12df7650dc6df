#pragma once

#include <cstdint>
#include <vector>

#include "CIconCanvas.h"

// Encodes a picture as an 8-bit RGBA PNG, for desktops that want the
// program's icon as a file (see-through pixels stay see-through).
class CPngWriter {
  public:
    static bool encode(const CIconCanvas& picture, std::vector<uint8_t>& out);

  private:
    static void putChunk(std::vector<uint8_t>& out, const char* type,
                         const std::vector<uint8_t>& data);
};
