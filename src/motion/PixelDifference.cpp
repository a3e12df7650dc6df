/*
 * Weighs the byte differences in floating point; the casts drop fractions, so a Y of 16.9 stays
 * within its limit.
 */
#include "PixelDifference.h"

bool PixelsDifferReference(int d0, int d1, int d2) {
    const int y = static_cast<int>((0.2569 * d0 + 0.0978 * d2) + 0.5044 * d1);
    const int u = static_cast<int>((0.4392 * d0 - 0.3679 * d1) - 0.0713 * d2);
    const int v = static_cast<int>(0.4393 * d2 - (0.1484 * d0 + 0.2909 * d1));
    return y > 16 || y < -16 || u > 8 || u < -8 || v > 8 || v < -8;
}
