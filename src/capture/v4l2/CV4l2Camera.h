#pragma once

#include <atomic>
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

// A V4L2 camera: frames in BGR24 through libv4lconvert, frame sizes and
// intervals as capabilities, the picture properties as V4L2 controls,
// streaming with mmap buffers on its own thread.
class CV4l2Camera : public ICaptureBackend, private ISampleWriter {
  public:
    // Takes ownership of io.
    explicit CV4l2Camera(IV4l2Io* io);
    ~CV4l2Camera() override;

    // Checks the node can capture and stream, reads its formats and current format.
    bool open();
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
    // False, with why, when the stream can not go on.
    bool dequeueAndDeliver(CStr& why);
    int32_t writeSample(uint8_t* dest, int32_t capacity) override;
    bool ask(unsigned long request, void* arg);
    bool applyFormat(uint32_t width, uint32_t height, int64_t interval_100ns);
    int64_t readInterval100ns();
    void listCapabilities();
    void addIntervals(CaptureCapability& caps);
    bool mapBuffers();
    void unmapBuffers();

    std::unique_ptr<IV4l2Io> m_io;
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
