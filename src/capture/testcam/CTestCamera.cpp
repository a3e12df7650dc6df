/*
 * Plays a camera without hardware. A thread of its own offers frames at the set rate by calling
 * the sink, which calls back writeSample() or writeHalf() to have the picture drawn into its
 * buffer. Settings may change from other threads while it streams: m_lock guards them, and the
 * next round or drawing picks them up. The lock is not recursive, so it is let go before the sink
 * is called, and methods that need another locking method call that one before taking it.
 */
#include "CTestCamera.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "base/CStr.h"
#include "base/Log.h"

namespace {

// Large sizes are slower, as on real cameras.
struct ListedSize {
    int32_t width, height;
    int32_t lowestFps, highestFps;
};
constexpr ListedSize kListedSizes[] = {{160, 120, 1, 30},  {176, 144, 1, 30},  {320, 240, 1, 30},
                                       {352, 288, 1, 30},  {640, 480, 1, 30},  {800, 600, 2, 20},
                                       {1280, 720, 5, 15}, {1920, 1080, 5, 10}};
constexpr int kListedSizeCount = sizeof kListedSizes / sizeof kListedSizes[0];
constexpr int32_t kHighestFps = 30;
constexpr int32_t kLowestFps = 1;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kDefaultFps = 15;

// The rates a size is offered at: its own when listed, else the camera's.
void RatesOf(int32_t width, int32_t height, int32_t& lowest, int32_t& highest) {
    // The camera's own limits stand unless a row of the table replaces them.
    lowest = kLowestFps;
    highest = kHighestFps;
    for (const ListedSize& size : kListedSizes)
        if (size.width == width && size.height == height) {
            lowest = size.lowestFps;
            highest = size.highestFps;
        }
}

int64_t clampInterval(int64_t interval_100ns, int32_t width, int32_t height) {
    int32_t lowest, highest;
    RatesOf(width, height, lowest, highest);
    // Rate and interval run opposite ways: the highest rate gives the shortest interval. For 1280
    // x 720 a wish for 30 frames a second, 333333, is raised to 666666, which is 15. Zero or a
    // negative interval ends up as the fastest.
    const int64_t fastest = kHundredNsPerSecond / highest;
    const int64_t slowest = kHundredNsPerSecond / lowest;
    if (interval_100ns < fastest)
        return fastest;
    return interval_100ns > slowest ? slowest : interval_100ns;
}

} // namespace

CTestCamera::CTestCamera() : m_header{}, m_interval_100ns(0) {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        CTestScene::defaultRange(i, range);
        m_values[i] = range.defaultValue;
        m_automatic[i] = false;
        m_hasRange[i] = true;
        m_valueReadable[i] = true;
        // Zero stands for "no override": getPropertyRange() then leaves the flags of the default
        // range.
        m_offeredFlags[i] = 0;
    }
    applyFormat(kDefaultWidth, kDefaultHeight, kHundredNsPerSecond / kDefaultFps);
}

CTestCamera::~CTestCamera() {
    // The stream thread works on this object, so it is told to end before the members go.
    stopStreaming();
}

// Apart from the constructor, where no other thread knows the object yet, callers hold m_lock. The
// header and interval change only after the sizes have been accepted. A missing half-size scene
// does not make it fail.
bool CTestCamera::applyFormat(int32_t width, int32_t height, int64_t interval_100ns) {
    if (width > kMaxWidth || height > kMaxHeight || !m_scene.resize(width, height) ||
        (m_labelled && !m_labelled->resize(width, height)))
        return false;
    resizeHalfLabelled(width, height);
    m_header = MakeRgb24Header(width, height);
    m_interval_100ns = clampInterval(interval_100ns, width, height);
    // The stored frames have the old size. Sequence mode delivers nothing until new ones are set,
    // so a test sets the format first and the frames after.
    m_sequence.clear();
    return true;
}

