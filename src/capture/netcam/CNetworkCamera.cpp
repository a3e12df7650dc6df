#include "CNetworkCamera.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

#include "CAvInput.h"
#include "CBgrConverter.h"
#include "VideoLibraryLog.h"
#include "base/Log.h"
#include "base/Thread.h"
#include "base/UrlText.h"
#include "capture/CRetryBackoff.h"

namespace {

using Clock = std::chrono::steady_clock;

// A stream that sends no picture for this long is lost.
constexpr int kNoData_ms = 5000;
constexpr unsigned kStopPoll_ms = 5;
// A stream without times is timed over its first pictures.
constexpr int kRatePictures = 12;
constexpr int kRateMeasure_ms = 2000;
// A file whose pictures carry no times is played at this rate.
constexpr int64_t kAssumedStep_us = 40000;

} // namespace

// The stream keeps the size and rate it had when the camera was opened: a
// stream that comes back with another size is scaled to it, so the frame
// thread, the detector and a running recording see one format throughout.
struct CNetworkCamera::State final : ISampleWriter {
    explicit State(const char* address) : url(address), logUrl(UrlForLog(address)) {}

    // A picture decoded at half size for the window is no frame.
    int32_t writeSample(uint8_t* dest, int32_t capacity) override {
        if (input.frameIsSmall())
            return 0;
        return converter.convert(input.frame(), header.biWidth, header.biHeight, dest, capacity);
    }
    int32_t writePreview(uint8_t* dest, int32_t capacity, int32_t width, int32_t height,
                         int32_t topRows) override;
    // Straight from the decoded picture, which a half-size decode already is.
    int32_t writeHalf(uint8_t* dest, int32_t capacity) override {
        const BITMAPINFOHEADER half = HalfFrameHeader(header);
        CBgrConverter& to = input.frameIsSmall() ? smallHalfConverter : halfConverter;
        return to.convert(input.frame(), half.biWidth, half.biHeight, dest, capacity);
    }

    static void streamEntry(void* self) { static_cast<State*>(self)->streamLoop(); }
    void streamLoop();
    bool reconnect();
    bool pump(CStr& why);
    bool startOver(CStr& why);
    void handOverPacket();
    void reportOnce(bool& reported, const char* what, const CStr& why);
    bool smallIsEnough();
    void deliverDecoded();
    void pace();
    void reportLoss(const char* why);
    void waitOrStop(unsigned wait_ms) {
        waitUntil(Clock::now() + std::chrono::milliseconds(wait_ms));
    }
    void waitUntil(Clock::time_point when);

    const CStr url;    // holds the password: never logged
    const CStr logUrl; // the password masked
    // Set by open while no streaming thread runs; read-only while one does.
    bool waiting = false; // opened without its stream: any size may be set, pictures are scaled
    BITMAPINFOHEADER header{};
    int64_t interval_100ns = 0;
    FOURCC code = 0;
    // The thread that calls open owns these until streaming starts, then the
    // streaming thread until it ends.
    CAvInput input;
    CBgrConverter converter;
    // At the window's size, from whole and from half-size pictures (one
    // each: a converter is set up anew when its source size changes).
    CBgrConverter previewConverter{CBgrConverter::Layout::DisplayColours};
    CBgrConverter smallPreviewConverter{CBgrConverter::Layout::DisplayColours};
    CBgrConverter topConverter; // the frame's top rows, for the time text
    // The frame at half size, from whole (every other row) and from
    // half-size pictures.
    CBgrConverter halfConverter{CBgrConverter::Layout::Frame, true};
    CBgrConverter smallHalfConverter;
    CRetryBackoff backoff;
    bool lost = false;         // the sink was told the stream is lost
    bool packetFault = false;  // a packet was refused on this connection (logged once)
    bool pictureFault = false; // the decoder refused a picture on this connection (logged once)
    uint64_t loopFrames = 0;   // pictures since a file last started over
    // Pacing of a file, streaming thread only: the picture at pace time
    // paceBase_us is shown at paceWall.
    bool paceRestart = true;
    Clock::time_point paceFrom;
    Clock::time_point paceWall;
    Clock::time_point paceLastWall;
    int64_t paceBase_us = 0;
    int64_t paceLast_us = 0;
    ISampleSink* sink = nullptr; // set before the streaming thread starts
    std::mutex lock;
    std::condition_variable wake; // signals stopRequested
    // Written under lock; the interrupt of blocking calls reads it without.
    std::atomic<bool> stopRequested{false};
    ThreadHandle thread{0}; // running mark of the streaming thread
};

