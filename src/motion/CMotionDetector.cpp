#include "CMotionDetector.h"

#include <cstring>
#include <memory>

#include "CAdaptiveComparison.h"
#include "CZoneScan.h"
#include "MotionScan.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/Log.h"

namespace {

constexpr uint32_t kIdlePacing_ms = 200;
constexpr unsigned kIdleSleep_ms = 20;
constexpr unsigned kSameFrameSleep_ms = 5;
constexpr unsigned kStopPoll_ms = 10;
constexpr int kHitsToStart = 2;

bool sameCaptureTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// The reference takes the new frame's pixels, time and header; the adaptive
// comparison keeps its own background, so only the time and header then,
// which tell an unchanged slot.
void copyFrame(CVideoFrame& to, const CVideoFrame& from, bool pixels) {
    if (pixels)
        to.pixels.assign(from.pixels);
    to.time = from.time;
    to.header = from.header;
}

// The event's end line says how many frames the alarm could not keep up with.
CStr leftOutNote(uint32_t leftOut) {
    CStr note;
    if (leftOut > 0)
        note.format(", %u motion frames left out (the alarm actions fell behind)", leftOut);
    return note;
}

} // namespace

CMotionDetector::CMotionDetector(CCaptureDevice* device) : m_device(device) {}

CMotionDetector::~CMotionDetector() {
    enable(false);
}

int32_t CMotionDetector::setThreshold(int32_t percent) {
    const int32_t clamped = percent <= 0 ? 1 : (percent > 100 ? 100 : percent);
    m_threshold.store(clamped);
    return clamped;
}

void CMotionDetector::setMode(int32_t mode) {
    m_mode.store(mode == static_cast<int32_t>(DetectMode::Adaptive) ? DetectMode::Adaptive
                                                                    : DetectMode::Simple);
}

int32_t CMotionDetector::setMinArea(int32_t permille) {
    const int32_t clamped = permille < 0 ? 0 : (permille > 1000 ? 1000 : permille);
    m_minArea_permille.store(clamped);
    return clamped;
}

bool CMotionDetector::movingRegion(PictureRegion& region) const {
    std::lock_guard<std::mutex> lock(m_regionLock);
    region = m_region;
    return !region.empty();
}

void CMotionDetector::setMovingRegion(const PictureRegion& region) {
    std::lock_guard<std::mutex> lock(m_regionLock);
    m_region = region;
}

void CMotionDetector::setZoneMask(const CZoneMask& mask) {
    std::shared_ptr<const CZoneMask> zones;
    if (!mask.empty())
        zones = std::make_shared<const CZoneMask>(mask);
    std::lock_guard<std::mutex> lock(m_zoneLock);
    m_zones = std::move(zones);
}

CZoneMask CMotionDetector::zoneMask() const {
    std::lock_guard<std::mutex> lock(m_zoneLock);
    return m_zones ? *m_zones : CZoneMask();
}

std::shared_ptr<const CZoneMask> CMotionDetector::zones() const {
    std::lock_guard<std::mutex> lock(m_zoneLock);
    return m_zones;
}

const CZoneScan* CMotionDetector::zonesFor(int32_t width, int32_t height) const {
    std::shared_ptr<const CZoneMask> mask = zones();
    if (!mask) {
        m_scanMask.reset();
        m_scan.reset();
        return nullptr;
    }
    if (mask != m_scanMask || !m_scan || !m_scan->fits(width, height)) {
        m_scan = std::make_unique<CZoneScan>(*mask, width, height, kStepX, kStepY);
        m_scanMask = std::move(mask);
    }
    return m_scan.get();
}

bool CMotionDetector::enable(bool on) {
    if (!on) {
        m_running.store(false);
        stopThread(m_detectorThread, m_detectorThreadId);
        stopThread(m_alarmThread, m_alarmThreadId);
        return true;
    }
    if (m_running.load())
        return true;
    if (m_cameraName.isEmpty() && m_device)
        m_cameraName = m_device->name();
    m_running.store(true);
    if (!StartThread(&CMotionDetector::alarmEntry, this, m_alarmThread, "motion-alarm")) {
        m_running.store(false);
        return false;
    }
    if (!StartThread(&CMotionDetector::detectorEntry, this, m_detectorThread, "motion-detect")) {
        m_running.store(false);
        stopThread(m_alarmThread, m_alarmThreadId);
        return false;
    }
    return true;
}

