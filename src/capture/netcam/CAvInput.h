#pragma once

#include <atomic>
#include <cstdint>

#include "CPacketFilter.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// One connection to a camera's address through libavformat, with the
// decoder of its video stream. Every blocking call is limited by an
// interrupt: a stop request, or a time without data.
class CAvInput {
  public:
    enum class Read { Packet, End, Failed };

    // The largest picture taken, in either direction: a larger stream is
    // refused when it opens, and the decoder refuses a larger picture later
    // on, before it takes memory for it.
    static constexpr int32_t kMostPictureSide = 8192;

    CAvInput();
    ~CAvInput();
    CAvInput(const CAvInput&) = delete;
    CAvInput& operator=(const CAvInput&) = delete;

    // Connects within timeout_ms, finds the video stream and opens its
    // decoder; false with the reason (refused, not found, unauthorized, no
    // video stream, too large, time-out, or the library's text). stop, when set,
    // breaks off at once.
    bool open(const char* url, int timeout_ms, const std::atomic<bool>* stop, CStr& reason);
    void close();
    bool isOpen() const { return m_format != nullptr; }

    // The next packet of the video stream, waiting at most timeout_ms for
    // data; Failed gives the reason.
    Read readPacket(int timeout_ms, CStr& reason);
    const AVPacket& packet() const { return *m_packet; }
    // The packet in hand starts a picture that decodes on its own.
    bool packetIsKey() const;
    // The packet in hand as the camera's own stream, in the form that plays
    // from its key frames, with the picture size the decoder found in it
    // (so after decodePacket); valid until the next read. Empty (size 0)
    // when it holds no picture. False with the reason when it can not be
    // put in that form.
    bool encodedPacket(EncodedPacket& out, CStr& reason);

    // Gives the packet in hand to the decoder; small: to the half-size
    // decoder when the stream has one. False, with the library's reason when
    // asked, for a packet whose picture is refused (damaged, or larger than
    // the limit): that picture is skipped, the stream goes on.
    bool decodePacket(bool small = false, CStr* reason = nullptr);
    // Streams of pictures each decoded on its own (JPEG) whose decoder can
    // make them at half size for less have a second decoder for that, until
    // it refuses a picture.
    bool decodesSmall() const { return m_smallDecoder != nullptr; }
    // The decoders forget what they hold: the next packet they get must be a
    // key frame.
    void flushDecoder();
    // After the last packet of a file: the decoder gives out what it holds.
    void drainDecoder();
    // The next decoded picture; false when the decoder needs more data.
    bool receiveFrame();
    const AVFrame& frame() const { return *m_frame; }
    int32_t frameWidth() const;
    int32_t frameHeight() const;
    // The decoded picture was made at half size.
    bool frameIsSmall() const { return m_active == m_smallDecoder && m_smallDecoder; }
    // The decoded picture is one of a width x height stream, at the size it
    // was decoded at.
    bool frameIsOf(int32_t width, int32_t height) const;
    // Presentation time of the decoded picture in microseconds; -1 unknown.
    int64_t frameTime_us() const;
    // The same of the packet in hand.
    int64_t packetTime_us() const;

    // Streams that carry no times (multipart JPEG) tell no rate of their
    // own; it is measured from the arrival of up to that many pictures.
    void measureRateIfUntold(int packets, int timeout_ms);

    // A file starts over from its beginning; false with the reason.
    bool rewind(CStr& reason);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // The stream's frame interval; 0 when it tells none.
    int64_t interval_100ns() const { return m_interval_100ns; }
    // The AVI code of the compressed stream; 0 for codecs kept only decoded.
    FOURCC streamCode() const { return m_code; }
    // A local file (looped at its own rate) rather than a live stream.
    bool isFile() const { return m_isFile; }

  private:
    static int interruptEntry(void* self);
    bool interrupted();
    void armDeadline(int timeout_ms);
    bool connect(const char* url, CStr& reason);
    bool openDecoder(CStr& reason);
    AVCodecContext* newDecoder(const AVCodec* codec, int lowres, int& error);
    int decodeWhole();
    void readStreamFormat();
    // The size of the pictures the decoder last saw; the stream's before any.
    void pictureSize(int32_t& width, int32_t& height) const;
    // The reason for a library error, time-out and stop included.
    CStr reasonOf(int error) const;
    int64_t streamTime_us(int64_t pts) const;
    static CStr libraryText(int error);

    // All members belong to the thread that calls open and read.
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVCodecContext* m_smallDecoder = nullptr; // null for streams without one
    AVCodecContext* m_active = nullptr;       // the decoder given the last packet
    AVPacket* m_packet;
    CPacketFilter m_recordForm; // one per connection
    AVFrame* m_frame;
    int m_streamIndex = -1;
    const std::atomic<bool>* m_stop = nullptr;
    int64_t m_deadline_ms = 0;
    bool m_timedOut = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_interval_100ns = 0;
    FOURCC m_code = 0;
    bool m_isFile = false;
};
