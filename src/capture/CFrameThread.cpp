#include "CFrameThread.h"

#include <cstdio>
#include <cstring>

#include "CCaptureDevice.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/Thread.h"

CFrameThread::CFrameThread(CCaptureDevice& device) : m_device(device), m_time{}, m_text{} {}

void CFrameThread::formatTimeText(const SYSTEMTIME& time, char (&text)[kTimeTextBytes]) {
    snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d:%03d", time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond, time.wMilliseconds);
}

void CFrameThread::run() {
    m_device.m_frameThreadId.store(CurrentThreadId());
    m_device.m_sampleState.store(CCaptureDevice::kSampleFree);
    if (prepare())
        loop();
    m_device.m_frameThreadId.store(0);
}

// The drawing copy holds any sample the sample buffer can hold, so a sample
// of another size than the format never overruns it.
bool CFrameThread::prepare() {
    BITMAPINFOHEADER header;
    int32_t fps;
    if (!m_device.getFormat(header, fps))
        return false;
    return m_drawing.reserve(m_device.m_sample.capacity(), false);
}

void CFrameThread::loop() {
    CCaptureDevice& dev = m_device;
    ThreadMsg msg;
    while (g_quit.load() == 0 && dev.m_runState.load() == CCaptureDevice::kRunning) {
        if (!CMsgQueue::wait(msg))
            break;
        int expected = CCaptureDevice::kSampleReady;
        if (msg.number != MSG_FRAME_READY ||
            !dev.m_sampleState.compare_exchange_strong(expected, CCaptureDevice::kSampleBusy,
                                                       std::memory_order_acquire))
            continue;
        processSample(dev.m_sample.data(), dev.m_sampleLength, dev.m_sampleHeader);
        dev.m_sampleState.store(CCaptureDevice::kSampleFree, std::memory_order_release);
        dev.noteFrameProcessed();
        dev.m_counters.processed.fetch_add(1);
    }
}

// Order matters: the latest-frame copy is taken before any drawing, so the
// detector and snapshots see the frame without the time; the recorder gets
// the raw sample after the preview is out.
void CFrameThread::processSample(const uint8_t* sample, int32_t length,
                                 const BITMAPINFOHEADER& header) {
    GetLocalTime(m_time);
    const bool requested = m_device.requestFrame.load();
    if (requested || m_device.detectorEnabled()) {
        m_device.storeLatest(sample, m_time);
        if (requested)
            m_device.requestFrame.store(false);
    }
    formatTimeText(m_time, m_text);
    if (length > m_drawing.capacity())
        return;
    memcpy(m_drawing.data(), sample, static_cast<size_t>(length));
    m_device.m_renderer.drawFrame(m_drawing.data(), header, m_text);
    if (m_device.m_recording.load())
        m_device.recordFrame(sample, length, header, m_text);
}
