/*
 * Hands scaled frames from the frame thread to the user-interface thread by swapping buffers under
 * a lock, so neither side copies pixels while holding it.
 */
#include "CCanvasSink.h"

CCanvasSink::CCanvasSink(WakeFn wake, void* context) : m_wake(wake), m_context(context) {}

void CCanvasSink::setTargetSize(int width, int height) {
    m_targetWidth.store(width);
    m_targetHeight.store(height);
}

bool CCanvasSink::presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) {
    // Read once, so the size stored with the picture is the one it was scaled to.
    const int width = m_targetWidth.load(), height = m_targetHeight.load();
    if (!m_scaler.scale(pixels, header, width, height, m_scaled))
        return false;
    bool wasWaiting;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.swap(m_scaled);
        m_pendingWidth = width;
        m_pendingHeight = height;
        wasWaiting = m_waiting;
        m_waiting = true;
    }
    m_presented.fetch_add(1);
    // A replaced frame relies on the wake already given for the slot. The wake runs after the lock
    // is released, so it may itself call takeFrame.
    if (wasWaiting)
        m_replaced.fetch_add(1);
    else if (m_wake)
        m_wake(m_context);
    return true;
}

bool CCanvasSink::takeFrame(std::vector<uint32_t>& pixels, int& width, int& height) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_waiting)
        return false;
    pixels.swap(m_pending);
    width = m_pendingWidth;
    height = m_pendingHeight;
    m_waiting = false;
    return true;
}
