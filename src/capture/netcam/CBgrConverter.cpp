#include "CBgrConverter.h"

#include <cstring>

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

// A picture at half the decoded height or less made from every other
// decoded row (each plane read with twice its stride): the scaler then
// works through half the rows, and a bilinear picture that small cannot
// show the rows left out anyway.
AVFrame EveryOtherRow(const AVFrame& frame, int32_t height) {
    AVFrame source = frame;
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const uint64_t whole =
        AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL;
    if (!format || (format->flags & whole) || frame.height < 2 * height)
        return source;
    source.height = frame.height / 2;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && source.data[plane]; ++plane)
        source.linesize[plane] *= 2;
    return source;
}

} // namespace

CBgrConverter::~CBgrConverter() {
    sws_freeContext(m_context);
}

// That general path costs three times the direct one: a window's picture of
// an odd width is scaled one column narrower, and its last column repeats
// the one before it, which no one can tell from the real one.
int32_t CBgrConverter::scaledWidthFor(int32_t width) const {
    return m_layout == Layout::DisplayColours && width % 2 && width > 1 ? width - 1 : width;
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
    const int scaledWidth = scaledWidthFor(width);
    // The library's direct YUV-to-RGB path leaves the last column of an odd
    // width unwritten; with accurate rounding it takes the general path.
    const int flags = SWS_FAST_BILINEAR | (scaledWidth % 2 ? SWS_ACCURATE_RND : 0);
    const AVPixelFormat target = m_layout == Layout::Frame ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    m_context = sws_getContext(frame.width, frame.height, source, scaledWidth, height, target,
                               flags, nullptr, nullptr, nullptr);
    if (!m_context) {
        CStr line;
        line.format("Network camera: no conversion from %s %d x %d to %d x %d %s",
                    av_get_pix_fmt_name(source) ? av_get_pix_fmt_name(source) : "?", frame.width,
                    frame.height, width, height, av_get_pix_fmt_name(target));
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
int32_t CBgrConverter::convert(const AVFrame& decoded, int32_t width, int32_t height, uint8_t* dest,
                               int32_t capacity) {
    const bool frameRows = m_layout == Layout::Frame;
    const int32_t stride = frameRows ? BitmapStride(width, 24) : width * 4;
    const int64_t bytes = int64_t(stride) * height;
    if (width <= 0 || height <= 0 || bytes > capacity)
        return 0;
    const AVFrame frame = m_everyOtherRow ? EveryOtherRow(decoded, height) : decoded;
    if (!prepare(frame, width, height))
        return 0;
    uint8_t* const rows[4] = {frameRows ? dest + int64_t(stride) * (height - 1) : dest, nullptr,
                              nullptr, nullptr};
    const int strides[4] = {frameRows ? -stride : stride, 0, 0, 0};
    const int written =
        sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, rows, strides);
    if (written != height)
        return 0;
    if (scaledWidthFor(width) != width)
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = dest + int64_t(stride) * y;
            memcpy(row + (width - 1) * 4, row + (width - 2) * 4, 4);
        }
    return static_cast<int32_t>(bytes);
}
