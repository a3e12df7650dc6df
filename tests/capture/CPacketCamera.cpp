/*
 * Plays a camera for the tests: startStreaming starts one thread, which opens its compressors and
 * then makes a frame per turn, handing the sink the packet first and the raw sample after it. The
 * current code and size are atomics, so other threads can ask for them while the stream runs.
 * switchAt writes plain fields which that thread reads, so it has to be called before
 * startStreaming.
 */
#include "CPacketCamera.h"

#include <cstring>

#include "capture/CaptureTypes.h"

namespace {

class CFrameWriter : public ISampleWriter {
  public:
    explicit CFrameWriter(const std::vector<uint8_t>& frame) : m_frame(frame) {}
    int32_t writeSample(uint8_t* dest, int32_t capacity) override {
        const int32_t size = static_cast<int32_t>(m_frame.size());
        // A buffer that is too small gets nothing, not a part of the frame.
        if (size > capacity)
            return 0;
        memcpy(dest, m_frame.data(), m_frame.size());
        return size;
    }

  private:
    // Only a reference: the frame must outlive the writer, as it does within sendFrame.
    const std::vector<uint8_t>& m_frame;
};

} // namespace

CPacketCamera::CPacketCamera(const Stream& first, int fps) : m_first(first), m_fps(fps) {
    m_code.store(first.code);
    m_width.store(first.width);
    m_height.store(first.height);
}

void CPacketCamera::switchAt(int at, const Stream& next) {
    m_switchAt = at;
    m_next = next;
}

CPacketCamera::~CPacketCamera() {
    stopStreaming();
}

bool CPacketCamera::startStreaming(ISampleSink* sink) {
    if (m_thread.load() != 0 || !sink)
        return false;
    m_sink.store(sink);
    // Cleared before the thread starts; left over from an earlier stop, it would end the new loop
    // at once.
    m_stop.store(false);
    return StartThread(entry, this, m_thread, "packetcam-stream");
}

bool CPacketCamera::stopStreaming() {
    m_stop.store(true);
    WaitThreadEnd(m_thread, 5);
    return true;
}

bool CPacketCamera::getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
    header = MakeRgb24Header(m_width.load(), m_height.load());
    interval_100ns = FrameInterval100ns(m_fps);
    return true;
}

bool CPacketCamera::streamCode(FOURCC& code) {
    code = m_code.load();
    return code != 0;
}

void CPacketCamera::entry(void* camera) {
    static_cast<CPacketCamera*>(camera)->run();
}

void CPacketCamera::run() {
    CPacketStream first, next;
    // With no compressor set, MJPG still makes the frames whose samples are handed over.
    if (!first.open(m_first.compressor ? m_first.compressor : MakeFourCC('M', 'J', 'P', 'G'),
                    m_first.code, m_first.width, m_first.height) ||
        (m_switchAt >= 0 &&
         !next.open(m_next.compressor, m_next.code, m_next.width, m_next.height))) {
        m_healthy.store(false);
        return;
    }
    for (int n = 0; !m_stop.load(); ++n) {
        const bool switched = m_switchAt >= 0 && n >= m_switchAt;
        if (m_switchAt >= 0 && n == m_switchAt) {
            // Code and size change between the two messages, so a sink that asks on the reconnect
            // reads the new stream's.
            m_sink.load()->onConnectionChange(false);
            m_code.store(m_next.code);
            m_width.store(m_next.width);
            m_height.store(m_next.height);
            m_sink.load()->onConnectionChange(true);
        }
        if (!sendFrame(n, switched ? next : first, switched ? m_next : m_first))
            m_healthy.store(false);
        SleepMs(static_cast<unsigned>(1000 / m_fps));
    }
}

// A camera without a stream of its own hands over the samples only. Key
// frames come every kKeyInterval frames, as cameras send them.
bool CPacketCamera::sendFrame(int n, CPacketStream& stream, const Stream& kind) {
    // n runs on across a switch, so a switch at 60 begins with a key frame.
    constexpr int kKeyInterval = 10;
    EncodedPacket packet;
    if (!stream.next(n, n % kKeyInterval == 0, packet))
        return false;
    if (kind.code != 0) {
        m_sink.load()->onPacket(packet);
        m_sent.fetch_add(1);
    }
    CFrameWriter writer(stream.lastFrame());
    m_sink.load()->onSample(stream.frameHeader(), writer);
    return true;
}
