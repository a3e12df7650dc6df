#include "CAvInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <strings.h>

#include "H264Units.h"
#include "VideoLibraryLog.h"

namespace {

// Enough to find the size of a large JPEG picture and the rate of a stream,
// little enough that the first pictures are not old when they are shown.
constexpr int64_t kProbeSize_bytes = 2000000;
constexpr int64_t kAnalyzeDuration_us = 500000;
constexpr int kMostFps = 240;

int64_t steadyNow_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool hasScheme(const char* url, const char* scheme) {
    const size_t n = strlen(scheme);
    return strncasecmp(url, scheme, n) == 0 && strncmp(url + n, "://", 3) == 0;
}

bool isFileAddress(const char* url) {
    return !strstr(url, "://") || strncasecmp(url, "file:", 5) == 0;
}

FOURCC codeOf(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_H264:
        return MakeFourCC('H', '2', '6', '4');
    case AV_CODEC_ID_MPEG4:
        return MakeFourCC('X', 'V', 'I', 'D');
    case AV_CODEC_ID_MJPEG:
        return MakeFourCC('M', 'J', 'P', 'G');
    default:
        return 0;
    }
}

int64_t intervalOf(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0 || rate.num / rate.den > kMostFps || rate.num < rate.den)
        return 0;
    return int64_t(rate.den) * 10000000 / rate.num; // truncated like the whole rates' intervals
}

void startNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
        RouteVideoLibraryLog();
        avformat_network_init();
    });
}

} // namespace

CAvInput::CAvInput() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

CAvInput::~CAvInput() {
    close();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

int CAvInput::interruptEntry(void* self) {
    return static_cast<CAvInput*>(self)->interrupted() ? 1 : 0;
}

bool CAvInput::interrupted() {
    if (m_stop && m_stop->load())
        return true;
    if (steadyNow_ms() < m_deadline_ms)
        return false;
    m_timedOut = true;
    return true;
}

void CAvInput::armDeadline(int timeout_ms) {
    m_timedOut = false;
    m_deadline_ms = steadyNow_ms() + timeout_ms;
}

bool CAvInput::open(const char* url, int timeout_ms, const std::atomic<bool>* stop, CStr& reason) {
    close();
    if (!m_packet || !m_frame) {
        reason = "no memory";
        return false;
    }
    startNetwork();
    m_stop = stop;
    m_isFile = isFileAddress(url);
    armDeadline(timeout_ms);
    if (connect(url, reason) && openDecoder(reason) &&
        m_recordForm.open(*m_format->streams[m_streamIndex], reason))
        return true;
    close();
    return false;
}

bool CAvInput::connect(const char* url, CStr& reason) {
    m_format = avformat_alloc_context();
    if (!m_format) {
        reason = "no memory";
        return false;
    }
    m_format->interrupt_callback.callback = interruptEntry;
    m_format->interrupt_callback.opaque = this;
    m_format->probesize = kProbeSize_bytes;
    m_format->max_analyze_duration = kAnalyzeDuration_us;
    AVDictionary* options = nullptr;
    if (hasScheme(url, "rtsp"))
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
    if (hasScheme(url, "https"))
        av_dict_set(&options, "tls_verify", "1", 0); // a camera's certificate is checked
    int rc = avformat_open_input(&m_format, url, nullptr, &options); // frees m_format on failure
    av_dict_free(&options);
    if (rc >= 0)
        rc = avformat_find_stream_info(m_format, nullptr);
    if (rc == AVERROR(EIO) && hasScheme(url, "https")) {
        reason = "the secure connection failed (is the camera's certificate trusted?)";
        return false;
    }
    if (rc < 0) {
        reason = reasonOf(rc);
        return false;
    }
    m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_streamIndex < 0) {
        reason = "no video stream";
        return false;
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (static_cast<int>(i) != m_streamIndex)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    readStreamFormat();
    if (m_width <= 0 || m_height <= 0) {
        reason = "no video stream (the picture size is unknown)";
        return false;
    }
    if (m_width > kMostPictureSide || m_height > kMostPictureSide) {
        reason.format("the pictures (%d x %d) are larger than the %d x %d taken", m_width, m_height,
                      kMostPictureSide, kMostPictureSide);
        return false;
    }
    return true;
}

// The half-size decoder serves pictures only the window looks at; a stream
// whose decoder can not make one decodes every picture whole.
bool CAvInput::openDecoder(CStr& reason) {
    const AVCodecParameters* parameters = m_format->streams[m_streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        reason.format("no video stream (no decoder for %s)",
                      avcodec_get_name(parameters->codec_id));
        return false;
    }
    int error = 0;
    m_decoder = m_active = newDecoder(codec, 0, error);
    if (!m_decoder) {
        reason = reasonOf(error);
        return false;
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) && codec->max_lowres >= 1)
        m_smallDecoder = newDecoder(codec, 1, error);
    return true;
}

