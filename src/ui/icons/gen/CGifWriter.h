#pragma once

#include <cstdint>
#include <vector>

#include "CIconCanvas.h"

// Encodes a picture as one GIF image with a global colour table (LZW, as
// every GIF reader expects). GIF87a has no see-through pixels; GIF89a adds a
// graphic control block naming the see-through colour when the picture has
// one. False when the picture has more than 256 colours.
class CGifWriter {
  public:
    enum class Version { Gif87a, Gif89a };

    static bool encode(const CIconCanvas& picture, Version version, std::vector<uint8_t>& out);

  private:
    static void putWord(std::vector<uint8_t>& out, int value);
    static void compress(const std::vector<uint8_t>& indexes, int minCodeSize,
                         std::vector<uint8_t>& out);
};