// The window's picture in one pass from the decoded one, and the top rows
// at the frame's size by the same conversion the whole frame gets (from a
// half-size picture's rows that cover them). A stream scaled to the opened
// size has no such rows: it gets the whole frame.
int32_t CNetworkCamera::State::writePreview(uint8_t* dest, int32_t capacity, int32_t width,
                                            int32_t height, int32_t topRows) {
    AVFrame top = input.frame();
    if (topRows > 0 && !input.frameIsOf(header.biWidth, header.biHeight))
        return 0;
    CBgrConverter& picture = input.frameIsSmall() ? smallPreviewConverter : previewConverter;
    const int32_t made = picture.convert(top, width, height, dest, capacity);
    if (made == 0 || topRows == 0)
        return made;
    top.height =
        static_cast<int>((int64_t(topRows) * top.height + header.biHeight - 1) / header.biHeight);
    const int32_t rows =
        topConverter.convert(top, header.biWidth, topRows, dest + made, capacity - made);
    return rows ? made + rows : 0;
}

void CNetworkCamera::State::streamLoop() {
    while (!stopRequested.load()) {
        if (!input.isOpen() && !reconnect())
            continue;
        CStr why;
        if (pump(why) || stopRequested.load())
            continue;
        input.close();
        reportLoss(why.c_str());
        waitOrStop(backoff.next_ms());
    }
    input.close();
}

bool CNetworkCamera::State::reconnect() {
    CStr reason;
    // The loss line names the reason once; the tries after it add nothing.
    const CVideoLibraryLogQuiet quiet(lost || waiting);
    if (!input.open(url.c_str(), kNoData_ms, &stopRequested, reason)) {
        if (!stopRequested.load()) {
            reportLoss(reason.c_str());
            waitOrStop(backoff.next_ms());
        }
        return false;
    }
    paceRestart = true;
    paceFrom = Clock::now();
    loopFrames = 0;
    packetFault = false;
    pictureFault = false;
    if (lost) {
        lost = false;
        CStr line;
        line.format("Network camera %s: the stream is back (%d x %d)", logUrl.c_str(),
                    input.width(), input.height());
        WriteLog(line.c_str());
        sink->onConnectionChange(true);
    }
    return true;
}

// Told once per loss, whatever the tries after it give.
void CNetworkCamera::State::reportLoss(const char* why) {
    if (lost)
        return;
    lost = true;
    CStr line;
    line.format("Network camera %s: the stream is lost (%s); trying to get it back", logUrl.c_str(),
                why);
    WriteLog(line.c_str());
    sink->onConnectionChange(false);
}

// One packet: handed over compressed, then its pictures. False, with why, when
// the stream is lost.
bool CNetworkCamera::State::pump(CStr& why) {
    switch (input.readPacket(kNoData_ms, why)) {
    case CAvInput::Read::Failed:
        return false;
    case CAvInput::Read::End:
        if (input.isFile())
            return startOver(why);
        why = "the stream ended";
        return false;
    case CAvInput::Read::Packet:
        break;
    }
    backoff.reset();
    // Decoded first for the packet's picture size; its pictures come after it.
    CStr refused;
    if (!input.decodePacket(smallIsEnough(), &refused))
        reportOnce(pictureFault, "a picture of the stream cannot be decoded and is left out",
                   refused);
    handOverPacket();
    deliverDecoded();
    return true;
}

