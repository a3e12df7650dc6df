#include "CCaptureDevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "CCameraEntry.h"
#include "CCaptureService.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "base/Log.h"
#include "capture/testcam/CTestCamera.h"
#include "record/CompressorCatalog.h"

namespace {

constexpr unsigned kFrameThreadPoll_ms = 15;
// The rate of a recording when the camera gives none and none was measured yet.
constexpr int32_t kAssumedFps = 25;

// A recorded frame's time text, at the moment it is recorded.
void timeTextNow(char (&text)[CFrameThread::kTimeTextBytes]) {
    SYSTEMTIME now;
    GetLocalTime(now);
    CFrameThread::formatTimeText(now, text);
}

int64_t steadyNow_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Copies n bytes into buf, growing it only when it is too small.
bool copyInto(CByteBuffer& buf, const uint8_t* bytes, int32_t n) {
    if (n > buf.capacity() && !buf.reserve(n, false)) {
        buf.setLength(0);
        return false;
    }
    if (n > 0) // an empty slot has no bytes to copy from
        memcpy(buf.data(), bytes, static_cast<size_t>(n));
    buf.setLength(n);
    return true;
}

} // namespace

CCaptureDevice::CCaptureDevice() : m_header{} {}

CCaptureDevice::~CCaptureDevice() {
    stop();
    release();
}

bool CCaptureDevice::enumerateDevices(CLockedList& list) {
    std::vector<CStr> names;
    CCaptureService::listDevices(names);
    for (const CStr& name : names)
        CCameraEntry::appendTo(list, name.c_str());
    return !names.empty();
}

bool CCaptureDevice::open(int index) {
    if (m_backend)
        return false;
    CStr name;
    CTestCamera* testCamera = nullptr;
    ICaptureBackend* backend = CCaptureService::openDevice(index, name, &testCamera);
    if (!backend || !open(backend, name.c_str()))
        return false;
    m_testCamera = testCamera;
    return true;
}

bool CCaptureDevice::open(ICaptureBackend* backend, const char* friendlyName) {
    if (m_backend || !backend) {
        delete backend;
        return false;
    }
    m_backend = backend;
    m_name = friendlyName;
    m_recordsFullFrames = backend->fullFramesApart();
    BITMAPINFOHEADER header, full;
    int32_t fps;
    int64_t interval_100ns;
    if (!getFormat(header, fps))
        return false;
    // A full-size frame (a snapshot) may be larger than the frames.
    if (m_backend->streamFormat(full, interval_100ns) &&
        Rgb24ImageBytes(full) > Rgb24ImageBytes(header))
        header = full;
    return ensureSampleCapacity(Rgb24ImageBytes(header));
}

bool CCaptureDevice::attachCanvas(IDisplaySink* canvas) {
    m_renderer.attachCanvas(canvas);
    return canvas != nullptr;
}

bool CCaptureDevice::start() {
    if (!m_backend)
        return false;
    // A backend starts connected; it reports a loss again if it has one.
    if (!m_connected.exchange(true))
        if (auto events = m_connectionEvents.use())
            events->postMessage(MSG_CAMERA_CONNECTION, 1, 0);
    // Reset before the first frame can arrive, so the rate spans this run only.
    m_rateFrames.store(0);
    if (!m_backend->startStreaming(this))
        return false;
    m_runState.store(kRunning);
    requestFrame.store(false);
    if (m_frameThread.load() == 0 && !StartThread(frameThreadEntry, this, m_frameThread, "frame")) {
        CStr line;
        line.format("Camera %s: the frame thread can not start: %s", m_name.c_str(),
                    strerror(errno));
        WriteLog(line.c_str());
        m_runState.store(kStopped);
        m_backend->stopStreaming();
        return false;
    }
    return true;
}

bool CCaptureDevice::stop() {
    if (!m_backend)
        return false;
    if (m_recorder.isRecording())
        stopRecording("the camera stops");
    if (m_runState.load() == kStopped)
        return true;
    // The frame thread stores its id before it first looks at the run state,
    // so either it sees 0 here or the quit message reaches it.
    m_runState.store(kStopped);
    if (m_frameThread.load() != 0) {
        CMsgQueue::postQuit(m_frameThreadId.load());
        WaitThreadEnd(m_frameThread, kFrameThreadPoll_ms);
    }
    return m_backend->stopStreaming();
}

