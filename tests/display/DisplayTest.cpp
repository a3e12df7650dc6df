#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "capture/CaptureTypes.h"
#include "display/CCanvasSink.h"
#include "display/CFrameScaler.h"
#include "display/PreviewMarks.h"

namespace {

// A 2x2 frame, bottom-up: stored first is the bottom row.
std::vector<uint8_t> TwoByTwoFrame(BITMAPINFOHEADER& header) {
    header = MakeRgb24Header(2, 2);
    std::vector<uint8_t> frame(Rgb24ImageBytes(header), 0);
    const uint8_t bottom[] = {255, 0, 0, 0, 255, 0};  // blue, green (BGR)
    const uint8_t top[] = {0, 0, 255, 255, 255, 255}; // red, white
    std::copy(std::begin(bottom), std::end(bottom), frame.begin());
    std::copy(std::begin(top), std::end(top), frame.begin() + BitmapStride(2, 24));
    return frame;
}

// A frame of one grey: every byte, row padding too, the same.
std::vector<uint8_t> GreyFrame(int32_t width, int32_t height, uint8_t grey) {
    return std::vector<uint8_t>(Rgb24ImageBytes(MakeRgb24Header(width, height)), grey);
}

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) {
    return r | g << 8 | b << 16 | 0xffu << 24;
}

// Scaling filters may round a full component down a little.
bool Near(uint32_t pixel, uint32_t expected) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int(pixel >> shift & 0xff) - int(expected >> shift & 0xff)) > 6)
            return false;
    return true;
}

} // namespace

TEST(FrameScaler, TurnsTheBottomUpFrameIntoTopDownColours) {
    BITMAPINFOHEADER header;
    const std::vector<uint8_t> frame = TwoByTwoFrame(header);
    CFrameScaler scaler;
    std::vector<uint32_t> out;
    ASSERT_TRUE(scaler.scale(frame.data(), header, 2, 2, out));
    EXPECT_EQ(out, (std::vector<uint32_t>{Rgba(255, 0, 0), Rgba(255, 255, 255), Rgba(0, 0, 255),
                                          Rgba(0, 255, 0)}));
}

TEST(FrameScaler, StretchesEachDirectionOnItsOwn) {
    BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    std::vector<uint8_t> frame(Rgb24ImageBytes(header));
    for (int y = 0; y < 48; ++y) // bottom half (stored first) blue, top half red
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = frame.data() + y * BitmapStride(64, 24) + x * 3;
            p[0] = y < 24 ? 255 : 0;
            p[2] = y < 24 ? 0 : 255;
        }
    CFrameScaler scaler;
    std::vector<uint32_t> out;
    ASSERT_TRUE(scaler.scale(frame.data(), header, 300, 20, out));
    ASSERT_EQ(out.size(), 300u * 20u);
    EXPECT_TRUE(Near(out[0], Rgba(255, 0, 0))) << std::hex << out[0];
    EXPECT_TRUE(Near(out[299], Rgba(255, 0, 0))) << std::hex << out[299];
    EXPECT_TRUE(Near(out[19 * 300], Rgba(0, 0, 255))) << std::hex << out[19 * 300];
}

TEST(FrameScaler, RefusesEmptySizesAndOtherDepths) {
    BITMAPINFOHEADER header;
    const std::vector<uint8_t> frame = TwoByTwoFrame(header);
    CFrameScaler scaler;
    std::vector<uint32_t> out;
    EXPECT_FALSE(scaler.scale(frame.data(), header, 0, 10, out));
    EXPECT_FALSE(scaler.scale(nullptr, header, 10, 10, out));
    header.biBitCount = 32;
    EXPECT_FALSE(scaler.scale(frame.data(), header, 10, 10, out));
}

