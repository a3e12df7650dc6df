#include "CNetworkCamera.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// One connection of the camera with its decoder, pacing and thread. The
// role says what it gives: the only stream (packets and frames), the main
// stream of a camera with a small one (packets; frames only while its
// pictures are needed) or the small stream (frames).
struct CNetworkCamera::Stream final : ISampleWriter {
    enum class Role { Only, Main, Small };

    Stream(State& owner, Role what, const char* address)
        : camera(owner), role(what), url(address), logUrl(UrlForLog(address)) {}

    // A picture decoded at half size for the window is no frame.
    int32_t writeSample(uint8_t* dest, int32_t capacity) override {
        if (input.frameIsSmall())
            return 0;
        return converter.convert(input.frame(), out.biWidth, out.biHeight, dest, capacity);
    }
    int32_t writePreview(uint8_t* dest, int32_t capacity, int32_t width, int32_t height,
                         int32_t topRows) override;
    // Straight from the decoded picture, which a half-size decode already is.
    int32_t writeHalf(uint8_t* dest, int32_t capacity) override {
        return writeHalfWith(halfConverter, smallHalfConverter, dest, capacity);
    }
    int32_t writeHalfYuv(uint8_t* dest, int32_t capacity) override {
        return writeHalfWith(halfPlanes, smallHalfPlanes, dest, capacity);
    }
    int32_t writeHalfWith(CBgrConverter& fromWhole, CBgrConverter& fromSmall, uint8_t* dest,
                          int32_t capacity) {
        const BITMAPINFOHEADER half = HalfFrameHeader(out);
        CBgrConverter& to = input.frameIsSmall() ? fromSmall : fromWhole;
        return to.convert(input.frame(), half.biWidth, half.biHeight, dest, capacity);
    }

    static void streamEntry(void* self) { static_cast<Stream*>(self)->streamLoop(); }
    void prepareStart();
    bool startThread();
    void streamLoop();
    bool reconnect();
    bool pump(CStr& why);
    bool feedsDecoder();
    bool startOver(CStr& why);
    void handOverPacket();
    void reportOnce(bool& reported, const char* what, const CStr& why);
    bool smallIsEnough();
    void deliverDecoded();
    bool delivers();
    void pace(int64_t time_us);
    void reportLoss(const char* why);
    // "stream", "main stream" or "small stream", for the log.
    const char* label() const;

    State& camera;
    const Role role;
    const CStr url;    // holds the password: never logged
    const CStr logUrl; // the password masked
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
    // The same as a JPEG's planes.
    CBgrConverter halfPlanes{CBgrConverter::Layout::JpegPlanes, true};
    CBgrConverter smallHalfPlanes{CBgrConverter::Layout::JpegPlanes};
    CRetryBackoff backoff;
    BITMAPINFOHEADER out{};    // the format of the sample being handed over
    bool lost = false;         // the loss was told
    bool decoding = false;     // the main stream's decoder is fed (from a key frame on)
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
    // Written by this stream's thread (and by open before it runs), read by any.
    std::atomic<bool> down{false};
    std::atomic<uint64_t> decoded{0}; // pictures the decoder gave
    ThreadHandle thread{0};           // running mark of the streaming thread
};

// The camera's frames keep the size and rate they had when the camera was
// opened: a stream that comes back with another size is scaled to it, so the
// frame thread, the detector and a running recording see one format
// throughout.
struct CNetworkCamera::State final {
    State(const char* address, const char* smallAddress)
        : main(*this, smallAddress && *smallAddress ? Stream::Role::Main : Stream::Role::Only,
               address) {
        if (smallAddress && *smallAddress)
            small.reset(new Stream(*this, Stream::Role::Small, smallAddress));
    }

    bool mainGivesFrames();
    void waitOrStop(unsigned wait_ms) {
        waitUntil(Clock::now() + std::chrono::milliseconds(wait_ms));
    }
    void waitUntil(Clock::time_point when);

    // Set by open while no streaming thread runs; read-only while one does.
    bool waiting = false; // opened without its stream: any size may be set, pictures are scaled
    BITMAPINFOHEADER header{}; // the frames'
    int64_t interval_100ns = 0;
    BITMAPINFOHEADER mainHeader{}; // the main stream's, for its packets and full-size frames
    int64_t mainInterval_100ns = 0;
    FOURCC code = 0;
    Stream main;
    std::unique_ptr<Stream> small; // null without a small stream
    ISampleSink* sink = nullptr;   // set before the streaming threads start
    std::mutex lock;
    std::condition_variable wake; // signals stopRequested
    // Written under lock; the interrupt of blocking calls reads it without.
    std::atomic<bool> stopRequested{false};
    // Set by the main stream's thread while its pictures are the frames;
    // the small stream's thread reads it.
    std::atomic<bool> mainDelivers{false};
};

