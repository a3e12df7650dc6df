#include "CBgrConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "base/Log.h"

namespace {

// The JPEG variants are the plain formats in full range; libswscale takes
// the plain format and the range separately (and warns about the others).
AVPixelFormat plainFormat(int format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return static_cast<AVPixelFormat>(format);
    }
}

} // namespace

CBgrConverter::~CBgrConverter() {
    sws_freeContext(m_context);
}

// A new context only when the picture's size, format or range changes.
bool CBgrConverter::prepare(const AVFrame& frame, int32_t width, int32_t height) {
    const int range = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (m_context && frame.format == m_sourceFormat && range == m_sourceRange &&
        frame.width == m_sourceWidth && frame.height == m_sourceHeight && width == m_width &&
        height == m_height)
        return true;
    sws_freeContext(m_context);
    bool fullRange = range == 1;
    const AVPixelFormat source = plainFormat(frame.format, fullRange);
    // The library's direct YUV-to-RGB path leaves the last column of an odd
    // width unwritten; with accurate rounding it takes the general path.
    const int flags = SWS_FAST_BILINEAR | (width % 2 ? SWS_ACCURATE_RND : 0);
    m_context = sws_getContext(frame.width, frame.height, source, width, height, AV_PIX_FMT_BGR24,
                               flags, nullptr, nullptr, nullptr);
    if (!m_context) {
        CStr line;
        line.format("Network camera: no conversion from %s %d x %d to %d x %d BGR24",
                    av_get_pix_fmt_name(source) ? av_get_pix_fmt_name(source) : "?", frame.width,
                    frame.height, width, height);
        WriteLog(line.c_str());
        m_sourceFormat = -1;
        return false;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(m_context, coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    m_sourceFormat = frame.format;
    m_sourceRange = range;
    m_sourceWidth = frame.width;
    m_sourceHeight = frame.height;
    m_width = width;
    m_height = height;
    return true;
}

// Bottom-up rows: libswscale writes from the last row upwards through a
// negative stride, so no second pass flips the picture.
int32_t CBgrConverter::convert(const AVFrame& frame, int32_t width, int32_t height, uint8_t* dest,
                               int32_t capacity) {
    const int32_t stride = BitmapStride(width, 24);
    const int64_t bytes = int64_t(stride) * height;
    if (width <= 0 || height <= 0 || bytes > capacity || !prepare(frame, width, height))
        return 0;
    uint8_t* const rows[4] = {dest + int64_t(stride) * (height - 1), nullptr, nullptr, nullptr};
    const int strides[4] = {-stride, 0, 0, 0};
    const int written =
        sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, rows, strides);
    return written == height ? static_cast<int32_t>(bytes) : 0;
}
