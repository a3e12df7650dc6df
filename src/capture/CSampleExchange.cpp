#include "CSampleExchange.h"

#include "CaptureTypes.h"

CSampleExchange::CSampleExchange(int32_t capacity) {
    m_buffer.reserve(capacity, false);
}

bool CSampleExchange::reserve(int32_t bytes) {
    return bytes <= m_buffer.capacity() || m_buffer.reserve(bytes, false);
}

// A ready sample may be replaced by a newer one; one being filled or
// processed is never touched.
bool CSampleExchange::claimForFilling() {
    int expected = Free;
    if (m_state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
        return true;
    expected = Ready;
    return m_state.compare_exchange_strong(expected, Filling, std::memory_order_acquire);
}

bool CSampleExchange::fill(const BITMAPINFOHEADER& header, ISampleWriter& writer, bool withPixels) {
    const int32_t bytes = Rgb24ImageBytes(header);
    if (header.biBitCount != 24 || bytes == 0 || bytes > m_buffer.capacity() || !claimForFilling())
        return false;
    if (!withPixels) {
        m_sample.pixels = nullptr;
        m_sample.length = 0;
        m_sample.header = header;
        m_state.store(Ready, std::memory_order_release);
        return true;
    }
    const int32_t length = writer.writeSample(m_buffer.data(), m_buffer.capacity());
    if (length <= 0) {
        m_state.store(Free, std::memory_order_release);
        return false;
    }
    m_sample.pixels = m_buffer.data();
    m_sample.length = length;
    m_sample.header = header;
    m_state.store(Ready, std::memory_order_release);
    return true;
}

const CSampleExchange::Sample* CSampleExchange::take() {
    int expected = Ready;
    if (!m_state.compare_exchange_strong(expected, Busy, std::memory_order_acquire))
        return nullptr;
    return &m_sample;
}

void CSampleExchange::release() {
    m_state.store(Free, std::memory_order_release);
}