bool CTestCamera::startStreaming(ISampleSink* sink) {
    // Already streaming counts as success, and the sink given earlier stays in use.
    if (m_thread.load() != 0)
        return true;
    {
        // All set before the thread exists, so it can not see a stop left from the last run. A
        // loss requested earlier is kept, and with m_lostTold cleared the new sink hears of it in
        // the first round.
        std::lock_guard<std::mutex> hold(m_lock);
        m_sink = sink;
        m_stopRequested = false;
        m_frameNumber = 0;
        m_framesDrawn = 0;
        m_halvesDrawn = 0;
        m_lostTold = false;
        m_streamStart = std::chrono::steady_clock::now();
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
        // Set under the lock the thread tests it with; otherwise the wake-up could fall between
        // its test and its sleep, and stopping would take a whole frame interval longer.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    // Waited for without the lock, since the thread needs it to get out of its loop.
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
        // Copies taken under the lock, so the sink can be called without it. Holding on would
        // deadlock, as writeSample() takes the same lock on this very thread.
        const BITMAPINFOHEADER header = m_header;
        ISampleSink* sink = m_sink;
        const bool lost = m_lostRequested;
        hold.unlock();
        // The sink hears of each change once, before the first frame after the stream comes back.
        // During a loss the loop keeps turning but offers no frames.
        if (lost != m_lostTold) {
            m_lostTold = lost;
            WriteLog(lost ? "Test camera: the stream is lost" : "Test camera: the stream is back");
            sink->onConnectionChange(!lost);
        }
        if (!lost)
            sink->onSample(header, *this);
        hold.lock();
        // The scene runs on the camera's clock, whether or not the frame was drawn.
        if (!lost)
            ++m_frameNumber;
        // From 100 ns units to microseconds: 666666 becomes 66666. Read anew in each round, so a
        // new format changes the pace without a restart.
        next += std::chrono::microseconds(m_interval_100ns / 10);
        const Clock::time_point now = Clock::now();
        // After a frame that took 200 ms at a 66 ms interval the next one follows at once, and
        // later deadlines count from now; without this the missed ones would come in a burst.
        if (next < now)
            next = now;
        // A stop ends the wait early; a wake-up without one goes back to sleep until the deadline.
        m_wake.wait_until(hold, next, [this] { return m_stopRequested; });
    }
}

// Called by the sink on the streaming thread when it takes the frame.
int32_t CTestCamera::writeSample(uint8_t* dest, int32_t capacity) {
    return drawPicture(dest, capacity, 1);
}

// A test's own frames are only had whole; the standard picture is drawn at
// every second pixel, a labelled scene at half size.
int32_t CTestCamera::writeHalf(uint8_t* dest, int32_t capacity) {
    return drawPicture(dest, capacity, 2);
}

int32_t CTestCamera::drawPicture(uint8_t* dest, int32_t capacity, int step) {
    // Held for the whole drawing, so scenes and stored frames can not be replaced halfway through.
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t bytes =
        step == 1 ? m_scene.imageBytes() : Rgb24ImageBytes(HalfFrameHeader(m_header));
    // 0 tells the sink that nothing was written, here because the half size is empty or the buffer
    // too small.
    if (bytes == 0 || bytes > capacity)
        return 0;
    if (m_mode == TestSceneMode::Sequence) {
        if (m_sequence.empty() || step != 1)
            return 0;
        // Past the end the last frame is repeated: three frames are shown as 0, 1, 2, 2 and so on.
        const size_t index =
            m_framesDrawn < m_sequence.size() ? m_framesDrawn : m_sequence.size() - 1;
        const std::vector<uint8_t>& frame = m_sequence[index];
        if (frame.size() != static_cast<size_t>(bytes))
            return 0;
        memcpy(dest, frame.data(), frame.size());
    } else if (m_labelled) {
        // A labelled scene goes before the other modes, except a sequence. Without a half-size one
        // the answer is 0, and the whole picture has to be asked for.
        CLabelledScene* scene = step == 1 ? m_labelled.get() : m_halfLabelled.get();
        if (!scene)
            return 0;
        // Runs on real time since streaming began, not on the frame count as the standard picture
        // does, so its movement keeps its speed when frames come late.
        scene->draw(dest,
                    static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - m_streamStart)
                                              .count()));
    } else {
        m_scene.draw(dest, scenePosition(), step);
        if (m_mode == TestSceneMode::Moving)
            m_scene.drawPasserBy(dest, sceneTime_ms(), step);
    }
    // Reached only when a picture was written; refused requests do not count.
    ++(step == 1 ? m_framesDrawn : m_halvesDrawn);
    return bytes;
}

