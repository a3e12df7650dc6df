/*
 * Captures from a V4L2 device and delivers BGR24 frames. open() records the device's own format as
 * the default, lists what it offers and sets up the converter. startStreaming() maps and queues
 * the driver's buffers and starts a thread, which takes out one filled buffer at a time, lets the
 * sink pull its pixels through writeSample() and queues it again. When the device vanishes, that
 * same thread drops it and tries to reopen it at the same size. m_formatLock guards the agreed
 * format, and m_ioLock keeps property calls off m_io while it is replaced.
 */
#include "CV4l2Camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "V4l2Controls.h"
#include "base/Log.h"
#include "capture/CRetryBackoff.h"

namespace {

constexpr uint32_t kBufferCount = 4;
constexpr int kPollTimeout_ms = 200;
constexpr unsigned kStopPoll_ms = 10;

bool isVideoNodeName(const char* name) {
    if (strncmp(name, "video", 5) != 0 || !name[5])
        return false;
    for (const char* p = name + 5; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The card name of a node that can capture and stream; false otherwise.
bool queryCaptureNode(const char* path, CStr& card) {
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!answered)
        return false;
    // capabilities covers the whole device, while device_caps, when present, covers this one node;
    // a camera's second node may be unable to capture although the device can.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    // One byte longer than the driver's field, so the name ends in a zero even when it fills the
    // field.
    char name[sizeof cap.card + 1] = {};
    memcpy(name, cap.card, sizeof cap.card);
    card = name;
    return true;
}

int64_t intervalFromFraction(const v4l2_fract& f) {
    // 1/30 s becomes 333333 units. A zero denominator gives 0, which applyFormat() takes as no
    // wish for a rate.
    return f.denominator ? static_cast<int64_t>(f.numerator) * kHundredNsPerSecond / f.denominator
                         : 0;
}

v4l2_fract fractionFromInterval(int64_t interval_100ns) {
    int64_t num = interval_100ns, den = kHundredNsPerSecond;
    // Euclid's algorithm; the division happens once, when the remainder reaches 0 and a holds the
    // divisor. 400000 with 10000000 has divisor 400000 and gives 1/25.
    for (int64_t a = num, b = den; b;) { // reduce by the greatest common divisor
        const int64_t t = a % b;
        a = b;
        b = t;
        if (!b) {
            num /= a;
            den /= a;
        }
    }
    return v4l2_fract{static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
}

const char* requestName(unsigned long request) {
    switch (request) {
    case VIDIOC_QUERYCAP:
        return "VIDIOC_QUERYCAP";
    case VIDIOC_G_FMT:
        return "VIDIOC_G_FMT";
    case VIDIOC_S_FMT:
        return "VIDIOC_S_FMT";
    case VIDIOC_G_PARM:
        return "VIDIOC_G_PARM";
    case VIDIOC_S_PARM:
        return "VIDIOC_S_PARM";
    case VIDIOC_REQBUFS:
        return "VIDIOC_REQBUFS";
    case VIDIOC_QUERYBUF:
        return "VIDIOC_QUERYBUF";
    case VIDIOC_QBUF:
        return "VIDIOC_QBUF";
    case VIDIOC_DQBUF:
        return "VIDIOC_DQBUF";
    case VIDIOC_STREAMON:
        return "VIDIOC_STREAMON";
    case VIDIOC_STREAMOFF:
        return "VIDIOC_STREAMOFF";
    default:
        return "ioctl";
    }
}

// Keeps errno for the caller.
void logRefusal(unsigned long request) {
    // Read first, since formatting and logging may change errno.
    const int error = errno;
    CStr line;
    line.format("Video capture: %s failed: %s", requestName(request), strerror(error));
    WriteLog(line.c_str());
    errno = error;
}

} // namespace

CV4l2Camera::CV4l2Camera(IV4l2Io* io) : m_io(io) {}

// The converter, declared after the io it reads through, is released first.
CV4l2Camera::~CV4l2Camera() {
    stopStreaming();
}

void CV4l2Camera::listDevices(std::vector<V4l2DeviceInfo>& out) {
    std::vector<int> numbers;
    if (DIR* dir = opendir("/dev")) {
        while (const dirent* entry = readdir(dir))
            if (isVideoNodeName(entry->d_name))
                numbers.push_back(atoi(entry->d_name + 5));
        closedir(dir);
    }
    // Directory order is arbitrary; sorting numbers rather than names puts video2 before video10.
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        V4l2DeviceInfo info;
        info.path.format("/dev/video%d", number);
        if (queryCaptureNode(info.path.c_str(), info.card))
            out.push_back(std::move(info));
    }
}

bool CV4l2Camera::open() {
    v4l2_capability cap{};
    if (!ask(VIDIOC_QUERYCAP, &cap))
        return false;
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        WriteLog("Video capture: the device cannot capture and stream video");
        return false;
    }
    if (!m_converter.create(*m_io))
        return false;
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!ask(VIDIOC_G_FMT, &current))
        return false;
    // Read before any format is set, so these are the camera's own settings; setFormat() returns
    // to them when called without a header.
    m_defaultWidth = current.fmt.pix.width;
    m_defaultHeight = current.fmt.pix.height;
    m_defaultInterval_100ns = readInterval100ns();
    listCapabilities();
    return applyFormat(m_defaultWidth, m_defaultHeight, m_defaultInterval_100ns);
}