void CCaptureDevice::release() {
    if (m_runState.load() != kStopped)
        stop();
    delete m_backend;
    m_backend = nullptr;
    m_testCamera = nullptr;
}

void CCaptureDevice::frameThreadEntry(void* context) {
    CCaptureDevice& device = *static_cast<CCaptureDevice*>(context);
    CFrameThread thread(device, device.m_samples, device.m_renderer,
                        device.m_recordsFullFrames ? nullptr : &device.m_recorder);
    thread.run();
}

bool CCaptureDevice::ensureSampleCapacity(int32_t bytes) {
    if (m_samples.reserve(bytes))
        return true;
    CStr line;
    line.format("Camera %s: no memory for a sample buffer of %d bytes", m_name.c_str(), bytes);
    WriteLog(line.c_str());
    return false;
}

bool CCaptureDevice::readFormat() {
    BITMAPINFOHEADER header;
    int32_t fps;
    return getFormat(header, fps);
}

void CCaptureDevice::rememberFormat(const BITMAPINFOHEADER& header, int32_t fps) {
    CAutoLock hold(m_formatLock);
    m_header = header;
    m_fps = fps;
}

bool CCaptureDevice::getFormat(BITMAPINFOHEADER& header, int32_t& fps, int32_t* bitRate) {
    int64_t interval_100ns = 0;
    if (!m_backend || !m_backend->getFormat(header, interval_100ns))
        return false;
    fps = FramesPerSecond(interval_100ns);
    if (bitRate)
        *bitRate = bitRateOf(header, fps);
    rememberFormat(header, fps);
    return true;
}

int32_t CCaptureDevice::bitRateOf(const BITMAPINFOHEADER& header, int32_t fps) {
    const int64_t bits = int64_t(header.biSizeImage) * 8 * (fps > 0 ? fps : 0);
    const int64_t most = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(bits < most ? bits : most);
}

// Frame thread, once per frame handled.
void CCaptureDevice::frameProcessed() {
    const int64_t now_ms = steadyNow_ms();
    if (m_rateFrames.load() == 0)
        m_rateFirst_ms.store(now_ms);
    m_rateLast_ms.store(now_ms);
    m_rateFrames.fetch_add(1);
    m_counters.processed.fetch_add(1);
}

int32_t CCaptureDevice::measuredFps() const {
    const int64_t frames = m_rateFrames.load();
    const int64_t span_ms = m_rateLast_ms.load() - m_rateFirst_ms.load();
    if (frames < 2 || span_ms < 1000)
        return 0;
    return static_cast<int32_t>(((frames - 1) * 1000 + span_ms / 2) / span_ms);
}

// The image size is always computed from width and height: callers fill
// width x height x 3, which misses the row padding of odd widths. The
// sample buffer grows to the new size before the camera switches, so a
// format is refused only when that memory cannot be had.
bool CCaptureDevice::setFormat(const BITMAPINFOHEADER* header, int32_t fps) {
    if (!m_backend || m_runState.load() != kStopped)
        return false;
    bool applied;
    if (header) {
        const BITMAPINFOHEADER wanted = MakeRgb24Header(header->biWidth, header->biHeight);
        if (fps <= 0 || wanted.biSizeImage == 0 || !ensureSampleCapacity(wanted.biSizeImage))
            return false;
        applied = m_backend->setFormat(&wanted, FrameInterval100ns(fps));
    } else {
        applied = m_backend->setFormat(nullptr, 0);
    }
    BITMAPINFOHEADER actual;
    int32_t actualFps;
    return applied && getFormat(actual, actualFps) && ensureSampleCapacity(actual.biSizeImage);
}

bool CCaptureDevice::setStoredFormat(int32_t width, int32_t height, int32_t fps) {
    BITMAPINFOHEADER header;
    int32_t currentFps;
    if (!getFormat(header, currentFps))
        return false;
    header.biWidth = width;
    header.biHeight = height;
    header.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;
    const bool set = setFormat(&header, fps);
    BITMAPINFOHEADER used;
    int32_t usedFps;
    if (!getFormat(used, usedFps))
        return false;
    if (set && used.biWidth == width && used.biHeight == height && usedFps == fps)
        return true;
    CStr line;
    line.format(
        "Camera %s: the stored format %d x %d, %d FPS can not be set; using %d x %d, %d FPS",
        m_name.c_str(), width, height, fps, used.biWidth, used.biHeight, usedFps);
    WriteLog(line.c_str());
    return false;
}