const char* CNetworkCamera::Stream::label() const {
    switch (role) {
    case Role::Main:
        return "main stream";
    case Role::Small:
        return "small stream";
    case Role::Only:
        break;
    }
    return "stream";
}

// The window's picture in one pass from the decoded one, and the top rows
// at the frame's size by the same conversion the whole frame gets (from a
// half-size picture's rows that cover them). A stream scaled to the frame's
// size has no such rows: it gets the whole frame.
int32_t CNetworkCamera::Stream::writePreview(uint8_t* dest, int32_t capacity, int32_t width,
                                             int32_t height, int32_t topRows) {
    AVFrame top = input.frame();
    if (topRows > 0 && !input.frameIsOf(out.biWidth, out.biHeight))
        return 0;
    CBgrConverter& picture = input.frameIsSmall() ? smallPreviewConverter : previewConverter;
    const int32_t made = picture.convert(top, width, height, dest, capacity);
    if (made == 0 || topRows == 0)
        return made;
    top.height =
        static_cast<int>((int64_t(topRows) * top.height + out.biHeight - 1) / out.biHeight);
    const int32_t rows =
        topConverter.convert(top, out.biWidth, topRows, dest + made, capacity - made);
    return rows ? made + rows : 0;
}

void CNetworkCamera::Stream::prepareStart() {
    // A small stream that could not be opened is down from the start, so
    // the main stream's pictures stand in at once.
    down.store(role == Role::Small && !input.isOpen() && !camera.waiting);
    lost = false;
    decoding = false;
    packetFault = false;
    pictureFault = false;
    paceRestart = true;
    paceFrom = Clock::now();
    loopFrames = 0;
    decoded.store(0);
    backoff.reset();
}

bool CNetworkCamera::Stream::startThread() {
    if (StartThread(streamEntry, this, thread,
                    role == Role::Small ? "netcam-small" : "netcam-stream"))
        return true;
    CStr line;
    line.format("Network camera %s: the %s thread can not start: %s", logUrl.c_str(), label(),
                strerror(errno));
    WriteLog(line.c_str());
    return false;
}

void CNetworkCamera::Stream::streamLoop() {
    while (!camera.stopRequested.load()) {
        if (!input.isOpen() && !reconnect())
            continue;
        CStr why;
        if (pump(why) || camera.stopRequested.load())
            continue;
        input.close();
        reportLoss(why.c_str());
        camera.waitOrStop(backoff.next_ms());
    }
    input.close();
    if (role == Role::Main)
        camera.mainDelivers.store(false);
}

bool CNetworkCamera::Stream::reconnect() {
    CStr reason;
    // The loss line names the reason once; the tries after it add nothing.
    const CVideoLibraryLogQuiet quiet(lost || camera.waiting);
    if (!input.open(url.c_str(), kNoData_ms, &camera.stopRequested, reason)) {
        if (!camera.stopRequested.load()) {
            reportLoss(reason.c_str());
            camera.waitOrStop(backoff.next_ms());
        }
        return false;
    }
    paceRestart = true;
    paceFrom = Clock::now();
    loopFrames = 0;
    packetFault = false;
    pictureFault = false;
    decoding = false;
    if (lost || down.load()) {
        lost = false;
        down.store(false);
        CStr line;
        line.format("Network camera %s: the %s is back (%d x %d)", logUrl.c_str(), label(),
                    input.width(), input.height());
        WriteLog(line.c_str());
        if (role != Role::Small)
            camera.sink->onConnectionChange(true);
    }
    return true;
}

// Told once per loss, whatever the tries after it give. Only the stream
// with the packets is the camera's connection for the recording; a small
// stream's loss leaves the frames to the main stream.
void CNetworkCamera::Stream::reportLoss(const char* why) {
    if (role == Role::Main && decoding) {
        decoding = false;
        camera.mainDelivers.store(false);
    }
    if (lost)
        return;
    lost = true;
    down.store(true);
    CStr line;
    line.format("Network camera %s: the %s is lost (%s); trying to get it back", logUrl.c_str(),
                label(), why);
    WriteLog(line.c_str());
    if (role != Role::Small)
        camera.sink->onConnectionChange(false);
}

// One packet: handed over compressed, then its pictures. False, with why, when
// the stream is lost.
bool CNetworkCamera::Stream::pump(CStr& why) {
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
    if (role == Role::Main) {
        ++loopFrames;
        pace(input.packetTime_us());
    }
    // Decoded first for the packet's picture size; its pictures come after it.
    const bool decode = feedsDecoder();
    CStr refused;
    if (decode && !input.decodePacket(smallIsEnough(), &refused))
        reportOnce(pictureFault, "a picture of the stream cannot be decoded and is left out",
                   refused);
    if (role != Role::Small)
        handOverPacket();
    if (decode)
        deliverDecoded();
    return true;
}