uint32_t CTestCamera::scenePosition() const {
    switch (m_mode) {
    case TestSceneMode::Moving:
        return m_frameNumber;
    case TestSceneMode::MotionBursts: {
        // With 10 moving and 20 still frames, frame 35 is in cycle 1 at phase 5, position 15.
        // Frame 45 has phase 15, past the burst, so the position holds at 20 until frame 60 moves
        // on from there. With both counts 0 it stays at 0.
        const uint32_t period = m_burstMoving + m_burstStill;
        const uint32_t cycles = period ? m_frameNumber / period : 0;
        const uint32_t phase = period ? m_frameNumber % period : 0;
        return cycles * m_burstMoving + (phase < m_burstMoving ? phase : m_burstMoving);
    }
    default:
        return 0;
    }
}

// Time of the frame in hand since streaming began, at the chosen rate.
uint32_t CTestCamera::sceneTime_ms() const {
    // The product outgrows 32 bits after a few minutes, hence the wider type. Frame 150 at 666666
    // is 9999 ms.
    return static_cast<uint32_t>(int64_t(m_frameNumber) * m_interval_100ns / 10000);
}

bool CTestCamera::getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    std::lock_guard<std::mutex> hold(m_lock);
    header = m_header;
    // Only the report is zeroed; the stream keeps its pace.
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
    std::lock_guard<std::mutex> hold(m_lock);
    // A count of 0 also makes capability() refuse every index.
    return m_listsSizes ? kListedSizeCount : 0;
}

bool CTestCamera::capability(int index, CaptureCapability& out) {
    if (index < 0 || index >= capabilityCount())
        return false;
    const ListedSize& size = kListedSizes[index];
    // Smallest and largest are equal, so each entry offers exactly one size.
    out.inputWidth = out.minOutputWidth = out.maxOutputWidth = size.width;
    out.inputHeight = out.minOutputHeight = out.maxOutputHeight = size.height;
    out.granularityX = out.granularityY = 1;
    out.minInterval_100ns = kHundredNsPerSecond / size.highestFps;
    out.maxInterval_100ns = kHundredNsPerSecond / size.lowestFps;
    return true;
}

bool CTestCamera::getPropertyRange(int index, PropertyRange& out) {
    if (index < 0 || index >= PROPERTY_COUNT)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_hasRange[index])
        return false;
    CTestScene::defaultRange(index, out);
    // Only the flags can be overridden; limits and default value remain those of the scene.
    if (m_offeredFlags[index] != 0)
        out.flags = m_offeredFlags[index];
    return true;
}

bool CTestCamera::getProperty(int index, int32_t& value, int32_t& flags) {
    if (index < 0 || index >= PROPERTY_COUNT)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_hasRange[index] || !m_valueReadable[index])
        return false;
    value = m_values[index];
    flags = m_automatic[index] ? PROPERTY_FLAG_AUTO : PROPERTY_FLAG_MANUAL;
    return true;
}

