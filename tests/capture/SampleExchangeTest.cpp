#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "capture/CSampleExchange.h"
#include "capture/CaptureTypes.h"

namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 8;

// Writes one frame of a single byte value; runs `during` while it writes.
class CUniformWriter : public ISampleWriter {
  public:
    CUniformWriter(uint8_t value, int32_t length) : m_value(value), m_length(length) {}
    int32_t writeSample(uint8_t* dest, int32_t capacity) override {
        if (during)
            during();
        const int32_t n = m_length < capacity ? m_length : capacity;
        memset(dest, m_value, static_cast<size_t>(n > 0 ? n : 0));
        return n;
    }
    std::function<void()> during;

  private:
    uint8_t m_value;
    int32_t m_length;
};

BITMAPINFOHEADER frameHeader() {
    return MakeRgb24Header(kWidth, kHeight);
}

int32_t frameBytes() {
    return Rgb24ImageBytes(frameHeader());
}

bool fillWith(CSampleExchange& exchange, uint8_t value) {
    CUniformWriter writer(value, frameBytes());
    return exchange.fill(frameHeader(), writer);
}

} // namespace

TEST(SampleExchange, SampleGoesFromFreeThroughReadyAndBusyBackToFree) {
    CSampleExchange exchange(frameBytes());
    EXPECT_EQ(exchange.state(), CSampleExchange::Free);
    EXPECT_EQ(exchange.take(), nullptr);
    ASSERT_TRUE(fillWith(exchange, 5));
    EXPECT_EQ(exchange.state(), CSampleExchange::Ready);
    const CSampleExchange::Sample* sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(exchange.state(), CSampleExchange::Busy);
    EXPECT_EQ(sample->length, frameBytes());
    EXPECT_EQ(sample->header.biWidth, kWidth);
    EXPECT_EQ(sample->pixels[0], 5);
    EXPECT_EQ(exchange.take(), nullptr); // taken once
    exchange.release();
    EXPECT_EQ(exchange.state(), CSampleExchange::Free);
}

// A frame nobody looks at is handed over without its picture: the writer
// (the costly conversion) is never asked, and the next frame has pixels again.
TEST(SampleExchange, AFrameWithoutPixelsSkipsTheWriter) {
    CSampleExchange exchange(frameBytes());
    int writes = 0;
    CUniformWriter writer(7, frameBytes());
    writer.during = [&] { ++writes; };
    SampleWant nothing;
    nothing.whole = false;
    ASSERT_TRUE(exchange.fill(frameHeader(), writer, nothing));
    const CSampleExchange::Sample* sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->pixels, nullptr);
    EXPECT_EQ(sample->length, 0);
    EXPECT_EQ(sample->header.biWidth, kWidth);
    exchange.release();
    EXPECT_EQ(writes, 0);
    ASSERT_TRUE(exchange.fill(frameHeader(), writer));
    sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(sample->pixels, nullptr);
    EXPECT_EQ(sample->pixels[0], 7);
    EXPECT_EQ(writes, 1);
}

// A writer that can make the display's picture (or refuses to): the
// picture's bytes are 9, the frame's 7.
class CPreviewWriter : public CUniformWriter {
  public:
    CPreviewWriter(bool makes, bool framesToo)
        : CUniformWriter(7, framesToo ? frameBytes() : 0), m_makes(makes) {}
    int32_t writePreview(uint8_t* dest, int32_t capacity, int32_t width, int32_t height,
                         int32_t topRows) override {
        ++previews;
        const int32_t bytes = width * 4 * height + BitmapStride(kWidth, 24) * topRows;
        if (!m_makes || bytes > capacity)
            return 0;
        memset(dest, 9, size_t(bytes));
        return bytes;
    }
    int previews = 0;

  private:
    bool m_makes;
};

// The display's picture comes beside the frame, or alone when nobody else
// wants the frame; a writer that cannot make it gives the frame instead. A
// frame wanted after it was decoded for the display alone can not be
// written whole: the display still gets its picture.
TEST(SampleExchange, TheDisplaysPictureComesAloneOrBesideTheFrame) {
    struct Case {
        bool whole;
        bool writerMakes;
        bool writerFrames;
        bool framePixels;
        bool picture;
        int32_t topRows;
    } cases[] = {
        {false, true, true, false, true, 3},  // the window alone: picture and the top rows
        {false, false, true, true, false, 0}, // no picture of its own: the frame
        {true, true, true, true, true, 0},    // the detector asked too: both, rows from the frame
        {true, false, true, true, false, 0},
        {true, true, false, false, true, 3}, // the frame asked for too late: the picture alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "whole " << c.whole << ", writer makes " << c.writerMakes
                                        << ", frames " << c.writerFrames);
        CSampleExchange exchange(frameBytes());
        CPreviewWriter writer(c.writerMakes, c.writerFrames);
        int frames = 0;
        writer.during = [&] { ++frames; };
        SampleWant want;
        want.whole = c.whole;
        want.width = 5;
        want.height = 3;
        want.topRows = 3;
        ASSERT_TRUE(exchange.fill(frameHeader(), writer, want));
        const CSampleExchange::Sample* sample = exchange.take();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->pixels != nullptr, c.framePixels);
        EXPECT_EQ(frames, c.whole || !c.writerMakes ? 1 : 0);
        EXPECT_EQ(writer.previews, 1);
        ASSERT_EQ(sample->preview != nullptr, c.picture);
        if (sample->pixels) {
            EXPECT_EQ(sample->pixels[0], 7);
        }
        if (c.picture) {
            EXPECT_EQ(sample->previewWidth, 5);
            EXPECT_EQ(sample->previewHeight, 3);
            EXPECT_EQ(sample->topRows, c.topRows);
            EXPECT_EQ(sample->preview[5 * 4 * 3 + BitmapStride(kWidth, 24) * c.topRows - 1], 9);
        }
        exchange.release();
    }
}

