#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "motion/CZoneMask.h"
#include "motion/CZoneScan.h"
#include "motion/MotionScan.h"
#include "motion/PixelDifference.h"

namespace {

// Reference and new bottom-up buffers of width x height pixels.
struct Pictures {
    Pictures(int32_t w, int32_t h)
        : width(w), height(h), ref(static_cast<size_t>(3 * w * h), 100),
          cur(static_cast<size_t>(3 * w * h), 100) {}
    // Brightens pixel (x, y), y counted from the picture's top.
    void brighten(int32_t x, int32_t yFromTop) {
        const size_t o = static_cast<size_t>(3 * ((height - 1 - yFromTop) * width + x));
        for (int b = 0; b < 3; ++b)
            cur[o + b] = 200;
    }
    // Brightens the samples (even pixels) of a block, top-down coordinates.
    void brightenSamples(int32_t x0, int32_t y0, int32_t w, int32_t h) {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                brighten(x, y);
    }
    MotionScanArea area(int32_t threshold) const { return {width, height, 2, 2, threshold}; }
    int32_t count(const CZoneScan* zones) const {
        return CountChangedSamples(ref.data(), cur.data(), area(0), zones);
    }
    bool motion(int32_t threshold, const CZoneScan* zones) const {
        return ScanForMotion(ref.data(), cur.data(), area(threshold), zones);
    }
    int32_t width, height;
    std::vector<uint8_t> ref, cur;
};

CZoneMask maskOf(std::initializer_list<std::pair<int, int>> ignoredCells) {
    CZoneMask mask;
    for (const auto& cell : ignoredCells)
        mask.setIgnored(cell.first, cell.second, true);
    return mask;
}

} // namespace

TEST(ZoneMask, TextFormIsExact) {
    // Corners and cell (5, 3): row 0 holds cells 0..31 in its first 8 digits.
    const CZoneMask mask = maskOf({{0, 0}, {31, 0}, {5, 3}, {0, 23}, {31, 23}});
    std::string expected;
    for (int row = 0; row < CZoneMask::kRows; ++row) {
        if (row == 0 || row == 23)
            expected += "80000001";
        else if (row == 3)
            expected += "04000000";
        else
            expected += "00000000";
    }
    EXPECT_EQ(expected, mask.toText().c_str());
    EXPECT_STREQ("", CZoneMask().toText().c_str());

    CZoneMask all;
    all.invert();
    EXPECT_EQ(std::string(192, 'f'), all.toText().c_str());
    EXPECT_EQ(CZoneMask::kCells, all.ignoredCells());

    CZoneMask back;
    ASSERT_TRUE(back.parse(expected.c_str()));
    EXPECT_EQ(mask, back);
    ASSERT_TRUE(back.parse(""));
    EXPECT_TRUE(back.empty());
}

TEST(ZoneMask, UnreadableTextIsRefused) {
    const std::string good = maskOf({{2, 2}}).toText().c_str();
    struct {
        std::string text;
        bool readable;
    } cases[] = {
        {good, true},
        {"", true},
        {std::string(192, 'F'), true}, // capitals read too
        {good.substr(1), false},       // one digit short
        {good + "0", false},           // one digit over
        {good.substr(0, 100) + "g" + good.substr(101), false},
        {good.substr(0, 100) + " " + good.substr(101), false},
        {" " + good.substr(1), false},
        {"0", false},
        {"all", false},
    };
    for (const auto& c : cases) {
        CZoneMask mask = maskOf({{7, 7}});
        EXPECT_EQ(c.readable, mask.parse(c.text.c_str())) << c.text;
        if (!c.readable) {
            EXPECT_EQ(maskOf({{7, 7}}), mask) << "left as it was: " << c.text;
        }
        EXPECT_EQ(c.readable ? mask : CZoneMask(), CZoneMask::FromStored(c.text.c_str(), "cam"))
            << c.text;
    }
}

