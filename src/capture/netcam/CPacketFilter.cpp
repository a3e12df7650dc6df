#include "CPacketFilter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

CStr libraryText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Length-prefixed H.264 (MP4, Matroska) keeps its SPS/PPS in an avcC
// record, which starts with version 1; a stream with Annex B setup data
// (RTSP's SDP) only needs it repeated.
const char* chainFor(const AVCodecParameters& parameters) {
    const bool setup = parameters.extradata && parameters.extradata_size > 0;
    switch (parameters.codec_id) {
    case AV_CODEC_ID_H264:
        if (setup && parameters.extradata[0] == 1)
            return "h264_mp4toannexb";
        return setup ? "dump_extra" : "";
    case AV_CODEC_ID_MPEG4:
        return setup ? "dump_extra" : "";
    default:
        return "";
    }
}

} // namespace

CPacketFilter::CPacketFilter() : m_out(av_packet_alloc()) {}

CPacketFilter::~CPacketFilter() {
    close();
    av_packet_free(&m_out);
}

bool CPacketFilter::open(const AVStream& stream, CStr& reason) {
    close();
    const char* chain = chainFor(*stream.codecpar);
    if (!*chain)
        return true;
    const AVBitStreamFilter* kind = av_bsf_get_by_name(chain);
    if (!kind) {
        reason.format("the packet filter %s is missing from the video library", chain);
        return false;
    }
    int rc = m_out ? av_bsf_alloc(kind, &m_filter) : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = avcodec_parameters_copy(m_filter->par_in, stream.codecpar);
    if (rc >= 0) {
        m_filter->time_base_in = stream.time_base;
        rc = av_bsf_init(m_filter);
    }
    if (rc >= 0) {
        m_chain = chain;
        return true;
    }
    reason.format("the packet filter %s can not start: %s", chain, libraryText(rc).c_str());
    close();
    return false;
}

void CPacketFilter::close() {
    av_bsf_free(&m_filter);
    if (m_out)
        av_packet_unref(m_out);
    m_chain = "";
}

// The filter gets a new reference to the packet's data, not a copy; the
// packet itself stays whole for the decoder.
const AVPacket* CPacketFilter::filter(const AVPacket& in, CStr& reason) {
    if (!m_filter)
        return &in;
    av_packet_unref(m_out);
    int rc = av_packet_ref(m_out, &in);
    if (rc >= 0)
        rc = av_bsf_send_packet(m_filter, m_out); // takes the reference, m_out is left blank
    if (rc >= 0)
        rc = av_bsf_receive_packet(m_filter, m_out);
    if (rc >= 0)
        return m_out;
    av_packet_unref(m_out);
    av_bsf_flush(m_filter); // the next packet starts afresh
    reason = libraryText(rc);
    return nullptr;
}
