#include "CMp4Remuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "base/Log.h"

// Each video packet's presentation time in decoding order, and how much
// earlier than its AVI time each is decoded.
struct PacketTimes {
    std::vector<int64_t> pts;
    int64_t delay = 0;
};

namespace {

constexpr int kIoBuffer_bytes = 64 * 1024;

// The clip file, read through the descriptor the caller checked and opened:
// the video library never opens a path of its own.
struct FdSource {
    int fd = -1;
    int64_t pos = 0;
    int64_t size = 0;
};

int readFd(void* opaque, uint8_t* buf, int size) {
    auto* src = static_cast<FdSource*>(opaque);
    ssize_t got;
    do {
        got = pread(src->fd, buf, static_cast<size_t>(size), src->pos);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return AVERROR(errno);
    if (got == 0)
        return AVERROR_EOF;
    src->pos += got;
    return static_cast<int>(got);
}

// A position for SEEK_SET/CUR/END from a context's own position and size;
// -1 for a place before the start.
int64_t seekTarget(int64_t pos, int64_t size, int64_t offset, int whence) {
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += pos;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return -1;
    }
    return offset < 0 ? -1 : offset;
}

int64_t seekFd(void* opaque, int64_t offset, int whence) {
    auto* src = static_cast<FdSource*>(opaque);
    if (whence == AVSEEK_SIZE)
        return src->size;
    const int64_t to = seekTarget(src->pos, src->size, offset, whence);
    if (to < 0)
        return AVERROR(EINVAL);
    src->pos = to;
    return to;
}

// The MP4 being made, and a position in it: one for the muxer's writing,
// another for its second pass, which reads the data back to move the index
// in front of it.
struct MemoryCursor {
    std::string* data = nullptr;
    int64_t pos = 0;
};

int writeMemory(void* opaque, uint8_t* buf, int size) {
    auto* cur = static_cast<MemoryCursor*>(opaque);
    std::string& data = *cur->data;
    const size_t end = static_cast<size_t>(cur->pos) + static_cast<size_t>(size);
    if (end > data.size())
        data.resize(end);
    memcpy(&data[static_cast<size_t>(cur->pos)], buf, static_cast<size_t>(size));
    cur->pos = static_cast<int64_t>(end);
    return size;
}

int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* cur = static_cast<MemoryCursor*>(opaque);
    const int64_t left = static_cast<int64_t>(cur->data->size()) - cur->pos;
    if (left <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    memcpy(buf, cur->data->data() + cur->pos, static_cast<size_t>(n));
    cur->pos += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* cur = static_cast<MemoryCursor*>(opaque);
    const auto size = static_cast<int64_t>(cur->data->size());
    if (whence == AVSEEK_SIZE)
        return size;
    const int64_t to = seekTarget(cur->pos, size, offset, whence);
    if (to < 0)
        return AVERROR(EINVAL);
    cur->pos = to;
    return to;
}

// A custom I/O context with its buffer, freed together; its opaque belongs
// to whoever made it.
struct IoFree {
    void operator()(AVIOContext* io) const {
        if (!io)
            return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoFree>;

IoPtr makeIo(void* opaque, bool write, int (*read)(void*, uint8_t*, int),
             int (*writeFn)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer_bytes));
    if (!buffer)
        return nullptr;
    AVIOContext* io =
        avio_alloc_context(buffer, kIoBuffer_bytes, write ? 1 : 0, opaque, read, writeFn, seek);
    if (!io)
        av_free(buffer);
    return IoPtr(io);
}

// The muxer's second pass opens "the same output" for reading: a cursor of
// its own over the MP4 in memory, whatever name it asks for.
int openForSecondPass(AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                      AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto* cursor = new MemoryCursor{static_cast<MemoryCursor*>(s->opaque)->data, 0};
    IoPtr io = makeIo(cursor, false, readMemory, nullptr, seekMemory);
    if (!io) {
        delete cursor;
        return AVERROR(ENOMEM);
    }
    *pb = io.release();
    return 0;
}

int closeSecondPass(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<MemoryCursor*>(pb->opaque);
    IoFree()(pb);
    return 0;
}

struct InputFree {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct OutputFree {
    void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ParserFree {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct CodecFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};

// The clip opened as an AVI only: no other demuxer gets to guess at it.
// Members go in reverse: the demuxer before the I/O it reads through.
struct ClipInput {
    FdSource source;
    IoPtr io;
    std::unique_ptr<AVFormatContext, InputFree> ctx;
    int video = -1;
};

int findVideo(AVFormatContext* in) {
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return static_cast<int>(i);
    }
    return -1;
}

int openClip(int fd, int64_t size, ClipInput& clip) {
    clip.source = FdSource{fd, 0, size};
    clip.io = makeIo(&clip.source, false, readFd, nullptr, seekFd);
    AVFormatContext* ctx = clip.io ? avformat_alloc_context() : nullptr;
    if (!ctx)
        return AVERROR(ENOMEM);
    ctx->pb = clip.io.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int error = avformat_open_input(&ctx, nullptr, av_find_input_format("avi"), nullptr);
    if (error < 0)
        return error; // avformat_open_input frees ctx on failure
    clip.ctx.reset(ctx);
    clip.video = findVideo(ctx);
    return 0;
}

// A video packet that goes into the MP4: an AVI's empty chunks stand for
// dropped frames and hold no picture.
bool isVideoPacket(const AVPacket* packet, int video) {
    return packet->stream_index == video && packet->size > 0;
}

// One picture in decoding order: where it is decoded, its order count (the
// place it is shown at, counted again from each key frame).
struct PictureOrder {
    int64_t dts;
    int poc;
    bool key;
};

int readPictureOrder(ClipInput& clip, std::vector<PictureOrder>& pictures) {
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(AV_CODEC_ID_H264));
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(nullptr));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!parser || !codec || !packet)
        return AVERROR(ENOMEM);
    int error = avcodec_parameters_to_context(codec.get(), clip.ctx->streams[clip.video]->codecpar);
    if (error < 0)
        return error;
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    while ((error = av_read_frame(clip.ctx.get(), packet.get())) >= 0) {
        if (isVideoPacket(packet.get(), clip.video)) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser.get(), codec.get(), &out, &outSize, packet->data, packet->size,
                             packet->pts, packet->dts, packet->pos);
            pictures.push_back({packet->dts, parser->output_picture_number,
                                (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(packet.get());
    }
    return error == AVERROR_EOF ? 0 : error;
}

// An AVI keeps no presentation times: a picture is shown at the decoding
// time of the picture whose place it takes in the order counts between two
// key frames. The first is shown at the start; decoding begins as much
// earlier as the reordering needs (delay), so that no picture is shown
// before it is decoded.
PacketTimes presentationTimes(const std::vector<PictureOrder>& pictures) {
    PacketTimes times;
    std::vector<int64_t>& pts = times.pts;
    pts.resize(pictures.size());
    size_t begin = 0;
    while (begin < pictures.size()) {
        size_t end = begin + 1;
        while (end < pictures.size() && !pictures[end].key)
            ++end;
        std::vector<size_t> shown(end - begin);
        for (size_t i = 0; i < shown.size(); ++i)
            shown[i] = begin + i;
        std::stable_sort(shown.begin(), shown.end(),
                         [&](size_t a, size_t b) { return pictures[a].poc < pictures[b].poc; });
        for (size_t rank = 0; rank < shown.size(); ++rank)
            pts[shown[rank]] = pictures[begin + rank].dts;
        begin = end;
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        times.delay = std::max(times.delay, pictures[i].dts - pts[i]);
    return times;
}

int addVideoStream(AVFormatContext* out, const AVStream* from) {
    AVStream* to = avformat_new_stream(out, nullptr);
    if (!to)
        return AVERROR(ENOMEM);
    const int error = avcodec_parameters_copy(to->codecpar, from->codecpar);
    if (error < 0)
        return error;
    to->codecpar->codec_tag = 0; // the MP4 muxer's own tag, not the AVI's
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    return 0;
}

int copyPackets(ClipInput& clip, AVFormatContext* out, const PacketTimes& times) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    const AVRational from = clip.ctx->streams[clip.video]->time_base;
    const AVRational to = out->streams[0]->time_base;
    size_t n = 0;
    int error;
    while ((error = av_read_frame(clip.ctx.get(), packet.get())) >= 0) {
        if (isVideoPacket(packet.get(), clip.video)) {
            packet->pts = n < times.pts.size() ? times.pts[n] : packet->dts;
            packet->dts -= times.delay;
            ++n;
            packet->stream_index = 0;
            packet->pos = -1;
            av_packet_rescale_ts(packet.get(), from, to);
            error = av_interleaved_write_frame(out, packet.get());
            if (error < 0)
                return error;
        }
        av_packet_unref(packet.get());
    }
    return error == AVERROR_EOF ? 0 : error;
}

} // namespace