// A main stream beside a small one is decoded only while its pictures are
// wanted, by the frames or by a recording, from a key frame on; its decoder
// forgets the rest once they are not.
bool CNetworkCamera::Stream::feedsDecoder() {
    if (role != Role::Main)
        return true;
    const bool frames = camera.mainGivesFrames();
    if (!frames && !camera.sink->fullFrameWanted()) {
        if (decoding) {
            decoding = false;
            camera.mainDelivers.store(false);
            input.flushDecoder();
        }
        return false;
    }
    if (!decoding && !input.packetIsKey())
        return false;
    decoding = true;
    camera.mainDelivers.store(frames);
    return true;
}

// The main stream's pictures are the frames at full size (a snapshot), for
// a window larger than the frames, or while the small stream is lost.
bool CNetworkCamera::State::mainGivesFrames() {
    if (!small || small->down.load())
        return true;
    const SampleWant want = sink->sampleWanted();
    return want.full || want.width > header.biWidth || want.height > header.biHeight;
}

// Most of a JPEG's decoding goes with its size: a picture nobody wants whole
// is decoded at half size when the window's picture is no larger than that.
bool CNetworkCamera::Stream::smallIsEnough() {
    const BITMAPINFOHEADER& header = camera.header;
    if (role != Role::Only || !input.decodesSmall() || input.width() != header.biWidth ||
        input.height() != header.biHeight)
        return false;
    const SampleWant want = camera.sink->sampleWanted();
    return !want.whole && want.width * 2 <= header.biWidth && want.height * 2 <= header.biHeight;
}

// A packet that can not be put in the recorded form is left out of the
// camera's own stream: the recording loses that picture, not the file.
void CNetworkCamera::Stream::handOverPacket() {
    EncodedPacket packet;
    CStr why;
    if (input.encodedPacket(packet, why)) {
        if (packet.size > 0)
            camera.sink->onPacket(packet);
        return;
    }
    reportOnce(packetFault, "a packet of the stream can not be recorded", why);
}

// A fault that repeats with every packet is logged at its first on a connection.
void CNetworkCamera::Stream::reportOnce(bool& reported, const char* what, const CStr& why) {
    if (reported)
        return;
    reported = true;
    CStr line;
    line.format("Network camera %s: %s: %s", logUrl.c_str(), what, why.c_str());
    WriteLog(line.c_str());
}

// A file plays again from its start, its first picture one interval after
// its last.
bool CNetworkCamera::Stream::startOver(CStr& why) {
    if (feedsDecoder()) {
        input.drainDecoder();
        deliverDecoded();
    }
    if (loopFrames == 0) {
        why = "the file holds no picture";
        return false;
    }
    loopFrames = 0;
    paceRestart = true;
    const int64_t interval =
        role == Role::Small ? camera.interval_100ns : camera.mainInterval_100ns;
    paceFrom =
        paceLastWall + std::chrono::microseconds(interval > 0 ? interval / 10 : kAssumedStep_us);
    return input.rewind(why);
}

// The main stream's frames are at full size when that is asked for, else
// at the frames' size; while the main stream's pictures are the frames, the
// small stream's are not handed over, nor while a full-size frame is waited
// for. A main stream decoded for a recording alone gives no frames.
bool CNetworkCamera::Stream::delivers() {
    const SampleWant want = camera.sink->sampleWanted();
    out = role == Role::Main && want.full ? camera.mainHeader : camera.header;
    switch (role) {
    case Role::Only:
        break;
    case Role::Main:
        return camera.mainDelivers.load();
    case Role::Small:
        return !camera.mainDelivers.load() && !want.full;
    }
    return true;
}

// A main stream's picture goes to the frames when they need it, and at
// its own size to a recording that takes it.
void CNetworkCamera::Stream::deliverDecoded() {
    while (!camera.stopRequested.load() && input.receiveFrame()) {
        decoded.fetch_add(1);
        if (role != Role::Main) {
            ++loopFrames;
            pace(input.frameTime_us());
        }
        if (!camera.stopRequested.load() && delivers())
            camera.sink->onSample(out, *this);
        if (role == Role::Main && camera.sink->fullFrameWanted()) {
            out = camera.mainHeader;
            camera.sink->onFullFrame(out, *this);
        }
    }
}

