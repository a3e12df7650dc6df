#include <gtest/gtest.h>

#include <vector>

#include "motion/MotionScan.h"
#include "motion/PixelDifference.h"

namespace {

// Reference and new buffers of width x height pixels, rows of 3 * width bytes.
struct FramePair {
    FramePair(int32_t w, int32_t h, uint8_t fill = 100)
        : width(w), height(h), ref(static_cast<size_t>(3 * w * h), fill),
          cur(static_cast<size_t>(3 * w * h), fill) {}
    void change(int32_t x, int32_t y, int d0, int d1, int d2) {
        const size_t o = static_cast<size_t>(3 * (y * width + x));
        cur[o] = static_cast<uint8_t>(ref[o] + d0);
        cur[o + 1] = static_cast<uint8_t>(ref[o + 1] + d1);
        cur[o + 2] = static_cast<uint8_t>(ref[o + 2] + d2);
    }
    bool motion(int32_t threshold) const {
        return ScanForMotion(ref.data(), cur.data(),
                             MotionScanArea{width, height, 2, 2, threshold});
    }
    int32_t width, height;
    std::vector<uint8_t> ref, cur;
};

} // namespace

TEST(PixelDifference, EdgesOfEachWeight) {
    // Growth of the new pixel over the reference, per byte.
    struct {
        int g0, g1, g2;
        bool differs;
    } cases[] = {
        {20, 20, 20, true},    {19, 19, 19, false}, // luma 17 vs 16
        {21, 0, 0, true},      {20, 0, 0, false},   // byte 0 alone: U 9 vs 8
        {0, 0, 21, true},      {0, 0, 20, false},   // byte 2 alone: V 9 vs 8
        {0, 25, 0, true},      {0, 24, 0, false},   // byte 1 alone: U 9 vs 8
        {-20, -20, -20, true}, {-19, -19, -19, false},
    };
    for (auto& c : cases) {
        // d = reference - new, so growth gives negative differences.
        EXPECT_EQ(PixelsDifferReference(-c.g0, -c.g1, -c.g2), c.differs)
            << c.g0 << "," << c.g1 << "," << c.g2;
        EXPECT_EQ(PixelsDiffer(-c.g0, -c.g1, -c.g2), c.differs)
            << c.g0 << "," << c.g1 << "," << c.g2;
    }
}

TEST(PixelDifference, IntegerFormEqualsFormulaOnEveryTriple) {
    long mismatches = 0;
    for (int d0 = -255; d0 <= 255; ++d0)
        for (int d1 = -255; d1 <= 255; ++d1)
            for (int d2 = -255; d2 <= 255; ++d2)
                mismatches += PixelsDiffer(d0, d1, d2) != PixelsDifferReference(d0, d1, d2);
    EXPECT_EQ(mismatches, 0);
}

// The row scan (vectorised where the processor allows) against the formula:
// one row of 511 samples per (d0, d1), one sample per d2.
TEST(MotionScan, RowCountsEqualFormulaOnEveryTriple) {
    const int32_t samplesPerRow = 511;
    const int32_t width = 2 * samplesPerRow;
    FramePair row(width, 2, 0);
    long mismatchedRows = 0;
    for (int d0 = -255; d0 <= 255; ++d0) {
        for (int d1 = -255; d1 <= 255; ++d1) {
            int32_t expected = 0;
            for (int k = 0; k < samplesPerRow; ++k) {
                const int d2 = k - 255;
                const int diffs[3] = {d0, d1, d2};
                uint8_t* p = &row.ref[static_cast<size_t>(6 * k)];
                uint8_t* q = &row.cur[static_cast<size_t>(6 * k)];
                for (int b = 0; b < 3; ++b) {
                    p[b] = static_cast<uint8_t>(diffs[b] > 0 ? diffs[b] : 0);
                    q[b] = static_cast<uint8_t>(diffs[b] > 0 ? 0 : -diffs[b]);
                }
                expected += PixelsDifferReference(d0, d1, d2);
            }
            const int32_t counted = CountChangedSamples(row.ref.data(), row.cur.data(),
                                                        MotionScanArea{width, 2, 2, 2, 12});
            mismatchedRows += counted != expected;
        }
    }
    EXPECT_EQ(mismatchedRows, 0);
}

TEST(MotionScan, NeededCountAtThreshold) {
    FramePair frames(320, 240);
    ASSERT_EQ((MotionScanArea{320, 240, 2, 2, 12}.needed()), 2304);
    int changed = 0;
    for (int32_t y = 0; y < 240 && changed < 2303; y += 2)
        for (int32_t x = 0; x < 320 && changed < 2303; x += 2, ++changed)
            frames.change(x, y, 40, 40, 40);
    EXPECT_FALSE(frames.motion(12));
    frames.change(318, 238, 40, 40, 40); // the 2304th sample, the very last one scanned
    EXPECT_TRUE(frames.motion(12));
}

TEST(MotionScan, UnsampledPixelsNeverCount) {
    FramePair frames(64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (x % 2 == 1 || y % 2 == 1)
                frames.change(x, y, 100, 100, 100);
    EXPECT_FALSE(frames.motion(1));
    EXPECT_EQ(
        CountChangedSamples(frames.ref.data(), frames.cur.data(), MotionScanArea{64, 48, 2, 2, 1}),
        0);
}

TEST(MotionScan, TinyFramesAndEmptyAreas) {
    // threshold x height x width below 400: needed is 0 and the first sample is motion.
    FramePair tiny(4, 4);
    EXPECT_EQ((MotionScanArea{4, 4, 2, 2, 12}.needed()), 0);
    EXPECT_TRUE(tiny.motion(12));
    // No sampled pixel at all: nothing to compare, no motion.
    FramePair line(1, 9);
    EXPECT_FALSE(line.motion(12));
    FramePair zero(0, 0);
    EXPECT_FALSE(zero.motion(12));
}

TEST(MotionScan, OddWidthsUseUnpaddedRows) {
    // 7 pixels = 21 bytes per row: no padding is assumed between rows.
    FramePair frames(7, 6);
    frames.change(4, 4, 50, 50, 50);
    EXPECT_EQ(
        CountChangedSamples(frames.ref.data(), frames.cur.data(), MotionScanArea{7, 6, 2, 2, 100}),
        1);
}
