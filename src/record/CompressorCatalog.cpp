/*
 * Offers the video compressors that this machine's libavcodec can really open, and turns the
 * choice of one into encoder settings. A fixed candidate table is probed on first use, each
 * encoder being looked up by name and opened once on trial, and the survivors form a list that
 * every lookup here shares. The "Driver:" functions add a camera-stream entry behind that list, so
 * its index is the number of installed compressors. For an encoder, ConfigureEncoder and then
 * ApplyQuality fill the context before it is opened.
 */
#include "CompressorCatalog.h"

#include <string>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// The encoder field is libavcodec's own name for the lookup; code, name and description are what
// the rest of the program sees.
struct Candidate {
    FOURCC code;
    const char* encoder;
    const char* name;
    const char* description;
    AVPixelFormat pixelFormat;
    QualityScale scale;
};

// The order of the "Driver:" list. MPEG-4 Part 2 comes first: it is the
// default choice and the one motion clips find by "divx".
const Candidate kCandidates[] = {
    {MakeFourCC('D', 'I', 'V', 'X'), "mpeg4", "MPEG-4", "MPEG-4 Part 2 video (DivX compatible)",
     AV_PIX_FMT_YUV420P, QualityScale::Qscale},
    {MakeFourCC('X', 'V', 'I', 'D'), "libxvid", "Xvid", "Xvid MPEG-4 Part 2 video",
     AV_PIX_FMT_YUV420P, QualityScale::Qscale},
    {MakeFourCC('H', '2', '6', '4'), "libx264", "H.264", "H.264 / AVC video (x264)",
     AV_PIX_FMT_YUV420P, QualityScale::Crf},
    {MakeFourCC('M', 'J', 'P', 'G'), "mjpeg", "MJPEG", "Motion JPEG", AV_PIX_FMT_YUVJ420P,
     QualityScale::Qscale},
    {MakeFourCC('F', 'F', 'V', '1'), "ffv1", "FFV1", "FFV1 lossless video", AV_PIX_FMT_BGR0,
     QualityScale::Lossless},
    {MakeFourCC('H', 'F', 'Y', 'U'), "huffyuv", "HuffYUV", "HuffYUV lossless video",
     AV_PIX_FMT_RGB24, QualityScale::Lossless},
};

// snprintf cuts a text that is too long for its fixed field and still ends it with a zero.
CompressorEntry makeEntry(const Candidate& candidate, const AVCodec* codec) {
    CompressorEntry entry{};
    entry.info.type = MakeFourCC('v', 'i', 'd', 'c');
    entry.info.handler = candidate.code;
    entry.info.version = avcodec_version();
    snprintf(entry.info.name, sizeof entry.info.name, "%s", candidate.name);
    snprintf(entry.info.description, sizeof entry.info.description, "%s", candidate.description);
    snprintf(entry.info.driver, sizeof entry.info.driver, "%s", codec->name);
    entry.pixelFormat = candidate.pixelFormat;
    entry.scale = candidate.scale;
    return entry;
}

// An encoder that libavcodec knows may still refuse to open, so finding it is not enough. The
// trial uses the shared settings, so what passes here has opened with the same pixel format and
// options.
bool opensForCompression(const CompressorEntry& entry, const AVCodec* codec) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    // A small picture keeps the trial cheap; both sides are even, which suits 4:2:0 chroma at half
    // size.
    ConfigureEncoder(ctx, entry, 64, 48);
    const bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    avcodec_free_context(&ctx);
    return ok;
}

std::vector<CompressorEntry> probeCompressors() {
    // Encoders chatter on stderr at every open; only errors matter here.
    av_log_set_level(AV_LOG_ERROR);
    std::vector<CompressorEntry> list;
    for (const Candidate& candidate : kCandidates) {
        const AVCodec* codec = avcodec_find_encoder_by_name(candidate.encoder);
        if (!codec)
            continue;
        const CompressorEntry entry = makeEntry(candidate, codec);
        if (opensForCompression(entry, codec))
            list.push_back(entry);
    }
    return list;
}

} // namespace

const std::vector<CompressorEntry>& AvailableCompressors() {
    // Initialised by the first caller, with others waiting, and never changed afterwards, so
    // pointers to its entries stay valid while the program runs.
    static const std::vector<CompressorEntry> list = probeCompressors();
    return list;
}