// A writer that may make the frame at half size (bytes 4) or its YUV planes
// (bytes 5) besides the display's picture (9) and the frame (7).
class CHalfWriter : public CPreviewWriter {
  public:
    CHalfWriter(bool halves, bool planes, bool previews)
        : CPreviewWriter(previews, true), m_halves(halves), m_planes(planes) {}
    int32_t writeHalf(uint8_t* dest, int32_t capacity) override {
        ++halvesAsked;
        return fill(m_halves, Rgb24ImageBytes(HalfFrameHeader(frameHeader())), 4, dest, capacity);
    }
    int32_t writeHalfYuv(uint8_t* dest, int32_t capacity) override {
        return fill(m_planes, HalfYuvPlanes(frameHeader()).bytes(), 5, dest, capacity);
    }
    int halvesAsked = 0;

  private:
    static int32_t fill(bool can, int32_t bytes, uint8_t value, uint8_t* dest, int32_t capacity) {
        if (!can || bytes > capacity)
            return 0;
        memset(dest, value, size_t(bytes));
        return bytes;
    }
    bool m_halves, m_planes;
};

// The frame at half size comes alone, or beside the display's picture, when
// nobody wants the frame whole, as YUV planes where the writer has them; a
// writer that cannot make it gives the whole frame instead. Beside a frame
// wanted whole it comes only as planes, never halved by the writer.
TEST(SampleExchange, TheHalfSizeFrameComesWithoutTheWholeOneOrGivesWayToIt) {
    const struct {
        bool whole, preview, writerHalves, writerPlanes;
        bool half, planes, framePixels;
    } cases[] = {
        {false, false, true, false, true, false, false},  // the seconds before an event alone
        {false, false, true, true, true, true, false},    // as planes, where the writer can
        {false, false, false, false, false, false, true}, // a camera that cannot: the whole frame
        {false, true, true, false, true, false, false},   // and a window: its picture beside it
        {false, true, false, false, false, false, true},
        {true, false, true, false, false, false, true}, // the detector wants it whole: halved later
        {true, false, true, true, true, true, true},    // or with the planes beside it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "whole " << c.whole << ", window " << c.preview << ", writer halves "
                     << c.writerHalves << ", planes " << c.writerPlanes);
        CSampleExchange exchange(frameBytes());
        CHalfWriter writer(c.writerHalves, c.writerPlanes, true);
        int frames = 0;
        writer.during = [&] { ++frames; };
        SampleWant want;
        want.whole = c.whole;
        want.half = true;
        if (c.preview) {
            want.width = 5;
            want.height = 3;
        }
        ASSERT_TRUE(exchange.fill(frameHeader(), writer, want));
        const CSampleExchange::Sample* sample = exchange.take();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(writer.halvesAsked, c.whole || c.writerPlanes ? 0 : 1);
        EXPECT_EQ(frames, c.framePixels ? 1 : 0);
        EXPECT_EQ(sample->pixels != nullptr, c.framePixels);
        EXPECT_EQ(sample->preview != nullptr, c.preview);
        ASSERT_EQ(sample->half != nullptr, c.half);
        EXPECT_EQ(sample->halfIsYuv, c.planes);
        if (c.half) {
            ASSERT_EQ(sample->halfLength, c.planes ? HalfYuvPlanes(frameHeader()).bytes()
                                                   : BitmapStride(kWidth / 2, 24) * (kHeight / 2));
            EXPECT_EQ(sample->half[sample->halfLength - 1], c.planes ? 5 : 4);
        }
        exchange.release();
    }
}

TEST(SampleExchange, ANewerSampleReplacesOneNotYetTaken) {
    CSampleExchange exchange(frameBytes());
    ASSERT_TRUE(fillWith(exchange, 1));
    ASSERT_TRUE(fillWith(exchange, 2));
    const CSampleExchange::Sample* sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->pixels[0], 2);
    EXPECT_EQ(sample->pixels[frameBytes() - 1], 2);
}

