#pragma once

#include <cstdint>
#include <vector>

#include "CIconCanvas.h"

// Writes a Windows icon file holding several pictures (for example 16x16
// and 32x32), each as a 32-bit bitmap with its AND mask; see-through
// pixels are set in the mask and zero in the colour bits.
class CIcoWriter {
  public:
    static bool encode(const std::vector<const CIconCanvas*>& pictures, std::vector<uint8_t>& out);

  private:
    static void appendImage(const CIconCanvas& picture, std::vector<uint8_t>& out);
};
