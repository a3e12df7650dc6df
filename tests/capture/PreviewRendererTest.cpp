#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CaptureTestSupport.h"
#include "capture/CFrameThread.h"
#include "capture/CPreviewRenderer.h"
#include "capture/CTimeTextPainter.h"
#include "capture/testcam/CTestScene.h"

namespace {

constexpr const char* kText = "07/04 13:05:09:042";
// The text's cells and the outline one pixel right of them and below.
constexpr int kTextBoxWidth = 18 * CTimeTextPainter::kCellWidth + 1;
constexpr int kTextBoxRows = CTimeTextPainter::kCellHeight + 1;

std::vector<uint8_t> sceneFrame(int32_t width, int32_t height) {
    CTestScene scene;
    EXPECT_TRUE(scene.resize(width, height));
    std::vector<uint8_t> frame(scene.imageBytes());
    scene.draw(frame.data(), 0);
    return frame;
}

std::vector<uint8_t> plainFrame(int32_t width, int32_t height, const uint8_t (&bgr)[3]) {
    std::vector<uint8_t> frame(Rgb24ImageBytes(MakeRgb24Header(width, height)));
    const int32_t stride = BitmapStride(width, 24);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x)
            memcpy(&frame[size_t(row) * stride + size_t(x) * 3], bgr, 3);
    return frame;
}

void toBgr(uint32_t colour, uint8_t (&bgr)[3]) {
    bgr[0] = uint8_t(colour >> 16);
    bgr[1] = uint8_t(colour >> 8);
    bgr[2] = uint8_t(colour);
}

const uint8_t* pixelAt(const std::vector<uint8_t>& frame, int32_t width, int32_t height, int x,
                       int y) { // y from the top
    return &frame[size_t(height - 1 - y) * BitmapStride(width, 24) + size_t(x) * 3];
}

bool isDark(const uint8_t* bgr) {
    return bgr[0] <= 32 && bgr[1] <= 32 && bgr[2] <= 32;
}

struct Changes {
    int inBox = 0, outsideBox = 0, notInColour = 0;
};

// Compares two frames pixel by pixel; y counts from the top of the picture.
// A changed pixel is in the text's colour or dark, as the outline is.
Changes compareFrames(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      int32_t width, int32_t height, const uint8_t (&bgr)[3]) {
    Changes changes;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* was = pixelAt(before, width, height, x, y);
            const uint8_t* is = pixelAt(after, width, height, x, y);
            if (memcmp(was, is, 3) == 0)
                continue;
            const bool inBox = x < kTextBoxWidth && y < kTextBoxRows;
            ++(inBox ? changes.inBox : changes.outsideBox);
            if (memcmp(is, bgr, 3) != 0 && !isDark(is))
                ++changes.notInColour;
        }
    return changes;
}

class PreviewRendererTest : public ::testing::Test {
  protected:
    void SetUp() override { renderer.attachCanvas(&display); }
    // Shows raw; shown is the picture the display got. The sample itself
    // is never drawn into.
    bool draw(const std::vector<uint8_t>& raw, int32_t width, int32_t height,
              std::vector<uint8_t>& shown) {
        const std::vector<uint8_t> sample = raw;
        BITMAPINFOHEADER header;
        const bool drawn = renderer.drawFrame(sample.data(), static_cast<int32_t>(sample.size()),
                                              MakeRgb24Header(width, height), kText);
        EXPECT_EQ(sample, raw);
        return drawn && display.lastFrame(shown, header) && header.biWidth == width &&
               header.biHeight == height;
    }
    CRecordingDisplay display;
    CPreviewRenderer renderer;
};

TEST(TimeTextTest, FormatsMonthDayAndTimeWithMilliseconds) {
    SYSTEMTIME time{2026, 7, 6, 4, 13, 5, 9, 42};
    char text[CFrameThread::kTimeTextBytes];
    CFrameThread::formatTimeText(time, text);
    EXPECT_STREQ(text, "07/04 13:05:09:042");
}