void CMotionDetector::stopThread(ThreadHandle& handle, const std::atomic<uint32_t>& threadId) {
    // The thread may not have stored its id yet: keep asking until it ends.
    while (handle.load() != 0) {
        const uint32_t id = threadId.load();
        if (id != 0)
            CMsgQueue::postQuit(id);
        SleepMs(kStopPoll_ms);
    }
}

bool CMotionDetector::compareFrames(const CVideoFrame* reference,
                                    const CVideoFrame* current) const {
    if (!reference || !current)
        return false;
    const BITMAPINFOHEADER& r = reference->header;
    const BITMAPINFOHEADER& c = current->header;
    if (r.biWidth != c.biWidth || r.biHeight != c.biHeight || r.biBitCount != c.biBitCount)
        return false;
    const MotionScanArea area{r.biWidth, r.biHeight, kStepX, kStepY, m_threshold.load()};
    // A frame shorter than its header says is not scanned past its end.
    const int64_t bytes = area.bytesRead();
    if (reference->pixels.length() < bytes || current->pixels.length() < bytes)
        return false;
    return ScanForMotion(reference->pixels.data(), current->pixels.data(), area,
                         zonesFor(r.biWidth, r.biHeight));
}

// Only for a frame found moving: the scan for motion stops at the threshold,
// this one counts every changed sample of the watched area.
int32_t CMotionDetector::changeOf(const CVideoFrame* reference, const CVideoFrame* current) const {
    const BITMAPINFOHEADER& r = reference->header;
    const MotionScanArea area{r.biWidth, r.biHeight, kStepX, kStepY, 100};
    const CZoneScan* zones = zonesFor(r.biWidth, r.biHeight);
    const int64_t all = area.needed(zones);
    if (all <= 0)
        return 0;
    const int64_t changed =
        CountChangedSamples(reference->pixels.data(), current->pixels.data(), area, zones);
    return static_cast<int32_t>(changed * 100 / all);
}

// A region seen during an event is kept until the next one, so the mark
// stays on the last place something moved while the event holds.
bool CMotionDetector::compareSample(const CVideoFrame* reference, const CVideoFrame* current) {
    if (m_mode.load() == DetectMode::Simple) {
        if (m_adaptive) {
            m_adaptive.reset();
            m_adaptiveBytes.store(0);
            setMovingRegion(PictureRegion());
        }
        const bool motion = compareFrames(reference, current);
        m_change_pct = motion ? changeOf(reference, current) : 0;
        return motion;
    }
    if (!m_adaptive)
        m_adaptive = std::make_unique<CAdaptiveComparison>(m_cameraName.c_str());
    const std::shared_ptr<const CZoneMask> mask = zones();
    const uint64_t relearnt = m_adaptive->relearnings();
    const bool motion = m_adaptive->compare(*current, mask.get(), m_minArea_permille.load());
    m_relearnings.fetch_add(m_adaptive->relearnings() - relearnt);
    m_adaptiveBytes.store(m_adaptive->memoryBytes());
    if (motion)
        setMovingRegion(m_adaptive->movingRegion());
    const PictureRegion moved = m_adaptive->movingRegion();
    m_change_pct =
        motion && !moved.empty()
            ? static_cast<int32_t>((moved.right - moved.left) * (moved.bottom - moved.top) * 100.0f)
            : 0;
    return motion;
}

int32_t CMotionDetector::holdTime_s() const {
    return m_holdTime ? m_holdTime() : kDefaultHoldTime_s;
}

// One log line at the start and at the end of every event, with the camera
// and the capture time of the frame that started or ended it.
void CMotionDetector::logEvent(const char* change, const SYSTEMTIME& time, const char* note) const {
    CStr line;
    line.format("Motion on camera %s %s at %04d-%02d-%02d %02d:%02d:%02d.%03d%s",
                m_cameraName.c_str(), change, time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute, time.wSecond, time.wMilliseconds, note);
    WriteLog(line.c_str());
}