// One decoding thread: no frames are held back for other threads, and a
// camera's cost stays on one core. lowres: the picture's size halved that
// many times.
AVCodecContext* CAvInput::newDecoder(const AVCodec* codec, int lowres, int& error) {
    const AVCodecParameters* parameters = m_format->streams[m_streamIndex]->codecpar;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    error = AVERROR(ENOMEM);
    if (decoder && avcodec_parameters_to_context(decoder, parameters) >= 0) {
        decoder->thread_count = 1;
        decoder->lowres = lowres;
        decoder->max_pixels = int64_t(kMostPictureSide) * kMostPictureSide;
        error = avcodec_open2(decoder, codec, nullptr);
        if (error >= 0)
            return decoder;
    }
    avcodec_free_context(&decoder);
    return nullptr;
}

void CAvInput::readStreamFormat() {
    const AVStream* stream = m_format->streams[m_streamIndex];
    m_width = stream->codecpar->width;
    m_height = stream->codecpar->height;
    m_interval_100ns = intervalOf(stream->avg_frame_rate);
    if (m_interval_100ns == 0)
        m_interval_100ns = intervalOf(stream->r_frame_rate);
    m_code = codeOf(stream->codecpar->codec_id);
}

void CAvInput::close() {
    if (m_packet)
        av_packet_unref(m_packet);
    avcodec_free_context(&m_decoder);
    avcodec_free_context(&m_smallDecoder);
    m_active = nullptr;
    m_recordForm.close();
    if (m_format) {
        armDeadline(1000); // an RTSP goodbye may wait on the peer
        avformat_close_input(&m_format);
    }
    m_streamIndex = -1;
    m_width = m_height = 0;
    m_interval_100ns = 0;
    m_code = 0;
}

// The limit covers the whole wait for a video packet, so a stream whose
// other streams still flow but whose pictures stopped counts as lost.
CAvInput::Read CAvInput::readPacket(int timeout_ms, CStr& reason) {
    armDeadline(timeout_ms);
    for (;;) {
        av_packet_unref(m_packet);
        const int rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF)
            return Read::End;
        if (rc < 0) {
            // An HTTP stream whose connection ends reads as an input/output error.
            reason = rc == AVERROR_INVALIDDATA ? CStr("the stream's data is damaged")
                     : rc == AVERROR(EIO)      ? CStr("the connection broke off")
                                               : reasonOf(rc);
            return Read::Failed;
        }
        if (m_packet->stream_index == m_streamIndex)
            return Read::Packet;
    }
}

bool CAvInput::encodedPacket(EncodedPacket& out, CStr& reason) {
    const AVPacket* packet = m_recordForm.filter(*m_packet, reason);
    if (!packet)
        return false;
    const AVCodecParameters* parameters = m_format->streams[m_streamIndex]->codecpar;
    out = EncodedPacket();
    if (parameters->codec_id == AV_CODEC_ID_H264 && !H264HoldsPicture(packet->data, packet->size))
        return true;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    out.data = packet->data;
    out.size = packet->size;
    out.keyFrame = intraOnly || (packet->flags & AV_PKT_FLAG_KEY) != 0;
    out.code = m_code;
    pictureSize(out.width, out.height);
    return true;
}

// A camera may change its picture size within a connection (a new SPS, a
// JPEG of another size): the decoder knows it once it has the packet. A
// half-size decoder keeps the whole size as its coded size.
void CAvInput::pictureSize(int32_t& width, int32_t& height) const {
    const AVCodecContext* decoder = m_active ? m_active : m_decoder;
    const bool small = decoder && decoder == m_smallDecoder;
    width = !decoder ? 0 : small ? decoder->coded_width : decoder->width;
    height = !decoder ? 0 : small ? decoder->coded_height : decoder->height;
    if (width <= 0 || height <= 0) {
        width = m_width;
        height = m_height;
    }
}

bool CAvInput::decodePacket(bool small, CStr* reason) {
    m_active = small && m_smallDecoder ? m_smallDecoder : m_decoder;
    int rc = avcodec_send_packet(m_active, m_packet);
    if (rc < 0 && m_active == m_smallDecoder)
        rc = decodeWhole();
    if (rc >= 0 || rc == AVERROR(EAGAIN))
        return true;
    if (reason)
        *reason = libraryText(rc);
    return false;
}