CMp4Remuxer::Result CMp4Remuxer::fail(const char* name, const char* what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, text, sizeof text);
    m_reason.format("%s: %s", what, text);
    CStr line;
    line.format("Clip %s cannot be made into an MP4: %s", name, m_reason.c_str());
    WriteLog(line.c_str());
    m_mp4.clear();
    return Result::Failed;
}

CMp4Remuxer::Result CMp4Remuxer::remux(int fd, const char* name) {
    m_mp4.clear();
    m_reason = "";
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return fail(name, "the clip cannot be read", AVERROR(errno));
    if (st.st_size > kMaxClip_bytes) {
        m_reason = "the clip is too large to be played here";
        return Result::NotPlayable;
    }
    PacketTimes times;
    {
        ClipInput clip;
        int error = openClip(fd, st.st_size, clip);
        if (error < 0)
            return fail(name, "the clip is no readable AVI file", error);
        if (clip.video < 0 ||
            clip.ctx->streams[clip.video]->codecpar->codec_id != AV_CODEC_ID_H264) {
            m_reason = "only clips of H.264 play in the browser";
            return Result::NotPlayable;
        }
        std::vector<PictureOrder> pictures;
        if ((error = readPictureOrder(clip, pictures)) < 0)
            return fail(name, "the clip cannot be read", error);
        times = presentationTimes(pictures);
    }
    return write(fd, st.st_size, times, name);
}