TEST(CanvasSink, HoldsOnlyTheNewestFrameAndWakesOncePerEmptySlot) {
    std::atomic<int> wakes{0};
    CCanvasSink sink([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &wakes);
    BITMAPINFOHEADER header;
    const std::vector<uint8_t> frame = TwoByTwoFrame(header);
    const std::vector<uint8_t> grey = GreyFrame(2, 2, 90);
    EXPECT_FALSE(sink.presentFrame(frame.data(), header)); // no canvas size yet
    sink.setTargetSize(4, 3);
    EXPECT_TRUE(sink.presentFrame(frame.data(), header));
    sink.setTargetSize(5, 5);
    EXPECT_TRUE(sink.presentFrame(grey.data(), header));
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(sink.replacedFrames(), 1u);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(sink.takeFrame(pixels, width, height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(pixels, std::vector<uint32_t>(25, Rgba(90, 90, 90)));
    EXPECT_FALSE(sink.takeFrame(pixels, width, height));
    EXPECT_TRUE(sink.presentFrame(frame.data(), header));
    EXPECT_EQ(wakes.load(), 2);
}

// A frame thread and a display thread at full speed: each frame has its
// own grey, so a picture taken while the next one is written shows two.
// Every picture taken is one grey, and every wake finds a frame or
// follows one.
TEST(CanvasSink, FramesCrossThreadsWhole) {
    constexpr int kFrames = 2000;
    std::atomic<int> wakes{0};
    CCanvasSink sink([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &wakes);
    const BITMAPINFOHEADER header = MakeRgb24Header(32, 24);
    sink.setTargetSize(40, 30);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            const std::vector<uint8_t> frame = GreyFrame(32, 24, static_cast<uint8_t>(i % 256));
            sink.presentFrame(frame.data(), header);
        }
        done = true;
    });
    uint64_t taken = 0;
    std::vector<uint32_t> pixels;
    int width, height;
    for (;;) {
        const bool finished = done.load();
        while (sink.takeFrame(pixels, width, height)) {
            ++taken;
            ASSERT_EQ(pixels.size(), 40u * 30u);
            for (size_t i = 1; i < pixels.size(); ++i)
                ASSERT_EQ(pixels[i], pixels[0]) << "picture " << taken << " at " << i;
        }
        if (finished)
            break;
    }
    producer.join();
    EXPECT_EQ(taken + sink.replacedFrames(), uint64_t(kFrames));
    EXPECT_EQ(sink.presentedFrames(), uint64_t(kFrames));
    EXPECT_EQ(uint64_t(wakes.load()), sink.presentedFrames() - sink.replacedFrames());
}

// The marks on a black 60 x 40 picture: which pixels each one paints.
TEST(PreviewMarks, PaintOnlyTheirPlaces) {
    const uint32_t black = Rgba(0, 0, 0), red = Rgba(255, 0, 0), white = Rgba(255, 255, 255);
    struct Case {
        const char* name;
        PreviewMarks marks;
        struct {
            int x, y;
            uint32_t colour;
        } pixels[4];
    };
    const Case cases[] = {
        {"motion below the text",
         {true, false, false, 10},
         {{30, 9, black}, {30, 10, red}, {0, 9, black}, {59, 39, red}}},
        {"motion without text",
         {true, false, false, 0},
         {{30, 0, red}, {0, 20, red}, {30, 4, black}, {55, 20, black}}},
        {"recording",
         {false, true, false, 10},
         {{8, 26, red}, {30, 10, black}, {24, 26, black}, {59, 0, black}}},
        {"schedule without recording",
         {false, false, true, 10},
         {{10, 23, white}, {30, 10, black}, {24, 26, black}, {59, 0, black}}},
        {"recording and schedule",
         {false, true, true, 10},
         {{8, 26, red}, {30, 23, white}, {23, 26, black}, {59, 0, black}}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> picture(60 * 40, black);
        PaintPreviewMarks(picture.data(), 60, 40, c.marks);
        for (const auto& p : c.pixels)
            EXPECT_EQ(picture[p.y * 60 + p.x], p.colour) << c.name << " at " << p.x << "," << p.y;
    }
    // The dot is at the bottom left corner, the clock to its right; pictures
    // smaller than the marks are clipped, not overrun.
    std::vector<uint32_t> tiny(3 * 2, black);
    PaintPreviewMarks(tiny.data(), 3, 2, {true, true, true, 5});
    PaintPreviewMarks(nullptr, 3, 2, {true, true, true, 5});
}