void CMotionDetector::onMotionFrame(CVideoFrame*) {}

void CMotionDetector::onMotionEnd() {}

void CMotionDetector::detectorEntry(void* self) {
    static_cast<CMotionDetector*>(self)->detectorLoop();
}

void CMotionDetector::alarmEntry(void* self) {
    static_cast<CMotionDetector*>(self)->alarmLoop();
}

// A slower alarm thread than camera must not make the queue grow without
// end: frames past the bound are left out of pictures and clip, counted.
bool CMotionDetector::postMotionFrame(CVideoFrame* frame, int32_t bound, uint32_t& leftOut) {
    const uint32_t alarm = m_alarmThreadId.load();
    if (alarm != 0 && m_framesQueued.load() >= bound) {
        delete frame;
        ++leftOut;
        m_framesLeftOut.fetch_add(1);
        return false;
    }
    const int32_t queued = m_framesQueued.fetch_add(1) + 1;
    if (queued > m_mostQueued.load())
        m_mostQueued.store(queued);
    if (alarm == 0 || !CMsgQueue::post(alarm, MSG_MOTION_FRAME, reinterpret_cast<uintptr_t>(frame),
                                       static_cast<uintptr_t>(m_change_pct))) {
        m_framesQueued.fetch_sub(1);
        delete frame;
        return false;
    }
    m_framesPosted.fetch_add(1);
    return true;
}

uint32_t CMotionDetector::frameInterval_ms() const {
    BITMAPINFOHEADER header{};
    int32_t fps = 0;
    if (!m_device || !m_device->getFormat(header, fps) || fps <= 0)
        return 0;
    return 1000u / static_cast<uint32_t>(fps);
}

int32_t CMotionDetector::queueBound() const {
    BITMAPINFOHEADER header{};
    int32_t fps = 0;
    if (!m_device || !m_device->getFormat(header, fps))
        fps = 0;
    const int32_t bound = fps * kQueuedSeconds;
    return bound > kMinQueuedFrames ? bound : kMinQueuedFrames;
}

void CMotionDetector::frameHandled() {
    m_framesQueued.fetch_sub(1);
}

void CMotionDetector::postMotionEnd() {
    const uint32_t alarm = m_alarmThreadId.load();
    if (alarm != 0 && CMsgQueue::post(alarm, MSG_MOTION_END, 0, 0))
        m_endsPosted.fetch_add(1);
}

