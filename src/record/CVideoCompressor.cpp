/*
 * Turns raw bottom-up BGR frames into compressed packets, with libswscale changing the pixel
 * format and libavcodec encoding. Opening finds a catalog entry, sets up an encoder, sends one
 * grey frame through it and a matching decoder, then sets up a new encoder for the real sequence.
 * After that a sequence must be begun before frames are accepted, and ending it closes the
 * encoder. One frame and one packet are reused throughout, so a result lasts only until the next
 * frame or close. Failures return false and leave their text in m_error.
 */
#include "CVideoCompressor.h"

#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "CompressorCatalog.h"
#include "base/Log.h"

namespace {

// A negative biHeight marks a top-down bitmap. It is refused because convert steps backwards from
// the last row and the buffer sizes are products of the height.
bool acceptsInput(const BITMAPINFOHEADER& input) {
    return input.biBitCount == 24 && input.biCompression == BI_RGB && input.biWidth > 0 &&
           input.biHeight > 0;
}

// Frees a decoder and what it decoded into.
struct DecoderParts {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Runs on each early return of decodes; the libav free functions accept members that are still
    // null.
    ~DecoderParts() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
};

} // namespace

// Replaces m_error and logs it, cut to 399 characters. The constant false lets callers return the
// call itself.
bool CVideoCompressor::failOpen(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_error = text;
    CStr line;
    line.format("Compressor: %s", text);
    WriteLog(line.c_str());
    return false;
}

// Sets m_error without logging. During open the text reaches the log inside failOpen's message;
// after a failed compressFrame it is only kept for lastError.
bool CVideoCompressor::failLibav(const char* what, int error) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, reason, sizeof reason);
    m_error.format("%s: %s", what, reason);
    return false;
}

CVideoCompressor::CVideoCompressor() = default;

int32_t CVideoCompressor::sizeBound(const BITMAPINFOHEADER& input) {
    // For 640 x 480 the stride is 1920, so 921600 raw bytes give 1152000. The product is 64-bit
    // because ten times the raw size can exceed 32 bits before the division.
    return static_cast<int32_t>(int64_t(BitmapStride(input.biWidth, 24)) * input.biHeight * 10 / 8);
}

CVideoCompressor::~CVideoCompressor() {
    close();
}

bool CVideoCompressor::listCompressors(std::vector<CCompressorInfo>& list) {
    // Entries the caller already had in the list do not count as found.
    const size_t before = list.size();
    for (const CompressorEntry& entry : AvailableCompressors())
        list.push_back(entry.info);
    return list.size() > before;
}

bool CVideoCompressor::open(FOURCC code, const BITMAPINFOHEADER& input, int quality, int bitRate) {
    close();
    m_error = "";
    // The first character sits in the lowest byte: 0x47504A4D reads "MJPG".
    const char codeText[5] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24), 0};
    const CompressorEntry* entry = FindCompressor(code);
    if (!entry)
        return failOpen("no compressor with the code \"%s\" is installed", codeText);
    if (!acceptsInput(input))
        return failOpen("%s takes no frames of %d x %d with %d bits per pixel",
                        entry->info.description, input.biWidth, input.biHeight, input.biBitCount);
    // Must be set before the chain below, whose steps take the frame size from m_input; close
    // leaves it alone, so it also survives reopen.
    m_input = input;
    if (!openEncoder(*entry, quality) || !makesDecodableFrames() || !reopen(*entry, quality)) {
        const CStr reason = m_error;
        close();
        return failOpen("%s can not record frames of %d x %d: %s", entry->info.description,
                        input.biWidth, input.biHeight, reason.c_str());
    }
    // Set only after reopen, whose close would zero it. buildOutputFormat needs both this code and
    // the final encoder's private data.
    m_fourcc = code;
    buildOutputFormat();
    m_keyFrameRate = m_ctx->gop_size;
    // Whole thousands only: 1500000 becomes 1500, and 999 becomes 0.
    m_dataRate = bitRate / 1000;
    return true;
}

