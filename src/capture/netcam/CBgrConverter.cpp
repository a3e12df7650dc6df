#include "CBgrConverter.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "base/Log.h"
#include "capture/CaptureTypes.h"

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

// A decoded YUV 4:2:0 picture halved by hand, which costs a fraction of the
// scaler's general path: each sample the mean of the two beside each other
// in every second row, brought to full range on the way. Luma (t - 16) x
// 255 / 219 and chroma (c - 128) x 255 / 224 + 128 are taken as 16-bit
// products' high halves, (v << 7) x 597 and x 583 over 65536, the same in
// the vector loop and for the last samples.
constexpr int kLumaScale = 597, kChromaScale = 583;

uint8_t FullRange(int mean, bool chroma) {
    const int value = chroma ? (((mean - 128) * 128 * kChromaScale) >> 16) + 128
                             : ((std::max(mean - 16, 0) * 128 * kLumaScale) >> 16);
    return static_cast<uint8_t>(std::min(std::max(value, 0), 255));
}

__m128i FullRange(__m128i means, bool chroma) {
    if (chroma)
        return _mm_add_epi16(
            _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(means, _mm_set1_epi16(128)), 7),
                            _mm_set1_epi16(kChromaScale)),
            _mm_set1_epi16(128));
    return _mm_mulhi_epu16(_mm_slli_epi16(_mm_subs_epu16(means, _mm_set1_epi16(16)), 7),
                           _mm_set1_epi16(kLumaScale));
}

// The means of 16 pairs of bytes, in 16-bit lanes.
__m128i PairMeans(const uint8_t* in) {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i even = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
    const __m128i odd = _mm_srli_epi16(pairs, 8);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), _mm_set1_epi16(1)), 1);
}

void HalveRow(const uint8_t* in, uint8_t* out, int32_t width, bool limited, bool chroma) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i low = PairMeans(in + 2 * x), high = PairMeans(in + 2 * x + 16);
        if (limited) {
            low = FullRange(low, chroma);
            high = FullRange(high, chroma);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < width; ++x) {
        const int mean = (in[2 * x] + in[2 * x + 1] + 1) >> 1;
        out[x] = limited ? FullRange(mean, chroma) : static_cast<uint8_t>(mean);
    }
}

// False, nothing written, unless frame is planar YUV 4:2:0 of twice the
// planes' size.
bool HalveYuv420(const AVFrame& frame, const Yuv420Planes& planes, uint8_t* dest) {
    const bool full = frame.format == AV_PIX_FMT_YUVJ420P || frame.color_range == AVCOL_RANGE_JPEG;
    if ((frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) ||
        frame.width / 2 != planes.width || frame.height / 2 != planes.height)
        return false;
    const struct {
        int32_t width, height, stride, offset, fromWidth, fromHeight;
    } plane[3] = {{planes.width, planes.height, planes.lumaStride, 0, frame.width, frame.height},
                  {planes.chromaWidth, planes.chromaHeight, planes.chromaStride,
                   planes.blueOffset(), (frame.width + 1) / 2, (frame.height + 1) / 2},
                  {planes.chromaWidth, planes.chromaHeight, planes.chromaStride, planes.redOffset(),
                   (frame.width + 1) / 2, (frame.height + 1) / 2}};
    for (const auto& p : plane)
        if (p.fromWidth < 2 * p.width || p.fromHeight < 2 * p.height - 1)
            return false;
    for (int i = 0; i < 3; ++i)
        for (int32_t y = 0; y < plane[i].height; ++y)
            HalveRow(frame.data[i] + int64_t(frame.linesize[i]) * 2 * y,
                     dest + plane[i].offset + int64_t(plane[i].stride) * y, plane[i].width, !full,
                     i > 0);
    return true;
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
    const AVPixelFormat target = m_layout == Layout::Frame            ? AV_PIX_FMT_BGR24
                                 : m_layout == Layout::DisplayColours ? AV_PIX_FMT_BGRA
                                                                      : AV_PIX_FMT_YUV420P;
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
    if (m_layout == Layout::JpegPlanes)
        return convertPlanes(decoded, width, height, dest, capacity);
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

// Full range, as the target's range says; the padding of each row repeats
// its last sample, which a block at the right edge then holds instead of
// an edge that would ring into the picture.
int32_t CBgrConverter::convertPlanes(const AVFrame& decoded, int32_t width, int32_t height,
                                     uint8_t* dest, int32_t capacity) {
    const Yuv420Planes planes = Yuv420PlanesOf(width, height);
    if (planes.width == 0 || planes.bytes() > capacity)
        return 0;
    uint8_t* const rows[4] = {dest, dest + planes.blueOffset(), dest + planes.redOffset(), nullptr};
    if (!HalveYuv420(decoded, planes, dest)) {
        const AVFrame frame = m_everyOtherRow ? EveryOtherRow(decoded, height) : decoded;
        const int strides[4] = {planes.lumaStride, planes.chromaStride, planes.chromaStride, 0};
        if (!prepare(frame, width, height) || sws_scale(m_context, frame.data, frame.linesize, 0,
                                                        frame.height, rows, strides) != height)
            return 0;
    }
    const struct {
        uint8_t* rows;
        int32_t width, height, stride;
    } filled[] = {{rows[0], width, height, planes.lumaStride},
                  {rows[1], planes.chromaWidth, planes.chromaHeight, planes.chromaStride},
                  {rows[2], planes.chromaWidth, planes.chromaHeight, planes.chromaStride}};
    for (const auto& plane : filled)
        if (plane.stride > plane.width)
            for (int32_t y = 0; y < plane.height; ++y) {
                uint8_t* row = plane.rows + int64_t(plane.stride) * y;
                memset(row + plane.width, row[plane.width - 1], plane.stride - plane.width);
            }
    return planes.bytes();
}
