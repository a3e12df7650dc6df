#include "CFrameThread.h"

#include <cstdio>

#include "CPreviewRenderer.h"
#include "CSampleExchange.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/Thread.h"
#include "record/CRecorder.h"

CFrameThread::CFrameThread(IFrameHost& host, CSampleExchange& samples, CPreviewRenderer& renderer,
                           CRecorder* recorder)
    : m_host(host), m_samples(samples), m_renderer(renderer),
      m_recorder(recorder), m_time{}, m_text{} {}

void CFrameThread::formatTimeText(const SYSTEMTIME& time, char (&text)[kTimeTextBytes]) {
    snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d:%03d", time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond, time.wMilliseconds);
}

// A sample an earlier thread left is forgotten before the streaming thread
// can see this thread's id.
void CFrameThread::run() {
    m_samples.reset();
    m_host.setFrameThreadId(CurrentThreadId());
    if (prepare())
        loop();
    m_host.setFrameThreadId(0);
}

bool CFrameThread::prepare() {
    return m_host.readFormat();
}

void CFrameThread::loop() {
    ThreadMsg msg;
    while (g_quit.load() == 0 && m_host.keepsRunning()) {
        if (!CMsgQueue::wait(msg))
            break;
        if (msg.number != MSG_FRAME_READY)
            continue;
        const CSampleExchange::Sample* sample = m_samples.take();
        if (!sample)
            continue;
        processSample(*sample);
        m_samples.release();
        m_host.frameProcessed();
    }
}

// The sample is never drawn into: the detector, snapshots and the recorder
// see the frame without the time. The recorder gets it after the preview is
// out; the latest-frame slot last, as the frame's buffer may go with it.
void CFrameThread::processSample(const CSampleExchange::Sample& sample) {
    GetLocalTime(m_time);
    if (!sample.pixels && !sample.preview && !sample.half) // nobody wanted this frame's picture
        return;
    formatTimeText(m_time, m_text);
    if (m_renderer.hasCanvas()) // a camera without a window has no picture to draw
        m_renderer.draw(sample, m_text);
    if (sample.pixels && m_recorder)
        m_recorder->frame(sample.pixels, sample.length, sample.header, m_text);
    if (sample.pixels || sample.half)
        m_host.offerLatest(sample, m_time);
}