bool CAvInput::packetIsKey() const {
    return (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
}

void CAvInput::flushDecoder() {
    if (m_decoder)
        avcodec_flush_buffers(m_decoder);
    if (m_smallDecoder)
        avcodec_flush_buffers(m_smallDecoder);
}

void CAvInput::drainDecoder() {
    avcodec_send_packet(m_active, nullptr);
}

bool CAvInput::receiveFrame() {
    const int rc = avcodec_receive_frame(m_active, m_frame);
    if (rc == 0)
        return true;
    if (m_active != m_smallDecoder || rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
        return false;
    decodeWhole();
    return avcodec_receive_frame(m_decoder, m_frame) == 0;
}

// A picture the half-size decoder refuses (lossless JPEG cannot be made
// smaller) is decoded whole, and so is the rest of the connection.
int CAvInput::decodeWhole() {
    avcodec_free_context(&m_smallDecoder);
    m_active = m_decoder;
    return avcodec_send_packet(m_decoder, m_packet);
}

bool CAvInput::frameIsOf(int32_t width, int32_t height) const {
    const int shift = frameIsSmall() ? m_smallDecoder->lowres : 0;
    return m_frame->width == AV_CEIL_RSHIFT(width, shift) &&
           m_frame->height == AV_CEIL_RSHIFT(height, shift);
}

int32_t CAvInput::frameWidth() const {
    return m_frame->width;
}

int32_t CAvInput::frameHeight() const {
    return m_frame->height;
}

int64_t CAvInput::frameTime_us() const {
    return streamTime_us(m_frame->best_effort_timestamp);
}

int64_t CAvInput::packetTime_us() const {
    return streamTime_us(m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts);
}

int64_t CAvInput::streamTime_us(int64_t pts) const {
    if (pts == AV_NOPTS_VALUE)
        return -1;
    return av_rescale_q(pts, m_format->streams[m_streamIndex]->time_base, AVRational{1, 1000000});
}

// The first pictures are left out: they may have waited in the buffer
// while the stream was probed. The rate comes from the mean gap between
// arrivals without the two longest and two shortest: a reader held up for a
// moment sees one long gap and then a burst, which would tilt a rate taken
// from the first and last arrival, while a sender whose gaps alternate
// needs the mean, not the middle one.
void CAvInput::measureRateIfUntold(int packets, int timeout_ms) {
    if (!m_format || m_isFile || !(m_format->iformat->flags & AVFMT_NOTIMESTAMPS))
        return;
    constexpr int kSkipped = 2;
    const int64_t end_ms = steadyNow_ms() + timeout_ms;
    std::vector<int64_t> gaps_us;
    int64_t last_us = -1;
    CStr reason;
    for (int i = 0; i < packets + kSkipped; ++i) {
        const int64_t left_ms = end_ms - steadyNow_ms();
        if (left_ms <= 0 || readPacket(static_cast<int>(left_ms), reason) != Read::Packet)
            break;
        if (i < kSkipped)
            continue;
        const int64_t now_us = av_gettime_relative();
        if (last_us >= 0)
            gaps_us.push_back(now_us - last_us);
        last_us = now_us;
    }
    constexpr size_t kTrimmed = 2;
    if (gaps_us.size() < 2 * kTrimmed + 3)
        return;
    std::sort(gaps_us.begin(), gaps_us.end());
    int64_t sum_us = 0;
    for (size_t i = kTrimmed; i < gaps_us.size() - kTrimmed; ++i)
        sum_us += gaps_us[i];
    const int64_t kept = static_cast<int64_t>(gaps_us.size() - 2 * kTrimmed);
    if (sum_us <= 0)
        return;
    const int64_t fps = (kept * 1000000LL + sum_us / 2) / sum_us;
    if (fps >= 1 && fps <= kMostFps)
        m_interval_100ns = 10000000 / fps;
}

bool CAvInput::rewind(CStr& reason) {
    const AVStream* stream = m_format->streams[m_streamIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    armDeadline(5000);
    const int rc = av_seek_frame(m_format, m_streamIndex, start, AVSEEK_FLAG_BACKWARD);
    flushDecoder();
    if (rc >= 0)
        return true;
    reason = reasonOf(rc);
    return false;
}

CStr CAvInput::reasonOf(int error) const {
    if (m_stop && m_stop->load())
        return "stopped";
    if (m_timedOut || error == AVERROR(ETIMEDOUT))
        return "time-out";
    switch (error) {
    case AVERROR(ECONNREFUSED):
        return "refused";
    case AVERROR(ENOENT):
    case AVERROR_HTTP_NOT_FOUND:
        return "not found";
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return "unauthorized";
    case AVERROR_INVALIDDATA:
        return "no video stream (the address gives no stream that can be read)";
    default:
        return libraryText(error);
    }
}

CStr CAvInput::libraryText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}
