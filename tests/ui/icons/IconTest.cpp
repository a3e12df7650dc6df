/*
 * Checks the GIF and ICO writers against golden files and by decoding, the built-in icon blobs
 * against the artwork list, and recolourIcon on a small picture. Decoding goes through the
 * toolkit's own readers, so a file has to be readable there and not merely well formed. Only the
 * recolouring cases need a display, because they build an FXIcon on the application.
 */
#include <fx.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "CGifWriter.h"
#include "CIcoWriter.h"
#include "IconArt.h"
#include "UiHarness.h"
#include "ui/icons/CIconSet.h"

using namespace FX;

namespace {

constexpr IconColour kGrey{212, 208, 200, 255};
constexpr IconColour kRed{206, 36, 36, 255};
constexpr IconColour kGreen{40, 150, 60, 255};
constexpr IconColour kBlue{44, 100, 178, 255};
constexpr IconColour kClear{0, 0, 0, 0};

// A file that cannot be opened gives an empty vector, so the comparison fails and nothing is
// thrown.
std::vector<uint8_t> Golden(const char* name) {
    std::ifstream in(std::string(UI_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes with the toolkit's own reader: what the program will show.
std::vector<FXColor> LoadGif(const std::vector<uint8_t>& bytes, int& width, int& height) {
    FXMemoryStream stream;
    // The stream reads the caller's bytes in place; the cast is there because open takes a
    // non-const pointer.
    stream.open(FXStreamLoad, bytes.size(), const_cast<FXuchar*>(bytes.data()));
    FXColor* data = nullptr;
    EXPECT_TRUE(fxloadGIF(stream, data, width, height));
    std::vector<FXColor> pixels(data, data + width * height);
    // The reader allocated the pixels with the toolkit's allocator, so FXFREE has to release them,
    // after the vector has its copy.
    FXFREE(&data);
    return pixels;
}

FXColor Fx(const IconColour& c) {
    return FXRGBA(c.r, c.g, c.b, c.a);
}

} // namespace

TEST(GifWriter, TinyPicturesMatchTheirGoldenFiles) {
    CIconCanvas opaque(3, 2, kGrey);
    // One unit is the height of the canvas, here 2 pixels, so 0.5 is one pixel. Red covers the
    // pixel at (0, 0), green the one at (2, 1).
    opaque.paint(Rect(0, 0, 0.5, 0.5), kRed);
    opaque.paint(Rect(1, 0.5, 1.5, 1), kGreen);
    std::vector<uint8_t> out;
    ASSERT_TRUE(CGifWriter::encode(opaque, CGifWriter::Version::Gif87a, out));
    EXPECT_EQ(out, Golden("tiny87a.gif"));

    CIconCanvas seeThrough(2, 2, kClear);
    seeThrough.paint(Rect(0, 0, 0.5, 0.5), kBlue);
    ASSERT_TRUE(CGifWriter::encode(seeThrough, CGifWriter::Version::Gif89a, out));
    EXPECT_EQ(out, Golden("tiny89a.gif"));
}

// A noisy picture fills the code table, so the writer must start it afresh.
TEST(GifWriter, LargeNoisyPictureDecodesToTheSamePixels) {
    // The loops below paint over every grey pixel; any left could be a 257th colour, which the
    // writer refuses.
    CIconCanvas noise(80, 60, kGrey);
    // A fixed seed gives the same picture on every run.
    std::mt19937 random(7);
    std::vector<IconColour> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(IconColour{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255});
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            noise.paint(Rect(x / 60.0, y / 60.0, (x + 1) / 60.0, (y + 1) / 60.0),
                        palette[random() % 256]);
    std::vector<uint8_t> out;
    ASSERT_TRUE(CGifWriter::encode(noise, CGifWriter::Version::Gif87a, out));
    int width = 0, height = 0;
    const std::vector<FXColor> pixels = LoadGif(out, width, height);
    ASSERT_EQ(width, 80);
    ASSERT_EQ(height, 60);
    for (size_t i = 0; i < pixels.size(); ++i) // the reader leaves alpha to the icon
        ASSERT_EQ(pixels[i] & 0xffffff, Fx(noise.pixels()[i]) & 0xffffff) << i;
}

TEST(GifWriter, RefusesMoreThan256Colours) {
    // 17 x 17 gives 289 pixels, each with its own colour from x and y; 16 x 16 would make exactly
    // 256 and still fit.
    CIconCanvas many(17, 17, kGrey);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            many.paint(Rect(x / 17.0, y / 17.0, (x + 1) / 17.0, (y + 1) / 17.0),
                       IconColour{uint8_t(x), uint8_t(y), 0, 255});
    std::vector<uint8_t> out;
    EXPECT_FALSE(CGifWriter::encode(many, CGifWriter::Version::Gif87a, out));
}

TEST(IcoWriter, TwoPicturesMatchTheGoldenFile) {
    // Left wholly transparent, while the second picture has one red pixel and three clear ones, so
    // the file covers both cases.
    CIconCanvas one(1, 1, kClear);
    CIconCanvas two(2, 2, kClear);
    two.paint(Rect(0, 0, 0.5, 0.5), kRed);
    std::vector<uint8_t> out;
    ASSERT_TRUE(CIcoWriter::encode({&one, &two}, out));
    EXPECT_EQ(out, Golden("tiny.ico"));
}

// Every icon of the set has the form and size it is listed with, and the
// toolkit reads it.
TEST(IconSet, EveryIconHasItsFormAndSize) {
    ASSERT_EQ(IconArtworks().size(), size_t(ICON_COUNT));
    for (const IconArt& art : IconArtworks()) {
        // Blobs are found by the artwork's id; comparing the names stops the test when the two
        // tables are out of step.
        const IconBlob& blob = kIconBlobs[art.id];
        ASSERT_STREQ(blob.name, art.name);
        const std::string head(reinterpret_cast<const char*>(blob.bytes), 6);
        switch (art.form) {
        case IconForm::Gif87a:
            EXPECT_EQ(head, "GIF87a") << art.name;
            break;
        case IconForm::Gif89a:
            EXPECT_EQ(head, "GIF89a") << art.name;
            break;
        case IconForm::WindowsIcon:
            EXPECT_TRUE(blob.windowsIcon) << art.name;
            // In an ICO file byte 4 is the low byte of the picture count, and the first directory
            // entry starts at byte 6 with width and height.
            EXPECT_GE(blob.bytes[4], 2) << art.name;  // two or three pictures
            EXPECT_EQ(blob.bytes[6], 16) << art.name; // the first is 16x16
            EXPECT_EQ(blob.bytes[7], 16) << art.name;
            break;
        }
        FXMemoryStream stream;
        stream.open(FXStreamLoad, blob.size, const_cast<FXuchar*>(blob.bytes));
        FXColor* data = nullptr;
        FXint width = 0, height = 0, hotX = 0, hotY = 0;
        const bool loaded = blob.windowsIcon ? fxloadICO(stream, data, width, height, hotX, hotY)
                                             : fxloadGIF(stream, data, width, height);
        // Freed before the assertion, since a failing ASSERT leaves the test at once.
        FXFREE(&data);
        ASSERT_TRUE(loaded) << art.name;
        EXPECT_EQ(width, art.sizes[0].first) << art.name;
        EXPECT_EQ(height, art.sizes[0].second) << art.name;
    }
}

struct RecolourCase {
    const char* name;
    FXColor pixel; // a pixel other than the sample
    bool replaced;
};

class RecolourIconTest : public ::testing::TestWithParam<RecolourCase> {};

TEST_P(RecolourIconTest, ReplacesColoursNearTheSample) {
    FXApp* app = TestApp();
    if (!app)
        SKIP_WITHOUT_DISPLAY();
    const FXColor sample = FXRGB(100, 100, 100);
    FXColor* pixels;
    // IMAGE_OWNED below makes the icon free these pixels itself, so they must come from the
    // toolkit's allocator.
    FXMALLOC(&pixels, FXColor, 16);
    for (int i = 0; i < 16; ++i)
        pixels[i] = sample;
    // The last pixel, (3, 3), lies away from the sample point, so the sample keeps its colour.
    pixels[15] = GetParam().pixel;
    FXIcon icon(app, pixels, 0, IMAGE_OWNED, 4, 4);
    const FXColor colour = FXRGB(1, 2, 3);
    recolourIcon(&icon, colour, 0, 0); // samples (1, 1): width and height - 3
    EXPECT_EQ(icon.getData()[0], colour);
    EXPECT_EQ(icon.getData()[15] == colour, GetParam().replaced);
}

// The tolerance is 25 for each component by itself: 125 and 75 are both 25 away from 100 and pass,
// even with all three off, while 126 in red alone keeps the pixel.
const RecolourCase kRecolourCases[] = {
    {"Same", FXRGB(100, 100, 100), true},
    {"AllWithinTolerance", FXRGB(125, 75, 125), true},
    {"OneComponentOutside", FXRGB(126, 100, 100), false},
    {"Far", FXRGB(255, 0, 0), false},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, RecolourIconTest, ::testing::ValuesIn(kRecolourCases),
                         [](const auto& info) { return std::string(info.param.name); });