// On failure the parts already allocated stay in the members; open releases them with close.
bool CVideoCompressor::openEncoder(const CompressorEntry& entry, int quality) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.info.driver);
    m_ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!m_ctx)
        return failLibav("the encoder is missing", AVERROR_ENCODER_NOT_FOUND);
    // Size, pixel format and quality have to be in the context before avcodec_open2 reads them.
    ConfigureEncoder(m_ctx, entry, m_input.biWidth, m_input.biHeight);
    ApplyQuality(m_ctx, entry.scale, quality);
    m_quality = quality < 1 ? 0 : quality;
    if (const int error = avcodec_open2(m_ctx, codec, nullptr))
        return failLibav("the encoder refuses the size", error);
    m_sws =
        sws_getContext(m_input.biWidth, m_input.biHeight, AV_PIX_FMT_BGR24, m_input.biWidth,
                       m_input.biHeight, entry.pixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_sws || !m_frame || !m_packet)
        return failLibav("no conversion", AVERROR(ENOMEM));
    // av_frame_get_buffer works out the plane sizes from these three fields, so they come first.
    m_frame->format = entry.pixelFormat;
    m_frame->width = m_input.biWidth;
    m_frame->height = m_input.biHeight;
    if (const int error = av_frame_get_buffer(m_frame, 0))
        return failLibav("no frame memory", error);
    return true;
}

// The trial frame used up the encoder's sequence.
bool CVideoCompressor::reopen(const CompressorEntry& entry, int quality) {
    close();
    return openEncoder(entry, quality);
}

// Some encoders open for sizes they cannot really make (frames larger than
// the recording takes, or ones no decoder reads): one grey frame is
// compressed and decoded before a recording relies on them.
bool CVideoCompressor::makesDecodableFrames() {
    const std::vector<uint8_t> grey(
        static_cast<size_t>(BitmapStride(m_input.biWidth, 24)) * m_input.biHeight, 128);
    bool key = true;
    // Goes in as the limit and comes back as the packet's real size, which decodes then uses.
    int32_t size = sizeBound(m_input);
    const uint8_t* data = nullptr;
    if (!beginSequence() || !compressFrame(grey.data(), key, size, data))
        return false;
    // data points into m_packet, so it is decoded before anything else is compressed.
    if (!decodes(data, size))
        return false;
    m_inSequence = false;
    return true;
}

bool CVideoCompressor::decodes(const uint8_t* data, int32_t size) {
    DecoderParts decoder;
    const AVCodec* codec = avcodec_find_decoder(m_ctx->codec_id);
    decoder.ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoder.packet = av_packet_alloc();
    decoder.frame = av_frame_alloc();
    if (!decoder.ctx || !decoder.packet || !decoder.frame)
        return failLibav("no decoder to check the frames", AVERROR_DECODER_NOT_FOUND);
    decoder.ctx->width = m_input.biWidth;
    decoder.ctx->height = m_input.biHeight;
    decoder.ctx->thread_count = 1;
    if (m_ctx->extradata && m_ctx->extradata_size > 0) {
        const size_t extra = static_cast<size_t>(m_ctx->extradata_size);
        // avcodec_free_context releases this buffer, so it must come from libav's allocator. The
        // zeroed padding is there because libavcodec's readers may run past the end of the data.
        decoder.ctx->extradata =
            static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!decoder.ctx->extradata)
            return failLibav("no decoder memory", AVERROR(ENOMEM));
        memcpy(decoder.ctx->extradata, m_ctx->extradata, extra);
        decoder.ctx->extradata_size = m_ctx->extradata_size;
    }
    int error = avcodec_open2(decoder.ctx, codec, nullptr);
    if (error == 0)
        error = av_new_packet(decoder.packet, size);
    if (error != 0)
        return failLibav("the decoder does not open", error);
    memcpy(decoder.packet->data, data, static_cast<size_t>(size));
    decoder.packet->flags |= AV_PKT_FLAG_KEY;
    error = avcodec_send_packet(decoder.ctx, decoder.packet);
    // A null packet starts draining, so a decoder that holds frames back still hands over its only
    // one.
    if (error == 0)
        error = avcodec_send_packet(decoder.ctx, nullptr);
    if (error == 0)
        error = avcodec_receive_frame(decoder.ctx, decoder.frame);
    if (error != 0)
        return failLibav("its frames can not be decoded", error);
    if (decoder.frame->width != m_input.biWidth || decoder.frame->height != m_input.biHeight)
        return failLibav("its frames decode to another size", AVERROR_INVALIDDATA);
    return true;
}