bool CCaptureDevice::capabilityCount(int& count, int& recordSize) {
    if (!m_backend)
        return false;
    count = m_backend->capabilityCount();
    recordSize = static_cast<int>(sizeof(CaptureCapability));
    return count >= 0;
}

bool CCaptureDevice::capability(int index, CaptureCapability& out, int32_t& highestFps,
                                int32_t& lowestFps) {
    if (!m_backend || !m_backend->capability(index, out))
        return false;
    highestFps = FramesPerSecond(out.minInterval_100ns);
    lowestFps = FramesPerSecond(out.maxInterval_100ns);
    return true;
}

bool CCaptureDevice::getPropertyRange(int index, PropertyRange& out) {
    return m_backend && m_backend->getPropertyRange(index, out);
}

bool CCaptureDevice::getProperty(int index, int32_t& value, int32_t& flags) {
    return m_backend && m_backend->getProperty(index, value, flags);
}

bool CCaptureDevice::setProperty(int index, int32_t value, int32_t flags) {
    return m_backend && m_backend->setProperty(index, value, flags);
}

// Streaming thread: copies the sample into the exchange and wakes the
// frame thread; drops it when there is no frame thread or it is busy.
void CCaptureDevice::onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) {
    m_counters.decoded.fetch_add(1);
    const uint32_t frameThreadId = m_frameThreadId.load();
    if (m_frameThread.load() == 0 || frameThreadId == 0 ||
        !m_samples.fill(header, writer, sampleWanted())) {
        m_counters.dropped.fetch_add(1);
        return;
    }
    m_counters.delivered.fetch_add(1);
    CMsgQueue::post(frameThreadId, MSG_FRAME_READY, 0, 0);
}

// Converting a picture is most of what a frame costs once it is decoded: it
// is done only when the frame thread will look at it, and for a window or
// the seconds before an event alone only at the size they keep. A request
// that comes while a frame without the whole picture is on its way is
// served by the next one.
SampleWant CCaptureDevice::sampleWanted() {
    const bool forOthers = requestFrame.load() || (reencodes() && !m_recordsFullFrames) ||
                           detectorAsks(&IDetectorStatus::frameRequested);
    SampleWant want;
    const bool shown = m_renderer.previewWanted(want.width, want.height, want.topRows);
    want.whole = forOthers || (shown && want.width == 0);
    want.full = requestFrame.load();
    want.half = detectorAsks(&IDetectorStatus::keepsRecentFrames);
    return want;
}

// Streaming thread. The backend has logged the loss or return; no sample
// comes while the stream is lost, so the frame thread and a recording only
// see a gap.
// A camera-stream recording goes on at the next key frame after a gap.
void CCaptureDevice::onConnectionChange(bool connected) {
    if (!connected)
        m_recorder.streamInterrupted();
    if (m_connected.exchange(connected) == connected)
        return;
    if (connected)
        m_counters.reconnects.fetch_add(1);
    if (auto events = m_connectionEvents.use())
        events->postMessage(MSG_CAMERA_CONNECTION, connected ? 1 : 0, 0);
}

// The sample's buffer itself goes into the slot when the slot's can take
// its place in the exchange: a frame for the detector is then never copied.
void CCaptureDevice::storeLatest(const CSampleExchange::Sample& sample, const SYSTEMTIME& time,
                                 bool forSnapshot) {
    const int32_t imageBytes = Rgb24ImageBytes(sample.header);
    const int32_t kept = imageBytes < sample.length ? imageBytes : sample.length;
    CAutoLock hold(m_latestLock);
    m_latest.time = time;
    m_latest.header = sample.header;
    // Frames after the one a snapshot asked for replace it as ever, but
    // none leaves the slot until the snapshot took its copy.
    m_latestForSnapshot = m_latestForSnapshot || forSnapshot;
    CByteBuffer& slot = m_latest.pixels;
    const bool roomy =
        slot.capacity() >= m_samples.capacity() || slot.reserve(m_samples.capacity(), false);
    if (roomy && m_samples.handOver(slot))
        slot.setLength(kept);
    else
        copyInto(slot, sample.pixels, kept);
    m_counters.latestStored.fetch_add(1);
}

