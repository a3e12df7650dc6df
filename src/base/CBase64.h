#pragma once

#include "CCodec.h"

// Base64 with the standard alphabet and '=' fill, no line breaks. Decoding
// skips characters outside the alphabet and stops at the first '='.
class CBase64 : public CCodec {
  public:
    bool encode(const uint8_t* data, int32_t length) override;
    bool decode(const uint8_t* data, int32_t length) override;
};
