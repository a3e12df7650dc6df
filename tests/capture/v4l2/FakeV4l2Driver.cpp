/*
 * Plays a V4L2 device from memory, so that camera code can run without hardware. Requests enter
 * through ioctl, which takes the lock, looks for a refusal set by the test and then calls a
 * helper; the helpers run with the lock held and must not take it again. A stream requests
 * buffers, maps and queues them, switches streaming on, waits, and dequeues, at which point the
 * set frame is copied into the oldest queued buffer. The calls meant for tests use the same lock,
 * so frames and faults can change while another thread streams.
 */
#include "FakeV4l2Driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Thread.h"

// Starts in the first format with its first size and rate, so the list needs at least one format
// with one of each. The image size is not filled in here; it comes with the first VIDIOC_S_FMT.
FakeV4l2Driver::FakeV4l2Driver(std::vector<FakeFormat> formats) : m_formats(std::move(formats)) {
    m_current.pixelformat = m_formats[0].pixelformat;
    m_current.width = m_formats[0].sizes[0].first;
    m_current.height = m_formats[0].sizes[0].second;
    m_fps = m_formats[0].fps[0];
}

// Adding an id again replaces the control. The current value is kept apart from the default and
// does not count as a write in controlWrites.
void FakeV4l2Driver::addControl(uint32_t id, int32_t minimum, int32_t maximum, int32_t defaultValue,
                                int32_t value) {
    std::lock_guard<std::mutex> lock(m_lock);
    v4l2_queryctrl query{};
    query.id = id;
    query.type = V4L2_CTRL_TYPE_INTEGER;
    query.minimum = minimum;
    query.maximum = maximum;
    query.step = 1;
    query.default_value = defaultValue;
    m_controls[id] = query;
    m_values[id] = value;
}

void FakeV4l2Driver::setFrame(std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frame = std::move(frame);
}

// An id that was never added reads as 0.
int32_t FakeV4l2Driver::control(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values[id];
}

std::vector<std::pair<uint32_t, int32_t>> FakeV4l2Driver::controlWrites() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writes;
}

size_t FakeV4l2Driver::buffersAllocated() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.size();
}

v4l2_pix_format FakeV4l2Driver::currentFormat() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_current;
}

// The pointer stays valid because m_formats does not change after construction.
const FakeFormat* FakeV4l2Driver::findFormat(uint32_t pixelformat) const {
    for (const FakeFormat& format : m_formats)
        if (format.pixelformat == pixelformat)
            return &format;
    return nullptr;
}

// Follows the system call convention: -1 with the reason in errno, which belongs to the calling
// thread.
int FakeV4l2Driver::fail(int error) {
    errno = error;
    return -1;
}

// Another call for the same request replaces the error; nothing takes a refusal back.
void FakeV4l2Driver::refuse(unsigned long request, int error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_refused[request] = error;
}

void FakeV4l2Driver::refuseMapping(int error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_mapError = error;
}

void FakeV4l2Driver::refuseWaiting(int error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_waitError = error;
}