// A bitmap header naming the code, followed by the encoder's private data
// when it has any (decoders of lossless formats need it).
void CVideoCompressor::buildOutputFormat() {
    // Private data of 16 bytes makes the format 40 + 16 = 56 bytes long; without any it is the
    // header alone.
    const int extra = m_ctx->extradata ? m_ctx->extradata_size : 0;
    const BITMAPINFOHEADER format = CompressedFormat(
        m_fourcc, m_input.biWidth, m_input.biHeight,
        static_cast<uint16_t>(m_ctx->bits_per_coded_sample > 0 ? m_ctx->bits_per_coded_sample : 24),
        extra);
    m_output.resize(sizeof format + extra);
    memcpy(m_output.data(), &format, sizeof format);
    if (extra > 0)
        memcpy(m_output.data() + sizeof format, m_ctx->extradata, static_cast<size_t>(extra));
}

bool CVideoCompressor::openByName(const BITMAPINFOHEADER& input, int quality, int bitRate,
                                  const char* name) {
    const CompressorEntry* entry = FindCompressorByName(name);
    if (!entry)
        return failOpen("no installed compressor is described as \"%s\"", name ? name : "");
    if (!open(entry->info.handler, input, quality, bitRate))
        return false;
    // Set after open, which clears it through close. Opening by code alone leaves the description
    // empty.
    m_description = entry->info.description;
    return true;
}

// Timestamps restart at 0, which suits the encoder open leaves behind, as it has not taken a frame
// yet.
bool CVideoCompressor::beginSequence() {
    if (!m_ctx)
        return false;
    m_inSequence = true;
    m_forceKeyFrame = false;
    m_nextPts = 0;
    return true;
}

bool CVideoCompressor::convert(const uint8_t* pixels) {
    // The encoder may still hold a reference to the previous picture; a shared buffer is replaced
    // here rather than overwritten.
    if (av_frame_make_writable(m_frame) != 0)
        return false;
    // Rows lie bottom-up: start at the last one and step backwards.
    const int stride = BitmapStride(m_input.biWidth, 24);
    // At 640 x 480 the picture's top row starts at byte 1920 * 479 = 919680, and a stride of -1920
    // leads down to the bottom row at byte 0.
    const uint8_t* source[1] = {pixels + static_cast<ptrdiff_t>(stride) * (m_input.biHeight - 1)};
    const int sourceStride[1] = {-stride};
    return sws_scale(m_sws, source, sourceStride, 0, m_input.biHeight, m_frame->data,
                     m_frame->linesize) == m_input.biHeight;
}

// keyFrame, size and data are changed only on success, so after a failure the caller's values
// still stand.
bool CVideoCompressor::compressFrame(const uint8_t* pixels, bool& keyFrame, int32_t& size,
                                     const uint8_t*& data) {
    if (!m_inSequence)
        return false;
    av_packet_unref(m_packet);
    if (!pixels || !convert(pixels))
        return failLibav("converting the frame", AVERROR(EINVAL));
    m_frame->pts = m_nextPts++;
    // Fixed-quantiser encoders read the quality from each frame.
    m_frame->quality = m_ctx->global_quality;
    // Without a request the encoder chooses the picture type itself.
    m_frame->pict_type = keyFrame || m_forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // One packet is expected for each frame. An encoder that wants more input first returns an
    // error here, so the trial frame makes open refuse it.
    int error = avcodec_send_frame(m_ctx, m_frame);
    if (error == 0)
        error = avcodec_receive_packet(m_ctx, m_packet);
    if (error != 0)
        return failLibav("compressing", error);
    if (m_packet->size > size) {
        // The frame is lost; the next one must not refer to it.
        m_forceKeyFrame = true;
        m_error.format("a compressed frame of %d bytes exceeds the %d bytes allowed",
                       m_packet->size, size);
        return false;
    }
    // Cleared only once a packet is accepted, so a forced key frame stays pending through failed
    // attempts.
    m_forceKeyFrame = false;
    data = m_packet->data;
    size = m_packet->size;
    // Taken from the packet, since the encoder may make a key frame unasked.
    keyFrame = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    return true;
}

// Releases the encoder as well, so another sequence needs a new open.
bool CVideoCompressor::endSequence() {
    if (!m_ctx)
        return false;
    close();
    return true;
}

// May be called repeatedly or on a half-opened encoder. m_error is kept so the reason for a failed
// open can still be read.
void CVideoCompressor::close() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    sws_freeContext(m_sws);
    // sws_freeContext gets the pointer by value and cannot clear it, unlike the other free calls
    // here.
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
