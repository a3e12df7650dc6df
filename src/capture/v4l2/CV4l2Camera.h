#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CV4l2Converter.h"
#include "IV4l2Io.h"
#include "base/CStr.h"
#include "base/Thread.h"
#include "capture/ICaptureBackend.h"

// A capture-capable video node: its path and the card name its driver reports.
struct V4l2DeviceInfo {
    CStr path;
    CStr card;
};

// Opens the camera's node again once it is back; null while it is absent.
using V4l2Reopen = std::function<IV4l2Io*()>;

// A V4L2 camera: frames in BGR24 through libv4lconvert, frame sizes and
// intervals as capabilities, the picture properties as V4L2 controls,
// streaming with mmap buffers on its own thread. With a way to reopen it, a
// camera that vanishes while streaming is waited for and streams again in
// the same format when it returns.
class CV4l2Camera : public ICaptureBackend, private ISampleWriter {
  public:
    // Takes ownership of io.
    explicit CV4l2Camera(IV4l2Io* io);
    ~CV4l2Camera() override;

    // Checks the node can capture and stream, reads its formats and current format.
    bool open();
    // Set before streaming starts.
    void setReopen(V4l2Reopen reopen) { m_reopen = std::move(reopen); }
    // Capture-capable /dev/video* nodes in the order of their numbers.
    static void listDevices(std::vector<V4l2DeviceInfo>& out);

    bool startStreaming(ISampleSink* sink) override;
    bool stopStreaming() override;
    bool getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) override;
    bool setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) override;
    int capabilityCount() override;
    bool capability(int index, CaptureCapability& out) override;
    bool getPropertyRange(int index, PropertyRange& out) override;
    bool getProperty(int index, int32_t& value, int32_t& flags) override;
    bool setProperty(int index, int32_t value, int32_t flags) override;

  private:
    struct MappedBuffer {
        void* start;
        size_t length;
    };
    static void streamEntry(void* self);
    void streamLoop();
    // False, with why and the error, when the stream can not go on.
    bool dequeueAndDeliver(CStr& why, int& error);
    // The device is gone: waits for it and streams again; false when
    // stopped first.
    bool waitForReturn(const char* why);
    bool reopenAsBefore(const BITMAPINFOHEADER& before, int64_t interval_100ns);
    // Streaming thread: lets go of buffers, converter and node.
    void dropDevice();
    // Sleeps wait_ms in small steps; false when a stop was asked for.
    bool pauseUnlessStopped(unsigned wait_ms);
    int32_t writeSample(uint8_t* dest, int32_t capacity) override;
    bool ask(unsigned long request, void* arg);
    bool applyFormat(uint32_t width, uint32_t height, int64_t interval_100ns);
    int64_t readInterval100ns();
    void listCapabilities();
    void addIntervals(CaptureCapability& caps);
    bool mapBuffers();
    void unmapBuffers();

    // Replaced only by the streaming thread while it gets a lost camera
    // back, then under m_ioLock; other threads use it under m_ioLock.
    std::unique_ptr<IV4l2Io> m_io;
    std::mutex m_ioLock;
    V4l2Reopen m_reopen;        // set before streaming
    CV4l2Converter m_converter; // set up while not streaming; then streaming thread only
    std::vector<CaptureCapability> m_capabilities; // filled at open
    uint32_t m_defaultWidth = 0;
    uint32_t m_defaultHeight = 0;
    int64_t m_defaultInterval_100ns = 0;
    std::mutex m_formatLock;
    BITMAPINFOHEADER m_header{};         // guarded by m_formatLock
    int64_t m_interval_100ns = 0;        // guarded by m_formatLock
    std::vector<MappedBuffer> m_buffers; // changed only while not streaming
    ISampleSink* m_sink = nullptr;       // set before the streaming thread starts
    const uint8_t* m_frame = nullptr;    // streaming thread only: the dequeued frame
    size_t m_frameBytes = 0;             // streaming thread only
    std::atomic<bool> m_stopRequested{false};
    ThreadHandle m_thread{0}; // running mark of the streaming thread
};