int FakeV4l2Driver::ioctl(unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Looked up before anything else, so a refused request leaves the state untouched.
    const auto refused = m_refused.find(request);
    if (refused != m_refused.end())
        return fail(refused->second);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        v4l2_capability& cap = *static_cast<v4l2_capability*>(arg);
        cap = v4l2_capability{};
        strcpy(reinterpret_cast<char*>(cap.driver), "fake");
        strcpy(reinterpret_cast<char*>(cap.card), "Fake camera");
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
        cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT:
        return enumFormat(*static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
        return enumSize(*static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return enumInterval(*static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT:
        return tryFormat(*static_cast<v4l2_format*>(arg), request == VIDIOC_S_FMT);
    case VIDIOC_G_FMT:
        static_cast<v4l2_format*>(arg)->fmt.pix = m_current;
        return 0;
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
        return streamParm(*static_cast<v4l2_streamparm*>(arg), request == VIDIOC_S_PARM);
    case VIDIOC_QUERYCTRL:
        return queryControl(*static_cast<v4l2_queryctrl*>(arg));
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        return accessControl(*static_cast<v4l2_control*>(arg), request == VIDIOC_S_CTRL);
    case VIDIOC_REQBUFS:
        return requestBuffers(*static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
        return bufferCall(request, *static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        // Switching off drops the queue, so buffers have to be queued again for the next stream.
        // Switching on keeps what was queued before.
        m_streaming = request == VIDIOC_STREAMON;
        if (!m_streaming)
            m_queued.clear();
        return 0;
    default:
        // The error Linux gives for a request a driver does not know.
        return fail(ENOTTY);
    }
}

int FakeV4l2Driver::enumFormat(v4l2_fmtdesc& desc) {
    // Callers count the index up from 0 and take EINVAL as the end of the list.
    if (desc.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc.index >= m_formats.size())
        return fail(EINVAL);
    const uint32_t pixelformat = m_formats[desc.index].pixelformat;
    desc.pixelformat = pixelformat;
    desc.flags = pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
    // The code is four letters without a closing zero, so the precision stops the read after four
    // bytes.
    snprintf(reinterpret_cast<char*>(desc.description), sizeof desc.description, "%.4s",
             reinterpret_cast<const char*>(&pixelformat));
    return 0;
}

int FakeV4l2Driver::enumSize(v4l2_frmsizeenum& size) {
    const FakeFormat* format = findFormat(size.pixel_format);
    if (!format || size.index >= format->sizes.size())
        return fail(EINVAL);
    size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    size.discrete.width = format->sizes[size.index].first;
    size.discrete.height = format->sizes[size.index].second;
    return 0;
}

int FakeV4l2Driver::enumInterval(v4l2_frmivalenum& ival) {
    const FakeFormat* format = findFormat(ival.pixel_format);
    if (!format || ival.index >= format->fps.size())
        return fail(EINVAL);
    bool sizeListed = false;
    // Rates are kept per format, but they are given just for sizes the format lists.
    for (const auto& size : format->sizes)
        sizeListed |= size.first == ival.width && size.second == ival.height;
    if (!sizeListed)
        return fail(EINVAL);
    ival.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    ival.discrete = v4l2_fract{1, format->fps[ival.index]};
    return 0;
}

// Like a driver: an unknown format becomes the first one, the size the
// nearest listed one.
int FakeV4l2Driver::tryFormat(v4l2_format& format, bool apply) {
    // Trying a format is allowed during a stream; setting one is not.
    if (apply && m_streaming)
        return fail(EBUSY);
    v4l2_pix_format& pix = format.fmt.pix;
    const FakeFormat* chosen = findFormat(pix.pixelformat);
    if (!chosen)
        chosen = &m_formats[0];
    // The nearest size has the smallest sum of width and height differences. Asked for 400 x 300,
    // 640 x 480 is 420 away and 320 x 240 is 140, so the latter wins. On a tie the earlier entry
    // stays. The casts to long keep the unsigned subtraction from wrapping.
    auto best = chosen->sizes[0];
    for (const auto& size : chosen->sizes)
        if (std::labs(long(size.first) - long(pix.width)) +
                std::labs(long(size.second) - long(pix.height)) <
            std::labs(long(best.first) - long(pix.width)) +
                std::labs(long(best.second) - long(pix.height)))
            best = size;
    pix.pixelformat = chosen->pixelformat;
    pix.width = best.first;
    pix.height = best.second;
    pix.field = V4L2_FIELD_NONE;
    pix.colorspace = V4L2_COLORSPACE_SRGB;
    pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.width * 2 : 0;
    // Two bytes a pixel are reserved for every format. A 64 x 48 picture gets 6144 bytes, exactly
    // one YUYV frame.
    pix.sizeimage = pix.width * pix.height * 2;
    if (apply)
        m_current = pix;
    return 0;
}

int FakeV4l2Driver::streamParm(v4l2_streamparm& parm, bool apply) {
    if (apply) {
        const v4l2_fract wanted = parm.parm.capture.timeperframe;
        // Cannot be null, since m_current only ever takes a listed format.
        const FakeFormat* format = findFormat(m_current.pixelformat);
        uint32_t best = format->fps[0];
        // Picks the rate nearest to the asked one: with 30 and 15 listed, 1/20 second means 20 and
        // gives 15. A zero numerator cannot be divided by and leaves the first rate.
        for (uint32_t fps : format->fps)
            if (wanted.numerator &&
                std::labs(long(fps) - long(wanted.denominator / wanted.numerator)) <
                    std::labs(long(best) - long(wanted.denominator / wanted.numerator)))
                best = fps;
        m_fps = best;
    }
    parm.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    parm.parm.capture.timeperframe = v4l2_fract{1, m_fps};
    return 0;
}

int FakeV4l2Driver::queryControl(v4l2_queryctrl& query) {
    auto it = m_controls.find(query.id);
    if (it == m_controls.end())
        return fail(EINVAL);
    query = it->second;
    return 0;
}

int FakeV4l2Driver::accessControl(v4l2_control& control, bool write) {
    auto it = m_controls.find(control.id);
    if (it == m_controls.end())
        return fail(EINVAL);
    if (!write) {
        control.value = m_values[control.id];
        return 0;
    }
    // Out of range is refused, not clamped, and is not recorded as a write.
    if (control.value < it->second.minimum || control.value > it->second.maximum)
        return fail(ERANGE);
    m_values[control.id] = control.value;
    m_writes.emplace_back(control.id, control.value);
    return 0;
}

int FakeV4l2Driver::requestBuffers(v4l2_requestbuffers& request) {
    if (m_streaming)
        return fail(EBUSY);
    // Frees the old buffers, so pointers handed out by mapBuffer end here. A count of 0 does just
    // that.
    m_buffers.clear();
    m_queued.clear();
    // Grants four at most and reports the number back, as a driver may.
    const uint32_t count = request.count > 4 ? 4 : request.count;
    for (uint32_t i = 0; i < count; ++i)
        m_buffers.emplace_back(m_current.sizeimage);
    request.count = count;
    return 0;
}

int FakeV4l2Driver::bufferCall(unsigned long request, v4l2_buffer& buf) {
    if (request == VIDIOC_DQBUF) {
        if (!m_streaming || m_queued.empty())
            return fail(EAGAIN);
        buf.index = m_queued.front();
        m_queued.pop_front();
        std::vector<uint8_t>& data = m_buffers[buf.index];
        // Copies no more than the buffer holds; bytesused tells how much that was. The caller sees
        // the data through its mapped pointer.
        const size_t n = m_frame.size() < data.size() ? m_frame.size() : data.size();
        memcpy(data.data(), m_frame.data(), n);
        buf.bytesused = static_cast<uint32_t>(n);
        buf.flags = 0;
        return 0;
    }
    if (buf.index >= m_buffers.size())
        return fail(EINVAL);
    buf.length = static_cast<uint32_t>(m_buffers[buf.index].size());
    // The offset carries the index: buffer 2 gets 0x200000, which mapBuffer divides back to 2.
    buf.m.offset = static_cast<uint32_t>(buf.index * kOffsetStep);
    if (request == VIDIOC_QBUF)
        m_queued.push_back(buf.index);
    return 0;
}

void* FakeV4l2Driver::mapBuffer(size_t length, int64_t offset) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_mapError) {
        errno = m_mapError;
        return nullptr;
    }
    const size_t index = static_cast<size_t>(offset / kOffsetStep);
    if (index >= m_buffers.size() || length > m_buffers[index].size())
        return nullptr;
    return m_buffers[index].data();
}

void FakeV4l2Driver::unmapBuffer(void*, size_t) {}

// A frame every 10 ms while buffers are queued.
int FakeV4l2Driver::waitReadable(int timeout_ms) {
    // Sleeps before taking the lock, so other calls are not held up meanwhile.
    SleepMs(10 < timeout_ms ? 10 : static_cast<unsigned>(timeout_ms));
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_waitError)
        return fail(m_waitError);
    // Like poll: 1 when a frame can be dequeued, 0 when the time ran out.
    return m_streaming && !m_queued.empty() ? 1 : 0;
}
