#include "CVideoCompressor.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "CompressorCatalog.h"

namespace {

void lowerAscii(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
}

bool acceptsInput(const BITMAPINFOHEADER& input) {
    return input.biBitCount == 24 && input.biCompression == BI_RGB && input.biWidth > 0 &&
           input.biHeight > 0;
}

} // namespace

CVideoCompressor::CVideoCompressor() = default;

CVideoCompressor::~CVideoCompressor() {
    close();
}

bool CVideoCompressor::listCompressors(std::vector<CCompressorInfo>& list) {
    const size_t before = list.size();
    for (const CompressorEntry& entry : AvailableCompressors())
        list.push_back(entry.info);
    return list.size() > before;
}

bool CVideoCompressor::open(FOURCC code, const BITMAPINFOHEADER& input, int quality, int bitRate) {
    close();
    const CompressorEntry* entry = FindCompressor(code);
    if (!entry || !acceptsInput(input))
        return false;
    m_input = input;
    if (!openEncoder(*entry, quality)) {
        close();
        return false;
    }
    m_fourcc = code;
    buildOutputFormat();
    m_keyFrameRate = m_ctx->gop_size;
    m_dataRate = bitRate / 1000;
    return true;
}

bool CVideoCompressor::openEncoder(const CompressorEntry& entry, int quality) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.info.driver);
    m_ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!m_ctx)
        return false;
    ConfigureEncoder(m_ctx, entry, m_input.biWidth, m_input.biHeight);
    ApplyQuality(m_ctx, entry.scale, quality);
    m_quality = quality < 1 ? 0 : quality;
    if (avcodec_open2(m_ctx, codec, nullptr) != 0)
        return false;
    m_sws =
        sws_getContext(m_input.biWidth, m_input.biHeight, AV_PIX_FMT_BGR24, m_input.biWidth,
                       m_input.biHeight, entry.pixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_sws || !m_frame || !m_packet)
        return false;
    m_frame->format = entry.pixelFormat;
    m_frame->width = m_input.biWidth;
    m_frame->height = m_input.biHeight;
    return av_frame_get_buffer(m_frame, 0) == 0;
}

// A bitmap header naming the code, followed by the encoder's private data
// when it has any (decoders of lossless formats need it).
void CVideoCompressor::buildOutputFormat() {
    BITMAPINFOHEADER format{};
    const int extra = m_ctx->extradata ? m_ctx->extradata_size : 0;
    format.biSize = static_cast<uint32_t>(sizeof format + extra);
    format.biWidth = m_input.biWidth;
    format.biHeight = m_input.biHeight;
    format.biPlanes = 1;
    format.biBitCount =
        static_cast<uint16_t>(m_ctx->bits_per_coded_sample > 0 ? m_ctx->bits_per_coded_sample : 24);
    format.biCompression = m_fourcc;
    format.biSizeImage =
        static_cast<uint32_t>(BitmapStride(m_input.biWidth, 24) * m_input.biHeight);
    m_output.resize(sizeof format + extra);
    memcpy(m_output.data(), &format, sizeof format);
    if (extra > 0)
        memcpy(m_output.data() + sizeof format, m_ctx->extradata, static_cast<size_t>(extra));
}

bool CVideoCompressor::openByName(const BITMAPINFOHEADER& input, int quality, int bitRate,
                                  const char* name) {
    if (!name)
        return false;
    char wanted[300];
    snprintf(wanted, sizeof wanted, "%s", name);
    lowerAscii(wanted);
    std::vector<CCompressorInfo> list;
    listCompressors(list);
    for (const CCompressorInfo& info : list) {
        char description[300];
        snprintf(description, sizeof description, "%s", info.description);
        lowerAscii(description);
        if (!strstr(description, wanted))
            continue;
        if (!open(info.handler, input, quality, bitRate))
            return false;
        m_description = info.description;
        return true;
    }
    return false;
}

bool CVideoCompressor::beginSequence() {
    if (!m_ctx)
        return false;
    m_inSequence = true;
    m_forceKeyFrame = false;
    m_nextPts = 0;
    return true;
}

bool CVideoCompressor::convert(const uint8_t* pixels) {
    if (av_frame_make_writable(m_frame) != 0)
        return false;
    // Rows lie bottom-up: start at the last one and step backwards.
    const int stride = BitmapStride(m_input.biWidth, 24);
    const uint8_t* source[1] = {pixels + static_cast<ptrdiff_t>(stride) * (m_input.biHeight - 1)};
    const int sourceStride[1] = {-stride};
    return sws_scale(m_sws, source, sourceStride, 0, m_input.biHeight, m_frame->data,
                     m_frame->linesize) == m_input.biHeight;
}

bool CVideoCompressor::compressFrame(const uint8_t* pixels, bool& keyFrame, int32_t& size,
                                     const uint8_t*& data) {
    if (!m_inSequence)
        return false;
    av_packet_unref(m_packet);
    if (!pixels || !convert(pixels))
        return false;
    m_frame->pts = m_nextPts++;
    // Fixed-quantiser encoders read the quality from each frame.
    m_frame->quality = m_ctx->global_quality;
    m_frame->pict_type = keyFrame || m_forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_ctx, m_frame) != 0 || avcodec_receive_packet(m_ctx, m_packet) != 0)
        return false;
    if (m_packet->size > size) {
        // The frame is lost; the next one must not refer to it.
        m_forceKeyFrame = true;
        return false;
    }
    m_forceKeyFrame = false;
    data = m_packet->data;
    size = m_packet->size;
    keyFrame = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    return true;
}

bool CVideoCompressor::endSequence() {
    if (!m_ctx)
        return false;
    close();
    return true;
}

void CVideoCompressor::close() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    avcodec_free_context(&m_ctx);
    m_output.clear();
    m_description = "";
    m_fourcc = 0;
    m_keyFrameRate = 0;
    m_dataRate = 0;
    m_quality = 0;
    m_inSequence = false;
    m_forceKeyFrame = false;
    m_nextPts = 0;
}