// A refused request is logged with the driver's reason; the caller decides
// what it means.
bool CV4l2Camera::ask(unsigned long request, void* arg) {
    if (m_io->ioctl(request, arg) == 0)
        return true;
    logRefusal(request);
    return false;
}

int64_t CV4l2Camera::readInterval100ns() {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!ask(VIDIOC_G_PARM, &parm))
        return 0;
    return intervalFromFraction(parm.parm.capture.timeperframe);
}

// Every frame size the camera offers in BGR24, natively or converted.
void CV4l2Camera::listCapabilities() {
    v4l2_frmsizeenum size;
    for (uint32_t i = 0; m_converter.enumFrameSize(i, size); ++i) {
        CaptureCapability caps;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            caps.inputWidth = caps.minOutputWidth = caps.maxOutputWidth = size.discrete.width;
            caps.inputHeight = caps.minOutputHeight = caps.maxOutputHeight = size.discrete.height;
            caps.granularityX = caps.granularityY = 1;
        } else {
            // The largest size stands for the whole range, because addIntervals() looks up frame
            // rates for the input size.
            caps.inputWidth = caps.maxOutputWidth = size.stepwise.max_width;
            caps.inputHeight = caps.maxOutputHeight = size.stepwise.max_height;
            caps.minOutputWidth = size.stepwise.min_width;
            caps.minOutputHeight = size.stepwise.min_height;
            caps.granularityX = size.stepwise.step_width;
            caps.granularityY = size.stepwise.step_height;
        }
        addIntervals(caps);
        m_capabilities.push_back(caps);
    }
}

// Fastest and slowest frame interval of the capability's input size (for a
// stepwise size, its largest).
void CV4l2Camera::addIntervals(CaptureCapability& caps) {
    v4l2_frmivalenum ival;
    for (uint32_t k = 0; m_converter.enumFrameInterval(k, caps.inputWidth, caps.inputHeight, ival);
         ++k) {
        const bool discrete = ival.type == V4L2_FRMIVAL_TYPE_DISCRETE;
        const int64_t fastest = intervalFromFraction(discrete ? ival.discrete : ival.stepwise.min);
        const int64_t slowest = intervalFromFraction(discrete ? ival.discrete : ival.stepwise.max);
        // 0 stands for not yet set, so the first valid interval is taken. Rates of 30 and 15 per
        // second end as minimum 333333 and maximum 666666.
        if (fastest > 0 && (caps.minInterval_100ns == 0 || fastest < caps.minInterval_100ns))
            caps.minInterval_100ns = fastest;
        if (slowest > caps.maxInterval_100ns)
            caps.maxInterval_100ns = slowest;
        if (!discrete)
            break;
    }
}

