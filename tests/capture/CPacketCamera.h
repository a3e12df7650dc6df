#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "RecordTestSupport.h"
#include "base/Thread.h"
#include "capture/ICaptureBackend.h"

// A camera with a compressed stream of its own, as a network camera gives
// it: on its thread "packetcam-stream" every frame goes to the sink first as
// the packet our compressor made of it, then as the raw sample. After
// switchAt frames the stream can break off and come back in another codec
// or size, as after a reconnect.
class CPacketCamera : public ICaptureBackend {
  public:
    struct Stream {
        FOURCC compressor = 0; // 0: a camera without a stream of its own
        FOURCC code = 0;
        int width = 160;
        int height = 120;
    };
    CPacketCamera(const Stream& first, int fps);
    // From frame `at` on the camera sends `next`, after a lost connection.
    void switchAt(int at, const Stream& next);
    ~CPacketCamera() override;

    bool startStreaming(ISampleSink* sink) override;
    bool stopStreaming() override;
    bool getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) override;
    bool setFormat(const BITMAPINFOHEADER*, int64_t) override { return false; }
    int capabilityCount() override { return 0; }
    bool capability(int, CaptureCapability&) override { return false; }
    bool getPropertyRange(int, PropertyRange&) override { return false; }
    bool getProperty(int, int32_t&, int32_t&) override { return false; }
    bool setProperty(int, int32_t, int32_t) override { return false; }
    bool streamCode(FOURCC& code) override;

    // Packets handed to the sink so far.
    int packetsSent() const { return m_sent.load(); }
    // False when a packet could not be made (the test fails on it).
    bool healthy() const { return m_healthy.load(); }

  private:
    static void entry(void* camera);
    void run();
    bool sendFrame(int n, CPacketStream& stream, const Stream& kind);

    Stream m_first;      // set before streaming
    Stream m_next;       // set before streaming
    int m_switchAt = -1; // set before streaming
    const int m_fps;
    std::atomic<FOURCC> m_code{0}; // the stream being sent, read by any thread
    std::atomic<int> m_width{0};   // of the stream being sent
    std::atomic<int> m_height{0};  // of the stream being sent
    std::atomic<ISampleSink*> m_sink{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::atomic<bool> m_healthy{true};
    ThreadHandle m_thread{0};
};