// Live streams come at their own pace; a file is held to the times of its
// pictures (time_us, -1 unknown). Times far off the clock (a jump in the
// file) start the pace anew. A main stream beside a small one is held to its
// packets' times, as most of them are never decoded.
void CNetworkCamera::Stream::pace(int64_t time_us) {
    if (!input.isFile())
        return;
    const int64_t interval =
        role == Role::Small ? camera.interval_100ns : camera.mainInterval_100ns;
    const int64_t step_us = interval > 0 ? interval / 10 : kAssumedStep_us;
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
    camera.waitUntil(target);
}

void CNetworkCamera::State::waitUntil(Clock::time_point when) {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait_until(hold, when, [this] { return stopRequested.load(); });
}

CNetworkCamera::CNetworkCamera(const char* url, const char* smallUrl)
    : m_state(new State(url ? url : "", smallUrl)) {}

CNetworkCamera::~CNetworkCamera() {
    stopStreaming();
    delete m_state;
}

// The caller logs the main stream's reason with the camera's name. A small
// stream that does not answer leaves the frames at the main stream's format
// (its pictures scaled to it once it answers).
bool CNetworkCamera::open(CStr& reason, const std::atomic<bool>* stop) {
    State& s = *m_state;
    if (s.main.thread.load() != 0) {
        reason = "the camera is streaming";
        return false;
    }
    if (!s.main.input.open(s.main.url.c_str(), kNoData_ms, stop, reason))
        return false;
    s.waiting = false;
    CAvInput* frames = &s.main.input;
    CStr smallReason;
    if (s.small && s.small->input.open(s.small->url.c_str(), kNoData_ms, stop, smallReason)) {
        frames = &s.small->input;
    } else if (stop && stop->load()) {
        reason = "the opening was abandoned";
        return false;
    } else if (s.small) {
        CStr line;
        line.format("Network camera %s: the small stream %s cannot be opened (%s); the main "
                    "stream's pictures are used until it answers",
                    s.main.logUrl.c_str(), s.small->logUrl.c_str(), smallReason.c_str());
        WriteLog(line.c_str());
    }
    s.main.input.measureRateIfUntold(kRatePictures, kRateMeasure_ms);
    if (frames != &s.main.input)
        frames->measureRateIfUntold(kRatePictures, kRateMeasure_ms);
    s.header = MakeRgb24Header(frames->width(), frames->height());
    s.interval_100ns = frames->interval_100ns();
    s.mainHeader = MakeRgb24Header(s.main.input.width(), s.main.input.height());
    s.mainInterval_100ns = s.main.input.interval_100ns();
    s.code = s.main.input.streamCode();
    return true;
}

void CNetworkCamera::openWaiting(int32_t width, int32_t height, int32_t fps) {
    State& s = *m_state;
    s.waiting = true;
    s.header = s.mainHeader = MakeRgb24Header(width, height);
    s.interval_100ns = s.mainInterval_100ns = fps > 0 ? kHundredNsPerSecond / fps : 0;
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
    if (s.main.thread.load() != 0)
        return true;
    if (!sink || s.header.biSizeImage == 0)
        return false;
    s.sink = sink;
    s.mainDelivers.store(false);
    s.stopRequested.store(false);
    s.main.prepareStart();
    if (s.small)
        s.small->prepareStart();
    if (!s.main.startThread())
        return false;
    if (!s.small || s.small->startThread())
        return true;
    stopStreaming();
    return false;
}

bool CNetworkCamera::stopStreaming() {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopRequested.store(true);
    }
    s.wake.notify_all();
    WaitThreadEnd(s.main.thread, kStopPoll_ms);
    if (s.small)
        WaitThreadEnd(s.small->thread, kStopPoll_ms);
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
    if (s.main.thread.load() != 0 || s.header.biSizeImage == 0)
        return false;
    if (!header)
        return true;
    if (s.waiting && header->biWidth > 0 && header->biHeight != 0) {
        s.header = MakeRgb24Header(header->biWidth, std::abs(header->biHeight));
        if (interval_100ns > 0)
            s.interval_100ns = interval_100ns;
        if (!s.small) {
            s.mainHeader = s.header;
            s.mainInterval_100ns = s.interval_100ns;
        }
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

bool CNetworkCamera::streamFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    header = m_state->mainHeader;
    interval_100ns = m_state->mainInterval_100ns;
    return header.biSizeImage != 0;
}

const char* CNetworkCamera::lostStreams() const {
    const State& s = *m_state;
    if (!s.small)
        return nullptr;
    const bool main = s.main.down.load(), small = s.small->down.load();
    return main && small ? "main and small streams"
           : main        ? "main stream"
           : small       ? "small stream"
                         : nullptr;
}

bool CNetworkCamera::fullFramesApart() const {
    return m_state->small != nullptr;
}

uint64_t CNetworkCamera::mainPicturesDecoded() const {
    return m_state->main.decoded.load();
}