// The camera is set to the native format nearest to the wanted BGR24 size;
// a refused frame interval keeps the camera's own.
bool CV4l2Camera::applyFormat(uint32_t width, uint32_t height, int64_t interval_100ns) {
    v4l2_format source, dest;
    if (!m_converter.negotiate(width, height, source, dest) || !ask(VIDIOC_S_FMT, &source))
        return false;
    // VIDIOC_S_FMT writes back the size the driver really chose, which may differ from the one
    // negotiated; the converter must be prepared for that one.
    dest.fmt.pix.width = source.fmt.pix.width;
    dest.fmt.pix.height = source.fmt.pix.height;
    if (!m_converter.prepare(source, dest))
        return false;
    if (interval_100ns > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = fractionFromInterval(interval_100ns);
        ask(VIDIOC_S_PARM, &parm); // a refused rate keeps the camera's own
    }
    // Read back because the driver may round the rate or refuse it. The lock is taken only
    // afterwards, so getFormat() does not wait for these device calls.
    const int64_t actual_100ns = readInterval100ns();
    std::lock_guard<std::mutex> hold(m_formatLock);
    m_header = MakeRgb24Header(static_cast<int32_t>(dest.fmt.pix.width),
                               static_cast<int32_t>(dest.fmt.pix.height));
    m_interval_100ns = actual_100ns;
    return m_header.biSizeImage != 0;
}

bool CV4l2Camera::getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    std::lock_guard<std::mutex> hold(m_formatLock);
    header = m_header;
    interval_100ns = m_interval_100ns;
    return header.biSizeImage != 0;
}

bool CV4l2Camera::setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) {
    // Format changes are refused while a stream thread exists, since its buffers are laid out for
    // the present format, and after the device has been dropped.
    if (m_thread.load() != 0 || !m_io)
        return false;
    if (!header)
        return applyFormat(m_defaultWidth, m_defaultHeight, m_defaultInterval_100ns);
    // Also turns away top-down bitmaps, whose height is negative; the casts below would make huge
    // numbers of them.
    if (header->biWidth <= 0 || header->biHeight <= 0)
        return false;
    return applyFormat(static_cast<uint32_t>(header->biWidth),
                       static_cast<uint32_t>(header->biHeight), interval_100ns);
}

int CV4l2Camera::capabilityCount() {
    return static_cast<int>(m_capabilities.size());
}

bool CV4l2Camera::capability(int index, CaptureCapability& out) {
    if (index < 0 || index >= static_cast<int>(m_capabilities.size()))
        return false;
    out = m_capabilities[index];
    return true;
}

bool CV4l2Camera::getPropertyRange(int index, PropertyRange& out) {
    // Held through the whole call, so the stream thread cannot destroy the io in the middle of it.
    // While the camera is gone m_io is null and the answer is false.
    std::lock_guard<std::mutex> hold(m_ioLock);
    return m_io && V4l2GetPropertyRange(*m_io, index, out);
}

bool CV4l2Camera::getProperty(int index, int32_t& value, int32_t& flags) {
    std::lock_guard<std::mutex> hold(m_ioLock);
    return m_io && V4l2GetProperty(*m_io, index, value, flags);
}

bool CV4l2Camera::setProperty(int index, int32_t value, int32_t flags) {
    std::lock_guard<std::mutex> hold(m_ioLock);
    return m_io && V4l2SetProperty(*m_io, index, value, flags);
}

// Leaves clean-up to the caller: after a failure some buffers may be mapped and queued, and both
// startStreaming() and reopenAsBefore() then go on to unmapBuffers().
bool CV4l2Camera::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (!ask(VIDIOC_REQBUFS, &request))
        return false;
    if (request.count == 0) {
        WriteLog("Video capture: the driver gives no stream buffers");
        return false;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (!ask(VIDIOC_QUERYBUF, &buf))
            return false;
        void* start = m_io->mapBuffer(buf.length, buf.m.offset);
        if (!start) {
            CStr line;
            line.format("Video capture: stream buffer %u can not be mapped: %s", i,
                        strerror(errno));
            WriteLog(line.c_str());
            return false;
        }
        // Noted before it is queued, so a refused VIDIOC_QBUF still leaves it in the list to be
        // unmapped.
        m_buffers.push_back(MappedBuffer{start, buf.length});
        if (!ask(VIDIOC_QBUF, &buf))
            return false;
    }
    return true;
}