TEST(TimeTextTest, AMonospaceFontIsFound) {
    EXPECT_FALSE(CTimeTextPainter::findFontFile().empty());
    EXPECT_TRUE(CTimeTextPainter().ready());
}

TEST_F(PreviewRendererTest, NewRendererShowsTheTimeInRed) {
    EXPECT_EQ(renderer.colour(), 255u);
    EXPECT_TRUE(renderer.showTime());
}

TEST_F(PreviewRendererTest, TextIsDrawnOnlyInTheTopLeftBoxInTheChosenColour) {
    const uint32_t colours[] = {255u, 10u + 200u * 256 + 30u * 65536, 255u * 256};
    for (uint32_t colour : colours) {
        renderer.setColour(colour);
        const std::vector<uint8_t> raw = sceneFrame(320, 240);
        std::vector<uint8_t> frame;
        ASSERT_TRUE(draw(raw, 320, 240, frame));
        uint8_t bgr[3];
        toBgr(colour, bgr);
        const Changes changes = compareFrames(raw, frame, 320, 240, bgr);
        EXPECT_GT(changes.inBox, 18 * 10); // every glyph sets pixels
        EXPECT_EQ(changes.outsideBox, 0);
        EXPECT_EQ(changes.notInColour, 0);
    }
}

// Text of any colour on a picture of any colour, its own included: the
// glyph pixels are in the text's colour and every pixel around them (and
// only those) is dark. Where the glyphs are shows white text on grey.
TEST_F(PreviewRendererTest, GlyphsHaveADarkOutlineOnAnyPicture) {
    constexpr int32_t kWidth = 200, kHeight = 40;
    const uint8_t grey[3] = {128, 128, 128};
    std::vector<uint8_t> reference;
    renderer.setColour(0xffffffu);
    ASSERT_TRUE(draw(plainFrame(kWidth, kHeight, grey), kWidth, kHeight, reference));
    const auto glyph = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight &&
               memcmp(pixelAt(reference, kWidth, kHeight, x, y), "\xff\xff\xff", 3) == 0;
    };
    const auto besideGlyph = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (glyph(x + dx, y + dy))
                    return true;
        return false;
    };
    for (int cell = 0; cell < 18; ++cell) { // every character but the blank has a glyph
        int pixels = 0;
        for (int y = 0; y < CTimeTextPainter::kCellHeight; ++y)
            for (int x = cell * 10; x < cell * 10 + 10; ++x)
                pixels += glyph(x, y);
        EXPECT_EQ(pixels > 0, kText[cell] != ' ') << "cell " << cell;
    }
    struct Case {
        const char* name;
        uint32_t text;      // red + green*256 + blue*65536
        uint8_t picture[3]; // blue, green, red
    } const cases[] = {
        {"red on red", 255u, {0, 0, 255}},
        {"red on white", 255u, {255, 255, 255}},
        {"red on grey", 255u, {128, 128, 128}},
        {"green on light green", 255u * 256, {120, 255, 120}},
        {"white on white", 0xffffffu, {255, 255, 255}},
        {"yellow on orange", 255u + 255u * 256, {0, 160, 255}},
    };
    for (const Case& c : cases) {
        renderer.setColour(c.text);
        std::vector<uint8_t> shown;
        ASSERT_TRUE(draw(plainFrame(kWidth, kHeight, c.picture), kWidth, kHeight, shown));
        uint8_t text[3];
        toBgr(c.text, text);
        int dark = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* at = pixelAt(shown, kWidth, kHeight, x, y);
                if (glyph(x, y)) {
                    ASSERT_EQ(memcmp(at, text, 3), 0) << c.name << " glyph at " << x << "," << y;
                } else if (besideGlyph(x, y)) {
                    ASSERT_TRUE(isDark(at)) << c.name << " outline at " << x << "," << y;
                    ++dark;
                } else {
                    ASSERT_EQ(memcmp(at, c.picture, 3), 0) << c.name << " at " << x << "," << y;
                }
            }
        EXPECT_GT(dark, 17 * 20) << c.name;
    }
}