CMp4Remuxer::Result CMp4Remuxer::write(int fd, int64_t size, const PacketTimes& times,
                                       const char* name) {
    ClipInput clip;
    int error = openClip(fd, size, clip);
    if (error < 0 || clip.video < 0)
        return fail(name, "the clip is no readable AVI file",
                    error < 0 ? error : AVERROR_INVALIDDATA);
    MemoryCursor cursor{&m_mp4, 0};
    IoPtr outIo = makeIo(&cursor, true, nullptr, writeMemory, seekMemory);
    AVFormatContext* outCtx = nullptr;
    error =
        outIo ? avformat_alloc_output_context2(&outCtx, nullptr, "mp4", nullptr) : AVERROR(ENOMEM);
    std::unique_ptr<AVFormatContext, OutputFree> out(outCtx);
    if (error < 0)
        return fail(name, "no MP4 writer", error);
    out->pb = outIo.get();
    out->opaque = &cursor;
    out->io_open = openForSecondPass;
    out->io_close2 = closeSecondPass;
    if ((error = addVideoStream(out.get(), clip.ctx->streams[clip.video])) < 0)
        return fail(name, "the video stream cannot be copied", error);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    error = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (error < 0)
        return fail(name, "the MP4 header cannot be written", error);
    if ((error = copyPackets(clip, out.get(), times)) < 0)
        return fail(name, "the clip's packets cannot be copied", error);
    if ((error = av_write_trailer(out.get())) < 0)
        return fail(name, "the MP4 index cannot be written", error);
    avio_flush(outIo.get());
    return Result::Made;
}
