#pragma once

#include <cstdint>

#include "CSampleExchange.h"
#include "base/FrameTypes.h"

class CPreviewRenderer;
class CRecorder;

// What the frame thread asks of its camera; the capture device implements it.
class IFrameHost {
  public:
    // The thread's id once it runs, 0 as its last act.
    virtual void setFrameThreadId(uint32_t id) = 0;
    virtual bool keepsRunning() const = 0;
    // Reads the camera's current format; false when it cannot be read.
    virtual bool readFormat() = 0;
    // The raw frame (or only its half-size picture), once nothing else
    // reads it: kept in the latest-frame slot when a snapshot or the motion
    // detector wants it, by taking the sample's buffer where it can.
    virtual void offerLatest(const CSampleExchange::Sample& sample, const SYSTEMTIME& time) = 0;
    virtual void frameProcessed() = 0;

  protected:
    ~IFrameHost() = default;
};

// The per-camera frame thread: stamps each sample, shows it with the time
// drawn over it, hands the raw frame to the recorder while recording and
// leaves it in the latest-frame slot when asked.
class CFrameThread {
  public:
    // recorder: null for a camera whose recordings are not made of its frames.
    CFrameThread(IFrameHost& host, CSampleExchange& samples, CPreviewRenderer& renderer,
                 CRecorder* recorder);

    // Thread body: runs until the quit message, the end of the run state or g_quit.
    void run();

    // Reads the format; false when it cannot be read.
    bool prepare();
    // The per-frame work on one sample, in its fixed order.
    void processSample(const CSampleExchange::Sample& sample);

    static constexpr int kTimeTextBytes = 40;
    // "MM/DD hh:mm:ss:mmm" of a capture time.
    static void formatTimeText(const SYSTEMTIME& time, char (&text)[kTimeTextBytes]);

  private:
    void loop();

    IFrameHost& m_host;
    CSampleExchange& m_samples;
    CPreviewRenderer& m_renderer;
    CRecorder* m_recorder;
    SYSTEMTIME m_time;
    char m_text[kTimeTextBytes];
};
