/*
 * Raw camera frames become BGR24 pictures here through libv4lconvert, which reaches the camera by
 * way of the IV4l2Io given to create. The handle made there serves the enumerations, negotiate and
 * convert, and each of them fails while there is none. A format pair goes from negotiate to
 * prepare, which sizes the scratch frame, and convert then works with that stored pair. Conversion
 * takes two passes: the library fills the scratch frame top-down and without padding, then the
 * rows are copied in reverse order with padding.
 */
#include "CV4l2Converter.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/CStr.h"
#include "base/Log.h"
#include "capture/CaptureTypes.h"

namespace {

// The library hands back the pointer passed to v4lconvert_create_with_dev_ops as its first
// argument, so the cast relies on create passing an IV4l2Io. The descriptor is ignored; create
// passes -1.
int ioctlThroughIo(void* io, int /*fd*/, unsigned long request, void* arg) {
    return static_cast<IV4l2Io*>(io)->ioctl(request, arg);
}

ssize_t readUnsupported(void*, int, void*, size_t) {
    errno = EINVAL;
    return -1;
}

ssize_t writeUnsupported(void*, int, const void*, size_t) {
    errno = EINVAL;
    return -1;
}

libv4l_dev_ops makeIoOps() {
    libv4l_dev_ops ops{};
    ops.ioctl = ioctlThroughIo;
    ops.read = readUnsupported;
    ops.write = writeUnsupported;
    return ops;
}

// Static because libv4lconvert keeps the pointer to this table, not a copy, for as long as the
// handle lives.
const libv4l_dev_ops kIoOps = makeIoOps();

v4l2_format bgr24Format(uint32_t width, uint32_t height) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = width;
    format.fmt.pix.height = height;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    return format;
}

} // namespace

CV4l2Converter::~CV4l2Converter() {
    if (m_data)
        v4lconvert_destroy(m_data);
}

void CV4l2Converter::release() {
    if (m_data)
        v4lconvert_destroy(m_data);
    // Cleared so that a second release, or the destructor after it, does not destroy the handle
    // twice.
    m_data = nullptr;
}

bool CV4l2Converter::create(IV4l2Io& io) {
    release();
    m_data = v4lconvert_create_with_dev_ops(-1, &io, &kIoOps);
    if (!m_data)
        WriteLog("Video capture: the frame converter cannot be created");
    return m_data != nullptr;
}

// One line per kind of failure and format: a camera that keeps sending
// frames the converter refuses would otherwise fill the log.
void CV4l2Converter::logFailure(const char* what) {
    // Set by the first failure and cleared by negotiate and prepare, so a new format can report
    // again.
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    CStr line;
    line.format("Video capture: %s: %s", what,
                m_data ? v4lconvert_get_error_message(m_data) : "no converter");
    WriteLog(line.c_str());
}

bool CV4l2Converter::negotiate(uint32_t width, uint32_t height, v4l2_format& source,
                               v4l2_format& dest) {
    dest = bgr24Format(width, height);
    source = v4l2_format{};
    m_failureLogged = false;
    // The library adjusts both formats in place, so dest may come back with another size than was
    // asked for. The pixel format is checked as well, since success alone does not prove that
    // BGR24 was kept.
    if (m_data && v4lconvert_try_format(m_data, &dest, &source) == 0 &&
        dest.fmt.pix.pixelformat == V4L2_PIX_FMT_BGR24)
        return true;
    logFailure("no format converts to BGR24");
    return false;
}

bool CV4l2Converter::prepare(const v4l2_format& source, const v4l2_format& dest) {
    m_source = source;
    m_dest = dest;
    m_failureLogged = false;
    // The scratch frame has no row padding, whatever line length was negotiated: 5 x 2 pixels give
    // 15 bytes per line and 30 in all.
    m_dest.fmt.pix.bytesperline = dest.fmt.pix.width * 3;
    m_dest.fmt.pix.sizeimage = m_dest.fmt.pix.bytesperline * dest.fmt.pix.height;
    try {
        m_scratch.resize(m_dest.fmt.pix.sizeimage);
    } catch (const std::bad_alloc&) {
        CStr line;
        line.format("Video capture: no memory for a conversion buffer of %u bytes",
                    m_dest.fmt.pix.sizeimage);
        WriteLog(line.c_str());
        return false;
    }
    return true;
}

// libv4lconvert writes top-down rows; our frames are bottom-up and padded.
int32_t CV4l2Converter::convert(const uint8_t* raw, size_t rawBytes, uint8_t* dest,
                                int32_t capacity) {
    const BITMAPINFOHEADER header = MakeRgb24Header(static_cast<int32_t>(m_dest.fmt.pix.width),
                                                    static_cast<int32_t>(m_dest.fmt.pix.height));
    const int32_t bytes = static_cast<int32_t>(header.biSizeImage);
    // The size checked against capacity includes the row padding, so the copy loop below cannot
    // write past dest.
    if (!m_data || bytes == 0 || bytes > capacity || m_scratch.empty())
        return 0;
    const int converted = v4lconvert_convert(m_data, &m_source, &m_dest, const_cast<uint8_t*>(raw),
                                             static_cast<int>(rawBytes), m_scratch.data(),
                                             static_cast<int>(m_scratch.size()));
    // Catches both the library's -1 and a picture shorter than a full frame; dest is still
    // untouched at this point.
    if (converted < static_cast<int>(m_scratch.size())) {
        logFailure("a frame could not be converted");
        return 0;
    }
    const int32_t rowBytes = header.biWidth * 3;
    const int32_t stride = BitmapStride(header.biWidth, 24);
    for (int32_t y = 0; y < header.biHeight; ++y) {
        // With a height of 2, scratch row 0 goes to row 1 of dest and row 1 to row 0. A row 5
        // pixels wide has 15 bytes of colour and a stride of 16, so one byte is zeroed after it.
        uint8_t* row = dest + static_cast<size_t>(header.biHeight - 1 - y) * stride;
        memcpy(row, &m_scratch[static_cast<size_t>(y) * rowBytes], rowBytes);
        memset(row + rowBytes, 0, stride - rowBytes);
    }
    return bytes;
}

bool CV4l2Converter::enumFrameSize(uint32_t index, v4l2_frmsizeenum& out) {
    out = v4l2_frmsizeenum{};
    out.index = index;
    out.pixel_format = V4L2_PIX_FMT_BGR24;
    return m_data && v4lconvert_enum_framesizes(m_data, &out) == 0;
}

bool CV4l2Converter::enumFrameInterval(uint32_t index, uint32_t width, uint32_t height,
                                       v4l2_frmivalenum& out) {
    out = v4l2_frmivalenum{};
    out.index = index;
    out.pixel_format = V4L2_PIX_FMT_BGR24;
    out.width = width;
    out.height = height;
    return m_data && v4lconvert_enum_frameintervals(m_data, &out) == 0;
}