// Frame thread, once the frame is shown and recorded. The alarm's recent
// frames see every frame first; the slot keeps one only for a snapshot or a
// detector that asked for it, and only a whole one.
void CCaptureDevice::offerLatest(const CSampleExchange::Sample& sample, const SYSTEMTIME& time) {
    if (auto alarm = m_motionAlarm.use())
        alarm->offerRecent(sample, time);
    if (!sample.pixels)
        return;
    const bool requested = requestFrame.load();
    const bool detectorAsked = detectorAsks(&IDetectorStatus::takeFrameRequest);
    if (!requested && !detectorAsked)
        return;
    storeLatest(sample, time, requested);
    if (requested)
        requestFrame.store(false);
}

bool CCaptureDevice::takeLatest(CVideoFrame& out) {
    CAutoLock hold(m_latestLock);
    out.time = m_latest.time;
    out.header = m_latest.header;
    m_latestForSnapshot = false;
    return copyInto(out.pixels, m_latest.pixels.data(), m_latest.pixels.length());
}

bool CCaptureDevice::exchangeLatest(CVideoFrame& out) {
    CAutoLock hold(m_latestLock);
    if (m_latest.pixels.length() == 0)
        return false;
    out.time = m_latest.time;
    out.header = m_latest.header;
    if (m_latestForSnapshot)
        return copyInto(out.pixels, m_latest.pixels.data(), m_latest.pixels.length());
    out.pixels.swap(m_latest.pixels);
    m_latest.pixels.setLength(0);
    m_latest.time = SYSTEMTIME{};
    return true;
}

void CCaptureDevice::latestTime(SYSTEMTIME& out) {
    CAutoLock hold(m_latestLock);
    out = m_latest.time;
}

void CCaptureDevice::forgetLatest() {
    CAutoLock hold(m_latestLock);
    m_latest.time = SYSTEMTIME{};
    m_latest.pixels.clear();
    m_latestForSnapshot = false;
}

bool CCaptureDevice::detectorEnabled() const {
    auto alarm = m_motionAlarm.use();
    return alarm && alarm->detectorRunning();
}

bool CCaptureDevice::detectorAsks(bool (IDetectorStatus::*question)()) {
    auto alarm = m_motionAlarm.use();
    return alarm && (alarm.get()->*question)();
}

bool CCaptureDevice::waitForFrame(unsigned timeout_ms) {
    constexpr unsigned kPoll_ms = 10;
    requestFrame.store(true);
    for (unsigned waited_ms = 0; requestFrame.load(); waited_ms += kPoll_ms) {
        if (waited_ms >= timeout_ms) {
            requestFrame.store(false);
            CAutoLock hold(m_latestLock);
            m_latestForSnapshot = false; // nobody takes the frame
            return false;
        }
        SleepMs(kPoll_ms);
    }
    return true;
}

// A camera that gives no frame interval still records in real time.
int32_t CCaptureDevice::recordingRate(int32_t reportedFps) {
    if (reportedFps > 0)
        return reportedFps;
    const int32_t measured = measuredFps();
    const int32_t fps = measured > 0 ? measured : kAssumedFps;
    CStr line;
    line.format("Camera %s gives no frame rate: recording at %d FPS (%s)", m_name.c_str(), fps,
                measured > 0 ? "measured" : "assumed");
    WriteLog(line.c_str());
    return fps;
}

bool CCaptureDevice::startRecording(const char* path, FOURCC code, int32_t quality_pct,
                                    const CRecordingNamer& next) {
    m_startError = RecordingStartError::File;
    m_startReason = "no file name";
    if (!path || !*path)
        return false;
    RecordingFormat format;
    if (!makeRecordingFormat(code, quality_pct, m_recordsFullFrames, format)) {
        m_startError = RecordingStartError::Camera;
        m_startReason = "the camera's format can not be read";
        WriteLog("Recording not started: the camera's format can not be read");
        return false;
    }
    if (m_recordsFullFrames && !format.cameraStream && !reserveFullFrame(format.header))
        return false;
    m_startError = m_recorder.start(path, format, next);
    m_startReason = m_recorder.startError();
    if (m_startError == RecordingStartError::File) {
        CStr text;
        text.format("AVI file %s can not be created", path);
        ShowErrorBox(text.c_str(), "Error");
    }
    return m_startError == RecordingStartError::None;
}