TEST(SampleExchange, SamplesArriveWhileTheBufferIsInUseAreDropped) {
    CSampleExchange exchange(frameBytes());
    // While the frame thread works on a sample.
    ASSERT_TRUE(fillWith(exchange, 1));
    const CSampleExchange::Sample* sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(fillWith(exchange, 2));
    EXPECT_EQ(exchange.state(), CSampleExchange::Busy);
    EXPECT_EQ(sample->pixels[0], 1);
    exchange.release();
    // While another sample is being written.
    CUniformWriter outer(3, frameBytes());
    bool innerFilled = true;
    outer.during = [&] {
        EXPECT_EQ(exchange.state(), CSampleExchange::Filling);
        innerFilled = fillWith(exchange, 4);
        EXPECT_EQ(exchange.take(), nullptr);
    };
    ASSERT_TRUE(exchange.fill(frameHeader(), outer));
    EXPECT_FALSE(innerFilled);
    sample = exchange.take();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->pixels[0], 3);
}

// Samples the buffer can not take leave it free for the next one.
TEST(SampleExchange, UnusableSamplesAreDropped) {
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        int32_t written;
    };
    BITMAPINFOHEADER thirtyTwoBits = frameHeader();
    thirtyTwoBits.biBitCount = 32;
    const Case cases[] = {
        {"not 24 bits", thirtyTwoBits, frameBytes()},
        {"empty size", MakeRgb24Header(0, kHeight), frameBytes()},
        {"larger than the buffer", MakeRgb24Header(kWidth * 2, kHeight), frameBytes()},
        {"writer gives nothing", frameHeader(), 0},
    };
    for (const Case& c : cases) {
        CSampleExchange exchange(frameBytes());
        CUniformWriter writer(9, c.written);
        EXPECT_FALSE(exchange.fill(c.header, writer)) << c.name;
        EXPECT_EQ(exchange.state(), CSampleExchange::Free) << c.name;
        EXPECT_TRUE(fillWith(exchange, 1)) << c.name;
    }
}

TEST(SampleExchange, GrowsForLargerFramesAndForgetsALeftSampleOnReset) {
    CSampleExchange exchange(frameBytes());
    const BITMAPINFOHEADER large = MakeRgb24Header(kWidth * 4, kHeight * 4);
    ASSERT_TRUE(exchange.reserve(Rgb24ImageBytes(large)));
    EXPECT_GE(exchange.capacity(), Rgb24ImageBytes(large));
    CUniformWriter writer(7, Rgb24ImageBytes(large));
    ASSERT_TRUE(exchange.fill(large, writer));
    exchange.reset();
    EXPECT_EQ(exchange.state(), CSampleExchange::Free);
    EXPECT_EQ(exchange.take(), nullptr);
}

// A streaming thread and a frame thread at full speed. Each sample has its
// own byte value and carries it in its header too, so a sample taken while
// the next one is written shows two values.
TEST(SampleExchange, SamplesCrossThreadsWhole) {
    constexpr int kSamples = 20000;
    CSampleExchange exchange(frameBytes());
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        for (int i = 0; i < kSamples; ++i) {
            const uint8_t value = static_cast<uint8_t>(i % 251);
            BITMAPINFOHEADER header = frameHeader();
            header.biXPelsPerMeter = value;
            CUniformWriter writer(value, frameBytes());
            exchange.fill(header, writer);
        }
        done = true;
    });
    int taken = 0;
    for (;;) {
        const bool finished = done.load();
        while (const CSampleExchange::Sample* sample = exchange.take()) {
            ++taken;
            const uint8_t value = static_cast<uint8_t>(sample->header.biXPelsPerMeter);
            ASSERT_EQ(sample->length, frameBytes());
            for (int32_t i = 0; i < sample->length; ++i)
                ASSERT_EQ(sample->pixels[i], value) << "sample " << taken << " at " << i;
            exchange.release();
        }
        if (finished)
            break;
    }
    streaming.join();
    EXPECT_GT(taken, 0);
}

// A held frame is kept by giving its buffer away: the next sample is written
// into the buffer received for it, and the frame given away stays whole.
TEST(SampleExchange, AHeldFrameLeavesByItsBuffer) {
    CSampleExchange exchange(frameBytes());
    ASSERT_TRUE(fillWith(exchange, 3));
    ASSERT_NE(exchange.take(), nullptr);
    CByteBuffer small;
    ASSERT_TRUE(small.reserve(frameBytes() - 1, false));
    EXPECT_FALSE(exchange.handOver(small)) << "a smaller buffer could not hold the next sample";

    CByteBuffer kept;
    ASSERT_TRUE(kept.reserve(frameBytes(), false));
    const uint8_t* given = kept.data();
    ASSERT_TRUE(exchange.handOver(kept));
    exchange.release();
    ASSERT_TRUE(fillWith(exchange, 9));
    const CSampleExchange::Sample* next = exchange.take();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->pixels, given);
    EXPECT_EQ(next->pixels[0], 9);
    for (int32_t i = 0; i < frameBytes(); ++i)
        ASSERT_EQ(kept.data()[i], 3) << "byte " << i;
    exchange.release();
}
