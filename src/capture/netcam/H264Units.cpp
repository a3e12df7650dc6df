#include "H264Units.h"

namespace {

// Coded slices (1 to 5) and the sequence and picture parameter sets.
bool needed(uint8_t unitType) {
    return (unitType >= 1 && unitType <= 5) || unitType == 7 || unitType == 8;
}

} // namespace

// A start code's 00 00 01 never occurs inside a unit (emulation prevention),
// so each one found starts a unit.
bool H264HoldsPicture(const uint8_t* data, int32_t size) {
    for (int32_t i = 0; data && i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (needed(data[i + 3] & 0x1f))
                return true;
            i += 2;
        }
    }
    return false;
}