void CV4l2Camera::unmapBuffers() {
    // Mappings go first, as a driver may refuse to free buffers that are still mapped. The request
    // below has count 0, which frees them all; its result is ignored because the device may be
    // gone.
    for (const MappedBuffer& buffer : m_buffers)
        m_io->unmapBuffer(buffer.start, buffer.length);
    m_buffers.clear();
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    m_io->ioctl(VIDIOC_REQBUFS, &request);
}

bool CV4l2Camera::startStreaming(ISampleSink* sink) {
    if (m_thread.load() != 0)
        return true;
    if (!m_io)
        return false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!mapBuffers() || !ask(VIDIOC_STREAMON, &type)) {
        unmapBuffers();
        return false;
    }
    // Both are set before the thread starts, because it reads them without a lock.
    m_sink = sink;
    m_stopRequested.store(false);
    if (StartThread(streamEntry, this, m_thread, "v4l2-stream"))
        return true;
    CStr line;
    line.format("Video capture: the stream thread can not start: %s", strerror(errno));
    WriteLog(line.c_str());
    m_io->ioctl(VIDIOC_STREAMOFF, &type);
    unmapBuffers();
    return false;
}

// The thread may be waiting for a vanished camera, with no buffers left.
bool CV4l2Camera::stopStreaming() {
    m_stopRequested.store(true);
    // m_buffers belongs to the stream thread until it has ended, so it is looked at only after
    // this wait. A stream that broke off on a fault still has its buffers here, and they are
    // released below.
    WaitThreadEnd(m_thread, kStopPoll_ms);
    if (m_buffers.empty())
        return true;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool stopped = ask(VIDIOC_STREAMOFF, &type);
    unmapBuffers();
    return stopped;
}

void CV4l2Camera::streamEntry(void* self) {
    static_cast<CV4l2Camera*>(self)->streamLoop();
}

namespace {

// A camera that vanishes (unplugged: ENODEV, or EIO on the way) is waited
// for when it can be reopened; any other fault ends the stream.
bool IsVanished(int error) {
    return error == ENODEV || error == EIO || error == ENXIO;
}

} // namespace

// Waits with a timeout so a stop request is seen even when no frame comes.
void CV4l2Camera::streamLoop() {
    CStr why;
    while (!m_stopRequested.load()) {
        // Stays 0 for a fault with no errno behind it, such as a bad buffer index, which then ends
        // the stream instead of waiting for the camera.
        int error = 0;
        const int ready = m_io->waitReadable(kPollTimeout_ms);
        if (ready < 0) {
            error = errno;
            why.format("waiting for a frame failed: %s", strerror(error));
        }
        if (ready == 0 || (ready > 0 && dequeueAndDeliver(why, error)))
            continue;
        if (m_reopen && IsVanished(error)) {
            // False means a stop was requested during the wait, so the loop leaves without
            // reporting a fault.
            if (waitForReturn(why.c_str()))
                continue;
            break;
        }
        CStr line;
        line.format("Video capture stopped: the camera does not answer (%s)", why.c_str());
        WriteLog(line.c_str());
        break;
    }
}

bool CV4l2Camera::waitForReturn(const char* why) {
    BITMAPINFOHEADER before;
    int64_t interval_100ns;
    // Saved before any attempt, because applyFormat() overwrites the stored format even when the
    // camera returns with another size.
    getFormat(before, interval_100ns);
    CStr line;
    line.format("Video capture: the camera is gone (%s); waiting for it to come back", why);
    WriteLog(line.c_str());
    m_sink->onConnectionChange(false);
    dropDevice();
    CRetryBackoff backoff;
    while (pauseUnlessStopped(backoff.next_ms()))
        if (reopenAsBefore(before, interval_100ns)) {
            line.format("Video capture: the camera is back (%d x %d)", before.biWidth,
                        before.biHeight);
            WriteLog(line.c_str());
            m_sink->onConnectionChange(true);
            return true;
        }
    return false;
}

