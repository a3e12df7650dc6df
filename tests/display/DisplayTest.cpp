#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/DisplayColour.h"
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

PreviewFrame Whole(const std::vector<uint8_t>& frame, const BITMAPINFOHEADER& header) {
    PreviewFrame whole;
    whole.pixels = frame.data();
    whole.header = header;
    return whole;
}

// A frame of one grey: every byte, row padding too, the same.
std::vector<uint8_t> GreyFrame(int32_t width, int32_t height, uint8_t grey) {
    return std::vector<uint8_t>(Rgb24ImageBytes(MakeRgb24Header(width, height)), grey);
}

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) {
    return DisplayColour(r, g, b);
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

// Pixels from a fixed sequence; row padding holds a value no pixel
// blends towards, so reading it shows in the picture.
std::vector<uint8_t> NoiseFrame(const BITMAPINFOHEADER& header, uint32_t seed) {
    std::vector<uint8_t> frame(Rgb24ImageBytes(header), 0xab);
    const int32_t stride = BitmapStride(header.biWidth, 24);
    for (int32_t y = 0; y < header.biHeight; ++y)
        for (int32_t x = 0; x < header.biWidth * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            frame[size_t(y) * stride + x] = static_cast<uint8_t>(seed >> 16);
        }
    return frame;
}

// A noise frame, a noise band for its top rows, and the frame with the band
// written into it.
struct BandedFrame {
    BandedFrame(int32_t width, int32_t height, int32_t rows)
        : header(MakeRgb24Header(width, height)), bandRows(rows), frame(NoiseFrame(header, 1)),
          band(NoiseFrame(MakeRgb24Header(width, rows), 2)), merged(frame) {
        std::copy(band.begin(), band.end(), merged.begin() + firstRow() * stride());
    }
    size_t stride() const { return size_t(BitmapStride(header.biWidth, 24)); }
    size_t firstRow() const { return size_t(header.biHeight - bandRows); }
    // The frame's own rows under the band.
    const uint8_t* under() const { return frame.data() + firstRow() * stride(); }
    PreviewFrame banded(bool withFrame) const {
        PreviewFrame preview;
        preview.header = header;
        preview.pixels = withFrame ? frame.data() : nullptr;
        preview.band = band.data();
        preview.bandFirstRow = header.biHeight - bandRows;
        preview.bandRows = bandRows;
        return preview;
    }

    BITMAPINFOHEADER header;
    int32_t bandRows;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> band;
    std::vector<uint8_t> merged;
};

// Bilinear sampling at pixel centres, in floating point: the picture pixel
// (x, y), y from the top.
uint32_t ReferencePixel(const std::vector<uint8_t>& frame, const BITMAPINFOHEADER& header,
                        int width, int height, int x, int y) {
    const int32_t sw = header.biWidth, sh = header.biHeight, stride = BitmapStride(sw, 24);
    auto place = [](int i, int source, int target, int& first, int& second, double& share) {
        double pos = (i + 0.5) * source / target - 0.5;
        pos = std::min(std::max(pos, 0.0), double(source - 1));
        first = static_cast<int>(pos);
        second = std::min(first + 1, source - 1);
        share = pos - first;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    place(x, sw, width, x0, x1, fx);
    place(y, sh, height, y0, y1, fy);
    auto at = [&](int px, int top, int k) {
        return double(frame[size_t(sh - 1 - top) * stride + px * 3 + k]);
    };
    uint8_t bgr[3];
    for (int k = 0; k < 3; ++k) { // blue, green, red
        const double upper = at(x0, y0, k) * (1 - fx) + at(x1, y0, k) * fx;
        const double lower = at(x0, y1, k) * (1 - fx) + at(x1, y1, k) * fx;
        bgr[k] = uint8_t(std::lround(upper * (1 - fy) + lower * fy));
    }
    const uint32_t colour = DisplayColour(bgr[2], bgr[1], bgr[0]);
    return colour;
}

bool WithinOne(uint32_t pixel, uint32_t expected) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int(pixel >> shift & 0xff) - int(expected >> shift & 0xff)) > 1)
            return false;
    return true;
}