// Most of a JPEG's decoding goes with its size: a picture nobody wants whole
// is decoded at half size when the window's picture is no larger than that.
bool CNetworkCamera::State::smallIsEnough() {
    if (!input.decodesSmall() || input.width() != header.biWidth ||
        input.height() != header.biHeight)
        return false;
    const SampleWant want = sink->sampleWanted();
    return !want.whole && want.width * 2 <= header.biWidth && want.height * 2 <= header.biHeight;
}

// A packet that can not be put in the recorded form is left out of the
// camera's own stream: the recording loses that picture, not the file.
void CNetworkCamera::State::handOverPacket() {
    EncodedPacket packet;
    CStr why;
    if (input.encodedPacket(packet, why)) {
        if (packet.size > 0)
            sink->onPacket(packet);
        return;
    }
    reportOnce(packetFault, "a packet of the stream can not be recorded", why);
}

// A fault that repeats with every packet is logged at its first on a connection.
void CNetworkCamera::State::reportOnce(bool& reported, const char* what, const CStr& why) {
    if (reported)
        return;
    reported = true;
    CStr line;
    line.format("Network camera %s: %s: %s", logUrl.c_str(), what, why.c_str());
    WriteLog(line.c_str());
}

// A file plays again from its start, its first picture one interval after
// its last.
bool CNetworkCamera::State::startOver(CStr& why) {
    input.drainDecoder();
    deliverDecoded();
    if (loopFrames == 0) {
        why = "the file holds no picture";
        return false;
    }
    loopFrames = 0;
    paceRestart = true;
    paceFrom = paceLastWall + std::chrono::microseconds(interval_100ns > 0 ? interval_100ns / 10
                                                                           : kAssumedStep_us);
    return input.rewind(why);
}

void CNetworkCamera::State::deliverDecoded() {
    while (!stopRequested.load() && input.receiveFrame()) {
        ++loopFrames;
        pace();
        if (!stopRequested.load())
            sink->onSample(header, *this);
    }
}

// Live streams come at their own pace; a file is held to the times of its
// pictures. Times far off the clock (a jump in the file) start the pace anew.
void CNetworkCamera::State::pace() {
    if (!input.isFile())
        return;
    const int64_t step_us = interval_100ns > 0 ? interval_100ns / 10 : kAssumedStep_us;
    int64_t time_us = input.frameTime_us();
    if (time_us < 0)
        time_us = paceLast_us + step_us;
    const Clock::time_point now = Clock::now();
    if (paceRestart) {
        paceRestart = false;
        paceWall = paceFrom;
        paceBase_us = time_us;
    }
    Clock::time_point target = paceWall + std::chrono::microseconds(time_us - paceBase_us);
    if (target < now - std::chrono::seconds(1) || target > now + std::chrono::seconds(2)) {
        paceWall = target = now;
        paceBase_us = time_us;
    }
    paceLast_us = time_us;
    paceLastWall = target;
    waitUntil(target);
}

void CNetworkCamera::State::waitUntil(Clock::time_point when) {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait_until(hold, when, [this] { return stopRequested.load(); });
}

CNetworkCamera::CNetworkCamera(const char* url) : m_state(new State(url ? url : "")) {}

CNetworkCamera::~CNetworkCamera() {
    stopStreaming();
    delete m_state;
}

bool CNetworkCamera::open(CStr& reason) {
    State& s = *m_state;
    if (s.thread.load() != 0) {
        reason = "the camera is streaming";
        return false;
    }
    // The caller logs the reason with the camera's name.
    if (!s.input.open(s.url.c_str(), kNoData_ms, nullptr, reason))
        return false;
    s.waiting = false;
    s.input.measureRateIfUntold(kRatePictures, kRateMeasure_ms);
    s.header = MakeRgb24Header(s.input.width(), s.input.height());
    s.interval_100ns = s.input.interval_100ns();
    s.code = s.input.streamCode();
    return true;
}

void CNetworkCamera::openWaiting(int32_t width, int32_t height, int32_t fps) {
    State& s = *m_state;
    s.waiting = true;
    s.header = MakeRgb24Header(width, height);
    s.interval_100ns = fps > 0 ? kHundredNsPerSecond / fps : 0;
    s.code = 0;
}

