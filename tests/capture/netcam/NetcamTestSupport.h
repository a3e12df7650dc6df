#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "capture/ICaptureBackend.h"

// What a camera handed its sink, in order: 'P' a packet, 'S' a sample,
// 'L' stream lost, 'B' stream back.
class CEventSink : public ISampleSink {
  public:
    void onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) override;
    void onConnectionChange(bool connected) override;
    void onPacket(const EncodedPacket& packet) override;

    std::string events();
    size_t samples();
    size_t count(char event);
    // The last sample's pixels and header.
    std::vector<uint8_t> lastSample(BITMAPINFOHEADER& header);
    // Seconds from the sample with that index (from 0) to the last one.
    double sampleSpan_s(size_t from = 0);
    std::vector<EncodedPacket> packets(); // data pointers are not kept

  private:
    std::mutex m_lock;
    std::string m_events;                                       // guarded by m_lock
    std::vector<uint8_t> m_pixels;                              // guarded by m_lock
    BITMAPINFOHEADER m_header{};                                // guarded by m_lock
    std::vector<EncodedPacket> m_packets;                       // guarded by m_lock
    std::vector<std::chrono::steady_clock::time_point> m_times; // guarded by m_lock
};

// ffmpeg serving a generated picture as multipart JPEG over HTTP to one
// client at http://127.0.0.1:port/: the top half red, the bottom half blue.
struct MjpegServer {
    explicit MjpegServer(int port, const char* size = "640x480", int fps = 25);
    std::string url() const;
    int port;
    ChildProcess process;
};

// GStreamer's RTSP server with a live H.264 test picture at
// rtsp://127.0.0.1:port/cam; with user set, only for that user and password.
struct RtspServer {
    RtspServer(int port, int width, int height, int fps, const std::string& user = "",
               const std::string& password = "");
    // The H.264 stream of an MP4 file, sent once as it was encoded, its SPS
    // and PPS only in the session description.
    RtspServer(int port, const std::string& file);
    // The address, with the login when one is given.
    std::string url(const std::string& user = "", const std::string& password = "") const;
    int port;
    ChildProcess process;
};

// A listener that accepts every connection and never answers.
struct SilentServer {
    explicit SilentServer(int port);
    // Connections accepted so far.
    int accepted() const;
    int port;
    std::string marks;
    ChildProcess process;
};

// A short video file made by ffmpeg (codec as ffmpeg names its encoder),
// with a key frame at least every keyInterval frames when that is above 0.
std::string MakeVideoFile(const char* name, const char* codec, int frames, int fps,
                          int keyInterval = 0);

// Waits until something listens on 127.0.0.1:port without connecting to it
// (a peer that serves one client would take the connection for its client).
bool WaitForListener(int port);

// Threads of this process now.
int ThreadCount();