TEST(ZoneMask, PixelMaskCoversEachCellsPixels) {
    const CZoneMask mask = maskOf({{1, 0}, {31, 23}});
    const std::vector<uint8_t> pixels = mask.pixelMask(64, 48); // cells of 2 x 2 pixels
    ASSERT_EQ(64u * 48u, pixels.size());
    int ignored = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool expectIgnored = (x / 2 == 1 && y / 2 == 0) || (x >= 62 && y >= 46);
            EXPECT_EQ(expectIgnored ? 0 : 255, pixels[y * 64 + x]) << x << "," << y;
            ignored += pixels[y * 64 + x] == 0;
        }
    EXPECT_EQ(8, ignored);
    // A size the grid does not divide: every pixel still has its cell.
    EXPECT_EQ(0, maskOf({{31, 23}}).pixelMask(33, 25)[33 * 25 - 1]);
    EXPECT_EQ(255, maskOf({{31, 23}}).pixelMask(33, 25)[0]);
}

TEST(ZoneScan, ChangeOnlyInIgnoredCellsCountsNothing) {
    // 128 x 96: cells of 4 x 4 pixels, 2 x 2 samples each.
    Pictures pictures(128, 96);
    pictures.brightenSamples(0, 0, 8, 4); // cells (0, 0) and (1, 0), top left
    const CZoneScan zones(maskOf({{0, 0}, {1, 0}}), 128, 96, 2, 2);
    EXPECT_EQ(8, pictures.count(nullptr));
    EXPECT_EQ(0, pictures.count(&zones));
    EXPECT_FALSE(pictures.motion(1, &zones));

    // The same cells at the bottom of the picture are watched.
    Pictures bottom(128, 96);
    bottom.brightenSamples(0, 92, 8, 4);
    EXPECT_EQ(8, bottom.count(&zones));
}

TEST(ZoneScan, ThresholdIsAShareOfTheWatchedArea) {
    // 64 x 48: 32 x 24 = 768 samples, one per cell; the left half ignored
    // leaves 384, so 10 % is 38 of them, where the whole picture needs 76.
    CZoneMask leftHalf;
    for (int row = 0; row < CZoneMask::kRows; ++row)
        for (int column = 0; column < 16; ++column)
            leftHalf.setIgnored(column, row, true);
    const CZoneScan zones(leftHalf, 64, 48, 2, 2);
    ASSERT_EQ(384, zones.watchedSamples());
    struct {
        int32_t changedRows; // of 16 watched samples each, in the right half
        bool motion;
    } cases[] = {{2, false}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        Pictures pictures(64, 48);
        pictures.brightenSamples(32, 0, 32, 2 * c.changedRows);
        EXPECT_EQ(c.motion, pictures.motion(10, &zones)) << c.changedRows;
        EXPECT_FALSE(pictures.motion(10, nullptr)) << "the whole picture needs 76";
    }
    CZoneMask all;
    all.invert();
    const CZoneScan nothing(all, 64, 48, 2, 2);
    Pictures changed(64, 48);
    changed.brightenSamples(0, 0, 64, 48);
    EXPECT_EQ(0, nothing.watchedSamples());
    EXPECT_FALSE(changed.motion(1, &nothing));
}

// The watched runs with the fast row counter give what a plain walk over
// every sample and its cell gives, on a wide picture with noise everywhere.
TEST(ZoneScan, CountEqualsPlainWalkOverWatchedSamples) {
    std::mt19937 random(25);
    const int32_t width = 640, height = 480;
    Pictures pictures(width, height);
    for (auto& byte : pictures.cur)
        byte = static_cast<uint8_t>(random() % 256);
    CZoneMask mask;
    for (int i = 0; i < 300; ++i)
        mask.setIgnored(random() % CZoneMask::kColumns, random() % CZoneMask::kRows, true);
    const std::vector<uint8_t> watched = mask.pixelMask(width, height);
    int32_t expected = 0;
    for (int32_t y = 0; y < height; y += 2)
        for (int32_t x = 0; x < width; x += 2) {
            const size_t o = static_cast<size_t>(3 * (y * width + x));
            const uint8_t* p = &pictures.ref[o];
            const uint8_t* q = &pictures.cur[o];
            if (watched[static_cast<size_t>(height - 1 - y) * width + x] != 0)
                expected += PixelsDiffer(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        }
    const CZoneScan zones(mask, width, height, 2, 2);
    ASSERT_GT(expected, 1000);
    EXPECT_EQ(expected, pictures.count(&zones));
    const CZoneScan everything(CZoneMask(), width, height, 2, 2);
    EXPECT_EQ(pictures.count(nullptr), pictures.count(&everything));
}
