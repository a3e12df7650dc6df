/*
 * Feeds short Annex B packets to H264HoldsPicture and compares its answer with the expected one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/netcam/H264Units.h"

namespace {

// Packets as a demuxer gives them, start codes of three and four bytes.
TEST(H264Units, APacketOfDelimitersAndSeiAloneHoldsNoPicture) {
    // The low five bits after a start code give the unit type: 0x65 is 5, while 0x41 and 0x21 are
    // both 1 despite different priority bits. Parameter sets (types 7 and 8) must count as a
    // picture even alone; delimiters, SEI and end markers must not.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool picture;
    } packets[] = {
        {"a delimiter alone (a connection cut after it)", {0, 0, 0, 1, 0x09, 0xf0}, false},
        {"delimiter and SEI", {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80}, false},
        {"end of sequence and stream", {0, 0, 1, 0x0a, 0, 0, 1, 0x0b}, false},
        {"empty", {}, false},
        {"a start code cut short", {0, 0, 0, 1}, false},
        {"delimiter and a key picture",
         {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00},
         true},
        {"a picture without a delimiter", {0, 0, 1, 0x41, 0x9a, 0x02}, true},
        {"parameter sets alone", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce}, true},
        {"a slice of a lower priority", {0, 0, 1, 0x21, 0xe0}, true},
    };
    for (const auto& packet : packets)
        EXPECT_EQ(packet.picture,
                  H264HoldsPicture(packet.bytes.data(), static_cast<int32_t>(packet.bytes.size())))
            << packet.what;
}

} // namespace
