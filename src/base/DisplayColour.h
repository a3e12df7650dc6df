#pragma once

#include <cstdint>

// A camera window's pixel: 32 bits, 0xAARRGGBB (blue in the lowest byte),
// which is the X server's own layout for 24-bit true colour, so a picture
// goes to the screen without a pass over its pixels. The video library
// calls this layout BGRA.
constexpr uint32_t DisplayColour(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xff000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}
constexpr uint8_t DisplayRed(uint32_t colour) {
    return uint8_t(colour >> 16);
}
constexpr uint8_t DisplayGreen(uint32_t colour) {
    return uint8_t(colour >> 8);
}
constexpr uint8_t DisplayBlue(uint32_t colour) {
    return uint8_t(colour);
}