bool CCaptureDevice::hasOwnStream() {
    FOURCC code = 0;
    return m_backend && m_backend->streamCode(code) && code != 0;
}

// Motion clips are made of the frames.
bool CCaptureDevice::recordingFormat(FOURCC code, int32_t quality_pct, RecordingFormat& format) {
    return makeRecordingFormat(code, quality_pct, false, format);
}

// The camera's own stream keeps the size and rate its packets come in,
// which a camera with a small stream gives apart from its frames', as it
// does its full-size pictures.
bool CCaptureDevice::makeRecordingFormat(FOURCC code, int32_t quality_pct, bool fullSize,
                                         RecordingFormat& format) {
    int32_t fps;
    if (!getFormat(format.header, fps))
        return false;
    format.code = code;
    if (code == kCameraStreamCode) {
        FOURCC streamCode = 0;
        format.cameraStream = m_backend->streamCode(streamCode) && streamCode != 0;
        if (format.cameraStream) {
            format.code = streamCode;
        } else {
            const std::vector<CompressorEntry>& compressors = AvailableCompressors();
            format.code = compressors.empty() ? 0 : compressors[0].info.handler;
            CStr line;
            line.format("Camera %s has no stream of its own: recording with %s", m_name.c_str(),
                        compressors.empty() ? "no compressor" : compressors[0].info.description);
            WriteLog(line.c_str());
        }
    }
    int64_t interval_100ns = 0;
    if ((format.cameraStream || fullSize) && m_backend->streamFormat(format.header, interval_100ns))
        fps = FramesPerSecond(interval_100ns);
    format.fps = recordingRate(fps);
    format.quality = quality_pct * 100;
    format.bitRate = bitRateOf(format.header, format.fps);
    return true;
}

// Streaming thread: the packet goes straight into a camera-stream
// recording, stamped with its arrival time; a copy, never an encode.
void CCaptureDevice::onPacket(const EncodedPacket& packet) {
    m_counters.received.fetch_add(1);
    if (!m_recorder.isRecordingStream())
        return;
    char text[CFrameThread::kTimeTextBytes];
    timeTextNow(text);
    if (m_recorder.packet(packet, text) == RecordedFrame::Written)
        m_counters.recordedPackets.fetch_add(1);
    if (m_counters.recordedPackets.load() > 0)
        m_counters.offeredPackets.fetch_add(1);
}

bool CCaptureDevice::fullFrameWanted() {
    return m_recordsFullFrames && reencodes();
}

// Streaming thread: compressed where it is decoded, under the recording
// lock as a camera-stream recording's packets are, so the frame thread
// stays free for the frames the window and the detector wait for.
void CCaptureDevice::onFullFrame(const BITMAPINFOHEADER& header, ISampleWriter& writer) {
    if (!fullFrameWanted())
        return;
    const int32_t length = writer.writeSample(m_fullFrame.data(), m_fullFrame.capacity());
    if (length <= 0)
        return;
    char text[CFrameThread::kTimeTextBytes];
    timeTextNow(text);
    if (m_recorder.frame(m_fullFrame.data(), length, header, text) == RecordedFrame::Written)
        m_counters.recordedFullFrames.fetch_add(1);
}

// User-interface thread, before a recording of full-size pictures starts.
// Their size is the backend's for good: the buffer grows only before the
// first such recording, never while the streaming thread may write it.
bool CCaptureDevice::reserveFullFrame(const BITMAPINFOHEADER& header) {
    const int32_t bytes = Rgb24ImageBytes(header);
    if (bytes <= m_fullFrame.capacity() || m_fullFrame.reserve(bytes, false))
        return true;
    m_startError = RecordingStartError::Camera;
    m_startReason = "no memory for the camera's full-size pictures";
    CStr line;
    line.format("Camera %s: recording not started: no memory for a picture of %d bytes",
                m_name.c_str(), bytes);
    WriteLog(line.c_str());
    return false;
}

// The recorder clears its flag first, then waits under its lock for a frame
// being written.
bool CCaptureDevice::stopRecording(const char* reason) {
    m_recorder.stop(reason);
    return true;
}