bool CNetworkCamera::probe(const char* url, int timeout_ms, int32_t& width, int32_t& height,
                           CStr& reason) {
    CAvInput input;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool found = input.open(url, timeout_ms, nullptr, reason);
    while (found && !input.receiveFrame()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            reason = "time-out";
            found = false;
        } else if (input.readPacket(static_cast<int>(left.count()), reason) ==
                   CAvInput::Read::Packet) {
            input.decodePacket();
        } else {
            found = false;
        }
    }
    if (found) {
        width = input.frameWidth();
        height = input.frameHeight();
        return true;
    }
    CStr line;
    line.format("Network camera %s: the test found no picture: %s", UrlForLog(url).c_str(),
                reason.c_str());
    WriteLog(line.c_str());
    return false;
}

bool CNetworkCamera::startStreaming(ISampleSink* sink) {
    State& s = *m_state;
    if (s.thread.load() != 0)
        return true;
    if (!sink || s.header.biSizeImage == 0)
        return false;
    s.sink = sink;
    s.lost = false;
    s.packetFault = false;
    s.pictureFault = false;
    s.paceRestart = true;
    s.paceFrom = Clock::now();
    s.loopFrames = 0;
    s.backoff.reset();
    s.stopRequested.store(false);
    if (StartThread(State::streamEntry, &s, s.thread, "netcam-stream"))
        return true;
    CStr line;
    line.format("Network camera %s: the stream thread can not start: %s", s.logUrl.c_str(),
                strerror(errno));
    WriteLog(line.c_str());
    return false;
}

bool CNetworkCamera::stopStreaming() {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopRequested.store(true);
    }
    s.wake.notify_all();
    WaitThreadEnd(s.thread, kStopPoll_ms);
    return true;
}

bool CNetworkCamera::getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    header = m_state->header;
    interval_100ns = m_state->interval_100ns;
    return header.biSizeImage != 0;
}

// The stream's own format is the only one: its size, at its rate (or any
// rate when the stream tells none).
bool CNetworkCamera::setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) {
    State& s = *m_state;
    if (s.thread.load() != 0 || s.header.biSizeImage == 0)
        return false;
    if (!header)
        return true;
    if (s.waiting && header->biWidth > 0 && header->biHeight != 0) {
        s.header = MakeRgb24Header(header->biWidth, std::abs(header->biHeight));
        if (interval_100ns > 0)
            s.interval_100ns = interval_100ns;
        return true;
    }
    if (header->biWidth != s.header.biWidth || header->biHeight != s.header.biHeight)
        return false;
    return interval_100ns <= 0 || s.interval_100ns == 0 ||
           FramesPerSecond(interval_100ns) == FramesPerSecond(s.interval_100ns);
}

int CNetworkCamera::capabilityCount() {
    return m_state->header.biSizeImage != 0 ? 1 : 0;
}

bool CNetworkCamera::capability(int index, CaptureCapability& out) {
    const State& s = *m_state;
    if (index != 0 || s.header.biSizeImage == 0)
        return false;
    out.inputWidth = out.minOutputWidth = out.maxOutputWidth = s.header.biWidth;
    out.inputHeight = out.minOutputHeight = out.maxOutputHeight = s.header.biHeight;
    out.granularityX = out.granularityY = 1;
    out.minInterval_100ns = out.maxInterval_100ns = s.interval_100ns;
    return true;
}

// A stream has no picture controls the program could reach.
bool CNetworkCamera::getPropertyRange(int, PropertyRange&) {
    return false;
}

bool CNetworkCamera::getProperty(int, int32_t&, int32_t&) {
    return false;
}

bool CNetworkCamera::setProperty(int, int32_t, int32_t) {
    return false;
}

bool CNetworkCamera::streamCode(FOURCC& code) {
    if (m_state->code == 0)
        return false;
    code = m_state->code;
    return true;
}