// Like a driver: values outside the range and modes the property does not
// offer are refused.
bool CTestCamera::setProperty(int index, int32_t value, int32_t flags) {
    PropertyRange range;
    // Must come before the lock below, which it takes itself. It also refuses a bad index and a
    // property set to have no range.
    if (!getPropertyRange(index, range) || value < range.minimum || value > range.maximum)
        return false;
    const bool automatic = (flags & PROPERTY_FLAG_AUTO) != 0;
    if (automatic && !(range.flags & PROPERTY_FLAG_AUTO))
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_values[index] = value;
    m_automatic[index] = automatic;
    // The scene gets the complete set each time, not just the changed value.
    m_scene.setProperties(m_values, m_automatic);
    return true;
}

void CTestCamera::setStreamLost(bool lost) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only a request: the stream thread passes it on to the sink in its next round.
    m_lostRequested = lost;
}

void CTestCamera::setScene(TestSceneMode mode) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = mode;
}

bool CTestCamera::setLabelledScene(const char* name) {
    std::lock_guard<std::mutex> hold(m_lock);
    // No name goes back to the picture of the current mode.
    if (!name || !*name) {
        m_labelled.reset();
        m_halfLabelled.reset();
        return true;
    }
    const int index = CLabelledScene::findScene(name);
    if (index < 0)
        return false;
    std::unique_ptr<CLabelledScene> scene(new (std::nothrow) CLabelledScene(index));
    // Sized before it replaces the old scene, so an unknown name or a size it refuses leaves the
    // current one running.
    if (!scene || !scene->resize(m_header.biWidth, m_header.biHeight))
        return false;
    m_labelled = std::move(scene);
    // resizeHalfLabelled() builds a half scene only when there is none, so the old one must go or
    // it would keep showing the previous scene.
    m_halfLabelled.reset();
    resizeHalfLabelled(m_header.biWidth, m_header.biHeight);
    return true;
}

// The labelled scene at half the size too, so that a half-size picture costs
// a quarter of a whole one; without it (an empty half size, no memory) the
// whole picture is drawn and halved by whoever keeps it.
void CTestCamera::resizeHalfLabelled(int32_t width, int32_t height) {
    if (m_labelled && !m_halfLabelled)
        m_halfLabelled.reset(new (std::nothrow)
                                 CLabelledScene(CLabelledScene::findScene(m_labelled->name())));
    // Rounded down, 321 x 241 becomes 160 x 120. A width or height of 1 gives 0, which resize()
    // refuses, and the half scene is dropped.
    if (m_halfLabelled && (!m_labelled || !m_halfLabelled->resize(width / 2, height / 2)))
        m_halfLabelled.reset();
}

CStr CTestCamera::labelledSceneName() {
    std::lock_guard<std::mutex> hold(m_lock);
    return CStr(m_labelled ? m_labelled->name() : "");
}

void CTestCamera::setBursts(uint32_t moving_frames, uint32_t still_frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The frame count goes on, so a change during streaming may land in the middle of a burst.
    m_burstMoving = moving_frames;
    m_burstStill = still_frames;
    m_mode = TestSceneMode::MotionBursts;
}

void CTestCamera::setFrameSequence(std::vector<std::vector<uint8_t>> frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sequence = std::move(frames);
    // Starts the sequence at its first frame, and so also restarts the count that framesDrawn()
    // reports.
    m_framesDrawn = 0;
    m_mode = TestSceneMode::Sequence;
}

void CTestCamera::reportNoFrameInterval(bool none) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_noIntervalReported = none;
}

void CTestCamera::setPropertyOffer(int index, bool hasRange, bool valueReadable, int32_t flags) {
    if (index < 0 || index >= PROPERTY_COUNT)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // Without a range neither reading nor setting works; with a range but no readable value,
    // setting still does.
    m_hasRange[index] = hasRange;
    m_valueReadable[index] = valueReadable;
    m_offeredFlags[index] = flags;
}

void CTestCamera::setListsSizes(bool lists) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_listsSizes = lists;
}

uint32_t CTestCamera::framesDrawn() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_framesDrawn;
}

uint32_t CTestCamera::halvesDrawn() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_halvesDrawn;
}
