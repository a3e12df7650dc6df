#include "CTestCamera.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/CStr.h"
#include "base/Log.h"

namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kListedSizes[] = {{160, 120}, {176, 144}, {320, 240},  {352, 288},
                                 {640, 480}, {800, 600}, {1280, 720}, {1920, 1080}};
constexpr int kListedSizeCount = sizeof kListedSizes / sizeof kListedSizes[0];
constexpr int64_t kFastestInterval_100ns = kHundredNsPerSecond / 30;
constexpr int64_t kSlowestInterval_100ns = kHundredNsPerSecond;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kDefaultFps = 15;

int64_t clampInterval(int64_t interval_100ns) {
    if (interval_100ns < kFastestInterval_100ns)
        return kFastestInterval_100ns;
    return interval_100ns > kSlowestInterval_100ns ? kSlowestInterval_100ns : interval_100ns;
}

} // namespace

CTestCamera::CTestCamera() : m_header{}, m_interval_100ns(0) {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        CTestScene::defaultRange(i, range);
        m_values[i] = range.defaultValue;
        m_automatic[i] = false;
    }
    applyFormat(kDefaultWidth, kDefaultHeight, kHundredNsPerSecond / kDefaultFps);
}

CTestCamera::~CTestCamera() {
    stopStreaming();
}

bool CTestCamera::applyFormat(int32_t width, int32_t height, int64_t interval_100ns) {
    if (width > kMaxWidth || height > kMaxHeight || !m_scene.resize(width, height))
        return false;
    m_header = MakeRgb24Header(width, height);
    m_interval_100ns = clampInterval(interval_100ns);
    m_sequence.clear();
    return true;
}

bool CTestCamera::startStreaming(ISampleSink* sink) {
    if (m_thread.load() != 0)
        return true;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sink = sink;
        m_stopRequested = false;
        m_frameNumber = 0;
    }
    if (StartThread(streamEntry, this, m_thread, "testcam-stream"))
        return true;
    CStr line;
    line.format("Test camera: the stream thread can not start: %s", strerror(errno));
    WriteLog(line.c_str());
    return false;
}

bool CTestCamera::stopStreaming() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    WaitThreadEnd(m_thread, 10);
    return true;
}

void CTestCamera::streamEntry(void* self) {
    static_cast<CTestCamera*>(self)->streamLoop();
}

// Paces frames on absolute deadlines so the rate holds however long a
// frame takes; a late frame is not made up for.
void CTestCamera::streamLoop() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stopRequested) {
        const BITMAPINFOHEADER header = m_header;
        ISampleSink* sink = m_sink;
        hold.unlock();
        sink->onSample(header, *this);
        hold.lock();
        next += std::chrono::microseconds(m_interval_100ns / 10);
        const Clock::time_point now = Clock::now();
        if (next < now)
            next = now;
        m_wake.wait_until(hold, next, [this] { return m_stopRequested; });
    }
}

// Called by the sink on the streaming thread when it takes the frame.
int32_t CTestCamera::writeSample(uint8_t* dest, int32_t capacity) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t bytes = m_scene.imageBytes();
    if (bytes > capacity)
        return 0;
    if (m_mode == TestSceneMode::Sequence) {
        if (m_sequence.empty())
            return 0;
        const size_t index =
            m_frameNumber < m_sequence.size() ? m_frameNumber : m_sequence.size() - 1;
        const std::vector<uint8_t>& frame = m_sequence[index];
        if (frame.size() != static_cast<size_t>(bytes))
            return 0;
        memcpy(dest, frame.data(), frame.size());
    } else {
        m_scene.draw(dest, scenePosition());
    }
    ++m_frameNumber;
    return bytes;
}

uint32_t CTestCamera::scenePosition() const {
    switch (m_mode) {
    case TestSceneMode::Moving:
        return m_frameNumber;
    case TestSceneMode::MotionBursts: {
        const uint32_t period = m_burstMoving + m_burstStill;
        const uint32_t cycles = period ? m_frameNumber / period : 0;
        const uint32_t phase = period ? m_frameNumber % period : 0;
        return cycles * m_burstMoving + (phase < m_burstMoving ? phase : m_burstMoving);
    }
    default:
        return 0;
    }
}

bool CTestCamera::getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    std::lock_guard<std::mutex> hold(m_lock);
    header = m_header;
    interval_100ns = m_noIntervalReported ? 0 : m_interval_100ns;
    return true;
}

bool CTestCamera::setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!header)
        return applyFormat(kDefaultWidth, kDefaultHeight, kHundredNsPerSecond / kDefaultFps);
    return applyFormat(header->biWidth, header->biHeight, interval_100ns);
}

int CTestCamera::capabilityCount() {
    return kListedSizeCount;
}

bool CTestCamera::capability(int index, CaptureCapability& out) {
    if (index < 0 || index >= kListedSizeCount)
        return false;
    const Size& size = kListedSizes[index];
    out.inputWidth = out.minOutputWidth = out.maxOutputWidth = size.width;
    out.inputHeight = out.minOutputHeight = out.maxOutputHeight = size.height;
    out.granularityX = out.granularityY = 1;
    out.minInterval_100ns = kFastestInterval_100ns;
    out.maxInterval_100ns = kSlowestInterval_100ns;
    return true;
}

bool CTestCamera::getPropertyRange(int index, PropertyRange& out) {
    if (index < 0 || index >= PROPERTY_COUNT)
        return false;
    CTestScene::defaultRange(index, out);
    return true;
}

bool CTestCamera::getProperty(int index, int32_t& value, int32_t& flags) {
    if (index < 0 || index >= PROPERTY_COUNT)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    value = m_values[index];
    flags = m_automatic[index] ? PROPERTY_FLAG_AUTO : PROPERTY_FLAG_MANUAL;
    return true;
}

// Like a driver: values outside the range and modes the property does not
// offer are refused.
bool CTestCamera::setProperty(int index, int32_t value, int32_t flags) {
    PropertyRange range;
    if (!getPropertyRange(index, range) || value < range.minimum || value > range.maximum)
        return false;
    const bool automatic = (flags & PROPERTY_FLAG_AUTO) != 0;
    if (automatic && !(range.flags & PROPERTY_FLAG_AUTO))
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_values[index] = value;
    m_automatic[index] = automatic;
    m_scene.setProperties(m_values, m_automatic);
    return true;
}

void CTestCamera::setScene(TestSceneMode mode) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = mode;
}

void CTestCamera::setBursts(uint32_t moving_frames, uint32_t still_frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_burstMoving = moving_frames;
    m_burstStill = still_frames;
    m_mode = TestSceneMode::MotionBursts;
}

void CTestCamera::setFrameSequence(std::vector<std::vector<uint8_t>> frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sequence = std::move(frames);
    m_frameNumber = 0;
    m_mode = TestSceneMode::Sequence;
}

void CTestCamera::reportNoFrameInterval(bool none) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_noIntervalReported = none;
}

uint32_t CTestCamera::framesDrawn() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frameNumber;
}