void CV4l2Camera::dropDevice() {
    if (m_io) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Sent straight to the io, not through ask(): a refusal is expected from a device that is
        // gone and would only fill the log.
        m_io->ioctl(VIDIOC_STREAMOFF, &type);
        unmapBuffers();
    }
    m_converter.release();
    // Only this thread replaces m_io, so the lock is needed just for the change itself, against
    // property calls from other threads.
    std::lock_guard<std::mutex> hold(m_ioLock);
    m_io.reset();
}

// The same size as before, or the camera is not taken back: the frame
// thread and a running recording keep one format.
bool CV4l2Camera::reopenAsBefore(const BITMAPINFOHEADER& before, int64_t interval_100ns) {
    IV4l2Io* io = m_reopen();
    if (!io)
        return false;
    {
        std::lock_guard<std::mutex> hold(m_ioLock);
        m_io.reset(io);
    }
    const uint32_t width = static_cast<uint32_t>(before.biWidth);
    const uint32_t height = static_cast<uint32_t>(before.biHeight);
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    BITMAPINFOHEADER now;
    int64_t nowInterval_100ns;
    // The order matters: the converter needs the io, buffers are allocated for the format in
    // force, and they must be queued before streaming starts. The size is compared before anything
    // is mapped.
    if (m_converter.create(*m_io) && applyFormat(width, height, interval_100ns) &&
        getFormat(now, nowInterval_100ns) && now.biWidth == before.biWidth &&
        now.biHeight == before.biHeight && mapBuffers() && ask(VIDIOC_STREAMON, &type))
        return true;
    WriteLog("Video capture: the camera came back but can not stream as before; trying again");
    dropDevice();
    return false;
}

bool CV4l2Camera::pauseUnlessStopped(unsigned wait_ms) {
    // Sleeps in slices so a stop is noticed within about one of them. Waits are rounded up: 25 ms
    // takes three slices of 10.
    for (unsigned waited_ms = 0; waited_ms < wait_ms; waited_ms += kStopPoll_ms) {
        if (m_stopRequested.load())
            return false;
        SleepMs(kStopPoll_ms);
    }
    return !m_stopRequested.load();
}

bool CV4l2Camera::dequeueAndDeliver(CStr& why, int& error) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (m_io->ioctl(VIDIOC_DQBUF, &buf) != 0) {
        // No frame was ready after all, or a signal came in; true sends streamLoop() back to
        // waiting.
        if (errno == EAGAIN || errno == EINTR)
            return true;
        error = errno;
        why.format("%s failed: %s", requestName(VIDIOC_DQBUF), strerror(error));
        return false;
    }
    if (buf.index >= m_buffers.size()) {
        why.format("the driver returned buffer %u of %zu", buf.index, m_buffers.size());
        return false;
    }
    // A frame the driver marks as damaged is not delivered, but its buffer is still queued again
    // below.
    if (!(buf.flags & V4L2_BUF_FLAG_ERROR)) {
        // Points into the driver's buffer, so it holds only until VIDIOC_QBUF below. bytesused is
        // limited to the mapped length to keep reads inside the mapping.
        m_frame = static_cast<const uint8_t*>(m_buffers[buf.index].start);
        m_frameBytes = std::min<size_t>(buf.bytesused, m_buffers[buf.index].length);
        BITMAPINFOHEADER header;
        {
            std::lock_guard<std::mutex> hold(m_formatLock);
            header = m_header;
        }
        m_sink->onSample(header, *this);
    }
    // Each buffer taken out must go back, or the driver would soon have none to fill.
    if (m_io->ioctl(VIDIOC_QBUF, &buf) == 0)
        return true;
    error = errno;
    why.format("%s failed: %s", requestName(VIDIOC_QBUF), strerror(error));
    return false;
}

int32_t CV4l2Camera::writeSample(uint8_t* dest, int32_t capacity) {
    // Meant to be called from within onSample(), while m_frame still points at a buffer that has
    // not gone back to the driver.
    return m_converter.convert(m_frame, m_frameBytes, dest, capacity);
}
