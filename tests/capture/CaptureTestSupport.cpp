#include "CaptureTestSupport.h"

#include <cstring>
#include <vector>

#include "base/Thread.h"
#include "capture/CCaptureService.h"
#include "capture/CaptureTypes.h"

int TestCameraIndex(int k) {
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    return static_cast<int>(names.size()) - CCaptureService::testCameraCount() + k;
}

bool CRecordingDisplay::presentFrame(const PreviewFrame& frame) {
    std::unique_lock<std::mutex> lock(m_lock);
    const int32_t stride = BitmapStride(frame.header.biWidth, 24);
    m_pixels.resize(static_cast<size_t>(Rgb24ImageBytes(frame.header)));
    for (int32_t row = 0; row < frame.header.biHeight; ++row)
        memcpy(&m_pixels[size_t(row) * stride], frame.row(row, stride), size_t(stride));
    m_header = frame.header;
    ++m_shown;
    m_holding = m_hold;
    m_released.wait(lock, [this] { return !m_hold; });
    m_holding = false;
    return true;
}

void CRecordingDisplay::hold() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = true;
}

void CRecordingDisplay::releaseHold() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = false;
    }
    m_released.notify_all();
}

bool CRecordingDisplay::isHolding() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_holding;
}

uint64_t CRecordingDisplay::framesShown() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shown;
}

bool CRecordingDisplay::lastFrame(std::vector<uint8_t>& pixels, BITMAPINFOHEADER& header) {
    std::lock_guard<std::mutex> lock(m_lock);
    pixels = m_pixels;
    header = m_header;
    return m_shown > 0;
}

void CRecordingDisplay::reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown = 0;
    m_pixels.clear();
}

void CFrameCollector::onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) {
    std::vector<uint8_t> frame(header.biSizeImage);
    if (writer.writeSample(frame.data(), static_cast<int32_t>(frame.size())) <= 0)
        return;
    std::vector<uint8_t> half(m_halves ? HalfFrameHeader(header).biSizeImage : 0);
    if (m_halves && writer.writeHalf(half.data(), static_cast<int32_t>(half.size())) <= 0)
        half.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    m_frames.push_back(std::move(frame));
    m_half.push_back(std::move(half));
}

std::vector<std::vector<uint8_t>> CFrameCollector::halves() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_half;
}

std::vector<std::vector<uint8_t>> CFrameCollector::frames() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames;
}

size_t CFrameCollector::count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames.size();
}
