#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "base/DisplayColour.h"
#include "base/FrameTypes.h"
#include "capture/netcam/CBgrConverter.h"

namespace {

// A decoded picture of two halves: luma top above luma bottom, no colour.
struct TwoHalves {
    TwoHalves(AVPixelFormat format, AVColorRange range, int width, int height, uint8_t top,
              uint8_t bottom) {
        frame = av_frame_alloc();
        frame->format = format;
        frame->color_range = range;
        frame->width = width;
        frame->height = height;
        // Format, width and height must be set before this call, because FFmpeg derives the planes
        // and their line sizes from them. A line may be longer than the picture is wide, so the
        // loops below step by linesize.
        EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = y < height / 2 ? top : bottom;
        // 128 is the neutral chroma value. The row count rounds up for odd heights, and filling
        // the full linesize also covers the half-used last chroma sample of an odd width: 33
        // pixels need 17.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (height + 1) / 2; ++y)
                for (int x = 0; x < frame->linesize[plane]; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] = 128;
    }
    ~TwoHalves() { av_frame_free(&frame); }
    AVFrame* frame;
};

// Every pixel of the stored rows [first, last) is grey within one step.
bool RowsAreGrey(const std::vector<uint8_t>& image, int width, int first, int last, int grey) {
    const int32_t stride = BitmapStride(width, 24);
    // Rows count as stored, so row 0 is the bottom of the picture. Checking each byte tests blue,
    // green and red against the same grey, so a colour cast fails too.
    for (int y = first; y < last; ++y)
        for (int x = 0; x < width * 3; ++x)
            if (std::abs(image[size_t(y) * stride + x] - grey) > 1)
                return false;
    return true;
}

} // namespace

// JPEG pictures use the full 0..255 luma range, others 16..235: each must
// come out with its own blacks, whites and greys, the picture's top stored
// last, every column written (an odd width's last one too) and the row
// padding left alone; at half size from every other row too.
TEST(BgrConverter, KeepsEachRangeAndStoresTheTopRowLast) {
    const struct {
        const char* name;
        AVPixelFormat format;
        AVColorRange range;
        uint8_t top, bottom;
        int topGrey, bottomGrey;
    } cases[] = {
        {"JPEG format", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 255, 128, 255, 128},
        {"plain format, full range", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 0, 128, 0, 128},
        {"plain format, video range", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 235, 16, 255, 0},
    };
    constexpr int kDecodedHeight = 20;
    for (const bool half : {false, true})
        for (const int outWidth : {32, 33})
            for (const auto& c : cases) {
                const int decodedWidth = half ? 2 * outWidth : outWidth;
                SCOPED_TRACE(testing::Message() << c.name << ", " << decodedWidth << " wide"
                                                << (half ? ", half size" : ""));
                const int width = outWidth;
                const int height = half ? kDecodedHeight / 2 : kDecodedHeight;
                const int32_t stride = BitmapStride(width, 24), bytes = stride * height;
                const TwoHalves picture(c.format, c.range, decodedWidth, kDecodedHeight, c.top,
                                        c.bottom);
                std::vector<uint8_t> image(size_t(bytes), 0xab);
                CBgrConverter converter(CBgrConverter::Layout::Frame, half);
                ASSERT_EQ(converter.convert(*picture.frame, width, height, image.data(), bytes),
                          bytes);
                EXPECT_TRUE(RowsAreGrey(image, width, height / 2, height, c.topGrey));
                EXPECT_TRUE(RowsAreGrey(image, width, 0, height / 2, c.bottomGrey));
                for (int y = 0; y < height; ++y)
                    for (int x = width * 3; x < stride; ++x)
                        EXPECT_EQ(image[size_t(y) * stride + x], 0xab);
            }
}

// The image needs 96 * 16 = 1536 bytes and the converter is told 1535. The vector really has all
// 1536, so the stated size alone causes the refusal.
TEST(BgrConverter, RefusesAnImageLargerThanTheBuffer) {
    const TwoHalves picture(AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 32, 16, 0, 0);
    std::vector<uint8_t> image(size_t(BitmapStride(32, 24)) * 16);
    CBgrConverter converter;
    EXPECT_EQ(converter.convert(*picture.frame, 32, 16, image.data(), int32_t(image.size()) - 1),
              0);
}

// The window's picture: red lowest, alpha opaque, top row first, the same
// colours as the frame gets, whether it is made from every decoded row or
// (at half the height or less) from every other one, and up to the last
// column of an odd width.
TEST(BgrConverter, DisplayColoursMatchTheFramesTopFirst) {
    constexpr int kWidth = 64, kHeight = 40;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->width = kWidth;
    frame->height = kHeight;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    const uint8_t red[3] = {81, 90, 240}, blue[3] = {41, 240, 110}; // Y, Cb, Cr
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? kHeight / 2 : kHeight, columns = plane ? kWidth / 2 : kWidth;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    (y < rows / 2 ? red : blue)[plane];
    }
    const int32_t frameBytes = BitmapStride(kWidth, 24) * kHeight;
    std::vector<uint8_t> whole(static_cast<size_t>(frameBytes));
    CBgrConverter frameConverter;
    ASSERT_EQ(frameConverter.convert(*frame, kWidth, kHeight, whole.data(), frameBytes),
              frameBytes);
    // The frame's colour at a top-down row, as a display colour.
    auto frameColour = [&](int row) {
        const uint8_t* bgr = &whole[size_t(kHeight - 1 - row) * BitmapStride(kWidth, 24)];
        return DisplayColour(bgr[2], bgr[1], bgr[0]);
    };
    EXPECT_GT(DisplayRed(frameColour(0)), 240u) << "the top is red";
    EXPECT_LT(DisplayGreen(frameColour(0)), 10u);
    EXPECT_LT(DisplayBlue(frameColour(0)), 10u);
    EXPECT_GT(DisplayBlue(frameColour(kHeight - 1)), 240u) << "the bottom is blue";
    for (const auto& size : {std::pair<int, int>{32, 10}, {48, 30}, {33, 10}, {47, 30}}) {
        const int width = size.first, height = size.second;
        std::vector<uint32_t> picture(size_t(width) * height);
        CBgrConverter converter(CBgrConverter::Layout::DisplayColours);
        ASSERT_EQ(converter.convert(*frame, width, height,
                                    reinterpret_cast<uint8_t*>(picture.data()),
                                    int32_t(picture.size() * 4)),
                  int32_t(picture.size() * 4));
        for (const int row : {1, height - 2}) {
            const uint32_t want = frameColour(row < height / 2 ? 1 : kHeight - 2);
            for (const int x : {1, width / 2, width - 2, width - 1}) {
                const uint32_t got = picture[size_t(row) * width + x];
                EXPECT_EQ(got >> 24, 0xffu);
                for (int shift : {0, 8, 16})
                    EXPECT_LE(std::abs(int(got >> shift & 0xff) - int(want >> shift & 0xff)), 3)
                        << width << " x " << height << ", row " << row << ", column " << x;
            }
        }
    }
    av_frame_free(&frame);
}