TEST_F(PreviewRendererTest, NoTextWithShowTimeOff) {
    renderer.setShowTime(false);
    const std::vector<uint8_t> raw = sceneFrame(320, 240);
    std::vector<uint8_t> shown;
    ASSERT_TRUE(draw(raw, 320, 240, shown));
    EXPECT_EQ(shown, raw);
}

TEST_F(PreviewRendererTest, FramesSmallerThanTheTextAreClipped) {
    const int32_t sizes[][2] = {{7, 5}, {1, 1}, {175, 9}, {33, 131}};
    const uint8_t red[3] = {0, 0, 255};
    for (const auto& size : sizes) {
        const std::vector<uint8_t> raw = sceneFrame(size[0], size[1]);
        std::vector<uint8_t> frame;
        ASSERT_TRUE(draw(raw, size[0], size[1], frame));
        const Changes changes = compareFrames(raw, frame, size[0], size[1], red);
        EXPECT_EQ(changes.outsideBox, 0);
        EXPECT_EQ(changes.notInColour, 0);
        // Row padding stays untouched.
        const int32_t stride = BitmapStride(size[0], 24);
        for (int32_t y = 0; y < size[1]; ++y)
            for (int32_t pad = size[0] * 3; pad < stride; ++pad)
                EXPECT_EQ(frame[y * stride + pad], raw[y * stride + pad]);
    }
}

// The picture shown is, byte for byte, the frame with the text drawn into a
// whole copy of it, as the preview was made before the band.
TEST_F(PreviewRendererTest, ShowsWhatTheTextDrawnIntoAWholeCopyShows) {
    const CTimeTextPainter painter;
    const int32_t sizes[][2] = {{320, 240}, {181, 16}, {181, 17}, {175, 9},
                                {33, 131},  {1, 1},    {641, 15}};
    const uint32_t colours[] = {255u, 10u + 200u * 256 + 30u * 65536};
    for (const auto& size : sizes)
        for (uint32_t colour : colours) {
            renderer.setColour(colour);
            const std::vector<uint8_t> raw = sceneFrame(size[0], size[1]);
            std::vector<uint8_t> whole = raw, shown;
            painter.draw(whole.data(), MakeRgb24Header(size[0], size[1]), kText, colour);
            ASSERT_TRUE(draw(raw, size[0], size[1], shown));
            EXPECT_EQ(shown, whole) << size[0] << "x" << size[1];
        }
}

TEST_F(PreviewRendererTest, WithoutCanvasOrPixelsNothingIsShown) {
    CPreviewRenderer detached;
    std::vector<uint8_t> frame = sceneFrame(160, 120);
    const int32_t length = static_cast<int32_t>(frame.size());
    EXPECT_FALSE(detached.drawFrame(frame.data(), length, MakeRgb24Header(160, 120), kText));
    EXPECT_FALSE(renderer.drawFrame(nullptr, length, MakeRgb24Header(160, 120), kText));
    EXPECT_FALSE(renderer.drawFrame(frame.data(), length, MakeRgb24Header(0, 120), kText));
    // A sample shorter than its header's picture is not read past its end.
    EXPECT_FALSE(renderer.drawFrame(frame.data(), length, MakeRgb24Header(160, 121), kText));
    EXPECT_EQ(display.framesShown(), 0u);
}

TEST_F(PreviewRendererTest, ANewFrameSizeIsShownOnTheFirstCall) {
    const std::vector<uint8_t> small = sceneFrame(160, 120), large = sceneFrame(640, 480);
    std::vector<uint8_t> shown;
    ASSERT_TRUE(draw(small, 160, 120, shown));
    ASSERT_TRUE(draw(large, 640, 480, shown));
    ASSERT_EQ(shown.size(), large.size());
    const size_t belowText = size_t(480 - kTextBoxRows) * BitmapStride(640, 24);
    EXPECT_TRUE(std::equal(large.begin(), large.begin() + belowText, shown.begin()));
}

} // namespace