// Frames are asked for only when one is due, and buffers are reused: an
// idle detector takes about five frames a second by exchanging buffers
// with the latest-frame slot, and copies or allocates none.
void CMotionDetector::detectorLoop() {
    m_detectorThreadId.store(CurrentThreadId());
    std::unique_ptr<CVideoFrame> reference(new CVideoFrame), spare;
    // The compared frame becomes the reference; the old reference is reused.
    auto keepAsReference = [&](std::unique_ptr<CVideoFrame>& frame) {
        spare = std::move(reference);
        reference = std::move(frame);
    };
    m_inMotion.store(false);
    uint32_t lastSample_ms = TickCount_ms();
    uint32_t eventStart_ms = 0;
    int hits = 0;
    int32_t bound = kMinQueuedFrames;
    uint32_t leftOut = 0; // frames of this event left out
    bool asked = false;   // a frame is asked for and not yet taken
    // Read again with each sample, not at every idle wake-up.
    uint32_t interval_ms = frameInterval_ms();

    while (g_quit.load() == 0 && m_running.load()) {
        const uint32_t now_ms = TickCount_ms();
        const bool inMotion = m_inMotion.load();
        const bool idle = !inMotion && hits == 0;
        const uint32_t since_ms = now_ms - lastSample_ms;
        // Asked one frame interval early, the frame taken when the pacing
        // is up is the newest one at that time, not the one after it.
        if (!asked && (!idle || since_ms + interval_ms >= kIdlePacing_ms)) {
            m_frameWanted.store(true);
            asked = true;
        }
        if (idle && since_ms < kIdlePacing_ms) {
            SleepMs(kIdleSleep_ms);
            continue;
        }
        // The time alone tells an unchanged slot: no pixels are copied for it.
        SYSTEMTIME latest;
        m_device->latestTime(latest);
        if (sameCaptureTime(latest, reference->time)) {
            SleepMs(kSameFrameSleep_ms);
            continue;
        }
        // The slot's buffer is taken, not copied: it is empty until the next frame.
        std::unique_ptr<CVideoFrame> frame =
            spare ? std::move(spare) : std::make_unique<CVideoFrame>();
        if (!m_device->exchangeLatest(*frame)) {
            spare = std::move(frame);
            SleepMs(kSameFrameSleep_ms);
            continue;
        }
        asked = false;
        lastSample_ms = now_ms;
        interval_ms = frameInterval_ms();
        m_comparisons.fetch_add(1);
        const bool motion = compareSample(reference.get(), frame.get());

        if (motion && !inMotion && ++hits < kHitsToStart) {
            keepAsReference(frame);
            continue;
        }
        if (motion) {
            if (!inMotion) {
                m_inMotion.store(true);
                hits = 0;
                eventStart_ms = now_ms;
                bound = queueBound();
                leftOut = 0;
                logEvent("started", frame->time, "");
            }
            // Without an alarm thread the frame is dropped and the reference kept.
            if (m_alarmThreadId.load() != 0)
                copyFrame(*reference, *frame, m_mode.load() == DetectMode::Simple);
            postMotionFrame(frame.release(), bound, leftOut);
            continue;
        }
        hits = 0;
        if (!inMotion) {
            keepAsReference(frame);
        } else if (TickCount_ms() - eventStart_ms > static_cast<uint32_t>(holdTime_s()) * 1000u) {
            m_inMotion.store(false);
            setMovingRegion(PictureRegion());
            CStr length;
            length.format(" after %.1f s%s", (TickCount_ms() - eventStart_ms) / 1000.0,
                          leftOutNote(leftOut).c_str());
            logEvent("ended", frame->time, length.c_str());
            keepAsReference(frame);
            postMotionEnd();
        } else {
            copyFrame(*reference, *frame, m_mode.load() == DetectMode::Simple);
            postMotionFrame(frame.release(), bound, leftOut);
        }
    }
    // The alarm thread, still running, finishes the event's clip, sound and
    // deliveries as at any other end.
    if (m_inMotion.load()) {
        SYSTEMTIME now;
        GetLocalTime(now);
        CStr note;
        note.format(" when detection was switched off%s", leftOutNote(leftOut).c_str());
        logEvent("ended", now, note.c_str());
        postMotionEnd();
        m_inMotion.store(false);
    }
    setMovingRegion(PictureRegion());
    m_adaptive.reset();
    m_adaptiveBytes.store(0);
    m_detectorThreadId.store(0);
}

void CMotionDetector::alarmLoop() {
    m_alarmThreadId.store(CurrentThreadId());
    ThreadMsg msg;
    // Only the quit ends the loop: enable(false) posts it after the detector
    // thread has ended, so an end that thread posts on its way out is handled.
    // Frames still queued once detection is off are left out.
    while (CMsgQueue::wait(msg)) {
        if (msg.number == MSG_MOTION_FRAME) {
            CVideoFrame* frame = reinterpret_cast<CVideoFrame*>(msg.first);
            m_frameChange_pct = static_cast<int32_t>(msg.second);
            if (m_running.load() && g_quit.load() == 0)
                onMotionFrame(frame);
            delete frame;
            frameHandled();
        } else if (msg.number == MSG_MOTION_END) {
            onMotionEnd();
        }
    }
    drainAlarmQueue();
    m_alarmThreadId.store(0);
}

// Frames left behind are dropped, but an event end still finishes its files.
void CMotionDetector::drainAlarmQueue() {
    ThreadMsg msg;
    while (CMsgQueue::drain(msg)) {
        if (msg.number == MSG_MOTION_FRAME) {
            delete reinterpret_cast<CVideoFrame*>(msg.first);
            frameHandled();
        } else if (msg.number == MSG_MOTION_END)
            onMotionEnd();
    }
}
