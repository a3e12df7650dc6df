#pragma once

#include <atomic>
#include <cstdint>

#include "base/CStr.h"
#include "capture/ICaptureBackend.h"

// A camera reached by an address libavformat opens: RTSP (over TCP), HTTP
// or HTTPS streams, or a local video file (played in a loop). The address
// may carry a password; log lines show it masked (UrlForLog).
// A camera may also give a small stream (smallUrl): its pictures are then
// the camera's frames, at its size and rate, while the main stream gives the
// packets of a camera-stream recording and is decoded only while its
// pictures are needed (a snapshot, a re-encoded recording, which gets them
// apart from the frames, a window larger than the small stream, or the
// small stream lost), from its next key frame on. Each stream has a
// thread of its own ("netcam-stream", "netcam-small") and comes back on its
// own after a loss.
class CNetworkCamera final : public ICaptureBackend {
  public:
    explicit CNetworkCamera(const char* url, const char* smallUrl = nullptr);
    ~CNetworkCamera() override;
    CNetworkCamera(const CNetworkCamera&) = delete;
    CNetworkCamera& operator=(const CNetworkCamera&) = delete;

    // Connects and reads the stream's size and rate; false with the reason
    // (refused, not found, unauthorized, no video stream, time-out, or
    // "stopped" once stop, when given, is set).
    bool open(CStr& reason, const std::atomic<bool>* stop = nullptr);
    // After a failed open: the camera is taken anyway, at that provisional
    // format (any size may be set before streaming), and streaming begins by
    // trying to reach it, reported as a lost stream until it answers; its
    // pictures are then scaled to the format.
    void openWaiting(int32_t width, int32_t height, int32_t fps);

    // Connects once and decodes the first frame: its size, or the reason.
    static bool probe(const char* url, int timeout_ms, int32_t& width, int32_t& height,
                      CStr& reason);

    bool startStreaming(ISampleSink* sink) override;
    bool stopStreaming() override;
    bool getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) override;
    bool setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) override;
    int capabilityCount() override;
    bool capability(int index, CaptureCapability& out) override;
    bool getPropertyRange(int index, PropertyRange& out) override;
    bool getProperty(int index, int32_t& value, int32_t& flags) override;
    bool setProperty(int index, int32_t value, int32_t flags) override;
    bool streamCode(FOURCC& code) override;
    bool streamFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) override;
    const char* lostStreams() const override;
    bool fullFramesApart() const override;

    // Pictures the main stream's decoder gave since streaming started. Any thread.
    uint64_t mainPicturesDecoded() const;

  private:
    struct Stream;
    struct State;
    State* m_state; // the backend's connections, decoders and streaming threads
};