// Down, up, 1:1, odd widths with row padding, one-pixel frames and pictures.
TEST(FrameScaler, SamplesLikeBilinearAtPixelCentres) {
    const struct {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = {{1280, 720, 352, 288}, {37, 23, 11, 7},    {5, 3, 17, 11},   {33, 17, 33, 17},
                 {31, 9, 1, 1},         {64, 48, 2, 1},     {1, 1, 4, 3},     {1, 5, 3, 2},
                 {7, 1, 3, 4},          {101, 57, 100, 58}, {40, 30, 40, 45}, {41, 30, 41, 20}};
    CFrameScaler scaler;
    for (const auto& c : cases) {
        const BITMAPINFOHEADER header = MakeRgb24Header(c.sourceWidth, c.sourceHeight);
        const std::vector<uint8_t> frame =
            NoiseFrame(header, uint32_t(c.sourceWidth * 7 + c.width));
        std::vector<uint32_t> out;
        ASSERT_TRUE(scaler.scale(frame.data(), header, c.width, c.height, out));
        ASSERT_EQ(out.size(), size_t(c.width) * c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t expected = ReferencePixel(frame, header, c.width, c.height, x, y);
                if (!WithinOne(out[size_t(y) * c.width + x], expected) && ++wrong <= 3)
                    ADD_FAILURE() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width
                                  << "x" << c.height << " at " << x << "," << y << ": " << std::hex
                                  << out[size_t(y) * c.width + x] << " not " << expected;
            }
        if (c.width != c.sourceWidth || c.height != c.sourceHeight)
            continue;
        for (int y = 0; y < c.height; ++y) // an exact copy
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(out[size_t(y) * c.width + x],
                          ReferencePixel(frame, header, c.width, c.height, x, y));
            }
    }
}

// Rows taken from a band show exactly as the same rows written into the
// frame would, wherever the band ends between two sampled rows.
TEST(FrameScaler, BandRowsReplaceTheFramesOwn) {
    const struct {
        int sourceWidth, sourceHeight, bandRows, width, height;
    } cases[] = {{45, 40, 15, 13, 11},
                 {45, 40, 15, 45, 40},
                 {30, 9, 9, 7, 5},
                 {30, 50, 15, 60, 100},
                 {30, 50, 1, 9, 25}};
    CFrameScaler scaler;
    for (const auto& c : cases) {
        const BandedFrame f(c.sourceWidth, c.sourceHeight, c.bandRows);
        std::vector<uint32_t> fromBand, fromMerged;
        ASSERT_TRUE(scaler.scale(f.banded(true), c.width, c.height, fromBand));
        ASSERT_TRUE(scaler.scale(f.merged.data(), f.header, c.width, c.height, fromMerged));
        EXPECT_EQ(fromBand, fromMerged)
            << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height;
    }
}

// A picture a camera made at the canvas's size is shown as it came, except
// the rows blended only from the band's rows (the time text), which show as
// scaling the frame with its band would show them; with or without the
// frame beside it. A picture made for another size gives way to the frame,
// and without one nothing is shown.
TEST(FrameScaler, AMadePictureIsTakenWithTheBandsRows) {
    const struct {
        int sourceWidth, sourceHeight, bandRows, width, height;
        bool withFrame;
    } cases[] = {{320, 240, 16, 160, 60, false},
                 {320, 240, 16, 352, 288, false},
                 {1280, 720, 16, 352, 288, true},
                 {45, 40, 15, 13, 11, true}};
    CFrameScaler scaler;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to "
                                        << c.width << "x" << c.height);
        const BandedFrame f(c.sourceWidth, c.sourceHeight, c.bandRows);
        const BITMAPINFOHEADER& header = f.header;
        const std::vector<uint8_t>& merged = f.merged;
        std::vector<uint32_t> made(size_t(c.width) * c.height);
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = Rgba(uint8_t(i / c.width), 7, 9); // each row its own
        PreviewFrame frameWithPicture = f.banded(c.withFrame);
        frameWithPicture.scaled = reinterpret_cast<const uint8_t*>(made.data());
        frameWithPicture.scaledWidth = c.width;
        frameWithPicture.scaledHeight = c.height;
        frameWithPicture.bandUnder = f.under();
        std::vector<uint32_t> shown, fromMerged, fromFrame;
        ASSERT_TRUE(scaler.scale(frameWithPicture, c.width, c.height, shown));
        ASSERT_TRUE(scaler.scale(merged.data(), header, c.width, c.height, fromMerged));
        ASSERT_TRUE(scaler.scale(f.frame.data(), header, c.width, c.height, fromFrame));
        int fromBandPixels = 0;
        for (int y = 0; y < c.height; ++y) {
            // The lower of the two frame rows this row blends, from the top.
            const double centre = (y + 0.5) * c.sourceHeight / c.height - 0.5;
            const bool bandRow = std::ceil(centre - 1e-9) < c.bandRows;
            for (int x = 0; x < c.width; ++x) {
                const size_t i = size_t(y) * c.width + x;
                const bool fromBand = bandRow && fromMerged[i] != fromFrame[i];
                fromBandPixels += fromBand;
                ASSERT_EQ(shown[i], fromBand ? fromMerged[i] : made[i])
                    << "row " << y << ", column " << x;
            }
        }
        EXPECT_GT(fromBandPixels, c.width) << "the band's rows were reached";
        std::vector<uint32_t> otherSize;
        EXPECT_EQ(scaler.scale(frameWithPicture, c.width + 1, c.height, otherSize), c.withFrame);
        if (c.withFrame) {
            ASSERT_TRUE(scaler.scale(merged.data(), header, c.width + 1, c.height, fromMerged));
            EXPECT_EQ(otherSize, fromMerged);
        }
    }
}

