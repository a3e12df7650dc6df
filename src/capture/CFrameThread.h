#pragma once

#include <cstdint>

#include "base/CByteBuffer.h"
#include "base/FrameTypes.h"

class CCaptureDevice;

// The per-camera frame thread: stamps each sample, copies it to the
// latest-frame slot when asked, draws the time into a copy and shows it,
// and hands the raw frame to the recorder while recording.
class CFrameThread {
  public:
    explicit CFrameThread(CCaptureDevice& device);

    // Thread body: runs until the quit message, the end of the run state or g_quit.
    void run();

    // Reads the format and makes the drawing copy; false when the format
    // cannot be read.
    bool prepare();
    // The per-frame work on one sample, in its fixed order.
    void processSample(const uint8_t* sample, int32_t length, const BITMAPINFOHEADER& header);

    static constexpr int kTimeTextBytes = 40;
    // "MM/DD hh:mm:ss:mmm" of a capture time.
    static void formatTimeText(const SYSTEMTIME& time, char (&text)[kTimeTextBytes]);

  private:
    void loop();

    CCaptureDevice& m_device;
    CByteBuffer m_drawing; // frame copy the time is drawn into, one per thread life
    SYSTEMTIME m_time;
    char m_text[kTimeTextBytes];
};
