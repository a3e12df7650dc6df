#pragma once

#include <cstdint>

// Whether two pixels differ, from the signed differences of their three bytes
// (reference minus new). The weights are a luma/colour-difference transform
// applied to byte positions 0, 1, 2; the decision is |Y| > 16, |U| > 8 or |V| > 8
// after truncating each value toward zero.

// The defining formula, evaluated in double precision.
bool PixelsDifferReference(int d0, int d1, int d2);

namespace pixel_difference {

// The sums scaled by 10000 are exact integers, and comparing them with the
// scaled limits decides every byte triple as the double formula does (a test
// checks all 511^3 difference triples).
constexpr int32_t kLimitY = 170000;
constexpr int32_t kLimitUV = 90000;

inline int32_t scaledY(int d0, int d1, int d2) {
    return 2569 * d0 + 978 * d2 + 5044 * d1;
}
inline int32_t scaledU(int d0, int d1, int d2) {
    return 4392 * d0 - 3679 * d1 - 713 * d2;
}
inline int32_t scaledV(int d0, int d1, int d2) {
    return 4393 * d2 - 1484 * d0 - 2909 * d1;
}
inline int32_t absolute(int32_t x) {
    return x < 0 ? -x : x;
}

} // namespace pixel_difference

inline bool PixelsDiffer(int d0, int d1, int d2) {
    using namespace pixel_difference;
    // Bitwise or on purpose: no branches, so the scalar loop stays straight.
    return static_cast<int>(absolute(scaledY(d0, d1, d2)) >= kLimitY) |
           static_cast<int>(absolute(scaledU(d0, d1, d2)) >= kLimitUV) |
           static_cast<int>(absolute(scaledV(d0, d1, d2)) >= kLimitUV);
}