const CompressorEntry* FindCompressor(FOURCC code) {
    for (const CompressorEntry& entry : AvailableCompressors())
        if (entry.info.handler == code)
            return &entry;
    return nullptr;
}

const CompressorEntry* FindCompressorByName(const char* name) {
    if (!name)
        return nullptr;
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto lower = [](const char* text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    // "divx" finds "mpeg-4 part 2 video (divx compatible)". An empty name is contained in every
    // description and gives the first entry.
    const std::string wanted = lower(name);
    for (const CompressorEntry& entry : AvailableCompressors())
        if (lower(entry.info.description).find(wanted) != std::string::npos)
            return &entry;
    return nullptr;
}

const CCompressorInfo& CameraStreamInfo() {
    static const CCompressorInfo info = [] {
        CCompressorInfo made;
        made.type = MakeFourCC('v', 'i', 'd', 'c');
        made.handler = kCameraStreamCode;
        snprintf(made.name, sizeof made.name, "%s", "Camera stream");
        snprintf(made.description, sizeof made.description, "%s", kCameraStreamDescription);
        return made;
    }();
    return info;
}

FOURCC ListedCompressorCode(int index) {
    const std::vector<CompressorEntry>& installed = AvailableCompressors();
    const int count = static_cast<int>(installed.size());
    // With four compressors installed, 0 to 3 give their codes, 4 the camera stream, and 5 or -1
    // give 0. With none installed even index 0 gives 0.
    if (index >= 0 && index < count)
        return installed[index].info.handler;
    return index == count && count > 0 ? kCameraStreamCode : 0;
}

std::vector<CStr> ListedCompressorDescriptions() {
    std::vector<CStr> descriptions;
    for (const CompressorEntry& entry : AvailableCompressors())
        descriptions.push_back(entry.info.description);
    // The same condition as in ListedCompressorCode, so that positions in both lists agree.
    if (!descriptions.empty())
        descriptions.push_back(kCameraStreamDescription);
    return descriptions;
}

BITMAPINFOHEADER CompressedFormat(FOURCC code, int32_t width, int32_t height, uint16_t bitCount,
                                  int32_t extraBytes) {
    BITMAPINFOHEADER format{};
    // The size covers the codec data that follows the header: 40 bytes plus 38 extra give 78. A
    // negative count adds nothing.
    format.biSize = static_cast<uint32_t>(sizeof format + (extraBytes > 0 ? extraBytes : 0));
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = bitCount;
    format.biCompression = code;
    // Computed for raw 24-bit rows whatever bitCount is, since compressed frames vary in size.
    format.biSizeImage = static_cast<uint32_t>(BitmapStride(width, 24) * height);
    return format;
}

void ConfigureEncoder(AVCodecContext* ctx, const CompressorEntry& entry, int width, int height) {
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = entry.pixelFormat;
    // The compressor is not told the camera's rate; the AVI headers carry it.
    ctx->time_base = AVRational{1, 25};
    // Several frame threads would hold frames back, and B-frames would need later frames first;
    // either breaks one frame in, one frame out.
    ctx->thread_count = 1;
    ctx->max_b_frames = 0;
    // These are private options of x264, the one candidate with this scale; zerolatency also drops
    // its lookahead delay.
    if (entry.scale == QualityScale::Crf) {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    }
}

void ApplyQuality(AVCodecContext* ctx, QualityScale scale, int quality) {
    if (quality < 1)
        return;
    if (quality > 10000)
        quality = 10000;
    if (scale == QualityScale::Qscale) {
        // Adding 5000 rounds to the nearest step: quality 1 gives 31, 5000 gives 31 - 15 = 16, and
        // 10000 gives 31 - 30 = 1.
        const int qscale = 31 - (quality * 30 + 5000) / 10000;
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // libavcodec expects the quantiser in lambda units, and reads it as fixed only with the
        // flag above.
        ctx->global_quality = FF_QP2LAMBDA * qscale;
    } else if (scale == QualityScale::Crf) {
        // Quality 5000 gives 25.5 and 10000 gives 0. Lossless matches neither branch and leaves
        // the context alone.
        av_opt_set_double(ctx->priv_data, "crf", 51.0 - quality * 51.0 / 10000.0, 0);
    }
}