TEST(CanvasSink, HoldsOnlyTheNewestFrameAndWakesOncePerEmptySlot) {
    std::atomic<int> wakes{0};
    CCanvasSink sink([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &wakes);
    BITMAPINFOHEADER header;
    const std::vector<uint8_t> frame = TwoByTwoFrame(header);
    const std::vector<uint8_t> grey = GreyFrame(2, 2, 90);
    EXPECT_FALSE(sink.presentFrame(Whole(frame, header))); // no canvas size yet
    sink.setTargetSize(4, 3);
    EXPECT_TRUE(sink.presentFrame(Whole(frame, header)));
    sink.setTargetSize(5, 5);
    EXPECT_TRUE(sink.presentFrame(Whole(grey, header)));
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(sink.replacedFrames(), 1u);
    CCanvasSink::Picture picture;
    ASSERT_TRUE(sink.takeFrame(picture));
    EXPECT_EQ(picture.place.width, 5);
    EXPECT_EQ(picture.place.height, 5);
    EXPECT_EQ(picture.pixels, std::vector<uint32_t>(25, Rgba(90, 90, 90)));
    EXPECT_FALSE(sink.takeFrame(picture));
    EXPECT_TRUE(sink.presentFrame(Whole(frame, header)));
    EXPECT_EQ(wakes.load(), 2);
}

// With proportions kept, the picture is the largest of the frame's
// proportions that the canvas holds, centred; without, the whole canvas.
TEST(CanvasSink, PlacesThePictureInItsOwnProportions) {
    struct Case {
        int32_t frameWidth, frameHeight;
        int canvasWidth, canvasHeight;
        bool keep;
        CCanvasSink::Place place;
    } const cases[] = {
        {320, 240, 352, 288, true, {0, 12, 352, 264}},
        {1280, 720, 352, 288, true, {0, 45, 352, 198}},
        {640, 480, 800, 300, true, {200, 0, 400, 300}},
        {640, 480, 801, 300, true, {200, 0, 400, 300}},
        {320, 240, 400, 300, true, {0, 0, 400, 300}},
        {1000, 1, 50, 50, true, {0, 24, 50, 1}},
        {1, 1000, 50, 50, true, {24, 0, 1, 50}},
        {640, 480, 800, 300, false, {0, 0, 800, 300}},
        {0, 0, 800, 300, false, {0, 0, 800, 300}},
        {0, 0, 800, 300, true, {0, 0, 0, 0}},
        {640, 480, 0, 300, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const CCanvasSink::Place p = CCanvasSink::placeOf(c.frameWidth, c.frameHeight,
                                                          c.canvasWidth, c.canvasHeight, c.keep);
        EXPECT_EQ(p.left, c.place.left) << c.frameWidth << "x" << c.frameHeight << " on "
                                        << c.canvasWidth << "x" << c.canvasHeight;
        EXPECT_EQ(p.top, c.place.top) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(p.width, c.place.width) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(p.height, c.place.height) << c.frameWidth << "x" << c.frameHeight;
    }
}

// A 4:3 frame, its left half green and its right half red, on a wide and
// on a tall canvas: the picture keeps the frame's halves and goes where the
// sink says; a backend is asked for a picture of that size once a frame
// told the sink the frame's size, and one made at the canvas's size is not
// taken for it.
TEST(CanvasSink, KeepsTheFramesProportionsWhenAsked) {
    const BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    std::vector<uint8_t> frame(Rgb24ImageBytes(header), 0);
    const int32_t stride = BitmapStride(64, 24);
    for (int32_t row = 0; row < 48; ++row)
        for (int32_t x = 0; x < 64; ++x)
            frame[size_t(row) * stride + size_t(x) * 3 + (x < 32 ? 1 : 2)] = 255;
    struct Case {
        int canvasWidth, canvasHeight;
        CCanvasSink::Place place;
    } const cases[] = {{300, 120, {70, 0, 160, 120}}, {100, 200, {0, 62, 100, 75}}};
    for (const Case& c : cases) {
        CCanvasSink sink(nullptr, nullptr);
        sink.setTargetSize(c.canvasWidth, c.canvasHeight);
        sink.setKeepProportions(true);
        int32_t width = 0, height = 0;
        EXPECT_FALSE(sink.previewSize(width, height)) << "no frame seen yet";
        ASSERT_TRUE(sink.presentFrame(Whole(frame, header)));
        CCanvasSink::Picture picture;
        ASSERT_TRUE(sink.takeFrame(picture));
        EXPECT_EQ(picture.place.left, c.place.left);
        EXPECT_EQ(picture.place.top, c.place.top);
        ASSERT_EQ(picture.place.width, c.place.width);
        ASSERT_EQ(picture.place.height, c.place.height);
        for (int y = 0; y < picture.place.height; ++y)
            for (int x = 0; x < picture.place.width; ++x) {
                const uint32_t pixel = picture.pixels[size_t(y) * picture.place.width + x];
                const bool left = x < picture.place.width / 2 - 1;
                const bool right = x > picture.place.width / 2;
                if (left || right) {
                    ASSERT_EQ(pixel, left ? Rgba(0, 255, 0) : Rgba(255, 0, 0)) << x << "," << y;
                }
            }
        ASSERT_TRUE(sink.previewSize(width, height));
        EXPECT_EQ(width, c.place.width);
        EXPECT_EQ(height, c.place.height);

        std::vector<uint32_t> made(size_t(c.canvasWidth) * c.canvasHeight, Rgba(1, 2, 3));
        PreviewFrame backend;
        backend.header = header;
        backend.scaled = reinterpret_cast<const uint8_t*>(made.data());
        backend.scaledWidth = c.canvasWidth;
        backend.scaledHeight = c.canvasHeight;
        EXPECT_FALSE(sink.presentFrame(backend)) << "made at the canvas's size";
        backend.scaledWidth = width;
        backend.scaledHeight = height;
        ASSERT_TRUE(sink.presentFrame(backend));
        ASSERT_TRUE(sink.takeFrame(picture));
        EXPECT_EQ(picture.pixels, std::vector<uint32_t>(size_t(width) * height, Rgba(1, 2, 3)));
        EXPECT_EQ(picture.place.left, c.place.left);

        sink.setKeepProportions(false);
        ASSERT_TRUE(sink.previewSize(width, height));
        EXPECT_EQ(width, c.canvasWidth);
        EXPECT_EQ(height, c.canvasHeight);
    }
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
            sink.presentFrame(Whole(frame, header));
        }
        done = true;
    });
    uint64_t taken = 0;
    CCanvasSink::Picture picture;
    for (;;) {
        const bool finished = done.load();
        while (sink.takeFrame(picture)) {
            const std::vector<uint32_t>& pixels = picture.pixels;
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
         {true, false, false, 10, {}},
         {{30, 9, black}, {30, 10, red}, {0, 9, black}, {59, 39, red}}},
        {"motion without text",
         {true, false, false, 0, {}},
         {{30, 0, red}, {0, 20, red}, {30, 4, black}, {55, 20, black}}},
        {"motion around what moves, widened by its lines",
         {true, false, false, 0, {0.25f, 0.25f, 0.5f, 0.75f}},
         {{11, 20, red}, {0, 20, black}, {20, 6, red}, {20, 20, black}}},
        {"motion region kept below the text",
         {true, false, false, 10, {0.25f, 0.0f, 0.5f, 0.75f}},
         {{20, 10, red}, {20, 9, black}, {33, 33, red}, {59, 39, black}}},
        {"recording",
         {false, true, false, 10, {}},
         {{8, 26, red}, {30, 10, black}, {24, 26, black}, {59, 0, black}}},
        {"schedule without recording",
         {false, false, true, 10, {}},
         {{10, 23, white}, {30, 10, black}, {24, 26, black}, {59, 0, black}}},
        {"recording and schedule",
         {false, true, true, 10, {}},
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
    PaintPreviewMarks(tiny.data(), 3, 2, {true, true, true, 5, {}});
    PaintPreviewMarks(nullptr, 3, 2, {true, true, true, 5, {}});
}
