#include "CSampleExchange.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "CaptureTypes.h"

CSampleExchange::CSampleExchange(int32_t capacity) {
    reserve(capacity);
}

bool CSampleExchange::reserve(int32_t bytes) {
    if (bytes > m_buffer.capacity() && !m_buffer.reserve(bytes, false))
        return false;
    m_capacity = m_buffer.capacity();
    return true;
}

// A ready sample may be replaced by a newer one; one being filled or
// processed is never touched.
bool CSampleExchange::claimForFilling() {
    int expected = Free;
    if (m_state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
        return true;
    // The failed exchange has overwritten expected with the state it found, so it must be set
    // again.
    expected = Ready;
    return m_state.compare_exchange_strong(expected, Filling, std::memory_order_acquire);
}

bool CSampleExchange::fill(const BITMAPINFOHEADER& header, ISampleWriter& writer,
                           const SampleWant& want) {
    const int32_t bytes = Rgb24ImageBytes(header);
    if (header.biBitCount != 24 || bytes == 0 || bytes > m_capacity || !claimForFilling())
        return false;
    m_sample = Sample();
    m_sample.header = header;
    const bool preview = want.width > 0 && want.height > 0;
    bool written = true;
    if (want.whole) {
        written = writeWhole(writer);
        if (written && preview)
            writePreview(writer, want, 0); // without it the display scales the frame
        else if (preview) // decoded for the display alone before the frame was wanted
            written = writePreview(writer, want, want.topRows);
        if (written && want.half) // cheaper than halving the frame, where the writer can
            writeHalf(writer, true);
    } else if (preview || want.half) {
        const bool previewMade = preview && writePreview(writer, want, want.topRows);
        const bool halfMade = want.half && writeHalf(writer, false);
        const bool wholeNeeded = (preview && !previewMade) || (want.half && !halfMade);
        written = (wholeNeeded && writeWhole(writer)) || previewMade || halfMade;
    }
    m_state.store(written ? Ready : Free, std::memory_order_release);
    return written;
}

bool CSampleExchange::writeWhole(ISampleWriter& writer) {
    const int32_t length = writer.writeSample(m_buffer.data(), m_buffer.capacity());
    if (length <= 0)
        return false;
    m_sample.pixels = m_buffer.data();
    m_sample.length = length;
    return true;
}

bool CSampleExchange::writePreview(ISampleWriter& writer, const SampleWant& want, int32_t topRows) {
    // Added up in 64 bits before the limit check. A 320 x 240 preview with 17 top rows of a
    // 640-wide frame takes 307200 + 17 * 1920 = 339840 bytes, and the writer must deliver exactly
    // that many.
    const int64_t expected = int64_t(want.width) * 4 * want.height +
                             int64_t(BitmapStride(m_sample.header.biWidth, 24)) * topRows;
    if (topRows < 0 || topRows > m_sample.header.biHeight || expected > INT32_MAX)
        return false;
    if (m_previewBuffer.size() < std::size_t(expected))
        m_previewBuffer.resize(std::size_t(expected));
    const int32_t written = writer.writePreview(m_previewBuffer.data(), int32_t(expected),
                                                want.width, want.height, topRows);
    if (written != expected)
        return false;
    m_sample.preview = m_previewBuffer.data();
    m_sample.previewWidth = want.width;
    m_sample.previewHeight = want.height;
    m_sample.topRows = topRows;
    return true;
}

bool CSampleExchange::writeHalf(ISampleWriter& writer, bool planesOnly) {
    const int32_t yuv = HalfYuvPlanes(m_sample.header).bytes();
    const int32_t rgb = Rgb24ImageBytes(HalfFrameHeader(m_sample.header));
    if (yuv == 0 || rgb == 0)
        return false;
    if (m_halfBuffer.size() < std::size_t(std::max(yuv, rgb)))
        m_halfBuffer.resize(std::size_t(std::max(yuv, rgb)));
    m_sample.halfIsYuv = writer.writeHalfYuv(m_halfBuffer.data(), yuv) == yuv;
    const int32_t expected = m_sample.halfIsYuv ? yuv : rgb;
    if (!m_sample.halfIsYuv && (planesOnly || writer.writeHalf(m_halfBuffer.data(), rgb) != rgb))
        return false;
    m_sample.half = m_halfBuffer.data();
    m_sample.halfLength = expected;
    return true;
}

const CSampleExchange::Sample* CSampleExchange::take() {
    int expected = Ready;
    if (!m_state.compare_exchange_strong(expected, Busy, std::memory_order_acquire))
        return nullptr;
    return &m_sample;
}

bool CSampleExchange::handOver(CByteBuffer& other) {
    // Compared with m_capacity, the size fill checks frames against, so the buffer coming in can
    // hold any frame fill lets through.
    if (other.capacity() < m_capacity)
        return false;
    m_buffer.swap(other);
    return true;
}

void CSampleExchange::release() {
    m_state.store(Free, std::memory_order_release);
}
